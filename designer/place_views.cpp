/*
 * Decides which kinds of entity can show an attribute of the object model and builds the chosen
 * one. FindViewsForAttr turns an address into a value descriptor through BuildPlaceDescriptor,
 * asks each view about the value and the parent, and sorts those that agree. CreateEntity then
 * works from a TPlacement: it checks the attribute and the parent again but does not ask Supports
 * or AllowedIn, so the caller is expected to have filtered first. The list entities share
 * CreateListEntity, while a data field and the class panel have builders of their own.
 */
#include "designer/place_views.h"

#include <algorithm>
#include <functional>
#include <utility>

#include "dataparts/dp_attr.h"
#include "dataparts/dp_grid.h"
#include "dataparts/editable_data_field.h"
#include "dataparts/ref_buttons.h"
#include "foundation/errors.h"
#include "objmodel/attrs.h"
#include "objmodel/func_manager.h"
#include "objmodel/func_point.h"
#include "objmodel/om_addresses.h"
#include "objmodel/om_entities.h"
#include "objmodel/types.h"
#include "reports/rep_text.h"
#include "reports/report_label.h"
#include "reports/report_model.h"
#include "scenario/control_interface.h"
#include "scenario/data_source.h"
#include "scenario/decor_entities.h"
#include "scenario/entity_addresses.h"
#include "scenario/scenario_entity.h"
#include "values/path_atoms.h"

namespace kx {

namespace {

// The standard type "Дата".
constexpr int32_t kDateTypeIDT = 11;
constexpr int32_t kPlaceExecutionKind = 2, kPlaceReportKind = 3, kPlaceTextReportKind = 4;

// The list kind sits in bits 4 to 6, so physics 0x10 and 0x20 pass and 0x30 does not. The array
// bit has no effect: 0x90 gives 9, masked by 7 to 1, and passes too.
bool ListOfObjects(const TPlaceValueDescriptor& descriptor) {
  const uint8_t kind = descriptor.ListKind();
  return kind == 1 || kind == 2;
}

// The entity kind (of the parent or its nearest ancestor with one) is `kind` and the parent's container
// kind is one of the two.
bool PlacedIn(const TCustomScenarioEntity* parent, int32_t kind, int32_t containerA, int32_t containerB) {
  if (!parent || GetEntityKind(parent) != kind) return false;
  // IsContainer yields a container kind here, not a yes or no, so it is compared with both allowed
  // numbers: with 1 and 2 allowed, a row of a list (3) is refused.
  const int32_t container = parent->IsContainer();
  return container == containerA || container == containerB;
}

// A type counts as a date by its own id or by descent from the date type. When the model has no
// date type, the id alone decides.
bool IsDateType(const TType* type) {
  if (!type) return false;
  if (type->IDT == kDateTypeIDT) return true;
  TOMType* date = GetOMGlobal().GetType(kDateTypeIDT);
  return date && date->Type && type->InheritsFrom(date->Type);
}

// The class a new data source of a panel or table shows: the refined class, else the value class of
// the attribute.
std::unique_ptr<TOMTypeAddr> PlacedClassAddr(const TPlacement& placement, const TOMAttr& attr) {
  if (placement.RefinedClass && placement.RefinedClass->IsValid())
    return std::make_unique<TOMTypeAddr>(placement.RefinedClass->IDT);
  // Without a refined class the attribute is the last place a class can come from, so a missing
  // value type is an error.
  if (!attr.ValueType) RaiseKxError(kInvalidValueType);
  return std::make_unique<TOMTypeAddr>(attr.ValueType->Index);
}

// Builders call this before they make anything. Once it returns, Parent and Address are both
// non-null, since PlacedAttr refuses a null address, so they may be dereferenced freely.
TOMAttr& RequirePlacedAttr(const TPlacement& placement) {
  TOMAttr* attr = PlacedAttr(placement.Address);
  if (!attr || !placement.Parent) RaiseKxError(kNotSupported);
  return *attr;
}

// Class, list mode and the master link through the attribute (the wizard's data source as master).
void SetUpPlacedSource(TCustomDataSource& source, const TPlacement& placement, const TOMAttr& attr, bool list) {
  source.SetClassAddr(PlacedClassAddr(placement, attr));
  source.SetIsList(list);
  // Without a wizard source the new source simply stays without a master.
  if (placement.DataSource) source.AddMasterLink(placement.DataSource, placement.Address, true);
}

// A new data source owned by the form that holds the parent (the owner of its directory), with the next
// directory index.
TCustomDataSource* NewFormSource(TCustomScenarioEntity& parent) {
  TCustomScenarioEntity* form = parent.FindDirectoryOwner();
  // A parent with no directory owner above it holds the source itself.
  if (!form) form = &parent;
  TCustomDataSource* source = form->CreateOwnDataSource(true);
  if (!source) RaiseKxError(kNotSupported);
  return source;
}

void SetHeight(TCustomScenarioEntity& entity, int32_t height) {
  TControlInterface control(entity.GetControl());
  TRect bounds = control.GetBounds();
  // The top edge stays where it is: top 20 with height 50 gives bottom 70. The control must exist
  // by now, so callers build the entity first.
  bounds.Bottom = bounds.Top + height;
  control.SetBounds(bounds);
}

// A list entity (grid, report table, text-report list) over a new data source of the form: `build` makes
// the entity's control; on failure the data source goes first, then the entity.
template <class T>
T* CreateListEntity(const TPlacement& placement, const std::function<void(T&)>& build) {
  if (placement.OutFunc != 0) RaiseKxError(kTableOutFuncNotSupported);
  TOMAttr& attr = RequirePlacedAttr(placement);
  auto* entity = new T(placement.Parent);
  // Declared outside the try so that the handler can tell whether a source was made before the
  // failure.
  TCustomDataSource* source = nullptr;
  try {
    entity->SetParentEntity(placement.Parent);
    source = NewFormSource(*placement.Parent);
    SetUpPlacedSource(*source, placement, attr, true);
    build(*entity);
    // The source is attached after the build, so `build` must not rely on the entity having one.
    entity->SetDataSource(source);
  } catch (...) {
    // The form owns this source, so freeing the entity would leave it behind in the form.
    if (source) source->Free();
    entity->Free();
    throw;
  }
  return entity;
}

}  // namespace

// ValueClass is not carried over: the field classes get the physics byte and the value type.
TValueDescriptor TPlaceValueDescriptor::ForDataField() const {
  TValueDescriptor descriptor;
  InitValueDescriptor(descriptor);
  descriptor.Options = Physic;
  descriptor.Type = ValueType;
  return descriptor;
}

TOMAttr* PlacedAttr(const TOMAttrAddr* address) {
  if (!address || address->IsText || !address->IsValid()) return nullptr;
  TOMAttr* attr = GetOMGlobal().GetAttrByAddr(*address);
  // A deleted attribute, or one without its Attr, counts as missing, so callers use attr->Attr
  // without a check.
  return attr && attr->Attr && !attr->IsDeleted() ? attr : nullptr;
}

bool BuildPlaceDescriptor(const TOMAttrAddr& address, int32_t outFunc, TPlaceValueDescriptor& descriptor) {
  // Reset first, so that a false result leaves an empty descriptor and not the values of an
  // earlier call.
  descriptor = TPlaceValueDescriptor{};
  TOMAttr* attr = PlacedAttr(&address);
  if (!attr) return false;
  const TType* type = attr->Attr->GetValueType();
  descriptor.ValueType = type;
  descriptor.Physic = attr->Attr->Physic;
  // A relation gets the class atom whatever its value type is; other attributes go by the type
  // alone.
  if (attr->IsRelationBase() || (type && type->IsClass()))
    descriptor.ValueClass = &TAtomDataAddr::Class;
  else
    descriptor.ValueClass = GetTypeAtomClass(type);
  if (address.Elem != 0) {
    if (!attr->Attr->IsArray()) RaiseKxError(kElementOfNonArray);
    // One element of an array is no longer an array, but its list kind stays: 0x90 becomes 0x10.
    descriptor.Physic &= static_cast<uint8_t>(~kPhysicArrayBit);
  }
  if (outFunc != 0) {
    const TFuncManager& registry = TFuncManager::Instance();
    // An id no registered functional has raises here, before anything is made.
    std::unique_ptr<TFuncEx> func = registry.CreateFunc(kFuncKindOutgoing, outFunc);
    if (!func) RaiseKxError(kNotSupported);
    // The point carries the element number, so the registry answers for the element and not for
    // the whole array.
    std::unique_ptr<TFuncPnt> point = attr->CreateFuncPnt(kFuncKindOutgoing, address.Elem);
    const TType* result = registry.GetOutResultType(outFunc, *point);
    descriptor.ValueType = result;
    // The function's result replaces the attribute's type, class and physics. A function without a
    // result type leaves no value class, and FindViewsForAttr then offers nothing.
    descriptor.ValueClass = nullptr;
    if (result) descriptor.ValueClass = result->IsClass() ? &TAtomDataAddr::Class : GetTypeAtomClass(result);
    descriptor.Physic = OutFlagsToValueOptions(registry.GetOutResultKinds(outFunc, *point));
  }
  return true;
}

TPlaceViewRefs FindViewsForAttr(const TPlaceViewList& views, const TOMAttrAddr& address, int32_t element,
                                const TCustomScenarioEntity* parent, int32_t outFunc) {
  TPlaceViewRefs found;
  // A copy, because `element` overrides whatever element the caller's address names.
  TOMAttrAddr at(address);
  at.Elem = element;
  TPlaceValueDescriptor descriptor;
  if (!BuildPlaceDescriptor(at, outFunc, descriptor) || !descriptor.ValueClass) return found;
  for (const std::unique_ptr<TPlaceAttrView>& view : views)
    if (view && view->Supports(descriptor) && view->AllowedIn(parent)) found.push_back(view.get());
  // The result holds borrowed pointers, valid while `views` keeps its entries. Orders 2, 1, 2 come
  // out as the 1 and then both 2s in list order.
  std::stable_sort(found.begin(), found.end(),
                   [](const TPlaceAttrView* a, const TPlaceAttrView* b) { return a->GetOrder() < b->GetOrder(); });
  return found;
}

TPlaceViewList MakePlaceViews() {
  TPlaceViewList views;
  // The registry is read once: a field class registered later has no view until the list is made
  // again.
  TClassList& fields = DataFieldClasses();
  for (int32_t i = 0; i < fields.GetCount(); ++i) views.push_back(std::make_unique<TDFView>(fields.GetItem(i)));
  views.push_back(std::make_unique<TDFClassPanel>());
  views.push_back(std::make_unique<TDFGrid>());
  views.push_back(std::make_unique<TDFReportGrid>());
  views.push_back(std::make_unique<TDFRepTextVertTable>());
  return views;
}

// ---- TDFView ----

TDFView::TDFView(const TClassInfo& fieldClass) : class_(&fieldClass) {
  // The probe has no owner and is never placed; it lives as long as the view. The class info is
  // kept by pointer and must outlive the view.
  probe_.reset(fieldClass.Create<TCustomScenarioEntity>(nullptr));
}

// Defined here because deleting the probe needs the complete entity type, which the header only
// declares.
TDFView::~TDFView() = default;

namespace {
// Null when the class does not make an editable data field. Such a view has empty texts and
// supports nothing, so it is never offered.
const TEditableDataFieldCustom* Probe(const std::unique_ptr<TCustomScenarioEntity>& probe) {
  return dynamic_cast<const TEditableDataFieldCustom*>(probe.get());
}
}  // namespace

void TDFView::GetCaption(std::string& text) const {
  text.clear();
  if (const TEditableDataFieldCustom* field = Probe(probe_)) field->KindCaption(text);
}

void TDFView::GetImage(std::string& text) const {
  text.clear();
  if (const TEditableDataFieldCustom* field = Probe(probe_)) field->KindImage(text);
}

bool TDFView::Supports(const TPlaceValueDescriptor& descriptor) const {
  const TEditableDataFieldCustom* field = Probe(probe_);
  return field && field->AcceptsValue(descriptor.ForDataField());
}

bool TDFView::AllowedIn(const TCustomScenarioEntity* parent) const {
  const TEditableDataFieldCustom* field = Probe(probe_);
  return field && field->CanPlaceOn(parent);
}

int32_t TDFView::GetOrder() const {
  const TEditableDataFieldCustom* field = Probe(probe_);
  // The fallback equals the fixed order of the panel, grid and report views.
  return field ? field->PlacingOrder() : 2;
}

TScenarioEntity* TDFView::CreateEntity(const TPlacement& placement) {
  TOMAttr& attr = RequirePlacedAttr(placement);
  auto* field = dynamic_cast<TEditableDataFieldCustom*>(class_->Create<TCustomScenarioEntity>(placement.Parent));
  if (!field) RaiseKxError(kNotSupported);
  try {
    field->SetParentEntity(placement.Parent);
    auto part = std::make_unique<TDPAttr>(nullptr);
    part->SetAttrAddr(std::make_unique<TOMAttrAddr>(*placement.Address));
    if (IsDateType(attr.Attr->GetValueType())) part->SelectDateAction()->Selected = true;
    part->SetOutFunc(placement.OutFunc);
    // The part is fully set up before the field takes it; until then the unique_ptr frees it if a
    // step throws.
    field->SetDataPart(std::move(part));
    // Only reference buttons take the refined class; for other fields it has no effect.
    if (auto* button = dynamic_cast<TDCustomRefButton*>(field))
      if (placement.RefinedClass && placement.RefinedClass->IsValid()) button->SetSuccTypeAddr(*placement.RefinedClass);
    // The field uses the wizard's own source and gets it before the build, the reverse of the list
    // entities.
    field->SetDataSource(placement.DataSource);
    field->BuildControl();
  } catch (...) {
    field->Free();
    throw;
  }
  return field;
}

// ---- TDFClassPanel ----

bool TDFClassPanel::Supports(const TPlaceValueDescriptor& descriptor) const {
  // Compared by address: BuildPlaceDescriptor stores this very object for relations and classes.
  return descriptor.ValueClass == &TAtomDataAddr::Class;
}

bool TDFClassPanel::AllowedIn(const TCustomScenarioEntity* parent) const {
  return PlacedIn(parent, kPlaceExecutionKind, 1, 2);
}

TScenarioEntity* TDFClassPanel::CreateEntity(const TPlacement& placement) {
  if (placement.OutFunc != 0) RaiseKxError(kPanelOutFuncNotSupported);
  TOMAttr& attr = RequirePlacedAttr(placement);
  auto* panel = new TDecorPanel(placement.Parent);
  try {
    panel->SetParentEntity(placement.Parent);
    TCustomDataSource* source = panel->CreateOwnDataSource(true);
    if (!source) RaiseKxError(kNotSupported);
    // The panel shows a list for a back relation and otherwise works with its source outside list
    // mode.
    SetUpPlacedSource(*source, placement, attr, attr.IsBackRelationBase());
    panel->BuildControl();
    // The fields placed inside the panel show its class.
    panel->SetDataSource(source);
  } catch (...) {
    panel->Free();  // with its own data source
    throw;
  }
  return panel;
}

// ---- TDFGrid ----

bool TDFGrid::Supports(const TPlaceValueDescriptor& descriptor) const { return ListOfObjects(descriptor); }

bool TDFGrid::AllowedIn(const TCustomScenarioEntity* parent) const { return PlacedIn(parent, kPlaceExecutionKind, 1, 2); }

TScenarioEntity* TDFGrid::CreateEntity(const TPlacement& placement) {
  return CreateListEntity<TDGrid>(placement, [](TDGrid& grid) { grid.BuildControl(); });
}

// ---- TDFReportGrid ----

bool TDFReportGrid::Supports(const TPlaceValueDescriptor& descriptor) const { return ListOfObjects(descriptor); }

bool TDFReportGrid::AllowedIn(const TCustomScenarioEntity* parent) const {
  // Unlike the grid, this goes into the area of one object or a row of a list, but not onto a
  // desktop.
  return PlacedIn(parent, kPlaceReportKind, 2, 3);
}

TScenarioEntity* TDFReportGrid::CreateEntity(const TPlacement& placement) {
  return CreateListEntity<TReportTable>(placement, [](TReportTable& table) {
    table.BuildControl();
    SetHeight(table, kPlacedReportTableHeight);
    // Three bands of 50 pixels fill the table's 150, so these heights and the number of bands
    // should change together.
    for (uint8_t type : {rptHeader, rptLine, rptFooter}) {
      auto* band = new TReportPanel(&table);
      try {
        band->SetPanelType(type);
        band->SetParentEntity(&table);
        band->BuildControl();
        SetHeight(*band, kPlacedReportBandHeight);
      } catch (...) {
        // Frees the band that failed; finished bands belong to the table, which CreateListEntity
        // frees when the error reaches it.
        band->Free();
        throw;
      }
    }
  });
}

// ---- TDFRepTextVertTable ----

bool TDFRepTextVertTable::Supports(const TPlaceValueDescriptor& descriptor) const {
  return ListOfObjects(descriptor);
}

bool TDFRepTextVertTable::AllowedIn(const TCustomScenarioEntity* parent) const {
  return PlacedIn(parent, kPlaceTextReportKind, 2, 3);
}

TScenarioEntity* TDFRepTextVertTable::CreateEntity(const TPlacement& placement) {
  // Source, master link and cleanup come from CreateListEntity; a text-report list adds nothing
  // beyond building its control.
  return CreateListEntity<TRepTextList>(placement, [](TRepTextList& list) { list.BuildControl(); });
}

}  // namespace kx
