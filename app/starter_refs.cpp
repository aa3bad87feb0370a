// The starter's reference button beside a good's supplier.
#include "app/starter_refs.h"

#include <memory>

#include "app/starter_app.h"
#include "app/starter_layout.h"
#include "dataparts/dp_attr.h"
#include "dataparts/ref_buttons.h"
#include "designer/design_forms.h"
#include "objmodel/attrs.h"
#include "objmodel/declaration.h"
#include "objmodel/om_addresses.h"
#include "objmodel/om_entities.h"
#include "objmodel/types.h"
#include "scenario/data_source.h"

namespace kx {
namespace {

// The icon's place on the desktop: left of the photo, under the fields.
constexpr int32_t kSuppliersIconLeft = 20, kSuppliersIconTop = 540;

// The superclass's list attribute whose elements are the suppliers; none.
const TAttr* SuppliersListOfSuperclass(const TTypes& types) {
  // Either class may be absent from the declaration; null then tells the caller to place no icon.
  const TType* supplier = types.FindByName(kSampleSupplierClass);
  const TType* superclass = types.GetSuperclassType();
  if (!supplier || !superclass) return nullptr;
  // Takes the first live list attribute in the superclass's order. Types are compared by pointer,
  // which works because both come from the same TTypes.
  for (TAttr* attr = nullptr; superclass->NextAttr(attr);)
    if (!attr->Deleted && attr->IsList() && attr->AType == supplier) return attr;
  return nullptr;
}

}  // namespace

void PlaceStarterSupplierButton(TScenarioEntity& form, TCustomDataSource& main, const TType& goodsType, int32_t left,
                                int32_t top) {
  const TAttr* supplier = goodsType.FindAttrByName(kSampleGoodsSupplier);
  if (!supplier) return;
  auto part = std::make_unique<TDPAttr>(nullptr);
  // The address pairs the class's IDT with the attribute's IDA, so the button is bound to the
  // supplier attribute of whichever good the form's main source holds.
  part->SetAttrAddr(std::make_unique<TOMAttrAddr>(goodsType.IDT, supplier->IDA, 0));
  PlaceSampleField(form, main, TDRefButton::StaticClass(), std::move(part),
                   {left, top, kRefButtonSize, kRefButtonSize});
}

void PlaceStarterSuppliersIcon(TDesignDesktop& desktop) {
  TDeclaration* declaration = GetOMGlobal().Declaration();
  TCustomDataSource* root = desktop.GetDataSource();
  if (!declaration || !root) return;
  // The result is tested before anything is built, so a declaration without such a list leaves the
  // desktop unchanged.
  const TAttr* list = SuppliersListOfSuperclass(declaration->Types());
  if (!list) return;
  auto part = std::make_unique<TDPAttr>(nullptr);
  // Here the IDT is the superclass's, not the supplier's: the list attribute belongs to the
  // superclass, and the icon reads it from the desktop's root source.
  part->SetAttrAddr(std::make_unique<TOMAttrAddr>(declaration->Types().GetSuperclassType()->IDT, list->IDA, 0));
  TEditableDataFieldCustom* icon = PlaceSampleField(desktop, *root, TDRefIcon::StaticClass(), std::move(part),
                                                    {kSuppliersIconLeft, kSuppliersIconTop, kRefIconSize, kRefIconSize});
  // The caption goes on after placing, because it needs the finished field that PlaceSampleField
  // returns.
  SetSampleCaption(*icon, kStarterSuppliersFormCaption);
}

}  // namespace kx
