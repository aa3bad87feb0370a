#pragma once
// The starter's reference button beside Поставщик on the good's form, which opens the good's supplier
// in the supplier's form; laid out while the form is built in the layout session.
#include <cstdint>

namespace kx {

class TCustomDataSource;
class TScenarioEntity;
class TType;

// A reference button over the good's Поставщик at `left`, `top` of the form; nothing when the class has no
// Поставщик.
void PlaceStarterSupplierButton(TScenarioEntity& form, TCustomDataSource& main, const TType& goodsType, int32_t left,
                                int32_t top);

}  // namespace kx
