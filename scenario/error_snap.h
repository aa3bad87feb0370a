#pragma once
// Error reports (TErrorSnap) and screen shots (TScreenShot, TakeScreenShot).
//
// A report is made when an exception reaches the client application: a caption, the recent lines of
// the program's log with a header line, the time, and a JPEG picture of the program's main window. It is
// either written as a ".log" and ".jpg" pair into the "Errors" folder of the working folder, or sent to
// the application server as one numbered-field record (doc/error_reports.md):
//   1 STR   caption
//   2 STR   text
//   3 raw   8 bytes: the time, a little-endian double of days since 30.12.1899
//   4 raw   the JPEG bytes of the screen shot (absent when there is none)
// MakeCell writes the record; LoadFromCell is its one reader. The record comes from peers, so the
// reader checks the container and every field's type and size before it sets anything: a damaged
// record raises "Повреждена запись отчета об ошибке: ..." and leaves the report as it was.
//
// The screen shot is the program's own main window with its popups, as the window layer composes it
// (never the whole screen: other programs' windows are not ours to send), the arrow cursor drawn at the
// mouse, encoded as JPEG at quality 60. Without a shown main window there is no picture.
//
// UI thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/cells.h"
#include "foundation/text.h"

namespace kx {

namespace platform {
class TBitmap;
}

inline constexpr std::string_view kErrorSnapChannel = "ErrorSnap";
inline constexpr std::string_view kErrorReportCaption = "Ошибка"_cp;
inline constexpr std::string_view kErrorReportNameFmt = "Ошибка в %s"_cp;
inline constexpr std::string_view kErrorReportsFolder = "Errors";
inline constexpr std::string_view kErrorReportDamaged = "Повреждена запись отчета об ошибке: "_cp;
inline constexpr std::string_view kNoMainWindowShot = "Нет показанного главного окна для снимка"_cp;
inline constexpr int kScreenShotJpegQuality = 60;
// A line of the log this much (or more) older than the report ends the tail.
inline constexpr int kLogTailSeconds = 2;

// Fields of the report record.
inline constexpr uint32_t kSnapCaption = 1;
inline constexpr uint32_t kSnapText = 2;
inline constexpr uint32_t kSnapTime = 3;
inline constexpr uint32_t kSnapScreenShot = 4;

class TErrorSnap {
 public:
  // Folder "Errors", the caption, time now (the clock in use); then the log tail of the file (with the
  // kind) and the screen shot, each dropped with a log line when it fails.
  TErrorSnap(std::string_view caption, std::string_view logFileName, std::string_view kind);
  // A report with only the folder set (to be read with LoadFromCell).
  static TErrorSnap CreateEmpty() { return TErrorSnap(); }
  ~TErrorSnap();
  TErrorSnap(TErrorSnap&& other) noexcept;
  TErrorSnap& operator=(TErrorSnap&&) = delete;
  TErrorSnap(const TErrorSnap&) = delete;
  TErrorSnap& operator=(const TErrorSnap&) = delete;

  // The report record as one object cell (the caller owns it).
  PCell MakeCell() const;
  // Reads fields 1-4 where present from a record cell of a peer; a damaged record raises and changes
  // nothing.
  void LoadFromCell(const TCell* cell);
  // Creates the folder (with missing parents) under the working folder and writes "<name>.log" (the
  // text and a line break) and "<name>.jpg" (the picture's bytes; empty without one), replacing files
  // of the same name. Errors propagate.
  void SaveToFiles() const;
  // Appends the header line and the tail of the log file (see LogTail).
  void AddLogTail(std::string_view logFileName, std::string_view kind);
  // Replaces the picture by a new screen shot (TakeScreenShot).
  void TakeScreenShot();

  // "Ошибка в <time>" with the characters a file name cannot hold replaced by "_".
  std::string ReportName() const;

  std::string Caption;
  std::string Text;
  double Time = 0;  // days since 30.12.1899
  std::string Folder;
  // The JPEG picture (raw cell) or nil; owned.
  const TCell* ScreenShot() const { return screenShot_; }
  void SetScreenShot(PCell cell);

 private:
  TErrorSnap();
  PCell screenShot_ = nullptr;
};

// The lines of the log the report keeps, from the last to the first: a line whose time (either the
// "[n] h:m:s" form or the sink's "dd.mm.yyyy hh:mm:ss.mmm" stamp) is at least kLogTailSeconds before
// the report's time of day keeps itself and what follows; a "== Log started" line the same; with
// neither, every line.
std::string LogTail(std::string_view logText, double reportTime);
// What AddLogTail appends: "\n\r<kind> [0] 00:00:00 : " 88 "=" "\n\r", then the lines, each followed by
// "\r\n".
std::string LogTailBlock(std::string_view kind, std::string_view tailText);

// The windowing library's default text of a date-time: "dd.mm.yyyy h:mm:ss" (the time left out at
// midnight).
std::string DefaultDateTimeText(double dateTime);

// The screen-shot holder: a reusable picture of the main window and the arrow cursor.
class TScreenShot {
 public:
  TScreenShot();
  ~TScreenShot();
  // The JPEG raw cell of the main window with the cursor; raises when there is no shown main window or
  // it cannot be read.
  PCell Take();

 private:
  std::unique_ptr<platform::TBitmap> bitmap_;
};

// The holder (made on first use); DoneScreenShots frees it.
TScreenShot& ScreenShots();
void DoneScreenShots();
// The JPEG raw cell of the program's main window (the holder's Take).
PCell TakeScreenShot();

}  // namespace kx
