#pragma once
// The pages of the design-dialog gallery (tools/kx_designdialogs_gallery.cpp), over the test object model
// (scenario/tests/om_fixture.h) with a few forms declared on it:
//   "form_list"          "Список форм" of "Клиент": its data forms and its report form by group, the
//                        modify default marked, the data form "Карточка" selected
//   "form_create"        "Создание формы" for "Клиент", the report type preset and fixed
//   "select_entity"      "Выбор сущности" over "Заказ" with "Клиенты" opened to its elements
//   "form_load_options"  the form-load options page of "Заказ" and its subclass, the subclass selected
//                        and its modify form forbidden
//   "var_list"           "Список переменных" of a data source: a global, a local and a reference
//                        variable, the local one selected
//   "var_create"         "Создание глобальной переменной" with a name, the type "Число" and a description
//   "var_props"          "Свойства переменной" of the global variable "Курс" with its current value
//   "var_place"          "Размещение переменной" before a data source is offered: its header's picture,
//                        the variable's with the placing mark, at an icon's size
//   "desktop_list"       "Список рабочих столов": two user desktops and a designer desktop, the second
//                        user desktop current
//   "route_picker"       "Выбор источника" over "Заказ" with every variant shown: its own "Имя", the
//                        array "Клиенты" by element, and the route through "Покупатель" opened; the own
//                        "Имя" selected with its simple functions listed
//   "visual_editor"      "Редактор визуальных свойств" over a framed image panel with a caption, its
//                        "Подпись" tab shown
// The model and the forms live until the program ends. Include this header before the window layer's:
// the test object model must not see its socket type.
#include "scenario/tests/om_fixture.h"

#include <memory>

#include "controls/dialogs.h"
#include "controls/kx_edit.h"
#include "controls/kx_memo.h"
#include "controls/kx_tree.h"
#include "designdialogs/class_forms.h"
#include "designdialogs/form_pickers.h"
#include "designdialogs/desktop_list.h"
#include "designdialogs/om_pickers.h"
#include "designdialogs/type_combos.h"
#include "designdialogs/variable_dialogs.h"
#include "designdialogs/route_picker.h"
#include "functionals/functionals_library.h"
#include "objmodel/func_manager.h"
#include "objmodel/meta_routes.h"
#include "designdialogs/visual_editor.h"
#include "designdialogs/visual_selectors.h"
#include "controls/tab_control.h"
#include "dataparts/dp_var.h"
#include "objmodel/om_forms.h"
#include "objmodel/value_views.h"
#include "scenario/om_value.h"
#include "scenario/sc_variables.h"
#include "scenario/entity_addresses.h"
#include "scenario/form_load_options.h"

namespace kx::gallery {

inline constexpr int kDesignDialogPageW = 520, kDesignDialogPageH = 360;
// The variable properties dialog, with its two descriptions, needs a taller page.
inline constexpr int kVarPropsPageH = 460;

struct TDesignGalleryWorld {
  test::TOMFixture model;
  std::unique_ptr<TOMFormAddr> card, journal, print;
  TFormLoadOptionsPtr options;
};

// A form of the class with a fixed GUID (last byte `mark`), so that the class lists its forms in the
// same order on every run.
inline std::unique_ptr<TOMFormAddr> GalleryForm(const TType* type, std::string_view name, TFormType formType,
                                                TFormKind kind, uint8_t mark) {
  std::unique_ptr<TFormModifier> modifier = TFormModifier::CreateNewForm();
  modifier->IDT = type->IDT;
  modifier->Decl.FormGUID = TGUID{};
  modifier->Decl.FormGUID.Bytes[0] = 0x5A;
  modifier->Decl.FormGUID.Bytes[15] = mark;
  modifier->Decl.Name = name;
  modifier->Decl.Type = formType;
  modifier->Decl.Kind = kind;
  modifier->SaveForm();
  return std::make_unique<TOMFormAddr>(modifier->GetFormAddr());
}

inline TDesignGalleryWorld& DesignGalleryWorld() {
  static TDesignGalleryWorld* world = nullptr;  // lives until the program ends, with the pages
  if (!world) {
    StartFormLoadOptionsUnit();
    world = new TDesignGalleryWorld();
    TOMType& client = *world->model.om.GetType(world->model.Client->IDT);
    world->card = GalleryForm(world->model.Client, "Карточка"_cp, ftClass, fkObject, 1);
    world->journal = GalleryForm(world->model.Client, "Журнал клиентов"_cp, ftClass, fkList, 2);
    world->print = GalleryForm(world->model.Client, "Печать карточки"_cp, ftReport, fkObject, 3);
    std::unique_ptr<TTypeModifier> modifier = TTypeModifier::CreateForType(TOMTypeAddr(client.Index));
    modifier->Decl.Forms[TFormTypeDecl::fpEdit] = world->card->UIDF;
    modifier->SaveTypeDecl();
    world->options = TFormLoadOptions::CreateForClass(TOMTypeAddr(world->model.Order->IDT));
    world->options->Child(0)->Forms().SetAllowed(1, false);
  }
  return *world;
}

inline void BuildFormListPage(platform::TWinControl* view) {
  TDesignGalleryWorld& world = DesignGalleryWorld();
  auto* panel = new TOMFormListPanel(view);
  panel->SetParent(view);
  panel->SetBounds(10, 10, kDesignDialogPageW - 20, kDesignDialogPageH - 20);
  panel->SetClassAddr(std::make_unique<TOMTypeAddr>(world.model.Client->IDT));
  panel->LoadValues();
  panel->Tree()->SelectItem(FindEntityTreeItem(*panel->Tree(), world.card.get()));
  panel->Show();
}

inline void BuildFormCreatePage(platform::TWinControl* view) {
  TDesignGalleryWorld& world = DesignGalleryWorld();
  auto* dialog = new TFormCreateDialog(view);
  dialog->KeepState = false;
  dialog->SetParent(view);
  dialog->SetBounds(60, 40, 360, 260);
  dialog->FormClassType = world.model.om.GetType(world.model.Client->IDT);
  dialog->PresetType = ftReport;
  dialog->TypeChangeable = false;
  dialog->NameEdit()->Text().SetText("Печать списка"_cp);
  dialog->Show();
}

inline void BuildSelectEntityPage(platform::TWinControl* view) {
  TDesignGalleryWorld& world = DesignGalleryWorld();
  auto* dialog = new TOMSelectEntityDialog(view);
  dialog->KeepState = false;
  dialog->SetParent(view);
  dialog->SetBounds(40, 10, 440, 340);
  dialog->Manager().SetRootAddr(std::make_unique<TOMTypeAddr>(world.model.Order->IDT));
  dialog->Show();
  const TOMAttrAddr clients(world.model.Order->IDT, world.model.Clients->IDA, 0);
  if (TKxCustomTreeItem* item = FindEntityTreeItem(*dialog->Tree(), &clients)) {
    item->SetExpanded(true);
    if (item->GetCount() > 0) dialog->Tree()->SelectItem(item->GetChild(0));
  }
}

inline void BuildFormLoadOptionsPage(platform::TWinControl* view) {
  TDesignGalleryWorld& world = DesignGalleryWorld();
  auto* panel = new TFormLoadOptPanel(view);
  panel->SetParent(view);
  panel->SetBounds(10, 10, kDesignDialogPageW - 20, kDesignDialogPageH - 20);
  panel->Options = world.options.get();
  panel->LoadValues();
  TKxTree* tree = panel->ClassTree();
  if (tree->Items().Count() > 0 && tree->Items().GetItem(0)->GetCount() > 0)
    tree->SelectItem(tree->Items().GetItem(0)->GetChild(0));
  panel->Show();
}

// The variables of the variable pages: a global "Курс" (a number with a value), a local "Счетчик" and a
// reference to "Курс", all in one data source's list; made once.
struct TVarGalleryWorld {
  TSCVarList list;
  TOMVarAddr rate, counter, ref;
};

inline TVarGalleryWorld& VarGalleryWorld() {
  static TVarGalleryWorld* vars = nullptr;  // lives until the program ends, with the pages
  if (!vars) {
    TDesignGalleryWorld& world = DesignGalleryWorld();
    RegisterOMValueClass();
    vars = new TVarGalleryWorld();
    TOMGlobal& om = world.model.om;
    auto rate = std::make_unique<TOMGlobalVar>();
    rate->Name = "Курс"_cp;
    rate->About = "Курс доллара на сегодня"_cp;
    rate->VarType = om.GetType(15);
    rate->SaveValue = true;
    vars->rate = TOMVarAddr(om.AddVar(std::move(rate))->Index);
    auto counter = std::make_unique<TOMLocalVar>();
    counter->Name = "Счетчик"_cp;
    counter->About = "Номер строки"_cp;
    counter->VarType = om.GetType(15);
    vars->counter = TOMVarAddr(om.AddVar(std::move(counter))->Index);
    auto ref = std::make_unique<TOMRefVar>();
    ref->GlobalVar = static_cast<TOMGlobalVar*>(om.GetVarByAddr(vars->rate));
    vars->ref = TOMVarAddr(om.AddVar(std::move(ref))->Index);
    for (const TOMVarAddr* a : {&vars->rate, &vars->counter, &vars->ref})
      vars->list.Add(std::make_unique<TOMVarAddr>(a->VarID));
    vars->list.GetValue(vars->rate).GetValue().SetText("91");
  }
  return *vars;
}

inline void BuildVarListPage(platform::TWinControl* view) {
  TVarGalleryWorld& vars = VarGalleryWorld();
  auto* panel = new TVarListPanel(view);
  panel->SetParent(view);
  panel->SetBounds(10, 10, kDesignDialogPageW - 20, kDesignDialogPageH - 20);
  panel->List = &vars.list;
  panel->Mode = vmDataSource;
  panel->LoadValues();
  panel->Tree()->SelectItem(FindEntityTreeItem(*panel->Tree(), &vars.counter));
  panel->UpdateActions();
  panel->Show();
}

inline void BuildVarCreatePage(platform::TWinControl* view) {
  VarGalleryWorld();
  auto* dialog = new TVarCreateDialog(view);
  dialog->KeepState = false;
  dialog->SetParent(view);
  dialog->Kind = vkGlobal;
  dialog->SetBounds(40, 20, 440, 320);
  dialog->Show();
  dialog->NameEdit()->Text().SetText("Ставка НДС"_cp);
  const TOMTypeAddr number(15);
  TypeComboSelectAddr(*dialog->TypeCombo(), &number);
  dialog->AboutMemo()->Text().SetText("Действующая ставка налога"_cp);
}

inline void BuildVarPropsPage(platform::TWinControl* view) {
  TVarGalleryWorld& vars = VarGalleryWorld();
  auto* dialog = new TVarPropsDialog(view);
  dialog->KeepState = false;
  dialog->SetParent(view);
  dialog->SetVarAddr(std::make_unique<TOMVarAddr>(vars.rate.VarID));
  dialog->List = &vars.list;
  dialog->SetBounds(40, 10, 440, kVarPropsPageH - 20);
  dialog->Show();
}

inline void BuildVarPlacePage(platform::TWinControl* view) {
  auto* dialog = new TVarPlaceDialog(view);
  dialog->KeepState = false;
  dialog->SetParent(view);
  dialog->Setup({}, nullptr, nullptr);
  dialog->SetBounds(40, 10, dialog->Width(), dialog->Height());
  dialog->Show();
}

inline void BuildDesktopListPage(platform::TWinControl* view) {
  TDesignGalleryWorld& world = DesignGalleryWorld();
  static std::unique_ptr<TOMFormAddr> sales;
  if (!sales) {
    const TType* superclass = world.model.td.Decl->Types().GetSuperclassType();
    GalleryForm(superclass, "Склад"_cp, ftDesktop, fkObject, 10);
    sales = GalleryForm(superclass, "Продажи"_cp, ftDesktop, fkObject, 11);
    GalleryForm(superclass, "Отладка"_cp, ftConstructDesktop, fkObject, 12);
  }
  auto* dialog = new TOMDesktopListDialog(view);
  dialog->KeepState = false;
  dialog->SetParent(view);
  dialog->SetCurrentDesktop(std::make_unique<TOMFormAddr>(sales->IDT, sales->UIDF));
  dialog->SetBounds(150, 20, 220, 300);
  dialog->Show();
}

// A route tree over "Заказ" as a scanner would give it, with the standard output functionals.
inline std::unique_ptr<TMetaRouteTree> GalleryRouteTree(TDesignGalleryWorld& world) {
  TFuncManager& registry = TFuncManager::Instance();
  if (registry.GetCount(kFuncKindOutgoing) == 0) {
    registry.RegisterStandardClasses();
    BindFunctionalsMembers(registry);
  }
  const int32_t atom = registry.IndexOfClassName("TOutFunc_AtomEqual", kFuncKindOutgoing);
  const int32_t hasData = registry.IndexOfClassName("TOutFunc_HaveData", kFuncKindOutgoing);
  auto leaf = [](TMetaRouteTree& node, int32_t ida, int32_t elem, int32_t func) {
    node.Add(std::make_unique<TMetaRouteTree>(std::make_unique<TLastMetaRouteUnit>(ida, elem, false, func)));
  };
  auto step = [](TMetaRouteTree& node, int32_t ida, int32_t elem) -> TMetaRouteTree& {
    node.Add(std::make_unique<TMetaRouteTree>(
        std::make_unique<TInterimMetaRouteUnit>(ida, elem, 0, false, 0, 0, false)));
    return *node.GetLast();
  };
  test::TOMFixture& m = world.model;
  auto tree = std::make_unique<TMetaRouteTree>();
  leaf(*tree, m.OrderName->IDA, 0, atom);
  leaf(*tree, m.OrderName->IDA, 0, hasData);
  TMetaRouteTree& buyer = step(*tree, m.OrderClient->IDA, 0);
  leaf(buyer, m.ClientName->IDA, 0, atom);
  for (int32_t elem : {1, 3}) leaf(buyer, m.Phone->IDA, elem, atom);
  for (int32_t elem : {1, 2}) leaf(step(*tree, m.Clients->IDA, elem), m.ClientName->IDA, 0, atom);
  return tree;
}

inline void BuildRoutePickerPage(platform::TWinControl* view) {
  TDesignGalleryWorld& world = DesignGalleryWorld();
  auto* dialog = new TOMRouteTreeDialog(view);
  dialog->KeepState = false;
  dialog->SetParent(view);
  dialog->SetBounds(10, 10, kDesignDialogPageW - 20, kDesignDialogPageH - 20);
  dialog->RootIDT = world.model.Order->IDT;
  dialog->SetRouteTree(GalleryRouteTree(world));
  dialog->Show();
  dialog->ChooseGroup(TOMRouteTreeDialog::rgAll);
  TKxTreeItemList& items = dialog->RouteTree()->Items();
  for (int32_t i = 0; i < items.Count(); ++i) {
    auto* item = dynamic_cast<TKxTreeItem*>(items.GetItem(i));
    if (item && item->GetCount() > 0) item->SetExpanded(true);
    if (item && item->Text() == world.model.OrderName->Name) dialog->RouteTree()->SelectItem(item);
  }
}

inline void BuildVisualEditorPage(platform::TWinControl* view) {
  ClearSelectorClasses();
  RegisterVisualSelectors();
  auto* sample = new TKxImagePanel(view);
  sample->SetParent(view);
  sample->SetBounds(10, 10, 180, 60);
  sample->SetColor(0xE0F0FF);
  sample->SetFrameWidth(2);
  sample->SetFrameColor1(0x804000);
  sample->Image().SetImageAddr("image");
  sample->Text().SetText("Метка"_cp);
  sample->Text().SetTextStyle(tsVertAlignCenter | tsHorizAlignCenter | tsShadow);
  auto* editor = new TKxVisualEditor(view);
  editor->SetParent(view);
  editor->SetBounds(210, 10, 300, kDesignDialogPageH - 20);
  editor->BuildFor(TControlList{{sample}});
  // The tab with the focus is the one shown.
  if (TKxTab* tab = editor->TabOf(kGroupCaption)) {
    editor->Tabs()->SetTabIndex(editor->Tabs()->IndexOfTab(tab));
    editor->AssignActiveControl(tab);
  }
  sample->Show();
  editor->Show();
}

}  // namespace kx::gallery
