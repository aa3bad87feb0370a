#pragma once
// The states and object reads of an object service: the role through which sessions read and write
// stored objects. It is all the data engine's sessions hold of a service.
//
// Objects are read and written through states: a read state sees one data version; a write state
// collects modifications that Apply (or Close) commits; a temporary state is a write state that is never
// committed. A TObjAccess2 is one caller's grip on one object as its state sees it.
//
// An object is an object container whose header data starts with the object's 32-bit ID. Object IDs
// count up from 1, list IDs count down from 0x7FFFFFFF; an ID below 0x3FFFFFFF is an object's, any
// other a list's.
//
// Threads: one instance is shared by every session thread; each state belongs to one session. The
// state and access counters feed the service statistics only.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>

#include "foundation/errors.h"
#include "foundation/obj_container.h"
#include "platform/kx_object.h"

namespace kx {

class TObjStates;
class TObjAccess2;

inline constexpr uint32_t kFirstListIdent = 0x3FFFFFFF;  // the lowest ID of the list range
// An ID below 0x3FFFFFFF is an object's; any other is a list's.
constexpr bool IsObjectIdent(uint32_t id) { return id < kFirstListIdent; }
constexpr bool IsListIdent(uint32_t id) { return id >= kFirstListIdent; }

inline constexpr std::string_view kServiceLogChannel = "CustomObjService";
inline constexpr std::string_view kExternalVersionNotImplemented = "TState2.ExternalDBVersionset - не реализована"_cp;
inline constexpr std::string_view kNestedParentText = "AParent is...";

// What OpenState opens.
enum class TStateKind : uint8_t { Read, Write };
// What NewID hands out: a list identifier (counting down) or an object identifier (counting up).
enum class TIdKind : uint8_t { List = 0, Object = 1 };
// What CloseIfNot does with a temporary state: Reset resets it and its nested states and detaches
// them; Keep leaves it as it is.
enum class TTempStateEnd : uint8_t { Reset = 0, Keep = 1 };

// ---- States ----
class TState2 : public TObject {
  KX_CLASS(TState2, TObject)

 public:
  explicit TState2(TObjStates& service) : service_(&service) {}
  // A state is never copied: a copy would not count itself. A state of a derived class given to a
  // nested state's constructor goes as TState2& (static_cast): the copy constructor would match better.
  TState2(const TState2&) = delete;
  TState2& operator=(const TState2&) = delete;
  TObjStates& Service() const { return *service_; }

  virtual uint32_t GetLastListID() = 0;     // last list ID issued through or visible to the state
  virtual uint32_t GetLastObjectID() = 0;   // last object ID issued through or visible to the state
  virtual uint32_t GetStateNumber() = 0;    // the data version the state sees
  // Access to the object as the state sees it; the caller owns the access (see TObjAccess2::Release).
  virtual std::unique_ptr<TObjAccess2> ObjGet(uint32_t id) = 0;
  // Moves an access this state's service gave out to the object under the identifier, as ObjGet(id)
  // would give it, keeping the access (a reader going over many objects one after another makes and
  // frees no access a read). False, the access unchanged, when the state cannot do so; the caller then
  // releases it and gets a new one. Base: false.
  virtual bool ObjRebind(TObjAccess2& access, uint32_t id) {
    (void)access;
    (void)id;
    return false;
  }
  // Sets the state's number from outside. Base: logs that it is not implemented.
  virtual void ExternalDBVersionset(uint32_t number);
  virtual bool ObjExists(uint32_t id) = 0;

 private:
  TObjStates* service_;
};

// Counts itself in the service's read-state counter while it lives.
class TReadState2 : public TState2 {
  KX_CLASS(TReadState2, TState2)

 public:
  explicit TReadState2(TObjStates& service);
  ~TReadState2() override;
};

class TCustomWriteState2 : public TState2 {
  KX_CLASS(TCustomWriteState2, TState2)

 public:
  explicit TCustomWriteState2(TObjStates& service) : TState2(service) {}
  // A state nested in the parent: the parent's service, and the parent recorded.
  explicit TCustomWriteState2(TState2& parent) : TState2(parent.Service()), parent_(&parent) {}
  TState2* Parent() const { return parent_; }  // null for a top-level state

  virtual bool IsModified() = 0;
  // Stores the object under its ID (the object's header ID must equal it); the service takes the
  // container over.
  virtual void ObjPut(uint32_t id, PObject object) = 0;
  virtual void ObjDelete(uint32_t id) = 0;
  // A new list or object ID.
  virtual uint32_t NewID(TIdKind kind) = 0;
  // Drops every modification; the state stays open.
  virtual void Rollback() = 0;
  // Applies the state for closing; the owner frees the state afterwards (CloseState does both).
  virtual void Close() = 0;
  // Applies the modifications; returns the new state number.
  virtual uint32_t Apply() = 0;

 private:
  TState2* parent_ = nullptr;
};

// Counts itself in the service's write-state counter while it lives.
class TWriteState2 : public TCustomWriteState2 {
  KX_CLASS(TWriteState2, TCustomWriteState2)

 public:
  explicit TWriteState2(TObjStates& service);
  explicit TWriteState2(TState2& parent);
  ~TWriteState2() override;
};

// Counts itself in the service's temporary-state counter while it lives.
class TTempState2 : public TCustomWriteState2 {
  KX_CLASS(TTempState2, TCustomWriteState2)

 public:
  explicit TTempState2(TObjStates& service);
  explicit TTempState2(TState2& parent);
  ~TTempState2() override;

  virtual bool IsOpen() = 0;  // the state has not been closed
  virtual void CloseIfNot(TTempStateEnd end) = 0;
  virtual bool IsLocked() = 0;  // the top-level temporary state's lock count is not 0
  virtual void Lock() = 0;
  virtual void Unlock() = 0;
};

// Calls Close and frees the state.
void CloseState(std::unique_ptr<TCustomWriteState2> state);
// Calls NewID(Object) until GetLastObjectID is no longer below the ID (makes an externally chosen object
// ID safe to use). A state whose NewID does not advance raises an algorithm error.
void ReserveObjectIDs(TCustomWriteState2& state, uint32_t id);

// ---- Object access ----
// One caller's grip on one object. Two process-wide counters count live accesses and accesses ever
// created.
class TObjAccess2 : public TObject {
  KX_CLASS(TObjAccess2, TObject)

 public:
  TObjAccess2();
  ~TObjAccess2() override;

  virtual PObject GetObject() = 0;  // null when none
  virtual uint32_t GetID() = 0;
  // Prepares the object for modification: afterwards the caller may change the container without
  // disturbing other states' view.
  virtual void BeginModify() = 0;
  // Gives the access back to the service. Base: nothing. Use Release(access), which also frees it.
  virtual void Release() {}
  static void Release(std::unique_ptr<TObjAccess2>& access);

  static int64_t LiveCount();
  static int64_t CreatedCount();
};

// ---- The role ----
class TObjStates {
 public:
  TObjStates() = default;
  TObjStates(const TObjStates&) = delete;
  TObjStates& operator=(const TObjStates&) = delete;
  virtual ~TObjStates() = default;

  virtual std::unique_ptr<TReadState2> OpenReadState() = 0;
  virtual std::unique_ptr<TWriteState2> OpenWriteState() = 0;
  virtual std::unique_ptr<TTempState2> OpenTempState() = 0;
  virtual std::unique_ptr<TWriteState2> OpenNestedWriteState(TState2& parent) = 0;
  virtual std::unique_ptr<TTempState2> OpenNestedTempState(TState2& parent) = 0;
  // A top-level read or write state.
  virtual std::unique_ptr<TState2> OpenState(TStateKind kind) = 0;
  virtual std::unique_ptr<TObjAccess2> ObjGet(TState2& state, uint32_t id) = 0;
  // The state's ObjRebind with the checks ObjGet(state, id) makes: a check that fails raises as ObjGet
  // does and leaves the access on its previous object. Base: the state's ObjRebind.
  virtual bool ObjRebind(TState2& state, TObjAccess2& access, uint32_t id) { return state.ObjRebind(access, id); }
  virtual bool ObjExists(TState2& state, uint32_t id) = 0;
  virtual bool IsListID(uint32_t id) { return IsListIdent(id); }
  virtual bool IsObjectID(uint32_t id) { return IsObjectIdent(id); }

  // Open states of each kind (the state constructors and destructors keep them).
  int32_t TempStateCount() const { return tempStates_; }
  int32_t WriteStateCount() const { return writeStates_; }
  int32_t ReadStateCount() const { return readStates_; }

 private:
  friend class TReadState2;
  friend class TWriteState2;
  friend class TTempState2;

  std::atomic<int32_t> tempStates_{0};
  std::atomic<int32_t> writeStates_{0};
  std::atomic<int32_t> readStates_{0};
};

// A nested write state for a write-state parent, a nested temporary state for a temporary parent;
// any other parent raises the if-else error "AParent is...".
std::unique_ptr<TState2> OpenNestedState(TObjStates& service, TState2& parent);

}  // namespace kx
