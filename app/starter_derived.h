#pragma once
// The starter's stored derived attributes, which the engine keeps: the good's Сумма (price × quantity),
// the delivery's Количество and its line total Сумма (quantity × the price of the good it names), and
// the supplier's «Сумма остатков» (the sum of Сумма over the supplier's goods) and «Количество товаров»
// (the sum of the quantities of its goods, fed by a passive connection: it changes only when
// recalculated, as the desktop's «Пересчет» does, so it lags behind new goods). They are built through
// the metadata constructor as a designer's change builds them: each is an attribute with a calculating
// functional fed by connections (socket chains laid by the constructor); the deliveries of a good and
// the goods of a supplier are back lists kept from the references «Поставка».«Товар» and
// «Товар».«Поставщик». Deleting a good deletes its deliveries (the back list's deletion trigger).
//
// A store made by an older starter gets what is missing at the next making (AddStarterDerivedAttrs in
// the running designer start), and its objects get their derived values computed once.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/text.h"

namespace kx {

class TMetaConstructor;

inline constexpr std::string_view kSampleGoodsAmount = "Сумма"_cp;
inline constexpr std::string_view kSampleGoodsDeliveries = "Поставки"_cp;
inline constexpr std::string_view kSampleSupplierGoods = "Товары"_cp;
inline constexpr std::string_view kSampleSupplierStockSum = "Сумма остатков"_cp;
inline constexpr std::string_view kSampleSupplierGoodsCount = "Количество товаров"_cp;
inline constexpr std::string_view kSampleDeliveryQuantity = "Количество"_cp;
inline constexpr std::string_view kSampleDeliveryAmount = "Сумма"_cp;
// The quantities the sample deliveries get, in the order they are made.
inline constexpr int32_t kSampleDeliveryQuantities[] = {10, 4, 6, 8};

// True when the declaration in the constructor lacks one of the derived attributes (or the back lists
// they read) while the classes they belong to exist.
bool StarterDerivedMissing(TMetaConstructor& constructor);
// The derived attributes that are missing, with their back lists and connections, inside the caller's
// alteration session; nothing without the goods, supplier and delivery classes.
void AddStarterDerivedAttrs(TMetaConstructor& constructor);
// In a designer start: adds what is missing to the running declaration (its own alteration session),
// then computes the derived values of every good, delivery and supplier once (its own modify session).
// True when it changed the declaration.
bool UpgradeStarterDerived();
// In a designer start: every supplier's «Количество товаров» recalculated (its own modify session);
// nothing without the attribute.
void RecalcStarterGoodsCounts();
// With the data started: one line a supplier (name | «Сумма остатков»), in the order they were made.
std::vector<std::string> StarterSupplierLines();
// With the data started: one line a supplier (name | «Количество товаров» as stored), in the order they
// were made.
std::vector<std::string> StarterGoodsCountLines();
// With the data started: one line a delivery (the good's name | quantity | line total), in the order
// they were made.
std::vector<std::string> StarterDeliveryTotalLines();

}  // namespace kx
