// The starter application the program ships: what the builder makes in a new folder opens in local
// mode, holds the desktop form with its label, and lets the built-in users log in; a second making keeps
// everything and remakes only what is missing; a store that cannot be made stops it with its error.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/starter_app.h"
#include "app/startup.h"
#include "designer/design_forms.h"
#include "engine/data_starter.h"
#include "engine/om_users.h"
#include "engine/transaction_engine.h"
#include "foundation/cells.h"
#include "foundation/errors.h"
#include "foundation/global_settings.h"
#include "objmodel/om_addresses.h"
#include "objmodel/om_entities.h"
#include "objmodel/om_forms.h"
#include "platform/tests/temp_folder.h"
#include "platform/ui/application.h"
#include "platform/ui/headless.h"
#include "scenario/entity_addresses.h"

namespace kx {
namespace {

std::string ReadFileBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class StarterApp : public ::testing::Test {
 protected:
  void SetUp() override {
    StartKestrovane(startup_);
    platform::InitHeadlessApplication();
  }
  void TearDown() override {
    platform::DestroyApplication();
    startup_.EndAll();
  }
  const std::filesystem::path& Folder() const { return tmp_.Path(); }

  // In a read session of a local start: the login of the name with the password.
  bool LogsIn(std::string_view name, std::string_view password) {
    TTransactionEngine& engine = *GetTransactionEngine();
    engine.BeginRead(0);
    const bool found = CheckUserLogin(name, password).Found;
    engine.EndRead();
    return found;
  }

  testing::TempFolder tmp_;
  TStartup startup_;
};

TEST_F(StarterApp, NewFolderGetsEverythingAndItOpensWithTheDesktopAndTheBuiltInUsers) {
  TStarterReport report = MakeStarterApplication();
  EXPECT_EQ(report.Made.size(), 4u);
  EXPECT_TRUE(report.Kept.empty());
  EXPECT_TRUE(std::filesystem::exists(Folder() / "meta" / "MetaLocal.xml"));
  // The ini: Windows-1251, the login section only, no password anywhere.
  EXPECT_EQ(ReadFileBytes(Folder() / "kestrovane.ini"), "[Login]\r\nLocalLogin=1\r\nDesktop=" + std::string(kStarterDesktopName) + "\r\n");

  // A user's start: local mode, not the designer.
  DataStarter()->Start(kStarterModeLocal, 1, 0);
  EXPECT_TRUE(LogsIn("user", ""));
  EXPECT_TRUE(LogsIn("USER", ""));
  EXPECT_FALSE(LogsIn("user", "x"));
  EXPECT_TRUE(LogsIn("designer", GetGlobalInfo().BuiltInPassword()));
  EXPECT_FALSE(LogsIn("designer", ""));
  EXPECT_FALSE(LogsIn("nobody", ""));

  GetOMGlobal().Init(1);
  TOMType* superclass = GetOMGlobal().GetSuperclass();
  ASSERT_NE(superclass, nullptr);
  TOMForm* desktop = FindFirstClassForm(superclass->GetAddr(), ftDesktop, 0);
  ASSERT_NE(desktop, nullptr);
  ASSERT_NE(desktop->GetFormDecl(), nullptr);
  EXPECT_EQ(desktop->GetFormDecl()->Name, kStarterDesktopName);
  EXPECT_NE(desktop->GetFormResource(), nullptr);
  GetOMGlobal().Done();
  DataStarter()->Stop();
}

TEST_F(StarterApp, SecondMakingKeepsWhatExistsAndRemakesOnlyWhatIsMissing) {
  MakeStarterApplication();
  std::ofstream(Folder() / "kestrovane.ini", std::ios::binary | std::ios::trunc) << "[Login]\r\nLocalLogin=0\r\n";
  const std::string meta = ReadFileBytes(Folder() / "meta" / "MetaLocal.xml");
  TStarterReport again = MakeStarterApplication();
  EXPECT_TRUE(again.Made.empty());
  EXPECT_EQ(again.Kept.size(), 4u);
  EXPECT_EQ(ReadFileBytes(Folder() / "kestrovane.ini"), "[Login]\r\nLocalLogin=0\r\n");  // the user's own
  EXPECT_EQ(ReadFileBytes(Folder() / "meta" / "MetaLocal.xml"), meta);

  std::filesystem::remove(Folder() / "kestrovane.ini");
  TStarterReport third = MakeStarterApplication();
  ASSERT_EQ(third.Made.size(), 1u);
  EXPECT_EQ(third.Made[0], kStarterIniFile);
  // Still one desktop form on the superclass.
  DataStarter()->Start(kStarterModeLocal, 1, 0);
  GetOMGlobal().Init(1);
  int desktops = 0;
  TOMType* superclass = GetOMGlobal().GetSuperclass();
  for (int32_t i = 1; i <= superclass->GetFormCount(); ++i)
    if (const TFormDecl* decl = superclass->GetForm(i)->GetFormDecl(); decl && decl->Type == ftDesktop) ++desktops;
  EXPECT_EQ(desktops, 1);
  GetOMGlobal().Done();
  DataStarter()->Stop();
}

TEST_F(StarterApp, StoreThatCannotBeMadeStopsTheMakingWithItsErrorAndWritesNoIni) {
  std::ofstream(Folder() / "kxs", std::ios::binary) << "not a folder";
  EXPECT_THROW(MakeStarterApplication(), EKxException);
  EXPECT_FALSE(DataStarter()->IsStarted());
  EXPECT_FALSE(std::filesystem::exists(Folder() / "kestrovane.ini"));
  EXPECT_EQ(ReadFileBytes(Folder() / "kxs"), "not a folder");
}

}  // namespace
}  // namespace kx
