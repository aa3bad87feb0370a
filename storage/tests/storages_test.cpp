#include "storage/storages.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "platform/tests/temp_folder.h"
#include "storage/tests/store_test_support.h"

namespace kx {
namespace {

using testing::MakeObject;
using testing::SmallParams;
using testing::ReadAll;
using testing::TempFolder;
using testing::WriteAll;

namespace fs = std::filesystem;

struct StorageFixture : ::testing::Test {
  TempFolder tmp;
  platform::TFixedClock clock{{2007, 1, 1, 0, 0, 3}};
  TKxsCommunicator comm{SmallParams(), &clock};
  std::string rb = tmp.File("RollBack");

  // A checkpoint folder holding data at version `version` (one list DAT bank, one object bank, the map)
  // and a journal from `journalFirst` to `journalLast` (none when 0).
  void MakePoint(const std::string& dir, const std::string& name, uint32_t version, uint32_t journalFirst,
                 uint32_t journalLast) {
    TKxSSafePoint p(dir, comm);
    if (version) {
      p.Lists().AddBank();
      p.Objects().AddBank();
      p.Map().SetObjectBankCount(1);
      p.Map().SetListDatBankCount(1);
      p.Lists().CloseAll(version);
      p.Objects().CloseAll(version);
      p.Map().CloseAll(version);
    }
    for (uint32_t id = journalFirst; id && id <= journalLast; ++id)
      p.Journal().Append(id, MakeObject(id).get(), true, true);
    p.Journal().CloseAll(journalLast);
    p.SetName(name);
  }
};

TEST_F(StorageFixture, ChecksOfStoragesAndCheckpoints) {
  TWorkAreaArchive empty(tmp.File("arc"), comm);
  bool isEmpty = false;
  empty.Check(&isEmpty);
  EXPECT_FALSE(empty.Intact());
  EXPECT_TRUE(isEmpty);
  EXPECT_EQ(empty.Status(), std::string("ок"_cp));

  struct Case {
    const char* what;
    uint32_t version, first, last;
    bool intact;
  } cases[] = {
      {"journal only", 0, 1, 3, true},
      {"data and a journal that follows", 5, 6, 8, true},
      {"journal starting at version + 2", 5, 7, 8, false},
      {"data without journal", 5, 0, 0, true},
  };
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dir = tmp.File("p" + std::to_string(++i));
    MakePoint(dir, "x", c.version, c.first, c.last);
    TKxSSafePoint p(dir, comm);
    EXPECT_EQ(p.Intact(), c.intact) << p.Status();
  }
}

TEST_F(StorageFixture, InfoIniBytes) {
  TKxSSafePoint p(tmp.File("pt"), comm);
  p.SetName("first");
  p.SetTime(clock.Now());
  EXPECT_EQ(ReadAll(tmp.File("pt/Info.ini")), "[main]\r\nname=first\r\ntime=01.01.2007 00:00:03\r\n");
  EXPECT_FALSE(p.IsTemporary());
}

// A damaged "Info.ini" never fails the checkpoint's check: its journal stays readable. A name that can
// no longer be read makes the point look unfinished (temporary), as a point whose naming was cut short.
TEST_F(StorageFixture, DamagedInfoIni) {
  const std::string good = "[main]\r\nname=first\r\ntime=01.01.2007 00:00:03\r\n";
  struct Case {
    const char* what;
    std::function<void(std::string&)> damage;
    std::string name, time;
  } cases[] = {
      {"torn in the time value", [](std::string& b) { b.resize(30); }, "first", "01.01"},
      {"torn in the name key", [](std::string& b) { b.resize(12); }, "", ""},
      {"torn to nothing", [](std::string& b) { b.clear(); }, "", ""},
      {"section name flipped", [](std::string& b) { b[2] ^= 0x01; }, "", ""},
      {"section bracket flipped", [](std::string& b) { b[0] ^= 0x01; }, "", ""},
      {"key separator flipped", [](std::string& b) { b[12] ^= 0x01; }, "", "01.01.2007 00:00:03"},
      {"value byte flipped", [](std::string& b) { b[13] ^= 0x01; }, "girst", "01.01.2007 00:00:03"},
      {"value byte 0xFF", [](std::string& b) { b[14] = '\xFF'; }, "f\xFFrst", "01.01.2007 00:00:03"},
      {"line ends lost", [](std::string& b) { b[6] = b[7] = b[18] = b[19] = ' '; }, "", ""},
  };
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dir = tmp.File("ini" + std::to_string(++i));
    MakePoint(dir, "first", 0, 1, 3);
    {
      TKxSSafePoint named(dir, comm);
      named.SetTime(clock.Now());
    }
    std::string bytes = ReadAll(dir + "/Info.ini");
    ASSERT_EQ(bytes, good);
    c.damage(bytes);
    WriteAll(dir + "/Info.ini", bytes);
    TKxSSafePoint p(dir, comm);
    EXPECT_TRUE(p.Intact()) << p.Status();
    EXPECT_EQ(p.Name(), c.name);
    EXPECT_EQ(p.TimeText(), c.time);
    EXPECT_EQ(p.IsTemporary(), c.name.empty());
    EXPECT_EQ(ObjectHeaderID(p.Journal().ReadTrans(3).get()), 3u);
  }
}

// A hot point whose journal was closed with a version behind its last transaction (the database
// version was not carried over) gets the last transaction's number as its version, analysed first;
// a sound point is left alone.
TEST_F(StorageFixture, HotPointCorrection) {
  const std::string dir = tmp.File("hot");
  {
    TKxSSafePoint p(dir, comm);
    p.SetName("hot");
    for (uint32_t id = 1; id <= 3; ++id) p.Journal().Append(id, MakeObject(id).get(), true, true);
    p.Journal().CloseAll(2);
  }
  const std::string bank = dir + "/00001.kxj";
  ASSERT_EQ(ReadAll(bank).substr(25, 8), "2       ");
  TKxSSafePoint p(dir, comm);
  EXPECT_FALSE(p.Journal().Intact());
  EXPECT_FALSE(p.Intact());
  EXPECT_FALSE(p.CorrectVersion());
  EXPECT_TRUE(p.Journal().Intact());
  EXPECT_EQ(p.Journal().Version(), 3u);
  EXPECT_EQ(ReadAll(bank).substr(25, 8), "3       ");
  p.Check();
  EXPECT_TRUE(p.Intact()) << p.Status();
  EXPECT_EQ(ObjectHeaderID(p.Journal().ReadTrans(3).get()), 3u);
  const std::string corrected = ReadAll(bank);
  EXPECT_FALSE(p.CorrectVersion());  // sound now: nothing is written
  EXPECT_EQ(ReadAll(bank), corrected);
}

TEST_F(StorageFixture, RollbackOrderTemporaryAndLimit) {
  EXPECT_EQ(TKxSSafePoint::FolderNumber("2007-01-01_000003"), 3u);
  EXPECT_EQ(TKxSSafePoint::FolderNumber("point000002 2006_12_31"), 2u);
  EXPECT_EQ(TKxSSafePoint::FolderNumber("2007-01-01_00003"), 0u);
  MakePoint(rb + "/2007-01-01_000003", "b", 0, 4, 6);
  MakePoint(rb + "/point000002 2006_12_31", "a", 0, 1, 3);
  MakePoint(rb + "/2007-01-01_000005", std::string(kTempPointName), 0, 7, 7);
  {
    TKxSRollBack area(0, comm, rb);
    ASSERT_EQ(area.Count(), 2);
    EXPECT_EQ(area.Point(0).Name(), "a");
    EXPECT_EQ(area.Point(1).Name(), "b");
    EXPECT_FALSE(fs::exists(platform::ToOsPath(rb + "/2007-01-01_000005")));  // temporary: removed
    EXPECT_EQ(ObjectHeaderID(area.ReadTrans(2).get()), 2u);
    EXPECT_EQ(ObjectHeaderID(area.ReadTrans(5).get()), 5u);
    EXPECT_EQ(area.GetLastTransID(), 6u);
    TKxSSafePoint& hot = area.NewPoint();
    EXPECT_EQ(fs::path(platform::ToOsPath(hot.Folder())).filename(), "2007-01-01_000004");
    hot.SetName("c");
    area.AppendTrans(7, MakeObject(7).get(), true, true);
    // Journal files run on across checkpoints: the newest earlier journal ends with 00001.kxj.
    EXPECT_TRUE(fs::exists(platform::ToOsPath(hot.Folder() + "/00002.kxj")));
    EXPECT_FALSE(fs::exists(platform::ToOsPath(hot.Folder() + "/00001.kxj")));
    EXPECT_EQ(area.GetLastTransID(), 7u);
    area.CloseHot();
  }
  TKxSRollBack limited(2, comm, rb);
  ASSERT_EQ(limited.Count(), 3);
  limited.EnforceLimit();
  ASSERT_EQ(limited.Count(), 2);
  EXPECT_EQ(limited.Point(0).Name(), "b");
  EXPECT_FALSE(fs::exists(platform::ToOsPath(rb + "/point000002 2006_12_31")));
}

// A checkpoint whose name cannot be read although it was begun is set aside whole into "damaged" (with
// the time in its name), never cleared; a point that never got its "Info.ini" and holds nothing is an
// interrupted creation and is removed.
TEST_F(StorageFixture, UnreadableCheckpointNameIsSetAside) {
  MakePoint(rb + "/2007-01-01_000001", "a", 0, 1, 3);
  MakePoint(rb + "/2007-01-01_000002", "b", 0, 4, 6);
  MakePoint(rb + "/2007-01-01_000003", "c", 0, 7, 8);
  WriteAll(rb + "/2007-01-01_000002/Info.ini", "[mai");                  // torn: no name
  fs::remove(platform::ToOsPath(rb + "/2007-01-01_000003/Info.ini"));  // lost, journal kept
  fs::create_directories(platform::ToOsPath(rb + "/2007-01-01_000004"));  // creation cut before Info.ini
  TKxSRollBack area(0, comm, rb);
  ASSERT_EQ(area.Count(), 1);
  EXPECT_EQ(area.Point(0).Name(), "a");
  EXPECT_FALSE(fs::exists(platform::ToOsPath(rb + "/2007-01-01_000004")));
  const std::string aside = rb + "/damaged/2007-01-01_000002.20070101_000003";
  EXPECT_EQ(ReadAll(aside + "/Info.ini"), "[mai");
  EXPECT_TRUE(fs::exists(platform::ToOsPath(aside + "/00001.kxj")));
  EXPECT_TRUE(fs::exists(platform::ToOsPath(rb + "/damaged/2007-01-01_000003.20070101_000003/00001.kxj")));
  EXPECT_FALSE(fs::exists(platform::ToOsPath(rb + "/2007-01-01_000002")));
  TKxSRollBack again(0, comm, rb);  // "damaged" is no checkpoint folder
  EXPECT_EQ(again.Count(), 1);
}

}  // namespace
}  // namespace kx
