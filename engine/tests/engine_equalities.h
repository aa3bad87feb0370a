#pragma once
// The two standard equalities (outgoing numbers of "TOutFunc_AtomEqual" and "TOutFunc_ListEqual") as
// small functionals of the engine's own tests, the writer of its crash test and its benchmarks, which
// run without the functionals library: a write copies the impulse's value into the modifier (a list
// write inserts or deletes one element), a read answers the stored value.
#include <memory>

#include "engine/outgoing_funcs.h"
#include "objmodel/func_manager.h"
#include "objmodel/impulses.h"
#include "objmodel/modifiers.h"
#include "objmodel/out_func_records.h"

namespace kx::testing {

class TOutFunc_AtomEqual : public TAtomOutgoingFunc {
  KX_CLASS(TOutFunc_AtomEqual, TAtomOutgoingFunc)
 public:
  std::unique_ptr<TOutResult> Compute(TOutComputeRec& request) override { return RefResult(request.StoredValue); }
  void ReverseExec(TOutReverseExec& exec) override {
    auto* impulse = dynamic_cast<TSingleReverseImpulse*>(exec.Impulse);
    auto& modifier = dynamic_cast<TSingleModifier&>(*exec.GetModifier());
    modifier.SetNewValue(impulse && impulse->Value ? impulse->Value->Clone(true) : nullptr);
  }
};

class TOutFunc_ListEqual : public TListOutgoingFunc {
  KX_CLASS(TOutFunc_ListEqual, TListOutgoingFunc)
 public:
  std::unique_ptr<TOutResult> Compute(TOutComputeRec& request) override { return RefResult(request.StoredValue); }
  void ReverseExec(TOutReverseExec& exec) override {
    auto* impulse = dynamic_cast<TIterateListReverseImpulse*>(exec.Impulse);
    if (dynamic_cast<TInsertListReverseImpulse*>(impulse)) {
      ListInsert(exec, impulse->Second, impulse->First);
      return;
    }
    auto& modifier = dynamic_cast<TListModifier&>(*exec.GetModifier());
    if (modifier.GetList()->Find(0, impulse->First, impulse->Second)) ListDeleteCurrent(exec);
  }
};

// Fills the registry with the standard order when it is empty and binds the two equalities when they
// are not bound yet.
inline void BindEngineEqualities() {
  TFuncManager& registry = TFuncManager::Instance();
  if (registry.GetCount(kFuncKindOutgoing) == 0) registry.RegisterStandardClasses();
  if (!registry.IsBound(kFuncKindOutgoing, registry.GetDefaultOutFunc(false, false)))
    registry.BindClass(kFuncKindOutgoing, TOutFunc_AtomEqual::StaticClass());
  if (!registry.IsBound(kFuncKindOutgoing, registry.GetDefaultOutFunc(true, false)))
    registry.BindClass(kFuncKindOutgoing, TOutFunc_ListEqual::StaticClass());
}

}  // namespace kx::testing
