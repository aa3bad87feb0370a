#include "scenario/ref_val_setting_selector.h"

#include "engine/struct_val.h"
#include "objmodel/om_addresses.h"
#include "objmodel/value_views.h"
#include "scenario/entity_addresses.h"
#include "scenario/key_search.h"
#include "scenario/om_value.h"
#include "scenario/ref_val_selector.h"
#include "scenario/rvs_filters.h"
#include "values/atoms.h"
#include "values/path_atoms.h"

namespace kx {

namespace {

std::unique_ptr<TOMDObjAddr> RvssObjAddr(const TAtomDataAddr* address) {
  if (!address || address->GetObjectID() == 0) return nullptr;
  return TOMDObjAddr::CreateFrom(CloneAtomDataAddr(address));
}

// The atom an object-model value carries; none for other values or a value not made yet.
const TAtomValue* RvssAtomOf(const TCustomValue& value) {
  const auto* omValue = dynamic_cast<const TOMValue*>(&value);
  if (!omValue) return nullptr;
  return TAtomVal::GetValue(dynamic_cast<const TAtomVal*>(omValue->PeekValue()));
}

// The typed text as a wildcard key: a pattern as it is, any other text as a part anywhere in the value.
std::unique_ptr<TAtomString> RvssPartKey(const TAtomValue* key) {
  const auto* text = dynamic_cast<const TAtomString*>(key);
  if (!text || text->GetValue().empty()) return nullptr;
  const std::string typed(text->GetValue());
  return TAtomString::CreateValue(typed.find('*') != std::string::npos ? typed : "*" + typed + "*");
}

}  // namespace

TRefValSettingSelector::TRefValSettingSelector() = default;
TRefValSettingSelector::~TRefValSettingSelector() = default;

void TRefValSettingSelector::Start(const TOMDObjAddr* primeObject, const TAtomPath& callPath,
                                   const TOMAttrAddr& attribute) {
  std::unique_ptr<TAtomDataAddr> prime =
      primeObject && primeObject->IsValid() ? CloneAtomDataAddr(&primeObject->DataAddr()) : nullptr;
  // Direction 0: the selector starts at the list after the whole call path and climbs from there, so
  // a position above 1 tells the server half to run the steps as a chain.
  selector_ = TRefValSelector::Create(std::move(prime), 0, CloneAtomPath(&callPath), AttrAddrToPath(attribute));
  selector_->Exec();
}

int32_t TRefValSettingSelector::Position() const { return selector_ ? selector_->Position() : 0; }

std::unique_ptr<TOMDObjAddr> TRefValSettingSelector::ChosenObject() const {
  return selector_ ? RvssObjAddr(selector_->ChosenObject()) : nullptr;
}

std::unique_ptr<TOMDObjAddr> TRefValSettingSelector::SourceObject() const {
  return selector_ ? RvssObjAddr(selector_->SourceObject()) : nullptr;
}

std::unique_ptr<TOMAttrAddr> TRefValSettingSelector::SourceAttribute() const {
  if (!selector_) return nullptr;
  const TAtomDataAddr* source = selector_->SourceObject();
  const TAtomPath* path = selector_->SourcePath();
  if (!source || source->GetObjectID() == 0 || !path || path->GetCount() < 1) return nullptr;
  // The attribute belongs to the class of the object itself, which may descend from the class the
  // selector reasoned about.
  std::unique_ptr<TStructValEx> view = TStructValEx::CreateByAddr(*source);
  if (!view || !view->Type) return nullptr;
  const TPathItem item = path->GetItem(1);
  return std::make_unique<TOMAttrAddr>(view->Type->IDT, static_cast<int32_t>(item.Id),
                                       static_cast<int32_t>(item.Index));
}

std::unique_ptr<TRVSFilters> TRefValSettingSelector::CopyFilters() const {
  return selector_ ? TRVSFilters::Clone(selector_->Filters()) : nullptr;
}

bool TRefValSettingSelector::CanSelect(const TOMDObjAddr& object, int32_t position) {
  return selector_ && object.IsValid() && selector_->Select_Avail(object.DataAddr(), position);
}

bool TRefValSettingSelector::Select(const TOMDObjAddr& object, int32_t position) {
  return selector_ && object.IsValid() && selector_->Select_Exec(object.DataAddr(), position);
}

bool TRefValSettingSelector::CanUp(const TOMDObjAddr& object, int32_t position) {
  return selector_ && object.IsValid() && selector_->Up_Avail(object.DataAddr(), position);
}

bool TRefValSettingSelector::Up(const TOMDObjAddr& object, int32_t position) {
  return selector_ && object.IsValid() && selector_->Up_Exec(object.DataAddr(), position);
}

bool TRefValSettingSelector::IsPattern(const TCustomValue& value) const {
  const auto* text = dynamic_cast<const TAtomString*>(RvssAtomOf(value));
  return text && text->GetValue().find('*') != std::string::npos;
}

std::unique_ptr<TOMDObjAddr> TRefValSettingSelector::Lookup(const TOMAttrAddr& attribute, const TCustomValue& value,
                                                            const TRVSFilters* filters, bool& conclusive) {
  conclusive = false;
  const TAtomValue* key = RvssAtomOf(value);
  std::unique_ptr<TOMAttrAddr> list = SourceAttribute();
  if (!key || !list) return nullptr;
  TKeySearchRequest request;
  request.MasterObject = selector_->SourceObject();
  request.ListAttr = list.get();
  request.KeyAttr = &attribute;
  request.KeyValue = key;
  request.PreferExact = true;
  auto passes = [filters](TStructValEx& candidate) { return !filters || filters->Check(candidate); };
  request.CandidateTest = passes;
  std::unique_ptr<TAtomDataAddr> first = FindByKeyValue(request);
  if (!first || !request.ExactFound) {
    // No equal value: the typed text as a part of one. The only candidate holding it is the choice.
    const std::vector<uint32_t> parts = Matches(attribute, value, filters);
    if (!parts.empty()) {
      conclusive = parts.size() == 1;
      return TOMDObjAddr::Create(parts.front());
    }
    // A sorted search without an equal key answers its nearest element: shown as selected, never
    // answered at once.
    return RvssObjAddr(first.get());
  }
  // The search again, refusing the first match that passes: a second one makes the value ambiguous.
  bool firstSkipped = false;
  request.CandidateTest = [&](TStructValEx& candidate) {
    if (!passes(candidate)) return false;
    if (firstSkipped) return true;
    firstSkipped = true;
    return false;
  };
  std::unique_ptr<TAtomDataAddr> second = FindByKeyValue(request);
  conclusive = !(second && request.ExactFound);
  return RvssObjAddr(first.get());
}

std::vector<uint32_t> TRefValSettingSelector::Matches(const TOMAttrAddr& attribute, const TCustomValue& value,
                                                      const TRVSFilters* filters) {
  std::vector<uint32_t> found;
  std::unique_ptr<TAtomString> key = RvssPartKey(RvssAtomOf(value));
  std::unique_ptr<TOMAttrAddr> list = SourceAttribute();
  if (!key || !list) return found;
  TKeySearchRequest request;
  request.MasterObject = selector_->SourceObject();
  request.ListAttr = list.get();
  request.KeyAttr = &attribute;
  request.KeyValue = key.get();
  // Every match is noted and refused, so the scan goes through the whole list.
  request.CandidateTest = [&](TStructValEx& candidate) {
    const TAtomDataAddr* address = candidate.GetAddr();
    if (address && address->GetObjectID() != 0 && (!filters || filters->Check(candidate)))
      found.push_back(address->GetObjectID());
    return false;
  };
  FindByKeyValue(request);
  return found;
}

void RegisterRefValSettingSelector() {
  SetSettingSelectorFactory([] { return std::make_unique<TRefValSettingSelector>(); });
}

void UnregisterRefValSettingSelector() { SetSettingSelectorFactory(nullptr); }

}  // namespace kx
