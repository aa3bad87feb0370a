#pragma once
// The message (Windows-1251) of the system error a piece of test code raises, so a test can compare it
// with the exact text; "<nothing raised>" when it raises nothing. Other exceptions pass through.
#include <string>

#include "platform/kx_exception.h"

namespace kx::testing {

template <class F>
std::string MessageOf(F&& f) {
  try {
    f();
  } catch (const EKxException& e) {
    return e.Message;
  }
  return "<nothing raised>";
}

}  // namespace kx::testing
