// The script language against Lua 5.4 (through its C library) on the same tasks, each pair in one run:
// compiling a generated 1 MB script, a loop of arithmetic, recursive Fibonacci, summing a list, building
// a long text from numbers, a loop whose every pass ends with CONTINUE, and the string programs:
// formatting 100,000 numbers, splitting and joining a 1 MB text, upper-casing it. The Lua side is written as a
// Lua programmer would write it (locals, numeric for, table.concat).
//
// Then the programs measured three ways in the same run, the script, Lua and the same program in C++
// (BM_Program<Name>/Script, /Lua, /Cpp): a counting loop, Fibonacci with the parameter read directly,
// building a text of numbers in the natural forms (at two sizes, to show the cost is linear in the
// pieces), a merge sort written by hand, and date arithmetic. Compare the CPU times of one program's
// three lines; on a busy machine take medians of repetitions (--benchmark_repetitions).
//
// Last, stored data: a script reading one attribute of 10,000 stored objects with DB's GET inside one
// TRANSREAD, against SQLite (WAL) selecting the same values by primary key in one read transaction.
#include <benchmark/benchmark.h>

#include <lua.hpp>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/sqlite_bench.h"
#include "engine/tests/view_actions.h"
#include "engine/tests/view_session.h"
#include "engine/tuple_reader.h"
#include "foundation/sys_log.h"
#include "script_runtime/script_param_rec.h"
#include "script/function_parser.h"
#include "script/script_root.h"
#include "script/date_debug_units.h"
#include "script/db_unit.h"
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
    root = CreateScriptRootContext(MakeScriptUnits<TFuncUnitSystem, TFuncUnitString, TFuncUnitList, TFuncUnitDate>(),
                                   {kSystemUnitName});
  }
  // Contexts made over this root see the variables set on it, which is how the benchmarks hand
  // data such as $NUMBERS, $TEXT and $DATA to a script. The host is static, so whatever is set
  // here stays until it is replaced.
  std::unique_ptr<TContext> root;
};

// Built on the first call and kept to the end of the process. RunScript calls it before its timed
// loop, so building the units does not count towards a script's running time there.
TScriptHost& Host() {
  static TScriptHost host;
  return host;
}

// Parses once (outside the timing) and evaluates the tree on every iteration in a fresh run context.
void RunScript(benchmark::State& state, const std::string& text, const std::string& expected) {
  // The tree is parsed in a context of its own and then evaluated in others, so the script must
  // find its outside variables on the root and not in this context. Variables have to be set on
  // the root before RunScript is called.
  TContext parseContext(Host().root.get());
  TFunctionParser parser;
  TValueRef tree(parser.Parse(&parseContext, text));
  for (auto _ : state) {
    TContext run(Host().root.get());
    TValueRef result(EvalScriptValue(&run, tree.get(), text));
    // The answer is compared as text, so the way a number is printed matters as well as its value.
    // SkipWithError marks the run as failed but does not leave the scope: the pass goes on to its
    // end.
    if (AtomText(result.get()) != expected) state.SkipWithError(("unexpected result " + ValueText(result.get())).c_str());
  }
}

// ---- Lua side ----

struct TLua {
  // The standard libraries are opened because the chunks use string, table and os functions. The
  // object owns its state and closes it in the destructor, so hand it on by reference, as
  // CallLuaChunk takes it.
  TLua() : state(luaL_newstate()) { luaL_openlibs(state); }
  ~TLua() { lua_close(state); }
  lua_State* state;
};

// Compiles the chunk once and calls it on every iteration; the chunk returns its result as text.
void CallLuaChunk(benchmark::State& state, TLua& lua, const std::string& chunk, const std::string& expected) {
  // On success this leaves the compiled function on the Lua stack, on failure the error message.
  // That is why the message is read from index -1.
  if (luaL_loadbuffer(lua.state, chunk.data(), chunk.size(), "bench") != LUA_OK) {
    state.SkipWithError(lua_tostring(lua.state, -1));
    return;
  }
  // A call takes its function off the stack, so the function is kept in the registry under an
  // integer key and pushed again on every pass. luaL_ref itself pops it, which leaves the stack
  // empty before the loop.
  const int function = luaL_ref(lua.state, LUA_REGISTRYINDEX);
  for (auto _ : state) {
    lua_rawgeti(lua.state, LUA_REGISTRYINDEX, function);
    // No arguments, one result, no message handler. The function is consumed and replaced either
    // by the chunk's result or by an error message.
    if (lua_pcall(lua.state, 0, 1, 0) != LUA_OK) {
      state.SkipWithError(lua_tostring(lua.state, -1));
      return;
    }
    // luaL_tolstring leaves the result where it is and pushes its text above it, hence the pop of
    // two values below. The pointer is good while the text is on the stack, so the comparison must
    // come before the pop.
    const char* text = luaL_tolstring(lua.state, -1, nullptr);
    if (expected != text) state.SkipWithError((std::string("unexpected Lua result ") + text).c_str());
    lua_pop(lua.state, 2);
  }
}

// CallLuaChunk in a fresh state; `setup` runs once before, outside the timing.
void RunLua(benchmark::State& state, const std::string& chunk, const std::string& expected,
            const std::string& setup = {}) {
  // Setup and chunk run in the same state, so globals made by `setup` are visible to the chunk.
  // The state is new for each call, and nothing is left over for the next benchmark.
  TLua lua;
  if (!setup.empty() && luaL_dostring(lua.state, setup.c_str()) != LUA_OK) {
    state.SkipWithError(lua_tostring(lua.state, -1));
    return;
  }
  CallLuaChunk(state, lua, chunk, expected);
}

// ---- compiling 1 MB ----

constexpr size_t kScriptBytes = 1 << 20;

// Two lines per item, with the item number in the variable name, the comment and the text literal,
// so that names and literals keep changing through the script. The size is tested before an item
// is added, so the text ends slightly above 1 MB. The script is parsed and not run: $a, $b, $c and
// $flag have no values.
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

// The same two statements in Lua. This text also grows to the byte limit and not to a number of
// items, so the two sides are to be compared by bytes per second. The names are globals because a
// Lua function may have no more than 200 local variables.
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

// Context, parser and tree are locals of the loop body, so the time of a pass includes creating
// and freeing them as well as the parsing.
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
    // Compiling pushes a function that is not called here. Without the pop the stack would grow by
    // one value a pass.
    lua_pop(lua.state, 1);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_LuaCompile1MB)->Unit(benchmark::kMillisecond);

// ---- running ----

void BM_ScriptWhileArithmetic(benchmark::State& state) {
  // The sum of 2i - 1 for i from 0 to 999,999 is 999,999,000,000 - 1,000,000 = 999,998,000,000.
  RunScript(state,
            "$i := 0; $s := 0; WHILE $i < 1000000 DO ($s := $s + $i * 2 - 1; $i := $i + 1); $s",
            "999998000000");
}
BENCHMARK(BM_ScriptWhileArithmetic)->Unit(benchmark::kMillisecond);

void BM_LuaWhileArithmetic(benchmark::State& state) {
  // Uses a while loop like the script, so that both sides do the same tests and additions. '%d'
  // prints the sum without a fraction or an exponent, which the comparison of texts needs.
  RunLua(state,
         "local i, s = 0, 0 while i < 1000000 do s = s + i * 2 - 1; i = i + 1 end return string.format('%d', s)",
         "999998000000");
}
BENCHMARK(BM_LuaWhileArithmetic)->Unit(benchmark::kMillisecond);

void BM_ScriptFibonacci20(benchmark::State& state) {
  // The parameter is first put into a variable through NEWVAR and read as $n, while the Fibonacci
  // program further down reads N itself. FIB(20) makes 2 * 10,946 - 1 = 21,891 calls.
  RunScript(state,
            "FUNC FIB(N) (NEWVAR(\"n\", N); IF $n < 2 THEN $n ELSE FIB($n - 1) + FIB($n - 2)); FIB(20)", "6765");
}
BENCHMARK(BM_ScriptFibonacci20)->Unit(benchmark::kMillisecond);

void BM_LuaFibonacci20(benchmark::State& state) {
  RunLua(state, "local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end return fib(20)",
         "6765");
}
BENCHMARK(BM_LuaFibonacci20)->Unit(benchmark::kMillisecond);

// The Lua setup text spells the last number, 99999, and both benchmarks spell the sum, 99,999 *
// 100,000 / 2 = 4,999,950,000. Changing the size means changing these as well.
constexpr int kListSize = 100000;

void BM_ScriptForeachSum(benchmark::State& state) {
  TValueRef list(new TValueListSimple());
  for (int i = 0; i < kListSize; ++i)
    static_cast<TValueListSimple*>(list.get())->Add(new TValueAtom(std::make_unique<TAtomFloat>(i)));
  // The list is built and set before RunScript, so making its 100,000 atoms is outside the timing.
  SetScriptVar(Host().root.get(), "NUMBERS", list.get(), true);
  RunScript(state, "$s := 0; FOREACH $NUMBERS DO ($s := $s + $CUR); $s", "4999950000");
  // The root is shared by later benchmarks, so the variable is set to null after the run and they
  // do not find this list under NUMBERS.
  SetScriptVar(Host().root.get(), "NUMBERS", nullptr, true);
}
BENCHMARK(BM_ScriptForeachSum)->Unit(benchmark::kMillisecond);

void BM_LuaForeachSum(benchmark::State& state) {
  // The last argument is the setup, which fills the table before the timing starts, as the
  // script's list is filled.
  RunLua(state, "local s = 0 for _, v in ipairs(numbers) do s = s + v end return string.format('%d', s)",
         "4999950000", "numbers = {} for i = 0, 99999 do numbers[#numbers + 1] = i end");
}
BENCHMARK(BM_LuaForeachSum)->Unit(benchmark::kMillisecond);

void BM_ScriptTextOfNumbers(benchmark::State& state) {
  // Two texts grow in turn, and comparing them at the end reads both in full. Each holds the
  // digits of 0 to 99,999: 10 + 180 + 2,700 + 36,000 + 450,000 = 488,890 characters.
  RunScript(state,
            "$t := \"\"; $u := \"\"; $i := 0; WHILE $i < 100000 DO ($t := $t + $i; $u := $u + $i; $i := $i + 1); "
            "$t = $u",
            "true");
}
BENCHMARK(BM_ScriptTextOfNumbers)->Unit(benchmark::kMillisecond);

void BM_LuaTextOfNumbers(benchmark::State& state) {
  // The numbers are collected in tables and joined once, because appending to a Lua string copies
  // the whole string each time.
  RunLua(state,
         "local a, b = {}, {} for i = 0, 99999 do a[#a + 1] = i; b[#b + 1] = i end "
         "return tostring(table.concat(a) == table.concat(b))",
         "true");
}
BENCHMARK(BM_LuaTextOfNumbers)->Unit(benchmark::kMillisecond);

void BM_ScriptContinueEveryPass(benchmark::State& state) {
  // The counter is raised before CONTINUE. After it, the step would be skipped and the loop would
  // not end.
  RunScript(state, "$i := 0; WHILE $i < 100000 DO ($i := $i + 1; CONTINUE); $i", "100000");
}
BENCHMARK(BM_ScriptContinueEveryPass)->Unit(benchmark::kMillisecond);

void BM_LuaContinueEveryPass(benchmark::State& state) {
  // Lua has no continue statement; a goto to a label at the end of the body does the same.
  RunLua(state, "local i = 0 while i < 100000 do i = i + 1 goto continue ::continue:: end return string.format('%d', i)",
         "100000");
}
BENCHMARK(BM_LuaContinueEveryPass)->Unit(benchmark::kMillisecond);

// ---- strings ----

void BM_ScriptFormatNumbers(benchmark::State& state) {
  // %1 and %2 pick the list's elements by position and %% gives one percent sign. Each pass
  // replaces $s, so the answer is the text for the last number: 99,999 and its double, 199,998.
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
  // The separator goes before every word but the first, so the text does not end with one. The
  // loop stops at 144,961 words, the last being w144960, with 1,048,577 bytes: one above the
  // limit. The callers take the expected length from size() and not from the limit.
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
  // Set before RunScript parses and runs the script, and put back to null after it, since the root
  // outlives this benchmark.
  SetScriptVar(Host().root.get(), "TEXT", text.get(), true);
  RunScript(state, script, expected);
  SetScriptVar(Host().root.get(), "TEXT", nullptr, true);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * WordsText().size()));
}

// Lua gets the text as the global `text`, set before the chunk is compiled.
void RunLuaWithText(benchmark::State& state, const std::string& chunk, const std::string& expected) {
  TLua lua;
  // Lua takes its own copy of the bytes here, before the loop, so copying 1 MB into the state is
  // not timed. lua_setglobal pops the value again.
  lua_pushlstring(lua.state, WordsText().data(), WordsText().size());
  lua_setglobal(lua.state, "text");
  CallLuaChunk(state, lua, chunk, expected);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * WordsText().size()));
}

void BM_ScriptSplitJoin1MB(benchmark::State& state) {
  // Splitting and joining with the same separator gives the text back, so the expected answer is
  // the length of the input.
  RunScriptOnText(state, "USE STR; LEN(JOIN(SPLIT($TEXT, \";\"), \";\"))", std::to_string(WordsText().size()));
}
BENCHMARK(BM_ScriptSplitJoin1MB)->Unit(benchmark::kMillisecond);

void BM_LuaSplitJoin1MB(benchmark::State& state) {
  // The pattern [^;]+ matches runs of one or more characters and would drop empty pieces. The text
  // has none, so the number of pieces and the joined length agree with the script's.
  RunLuaWithText(state,
                 "local t = {} for w in text:gmatch('[^;]+') do t[#t + 1] = w end return #table.concat(t, ';')",
                 std::to_string(WordsText().size()));
}
BENCHMARK(BM_LuaSplitJoin1MB)->Unit(benchmark::kMillisecond);

void BM_ScriptUpper1MB(benchmark::State& state) {
  // The text is plain ASCII letters, digits and semicolons, so upper-casing keeps its length and
  // the input's size is the expected answer.
  RunScriptOnText(state, "USE STR; LEN(UPPER($TEXT))", std::to_string(WordsText().size()));
}
BENCHMARK(BM_ScriptUpper1MB)->Unit(benchmark::kMillisecond);

void BM_LuaUpper1MB(benchmark::State& state) {
  RunLuaWithText(state, "return #string.upper(text)", std::to_string(WordsText().size()));
}
BENCHMARK(BM_LuaUpper1MB)->Unit(benchmark::kMillisecond);

// ---- programs: the script, Lua and C++ ----

// Keeps the optimiser from computing a C++ program's answer at compile time.
template <class T>
T Opaque(T value) {
  benchmark::DoNotOptimize(value);
  return value;
}

// Takes the answer as text so that a C++ program is held to the same expected string as the script
// and Lua. Turning the number into text is part of the timed pass on this side too.
void CheckCpp(benchmark::State& state, const std::string& answer, const std::string& expected) {
  if (answer != expected) state.SkipWithError(("unexpected C++ result " + answer).c_str());
}

// Counting loop.

void BM_ProgramCountingLoop_Script(benchmark::State& state) {
  RunScript(state, "$i := 0; WHILE $i < 1000000 DO $i := $i + 1; $i", "1000000");
}
BENCHMARK(BM_ProgramCountingLoop_Script)->Unit(benchmark::kMillisecond);

void BM_ProgramCountingLoop_Lua(benchmark::State& state) {
  RunLua(state, "local i = 0 while i < 1000000 do i = i + 1 end return string.format('%d', i)", "1000000");
}
BENCHMARK(BM_ProgramCountingLoop_Lua)->Unit(benchmark::kMillisecond);

void BM_ProgramCountingLoop_Cpp(benchmark::State& state) {
  for (auto _ : state) {
    // The limit and each new value of i go through Opaque. With the limit alone hidden, the
    // compiler could still replace the million additions by one assignment.
    const int64_t limit = Opaque<int64_t>(1000000);
    int64_t i = 0;
    while (i < limit) i = Opaque(i + 1);
    CheckCpp(state, std::to_string(i), "1000000");
  }
}
BENCHMARK(BM_ProgramCountingLoop_Cpp)->Unit(benchmark::kMillisecond);

// Fibonacci, the parameter read directly.

void BM_ProgramFibonacci25_Script(benchmark::State& state) {
  // The same recursion as above without the extra variable. FIB(25) makes 2 * 121,393 - 1 =
  // 242,785 calls.
  RunScript(state, "FUNC FIB(N) (IF N < 2 THEN N ELSE FIB(N - 1) + FIB(N - 2)); FIB(25)", "75025");
}
BENCHMARK(BM_ProgramFibonacci25_Script)->Unit(benchmark::kMillisecond);

void BM_ProgramFibonacci25_Lua(benchmark::State& state) {
  RunLua(state, "local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end return fib(25)",
         "75025");
}
BENCHMARK(BM_ProgramFibonacci25_Lua)->Unit(benchmark::kMillisecond);

// Plain double recursion, kept free of any table of results so that it makes the same calls as the
// script and Lua functions. Below 2 it returns n itself, which ends the recursion.
int64_t CppFibonacci(int64_t n) { return n < 2 ? n : CppFibonacci(n - 1) + CppFibonacci(n - 2); }

void BM_ProgramFibonacci25_Cpp(benchmark::State& state) {
  for (auto _ : state) CheckCpp(state, std::to_string(CppFibonacci(Opaque<int64_t>(25))), "75025");
}
BENCHMARK(BM_ProgramFibonacci25_Cpp)->Unit(benchmark::kMillisecond);

// Building a text of N numbers, each followed by a comma, in the forms a script author writes; the
// answer is the text's length.

std::string NumbersTextLength(int n) {
  // Adds the digits of every number and one comma for each. For 100,000 numbers that is 488,890 +
  // 100,000 = 588,890; the next 100,000 have six digits and add 700,000, so 200,000 numbers give
  // 1,288,890.
  size_t length = 0;
  for (int i = 0; i < n; ++i) length += std::to_string(i).size() + 1;
  return std::to_string(length);
}

// Returns the script for one way of building the same text. Whatever the form, the answer is the
// length from NumbersTextLength(n), so a new form must also put a comma after every number, the
// last included.
std::string BuildingScript(int form, int n) {
  const std::string count = std::to_string(n);
  switch (form) {
    case 0:  // the chain of sums
      return "USE STR; $t := \"\"; $i := 0; WHILE $i < " + count + " DO ($t := $t + $i + \",\"; $i := $i + 1); LEN($t)";
    case 1:  // the piece made first
      // The parentheses join the number and the comma first, so the growing text takes part in one
      // sum a pass and not in two.
      return "USE STR; $t := \"\"; $i := 0; WHILE $i < " + count +
             " DO ($t := $t + ($i + \",\"); $i := $i + 1); LEN($t)";
    case 2:  // pieces in a list, joined once
      return "USE STR, LIST; $l := NEW(); $i := 0; WHILE $i < " + count +
             " DO (PUSH($l, $i + \",\"); $i := $i + 1); LEN(JOIN($l, \"\"))";
    default:  // a loop's RESULT over a list
      // The text is built by the loop itself: LEN measures the value FOREACH leaves in $RESULT,
      // and no variable of the script's own holds the text. The list is filled with bare numbers,
      // and the commas are added in the second loop.
      return "USE STR, LIST; $l := NEW(); $i := 0; WHILE $i < " + count +
             " DO (PUSH($l, $i); $i := $i + 1); LEN(FOREACH $l DO ($RESULT := $RESULT + $CUR + \",\"))";
  }
}

void BM_ProgramBuildText_Script(benchmark::State& state) {
  const int form = static_cast<int>(state.range(0));
  const int n = static_cast<int>(state.range(1));
  RunScript(state, BuildingScript(form, n), NumbersTextLength(n));
  // Counts numbers and not passes. With a cost linear in the pieces, items per second come out
  // about the same for 100,000 and 200,000.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * n);
}
// Four forms by two sizes make eight runs. The order of the lists must match range(0), the form,
// and range(1), the size.
BENCHMARK(BM_ProgramBuildText_Script)
    ->ArgNames({"form", "n"})
    ->ArgsProduct({{0, 1, 2, 3}, {100000, 200000}})
    ->Unit(benchmark::kMillisecond);

void BM_ProgramBuildText_Lua(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  // Lua's numeric for includes its upper bound, hence n - 1.
  RunLua(state,
         "local t = {} for i = 0, " + std::to_string(n - 1) + " do t[#t + 1] = i .. ',' end return #table.concat(t)",
         NumbersTextLength(n));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * n);
}
BENCHMARK(BM_ProgramBuildText_Lua)->ArgName("n")->Arg(100000)->Arg(200000)->Unit(benchmark::kMillisecond);

void BM_ProgramBuildText_Cpp(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    std::string text;
    for (int i = 0; i < Opaque(n); ++i) {
      text += std::to_string(i);
      text += ',';
    }
    CheckCpp(state, std::to_string(text.size()), NumbersTextLength(n));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * n);
}
BENCHMARK(BM_ProgramBuildText_Cpp)->ArgName("n")->Arg(100000)->Arg(200000)->Unit(benchmark::kMillisecond);

// A merge sort written by hand of 100,000 numbers from one pseudo-random sequence; the answer is the
// first, the middle and the last number of the sorted list.

constexpr int kSortSize = 100000;

// The seed is fixed, so all three sides sort the same numbers in every run.
const std::vector<int64_t>& SortInput() {
  static const std::vector<int64_t> numbers = [] {
    std::vector<int64_t> v;
    uint64_t x = 12345;
    for (int i = 0; i < kSortSize; ++i) {
      // The unsigned product wraps modulo 2^64, which the generator relies on. The shift keeps the
      // top 24 bits, the better mixed ones, giving numbers from 0 to 16,777,215 that a double
      // holds exactly.
      x = x * 6364136223846793005ULL + 1442695040888963407ULL;
      v.push_back(static_cast<int64_t>(x >> 40));
    }
    return v;
  }();
  return numbers;
}

// The expected answer comes from std::sort, independently of the merge sorts it checks. The middle
// is the element at zero-based index 50,000.
std::string SortAnswer() {
  std::vector<int64_t> v = SortInput();
  std::sort(v.begin(), v.end());
  return std::to_string(v.front()) + "," + std::to_string(v[kSortSize / 2]) + "," + std::to_string(v.back());
}

void BM_ProgramMergeSort_Script(benchmark::State& state) {
  TValueRef list(new TValueListSimple());
  for (int64_t x : SortInput())
    static_cast<TValueListSimple*>(list.get())->Add(new TValueAtom(std::make_unique<TAtomFloat>(x)));
  SetScriptVar(Host().root.get(), "DATA", list.get(), true);
  // SORT puts the first half of the list into $left and the rest into $right, sorts both and
  // merges them; a list shorter than 2 is returned as it is, which ends the recursion. MERGE takes
  // from the first list on equal values and then copies what remains of either. Both push into new
  // lists and only read their arguments, so $DATA stays unsorted for the next pass. GET counts
  // from 0.
  RunScript(state,
            "USE LIST;\n"
            "FUNC MERGE(A, B) (\n"
            "  $a := A; $b := B; $r := NEW(); $i := 0; $j := 0; $na := COUNT($a); $nb := COUNT($b);\n"
            "  WHILE $i < $na AND $j < $nb DO\n"
            "    IF GET($a, $i) <= GET($b, $j) THEN (PUSH($r, GET($a, $i)); $i := $i + 1)\n"
            "    ELSE (PUSH($r, GET($b, $j)); $j := $j + 1);\n"
            "  WHILE $i < $na DO (PUSH($r, GET($a, $i)); $i := $i + 1);\n"
            "  WHILE $j < $nb DO (PUSH($r, GET($b, $j)); $j := $j + 1);\n"
            "  $r);\n"
            "FUNC SORT(L) (\n"
            "  $l := L; $n := COUNT($l);\n"
            "  IF $n < 2 THEN RETURN($l);\n"
            "  $left := NEW(); $right := NEW(); $k := 0;\n"
            "  WHILE $k < $n DO (IF $k < $n / 2 THEN PUSH($left, GET($l, $k)) ELSE PUSH($right, GET($l, $k)); $k := $k + 1);\n"
            "  MERGE(SORT($left), SORT($right)));\n"
            "$s := SORT($DATA); GET($s, 0) + \",\" + GET($s, " + std::to_string(kSortSize / 2) + ") + \",\" + LAST($s)",
            SortAnswer());
  SetScriptVar(Host().root.get(), "DATA", nullptr, true);
}
BENCHMARK(BM_ProgramMergeSort_Script)->Unit(benchmark::kMillisecond);

void BM_ProgramMergeSort_Lua(benchmark::State& state) {
  // The numbers are written out as a table constructor and compiled in the setup, outside the
  // timing. Lua accepts the comma after the last element.
  std::string setup = "data = {";
  for (int64_t x : SortInput()) setup += std::to_string(x) + ",";
  setup += "}";
  // The script's algorithm with Lua's indexes from 1: the halves are told apart by k - 1, and the
  // middle is s[50001] where the script reads element 50,000. `data` is not changed, so each pass
  // sorts the same input.
  RunLua(state,
         "local function merge(a, b)\n"
         "  local r, i, j = {}, 1, 1\n"
         "  while i <= #a and j <= #b do\n"
         "    if a[i] <= b[j] then r[#r + 1] = a[i]; i = i + 1 else r[#r + 1] = b[j]; j = j + 1 end\n"
         "  end\n"
         "  while i <= #a do r[#r + 1] = a[i]; i = i + 1 end\n"
         "  while j <= #b do r[#r + 1] = b[j]; j = j + 1 end\n"
         "  return r\n"
         "end\n"
         "local function sort(l)\n"
         "  local n = #l\n"
         "  if n < 2 then return l end\n"
         "  local left, right = {}, {}\n"
         "  for k = 1, n do if k - 1 < n / 2 then left[#left + 1] = l[k] else right[#right + 1] = l[k] end end\n"
         "  return merge(sort(left), sort(right))\n"
         "end\n"
         "local s = sort(data)\n"
         "return string.format('%d,%d,%d', s[1], s[" + std::to_string(kSortSize / 2 + 1) + "], s[#s])",
         SortAnswer(), setup);
}
BENCHMARK(BM_ProgramMergeSort_Lua)->Unit(benchmark::kMillisecond);

// Returns a sorted copy and leaves the argument as it was. It follows the script step by step,
// building new vectors for the halves and the result, so that the three sides do comparable work;
// sorting in place would measure something else.
std::vector<int64_t> CppMergeSort(const std::vector<int64_t>& l) {
  if (l.size() < 2) return l;
  std::vector<int64_t> left, right;
  // Dividing by 2.0 keeps the fraction, as Lua's / does. For 5 elements the bound is 2.5: indexes
  // 0, 1 and 2 go left, 3 and 4 right. Integer division would split them 2 and 3.
  for (size_t k = 0; k < l.size(); ++k) (k < l.size() / 2.0 ? left : right).push_back(l[k]);
  const std::vector<int64_t> a = CppMergeSort(left), b = CppMergeSort(right);
  std::vector<int64_t> r;
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) r.push_back(a[i] <= b[j] ? a[i++] : b[j++]);
  while (i < a.size()) r.push_back(a[i++]);
  while (j < b.size()) r.push_back(b[j++]);
  return r;
}

void BM_ProgramMergeSort_Cpp(benchmark::State& state) {
  for (auto _ : state) {
    // Opaque gets a pointer to the input and [0] follows it, so the 100,000 numbers are hidden
    // from the optimiser without being copied.
    const std::vector<int64_t> s = CppMergeSort(Opaque(&SortInput())[0]);
    CheckCpp(state,
             std::to_string(s.front()) + "," + std::to_string(s[kSortSize / 2]) + "," + std::to_string(s.back()),
             SortAnswer());
  }
}
BENCHMARK(BM_ProgramMergeSort_Cpp)->Unit(benchmark::kMillisecond);

// Date arithmetic: 100,000 days added one at a time to 01.01.2000.

void BM_ProgramDates_Script(benchmark::State& state) {
  // Adding 1 to a date moves it by one day. From 01.01.2000 to 01.01.2273 there are 273 * 365 + 67
  // leap days = 99,712 days; the remaining 288 lead to 16 October.
  RunScript(state,
            "USE DATE; $d := STRTODATE(\"01.01.2000\"); $i := 0; WHILE $i < 100000 DO ($d := $d + 1; $i := $i + 1); $d",
            "16.10.2273");
}
BENCHMARK(BM_ProgramDates_Script)->Unit(benchmark::kMillisecond);

void BM_ProgramDates_Lua(benchmark::State& state) {
  // The start is noon local time and the result is printed in UTC ('!'), so a zone offset under 12
  // hours does not move the date. Adding 86,400 seconds a day in UTC is not disturbed by daylight
  // saving.
  RunLua(state,
         "local t = os.time{year = 2000, month = 1, day = 1, hour = 12} "
         "for i = 1, 100000 do t = t + 86400 end return os.date('!%d.%m.%Y', t)",
         "16.10.2273");
}
BENCHMARK(BM_ProgramDates_Lua)->Unit(benchmark::kMillisecond);

// Days since 01.01.1970 to a "dd.mm.yyyy" text (the proleptic Gregorian calendar).
std::string CppDateText(int64_t days) {
  // Moves the origin to 1 March of year 0. With years starting in March, the leap day is the last
  // day of its year and the month lengths before it follow one pattern. Traced for 10,957: 730,425
  // days, era 4, day 146,037 of the era, year 399, day 306, mp 10, which gives 01.01.2000.
  days += 719468;
  // An era is 400 years, 146,097 days. C++ division rounds towards zero, so negative counts are
  // lowered first to round down: -1 gives era -1 and not 0.
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t dayOfEra = days - era * 146097;
  // Takes out the leap days passed so far, so that dividing by 365 gives a year from 0 to 399. The
  // last term keeps the final day of the era from counting as year 400.
  const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  // Months are numbered from March = 0. Five months from March on have 153 days, and the formula
  // spreads the 31s and 30s from that; the same expression reversed gives the day below.
  const int64_t mp = (5 * dayOfYear + 2) / 153;
  const int64_t day = dayOfYear - (153 * mp + 2) / 5 + 1;
  const int64_t month = mp < 10 ? mp + 3 : mp - 9;
  // January and February end a year that began in March, so they belong to the next calendar year:
  // 1600 + 399 + 1 = 2000 in the example above.
  const int64_t year = yearOfEra + era * 400 + (month <= 2);
  char text[32];
  std::snprintf(text, sizeof text, "%02d.%02d.%04d", static_cast<int>(day), static_cast<int>(month), static_cast<int>(year));
  return text;
}

void BM_ProgramDates_Cpp(benchmark::State& state) {
  for (auto _ : state) {
    // The count starts 10,957 days after 01.01.1970. The calendar conversion is done once a pass,
    // after the additions.
    int64_t days = 10957;  // 01.01.2000
    for (int i = 0; i < Opaque(100000); ++i) days = Opaque(days + 1);
    CheckCpp(state, CppDateText(days), "16.10.2273");
  }
}
BENCHMARK(BM_ProgramDates_Cpp)->Unit(benchmark::kMillisecond);

// ---- the programs of bench/programs/, as tools/script_vs_lua.sh runs them whole ----
//
// BM_File<Name>/Script parses and runs the file on every iteration in a fresh context (all of a
// kxscript run but the process start), /Lua loads and runs its twin through the Lua library, /Cpp is
// the same program in C++. BM_FileStart is what kxscript does before its first statement: the root
// context with its units, then the script "1". The whole runs against lua5.4 are the tool's figures.

std::string ProgramFile(const std::string& file) {
  // The folder is found from this source file's path as the compiler saw it, so the source tree
  // must still be there when the benchmark runs. A file that cannot be opened gives an empty
  // string, which both callers test for.
  const std::filesystem::path path = std::filesystem::path(__FILE__).parent_path() / "programs" / file;
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void RunScriptFile(benchmark::State& state, const std::string& name, const std::string& expected) {
  const std::string text = ProgramFile(name + ".ks");
  if (text.empty()) {
    state.SkipWithError("program file not found");
    return;
  }
  for (auto _ : state) {
    // One context serves for parsing and running, and a new one is made each pass. The file is
    // read once before the loop, so disk access is not timed.
    TContext run(Host().root.get());
    TFunctionParser parser;
    TValueRef tree(parser.Parse(&run, text));
    TValueRef result(EvalScriptValue(&run, tree.get(), text));
    if (AtomText(result.get()) != expected) state.SkipWithError(("unexpected result " + ValueText(result.get())).c_str());
  }
}

// The Lua twin with print() keeping its text in the global `printed`.
void RunLuaFile(benchmark::State& state, const std::string& name, const std::string& expected) {
  const std::string chunk = ProgramFile(name + ".lua");
  TLua lua;
  // print must be replaced before the chunk runs. The replacement keeps the text of the latest
  // call, so a program's answer has to be its last print, made with one argument.
  if (chunk.empty() || luaL_dostring(lua.state, "function print(x) printed = tostring(x) end") != LUA_OK) {
    state.SkipWithError("Lua program not loaded");
    return;
  }
  for (auto _ : state) {
    // The chunk is compiled again on each pass, as the script file is parsed again. The Lua state
    // is shared by the passes, so globals a program sets remain for the next one.
    if (luaL_loadbuffer(lua.state, chunk.data(), chunk.size(), name.c_str()) != LUA_OK ||
        lua_pcall(lua.state, 0, 0, 0) != LUA_OK) {
      state.SkipWithError(lua_tostring(lua.state, -1));
      return;
    }
    lua_getglobal(lua.state, "printed");
    const char* text = lua_tostring(lua.state, -1);
    // If the program printed nothing, `printed` is nil and lua_tostring returns null, so that is
    // tested before the comparison.
    if (text == nullptr || expected != text) state.SkipWithError("unexpected Lua result");
    lua_pop(lua.state, 1);
  }
}

void BM_FileStart_Script(benchmark::State& state) {
  for (auto _ : state) {
    // Builds a root of its own within the timing and does not use Host().root, since making the
    // units is the thing measured here.
    std::unique_ptr<TContext> root =
        CreateScriptRootContext(MakeScriptUnits<TFuncUnitSystem, TFuncUnitString, TFuncUnitList, TFuncUnitDate>(),
                                {kSystemUnitName});
    TValueRef result(RunScriptText(root.get(), "1"));
    if (AtomText(result.get()) != "1") state.SkipWithError("unexpected result");
  }
}
BENCHMARK(BM_FileStart_Script)->Unit(benchmark::kMicrosecond);

void BM_FileStart_Lua(benchmark::State& state) {
  for (auto _ : state) {
    // Opening the state with its libraries and closing it both fall within the pass, as the root's
    // creation and destruction do on the script side.
    TLua lua;
    if (luaL_dostring(lua.state, "return 1") != LUA_OK) state.SkipWithError("Lua failed");
  }
}
BENCHMARK(BM_FileStart_Lua)->Unit(benchmark::kMicrosecond);

// The sum of 0 to 299,999: 299,999 * 300,000 / 2.
constexpr const char* kListSumAnswer = "44999850000";
void BM_FileListSum_Script(benchmark::State& state) { RunScriptFile(state, "list_sum", kListSumAnswer); }
BENCHMARK(BM_FileListSum_Script)->Unit(benchmark::kMillisecond);
void BM_FileListSum_Lua(benchmark::State& state) { RunLuaFile(state, "list_sum", kListSumAnswer); }
BENCHMARK(BM_FileListSum_Lua)->Unit(benchmark::kMillisecond);
void BM_FileListSum_Cpp(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<int64_t> list;
    for (int64_t i = 0; i < Opaque<int64_t>(300000); ++i) list.push_back(i);
    int64_t sum = 0;
    for (int64_t x : list) sum += x;
    CheckCpp(state, std::to_string(sum), kListSumAnswer);
  }
}
BENCHMARK(BM_FileListSum_Cpp)->Unit(benchmark::kMillisecond);

// Words longer than 8 characters are "word" with five digits, that is numbers 10,000 to 99,999:
// 90,000 of them, the last being word99999, shown in upper case.
constexpr const char* kWordsAnswer = "90000 WORD99999";
void BM_FileWords_Script(benchmark::State& state) { RunScriptFile(state, "words", kWordsAnswer); }
BENCHMARK(BM_FileWords_Script)->Unit(benchmark::kMillisecond);
void BM_FileWords_Lua(benchmark::State& state) { RunLuaFile(state, "words", kWordsAnswer); }
BENCHMARK(BM_FileWords_Lua)->Unit(benchmark::kMillisecond);
void BM_FileWords_Cpp(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<std::string> words;
    for (int i = 0; i < Opaque(100000); ++i) words.push_back("word" + std::to_string(i));
    std::string text;
    // The conditional yields `text` itself in both cases, with a space already appended for any
    // word but the first, and the word is then added to it.
    for (size_t i = 0; i < words.size(); ++i) (i ? text += ' ' : text) += words[i];
    std::vector<std::string> parts;
    for (size_t start = 0, end; start <= text.size(); start = end + 1) {
      // After the last space find returns npos, which min turns into the text's length. The last
      // word is then taken up to the end, and start becomes size + 1, which ends the loop.
      end = std::min(text.find(' ', start), text.size());
      parts.emplace_back(text, start, end - start);
    }
    int n = 0;
    std::string last;
    for (const std::string& part : parts)
      if (part.size() > 8) {
        last = part;
        // The cast to unsigned char is needed because toupper is undefined for negative values
        // other than EOF.
        for (char& c : last) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        ++n;
      }
    CheckCpp(state, std::to_string(n) + " " + last, kWordsAnswer);
  }
}
BENCHMARK(BM_FileWords_Cpp)->Unit(benchmark::kMillisecond);

constexpr const char* kFormatAnswer = "line 99999: 199998 of total";
void BM_FileFormat_Script(benchmark::State& state) { RunScriptFile(state, "format", kFormatAnswer); }
BENCHMARK(BM_FileFormat_Script)->Unit(benchmark::kMillisecond);
void BM_FileFormat_Lua(benchmark::State& state) { RunLuaFile(state, "format", kFormatAnswer); }
BENCHMARK(BM_FileFormat_Lua)->Unit(benchmark::kMillisecond);
void BM_FileFormat_Cpp(benchmark::State& state) {
  for (auto _ : state) {
    // The longest line, the one for 99,999, takes 27 characters and the terminator.
    char line[64] = {};
    for (int i = 0; i < Opaque(100000); ++i) std::snprintf(line, sizeof line, "line %d: %d of %s", i, i * 2, "total");
    CheckCpp(state, line, kFormatAnswer);
  }
}
BENCHMARK(BM_FileFormat_Cpp)->Unit(benchmark::kMillisecond);

constexpr const char* kMergeSortAnswer = "31950,1074861208,2147465837";
void BM_FileMergeSort_Script(benchmark::State& state) { RunScriptFile(state, "merge_sort", kMergeSortAnswer); }
BENCHMARK(BM_FileMergeSort_Script)->Unit(benchmark::kMillisecond);
void BM_FileMergeSort_Lua(benchmark::State& state) { RunLuaFile(state, "merge_sort", kMergeSortAnswer); }
BENCHMARK(BM_FileMergeSort_Lua)->Unit(benchmark::kMillisecond);
void BM_FileMergeSort_Cpp(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<int64_t> data;
    int64_t x = 12345;
    // x stays below 2^31, so the product is under 2.4 * 10^18 and fits int64_t. The assignment
    // inside push_back both stores the number and moves the sequence on; the seed itself is not in
    // the list.
    for (int c = 0; c < Opaque(20000); ++c) data.push_back(x = (x * 1103515245 + 12345) % 2147483648);
    const std::vector<int64_t> s = CppMergeSort(data);
    // Index 10,000 is the middle of the 20,000 numbers, so it must change together with that
    // count.
    CheckCpp(state, std::to_string(s.front()) + "," + std::to_string(s[10000]) + "," + std::to_string(s.back()),
             kMergeSortAnswer);
  }
}
BENCHMARK(BM_FileMergeSort_Cpp)->Unit(benchmark::kMillisecond);

// The counting loop and Fibonacci: BM_ProgramCountingLoop and BM_ProgramFibonacci25 above (C++ there).
void BM_FileCounting_Script(benchmark::State& state) { RunScriptFile(state, "counting", "1000000"); }
BENCHMARK(BM_FileCounting_Script)->Unit(benchmark::kMillisecond);
void BM_FileCounting_Lua(benchmark::State& state) { RunLuaFile(state, "counting", "1000000"); }
BENCHMARK(BM_FileCounting_Lua)->Unit(benchmark::kMillisecond);
void BM_FileFib_Script(benchmark::State& state) { RunScriptFile(state, "fib", "75025"); }
BENCHMARK(BM_FileFib_Script)->Unit(benchmark::kMillisecond);
void BM_FileFib_Lua(benchmark::State& state) { RunLuaFile(state, "fib", "75025"); }
BENCHMARK(BM_FileFib_Lua)->Unit(benchmark::kMillisecond);

// ---- stored data: GET against SQLite ----

constexpr uint32_t kStoredObjects = 10000;
// Object k has id kFirstStored + k in both stores, that is 1,001 to 11,000.
constexpr uint32_t kFirstStored = 1000;

// 10,000 documents whose "Сумма" is k (k = 1..10,000) in an engine over a temporary store, and a root
// with the DB unit whose $ADDRS lists their addresses; SQLite (WAL) holds the same numbers by id.
struct TStoredBench {
  // Members are destroyed in reverse order: the SQLite connection goes before the folder holding
  // its file, and the session goes last. Keep that order when adding a member that uses the engine
  // or the folder.
  testing::TViewSession session;
  std::unique_ptr<TContext> root;
  testing::TempFolder sqliteFolder;
  std::unique_ptr<bench::TSqlite> sqlite;
  TStoredBench() {
    Host();  // the script library started
    view_actions::RegisterViewActions();
    TTransactionEngine& engine = *session.engine;
    // One modify session covers the creation of all objects and the setting of their sums. It is
    // ended before the benchmarks read the values. Each object is created before its value is set.
    engine.BeginModify(0);
    for (uint32_t k = 1; k <= kStoredObjects; ++k) {
      ThreadContext->ExecuteAction(*view_actions::CreateAction(*session.declaration.Doc, kFirstStored + k));
      TAtomFloat sum(k);
      ThreadContext->ExecuteAction(*view_actions::SetAction(kFirstStored + k, testing::kDocSum, &sum));
    }
    engine.EndModify(true);

    root = CreateScriptRootContext(MakeScriptUnits<TFuncUnitSystem, TFuncUnitList, TFuncUnitDB>(), {kSystemUnitName});
    // This record ties the root's DB functions to the engine filled above. It is set on the root,
    // so the contexts that the benchmark makes over the root share it.
    auto* record = new TFuncGetParams(std::make_unique<TCachedReader>(), nullptr, 0, 0);
    record->Engine = &engine;
    root->SetObject(kFuncGetParamsKey, record, true);
    // The addresses go in the order of k, the same order in which the SQLite benchmark asks for
    // its rows.
    TValueRef addresses(new TValueListSimple());
    for (uint32_t k = 1; k <= kStoredObjects; ++k)
      static_cast<TValueListSimple*>(addresses.get())
          ->Add(new TValueAtom(TAtomDataAddr::CreateForObject(kFirstStored + k)));
    SetScriptVar(root.get(), "ADDRS", addresses.get(), true);

    sqlite = std::make_unique<bench::TSqlite>((sqliteFolder.Path() / "sums.db").string());
    // An INTEGER PRIMARY KEY is SQLite's own row id, so a lookup by id needs no second index. The
    // BEGIN puts the 10,000 inserts into one transaction; otherwise each would be committed
    // separately.
    sqlite3_exec(sqlite->db, "CREATE TABLE s(id INTEGER PRIMARY KEY, sum REAL); BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(sqlite->db, "INSERT INTO s(id, sum) VALUES(?, ?)", -1, &insert, nullptr);
    for (uint32_t k = 1; k <= kStoredObjects; ++k) {
      sqlite3_bind_int64(insert, 1, kFirstStored + k);
      sqlite3_bind_double(insert, 2, k);
      sqlite3_step(insert);
      // A stepped statement must be reset before new values can be bound to it.
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    // Ends the transaction opened with the table. The read benchmark starts with its own BEGIN,
    // which would fail inside an open transaction.
    sqlite3_exec(sqlite->db, "COMMIT", nullptr, nullptr, nullptr);
  }
  // The root holds the record that points to the session's engine, so it is released first, while
  // the engine still exists.
  ~TStoredBench() { root.reset(); }
};

TStoredBench& StoredBench() {
  static TStoredBench bench;
  return bench;
}

// 10,000 * 10,001 / 2 = 50,005,000. Both stored-data benchmarks are checked against this text.
const std::string kStoredSum = std::to_string(uint64_t(kStoredObjects) * (kStoredObjects + 1) / 2);

// One read session; GET of "Сумма" from each of the 10,000 objects, summed.
void BM_ScriptGetStoredValues(benchmark::State& state) {
  TStoredBench& b = StoredBench();
  // TRANSREAD encloses the whole loop, so a pass opens one read session for its 10,000 GETs, like
  // the single transaction on the SQLite side.
  const std::string text = "USE DB; TRANSREAD(($s := 0; FOREACH $ADDRS DO $s := $s + GET(%{6}, $CUR); $s))";
  // Repeats the steps of RunScript, which works over Host().root and so has neither the DB unit
  // nor $ADDRS.
  TContext parseContext(b.root.get());
  TFunctionParser parser;
  TValueRef tree(parser.Parse(&parseContext, text));
  for (auto _ : state) {
    TContext run(b.root.get());
    TValueRef result(EvalScriptValue(&run, tree.get(), text));
    if (AtomText(result.get()) != kStoredSum) state.SkipWithError(("unexpected result " + ValueText(result.get())).c_str());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kStoredObjects);
}
BENCHMARK(BM_ScriptGetStoredValues)->Unit(benchmark::kMillisecond);

// One read transaction; SELECT of the same values by primary key, summed.
void BM_SqliteSelectStoredValues(benchmark::State& state) {
  TStoredBench& b = StoredBench();
  sqlite3_stmt* select = nullptr;
  // Prepared once outside the timing, as the script is parsed once.
  sqlite3_prepare_v2(b.sqlite->db, "SELECT sum FROM s WHERE id = ?", -1, &select, nullptr);
  for (auto _ : state) {
    sqlite3_exec(b.sqlite->db, "BEGIN", nullptr, nullptr, nullptr);
    double sum = 0;
    for (uint32_t k = 1; k <= kStoredObjects; ++k) {
      sqlite3_bind_int64(select, 1, kFirstStored + k);
      // A row that is not found adds nothing, so a missing value shows up as a wrong sum after the
      // loop.
      if (sqlite3_step(select) == SQLITE_ROW) sum += sqlite3_column_double(select, 0);
      sqlite3_reset(select);
    }
    sqlite3_exec(b.sqlite->db, "COMMIT", nullptr, nullptr, nullptr);
    // The cast drops the fraction part from the text, since std::to_string of a double would print
    // 50005000.000000.
    if (std::to_string(uint64_t(sum)) != kStoredSum) state.SkipWithError("unexpected SQLite sum");
  }
  // The connection lives on in the static StoredBench, so the statement has to be freed here.
  sqlite3_finalize(select);
  state.SetItemsProcessed(int64_t(state.iterations()) * kStoredObjects);
}
BENCHMARK(BM_SqliteSelectStoredValues)->Unit(benchmark::kMillisecond);

}  // namespace
