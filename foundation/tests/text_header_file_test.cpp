/*
 * Checks a file stream that keeps a fixed-size text header, filled with blanks, in front of its
 * data, and the flushing stream with its byte counter. GetSize, Seek and GetPosition count from
 * the end of the header, while the full sizes include it. Header fields are addressed by offset
 * and width from the start of the file. Results are confirmed by reading the raw bytes.
 */
#include "foundation/text_header_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "foundation/conversion.h"
#include "platform/tests/file_test_support.h"
#include "platform/tests/temp_folder.h"

namespace kx {
namespace {

namespace fs = std::filesystem;

TEST(TextHeaderFile, NewFileIsAHeaderOfBlanksAndDataFollowsIt) {
  testing::TempFolder tmp;
  {
    TFileStreamWithTextHeader f("bank/sub/00001.kxa", fmCreate, 64);  // folders are made
    EXPECT_EQ(f.GetSize(), 0);
    EXPECT_EQ(f.GetFullSize(), 64);
    EXPECT_EQ(testing::ReadFileBytes(tmp.Path() / "bank/sub/00001.kxa"), std::string(64, ' '));
    f.WriteBuffer("0123456789", 10);
    EXPECT_EQ(f.GetSize(), 10);
    EXPECT_EQ(f.GetFullSize(), 74);
    EXPECT_EQ(f.GetPosition(), 10);
    // Numbers are left-aligned and padded with blanks to the width; longer text is cut, so "12345"
    // becomes "123".
    f.WriteHeaderInt(0, 42, 8);
    f.WriteHeaderText(8, "12345", 3);
    f.WriteHeaderText(60, "tail", 4);
    f.Flush();
    // Positions are relative to the data: 2 means byte 66 of the file.
    EXPECT_EQ(f.Seek(2, soBeginning), 2);
    char c[3] = {};
    f.ReadBuffer(c, 2);
    EXPECT_EQ(std::string(c, 2), "23");
  }
  const std::string bytes = testing::ReadFileBytes(tmp.Path() / "bank/sub/00001.kxa");
  EXPECT_EQ(bytes, "42      123" + std::string(49, ' ') + "tail0123456789");

  TFileStreamWithTextHeader f("bank/sub/00001.kxa", fmOpenRead, 64);
  EXPECT_EQ(f.ReadHeaderInt(0, 8, false), 42);
  EXPECT_EQ(f.ReadHeaderText(8, 3), "123");
  EXPECT_EQ(f.ReadHeaderInt(20, 10, false), 0);     // a blank field
  // The file has 74 bytes, so a field of 10 at 70 runs past its end and gives nothing, not even
  // the four bytes present.
  EXPECT_EQ(f.ReadHeaderText(70, 10), "");          // beyond the end of the file
  EXPECT_EQ(f.ReadHeaderInt(60, 4, true), 0);       // not a number, silent
  EXPECT_THROW(f.ReadHeaderInt(60, 4, false), EConvertError);
  f.ReadHeaderText(8, 3);
  // The field ends at file offset 11, which is -53 when counted from the data.
  EXPECT_EQ(f.GetPosition(), 11 - 64);  // reading a field moves the file position
}

TEST(TextHeaderFile, ShortExistingFileIsExtendedToTheHeaderEvenWhenOpenedForReading) {
  testing::TempFolder tmp;
  std::ofstream(tmp.Path() / "short.bin", std::ios::binary) << "abc";
  {
    // Padding writes to the file, so even fmOpenRead can change it; the old bytes become the start
    // of the header.
    TFileStreamWithTextHeader f("short.bin", fmOpenRead, 16);
    EXPECT_EQ(f.GetFullSize(), 16);
    EXPECT_EQ(f.GetSize(), 0);
    EXPECT_EQ(f.ReadHeaderText(0, 3), "abc");
  }
  EXPECT_EQ(fs::file_size(tmp.Path() / "short.bin"), 16u);
  TFileStreamWithTextHeader g("short.bin", fmOpenReadWrite, 16);
  // SetSize leaves the header out: 16 + 4 = 20.
  g.SetSize(4);
  EXPECT_EQ(g.GetFullSize(), 20);
  g.SetFullSize(16);
  EXPECT_EQ(g.GetSize(), 0);
  EXPECT_THROW(TFileStreamWithTextHeader("missing.bin", fmOpenRead, 16), EFOpenError);
}

TEST(TextHeaderFile, CreateOverAnExistingFileBlanksTheHeader) {
  testing::TempFolder tmp;
  std::ofstream(tmp.Path() / "old.bin", std::ios::binary) << std::string(100, 'x');
  // Creating discards the old 100 bytes, data as well as header.
  TFileStreamWithTextHeader f("old.bin", fmCreate, 8);
  EXPECT_EQ(f.ReadHeaderText(0, 8), std::string(8, ' '));
  EXPECT_EQ(f.GetSize(), 0);
}

TEST(TextHeaderFile, FlushCountsBytesAndNeedsAHandle) {
  testing::TempFolder tmp;
  TFlushFileStream s("f.bin", fmCreate);
  s.WriteBuffer("abc", 3);
  EXPECT_EQ(s.UnflushedBytes(), 3);
  s.Flush();
  EXPECT_EQ(s.UnflushedBytes(), 0);
  // Flush must raise once the handle is closed.
  s.Handle().Close();
  try {
    s.Flush();
    ADD_FAILURE();
  } catch (const EKxException& e) {
    EXPECT_EQ(e.Message, "Handle = 0");
  }
}

}  // namespace
}  // namespace kx
