// Runs a script file or a script text and prints the result, or the error with its place in the text
// (script/script_command.h has the command line). Ctrl+C stops the running script.
#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "script/script_command.h"

namespace {
kx::TScriptCancel gCancel;

extern "C" void StopOnInterrupt(int) { gCancel.Request(); }
}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGINT, StopOnInterrupt);
  std::vector<std::string> arguments(argv + 1, argv + argc);
  return kx::RunScriptCommand(arguments, std::cout, std::cerr, gCancel);
}
