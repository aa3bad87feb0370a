#pragma once
// Undo and redo in the designer by whole-form snapshots.
//
// While a designer edits a form in design mode, the form's entity tree is saved as a record at intervals
// (every 5 s, when a form opens, when the mode changes) and whenever undo or redo starts. Undo and redo
// replace the form's content by an earlier or later snapshot; the list window jumps to any of them.
// Snapshots are kept per form (configuration, class, form GUID) in the undo file, a structured-storage
// container that exists only while a designer session runs (doc/undo_file.md has its entries).
//
// Only digests (MD5 of the record's whole cell) and descriptions stay in memory; a record goes to the
// file when taken and comes back on demand (then it stays). A new snapshot equal to the current one is
// dropped; one taken after an undo cuts off what could have been redone.
//
// User-interface thread only: the timer, the session's signals and the commands (posted as deferred calls)
// all run there.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/cells.h"
#include "foundation/md5.h"
#include "foundation/text.h"
#include "foundation/utilities.h"
#include "controls/dialogs.h"
#include "scenario/client_application.h"
#include "scenario/sc_selection.h"

namespace kx {

namespace platform {
class TStructuredStorage;
class TTimer;
}  // namespace platform

class TClientSession;
class TCustomFormEntity;
class TDesignAction;
class TKxAction;
class TKxRadioItem;

inline constexpr std::string_view kUndoPluginCaption = "Undo/Redo в сценарии"_cp;
inline constexpr std::string_view kUndoPluginDescription = "Отмена действий в сценарии"_cp;
inline constexpr std::string_view kUndoPluginGroup = "Дизайн"_cp;
inline constexpr std::string_view kUndoPluginImage = "arrows\\reference";

inline constexpr std::string_view kUndoActionName = "UndoAction";
inline constexpr std::string_view kUndoActionCaption = "Отменить"_cp;
inline constexpr std::string_view kUndoActionHint = "Отмена последнего действия пользователя"_cp;
inline constexpr std::string_view kRedoActionName = "RedoAction";
inline constexpr std::string_view kRedoActionCaption = "Вернуть"_cp;
inline constexpr std::string_view kRedoActionHint = "Возврат последнего действия пользователя"_cp;
inline constexpr std::string_view kRedoActionImage = "arrows\\place";
inline constexpr std::string_view kUndoListActionName = "ShowUndoListAction";
inline constexpr std::string_view kUndoListCaption = "Список отмены"_cp;
inline constexpr std::string_view kUndoListHint = "Список действий для отмены"_cp;
inline constexpr std::string_view kUndoListImage = "scroll:arrows\\reference";
inline constexpr std::string_view kGoToSnapshotCaption = "Перейти к снимку"_cp;
inline constexpr std::string_view kGoToSnapshotImage = "execution";

inline constexpr std::string_view kUndoJobID = "409E3D1A72CC4BD19E81D2AB9634B70C";
inline constexpr std::string_view kRedoJobID = "9B809F6556B9414DB5F224D20AD499E3";
inline constexpr std::string_view kSnapshotJobID = "9677F339667B4406BA3E6C43CEFBE511";
inline constexpr std::string_view kSnapshotJobCaption = "Загрузка снимка"_cp;

// The undo file: key UndoFile of section Common, relative to the start folder.
inline constexpr std::string_view kUndoFileSection = "Common";
inline constexpr std::string_view kUndoFileKey = "UndoFile";
inline constexpr std::string_view kUndoFileDefault = "scenarioundo.stg";

inline constexpr uint32_t kUndoTimerMs = 5000;
inline constexpr uint32_t kUndoListRefreshMs = 1000;
inline constexpr int32_t kUndoListWidth = 200;

// The key of one form's history.
struct TFSFormAddr {
  int32_t IDT = 0;
  TGUID GUID;
  std::string Configuration;  // the GUID of the form configuration the open form came from
};

// The snapshot store: the counts, current numbers, descriptions and records of the histories.
class TFormSnapStoreCustom {
 public:
  virtual ~TFormSnapStoreCustom() = default;
  // ---- operations, in slot order ----
  // 0 when absent (or not a number).
  virtual int32_t LoadCount(const TFSFormAddr& key) = 0;
  virtual void SaveCount(const TFSFormAddr& key, int32_t count) = 0;
  virtual int32_t LoadCurrent(const TFSFormAddr& key) = 0;
  virtual void SaveCurrent(const TFSFormAddr& key, int32_t current) = 0;
  // Nothing when absent; a damaged entry raises.
  virtual TCellPtr LoadDescription(const TFSFormAddr& key, int32_t index) = 0;
  virtual void SaveDescription(const TFSFormAddr& key, int32_t index, const TCell* record) = 0;
  virtual TCellPtr LoadSnapshotRecord(const TFSFormAddr& key, int32_t index) = 0;
  virtual void SaveSnapshotRecord(const TFSFormAddr& key, int32_t index, const TCell* record) = 0;
};

// The store in a structured-storage container file. Each entry holds one whole cell.
class TFormSnapGPSSStore : public TFormSnapStoreCustom {
 public:
  // Opens the container for reading and writing, or creates it when the file does not exist; a file that
  // holds no container is replaced by a new one (logged).
  explicit TFormSnapGPSSStore(const std::string& fileName);
  ~TFormSnapGPSSStore() override;

  int32_t LoadCount(const TFSFormAddr& key) override;
  void SaveCount(const TFSFormAddr& key, int32_t count) override;
  int32_t LoadCurrent(const TFSFormAddr& key) override;
  void SaveCurrent(const TFSFormAddr& key, int32_t current) override;
  TCellPtr LoadDescription(const TFSFormAddr& key, int32_t index) override;
  void SaveDescription(const TFSFormAddr& key, int32_t index, const TCell* record) override;
  TCellPtr LoadSnapshotRecord(const TFSFormAddr& key, int32_t index) override;
  void SaveSnapshotRecord(const TFSFormAddr& key, int32_t index, const TCell* record) override;

  // The entry's path: "\<configuration>\<IDT>\<form GUID hex>\<item>" (and "\<index>" for indexed items).
  static std::string ItemPath(const TFSFormAddr& key, std::string_view item);
  static std::string IndexedPath(const TFSFormAddr& key, std::string_view item, int32_t index);
  platform::TStructuredStorage& Storage() const { return *storage_; }

 private:
  TCellPtr ReadCell(const std::string& path);
  void WriteCell(const std::string& path, const TCell* cell);
  std::unique_ptr<platform::TStructuredStorage> storage_;
};

// One snapshot.
class TFormUndoSnap {
 public:
  std::string Description;
  bool DescriptionLoaded = false;
  TCellPtr Record;        // in memory only until written, or after it was read back
  TMD5Digest Digest{};    // zero for a snapshot that came from the file
};

// The history of one form. Created from the store's count and current number (slots stay empty until
// needed); writes both back when freed.
class TFormSnapList {
 public:
  TFormSnapList(TFSFormAddr key, TFormSnapStoreCustom* store);
  ~TFormSnapList();
  TFormSnapList(const TFormSnapList&) = delete;
  TFormSnapList& operator=(const TFormSnapList&) = delete;

  const TFSFormAddr& Key() const { return key_; }
  int32_t Count() const { return static_cast<int32_t>(snapshots_.size()); }
  // 1-based number of the snapshot matching the form; 0 while empty.
  int32_t Current() const { return current_; }
  void SetCurrent(int32_t current) { current_ = current; }
  // The description of the 0-based snapshot (read from the store when not in memory).
  std::string Description(int32_t index);
  // The record of the 0-based snapshot, read from the store and kept when not in memory; none when it
  // cannot be read.
  const TCell* Record(int32_t index);
  // The in-memory snapshot (none while its slot is empty).
  TFormUndoSnap* Snapshot(int32_t index) const;
  // Steps 4-5 of taking a snapshot: drops it when its digest equals the current one's, else puts it after
  // the current one (cutting off the rest), writes it and keeps only its digest and description. True
  // when it was added.
  bool Add(std::unique_ptr<TFormUndoSnap> snapshot);

 private:
  TFormUndoSnap& Slot(int32_t index);

  TFSFormAddr key_;
  int32_t current_ = 0;
  std::vector<std::unique_ptr<TFormUndoSnap>> snapshots_;
  TFormSnapStoreCustom* store_;
};

// Every history of a designer session, over the store of the undo file.
class TFormSnaps {
 public:
  explicit TFormSnaps(const std::string& fileName);
  // Frees the histories (each writes its count and current number; errors ignored).
  ~TFormSnaps();
  TFormSnaps(const TFormSnaps&) = delete;
  TFormSnaps& operator=(const TFormSnaps&) = delete;

  // Made on first request.
  TFormSnapList& GetList(const TFSFormAddr& key);
  TFormSnapStoreCustom& Store() const { return *store_; }
  const std::string& FileName() const { return fileName_; }

 private:
  std::unique_ptr<TFormSnapGPSSStore> store_;
  std::string fileName_;
  // configuration → IDT → form GUID (32 hex digits) → history
  std::map<std::string, std::map<int32_t, std::map<std::string, std::unique_ptr<TFormSnapList>>>> index_;
};

class TSnapListDialog;

class TScenarioUndoPlugin : public TCoreClientPlugin {
  KX_CLASS(TScenarioUndoPlugin, TCoreClientPlugin)

 public:
  explicit TScenarioUndoPlugin(platform::TComponent* owner);
  ~TScenarioUndoPlugin() override;

  // The three actions join the desktop's action list.
  void AfterConstruction() override;
  // A designer's session: the undo file made anew, the signals connected, the timer on.
  void SessionStarted() override;
  // The timer off, the histories freed and the undo file deleted.
  void SessionStopped() override;

  // The front-most form of the form manager when its entity is a form entity; none.
  static TCustomFormEntity* ActiveForm();
  // The key of the form entity's history; false when its form address is not valid.
  static bool FormKey(const TCustomFormEntity& form, TFSFormAddr& key);

  void TakeSnapshot(std::string_view description);
  // The form's whole tree saved, compacted and digested as a snapshot with that description.
  static std::unique_ptr<TFormUndoSnap> MakeSnapshot(TCustomFormEntity& form, std::string_view description);
  // Outside design mode nothing; else a snapshot described by the present time (long time format).
  void TakeTimedSnapshot();
  void Undo();
  void Redo();
  // Restores the 0-based snapshot of the list dialog's form; its number becomes current.
  void GoToSnapshot(TCustomFormEntity& form, int32_t index);
  // Replaces the form's children by the record's entity tree; load errors mark the form.
  static void RestoreSnapshot(TCustomFormEntity& form, const TCell* record);
  // Opens the list window for the active form.
  void ShowUndoList();
  // Enabled exactly for a designer's session in design mode.
  void UpdateActionsEnabled();

  TFormSnaps* Snaps() const { return snaps_.get(); }
  TDesignAction* UndoAction() const { return undo_; }
  TDesignAction* RedoAction() const { return redo_; }
  TDesignAction* UndoListAction() const { return list_; }
  platform::TTimer& Timer() const { return *timer_; }
  TSnapListDialog* ListDialog() const { return dialog_; }

 protected:
  void Notification(platform::TComponent* component, platform::TOperation operation) override;

 private:
  TClientSession* Session() const;
  bool InDesignMode() const;
  void FormLoaded(platform::TComponent* sender, void* parameter);
  void ModeChanged(platform::TComponent* sender, void* parameter);
  void DisconnectSession();

  TDesignAction* undo_ = nullptr;
  TDesignAction* redo_ = nullptr;
  TDesignAction* list_ = nullptr;
  platform::TTimer* timer_ = nullptr;
  std::unique_ptr<TFormSnaps> snaps_;
  TSnapListDialog* dialog_ = nullptr;
  TClientSession* connected_ = nullptr;
};

// Adds nothing to the base mapper.
class TScenarioUndoActionMapper : public TCustomActionMapper {
  KX_CLASS(TScenarioUndoActionMapper, TCustomActionMapper)

 public:
  using TCustomActionMapper::TCustomActionMapper;
};

// "Список отмены": one radio item per snapshot of the bound form, the current one checked; rebuilt every
// second and after each jump. A double click, Enter or a click on a radio item jumps.
class TSnapListDialog : public TKxCustomListDialog {
  KX_CLASS(TSnapListDialog, TKxCustomListDialog)

 public:
  TSnapListDialog(platform::TComponent* owner, TScenarioUndoPlugin* plugin, TCustomFormEntity* form);
  ~TSnapListDialog() override;

  void FirstShow() override;
  // Adds or removes items to match the count; texts and the checked item brought up to date.
  void Rebuild();
  // Jumps to the selected item's snapshot.
  void GoToSelected();

  TKxAction* GoToAction() const { return goTo_; }
  TCustomFormEntity* Form() const { return form_; }
  platform::TTimer& RefreshTimer() const { return *timer_; }

 protected:
  void Notification(platform::TComponent* component, platform::TOperation operation) override;

 private:
  void UpdateGoTo();
  void ItemChecked(TKxRadioItem* item);

  TScenarioUndoPlugin* plugin_;
  TCustomFormEntity* form_;
  TKxAction* goTo_ = nullptr;
  platform::TTimer* timer_ = nullptr;
  bool rebuilding_ = false;
};

// The plugin into PluginClasses (when started) and the mapper into ActionMapperClassList, once.
void RegisterScenarioUndoPlugin();

}  // namespace kx
