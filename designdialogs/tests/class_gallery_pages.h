#pragma once
// The gallery pages of the class and type dialogs (tools/kx_designdialogs_gallery.cpp), over the model of
// attr_gallery_pages.h (made by the real metadata constructor):
//   "class_create"  "Создание класса" under the superclass with "Создать атрибут" checked: the proposed
//                   class name, the attribute "Наименование" of the string type and "Основной ключ"
//   "class_props"   "Свойства класса" of "Отдел" on its main page
//   "type_create"   "Создание нового типа" under "Число": the proposed name, the exactness and the template
// Like the attribute pages they take the outward model over, so they come last.
#include <memory>

#include "controls/check_box.h"
#include "designdialogs/class_dialogs.h"
#include "designdialogs/tests/attr_gallery_pages.h"
#include "objmodel/om_addresses.h"

namespace kx::gallery {

inline constexpr int kClassCreatePageW = 380, kClassCreatePageH = 400;
inline constexpr int kClassPropsPageW = 740, kClassPropsPageH = 460;
inline constexpr int kTypeCreatePageW = 380, kTypeCreatePageH = 330;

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

}  // namespace kx::gallery
