#pragma once
// The gallery pages of the attribute and relation dialogs (tools/kx_designdialogs_gallery.cpp), over a
// small model made by the real metadata constructor:
//   "attr_props_relation"  "Свойства атрибута" of the list end "Работники" of "Отдел": its tree of pages
//                          with the relation, sortings and triggers pages
//   "relation_create"      "Создание перечислимого отношения" from "Отдел", the class "Смена" chosen and
//                          the multiplicity 3 typed
// The model is "Отдел" ("Название"), "Работник" ("Имя", "Стаж") and "Смена", with a single relation
// "Работник"."Отдел" / "Отдел"."Работники". Building it takes the outward object model over from the
// other pages' test model, so these pages come last; the model lives until the program ends. Its form
// configuration goes to a folder of its own; the gallery's working folder is back once the model is made.
#include <memory>
#include <string>

#include "construction/meta_constructor.h"
#include "construction/relation.h"
#include "construction/route_scanner.h"
#include "construction/source_scaners.h"
#include "construction/struct_alteration.h"
#include "controls/combo_box.h"
#include "controls/kx_edit.h"
#include "designdialogs/attr_dialogs.h"
#include "designdialogs/relation_dialogs.h"
#include "designdialogs/tests/design_model.h"
#include "functionals/functionals_library.h"
#include "objmodel/attrs.h"
#include "objmodel/declaration.h"
#include "objmodel/func_manager.h"
#include "objmodel/meta_obj.h"
#include "objmodel/om_addresses.h"
#include "objmodel/om_entities.h"
#include "objmodel/type_plugins.h"
#include "objmodel/types.h"
#include "platform/file_io.h"
#include "platform/tests/temp_folder.h"

namespace kx::gallery {

inline constexpr int kAttrPropsPageW = 780, kAttrPropsPageH = 480;
inline constexpr int kRelationCreatePageW = 340, kRelationCreatePageH = 260;

struct TAttrGalleryModel {
  std::string galleryFolder = platform::WorkingFolder();
  testing::TempFolder scenarioFolder;
  std::unique_ptr<TMetaConstructor> constructor;
  std::unique_ptr<TScopedMetaConstructor> published;
  int32_t Dept = 0, Worker = 0, Shift = 0;

  TAttrGalleryModel() {
    // The other pages' outward model goes; this one takes its place.
    GetOMGlobal().Done();
    StartDesignModel(constructor, [&] { Build(); });
    published = std::make_unique<TScopedMetaConstructor>(constructor.get());
    GetOMGlobal().Init(1);
    platform::SetWorkingFolder(galleryFolder);
  }

 private:
  void Build() {
    TTypes& types = constructor->GetTypes();
    const uint8_t classKind = types.GetType(31)->kind;
    auto attr = [&](int32_t IDT, std::string_view name, int32_t valueIDT) {
      const TType& value = *types.GetType(valueIDT);
      constructor->CreateAttrObj(IDT, name, 0, value.Exactness, "", 0, 0, nullptr, nullptr, 0, value);
    };
    Dept = constructor->CreateTypeObj("Отдел"_cp, classKind, 31)->IDT;
    Worker = constructor->CreateTypeObj("Работник"_cp, classKind, 31)->IDT;
    Shift = constructor->CreateTypeObj("Смена"_cp, classKind, 31)->IDT;
    attr(Dept, "Название"_cp, 10);
    attr(Worker, "Имя"_cp, 10);
    attr(Worker, "Стаж"_cp, 14);
    constructor->CreateRelation(false, *types.GetType(Worker), 0, nullptr, 0, nullptr, 1, 0, rkSingle,
                                "Работники"_cp, "Отдел"_cp, *types.GetType(Dept));
  }
};

inline TAttrGalleryModel& AttrGalleryModel() {
  static TAttrGalleryModel* model = nullptr;  // lives until the program ends, with the pages
  if (!model) model = new TAttrGalleryModel();
  return *model;
}

inline void BuildAttrPropsRelationPage(platform::TWinControl* view) {
  TAttrGalleryModel& model = AttrGalleryModel();
  const TType& dept = *model.constructor->GetTypes().GetType(model.Dept);
  auto* dialog = new TOMAttrPropDialog(view);
  dialog->KeepState = false;
  dialog->SetParent(view);
  dialog->SetAttrAddr(std::make_unique<TOMAttrAddr>(model.Dept, dept.FindAttrByName("Работники"_cp)->IDA, 0));
  dialog->Show();
  dialog->SetBounds(10, 10, kAttrPropsPageW - 20, kAttrPropsPageH - 20);
}

inline void BuildRelationCreatePage(platform::TWinControl* view) {
  TAttrGalleryModel& model = AttrGalleryModel();
  auto* dialog = new TOMRelationCreateDialog(view);
  dialog->KeepState = false;
  dialog->SetParent(view);
  dialog->SetTypeAddr(std::make_unique<TOMTypeAddr>(model.Dept));
  dialog->RelKind = rkEnumeration;
  dialog->Show();
  dialog->SetBounds(20, 20, kRelationCreatePageW - 40, dialog->Height());
  dialog->ClassCombo()->SelectByData(model.Shift);
  dialog->MultiplicityEdit()->Text().SetText("3");
}

}  // namespace kx::gallery
