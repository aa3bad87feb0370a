/*
 * Keeps form configurations and their form entries in container files and holds the configurations
 * in memory as one tree under the base. The manager resolves a GUID to a tree node and passes the
 * work to that node's store, which builds the entry path and moves the cell through WriteCell or
 * ReadCell. Containers open lazily in OpenStore, which also runs a compaction left pending by a
 * form deletion. Nodes point at their stores without owning them, so the tree has to be freed
 * before the stores. LoadConfigurations rebuilds the tree, so node pointers obtained earlier are
 * invalid after it.
 */
#include "objmodel/form_conf.h"

#include <algorithm>
#include <map>
#include <set>

#include "foundation/errors.h"
#include "foundation/file_services.h"
#include "foundation/format.h"
#include "foundation/job_manager.h"
#include "foundation/obj_container.h"
#include "foundation/string_tools.h"
#include "foundation/sys_log.h"
#include "platform/collation.h"
#include "platform/scope_exit.h"
#include "values/component_saver.h"

namespace kx {

namespace {

const TSysLog& Log() {
  static const TSysLog log{std::string(kFormResManLog)};
  return log;
}

constexpr std::string_view kConfSuffix = "_conf.kxo";

// Turns the container's own errors into the configurations' error class, keeping the text.
template <class F>
auto Guarded(F&& f) -> decltype(f()) {
  try {
    // The loading code catches EKxException only, so a container error left untranslated would end
    // the whole load instead of costing one configuration.
    return f();
  } catch (const platform::EStructStorageError& e) {
    throw EKxException(e.Message);
  }
}

}  // namespace

// ---- configuration ----

void TFRConfiguration::SaveTo(TObjMaker& record) const {
  TComponentSaver::StoreValue(record, "Version", MakeIntCell(Version));
  TComponentSaver::StoreValue(record, "Name", MakeStrCell(Name));
  TComponentSaver::StoreValue(record, "GUID", MakeStrCell(GUID));
  TComponentSaver::StoreValue(record, "ParentGUID", MakeStrCell(ParentGUID));
  TComponentSaver::StoreValue(record, "Type", MakeIntCell(Type));
}

void TFRConfiguration::LoadFrom(TObjMaker& record) {
  const TCell* guid = TComponentSaver::FindValue(record, "GUID");
  if (!guid) RaiseKxErrorFmt(kConfRecordWithoutKey, {"GUID"});
  const TCell* version = TComponentSaver::FindValue(record, "Version");
  const TCell* type = TComponentSaver::FindValue(record, "Type");
  std::string newGUID = ReadStrCell(guid);
  // An empty GUID is refused like a missing one, because FindConfiguration reads an empty GUID as
  // "the current configuration".
  if (newGUID.empty()) RaiseKxErrorFmt(kConfRecordWithoutKey, {"GUID"});
  const int32_t newType = type ? ReadIntCell(type) : 0;
  // Fields are assigned only from here on, so a record refused for its GUID leaves the object as
  // it was.
  Name = ReadStrCell(TComponentSaver::FindValue(record, "Name"));
  ParentGUID = ReadStrCell(TComponentSaver::FindValue(record, "ParentGUID"));
  GUID = std::move(newGUID);
  Version = version ? ReadIntCell(version) : 3;
  // Every value but 1 falls back to 0: a stored 7 loads as 0.
  Type = newType == 1 ? 1 : 0;
}

// ---- store ----

std::string TFRStoreGPSS::ConfEntry(std::string_view confGUID) {
  // For the base this gives "\Forms_conf.kxo", which ListConfigurations recognises by its suffix.
  return "\\" + std::string(confGUID) + std::string(kConfSuffix);
}

std::string TFRStoreGPSS::TypeFolder(std::string_view confGUID, int32_t IDT) {
  // For "Forms" and 12 the result is "\Forms\12"; the class's declaration and form folders lie
  // below it.
  return "\\" + std::string(confGUID) + "\\" + std::to_string(IDT);
}

std::string TFRStoreGPSS::FormEntry(TFormDataKind kind, const TFormKey& key, std::string_view confGUID) {
  return TypeFolder(confGUID, key.IDT) + "\\" + std::string(FormDataFolder(kind)) + "\\" +
         GUIDToHex(key.FormGUID) + ".kxo";
}

bool TFRStoreGPSS::IsStoreFile(const std::string& fileName) {
  return platform::TStructuredStorage::IsStructuredStorage(fileName);
}

void TFRStoreGPSS::OpenStore() {
  if (!container_) {
    // The container is kept in a local until Initialize succeeds. When it raises, container_ stays
    // empty and the next operation tries to open the file again.
    auto c = std::make_unique<platform::TStructuredStorage>();
    Guarded([&] {
      c->Initialize(fileName_, FileExists(fileName_) ? platform::TStorageMode::ReadWrite
                                                      : platform::TStorageMode::Create);
    });
    container_ = std::move(c);
  }
  if (packPending_) {
    TLongJob job(kPackScenarioJob, kPackScenarioCaption, 0, 0, 0);
    Guarded([&] { container_->Compact(); });
    // Cleared only once Compact has returned, so a compaction that raises stays pending for the
    // next operation.
    packPending_ = false;
  }
}

TCellPtr CellFromEntryBytes(const std::string& bytes, std::string_view entryName) {
  const auto damaged = [&] { RaiseKxErrorFmt(kDamagedEntry, {std::string(entryName)}); };
  // The lower bound makes the 4-byte header read below stay inside the entry, and relies on
  // damaged() not returning.
  if (bytes.size() < 4 || bytes.size() > kMaxCellSize) damaged();
  const uint32_t header = ReadCellHeader(bytes.data());
  // The size in the header must match the entry exactly: a header that says 20 on an entry of 24
  // bytes is refused, and so is a cut-off cell.
  if (CellSizeOfHeader(header) != bytes.size()) damaged();
  if (CellTypeOfHeader(header) == CELL_OBJECT) {
    try {
      // The outer size says nothing about the inside of an object cell, so its structure is
      // checked before any reader walks through it. The check's own text is added after the entry
      // name.
      CheckObjectBlock(bytes.data(), bytes.size());
    } catch (const EKxException& e) {
      RaiseKxErrorFmt(kDamagedEntry, {std::string(entryName) + ": " + e.Message});
    }
  }
  // The first 4 bytes are the header, which CreateCell gets as type and length, so only the
  // payload is passed on.
  return TCellPtr(CreateCell(CellTypeOfHeader(header), bytes.data() + 4, bytes.size() - 4));
}

void TFRStoreGPSS::WriteCell(const std::string& path, const TCell* record) {
  OpenStore();
  // Declared outside the if because the bytes view below points into the compacted copy, which
  // must live until WriteFile has finished.
  TCellPtr compact;
  if (record && GetCellType(record) == CELL_OBJECT && !IsObjectCompact(record)) {
    // An object cell that is not compact is replaced by a compact copy for writing; the caller's
    // record is not modified.
    compact.reset(CompactObjectCopy(record));
    record = compact.get();
  }
  const std::string_view bytes =
      record ? std::string_view(reinterpret_cast<const char*>(record), GetCellSize(record)) : std::string_view();
  Guarded([&] { container_->WriteFile(path, bytes); });
}

TCellPtr TFRStoreGPSS::ReadCell(const std::string& path) {
  OpenStore();
  std::string bytes;
  // A missing entry gives null, while an entry that exists but is damaged raises, so callers can
  // tell the two apart.
  if (!Guarded([&] { return container_->ReadFile(path, bytes); })) return nullptr;
  return CellFromEntryBytes(bytes, path);
}

void TFRStoreGPSS::SaveFormDataStore(TFormDataKind kind, const TFormKey& key, std::string_view confGUID,
                                     const TCell* record) {
  WriteCell(FormEntry(kind, key, confGUID), record);
}

TCellPtr TFRStoreGPSS::LoadFormDataStore(TFormDataKind kind, const TFormKey& key, std::string_view confGUID) {
  return ReadCell(FormEntry(kind, key, confGUID));
}

void TFRStoreGPSS::DeleteFormDataStore(TFormDataKind kind, const TFormKey& key, std::string_view confGUID) {
  // While a compaction is pending, OpenStore is skipped so that a run of deletions does not
  // compact between them. Three deletions followed by a load compact once, at the load.
  if (!packPending_) OpenStore();
  if (!container_) {
    // Pending compacting but closed: open without compacting now; the next operation compacts.
    const bool pending = packPending_;
    packPending_ = false;
    OpenStore();
    packPending_ = pending;
  }
  Guarded([&] { container_->Delete(FormEntry(kind, key, confGUID)); });
  // Set after the deletion, so a Delete that raises does not itself ask for a compaction.
  packPending_ = true;
}

bool TFRStoreGPSS::FormDataExists(TFormDataKind kind, const TFormKey& key, std::string_view confGUID) {
  // Even this query can trigger a pending compaction, since it goes through OpenStore.
  OpenStore();
  return container_->FileExists(FormEntry(kind, key, confGUID));
}

void TFRStoreGPSS::ListFormsStore(TFormDataKind kind, int32_t IDT, std::vector<TGUID>& list,
                                  std::string_view confGUID) {
  OpenStore();
  const std::string folder = TypeFolder(confGUID, IDT) + "\\" + std::string(FormDataFolder(kind));
  // A class without forms of this kind has no folder; the list is then left as it is, without an
  // error.
  if (!container_->FolderExists(folder)) return;
  std::vector<std::string> names;
  container_->FileNames(folder, names);
  for (const std::string& name : names) {
    const std::string stem = ExtractFileNameNoExt(name);
    // A GUID in hex has 32 characters. Names of another length are passed over silently; a name of
    // 32 characters that does not parse is logged below.
    if (stem.size() != 32) continue;
    try {
      list.push_back(HexToGUID(stem));
    } catch (const EKxException& e) {
      Log().Write(e.Message);  // a name that is no GUID is not a form
    }
  }
}

void TFRStoreGPSS::ListConfigurations(std::vector<std::string>& list) {
  OpenStore();
  std::vector<std::string> names;
  container_->FileNames("\\", names);
  for (const std::string& name : names) {
    // With <= a bare "_conf.kxo" is refused too, since it would yield an empty GUID.
    // "Forms_conf.kxo" has 14 characters, the suffix 9, which leaves "Forms".
    if (name.size() <= kConfSuffix.size() || name.compare(name.size() - kConfSuffix.size(), kConfSuffix.size(), kConfSuffix) != 0)
      continue;
    const std::string guid = name.substr(0, name.size() - kConfSuffix.size());
    if (guid.find('_') == std::string::npos) list.push_back(guid);
  }
}

std::unique_ptr<TFRConfiguration> TFRStoreGPSS::LoadConfiguration(std::string_view GUID) {
  const std::string path = ConfEntry(GUID);
  TCellPtr cell = ReadCell(path);
  if (!cell || GetCellType(cell.get()) != CELL_OBJECT) RaiseKxErrorFmt(kDamagedEntry, {path});
  // release() gives up the cell here, so the TObjMaker has to take over its ownership.
  TObjMaker record(cell.release(), true);
  auto conf = std::make_unique<TFRConfiguration>();
  conf->LoadFrom(record);
  // The store is not part of the record and is filled in here; Parent and Children stay unset
  // until the manager builds the tree.
  conf->Store = this;
  return conf;
}

void TFRStoreGPSS::SaveConfiguration(const TFRConfiguration& conf) {
  TObjMaker record;
  conf.SaveTo(record);
  WriteCell(ConfEntry(conf.GUID), record.Object());
}

void TFRStoreGPSS::DeleteConfigurationStore(std::string_view GUID) {
  OpenStore();
  Guarded([&] {
    // The record goes first, then the folder with the class declarations and forms. Should the
    // second deletion raise, ListConfigurations no longer reports the configuration. No compaction
    // is marked as pending here.
    container_->Delete(ConfEntry(GUID));
    container_->Delete("\\" + std::string(GUID));
  });
}

TCellPtr TFRStoreGPSS::LoadTypeDeclStore(int32_t IDT, std::string_view confGUID) {
  return ReadCell(TypeFolder(confGUID, IDT) + "\\class_decl");
}

void TFRStoreGPSS::SaveTypeDeclStore(int32_t IDT, const TCell* record, std::string_view confGUID) {
  WriteCell(TypeFolder(confGUID, IDT) + "\\class_decl", record);
}

TCellPtr TFRStoreGPSS::LoadConvMap() { return ReadCell("\\conv_map"); }

void TFRStoreGPSS::SaveConvMap(const TCell* record) { WriteCell("\\conv_map", record); }

bool TFRStoreGPSS::RemoveEmptyFolders(std::string_view folder) {
  std::vector<std::string> subfolders;
  // Uses the container directly, so the store must already be open; PackStore sees to that.
  container_->FolderNames(folder, subfolders);
  // The root normalises to an empty prefix, which serves both to join subfolder paths without a
  // doubled separator and to recognise the root below.
  const std::string prefix = platform::TStructuredStorage::NormalizePath(folder);
  bool allGone = true;
  // The recursive call stands to the left of && so that each subfolder is visited even after an
  // earlier one had to stay.
  for (const std::string& sub : subfolders)
    allGone = RemoveEmptyFolders(prefix.empty() ? sub : prefix + "\\" + sub) && allGone;
  if (prefix.empty() || !allGone) return false;
  std::vector<std::string> files;
  container_->FileNames(folder, files);
  if (!files.empty()) return false;
  Guarded([&] { container_->Delete(folder); });
  return true;
}

void TFRStoreGPSS::PackStore() {
  OpenStore();
  TLongJob job(kPackStoreJob, kPackStoreCaption, 0, 0, 0);
  // Runs before Compact so that the space of the removed folders is reclaimed in the same pass.
  RemoveEmptyFolders("\\");
  Guarded([&] { container_->Compact(); });
}

int64_t TFRStoreGPSS::GetStoreSize() {
  OpenStore();
  // Integer division rounds down: 1000 bytes give 7.
  return container_->FileSize() / 128;
}

// ---- manager ----

TFRConfManager::TFRConfManager(std::string mainFile, std::string formsFolder, TChangeEvent onChange)
    : OnChange(std::move(onChange)), mainFile_(std::move(mainFile)), formsFolder_(std::move(formsFolder)) {
  LoadConfigurations();  // members free themselves when it raises
}

TFRConfManager::~TFRConfManager() {
  // The tree is released before the stores because its nodes hold plain pointers to them.
  current_ = nullptr;
  base_.reset();
  stores_.clear();
  mainStore_.reset();
}

void TFRConfManager::FireChange() {
  // The handler also runs during construction, through LoadConfigurations, when the creator does
  // not yet hold the manager.
  if (OnChange) OnChange(*this);
}

void TFRConfManager::LoadConfigurations() {
  // The GUID is copied because the node it belongs to is freed further down; after the reload the
  // current configuration is looked up again by this text.
  std::string remembered = current_ ? current_->GUID : std::string();
  const bool hadCurrent = current_ != nullptr;
  current_ = nullptr;
  if (!mainStore_) mainStore_ = std::make_unique<TFRStoreGPSS>(mainFile_);

  std::unique_ptr<TFRConfiguration> base;
  std::vector<std::string> mainGUIDs;
  mainStore_->ListConfigurations(mainGUIDs);
  if (std::find(mainGUIDs.begin(), mainGUIDs.end(), kBaseConfGUID) != mainGUIDs.end()) {
    try {
      base = mainStore_->LoadConfiguration(kBaseConfGUID);
    } catch (const EKxException& e) {
      Log().Write(e.Message);
    }
  }
  // Reached when the base record is absent and also when it could not be read; in both cases a
  // fresh record is written to the main file.
  if (!base) {
    base = std::make_unique<TFRConfiguration>();
    base->Name = std::string(kBaseConfName);
    base->Type = 0;
    base->GUID = std::string(kBaseConfGUID);
    base->Store = mainStore_.get();
    mainStore_->SaveConfiguration(*base);
  }
  // The record's own GUID and parent are overridden, since the tree is built by looking for
  // children of exactly this GUID.
  base->GUID = std::string(kBaseConfGUID);
  base->ParentGUID.clear();
  base->Store = mainStore_.get();
  base->Children.clear();
  // The old tree goes here, ahead of stores_.clear(), because its nodes still point into those
  // stores.
  base_.reset();

  // Every configuration read, in file order; one that cannot be read is logged and left out.
  std::vector<std::unique_ptr<TFRConfiguration>> pool;
  auto readAll = [&](TFRStoreGPSS& store, const std::vector<std::string>& guids) {
    for (const std::string& guid : guids) {
      if (guid == kBaseConfGUID) continue;
      try {
        pool.push_back(store.LoadConfiguration(guid));
      } catch (const EKxException& e) {
        Log().Write(e.Message);
      }
    }
  };
  readAll(*mainStore_, mainGUIDs);
  // Closes the containers of the previous load before the scan below opens the same files again.
  stores_.clear();
  if (!formsFolder_.empty() && DirectoryExists(formsFolder_)) {
    TStringVector files;
    FindFilesByMask(JoinPath(formsFolder_, "*.stg"), false, files);
    // Sorting makes the reading order, and with it the order of siblings, independent of how the
    // folder is enumerated.
    std::sort(files.begin(), files.end());
    for (const std::string& file : files) {
      if (!TFRStoreGPSS::IsStoreFile(file)) continue;
      auto store = std::make_unique<TFRStoreGPSS>(file);
      std::vector<std::string> guids;
      try {
        store->ListConfigurations(guids);
      } catch (const EKxException& e) {
        Log().Write(e.Message);
        continue;
      }
      readAll(*store, guids);
      // Moving the unique_ptr does not move the store itself, so the Store pointers set while
      // reading stay valid.
      stores_.push_back(std::move(store));
    }
  }

  // The tree: children by parent GUID, in the order read; configurations whose parent never appears go.
  std::multimap<std::string, size_t> byParent;
  // A multimap keeps equal keys in insertion order, which is what gives siblings the order in
  // which they were read.
  for (size_t i = 0; i < pool.size(); ++i) byParent.emplace(pool[i]->ParentGUID, i);
  base_ = std::move(base);
  std::vector<TFRConfiguration*> work{base_.get()};
  // Starting from the base, each node taken from the list adopts the pool entries that name it as
  // parent and queues them in turn. Configurations that name each other as parents are never
  // reached from the base, and are freed with the pool.
  while (!work.empty()) {
    TFRConfiguration* parent = work.back();
    work.pop_back();
    auto [from, to] = byParent.equal_range(parent->GUID);
    for (auto it = from; it != to; ++it) {
      auto& child = pool[it->second];
      child->Parent = parent;
      parent->Children.push_back(std::move(child));
      // Children holds owning pointers, so the node's address stays good in the work list when the
      // vector grows.
      work.push_back(parent->Children.back().get());
    }
    // The adopted slots in the pool are now empty; erasing their keys keeps a second node with the
    // same GUID from picking them up.
    byParent.erase(from, to);
  }

  // The current configuration.
  if (hadCurrent) {
    // If the remembered configuration is gone this gives null, and the base takes over below.
    current_ = FindConfiguration(remembered);
  } else {
    int bestDepth = 0;
    struct Item {
      TFRConfiguration* conf;
      int depth;
    };
    std::vector<Item> stack{{base_.get(), 0}};
    while (!stack.empty()) {
      const Item item = stack.back();
      stack.pop_back();
      // The strict comparison lets the first of several equally deep ones win, and keeps the base
      // at depth 0 out. With type 1 configurations at depths 1, 3 and 3, the first at depth 3
      // becomes current.
      if (item.conf->Type == 1 && item.depth > bestDepth) {
        bestDepth = item.depth;
        current_ = item.conf;
      }
      // Pushed in reverse so that the stack returns the children in their own order.
      for (auto it = item.conf->Children.rbegin(); it != item.conf->Children.rend(); ++it)
        stack.push_back({it->get(), item.depth + 1});
    }
  }
  if (!current_) current_ = base_.get();
  FireChange();
}

std::vector<TFRConfiguration*> TFRConfManager::AllConfigurations() const {
  std::vector<TFRConfiguration*> all;
  if (!base_) return all;
  std::vector<TFRConfiguration*> stack{base_.get()};
  while (!stack.empty()) {
    TFRConfiguration* c = stack.back();
    stack.pop_back();
    all.push_back(c);
    for (auto it = c->Children.rbegin(); it != c->Children.rend(); ++it) stack.push_back(it->get());
  }
  return all;
}

TFRConfiguration* TFRConfManager::FindConfiguration(std::string_view GUID) const {
  if (GUID.empty()) return current_;
  // Duplicate GUIDs are possible across files; the first in tree order is returned.
  for (TFRConfiguration* c : AllConfigurations())
    if (c->GUID == GUID) return c;
  return nullptr;
}

TFRConfiguration* TFRConfManager::FindConfigurationOrRaise(std::string_view GUID) const {
  TFRConfiguration* c = FindConfiguration(GUID);
  if (!c) RaiseKxError(kBadConfGUID);
  return c;
}

TFRConfiguration* TFRConfManager::FindConfigurationByName(std::string_view name) const {
  const std::string wanted = Trim(name);
  for (TFRConfiguration* c : AllConfigurations())
    if (platform::SameNamesNoCase(Trim(c->Name), wanted)) return c;
  return nullptr;
}

void TFRConfManager::SetCurrentConfiguration(TFRConfiguration* conf) {
  // The pointer is stored unchecked and must be a node of this manager's tree, because
  // DeleteConfiguration walks up from it. After null, an empty GUID finds nothing until another is
  // set.
  current_ = conf;
  FireChange();
}

TFRConfiguration* TFRConfManager::AddConfiguration(std::unique_ptr<TFRConfiguration> conf) {
  // An empty GUID is refused here as well while there is a current configuration, because
  // FindConfiguration then returns that one.
  if (FindConfiguration(conf->GUID) || conf->GUID == kBaseConfGUID) RaiseKxError(kConfGUIDTaken);
  // Must precede the parent lookup, where an empty GUID would quietly resolve to the current
  // configuration.
  if (conf->ParentGUID.empty()) RaiseKxError(kSecondBase);
  TFRConfiguration* parent = FindConfiguration(conf->ParentGUID);
  if (!parent) RaiseKxError(kBadParentGUID);
  if (conf->Type == 1) {
    ForceDirectories(formsFolder_);
    // The file name comes from the configuration's name with every character that a file name cannot
    // hold (separators included) replaced, so the file stays inside the forms folder.
    const std::string fileName =
        MakeUniqueFileName(JoinPath(formsFolder_, ReplaceInvalidFileNameChars(conf->Name, '_') + ".stg"), false);
    auto store = std::make_unique<TFRStoreGPSS>(fileName);
    conf->Store = store.get();
    // If saving the record raises, the new file is removed again. The store is reset first so that
    // its container is closed before the file is deleted.
    auto dropStore = ScopeExit([&] {
      store.reset();
      DeleteFile(fileName);
    });
    store->SaveConfiguration(*conf);
    dropStore.Dismiss();
    stores_.push_back(std::move(store));
  } else {
    conf->Type = 0;
    conf->Store = mainStore_.get();
    mainStore_->SaveConfiguration(*conf);
  }
  // The tree is touched only after the record has been saved, so a failed save leaves it
  // unchanged. The new configuration does not become current, and OnChange is not fired.
  conf->Parent = parent;
  parent->Children.push_back(std::move(conf));
  return parent->Children.back().get();
}

void TFRConfManager::ChangeConfiguration(std::string_view GUID) {
  TFRConfiguration* c = FindConfiguration(GUID);
  // The test for an empty GUID is needed because the lookup would otherwise succeed with the
  // current configuration.
  if (!c || GUID.empty()) RaiseKxError(kBadConfGUID);
  if (c == base_.get()) RaiseKxError(kCannotChangeBase);
  // Only the record is rewritten; a changed ParentGUID does not move the node until
  // LoadConfigurations runs again.
  c->Store->SaveConfiguration(*c);
}

void TFRConfManager::DeleteTree(TFRConfiguration* conf) {
  // Each call removes its node from this vector, so back() is a new child every time and the loop
  // ends. Descendants are deleted before the node itself.
  while (!conf->Children.empty()) {
    DeleteTree(conf->Children.back().get());
  }
  TFRStoreGPSS* store = conf->Store;
  store->DeleteConfigurationStore(conf->GUID);
  if (store != mainStore_.get()) {
    std::vector<std::string> left;
    store->ListConfigurations(left);
    // The listing goes by entry names, so a file that still holds a configuration that failed to
    // load is kept.
    if (left.empty()) {
      // Copied because erasing the store below destroys the string; the erase also closes the
      // container before its file is deleted.
      const std::string file = store->FileName();
      auto it = std::find_if(stores_.begin(), stores_.end(), [&](const auto& s) { return s.get() == store; });
      if (it != stores_.end()) stores_.erase(it);
      DeleteFile(file);
    }
  }
  auto& siblings = conf->Parent->Children;
  // Frees conf, which must not be used afterwards. The base has no Parent and so must never be
  // passed in.
  siblings.erase(std::find_if(siblings.begin(), siblings.end(), [&](const auto& c) { return c.get() == conf; }));
}

void TFRConfManager::DeleteConfiguration(std::string_view GUID) {
  TFRConfiguration* c = FindConfiguration(GUID);
  if (!c || GUID.empty()) RaiseKxError(kBadConfGUID);
  if (c == base_.get()) RaiseKxError(kCannotDeleteBase);
  // The current configuration must not outlive its object: when it is in the deleted subtree, the
  // deleted configuration's parent takes its place.
  bool currentGoes = false;
  // Walks from the current configuration to the root; meeting c on the way means that the current
  // one is c or lies below it.
  for (TFRConfiguration* p = current_; p; p = p->Parent) currentGoes = currentGoes || p == c;
  // Fetched now because DeleteTree frees c.
  TFRConfiguration* parent = c->Parent;
  DeleteTree(c);
  if (currentGoes) SetCurrentConfiguration(parent);
}

void TFRConfManager::SaveFormData(TFormDataKind kind, const TFormKey& key, std::string_view confGUID,
                                  const TCell* record) {
  TFRConfiguration* c = FindConfiguration(confGUID);
  // Saving to an unknown configuration is logged and dropped, whereas loading and deleting raise.
  if (!c) {
    Log().Write(kFormSaveIgnored);
    return;
  }
  // The node's GUID is passed rather than confGUID, which may be empty to mean the current
  // configuration and would give a wrong entry path.
  c->Store->SaveFormDataStore(kind, key, c->GUID, record);
}

TCellPtr TFRConfManager::LoadFormData(TFormDataKind kind, const TFormKey& key, std::string_view confGUID) {
  TFRConfiguration* c = FindConfigurationOrRaise(confGUID);
  // Only this configuration is asked; null means it has no such entry, even if a parent has one.
  return c->Store->LoadFormDataStore(kind, key, c->GUID);
}

void TFRConfManager::DeleteFormData(TFormDataKind kind, const TFormKey& key, std::string_view confGUID) {
  TFRConfiguration* c = FindConfigurationOrRaise(confGUID);
  c->Store->DeleteFormDataStore(kind, key, c->GUID);
}

bool TFRConfManager::FormDataExists(TFormDataKind kind, const TFormKey& key, std::string_view confGUID) {
  TFRConfiguration* c = FindConfigurationOrRaise(confGUID);
  return c->Store->FormDataExists(kind, key, c->GUID);
}

void TFRConfManager::ListForms(TFormDataKind kind, int32_t IDT, std::string_view confGUID, TFormList& list) {
  TFRConfiguration* c = FindConfigurationOrRaise(confGUID);
  std::vector<TGUID> guids;
  c->Store->ListFormsStore(kind, IDT, guids, c->GUID);
  // Appends without looking for duplicates, unlike CollectForms.
  for (const TGUID& g : guids) list.push_back({g, c});
}

void TFRConfManager::CollectForms(TFormDataKind kind, int32_t IDT, std::string_view confGUID, TFormList& list) {
  std::set<std::string> seen;
  // Items already in the list count as seen, so they are not added again from this chain.
  for (const TFormListItem& i : list) seen.insert(GUIDToHex(i.FormGUID));
  for (TFRConfiguration* c = FindConfigurationOrRaise(confGUID); c; c = c->Parent) {
    std::vector<TGUID> guids;
    c->Store->ListFormsStore(kind, IDT, guids, c->GUID);
    // The child is listed before its parent, so an overriding form wins. With form A in both and B
    // in the parent only, the result is A with the child, then B with the parent.
    for (const TGUID& g : guids)
      if (seen.insert(GUIDToHex(g)).second) list.push_back({g, c});
  }
}

void TFRConfManager::SaveTypeDecl(int32_t IDT, const TCell* record) {
  // The empty GUID selects the current configuration, and raises when there is none.
  TFRConfiguration* c = FindConfigurationOrRaise("");
  c->Store->SaveTypeDeclStore(IDT, record, c->GUID);
}

TCellPtr TFRConfManager::LoadTypeDecl(int32_t IDT, std::string_view confGUID) {
  TFRConfiguration* c = FindConfigurationOrRaise(confGUID);
  return c->Store->LoadTypeDeclStore(IDT, c->GUID);
}

}  // namespace kx
