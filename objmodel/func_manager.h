#pragma once
// The base of concrete functionals (TFuncEx), the three family bases and the registry of functional
// classes (TFuncManager).
//
// A functional keeps its parameter values itself (numbered from 1; the base keeps none). A functional
// read from metadata whose class the registry does not know is replaced by a substitute: an instance
// of its family's base class that keeps the stored class name and the stored parameter texts (joined
// with "\r\n"), so that saving writes them back unchanged.
//
// The registry keeps three kind lists (0 incoming, 1 outgoing, 2 source) of class references in
// registration order: a class's number is its 1-based position in its kind's list (a class registered
// twice has two numbers). The functional families register their classes at start-up; metadata names
// functionals by class name. Registration happens at start-up, before other threads read the lists.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "objmodel/functional.h"
#include "values/atoms.h"

namespace kx {

inline constexpr int kFuncKindIncoming = 0;
inline constexpr int kFuncKindOutgoing = 1;
inline constexpr int kFuncKindSource = 2;
inline constexpr int kFuncKindCount = 3;

class TFuncEx : public TFunctional {
  KX_CLASS(TFuncEx, TFunctional)
 public:
  // Copies the stored class name and parameter texts and every parameter value (1..GetParamCount).
  TFunctional* Assign(const TFunctional& source) override;

  // The number of parameter values the class keeps; 0 here.
  virtual int32_t GetParamCount() const { return 0; }
  // Parameter N (1-based), none when the class keeps none there.
  virtual TAtomValue* GetParamValue(int32_t) const { return nullptr; }
  // Takes the value over; none frees the old value. The base keeps no values and frees it.
  virtual void SetParamValue(int32_t, std::unique_ptr<TAtomValue>) {}

  bool HasStoredClassName() const { return !StoredClassName.empty(); }

  // Filled only on a substitute for a class the registry does not know.
  std::string StoredClassName;
  std::string StoredParamTexts;
};

class TIncomingFunc : public TFuncEx {
  KX_CLASS(TIncomingFunc, TFuncEx)
};

class TOutgoingFunc : public TFuncEx {
  KX_CLASS(TOutgoingFunc, TFuncEx)
};

class TSourceFunc : public TFuncEx {
  KX_CLASS(TSourceFunc, TFuncEx)
};

class TFuncManager {
 public:
  // The one registry of the process.
  static TFuncManager& Instance();

  // Appends the class (a TFuncEx descendant with a plain factory) to the kind's list; returns its
  // number. A kind above 2 raises CaseOutOfRange "AKind".
  int32_t RegisterClass(int kind, const TClassInfo& funcClass);
  int32_t GetCount(int kind) const;
  const TClassInfo* GetClass(int kind, int32_t number) const;

  // A new functional of the class with that number; none for 0.
  std::unique_ptr<TFuncEx> CreateFunc(int kind, int32_t number) const;
  // The number of the first registration of exactly that class; 0 for none or no match.
  int32_t IndexOfClass(const TClassInfo* funcClass, int kind) const;
  // After the renames "TOutFunc_WeightByInterval" -> "TOutFunc_IntegralWeightByInterval" and
  // "TOutFunc_GetDateByWeight" -> "TOutFunc_IntegralGetSecondDate", the number of the first class of
  // that exact name; 0 for an empty name or no match.
  int32_t IndexOfClassName(std::string_view className, int kind) const;
  // CreateFunc of IndexOfClassName; none when not found.
  std::unique_ptr<TFuncEx> CreateFuncByName(int kind, std::string_view className) const;
  // A new functional of the kind's base class (TIncomingFunc, TOutgoingFunc, TSourceFunc) keeping the
  // name as its stored class name. A kind above 2 raises CaseOutOfRange "AKind".
  std::unique_ptr<TFuncEx> CreateSubstitute(std::string_view className, int kind) const;
  // TIncomingFunc, TOutgoingFunc or TSourceFunc.
  static bool IsBaseClass(const TClassInfo* funcClass);
  static bool IsSubstitute(const TFunctional* func) { return func && IsBaseClass(&func->ClassType()); }

  // Forgets every registration (for start-up and tests).
  void Clear();

 private:
  std::vector<const TClassInfo*> lists_[kFuncKindCount];
};

}  // namespace kx
