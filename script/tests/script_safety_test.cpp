// What no script can do to the process that runs it: lists inside themselves, lists nested without
// end, texts and lists without bound, memory running out, recursion without end on a small stack, and
// a script that never ends.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <new>
#include <thread>

#include "foundation/config.h"
#include "platform/sanitizers.h"
#include "platform/tests/temp_folder.h"
#include "script/list_unit.h"
#include "script/string_unit.h"
#include "objmodel/tests/object_test_support.h"
#include "script/tests/script_test_support.h"

namespace kx {
namespace {

using testing::Cp;
using testing::RunOnSmallStack;
using testing::RunText;

// ALIVE(): the number of lists alive in the process. FAIL(): runs out of memory.
class TFD_Alive : public TFunctionDecl {
  KX_CLASS(TFD_Alive, TFunctionDecl)

 public:
  TFD_Alive() { Declare("ALIVE", "test", {}); }
  TValue* Execute(TContext*, TParams*) override {
    return new TValueAtom(std::make_unique<TAtomFloat>(static_cast<long double>(ScriptListsAlive())));
  }
  void GetResultPhys(TContext*, TParams*, TValuePhys& phys) override { SetFloatPhys(phys); }
};

class TFD_Fail : public TFunctionDecl {
  KX_CLASS(TFD_Fail, TFunctionDecl)

 public:
  TFD_Fail() { Declare("FAIL", "test", {}); }
  TValue* Execute(TContext*, TParams*) override { throw std::bad_alloc(); }
  void GetResultPhys(TContext*, TParams*, TValuePhys& phys) override { SetAnyPhys(phys); }
};

std::unique_ptr<TContext> SafetyRoot() {
  auto root = CreateScriptRootContext(MakeScriptUnits<TFuncUnitSystem, TFuncUnitString, TFuncUnitList>(),
                                      {kSystemUnitName});
  TContext::RegisterFunction(root.get(), new TFD_Alive);
  TContext::RegisterFunction(root.get(), new TFD_Fail);
  return root;
}

std::string At(std::string_view text) { return "@" + std::to_string(text.size() + 1); }

// The size limit for the test's time.
class TScopedSizeLimit {
 public:
  explicit TScopedSizeLimit(int64_t bytes) : saved_(ScriptValueSizeLimit()) { SetScriptValueSizeLimit(bytes); }
  ~TScopedSizeLimit() { SetScriptValueSizeLimit(saved_); }

 private:
  int64_t saved_;
};

class ScriptSafetyTest : public testing::LogCaptureTest {};

// ---- lists inside themselves ----

TEST_F(ScriptSafetyTest, AListInsideItselfIsRefusedByCopiesAndTextForms) {
  auto root = SafetyRoot();
  const std::string internal = Cp("Внутренняя ошибка скрипта");
  for (const std::string text : {"USE LIST; $l := NEW(); PUSH($l, $l); NEW($l)",
                                 "USE LIST; $a := NEW(); $b := NEW(); PUSH($a, $b); PUSH($b, $a); NEW($a)"}) {
    EXPECT_EQ(RunText(root.get(), text), internal + At(text)) << text;
  }
  EXPECT_TRUE(Logged(kDebugChannel, kListContainsItselfText));
  TValueRef cyclic(RunScriptText(root.get(), "USE LIST; $a := NEW(); $b := NEW(); PUSH($a, $b); PUSH($b, $a); $a"));
  EXPECT_EQ(testing::PlainMessageOf([&] { ValueText(cyclic.get()); }), kListContainsItselfText);
  // A list held twice is no cycle: both copies are written.
  EXPECT_EQ(RunText(root.get(), "USE LIST; $s := NEW(); PUSH($s, 1); $l := NEW(); PUSH($l, $s); PUSH($l, $s); NEW($l)"),
            "<TValueListSimple: <TValueListSimple: 1>; <TValueListSimple: 1>>");
}

TEST_F(ScriptSafetyTest, ListsThatOnlyHoldOneAnotherAreFreed) {
  CollectScriptCycles();  // lists of earlier tests that only held one another
  const int64_t before = ScriptListsAlive();
  {
    TValueRef a(new TValueListSimple());
    TValueRef b(new TValueListSimple());
    static_cast<TValueListSimple*>(a.get())->Add(TValue::AddRef(b.get()));
    static_cast<TValueListSimple*>(b.get())->Add(TValue::AddRef(a.get()));
    TValue* kept = TValue::AddRef(b.get());
    a.reset();
    b.reset();
    CollectScriptCycles();
    EXPECT_EQ(ScriptListsAlive(), before + 2);  // held from outside through b
    TValue::Release(kept);
    CollectScriptCycles();
    EXPECT_EQ(ScriptListsAlive(), before);
  }
  // A script making many lists that contain themselves: they are freed while it runs.
  auto root = SafetyRoot();
  const std::string text =
      "USE LIST; $most := 0; $i := 0; "
      "WHILE $i < 30000 DO ($l := NEW(); PUSH($l, $l); IF ALIVE() > $most THEN $most := ALIVE(); $i := $i + 1); "
      "$most";
  const long double most = std::stold(RunText(root.get(), text));
  EXPECT_LT(most - before, 12000);  // a collection every 10,000 candidates, not 30,000 lists kept
  EXPECT_EQ(ScriptListsAlive(), before);
}

// ---- lists nested without end ----

TEST_F(ScriptSafetyTest, ListsNestedDeeplyAreCopiedWrittenAndFreedOnASmallStack) {
  auto root = SafetyRoot();
  const int64_t before = ScriptListsAlive();
  constexpr int kDepth = 200000;
  std::string copied, text;
  RunOnSmallStack(512u << 10, [&] {
    const std::string build = "USE LIST; $l := NEW(); $i := 0; WHILE $i < " + std::to_string(kDepth) +
                              " DO ($l := PUSH(NEW(), $l); $i := $i + 1); ";
    copied = RunText(root.get(), build + "COUNT(NEW($l))");
    TValueRef deep(RunScriptText(root.get(), build + "$l"));
    text = ValueText(deep.get());
    TValuePhys phys;
    deep->GetPhys(root.get(), phys);
    EXPECT_EQ(phys.Kind, vpList);
  });
  EXPECT_EQ(copied, "1");
  // Every level is "<TValueListSimple: " ... ">", the innermost list empty, so the text ends with the
  // innermost list's head and every level's ">".
  EXPECT_EQ(text.size(), size_t(kDepth + 1) * 20);
  EXPECT_TRUE(text.starts_with("<TValueListSimple: <TValueListSimple: "));
  EXPECT_TRUE(text.ends_with("<TValueListSimple: " + std::string(kDepth + 1, '>')));
  EXPECT_EQ(ScriptListsAlive(), before);
}

// ---- size and memory ----

TEST_F(ScriptSafetyTest, TextsAndListsOverTheSizeLimitAreRefusedBeforeTheyAreBuilt) {
  TScopedSizeLimit limit(1 << 20);
  auto root = SafetyRoot();
  const std::string tooLarge = Cp("Значение скрипта превышает допустимый размер (1048576 байт)");
  struct Case {
    std::string text;
    std::string result;
  };
  const std::string growing = "$t := \"x\"; WHILE TRUE DO $t := $t + $t";
  const std::string sums = "$t := \"x\"; WHILE TRUE DO $t := $t + ($t + \"\")";
  const std::string joined = "USE STR; $t := \"x\"; WHILE TRUE DO $t := JOIN([$t, $t], \"\")";
  const std::string formatted = "USE STR; $t := \"x\"; WHILE TRUE DO $t := FORMAT(\"%1%1\", [$t])";
  const std::string pushed = "USE LIST; $l := NEW(); WHILE TRUE DO PUSH($l, 1)";
  const Case cases[] = {
      {growing, tooLarge + "@" + std::to_string(growing.size() + 1)},
      {sums, tooLarge + "@" + std::to_string(sums.size() + 1)},
      {joined, tooLarge + "@" + std::to_string(joined.size() + 1)},
      {formatted, tooLarge + "@" + std::to_string(formatted.size() + 1)},
      {pushed, tooLarge + "@" + std::to_string(pushed.size() + 1)},
  };
  for (const Case& c : cases) EXPECT_EQ(RunText(root.get(), c.text), c.result) << c.text;
}

TEST_F(ScriptSafetyTest, TheSizeLimitComesFromTheConfiguration) {
  TScopedSizeLimit saved(0);
  testing::TempFolder temp;
  std::ofstream(temp.Path() / "config.ini", std::ios::binary) << "[script]\r\nMaxValueSize=4096\r\n";
  FreeAppConfig();
  LoadScriptValueSizeLimit();
  EXPECT_EQ(ScriptValueSizeLimit(), 4096);
  auto root = SafetyRoot();
  const std::string text = "$t := \"x\"; WHILE TRUE DO $t := $t + $t";
  EXPECT_EQ(RunText(root.get(), text), Cp("Значение скрипта превышает допустимый размер (4096 байт)") + At(text));
  // Without the key the default holds.
  std::filesystem::remove(temp.Path() / "config.ini");
  FreeAppConfig();
  LoadScriptValueSizeLimit();
  EXPECT_EQ(ScriptValueSizeLimit(), kDefaultMaxValueSize);
  FreeAppConfig();
}

TEST_F(ScriptSafetyTest, RunningOutOfMemoryIsAPositionedScriptError) {
  auto root = SafetyRoot();
  const std::string text = "1 + FAIL()";
  EXPECT_EQ(RunText(root.get(), text), Cp("Внутренняя ошибка скрипта") + At(text));
}

#if !defined(KX_ADDRESS_SANITIZER) && !defined(KX_THREAD_SANITIZER)
// Memory of the process (virtual, in bytes) from /proc.
size_t VirtualMemory() {
  std::ifstream statm("/proc/self/statm");
  size_t pages = 0;
  statm >> pages;
  return pages * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

TEST(ScriptMemoryDeathTest, AScriptThatExhaustsMemoryEndsWithAnErrorAndTheProcessGoesOn) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        // The process may take 256 MiB more; the script doubles a text without a size limit.
        rlimit limit{};
        limit.rlim_cur = limit.rlim_max = VirtualMemory() + (256u << 20);
        setrlimit(RLIMIT_AS, &limit);
        SetScriptValueSizeLimit(INT64_MAX);
        auto root = SafetyRoot();
        const std::string text = "$t := \"x\"; WHILE TRUE DO $t := $t + $t";
        const std::string result = RunText(root.get(), text);
        std::fprintf(stderr, "%s", result.c_str());
        std::exit(result == Cp("Внутренняя ошибка скрипта") + At(text) ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}
#endif

// ---- recursion on a small stack ----

TEST_F(ScriptSafetyTest, EndlessRecursionThroughUnitsStopsOnASmallStack) {
  auto root = SafetyRoot();
  // The error is placed at the call on the way that found the stack short.
  const std::string internal = Cp("Внутренняя ошибка скрипта") + "@";
  struct Case {
    std::string text;
    std::string resultStart;
  };
  const Case cases[] = {
      {"FUNC F() (F()); F()", internal + "14"},
      {"USE STR; FUNC F() (JOIN([F()], \",\")); F()", internal},
      {"USE LIST; FUNC F() (INDEXOF([1], F() = 1)); F()", internal},
      // FORMAT writes a failing item as its error mark, so the recursion ends with that text.
      {"USE STR; FUNC F() (FORMAT(\"%1\", [F()])); F()", std::string(kFormatErrorText)},
  };
  for (const Case& c : cases) {
    std::string result;
    RunOnSmallStack(256u << 10, [&] { result = RunText(root.get(), c.text); });
    EXPECT_TRUE(result.starts_with(c.resultStart)) << c.text << ": " << result;
  }
  EXPECT_TRUE(Logged(kDebugChannel, kEvalDepthText));
}

// ---- a script that never ends ----

TEST_F(ScriptSafetyTest, AHostStopsARunningScript) {
  auto root = SafetyRoot();
  const std::string loop = "WHILE TRUE DO 1";
  const std::string counting = "$i := 0; WHILE TRUE DO $i := $i + 1";
  const std::string calls = "FUNC F(N) (IF N = 0 THEN 0 ELSE F(N - 1) + F(N - 1)); F(60)";
  for (const std::string& text : {loop, counting, calls}) {
    TScriptCancel cancel;
    std::string result;
    std::thread worker([&] {
      TScopedScriptCancel cancelling(&cancel);
      result = RunText(root.get(), text);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    cancel.Request();
    worker.join();
    EXPECT_TRUE(result.starts_with(std::string(kCancelledText) + "@")) << text << ": " << result;
  }
}

}  // namespace
}  // namespace kx
