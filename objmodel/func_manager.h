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
// The registry (TFuncManager, below) numbers the classes of each kind; metadata names functionals by
// class name, journals and form files store outgoing numbers.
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

class TFuncPnt;
class TType;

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

class TEventAttrBeforModifyParams;

// The type-and-kind pair the type operations of functionals fill: a standard type number (IDT) and a
// kind mask (or, for a key, the key's complex byte).
struct TTypeAndKind {
  int32_t TypeNumber = 0;
  uint8_t Kind = 0;
};

// The record of CalcParamValue (engine/incoming_funcs.h).
struct TParamValueRec;

// The incoming family's base: computes, initialises or limits an attribute's value from parameters fed
// by sockets. It is also the substitute of an unknown incoming class. Operations marked abstract raise
// "вызов абстрактной функции" with the class and operation when a class does not provide them; the
// computing and limit families are in engine/incoming_funcs.h.
class TIncomingFunc : public TFuncEx {
  KX_CLASS(TIncomingFunc, TFuncEx)
 public:
  // A TInFuncDecl.
  std::unique_ptr<TFuncDecl> CreateDecl() const override;
  // Caption "Custom входящий функционал", Description and ShortName the same, no icon, FuncClass this
  // class; value type 0, kind mask 252, ReverseAfterOutput 0 (the declaration's own defaults).
  void FillDecl(TFuncDecl& decl) const override;

  // ---- virtual operations after those of TFuncEx, in this order ----
  // Class-level: whether the class applies at the point when its declaration sets no value type;
  // false here.
  virtual bool IsApplicableTo(const TFuncPnt&) const { return false; }
  // How parameter N is linked; 0 here (list families 2).
  virtual uint8_t GetParamLinkMode(int32_t) const { return 0; }
  // Abstract: the reaction to a before-modify event of the object's type.
  virtual void BeforeModify(TEventAttrBeforModifyParams& point);
  // Abstract: the type parameter N takes at the point.
  virtual TType* GetParamType(int32_t n, const TFuncPnt& point) const;
  // Abstract here: the kind mask of the values parameter N takes at the point.
  virtual uint8_t GetParamKindMask(int32_t n, const TFuncPnt& point) const;
  // GetParamType.
  virtual TType* GetParamSourceType(int32_t n, const TFuncPnt& point) const { return GetParamType(n, point); }
  // With a key type on the point's attribute: {its IDT, the attribute's key complex} and true; else
  // false and the pair untouched.
  virtual bool GetParamKeyType(const TFuncPnt& point, int32_t n, TTypeAndKind& pair) const;
  // Abstract here: takes the current source value of the record into the accumulated value.
  virtual void CalcParamValue(TParamValueRec& rec);
  virtual bool IsParamHidden(const TFuncPnt&, int32_t) const { return false; }
  // Read by the designer's link check.
  virtual bool ParamAllowsSoleLink(int32_t) const { return false; }
  // Whether a socket feeding parameter N counts as a source in the engine's applicability and clear
  // tests.
  virtual bool ParamCountsAsSource(int32_t) const { return true; }
  // Whether a socket feeding parameter N keeps a calculated value from being cleared.
  virtual bool ParamCountsForEditCheck(int32_t) const { return true; }
  virtual int32_t GetMainParamIndex() const { return 1; }
  // Bit 2 (value 4): metadata construction subscribes the attribute to its type's before-modify events.
  virtual uint8_t GetLimitMode() const { return 0; }
  // BeforeModify.
  virtual void HandleBeforeModify(TEventAttrBeforModifyParams& point) { BeforeModify(point); }
  virtual bool ReverseOnlyThroughSocket() const { return false; }
  // Parameter N's IterativeReverse flag in the declaration; false without a declaration or parameter N.
  virtual bool IsIterativeReverseParam(int32_t n) const;

  // The declaration as an incoming one; none without a declaration.
  const TInFuncDecl* GetInFuncDecl() const { return dynamic_cast<const TInFuncDecl*>(Decl); }
  // Parameter N of the declaration; no declaration or N outside its parameters raises.
  TInParam& GetParam(int32_t n) const;

 protected:
  // "вызов абстрактной функции: <class>.<operation>".
  [[noreturn]] void RaiseAbstract(std::string_view operation) const;
};

class TModifier;
class TCustomVal;
class TInImpulseData;
class TOutResult;
class TOutReverseExec;
class TMemIterateParams;
struct TOutComputeRec;
struct TOutListRequest;

inline constexpr std::string_view kNoNearParam = "исходящий функционал не требует наличия ближнего параметра"_cp;
inline constexpr std::string_view kNoNearParam2 = "исходящий функционал не требует наличия ближнего параметра2"_cp;
inline constexpr std::string_view kNoFarParam = "исходящий функционал не требует наличия дальнего параметра"_cp;

// Options bits of an outgoing functional, set by metadata construction from the socket that carries it.
inline constexpr uint8_t kOutLinkNear = 1;
inline constexpr uint8_t kOutLinkNear2 = 2;
inline constexpr uint8_t kOutLinkFar = 4;

// The outgoing family's base: derives the value read through a socket (Compute), takes a write back
// (ReverseExec) and turns list changes into impulses of the wave (TranslateListImpulse). It is also the
// substitute of an unknown outgoing class. The records are in objmodel/out_func_records.h, the family
// bases (atom, list, array-atom) in engine/outgoing_funcs.h. Operations marked abstract raise "вызов
// абстрактной функции" with the class and operation.
class TOutgoingFunc : public TFuncEx {
  KX_CLASS(TOutgoingFunc, TFuncEx)
 public:
  // A TOutFuncDecl.
  std::unique_ptr<TFuncDecl> CreateDecl() const override;
  // Caption "Custom исходящий функционал", Description and ShortName the same, FuncClass this class,
  // SourceType 1, every flag and mode 0.
  void FillDecl(TFuncDecl& decl) const override;

  // ---- virtual operations after those of TFuncEx, in this order ----
  // ResultTypeFor.
  virtual TType* GetResultType(const TFuncPnt& point) const { return ResultTypeFor(point); }
  // The key that travels with the result; nothing here.
  virtual void GetResultKeyType(const TFuncPnt& point, const TTypeAndKind* hint, TTypeAndKind& pair) const;
  // Abstract: in-memory iteration (classes whose declaration has IteratesInMemory).
  virtual void BeginIteration(TMemIterateParams& params);
  virtual bool IterationStep(TMemIterateParams& params);
  // kNoNearParam when the declaration's NearParamMode is 0, else abstract.
  virtual void GetFirstNearParamType(const TFuncPnt& point, const TTypeAndKind* hint, TTypeAndKind& pair) const;
  // kNoNearParam2 when NearParam2Mode is 0, else abstract.
  virtual void GetSecondNearParamType(const TFuncPnt& point, const TTypeAndKind* hint, TTypeAndKind& pair) const;
  // Class-level; false here.
  virtual bool IsApplicableTo(const TFuncPnt&) const { return false; }
  // Class-level: the attribute's value type.
  virtual TType* ResultTypeFor(const TFuncPnt& point) const;
  // Class-level: the kind mask of the attribute's physics, element flag clear.
  virtual uint8_t ResultKindsFor(const TFuncPnt& point) const;
  // Abstract: the result of a read, or none (no value at all).
  virtual std::unique_ptr<TOutResult> Compute(TOutComputeRec& request);
  // Abstract: fills the modifier of the write back.
  virtual void ReverseExec(TOutReverseExec& exec);
  // Abstract: the impulse data of a list change.
  virtual std::unique_ptr<TInImpulseData> TranslateListImpulse(TOutListRequest& request);
  // A new empty value of GetResultType with the attribute's physics (the view services').
  virtual std::unique_ptr<TCustomVal> NewResultValue(const TFuncPnt& point) const;
  // The second near parameter's type with the flag, else the first's.
  virtual void GetNearParamType(const TFuncPnt& point, const TTypeAndKind* hint, TTypeAndKind& pair, bool second) const;
  // kNoFarParam when FarParamMode is 0, else abstract.
  virtual void GetFarParamType(const TFuncPnt& point, const TTypeAndKind* hint, TTypeAndKind& pair) const;
  // The attribute's exactness.
  virtual int16_t GetExactness(const TFuncPnt& point) const;
  // True when the modifier's propagation-stop flag is clear.
  virtual bool PassesPhase(const TModifier& modifier) const;
  virtual bool IsArrayElementFunc() const { return false; }

  // ---- non-virtual ----
  // The declaration as an outgoing one; none without a declaration.
  const TOutFuncDecl* GetDecl() const { return dynamic_cast<const TOutFuncDecl*>(Decl); }
  uint8_t GetResultKinds(const TFuncPnt& point) const { return ResultKindsFor(point); }
  bool HasNearLink() const { return (Options & kOutLinkNear) != 0; }
  bool HasFarLink() const { return (Options & kOutLinkFar) != 0; }

  uint8_t Options = 0;

 protected:
  // "вызов абстрактной функции: <class>.<operation>".
  [[noreturn]] void RaiseAbstract(std::string_view operation) const;
  // The declaration's field, 0 without a declaration.
  uint8_t DeclMode(uint8_t TOutFuncDecl::*field) const;
};

class TStructVal;
class TTypes;

// The source family's base: gives a parameter of an incoming functional a value with no attribute
// behind it (a constant, the session's user, the root object); a constant socket carries one. It is
// also the substitute of an unknown source class. The members are in functionals/source_funcs.h.
class TSourceFunc : public TFuncEx {
  KX_CLASS(TSourceFunc, TFuncEx)
 public:
  // A TSourceFuncDecl.
  std::unique_ptr<TFuncDecl> CreateDecl() const override;
  // Caption "Custom Source Function", FuncClass this class.
  void FillDecl(TFuncDecl& decl) const override;

  // ---- virtual operations after those of TFuncEx, in this order ----
  // Abstract: the value for the object (none allowed) as a view of the wanted type; a new view the
  // caller owns. This is the entry the engine calls when it gathers a parameter's values.
  virtual std::unique_ptr<TCustomVal> GetValue(TStructVal* object, TType* wantedType);
  // Class-level, abstract: the type of the value produced, from the declaration's type list.
  virtual TType* GetValueType(const TTypes& types) const;
  // Class-level: the value-physics byte of the value produced; 0 here (a single value kept inside).
  virtual uint8_t GetPhysics() const { return 0; }

  // The declaration as a source one; none without a declaration.
  const TSourceFuncDecl* GetDecl() const { return dynamic_cast<const TSourceFuncDecl*>(Decl); }

 protected:
  // "вызов абстрактной функции: <class>.<operation>".
  [[noreturn]] void RaiseAbstract(std::string_view operation) const;
};

// The registry of functional classes.
//
// Each kind (0 incoming, 1 outgoing, 2 source) has a list of entries in registration order; a class's
// number is its 1-based position there (a class registered twice has two numbers), and every entry has
// its own declaration in the kind's declaration list (TFuncDelcList), whose Index is that number.
// Outgoing numbers are stored in journals and form files, so the standard order
// (RegisterStandardClasses) is a stored format.
//
// An entry is known by its class name; it is bound when the class itself is known. The standard order
// is registered by name at start-up, with the three family bases bound; each library that holds members
// binds them (BindClass) in its own start-up, which gives the entries their members' declarations. An
// unbound entry keeps its number and name: CreateFunc on it raises an error naming the class, and its
// declaration is an empty one of the kind's declaration class without FuncClass.
//
// Registration and binding happen at start-up, before other threads read the registry; afterwards it
// is read-only.
class TFuncManager {
 public:
  // The one registry of the process.
  static TFuncManager& Instance();

  // ---- registration ----
  // Forgets every entry and declaration, then registers the standard order (86 incoming, 103 outgoing,
  // 5 source entries) with TIncomingFunc, TOutgoingFunc and TSourceFunc bound.
  void RegisterStandardClasses();
  // Appends an entry of the class (a TFuncEx descendant with a plain factory) with a declaration made by
  // the class's CreateDecl; returns its number. A kind above 2 raises CaseOutOfRange "AKind"; a class
  // that is no functional, or whose declaration cannot be made, raises and registers nothing.
  int32_t RegisterClass(int kind, const TClassInfo& funcClass);
  // Appends an unbound entry of that class name; returns its number.
  int32_t RegisterName(int kind, std::string_view className);
  // Binds the class to every entry of the kind that bears its name: each unbound one gets a declaration
  // made by the class's CreateDecl (its Index the entry's number). Answers the number of entries of that
  // name. An entry bound to another class of the name, or no entry of the name, raises and binds nothing.
  int32_t BindClass(int kind, const TClassInfo& funcClass);
  // Forgets every registration (for start-up and tests).
  void Clear();

  // ---- entries ----
  int32_t GetCount(int kind) const;
  // The class of entry N; none for an unbound entry or N outside the list.
  const TClassInfo* GetClass(int kind, int32_t number) const;
  // The class name of entry N; empty for N outside the list.
  std::string GetClassName(int kind, int32_t number) const;
  bool IsBound(int kind, int32_t number) const { return GetClass(kind, number) != nullptr; }

  // ---- declarations ----
  const TFuncDelcList& GetDecls(int kind) const;
  const TFuncDelcList& GetInFuncDecls() const { return GetDecls(kFuncKindIncoming); }
  const TFuncDelcList& GetOutFuncDecls() const { return GetDecls(kFuncKindOutgoing); }
  const TFuncDelcList& GetSourceFuncDecls() const { return GetDecls(kFuncKindSource); }

  // ---- creation and lookup ----
  // A new functional of entry N, its parameters set to their defaults and its Decl the entry's
  // declaration; the caller owns it. None for 0. N outside the list, or an unbound entry, raises an
  // error naming the number or the class.
  std::unique_ptr<TFuncEx> CreateFunc(int kind, int32_t number) const;
  // The number of the first entry bound to exactly that class; 0 for none or no match.
  int32_t IndexOfClass(const TClassInfo* funcClass, int kind) const;
  // After the renames "TOutFunc_WeightByInterval" -> "TOutFunc_IntegralWeightByInterval" and
  // "TOutFunc_GetDateByWeight" -> "TOutFunc_IntegralGetSecondDate", the number of the first entry of
  // that exact name (bound or not); 0 for an empty name or no match.
  int32_t IndexOfClassName(std::string_view className, int kind) const;
  // CreateFunc of IndexOfClassName; none when not found.
  std::unique_ptr<TFuncEx> CreateFuncByName(int kind, std::string_view className) const;
  // A new functional of the kind's base class (TIncomingFunc, TOutgoingFunc, TSourceFunc) keeping the
  // name as its stored class name. A kind above 2 raises CaseOutOfRange "AKind".
  std::unique_ptr<TFuncEx> CreateSubstitute(std::string_view className, int kind) const;
  // Its number among the incoming entries, else the outgoing, else the source ones; 0 when in none.
  int32_t IndexOfClassAnyKind(const TClassInfo* funcClass) const;

  // ---- the standard choices (numbers remembered when their entries were registered) ----
  // List flag: list equality; else context flag: context equality; else atom equality.
  int32_t GetDefaultOutFunc(bool list, bool context) const;
  // The number when not 0, else GetDefaultOutFunc(list, false).
  int32_t OutFuncOrDefault(int32_t number, bool list) const;
  // List of values for lists, else simple equality without unset.
  int32_t GetDefaultInFunc(bool list) const;
  // The incoming declaration of GetDefaultInFunc; none when that entry is missing.
  const TInFuncDecl* GetDefaultInFuncDecl(bool list) const;
  // The number of the "TInFunc_Deleted" entry (bound or not); 0 when there is none.
  int32_t GetDeletedInFunc() const;
  // True for 0 and the numbers of atom equality, list equality, has data, has no data, equality with
  // logic locker and logic not (context equality is not plain).
  bool IsPlainOutFunc(int32_t number) const;
  // True for the numbers of atom equality and list equality.
  bool IsEqualityOutFunc(int32_t number) const;
  // The class-level result kinds and result type of outgoing entry N (0: the default of the point's
  // attribute, list or not) at the point, asked of a default-made instance; an unbound or missing entry
  // raises as CreateFunc.
  uint8_t GetOutResultKinds(int32_t number, const TFuncPnt& point) const;
  TType* GetOutResultType(int32_t number, const TFuncPnt& point) const;
  // True when the functional's class is, or derives from, one of the incoming equality classes
  // (simple equality, multiple simple equality with clearing, simple equality without unset, list of
  // values); false for none.
  static bool IsEqualityInFunc(const TFunctional* func);

  // TIncomingFunc, TOutgoingFunc or TSourceFunc.
  static bool IsBaseClass(const TClassInfo* funcClass);
  static bool IsSubstitute(const TFunctional* func) { return func && IsBaseClass(&func->ClassType()); }

 private:
  struct TEntry {
    std::string Name;
    const TClassInfo* Class = nullptr;  // none until bound
  };
  // Appends the entry and its declaration, remembering a standard number.
  int32_t AddEntry(int kind, TEntry entry, std::unique_ptr<TFuncDecl> decl);
  void RememberStandardNumber(int kind, std::string_view name, int32_t number);

  std::vector<TEntry> entries_[kFuncKindCount];
  TFuncDelcList decls_[kFuncKindCount];
  // Remembered standard numbers; 0 while their entries are missing.
  int32_t atomEqual_ = 0, listEqual_ = 0, atomEqualContext_ = 0, haveData_ = 0, notHaveData_ = 0,
          equalWithLogicLocker_ = 0, logicNot_ = 0;
  int32_t inSimpleEqualWithoutUnset_ = 0, inListOfValues_ = 0;
};

// The class names of the standard registration order of a kind, number 1 first.
const std::vector<std::string_view>& StandardFuncClassNames(int kind);

}  // namespace kx
