/*
 * Builds an error report, turns it into a record cell and back, and writes it to disk. The public
 * constructor fixes the time first, then adds the log tail and the picture, either of which may
 * fail alone. Log text passes from the file through LogTail, which cuts it by time, and
 * LogTailBlock, which heads it, into Text. The picture passes from the window capture through the
 * cursor drawing and the JPEG encoder into a raw cell the report owns. One static slot holds the
 * screen-shot holder, so its bitmap is reused until DoneScreenShots releases it.
 */
#include "scenario/error_snap.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/errors.h"
#include "foundation/file_services.h"
#include "foundation/format.h"
#include "foundation/obj_container.h"
#include "foundation/obj_maker.h"
#include "foundation/reg_expr.h"
#include "foundation/sys_log.h"
#include "platform/byte_order.h"
#include "platform/clock.h"
#include "platform/clock_setter.h"
#include "platform/file_io.h"
#include "platform/ui/application.h"
#include "platform/ui/form.h"
#include "platform/ui/graphics.h"
#include "platform/ui/native_window.h"
#include "platform/ui/pixel_transfer.h"
#include "values/jpeg_codec.h"

namespace kx {

namespace {

const TSysLog& ErrorSnapLog() {
  static const TSysLog log{std::string(kErrorSnapChannel)};
  return log;
}

[[noreturn]] void SnapRecordDamaged(std::string_view why) {
  RaiseKxError(std::string(kErrorReportDamaged) + std::string(why));
}

// The time of day of a date-time in whole seconds.
int SnapSecondOfDay(double dateTime) {
  // A time that cannot be converted counts as second 0; LogTail's limit is then -2, which no line
  // reaches, so only a restart mark can shorten the tail.
  platform::LocalDateTimeMs t;
  if (!platform::DateTimeToLocal(dateTime, t)) return 0;
  return (t.Time.hour * 60 + t.Time.minute) * 60 + t.Time.second;
}

// Accepts both "\n" and "\r\n" endings: "a\r\n\r\nb\n" gives "a", "" and "b". Empty lines inside
// the text stay, but a final line break adds no empty line.
std::vector<std::string> SnapSplitLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    start = end + 1;
  }
  return lines;
}

// The arrow cursor: its outline from the hot spot (the tip) clockwise.
const std::vector<TPoint>& SnapArrowOutline() {
  static const std::vector<TPoint> outline{{0, 0},  {0, 16}, {4, 12}, {7, 18}, {9, 17},
                                           {6, 11}, {11, 11}, {0, 0}};
  return outline;
}

// Returns the pointer itself by reference, so that ScreenShots can fill the slot and
// DoneScreenShots can empty it.
std::unique_ptr<TScreenShot>& SnapScreenShotSlot() {
  static std::unique_ptr<TScreenShot> slot;
  return slot;
}

}  // namespace

// ---- log tail ----

std::string LogTail(std::string_view logText, double reportTime) {
  const std::vector<std::string> lines = SnapSplitLines(logText);
  // "[n] h:m:s" as older logs wrote it, and the sink's "dd.mm.yyyy hh:mm:ss.mmm #thread" stamp.
  TRegExpr bracketForm("\\[\\d+\\] (\\d{1,2}):(\\d{1,2}):(\\d{1,2})");
  TRegExpr stampForm("^\\d{2}\\.\\d{2}\\.\\d{4} (\\d{1,2}):(\\d{1,2}):(\\d{1,2})\\.\\d{3} #");
  TRegExpr restartMark("^== Log started");
  const int reportSecond = SnapSecondOfDay(reportTime);
  size_t first = 0;
  // Walks from the newest line back. If no line stops the walk, first stays 0 and the whole log is
  // kept.
  for (size_t i = lines.size(); i-- > 0;) {
    const std::string& line = lines[i];
    if (restartMark.Exec(line)) {
      first = i;
      break;
    }
    TRegExpr* form = stampForm.Exec(line) ? &stampForm : bracketForm.Exec(line) ? &bracketForm : nullptr;
    // Lines without a time, such as the continuation of a multi-line message, don't end the walk
    // and stay in the tail if a stop is found above them.
    if (!form) continue;
    const int second =
        (std::atoi(form->Match(1).c_str()) * 60 + std::atoi(form->Match(2).c_str())) * 60 + std::atoi(form->Match(3).c_str());
    // For a report at 10:00:05 (second 36005) the limit is 36003: a line of 10:00:04 is passed
    // over, one of 10:00:03 stops the walk and becomes the first line kept.
    if (second <= reportSecond - kLogTailSeconds) {
      first = i;
      break;
    }
  }
  std::string tail;
  for (size_t i = first; i < lines.size(); ++i) {
    tail += lines[i];
    tail += "\r\n";
  }
  return tail;
}

std::string LogTailBlock(std::string_view kind, std::string_view tailText) {
  std::string block = "\n\r";
  block += kind;
  block += " [0] 00:00:00 : ";
  block.append(88, '=');
  block += "\n\r";
  block += tailText;
  return block;
}

std::string DefaultDateTimeText(double dateTime) {
  platform::LocalDateTimeMs t;
  if (!platform::DateTimeToLocal(dateTime, t)) return std::string();
  char text[40];
  int n = std::snprintf(text, sizeof text, "%02d.%02d.%04d", t.Time.day, t.Time.month, t.Time.year);
  // The time is written from offset n, over the terminating zero of the date. The hour isn't
  // padded: 5 March 2024, 09:07 gives "05.03.2024 9:07:00". Milliseconds aren't shown, but a
  // non-zero value still brings out the time part.
  if (t.Time.hour || t.Time.minute || t.Time.second || t.Millisecond)
    std::snprintf(text + n, sizeof text - n, " %d:%02d:%02d", t.Time.hour, t.Time.minute, t.Time.second);
  return text;
}

// ---- TErrorSnap ----

TErrorSnap::TErrorSnap() : Folder(kErrorReportsFolder) {}

TErrorSnap::TErrorSnap(std::string_view caption, std::string_view logFileName, std::string_view kind)
    : Caption(caption), Folder(kErrorReportsFolder) {
  const platform::LocalDateTime now = platform::Clock().Now();
  // Must precede AddLogTail, which measures the age of log lines against Time.
  Time = platform::LocalToDateTime({now, 0});
  // Separate try blocks let the report keep its caption and whichever part succeeded.
  try {
    AddLogTail(logFileName, kind);
  } catch (const std::exception& e) {
    ErrorSnapLog().Write(std::string("Хвост лога не добавлен в отчет: "_cp) + e.what());
  }
  try {
    TakeScreenShot();
  } catch (const std::exception& e) {
    ErrorSnapLog().Write(std::string("Снимок экрана не добавлен в отчет: "_cp) + e.what());
  }
}

TErrorSnap::TErrorSnap(TErrorSnap&& other) noexcept
    : Caption(std::move(other.Caption)),
      Text(std::move(other.Text)),
      Time(other.Time),
      Folder(std::move(other.Folder)),
      screenShot_(other.screenShot_) {
  // Without this both destructors would free the same cell.
  other.screenShot_ = nullptr;
}

TErrorSnap::~TErrorSnap() {
  if (screenShot_) FreeCell(screenShot_);
}

// Takes ownership of the cell and frees the previous one; null just drops the picture.
void TErrorSnap::SetScreenShot(PCell cell) {
  if (screenShot_) FreeCell(screenShot_);
  screenShot_ = cell;
}

PCell TErrorSnap::MakeCell() const {
  TObjMaker record;
  record.SetStr(kSnapCaption, Caption);
  record.SetStr(kSnapText, Text);
  uint8_t bytes[8];
  uint64_t bits = 0;
  // The double's bits go through an integer so that EncodeFixed64 fixes the byte order whatever
  // the machine's own; LoadFromCell reverses both steps.
  std::memcpy(&bits, &Time, sizeof bits);
  EncodeFixed64(reinterpret_cast<char*>(bytes), bits);
  record.SetCell(kSnapTime, CreateCell(CELL_NONE, bytes, sizeof bytes));
  // The record gets its own copy of the picture, so the report still holds its cell afterwards.
  if (screenShot_) record.SetCell(kSnapScreenShot, CreateCell(CELL_NONE, GetCellData(screenShot_), GetCellDataSize(screenShot_)));
  return record.ExtractObject(true);
}

void TErrorSnap::LoadFromCell(const TCell* cell) {
  if (!cell) SnapRecordDamaged("нет данных"_cp);
  if (GetCellType(cell) != CELL_OBJECT) SnapRecordDamaged("не объект"_cp);
  // The container is checked as a whole before any field is looked up in it, and a failure is
  // raised again under the common "damaged record" text.
  try {
    CheckObjectBlock(cell, GetCellSize(cell));
  } catch (const EKxException& e) {
    SnapRecordDamaged(e.what());
  }
  const TObjMaker record(const_cast<PCell>(cell), false);
  // Every field is checked before anything is set.
  auto field = [&record](uint32_t n, uint8_t type) -> const TCell* {
    if (record.IsNode(n)) SnapRecordDamaged(Format("поле %d неверного типа"_cp, {n}));
    const TCell* c = record.FindCell(n);
    if (c && GetCellType(c) != type) SnapRecordDamaged(Format("поле %d неверного типа"_cp, {n}));
    return c;
  };
  const TCell* caption = field(kSnapCaption, CELL_STR);
  const TCell* text = field(kSnapText, CELL_STR);
  const TCell* time = field(kSnapTime, CELL_NONE);
  const TCell* shot = field(kSnapScreenShot, CELL_NONE);
  // Starts from the current value, so a record without field 3 leaves Time unchanged.
  double timeValue = Time;
  if (time) {
    if (GetCellDataSize(time) != 8) SnapRecordDamaged(Format("поле %d неверного размера"_cp, {kSnapTime}));
    const uint64_t bits = DecodeFixed64(reinterpret_cast<const char*>(GetCellData(time)));
    std::memcpy(&timeValue, &bits, sizeof timeValue);
  }
  // Copied because the report frees its picture itself while the record's cells belong to the
  // record. Making the copy before the first assignment means a failure here still leaves the
  // report untouched.
  PCell shotCopy = shot ? CreateCell(CELL_NONE, GetCellData(shot), GetCellDataSize(shot)) : nullptr;
  if (caption) Caption = ReadStrCell(caption);
  if (text) Text = ReadStrCell(text);
  Time = timeValue;
  if (shot) SetScreenShot(shotCopy);
}

// The name is only as fine as a second, so two reports made within the same second share it.
std::string TErrorSnap::ReportName() const {
  return ReplaceInvalidFileNameChars(Format(kErrorReportNameFmt, {DefaultDateTimeText(Time)}), '_');
}

void TErrorSnap::SaveToFiles() const {
  std::string folder = Folder;
  // The separator is added only where missing; an empty folder stays empty rather than turning
  // into the root "/".
  if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') folder += '/';
  if (!ForceDirectories(Folder)) RaiseKxError(Format("Не удалось создать папку %s"_cp, {Folder}));
  const std::string base = folder + ReportName();
  WriteWholeFile(base + ".log", Text + "\r\n");
  std::string picture;
  if (screenShot_) picture.assign(reinterpret_cast<const char*>(GetCellData(screenShot_)), GetCellDataSize(screenShot_));
  // Written even without a picture, so the ".log" always gets its ".jpg" partner, then with no
  // bytes.
  WriteWholeFile(base + ".jpg", picture);
}

void TErrorSnap::AddLogTail(std::string_view logFileName, std::string_view kind) {
  if (logFileName.empty()) RaiseKxError("Лог не ведется в файл"_cp);
  platform::FileHandle file;
  if (!file.Open(platform::ToOsPath(logFileName), platform::FileOpen::Read))
    RaiseKxError(Format("Не удалось открыть лог %s: %s"_cp, {logFileName, platform::LastOsErrorText()}));
  const int64_t size = file.Size();
  if (size < 0) RaiseKxError(platform::LastOsErrorText());
  std::string bytes(static_cast<size_t>(size), '\0');
  int64_t done = 0;
  // One read may return less than asked for, so the loop goes on until the size taken above is
  // reached. An early end or a read error stops it, and the tail is made from the bytes read so
  // far.
  while (done < size) {
    const int64_t n = file.Read(bytes.data() + done, size - done);
    if (n <= 0) break;
    done += n;
  }
  bytes.resize(static_cast<size_t>(done));
  Text += LogTailBlock(kind, LogTail(bytes, Time));
}

// The kx:: prefix is needed, as the bare name would find this method again. If the shot raises,
// SetScreenShot isn't reached and the old picture stays.
void TErrorSnap::TakeScreenShot() { SetScreenShot(kx::TakeScreenShot()); }

// ---- screen shots ----

TScreenShot::TScreenShot() : bitmap_(std::make_unique<platform::TBitmap>()) {}
// Defined here because the header only forward-declares TBitmap, and the unique_ptr needs the full
// type to delete it.
TScreenShot::~TScreenShot() = default;

PCell TScreenShot::Take() {
  platform::TApplication* app = platform::Application;
  platform::TCustomForm* main = app ? app->MainForm() : nullptr;
  // No application, no main form, a failed capture and an empty bitmap all end in the same error.
  // The order matters: app is used only after main is known to be set.
  if (!main || !app->Backend().CaptureWindow(main, *bitmap_) || bitmap_->Empty()) RaiseKxError(kNoMainWindowShot);
  const int width = bitmap_->Width(), height = bitmap_->Height();
  // The arrow at the mouse, placed by its hot spot (the tip).
  const TPoint mouse = app->CursorPos();
  const TRect bounds = main->NativeWindow() ? main->NativeWindow()->ScreenBounds() : TRect{};
  // Screen to picture coordinates: with the window's corner at (100, 50) and the mouse at (130,
  // 90) the tip lands at (30, 40). The mouse may be outside the window, so the result can be
  // negative or past the edge.
  const int x = mouse.X - bounds.Left, y = mouse.Y - bounds.Top;
  std::vector<TPoint> arrow;
  for (const TPoint& p : SnapArrowOutline()) arrow.push_back({x + p.X, y + p.Y});
  platform::TCanvas& canvas = bitmap_->Canvas();
  canvas.Pen().SetColor(platform::clBlack);
  canvas.Brush().SetColor(platform::clWhite);
  canvas.Polygon(arrow);
  // Four bytes per pixel in rows of width * 4 without padding: 800 by 600 takes 1,920,000 bytes.
  // The pixels are read after the polygon is drawn, so the arrow is part of the picture.
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
  platform::ReadCanvasPixels(canvas, 0, 0, width, height, pixels.data(), width * 4);
  const std::string jpeg = EncodeJpeg(pixels.data(), width, height, kScreenShotJpegQuality);
  return CreateCell(CELL_NONE, jpeg.data(), jpeg.size());
}

// Makes a new holder if DoneScreenShots has run since the last call; references obtained before
// that are no longer valid.
TScreenShot& ScreenShots() {
  if (!SnapScreenShotSlot()) SnapScreenShotSlot() = std::make_unique<TScreenShot>();
  return *SnapScreenShotSlot();
}

void DoneScreenShots() { SnapScreenShotSlot().reset(); }

PCell TakeScreenShot() { return ScreenShots().Take(); }

}  // namespace kx
