#pragma once
// The command of the program kxscript, which runs a script for development and tests:
//   kxscript [--log] [--timeout SECONDS] <script file>      (the file is Windows-1251 text)
//   kxscript [--log] [--timeout SECONDS] -e "<script text>"  (the text given in UTF-8)
// The script runs in a root context with the units SYSTEM, STR, LIST, DEBUG, REGEXP, FILE and DATE
// (SYSTEM visible without USE; FILE reads through the roots "local", "file" and "work"). The result is
// printed, or the error with its place in the text; a result that has no text form (a date beyond the
// calendar, a list inside itself) is reported as an error of the result. --log writes every log line
// but the call stacks to the error output as "[channel] text": the exception hook's line among them
// tells what stands behind "Внутренняя ошибка скрипта". --timeout stops the script after that many
// seconds, as the cancel request (which the program also sets on Ctrl+C) does at any time.
// Exit code 0 on success, 1 for a parse error, 2 for a script error (a stopped script included) or a
// result without text form, 3 for a bad call. Output is UTF-8.
#include <iosfwd>
#include <string>
#include <vector>

#include "script_runtime/script_run.h"

namespace kx {

// Runs the command with the arguments after the program's name; the cancel request stops the script
// (the caller may set it from a signal handler).
int RunScriptCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err,
                     TScriptCancel& cancel);

}  // namespace kx
