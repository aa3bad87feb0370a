#pragma once
// Carriers of the modification wave: incoming impulses and their data (a change passed into an
// attribute's incoming functional), reverse impulses (a request passed back along a path), the
// execution point of one run of an incoming functional with its trace line, the kind mask that says
// which changes a functional reacts to, and the per-session cache of computed values.
//
// Impulses and their data hold views and lists they do not own unless said otherwise; they live only
// while the wave step that made them runs. All of it is used by one thread at a time.
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "objmodel/func_point.h"
#include "objmodel/value_views.h"

namespace kx {

class TModifier;
class TSingleModifier;
class TListModifier;

// ---- incoming impulses ----

class TInImpulseData : public TObject {
  KX_CLASS(TInImpulseData, TObject)
};

class TIncomingImpulse : public TObject {
  KX_CLASS(TIncomingImpulse, TObject)

 public:
  void SetImpulseNumber(int32_t number) { Number = number; }
  void SetImpulseData(TInImpulseData* data) { Data = data; }
  void SetImpulseStruct(TStructVal* view) { Struct = view; }

  int32_t Number = 0;
  TInImpulseData* Data = nullptr;  // not owned
  TStructVal* Struct = nullptr;    // not owned
};

// Three references (old value, key, new value), owned.
class TDirectIID : public TInImpulseData {
  KX_CLASS(TDirectIID, TInImpulseData)

 public:
  TDirectIID(std::unique_ptr<TValRef> first, std::unique_ptr<TValRef> second, std::unique_ptr<TValRef> third)
      : First(std::move(first)), Second(std::move(second)), Third(std::move(third)) {}

  std::unique_ptr<TValRef> First, Second, Third;
};

class TUREventIID : public TInImpulseData {
  KX_CLASS(TUREventIID, TInImpulseData)

 public:
  explicit TUREventIID(uint8_t code) { SetEventCode(code); }
  // Stores the wave phase with wpResetNil folded to wpReset and wpUnsetNil to wpUnset.
  void SetEventCode(uint8_t code);
  uint8_t EventCode = 0;
};

// Two references (value, key) that it frees only when it owns them.
class TURDataIID : public TUREventIID {
  KX_CLASS(TURDataIID, TUREventIID)

 public:
  TURDataIID(uint8_t code, bool owns, TValRef* first, TValRef* second);
  ~TURDataIID() override;
  TURDataIID(const TURDataIID&) = delete;
  TURDataIID& operator=(const TURDataIID&) = delete;

  void SetFirst(TValRef* ref);   // frees the replaced one when owning
  void SetSecond(TValRef* ref);
  TValRef* First() const { return first_; }
  TValRef* Second() const { return second_; }
  bool Owns() const { return owns_ != 0; }

 private:
  TValRef* first_ = nullptr;
  TValRef* second_ = nullptr;
  uint8_t owns_ = 0;
};

// The list being walked (not owned).
class TListIterateIID : public TInImpulseData {
  KX_CLASS(TListIterateIID, TInImpulseData)

 public:
  void SetList(TListVal* list) { List = list; }
  TListVal* List = nullptr;
};

// The list, the element value and the element key (none owned).
class TListInsDelIID : public TListIterateIID {
  KX_CLASS(TListInsDelIID, TListIterateIID)

 public:
  void SetValue(const TAtomValue* value) { Value = value; }
  void SetKey(const TAtomValue* key) { Key = key; }
  const TAtomValue* Value = nullptr;
  const TAtomValue* Key = nullptr;
};

class TListInsertIID : public TListInsDelIID {
  KX_CLASS(TListInsertIID, TListInsDelIID)
};
class TListDeleteIID : public TListInsDelIID {
  KX_CLASS(TListDeleteIID, TListInsDelIID)
};

// ---- reverse impulses ----

class TReverseImpulse : public TObject {
  KX_CLASS(TReverseImpulse, TObject)
};
class TSingleReverseImpulse : public TReverseImpulse {
  KX_CLASS(TSingleReverseImpulse, TReverseImpulse)

 public:
  explicit TSingleReverseImpulse(TCustomVal* value = nullptr) : Value(value) {}
  TCustomVal* Value;  // the value to write back; not owned
};
class TListReverseImpulse : public TReverseImpulse {
  KX_CLASS(TListReverseImpulse, TReverseImpulse)
};
class TIterateListReverseImpulse : public TListReverseImpulse {
  KX_CLASS(TIterateListReverseImpulse, TListReverseImpulse)

 public:
  const TAtomValue* First = nullptr;   // data address values, not owned
  const TAtomValue* Second = nullptr;
};
class TInsertListReverseImpulse : public TIterateListReverseImpulse {
  KX_CLASS(TInsertListReverseImpulse, TIterateListReverseImpulse)
};
class TDeleteListReverseImpulse : public TIterateListReverseImpulse {
  KX_CLASS(TDeleteListReverseImpulse, TIterateListReverseImpulse)
};

// ---- execution point ----

// One run of an incoming functional. The engine's execution points give everything but the modifier.
class TInExec : public TFuncPnt {
  KX_CLASS(TInExec, TFuncPnt)

 public:
  using TFuncPnt::TFuncPnt;

  virtual TModifier* GetExecModifier() { return nullptr; }
  virtual TStructVal* GetExecStruct() = 0;  // the structure value being changed
  virtual TAttr* GetExecAttr() = 0;
  virtual int32_t GetElemNum() = 0;
  virtual bool GetExecFlag() = 0;  // the engine's one boolean of a run
  virtual TListModifier* GetListModifier() = 0;
  virtual TSingleModifier* GetSingleModifier() = 0;
  virtual int32_t GetParamIndex() = 0;
  // The impulse that started the run (its data says what changed); none for a full calculation.
  virtual TIncomingImpulse* GetInImpulse() { return nullptr; }
};

// "Obj: %s, attr: %s.%s, ElemNum=%d, ParamI=%d " followed by the text of the point's modifier.
void InExecTraceText(TInExec& point, std::string& text);
// Writes the trace line to the channel "omIncomingImpulse" (the line is never used as a format).
void WriteInExecTrace(TInExec& point);

// ---- kind masks ----

inline constexpr uint8_t kKindMaskAlways = 128;
inline constexpr uint8_t kKindMaskSingle = 32;
inline constexpr uint8_t kKindMaskList = 16;
inline constexpr uint8_t kKindMaskAtom = 8;
inline constexpr uint8_t kKindMaskInterval = 4;

// 128; +32 for list kind 0; +16 for list kinds 1 and 2 unless single; +8 for complex 0, +4 for 1.
uint8_t KindMaskFromPhysics(uint8_t physics, bool single);
// 8 for 0, 4 for 1; another value raises "CASE OUT OF RANGE: AComplex".
uint8_t ComplexKindMask(uint8_t complex);
inline uint8_t KindMaskFromComplex(uint8_t complex) { return ComplexKindMask(complex); }

// ---- value cache ----

class TValCacheCustom : public TObject {
  KX_CLASS(TValCacheCustom, TObject)

 public:
  // The cached value (owned by the cache) under the key of the owner and the two numbers.
  virtual bool FindCachedValue(TStructVal& owner, int32_t first, TCustomVal*& value, int32_t second) = 0;
  virtual void AddCachedValue(TStructVal& owner, int32_t first, const TCustomVal& value, int32_t second) = 0;
};

using TValCacheList = std::map<std::string, std::unique_ptr<TCustomVal>>;

class TValCacheSimple : public TValCacheCustom {
  KX_CLASS(TValCacheSimple, TValCacheCustom)

 public:
  static constexpr size_t kMaxEntries = 5000;  // adds stop once the list holds more than this

  bool FindCachedValue(TStructVal& owner, int32_t first, TCustomVal*& value, int32_t second) override;
  // Keeps a deep copy; a value under a key already cached replaces it.
  void AddCachedValue(TStructVal& owner, int32_t first, const TCustomVal& value, int32_t second) override;
  // Frees every cached value and the old list, then keeps the given one.
  void SetCacheList(std::unique_ptr<TValCacheList> list) {
    list_ = std::move(list);
    elapsed_.clear();
  }
  size_t Count() const { return list_ ? list_->size() : 0; }
  // What computing the cached value took (milliseconds); kept beside a value that is cached.
  void SetElapsed(TStructVal& owner, int32_t first, int32_t second, uint64_t ms);
  // 0 for a key without a cached value.
  uint64_t GetElapsed(TStructVal& owner, int32_t first, int32_t second) const;

 private:
  std::unique_ptr<TValCacheList> list_;  // made on the first add
  std::map<std::string, uint64_t> elapsed_;
};

// "%s-%d-%d": the owner's address text and the two numbers.
std::string CacheKey(TStructVal& owner, int32_t first, int32_t second);

}  // namespace kx
