/*
 * Keeps form resources and configuration records as raw cell bytes in one of two places: a
 * structured storage container file or the registry. Both stores address a resource by
 * configuration GUID, IDT and IDF, and keep each configuration's record beside its resources under
 * a name ending in a fixed suffix, which is how listing finds it. The container is opened on first
 * use, and deleting a resource there only marks compaction as due; the next resource save, load or
 * existence check, or a listing, carries it out before its own work.
 */
#include "designer/old_form_store.h"

#include <algorithm>

#include "foundation/errors.h"
#include "foundation/file_services.h"
#include "foundation/obj_maker.h"
#include "foundation/registry.h"
#include "objmodel/form_conf.h"
#include "values/component_saver.h"

namespace kx {

namespace {

constexpr std::string_view kConfFileSuffix = "_conf.kxo";
constexpr std::string_view kConfValueSuffix = "_conf";

// "<GUID><suffix>" with a non-empty GUID that holds no "_": the GUID; empty otherwise.
std::string ConfGUIDOfName(std::string_view name, std::string_view suffix) {
  // Also turns away a name that is nothing but the suffix, and keeps the subtraction below from
  // wrapping. "A1_conf.kxo" has 11 characters and the suffix 9, which leaves "A1"; "A_1_conf.kxo"
  // leaves "A_1" and is refused for its "_".
  if (name.size() <= suffix.size() || name.substr(name.size() - suffix.size()) != suffix) return {};
  std::string_view guid = name.substr(0, name.size() - suffix.size());
  if (guid.find('_') != std::string_view::npos) return {};
  return std::string(guid);
}

// The container's errors raise as the form stores' own error class, with the same text.
template <class F>
auto OldStoreGuarded(F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (const platform::EStructStorageError& e) {
    throw EKxException(e.Message);
  }
}

// The view points into the cell itself, so the cell must outlive it; a null cell gives an empty
// view.
std::string_view OldStoreCellBytes(const TCell* cell) {
  return cell ? std::string_view(reinterpret_cast<const char*>(cell), GetCellSize(cell)) : std::string_view();
}

}  // namespace

// ---- configuration ----

TFROldConfiguration::~TFROldConfiguration() {
  // Leaves the parent's list first, so the parent won't delete this object a second time. Deleting
  // a configuration deletes its whole subtree, so one that has a parent must not be owned
  // elsewhere as well.
  SetParent(nullptr);
  std::vector<TFROldConfiguration*> children;
  children.swap(children_);
  for (TFROldConfiguration* child : children) {
    // With parent_ cleared, the child's destructor returns early from SetParent and does not reach
    // back into this object while it is being destroyed.
    child->parent_ = nullptr;
    delete child;
  }
}

void TFROldConfiguration::SetParent(TFROldConfiguration* parent) {
  // Setting the same parent again must not add a second entry to children_, which would lead to a
  // double delete.
  if (parent == parent_) return;
  if (parent_) std::erase(parent_->children_, this);
  parent_ = parent;
  if (parent_) parent_->children_.push_back(this);
}

// The caller owns the returned cell. The tree itself is not written: only the ParentGUID text is,
// and SetParent leaves that text alone.
PCell TFROldConfiguration::SaveToCell() const {
  TObjMaker record;
  TComponentSaver::StoreValue(record, "Name", MakeStrCell(Name));
  TComponentSaver::StoreValue(record, "GUID", MakeStrCell(GUID));
  TComponentSaver::StoreValue(record, "ParentGUID", MakeStrCell(ParentGUID));
  TComponentSaver::StoreValue(record, "Type", MakeIntCell(Type));
  return record.ExtractObject(true);
}

void TFROldConfiguration::LoadFromCell(const TCell* record) {
  if (!record || GetCellType(record) != CELL_OBJECT) RaiseKxErrorFmt(kDamagedEntry, {"_conf"});
  TObjMaker maker(CloneCell(record), true);
  const auto str = [&](std::string_view name) {
    const TCell* cell = TComponentSaver::FindValue(maker, name);
    return cell ? ReadStrCell(cell) : std::string();
  };
  // Everything is read into locals before a field is assigned, so a read that throws leaves the
  // object as it was. A missing string loads as empty and a missing Type as 0.
  std::string name = str("Name"), guid = str("GUID"), parent = str("ParentGUID");
  const TCell* type = TComponentSaver::FindValue(maker, "Type");
  const int32_t newType = type ? ReadIntCell(type) : 0;
  Name = std::move(name);
  GUID = std::move(guid);
  ParentGUID = std::move(parent);
  Type = static_cast<uint8_t>(newType);
}

// ---- container ----

std::string TFROldStoreGPSS::ConfEntry(std::string_view confGUID) {
  return "\\" + std::string(confGUID) + std::string(kConfFileSuffix);
}

std::string TFROldStoreGPSS::ResourceEntry(std::string_view confGUID, int32_t IDT, int32_t IDF) {
  // GUID A1, IDT 3 and IDF 7 give "\A1\3\7_res.kxo". All resources of a configuration share the
  // folder "\A1", so DeleteConfiguration can remove them by deleting that one folder.
  return "\\" + std::string(confGUID) + "\\" + std::to_string(IDT) + "\\" + std::to_string(IDF) + "_res.kxo";
}

platform::TStructuredStorage& TFROldStoreGPSS::Storage() {
  if (!storage_) {
    auto storage = std::make_unique<platform::TStructuredStorage>();
    OldStoreGuarded([&] {
      storage->Initialize(ContainerFile, FileExists(ContainerFile) ? platform::TStorageMode::ReadWrite
                                                                     : platform::TStorageMode::Create);
    });
    // Stored only after Initialize succeeded; if it throws, storage_ stays null and the next call
    // tries again.
    storage_ = std::move(storage);
  }
  return *storage_;
}

void TFROldStoreGPSS::CompactIfDue() {
  // Opens the container even when no compaction is due: callers use storage_ directly afterwards
  // and rely on this.
  platform::TStructuredStorage& storage = Storage();
  if (!CompactionDue) return;
  OldStoreGuarded([&] { storage.Compact(); });
  // Cleared only after Compact returns, so a failed compaction stays due.
  CompactionDue = false;
}

void TFROldStoreGPSS::SaveResource(int32_t IDT, int32_t IDF, std::string_view confGUID, const TCell* record) {
  CompactIfDue();
  OldStoreGuarded([&] { storage_->WriteFile(ResourceEntry(confGUID, IDT, IDF), OldStoreCellBytes(record)); });
}

TCellPtr TFROldStoreGPSS::LoadResource(int32_t IDT, int32_t IDF, std::string_view confGUID) {
  CompactIfDue();
  const std::string path = ResourceEntry(confGUID, IDT, IDF);
  std::string bytes;
  // A missing resource is an ordinary answer here, null, while LoadConfiguration raises an error
  // for a missing record.
  if (!OldStoreGuarded([&] { return storage_->ReadFile(path, bytes); })) return nullptr;
  return CellFromEntryBytes(bytes, path);
}

void TFROldStoreGPSS::DeleteResource(int32_t IDT, int32_t IDF, std::string_view confGUID) {
  OldStoreGuarded([&] { Storage().Delete(ResourceEntry(confGUID, IDT, IDF)); });
  // Only marked, so a run of deletions costs a single compaction later.
  CompactionDue = true;
}

bool TFROldStoreGPSS::ResourceExists(int32_t IDT, int32_t IDF, std::string_view confGUID) {
  CompactIfDue();
  return storage_->FileExists(ResourceEntry(confGUID, IDT, IDF));
}

void TFROldStoreGPSS::ListConfigurations(std::vector<std::string>& list) {
  CompactIfDue();
  std::vector<std::string> names;
  storage_->FileNames("\\", names);
  for (const std::string& name : names)
    if (std::string guid = ConfGUIDOfName(name, kConfFileSuffix); !guid.empty()) list.push_back(std::move(guid));
}

std::unique_ptr<TFROldConfiguration> TFROldStoreGPSS::LoadConfiguration(std::string_view confGUID) {
  const std::string path = ConfEntry(confGUID);
  std::string bytes;
  if (!OldStoreGuarded([&] { return Storage().ReadFile(path, bytes); })) RaiseKxErrorFmt(kOldConfMissing, {std::string(confGUID)});
  TCellPtr cell = CellFromEntryBytes(bytes, path);
  // Checked here although LoadFromCell checks too, because here the error can name the full path.
  if (!cell || GetCellType(cell.get()) != CELL_OBJECT) RaiseKxErrorFmt(kDamagedEntry, {path});
  auto conf = std::make_unique<TFROldConfiguration>();
  conf->LoadFromCell(cell.get());
  conf->Store = this;
  return conf;
}

void TFROldStoreGPSS::SaveConfiguration(const TFROldConfiguration& conf) {
  TCellPtr cell(conf.SaveToCell());
  OldStoreGuarded([&] { Storage().WriteFile(ConfEntry(conf.GUID), OldStoreCellBytes(cell.get())); });
}

void TFROldStoreGPSS::DeleteConfiguration(std::string_view confGUID) {
  platform::TStructuredStorage& storage = Storage();
  OldStoreGuarded([&] {
    // The record goes first: if deleting the folder then throws, the configuration has already
    // left the listing.
    storage.Delete(ConfEntry(confGUID));
    storage.Delete("\\" + std::string(confGUID));
  });
}

// ---- registry store ----

std::string TFROldStoreReg::ResourceKey(std::string_view confGUID, int32_t IDT) const {
  return RootKey + "\\" + std::string(confGUID) + "\\" + std::to_string(IDT);
}

namespace {

// The value's bytes as a whole cell; none when the value does not exist.
TCellPtr ReadRegCell(TKxRegistry& key, std::string_view keyPath, std::string_view name) {
  // A missing value is a null result, but one that exists and cannot be read raises an error.
  if (!key.ValueExists(name)) return nullptr;
  std::string bytes;
  if (!ReadRegistryBuffer(key.Handle(), name, bytes))
    throw ERegistry(std::string("Не удалось прочесть ячейку"_cp));
  return CellFromEntryBytes(bytes, std::string(keyPath) + "\\" + std::string(name));
}

}  // namespace

void TFROldStoreReg::SaveResource(int32_t IDT, int32_t IDF, std::string_view confGUID, const TCell* record) {
  const std::string keyPath = ResourceKey(confGUID, IDT), name = std::to_string(IDF);
  TKxRegistry key(keyPath);
  if (key.ValueExists(name)) {
    std::string stored;
    // Skips the write when the stored bytes already equal the new ones; if the read fails, the
    // value is simply written.
    if (ReadRegistryBuffer(key.Handle(), name, stored) && stored == OldStoreCellBytes(record)) return;
  }
  key.WriteCell(name, record);
}

TCellPtr TFROldStoreReg::LoadResource(int32_t IDT, int32_t IDF, std::string_view confGUID) {
  const std::string keyPath = ResourceKey(confGUID, IDT);
  TKxRegistry key(keyPath);
  return ReadRegCell(key, keyPath, std::to_string(IDF));
}

void TFROldStoreReg::DeleteResource(int32_t IDT, int32_t IDF, std::string_view confGUID) {
  TKxRegistry key(ResourceKey(confGUID, IDT));
  const std::string name = std::to_string(IDF);
  if (key.ValueExists(name)) key.DeleteValue(name);
}

bool TFROldStoreReg::ResourceExists(int32_t IDT, int32_t IDF, std::string_view confGUID) {
  TKxRegistry key(ResourceKey(confGUID, IDT));
  return key.ValueExists(std::to_string(IDF));
}

void TFROldStoreReg::ListConfigurations(std::vector<std::string>& list) {
  TKxRegistry key(RootKey);
  // Matches are appended, so whatever the caller's list already holds stays. The suffix has no
  // file extension here: "A1_conf" gives "A1".
  while (key.Next())
    if (std::string guid = ConfGUIDOfName(key.Name, kConfValueSuffix); !guid.empty()) list.push_back(std::move(guid));
}

std::unique_ptr<TFROldConfiguration> TFROldStoreReg::LoadConfiguration(std::string_view confGUID) {
  TKxRegistry key(RootKey);
  TCellPtr cell = ReadRegCell(key, RootKey, std::string(confGUID) + std::string(kConfValueSuffix));
  if (!cell) RaiseKxErrorFmt(kOldConfMissing, {std::string(confGUID)});
  auto conf = std::make_unique<TFROldConfiguration>();
  // Raises the damaged-entry error itself when the cell is not an object.
  conf->LoadFromCell(cell.get());
  conf->Store = this;
  return conf;
}

void TFROldStoreReg::SaveConfiguration(const TFROldConfiguration& conf) {
  TKxRegistry key(RootKey);
  TCellPtr cell(conf.SaveToCell());
  key.WriteCell(conf.GUID + std::string(kConfValueSuffix), cell.get());
}

void TFROldStoreReg::DeleteConfiguration(std::string_view confGUID) {
  TKxRegistry key(RootKey);
  const std::string value = std::string(confGUID) + std::string(kConfValueSuffix);
  if (key.ValueExists(value)) key.DeleteValue(value);
  DeleteRegistryValue(key.Handle(), confGUID);
}

}  // namespace kx
