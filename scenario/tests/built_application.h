#pragma once
// A test suite over one application folder that `kxtestserver --init` builds when the suite starts and
// that is removed when it ends; each test starts its own server on the folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>

#include "scenario/tests/test_server.h"

namespace kx::test {

class BuiltApplicationTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Folder() = BuildTestApplication("kx-app-");
    ASSERT_FALSE(Folder().empty()) << "the application could not be built";
  }
  static void TearDownTestSuite() {
    std::error_code error;
    std::filesystem::remove_all(Folder(), error);
  }
  static std::filesystem::path& Folder() {
    static std::filesystem::path folder;
    return folder;
  }
};

}  // namespace kx::test
