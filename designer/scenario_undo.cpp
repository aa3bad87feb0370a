/*
 * Keeps an undo history for each designed form as snapshots of its whole tree, written to a
 * structured storage file that lives for one session. The timer and the form-loaded and
 * mode-changed signals take snapshots of the active form, and one equal to the current snapshot is
 * dropped. Undo, redo and the list dialog choose a snapshot by its 0-based index and load it back
 * into the form. A history's current number is 1-based, with 0 for none, so the current snapshot
 * has index current - 1. The history objects use the store until they are destroyed, so they must
 * go before it.
 */
#include "designer/scenario_undo.h"

#include <cstdio>

#include "controls/kx_action.h"
#include "controls/kx_form.h"
#include "controls/kx_tree.h"
#include "controls/tree_search.h"
#include "foundation/config.h"
#include "foundation/file_services.h"
#include "foundation/job_manager.h"
#include "foundation/obj_container.h"
#include "foundation/obj_maker.h"
#include "foundation/sys_log.h"
#include "objmodel/form_conf.h"
#include "objmodel/om_addresses.h"
#include "objmodel/signals.h"
#include "platform/clock.h"
#include "platform/struct_storage.h"
#include "platform/ui/application.h"
#include "platform/ui/messages.h"
#include "scenario/app_signals.h"
#include "scenario/client_session.h"
#include "scenario/form_plugin.h"
#include "scenario/sc_common.h"
#include "scenario/sc_entity.h"
#include "scenario/sc_entity_tree.h"
#include "scenario/entity_session.h"
#include "scenario/sc_registries.h"
#include "scenario/transport.h"  // completes the application's connection type

namespace kx {
namespace {

constexpr std::string_view kUndoChannel = "ScenarioUndo";
constexpr std::string_view kUndoFileReplaced = "Файл отмены %s не является хранилищем и создан заново"_cp;
constexpr std::string_view kUndoStopError = "Ошибка при закрытии истории отмены: %s"_cp;
constexpr std::string_view kSnapshotUnreadable = "Снимок %d формы не прочитан: %s"_cp;

// Entity kinds 1-4 for undo and redo, 2 for the list (bit k: offered for entity kind k).
constexpr uint8_t kUndoKinds = (1 << 1) | (1 << 2) | (1 << 3) | (1 << 4);
constexpr uint8_t kUndoListKinds = 1 << 2;

// Entry names below a form's path: "count" and "current" each hold one INT cell, while "descr" and
// "res" have one entry per snapshot index below them.
constexpr std::string_view kCountItem = "count";
constexpr std::string_view kCurrentItem = "current";
constexpr std::string_view kDescrItem = "descr";
constexpr std::string_view kResItem = "res";

// The form's configuration as a path part: a form loaded without a known configuration is kept under
// the base configuration's name (an empty part is no valid path).
std::string ConfigurationPart(const std::string& configuration) {
  return configuration.empty() ? std::string(kBaseConfGUID) : configuration;
}

// The long time of the present moment: "h:mm:ss".
std::string LongTimeNow() {
  const platform::LocalDateTime now = platform::Clock().Now();
  char text[16];
  // Only minutes and seconds are padded, so five past nine and seven seconds gives "9:05:07".
  std::snprintf(text, sizeof text, "%d:%02d:%02d", now.hour, now.minute, now.second);
  return text;
}

// The digest covers the cell's bytes as saved, so two trees count as equal only when they are
// saved byte for byte alike.
TMD5Digest DigestOfCell(const TCell* cell) { return MD5OfBuffer(cell, GetCellSize(cell)); }

// Add takes an all-zero digest as unknown, so such a snapshot is not used to reject a new one as a
// duplicate.
bool IsZeroDigest(const TMD5Digest& digest) {
  for (uint8_t b : digest)
    if (b != 0) return false;
  return true;
}

// The text goes into field 1, the field TFormSnapList::Description reads back; the two must stay
// in step.
TCellPtr MakeDescriptionRecord(std::string_view description) {
  TObjMaker record(TObjMaker::CreateWith, true, CELL_OBJECT, true);
  record.SetStr(1, description);
  return TCellPtr(record.ExtractObject(true));
}

}  // namespace

// =============================================================================================
// TFormSnapGPSSStore

TFormSnapGPSSStore::TFormSnapGPSSStore(const std::string& fileName)
    : storage_(std::make_unique<platform::TStructuredStorage>()) {
  // A missing file is created, a file of another format is logged and created anew, and an
  // existing storage is opened with its contents kept. The format is tested before the ReadWrite
  // open, which expects a storage.
  if (!FileExists(fileName)) {
    storage_->Initialize(fileName, platform::TStorageMode::Create);
    return;
  }
  if (!platform::TStructuredStorage::IsStructuredStorage(fileName)) {
    TSysLog::WriteFmtTo(kUndoChannel, kUndoFileReplaced, {fileName});
    storage_->Initialize(fileName, platform::TStorageMode::Create);
    return;
  }
  storage_->Initialize(fileName, platform::TStorageMode::ReadWrite);
}

TFormSnapGPSSStore::~TFormSnapGPSSStore() = default;

// For IDT 12 and the item "count" the path is "\<configuration>\12\<GUID in hex>\count". The
// configuration is part of it, so the same form in two configurations has two separate histories.
std::string TFormSnapGPSSStore::ItemPath(const TFSFormAddr& key, std::string_view item) {
  return "\\" + ConfigurationPart(key.Configuration) + "\\" + std::to_string(key.IDT) + "\\" + GUIDToHex(key.GUID) +
         "\\" + std::string(item);
}

// The index is the 0-based one: the first snapshot's tree lies under "res\0" and its description
// under "descr\0".
std::string TFormSnapGPSSStore::IndexedPath(const TFSFormAddr& key, std::string_view item, int32_t index) {
  return ItemPath(key, item) + "\\" + std::to_string(index);
}

// A missing entry gives null rather than an error, which lets the Load methods answer 0 or an
// absent record for a form that has no history yet.
TCellPtr TFormSnapGPSSStore::ReadCell(const std::string& path) {
  std::string bytes;
  if (!storage_->ReadFile(path, bytes)) return nullptr;
  return CellFromEntryBytes(bytes, path);
}

void TFormSnapGPSSStore::WriteCell(const std::string& path, const TCell* cell) {
  storage_->WriteFile(path, std::string_view(reinterpret_cast<const char*>(cell), GetCellSize(cell)));
}

// A missing entry or one that is no INT reads as 0, that is, as an empty history.
int32_t TFormSnapGPSSStore::LoadCount(const TFSFormAddr& key) {
  TCellPtr cell = ReadCell(ItemPath(key, kCountItem));
  return cell && GetCellType(cell.get()) == CELL_INT ? ReadIntCell(cell.get()) : 0;
}

void TFormSnapGPSSStore::SaveCount(const TFSFormAddr& key, int32_t count) {
  TCellPtr cell(MakeIntCell(count));
  WriteCell(ItemPath(key, kCountItem), cell.get());
}

int32_t TFormSnapGPSSStore::LoadCurrent(const TFSFormAddr& key) {
  TCellPtr cell = ReadCell(ItemPath(key, kCurrentItem));
  return cell && GetCellType(cell.get()) == CELL_INT ? ReadIntCell(cell.get()) : 0;
}

void TFormSnapGPSSStore::SaveCurrent(const TFSFormAddr& key, int32_t current) {
  TCellPtr cell(MakeIntCell(current));
  WriteCell(ItemPath(key, kCurrentItem), cell.get());
}

TCellPtr TFormSnapGPSSStore::LoadDescription(const TFSFormAddr& key, int32_t index) {
  return ReadCell(IndexedPath(key, kDescrItem, index));
}

void TFormSnapGPSSStore::SaveDescription(const TFSFormAddr& key, int32_t index, const TCell* record) {
  WriteCell(IndexedPath(key, kDescrItem, index), record);
}

TCellPtr TFormSnapGPSSStore::LoadSnapshotRecord(const TFSFormAddr& key, int32_t index) {
  return ReadCell(IndexedPath(key, kResItem, index));
}

void TFormSnapGPSSStore::SaveSnapshotRecord(const TFSFormAddr& key, int32_t index, const TCell* record) {
  WriteCell(IndexedPath(key, kResItem, index), record);
}

// =============================================================================================
// TFormSnapList

TFormSnapList::TFormSnapList(TFSFormAddr key, TFormSnapStoreCustom* store) : key_(std::move(key)), store_(store) {
  // A history left in the file (none after a fresh start) keeps its count and current number.
  const int32_t count = std::max(0, store_->LoadCount(key_));
  // The slots start out null, and Slot fills one when its description or record is first asked
  // for, so opening a long history reads none of its trees.
  snapshots_.resize(static_cast<size_t>(count));
  // The clamp keeps the current number within the list: with 3 snapshots a stored 7 becomes 3 and
  // a stored -1 becomes 0.
  current_ = std::clamp(store_->LoadCurrent(key_), 0, count);
}

TFormSnapList::~TFormSnapList() {
  try {
    // The two numbers are written only here, not by Add or SetCurrent, so the file's own count
    // lags behind while the list lives. An exception must not leave a destructor, hence the catch
    // that only logs.
    store_->SaveCurrent(key_, current_);
    store_->SaveCount(key_, Count());
  } catch (const std::exception& e) {
    TSysLog::WriteFmtTo(kUndoChannel, kUndoStopError, {std::string(e.what())});
  }
}

// Null has two meanings: the index is out of range, or the slot exists but nothing has been loaded
// into it yet. Add relies on the first when the history is empty and it asks for index -1.
TFormUndoSnap* TFormSnapList::Snapshot(int32_t index) const {
  if (index < 0 || index >= Count()) return nullptr;
  return snapshots_[static_cast<size_t>(index)].get();
}

// The index must already be in range, since at() raises otherwise; callers check it first.
TFormUndoSnap& TFormSnapList::Slot(int32_t index) {
  std::unique_ptr<TFormUndoSnap>& slot = snapshots_.at(static_cast<size_t>(index));
  if (!slot) slot = std::make_unique<TFormUndoSnap>();
  return *slot;
}

std::string TFormSnapList::Description(int32_t index) {
  if (index < 0 || index >= Count()) return {};
  TFormUndoSnap& snap = Slot(index);
  if (!snap.DescriptionLoaded) {
    // Set before the read, so an unreadable description is logged once and stays empty; the dialog
    // asks for every description at each refresh and would otherwise log it each time.
    snap.DescriptionLoaded = true;
    try {
      TCellPtr record = store_->LoadDescription(key_, index);
      if (record && GetCellType(record.get()) == CELL_OBJECT) {
        TObjMaker view(record.get(), false);
        snap.Description = view.GetStr(1);
      }
    } catch (const std::exception& e) {
      TSysLog::WriteFmtTo(kUndoChannel, kSnapshotUnreadable, {index + 1, std::string(e.what())});
    }
  }
  return snap.Description;
}

// Gives the tree of a snapshot, reading it from the store when it is not in memory. A failed read
// leaves the slot empty, so the next call tries again. The pointer belongs to the slot and is good
// only until Add drops that snapshot.
const TCell* TFormSnapList::Record(int32_t index) {
  if (index < 0 || index >= Count()) return nullptr;
  TFormUndoSnap& snap = Slot(index);
  if (!snap.Record) {
    try {
      TCellPtr record = store_->LoadSnapshotRecord(key_, index);
      if (record && GetCellType(record.get()) == CELL_OBJECT) snap.Record = std::move(record);
    } catch (const std::exception& e) {
      TSysLog::WriteFmtTo(kUndoChannel, kSnapshotUnreadable, {index + 1, std::string(e.what())});
    }
  }
  return snap.Record.get();
}

// Appends after the current snapshot, not at the end, and cuts off what lay ahead. With 5
// snapshots and current 3, the new one takes index 3, the old ones at 3 and 4 go, and both count
// and current become 4. Only the current snapshot is compared, so a return to an older state is
// still recorded. False means nothing was added.
bool TFormSnapList::Add(std::unique_ptr<TFormUndoSnap> snapshot) {
  if (TFormUndoSnap* current = Snapshot(current_ - 1);
      current && !IsZeroDigest(current->Digest) && current->Digest == snapshot->Digest)
    return false;
  const int32_t index = current_;
  // The entries go to the file first: a failed write leaves the history as it was.
  TCellPtr description = MakeDescriptionRecord(snapshot->Description);
  store_->SaveDescription(key_, index, description.get());
  store_->SaveSnapshotRecord(key_, index, snapshot->Record.get());
  // The tree is in the file now and Record reads it back when needed; only the digest and
  // description stay in memory.
  snapshot->Record.reset();
  snapshot->DescriptionLoaded = true;
  snapshots_.resize(static_cast<size_t>(index));
  snapshots_.push_back(std::move(snapshot));
  current_ = index + 1;
  return true;
}

// =============================================================================================
// TFormSnaps

TFormSnaps::TFormSnaps(const std::string& fileName)
    : store_(std::make_unique<TFormSnapGPSSStore>(fileName)), fileName_(fileName) {}

TFormSnaps::~TFormSnaps() {
  // Each history writes its count and current number (its own errors are logged and ignored).
  index_.clear();
}

// Makes the list at the first request, which reads any count and current number the store holds
// for the form. The list is held by pointer, so the reference stays good while other forms are
// added.
TFormSnapList& TFormSnaps::GetList(const TFSFormAddr& key) {
  std::unique_ptr<TFormSnapList>& list = index_[key.Configuration][key.IDT][GUIDToHex(key.GUID)];
  if (!list) list = std::make_unique<TFormSnapList>(key, store_.get());
  return *list;
}

// =============================================================================================
// TScenarioUndoPlugin

TScenarioUndoPlugin::TScenarioUndoPlugin(platform::TComponent* owner) : TCoreClientPlugin(owner) {
  Caption = std::string(kUndoPluginCaption);
  Description = std::string(kUndoPluginDescription);
  Group = std::string(kUndoPluginGroup);
  ImageName = std::string(kUndoPluginImage);
  // Undo and redo run after the event that asked for them has been handled.
  const auto posted = [this](TDeferredMethod method) {
    // Undo and redo free the form's children, and one of those could still be handling the event.
    // Without an application there is no queue to post to, so the method runs at once.
    return [this, method](TObject*) {
      if (TClientApplication* app = GetClientApplication())
        app->PostCall(method);
      else
        method.Code(method.Object);
    };
  };
  undo_ = TDesignAction::CreateNamed(this, kUndoKinds, kUndoActionName, kUndoActionCaption, kUndoActionHint,
                                     kUndoPluginImage, posted(DeferredMethod<&TScenarioUndoPlugin::Undo>(this)),
                                     platform::ShortCut('Z', ssCtrl));
  redo_ = TDesignAction::CreateNamed(this, kUndoKinds, kRedoActionName, kRedoActionCaption, kRedoActionHint,
                                     kRedoActionImage, posted(DeferredMethod<&TScenarioUndoPlugin::Redo>(this)),
                                     platform::ShortCut('Z', ssCtrl | ssShift));
  list_ = TDesignAction::CreateNamed(this, kUndoListKinds, kUndoListActionName, kUndoListCaption, kUndoListHint,
                                     kUndoListImage, [this](TObject*) { ShowUndoList(); },
                                     platform::ShortCut('U', ssCtrl));
  for (TDesignAction* action : {undo_, redo_, list_}) action->SetCategory(std::string(kUndoPluginGroup));
  timer_ = new platform::TTimer(this);
  // Stays off until SessionStarted has made a history store for a designer user.
  timer_->SetEnabled(false);
  timer_->SetInterval(kUndoTimerMs);
  timer_->OnTimer = [this](TObject*) { TakeTimedSnapshot(); };
  UpdateActionsEnabled();
}

TScenarioUndoPlugin::~TScenarioUndoPlugin() {
  timer_->SetEnabled(false);
  if (dialog_) {
    // The notification is removed and the pointer cleared before the dialog is freed, so its end
    // does not come back through Notification and nothing here can reach it half destroyed.
    RemoveFreeNotification(dialog_);
    TSnapListDialog* dialog = dialog_;
    dialog_ = nullptr;
    dialog->Free();
  }
  DisconnectSession();
}

void TScenarioUndoPlugin::AfterConstruction() {
  TCoreClientPlugin::AfterConstruction();
  if (TClientApplication* app = GetClientApplication(); app && app->GetDesktop()) app->AddActions({undo_, redo_, list_});
}

// Null when there is no application, no session, or a session of another class; the callers treat
// all three as not being in design mode.
TClientSession* TScenarioUndoPlugin::Session() const {
  TClientApplication* app = GetClientApplication();
  return app ? dynamic_cast<TClientSession*>(app->GetClientSession()) : nullptr;
}

bool TScenarioUndoPlugin::InDesignMode() const {
  TClientSession* session = Session();
  return session && !session->RunMode();
}

// Must run again whenever the session or its mode changes, because the enabled state is not
// computed on demand; start, stop and the mode signal call it.
void TScenarioUndoPlugin::UpdateActionsEnabled() {
  TClientSession* session = Session();
  const bool enabled = session && !session->RunMode() && session->IsDesignerUser();
  for (TDesignAction* action : {undo_, redo_, list_}) action->SetEnabled(enabled);
}

void TScenarioUndoPlugin::SessionStarted() {
  TCoreClientPlugin::SessionStarted();
  TClientSession* session = Session();
  // For other users snaps_ stays null, and that alone turns TakeSnapshot, Undo, Redo, GoToSnapshot
  // and ShowUndoList into calls that do nothing.
  if (session && session->IsDesignerUser()) {
    const std::string fileName = ExpandFromStartDir(
        GetConfigValue(kUndoFileSection, kUndoFileKey).GetString(kUndoFileDefault));
    // A file left by a session that ended abnormally goes.
    if (FileExists(fileName)) DeleteFile(fileName);
    snaps_ = std::make_unique<TFormSnaps>(fileName);
    // Drops the connections of an earlier start first, so that one signal does not take its
    // snapshot twice.
    DisconnectSession();
    Connections()->Connect(session->OnFormLoaded(), SignalMethod<&TScenarioUndoPlugin::FormLoaded>(this));
    Connections()->Connect(session->OnModeChanged(), SignalMethod<&TScenarioUndoPlugin::ModeChanged>(this));
    connected_ = session;
    timer_->SetEnabled(true);
  }
  UpdateActionsEnabled();
}

void TScenarioUndoPlugin::SessionStopped() {
  TCoreClientPlugin::SessionStopped();
  // The order matters: the timer, the signals and the dialog all reach into snaps_, so they are
  // stopped before it is destroyed.
  timer_->SetEnabled(false);
  DisconnectSession();
  if (dialog_) {
    RemoveFreeNotification(dialog_);
    TSnapListDialog* dialog = dialog_;
    dialog_ = nullptr;
    dialog->Free();
  }
  if (snaps_) {
    // Copied because the name goes with snaps_, while the file can be deleted only after the store
    // has let go of it.
    const std::string fileName = snaps_->FileName();
    try {
      snaps_.reset();
    } catch (const std::exception& e) {
      snaps_.release();  // NOLINT: a destructor that raised is not run twice
      TSysLog::WriteFmtTo(kUndoChannel, kUndoStopError, {std::string(e.what())});
    }
    if (FileExists(fileName)) DeleteFile(fileName);
  }
  UpdateActionsEnabled();
}

void TScenarioUndoPlugin::DisconnectSession() {
  // A second call finds connected_ null and returns, so SessionStopped followed by the destructor
  // does no harm.
  if (!connected_ || !HasConnections()) {
    connected_ = nullptr;
    return;
  }
  Connections()->DisconnectMethod(SignalMethod<&TScenarioUndoPlugin::FormLoaded>(this));
  Connections()->DisconnectMethod(SignalMethod<&TScenarioUndoPlugin::ModeChanged>(this));
  connected_ = nullptr;
}

// Gives a newly opened form its starting point, without which a first undo would have nothing to
// return to. The sender is ignored: the snapshot is of the form that is active at that moment.
void TScenarioUndoPlugin::FormLoaded(platform::TComponent*, void*) { TakeTimedSnapshot(); }

void TScenarioUndoPlugin::ModeChanged(platform::TComponent*, void*) {
  // TakeTimedSnapshot checks the mode itself, so this records something only if the session is in
  // design mode when the signal arrives.
  TakeTimedSnapshot();
  UpdateActionsEnabled();
}

void TScenarioUndoPlugin::Notification(platform::TComponent* component, platform::TOperation operation) {
  TCoreClientPlugin::Notification(component, operation);
  // A dialog that is destroyed from elsewhere clears the pointer here; Undo, Redo and GoToSnapshot
  // would otherwise rebuild a freed object.
  if (operation == platform::opRemove && component == dialog_) dialog_ = nullptr;
}

// Takes the form manager's entry 0 as the active form. Null when no form is open or when its
// control belongs to no form entity.
TCustomFormEntity* TScenarioUndoPlugin::ActiveForm() {
  TKxFormManager& manager = FormManager();
  if (manager.GetCount() == 0) return nullptr;
  return dynamic_cast<TCustomFormEntity*>(EntityOfControl(manager.GetForm(0)));
}

// False, with the key untouched, for a form without a valid address; such a form has no history.
// The configuration may be empty here, as ItemPath replaces it.
bool TScenarioUndoPlugin::FormKey(const TCustomFormEntity& form, TFSFormAddr& key) {
  const TOMFormAddr* address = form.GetFormAddr();
  if (!address || !address->IsValid()) return false;
  key.IDT = address->IDT;
  key.GUID = address->UIDF;
  key.Configuration = form.ConfigurationId();
  return true;
}

namespace {

// The form's whole tree as a compacted record.
TCellPtr SaveFormTree(TCustomFormEntity& form) {
  TObjMaker record(TObjMaker::CreateWith, true, kFormResourceRecordType, true);
  if (TClientSession* session = form.GetClientSession())
    session->SaveEntity(record, form, 0);
  else
    SaveEntityTree(record, form, 0);
  return TCellPtr(record.ExtractObject(true));
}

// Restores the 0-based snapshot and makes it the current one. Its digest becomes that of the tree the
// form now saves: a tree read back may save a little differently (edit orders renumbered, defaults
// dropped), and the next timed snapshot must not take that for a change and cut off what can be redone.
void RestoreAt(TFormSnapList& list, TCustomFormEntity& form, int32_t index) {
  // A snapshot that cannot be read leaves the form and the current number as they are.
  const TCell* record = list.Record(index);
  if (!record) return;
  TScenarioUndoPlugin::RestoreSnapshot(form, record);
  list.SetCurrent(index + 1);
  if (TFormUndoSnap* snap = list.Snapshot(index)) {
    // Only the digest in memory is renewed; the stored tree stays as it was first saved.
    TCellPtr now = SaveFormTree(form);
    snap->Digest = DigestOfCell(now.get());
  }
}

}  // namespace

void TScenarioUndoPlugin::TakeSnapshot(std::string_view description) {
  if (!snaps_) return;
  TCustomFormEntity* form = ActiveForm();
  TFSFormAddr key;
  if (!form || !FormKey(*form, key)) return;
  snaps_->GetList(key).Add(MakeSnapshot(*form, description));
}

std::unique_ptr<TFormUndoSnap> TScenarioUndoPlugin::MakeSnapshot(TCustomFormEntity& form, std::string_view description) {
  auto snapshot = std::make_unique<TFormUndoSnap>();
  snapshot->Description = std::string(description);
  snapshot->Record = SaveFormTree(form);
  // Must be taken here, while the tree is in memory, because Add releases the record once it is
  // written.
  snapshot->Digest = DigestOfCell(snapshot->Record.get());
  return snapshot;
}

void TScenarioUndoPlugin::TakeTimedSnapshot() {
  if (!InDesignMode()) return;
  TakeSnapshot(LongTimeNow());
}

void TScenarioUndoPlugin::RestoreSnapshot(TCustomFormEntity& form, const TCell* record) {
  if (!record) return;
  // Only the children are replaced and the form object stays, so the callers' references and the
  // dialog's pointer to it remain valid.
  form.FreeChildren();
  TObjMaker view(const_cast<PCell>(record), false);
  bool loadErrors = false;
  if (TClientSession* session = form.GetClientSession())
    session->LoadEntity(view, &form, 0, nullptr, nullptr, loadErrors);
  else if (IEntitySession* entitySession = form.GetSession())
    LoadEntityTree(*entitySession, view, &form, 0, nullptr, nullptr, loadErrors);
  if (loadErrors) form.SetLoadErrors(true);
}

void TScenarioUndoPlugin::Undo() {
  if (!snaps_ || !InDesignMode()) return;
  TCustomFormEntity* form = ActiveForm();
  TFSFormAddr key;
  if (!form || !FormKey(*form, key)) return;
  TLongJob job(kUndoJobID, kUndoActionHint, 2, 0, 0);
  // Records edits made since the last snapshot, so that redo can bring them back. With current 3
  // and an edited form, Add makes current 4, undo restores index 2 and current is 3 again; redo
  // then restores index 3. With an unedited form Add refuses, and undo goes from 3 to 2.
  TakeTimedSnapshot();
  TFormSnapList& list = snaps_->GetList(key);
  // At 1 the form already shows its oldest snapshot, and at 0 there is none.
  if (list.Current() <= 1) return;
  RestoreAt(list, *form, list.Current() - 2);
  if (dialog_) dialog_->Rebuild();
}

void TScenarioUndoPlugin::Redo() {
  if (!snaps_ || !InDesignMode()) return;
  TCustomFormEntity* form = ActiveForm();
  TFSFormAddr key;
  if (!form || !FormKey(*form, key)) return;
  TLongJob job(kRedoJobID, kRedoActionHint, 2, 0, 0);
  // If the form was edited after an undo, this cuts off the snapshots ahead: current 2 of 4
  // becomes 3 of 3 and the test below finds nothing to redo. An unedited form keeps them, thanks
  // to the digest RestoreAt renewed.
  TakeTimedSnapshot();
  TFormSnapList& list = snaps_->GetList(key);
  if (list.Current() >= list.Count()) return;
  // The current number is 1-based, so used as an index it already names the next snapshot.
  RestoreAt(list, *form, list.Current());
  if (dialog_) dialog_->Rebuild();
}

// Takes no snapshot first, unlike Undo and Redo: for an edited form Add would cut off the
// snapshots after the current one, and the chosen index might no longer exist. Going back keeps
// the later ones, so the user can move forward again.
void TScenarioUndoPlugin::GoToSnapshot(TCustomFormEntity& form, int32_t index) {
  TFSFormAddr key;
  if (!snaps_ || !FormKey(form, key)) return;
  TFormSnapList& list = snaps_->GetList(key);
  if (index < 0 || index >= list.Count()) return;
  TLongJob job(kSnapshotJobID, kSnapshotJobCaption, 2, 0, 0);
  RestoreAt(list, form, index);
  if (dialog_) dialog_->Rebuild();
}

void TScenarioUndoPlugin::ShowUndoList() {
  if (!snaps_ || !InDesignMode()) return;
  TCustomFormEntity* form = ActiveForm();
  TFSFormAddr key;
  if (!form || !FormKey(*form, key)) return;
  // A dialog is bound to the form it was made for, so an open one is replaced instead of being
  // shown again.
  if (dialog_) {
    RemoveFreeNotification(dialog_);
    TSnapListDialog* old = dialog_;
    dialog_ = nullptr;
    old->Free();
  }
  // It has no owner, so the plugin must free it itself; dialog_ is set only after Show has
  // succeeded, and the catch frees it before that.
  auto* dialog = new TSnapListDialog(nullptr, this, form);
  try {
    // On the parent of the form panel that holds the form, placed by the form's control.
    auto* control = dynamic_cast<platform::TControl*>(form->GetControl());
    platform::TWinControl* parent = control ? control->Parent() : nullptr;
    if (!parent && platform::Application) parent = platform::Application->MainForm();
    if (parent) dialog->SetParent(parent);
    if (control) dialog->SetPlacementAnchor(control);
    dialog->Show();
  } catch (...) {
    dialog->Free();
    throw;
  }
  dialog_ = dialog;
  FreeNotification(dialog_);
}

// =============================================================================================
// TSnapListDialog

TSnapListDialog::TSnapListDialog(platform::TComponent* owner, TScenarioUndoPlugin* plugin, TCustomFormEntity* form)
    : TKxCustomListDialog(owner), plugin_(plugin), form_(form) {
  if (TKxTextContainer* caption = GetCaption()) caption->SetText(kUndoListCaption);
  if (TKxImageContainer* icon = GetIcon()) icon->SetImageAddr(kUndoListImage);
  SetWidth(kUndoListWidth);
  SetButtons(0);
  if (ToolBar()) ToolBar()->SetVisible(false);
  TKxTree* tree = Tree();
  tree->SetFlatListLook();
  tree->SetStripedRows(true);
  goTo_ = TKxAction::CreateWithShortCut(this, kGoToSnapshotCaption, kGoToSnapshotImage, 0,
                                        [this](TObject*) { GoToSelected(); });
  tree->DblClickAction = goTo_;
  tree->EnterAction = goTo_;
  tree->OnChange = [this](TObject*) { UpdateGoTo(); };
  timer_ = new platform::TTimer(this);
  timer_->SetInterval(kUndoListRefreshMs);
  // Timed snapshots are added without telling the dialog, so it looks for new ones by itself.
  timer_->OnTimer = [this](TObject*) { Rebuild(); };
  if (form_) FreeNotification(form_);
  UpdateGoTo();
}

TSnapListDialog::~TSnapListDialog() {
  timer_->SetEnabled(false);
  // The tree outlives this destructor's body and could still report a change, which would call
  // into a dialog already being taken apart.
  if (Tree()) Tree()->OnChange = nullptr;
  // The component's notification, not the panel's free notifications (which hide its name here).
  if (form_) platform::TComponent::RemoveFreeNotification(form_);
}

void TSnapListDialog::Notification(platform::TComponent* component, platform::TOperation operation) {
  TKxCustomListDialog::Notification(component, operation);
  if (operation == platform::opRemove && component == form_) {
    // The dialog may stay open after its form has gone; with form_ null the row handlers do
    // nothing and a rebuild would empty the list.
    form_ = nullptr;
    timer_->SetEnabled(false);
  }
}

void TSnapListDialog::FirstShow() {
  // The rows must exist before the loop below can look for the checked one, which is the form's
  // current snapshot.
  Rebuild();
  TKxCustomListDialog::FirstShow();
  TKxTree* tree = Tree();
  for (int32_t i = 0; i < tree->Items().Count(); ++i)
    if (auto* item = dynamic_cast<TKxRadioItem*>(tree->Items().GetItem(i)); item && item->Checked()) {
      tree->SelectItem(item);
      tree->FocusItem(item);
      break;
    }
  UpdateGoTo();
  SetActiveControl(tree);
  timer_->SetEnabled(true);
}

// Brings the rows in line with the history, row i standing for snapshot index i. Rows are added or
// removed only at the end and the others are updated in place, so a refresh on the timer does not
// disturb the user's selection. Without a form, store or valid key the list becomes empty.
void TSnapListDialog::Rebuild() {
  TKxTree* tree = Tree();
  TFSFormAddr key;
  TFormSnaps* snaps = plugin_ ? plugin_->Snaps() : nullptr;
  const bool bound = form_ && snaps && TScenarioUndoPlugin::FormKey(*form_, key);
  TFormSnapList* list = bound ? &snaps->GetList(key) : nullptr;
  const int32_t count = list ? list->Count() : 0;
  // SetChecked below can fire a row's OnChange; the flag keeps ItemChecked from taking that for a
  // user's choice and restoring a snapshot in the middle of the rebuild.
  rebuilding_ = true;
  tree->BeginUpdate();
  // Undoes both states even if reading a description raises. The flag falls after EndUpdate, so
  // changes reported by that call are ignored too.
  struct TEnd {
    TSnapListDialog* d;
    ~TEnd() {
      d->Tree()->EndUpdate();
      d->rebuilding_ = false;
    }
  } end{this};
  while (tree->Items().Count() > count) tree->Items().Delete(tree->Items().Count() - 1);
  while (tree->Items().Count() < count) {
    auto* item = TKxTreeItem::CreateIn<TKxRadioItem>(tree);
    item->OnChange = [this, item](TObject*) { ItemChecked(item); };
  }
  for (int32_t i = 0; i < count; ++i) {
    auto* item = static_cast<TKxRadioItem*>(tree->Items().GetItem(i));
    const std::string text = list->Description(i);
    if (item->Text() != text) item->SetText(text);
    // With current 3 the row at index 2 is checked; with current 0 no row is.
    item->SetChecked(i + 1 == list->Current());
  }
  UpdateGoTo();
}

void TSnapListDialog::ItemChecked(TKxRadioItem* item) {
  // When the mark moves, the row that loses it may report a change as well; only a checked row
  // leads to a restore.
  if (rebuilding_ || !item->Checked() || !form_ || !plugin_) return;
  const int32_t index = Tree()->Items().IndexOf(item);
  if (index >= 0) plugin_->GoToSnapshot(*form_, index);
}

// Restores the selected row without touching its mark; the rebuild at the end of GoToSnapshot
// moves it.
void TSnapListDialog::GoToSelected() {
  TKxCustomTreeItem* selected = Tree()->GetSelectedItem();
  if (!selected || !form_ || !plugin_) return;
  const int32_t index = Tree()->Items().IndexOf(selected);
  if (index >= 0) plugin_->GoToSnapshot(*form_, index);
}

void TSnapListDialog::UpdateGoTo() {
  if (goTo_) goTo_->SetEnabled(Tree() && Tree()->GetSelectedItem() != nullptr);
}

// =============================================================================================

void RegisterScenarioUndoPlugin() {
  // Each class is looked up by name before it is registered, so repeated calls add nothing. The
  // plugin class is skipped while the plugin registry has not started, but the action mapper is
  // registered regardless.
  if (PluginClassesStarted() && !PluginClasses().FindClassOrNil(TScenarioUndoPlugin::StaticClass().Name()))
    PluginClasses().RegisterClass(TScenarioUndoPlugin::StaticClass());
  TClassList& mappers = ActionMapperClassList();
  if (!mappers.FindClassOrNil(TScenarioUndoActionMapper::StaticClass().Name()))
    mappers.RegisterClass(TScenarioUndoActionMapper::StaticClass());
}

}  // namespace kx
