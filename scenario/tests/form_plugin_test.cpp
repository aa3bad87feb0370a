// Form plugins and form entities: which plugin builds a form, where a form's tree comes from and where
// it goes back to (override file or configuration), the questions after load errors, per-form plugin
// settings, damaged resources, and placing entities on the grid.
#include "scenario/form_plugin.h"

#include <gtest/gtest.h>

#include <optional>

#include "foundation/obj_container.h"
#include "foundation/obj_maker.h"
#include "foundation/tests/log_capture.h"
#include "objmodel/om_forms.h"
#include "platform/tests/error_text.h"
#include "scenario/client_session.h"
#include "scenario/entity_addresses.h"
#include "scenario/form_files.h"
#include "scenario/sc_common.h"
#include "scenario/sc_entity_tree.h"
#include "scenario/tests/client_app_fixture.h"
#include "scenario/tests/entity_tree_world.h"
#include "scenario/tests/om_fixture.h"
#include "values/component_saver.h"

namespace kx {
namespace {

using kx::testing::MessageOf;

// A form entity over the control double.
class TFPTestFormEntity : public TCustomFormEntity {
  // The name given here is also written as text by TreeResource, so renaming the class means
  // changing that string too.
  KX_CLASS(TFPTestFormEntity, TCustomFormEntity)
 public:
  explicit TFPTestFormEntity(platform::TComponent* owner) : TCustomFormEntity(owner) {}
  // The control is made, sized and attached before the base method runs, so the base builds on a
  // control that is already there.
  void CreateControl() override {
    control = std::make_unique<test::TTreeTestControl>();
    control->Bounds = {0, 0, 120, 200};
    SetControl(control.get());
    TCustomFormEntity::CreateControl();
  }
  // Reverse order of CreateControl: the base finishes with the control first, and only then is the
  // object freed. SetControl got a plain pointer, so freeing it earlier would leave the base with
  // a dangling one.
  void DestroyControl() override {
    TCustomFormEntity::DestroyControl();
    control.reset();
  }
  std::unique_ptr<test::TTreeTestControl> control;
};

// Builds empty forms of its kind and counts what it was asked.
class TFPTestFormPlugin : public TCustomFormPlugin {
  KX_CLASS(TFPTestFormPlugin, TCustomFormPlugin)
 public:
  using TCustomFormPlugin::TCustomFormPlugin;
  // The entity is made without an owner and returned as a plain pointer, so from here on it is the
  // caller's. The count lets a test prove that one load builds one form.
  TCustomFormEntity* CreateFormEntity() override {
    ++Creates;
    return new TFPTestFormEntity(nullptr);
  }
  // Counted before the base runs, so a load that ends in an exception is counted as well.
  void LoadForm() override {
    ++Loads;
    TCustomFormPlugin::LoadForm();
  }
  int Creates = 0;
  int Loads = 0;
};

// A second plugin of the same kind.
class TFPTestFormPlugin2 : public TFPTestFormPlugin {
  // Derives from the first plugin, so it inherits the same form building and counters, and the
  // fixture's Plugin() can return either one through the same cast.
  KX_CLASS(TFPTestFormPlugin2, TFPTestFormPlugin)
 public:
  using TFPTestFormPlugin::TFPTestFormPlugin;
};

// Keeps one setting, written only when it has a value.
class TFPTestSettingsPlugin : public TFormPlugin {
  KX_CLASS(TFPTestSettingsPlugin, TFormPlugin)
 public:
  using TFormPlugin::TFormPlugin;
  // An empty Value writes nothing at all. The test of the plugins key depends on this: a plugin
  // with no setting must leave no trace in the saved form.
  void SaveSettings(TComponentSaver& saver) override {
    if (!Value.empty()) saver.SetValue("Value", MakeStrCell(Value));
  }
  // When the setting is missing, Value keeps what it had; it is not reset to empty.
  void LoadSettings(TComponentSaver& saver) override {
    if (const TCell* cell = saver.GetValue("Value")) Value = ReadStrCell(cell);
  }
  std::string Value;
};

// Each test starts with a client app, both test plugins, a session and one object form, the card,
// which has no resource yet. Questions are answered from `answer` and recorded, so a test steers a
// dialog by setting that field before the step that asks.
class FormPluginTest : public testing::ClientAppFixture {
 protected:
  // The order matters: entity and plugin classes are registered before the app creates its
  // plugins, and the model with the card exists before the app and session that will load it.
  void SetUp() override {
    ClientAppFixture::SetUp();
    test::RegisterTreeTestClasses();
    EntityClassList().RegisterClass(TFPTestFormEntity::StaticClass());
    PluginClasses().RegisterClasses({&TFPTestFormPlugin::StaticClass(), &TFPTestFormPlugin2::StaticClass()});
    fx.emplace();
    cardAddr = CreateClassForm(*fx->om.GetType(fx->Client->IDT), "Карточка"_cp, ftClass, fkObject);
    MakeApp();
    app->CreatePlugins(TCustomFormPlugin::StaticClass());
    session = new TClientSession(nullptr);
    app->SetSession(session);
    // The hook captures the fixture and reads `answer` at the moment of the call, so a test can
    // change its reply between two steps. Each question is kept as "caption|text".
    FormQuestionHook() = [this](std::string_view caption, std::string_view text, TKxDialogButtons buttons) {
      questions.push_back(std::string(caption) + "|" + std::string(text));
      askedButtons = buttons;
      return answer;
    };
  }
  // The hook goes first because it points into this fixture. The app is dropped before the model,
  // the reverse of SetUp, so open forms do not outlive the model they were loaded from.
  void TearDown() override {
    FormQuestionHook() = nullptr;
    app.reset();
    fx.reset();
    ClientAppFixture::TearDown();
  }

  // The cast is unchecked and the result is dereferenced at once, so pass only one of the two
  // plugin classes registered in SetUp.
  TFPTestFormPlugin& Plugin(const TClassInfo& cls) { return *static_cast<TFPTestFormPlugin*>(app->FindPlugin(cls)); }
  TOMForm* Card() { return fx->om.GetFormByAddr(*cardAddr); }
  // Loads the card through the session.
  TFPTestFormEntity* LoadCard() {
    TFormLoadParams request;
    // The request takes ownership of its address, so it gets a copy and cardAddr stays with the
    // fixture.
    request.SetValue(std::make_unique<TOMFormAddr>(cardAddr->IDT, cardAddr->UIDF));
    // Gives null both when no form comes back and when it is of another class; the tests assert on
    // this before using the form.
    return dynamic_cast<TFPTestFormEntity*>(session->LoadForm(request));
  }
  // A tree record of a form entity with the given child classes.
  TCellPtr TreeResource(std::initializer_list<std::string> childClasses, bool zipped = true) {
    // Record layout: field 1 is the class name, field 2 an empty node, field 4 the children
    // numbered from 1, each with its own fields 1 and 2. For one child "A" the name therefore lies
    // at path 4, 1, 1.
    TObjMaker r;
    r.SetStr(1, "TFPTestFormEntity");
    r.Enter(2);
    r.Leave();
    // Without children field 4 is left out altogether, which ChildrenOf reads as an empty list.
    if (childClasses.size()) {
      r.Enter(4);
      uint32_t i = 0;
      for (const std::string& cls : childClasses) {
        r.Enter(++i);
        r.SetStr(1, cls);
        r.Enter(2);
        // Leaves both the child's node 2 and the child itself, so the next child is entered beside
        // this one and not inside it.
        r.LeaveLevels(2);
      }
      r.Leave();
    }
    TObjectPtr record(r.ExtractObject(true));
    return TCellPtr(zipped ? ZipCell(record.get()) : CloneCell(record.get()));
  }
  // The class names of the children of a stored resource.
  static std::vector<std::string> ChildrenOf(const TCell* resource) {
    TCellPtr record(UnzipCell(resource));
    TObjMaker view(record.get(), false);
    std::vector<std::string> names;
    if (!view.IsNode(4)) return names;
    view.Enter(4);
    // Fields are numbered from 1, so the loop includes n. Names come out in stored order, and the
    // tests compare them in that order.
    for (uint32_t i = 1, n = view.GetFieldCount(0); i <= n; ++i) {
      view.Enter(i);
      names.push_back(view.GetStr(1));
      view.Leave();
    }
    return names;
  }
  // The new child is a TTreeTestEntity, so after a save ChildrenOf shows one more entry of that
  // class. The name passed here does not appear in that list.
  void AddChild(TCustomFormEntity& form, const char* name) {
    auto* child = new test::TTreeTestEntity(&form);
    child->SetName(name);
    child->SetParentEntity(&form);
  }

  // Optional so that the model can be built inside SetUp, after the classes are registered, and
  // destroyed at a chosen point in TearDown.
  std::optional<test::TOMFixture> fx;
  std::unique_ptr<TOMFormAddr> cardAddr;
  TClientSession* session = nullptr;
  std::vector<std::string> questions;
  TKxDialogButtons askedButtons = 0;
  int32_t answer = mrYes;
};

TEST_F(FormPluginTest, OfTwoPluginsOfOneKindOnlyTheFirstCalledBuildsAndAFormWithoutResourceOpensEmpty) {
  TFPTestFormEntity* form = LoadCard();
  ASSERT_NE(form, nullptr);
  TFPTestFormPlugin& first = Plugin(TFPTestFormPlugin::StaticClass());
  TFPTestFormPlugin& second = Plugin(TFPTestFormPlugin2::StaticClass());
  // The sum is checked, not one counter, so the test does not fix which plugin is called first. It
  // does prove that the other one is not even asked to load.
  EXPECT_EQ(first.Loads + second.Loads, 1);
  EXPECT_EQ(first.Creates + second.Creates, 1);
  EXPECT_EQ(form->GetChildCount(), 0);
  EXPECT_TRUE(form->GetFormAddr()->IsEqualData(*cardAddr));
  EXPECT_TRUE(form->GetStateFlags() & kEntityControlBuilt);
  EXPECT_EQ(form->GetClientSession(), session);
  EXPECT_EQ(form->GetClassAddr()->IDT, fx->Client->IDT);
  EXPECT_FALSE(form->FromFile());
  EXPECT_EQ(FindOpenForm(*cardAddr), form);
  EXPECT_TRUE(ActivateOpenForm(*cardAddr));
  // Same class but a new GUID: an open form must match by its GUID, not by its class alone.
  EXPECT_EQ(FindOpenForm(TOMFormAddr(fx->Client->IDT, NewGUID())), nullptr);
}

TEST_F(FormPluginTest, AStoredResourceLoadsAndSavesBackIntoTheConfiguration) {
  Card()->SaveFormResource(TreeResource({"TTreeTestEntity"}).get());
  TFPTestFormEntity* form = LoadCard();
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->GetChildCount(), 1);
  EXPECT_EQ(form->ConfigurationId(), Card()->GetDeclaringForm()->ConfGUID);
  EXPECT_FALSE(form->LoadErrors());
  // One child was loaded and one is added, so the save must write two. The stored form is read
  // back from the configuration, not from the open entity.
  AddChild(*form, "second");
  form->SaveResource();
  TCellPtr stored = Card()->GetFormResource();
  ASSERT_EQ(GetCellType(stored.get()), CELL_ZIPPED);
  EXPECT_EQ(ChildrenOf(stored.get()), (std::vector<std::string>{"TTreeTestEntity", "TTreeTestEntity"}));
  EXPECT_FALSE(FormOverrideExists(Card()->FormGUID));
}

TEST_F(FormPluginTest, AFormReadFromAnOverrideFileIsSavedBackToThatFileNeverIntoTheConfiguration) {
  testing::TLogCapture log;
  // The override is the only source here, since the card has no resource in the configuration.
  // That is why a null GetFormResource after the save proves nothing was written there.
  WriteFormOverride(Card()->FormGUID, TreeResource({}).release());
  TFPTestFormEntity* form = LoadCard();
  ASSERT_NE(form, nullptr);
  EXPECT_TRUE(form->FromFile());
  AddChild(*form, "added");
  form->SaveResource();
  EXPECT_EQ(Card()->GetFormResource(), nullptr);
  TCellPtr file = ReadFormOverride(Card()->FormGUID);
  EXPECT_EQ(ChildrenOf(file.get()), (std::vector<std::string>{"TTreeTestEntity"}));
  const std::vector<std::string> lines = log.Get();
  // The expected line starts with the base class name although a derived test plugin did the load,
  // and the text is converted to UTF-8 before it is compared with the log.
  const std::string loaded = "TCustomFormPlugin: " + ToUtf8(Format(kFormResourceFromFileFmt, {std::string("Карточка"_cp), GUIDToHex(Card()->FormGUID)}));
  const std::string saved = "TCustomFormEntity: " + ToUtf8(kResourceSavedToFile);
  EXPECT_NE(std::find(lines.begin(), lines.end(), loaded), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), saved), lines.end());
}

TEST_F(FormPluginTest, AfterLoadErrorsLeavingDesignModeAsksAndNoToTheClosingQuestionSkipsExactlyOneSave) {
  // One known and one unknown class: the form still opens with the known child, but is flagged
  // with load errors. Saving it would lose the unknown child, which is why the questions are
  // asked.
  Card()->SaveFormResource(TreeResource({"TTreeTestEntity", "TNoSuchEntityClass"}).get());
  TFPTestFormEntity* form = LoadCard();
  ASSERT_NE(form, nullptr);
  EXPECT_TRUE(form->LoadErrors());
  EXPECT_EQ(form->GetChildCount(), 1);
  session->SetDesignMode(true);
  AddChild(*form, "added");

  // The closing question: Cancel keeps the form open, No declines the next save.
  answer = mrCancel;
  EXPECT_FALSE(form->CanClose());
  EXPECT_EQ(askedButtons, dbCancel | dbYes | dbNo);
  answer = mrNo;
  // Answering No lets the form close and also marks the next save to be skipped. The form is not
  // really closed here, so the test can go on and watch that skip.
  EXPECT_TRUE(form->CanClose());
  EXPECT_EQ(questions.back(), std::string(kCloseFormCaption) + "|" + std::string(kCloseFormQuestion));

  // Leaving design mode asks "Сохранить форму?"; the declined save is skipped once.
  questions.clear();
  answer = mrYes;
  session->SetDesignMode(false);
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_EQ(questions[0], Format(kSaveFormCaptionFmt, {std::string("Карточка"_cp)}) + "|" + std::string(kSaveFormQuestion));
  // The answer was Yes, yet the stored children are unchanged: the earlier No used up this save.
  // Since nothing was written, the load errors flag stays as well.
  EXPECT_EQ(ChildrenOf(Card()->GetFormResource().get()), (std::vector<std::string>{"TTreeTestEntity", "TNoSuchEntityClass"}));
  EXPECT_TRUE(form->LoadErrors());

  session->SetDesignMode(true);
  session->SetDesignMode(false);
  // The second round does save: the unknown class is gone, the added child takes its place, and
  // the flag is cleared.
  EXPECT_EQ(ChildrenOf(Card()->GetFormResource().get()), (std::vector<std::string>{"TTreeTestEntity", "TTreeTestEntity"}));
  EXPECT_FALSE(form->LoadErrors());
  // Saved without errors: no more questions.
  questions.clear();
  session->SetDesignMode(true);
  session->SetDesignMode(false);
  EXPECT_TRUE(questions.empty());
}

TEST_F(FormPluginTest, ASaveAnsweredNoKeepsTheResource) {
  Card()->SaveFormResource(TreeResource({"TNoSuchEntityClass"}).get());
  TFPTestFormEntity* form = LoadCard();
  ASSERT_NE(form, nullptr);
  answer = mrNo;
  session->SetDesignMode(true);
  AddChild(*form, "added");
  session->SetDesignMode(false);
  EXPECT_EQ(questions.size(), 1u);
  // The open form holds only the added child by now, so finding the unknown class still stored
  // shows that No left the resource untouched.
  EXPECT_EQ(ChildrenOf(Card()->GetFormResource().get()), (std::vector<std::string>{"TNoSuchEntityClass"}));
}

TEST_F(FormPluginTest, PluginsIsWrittenOnlyWhenAPluginWroteASettingAndALaterPluginFindsItsSettings) {
  TFPTestFormEntity* form = LoadCard();
  ASSERT_NE(form, nullptr);
  auto* quiet = new TFPTestSettingsPlugin("quiet");
  // The plugin is attached but has no value, so the missing key below shows that the number of
  // plugins alone does not cause it to be written.
  quiet->SetFormEntity(form);
  TObjMaker without;
  form->SaveToMaker(without);
  EXPECT_EQ(TComponentSaver::FindValue(without, kKeyPlugins), nullptr);

  auto* talking = new TFPTestSettingsPlugin("talking");
  talking->Value = "kept";
  form->AddPlugin(talking);
  TObjMaker with;
  form->SaveToMaker(with);
  ASSERT_NE(TComponentSaver::FindValue(with, kKeyPlugins), nullptr);

  TFPTestFormEntity reread(nullptr);
  // No plugin is attached yet when the settings are read, so the form has to keep them until one
  // created with the same "talking" arrives.
  reread.LoadFromMaker(with);
  TFPTestSettingsPlugin later("talking");
  later.SetFormEntity(&reread);
  EXPECT_EQ(later.Value, "kept");
  delete talking;  // a plugin object that goes leaves its form
  // Two plugins were attached, one through SetFormEntity and one through AddPlugin. One remains
  // after the delete, so both ways count.
  EXPECT_EQ(form->GetPluginCount(), 1);
}

TEST_F(FormPluginTest, DamagedResourcesGiveAClearErrorAndNoForm) {
  TObjMaker str;
  str.SetStr(1, "not a tree");
  TObjectPtr notTree(str.ExtractObject(true));
  TCellPtr textCell(MakeStrCell("text"));
  // The cell type says zipped but the bytes are filler, so the failure comes from unpacking and
  // not from the type check.
  std::vector<uint8_t> garbage(40, 0x5A);
  TCellPtr notZip(CreateCell(CELL_ZIPPED, garbage.data(), garbage.size()));
  TCellPtr plainRoot = [] {
    TObjMaker r;
    r.SetStr(1, "TTreeTestEntity");
    TObjectPtr record(r.ExtractObject(true));
    return TCellPtr(ZipCell(record.get()));
  }();
  TCellPtr zippedText(ZipCell(textCell.get()));
  TCellPtr zippedNotTree(ZipCell(notTree.get()));
  // The cases hold plain pointers; the cells declared above own the data and must outlive the
  // loop.
  struct TCase {
    const char* Name;
    const TCell* Resource;
    std::string_view Reason;
  };
  // Formatting with an empty reason gives the fixed start of the message, which each case must
  // begin with. This works only while the reason stands at the end of the format.
  const std::string prefix = Format(kFormResourceDamagedFmt, {std::string()});
  for (const TCase& c : {TCase{"does not unzip", notZip.get(), {}},
                         TCase{"unzips to no record", zippedText.get(), kResourceNotRecord},
                         TCase{"a record that is no tree", zippedNotTree.get(), kResourceRootNotLoaded},
                         TCase{"a root that is no form", plainRoot.get(), kResourceRootNotForm}}) {
    // Storing a damaged resource raises nothing; the error is expected only from the load that
    // follows.
    Card()->SaveFormResource(c.Resource);
    const int32_t openBefore = session->GetOpenFormCount();
    const std::string message = MessageOf([&] { LoadCard(); });
    EXPECT_EQ(message.rfind(std::string(prefix), 0), 0u) << c.Name << ": " << message;
    // The first case names no reason, so only the common start of its message is checked.
    if (!c.Reason.empty()) {
      EXPECT_NE(message.find(std::string(c.Reason)), std::string::npos) << c.Name;
    }
    EXPECT_EQ(session->GetOpenFormCount(), openBefore) << c.Name;
  }
  test::TTestEntitySession entities;
  bool errors = false;
  // Calling the loader directly gives the exact message without the plugin in between. A null cell
  // is reported just like a cell that unzips to something other than a record.
  EXPECT_EQ(MessageOf([&] { LoadFormResourceTree(entities, zippedText.get(), nullptr, true, errors); }),
            std::string(Format(kFormResourceDamagedFmt, {std::string(kResourceNotRecord)})));
  EXPECT_EQ(MessageOf([&] { LoadFormResourceTree(entities, nullptr, nullptr, true, errors); }),
            std::string(Format(kFormResourceDamagedFmt, {std::string(kResourceNotRecord)})));
}

TEST_F(FormPluginTest, PlacingFillsARowInGridStepsThenWrapsBelowTheLowestBottom) {
  test::TTestEntitySession entities;
  test::TTreeTestEntity parent(nullptr);
  parent.SetSession(&entities);
  parent.BuildControl();
  parent.Control()->Bounds = {0, 0, 120, 300};
  // With step 5 in a parent 120 wide, the first child covers 0 to 50 and the second 55 to 105. The
  // third would start at 110 and end at 160, so it wraps to the next row.
  TEntityPlacer placer(&parent, {0, 0}, 5);
  std::vector<std::unique_ptr<test::TTreeTestEntity>> children;
  const int32_t heights[] = {20, 30, 20};
  std::vector<TRect> placed;
  for (int32_t h : heights) {
    children.push_back(std::make_unique<test::TTreeTestEntity>(nullptr));
    test::TTreeTestEntity& child = *children.back();
    child.SetSession(&entities);
    child.BuildControl();
    child.Control()->Bounds = {0, 0, 50, h};
    placer.Place(child);
    placed.push_back(child.Control()->Bounds);
  }
  EXPECT_EQ(placed[0].Left, 0);
  EXPECT_EQ(placed[1].Left, 55);
  EXPECT_EQ(placed[1].Top, 0);
  EXPECT_EQ(placed[2].Left, 0);
  EXPECT_EQ(placed[2].Top, 35);  // the lowest bottom of the first row (30) and one step
  EXPECT_EQ(placed[2].Height(), 20);

  // A point off the grid snaps, halves to the even multiple.
  children[0]->SetParentEntity(&parent);
  // 12 / 5 = 2.4 rounds to 2 steps and 8 / 5 = 1.6 also rounds to 2, so both edges land on 10.
  PlaceEntityOnGrid(*children[0], {12, 8}, -1);  // the default step 5
  EXPECT_EQ(children[0]->Control()->Bounds.Left, 10);
  EXPECT_EQ(children[0]->Control()->Bounds.Top, 10);
  // Exact halves go to the even step: 2.5 becomes 2, giving 20, and 3.5 becomes 4, giving 40.
  // Rounding halves up would give 30 for the first.
  PlaceEntityOnGrid(*children[0], {25, 35}, 10);  // 2.5 and 3.5 steps
  EXPECT_EQ(children[0]->Control()->Bounds.Left, 20);
  EXPECT_EQ(children[0]->Control()->Bounds.Top, 40);
}

TEST_F(FormPluginTest, PlacingWithoutAParentOrIntoAControlWithoutClientAreaIsRefused) {
  test::TTestEntitySession entities;
  test::TTreeTestEntity child(nullptr);
  child.SetSession(&entities);
  child.BuildControl();
  // A null parent is accepted when the placer is made and refused only by Place. The child has a
  // session and a control, so the error can only concern the parent.
  TEntityPlacer orphan(nullptr, {0, 0}, 5);
  EXPECT_EQ(MessageOf([&] { orphan.Place(child); }), std::string(kNoPlatformEntity));
  test::TTreeTestBareEntity bare(nullptr);
  TEntityPlacer intoBare(&bare, {0, 0}, 5);
  EXPECT_EQ(MessageOf([&] { intoBare.Place(child); }), std::string(kNotSupported));
}

}  // namespace
}  // namespace kx
