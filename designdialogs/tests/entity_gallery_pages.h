#pragma once
// The gallery pages of the entity property dialog and the object-model browser
// (tools/kx_designdialogs_gallery.cpp):
//   "entity_props"  "Свойства сущности" of an editable field on its "Метод получения данных" page: the
//                   receiver kind "Текст" with the part's own panel ("Редакция") on "Свойства"; the page
//                   list holds «Список получателей свойств» whole
//   "om_browser"    "Браузер объектной модели" over the model of attr_gallery_pages.h, grouped by
//                   inheritance, "Работник" selected with its plain attributes and relation ends
// The browser takes the outward model of attr_gallery_pages.h, so it comes after the other pages.
#include <memory>

#include "dataparts/editable_data_field.h"
#include "designdialogs/ds_entity_page.h"
#include "designdialogs/entity_prop_dialog.h"
#include "designdialogs/om_browser.h"
#include "designdialogs/tests/attr_gallery_pages.h"
#include "controls/tree_search.h"
#include "objmodel/om_addresses.h"
#include "scenario/data_part.h"
#include "scenario/dp_prop_list.h"
#include "scenario/entity_addresses.h"

namespace kx::gallery {

inline constexpr int kEntityPropsPageW = 640, kEntityPropsPageH = 420;
inline constexpr int kOMBrowserPageW = 720, kOMBrowserPageH = 760;

// A text receiver with two actions and the edit-mode panel, and a number receiver without a panel.
class TGalleryTextPart : public TDPCustomText {
  KX_CLASS(TGalleryTextPart, TDPCustomText)
 public:
  explicit TGalleryTextPart(platform::TComponent* owner) : TDPCustomText(owner) {
    const char* names[] = {"Select", "Clear"};
    const std::string_view captions[] = {"Выбрать из списка"_cp, "Очистить"_cp};
    for (int i = 0; i < 2; ++i) {
      auto* action = new TDPAction(this);
      action->SetName(names[i]);
      action->SetCaption(captions[i]);
      action->Selected = i == 0;
      Actions().Add(action);
    }
  }
  std::unique_ptr<TAtomVal> CreateValue() override { return nullptr; }
  const TClassInfo* PropPanelClass() const override { return &TDataPartPropPanel::StaticClass(); }
  void KindCaption(std::string& text) const override { text = "Текст"_cp; }
};
class TGalleryNumberPart : public TCustomDataPart {
  KX_CLASS(TGalleryNumberPart, TCustomDataPart)
 public:
  using TCustomDataPart::TCustomDataPart;
  std::unique_ptr<TAtomVal> CreateValue() override { return nullptr; }
  void KindCaption(std::string& text) const override { text = "Число"_cp; }
};

// A field that lists the data-part page, the general page and the page of its properties' receivers
// (the longest caption of the page list).
class TGalleryField : public TEditableDataFieldCustom {
  KX_CLASS(TGalleryField, TEditableDataFieldCustom)
 public:
  using TEditableDataFieldCustom::TEditableDataFieldCustom;
  bool AcceptsValue(const TValueDescriptor&) const override { return true; }
  bool CanPlaceOn(const TCustomScenarioEntity*) const override { return true; }
  void GetPropPanelClasses(std::vector<const TClassInfo*>& list) const override {
    list = {&TSEDataPartPropPanel::StaticClass(), &TSEDSPropPanel::StaticClass(), &TDPListPropPanel::StaticClass()};
  }
};

inline void BuildEntityPropsPage(platform::TWinControl* view) {
  for (const TClassInfo* cls : {&TGalleryTextPart::StaticClass(), &TGalleryNumberPart::StaticClass()})
    if (!DataPartClasses().FindClassOrNil(cls->Name())) DataPartClasses().RegisterClass(*cls);
  static TGalleryField* field = nullptr;  // lives until the program ends, with the page
  if (!field) {
    field = new TGalleryField(nullptr);
    field->SetDataPart(std::make_unique<TGalleryTextPart>(nullptr));
  }
  auto* dialog = new TSEPropDialog(view);
  dialog->KeepState = false;
  dialog->SetParent(view);
  dialog->SetEntity(field);
  dialog->Show();
  dialog->SetBounds(10, 10, kEntityPropsPageW - 20, kEntityPropsPageH - 20);
}

inline void BuildOMBrowserPage(platform::TWinControl* view) {
  TAttrGalleryModel& model = AttrGalleryModel();
  auto* browser = new TOMBrowserDialog(view);
  browser->KeepState = false;
  browser->SetParent(view);
  browser->Show();
  browser->SetBounds(10, 10, kOMBrowserPageW - 20, kOMBrowserPageH - 20);
  for (TKxCustomTreeItem* item : browser->ClassTree()->GetAllItems())
    if (const auto* a = dynamic_cast<const TOMTypeAddr*>(GetControlEntityAddr(item)); a && a->IDT == model.Worker)
      browser->ClassTree()->SelectItem(item);
}

}  // namespace kx::gallery
