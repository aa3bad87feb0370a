/*
 * Exercises the script runtime from the name scopes upward: contexts, the functions and units
 * registered in them, calls that look a function up by name, and top-level evaluation of a call
 * against its source text. Most checks follow either the ownership of objects and values, through
 * counters and reference counts, or the path of an exception. A call turns an ordinary error into
 * a script error with a position, and the top-level evaluation logs it with an excerpt and raises
 * it again, while break, continue and return pass through a call and end the evaluation quietly.
 * The evaluation tests share one global log buffer that a capturing sink fills and each set-up
 * empties.
 */
#include "script_runtime/script_functions.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/errors.h"
#include "foundation/sys_log.h"
#include "platform/codepage.h"
#include "script_runtime/script_context.h"
#include "script_runtime/tests/script_test_support.h"

namespace kx {
namespace {

using testing::PlainMessageOf;
using testing::TCountedObject;

using testing::Num;
using testing::Str;

// ---- contexts ----

TEST(ScriptContextTest, LevelsUpTo10000AreAccepted) {
  // The contexts are held by pointer, so growing the vector never moves a context that a later one
  // already names as its parent.
  std::vector<std::unique_ptr<TContext>> chain;
  chain.push_back(std::make_unique<TContext>());
  // The first context has level 0 and each pass adds one level, so the last of the 10000 passes
  // lands exactly on the limit.
  for (int i = 1; i <= kMaxContextLevel; ++i) chain.push_back(std::make_unique<TContext>(chain.back().get()));
  EXPECT_EQ(chain.back()->Level(), 10000);
  // One more child would have level 10001, so its constructor throws and no such context comes
  // into being.
  EXPECT_EQ(PlainMessageOf([&] { TContext tooDeep(chain.back().get()); }),
            "Превышен максимальный уровень вложенности контекстов исполнения"_cp);
  // The level is the highest parent's + 1.
  TContext joined(chain[3].get());
  // Starting under chain[3] gives level 4. Adding chain[7] raises it to 8, and adding chain[1],
  // which alone would give 2, must not lower it again.
  joined.AddParent(chain[7].get());
  joined.AddParent(chain[1].get());
  EXPECT_EQ(joined.Level(), 8);
}

TEST(ScriptContextTest, LookupGoesFromTheLastParentDepthFirst) {
  // The child's parents are middle, first and second, in that order. Both first and second hold
  // "y", so the answer shows which parent is asked first, and "x" lies two steps up behind the
  // parent that is asked last.
  TContext grand, first, second;
  TContext middle(&grand);
  grand.SetObject("x", new TRefObj(), true);
  TObject* inSecond = new TRefObj();
  second.SetObject("y", inSecond, true);
  TObject* inFirst = new TRefObj();
  first.SetObject("y", inFirst, true);
  TContext child(&middle);
  child.AddParent(&first);
  child.AddParent(&second);
  TContext* where = nullptr;
  EXPECT_EQ(child.FindObject("y", &where), inSecond);
  EXPECT_EQ(where, &second);
  EXPECT_EQ(child.FindObject("x", &where), grand.FindOwnObject("x"));
  EXPECT_EQ(where, &grand);
  // A failed lookup also clears the out parameter, which still pointed at grand from the search
  // before.
  EXPECT_EQ(child.FindObject("z", &where), nullptr);
  EXPECT_EQ(where, nullptr);
}

// Two shapes that a plain recursive walk can't handle: a cycle, where it would never return, and
// stacked diamonds, where it would visit the shared ancestors again along each path.
TEST(ScriptContextTest, LookupEndsInALoopOfParentsAndSearchesSharedAncestorsOnce) {
  TContext a, b;
  a.AddParent(&b);
  b.AddParent(&a);  // a loop the levels do not see
  EXPECT_EQ(a.FindObject("x"), nullptr);
  b.SetObject("x", new TRefObj(), true);
  EXPECT_EQ(a.FindObject("x"), b.FindOwnObject("x"));

  // A ladder of 60 diamonds: 2^60 paths, 121 contexts.
  std::vector<std::unique_ptr<TContext>> ladder;
  ladder.push_back(std::make_unique<TContext>());
  for (int i = 0; i < 60; ++i) {
    // Each round hangs a left and a right context under the current bottom and joins them in a new
    // bottom, which adds two levels: 60 rounds give level 120.
    ladder.push_back(std::make_unique<TContext>(ladder.back().get()));
    auto* left = ladder.back().get();
    // The left context is already the last element here, so the bottom they share is the one
    // before it.
    ladder.push_back(std::make_unique<TContext>(ladder[ladder.size() - 2].get()));
    auto* right = ladder.back().get();
    ladder.push_back(std::make_unique<TContext>(left));
    ladder.back()->AddParent(right);
  }
  // Only a name that exists nowhere forces the search through the whole ladder. If visited
  // contexts were not remembered, this line would practically never finish.
  EXPECT_EQ(ladder.back()->FindObject("absent"), nullptr);
  EXPECT_EQ(ladder.back()->Level(), 120);
}

TEST(ScriptContextTest, SetObjectReplacesWhereFoundOrShadowsWhenLocal) {
  // The counter is declared before the contexts, so it outlives them and the counted objects they
  // may still hold.
  int freed = 0;
  TContext parent;
  TContext child(&parent);
  parent.SetObject("x", new TCountedObject(freed), true);
  auto* replacement = new TCountedObject(freed);
  // With the last argument false the name is first searched through the parents, and the object is
  // replaced in the context that holds it. The child gets no entry of its own.
  child.SetObject("x", replacement, false);
  EXPECT_EQ(freed, 1);  // the parent's old object went
  EXPECT_EQ(parent.FindOwnObject("x"), replacement);
  EXPECT_EQ(child.FindOwnObject("x"), nullptr);

  auto* shadow = new TCountedObject(freed);
  // With true the entry goes into the child itself, whatever the parents hold. From then on it
  // hides the parent's object for lookups that start at the child.
  child.SetObject("x", shadow, true);
  EXPECT_EQ(child.FindObject("x"), shadow);
  EXPECT_EQ(parent.FindOwnObject("x"), replacement);
  child.SetObject("new", new TRefObj(), false);  // not found anywhere: stored here
  EXPECT_EQ(child.ListNames(), (std::vector<std::string>{"new", "x"}));
  EXPECT_EQ(child.GetInfoText(), "new:TRefObj, x:TObject");
}

// The part before the slash separates the sorts of names, and a name without a slash is a sort of
// its own. Lookups are repeated from the same inner context after each change, so an outdated hit
// or miss would show.
TEST(ScriptContextTest, RemovedEntriesOfEachSortAreFoundNoMore) {
  int freed = 0;
  TContext root;
  TContext other;
  TContext scope(&root);  // a single-parent run, then a context of two parents
  TContext inner(&scope);
  inner.AddParent(&other);
  for (const char* name : {"funcs/F", "vars/X", "unit"}) root.SetObject(name, new TCountedObject(freed), true);
  other.SetObject("vars/Y", new TCountedObject(freed), true);
  for (const char* name : {"funcs/F", "vars/X", "unit", "vars/Y"}) EXPECT_NE(inner.FindObject(name), nullptr) << name;
  EXPECT_EQ(inner.FindObject("vars/F"), nullptr);  // same name in another sort
  root.RemoveObject("vars/X");
  // Removing a name that isn't there is no error and frees nothing, so the count below stays at 1.
  root.RemoveObject("vars/NONE");
  EXPECT_EQ(freed, 1);
  EXPECT_EQ(inner.FindObject("vars/X"), nullptr);
  EXPECT_NE(inner.FindObject("funcs/F"), nullptr);
  // The name was just looked up in vain, and a new entry under it must still be found through two
  // levels of parents.
  root.SetObject("vars/X", new TCountedObject(freed), true);
  TContext* foundIn = nullptr;
  EXPECT_NE(inner.FindObject("vars/X", &foundIn), nullptr);
  EXPECT_EQ(foundIn, &root);
}

// ---- function declarations and units ----

// A function answering a fixed text, or running a given action.
class TTestFunction : public TFunctionDecl {
 public:
  explicit TTestFunction(std::string_view name, std::function<TValue*(TContext*, TParams*)> body = {})
      : body_(std::move(body)) {
    Declare(name, "test", {"a", "b"});
  }
  // The caller receives one reference to the result and has to release it. An action that returns
  // an existing value must therefore add a reference first.
  TValue* Execute(TContext* context, TParams* params) override {
    return body_ ? body_(context, params) : Str(Name());
  }

 private:
  // Empty by default, in which case Execute answers with the declared name.
  std::function<TValue*(TContext*, TParams*)> body_;
};

class TTestUnit : public TFuncUnitCustom {
 public:
  explicit TTestUnit(std::string_view name) : TFuncUnitCustom(name) {}
  // Counts the runs of RegisterFunctions, to show that asking for the context twice registers only
  // once.
  int registrations = 0;

 protected:
  void RegisterFunctions(TContext* context) override {
    ++registrations;
    TContext::RegisterFunction(context, new TTestFunction("sum"));
  }
};

// One declaration is stored under two upper-case names, SUM and STR::SUM, so a script may write
// the unit's name or leave it out.
TEST(ScriptFunctionTest, AUnitRegistersPlainAndQualifiedNamesOnFirstUse) {
  TTestUnit unit("str");
  TContext* context = unit.GetContext();
  EXPECT_EQ(unit.GetContext(), context);
  EXPECT_EQ(unit.registrations, 1);
  TFunctionDecl* sum = TContext::FindFunction(context, "SUM");
  ASSERT_NE(sum, nullptr);
  EXPECT_EQ(TContext::FindFunction(context, "STR::SUM"), sum);
  EXPECT_EQ(sum->BoundContext(), context);
  EXPECT_EQ(sum->GetInfoText(), "sum(A, B)");
  // The list of functions gives only the plain name, while the list of all entries below shows
  // both, with their sort prefix, and the unit's own entry.
  EXPECT_EQ(TContext::ListFunctions(context), (std::vector<std::string>{"SUM"}));
  EXPECT_EQ(context->ListNames(), (std::vector<std::string>{"funcs/STR::SUM", "funcs/SUM", "unit"}));
  // Visible from a child context.
  TContext child(context);
  EXPECT_EQ(TContext::FindFunction(&child, "SUM"), sum);
  // Listing covers the context's own functions only, although a lookup from the child does reach
  // the parent's.
  EXPECT_TRUE(TContext::ListFunctions(&child).empty());
  // Registering the name again replaces both entries.
  auto* again = new TTestFunction("Sum");
  // "Sum" and "sum" are the same name once in upper case. If only the plain entry were replaced,
  // the qualified one would go on answering with the earlier declaration.
  TContext::RegisterFunction(context, again);
  EXPECT_EQ(TContext::FindFunction(context, "SUM"), again);
  EXPECT_EQ(TContext::FindFunction(context, "STR::SUM"), again);
}

class TPlainFunction : public TFunctionDecl {
  // Gives the class its own run-time class information. CreateDeclared needs that to make an
  // object from a class reference, and ClassName reports it.
  KX_CLASS(TPlainFunction, TFunctionDecl)

 public:
  TValue* Execute(TContext*, TParams*) override { return nullptr; }
};

TEST(ScriptFunctionTest, CreateDeclaredMakesTheClassAndDeclaresIt) {
  // The new declaration belongs to the caller. Parameter names are stored in upper case, here and
  // in AddParamName, while the function's name keeps its spelling.
  std::unique_ptr<TFunctionDecl> d(
      TFunctionDecl::CreateDeclared(TPlainFunction::StaticClass(), "len", {"s", "From"}, "help"));
  EXPECT_EQ(d->ClassName(), "TPlainFunction");
  EXPECT_EQ(d->GetInfoText(), "len(S, FROM)");
  EXPECT_EQ(d->Description(), "help");
  d->AddParamName("x");
  EXPECT_EQ(d->ParamNames().back(), "X");
  // Filled with another kind beforehand, so the check fails if GetParamPhys leaves the structure
  // untouched.
  TValuePhys phys{vpAny, "x"};
  d->GetParamPhys(0, "S", phys);
  EXPECT_EQ(phys.Kind, vpUnknown);
  EXPECT_EQ(d->GetArgumentContext(nullptr), nullptr);
}

TEST(ScriptFunctionTest, TheUnitManagerFindsUnitsByUpperCaseName) {
  TContext root;
  auto* manager = new TFuncUnitMan();
  TContext::SetUnitMan(&root, manager);
  // The manager is set in the root only, and the child finds it through its parent.
  TContext child(&root);
  EXPECT_EQ(TContext::GetUnitMan(&child), manager);
  auto* str = new TTestUnit("Str");
  manager->AddUnit(str);
  manager->AddUnit(new TTestUnit("DB"));
  EXPECT_EQ(manager->GetUnit("str"), str);
  EXPECT_EQ(manager->ListUnits(), (std::vector<std::string>{"DB", "STR"}));
  // Units are searched by upper-case name, but the message repeats the name as the caller wrote
  // it.
  EXPECT_EQ(PlainMessageOf([&] { manager->GetUnit("nOne"); }), "Неизвестное имя модуля nOne"_cp);
  // "STR" and the earlier "Str" are the same key, so this unit takes the other's place instead of
  // standing beside it.
  auto* replacement = new TTestUnit("STR");
  manager->AddUnit(replacement);
  EXPECT_EQ(manager->GetUnit("Str"), replacement);
}

// The readers treat an absent parameter and one of the wrong kind differently: the first gives an
// empty result or the given default, the second throws EInvalidCast.
TEST(ScriptFunctionTest, ParameterReadersEvaluateAndCheckTheKind) {
  TContext context;
  TParams params;
  params.SetParam("S", Str("text"));
  params.SetParam("HALF", Num(2.5));
  params.SetParam("ODD", Num(3.5));
  params.SetParam("B", new TValueAtom(std::make_unique<TAtomLogic>(true)));
  int object = 0;
  params.SetParam("O", new TValueAtom(std::make_unique<TAtomObjectRef>(&object)));
  params.SetParam("ADDR", new TValueAtom(TAtomDataAddr::CreateForObject(42)));
  using D = TFunctionDecl;
  EXPECT_EQ(D::GetParamStr(&params, &context, "S"), "text");
  EXPECT_EQ(D::GetParamStr(&params, &context, "NONE"), "");
  EXPECT_EQ(D::GetParamFloat(&params, &context, "HALF"), 2.5L);
  EXPECT_EQ(D::GetParamFloat(&params, &context, "NONE"), 0);
  // Both values lie exactly between two integers, and 2.5 goes down to 2 while 3.5 goes up to 4.
  // Rounding halves upward would give 3 for the first.
  EXPECT_EQ(D::GetParamInt(&params, &context, "HALF"), 2);  // halves to the even neighbour
  EXPECT_EQ(D::GetParamInt(&params, &context, "ODD"), 4);
  EXPECT_TRUE(D::GetParamBool(&params, &context, "B", false));
  EXPECT_TRUE(D::GetParamBool(&params, &context, "NONE", true));
  EXPECT_EQ(D::GetParamObject(&params, &context, "O"), &object);
  auto addr = D::GetParamAddr(&params, &context, "ADDR");
  ASSERT_NE(addr, nullptr);
  EXPECT_EQ(addr->GetObjectID(), 42u);
  EXPECT_EQ(D::GetParamPath(&params, &context, "NONE"), nullptr);
  EXPECT_THROW(D::GetParamFloat(&params, &context, "S"), EInvalidCast);
  EXPECT_THROW(D::GetParamPath(&params, &context, "ADDR"), EInvalidCast);
  EXPECT_EQ(params.FindParam("S")->RefCount(), 1);  // readers release what they evaluate
}

// ---- calls ----

class ScriptCallTest : public ::testing::Test {
 protected:
  // A call of `name` ending at position 17, in a context where `body` is the function F.
  TValue* Call(std::function<TValue*(TContext*, TParams*)> body) {
    // A call finds its declaration by name when it is evaluated, and a new F replaces the one
    // before. A test with several calls must therefore evaluate each one before it makes the next.
    TContext::RegisterFunction(&context_, new TTestFunction("F", std::move(body)));
    auto* call = new TValueFunction("F");
    // The position given to an error that leaves the call without one of its own.
    call->EndPos = 17;
    return call;
  }
  TContext context_;
};

TEST_F(ScriptCallTest, ACallRunsItsDeclarationWithItsParameters) {
  // The parameter list keeps its own reference to the argument, so the action adds one for the
  // caller. Without it the result's release would take away the list's reference.
  TValueRef call(Call([](TContext*, TParams* p) { return TValue::AddRef(p->FindParam("A")); }));
  auto* f = static_cast<TValueFunction*>(call.get());
  f->Params().SetParam("A", Str("arg"));
  EXPECT_EQ(ValueText(f), "F(A:arg)");
  TValueRef result(f->Evaluate(&context_));
  EXPECT_EQ(AtomText(result.get()), "arg");
  TValueRef copy(f->Clone());
  // A cloned call shares the parameter values with the original, unlike a cloned list, which
  // clones its elements.
  EXPECT_EQ(static_cast<TValueFunction*>(copy.get())->Params().FindParam("A"), f->Params().FindParam("A"));

  // An undeclared function fails like any other inside the call: an internal error at the call's end.
  TValueRef unknown(new TValueFunction("NOPE"));
  unknown->EndPos = 9;
  try {
    TValueRef(unknown->Evaluate(&context_));
    ADD_FAILURE() << "evaluated";
  } catch (const EScript& e) {
    EXPECT_EQ(e.Message, "Внутренняя ошибка скрипта"_cp);
    EXPECT_EQ(e.Position, 9);
  }
  // Asked directly, outside an evaluation, the same failure keeps its own message and names the
  // function.
  EXPECT_EQ(PlainMessageOf([&] { static_cast<TValueFunction*>(unknown.get())->FindDecl(&context_); }),
            "Использование не объявленной Функции \"NOPE\""_cp);
  TValuePhys phys;
  EXPECT_EQ(PlainMessageOf([&] { unknown->GetPhys(&context_, phys); }),
            "Использование не объявленной Функции \"NOPE\""_cp);
  f->GetPhys(&context_, phys);
  EXPECT_EQ(phys.Kind, vpUnknown);
}

// An error that is already a script error keeps its message, and its position if it has one. The
// other two become the internal error, placed at the call's end, 17.
TEST_F(ScriptCallTest, ErrorsInsideACallBecomeScriptErrorsAtItsEnd) {
  struct Case {
    const char* what;
    std::function<void()> raise;
    std::string message;  // of the EScript that comes out
    int32_t position;
  };
  const std::string internal("Внутренняя ошибка скрипта"_cp);
  const Case cases[] = {
      {"script error without position", [] { throw EScript("bad"); }, "bad", 17},
      {"script error with position", [] { throw EScript("bad", 5); }, "bad", 5},
      {"plain error", [] { throw Exception("plain"); }, internal, 17},
      {"system error", [] { RaiseKxError("system"); }, internal, 17},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The action refers to the current case by reference, which holds because the call is
    // evaluated within the same pass.
    TValueRef call(Call([&](TContext*, TParams*) -> TValue* { c.raise(); return nullptr; }));
    try {
      TValueRef(call->Evaluate(&context_));
      ADD_FAILURE() << "nothing raised";
    } catch (const EScript& e) {
      EXPECT_EQ(e.Message, c.message);
      EXPECT_EQ(e.Position, c.position);
    }
  }
}

// These exceptions steer loops and returns further out, so a call must not turn them into script
// errors. The last one is a standard exception outside the runtime's own kinds and is left alone
// too.
TEST_F(ScriptCallTest, ControlFlowAndForeignExceptionsPassUnchanged) {
  TValueRef breaking(Call([](TContext*, TParams*) -> TValue* { throw EScriptBreak(); }));
  EXPECT_THROW(TValueRef(breaking->Evaluate(&context_)), EScriptBreak);
  TValueRef continuing(Call([](TContext*, TParams*) -> TValue* { throw EScriptContinue(); }));
  EXPECT_THROW(TValueRef(continuing->Evaluate(&context_)), EScriptContinue);
  TValueRef returning(Call([](TContext*, TParams*) -> TValue* { throw EScriptReturn(Str("r")); }));
  try {
    TValueRef(returning->Evaluate(&context_));
    ADD_FAILURE() << "nothing raised";
  } catch (const EScriptReturn& e) {
    EXPECT_EQ(e.Message, "return");
    EXPECT_EQ(AtomText(e.ReturnValue()), "r");
  }
  TValueRef foreign(Call([](TContext*, TParams*) -> TValue* { throw std::runtime_error("foreign"); }));
  EXPECT_THROW(TValueRef(foreign->Evaluate(&context_)), std::runtime_error);
}

// ---- top-level evaluation and its log ----

struct LogLine {
  std::string channel, text;
};
std::mutex gLogLock;
// Lies outside the fixture because the sink's lambdas capture nothing and can reach only global
// state.
std::vector<LogLine> gLog;
const TLogSinkEntries kCaptureSink{[](int32_t, const char*, const char*) -> int32_t { return 1; },
                                   [](const char* channel, int32_t, const char* text) {
                                     std::lock_guard lock(gLogLock);
                                     gLog.push_back({channel, text});
                                   },
                                   [] {}};

class EvalScriptTest : public ScriptCallTest {
 protected:
  void SetUp() override {
    InitSysLog(sloOption1);
    // The sink is a member and so already in place when the log is initialised above. Clearing
    // afterwards drops lines from that step and from earlier tests.
    gLog.clear();
  }
  TScopedLogSink capture_{&kCaptureSink};
};

// Positions count from 1 and the column is the number of characters before the position: position
// 10 gives column 9, and the marker stands after the nine letters a to i.
TEST_F(EvalScriptTest, AScriptErrorIsLoggedWithItsPlaceAndExcerptAndRaisedAgain) {
  const std::string text = "abcdefghijklmnopqrstuvwxyz0123";  // one line of 30 characters
  TValueRef call(Call([](TContext*, TParams*) -> TValue* { throw EScript("boom", 10); }));
  EXPECT_THROW(TValueRef(EvalScriptValue(&context_, call.get(), text)), EScript);
  ASSERT_EQ(gLog.size(), 2u);
  EXPECT_EQ(gLog[0].channel, "Script");
  EXPECT_EQ(gLog[0].text, "Ошибка <col:9,row:1> boom"_cp);
  EXPECT_EQ(gLog[1].channel, "Script");
  EXPECT_EQ(gLog[1].text, "...abcdefghi<!>jklmnopqrstuvwxyz0123...");

  gLog.clear();
  // The error is still raised without a text. Only the two log lines are left out.
  EXPECT_THROW(TValueRef(EvalScriptValue(&context_, call.get(), "")), EScript);
  EXPECT_TRUE(gLog.empty());  // no text, no log
}

// Break and continue end the evaluation with no value, and return ends it with the value it
// carries. None of the three counts as an error, so the log stays empty.
TEST_F(EvalScriptTest, ControlFlowEndsTheEvaluation) {
  TValueRef breaking(Call([](TContext*, TParams*) -> TValue* { throw EScriptBreak(); }));
  EXPECT_EQ(EvalScriptValue(&context_, breaking.get(), "x"), nullptr);
  TValueRef continuing(Call([](TContext*, TParams*) -> TValue* { throw EScriptContinue(); }));
  EXPECT_EQ(EvalScriptValue(&context_, continuing.get(), "x"), nullptr);
  TValue* returned = Str("r");
  // The exception takes over a reference, so one is added for it and the test keeps its own to
  // count with.
  TValueRef returning(Call([&](TContext*, TParams*) -> TValue* { throw EScriptReturn(TValue::AddRef(returned)); }));
  TValueRef result(EvalScriptValue(&context_, returning.get(), "x"));
  EXPECT_EQ(result.get(), returned);
  EXPECT_EQ(returned->RefCount(), 2);  // ours and the result's; the exception's went with it
  TValue::Release(returned);
  TValueRef plain(Call([](TContext*, TParams*) -> TValue* { return Str("ok"); }));
  TValueRef ok(EvalScriptValue(&context_, plain.get(), "x"));
  EXPECT_EQ(AtomText(ok.get()), "ok");
  EXPECT_TRUE(gLog.empty());
}

// The exceptions are thrown here directly, without any evaluation around them, so a line on the
// debug channel can come only from the hook.
TEST_F(EvalScriptTest, TheExceptionHookLeavesControlFlowUnlogged) {
  InitExceptionHook();
  InitScriptRuntimeUnit();
  auto debugLines = [] {
    std::lock_guard lock(gLogLock);
    int n = 0;
    for (const LogLine& line : gLog) n += line.channel == kDebugChannel;
    return n;
  };
  try {
    throw EScriptBreak();
  } catch (const EScriptBreak&) {
  }
  try {
    throw EScriptReturn(nullptr);
  } catch (const EScriptReturn&) {
  }
  EXPECT_EQ(debugLines(), 0);
  try {
    throw EScript("seen");
  } catch (const EScript&) {
  }
  // Proves that the hook was working, without which the zero above would mean nothing.
  EXPECT_GT(debugLines(), 0);
  // Removes the hook again, since other tests throw script errors and count the log lines exactly.
  DoneExceptionHook();
}

// The position is brought into the text before use, so 40 in "abc" acts as its end and -7 as its
// start. A CR LF pair ends a row and appears as one space in the excerpt, while a lone CR starts
// no row and isn't counted in the column.
TEST(ScriptTextPlaceTest, PlaceAndExcerptStayInsideTheText) {
  struct Case {
    const char* what;
    std::string text;
    int32_t position;
    int32_t column, row;
    std::string excerpt;
  };
  // Long enough for the excerpt's window to cut the text: 50 characters before the marker and 50
  // after it. With position 52 the window starts at the second character, the LF of the split
  // pair.
  const std::string hundred(100, 'x');
  const Case cases[] = {
      {"empty text", "", 5, 0, 1, "...<!>..."},
      {"position beyond the text", "abc", 40, 3, 1, "...abc<!>..."},
      {"position 0", "abc", 0, 0, 1, "...<!>abc..."},
      {"negative position", "abc", -7, 0, 1, "...<!>abc..."},
      {"second line, CR LF counted as a line end", "ab\r\ncd", 5, 0, 2, "...ab <!>cd..."},
      {"CR only changes nothing", "a\rb", 3, 1, 1, "...a\r<!>b..."},
      // The excerpt starts 50 before the position and ends with a lone CR whose LF is cut off.
      {"CR LF split at the excerpt's end", std::string(108, 'y') + "\r\nzz", 60, 59, 1,
       "..." + std::string(50, 'y') + "<!>" + std::string(49, 'y') + "\r..."},
      {"CR LF split at the excerpt's start", "\r\n" + hundred, 52, 49, 2,
       "...\n" + std::string(49, 'x') + "<!>" + std::string(50, 'x') + "..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Values that no case expects, so an output left unset is noticed.
    int32_t column = -1, row = -1;
    ScriptTextPlace(c.text, c.position, column, row);
    EXPECT_EQ(column, c.column);
    EXPECT_EQ(row, c.row);
    EXPECT_EQ(ScriptErrorExcerpt(c.text, c.position), c.excerpt);
  }
}

}  // namespace
}  // namespace kx
