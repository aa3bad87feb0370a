#pragma once
// The gallery pages of the class and type dialogs (tools/kx_designdialogs_gallery.cpp), over the model of
// attr_gallery_pages.h (made by the real metadata constructor):
//   "class_create"  "Создание класса" under the superclass with "Создать атрибут" checked: the proposed
//                   class name, the attribute "Наименование" of the string type and "Основной ключ"
//   "class_props"   "Свойства класса" of "Отдел" on its main page
//   "type_create"   "Создание нового типа" under "Число": the proposed name, the exactness and the template
//   "analytic_create"  "Создать аналитический атрибут" of "Отдел", a totalization: the name typed, the
//                   source "Работники" to "Стаж" and the key "Имя" chosen
// Like the attribute pages they take the outward model over, so they come last.
#include <memory>

#include "controls/check_box.h"
#include "controls/kx_edit.h"
#include "designdialogs/analytic_create.h"
#include "designdialogs/class_dialogs.h"
#include "designdialogs/tests/attr_gallery_pages.h"
#include "objmodel/func_manager.h"
#include "objmodel/meta_routes.h"
#include "objmodel/om_addresses.h"

namespace kx::gallery {

inline constexpr int kClassCreatePageW = 380, kClassCreatePageH = 400;
inline constexpr int kClassPropsPageW = 740, kClassPropsPageH = 460;
inline constexpr int kTypeCreatePageW = 380, kTypeCreatePageH = 330;
inline constexpr int kAnalyticPageW = 500, kAnalyticPageH = 280;

inline void BuildClassCreatePage(platform::TWinControl* view) {
  AttrGalleryModel();
  auto* dialog = new TOMClassCreateDialog(view);
  dialog->KeepState = false;
  dialog->SetParent(view);
  dialog->Kind = ckClass;
  dialog->SetParentAddr(std::make_unique<TOMTypeAddr>(30));
  dialog->Show();
  dialog->CreateAttrBox()->SetChecked(true);
  dialog->SetBounds(20, 20, kClassCreatePageW - 40, dialog->Height());
}

inline void BuildClassPropsPage(platform::TWinControl* view) {
  TAttrGalleryModel& model = AttrGalleryModel();
  auto* dialog = new TOMClassPropsDialog(view);
  dialog->KeepState = false;
  dialog->SetParent(view);
  dialog->SetTypeAddr(std::make_unique<TOMTypeAddr>(model.Dept));
  dialog->Show();
  dialog->SetBounds(10, 10, kClassPropsPageW - 20, kClassPropsPageH - 20);
}

inline void BuildTypeCreatePage(platform::TWinControl* view) {
  AttrGalleryModel();
  auto* dialog = new TOMTypeDialog(view);
  dialog->KeepState = false;
  dialog->SetParent(view);
  dialog->SetAncestorAddr(std::make_unique<TOMTypeAddr>(15));
  dialog->Show();
  dialog->SetBounds(20, 20, kTypeCreatePageW - 40, dialog->Height());
}

inline void BuildAnalyticCreatePage(platform::TWinControl* view) {
  TAttrGalleryModel& model = AttrGalleryModel();
  const TTypes& types = model.constructor->GetTypes();
  const TType& dept = *types.GetType(model.Dept);
  const TType& worker = *types.GetType(model.Worker);
  const TFuncManager& registry = TFuncManager::Instance();
  auto* dialog = new TOMAnalyticCreate(view);
  dialog->KeepState = false;
  dialog->SetParent(view);
  dialog->SetTypeAddr(std::make_unique<TOMTypeAddr>(model.Dept));
  dialog->Show();
  dialog->SetBounds(20, 20, kAnalyticPageW - 40, dialog->Height());
  dialog->AdjustHeight();
  dialog->NameEdit()->Text().SetText("Стаж по именам"_cp);
  dialog->TotalBox()->SetChecked(true);
  auto source = TMetaRoute::CreateTo(worker.FindAttrByName("Стаж"_cp)->IDA, 0,
                                     registry.IndexOfClassName("TOutFunc_AtomEqualContext", kFuncKindOutgoing), false);
  source->Path.AddStep(dept.FindAttrByName("Работники"_cp)->IDA, 0, 0, false, 0, 0, false);
  dialog->SetSourceRoute(std::move(source));
  dialog->SetKeyRoute(TMetaRoute::CreateTo(worker.FindAttrByName("Имя"_cp)->IDA, 0,
                                           registry.IndexOfClassName("TOutFunc_AtomEqual", kFuncKindOutgoing), false));
}

}  // namespace kx::gallery
