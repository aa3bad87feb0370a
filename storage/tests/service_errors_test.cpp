/*
 * Raises service errors and infos through the raise functions and checks two results together: the
 * type and flags of what is caught, and the lines a log capture has collected by then. The capture
 * sees both the line a raise function writes itself and what the exception hook adds, so a test
 * can tell the two apart. Hidden errors must leave the capture empty.
 */
#include "storage/service_errors.h"

#include <gtest/gtest.h>

#include "foundation/sys_log.h"
#include "foundation/tests/log_capture.h"

namespace kx {
namespace {

struct ServiceErrors : ::testing::Test {
  // As a member, the capture is ready before the constructor body installs the hook, and it
  // outlives the hook's removal in the destructor.
  testing::TLogCapture log;
  ServiceErrors() {
    InitExceptionHook();
    InitServiceErrorsUnit();
  }
  ~ServiceErrors() override { DoneExceptionHook(); }
};

TEST_F(ServiceErrors, AHiddenErrorIsLoggedNeitherByTheRaiseFunctionNorByTheHook) {
  try {
    RaiseServiceError(nullptr, "busy", secBusy, false, true);
    ADD_FAILURE();
  } catch (const EKxService& e) {
    EXPECT_TRUE(dynamic_cast<const EKxServiceHidden*>(&e));
    EXPECT_EQ(e.Code(), 9);
    EXPECT_TRUE(e.Hidden);
    EXPECT_FALSE(e.Critical);
  }
  EXPECT_TRUE(log.Get().empty());
}

TEST_F(ServiceErrors, AVisibleErrorIsLoggedOnceAndRaisedWithItsFlags) {
  try {
    RaiseServiceError(nullptr, "bad cell", secWrongCellState, true, false);
    ADD_FAILURE();
  } catch (const EKxException&) {
    ADD_FAILURE() << "a service error is no EKxException";
  } catch (const Exception& e) {
    auto* s = dynamic_cast<const EKxService*>(&e);
    ASSERT_TRUE(s);
    EXPECT_FALSE(dynamic_cast<const EKxServiceHidden*>(&e));
    EXPECT_EQ(e.HelpContext, 92);
    EXPECT_TRUE(s->Critical);
  }
  const auto lines = log.Get();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "ControlAccess: Error #92 : bad cell");
  // The hook reports the raise itself (its "-" line and the message).
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Debug: \"bad cell\""), lines.end());
}

TEST_F(ServiceErrors, WithoutRaiseOnlyTheLineIsWritten) {
  // The last argument turns the raise off, so these calls return. The second has its hidden flag
  // set and writes nothing, which leaves two lines for three calls.
  RaiseServiceError(nullptr, "note", 10, true, false, false);
  RaiseServiceError(nullptr, "quiet", 10, true, true, false);
  RaiseServiceInfo(nullptr, "info", false);
  EXPECT_EQ(log.Get(), (std::vector<std::string>{"ControlAccess: Error #10 : note",
                                                 "ControlAccess: Error or Info : info"}));
}

TEST_F(ServiceErrors, InfoRaisesCodeOneCritical) {
  try {
    RaiseServiceInfo(nullptr, "Не доступно"_cp, true, true);
    ADD_FAILURE();
  } catch (const EKxServiceHidden& e) {
    EXPECT_EQ(e.Code(), 1);
    EXPECT_TRUE(e.Critical);
  }
  EXPECT_TRUE(log.Get().empty());
}

}  // namespace
}  // namespace kx
