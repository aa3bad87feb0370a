/*
 * Ties a slave data source to its master and keeps three things in step: the pointers in both link
 * lists, the link's sub-record in the owner's state, and a cached copy of the master's current
 * object address. A master can be given directly, by group number or by directory index; the last
 * two end in SetMaster, which moves the link between slave lists and tells the owner. A number
 * changed in the record comes in through RecordChanged and takes the same path. Links and lists
 * drop their pointers to each other when either goes away, so the order of steps in the
 * destructors and Remove methods matters.
 */
#include "scenario/ds_links.h"

#include <algorithm>

#include "foundation/errors.h"
#include "objmodel/om_entities.h"
#include "scenario/data_source.h"
#include "values/component_saver.h"

namespace kx {

namespace {

template <class A>
std::unique_ptr<A> LinkAddrCopy(const A* address) {
  if (!address) return nullptr;
  auto copy = std::make_unique<A>();
  copy->Assign(*address);
  return copy;
}

// An absent property comes back as null; a present one of another type raises with the property's
// name in the text.
const TCell* LinkPropertyOfType(TObjMaker& record, std::string_view name, uint8_t type) {
  return CheckDSCellType(TComponentSaver::FindValue(record, name), type, name);
}

}  // namespace

// ---- TDSLink ----

TDSLink::TDSLink() : record_(std::make_unique<TDistributedMaker>()) {
  // The handler captures this, which holds because the link owns the record and cannot be copied.
  record_->OnFieldChanged = [this](TDistributedMaker&, TConstRoute route) { RecordChanged(route); };
}

TDSLink::~TDSLink() {
  // Set before the rest, so that a Remove reached from the steps below only takes the link out and
  // does not delete it a second time.
  destroying_ = true;
  // Forget is called directly instead of SetMaster(nullptr), which would run the owner's
  // LinkChanged for a link that is half gone.
  if (master_) master_->slaveLinks_.Forget(this);
  master_ = nullptr;
  if (owner_) {
    owner_->masterLinks_.Forget(this);
    if (!owner_->IsBeingFreed()) {
      // The twin learns that the link is gone.
      TDistributedMaker& state = owner_->State();
      state.Enter(kDSFieldLinks);
      state.ClearField(slot_);
      state.Leave();
    }
  }
  owner_ = nullptr;
  record_.reset();
}

// Leaving an owner empties the record: its slot is cleared and it gets a fresh object of its own,
// so addresses, flags and master number do not travel to the next owner. The master pointer stays.
void TDSLink::SetOwnerDS(TCustomDataSource* dataSource) {
  if (dataSource == owner_) return;
  if (owner_) {
    TDistributedMaker& old = owner_->State();
    old.Enter(kDSFieldLinks);
    old.ClearField(slot_);
    old.Leave();
    record_->Detach();
    record_->SetObject(CreateObjectCell(0));
    record_->SetOwns(true);
    owner_->masterLinks_.Forget(this);
    owner_ = nullptr;
    slot_ = 0;
  }
  if (!dataSource) return;
  // The slot is the link's from here on, before any field of it is written.
  slot_ = dataSource->TakeLinkSlot();
  dataSource->masterLinks_.Add(this);
  owner_ = dataSource;
  TDistributedMaker& state = dataSource->State();
  // The slot number counts within the links field, so the state has to stand there while the
  // record attaches.
  state.Enter(kDSFieldLinks);
  record_->AttachSub(&state, slot_, 0);
  state.Leave();
}

void TDSLink::SetMaster(TCustomDataSource* master) {
  if (master == master_) return;
  if (master_) master_->slaveLinks_.Forget(this);
  master_ = master;
  // The cache is dropped before LinkChanged runs, so an owner that asks for the master object from
  // there gets the new master's.
  masterObjectValid_ = false;
  masterObject_.reset();
  if (master_) master_->slaveLinks_.Add(this);
  if (owner_) owner_->LinkChanged(this);
}

void TDSLink::SetMasterNumber(uint32_t number) {
  // Equality is not enough: a number that matches what an absent field reads as is still written
  // out.
  if (number == GetMasterNumber() && record_->GetCell(kLinkFieldMasterNumber)) return;
  record_->SetCardinal(kLinkFieldMasterNumber, number);
  ResolveByNumber(number);
}

void TDSLink::ResolveByNumber(uint32_t number) {
  TDSGroup* group = owner_ ? owner_->GetGroup() : nullptr;
  // Compared unsigned, before the cast: 4294967295 would turn into -1 as an int32_t. A number out
  // of range, like a missing owner or group, leaves the link without a master.
  const bool inRange = number <= static_cast<uint32_t>(kMaxDataSourceNumber);
  SetMaster(group && inRange ? group->GetDataSource(static_cast<int32_t>(number)) : nullptr);
}

void TDSLink::SetStaticMasterIndex(int32_t index) {
  if (index == staticMasterIndex_) return;
  staticMasterIndex_ = index;
  TDSDirectory* directory = owner_ ? owner_->GetDirectory() : nullptr;
  // When nothing is found the index is kept and the present master stays; ResolveStatic can
  // connect the link later, as long as the master number is still 0.
  TCustomDataSource* master = directory ? directory->GetDataSource(index) : nullptr;
  if (master) SetMasterNumber(static_cast<uint32_t>(master->GetNumber()));
}

void TDSLink::ResolveStatic() {
  if (!IsStatic() || GetMasterNumber() != 0) return;
  TDSDirectory* directory = owner_ ? owner_->GetDirectory() : nullptr;
  TCustomDataSource* master = directory ? directory->GetDataSource(staticMasterIndex_) : nullptr;
  if (master) SetMasterNumber(static_cast<uint32_t>(master->GetNumber()));
}

const TOMAttrAddr* TDSLink::GetMasterRefAddr() const {
  return dynamic_cast<const TOMAttrAddr*>(record_->GetAddr(kLinkFieldMasterAttr));
}

void TDSLink::SetMasterRefAddr(std::unique_ptr<TOMAttrAddr> address) {
  record_->SetAddr(kLinkFieldMasterAttr, address.get());
}

const TOMAttrAddr* TDSLink::GetSlaveRefAddr() const {
  return dynamic_cast<const TOMAttrAddr*>(record_->GetAddr(kLinkFieldSlaveAttr));
}

void TDSLink::SetSlaveRefAddr(std::unique_ptr<TOMAttrAddr> address) {
  record_->SetAddr(kLinkFieldSlaveAttr, address.get());
}

const TOMDObjAddr* TDSLink::GetMasterObject() {
  if (!masterObjectValid_) RefreshMasterObject();
  return masterObject_.get();
}

void TDSLink::RefreshMasterObject() {
  // Without a master the copy below would replace the fixed object with null.
  if (fixedMasterObject_ && !master_) return;
  masterObject_ = master_ ? LinkAddrCopy(master_->GetCurrentAddr()) : nullptr;
  // Marked valid even when the master has no current object, so that null is cached too.
  masterObjectValid_ = true;
}

void TDSLink::SetFixedMasterObject(std::unique_ptr<TOMDObjAddr> object) {
  masterObject_ = std::move(object);
  masterObjectValid_ = true;
  fixedMasterObject_ = true;
}

bool TDSLink::ClassesRelated() const {
  if (!master_ || !owner_) return false;
  TOMType* a = master_->GetClassType();
  TOMType* b = owner_->GetClassType();
  if (!a || !b || !a->Type || !b->Type) return false;
  return a == b || a->Type->InheritsFrom(b->Type) || b->Type->InheritsFrom(a->Type);
}

void TDSLink::RecordChanged(TConstRoute route) {
  // The number is already in the record, so it is only resolved, not stored again. The other
  // fields are read from the record when asked for and need no action.
  if (route[0] == kLinkFieldMasterNumber) ResolveByNumber(GetMasterNumber());
}

void TDSLink::SaveProperties(TObjMaker& record) const {
  // Values at their default are left out, and LoadProperties leaves the link's value alone for a
  // property it does not find.
  if (staticMasterIndex_) TComponentSaver::StoreValue(record, "StaticMasterIndex", MakeIntCell(staticMasterIndex_));
  if (const TOMAttrAddr* a = GetMasterRefAddr())
    TComponentSaver::StoreValue(record, "MasterRefAddr", TCustomValue::SaveToCell(a));
  if (const TOMAttrAddr* a = GetSlaveRefAddr())
    TComponentSaver::StoreValue(record, "SlaveRefAddr", TCustomValue::SaveToCell(a));
  if (GetBlocked()) TComponentSaver::StoreValue(record, "Blocked", MakeBoolCell(-1));
  if (GetOwner()) TComponentSaver::StoreValue(record, "Owner", MakeBoolCell(-1));
}

void TDSLink::CheckProperties(TObjMaker& record) {
  LinkPropertyOfType(record, "StaticMasterIndex", CELL_INT);
  // The address read is thrown away; the call is made for the error it raises on a damaged cell.
  ReadDSAddrCell<TOMAttrAddr>(TComponentSaver::FindValue(record, "MasterRefAddr"), kLinkFieldMasterAttr);
  ReadDSAddrCell<TOMAttrAddr>(TComponentSaver::FindValue(record, "SlaveRefAddr"), kLinkFieldSlaveAttr);
  LinkPropertyOfType(record, "Blocked", CELL_BOOL);
  LinkPropertyOfType(record, "Owner", CELL_BOOL);
}

void TDSLink::LoadProperties(TObjMaker& record) {
  CheckProperties(record);
  const TCell* index = TComponentSaver::FindValue(record, "StaticMasterIndex");
  auto masterAttr =
      ReadDSAddrCell<TOMAttrAddr>(TComponentSaver::FindValue(record, "MasterRefAddr"), kLinkFieldMasterAttr);
  auto slaveAttr = ReadDSAddrCell<TOMAttrAddr>(TComponentSaver::FindValue(record, "SlaveRefAddr"), kLinkFieldSlaveAttr);
  const TCell* blocked = TComponentSaver::FindValue(record, "Blocked");
  const TCell* owner = TComponentSaver::FindValue(record, "Owner");
  if (masterAttr) SetMasterRefAddr(std::move(masterAttr));
  if (slaveAttr) SetSlaveRefAddr(std::move(slaveAttr));
  if (blocked) SetBlocked(ReadBoolCell(blocked, false));
  if (owner) SetOwner(ReadBoolCell(owner, false));
  // Comes last because it can find a master and run the owner's LinkChanged, which should see the
  // addresses and flags already loaded.
  if (index) SetStaticMasterIndex(ReadIntCell(index));
}

// ---- lists ----

int32_t TDSLinkListBase::IndexOf(const TDSLink* link) const {
  auto it = std::find(items_.begin(), items_.end(), link);
  return it == items_.end() ? -1 : static_cast<int32_t>(it - items_.begin());
}

void TDSLinkListBase::Forget(TDSLink* link) { items_.erase(std::remove(items_.begin(), items_.end(), link), items_.end()); }

void TDSMasterLinkList::Remove(TDSLink* link) {
  if (IndexOf(link) < 0) return;
  // Taken out before the delete; the link's destructor calls Forget again and then finds nothing.
  Forget(link);
  if (!link->destroying_) delete link;
}

void TDSMasterLinkList::Clear() {
  while (!items_.empty()) Remove(items_.back());
}

TDSMasterLinkList::~TDSMasterLinkList() { Clear(); }

void TDSSlaveLinkList::Remove(TDSLink* link) {
  if (IndexOf(link) < 0) return;
  Forget(link);
  // The link belongs to its slave, so it is cut loose and not deleted. The fields are set
  // directly, without telling the owner.
  link->master_ = nullptr;
  link->masterObject_.reset();
  link->masterObjectValid_ = false;
}

void TDSSlaveLinkList::Clear() {
  while (!items_.empty()) Remove(items_.back());
}

TDSSlaveLinkList::~TDSSlaveLinkList() { Clear(); }

// A null data source matches the first link that lacks a master or an owner.
int32_t FindLink(const std::vector<TDSLink*>& links, const TCustomDataSource* dataSource) {
  for (size_t i = 0; i < links.size(); ++i)
    if (links[i]->GetMaster() == dataSource || links[i]->GetOwnerDS() == dataSource) return static_cast<int32_t>(i);
  return -1;
}

}  // namespace kx
