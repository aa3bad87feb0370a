#include "script/system_fast.h"

#include <atomic>
#include <new>
#include <optional>
#include <string>

#include "platform/collation.h"
#include "script/system_code.h"
#include "script/system_operators.h"
#include "values/date_atoms.h"

namespace kx {

namespace {

TValueFunction* FastCall(TValue* value) {
  return value != nullptr && &value->ClassType() == &TValueFunction::StaticClass() ? static_cast<TValueFunction*>(value)
                                                                                   : nullptr;
}

// The name without the unit's prefix when the prefix is SYSTEM's; empty for another unit.
std::string_view BareSystemName(std::string_view name) {
  constexpr std::string_view kPrefix = "SYSTEM::";
  if (name.starts_with(kPrefix)) return name.substr(kPrefix.size());
  if (name.find("::") != std::string_view::npos) return {};
  return name;
}

// The variable name written in a VAR or VARSET call, upper-cased as the constructs do.
std::optional<std::string> WrittenName(const TValueFunction& call) {
  TValue* name = call.GetParams().FindParam("NAME");
  if (name == nullptr || &name->ClassType() != &TValueAtom::StaticClass()) return std::nullopt;
  const TAtomValue* atom = static_cast<TValueAtom*>(name)->GetAtom();
  return atom != nullptr ? platform::UpperCase1251(atom->GetText()) : std::string();
}

constexpr TFastValue kGiveUp{0, TFastValue::fvGiveUp};

std::atomic<bool> gFastPath{true};
std::atomic<const TClassInfo*> gListGetClass{nullptr};
std::atomic<const TClassInfo*> gListPushClass{nullptr};

// The fast value of an atom: a float that is a whole number of 64 bits, a truth or a date.
TFastValue AtomFastValue(const TAtomValue* atom) {
  if (atom == nullptr) return kGiveUp;
  const TAtomClass& atomClass = atom->AtomClass();
  if (&atomClass == &TAtomFloat::Class) {
    TFastValue out{0, TFastValue::fvInteger};
    const long double number = static_cast<const TAtomFloat*>(atom)->GetValue();
    return TScriptResult::ExactInteger(number, out.Integer) ? out : kGiveUp;
  }
  if (&atomClass == &TAtomLogic::Class) return {static_cast<const TAtomLogic*>(atom)->GetValue() ? 1 : 0, TFastValue::fvLogic};
  if (&atomClass == &TAtomDate::Class) return {static_cast<const TAtomDate*>(atom)->GetValue(), TFastValue::fvDate};
  return kGiveUp;
}

// Writes a whole number into a float atom as SetValue would (a 64-bit integer is exact in the 80-bit
// float), building the float from the integer's bits where the atom keeps its data: no trip through the
// floating-point unit, whose 80-bit stores the next reading of the bits would wait for.
void StoreWholeNumber(TAtomFloat* atom, int64_t value) {
  uint64_t mantissa = 0;
  uint16_t signAndExponent = 0;
  if (value != 0) {
    const uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    const int shift = __builtin_clzll(magnitude);
    mantissa = magnitude << shift;
    signAndExponent = static_cast<uint16_t>((16383 + 63 - shift) | (value < 0 ? 0x8000 : 0));
  }
  auto* data = static_cast<char*>(const_cast<void*>(atom->DataPtr()));
  std::memcpy(data, &mantissa, sizeof mantissa);
  std::memcpy(data + 8, &signAndExponent, sizeof signAndExponent);
  atom->SetEmpty(false);
}

}  // namespace

void SetScriptFastPath(bool enabled) { gFastPath.store(enabled, std::memory_order_relaxed); }
bool ScriptFastPathEnabled() { return gFastPath.load(std::memory_order_relaxed); }
void SetFastListGetClass(const TClassInfo* getClass) { gListGetClass.store(getClass, std::memory_order_relaxed); }
void SetFastListPushClass(const TClassInfo* pushClass) { gListPushClass.store(pushClass, std::memory_order_relaxed); }

std::unique_ptr<TFastCode> TFastCode::CompileExpression(TValue* value) {
  if (!ScriptFastPathEnabled()) return nullptr;
  auto code = std::unique_ptr<TFastCode>(new TFastCode());
  if (code->Add(value, 0) != 0) return nullptr;
  // A lone constant, variable or parameter gains nothing over the constructs' own reading.
  if (code->nodes_[0].Op == opConstant || code->nodes_[0].Op == opVariable || code->nodes_[0].Op == opParam)
    return nullptr;
  code->Finish();
  return code;
}

std::unique_ptr<TFastCode> TFastCode::CompileAssignment(TValue* value, bool checkCall) {
  if (!ScriptFastPathEnabled()) return nullptr;
  TValueFunction* call = FastCall(value);
  if (call == nullptr || BareSystemName(call->Name()) != "VARSET") return nullptr;
  std::optional<std::string> name = WrittenName(*call);
  if (!name) return nullptr;
  auto code = std::unique_ptr<TFastCode>(new TFastCode());
  if (code->Add(call->GetParams().FindParam("VALUE"), 0) != 0) return nullptr;
  code->target_ = code->AddSite(*name);
  if (checkCall) code->calls_.push_back({call, opVarSet});
  code->Finish();
  return code;
}

std::unique_ptr<TFastCode> TFastCode::CompileAssignmentInBlock(TValue* value, TValueFunction* block) {
  std::unique_ptr<TFastCode> code = CompileAssignment(value, true);
  if (code != nullptr) code->calls_.push_back({block, opBlock});
  return code;
}

std::unique_ptr<TFastCode> TFastCode::CompileFunctionBody(const TFunctionMacroDecl& function) {
  if (!ScriptFastPathEnabled() || function.ParamNames().size() > kMaxParams) return nullptr;
  TValue* body = function.Body();
  if (body == nullptr || &body->ClassType() != &TValueListSimple::StaticClass()) return nullptr;
  std::vector<TValue*> items;
  for (TValue* each : static_cast<TValueListSimple*>(body)->Items())
    if (each != nullptr) items.push_back(each);
  if (items.empty()) return nullptr;
  auto code = std::unique_ptr<TFastCode>(new TFastCode());
  code->params_ = &function.ParamNames();
  // RETURN(x) gives x as the function's result; without a value it gives nil.
  auto returned = [&](TValue* value) -> TValue* {
    TValueFunction* call = FastCall(value);
    if (call == nullptr || BareSystemName(call->Name()) != "RETURN" || code->ParamIndex(call->Name()) >= 0) return value;
    code->calls_.push_back({call, opReturn});
    TValue* result = call->GetParams().FindParam("VAL");
    return result != nullptr ? result : nullptr;
  };
  // `IF c THEN RETURN(x); rest` gives what `IF c THEN x ELSE rest` gives: each item before the last
  // becomes a condition whose other branch is the items after it. `NEWVAR("n", x); rest` gives what rest
  // gives with $n read as x from then on: the variable lives in the call's scope, where nothing but
  // the body reads it.
  int32_t pending = -1;  // the guard or variable whose rest comes next
  for (size_t i = 0; i < items.size(); ++i) {
    int32_t node = -1;
    TValueFunction* let = FastCall(items[i]);
    if (i + 1 < items.size() && let != nullptr && BareSystemName(let->Name()) == "NEWVAR" &&
        code->ParamIndex(let->Name()) < 0) {
      std::optional<std::string> name = WrittenName(*let);
      TValue* value = let->GetParams().FindParam("VALUE");
      if (!name || value == nullptr || code->params_->size() + code->locals_.size() >= kMaxParams) return nullptr;
      for (const std::string& local : code->locals_)
        if (local == *name) return nullptr;
      node = static_cast<int32_t>(code->nodes_.size());
      code->nodes_.emplace_back();
      code->nodes_[static_cast<size_t>(node)].Op = opLet;
      code->calls_.push_back({let, opLet});
      // The value is computed before the variable exists.
      const int32_t computed = code->Add(value, 0);
      if (computed < 0) return nullptr;
      code->nodes_[static_cast<size_t>(node)].A = computed;
      code->nodes_[static_cast<size_t>(node)].Site = static_cast<int32_t>(code->params_->size() + code->locals_.size());
      code->locals_.push_back(*name);
    } else if (i + 1 == items.size()) {
      TValue* last = returned(items[i]);
      if (last == nullptr) return nullptr;
      node = code->Add(last, 0);
    } else {
      TValueFunction* guard = FastCall(items[i]);
      if (guard == nullptr || BareSystemName(guard->Name()) != "__IF" || code->ParamIndex(guard->Name()) >= 0)
        return nullptr;
      TValue* whenTrue = guard->GetParams().FindParam("TRUE");
      TValue* value = whenTrue != nullptr ? returned(whenTrue) : nullptr;
      TValue* condition = guard->GetParams().FindParam("LOGIC");
      if (value == whenTrue || value == nullptr || condition == nullptr || guard->GetParams().FindParam("FALSE") != nullptr)
        return nullptr;
      node = static_cast<int32_t>(code->nodes_.size());
      code->nodes_.emplace_back();
      code->nodes_[static_cast<size_t>(node)].Op = opIf;
      code->calls_.push_back({guard, opIf});
      const int32_t test = code->Add(condition, 0);
      const int32_t result = code->Add(value, 0);
      if (test < 0 || result < 0) return nullptr;
      code->nodes_[static_cast<size_t>(node)].A = test;
      code->nodes_[static_cast<size_t>(node)].B = result;
    }
    if (node < 0) return nullptr;
    if (pending < 0) code->root_ = node;
    else if (code->nodes_[static_cast<size_t>(pending)].Op == opLet) code->nodes_[static_cast<size_t>(pending)].B = node;
    else code->nodes_[static_cast<size_t>(pending)].C = node;
    pending = node;
  }
  code->Finish();
  return code;
}

std::unique_ptr<TFastCode> TFastCode::CompileLoop(TValue* condition, TValue* body) {
  if (!ScriptFastPathEnabled()) return nullptr;
  auto code = std::unique_ptr<TFastCode>(new TFastCode());
  if (code->Add(condition, 0) != 0) return nullptr;
  // The statements in the order the body runs them, with their items' places in the block.
  std::vector<std::pair<TValue*, int32_t>> statements;
  TValueFunction* call = FastCall(body);
  if (call == nullptr) return nullptr;
  if (BareSystemName(call->Name()) != "BLOCK") {
    statements.emplace_back(call, 0);
  } else {
    TValue* items = call->GetParams().FindParam("LIST");
    if (items == nullptr || &items->ClassType() != &TValueListSimple::StaticClass()) return nullptr;
    code->calls_.push_back({call, opBlock});
    const std::vector<TValue*>& list = static_cast<TValueListSimple*>(items)->Items();
    for (size_t i = 0; i < list.size(); ++i)
      if (list[i] != nullptr) statements.emplace_back(list[i], static_cast<int32_t>(i));
    if (statements.empty()) return nullptr;
  }
  for (const auto& [statement, item] : statements) {
    TLoopStatement added;
    added.Item = item;
    TValueFunction* choice = FastCall(statement);
    if (choice != nullptr && BareSystemName(choice->Name()) == "__IF") {
      TValue* logic = choice->GetParams().FindParam("LOGIC");
      TValue* whenTrue = choice->GetParams().FindParam("TRUE");
      TValue* whenFalse = choice->GetParams().FindParam("FALSE");
      if (logic == nullptr) return nullptr;
      code->calls_.push_back({choice, opIf});
      added.Condition = code->Add(logic, 0);
      added.First = added.OtherFirst = static_cast<int32_t>(code->actions_.size());
      if (added.Condition < 0 || (whenTrue != nullptr && !code->AddLoopActions(whenTrue, added.First, added.Count)) ||
          (whenFalse != nullptr && !code->AddLoopActions(whenFalse, added.OtherFirst, added.OtherCount)))
        return nullptr;
    } else {
      added.First = static_cast<int32_t>(code->actions_.size());
      added.Count = 1;
      if (!code->AddLoopAction(statement)) return nullptr;
    }
    // A run of one assignment is kept in the statement itself.
    auto lone = [&](int32_t first, int32_t count, int32_t& target, int32_t& root) {
      if (count != 1 || code->actions_[static_cast<size_t>(first)].Kind != akAssign) return;
      target = code->actions_[static_cast<size_t>(first)].Target;
      root = code->actions_[static_cast<size_t>(first)].Root;
    };
    lone(added.First, added.Count, added.Target, added.Root);
    lone(added.OtherFirst, added.OtherCount, added.OtherTarget, added.OtherRoot);
    code->loop_.push_back(added);
  }
  // A function's body would read the variables where the loop has not written them yet; the body's
  // $RESULT is the loop's own, which the condition does not see.
  if (!code->callSites_.empty() || code->sites_.size() > kMaxLoopVariables) return nullptr;
  for (const auto& site : code->sites_) {
    if (site->Site.Key().substr(kVarsPrefix.size()) == "RESULT") return nullptr;
    // A list is read from its variable where it is used; a variable is a list or a value, and a list
    // added to is not read meanwhile (the items a run of actions adds go in when the run is done).
    const bool list = site->ListRead || site->Pushed;
    if ((list && (site->AsValue || site->Target)) || (site->ListRead && site->Pushed)) return nullptr;
  }
  code->Finish();
  return code;
}

bool TFastCode::AddLoopActions(TValue* value, int32_t& first, int32_t& count) {
  first = static_cast<int32_t>(actions_.size());
  TValueFunction* call = FastCall(value);
  if (call == nullptr || BareSystemName(call->Name()) != "BLOCK") {
    count = 1;
    return AddLoopAction(value);
  }
  // A block whose items are actions: its own scope holds nothing (they only change variables that
  // exist already and add to lists).
  TValue* items = call->GetParams().FindParam("LIST");
  if (items == nullptr || &items->ClassType() != &TValueListSimple::StaticClass()) return false;
  calls_.push_back({call, opBlock});
  for (TValue* item : static_cast<TValueListSimple*>(items)->Items()) {
    if (item == nullptr) continue;
    // BREAK and CONTINUE end a run: nothing after them.
    if (actions_.size() > static_cast<size_t>(first) && actions_.back().Kind >= akBreak) return false;
    if (!AddLoopAction(item)) return false;
  }
  count = static_cast<int32_t>(actions_.size()) - first;
  return count > 0 && count <= kMaxActions;
}

bool TFastCode::AddLoopAction(TValue* value) {
  TValueFunction* call = FastCall(value);
  if (call != nullptr && BareSystemName(call->Name()) == "BLOCK") {
    TValue* items = call->GetParams().FindParam("LIST");
    if (items == nullptr || &items->ClassType() != &TValueListSimple::StaticClass() ||
        static_cast<TValueListSimple*>(items)->Items().size() != 1)
      return false;
    calls_.push_back({call, opBlock});
    call = FastCall(static_cast<TValueListSimple*>(items)->Items()[0]);
  }
  if (call == nullptr) return false;
  TLoopAction action;
  const std::string_view name = BareSystemName(call->Name());
  if (call->GetParams().GetCount() == 0 && (name == "BREAK" || name == "CONTINUE")) {
    const bool ends = name == "BREAK";
    calls_.push_back({call, ends ? opBreak : opContinue});
    action.Kind = ends ? akBreak : akContinue;
    actions_.push_back(action);
    return true;
  }
  if ((call->Name() == "PUSH" || call->Name() == "LIST::PUSH") && gListPushClass.load(std::memory_order_relaxed) != nullptr) {
    // PUSH($list, value): a value computed here (a new atom, as the call makes of it), or GET($other, index)
    // (the item itself, as the call adds it).
    const TParams& params = call->GetParams();
    TValueFunction* list = FastCall(params.FindParam("LIST"));
    TValue* pushed = params.FindParam("VALUE");
    if (params.GetCount() != 2 || list == nullptr || pushed == nullptr || BareSystemName(list->Name()) != "VAR") return false;
    std::optional<std::string> variable = WrittenName(*list);
    if (!variable) return false;
    action.Kind = akPush;
    action.Target = AddSite(*variable);
    sites_[static_cast<size_t>(action.Target)]->Pushed = true;
    calls_.push_back({call, opPush});
    calls_.push_back({list, opVariable});
    TValueFunction* get = FastCall(pushed);
    if (get != nullptr && (get->Name() == "GET" || get->Name() == "LIST::GET") && get->GetParams().GetCount() == 2) {
      TValueFunction* source = FastCall(get->GetParams().FindParam("LIST"));
      TValue* number = get->GetParams().FindParam("NUM");
      if (source == nullptr || number == nullptr || BareSystemName(source->Name()) != "VAR") return false;
      std::optional<std::string> sourceName = WrittenName(*source);
      if (!sourceName) return false;
      action.Source = AddSite(*sourceName);
      sites_[static_cast<size_t>(action.Source)]->ListRead = true;
      calls_.push_back({get, opGet});
      calls_.push_back({source, opVariable});
      action.Index = Add(number, 0);
      if (action.Index < 0) return false;
    } else {
      // A lone constant or variable is added as the value it is, not as a new atom: left to the call.
      action.Root = Add(pushed, 0);
      if (action.Root < 0) return false;
      const TOp op = nodes_[static_cast<size_t>(action.Root)].Op;
      if (op == opConstant || op == opVariable || op == opParam || op == opSlot) return false;
    }
    actions_.push_back(action);
    return true;
  }
  if (name != "VARSET") return false;
  std::optional<std::string> variable = WrittenName(*call);
  if (!variable) return false;
  action.Root = Add(call->GetParams().FindParam("VALUE"), 0);
  if (action.Root < 0) return false;
  action.Target = AddSite(*variable);
  sites_[static_cast<size_t>(action.Target)]->Target = true;
  calls_.push_back({call, opVarSet});
  actions_.push_back(action);
  return true;
}

int32_t TFastCode::RunLoop(TContext* scope, TRunState& run) {
  if (skip_ != 0) {
    --skip_;
    return kLoopAtPassStart;
  }
  if (!Ready(scope)) {
    GaveUp();
    return kLoopAtPassStart;
  }
  // Every variable's value now; an assigned one must be an atom only the variable holds. Lists are read
  // from their variables where they are used.
  TFastValue variables[kMaxLoopVariables];
  TAtomValue* atoms[kMaxLoopVariables] = {};
  TValueListSimple* lists[kMaxLoopVariables];
  for (const auto& site : sites_) {
    const size_t i = static_cast<size_t>(site->Index);
    if (site->ListRead || site->Pushed) {
      TValue* list = site->Holder != nullptr ? site->Holder->Value() : nullptr;
      lists[i] = list != nullptr && list->Kind() == TValue::vkList && &list->ClassType() == &TValueListSimple::StaticClass()
                     ? static_cast<TValueListSimple*>(list)
                     : nullptr;
      continue;
    }
    variables[i] = ReadHeld(*site, run);
    if (variables[i].Tag == TFastValue::fvGiveUp) {
      GaveUp();
      return kLoopAtPassStart;
    }
    if (!site->Target) continue;
    TValue* value = site->Holder->Value();  // read above: held and an atom
    if (value->Constant || value->RefCount() != 1 || (atoms[i] = static_cast<TValueAtom*>(value)->Atom()) == nullptr) {
      GaveUp();
      return kLoopAtPassStart;
    }
  }
  run.Impure = true;
  failures_ = 0;
  // The values go back into the atoms as the assignments would have left them.
  auto writeBack = [&] {
    for (const auto& site : sites_) {
      const size_t i = static_cast<size_t>(site->Index);
      if (!site->Target) continue;
      switch (variables[i].Tag) {
        case TFastValue::fvInteger: StoreWholeNumber(static_cast<TAtomFloat*>(atoms[i]), variables[i].Integer); break;
        case TFastValue::fvDate: static_cast<TAtomDate*>(atoms[i])->SetValue(static_cast<int32_t>(variables[i].Integer)); break;
        default: static_cast<TAtomLogic*>(atoms[i])->SetValue(variables[i].Integer != 0); break;
      }
    }
  };
  const TFastFrame frame{scope, nullptr, variables, lists};
  const TScriptThread& thread = tScriptThread;
  try {
    for (;;) {
      if (thread.Cancel != nullptr && thread.Cancel->IsRequested()) {
        writeBack();
        return kLoopAtPassStart;
      }
      const TFastValue condition = RunNode(0, frame, run);
      if (condition.Tag != TFastValue::fvLogic || condition.Integer == 0) {
        writeBack();
        return condition.Tag == TFastValue::fvLogic ? kLoopDone : kLoopAtPassStart;
      }
      for (const TLoopStatement& statement : loop_) {
        // A lone assignment, the most common run, is done without going through the actions.
        int32_t target = statement.Target;
        int32_t root = statement.Root;
        bool taken = true;
        if (statement.Condition >= 0) {
          const TFastValue choice = RunNode(statement.Condition, frame, run);
          if (choice.Tag != TFastValue::fvLogic) {
            writeBack();
            return statement.Item;
          }
          if (choice.Integer == 0) {
            taken = false;
            target = statement.OtherTarget;
            root = statement.OtherRoot;
          }
        }
        if (root >= 0) {
          const TFastValue value = RunNode(root, frame, run);
          TFastValue& variable = variables[static_cast<size_t>(target)];
          // A value of another kind than the atom's (or none) is the constructs' to assign.
          if (value.Tag != variable.Tag) {
            writeBack();
            return statement.Item;
          }
          variable = value;
          continue;
        }
        const int32_t count = taken ? statement.Count : statement.OtherCount;
        if (count == 0) continue;  // no branch: nil, nothing done
        const TActionKind done =
            RunActions(&actions_[static_cast<size_t>(taken ? statement.First : statement.OtherFirst)], count, variables, frame, run);
        if (done == akAssign) continue;
        if (done == akContinue) break;  // the next pass
        writeBack();
        return done == akBreak ? kLoopDone : statement.Item;
      }
    }
  } catch (...) {
    writeBack();
    throw;
  }
}

namespace {

// A new atom of the value, as the constructs make one of a computed value.
TValue* FastValueAtom(const TFastValue& value) {
  switch (value.Tag) {
    case TFastValue::fvInteger: return TScriptResult::OfInteger(value.Integer).TakeValue();
    case TFastValue::fvLogic: return TScriptResult::OfLogic(value.Integer != 0).TakeValue();
    default: return new TValueAtom(std::make_unique<TAtomDate>(static_cast<int32_t>(value.Integer)));
  }
}

}  // namespace

TFastCode::TActionKind TFastCode::RunActions(const TLoopAction* actions, int32_t count, TFastValue* variables,
                                             const TFastFrame& frame, TRunState& run) {
  // Assignments are undone and additions not yet made when a later action gives up (left unset until
  // used: a run costs no clearing).
  struct TUndo {
    TFastValue Value;
    int32_t Target;
  };
  struct TPending {
    TValueListSimple* List;
    TValue* Item;  // an item read by GET, or null for a computed value
    TFastValue Value;
  };
  alignas(TUndo) unsigned char undoStorage[sizeof(TUndo) * kMaxActions];
  alignas(TPending) unsigned char pendingStorage[sizeof(TPending) * kMaxActions];
  auto* undo = reinterpret_cast<TUndo*>(undoStorage);
  auto* pending = reinterpret_cast<TPending*>(pendingStorage);
  int32_t undone = 0;
  int32_t pushes = 0;
  TScriptThread& thread = tScriptThread;
  TActionKind ending = akAssign;
  auto giveUp = [&] {
    while (undone > 0) {
      --undone;
      variables[undo[undone].Target] = undo[undone].Value;
    }
    return akPush;
  };
  for (int32_t k = 0; k < count; ++k) {
    const TLoopAction& action = actions[k];
    if (action.Kind == akAssign) {
      const TFastValue value = RunNode(action.Root, frame, run);
      TFastValue& variable = variables[action.Target];
      if (value.Tag != variable.Tag) return giveUp();
      new (&undo[undone++]) TUndo{variable, action.Target};
      variable = value;
      continue;
    }
    if (action.Kind != akPush) {
      ending = action.Kind;
      break;
    }
    // The guards PUSH passes as a nested call (and GET inside it): the constructs' code meets the depth
    // limit, a short stack and a request to stop where this would.
    if (thread.Depth + 2 >= kMaxEvalDepth || reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) < thread.StackLimit ||
        (thread.Cancel != nullptr && thread.Cancel->IsRequested()))
      return giveUp();
    TValueListSimple* target = frame.Lists[action.Target];
    if (target == nullptr || target->Constant) return giveUp();
    // The list's size limit, counting what this run adds to it before.
    size_t size = target->Items().size() + 1;
    for (int32_t p = 0; p < pushes; ++p) size += pending[p].List == target ? 1 : 0;
    if (size > static_cast<uint64_t>(ScriptValueSizeLimit()) / sizeof(void*)) return giveUp();
    if (action.Root >= 0) {
      ++thread.Depth;  // the value is computed inside PUSH
      const TFastValue value = RunNode(action.Root, frame, run);
      --thread.Depth;
      if (value.Tag == TFastValue::fvGiveUp) return giveUp();
      new (&pending[pushes++]) TPending{target, nullptr, value};
    } else {
      const TValueListSimple* from = frame.Lists[action.Source];
      if (from == nullptr) return giveUp();
      const TFastValue index = RunNode(action.Index, frame, run);
      const std::vector<TValue*>& items = from->Items();
      if (index.Tag != TFastValue::fvInteger || index.Integer < 0 || static_cast<uint64_t>(index.Integer) >= items.size())
        return giveUp();
      // An atom or a list is its own evaluation: added as it is.
      TValue* item = items[static_cast<size_t>(index.Integer)];
      if (item == nullptr || (item->Kind() != TValue::vkAtom && item->Kind() != TValue::vkList)) return giveUp();
      new (&pending[pushes++]) TPending{target, item, {}};
    }
  }
  // Checked above: the lists take the additions as Add would. An atom needs nothing more; a list goes
  // through Add, which notes it for the cycle collector.
  for (int32_t p = 0; p < pushes; ++p) {
    TValue* item = pending[p].Item;
    if (item == nullptr) pending[p].List->AddCheckedAtom(FastValueAtom(pending[p].Value));
    else if (item->Kind() == TValue::vkAtom) pending[p].List->AddCheckedAtom(TValue::AddRef(item));
    else pending[p].List->Add(TValue::AddRef(item));
  }
  return ending;
}

std::unique_ptr<TFastBody> TFastBody::Compile(TValue* body) {
  if (!ScriptFastPathEnabled()) return nullptr;
  auto fast = std::make_unique<TFastBody>();
  TValueFunction* call = FastCall(body);
  if (call == nullptr) return nullptr;
  if (BareSystemName(call->Name()) == "VARSET") {
    std::unique_ptr<TFastCode> statement = TFastCode::CompileAssignment(call, true);
    if (statement == nullptr) return nullptr;
    fast->statements_.push_back(std::move(statement));
    return fast;
  }
  if (BareSystemName(call->Name()) != "BLOCK") return nullptr;
  TValue* items = call->GetParams().FindParam("LIST");
  if (items == nullptr || &items->ClassType() != &TValueListSimple::StaticClass()) return nullptr;
  fast->items_ = static_cast<TValueListSimple*>(items);
  const std::vector<TValue*>& list = fast->items_->Items();
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i] == nullptr) continue;
    std::unique_ptr<TFastCode> statement = TFastCode::CompileAssignmentInBlock(list[i], call);
    if (statement == nullptr) return nullptr;
    fast->statements_.push_back(std::move(statement));
    fast->itemIndex_.push_back(static_cast<int32_t>(i));
  }
  if (fast->statements_.empty()) return nullptr;
  return fast;
}

void TFastBody::RunRest(size_t from, TContext* context, TRunState& run) {
  TValueRef keep(TValue::AddRef(items_));
  TContext scope(context, TContext::kScope);
  const std::vector<TValue*>& list = items_->Items();
  for (size_t i = static_cast<size_t>(itemIndex_[from]); i < list.size(); ++i) {
    if (list[i] == nullptr) continue;
    TValueRef item(TValue::AddRef(list[i]));
    RunValue(item.get(), &scope, run, TWant::wNothing);
    if (run.Completion != TCompletion::ccNormal) return;
  }
}

int32_t TFastCode::AddSite(std::string_view name) {
  for (size_t i = 0; i < sites_.size(); ++i)
    if (sites_[i]->Site.Key().substr(kVarsPrefix.size()) == name) return static_cast<int32_t>(i);
  sites_.push_back(std::make_unique<TSite>(name, static_cast<int32_t>(sites_.size())));
  return static_cast<int32_t>(sites_.size() - 1);
}

int32_t TFastCode::ParamIndex(std::string_view name) const {
  if (params_ == nullptr) return -1;
  for (size_t i = 0; i < params_->size(); ++i)
    if ((*params_)[i] == name) return static_cast<int32_t>(i);
  return -1;
}

int32_t TFastCode::Add(TValue* value, int32_t depth, bool inArgument) {
  if (value == nullptr || depth > 64) return -1;
  const int32_t index = static_cast<int32_t>(nodes_.size());
  nodes_.emplace_back();
  if (&value->ClassType() == &TValueAtom::StaticClass()) {
    // A number or truth written in the script.
    if (!value->Constant) return -1;
    const TAtomValue* atom = static_cast<TValueAtom*>(value)->GetAtom();
    if (atom == nullptr || &atom->AtomClass() == &TAtomDate::Class) return -1;
    const TFastValue constant = AtomFastValue(atom);
    if (constant.Tag == TFastValue::fvGiveUp) return -1;
    nodes_[index].Op = opConstant;
    nodes_[index].Constant = constant;
    return index;
  }
  TValueFunction* call = FastCall(value);
  if (call == nullptr) return -1;
  const TParams& params = call->GetParams();
  const bool qualified = call->Name().find("::") != std::string_view::npos;
  if (params_ != nullptr) {
    // In a function body a parameter is found before anything else of its name.
    const int32_t param = ParamIndex(call->Name());
    if (param >= 0) {
      if (params.GetCount() != 0) return -1;
      nodes_[index].Op = opSlot;
      nodes_[index].Site = param;
      return index;
    }
  }
  if (params.GetCount() == 0 && !qualified) {
    // A name without arguments: a parameter of the running function, when it is one.
    if (params_ != nullptr) return -1;
    nodes_[index].Op = opParam;
    nodes_[index].Call = call;
    calls_.push_back({call, opParam});
    return index;
  }
  const std::string_view name = BareSystemName(call->Name());
  if (name == "VAR") {
    std::optional<std::string> variable = WrittenName(*call);
    if (!variable) return -1;
    for (size_t i = 0; i < locals_.size(); ++i) {
      if (locals_[i] != *variable) continue;
      // A variable the body made: its slot.
      nodes_[index].Op = opSlot;
      nodes_[index].Site = static_cast<int32_t>(params_->size() + i);
      calls_.push_back({call, opVariable});
      return index;
    }
    nodes_[index].Op = opVariable;
    nodes_[index].Site = AddSite(*variable);
    sites_[static_cast<size_t>(nodes_[index].Site)]->AsValue = true;
    calls_.push_back({call, opVariable});
    return index;
  }
  if (name == "BLOCK") {
    // Parentheses around one item: the item's value (the block's own scope holds nothing it reads).
    TValue* items = params.FindParam("LIST");
    if (items == nullptr || &items->ClassType() != &TValueListSimple::StaticClass()) return -1;
    const std::vector<TValue*>& list = static_cast<TValueListSimple*>(items)->Items();
    if (list.size() != 1) return -1;
    calls_.push_back({call, opBlock});
    nodes_.pop_back();
    return Add(list[0], depth + 1, inArgument);
  }
  if (name == "__IF") {
    TValue* logic = params.FindParam("LOGIC");
    if (logic == nullptr) return -1;
    nodes_[index].Op = opIf;
    calls_.push_back({call, opIf});
    const int32_t condition = Add(logic, depth + 1, inArgument);
    if (condition < 0) return -1;
    nodes_[index].A = condition;
    // A missing branch gives nil, which the fast path gives up on when it is taken.
    for (const char* branch : {"TRUE", "FALSE"}) {
      TValue* taken = params.FindParam(branch);
      if (taken == nullptr) continue;
      const int32_t node = Add(taken, depth + 1, inArgument);
      if (node < 0) return -1;
      (branch[0] == 'T' ? nodes_[index].B : nodes_[index].C) = node;
    }
    return index;
  }
  if ((call->Name() == "GET" || call->Name() == "LIST::GET") && params_ == nullptr && !inArgument &&
      gListGetClass.load(std::memory_order_relaxed) != nullptr) {
    // GET($list, index): the list read from its variable's holder, the index computed here.
    TValueFunction* list = FastCall(params.FindParam("LIST"));
    TValue* number = params.FindParam("NUM");
    if (list == nullptr || number == nullptr || params.GetCount() != 2 || BareSystemName(list->Name()) != "VAR")
      return -1;
    std::optional<std::string> variable = WrittenName(*list);
    if (!variable) return -1;
    nodes_[index].Op = opGet;
    nodes_[index].Site = AddSite(*variable);
    sites_[static_cast<size_t>(nodes_[index].Site)]->ListRead = true;
    calls_.push_back({call, opGet});
    calls_.push_back({list, opVariable});
    const int32_t at = Add(number, depth + 1, inArgument);
    if (at < 0) return -1;
    nodes_[index].A = at;
    return index;
  }
  static constexpr struct {
    std::string_view Name;
    TOp Op;
  } kOperators[] = {{"ADD", opAdd},         {"SUB", opSub},         {"MUL", opMul},         {"DIV", opDiv},
                    {"MOD", opMod},         {"EQUAL", opEqual},     {"NOTEQUAL", opNotEqual}, {"LESS", opLess},
                    {"LESSEQUAL", opLessEqual}, {"MORE", opMore},   {"MOREEQUAL", opMoreEqual}, {"AND", opAnd},
                    {"OR", opOr},           {"NOT", opNot},         {"NEG", opNeg}};
  for (const auto& op : kOperators) {
    if (op.Name != name) continue;
    const bool single = op.Op == opNot || op.Op == opNeg;
    TValue* a = params.FindParam(single ? "VAL" : "A");
    TValue* b = single ? nullptr : params.FindParam("B");
    // A missing operand has a meaning of its own (an empty atom of the other's class): left to the
    // operator's code.
    if (a == nullptr || (!single && b == nullptr)) return -1;
    nodes_[index].Op = op.Op;
    calls_.push_back({call, op.Op});
    const int32_t left = Add(a, depth + 1, inArgument);
    if (left < 0) return -1;
    nodes_[index].A = left;
    if (!single) {
      const int32_t right = Add(b, depth + 1, inArgument);
      if (right < 0) return -1;
      nodes_[index].B = right;
    }
    return index;
  }
  // A call of a script function (checked when it runs): its arguments, each without calls.
  if (qualified || inArgument) return -1;
  auto site = std::make_unique<TCallSite>();
  for (int32_t i = 0; i < params.GetCount(); ++i) {
    const int32_t argument = Add(params.ValueAt(i), depth + 1, true);
    if (argument < 0) return -1;
    site->Given.emplace_back(params.NameAt(i), argument);
  }
  nodes_[index].Op = opCall;
  nodes_[index].CallSite = static_cast<int32_t>(callSites_.size());
  calls_.push_back({call, opCall, static_cast<int32_t>(callSites_.size())});
  callSites_.push_back(std::move(site));
  return index;
}

bool TFastCode::CheckCalls(TContext* context) {
  static_assert(opMoreEqual - opAdd == static_cast<int>(TBinaryOperation::boMoreEqual) &&
                opMod - opAdd == static_cast<int>(TBinaryOperation::boMod));
  try {
    for (const TCheckedCall& checked : calls_) {
      TFunctionDecl* declaration = checked.Call->FoundDecl(context);
      switch (checked.Op) {
        case opParam:
          // Must not find a declaration: a parameter is found as one at every reading.
          if (declaration != nullptr) return false;
          break;
        case opVariable:
          if (!IsSystemVar(declaration)) return false;
          break;
        case opVarSet:
          if (!IsSystemVarSet(declaration)) return false;
          break;
        case opBlock:
          if (!IsSystemBlock(declaration)) return false;
          break;
        case opIf:
          if (!IsSystemIf(declaration)) return false;
          break;
        case opReturn:
          if (!IsSystemReturn(declaration)) return false;
          break;
        case opLet:
          if (!IsSystemNewVar(declaration)) return false;
          break;
        case opGet:
          if (declaration == nullptr || &declaration->ClassType() != gListGetClass.load(std::memory_order_relaxed))
            return false;
          break;
        case opPush:
          if (declaration == nullptr || &declaration->ClassType() != gListPushClass.load(std::memory_order_relaxed))
            return false;
          break;
        case opBreak:
          if (!IsSystemBreak(declaration)) return false;
          break;
        case opContinue:
          if (!IsSystemContinue(declaration)) return false;
          break;
        case opCall:
          if (!CheckCallSite(*callSites_[static_cast<size_t>(checked.CallSite)], declaration)) return false;
          break;
        case opNot:
        case opAnd:
        case opOr:
        case opNeg: {
          const TLogicOperation operation = checked.Op == opNot   ? TLogicOperation::loNot
                                            : checked.Op == opAnd ? TLogicOperation::loAnd
                                            : checked.Op == opOr  ? TLogicOperation::loOr
                                                                  : TLogicOperation::loNeg;
          if (!IsSystemLogic(declaration, operation)) return false;
          break;
        }
        default:
          if (declaration == nullptr || !declaration->InheritsFrom(TFD_BinaryFunction::StaticClass()) ||
              static_cast<int>(static_cast<TFD_BinaryFunction*>(declaration)->Operation()) != checked.Op - opAdd)
            return false;
      }
    }
  } catch (...) {
    return false;
  }
  checkedGeneration_ = BindingGeneration();
  checkedHost_ = context->HostSerial();
  return true;
}

bool TFastCode::CheckCallSite(TCallSite& site, TFunctionDecl* declaration) {
  if (declaration == nullptr || &declaration->ClassType() != &TFunctionMacroDecl::StaticClass()) return false;
  auto* callee = static_cast<TFunctionMacroDecl*>(declaration);
  TFastCode* body = callee->FastBody();
  if (body == nullptr || callee->BoundContext() == nullptr) return false;
  // Each parameter takes the argument of its name; one the call does not give reads as nil, which
  // the fast path does not handle.
  const std::vector<std::string>& names = callee->ParamNames();
  for (size_t i = 0; i < names.size(); ++i) {
    site.Arguments[i] = -1;
    for (const auto& [name, node] : site.Given)
      if (name == names[i]) site.Arguments[i] = node;
    if (site.Arguments[i] < 0) return false;
  }
  site.Callee = callee;
  site.Body = body;
  site.Slots = static_cast<int32_t>(names.size());
  return true;
}

void TFastCode::FindSites(TContext* context) {
  for (auto& site : sites_) {
    site->Holder = site->Site.Find(context);
    site->KnownValue = nullptr;
  }
  TContext* start = context->VariableStart();
  siteContext_ = start->Serial();
  siteVariables_ = VariableGeneration();
  siteChanges_ = VariableChangesUpTo(start->VariableTier());
  siteBindings_ = BindingGeneration();
}

bool TFastCode::FindSitesInFrame(TContext* start) {
  TScriptFrame* frame = start->Frame();
  TVariableSlotNames* names = frame != nullptr ? frame->SlotNames() : nullptr;
  if (names == nullptr) return false;
  if (names->Serial() != frameNames_) {
    for (auto& site : sites_) site->FrameSlot = site->Site.NumberInTable(names);
    frameNames_ = names->Serial();
  }
  for (const auto& site : sites_) {
    const int32_t slot = site->FrameSlot;
    // A variable the call has not made is found outside it; an object not marked is checked by a lookup.
    if (slot < 0 || frame->Slot(slot) == nullptr || !frame->SlotMarked(slot)) return false;
  }
  for (auto& site : sites_) {
    site->Holder = static_cast<TVarValueHolder*>(frame->Slot(site->FrameSlot));
    site->KnownValue = nullptr;
  }
  siteContext_ = start->Serial();
  siteVariables_ = VariableGeneration();
  siteChanges_ = VariableChangesUpTo(start->VariableTier());
  siteBindings_ = BindingGeneration();
  return true;
}

TFastValue TFastCode::ReadValue(TSite& site) {
  TVarValueHolder* holder = site.Holder;
  if (holder == nullptr) return kGiveUp;
  TValue* value = holder->Value();
  if (value == nullptr || value->Kind() != TValue::vkAtom) return kGiveUp;
  const TAtomValue* atom = static_cast<TValueAtom*>(value)->PlainAtom();
  const TFastValue out = AtomFastValue(atom);
  if (atom != nullptr && (&atom->AtomClass() == &TAtomFloat::Class || &atom->AtomClass() == &TAtomDate::Class)) {
    site.KnownValue = value;
    site.KnownVersion = holder->Version();
    site.KnownData = atom->DataPtr();
    site.KnownDate = &atom->AtomClass() == &TAtomDate::Class;
  }
  return out;
}

void TFastCode::Finish() {
  for (TNode& node : nodes_) {
    auto operand = [&](int32_t index, TOperandRef& ref) {
      if (index < 0) return;
      const TNode& child = nodes_[static_cast<size_t>(index)];
      ref.Node = index;
      if (child.Op == opConstant) {
        ref.Kind = okConstant;
        ref.Constant = child.Constant;
      } else if (child.Op == opVariable) {
        ref.Kind = okVariable;
        ref.Site = sites_[static_cast<size_t>(child.Site)].get();
      } else if (child.Op == opSlot) {
        ref.Kind = okSlot;
        ref.Slot = child.Site;
      } else {
        ref.Kind = okNode;
      }
    };
    operand(node.A, node.OperandA);
    operand(node.B, node.OperandB);
    switch (node.Op) {
      case opParam: node.Run = &RunParam; break;
      case opSlot: node.Run = &RunSlot; break;
      case opIf: node.Run = &RunIf; break;
      case opCall: node.Run = &RunCall; break;
      case opLet: node.Run = &RunLet; break;
      case opGet: node.Run = &RunGet; break;
      default:
        node.Run = node.Op >= opAdd && node.Op <= opMoreEqual ? BinaryRun(node.Op, node.OperandA.Kind, node.OperandB.Kind)
                                                              : &RunOther;
    }
    if (node.Op >= opEqual && node.Op <= opMoreEqual && node.A >= 0 && node.B >= 0 &&
        (nodes_[static_cast<size_t>(node.A)].Op == opDiv || nodes_[static_cast<size_t>(node.B)].Op == opDiv))
      node.Run = CompareQuotientRun(node.Op);
  }
}

// x OP y / z over whole numbers: x - y / z has the sign of (x * z - y) * z, computed exactly while it
// fits in 64 bits (else the path gives up). The float quotient the constructs compare compares the same
// way: a quotient that is no whole number lies at least 1 / |z| from every whole number, and rounding it
// to the float's 64 bits moves it by less, since |y| < 2^64. A division by zero gives up (the constructs
// raise it where they would).
template <int Op>
TFastValue TFastCode::RunCompareQuotient(TFastCode& code, const TNode& node, const TFastFrame& frame, TRunState& run) {
  const bool left = code.nodes_[static_cast<size_t>(node.A)].Op == opDiv;
  const TNode& division = code.nodes_[static_cast<size_t>(left ? node.A : node.B)];
  TFastValue x, y, z;
  // The operands in the order the comparison reads them.
  if (left) {
    y = code.Operand(division.OperandA, frame, run);
    if (y.Tag != TFastValue::fvInteger) return kGiveUp;
    z = code.Operand(division.OperandB, frame, run);
    if (z.Tag != TFastValue::fvInteger) return kGiveUp;
    x = code.Operand(node.OperandB, frame, run);
  } else {
    x = code.Operand(node.OperandA, frame, run);
    if (x.Tag != TFastValue::fvInteger) return kGiveUp;
    y = code.Operand(division.OperandA, frame, run);
    if (y.Tag != TFastValue::fvInteger) return kGiveUp;
    z = code.Operand(division.OperandB, frame, run);
  }
  if (x.Tag != TFastValue::fvInteger || y.Tag != TFastValue::fvInteger || z.Tag != TFastValue::fvInteger ||
      z.Integer == 0)
    return kGiveUp;
  int64_t product = 0, difference = 0;
  if (__builtin_mul_overflow(x.Integer, z.Integer, &product) || __builtin_sub_overflow(product, y.Integer, &difference))
    return kGiveUp;
  int sign = (difference > 0) - (difference < 0);  // of x - y / z
  if (z.Integer < 0) sign = -sign;
  if (left) sign = -sign;  // of y / z - x
  if constexpr (Op == opEqual) return {sign == 0, TFastValue::fvLogic};
  else if constexpr (Op == opNotEqual) return {sign != 0, TFastValue::fvLogic};
  else if constexpr (Op == opLess) return {sign < 0, TFastValue::fvLogic};
  else if constexpr (Op == opLessEqual) return {sign <= 0, TFastValue::fvLogic};
  else if constexpr (Op == opMore) return {sign > 0, TFastValue::fvLogic};
  else return {sign >= 0, TFastValue::fvLogic};
}

TFastCode::TNodeRun TFastCode::CompareQuotientRun(TOp op) {
  switch (op) {
    case opEqual: return &RunCompareQuotient<opEqual>;
    case opNotEqual: return &RunCompareQuotient<opNotEqual>;
    case opLess: return &RunCompareQuotient<opLess>;
    case opLessEqual: return &RunCompareQuotient<opLessEqual>;
    case opMore: return &RunCompareQuotient<opMore>;
    default: return &RunCompareQuotient<opMoreEqual>;
  }
}

template <int Op, int KindA, int KindB>
TFastValue TFastCode::RunBinary(TFastCode& code, const TNode& node, const TFastFrame& frame, TRunState& run) {
  const TFastValue a = code.Get<KindA>(node.OperandA, frame, run);
  if (a.Tag == TFastValue::fvGiveUp) return kGiveUp;
  const TFastValue b = code.Get<KindB>(node.OperandB, frame, run);
  if (b.Tag != TFastValue::fvInteger) return kGiveUp;
  const int64_t y = b.Integer;
  if (a.Tag != TFastValue::fvInteger) {
    // A date and a number of days: a date.
    if (a.Tag != TFastValue::fvDate || Op != opAdd) return kGiveUp;
    const int64_t day = a.Integer + y;
    if (day < INT32_MIN || day > INT32_MAX) return kGiveUp;
    return {day, TFastValue::fvDate};
  }
  const int64_t x = a.Integer;
  int64_t r = 0;
  if constexpr (Op == opAdd) {
    if (__builtin_add_overflow(x, y, &r)) return kGiveUp;
  } else if constexpr (Op == opSub) {
    if (__builtin_sub_overflow(x, y, &r)) return kGiveUp;
  } else if constexpr (Op == opMul) {
    // A zero from a negative factor is a negative zero as a float.
    if (__builtin_mul_overflow(x, y, &r) || (r == 0 && (x < 0 || y < 0))) return kGiveUp;
  } else if constexpr (Op == opDiv) {
    // Whole quotients only; a fraction, a division by zero and a negative zero are the float's.
    if (y == 0 || (x == INT64_MIN && y == -1) || x % y != 0 || (x == 0 && y < 0)) return kGiveUp;
    r = x / y;
  } else if constexpr (Op == opMod) {
    if (y == 0 || (x == INT64_MIN && y == -1)) return kGiveUp;
    r = x % y;
  } else if constexpr (Op == opEqual) {
    return {x == y, TFastValue::fvLogic};
  } else if constexpr (Op == opNotEqual) {
    return {x != y, TFastValue::fvLogic};
  } else if constexpr (Op == opLess) {
    return {x < y, TFastValue::fvLogic};
  } else if constexpr (Op == opLessEqual) {
    return {x <= y, TFastValue::fvLogic};
  } else if constexpr (Op == opMore) {
    return {x > y, TFastValue::fvLogic};
  } else {
    static_assert(Op == opMoreEqual);
    return {x >= y, TFastValue::fvLogic};
  }
  return {r, TFastValue::fvInteger};
}

TFastCode::TNodeRun TFastCode::BinaryRun(TOp op, TOperandKind a, TOperandKind b) {
#define KX_FAST_KINDS(OP)                                                   \
  switch (a * 4 + b) {                                                      \
    case 0: return &RunBinary<OP, okConstant, okConstant>;                  \
    case 1: return &RunBinary<OP, okConstant, okVariable>;                  \
    case 2: return &RunBinary<OP, okConstant, okSlot>;                      \
    case 3: return &RunBinary<OP, okConstant, okNode>;                      \
    case 4: return &RunBinary<OP, okVariable, okConstant>;                  \
    case 5: return &RunBinary<OP, okVariable, okVariable>;                  \
    case 6: return &RunBinary<OP, okVariable, okSlot>;                      \
    case 7: return &RunBinary<OP, okVariable, okNode>;                      \
    case 8: return &RunBinary<OP, okSlot, okConstant>;                      \
    case 9: return &RunBinary<OP, okSlot, okVariable>;                      \
    case 10: return &RunBinary<OP, okSlot, okSlot>;                         \
    case 11: return &RunBinary<OP, okSlot, okNode>;                         \
    case 12: return &RunBinary<OP, okNode, okConstant>;                     \
    case 13: return &RunBinary<OP, okNode, okVariable>;                     \
    case 14: return &RunBinary<OP, okNode, okSlot>;                         \
    default: return &RunBinary<OP, okNode, okNode>;                         \
  }
  switch (op) {
    case opAdd: KX_FAST_KINDS(opAdd)
    case opSub: KX_FAST_KINDS(opSub)
    case opMul: KX_FAST_KINDS(opMul)
    case opDiv: KX_FAST_KINDS(opDiv)
    case opMod: KX_FAST_KINDS(opMod)
    case opEqual: KX_FAST_KINDS(opEqual)
    case opNotEqual: KX_FAST_KINDS(opNotEqual)
    case opLess: KX_FAST_KINDS(opLess)
    case opLessEqual: KX_FAST_KINDS(opLessEqual)
    case opMore: KX_FAST_KINDS(opMore)
    default: KX_FAST_KINDS(opMoreEqual)
  }
#undef KX_FAST_KINDS
}

TFastValue TFastCode::RunParam(TFastCode&, const TNode& node, const TFastFrame& frame, TRunState&) {
  TContext* context = frame.Context;
  // Only a parameter whose value is kept (its argument cannot change) is read here: a first reading
  // evaluates the argument, which the construct's own code does.
  TScriptFrame::TParam* param = node.Call->KeptParamOf(context);
  if (param == nullptr || param->Memo != TScriptFrame::kMemoKept) return kGiveUp;
  const TScriptResult& kept = param->Kept;
  switch (kept.Kind()) {
    case TScriptResult::rkInteger: return {kept.Integer(), TFastValue::fvInteger};
    case TScriptResult::rkLogic: return {kept.Logic() ? 1 : 0, TFastValue::fvLogic};
    case TScriptResult::rkValue: {
      TValue* value = kept.Peek();
      if (value == nullptr || value->Kind() != TValue::vkAtom) return kGiveUp;
      return AtomFastValue(static_cast<TValueAtom*>(value)->PlainAtom());
    }
    default: return kGiveUp;
  }
}

TFastValue TFastCode::RunSlot(TFastCode&, const TNode& node, const TFastFrame& frame, TRunState&) {
  return frame.Slots[node.Site];
}

TFastValue TFastCode::RunLet(TFastCode& code, const TNode& node, const TFastFrame& frame, TRunState& run) {
  const TFastValue value = code.RunNode(node.A, frame, run);
  if (value.Tag == TFastValue::fvGiveUp) return kGiveUp;
  frame.Slots[node.Site] = value;
  return code.RunNode(node.B, frame, run);
}

TFastValue TFastCode::RunIf(TFastCode& code, const TNode& node, const TFastFrame& frame, TRunState& run) {
  const TFastValue condition = code.RunNode(node.A, frame, run);
  if (condition.Tag != TFastValue::fvLogic) return kGiveUp;
  const int32_t branch = condition.Integer != 0 ? node.B : node.C;
  if (branch < 0) return kGiveUp;  // nil
  return code.RunNode(branch, frame, run);
}

TFastValue TFastCode::RunCall(TFastCode& code, const TNode& node, const TFastFrame& frame, TRunState& run) {
  const TCallSite& site = *code.callSites_[static_cast<size_t>(node.CallSite)];
  // The arguments, in storage left as it is until each is written (a call costs no clearing).
  alignas(TFastValue) unsigned char storage[sizeof(TFastValue) * kMaxParams];
  auto* slots = reinterpret_cast<TFastValue*>(storage);
  for (int32_t i = 0; i < site.Slots; ++i) {
    TFastValue* slot = new (&slots[i]) TFastValue(code.RunNode(site.Arguments[i], frame, run));
    if (slot->Tag == TFastValue::fvGiveUp) return kGiveUp;
  }
  // The guards of a call: the constructs' code meets the depth limit, a short stack and a request to
  // stop where this would.
  TScriptThread& thread = tScriptThread;
  if (thread.Depth + 2 >= kMaxEvalDepth || reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) < thread.StackLimit ||
      (thread.Cancel != nullptr && thread.Cancel->IsRequested()))
    return kGiveUp;
  TFastCode& body = *site.Body;
  TContext* bound = site.Callee->BoundContext();
  if (!body.Ready(bound)) return kGiveUp;
  run.Impure = true;
  thread.Depth += 2;
  const TFastFrame inner{bound, slots};
  const TFastValue result = body.RunNode(body.root_, inner, run);
  thread.Depth -= 2;
  return result;
}

TFastValue TFastCode::RunGet(TFastCode& code, const TNode& node, const TFastFrame& frame, TRunState& run) {
  // GET evaluates the list, then the index: both only read here.
  const TFastValue index = code.Operand(node.OperandA, frame, run);
  if (index.Tag != TFastValue::fvInteger) return kGiveUp;
  // The guards GET passes as a nested call: the constructs' code meets the depth limit, a short stack
  // and a request to stop where this would.
  const TScriptThread& thread = tScriptThread;
  if (thread.Depth + 1 >= kMaxEvalDepth || reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) < thread.StackLimit ||
      (thread.Cancel != nullptr && thread.Cancel->IsRequested()))
    return kGiveUp;
  run.Impure = true;
  const TValueListSimple* simple = nullptr;
  if (frame.Lists != nullptr) {
    simple = frame.Lists[node.Site];
  } else {
    const TVarValueHolder* holder = code.sites_[static_cast<size_t>(node.Site)]->Holder;
    TValue* list = holder != nullptr ? holder->Value() : nullptr;
    if (list != nullptr && list->Kind() == TValue::vkList && &list->ClassType() == &TValueListSimple::StaticClass())
      simple = static_cast<const TValueListSimple*>(list);
  }
  if (simple == nullptr) return kGiveUp;
  const std::vector<TValue*>& items = simple->Items();
  if (index.Integer < 0 || static_cast<uint64_t>(index.Integer) >= items.size()) return kGiveUp;
  TValue* item = items[static_cast<size_t>(index.Integer)];
  // An atom is its own evaluation; anything else is the constructs' to read.
  if (item == nullptr || item->Kind() != TValue::vkAtom) return kGiveUp;
  return AtomFastValue(static_cast<TValueAtom*>(item)->PlainAtom());
}

TFastValue TFastCode::RunOther(TFastCode& code, const TNode& node, const TFastFrame& frame, TRunState& run) {
  switch (node.Op) {
    case opConstant: return node.Constant;
    case opVariable: return Read(*code.sites_[static_cast<size_t>(node.Site)], frame, run);
    case opNot: {
      TFastValue value = code.Operand(node.OperandA, frame, run);
      if (value.Tag != TFastValue::fvLogic) return kGiveUp;
      value.Integer = !value.Integer;
      return value;
    }
    case opNeg: {
      TFastValue value = code.Operand(node.OperandA, frame, run);
      if (value.Tag != TFastValue::fvInteger || value.Integer == INT64_MIN) return kGiveUp;
      value.Integer = -value.Integer;  // 0 - 0 is a positive zero: the integer 0
      return value;
    }
    case opAnd:
    case opOr: {
      const TFastValue a = code.Operand(node.OperandA, frame, run);
      if (a.Tag != TFastValue::fvLogic) return kGiveUp;
      // B only when A leaves the answer open.
      if ((a.Integer != 0) == (node.Op == opOr)) return a;
      const TFastValue b = code.Operand(node.OperandB, frame, run);
      return b.Tag == TFastValue::fvLogic ? b : kGiveUp;
    }
    default: return kGiveUp;
  }
}

bool TFastCode::Assign(TContext* context, TRunState& run, TWant want, TScriptResult& out) {
  if (skip_ != 0) {
    --skip_;
    return false;
  }
  if (!Ready(context)) return GaveUp();
  const TFastFrame frame{context, nullptr};
  const TFastValue value = nodes_[0].Run(*this, nodes_[0], frame, run);
  if (value.Tag == TFastValue::fvGiveUp) return GaveUp();
  // The variable's own atom takes the value when nothing else holds it and it is of the value's kind.
  TSite& target = *sites_[static_cast<size_t>(target_)];
  TVarValueHolder* holder = target.Holder;
  TValue* old = holder != nullptr ? holder->Value() : nullptr;
  if (old == nullptr || old->Kind() != TValue::vkAtom || old->Constant || old->RefCount() != 1) return GaveUp();
  TAtomValue* atom = static_cast<TValueAtom*>(old)->Atom();
  if (old == target.KnownValue && holder->Version() == target.KnownVersion &&
      value.Tag == (target.KnownDate ? TFastValue::fvDate : TFastValue::fvInteger)) {
    // The atom seen last in this variable, of the value's kind.
    if (target.KnownDate) static_cast<TAtomDate*>(atom)->SetValue(static_cast<int32_t>(value.Integer));
    else StoreWholeNumber(static_cast<TAtomFloat*>(atom), value.Integer);
  } else {
    if (atom == nullptr) return GaveUp();
    const TAtomClass& atomClass = atom->AtomClass();
    switch (value.Tag) {
      case TFastValue::fvInteger:
        if (&atomClass != &TAtomFloat::Class) return GaveUp();
        StoreWholeNumber(static_cast<TAtomFloat*>(atom), value.Integer);
        break;
      case TFastValue::fvLogic:
        if (&atomClass != &TAtomLogic::Class) return GaveUp();
        static_cast<TAtomLogic*>(atom)->SetValue(value.Integer != 0);
        break;
      case TFastValue::fvDate:
        if (&atomClass != &TAtomDate::Class) return GaveUp();
        static_cast<TAtomDate*>(atom)->SetValue(static_cast<int32_t>(value.Integer));
        break;
      default: return GaveUp();
    }
    if (value.Tag != TFastValue::fvLogic) {
      target.KnownValue = old;
      target.KnownVersion = holder->Version();
      target.KnownData = atom->DataPtr();
      target.KnownDate = value.Tag == TFastValue::fvDate;
    }
  }
  run.Impure = true;
  failures_ = 0;
  if (want == TWant::wNothing) return true;
  if (want == TWant::wNumber && value.Tag == TFastValue::fvInteger) out = TScriptResult::OfInteger(value.Integer);
  else out = TScriptResult::OfValue(TValue::AddRef(old));
  return true;
}

}  // namespace kx
