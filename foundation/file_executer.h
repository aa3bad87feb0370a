#pragma once
// Starts a program (or opens a document with the desktop's opener) and optionally waits for it.
// Programs are started with an argument vector: each parameter reaches the program exactly as given,
// and no shell ever reads a command line, so parameters cannot add commands, redirections or
// expansions. A TFileExecuter is used by one thread at a time.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kx {

class TFileExecuter {
 public:
  static constexpr uint8_t feHidden = 0x01;  // no terminal output: standard streams go to /dev/null
  static constexpr uint8_t feWait = 0x02;    // wait for the end and give the exit code

  std::string WorkDir;                  // the folder the program starts in; empty: the working folder
  std::vector<std::string> Parameters;  // the program's arguments, one element each
  std::string FileName;                 // a program (path, or a bare name found in PATH) or a document
  uint8_t Options = 0;

  // Splits a parameter text into Parameters: blanks separate, double quotes group (two double quotes
  // inside a quoted part give one); nothing else is interpreted.
  void SetParameterText(std::string_view text);

  // Starts the file: an executable file runs itself, any other existing file is opened by
  // "xdg-open". Returns 0, or with feWait the exit code (128 + signal for a killed program).
  // A platform failure (missing file, no permission) raises EOSError.
  int Run();
  // Run, then raises "Приложение \"%s\" вернуло ошибку %d" when the code is not 0.
  void RunChecked();
};

}  // namespace kx
