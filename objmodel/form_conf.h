#pragma once
// Form configurations: named layers of a class's forms. A configuration has a GUID and a parent; a child
// overrides its parent's forms and inherits the rest. The base configuration ("Базовая", GUID "Forms") and
// the configurations of type 0 live in the main container file; a configuration of type 1 has a container
// file of its own in the forms folder (platform/struct_storage.h; entry names below).
//
//   "\<conf GUID>_conf.kxo"                      the configuration's property record
//   "\conv_map"                                  the scenario conversion's record
//   "\<conf GUID>\<IDT>\class_decl"              the class's default forms (TFormTypeDecl record)
//   "\<conf GUID>\<IDT>\<decl|res|history>\<form GUID hex>.kxo"   a form's declaration, resource, history
//
// Every entry is one cell written and read whole; entries read back are checked (one whole cell, a
// container that holds) before use. TFRConfManager reads the tree, keeps the current configuration and
// reads and writes the entries. Errors are EKxException with the texts below; a configuration whose
// record cannot be read is logged (channel "FormResMan") and left out, the others still load.
// One thread uses a manager and its stores.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/cells.h"
#include "foundation/obj_maker.h"
#include "foundation/utilities.h"
#include "objmodel/form_decl.h"
#include "platform/kx_object.h"
#include "platform/struct_storage.h"

namespace kx {

inline constexpr std::string_view kBaseConfGUID = "Forms";
inline constexpr std::string_view kBaseConfName = "Базовая"_cp;
inline constexpr std::string_view kFormResManLog = "FormResMan";
inline constexpr std::string_view kBadConfGUID = "Неверный GUID конфигурации"_cp;
inline constexpr std::string_view kCannotChangeBase = "Базовую конфигурацию изменять нельзя"_cp;
inline constexpr std::string_view kCannotDeleteBase = "Базовую конфигурацию удалять нельзя"_cp;
inline constexpr std::string_view kConfGUIDTaken = "Конфигурация с таким GUID уже есть"_cp;
inline constexpr std::string_view kSecondBase = "Вторая базовая конфигурация не возможна"_cp;
inline constexpr std::string_view kBadParentGUID = "Неверный GUID родительской конфигурации"_cp;
inline constexpr std::string_view kFormSaveIgnored =
    "Сохранение формы проигнорировано, т.к. её конфигурация была удалена"_cp;
inline constexpr std::string_view kDamagedEntry = "Запись хранилища форм повреждена: %s"_cp;
inline constexpr std::string_view kConfRecordWithoutKey = "В записи конфигурации нет ключа %s"_cp;
inline constexpr std::string_view kPackScenarioJob = "555F6932629A404E90E5C31EDE18F2A8";
inline constexpr std::string_view kPackScenarioCaption = "Упаковка сценария"_cp;
inline constexpr std::string_view kPackStoreJob = "20C13544AC4A4B12951C23037DCC37BB";
inline constexpr std::string_view kPackStoreCaption = "Упаковка хранилища"_cp;

class TFRStoreGPSS;

class TFRConfiguration : public TObject {
  KX_CLASS(TFRConfiguration, TObject)

 public:
  std::string Name;
  std::string GUID;        // "Forms" for the base
  std::string ParentGUID;  // empty only for the base
  uint8_t Type = 0;        // 0 in the main file, 1 in a file of its own
  TFRConfiguration* Parent = nullptr;
  std::vector<std::unique_ptr<TFRConfiguration>> Children;
  TFRStoreGPSS* Store = nullptr;  // not owned
  int32_t Version = 3;

  // The property record under "Version", "Name", "GUID", "ParentGUID", "Type". Reading a record without
  // "GUID" raises "В записи конфигурации нет ключа GUID".
  void SaveTo(TObjMaker& record) const;
  void LoadFrom(TObjMaker& record);
};

// A form GUID found in a configuration.
struct TFormListItem {
  TGUID FormGUID;
  TFRConfiguration* Conf = nullptr;
};
using TFormList = std::vector<TFormListItem>;

// The store of form configurations: every operation works on one container file.
class TFRStoreCustom {
 public:
  virtual ~TFRStoreCustom() = default;
  virtual void SaveFormDataStore(TFormDataKind kind, const TFormKey& key, std::string_view confGUID,
                                 const TCell* record) = 0;
  // The stored cell (the caller owns it), none when the entry does not exist.
  virtual TCellPtr LoadFormDataStore(TFormDataKind kind, const TFormKey& key, std::string_view confGUID) = 0;
  virtual void DeleteFormDataStore(TFormDataKind kind, const TFormKey& key, std::string_view confGUID) = 0;
  virtual bool FormDataExists(TFormDataKind kind, const TFormKey& key, std::string_view confGUID) = 0;
  // Adds the form GUIDs of the kind folder (names that are no GUID are passed over).
  virtual void ListFormsStore(TFormDataKind kind, int32_t IDT, std::vector<TGUID>& list,
                              std::string_view confGUID) = 0;
  virtual void ListConfigurations(std::vector<std::string>& list) = 0;
  virtual std::unique_ptr<TFRConfiguration> LoadConfiguration(std::string_view GUID) = 0;
  virtual void SaveConfiguration(const TFRConfiguration& conf) = 0;
  virtual void DeleteConfigurationStore(std::string_view GUID) = 0;
  virtual TCellPtr LoadTypeDeclStore(int32_t IDT, std::string_view confGUID) = 0;
  virtual void SaveTypeDeclStore(int32_t IDT, const TCell* record, std::string_view confGUID) = 0;
  virtual TCellPtr LoadConvMap() = 0;
  virtual void SaveConvMap(const TCell* record) = 0;
  virtual void PackStore() = 0;
  // Size of the container file in 128-byte units.
  virtual int64_t GetStoreSize() = 0;
};

class TFRStoreGPSS : public TFRStoreCustom {
 public:
  explicit TFRStoreGPSS(std::string fileName) : fileName_(std::move(fileName)) {}

  void SaveFormDataStore(TFormDataKind kind, const TFormKey& key, std::string_view confGUID,
                         const TCell* record) override;
  TCellPtr LoadFormDataStore(TFormDataKind kind, const TFormKey& key, std::string_view confGUID) override;
  // Deletes the entry and marks the file for compacting at its next use; the file is opened first only
  // when no compacting is pending already.
  void DeleteFormDataStore(TFormDataKind kind, const TFormKey& key, std::string_view confGUID) override;
  bool FormDataExists(TFormDataKind kind, const TFormKey& key, std::string_view confGUID) override;
  void ListFormsStore(TFormDataKind kind, int32_t IDT, std::vector<TGUID>& list, std::string_view confGUID) override;
  // GUIDs of the root entries named "<GUID>_conf.kxo" (a GUID without "_").
  void ListConfigurations(std::vector<std::string>& list) override;
  // A missing entry, or one that holds no configuration record, raises.
  std::unique_ptr<TFRConfiguration> LoadConfiguration(std::string_view GUID) override;
  void SaveConfiguration(const TFRConfiguration& conf) override;
  void DeleteConfigurationStore(std::string_view GUID) override;
  TCellPtr LoadTypeDeclStore(int32_t IDT, std::string_view confGUID) override;
  void SaveTypeDeclStore(int32_t IDT, const TCell* record, std::string_view confGUID) override;
  TCellPtr LoadConvMap() override;
  void SaveConvMap(const TCell* record) override;
  // Under the long job "Упаковка хранилища": removes empty folders, then compacts the file.
  void PackStore() override;
  int64_t GetStoreSize() override;

  // Opens the container on first use (read and write, others' writes refused; created when the file is
  // missing), then compacts it under the long job "Упаковка сценария" when a compacting is pending.
  void OpenStore();
  // Deletes the folder's empty subfolders, recursively, and the folder itself when it ends up empty
  // (never the root "\"); true when the folder was deleted.
  bool RemoveEmptyFolders(std::string_view folder);
  static bool IsStoreFile(const std::string& fileName);
  // Closes the container file (it is opened again at the next operation).
  void CloseStore() { container_.reset(); }

  const std::string& FileName() const { return fileName_; }
  bool PackPending() const { return packPending_; }
  platform::TStructuredStorage* Container() { return container_.get(); }

  // Entry names.
  static std::string ConfEntry(std::string_view confGUID);
  static std::string TypeFolder(std::string_view confGUID, int32_t IDT);
  static std::string FormEntry(TFormDataKind kind, const TFormKey& key, std::string_view confGUID);

 private:
  void WriteCell(const std::string& path, const TCell* record);
  TCellPtr ReadCell(const std::string& path);

  std::string fileName_;
  std::unique_ptr<platform::TStructuredStorage> container_;
  bool packPending_ = false;
};

// A whole cell read from an entry's bytes: none for a wrong size; a container is checked to hold.
// Raises "Запись хранилища форм повреждена: %s" (with the entry's name) on damage.
TCellPtr CellFromEntryBytes(const std::string& bytes, std::string_view entryName);

class TFRConfManager {
 public:
  using TChangeEvent = std::function<void(TFRConfManager&)>;

  // Reads the configurations of the main file and of the forms folder's ".stg" files.
  TFRConfManager(std::string mainFile, std::string formsFolder, TChangeEvent onChange = nullptr);
  ~TFRConfManager();
  TFRConfManager(const TFRConfManager&) = delete;
  TFRConfManager& operator=(const TFRConfManager&) = delete;

  void LoadConfigurations();

  // An empty GUID means the current configuration; base first, then depth first in child order.
  TFRConfiguration* FindConfiguration(std::string_view GUID) const;
  TFRConfiguration* FindConfigurationOrRaise(std::string_view GUID) const;
  // Names trimmed and compared without regard to case.
  TFRConfiguration* FindConfigurationByName(std::string_view name) const;
  TFRConfiguration* GetCurrentConfiguration() const { return current_; }
  TFRConfiguration* GetBaseConfiguration() const { return base_.get(); }
  void SetCurrentConfiguration(TFRConfiguration* conf);
  // Takes the configuration over, files it and places it under its parent; returns it.
  TFRConfiguration* AddConfiguration(std::unique_ptr<TFRConfiguration> conf);
  // Writes the configuration's record again (after the caller changed its fields).
  void ChangeConfiguration(std::string_view GUID);
  // Deletes it with its descendants; when the current configuration goes, its parent becomes current.
  void DeleteConfiguration(std::string_view GUID);

  void SaveFormData(TFormDataKind kind, const TFormKey& key, std::string_view confGUID, const TCell* record);
  TCellPtr LoadFormData(TFormDataKind kind, const TFormKey& key, std::string_view confGUID);
  void DeleteFormData(TFormDataKind kind, const TFormKey& key, std::string_view confGUID);
  bool FormDataExists(TFormDataKind kind, const TFormKey& key, std::string_view confGUID);
  // The form GUIDs of one configuration.
  void ListForms(TFormDataKind kind, int32_t IDT, std::string_view confGUID, TFormList& list);
  // The configuration, then its parent and so on; each GUID once, with the configuration it was first
  // found in.
  void CollectForms(TFormDataKind kind, int32_t IDT, std::string_view confGUID, TFormList& list);
  // Into the current configuration.
  void SaveTypeDecl(int32_t IDT, const TCell* record);
  TCellPtr LoadTypeDecl(int32_t IDT, std::string_view confGUID);

  const std::string& MainFile() const { return mainFile_; }
  const std::string& FormsFolder() const { return formsFolder_; }
  TFRStoreGPSS* MainStore() const { return mainStore_.get(); }
  const std::vector<std::unique_ptr<TFRStoreGPSS>>& Stores() const { return stores_; }
  // Every configuration, base first, depth first.
  std::vector<TFRConfiguration*> AllConfigurations() const;

  TChangeEvent OnChange;

 private:
  void FireChange();
  void DeleteTree(TFRConfiguration* conf);

  std::string mainFile_;
  std::string formsFolder_;
  TFRConfiguration* current_ = nullptr;
  std::unique_ptr<TFRStoreGPSS> mainStore_;
  std::vector<std::unique_ptr<TFRStoreGPSS>> stores_;
  std::unique_ptr<TFRConfiguration> base_;
};

}  // namespace kx
