#pragma once
// Form stores of the older layout, where a form of a configuration was named by its class (IDT) and its
// number within the class (IDF) rather than by a GUID. Two kinds existed: one inside a container file of
// our own (platform/struct_storage.h) and one under a key of the registry store (foundation/registry.h).
// The scenario conversion (scenario_convert.h) reads them; the writers exist for the same layouts (tests
// make their fixtures with them). doc/old_form_store.md gives both layouts.
//
//   container:  "\<conf GUID>_conf.kxo"            the configuration's property record
//               "\<conf GUID>\<IDT>\<IDF>_res.kxo"  a form resource (one whole cell)
//   registry:   key <root>, value "<conf GUID>_conf"                      the configuration's record
//               key "<root>\<conf GUID>\<IDT>", value "<IDF>" (decimal)      a form resource
//
// Everything read is outside bytes: a value or entry is taken only as one whole cell whose header gives
// its exact size, and a container cell must hold together (CheckObjectBlock) before it is read. Damage
// raises EKxException "Запись хранилища форм повреждена: %s" with the entry's name; errors of the registry
// store and of the container go on to the caller. One thread uses a store.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/cells.h"
#include "platform/kx_object.h"
#include "platform/struct_storage.h"

namespace kx {

class TFROldStoreCustom;

// One old form configuration.
class TFROldConfiguration : public TObject {
  KX_CLASS(TFROldConfiguration, TObject)

 public:
  TFROldConfiguration() = default;
  // Frees the children and leaves the parent's list.
  ~TFROldConfiguration() override;
  TFROldConfiguration(const TFROldConfiguration&) = delete;
  TFROldConfiguration& operator=(const TFROldConfiguration&) = delete;

  std::string Name;
  std::string GUID;  // "Forms" for the base
  std::string ParentGUID;
  uint8_t Type = 0;  // 0 inside the main file, other values a file of its own
  TFROldStoreCustom* Store = nullptr;  // not owned

  TFROldConfiguration* Parent() const { return parent_; }
  // Moves the object from the old parent's child list into the new parent's (none: out of any list).
  void SetParent(TFROldConfiguration* parent);
  const std::vector<TFROldConfiguration*>& Children() const { return children_; }

  // The property record "Name", "GUID", "ParentGUID" (STR), "Type" (INT). Reading takes what is present;
  // a field of another cell type raises.
  PCell SaveToCell() const;
  void LoadFromCell(const TCell* record);

 private:
  TFROldConfiguration* parent_ = nullptr;
  std::vector<TFROldConfiguration*> children_;  // owned
};

// The abstract old store; the virtual operations in slot order.
class TFROldStoreCustom {
 public:
  virtual ~TFROldStoreCustom() = default;
  virtual void SaveResource(int32_t IDT, int32_t IDF, std::string_view confGUID, const TCell* record) = 0;
  // A new cell (the caller owns it), none when absent.
  virtual TCellPtr LoadResource(int32_t IDT, int32_t IDF, std::string_view confGUID) = 0;
  virtual void DeleteResource(int32_t IDT, int32_t IDF, std::string_view confGUID) = 0;
  virtual bool ResourceExists(int32_t IDT, int32_t IDF, std::string_view confGUID) = 0;
  // Appends the GUIDs of the stored configurations.
  virtual void ListConfigurations(std::vector<std::string>& list) = 0;
  // A configuration that is not stored raises.
  virtual std::unique_ptr<TFROldConfiguration> LoadConfiguration(std::string_view confGUID) = 0;
  virtual void SaveConfiguration(const TFROldConfiguration& conf) = 0;
  virtual void DeleteConfiguration(std::string_view confGUID) = 0;
};

inline constexpr std::string_view kOldConfMissing = "Конфигурация не найдена: %s"_cp;

// The old layout in a container file.
class TFROldStoreGPSS : public TFROldStoreCustom {
 public:
  explicit TFROldStoreGPSS(std::string containerFile) : ContainerFile(std::move(containerFile)) {}

  void SaveResource(int32_t IDT, int32_t IDF, std::string_view confGUID, const TCell* record) override;
  TCellPtr LoadResource(int32_t IDT, int32_t IDF, std::string_view confGUID) override;
  // Deletes the entry and sets CompactionDue: the next save, load, existence test or listing compacts.
  void DeleteResource(int32_t IDT, int32_t IDF, std::string_view confGUID) override;
  bool ResourceExists(int32_t IDT, int32_t IDF, std::string_view confGUID) override;
  // Root files named "<GUID>_conf.kxo" with no "_" in the GUID.
  void ListConfigurations(std::vector<std::string>& list) override;
  std::unique_ptr<TFROldConfiguration> LoadConfiguration(std::string_view confGUID) override;
  void SaveConfiguration(const TFROldConfiguration& conf) override;
  // The record, then the folder named after the GUID with everything in it.
  void DeleteConfiguration(std::string_view confGUID) override;

  static std::string ConfEntry(std::string_view confGUID);
  static std::string ResourceEntry(std::string_view confGUID, int32_t IDT, int32_t IDF);
  // Closes the container (opened again at the next operation).
  void Close() { storage_.reset(); }

  std::string ContainerFile;
  bool CompactionDue = false;

 private:
  // Opens the file on first use (read and write, others' writes refused; created when missing).
  platform::TStructuredStorage& Storage();
  void CompactIfDue();

  std::unique_ptr<platform::TStructuredStorage> storage_;
};

// The old layout under a key of the registry store. Each operation opens the key it needs (creating it)
// and closes it again.
class TFROldStoreReg : public TFROldStoreCustom {
 public:
  explicit TFROldStoreReg(std::string rootKey) : RootKey(std::move(rootKey)) {}

  // A value that holds the same bytes already is not written again.
  void SaveResource(int32_t IDT, int32_t IDF, std::string_view confGUID, const TCell* record) override;
  TCellPtr LoadResource(int32_t IDT, int32_t IDF, std::string_view confGUID) override;
  void DeleteResource(int32_t IDT, int32_t IDF, std::string_view confGUID) override;
  bool ResourceExists(int32_t IDT, int32_t IDF, std::string_view confGUID) override;
  // Entries of RootKey named "<GUID>_conf" with no "_" in the GUID.
  void ListConfigurations(std::vector<std::string>& list) override;
  std::unique_ptr<TFROldConfiguration> LoadConfiguration(std::string_view confGUID) override;
  void SaveConfiguration(const TFROldConfiguration& conf) override;
  // The configuration value and the sub-key named after the GUID.
  void DeleteConfiguration(std::string_view confGUID) override;

  std::string ResourceKey(std::string_view confGUID, int32_t IDT) const;

  std::string RootKey;
};

}  // namespace kx
