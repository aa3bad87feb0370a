// Links between data sources in the designer: which attributes link a master class to a slave, which
// data sources may be masters, the pickers of data sources (also through the design-dialog faces and the
// grid-placing wizard that uses them), the link dialogs and the sort-conflict dialog.
#include "designdialogs/ds_links.h"

#include <gtest/gtest.h>

#include "controls/data_edit.h"
#include "dataparts/grid_placing.h"
#include "designdialogs/om_pickers.h"
#include "designdialogs/tests/ds_world.h"
#include "objmodel/attrs.h"
#include "objmodel/types.h"
#include "scenario/data_source.h"
#include "scenario/ds_links.h"
#include "scenario/ds_selection.h"

namespace kx::test {
namespace {

using DSLinksTest = DSWorld;

// Results are compared as "IDA.Elem" texts in a vector, so their order is checked along with their
// content. Dept's fifth candidate, Order, also points to Emp but has the sorting role, and it must
// not appear in either Dept-to-Emp case.
TEST_F(DSLinksTest, LinkAttributesFollowTheSlaveKindAndSpreadMultipleAndEmbeddedRelations) {
  struct Case {
    const char* what;
    TType* master;
    TType* slave;
    bool list;
    std::vector<std::string> expected;
  };
  // The last argument of the fixture's RelationWord explains the elements: Deputies is built with
  // 3 and gives elements 1, 2 and 3, while EmpDept is a single relation built with 1 and stays at
  // element 0. Head is also built with 1, but as an embedding it gives element 1.
  const std::vector<Case> cases = {
      {"object slave: single references, one per element of a multiple or embedding relation", Dept, Emp, false,
       {AddrText(Deputies, 1), AddrText(Deputies, 2), AddrText(Deputies, 3), AddrText(Head, 1)}},
      {"list slave: the backward end only", Dept, Emp, true, {AddrText(DeptEmps, 0)}},
      {"a single direct reference keeps element 0", Emp, Dept, false, {AddrText(EmpDept, 0)}},
      {"no backward end towards a list slave", Emp, Dept, true, {}},
      {"unrelated classes", Dept, fx->X, false, {}},
  };
  // EXPECT rather than ASSERT lets the remaining cases run after a mismatch, and the streamed text
  // tells which case failed.
  for (const Case& c : cases)
    EXPECT_EQ(AddrTexts(CollectDSLinkAttrs(OM(c.master), OM(c.slave), c.list)), c.expected) << c.what;
  // A null master is accepted input: it gives an empty list, so callers with nothing chosen yet
  // need no check of their own.
  EXPECT_TRUE(CollectDSLinkAttrs(nullptr, OM(Emp), false).empty());
}

// AddSource numbers the sources from 1 in the order of the calls, so dept has directory index 3
// and sameClass 5. The expected vector follows that order. The slave itself, the unlinked clients
// and the source without a class are left out.
TEST_F(DSLinksTest, CandidateMastersAreRelatedOrLinkableSourcesOfTheDirectoryInItsOrder) {
  TCustomDataSource* emps = AddSource("Сотрудники"_cp, Emp, true);
  TCustomDataSource* other = AddSource("Клиенты"_cp, fx->Client, false);
  TCustomDataSource* dept = AddSource("Отдел"_cp, Dept, false);
  AddSource("Без класса"_cp, nullptr, false);
  TCustomDataSource* sameClass = AddSource("Все сотрудники"_cp, Emp, true);
  EXPECT_EQ(CollectCandidateMasters(*emps), (std::vector<TCustomDataSource*>{dept, sameClass}));
  // The client source sits in the same directory as the others, so the empty result comes from its
  // class having no link attributes rather than from a lack of sources.
  EXPECT_EQ(CollectCandidateMasters(*other), std::vector<TCustomDataSource*>{}) << "nothing links to it";
  // This source is made outside the group, which would otherwise free it, so the test deletes it
  // itself.
  auto* stray = new TCustomDataSource(nullptr);
  // It gets the class Emp, which does have candidate masters above, so the missing directory is
  // the one reason left for an empty result.
  stray->SetClassAddr(std::make_unique<TOMTypeAddr>(Emp->IDT));
  EXPECT_TRUE(CollectCandidateMasters(*stray).empty()) << "no directory, no masters";
  delete stray;
}

// One tree is given three lists in turn, full, shorter and empty, to show that its rows and its
// selection follow the list it was given last.
TEST_F(DSLinksTest, TheListTreeShowsItsListSelectsBySourceAndForgetsSourcesLeftOutOfTheList) {
  TCustomDataSource* a = AddSource("Сотрудники"_cp, Emp, true);
  TCustomDataSource* b = AddSource(""_cp, Dept, false);
  TDSList list(false);
  list.Add(a);
  list.Add(b);
  auto* tree = new TDSListTree(form);
  tree->SetParent(desktop);
  tree->SetDSList(&list);
  EXPECT_EQ(Texts(tree->Items()), Strings({"Сотрудники"_cp, "Отдел"_cp})) << "a nameless source shows its class";
  // Filling the tree selects nothing by itself; a caller that wants a start value has to call
  // SelectDataSource.
  EXPECT_EQ(tree->GetSelected(), nullptr);
  tree->SelectDataSource(b);
  EXPECT_EQ(tree->GetSelected(), b);
  tree->SelectDataSource(nullptr);
  EXPECT_EQ(tree->GetSelected(), nullptr);
  // Selecting a first means the next list is set while the selected source is one that the new
  // list lacks.
  tree->SelectDataSource(a);
  TDSList shorter(false);
  shorter.Add(b);
  tree->SetDSList(&shorter);
  EXPECT_EQ(Texts(tree->Items()), Strings({"Отдел"_cp}));
  // The source selected here is the one that the empty list then takes away, so the null result
  // below can't come from an earlier missing selection.
  tree->SelectDataSource(b);
  // The item keeps its source only while the list holds it: a source taken out reads as none.
  TDSList empty(false);
  tree->SetDSList(&empty);
  EXPECT_EQ(tree->GetSelected(), nullptr);

  // The combo gets the same full list of two and must show the same behaviour: a nameless source
  // appears under its class caption, and selecting null clears the choice.
  auto* combo = new TDSSelectCombo(form);
  combo->SetParent(desktop);
  combo->SetDSList(&list);
  EXPECT_EQ(combo->GetCount(), 2);
  combo->SelectDataSource(b);
  EXPECT_EQ(combo->GetSelected(), b);
  EXPECT_EQ(combo->Text().Text(), std::string("Отдел"_cp));
  combo->SelectDataSource(nullptr);
  EXPECT_EQ(combo->GetSelected(), nullptr);
}

// The first half drives a combo through the IDSSelectCombo interface; the second half runs the
// wizard modally and reaches its tree through the same kind of interface.
TEST_F(DSLinksTest, TheLibraryFacesDriveTheRealPickersAndTheGridWizardChoosesThroughThem) {
  TCustomDataSource* a = AddSource("Сотрудники"_cp, Emp, true);
  TCustomDataSource* b = AddSource("Отделы"_cp, Dept, true);
  TDSList list(false);
  list.Add(a);
  list.Add(b);
  std::unique_ptr<IDSSelectCombo> combo = DesignDialogs()->CreateDSSelectCombo(form);
  ASSERT_NE(combo, nullptr);
  int changes = 0;
  // The handler is attached before the list is set, so a notification from either SetDSList or
  // SelectDataSource is counted. The check below therefore asks for more than zero and not for an
  // exact number.
  combo->OnChange = [&] { ++changes; };
  combo->SetDSList(&list);
  combo->SelectDataSource(b);
  EXPECT_EQ(combo->GetDataSource(), b);
  EXPECT_GT(changes, 0);
  // The cast shows that the control behind the interface is the designer's own TDSSelectCombo and
  // not some substitute.
  EXPECT_NE(dynamic_cast<TDSSelectCombo*>(&combo->Control()), nullptr);

  // The grid-placing wizard takes its data-source tree from the library.
  auto* dialog = new TGridPlaceDialog(nullptr);
  dialog->SetParent(form);
  dialog->SetDSList(&list);
  std::vector<std::string> listed;
  TCustomDataSource* first = nullptr;
  // The steps are queued before ShowModal because that call returns only once the dialog is
  // closed, which the last step does by executing OK.
  Steps({[&] {
           auto* tree = dynamic_cast<TDSListTree*>(&dialog->Tree().Control());
           // Without the expected tree class `listed` stays empty, so the comparison after the
           // dialog reports the failure instead of a null access during the modal run.
           if (tree) listed = Texts(tree->Items());
           // Read before b is selected, this is the wizard's own start selection, the first source
           // of the list.
           first = dialog->Tree().GetSelected();
           dialog->Tree().SelectDataSource(b);
         },
         [&] { dialog->DialogAction(TKxCustomDialog::daOk)->Execute(); }});
  const int32_t result = dialog->ShowModal();
  StopSteps();
  EXPECT_EQ(result, mrOk);
  EXPECT_EQ(listed, Strings({"Сотрудники"_cp, "Отделы"_cp}));
  EXPECT_EQ(first, a);
  // Result() is read while the dialog still exists; closing it doesn't free it, hence the explicit
  // Free at the end.
  EXPECT_EQ(dialog->Result(), b);
  dialog->Free();
}

// The slave is a single employee, so the candidates are dept and then colleague, and the first
// link attribute from Dept is element 1 of Deputies. Choosing colleague afterwards must drop that
// attribute, since both sources have the class Emp.
TEST_F(DSLinksTest, LinkCreationStartsAtTheFirstCandidateAndItsFirstLinkAttribute) {
  TCustomDataSource* emp = AddSource("Сотрудник"_cp, Emp, false);
  AddSource("Клиенты"_cp, fx->Client, false);
  TCustomDataSource* dept = AddSource("Отдел"_cp, Dept, false);
  TCustomDataSource* colleague = AddSource("Коллега"_cp, Emp, false);
  auto* dialog = new TDSLinkCreateDialog(nullptr);
  dialog->SetParent(form);
  dialog->Source = emp;
  std::string masterShown, linkShown, afterPick;
  bool linkEnabled = false, linkAtShow = false;
  TCustomDataSource* firstMaster = nullptr;
  std::vector<std::string> offered;
  Steps({[&] {
           masterShown = dialog->MasterEdit()->Text().Text();
           firstMaster = dialog->Master();
           // Both address texts are built with the IDA of Deputies, so the first half compares
           // just the element with 1; the second half checks the attribute. With no link attribute
           // the flag keeps its false start value.
           if (dialog->LinkAttr()) linkAtShow = AddrText(Deputies, dialog->LinkAttr()->Elem) == AddrText(Deputies, 1) &&
                                                dialog->LinkAttr()->IDA == Deputies->IDA;
           linkShown = dialog->LinkEdit()->Text().Text();
           linkEnabled = dialog->LinkEdit()->Enabled();
           dialog->PickMaster();  // the candidates in "Выбор источника значения"
         },
         [&] {
           // The picker is a second dialog opened on top by PickMaster. Open searches the form's
           // controls from the last to the first for a visible one of this class, so the most
           // recently added match is found.
           auto* picker = Open<TDSSelectDialog>();
           if (!picker) return;
           offered = Texts(picker->Tree()->Items());
           picker->Tree()->SelectDataSource(colleague);
           picker->DialogAction(TKxCustomDialog::daOk)->Execute();
         },
         [&] {
           // By now the picker has been confirmed, so this reads how the link field reacted to the
           // new master, before OK closes the outer dialog.
           afterPick = dialog->LinkEdit()->Text().Text();
           dialog->DialogAction(TKxCustomDialog::daOk)->Execute();
         }});
  const int32_t result = dialog->ShowModal();
  StopSteps();
  EXPECT_EQ(result, mrOk);
  EXPECT_EQ(firstMaster, dept);
  EXPECT_EQ(masterShown, std::string("Отдел"_cp));
  // The expected caption is computed from an equal address instead of being spelled out, so the
  // test doesn't depend on how captions are worded.
  const TOMAttrAddr firstDeputy(Dept->IDT, Deputies->IDA, 1);
  EXPECT_EQ(linkShown, GetEntityCaption(&firstDeputy));
  // Two empty texts would compare equal above; this rules that out.
  ASSERT_FALSE(linkShown.empty());
  EXPECT_TRUE(linkEnabled);
  EXPECT_TRUE(linkAtShow) << "the first link attribute, element 1 of the deputies";
  EXPECT_EQ(offered, Strings({"Отдел"_cp, "Коллега"_cp}));
  EXPECT_EQ(dialog->Master(), colleague);
  EXPECT_EQ(dialog->LinkAttr(), nullptr) << "the same class links without an attribute";
  EXPECT_EQ(afterPick, "");
  dialog->Free();
}

// Clients are the sole other source and have no relation to Emp, so the dialog finds no master to
// start from.
TEST_F(DSLinksTest, WithoutCandidatesLinkCreationOpensEmptyWithTheLinkFieldDisabled) {
  TCustomDataSource* emp = AddSource("Сотрудник"_cp, Emp, false);
  AddSource("Клиенты"_cp, fx->Client, false);
  auto* dialog = new TDSLinkCreateDialog(nullptr);
  dialog->SetParent(form);
  dialog->Source = emp;
  // The start values are ones the dialog must not produce here, so a step that never ran makes the
  // checks below fail.
  std::string masterShown = "?", linkShown = "?";
  bool linkEnabled = true;
  Steps({[&] {
    masterShown = dialog->MasterEdit()->Text().Text();
    linkShown = dialog->LinkEdit()->Text().Text();
    linkEnabled = dialog->LinkEdit()->Enabled();
    dialog->PickLinkAttr();  // nothing without a master
    dialog->DialogAction(TKxCustomDialog::daOk)->Execute();
  }});
  // OK is accepted without a master: the dialog closes with mrOk, and callers have to expect null
  // from both Master() and LinkAttr().
  EXPECT_EQ(dialog->ShowModal(), mrOk);
  StopSteps();
  EXPECT_EQ(masterShown, "");
  EXPECT_EQ(linkShown, "");
  EXPECT_FALSE(linkEnabled);
  EXPECT_EQ(dialog->Master(), nullptr);
  EXPECT_EQ(dialog->LinkAttr(), nullptr);
  dialog->Free();
}

// The same link goes through two dialogs. The first replaces its master reference by one without
// an opposite end, which empties the slave reference; the second runs after an opposite end has
// been registered and fills it again.
TEST_F(DSLinksTest, LinkPropertiesWriteTheChosenReferenceAndItsOppositeEndAtTheSameElement) {
  TCustomDataSource* dept = AddSource("Отдел"_cp, Dept, false);
  TCustomDataSource* emps = AddSource("Сотрудники"_cp, Emp, true);
  const TOMAttrAddr back(Dept->IDT, DeptEmps->IDA, 0);
  // Just the master's end is passed in. The slave's end, EmpDept, matches the fixture's Opposite
  // entry for DeptEmps, and the checks below make sure it is there before the dialogs change it.
  TDSLink* link = emps->AddMasterLink(dept, &back, true);
  ASSERT_NE(link, nullptr);
  ASSERT_NE(link->GetSlaveRefAddr(), nullptr);
  EXPECT_EQ(link->GetSlaveRefAddr()->IDA, EmpDept->IDA);

  auto* dialog = new TDSLinkPropDialog(nullptr);
  dialog->SetParent(form);
  dialog->Link = link;
  std::string shown;
  std::vector<std::string> offered, caption;
  Steps({[&] {
           shown = dialog->LinkEdit()->Text().Text();
           dialog->PickLinkAttr();
         },
         [&] {
           auto* picker = Open<TOMSelectDialog>();
           if (!picker) return;
           // Caption and name go into one vector, so if the picker never opens the vector stays
           // empty and the comparison below fails without touching a null pointer.
           caption.push_back(picker->GetCaption()->Text());
           caption.push_back(picker->Name());
           offered = Texts(picker->Tree()->Items());
           picker->DialogAction(TKxCustomDialog::daOk)->Execute();
         },
         [&] {
           // An attribute that ends no relation on the other side leaves no slave reference.
           dialog->SetLinkAttr(std::make_unique<TOMAttrAddr>(Dept->IDT, Deputies->IDA, 2));
           // SetLinkAttr has replaced the attribute confirmed in the picker, so OK writes element
           // 2 of Deputies and not DeptEmps.
           dialog->DialogAction(TKxCustomDialog::daOk)->Execute();
         }});
  EXPECT_EQ(dialog->ShowModal(), mrOk);
  StopSteps();
  EXPECT_EQ(shown, GetEntityCaption(&back));
  EXPECT_EQ(caption, Strings({"Укажите ссылку для связи"_cp, "SelectAttrForDSLink"}));
  EXPECT_EQ(offered.size(), 1u) << "the list slave is offered the backward end only";
  ASSERT_NE(link->GetMasterRefAddr(), nullptr);
  EXPECT_EQ(link->GetMasterRefAddr()->IDA, Deputies->IDA);
  EXPECT_EQ(link->GetMasterRefAddr()->Elem, 2);
  // At this point the Opposite table has no entry for Deputies, and the earlier EmpDept must not
  // survive as a stale slave reference.
  EXPECT_EQ(link->GetSlaveRefAddr(), nullptr);
  dialog->Free();

  // Choosing the backward end again writes its opposite end, carrying the element.
  fx->constructor.Opposite[{Dept->IDT, Deputies->IDA}] = EmpDept->IDA;
  dialog = new TDSLinkPropDialog(nullptr);
  dialog->SetParent(form);
  dialog->Link = link;
  // OK is executed without picking anything: the link still holds Deputies with element 2, and
  // confirming it is enough to look up the opposite end anew. The slave reference becomes EmpDept
  // of Emp, also with element 2.
  Steps({[&] { dialog->DialogAction(TKxCustomDialog::daOk)->Execute(); }});
  EXPECT_EQ(dialog->ShowModal(), mrOk);
  StopSteps();
  dialog->Free();
  ASSERT_NE(link->GetSlaveRefAddr(), nullptr);
  EXPECT_EQ(link->GetSlaveRefAddr()->IDT, Emp->IDT);
  EXPECT_EQ(link->GetSlaveRefAddr()->IDA, EmpDept->IDA);
  EXPECT_EQ(link->GetSlaveRefAddr()->Elem, 2);
}

// Surname and Salary are allowed as sorting keys and Fired is not. Rows appear for allowed keys
// that lack a registered sorting, so the outcome depends on the filter key and on the dynamic
// flag.
TEST_F(DSLinksTest, SortConflictsListTheAllowedKeysWithoutASortingUnderEachRelationList) {
  TDSSortingProps props;
  // Fired is deliberately given no entry here; filling the dialog has to add one, which is checked
  // further down.
  for (const TAttr* key : {Surname, Salary}) props.GetProp(TOMAttrAddr(Emp->IDT, key->IDA, 0)).SetFlag(true);
  // The department's list of employees is sorted by "Фамилия"; there is no sorting by "Оклад".
  fx->constructor.Sortings[{Dept->IDT, DeptEmps->IDA, Surname->IDA, 0}] = TSortingInfo{};
  // The lambda captures props by reference, so the second call works on the same keys, including
  // the Fired entry that the first dialog added. Fill is called directly and the dialog is never
  // shown.
  auto open = [&](bool dynamic, const TAttr* filter) {
    props.SetFlag(dynamic);
    // Passing null when there is no filter overwrites the second attribute, so no filter can
    // remain from an earlier call.
    props.SetSecondAttr(filter ? std::make_unique<TOMAttrAddr>(Emp->IDT, filter->IDA, 0) : nullptr);
    auto* dialog = new TDSSortConflictDialog(nullptr);
    dialog->SetParent(form);
    dialog->SetClassAddr(std::make_unique<TOMTypeAddr>(Emp->IDT));
    dialog->Props = &props;
    dialog->Fill();
    return dialog;
  };
  TDSSortConflictDialog* dialog = open(true, nullptr);
  TKxTree* tree = dialog->Tree();
  // ASSERT is needed because the next lines take item 0 and its children without a check.
  ASSERT_EQ(Texts(tree->Items()), std::vector<std::string>{GetEntityCaption(OM(Emp)->GetAttr(EmpDept->IDA))})
      << "the employee's direct relation only";
  TKxCustomTreeItem* list = tree->Items().GetItem(0);
  // One row is expected: Surname has a registered sorting, so only Salary is in conflict, and with
  // dynamic sorting allowed it is reported as dynamic rather than missing.
  EXPECT_EQ(Column(list, 0), Strings({"Динамический"_cp}));
  EXPECT_EQ(Column(list, 1), Strings({"Оклад"_cp}));
  const int32_t fired = props.FindProp(TOMAttrAddr(Emp->IDT, Fired->IDA, 0));
  ASSERT_GE(fired, 0) << "a key without an entry gets one";
  EXPECT_FALSE(props.GetPropAt(fired).GetFlag()) << "and it is not allowed";
  EXPECT_TRUE(dialog->Action(TDSSortConflictDialog::caEditSortings)->Enabled()) << "the list is selected";
  EXPECT_FALSE(dialog->Action(TDSSortConflictDialog::caCreateSorting)->Enabled());
  // Moving from the relation list to a key row swaps the two actions: sortings are edited on the
  // list, while a new one is created on the row of a missing key.
  tree->SelectItem(list->Items().GetItem(0));
  EXPECT_FALSE(dialog->Action(TDSSortConflictDialog::caEditSortings)->Enabled());
  EXPECT_TRUE(dialog->Action(TDSSortConflictDialog::caCreateSorting)->Enabled());
  dialog->Free();

  // With a filter key every missing sorting is missing, also when dynamic sorting is allowed.
  dialog = open(true, Fired);
  list = dialog->Tree()->Items().GetItem(0);
  // Now there are two rows. Surname's sorting was registered with 0 as the last part of its key,
  // so it doesn't serve a request filtered by Fired, and Salary has none at all.
  EXPECT_EQ(Column(list, 0), Strings({"Отсутствует"_cp, "Отсутствует"_cp}));
  EXPECT_EQ(Column(list, 2), Strings({"Уволен"_cp, "Уволен"_cp}));
  dialog->Free();
}

}  // namespace
}  // namespace kx::test
