#pragma once
// The form configuration pages of the designer gallery (tools/kx_designer_gallery.cpp), over the test
// object model (scenario/tests/om_fixture.h) with three configurations: the base, "Проба" under it
// (current) and "Склад" under "Проба":
//   "res_conf"    "Конфигурации форм": the tree with "Проба" marked current and "Склад" selected
//   "conf_props"  the properties of "Проба": its name and its forms by class ("Клиент" two, "Заказ" one),
//                 two forms selected
// The model lives until the program ends. Include this header before the window layer's: the test
// object model must not see its socket type.
#include "scenario/tests/om_fixture.h"

#include <memory>

#include "designer/res_conf_dialogs.h"
#include "objmodel/form_conf.h"
#include "objmodel/om_forms.h"
#include "scenario/entity_addresses.h"

namespace kx::gallery {

struct TResConfGalleryWorld {
  test::TOMFixture model;
  TFRConfiguration* trial = nullptr;
  TFRConfiguration* store = nullptr;
};

inline TResConfGalleryWorld& ResConfGalleryWorld() {
  static TResConfGalleryWorld* world = nullptr;  // lives until the program ends, with the pages
  if (!world) {
    world = new TResConfGalleryWorld();
    TFRConfManager& m = *world->model.om.FormsConf();
    auto conf = [&m](std::string_view name, std::string_view guid, std::string_view parent) {
      auto c = std::make_unique<TFRConfiguration>();
      c->Name = std::string(name);
      c->GUID = std::string(guid);
      c->ParentGUID = std::string(parent);
      return m.AddConfiguration(std::move(c));
    };
    world->trial = conf("Проба"_cp, "6A1D3C0B2E4F4A6B8C9D0E1F2A3B4C5D", kBaseConfGUID);
    world->store = conf("Склад"_cp, "0F1E2D3C4B5A69788796A5B4C3D2E1F0", world->trial->GUID);
    m.SetCurrentConfiguration(world->trial);
    // Forms of fixed GUIDs (last byte `mark`), so that the store lists them in the same order every run.
    auto form = [&](const TType* type, std::string_view name, TFormType formType, TFormKind kind, uint8_t mark) {
      std::unique_ptr<TFormModifier> modifier = TFormModifier::CreateNewForm();
      modifier->IDT = type->IDT;
      modifier->Decl.FormGUID = TGUID{};
      modifier->Decl.FormGUID.Bytes[0] = 0x5B;
      modifier->Decl.FormGUID.Bytes[15] = mark;
      modifier->Decl.Name = std::string(name);
      modifier->Decl.Type = formType;
      modifier->Decl.Kind = kind;
      modifier->SaveForm();
    };
    form(world->model.Client, "Карточка клиента"_cp, ftClass, fkObject, 1);
    form(world->model.Client, "", ftClass, fkList, 2);
    form(world->model.Order, "Печать заказа"_cp, ftReport, fkObject, 3);
  }
  return *world;
}

inline void BuildResConfPage(platform::TWinControl* view) {
  TResConfGalleryWorld& world = ResConfGalleryWorld();
  auto* dialog = new TResConfDialog(view);
  dialog->KeepState = false;
  dialog->SetParent(view);
  dialog->SetBounds(10, 10, 420, 320);
  dialog->Show();
  dialog->SelectConf(world.store);
}

inline void BuildConfPropsPage(platform::TWinControl* view) {
  TResConfGalleryWorld& world = ResConfGalleryWorld();
  auto* dialog = new TConfProps(view);
  dialog->KeepState = false;
  dialog->SetParent(view);
  dialog->SetBounds(10, 10, 460, 400);
  dialog->SetConf(world.trial);
  dialog->Show();
  TKxTree* tree = dialog->FormsTree();
  const std::vector<TKxCustomTreeItem*> items = tree->GetAllItems();
  int selected = 0;
  for (TKxCustomTreeItem* item : items)
    if (item->Data && selected < 2) {
      item->SetSelected(true);
      ++selected;
    }
  dialog->UpdateCommands();
}

}  // namespace kx::gallery
