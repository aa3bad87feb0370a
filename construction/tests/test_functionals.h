#pragma once
// Small functional classes for the construction tests, registered in a known order for the life of a
// TTestFuncRegistry (the registry is emptied before and after):
//   incoming  1 TInFunc_TestPair (2 parameters), 2 TInFunc_TestSingle (1 parameter)
//   outgoing  1 TOutFunc_TestNear (1 parameter), 2 TOutFunc_TestPlain (none)
//   source    1 TSourceFunc_TestConst (1 parameter)
// Parameter n of a new functional is the string atom "d<n>".
#include <initializer_list>
#include <memory>
#include <string>

#include "objmodel/func_manager.h"
#include "values/atoms.h"

namespace kx::testing {

template <class Family, int N>
class TTestParamFunc : public Family {
 public:
  int32_t GetParamCount() const override { return N; }
  TAtomValue* GetParamValue(int32_t n) const override { return n >= 1 && n <= N ? params_[n - 1].get() : nullptr; }
  void SetParamValue(int32_t n, std::unique_ptr<TAtomValue> value) override {
    if (n >= 1 && n <= N) params_[n - 1] = std::move(value);
  }
  std::unique_ptr<TAtomValue> GetDefaultParamValue(int32_t n) const override {
    return TAtomString::CreateValue("d" + std::to_string(n));
  }

 private:
  std::unique_ptr<TAtomValue> params_[N];
};

class TInFunc_TestPair : public TTestParamFunc<TIncomingFunc, 2> {
  KX_CLASS(TInFunc_TestPair, TIncomingFunc)
};
class TInFunc_TestSingle : public TTestParamFunc<TIncomingFunc, 1> {
  KX_CLASS(TInFunc_TestSingle, TIncomingFunc)
};
class TOutFunc_TestNear : public TTestParamFunc<TOutgoingFunc, 1> {
  KX_CLASS(TOutFunc_TestNear, TOutgoingFunc)
};
class TOutFunc_TestPlain : public TOutgoingFunc {
  KX_CLASS(TOutFunc_TestPlain, TOutgoingFunc)
};
class TSourceFunc_TestConst : public TTestParamFunc<TSourceFunc, 1> {
  KX_CLASS(TSourceFunc_TestConst, TSourceFunc)
};

struct TTestFuncRegistry {
  static constexpr int32_t kInPair = 1;
  static constexpr int32_t kInSingle = 2;
  static constexpr int32_t kOutNear = 1;
  static constexpr int32_t kOutPlain = 2;
  static constexpr int32_t kSourceConst = 1;

  TTestFuncRegistry() {
    TFuncManager& m = TFuncManager::Instance();
    m.Clear();
    m.RegisterClass(kFuncKindIncoming, TInFunc_TestPair::StaticClass());
    m.RegisterClass(kFuncKindIncoming, TInFunc_TestSingle::StaticClass());
    m.RegisterClass(kFuncKindOutgoing, TOutFunc_TestNear::StaticClass());
    m.RegisterClass(kFuncKindOutgoing, TOutFunc_TestPlain::StaticClass());
    m.RegisterClass(kFuncKindSource, TSourceFunc_TestConst::StaticClass());
  }
  ~TTestFuncRegistry() { TFuncManager::Instance().Clear(); }
  TTestFuncRegistry(const TTestFuncRegistry&) = delete;
  TTestFuncRegistry& operator=(const TTestFuncRegistry&) = delete;

  // A new functional of the kind and index with its parameters set to the texts given (in order).
  static std::unique_ptr<TFuncEx> Make(int kind, int32_t index, std::initializer_list<std::string> params = {}) {
    std::unique_ptr<TFuncEx> func = TFuncManager::Instance().CreateFunc(kind, index);
    int32_t n = 0;
    for (const std::string& text : params) func->SetParam(++n, TAtomString::CreateValue(text));
    return func;
  }
};

// The text of parameter n of a functional; "<none>" when it keeps no value there.
inline std::string ParamText(const TFunctional* func, int32_t n) {
  const auto* ex = dynamic_cast<const TFuncEx*>(func);
  const TAtomValue* value = ex ? ex->GetParamValue(n) : nullptr;
  return value ? value->GetText() : "<none>";
}

}  // namespace kx::testing
