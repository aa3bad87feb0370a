#pragma once
// The SYSTEM unit: the functions behind every construct of the script language (variables, blocks,
// conditions, loops, script-defined functions, unit import, control flow) and its operators and tests
// (script/system_operators.h). The parser turns the language's syntax into calls of these functions;
// they are visible in every script context because hosts add the unit's context as a parent of the
// root (script/script_root.h).
//
// Variables are "vars/NAME" entries holding a TVarValueHolder. Script-defined functions are
// TFunctionMacroDecl declarations; a call binds each parameter to the caller's argument, which is
// evaluated in the caller's context at every reading (call by name), except that an argument that
// cannot change while the function runs (made of constants, computing operators and parameters of the
// same kind) is evaluated once, at its first reading. A parameter the call did not give reads as nil.
// The constructs and operators run as compiled code (script/system_code.h); what they do is what their
// Execute does.
//
// Not locked: a context tree and the values in it are used by one thread at a time.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "script_runtime/script_functions.h"

namespace kx {

class TFastCode;

inline constexpr std::string_view kSystemUnitName = "SYSTEM";

// One reference to a variable's value (nil allowed), released with the holder.
class TVarValueHolder : public TObjectInfo {
  KX_CLASS(TVarValueHolder, TObjectInfo)

 public:
  // Takes the caller's reference.
  explicit TVarValueHolder(TValue* value = nullptr) : value_(value) {}
  ~TVarValueHolder() override { TValue::Release(value_); }
  TVarValueHolder(const TVarValueHolder&) = delete;
  TVarValueHolder& operator=(const TVarValueHolder&) = delete;
  std::string GetInfoText() const override { return ValueText(value_); }
  TValue* Value() const { return value_; }
  // Releases the held value and takes the caller's reference to the new one.
  void SetValue(TValue* value);
  // Changes whenever SetValue gives the holder another value.
  uint32_t Version() const { return version_; }

  // Holders come from a small list of free ones the thread keeps: every call of a script function and
  // every loop makes some and frees them when it ends.
  static void* operator new(size_t size);
  static void operator delete(void* block, size_t size);

 private:
  TValue* value_;
  uint32_t version_ = 0;
};

// Where a construct reads and writes one variable: the name's key and hash computed once, and what
// lookups found before. Two lookups are kept: from the first context up the way that holds variables
// (the scope of a loop or a call, where a running statement starts), and from the context where the
// last full search started (one with several parents or none, such as the context a script function
// was defined in). Each stays good while its context lives, the binding generation stays the same and
// no variable has come or gone at the context's tier or a lower one (VariableChangesUpTo): variables
// of other calls of a script function, made and freed at deeper tiers, leave both as they are. A
// lookup that finds neither inside a call of a script function takes the variable by its number from
// the call's frame (FindInFrame), or what the function's defining context finds when the call's scope
// holds none; elsewhere it first checks the place the last walk found the variable at (so many single
// parents up, at that position among the scope's entries: the scopes of each call of a function and of
// its loops hold their variables at the same places), then walks up the single parents, checking each
// scope's own variables.
class TVariableSite {
 public:
  // The name upper-cased already.
  explicit TVariableSite(std::string_view name);
  const std::string& Key() const { return key_; }
  // The variable's holder seen from the context; null when the chain has none (or holds another kind
  // of object under the name).
  TVarValueHolder* Find(TContext* context) {
    // A scope that holds no variable (a block's run, most often made anew at every pass of a loop)
    // finds what the context it stands on finds: the lookup is kept for that one.
    context = context->VariableStart();
    if (Holds(last_, context)) {
      foundOther_ = last_.Other;
      return last_.Holder;
    }
    return FindAgain(context);
  }
  // Stores a new reference to the value as SetScriptVar does (local: in the context itself); the
  // holder that holds it now.
  TVarValueHolder* Store(TContext* context, TValue* value, bool local);
  // The name's number in a call frame's table of variable numbers, given now when it has none; -1 when
  // the table has no number left.
  int32_t NumberInTable(TVariableSlotNames* names) {
    if (names->Serial() != slotNames_) NumberIn(names);
    return slot_;
  }

 private:
  struct TKept {
    uint64_t Start = 0;  // the context's serial (0: nothing kept)
    uint64_t Variables = 0;
    uint64_t Changes = 0;
    uint64_t Bindings = 0;
    TVarValueHolder* Holder = nullptr;
    bool Other = false;  // an object of another kind was found under the name
  };
  static bool Holds(TKept& kept, const TContext* at) {
    if (at->Serial() != kept.Start || BindingGeneration() != kept.Bindings) return false;
    const uint64_t variables = VariableGeneration();
    if (variables == kept.Variables) return true;
    if (VariableChangesUpTo(at->VariableTier()) != kept.Changes) return false;
    kept.Variables = variables;
    return true;
  }
  static void Keep(TKept& kept, const TContext* at, TVarValueHolder* holder, bool other) {
    kept.Start = at->Serial();
    kept.Bindings = BindingGeneration();
    kept.Variables = VariableGeneration();
    kept.Changes = VariableChangesUpTo(at->VariableTier());
    kept.Holder = holder;
    kept.Other = other;
  }
  [[gnu::noinline]] TVarValueHolder* FindAgain(TContext* context);
  // Inside a call of a script function: up the single parents to the call's scope, through scopes that
  // do not hold the name, then the variable the call's frame holds at the name's number, or, when the
  // scope holds none, what the context the function was defined in finds (kept in outer_). False when
  // the way is of another kind (a scope on it holds the name, has several parents, no call's scope within
  // kMaxFrameHops, a name without number, an object of another kind): the lookup by name decides.
  bool FindInFrame(TContext* context, TVarValueHolder*& holder) {
    TContext* at = context;
    for (int32_t hop = 0;; ++hop) {
      if (TScriptFrame* frame = at->Frame()) {
        TVariableSlotNames* names = frame->SlotNames();
        if (names == nullptr) return false;
        if (NumberInTable(names) < 0) return false;
        if (TObject* own = frame->Slot(slot_)) {
          // Variables the constructs make are marked as holders; anything else is checked.
          if (!frame->SlotMarked(slot_) && &own->ClassType() != &TVarValueHolder::StaticClass()) return false;
          holder = static_cast<TVarValueHolder*>(own);
          foundOther_ = false;
          return true;
        }
        return FindOutside(at, holder);
      }
      if (hop == kMaxFrameHops) return false;
      if (at->HoldsOwnVariable(key_, hash_)) return false;
      at = at->SingleParent();
      if (at == nullptr) return false;
    }
  }
  static constexpr int32_t kMaxFrameHops = 8;
  // The context is a call's scope without a variable at the name's number (numbered in its table
  // already), and what its defining context finds is nothing: a lookup from the scope finds nothing
  // either, so a store makes the variable without one. What the defining context finds is looked up
  // when the kept lookup no longer holds (or none was made: a store into a scope that holds no variable
  // yet finds its answer from further up without asking the frame). False when any of that is not so.
  bool NewInFrame(TContext* context) {
    const TScriptFrame* frame = context->Frame();
    if (frame == nullptr || slot_ < 0) return false;
    const TVariableSlotNames* names = frame->SlotNames();
    if (names == nullptr || names->Serial() != slotNames_ || frame->Slot(slot_) != nullptr) return false;
    TContext* outer = context->SingleParent();
    if (outer == nullptr) return false;
    if (!Holds(outer_, outer)) KeepOutside(outer);
    return outer_.Holder == nullptr && !outer_.Other;
  }
  // What the context finds under the name, kept in outer_.
  [[gnu::noinline]] void KeepOutside(TContext* outer);
  [[gnu::noinline]] void NumberIn(TVariableSlotNames* names);
  bool FindOutside(TContext* scope, TVarValueHolder*& holder);
  TVarValueHolder* Search(TContext* context);
  std::string key_;
  size_t hash_;
  TKept last_;   // from the first context holding variables
  TKept upper_;  // from where the last full search started
  // Where the last walk up the single parents found the variable among a scope's own entries: the
  // number of parents up from the context it started at, and the entry's position; -1 when it did not.
  int32_t placeHops_ = -1;
  int32_t placeIndex_ = -1;
  // The last search found an object of another kind under the name.
  bool foundOther_ = false;
  // The name's number in the table of the serial (0: none asked yet; -1: no number there).
  uint64_t slotNames_ = 0;
  int32_t slot_ = -1;
  TKept outer_;  // from the context a function was defined in, for a call's scope that lacks the name
};

// The value of "vars/" + name in the chain (the name as given), without a new reference; nil when absent.
TValue* GetScriptVar(TContext* context, std::string_view name);
// Stores the value (adding a reference of its own) under "vars/" + name: in the context itself when
// local, else where the name already exists in the chain, else in the context itself.
void SetScriptVar(TContext* context, std::string_view name, TValue* value, bool local);

// AsAtomValue and AtomOfValue, the hot paths' casts to an atom, are the runtime's
// (script_runtime/script_values.h).

inline constexpr std::string_view kNotAListText = "Ожидался список значений"_cp;
inline constexpr std::string_view kNoLoopBodyText = "Не задано тело цикла (параметр FUNC)"_cp;

// The value as a list; nil or another value raises kNotAListText (a non-script error).
TValueListCustom* AsScriptList(TValue* value);

// The truth of a value: nil is false, a logic atom its value; anything else raises the invalid-cast
// error (a non-script error).
inline bool ScriptTruth(const TValue* value) { return ValueTruth(value); }

// A function written in a script: its parameter names, its body items (unevaluated) and the context it
// was defined in, which is the parent of each call's context.
class TFunctionMacroDecl : public TFunctionDecl {
  KX_CLASS(TFunctionMacroDecl, TFunctionDecl)

 public:
  // Takes the caller's reference to the body (a list, or nil).
  explicit TFunctionMacroDecl(TValue* body = nullptr);
  ~TFunctionMacroDecl() override;
  // A new scope under the defining context, each parameter bound to the call's argument, then the body
  // items in order; RETURN gives its value, BREAK and CONTINUE give nil.
  TValue* Execute(TContext* context, TParams* params) override;
  // Kind 7 for the result and every parameter.
  void GetResultPhys(TContext* context, TParams* params, TValuePhys& phys) override;
  void GetParamPhys(int32_t index, std::string_view name, TValuePhys& phys) override;
  std::unique_ptr<TCallCode> CompileCall(TValueFunction& call) override;
  TValue* Body() const { return body_; }
  // The body as fast code (script/system_fast.h), made on the first asking; null when the body is of
  // another kind.
  TFastCode* FastBody();
  // The numbers of the variables its calls make in their own scope (each call's frame holds them there).
  TVariableSlotNames* SlotNames() const { return slotNames_; }

 private:
  TValue* body_;
  TVariableSlotNames* slotNames_;
  std::unique_ptr<TFastCode> fastBody_;
  bool fastBodyTried_ = false;
};

// Runs a script function with its parameters bound (each TParam's key, hash, argument and caller set):
// the body in a new scope under the defining context, RETURN's value as the result, BREAK and CONTINUE
// ending it with nil. The declaration may be freed meanwhile (the body may define it again).
TScriptResult RunScriptFunction(TFunctionMacroDecl* function, TScriptFrame::TParam* params, int32_t count,
                                TRunState& run, TWant want);

// A parameter of a script function, as a lookup by name finds it: bound to the parameter of one running
// call, or, at parse time, to none (then it reads as nil).
class TFunctionParam : public TFunctionDecl {
  KX_CLASS(TFunctionParam, TFunctionDecl)

 public:
  explicit TFunctionParam(std::string_view name, TScriptFrame::TParam* param = nullptr);
  // The parameter read (ReadScriptParam); nil when unbound.
  TValue* Execute(TContext* context, TParams* params) override;
  // The argument's kind; kind 7 without an argument.
  void GetResultPhys(TContext* context, TParams* params, TValuePhys& phys) override;

 private:
  TScriptFrame::TParam* param_;
};

// Is the declaration the unit's VARSET, its BLOCK?
bool IsSystemVarSet(const TFunctionDecl* declaration);
bool IsSystemIf(const TFunctionDecl* declaration);
bool IsSystemReturn(const TFunctionDecl* declaration);
bool IsSystemNewVar(const TFunctionDecl* declaration);
bool IsSystemBreak(const TFunctionDecl* declaration);
bool IsSystemContinue(const TFunctionDecl* declaration);
bool IsSystemBlock(const TFunctionDecl* declaration);

// The SYSTEM unit: the core functions, then the operators and tests, in their registration order.
class TFuncUnitSystem : public TFuncUnitCustom {
  KX_CLASS(TFuncUnitSystem, TFuncUnitCustom)

 public:
  TFuncUnitSystem() : TFuncUnitCustom(kSystemUnitName) {}

 protected:
  void RegisterFunctions(TContext* context) override;
};

}  // namespace kx
