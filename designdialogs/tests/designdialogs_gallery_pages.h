#pragma once
// The pages of the design-dialog gallery (tools/kx_designdialogs_gallery.cpp), over the test object model
// (scenario/tests/om_fixture.h) with a few forms declared on it:
//   "form_list"          "Список форм" of "Клиент": its data forms and its report form by group, the
//                        modify default marked, the data form "Карточка" selected
//   "form_create"        "Создание формы" for "Клиент", the report type preset and fixed
//   "select_entity"      "Выбор сущности" over "Заказ" with "Клиенты" opened to its elements
//   "form_load_options"  the form-load options page of "Заказ" and its subclass, the subclass selected
//                        and its modify form forbidden
//   "visual_editor"      "Редактор визуальных свойств" over a framed image panel with a caption, its
//                        "Подпись" tab shown
// The model and the forms live until the program ends. Include this header before the window layer's:
// the test object model must not see its socket type.
#include "scenario/tests/om_fixture.h"

#include <memory>

#include "controls/dialogs.h"
#include "controls/kx_edit.h"
#include "controls/kx_tree.h"
#include "designdialogs/class_forms.h"
#include "designdialogs/form_pickers.h"
#include "designdialogs/om_pickers.h"
#include "designdialogs/visual_editor.h"
#include "designdialogs/visual_selectors.h"
#include "controls/tab_control.h"
#include "objmodel/om_forms.h"
#include "scenario/entity_addresses.h"
#include "scenario/form_load_options.h"

namespace kx::gallery {

inline constexpr int kDesignDialogPageW = 520, kDesignDialogPageH = 360;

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
