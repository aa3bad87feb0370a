#pragma once
// Outgoing functionals for the design pages that offer them, registered in the functional registry for
// the test and forgotten afterwards. The test constructor offers the first four for text attributes and
// the fifth for numbers:
//   "Количество" (image "count"): a number; near parameter "Порог" (a number), far "Предел" (a text)
//   "Флаг": a logic value (an edit field does not show it)
//   "Ничто": no result at all
//   "Верхний": a text; its near parameter is declared but reports no type, no far parameter
//   "Только для чисел": a number
#include <memory>

#include "objmodel/func_decl.h"
#include "objmodel/func_manager.h"
#include "objmodel/func_point.h"
#include "objmodel/types.h"
#include "objmodel/tests/test_constructor.h"

namespace kx::test {

class TOutTest_Count : public TOutgoingFunc {
  KX_CLASS(TOutTest_Count, TOutgoingFunc)
 public:
  void FillDecl(TFuncDecl& decl) const override {
    TOutgoingFunc::FillDecl(decl);
    auto& out = static_cast<TOutFuncDecl&>(decl);
    out.Caption = "Количество"_cp;
    out.Icon = "count";
    out.NearParamMode = 1;
    out.NearParamCaption = "Порог"_cp;
    out.FarParamMode = 1;
    out.FarParamCaption = "Предел"_cp;
  }
  TType* ResultTypeFor(const TFuncPnt& point) const override { return point.StdType(kIdtNumber); }
  void GetFirstNearParamType(const TFuncPnt&, const TTypeAndKind*, TTypeAndKind& pair) const override {
    pair.TypeNumber = kIdtNumber;
  }
  void GetFarParamType(const TFuncPnt&, const TTypeAndKind*, TTypeAndKind& pair) const override {
    pair.TypeNumber = kIdtString;
  }
};

class TOutTest_Flag : public TOutgoingFunc {
  KX_CLASS(TOutTest_Flag, TOutgoingFunc)
 public:
  void FillDecl(TFuncDecl& decl) const override {
    TOutgoingFunc::FillDecl(decl);
    decl.Caption = "Флаг"_cp;
  }
  TType* ResultTypeFor(const TFuncPnt& point) const override { return point.GetLogicType(); }
};

class TOutTest_Nothing : public TOutgoingFunc {
  KX_CLASS(TOutTest_Nothing, TOutgoingFunc)
 public:
  void FillDecl(TFuncDecl& decl) const override {
    TOutgoingFunc::FillDecl(decl);
    decl.Caption = "Ничто"_cp;
  }
  TType* ResultTypeFor(const TFuncPnt&) const override { return nullptr; }
};

class TOutTest_Upper : public TOutgoingFunc {
  KX_CLASS(TOutTest_Upper, TOutgoingFunc)
 public:
  void FillDecl(TFuncDecl& decl) const override {
    TOutgoingFunc::FillDecl(decl);
    auto& out = static_cast<TOutFuncDecl&>(decl);
    out.Caption = "Верхний"_cp;
    out.NearParamMode = 1;
    out.NearParamCaption = "Регистр"_cp;
  }
  void GetFirstNearParamType(const TFuncPnt&, const TTypeAndKind*, TTypeAndKind&) const override {}
};

class TOutTest_NumbersOnly : public TOutgoingFunc {
  KX_CLASS(TOutTest_NumbersOnly, TOutgoingFunc)
 public:
  void FillDecl(TFuncDecl& decl) const override {
    TOutgoingFunc::FillDecl(decl);
    decl.Caption = "Только для чисел"_cp;
  }
};

// Registers the five after what the registry holds and fills the constructor's table; the registry is
// cleared when it goes (fixtures that need the standard entries register them again when they find the
// registry empty).
struct TOutFuncWorld {
  explicit TOutFuncWorld(testing::TTestConstructor& constructor) {
    TFuncManager& registry = TFuncManager::Instance();
    Count = registry.RegisterClass(kFuncKindOutgoing, TOutTest_Count::StaticClass());
    Flag = registry.RegisterClass(kFuncKindOutgoing, TOutTest_Flag::StaticClass());
    Nothing = registry.RegisterClass(kFuncKindOutgoing, TOutTest_Nothing::StaticClass());
    Upper = registry.RegisterClass(kFuncKindOutgoing, TOutTest_Upper::StaticClass());
    NumbersOnly = registry.RegisterClass(kFuncKindOutgoing, TOutTest_NumbersOnly::StaticClass());
    constructor.OutFuncs[kIdtString] = {Count, Flag, Nothing, Upper};
    constructor.OutFuncs[kIdtNumber] = {NumbersOnly};
  }
  ~TOutFuncWorld() { TFuncManager::Instance().Clear(); }
  TOutFuncWorld(const TOutFuncWorld&) = delete;
  TOutFuncWorld& operator=(const TOutFuncWorld&) = delete;
  int32_t Count = 0, Flag = 0, Nothing = 0, Upper = 0, NumbersOnly = 0;
};

}  // namespace kx::test
