#pragma once
// Store functionals: where the value of one attribute of a data object lives and how it is read,
// written and marked. Every read, write and state query of an attribute element that an object view
// (engine/struct_val.h) makes goes to the store functional of the attribute's store kind.
//
// Registry. The unit's start (InitStoreFunctionalUnit) makes one instance of each store class, in kind
// order, in a process-wide owning list: store kind k is entry k+1.
//   0 TStoreStd             a cell under the object's store point
//   1 TStoreDynamic         computed on every read by the attribute's calculating function
//   2 TStoreUserObject      the reference to the session user's object
//   3 TStoreUserVarsObject  the reference to the user's own part of the model (per-user attribute)
//   4 TStoreOpenCtx         the innermost value pushed for the attribute on the open-context stack
// The unit's end frees them with the log channel "omStoreFunctional". A kind without an entry raises.
// Start and end pair up (nested starts share one registry); sessions run only between them.
//
// Storage index: the route step under the object's store point at which the value of attribute IDA
// lives. With the declaration's store-by-number flag it is the IDA; otherwise the 16-bit order of the
// attribute's record in the type's attribute map, or the IDA when that order is 0. A single value lives
// at child (storage index); element e of an array attribute at child (storage index, e).
//
// State byte of a stored value (the cell's flag byte, doc/hds_point.md): bits 0-1 the fill state
// (0 never written, 1 a value is stored, 2 explicitly empty, 3 a modifier of a running change is parked
// in the cell), bit 2 a mark, bit 3 the data state (1 hidden), bit 4 recalculation needed. A missing
// cell reads 0. A NODE reads 0, except where the attribute's value is itself a cell tree (an embedded
// structure or an inner list in that slot): there it is the stored value and reads 1.
//
// A parked modifier is named in its cell by a 4-byte park handle (objmodel/modifiers.h), never by a
// pointer: a cell whose handle names no live modifier raises kParkedModifierLost when asked for it.
#include <cstdint>
#include <memory>
#include <string_view>

#include "foundation/text.h"
#include "objmodel/impulses.h"
#include "platform/kx_object.h"

namespace kx {

class TAttr;
class TCustomVal;
class THDSPoint;
class TModifier;
class TSocket;
class TStructValEx;

inline constexpr std::string_view kStoreFunctionalLogChannel = "omStoreFunctional";
inline constexpr uint8_t kFillNever = 0;
inline constexpr uint8_t kFillValue = 1;
inline constexpr uint8_t kFillEmpty = 2;
inline constexpr uint8_t kFillParked = 3;
inline constexpr uint8_t kStoreKindCount = 5;
inline constexpr std::string_view kStoreNotInstalledFmt = "Функционал хранения вида %d не установлен"_cp;
inline constexpr std::string_view kStoreUnknownViewFmt = "TStructVal.WriteValue ... частично не реализована / Val ..."_cp;
inline constexpr std::string_view kStoreInvalidCall = "недопустимый вызов"_cp;
inline constexpr std::string_view kParkedModifierLost = "В ячейке нет живого модификатора: IDA=%d, элемент %d"_cp;
inline constexpr std::string_view kOpenCtxReaderMissing = "Чтение значения сокета открытого контекста не установлено"_cp;

// Fill state 0 or 2: no value.
constexpr bool IsNoValueFill(uint8_t fill) { return fill == kFillNever || fill == kFillEmpty; }

class TStoreFunctional : public TObject {
  KX_CLASS(TStoreFunctional, TObject)

 public:
  // ---- virtual operations, in order; element 0 is the whole value, array elements count from 1 ----
  virtual uint8_t GetState(TStructValEx& object, int32_t ida, int32_t element) = 0;
  virtual bool GetMark(TStructValEx& object, int32_t ida, int32_t element) = 0;
  virtual bool GetDataState(TStructValEx& object, int32_t ida, int32_t element) = 0;
  // GetState and GetDataState of one element together (a store that finds both in one place answers
  // them with one look).
  virtual void GetStates(TStructValEx& object, int32_t ida, int32_t element, uint8_t& fill, bool& hidden) {
    fill = GetState(object, ida, element);
    hidden = GetDataState(object, ida, element);
  }
  virtual void SetState(TStructValEx& object, int32_t ida, int32_t element, uint8_t state) = 0;
  virtual void SetMark(TStructValEx& object, int32_t ida, int32_t element, bool mark) = 0;
  virtual void SetDataState(TStructValEx& object, int32_t ida, int32_t element, bool hidden) = 0;
  virtual bool GetRecalcNeeded(TStructValEx& object, int32_t ida, int32_t element) = 0;
  virtual void SetRecalcNeeded(TStructValEx& object, int32_t ida, int32_t element, bool needed) = 0;
  // A new view owned by the caller, or none.
  virtual std::unique_ptr<TCustomVal> ReadValue(TStructValEx& object, int32_t ida, int32_t element) = 0;
  // What ReadValue answers for an element whose fill state is empty, when the store can tell it without
  // reading the element (`made` true); otherwise `made` is false and the caller reads it.
  virtual std::unique_ptr<TCustomVal> ReadEmptyValue(TStructValEx& /*object*/, int32_t /*ida*/, int32_t /*element*/,
                                                     bool& made) {
    made = false;
    return nullptr;
  }
  virtual void WriteValue(TStructValEx& object, int32_t ida, int32_t element, TCustomVal* value) = 0;
  // Parks the modifier (not owned) in the cell; GetModifier answers it while it is parked and alive.
  virtual void WriteModifier(TStructValEx& object, int32_t ida, int32_t element, TModifier* modifier) = 0;
  virtual TModifier* GetModifier(TStructValEx& object, int32_t ida, int32_t element) = 0;
  // The value is computed on every read (a change of it always propagates).
  virtual bool IsComputed() { return false; }
  // The value is kept in the object (only such attributes are initialised).
  virtual bool IsStored() { return true; }
};

// Kind 0: the value in a cell under the object's store point.
class TStoreStd : public TStoreFunctional {
  KX_CLASS(TStoreStd, TStoreFunctional)

 public:
  uint8_t GetState(TStructValEx& object, int32_t ida, int32_t element) override;
  bool GetMark(TStructValEx& object, int32_t ida, int32_t element) override;
  bool GetDataState(TStructValEx& object, int32_t ida, int32_t element) override;
  // Both from the element's one cell.
  void GetStates(TStructValEx& object, int32_t ida, int32_t element, uint8_t& fill, bool& hidden) override;
  void SetState(TStructValEx& object, int32_t ida, int32_t element, uint8_t state) override;
  void SetMark(TStructValEx& object, int32_t ida, int32_t element, bool mark) override;
  void SetDataState(TStructValEx& object, int32_t ida, int32_t element, bool hidden) override;
  bool GetRecalcNeeded(TStructValEx& object, int32_t ida, int32_t element) override;
  void SetRecalcNeeded(TStructValEx& object, int32_t ida, int32_t element, bool needed) override;
  // Element 0 of an array attribute: a TArrayVal over the storage index whose address is the object's
  // extended by (IDA, 0). Otherwise the view factory's view of the cell (engine/value_engine.h).
  std::unique_ptr<TCustomVal> ReadValue(TStructValEx& object, int32_t ida, int32_t element) override;
  // An empty cell of a single element holds no data: its view is the shape's empty one.
  std::unique_ptr<TCustomVal> ReadEmptyValue(TStructValEx& object, int32_t ida, int32_t element, bool& made) override;
  // An atom: fill 1 and its bytes, or fill 2 without data; an outer list: fill 1 and its 4-byte IDL,
  // or fill 2 for IDL 0; none: fill 2. These keep the cell's bits 2-4. An embedded object or an inner
  // list: its whole cell tree replaces the slot. Any other view raises kStoreUnknownViewFmt followed by
  // its class name, and the cell stays as it was.
  void WriteValue(TStructValEx& object, int32_t ida, int32_t element, TCustomVal* value) override;
  void WriteModifier(TStructValEx& object, int32_t ida, int32_t element, TModifier* modifier) override;
  TModifier* GetModifier(TStructValEx& object, int32_t ida, int32_t element) override;
};

// The base of the kinds that keep nothing: every writer raises the algorithm error "недопустимый
// вызов"; the bit getters answer false; the fill state is 1.
class TStoreNotStored : public TStoreFunctional {
  KX_CLASS(TStoreNotStored, TStoreFunctional)

 public:
  uint8_t GetState(TStructValEx&, int32_t, int32_t) override { return kFillValue; }
  bool GetMark(TStructValEx&, int32_t, int32_t) override { return false; }
  bool GetDataState(TStructValEx&, int32_t, int32_t) override { return false; }
  bool GetRecalcNeeded(TStructValEx&, int32_t, int32_t) override { return false; }
  void SetState(TStructValEx&, int32_t, int32_t, uint8_t) override;
  void SetMark(TStructValEx&, int32_t, int32_t, bool) override;
  void SetDataState(TStructValEx&, int32_t, int32_t, bool) override;
  void SetRecalcNeeded(TStructValEx&, int32_t, int32_t, bool) override;
  void WriteValue(TStructValEx&, int32_t, int32_t, TCustomVal*) override;
  void WriteModifier(TStructValEx&, int32_t, int32_t, TModifier*) override;
  TModifier* GetModifier(TStructValEx&, int32_t, int32_t) override;
  bool IsStored() override { return false; }
};

// Kind 1: computed on every read.
//
// ReadValue: no calculating function gives none. A single attribute of an atomic type asks the
// session's computed-value cache first (it answers only outside write blocks) and answers a copy of a
// hit. Otherwise the values of the attribute's open-context sockets (incoming kind 4, in socket order,
// whose element set holds the element) are pushed on the session's open-context stack, the nesting
// depth is raised, and the calculating function runs its full recalculation on a TRecalcInExec whose
// modifier is an empty TSingleModifier (a list attribute: a TListModifier over a TInnerListVal). The
// result is a copy of the modifier's new value, given the attribute's exactness, and cached with the
// time it took (Clock().TickMs()). Depth, open-context stack and modifier are put back also when the
// calculation fails.
class TStoreDynamic : public TStoreNotStored {
  KX_CLASS(TStoreDynamic, TStoreNotStored)

 public:
  std::unique_ptr<TCustomVal> ReadValue(TStructValEx& object, int32_t ida, int32_t element) override;
  bool IsComputed() override { return true; }
};

// Kind 2: the session user's object. Fill state 1 with a user (its IDO not 0), else 2; the value an
// atomic view typed with the user class holding the user's address.
class TStoreUserObject : public TStoreNotStored {
  KX_CLASS(TStoreUserObject, TStoreNotStored)

 public:
  uint8_t GetState(TStructValEx& object, int32_t ida, int32_t element) override;
  std::unique_ptr<TCustomVal> ReadValue(TStructValEx& object, int32_t ida, int32_t element) override;
};

// Kind 3: as kind 2, the address extended by (per-user attribute, element 1).
class TStoreUserVarsObject : public TStoreUserObject {
  KX_CLASS(TStoreUserVarsObject, TStoreUserObject)

 public:
  std::unique_ptr<TCustomVal> ReadValue(TStructValEx& object, int32_t ida, int32_t element) override;
};

// Kind 4: the value pushed last under the attribute's key (OpenCtxKey) on the session's open-context
// stack, copied; none when nothing is pushed.
class TStoreOpenCtx : public TStoreNotStored {
  KX_CLASS(TStoreOpenCtx, TStoreNotStored)

 public:
  std::unique_ptr<TCustomVal> ReadValue(TStructValEx& object, int32_t ida, int32_t element) override;
};

// The execution point of a dynamic read: the object view, the functional kind, the element, the
// attribute and the modifier (none owned). It has no incoming impulse.
class TRecalcInExec : public TInExec {
  KX_CLASS(TRecalcInExec, TInExec)

 public:
  TRecalcInExec(TStructValEx& object, uint8_t funcKind, int32_t element, TAttr& attr, TModifier& modifier);

  TModifier* GetExecModifier() override { return modifier_; }
  TStructVal* GetExecStruct() override;
  TAttr* GetExecAttr() override { return attr_; }
  int32_t GetElemNum() override { return GetElem(); }
  bool GetExecFlag() override { return false; }
  TListModifier* GetListModifier() override;
  TSingleModifier* GetSingleModifier() override;
  int32_t GetParamIndex() override { return 0; }

 private:
  TStructValEx* object_;
  TAttr* attr_;
  TModifier* modifier_;
};

// ---- the registry ----

// Makes the registry and the log channel (the first start), or counts a nested start.
void InitStoreFunctionalUnit();
// The last end frees them.
void DoneStoreFunctionalUnit();
// Entry kind+1; a kind outside the registry (or no registry) raises kStoreNotInstalledFmt.
TStoreFunctional& GetStoreByKind(uint8_t kind);
// The store of the attribute's store kind.
TStoreFunctional& GetStore(const TAttr& attr);
// Writes one line on the unit's channel.
void WriteStoreFunctionalLog(std::string_view text);

// The storage index of attribute IDA of the view's type (see above).
int32_t StorageIndex(const TStructValEx& object, int32_t ida);
// Descends the view's own store point to the storage index of IDA (the caller ascends with Leave).
void EnterAttr(TStructValEx& object, int32_t ida);
// Copies every attribute value of the object (element 0, read through its store) into the point at the
// attribute's storage index; attributes that read as none leave nothing there.
void SaveStructValue(TStructValEx& object, THDSPoint& point);

// ---- open context ----

// The key under which an open-context value of the attribute is pushed and found: the attribute itself.
inline const void* OpenCtxKey(const TAttr& attr) { return &attr; }
// The key a dynamic read pushes a socket's value under: its context attribute's key when it links one,
// else the socket itself.
const void* SocketCtxKey(const TSocket& socket);
// Computes the value of an open-context socket of the attribute for the object (the data engine's
// socket read); the caller owns the answer.
using TOpenCtxSocketReader = std::unique_ptr<TCustomVal> (*)(TStructValEx& object, TAttr& attr, TSocket& socket,
                                                            int32_t element);
// Installs the reader (none uninstalls); returns the previous one. Without one a dynamic read of an
// attribute that has open-context sockets raises kOpenCtxReaderMissing.
TOpenCtxSocketReader SetOpenCtxSocketReader(TOpenCtxSocketReader reader);

}  // namespace kx
