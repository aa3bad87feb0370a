#pragma once
// The root of the system's own errors, shared by every layer: an exception carrying a Windows-1251
// message and a quiet flag (a quiet error is only shown to the user; no error report is filed for it).
// The raise functions are in foundation/errors.h.
#include <exception>
#include <string>

namespace kx {

class EKxException : public std::exception {
 public:
  explicit EKxException(std::string message, bool quiet = false)
      : Message(std::move(message)), Quiet(quiet) {}
  const char* what() const noexcept override { return Message.c_str(); }

  std::string Message;   // Windows-1251
  int HelpContext = 0;
  bool Quiet = false;
};

}  // namespace kx
