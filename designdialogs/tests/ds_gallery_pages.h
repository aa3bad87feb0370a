#pragma once
// The data-source pages of the design-dialog gallery (tools/kx_designdialogs_gallery.cpp), over the
// gallery's test object model:
//   "ds_props"        "Свойства источника данных" of the list source "Заказы" of "Заказ", its tree of
//                     pages with "Основные" shown
//   "ds_link_create"  "Создание связи" for the object source "Покупатель" of "Клиент": the first candidate
//                     "Заказы" chosen as its master and its first link attribute "Покупатель"
// The data sources live until the program ends, in one directory without a group.
#include <memory>

#include "designdialogs/ds_dialogs.h"
#include "designdialogs/ds_links.h"
#include "designdialogs/tests/designdialogs_gallery_pages.h"
#include "scenario/data_source.h"

namespace kx::gallery {

struct TDSGallerySources {
  TDSDirectory directory;
  TCustomDataSource* orders = nullptr;
  TCustomDataSource* order = nullptr;
  TCustomDataSource* buyer = nullptr;
};

inline TDSGallerySources& DSGallerySources() {
  static TDSGallerySources* sources = nullptr;  // lives until the program ends, with the pages
  if (!sources) {
    test::TOMFixture& m = DesignGalleryWorld().model;
    sources = new TDSGallerySources();
    auto add = [&](std::string_view name, const TType* type, bool list) {
      auto* ds = new TCustomDataSource(nullptr);
      ds->SetName(name);
      ds->SetClassAddr(std::make_unique<TOMTypeAddr>(type->IDT));
      ds->SetIsList(list);
      ds->SetDirectoryIndex(sources->directory.GetCount() + 1);
      ds->SetDirectory(&sources->directory);
      return ds;
    };
    sources->orders = add("Заказы"_cp, m.Order, true);
    sources->order = add("Заказ"_cp, m.Order, false);
    sources->buyer = add("Покупатель"_cp, m.Client, false);
  }
  return *sources;
}

inline void BuildDSPropsPage(platform::TWinControl* view) {
  TDSGallerySources& sources = DSGallerySources();
  auto* dialog = new TDSPropsDialog(view);
  dialog->KeepState = false;
  dialog->SetParent(view);
  dialog->SetBounds(10, 10, kDesignDialogPageW - 20, kVarPropsPageH - 20);
  dialog->Source = sources.orders;
  dialog->Show();
}

inline void BuildDSLinkCreatePage(platform::TWinControl* view) {
  TDSGallerySources& sources = DSGallerySources();
  auto* dialog = new TDSLinkCreateDialog(view);
  dialog->KeepState = false;
  dialog->SetParent(view);
  dialog->SetBounds(100, 100, 320, 140);
  dialog->Source = sources.buyer;
  dialog->Show();
}

}  // namespace kx::gallery
