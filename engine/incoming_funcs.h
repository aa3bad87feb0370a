#pragma once
// The incoming-function families: computing functionals with atomic or list results and limit
// functionals, and the records they exchange with the data engine.
//
// The engine drives a computing functional (TCalcIncomingFunc) three ways: CalcResult with mode 1 (a
// full calculation) or mode 0 (an impulse arrived at one parameter; the atom and list families dispatch
// it by the class of the impulse data to their Calc_ operations), a reverse (ReverseParam, ReverseSource,
// the iterative reverse) and notifications (ReverseNotify, NeedsRefill). It drives a limit functional
// (TLimitIncomingFunc) through CheckValue and CheckCondition. Operations marked abstract raise
// "вызов абстрактной функции" with the class and operation when a member does not provide them.
//
// Parameters are fed by sockets. A functional reads parameter N by walking its sources through the
// engine's parameter enumeration (ReadParam, OpenSources), handing each source value to its
// CalcParamValue; the enumeration is installed by the engine (SetParamSourceWalker), without it reading
// a parameter raises.
//
// A list functional keeps its result list through the list operations below (the record's list
// modifier is marked with the element and kind, the list changed, then the engine's element wave runs
// for the element, SetListElementWave). The walk, the wave and the functionals run on the thread that
// holds the session.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "engine/wave_point.h"
#include "foundation/text.h"
#include "objmodel/func_manager.h"
#include "objmodel/impulses.h"
#include "objmodel/modifiers.h"
#include "platform/scoped_seam.h"

namespace kx {

inline constexpr std::string_view kIncomingFuncsLogChannel = "omIncomingFuncs";
inline constexpr std::string_view kListElementNotFoundFmt = "элемент списка не найден: value=%s/%s"_cp;
inline constexpr std::string_view kListElementNotFoundPlaceFmt = " объект: %s(%s/%d), атрибут:%s/%d, элементов:%d"_cp;
inline constexpr std::string_view kErrorTextParamName = "Текст ошибки"_cp;
inline constexpr std::string_view kErrorTextParamHint =
    "Текст ошибки, который будет сгенерирован при нарушении ограничения"_cp;

// CalcResult modes.
inline constexpr uint8_t kCalcByImpulse = 0;
inline constexpr uint8_t kCalcFull = 1;

// Kind masks of the parameters of the atom and list families by the complex of the point's attribute
// (0 atomic, 1 interval): atom 168 / 164, list 184 / 180. Another complex raises CASE OUT OF RANGE
// "BaseComplex".
uint8_t InParamKindMask(uint8_t complex, bool list);
// The complex of the point's attribute: 1 for interval values, 0 otherwise.
uint8_t PointComplex(const TFuncPnt& point);

// ---- records ----

// What one walk over the sources of a parameter hands to CalcParamValue: the point, the parameter
// number, the value accumulated so far (owned; none before the first source) and the current source's
// value (not owned; none when the source delivered nothing).
struct TParamValueRec {
  TFuncPnt* Point = nullptr;
  int32_t Param = 0;
  std::unique_ptr<TCustomVal> ParamValue;
  const TCustomVal* SourceValue = nullptr;
};

// The point of a before-modify event: a wave point for the object, the functional kind of the event
// and the subscribing attribute.
class TEventAttrBeforModifyParams : public TWavePnt {
  KX_CLASS(TEventAttrBeforModifyParams, TWavePnt)
 public:
  using TWavePnt::TWavePnt;
};

// The state of an iterative reverse, made by BeginIterativeReverse; members derive their own.
class TIterateReverseSafe : public TObject {
  KX_CLASS(TIterateReverseSafe, TObject)
};

// One iterative reverse through a parameter: the member fills Result for each source in turn.
struct TIterativeReverseParams {
  TFuncPnt* Modification = nullptr;             // the wave point of the reverse; not owned
  int32_t N = 0;                                // the parameter
  std::unique_ptr<TIterateReverseSafe> State;   // set by BeginIterativeReverse
  std::unique_ptr<TAtomVal> Result;             // the value to write into the current source
  const TCustomVal* Current = nullptr;          // the current source's value; not owned
  const TCustomVal* Base = nullptr;             // the current source's key or base value; not owned
  int16_t Exactness = 0;                        // of the far attribute
  TModifier* Modifier = nullptr;                // of the reverse; not owned
};

// ReverseParam: the value parameter N must take for the modification's new value.
struct TReverseParamRec {
  TFuncPnt* Modification = nullptr;
  int32_t N = 0;
  TModifier* Modifier = nullptr;
};

// ReverseSource: the value still wanted, adjusted by the member for one source before the next.
struct TReverseSourceRec {
  TFuncPnt* Point = nullptr;
  int32_t N = 0;
  std::unique_ptr<TCustomVal> Wanted;
  const TCustomVal* SourceValue = nullptr;
  const TCustomVal* SourceKey = nullptr;
};

// ReverseNotify: the change written back through an outgoing functional into the attribute.
struct TReverseNotifyRec {
  TFuncPnt* Point = nullptr;
  const TCustomVal* NewValue = nullptr;
};

// NeedsRefill: a list element about to be filled.
struct TRefillRequest {
  TStructVal* Object = nullptr;
  TAttr* Attr = nullptr;
  int32_t Element = 0;
  int32_t Count = 0;
};

// CheckValue: the modification of the value being checked; the limit fills the error text.
struct TLimitValParams {
  TFuncPnt* Point = nullptr;
  TModifier* Modifier = nullptr;
  std::string ErrorText;
};

// CheckCondition: a value checked for an attribute; the limit fills the error text.
struct TLimitCondParams {
  TFuncPnt* Point = nullptr;
  const TCustomVal* Value = nullptr;
  TAttr* Attr = nullptr;
  std::string ErrorText;
};

// One walk over the sources of a parameter. Value and Key stand for the current source (not owned;
// Value none when the source delivered nothing). The engine's parameter enumeration derives it.
class TGetParamState : public TObject {
  KX_CLASS(TGetParamState, TObject)
 public:
  explicit TGetParamState(TFuncPnt* point = nullptr) : Point(point) {}

  // ---- virtual operations, in this order ----
  // Abstract: whether the current source's socket chain ends in a socket taking part in phase wpSet.
  virtual bool IsBindingSource();
  // Abstract: the 1-based number of the current source within the walk.
  virtual int32_t GetSourceNumber();

  const TCustomVal* Value = nullptr;
  const TCustomVal* Key = nullptr;
  TFuncPnt* Point;
};

// The engine's parameter enumeration: the sources of parameter N of the incoming functional of the
// point's kind on the point's attribute. When the impulse being served came through the parameter's own
// socket the walk reports its value first.
class TParamSourceWalker {
 public:
  virtual ~TParamSourceWalker() = default;
  virtual std::unique_ptr<TGetParamState> OpenParamSources(TFuncPnt& point, int32_t n) = 0;
  // The same walk leaving out the sources of one socket of the parameter (a write back leaves out the
  // socket it writes through). A walk that knows no sockets reports every source.
  virtual std::unique_ptr<TGetParamState> OpenParamSourcesExcept(TFuncPnt& point, int32_t n, const TSocket* excluded) {
    (void)excluded;
    return OpenParamSources(point, n);
  }
  // Moves to the next source and leaves its value and key in the state; false at the end.
  virtual bool NextParamSource(TGetParamState& state) = 0;
};
// Installs the enumeration (not owned; none uninstalls); returns the previous one.
TParamSourceWalker* SetParamSourceWalker(TParamSourceWalker* walker);
using TScopedParamSourceWalker = platform::TScopedSeam<TParamSourceWalker*, &SetParamSourceWalker>;
// Whether an enumeration is installed.
bool HasParamSourceWalker();

// The engine's element wave for one list element a list functional inserted or deleted (the record's
// list modifier names it): the element's limit check and its element-level sockets.
using TListElementWave = void (*)(TInExec& rec);
// Installs the wave (none uninstalls); returns the previous one.
TListElementWave SetListElementWave(TListElementWave wave);
using TScopedListElementWave = platform::TScopedSeam<TListElementWave, &SetListElementWave>;
// Runs the installed element wave for the record's list modifier as it stands (a member that tells the
// engine of a change it marked itself); raises when none is installed.
void RunListElementWave(TInExec& rec);

// ---- reading parameters ----

// A walk over the sources of parameter N at the point (without those of the excluded socket); raises
// when no enumeration is installed.
std::unique_ptr<TGetParamState> OpenSources(TFuncPnt& point, int32_t n, const TSocket* excluded = nullptr);
// The next source of the walk; false at the end.
bool NextSource(TGetParamState& state);
// Reads parameter N at the point as functional kind `kind` (with `attr`, for that attribute): every
// source value, in order, goes to the functional's CalcParamValue; the point's kind and attribute are
// put back afterwards, also on failure. Answers the accumulated value (the caller owns it; none when no
// source delivered).
std::unique_ptr<TCustomVal> ReadInParam(TIncomingFunc& func, TFuncPnt& point, int32_t n, uint8_t kind,
                                        TAttr* attr = nullptr);

// CalcParamValue of a text parameter fed by several sources: the source's text appended to the texts
// so far, without separator (a string value of the standard string type).
void JoinSourceTexts(TParamValueRec& rec);

// An empty value view of the point's attribute value type with its physics.
std::unique_ptr<TCustomVal> NewPointValue(const TFuncPnt& point);

// A copy of the address of the object a wave point or an execution record works on (for the data
// errors members raise); none when the point names no object view that keeps one.
std::unique_ptr<TAtomValue> PointObjectAddress(TFuncPnt& point);
// Calls `each` with (key, value) for every element of a list source, first to last, or once with the
// given key and the atom of an atomic source (another view raises EInvalidCast); nothing for none. The
// list's elements are copied first, so that the source may be the list being changed.
void ForEachSourceElement(const TCustomVal* source, const TAtomValue* key,
                          const std::function<void(const TAtomValue* key, const TAtomValue* value)>& each);

// ---- the families ----

class TCalcIncomingFunc : public TIncomingFunc {
  KX_CLASS(TCalcIncomingFunc, TIncomingFunc)
 public:
  // ---- virtual operations after those of TIncomingFunc, in this order ----
  // Abstract: the value parameter N must take.
  virtual std::unique_ptr<TCustomVal> ReverseParam(TReverseParamRec& rec);
  // Abstract: adjusts the value still wanted for one existing source.
  virtual void ReverseSource(TReverseSourceRec& rec);
  // Abstract: sets the iteration state.
  virtual void BeginIterativeReverse(TIterativeReverseParams& params);
  // Abstract: sets Result for the current source.
  virtual void IterativeReverseStep(TIterativeReverseParams& params);
  // Abstract here; the atom and list families dispatch.
  virtual void CalcResult(TInExec& rec, uint8_t mode);
  // Whether a socket feeding parameter N with values of that exactness loses exactness (the socket then
  // asks for full recalculation); false here.
  virtual bool LosesExactness(const TFuncPnt& point, int32_t n, int16_t sourceExactness) const;
  // Nothing here.
  virtual void ReverseNotify(TReverseNotifyRec& rec);
  // Whether a filled list element must be filled again; false here.
  virtual bool NeedsRefill(TRefillRequest& request);

  // FuncClass this class.
  void FillDecl(TFuncDecl& decl) const override;

  // ReadInParam as computing functional (kind 2).
  std::unique_ptr<TCustomVal> ReadParam(TFuncPnt& point, int32_t n) { return ReadInParam(*this, point, n, kCalcFunc); }
  std::unique_ptr<TCustomVal> ReadParam(TIterativeReverseParams& params);
};

class TAtomIncomingFunc : public TCalcIncomingFunc {
  KX_CLASS(TAtomIncomingFunc, TCalcIncomingFunc)
 public:
  // ---- virtual operations after those of TCalcIncomingFunc, in this order (all abstract) ----
  virtual void Calc_Again(TInExec& rec);
  virtual void Calc_Direct(TInExec& rec);
  virtual void Calc_UREvent(TInExec& rec);
  virtual void Calc_URData(TInExec& rec);

  // Mode 1: Calc_Again. Mode 0 by the impulse data: TDirectIID Calc_Direct, TURDataIID Calc_URData,
  // TUREventIID Calc_UREvent, anything else (none included) IF ... ELSE "Data is ...". Another mode:
  // CASE OUT OF RANGE "mode".
  void CalcResult(TInExec& rec, uint8_t mode) override;
  // 168 atomic, 164 interval.
  uint8_t GetParamKindMask(int32_t n, const TFuncPnt& point) const override;
  // Keeps a fresh copy of the newest source value.
  void CalcParamValue(TParamValueRec& rec) override;

  // An empty atomic view of the point's attribute value type; another view raises EInvalidCast.
  static std::unique_ptr<TAtomVal> NewAtomPointValue(const TFuncPnt& point);
  static std::unique_ptr<TAtomVal> NewPointFloat(const TFuncPnt& point, long double value);
  static std::unique_ptr<TAtomVal> NewPointInt(const TFuncPnt& point, int64_t value);
  static std::unique_ptr<TAtomVal> NewPointLogic(const TFuncPnt& point, bool value);
  static std::unique_ptr<TAtomVal> NewPointText(const TFuncPnt& point, std::string_view value);
  static std::unique_ptr<TAtomVal> NewPointEvent(const TFuncPnt& point, int64_t seconds);
};

class TListIncomingFunc : public TCalcIncomingFunc {
  KX_CLASS(TListIncomingFunc, TCalcIncomingFunc)
 public:
  // ---- virtual operations after those of TCalcIncomingFunc, in this order ----
  // Marks the record's list modifier lmkDelete with copies of the current element, deletes it and runs
  // the element wave.
  virtual void DeleteCurrentElement(TInExec& rec);
  // Nothing when key and value are both empty. Marks the modifier lmkInsert with copies of both,
  // inserts the pair and runs the element wave. A unique-key violation gains the attribute and a copy of
  // the object address and passes on; the list is then unchanged.
  virtual void AddElement(TInExec& rec, const TAtomValue* key, const TAtomValue* value);
  // All abstract.
  virtual void Calc_Again(TInExec& rec);
  virtual void Calc_Direct(TInExec& rec);
  virtual void Calc_UREvent(TInExec& rec);
  virtual void Calc_URData(TInExec& rec);
  virtual void Calc_ListInsert(TInExec& rec);
  virtual void Calc_ListDelete(TInExec& rec);

  // As the atom family, with TListInsertIID Calc_ListInsert and TListDeleteIID Calc_ListDelete.
  void CalcResult(TInExec& rec, uint8_t mode) override;
  // 2.
  uint8_t GetParamLinkMode(int32_t) const override { return 2; }
  // 184 atomic, 180 interval.
  uint8_t GetParamKindMask(int32_t n, const TFuncPnt& point) const override;
  void CalcParamValue(TParamValueRec& rec) override;

  // ---- list result maintenance ----
  // Deletes every element, first to last, each one with its element wave.
  void ClearList(TInExec& rec);
  // Removes the first element equal in key and value. Nothing when both are empty. Not found: with
  // mustExist logs "элемент списка не найден: value=%s/%s" with the object and attribute on the unit's
  // channel and raises ETransactError with that sentence, the attribute and a copy of the object
  // address; the list stays as it was.
  void RemoveOne(TInExec& rec, const TAtomValue* key, const TAtomValue* value, bool mustExist);
  // AddElement, unless both are empty or, with skipPresent, an equal element exists.
  void AddOne(TInExec& rec, const TAtomValue* key, const TAtomValue* value, bool skipPresent);
  // RemoveOne / AddOne for every element of a list source (its keys and values, first to last), or
  // for the value of an atomic source with the given key.
  void RemoveAllOf(TInExec& rec, const TCustomVal* source, const TAtomValue* key, bool mustExist);
  void AddAllOf(TInExec& rec, const TCustomVal* source, const TAtomValue* key, bool skipPresent);
  // False when both are empty; else the list's Find.
  bool Locate(TInExec& rec, int32_t mode, const TAtomValue* key, const TAtomValue* value);
};

class TLimitIncomingFunc : public TIncomingFunc {
  KX_CLASS(TLimitIncomingFunc, TIncomingFunc)
 public:
  // ---- virtual operations after those of TIncomingFunc, in this order (both abstract) ----
  virtual bool CheckValue(TLimitValParams& rec);
  virtual bool CheckCondition(TLimitCondParams& rec);

  // 168.
  uint8_t GetParamKindMask(int32_t n, const TFuncPnt& point) const override;
  // Keeps a fresh copy of the newest source value.
  void CalcParamValue(TParamValueRec& rec) override;

  // ReadInParam as limit (kind 3); for a condition with the condition's attribute.
  std::unique_ptr<TCustomVal> ReadParam(TLimitValParams& rec, int32_t n);
  std::unique_ptr<TCustomVal> ReadParam(TLimitCondParams& rec, int32_t n);
};

// A limit whose parameter 1 is the error text it reports.
class TStdLimitIncomingFunc : public TLimitIncomingFunc {
  KX_CLASS(TStdLimitIncomingFunc, TLimitIncomingFunc)
 public:
  // ---- virtual operations after those of TLimitIncomingFunc, in this order (both abstract) ----
  virtual bool TestValue(TLimitValParams& rec);
  virtual bool TestCondition(TLimitCondParams& rec);

  // TestValue, then parameter 1 read as limit becomes the record's error text.
  bool CheckValue(TLimitValParams& rec) override;
  // TestCondition, then parameter 1 read for the condition's attribute becomes the error text.
  bool CheckCondition(TLimitCondParams& rec) override;
  // Adds parameter 1 "Текст ошибки" (several sources).
  void FillDecl(TFuncDecl& decl) const override;
  // Parameter 1: the standard string type; abstract for the others.
  TType* GetParamType(int32_t n, const TFuncPnt& point) const override;
  // Parameter 1: the texts of all sources joined without separator, in delivery order.
  void CalcParamValue(TParamValueRec& rec) override;
};

// The unit: its log channel "omIncomingFuncs" (writing does nothing while it is not made).
void InitIncomingFuncsUnit();
void DoneIncomingFuncsUnit();
void WriteIncomingFuncsLog(std::string_view text);

}  // namespace kx
