// Runs a script file in a root context with the units SYSTEM, STR, LIST, DEBUG, REGEXP, FILE and DATE
// (SYSTEM visible without USE; FILE reads through the roots "local", "file" and "work") and prints the
// result, or the error with its place in the text:
//   kxscript <script file>        (the file is Windows-1251 text; output is UTF-8)
//   kxscript -e "<script text>"   (the text given in UTF-8)
// Exit code 0 on success, 1 for a parse error, 2 for a script error, 3 for a bad call.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/codepage.h"
#include "script/date_debug_units.h"
#include "script/file_unit.h"
#include "script/function_parser.h"
#include "script/list_unit.h"
#include "script/regexp_unit.h"
#include "script/runtime/script_functions.h"
#include "script/script_root.h"
#include "script/script_system.h"
#include "script/string_unit.h"
#include "values/typed_values.h"

using namespace kx;

namespace {
void PrintError(const char* kind, const std::string& message, std::string_view text, int32_t position) {
  int32_t column = 0, row = 1;
  ScriptTextPlace(text, position, column, row);
  std::printf("%s <col:%d,row:%d> %s\n", kind, column, row, platform::Cp1251ToUtf8(message).c_str());
  std::printf("%s\n", platform::Cp1251ToUtf8(ScriptErrorExcerpt(text, position)).c_str());
}
}  // namespace

int main(int argc, char** argv) {
  std::string text;
  if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
    std::printf("usage: kxscript <script file> | kxscript -e <script text>\n"
                "Runs the script and prints its result, or the error with its position.\n");
    return 0;
  }
  if (argc == 3 && std::string(argv[1]) == "-e") {
    text = platform::Utf8ToCp1251(argv[2], '?');
  } else if (argc == 2) {
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "cannot read %s\n", argv[1]);
      return 3;
    }
    std::ostringstream bytes;
    bytes << in.rdbuf();
    text = bytes.str();
  } else {
    std::fprintf(stderr, "usage: kxscript <script file> | kxscript -e <script text>\n");
    return 3;
  }
  InitScriptUnit();
  RegisterAtomCellClasses();
  std::unique_ptr<TContext> root =
      CreateScriptRootContext(MakeScriptUnits<TFuncUnitSystem, TFuncUnitString, TFuncUnitList, TFuncUnitDebug,
                                              TFuncUnitRegExp, TFuncUnitFile, TFuncUnitDate>(),
                              {kSystemUnitName});
  TScriptFileStore files;
  SetFileStore(root.get(), &files.Root());
  try {
    TValueRef result(RunScriptText(root.get(), text));
    std::printf("%s\n", platform::Cp1251ToUtf8(ValueText(result.get())).c_str());
    return 0;
  } catch (const EParse& e) {
    PrintError("Parse error", e.Message, text, e.Position);
    return 1;
  } catch (const EScript& e) {
    PrintError("Script error", e.Message, text, e.Position);
    return 2;
  }
}
