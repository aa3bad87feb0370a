#pragma once
// TDObjCustom: the base of objects that hold one stored object open by identifier, through an object
// access record of the session's object service (nil while nothing is loaded). Loading raises the
// open-object counter and unloading lowers it (engine/object_store_point.h); the destructor unloads.
//
// TMDObj is the stored metadata object (identifier 2). While loaded it also holds a store point over the
// same object, at whose root the metadata bytes are written as a value. Its header is not for use: both
// header operations raise.
//
// Threads: an object belongs to the thread of the session it was loaded in.
#include <cstdint>
#include <memory>
#include <string_view>

#include "engine/object_store_point.h"
#include "objmodel/obj_states.h"

namespace kx {

class TType;

inline constexpr std::string_view kNilIdentifierText = "AIDO = ni";
inline constexpr std::string_view kMetaHeaderRefused = "TMDObj.GetHeader - некорректный вызов"_cp;
inline constexpr std::string_view kMetaHeaderWRefused = "TMDObj.GetHeaderW - некорректный вызов"_cp;
inline constexpr std::string_view kMetaNotLoaded = "not assigned(TMDObj.Point)";
inline constexpr uint32_t kMetaObjectIdent = 2;

class TDObjCustom : public TObject {
  KX_CLASS(TDObjCustom, TObject)

 public:
  TDObjCustom() = default;
  ~TDObjCustom() override;
  TDObjCustom(const TDObjCustom&) = delete;
  TDObjCustom& operator=(const TDObjCustom&) = delete;

  // ---- virtual operations, in order ----
  // The object's 32 header bytes (none when nothing or no object is loaded).
  virtual uint8_t* GetHeader();
  // The same, after making the object current for change when it came through a write state.
  virtual uint8_t* GetHeaderW();
  // Does nothing when loaded; otherwise takes the object's access record from the session's service.
  virtual void Load(uint32_t ido);
  // Does nothing when not loaded; otherwise releases the access record.
  virtual void Unload();
  // Loads the object; 0 (no identifier) raises "AIDO = ni".
  virtual void Create(uint32_t ido);
  // Stores a new empty object of the type under the identifier (0: the next one allocated) in the
  // session's write state, then loads it.
  virtual void CreateNew(const TType* type, uint32_t ido);
  // Unloads, then loads the object of the record's identifier.
  virtual void Reload(TObjAccess2& record);

  bool Loaded() const { return access_ != nullptr; }
  TObjAccess2* Access() const { return access_.get(); }

 private:
  std::unique_ptr<TObjAccess2> access_;
  bool writable_ = false;
};

class TMDObj : public TDObjCustom {
  KX_CLASS(TMDObj, TDObjCustom)

 public:
  TMDObj() = default;
  ~TMDObj() override;

  uint8_t* GetHeader() override;
  uint8_t* GetHeaderW() override;
  // The inherited load, then a store point over the same object.
  void Load(uint32_t ido) override;
  // Frees the store point, then the inherited unload.
  void Unload() override;

  // The store point over the object; none while not loaded.
  HDSPService* StorePoint() const { return point_.get(); }
  // Writes the metadata bytes as the value at the store point's root (raises when not loaded).
  void WriteMetaBytes(const void* data, uint32_t size);

 private:
  std::unique_ptr<HDSPService> point_;
};

}  // namespace kx
