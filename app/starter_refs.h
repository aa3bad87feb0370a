#pragma once
// The starter's reference button beside Поставщик on the good's form, which opens the good's supplier
// in the supplier's form, and the desktop's icon «Поставщики», which opens the list of the suppliers;
// laid out while the forms are built in the layout session.
#include <cstdint>

namespace kx {

class TCustomDataSource;
class TDesignDesktop;
class TScenarioEntity;
class TType;

// A reference button over the good's Поставщик at `left`, `top` of the form; nothing when the class has no
// Поставщик.
void PlaceStarterSupplierButton(TScenarioEntity& form, TCustomDataSource& main, const TType& goodsType, int32_t left,
                                int32_t top);

// The desktop's icon over the root object's list of suppliers (the superclass's end of the suppliers'
// link to their superobject), at x 20, y 540 with its caption below; a click opens the suppliers' list
// form. Nothing when the declaration has no «Поставщик» or the superclass holds no list of them.
void PlaceStarterSuppliersIcon(TDesignDesktop& desktop);

}  // namespace kx
