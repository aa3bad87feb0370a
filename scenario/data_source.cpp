/*
 * Implements data sources that show objects of a class, the links between them, and the containers
 * holding them. Most settings live in a state record that ConnectToGroup joins to a transport;
 * changes arriving in the record come back through StateChanged and FieldChanged. Master links are
 * followed upward when links are built, while a new current object travels down the slave links
 * through NotifySlaves. A group creates and numbers data sources and connects them; a directory
 * lists them under a separate index that saved static links refer to. Loading checks the whole
 * record before it changes anything.
 */
#include "scenario/data_source.h"

#include <algorithm>

#include "engine/session_context.h"
#include "foundation/errors.h"
#include "foundation/format.h"
#include "foundation/obj_container.h"
#include "foundation/sys_log.h"
#include "objmodel/om_entities.h"
#include "platform/scope_exit.h"
#include "scenario/entity_addresses.h"
#include "values/component_saver.h"
#include "values/path_atoms.h"

namespace kx {

namespace {

const TSysLog& DataSourceLog() {
  static const TSysLog log(std::string{kDataSourceChannel});
  return log;
}

// Copies into a plain A, so ownership of the result is separate from the source address. Null
// gives null, which lets callers pass an optional address straight through.
template <class A>
std::unique_ptr<A> DSAddrCopy(const A* address) {
  if (!address) return nullptr;
  auto copy = std::make_unique<A>();
  copy->Assign(*address);
  return copy;
}

// Ends the state record's update on every path.
class TStateUpdate {
 public:
  // Updates nest on one record: LinkToMaster holds one while AddMasterLink opens another for the
  // link it builds. Each BeginUpdate therefore needs its own EndUpdate, also when an exception
  // leaves the scope.
  explicit TStateUpdate(TDistributedMaker& record) : record_(record) { record_.BeginUpdate(); }
  ~TStateUpdate() { record_.EndUpdate(); }
  TStateUpdate(const TStateUpdate&) = delete;
  TStateUpdate& operator=(const TStateUpdate&) = delete;

 private:
  TDistributedMaker& record_;
};

// The slot is a local static, so it exists by the first call from wherever that comes. An empty
// slot means the list has not been started or has been ended.
std::unique_ptr<TClassList>& DataSourceClassesSlot() {
  static std::unique_ptr<TClassList> slot;
  return slot;
}

// Zero passes, because callers give it a meaning of their own: no directory entry in
// SetDirectoryIndex, and "take the first free number" in CreateDataSource.
void CheckDSNumber(int32_t number) {
  if (number < 0 || number > kMaxDataSourceNumber) RaiseKxError(Format(kDSNumberOutOfRange, {number, kMaxDataSourceNumber}));
}

// Folds a null address, an invalid one and one the object model cannot resolve into a single null
// result. Callers such as BuildQuery can then skip the attribute with one test instead of handling
// exceptions.
TOMAttr* OutwardAttr(const TOMAttrAddr* address) {
  if (!address || !IsValidOMAddr(address)) return nullptr;
  try {
    return GetOMGlobal().GetAttrByAddr(*address);
  } catch (const EKxException&) {
    return nullptr;
  }
}

bool IsArrayAttr(const TOMAttr* attr) { return attr && attr->Attr && (attr->Attr->Physic & 0x80) != 0; }

std::string DSClassName(const TOMType* type) { return type && type->Type ? type->Type->name : std::string(); }

// The type is the other or descends from it.
bool TypeIsOrDescends(const TOMType* type, const TOMType* other) {
  // A missing type is related to nothing, not even to another missing one. The test runs in one
  // direction; callers that accept either side as the ancestor call it twice with the arguments
  // swapped.
  if (!type || !other || !type->Type || !other->Type) return false;
  return type == other || type->Type->InheritsFrom(other->Type);
}

// Named property names of the data source.
constexpr std::string_view kPropName = "Name", kPropClassAddr = "ClassAddr", kPropDeleteProtect = "DeleteProtect",
                           kPropIsList = "IsList", kPropUserFilterUsed = "UserFilterUsed",
                           kPropDependModify = "DependModify", kPropForceMasterApply = "ForceMasterModifyApply",
                           kPropVars = "Vars", kPropDirectoryIndex = "DirectoryIndex", kPropAttrOptions = "AttrOptions";

// Callers treat a null result as "not saved" and keep the current setting, which is how records
// lacking a property still load.
const TCell* StoredPropertyOfType(TObjMaker& record, std::string_view name, uint8_t type) {
  return CheckDSCellType(TComponentSaver::FindValue(record, name), type, name);
}

}  // namespace

// ---- TAttrSelectionContext's owner ----

void StartDataSourceClassList() {
  // A second start keeps the existing list and whatever is registered in it.
  if (!DataSourceClassesSlot()) DataSourceClassesSlot() = std::make_unique<TClassList>(&TCustomDataSource::StaticClass());
}

// References handed out by DataSourceClassList dangle after this, so the list has to outlive its
// users.
void EndDataSourceClassList() { DataSourceClassesSlot().reset(); }

bool DataSourceClassListStarted() { return DataSourceClassesSlot() != nullptr; }

TClassList& DataSourceClassList() {
  if (!DataSourceClassesSlot()) RaiseKxError("DataSourceClassList is not started");
  return *DataSourceClassesSlot();
}

void TAttrSelectionContext::SetOwnerDS(TCustomDataSource* dataSource) {
  SetOwnerList(dataSource ? &dataSource->Contexts() : nullptr);
}

// ---- TCustomDataSource ----

TCustomDataSource::TCustomDataSource(platform::TComponent* owner)
    : TCoreComponent(owner),
      state_(std::make_unique<TDistributedMaker>()),
      vars_(std::make_unique<TSCVarList>()),
      options_(std::make_unique<TDSAttrOptions>()) {
  // The flag starts as true, so a data source whose stored record lacks this property keeps it on.
  state_->SetBool(kDSFieldForceMasterApply, true);
}

// The links go first, while the state record still exists, and the record then leaves its
// transport. The directory and the group are told last; both hold plain pointers to this object
// that would otherwise dangle.
TCustomDataSource::~TCustomDataSource() {
  destroying_ = true;
  slaveLinks_.Clear();
  masterLinks_.Clear();
  state_->SetTransport(nullptr);
  currentAddr_.reset();
  options_.reset();
  // LeaveDirectory raises when the directory does not list this object. An exception leaving a
  // destructor would end the program, so it is logged instead and the remaining steps still run.
  try {
    LeaveDirectory();
  } catch (const EKxException& e) {
    DataSourceLog().Write(e.what());
  }
  connection_.reset();
  if (group_) group_->RemoveDataSource(this);
}

// ---- named properties ----

std::string TCustomDataSource::GetName() const { return state_->GetStr(kDSFieldName); }

void TCustomDataSource::SetName(std::string_view name) { state_->SetStr(kDSFieldName, name); }

const TOMTypeAddr* TCustomDataSource::GetClassAddr() const {
  return dynamic_cast<const TOMTypeAddr*>(state_->GetAddr(kDSFieldClass));
}

void TCustomDataSource::SetClassAddr(std::unique_ptr<TOMTypeAddr> address) {
  // A class address must name a class directly, without steps. The check comes before the state is
  // written, so a refused address leaves the old class in place.
  if (address && address->GetStepCount() > 0) RaiseKxError(kDSClassWithPath);
  state_->SetAddr(kDSFieldClass, address.get());
  ClassChanged();
}

const TOMAttrAddr* TCustomDataSource::GetSortingAttr() const {
  return dynamic_cast<const TOMAttrAddr*>(state_->GetAddr(kDSFieldSortingAttr));
}

void TCustomDataSource::SetSortingAttr(std::unique_ptr<TOMAttrAddr> address) {
  state_->SetAddr(kDSFieldSortingAttr, address.get());
}

// The state keeps the position counted from 1, with 0 for no active link: a stored 3 reads master
// link 2 of the zero-based list. A stored position beyond the list, for example after links were
// removed, reads as no active link.
TDSLink* TCustomDataSource::GetActiveMasterLink() const {
  const int32_t position = state_->GetInt(kDSFieldActiveLink);
  if (position < 1 || position > masterLinks_.GetCount()) return nullptr;
  return masterLinks_.Get(position - 1);
}

void TCustomDataSource::SetActiveMasterLink(TDSLink* link) {
  state_->SetInt(kDSFieldActiveLink, link ? masterLinks_.IndexOf(link) + 1 : 0);
}

// ---- virtual operations ----

void TCustomDataSource::UpdateStructure() {
  const TOMTypeAddr* classAddr = GetClassAddr();
  if (!classAddr || !IsValidOMAddr(classAddr)) return;
  auto rebound = [&](const TOMAttrAddr* address) -> std::unique_ptr<TOMAttrAddr> {
    if (!address) return nullptr;
    std::unique_ptr<TOMAttrAddr> moved = RetargetAttrAddr(*address, *classAddr);
    // An address that comes out unchanged is dropped, so the setters below run just for real
    // changes.
    if (moved && TCustomValue::IsEqual(moved.get(), address)) moved.reset();
    return moved;
  };
  for (TDSLink* link : masterLinks_.Items())
    if (auto moved = rebound(link->GetSlaveRefAddr())) link->SetSlaveRefAddr(std::move(moved));
  for (TDSLink* link : slaveLinks_.Items())
    if (auto moved = rebound(link->GetMasterRefAddr())) link->SetMasterRefAddr(std::move(moved));
  if (auto moved = rebound(GetSortingAttr())) SetSortingAttr(std::move(moved));
}

void TCustomDataSource::ClassChanged() {
  const TOMTypeAddr* address = GetClassAddr();
  if (address && address->GetStepCount() > 0) RaiseKxError(kDSClassWithPath);
  // An address that does not resolve leaves the options without a class instead of failing the
  // change.
  TOMType* type = nullptr;
  if (address && IsValidOMAddr(address)) {
    try {
      type = GetOMGlobal().GetTypeByAddr(*address);
    } catch (const EKxException&) {
      type = nullptr;
    }
  }
  options_->SetClass(type);
}

// Brings the object in line with a state field that has changed. Without a cell the options are
// loaded from an empty record, so settings from the previous cell do not linger.
void TCustomDataSource::FieldChanged(TConstRoute route) {
  if (route[0] == kDSFieldClass) {
    ClassChanged();
  } else if (route[0] == kDSFieldAttrOptions) {
    const TCell* cell = state_->GetCell(kDSFieldAttrOptions);
    if (cell)
      options_->LoadFromCell(cell);
    else
      options_->Load(TObjMaker());
    // What was just read from the state is not a local edit. Left marked as changed, it would be
    // written back by the next FlushAttrOptions.
    options_->SetChanged(false);
  }
}

// The signal passes the route of the changed field as an untyped pointer; its first element is the
// field number FieldChanged looks at.
void TCustomDataSource::StateChanged(TComponent* /*sender*/, void* parameter) {
  FieldChanged(static_cast<TConstRoute>(parameter));
}

void TCustomDataSource::HandleMessage(int32_t /*command*/, TObjMaker& /*request*/, TObjMaker* /*reply*/) {}

// Runs over a snapshot from the last link to the first, because a slave reacting to MasterChanged
// may add or remove links. The membership test compares the pointer without dereferencing it, so a
// link removed by an earlier slave is skipped.
void TCustomDataSource::NotifySlaves() {
  if (notifySuppressed_) return;
  const std::vector<TDSLink*> links = slaveLinks_.Items();
  for (size_t i = links.size(); i-- > 0;) {
    TDSLink* link = links[i];
    if (slaveLinks_.IndexOf(link) < 0) continue;  // a slave before it dropped it
    // A slave's reaction may switch the thread's session context. It is put back after each link,
    // on exceptions too, so the next slave and the caller start from the context that was in
    // force.
    TSessionContext* saved = ThreadContext;
    auto restore = ScopeExit([&] { ThreadContext = saved; });
    link->RefreshMasterObject();
    if (TCustomDataSource* owner = link->GetOwnerDS()) owner->MasterChanged(link);
  }
}

void TCustomDataSource::SaveToMaker(TObjMaker& record) {
  TComponentSaver::StoreValue(record, kPropVars, vars_->SaveToCell());
  TComponentSaver::StoreValue(record, kPropDirectoryIndex, MakeIntCell(directoryIndex_));
  TComponentSaver::StoreValue(record, kPropAttrOptions, options_->Save());
}

void TCustomDataSource::LoadFromMaker(TObjMaker& record) {
  // Checked whole first: a damaged value changes nothing.
  const TCell* vars = StoredPropertyOfType(record, kPropVars, CELL_OBJECT);
  const TCell* index = StoredPropertyOfType(record, kPropDirectoryIndex, CELL_INT);
  const TCell* options = StoredPropertyOfType(record, kPropAttrOptions, CELL_OBJECT);
  // A trial load into a throwaway list: damaged variables raise here, before the real list is
  // touched.
  if (vars) TSCVarList().LoadFromCell(vars);
  std::unique_ptr<TDSAttrOptions> loaded;
  if (options) {
    loaded = std::make_unique<TDSAttrOptions>();
    loaded->LoadFromCell(options);
  }
  if (index) CheckDSNumber(ReadIntCell(index));
  if (vars) vars_->LoadFromCell(vars);
  if (index) SetDirectoryIndex(ReadIntCell(index));
  if (loaded) {
    // The new options replace the old object, so the class already resolved by ClassChanged has to
    // be carried over to them.
    loaded->SetClass(options_->GetClass());
    options_ = std::move(loaded);
    options_->SetChanged(true);  // sent on the next flush
  }
}

// Pairs this object with its counterpart at the other end through mirrored names: number 4 gives
// the local name "<own class>Maker4" and the remote name "<peer class>Maker4", and likewise for
// the variables and the connection. Needs group_ and number_ to be set already. Both names are
// given before the transport, so each record joins it under its final names. Without a transport
// the names are still set, but no message connection is made.
void TCustomDataSource::ConnectToGroup() {
  TCustomTransport* transport = group_ ? group_->Transport() : nullptr;
  const TClassInfo* peer = GetPeerClass();
  const std::string own = ClassName();
  const std::string twin = peer ? peer->Name() : std::string();
  state_->SetRemoteName(Format("%sMaker%d", {twin, number_}));
  state_->SetLocalName(Format("%sMaker%d", {own, number_}));
  state_->SetTransport(transport);
  vars_->Maker().SetRemoteName(Format("%sVars%d", {twin, number_}));
  vars_->Maker().SetLocalName(Format("%sVars%d", {own, number_}));
  vars_->Maker().SetTransport(transport);
  Connections()->Connect(state_->Changed(), SignalMethod<&TCustomDataSource::StateChanged>(this));
  if (transport)
    connection_ = std::make_unique<TTransportConnection>(
        transport, Format("%s%d", {own, number_}), Format("%s%d", {twin, number_}),
        [this](int32_t command, TObjMaker& request, TObjMaker* reply) { HandleMessage(command, request, reply); });
}

void TCustomDataSource::AfterLoad() {
  // Works on a copy of the list, so the walk does not depend on the links staying put while they
  // resolve.
  const std::vector<TDSLink*> links = masterLinks_.Items();
  for (TDSLink* link : links) link->ResolveStatic();
}

// Attaching the owner places the link among the master links, so the returned pointer is borrowed
// and the caller must not delete it. AddMasterLink removes it through the list when setup fails.
TDSLink* TCustomDataSource::CreateLink() {
  auto link = std::make_unique<TDSLink>();
  link->SetOwnerDS(this);
  return link.release();  // the master links own it
}

// Finds the lowest slot, from 1, that neither a link holds nor the record has a cell for. With
// links on 1 and 2 and a cell already stored at 3, the result is 4. Testing the links alone could
// hand out a slot whose stored cell belongs to something else.
uint32_t TCustomDataSource::TakeLinkSlot() const {
  TObjMaker view(TObjMaker::CreateSub, state_.get(), kDSFieldLinks, 0);
  for (uint32_t slot = 1;; ++slot) {
    const bool held = std::any_of(masterLinks_.Items().begin(), masterLinks_.Items().end(),
                                  [&](const TDSLink* l) { return l->Slot() == slot; });
    if (!held && !view.GetCell(slot)) return slot;
  }
}

// ---- texts and types ----

std::string TCustomDataSource::GetCaption() const {
  std::string name = GetName();
  return name.empty() ? DSClassName(GetClassType()) : name;
}

std::string TCustomDataSource::GetDisplayText() const {
  const TOMTypeAddr* address = GetClassAddr();
  return Format("%s (%s)", {GetName(), address ? address->GetText() : std::string()});
}

TOMType* TCustomDataSource::GetClassType() const {
  // A nonzero override index wins over the class address, which is then not even looked at.
  if (const int32_t index = GetTypeOverride()) return GetOMGlobal().GetType(index);
  const TOMTypeAddr* address = GetClassAddr();
  if (!address || !IsValidOMAddr(address)) return nullptr;
  try {
    return GetOMGlobal().GetTypeByAddr(*address);
  } catch (const EKxException&) {
    return nullptr;
  }
}

// ---- current object ----

void TCustomDataSource::SetCurrentAddr(std::unique_ptr<TOMDObjAddr> address) {
  // Compared before the move, since afterwards the old address is gone. An equal address is still
  // taken over but wakes no slaves, which spares the whole chain below a refresh.
  const bool same = TCustomValue::IsEqual(currentAddr_.get(), address.get());
  currentAddr_ = std::move(address);
  if (!same) NotifySlaves();
}

// ---- directory ----

void TCustomDataSource::LeaveDirectory() {
  if (!directory_ || directoryIndex_ == 0) return;
  if (directory_->GetDataSource(directoryIndex_) != this) {
    directory_ = nullptr;  // it is not listed there, so it keeps no reference the directory cannot clear
    RaiseKxError(kDSDirIndexNotRegistered);
  }
  directory_->Put(directoryIndex_, nullptr);
}

// The range and the target slot are checked before the old slot is given up, so a refused index
// leaves the listing as it was. Moving from 2 to 5 needs slot 5 empty, clears slot 2, then lists
// the object at 5.
void TCustomDataSource::SetDirectoryIndex(int32_t index) {
  if (index == directoryIndex_) return;
  CheckDSNumber(index);
  if (directory_ && index != 0 && directory_->GetDataSource(index)) RaiseKxError(kDSDirIndexTaken);
  LeaveDirectory();
  directoryIndex_ = index;
  // Index 0 takes it out of the directory altogether: the directory no longer lists it, so it must not
  // keep a reference the directory could not clear.
  if (index == 0) directory_ = nullptr;
  if (directory_) directory_->Put(index, this);
}

// The index has to be set before the directory, because it is the slot to be listed in. A null
// directory just takes the object out and keeps its index for a later one.
void TCustomDataSource::SetDirectory(TDSDirectory* directory) {
  if (directory == directory_) return;
  if (directory) {
    if (directoryIndex_ == 0) RaiseKxError(kDSDirIndexNotSet);
    if (directory->GetDataSource(directoryIndex_)) RaiseKxError(kDSDirIndexTaken);
  }
  LeaveDirectory();
  directory_ = directory;
  if (directory_) directory_->Put(directoryIndex_, this);
}

// ---- variables ----

TOMValue& TCustomDataSource::GetVarValue(const TOMVarAddr& address) {
  // A global variable lives in the shared list when one is set; without it the value falls back to
  // this object's own list. SetVarValue makes the same choice, so a value is read from where it
  // was written.
  const bool global = dynamic_cast<TOMGlobalVar*>(GetOMGlobal().GetVarByAddr(address)) != nullptr;
  TSCVarList& list = global && globalVars_ ? *globalVars_ : *vars_;
  return list.GetValue(address);
}

void TCustomDataSource::SetVarValue(const TOMVarAddr& address, const TOMValue& value) {
  const bool global = dynamic_cast<TOMGlobalVar*>(GetOMGlobal().GetVarByAddr(address)) != nullptr;
  TSCVarList& list = global && globalVars_ ? *globalVars_ : *vars_;
  list.GetValue(address).Assign(value);
  // Assigning through the reference tells the list nothing, so the change is announced separately
  // and after the value is in place.
  list.Changed(address);
}

// ---- options, contexts, query ----

void TCustomDataSource::SetAttrOptions(std::unique_ptr<TDSAttrOptions> options) {
  // Null stands for default options. Either way they count as changed and reach the state record
  // on the next FlushAttrOptions.
  options_ = options ? std::move(options) : std::make_unique<TDSAttrOptions>();
  options_->SetChanged(true);
}

void TCustomDataSource::FlushAttrOptions() {
  if (!options_->IsChanged()) return;
  state_->SetCell(kDSFieldAttrOptions, options_->Save());
  options_->SetChanged(false);
}

// Turns the selection contexts into query conditions. `kinds` is a bit mask over context kinds, so
// 5 takes kinds 0 and 2. Contexts bound to an object, without a path, or over an unresolvable or
// embedding attribute are left out. The link is optional.
std::unique_ptr<TCQuery> TCustomDataSource::BuildQuery(uint8_t kinds, TDSLink* link) {
  auto query = std::make_unique<TCQuery>();
  for (int32_t n = 1; n <= contexts_.GetCount(); ++n) {
    TAttrSelectionContext* context = contexts_.Get(n);
    if (!context || context->GetObjectAddr()) continue;
    if ((kinds & (1u << context->GetKind())) == 0) continue;
    TOMAttr* attr = OutwardAttr(context->GetAttr());
    if (!attr || attr->GetRelationKind() == rkEmbedding) continue;
    const TAtomPath* path = context->GetPath();
    if (!path) continue;
    // The tag is only told apart by identity: the context's bound tag as a pointer-sized number.
    const auto* tag = reinterpret_cast<const TObject*>(static_cast<uintptr_t>(context->GetBoundTag()));
    // The second value goes in before the first, matching the order of the AddFunc arguments. Both
    // are clones, so the query does not share values with the context.
    query->AddFunc(*path, static_cast<int32_t>(context->GetCondition()), tag,
                   TAtomValue::Clone(context->GetSecondValue()), TAtomValue::Clone(context->GetFirstValue()));
  }
  const TOMAttrAddr* slave = link ? link->GetSlaveRefAddr() : nullptr;
  TOMAttr* slaveAttr = OutwardAttr(slave);
  // Element 0 addresses the attribute as a whole. Such a transfer attribute on the slave side
  // joins the query without values and has its element marked.
  if (slaveAttr && slave->Elem == 0 && slaveAttr->GetRelationKind() == rkTransfer) {
    std::unique_ptr<TAtomPath> path = AttrAddrToPath(*slave);
    query->AddFunc(*path, 0, nullptr, nullptr, nullptr);
    query->MarkElem(*path, true);
  }
  return query;
}

// Uses the same test as the link part of BuildQuery, over all master links, and returns copies the
// caller owns.
std::vector<std::unique_ptr<TOMAttrAddr>> TCustomDataSource::CollectListLinkAttrs() const {
  std::vector<std::unique_ptr<TOMAttrAddr>> list;
  for (const TDSLink* link : masterLinks_.Items()) {
    const TOMAttrAddr* slave = link->GetSlaveRefAddr();
    TOMAttr* attr = OutwardAttr(slave);
    if (attr && slave->Elem == 0 && attr->GetRelationKind() == rkTransfer) list.push_back(DSAddrCopy(slave));
  }
  return list;
}

// Also true when there are no master links at all.
bool TCustomDataSource::HasNoStaticMasterLinks() const {
  return std::none_of(masterLinks_.Items().begin(), masterLinks_.Items().end(),
                      [](const TDSLink* l) { return l->IsStatic(); });
}

// Copies settings, not relations: links, variables, contexts, the current object and the directory
// index stay as they are. The options are cloned, so later edits on either side do not show on the
// other.
void TCustomDataSource::Assign(const TCustomDataSource& other) {
  TStateUpdate update(*state_);
  SetName(other.GetName());
  SetClassAddr(DSAddrCopy(other.GetClassAddr()));
  deleteProtect_ = other.deleteProtect_;
  SetIsList(other.GetIsList());
  SetUserFilterUsed(other.GetUserFilterUsed());
  SetDependModify(other.GetDependModify());
  SetForceMasterModifyApply(other.GetForceMasterModifyApply());
  SetAttrOptions(other.options_->Clone());
}

// ---- stored form ----

void TCustomDataSource::SaveNamedProperties(TObjMaker& record) const {
  TComponentSaver::StoreValue(record, kPropName, MakeStrCell(GetName()));
  // Without a class address nothing is stored, and loading such a record keeps the class the
  // target already has. The flags below are stored as -1 for true and 0 for false.
  if (const TOMTypeAddr* address = GetClassAddr())
    TComponentSaver::StoreValue(record, kPropClassAddr, TCustomValue::SaveToCell(address));
  TComponentSaver::StoreValue(record, kPropDeleteProtect, MakeBoolCell(deleteProtect_ ? -1 : 0));
  TComponentSaver::StoreValue(record, kPropIsList, MakeBoolCell(GetIsList() ? -1 : 0));
  TComponentSaver::StoreValue(record, kPropUserFilterUsed, MakeBoolCell(GetUserFilterUsed() ? -1 : 0));
  TComponentSaver::StoreValue(record, kPropDependModify, MakeBoolCell(GetDependModify() ? -1 : 0));
  TComponentSaver::StoreValue(record, kPropForceMasterApply, MakeBoolCell(GetForceMasterModifyApply() ? -1 : 0));
}

// Field 1 holds the properties and field 2 the static links. Links that are not static are left
// out, and the entry counter moves just for saved ones, so static, dynamic, static gives entries 1
// and 2 without a gap. LoadStored relies on that, as it refuses a missing entry.
void TCustomDataSource::SaveStored(TObjMaker& record) {
  record.Enter(1);
  SaveNamedProperties(record);
  SaveToMaker(record);
  record.Leave();
  uint32_t entry = 0;
  for (TDSLink* link : masterLinks_.Items()) {
    if (!link->IsStatic()) continue;
    record.EnterPath({2, ++entry}, true);
    link->SaveProperties(record);
    record.Leave();
  }
}

// Works in two passes: the first reads and checks properties and links, raising on damage, and the
// second applies them. A value left out of the record keeps its current setting, and loaded links
// are added to those already present.
void TCustomDataSource::LoadStored(TObjMaker& record) {
  const TCell* props = record.GetCell(1);
  if (props && GetCellType(props) != CELL_NODE) RaiseDSRecordDamaged(DSFieldText(1));
  const TCell* links = record.GetCell(2);
  if (links && GetCellType(links) != CELL_NODE) RaiseDSRecordDamaged(DSFieldText(2));
  TObjMaker p(TObjMaker::CreateSub, &record, 1, 0);
  // Every value is checked before anything changes.
  const TCell* name = StoredPropertyOfType(p, kPropName, CELL_STR);
  auto classAddr = ReadDSAddrCell<TOMTypeAddr>(TComponentSaver::FindValue(p, kPropClassAddr), kDSFieldClass);
  if (classAddr && classAddr->GetStepCount() > 0) RaiseKxError(kDSClassWithPath);
  const std::string_view flags[] = {kPropDeleteProtect, kPropIsList, kPropUserFilterUsed, kPropDependModify,
                                    kPropForceMasterApply};
  for (std::string_view flag : flags) StoredPropertyOfType(p, flag, CELL_BOOL);
  StoredPropertyOfType(p, kPropVars, CELL_OBJECT);
  StoredPropertyOfType(p, kPropDirectoryIndex, CELL_INT);
  StoredPropertyOfType(p, kPropAttrOptions, CELL_OBJECT);
  // The links are walked once here for checking alone; the second walk over the same entries
  // creates them.
  TObjMaker l(TObjMaker::CreateSub, &record, 2, 0);
  const uint32_t linkCount = links ? l.GetFieldCount(0) : 0;
  for (uint32_t i = 1; i <= linkCount; ++i) {
    const TCell* cell = l.GetCell(i);
    if (!cell || GetCellType(cell) != CELL_NODE) RaiseDSRecordDamaged(DSFieldText(2));
    l.Enter(i);
    TDSLink::CheckProperties(l);
    l.Leave();
  }

  TStateUpdate update(*state_);
  LoadFromMaker(p);  // checks its own values again before it changes anything
  if (name) SetName(ReadStrCell(name));
  // Comes after LoadFromMaker has replaced the options, so ClassChanged gives the newly loaded
  // options the new class.
  if (classAddr) SetClassAddr(std::move(classAddr));
  auto flagOf = [&](std::string_view n, bool current) {
    const TCell* c = TComponentSaver::FindValue(p, n);
    return c ? ReadBoolCell(c, false) : current;
  };
  deleteProtect_ = flagOf(kPropDeleteProtect, deleteProtect_);
  SetIsList(flagOf(kPropIsList, GetIsList()));
  SetUserFilterUsed(flagOf(kPropUserFilterUsed, GetUserFilterUsed()));
  SetDependModify(flagOf(kPropDependModify, GetDependModify()));
  SetForceMasterModifyApply(flagOf(kPropForceMasterApply, GetForceMasterModifyApply()));
  for (uint32_t i = 1; i <= linkCount; ++i) {
    l.Enter(i);
    TDSLink* link = CreateLink();
    link->LoadProperties(l);
    l.Leave();
  }
}

// ---- links ----

TDSLink* TCustomDataSource::AddMasterLink(TCustomDataSource* master, const TOMAttrAddr* attr, bool isStatic) {
  if (!master) RaiseKxError(kMasterDSNil);
  TOMAttr* omAttr = OutwardAttr(attr);
  if (attr && omAttr && omAttr->IsDeleted()) {
    DataSourceLog().Write(Format(kDSLinkRemoteAttr, {AttrAddrToText(*attr)}));
    return nullptr;
  }
  TStateUpdate update(*state_);
  TDSLink* link = CreateLink();
  try {
    if (attr) {
      link->SetMasterRefAddr(DSAddrCopy(attr));
      if (TOMAttr* reverse = omAttr ? omAttr->GetOppositeAttr() : nullptr) {
        auto slave = DSAddrCopy(&reverse->GetAddr());
        // The opposite attribute's address names no particular element. For an array or an
        // embedding the element has to follow the master side: an attribute address with Elem 2
        // gives a slave address with Elem 2.
        if (IsArrayAttr(reverse) || reverse->GetRelationKind() == rkEmbedding) slave->Elem = attr->Elem;
        link->SetSlaveRefAddr(std::move(slave));
      }
    } else {
      TOMType* masterClass = master->GetClassType();
      TOMType* ownClass = GetClassType();
      if (!TypeIsOrDescends(masterClass, ownClass) && !TypeIsOrDescends(ownClass, masterClass)) {
        DataSourceLog().Write(std::string(kDSLinkClassesUnrelated) + DSClassName(masterClass) + " ... " +
                              DSClassName(ownClass));
        return link;
      }
    }
    // A static link is saved and so refers to the master by directory index; any other link uses
    // the number the master has in its group.
    if (isStatic)
      link->SetStaticMasterIndex(master->GetDirectoryIndex());
    else
      link->SetMasterNumber(static_cast<uint32_t>(master->GetNumber()));
  } catch (...) {
    // CreateLink has already listed the link, so a half-built one is taken out before the error
    // goes on.
    masterLinks_.Remove(link);
    throw;
  }
  return link;
}

// Links this data source below a master in two stages: first to the master itself, over the
// attribute or by related classes, then from its own reference attributes to data sources further
// up. Does nothing without a valid class address.
void TCustomDataSource::LinkToMaster(TCustomDataSource* master, const TOMAttrAddr* attr) {
  const TOMTypeAddr* classAddr = GetClassAddr();
  if (!classAddr || !IsValidOMAddr(classAddr)) return;
  TStateUpdate update(*state_);
  // Placing a data source under the same master again must not double its links: a link to that
  // master over the same master attribute (or over none) is not added twice.
  auto addOnce = [&](TCustomDataSource* to, const TOMAttrAddr* over) -> TDSLink* {
    for (TDSLink* l : masterLinks_.Items())
      if (l->GetMaster() == to && TCustomValue::IsEqual(l->GetMasterRefAddr(), over)) return nullptr;
    return AddMasterLink(to, over, false);
  };
  TOMType* ownClass = GetClassType();
  TOMType* masterClass = master ? master->GetClassType() : nullptr;
  if (attr) {
    std::unique_ptr<TOMAttrAddr> use = DSAddrCopy(attr);
    TOMAttr* omAttr = OutwardAttr(attr);
    TOMType* target = omAttr ? omAttr->ValueType : nullptr;
    // When the given attribute does not lead to the own class, the own class's reference to the
    // master's class is looked up and its opposite used instead. If there is none either, no link
    // is made in this branch.
    if (!TypeIsOrDescends(ownClass, target) && !TypeIsOrDescends(target, ownClass)) {
      use.reset();
      TOMAttr* toMaster = ownClass ? ownClass->FindRelationAttrTo(masterClass) : nullptr;
      if (TOMAttr* reverse = toMaster ? toMaster->GetOppositeAttr() : nullptr) use = DSAddrCopy(&reverse->GetAddr());
    }
    if (use) {
      use->Elem = attr->Elem;
      addOnce(master, use.get());
    }
  } else if (TypeIsOrDescends(ownClass, masterClass) || TypeIsOrDescends(masterClass, ownClass)) {
    addOnce(master, nullptr);
    // Showing the same kind of object as the master, this data source also follows the master's
    // own masters. Each copied link lies one level deeper: a master link of level 0 becomes level
    // 1 here.
    const std::vector<TDSLink*> masterLinks = master->MasterLinks().Items();
    for (TDSLink* theirs : masterLinks) {
      if (!theirs->GetMaster()) continue;
      const TOMAttrAddr* masterAttr = theirs->GetMasterRefAddr();
      if (masterAttr) {
        TOMAttr* a = OutwardAttr(masterAttr);
        if (!a || !TypeIsOrDescends(ownClass, a->ValueType)) continue;
      }
      if (TDSLink* copy = addOnce(theirs->GetMaster(), masterAttr)) copy->SetLevel(theirs->GetLevel() + 1);
    }
  }
  // Every reference attribute of the own class that leads to a class some data source up the master
  // chain shows gets a link to that data source, unless a link follows it already.
  if (!ownClass) return;
  TOMAttr* candidate = nullptr;
  std::vector<TOMAttr*> refs;
  while (ownClass->NextAttr(candidate))
    if (candidate->IsRelationBase() && candidate->ValueType && candidate->ValueType != ownClass)
      refs.push_back(candidate);
  for (TOMAttr* ref : refs) {
    const int32_t count = IsArrayAttr(ref) ? static_cast<int32_t>(ref->Attr->ElementCount) : 0;
    // An array reference is tried element by element from 1, so three elements give 1, 2 and 3.
    // Any other reference runs once with element 0.
    for (int32_t elem = count > 0 ? 1 : 0; elem <= count; ++elem) {
      const bool used = std::any_of(masterLinks_.Items().begin(), masterLinks_.Items().end(), [&](TDSLink* l) {
        const TOMAttrAddr* s = l->GetSlaveRefAddr();
        return s && s->IDA == ref->Index && s->Elem == elem;
      });
      if (used) continue;
      // Depth first up the master chain, counting steps; a data source is visited once.
      TCustomDataSource* found = nullptr;
      int32_t steps = 0;
      std::vector<TCustomDataSource*> seen;
      std::function<bool(TCustomDataSource*, int32_t)> search = [&](TCustomDataSource* ds, int32_t depth) {
        // The visited list ends the search when links form a circle. Depth 0 is this data source
        // itself and is never a match; the class must be exactly the attribute's, not a
        // descendant.
        if (std::find(seen.begin(), seen.end(), ds) != seen.end()) return false;
        seen.push_back(ds);
        if (depth > 0 && ds->GetClassType() == ref->ValueType) {
          found = ds;
          steps = depth;
          return true;
        }
        for (TDSLink* l : ds->MasterLinks().Items())
          if (l->GetMaster() && search(l->GetMaster(), depth + 1)) return true;
        return false;
      };
      search(this, 0);
      TOMAttr* reverse = found ? ref->GetOppositeAttr() : nullptr;
      if (!reverse) continue;
      auto address = DSAddrCopy(&reverse->GetAddr());
      address->Elem = elem;
      // Level 0 means a direct master: one found after 1 step gets level 0, after 3 steps level 2.
      // This matches the counting used for links copied from the master.
      if (TDSLink* link = AddMasterLink(found, address.get(), false)) link->SetLevel(steps - 1);
    }
  }
}

// ---- TDSArray, TDSDirectory, TDSList ----

TDSArray::~TDSArray() {
  // The list is emptied before anything is deleted, so a data source whose destructor looks into
  // this array finds no half-destroyed neighbours.
  std::vector<TCustomDataSource*> items;
  items.swap(items_);
  if (owns_)
    for (TCustomDataSource* ds : items) delete ds;
}

// Indexes count from 1. Gaps are reused first: with slot 2 of three empty the result is 2, and
// with all three taken it is 4.
int32_t TDSArray::FirstFree() const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (!items_[i]) return static_cast<int32_t>(i + 1);
  return GetCount() + 1;
}

TCustomDataSource* TDSArray::GetDataSource(int32_t index) const {
  if (index < 1 || index > GetCount()) return nullptr;
  return items_[static_cast<size_t>(index - 1)];
}

void TDSArray::Put(int32_t index, TCustomDataSource* dataSource) {
  if (index < 1) RaiseKxError(kDSDirIndexNotSet);
  CheckDSNumber(index);
  if (index > GetCount()) items_.resize(static_cast<size_t>(index), nullptr);
  TCustomDataSource*& slot = items_[static_cast<size_t>(index - 1)];
  // The new pointer is in the slot before the old object is deleted. A destructor that reaches
  // back through RemoveDataSource then no longer finds itself there and leaves the new entry
  // alone.
  TCustomDataSource* dropped = slot;
  slot = dataSource;
  if (owns_ && dropped && dropped != dataSource) delete dropped;
  if (OnChange) OnChange();
}

// Empties the slot without deleting, even in an owning array, since it serves objects that are
// already on their way out. The array keeps its length, so other indexes do not shift.
void TDSArray::Release(int32_t index) {
  if (index < 1 || index > GetCount()) return;
  items_[static_cast<size_t>(index - 1)] = nullptr;
  if (OnChange) OnChange();
}

TDSDirectory::~TDSDirectory() {
  // A data source may outlive the directory. Its back reference is cleared so that its own
  // LeaveDirectory does not reach into a destroyed directory.
  for (TCustomDataSource* ds : items_)
    if (ds && ds->directory_ == this) ds->directory_ = nullptr;
}

// Returns the first match in index order. With `descendants` set, a descendant at index 1 is
// therefore returned ahead of an exact match at index 2.
TCustomDataSource* TDSDirectory::FindByClass(const TOMTypeAddr& classAddr, bool descendants) const {
  TOMType* wanted = nullptr;
  try {
    wanted = GetOMGlobal().GetTypeByAddr(classAddr);
  } catch (const EKxException&) {
    return nullptr;
  }
  for (TCustomDataSource* ds : items_) {
    if (!ds) continue;
    TOMType* type = ds->GetClassType();
    if (type == wanted || (descendants && TypeIsOrDescends(type, wanted))) return ds;
  }
  return nullptr;
}

TDSList::~TDSList() {
  if (owning_)
    for (TCustomDataSource* ds : items_) delete ds;
}

// Empty slots are skipped, so list positions are not array indexes: entries at 1 and 3 land at
// positions 0 and 1.
std::unique_ptr<TDSList> TDSList::CreateFromArray(const TDSArray& array) {
  auto list = std::make_unique<TDSList>(false);
  for (int32_t i = 1; i <= array.GetCount(); ++i)
    if (TCustomDataSource* ds = array.GetDataSource(i)) list->Add(ds);
  return list;
}

int32_t TDSList::IndexOf(const TCustomDataSource* dataSource) const {
  auto it = std::find(items_.begin(), items_.end(), dataSource);
  return it == items_.end() ? -1 : static_cast<int32_t>(it - items_.begin());
}

void TDSList::Insert(int32_t position, TCustomDataSource* dataSource) {
  // Out-of-range positions are pulled to the nearest end: -1 inserts at the front, and anything
  // past the count appends.
  items_.insert(items_.begin() + std::clamp<int32_t>(position, 0, GetCount()), dataSource);
}

// ---- TDSGroup ----

TDSGroup::TDSGroup(platform::TComponent* owner) : TCoreComponent(owner) {}

TDSGroup::~TDSGroup() {
  // The connection is closed first, before the members start to let go of the group.
  connection_.reset();
  // The data sources go with the group (their RemoveDataSource finds the group being destroyed).
  std::vector<TCustomDataSource*> members;
  for (int32_t i = 1; i <= dataSources_.GetCount(); ++i)
    if (TCustomDataSource* ds = dataSources_.GetDataSource(i)) members.push_back(ds);
  // With group_ cleared, a member's destructor skips its call to RemoveDataSource and does not
  // touch a group that is being torn down.
  for (TCustomDataSource* ds : members) ds->group_ = nullptr;
}

// Called from a data source's destructor, so the slot is released, not deleted.
void TDSGroup::RemoveDataSource(TCustomDataSource* dataSource) {
  if (IsDestroying()) return;
  for (int32_t i = 1; i <= dataSources_.GetCount(); ++i)
    if (dataSources_.GetDataSource(i) == dataSource) dataSources_.Release(i);
  dataSource->group_ = nullptr;
}

void TDSGroup::SetTransport(TCustomTransport* transport) {
  transport_ = transport;
  ConnectTransport();
}

TCustomDataSource* TDSGroup::CreateDataSource(const TClassInfo& dataSourceClass, int32_t number) {
  // Number 0 asks for the first free one. Range and occupancy are checked before the object is
  // made, so a refusal leaves nothing to clean up.
  if (number == 0) number = dataSources_.FirstFree();
  CheckDSNumber(number);
  if (dataSources_.GetDataSource(number)) RaiseKxError(kDSNumberTaken);
  platform::TComponent* made = dataSourceClass.Create<platform::TComponent>(nullptr);
  auto* dataSource = dynamic_cast<TCustomDataSource*>(made);
  if (!dataSource) {
    delete made;
    RaiseInvalidCast();
  }
  dataSource->group_ = this;
  // Group and number must be set before ConnectToGroup, which takes the transport from the one and
  // builds its names from the other.
  dataSource->number_ = number;
  dataSources_.Put(number, dataSource);
  try {
    dataSource->ConnectToGroup();
  } catch (...) {
    delete dataSource;  // leaves its slot through RemoveDataSource
    throw;
  }
  return dataSource;
}

// Keeps masters ahead of their slaves. The object goes right after the last of its masters in the
// list, else right before the first of its slaves, else at the end. With A, B, C listed and A and
// B as masters, the result is A, B, new, C. An object already listed is not moved.
void TDSGroup::InsertOrdered(TDSList& list, TCustomDataSource* dataSource) {
  if (list.IndexOf(dataSource) >= 0) return;
  const std::vector<TDSLink*>& masters = dataSource->MasterLinks().Items();
  for (int32_t i = list.GetCount() - 1; i >= 0; --i)
    if (FindLink(masters, list.GetItem(i)) >= 0) {
      list.Insert(i + 1, dataSource);
      return;
    }
  const std::vector<TDSLink*>& slaves = dataSource->SlaveLinks().Items();
  for (int32_t i = 0; i < list.GetCount(); ++i)
    if (FindLink(slaves, list.GetItem(i)) >= 0) {
      list.Insert(i, dataSource);
      return;
    }
  list.Add(dataSource);
}

}  // namespace kx
