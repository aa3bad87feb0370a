#pragma once
// The roots of the system's errors, shared by every layer.
//
// `Exception` is the plain exception: a Windows-1251 message and a help context. Components that raise
// plain errors (the script runtime, the shared holders, the registry access layer...) raise it or a class
// derived from it alone, so a handler of `EKxException` does not catch them.
// `EKxException` is the system's own error: it derives from `Exception` and adds the quiet flag (a quiet
// error is only shown to the user; no error report is filed for it). The raise functions are in
// foundation/errors.h.
#include <exception>
#include <string>

namespace kx {

class Exception : public std::exception {
 public:
  explicit Exception(std::string message, int helpContext = 0)
      : Message(std::move(message)), HelpContext(helpContext) {}
  const char* what() const noexcept override { return Message.c_str(); }

  std::string Message;  // Windows-1251
  int HelpContext = 0;
};

class EKxException : public Exception {
 public:
  explicit EKxException(std::string message, bool quiet = false)
      : Exception(std::move(message)), Quiet(quiet) {}

  bool Quiet = false;
};

}  // namespace kx
