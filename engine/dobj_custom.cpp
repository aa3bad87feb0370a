/*
 * Opens one stored object at a time by identifier and closes it again, with the access record
 * itself showing whether anything is loaded. Create, CreateNew and Reload go through the virtual
 * Load, so on a TMDObj they build its store point too. The store point works on the access record,
 * so it is made after the record on loading and freed before it on unloading.
 */
#include "engine/dobj_custom.h"

#include "foundation/errors.h"
#include "foundation/obj_container.h"

namespace kx {

// ---- TDObjCustom ----

TDObjCustom::~TDObjCustom() { TDObjCustom::Unload(); }

uint8_t* TDObjCustom::GetHeader() {
  PObject object = access_ ? access_->GetObject() : nullptr;
  return object ? GetObjectHeaderData(object) : nullptr;
}

uint8_t* TDObjCustom::GetHeaderW() {
  if (access_ && writable_) access_->BeginModify();
  return TDObjCustom::GetHeader();
}

void TDObjCustom::Load(uint32_t ido) {
  // A second load is ignored, whatever its identifier: after Load(5), Load(7) keeps object 5 open
  // until Unload.
  if (access_) return;
  access_ = LoadObjectAccess(ido, writable_);
}

void TDObjCustom::Unload() {
  if (!access_) return;
  ReleaseObjectAccess(access_);
  writable_ = false;
}

void TDObjCustom::Create(uint32_t ido) {
  if (ido == 0) RaiseKxError(kNilIdentifierText);
  Load(ido);
}

void TDObjCustom::CreateNew(const TType* type, uint32_t ido) { Load(CreateNewStoredObject(type, ido)); }

void TDObjCustom::Reload(TObjAccess2& record) {
  // The record may be this object's own: its identifier is read before it is released.
  const uint32_t ido = record.GetID();
  Unload();
  Load(ido);
}

// ---- TMDObj ----

TMDObj::~TMDObj() { TMDObj::Unload(); }

uint8_t* TMDObj::GetHeader() { RaiseKxError(kMetaHeaderRefused); }

uint8_t* TMDObj::GetHeaderW() { RaiseKxError(kMetaHeaderWRefused); }

void TMDObj::Load(uint32_t ido) {
  if (Loaded()) return;
  TDObjCustom::Load(ido);
  try {
    point_ = std::make_unique<HDSPService>(*Access());
  } catch (...) {
    TDObjCustom::Unload();  // a failed load leaves nothing loaded
    throw;
  }
}

void TMDObj::Unload() {
  point_.reset();
  TDObjCustom::Unload();
}

void TMDObj::WriteMetaBytes(const void* data, uint32_t size) {
  if (!point_) RaiseKxError(kMetaNotLoaded);
  point_->WriteData(data, size);
}

}  // namespace kx
