/*
 * Hands out numbers as a side effect of reading an attribute. The two auto-increment members
 * return the stored number and, when the thread's session is in a write block, build an action
 * that stores that number plus one; one queues it on the data engine, the other runs it at once.
 * The session members pass over the stored value: they build a counter name from the attribute,
 * cache it in the instance and draw the next number from the session context. Both groups depend
 * on ThreadContext, but the first takes its absence as "do not write" and the second as an error.
 */
#include "functionals/out_counter_funcs.h"

#include "engine/data_engine.h"
#include "engine/engine_actions.h"
#include "engine/session_context.h"
#include "engine/struct_val.h"
#include "foundation/errors.h"
#include "functionals/out_member_tools.h"
#include "objmodel/attrs.h"
#include "objmodel/types.h"
#include "values/number_words.h"

namespace kx {

namespace {

constexpr uint8_t kCounterSessionKindMask = 172;

// A thread without a session context counts as outside a write block, so an auto-increment read
// there still answers and writes nothing.
bool CounterInWriteBlock() { return ThreadContext && ThreadContext->IsWriteBlock(); }

// The stored number plus one as the bytes of a float atom; an empty slot counts as 0.
std::string AutoIncNextBytes(const TCustomVal* stored) {
  // A stored 7 gives the bytes of 8. They are copied into a string because the atom that holds
  // them is destroyed on return.
  std::unique_ptr<TAtomValue> next = TAtomFloat::CreateValue(ParamNumber(stored) + 1);
  const auto* data = static_cast<const char*>(TAtomValue::GetDataPtr(next.get()));
  return std::string(data, static_cast<size_t>(TAtomValue::GetDataSize(next.get())));
}

// The address of the object read; the increment cannot be written without one.
const TAtomDataAddr& AutoIncObjectAddr(const TOutComputeRec& request) {
  // Both callers check for the write block first, so a plain read without an object still succeeds
  // and only a read that has to write can raise here.
  const auto* object = dynamic_cast<const TStructValEx*>(request.Object);
  if (!object || !object->GetAddr()) RaiseAlgorithmError("автоинкремент без объекта"_cp);
  return *object->GetAddr();
}

// Overwrites the class, captions, source type and kind mask that an earlier FillDecl left, so it
// has to run after the base call.
void FillSessionMemberDecl(const TOutgoingFunc& member, TFuncDecl& decl, std::string_view caption,
                           std::string_view description, uint8_t sourceType) {
  TOutFuncDecl& d = OutMemberDecl(decl);
  d.FuncClass = &member.ClassType();
  SetOutMemberCaptions(d, caption, description, caption);
  d.SourceType = sourceType;
  d.KindMask = kCounterSessionKindMask;
  d.AcceptsReverse = 0;
}

TSessionContext& CounterSession() {
  if (!ThreadContext) RaiseKxError("Нет контекста сессии"_cp);
  return *ThreadContext;
}

// The name is built on the first call and later points are not looked at, so an instance has to
// stay with the attribute of its first read. A built name holds at least the dot, so an empty
// cache means that nothing has been built yet.
const std::string& CachedCounterName(std::string& cache, const TFuncPnt& point) {
  if (cache.empty()) cache = session_numbering::SessionCounterName(point);
  return cache;
}

}  // namespace

// ---- 14, 78 ----

void TOutFunc_NumberAutoInc::FillDecl(TFuncDecl& decl) const {
  TOutFunc_CustomNumber::FillDecl(decl);
  TOutFuncDecl& d = OutMemberDecl(decl);
  d.FuncClass = &ClassType();
  SetOutMemberCaptions(d, "Автоинкремент отсроченный"_cp, "Выполняется после того, как действие завершено."_cp,
                       "Custom исходящий функционал"_cp);
}

std::unique_ptr<TOutResult> TOutFunc_NumberAutoInc::Compute(TOutComputeRec& request) {
  if (!request.Point || !request.Point->GetAttr()) RaiseKxError(kOutInvalidCall);
  // The result may refer to the stored view, because the write is only queued and leaves that view
  // alone during this call. With 5 stored, the reader gets 5 and the queued action later stores 6.
  std::unique_ptr<TOutResult> result = RefResult(request.StoredValue);
  if (!CounterInWriteBlock()) return result;
  const std::string bytes = AutoIncNextBytes(request.StoredValue);
  // The set-value action below is given only an attribute and an element, not an object. The
  // set-current action supplies the object and therefore has to be queued before it.
  auto setCurrent = std::make_unique<TActionDObjSetCurrent>(TCustomTransactionAction::TComposite{});
  setCurrent->Object = CloneAtomDataAddr(&AutoIncObjectAddr(request));
  auto setValue = std::make_unique<TActionSetAtomValue>(TCustomTransactionAction::TComposite{});
  setValue->SetPath(request.Point->GetAttr()->IDA, request.Point->GetElem());
  setValue->SetBytes(bytes.data(), static_cast<int32_t>(bytes.size()));
  TDataEngine& engine = SessionDataEngine();
  engine.QueueAction(std::move(setCurrent));
  engine.QueueAction(std::move(setValue));
  return result;
}

void TOutFunc_NumberAutoInc2::FillDecl(TFuncDecl& decl) const {
  TOutFunc_NumberAutoInc::FillDecl(decl);
  SetOutMemberCaptions(OutMemberDecl(decl), "Автоинкремент"_cp, "Выполняется сразу"_cp,
                       "Custom исходящий функционал"_cp);
}

std::unique_ptr<TOutResult> TOutFunc_NumberAutoInc2::Compute(TOutComputeRec& request) {
  if (!request.Point || !request.Point->GetAttr()) RaiseKxError(kOutInvalidCall);
  std::unique_ptr<TOutResult> result = RefResult(request.StoredValue);
  if (!CounterInWriteBlock()) return result;
  // The bytes are taken before the write replaces the stored view the result refers to.
  const std::string bytes = AutoIncNextBytes(request.StoredValue);
  // The referring result is replaced by an owned deep copy, since the action run below changes the
  // slot before the caller reads the answer. Without the copy the reader could see the incremented
  // number or a dead view.
  result = OwnedResult(request.StoredValue ? request.StoredValue->Clone(true) : nullptr);
  auto action = std::make_unique<TActionSetAtomValue2>();
  // This action carries the object's address itself, so no set-current action is needed before it.
  action->Object = CloneAtomDataAddr(&AutoIncObjectAddr(request));
  action->SetPath(request.Point->GetAttr()->IDA, request.Point->GetElem());
  action->SetBytes(bytes.data(), static_cast<int32_t>(bytes.size()));
  SessionDataEngine().RunAction(*action, kRecordIntoAction);
  return result;
}

// ---- 55, 56, 60 ----

namespace session_numbering {

std::string SessionCounterName(const TFuncPnt& point) {
  TType* type = point.GetType();
  TAttr* attr = point.GetAttr();
  if (!type || !attr) RaiseKxError(kOutInvalidCall);
  // The owner is the type that introduced the attribute, not the type being read. An attribute Num
  // introduced by a type Base therefore counts under "Base.Num" in types derived from Base too,
  // and they share one sequence.
  TType* owner = type->GetAttrOwner(attr->IDA);
  return owner->name + "." + attr->Name;
}

void TSessionNumInc::FillDecl(TFuncDecl& decl) const {
  TOutFunc_AtomEqual::FillDecl(decl);
  FillSessionMemberDecl(*this, decl, "Сессионный инкремент"_cp, "Инкрементирует числовое значение в пределах выборки"_cp,
                        1);
}

const std::string& TSessionNumInc::CounterOf(const TFuncPnt& point) { return CachedCounterName(CounterName, point); }

// Each call draws a number, so reading the same attribute of the same object twice gives two
// different numbers.
std::unique_ptr<TOutResult> TSessionNumInc::Compute(TOutComputeRec& request) {
  if (!request.Point) RaiseKxError(kOutInvalidCall);
  const int32_t n = CounterSession().NextSessionNumber(CounterOf(*request.Point), nullptr);
  return OwnedResult(NewResultFloat(*this, *request.Point, n));
}

void TSessionNumIncRelative::FillDecl(TFuncDecl& decl) const {
  TSessionNumInc::FillDecl(decl);
  // The parent's FillDecl has already entered its own class and captions; this second call
  // replaces them, otherwise the declaration would name the parent class.
  FillSessionMemberDecl(*this, decl, "Сессионный инкремент относительный"_cp,
                        "Инкрементирует числовое значение в пределах объекта в пределах выборки"_cp, 1);
}

std::unique_ptr<TOutResult> TSessionNumIncRelative::Compute(TOutComputeRec& request) {
  if (!request.Point) RaiseKxError(kOutInvalidCall);
  const auto* object = dynamic_cast<const TStructValEx*>(request.Object);
  // The object's address tells the session context when the object changes. An object of another
  // class, or none, leaves it null, and the draw is then the same as in the parent class.
  const TAtomValue* base = object ? object->GetAddr() : nullptr;
  const int32_t n = CounterSession().NextSessionNumber(CounterOf(*request.Point), base);
  return OwnedResult(NewResultFloat(*this, *request.Point, n));
}

void TSessionNumIncInWords::FillDecl(TFuncDecl& decl) const {
  TOutFunc_AtomEqual::FillDecl(decl);
  FillSessionMemberDecl(*this, decl, "Сессионный инкремент прописью"_cp,
                        "Инкрементирует числовое значение в пределах выборки"_cp, 2);
}

std::unique_ptr<TOutResult> TSessionNumIncInWords::Compute(TOutComputeRec& request) {
  if (!request.Point) RaiseKxError(kOutInvalidCall);
  // The name is built by the same rule as in TSessionNumInc although this class does not derive
  // from it, so both draw from one sequence: after a 3 drawn there, this member words 4.
  const int32_t n = CounterSession().NextSessionNumber(CachedCounterName(CounterName, *request.Point), nullptr);
  return OwnedResult(NewResultText(*this, *request.Point, MoneyToWords(false, n)));
}

}  // namespace session_numbering

}  // namespace kx
