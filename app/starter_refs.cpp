// The starter's reference button beside a good's supplier.
#include "app/starter_refs.h"

#include <memory>

#include "app/starter_app.h"
#include "app/starter_layout.h"
#include "dataparts/dp_attr.h"
#include "dataparts/ref_buttons.h"
#include "objmodel/om_addresses.h"
#include "objmodel/types.h"
#include "scenario/data_source.h"

namespace kx {

void PlaceStarterSupplierButton(TScenarioEntity& form, TCustomDataSource& main, const TType& goodsType, int32_t left,
                                int32_t top) {
  const TAttr* supplier = goodsType.FindAttrByName(kSampleGoodsSupplier);
  if (!supplier) return;
  auto part = std::make_unique<TDPAttr>(nullptr);
  part->SetAttrAddr(std::make_unique<TOMAttrAddr>(goodsType.IDT, supplier->IDA, 0));
  PlaceSampleField(form, main, TDRefButton::StaticClass(), std::move(part),
                   {left, top, kRefButtonSize, kRefButtonSize});
}

}  // namespace kx
