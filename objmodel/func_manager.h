#pragma once
// The base of concrete functionals (TFuncEx), the three family bases and the registry of functional
// classes (TFuncManager).
//
// A functional keeps its parameter values itself (numbered from 1; the base keeps none). A functional
// read from metadata whose class the registry does not know is replaced by a substitute: an instance
// of its family's base class that keeps the stored class name and the stored parameter texts (joined
// with "\r\n"), so that saving writes them back unchanged.
//
// Class-level operations (GetUsageFlags, IsHiddenFromChoice, CheckParamValue, GetDefaultParamValue,
// CreateDecl, FillDecl, IsApplicableTo) are virtual operations whose answer depends on the class alone;
// a caller without an instance asks a default-made instance of the class.
//
// A functional made for use goes through InitParams once after construction (each parameter gets its
// class's default value); the registry's CreateFunc does that. Parameter values are freed with the
// functional: each class keeps them in owning members.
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

#include "foundation/text.h"
#include "objmodel/func_decl.h"
#include "objmodel/functional.h"
#include "values/atoms.h"

namespace kx {

inline constexpr int kFuncKindIncoming = 0;
inline constexpr int kFuncKindOutgoing = 1;
inline constexpr int kFuncKindSource = 2;
inline constexpr int kFuncKindCount = 3;

inline constexpr std::string_view kAbstractCall = "вызов абстрактной функции"_cp;
inline constexpr std::string_view kParamValueRefused = "значение не может быть установлено свойтсву"_cp;
inline constexpr std::string_view kNoParamDomainText = "Разработчик не утрудился написанием ОДЗ"_cp;

// GetUsageFlags bits: 1 the deleted-mark and far-link functionals, 2 the equality family, 4 the
// presence and set tests (stored value initialised, count above zero, number zero, intersection,
// union). The designer's choice of incoming functionals can leave out classes with 1 or 4.
inline constexpr uint8_t kFuncUsageSpecial = 1;
inline constexpr uint8_t kFuncUsageEquality = 2;
inline constexpr uint8_t kFuncUsagePresenceTest = 4;

class TFuncEx : public TFunctional {
  KX_CLASS(TFuncEx, TFunctional)
 public:
  // ---- virtual operations, in this order ----
  // The functional's class name; FuncToText gives "[nil]" for none.
  virtual void ToText(std::string& text) const;
  // Copies Decl, the stored class name and parameter texts, then for every parameter N
  // (1..GetParamCount) the source's value data into this functional's value N (a value object this
  // functional lacks is made as a copy of the source's; a value the source lacks frees this one's).
  TFunctional* Assign(const TFunctional& source) override;
  // Class-level: usage flags (kFuncUsage...); 0 here.
  virtual uint8_t GetUsageFlags() const { return 0; }
  // Class-level: the designer leaves the class out of a choice unless hidden classes are asked for.
  virtual bool IsHiddenFromChoice() const { return false; }
  // Parameter N (1-based), none when the class keeps none there; the functional keeps it.
  virtual TAtomValue* GetParamValue(int32_t) const { return nullptr; }
  // Takes the value over; none frees the old value. The base keeps no values and frees it.
  virtual void SetParamValue(int32_t, std::unique_ptr<TAtomValue>) {}
  // Class-level: a new declaration of the family's declaration class, filled by FillDecl; the caller
  // owns it. Raises "вызов абстрактной функции" here.
  virtual std::unique_ptr<TFuncDecl> CreateDecl() const;
  // The caption of parameter N; raises "вызов абстрактной функции" for a class without parameters.
  virtual void GetParamName(int32_t n, std::string& name) const;
  // The number of parameter values the class keeps; 0 here.
  virtual int32_t GetParamCount() const { return 0; }
  // Text of the allowed values of parameter N.
  virtual void GetParamDomainText(int32_t n, std::string& text) const;
  // Class-level: whether the value may be stored as parameter N; true here.
  virtual bool CheckParamValue(int32_t, const TAtomValue*) const { return true; }
  // Class-level: a new default value of parameter N; the caller owns it. Raises "вызов абстрактной
  // функции" here, so a class that keeps parameter values answers it for each of them.
  virtual std::unique_ptr<TAtomValue> GetDefaultParamValue(int32_t n) const;
  // Caches facts of the attribute the functional is attached to; nothing here.
  virtual void Bind(const TFuncPnt&) {}
  // Class-level: fills a fresh declaration. The families set their base values; a member calls its
  // parent's FillDecl first and then sets what it declares.
  virtual void FillDecl(TFuncDecl& decl) const;

  // Stores parameter N: the class must accept the value (else "значение не может быть установлено
  // свойтсву" and the stored value stays); a slot that holds a value object keeps it and takes the
  // value's data, an empty slot takes the offered object. None frees the stored value. The offered
  // value is freed whenever it is not kept, also on failure.
  void SetParam(int32_t n, std::unique_ptr<TAtomValue> value);
  // Gives every parameter its class's default value (once, right after construction).
  void InitParams();

  bool HasStoredClassName() const { return !StoredClassName.empty(); }

  // The class's declaration (not owned); set by the registry right after construction.
  const TFuncDecl* Decl = nullptr;
  // Filled only on a substitute for a class the registry does not know.
  std::string StoredClassName;
  std::string StoredParamTexts;
};

// ToText of a functional, "[nil]" for none.
std::string FuncToText(const TFuncEx* func);

class TIncomingFunc : public TFuncEx {
  KX_CLASS(TIncomingFunc, TFuncEx)
 public:
  // A TInFuncDecl.
  std::unique_ptr<TFuncDecl> CreateDecl() const override;
  // Caption "Custom входящий функционал", Description and ShortName the same, no icon, FuncClass this
  // class.
  void FillDecl(TFuncDecl& decl) const override;
  // Class-level: whether the class applies at the point when its declaration sets no value type;
  // false here.
  virtual bool IsApplicableTo(const TFuncPnt&) const { return false; }
};

class TOutgoingFunc : public TFuncEx {
  KX_CLASS(TOutgoingFunc, TFuncEx)
 public:
  // A TOutFuncDecl.
  std::unique_ptr<TFuncDecl> CreateDecl() const override;
  // Caption "Custom исходящий функционал", Description and ShortName the same, FuncClass this class.
  void FillDecl(TFuncDecl& decl) const override;
};

class TSourceFunc : public TFuncEx {
  KX_CLASS(TSourceFunc, TFuncEx)
 public:
  // A TSourceFuncDecl.
  std::unique_ptr<TFuncDecl> CreateDecl() const override;
  // Caption "Custom Source Function", FuncClass this class.
  void FillDecl(TFuncDecl& decl) const override;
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

  // A new functional of the class with that number, its parameters set to their defaults; none for 0.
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
