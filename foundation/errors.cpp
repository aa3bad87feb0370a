/*
 * Builds the message of each error kind and throws it as EKxException, so callers need not
 * assemble the fixed prefixes themselves. Only RaiseKxError takes a quiet flag from its caller.
 */
#include "foundation/errors.h"

namespace kx {

void RaiseKxError(std::string_view message, bool quiet) {
  throw EKxException(std::string(message), quiet);
}

void RaiseKxErrorFmt(std::string_view fmt, std::initializer_list<TFormatArg> args) {
  throw EKxException(Format(fmt, args));
}

void RaiseCaseOutOfRange(std::string_view text) {
  throw EKxException(std::string(kCaseOutOfRangePrefix) + std::string(text));
}

void RaiseIfElseError(std::string_view text) {
  throw EKxException(std::string(kIfElsePrefix) + std::string(text));
}

void RaiseNotImplemented() { throw EKxException(std::string(kNotImplementedText)); }

void RaiseAlgorithmError(std::string_view text) {
  throw EKxException(std::string(kAlgorithmErrorPrefix) + std::string(text));
}

bool IsQuietKxError(const std::exception& e) noexcept {
  // The pointer form of the cast gives null for a foreign exception type instead of throwing, as
  // noexcept requires.
  const auto* kx = dynamic_cast<const EKxException*>(&e);
  return kx != nullptr && kx->Quiet;
}

}  // namespace kx
