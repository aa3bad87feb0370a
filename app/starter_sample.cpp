// The starter application's sample: the classes «Товар» and «Поставщик» made through the metadata
// constructor, a few objects of each written by the engine's own actions, and the desktop's list data
// source of the goods. Later parts of the starter extend it.
#include <memory>
#include <string>
#include <string_view>

#include "app/starter_app.h"
#include "construction/decl_props.h"
#include "construction/meta_constructor.h"
#include "construction/virtual_attr.h"
#include "controls/kx_action.h"
#include "dataparts/data_fields.h"
#include "dataparts/dp_attr.h"
#include "designer/design_forms.h"
#include "engine/data_engine.h"
#include "engine/data_starter.h"
#include "engine/engine_actions.h"
#include "engine/quick_actions.h"
#include "engine/session_context.h"
#include "engine/transaction_engine.h"
#include "foundation/errors.h"
#include "foundation/sys_log.h"
#include "objmodel/attrs.h"
#include "objmodel/declaration.h"
#include "objmodel/om_addresses.h"
#include "objmodel/om_entities.h"
#include "objmodel/types.h"
#include "scenario/cl_data_source.h"
#include "scenario/core_component.h"
#include "scenario/entity_session.h"
#include "scenario/sc_selection.h"
#include "values/atoms.h"
#include "values/date_atoms.h"

namespace kx {
namespace {

// Reference by a single object, as the designer makes a reference to another class.
constexpr uint8_t kSampleReferencePhysic = 0x08;
// Where the fields go on the desktop: one under the other, below the welcome label.
constexpr int32_t kSampleFieldsLeft = 24, kSampleFieldsTop = 84, kSampleFieldsStep = 48;
// The standard enumeration "Месяц года".
constexpr int32_t kSampleMonthTypeIDT = 8;

struct TSampleSupplier {
  std::string_view Name, City;
};
struct TSampleGoods {
  std::string_view Name;
  long double Price;
  long double Quantity;
  std::string_view Arrival;  // dd.mm.yyyy
  uint8_t Month;             // 0 January .. 11 December
  bool InStock;
  int Supplier;  // index into kSampleSuppliers
};

constexpr TSampleSupplier kSampleSuppliers[] = {
    {"Северный склад"_cp, "Архангельск"_cp},
    {"Уральская фабрика"_cp, "Екатеринбург"_cp},
    {"Южная торговля"_cp, "Краснодар"_cp},
};
constexpr TSampleGoods kSampleGoods[] = {
    {"Карандаш"_cp, 12.5L, 100, "01.12.2026", 11, true, 0},
    {"Тетрадь в клетку"_cp, 45L, 40, "05.11.2026", 10, true, 1},
    {"Ручка шариковая"_cp, 30.9L, 0, "20.10.2026", 9, false, 2},
};

int32_t SampleIDA(const TType& type, std::string_view name) {
  const TAttr* attr = type.FindAttrByName(name);
  if (!attr) RaiseKxError(std::string("нет атрибута образца "_cp) + std::string(name));
  return attr->IDA;
}

void SampleCheck(bool done) {
  if (!done) RaiseKxError("образец не записан"_cp);
}

// The layout session: design mode, data sources made alone (the form only saves them).
class TStarterLayoutSession : public IEntitySession {
 public:
  TStarterLayoutSession()
      : component_(new TCoreComponent(nullptr)),
        selection_(new TScenarioSelection(component_)),
        actions_(new TKxActionList(component_)) {}
  ~TStarterLayoutSession() override { component_->Free(); }
  TStarterLayoutSession(const TStarterLayoutSession&) = delete;
  TStarterLayoutSession& operator=(const TStarterLayoutSession&) = delete;

  platform::TComponent* SessionComponent() override { return component_; }
  bool IsRunMode() const override { return false; }
  std::string UserName() const override { return {}; }
  TSignal* ModeChangedSignal() override { return nullptr; }
  TScenarioSelection& Selection() override { return *selection_; }
  TKxActionList& DesignActions() override { return *actions_; }
  TCustomDataSource* CreateDataSource(TScenarioEntity&) override { return new TClDataSource(nullptr); }
  void ShowDesignMenu(TScenarioEntity&, TPoint, TPoint) override {}
  void ShowErrorNotice(std::string_view text) override { TSysLog::WriteTo(kStarterLogChannel, text); }

 private:
  TCoreComponent* component_;
  TScenarioSelection* selection_;
  TKxActionList* actions_;
};

}  // namespace

void AddStarterSampleClasses(TMetaConstructor& constructor) {
  TTypes& types = constructor.GetTypes();
  const uint8_t classKind = types.GetType(kIdtStandardClass)->kind;
  auto attr = [&](int32_t IDT, std::string_view name, int32_t valueIDT, uint8_t physic = 0) {
    return constructor
        .CreateAttrObj(IDT, name, 0, types.GetType(valueIDT)->Exactness, "", 0, 0, nullptr, nullptr, physic,
                       *types.GetType(valueIDT))
        ->IDA;
  };
  int32_t supplier = 0;
  if (TType* found = types.FindByName(kSampleSupplierClass)) {
    supplier = found->IDT;
  } else {
    supplier = constructor.CreateTypeObj(kSampleSupplierClass, classKind, kIdtStandardClass)->IDT;
    attr(supplier, kSampleSupplierName, kIdtString);
    attr(supplier, kSampleSupplierCity, kIdtString);
  }
  if (types.FindByName(kSampleGoodsClass)) return;
  const int32_t goods = constructor.CreateTypeObj(kSampleGoodsClass, classKind, kIdtStandardClass)->IDT;
  attr(goods, kSampleGoodsName, kIdtString);
  const int32_t price = attr(goods, kSampleGoodsPrice, kIdtNumber);
  TVAttr priceAttr(&constructor, true, std::make_unique<TAttrAddr>(goods, price));
  priceAttr.Props->IOMask = kSamplePriceTemplate;
  priceAttr.Apply();
  attr(goods, kSampleGoodsQuantity, kIdtNumber);
  attr(goods, kSampleGoodsArrival, kIdtDate);
  attr(goods, kSampleGoodsMonth, kSampleMonthTypeIDT);
  attr(goods, kSampleGoodsInStock, kIdtLogic);
  attr(goods, kSampleGoodsSupplier, supplier, kSampleReferencePhysic);
}

bool MakeStarterSampleObjects(bool newStore) {
  if (!newStore) return false;
  TTransactionEngine& engine = *GetTransactionEngine();
  engine.BeginModify(0);
  try {
    const TTypes& types = SessionDataEngine().GetDeclaration()->Types();
    const TType* supplierType = types.FindByName(kSampleSupplierClass);
    const TType* goodsType = types.FindByName(kSampleGoodsClass);
    if (!supplierType || !goodsType) {
      engine.EndModify(false);
      return false;
    }
    uint32_t suppliers[std::size(kSampleSuppliers)] = {};
    for (size_t i = 0; i < std::size(kSampleSuppliers); ++i) {
      SampleCheck(DoAction_CreateObject(*supplierType, suppliers[i]));
      SampleCheck(DoAction_SetObject(kIdaSuperObject, 0, kRootObjectId));
      SampleCheck(DoAction_SetString(SampleIDA(*supplierType, kSampleSupplierName), 0, kSampleSuppliers[i].Name));
      SampleCheck(DoAction_SetString(SampleIDA(*supplierType, kSampleSupplierCity), 0, kSampleSuppliers[i].City));
    }
    for (const TSampleGoods& row : kSampleGoods) {
      uint32_t ido = 0;
      SampleCheck(DoAction_CreateObject(*goodsType, ido));
      SampleCheck(DoAction_SetObject(kIdaSuperObject, 0, kRootObjectId));
      SampleCheck(DoAction_SetString(SampleIDA(*goodsType, kSampleGoodsName), 0, row.Name));
      SampleCheck(DoAction_SetFloat(SampleIDA(*goodsType, kSampleGoodsPrice), 0, row.Price));
      SampleCheck(DoAction_SetFloat(SampleIDA(*goodsType, kSampleGoodsQuantity), 0, row.Quantity));
      TAtomDate arrival;
      arrival.SetText(row.Arrival);
      SampleCheck(DoAction_SetValue(SampleIDA(*goodsType, kSampleGoodsArrival), 0, &arrival, false));
      TAtomMonthOfYear month(row.Month);
      SampleCheck(DoAction_SetValue(SampleIDA(*goodsType, kSampleGoodsMonth), 0, &month, false));
      SampleCheck(DoAction_SetLogic(SampleIDA(*goodsType, kSampleGoodsInStock), 0, row.InStock));
      SampleCheck(DoAction_SetObject(SampleIDA(*goodsType, kSampleGoodsSupplier), 0, suppliers[row.Supplier]));
    }
  } catch (...) {
    engine.EndModify(false);
    throw;
  }
  engine.EndModify(true);
  return true;
}

std::unique_ptr<IEntitySession> MakeStarterLayoutSession() { return std::make_unique<TStarterLayoutSession>(); }

void PlaceStarterSample(TDesignDesktop& desktop) {
  TDeclaration* declaration = GetOMGlobal().Declaration();
  const TType* goodsType = declaration ? declaration->Types().FindByName(kSampleGoodsClass) : nullptr;
  if (!goodsType) return;
  TCustomDataSource* goods = desktop.CreateOwnDataSource(true);
  if (!goods) RaiseKxError("источник данных образца не создан"_cp);
  goods->SetName(kSampleGoodsSourceName);
  goods->SetClassAddr(std::make_unique<TOMTypeAddr>(goodsType->IDT));
  goods->SetIsList(true);
  // One field a shown attribute, in the order of the edit chain, each with its caption.
  struct TSampleField {
    std::string_view Attr;
    const TClassInfo* Kind;
    int32_t Width;
  };
  const TSampleField fields[] = {
      {kSampleGoodsName, &TDEditField::StaticClass(), 300},     {kSampleGoodsPrice, &TDEditField::StaticClass(), 140},
      {kSampleGoodsQuantity, &TDEditField::StaticClass(), 140}, {kSampleGoodsArrival, &TDEditField::StaticClass(), 140},
      {kSampleGoodsMonth, &TDComboField::StaticClass(), 160},   {kSampleGoodsInStock, &TDCheckField::StaticClass(), 200},
  };
  int32_t top = kSampleFieldsTop;
  for (const TSampleField& row : fields) {
    const TAttr* attr = goodsType->FindAttrByName(row.Attr);
    if (!attr) continue;
    auto* field = dynamic_cast<TEditableDataFieldCustom*>(row.Kind->Create<TCustomScenarioEntity>(&desktop));
    if (!field) continue;
    field->SetParentEntity(&desktop);
    field->SetSession(desktop.GetSession());
    field->SetDataSource(goods);
    auto part = std::make_unique<TDPAttr>(nullptr);
    part->SetAttrAddr(std::make_unique<TOMAttrAddr>(goodsType->IDT, attr->IDA, 0));
    field->SetDataPart(std::move(part));
    field->BuildControl();
    if (auto* control = dynamic_cast<platform::TControl*>(field->GetControl()))
      control->SetBounds(kSampleFieldsLeft, top, row.Width, row.Kind == &TDComboField::StaticClass() ? 25 : 20);
    field->ShowControl();
    top += kSampleFieldsStep;
  }
}

}  // namespace kx
