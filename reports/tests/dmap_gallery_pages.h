#pragma once
// The object map's gallery pages, built on a view control: a locked map with an element of each view kind
// (a label, a picture, an attribute value and a logic picture) and the attribute value hot, the same map
// in the layout-editing state with its grid and a selected element, and the element-kind dialog. The
// templates are components of the view; the values are given to the views as a direct selection would
// answer them. Used by tools/kx_reports_gallery and its test.
#include <memory>
#include <string>

#include "controls/containers.h"
#include "platform/codepage.h"
#include "reports/dmap_dialogs.h"
#include "reports/dmap_templates.h"
#include "platform/ui/application.h"
#include "reports/dmap_views.h"
#include "reports/tests/report_gallery_pages.h"
#include "values/kx_image.h"
#include "values/path_atoms.h"
#include "values/typed_values.h"

namespace kx::gallery {

// Gives the view's slot an object and the value its reading answered.
inline void GiveMapValue(TDMapViewCustom& view, uint32_t object, const TAtomValue& value) {
  std::unique_ptr<TOMDObjAddr> address = TOMDObjAddr::Create(object);
  view.SetSlotObject(1, address.get());
  TSelObjInfo& slot = view.Slot(1);
  slot.Task = std::make_unique<TSingleReaderTask>(&address->DataAddr(), nullptr, 0);
  TCellPtr cell(WriteAtomValueToRecord(&value));
  slot.Task->SetResult(cell.get());
  view.RefreshValue();
}

inline TMapCtrl* BuildMapPage(platform::TWinControl* view, bool editing) {
  RegisterAtomCellClasses();  // the values travel as atom cells
  RegisterOMAddrClasses();
  auto* page = new TMapCtrl(view);
  page->SetBaseScale(kReportGalleryScale, kReportGalleryScale);
  page->SetBounds(8, 8, kReportPageW - 16, kReportPageH - 16);
  page->SetParent(view);
  page->HotTimer()->SetEnabled(false);  // the pictures do not depend on where the pointer is
  page->SetMapPageSize(2000, 1400);

  auto* label = new TTextDMapAttr(view);
  auto* picture = new TPictureDMapAttr(view);
  if (std::unique_ptr<TKxImage> image = LoadKxImageByName("res>ok")) picture->Picture().Picture.reset(image->SaveToCell());
  auto* value = new TDataValueDMapAttr(view);
  auto* logic = new TLogicPicDMapAttr(view);
  if (std::unique_ptr<TKxImage> image = LoadKxImageByName("res>ok")) logic->Picture().Picture.reset(image->SaveToCell());
  if (std::unique_ptr<TKxImage> image = LoadKxImageByName("res>help")) logic->PictureEmpty().Picture.reset(image->SaveToCell());

  const auto place = [page](TCustomDMapAttr* element, const TRect& bounds) {
    std::unique_ptr<TDMapViewCustom> made = CreateDMapView(element, nullptr);
    TDMapViewCustom* placed = made.release();
    placed->SetParentObject(page);
    placed->SetBoundsRect(bounds);
    return placed;
  };
  auto* heading = place(label, {100, 100, 1900, 300});
  heading->SetText(platform::Utf8ToCp1251("Склад 1: стеллажи"));
  place(picture, {100, 400, 500, 800});
  TDMapViewCustom* name = place(value, {600, 400, 1300, 600});
  GiveMapValue(*name, 7, TAtomString(platform::Utf8ToCp1251("Клещи")));
  TDMapViewCustom* stock = place(logic, {1400, 400, 1800, 800});
  GiveMapValue(*stock, 7, TAtomLogic(true));
  place(value, {600, 700, 1300, 900})->RefreshValue();  // no object: "?"

  if (editing) {
    page->SetPageOptions(rpoGrid);
    name->SetSelected(true);
  } else {
    page->SetPageOptions(rpoNoMouseEdit);
    page->SetHotItem(name);
  }
  return page;
}

// The element-kind dialog over a scheme resource of four templates, the attribute value selected. The
// resource is a component of the view; the dialog stands on a plain desktop panel.
inline void BuildMapKindDialogPage(platform::TWinControl* view) {
  auto* desktop = new TKxCustomPanel(view);
  desktop->SetParent(view);
  desktop->SetAlign(platform::alClient);
  desktop->SetColor(0x808000);
  auto* resource = new TScenarioEntity(view);
  const auto add = [view, resource](TCustomDMapAttr* element, const char* name) {
    element->SetParentEntity(resource);
    element->SetTemplateName(platform::Utf8ToCp1251(name));
  };
  add(new TTextDMapAttr(view), "Заголовок");
  add(new TPictureDMapAttr(view), "Стеллаж");
  add(new TDataValueDMapAttr(view), "Наименование товара");
  add(new TLogicPicDMapAttr(view), "В наличии");
  static TPutElemParams grid;  // the options button is enabled with a grid
  auto* d = new TDMapSelectElemKindDialog(desktop);
  d->SetParent(desktop);
  d->SetBounds(40, 30, 380, 300);
  d->Setup(resource, &grid);
  d->Show();
  d->Tree()->SelectItem(d->Tree()->Items().GetItem(2));
  d->UpdateOk();
  platform::Application->ProcessMessages();
}

inline void BuildMapLockedPage(platform::TWinControl* view) { BuildMapPage(view, false); }
inline void BuildMapLayoutPage(platform::TWinControl* view) { BuildMapPage(view, true); }

}  // namespace kx::gallery
