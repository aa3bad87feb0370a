/*
 * Implements the SYSTEM unit: script variables, and the language's constructs as function
 * declarations. A variable is a TVarValueHolder kept in a context under a prefixed name;
 * GetScriptVar and StoreVar look it up by name, while a TVariableSite holds one name and remembers
 * where it was found last. Most constructs have two forms: Execute, which evaluates the parameters
 * and signals break, continue and return by exceptions, and CompileCall, which makes a compiled
 * form of the call. A change of a construct's meaning has to be made in both.
 */
#include "script/script_system.h"

#include <new>

#include "platform/codepage.h"
#include "platform/collation.h"
#include "platform/sanitizers.h"
#include "script/script_kinds.h"
#include "script/system_code.h"
#include "script/system_fast.h"
#include "script/system_operators.h"

namespace kx {

// ---- variables ----

void TVarValueHolder::SetValue(TValue* value) {
  // Takes over the caller's reference. The old value is released last, because that may free a
  // whole tree, and by then the holder already shows the new value. version_ grows with each
  // store, even of the same value.
  TValue* old = value_;
  value_ = value;
  ++version_;
  TValue::Release(old);
}

namespace {
// The thread's free holders, linked through their first bytes; freed when the thread ends (a holder
// freed after that goes back to the heap directly).
struct TFreeHolder {
  TFreeHolder* Next;
};
struct TFreeHolders;
// A plain pointer with a constant initial value, so operator new can test it without the set-up
// check the list object needs. It is null until the thread first frees a holder, and again once
// its list is gone.
constinit thread_local TFreeHolders* tFreeHolders = nullptr;
constinit thread_local bool tFreeHoldersGone = false;
struct TFreeHolders {
  TFreeHolder* First = nullptr;
  size_t Count = 0;
  TFreeHolders() { tFreeHolders = this; }
  ~TFreeHolders() {
    tFreeHolders = nullptr;
    tFreeHoldersGone = true;
    while (First != nullptr) {
      TFreeHolder* next = First->Next;
      ::operator delete(First);
      First = next;
    }
  }
};
[[gnu::noinline]] TFreeHolders* MakeFreeHolders() {
  // `holders` must not be touched after its destructor has run, hence the flag first. Otherwise
  // reaching its declaration for the first time runs the constructor, which fills tFreeHolders.
  if (tFreeHoldersGone) return nullptr;
  thread_local TFreeHolders holders;
  return tFreeHolders;
}
inline TFreeHolders* FreeHolders() { return tFreeHolders != nullptr ? tFreeHolders : MakeFreeHolders(); }
// Under the address sanitizer every holder goes back to the heap, so that a use after its end is seen.
#if defined(KX_ADDRESS_SANITIZER)
constexpr size_t kMaxFreeHolders = 0;
#else
// Counted per thread: with 4096 blocks in the list, the next holder freed goes to the heap.
constexpr size_t kMaxFreeHolders = 4096;
#endif
}  // namespace

// Reuses the block freed last. It reads tFreeHolders rather than calling FreeHolders(), since a
// thread that has freed no holder has nothing to reuse and needs no list yet. The size test sends
// a derived class of another size to the heap.
void* TVarValueHolder::operator new(size_t size) {
  if (size == sizeof(TVarValueHolder)) {
    if (TFreeHolders* free = tFreeHolders; free != nullptr && free->First != nullptr) {
      TFreeHolder* block = free->First;
      free->First = block->Next;
      --free->Count;
      return block;
    }
  }
  return ::operator new(size);
}

void TVarValueHolder::operator delete(void* block, size_t size) {
  if (size == sizeof(TVarValueHolder)) {
    if (TFreeHolders* free = FreeHolders(); free != nullptr && free->Count < kMaxFreeHolders) {
      // The dead holder's memory becomes the link, so the list needs no allocation. A block joins
      // the list of the thread that frees it, whichever thread made it; this works because the
      // blocks all come from the global operator new.
      free->First = new (block) TFreeHolder{free->First};
      ++free->Count;
      return;
    }
  }
  ::operator delete(block);
}

namespace {
std::string VarKey(std::string_view name) {
  // The case is not changed here, so callers must pass the name already upper-cased.
  std::string key(kVarsPrefix);
  key += name;
  return key;
}

// Stores a new reference to the value in the holder found, or in a new holder in `context`. Holders
// are updated in place, so a holder found once stays valid while its context lives.
void StoreVar(TContext* context, std::string_view name, TValue* value, bool local) {
  const std::string key = VarKey(name);
  // With X = 1 in an outer context, a non-local store of 2 from an inner one finds the outer
  // holder and changes it. A local store sees no own X, makes a holder in the inner context and
  // leaves the outer at 1.
  TObject* found = local ? context->FindOwnObject(key) : context->FindObject(key);
  if (found != nullptr && &found->ClassType() == &TVarValueHolder::StaticClass()) {
    static_cast<TVarValueHolder*>(found)->SetValue(TValue::AddRef(value));
    return;
  }
  context->SetObject(key, new TVarValueHolder(TValue::AddRef(value)), local || found == nullptr);
}
}  // namespace

// Returns a borrowed pointer, good until the variable is set again or its context ends. Null
// stands alike for no variable, an object of another kind under the name, and a variable holding
// nil.
TValue* GetScriptVar(TContext* context, std::string_view name) {
  TObject* found = context->FindObject(VarKey(name));
  return found != nullptr && &found->ClassType() == &TVarValueHolder::StaticClass()
             ? static_cast<TVarValueHolder*>(found)->Value()
             : nullptr;
}

void SetScriptVar(TContext* context, std::string_view name, TValue* value, bool local) {
  StoreVar(context, name, value, local);
}

// key_ has to be declared before hash_ in the class, as the hash is computed from it. The lookups
// reuse both, so they neither build the key nor hash it again.
TVariableSite::TVariableSite(std::string_view name) : key_(VarKey(name)), hash_(TContext::HashName(key_)) {}

void TVariableSite::NumberIn(TVariableSlotNames* names) {
  slot_ = names->Number(key_, hash_);
  // The number belongs to this one table, so the table's serial is kept beside it.
  slotNames_ = names->Serial();
}

void TVariableSite::KeepOutside(TContext* outer) {
  TObject* found = outer->FindObjectHashed(key_, hash_);
  // A miss is kept as well: a null holder with `other` false means the name is free, with `other`
  // true that something else than a variable has it.
  const bool other = found != nullptr && &found->ClassType() != &TVarValueHolder::StaticClass();
  Keep(outer_, outer, found == nullptr || other ? nullptr : static_cast<TVarValueHolder*>(found), other);
}

bool TVariableSite::FindOutside(TContext* scope, TVarValueHolder*& holder) {
  // False means no answer, because the scope has no single parent. True with a null holder is an
  // answer: no variable outside. The scope's own variables are not looked at here.
  TContext* outer = scope->SingleParent();
  if (outer == nullptr) return false;
  if (!Holds(outer_, outer)) KeepOutside(outer);
  holder = outer_.Holder;
  foundOther_ = outer_.Other;
  return true;
}

TVarValueHolder* TVariableSite::FindAgain(TContext* context) {
  // The tries run from the frame over the place found last to Search. Whichever answers, a miss
  // included, the answer is kept in last_ for this context.
  if (TVarValueHolder* holder = nullptr; FindInFrame(context, holder)) {
    Keep(last_, context, holder, foundOther_);
    return holder;
  }
  if (placeHops_ >= 0) {
    // The place found last: no scope on the way holds the name, and the entry there still has it.
    TContext* at = context;
    // With placeHops_ at 2, the context and its parent must both lack the name, and `at` ends on
    // the grandparent. A nearer variable made since then turns `at` null, so a hidden holder is
    // not returned. With 0 the context itself is asked.
    for (int32_t hop = 0; hop < placeHops_ && at != nullptr; ++hop)
      at = !at->HoldsOwnVariable(key_, hash_) ? at->SingleParent() : nullptr;
    if (at != nullptr) {
      TObject* own = at->OwnAt(placeIndex_, key_, hash_);
      if (own != nullptr && &own->ClassType() == &TVarValueHolder::StaticClass()) {
        auto* holder = static_cast<TVarValueHolder*>(own);
        foundOther_ = false;
        Keep(last_, context, holder, false);
        return holder;
      }
    }
  }
  TVarValueHolder* holder = Search(context);
  Keep(last_, context, holder, foundOther_);
  return holder;
}

TVarValueHolder* TVariableSite::Search(TContext* context) {
  // Up the single parents, each context's own variables first, as far as the context of the last full
  // search while what it found holds; a full search from the first context with several parents or
  // none (or after as many steps as a chain may have).
  TContext* at = context;
  // Cleared first, so that a search that finds the name elsewhere, or not at all, leaves no old
  // place for FindAgain to try.
  placeHops_ = -1;
  for (int32_t steps = 0;; ++steps) {
    // Tested before the context's own variables, since upper_ keeps the answer of a full lookup
    // that began at `at`.
    if (Holds(upper_, at)) {
      foundOther_ = upper_.Other;
      return upper_.Holder;
    }
    if (at->VariableCount() != 0) {
      const int32_t index = at->OwnIndex(key_, hash_);
      if (TObject* own = at->OwnAt(index, key_, hash_)) {
        foundOther_ = &own->ClassType() != &TVarValueHolder::StaticClass();
        // An object of another kind ends the climb without a holder, even if a variable lies
        // further up; foundOther_ tells Store that the name is taken.
        if (foundOther_) return nullptr;
        placeHops_ = steps;
        placeIndex_ = index;
        return static_cast<TVarValueHolder*>(own);
      }
    }
    TContext* parent = at->SingleParent();
    if (parent == nullptr || steps > kMaxContextLevel) break;
    at = parent;
  }
  TObject* found = at->FindObjectHashed(key_, hash_);
  foundOther_ = found != nullptr && &found->ClassType() != &TVarValueHolder::StaticClass();
  TVarValueHolder* holder = found == nullptr || foundOther_ ? nullptr : static_cast<TVarValueHolder*>(found);
  // Kept for the context where the climb stopped, not where it began. When two scopes hang under
  // the same context, the second one's search can take the answer the first left there and skip
  // the full search.
  Keep(upper_, at, holder, foundOther_);
  return holder;
}

TVarValueHolder* TVariableSite::Store(TContext* context, TValue* value, bool local) {
  TVarValueHolder* holder = nullptr;
  TObject* own = nullptr;
  if (local) {
    own = context->FindOwnVariable(key_, hash_);
    if (own != nullptr && &own->ClassType() == &TVarValueHolder::StaticClass()) holder = static_cast<TVarValueHolder*>(own);
  } else if (NewInFrame(context)) {
    // No search is made in this case, so a flag left by an earlier one must be cleared; otherwise
    // the store would take the path through StoreVar below.
    foundOther_ = false;
  } else {
    holder = Find(context);
  }
  if (holder != nullptr) {
    // Changing the holder in place keeps good the pointers to it that other sites remember.
    holder->SetValue(TValue::AddRef(value));
    return holder;
  }
  if (local || !foundOther_) {
    // A new variable of the context itself (no search made again): the lookup from it is kept at once.
    // Nothing is under the name here but, for a local one, an object of another kind, which it replaces.
    holder = new TVarValueHolder(TValue::AddRef(value));
    if (own != nullptr) {
      context->SetObject(key_, holder, true);
    } else {
      // The name's number in the table of a call's scope's frame, asked of the table once per table.
      const TScriptFrame* frame = context->Frame();
      TVariableSlotNames* names = frame != nullptr ? frame->SlotNames() : nullptr;
      // -1 goes in when the context has no frame or the frame has no table of names.
      context->AddVariable(key_, hash_, holder, names != nullptr ? NumberInTable(names) : -1, true);
    }
    Keep(last_, context, holder, false);
    return holder;
  }
  // Reached when a non-local store met an object of another kind. StoreVar adds the prefix itself,
  // so it is cut off here; the whole key_ would get it twice.
  StoreVar(context, std::string_view(key_).substr(kVarsPrefix.size()), value, local);
  return Find(context);
}

TValueListCustom* AsScriptList(TValue* value) {
  // Null raises like a wrong kind, so callers that allow an absent list, such as BLOCK and
  // __FOREACH, test for null first.
  if (value == nullptr || !value->InheritsFrom(TValueListCustom::StaticClass()))
    throw Exception(std::string(kNotAListText));
  return static_cast<TValueListCustom*>(value);
}

namespace {

inline constexpr std::string_view kNoUnitManText = "В контексте не найден менеджер модулей"_cp;

TValueListCustom* AsList(TValue* value) { return AsScriptList(value); }

// A context made for one run of a construct, freed when the run ends.
using TScopedContext = std::unique_ptr<TContext>;

// ---- unit import ----

// Adds the context of each unit named in the list as a parent of the context. The names are the
// parser's name atoms and are read as they are, not evaluated.
void UseUnits(TContext* context, TValue* names) {
  TValueListCustom* list = AsList(names);
  TFuncUnitMan* manager = TContext::GetUnitMan(context);
  if (manager == nullptr) throw Exception(std::string(kNoUnitManText));
  for (int32_t i = 0; i < list->GetCount(); ++i) {
    TValueRef item(list->GetItem(i));
    TContext* unitContext = manager->GetUnit(AtomText(item.get()))->GetContext();
    // Adding the parent that was added last changes no lookup; a USE run again in the same context (a
    // loop body) so does not pile up parents.
    if (!context->Parents().empty() && context->Parents().back() == unitContext) continue;
    context->AddParent(unitContext);
  }
}

class TFD_Use : public TFunctionDecl {
  KX_CLASS(TFD_Use, TFunctionDecl)

 public:
  TFD_Use() { Declare("__USE", "Использование списка LIST программных модулей."_cp, {"LIST"}); }
  TValue* Execute(TContext* context, TParams* params) override {
    TValueRef names(TParams::EvalParam(params, "LIST", context));
    // The import goes into the context USE runs in and lasts as long as that context.
    UseUnits(context, names.get());
    return nullptr;
  }
  void GetParamPhys(int32_t, std::string_view, TValuePhys& phys) override { SetStringPhys(phys); }
  // The same import in the parse context, so that the rest of the text sees the units.
  void OnCallParsed(TContext* context, TParams* params) override { UseUnits(context, params->FindParam("LIST")); }
};

// ---- variables ----

// NAME evaluated, as text upper-cased (GetParamStr without its dynamic_cast: VAR runs for every "$x").
std::string UpperName(TParams* params, TContext* context) {
  TValueRef name(TParams::EvalParam(params, "NAME", context));
  // A missing name becomes an empty string, as does an atom value without an atom; a value that is
  // no atom raises instead.
  if (!name) return {};
  if (AsAtomValue(name.get()) == nullptr) throw EInvalidCast(std::string(kInvalidCastText));
  const TAtomValue* atom = AtomOfValue(name.get());
  return atom ? platform::UpperCase1251(atom->GetText()) : std::string();
}

class TFD_NewVar : public TFunctionDecl {
  KX_CLASS(TFD_NewVar, TFunctionDecl)

 public:
  TFD_NewVar() {
    Declare("NEWVAR",
            "Объявление новой переменной в своем логическом блоке, переменной присваивается значение VALUE. "
            "Функция возвращает переданное значение VALUE."_cp,
            {"NAME", "VALUE"});
  }
  TValue* Execute(TContext* context, TParams* params) override {
    const std::string name = UpperName(params, context);
    TValueRef value(TParams::EvalParam(params, "VALUE", context));
    // The holder gets a reference of its own, so the one in `value` can go to the caller as the
    // result. NAME was evaluated first, so an error in it keeps VALUE from running.
    StoreVar(context, name, value.get(), true);
    return value.release();
  }
  void GetResultPhys(TContext*, TParams*, TValuePhys& phys) override { SetAnyPhys(phys); }
  void GetParamPhys(int32_t, std::string_view name, TValuePhys& phys) override {
    if (name == "NAME") SetStringPhys(phys);
    else SetAnyPhys(phys);
  }
  std::unique_ptr<TCallCode> CompileCall(TValueFunction& call) override { return CompileVarSet(call, true); }
};

class TFD_Var : public TFunctionDecl {
  KX_CLASS(TFD_Var, TFunctionDecl)

 public:
  TFD_Var() { Declare("VAR", "Взять значение переменной."_cp, {"NAME"}); }
  TValue* Execute(TContext* context, TParams* params) override {
    TValue* value = GetScriptVar(context, UpperName(params, context));
    // What the variable holds is evaluated at each read, in the reader's context and not where it
    // was set.
    return value ? value->Evaluate(context) : nullptr;
  }
  void GetResultPhys(TContext*, TParams*, TValuePhys& phys) override { SetAnyPhys(phys); }
  void GetParamPhys(int32_t, std::string_view, TValuePhys& phys) override { SetStringPhys(phys); }
  std::unique_ptr<TCallCode> CompileCall(TValueFunction& call) override { return CompileVar(call); }
};

class TFD_VarSet : public TFunctionDecl {
  KX_CLASS(TFD_VarSet, TFunctionDecl)

 public:
  TFD_VarSet() { Declare("VARSET", "Установить значение переменной."_cp, {"NAME", "VALUE"}); }
  TValue* Execute(TContext* context, TParams* params) override {
    const std::string name = UpperName(params, context);
    TValueRef value(TParams::EvalParam(params, "VALUE", context));
    // False is what sets this apart from NEWVAR: the nearest variable of that name is changed,
    // wherever up the contexts it lives.
    StoreVar(context, name, value.get(), false);
    return value.release();
  }
  void GetResultPhys(TContext*, TParams*, TValuePhys& phys) override { SetAnyPhys(phys); }
  void GetParamPhys(int32_t, std::string_view name, TValuePhys& phys) override {
    if (name == "NAME") SetStringPhys(phys);
    else SetAnyPhys(phys);
  }
  std::unique_ptr<TCallCode> CompileCall(TValueFunction& call) override { return CompileVarSet(call, false); }
};

// ---- blocks and loops ----

class TFD_Block : public TFunctionDecl {
  KX_CLASS(TFD_Block, TFunctionDecl)

 public:
  TFD_Block() {
    Declare("BLOCK",
            "Исполняет последовательно каждый элемент списка list, возвращает значение последнего элемента."_cp,
            {"LIST"});
  }
  TValue* Execute(TContext* context, TParams* params) override {
    TValueRef items(TParams::EvalParam(params, "LIST", context));
    if (!items) return nullptr;
    TValueListCustom* list = AsList(items.get());
    // The list is evaluated in the caller's context, its items in this new scope: a variable
    // declared by one item is seen by the later ones and ends with the block.
    TScopedContext scope = std::make_unique<TContext>(context, TContext::kScope);
    TValueRef last;
    for (int32_t i = 0; i < list->GetCount(); ++i) {
      TValueRef item(list->GetItem(i));
      // A null entry is skipped and leaves `last` alone, while an item that evaluates to nil
      // replaces it: 5 and then a null entry give 5, 5 and then a nil result give nil.
      if (item) last.reset(item->Evaluate(scope.get()));
    }
    return last.release();
  }
  void GetResultPhys(TContext*, TParams*, TValuePhys& phys) override { SetAnyPhys(phys); }
  void GetParamPhys(int32_t, std::string_view, TValuePhys& phys) override { SetAnyListPhys(phys); }
  std::unique_ptr<TCallCode> CompileCall(TValueFunction& call) override { return CompileBlock(call); }
};

// The loop's own context with RESULT = nil in it; the holder of RESULT.
TVarValueHolder* StartLoopScope(TContext* scope) {
  auto* result = new TVarValueHolder();
  // Set in the loop's own scope, so an inner loop does not overwrite the RESULT of an outer one.
  // The scope owns the holder; the returned pointer must not be used after it.
  scope->SetObject(VarKey("RESULT"), result, true);
  return result;
}

// Runs the loop body once; false when it broke the loop.
bool RunLoopBody(TValue* body, TContext* scope) {
  try {
    // The body's value is dropped, as a loop yields what was stored in $RESULT. A return or an
    // error is not caught here and ends the loop by passing through it.
    TValueRef dropped(body->Evaluate(scope));
  } catch (const EScriptContinue&) {
  } catch (const EScriptBreak&) {
    return false;
  }
  return true;
}

class TFD_Foreach : public TFunctionDecl {
  KX_CLASS(TFD_Foreach, TFunctionDecl)

 public:
  TFD_Foreach() {
    Declare("__FOREACH",
            "Исполнить функцию func для каждого элемента списка list. В переменной $CUR находится значение "
            "текущего элемента. Возвращает значение переменной $RESULT. Функция Break прерывает исполнение "
            "цикла."_cp,
            {"LIST", "FUNC"});
  }
  TValue* Execute(TContext* context, TParams* params) override {
    TValue* body = params->FindParam("FUNC");
    if (body == nullptr) throw EScript(std::string(kNoLoopBodyText));
    // FUNC is taken unevaluated, as it runs once per element; the added reference holds the body
    // for the whole loop.
    TValueRef keepBody(TValue::AddRef(body));
    TScopedContext scope = std::make_unique<TContext>(context, TContext::kScope);
    TVarValueHolder* result = StartLoopScope(scope.get());
    // Evaluated before this scope has a CUR, so in a nested loop `$CUR` in the inner list still
    // means the outer loop's element. `$RESULT` there is already the inner loop's, and nil.
    TValueRef items(TParams::EvalParam(params, "LIST", scope.get()));
    if (items) {
      TValueListCustom* list = AsList(items.get());
      auto* current = new TVarValueHolder();
      scope->SetObject(VarKey("CUR"), current, true);
      // The count is read on each pass, so a list that changes its length during the loop is
      // followed.
      for (int32_t i = 0; i < list->GetCount(); ++i) {
        TValueRef item(list->GetItem(i));
        current->SetValue(item ? item->Evaluate(scope.get()) : nullptr);
        if (!RunLoopBody(body, scope.get())) break;
      }
    }
    return TValue::AddRef(result->Value());
  }
  void GetResultPhys(TContext*, TParams*, TValuePhys& phys) override { SetAnyPhys(phys); }
  void GetParamPhys(int32_t, std::string_view name, TValuePhys& phys) override {
    if (name == "LIST") SetAnyListPhys(phys);
    else SetPhysUnknown(phys);
  }
  std::unique_ptr<TCallCode> CompileCall(TValueFunction& call) override { return CompileForeach(call); }
};

class TFD_While : public TFunctionDecl {
  KX_CLASS(TFD_While, TFunctionDecl)

 public:
  TFD_While() {
    Declare("__WHILE",
            "Цикл While. Исполняется, пока условние верно. Возвращает значение переменной $RESULT. Функция "
            "Break прерывает исполнение цикла."_cp,
            {"COND", "FUNC"});
  }
  TValue* Execute(TContext* context, TParams* params) override {
    TValue* body = params->FindParam("FUNC");
    if (body == nullptr) throw EScript(std::string(kNoLoopBodyText));
    TValueRef keepBody(TValue::AddRef(body));
    TValueRef condition(TValue::AddRef(params->FindParam("COND")));
    TScopedContext scope = std::make_unique<TContext>(context, TContext::kScope);
    TVarValueHolder* result = StartLoopScope(scope.get());
    while (condition) {
      TValueRef truth(condition->Evaluate(context));
      if (!ScriptTruth(truth.get())) break;
      if (!RunLoopBody(body, scope.get())) break;
    }
    return TValue::AddRef(result->Value());
  }
  void GetResultPhys(TContext*, TParams*, TValuePhys& phys) override { SetAnyPhys(phys); }
  void GetParamPhys(int32_t, std::string_view name, TValuePhys& phys) override {
    if (name == "COND") SetLogicPhys(phys);
    else SetAnyPhys(phys);
  }
  std::unique_ptr<TCallCode> CompileCall(TValueFunction& call) override { return CompileWhile(call); }
};

// ---- control flow ----

class TFD_Break : public TFunctionDecl {
  KX_CLASS(TFD_Break, TFunctionDecl)

 public:
  TFD_Break() { Declare("BREAK", "Прервать исполнение текущего блока."_cp, {}); }
  // Unwinds through nested blocks, freeing their scopes, up to the nearest RunLoopBody.
  TValue* Execute(TContext*, TParams*) override { throw EScriptBreak(); }
  std::unique_ptr<TCallCode> CompileCall(TValueFunction& call) override { return CompileControl(call, TCompletion::ccBreak); }
};

class TFD_Continue : public TFunctionDecl {
  KX_CLASS(TFD_Continue, TFunctionDecl)

 public:
  TFD_Continue() { Declare("CONTINUE", "Переход на следующую итерацию цикла."_cp, {}); }
  TValue* Execute(TContext*, TParams*) override { throw EScriptContinue(); }
  std::unique_ptr<TCallCode> CompileCall(TValueFunction& call) override { return CompileControl(call, TCompletion::ccContinue); }
};

class TFD_Return : public TFunctionDecl {
  KX_CLASS(TFD_Return, TFunctionDecl)

 public:
  TFD_Return() { Declare("RETURN", "Выход из функции, или из программы с возвратом значения VAL."_cp, {"VAL"}); }
  TValue* Execute(TContext* context, TParams* params) override {
    // VAL is evaluated before the throw, so an error in it surfaces in place of the return. The
    // exception takes over the new reference.
    throw EScriptReturn(TParams::EvalParam(params, "VAL", context));
  }
  void GetResultPhys(TContext*, TParams*, TValuePhys& phys) override { SetAnyPhys(phys); }
  void GetParamPhys(int32_t, std::string_view, TValuePhys& phys) override { SetAnyPhys(phys); }
  std::unique_ptr<TCallCode> CompileCall(TValueFunction& call) override { return CompileControl(call, TCompletion::ccReturn); }
};

class TFD_Error : public TFunctionDecl {
  KX_CLASS(TFD_Error, TFunctionDecl)

 public:
  TFD_Error() { Declare("ERROR", "Генерация ошибки исполнения скрипта."_cp, {"MSG"}); }
  TValue* Execute(TContext* context, TParams* params) override {
    throw EScript(GetParamStr(params, context, "MSG"));
  }
  void GetResultPhys(TContext*, TParams*, TValuePhys& phys) override { SetAnyPhys(phys); }
  void GetParamPhys(int32_t, std::string_view, TValuePhys& phys) override { SetStringPhys(phys); }
};

class TFD_If : public TFunctionDecl {
  KX_CLASS(TFD_If, TFunctionDecl)

 public:
  TFD_If() {
    Declare("__IF",
            "Выполнение по условию, если Logic - true возвращается ветка true, иначе возвращаяется ветка "
            "false."_cp,
            {"LOGIC", "TRUE", "FALSE"});
  }
  TValue* Execute(TContext* context, TParams* params) override {
    TValueRef logic(TParams::EvalParam(params, "LOGIC", context));
    // The chosen branch alone is evaluated, so the side effects of the other do not happen.
    return TParams::EvalParam(params, ScriptTruth(logic.get()) ? "TRUE" : "FALSE", context);
  }
  void GetResultPhys(TContext*, TParams*, TValuePhys& phys) override { SetAnyPhys(phys); }
  void GetParamPhys(int32_t, std::string_view name, TValuePhys& phys) override {
    if (name == "LOGIC") SetLogicPhys(phys);
    else SetAnyPhys(phys);
  }
  std::unique_ptr<TCallCode> CompileCall(TValueFunction& call) override { return CompileIf(call); }
};

// ---- script-defined functions ----

std::string SystemAsciiUpper(std::string_view text) {
  std::string out(text);
  // Changes ASCII letters alone, whatever the locale: "sum1" becomes "SUM1", and bytes above 127
  // stay. Variable names go through UpperCase1251 instead.
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

class TFD_NewFunc : public TFunctionDecl {
  KX_CLASS(TFD_NewFunc, TFunctionDecl)

 public:
  TFD_NewFunc() { Declare("NEWFUNC", "Определение новой функции"_cp, {"NAME", "PARAMLIST", "FUNCLIST"}); }
  TValue* Execute(TContext* context, TParams* params) override {
    DeclareFunction(context, params, false);
    return nullptr;
  }
  void GetParamPhys(int32_t, std::string_view name, TValuePhys& phys) override {
    if (name == "NAME") SetStringPhys(phys);
    else if (name == "PARAMLIST") SetStringListPhys(phys);
    else if (name == "FUNCLIST") SetAnyListPhys(phys);
    else SetPhysUnknown(phys);
  }
  TContext* GetArgumentContext(TContext* context) override { return new TContext(context); }
  // Once the parameter names are known, the function (still without body) and its parameters are
  // declared in the argument context, so that the body may call both.
  void OnParamParsed(TContext* context, TParams* params, std::string_view name) override {
    // Relies on PARAMLIST being parsed before FUNCLIST; the parameter names must be known before
    // the body that uses them.
    if (name == "PARAMLIST") DeclareFunction(context, params, true);
  }
  // Declared again now that the body is there, this time without the parameter functions, which
  // matter inside the body alone.
  void OnCallParsed(TContext* context, TParams* params) override { DeclareFunction(context, params, false); }

 private:
  static void DeclareFunction(TContext* context, TParams* params, bool withParamFunctions) {
    // FUNCLIST is passed on unevaluated, as the body runs at each call. The unique_ptr frees the
    // declaration when something raises before it is registered, such as a PARAMLIST that is no
    // list.
    auto declaration = std::make_unique<TFunctionMacroDecl>(TValue::AddRef(params->FindParam("FUNCLIST")));
    declaration->Declare(SystemAsciiUpper(GetParamStr(params, context, "NAME")), {}, {});
    TValueRef names(TParams::EvalParam(params, "PARAMLIST", context));
    if (names) {
      TValueListCustom* list = AsList(names.get());
      for (int32_t i = 0; i < list->GetCount(); ++i) {
        TValueRef item(list->GetItem(i));
        if (!item) continue;
        TValueRef name(item->Evaluate(context));
        const std::string paramName = SystemAsciiUpper(AtomText(name.get()));
        declaration->AddParamName(paramName);
        // These carry no bound argument: they let the parser know the names, and executed they
        // would give nil. For a function sum with parameters a and b, A and B are registered here
        // and SUM after the loop.
        if (withParamFunctions) TContext::RegisterFunction(context, new TFunctionParam(paramName));
      }
    }
    TContext::RegisterFunction(context, declaration.release());
  }
};

}  // namespace

// Takes over the reference to the body. slotNames_ is counted, so the destructor gives up its
// share instead of deleting it.
TFunctionMacroDecl::TFunctionMacroDecl(TValue* body) : body_(body), slotNames_(new TVariableSlotNames) {}
TFunctionMacroDecl::~TFunctionMacroDecl() {
  TValue::Release(body_);
  slotNames_->Release();
}

TFastCode* TFunctionMacroDecl::FastBody() {
  if (!fastBodyTried_) {
    // Set before compiling, so a request for the body while it is being compiled gets null instead
    // of starting again, and a body that yields no fast code is not tried twice.
    fastBodyTried_ = true;
    fastBody_ = TFastCode::CompileFunctionBody(*this);
  }
  return fastBody_.get();
}

TValue* TFunctionMacroDecl::Execute(TContext* context, TParams* arguments) {
  const std::vector<std::string>& names = ParamNames();
  const size_t count = names.size();
  std::vector<std::string> keys(count);
  TScriptParams params(count);
  TScriptFrame::TParam* bound = params.Get();
  for (size_t i = 0; i < count; ++i) {
    keys[i] = std::string(kFuncsPrefix) + names[i];
    bound[i].Key = keys[i];
    bound[i].Hash = TContext::HashName(keys[i]);
    // Arguments are bound unevaluated, together with the caller's context they belong to. If a
    // function with parameters A and B is called with A alone, B is bound to null. `keys` was
    // sized beforehand, so its strings do not move while `bound` is in use.
    bound[i].Argument = arguments ? arguments->FindParam(names[i]) : nullptr;
    bound[i].Caller = context;
  }
  TScriptRunScope scope;
  TRunState run;
  TScriptResult result = RunScriptFunction(this, bound, static_cast<int32_t>(count), run, TWant::wValue);
  return result.TakeValue();
}

void TFunctionMacroDecl::GetResultPhys(TContext*, TParams*, TValuePhys& phys) { SetAnyPhys(phys); }
void TFunctionMacroDecl::GetParamPhys(int32_t, std::string_view, TValuePhys& phys) { SetAnyPhys(phys); }
std::unique_ptr<TCallCode> TFunctionMacroDecl::CompileCall(TValueFunction& call) { return CompileFunctionCall(call); }

TFunctionParam::TFunctionParam(std::string_view name, TScriptFrame::TParam* param) : param_(param) {
  Declare(name, {}, {});
}

TValue* TFunctionParam::Execute(TContext*, TParams*) {
  if (param_ == nullptr) return nullptr;
  TScriptRunScope scope;
  TRunState run;
  TScriptResult result = ReadScriptParam(*param_, run, TWant::wValue);
  // The argument is the caller's code and may itself break, continue or return. The run reports
  // that as a completion, which is turned back into an exception here because Execute can hand
  // back no more than a value.
  switch (run.Completion) {
    case TCompletion::ccBreak: throw EScriptBreak();
    case TCompletion::ccContinue: throw EScriptContinue();
    case TCompletion::ccReturn: throw EScriptReturn(run.Returned.TakeValue());
    default: return result.TakeValue();
  }
}

void TFunctionParam::GetResultPhys(TContext* context, TParams*, TValuePhys& phys) {
  // An unbound or missing argument can be of any kind; otherwise the argument is asked in its
  // caller's context, where its names belong.
  if (param_ == nullptr || param_->Argument == nullptr) SetAnyPhys(phys);
  else param_->Argument->GetPhys(param_->Caller ? param_->Caller : context, phys);
}

bool IsSystemVar(const TFunctionDecl* declaration) {
  // Compares the class and not the name, so a script function that happens to be called VAR does
  // not pass, nor would a class derived from TFD_Var. A null declaration gives false. The tests
  // below work alike.
  return declaration != nullptr && &declaration->ClassType() == &TFD_Var::StaticClass();
}

bool IsSystemVarSet(const TFunctionDecl* declaration) {
  return declaration != nullptr && &declaration->ClassType() == &TFD_VarSet::StaticClass();
}

bool IsSystemIf(const TFunctionDecl* declaration) {
  return declaration != nullptr && &declaration->ClassType() == &TFD_If::StaticClass();
}

bool IsSystemReturn(const TFunctionDecl* declaration) {
  return declaration != nullptr && &declaration->ClassType() == &TFD_Return::StaticClass();
}

bool IsSystemNewVar(const TFunctionDecl* declaration) {
  return declaration != nullptr && &declaration->ClassType() == &TFD_NewVar::StaticClass();
}

bool IsSystemBreak(const TFunctionDecl* declaration) {
  return declaration != nullptr && &declaration->ClassType() == &TFD_Break::StaticClass();
}

bool IsSystemContinue(const TFunctionDecl* declaration) {
  return declaration != nullptr && &declaration->ClassType() == &TFD_Continue::StaticClass();
}

bool IsSystemBlock(const TFunctionDecl* declaration) {
  return declaration != nullptr && &declaration->ClassType() == &TFD_Block::StaticClass();
}

void TFuncUnitSystem::RegisterFunctions(TContext* context) {
  // The parser and the run find a construct through this registration, so a new declaration class
  // has to be added to the list.
  for (TFunctionDecl* declaration :
       std::initializer_list<TFunctionDecl*>{new TFD_Use, new TFD_NewVar, new TFD_Var, new TFD_VarSet, new TFD_Block,
                                             new TFD_Foreach, new TFD_While, new TFD_Break, new TFD_Continue,
                                             new TFD_Return, new TFD_Error, new TFD_If, new TFD_NewFunc})
    TContext::RegisterFunction(context, declaration);
  RegisterSystemOperators(context);
}

}  // namespace kx
