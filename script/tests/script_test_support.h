#pragma once
// Helpers of the script library's tests: a root with SYSTEM and a small stand-in STR unit, texts of
// parse results and of run results, and a fixture that captures the log.
#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/format.h"
#include "foundation/sys_log.h"
#include "platform/codepage.h"
#include "platform/sanitizers.h"
#include "script/function_parser.h"
#include "script/script_kinds.h"
#include "script/script_root.h"
#include "script/script_system.h"

namespace kx::testing {

// A UTF-8 text of a test as Windows-1251 bytes.
inline std::string Cp(const char* utf8) { return platform::Utf8ToCp1251(utf8); }

// A stand-in for the string unit: LEN(S) answers the length of its text.
class TFD_TestLen : public TFunctionDecl {
  KX_CLASS(TFD_TestLen, TFunctionDecl)

 public:
  TFD_TestLen() { Declare("LEN", "test", {"S"}); }
  TValue* Execute(TContext* context, TParams* params) override {
    return new TValueAtom(std::make_unique<TAtomFloat>(GetParamStr(params, context, "S").size()));
  }
  void GetResultPhys(TContext*, TParams*, TValuePhys& phys) override { SetFloatPhys(phys); }
  void GetParamPhys(int32_t, std::string_view, TValuePhys& phys) override { SetStringPhys(phys); }
};

class TTestStrUnit : public TFuncUnitCustom {
 public:
  TTestStrUnit() : TFuncUnitCustom("STR") {}

 protected:
  void RegisterFunctions(TContext* context) override { TContext::RegisterFunction(context, new TFD_TestLen); }
};

inline std::unique_ptr<TContext> TestRoot() {
  std::vector<std::unique_ptr<TFuncUnitCustom>> units;
  units.push_back(std::make_unique<TFuncUnitSystem>());
  units.push_back(std::make_unique<TTestStrUnit>());
  return CreateScriptRootContext(std::move(units), {kSystemUnitName});
}

// The tree of the text (a new reference), parsed in a throw-away child of the root as hosts do.
inline TValue* ParseTree(TContext* root, std::string_view text) {
  TContext parseContext(root);
  TFunctionParser parser;
  return parser.Parse(&parseContext, text);
}

// The top-level item of a parsed tree at the index (no new reference).
inline TValue* TopItem(TValue* tree, int32_t index) {
  auto* items = static_cast<TValueListSimple*>(static_cast<TValueFunction*>(tree)->Params().FindParam("LIST"));
  return items->Item(index);
}

// The text of the parsed tree's first top-level item (of the whole block with `whole`), or
// "error@position" with the message of an EParse. Parses in a throw-away child of the root.
inline std::string ParseText(TContext* root, std::string_view text, bool whole = false) {
  try {
    TValueRef tree(ParseTree(root, text));
    return ValueText(whole ? tree.get() : TopItem(tree.get(), 0));
  } catch (const EParse& e) {
    return e.Message + "@" + std::to_string(e.Position);
  }
}

// The text of the result of running the script, "error@position" for an EScript, "parse:error@position"
// for an EParse.
inline std::string RunText(TContext* root, std::string_view text) {
  try {
    TValueRef result(RunScriptText(root, text));
    return ValueText(result.get());
  } catch (const EParse& e) {
    return "parse:" + e.Message + "@" + std::to_string(e.Position);
  } catch (const EScript& e) {
    return e.Message + "@" + std::to_string(e.Position);
  }
}

// A small stack for a worker thread, as hosts give their workers.
#if defined(KX_ADDRESS_SANITIZER)
constexpr size_t kWorkerStack = 8u << 20;  // sanitizer frames are several times larger
#else
constexpr size_t kWorkerStack = 1u << 20;
#endif

// Runs the function on a thread with a stack of the given size, as a worker thread of a host might have.
inline void RunOnSmallStack(size_t stackBytes, const std::function<void()>& work) {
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

// Captures every log line while the test runs; the exception hook is installed.
class LogCaptureTest : public ::testing::Test {
 protected:
  struct Line {
    std::string channel, text;
  };
  static std::mutex& Lock() {
    static std::mutex lock;
    return lock;
  }
  static std::vector<Line>& Lines() {
    static std::vector<Line> lines;
    return lines;
  }
  void SetUp() override {
    DoneSysLogUnit();
    static const TLogSinkEntries sink{[](int32_t, const char*, const char*) -> int32_t { return 1; },
                                      [](const char* channel, int32_t, const char* text) {
                                        std::lock_guard lock(Lock());
                                        Lines().push_back({channel, text});
                                      },
                                      [] {}};
    capture_.emplace(&sink);
    InitSysLog(sloOption1);
    InitExceptionHook();
    InitScriptUnit();
    std::lock_guard lock(Lock());
    Lines().clear();
  }
  void TearDown() override {
    DoneExceptionHook();
    capture_.reset();
  }
  std::optional<TScopedLogSink> capture_;
  // Does a line of the channel hold the text?
  static bool Logged(std::string_view channel, std::string_view text) {
    std::lock_guard lock(Lock());
    for (const Line& line : Lines())
      if (line.channel == channel && line.text.find(text) != std::string::npos) return true;
    return false;
  }
  static std::vector<Line> LinesOf(std::string_view channel) {
    std::lock_guard lock(Lock());
    std::vector<Line> out;
    for (const Line& line : Lines())
      if (line.channel == channel) out.push_back(line);
    return out;
  }
};

}  // namespace kx::testing
