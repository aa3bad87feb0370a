// Error reports: the record written and read back (and refused when damaged, changing nothing), the log
// tail over both line forms, the header line, the report files, and the screen shot of the main window
// on the headless back end.
#include "scenario/error_snap.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <vector>
#include <fstream>
#include <string>

#include "foundation/errors.h"
#include "foundation/obj_maker.h"
#include "platform/byte_order.h"
#include "platform/clock.h"
#include "platform/clock_setter.h"
#include "platform/tests/file_test_support.h"
#include "platform/tests/temp_folder.h"
#include "platform/ui/application.h"
#include "platform/ui/form.h"
#include "platform/ui/headless.h"
#include "values/jpeg_codec.h"

namespace kx {
namespace {

// The sample report's record, byte for byte (doc/error_reports.md).
constexpr const char* kPinnedReportHex =
    "470000640C00000004000000140000FE200000002B00000034000000400000000B000008CEF8E8E1EAE000090000086C696E65000C"
    "0000000000000050A4E640070000004A5047";

// 14.12.2026 at the time, as days since 30.12.1899.
double SnapTestTime(int hour, int minute, int second) {
  return platform::LocalToDateTime({{2026, 12, 14, hour, minute, second}, 0});
}

// Dumps the whole cell, header included, as two upper-case digits a byte: 0xCE gives "CE". The
// case matters, because the result is compared as text with kPinnedReportHex.
std::string SnapHex(const TCell* cell) {
  static const char digits[] = "0123456789ABCDEF";
  std::string hex;
  const auto* bytes = reinterpret_cast<const uint8_t*>(cell);
  for (uint32_t i = 0; i < GetCellSize(cell); ++i) {
    hex += digits[bytes[i] >> 4];
    hex += digits[bytes[i] & 15];
  }
  return hex;
}

// Sets caption, text, time and picture, so that a load which wrongly changes any of the four shows
// up against known values.
TErrorSnap SampleReport() {
  TErrorSnap report = TErrorSnap::CreateEmpty();
  report.Caption = "Ошибка"_cp;
  report.Text = "line";
  // The half day is exact in binary, so the tests may compare the time with EXPECT_EQ after a
  // round trip.
  report.Time = 46370.5;  // 14.12.2026 12:00
  // Three plain bytes do for a picture here, since the record and the .jpg file carry them
  // unchanged and nothing decodes them.
  report.SetScreenShot(CreateCell(CELL_NONE, "JPG", 3));
  return report;
}

TEST(ErrorSnapRecord, RecordFieldsAndBytesArePinned) {
  const TErrorSnap report = SampleReport();
  TCellPtr cell(report.MakeCell());
  // The false leaves the cell with the TCellPtr above; the maker only reads it.
  TObjMaker record(cell.get(), false);
  EXPECT_EQ(GetCellType(record.GetCell(kSnapCaption)), CELL_STR);
  EXPECT_EQ(record.GetStr(kSnapCaption), "Ошибка"_cp);
  EXPECT_EQ(record.GetStr(kSnapText), "line");
  const TCell* time = record.GetCell(kSnapTime);
  // The type and size are asserted, not just expected, because the next check reads 8 bytes
  // straight from the payload.
  ASSERT_EQ(GetCellType(time), CELL_NONE);
  ASSERT_EQ(GetCellDataSize(time), 8u);
  // 46370.5 as an IEEE double: 0x40E6A45000000000, little-endian.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(GetCellData(time)), 8),
            std::string("\x00\x00\x00\x00\x50\xA4\xE6\x40", 8));
  const TCell* shot = record.GetCell(kSnapScreenShot);
  ASSERT_EQ(GetCellType(shot), CELL_NONE);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(GetCellData(shot)), GetCellDataSize(shot)), "JPG");
  // The field reads above would still pass if the order or layout of the cells changed; comparing
  // the whole dump catches that too.
  EXPECT_EQ(SnapHex(cell.get()), kPinnedReportHex);
}

TEST(ErrorSnapRecord, ReadsBackWhatItWroteAndLeavesAbsentFieldsAlone) {
  const TErrorSnap report = SampleReport();
  TCellPtr cell(report.MakeCell());
  TErrorSnap back = TErrorSnap::CreateEmpty();
  back.LoadFromCell(cell.get());
  EXPECT_EQ(back.Caption, report.Caption);
  EXPECT_EQ(back.Text, "line");
  EXPECT_EQ(back.Time, 46370.5);
  ASSERT_NE(back.ScreenShot(), nullptr);
  EXPECT_EQ(GetCellDataSize(back.ScreenShot()), 3u);
  // SampleReport never sets Folder, so this is the value CreateEmpty gave it, still there after
  // the load.
  EXPECT_EQ(back.Folder, "Errors");

  // The second load goes into a report that is already filled: the one field present is replaced,
  // and the three absent ones keep what the first load put there.
  TObjMaker onlyText;
  onlyText.SetStr(kSnapText, "other");
  TCellPtr partial(onlyText.ExtractObject(true));
  back.LoadFromCell(partial.get());
  EXPECT_EQ(back.Text, "other");
  EXPECT_EQ(back.Caption, report.Caption);
  EXPECT_EQ(back.Time, 46370.5);
  EXPECT_NE(back.ScreenShot(), nullptr);
}

TEST(ErrorSnapRecord, DamagedRecordsAreRefusedWithNothingHalfSet) {
  struct TCase {
    const char* what;
    // Builds a new cell on each call, which the loop hands to a TCellPtr. Where the record is an
    // object, it also holds one valid field with a new value, so a loader that assigned fields
    // while still checking the others would leave "new" behind.
    std::function<PCell()> make;
  } cases[] = {
      {"no cell", [] { return PCell(nullptr); }},
      {"not an object", [] { return MakeStrCell("x"); }},
      {"caption not a text",
       [] {
         TObjMaker m;
         m.SetStr(kSnapText, "new");
         m.SetInt(kSnapCaption, 5);
         return m.ExtractObject(true);
       }},
      {"time of 4 bytes",
       [] {
         TObjMaker m;
         m.SetStr(kSnapCaption, "new");
         m.SetCell(kSnapTime, CreateCell(CELL_NONE, "1234", 4));
         return m.ExtractObject(true);
       }},
      {"picture as a text",
       [] {
         TObjMaker m;
         m.SetStr(kSnapCaption, "new");
         m.SetStr(kSnapScreenShot, "jpeg");
         return m.ExtractObject(true);
       }},
      {"text as a record",
       [] {
         TObjMaker m;
         m.SetStr(kSnapCaption, "new");
         m.Enter(kSnapText);
         m.SetInt(1, 1);
         m.Leave();
         return m.ExtractObject(true);
       }},
  };
  for (const TCase& c : cases) {
    // Each case starts from a fresh sample, so one that failed cannot spoil the checks of the
    // next.
    TErrorSnap report = SampleReport();
    TCellPtr cell(c.make());
    try {
      report.LoadFromCell(cell.get());
      ADD_FAILURE() << c.what << ": accepted";
    } catch (const EKxException& e) {
      // rfind with position 0 can match only at the start, so this is a prefix test: the message
      // may go on with details after kErrorReportDamaged.
      EXPECT_EQ(std::string(e.what()).rfind(kErrorReportDamaged, 0), 0u) << c.what;
    }
    EXPECT_EQ(report.Caption, "Ошибка"_cp) << c.what;
    EXPECT_EQ(report.Text, "line") << c.what;
    EXPECT_EQ(report.Time, 46370.5) << c.what;
    EXPECT_EQ(GetCellDataSize(report.ScreenShot()), 3u) << c.what;
  }
}

TEST(ErrorSnapLogTail, TailCasesOverBothLineForms) {
  // Ages are counted back from 10:00:10. In the first case d is one second old and c two: c is the
  // first line that is too old, and it is kept as the last step back, while b at three seconds is
  // cut. The line "stack" has no time and stays with its neighbours.
  const double reportTime = SnapTestTime(10, 0, 10);
  // Each log is given in the sink's stamp form and in the bracketed form; the tail must agree.
  auto stamp = [](const char* time, const char* text) {
    return std::string("14.12.2026 ") + time + ".250 #7 Debug: " + text;
  };
  // This form carries no date, so the tail has only the time of day to go by.
  auto bracket = [](const char* time, const char* text) { return std::string("[12] ") + time + " " + text; };
  struct TLine {
    const char* time;  // nullptr: a line without a time
    const char* text;
  };
  struct TCase {
    const char* what;
    std::vector<TLine> lines;
    // In the fourth case the start line at index 1 stops the walk back; were it not recognised,
    // "old" would be kept as the first older line and the index would be 0. In the last case the
    // 9:30 line is met before the start line, so the tail begins there.
    size_t firstKept;  // index of the first line kept
  } cases[] = {
      {"the recent lines and the first older one",
       {{"9:59:00", "a"}, {"10:00:07", "b"}, {"10:00:08", "c"}, {nullptr, "stack"}, {"10:00:09", "d"}}, 2},
      {"every line recent: all of them", {{"10:00:09", "a"}, {"10:00:10", "b"}}, 0},
      {"no line with a time: all of them", {{nullptr, "a"}, {nullptr, "b"}}, 0},
      {"the last restart wins",
       {{"9:00:00", "old"}, {nullptr, "== Log started 14.12.2026 10:00:09"}, {"10:00:09", "x"}}, 1},
      {"an old line after the last restart ends the tail first",
       {{nullptr, "== Log started 14.12.2026 09:00:00"}, {"9:30:00", "old"}, {"10:00:09", "x"}}, 1},
  };
  for (const TCase& c : cases)
    for (int form = 0; form < 2; ++form) {
      std::string log, expected;
      for (size_t i = 0; i < c.lines.size(); ++i) {
        const TLine& l = c.lines[i];
        // A line without a time is written bare in both forms, the "== Log started" lines among
        // them, although those hold a time further on.
        const std::string line = !l.time ? l.text : form == 0 ? stamp(l.time, l.text) : bracket(l.time, l.text);
        log += line + "\n";
        // The log has bare \n line ends and the tail is expected with \r\n, so LogTail must
        // rewrite them.
        if (i >= c.firstKept) expected += line + "\r\n";
      }
      EXPECT_EQ(LogTail(log, reportTime), expected) << c.what << (form == 0 ? " (stamp)" : " (bracket)");
    }
}

TEST(ErrorSnapLogTail, HeaderLineAndAppendFromTheLogFile) {
  // LogTailBlock is given no time, so the number and the time in its header are fixed zeros. The
  // header's line breaks are \n\r, in that order, unlike the \r\n inside the tail.
  EXPECT_EQ(LogTailBlock("Client", "x\r\n"),
            "\n\rClient [0] 00:00:00 : " + std::string(88, '=') + "\n\rx\r\n");
  testing::TempFolder tmp;
  // The unnamed stream is closed at the end of the statement, so the log is complete on disk
  // before AddLogTail opens it. Binary mode keeps the \n as written.
  std::ofstream(tmp.Path() / "run.log", std::ios::binary) << "== Log started 14.12.2026 10:00:00\n"
                                                         << "14.12.2026 10:00:09.000 #1 Debug: boom\n";
  TErrorSnap report = TErrorSnap::CreateEmpty();
  report.Text = "before";
  // Set before AddLogTail, so that the "boom" line is one second old when the tail is cut.
  report.Time = SnapTestTime(10, 0, 10);
  report.AddLogTail("run.log", "Client");
  EXPECT_EQ(report.Text, "before" + LogTailBlock("Client",
                                                 "== Log started 14.12.2026 10:00:00\r\n"
                                                 "14.12.2026 10:00:09.000 #1 Debug: boom\r\n"));
  EXPECT_THROW(report.AddLogTail("missing.log", "Client"), EKxException);
}

TEST(ErrorSnapFiles, FilesAreNamedByTheTimeAndTheSecondReportOfASecondReplacesTheFirst) {
  testing::TempFolder tmp;
  TErrorSnap report = SampleReport();
  report.Time = SnapTestTime(8, 5, 3);
  // The hour has no leading zero, while minutes and seconds have two digits. Underscores replace
  // the colons, which Windows does not allow in file names.
  EXPECT_EQ(report.ReportName(), "Ошибка в 14.12.2026 8_05_03"_cp);
  report.SaveToFiles();
  // The name is in code page 1251 but the file on disk has it in UTF-8. The extensions are
  // appended as text below, since replace_extension would take everything after the last dot of
  // the date for an extension and cut it off.
  const auto base = tmp.Path() / "Errors" / platform::Cp1251ToUtf8(report.ReportName());
  EXPECT_EQ(testing::ReadFileBytes(base.string() + ".log"), "line\r\n");
  EXPECT_EQ(testing::ReadFileBytes(base.string() + ".jpg"), "JPG");

  // Only the text and the time are set, and the files still land on the same names: two reports
  // within one second share one pair of files.
  TErrorSnap second = TErrorSnap::CreateEmpty();
  second.Text = "second";
  second.Time = report.Time;
  second.SaveToFiles();
  EXPECT_EQ(testing::ReadFileBytes(base.string() + ".log"), "second\r\n");
  // Were the old .jpg left alone, the new log would lie beside the first report's picture.
  EXPECT_EQ(testing::ReadFileBytes(base.string() + ".jpg"), "");  // no picture: an empty file
  // Two entries show that the .jpg was emptied, not removed, and that no third file was made.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tmp.Path() / "Errors"), {}), 2);
}

class ErrorSnapScreenShot : public ::testing::Test {
 protected:
  void SetUp() override { backend = platform::InitHeadlessApplication(400, 300); }
  void TearDown() override {
    // The form goes first, while the application it belongs to still exists. In a test that makes
    // no form this deletes a null pointer, which does nothing.
    delete form;
    DoneScreenShots();
    platform::DestroyApplication();
  }
  TJpegPicture Shot() {
    TCellPtr cell(TakeScreenShot());
    EXPECT_EQ(GetCellType(cell.get()), CELL_NONE);
    return DecodeJpeg(std::string_view(reinterpret_cast<const char*>(GetCellData(cell.get())), GetCellDataSize(cell.get())));
  }
  static platform::TColor At(const TJpegPicture& p, int x, int y) {
    // Four bytes a pixel, row by row, with blue first. At (103, 69) in a picture 200 wide the
    // offset is (69 * 200 + 103) * 4 = 55612. Nothing checks the range, so callers must stay
    // inside the picture.
    const uint8_t* px = &p.Pixels[(static_cast<size_t>(y) * p.Width + x) * 4];
    return platform::RGB(px[2], px[1], px[0]);
  }
  // JPEG is lossy, so each channel may be off by up to 39; black and white differ by 255 and
  // cannot be confused.
  static bool Near(platform::TColor a, platform::TColor b) {
    auto d = [](int x, int y) { return std::abs(x - y); };
    return d(a & 0xFF, b & 0xFF) < 40 && d((a >> 8) & 0xFF, (b >> 8) & 0xFF) < 40 && d((a >> 16) & 0xFF, (b >> 16) & 0xFF) < 40;
  }

  platform::THeadlessBackend* backend = nullptr;
  platform::TForm* form = nullptr;
};

TEST_F(ErrorSnapScreenShot, MainWindowWithTheArrowAtTheMouse) {
  EXPECT_THROW(TakeScreenShot(), EKxException);  // no main window: no picture
  form = new platform::TForm(nullptr);
  form->SetBounds(50, 40, 200, 120);
  form->SetColor(platform::clBlack);
  platform::Application->SetMainForm(form);
  form->Show();
  backend->RunUntilIdle();

  // The mouse is given in screen coordinates, so the window's corner is added: the tip is at (100,
  // 60) in the picture, and the pixel checked below is 3 right and 9 down of it.
  backend->MouseMove({50 + 100, 40 + 60});
  backend->RunUntilIdle();
  const TJpegPicture withArrow = Shot();
  ASSERT_EQ(withArrow.Width, 200);
  ASSERT_EQ(withArrow.Height, 120);
  EXPECT_TRUE(Near(At(withArrow, 103, 69), platform::clWhite));  // inside the arrow below its tip
  EXPECT_TRUE(Near(At(withArrow, 20, 20), platform::clBlack));

  // The same offset from the new tip gives (13, 19). The old spot must be black again, or the
  // arrow was left in the window's image.
  backend->MouseMove({50 + 10, 40 + 10});
  backend->RunUntilIdle();
  const TJpegPicture moved = Shot();
  EXPECT_TRUE(Near(At(moved, 103, 69), platform::clBlack));  // the arrow went with the mouse
  EXPECT_TRUE(Near(At(moved, 13, 19), platform::clWhite));
}

TEST_F(ErrorSnapScreenShot, AReportIsMadeWithoutLogAndPicture) {
  platform::TFixedClock clock({2026, 12, 14, 9, 1, 2});
  // Declared after the clock, so it is destroyed before the clock it points to.
  platform::TScopedClock scoped(&clock);
  TErrorSnap report("Ошибка"_cp, "", "Client");  // no log file, no main window
  EXPECT_EQ(report.Caption, "Ошибка"_cp);
  EXPECT_EQ(report.Text, "");
  // TakeScreenShot throws without a main window, as the test above shows, but the constructor must
  // not: the report is made with no picture.
  EXPECT_EQ(report.ScreenShot(), nullptr);
  EXPECT_EQ(report.ReportName(), "Ошибка в 14.12.2026 9_01_02"_cp);
}

}  // namespace
}  // namespace kx
