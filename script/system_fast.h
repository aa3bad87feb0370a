#pragma once
// The fast path of the SYSTEM constructs: expressions over whole numbers, truths and dates, and
// assignments of them, run without value objects, results or lookups by name.
//
// A tree qualifies when it is made only of numbers and truths written in the script, variables with a
// written name ($x), parameters of a running script function (a call without arguments), the
// operators ADD .. MOD, the comparisons, NOT, AND, OR and NEG, IF, parentheses around one item,
// calls of script functions whose body is such a tree (its parameters read as slots), and, outside
// function bodies and arguments, the list unit's GET of a variable with a written name at such an index
// (an item read as it is, counted as a nested call as GET counts); an assignment when it is VARSET of
// such a tree. A loop run as a whole may also add to lists with PUSH (see CompileLoop). Running one first checks that every call in it still finds what
// it was made for (the SYSTEM declaration it names, or a script function whose body has fast code;
// kept while the binding generation and the host stay the same) and finds the variables' holders
// (kept while the context and the binding generation stay the same and no variable changes at the
// context's tier or a lower one). Then it computes with 64-bit integers, truths and day numbers only.
//
// Calls of script functions: the arguments are computed when the call starts. That gives what the
// language's reading of a parameter at every use gives, since the body that runs here changes
// nothing (no variable is set, no other kind of function is called) and an argument is made only of
// constants, variables, operators and parameters (no calls), which then read the same at every use.
// A call counts two levels of the thread's call depth, as many as the constructs' own code may use
// for it (the call and the reading of a parameter through its caller), and gives up when the depth
// limit comes near, when the stack runs short or when the host asks the script to stop: the
// constructs' code then meets the limit or the request at the same place as it would have.
//
// A comparison with a division on one side compares without making the quotient (exactly, as the float
// quotient compares), so a fraction there stays on the path. Whatever else the fast path does not handle
// (a float that is no whole number, an overflow, a division that leaves a fraction, a text, nil, a list, an error such as a division by zero, a parameter not
// read yet, a call that finds something else) makes it give up before anything has changed: a tree of
// this kind only reads, so the construct's own code then runs it from the start and gives the same
// result, or the error with its position, exactly as before. An assignment changes the variable only
// in the place where the construct's code would change it (a number or date atom that only the
// variable holds, updated in place), else gives up too. A number or truth comes back bare where the
// constructs' code might hand back the atom that holds it: the same value.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "script_runtime/script_functions.h"
#include "script/script_system.h"

namespace kx {

// Turns the fast path on or off for the trees compiled from then on (on by default): a host that
// suspects a difference, and the tests that compare both paths.
void SetScriptFastPath(bool enabled);
bool ScriptFastPathEnabled();
// The class of the list unit's GET declaration, whose calls the fast path reads directly (the list unit
// gives it when it makes the declaration).
void SetFastListGetClass(const TClassInfo* getClass);
// The class of its PUSH declaration, whose calls a loop run as a whole does directly.
void SetFastListPushClass(const TClassInfo* pushClass);

// A value of the fast path (small enough to be returned in registers).
struct TFastValue {
  enum TTag : uint8_t { fvInteger, fvLogic, fvDate, fvGiveUp };
  int64_t Integer = 0;  // the number, the truth (0 or 1) or the day number
  TTag Tag = fvInteger;
};

// Where a tree runs: the context its variables and calls are found from, and, for the body of a
// script function, the arguments of the running call by parameter.
struct TFastFrame {
  TContext* Context = nullptr;
  TFastValue* Slots = nullptr;  // the parameters, then the variables the body makes
  // A loop run as a whole: the variables' values by site, kept here until the loop leaves the path,
  // and the lists its list variables hold (null: not a simple list), which do not change while it runs.
  const TFastValue* Variables = nullptr;
  TValueListSimple* const* Lists = nullptr;
};

class TFastCode {
 public:
  // The most parameters a script function may have for its calls to run here.
  static constexpr size_t kMaxParams = 8;

  // An expression of the kind above; null when the tree is of another kind.
  static std::unique_ptr<TFastCode> CompileExpression(TValue* value);
  // VARSET (not NEWVAR) of a variable with a written name to such an expression; null otherwise.
  // `checkCall`: the VARSET call itself is checked to find VARSET (for callers that run it directly).
  static std::unique_ptr<TFastCode> CompileAssignment(TValue* value, bool checkCall);
  // The same, checking as well that `block` finds BLOCK.
  static std::unique_ptr<TFastCode> CompileAssignmentInBlock(TValue* value, TValueFunction* block);
  // The body of a script function when it is one item of the kind above, or items `IF c THEN RETURN(x)`
  // and `NEWVAR("n", x)` followed by one (which may be RETURN(x) too), its parameters and variables read
  // from the call's slots; null otherwise. Runs in the function's defining context.
  static std::unique_ptr<TFastCode> CompileFunctionBody(const TFunctionMacroDecl& function);
  // A WHILE loop whose condition is such an expression and whose body is one statement or a block of
  // them, a statement being an action (an assignment of that kind, PUSH of such a value or of GET of a
  // list variable at such an index onto a list variable, BREAK or CONTINUE) or IF with such a condition
  // choosing between actions or blocks of them (or none), without calls of script functions and without
  // $RESULT; a list variable is only read (GET) or only added to (PUSH) in the loop, and never used as a
  // value; null otherwise.
  static std::unique_ptr<TFastCode> CompileLoop(TValue* condition, TValue* body);

  // Runs such a loop in its scope, its variables held as bare values while it runs and written back
  // when it leaves (each variable must hold a number, truth or date already, a changed one in an atom
  // only it holds). kLoopDone: the condition became false. kLoopAtPassStart: the caller's loop goes on
  // from the start of a pass (the host's request to stop, a condition the path cannot decide, or the
  // loop could not start here; BREAK ends it as the condition does). A number k >= 0: the statement at
  // item k of the body's block (0 for a
  // body of one statement) could not be done here, nothing of it was; the earlier ones were, and the
  // caller runs the rest of the pass from that item.
  static constexpr int32_t kLoopDone = -2;
  static constexpr int32_t kLoopAtPassStart = -1;
  int32_t RunLoop(TContext* scope, TRunState& run);

  // The expression's value; false when the fast path gives up (nothing was changed).
  bool Evaluate(TContext* context, TRunState& run, TFastValue& out) {
    if (skip_ != 0) {
      --skip_;
      return false;
    }
    if (!Ready(context)) return GaveUp();
    const TFastFrame frame{context, nullptr};
    out = nodes_[0].Run(*this, nodes_[0], frame, run);
    if (out.Tag == TFastValue::fvGiveUp) return GaveUp();
    failures_ = 0;
    return true;
  }
  // Runs the assignment: true with the result the caller wants, false when it gave up (nothing
  // changed).
  bool Assign(TContext* context, TRunState& run, TWant want, TScriptResult& out);
  // Reads no variable and calls no function (only constants, operators and parameters): its value
  // cannot change while a called function runs.
  bool ReadsNoVariable() const { return sites_.empty() && callSites_.empty(); }

 private:
  enum TOp : uint8_t {
    opConstant, opVariable, opParam, opAdd, opSub, opMul, opDiv, opMod,
    opEqual, opNotEqual, opLess, opLessEqual, opMore, opMoreEqual, opAnd, opOr, opNot, opNeg,
    opSlot, opIf, opCall, opLet, opGet,
    opVarSet, opBlock, opReturn, opBreak, opContinue, opPush  // calls checked only
  };
  struct TSite;
  struct TNode;
  using TNodeRun = TFastValue (*)(TFastCode& code, const TNode& node, const TFastFrame& frame, TRunState& run);
  // An operand as its node reads it: a constant, a variable, a function's parameter, or another node run.
  enum TOperandKind : uint8_t { okConstant, okVariable, okSlot, okNode };
  struct TOperandRef {
    TOperandKind Kind = okNode;
    int32_t Node = -1;
    TFastValue Constant;
    TSite* Site = nullptr;
    int32_t Slot = -1;
  };
  struct TNode {
    TNodeRun Run = nullptr;  // the node's code, made for its operation and the kinds of its operands
    TOp Op = opConstant;
    int32_t A = -1, B = -1, C = -1;  // operand nodes; opIf: the condition and the branches (-1: none)
    TFastValue Constant;             // opConstant
    int32_t Site = -1;               // opVariable, opGet (the list): the index in sites_; opSlot: the parameter's
    TValueFunction* Call = nullptr;  // opParam: the call naming it
    int32_t CallSite = -1;           // opCall: the index in callSites_
    TOperandRef OperandA, OperandB;
  };
  // A call the fast path relies on, and the check that it finds what it names.
  struct TCheckedCall {
    TValueFunction* Call;
    TOp Op;  // the operator; opVariable for VAR, opParam for a parameter, opVarSet, opBlock, opIf, opCall
    int32_t CallSite = -1;  // opCall
  };
  struct TSite {
    TSite(std::string_view name, int32_t index) : Site(name), Index(index) {}
    TVariableSite Site;
    int32_t Index;                      // in sites_
    bool Target = false;                // a loop assigns it
    bool AsValue = false;               // read as a value ($x)
    bool ListRead = false;              // the list GET reads
    bool Pushed = false;                // the list a loop's PUSH adds to
    TVarValueHolder* Holder = nullptr;  // found for the kept context
    // The float or date atom of the value the holder held last (an atom value keeps its atom), and
    // where it keeps its number: read from there as long as the holder keeps that value. The holder's
    // version tells that value from a later one made where a freed one was.
    const TValue* KnownValue = nullptr;
    const void* KnownData = nullptr;
    uint32_t KnownVersion = 0;
    bool KnownDate = false;
    int32_t FrameSlot = -1;  // the name's number in the table of frameNames_ (-1: none)
  };
  // A call of a script function: the arguments it gives, and what the check found it calls.
  struct TCallSite {
    std::vector<std::pair<std::string, int32_t>> Given;  // by name, the node computing the argument
    TFunctionMacroDecl* Callee = nullptr;
    TFastCode* Body = nullptr;                            // the callee's fast body
    int32_t Slots = 0;                                    // the callee's parameters
    int32_t Arguments[kMaxParams] = {};                   // by parameter, the node computing it
  };

  // Adds the tree's nodes; the index of its root, or -1 when the tree is of another kind. `inArgument`:
  // the tree is an argument of a call (no calls inside).
  int32_t Add(TValue* value, int32_t depth, bool inArgument = false);
  int32_t AddSite(std::string_view name);
  // The parameter index of a name in a function body; -1 when not one.
  int32_t ParamIndex(std::string_view name) const;
  // The calls find what they name and the holders are found, for this context.
  bool Ready(TContext* context) {
    if (checkedGeneration_ != BindingGeneration() || checkedHost_ != context->HostSerial()) {
      if (!CheckCalls(context)) return false;
    }
    // Scopes without variables between (a block's run, made anew at each pass of a loop) find what the
    // context they stand on finds.
    // A change of variables only at deeper tiers than that context's (the variables of a call the tree
    // made, of a loop inside it) leaves every holder found as it was.
    if (!sites_.empty()) {
      TContext* start = context->VariableStart();
      if (siteContext_ != start->Serial() || siteBindings_ != BindingGeneration() ||
          siteVariables_ != VariableGeneration())
        RefreshSites(context, start);
    }
    return true;
  }
  // The holders found again, or kept when the variables changed only at deeper tiers than the start's
  // (out of the way of the common case, where nothing changed).
  [[gnu::noinline]] void RefreshSites(TContext* context, TContext* start) {
    if (siteContext_ == start->Serial() && siteBindings_ == BindingGeneration() &&
        VariableChangesUpTo(start->VariableTier()) == siteChanges_) {
      siteVariables_ = VariableGeneration();
      return;
    }
    if (!FindSitesInFrame(start)) FindSites(context);
  }
  bool CheckCalls(TContext* context);
  bool CheckCallSite(TCallSite& site, TFunctionDecl* declaration);
  void FindSites(TContext* context);
  // The holders taken from the frame of a call's scope at their names' numbers, as a lookup from that
  // scope finds them, without a lookup per variable: every call of a function numbers its variables in
  // the same table, so the numbers found for one call serve the next. False when the start is no call's
  // scope with a table, or one of the variables is not there as a marked holder (the lookups decide).
  bool FindSitesInFrame(TContext* start);
  // Chooses each node's code once the tree is complete.
  void Finish();
  static TNodeRun BinaryRun(TOp op, TOperandKind a, TOperandKind b);
  // A comparison with a division on one side (the left one when both are): the quotient compared
  // exactly without being made, so that one that is no whole number is compared here too.
  template <int Op>
  static TFastValue RunCompareQuotient(TFastCode& code, const TNode& node, const TFastFrame& frame, TRunState& run);
  static TNodeRun CompareQuotientRun(TOp op);
  template <int Op, int KindA, int KindB>
  static TFastValue RunBinary(TFastCode& code, const TNode& node, const TFastFrame& frame, TRunState& run);
  static TFastValue RunOther(TFastCode& code, const TNode& node, const TFastFrame& frame, TRunState& run);
  static TFastValue RunParam(TFastCode& code, const TNode& node, const TFastFrame& frame, TRunState& run);
  static TFastValue RunSlot(TFastCode& code, const TNode& node, const TFastFrame& frame, TRunState& run);
  static TFastValue RunLet(TFastCode& code, const TNode& node, const TFastFrame& frame, TRunState& run);
  static TFastValue RunIf(TFastCode& code, const TNode& node, const TFastFrame& frame, TRunState& run);
  static TFastValue RunCall(TFastCode& code, const TNode& node, const TFastFrame& frame, TRunState& run);
  static TFastValue RunGet(TFastCode& code, const TNode& node, const TFastFrame& frame, TRunState& run);
  TFastValue RunNode(int32_t index, const TFastFrame& frame, TRunState& run) {
    const TNode& node = nodes_[static_cast<size_t>(index)];
    return node.Run(*this, node, frame, run);
  }
  // An operand's value, of the kind known when the code was made.
  template <int Kind>
  TFastValue Get(const TOperandRef& operand, const TFastFrame& frame, TRunState& run) {
    if constexpr (Kind == okConstant) return operand.Constant;
    else if constexpr (Kind == okVariable) return Read(*operand.Site, frame, run);
    else if constexpr (Kind == okSlot) return frame.Slots[operand.Slot];
    else return RunNode(operand.Node, frame, run);
  }
  TFastValue Operand(const TOperandRef& operand, const TFastFrame& frame, TRunState& run) {
    switch (operand.Kind) {
      case okConstant: return Get<okConstant>(operand, frame, run);
      case okVariable: return Get<okVariable>(operand, frame, run);
      case okSlot: return Get<okSlot>(operand, frame, run);
      default: return Get<okNode>(operand, frame, run);
    }
  }
  // A loop run as a whole reads its own copies, inline where the operand is read; anything else reads
  // the holder.
  [[gnu::always_inline]] static TFastValue Read(TSite& site, const TFastFrame& frame, TRunState& run) {
    if (frame.Variables != nullptr) return frame.Variables[site.Index];
    return ReadHeld(site, run);
  }
  static TFastValue ReadHeld(TSite& site, TRunState& run) {
    run.Impure = true;
    const TVarValueHolder* holder = site.Holder;
    if (holder != nullptr && holder->Value() == site.KnownValue && holder->Version() == site.KnownVersion &&
        site.KnownValue != nullptr) {
      if (site.KnownDate) return {*static_cast<const int32_t*>(site.KnownData), TFastValue::fvDate};
      // A whole number held as an 80-bit float: read from its bits (most whole numbers need no more).
      uint64_t mantissa = 0;
      uint16_t signAndExponent = 0;
      std::memcpy(&mantissa, site.KnownData, sizeof mantissa);
      std::memcpy(&signAndExponent, static_cast<const char*>(site.KnownData) + 8, sizeof signAndExponent);
      const uint32_t exponent = static_cast<uint32_t>((signAndExponent & 0x7FFF) - 16383);
      if (exponent < 63 && (mantissa >> 63) != 0) {
        const uint32_t fraction = 63 - exponent;
        if ((mantissa & ((uint64_t(1) << fraction) - 1)) == 0) {
          const auto magnitude = static_cast<int64_t>(mantissa >> fraction);
          return {(signAndExponent & 0x8000) != 0 ? -magnitude : magnitude, TFastValue::fvInteger};
        }
      }
    }
    return ReadValue(site);
  }
  static TFastValue ReadValue(TSite& site);
  // Gives up; after several times in a row the fast path is tried only now and then.
  bool GaveUp() {
    if (++failures_ >= kFailuresBeforeSkipping) skip_ = kSkipped;
    return false;
  }
  static constexpr uint32_t kFailuresBeforeSkipping = 8;
  static constexpr uint32_t kSkipped = 64;

  std::vector<TNode> nodes_;
  std::vector<TCheckedCall> calls_;
  std::vector<std::unique_ptr<TSite>> sites_;
  std::vector<std::unique_ptr<TCallSite>> callSites_;
  const std::vector<std::string>* params_ = nullptr;  // a function body's parameter names
  std::vector<std::string> locals_;                    // and the variables it makes, so far
  // A loop's statements (the loop's condition is node 0): actions (an assignment: the variable's site
  // and the value's node; PUSH; BREAK; CONTINUE) in order, or a condition choosing one of two runs of
  // actions (either may be empty).
  enum TActionKind : uint8_t { akAssign, akPush, akBreak, akContinue };
  struct TLoopAction {
    TActionKind Kind = akAssign;
    int32_t Target = -1;  // the assigned variable's site, or the site of the list PUSH adds to
    int32_t Root = -1;    // the value's node (-1 for PUSH of an item read by GET)
    int32_t Source = -1;  // PUSH of an item: the site of the list GET reads
    int32_t Index = -1;   // and the node of the index
  };
  struct TLoopStatement {
    int32_t Item = 0;         // the statement's item in the body's block
    int32_t Condition = -1;   // a conditional one
    int32_t First = 0, Count = 0;  // the actions in actions_
    int32_t OtherFirst = 0, OtherCount = 0;  // when the condition is false
    // A run of one assignment: its variable's site and value's node (-1: another kind of run).
    int32_t Target = -1, Root = -1;
    int32_t OtherTarget = -1, OtherRoot = -1;
  };
  std::vector<TLoopStatement> loop_;
  std::vector<TLoopAction> actions_;
  // The most actions of one run: those done are taken back when a later one cannot be done here.
  static constexpr int32_t kMaxActions = 8;
  // Adds an action (VARSET, PUSH, BREAK or CONTINUE), or a block of them (BREAK and CONTINUE last), as a
  // loop's; false when it is of another kind.
  bool AddLoopActions(TValue* value, int32_t& first, int32_t& count);
  bool AddLoopAction(TValue* value);
  // Runs a run of actions on the loop's variables: akAssign when all were done, akBreak or akContinue
  // when the last one ends the pass so, akPush when one could not be done here (nothing of the run
  // was).
  TActionKind RunActions(const TLoopAction* actions, int32_t count, TFastValue* variables, const TFastFrame& frame,
                         TRunState& run);
  static constexpr size_t kMaxLoopVariables = 16;
  int32_t root_ = 0;  // a function body's first node to run
  int32_t target_ = -1;  // an assignment's variable: the index in sites_
  uint64_t checkedGeneration_ = 0;
  uint64_t checkedHost_ = 0;
  uint64_t siteContext_ = 0;
  uint64_t siteVariables_ = 0;
  uint64_t siteChanges_ = 0;  // VariableChangesUpTo the start context's tier when the sites were found
  uint64_t siteBindings_ = 0;
  uint64_t frameNames_ = 0;  // the table of variable numbers the sites' FrameSlot are of (0: none)
  uint32_t failures_ = 0;
  uint32_t skip_ = 0;
};

// The body of a loop made only of such assignments: one VARSET, or a block of them (its own scope is
// then not made while the assignments run here: they only change variables that exist already).
class TFastBody {
 public:
  // Null when the body is of another kind.
  static std::unique_ptr<TFastBody> Compile(TValue* body);
  // Runs the assignments in order in the loop's scope; the number run. Fewer than all: the one at that
  // number gave up (nothing of it changed) and the rest is the caller's (RunRest).
  size_t Run(TContext* context, TRunState& run) {
    TScriptResult unused;
    for (size_t i = 0; i < statements_.size(); ++i)
      if (!statements_[i]->Assign(context, run, TWant::wNothing, unused)) return i;
    return statements_.size();
  }
  size_t Count() const { return statements_.size(); }
  // Runs the block's items from the assignment at `from` on, in a new scope of the block under the
  // context, as the block would have run them (`from` > 0: the block was found to be BLOCK).
  void RunRest(size_t from, TContext* context, TRunState& run);

 private:
  std::vector<std::unique_ptr<TFastCode>> statements_;
  TValueListSimple* items_ = nullptr;  // a block's items
  std::vector<int32_t> itemIndex_;     // by assignment, its item's index
};

}  // namespace kx
