#pragma once
// HDSPService: a store point bound to one stored object that it fetches by identifier from the session's
// object service, in the session's current store state. Every object view opened by identifier stands on
// one.
//
// The point holds its own object access record (released, never freed directly, when the point loads
// another object or ends). The object cell is always the access record's current object, so the point
// follows the object when the service replaces its image; the cell cannot be set from outside. Before
// every write the point makes the object current for change (TObjAccess2::BeginModify), so that a write
// never touches an edition other states still see; in a read state the service refuses that, and so the
// write. Before the header is handed out it does the same when the object came through a write state
// (a read state's header is read as it stands). Copies and child points load the same object afresh and so hold
// access records of their own.
//
// The open-object counter counts the object accesses these classes (and TDObjCustom) hold, process-wide.
//
// Threads: a point belongs to the thread of its session. Only the counter is shared.
#include <cstdint>
#include <memory>
#include <string_view>

#include "objmodel/hds_point.h"
#include "objmodel/obj_states.h"

namespace kx {

class TType;
class TState2;
class TCustomWriteState2;

inline constexpr std::string_view kObjectNotReceivedFmt = "Объект по IDO=%d не получен. OA.Obj = nil"_cp;
inline constexpr std::string_view kObjectWithOtherId = "Объектная модель по ID получила объект с другим ID."_cp;
inline constexpr std::string_view kObjectCellFixed = "нельзя менять указатель на объект"_cp;
inline constexpr std::string_view kNoSessionObjectService = "not assigned(ThreadContext.ObjService)";
inline constexpr std::string_view kNoSessionWriteState = "ThreadContext.State is TCustomWriteState2";

// The number of object accesses held open through store points and object holders.
int64_t OpenObjectCount();
void IncOpenObjects();
void DecOpenObjects();

// The next object identifier allocated by the session's current write state (raises without one).
uint32_t NewIdentifier();

// In the session's current write state: reserves the identifier (0: allocates the next one), stores an
// empty object whose header holds the identifier and the type number, and returns the identifier.
uint32_t CreateNewStoredObject(const TType* type, uint32_t ido);

// An access record of the object in the session's current store state; `writable` tells whether that
// state is a write state. Raises the two load errors when the record holds no object or another one.
// The record is counted in the open-object counter; give it back through ReleaseObjectAccess.
std::unique_ptr<TObjAccess2> LoadObjectAccess(uint32_t ido, bool& writable);
// Releases and frees the record and lowers the counter; nothing for none.
void ReleaseObjectAccess(std::unique_ptr<TObjAccess2>& access);

class HDSPService : public THDSPoint {
  KX_CLASS(HDSPService, THDSPoint)

 public:
  // Bound to the object of the access record (loaded afresh by its identifier).
  explicit HDSPService(TObjAccess2& access);
  // Bound to the object of the identifier.
  explicit HDSPService(uint32_t ido);
  ~HDSPService() override;

  // Stores a new empty object of the type (see CreateNewStoredObject; 0 allocates an identifier) and
  // returns a point bound to it.
  static std::unique_ptr<HDSPService> CreateNew(const TType* type, uint32_t ido);

  // Loads the object afresh, releasing the previous record (or moving it to the object when the
  // session's state can: see TState2::ObjRebind). Raises "Объект по IDO=%d не получен..."
  // when the service has no such object and "Объектная модель по ID получила объект с другим ID." when
  // the object's header names another identifier.
  void Load(uint32_t ido);
  // The identifier of the loaded object; 0 when none.
  uint32_t Identifier() const;
  TObjAccess2* Access() const { return access_.get(); }

  // ---- store point operations ----
  uint8_t* GetObjectHeader() override;
  uint8_t* GetRecordHeader() override;
  // Refused: the point's object is the one it was bound to.
  void SetContainer(PObject container) override;
  PObject GetContainer() override;
  THDSPoint* BeginWrite() override;
  std::unique_ptr<THDSPoint> Clone() override;
  std::unique_ptr<THDSPoint> CreateChild(int32_t step1, int32_t step2) override;
  void WriteData(const void* data, uint32_t size) override;
  void WriteDataKind(const void* data, uint32_t size, uint8_t kind) override;
  void SetFlagByte(uint8_t flags) override;
  using THDSPoint::SetFlagByte;
  using THDSPoint::WriteData;
  using THDSPoint::WriteDataKind;

 private:
  HDSPService() = default;
  // Moves the held record to the object through the session's state; false when the state cannot.
  // A failed check raises as Load does, the record back on its previous object.
  bool Rebind(uint32_t ido);
  // Makes the object current for change when it came through a write state.
  void Refresh();
  // Makes the object current for change whatever the state: a service refuses it in a read state, so
  // that no write lands in an edition that other states share.
  void RefreshForWrite();
  // A point over the same object (loaded afresh) at this route with the non-zero steps appended.
  std::unique_ptr<HDSPService> CloneBound(int32_t step1, int32_t step2);

  std::unique_ptr<TObjAccess2> access_;
  bool writable_ = false;
};

}  // namespace kx
