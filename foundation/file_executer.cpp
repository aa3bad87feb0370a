/*
 * Decides how a file name can be started, builds the argument vector and hands it to a child
 * process. Run tries in order an executable file, an existing document and a bare name on the
 * search path, so a local file wins over an installed program of the same name.
 */
#include "foundation/file_executer.h"

#include <cerrno>

#include "foundation/file_services.h"
#include "platform/dir.h"
#include "platform/file_io.h"
#include "platform/process.h"

namespace kx {

void TFileExecuter::SetParameterText(std::string_view text) {
  Parameters.clear();
  std::string current;
  // inArg records that a parameter has begun even if it is still empty, so a quoted empty text is
  // kept. The text a "b ""c""" "" gives three parameters: a, b "c" and an empty one.
  bool inArg = false, quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '"') {
        if (i + 1 < text.size() && text[i + 1] == '"') {
          current += '"';
          ++i;
        } else {
          quoted = false;
        }
      } else {
        current += c;
      }
    } else if (c == '"') {
      quoted = true;
      inArg = true;
    } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      if (inArg) Parameters.push_back(current);
      current.clear();
      inArg = false;
    } else {
      current += c;
      inArg = true;
    }
  }
  if (inArg) Parameters.push_back(current);
}

int TFileExecuter::Run() {
  if (FileName.empty()) RaiseOSError(ENOENT);
  const bool bareName = FileName.find_first_of("\\/") == std::string::npos;
  std::string program;
  std::vector<std::string> args;
  const std::string local = platform::ToOsPath(ExpandFromStartDir(FileName));
  if (platform::IsExecutableFile(local)) {
    program = local;
  } else if (platform::IsPlainFile(local)) {
    program = "xdg-open";
    args.push_back(local);
  } else if (bareName && !platform::FindProgram(platform::Cp1251ToUtf8(FileName)).empty()) {
    program = platform::Cp1251ToUtf8(FileName);
  } else {
    // A path that exists but is neither executable nor a plain file, such as a folder, is reported
    // as access denied rather than missing.
    RaiseOSError(platform::PathExists(local) ? EACCES : ENOENT);
  }
  // A document goes to the opener as its only argument; Parameters are not passed on.
  if (program != "xdg-open")
    for (const std::string& p : Parameters) args.push_back(platform::Cp1251ToUtf8(p));

  platform::ProcessOptions opts;
  // Without a folder of its own the program starts in the working folder, where the system's
  // relative names point.
  opts.workFolder = platform::ToOsPath(WorkDir.empty() ? GetStartDir() : ExpandFromStartDir(WorkDir));
  opts.quiet = (Options & feHidden) != 0;
  opts.detached = (Options & feWait) == 0;
  platform::ChildProcess child;
  if (!child.Start(program, args, opts)) RaiseLastOSError();
  // Without feWait, 0 means only that the start succeeded, so RunChecked then cannot notice a
  // failing program.
  if (opts.detached) return 0;
  const int code = child.Wait();
  // A negative value is a failed wait, not an exit code.
  if (code < 0) RaiseLastOSError();
  return code;
}

void TFileExecuter::RunChecked() {
  const int code = Run();
  if (code != 0) RaiseKxErrorFmt("Приложение \"%s\" вернуло ошибку %d"_cp, {FileName, code});
}

}  // namespace kx
