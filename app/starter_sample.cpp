// The starter application's sample: the classes «Товар» and «Поставщик» made through the metadata
// constructor, a few objects of each written by the engine's own actions, and the desktop's list data
// source of the goods. Later parts of the starter extend it.
#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/starter_app.h"
#include "app/starter_derived.h"
#include "app/starter_layout.h"
#include "objmodel/decl_keeper.h"
#include "objmodel/meta_constructor.h"
#include "objmodel/meta_files.h"
#include "plugins/blob_attr.h"
#include "construction/decl_props.h"
#include "construction/meta_constructor.h"
#include "construction/relation.h"
#include "construction/virtual_attr.h"
#include "controls/kx_action.h"
#include "dataparts/data_fields.h"
#include "dataparts/dp_attr.h"
#include "dataparts/dp_calc.h"
#include "dataparts/dp_var.h"
#include "dataparts/dp_grid.h"
#include "dataparts/dp_image.h"
#include "dataparts/grid_image.h"
#include "dataparts/grid_columns.h"
#include "dataparts/grid_multi_field.h"
#include "designer/design_forms.h"
#include "engine/data_engine.h"
#include "engine/data_starter.h"
#include "engine/engine_actions.h"
#include "engine/quick_actions.h"
#include "engine/session_context.h"
#include "engine/struct_val.h"
#include "engine/transaction_engine.h"
#include "foundation/errors.h"
#include "foundation/sys_log.h"
#include "platform/scope_exit.h"
#include "objmodel/shown_value_text.h"
#include "objmodel/value_views.h"
#include "objmodel/attrs.h"
#include "objmodel/declaration.h"
#include "objmodel/om_addresses.h"
#include "objmodel/om_entities.h"
#include "objmodel/types.h"
#include "foundation/obj_maker.h"
#include "scenario/cl_data_source.h"
#include "scenario/core_component.h"
#include "scenario/decor_entities.h"
#include "scenario/entity_session.h"
#include "scenario/image_type_plugin.h"
#include "scenario/om_value.h"
#include "scenario/sc_selection.h"
#include "values/atoms.h"
#include "values/date_atoms.h"

namespace kx {
namespace {

// Where the fields go on the desktop: one under the other, below the welcome label.
constexpr int32_t kSampleFieldsLeft = 24, kSampleFieldsTop = 84, kSampleFieldsStep = 48;
// The photo field: below the goods grid and its buttons; the pictures it takes are cut and scaled to 640 x 480.
constexpr int32_t kSamplePhotoLeft = 360, kSamplePhotoTop = 392, kSamplePhotoWidth = 240, kSamplePhotoHeight = 180;
constexpr int32_t kSamplePhotoMaxWidth = 640, kSamplePhotoMaxHeight = 480;
// The grid's last columns; with the attributes' columns they take no more than the grid's width less its
// vertical scroll bar, so that no column is cut at its right edge.
constexpr int32_t kSamplePhotoColumnWidth = 60, kSampleAmountColumnWidth = 70, kSamplePriceQuantityColumnWidth = 120;
// The standard enumeration "Месяц года".
constexpr int32_t kSampleMonthTypeIDT = 8;

struct TSampleSupplier {
  std::string_view Name, City;
};
struct TSampleGoods {
  std::string_view Name;
  long double Price;
  long double Quantity;
  std::string_view Arrival;  // dd.mm.yyyy; empty: not known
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
    {"Ластик"_cp, 8.9L, 30, "12.11.2026", 10, true, 0},
    {"Линейка 30 см"_cp, 24.5L, 25, "18.11.2026", 10, true, 1},
    {"Маркер текстовый"_cp, 56L, 60, "", 11, true, 2},
    {"Клей-карандаш"_cp, 39.9L, 45, "02.12.2026", 11, true, 0},
    {"Скрепки, 100 шт."_cp, 27L, 80, "28.10.2026", 9, true, 1},
    {"Степлер"_cp, 215L, 12, "15.09.2026", 8, true, 2},
    {"Блокнот А5"_cp, 89L, 35, "", 10, true, 0},
    {"Папка-скоросшиватель"_cp, 14.5L, 150, "07.12.2026", 11, true, 1},
    {"Альбом для рисования"_cp, 72L, 20, "21.11.2026", 10, true, 2},
    {"Краски акварельные"_cp, 148L, 15, "30.10.2026", 9, true, 0},
    {"Кисть беличья"_cp, 63.5L, 0, "", 9, false, 1},
    {"Цветные карандаши"_cp, 119L, 22, "09.12.2026", 11, true, 2},
    {"Точилка"_cp, 19.9L, 70, "11.10.2026", 9, true, 0},
    {"Корректор"_cp, 47L, 33, "25.11.2026", 10, true, 1},
    {"Бумага А4, 500 л."_cp, 389L, 10, "04.12.2026", 11, true, 2},
    {"Конверт С5"_cp, 6.5L, 200, "", 10, true, 0},
    {"Калькулятор"_cp, 450L, 5, "19.08.2026", 7, true, 1},
    {"Дырокол"_cp, 198L, 0, "13.11.2026", 10, false, 2},
    {"Файлы, 100 шт."_cp, 129L, 16, "27.10.2026", 9, true, 0},
    {"Чай чёрный"_cp, 165L, 24, "10.12.2026", 11, true, 1},
    {"Кофе молотый"_cp, 420L, 9, "", 11, true, 2},
    {"Печенье овсяное"_cp, 54.9L, 40, "08.12.2026", 11, true, 0},
};

// The goods row `index`: the sample's own rows first, then generated ones ("Товар N", prices, quantities,
// dates and months cycling) for a builder asked for more.
TSampleGoods SampleGoodsRow(int32_t index, std::string& nameHolder) {
  if (index < static_cast<int32_t>(std::size(kSampleGoods))) return kSampleGoods[index];
  nameHolder = std::string("Товар "_cp) + std::to_string(index + 1);
  static const char* const kArrivals[] = {"03.09.2026", "14.10.2026", "25.11.2026", "06.12.2026"};
  return {nameHolder,
          static_cast<long double>(5 + index % 95) + 0.25L,
          static_cast<long double>(index % 60),
          kArrivals[index % 4],
          static_cast<uint8_t>(index % 12),
          index % 3 != 0,
          index % static_cast<int32_t>(std::size(kSampleSuppliers))};
}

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

const TType* StarterType(std::string_view name) {
  TDeclaration* declaration = GetOMGlobal().Declaration();
  return declaration ? declaration->Types().FindByName(name) : nullptr;
}

TCustomDataSource* StarterDesktopSource(TDesignDesktop& desktop, std::string_view name) {
  TCustomDataSource* named = nullptr;
  for (TCustomDataSource* source : desktop.OwnDataSources())
    if (source->GetName() == name) named = source;
  return named;
}

TEditableDataFieldCustom* PlaceSampleField(TScenarioEntity& parent, TCustomDataSource& source, const TClassInfo& kind,
                                           std::unique_ptr<TCustomDataPart> part, const TSampleBounds& bounds) {
  auto* field = dynamic_cast<TEditableDataFieldCustom*>(kind.Create<TCustomScenarioEntity>(&parent));
  if (!field) RaiseKxError("поле образца не создано"_cp);
  field->SetParentEntity(&parent);
  field->SetSession(parent.GetSession());
  field->SetDataSource(&source);
  field->SetDataPart(std::move(part));
  field->BuildControl();
  if (auto* control = dynamic_cast<platform::TControl*>(field->GetControl()))
    control->SetBounds(bounds.Left, bounds.Top, bounds.Width, bounds.Height);
  field->ShowControl();
  return field;
}

void SetSampleCaption(TEditableDataFieldCustom& field, std::string_view caption) {
  if (field.Link().GetFollowerCount() == 0) return;
  if (auto* label = dynamic_cast<TDecorLabel*>(field.Link().GetFollower(0))) label->SetUserCaption(caption);
}

TDGridColumn* AddSampleGridColumn(TDGrid& grid, TCustomDataSource& source, const TClassInfo& kind,
                                  std::unique_ptr<TOMAttrAddr> address, int32_t width) {
  auto* column = dynamic_cast<TDGridColumn*>(kind.Create<TCustomScenarioEntity>(&grid));
  if (!column) return nullptr;
  column->SetParentEntity(&grid);
  column->SetSession(grid.GetSession());
  column->SetDataSource(&source);
  auto part = std::make_unique<TDPAttr>(nullptr);
  part->SetAttrAddr(std::move(address));
  column->SetDataPart(std::move(part));
  column->BuildControl();
  if (TGridColumn* header = column->Header()) {
    header->SetWidth(width);
    header->SetVisible(true);
  }
  column->ShowControl();
  return column;
}

std::unique_ptr<TOMAttrAddr> SampleSupplierNameAddr(const TType& goodsType) {
  const TAttr* supplier = goodsType.FindAttrByName(kSampleGoodsSupplier);
  const TType* supplierType = supplier ? supplier->GetValueType() : nullptr;
  const TAttr* name = supplierType ? supplierType->FindAttrByName(kSampleSupplierName) : nullptr;
  if (!name) return nullptr;
  auto address = std::make_unique<TOMAttrAddr>(goodsType.IDT, name->IDA, 0);
  address->Path.push_back({supplier->IDA, 0});
  return address;
}

namespace {

// The 1-based index of the model's variable of that name; 0 when there is none.
int32_t FindStarterVariable(std::string_view name) {
  TOMGlobal& model = GetOMGlobal();
  for (TOMCustomVar* var = nullptr; model.NextVar(var);)
    if (var->GetName() == name) return var->Index;
  return 0;
}

// The picture of the goods: an image column at the grid's end, each row's photo in its cell (F3 views
// it); nothing when «Товар» has no Фото.
void PlaceStarterPhotoColumn(TDGrid& grid, TCustomDataSource& goods, const TType& goodsType) {
  const TAttr* photo = goodsType.FindAttrByName(kSampleGoodsPhoto);
  if (!photo) return;
  auto* column = new TDGridImage(&grid);
  column->SetParentEntity(&grid);
  column->SetSession(grid.GetSession());
  column->SetDataSource(&goods);
  auto part = std::make_unique<TDPAttr>(nullptr);
  part->SetAttrAddr(std::make_unique<TOMAttrAddr>(goodsType.IDT, photo->IDA, 0));
  column->SetDataPart(std::move(part));
  column->BuildControl();
  if (TGridColumn* header = column->Header()) {
    header->SetWidth(kSamplePhotoColumnWidth);
    header->SetVisible(true);
  }
  column->ShowControl();
}

// The grid of the goods beside the fields: text columns for the name, price, quantity and supplier, a
// check column on В наличии. The fields follow the list's current row, which the grid moves.
void PlaceStarterGoodsGrid(TDesignDesktop& desktop, TCustomDataSource& goods, const TType& goodsType) {
  auto* grid = new TDGrid(&desktop);
  grid->SetParentEntity(&desktop);
  grid->SetSession(desktop.GetSession());
  grid->SetDataSource(&goods);
  grid->BuildControl();
  if (TKxGridCtrl* ctrl = grid->Ctrl()) ctrl->SetBounds(kSampleGridLeft, kSampleGridTop, kSampleGridWidth, kSampleGridHeight);
  struct TSampleColumn {
    std::string_view Attr;
    const TClassInfo* Kind;
    int32_t Width;
  };
  const TSampleColumn columns[] = {
      {kSampleGoodsName, &TDGridEdit::StaticClass(), 170},    {kSampleGoodsPrice, &TDGridEdit::StaticClass(), 80},
      {kSampleGoodsQuantity, &TDGridEdit::StaticClass(), 90}, {kSampleGoodsSupplier, &TDGridEdit::StaticClass(), 130},
      {kSampleGoodsInStock, &TDGridCheck::StaticClass(), 70},
  };
  for (const TSampleColumn& row : columns) {
    const TAttr* attr = goodsType.FindAttrByName(row.Attr);
    if (!attr) continue;
    // The supplier shows its name through the reference rather than the object's number.
    std::unique_ptr<TOMAttrAddr> address;
    if (row.Attr == kSampleGoodsSupplier) address = SampleSupplierNameAddr(goodsType);
    const bool throughReference = address != nullptr;
    if (!address) address = std::make_unique<TOMAttrAddr>(goodsType.IDT, attr->IDA, 0);
    TDGridColumn* column = AddSampleGridColumn(*grid, goods, *row.Kind, std::move(address), row.Width);
    // Its header names the good's attribute, not the supplier's.
    if (TGridColumn* header = column && throughReference ? column->Header() : nullptr) {
      header->Caption().SetText(row.Attr);
      header->Caption().ModifyFlags |= tmText;
    }
  }
  // Each row's amount, computed on the client from that row's price and quantity.
  if (goodsType.FindAttrByName(kSampleGoodsPrice) && goodsType.FindAttrByName(kSampleGoodsQuantity)) {
    auto* column = new TDGridEdit(grid);
    column->SetParentEntity(grid);
    column->SetSession(desktop.GetSession());
    column->SetDataSource(&goods);
    auto part = std::make_unique<TDPCalc>(nullptr);
    TDPCalc* calc = part.get();
    column->SetDataPart(std::move(part));
    calc->SetFormulaText(kSampleAmountFormula);
    column->BuildControl();
    column->ShowControl();
    // Its header says what it is rather than showing the formula.
    if (TGridColumn* header = column->Header()) {
      header->Caption().SetText(kSampleAmountCaption);
      header->Caption().ModifyFlags |= tmText;  // kept as a designer's own caption is
      header->SetWidth(kSampleAmountColumnWidth);
      header->SetVisible(true);
    }
  }
  // Price and quantity side by side in one cell: the price's part becomes the first sub-cell.
  if (const TAttr* price = goodsType.FindAttrByName(kSampleGoodsPrice))
    if (const TAttr* quantity = goodsType.FindAttrByName(kSampleGoodsQuantity)) {
      auto* column = new TDGridMultiField(grid);
      column->SetParentEntity(grid);
      column->SetSession(desktop.GetSession());
      column->SetDataSource(&goods);
      auto part = std::make_unique<TDPAttr>(nullptr);
      part->SetAttrAddr(std::make_unique<TOMAttrAddr>(goodsType.IDT, price->IDA, 0));
      column->SetDataPart(std::move(part));
      auto second = std::make_unique<TGMFValue>();
      auto secondPart = std::make_unique<TDPAttr>(nullptr);
      secondPart->SetAttrAddr(std::make_unique<TOMAttrAddr>(goodsType.IDT, quantity->IDA, 0));
      second->SetColumn(column);
      second->SetDataPart(std::move(secondPart));
      column->AddValue(std::move(second));
      column->BuildControl();
      column->ShowControl();
      if (TGridColumn* header = column->Header()) {
        header->SetWidth(kSamplePriceQuantityColumnWidth);
        header->SetVisible(true);
      }
    }
  PlaceStarterPhotoColumn(*grid, goods, goodsType);
  if (TKxGridCtrl* ctrl = grid->Ctrl()) ctrl->SetVisible(true);
  grid->ShowControl();
  // The list's window is the rows the grid shows, kept with the form: the first selection fills it.
  grid->SyncWindowSize();
}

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
  // The supplier as one end of a relation whose other end, the supplier's «Товары», the engine keeps.
  constructor.CreateRelation(false, *types.GetType(goods), 0, nullptr, 0, nullptr, 1, 0, rkSingle, kSampleSupplierGoods,
                             kSampleGoodsSupplier, *types.GetType(supplier));
}

void AddStarterSampleVariables(TDeclaration& declaration) {
  // The outward model's data of the declaration: no type data (node 1), the variables (node 2) as pairs
  // of class name and record, as the model saves them.
  TOMType number(nullptr);
  number.Index = kIdtNumber;
  TOMLocalVar discount;
  discount.Name = kSampleDiscountVar;
  discount.VarType = &number;
  TObjMaker record;
  record.Enter(1);
  record.Leave();
  record.Enter(2);
  record.SetStr(1, discount.ClassName());
  record.Enter(2);
  discount.SaveTo(record);
  record.Leave();
  record.Leave();
  declaration.SetOMData(record.ExtractObject(true));
}

bool MakeStarterSampleObjects(bool newStore, int32_t goodsCount) {
  if (!newStore) return false;
  TTransactionEngine& engine = *GetTransactionEngine();
  uint32_t suppliers[std::size(kSampleSuppliers)] = {};
  // The goods go in sessions of a bounded count, so any count fits the journal's records; the suppliers
  // go with the first. A failed session leaves the goods of the sessions before it.
  int32_t made = 0;
  do {
    const int32_t end = std::min(goodsCount, made + kStarterGoodsPerSession);
    engine.BeginModify(0);
    try {
      const TTypes& types = SessionDataEngine().GetDeclaration()->Types();
      const TType* supplierType = types.FindByName(kSampleSupplierClass);
      const TType* goodsType = types.FindByName(kSampleGoodsClass);
      if (!supplierType || !goodsType) {
        engine.EndModify(false);
        return false;
      }
      if (made == 0) {
        for (size_t i = 0; i < std::size(kSampleSuppliers); ++i) {
          SampleCheck(DoAction_CreateObject(*supplierType, suppliers[i]));
          SampleCheck(DoAction_SetObject(kIdaSuperObject, 0, kRootObjectId));
          SampleCheck(DoAction_SetString(SampleIDA(*supplierType, kSampleSupplierName), 0, kSampleSuppliers[i].Name));
          SampleCheck(DoAction_SetString(SampleIDA(*supplierType, kSampleSupplierCity), 0, kSampleSuppliers[i].City));
        }
      }
      for (int32_t i = made; i < end; ++i) {
        std::string generatedName;
        const TSampleGoods row = SampleGoodsRow(i, generatedName);
        uint32_t ido = 0;
        SampleCheck(DoAction_CreateObject(*goodsType, ido));
        SampleCheck(DoAction_SetObject(kIdaSuperObject, 0, kRootObjectId));
        SampleCheck(DoAction_SetString(SampleIDA(*goodsType, kSampleGoodsName), 0, row.Name));
        SampleCheck(DoAction_SetFloat(SampleIDA(*goodsType, kSampleGoodsPrice), 0, row.Price));
        SampleCheck(DoAction_SetFloat(SampleIDA(*goodsType, kSampleGoodsQuantity), 0, row.Quantity));
        if (!row.Arrival.empty()) {
          TAtomDate arrival;
          arrival.SetText(row.Arrival);
          SampleCheck(DoAction_SetValue(SampleIDA(*goodsType, kSampleGoodsArrival), 0, &arrival, false));
        }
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
    made = end;
  } while (made < goodsCount);
  return true;
}

int32_t StarterStoredGoodsCount() {
  TTransactionEngine& engine = *GetTransactionEngine();
  engine.BeginRead(0);
  auto end = ScopeExit([&] { engine.EndRead(); });
  const TType* goodsType = SessionDataEngine().GetDeclaration()->Types().FindByName(kSampleGoodsClass);
  return static_cast<int32_t>(StarterObjectsOf(goodsType).size());
}

std::vector<uint32_t> StarterObjectsOf(const TType* type) {
  std::vector<uint32_t> found;
  TState2* state = ThreadContext ? ThreadContext->GetState() : nullptr;
  const uint32_t last = state ? state->GetLastObjectID() : 0;
  for (uint32_t ido = kRootObjectId + 1; type && ido <= last; ++ido) {
    if (!SessionHoldsObject(ido)) continue;
    std::unique_ptr<TStructValEx> object = TStructValEx::CreateById(ido);
    if (object && object->Type == type && !object->IsDeleted()) found.push_back(ido);
  }
  return found;
}

std::vector<std::string> StarterGoodsLines() {
  std::vector<std::string> lines;
  TTransactionEngine& engine = *GetTransactionEngine();
  engine.BeginRead(0);
  try {
    const TType* goodsType = SessionDataEngine().GetDeclaration()->Types().FindByName(kSampleGoodsClass);
    const std::string_view shown[] = {kSampleGoodsName,    kSampleGoodsPrice, kSampleGoodsQuantity,
                                      kSampleGoodsArrival, kSampleGoodsMonth, kSampleGoodsInStock};
    for (uint32_t ido : StarterObjectsOf(goodsType)) {
      std::unique_ptr<TStructValEx> object = TStructValEx::CreateById(ido);
      if (!object) continue;
      std::string line;
      for (std::string_view name : shown) {
        if (!line.empty()) line += " | ";
        std::unique_ptr<TCustomVal> value = object->GetAttrVal(SampleIDA(*goodsType, name), 0);
        line += ShownValueText(value.get());
      }
      // The supplier by its name, through the reference (empty without one).
      line += " | ";
      if (const TAttr* supplier = goodsType->FindAttrByName(kSampleGoodsSupplier);
          supplier && object->CanStep(supplier->IDA, 0)) {
        object->StepInto(supplier->IDA, 0);
        line += object->GetCaption();
      }
      lines.push_back(std::move(line));
    }
  } catch (...) {
    engine.EndRead();
    throw;
  }
  engine.EndRead();
  return lines;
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
  // The discount: a variable of the list, typed into its field, used by the amount due.
  const int32_t discount = FindStarterVariable(kSampleDiscountVar);
  if (discount) {
    goods->Vars().Add(std::make_unique<TOMVarAddr>(discount));
    // It starts at 0, so the amount due computes before anything is typed.
    const TOMVarAddr address(discount);
    const TOMValue& held = goods->GetVarValue(address);
    TOMValue zero(held.TypeIndex, held.Physics);
    zero.SetValue(std::make_unique<TAtomVal>(std::make_unique<TAtomFloat>(0), nullptr));
    goods->SetVarValue(address, zero);
  }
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
    auto part = std::make_unique<TDPAttr>(nullptr);
    part->SetAttrAddr(std::make_unique<TOMAttrAddr>(goodsType->IDT, attr->IDA, 0));
    // What the user types is stored at once: the starter has no apply button.
    part->SetAutoApply(true);
    // The date offers its actions: clear, and the calendar.
    if (row.Attr == kSampleGoodsArrival) {
      part->ClearAction()->Selected = true;
      part->SelectDateAction()->Selected = true;
    }
    const int32_t height = row.Kind == &TDComboField::StaticClass() ? 25 : 20;
    TEditableDataFieldCustom* field =
        PlaceSampleField(desktop, *goods, *row.Kind, std::move(part), {kSampleFieldsLeft, top, row.Width, height});
    // The date's actions behind one drop-down button, which stays whatever the actions' states: a button
    // per action hides with its action, and a hidden button moves the focus.
    if (row.Attr == kSampleGoodsArrival)
      if (auto* edit = dynamic_cast<TDEditField*>(field)) edit->SetShowPopupMenu(true);
    top += kSampleFieldsStep;
  }
  // The amount of the current row, computed on the client from its price and quantity (a declaration
  // without them, such as the test server's, gets neither calculator).
  if (!goodsType->FindAttrByName(kSampleGoodsPrice) || !goodsType->FindAttrByName(kSampleGoodsQuantity)) {
    PlaceStarterGoodsGrid(desktop, *goods, *goodsType);
    PlaceStarterPhotoField(desktop, *goods, *goodsType);
    return;
  }
  auto amount = std::make_unique<TDPCalc>(nullptr);
  TDPCalc* amountPart = amount.get();
  TEditableDataFieldCustom* amountField =
      PlaceSampleField(desktop, *goods, TDEditField::StaticClass(), std::move(amount), {kSampleFieldsLeft, top, 140, 20});
  amountPart->SetFormulaText(kSampleAmountFormula);
  SetSampleCaption(*amountField, kSampleAmountCaption);
  top += kSampleFieldsStep;
  if (discount) {
    std::unique_ptr<TDPVar> part = TDPVar::CreateForVar(TOMVarAddr(discount));
    TEditableDataFieldCustom* field =
        PlaceSampleField(desktop, *goods, TDEditField::StaticClass(), std::move(part), {kSampleFieldsLeft, top, 140, 20});
    SetSampleCaption(*field, kSampleDiscountCaption);
    top += kSampleFieldsStep;
    auto due = std::make_unique<TDPCalc>(nullptr);
    TDPCalc* duePart = due.get();
    TEditableDataFieldCustom* dueField =
        PlaceSampleField(desktop, *goods, TDEditField::StaticClass(), std::move(due), {kSampleFieldsLeft, top, 140, 20});
    duePart->SetFormulaText(kSampleDueFormula);
    SetSampleCaption(*dueField, kSampleDueCaption);
  }
  PlaceStarterGoodsGrid(desktop, *goods, *goodsType);
  PlaceStarterPhotoField(desktop, *goods, *goodsType);
}

void AddStarterSamplePhoto(TMetaConstructor& constructor) {
  TTypes& types = constructor.GetTypes();
  TType* goods = types.FindByName(kSampleGoodsClass);
  if (!goods || goods->FindAttrByName(kSampleGoodsPhoto)) return;
  // A new declaration gets the image type as a designer start gives it, from the type plugins.
  if (!types.ImageType && !types.FindByGUID(kImageTypeGUID)) constructor.RunTypePlugins(false);
  const TType* image = types.ImageType ? types.ImageType : types.FindByGUID(kImageTypeGUID);
  if (!image) return;
  constructor.CreateAttrObj(goods->IDT, kSampleGoodsPhoto, 0, image->Exactness, "", 0, 0, nullptr, nullptr, 0, *image);
}

void AddStarterSamplePassport(TMetaConstructor& constructor) {
  TTypes& types = constructor.GetTypes();
  TType* goods = types.FindByName(kSampleGoodsClass);
  if (!goods || goods->FindAttrByName(kSampleGoodsPassport)) return;
  if (!FindDocumentType(types)) constructor.RunTypePlugins(false);
  TTypes& now = constructor.GetTypes();
  const TType* document = FindDocumentType(now);
  goods = now.FindByName(kSampleGoodsClass);
  if (!document || !goods) return;
  constructor.CreateAttrObj(goods->IDT, kSampleGoodsPassport, 0, document->Exactness, "", 0, 0, nullptr, nullptr, 0,
                            *document);
}

bool UpgradeStarterPassport() {
  auto* constructor = dynamic_cast<TMetaConstructor*>(GetMetaConstructor());
  if (!constructor) return false;
  const TType* goods = constructor->GetTypes().FindByName(kSampleGoodsClass);
  if (!goods || goods->FindAttrByName(kSampleGoodsPassport)) return false;
  // The declaration file's task identifier is kept, as for the derived attributes.
  if (TCellPtr container(TFileMetaDeclKeeper::LoadContainerFromFile(MetaFileOfMode(kStarterModeLocal))); container)
    if (std::unique_ptr<TDeclaration> saved = TomDeclarationKeeper::ReadFromContainer(container.get()))
      constructor->GetDeclaration()->TaskUID = saved->TaskUID;
  constructor->Alter([&] { AddStarterSamplePassport(*constructor); });
  const TType* after = constructor->GetTypes().FindByName(kSampleGoodsClass);
  return after && after->FindAttrByName(kSampleGoodsPassport);
}

void PlaceStarterPhotoField(TDesignDesktop& desktop, TCustomDataSource& goods, const TType& goodsType) {
  const TAttr* photo = goodsType.FindAttrByName(kSampleGoodsPhoto);
  if (!photo) return;
  auto part = std::make_unique<TDPAttr>(nullptr);
  part->SetAttrAddr(std::make_unique<TOMAttrAddr>(goodsType.IDT, photo->IDA, 0));
  // A loaded or captured picture is stored at once, as the other fields' values are.
  part->SetAutoApply(true);
  TEditableDataFieldCustom* field =
      PlaceSampleField(desktop, goods, TDImage::StaticClass(), std::move(part),
                       {kSamplePhotoLeft, kSamplePhotoTop, kSamplePhotoWidth, kSamplePhotoHeight});
  if (auto* image = dynamic_cast<TDImage*>(field)) {
    image->SetMaxWidth(kSamplePhotoMaxWidth);
    image->SetMaxHeight(kSamplePhotoMaxHeight);
    image->SetUseCapture(true);
  }
}

std::string StarterPhotoSettings() {
  return "[common]\r\nImageCaptureFolder=" + std::string(kStarterCaptureFolder) + "\r\n";
}

}  // namespace kx
