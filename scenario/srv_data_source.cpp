/*
 * Works out, on the server, which object or list a data source stands for, and reads it through
 * sessions of the group's seance. Links to master data sources lead to a single object
 * (FindSingleObject) or to a list (ResolveList). OpenList then holds a counted cursor on that
 * list, and the filters decide which of its objects pass. A change of state or of a master drops
 * the derived data and marks the data source in its group, whose owner takes the marked numbers
 * with TakeRefreshList. Scripts, search, variables and the recalculation queue build on the same
 * current object and seance.
 */
#include "scenario/srv_data_source.h"

#include <algorithm>
#include <optional>

#include "engine/data_engine.h"
#include "engine/engine_actions.h"
#include "engine/session_context.h"
#include "engine/store_functional.h"
#include "engine/struct_val.h"
#include "engine/transaction_engine.h"
#include "foundation/class_registry.h"
#include "foundation/errors.h"
#include "foundation/md5.h"
#include "foundation/sys_log.h"
#include "foundation/utilities.h"
#include "objmodel/attrs.h"
#include "objmodel/meta_constructor.h"
#include "objmodel/om_entities.h"
#include "objmodel/signals.h"
#include "objmodel/types.h"
#include "objmodel/value_views.h"
#include "objmodel/hds_point.h"
#include "platform/byte_order.h"
#include "platform/scope_exit.h"
#include "scenario/cl_data_source.h"
#include "scenario/entity_addresses.h"
#include "scenario/full_script_context.h"
#include "scenario/key_search.h"
#include "scenario/om_value.h"
#include "scenario/sc_seance.h"
#include "scenario/str_tree.h"
#include "script/function_parser.h"
#include "script_runtime/script_param_rec.h"
#include "script/script_system.h"
#include "script/shmem_unit.h"
#include "values/atoms.h"
#include "values/path_atoms.h"

namespace kx {

namespace {

constexpr std::string_view kCurObjectVar = "__CUROBJECT";
constexpr std::string_view kParamVar = "PARAM";
// Master links are followed at most this deep (a form's links never form deeper chains; a cycle stops).
constexpr int kSrvMaxMasterDepth = 64;


std::unique_ptr<TOMDObjAddr> SrvObjAddrCopy(const TOMDObjAddr* address) {
  if (!address) return nullptr;
  auto copy = std::make_unique<TOMDObjAddr>();
  copy->Assign(*address);
  return copy;
}

std::unique_ptr<TOMDObjAddr> SrvObjAddrOf(const TAtomDataAddr* address) {
  if (!address) return nullptr;
  return TOMDObjAddr::CreateFrom(CloneAtomDataAddr(address));
}

// A type counts as its own descendant here; a null on either side gives false.
bool SrvTypeDescends(const TType* type, const TType* ancestor) {
  return type && ancestor && (type == ancestor || type->InheritsFrom(ancestor));
}

// The comparison operators the position range turns into bounds.
bool IsRangeComparison(int32_t code) {
  return code == kFormulaMore || code == kFormulaMoreEqual || code == kFormulaLess || code == kFormulaLessEqual;
}

// Used when the key stands on the right of a comparison: 5 < key says the same as key > 5, so Less
// becomes More. Codes other than the four range comparisons come back unchanged.
int32_t MirroredComparison(int32_t code) {
  switch (code) {
    case kFormulaMore: return kFormulaLess;
    case kFormulaLess: return kFormulaMore;
    case kFormulaMoreEqual: return kFormulaLessEqual;
    case kFormulaLessEqual: return kFormulaMoreEqual;
    default: return code;
  }
}

// RangeNode sets Handled on a comparison it has turned into a position bound. The whole tree is
// cleared before bounds are worked out again, so marks do not outlive the bounds they were made
// for.
void ClearHandledMarks(TCustomFormulaItem* item) {
  if (!item) return;
  if (auto* data = dynamic_cast<TDataFormulaItem*>(item)) data->Handled = false;
  ClearHandledMarks(item->Left.get());
  ClearHandledMarks(item->Right.get());
}

// The text of one attribute of the object in the debug tree.
std::string DebugAttrText(TStructValEx& view, TOMAttr* outward, const TAttr& attr) {
  try {
    if (outward && outward->IsInternalRelation()) return "[embedding]";
    std::unique_ptr<TCustomVal> value = view.GetAttrVal(attr.IDA, 0);
    if (!value) return "nil";
    if (auto* list = dynamic_cast<TListVal*>(value.get())) return Format("List of %d elem", {list->Count()});
    if (outward && outward->IsObjectRef()) {
      const auto* target = dynamic_cast<const TAtomDataAddr*>(TAtomVal::GetValue(dynamic_cast<const TAtomVal*>(value.get())));
      // An object id of 0 is an empty reference and must not be opened as an object.
      if (!target || target->GetObjectID() == 0) return "nil";
      std::unique_ptr<TStructValEx> referenced = TStructValEx::CreateByAddr(*target);
      return Format("Class: %s, Name: %s", {GetTypeName(referenced->Type), referenced->GetCaption()});
    }
    const std::string text = value->GetText();
    return text.empty() ? " " : text;
  } catch (const EKxException& error) {
    // The message takes the place of the value, so one unreadable attribute does not end the whole
    // debug tree.
    return error.what();
  }
}

}  // namespace

// A null, invalid or unknown address comes back as null, so callers test one pointer instead of
// catching the lookup's exception.
TOMAttr* SrvOutwardAttr(const TOMAttrAddr* address) {
  if (!address || !address->IsValid()) return nullptr;
  try {
    return GetOMGlobal().GetAttrByAddr(*address);
  } catch (const EKxException&) {
    return nullptr;
  }
}

std::string_view DSModifyTypeName(TDSModifyType type) {
  switch (type) {
    case dmtEdit: return "dmtEdit";
    case dmtNew: return "dmtNew";
    default: return "dmtNone";
  }
}

// ---- read sessions ----

TSrvDataSource::TReadSession::TReadSession(const TSrvDataSource& ds) {
  TDSSrvGroup* group = ds.SrvGroup();
  seance_ = group ? group->Seance() : nullptr;
  if (!seance_) RaiseKxError(kSrvDSNoSeance);
  // An edit holding values reads the data as they would be after its apply.
  if (!ds.held_.empty() && seance_->OpenCount() == 0)
    seance_->OpenTrial([&ds] { ds.RunHeldWrites(nullptr); });
  else
    seance_->Open(false);
  // When a constructor throws, the destructor does not run, so the session opened above has to be
  // closed here if Enter fails.
  try {
    seance_->Enter();
  } catch (...) {
    seance_->CloseRead();
    throw;
  }
}

TSrvDataSource::TReadSession::~TReadSession() {
  seance_->Leave();
  // Leave comes before CloseRead, the reverse of the constructor. A failing close is logged,
  // because an exception leaving a destructor would end the program.
  try {
    seance_->CloseRead();
  } catch (const std::exception& error) {
    TSysLog::WriteTo(kDataSourceChannel, error.what());
  }
}

// A parsed script together with the MD5 digest of its text. ComputeContextScript compares the
// digest to see whether the tree still belongs to the text it is given.
struct TSrvDataSource::TScriptRecord {
  TValueRef Parsed;
  std::array<uint8_t, 16> Digest{};
};

// ---- construction ----

TSrvDataSource::TSrvDataSource(platform::TComponent* owner)
    : TCustomDataSource(owner),
      externalFilter_(std::make_unique<TSignal>(nullptr)),
      externalFilterText_(std::make_unique<TSignal>(nullptr)) {}

TSrvDataSource::~TSrvDataSource() {
  // An open modification ends without being applied: the values an edit holds were never written and
  // go with the members.
  modifyType_ = dmtNone;
  modifyObject_.reset();
  // A list that is still open holds a read session on the seance. ReleaseList closes it whatever
  // listOpenCount_ says.
  ReleaseList();
}

// Reads the 32-bit stamp that starts at byte 16 of the object's header. CheckChanged compares it
// with the version kept for a row of the window.
uint32_t TSrvDataSource::StoredVersion(TStructValEx& object) {
  TObjectHeaderData header;
  object.CopyHeader(header);
  return DecodeFixed32(header.Bytes + 16);
}

TDSSrvGroup* TSrvDataSource::SrvGroup() const { return dynamic_cast<TDSSrvGroup*>(GetGroup()); }

const TClassInfo* TSrvDataSource::GetPeerClass() const { return &TClDataSource::StaticClass(); }

// An object being edited or created takes precedence over the navigated one, so values, scripts
// and the debug tree follow the modification. Without a modify object the base class answers, even
// while a modification is on.
const TOMDObjAddr* TSrvDataSource::GetCurrentAddr() const {
  if (modifyType_ != dmtNone && modifyObject_) return modifyObject_.get();
  return TCustomDataSource::GetCurrentAddr();
}

// Takes over the object. For dmtNone it is dropped even if one is passed, which keeps
// GetCurrentAddr from seeing an object without a modification. The count of set values starts
// again with each state.
void TSrvDataSource::SetModifyState(TDSModifyType type, std::unique_ptr<TOMDObjAddr> object) {
  modifyType_ = type;
  modifyObject_ = type == dmtNone ? nullptr : std::move(object);
  valuesSetCount_ = 0;
}

// ---- state changes ----

void TSrvDataSource::FieldChanged(TConstRoute route) {
  TCustomDataSource::FieldChanged(route);
  // The first route element is the changed field. Only what was derived from that field is dropped
  // or reloaded: the user filter is rebuilt on its next use, the dynamic filters at once.
  const uint32_t field = route[0];
  switch (field) {
    case kDSFieldUserFilter: userFilter_.reset(); break;
    case kDSFieldDynFilters:
      // A second route element is the number of the one filter that changed. Without it the whole
      // set is read again, numbered from 1 up to the field count.
      if (GetRouteLength(route) >= 2) {
        LoadDynamicFilter(route[1]);
      } else {
        dynamicFilters_.clear();
        for (uint32_t n = 1; n <= State().GetFieldCount(kDSFieldDynFilters); ++n) LoadDynamicFilter(n);
      }
      break;
    case kDSFieldSortingProps:
      if (const TCell* props = State().GetCell(kDSFieldSortingProps))
        sortingProps_.LoadFromCell(props);
      else
        sortingProps_.Load(TObjMaker());
      // The sorting properties may name a second attribute, and ResolveList picks the stored list
      // by it, so the list found earlier may be the wrong one now.
      if (GetIsList()) ResetList();
      break;
    case kDSFieldSortingAttr:
    case kDSFieldActiveLink: ResetList(); break;
    case kDSFieldInvertList: direction_ = GetInvertList() ? -1 : 1; break;
    default: break;
  }
  // The flags are cached and record which kinds of filter are on, so a change in these fields
  // makes them out of date.
  if (field == kDSFieldUserFilter || field == kDSFieldUserFilterUsed || field == kDSFieldDynFilters) ResetFilterFlags();
}

// Returns a filter that the caller owns; both callers put it straight into a unique_ptr. The
// filter refers to this data source's variables and calls back into FilterValue, so it must not
// outlive the data source.
TDSFilter* TSrvDataSource::MakeFilter(const TCell* record) {
  auto filter = std::make_unique<TDSFilter>();
  if (const TOMTypeAddr* classAddr = GetClassAddr()) {
    auto copy = std::make_unique<TOMTypeAddr>();
    copy->Assign(*classAddr);
    filter->SetClassAddr(std::move(copy));
  }
  filter->Vars = &Vars();
  filter->ValueGetter = [this](const TOMAddr& address, int32_t outFunc) { return FilterValue(address, outFunc); };
  filter->LoadFromRecord(record);
  return filter.release();
}

void TSrvDataSource::LoadDynamicFilter(uint32_t n) {
  const TCell* record = nullptr;
  if (State().IsNode(kDSFieldDynFilters)) {
    State().Enter(kDSFieldDynFilters);
    record = State().GetCell(n);
    State().Leave();
  }
  // A number without a record means the filter was removed. Erasing the entry, rather than keeping
  // a null one, lets PassesFilters and DebugTree use the map's filters without a null test.
  if (!record) {
    dynamicFilters_.erase(n);
    return;
  }
  dynamicFilters_[n].reset(MakeFilter(record));
}

// Built on first use and kept until FieldChanged drops it. Null means the state holds no filter
// record, and callers then have nothing to check.
TDSFilter* TSrvDataSource::UserFilter() {
  if (!userFilter_) {
    const TCell* record = State().GetCell(kDSFieldUserFilter);
    if (!record) return nullptr;
    userFilter_.reset(MakeFilter(record));
  }
  return userFilter_.get();
}

TDSFilter* TSrvDataSource::DynamicFilter(uint32_t n) const {
  auto it = dynamicFilters_.find(n);
  return it == dynamicFilters_.end() ? nullptr : it->second.get();
}

// A blocked link passes nothing on. A change behind the list's own link drops the resolved list
// first. If the master is in the middle of reporting, this data source reports along with it;
// otherwise it waits in the group's refresh list.
void TSrvDataSource::MasterChanged(TDSLink* link) {
  if (link && link->GetBlocked()) return;
  if (link && link == listLink_) ResetList();
  auto* master = link ? dynamic_cast<TSrvDataSource*>(link->GetMaster()) : nullptr;
  if (master && master->ReportInProgress())
    Report();
  else
    MarkForRefresh();
}

void TSrvDataSource::LinkChanged(TDSLink* link) {
  TCustomDataSource::LinkChanged(link);
  if (GetIsList()) ResetList();
}

void TSrvDataSource::MarkForRefresh() {
  if (TDSSrvGroup* group = SrvGroup()) group->MarkForRefresh(this);
}

// ---- the list ----

void TSrvDataSource::ResolveList() {
  // The link that supplies the list is chosen in this order: the active link if it refers to a
  // back relation, then the first master link whose attribute is a list, then a link made here to
  // the root object.
  TDSLink* chosen = nullptr;
  TDSLink* active = GetActiveMasterLink();
  if (active) {
    TOMAttr* ref = SrvOutwardAttr(active->GetMasterRefAddr());
    if (ref && ref->IsBackRelationBase()) chosen = active;
  }
  if (!chosen) {
    for (TDSLink* link : MasterLinks().Items()) {
      TOMAttr* ref = SrvOutwardAttr(link->GetMasterRefAddr());
      if (ref && ref->Attr && ref->Attr->IsList()) {
        chosen = link;
        break;
      }
    }
  }
  if (!chosen) {
    // With no suitable link the list is taken from the root object: the class's relation to the
    // superclass is looked up, and its opposite attribute becomes the list to read. Without such a
    // pair of attributes there is no list, and the error below is raised.
    TOMType* type = GetClassType();
    TOMType* superclass = nullptr;
    if (type && type->Type && type->Type->GetDeclaration())
      superclass = GetOMGlobal().GetType(type->Type->GetDeclaration()->Types().GetSuperclassType()->IDT);
    TOMAttr* relation = type && superclass ? type->FindRelationAttrTo(superclass) : nullptr;
    TOMAttr* opposite = relation ? relation->GetOppositeAttr() : nullptr;
    if (relation && opposite) {
      TDSLink* link = CreateLink();
      link->SetOwnerDS(this);
      link->SetMasterRefAddr(std::make_unique<TOMAttrAddr>(opposite->GetAddr().IDT, opposite->GetAddr().IDA, 0));
      link->SetSlaveRefAddr(std::make_unique<TOMAttrAddr>(relation->GetAddr().IDT, relation->GetAddr().IDA, 0));
      link->SetFixedMasterObject(TOMDObjAddr::Create(kRootObjectId));
      chosen = link;
    }
  }
  if (!chosen) RaiseKxError(kSrvDSNoList);
  // A change of the active link field makes FieldChanged call ResetList, which clears listOwner_,
  // listAttr_ and sortKey_. The link is therefore settled before those are filled in below.
  if (chosen != active) SetActiveMasterLink(chosen);
  listLink_ = chosen;
  const TOMDObjAddr* master = chosen->GetMasterObject();
  // A master without an object is not an error: OpenList then opens without a cursor, as an empty
  // list.
  if (!master || !master->IsValid()) {
    listOwner_.reset();
    return;
  }
  const TOMAttrAddr* masterRef = chosen->GetMasterRefAddr();
  TOMAttr* masterRefAttr = SrvOutwardAttr(masterRef);
  if (!masterRef || !masterRefAttr || !masterRefAttr->Attr) RaiseKxError(kSrvDSNoList);
  auto copyAttr = [](const TOMAttrAddr& address) {
    auto copy = std::make_unique<TOMAttrAddr>();
    copy->Assign(address);
    return copy;
  };
  listAttr_ = copyAttr(*masterRef);
  sortKey_.reset();
  const TOMAttrAddr* sortingAttr = GetSortingAttr();
  const TOMAttrAddr* secondAttr = sortingProps_.GetSecondAttr();
  TOMAttr* key = sortingAttr && sortingAttr->IsValid() ? SrvOutwardAttr(sortingAttr) : nullptr;
  TOMAttr* second = secondAttr && secondAttr->IsValid() ? SrvOutwardAttr(secondAttr) : nullptr;
  const TType* masterType = masterRefAttr->Owner ? masterRefAttr->Owner->Type : nullptr;
  // The attribute of the master's class that holds the list in the wanted order, or null when
  // there is none or no sorting is asked for.
  const TAttr* sorted = nullptr;
  if ((key || second) && masterType)
    sorted = FindSortingListAttr(*masterType, *masterRefAttr->Attr, key ? key->Attr : nullptr,
                                 second ? second->Attr : nullptr);
  // A separate sorted list replaces the base list, with the same steps so that it is found in the
  // same embedded place. A missing sorted list is an error if a second attribute was asked for;
  // with the first attribute alone the base list is read as it is, and its own sorting key, if it
  // has one, becomes sortKey_.
  if (sorted && sorted != masterRefAttr->Attr) {
    listAttr_ = std::make_unique<TOMAttrAddr>(masterRef->IDT, sorted->IDA, 0);
    for (int32_t i = 0; i < masterRef->GetStepCount(); ++i)
      listAttr_->AddStep(masterRef->GetStep(i).IDA, masterRef->GetStep(i).Elem);
    if (key) sortKey_ = copyAttr(*sortingAttr);
  } else if (!sorted && second) {
    RaiseKxError(Format(kSrvDSNoSortedList, {second->Attr ? second->Attr->Name : secondAttr->GetText()}));
  } else if (TOMMetaConstructor* constructor = GetMetaConstructor(); constructor && masterType) {
    if (TAttr* sortingKey = constructor->GetSortingKeyAttr(masterType->IDT, *masterRefAttr->Attr)) {
      const TType* keyClass = masterRefAttr->Attr->GetValueType();
      if (keyClass) sortKey_ = std::make_unique<TOMAttrAddr>(keyClass->IDT, sortingKey->IDA, 0);
    }
  }
  // Set last, because OpenList takes a filled listOwner_ as the sign that the list is resolved. An
  // exception further up leaves it empty, and the next opening tries again.
  listOwner_ = SrvObjAddrCopy(master);
}

void TSrvDataSource::OpenList(bool position) {
  if (!GetIsList()) RaiseKxError(kSrvDSNotList);
  TReadSession session(*this);
  // Openings are counted. The first one reads the list and creates the cursor; nested ones share
  // it, and each needs its own CloseList.
  if (listOpenCount_ == 0) {
    if (cursor_) RaiseKxError(kSrvDSListOpen);
    if (!listOwner_) ResolveList();
    if (listOwner_) {
      if (ownerView_) RaiseKxError(kSrvDSOwnerHeld);
      try {
        ownerView_ = TStructValEx::CreateByAddr(listOwner_->DataAddr());
        for (int32_t i = 0; i < listAttr_->GetStepCount(); ++i) {
          // Each step goes into an embedded structure, so the view ends at the structure that
          // holds the list. A step that does not exist there means the address does not fit this
          // owner.
          const TOMStep& step = listAttr_->GetStep(i);
          if (!ownerView_->GetAttr(step.IDA) || !ownerView_->CanStep(step.IDA, step.Elem)) RaiseKxError(kSrvDSNoList);
          ownerView_->StepInto(step.IDA, step.Elem);
        }
        TAttr* listAttr = ownerView_->GetAttr(listAttr_->IDA);
        if (!listAttr || !listAttr->IsList()) RaiseKxError(kSrvDSNoList);
        // A sorting list never built for this owner while its base list is not empty is built by the
        // recalculation queue before the next selection.
        TOMMetaConstructor* constructor = GetMetaConstructor();
        if (constructor && ownerView_->Type && constructor->IsSortingAttr(*listAttr) &&
            ownerView_->GetState(listAttr->IDA, listAttr_->Elem) == kFillNever) {
          if (TAttr* base = constructor->GetSortingBaseAttr(ownerView_->Type->IDT, *listAttr)) {
            std::unique_ptr<TCustomVal> baseValue = ownerView_->GetAttrVal(base->IDA, 0);
            auto* baseList = dynamic_cast<TListVal*>(baseValue.get());
            if (baseList && baseList->Count() > 0) {
              QueueRecalc(SrvObjAddrCopy(listOwner_.get()), AttrAddrToPath(*listAttr_));
              // The list read just below is still the unbuilt one, so the data source is marked to
              // be read again.
              MarkForRefresh();
            }
          }
        }
        listValue_ = ownerView_->GetAttrVal(listAttr->IDA, listAttr_->Elem);
        cursor_ = dynamic_cast<TListVal*>(listValue_.get());
        if (!cursor_) RaiseKxError(kSrvDSNoList);
        // The count is kept after the list closes, so that CheckChanged can tell whether elements
        // were added or removed.
        elementCount_ = cursor_->Count();
        listVersion_ = elementCount_;
        // The cursor lives in the seance's read state: the seance stays open while the list is open.
        listSeance_ = SrvGroup()->Seance();
        listSeance_->Open(false);
      } catch (...) {
        // Undoes a partial opening. The counter has not been raised yet, so the list stays closed.
        ReleaseList();
        throw;
      }
    }
  }
  ++listOpenCount_;
  // Only the outermost opening places the cursor; a nested one must not move it under the caller
  // that is already using it.
  if (listOpenCount_ == 1 && position && cursor_) {
    try {
      // The slaves are suspended along with this data source while the cursor is being moved.
      Suspend();
      // An inverted list is walked from its end, so the last element is the starting place if the
      // current object is not found.
      if (direction_ == -1 && cursor_->Count() > 0) cursor_->Last();
      try {
        PositionOnCurrent();
      } catch (const EKxException&) {
        // Not finding the current object leaves the cursor where it is.
      }
      Resume();
    } catch (...) {
      --listOpenCount_;
      if (listOpenCount_ == 0) ReleaseList();
      throw;
    }
  }
  ComputePositionRange();
}

// cursor_ points into listValue_, so it is cleared before that value goes, and the values go
// before the read session is closed. The exchange empties listSeance_ first, so a second call
// closes nothing twice.
void TSrvDataSource::ReleaseList() {
  cursor_ = nullptr;
  listValue_.reset();
  ownerView_.reset();
  if (TSCSeance* seance = std::exchange(listSeance_, nullptr)) {
    try {
      seance->CloseRead();
    } catch (const std::exception& error) {
      TSysLog::WriteTo(kDataSourceChannel, error.what());
    }
  }
}

void TSrvDataSource::CloseList() {
  if (listOpenCount_ <= 0) RaiseKxError(kSrvDSListNotOpen);
  if (--listOpenCount_ == 0) ReleaseList();
}

// Forgets what was resolved but does not close an open cursor. The empty listOwner_ makes the next
// first opening run ResolveList again, while listLink_ stays as it was.
void TSrvDataSource::ResetList() {
  listOwner_.reset();
  listAttr_.reset();
  sortKey_.reset();
  elementCount_ = 0;
  listVersion_ = 0;
  queriesStale_ = true;
  ResetFilterFlags();
}

// ---- filters ----

void TSrvDataSource::ResetFilterFlags() {
  filterFlagsKnown_ = false;
  filterFlags_ = 0;
}

uint8_t TSrvDataSource::GetFilterFlags() {
  if (!filterFlagsKnown_) ComputeFilterFlags();
  return filterFlags_;
}

void TSrvDataSource::ComputeFilterFlags() {
  filterFlagsKnown_ = true;
  const uint8_t range = filterFlags_ & kDSFilterRange;
  filterFlags_ = 0;
  restrictClass_ = nullptr;
  if (!GetIsList()) return;
  if (GetUserFilterUsed()) filterFlags_ |= kDSFilterUser;
  if (!dynamicFilters_.empty()) filterFlags_ |= kDSFilterDynamic;
  if (listLink_) {
    TOMAttr* ref = SrvOutwardAttr(listLink_->GetMasterRefAddr());
    TOMType* own = GetClassType();
    // A back relation lists objects of its value type. When this data source is of another class,
    // the list may hold objects it must not show, so they are tested against restrictClass_.
    if (ref && ref->IsBackRelationBase() && ref->Attr && own && own->Type && ref->Attr->GetValueType() != own->Type) {
      filterFlags_ |= kDSFilterClass;
      restrictClass_ = own;
    }
    const TOMAttrAddr* slaveRef = listLink_->GetSlaveRefAddr();
    // An element number in the slave reference narrows the list to objects embedded at that
    // element; 0 means no such restriction.
    if (slaveRef && slaveRef->IsValid() && slaveRef->Elem != 0) filterFlags_ |= kDSFilterElement;
  }
  if (externalFilter_->HasConnections()) filterFlags_ |= kDSFilterExternal;
  filterFlags_ |= range;
}

// The filters call this for their operands. A variable is read from this data source, an attribute
// from filterObject_, which PassesFilters sets around the check. RangeNode asks for variables
// only, so it needs no object.
std::unique_ptr<TAtomValue> TSrvDataSource::FilterValue(const TOMAddr& address, int32_t outFunc) {
  if (const auto* var = dynamic_cast<const TOMVarAddr*>(&address)) {
    TCustomVal& value = GetVarValue(*var).GetValue();
    return TAtomValue::Clone(TAtomVal::GetValue(dynamic_cast<const TAtomVal*>(&value)));
  }
  const auto* attr = dynamic_cast<const TOMAttrAddr*>(&address);
  // An attribute has a value only in relation to an object, so evaluating one outside
  // PassesFilters is an error rather than an empty value.
  if (!attr || !filterObject_) RaiseKxError(kFormulaEvaluationError);
  std::unique_ptr<TCustomVal> value;
  if (outFunc != 0) {
    // Read through the operand's outgoing functional at the attribute's owner.
    std::unique_ptr<TAtomPath> path = AttrAddrToPath(*attr);
    TAttr* last = nullptr;
    int32_t element = 0;
    std::unique_ptr<TStructVal> owner = filterObject_->FollowPathToOwner(*path, last, element);
    auto* ownerView = dynamic_cast<TStructValEx*>(owner.get());
    if (ownerView && last) value = SessionDataEngine().ReadThroughOutFunc(*ownerView, last->IDA, element, outFunc, nullptr, nullptr);
  } else {
    value = GetStructAttrVal(*filterObject_, *attr);
  }
  const TAtomValue* atom = TAtomVal::GetValue(dynamic_cast<const TAtomVal*>(value.get()));
  // The atom belongs to the value read above, which ends with this method, so a copy is returned.
  if (atom) return TAtomValue::Clone(atom);
  // An attribute without a value compares as the empty value of its class.
  TOMAttr* outward = SrvOutwardAttr(attr);
  const TAtomClass* atomClass = outward && outward->Attr ? GetTypeAtomClass(outward->Attr->GetValueType()) : nullptr;
  if (!atomClass) return TAtomString::CreateValue("");
  return atomClass->Create();
}

// The tests on position, class and element come before the formulas, and the external listener is
// asked last, about objects that passed everything else. The first refusal ends the check, and an
// object no filter refuses passes.
bool TSrvDataSource::PassesFilters(TStructValEx& object) {
  const uint8_t flags = GetFilterFlags();
  if (flags & kDSFilterRange) {
    // The range takes in rangeFrom_ and stops before rangeTo_: 3 and 7 let positions 3 to 6
    // through. Without a cursor the position is -1, which is below any lower bound, so the object
    // is refused.
    const int32_t at = cursor_ ? cursor_->GetPosition() : -1;
    if (at < rangeFrom_ || at >= rangeTo_) return false;
  }
  if ((flags & kDSFilterClass) && restrictClass_ && !SrvTypeDescends(object.Type, restrictClass_->Type)) return false;
  if (flags & kDSFilterElement) {
    const TOMAttrAddr* slaveRef = listLink_ ? listLink_->GetSlaveRefAddr() : nullptr;
    const TAtomDataAddr* address = object.GetAddr();
    // An address without an index counts as element 0. That cannot match here, since the flag is
    // set only for a nonzero element.
    const int32_t element = address && address->GetCount() > 0 ? static_cast<int32_t>(address->GetLastIndex()) : 0;
    if (!slaveRef || element != slaveRef->Elem) return false;
  }
  // FilterValue reads attributes from this object. The former one is put back on every way out, so
  // a check made inside another check does not change the outer one's object.
  TStructValEx* saved = filterObject_;
  filterObject_ = &object;
  auto restore = ScopeExit([&] { filterObject_ = saved; });
  if ((flags & kDSFilterUser) && GetUserFilterUsed()) {
    TDSFilter* filter = UserFilter();
    if (filter && !filter->Check()) return false;
  }
  if (flags & kDSFilterDynamic) {
    for (auto& [n, filter] : dynamicFilters_) {
      (void)n;
      TOMType* filterClass = nullptr;
      if (const auto* classAddr = dynamic_cast<const TOMTypeAddr*>(filter->GetClassAddr()))
        filterClass = GetOMGlobal().GetType(classAddr->IDT);
      // A dynamic filter with a class refuses objects outside that class; it is not simply skipped
      // for them.
      if (filterClass && !SrvTypeDescends(object.Type, filterClass->Type)) return false;
      if (!filter->Check()) return false;
    }
  }
  if (flags & kDSFilterExternal) {
    // The result starts as true, so a listener that leaves it alone lets the object pass.
    TDSExternalFilterParams params{&object, true};
    // Sent as this data source: the listener tells its data sources apart by the sender.
    externalFilter_->Send(this, nullptr, &params);
    if (!params.Result) return false;
  }
  return true;
}

// Tries to turn one comparison of the sort key with a fixed value into a bound on list positions.
// The bounds only ever get narrower, so several comparisons together give their intersection.
// False means that the node gave no bound. The caller must have an open cursor, and Find moves it.
bool TSrvDataSource::RangeNode(TDataFormulaItem& node) {
  if (!node.IsOperator() || !node.Operator || !IsRangeComparison(node.Operator->Code) || !sortKey_) return false;
  auto* left = dynamic_cast<TDataFormulaItem*>(node.Left.get());
  auto* right = dynamic_cast<TDataFormulaItem*>(node.Right.get());
  if (!left || !right || left->IsOperator() || right->IsOperator()) return false;
  // An operand read through an outgoing functional is not accepted as the key, because the list is
  // ordered by the plain attribute value.
  auto isKey = [&](const TDataFormulaItem& item) {
    const auto* attr = dynamic_cast<const TOMAttrAddr*>(item.Ref.get());
    return attr && item.OutFunc == 0 && attr->IDA == sortKey_->IDA && attr->GetStepCount() == sortKey_->GetStepCount();
  };
  int32_t code = node.Operator->Code;
  TDataFormulaItem* other = nullptr;
  if (isKey(*left)) {
    other = right;
  } else if (isKey(*right)) {
    other = left;
    code = MirroredComparison(code);
  } else {
    return false;
  }
  std::unique_ptr<TAtomValue> value;
  if (other->Ref) {
    // The other side has to be the same for the whole list, so a variable or a constant will do,
    // but not another attribute, whose value changes from object to object.
    if (!dynamic_cast<const TOMVarAddr*>(other->Ref.get())) return false;
    value = FilterValue(*other->Ref, other->OutFunc);
  } else if (other->Value) {
    value = TAtomValue::Clone(other->Value.get());
  }
  if (!value) return false;
  const int32_t count = cursor_->Count();
  // Find modes of the sorted list: 3 first above, 0 first at or above, 2 last below, 1 last at or below.
  const int32_t mode = code == kFormulaMore ? 3 : code == kFormulaMoreEqual ? 0 : code == kFormulaLess ? 2 : 1;
  // With the keys 10, 20, 20, 30, "key > 20" looks for the first key above and stops at position
  // 3, the new lower bound. "key <= 20" looks for the last key at or below and stops at position
  // 2, the new upper bound.
  const bool found = cursor_->Find(mode, value.get(), nullptr);
  int32_t at = cursor_->GetPosition();
  if (code == kFormulaMore || code == kFormulaMoreEqual) {
    // No key is large enough, so the range starts behind the last element and is empty.
    if (!found) at = count;
    rangeFrom_ = std::max(rangeFrom_, at);
  } else {
    if (!found) {
      // Stopped at 0 without a match, below the first key: nothing can lie in the range.
      cursor_->First();
      const TAtomValue* first = cursor_->GetKey();
      if (at <= 0 && first && TAtomValue::Compare(value.get(), first) == 0) at = -1;
    }
    // The upper bound is still the last position inside the range; ComputePositionRange adds one
    // when it has gone through the comparisons.
    rangeTo_ = std::min(rangeTo_, at);
  }
  node.Handled = true;
  return true;
}

void TSrvDataSource::ComputePositionRange() {
  std::optional<TReadSession> session;
  if (cursor_) session.emplace(*this);
  // Only the user filter is looked at for bounds; the dynamic and external ones are left to
  // PassesFilters.
  TDSFilter* filter = GetIsList() && GetUserFilterUsed() ? UserFilter() : nullptr;
  // The call makes sure the flags are worked out before the range bit is cleared here and perhaps
  // set again below. A bit left from an earlier opening would make PassesFilters use old bounds.
  GetFilterFlags();
  filterFlags_ &= static_cast<uint8_t>(~kDSFilterRange);
  if (filter) ClearHandledMarks(filter->GetRoot());
  if (!filter || !filter->GetRoot() || !filter->IsValid() || !sortKey_ || !cursor_ || cursor_->Count() == 0 ||
      !(filterFlags_ & kDSFilterUser))
    return;
  rangeFrom_ = 0;
  rangeTo_ = cursor_->Count() - 1;
  // RangeNode moves the cursor with its searches, so the position is remembered and put back, or
  // brought into the range, at the end.
  const int32_t at = cursor_->GetPosition();
  int handled = 0;
  // The comparisons joined to the root only by "and".
  std::vector<TCustomFormulaItem*> pending{filter->GetRoot()};
  while (!pending.empty()) {
    TCustomFormulaItem* item = pending.back();
    pending.pop_back();
    // Both sides of an "and" must hold, so each may narrow the range by itself. Under an "or" an
    // object that fails one side can pass by the other, so such a branch gives no bound.
    if (item->IsOperator() && item->Operator && item->Operator->Code == kFormulaAnd) {
      pending.push_back(item->Left.get());
      pending.push_back(item->Right.get());
      continue;
    }
    if (auto* data = dynamic_cast<TDataFormulaItem*>(item); data && data->Active && RangeNode(*data)) ++handled;
  }
  // No comparison gave a bound: the range flag stays off, and the cursor returns to where it was.
  if (handled == 0) {
    ClearHandledMarks(filter->GetRoot());
    cursor_->SetPosition(at);
    return;
  }
  // From here on the upper bound is exclusive. Positions 2 to 5 become 2 and 6, and a last
  // position of -1 becomes 0, which leaves an empty range.
  rangeTo_ += 1;
  filterFlags_ |= kDSFilterRange;
  // The cursor into the range, clamped to the list.
  int32_t into = std::clamp(at, rangeFrom_, std::max(rangeFrom_, rangeTo_ - 1));
  // An empty range can start behind the list. With 10 elements and rangeFrom_ 10 the line above
  // gives 10, and this one brings it back to 9, the last valid position.
  into = std::clamp(into, 0, cursor_->Count() - 1);
  cursor_->SetPosition(into);
}

// ---- single objects ----

bool TSrvDataSource::MasterUsable(TCustomDataSource* master, int depth) const {
  // A null master is unusable. Past the depth limit the answer is yes, which ends the recursion
  // when links form a cycle.
  if (!master || depth > kSrvMaxMasterDepth) return master != nullptr;
  if (!master->GetDependModify()) return true;
  // A master that depends on modifications and is just creating an object has nothing a slave
  // could follow yet. The loop below asks the same of the masters it depends on in turn.
  if (auto* srv = dynamic_cast<TSrvDataSource*>(master); srv && srv->GetModifyType() == dmtNew) return false;
  for (TDSLink* link : master->MasterLinks().Items())
    if (link->GetMaster() && link->GetMaster()->GetDependModify() && !MasterUsable(link->GetMaster(), depth + 1))
      return false;
  return true;
}

// Finds the one object a data source shows when it is not a list. With rederive the master links
// are tried in order, and the first that leads to a suitable object wins; if none does, the
// current object stays. Without it, after a creation or during a modification, the current object
// is kept, so a refresh cannot replace what the user is working on.
std::unique_ptr<TOMDObjAddr> TSrvDataSource::FindSingleObject(bool rederive) {
  auto current = [&] {
    std::unique_ptr<TOMDObjAddr> copy = SrvObjAddrCopy(GetCurrentAddr());
    return copy;
  };
  TOMType* own = GetClassType();
  const bool superclass = own && own->Type && own->Type->GetDeclaration() &&
                          own->Type == own->Type->GetDeclaration()->Types().GetSuperclassType();
  if (!rederive || singleJustCreated_ || modifyType_ != dmtNone) {
    // The superclass has one object: a data source of it that has none yet (a desktop's first fetch)
    // shows the root object rather than nothing.
    std::unique_ptr<TOMDObjAddr> object = current();
    if (!object && superclass && modifyType_ == dmtNone) return TOMDObjAddr::Create(kRootObjectId);
    return object;
  }
  if (superclass) return TOMDObjAddr::Create(kRootObjectId);
  TReadSession session(*this);
  for (TDSLink* link : MasterLinks().Items()) {
    TCustomDataSource* master = link->GetMaster();
    const TOMAttrAddr* masterRef = link->GetMasterRefAddr();
    // A link without a master attribute means that both data sources show the same object. It is
    // taken over only if its actual type fits this data source's class.
    if (!masterRef || !masterRef->IsValid()) {
      const TOMDObjAddr* object = link->ClassesRelated() ? link->GetMasterObject() : nullptr;
      if (!object || !object->IsValid()) continue;
      std::unique_ptr<TStructValEx> view = TStructValEx::CreateByAddr(object->DataAddr());
      if (own && SrvTypeDescends(view->Type, own->Type)) return SrvObjAddrCopy(object);
      continue;
    }
    TOMAttr* ref = SrvOutwardAttr(masterRef);
    // A list reference leads to many objects and cannot name a single one, so such links are
    // passed over here.
    if (!ref || !ref->Attr || ref->Attr->IsList() || !master || !MasterUsable(master, 0)) continue;
    const TOMDObjAddr* object = link->GetMasterObject();
    if (!object || !object->IsValid()) continue;
    if ((ref->Attr->Physic & 0x0F) == 0 && !ref->IsObjectRef()) continue;
    if (!ref->IsOutsideObjectRef()) {
      // An embedded object: the master's address extended by the reference path.
      std::unique_ptr<TAtomDataAddr> address = CloneAtomDataAddr(&object->DataAddr());
      for (const TOMStep& step : masterRef->Path)
        address->Add(static_cast<uint32_t>(step.IDA), static_cast<uint32_t>(step.Elem));
      address->Add(static_cast<uint32_t>(masterRef->IDA), static_cast<uint32_t>(masterRef->Elem));
      return TOMDObjAddr::CreateFrom(std::move(address));
    }
    std::unique_ptr<TOMDObjAddr> masterObject = SrvObjAddrCopy(object);
    std::unique_ptr<TCustomVal> value = GetObjectAttrVal(*masterObject, *masterRef);
    const auto* referenced = dynamic_cast<const TAtomDataAddr*>(TAtomVal::GetValue(dynamic_cast<const TAtomVal*>(value.get())));
    // An empty reference does not end the search; a later link may still give an object.
    if (!referenced || referenced->GetObjectID() == 0) continue;
    std::unique_ptr<TStructValEx> view = TStructValEx::CreateByAddr(*referenced);
    if (own && !SrvTypeDescends(view->Type, own->Type)) continue;
    return SrvObjAddrOf(referenced);
  }
  return current();
}

// A null object stands for the current one. The result is null when there is no valid object or no
// value. An attribute the object model does not know still gives its value, with type and physic
// 0.
std::unique_ptr<TOMValue> TSrvDataSource::ComputeValue(const TOMAttrAddr& address, const TOMDObjAddr* object) {
  const TOMDObjAddr* from = object ? object : GetCurrentAddr();
  if (!from || !from->IsValid()) return nullptr;
  TReadSession session(*this);
  std::unique_ptr<TCustomVal> value = GetObjectAttrVal(*from, address);
  if (!value) return nullptr;
  TOMAttr* attr = SrvOutwardAttr(&address);
  const TType* type = attr && attr->Attr ? attr->Attr->GetValueType() : nullptr;
  auto result = std::make_unique<TOMValue>(type ? type->IDT : 0, attr && attr->Attr ? attr->Attr->Physic : 0);
  result->SetValue(std::move(value));
  return result;
}

// ---- scripts ----

std::unique_ptr<TContext> TSrvDataSource::CreateObjectContext(const TOMDObjAddr* object) {
  // The full context is made once and is the parent of the contexts created here. Each call
  // returns a new child, so one object's variables do not reach the next script. The child must
  // not outlive this data source, which owns the parent.
  if (!fullContext_) fullContext_ = CreateFullScriptContext();
  auto context = std::make_unique<TContext>(fullContext_.get());
  TDSSrvGroup* group = SrvGroup();
  const TSCSeance* seance = group ? group->Seance() : nullptr;
  auto params = std::make_unique<TFuncGetParams>();
  if (object && object->IsValid()) params->ObjAddr = CloneAtomDataAddr(&object->DataAddr());
  params->User = seance ? seance->User() : 0;
  // The script's database functions open their own sessions of the seance's engine.
  params->Engine = seance ? &seance->Engine() : nullptr;
  TOMType* type = GetClassType();
  params->IDT = type && type->Type ? type->Type->IDT : 0;
  context->SetObject(kFuncGetParamsKey, params.release(), true);
  // Without a valid object the script still finds the variable, holding an empty value.
  TValueRef current(new TValueAtom(object && object->IsValid() ? CloneAtomDataAddr(&object->DataAddr()) : nullptr));
  SetScriptVar(context.get(), kCurObjectVar, current.get(), true);
  // During a refresh the contexts made here are tied to the same refresh context for their shared
  // memory.
  if (TContext* refresh = ActiveRefreshContext()) SetShMemContext(context.get(), refresh);
  return context;
}

TValue* TSrvDataSource::EvaluateScript(std::string_view text, TValue* parameter) {
  // Here the text is parsed on every call, unlike in ComputeContextScript. The parameter is put
  // into the object context, the parent of the one the script runs in, so the script finds it by
  // name from there.
  std::unique_ptr<TContext> objectContext = CreateObjectContext(GetCurrentAddr());
  TContext child(objectContext.get());
  TValueRef tree;
  {
    TFunctionParser parser;
    tree.reset(parser.Parse(&child, text));
  }
  SetScriptVar(objectContext.get(), kParamVar, parameter, true);
  return EvalScriptValue(&child, tree.get(), text);
}

void TSrvDataSource::BeginRefresh() { refreshContext_ = std::make_unique<TContext>(); }

void TSrvDataSource::EndRefresh() { refreshContext_.reset(); }

// This data source's own refresh comes first, then the one the thread's session carries. Null
// means that no refresh is going on.
TContext* TSrvDataSource::ActiveRefreshContext() const {
  if (refreshContext_) return refreshContext_.get();
  return ThreadContext ? ThreadContext->RefreshContext : nullptr;
}

std::unique_ptr<TAtomValue> TSrvDataSource::ComputeContextScript(int32_t number, std::string_view script,
                                                                 const TOMDObjAddr* object) {
  // The number is the place in the cache and the digest tells whether its tree is still good. Two
  // different texts used in turn under one number are therefore parsed again each time.
  std::unique_ptr<TScriptRecord>& record = scripts_[number];
  const TMD5Digest digest = MD5OfText(script);
  try {
    std::unique_ptr<TContext> objectContext = CreateObjectContext(object);
    if (!record || record->Digest != digest) {
      // The new tree replaces the old record only after parsing has succeeded, so a script with an
      // error leaves the earlier record as it was.
      auto parsed = std::make_unique<TScriptRecord>();
      TContext parseContext(objectContext.get());
      TFunctionParser parser;
      parsed->Parsed.reset(parser.Parse(&parseContext, script));
      parsed->Digest = digest;
      record = std::move(parsed);
      ++parseCount_;
    }
    TContext run(objectContext.get());
    TValueRef result(EvalScriptValue(&run, record->Parsed.get(), script));
    // The atom belongs to the script's result, which is released at the end of the block, so it is
    // copied. A result without an atom gives null.
    const TAtomValue* atom = AtomOfValue(result.get());
    return atom ? TAtomValue::Clone(atom) : nullptr;
  } catch (const Exception& error) {
    // A failing script does not stop the caller: the details go to the log, and the fixed error
    // text becomes the value.
    TSysLog::WriteTo(kDataSourceChannel, error.what());
    return TAtomString::CreateValue(kSrvDSComputeError);
  }
}

// ---- navigation and search ----

void TSrvDataSource::GoToObject(const TOMDObjAddr* address) {
  if (!address || !address->IsValid()) return;
  SetCurrentAddr(SrvObjAddrCopy(address));
  // The two low navigation bits are set and at the same time taken out of navKnown_, so they no
  // longer count as known for the new place.
  navFlags_ |= 3;
  navKnown_ &= static_cast<uint8_t>(~3);
  positionChanged_ = true;
}

// Looks for the object whose attribute matches the text and makes it the current one. True means
// that the search was carried out, not that something was found: it is also returned when the
// master has no object or no key matches, and the current object then stays.
bool TSrvDataSource::Search(const TOMAttrAddr& attribute, std::string_view text) {
  if (!GetIsList()) RaiseKxError(kSrvDSSearchNotList);
  if (!listLink_) {
    // A failure to resolve is only logged here; if no link was chosen, the check below raises the
    // error about searching instead.
    try {
      TReadSession session(*this);
      ResolveList();
    } catch (const EKxException& error) {
      TSysLog::WriteTo(kDataSourceChannel, error.what());
    }
  }
  if (!listLink_) RaiseKxError(kSrvDSNoSearchList);
  TOMAttr* ref = SrvOutwardAttr(listLink_->GetMasterRefAddr());
  if (!ref || !ref->IsBackRelationBase()) RaiseKxError(kSrvDSMasterNotBack);
  const TOMDObjAddr* master = listLink_->GetMasterObject();
  if (!master || !master->IsValid()) return true;
  TOMAttr* keyAttr = SrvOutwardAttr(&attribute);
  const TAtomClass* keyClass = keyAttr && keyAttr->Attr ? GetTypeAtomClass(keyAttr->Attr->GetValueType()) : nullptr;
  // The key is made in the attribute's own class, so the text is converted before it is compared:
  // "12" becomes a number for a numeric attribute. Without a known class it is compared as a
  // string.
  std::unique_ptr<TAtomValue> key = keyClass ? keyClass->Create() : std::unique_ptr<TAtomValue>(TAtomString::CreateValue(""));
  key->SetText(text);
  TReadSession session(*this);
  TKeySearchRequest request;
  // The request holds bare pointers to the master's address, the attributes and the key, so these
  // have to live until FindByKeyValue returns.
  request.MasterObject = &master->DataAddr();
  request.ListAttr = listLink_->GetMasterRefAddr();
  request.KeyAttr = &attribute;
  request.KeyValue = key.get();
  request.SortAttr = GetSortingAttr();
  // The test lets the search stop at an object the user can see in the list; without filters it is
  // left out.
  if (GetFilterFlags() != 0)
    request.CandidateTest = [this](TStructValEx& candidate) { return PassesFilters(candidate); };
  std::unique_ptr<TAtomDataAddr> found = FindByKeyValue(request);
  if (found) {
    std::unique_ptr<TOMDObjAddr> address = TOMDObjAddr::CreateFrom(std::move(found));
    GoToObject(address.get());
  }
  return true;
}

// ---- variables, checks, debug ----

TOMValue* TSrvDataSource::FindMasterRefVarValue(TCustomDataSource& ds, const TOMVarAddr& global, int depth) {
  // Goes up the master links depth first, asking a master itself before its own masters. The
  // pointer returned belongs to the data source it was found in. The depth limit ends the walk
  // when links form a cycle.
  if (depth > kSrvMaxMasterDepth) return nullptr;
  for (TDSLink* link : ds.MasterLinks().Items()) {
    TCustomDataSource* master = link->GetMaster();
    if (!master) continue;
    if (const TOMVarAddr* ref = master->Vars().FindRefVarFor(global)) return &master->GetVarValue(*ref);
    if (TOMValue* deeper = FindMasterRefVarValue(*master, global, depth + 1)) return deeper;
  }
  return nullptr;
}

void TSrvDataSource::RefreshVariables() {
  if (variablesRefreshed_) return;
  variablesRefreshed_ = true;
  for (const std::unique_ptr<TOMVarAddr>& address : Vars().GetAddresses()) {
    if (!address) continue;
    auto* ref = dynamic_cast<TOMRefVar*>(GetOMGlobal().GetVarByAddr(*address));
    if (!ref || !ref->GlobalVar) continue;
    const TOMVarAddr& global = ref->GlobalVar->GetAddr();
    TOMValue* source = nullptr;
    // For InitMode 1 the masters are asked first and the group's global variables come second; for
    // other modes the globals are the only source. With neither, the variable keeps the value it
    // has.
    if (ref->InitMode == 1) source = FindMasterRefVarValue(*this, global, 0);
    TDSSrvGroup* group = SrvGroup();
    TSCVarList* globals = group ? group->GlobalVars() : nullptr;
    if (!source && globals && globals->Contains(global)) source = &globals->GetValue(global);
    if (source) SetVarValue(*address, *source);
  }
  Vars().Flush();
}

void TSrvDataSource::CheckChanged() {
  if (modifyType_ != dmtNone) return;
  // With a filter on, a change in some object may let it into the list or take it out, which the
  // rows at hand cannot show. The data source is marked without reading anything.
  if (GetFilterFlags() != 0) {
    MarkForRefresh();
    return;
  }
  TReadSession session(*this);
  if (GetIsList() && listOwner_) {
    // This engine keeps no version of a list record of its own: the owner's element count stands for it.
    std::unique_ptr<TStructValEx> owner = TStructValEx::CreateByAddr(listOwner_->DataAddr());
    // Stays -1 when the list lies inside an embedded structure or cannot be read. No element count
    // is negative, so this counts as a change and asks for a refresh.
    int32_t count = -1;
    if (listAttr_ && listAttr_->GetStepCount() == 0 && owner->GetAttr(listAttr_->IDA)) {
      std::unique_ptr<TCustomVal> value = owner->GetAttrVal(listAttr_->IDA, listAttr_->Elem);
      if (auto* list = dynamic_cast<TListVal*>(value.get())) count = list->Count();
    }
    if (count != elementCount_) {
      MarkForRefresh();
      return;
    }
  }
  // Any object of the window changed since it was read.
  for (int32_t i = 0; i < selectionList_.GetCount(); ++i) {
    const TSelectionList::TRecord& record = selectionList_.Get(i);
    // A row kept from an earlier window holds version 0: compared all the same, it asks for a refresh
    // as soon as its object carries a stamp.
    if (!record.Object || !record.Object->IsValid()) continue;
    std::unique_ptr<TStructValEx> view = TStructValEx::CreateByAddr(record.Object->DataAddr());
    // One changed row is enough, as the whole data source is refreshed, so the loop stops there.
    if (StoredVersion(*view) != record.Version) {
      MarkForRefresh();
      return;
    }
  }
}

void TSrvDataSource::MarkChangedInGroup() {
  TDSGroup* group = GetGroup();
  if (!group) return;
  for (int32_t n = 1; n <= group->GetCount(); ++n) {
    auto* ds = dynamic_cast<TSrvDataSource*>(group->GetDataSource(n));
    // Called for the other data sources of the group; each decides for itself in CheckChanged
    // whether it needs a refresh.
    if (ds && ds != this) ds->CheckChanged();
  }
}

void TSrvDataSource::DebugTree(TStrTreeWrite& tree) {
  tree.AddNode("ModifyType", DSModifyTypeName(modifyType_));
  TReadSession session(*this);
  const TOMDObjAddr* current = GetCurrentAddr();
  tree.AddNode("CurObject", "");
  tree.Down();
  tree.AddNode("Addr", current ? current->GetText() : std::string());
  if (current && current->IsValid()) {
    std::unique_ptr<TStructValEx> view = TStructValEx::CreateByAddr(current->DataAddr());
    if (view->Type) {
      tree.AddNode("Type", Format("%s(%d)", {view->Type->name, view->Type->IDT}));
      tree.AddNode("Attrs", "");
      tree.Down();
      TOMType* outwardType = GetOMGlobal().GetType(view->Type->IDT);
      // The walk starts from null, and NextAttr moves on to the next attribute until it returns
      // false.
      for (TAttr* attr = nullptr; view->Type->NextAttr(attr);) {
        tree.AddNode(attr->Name, DebugAttrText(*view, outwardType ? outwardType->GetAttr(attr->IDA) : nullptr, *attr));
      }
      tree.Up();
    }
  }
  tree.Up();
  if (!GetIsList()) return;
  tree.AddNode("List", "");
  tree.Down();
  tree.AddNode("Object", listOwner_ ? listOwner_->GetText() : std::string());
  const TOMAttrAddr* ref = listLink_ ? listLink_->GetMasterRefAddr() : nullptr;
  tree.AddNode("RefAttrAddr", ref ? ref->GetText() : std::string());
  tree.AddNode("RealListAttrAddr", listAttr_ ? listAttr_->GetText() : std::string());
  // A closed list shows the count from its last opening, or 0 after ResetList.
  tree.AddNode("Count", std::to_string(cursor_ ? cursor_->Count() : elementCount_));
  tree.AddNode("Filters", "");
  tree.Down();
  if (restrictClass_ && restrictClass_->Type) tree.AddNode("Class", restrictClass_->Type->name);
  if (TDSFilter* user = GetUserFilterUsed() ? UserFilter() : nullptr) tree.AddNode("User", user->GetText());
  for (auto& [n, filter] : dynamicFilters_) {
    (void)n;
    tree.AddNode("Dynamic", filter->GetText());
  }
  std::vector<std::string> external;
  // The listeners add their descriptions to the vector, since the filters they apply are not known
  // here.
  externalFilterText_->Send(this, nullptr, &external);
  for (const std::string& text : external) tree.AddNode("External", text);
  tree.Up();
  tree.Up();
}

// ---- recalculation queue ----

void TSrvDataSource::QueueRecalc(std::unique_ptr<TOMDObjAddr> object, std::unique_ptr<TAtomPath> path) {
  recalcQueue_.emplace_back(std::move(object), std::move(path));
}

// Runs the queued recalculations in order inside one modification of the engine. A failure is
// logged, ends the modification with false and goes on to the caller as kSrvDSRecalcFailed.
void TSrvDataSource::RunRecalcQueue() {
  if (recalcQueue_.empty()) return;
  TDSSrvGroup* group = SrvGroup();
  TSCSeance* seance = group ? group->Seance() : nullptr;
  if (!seance) RaiseKxError(kSrvDSNoSeance);
  TTransactionEngine& engine = seance->Engine();
  TSessionContext* saved = ThreadContext;
  auto restore = ScopeExit([&] { ThreadContext = saved; });
  // The thread's session context is set aside while the engine works, and the scope guard above
  // puts it back also when an exception leaves the method.
  ThreadContext = nullptr;
  engine.BeginModify(seance->User());
  bool commit = false;
  try {
    while (!recalcQueue_.empty()) {
      TActionRecalc2 action;
      // The action owns its object and path, so it gets copies; the queue entry keeps its own
      // until the action has succeeded.
      action.Object = CloneAtomDataAddr(&recalcQueue_.front().first->DataAddr());
      action.Path = std::make_unique<TAtomPath>();
      action.Path->Assign(*recalcQueue_.front().second);
      try {
        SessionDataEngine().RunAction(action, 0);
      } catch (const EKxException& error) {
        TSysLog::WriteTo(kDataSourceChannel, error.what());
        RaiseKxError(kSrvDSRecalcFailed);
      }
      recalcQueue_.erase(recalcQueue_.begin());
    }
    commit = true;
  } catch (...) {
    engine.EndModify(false);
    throw;
  }
  engine.EndModify(commit);
}

// ---- suspension ----

void TSrvDataSource::Suspend() {
  // Counted, and passed down to the slaves, so the levels below stay suspended as long as this
  // one. Each call needs one Resume.
  ++suspendCount_;
  for (TDSLink* link : SlaveLinks().Items())
    if (auto* slave = dynamic_cast<TSrvDataSource*>(link->GetOwnerDS())) slave->Suspend();
}

void TSrvDataSource::Resume() {
  for (TDSLink* link : SlaveLinks().Items())
    if (auto* slave = dynamic_cast<TSrvDataSource*>(link->GetOwnerDS())) slave->Resume();
  // A Resume without its Suspend puts the count back to 0 before raising, so the next pair starts
  // from a sound state.
  if (suspendCount_ <= 0) {
    suspendCount_ = 0;
    RaiseKxError(kSrvDSExtraCall);
  }
  --suspendCount_;
}

// ---- the group ----

TDSSrvGroup::TDSSrvGroup(platform::TComponent* owner) : TDSGroup(owner) {}

TDSSrvGroup::~TDSSrvGroup() = default;

void TDSSrvGroup::SetGlobalVars(TSCVarList* globals) {
  // The list of variables is not owned. It goes to the data sources that exist now;
  // CreateServerDataSource hands it to those created later.
  globals_ = globals;
  for (int32_t n = 1; n <= GetCount(); ++n)
    if (TCustomDataSource* ds = GetDataSource(n)) ds->SetGlobalVars(globals);
}

TSrvDataSource* TDSSrvGroup::CreateServerDataSource(int32_t number) {
  auto* ds = static_cast<TSrvDataSource*>(CreateDataSource(TSrvDataSource::StaticClass(), number));
  ds->SetGlobalVars(globals_);
  return ds;
}

void TDSSrvGroup::MarkForRefresh(TCustomDataSource* dataSource) {
  // A data source is entered once, in the order of the first marks, and by number rather than by
  // pointer.
  if (!dataSource || IsMarkedForRefresh(dataSource)) return;
  refresh_.push_back(dataSource->GetNumber());
}

bool TDSSrvGroup::IsMarkedForRefresh(const TCustomDataSource* dataSource) const {
  return dataSource && std::find(refresh_.begin(), refresh_.end(), dataSource->GetNumber()) != refresh_.end();
}

// Hands over the list and leaves an empty one, so marks made while the caller works through it are
// kept for the next round.
std::vector<int32_t> TDSSrvGroup::TakeRefreshList() { return std::exchange(refresh_, {}); }

}  // namespace kx
