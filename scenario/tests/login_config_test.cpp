// Section `Login`: defaults, typed values, and the owner-only rule for a settings file with a password.
#include "scenario/login_config.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "foundation/config.h"
#include "foundation/errors.h"
#include "foundation/text.h"
#include "platform/tests/temp_folder.h"

namespace kx {
namespace {

namespace fs = std::filesystem;

// Each test writes ini files into a temporary folder and then reads them through the accessors of
// LoginConfig(), so the checks cover the whole path from bytes and file mode to typed value. A
// file's permissions matter as much as its text, because reading or saving a password depends on
// them. A test that changes a file after settings were read calls FreeAppConfig() before reading
// again. The saving tests go the other way, through SaveLoginSettings, and then inspect the file
// itself or read it back.
class LoginConfigTest : public ::testing::Test {
 protected:
  // The temporary stream is closed at the end of its statement, so the text is on disk before the
  // mode is set. The mode is replaced outright, which makes it independent of the umask and of an
  // earlier file with that name.
  void Put(const std::string& name, std::string_view text, fs::perms perms) {
    std::ofstream(tmp_.Path() / name, std::ios::binary) << text;
    fs::permissions(tmp_.Path() / name, perms);
  }
  // An empty result means the password was read without an error; the searches for the file name
  // and the mode then fail, so a missing refusal can't pass unnoticed.
  std::string LoginConfigErrorText() {
    try {
      (void)LoginConfig().Password();
    } catch (const EKxException& e) {
      return e.what();
    }
    return {};
  }
  // Declared before config_, so the folder is created first and removed last.
  testing::TempFolder tmp_;
  TScopedConfig config_;
};

constexpr fs::perms kOwnerOnly = fs::perms::owner_read | fs::perms::owner_write;
// With the owner's 0600 this gives 0644.
constexpr fs::perms kWorldReadable = kOwnerOnly | fs::perms::group_read | fs::perms::others_read;

TEST_F(LoginConfigTest, DefaultsWhenNoSourceDefinesTheSection) {
  const TLoginConfig& c = LoginConfig();
  EXPECT_FALSE(c.AutoLogin());
  EXPECT_EQ(c.User(), "");
  EXPECT_EQ(c.Password(), "");
  EXPECT_EQ(c.Server(), "");
  EXPECT_FALSE(c.LocalLogin());
  EXPECT_EQ(c.Desktop(), "");
  EXPECT_TRUE(c.ShowUserButtons());
  EXPECT_TRUE(c.ShowUserLogin());
  EXPECT_EQ(c.Image(), "ext\\splash");
}

TEST_F(LoginConfigTest, ReadsEveryKeyWithTheBooleanSpellingsOfTheSystem) {
  // Only the first "=" separates key from value, so the password keeps its own: "s3cr=t". The
  // lower-case section and "autologin" show that names match in any case.
  Put("config.ini",
      "[login]\r\nautologin=yes\r\nUser=Иванов\r\nPassword=s3cr=t\r\nServer=10.0.0.5:11000\r\n"
      "LocalLogin=y\r\nDesktop=Главный\r\nShowUserButtons=no\r\nShowUserLogin=0\r\nImage=\r\n"_cp,
      kOwnerOnly);
  const TLoginConfig& c = LoginConfig();
  EXPECT_TRUE(c.AutoLogin());
  EXPECT_EQ(c.User(), "Иванов"_cp);
  EXPECT_EQ(c.Password(), "s3cr=t");
  EXPECT_EQ(c.Server(), "10.0.0.5:11000");
  EXPECT_TRUE(c.LocalLogin());
  EXPECT_EQ(c.Desktop(), "Главный"_cp);
  EXPECT_FALSE(c.ShowUserButtons());
  EXPECT_FALSE(c.ShowUserLogin());
  EXPECT_EQ(c.Image(), "");  // present but empty is set
}

TEST_F(LoginConfigTest, AnUnknownBooleanTextIsAnErrorNotTheDefault) {
  Put("config.ini", "[Login]\r\nShowUserLogin=maybe\r\n", kOwnerOnly);
  EXPECT_THROW((void)LoginConfig().ShowUserLogin(), EKxException);
}

TEST_F(LoginConfigTest, APasswordInAFileOpenBeyondItsOwnerIsRefusedWithoutShowingIt) {
  struct Case {
    const char* file;
    fs::perms perms;
  };
  // The modes are 0644, 0640 and 0602: one extra bit for group or others, read or write, is enough
  // for refusal.
  for (const Case& c : {Case{"config.ini", kWorldReadable}, Case{"kestrovane.ini", kOwnerOnly | fs::perms::group_read},
                        Case{"config.ini", kOwnerOnly | fs::perms::others_write}}) {
    SCOPED_TRACE(c.file);
    // Both names are cleared so that the previous round's file can't supply the password or be the
    // one named in the error.
    fs::remove(tmp_.Path() / "config.ini");
    fs::remove(tmp_.Path() / "kestrovane.ini");
    Put(c.file, "[Login]\r\nUser=u\r\nPassword=TopSecret77\r\n", c.perms);
    FreeAppConfig();
    const std::string error = LoginConfigErrorText();
    EXPECT_NE(error.find(c.file), std::string::npos) << error;
    EXPECT_NE(error.find("0600"), std::string::npos) << error;
    EXPECT_EQ(error.find("TopSecret77"), std::string::npos);
    EXPECT_EQ(LoginConfig().User(), "u");  // the other keys stay readable
  }
}

TEST_F(LoginConfigTest, OnlyTheFileThatDefinesThePasswordIsChecked) {
  // A wide kestrovane.ini without the password is fine; an empty password in a wide file holds nothing.
  Put("kestrovane.ini", "[Login]\r\nServer=s\r\n", kWorldReadable);
  Put("config.ini", "[Login]\r\nPassword=pw\r\n", kOwnerOnly);
  EXPECT_EQ(LoginConfig().Password(), "pw");
  Put("config.ini", "[Login]\r\nPassword=\r\n", kWorldReadable);
  FreeAppConfig();
  EXPECT_EQ(LoginConfig().Password(), "");
}

TEST_F(LoginConfigTest, SavedSettingsFileIsOwnerOnlyAndReadsBack) {
  const std::string name = tmp_.File("config.ini");
  TLoginSettings s;
  s.AutoLogin = true;
  s.User = "user";
  s.Password = "pw-1";
  s.Server = "host";
  TLoginConfig::SaveLoginSettings(name, s);
  const fs::perms perms = fs::status(tmp_.Path() / "config.ini").permissions();
  // Masks with 0077: 0600 leaves nothing, while 0640 would leave 0040 and fail.
  EXPECT_EQ(perms & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
  FreeAppConfig();
  EXPECT_TRUE(LoginConfig().AutoLogin());
  EXPECT_EQ(LoginConfig().Password(), "pw-1");
  EXPECT_EQ(LoginConfig().Server(), "host");

  // Unset keys are kept; a rewrite keeps the file private.
  TLoginSettings only;
  // Only this field is set, so the user read back below must come from the first save.
  only.LocalLogin = true;
  TLoginConfig::SaveLoginSettings(name, only);
  FreeAppConfig();
  EXPECT_TRUE(LoginConfig().LocalLogin());
  EXPECT_EQ(LoginConfig().User(), "user");
  EXPECT_EQ(fs::status(tmp_.Path() / "config.ini").permissions() & fs::perms::others_all, fs::perms::none);
}

TEST_F(LoginConfigTest, SavingAPasswordIntoAWideFileIsRefusedAndLeavesItUntouched) {
  Put("kestrovane.ini", "[common]\r\nappname=x\r\n", kWorldReadable);
  TLoginSettings s;
  s.Password = "pw-2";
  EXPECT_THROW(TLoginConfig::SaveLoginSettings(tmp_.File("kestrovane.ini"), s), EKxException);
  std::ifstream in(tmp_.Path() / "kestrovane.ini", std::ios::binary);
  // Comparing the full bytes shows that the refusal comes before anything is written or truncated.
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "[common]\r\nappname=x\r\n");
  // Settings without a password may still go there.
  TLoginSettings noPassword;
  noPassword.Server = "h";
  EXPECT_NO_THROW(TLoginConfig::SaveLoginSettings(tmp_.File("kestrovane.ini"), noPassword));
}

}  // namespace
}  // namespace kx
