// The starter's stored derived attributes, built through the metadata constructor.
#include "app/starter_derived.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/starter_app.h"
#include "app/starter_gantt.h"
#include "construction/connection.h"
#include "construction/decl_props.h"
#include "construction/meta_constructor.h"
#include "construction/virtual_attr.h"
#include "engine/data_engine.h"
#include "engine/data_starter.h"
#include "engine/quick_actions.h"
#include "engine/session_context.h"
#include "engine/struct_val.h"
#include "engine/transaction_engine.h"
#include "foundation/cells.h"
#include "foundation/errors.h"
#include "objmodel/attrs.h"
#include "objmodel/decl_keeper.h"
#include "objmodel/declaration.h"
#include "objmodel/func_manager.h"
#include "objmodel/meta_files.h"
#include "objmodel/meta_routes.h"
#include "objmodel/shown_value_text.h"
#include "objmodel/types.h"
#include "platform/scope_exit.h"

namespace kx {
namespace {

// Amounts keep two decimals, as the price does.
constexpr int16_t kAmountExactness = 2;
// The back list's deletion trigger: deleting the owner deletes the objects it lists.
constexpr uint8_t kCascadeDeletion = 1;
// A connection's activity that sends no impulses (its chains only answer when read).
constexpr uint8_t kPassive = 2;

struct TDerivedClasses {
  TType* Goods = nullptr;
  TType* Supplier = nullptr;
  TType* Delivery = nullptr;
  bool Complete() const { return Goods && Supplier && Delivery; }
};

TDerivedClasses FindDerivedClasses(TTypes& types) {
  return {types.FindByName(kSampleGoodsClass), types.FindByName(kSampleSupplierClass),
          types.FindByName(kSampleDeliveryClass)};
}

int32_t NeedIDA(const TType& type, std::string_view name) {
  const TAttr* attr = type.FindAttrByName(name);
  if (!attr) RaiseKxError(std::string("нет атрибута "_cp) + std::string(name));
  return attr->IDA;
}

int32_t IncomingIndex(std::string_view className) {
  const int32_t index = TFuncManager::Instance().IndexOfClassName(className, kFuncKindIncoming);
  if (index <= 0) RaiseKxError(std::string("нет функционала "_cp) + std::string(className));
  return index;
}

// A connection feeding parameter `paramNo` of the calculation of `target` in `owner` over `route`; the
// engine's automatic activity decides which chain sends impulses. A passive one (activity 2) sends
// none: the value is read only when the target is recalculated.
void Connect(TMetaConstructor& constructor, const TType& owner, int32_t target, int32_t paramNo,
             std::unique_ptr<TMetaRoute> route, uint8_t activity = 0) {
  auto connection = TCustomSource::CreateNew<TConnection>(&constructor);
  connection->SetTargetAddr(std::make_unique<TElemAddr>(owner.IDT, target, 0));
  connection->FuncKind = 2;
  connection->ParamNo = paramNo;
  connection->WholeArray = false;
  connection->Activity = activity;
  connection->SetMainRoute(std::move(route));
  connection->Apply();
}

// The value of `ida` read through the standard equality, from the owner itself or, with a step, through
// the reference or list `via` whose other side is `back`.
std::unique_ptr<TMetaRoute> Route(int32_t ida, int32_t via = 0, int32_t back = 0) {
  auto route = TMetaRoute::CreateTo(ida, 0, TFuncManager::Instance().GetDefaultOutFunc(false, false), false);
  route->ContextSteps = 0;
  if (via != 0) {
    route->Path.AddStep(via, 0, 0, false, 0, 0, false);
    route->Path.GetItem(1).BackIDA = back;
  }
  return route;
}

// A number attribute of `owner` calculated by the incoming functional of that class; its IDA.
int32_t CalculatedNumber(TMetaConstructor& constructor, const TType& owner, std::string_view name,
                         std::string_view funcClass) {
  auto attr = TVAttr::CreateNewAttr(&constructor, false, kAmountExactness, *constructor.GetTypes().GetNumberType(), 0,
                                    name, std::make_unique<TTypeAddr>(owner.IDT));
  attr->Props->SetFuncIndex(2, IncomingIndex(funcClass));
  attr->Apply();
  return attr->AttrAddr->IDA;
}

// The back list of a relation deletes the objects it lists when its owner is deleted.
void CascadeDeletion(TMetaConstructor& constructor, const TType& owner, std::string_view backList) {
  TVAttr list(&constructor, true, std::make_unique<TAttrAddr>(owner.IDT, NeedIDA(owner, backList)));
  list.Props->DelTrigger = kCascadeDeletion;
  list.Apply();
}

}  // namespace

bool StarterDerivedMissing(TMetaConstructor& constructor) {
  const TDerivedClasses classes = FindDerivedClasses(constructor.GetTypes());
  if (!classes.Complete()) return false;
  const bool related = classes.Goods->FindAttrByName(kSampleGoodsDeliveries) != nullptr;
  const bool supplied = classes.Supplier->FindAttrByName(kSampleSupplierGoods) != nullptr;
  return !classes.Goods->FindAttrByName(kSampleGoodsAmount) || !classes.Delivery->FindAttrByName(kSampleDeliveryQuantity) ||
         (related && !classes.Delivery->FindAttrByName(kSampleDeliveryAmount)) ||
         (supplied && !classes.Supplier->FindAttrByName(kSampleSupplierStockSum)) ||
         (supplied && !classes.Supplier->FindAttrByName(kSampleSupplierGoodsCount));
}

void AddStarterDerivedAttrs(TMetaConstructor& constructor) {
  TTypes& types = constructor.GetTypes();
  const TDerivedClasses c = FindDerivedClasses(types);
  if (!c.Complete()) return;
  const int32_t price = NeedIDA(*c.Goods, kSampleGoodsPrice);
  const int32_t goodsQuantity = NeedIDA(*c.Goods, kSampleGoodsQuantity);
  const int32_t goodsSupplier = NeedIDA(*c.Goods, kSampleGoodsSupplier);
  if (const TAttr* deliveries = c.Goods->FindAttrByName(kSampleGoodsDeliveries);
      deliveries && deliveries->DelTrigger != kCascadeDeletion)
    CascadeDeletion(constructor, *c.Goods, kSampleGoodsDeliveries);
  const int32_t deliveryGoods = NeedIDA(*c.Delivery, kSampleDeliveryGoods);
  // The good's amount: its price times its quantity.
  if (!c.Goods->FindAttrByName(kSampleGoodsAmount)) {
    const int32_t amount = CalculatedNumber(constructor, *c.Goods, kSampleGoodsAmount, "TInFunc_NumMultiplicative");
    Connect(constructor, *c.Goods, amount, 1, Route(price));
    Connect(constructor, *c.Goods, amount, 1, Route(goodsQuantity));
  }
  // The delivery's quantity, and its line total: the quantity times the price of the good it names.
  if (!c.Delivery->FindAttrByName(kSampleDeliveryQuantity))
    constructor.CreateAttrObj(c.Delivery->IDT, kSampleDeliveryQuantity, 0, types.GetNumberType()->Exactness, "", 0, 0,
                              nullptr, nullptr, 0, *types.GetNumberType());
  // The line total and the stock sum read through the relations' references; a declaration made
  // before the references were relations has no back lists and gets neither.
  if (!c.Delivery->FindAttrByName(kSampleDeliveryAmount) && c.Goods->FindAttrByName(kSampleGoodsDeliveries)) {
    const int32_t amount =
        CalculatedNumber(constructor, *c.Delivery, kSampleDeliveryAmount, "TInFunc_NumMultiplicative");
    Connect(constructor, *c.Delivery, amount, 1, Route(NeedIDA(*c.Delivery, kSampleDeliveryQuantity)));
    Connect(constructor, *c.Delivery, amount, 1,
            Route(price, deliveryGoods, NeedIDA(*c.Goods, kSampleGoodsDeliveries)));
  }
  // The supplier's stock sum: the amounts of the goods it supplies, added up.
  if (!c.Supplier->FindAttrByName(kSampleSupplierStockSum) && c.Supplier->FindAttrByName(kSampleSupplierGoods)) {
    const int32_t sum = CalculatedNumber(constructor, *c.Supplier, kSampleSupplierStockSum, "TInFunc_NumAdditive");
    Connect(constructor, *c.Supplier, sum, 1,
            Route(NeedIDA(*c.Goods, kSampleGoodsAmount), NeedIDA(*c.Supplier, kSampleSupplierGoods), goodsSupplier));
  }
  // The supplier's goods count: the quantities of its goods added up when it is recalculated; a new or
  // changed good leaves it as it was until then.
  if (!c.Supplier->FindAttrByName(kSampleSupplierGoodsCount) && c.Supplier->FindAttrByName(kSampleSupplierGoods)) {
    const int32_t count = CalculatedNumber(constructor, *c.Supplier, kSampleSupplierGoodsCount, "TInFunc_NumAdditive");
    Connect(constructor, *c.Supplier, count, 1,
            Route(goodsQuantity, NeedIDA(*c.Supplier, kSampleSupplierGoods), goodsSupplier), kPassive);
  }
}

bool UpgradeStarterDerived() {
  auto* constructor = dynamic_cast<TMetaConstructor*>(GetMetaConstructor());
  if (!constructor || !StarterDerivedMissing(*constructor)) return false;
  // The store holds the metadata of the declaration file, whose task identifier an older starter left
  // empty; the loaded declaration got a new one in memory, which the alteration would save and the next
  // start would refuse as another task's metadata. The file's own is kept.
  if (TCellPtr container(TFileMetaDeclKeeper::LoadContainerFromFile(MetaFileOfMode(kStarterModeLocal))); container)
    if (std::unique_ptr<TDeclaration> saved = TomDeclarationKeeper::ReadFromContainer(container.get()))
      constructor->GetDeclaration()->TaskUID = saved->TaskUID;
  constructor->Alter([&] { AddStarterDerivedAttrs(*constructor); });
  // The objects made before get their derived values: the back lists first, then the amounts that read
  // them.
  TTransactionEngine& engine = *GetTransactionEngine();
  engine.BeginModify(0);
  bool applied = false;
  auto end = ScopeExit([&] { engine.EndModify(applied); });
  const TTypes& types = SessionDataEngine().GetDeclaration()->Types();
  const TDerivedClasses c = FindDerivedClasses(const_cast<TTypes&>(types));
  const struct {
    const TType* Type;
    std::string_view Attr;
  } order[] = {{c.Goods, kSampleGoodsAmount},
               {c.Delivery, kSampleDeliveryAmount},
               {c.Supplier, kSampleSupplierStockSum},
               {c.Supplier, kSampleSupplierGoodsCount}};
  for (const auto& step : order) {
    const TAttr* attr = step.Type->FindAttrByName(step.Attr);
    if (!attr) continue;
    const int32_t ida = attr->IDA;
    for (uint32_t ido : StarterObjectsOf(step.Type)) {
      if (!DoAction_SetCurrent(ido)) RaiseKxError("производные значения не пересчитаны"_cp);
      DoAction_RecalcAttr(ida, 0);
    }
  }
  applied = true;
  return true;
}

namespace {

// One line a stored supplier: its name and the shown value of one of its attributes (empty when the
// store's model lacks the attribute).
std::vector<std::string> SupplierValueLines(std::string_view attrName) {
  std::vector<std::string> lines;
  TTransactionEngine& engine = *GetTransactionEngine();
  engine.BeginRead(0);
  auto end = ScopeExit([&] { engine.EndRead(); });
  const TType* supplier = SessionDataEngine().GetDeclaration()->Types().FindByName(kSampleSupplierClass);
  const TAttr* name = supplier ? supplier->FindAttrByName(kSampleSupplierName) : nullptr;
  const TAttr* value = supplier ? supplier->FindAttrByName(attrName) : nullptr;
  for (uint32_t ido : StarterObjectsOf(supplier)) {
    std::unique_ptr<TStructValEx> object = TStructValEx::CreateById(ido);
    std::string line;
    if (name) line += ShownValueText(object->GetAttrVal(name->IDA, 0).get());
    line += " | ";
    if (value) line += ShownValueText(object->GetAttrVal(value->IDA, 0).get());
    lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace

std::vector<std::string> StarterSupplierLines() { return SupplierValueLines(kSampleSupplierStockSum); }

void RecalcStarterGoodsCounts() {
  TTransactionEngine& engine = *GetTransactionEngine();
  engine.BeginModify(0);
  bool applied = false;
  auto end = ScopeExit([&] { engine.EndModify(applied); });
  const TType* supplier = SessionDataEngine().GetDeclaration()->Types().FindByName(kSampleSupplierClass);
  const TAttr* count = supplier ? supplier->FindAttrByName(kSampleSupplierGoodsCount) : nullptr;
  if (!count) return;
  for (uint32_t ido : StarterObjectsOf(supplier)) {
    if (!DoAction_SetCurrent(ido)) RaiseKxError("количество товаров не пересчитано"_cp);
    DoAction_RecalcAttr(count->IDA, 0);
  }
  applied = true;
}

std::vector<std::string> StarterGoodsCountLines() { return SupplierValueLines(kSampleSupplierGoodsCount); }

std::vector<std::string> StarterDeliveryTotalLines() {
  std::vector<std::string> lines;
  TTransactionEngine& engine = *GetTransactionEngine();
  engine.BeginRead(0);
  auto end = ScopeExit([&] { engine.EndRead(); });
  const TType* delivery = SessionDataEngine().GetDeclaration()->Types().FindByName(kSampleDeliveryClass);
  const TAttr* goods = delivery ? delivery->FindAttrByName(kSampleDeliveryGoods) : nullptr;
  const TAttr* quantity = delivery ? delivery->FindAttrByName(kSampleDeliveryQuantity) : nullptr;
  const TAttr* amount = delivery ? delivery->FindAttrByName(kSampleDeliveryAmount) : nullptr;
  for (uint32_t ido : StarterObjectsOf(delivery)) {
    std::string line;
    if (std::unique_ptr<TStructValEx> object = TStructValEx::CreateById(ido);
        goods && object->CanStep(goods->IDA, 0)) {
      object->StepInto(goods->IDA, 0);
      line += object->GetCaption();
    }
    std::unique_ptr<TStructValEx> object = TStructValEx::CreateById(ido);
    for (const TAttr* attr : {quantity, amount}) {
      line += " | ";
      if (attr) line += ShownValueText(object->GetAttrVal(attr->IDA, 0).get());
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace kx
