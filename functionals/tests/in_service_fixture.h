#pragma once
// What the tests of the incoming members run by hand share: the parameters of a calculation handed out
// by a stand-in of the engine's parameter enumeration, and a calculation record over a single-value
// modifier the test owns.
#include <map>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/incoming_funcs.h"
#include "objmodel/modifiers.h"
#include "values/atoms.h"

namespace kx::testing {

// Hands out the views a test put on each parameter, in order.
class TServiceParams : public TParamSourceWalker {
 public:
  struct TState : TGetParamState {
    TState(TFuncPnt* point, int32_t n) : TGetParamState(point), N(n) {}
    int32_t N;
    size_t Next = 0;
  };
  std::unique_ptr<TGetParamState> OpenParamSources(TFuncPnt& point, int32_t n) override {
    Opened.push_back(n);
    return std::make_unique<TState>(&point, n);
  }
  bool NextParamSource(TGetParamState& state) override {
    auto& s = static_cast<TState&>(state);
    std::vector<std::unique_ptr<TCustomVal>>& views = Views[s.N];
    if (s.Next >= views.size()) return false;
    s.Value = views[s.Next++].get();
    return true;
  }
  void Set(int32_t n, std::unique_ptr<TAtomValue> atom) {
    Views[n].clear();
    Views[n].push_back(std::make_unique<TAtomVal>(std::move(atom), nullptr));
  }
  void Text(int32_t n, std::string_view text) { Set(n, TAtomString::CreateValue(text)); }
  void Logic(int32_t n, bool value) { Set(n, TAtomLogic::CreateValue(value)); }
  void Number(int32_t n, long double value) { Set(n, TAtomFloat::CreateValue(value)); }

  std::map<int32_t, std::vector<std::unique_ptr<TCustomVal>>> Views;
  std::vector<int32_t> Opened;
};

// One calculation of an attribute of an object, over a single-value modifier holding the old value.
class TServiceExec : public TInExec {
 public:
  TServiceExec(TType* type, TAttr* attr, TStructVal* object, std::unique_ptr<TCustomVal> old = nullptr)
      : TInExec(type, attr, kCalcFunc, 0), object_(object), modifier_(std::move(old), nullptr, nullptr) {}
  TStructVal* GetExecStruct() override { return object_; }
  TAttr* GetExecAttr() override { return GetAttr(); }
  int32_t GetElemNum() override { return 0; }
  bool GetExecFlag() override { return false; }
  TListModifier* GetListModifier() override { return nullptr; }
  TSingleModifier* GetSingleModifier() override { return &modifier_; }
  TModifier* GetExecModifier() override { return &modifier_; }
  int32_t GetParamIndex() override { return 0; }
  TCustomVal* NewValue() { return modifier_.GetNewValue(); }

 private:
  TStructVal* object_;
  TSingleModifier modifier_;
};

}  // namespace kx::testing
