#pragma once
// The data source: the part of a form that holds a list of objects of one class (or one object), the
// current object, the selection contexts and the links to other data sources of the form. It exists
// twice, a client half and a server half, paired by number inside a data-source group; both halves
// share a distributed state record (scenario/distributed_maker.h) and talk over a transport connection.
// This is the base of both halves, the group, a form's directory of data sources and the plain list.
//
// State record fields (the twin sees every change):
//    1 STR Name                        10 BOOL DependModify
//    2 address value ClassAddr          11 BOOL ForceMasterModifyApply
//    3 BOOL IsList                      12 address value sorting attribute
//    4 INT window size (rows)           13 NODE dynamic filters
//    5 NODE link records (scenario/ds_links.h)    14 INT active master link (1-based, 0 none)
//    7 BOOL close mark                  15 record cell: attribute options
//    8 record cell: user filter         16 record cell: sorting properties
//    9 BOOL UserFilterUsed              17 BOOL inverted list order
//                                       18 INT type override (type index, 0 none)
// Endpoints of data source N of class C whose twin is of class P: the connection "C N" -> "P N" (no
// blank: "%s%d"), the state record "CMakerN" -> "PMakerN", the variables "CVarsN" -> "PVarsN".
//
// Records from the twin and stored forms are outside input: they are checked before anything changes
// (see scenario/ds_selection.h). A group number past kMaxDataSourceNumber is refused, so a twin cannot
// make a group allocate for a number it names.
//
// Ownership: the group owns its data sources (freeing one elsewhere empties its slot); a data source
// owns its master links, selection contexts it read, state record, current address and options; a
// form's directory owns nothing. User-interface thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/tuple_reader.h"
#include "foundation/class_registry.h"
#include "foundation/text.h"
#include "objmodel/om_addresses.h"
#include "scenario/core_component.h"
#include "scenario/distributed_maker.h"
#include "scenario/ds_links.h"
#include "scenario/ds_selection.h"
#include "scenario/sc_variables.h"
#include "scenario/transport.h"

namespace kx {

class TDSGroup;
class TDSDirectory;
class TOMType;

inline constexpr std::string_view kDataSourceChannel = "SC_DataSource";
inline constexpr std::string_view kDSNumberTaken = "Источник данных с заданным индексом уже зарегистрирован"_cp;
inline constexpr std::string_view kDSClassWithPath = "Недопустим адрес класса с путем"_cp;
inline constexpr std::string_view kDSDirIndexNotSet = "DS.DirectoryIndex не присвоен"_cp;
inline constexpr std::string_view kDSDirIndexTaken = "DS с заданным индексом уже зарегистрирован"_cp;
inline constexpr std::string_view kDSDirIndexNotRegistered = "DS с заданным индексом не зарегистрирован"_cp;
inline constexpr std::string_view kDSNumberOutOfRange = "Номер источника данных %d вне пределов 0..%d"_cp;
// The highest number a group or a directory takes. A form holds a few dozen data sources; the cap keeps
// a number named by the twin from growing a list without bound.
inline constexpr int32_t kMaxDataSourceNumber = 4096;

// State record fields.
inline constexpr uint32_t kDSFieldName = 1, kDSFieldClass = 2, kDSFieldIsList = 3, kDSFieldWindowSize = 4,
                          kDSFieldLinks = 5, kDSFieldCloseMark = 7, kDSFieldUserFilter = 8,
                          kDSFieldUserFilterUsed = 9, kDSFieldDependModify = 10, kDSFieldForceMasterApply = 11,
                          kDSFieldSortingAttr = 12, kDSFieldDynFilters = 13, kDSFieldActiveLink = 14,
                          kDSFieldAttrOptions = 15, kDSFieldSortingProps = 16, kDSFieldInvertList = 17,
                          kDSFieldTypeOverride = 18;

class TCustomDataSource : public TCoreComponent {
  KX_CLASS(TCustomDataSource, TCoreComponent)
 public:
  explicit TCustomDataSource(platform::TComponent* owner);
  ~TCustomDataSource() override;

  // ---- virtual operations, in slot order ----
  // Rebinds the links' attribute addresses and the sorting attribute to the current class.
  virtual void UpdateStructure();
  // A class address with a path raises "Недопустим адрес класса с путем"; the options take the class.
  virtual void ClassChanged();
  // The class of the twin; none here.
  virtual const TClassInfo* GetPeerClass() const { return nullptr; }
  // The twin changed a field of the state record (route from the record's root).
  virtual void FieldChanged(TConstRoute route);
  // The twin's messages; nothing here.
  virtual void HandleMessage(int32_t command, TObjMaker& request, TObjMaker* reply);
  virtual void MasterChanged(TDSLink* /*link*/) {}
  virtual void LinkChanged(TDSLink* /*link*/) {}
  // Tells every slave link, last to first, that the current object changed (unless suppressed); the
  // thread's engine session context is the same afterwards on every path.
  virtual void NotifySlaves();
  // "Vars", "DirectoryIndex", "AttrOptions" into a property record.
  virtual void SaveToMaker(TObjMaker& record);
  virtual void LoadFromMaker(TObjMaker& record);
  virtual void ConnectToGroup();
  // Master links with a static master index and no master number find their master in the directory.
  virtual void AfterLoad();
  virtual TDSLink* CreateLink();
  virtual const TOMDObjAddr* GetCurrentAddr() const { return currentAddr_.get(); }

  // ---- named properties ----
  std::string GetName() const;
  // Field 1 of the state record (the component name of the base is left as it is).
  void SetName(std::string_view name) override;
  // None when the field is empty.
  const TOMTypeAddr* GetClassAddr() const;
  // Refuses an address with a path before anything changes; then field 2 and ClassChanged.
  void SetClassAddr(std::unique_ptr<TOMTypeAddr> address);
  bool GetIsList() const { return state_->GetBool(kDSFieldIsList); }
  void SetIsList(bool value) { state_->SetBool(kDSFieldIsList, value); }
  bool GetDeleteProtect() const { return deleteProtect_; }
  void SetDeleteProtect(bool value) { deleteProtect_ = value; }
  bool GetUserFilterUsed() const { return state_->GetBool(kDSFieldUserFilterUsed); }
  void SetUserFilterUsed(bool value) { state_->SetBool(kDSFieldUserFilterUsed, value); }
  bool GetDependModify() const { return state_->GetBool(kDSFieldDependModify); }
  void SetDependModify(bool value) { state_->SetBool(kDSFieldDependModify, value); }
  bool GetForceMasterModifyApply() const { return state_->GetBool(kDSFieldForceMasterApply); }
  void SetForceMasterModifyApply(bool value) { state_->SetBool(kDSFieldForceMasterApply, value); }

  // ---- other state fields ----
  const TOMAttrAddr* GetSortingAttr() const;
  void SetSortingAttr(std::unique_ptr<TOMAttrAddr> address);
  bool GetInvertList() const { return state_->GetBool(kDSFieldInvertList); }
  void SetInvertList(bool value) { state_->SetBool(kDSFieldInvertList, value); }
  int32_t GetTypeOverride() const { return state_->GetInt(kDSFieldTypeOverride); }
  void SetTypeOverride(int32_t index) { state_->SetInt(kDSFieldTypeOverride, index); }
  uint32_t GetWindowSize() const { return state_->GetCardinal(kDSFieldWindowSize); }
  void SetWindowSize(uint32_t rows) { state_->SetCardinal(kDSFieldWindowSize, rows); }
  bool GetCloseMark() const { return state_->GetBool(kDSFieldCloseMark); }
  void SetCloseMark(bool value) { state_->SetBool(kDSFieldCloseMark, value); }
  // Field 14; a position outside the master links reads as none.
  TDSLink* GetActiveMasterLink() const;
  void SetActiveMasterLink(TDSLink* link);

  // ---- texts and types ----
  // Name, or the class name when it is empty.
  std::string GetCaption() const;
  // "%s (%s)": Name and the text of the class address.
  std::string GetDisplayText() const;
  // The type of the override index when set, else the class of ClassAddr; none.
  TOMType* GetClassType() const;

  // ---- current object ----
  // Takes the address; when the data address behind it differs from the previous one, NotifySlaves.
  void SetCurrentAddr(std::unique_ptr<TOMDObjAddr> address);
  void ClearCurrentAddr() { currentAddr_.reset(); }
  void SetNotifySuppressed(bool value) { notifySuppressed_ = value; }

  // ---- directory ----
  int32_t GetDirectoryIndex() const { return directoryIndex_; }
  // When it changes, the data source moves in its directory; 0 takes it out (and it has no directory).
  void SetDirectoryIndex(int32_t index);
  TDSDirectory* GetDirectory() const { return directory_; }
  void SetDirectory(TDSDirectory* directory);

  // ---- variables ----
  TSCVarList& Vars() { return *vars_; }
  void SetGlobalVars(TSCVarList* globals) { globalVars_ = globals; }
  TSCVarList* GetGlobalVars() const { return globalVars_; }
  // A global variable of the model is the session's, any other the data source's own.
  TOMValue& GetVarValue(const TOMVarAddr& address);
  // Takes the value's data and tells the list of the change.
  void SetVarValue(const TOMVarAddr& address, const TOMValue& value);

  // ---- options, contexts, query ----
  TDSAttrOptions& AttrOptions() { return *options_; }
  // Replaces the options and marks them changed.
  void SetAttrOptions(std::unique_ptr<TDSAttrOptions> options);
  // When the options changed: their record into field 15, mark cleared.
  void FlushAttrOptions();
  TASCList& Contexts() { return contexts_; }
  // One condition per context without an object address, of a kind in the set (bit k for kind k), whose
  // attribute is valid and not of relation kind 2: (path, condition code, tag = the context's bound tag,
  // near = second value, far = first value). A link whose slave attribute has no element and relation
  // kind 8 adds its path (default function, no tag) with the reader's element marked.
  std::unique_ptr<TCQuery> BuildQuery(uint8_t kinds, TDSLink* link);
  // Copies of the slave attributes of the master links of relation kind 8 without an element.
  std::vector<std::unique_ptr<TOMAttrAddr>> CollectListLinkAttrs() const;
  bool HasNoStaticMasterLinks() const;
  // A root data source: none of its master links has a non-zero static master index.
  bool IsRoot() const { return HasNoStaticMasterLinks(); }
  // In one update: Name, ClassAddr, DeleteProtect, IsList, UserFilterUsed, DependModify,
  // ForceMasterModifyApply and a copy of the options.
  virtual void Assign(const TCustomDataSource& other);

  // ---- stored form (a form's entity tree) ----
  // Field 1 the named properties and SaveToMaker's values (a property record), field 2 one sub-record
  // per master link with a static master index (its named properties).
  void SaveStored(TObjMaker& record);
  // In one update of the state record; every value is checked first, so a damaged record changes
  // nothing.
  void LoadStored(TObjMaker& record);

  // ---- links ----
  TDSMasterLinkList& MasterLinks() { return masterLinks_; }
  const TDSMasterLinkList& MasterLinks() const { return masterLinks_; }
  TDSSlaveLinkList& SlaveLinks() { return slaveLinks_; }
  const TDSSlaveLinkList& SlaveLinks() const { return slaveLinks_; }
  // See doc: raises "MasterDS = nil"; the remote-attribute and unrelated-classes cases only log.
  TDSLink* AddMasterLink(TCustomDataSource* master, const TOMAttrAddr* attr, bool isStatic);
  // Automatic linking when the data source is placed under another on a form; one update batch. A link
  // to the same master over the same master attribute is not added a second time.
  void LinkToMaster(TCustomDataSource* master, const TOMAttrAddr* attr);

  // ---- group and record ----
  int32_t GetNumber() const { return number_; }
  TDSGroup* GetGroup() const { return group_; }
  TDistributedMaker& State() { return *state_; }
  TTransportConnection* Connection() const { return connection_.get(); }
  bool IsBeingFreed() const { return destroying_; }
  bool IsLoadingMark() const { return loadingMark_; }
  void SetLoadingMark(bool value) { loadingMark_ = value; }

 private:
  friend class TDSGroup;
  friend class TDSLink;
  friend class TDSDirectory;
  void StateChanged(TComponent* sender, void* parameter);
  void LeaveDirectory();
  void SaveNamedProperties(TObjMaker& record) const;
  // The first slot of field 5 that no link holds and that is empty.
  uint32_t TakeLinkSlot() const;

  int32_t number_ = 0;
  std::unique_ptr<TDistributedMaker> state_;
  TDSSlaveLinkList slaveLinks_;
  TDSMasterLinkList masterLinks_;
  int32_t directoryIndex_ = 0;
  TDSDirectory* directory_ = nullptr;
  TASCList contexts_{this};
  bool deleteProtect_ = false;
  std::unique_ptr<TOMDObjAddr> currentAddr_;
  std::unique_ptr<TSCVarList> vars_;
  TSCVarList* globalVars_ = nullptr;
  std::unique_ptr<TTransportConnection> connection_;
  std::unique_ptr<TDSAttrOptions> options_;
  bool loadingMark_ = false;
  TDSGroup* group_ = nullptr;
  bool notifySuppressed_ = false;
  bool destroying_ = false;
};

// Data sources by 1-based index, with a change event after every store.
class TDSArray : public TObject {
  KX_CLASS(TDSArray, TObject)
 public:
  explicit TDSArray(bool owns = false) : owns_(owns) {}
  ~TDSArray() override;
  TDSArray(const TDSArray&) = delete;
  TDSArray& operator=(const TDSArray&) = delete;

  // The lowest empty index, else count + 1.
  int32_t FirstFree() const;
  int32_t GetCount() const { return static_cast<int32_t>(items_.size()); }
  // None for 0 or past the end.
  TCustomDataSource* GetDataSource(int32_t index) const;
  // Grows the list (an index below 1 or past kMaxDataSourceNumber raises before anything changes);
  // an owning array frees the data source it drops. Raises the change event.
  void Put(int32_t index, TCustomDataSource* dataSource);
  // Empties the slot without freeing what it held.
  void Release(int32_t index);
  std::function<void()> OnChange;

 protected:
  std::vector<TCustomDataSource*> items_;
  bool owns_;
};

// A form's data sources by directory index; freeing it clears each member's directory reference.
class TDSDirectory : public TDSArray {
  KX_CLASS(TDSDirectory, TDSArray)
 public:
  TDSDirectory() : TDSArray(false) {}
  ~TDSDirectory() override;
  // The first member whose class is the class of the address (or a descendant of it when allowed).
  TCustomDataSource* FindByClass(const TOMTypeAddr& classAddr, bool descendants) const;
};

// A list of data sources, owning them or not.
class TDSList : public TObject {
  KX_CLASS(TDSList, TObject)
 public:
  explicit TDSList(bool owning) : owning_(owning) {}
  ~TDSList() override;
  TDSList(const TDSList&) = delete;
  TDSList& operator=(const TDSList&) = delete;
  // A list that does not own, of every data source of the array in index order.
  static std::unique_ptr<TDSList> CreateFromArray(const TDSArray& array);
  // A nil list counts 0.
  static int32_t CountOf(const TDSList* list) { return list ? list->GetCount() : 0; }
  int32_t GetCount() const { return static_cast<int32_t>(items_.size()); }
  TCustomDataSource* GetItem(int32_t position) const { return items_.at(static_cast<size_t>(position)); }
  int32_t IndexOf(const TCustomDataSource* dataSource) const;
  void Add(TCustomDataSource* dataSource) { items_.push_back(dataSource); }
  void Insert(int32_t position, TCustomDataSource* dataSource);

 private:
  std::vector<TCustomDataSource*> items_;
  bool owning_;
};

// The registry of data-source classes, DataSourceClassList (descendants of TCustomDataSource, in name
// order): made and freed by the start-up unit "SC_DataSources", into which the client and the server
// data sources register (RegisterDataSourceClasses). Each raises when the registry is not started.
void StartDataSourceClassList();
void EndDataSourceClassList();
bool DataSourceClassListStarted();
TClassList& DataSourceClassList();

class TDSGroup : public TCoreComponent {
  KX_CLASS(TDSGroup, TCoreComponent)
 public:
  explicit TDSGroup(platform::TComponent* owner);
  // Frees its data sources.
  ~TDSGroup() override;

  // ---- virtual operations after the component base ----
  // Called when the transport is set; nothing here.
  virtual void ConnectTransport() {}
  // Unless the group is being destroyed, empties the data source's slot without freeing it.
  virtual void RemoveDataSource(TCustomDataSource* dataSource);

  void SetTransport(TCustomTransport* transport);
  TCustomTransport* Transport() const { return transport_; }
  // Number 0 takes the first free number; a taken number raises "Источник данных с заданным индексом
  // уже зарегистрирован", one outside 0..kMaxDataSourceNumber the range error. The new data source (of the
  // class, a TCustomDataSource) joins and connects; if connecting fails it is freed and the error
  // passes on.
  TCustomDataSource* CreateDataSource(const TClassInfo& dataSourceClass, int32_t number);
  int32_t GetCount() const { return dataSources_.GetCount(); }
  TCustomDataSource* GetDataSource(int32_t number) const { return dataSources_.GetDataSource(number); }
  // Puts the data source into the list so that masters come before their slaves (see doc above the
  // definition).
  static void InsertOrdered(TDSList& list, TCustomDataSource* dataSource);

 protected:
  std::unique_ptr<TTransportConnection> connection_;  // to the twin group, made by the halves

 private:
  TCustomTransport* transport_ = nullptr;
  TDSArray dataSources_{true};
};

}  // namespace kx
