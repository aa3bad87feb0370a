// The editable data field base: its saved keys, the edit chain walk from one edit stop to the next and
// the auto-apply at its end, replacing the data part, captions and hints, and the field-kind registry.
#include "dataparts/editable_data_field.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "controls/check_box.h"
#include "foundation/format.h"
#include "platform/tests/error_text.h"
#include "platform/ui/control.h"
#include "scenario/tests/data_part_world.h"
#include "scenario/tests/scripted_design_dialogs.h"
#include "values/component_saver.h"

namespace kx {
namespace {

using kx::testing::MessageOf;
using test::TDPTestTextPart;

// A field kind that accepts date values and any place but a form entity, and counts its editor starts.
class TEFTestField : public TEditableDataFieldCustom {
  KX_CLASS(TEFTestField, TEditableDataFieldCustom)
 public:
  using TEditableDataFieldCustom::TEditableDataFieldCustom;
  // The whole test is Options == 1, so a descriptor with Options 1 passes and one with 0 or 4 is
  // refused; the tests below pick their numbers around this.
  bool AcceptsValue(const TValueDescriptor& descriptor) const override { return descriptor.Options == 1; }
  // Only a null entity is refused. The form passes, which is why the registry test gets this kind
  // for form.get() and nothing for nullptr.
  bool CanPlaceOn(const TCustomScenarioEntity* entity) const override { return entity != nullptr; }
  // No editor is opened here; the counter shows whether StartEdit got past its checks and reached
  // the field kind's own editor.
  void StartEditing() override { ++Editings; }
  // The base is not called, so the count is the only effect: one for each time SetDataPart really
  // changes the part.
  void DisconnectDataPart() override { ++Disconnects; }
  int Editings = 0;
  int Disconnects = 0;
};

// Another kind that accepts every value but may be placed nowhere.
class TEFTestNowhereField : public TEFTestField {
  KX_CLASS(TEFTestNowhereField, TEFTestField)
 public:
  using TEFTestField::TEFTestField;
  bool AcceptsValue(const TValueDescriptor&) const override { return true; }
  bool CanPlaceOn(const TCustomScenarioEntity*) const override { return false; }
};

// A part that tells when it is activated and when it goes.
class TEFTestCountingPart : public TDPTestTextPart {
  KX_CLASS(TEFTestCountingPart, TDPTestTextPart)
 public:
  using TDPTestTextPart::TDPTestTextPart;
  // Writes through Freed, so the flag it points to must still exist when the part is destroyed; a
  // part without a flag skips this.
  ~TEFTestCountingPart() override {
    if (Freed) *Freed = true;
  }
  // Replaces the inherited activation rather than adding to it, so a test sees the number of calls
  // and nothing else happens.
  void Activate() override { ++Activations; }
  int Activations = 0;
  bool* Freed = nullptr;
};

// A control that records being focused.
class TEFTestFocusControl : public platform::TWinControl {
 public:
  using platform::TWinControl::TWinControl;
  // Does not call the inherited SetFocus, so the walk can focus the control without a window
  // having been shown.
  void SetFocus() override { ++Focused; }
  int Focused = 0;
};

// An entity of the edit chain that is no data field: a button.
class TEFTestButton : public TScenarioEntity {
  KX_CLASS(TEFTestButton, TScenarioEntity)
 public:
  using TScenarioEntity::TScenarioEntity;
  // Being in the chain is not enough to stop the walk: a button whose edit stop is off is still
  // passed over, as the chain walk test shows.
  bool InEditChain() const override { return true; }
};

// Each test gets a form whose directory holds the fixture's data source under index 1. AddField
// and AddButton append entities to that form, and the order of those calls is the order in which
// the chain walk meets them.
class EditableDataFieldTest : public test::DataPartFixture {
 protected:
  void SetUp() override {
    DataPartFixture::SetUp();
    form = std::make_unique<test::TTreeTestFormEntity>(nullptr);
    form->SetDirectory(std::make_unique<TDSDirectory>());
    ds->SetDirectoryIndex(1);
    ds->SetDirectory(form->GetDirectory());
  }
  void TearDown() override {
    // Fields and buttons go before the form that is their parent, and the form before the base
    // fixture takes down its own world. The button controls are not cleared here; they go with the
    // fixture object, after the buttons that point to them.
    fields.clear();
    buttons.clear();
    form.reset();
    DataPartFixture::TearDown();
  }
  // A field under the form with a text part over the data source (editable unless told).
  TEFTestField* AddField(bool editStop, bool editable = true, TDPEditMode mode = dpemAuto) {
    // The fields vector owns the field and the caller gets a plain pointer, valid until fields is
    // cleared. Growing the vector moves only the unique_ptr, so pointers from earlier calls stay
    // good.
    auto field = std::make_unique<TEFTestField>(nullptr);
    field->SetParentEntity(form.get());
    field->SetSession(&entities);
    field->SetEditStop(editStop);
    field->SetDataSource(ds);
    auto p = std::make_unique<TDPTestTextPart>(nullptr);
    // The part is set up before it is handed over, because p is empty after the move into
    // SetDataPart.
    p->Editable = editable;
    p->SetEditMode(mode);
    // The field already has its session and data source at this point; ThePartsEventsReachTheField
    // checks that the part ends up with both.
    field->SetDataPart(std::move(p));
    fields.push_back(std::move(field));
    return fields.back().get();
  }
  TEFTestFocusControl* AddButton(bool editStop) {
    auto button = std::make_unique<TEFTestButton>(nullptr);
    button->SetParentEntity(form.get());
    button->SetEditStop(editStop);
    auto control = std::make_unique<TEFTestFocusControl>(nullptr);
    TEFTestFocusControl* raw = control.get();
    // The button gets a plain pointer while buttonControls keeps the ownership; the same pointer
    // is returned so that a test can read Focused.
    button->SetControl(raw);
    buttonControls.push_back(std::move(control));
    buttons.push_back(std::move(button));
    return raw;
  }
  static TCellPtr Saved(TEditableDataFieldCustom& field) {
    TObjMaker record;
    field.SaveToMaker(record);
    return TCellPtr(record.ExtractObject(true));
  }
  // Gives null for a key that is not in the record. The tests only compare the result with null
  // and never read through it. The const_cast is there because TObjMaker takes a non-const cell.
  static const TCell* KeyOf(const TCell* saved, std::string_view key) {
    TObjMaker view(const_cast<PCell>(saved), false);
    return TComponentSaver::FindValue(view, key);
  }
  static void LoadInto(TEditableDataFieldCustom& field, const TCell* saved) {
    TObjMaker view(const_cast<PCell>(saved), false);
    field.LoadFromMaker(view);
  }

  std::unique_ptr<test::TTreeTestFormEntity> form;
  std::vector<std::unique_ptr<TEFTestFocusControl>> buttonControls;  // outlive their buttons
  std::vector<std::unique_ptr<TEFTestButton>> buttons;
  std::vector<std::unique_ptr<TEFTestField>> fields;
};

TEST_F(EditableDataFieldTest, AFieldWithoutAPartSavesNoPartKeysAndIsNoEditStop) {
  TEFTestField field(nullptr);
  EXPECT_EQ(field.GetCaptionText(), kDataFieldNoPartCaption);
  EXPECT_FALSE(field.InEditChain());
  EXPECT_FALSE(field.CanModifyField());
  EXPECT_TRUE(field.GetBehaviorFlags() & kEntityFollowsSelection);
  field.Notifier().Before.Kind = 4;  // a notifier alone is not saved without a part
  TCellPtr saved = Saved(field);
  for (std::string_view key : {kKeyDataPartClass, kKeyDataPart, kKeyValueChangeNotifier})
    EXPECT_EQ(KeyOf(saved.get(), key), nullptr) << key;
  // The three properties in their order.
  ASSERT_EQ(field.GetPropList()->GetCount(), 3);
  EXPECT_EQ(field.GetPropList()->GetProp(0)->Id(), kVisibilityPropId);
  EXPECT_EQ(field.GetPropList()->GetProp(1)->Id(), kUnlockedPropId);
  EXPECT_EQ(field.GetPropList()->GetProp(2)->Id(), kEditablePropId);
}

TEST_F(EditableDataFieldTest, PartNotifierAndForceUpdateRoundTrip) {
  TEFTestField field(nullptr);
  auto p = std::make_unique<TDPTestTextPart>(nullptr);
  p->SetTemplate("[Имя]"_cp);
  field.SetDataPart(std::move(p));
  field.SetForceUpdateAfterEdit(true);
  field.Notifier().After = TSNMessage{5, std::string("Внимание"_cp), std::string("Сохранено #"_cp)};
  TCellPtr saved = Saved(field);
  ASSERT_NE(KeyOf(saved.get(), kKeyValueChangeNotifier), nullptr);

  TEFTestField loaded(nullptr);
  // The loading flag is raised by hand before the record is read, as the part made during the load
  // must report Loading. Below, the flag is dropped first and AfterLoad called next, and the part
  // then leaves the loading state.
  loaded.SetStateFlags(loaded.GetStateFlags() | kEntityLoading);
  LoadInto(loaded, saved.get());
  auto* part = dynamic_cast<TDPTestTextPart*>(loaded.GetDataPart());
  ASSERT_NE(part, nullptr);
  EXPECT_EQ(part->GetTemplateText(), "[Имя]"_cp);
  EXPECT_TRUE(part->Loading());
  EXPECT_EQ(part->OwningEntity(), &loaded);
  // ForceUpdateAfterEdit is published: the entity tree's property saver carries it.
  TObjMaker props;
  TComponentSaver::WriteComponent(field, props);
  TCellPtr propsRecord(props.ExtractObject(true));
  TObjMaker propsView(propsRecord.get(), false);
  TComponentSaver::ReadComponent(loaded, propsView);
  EXPECT_TRUE(loaded.GetForceUpdateAfterEdit());
  EXPECT_EQ(loaded.Notifier().After, field.Notifier().After);
  EXPECT_TRUE(loaded.Notifier().Before.IsEmpty());
  loaded.SetStateFlags(loaded.GetStateFlags() & ~kEntityLoading);
  loaded.AfterLoad();
  EXPECT_FALSE(part->Loading());
  // The same record again.
  TCellPtr again = Saved(loaded);
  EXPECT_TRUE(CellsEqual(saved.get(), again.get()));
}

TEST_F(EditableDataFieldTest, AnEmptyNotifierWritesNoKeyAndABadClassFailsTheLoad) {
  TEFTestField field(nullptr);
  field.SetDataPart(std::make_unique<TDPTestTextPart>(nullptr));
  TCellPtr saved = Saved(field);
  EXPECT_NE(KeyOf(saved.get(), kKeyDataPartClass), nullptr);
  EXPECT_NE(KeyOf(saved.get(), kKeyDataPart), nullptr);
  EXPECT_EQ(KeyOf(saved.get(), kKeyValueChangeNotifier), nullptr);

  TObjMaker unknown;
  // The name is a well-formed string that no class is registered under, so the load fails at the
  // class lookup and the field is left without a part.
  TComponentSaver::StoreValue(unknown, kKeyDataPartClass, MakeStrCell("TNoSuchPart"));
  TCellPtr unknownRecord(unknown.ExtractObject(true));
  TEFTestField a(nullptr);
  EXPECT_EQ(MessageOf([&] { LoadInto(a, unknownRecord.get()); }),
            Format("Класс \"%s\" не зарегистрирован"_cp, {std::string("TNoSuchPart")}));
  EXPECT_EQ(a.GetDataPart(), nullptr);

  TObjMaker wrong;
  // A number where the class name belongs fails differently from an unknown name: the message
  // reports a damaged record and names the key.
  TComponentSaver::StoreValue(wrong, kKeyDataPartClass, MakeIntCell(7));
  TCellPtr wrongRecord(wrong.ExtractObject(true));
  TEFTestField b(nullptr);
  EXPECT_EQ(MessageOf([&] { LoadInto(b, wrongRecord.get()); }),
            Format(kEntityRecordDamaged, {std::string(kKeyDataPartClass)}));

  // Without "DataPartClass" a stray "DataPart" and notifier are not read.
  TObjMaker stray;
  TComponentSaver::StoreValue(stray, kKeyDataPart, MakeIntCell(1));
  TCellPtr strayRecord(stray.ExtractObject(true));
  TEFTestField c(nullptr);
  LoadInto(c, strayRecord.get());
  EXPECT_EQ(c.GetDataPart(), nullptr);
}

TEST_F(EditableDataFieldTest, ReplacingThePartFreesTheOldOneAndActivatesTheNewOnceTheControlExists) {
  TEFTestField field(nullptr);
  // These flags are declared after the field and so end before it does. The last part must
  // therefore be gone before the test returns, which SetDataPart(nullptr) at the end sees to;
  // otherwise its destructor would write to a dead flag.
  bool firstFreed = false, secondFreed = false;
  auto first = std::make_unique<TEFTestCountingPart>(nullptr);
  first->Freed = &firstFreed;
  TEFTestCountingPart* firstRaw = first.get();
  field.SetDataPart(std::move(first));
  EXPECT_EQ(firstRaw->Activations, 0);  // no control yet
  // Even the first part counts one disconnect, though there was no earlier part to replace.
  EXPECT_EQ(field.Disconnects, 1);

  // Setting the flag is enough to make the field count as built; no control is made. From here on
  // SetDataPart activates the part it receives.
  field.SetStateFlags(field.GetStateFlags() | kEntityControlBuilt);
  auto second = std::make_unique<TEFTestCountingPart>(nullptr);
  second->Freed = &secondFreed;
  TEFTestCountingPart* secondRaw = second.get();
  field.SetDataPart(std::move(second));
  EXPECT_TRUE(firstFreed);
  EXPECT_EQ(field.GetDataPart(), secondRaw);
  EXPECT_EQ(secondRaw->Activations, 1);
  EXPECT_EQ(secondRaw->OwningEntity(), &field);
  EXPECT_EQ(field.Disconnects, 2);

  // The same part again changes nothing.
  field.SetDataPart(std::unique_ptr<TCustomDataPart>(secondRaw));
  // The unique_ptr above wraps a part the field already owns, so for a moment there are two
  // owners. SetDataPart has to notice the same pointer and let go of one without deleting; freeing
  // it would leave the field with a dead part.
  EXPECT_FALSE(secondFreed);
  EXPECT_EQ(field.Disconnects, 2);
  field.SetDataPart(nullptr);
  EXPECT_TRUE(secondFreed);
  EXPECT_EQ(field.GetCaptionText(), kDataFieldNoPartCaption);
}

TEST_F(EditableDataFieldTest, ThePartsEventsReachTheField) {
  TEFTestField* field = AddField(true);
  EXPECT_EQ(field->GetDataPart()->GetDataSource(), ds);
  EXPECT_EQ(field->GetDataPart()->GetSession(), &entities);
  // An edit requested by the part opens the data source's modification and starts the editor.
  field->GetDataPart()->RequestEdit();
  EXPECT_EQ(field->Editings, 1);
  EXPECT_EQ(field->StartEditKind(), kStartEditByPart);
  // The part's request goes through the field's StartEdit, which opens the modification on the
  // data source and then starts the editor.
  EXPECT_EQ(ModifyCommands(), 1);
  EXPECT_EQ(twinMode, 1);
  // An open modification is not opened twice.
  field->StartEdit(kStartEditByChain);
  EXPECT_EQ(ModifyCommands(), 1);
  EXPECT_EQ(field->Editings, 2);
}

TEST_F(EditableDataFieldTest, ThePartAcceptsOnlyValuesItsFieldKindShows) {
  TValueDescriptor dated;
  // Options is set after the initialisation, because InitValueDescriptor resets it to 0.
  InitValueDescriptor(dated);
  dated.Options = 1;
  TValueDescriptor other;
  InitValueDescriptor(other);
  other.Options = 4;
  TDPTestTextPart loose(nullptr);  // no field: every value passes
  EXPECT_TRUE(loose.FieldAcceptsValue(other));

  TEFTestField* field = AddField(true);
  EXPECT_TRUE(field->GetDataPart()->FieldAcceptsValue(dated));
  EXPECT_FALSE(field->GetDataPart()->FieldAcceptsValue(other));
  // The check follows the kind of the field that owns the part.
  auto nowhere = std::make_unique<TEFTestNowhereField>(nullptr);
  nowhere->SetDataPart(std::make_unique<TDPTestTextPart>(nullptr));
  // The same descriptor, with Options 4, was refused just above under a TEFTestField; only the
  // owning field's kind differs.
  EXPECT_TRUE(nowhere->GetDataPart()->FieldAcceptsValue(other));
}

TEST_F(EditableDataFieldTest, AFieldThatCannotBeModifiedDoesNotStartEditing) {
  // Both settings are tried to show that the refusal comes from the part not being editable and
  // does not depend on automatic modification.
  for (bool autoModify : {false, true}) {
    TEFTestField* locked = AddField(true, /*editable=*/false);
    locked->GetDataPart()->SetAutomaticModify(autoModify);
    locked->StartEdit(kStartEditByChain);
    EXPECT_EQ(locked->Editings, 0);
    // A refused start leaves the kind at 0, so it cannot be mistaken for an edit that began.
    EXPECT_EQ(locked->StartEditKind(), 0);
  }
  TEFTestField* manual = AddField(true);
  manual->GetDataPart()->SetAutomaticModify(false);
  manual->StartEdit(kStartEditByChain);
  EXPECT_EQ(manual->Editings, 1);
  EXPECT_EQ(ModifyCommands(), 0);  // no automatic modification
}

TEST_F(EditableDataFieldTest, TheChainWalkSkipsStopsThatCannotBeModifiedAndFocusesAButton) {
  // The chain runs in the order of these calls. Between the start and the button stand three
  // fields, each passed over for its own reason: out of the chain, in it but not modifiable, and
  // not an edit stop.
  TEFTestField* from = AddField(true);
  TEFTestField* alwaysOff = AddField(true, true, dpemAlwaysOff);  // not in the chain at all
  TEFTestField* locked = AddField(true, /*editable=*/false);
  TEFTestField* noStop = AddField(false);
  TEFTestFocusControl* button = AddButton(true);
  TEFTestField* after = AddField(true);
  EXPECT_FALSE(alwaysOff->InEditChain());

  from->GoToNextEditStop();
  EXPECT_EQ(button->Focused, 1);
  // The walk ends at the first usable stop. The button took the focus, so the field after it is
  // not started either.
  for (TEFTestField* f : {alwaysOff, locked, noStop, after}) EXPECT_EQ(f->Editings, 0);

  // Without the button's stop the walk reaches the next modifiable field through the chain.
  buttons.back()->SetEditStop(false);
  from->GoToNextEditStop();
  EXPECT_EQ(button->Focused, 1);
  EXPECT_EQ(after->Editings, 1);
  EXPECT_EQ(after->StartEditKind(), kStartEditByChain);
  // One command over both walks: focusing the button opened no modification, starting the last
  // field did.
  EXPECT_EQ(ModifyCommands(), 1);
}

TEST_F(EditableDataFieldTest, AtTheEndOfTheChainOnlyApplyingSourcesAreApplied) {
  struct Case {
    TAutoApplyMode Mode;
    bool Applied;
  };
  // Index 1 belongs to the fixture's data source, so the three rounds put their extra sources at
  // 2, 3 and 4.
  int32_t index = 1;
  for (const Case& c : {Case{aamApply, true}, Case{aamApplyAndClose, true}, Case{aamOff, false}}) {
    SCOPED_TRACE(static_cast<int>(c.Mode));
    // A second source of the form, left open in aamOff (earlier ones stay closed in the directory).
    TClDataSource* other = group->CreateClientDataSource();
    other->RequestRefresh();
    other->SetDirectoryIndex(++index);
    other->SetDirectory(form->GetDirectory());
    other->SetAutoApplyMode(aamOff);
    ds->SetAutoApplyMode(c.Mode);
    // The only field in the chain, so the walk from it finds no further stop and reaches the end,
    // where the sources are applied.
    TEFTestField* last = AddField(true);
    ds->BeginModify(1, nullptr, false);
    other->BeginModify(1, nullptr, false);
    ASSERT_TRUE(ds->IsModifying());
    ASSERT_TRUE(other->IsModifying());
    // Cleared after both modifications are open, so that the count below holds only what the walk
    // itself sends.
    twinCommands.clear();

    last->GoToNextEditStop();
    EXPECT_EQ(ds->IsModifying(), !c.Applied);
    EXPECT_TRUE(other->IsModifying());  // aamOff stays open
    // In the two applying modes exactly one command 9 arrives although two sources were open,
    // which shows the aamOff one was left alone.
    EXPECT_EQ(std::count(twinCommands.begin(), twinCommands.end(), 9), c.Applied ? 1 : 0);

    other->EndModify(false, false);
    // In the applying modes the walk has already closed this source; only the aamOff round leaves
    // it open, and the next round must begin with it closed.
    if (ds->IsModifying()) ds->EndModify(false, false);
    fields.clear();
  }
}

TEST_F(EditableDataFieldTest, WithoutAutomaticModifyTheEndOfTheChainAppliesNothing) {
  ds->SetAutoApplyMode(aamApply);
  TEFTestField* last = AddField(true);
  // The mode is aamApply, which closes the source in the test above. The one difference is this
  // switch on the part of the field where the walk starts, and it alone holds the apply back.
  last->GetDataPart()->SetAutomaticModify(false);
  // Opened by hand, since a field without automatic modification would not open it.
  ds->BeginModify(1, nullptr, false);
  last->GoToNextEditStop();
  EXPECT_TRUE(ds->IsModifying());
  ds->EndModify(false, false);
}

TEST_F(EditableDataFieldTest, HintAndCaptionComeFromThePart) {
  TEFTestField* field = AddField(true);
  std::string receiver;
  field->GetDataPart()->GetReceiverText(receiver);
  const std::string hint = field->GetHintText();
  const std::string tail = Format("\rПолучатель: %s"_cp, {receiver});
  // Guards the subtraction below. The sizes are unsigned: with a 30-byte hint and a 20-byte tail
  // substr starts at 10, but a shorter hint would wrap to a huge position and make substr throw.
  ASSERT_GE(hint.size(), tail.size());
  EXPECT_EQ(hint.substr(hint.size() - tail.size()), tail);
  TEFTestField bare(nullptr);
  EXPECT_EQ(bare.GetHintText().find("Получатель"_cp), std::string::npos);
}

TEST_F(EditableDataFieldTest, PropPagesSurroundTheBaseOnes) {
  TEFTestField field(nullptr);
  std::vector<const TClassInfo*> pages;
  field.GetPropPanelClasses(pages);
  ASSERT_GE(pages.size(), 3u);
  EXPECT_EQ(pages.front(), &TDataFieldPropPanel::StaticClass());
  EXPECT_EQ(pages[1], &TDPListPropPanel::StaticClass());
  EXPECT_EQ(pages.back(), &TDataFieldNotifyPropPanel::StaticClass());
  EXPECT_EQ(std::count(pages.begin(), pages.end(), &test::TScriptedDSPage::StaticClass()), 0);

  // Once the design dialogs are installed their data-part page comes second and data-source page third.
  test::TScriptedDesignDialogs dialogs;
  std::vector<const TClassInfo*> designed;
  field.GetPropPanelClasses(designed);
  // Two pages are inserted after the first one and the rest keep their order, so the list page
  // moves from position 1 to 3.
  ASSERT_EQ(designed.size(), pages.size() + 2);
  EXPECT_EQ(designed[0], &TDataFieldPropPanel::StaticClass());
  EXPECT_EQ(designed[1], &test::TScriptedDataPartPage::StaticClass());
  EXPECT_EQ(designed[2], &test::TScriptedDSPage::StaticClass());
  EXPECT_EQ(designed[3], &TDPListPropPanel::StaticClass());
  EXPECT_EQ(designed.back(), &TDataFieldNotifyPropPanel::StaticClass());
}

TEST_F(EditableDataFieldTest, ThePagesEditForceUpdateAndTheNotifier) {
  TEFTestField field(nullptr);
  TDataFieldPropPanel page(nullptr);
  EXPECT_EQ(page.Caption, kDataFieldPanelCaption);
  page.SetEntity(&field);
  page.LoadValues();
  EXPECT_FALSE(page.ForceUpdateBox()->Checked());
  page.ForceUpdateBox()->SetChecked(true);
  page.ApplyChanges();
  EXPECT_TRUE(field.GetForceUpdateAfterEdit());

  TDataFieldNotifyPropPanel notify(nullptr);
  EXPECT_EQ(notify.Caption, kNotifierPanelCaption);
  notify.SetEntity(&field);
  notify.LoadValues();
  // The addresses are compared: the panel works with the field's own notifier and not with a copy.
  EXPECT_EQ(notify.NotifierPanel()->Notifier(), &field.Notifier());
  TSNMessage before{7, std::string("Вопрос"_cp), std::string("Удалить #?"_cp)};
  notify.NotifierPanel()->BeforePanel()->SetMessage(before);
  notify.ApplyChanges();
  EXPECT_EQ(field.Notifier().Before, before);
}

TEST_F(EditableDataFieldTest, KindsAreOfferedWhenTheyAcceptTheValueAndThePlace) {
  // The registry outlives a single test, so a kind is registered only if its name is not found
  // yet; the test can then run again in the same process.
  for (const TClassInfo* cls : {&TEFTestField::StaticClass(), &TEFTestNowhereField::StaticClass()})
    if (!DataFieldClasses().FindClassOrNil(cls->Name())) DataFieldClasses().RegisterClass(*cls);
  TValueDescriptor descriptor;
  // A value other than 0 is put in first, so that the check below proves InitValueDescriptor
  // overwrites it.
  descriptor.Options = 9;
  InitValueDescriptor(descriptor);
  EXPECT_EQ(descriptor.Options, 0u);
  EXPECT_TRUE(DataFieldClassesFor(descriptor, form.get()).empty());  // the value fits only the nowhere kind
  descriptor.Options = 1;
  // With Options 1 both kinds accept the value, and the place decides: the nowhere kind refuses
  // the form and only TEFTestField remains.
  EXPECT_EQ(DataFieldClassesFor(descriptor, form.get()),
            std::vector<const TClassInfo*>{&TEFTestField::StaticClass()});
  // Now the value fits but the place does not: TEFTestField refuses a null entity and the other
  // kind refuses every place.
  EXPECT_TRUE(DataFieldClassesFor(descriptor, nullptr).empty());
  // A data part class is not a field kind, and the registry refuses it with an exception when it
  // is registered, not later when kinds are looked up.
  EXPECT_THROW(DataFieldClasses().RegisterClass(TDPTestTextPart::StaticClass()), EKxException);
}

}  // namespace
}  // namespace kx
