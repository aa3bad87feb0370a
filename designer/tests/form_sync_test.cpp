// Synchronising configurations: the list's results, preset marks and toggles, marking all of one result,
// copying the marked shown rows (not those of a collapsed class), the history comparison window, and a
// damaged history stopping the list with the form named.
#include "designer/form_sync.h"

#include <gtest/gtest.h>

#include "controls/kx_menu.h"
#include "controls/kx_tool_bar.h"
#include "designdialogs/tests/shown_dialogs.h"
#include "designer/form_group_copy.h"
#include "designer/form_sync_windows.h"
#include "designer/res_conf_dialogs.h"
#include "designer/tests/form_conf_world.h"
#include "foundation/errors.h"
#include "platform/date_time_text.h"

namespace kx::test {
namespace {

// The tests store their forms in kBase and kTrial first and open the dialog afterwards, because
// the list is built when the dialog is shown. kBase is the source and kTrial the destination
// throughout.
class FormSyncTest : public FormConfWorld {
 protected:
  // Both GUIDs are set before Show, which builds the list from them; Run then lets the window
  // settle before a test looks up rows.
  TFormSyncDialog* NewSync() {
    auto* d = new TFormSyncDialog(form);
    d->SetParent(desktop);
    d->SourceGUID = kBase;
    d->DestGUID = kTrial;
    d->SetBounds(0, 0, 500, 400);
    d->Show();
    Run();
    return d;
  }
  // Gives an empty string for a null row, for an item of another type and for a value without
  // images, so a comparison with "" does not prove that the row exists. Where that matters the
  // tests check FindRow first.
  static std::string ImageOf(TKxCustomTreeItem* item, int32_t value) {
    auto* row = dynamic_cast<TKxTreeItem*>(item);
    return row && row->GetItemValue(value).ImageCount() ? row->GetItemValue(value).Image(0).ImageAddr() : "";
  }
  // Falls back to an empty string in the same cases as ImageOf; a null item is fine because
  // dynamic_cast of null yields null.
  static std::string TextOf(TKxCustomTreeItem* item, int32_t value) {
    auto* row = dynamic_cast<TKxTreeItem*>(item);
    return row && row->GetItemValue(value).HasText() ? row->GetItemValue(value).Text().Text() : "";
  }
  // ASSERT_NE leaves only this helper: with a missing row the failure is recorded, the selection
  // stays as it was and the calling test goes on.
  void Select(TFormSyncDialog* d, const TFormKey& key) {
    TKxCustomTreeItem* row = d->FindRow(key);
    ASSERT_NE(row, nullptr);
    d->Tree()->SelectItem(row);
  }

  // The first number of a key is the form's class, which becomes the parent row in the tree; the
  // GUID numbers are all different, so forms of one class stay apart.
  const TFormKey newForm{35, Guid(1)}, equalForm{35, Guid(2)}, noHistory{35, Guid(3)};
  const TFormKey conflictA{37, Guid(4)}, conflictB{37, Guid(5)}, newer{37, Guid(6)}, older{37, Guid(7)};
  // The only key in class 36, so listing it by mistake would also add a third class row beside 35
  // and 37.
  const TFormKey destOnly{36, Guid(8)};
};

TEST_F(FormSyncTest, TheListShowsEachResultWithItsPresetMarkAndTheTogglesHideResultsOneToFour) {
  PutForm(kBase, newForm, "Новая"_cp, {1, 2});
  PutForm(kBase, equalForm, "Равная"_cp, {1, 2});
  PutForm(kTrial, equalForm, "Равная"_cp, {1, 2});
  // Only a declaration is stored in the source, so there is no history to compare and the result
  // is 0, although the destination has one.
  PutDecl(kBase, noHistory, "Без истории"_cp);
  PutForm(kTrial, noHistory, "Без истории"_cp, {1});
  PutForm(kBase, conflictA, "Конфликт А"_cp, {1, 2});
  PutForm(kTrial, conflictA, "Конфликт А"_cp, {1, 3});
  // A second conflict gives the mark-all command another row to reach besides the selected one.
  PutForm(kBase, conflictB, "Конфликт Б"_cp, {1, 4});
  PutForm(kTrial, conflictB, "Конфликт Б"_cp, {1, 5});
  PutForm(kBase, newer, "Новее"_cp, {1, 2, 3});
  PutForm(kTrial, newer, "Новее"_cp, {1, 2});
  PutForm(kBase, older, "Старее"_cp, {1});
  PutForm(kTrial, older, "Старее"_cp, {1, 2});
  PutForm(kTrial, destOnly, "Только в получателе"_cp, {1});

  TFormSyncDialog* d = NewSync();
  struct TRow {
    TFormKey Key;
    int Result;
    bool Marked;
    const char* Image;
  };
  // The result follows from the two histories: {1, 2} against {1, 2} is 1, no form in the
  // destination is 2, {1, 2, 3} against {1, 2} is 3, {1} against {1, 2} is 4, and {1, 2} against
  // {1, 3} is 5 since the second entries differ. Only results 2 and 3 start marked.
  const TRow rows[] = {{newForm, 2, true, "new"},           {equalForm, 1, false, "equal"},
                       {noHistory, 0, false, "question2"},  {conflictA, 5, false, "res>cancel"},
                       {conflictB, 5, false, "res>cancel"}, {newer, 3, true, "up2"},
                       {older, 4, false, "down2_red"}};
  EXPECT_EQ(d->FormRows().size(), std::size(rows));
  EXPECT_EQ(d->FindRow(destOnly), nullptr) << "a form only the destination holds is not listed";
  for (const TRow& expected : rows) {
    TKxCustomTreeItem* row = d->FindRow(expected.Key);
    ASSERT_NE(row, nullptr) << expected.Image;
    EXPECT_EQ(TFormSyncDialog::FormRec(row)->Result, expected.Result) << expected.Image;
    EXPECT_EQ(TFormSyncDialog::FormRec(row)->Marked, expected.Marked) << expected.Image;
    EXPECT_EQ(ImageOf(row, 1), expected.Image);
    EXPECT_EQ(ImageOf(row, 2), expected.Marked ? "right" : "") << expected.Image;
  }
  EXPECT_EQ(TextOf(d->FindRow(newForm), 0), "Новая"_cp);
  EXPECT_EQ(TextOf(d->FindRow(newForm), 3), "") << "the destination has no declaration";
  EXPECT_EQ(TextOf(d->FindRow(older), 3), "Старее"_cp);
  // Seven forms fall into classes 35 and 37, so the top level holds two rows.
  EXPECT_EQ(d->Tree()->Items().Count(), 2) << "one row per class with shown forms";

  // The commands need a form row; a class row leaves them disabled.
  d->Tree()->SelectItem(d->Tree()->Items().GetItem(0));
  EXPECT_FALSE(d->Action(TFormSyncDialog::saCopy)->Enabled());
  Select(d, conflictA);
  EXPECT_TRUE(d->Action(TFormSyncDialog::saCopy)->Enabled());
  std::vector<TFormConfAddr> shown;
  d->OnShowForm = [&](const TFormConfAddr& a) { shown.push_back(a); };
  d->Action(TFormSyncDialog::saShowForm)->Execute();
  ASSERT_EQ(shown.size(), 1u);
  // The form is shown from the source configuration, though the destination holds one under the
  // same key.
  EXPECT_EQ(shown[0].ConfGUID, kBase);
  EXPECT_EQ(shown[0].Place.FormGUID, conflictA.FormGUID);

  // "Скопировать все" on a conflict marks every conflict and nothing else; "Отменить все" undoes it.
  d->Action(TFormSyncDialog::saCopyAll)->Execute();
  for (const TRow& r : rows) {
    // The selected row is conflictA, so result 5 is the one marked; the other rows must keep their
    // preset marks, such as true for newForm and false for older.
    const bool conflict = r.Result == 5;
    EXPECT_EQ(TFormSyncDialog::FormRec(d->FindRow(r.Key))->Marked, conflict || r.Marked) << r.Image;
  }
  d->Action(TFormSyncDialog::saCancelAll)->Execute();
  EXPECT_FALSE(TFormSyncDialog::FormRec(d->FindRow(conflictA))->Marked);
  EXPECT_FALSE(TFormSyncDialog::FormRec(d->FindRow(conflictB))->Marked);
  // newForm has result 2, so cancelling the conflicts leaves its preset mark alone.
  EXPECT_TRUE(TFormSyncDialog::FormRec(d->FindRow(newForm))->Marked);

  // The double click's command switches one mark.
  d->Action(TFormSyncDialog::saCopy)->Execute();
  EXPECT_TRUE(TFormSyncDialog::FormRec(d->FindRow(conflictA))->Marked);
  EXPECT_EQ(d->Tree()->DblClickAction, d->Action(TFormSyncDialog::saCopy));

  // Each toggle hides its result; results 0 and 5 stay.
  for (int result = 1; result <= 4; ++result) {
    // A toggle's index is the result code it governs, and all four start checked, so one Execute
    // switches each off.
    ASSERT_TRUE(d->Toggle(result)->Checked());
    d->Toggle(result)->Execute();
    EXPECT_FALSE(d->Toggle(result)->Checked());
  }
  EXPECT_EQ(d->FindRow(equalForm), nullptr);
  EXPECT_EQ(d->FindRow(newForm), nullptr);
  EXPECT_EQ(d->FindRow(newer), nullptr);
  EXPECT_EQ(d->FindRow(older), nullptr);
  EXPECT_NE(d->FindRow(noHistory), nullptr);
  EXPECT_NE(d->FindRow(conflictA), nullptr);
  // Switching the toggle back on brings the row back, still unmarked; it is looked up again
  // instead of reusing an item found before the list changed.
  d->Toggle(1)->Execute();
  ASSERT_NE(d->FindRow(equalForm), nullptr);
  EXPECT_FALSE(TFormSyncDialog::FormRec(d->FindRow(equalForm))->Marked);
}

TEST_F(FormSyncTest, OkCopiesTheMarkedShownRowsWithTheirThreeRecordsButNotThoseOfACollapsedClass) {
  PutForm(kBase, newForm, "Новая"_cp, {1, 2});
  PutForm(kBase, newer, "Новее"_cp, {1, 2, 3});
  PutForm(kTrial, newer, "Новее"_cp, {1, 2});
  PutForm(kBase, conflictA, "Конфликт"_cp, {1, 2});
  PutForm(kTrial, conflictA, "Конфликт"_cp, {1, 3});
  TFormSyncDialog* d = NewSync();
  // newer is marked by default, so collapsing its class row is what keeps it from being copied.
  // newForm sits in class 35, which stays expanded.
  d->FindRow(newer)->GetParentItem()->SetExpanded(false);
  d->Apply();

  for (TFormDataKind kind : {fdDecl, fdRes, fdHistory}) EXPECT_TRUE(Holds(kTrial, kind, newForm)) << kind;
  // An equal comparison shows that the source history itself was copied, not merely that some
  // history record now exists.
  EXPECT_EQ(CompareFormHistories(kBase, kTrial, newForm), hcEqual);
  EXPECT_EQ(CompareFormHistories(kBase, kTrial, newer), hcNewer) << "inside the collapsed class";
  EXPECT_EQ(CompareFormHistories(kBase, kTrial, conflictA), hcConflict) << "not marked";
}

// Entries are paired by position: with three in the source and five in the destination there are
// five rows, the last two lacking a source side.
TEST_F(FormSyncTest, TheHistoryWindowPairsTheEntriesAndMarksTheMissingOnes) {
  PutForm(kBase, older, "Старее"_cp, {1, 2, 3});
  PutForm(kTrial, older, "Старее"_cp, {1, 2, 3, 4, 5});
  TFormSyncDialog* d = NewSync();
  Select(d, older);
  d->Action(TFormSyncDialog::saCompare)->Execute();
  Run();
  // The command does not return the window it opens, so it is looked for among the children of
  // both the form and the desktop.
  auto* h = ShownChild<TFormSyncHistoryDialog>({form, desktop});
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->Place.FormGUID, older.FormGUID);
  TKxTreeItemList& items = h->Tree()->Items();
  ASSERT_EQ(items.Count(), 5);
  const char* images[] = {"equal", "equal", "equal", "down2_red", "down2_red"};
  for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(ImageOf(items.GetItem(i), 1), images[i]) << i;
  // Value 0 is the source entry, 1 the image and 2 the destination entry. The stored entries are
  // one day apart, so the first is at 46000.5 and the fifth at 46004.5.
  EXPECT_EQ(TextOf(items.GetItem(0), 0), platform::GeneralDateTimeText(46000.5) + " 00000001 ivan");
  // A missing entry is shown as a single space, not as an empty text.
  EXPECT_EQ(TextOf(items.GetItem(4), 0), " ");
  EXPECT_EQ(TextOf(items.GetItem(4), 2), platform::GeneralDateTimeText(46004.5) + " 00000005 ivan");
  EXPECT_FALSE(h->ToolBar()->Visible());
  EXPECT_EQ(h->Buttons(), 0);

  // The other states: a longer source, entries that differ, a negative checksum's eight digits.
  TFormHistory source, dest;
  // The first pair differs only in the case of the user name; the second has no destination entry,
  // so the source counts as longer.
  source.Items = {{"ivan", 1, 1}, {"ivan", 2, -1}};
  dest.Items = {{"Ivan", 1, 1}};
  std::vector<TFSHRec> pairs = PairFormHistories(&source, &dest);
  ASSERT_EQ(pairs.size(), 2u);
  EXPECT_EQ(FormHistoryRowImage(pairs[0]), "res>cancel") << "user names compare exactly";
  EXPECT_EQ(FormHistoryRowImage(pairs[1]), "up2");
  EXPECT_NE(FormHistoryEntryText(pairs[1].Source).find(" FFFFFFFF ivan"), std::string::npos);
  // A null history counts as one without entries.
  EXPECT_EQ(PairFormHistories(nullptr, nullptr).size(), 0u);
}

TEST_F(FormSyncTest, ADamagedHistoryStopsTheListWithTheFormNamed) {
  // An intact form in another class gives the list something to build besides the damaged one.
  PutForm(kBase, newForm, "Целая"_cp, {1});
  PutForm(kBase, conflictA, "Испорченная"_cp, {1});
  TCellPtr damaged(MakeStrCell("not a history"));
  // Only the history record is replaced; the declaration stays, and the error message takes the
  // form's name from it.
  Manager().SaveFormData(fdHistory, conflictA, kBase, damaged.get());
  auto* d = new TFormSyncDialog(form);
  d->SourceGUID = kBase;
  d->DestGUID = kTrial;
  try {
    // Called directly, without showing the dialog, so that the exception arrives at the catch
    // below.
    d->BuildList();
    FAIL() << "a damaged history was taken";
  } catch (const EKxException& e) {
    EXPECT_NE(e.Message.find("Испорченная"_cp), std::string::npos) << e.Message;
  }
  EXPECT_TRUE(d->FormRows().empty()) << "the rows made before the failure go with it";
}

// Checks that registration sets both hooks, then opens the two windows by calling their functions
// directly.
TEST_F(FormSyncTest, TheConfigurationsWindowOpensBothWindowsThroughItsHooks) {
  PutForm(kBase, newForm, "Новая"_cp, {1});
  // The hooks are shared by the whole program, so a copy is kept and put back once the
  // registration has been checked.
  const TResConfWindows saved = ResConfWindows();
  RegisterFormSyncWindows();
  ASSERT_TRUE(ResConfWindows().OpenSync && ResConfWindows().OpenGroupCopy);
  ResConfWindows() = saved;

  TFormSyncDialog* sync = OpenFormSync(kBase, kTrial);
  EXPECT_TRUE(sync->Visible());
  EXPECT_EQ(sync->DestGUID, kTrial);
  EXPECT_NE(sync->FindRow(newForm), nullptr) << "the list is built when shown";
  EXPECT_TRUE(static_cast<bool>(sync->OnShowForm));
  TFormSelectionDialog* copy = OpenFormGroupCopy();
  EXPECT_TRUE(copy->Visible());
  EXPECT_GT(copy->FormTree()->Items().Count(), 0);
  // Both windows are freed here by the test itself, before the fixture is torn down.
  copy->Free();
  sync->Free();
}

}  // namespace
}  // namespace kx::test
