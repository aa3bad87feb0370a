/*
 * Checks the file-per-object store against a temporary folder: how an ID maps to a path, and what
 * a second store instance recovers from the files the first one left.
 */
#include "storage/file_store.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/tests/temp_folder.h"
#include "storage/tests/unitary_test_support.h"

namespace kx {
namespace {

using namespace kx::testing;

TEST(FileStore, FileNamesFollowTheIndexOfTheirKind) {
  TempFolder tmp;
  TFileStore s(tmp.File("fs"));
  const std::string root = tmp.File("fs") + "\\";
  // List IDs count down from 0x80000000, so this one has index 70000. The folders are the index
  // divided by 2^24, 2^16 and 2^8: 0, 1, 273.
  EXPECT_EQ(s.ObjectFileName(0x80000000u - 70000), root + "Lists\\000\\001\\273\\000070000.kxo");
  EXPECT_EQ(s.ObjectFileName(1), root + "Objects\\000\\000\\000\\000000001.kxo");
  // Wider than the padding: written whole.
  EXPECT_EQ(s.ObjectFileName(300000000), root + "Objects\\017\\4577\\1171875\\300000000.kxo");
}

TEST(FileStore, ObjectsVersionAndCountersSurviveAReopen) {
  TempFolder tmp;
  {
    TFileStore s(tmp.File("fs"));
    EXPECT_EQ(s.NextIDO, 1u);
    s.WriteObject(3, MakeRecord(3, 32, 0, 0x33).get());
    s.WriteObject(0x7FFFFFFE, MakeRecord(0x7FFFFFFE, 32, 0, 0x44).get());
    s.WriteObject(4, MakeRecord(4).get());
    s.DeleteObject(4);
    s.DeleteObject(9);  // missing: ignored
    s.Commit();
    s.Commit();
  }
  // Two commits give version 2, kept as four little-endian bytes.
  EXPECT_EQ(ReadAll(tmp.File("fs/dbstate")), std::string("\x02\x00\x00\x00", 4));
  TFileStore s(tmp.File("fs"));
  EXPECT_EQ(s.DBVersion, 2u);
  EXPECT_EQ(s.NextIDO, 4u);  // from the highest object file present, so new objects never overwrite
  // 0x7FFFFFFE is list index 2, so the next list ID is one lower, index 3.
  EXPECT_EQ(s.NextIDL, 0x7FFFFFFDu);
  EXPECT_EQ(RecordFill(s.ReadObject(3).get()), 0x33);
  EXPECT_EQ(RecordFill(s.ReadObject(0x7FFFFFFE).get()), 0x44);
  EXPECT_NE(ErrorText([&] { s.ReadObject(4); }), "");
  EXPECT_EQ(ErrorText([&] { s.CopyTo(tmp.File("x")); }), "не реализовано");
  EXPECT_EQ(ErrorText([&] { s.CutToVersion(1, NoProgress()); }), "не реализовано");
  // Clear also resets the open instance, not just the disk.
  s.Clear(NoProgress());
  EXPECT_FALSE(std::filesystem::exists(tmp.Path() / "fs"));
  EXPECT_EQ(s.DBVersion, 0u);
  EXPECT_EQ(s.NextIDO, 1u);
}

}  // namespace
}  // namespace kx
