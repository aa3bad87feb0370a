// The text and check fields over scripted data parts: Enter and leaving with and without changes,
// Escape, the hidden zero, the "###" mark and its colour that is never saved, the drop-down menu of
// actions, Enter on a part that takes no text, the check's written texts, the field kinds' class table,
// and damaged field keys read as defaults with the form's error mark. (The combo over a model's
// enumeration is in dp_attr_test.cpp.)
#include "dataparts/data_fields.h"

#include <gtest/gtest.h>

#include "controls/check_box.h"
#include "controls/combo_box.h"
#include "controls/data_edit.h"
#include "controls/kx_menu.h"
#include "dataparts/dp_attr.h"
#include "dataparts/grid_columns.h"
#include "foundation/obj_maker.h"
#include "foundation/tests/log_capture.h"
#include "platform/tests/error_text.h"
#include "scenario/sc_entity_tree.h"
#include "scenario/scenario_entity.h"
#include "scenario/tests/data_part_world.h"
#include "values/component_saver.h"
#include "values/date_atoms.h"

namespace kx {
namespace {

using test::TDPTestLogicPart;
using test::TDPTestTextPart;

// A text part whose value is a float and whose text can fail to come.
class TFieldTestPart : public TDPTestTextPart {
  KX_CLASS(TFieldTestPart, TDPTestTextPart)
 public:
  explicit TFieldTestPart(platform::TComponent* owner) : TDPTestTextPart(owner) {
    MakeAtom = [] { return std::make_unique<TAtomFloat>(); };
  }
  void GetText(std::string& text) override {
    if (FailText) RaiseKxError("no text");
    TDPTestTextPart::GetText(text);
  }
  bool AcceptsText() const override { return Typed; }
  void WriteValue() override {
    ++Writes;
    TDPTestTextPart::WriteValue();
  }
  // Enter runs the first action (Select) as the default.
  void MakeSelectDefault() { SetDefaultAction(static_cast<TDPAction*>(Actions().GetAction(0))); }
  bool FailText = false;
  bool Typed = true;
  int Writes = 0;
};

// A text field that counts the editing starts the edit chain gives it.
class TFieldTestEdit : public TDEditField {
  KX_CLASS(TFieldTestEdit, TDEditField)
 public:
  using TDEditField::TDEditField;
  void StartEditing() override {
    ++Starts;
    TDEditField::StartEditing();
  }
  int Starts = 0;
};

// A logic part that records the texts written to it.
class TFieldTestLogic : public TDPTestLogicPart {
  KX_CLASS(TFieldTestLogic, TDPTestLogicPart)
 public:
  using TDPTestLogicPart::TDPTestLogicPart;
  bool CanEdit() const override { return true; }
  void SetText(std::string_view text) override { Written.emplace_back(text); }
  std::vector<std::string> Written;
};

class DataFieldsTest : public test::DataPartFixture {
 protected:
  void SetUp() override {
    DataPartFixture::SetUp();
    test::RegisterTreeTestClasses();
    RegisterDataFields();
    if (!DataPartClasses().FindClassOrNil(TFieldTestPart::StaticClass().Name()))
      DataPartClasses().RegisterClass(TFieldTestPart::StaticClass());
    entities.RunMode = true;
    formEntity = std::make_unique<test::TTreeTestFormEntity>(nullptr);
    formEntity->SetDirectory(std::make_unique<TDSDirectory>());
    ds->SetDirectoryIndex(1);
    ds->SetDirectory(formEntity->GetDirectory());
  }
  void TearDown() override {
    fields.clear();
    formEntity.reset();
    DataPartFixture::TearDown();
  }
  template <class F, class P = TFieldTestPart>
  F* AddField(std::unique_ptr<P> part = nullptr) {
    auto field = std::make_unique<F>(nullptr);
    field->SetParentEntity(formEntity.get());
    field->SetSession(&entities);
    field->SetDataSource(ds);
    field->SetDataPart(part ? std::move(part) : std::make_unique<P>(nullptr));
    field->BuildControl();
    F* raw = field.get();
    fields.push_back(std::move(field));
    return raw;
  }
  static TFieldTestPart& PartOf(TEditableDataFieldCustom& field) { return *static_cast<TFieldTestPart*>(field.GetDataPart()); }
  // The part's value set as the server would give it, and the field told.
  static void Give(TEditableDataFieldCustom& field, long double value) {
    auto* part = field.GetDataPart();
    part->EnsureValue();
    part->CurrentValue()->SetValue(std::make_unique<TAtomFloat>(value));
    part->ValueChanged();
  }

  std::unique_ptr<test::TTreeTestFormEntity> formEntity;
  std::vector<std::unique_ptr<TScenarioEntity>> fields;
};

TEST_F(DataFieldsTest, EnterCommitsEvenUnchangedAndMovesOnLeavingUnchangedDoesNothingEscapeRestores) {
  TFieldTestEdit* first = AddField<TFieldTestEdit>();
  TFieldTestEdit* second = AddField<TFieldTestEdit>();
  Give(*first, 5);
  Give(*second, 7);
  EXPECT_EQ(first->Edit()->Text().Text(), "5");
  struct TCase {
    const char* What;
    uint32_t Flags;
    int Writes;
    bool MovedOn;
  };
  for (const TCase& c : {TCase{"Enter, unchanged", 5, 1, true}, TCase{"Enter, changed", 7, 1, true},
                         TCase{"leaving, unchanged", 1, 0, false}, TCase{"leaving, changed", 3, 1, false},
                         TCase{"Escape", 0, 0, false}}) {
    SCOPED_TRACE(c.What);
    PartOf(*first).Writes = 0;
    second->Starts = 0;
    first->EditEnded(c.Flags);
    EXPECT_EQ(PartOf(*first).Writes, c.Writes);
    EXPECT_EQ(second->Starts == 1, c.MovedOn);
  }
  // Escape through the edit itself brings the old text back.
  first->Edit()->BeginTextEdit(emCaret);
  first->Edit()->Text().SetText("99");
  first->Edit()->Text().CancelEdit();
  EXPECT_EQ(first->Edit()->Text().Text(), "5");
}

TEST_F(DataFieldsTest, HideZeroValueShowsZeroEmptyUntilTypingStarts) {
  TDEditField* field = AddField<TDEditField>();
  field->SetHideZeroValue(true);
  Give(*field, 0);
  EXPECT_EQ(field->Edit()->Text().Text(), "");
  field->EditAboutToStart();
  EXPECT_EQ(field->Edit()->Text().Text(), "0");
  Give(*field, 3);
  EXPECT_EQ(field->Edit()->Text().Text(), "3");
}

// An empty date is hidden and stays empty when typing starts: showing its text would put a date of year 1
// into the edit, and Enter would store it.
TEST_F(DataFieldsTest, AnEmptyDateStaysEmptyWhenTypingStartsAndEnterStoresNoDate) {
  auto part = std::make_unique<TFieldTestPart>(nullptr);
  part->MakeAtom = [] { return std::make_unique<TAtomDate>(); };
  TDEditField* field = AddField<TDEditField>(std::move(part));
  field->SetHideZeroValue(true);
  field->GetDataPart()->EnsureValue();
  field->GetDataPart()->CurrentValue()->SetValue(std::make_unique<TAtomDate>());
  field->GetDataPart()->ValueChanged();
  EXPECT_EQ(field->Edit()->Text().Text(), "");
  field->EditAboutToStart();
  EXPECT_EQ(field->Edit()->Text().Text(), "");
  field->EditEnded(kEditEndEnded | kEditEndEnter);
  const TAtomValue* stored = field->GetDataPart()->CurrentValue()->GetValue();
  ASSERT_NE(stored, nullptr);
  EXPECT_TRUE(stored->IsEmpty()) << field->GetDataPart()->CurrentValue()->GetText();
}

TEST_F(DataFieldsTest, AnUnformattableValueShowsTheMarkInTheErrorColourWhichIsNeverSaved) {
  TDEditField* field = AddField<TDEditField>();
  const platform::TColor normal = field->Edit()->Color();
  PartOf(*field).FailText = true;
  Give(*field, 1);
  EXPECT_EQ(field->Edit()->Text().Text(), kEditFieldErrorText);
  EXPECT_TRUE(field->ErrorMarkShown());
  EXPECT_EQ(field->Edit()->Color(), EditFieldErrorColor(normal));
  // The blend: 40/256 towards pure red.
  EXPECT_EQ(EditFieldErrorColor(platform::RGB(255, 255, 255)), platform::RGB(254, 215, 215));
  EXPECT_EQ(EditFieldErrorColor(platform::RGB(0, 0, 0)), platform::RGB(39, 0, 0));
  // Typing starts on an empty text without the template.
  field->SetTemplate("|n|990.00|");
  field->EditAboutToStart();
  EXPECT_EQ(field->Edit()->Text().Text(), "");
  EXPECT_EQ(field->Edit()->Text().InputTemplate(), "*");
  // Leaving without typing puts the mark back.
  field->EditEnded(1);
  EXPECT_EQ(field->Edit()->Text().Text(), kEditFieldErrorText);
  // Saving puts the own colour back first.
  TObjMaker record;
  field->SaveToMaker(record);
  EXPECT_EQ(field->Edit()->Color(), normal);
}

// The starter's price: focus selects the shown text, typing replaces it, and the decimal comma typed
// where the template has its point is taken; Enter stores the typed number, with no error on the way.
TEST_F(DataFieldsTest, TypingOverTheSelectedTemplateTextReplacesItAndTakesTheDecimalComma) {
  TDEditField* field = AddField<TDEditField>();
  field->SetTemplate("|n|999 990.00|");
  TKxData* edit = field->Edit();
  edit->SetParent(desktop);
  edit->SetBounds(10, 10, 160, 24);
  edit->SetVisible(true);
  TWinControl* elsewhere = Focusable(desktop, 200, 10);
  struct TCase {
    long double Value;
    const char* Typed;
    const char* Shown;
    long double Stored;
  };
  for (const TCase& c : {TCase{0, "1", "1,00", 1}, TCase{0, "12,5", "12,50", 12.5L}, TCase{1234.5L, "7", "7,00", 7},
                         TCase{21, ",25", "0,25", 0.25L}, TCase{1234.5L, "98,7", "98,70", 98.7L}}) {
    SCOPED_TRACE(c.Typed);
    kx::testing::TLogCapture log;
    Give(*field, c.Value);
    edit->SetFocus();
    Run();
    ASSERT_TRUE(edit->TextBeingEdited());
    EXPECT_EQ(edit->Text().GetSelectedText(), edit->Text().Text()) << "the whole text is selected on focus";
    backend->TypeText(c.Typed);
    Run();
    EXPECT_EQ(edit->Text().Text(), c.Shown);
    backend->PressKey(platform::VK_RETURN);
    Run();
    const auto* stored = dynamic_cast<const TAtomFloat*>(PartOf(*field).CurrentValue()->GetValue());
    ASSERT_NE(stored, nullptr);
    EXPECT_NEAR(static_cast<double>(stored->GetValue()), static_cast<double>(c.Stored), 1e-9);
    EXPECT_EQ(log.Get(), std::vector<std::string>{});
    EXPECT_EQ(shownErrors, std::vector<std::string>{});
    shownErrors.clear();
    if (edit->TextBeingEdited()) edit->Text().CancelEdit();
    elsewhere->SetFocus();
    Run();
  }
}

// Tells the order in which the components it watches go.
class TFieldTestFreeWatcher : public platform::TComponent {
 public:
  TFieldTestFreeWatcher() : platform::TComponent(nullptr) {}
  void Watch(platform::TComponent* c, const char* name) {
    names_.emplace_back(c, name);
    FreeNotification(c);
  }
  void Notification(platform::TComponent* c, platform::TOperation operation) override {
    platform::TComponent::Notification(c, operation);
    if (operation != platform::opRemove) return;
    for (const auto& [watched, name] : names_)
      if (watched == c) Freed.emplace_back(name);
  }
  std::vector<std::string> Freed;

 private:
  std::vector<std::pair<platform::TComponent*, std::string>> names_;
};

// A form's own data sources are the session's client data sources.
class TFieldTestSession : public test::TTestEntitySession {
 public:
  explicit TFieldTestSession(TDSClGroup& group) : group_(group) { RunMode = true; }
  TCustomDataSource* CreateDataSource(TScenarioEntity&) override { return group_.CreateClientDataSource(); }

 private:
  TDSClGroup& group_;
};

// A form that goes while one of its fields has the focus: its fields (and their parts and controls) go
// before its data sources, so the field that takes the focus from a hidden one still has its source.
TEST_F(DataFieldsTest, AFormFreesItsFieldsBeforeItsDataSourcesWhileAFieldHasTheFocus) {
  TFieldTestSession session(*group);
  auto* form = new test::TTreeTestFormEntity(nullptr);
  form->SetSession(&session);
  form->SetDirectory(std::make_unique<TDSDirectory>());
  auto* source = dynamic_cast<TClDataSource*>(form->CreateOwnDataSource(true));
  ASSERT_NE(source, nullptr);
  source->RequestRefresh();
  TFieldTestFreeWatcher watcher;
  watcher.Watch(source, "source");
  std::vector<TDEditField*> made;
  for (const char* name : {"first", "second"}) {
    auto* field = new TDEditField(form);
    field->SetParentEntity(form);
    field->SetSession(&session);
    field->SetDataSource(source);
    field->SetDataPart(std::make_unique<TFieldTestPart>(nullptr));
    field->BuildControl();
    field->Edit()->SetParent(desktop);
    field->Edit()->SetBounds(10, 10 + 30 * static_cast<int>(made.size()), 120, 24);
    field->Edit()->SetVisible(true);
    watcher.Watch(field, name);
    made.push_back(field);
  }
  Give(*made[0], 1);
  Give(*made[1], 2);
  made[0]->Edit()->SetFocus();
  Run();
  ASSERT_TRUE(made[0]->Edit()->Focused());
  form->Free();
  Run();
  ASSERT_EQ(watcher.Freed.size(), 3u);
  EXPECT_EQ(watcher.Freed.back(), "source") << "the data source goes after the fields";
}

TEST_F(DataFieldsTest, ADateTemplateSelectsNothingOnFocusAndDenyAutoSelectNeither) {
  TDEditField* field = AddField<TDEditField>();
  EXPECT_TRUE(field->Edit()->SelectAllOnEdit);
  field->SetTemplate("|d|DD.MM.CCYY|");
  EXPECT_FALSE(field->Edit()->SelectAllOnEdit);
  field->SetTemplate("");
  field->SetDenyAutoSelect(true);
  EXPECT_FALSE(field->Edit()->SelectAllOnEdit);
}

TEST_F(DataFieldsTest, TheDropDownMenuListsOnlyEnabledActionsAndItsButtonStays) {
  TDEditField* field = AddField<TDEditField>();
  auto& actions = PartOf(*field).Actions();
  for (int i = 0; i < actions.GetCount(); ++i) static_cast<TDPAction*>(actions.GetAction(i))->Selected = true;
  field->UpdateLook();
  EXPECT_EQ(field->Edit()->SideButtonCount(kSideRight), 2);  // one button per action
  field->SetShowPopupMenu(true);
  ASSERT_EQ(field->Edit()->SideButtonCount(kSideRight), 1);
  TKxButton* button = field->Edit()->GetSideButton(kSideRight, 0);
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->Hint(), kEditFieldMenuHint);
  static_cast<TDPAction*>(actions.GetAction(1))->SetEnabled(false);
  ASSERT_TRUE(field->FillActionMenu());
  ASSERT_NE(field->PopupMenu(), nullptr);
  ASSERT_EQ(field->PopupMenu()->Items().Count(), 1);
  EXPECT_EQ(field->PopupMenu()->Items().Items(0)->Action(), actions.GetAction(0));
  EXPECT_TRUE(button->Enabled());
}

TEST_F(DataFieldsTest, EnterOnAPartThatTakesNoTextRunsItsDefaultAction) {
  auto part = std::make_unique<TFieldTestPart>(nullptr);
  part->Typed = false;
  TDEditField* field = AddField<TDEditField>(std::move(part));
  TDPAction* select = static_cast<TDPAction*>(PartOf(*field).Actions().GetAction(0));
  int runs = 0;
  select->OnExecute = [&](TObject*) { ++runs; };
  field->EnterPressed();
  EXPECT_EQ(runs, 0);  // no default action yet
  PartOf(*field).MakeSelectDefault();
  field->EnterPressed();
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(select->InvokingControl(), nullptr);  // cleared after running
}

TEST_F(DataFieldsTest, TheCheckWritesTrueOrFalseOnlyInRunMode) {
  auto part = std::make_unique<TFieldTestLogic>(nullptr);
  TFieldTestLogic* logic = part.get();
  TDCheckField* check = AddField<TDCheckField, TFieldTestLogic>(std::move(part));
  logic->Report(true);  // a value shown is not written back
  EXPECT_TRUE(check->Box()->Checked());
  EXPECT_TRUE(logic->Written.empty());
  check->Box()->SetChecked(false);
  check->Box()->SetChecked(true);
  EXPECT_EQ(logic->Written, (std::vector<std::string>{"false", "true"}));
  // Outside run mode the box refuses a change and shows nothing checked.
  entities.RunMode = false;
  check->UpdateState();
  EXPECT_FALSE(check->Box()->Checked());
  EXPECT_TRUE(check->Box()->Options() & kpoReadOnly);
  bool allow = true;
  check->Box()->OnChanging(check->Box(), allow);
  EXPECT_FALSE(allow);
  EXPECT_EQ(logic->Written.size(), 2u);
}

// A place of the given entity kind and placing kind.
class TFieldTestPlace : public TScenarioEntity {
 public:
  TFieldTestPlace(int32_t kind, int32_t container) : TScenarioEntity(nullptr), kind_(kind), container_(container) {}
  int32_t EntityKind() const override { return kind_; }
  int32_t IsContainer() const override { return container_; }

 private:
  int32_t kind_, container_;
};

// The kind of a place is that of the nearest entity up its parents that has one: a panel or a grid (no
// kind of their own) on a data form takes fields and columns as the form does.
TEST_F(DataFieldsTest, FieldsAndColumnsGoInsidePlacesOfAFormThatHaveNoKindOfTheirOwn) {
  TFieldTestPlace form(2, 2), panel(0, 2), grid(0, 3), report(3, 2);
  panel.SetParentEntity(&form);
  grid.SetParentEntity(&form);
  TDEditField edit(nullptr);
  TDGridEdit column(nullptr);
  EXPECT_TRUE(edit.CanPlaceOn(&form));
  EXPECT_TRUE(edit.CanPlaceOn(&panel));
  EXPECT_FALSE(edit.CanPlaceOn(&grid));
  EXPECT_FALSE(edit.CanPlaceOn(&report));
  EXPECT_TRUE(column.CanPlaceOn(&grid));
  EXPECT_FALSE(column.CanPlaceOn(&panel));
  panel.SetParentEntity(nullptr);
  grid.SetParentEntity(nullptr);
}

TEST_F(DataFieldsTest, TheKindsTableAndTheirPlaces) {
  TDEditField edit(nullptr);
  TDCheckField check(nullptr);
  TDComboField combo(nullptr);
  const struct {
    TEditableDataFieldCustom* Field;
    std::string_view Caption, Image;
    int32_t Order;
  } rows[] = {{&edit, kEditFieldKindCaption, "attribute", 1},
              {&check, kCheckFieldKindCaption, "checkbox#1", 0},
              {&combo, kComboFieldKindCaption, "button:combo_down", 2}};
  for (const auto& row : rows) {
    std::string caption, image;
    row.Field->KindCaption(caption);
    row.Field->KindImage(image);
    EXPECT_EQ(caption, row.Caption);
    EXPECT_EQ(image, row.Image);
    EXPECT_EQ(row.Field->PlacingOrder(), row.Order);
    EXPECT_FALSE(row.Field->CanPlaceOn(nullptr));
  }
  EXPECT_TRUE(edit.GetEditStop());
  EXPECT_EQ(edit.GetDisplayName(), kEditFieldKindCaption);
  EXPECT_EQ(check.GetHintText(), kCheckFieldKindCaption);
  std::vector<const TClassInfo*> pages;
  edit.GetPropPanelClasses(pages);
  EXPECT_NE(std::find(pages.begin(), pages.end(), &TDEditPropPanel::StaticClass()), pages.end());
  EXPECT_EQ(std::find(pages.begin(), pages.end(), &TDataFieldPropPanel::StaticClass()), pages.end());
}

TEST_F(DataFieldsTest, DamagedFieldKeysLoadTheDefaultsWithTheFormsErrorMark) {
  TDEditField* field = AddField<TDEditField>();
  field->SetTemplate("|n|990.00|");
  field->SetHideZeroValue(true);
  struct TCase {
    const char* What;
    std::string_view Key;
    PCell (*Cell)();
    bool Problem;
  };
  const TCase cases[] = {{"sound keys", "", nullptr, false},
                         {"a template that does not parse", "Template", [] { return MakeStrCell("|q|"); }, true},
                         {"a flag of the wrong type", "HideZeroValue", [] { return MakeStrCell("yes"); }, true}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TObjMaker record;
    field->SaveToMaker(record);
    if (c.Cell) TComponentSaver::StoreValue(record, c.Key, c.Cell());
    TDEditField loaded(nullptr);
    loaded.SetStateFlags(loaded.GetStateFlags() | kEntityLoading);
    ASSERT_NO_THROW(loaded.LoadFromMaker(record));
    EXPECT_EQ(loaded.LoadProblems(), c.Problem);
    if (c.Problem && c.Key == "Template") {
      EXPECT_EQ(loaded.GetTemplate(), "");
    }
    if (c.Problem && c.Key == "HideZeroValue") {
      EXPECT_FALSE(loaded.GetHideZeroValue());
    }
    if (!c.Problem) {
      EXPECT_EQ(loaded.GetTemplate(), "|n|990.00|");
      EXPECT_TRUE(loaded.GetHideZeroValue());
    }
  }
  // Read as part of a form: the field stays and the form is marked.
  TObjMaker entityRecord;
  entityRecord.SetStr(1, "TDEditField");
  entityRecord.Enter(2);
  TComponentSaver::StoreValue(entityRecord, "Template", MakeStrCell("|q|"));
  entityRecord.Leave();
  bool errorMark = false;
  TScenarioEntity* root = LoadEntityTree(entities, entityRecord, nullptr, kEntityTreeNoControls, nullptr, nullptr, errorMark);
  ASSERT_NE(root, nullptr);
  EXPECT_TRUE(errorMark);
  root->Free();
}

}  // namespace
}  // namespace kx
