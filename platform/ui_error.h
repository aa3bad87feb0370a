#pragma once
// The error of the window layer and of the components it builds on (message in Windows-1251). Upper
// layers may wrap it in their own.
#include <string>

#include "platform/kx_exception.h"

namespace kx::platform {

class EUiError : public EKxException {
 public:
  explicit EUiError(const std::string& message) : EKxException(message) {}
};

}  // namespace kx::platform
