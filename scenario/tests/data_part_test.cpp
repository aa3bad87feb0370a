// Data parts over a client data source whose twin is scripted in the same process: when a part may be
// edited, the modification its edits open, the value kept across that refresh, saved actions, the
// completion of typed dates, cloning by class, and the two property pages.
#include "scenario/data_part.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "controls/check_box.h"
#include "controls/combo_box.h"
#include "foundation/format.h"
#include "platform/tests/error_text.h"
#include "scenario/tests/data_part_world.h"
#include "values/component_saver.h"

namespace kx {
namespace {

using kx::testing::MessageOf;

using DataPartTest = test::DataPartFixture;
using test::TDPTestNumberPart;
using test::TDPTestTextPart;

// The six rows are every pairing of the three modes with the two answers of CanEdit, which the
// test part takes from its Editable flag. Auto and AlwaysOn give the same results, so AlwaysOff is
// the one mode that overrides the kind: with Editable true, CanModify still says false.
TEST_F(DataPartTest, AlwaysOffIsNeverEditableWhateverTheKindSays) {
  struct TCase {
    TDPEditMode Mode;
    bool KindEditable;
    bool Modifiable;
  };
  for (const TCase& c : {TCase{dpemAuto, true, true}, TCase{dpemAlwaysOn, true, true},
                         TCase{dpemAlwaysOff, true, false}, TCase{dpemAuto, false, false},
                         TCase{dpemAlwaysOn, false, false}, TCase{dpemAlwaysOff, false, false}}) {
    part->SetEditMode(c.Mode);
    part->Editable = c.KindEditable;
    EXPECT_EQ(part->CanModify(), c.Modifiable) << c.Mode << " " << c.KindEditable;
  }
}

TEST_F(DataPartTest, BeginEditIsRefusedOutsideRunModeAndOpensOneModification) {
  // The session is not in run mode yet, so BeginEdit raises. The zero count shows the refusal
  // comes before command 8, the one ModifyCommands counts, has reached the twin.
  EXPECT_EQ(MessageOf([&] { part->BeginEdit(); }), std::string(kModificationNotAllowed));
  EXPECT_EQ(ModifyCommands(), 0);
  entities.RunMode = true;
  part->BeginEdit();
  EXPECT_TRUE(ds->IsModifying());
  // The data source is already modifying, so this second call must join the open modification. The
  // count stays at 1.
  part->BeginEdit();
  EXPECT_EQ(ModifyCommands(), 1);
  // Without automatic modify the part opens nothing itself.
  ds->EndModify(false, false);
  // The modification was ended just above, so IsModifying could turn true here only if this
  // BeginEdit opened a new one. The call itself is still accepted and does not raise.
  part->SetAutomaticModify(false);
  part->BeginEdit();
  EXPECT_FALSE(ds->IsModifying());
  EXPECT_EQ(ModifyCommands(), 1);
}

TEST_F(DataPartTest, AValueWhoseWriteIsRefusedStaysThePartsValue) {
  auto written = std::make_unique<TAtomVal>(Date(3, 4, 2020), nullptr);
  // Ownership moves into SetValue, so this raw pointer is kept to tell by identity whether the
  // part still holds the very same value object.
  TAtomVal* writtenView = written.get();
  // The session is not in run mode, so the write raises, but by then the part has already taken
  // the value over. A caller that catches the error finds the part showing the new value.
  EXPECT_EQ(MessageOf([&] { part->SetValue(std::move(written)); }), std::string(kModificationNotAllowed));
  EXPECT_EQ(part->CurrentValue(), writtenView);
}

// Opening the modification makes the data source refresh, and the new selection reaches the part
// through Arrived, which calls EnsureValue and so CreateValue. All this happens inside SetValue,
// so the value being written has to outlast a competing one made halfway through.
TEST_F(DataPartTest, TheValueBeingWrittenSurvivesTheRefreshThatOpeningTheModificationBrings) {
  entities.RunMode = true;
  int afterEdits = 0;
  part->OnAfterEdit = [&](TCustomDataPart&) { ++afterEdits; };
  auto written = std::make_unique<TAtomVal>(Date(3, 4, 2020), nullptr);
  TAtomVal* writtenView = written.get();
  part->SetValue(std::move(written));
  EXPECT_EQ(part->Creates, 1);  // the refresh made a value of its own, which was dropped
  EXPECT_EQ(part->CurrentValue(), writtenView);
  EXPECT_EQ(ModifyCommands(), 1);
  // The refresh in the middle of the write must not count as an edit of its own, so OnAfterEdit
  // runs once.
  EXPECT_EQ(afterEdits, 1);
}

TEST_F(DataPartTest, TypedDateTextsTakeTheLeftOutComponentsFromTheCurrentValue) {
  entities.RunMode = true;
  struct TCase {
    const char* Typed;
    // A factory and not a ready atom, because the part asks for its current value through MakeAtom
    // and takes ownership of what it gets.
    std::function<std::unique_ptr<TAtomValue>()> Current;
    std::string Expected;
  };
  auto event = [] {
    auto atom = std::make_unique<TAtomEvent>();
    atom->SetText("3.4.2020 10:20:30");
    return std::unique_ptr<TAtomValue>(std::move(atom));
  };
  auto time = [] { return std::unique_ptr<TAtomValue>(std::make_unique<TAtomTime>(9 * 3600 + 5 * 60)); };
  auto date = [] { return std::unique_ptr<TAtomValue>(Date(3, 4, 2020)); };
  for (const TCase& c : {TCase{"15", date, "15.4.2020"}, TCase{"15.5", date, "15.5.2020"},
                         TCase{" 1.2.2021 ", date, "1.2.2021"}, TCase{"15", event, "15.4.2020 10:20:30"},
                         TCase{"16.5 8", event, "16.5.2020 8:20:30"}, TCase{"10", time, "10:5:0"},
                         TCase{"10:30", time, "10:30:0"}}) {
    // Each row needs a new part: on a reused one the result of the previous row would be the
    // current value that fills the gaps.
    part = std::make_unique<TDPTestTextPart>(nullptr);
    part->SetSession(&entities);
    part->MakeAtom = c.Current;
    int afterEdits = 0;
    part->OnAfterEdit = [&](TCustomDataPart&) { ++afterEdits; };
    part->SetText(c.Typed);
    std::string text;
    part->GetText(text);
    EXPECT_EQ(text, c.Expected) << c.Typed;
    EXPECT_EQ(afterEdits, 1) << c.Typed;
  }
  // An erased moment is an empty value, not the zero moment.
  using TMakeAtom = std::function<std::unique_ptr<TAtomValue>()>;
  for (const TMakeAtom& current : {TMakeAtom(date), TMakeAtom(event), TMakeAtom(time)}) {
    part = std::make_unique<TDPTestTextPart>(nullptr);
    part->SetSession(&entities);
    part->MakeAtom = current;
    // Both texts go to the same part, so the second one is typed over a value that is already
    // empty. Blank text must not be completed from the current value the way "15" is.
    for (const char* typed : {"", "  "}) {
      part->SetText(typed);
      // Erasing leaves an atom that reports itself empty, not a missing atom, so callers can still
      // ask it for its kind.
      ASSERT_NE(part->CurrentValue()->GetValue(), nullptr);
      EXPECT_TRUE(part->CurrentValue()->GetValue()->IsEmpty()) << '"' << typed << '"';
    }
  }
  // A value that takes no typed moment.
  part = std::make_unique<TDPTestTextPart>(nullptr);
  part->SetSession(&entities);
  part->MakeAtom = [] {
    auto range = std::make_unique<TAtomRange>();
    return std::unique_ptr<TAtomValue>(std::move(range));
  };
  // Run mode is on, so the refusal comes from the type of the current value and not from the
  // editing check.
  EXPECT_EQ(MessageOf([&] { part->SetText("15"); }), std::string(kInvalidValueType));
}

TEST_F(DataPartTest, SavedActionsLoadByNameAndAnExtraSavedActionIsSkipped) {
  part->SetEditMode(dpemAlwaysOff);
  part->SetName("part");
  part->SetTemplate("dd.mm");
  // One of the two built-in actions is selected, so the checks after loading show that each flag
  // went to the action of the same name.
  static_cast<TDPAction*>(part->Actions().FindByName("Clear"))->Selected = true;
  auto* extra = new TDPAction(part.get());
  extra->SetName("Extra");
  part->Actions().Add(extra);
  TCellPtr record(part->SaveToRecord());

  // The constructor of the part creates Select and Clear itself. Loading fills these existing
  // actions and creates none, which is why "Extra" finds no counterpart and is dropped.
  TDPTestTextPart reread(nullptr);
  reread.LoadFromRecord(record.get());
  EXPECT_EQ(reread.GetEditMode(), dpemAlwaysOff);
  EXPECT_EQ(reread.Name(), "part");
  EXPECT_EQ(reread.GetTemplateText(), "dd.mm");
  EXPECT_TRUE(static_cast<TDPAction*>(reread.Actions().FindByName("Clear"))->Selected);
  EXPECT_FALSE(static_cast<TDPAction*>(reread.Actions().FindByName("Select"))->Selected);
  EXPECT_EQ(reread.Actions().FindByName("Extra"), nullptr);

  // An action without a name is not saved; a record of another name is not read.
  extra->SetName("");
  // One nameless action makes the whole SaveToRecord call raise; it is not left out silently.
  EXPECT_EQ(MessageOf([&] { TCellPtr(part->SaveToRecord()); }), std::string(kActionNameEmpty));
  TObjMaker other;
  TComponentSaver::StoreValue(other, "Name", MakeStrCell("Other"));
  // An action compares the saved name with its own when it is loaded directly, without the lookup
  // by name that the part does first.
  EXPECT_EQ(MessageOf([&] { static_cast<TDPAction*>(reread.Actions().FindByName("Clear"))->LoadFromMaker(other); }),
            std::string(kActionNameMismatch));
}

TEST_F(DataPartTest, DamagedActionRecordsAreSkippedOrRefused) {
  // "Actions" that is no record is refused; an entry that is no record, or has no text name, is skipped.
  TObjMaker wrongType;
  TComponentSaver::StoreValue(wrongType, kKeyActions, MakeStrCell("x"));
  TCellPtr wrong(wrongType.ExtractObject(true));
  // The message carries the key of the damaged entry, so the text is compared whole and not just
  // the exception type.
  EXPECT_EQ(MessageOf([&] { part->LoadFromRecord(wrong.get()); }),
            std::string(Format(kDataPartRecordDamagedFmt, {std::string(kKeyActions)})));
  TObjMaker list;
  // Entry 1 is a bare integer and entry 2 a record whose Name is the integer 7. Both are passed
  // over without an error, since one bad action should not cost the user the rest of the part.
  list.SetInt(1, 5);
  list.Enter(2);
  TComponentSaver::StoreValue(list, "Name", MakeIntCell(7));
  list.Leave();
  TObjMaker odd;
  TComponentSaver::StoreValue(odd, kKeyActions, list.ExtractObject(true));
  TCellPtr oddRecord(odd.ExtractObject(true));
  EXPECT_NO_THROW(part->LoadFromRecord(oddRecord.get()));
  TCellPtr text(MakeStrCell("no record"));
  EXPECT_THROW(part->LoadFromRecord(text.get()), EKxException);
}

TEST_F(DataPartTest, CloneDataPartMakesAPartOfTheSameClassWithTheSameSettings) {
  part->SetTemplate("dd");
  part->SetEditMode(dpemAlwaysOn);
  std::unique_ptr<TCustomDataPart> copy = CloneDataPart(part.get());
  ASSERT_NE(copy, nullptr);
  // Class descriptions are compared by address, which works because StaticClass returns the one
  // object of its class.
  EXPECT_EQ(&copy->ClassType(), &TDPTestTextPart::StaticClass());
  EXPECT_EQ(copy->GetEditMode(), dpemAlwaysOn);
  EXPECT_EQ(static_cast<TDPTestTextPart&>(*copy).GetTemplateText(), "dd");
  EXPECT_EQ(CloneDataPart(nullptr), nullptr);
  EXPECT_EQ(&CreateDataPart("TDPTestNumberPart")->ClassType(), &TDPTestNumberPart::StaticClass());
}

// A check box has two states and the mode has three, so a round trip is lossy: AlwaysOn shows as
// checked, unchecking applies AlwaysOff, and checking again applies Auto, not the AlwaysOn the
// part started with.
TEST_F(DataPartTest, TheEditModePageChecksEditingUnlessAlwaysOff) {
  auto* page = new TDataPartPropPanel(form);
  part->SetEditMode(dpemAlwaysOn);
  page->SetDataPart(part.get());
  EXPECT_TRUE(page->EditBox()->Checked());
  page->EditBox()->SetChecked(false);
  page->ApplyChanges();
  EXPECT_EQ(part->GetEditMode(), dpemAlwaysOff);
  // Setting the part again reloads the box from the mode that was just applied.
  page->SetDataPart(part.get());
  EXPECT_FALSE(page->EditBox()->Checked());
  page->EditBox()->SetChecked(true);
  page->ApplyChanges();
  EXPECT_EQ(part->GetEditMode(), dpemAuto);
  page->Free();
}

TEST_F(DataPartTest, TheReceiverPageEditsAWorkingCopyAndNoToTheKindQuestionKeepsIt) {
  auto* page = new TSelectDataPartPropPanel(form);
  int changes = 0;
  page->OnChanged = [&] { ++changes; };
  page->SetEditedPart(part.get());
  page->LoadValues();
  TCustomDataPart* copy = page->GetDataPart();
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, part.get());
  // The copy is connected to the same data source as the edited part, so its page can work with
  // real data before anything is taken over.
  EXPECT_EQ(copy->GetDataSource(), ds);
  ASSERT_EQ(page->KindCombo()->GetCount(), DataPartClasses().GetCount());
  // The index is read and not assumed, because the combo lists all registered kinds and their
  // order is not this test's concern.
  const int32_t textIndex = page->KindCombo()->GetItemIndex();
  EXPECT_EQ(page->KindCombo()->GetText(), "Текст"_cp);
  ASSERT_NE(page->NestedPanel(), nullptr);
  const int32_t numberIndex = page->KindCombo()->FindByText("Число"_cp)->GetIndex();

  answer = mrNo;
  page->KindCombo()->SetItemIndex(numberIndex);
  // Exactly one question: putting the combo back to the old kind after the "No" must not ask
  // again.
  EXPECT_EQ(questions, (std::vector<std::string>{std::string(kReceiverChangeCaption) + "|" +
                                                 std::string(kReceiverChangeQuestion)}));
  EXPECT_EQ(page->GetDataPart(), copy);
  EXPECT_EQ(page->KindCombo()->GetItemIndex(), textIndex);
  EXPECT_EQ(changes, 0);

  answer = mrYes;
  page->KindCombo()->SetItemIndex(numberIndex);
  // After "Yes" the page replaces its copy with a new part of the chosen kind and carries the data
  // source over. The pointer in copy must not be used from here on.
  TCustomDataPart* fresh = page->GetDataPart();
  EXPECT_EQ(&fresh->ClassType(), &TDPTestNumberPart::StaticClass());
  EXPECT_EQ(fresh->GetDataSource(), ds);
  EXPECT_EQ(page->NestedPanel(), nullptr);  // the number kind has no page
  EXPECT_EQ(changes, 1);
  // TakeDataPart hands ownership to the caller. From then on GetDataPart falls back to the part
  // given to SetEditedPart.
  std::unique_ptr<TCustomDataPart> taken = page->TakeDataPart();
  EXPECT_EQ(taken.get(), fresh);
  EXPECT_EQ(page->GetDataPart(), part.get());  // the page forgot its copy
  page->Free();
}

}  // namespace
}  // namespace kx
