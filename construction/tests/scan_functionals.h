#pragma once
// Outgoing functionals for the scanner tests: a plain atom reader, an array-element reader, a presence
// test (a special role that never ends a route), and one that needs a near parameter.
#include "objmodel/func_decl.h"
#include "objmodel/func_manager.h"

namespace kx::testing {

class TOutFunc_ScanAtom : public TOutgoingFunc {
  KX_CLASS(TOutFunc_ScanAtom, TOutgoingFunc)
 public:
  void FillDecl(TFuncDecl& decl) const override {
    TOutgoingFunc::FillDecl(decl);
    auto& d = dynamic_cast<TOutFuncDecl&>(decl);
    d.Caption = "ScanAtom";
    d.KindMask = 172;
  }
};
class TOutFunc_ScanArray : public TOutFunc_ScanAtom {
  KX_CLASS(TOutFunc_ScanArray, TOutFunc_ScanAtom)
 public:
  void FillDecl(TFuncDecl& decl) const override {
    TOutFunc_ScanAtom::FillDecl(decl);
    dynamic_cast<TOutFuncDecl&>(decl).KindMask = 104;
  }
  bool IsArrayElementFunc() const override { return true; }
};
class TOutFunc_ScanPresence : public TOutFunc_ScanAtom {
  KX_CLASS(TOutFunc_ScanPresence, TOutFunc_ScanAtom)
 public:
  uint8_t GetUsageFlags() const override { return kFuncUsagePresenceTest; }
};
class TOutFunc_ScanNear : public TOutFunc_ScanAtom {
  KX_CLASS(TOutFunc_ScanNear, TOutFunc_ScanAtom)
 public:
  void FillDecl(TFuncDecl& decl) const override {
    TOutFunc_ScanAtom::FillDecl(decl);
    auto& d = dynamic_cast<TOutFuncDecl&>(decl);
    d.NearParamMode = 1;
    d.ElementLink = 1;
  }
  // The near parameter is a logic value of any kind.
  void GetFirstNearParamType(const TFuncPnt&, const TTypeAndKind*, TTypeAndKind& pair) const override {
    pair.TypeNumber = 4;
    pair.Kind = 168;
  }
};

// Registration numbers of the outgoing list after RegisterScanFunctionals.
inline constexpr int32_t kScanAtom = 1;
inline constexpr int32_t kScanArray = 2;
inline constexpr int32_t kScanPresence = 3;
inline constexpr int32_t kScanNear = 4;

// The registry holds only these (and whatever incoming classes the caller adds afterwards).
inline void RegisterScanFunctionals() {
  TFuncManager& m = TFuncManager::Instance();
  m.Clear();
  m.RegisterClass(kFuncKindOutgoing, TOutFunc_ScanAtom::StaticClass());
  m.RegisterClass(kFuncKindOutgoing, TOutFunc_ScanArray::StaticClass());
  m.RegisterClass(kFuncKindOutgoing, TOutFunc_ScanPresence::StaticClass());
  m.RegisterClass(kFuncKindOutgoing, TOutFunc_ScanNear::StaticClass());
}

}  // namespace kx::testing

namespace kx::testing {

// Needs a second near parameter (a date) and a far parameter (a number).
class TOutFunc_ScanFar : public TOutFunc_ScanAtom {
  KX_CLASS(TOutFunc_ScanFar, TOutFunc_ScanAtom)
 public:
  void FillDecl(TFuncDecl& decl) const override {
    TOutFunc_ScanAtom::FillDecl(decl);
    auto& d = dynamic_cast<TOutFuncDecl&>(decl);
    d.NearParam2Mode = 1;
    d.FarParamMode = 2;
  }
  void GetSecondNearParamType(const TFuncPnt&, const TTypeAndKind*, TTypeAndKind& pair) const override {
    pair.TypeNumber = 11;
    pair.Kind = 172;
  }
  void GetFarParamType(const TFuncPnt&, const TTypeAndKind*, TTypeAndKind& pair) const override {
    pair.TypeNumber = 15;
    pair.Kind = 168;
  }
};
inline constexpr int32_t kScanFar = 5;

// An incoming functional whose first parameter takes a value of the target's own type and whose second
// takes anything (a constant); the link mode and the first parameter's flags are the test's to set.
class TInFunc_ScanProbe : public TIncomingFunc {
  KX_CLASS(TInFunc_ScanProbe, TIncomingFunc)
 public:
  void FillDecl(TFuncDecl& decl) const override {
    TIncomingFunc::FillDecl(decl);
    auto& in = dynamic_cast<TInFuncDecl&>(decl);
    in.Params.AddParam("value", "", true, false);
    in.Params.AddParam("constant", "", true, false);
  }
  TType* GetParamType(int32_t n, const TFuncPnt& point) const override { return n == 1 ? point.GetAType() : nullptr; }
  uint8_t GetParamKindMask(int32_t n, const TFuncPnt&) const override { return n == 1 ? 168 : 252; }
  uint8_t GetParamLinkMode(int32_t) const override { return LinkMode; }
  bool ParamAllowsSoleLink(int32_t) const override { return true; }
  static inline uint8_t LinkMode = 0;
};

// The scanner functionals, then ScanFar (5); the probe as incoming functional 1.
inline void RegisterSourceFunctionals() {
  RegisterScanFunctionals();
  TFuncManager& m = TFuncManager::Instance();
  m.RegisterClass(kFuncKindOutgoing, TOutFunc_ScanFar::StaticClass());
  m.RegisterClass(kFuncKindIncoming, TInFunc_ScanProbe::StaticClass());
  TInFunc_ScanProbe::LinkMode = 0;
}

}  // namespace kx::testing
