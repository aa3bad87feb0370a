#pragma once
// The message of the system error a piece of test code raises, in UTF-8 so a failing comparison reads
// plainly; "(no error)" when it raises nothing.
#include <functional>
#include <string>

#include "foundation/errors.h"
#include "foundation/text.h"

namespace kx::testing {

inline std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const Exception& e) {
    return ToUtf8(e.Message);
  }
  return "(no error)";
}

}  // namespace kx::testing
