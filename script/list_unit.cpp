#include "script/list_unit.h"

#include <cmath>

#include "script/script_kinds.h"
#include "script/script_system.h"
#include "script/system_code.h"
#include "script/system_fast.h"

namespace kx {

int32_t ScriptListIndex(long double number) {
  const long double t = std::trunc(number);
  if (!(t >= INT32_MIN && t <= INT32_MAX)) return -1;
  return static_cast<int32_t>(t);
}

namespace {

TValue* NewListNumber(long double number) { return new TValueAtom(number); }

// The item evaluated in the context: a new reference; nil for a nil item.
TValue* EvaluatedItem(TValueListCustom* list, int32_t index, TContext* context) {
  TValueRef item(list->GetItem(index));
  return item ? item->Evaluate(context) : nullptr;
}

// LIST evaluated; with `orNew` a missing LIST becomes a new empty list, otherwise it must be a list.
TValue* ListParam(TParams* params, TContext* context, bool orNew) {
  TValueRef value(TParams::EvalParam(params, "LIST", context));
  if (!value && orNew) return new TValueListSimple();
  AsScriptList(value.get());
  return value.release();
}

TValueListCustom* ListOf(const TValueRef& value) { return static_cast<TValueListCustom*>(value.get()); }

// The float of an evaluated index as the parameter readers read it: 0 for nil, the float atom's
// value, another value the invalid-cast error.
long double IndexFloat(const TValue* value) {
  if (value == nullptr) return 0;
  if (value->Kind() == TValue::vkAtom) {
    const TAtomValue* atom = static_cast<const TValueAtom*>(value)->PlainAtom();
    if (atom != nullptr && &atom->AtomClass() == &TAtomFloat::Class) return static_cast<const TAtomFloat*>(atom)->AsFloat();
  }
  auto* atomValue = dynamic_cast<const TValueAtomCustom*>(value);
  auto* atom = atomValue != nullptr ? dynamic_cast<const TAtomFloat*>(atomValue->GetAtom()) : nullptr;
  if (atom == nullptr) throw EInvalidCast(std::string(kInvalidCastText));
  return atom->AsFloat();
}

bool IsListGet(const TFunctionDecl* declaration);

// GET, PUSH and COUNT as compiled calls: their arguments are found in the call once, when it is
// compiled, and run as the constructs run theirs (no lookup by name, a number index without an atom, a
// variable given as an argument read through its kept place); the order of evaluation, the results and
// the errors are those of Execute, and the call counts in the depth of nested calls as Execute does.
class TListCallCode : public TCallCode {
 public:
  enum TWhich : uint8_t { lcCount, lcGet, lcPush };
  TListCallCode(TWhich which, const TValueFunction& call)
      : which_(which),
        list_(call.GetParams().FindParam("LIST")),
        other_(which == lcGet ? call.GetParams().FindParam("NUM") : call.GetParams().FindParam("VALUE")),
        listVar_(TVarArgument::Of(list_)),
        otherVar_(TVarArgument::Of(other_)),
        item_(which == lcPush ? TItemArgument::Of(other_) : nullptr) {}

  TScriptResult Run(TValueFunction&, TFunctionDecl*, TContext* context, TRunState& run, TWant want) override {
    run.Impure = true;
    TScriptCallGuard guard;
    // Control flow raised inside (an item evaluated) ends the call as it ends Execute's.
    try {
      return RunList(context, run, want);
    } catch (const EScriptBreak&) {
      run.Completion = TCompletion::ccBreak;
    } catch (const EScriptContinue&) {
      run.Completion = TCompletion::ccContinue;
    } catch (const EScriptReturn& e) {
      run.Completion = TCompletion::ccReturn;
      run.Returned = TScriptResult::OfValue(TValue::AddRef(e.ReturnValue()));
    }
    return {};
  }

 private:
  TScriptResult RunList(TContext* context, TRunState& run, TWant want) {
    TValueRef list(Argument(list_, listVar_.get(), context, run));
    if (run.Completion != TCompletion::ccNormal) return {};
    switch (which_) {
      case lcCount: return TScriptResult::OfValue(NewListNumber(list ? AsScriptList(list.get())->GetCount() : 0));
      case lcPush: {
        if (!list) list.reset(new TValueListSimple());
        TValueListCustom* items = AsScriptList(list.get());
        TValueRef value;
        if (item_ == nullptr || !item_->Read(context, run, value)) {
          value.reset(Argument(other_, otherVar_.get(), context, run));
          if (run.Completion != TCompletion::ccNormal) return {};
        }
        items->Add(value.release());
        return TScriptResult::OfValue(list.release());
      }
      default: {
        TValueListCustom* items = AsScriptList(list.get());
        long double number = 0;
        if (!Index(context, run, number)) return {};
        const int32_t index = ScriptListIndex(number);
        if (&items->ClassType() == &TValueListSimple::StaticClass()) {
          // An atom or a list is its own evaluation: handed out as it is, a number bare where one is taken.
          auto* simple = static_cast<TValueListSimple*>(items);
          if (index >= 0 && index < simple->GetCount()) {
            TValue* item = simple->Items()[static_cast<size_t>(index)];
            if (item != nullptr && item->Kind() == TValue::vkAtom) {
              if (want == TWant::wNumber) {
                const TAtomValue* atom = static_cast<TValueAtom*>(item)->PlainAtom();
                if (atom != nullptr && &atom->AtomClass() == &TAtomFloat::Class)
                  return TScriptResult::OfNumeric(static_cast<const TAtomFloat*>(atom)->GetValue());
              }
              return TScriptResult::OfValue(TValue::AddRef(item));
            }
            if (item != nullptr && item->Kind() == TValue::vkList) return TScriptResult::OfValue(TValue::AddRef(item));
          }
        }
        return TScriptResult::OfValue(EvaluatedItem(items, index, context));
      }
    }
  }

  // GET's index as a number (0 when the call gives none); false when control left the argument.
  bool Index(TContext* context, TRunState& run, long double& number) {
    if (other_ == nullptr) return true;
    TVarValueHolder* holder = nullptr;
    if (otherVar_ != nullptr && otherVar_->Holder(context, run, holder)) {
      TValue* value = holder != nullptr ? holder->Value() : nullptr;
      if (value == nullptr || value->Kind() == TValue::vkAtom) {
        number = IndexFloat(value);
        return true;
      }
    }
    TScriptResult index = RunValue(other_, context, run, TWant::wNumber);
    if (run.Completion != TCompletion::ccNormal) return false;
    if (index.IsBareNumber()) {
      number = index.Number();
    } else {
      TValueRef value(index.TakeValue());
      number = IndexFloat(value.get());
    }
    return true;
  }

  // The argument's value (a new reference; nil when the call does not give it). A variable holding an
  // atom or a list gives it as VAR would, without running the call.
  static TValue* Argument(TValue* argument, TVarArgument* variable, TContext* context, TRunState& run) {
    if (argument == nullptr) return nullptr;
    TVarValueHolder* holder = nullptr;
    if (variable != nullptr && variable->Holder(context, run, holder)) {
      TValue* value = holder != nullptr ? holder->Value() : nullptr;
      if (value == nullptr || value->Kind() == TValue::vkAtom || value->Kind() == TValue::vkList)
        return TValue::AddRef(value);
    }
    TScriptResult result = RunValue(argument, context, run, TWant::wValue);
    return run.Completion == TCompletion::ccNormal ? result.TakeValue() : nullptr;
  }

  // PUSH's VALUE when it is GET of a variable with a written name at another: the item read as the
  // nested call reads it, without running the call, while the call finds GET (kept as long as the
  // binding generation and the host stay the same), the guards the nested call passes would let it
  // through (depth, stack, a request to stop), the list is a simple one, the index a number within it
  // and the item an atom or a list, which is its own evaluation. Otherwise the call runs as usual, and
  // meets its errors and limits where it would have.
  class TItemArgument {
   public:
    static std::unique_ptr<TItemArgument> Of(TValue* value) {
      if (value == nullptr || &value->ClassType() != &TValueFunction::StaticClass()) return nullptr;
      auto* call = static_cast<TValueFunction*>(value);
      if (call->Name() != "GET" && call->Name() != "LIST::GET") return nullptr;
      std::unique_ptr<TVarArgument> list = TVarArgument::Of(call->GetParams().FindParam("LIST"));
      std::unique_ptr<TVarArgument> index = TVarArgument::Of(call->GetParams().FindParam("NUM"));
      if (list == nullptr || index == nullptr) return nullptr;
      return std::unique_ptr<TItemArgument>(new TItemArgument(call, std::move(list), std::move(index)));
    }
    // The item (a new reference); false, with nothing read, when the call must run.
    bool Read(TContext* context, TRunState& run, TValueRef& out) {
      if (checkedGeneration_ != BindingGeneration() || checkedHost_ != context->HostSerial()) {
        if (!IsListGet(call_->FoundDecl(context))) return false;
        checkedGeneration_ = BindingGeneration();
        checkedHost_ = context->HostSerial();
      }
      const TScriptThread& thread = tScriptThread;
      if (thread.Depth + 1 >= kMaxEvalDepth || reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) < thread.StackLimit ||
          (thread.Cancel != nullptr && thread.Cancel->IsRequested()))
        return false;
      TVarValueHolder* listHolder = nullptr;
      TVarValueHolder* indexHolder = nullptr;
      if (!list_->Holder(context, run, listHolder) || !index_->Holder(context, run, indexHolder)) return false;
      TValue* list = listHolder != nullptr ? listHolder->Value() : nullptr;
      TValue* index = indexHolder != nullptr ? indexHolder->Value() : nullptr;
      if (list == nullptr || list->Kind() != TValue::vkList || &list->ClassType() != &TValueListSimple::StaticClass() ||
          index == nullptr || index->Kind() != TValue::vkAtom)
        return false;
      const TAtomValue* atom = static_cast<TValueAtom*>(index)->PlainAtom();
      if (atom == nullptr || &atom->AtomClass() != &TAtomFloat::Class) return false;
      const int32_t at = ScriptListIndex(static_cast<const TAtomFloat*>(atom)->AsFloat());
      const std::vector<TValue*>& items = static_cast<TValueListSimple*>(list)->Items();
      if (at < 0 || static_cast<size_t>(at) >= items.size()) return false;
      TValue* item = items[static_cast<size_t>(at)];
      if (item == nullptr || (item->Kind() != TValue::vkAtom && item->Kind() != TValue::vkList)) return false;
      out.reset(TValue::AddRef(item));
      return true;
    }

   private:
    TItemArgument(TValueFunction* call, std::unique_ptr<TVarArgument> list, std::unique_ptr<TVarArgument> index)
        : call_(call), list_(std::move(list)), index_(std::move(index)) {}
    TValueFunction* call_;
    std::unique_ptr<TVarArgument> list_;
    std::unique_ptr<TVarArgument> index_;
    uint64_t checkedGeneration_ = 0;
    uint64_t checkedHost_ = 0;
  };

  TWhich which_;
  TValue* list_;
  TValue* other_;
  std::unique_ptr<TVarArgument> listVar_;
  std::unique_ptr<TVarArgument> otherVar_;
  std::unique_ptr<TItemArgument> item_;
};

int32_t IndexParam(TParams* params, TContext* context, std::string_view name) {
  return ScriptListIndex(TFunctionDecl::GetParamFloat(params, context, name));
}

// The declared kinds: LIST any list, the indexes float atoms, COND a logic atom, the rest anything.
class TFD_ListFunction : public TFunctionDecl {
  KX_CLASS(TFD_ListFunction, TFunctionDecl)

 public:
  void GetResultPhys(TContext*, TParams*, TValuePhys& phys) override { SetAnyPhys(phys); }
  void GetParamPhys(int32_t, std::string_view name, TValuePhys& phys) override {
    if (name == "LIST") SetAnyListPhys(phys);
    else if (name == "NUM" || name == "POS") SetFloatPhys(phys);
    else if (name == "COND") SetLogicPhys(phys);
    else SetAnyPhys(phys);
  }
};

class TFD_ListCount : public TFD_ListFunction {
  KX_CLASS(TFD_ListCount, TFD_ListFunction)

 public:
  TFD_ListCount() { Declare("COUNT", "Возвращает количество элементов списка LIST."_cp, {"LIST"}); }
  std::unique_ptr<TCallCode> CompileCall(TValueFunction& call) override {
    if (!ScriptFastPathEnabled()) return nullptr;
    return std::make_unique<TListCallCode>(TListCallCode::lcCount, call);
  }
  TValue* Execute(TContext* context, TParams* params) override {
    TValueRef value(TParams::EvalParam(params, "LIST", context));
    return NewListNumber(value ? AsScriptList(value.get())->GetCount() : 0);
  }
};

class TFD_ListDelete : public TFD_ListFunction {
  KX_CLASS(TFD_ListDelete, TFD_ListFunction)

 public:
  TFD_ListDelete() {
    Declare("DELETE",
            "Удаление NUM-элемента списка LIST. Нумерация элементов списка начинается с нуля. Возвращает сам список."_cp,
            {"LIST", "NUM"});
  }
  TValue* Execute(TContext* context, TParams* params) override {
    TValueRef list(ListParam(params, context, false));
    ListOf(list)->Delete(IndexParam(params, context, "NUM"));
    return list.release();
  }
};

class TFD_ListGet : public TFD_ListFunction {
  KX_CLASS(TFD_ListGet, TFD_ListFunction)

 public:
  TFD_ListGet() {
    SetFastListGetClass(&StaticClass());
    Declare("GET", "Получение NUM-элемента списка LIST. Нумерация элементов списка начинается с нуля."_cp,
            {"LIST", "NUM"});
  }
  std::unique_ptr<TCallCode> CompileCall(TValueFunction& call) override {
    if (!ScriptFastPathEnabled()) return nullptr;
    return std::make_unique<TListCallCode>(TListCallCode::lcGet, call);
  }
  TValue* Execute(TContext* context, TParams* params) override {
    TValueRef list(ListParam(params, context, false));
    return EvaluatedItem(ListOf(list), IndexParam(params, context, "NUM"), context);
  }
};

bool IsListGet(const TFunctionDecl* declaration) {
  return declaration != nullptr && &declaration->ClassType() == &TFD_ListGet::StaticClass();
}

class TFD_ListInsert : public TFD_ListFunction {
  KX_CLASS(TFD_ListInsert, TFD_ListFunction)

 public:
  TFD_ListInsert() {
    Declare("INSERT", "Вставка значения VALUE в список LIST в позицию POS. Возвращается список LIST."_cp,
            {"LIST", "POS", "VALUE"});
  }
  TValue* Execute(TContext* context, TParams* params) override {
    TValueRef list(ListParam(params, context, true));
    const int32_t position = IndexParam(params, context, "POS");
    ListOf(list)->Insert(position, TParams::EvalParam(params, "VALUE", context));
    return list.release();
  }
};

class TFD_ListPop : public TFD_ListFunction {
  KX_CLASS(TFD_ListPop, TFD_ListFunction)

 public:
  TFD_ListPop() { Declare("POP", "Извлечение последнего значения из списка LIST."_cp, {"LIST"}); }
  TValue* Execute(TContext* context, TParams* params) override {
    TValueRef list(ListParam(params, context, false));
    const int32_t last = ListOf(list)->GetCount() - 1;
    TValueRef item(EvaluatedItem(ListOf(list), last, context));
    ListOf(list)->Delete(last);
    return item.release();
  }
};

class TFD_ListPush : public TFD_ListFunction {
  KX_CLASS(TFD_ListPush, TFD_ListFunction)

 public:
  TFD_ListPush() {
    SetFastListPushClass(&StaticClass());
    Declare("PUSH", "Добавление значения VALUE в конец списка LIST. Возвращается список LIST."_cp, {"LIST", "VALUE"});
  }
  std::unique_ptr<TCallCode> CompileCall(TValueFunction& call) override {
    if (!ScriptFastPathEnabled()) return nullptr;
    return std::make_unique<TListCallCode>(TListCallCode::lcPush, call);
  }
  TValue* Execute(TContext* context, TParams* params) override {
    TValueRef list(ListParam(params, context, true));
    ListOf(list)->Add(TParams::EvalParam(params, "VALUE", context));
    return list.release();
  }
};

class TFD_ListExtract : public TFD_ListFunction {
  KX_CLASS(TFD_ListExtract, TFD_ListFunction)

 public:
  TFD_ListExtract() {
    Declare("EXTRACT",
            "Извлечение NUM-элемента из списка LIST. Нумерация с нуля. Возвращается извлеченный элемент."_cp,
            {"LIST", "NUM"});
  }
  TValue* Execute(TContext* context, TParams* params) override {
    TValueRef list(ListParam(params, context, false));
    const int32_t index = IndexParam(params, context, "NUM");
    TValueRef item(EvaluatedItem(ListOf(list), index, context));
    ListOf(list)->Delete(index);
    return item.release();
  }
};

class TFD_ListIndexOf : public TFD_ListFunction {
  KX_CLASS(TFD_ListIndexOf, TFD_ListFunction)

 public:
  TFD_ListIndexOf() {
    Declare("INDEXOF",
            "Определение позиции значения в списке LIST, соответствующего условию COND. = -1, если не найдено."_cp,
            {"LIST", "COND"});
  }
  TValue* Execute(TContext* context, TParams* params) override {
    TValueRef value(TParams::EvalParam(params, "LIST", context));
    if (!value) return NewListNumber(-1);
    TValueListCustom* list = AsScriptList(value.get());
    TContext child(context, TContext::kScope);
    int32_t index = 0;
    for (auto it = list->CreateIterator(); it->Next(); ++index) {
      TValue* item = it->Current();
      TValueRef current(item ? item->Evaluate(&child) : nullptr);
      SetScriptVar(&child, "CUR", current.get(), true);
      TValueRef answer(TParams::EvalParam(params, "COND", &child));
      SetScriptVar(&child, "CUR", nullptr, true);
      if (ScriptTruth(answer.get())) return NewListNumber(index);
    }
    return NewListNumber(-1);
  }
};

class TFD_ListNew : public TFD_ListFunction {
  KX_CLASS(TFD_ListNew, TFD_ListFunction)

 public:
  TFD_ListNew() {
    Declare("NEW", "Создание нового переменного списка, если передан список SRCLIST, то возвращается его копия."_cp,
            {"SRCLIST"});
  }
  TValue* Execute(TContext* context, TParams* params) override {
    TValueRef source(TParams::EvalParam(params, "SRCLIST", context));
    if (!source) return new TValueListSimple();
    return AsScriptList(source.get())->Clone();
  }
  void GetResultPhys(TContext*, TParams*, TValuePhys& phys) override { SetAnyListPhys(phys); }
  void GetParamPhys(int32_t, std::string_view, TValuePhys& phys) override { SetAnyListPhys(phys); }
};

class TFD_ListLast : public TFD_ListFunction {
  KX_CLASS(TFD_ListLast, TFD_ListFunction)

 public:
  TFD_ListLast() { Declare("LAST", "Последний элемент списка LIST."_cp, {"LIST"}); }
  TValue* Execute(TContext* context, TParams* params) override {
    TValueRef list(ListParam(params, context, false));
    const int32_t count = ListOf(list)->GetCount();
    return count == 0 ? nullptr : EvaluatedItem(ListOf(list), count - 1, context);
  }
};

}  // namespace

void TFuncUnitList::RegisterFunctions(TContext* context) {
  RegisterFunctionsOf<TFD_ListCount, TFD_ListDelete, TFD_ListGet, TFD_ListInsert, TFD_ListPop, TFD_ListPush,
                      TFD_ListExtract, TFD_ListIndexOf, TFD_ListNew, TFD_ListLast>(context);
}

}  // namespace kx
