// Reference buttons over a list data source and a client session whose forms are built by the test:
// when the button may be clicked, which form a click opens (create, modify, a subclass's, the list),
// the created object linked back, the refusals with their messages, the modal wait, the bound caption,
// the field action button, the design plugin and its mapper, and damaged stored keys.
#include "dataparts/ref_buttons.h"

#include <gtest/gtest.h>

// The test object model comes first: its declarations must not see the window layer's socket type that
// the list world brings in.
#include "scenario/tests/om_fixture.h"

#include <functional>
#include <optional>
#include <map>
#include <set>

#include "controls/button.h"
#include "controls/check_box.h"
#include "controls/kx_panel.h"
#include "dataparts/data_fields.h"
#include "dataparts/dp_attr.h"
#include "dataparts/modal_form_caller.h"
#include "dataparts/tests/grid_world.h"
#include "foundation/format.h"
#include "foundation/obj_maker.h"
#include "foundation/startup.h"
#include "objmodel/meta_constructor.h"
#include "objmodel/om_entities.h"
#include "objmodel/om_forms.h"
#include "objmodel/signals.h"
#include "platform/tests/error_text.h"
#include "scenario/client_session.h"
#include "scenario/dp_prop_list.h"
#include "scenario/entity_addresses.h"
#include "scenario/form_load_options.h"
#include "scenario/om_value.h"
#include "scenario/sc_selection.h"
#include "scenario/std_scenario_actions.h"
#include "scenario/decor_entities.h"
#include "scenario/tests/scripted_design_dialogs.h"
#include "scenario/sc_common.h"
#include "values/component_saver.h"
#include "values/kx_image.h"
#include "values/path_atoms.h"
#include "values/physics.h"

namespace kx::test {
namespace {

using kx::testing::MessageOf;

// An attribute part whose value is the object Ref (0: an empty reference) instead of a server read.
class TRefTestPart : public TDPAttr {
  KX_CLASS(TRefTestPart, TDPAttr)
 public:
  using TDPAttr::TDPAttr;
  // The atom starts as an empty data address and goes straight through Fill, so a new value
  // carries whatever Ref holds at that moment.
  std::unique_ptr<TAtomVal> CreateValue() override {
    auto value = std::make_unique<TAtomVal>(std::make_unique<TAtomDataAddr>(), nullptr);
    Fill(*value);
    return value;
  }
  void ReadValue() override {
    // Refills the existing value in place and does nothing when there is none; CreateValue covers
    // the first fill.
    if (CurrentValue()) Fill(*CurrentValue());
  }
  void Fill(TAtomVal& value) {
    // The cast relies on CreateValue having put a TAtomDataAddr into the value; a value holding
    // another atom must not be passed here.
    auto* address = static_cast<TAtomDataAddr*>(value.GetValue());
    if (Ref)
      address->SetObjectID(Ref);
    else
      TAtomValue::Clear(address);
  }
  // Must be set before the value is created. A later change shows only after the next CreateValue
  // or ReadValue, since Fill is called from nowhere else.
  uint32_t Ref = 0;
};

// A form with a panel as its control and its own directory (no stored form behind it).
class TRefTestForm : public TScenarioEntity {
  KX_CLASS(TRefTestForm, TScenarioEntity)
 public:
  explicit TRefTestForm(platform::TComponent* owner) : TScenarioEntity(owner) {
    SetStateFlags(kEntityForm);
    // The directory is made in the constructor because both the loader and SetUp put data sources
    // into it before BuildControl runs.
    SetDirectory(std::make_unique<TDSDirectory>());
  }
  void CreateControl() override {
    TScenarioEntity::CreateControl();
    auto* panel = new TKxPanel(this);
    SetControl(panel);
  }
  // Null when the control is not a TKxPanel, so callers use it only after BuildControl, which
  // leads to CreateControl.
  TKxPanel* Panel() const { return dynamic_cast<TKxPanel*>(GetControl()); }
};

// A stored form (outside a session): the one a damaged button marks as loaded with errors.
class TRefStoredForm : public TCustomFormEntity {
  KX_CLASS(TRefStoredForm, TCustomFormEntity)
 public:
  explicit TRefStoredForm(platform::TComponent* owner) : TCustomFormEntity(owner) { SetStateFlags(kEntityForm); }
};

// Builds the forms the session is asked for: a form entity with one data source of the form's class.
class TRefTestLoader : public TCoreComponent {
  KX_CLASS(TRefTestLoader, TCoreComponent)
 public:
  TRefTestLoader() : TCoreComponent(nullptr) {}
  // Slot for the session's OnLoadForm signal. The untyped parameter is a TFormLoadParams that
  // carries the request in and the built form back out through ResultEntity.
  void Load(platform::TComponent*, void* parameter) {
    auto* request = static_cast<TFormLoadParams*>(parameter);
    const auto* address = dynamic_cast<const TOMFormAddr*>(request->Value());
    // Any other kind of address is left unanswered: nothing is recorded and ResultEntity stays as
    // the caller set it.
    if (!address) return;
    // Recorded before anything is built, so a request counts even when NoSource leaves the form
    // without a data source. Requested can therefore be longer than Sources.
    Requested.push_back(*address);
    Invokers.push_back(request->InvokingControl);
    // The form has no owner. TearDown frees what is still listed in Forms, and a test that frees
    // one earlier has to take it off the list.
    auto* form = new TRefTestForm(nullptr);
    form->SetSession(Session);
    if (!NoSource) {
      TClDataSource* source = Group->CreateClientDataSource();
      // The source gets the class of the requested address, not of the button's attribute, so a
      // form opened for a subclass carries a source of that subclass.
      source->SetClassAddr(std::make_unique<TOMTypeAddr>(address->IDT));
      form->GetDirectory()->Put(1, source);
      Sources.push_back(source);
      // Runs while the form is still being built, so the new source's server twin is already
      // hooked when the button starts working with the returned form.
      if (SourceMade) SourceMade();
    }
    form->BuildControl();
    Forms.push_back(form);
    request->ResultEntity = form;
  }
  TDSClGroup* Group = nullptr;
  IEntitySession* Session = nullptr;
  bool NoSource = false;
  std::function<void()> SourceMade;
  std::vector<TOMFormAddr> Requested;
  std::vector<platform::TControl*> Invokers;
  // Raw pointers that are freed in TearDown; an entry whose form is already gone would be freed
  // twice.
  std::vector<TRefTestForm*> Forms;
  // Entries are not removed when their form is freed, so read one only while its form is alive.
  std::vector<TClDataSource*> Sources;
};

// A text field of entity kind 2 (a field of a form's execution layer).
class TRefKind2Field : public TDEditField {
  KX_CLASS(TRefKind2Field, TDEditField)
 public:
  using TDEditField::TDEditField;
  int32_t EntityKind() const override { return 2; }
};

class RefButtonsTest : public GridFixture {
 protected:
  void SetUp() override {
    GridFixture::SetUp();
    // Class icons are images of the image manager, which the program starts with its controls.
    try {
      // Called only to probe: it throws EKxImage when no image manager has been started, and then
      // the fixture starts one itself.
      ImageMan();
    } catch (const EKxImage&) {
      InitImageUnit();
      // Remembered so that TearDown shuts down only an image unit started here and leaves alone
      // one that was already running.
      ownImageUnit = true;
    }
    // The object model is built here and not with the fixture object, so it comes after the grid
    // world and the image manager, and TearDown can drop it before the grid world goes.
    fx.emplace();
    RegisterOMValueClass();
    RegisterFormLoadOptionsUnit(startup);
    // The class registry outlives a single test, so only the first test to get here registers the
    // part class.
    if (!DataPartClasses().FindClassOrNil(TRefTestPart::StaticClass().Name()))
      DataPartClasses().RegisterClass(TRefTestPart::StaticClass());
    // "Клиент" gains a reference to an order (which has a subclass) and the back list of its orders,
    // the far end of "Заказ"."Покупатель".
    lastOrder = kx::testing::AddTestAttr(*fx->Client, "Последний заказ"_cp, fx->Order);
    lastOrder->X1 = kx::testing::RelationWord(kRelRoleBase, 0, rkSingle, 1);
    clientOrders = kx::testing::AddTestAttr(*fx->Client, "Заказы клиента"_cp, fx->Order);
    clientOrders->X1 = kx::testing::RelationWord(kRelRoleBase, 1, rkSingle, 2);
    clientOrders->Physic = PhysElementList2Outside;
    // Names the back list as the opposite end of the order's buyer attribute. The creation test
    // expects exactly this attribute in the link command sent for the new client.
    fx->constructor.Opposite[{fx->Order->IDT, fx->OrderClient->IDA}] = clientOrders->IDA;
    clientCard = Form(fx->Client, "Карточка клиента"_cp, fkObject);
    orderCard = Form(fx->Order, "Карточка заказа"_cp, fkObject);
    orderList = Form(fx->Order, "Список заказов"_cp, fkList);
    // Gives the rows "Заказ 0" to "Заказ 2"; the bound caption test expects the name of the first
    // one.
    for (int i = 0; i < 3; ++i) model().Items.push_back({std::string("Заказ "_cp) + std::to_string(i), false, 0});

    session = new TClientSession(nullptr);
    // Load dereferences both Group and Session, so they are set before the loader is connected to
    // the signal.
    loader.Group = server->group.get();
    loader.Session = session;
    loader.Connections()->Connect(session->OnLoadForm(), SignalMethod<&TRefTestLoader::Load>(&loader));
    own = new TRefTestForm(nullptr);
    own->SetSession(session);
    // The grid world's list takes key 1 of the own form; SourceOf puts further sources at the
    // first free key.
    own->GetDirectory()->Put(1, ds);
    own->BuildControl();
    own->Panel()->SetParent(desktop);
    own->Panel()->SetBounds(0, 0, 300, 200);
    own->Panel()->Show();
  }
  void TearDown() override {
    // Opened forms go first, then the own form, and the session last of the three, because the
    // forms and their buttons were given a pointer to it.
    for (TRefTestForm* form : loader.Forms) form->Free();
    loader.Forms.clear();
    own->Free();
    session->Free();
    startup.EndAll();
    fx.reset();
    GridFixture::TearDown();
    if (ownImageUnit) DoneImageUnit();
  }
  TOMTypeAddr AddrOf(const TType* type) { return fx->om.GetType(type->IDT)->GetAddr(); }
  std::unique_ptr<TOMFormAddr> Form(const TType* type, std::string_view name, TFormKind kind) {
    return CreateClassForm(*fx->om.GetType(type->IDT), name, ftClass, kind);
  }
  // A button of the class on the own form over the list of class `on`, showing the attribute.
  template <class B>
  B* Make(const TType* on, const TAttr* attr, uint32_t ref) {
    // The order matters: session, parent and data source come before the part, and the part has
    // its session, Ref and attribute address before the button receives it. Button() is used only
    // after BuildControl has made the control.
    auto* button = new B(own);
    button->SetSession(session);
    button->SetParentEntity(own);
    button->SetDataSource(SourceOf(on));
    auto part = std::make_unique<TRefTestPart>(nullptr);
    part->SetSession(session);
    part->Ref = ref;
    // The address pairs the class of the list with the attribute, so `on` has to be the class the
    // attribute is read from, not the class it refers to.
    part->SetAttrAddr(std::make_unique<TOMAttrAddr>(AddrOf(on).IDT, attr->IDA, 0));
    button->SetDataPart(std::move(part));
    button->BuildControl();
    button->Button()->Show();
    return button;
  }
  // The own form's list of the class (the orders' is the grid world's), made on first use.
  TClDataSource* SourceOf(const TType* type) {
    // A reference into the map: looking up a new class inserts a null entry at once, and assigning
    // to `source` below fills that entry.
    TClDataSource*& source = sources[type->IDT];
    if (!source) {
      // The size already counts the entry just inserted, so 1 means the first class asked for, and
      // that class gets the grid world's ds. If a test asks for the client first and the order
      // second, the client's list is ds and the order's is a new source.
      source = sources.size() == 1 ? ds : server->group->CreateClientDataSource();
      source->SetClassAddr(std::make_unique<TOMTypeAddr>(AddrOf(type)));
      if (source != ds) own->GetDirectory()->Put(own->GetDirectory()->FirstFree(), source);
      // SourceMade is set once HookTwins has run. From then on a source made here needs its twin
      // hooked as well, or its commands would bypass the scripted answers.
      if (loader.SourceMade) HookTwins();
    }
    return source;
  }
  static TRefTestPart& PartOf(TDCustomRefButton& button) { return *static_cast<TRefTestPart*>(button.GetDataPart()); }
  // The list of three orders shown.
  void ShowRows() {
    ds->RequestRefresh();
    // ds was refreshed above even if no button uses it, so it is skipped here to avoid a second
    // request when it is also in the map.
    for (auto& [idt, source] : sources)
      if (source != ds) source->RequestRefresh();
    Run();
  }
  // Every data-source twin answers command 22 with ClassAnswer as a number (none when 0), records the
  // attribute of each command 15, and passes the rest to the list server.
  void HookTwins() {
    loader.SourceMade = [this] { HookTwins(); };  // the twins of the forms' sources too
    for (int n = 1; n < 16; ++n) {
      const std::string name = "TSrvDataSource" + std::to_string(n);
      const TTransportHandler* found = server->transport->FindHandler(name);
      // A number without a handler is passed over before the insert, so it is tried again on the
      // next call. If twins 1 and 2 exist now and 3 appears later, the next call hooks only 3.
      if (!found || !hooked.insert(n).second) continue;
      // The handler is copied before its name is unregistered, because `found` points at the
      // registered one. The copy is what the replacement forwards to.
      TTransportHandler list = *found;
      server->transport->UnregisterHandler(name);
      server->transport->RegisterHandler(name, [this, n, list](int32_t command, TObjMaker& request, TObjMaker* reply) {
        if (command == 22) {
          // Counted before the answer is chosen, so a test can tell "not asked" from "asked and
          // not answered".
          ++classQuestions;
          if (ClassAnswer == 0 || !reply) return;
          // The class number travels as a float atom inside a numeric TOMValue in cell 1. With
          // ClassAnswer set to SubOrder's IDT, the client reads that number as the object's real
          // class.
          auto value = std::make_unique<TOMValue>(kIdtNumericRoot, 0);
          value->SetValue(std::make_unique<TAtomVal>(std::make_unique<TAtomFloat>(ClassAnswer), nullptr));
          reply->SetCell(1, TCustomValue::SaveToCell(value.get()));
          return;
        }
        // There is no return here: the link command is recorded and then still reaches the list
        // server, so its normal effect is kept.
        if (command == 15) {
          std::unique_ptr<TOMAttrAddr> attr = ReadDSAddrCell<TOMAttrAddr>(request.FindCell(1), 1);
          linked.push_back({n, attr ? attr->IDA : 0});
        }
        list(command, request, reply);
      });
    }
  }
  std::string FormName(const TOMFormAddr& address) {
    TOMForm* form = fx->om.GetFormByAddr(address);
    return form && form->GetFormDecl() ? form->GetFormDecl()->Name : "<none>";
  }
  std::string LastOpened() { return loader.Requested.empty() ? "<none>" : FormName(loader.Requested.back()); }
  size_t CommandCount(int32_t command, int32_t first) const {
    return static_cast<size_t>(std::count_if(model().Commands.begin(), model().Commands.end(), [&](const std::vector<int32_t>& c) {
      return c[0] == command && c.size() > 1 && c[1] == first;
    }));
  }
  void Click(TKxButton* button, platform::TMouseButton mouse = platform::mbLeft, TShiftState shift = 0) {
    // The signal is emitted directly, without a window message, so a disabled button does not stop
    // it. A test that clicks a disabled button checks the refusal of the click handler itself.
    TKxClickRecord click;
    click.Button = mouse;
    click.Shift = shift;
    button->ClickSignal().Emit(&click);
  }

  std::optional<TOMFixture> fx;
  TStartup startup;
  TAttr* lastOrder = nullptr;
  TAttr* clientOrders = nullptr;
  std::unique_ptr<TOMFormAddr> clientCard, orderCard, orderList;
  TClientSession* session = nullptr;
  TRefTestLoader loader;
  TRefTestForm* own = nullptr;
  // Set it before the button is opened; the hooked twins read it at the time of each question, so
  // one hooking serves several cases.
  int32_t ClassAnswer = 0;
  int classQuestions = 0;
  std::vector<std::pair<int, int32_t>> linked;  // (twin number, attribute IDA) of each command 15
  bool ownImageUnit = false;
  // Twin numbers that are already wrapped. Wrapping one twice would count its questions and record
  // its link commands twice.
  std::set<int> hooked;
  std::map<int32_t, TClDataSource*> sources;  // by class
};

TEST_F(RefButtonsTest, TheButtonIsEnabledByItsReferenceAndRowsInRunModeAndAlwaysInDesignMode) {
  struct TCase {
    const char* What;
    uint32_t Ref;
    bool CanCreate;
    bool Rows;
    bool Design;
    bool Enabled;
  } cases[] = {
      {"a set reference", 1001, false, true, false, true},
      {"an empty reference", 0, false, true, false, false},
      {"an empty creatable reference", 0, true, true, false, true},
      {"no rows", 1001, false, false, false, false},
      {"design mode, empty", 0, false, false, true, true},
  };
  // Neighbouring cases differ in few inputs: the second and third share an empty reference and a
  // row and differ only in CanCreate, which turns the expected state from disabled to enabled.
  for (const TCase& c : cases) {
    model().Items.clear();
    if (c.Rows) model().Items.push_back({std::string("Заказ"_cp), false, 0});
    auto* button = Make<TDRefButton>(fx->Order, fx->OrderClient, c.Ref);
    button->SetCanCreate(c.CanCreate);
    session->SetDesignMode(c.Design);
    ShowRows();
    button->UpdateEnabled();
    EXPECT_EQ(button->Button()->Enabled(), c.Enabled) << c.What;
    // The session is shared by all the cases, so design mode is switched off again before the next
    // button is made.
    session->SetDesignMode(false);
    button->Free();
  }
}

TEST_F(RefButtonsTest, AnEmptyCreatableReferenceOpensTheCreateFormAndLinksTheNewObjectBack) {
  auto* button = Make<TDRefButton>(fx->Order, fx->OrderClient, 0);
  button->SetCanCreate(true);
  ShowRows();
  // Hooked before the click, because the link command is sent while the click is being handled.
  HookTwins();
  Click(button->Button());
  ASSERT_EQ(loader.Requested.size(), 1u);
  EXPECT_EQ(LastOpened(), std::string("Карточка клиента"_cp));
  EXPECT_EQ(loader.Invokers.back(), button->Button()) << "the form is anchored at the button";
  ASSERT_EQ(loader.Sources.size(), 1u);
  EXPECT_EQ(loader.Sources[0]->GetModifyMode(), 2) << "a creation is open in the new form";
  // Exactly one link command is expected: opening the create form links the new object once.
  ASSERT_EQ(linked.size(), 1u);
  EXPECT_EQ(linked[0].second, clientOrders->IDA) << "the new client's back end points at the order";
  EXPECT_EQ(classQuestions, 0) << "an empty reference has no object to ask about";
}

TEST_F(RefButtonsTest, TheFormKindAndClassFollowTheReference) {
  struct TCase {
    const char* What;
    const TType* On;
    const TAttr* Attr;
    uint32_t Ref;
    int32_t Answer;
    const TType* OpenedFor;  // the class the form is loaded for
  } cases[] = {
      {"a set reference opens its class's card", fx->Order, fx->OrderClient, 1001, 0, fx->Client},
      {"an object of the subclass opens the subclass's form", fx->Client, lastOrder, 1001, fx->SubOrder->IDT,
       fx->SubOrder},
      {"no answer keeps the reference class", fx->Client, lastOrder, 1001, 0, fx->Order},
      {"a back list opens the list form", fx->Client, clientOrders, 0, 0, fx->Order},
  };
  ShowRows();
  // One call is enough for the loop: it leaves SourceMade set, so the sources made later by Make
  // and by the loader are hooked as they appear.
  HookTwins();
  for (const TCase& c : cases) {
    ClassAnswer = c.Answer;
    auto* button = Make<TDRefButton>(c.On, c.Attr, c.Ref);
    // Repeated after Make, which may have created the list for this class; the earlier call could
    // not have refreshed it.
    ShowRows();
    button->Open();
    ASSERT_FALSE(loader.Requested.empty()) << c.What;
    EXPECT_EQ(loader.Requested.back().IDT, c.OpenedFor->IDT) << c.What;
    EXPECT_TRUE(loader.Sources.empty() || loader.Sources.back()->GetModifyMode() == 0) << c.What << ": nothing created";
    button->Free();
  }
  // Checks the last request, so the back list case has to stay at the end of the table.
  EXPECT_EQ(LastOpened(), std::string("Список заказов"_cp)) << "the back list's form is the list form";
}

TEST_F(RefButtonsTest, RefusalsNameTheirReason) {
  ShowRows();
  HookTwins();
  // An object of an unrelated class under the reference.
  ClassAnswer = fx->Client->IDT;
  auto* button = Make<TDRefButton>(fx->Client, lastOrder, 1001);
  ShowRows();
  // The message takes the attribute, then the class the server reported, then the class the
  // reference expects: here the client's, where an order's was wanted.
  const std::string expected = Format(kRefObjectNotDescendantFmt, {AttrAddrToText(*button->AttrPart()->GetAttrAddr()),
                                                                    GetEntityCaption(&fx->om.GetType(fx->Client->IDT)->GetAddr()),
                                                                    GetEntityCaption(&fx->om.GetType(fx->Order->IDT)->GetAddr())});
  EXPECT_EQ(MessageOf([&] { button->Open(); }), expected);
  // The refusal comes before any form is asked for, so no half-opened form is left behind.
  EXPECT_TRUE(loader.Requested.empty());
  button->Free();

  // A plain attribute is no reference: the click fails, the enabling quietly says no.
  auto* plain = Make<TDRefButton>(fx->Client, fx->ClientName, 0);
  ShowRows();
  EXPECT_EQ(MessageOf([&] { plain->Open(); }), std::string(kUnsupportedRefType));
  EXPECT_NO_THROW(plain->UpdateEnabled());
  EXPECT_FALSE(plain->Button()->Enabled());
  plain->Free();

  // The create form without a data source of the class.
  auto* create = Make<TDRefButton>(fx->Order, fx->OrderClient, 0);
  create->SetCanCreate(true);
  ShowRows();
  // The loader still builds and returns the form, only with an empty directory, so this refusal
  // comes after loading and the form waits in loader.Forms for TearDown.
  loader.NoSource = true;
  EXPECT_EQ(MessageOf([&] { create->Open(); }), Format(kNoFormSourceOfClassFmt, {std::string("Клиент"_cp)}));
  create->Free();

  // A class without forms ("X(1)" has none).
  auto* none = Make<TDRefButton>(fx->Order, fx->OrderX, 1001);
  ShowRows();
  EXPECT_EQ(MessageOf([&] { none->Open(); }), std::string(kNoFormForClass));
}

TEST_F(RefButtonsTest, WithModalModeTheOwnFormWaitsUntilTheOpenedFormGoes) {
  for (bool modal : {false, true}) {
    auto* button = Make<TDRefButton>(fx->Order, fx->OrderClient, 1001);
    button->SetModalMode(modal);
    ShowRows();
    button->Open();
    ASSERT_FALSE(loader.Forms.empty());
    EXPECT_EQ(own->Panel()->Enabled(), !modal) << modal;
    EXPECT_EQ(button->OpenedForm(), modal ? loader.Forms.back() : nullptr) << modal;
    loader.Forms.back()->Free();
    // The form was freed by the line above, so it leaves the list before TearDown frees the rest.
    loader.Forms.pop_back();
    // Holds in both modes: freeing the form lifts the wait after a modal opening and changes
    // nothing after a plain one.
    EXPECT_TRUE(own->Panel()->Enabled()) << modal;
    EXPECT_EQ(button->OpenedForm(), nullptr) << modal;
    button->Free();
  }
}

TEST_F(RefButtonsTest, ABoundCaptionShowsInRunModeAndTheDesignersTextComesBack) {
  auto* button = Make<TDRefButton>(fx->Order, fx->OrderClient, 1001);
  // Design mode is on before the text is set, so the text counts as the designer's and is the one
  // expected back at the end.
  session->SetDesignMode(true);
  button->Button()->Text().SetText("Покупатель"_cp);
  auto caption = std::make_unique<TGridTestNamePart>(nullptr);
  caption->Model = &model();
  caption->SetSession(session);
  button->CaptionProp().SetDataPart(std::move(caption));
  // The caption part takes its text from a row, so the property list needs the data source; the
  // first row's name "Заказ 0" is then expected in run mode.
  button->GetPropList()->SetDataSource(ds);
  ShowRows();
  button->DPPropChanged(button->CaptionProp());
  EXPECT_EQ(button->Button()->Text().Text(), std::string("Покупатель"_cp)) << "design mode keeps the designer's text";
  session->SetDesignMode(false);
  button->DPPropChanged(button->CaptionProp());
  EXPECT_EQ(button->Button()->Text().Text(), std::string("Заказ 0"_cp));
  // DPPropChanged is not called after this switch: entering design mode must restore the
  // designer's text by itself.
  session->SetDesignMode(true);
  EXPECT_EQ(button->Button()->Text().Text(), std::string("Покупатель"_cp));
}

TEST_F(RefButtonsTest, TheIconIsTransparentWithItsLabelBelowAndTheKindsPlaceWhereTheyBelong) {
  auto* icon = Make<TDRefIcon>(fx->Order, fx->OrderClient, 0);
  EXPECT_TRUE(icon->Button()->Transparent());
  EXPECT_EQ(icon->Button()->Width(), kRefIconSize);
  // Stops the test before GetFollower(0) is asked for on an empty link.
  ASSERT_GT(icon->Link().GetFollowerCount(), 0);
  auto* label = dynamic_cast<TDecorLabel*>(icon->Link().GetFollower(0));
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->GetCaption(), std::string("Клиент"_cp)) << "the label names the target class";
  auto* button = Make<TDRefButton>(fx->Order, fx->OrderClient, 0);
  EXPECT_EQ(button->Button()->Width(), kRefButtonSize);
  EXPECT_FALSE(button->Button()->Transparent());

  // A place with an adjustable container kind: 2 plays the form and 1 the desktop, so the three
  // button classes can be checked against both without real entities.
  class TPlace : public TScenarioEntity {
   public:
    using TScenarioEntity::TScenarioEntity;
    int32_t EntityKind() const override { return 2; }
    int32_t IsContainer() const override { return Container; }
    int32_t Container = 2;
  };
  TPlace formPlace(nullptr), desktopPlace(nullptr);
  desktopPlace.Container = 1;
  TFieldActionButton action(nullptr);
  EXPECT_TRUE(button->CanPlaceOn(&formPlace));
  EXPECT_FALSE(button->CanPlaceOn(&desktopPlace));
  EXPECT_TRUE(icon->CanPlaceOn(&desktopPlace));
  EXPECT_FALSE(icon->CanPlaceOn(&formPlace));
  EXPECT_TRUE(action.CanPlaceOn(&formPlace) && action.CanPlaceOn(&desktopPlace));
}

TEST_F(RefButtonsTest, TheFieldActionButtonShowsAndRunsTheFirstSelectedAction) {
  // This test does not use Make or SourceOf, so ds has to get its class here.
  ds->SetClassAddr(std::make_unique<TOMTypeAddr>(AddrOf(fx->Order)));
  auto* field = new TFieldActionButton(own);
  field->SetSession(session);
  field->SetParentEntity(own);
  field->SetDataSource(ds);
  auto part = std::make_unique<TGridTestNamePart>(nullptr);
  part->Model = &model();
  part->SetSession(session);
  int runs = 0;
  // Added first but with Selected left alone, so Action() returning the second one shows that
  // selection decides and not position.
  auto* hidden = new TDPAction(part.get());
  hidden->SetCaption("Скрытое"_cp);
  part->Actions().Add(hidden);
  auto* shown = new TDPAction(part.get());
  shown->Selected = true;
  shown->SetCaption("Пересчитать"_cp);
  shown->SetImageName("calc");
  shown->OnExecute = [&](TObject*) { ++runs; };
  part->Actions().Add(shown);
  field->SetDataPart(std::move(part));
  field->BuildControl();
  ShowRows();
  EXPECT_EQ(field->Action(), shown);
  EXPECT_EQ(field->Button()->Text().Text(), std::string("Пересчитать"_cp));
  EXPECT_EQ(field->Button()->Image().ImageAddr(), "calc");

  // Neither click may run the action: the first uses the wrong button and the second is a left
  // click with Ctrl held.
  Click(field->Button(), platform::mbRight);
  Click(field->Button(), platform::mbLeft, ssCtrl);
  EXPECT_EQ(runs, 0) << "only a plain left click runs the action";
  Click(field->Button());
  EXPECT_EQ(runs, 1);

  shown->SetEnabled(false);
  // The button is brought up to date by an explicit TakeAction after the action changes, here and
  // after the caption changes below.
  field->TakeAction();
  EXPECT_FALSE(field->Button()->Enabled()) << "run mode: a disabled action";
  Click(field->Button());
  EXPECT_EQ(runs, 1);
  // No TakeAction follows: the switch to design mode alone has to enable the button, although its
  // action is still disabled.
  session->SetDesignMode(true);
  EXPECT_TRUE(field->Button()->Enabled()) << "design mode";
  Click(field->Button());
  EXPECT_EQ(runs, 1) << "design mode runs nothing";

  // The designer's own text stays; a button without text hints the action.
  field->Button()->Text().SetText("Мой текст"_cp);
  field->TakeAction();
  EXPECT_EQ(field->Button()->Text().Text(), std::string("Мой текст"_cp));
  // Emptying the text gives up the designer's wording, so the next TakeAction fills in the
  // action's new caption.
  field->Button()->Text().SetText("");
  shown->SetCaption("Расчёт"_cp);
  field->TakeAction();
  EXPECT_EQ(field->Button()->Text().Text(), std::string("Расчёт"_cp));
}

TEST_F(RefButtonsTest, TheFormsPageSetsItsModeByTheReferenceKind) {
  struct TCase {
    const char* What;
    const TType* On;
    const TAttr* Attr;
    bool CreateShown;
    uint8_t Mode;
  } cases[] = {
      {"a creatable relation end", fx->Order, fx->OrderClient, true, 3},
      {"an array element reference", fx->Order, fx->Clients, true, 3},
      {"a back list", fx->Client, clientOrders, false, 4},
  };
  for (const TCase& c : cases) {
    auto* button = Make<TDRefButton>(c.On, c.Attr, 0);
    auto* page = new TRefFormPanel(nullptr);
    page->SetEntity(button);
    page->LoadValues();
    EXPECT_EQ(page->CanCreateBox()->Visible(), c.CreateShown) << c.What;
    EXPECT_EQ(page->OptionsMode(), c.Mode) << c.What;
    // Nothing in this test creates the options, so finding them shows that the page makes them
    // while loading, for the class the attribute refers to.
    ASSERT_NE(button->FormOptions(), nullptr) << c.What;
    EXPECT_EQ(button->FormOptions()->ClassAddr()->IDT, c.Attr->AType->IDT) << c.What;
    // Ticked in every case, even for the back list, where the box is hidden: ApplyChanges is
    // expected to copy its state regardless of visibility.
    page->CanCreateBox()->SetChecked(true);
    page->ModalBox()->SetChecked(true);
    page->ApplyChanges();
    EXPECT_TRUE(button->GetCanCreate() && button->GetModalMode()) << c.What;
    // The page was given the button as its entity, so it is freed first.
    page->Free();
    button->Free();
  }
  auto* plain = Make<TDRefButton>(fx->Client, fx->ClientName, 0);
  auto* page = new TRefFormPanel(nullptr);
  page->SetEntity(plain);
  EXPECT_EQ(MessageOf([&] { page->LoadValues(); }), std::string(kUnknownRefType));
  page->Free();
}

TEST_F(RefButtonsTest, TheStoredFormRoundTripsAndDamagedKeysKeepTheirDefaults) {
  auto* button = Make<TDRefButton>(fx->Order, fx->OrderClient, 0);
  button->SetSuccTypeAddr(AddrOf(fx->Client));
  // EnsureFormOptions creates the options when there are none; the form stored under key 1 is what
  // keeps the loaded copy's options from being empty.
  button->EnsureFormOptions().Forms().SetForm(1, std::make_unique<TOMFormAddr>(*clientCard));
  TObjMaker record;
  button->SaveToMaker(record);
  auto* copy = new TDRefButton(own);
  // The copy gets only a parent, with no session, source or part, so the values checked below come
  // from the record alone.
  copy->SetParentEntity(own);
  copy->LoadFromMaker(record);
  EXPECT_EQ(copy->GetSuccTypeAddr().IDT, fx->Client->IDT);
  ASSERT_NE(copy->FormOptions(), nullptr);
  EXPECT_FALSE(copy->FormOptions()->IsEmpty());
  copy->Free();

  // Each round damages one key by storing a plain string where a record belongs. Both properties
  // are checked each time, so the absent key has to give its default too.
  for (std::string_view key : {"SuccTypeAddr", "FormOptions"}) {
    TObjMaker damaged;
    TComponentSaver::StoreValue(damaged, key, MakeStrCell("не запись"_cp));
    // The stored form serves as owner and parent, because the loading error is not thrown but
    // marked on the form, which the last check of the round reads.
    TRefStoredForm stored(nullptr);
    auto* loaded = new TDRefButton(&stored);
    loaded->SetParentEntity(&stored);
    EXPECT_NO_THROW(loaded->LoadFromMaker(damaged)) << key;
    EXPECT_FALSE(loaded->GetSuccTypeAddr().IsValid()) << key;
    EXPECT_EQ(loaded->FormOptions(), nullptr) << key;
    EXPECT_TRUE(stored.LoadErrors()) << key;
  }
}

TEST_F(RefButtonsTest, ThePluginShowsTheClassFormsAndAttributeAndTheMapperOffersWhatFits) {
  TScriptedDesignDialogs dialogs;
  auto* button = Make<TDRefButton>(fx->Order, fx->OrderClient, 0);
  TDataFieldsPlugin plugin(nullptr);
  EXPECT_EQ(plugin.ShowFormsAction()->Name(), kShowFormsActionName);
  EXPECT_EQ(plugin.AttrPropsAction()->Name(), kAttrPropsActionName);
  plugin.ShowForms(button);
  EXPECT_EQ(dialogs.FormListsShown, 1);
  EXPECT_EQ(dialogs.FormListClass, fx->Client->IDT);
  EXPECT_EQ(dialogs.FormListTitle, Format(kClassFormListTitleFmt, {std::string("Клиент"_cp)}));
  plugin.ShowAttrProps(button);
  EXPECT_EQ(dialogs.AttrPropsIDA, fx->OrderClient->IDA);
  // A text field that is neither a reference button nor has a part: both plugin commands must
  // leave the dialog counters at 1.
  auto* edit = new TRefKind2Field(own);
  edit->SetParentEntity(own);
  plugin.ShowForms(edit);
  plugin.ShowAttrProps(edit);
  EXPECT_EQ(dialogs.FormListsShown, 1) << "a field that is no reference button has no class forms";
  EXPECT_EQ(dialogs.AttrPropsShown, 1) << "nor, without an attribute part, attribute properties";

  // The order matches the columns of Allowed below; the two actions added next take the third and
  // fourth columns.
  std::vector<TKxCustomAction*> actions{plugin.ShowFormsAction(), plugin.AttrPropsAction()};
  // The plugin does not supply these two, so bare actions carrying only the names stand in for
  // them.
  for (std::string_view name : {"EditTextAction", "CreateLabelAction"}) {
    auto* action = new TDesignAction(nullptr);
    action->SetName(name);
    actions.push_back(action);
  }
  for (TKxCustomAction* action : actions) entities.DesignActions().Add(action);
  TDataFieldsActionMapper mapper(nullptr);
  struct TCase {
    const char* What;
    TScenarioEntity* Selected;
    std::vector<bool> Allowed;  // show forms, attribute properties, edit text, create label
  } cases[] = {
      {"a reference button (kind 0)", button, {true, true, true, false}},
      {"a text field of kind 2 without a part", edit, {false, false, false, true}},
  };
  for (const TCase& c : cases) {
    entities.Selection().SetPrimary(c.Selected);
    TContextActions context;
    mapper.Bind(&entities, &context);
    mapper.MapActions();
    for (size_t i = 0; i < actions.size(); ++i)
      EXPECT_EQ(context.IsVisible(actions[i]), c.Allowed[i]) << c.What << " " << actions[i]->Name();
    // Cleared after each case so that the selection does not keep pointing at an entity once the
    // test is done with it.
    entities.Selection().SetPrimary(nullptr);
  }
  // Starts at 2 because the first two actions came from the plugin; the other two were created
  // here without an owner.
  for (size_t i = 2; i < actions.size(); ++i) actions[i]->Free();
}

}  // namespace
}  // namespace kx::test
