/*
 * Checks how the designer's form storage is first filled from the users' one. Write lays out a
 * temporary folder, SeedDesignerScenario runs on it, and Read compares the bytes left behind.
 * ScenarioDesigner.stg decides whether seeding happens at all, while an existing FormsDesigner
 * folder is kept even when it does.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "designer/designer_library.h"
#include "platform/tests/temp_folder.h"

namespace kx {
namespace {

namespace fs = std::filesystem;

void Write(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  // Binary mode keeps zero bytes and line ends as given. The temporary stream closes at the end of
  // the statement, so the content is on disk before seeding reads it.
  std::ofstream(path, std::ios::binary) << content;
}

std::string Read(const fs::path& path) {
  // A missing file reads as an empty string, so the comparison fails instead of throwing.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The designer's first session starts from the users' forms, their own-file configurations included.
TEST(DesignerScenarioSeedTest, AMissingDesignerFileStartsAsTheUsersForms) {
  testing::TempFolder tmp;
  // The length 11 is given because the text holds a zero byte; without it the string would end
  // after "users".
  Write(tmp.Path() / "Scenario.stg", std::string("users\0forms", 11));
  Write(tmp.Path() / "Forms" / "Склад.stg", "own file");
  EXPECT_TRUE(SeedDesignerScenario(tmp.File("")));
  EXPECT_EQ(Read(tmp.Path() / "ScenarioDesigner.stg"), std::string("users\0forms", 11));
  EXPECT_EQ(Read(tmp.Path() / "FormsDesigner" / "Склад.stg"), "own file");
  EXPECT_EQ(Read(tmp.Path() / "Scenario.stg"), std::string("users\0forms", 11)) << "the users' file stays";
  EXPECT_FALSE(fs::exists(tmp.Path() / "ScenarioDesigner.stg.tmp"));
  EXPECT_FALSE(fs::exists(tmp.Path() / "FormsDesigner.tmp"));
}

// What the designer has is the designer's: never replaced; without users' forms nothing is made.
TEST(DesignerScenarioSeedTest, ExistingDesignerFormsAndMissingUsersFormsAreLeftAlone) {
  struct Case {
    bool users, designer, designerForms;
  };
  // In turn: the designer's file exists, so nothing is seeded; there is no users' file, so nothing
  // is made; only the designer's folder exists, so the main file is seeded but a.stg is not
  // copied.
  for (const Case c : {Case{true, true, false}, Case{false, false, false}, Case{true, false, true}}) {
    SCOPED_TRACE(std::to_string(c.users) + std::to_string(c.designer) + std::to_string(c.designerForms));
    testing::TempFolder tmp;
    if (c.users) Write(tmp.Path() / "Scenario.stg", "users");
    Write(tmp.Path() / "Forms" / "a.stg", "users' own file");
    if (c.designer) Write(tmp.Path() / "ScenarioDesigner.stg", "designer");
    if (c.designerForms) Write(tmp.Path() / "FormsDesigner" / "b.stg", "designer's own file");
    const bool seeded = SeedDesignerScenario(tmp.File(""));
    EXPECT_EQ(seeded, c.users && !c.designer);
    if (c.designer) {
      EXPECT_EQ(Read(tmp.Path() / "ScenarioDesigner.stg"), "designer");
    }
    if (!c.users) {
      EXPECT_FALSE(fs::exists(tmp.Path() / "ScenarioDesigner.stg"));
    }
    if (c.designerForms) {
      EXPECT_EQ(Read(tmp.Path() / "FormsDesigner" / "b.stg"), "designer's own file");
      EXPECT_FALSE(fs::exists(tmp.Path() / "FormsDesigner" / "a.stg")) << "the designer's folder is not mixed";
    }
  }
}

}  // namespace
}  // namespace kx
