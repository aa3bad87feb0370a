// The starter's deliveries, their Gantt form and its opener on the desktop.
#include "app/starter_gantt.h"

#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/starter_app.h"
#include "app/starter_derived.h"
#include "app/starter_layout.h"
#include "construction/meta_constructor.h"
#include "construction/relation.h"
#include "controls/button.h"
#include "dataparts/dp_attr.h"
#include "dataparts/dp_gantt_tree.h"
#include "dataparts/dp_grid.h"
#include "dataparts/gantt_tree_ctrl.h"
#include "designer/data_forms.h"
#include "designer/design_forms.h"
#include "engine/data_engine.h"
#include "engine/data_starter.h"
#include "engine/quick_actions.h"
#include "engine/session_context.h"
#include "engine/struct_val.h"
#include "engine/transaction_engine.h"
#include "foundation/errors.h"
#include "objmodel/attrs.h"
#include "objmodel/declaration.h"
#include "objmodel/om_addresses.h"
#include "objmodel/om_entities.h"
#include "objmodel/om_forms.h"
#include "objmodel/types.h"
#include "platform/scope_exit.h"
#include "scenario/cl_data_source.h"
#include "scenario/client_session.h"
#include "scenario/designer_faces.h"
#include "scenario/form_plugin.h"
#include "scenario/sc_common.h"
#include "scenario/entity_addresses.h"
#include "scenario/entity_session.h"
#include "scenario/sc_registries.h"
#include "values/date_atoms.h"

namespace kx {
namespace {

// Reference by a single object, as the designer makes a reference to another class.
constexpr uint8_t kDeliveryReferencePhysic = 0x08;
// The form: the Gantt tree fills it but for the margin; the tree's column and the rows the list reads.
constexpr int32_t kGanttFormLeft = 60, kGanttFormTop = 40, kGanttFormWidth = 860, kGanttFormHeight = 400;
// With the line total the goods' column gives it room, so the chart keeps its place.
constexpr int32_t kGanttColumnWidth = 160, kGanttTotalColumnWidth = 56;
constexpr uint32_t kGanttFormRows = 100;
// The bands' colours: the planned one a blue that the supplier's black name reads beside, the actual one
// an orange under it; each keeps to its half of the row.
constexpr platform::TColor kPlannedBandColor = 0xD08030, kActualBandColor = 0x3080E0;
constexpr int32_t kPlannedBandTop = 8, kPlannedBandBottom = 48, kActualBandTop = 54, kActualBandBottom = 94;

struct TSampleDelivery {
  int Goods;     // index among the goods in the order they were made
  int Supplier;  // index among the suppliers
  // dd.mm.yyyy; an empty text leaves the date empty (an actual delivery not begun or not finished)
  std::string_view PlannedStart, PlannedEnd, Start, End, Expected;
};
// Only the first two goods: the walk deletes the third.
constexpr TSampleDelivery kSampleDeliveries[] = {
    {0, 0, "07.12.2026", "11.12.2026", "08.12.2026", "13.12.2026", "15.12.2026"},
    {1, 1, "10.12.2026", "16.12.2026", "11.12.2026", "", "17.12.2026"},
    {0, 2, "14.12.2026", "19.12.2026", "15.12.2026", "", "19.12.2026"},
    {1, 0, "18.12.2026", "23.12.2026", "", "", "23.12.2026"},
};
static_assert(std::size(kSampleDeliveries) == std::size(kSampleDeliveryQuantities));
// The date attributes in the order a delivery's line lists them.
constexpr std::string_view kDeliveryDates[] = {kSampleDeliveryPlannedStart, kSampleDeliveryPlannedEnd,
                                               kSampleDeliveryStart, kSampleDeliveryEnd, kSampleDeliveryExpected};

int32_t DeliveryIDA(const TType& type, std::string_view name) {
  const TAttr* attr = type.FindAttrByName(name);
  if (!attr) RaiseKxError(std::string("нет атрибута поставки "_cp) + std::string(name));
  return attr->IDA;
}

void DeliveryCheck(bool done) {
  if (!done) RaiseKxError("поставка не записана"_cp);
}

// An attribute of the delivery, or one reached through its reference `through` (the good's or the
// supplier's name).
std::unique_ptr<TOMAttrAddr> DeliveryAddr(const TType& delivery, std::string_view attr, std::string_view through = {}) {
  if (through.empty()) return std::make_unique<TOMAttrAddr>(delivery.IDT, DeliveryIDA(delivery, attr), 0);
  const TAttr* reference = delivery.FindAttrByName(through);
  const TType* target = reference ? reference->GetValueType() : nullptr;
  const TAttr* name = target ? target->FindAttrByName(attr) : nullptr;
  if (!name) return nullptr;
  auto address = std::make_unique<TOMAttrAddr>(delivery.IDT, name->IDA, 0);
  address->Path.push_back({reference->IDA, 0});
  return address;
}

// The chart's form has no «Ок»: what is set through it (a band moved, the marker's date) is applied at
// once.
std::unique_ptr<TDPAttr> DeliveryPart(std::unique_ptr<TOMAttrAddr> address) {
  auto part = std::make_unique<TDPAttr>(nullptr);
  part->SetAttrAddr(std::move(address));
  part->SetAutoApply(true);
  return part;
}

std::unique_ptr<TOMFormAddr> StarterGanttFormAddr(const TType& delivery) {
  TOMType* type = GetOMGlobal().GetType(delivery.IDT);
  TOMForm* form = type ? FindFirstClassForm(type->GetAddr(), ftClass, fkList) : nullptr;
  return form ? std::make_unique<TOMFormAddr>(form->GetAddr()) : nullptr;
}

// The Gantt tree of the form over its list of deliveries: one row a delivery named by its good, the
// planned band in the upper half from its start to its end day (the end day drawn whole) with the
// supplier's name beside it, the actual band in the lower half from its start to its end.
void PlaceDeliveryGantt(TDesignForm& form, TClDataSource& main, const TType& delivery) {
  auto root = std::make_unique<TDPTreeItemRoot>(nullptr);
  auto list = std::make_unique<TDPTreeItemGantt>(nullptr);
  if (std::unique_ptr<TOMAttrAddr> goodsName = DeliveryAddr(delivery, kSampleGoodsName, kSampleDeliveryGoods)) {
    auto field = std::make_unique<TDPTextField>(nullptr);
    field->SetDataPart(DeliveryPart(std::move(goodsName)));
    list->AddField(std::move(field));
  }
  // The line total in a column of its own (a delivery made before it existed has none).
  const bool withTotal = delivery.FindAttrByName(kSampleDeliveryAmount) != nullptr;
  if (withTotal) {
    auto field = std::make_unique<TDPTextField>(nullptr);
    field->SetDataPart(DeliveryPart(DeliveryAddr(delivery, kSampleDeliveryAmount)));
    list->AddField(std::move(field));
  }
  list->SetDataSource(&main);  // the fields too
  auto planned = std::make_unique<TGanttBand>();
  planned->Name = kStarterPlannedBandName;
  planned->Color = kPlannedBandColor;
  planned->AddOneDay = true;
  planned->VertTop = kPlannedBandTop;
  planned->VertBottom = kPlannedBandBottom;
  planned->SetPart(gbpStart, DeliveryPart(DeliveryAddr(delivery, kSampleDeliveryPlannedStart)));
  planned->SetPart(gbpEnd, DeliveryPart(DeliveryAddr(delivery, kSampleDeliveryPlannedEnd)));
  if (std::unique_ptr<TOMAttrAddr> supplierName = DeliveryAddr(delivery, kSampleSupplierName, kSampleDeliverySupplier))
    planned->SetPart(gbpLabel, DeliveryPart(std::move(supplierName)));
  list->AddBand(std::move(planned));
  auto actual = std::make_unique<TGanttBand>();
  actual->Name = kStarterActualBandName;
  actual->Color = kActualBandColor;
  actual->VertTop = kActualBandTop;
  actual->VertBottom = kActualBandBottom;
  actual->SetPart(gbpStart, DeliveryPart(DeliveryAddr(delivery, kSampleDeliveryStart)));
  actual->SetPart(gbpEnd, DeliveryPart(DeliveryAddr(delivery, kSampleDeliveryEnd)));
  list->AddBand(std::move(actual));
  root->AddChild(std::move(list));

  auto* tree = new TDPGanttTree(&form);
  try {
    tree->SetParentEntity(&form);
    tree->SetSession(form.GetSession());
    tree->SetDataSource(&main);
    if (TDPTreeColumn* column = tree->Columns().Count() > 0 ? tree->Columns().Get(0) : nullptr) {
      column->Text().SetText(kStarterDeliveryColumn);
      column->Text().ModifyFlags |= tmText;
      column->Width = kGanttColumnWidth - (withTotal ? kGanttTotalColumnWidth : 0);
    }
    if (withTotal) {
      auto column = std::make_unique<TDPTreeColumn>();
      column->Text().SetText(kStarterDeliveryTotalColumn);
      column->Text().ModifyFlags |= tmText;
      column->Width = kGanttTotalColumnWidth;
      tree->Columns().Add(std::move(column));
    }
    tree->SetRootTemplate(std::move(root));
    tree->BuildControl();
    // The chart's current date is the current delivery's expected date (the menu and the marker set it).
    tree->SetCurrentDP(DeliveryPart(DeliveryAddr(delivery, kSampleDeliveryExpected)));
    if (TKxGanttTreeCtrl* ctrl = tree->GanttControl()) {
      const TRect area = form.Form()->ClientPanel()->GetClientRect();
      ctrl->SetBounds(area.Left + kListFormGridMargin, area.Top + kListFormGridMargin,
                      area.Width() - 2 * kListFormGridMargin, area.Height() - 2 * kListFormGridMargin);
    }
    tree->ShowControl();
  } catch (...) {
    tree->Free();
    throw;
  }
}

}  // namespace

void TStarterDeliveriesButton::CreateControl() {
  TDActionButton::CreateControl();
  if (TKxButton* button = Button()) button->Text().SetText(kStarterDeliveriesCaption);
}

void TStarterDeliveriesButton::Execute() {
  const TType* delivery = StarterType(kSampleDeliveryClass);
  OpenStarterForm(*this, delivery ? StarterGanttFormAddr(*delivery) : nullptr, Button(), kStarterNoGanttForm);
}

void OpenStarterForm(TScenarioEntity& opener, std::unique_ptr<TOMFormAddr> address, platform::TControl* invoking,
                     std::string_view missing) {
  auto* session = dynamic_cast<TClientSession*>(opener.GetSession());
  if (!address || !session) RaiseKxError(missing);
  if (ActivateOpenForm(*address)) return;
  TFormLoadParams params;
  params.SetValue(std::move(address));
  params.InvokingControl = invoking;
  TCoreComponent* form = session->LoadForm(params);
  // A design form's data sources bring their first selections (as the form caller has them do).
  auto* entity = dynamic_cast<TScenarioEntity*>(form);
  if (IDesignerTools* tools = DesignerTools(); tools && entity && tools->IsDesignForm(*entity))
    tools->RefreshDesignForm(*entity);
}

void RegisterStarterGanttClasses() {
  TClassList& entities = EntityClassList();
  if (!entities.FindClassOrNil(TStarterDeliveriesButton::StaticClass().Name()))
    entities.RegisterClass(TStarterDeliveriesButton::StaticClass());
}

void AddStarterDeliveryClass(TMetaConstructor& constructor) {
  TTypes& types = constructor.GetTypes();
  if (types.FindByName(kSampleDeliveryClass)) return;
  const uint8_t classKind = types.GetType(kIdtStandardClass)->kind;
  const int32_t delivery = constructor.CreateTypeObj(kSampleDeliveryClass, classKind, kIdtStandardClass)->IDT;
  auto attr = [&](std::string_view name, const TType& valueType, uint8_t physic) {
    constructor.CreateAttrObj(delivery, name, 0, valueType.Exactness, "", 0, 0, nullptr, nullptr, physic, valueType);
  };
  // The good as one end of a relation: the good's «Поставки» lists its deliveries.
  if (const TType* goods = types.FindByName(kSampleGoodsClass))
    constructor.CreateRelation(false, *types.GetType(delivery), 0, nullptr, 0, nullptr, 1, 0, rkSingle,
                               kSampleGoodsDeliveries, kSampleDeliveryGoods, *goods);
  if (const TType* supplier = types.FindByName(kSampleSupplierClass))
    attr(kSampleDeliverySupplier, *supplier, kDeliveryReferencePhysic);
  for (std::string_view date : kDeliveryDates) attr(date, *types.GetType(kIdtDate), 0);
}

bool MakeStarterDeliveries(bool newStore) {
  if (!newStore) return false;
  TTransactionEngine& engine = *GetTransactionEngine();
  engine.BeginModify(0);
  try {
    const TTypes& types = SessionDataEngine().GetDeclaration()->Types();
    const TType* deliveryType = types.FindByName(kSampleDeliveryClass);
    const std::vector<uint32_t> goods = StarterObjectsOf(types.FindByName(kSampleGoodsClass));
    const std::vector<uint32_t> suppliers = StarterObjectsOf(types.FindByName(kSampleSupplierClass));
    if (!deliveryType || goods.size() < 2 || suppliers.size() < 3) {
      engine.EndModify(false);
      return false;
    }
    const TAttr* quantity = deliveryType->FindAttrByName(kSampleDeliveryQuantity);
    for (size_t n = 0; n < std::size(kSampleDeliveries); ++n) {
      const TSampleDelivery& row = kSampleDeliveries[n];
      uint32_t ido = 0;
      DeliveryCheck(DoAction_CreateObject(*deliveryType, ido));
      DeliveryCheck(DoAction_SetObject(kIdaSuperObject, 0, kRootObjectId));
      DeliveryCheck(DoAction_SetObject(DeliveryIDA(*deliveryType, kSampleDeliveryGoods), 0, goods[row.Goods]));
      DeliveryCheck(DoAction_SetObject(DeliveryIDA(*deliveryType, kSampleDeliverySupplier), 0, suppliers[row.Supplier]));
      if (quantity) DeliveryCheck(DoAction_SetFloat(quantity->IDA, 0, kSampleDeliveryQuantities[n]));
      const std::string_view texts[] = {row.PlannedStart, row.PlannedEnd, row.Start, row.End, row.Expected};
      for (size_t i = 0; i < std::size(kDeliveryDates); ++i) {
        if (texts[i].empty()) continue;
        TAtomDate date;
        date.SetText(texts[i]);
        DeliveryCheck(DoAction_SetValue(DeliveryIDA(*deliveryType, kDeliveryDates[i]), 0, &date, false));
      }
    }
  } catch (...) {
    engine.EndModify(false);
    throw;
  }
  engine.EndModify(true);
  return true;
}

std::vector<std::string> StarterDeliveryLines() {
  std::vector<std::string> lines;
  TTransactionEngine& engine = *GetTransactionEngine();
  engine.BeginRead(0);
  auto end = ScopeExit([&] { engine.EndRead(); });
  const TType* deliveryType = SessionDataEngine().GetDeclaration()->Types().FindByName(kSampleDeliveryClass);
  for (uint32_t ido : StarterObjectsOf(deliveryType)) {
    std::string line;
    // The good's and the supplier's captions through the references (empty without one).
    for (std::string_view reference : {kSampleDeliveryGoods, kSampleDeliverySupplier}) {
      std::unique_ptr<TStructValEx> object = TStructValEx::CreateById(ido);
      const TAttr* attr = deliveryType->FindAttrByName(reference);
      if (attr && object->CanStep(attr->IDA, 0)) {
        object->StepInto(attr->IDA, 0);
        line += object->GetCaption();
      }
      line += " | ";
    }
    std::unique_ptr<TStructValEx> object = TStructValEx::CreateById(ido);
    for (std::string_view name : kDeliveryDates) {
      if (name != kDeliveryDates[0]) line += " | ";
      std::unique_ptr<TCustomVal> value = object->GetAttrVal(DeliveryIDA(*deliveryType, name), 0);
      if (value && !value->IsEmpty()) line += value->GetText();
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

bool MakeStarterGanttForm() {
  const TType* delivery = StarterType(kSampleDeliveryClass);
  TOMGlobal& model = GetOMGlobal();
  TOMType* type = delivery ? model.GetType(delivery->IDT) : nullptr;
  if (!type || StarterGanttFormAddr(*delivery)) return false;
  for (std::string_view date : kDeliveryDates)
    if (!delivery->FindAttrByName(date)) return false;
  std::unique_ptr<TOMFormAddr> address = CreateClassForm(*type, kStarterDeliveriesCaption, ftClass, fkList);
  TOMForm* form = model.GetFormByAddr(*address);
  if (!form) RaiseKxError("форма поставок не создана"_cp);
  std::unique_ptr<IEntitySession> layout = MakeStarterLayoutSession();
  auto* entity = new TDesignListForm(nullptr);
  auto freeEntity = ScopeExit([&] { entity->Free(); });
  entity->SetSession(layout.get());
  entity->SetFormAddr(address.get());
  entity->BuildControl();
  auto* main = dynamic_cast<TClDataSource*>(entity->GetDataSource());
  if (!main || !entity->Form()) RaiseKxError("форма поставок не создана"_cp);
  entity->Form()->SetBounds(kGanttFormLeft, kGanttFormTop, kGanttFormWidth, kGanttFormHeight);
  // The grid a new list form gets gives way to the chart; the list reads the rows the chart shows.
  for (int32_t i = entity->TCustomScenarioEntity::GetChildCount() - 1; i >= 0; --i)
    if (auto* grid = dynamic_cast<TDGrid*>(entity->TCustomScenarioEntity::GetChild(i))) grid->Free();
  main->SetWindowSize(kGanttFormRows);
  PlaceDeliveryGantt(*entity, *main, *delivery);
  TCellPtr resource(entity->BuildResource());
  form->SaveFormResource(resource.get());
  return true;
}

void PlaceStarterGanttButton(TDesignDesktop& desktop) {
  const TType* delivery = StarterType(kSampleDeliveryClass);
  if (!delivery || !StarterGanttFormAddr(*delivery)) return;
  PlaceStarterRowButton(desktop, new TStarterDeliveriesButton(&desktop), kStarterGanttButtonLeft,
                        kStarterGanttButtonWidth);
}

void PlaceStarterRowButton(TDesignDesktop& desktop, TDActionButton* button, int32_t left, int32_t width) {
  try {
    button->SetParentEntity(&desktop);
    button->SetSession(desktop.GetSession());
    button->BuildControl();
    if (TKxButton* control = button->Button())
      control->SetBounds(left, kSampleGridTop + kSampleGridHeight + 8, width, kActionButtonHeight);
    button->ShowControl();
  } catch (...) {
    button->Free();
    throw;
  }
}

}  // namespace kx
