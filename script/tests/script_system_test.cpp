#include "script/script_system.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <functional>
#include <string>

#include "script/tests/script_test_support.h"

namespace kx {
namespace {

using testing::RunText;
using testing::Cp;
using testing::ParseTree;
using testing::TopItem;
using testing::TestRoot;

struct Case {
  const char* text;    // UTF-8 in the source
  const char* result;  // the result's text, or "message@position"
};

TEST(ScriptSystemTest, ConstructsEvaluateAsTheLanguageSays) {
  auto root = TestRoot();
  const Case cases[] = {
      {"$x := 1; ( $x := 2; $y := 3 ); $x", "2"},
      {"$x := 1; ( $x := 2; $y := 3 ); ISNIL($y)", "true"},
      {"$X := 1; (NEWVAR(\"X\", 5); $X)", "5"},
      {"$X := 1; (NEWVAR(\"X\", 5)); $X", "1"},
      {"$x := 1; $X", "1"},
      {"FOREACH [1, 2, 3] DO ($RESULT := $CUR)", "3"},
      {"FOREACH [1, 2, 3] DO (IF $CUR = 2 THEN BREAK; $RESULT := $CUR)", "1"},
      {"FOREACH [1, 2, 3] DO (IF $CUR = 2 THEN CONTINUE; $RESULT := $CUR)", "3"},
      {"$i := 0; WHILE $i < 3 DO ($i := $i + 1)", "<nil>"},
      {"$i := 0; WHILE $i < 3 DO ($i := $i + 1); $i", "3"},
      {"$i := 0; WHILE $i < 5 DO ($i := $i + 1; NEWVAR(\"inner\", 1); IF ISNIL($inner) THEN 0 ELSE BREAK); $i",
       "1"},
      {"FUNC F(X) (X * 2); F(3)", "6"},
      {"FUNC G() (RETURN(1); 2); G()", "1"},
      {"FUNC G() (BREAK; 2); G()", "<nil>"},
      {"1; RETURN(5); 7", "5"},
      {"1; BREAK", "<nil>"},
      {"USE STR; USE STR; STR::LEN(\"abc\") + LEN(\"x\")", "4"},
      {"IF FALSE THEN 1", "<nil>"},
      {"FUNC FIB(N) (IF N < 2 THEN N ELSE FIB(N - 1) + FIB(N - 2)); FIB(10)", "55"},
      // Call by name: the argument is evaluated at every reading, in the caller's context.
      {"FUNC TWICE(X) (X; X); $n := 0; TWICE($n := $n + 1); $n", "2"},
      {"FUNC F(X) (NEWVAR(\"n\", 100); X); $n := 1; F($n)", "1"},
      // A missing argument reads as nil.
      {"FUNC F(X) (ISNIL(X)); F()", "true"},
      // A function defined inside a block is gone after it.
      {"(FUNC H() (1)); H()", "Внутренняя ошибка скрипта@20"},
      {"FUNC E() (ERROR(\"boom\")); E()", "boom@24"},
      {"ERROR(\"top\")", "top@13"},
      {"SYSTEM::__FOREACH([1])", "Не задано тело цикла (параметр FUNC)@23"},
      {"SYSTEM::__WHILE(TRUE)", "Не задано тело цикла (параметр FUNC)@22"},
      {"IF 1 = 1 THEN 2", "2"},
      {"$x := [1]; $y := $x; ISEMPTY($y)", "false"},
      {"USE NOSUCH", "parse:Неизвестное имя модуля NOSUCH@11"},
      // A text grown by $t := $t + x is added to in place, with the results of ADD.
      {"$t := \"a\"; $t := $t + 1; $t := $T + \"b\"; $t := $t + $nothing; $t", "a1b"},
      {"$t := \"a\"; $u := $t; $t := $t + \"b\"; $u + $t", "aab"},
      {"$t := \"a\"; $t := $t + ($t := \"x\"); $t", "ax"},
      {"$t := 5; $t := $t + 1", "6"},
      {"$l := [1]; $t := \"a\"; $t := $t + $l", "Внутренняя ошибка скрипта@36"},
  };
  for (const Case& c : cases) EXPECT_EQ(RunText(root.get(), Cp(c.text)), Cp(c.result)) << c.text;
}

TEST(ScriptSystemTest, UseRunAgainInOneContextAddsTheUnitOnce) {
  auto root = TestRoot();
  TValueRef tree(ParseTree(root.get(), "USE STR"));
  TContext run(root.get());
  for (int pass = 0; pass < 3; ++pass) TValueRef(tree->Evaluate(&run));  // as a loop body would
  ASSERT_EQ(run.Parents().size(), 1u);  // the block's own context took the unit, and went
  TValue* use = TopItem(tree.get(), 0);
  for (int pass = 0; pass < 3; ++pass) TValueRef(use->Evaluate(&run));
  EXPECT_EQ(run.Parents().size(), 2u);  // the root and STR
  EXPECT_NE(TContext::FindFunction(&run, "LEN"), nullptr);
}

TEST(ScriptSystemTest, HostVariablesAreSharedWithTheScript) {
  auto root = TestRoot();
  TValueRef param(new TValueAtom(std::make_unique<TAtomString>("p")));
  SetScriptVar(root.get(), "PARAM", param.get(), true);
  EXPECT_EQ(GetScriptVar(root.get(), "PARAM"), param.get());
  EXPECT_EQ(RunText(root.get(), "$param + \"!\""), "p!");
  // A script assignment changes the host's variable where it lives.
  EXPECT_EQ(RunText(root.get(), "$PARAM := 7"), "7");
  EXPECT_EQ(AtomText(GetScriptVar(root.get(), "PARAM")), "7");
  EXPECT_EQ(GetScriptVar(root.get(), "NONE"), nullptr);
}

TEST(ScriptSystemTest, TheParseContextsEffectsDoNotReachTheRun) {
  auto root = TestRoot();
  TValueRef tree(ParseTree(root.get(), "USE STR; FUNC K() (LEN(\"ab\")); K()"));
  TContext runContext(root.get());
  EXPECT_EQ(TContext::FindFunction(&runContext, "K"), nullptr);
  TValueRef result(EvalScriptValue(&runContext, tree.get(), {}));
  EXPECT_EQ(AtomText(result.get()), "2");  // the run declared and imported them again itself
  // Run directly without the block's own run-time effects, the call finds nothing.
  TContext bareRun(root.get());
  EXPECT_THROW(TValueRef(TopItem(tree.get(), 2)->Evaluate(&bareRun)), EScript);
}

class ScriptLogTest : public testing::LogCaptureTest {};

TEST_F(ScriptLogTest, AnInnerErrorIsPlacedAtTheInnermostCallAndLoggedWithItsOwnText) {
  auto root = TestRoot();
  // The call of H, declared at parse time only, is the innermost call with a position (a left operand
  // would have none); it ends at column 7 of the third row.
  const std::string text = "$a := 1;\r\n(FUNC H() (1));\r\n1 + H()";
  EXPECT_EQ(RunText(root.get(), text), Cp("Внутренняя ошибка скрипта@35"));
  EXPECT_TRUE(Logged(kDebugChannel, Cp("Использование не объявленной Функции \"H\"")));
  const auto script = LinesOf(kScriptChannel);
  ASSERT_EQ(script.size(), 2u);
  EXPECT_EQ(script[0].text, Cp("Ошибка <col:7,row:3> Внутренняя ошибка скрипта"));
  EXPECT_EQ(script[1].text, "...$a := 1; (FUNC H() (1)); 1 + H()<!>...");
}

TEST_F(ScriptLogTest, ControlFlowIsNeverLogged) {
  auto root = TestRoot();
  EXPECT_EQ(RunText(root.get(), "FUNC G() (RETURN(1)); FOREACH [1, 2] DO (CONTINUE; BREAK); G(); BREAK"), "<nil>");
  EXPECT_TRUE(LinesOf(kDebugChannel).empty());
}

// A small stack for a worker thread; the optimised build needs about a fifth of it at the depth limits.
#if defined(__SANITIZE_ADDRESS__)  // GCC's AddressSanitizer
#define KX_SCRIPT_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)  // clang's
#define KX_SCRIPT_TEST_ASAN 1
#endif
#endif
#if defined(KX_SCRIPT_TEST_ASAN)
constexpr size_t kWorkerStack = 8u << 20;  // sanitizer frames are several times larger
#else
constexpr size_t kWorkerStack = 1u << 20;
#endif

// Runs the function on a thread with a stack of the given size, as a worker thread of a host might have.
void RunOnSmallStack(size_t stackBytes, const std::function<void()>& work) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, stackBytes);
  pthread_t thread;
  auto* task = new std::function<void()>(work);
  ASSERT_EQ(pthread_create(
                &thread, &attributes,
                [](void* arg) -> void* {
                  std::unique_ptr<std::function<void()>> job(static_cast<std::function<void()>*>(arg));
                  (*job)();
                  return nullptr;
                },
                task),
            0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
}

TEST_F(ScriptLogTest, EndlessRecursionStopsAtTheCallDepthLimit) {
  auto root = TestRoot();
  std::string result;
  RunOnSmallStack(kWorkerStack, [&] { result = RunText(root.get(), "FUNC F() (F()); F()"); });
  EXPECT_EQ(result, Cp("Внутренняя ошибка скрипта@14"));
  EXPECT_TRUE(Logged(kDebugChannel, kEvalDepthText));
  // Deep but finite recursion within the limit runs.
  RunOnSmallStack(kWorkerStack, [&] {
    result = RunText(root.get(), "FUNC D(N) (IF N = 0 THEN 0 ELSE D(N - 1) + 1); D(600)");
  });
  EXPECT_EQ(result, "600");
}

TEST(ScriptNestingTest, TheDeepestParsableTextRunsAndFreesOnAWorkerStack) {
  auto root = TestRoot();
  std::string result;
  // Each parenthesis is one level; the item inside is one more.
  const int depth = kMaxParseDepth - 1;
  std::string text = std::string(depth, '(') + "1" + std::string(depth, ')');
  RunOnSmallStack(kWorkerStack, [&] { result = RunText(root.get(), text); });
  EXPECT_EQ(result, "1");
}

}  // namespace
}  // namespace kx
