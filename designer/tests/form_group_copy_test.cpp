// The group copy of forms: the dependency analysis (default forms of every class, references in the
// resource at any depth, self and mutual references once, redefining descendants in and inheriting ones
// out), hand marking and the status line, recording opened forms, Finish with its questions (an inherited
// row carrying only the class's default-form slot), and the closing question.
#include "designer/form_group_copy.h"

#include <gtest/gtest.h>

#include <set>

#include "controls/image_panel.h"
#include "designdialogs/form_pickers.h"
#include "designer/tests/form_conf_world.h"
#include "foundation/errors.h"
#include "objmodel/signals.h"
#include "scenario/sc_common.h"

namespace kx::test {
namespace {

// Runs the group-copy wizard over eight forms in the base configuration and checks marking,
// recording, Finish and closing. SetUp makes the forms and their cross references; NewWizard then
// shows the dialog without a modal loop and replaces its question with a callback that logs into
// asked and returns answer. Tests steer the wizard mainly through its actions and read marks back
// as sets of (class, form GUID) pairs. CollectFormDependencies and CopyFormsWithQuestions are also
// called directly, without the dialog.
class GroupCopyTest : public FormConfWorld {
 protected:
  void SetUp() override {
    FormConfWorld::SetUp();
    // Order matters: a class's first object form and first list form count as its defaults, so
    // "Карточка клиента", "Форма X" and "Заказ" come before the report forms of their classes.
    card = NewForm(fx->Client, "Карточка клиента"_cp, ftClass, fkObject);
    clientList = NewForm(fx->Client, "Список клиентов"_cp, ftClass, fkList);
    clientPrint = NewForm(fx->Client, "Печать клиента"_cp, ftReport, fkObject);
    xForm = NewForm(fx->X, "Форма X"_cp, ftClass, fkObject);
    xSpare = NewForm(fx->X, "Лишняя"_cp, ftReport, fkObject);
    order = NewForm(fx->Order, "Заказ"_cp, ftClass, fkObject);
    lines = NewForm(fx->Order, "Строки"_cp, ftReport, fkObject);
    link = NewForm(fx->Order, "Ссылка"_cp, ftReport, fkObject);
    // "Строки" names itself (nested one level down), "Лишняя" and "Ссылка"; "Ссылка" names "Строки" back.
    SaveRefs(lines, {lines, xSpare, link});
    SaveRefs(link, {lines});
    // The special order redefines "Строки" and inherits the others.
    fx->om.GetFormByAddr(Sub(lines))->SetOverridden(true);
  }
  // The same form seen from the special order, type 38: the GUID stays and only the class changes,
  // whether the form is inherited or redefined there.
  static TOMFormAddr Sub(const TOMFormAddr& a) { return TOMFormAddr(38, a.UIDF); }
  // Field 1 holds plain text; each target gets an object of its own from field 2 on, with the
  // address in that object's field 1. For "Строки" the three targets land in fields 2, 3 and 4, so
  // a search of the top level alone would find none.
  void SaveRefs(const TOMFormAddr& owner, std::initializer_list<TOMFormAddr> targets) {
    TObjMaker m;
    m.SetStr(1, "resource");
    uint32_t field = 2;
    for (const TOMFormAddr& target : targets) {
      m.Enter(field++);
      m.SetCell(1, TCustomValue::SaveToCell(&target));
      m.Leave();
    }
    TObjectPtr cell(m.ExtractObject(true));
    fx->om.GetFormByAddr(owner)->SaveFormResource(cell.get());
  }
  TFormSelectionDialog* NewWizard() {
    auto* d = new TFormSelectionDialog(form);
    d->SetParent(desktop);
    // Set before Show so that the callback is in place for any question. It reads answer when it
    // is called, so a test may change the reply while the wizard is open.
    d->Ask = [this](std::string_view caption, std::string_view text) {
      asked.emplace_back(caption, text);
      return answer;
    };
    d->Show();
    Run();
    return d;
  }
  static std::set<std::pair<int32_t, std::string>> Marked(TFormSelectionDialog* d) {
    std::set<std::pair<int32_t, std::string>> marked;
    for (TKxCustomTreeItem* item : d->FormTree()->GetAllItems())
      if (TFormSelectionDialog::RowMarked(item))
        marked.emplace(TFormSelectionDialog::RowAddr(item)->IDT, GUIDToHex(TFormSelectionDialog::RowAddr(item)->UIDF));
    return marked;
  }
  static std::pair<int32_t, std::string> Key(const TOMFormAddr& a) { return {a.IDT, GUIDToHex(a.UIDF)}; }
  TKxCustomTreeItem* Row(TFormSelectionDialog* d, const TOMFormAddr& a) {
    TKxCustomTreeItem* row = d->FindRow(a);
    EXPECT_NE(row, nullptr);
    return row;
  }
  void SetMarkOf(TFormSelectionDialog* d, const TOMFormAddr& a) { d->SetMark(Row(d, a), true); }
  std::string Status(TFormSelectionDialog* d) { return d->StatusLine()->Text().Text(); }
  static std::string RowText(TKxCustomTreeItem* item) { return dynamic_cast<TKxTreeItem*>(item)->Text(); }
  // Next to the destination page and the trial configuration chosen there.
  void ChooseTrial(TFormSelectionDialog* d) {
    d->NextAction()->Execute();
    ASSERT_EQ(d->CurrentPage(), d->DestPage());
    TKxCustomTreeItem* item = FindConfItem(*d->DestPage()->Tree(), Manager().FindConfiguration(kTrial));
    ASSERT_NE(item, nullptr);
    d->DestPage()->Tree()->SelectItem(item);
  }

  TOMFormAddr card, clientList, clientPrint, xForm, xSpare, order, lines, link;
  // Caption and text of each question in order. Nothing clears it, so the counts checked in a test
  // add up over its whole run.
  std::vector<std::pair<std::string, std::string>> asked;
  bool answer = false;
};

TEST_F(GroupCopyTest, DependencyMarkingTakesEveryClassDefaultsAndWhatTheSelectedFormReachesOnce) {
  // Defaults alone: the first object and list forms of each class (the special order's resolve to its
  // ancestor's defining form).
  std::vector<TOMFormAddr> defaults = CollectFormDependencies(nullptr);
  std::set<std::pair<int32_t, std::string>> got;
  for (const TOMFormAddr& a : defaults) got.insert(Key(a));
  EXPECT_EQ(got, (std::set<std::pair<int32_t, std::string>>{Key(card), Key(clientList), Key(xForm), Key(order)}));

  // Eight in all: the four defaults, "Строки" with the two other forms it names, and the special
  // order's redefined "Строки". The references back to "Строки" must neither loop nor list it
  // twice, which the size check against the set would reveal. The special order's "Ссылка" is left
  // out because it is only inherited.
  std::vector<TOMFormAddr> all = CollectFormDependencies(fx->om.GetFormByAddr(lines));
  got.clear();
  for (const TOMFormAddr& a : all) got.insert(Key(a));
  EXPECT_EQ(got.size(), all.size()) << "each form is listed once";
  EXPECT_EQ(got, (std::set<std::pair<int32_t, std::string>>{Key(card), Key(clientList), Key(xForm), Key(order),
                                                            Key(lines), Key(xSpare), Key(link), Key(Sub(lines))}));

  TFormSelectionDialog* d = NewWizard();
  EXPECT_EQ(Status(d), "Ничего не выделено"_cp);
  EXPECT_FALSE(d->Action(TFormSelectionDialog::gaDepends)->Enabled());
  d->FormTree()->SelectItem(Row(d, lines));
  ASSERT_TRUE(d->Action(TFormSelectionDialog::gaDepends)->Enabled());
  d->Action(TFormSelectionDialog::gaDepends)->Execute();
  EXPECT_EQ(Marked(d), got) << "inherited rows of the special order stay unmarked";
  EXPECT_EQ(Status(d), "Выделено 8 форм(а)"_cp);
  EXPECT_FALSE(TFormSelectionDialog::RowMarked(Row(d, clientPrint)));
  EXPECT_FALSE(TFormSelectionDialog::RowMarked(Row(d, Sub(link))));
  EXPECT_EQ(RowText(Row(d, Sub(link))), "Ссылка (унаследована)"_cp);
  EXPECT_EQ(RowText(Row(d, Sub(lines))), "Строки (переопределена)"_cp);
  EXPECT_EQ(RowText(Row(d, lines)), "Строки"_cp);
}

TEST_F(GroupCopyTest, HandMarkingSwitchesOneRowAndSetsOrClearsSeveral) {
  TFormSelectionDialog* d = NewWizard();
  TKxTree* tree = d->FormTree();
  tree->SelectItem(Row(d, card));
  d->Action(TFormSelectionDialog::gaUnmark)->Execute();
  EXPECT_TRUE(TFormSelectionDialog::RowMarked(Row(d, card))) << "one row: both commands switch";
  EXPECT_EQ(Status(d), "Выделено 1 форм(а)"_cp);
  d->Action(TFormSelectionDialog::gaMark)->Execute();
  EXPECT_FALSE(TFormSelectionDialog::RowMarked(Row(d, card)));

  Row(d, xForm)->SetSelected(true);
  Row(d, card)->GetParentItem()->SetSelected(true);  // a class row is passed over
  ASSERT_EQ(tree->GetSelectedCount(), 3);
  // With several rows selected the command sets marks and no longer switches them, so running it
  // twice leaves both forms marked; two switches would have cleared them.
  d->Action(TFormSelectionDialog::gaMark)->Execute();
  d->Action(TFormSelectionDialog::gaMark)->Execute();
  EXPECT_EQ(Marked(d), (std::set<std::pair<int32_t, std::string>>{Key(card), Key(xForm)}));
  d->Action(TFormSelectionDialog::gaUnmark)->Execute();
  EXPECT_TRUE(Marked(d).empty());
  EXPECT_EQ(Status(d), "Ничего не выделено"_cp);

  // A collapsed class's marked rows are not counted.
  tree->ClearSelection();
  // Back to a single row, where the command switches: the card was unmarked just before, so it
  // becomes marked, and only the collapsed parent keeps it out of the count.
  tree->SelectItem(Row(d, card));
  d->Action(TFormSelectionDialog::gaMark)->Execute();
  Row(d, card)->GetParentItem()->SetExpanded(false);
  EXPECT_EQ(d->MarkedShownCount(), 0);
}

TEST_F(GroupCopyTest, RecordingMarksTheDefiningFormOfEachOpenedFormOnlyWhileOn) {
  TFormSelectionDialog* d = NewWizard();
  auto* opened = new TSignal(form);
  d->ListenToFormsOpened(opened);
  TFormLoadParams request;
  // The opened form is the special order's inherited "Заказ"; recording has to trace it back to
  // the class that defines it, because that row is the one marked.
  request.SetValue(std::make_unique<TOMFormAddr>(Sub(order)));
  opened->Emit(&request);
  EXPECT_TRUE(Marked(d).empty()) << "the toggle starts off";
  d->Action(TFormSelectionDialog::gaRecord)->Execute();
  ASSERT_TRUE(d->Action(TFormSelectionDialog::gaRecord)->Checked());
  opened->Emit(&request);
  EXPECT_EQ(Marked(d), (std::set<std::pair<int32_t, std::string>>{Key(order)})) << "the ancestor's row";
  EXPECT_EQ(d->FormTree()->GetSelectedItem(), Row(d, order));
  d->Free();
  opened->Emit(&request);  // the freed wizard no longer listens

  // A session's signal may go first.
  TFormSelectionDialog* second = NewWizard();
  auto* gone = new TSignal(form);
  second->ListenToFormsOpened(gone);
  // The wizard must drop its link when the signal is deleted first, or listening to another one
  // could touch freed memory.
  delete gone;
  second->ListenToFormsOpened(opened);
  second->Action(TFormSelectionDialog::gaRecord)->Execute();
  opened->Emit(&request);
  EXPECT_EQ(Marked(second).size(), 1u);
  second->Free();
}

TEST_F(GroupCopyTest, FinishAsksForOlderFormsPassesEqualOnesAndCopiesAnInheritedRowsDefaultSlotOnly) {
  // The special order's edit form is its inherited "Заказ".
  auto types = TTypeModifier::CreateForType(TOMTypeAddr(38));
  types->Decl.Forms[1] = order.UIDF;
  types->SaveTypeDecl();
  const TFormKey cardKey{card.IDT, card.UIDF}, listKey{clientList.IDT, clientList.UIDF};
  // The card has {1} here against {1, 2} in "Проба", so the copied one is older and needs a
  // question. The list form has {1} on both sides, with the same date and user, so it is equal.
  PutHistory(kBase, cardKey, {1});
  PutForm(kTrial, cardKey, "Карточка клиента"_cp, {1, 2});
  PutHistory(kBase, listKey, {1});
  PutForm(kTrial, listKey, "Список клиентов"_cp, {1});

  TFormSelectionDialog* d = NewWizard();
  for (const TOMFormAddr& a : {card, clientList, Sub(order)}) SetMarkOf(d, a);
  EXPECT_FALSE(d->DialogAction(TKxCustomDialog::daOk)->Enabled()) << "Finish only on the second page";
  ChooseTrial(d);
  EXPECT_TRUE(d->DialogAction(TKxCustomDialog::daOk)->Enabled());
  d->Apply();

  ASSERT_EQ(asked.size(), 1u) << "the equal list form is passed over without a question";
  EXPECT_EQ(asked[0].first, "Копирование"_cp);
  EXPECT_EQ(asked[0].second, "Копируемая форма \"Клиент.Карточка клиента\" старее. Перезаписать?"_cp);
  // The card was refused and the list form passed over, so the one counted is the inherited row,
  // although only its class's slot was written.
  EXPECT_EQ(d->LastCopied, 1);
  EXPECT_EQ(CompareFormHistories(kBase, kTrial, cardKey), hcOlder) << "answered no";
  const TFormKey inherited{38, order.UIDF};
  for (TFormDataKind kind : {fdDecl, fdRes, fdHistory}) EXPECT_FALSE(Holds(kTrial, kind, inherited)) << kind;
  std::unique_ptr<TFormTypeDecl> slots = LoadClassDecl(kTrial, 38);
  ASSERT_NE(slots, nullptr);
  EXPECT_EQ(slots->Forms[1], order.UIDF);
  EXPECT_TRUE(IsNullGUID(slots->Forms[0]) && IsNullGUID(slots->Forms[2]) && IsNullGUID(slots->Forms[3]));

  // Closing after Finish asks nothing.
  bool canClose = true;
  d->CloseQuery(canClose);
  EXPECT_TRUE(canClose);
  EXPECT_EQ(asked.size(), 1u);
}

TEST_F(GroupCopyTest, ADamagedRecordStopsTheCopyWithTheFormNamedAndKeepsWhatWasCopied) {
  const TFormKey good{card.IDT, card.UIDF}, bad{xForm.IDT, xForm.UIDF}, after{order.IDT, order.UIDF};
  TCellPtr damaged(MakeStrCell("not a history"));
  Manager().SaveFormData(fdHistory, bad, kBase, damaged.get());
  // The damaged form stands in the middle: the first shows what was finished before the failure,
  // the last that nothing follows it. No callback is passed, and "Проба" holds none of the three,
  // so there is nothing to overwrite.
  const std::vector<TFormConfAddr> forms{{good, kBase}, {bad, kBase}, {after, kBase}};
  try {
    CopyFormsWithQuestions(forms, kTrial, nullptr);
    FAIL() << "a damaged history was copied";
  } catch (const EKxException& e) {
    EXPECT_NE(e.Message.find("Форма X"_cp), std::string::npos) << e.Message;
  }
  // Nothing is rolled back, but the damaged form leaves not even its declaration behind.
  EXPECT_TRUE(Holds(kTrial, fdDecl, good)) << "copied before the failure";
  EXPECT_FALSE(Holds(kTrial, fdDecl, bad));
  EXPECT_FALSE(Holds(kTrial, fdDecl, after)) << "the copy stopped";
}

TEST_F(GroupCopyTest, ClosingWithMarkedRowsAsksAndNoKeepsTheWizardOpen) {
  TFormSelectionDialog* d = NewWizard();
  bool canClose = true;
  d->CloseQuery(canClose);
  EXPECT_TRUE(canClose);
  EXPECT_TRUE(asked.empty()) << "nothing marked";

  SetMarkOf(d, card);
  d->CloseQuery(canClose);
  EXPECT_FALSE(canClose);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].first, "Закрытие формы"_cp);
  EXPECT_EQ(asked[0].second, "Есть выделенные формы. Продолжить?"_cp);
  // The modal result passes through the same question; a refusal changes it to 0, so the dialog
  // gets no result to close with.
  int32_t result = mrCancel;
  d->ModalResultChanging(result);
  EXPECT_EQ(result, 0) << "Cancel answered no stays";
  answer = true;
  // Reset because the first refusal left it false. This asks the third question; the two before,
  // from CloseQuery and ModalResultChanging, were answered no.
  canClose = true;
  d->CloseQuery(canClose);
  EXPECT_TRUE(canClose);
  ASSERT_EQ(asked.size(), 3u);
  // Cancel of the wizard shown without a modal loop closes it: the yes already given is not asked again.
  d->DialogAction(TKxCustomDialog::daCancel)->Execute();
  EXPECT_EQ(asked.size(), 3u);
  Run();  // the release it posted runs here, not in a later test
}

}  // namespace
}  // namespace kx::test
