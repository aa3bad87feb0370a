#include "script/system_code.h"

#include <charconv>
#include <mutex>
#include <optional>
#include <unordered_set>
#include <string>
#include <vector>

#include "platform/collation.h"
#include "script/script_system.h"
#include "script/system_fast.h"
#include "script/system_operators.h"
#include "values/date_atoms.h"

namespace kx {

namespace {

inline TScriptResult RunArg(TValue* value, TContext* context, TRunState& run, TWant want) {
  return RunValue(value, context, run, want);
}

bool Completed(const TRunState& run) { return run.Completion == TCompletion::ccNormal; }

// The fast path's value as the constructs' result: a bare number or truth, a date in a new atom.
[[gnu::always_inline]] inline TScriptResult FastResult(const TFastValue& value) {
  switch (value.Tag) {
    case TFastValue::fvInteger: return TScriptResult::OfInteger(value.Integer);
    case TFastValue::fvLogic: return TScriptResult::OfLogic(value.Integer != 0);
    default: return TScriptResult::OfValue(new TValueAtom(std::make_unique<TAtomDate>(static_cast<int32_t>(value.Integer))));
  }
}

// The truth of a condition through the fast path; false when it gives up or gives no truth (the
// condition then runs as usual).
bool FastTruth(TFastCode* fast, TContext* context, TRunState& run, bool& truth) {
  TFastValue value;
  if (fast == nullptr || !fast->Evaluate(context, run, value) || value.Tag != TFastValue::fvLogic) return false;
  truth = value.Integer != 0;
  return true;
}

TValueFunction* AsCall(TValue* value) {
  return value != nullptr && &value->ClassType() == &TValueFunction::StaticClass() ? static_cast<TValueFunction*>(value)
                                                                                   : nullptr;
}

// The variable name of a NAME argument the parser made (an atom), upper-cased as VAR does; nothing for
// another kind of argument, which is evaluated at every run.
std::optional<std::string> ConstantName(const TValueFunction& call) {
  TValue* name = call.GetParams().FindParam("NAME");
  if (name == nullptr || &name->ClassType() != &TValueAtom::StaticClass()) return std::nullopt;
  const TAtomValue* atom = static_cast<TValueAtom*>(name)->GetAtom();
  return atom != nullptr ? platform::UpperCase1251(atom->GetText()) : std::string();
}

// A value that only the variable holds and that can be changed in place.
bool IsSoleAtomOf(const TValue* value, const TAtomClass& atomClass) {
  if (value == nullptr || value->Kind() != TValue::vkAtom || value->Constant || value->RefCount() != 1) return false;
  const TAtomValue* atom = static_cast<const TValueAtom*>(value)->PlainAtom();
  return atom != nullptr && &atom->AtomClass() == &atomClass;
}

// ---- variables ----

class TVarCode : public TCallCode {
 public:
  explicit TVarCode(std::string_view name) : site_(name) {}
  TScriptResult Run(TValueFunction&, TFunctionDecl*, TContext* context, TRunState& run, TWant want) override {
    run.Impure = true;
    TVarValueHolder* holder = site_.Find(context);
    // The value evaluated in the calling context: atoms and lists give themselves.
    return holder != nullptr ? RunValue(holder->Value(), context, run, want) : TScriptResult();
  }

 private:
  TVariableSite site_;
};

class TVarSetCode : public TCallCode {
 public:
  TVarSetCode(TValueFunction& call, std::string_view name, TValue* value, bool local)
      : site_(name), value_(value), local_(local) {
    if (!local) fast_ = TFastCode::CompileAssignment(&call, false);
  }

  // `$name := $name + x1 + x2 ...`: the sums from the innermost out and their pieces.
  void SetAppendChain(TValueFunction* variable, std::vector<TValueFunction*> sums) {
    variable_ = variable;
    sums_ = std::move(sums);
    // An error in a piece is placed where the sum that failed would place it: its own end position, or
    // the first one recorded further out (a sum that is a left operand records none).
    positions_.assign(sums_.size(), 0);
    int32_t outer = 0;
    for (size_t k = sums_.size(); k-- > 0;) {
      if (sums_[k]->EndPos != 0) outer = sums_[k]->EndPos;
      positions_[k] = outer;
    }
  }

  TScriptResult Run(TValueFunction&, TFunctionDecl*, TContext* context, TRunState& run, TWant want) override {
    run.Impure = true;
    if (fast_ != nullptr) {
      TScriptResult assigned;
      if (fast_->Assign(context, run, want, assigned)) return assigned;
    }
    if (variable_ != nullptr) {
      TScriptResult appended;
      if (Append(context, run, want, appended)) return appended;
    }
    TScriptResult value = RunArg(value_, context, run, TWant::wNumber);
    if (!Completed(run)) return {};
    if (value.IsBareNumber()) {
      TVarValueHolder* holder = nullptr;
      if (!local_) {
        holder = site_.Find(context);  // the same as before VALUE ran, unless VALUE changed variables
      } else if (TObject* own = context->FindOwnObject(site_.Key());
                 own != nullptr && &own->ClassType() == &TVarValueHolder::StaticClass()) {
        holder = static_cast<TVarValueHolder*>(own);
      }
      TValue* old = holder != nullptr ? holder->Value() : nullptr;
      if (IsSoleAtomOf(old, TAtomFloat::Class)) {
        // Nothing but the variable holds the old value: it takes the new number itself.
        static_cast<TAtomFloat*>(static_cast<TValueAtom*>(old)->Atom())->SetValue(value.Number());
        if (want == TWant::wNothing) return {};
        if (want == TWant::wNumber) return value;
        return TScriptResult::OfValue(TValue::AddRef(old));
      }
    }
    TValueRef stored(value.TakeValue());
    site_.Store(context, stored.get(), local_);
    return want == TWant::wNothing ? TScriptResult() : TScriptResult::OfValue(stored.release());
  }

 private:
  // The text the variable alone holds grows by the pieces, which are evaluated in order before it
  // changes (so that a piece reading the variable reads it as the sums would). False, with nothing
  // evaluated, when the chain does not apply here.
  bool Append(TContext* context, TRunState& run, TWant want, TScriptResult& out) {
    TVarValueHolder* holder = site_.Find(context);
    if (holder == nullptr || !IsSoleAtomOf(holder->Value(), TAtomString::Class)) return false;
    if (!IsSystemVar(variable_->FoundDecl(context))) return false;
    for (TValueFunction* sum : sums_)
      if (!IsSystemAdd(sum->FoundDecl(context))) return false;
    TValueRef left(TValue::AddRef(holder->Value()));
    auto* text = static_cast<TAtomString*>(static_cast<TValueAtom*>(left.get())->Atom());
    const size_t before = text->GetValue().size();
    std::string tail;
    for (size_t k = 0; k < sums_.size(); ++k) {
      try {
        TScriptResult piece = RunArg(sums_[k]->GetParams().FindParam("B"), context, run, TWant::wValue);
        if (!Completed(run)) {
          out = TScriptResult();
          return true;
        }
        AppendPiece(tail, piece);
        CheckScriptTextSize(before + tail.size());
      } catch (...) {
        RaiseAtPosition(positions_[k]);
      }
    }
    if (site_.Find(context) == holder && holder->Value() == left.get() && left->RefCount() == 2) {
      text->AppendValue(tail);
      out = want == TWant::wNothing ? TScriptResult() : TScriptResult::OfValue(left.release());
      return true;
    }
    // A piece changed the variable: the sum is a new text, stored as any value.
    TValueRef sum(new TValueAtom(std::make_unique<TAtomString>(text->GetValue() + tail)));
    site_.Store(context, sum.get(), false);
    out = want == TWant::wNothing ? TScriptResult() : TScriptResult::OfValue(sum.release());
    return true;
  }

  // What ADD adds to a text: the text form of an atom (nothing for nil or an atomless value); another
  // value is refused as ADD refuses it.
  static void AppendPiece(std::string& tail, TScriptResult& piece) {
    switch (piece.Kind()) {
      case TScriptResult::rkInteger: AppendInteger(tail, piece.Integer()); return;
      case TScriptResult::rkNumber: AppendNumber(tail, piece.Number()); return;
      case TScriptResult::rkLogic: tail += TAtomLogic(piece.Logic()).GetText(); return;
      default: break;
    }
    TValue* value = piece.Peek();
    if (value == nullptr) return;
    if (AsAtomValue(value) == nullptr) throw Exception(std::string("В операцию переданы неподдерживаемые операнды"_cp));
    if (const TAtomValue* atom = AtomOfValue(value)) {
      if (&atom->AtomClass() == &TAtomFloat::Class) AppendNumber(tail, static_cast<const TAtomFloat*>(atom)->GetValue());
      else tail += atom->GetText();
    }
  }

  // A whole number's text form is its digits (every 64-bit integer is exact in the float); another
  // number's is the float atom's.
  static void AppendInteger(std::string& tail, int64_t integer) {
    char digits[24];
    const auto written = std::to_chars(digits, digits + sizeof digits, integer);
    tail.append(digits, written.ptr);
  }
  static void AppendNumber(std::string& tail, const long double& number) {
    int64_t integer = 0;
    if (TScriptResult::ExactInteger(number, integer)) AppendInteger(tail, integer);
    else tail += FloatToAtomText(number);
  }

  TVariableSite site_;
  TValue* value_;
  bool local_;
  std::unique_ptr<TFastCode> fast_;
  TValueFunction* variable_ = nullptr;
  std::vector<TValueFunction*> sums_;
  std::vector<int32_t> positions_;
};

bool IsCallNamed(const TValueFunction* call, std::string_view system, std::string_view bare) {
  return call != nullptr && (call->Name() == system || call->Name() == bare);
}

// ---- blocks and conditions ----

// Runs the items of a block in the scope: the last non-nil item with the caller's want, the others for
// their effect only. Each item is held while it runs; a list changed meanwhile (only a host could)
// has every later item's result kept.
TScriptResult RunItems(TValueListSimple* items, TContext* scope, TRunState& run, TWant want) {
  const int32_t count = items->GetCount();
  if (count == 1 && items->Items()[0] != nullptr) {
    // One item: its result with the caller's want.
    TValueRef item(TValue::AddRef(items->Items()[0]));
    TScriptResult result = RunValue(item.get(), scope, run, want);
    if (!Completed(run)) return {};
    return result;
  }
  int32_t last = count - 1;
  while (last >= 0 && items->Items()[static_cast<size_t>(last)] == nullptr) --last;
  TScriptResult result;
  for (int32_t i = 0; i < items->GetCount(); ++i) {
    TValue* raw = items->Items()[static_cast<size_t>(i)];
    if (raw == nullptr) continue;
    TValueRef item(TValue::AddRef(raw));
    const bool kept = i == last || items->GetCount() != count;
    TScriptResult one = RunValue(item.get(), scope, run, kept ? (i == last ? want : TWant::wValue) : TWant::wNothing);
    if (!Completed(run)) return {};
    if (kept) result = std::move(one);
  }
  return result;
}

class TBlockCode : public TCallCode {
 public:
  explicit TBlockCode(TValueListSimple* items) : items_(items) {}
  TScriptResult Run(TValueFunction&, TFunctionDecl*, TContext* context, TRunState& run, TWant want) override {
    TValueRef keep(TValue::AddRef(items_));
    TContext scope(context, TContext::kScope);
    return RunItems(items_, &scope, run, want);
  }

 private:
  TValueListSimple* items_;
};

class TIfCode : public TCallCode {
 public:
  TIfCode(TValue* logic, TValue* whenTrue, TValue* whenFalse)
      : logic_(logic), true_(whenTrue), false_(whenFalse), fast_(TFastCode::CompileExpression(logic)) {}
  TScriptResult Run(TValueFunction&, TFunctionDecl*, TContext* context, TRunState& run, TWant want) override {
    bool truth = false;
    if (!FastTruth(fast_.get(), context, run, truth)) {
      TScriptResult logic = RunArg(logic_, context, run, TWant::wTruth);
      if (!Completed(run)) return {};
      truth = logic.TakeTruth();
    }
    return RunArg(truth ? true_ : false_, context, run, want);
  }

 private:
  TValue* logic_;
  TValue* true_;
  TValue* false_;
  std::unique_ptr<TFastCode> fast_;  // the condition's
};

// ---- loops ----

// The loop's own scope with RESULT = nil in it; the holder of RESULT.
// A loop's own variable (RESULT, CUR) in its scope, the key and its hash made once; whatever the scope
// held under the name already (the loop's list may have made it) is replaced.
struct TLoopVariableKey {
  explicit TLoopVariableKey(std::string_view name) : Key(std::string(kVarsPrefix) + std::string(name)), Hash(TContext::HashName(Key)) {}
  std::string Key;
  size_t Hash;
};
TVarValueHolder* AddLoopVariable(TContext& scope, const TLoopVariableKey& key) {
  auto* holder = new TVarValueHolder();
  if (scope.FindOwnVariable(key.Key, key.Hash) != nullptr) scope.SetObject(key.Key, holder, true);
  else scope.AddVariable(key.Key, key.Hash, holder, -1, true);
  return holder;
}

TVarValueHolder* StartCompiledLoopScope(TContext& scope) {
  static const TLoopVariableKey kResult("RESULT");
  return AddLoopVariable(scope, kResult);
}

// After a pass of the body: false when the loop ends (BREAK, or RETURN on its way out).
bool AfterPass(TRunState& run) {
  switch (run.Completion) {
    case TCompletion::ccNormal: return true;
    case TCompletion::ccContinue: run.Completion = TCompletion::ccNormal; return true;
    case TCompletion::ccBreak: run.Completion = TCompletion::ccNormal; return false;
    default: return false;
  }
}

class TWhileCode : public TCallCode {
 public:
  TWhileCode(TValue* condition, TValue* body)
      : condition_(condition),
        body_(body),
        conditionFast_(TFastCode::CompileExpression(condition)),
        bodyFast_(TFastBody::Compile(body)),
        loopFast_(TFastCode::CompileLoop(condition, body)) {}
  TScriptResult Run(TValueFunction&, TFunctionDecl*, TContext* context, TRunState& run, TWant) override {
    run.Impure = true;
    if (body_ == nullptr) throw EScript(std::string(kNoLoopBodyText));
    TContext scope(context, TContext::kScope);
    // The whole loop on the fast path neither reads nor sets RESULT: the scope gets it only when the
    // loop goes on below, and meanwhile, holding no variable, finds what the context finds.
    TVarValueHolder* result = nullptr;
    bool goOn = true;
    if (loopFast_ != nullptr) {
      // The whole loop on the fast path as far as it goes; the rest of a pass it left, then the loop
      // below from the start of the next pass.
      const int32_t at = loopFast_->RunLoop(&scope, run);
      if (at == TFastCode::kLoopDone) {
        goOn = false;
      } else {
        result = StartCompiledLoopScope(scope);
        if (at >= 0) {
          RunBodyFrom(static_cast<size_t>(at), &scope, run);
          goOn = AfterPass(run);
        }
      }
    } else {
      result = StartCompiledLoopScope(scope);
    }
    while (goOn && condition_ != nullptr) {
      CheckScriptCancel();
      bool truth = false;
      if (!FastTruth(conditionFast_.get(), context, run, truth)) {
        TScriptResult result = RunValue(condition_, context, run, TWant::wTruth);
        if (!Completed(run)) return {};
        truth = result.TakeTruth();
      }
      if (!truth) break;
      if (bodyFast_ != nullptr) {
        const size_t done = bodyFast_->Run(&scope, run);
        if (done == bodyFast_->Count()) continue;
        if (done > 0) bodyFast_->RunRest(done, &scope, run);
        else RunValue(body_, &scope, run, TWant::wNothing);
      } else {
        RunValue(body_, &scope, run, TWant::wNothing);
      }
      if (!AfterPass(run)) break;
    }
    if (!Completed(run) || result == nullptr) return {};
    return TScriptResult::OfValue(TValue::AddRef(result->Value()));
  }

 private:
  // Runs the body's items from the one at `from` on (a body that is not a block: all of it), in a new
  // scope of the block, as the block would run them.
  void RunBodyFrom(size_t from, TContext* context, TRunState& run) {
    if (from == 0) {
      RunValue(body_, context, run, TWant::wNothing);
      return;
    }
    // The fast loop found the body to be BLOCK over the parser's item list.
    auto* items = static_cast<TValueListSimple*>(static_cast<TValueFunction*>(body_)->GetParams().FindParam("LIST"));
    TValueRef keep(TValue::AddRef(items));
    TContext scope(context, TContext::kScope);
    for (size_t i = from; i < items->Items().size(); ++i) {
      TValue* raw = items->Items()[i];
      if (raw == nullptr) continue;
      TValueRef item(TValue::AddRef(raw));
      RunValue(item.get(), &scope, run, TWant::wNothing);
      if (!Completed(run)) return;
    }
  }

  TValue* condition_;
  TValue* body_;
  std::unique_ptr<TFastCode> conditionFast_;
  std::unique_ptr<TFastBody> bodyFast_;  // a body made of assignments
  std::unique_ptr<TFastCode> loopFast_;  // the whole loop, when its condition and statements are fast code
};

class TForeachCode : public TCallCode {
 public:
  TForeachCode(TValue* list, TValue* body) : list_(list), body_(body) {}
  TScriptResult Run(TValueFunction&, TFunctionDecl*, TContext* context, TRunState& run, TWant) override {
    run.Impure = true;
    if (body_ == nullptr) throw EScript(std::string(kNoLoopBodyText));
    TContext scope(context, TContext::kScope);
    TVarValueHolder* result = StartCompiledLoopScope(scope);
    TScriptResult listResult = RunArg(list_, &scope, run, TWant::wValue);
    if (!Completed(run)) return {};
    TValueRef items(listResult.TakeValue());
    if (items) {
      TValueListCustom* list = AsScriptList(items.get());
      static const TLoopVariableKey kCurrent("CUR");
      TVarValueHolder* current = AddLoopVariable(scope, kCurrent);
      for (int32_t i = 0; i < list->GetCount(); ++i) {
        CheckScriptCancel();
        TValueRef item(list->GetItem(i));
        TScriptResult value = RunArg(item.get(), &scope, run, TWant::wValue);
        if (!Completed(run)) return {};
        current->SetValue(value.TakeValue());
        RunValue(body_, &scope, run, TWant::wNothing);
        if (!AfterPass(run)) break;
      }
    }
    if (!Completed(run)) return {};
    return TScriptResult::OfValue(TValue::AddRef(result->Value()));
  }

 private:
  TValue* list_;
  TValue* body_;
};

// ---- control flow ----

class TControlCode : public TCallCode {
 public:
  TControlCode(TCompletion completion, TValue* value) : completion_(completion), value_(value) {}
  TScriptResult Run(TValueFunction&, TFunctionDecl*, TContext* context, TRunState& run, TWant) override {
    run.Impure = true;
    if (completion_ == TCompletion::ccReturn) {
      TScriptResult value = RunArg(value_, context, run, TWant::wValue);
      if (!Completed(run)) return {};
      run.Returned = std::move(value);
    }
    run.Completion = completion_;
    return {};
  }

 private:
  TCompletion completion_;
  TValue* value_;
};

// ---- script-defined functions ----

// A call's scope shows its parameters as TFunctionParam declarations bound to them.
class TFunctionFrame : public TScriptFrame {
 public:
  using TScriptFrame::TScriptFrame;

 protected:
  TObject* MakeHolder(TParam& param) override {
    return new TSharedObj(new TFunctionParam(param.Key.substr(kFuncsPrefix.size()), &param));
  }
};
[[gnu::always_inline]] inline TScriptResult RunFunctionBody(TFunctionMacroDecl* function,
                                                             TScriptFrame::TParam* params, int32_t count,
                                                             TRunState& run, TWant want) {
  // The body may run the definition again and so free this declaration: what the run needs is taken
  // first, and nothing of the declaration is touched once the body runs.
  TValueRef body(TValue::AddRef(function->Body()));
  TFunctionFrame frame(params, count, function->SlotNames());
  TContext scope(function->BoundContext(), TContext::kScope, &frame);
  if (!body) return {};
  TScriptResult last;
  if (&body->ClassType() == &TValueListSimple::StaticClass()) {
    last = RunItems(static_cast<TValueListSimple*>(body.get()), &scope, run, want);
  } else {
    TValueListCustom* items = AsScriptList(body.get());
    const int32_t count = items->GetCount();
    for (int32_t i = 0; i < count && run.Completion == TCompletion::ccNormal; ++i) {
      TValueRef item(items->GetItem(i));
      if (item) last = item->Run(&scope, run, TWant::wValue);
    }
  }
  if (run.Completion != TCompletion::ccNormal) {
    const bool returned = run.Completion == TCompletion::ccReturn;
    run.Completion = TCompletion::ccNormal;
    return returned ? std::move(run.Returned) : TScriptResult();
  }
  return last;
}

}  // namespace

TScriptResult RunScriptFunction(TFunctionMacroDecl* function, TScriptFrame::TParam* params, int32_t count,
                                TRunState& run, TWant want) {
  return RunFunctionBody(function, params, count, run, want);
}

namespace {

// The one copy of a parameter's key text that every call of every function uses: a parameter's reading
// then recognises its key by where the text lies (TValueFunction::KeptParam). Kept for the process; the
// texts are the parameter names of the scripts run, a few bytes each.
std::string_view ParamKeyText(const std::string& key) {
  static std::mutex lock;
  static std::unordered_set<std::string>* texts = new std::unordered_set<std::string>();
  std::lock_guard guard(lock);
  return *texts->insert(key).first;
}

class TFunctionCallCode : public TCallCode {
 public:
  explicit TFunctionCallCode(TValueFunction& call) : call_(call) {}
  TScriptResult Run(TValueFunction&, TFunctionDecl* declaration, TContext* context, TRunState& run,
                    TWant want) override {
    auto* function = static_cast<TFunctionMacroDecl*>(declaration);
    if (!binding_ || binding_->Serial != function->Serial()) Rebind(function);
    TBinding& binding = *binding_;
    run.Impure = true;
    if (binding.Whole != nullptr) {
      // A body that only computes, with arguments the fast path computes: the whole call runs there.
      TFastValue value;
      if (binding.Whole->Evaluate(context, run, value)) return FastResult(value);
    }
    TScriptCallGuard guard;
    const size_t count = binding.Keys.size();
    TScriptParams block(count);
    TScriptFrame::TParam* params = block.Get();
    for (size_t i = 0; i < count; ++i) {
      TScriptFrame::TParam& param = params[i];
      param.Key = binding.Keys[i];
      param.Hash = binding.Hashes[i];
      param.Argument = binding.Arguments[i];
      param.Caller = context;
      // An argument that cannot change while the function runs and that the fast path computes is
      // kept now: the first reading would keep the same result, and computing it changes nothing.
      if (TFastCode* fast = binding.Fast[i].get()) {
        TFastValue value;
        if (fast->Evaluate(context, run, value) && value.Tag != TFastValue::fvDate) {
          param.Kept = FastResult(value);
          param.Memo = TScriptFrame::kMemoKept;
        }
      } else if (TValueFunction* passed = binding.Passed[i]) {
        // A parameter of the caller passed on: its kept result, shared as its reading would share it.
        TScriptFrame::TParam* outer = passed->KeptParamOf(context);
        if (outer != nullptr && outer->Memo == TScriptFrame::kMemoKept) {
          param.Kept = outer->Kept.Share(TWant::wValue);
          param.Memo = TScriptFrame::kMemoKept;
        }
      }
    }
    return RunFunctionBody(function, params, static_cast<int32_t>(count), run, want);
  }

 private:
  struct TBinding : TScriptRetirable {
    uint64_t Serial = 0;
    std::vector<std::string_view> Keys;  // interned (ParamKeyText)
    std::vector<size_t> Hashes;
    std::vector<TValue*> Arguments;  // the call's, by parameter; nil for those it does not give
    // By parameter: the fast path of an argument made of constants, operators and parameters; a
    // parameter of the caller given as the argument.
    std::vector<std::unique_ptr<TFastCode>> Fast;
    std::vector<TValueFunction*> Passed;
    // The whole call, when the function's body has fast code.
    std::unique_ptr<TFastCode> Whole;
  };

  void Rebind(TFunctionMacroDecl* function) {
    auto binding = std::make_unique<TBinding>();
    binding->Serial = function->Serial();
    for (const std::string& name : function->ParamNames()) {
      binding->Keys.push_back(ParamKeyText(std::string(kFuncsPrefix) + name));
      binding->Hashes.push_back(TContext::HashName(binding->Keys.back()));
      TValue* argument = call_.GetParams().FindParam(name);
      binding->Arguments.push_back(argument);
      std::unique_ptr<TFastCode> fast = TFastCode::CompileExpression(argument);
      if (fast != nullptr && !fast->ReadsNoVariable()) fast.reset();
      binding->Fast.push_back(std::move(fast));
      TValueFunction* passed = AsCall(argument);
      const bool isParam = passed != nullptr && passed->GetParams().GetCount() == 0 && passed->Name().find("::") == std::string_view::npos;
      binding->Passed.push_back(isParam ? passed : nullptr);
    }
    if (function->FastBody() != nullptr) binding->Whole = TFastCode::CompileExpression(&call_);
    // A run of this call may still use the old binding further up the stack.
    if (binding_) RetireWhenRunsEnd(std::move(binding_));
    binding_ = std::move(binding);
  }

  TValueFunction& call_;
  std::unique_ptr<TBinding> binding_;
};

// ---- operators ----

// A number written in the script (a constant float atom), taken bare once.
bool ConstantNumber(TValue* value, TScriptResult& number) {
  if (value == nullptr || &value->ClassType() != &TValueAtom::StaticClass() || !value->Constant) return false;
  const TAtomValue* atom = static_cast<TValueAtom*>(value)->GetAtom();
  if (atom == nullptr || &atom->AtomClass() != &TAtomFloat::Class) return false;
  number = TScriptResult::OfNumeric(static_cast<const TAtomFloat*>(atom)->GetValue());
  return true;
}

// An operand of an operator: a number written in the script (taken bare once), a variable (read
// directly while its call is found to be VAR, as the call would read it), or anything else, run.
class TOperand {
 public:
  explicit TOperand(TValue* value) : value_(value) {
    if (ConstantNumber(value, constant_)) {
      kind_ = okConstant;
    } else if (TValueFunction* call = AsCall(value); IsCallNamed(call, "SYSTEM::VAR", "VAR")) {
      if (std::optional<std::string> name = ConstantName(*call)) {
        kind_ = okVariable;
        site_ = std::make_unique<TVariableSite>(*name);
      }
    }
  }

  TScriptResult Read(TContext* context, TRunState& run) {
    if (kind_ == okConstant) return constant_.Share(TWant::wNumber);
    if (kind_ == okVariable && IsVar(context)) {
      run.Impure = true;
      TVarValueHolder* holder = site_->Find(context);
      if (holder == nullptr) return {};
      // The float atom of the value seen last, while the holder has not been given another value (an
      // atomic value never changes its atom).
      if (holder == floatHolder_ && holder->Version() == floatVersion_ && VariableGeneration() == floatVariables_)
        return TScriptResult::OfNumeric(*floatValue_);
      TValue* value = holder->Value();
      if (value == nullptr) return {};
      if (value->Kind() == TValue::vkAtom) {
        const TAtomValue* atom = static_cast<TValueAtom*>(value)->PlainAtom();
        if (atom != nullptr && &atom->AtomClass() == &TAtomFloat::Class) {
          floatHolder_ = holder;
          floatVersion_ = holder->Version();
          floatVariables_ = VariableGeneration();
          // The number read where the atom keeps it, so that its bits are examined without a round
          // trip through the floating-point unit.
          floatValue_ = static_cast<const long double*>(atom->DataPtr());
          return TScriptResult::OfNumeric(*floatValue_);
        }
        return TScriptResult::OfValue(TValue::AddRef(value));
      }
    }
    return RunArg(value_, context, run, TWant::wNumber);
  }

 private:
  // Whether the call finds VAR here (kept while the lookup generation and the host are the same).
  bool IsVar(TContext* context) {
    if (checkedGeneration_ == BindingGeneration() && checkedHost_ == context->HostSerial()) return true;
    if (!IsSystemVar(static_cast<TValueFunction*>(value_)->FoundDecl(context))) return false;
    checkedGeneration_ = BindingGeneration();
    checkedHost_ = context->HostSerial();
    return true;
  }

  enum TKind : uint8_t { okRun, okConstant, okVariable };
  TValue* value_;
  TKind kind_ = okRun;
  TScriptResult constant_;
  std::unique_ptr<TVariableSite> site_;
  uint64_t checkedGeneration_ = 0;
  uint64_t checkedHost_ = 0;
  TVarValueHolder* floatHolder_ = nullptr;
  uint32_t floatVersion_ = 0;
  uint64_t floatVariables_ = 0;
  const long double* floatValue_ = nullptr;  // the float atom's number
};

class TBinaryCode : public TCallCode {
 public:
  TBinaryCode(TValueFunction& call, TBinaryOperation operation, TValue* a, TValue* b)
      : operation_(operation), a_(a), b_(b), fast_(TFastCode::CompileExpression(&call)) {}
  TScriptResult Run(TValueFunction&, TFunctionDecl* declaration, TContext* context, TRunState& run, TWant) override {
    if (fast_ != nullptr) {
      TFastValue value;
      if (fast_->Evaluate(context, run, value)) return FastResult(value);
    }
    TScriptResult a = a_.Read(context, run);
    if (!Completed(run)) return {};
    TScriptResult b = b_.Read(context, run);
    if (!Completed(run)) return {};
    if (a.Kind() == TScriptResult::rkInteger && b.Kind() == TScriptResult::rkInteger) {
      TScriptResult result;
      if (OperateIntegers(operation_, a.Integer(), b.Integer(), result)) return result;
    }
    if (a.IsBareNumber() && b.IsBareNumber()) return OperateNumbers(operation_, a, b);
    long double x = 0, y = 0;
    if (a.GetNumber(x) && b.GetNumber(y))
      return OperateNumbers(operation_, TScriptResult::OfNumeric(x), TScriptResult::OfNumeric(y));
    return Combine(static_cast<TFD_BinaryFunction*>(declaration), a, b);
  }

  [[gnu::noinline]] static TScriptResult Combine(TFD_BinaryFunction* function, TScriptResult& a, TScriptResult& b) {
    TValueRef left(a.TakeValue());
    TValueRef right(b.TakeValue());
    return TScriptResult::OfValue(function->Combine(left.get(), right.get()));
  }

 private:
  TBinaryOperation operation_;
  TOperand a_;
  TOperand b_;
  std::unique_ptr<TFastCode> fast_;
};

class TLogicCode : public TCallCode {
 public:
  TLogicCode(TValueFunction& call, TLogicOperation operation, TValue* a, TValue* b)
      : operation_(operation), a_(a), b_(b), fast_(TFastCode::CompileExpression(&call)) {}
  TScriptResult Run(TValueFunction&, TFunctionDecl*, TContext* context, TRunState& run, TWant) override {
    if (fast_ != nullptr) {
      TFastValue value;
      if (fast_->Evaluate(context, run, value)) return FastResult(value);
    }
    switch (operation_) {
      case TLogicOperation::loNot: {
        TScriptResult value = RunArg(a_, context, run, TWant::wTruth);
        if (!Completed(run)) return {};
        return TScriptResult::OfLogic(!value.TakeTruth());
      }
      case TLogicOperation::loAnd:
      case TLogicOperation::loOr: {
        TScriptResult a = RunArg(a_, context, run, TWant::wTruth);
        if (!Completed(run)) return {};
        const bool first = a.TakeTruth();
        // B only when A leaves the answer open.
        if (first == (operation_ == TLogicOperation::loOr)) return TScriptResult::OfLogic(first);
        TScriptResult b = RunArg(b_, context, run, TWant::wTruth);
        if (!Completed(run)) return {};
        return TScriptResult::OfLogic(b.TakeTruth());
      }
      case TLogicOperation::loNeg: {
        TScriptResult value = RunArg(a_, context, run, TWant::wNumber);
        if (!Completed(run)) return {};
        long double x = 0;
        if (!value.IsNil() && !value.GetNumber(x)) throw EInvalidCast(std::string(kInvalidCastText));
        return TScriptResult::OfNumeric(0 - x);
      }
      case TLogicOperation::loIsNil: {
        TScriptResult value = RunArg(a_, context, run, TWant::wValue);
        if (!Completed(run)) return {};
        return TScriptResult::OfLogic(value.IsNil());
      }
    }
    return {};
  }

 private:
  TLogicOperation operation_;
  TValue* a_;
  TValue* b_;
  std::unique_ptr<TFastCode> fast_;
};

}  // namespace

std::unique_ptr<TVarArgument> TVarArgument::Of(TValue* argument) {
  TValueFunction* call = AsCall(argument);
  if (!IsCallNamed(call, "SYSTEM::VAR", "VAR")) return nullptr;
  std::optional<std::string> name = ConstantName(*call);
  if (!name) return nullptr;
  return std::unique_ptr<TVarArgument>(new TVarArgument(call, *name));
}

TVarArgument::TVarArgument(TValueFunction* call, std::string_view name)
    : call_(call), site_(std::make_unique<TVariableSite>(name)) {}

TVarArgument::~TVarArgument() = default;

bool TVarArgument::Check(TContext* context) {
  if (!IsSystemVar(call_->FoundDecl(context))) return false;
  checkedGeneration_ = BindingGeneration();
  checkedHost_ = context->HostSerial();
  return true;
}

TVarValueHolder* TVarArgument::FindHolder(TContext* context) { return site_->Find(context); }

std::unique_ptr<TCallCode> CompileVar(TValueFunction& call) {
  std::optional<std::string> name = ConstantName(call);
  if (!name) return nullptr;
  return std::make_unique<TVarCode>(*name);
}

std::unique_ptr<TCallCode> CompileVarSet(TValueFunction& call, bool local) {
  std::optional<std::string> name = ConstantName(call);
  if (!name) return nullptr;
  TValue* value = call.GetParams().FindParam("VALUE");
  auto code = std::make_unique<TVarSetCode>(call, *name, value, local);
  if (!local) {
    // A left-leaning chain of sums that starts with the variable itself.
    std::vector<TValueFunction*> sums;
    TValueFunction* at = AsCall(value);
    while (IsCallNamed(at, "SYSTEM::ADD", "ADD")) {
      sums.push_back(at);
      at = AsCall(at->GetParams().FindParam("A"));
    }
    if (!sums.empty() && IsCallNamed(at, "SYSTEM::VAR", "VAR") && ConstantName(*at) == name) {
      std::reverse(sums.begin(), sums.end());
      code->SetAppendChain(at, std::move(sums));
    }
  }
  return code;
}

std::unique_ptr<TCallCode> CompileBlock(TValueFunction& call) {
  TValue* items = call.GetParams().FindParam("LIST");
  // The parser's own item list (another value is evaluated as Execute does).
  if (items == nullptr || &items->ClassType() != &TValueListSimple::StaticClass()) return nullptr;
  return std::make_unique<TBlockCode>(static_cast<TValueListSimple*>(items));
}

std::unique_ptr<TCallCode> CompileIf(TValueFunction& call) {
  const TParams& params = call.GetParams();
  return std::make_unique<TIfCode>(params.FindParam("LOGIC"), params.FindParam("TRUE"), params.FindParam("FALSE"));
}

std::unique_ptr<TCallCode> CompileWhile(TValueFunction& call) {
  const TParams& params = call.GetParams();
  return std::make_unique<TWhileCode>(params.FindParam("COND"), params.FindParam("FUNC"));
}

std::unique_ptr<TCallCode> CompileForeach(TValueFunction& call) {
  const TParams& params = call.GetParams();
  return std::make_unique<TForeachCode>(params.FindParam("LIST"), params.FindParam("FUNC"));
}

std::unique_ptr<TCallCode> CompileControl(TValueFunction& call, TCompletion completion) {
  return std::make_unique<TControlCode>(completion, call.GetParams().FindParam("VAL"));
}

std::unique_ptr<TCallCode> CompileFunctionCall(TValueFunction& call) { return std::make_unique<TFunctionCallCode>(call); }

std::unique_ptr<TCallCode> CompileBinary(TValueFunction& call, TBinaryOperation operation) {
  const TParams& params = call.GetParams();
  return std::make_unique<TBinaryCode>(call, operation, params.FindParam("A"), params.FindParam("B"));
}

std::unique_ptr<TCallCode> CompileLogic(TValueFunction& call, TLogicOperation operation) {
  const TParams& params = call.GetParams();
  const bool single = operation == TLogicOperation::loNot || operation == TLogicOperation::loNeg;
  const bool isNil = operation == TLogicOperation::loIsNil;
  return std::make_unique<TLogicCode>(call, operation, params.FindParam(single ? "VAL" : isNil ? "VALUE" : "A"),
                                      params.FindParam("B"));
}

}  // namespace kx
