/*
 * Turns live functional objects into detached descriptions and back again. LoadFrom takes a
 * functional's registration index and copies of its values, SameAs checks a functional against
 * them, and MakeFunc produces the object to store, reusing the given one where it can. All three
 * settle class identity through FuncRegistrationIndex. Index 0 is ambiguous: it stands for no
 * functional, or for one of an unregistered class, and only Unknown_ tells the two apart.
 */
#include "construction/func_props.h"

#include <algorithm>
#include <string>

#include "foundation/errors.h"
#include "objmodel/func_manager.h"
#include "objmodel/functional.h"

namespace kx {

namespace {

[[noreturn]] void RaiseFuncPropsIndex() { RaiseKxError("TIndexList.CheckIndex: неверный индекс"_cp); }

// The functional as a concrete functional; another class is a caller's mistake.
const TFuncEx& FuncExOf(const TFunctional& func, std::string_view operation) {
  const auto* ex = dynamic_cast<const TFuncEx*>(&func);
  if (!ex)
    RaiseKxError(std::string("Invalid class typecast: TFuncProps.") + std::string(operation) + " needs " +
                 TFuncEx::StaticClass().Name() + ", got " + func.ClassName());
  return *ex;
}

// The name an unknown functional is known by: the class name it was stored under, else its own.
std::string UnknownFuncName(const TFunctional& func) {
  const auto* ex = dynamic_cast<const TFuncEx*>(&func);
  if (ex && ex->HasStoredClassName()) return ex->StoredClassName;
  return func.ClassName();
}

bool SameParamValue(const TAtomValue* a, const TAtomValue* b) {
  // With a side missing, the pointer comparison is true only when both are null.
  if (!a || !b) return a == b;
  if (!TAtomValue::CheckSameClass(a, b, false)) return false;
  return a->IsEqual(b);
}

}  // namespace

int32_t FuncRegistrationIndex(const TFunctional* func) {
  if (!func) return 0;
  // A substitute is an instance of its family's base class standing for an unknown class: it has no
  // number of its own, or choosing "the same" functional again would drop the stored name.
  const auto* ex = dynamic_cast<const TFuncEx*>(func);
  if (ex && ex->HasStoredClassName()) return 0;
  const TFuncManager& m = TFuncManager::Instance();
  const TClassInfo* c = &func->ClassType();
  if (dynamic_cast<const TIncomingFunc*>(func)) return m.IndexOfClass(c, kFuncKindIncoming);
  if (dynamic_cast<const TOutgoingFunc*>(func)) return m.IndexOfClass(c, kFuncKindOutgoing);
  if (dynamic_cast<const TSourceFunc*>(func)) return m.IndexOfClass(c, kFuncKindSource);
  for (int kind = 0; kind < kFuncKindCount; ++kind)
    if (const int32_t index = m.IndexOfClass(c, kind)) return index;
  return 0;
}

TFuncProps::~TFuncProps() = default;

std::unique_ptr<TFuncProps> TFuncProps::Clone() const {
  auto copy = std::make_unique<TFuncProps>();
  // CopyFuncProps does not carry Unknown_ over. Without the next step a copy of a set with index 0
  // would make MakeFunc return none, and the unknown functional would be lost.
  CopyFuncProps(*copy, *this);
  copy->Unknown_ = TFunctional::CloneOrNone(Unknown_.get());
  return copy;
}

const TAtomValue* TFuncProps::GetParam(int32_t position) const {
  if (position < 1 || position > GetParamCount()) RaiseFuncPropsIndex();
  return Params_[position - 1].get();
}

void TFuncProps::SetParam(int32_t position, std::unique_ptr<TAtomValue> value) {
  if (position < 1) RaiseFuncPropsIndex();
  // Positions skipped by the growth hold no value: with one parameter held, setting position 4
  // leaves 2 and 3 empty.
  if (position > GetParamCount()) Params_.resize(static_cast<size_t>(position));
  Params_[position - 1] = std::move(value);
}

const TClassInfo* TFuncProps::GetFuncClass() const {
  return TFuncManager::Instance().GetClass(kFuncKindIncoming, FuncIndex);
}

void TFuncProps::LoadFrom(const TFunctional* func) {
  if (!func) {
    ClearParams();
    FuncIndex = 0;
    Unknown_.reset();
    return;
  }
  const TFuncEx& ex = FuncExOf(*func, "LoadFrom");
  // Everything that can raise works on locals, and the members are replaced only at the end, so a
  // failed load leaves the set as it was.
  TAtomList params;
  for (int32_t n = 1; n <= ex.GetParamCount(); ++n) params.push_back(TAtomValue::Clone(ex.GetParamValue(n)));
  const int32_t index = FuncRegistrationIndex(func);
  std::unique_ptr<TFunctional> unknown = index == 0 ? TFunctional::Clone(*func) : nullptr;
  Params_ = std::move(params);
  FuncIndex = index;
  Unknown_ = std::move(unknown);
}

bool TFuncProps::SameAs(const TFunctional* func) const {
  if (!func) return FuncIndex == 0 && !Unknown_;
  const TFuncEx& ex = FuncExOf(*func, "SameAs");
  const int32_t index = FuncRegistrationIndex(func);
  if (index != FuncIndex) return false;
  // Every unknown class has index 0, so equal indexes prove nothing here and the stored class
  // names decide. A set without Unknown_ describes no functional and differs from any given one.
  if (index == 0 && (!Unknown_ || UnknownFuncName(*Unknown_) != UnknownFuncName(*func))) return false;
  if (ex.GetParamCount() != GetParamCount()) return false;
  for (int32_t n = 1; n <= GetParamCount(); ++n)
    if (!SameParamValue(ex.GetParamValue(n), Params_[n - 1].get())) return false;
  return true;
}

TFunctional* TFuncProps::MakeFunc(TFunctional* existing, int kind) const {
  if (FuncIndex == 0) {
    if (!Unknown_) return nullptr;
    if (existing && FuncRegistrationIndex(existing) == 0 && UnknownFuncName(*existing) == UnknownFuncName(*Unknown_))
      return existing;
    // The registry cannot create a class it does not know, so the remembered object itself is
    // copied, values included.
    return TFunctional::Clone(*Unknown_).release();
  }
  // Owns a newly created functional while its values are set, so a refused value frees it; target
  // only borrows.
  std::unique_ptr<TFuncEx> made;
  TFuncEx* target = nullptr;
  if (existing && FuncRegistrationIndex(existing) == FuncIndex) {
    target = dynamic_cast<TFuncEx*>(existing);
  }
  if (!target) {
    made = TFuncManager::Instance().CreateFunc(kind, FuncIndex);
    target = made.get();
  }
  // With three values in the set and two parameters in the functional, only 1 and 2 are written;
  // in the opposite case the functional's third parameter keeps its value.
  const int32_t n = std::min(GetParamCount(), target->GetParamCount());
  for (int32_t i = 1; i <= n; ++i) target->SetParam(i, TAtomValue::Clone(Params_[i - 1].get()));
  if (made) return made.release();
  return target;
}

void CopyFuncProps(TFuncProps& target, const TFuncProps& description) {
  // Clearing the target would otherwise wipe the values about to be copied.
  if (&target == &description) return;
  target.ClearParams();
  target.FuncIndex = description.FuncIndex;
  for (int32_t n = 1; n <= description.GetParamCount(); ++n)
    target.SetParam(n, TAtomValue::Clone(description.GetParam(n)));
}

}  // namespace kx
