// The script language against Lua 5.4 (through its C library) on the same tasks, each pair in one run:
// compiling a generated 1 MB script, a loop of arithmetic, recursive Fibonacci, summing a list, building
// a long text from numbers, a loop whose every pass ends with CONTINUE, and the string programs:
// formatting 100,000 numbers, splitting and joining a 1 MB text, upper-casing it. The Lua side is written as a
// Lua programmer would write it (locals, numeric for, table.concat).
#include <benchmark/benchmark.h>

#include <lua.hpp>

#include <memory>
#include <string>

#include "foundation/sys_log.h"
#include "script/function_parser.h"
#include "script/script_root.h"
#include "script/list_unit.h"
#include "script/script_system.h"
#include "script/string_unit.h"

using namespace kx;

namespace {

// ---- our side ----

struct TScriptHost {
  // As in the program: the exception hook is installed (the log itself is not started here).
  TScriptHost() {
    InitExceptionHook();
    InitScriptUnit();
    root = CreateScriptRootContext(MakeScriptUnits<TFuncUnitSystem, TFuncUnitString, TFuncUnitList>(), {kSystemUnitName});
  }
  std::unique_ptr<TContext> root;
};

TScriptHost& Host() {
  static TScriptHost host;
  return host;
}

// Parses once (outside the timing) and evaluates the tree on every iteration in a fresh run context.
void RunScript(benchmark::State& state, const std::string& text, const std::string& expected) {
  TContext parseContext(Host().root.get());
  TFunctionParser parser;
  TValueRef tree(parser.Parse(&parseContext, text));
  for (auto _ : state) {
    TContext run(Host().root.get());
    TValueRef result(EvalScriptValue(&run, tree.get(), text));
    if (AtomText(result.get()) != expected) state.SkipWithError(("unexpected result " + ValueText(result.get())).c_str());
  }
}

// ---- Lua side ----

struct TLua {
  TLua() : state(luaL_newstate()) { luaL_openlibs(state); }
  ~TLua() { lua_close(state); }
  lua_State* state;
};

// Compiles the chunk once and calls it on every iteration; the chunk returns its result as text.
void CallLuaChunk(benchmark::State& state, TLua& lua, const std::string& chunk, const std::string& expected) {
  if (luaL_loadbuffer(lua.state, chunk.data(), chunk.size(), "bench") != LUA_OK) {
    state.SkipWithError(lua_tostring(lua.state, -1));
    return;
  }
  const int function = luaL_ref(lua.state, LUA_REGISTRYINDEX);
  for (auto _ : state) {
    lua_rawgeti(lua.state, LUA_REGISTRYINDEX, function);
    if (lua_pcall(lua.state, 0, 1, 0) != LUA_OK) {
      state.SkipWithError(lua_tostring(lua.state, -1));
      return;
    }
    const char* text = luaL_tolstring(lua.state, -1, nullptr);
    if (expected != text) state.SkipWithError((std::string("unexpected Lua result ") + text).c_str());
    lua_pop(lua.state, 2);
  }
}

// CallLuaChunk in a fresh state; `setup` runs once before, outside the timing.
void RunLua(benchmark::State& state, const std::string& chunk, const std::string& expected,
            const std::string& setup = {}) {
  TLua lua;
  if (!setup.empty() && luaL_dostring(lua.state, setup.c_str()) != LUA_OK) {
    state.SkipWithError(lua_tostring(lua.state, -1));
    return;
  }
  CallLuaChunk(state, lua, chunk, expected);
}

// ---- compiling 1 MB ----

constexpr size_t kScriptBytes = 1 << 20;

const std::string& GeneratedScript() {
  static const std::string text = [] {
    std::string s;
    for (int i = 0; s.size() < kScriptBytes; ++i) {
      const std::string n = std::to_string(i);
      s += "$x" + n + " := $a + 2 * $b - MOD($c, 7) + 1.5; // item " + n + "\r\n";
      s += "IF $x" + n + " > 10 AND NOT $flag THEN $y := \"text " + n + "\" ELSE $y := [$x" + n + ", 3];\r\n";
    }
    return s;
  }();
  return text;
}

const std::string& GeneratedLua() {
  static const std::string text = [] {
    std::string s;
    for (int i = 0; s.size() < kScriptBytes; ++i) {
      const std::string n = std::to_string(i);
      s += "x" + n + " = a + 2 * b - math.fmod(c, 7) + 1.5 -- item " + n + "\r\n";
      s += "if x" + n + " > 10 and not flag then y = \"text " + n + "\" else y = {x" + n + ", 3} end\r\n";
    }
    return s;
  }();
  return text;
}

void BM_ParseScript1MB(benchmark::State& state) {
  const std::string& text = GeneratedScript();
  for (auto _ : state) {
    TContext parseContext(Host().root.get());
    TFunctionParser parser;
    TValueRef tree(parser.Parse(&parseContext, text));
    benchmark::DoNotOptimize(tree.get());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseScript1MB)->Unit(benchmark::kMillisecond);

void BM_LuaCompile1MB(benchmark::State& state) {
  const std::string& text = GeneratedLua();
  TLua lua;
  for (auto _ : state) {
    if (luaL_loadbuffer(lua.state, text.data(), text.size(), "bench") != LUA_OK) {
      state.SkipWithError(lua_tostring(lua.state, -1));
      return;
    }
    lua_pop(lua.state, 1);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_LuaCompile1MB)->Unit(benchmark::kMillisecond);

// ---- running ----

void BM_ScriptWhileArithmetic(benchmark::State& state) {
  RunScript(state,
            "$i := 0; $s := 0; WHILE $i < 1000000 DO ($s := $s + $i * 2 - 1; $i := $i + 1); $s",
            "999998000000");
}
BENCHMARK(BM_ScriptWhileArithmetic)->Unit(benchmark::kMillisecond);

void BM_LuaWhileArithmetic(benchmark::State& state) {
  RunLua(state,
         "local i, s = 0, 0 while i < 1000000 do s = s + i * 2 - 1; i = i + 1 end return string.format('%d', s)",
         "999998000000");
}
BENCHMARK(BM_LuaWhileArithmetic)->Unit(benchmark::kMillisecond);

void BM_ScriptFibonacci20(benchmark::State& state) {
  RunScript(state,
            "FUNC FIB(N) (NEWVAR(\"n\", N); IF $n < 2 THEN $n ELSE FIB($n - 1) + FIB($n - 2)); FIB(20)", "6765");
}
BENCHMARK(BM_ScriptFibonacci20)->Unit(benchmark::kMillisecond);

void BM_LuaFibonacci20(benchmark::State& state) {
  RunLua(state, "local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end return fib(20)",
         "6765");
}
BENCHMARK(BM_LuaFibonacci20)->Unit(benchmark::kMillisecond);

constexpr int kListSize = 100000;

void BM_ScriptForeachSum(benchmark::State& state) {
  TValueRef list(new TValueListSimple());
  for (int i = 0; i < kListSize; ++i)
    static_cast<TValueListSimple*>(list.get())->Add(new TValueAtom(std::make_unique<TAtomFloat>(i)));
  SetScriptVar(Host().root.get(), "NUMBERS", list.get(), true);
  RunScript(state, "$s := 0; FOREACH $NUMBERS DO ($s := $s + $CUR); $s", "4999950000");
  SetScriptVar(Host().root.get(), "NUMBERS", nullptr, true);
}
BENCHMARK(BM_ScriptForeachSum)->Unit(benchmark::kMillisecond);

void BM_LuaForeachSum(benchmark::State& state) {
  RunLua(state, "local s = 0 for _, v in ipairs(numbers) do s = s + v end return string.format('%d', s)",
         "4999950000", "numbers = {} for i = 0, 99999 do numbers[#numbers + 1] = i end");
}
BENCHMARK(BM_LuaForeachSum)->Unit(benchmark::kMillisecond);

void BM_ScriptTextOfNumbers(benchmark::State& state) {
  RunScript(state,
            "$t := \"\"; $u := \"\"; $i := 0; WHILE $i < 100000 DO ($t := $t + $i; $u := $u + $i; $i := $i + 1); "
            "$t = $u",
            "true");
}
BENCHMARK(BM_ScriptTextOfNumbers)->Unit(benchmark::kMillisecond);

void BM_LuaTextOfNumbers(benchmark::State& state) {
  RunLua(state,
         "local a, b = {}, {} for i = 0, 99999 do a[#a + 1] = i; b[#b + 1] = i end "
         "return tostring(table.concat(a) == table.concat(b))",
         "true");
}
BENCHMARK(BM_LuaTextOfNumbers)->Unit(benchmark::kMillisecond);

void BM_ScriptContinueEveryPass(benchmark::State& state) {
  RunScript(state, "$i := 0; WHILE $i < 100000 DO ($i := $i + 1; CONTINUE); $i", "100000");
}
BENCHMARK(BM_ScriptContinueEveryPass)->Unit(benchmark::kMillisecond);

void BM_LuaContinueEveryPass(benchmark::State& state) {
  RunLua(state, "local i = 0 while i < 100000 do i = i + 1 goto continue ::continue:: end return string.format('%d', i)",
         "100000");
}
BENCHMARK(BM_LuaContinueEveryPass)->Unit(benchmark::kMillisecond);

// ---- strings ----

void BM_ScriptFormatNumbers(benchmark::State& state) {
  RunScript(state,
            "USE STR; $i := 0; $s := \"\"; WHILE $i < 100000 DO ($s := FORMAT(\"n=%1, %2%%\", [$i, $i * 2]); $i := $i + 1); $s",
            "n=99999, 199998%");
}
BENCHMARK(BM_ScriptFormatNumbers)->Unit(benchmark::kMillisecond);

void BM_LuaFormatNumbers(benchmark::State& state) {
  RunLua(state, "local s for i = 0, 99999 do s = string.format('n=%d, %d%%', i, i * 2) end return s",
         "n=99999, 199998%");
}
BENCHMARK(BM_LuaFormatNumbers)->Unit(benchmark::kMillisecond);

// "w0;w1;w2;..." up to 1 MB, no empty pieces.
const std::string& WordsText() {
  static const std::string text = [] {
    std::string s;
    for (int i = 0; s.size() < kScriptBytes; ++i) s += (i ? ";w" : "w") + std::to_string(i);
    return s;
  }();
  return text;
}

// Sets $TEXT of the root (and `text` of Lua) to the 1 MB text for the run.
void RunScriptOnText(benchmark::State& state, const std::string& script, const std::string& expected) {
  TValueRef text(new TValueAtom(std::make_unique<TAtomString>(WordsText())));
  SetScriptVar(Host().root.get(), "TEXT", text.get(), true);
  RunScript(state, script, expected);
  SetScriptVar(Host().root.get(), "TEXT", nullptr, true);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * WordsText().size()));
}

// Lua gets the text as the global `text`, set before the chunk is compiled.
void RunLuaWithText(benchmark::State& state, const std::string& chunk, const std::string& expected) {
  TLua lua;
  lua_pushlstring(lua.state, WordsText().data(), WordsText().size());
  lua_setglobal(lua.state, "text");
  CallLuaChunk(state, lua, chunk, expected);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * WordsText().size()));
}

void BM_ScriptSplitJoin1MB(benchmark::State& state) {
  RunScriptOnText(state, "USE STR; LEN(JOIN(SPLIT($TEXT, \";\"), \";\"))", std::to_string(WordsText().size()));
}
BENCHMARK(BM_ScriptSplitJoin1MB)->Unit(benchmark::kMillisecond);

void BM_LuaSplitJoin1MB(benchmark::State& state) {
  RunLuaWithText(state,
                 "local t = {} for w in text:gmatch('[^;]+') do t[#t + 1] = w end return #table.concat(t, ';')",
                 std::to_string(WordsText().size()));
}
BENCHMARK(BM_LuaSplitJoin1MB)->Unit(benchmark::kMillisecond);

void BM_ScriptUpper1MB(benchmark::State& state) {
  RunScriptOnText(state, "USE STR; LEN(UPPER($TEXT))", std::to_string(WordsText().size()));
}
BENCHMARK(BM_ScriptUpper1MB)->Unit(benchmark::kMillisecond);

void BM_LuaUpper1MB(benchmark::State& state) {
  RunLuaWithText(state, "return #string.upper(text)", std::to_string(WordsText().size()));
}
BENCHMARK(BM_LuaUpper1MB)->Unit(benchmark::kMillisecond);

}  // namespace
