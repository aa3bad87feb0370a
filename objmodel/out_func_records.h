#pragma once
// The records an outgoing functional (objmodel/func_manager.h, TOutgoingFunc) exchanges with the data
// engine: the compute request of a read through a socket, the result (value and key), the write-back
// record, the in-memory iteration record and the list request of the modification wave.
//
// Ownership is said field by field. A record lives only while the engine's call that made it runs, on
// the thread of the session.
#include <cstdint>
#include <memory>

#include "objmodel/func_point.h"
#include "objmodel/impulses.h"
#include "objmodel/modifiers.h"
#include "objmodel/value_views.h"

namespace kx {

// A read through a socket. Parameter values are views or none; nothing here is owned.
struct TOutComputeRec {
  TFuncPnt* Point = nullptr;         // the wave point of the read (attribute, element)
  TStructVal* Object = nullptr;      // the object being read
  TCustomVal* StoredValue = nullptr; // the attribute's value at the socket, may be none
  TCustomVal* FarParam = nullptr;
  TCustomVal* NearParam = nullptr;
  TCustomVal* NearParam2 = nullptr;
  // Left clear by the engine's readers; list equality and the outgoing additive analytic refuse a read
  // that sets it.
  uint8_t Flags = 0;
};

// What a read through a socket gives: the value and the key that belongs to it, each a reference that
// may hold no view. Freeing the result frees what was not taken.
class TOutResult : public TObject {
  KX_CLASS(TOutResult, TObject)

 public:
  TOutResult() = default;
  TOutResult(std::unique_ptr<TValRef> value, std::unique_ptr<TValRef> key)
      : Value(std::move(value)), Key(std::move(key)) {}

  std::unique_ptr<TValRef> TakeValue() { return std::move(Value); }
  std::unique_ptr<TValRef> TakeKey() { return std::move(Key); }

  std::unique_ptr<TValRef> Value;
  std::unique_ptr<TValRef> Key;
};

// A write back through a socket. The engine's record (the modification's) answers the modifier to fill.
class TOutReverseExec : public TObject {
  KX_CLASS(TOutReverseExec, TObject)

 public:
  // ---- virtual operations, in order ----
  virtual TModifier* GetModifier() = 0;
  virtual bool GetAttrReverseFlag() = 0;

  TReverseImpulse* Impulse = nullptr;  // the value to write; not owned
  TCustomVal* FarParam = nullptr;      // set by the engine; not owned
  TCustomVal* NearParam = nullptr;
  TFuncPnt* Modification = nullptr;    // the wave point of the change (attribute, element); not owned
  TStructVal* Object = nullptr;        // the object changed; not owned
};

// Iteration state of a functional that reads by in-memory iteration.
class TMemIterateSafe : public TObject {
  KX_CLASS(TMemIterateSafe, TObject)
};

// One value's in-memory iteration. Every setter frees the object it replaces; destruction frees all
// owned parts and the point when OwnsPoint is set.
class TMemIterateParams : public TObject {
  KX_CLASS(TMemIterateParams, TObject)

 public:
  TMemIterateParams() = default;
  ~TMemIterateParams() override;
  TMemIterateParams(const TMemIterateParams&) = delete;
  TMemIterateParams& operator=(const TMemIterateParams&) = delete;

  void SetSourceValue(std::unique_ptr<TCustomVal> value) { SourceValue = std::move(value); }
  std::unique_ptr<TCustomVal> TakeSourceValue() { return std::move(SourceValue); }
  void SetResult(std::unique_ptr<TCustomVal> value) { Result = std::move(value); }
  std::unique_ptr<TCustomVal> TakeResult() { return std::move(Result); }
  void SetState(std::unique_ptr<TMemIterateSafe> state) { State = std::move(state); }
  void SetBase(std::unique_ptr<TValRef> ref) { Base = std::move(ref); }
  void SetNear(std::unique_ptr<TValRef> ref) { Near = std::move(ref); }
  void SetCurrent(std::unique_ptr<TValRef> ref) { Current = std::move(ref); }
  void SetFar(std::unique_ptr<TValRef> ref) { Far = std::move(ref); }
  // Frees the previous point when it was owned.
  void SetPoint(TFuncPnt* point, bool owns);

  std::unique_ptr<TCustomVal> SourceValue;
  std::unique_ptr<TCustomVal> Result;
  std::unique_ptr<TMemIterateSafe> State;
  std::unique_ptr<TValRef> Base;
  std::unique_ptr<TValRef> Near;
  std::unique_ptr<TValRef> Current;
  std::unique_ptr<TValRef> Far;
  TFuncPnt* Point = nullptr;
  uint8_t OwnsPoint = 0;
  TStructVal* ElementObject = nullptr;  // not owned
  int32_t ElementNumber = 0;            // from 1
  int16_t Exactness = 0;
};

// The list request of the wave: the element-level change of a list.
struct TOutListRequest {
  TListModifier* ListModifier = nullptr;  // not owned
};

}  // namespace kx
