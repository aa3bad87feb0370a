/*
 * Turns an attribute's 4-byte value into a document id and drives the document actions from it.
 * When the value changes, ValueChanged drops the cached id and name; CurrentDocumentId then reads
 * the value through ReadAttrValue and BlobIdOfValue on the next demand. UpdateActions looks the id
 * up in the store, lets BlobActionStates decide from the holder and the user, and applies the
 * result with SetStates. The handlers work on the same cached id, and those that pick another
 * document end in SetDocument, which writes the value and empties the cache.
 */
#include "plugins/blob_attr.h"

#include <cstring>
#include <memory>
#include <string>

#include "controls/kx_action.h"
#include "foundation/cells.h"
#include "foundation/format.h"
#include "foundation/sys_log.h"
#include "objmodel/declaration.h"
#include "objmodel/meta_constructor.h"
#include "objmodel/types.h"
#include "objmodel/value_views.h"
#include "plugins/blob_dialogs.h"
#include "plugins/blob_store_plugin.h"
#include "scenario/cl_data_source.h"
#include "scenario/client_session.h"
#include "scenario/entity_session.h"
#include "values/path_atoms.h"

namespace kx {
namespace {

void BlobAttrLog(std::string_view text) { TSysLog::WriteTo(kBlobAttrChannel, text); }

}  // namespace

int32_t BlobIdOfValue(const TCustomVal* value, int32_t* badSize) {
  // Preset to -1 so that the caller can tell an unusable block from no document, as both return 0.
  // A 3-byte block gives 0 with badSize 3; an empty value gives 0 with badSize -1.
  if (badSize) *badSize = -1;
  const auto* view = dynamic_cast<const TAtomVal*>(value);
  const auto* atom = view ? dynamic_cast<const TAtomExternal*>(view->GetValue()) : nullptr;
  if (!atom || atom->IsEmpty() || atom->GetSize() == 0) return 0;
  if (atom->GetSize() != 4) {
    if (badSize) *badSize = atom->GetSize();
    return 0;
  }
  int32_t id = 0;
  // Copied bytewise because the block's address need not be aligned for an int32. The bytes 2A 00
  // 00 00 give 42 on a little-endian machine.
  std::memcpy(&id, atom->GetData(), 4);
  return id;
}

// Decides in three stages: no running session gives nothing, a session without a found document
// gives New and Select, and a found document adds the rest by its holder. For user 7, holder 0
// allows Modify but not Apply or Cancel, holder 7 allows all three, and holder 9 allows none of
// them while View and Dialog stay on.
TBlobActionStates BlobActionStates(bool session, bool run, bool exists, int32_t holder, int32_t user) {
  TBlobActionStates s;
  if (!session || !run) return s;
  s.New = s.Select = true;
  if (!exists) return s;
  s.View = s.Dialog = true;
  s.Modify = holder == 0 || holder == user;
  // The test for a nonzero holder matters when user is 0: without it an unheld document would
  // count as held by that user.
  s.Apply = s.Cancel = holder != 0 && holder == user;
  return s;
}

// ---- the type ----

void TBlobTypePlugin::BindType(TOMMetaConstructor& constructor, bool noCreate) {
  TDeclaration* declaration = constructor.CurrentDeclaration();
  if (!declaration) return;
  const TType* ancestor = declaration->Types().FindByGUID(kExternalValueTypeGUID);
  FindOrCreateType(constructor, noCreate, ancestor, kDocumentTypeGUID, kDocumentTypeName);
}

TType* FindDocumentType(const TTypes& types) { return types.FindByGUID(kDocumentTypeGUID); }

// ---- the data part ----

TDPBlob::TDPBlob(platform::TComponent* owner) : TDPAttr(owner) {
  // One row for each action: the member that receives it, its texts and image, and the handler it
  // runs.
  struct TActionRow {
    TDPAction** Slot;
    std::string_view Name, Caption, Image;
    void (TDPBlob::*Run)();
  };
  const TActionRow rows[] = {
      {&newBlob_, "aNewBlob", "Поместить новый документ"_cp, "add", &TDPBlob::NewDocument},
      {&openView_, "aOpenView", "Просмотр документа"_cp, "view", &TDPBlob::ViewDocument},
      {&openModify_, "aOpenModify", "Редакция документа"_cp, "edit", &TDPBlob::ModifyDocument},
      {&applyModify_, "aApplyModify", "Применить редакцию"_cp, "res>ok", &TDPBlob::ApplyModify},
      {&cancelModify_, "aCancelModify", "Отменить редакцию"_cp, "res>cancel", &TDPBlob::CancelModify},
      {&selectExist_, "aSelectExistBlob", "Выбрать существующий документ из каталога"_cp, "scroll::::view",
       &TDPBlob::SelectExisting},
      {&dialog_, "aDialog", "Информация"_cp, "res>info", &TDPBlob::ShowCard},
  };
  for (const TActionRow& row : rows) {
    auto* action = new TDPAction(this);
    action->SetName(std::string(row.Name));
    action->SetCaption(row.Caption);
    action->SetHint(row.Caption);
    action->SetImageName(row.Image);
    // Disabled until UpdateActions has worked out the states.
    action->SetEnabled(false);
    // Copied out of the row because the handler outlives this constructor's local table.
    auto run = row.Run;
    action->OnExecute = [this, run](TObject*) { (this->*run)(); };
    Actions().Add(action);
    *row.Slot = action;
  }
}

TBlobStorePlugin* TDPBlob::Store() {
  // A failed search is not remembered, so the next call looks for the plugin again.
  if (!store_) store_ = FindBlobStorePlugin();
  return store_;
}

void TDPBlob::ValueChanged() {
  // The id is read again for the new value before the states are worked out from it.
  cachedId_ = 0;
  cachedName_.clear();
  idRead_ = false;
  TDPAttr::ValueChanged();
}

int32_t TDPBlob::CurrentDocumentId() {
  // No document is cached too: each selection that arrives reads the value again (ValueChanged), so an
  // empty or unusable value costs one read, and one log line, per selection.
  if (cachedId_ != 0 || idRead_) return cachedId_;
  std::unique_ptr<TCustomVal> value = ReadAttrValue();
  // Leaves idRead_ false, so a source that has no rows yet is asked again on the next call.
  if (!value) return 0;
  idRead_ = true;
  int32_t badSize = -1;
  cachedId_ = BlobIdOfValue(value.get(), &badSize);
  if (badSize >= 0) BlobAttrLog(Format(kBlobBadValueLog, {badSize}));
  return cachedId_;
}

void TDPBlob::GetText(std::string& text) {
  text.clear();
  const int32_t id = CurrentDocumentId();
  if (id == 0) return;
  if (cachedName_.empty()) {
    TBlobInfo info;
    TBlobStorePlugin* store = Store();
    try {
      // When the lookup fails the name stays empty, and the next GetText asks the store again.
      if (store && store->GetInfo(static_cast<uint32_t>(id), info, false)) cachedName_ = info.Name;
    } catch (const std::exception& e) {
      BlobAttrLog(e.what());  // the field stays empty; the actions say what is wrong
    }
  }
  text = cachedName_;
}

std::unique_ptr<TCustomVal> TDPBlob::ReadAttrValue() {
  TClDataSource* ds = GetDataSource();
  const TOMAttrAddr* address = GetAttrAddr();
  // Without rows there is no current object to compute the attribute for.
  if (!ds || !address || !ds->HasRows()) return nullptr;
  return ds->ComputeValue(*address, 0, nullptr);
}

void TDPBlob::SetStates(const TBlobActionStates& s) {
  newBlob_->SetEnabled(s.New);
  openView_->SetEnabled(s.View);
  openModify_->SetEnabled(s.Modify);
  applyModify_->SetEnabled(s.Apply);
  cancelModify_->SetEnabled(s.Cancel);
  selectExist_->SetEnabled(s.Select);
  dialog_->SetEnabled(s.Dialog);
}

void TDPBlob::UpdateActions() {
  TDPAttr::UpdateActions();
  // dialog_ is the last slot the constructor fills, so once it is set the other six actions exist
  // as well.
  if (!dialog_) return;  // called before the actions exist
  auto* session = dynamic_cast<TClientSession*>(GetSession());
  const bool run = session && session->IsRunMode();
  // Outside run mode neither the attribute nor the store is read.
  if (!session || !run) {
    SetStates(BlobActionStates(session != nullptr, run, false, 0, 0));
    return;
  }
  TBlobStorePlugin* store = Store();
  const int32_t id = CurrentDocumentId();
  TBlobInfo info;
  const bool exists = store && id != 0 && store->GetInfo(static_cast<uint32_t>(id), info, false);
  // UpdateActions runs often, so a line is written only when the missing id differs from the last
  // one logged: 5, 5, 8 gives two lines.
  if (id != 0 && !exists && loggedId_ != id) {
    loggedId_ = id;
    BlobAttrLog(Format(kBlobMissingLog, {id}));
  }
  // The user is asked for only when the document was found; otherwise BlobActionStates returns
  // before it looks at holder or user.
  const int32_t user = exists ? store->GetCurrentUser() : 0;
  SetStates(BlobActionStates(true, true, exists, info.HolderId, user));
}

void TDPBlob::RefreshSource() {
  if (TClDataSource* ds = GetDataSource()) ds->RequestRefresh();
}

// Does nothing without a data source. A modification that is already open is reused, and one
// opened here is not ended here.
void TDPBlob::SetDocument(int32_t id) {
  TClDataSource* ds = GetDataSource();
  if (!ds) return;
  if (!ds->IsModifying()) ds->BeginModify(1, nullptr, false);
  uint8_t bytes[4];
  // Same byte layout that BlobIdOfValue reads back; the two must change together.
  std::memcpy(bytes, &id, 4);
  // Command 4 carries the value's raw data: the 4 bytes of the external value.
  TCellPtr raw(MakeFlagsCell(bytes, 4));
  ds->SetValueAt(Context(), raw.get(), true, true);
  // The cache still describes the old value. It has to be empty before UpdateActions below, which
  // would otherwise set the states for the previous document.
  cachedId_ = 0;
  cachedName_.clear();
  idRead_ = false;
  if (auto* session = dynamic_cast<TClientSession*>(GetSession()); session && session->GetDSGroup())
    session->GetDSGroup()->ResetAll();
  UpdateActions();
}

void TDPBlob::NewDocument() {
  TBlobStorePlugin* store = Store();
  uint32_t id = 0;
  // The attribute is written only when the store reports success and a nonzero id, so a failed add
  // leaves the old document in place.
  if (store && store->AddFromFile(&id) && id != 0) SetDocument(static_cast<int32_t>(id));
}

void TDPBlob::ViewDocument() {
  TBlobStorePlugin* store = Store();
  const int32_t id = CurrentDocumentId();
  if (store && id != 0) store->OpenDocument(static_cast<uint32_t>(id), kBlobModeView, 0);
}

void TDPBlob::ModifyDocument() {
  // The question comes first: a refusal leaves the document and the action states untouched.
  if (!BlobAsk(kBlobModifyCaption, kBlobModifyQuestion, openModify_->InvokingControl())) return;
  TBlobStorePlugin* store = Store();
  const int32_t id = CurrentDocumentId();
  if (store && id != 0) store->OpenDocument(static_cast<uint32_t>(id), kBlobModeModify, 0);
  // The id is the same but its holder may have changed, so the states are worked out again from
  // fresh store information.
  UpdateActions();
  RefreshSource();
}

void TDPBlob::ApplyModify() {
  if (!BlobAsk(kBlobModifyCaption, kBlobApplyQuestion, applyModify_->InvokingControl())) return;
  TBlobStorePlugin* store = Store();
  const int32_t id = CurrentDocumentId();
  if (!store || id == 0) return;
  // Hands the local copy to the store, where CancelModify only releases the document.
  store->StoreLocalCopy(static_cast<uint32_t>(id));
  UpdateActions();
  RefreshSource();
}

void TDPBlob::CancelModify() {
  if (!BlobAsk(kBlobModifyCaption, kBlobCancelQuestion, cancelModify_->InvokingControl())) return;
  TBlobStorePlugin* store = Store();
  const int32_t id = CurrentDocumentId();
  if (!store || id == 0) return;
  store->Release(static_cast<uint32_t>(id));
  UpdateActions();
  RefreshSource();
}

void TDPBlob::SelectExisting() {
  TBlobStorePlugin* store = Store();
  uint32_t id = 0;
  // When nothing is chosen the attribute keeps its value.
  if (store && store->SelectDocument(id)) SetDocument(static_cast<int32_t>(id));
}

void TDPBlob::ShowCard() {
  TBlobStorePlugin* store = Store();
  if (!store) return;
  // The id is passed on unchecked, 0 included; the action itself is enabled only while the
  // document is found.
  store->ShowDocument(static_cast<uint32_t>(CurrentDocumentId()));
  UpdateActions();
}

// Can be called repeatedly, since each class is looked up by name before it is registered. The
// type plugin is skipped while its registry has not started, and a later call can still add it.
void RegisterBlobAttrUnit() {
  TClassList& parts = DataPartClasses();
  if (!parts.FindClassOrNil(TDPBlob::StaticClass().Name())) parts.RegisterClass(TDPBlob::StaticClass());
  if (TypePluginClassesStarted() && !TypePluginClasses().FindClassOrNil(TBlobTypePlugin::StaticClass().Name()))
    TypePluginClasses().Register<TBlobTypePlugin>();
}

}  // namespace kx
