#pragma once
// Starting other programs. A program is always started with an argument vector (execv): no shell
// ever sees a command line, so no text given by a user or a file can add commands or redirections.
// A child can have two pipes: one to its standard input and one from its standard output.
// A ChildProcess is used by one thread at a time.
#include <cstdint>
#include <string>
#include <vector>

namespace kx::platform {

struct ProcessOptions {
  std::string workFolder;   // OS path the child starts in; empty keeps the caller's
  bool quiet = false;       // standard input, output and error not piped go to /dev/null
  bool pipeStdin = false;   // the caller writes the child's standard input (WriteInput)
  bool pipeStdout = false;  // the caller reads the child's standard output (ReadOutput)
  bool detached = false;    // nobody waits for the child: it is not left behind as a zombie
};

class ChildProcess {
 public:
  ChildProcess() = default;
  // Closes the pipes and, unless the child is detached or already reaped, waits for its end.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts `program` (an OS path, or a bare name looked up in PATH) with `args` behind argv[0].
  // False with errno set when the program could not be started (also when exec itself failed).
  bool Start(const std::string& program, const std::vector<std::string>& args, const ProcessOptions& options);
  int Pid() const { return pid_; }

  // Waits for the end: the exit code, 128 + the signal number for a child ended by a signal, -1 on
  // an error (no child, detached child).
  int Wait();
  // True and the exit code when the child has ended; false while it runs.
  bool TryWait(int& exitCode);
  // Ends the child at once (SIGKILL) and reaps it.
  void Kill();
  // Asks the child to end (SIGTERM) without waiting; Wait or TryWait then collect it. False when there
  // is no running child to ask.
  bool RequestEnd();

  // Writes to the child's standard input; -1 with errno (EPIPE when the child closed it) on failure.
  // A closed pipe never raises SIGPIPE in the caller.
  int64_t WriteInput(const void* data, int64_t count);
  void CloseInput();
  // Reads up to count bytes of the child's standard output, blocking until some are there; 0 at its
  // end, -1 on an error.
  int64_t ReadOutput(void* data, int64_t count);
  // Bytes ready to be read from the output pipe without blocking (-1 on an error).
  int64_t OutputAvailable() const;
  // The descriptor of the output pipe (-1 when none), for waiting on it (platform/pipes.h).
  int OutputEnd() const { return outFd_; }
  void CloseOutput();

 private:
  int pid_ = -1;
  bool reaped_ = true;
  bool detached_ = false;
  int exitCode_ = -1;
  int inFd_ = -1;
  int outFd_ = -1;
};

// Opens a document, folder or address with the desktop's handler (xdg-open), passing the target
// (Windows-1251) as one argument: an address ("scheme:...") as it is, a file path as ToOsPath makes it.
// A detached opener is never waited for (some openers return only when the program they started ends);
// otherwise it is waited for. False when the handler cannot be started.
bool OpenWithDesktopHandler(const std::string& cp1251Target, bool detached);

// The path execv would run for a bare program name (searching PATH); the name itself when it holds a
// "/"; empty when nothing executable is found.
std::string FindProgram(const std::string& name);
bool IsExecutableFile(const std::string& osPath);

}  // namespace kx::platform
