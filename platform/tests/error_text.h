#pragma once
// The message (Windows-1251) of the system error a piece of test code raises, so a test can compare it
// with the exact text; "<nothing raised>" when it raises nothing. Other exceptions pass through.
// RaisedBy gives the text with the quiet flag.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>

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

// The message and quiet flag of the EKxException an action raises ("" and false when it raises nothing).
struct TRaised {
  std::string Text;
  bool Quiet = false;
};
template <class F>
TRaised RaisedBy(F&& action) {
  try {
    action();
  } catch (const EKxException& e) {
    return {e.what(), e.Quiet};
  }
  return {};
}

// Expects the call to raise an EKxException with exactly this message.
inline void ExpectKxError(const std::function<void()>& call, std::string_view message) {
  try {
    call();
    ADD_FAILURE() << "no error; expected " << message;
  } catch (const EKxException& e) {
    EXPECT_EQ(std::string(e.what()), std::string(message));
  }
}

}  // namespace kx::testing
