// The variable dialogs over a variable list paired with a twin: what the list panel shows in each mode
// and which commands it offers, what delete removes in each mode, creation of each kind with its
// refusals, the properties dialog on a stored variable and on a reference, and the pick of a global
// variable. "Published" is a batch the list sent to its twin.
#include "designdialogs/variable_dialogs.h"

#include "controls/check_box.h"
#include "controls/combo_box.h"
#include "controls/data_edit.h"
#include "controls/kx_edit.h"
#include "controls/kx_memo.h"
#include "controls/kx_tree.h"
#include "designdialogs/om_pickers.h"
#include "designdialogs/tests/design_world.h"
#include "designdialogs/type_combos.h"
#include "objmodel/value_views.h"
#include "scenario/om_value.h"
#include "scenario/sc_variables.h"
#include "scenario/tests/transport_pair.h"

namespace kx::test {
namespace {

using platform::VK_ESCAPE;
using platform::VK_RETURN;

// Drives the variable list panel and its dialogs against a design model and two variable lists, of
// which only the first is joined to a transport. A test puts variables into the model with AddVar
// or AddRef, adds their addresses to a list and then opens a panel over it. Steps queues callbacks
// before the action that opens a modal dialog, so they must be set up first; they work the dialog
// and copy what it shows into locals. After StopSteps the test checks those locals, the model, the
// list and the number of batches sent.
class VarDialogsTest : public DesignWorld {
 protected:
  void SetUp() override {
    DesignWorld::SetUp();
    RegisterOMValueClass();
    list = std::make_unique<TSCVarList>();
    // The maker gets its transport and both names before a test adds anything. The other list gets
    // no transport, so what is done to it never shows in Published().
    list->Maker().SetTransport(&pair.Client);
    list->Maker().SetLocalName("ClVars");
    list->Maker().SetRemoteName("SrvVars");
    globals = std::make_unique<TSCVarList>();
  }
  void TearDown() override {
    // Both lists go before the base fixture is torn down, while the model and the form they were
    // used with are still there.
    list.reset();
    globals.reset();
    DesignWorld::TearDown();
  }
  // A variable of the model with a string type; its address.
  template <class V>
  TOMVarAddr AddVar(std::string_view name, std::string_view about = "") {
    auto var = std::make_unique<V>();
    var->Name = name;
    var->About = about;
    // Type 10 is the string type: the panel test expects its name in the type column, and the
    // properties test relies on it to enter a value as plain text.
    var->VarType = fx->om.GetType(10);
    // The model takes the variable over, so its address can only be built from what AddVar
    // returns; the index there serves as the address's number.
    return TOMVarAddr(fx->om.AddVar(std::move(var))->Index);
  }
  // The global must already be in the model. An address of another kind of variable would make the
  // cast give null, and the reference would have no target.
  TOMVarAddr AddRef(const TOMVarAddr& global, int32_t mode = 0) {
    auto var = std::make_unique<TOMRefVar>();
    var->GlobalVar = dynamic_cast<TOMGlobalVar*>(fx->om.GetVarByAddr(global));
    var->InitMode = mode;
    return TOMVarAddr(fx->om.AddVar(std::move(var))->Index);
  }
  // Lists and mode are set before LoadValues, which fills the tree from them. The panel gets plain
  // pointers, so the fixture keeps ownership of both lists. Entries a test adds directly to the
  // list afterwards need another panel or another load.
  TVarListPanel* NewPanel(uint8_t mode) {
    auto* panel = new TVarListPanel(form);
    panel->SetParent(desktop);
    panel->SetBounds(0, 0, 600, 300);
    panel->List = list.get();
    panel->Globals = globals.get();
    panel->Mode = mode;
    panel->LoadValues();
    return panel;
  }
  template <class T>
  T* Open() {
    // Searches from the last control back, so the dialog added latest wins. Hidden dialogs are
    // skipped, and null means that no dialog of this type is open; the creation test uses that to
    // see whether a refusal kept its dialog on screen.
    for (int i = form->ControlCount() - 1; i >= 0; --i)
      if (auto* d = dynamic_cast<T*>(form->Controls(i)); d && d->Visible()) return d;
    return nullptr;
  }
  // Counts the batches since the fixture was set up, so a test takes the number before an action
  // and compares it afterwards.
  size_t Published() const { return pair.Client.Sent.size(); }
  TOMCustomVar* Var(const TOMVarAddr& address) { return fx->om.GetVarByAddr(address); }

  // Declared before the lists, hence destroyed after them: the list's maker holds a pointer to the
  // client inside this pair.
  TTransportPair pair;
  std::unique_ptr<TSCVarList> list;
  std::unique_ptr<TSCVarList> globals;
};

TEST_F(VarDialogsTest, TheListsColumnHeaderGrowsWithTheScreensScaleLikeItsRows) {
  TVarListPanel* panel = NewPanel(vmGlobal);
  TKxTree* tree = panel->Tree();
  ASSERT_TRUE(tree->HeaderVisible());
  // Both heights are read before scaling, since the checks compare against them: a row of 20 has
  // to become 40 after ScaleBy(2, 1), and the header has to double in the same way.
  const int32_t header = tree->HeaderHeight(), row = tree->ItemHeight();
  panel->ScaleBy(2, 1);
  EXPECT_EQ(tree->ItemHeight(), 2 * row);
  // The header's pictures are fitted to its height: a header left at its plain height crops the caption.
  EXPECT_EQ(tree->HeaderHeight(), 2 * header);
}

TEST_F(VarDialogsTest, EachModeShowsItsEntriesInSlotOrderAndOffersItsCommands) {
  const TOMVarAddr g1 = AddVar<TOMGlobalVar>("Курс"_cp, "Курс доллара"_cp);
  const TOMVarAddr local = AddVar<TOMLocalVar>("Счетчик"_cp);
  const TOMVarAddr g2 = AddVar<TOMGlobalVar>("Город"_cp);
  const TOMVarAddr ref = AddRef(g1);
  const TOMVarAddr gone = AddVar<TOMLocalVar>("Убран"_cp);
  // The list order differs on purpose from the order of creation in the model. With the hole
  // skipped the slots read g2, local, ref, g1, so global mode shows g2 and g1 while data source
  // mode shows all four.
  for (const TOMVarAddr* a : {&g2, &local, &gone, &ref, &g1}) list->Add(std::make_unique<TOMVarAddr>(a->VarID));
  list->Remove(gone);  // leaves a hole

  TVarListPanel* global = NewPanel(vmGlobal);
  EXPECT_EQ(Texts(global->Tree()->Items()), Strings({"Город"_cp, "Курс"_cp}));
  // Item 1 is g1, the second global in slot order. Its value 1 is the type name and value 2 the
  // description; the name itself is the item's text.
  auto* item = dynamic_cast<TKxTreeItem*>(global->Tree()->Items().GetItem(1));
  EXPECT_EQ(item->GetItemValue(1).Text().Text(), std::string("строка"_cp));
  EXPECT_EQ(item->GetItemValue(2).Text().Text(), std::string("Курс доллара"_cp));

  TVarListPanel* dataSource = NewPanel(vmDataSource);
  EXPECT_EQ(Texts(dataSource->Tree()->Items()), Strings({"Город"_cp, "Счетчик"_cp, "Курс"_cp, "Курс"_cp}))
      << "every entry, a reference by its global variable's name";

  using P = TVarListPanel;
  struct {
    TVarListPanel* Panel;
    // Indexed by the action's own number, from vaCreateGlobal up to vaAddReference. A new action
    // inside that range needs another column here, or the loop reads past the row.
    bool Visible[4];
  } cases[] = {{global, {true, false, false, false}}, {dataSource, {false, true, true, true}}};
  for (const auto& c : cases) {
    for (int a = P::vaCreateGlobal; a <= P::vaAddReference; ++a) {
      EXPECT_EQ(c.Panel->Action(static_cast<P::TVarAction>(a))->Visible(), c.Visible[a]) << a;
      EXPECT_EQ(c.Panel->Action(static_cast<P::TVarAction>(a))->Enabled(), c.Visible[a]) << a;
    }
    // Change and delete depend on the selection rather than on the mode: both are off in a freshly
    // loaded panel and come on once an item is selected.
    EXPECT_FALSE(c.Panel->Action(P::vaChange)->Enabled());
    EXPECT_FALSE(c.Panel->Action(P::vaDelete)->Enabled());
    c.Panel->Tree()->SelectItem(c.Panel->Tree()->Items().GetItem(0));
    EXPECT_TRUE(c.Panel->Action(P::vaChange)->Enabled());
    EXPECT_TRUE(c.Panel->Action(P::vaDelete)->Enabled());
  }
}

TEST_F(VarDialogsTest, DeleteInDataSourceModeKeepsGlobalVariablesDefined) {
  const TOMVarAddr global = AddVar<TOMGlobalVar>("Курс"_cp);
  const TOMVarAddr local = AddVar<TOMLocalVar>("Счетчик"_cp);
  const TOMVarAddr ref = AddRef(global);
  for (const TOMVarAddr* a : {&global, &local, &ref}) list->Add(std::make_unique<TOMVarAddr>(a->VarID));
  TVarListPanel* panel = NewPanel(vmDataSource);
  struct {
    const TOMVarAddr* Address;
    // Tells whether the variable itself is marked deleted in the model. The list entry goes in
    // each of the three cases; only the global stays defined, so the reference that is still
    // listed keeps its target when the global's entry is removed first.
    bool Deleted;
  } cases[] = {{&global, false}, {&local, true}, {&ref, true}};
  for (const auto& c : cases) {
    // Items are found by address, because the global and the reference to it show the same text.
    panel->Tree()->SelectItem(FindEntityTreeItem(*panel->Tree(), c.Address));
    const size_t before = Published();
    panel->Action(TVarListPanel::vaDelete)->Execute();
    EXPECT_FALSE(list->Contains(*c.Address)) << c.Address->VarID;
    // A deleted variable can still be reached by its address, so its flag is read after the
    // command has run.
    EXPECT_EQ(Var(*c.Address)->IsDeleted(), c.Deleted) << c.Address->VarID;
    EXPECT_GT(Published(), before) << "the list is published";
    EXPECT_EQ(FindEntityTreeItem(*panel->Tree(), c.Address), nullptr);
  }

  // In global mode the global variable itself goes.
  const TOMVarAddr other = AddVar<TOMGlobalVar>("Город"_cp);
  list->Add(std::make_unique<TOMVarAddr>(other.VarID));
  // A second panel over the same list, which by now holds just this one variable, since the loop
  // above removed the other entries.
  TVarListPanel* globalPanel = NewPanel(vmGlobal);
  globalPanel->Tree()->SelectItem(FindEntityTreeItem(*globalPanel->Tree(), &other));
  globalPanel->Action(TVarListPanel::vaDelete)->Execute();
  EXPECT_TRUE(Var(other)->IsDeleted());
  // Zero means that each model update the commands began was also ended.
  EXPECT_EQ(fx->om.UpdateDepth(), 0);
}

TEST_F(VarDialogsTest, CreatingALocalVariableNeedsATypeThenDeclaresAndPublishesIt) {
  TVarListPanel* panel = NewPanel(vmDataSource);
  const int32_t varsBefore = fx->om.GetVarCount();
  std::string caption;
  // The flags start with the opposite of what is expected, so a step that never ran fails the
  // checks below. An ASSERT inside a step leaves only that step, not the test.
  bool globalRowShown = true, saveShown = true, stillOpen = false;
  Steps({[&] {
           auto* d = Open<TVarCreateDialog>();
           ASSERT_NE(d, nullptr);
           caption = d->GetCaption()->Text();
           globalRowShown = d->GlobalEdit()->Visible() || d->InitModeCombo()->Visible();
           saveShown = d->SaveValueBox()->Visible();
           d->NameEdit()->Text().SetText("Счетчик"_cp);
           d->AboutMemo()->Text().SetText("Для нумерации"_cp);
           d->DialogAction(TKxCustomDialog::daOk)->Execute();  // no type yet
         },
         [&] {
           // The dialog is looked up afresh, because finding it is the check: the refused OK must
           // have left it open with the typed name, which the second OK then uses.
           auto* d = Open<TVarCreateDialog>();
           stillOpen = d != nullptr;
           ASSERT_NE(d, nullptr);
           const TOMTypeAddr number(15);
           TypeComboSelectAddr(*d->TypeCombo(), &number);
           d->DialogAction(TKxCustomDialog::daOk)->Execute();
         }});
  const size_t before = Published();
  panel->Action(TVarListPanel::vaCreateLocal)->Execute();
  StopSteps();
  EXPECT_EQ(caption, std::string("Создание локальной переменной"_cp));
  EXPECT_FALSE(globalRowShown);
  EXPECT_FALSE(saveShown);
  ASSERT_EQ(shownErrors.size(), 1u);
  EXPECT_EQ(shownErrors[0], std::string(kVarTypeRequired));
  EXPECT_TRUE(stillOpen);
  ASSERT_EQ(fx->om.GetVarCount(), varsBefore + 1);
  // Variables are numbered from 1, so the count is also the address of the newest one: with 3
  // variables before, the new one has address 4.
  const TOMVarAddr made(fx->om.GetVarCount());
  auto* var = dynamic_cast<TOMLocalVar*>(Var(made));
  ASSERT_NE(var, nullptr);
  EXPECT_EQ(var->Name, std::string("Счетчик"_cp));
  EXPECT_EQ(var->About, std::string("Для нумерации"_cp));
  EXPECT_EQ(var->VarType, fx->om.GetType(15));
  // The test sets no GUID anywhere, so creation itself has to supply one.
  EXPECT_FALSE(IsNullGUID(var->GUID));
  EXPECT_EQ(fx->om.UpdateDepth(), 0);
  EXPECT_TRUE(list->Contains(made));
  EXPECT_GT(Published(), before);
  TKxCustomTreeItem* item = FindEntityTreeItem(*panel->Tree(), &made);
  ASSERT_NE(item, nullptr);
  // The new variable is not just shown but also selected, so the commands that need a selection
  // can act on it at once.
  EXPECT_EQ(panel->Tree()->GetSelectedItem(), item);
}

TEST_F(VarDialogsTest, ANewReferenceTakesTheChosenGlobalAndTheDirectModeByDefault) {
  const TOMVarAddr global = AddVar<TOMGlobalVar>("Курс"_cp);
  TVarListPanel* panel = NewPanel(vmDataSource);
  std::string caption, mode;
  bool nameShown = true, typeShown = true, aboutShown = true, initShown = true, globalShown = false;
  Steps({[&] {
    auto* d = Open<TVarCreateDialog>();
    ASSERT_NE(d, nullptr);
    caption = d->GetCaption()->Text();
    nameShown = d->NameEdit()->Visible();
    typeShown = d->TypeCombo()->Visible();
    aboutShown = d->AboutMemo()->Visible();
    initShown = d->InitEdit()->Visible();
    globalShown = d->GlobalEdit()->Visible();
    mode = d->InitModeCombo()->GetText();
    // Puts the global straight onto the edit, which spares the test the pick dialog; OK reads the
    // choice from this control.
    ShowEntityOnControl(d->GlobalEdit(), &global, kShowIcon | kShowCaption | kShowBind);
    d->DialogAction(TKxCustomDialog::daOk)->Execute();
  }});
  panel->Action(TVarListPanel::vaAddReference)->Execute();
  StopSteps();
  EXPECT_EQ(caption, std::string("Создание ссылки на глобальную переменную"_cp));
  EXPECT_FALSE(nameShown || typeShown || aboutShown || initShown);
  EXPECT_TRUE(globalShown);
  EXPECT_EQ(mode, std::string(kInitModeDirect));
  auto* ref = dynamic_cast<TOMRefVar*>(Var(TOMVarAddr(fx->om.GetVarCount())));
  ASSERT_NE(ref, nullptr);
  EXPECT_EQ(ref->GlobalVar, Var(global));
  // Mode 0 is the one the combo showed as kInitModeDirect, although the step never touched the
  // combo.
  EXPECT_EQ(ref->InitMode, 0);
  EXPECT_TRUE(shownErrors.empty());
}

TEST_F(VarDialogsTest, PropertiesOfAReferenceShowItsGlobalReadOnlyAndWriteOnlyTheMode) {
  const TOMVarAddr global = AddVar<TOMGlobalVar>("Курс"_cp, "Курс доллара"_cp);
  const TOMVarAddr ref = AddRef(global, 0);
  list->Add(std::make_unique<TOMVarAddr>(ref.VarID));
  // Made without an owner and run by hand instead of through the panel. The test therefore frees
  // it, and everything to be checked is copied out in the step before that happens.
  auto* dialog = new TVarPropsDialog(nullptr);
  dialog->SetParent(form);
  dialog->SetVarAddr(std::make_unique<TOMVarAddr>(ref.VarID));
  dialog->List = list.get();
  std::string name, about, globalShown;
  bool readOnly = false, initShown = true, saveShown = true;
  Steps({[&] {
    name = dialog->NameEdit()->Text().Text();
    about = dialog->AboutMemo()->Text().Text();
    readOnly = (dialog->NameEdit()->Options() & kpoReadOnly) && (dialog->AboutMemo()->Options() & kpoReadOnly);
    initShown = dialog->InitEdit()->Visible();
    saveShown = dialog->SaveValueBox()->Visible();
    globalShown = dialog->GlobalEdit()->Text().Text();
    dialog->NameEdit()->Text().SetText("Другое"_cp);  // would raise if it were written
    // Chooses by the item's data, not by its position; the data value 1 is what ends up in
    // InitMode.
    dialog->InitModeCombo()->SelectByData(1);
    dialog->DialogAction(TKxCustomDialog::daOk)->Execute();
  }});
  const int32_t result = dialog->ShowModal();
  StopSteps();
  dialog->Free();
  EXPECT_EQ(result, mrOk);
  EXPECT_TRUE(shownErrors.empty()) << (shownErrors.empty() ? "" : shownErrors[0]);
  EXPECT_EQ(name, std::string("Курс"_cp));
  EXPECT_EQ(about, std::string("Курс доллара"_cp));
  EXPECT_EQ(globalShown, std::string("Курс"_cp));
  EXPECT_TRUE(readOnly);
  EXPECT_FALSE(initShown);
  EXPECT_FALSE(saveShown);
  EXPECT_EQ(static_cast<TOMRefVar*>(Var(ref))->InitMode, 1);
  // The name typed into the read-only edit must not reach the global, which other references may
  // share.
  EXPECT_EQ(Var(global)->GetName(), std::string("Курс"_cp));
}

TEST_F(VarDialogsTest, PropertiesOfAGlobalWriteItsSettingsAndItsValueInTheList) {
  const TOMVarAddr global = AddVar<TOMGlobalVar>("Курс"_cp);
  list->Add(std::make_unique<TOMVarAddr>(global.VarID));
  TVarListPanel* panel = NewPanel(vmGlobal);
  panel->Tree()->SelectItem(FindEntityTreeItem(*panel->Tree(), &global));
  bool saveShown = false;
  Steps({[&] {
    auto* d = Open<TVarPropsDialog>();
    ASSERT_NE(d, nullptr);
    saveShown = d->SaveValueBox()->Visible();
    d->NameEdit()->Text().SetText("Курс евро"_cp);
    d->AboutMemo()->Text().SetText("По ЦБ"_cp);
    d->SaveValueBox()->SetChecked(true);
    // The value takes a different way from the other settings: name, description and the save flag
    // go into the model's variable, the value into the list's entry.
    d->ValueMemo()->Text().SetText("Евро"_cp);
    d->DialogAction(TKxCustomDialog::daOk)->Execute();
  }});
  const size_t before = Published();
  panel->Action(TVarListPanel::vaChange)->Execute();
  StopSteps();
  EXPECT_TRUE(shownErrors.empty()) << (shownErrors.empty() ? "" : shownErrors[0]);
  EXPECT_TRUE(saveShown);
  auto* var = dynamic_cast<TOMGlobalVar*>(Var(global));
  EXPECT_EQ(var->Name, std::string("Курс евро"_cp));
  EXPECT_EQ(var->About, std::string("По ЦБ"_cp));
  EXPECT_TRUE(var->SaveValue);
  EXPECT_EQ(list->GetValue(global).GetValue().GetText(), std::string("Евро"_cp));
  EXPECT_GT(Published(), before) << "the changed value goes out";
  // The tree shows the new name without the test calling LoadValues again.
  EXPECT_EQ(Texts(panel->Tree()->Items()), Strings({"Курс евро"_cp})) << "the item is shown again";
}

TEST_F(VarDialogsTest, AVariableWithoutAUsableTypeShowsNoValueAndItsSettingsStillApply) {
  // Built by hand, since AddVar would give it a type.
  auto untyped = std::make_unique<TOMLocalVar>();
  untyped->Name = "Черновик"_cp;
  const TOMVarAddr address(fx->om.AddVar(std::move(untyped))->Index);
  list->Add(std::make_unique<TOMVarAddr>(address.VarID));
  TVarListPanel* panel = NewPanel(vmDataSource);
  panel->Tree()->SelectItem(FindEntityTreeItem(*panel->Tree(), &address));
  // Starts as a mark that differs from the expected empty text, so an empty result can only come
  // from the dialog.
  std::string shownValue = "?";
  Steps({[&] {
    auto* d = Open<TVarPropsDialog>();
    ASSERT_NE(d, nullptr);
    shownValue = d->ValueMemo()->Text().Text();
    d->NameEdit()->Text().SetText("Итог"_cp);
    d->DialogAction(TKxCustomDialog::daOk)->Execute();
  }});
  panel->Action(TVarListPanel::vaChange)->Execute();
  StopSteps();
  EXPECT_TRUE(shownErrors.empty()) << (shownErrors.empty() ? "" : shownErrors[0]);
  EXPECT_EQ(shownValue, "");
  EXPECT_EQ(Var(address)->GetName(), std::string("Итог"_cp));
  EXPECT_EQ(fx->om.UpdateDepth(), 0);
}

TEST_F(VarDialogsTest, AnExistingGlobalIsPickedFromTheSessionAndWaitsForTheNextPublish) {
  const TOMVarAddr rate = AddVar<TOMGlobalVar>("Курс"_cp);
  const TOMVarAddr city = AddVar<TOMGlobalVar>("Город"_cp);
  for (const TOMVarAddr* a : {&rate, &city}) globals->Add(std::make_unique<TOMVarAddr>(a->VarID));
  globals->Remove(rate);  // a hole is not offered
  // Added again after the removal, so two variables are offered, not three entries: the hole left
  // by the first one must not count.
  globals->Add(std::make_unique<TOMVarAddr>(rate.VarID));
  TVarListPanel* panel = NewPanel(vmDataSource);
  std::string caption;
  int32_t offered = 0;
  Steps({[&] {
           auto* d = Open<TOMSelectDialog>();
           ASSERT_NE(d, nullptr);
           caption = d->GetCaption()->Text();
           offered = d->Tree()->Items().Count();
           d->Tree()->SelectItem(FindEntityTreeItem(*d->Tree(), &city));
         },
         [&] { backend->PressKey(VK_RETURN); }});
  const size_t before = Published();
  panel->Action(TVarListPanel::vaAddGlobal)->Execute();
  StopSteps();
  EXPECT_EQ(caption, std::string(kSelectVarCaption));
  EXPECT_EQ(offered, 2);
  EXPECT_TRUE(list->Contains(city));
  // Picking an existing global only puts it into the list and the tree; no batch leaves until
  // something else publishes the list.
  EXPECT_EQ(Published(), before) << "not published yet";
  EXPECT_NE(FindEntityTreeItem(*panel->Tree(), &city), nullptr);

  // The second run cancels the pick with Escape, and the tree must still hold just the one city.
  Steps({[&] { backend->PressKey(VK_ESCAPE); }});
  panel->Action(TVarListPanel::vaAddGlobal)->Execute();
  StopSteps();
  EXPECT_EQ(panel->Tree()->Items().Count(), 1) << "a cancelled pick adds nothing";
}

}  // namespace
}  // namespace kx::test
