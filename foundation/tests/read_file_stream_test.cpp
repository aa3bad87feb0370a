#include "foundation/read_file_stream.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/file_services.h"
#include "platform/tests/file_test_support.h"
#include "platform/tests/temp_folder.h"

namespace kx {
namespace {

namespace fs = std::filesystem;
constexpr int64_t W = TReadFileStream::kWindowSize;

std::string Pattern(int64_t n) {
  std::string s(static_cast<size_t>(n), 0);
  for (int64_t i = 0; i < n; ++i) s[static_cast<size_t>(i)] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return s;
}

TEST(ReadFileStream, ReadLinePassesOverRunsOfLineBreaks) {
  testing::TempFolder tmp;
  testing::WriteFileBytes(tmp.Path() / "t.txt", "ab\r\n\r\ncd");
  TReadFileStream s("t.txt");
  std::string line;
  ASSERT_TRUE(s.ReadLine(line));
  EXPECT_EQ(line, "ab");
  ASSERT_TRUE(s.ReadLine(line));
  EXPECT_EQ(line, "cd");
  EXPECT_FALSE(s.ReadLine(line));

  testing::WriteFileBytes(tmp.Path() / "u.txt", "\n\nx\n");
  TReadFileStream u("u.txt");
  ASSERT_TRUE(u.ReadLine(line));
  EXPECT_EQ(line, "");  // the empty line at the very start
  ASSERT_TRUE(u.ReadLine(line));
  EXPECT_EQ(line, "x");
  EXPECT_FALSE(u.ReadLine(line));
}

TEST(ReadFileStream, ReadingAFileOfExactlyOneWindowToItsEndRaisesNothing) {
  testing::TempFolder tmp;
  const std::string data = Pattern(W);
  testing::WriteFileBytes(tmp.Path() / "w.bin", data);
  TReadFileStream s("w.bin");
  std::string got(static_cast<size_t>(W), 0);
  EXPECT_EQ(s.Read(got.data(), W), W);
  EXPECT_EQ(got, data);
  EXPECT_EQ(s.GetPosition(), W);
  char c;
  EXPECT_EQ(s.Read(&c, 1), 0);
  EXPECT_TRUE(s.WindowView().empty());
  std::string line;
  EXPECT_FALSE(s.ReadLine(line));
}

TEST(ReadFileStream, ReadsAndLinesSpanWindows) {
  testing::TempFolder tmp;
  std::string data = Pattern(2 * W + 100);
  // A line that starts in window 0 and ends in window 1, then a run of breaks across the border.
  for (int64_t i = W - 10; i < W + 10; ++i) data[static_cast<size_t>(i)] = 'L';
  data[static_cast<size_t>(W - 11)] = '\n';
  data[static_cast<size_t>(W + 10)] = '\r';
  data[static_cast<size_t>(W + 11)] = '\n';
  data[static_cast<size_t>(W + 12)] = 'Z';
  testing::WriteFileBytes(tmp.Path() / "s.bin", data);
  TReadFileStream s("s.bin");
  EXPECT_EQ(s.GetSize(), 2 * W + 100);

  s.Seek(W - 10, soBeginning);
  std::string line;
  ASSERT_TRUE(s.ReadLine(line));
  EXPECT_EQ(line, std::string(20, 'L'));
  EXPECT_EQ(s.GetPosition(), W + 12);

  // One read crossing two window borders, cut to the bytes left.
  s.Seek(-(W + 150), soEnd);
  std::string got(static_cast<size_t>(W + 1000), 0);
  EXPECT_EQ(s.Read(got.data(), W + 1000), W + 150);
  EXPECT_EQ(got.substr(0, static_cast<size_t>(W + 150)), data.substr(static_cast<size_t>(W - 50)));

  s.Seek(5, soBeginning);
  s.Seek(3, soCurrent);
  EXPECT_EQ(s.WindowView().substr(0, 4), std::string_view(data).substr(8, 4));
  EXPECT_EQ(s.GetPosition(), 8);
  EXPECT_EQ(s.Seek(-100, soBeginning), 0);
  EXPECT_EQ(s.Seek(10, soEnd), 2 * W + 110);  // past the end reads nothing
  EXPECT_EQ(s.Read(got.data(), 1), 0);
}

// Lines ended by CR alone, with no LF anywhere after them, across two window borders; then lines ended
// by LF alone with no CR after them. Every line is found where it ends, whichever break is missing.
TEST(ReadFileStream, LinesEndedByOneKindOfBreakOnlyReadWhole) {
  testing::TempFolder tmp;
  for (const char brk : {'\r', '\n'}) {
    std::string data;
    std::vector<std::string> lines;
    for (int i = 0; data.size() < static_cast<size_t>(2 * W + 1000); ++i) {
      lines.push_back(i % 50 == 0 ? std::string(static_cast<size_t>(1 + i % 3000), 'x') : std::to_string(i));
      data += lines.back();
      data += brk;
    }
    testing::WriteFileBytes(tmp.Path() / "b.txt", data);
    TReadFileStream s("b.txt");
    std::string line;
    size_t n = 0;
    while (s.ReadLine(line)) {
      ASSERT_LT(n, lines.size());
      ASSERT_EQ(line, lines[n]) << "line " << n;
      ++n;
    }
    EXPECT_EQ(n, lines.size());
  }
}

// Window by window, then back and forth: the same bytes whichever way the windows come in.
TEST(ReadFileStream, ScanningOnThenJumpingBackReadsTheSameBytes) {
  testing::TempFolder tmp;
  const std::string data = Pattern(3 * W + 7);
  testing::WriteFileBytes(tmp.Path() / "j.bin", data);
  TReadFileStream s("j.bin");
  std::string scanned;
  for (std::string_view v = s.WindowView(); !v.empty(); v = s.WindowView()) {
    EXPECT_LE(static_cast<int64_t>(v.size()), W);
    scanned += v;
    s.Seek(static_cast<int64_t>(v.size()), soCurrent);
  }
  EXPECT_EQ(scanned, data);
  for (int64_t pos : {W + 3, int64_t{0}, 3 * W, 2 * W - 2, W + 3}) {
    s.Seek(pos, soBeginning);
    std::string got(10, 0);
    const int64_t n = s.Read(got.data(), 10);
    EXPECT_EQ(got.substr(0, static_cast<size_t>(n)), data.substr(static_cast<size_t>(pos), 10)) << pos;
  }
}

// The size is taken at opening: a file cut short afterwards gives a read error for the lost window,
// never a read past the file's end.
TEST(ReadFileStream, AFileCutShortAfterOpeningRaisesAReadError) {
  testing::TempFolder tmp;
  const std::string data = Pattern(2 * W + 10);
  testing::WriteFileBytes(tmp.Path() / "c.bin", data);
  TReadFileStream s("c.bin");
  fs::resize_file(tmp.Path() / "c.bin", static_cast<uintmax_t>(W + 5));
  std::string got(static_cast<size_t>(W), 0);
  EXPECT_EQ(s.Read(got.data(), W), W);  // window 0 was read at opening
  EXPECT_EQ(got, data.substr(0, static_cast<size_t>(W)));
  EXPECT_THROW(s.Read(got.data(), 10), EReadError);
  EXPECT_EQ(s.GetSize(), 2 * W + 10);
}

TEST(ReadFileStream, EmptyOrMissingFileCannotBeOpenedAndWritingIsRefused) {
  testing::TempFolder tmp;
  testing::WriteFileBytes(tmp.Path() / "empty.bin", "");
  EXPECT_THROW(TReadFileStream("empty.bin"), EOSError);
  EXPECT_THROW(TReadFileStream("missing.bin"), EOSError);
  testing::WriteFileBytes(tmp.Path() / "x.bin", "x");
  TReadFileStream s("x.bin");
  try {
    s.Write("a", 1);
    ADD_FAILURE();
  } catch (const EWriteError& e) {
    EXPECT_EQ(e.Message, "Поток работает только на чтение"_cp);
  }
}

}  // namespace
}  // namespace kx
