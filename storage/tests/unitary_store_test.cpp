#include "storage/unitary_store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <vector>

#include "foundation/tests/counting_progress.h"
#include "foundation/tests/log_capture.h"
#include "platform/tests/temp_folder.h"
#include "storage/tests/unitary_test_support.h"

namespace kx {
namespace {

using namespace kx::testing;

struct UnitaryFixture : ::testing::Test {
  TempFolder tmp;
  std::string data = tmp.File("SDataStore.kxb");
  std::string objs = tmp.File("Objs.dat");
  std::string lists = tmp.File("Lists.dat");

  // Writes each (id, fill) with its version and commits once.
  static void Put(TUnitaryStore& s, std::initializer_list<std::pair<uint32_t, uint8_t>> items) {
    for (auto [id, fill] : items) WriteObjectVersioned(s, id, MakeRecord(id, 32, 0, fill).get());
    s.Commit();
  }
  static int FillOf(TUnitaryStore& s, uint32_t id) { return RecordFill(s.ReadObject(id).get()); }
};

// The 205 bytes of a fresh data file, written out by hand.
std::string ExpectedFreshDataHeader(uint32_t version, uint64_t committed) {
  std::string h(205, '\0');
  EncodeFixed32(h.data(), 0xFFFFFFFF);
  EncodeFixed32(h.data() + 4, version);
  EncodeFixed64(h.data() + 8, committed);
  EncodeFixed32(h.data() + 16, 1);  // format: commits closed by commit marks
  const std::string text = "Kestro Vane Unitary Data Store Version = 4294967295";
  h[116] = char(text.size());  // 51
  h.replace(117, text.size(), text);
  return h;
}

std::string ExpectedDatHeader(uint32_t version, uint32_t count, uint32_t entries) {
  std::string h(213, '\0');
  EncodeFixed32(h.data(), version);
  EncodeFixed32(h.data() + 4, count);
  EncodeFixed32(h.data() + 8, entries);
  h[112] = 20;
  h.replace(113, 20, "Kestro Vane DAT File");
  return h;
}

TEST_F(UnitaryFixture, NewStoreFilesByteForByte) {
  {
    TUnitaryStore s(data);
    EXPECT_EQ(s.NextIDO, 1u);
    EXPECT_EQ(s.NextIDL, 0x7FFFFFFFu);
    EXPECT_EQ(s.DBVersion, 0u);
    for (uint32_t id : {1u, 2u, 0x7FFFFFFFu}) EXPECT_EQ(s.ReadObject(id), nullptr);
    EXPECT_EQ(ReadAll(objs), ExpectedDatHeader(0, 0, 0));  // open: version 0
  }
  EXPECT_EQ(ReadAll(data), ExpectedFreshDataHeader(0, 205));
  EXPECT_EQ(ReadAll(objs), ExpectedDatHeader(0, 0, 0));
  EXPECT_EQ(ReadAll(lists), ExpectedDatHeader(0, 0, 0));
}

TEST_F(UnitaryFixture, ObjectFiveExtendsObjsDatAndSetsNextIDOAfterReopen) {
  {
    TUnitaryStore s(data);
    Put(s, {{5, 0xA5}});
    const std::string o = ReadAll(objs);
    ASSERT_EQ(o.size(), 253u);
    EXPECT_EQ(o.substr(213, 32), std::string(32, '\0'));  // entries 1 to 4
    EXPECT_EQ(DecodeFixed64(o.data() + 245), 205u);         // entry 5: the first record
  }
  EXPECT_EQ(ReadAll(objs).substr(0, 213), ExpectedDatHeader(1, 1, 5));
  const std::string d = ReadAll(data);
  EXPECT_EQ(d.substr(0, 205), ExpectedFreshDataHeader(1, 273));
  EXPECT_EQ(d.size(), 273u);
  EXPECT_EQ(DecodeFixed32(d.data() + 205 + 12), 5u);       // the record's identifier
  EXPECT_EQ(DecodeFixed32(d.data() + 205 + 20), 1u);       // its version
  // The commit mark after it: version 1, the CRC-32 and length of the commit's 32 bytes.
  const std::string mark = d.substr(237);
  EXPECT_EQ(DecodeFixed32(mark.data()), 0x64000024u);
  EXPECT_EQ(mark.substr(4, 12), std::string("\0\0\0\0\x1c\0\0\0\0\0\0\0", 12));
  EXPECT_EQ(mark.substr(16, 4), "KXCM");
  EXPECT_EQ(DecodeFixed32(mark.data() + 20), 1u);
  EXPECT_EQ(DecodeFixed32(mark.data() + 24), UnitaryCrc(0, d.data() + 205, 32));
  EXPECT_EQ(DecodeFixed64(mark.data() + 28), 32u);
  TUnitaryStore s(data);
  EXPECT_EQ(s.NextIDO, 6u);
  EXPECT_EQ(s.RecordCount, 1);
  EXPECT_EQ(FillOf(s, 5), 0xA5);
}

TEST_F(UnitaryFixture, ListIdentifiersIndexFromTheTopDown) {
  {
    TUnitaryStore s(data);
    Put(s, {{0x7FFFFFFF, 1}});
    EXPECT_EQ(ReadAll(lists).size(), 221u);  // entry 1
  }
  TUnitaryStore s(data);
  EXPECT_EQ(s.NextIDL, 0x7FFFFFFEu);
  EXPECT_EQ(FillOf(s, 0x7FFFFFFF), 1);
  EXPECT_EQ(ErrorText([&] { s.WriteObject(0x80000000u, MakeRecord(1).get()); }),
            "Недопустимый идентификатор записи: 2147483648");  // index 0 would land in the header
}

TEST_F(UnitaryFixture, WritesAfterTheLastCommitAreGoneAfterReopen) {
  {
    TUnitaryStore s(data);
    Put(s, {{1, 1}, {2, 2}});
    WriteObjectVersioned(s, 1, MakeRecord(1, 64, 0, 9).get());
    WriteObjectVersioned(s, 3, MakeRecord(3, 32, 0, 3).get());
  }
  TLogCapture log;
  TUnitaryStore s(data);
  const auto lines = log.Get();
  EXPECT_TRUE(HasLine(lines, "Хвост файла данных ненадежен, отбраковывается 96,00 байт"));
  EXPECT_TRUE(HasLine(lines, "Пересборка DAT файлов..."));
  EXPECT_EQ(FillOf(s, 1), 1);
  EXPECT_EQ(s.ReadObject(3), nullptr);
  EXPECT_EQ(s.NextIDO, 3u);
  EXPECT_EQ(s.DBVersion, 1u);
  EXPECT_EQ(std::filesystem::file_size(tmp.Path() / "SDataStore.kxb"), 205u + 64u + kCommitMarkSize);
}

// A commit's records and index entries are written together at the commit; until then a read sees them,
// also across breaks in the run of identifiers, between lists and objects, and past the bound that
// writes a long commit's records early.
TEST_F(UnitaryFixture, RecordsHeldForTheCommitAreReadBeforeItAndStayAfterReopen) {
  const std::vector<std::pair<uint32_t, uint8_t>> items = {{1, 1}, {2, 2}, {3, 3}, {9, 9}, {4, 4}, {0x7FFFFFFF, 7}};
  {
    TUnitaryStore s(data);
    for (auto [id, fill] : items) WriteObjectVersioned(s, id, MakeRecord(id, 48, 0, fill).get());
    for (auto [id, fill] : items) EXPECT_EQ(FillOf(s, id), fill) << id;
    WriteObjectVersioned(s, 2, MakeRecord(2, 40, 0, 22).get());  // a second record of 2 in the same commit
    EXPECT_EQ(FillOf(s, 2), 22);
    s.Commit();
    // The index files hold the entries once committed: entry 2 names the later record.
    const std::string o = ReadAll(objs);
    ASSERT_EQ(o.size(), 213u + 9 * 8);
    EXPECT_EQ(DecodeFixed64(o.data() + 213), 205u);
    EXPECT_EQ(DecodeFixed64(o.data() + 213 + 8), 205u + 6 * 48);
    EXPECT_EQ(DecodeFixed64(o.data() + 213 + 8 * 8), 205u + 3 * 48);
    EXPECT_EQ(ReadAll(lists).size(), 213u + 8);
    // More than a megabyte in one commit, read back before and after it.
    for (uint32_t id = 10; id < 10 + 300; ++id) WriteObjectVersioned(s, id, MakeRecord(id, 4096, 0, uint8_t(id)).get());
    EXPECT_EQ(FillOf(s, 10), 10);
    EXPECT_EQ(FillOf(s, 309), uint8_t(309));
    s.Commit();
  }
  TUnitaryStore s(data);
  EXPECT_EQ(s.DBVersion, 2u);
  EXPECT_EQ(FillOf(s, 2), 22);
  for (auto [id, fill] : items) {
    if (id == 2) continue;
    EXPECT_EQ(FillOf(s, id), fill) << id;
  }
  for (uint32_t id = 10; id < 10 + 300; ++id) EXPECT_EQ(FillOf(s, id), uint8_t(id)) << id;
  EXPECT_EQ(std::filesystem::file_size(tmp.Path() / "SDataStore.kxb"),
            205u + 6 * 48 + 40 + 300 * 4096 + 2 * kCommitMarkSize);
}

// The files of a store whose commits rewrite the head each time, with no commit marks, written out byte
// for byte: object 5 committed at data version 1 (the data file 237 bytes, its head {-1, 1, 237}, the
// word at 16 zero), "Objs.dat" 253 bytes with entry 5 = 205. Such a store opens as it stands, and the
// next commit continues it. `tail` is appended after the committed length, as writes after the last
// commit that a crash left behind.
struct TPlainStoreFiles {
  std::string Data, Objs, Lists;
};
std::string PlainRecord(uint32_t id, uint32_t version) {
  std::string r("\x20\x00\x00\x64\x00\x00\x00\x00\x18\x00\x00\x00", 12);  // 32 bytes, type 100, header 4 + 20
  r += std::string(20, '\0');
  EncodeFixed32(r.data() + 12, id);
  EncodeFixed32(r.data() + 20, version);
  return r;
}
TPlainStoreFiles PlainStore(uint32_t indexVersion, const std::string& tail) {
  TPlainStoreFiles f;
  f.Data = std::string(205, '\0');
  f.Data.replace(0, 16, std::string("\xff\xff\xff\xff\x01\x00\x00\x00\xed\x00\x00\x00\x00\x00\x00\x00", 16));
  const std::string text = "Kestro Vane Unitary Data Store Version = 4294967295";
  f.Data[116] = char(text.size());
  f.Data.replace(117, text.size(), text);
  f.Data += PlainRecord(5, 1) + tail;
  f.Objs = std::string(213, '\0');
  EncodeFixed32(f.Objs.data(), indexVersion);
  EncodeFixed32(f.Objs.data() + 4, 1);
  EncodeFixed32(f.Objs.data() + 8, 5);
  f.Objs[112] = 20;
  f.Objs.replace(113, 20, "Kestro Vane DAT File");
  f.Lists = f.Objs;
  f.Objs += std::string(32, '\0') + std::string("\xcd\0\0\0\0\0\0\0", 8);
  return f;
}

TEST_F(UnitaryFixture, AStoreWithoutCommitMarksOpensAsItStandsAndGoesOn) {
  const TPlainStoreFiles f = PlainStore(1, "");
  ASSERT_EQ(f.Data.size(), 237u);
  ASSERT_EQ(f.Objs.size(), 253u);
  WriteAll(data, f.Data);
  WriteAll(objs, f.Objs);
  WriteAll(lists, f.Lists);
  {
    TLogCapture log;
    TUnitaryStore s(data);
    EXPECT_FALSE(HasLine(log.Get(), "Пересборка DAT файлов..."));  // the index is taken as it is
    EXPECT_EQ(s.DBVersion, 1u);
    EXPECT_EQ(s.NextIDO, 6u);
    EXPECT_EQ(s.RecordCount, 1);
    const TObjectPtr five = s.ReadObject(5);
    ASSERT_NE(five, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(five.get()), 32), PlainRecord(5, 1));
    EXPECT_EQ(s.ReadObject(4), nullptr);
    Put(s, {{6, 0x66}});
  }
  EXPECT_EQ(ReadAll(data).substr(0, 237), ExpectedFreshDataHeader(2, 237 + 32 + kCommitMarkSize) + PlainRecord(5, 1));
  TUnitaryStore s(data);
  EXPECT_EQ(s.DBVersion, 2u);
  EXPECT_EQ(FillOf(s, 6), 0x66);
  EXPECT_EQ(RecordVersion(s.ReadObject(5).get()), 1u);
}

// Writes after the last commit of such a store (a record beyond the committed length, the index files
// left open with version 0 as a crash leaves them) are gone after a reopen, and the index is rebuilt
// from the data file.
TEST_F(UnitaryFixture, WritesAfterTheLastCommitOfAStoreWithoutMarksAreGoneAndTheIndexRebuilt) {
  TPlainStoreFiles f = PlainStore(0, PlainRecord(6, 2) + PlainRecord(5, 2));
  f.Objs += std::string("\x0d\x01\0\0\0\0\0\0", 8);  // entry 6 = 269, written before the crash
  f.Objs.replace(245, 8, std::string("\x2d\x01\0\0\0\0\0\0", 8));  // entry 5 = 301
  WriteAll(data, f.Data);
  WriteAll(objs, f.Objs);
  WriteAll(lists, f.Lists);
  TLogCapture log;
  TUnitaryStore s(data);
  const auto lines = log.Get();
  EXPECT_TRUE(HasLine(lines, "Хвост файла данных ненадежен, отбраковывается 64,00 байт"));
  EXPECT_TRUE(HasLine(lines, "Пересборка DAT файлов..."));
  EXPECT_EQ(s.DBVersion, 1u);
  EXPECT_EQ(s.ReadObject(6), nullptr);
  EXPECT_EQ(RecordVersion(s.ReadObject(5).get()), 1u);
  EXPECT_EQ(s.NextIDO, 6u);
  EXPECT_EQ(std::filesystem::file_size(tmp.Path() / "SDataStore.kxb"), 237u);
}

// A commit syncs nothing: after a crash the file holds the commits since the last checkpoint as far as
// they reached the disk. Whole commits (records sound, their mark matching them) are taken in and the
// head is moved to them; the first commit that is not whole ends the file, with everything after it.
TEST_F(UnitaryFixture, CommitsAfterTheCheckpointCountWhenWholeAndTheFirstTornOneEndsThem) {
  // Version 1 (object 1) up to the checkpoint at 273; version 2 (object 1) to 341; version 3
  // (object 2) to 409: a record at 341 and its mark at 373.
  std::string crashed;
  {
    TUnitaryStore s(data);
    Put(s, {{1, 1}});
    s.Checkpoint();
    Put(s, {{1, 2}});
    Put(s, {{2, 3}});
    crashed = ReadAll(data);
  }
  ASSERT_EQ(crashed.size(), 409u);
  ASSERT_EQ(DecodeFixed64(crashed.data() + 8), 273u);
  const struct {
    const char* what;
    std::function<void(std::string&)> damage;
    uint32_t version;
    int fill1, fill2;
    uint64_t size;
  } cases[] = {
      {"whole", [](std::string&) {}, 3, 2, 3, 409},
      {"a byte of the last commit's record", [](std::string& b) { b[341 + 30] ^= 1; }, 2, 2, -1, 341},
      {"the last mark cut short", [](std::string& b) { b.resize(373 + 20); }, 2, 2, -1, 341},
      {"the last record cut short", [](std::string& b) { b.resize(341 + 10); }, 2, 2, -1, 341},
      {"the CRC of the first mark after the checkpoint", [](std::string& b) { b[305 + 24] ^= 1; }, 1, 1, -1, 273},
      {"a mark of a version out of step", [](std::string& b) { b[305 + 20] = 5; }, 1, 1, -1, 273},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes = crashed;
    c.damage(bytes);
    WriteAll(data, bytes);
    for (const char* f : {"Objs.dat", "Lists.dat"}) std::filesystem::remove(tmp.Path() / f);
    {
      TUnitaryStore s(data);
      EXPECT_EQ(s.DBVersion, c.version);
      EXPECT_EQ(FillOf(s, 1), c.fill1);
      if (c.fill2 >= 0) EXPECT_EQ(FillOf(s, 2), c.fill2);
      else EXPECT_EQ(s.ReadObject(2), nullptr);
    }
    const std::string after = ReadAll(data);
    EXPECT_EQ(after.size(), c.size);
    EXPECT_EQ(DecodeFixed32(after.data() + 4), c.version);  // the head names what was taken in
    EXPECT_EQ(DecodeFixed64(after.data() + 8), c.size);
  }
}

TEST_F(UnitaryFixture, RebuildKeepsTheRecordWithTheHigherVersion) {
  {
    TUnitaryStore s(data);
    s.WriteObject(1, MakeRecord(1, 32, 2, 0x22).get());  // version 2 first in the file
    s.Commit();
    s.WriteObject(1, MakeRecord(1, 32, 1, 0x11).get());  // a later record with a lower version
    s.WriteObject(2, MakeRecord(2, 32, 1, 0x02).get());
    s.WriteObject(2, MakeRecord(2, 32, 1, 0x03).get());  // equal version: the first stays
    s.Commit();
    EXPECT_EQ(FillOf(s, 1), 0x11);  // the index written as the records went
  }
  std::filesystem::remove(tmp.Path() / "Objs.dat");
  TLogCapture log;
  TUnitaryStore s(data);
  EXPECT_EQ(FillOf(s, 1), 0x22);
  EXPECT_EQ(FillOf(s, 2), 0x02);
  const auto lines = log.Get();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.find("Необъяснимая ситуация 1") != std::string::npos; }),
            2);
  EXPECT_EQ(s.RecordCount, 4);
}

TEST_F(UnitaryFixture, CutToVersionRestrictsOnlyBelowTheDataVersion) {
  struct Case {
    int64_t limit;
    uint32_t version;   // DBVersion afterwards
    int fill1, fill2;   // objects afterwards (-1: none)
  };
  const Case cases[] = {{0, 3, 0x13, 0x22}, {-1, 3, 0x13, 0x22}, {3, 3, 0x13, 0x22}, {7, 3, 0x13, 0x22},
                        {2, 2, 0x12, 0x22}, {1, 1, 0x11, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    std::filesystem::remove(tmp.Path() / "SDataStore.kxb");
    std::filesystem::remove(tmp.Path() / "Objs.dat");
    std::filesystem::remove(tmp.Path() / "Lists.dat");
    TUnitaryStore s(data);
    Put(s, {{1, 0x11}});
    Put(s, {{1, 0x12}, {2, 0x22}});
    Put(s, {{1, 0x13}});
    s.CutToVersion(c.limit, NoProgress());
    EXPECT_EQ(s.DBVersion, c.version);
    EXPECT_EQ(FillOf(s, 1), c.fill1);
    EXPECT_EQ(FillOf(s, 2), c.fill2);
    EXPECT_EQ(s.RecordCount, c.fill2 < 0 ? 1 : 2);  // one record per identifier
    EXPECT_EQ(s.NextIDO, c.fill2 < 0 ? 2u : 3u);
    EXPECT_FALSE(std::filesystem::exists(tmp.Path() / "SDataStore.kxbtmp"));
    EXPECT_FALSE(std::filesystem::exists(tmp.Path() / "Objs.dattmp"));
  }
}

TEST_F(UnitaryFixture, OptimizeRewritesOnlyBelowSeventyPercentCurrent) {
  TUnitaryStore s(data);
  s.Optimize(NoProgress());  // RecordCount 0: nothing
  EXPECT_EQ(ReadAll(data).size(), 205u);
  Put(s, {{1, 1}, {2, 2}, {3, 3}});
  Put(s, {{1, 4}});  // 3 of 4 records current: 0.75
  const std::string before = ReadAll(data);
  s.Optimize(NoProgress());
  EXPECT_EQ(ReadAll(data), before);
  Put(s, {{1, 5}});  // 3 of 5: 0.6
  s.Optimize(NoProgress());
  EXPECT_EQ(ReadAll(data).size(), 205u + 3 * 32);
  EXPECT_EQ(s.RecordCount, 3);
  EXPECT_EQ(FillOf(s, 1), 5);
  EXPECT_EQ(FillOf(s, 3), 3);
  EXPECT_EQ(s.DBVersion, 3u);
  Put(s, {{2, 6}});  // the store goes on appending
  EXPECT_EQ(FillOf(s, 2), 6);
}

TEST_F(UnitaryFixture, ClearEmptiesAndCopyToCopiesTheDataFileOnly) {
  TUnitaryStore s(data);
  Put(s, {{1, 1}, {0x7FFFFFFF, 2}});
  s.CopyTo(tmp.File("arc/deep"));
  EXPECT_EQ(ReadAll(tmp.File("arc/deep/SDataStore.kxb")), ReadAll(data));
  EXPECT_FALSE(std::filesystem::exists(tmp.Path() / "arc/deep/Objs.dat"));
  EXPECT_EQ(FillOf(s, 1), 1);  // the store works on after the copy
  TCountingProgress progress;
  s.Clear(progress);
  EXPECT_GT(progress.steps, 0);
  EXPECT_EQ(ReadAll(data), ExpectedFreshDataHeader(0, 205));
  EXPECT_EQ(s.ReadObject(1), nullptr);
  EXPECT_EQ(s.NextIDO, 1u);
  EXPECT_EQ(s.NextIDL, 0x7FFFFFFFu);
  EXPECT_EQ(s.DBVersion, 0u);
}

TEST_F(UnitaryFixture, CancelledWorkStopsWhereTheStoreIsWhole) {
  TUnitaryStore s(data);
  for (uint32_t id = 1; id <= 1200; ++id) WriteObjectVersioned(s, id, MakeRecord(id, 32, 0, uint8_t(id)).get());
  s.Commit();
  Put(s, {{1, 0xEE}});
  const std::string before = ReadAll(data);

  TCountingProgress beforeStart(0);
  EXPECT_THROW(s.Clear(beforeStart), EAbort);
  EXPECT_THROW(s.CutToVersion(1, beforeStart), EAbort);
  EXPECT_EQ(beforeStart.steps, 0);
  EXPECT_EQ(ReadAll(data), before);

  TCountingProgress whileCopying(1);  // stops at the first step of the copy
  EXPECT_THROW(s.CutToVersion(1, whileCopying), EAbort);
  EXPECT_EQ(whileCopying.steps, 1);
  EXPECT_EQ(ReadAll(data), before);
  EXPECT_EQ(FillOf(s, 1), 0xEE);  // the store works on
  EXPECT_EQ(FillOf(s, 1200), 1200 % 256);
  EXPECT_EQ(s.DBVersion, 2u);

  TCountingProgress counted;
  s.CutToVersion(1, counted);  // the next rebuild passes over the half-written copy
  EXPECT_EQ(FillOf(s, 1), 1);
  EXPECT_EQ(s.DBVersion, 1u);
  EXPECT_GE(counted.steps, 2);
}

TEST_F(UnitaryFixture, InterruptedReplacementIsCompletedByTheNextOpen) {
  std::string older;
  {
    TUnitaryStore s(data);
    Put(s, {{1, 1}});
    s.Checkpoint();
    older = ReadAll(data);
    Put(s, {{1, 2}});
  }
  for (bool dataPresent : {true, false}) {
    SCOPED_TRACE(dataPresent);
    WriteAll(data + "new", older);  // renamed from "tmp" before the crash
    if (!dataPresent) std::filesystem::remove(tmp.Path() / "SDataStore.kxb");
    TUnitaryStore s(data);
    EXPECT_FALSE(std::filesystem::exists(tmp.Path() / "SDataStore.kxbnew"));
    EXPECT_EQ(s.DBVersion, 1u);
    EXPECT_EQ(FillOf(s, 1), 1);  // the index was rebuilt for the new file
  }
}

// A replacement found at open is checked whole before the data file goes: a damaged one is set aside
// under a dated name and logged, and the data file with every version stays; with no data file left
// the damage is raised and the replacement kept for a repair.
TEST_F(UnitaryFixture, ADamagedReplacementIsSetAsideAndTheDataFileKept) {
  std::string older, current;
  {
    TUnitaryStore s(data);
    Put(s, {{1, 1}});
    s.Checkpoint();
    older = ReadAll(data);
    Put(s, {{1, 2}, {2, 2}});
    s.Checkpoint();
    current = ReadAll(data);
  }
  auto withHead = [&](uint32_t version, uint64_t committed) {
    std::string b = older;
    EncodeFixed32(b.data() + 4, version);
    EncodeFixed64(b.data() + 8, committed);
    return b;
  };
  std::string badRecord = older;
  badRecord[205 + 5] = char(0x7F);  // inside the record's first cell
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"cut short", older.substr(0, older.size() - 5)},
      {"header only, version 0", withHead(0, 205).substr(0, 205)},
      {"committed length short of the size", withHead(1, older.size() - 32)},
      {"newer than the data file", withHead(7, older.size())},
      {"a damaged record", badRecord},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& e : std::filesystem::directory_iterator(tmp.Path()))
      if (e.path().filename().string().find("new") != std::string::npos) std::filesystem::remove(e.path());
    WriteAll(data + "new", c.bytes);
    TLogCapture log;
    {
      TUnitaryStore s(data);
      EXPECT_EQ(s.DBVersion, 2u);
      EXPECT_EQ(FillOf(s, 1), 2);
      EXPECT_EQ(FillOf(s, 2), 2);
    }
    EXPECT_EQ(ReadAll(data), current);
    EXPECT_FALSE(std::filesystem::exists(tmp.Path() / "SDataStore.kxbnew"));
    int aside = 0;
    for (const auto& e : std::filesystem::directory_iterator(tmp.Path()))
      if (e.path().filename().string().starts_with("SDataStore.kxbnew.damaged_")) {
        ++aside;
        EXPECT_EQ(ReadAll(FromUtf8(e.path().string())), c.bytes);
      }
    EXPECT_EQ(aside, 1);
    EXPECT_TRUE(HasLine(log.Get(), "Файл замены поврежден"));
  }
  // No data file to keep: nothing is made up in its place.
  std::filesystem::remove(tmp.Path() / "SDataStore.kxb");
  WriteAll(data + "new", "");
  EXPECT_NE(ErrorText([&] { TUnitaryStore s(data); }).find("Файл замены поврежден"), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(tmp.Path() / "SDataStore.kxbnew"));
  EXPECT_FALSE(std::filesystem::exists(tmp.Path() / "SDataStore.kxb"));
}

TEST_F(UnitaryFixture, OldFormatFileIsConvertedAndKeepsItsRecords) {
  std::string file(205, '\0');
  EncodeFixed32(file.data(), 3);  // old format: the version first
  for (uint32_t id : {1u, 2u}) {
    TObjectPtr r = MakeRecord(id, 40, id + 1, uint8_t(0x30 + id));
    file.append(reinterpret_cast<const char*>(r.get()), 40);
  }
  WriteAll(data, file);
  TLogCapture log;
  TUnitaryStore s(data);
  EXPECT_TRUE(HasLine(log.Get(), "Файл данных успешно конвертирован."));
  EXPECT_EQ(ReadAll(data).substr(0, 205), ExpectedFreshDataHeader(3, 285));
  EXPECT_EQ(s.DBVersion, 3u);
  EXPECT_EQ(FillOf(s, 1), 0x31);
  EXPECT_EQ(FillOf(s, 2), 0x32);
  EXPECT_EQ(s.NextIDO, 3u);
}

// Flipped bytes in each header and in the records: a clear error or a repair, never a crash, and the
// index files never grow beyond what the data file could fill.
TEST_F(UnitaryFixture, DamagedBytesGiveAClearErrorOrARepair) {
  struct Case {
    const char* file;
    size_t offset;
    uint8_t mask;
    bool dropIndex;       // the index is rebuilt (as after a crash)
    const char* error;    // expected at open or at reading every object; "" = none
  };
  const Case cases[] = {
      {"SDataStore.kxb", 0, 0x01, false, ""},       // marker: taken as the old format and converted
      {"SDataStore.kxb", 4, 0x04, false, ""},       // version: the index no longer matches, rebuilt
      {"SDataStore.kxb", 9, 0x10, false, "DataFile.Size < ANewSize"},  // committed length beyond the file
      {"SDataStore.kxb", 8, 0x01, false, "Данные повреждены. Воспользуйтесь архивом."},  // inside a record
      {"SDataStore.kxb", 120, 0x20, false, ""},     // header text
      {"SDataStore.kxb", 205, 0xFF, true, "Данные повреждены. Воспользуйтесь архивом."},  // size word
      {"SDataStore.kxb", 205 + 32 + 12 + 3, 0x3C, true, "Данные повреждены. Воспользуйтесь архивом."},  // identifier
      {"SDataStore.kxb", 206, 0x04, false, "Stream read error"},  // read through a sound index: past the end
      {"Objs.dat", 0, 0x01, false, ""},             // index version: rebuilt
      {"Objs.dat", 4, 0x01, false, ""},             // record count
      {"Objs.dat", 213 + 8, 0xE0, false, "ObjSize = 0"},  // entry 2 into the header
      {"Objs.dat", 213 + 8 + 5, 0x40, false, "Stream read error"},  // entry 2 far beyond the file
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " @" + std::to_string(c.offset));
    for (const char* f : {"SDataStore.kxb", "Objs.dat", "Lists.dat"}) std::filesystem::remove(tmp.Path() / f);
    {
      TUnitaryStore s(data);
      Put(s, {{1, 1}, {2, 2}});
      Put(s, {{3, 3}});
    }
    FlipByte(tmp.File(c.file), c.offset, c.mask);
    if (c.dropIndex) std::filesystem::remove(tmp.Path() / "Objs.dat");
    std::string error = ErrorText([&] {
      TUnitaryStore s(data);
      for (uint32_t id = 1; id <= 3; ++id) s.ReadObject(id);
    });
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    if (!*c.error) {
      EXPECT_EQ(error, "");
    }
    EXPECT_LE(std::filesystem::file_size(tmp.Path() / "Objs.dat"), 213u + 8 * 3);
  }
}

// An index entry that leads to another object's record (a whole record, or records written over
// positions the index still names after the file lost its tail) never hands out that record as the
// object asked for; a data file shorter than its committed length is damage at open.
TEST_F(UnitaryFixture, AnIndexEntryLeadingToAnotherRecordRaisesInsteadOfAnsweringTheWrongObject) {
  // Records of 32 bytes: object 1 at 205, 2 at 237, 3 at 269.
  auto makeStore = [&] {
    for (const char* f : {"SDataStore.kxb", "Objs.dat", "Lists.dat"}) std::filesystem::remove(tmp.Path() / f);
    TUnitaryStore s(data);
    Put(s, {{1, 1}, {2, 2}});
    Put(s, {{3, 3}});
  };
  makeStore();
  {
    std::string o = ReadAll(objs);
    EncodeFixed64(o.data() + 213, 237);  // entry of object 1 -> object 2's record
    WriteAll(objs, o);
    TUnitaryStore s(data);
    EXPECT_EQ(ErrorText([&] { s.ReadObject(1); }), "Объект поврежден: 1");
    EXPECT_EQ(FillOf(s, 2), 2);
    EXPECT_EQ(FillOf(s, 3), 3);
    // A rewrite from that index refuses rather than copying object 2's record as object 1.
    EXPECT_EQ(ErrorText([&] { s.RebuildDataFile(-1, NoProgress()); }), "Объект поврежден: 1");
  }
  makeStore();
  {
    // Cut to its header with the committed length kept: damage at open.
    std::string d = ReadAll(data);
    WriteAll(data, d.substr(0, 205));
    EXPECT_EQ(ErrorText([&] { TUnitaryStore s(data); }), "DataFile.Size < ANewSize");
  }
  makeStore();
  {
    // Cut to its header with the committed length cut too: the index still names the old positions,
    // and the next record lands where object 1's was.
    std::string d = ReadAll(data).substr(0, 205);
    EncodeFixed64(d.data() + 8, 205);
    WriteAll(data, d);
    TUnitaryStore s(data);
    Put(s, {{4, 4}});
    EXPECT_EQ(FillOf(s, 4), 4);
    EXPECT_EQ(ErrorText([&] { s.ReadObject(1); }), "Объект поврежден: 1");
  }
}

// A data version at 2^32 - 1 (only damaged bytes give one) would wrap to 0 at the next commit, the
// version of an empty store: the commit is refused and the store keeps what it had.
TEST_F(UnitaryFixture, ACommitAtTheLastDataVersionIsRefused) {
  {
    TUnitaryStore s(data);
    Put(s, {{1, 1}});
  }
  std::string d = ReadAll(data);
  EncodeFixed32(d.data() + 4, 0xFFFFFFFF);
  WriteAll(data, d);
  {
    TUnitaryStore s(data);
    EXPECT_EQ(s.DBVersion, 0xFFFFFFFFu);
    EXPECT_NE(ErrorText([&] { Put(s, {{2, 2}}); }), "");
    EXPECT_NE(ErrorText([&] { s.Commit(); }), "");
    EXPECT_EQ(s.DBVersion, 0xFFFFFFFFu);
  }
  TUnitaryStore s(data);
  EXPECT_EQ(s.DBVersion, 0xFFFFFFFFu);
  EXPECT_EQ(FillOf(s, 1), 1);
  EXPECT_EQ(s.ReadObject(2), nullptr);
}

TEST_F(UnitaryFixture, TornRecordInsideTheCommittedLengthIsAClearErrorNotAnEndlessIndex) {
  {
    TUnitaryStore s(data);
    Put(s, {{1, 1}});
  }
  std::string d = ReadAll(data);
  EncodeFixed32(d.data() + 205 + 12, 0x3FFFFFFE);  // identifier far beyond anything the file could hold
  WriteAll(data, d);
  std::filesystem::remove(tmp.Path() / "Objs.dat");
  EXPECT_EQ(ErrorText([&] { TUnitaryStore s(data); }), "Данные повреждены. Воспользуйтесь архивом.");
  EXPECT_LE(std::filesystem::file_size(tmp.Path() / "Objs.dat"), 213u);
}

TEST_F(UnitaryFixture, PositionsBeyondFourGiBReadTheirOwnRecords) {
  {
    TUnitaryStore s(data);
    Put(s, {{1, 1}});
  }
  // A sparse file: the data file grows past 4 GiB with zeros counted as committed, with no record read.
  const int64_t far = (int64_t(1) << 32) + 4096 + 205;
  std::filesystem::resize_file(tmp.Path() / "SDataStore.kxb", uint64_t(far));
  {
    TFileStream f(data, fmOpenReadWrite);
    uint8_t b[8];
    EncodeFixed64(b, uint64_t(far));
    f.SetPosition(8);
    f.WriteBuffer(b, 8);
  }
  {
    TUnitaryStore s(data);  // index versions match: no scan of the zeros
    Put(s, {{2, 2}});
    EXPECT_EQ(s.Index().GetEntry(2), far);
  }
  TUnitaryStore s(data);
  EXPECT_EQ(FillOf(s, 2), 2);  // read through the low 32 bits this would be the bytes at 4096 + 205
  EXPECT_EQ(FillOf(s, 1), 1);
}

// Objects read ahead in file order, backwards, by strides and again: each read answers the object's
// own current record, whatever window it is met in: records across a window's end, one longer than
// the longest read-ahead, records written again later in the file.
TEST_F(UnitaryFixture, ObjectsReadInAnyOrderAnswerTheirOwnCurrentRecords) {
  constexpr uint32_t kObjects = 3000;
  auto sizeOf = [](uint32_t id) -> uint32_t { return id == 1500 ? uint32_t(kMaxReadAhead) + 40000 : 32 + id * 37 % 700; };
  auto fillOf = [](uint32_t id, bool rewritten) { return int((id * 7 + (rewritten ? 100 : 0)) % 251); };
  auto rewritten = [](uint32_t id) { return id % 97 == 0; };
  TUnitaryStore s(data);
  for (uint32_t from = 1; from <= kObjects; from += 500) {
    for (uint32_t id = from; id < from + 500; ++id)
      WriteObjectVersioned(s, id, MakeRecord(id, sizeOf(id), 0, uint8_t(fillOf(id, false))).get());
    s.Commit();
  }
  for (uint32_t id = 97; id <= kObjects; id += 97)
    WriteObjectVersioned(s, id, MakeRecord(id, sizeOf(id), 0, uint8_t(fillOf(id, true))).get());
  s.Commit();
  std::vector<uint32_t> order;
  for (uint32_t id = 1; id <= kObjects; ++id) order.push_back(id);
  for (uint32_t id = kObjects; id >= 1; --id) order.push_back(id);
  for (uint32_t k = 0; k < kObjects; ++k) order.push_back(k * 7 % kObjects + 1);
  for (uint32_t id = 1; id <= kObjects; ++id) order.push_back(id);
  for (uint32_t id : order) {
    TObjectPtr o = s.ReadObject(id);
    ASSERT_NE(o, nullptr) << id;
    ASSERT_EQ(GetCellSize(o.get()), sizeOf(id)) << id;
    ASSERT_EQ(RecordFill(o.get()), fillOf(id, rewritten(id))) << id;
  }
}

// A window read before the file is emptied or rewritten is never served after it, even where new
// records land at the positions it covered; an append after a read is seen at once.
TEST_F(UnitaryFixture, ReadAheadNeverAnswersBytesOfTheFileBeforeAWriteCutOrRewrite) {
  {
    SCOPED_TRACE("a write after reads in order");
    TUnitaryStore s(data);
    Put(s, {{1, 1}, {2, 2}, {3, 3}});
    EXPECT_EQ(FillOf(s, 1), 1);
    EXPECT_EQ(FillOf(s, 2), 2);
    Put(s, {{2, 0x22}});
    EXPECT_EQ(FillOf(s, 2), 0x22);
    EXPECT_EQ(FillOf(s, 3), 3);
    EXPECT_EQ(FillOf(s, 1), 1);  // the window now covers the whole file
    s.Clear(NoProgress());
    // The same records again at the same positions with other bytes, and the file as long as before.
    Put(s, {{1, 0x11}, {2, 0x12}, {3, 0x13}});
    Put(s, {{4, 4}});
    EXPECT_EQ(FillOf(s, 1), 0x11);
    EXPECT_EQ(FillOf(s, 2), 0x12);
  }
  for (const char* f : {"SDataStore.kxb", "Objs.dat", "Lists.dat"}) std::filesystem::remove(tmp.Path() / f);
  {
    SCOPED_TRACE("a cut to an earlier version");
    TUnitaryStore s(data);
    Put(s, {{1, 1}});
    Put(s, {{1, 2}});
    EXPECT_EQ(FillOf(s, 1), 2);  // the second record, which the cut drops
    s.CutToVersion(1, NoProgress());
    Put(s, {{2, 2}});
    Put(s, {{1, 3}});  // where the dropped record's commit mark stood
    EXPECT_EQ(FillOf(s, 1), 3);
    EXPECT_EQ(FillOf(s, 2), 2);
  }
}

}  // namespace
}  // namespace kx
