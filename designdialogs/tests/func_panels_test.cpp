// The functional panels over the route world: the functionals offered and the one loaded, a pending
// choice applied before a constant is attached to it, the source kinds of the direct functional's
// parameters, the elements of an array attribute, an inherited source kept when deactivation is declined,
// the socket order with a priority set (and refused out of range), the outgoing sockets, and the
// functionality page's five tabs.
#include "designdialogs/func_panels.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "construction/vsource.h"
#include "controls/combo_box.h"
#include "controls/data_edit.h"
#include "construction/source_scaners.h"
#include "objmodel/meta_routes.h"
#include "controls/kx_edit.h"
#include "controls/kx_memo.h"
#include "controls/message_box.h"
#include "controls/tab_control.h"
#include "designdialogs/tests/value_source_world.h"
#include "designdialogs/value_source_dialogs.h"
#include "foundation/errors.h"
#include "objmodel/attrs.h"
#include "objmodel/func_decl.h"
#include "objmodel/om_addresses.h"
#include "scenario/entity_addresses.h"
#include "values/atoms.h"

namespace kx::test {
namespace {

// Exercises the functional panels against a model with real types, attributes and sockets. The
// tests prepare a calculation or source in the model, load a panel for one attribute, act through
// its combo, parameter tree and actions, and then check both the tree and the stored sockets. An
// attribute's sockets link a source to a functional's parameter, and FuncKind tells which of the
// attribute's functionals they serve: 1 initialization, 2 calculation, 3 limitation. Dialogs
// opened by an action are answered by steps queued beforehand, so Steps must precede Execute and
// StopSteps must follow it.
class FuncPanelsTest : public ValueSourceWorld {
 protected:
  // FuncKind and the attribute address are both set before LoadValues, which uses them to choose
  // the functionals offered and the one selected. The address has element 0, meaning the attribute
  // as a whole.
  TOMInFuncPropPanel* NewPanel(int32_t IDT, std::string_view attr, uint8_t kind) {
    auto* panel = new TOMInFuncPropPanel(form);
    panel->SetParent(desktop);
    panel->SetBounds(0, 0, 500, 400);
    panel->FuncKind = kind;
    panel->SetAttrAddr(std::make_unique<TOMAttrAddr>(IDT, IDA(*Types().GetType(IDT), attr), 0));
    panel->LoadValues();
    return panel;
  }
  // The parameter item of the parameter index under the parent list; none.
  static TKxCustomTreeItem* ParamItem(TKxTreeItemList& items, int32_t index) {
    for (int32_t i = 0; i < items.Count(); ++i) {
      auto* item = dynamic_cast<TKxTreeItem*>(items.GetItem(i));
      // An item that is no tree item, or has no parameter behind it, yields null and is passed
      // over. The search covers the given list alone, not its children, so for an array the caller
      // passes the items of one element.
      auto* param = item ? dynamic_cast<TInParam*>(item->Data) : nullptr;
      if (param && param->Index == index) return item;
    }
    return nullptr;
  }
  static std::vector<std::string> ComboTexts(TKxComboBox& combo) {
    std::vector<std::string> texts;
    for (int32_t i = 0; i < combo.GetCount(); ++i) texts.push_back(combo.GetItem(i)->Text());
    return texts;
  }
  // A constant "text" on parameter 1 of the calculation of the attribute, applied.
  void AddConstant(int32_t IDT, std::string_view attr, std::string_view text) {
    // Element 0 addresses the whole attribute; the closing numbers are parameter 1 and functional
    // kind 2, the calculation.
    auto source = TVCustomStdSource::CreateParam<TVSourceFunc>(
        std::make_unique<TElemAddr>(IDT, IDA(*Types().GetType(IDT), attr), 0), 1, 2);
    // The function is chosen first because the atom below becomes parameter 1 of that function's
    // own properties.
    source->SetFunc(ConstFuncIndex());
    auto atom = std::make_unique<TAtomString>();
    atom->SetText(text);
    source->GetFuncProps().SetParam(1, std::move(atom));
    // Apply connects the source in the model, so panels loaded afterwards find it.
    source->Apply();
  }
  int32_t SocketCount(int32_t IDT, std::string_view attr, uint8_t kind) {
    TAttr* a = Types().GetType(IDT)->FindAttrByName(attr);
    int32_t n = 0;
    // NextSocket moves s forward from null and returns false at the end. An unknown attribute
    // makes the condition false at once, so the count is 0.
    for (TSocket* s = nullptr; a && a->NextSocket(s, 1);) n += s->FuncKind == kind ? 1 : 0;
    return n;
  }
};

TEST_F(FuncPanelsTest, TheCurrentFunctionalIsSelectedAmongTheApplicableOnes) {
  SetCalc(dept, "Шифр"_cp, "TInFunc_AnySimpleEqualWithoutUnset");
  TOMInFuncPropPanel* panel = NewPanel(dept, "Шифр"_cp, 2);
  const std::vector<std::string> offered = ComboTexts(*panel->FuncCombo());
  // The first entry stands for no function, so more than two entries means at least two real
  // functionals to choose from.
  ASSERT_GT(offered.size(), 2u);
  EXPECT_EQ(offered[0], kNoFunction);
  const TInFuncDecl* selected = panel->SelectedDecl();
  ASSERT_NE(selected, nullptr);
  EXPECT_EQ(selected->FuncClass->Name(), "TInFunc_AnySimpleEqualWithoutUnset");
  EXPECT_EQ(panel->DescriptionMemo()->Text().Text(), selected->Description);
  // Selecting the stored functional while loading must not count as a change; otherwise a freshly
  // opened panel would already have something to apply.
  EXPECT_TRUE(panel->Clean());
  EXPECT_GT(panel->ParamTree()->Items().Count(), 0);

  // The limitation panel offers limitation functionals only, and none is set.
  TOMInFuncPropPanel* limit = NewPanel(dept, "Шифр"_cp, 3);
  EXPECT_EQ(limit->SelectedDecl(), nullptr);
  EXPECT_FALSE(limit->DescriptionMemo()->Enabled());
  EXPECT_FALSE(limit->ParamTree()->Enabled());
  // The two lists may share just the entry for no function. Any other common text would mean a
  // calculation is offered as a limitation.
  for (const std::string& text : ComboTexts(*limit->FuncCombo()))
    EXPECT_TRUE(text == kNoFunction || std::find(offered.begin(), offered.end(), text) == offered.end())
        << "a calculation offered for limitation: " << ToUtf8(text);
}

TEST_F(FuncPanelsTest, APickedFunctionalIsAppliedBeforeAConstantIsAttachedToIt) {
  TOMInFuncPropPanel* panel = NewPanel(dept, "Шифр"_cp, 2);
  // Pick the standard equality (another functional than the attribute's).
  TKxComboBox& combo = *panel->FuncCombo();
  for (int32_t i = 0; i < combo.GetCount(); ++i) {
    // The combo keeps the declaration's pointer in IntData. The entry for no function has none, so
    // the null test has to come before the name is read.
    const auto* decl = reinterpret_cast<const TInFuncDecl*>(combo.GetItem(i)->IntData);
    if (decl && decl->FuncClass->Name() == "TInFunc_AnySimpleEqual") combo.SetItemIndex(i);
  }
  ASSERT_NE(panel->SelectedDecl(), nullptr);
  ASSERT_EQ(panel->SelectedDecl()->FuncClass->Name(), "TInFunc_AnySimpleEqual");
  // The pick is pending at this point: the combo shows the new functional while the attribute
  // still lacks it.
  EXPECT_FALSE(panel->Clean());
  TKxCustomTreeItem* param = ParamItem(panel->ParamTree()->Items(), 1);
  ASSERT_NE(param, nullptr);
  // The selected node decides which actions are visible: on a parameter the kinds of source it
  // accepts, on a source its properties and deletion.
  panel->ParamTree()->SelectItem(param);
  EXPECT_TRUE(panel->Action(TOMInFuncPropPanel::faAddConstant)->Visible());
  EXPECT_TRUE(panel->Action(TOMInFuncPropPanel::faAddRoute)->Visible());
  EXPECT_FALSE(panel->Action(TOMInFuncPropPanel::faAddGrouping)->Visible());
  EXPECT_FALSE(panel->Action(TOMInFuncPropPanel::faDelete)->Visible());

  // The first step fills in the value and the second presses OK. Both are queued before Execute
  // because the action opens the dialog and waits for its answer.
  Steps({[&] {
           auto* dialog = OpenDialog<TOMConstSourceDialog>();
           ASSERT_NE(dialog, nullptr);
           dialog->ValueMemo()->Text().SetText("42");
         },
         [&] { OpenDialog<TOMConstSourceDialog>()->DialogAction(TKxCustomDialog::daOk)->Execute(); }});
  panel->Action(TOMInFuncPropPanel::faAddConstant)->Execute();
  StopSteps();
  EXPECT_TRUE(shownErrors.empty()) << shownErrors.front();
  // Adding the source also applied the pending functional. Without that, the constant would be
  // attached to a functional the attribute does not have.
  EXPECT_TRUE(panel->Clean());
  TAttr* attr = Dept().FindAttrByName("Шифр"_cp);
  ASSERT_NE(attr->GetInFunc(2), nullptr);
  EXPECT_EQ(attr->GetInFunc(2)->ClassName(), "TInFunc_AnySimpleEqual");
  EXPECT_EQ(SocketCount(dept, "Шифр"_cp, 2), 1);
  // This item was fetched before the action, so the panel has to keep it and add the child beneath
  // it rather than rebuild the whole tree.
  ASSERT_EQ(param->GetCount(), 1) << "the new source shows under its parameter";
  EXPECT_EQ(panel->ParamTree()->GetSelectedItem(), param->GetChild(0));
  EXPECT_TRUE(panel->Action(TOMInFuncPropPanel::faDelete)->Visible());
  EXPECT_TRUE(panel->Action(TOMInFuncPropPanel::faProperties)->Visible());
  EXPECT_FALSE(panel->Action(TOMInFuncPropPanel::faAddConstant)->Visible());

  // Deleting the own source removes it from the model and the tree.
  panel->Action(TOMInFuncPropPanel::faDelete)->Execute();
  EXPECT_EQ(SocketCount(dept, "Шифр"_cp, 2), 0);
  EXPECT_EQ(param->GetCount(), 0);
}

TEST_F(FuncPanelsTest, TheDirectFunctionalsParametersOfferTheirOwnSourceKinds) {
  // The single end of a relation is computed by the direct functional, fixed.
  TOMInFuncPropPanel* panel = NewPanel(worker, "Отдел"_cp, 2);
  // The single entry is the direct functional itself; not even the choice of no function is
  // offered, so the user cannot replace it.
  EXPECT_EQ(panel->FuncCombo()->GetCount(), 1);
  ASSERT_NE(panel->SelectedDecl(), nullptr);
  ASSERT_EQ(panel->SelectedDecl()->FuncClass->Name(), "TInFunc_Direct");
  struct TCase {
    int32_t Param;
    bool Route, Constant, Reference, Grouping;
  };
  // The columns are route, constant, reference and grouping. Parameter 1 takes a route, 2 a
  // reference, 5 a grouping, and 3 accepts no source, so all four actions stay hidden for it.
  for (const TCase& c : {TCase{1, true, false, false, false}, TCase{2, false, false, true, false},
                         TCase{3, false, false, false, false}, TCase{5, false, false, false, true}}) {
    TKxCustomTreeItem* item = ParamItem(panel->ParamTree()->Items(), c.Param);
    if (!item) continue;  // a parameter the functional hides at this point
    panel->ParamTree()->SelectItem(item);
    EXPECT_EQ(panel->Action(TOMInFuncPropPanel::faAddRoute)->Visible(), c.Route) << c.Param;
    EXPECT_EQ(panel->Action(TOMInFuncPropPanel::faAddConstant)->Visible(), c.Constant) << c.Param;
    EXPECT_EQ(panel->Action(TOMInFuncPropPanel::faAddReference)->Visible(), c.Reference) << c.Param;
    EXPECT_EQ(panel->Action(TOMInFuncPropPanel::faAddGrouping)->Visible(), c.Grouping) << c.Param;
  }
}

TEST_F(FuncPanelsTest, AnArrayAttributeShowsOneItemPerElementAndTheWholeArrayFirst) {
  SetCalc(worker, "Телефон"_cp, "TInFunc_AnySimpleEqualWithoutUnset");
  TOMInFuncPropPanel* panel = NewPanel(worker, "Телефон"_cp, 2);
  TKxTreeItemList& top = panel->ParamTree()->Items();
  // Element 0 stands for the whole array and has an empty caption, so a named element's position
  // in the list equals its element number.
  ASSERT_EQ(top.Count(), 3) << "element 0 and the two elements";
  EXPECT_EQ(Text(top.GetItem(0)), "");
  EXPECT_EQ(Text(top.GetItem(1)), "Дом");
  EXPECT_EQ(Text(top.GetItem(2)), "Работа");
  // Every element repeats the functional's parameters under its own item, so parameter 1 has to be
  // looked up below element 2 and not at the top level.
  TKxCustomTreeItem* second = ParamItem(top.GetItem(2)->Items(), 1);
  ASSERT_NE(second, nullptr);
  panel->ParamTree()->SelectItem(second);

  // A constant added under element 2 serves element 2 and shows only there.
  Steps({[&] {
           auto* dialog = OpenDialog<TOMConstSourceDialog>();
           ASSERT_NE(dialog, nullptr);
           dialog->ValueMemo()->Text().SetText("555");
         },
         [&] { OpenDialog<TOMConstSourceDialog>()->DialogAction(TKxCustomDialog::daOk)->Execute(); }});
  panel->Action(TOMInFuncPropPanel::faAddConstant)->Execute();
  StopSteps();
  EXPECT_TRUE(shownErrors.empty()) << shownErrors.front();
  // Loading again rebuilds the tree from the model. The child can then appear under element 2 only
  // if that element number was stored with the source.
  panel->LoadValues();
  TKxTreeItemList& reloaded = panel->ParamTree()->Items();
  ASSERT_EQ(reloaded.Count(), 3);
  // The items are fetched from the reloaded list, as those taken before the reload may no longer
  // exist.
  EXPECT_EQ(ParamItem(reloaded.GetItem(2)->Items(), 1)->GetCount(), 1);
  EXPECT_EQ(ParamItem(reloaded.GetItem(1)->Items(), 1)->GetCount(), 0);
  EXPECT_EQ(ParamItem(reloaded.GetItem(0)->Items(), 1)->GetCount(), 0);
}

TEST_F(FuncPanelsTest, DecliningToDeactivateAnInheritedSourceKeepsIt) {
  SetCalc(dept, "Шифр"_cp, "TInFunc_AnySimpleEqualWithoutUnset");
  // The constant is put on the parent before the descendant type is created, so the descendant has
  // a source that it inherits and does not own.
  AddConstant(dept, "Шифр"_cp, "X");
  int32_t branch = 0;
  constructor->Alter([&] { branch = constructor->CreateTypeObj("Филиал"_cp, Dept().kind, dept)->IDT; });
  TOMInFuncPropPanel* panel = NewPanel(branch, "Шифр"_cp, 2);
  TKxCustomTreeItem* param = ParamItem(panel->ParamTree()->Items(), 1);
  ASSERT_NE(param, nullptr);
  ASSERT_EQ(param->GetCount(), 1) << "the inherited source shows";
  panel->ParamTree()->SelectItem(param->GetChild(0));

  std::string question;
  // The step notes the caption and answers No. The caption shows that the question was asked, so
  // the unchanged socket is the result of declining and not of an action that did nothing.
  Steps({[&] {
    auto* box = OpenDialog<TKxMessageBox>();
    ASSERT_NE(box, nullptr);
    question = ToUtf8(box->GetCaption()->Text());
    box->DialogAction(TKxCustomDialog::daNo)->Execute();
  }});
  panel->Action(TOMInFuncPropPanel::faDelete)->Execute();
  StopSteps();
  EXPECT_EQ(question, "Удаление источника");
  // The count walks the descendant's attribute, where inherited sockets are included as well, so 1
  // means the source still works there.
  EXPECT_EQ(SocketCount(branch, "Шифр"_cp, 2), 1);
  EXPECT_EQ(param->GetCount(), 1);

  // Its properties are not edited in the descendant.
  std::string info;
  Steps({[&] {
    auto* box = OpenDialog<TKxMessageBox>();
    ASSERT_NE(box, nullptr);
    info = ToUtf8(box->GetCaption()->Text());
    box->DialogAction(TKxCustomDialog::daOk)->Execute();
  }});
  // For an inherited source this action gives a message instead of opening the source's dialog, so
  // the step expects a message box.
  panel->Action(TOMInFuncPropPanel::faProperties)->Execute();
  StopSteps();
  EXPECT_EQ(info, "Изменение соединение");
}

TEST_F(FuncPanelsTest, PropertiesOfARouteSourceOpenTheRouteSourceDialogOnIt) {
  SetCalc(dept, "Шифр"_cp, "TInFunc_AnySimpleEqualWithoutUnset");
  auto source = TVCustomStdSource::CreateParam<TVSourceRoute>(
      std::make_unique<TElemAddr>(dept, IDA(Dept(), "Шифр"_cp), 0), 1, 2);
  // The route ends at the other attribute of the same type. That makes one socket which is
  // incoming for the attribute being calculated and outgoing for the one being read.
  source->SetRoute(kRouteMain, TMetaRoute::CreateTo(IDA(Dept(), "Название"_cp), 0, OutFunc("TOutFunc_AtomEqual"), false));
  source->Apply();
  TOMInFuncPropPanel* panel = NewPanel(dept, "Шифр"_cp, 2);
  TKxCustomTreeItem* param = ParamItem(panel->ParamTree()->Items(), 1);
  ASSERT_NE(param, nullptr);
  ASSERT_EQ(param->GetCount(), 1);
  EXPECT_NE(Text(param->GetChild(0)), "");
  panel->ParamTree()->SelectItem(param->GetChild(0));
  std::string shown;
  // The text is copied while the dialog is still open, and Cancel then closes it without writing
  // anything back.
  Steps({[&] {
    auto* dialog = OpenDialog<TOMRouteSourceDialog>();
    ASSERT_NE(dialog, nullptr);
    shown = ToUtf8(dialog->SourceEdit()->Text().Text());
    dialog->DialogAction(TKxCustomDialog::daCancel)->Execute();
  }});
  panel->Action(TOMInFuncPropPanel::faProperties)->Execute();
  StopSteps();
  EXPECT_TRUE(shownErrors.empty()) << shownErrors.front();
  // Finding the attribute's name in the text shows that the dialog was opened on this source and
  // not as an empty new one.
  EXPECT_NE(shown.find("Название"), std::string::npos) << shown;
  EXPECT_EQ(SocketCount(dept, "Шифр"_cp, 2), 1) << "Cancel changes nothing";

  // The source read from "Название" is one of its outgoing sockets.
  auto* out = new TOMAttrOutSocketsPanel(form);
  out->SetParent(desktop);
  out->SetAttrAddr(std::make_unique<TOMAttrAddr>(dept, IDA(Dept(), "Название"_cp), 0));
  out->LoadValues();
  ASSERT_EQ(out->Tree()->Items().Count(), 1);
  EXPECT_NE(Text(out->Tree()->Items().GetItem(0)), "");
  auto* none = new TOMAttrOutSocketsPanel(form);
  none->SetParent(desktop);
  // This attribute is the receiving end of the same socket, so a panel that ignored direction
  // would wrongly list it here.
  none->SetAttrAddr(std::make_unique<TOMAttrAddr>(dept, IDA(Dept(), "Шифр"_cp), 0));
  none->LoadValues();
  EXPECT_EQ(none->Tree()->Items().Count(), 0) << "incoming sockets are not listed";
}

TEST_F(FuncPanelsTest, TheSocketOrderShowsPrioritiesAndTakesANewOneInRange) {
  SetCalc(dept, "Шифр"_cp, "TInFunc_AnySimpleEqualWithoutUnset");
  AddConstant(dept, "Шифр"_cp, "X");
  auto* panel = new TOMAttrSequencePanel(form);
  panel->SetParent(desktop);
  panel->SetBounds(0, 0, 500, 300);
  panel->SetAttrAddr(std::make_unique<TOMAttrAddr>(dept, IDA(Dept(), "Шифр"_cp), 0));
  panel->LoadValues();
  EXPECT_EQ(panel->PriorityEdit()->Text().Text(), kPriorityPrompt);
  TKxTreeItemList& items = panel->Tree()->Items();
  ASSERT_GE(items.Count(), 1);
  // The priority is padded to two characters, then come a colon and three spaces. Priority 0 gives
  // a blank and 0, six characters in all, the same width as for -5.
  EXPECT_EQ(Text(items.GetItem(0)).substr(0, 6), " 0:   ");

  panel->Tree()->SelectItem(items.GetItem(0));
  const auto* address = dynamic_cast<const TOMSocketAddr*>(GetControlEntityAddr(items.GetItem(0)));
  ASSERT_NE(address, nullptr);
  // The socket's id is kept rather than the address object, which belongs to a tree item and may
  // vanish when the list is refreshed.
  const int32_t IDS = address->IDS;
  // Looks the socket up in the model on each call, so the checks see the stored priority and not
  // what the panel displays.
  auto priority = [&] { return Dept().FindAttrByName("Шифр"_cp)->Sockets().GetSocket(IDS)->Priority; };
  // One text is not a number, 200 lies above 127, and -129 is one below -128, the ends of a signed
  // byte. A refusal must throw and leave the stored priority at 0.
  for (std::string_view refused : {"abc", "200", "-129"}) {
    // The text is set silently so that the edit's change handling stays out of the test and
    // SetPriority alone judges the value.
    panel->PriorityEdit()->SetTextSilently(refused);
    EXPECT_THROW(panel->SetPriority(), std::exception) << refused;
    EXPECT_EQ(priority(), 0) << refused;
  }
  panel->PriorityEdit()->SetTextSilently("-5");
  panel->SetPriority();
  EXPECT_EQ(priority(), -5);
  ASSERT_GE(panel->Tree()->Items().Count(), 1);
  bool shown = false;
  // The whole list is searched because a new priority can move the socket to another place in the
  // order.
  for (int32_t i = 0; i < panel->Tree()->Items().Count(); ++i)
    shown |= Text(panel->Tree()->Items().GetItem(i)).substr(0, 6) == "-5:   ";
  EXPECT_TRUE(shown);
}

TEST_F(FuncPanelsTest, TheFunctionalityPageHoldsFivePanelsInTheirTabs) {
  SetCalc(dept, "Шифр"_cp, "TInFunc_AnySimpleEqualWithoutUnset");
  auto* tabs = new TKxTabControl(form);
  tabs->SetParent(desktop);
  tabs->SetBounds(0, 0, 600, 400);
  // The returned struct gives direct access to the panels, which the tabs' pages already hold as
  // parents and which are loaded by this call.
  const TFunctionalityPanels panels = FillFunctionalityTabs(*tabs, TOMAttrAddr(dept, IDA(Dept(), "Шифр"_cp), 0));
  ASSERT_EQ(tabs->GetTabCount(), 5);
  const char* captions[] = {"Вычисление", "Инициализация", "Ограничение", "Исходящие соединения", "Последовательность"};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(ToUtf8(tabs->GetTab(i)->Text().Text()), captions[i]);
  ASSERT_NE(panels.Calc, nullptr);
  // Tab order and kind numbers differ: calculation comes first with kind 2, initialization second
  // with kind 1. A panel's kind therefore cannot be derived from its tab index.
  EXPECT_EQ(panels.Calc->FuncKind, 2);
  EXPECT_EQ(panels.Init->FuncKind, 1);
  EXPECT_EQ(panels.Limit->FuncKind, 3);
  EXPECT_EQ(panels.Calc->Parent(), tabs->GetPage(0));
  EXPECT_EQ(panels.Sequence->Parent(), tabs->GetPage(4));
  ASSERT_NE(panels.Calc->SelectedDecl(), nullptr) << "the panels are loaded";
  EXPECT_EQ(panels.Calc->SelectedDecl()->FuncClass->Name(), "TInFunc_AnySimpleEqualWithoutUnset");
}

}  // namespace
}  // namespace kx::test
