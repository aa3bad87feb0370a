#pragma once
// Links between the data sources of one form, master to slave: the slave shows the objects reached
// from its master's current object through a reference attribute, or the same object when the classes
// are related. A link is owned by its slave (the owner data source) and listed at its master. Its
// fields live in a sub-record of the owner's state record (field 5, one slot per link, taken when the
// link joins), so both halves of the data source know the same links:
//   1 address value MasterRefAddr (seen from the master's class)   5 BOOL Owner
//   2 address value SlaveRefAddr (its element selects an array's)  6 INT master number in the group
//   4 BOOL Blocked                                                 7 INT level (master steps, 0 direct)
// The static master index (the master's index in the form's directory) is kept on the link only.
// When the twin changes field 6 the link finds its master by the new number.
// User-interface thread only.
#include <cstdint>
#include <memory>
#include <vector>

#include "objmodel/om_addresses.h"
#include "scenario/distributed_maker.h"

namespace kx {

class TCustomDataSource;

inline constexpr std::string_view kMasterDSNil = "MasterDS = nil";
inline constexpr std::string_view kDSLinkRemoteAttr = "Попытка построить связь DS по удаленному атрибуту %s"_cp;
inline constexpr std::string_view kDSLinkClassesUnrelated = "Классы должны быть прямыми потомками: "_cp;

inline constexpr uint32_t kLinkFieldMasterAttr = 1, kLinkFieldSlaveAttr = 2, kLinkFieldBlocked = 4,
                          kLinkFieldOwner = 5, kLinkFieldMasterNumber = 6, kLinkFieldLevel = 7;

class TDSLink : public TObject {
  KX_CLASS(TDSLink, TObject)
 public:
  TDSLink();
  // Clears its master and owner, then frees its record and cache.
  ~TDSLink() override;
  TDSLink(const TDSLink&) = delete;
  TDSLink& operator=(const TDSLink&) = delete;

  TCustomDataSource* GetOwnerDS() const { return owner_; }
  // Leaves the old owner (its record detaches, it leaves the owner's master links) and joins the new
  // one: its master links, and its record becomes the first free slot of field 5 at once.
  void SetOwnerDS(TCustomDataSource* dataSource);
  TCustomDataSource* GetMaster() const { return master_; }
  // Leaves the old master's slave links, joins the new master's, then tells the owner (LinkChanged).
  void SetMaster(TCustomDataSource* master);
  uint32_t GetMasterNumber() const { return record_->GetCardinal(kLinkFieldMasterNumber); }
  // When it differs from field 6: stores it and finds the master by number in the owner's group.
  void SetMasterNumber(uint32_t number);
  int32_t GetStaticMasterIndex() const { return staticMasterIndex_; }
  // When different: stores it and finds the master through the owner's directory.
  void SetStaticMasterIndex(int32_t index);
  bool IsStatic() const { return staticMasterIndex_ != 0; }
  // With a static index and no master number: finds the master through the directory.
  void ResolveStatic();

  const TOMAttrAddr* GetMasterRefAddr() const;
  void SetMasterRefAddr(std::unique_ptr<TOMAttrAddr> address);
  const TOMAttrAddr* GetSlaveRefAddr() const;
  void SetSlaveRefAddr(std::unique_ptr<TOMAttrAddr> address);
  bool GetBlocked() const { return record_->GetBool(kLinkFieldBlocked); }
  void SetBlocked(bool value) { record_->SetBool(kLinkFieldBlocked, value); }
  bool GetOwner() const { return record_->GetBool(kLinkFieldOwner); }
  void SetOwner(bool value) { record_->SetBool(kLinkFieldOwner, value); }
  int32_t GetLevel() const { return record_->GetInt(kLinkFieldLevel); }
  void SetLevel(int32_t level) { record_->SetInt(kLinkFieldLevel, level); }

  // The cached copy of the master's current object address, taken on first request; none.
  const TOMDObjAddr* GetMasterObject();
  // Takes a new copy from the master (run when the master's current object changed); a fixed master
  // object stays while the link has no master.
  void RefreshMasterObject();
  // A master object for a link without master data source (the link a server data source makes to the
  // superclass object).
  void SetFixedMasterObject(std::unique_ptr<TOMDObjAddr> object);
  // The master's and the owner's classes are the same or one descends from the other.
  bool ClassesRelated() const;

  // The slot of field 5 the record takes (0 while it has no owner).
  uint32_t Slot() const { return slot_; }
  TDistributedMaker& Record() { return *record_; }

  // The named properties (StaticMasterIndex, MasterRefAddr, SlaveRefAddr, Blocked, Owner) as a property
  // record, and back (values checked first; a damaged record changes nothing).
  void SaveProperties(TObjMaker& record) const;
  void LoadProperties(TObjMaker& record);
  // Checks a property record the way LoadProperties reads it.
  static void CheckProperties(TObjMaker& record);

 private:
  friend class TDSMasterLinkList;
  friend class TDSSlaveLinkList;
  void RecordChanged(TConstRoute route);
  void ResolveByNumber(uint32_t number);

  TCustomDataSource* master_ = nullptr;
  TCustomDataSource* owner_ = nullptr;
  std::unique_ptr<TDistributedMaker> record_;
  int32_t staticMasterIndex_ = 0;
  std::unique_ptr<TOMDObjAddr> masterObject_;
  bool masterObjectValid_ = false;
  bool fixedMasterObject_ = false;
  uint32_t slot_ = 0;
  bool destroying_ = false;
};

// What both link lists share: the links in order, found by identity.
class TDSLinkListBase {
 public:
  TDSLinkListBase(const TDSLinkListBase&) = delete;
  TDSLinkListBase& operator=(const TDSLinkListBase&) = delete;
  int32_t GetCount() const { return static_cast<int32_t>(items_.size()); }
  TDSLink* Get(int32_t index) const { return items_.at(static_cast<size_t>(index)); }
  int32_t IndexOf(const TDSLink* link) const;
  void Add(TDSLink* link) { items_.push_back(link); }
  const std::vector<TDSLink*>& Items() const { return items_; }

 protected:
  TDSLinkListBase() = default;
  ~TDSLinkListBase() = default;
  friend class TDSLink;
  void Forget(TDSLink* link);
  std::vector<TDSLink*> items_;
};

// A data source's own links; a link removed from it is freed.
class TDSMasterLinkList : public TDSLinkListBase {
 public:
  TDSMasterLinkList() = default;
  // Frees every link.
  ~TDSMasterLinkList();
  // Takes the link out and frees it (a link being destroyed only leaves).
  void Remove(TDSLink* link);
  void Clear();
};

// The links that name a data source as their master; a link removed from it loses its master.
class TDSSlaveLinkList : public TDSLinkListBase {
 public:
  TDSSlaveLinkList() = default;
  // Every link left loses its master.
  ~TDSSlaveLinkList();
  void Remove(TDSLink* link);
  void Clear();
};

// The position of the first link whose master or owner is the data source, or -1.
int32_t FindLink(const std::vector<TDSLink*>& links, const TCustomDataSource* dataSource);

}  // namespace kx
