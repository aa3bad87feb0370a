/*
 * Checks that a ScopeExit guard runs its action when its scope ends, by either way out, and not
 * after Dismiss.
 */
#include "platform/scope_exit.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace kx {
namespace {

TEST(ScopeExit, RunsAtTheEndOfItsScopeByReturnOrByExceptionInReverseOrder) {
  std::string trace;
  {
    auto first = ScopeExit([&] { trace += "1"; });
    auto second = ScopeExit([&] { trace += "2"; });
    trace += "body ";
  }
  EXPECT_EQ(trace, "body 21");

  trace.clear();
  try {
    auto undo = ScopeExit([&] { trace += "undone"; });
    throw std::runtime_error("failed");
  } catch (const std::runtime_error& e) {
    trace += std::string(" then ") + e.what();
  }
  EXPECT_EQ(trace, "undone then failed");
}

TEST(ScopeExit, ADismissedCleanUpDoesNotRun) {
  int undone = 0;
  auto attempt = [&](bool fail) {
    // The guard exists before the throw, so attempt(true) unwinds through it and undone becomes 1,
    // while attempt(false) reaches Dismiss and leaves 0.
    auto undo = ScopeExit([&] { ++undone; });
    if (fail) throw std::runtime_error("failed");
    undo.Dismiss();
  };
  attempt(false);
  EXPECT_EQ(undone, 0);
  EXPECT_THROW(attempt(true), std::runtime_error);
  EXPECT_EQ(undone, 1);
}

}  // namespace
}  // namespace kx
