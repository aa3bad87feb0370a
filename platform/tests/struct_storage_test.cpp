#include "platform/struct_storage.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "platform/tests/temp_folder.h"

namespace kx::platform {
namespace {

using Names = std::vector<std::string>;

std::string FileBytes(const std::string& cp1251Path) {
  std::ifstream in(ToOsPath(cp1251Path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void PutFileBytes(const std::string& cp1251Path, const std::string& bytes) {
  std::ofstream out(ToOsPath(cp1251Path), std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string Read(TStructuredStorage& s, std::string_view path) {
  std::string content;
  EXPECT_TRUE(s.ReadFile(path, content)) << path;
  return content;
}

Names Files(const TStructuredStorage& s, std::string_view folder) {
  Names n;
  s.FileNames(folder, n);
  return n;
}

Names Folders(const TStructuredStorage& s, std::string_view folder) {
  Names n;
  s.FolderNames(folder, n);
  return n;
}

TEST(StructStorage, EntriesAreWrittenListedReadDeletedAndCompacted) {
  testing::TempFolder tmp;
  const std::string name = tmp.File("a.stg");
  {
    TStructuredStorage s;
    s.Initialize(name, TStorageMode::Create);
    s.WriteFile("\\Forms_conf.kxo", "conf");
    s.WriteFile("\\Forms\\12\\class_decl", "decl of 12");
    s.WriteFile("Forms/12/res/AB.kxo", std::string(1000, 'r'));
    s.WriteFile("\\Forms\\12\\res\\AB.kxo", "second version");  // replaces
    s.CreateFolder("\\empty\\inner");
    EXPECT_EQ(Files(s, "\\"), (Names{"Forms_conf.kxo"}));
    EXPECT_EQ(Folders(s, "\\"), (Names{"Forms", "empty"}));
    EXPECT_EQ(Folders(s, "\\Forms\\12"), (Names{"res"}));
    EXPECT_EQ(Files(s, "\\Forms\\12"), (Names{"class_decl"}));
    EXPECT_TRUE(s.FolderExists("\\empty\\inner"));
    EXPECT_FALSE(s.FileExists("\\empty\\inner"));
    EXPECT_FALSE(s.FolderExists("\\Forms_conf.kxo"));
    EXPECT_EQ(Read(s, "\\Forms\\12\\res\\AB.kxo"), "second version");
    std::string none;
    EXPECT_FALSE(s.ReadFile("\\Forms\\12\\res\\CD.kxo", none));

    s.Delete("\\Forms\\12\\class_decl");
    s.Delete("\\empty");
    EXPECT_FALSE(s.FileExists("\\Forms\\12\\class_decl"));
    EXPECT_FALSE(s.FolderExists("\\empty\\inner"));
    EXPECT_TRUE(s.FolderExists("\\Forms\\12"));  // a folder stays when its last file goes

    const int64_t before = s.FileSize();
    EXPECT_GT(s.DeadBytes(), 1000);
    s.Compact();
    EXPECT_LT(s.FileSize(), before - 1000);
    EXPECT_EQ(s.DeadBytes(), 0);
    EXPECT_EQ(Read(s, "\\Forms\\12\\res\\AB.kxo"), "second version");
    s.WriteFile("\\after", "written after compacting");
  }
  TStructuredStorage again;
  again.Initialize(name, TStorageMode::ReadWrite);
  EXPECT_EQ(Read(again, "Forms_conf.kxo"), "conf");
  EXPECT_EQ(Read(again, "\\after"), "written after compacting");
  EXPECT_EQ(Folders(again, "\\Forms\\12"), (Names{"res"}));
  EXPECT_FALSE(std::filesystem::exists(tmp.Path() / "a.stg.compact"));
}

TEST(StructStorage, SecondWriterAndReaderBesideAWriterAreRefused) {
  testing::TempFolder tmp;
  const std::string name = tmp.File("b.stg");
  TStructuredStorage first;
  first.Initialize(name, TStorageMode::Create);
  first.WriteFile("x", "1");
  for (TStorageMode mode : {TStorageMode::ReadWrite, TStorageMode::Create, TStorageMode::Read}) {
    TStructuredStorage second;
    EXPECT_THROW(second.Initialize(name, mode), EStructStorageError);
    EXPECT_FALSE(second.IsOpen());
  }
  // The refused Create emptied nothing.
  EXPECT_EQ(Read(first, "x"), "1");
  first.Close();
  TStructuredStorage reader1, reader2;
  reader1.Initialize(name, TStorageMode::Read);
  reader2.Initialize(name, TStorageMode::Read);
  EXPECT_EQ(Read(reader2, "x"), "1");
  EXPECT_THROW(reader1.WriteFile("y", "2"), EStructStorageError);
}

TEST(StructStorage, StreamsWriteOnCommitOnly) {
  testing::TempFolder tmp;
  TStructuredStorage s;
  s.Initialize(tmp.File("c.stg"), TStorageMode::Create);
  {
    auto w = s.CreateFile("\\f\\g");
    w->Write("abc", 3);
    // Dropped without Commit: nothing stored.
  }
  EXPECT_FALSE(s.FileExists("\\f\\g"));
  EXPECT_FALSE(s.FolderExists("\\f"));
  auto w = s.CreateFile("\\f\\g");
  w->Write("abcdef", 6);
  w->Seek(1);
  w->Write("XY", 2);
  w->Commit();
  auto r = s.OpenFile("f/g");
  char buf[16] = {};
  EXPECT_EQ(r->Read(buf, sizeof buf), 6);
  EXPECT_EQ(std::string(buf), "aXYdef");
  EXPECT_THROW(r->Write("z", 1), EStructStorageError);
  EXPECT_THROW(s.OpenFile("\\missing"), EStructStorageError);
}

TEST(StructStorage, BadNamesAndShapesAreRefused) {
  testing::TempFolder tmp;
  TStructuredStorage s;
  s.Initialize(tmp.File("d.stg"), TStorageMode::Create);
  s.WriteFile("\\file", "1");
  for (const char* bad : {"\\a\\\\b", "a\\", "\\", "", "\\file\\below", "\\x\\\\"})
    EXPECT_THROW(s.WriteFile(bad, "z"), EStructStorageError) << bad;
  EXPECT_THROW(s.WriteFile(std::string(1025, 'n'), "z"), EStructStorageError);
  s.CreateFolder("\\folder");
  EXPECT_THROW(s.WriteFile("\\folder", "z"), EStructStorageError);
  EXPECT_THROW(s.CreateFolder("\\file"), EStructStorageError);
  EXPECT_THROW(s.Delete("\\"), EStructStorageError);
  EXPECT_EQ(Files(s, "\\"), (Names{"file"}));
}

// An empty container: two 48-byte header slots, the second (sequence 1) in use, then a directory of
// no entries.
TEST(StructStorage, EmptyContainerBytes) {
  testing::TempFolder tmp;
  const std::string name = tmp.File("e.stg");
  {
    TStructuredStorage s;
    s.Initialize(name, TStorageMode::Create);
  }
  const std::string b = FileBytes(name);
  ASSERT_EQ(b.size(), 100u);
  EXPECT_EQ(b.substr(0, 48), std::string(48, '\0'));  // slot 0 not yet used
  const std::string slot1 =
      std::string("KXSS\x01\x00\x01\x00", 8) +                 // magic, version 1, slot number 1
      std::string("\x01\0\0\0\0\0\0\0", 8) +                   // sequence 1
      std::string("\x60\0\0\0\0\0\0\0", 8) +                   // directory at 96
      std::string("\x04\0\0\0", 4) +                           // directory of 4 bytes
      std::string("\x1c\xdf\x44\x21", 4) +                     // CRC-32 of 00 00 00 00
      std::string("\x64\0\0\0\0\0\0\0", 8) +                   // data end 100
      std::string(4, '\0');                                    // reserved
  EXPECT_EQ(b.substr(48, 44), slot1);
  EXPECT_EQ(b.substr(96), std::string(4, '\0'));  // no entries
  EXPECT_TRUE(TStructuredStorage::IsStructuredStorage(name));
}

// One file "a\b" holding "hi": the data at 96, then the directory listing folder "a" and the file.
TEST(StructStorage, OneFileDirectoryBytes) {
  testing::TempFolder tmp;
  const std::string name = tmp.File("f.stg");
  {
    TStructuredStorage s;
    s.Initialize(name, TStorageMode::Create);
    s.WriteFile("\\a\\b", "hi");
  }
  const std::string b = FileBytes(name);
  // Sequence 2 lives in slot 0, pointing at the directory behind the 4 empty-directory bytes and "hi".
  EXPECT_EQ(b.substr(8, 8), std::string("\x02\0\0\0\0\0\0\0", 8));
  EXPECT_EQ(b.substr(16, 8), std::string("\x66\0\0\0\0\0\0\0", 8));  // directory at 102
  EXPECT_EQ(b.substr(96, 6), std::string("\0\0\0\0hi", 6));
  const std::string directory = std::string("\x02\0\0\0", 4) +                       // two entries
                                std::string("\x02\x01\x00" "a", 4) +                  // folder "a"
                                std::string("\x01\x03\x00" "a\\b", 6) +               // file "a\b"
                                std::string("\x64\0\0\0\0\0\0\0", 8) +                // at 100
                                std::string("\x02\0\0\0", 4) +                        // 2 bytes
                                std::string("\xac\x2a\x93\xd8", 4);                   // CRC-32 of "hi"
  EXPECT_EQ(b.substr(102), directory);
}

TEST(StructStorage, DamagedFilesGiveClearErrors) {
  testing::TempFolder tmp;
  const std::string name = tmp.File("g.stg");
  {
    TStructuredStorage s;
    s.Initialize(name, TStorageMode::Create);
    s.WriteFile("\\one", "first entry");
    s.WriteFile("\\two", "second entry");
  }
  const std::string good = FileBytes(name);
  auto opens = [&](const std::string& bytes) {
    PutFileBytes(name, bytes);
    TStructuredStorage s;
    s.Initialize(name, TStorageMode::ReadWrite);
    return Files(s, "\\");
  };
  // A torn newest header slot: the older one still names a complete state.
  std::string torn = good;
  torn[48 + 20] ^= 0x40;  // sequence 3 is in slot 1
  EXPECT_EQ(opens(torn), (Names{"one"}));
  // Bytes after the data in use (an interrupted append) change nothing.
  EXPECT_EQ(opens(good + "garbage of an unfinished write"), (Names{"one", "two"}));
  // A flipped byte inside an entry: that entry reports damage, the other still reads.
  std::string flipped = good;
  flipped[good.find("second")] ^= 1;
  PutFileBytes(name, flipped);
  {
    TStructuredStorage s;
    s.Initialize(name, TStorageMode::ReadWrite);
    std::string c;
    EXPECT_THROW(s.ReadFile("\\two", c), EStructStorageError);
    EXPECT_EQ(Read(s, "\\one"), "first entry");
  }
  for (const std::string& bad : {good.substr(0, 50), std::string(200, 'x'), std::string()}) {
    PutFileBytes(name, bad);
    TStructuredStorage s;
    EXPECT_THROW(s.Initialize(name, TStorageMode::ReadWrite), EStructStorageError);
    EXPECT_FALSE(TStructuredStorage::IsStructuredStorage(name) && bad.size() < 96);
  }
  EXPECT_FALSE(TStructuredStorage::IsStructuredStorage(tmp.File("missing.stg")));
}

// Header slots made by someone who knows the layout: a current slot at the last sequence number is
// followed by sequence 0, which is newer, so the next write reads back; a slot whose sequence does not
// belong in its place is no current state.
TEST(StructStorage, SequencesNearTheirLimitStillGiveTheNewestWrite) {
  testing::TempFolder tmp;
  const std::string name = tmp.File("q.stg");
  {
    TStructuredStorage s;
    s.Initialize(name, TStorageMode::Create);
    s.WriteFile("\\one", "first entry");
    s.WriteFile("\\two", "second entry");  // sequence 3, in slot 1
  }
  const std::string good = FileBytes(name);
  // Slot 1 (the current state) takes the sequence, slot 0 the one before it; checksums made anew.
  auto withSequences = [&](uint64_t slot1, uint64_t slot0) {
    std::string b = good;
    for (const auto& [at, sequence] : {std::pair<size_t, uint64_t>{48, slot1}, {0, slot0}}) {
      for (size_t i = 0; i < 8; ++i) b[at + 8 + i] = char(sequence >> (8 * i));
      uint32_t crc = 0xFFFFFFFF;  // CRC-32, reflected, polynomial 0xEDB88320
      for (size_t i = at; i < at + 44; ++i) {
        crc ^= uint8_t(b[i]);
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
      }
      crc ^= 0xFFFFFFFF;
      for (size_t i = 0; i < 4; ++i) b[at + 44 + i] = char(crc >> (8 * i));
    }
    return b;
  };
  for (uint64_t sequence : {~uint64_t(0), ~uint64_t(0) - 2, (uint64_t(1) << 63) + 1}) {
    SCOPED_TRACE(sequence);
    PutFileBytes(name, withSequences(sequence, sequence - 1));
    {
      TStructuredStorage s;
      s.Initialize(name, TStorageMode::ReadWrite);
      EXPECT_EQ(Files(s, "\\"), (Names{"one", "two"}));
      s.WriteFile("\\three", "third entry");
      s.WriteFile("\\two", "second, again");
    }
    TStructuredStorage s;
    s.Initialize(name, TStorageMode::Read);
    EXPECT_EQ(Files(s, "\\"), (Names{"one", "three", "two"}));
    EXPECT_EQ(Read(s, "\\two"), "second, again");
  }
  // An even sequence in slot 1 (its checksum sound): the older slot 0 (sequence 2) stands.
  PutFileBytes(name, withSequences(4, 2));
  TStructuredStorage s;
  s.Initialize(name, TStorageMode::Read);
  EXPECT_EQ(Files(s, "\\"), (Names{"one"}));
}

}  // namespace
}  // namespace kx::platform
