// The data sources of a form in the designer: the list dialog adds (with or without a link), deletes and
// lists them; the creation dialog ties class, link and kind together; the properties dialog loads and
// writes a source's settings through its working copies; the entity page of a data source reaches the
// dialogs through the design-dialog seam.
#include "designdialogs/ds_dialogs.h"

#include <gtest/gtest.h>

#include "controls/check_box.h"
#include "controls/combo_box.h"
#include "controls/data_edit.h"
#include "controls/kx_edit.h"
#include "controls/message_box.h"
#include "controls/kx_panel.h"
#include "controls/button.h"
#include "designdialogs/ds_entity_page.h"
#include "designdialogs/ds_links.h"
#include "designdialogs/om_pickers.h"
#include "designdialogs/tests/ds_world.h"
#include "engine/value_engine.h"
#include "scenario/cl_data_source.h"
#include "scenario/ds_selection.h"
#include "scenario/scenario_entity.h"
#include "scenario/tests/entity_tree_world.h"
#include "values/atoms.h"

namespace kx::test {
namespace {

// An entity whose data sources belong to the world's group.
class TDSTestOwner : public TScenarioEntity {
  KX_CLASS(TDSTestOwner, TScenarioEntity)
 public:
  using TScenarioEntity::TScenarioEntity;
  // Runs the factory that MakeOwner installs. An owner built without it has an empty std::function
  // here, and calling that throws std::bad_function_call.
  TCustomDataSource* CreateDataSource() override { return Make(); }
  std::function<TCustomDataSource*()> Make;
};

// Fixture shared by the tests below. It keeps at most one owner and one client source in raw
// pointers and drives modal dialogs by queueing steps before ShowModal, which then run while the
// modal call is blocking. When a step opens a nested dialog, the following step works on that
// nested dialog and the one after it is back in the outer dialog.
class DSDialogsTest : public DSWorld {
 protected:
  // The sources go first and the base world last, because the owner makes its sources through the
  // world's NewGroupSource and also points at the session held in this fixture. The null checks
  // let a test use either pointer, both or neither.
  void TearDown() override {
    if (owner) owner->Free();
    owner = nullptr;
    if (client) delete client;
    client = nullptr;
    DSWorld::TearDown();
  }
  // An entity with its own directory of data sources.
  TDSTestOwner* MakeOwner() {
    // Has to run before OwnSource, which dereferences owner without a check. The session is passed
    // as a plain pointer to a fixture member, while the directory is handed over as a unique_ptr
    // and belongs to the entity from then on.
    owner = new TDSTestOwner(nullptr);
    owner->Make = [this] { return NewGroupSource(); };
    owner->SetSession(&entities);
    owner->SetDirectory(std::make_unique<TDSDirectory>());
    return owner;
  }
  // Makes the source through the entity, so it lands in the entity's own directory; the order of
  // calls in a test is therefore the order in which the dialogs list the sources. A null type
  // leaves the class unset.
  TCustomDataSource* OwnSource(std::string_view name, const TType* type, bool list) {
    TCustomDataSource* ds = owner->CreateOwnDataSource(true);
    ds->SetName(name);
    if (type) ds->SetClassAddr(std::make_unique<TOMTypeAddr>(type->IDT));
    ds->SetIsList(list);
    return ds;
  }
  // A client data source of employees without a twin, for the settings only a client source has.
  TClDataSource* ClientSource(bool list) {
    // Overwrites the pointer without freeing what it held, so a second call in one test needs the
    // earlier source deleted first, as the refused-apply test does at the end of each pass.
    client = new TClDataSource(nullptr);
    client->SetName("Кадры"_cp);
    client->SetClassAddr(std::make_unique<TOMTypeAddr>(Emp->IDT));
    client->SetIsList(list);
    return client;
  }
  // Runs the properties dialog of the source with the steps; its modal result.
  int32_t RunProps(TCustomDataSource* source, std::vector<std::function<void(TDSPropsDialog&)>> steps) {
    // Source is set before ShowModal so that the dialog can load from it on opening. The last step
    // passed by each caller presses OK or Cancel, which ends the modal call and yields the result;
    // the dialog is freed after that, so a step may use it freely but must not keep the reference.
    auto* dialog = new TDSPropsDialog(nullptr);
    dialog->SetParent(form);
    dialog->Source = source;
    std::vector<std::function<void()>> wrapped;
    // The step is captured by value because the closure is stored and runs later, from inside
    // ShowModal, when the loop variable no longer exists.
    for (auto& step : steps) wrapped.push_back([dialog, step] { step(*dialog); });
    Steps(std::move(wrapped));
    const int32_t result = dialog->ShowModal();
    StopSteps();
    dialog->Free();
    return result;
  }

  // A member rather than a local of MakeOwner, because the owner keeps its address. Members are
  // destroyed after TearDown, so the session is still there when the owner is freed.
  TTestEntitySession entities;
  TDSTestOwner* owner = nullptr;
  TClDataSource* client = nullptr;
};

TEST_F(DSDialogsTest, PropertiesLoadTheSettingsAndApplyWritesThemWithEveryEligibleSortingEntry) {
  TClDataSource* ds = ClientSource(true);
  ds->SetAutoApplyMode(aamApply);
  ds->SetObjCreateString("Принять"_cp);
  ds->SetDependModify(true);
  // The start values differ from the expected ones, so a step that never runs makes the checks
  // fail instead of passing by chance.
  std::string name, create;
  intptr_t autoApply = -1;
  bool listShown = false, depend = false;
  std::vector<std::string> keys;
  const int32_t result = RunProps(ds, {[&](TDSPropsDialog& d) {
    name = d.NameEdit()->Text().Text();
    create = d.CreateStringEdit()->Text().Text();
    autoApply = d.AutoApplyCombo()->GetSelectedData();
    depend = d.DependModifyBox()->Checked();
    listShown = d.PageControl()->IsPageEnabled(d.ListPage());
    for (int32_t i = 0; i < d.FilterKeyCombo()->GetCount(); ++i) keys.push_back(d.FilterKeyCombo()->GetItem(i)->Text());
    // Changes the name, the mode and the inversion but leaves the depend-modify box alone. The
    // flag was set to true on the source beforehand, so finding it still true after OK shows that
    // untouched settings survive the round trip through the dialog.
    d.NameEdit()->Text().SetText("Штат"_cp);
    d.AutoApplyCombo()->SelectByData(aamApplyAndClose);
    d.InvertBox()->SetChecked(true);
    d.DialogAction(TKxCustomDialog::daOk)->Execute();
  }});
  EXPECT_EQ(result, mrOk);
  EXPECT_TRUE(shownErrors.empty()) << (shownErrors.empty() ? "" : shownErrors[0]);
  EXPECT_EQ(name, std::string("Кадры"_cp));
  EXPECT_EQ(create, std::string("Принять"_cp));
  EXPECT_EQ(autoApply, aamApply);
  EXPECT_TRUE(depend);
  EXPECT_TRUE(listShown);
  EXPECT_EQ(keys, Strings({"[не задано]"_cp, "Уволен"_cp})) << "logical eligible attributes only";
  EXPECT_EQ(ds->GetName(), std::string("Штат"_cp));
  EXPECT_EQ(ds->GetAutoApplyMode(), aamApplyAndClose);
  EXPECT_TRUE(ds->GetDefInvertList());
  EXPECT_TRUE(ds->GetDependModify());
  // Every eligible attribute that is not logical has an entry now, not allowed.
  TDSSortingProps& props = ds->SortingProps();
  // Collected in stored order and compared as a whole, so the check fixes both the set and the
  // order: Surname, then Salary, and nothing else. The logical attribute offered in the filter key
  // combo must not appear here.
  std::vector<int32_t> entries;
  for (int32_t i = 0; i < props.GetPropCount(); ++i) {
    entries.push_back(props.GetPropAt(i).GetAttr()->IDA);
    EXPECT_FALSE(props.GetPropAt(i).GetFlag());
  }
  EXPECT_EQ(entries, (std::vector<int32_t>{Surname->IDA, Salary->IDA}));
}

TEST_F(DSDialogsTest, AnObjectSourceOpensWithoutTheListPageAndApplyWithoutAClassIsRefused) {
  TClDataSource* ds = ClientSource(false);
  bool listShown = true, stillOpen = false;
  const int32_t result = RunProps(ds, {[&](TDSPropsDialog& d) {
                                         listShown = d.PageControl()->IsPageEnabled(d.ListPage());
                                         // Empties the class edit and presses OK in the same step.
                                         // The refusal leaves the modal loop running, which is why
                                         // a second step is needed to look at the dialog and close
                                         // it.
                                         d.ClassEdit()->SetOwnedObject(nullptr);
                                         d.DialogAction(TKxCustomDialog::daOk)->Execute();
                                       },
                                       [&](TDSPropsDialog& d) {
                                         // Visible is read before Cancel, since Cancel closes the
                                         // dialog. The final mrCancel confirms it from the other
                                         // side: had OK been accepted, the result would have been
                                         // mrOk.
                                         stillOpen = d.Visible();
                                         d.DialogAction(TKxCustomDialog::daCancel)->Execute();
                                       }});
  EXPECT_EQ(result, mrCancel);
  EXPECT_FALSE(listShown);
  EXPECT_TRUE(stillOpen);
  ASSERT_EQ(shownErrors.size(), 1u);
  EXPECT_EQ(shownErrors[0], std::string("Класс не задан"_cp));
  EXPECT_EQ(ds->GetClassAddr()->IDT, Emp->IDT) << "nothing written";
}

TEST_F(DSDialogsTest, ARefusedApplyLeavesNameClassFlagsVariablesAndFilterAsTheyWere) {
  // The defaulted comparison covers each member, so a field added here is compared without further
  // code, but it also has to be filled in snap, or both snapshots would hold its default and
  // match.
  struct TSnapshot {
    std::string name, filter;
    int32_t idt = 0, vars = 0;
    bool list = false, depend = false, force = false, filterUsed = false;
    bool operator==(const TSnapshot&) const = default;
  };
  auto snap = [](TClDataSource& ds) {
    TSnapshot s;
    s.name = ds.GetName();
    s.filter = ds.GetUserFilterText();
    // A source without a class gives 0 instead of dereferencing null, so losing the class shows up
    // as a difference from Emp's IDT.
    s.idt = ds.GetClassAddr() ? ds.GetClassAddr()->IDT : 0;
    s.vars = ds.Vars().GetCount();
    s.list = ds.GetIsList();
    s.depend = ds.GetDependModify();
    s.force = ds.GetForceMasterModifyApply();
    s.filterUsed = ds.GetUserFilterUsed();
    return s;
  };
  // Each row stops the apply for a different reason. The first drops the class and expects that
  // exact message; the second keeps the class and leaves a parenthesis open in the filter. A null
  // error means the message text is not compared, though exactly one error must still be shown.
  const struct {
    const char* what;
    bool dropClass;
    const char* filter;
    const char* error;
  } cases[] = {
      {"no class", true, "%{Оклад} = \"1\"", "Класс не задан"},
      {"a filter that does not parse", false, "%{Оклад} = (", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The list of errors is shared by the whole test, so without this the second pass would count
    // the first pass's error too and fail the size check.
    shownErrors.clear();
    TClDataSource* ds = ClientSource(true);
    const TSnapshot before = snap(*ds);
    const int32_t result = RunProps(ds, {[&](TDSPropsDialog& d) {
                                           // Several fields are edited before OK so that a partly
                                           // done apply is caught: for example, a name written
                                           // before the filter is parsed would leave "Штат" where
                                           // the snapshot has "Кадры", and IsList would go from
                                           // true to false.
                                           d.NameEdit()->Text().SetText("Штат"_cp);
                                           d.IsListBox()->SetChecked(false);
                                           d.DependModifyBox()->SetChecked(true);
                                           d.ForceMasterBox()->SetChecked(true);
                                           d.FilterUsedBox()->SetChecked(true);
                                           d.FilterPanel()->SetText(FromUtf8(c.filter));
                                           if (c.dropClass) d.ClassEdit()->SetOwnedObject(nullptr);
                                           d.DialogAction(TKxCustomDialog::daOk)->Execute();
                                         },
                                         [&](TDSPropsDialog& d) { d.DialogAction(TKxCustomDialog::daCancel)->Execute(); }});
    EXPECT_EQ(result, mrCancel);
    ASSERT_EQ(shownErrors.size(), 1u);
    if (c.error) {
      EXPECT_EQ(shownErrors[0], FromUtf8(c.error));
    }
    EXPECT_TRUE(snap(*ds) == before) << "name " << ToUtf8(snap(*ds).name) << ", filter " << ToUtf8(snap(*ds).filter);
    // Frees this pass's source before ClientSource overwrites the pointer. Clearing it afterwards
    // keeps TearDown from deleting the same object again after the last pass.
    delete client;
    client = nullptr;
  }
}

TEST_F(DSDialogsTest, ADefaultValueOfZeroFalseOrEmptyShowsAsAnEmptyEdit) {
  TClDataSource* ds = ClientSource(false);
  const TType* stringType = fx->td.Decl->Types().GetStringType();
  struct Case {
    const TAttr* attr;
    const TType* type;
    std::string text;
    std::string shown;
  };
  // The first row has text and must show it unchanged. The other two skip SetText, so their atoms
  // stay as CreateTypeAtom made them, one of the string type and one of Fired's own value type,
  // and both must give a blank edit.
  const std::vector<Case> cases = {
      {Surname, stringType, std::string("Иванов"_cp), std::string("Иванов"_cp)},
      {Salary, stringType, "", ""},
      {Fired, Fired->GetValueType(), "", ""},
  };
  ds->AttrOptions().SetClass(OM(Emp));
  for (const Case& c : cases) {
    auto option = std::make_unique<TDSAttrOption>(std::make_unique<TOMAttrAddr>(Emp->IDT, c.attr->IDA, 0));
    std::unique_ptr<TAtomValue> value = CreateTypeAtom(*c.type, 0, nullptr, 0);
    if (!c.text.empty()) value->SetText(c.text);
    option->SetValue(std::move(value));
    ds->AttrOptions().Add(std::move(option));
  }
  std::vector<std::string> shown;
  RunProps(ds, {[&](TDSPropsDialog& d) {
    for (int32_t i = 0; i < d.OptionList()->Items().Count(); ++i) {
      // Selecting a row is what brings that option's value into the edit, so the edit is read
      // after each selection. The rows are expected in the order in which the options were added,
      // which lets the texts be compared with the cases one to one.
      d.OptionList()->SelectItem(d.OptionList()->Items().GetItem(i));
      shown.push_back(d.DefaultValueEdit()->Text().Text());
    }
    // Editing writes the working copy only; cancel leaves the source as it was.
    d.OptionList()->SelectItem(d.OptionList()->Items().GetItem(1));
    d.DefaultValueEdit()->Text().SetText("Петров"_cp);
    d.DialogAction(TKxCustomDialog::daCancel)->Execute();
  }});
  std::vector<std::string> expected;
  for (const Case& c : cases) expected.push_back(c.shown);
  EXPECT_EQ(shown, expected);
  // Index 1 is the Salary option, which started without text and had "Петров" typed over it in the
  // dialog. An empty value here means the typing never reached the source.
  EXPECT_TRUE(ds->AttrOptions().GetItem(1).GetValue()->IsEmpty());
}

TEST_F(DSDialogsTest, AddingASettingForAnAttributeThatHasOneChangesNothing) {
  TClDataSource* ds = ClientSource(false);
  ds->AttrOptions().SetClass(OM(Emp));
  ds->AttrOptions().Add(std::make_unique<TDSAttrOption>(std::make_unique<TOMAttrAddr>(Emp->IDT, Surname->IDA, 0)));
  // Picks the attribute in "Выбор сущности" when it is offered.
  auto pick = [this](const TAttr* attr) {
    // If the picker is not open the step does nothing, and the test then fails on the counts
    // instead of crashing on a null pointer.
    auto* picker = Open<TOMSelectEntityDialog>();
    if (!picker) return;
    const TOMAttrAddr wanted(Emp->IDT, attr->IDA, 0);
    // Matches by class and attribute ids. When the attribute is not in the tree nothing is
    // selected and OK is still pressed, so the check for Surname holds whether the picker leaves
    // out a used attribute or the properties dialog ignores it.
    for (TKxCustomTreeItem* item : picker->Tree()->GetAllItems())
      if (const auto* bound = dynamic_cast<const TOMAttrAddr*>(GetControlEntityAddr(item));
          bound && bound->IDT == wanted.IDT && bound->IDA == wanted.IDA) {
        picker->Tree()->SelectItem(item);
        break;
      }
    picker->DialogAction(TKxCustomDialog::daOk)->Execute();
  };
  std::vector<std::string> counts;
  auto count = [&](TDSPropsDialog& d) {
    // Pairs the number of working options with the number of rows, so a row without an option, or
    // the reverse, is noticed. The expected run is 1/1 at the start, 1/1 after picking Surname
    // again and 2/2 after picking Salary.
    counts.push_back(std::to_string(d.WorkingOptions()->GetCount()) + "/" +
                     std::to_string(d.OptionList()->Items().Count()));
  };
  std::string selected;
  RunProps(ds, {[&](TDSPropsDialog& d) {
                  count(d);
                  d.Action(TDSPropsDialog::paAddOption)->Execute();
                },
                [&](TDSPropsDialog&) { pick(Surname); },
                [&](TDSPropsDialog& d) {
                  count(d);
                  d.Action(TDSPropsDialog::paAddOption)->Execute();
                },
                [&](TDSPropsDialog&) { pick(Salary); },
                [&](TDSPropsDialog& d) {
                  count(d);
                  if (auto* item = dynamic_cast<TKxTreeItem*>(d.OptionList()->GetSelectedItem())) selected = item->Text();
                  d.DialogAction(TKxCustomDialog::daOk)->Execute();
                }});
  EXPECT_EQ(counts, Strings({"1/1", "1/1", "2/2"}));
  EXPECT_EQ(selected, GetEntityCaption(OM(Emp)->GetAttr(Salary->IDA))) << "the new setting is selected";
  EXPECT_EQ(ds->AttrOptions().GetCount(), 2) << "apply writes the working copy";
}

TEST_F(DSDialogsTest, DependenciesAreAddedAndDeletedOnTheSourceAtOnce) {
  MakeOwner();
  TCustomDataSource* dept = OwnSource("Отдел"_cp, Dept, false);
  TCustomDataSource* emps = OwnSource("Сотрудники"_cp, Emp, true);
  std::vector<std::string> info;
  // The link dialog is accepted as it opens, with nothing chosen by the test, so the master and
  // the attribute checked at the end are the ones it proposes by itself.
  RunProps(emps, {[&](TDSPropsDialog& d) { d.Action(TDSPropsDialog::paAddLink)->Execute(); },
                  [&](TDSPropsDialog&) {
                    if (auto* create = Open<TDSLinkCreateDialog>())
                      create->DialogAction(TKxCustomDialog::daOk)->Execute();
                  },
                  [&](TDSPropsDialog& d) {
                    TKxTree* tree = d.LinkTree();
                    // Leaves early when the first link was not added; info then stays empty and
                    // its comparison reports the failure.
                    if (tree->Items().Count() == 0) return;
                    auto* item = static_cast<TKxTreeItem*>(tree->Items().GetItem(0));
                    // The texts are copied before the link is deleted, because the row belongs to
                    // that link and may not be used afterwards.
                    info = {item->Text(), item->GetItemValue(2).Text().Text()};
                    tree->SelectItem(item);
                    d.Action(TDSPropsDialog::paDeleteLink)->Execute();
                    // Read from the source itself while the dialog is still open, so the "0" shows
                    // that the deletion did not wait for OK. The second link is then added and the
                    // dialog cancelled, which tests the same thing for adding.
                    info.push_back(std::to_string(emps->MasterLinks().GetCount()));
                    d.Action(TDSPropsDialog::paAddLink)->Execute();
                  },
                  [&](TDSPropsDialog&) {
                    if (auto* create = Open<TDSLinkCreateDialog>())
                      create->DialogAction(TKxCustomDialog::daOk)->Execute();
                  },
                  [&](TDSPropsDialog& d) { d.DialogAction(TKxCustomDialog::daCancel)->Execute(); }});
  EXPECT_EQ(info, Strings({"Отдел"_cp, "активная"_cp, "0"}));
  ASSERT_EQ(emps->MasterLinks().GetCount(), 1) << "a link added stays after cancel";
  TDSLink* link = emps->MasterLinks().Get(0);
  EXPECT_EQ(link->GetMaster(), dept);
  // The link also records its master by position in the directory, and that number has to agree
  // with the master pointer checked above.
  EXPECT_EQ(link->GetStaticMasterIndex(), dept->GetDirectoryIndex());
  ASSERT_NE(link->GetMasterRefAddr(), nullptr);
  EXPECT_EQ(link->GetMasterRefAddr()->IDA, DeptEmps->IDA);
}

TEST_F(DSDialogsTest, CreationTiesTheKindToTheClassAndTheLink) {
  MakeOwner();
  TCustomDataSource* dept = OwnSource("Отдел"_cp, Dept, false);
  auto* dialog = new TDSCreateDialog(nullptr);
  dialog->SetParent(form);
  dialog->RelativeSource = dept;
  std::vector<std::string> seen;
  // Writes the state as the item index followed by + or - for the combo's button. "-1-" is nothing
  // selected with the button hidden, "0-" an object source and "1-" a list source, both without a
  // choice for the user.
  auto kind = [&] {
    seen.push_back(std::to_string(dialog->KindCombo()->GetItemIndex()) +
                   (dialog->KindCombo()->ButtonShown() ? "+" : "-"));
  };
  Steps({[&] {
    kind();  // no class yet
    dialog->ChooseClass(TOMTypeAddr(Emp->IDT));
    kind();  // the first link attribute, a single reference: an object source
    seen.push_back(dialog->LinkEdit()->Text().Text());
    dialog->ChooseLink(TOMAttrAddr(Dept->IDT, DeptEmps->IDA, 0));
    kind();  // a list link forces a list source and hides the button
    dialog->NameEdit()->Text().SetText("Штат"_cp);
    dialog->DialogAction(TKxCustomDialog::daOk)->Execute();
  }});
  EXPECT_EQ(dialog->ShowModal(), mrOk);
  StopSteps();
  // The last argument is 1 here, a single reference out of Deputies, whereas the link chosen later
  // passes 0 for DeptEmps and stands for the whole list. That difference is what moves the kind
  // from 0 to 1.
  const TOMAttrAddr firstDeputy(Dept->IDT, Deputies->IDA, 1);
  EXPECT_EQ(seen, Strings({"-1-", "0-", GetEntityCaption(&firstDeputy), "1-"}));
  EXPECT_EQ(dialog->ResultName, std::string("Штат"_cp));
  EXPECT_TRUE(dialog->ResultIsList);
  ASSERT_NE(dialog->GetClassAddr(), nullptr);
  EXPECT_EQ(dialog->GetClassAddr()->IDT, Emp->IDT);
  ASSERT_NE(dialog->GetLinkAttr(), nullptr);
  EXPECT_EQ(dialog->GetLinkAttr()->IDA, DeptEmps->IDA);
  // Freed after the checks, since the class and link addresses are read from the dialog itself.
  dialog->Free();

  // Without a relative source and with a class that has no list relation: an object source.
  dialog = new TDSCreateDialog(nullptr);
  dialog->SetParent(form);
  bool linkRowShown = true;
  Steps({[&] {
    linkRowShown = dialog->LinkEdit()->Visible();
    dialog->ChooseClass(TOMTypeAddr(fx->X->IDT));
    // Asks for a list on purpose. Recompute has to put the index back to 0, because the class
    // offers no list relation, and the result then says object source.
    dialog->KindCombo()->SetItemIndex(1);
    dialog->Recompute();
    seen = {std::to_string(dialog->KindCombo()->GetItemIndex())};
    dialog->DialogAction(TKxCustomDialog::daOk)->Execute();
  }});
  EXPECT_EQ(dialog->ShowModal(), mrOk);
  StopSteps();
  EXPECT_FALSE(linkRowShown);
  EXPECT_EQ(seen, Strings({"0"}));
  EXPECT_FALSE(dialog->ResultIsList);
  dialog->Free();
}

TEST_F(DSDialogsTest, TheListDialogAddsRelativeToTheSelectedSourceAndPlainWithoutOne) {
  MakeOwner();
  TCustomDataSource* dept = OwnSource("Отдел"_cp, Dept, false);
  auto* dialog = new TDSListDialog(nullptr);
  dialog->SetParent(form);
  dialog->Entity = owner;
  std::vector<std::string> captions, rows;
  Steps({[&] {
           // Taken three times: as the dialog opens, after clearing the selection and with "Отдел"
           // selected. The first two must be the plain caption, and the third must name the source
           // the new one will hang on.
           captions.push_back(dialog->Action(TDSListDialog::laAdd)->Caption());
           dialog->Tree()->ClearSelection();
           captions.push_back(dialog->Action(TDSListDialog::laAdd)->Caption());
           dialog->Action(TDSListDialog::laAdd)->Execute();
         },
         [&] {
           auto* create = Open<TDSCreateDialog>();
           if (!create) return;
           create->NameEdit()->Text().SetText("Прочее"_cp);
           create->ChooseClass(TOMTypeAddr(fx->X->IDT));
           create->DialogAction(TKxCustomDialog::daOk)->Execute();
         },
         [&] {
           // Row 0 is "Отдел", made before the dialog opened. Selecting it makes it the relative
           // source of the creation dialog, which the ChooseLink call in the next step depends on.
           dialog->Tree()->SelectItem(dialog->Tree()->Items().GetItem(0));
           captions.push_back(dialog->Action(TDSListDialog::laAdd)->Caption());
           dialog->Action(TDSListDialog::laAdd)->Execute();
         },
         [&] {
           auto* create = Open<TDSCreateDialog>();
           if (!create) return;
           create->NameEdit()->Text().SetText("Штат"_cp);
           create->ChooseClass(TOMTypeAddr(Emp->IDT));
           create->ChooseLink(TOMAttrAddr(Dept->IDT, DeptEmps->IDA, 0));
           create->DialogAction(TKxCustomDialog::daOk)->Execute();
         },
         [&] {
           for (int32_t i = 0; i < dialog->Tree()->Items().Count(); ++i) {
             auto* item = static_cast<TKxTreeItem*>(dialog->Tree()->Items().GetItem(i));
             // Joins the name with the third column, which shows the master: "Прочее|" has none,
             // while "Штат|Отдел" was added relative to the department.
             rows.push_back(item->Text() + "|" + item->GetItemValue(2).Text().Text());
           }
           dialog->DialogAction(TKxCustomDialog::daCancel)->Execute();
         }});
  dialog->ShowModal();
  StopSteps();
  dialog->Free();
  EXPECT_TRUE(shownErrors.empty()) << (shownErrors.empty() ? "" : shownErrors[0]);
  EXPECT_EQ(captions, Strings({"Добавить"_cp, "Добавить"_cp, "Добавить относительно \"Отдел\""_cp}));
  EXPECT_EQ(rows, Strings({"Отдел|"_cp, "Прочее|"_cp, "Штат|Отдел"_cp}));
  // Collected after the list dialog was cancelled. Finding three sources shows that each addition
  // was made on the entity at once and that Cancel does not take it back.
  std::unique_ptr<TDSList> all = owner->CollectDataSources(false);
  ASSERT_EQ(all->GetCount(), 3);
  EXPECT_EQ(all->GetItem(1)->MasterLinks().GetCount(), 0) << "no link without a relative source";
  TCustomDataSource* staff = all->GetItem(2);
  EXPECT_TRUE(staff->GetIsList());
  ASSERT_EQ(staff->MasterLinks().GetCount(), 1);
  EXPECT_EQ(staff->MasterLinks().Get(0)->GetMaster(), dept);
  EXPECT_TRUE(staff->MasterLinks().Get(0)->IsStatic());
}

TEST_F(DSDialogsTest, DeletingASourceAsksAndFreesItOnlyOnYes) {
  MakeOwner();
  OwnSource("Отдел"_cp, Dept, false);
  OwnSource("Сотрудники"_cp, Emp, true);
  auto* dialog = new TDSListDialog(nullptr);
  dialog->SetParent(form);
  dialog->Entity = owner;
  auto box = [this]() -> TKxMessageBox* {
    // The question is a child of the form and the list dialog gives no pointer to it, so it is
    // searched for. Going from the last child down finds the newest visible box first and passes
    // over hidden ones.
    for (int i = form->ControlCount() - 1; i >= 0; --i)
      if (auto* b = dynamic_cast<TKxMessageBox*>(form->Controls(i)); b && b->Visible()) return b;
    return nullptr;
  };
  std::vector<std::string> asked, left;
  auto answer = [&](TKxCustomDialog::TDialogAction which) {
    TKxMessageBox* b = box();
    if (!b) return;
    asked.push_back(b->GetCaption()->Text() + "|" + b->TextPanel()->Text().Text());
    b->DialogAction(which)->Execute();
  };
  // Collects a new list on each call, so the count comes from the entity and not from the rows the
  // dialog shows.
  auto remember = [&] { left.push_back(std::to_string(owner->CollectDataSources(false)->GetCount())); };
  Steps({[&] {
           dialog->Tree()->SelectItem(dialog->Tree()->Items().GetItem(1));
           dialog->Action(TDSListDialog::laDelete)->Execute();
         },
         [&] { answer(TKxCustomDialog::daNo); },
         [&] {
           remember();
           // Presses delete again without selecting anything, so it also relies on the answer No
           // leaving "Сотрудники" selected.
           dialog->Action(TDSListDialog::laDelete)->Execute();
         },
         [&] { answer(TKxCustomDialog::daYes); },
         [&] {
           remember();
           // After Yes the last row must be "Отдел", and the selection must have moved to it. With
           // no selection the text "none" is stored, so the comparison fails readably and no null
           // is dereferenced.
           left.push_back(Texts(dialog->Tree()->Items()).back());
           TCustomDataSource* selected = dialog->GetSelected();
           left.push_back(selected ? selected->GetCaption() : std::string("none"));
           dialog->DialogAction(TKxCustomDialog::daCancel)->Execute();
         }});
  dialog->ShowModal();
  StopSteps();
  dialog->Free();
  EXPECT_EQ(asked, Strings({"Удаление источника данных|Вы уверены ?"_cp, "Удаление источника данных|Вы уверены ?"_cp}));
  EXPECT_EQ(left, Strings({"2", "1", "Отдел"_cp, "Отдел"_cp})) << "the item of the freed source went with it";
}

TEST_F(DSDialogsTest, TheEntityPageOfTheSeamChoosesTheDataSourceAndTheHintOnApply) {
  MakeOwner();
  TCustomDataSource* dept = OwnSource("Отдел"_cp, Dept, false);
  TCustomDataSource* emps = OwnSource("Сотрудники"_cp, Emp, true);
  owner->SetDataSource(dept);
  const TClassInfo* pageClass = SEDSPropPanelClass();
  ASSERT_NE(pageClass, nullptr);
  // Created from the class the seam returns rather than by naming the type, so the cast proves
  // that the registered class really is this page.
  auto* page = dynamic_cast<TSEDSPropPanel*>(pageClass->Create<TSEPropPanel>(form));
  ASSERT_NE(page, nullptr);
  page->SetParent(desktop);
  page->SetEntity(owner);
  page->LoadValues();
  EXPECT_EQ(page->Combo()->GetCount(), 2);
  EXPECT_EQ(page->Combo()->GetSelected(), dept);
  // The owner starts on dept, so choosing emps is a real change: the check before ApplyChanges
  // must still see dept and the one after it emps.
  page->Combo()->SelectDataSource(emps);
  page->HintEdit()->Text().SetText("Штат отдела"_cp);
  EXPECT_EQ(owner->GetDataSource(), dept) << "nothing before apply";
  page->ApplyChanges();
  EXPECT_EQ(owner->GetDataSource(), emps);
  EXPECT_EQ(owner->StoredUserHint(), std::string("Штат отдела"_cp));
  page->LoadValues();  // a new list: the combo never keeps the freed one
  EXPECT_EQ(page->Combo()->GetSelected(), emps);
  // The button beside the combo shows the action's image, not its caption cut to the button's width.
  TKxButton* show = page->Combo()->GetSideButton(kSideRight, 1);
  ASSERT_NE(show, nullptr);
  EXPECT_EQ(show->Action(), page->ShowAction());
  EXPECT_EQ(show->Text().Text(), "");
  EXPECT_EQ(show->Image().ImageAddr(), "view");
}

}  // namespace
}  // namespace kx::test
