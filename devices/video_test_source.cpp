/*
 * Provides an artificial camera: a driver that lists a test device ahead of the real ones and
 * opens a source playing either a drawn pattern or image files in a loop. StartVideoTestSource
 * puts this driver in front of the current one when the configuration asks for it, and
 * EndVideoTestSource puts the former one back. A source streams on its own thread between Start
 * and Stop, with lock_ guarding the stop flag and the brightness. The pattern carries its frame
 * number in a form TestPatternNumber can read back from the pixels.
 */
#include "devices/video_test_source.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "foundation/config.h"
#include "foundation/file_services.h"
#include "values/picture_files.h"

namespace kx {

namespace {

// Twenty blocks need a width of 160 pixels; narrower pictures carry only the lower bits. From
// frame 1048576 on, the number read back starts again at 0.
constexpr int kPatternBits = 20;   // blocks of 8 x 8 along the top spell the frame number
constexpr size_t kMaxFrameFiles = 500;

// Figures 0..9 of 5 x 7 dots, one row a byte (bit 4 the leftmost dot).
constexpr uint8_t kFigures[10][7] = {
    {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}, {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E},
    {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}, {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E},
    {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}, {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E},
    {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}, {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08},
    {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}, {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}};

// Clips the rectangle to the picture, so callers may pass parts that lie outside: left 318 and w 8
// in a width of 320 paint columns 318 and 319. Rows are width * 3 bytes, without padding.
void Fill(uint8_t* rgb, int width, int height, int left, int top, int w, int h, uint8_t r, uint8_t g, uint8_t b) {
  for (int y = std::max(top, 0); y < std::min(top + h, height); ++y)
    for (int x = std::max(left, 0); x < std::min(left + w, width); ++x) {
      uint8_t* p = rgb + (static_cast<size_t>(y) * width + x) * 3;
      p[0] = r;
      p[1] = g;
      p[2] = b;
    }
}

// One frame source: the pattern, or decoded frames played in a loop.
class TTestVideoSource : public platform::IVideoSource {
 public:
  // Needs at least one format, the first being the initial one. current_ is declared after
  // formats_, so the list is already in place when front() is read.
  TTestVideoSource(std::vector<platform::TVideoFormat> formats, std::vector<TPicture> frames)
      : formats_(std::move(formats)), frames_(std::move(frames)), current_(formats_.front()) {}
  // Destroying a std::thread that is still joinable ends the program, so the thread is joined
  // first.
  ~TTestVideoSource() override { Stop(); }

  std::vector<platform::TVideoFormat> Formats() override { return formats_; }
  platform::TVideoFormat CurrentFormat() override { return current_; }
  void SetFormat(const platform::TVideoFormat& format) override {
    // Stream reads current_ without the lock, which holds only because the format cannot change
    // while the thread exists.
    if (Streaming()) throw platform::EVideoDeviceError("the format cannot change while the test source streams");
    // Matches by pixel format and size only; the frame rate comes from the source's own entry, not
    // from the caller's.
    for (const auto& f : formats_)
      if (f.PixelFormat == format.PixelFormat && f.Width == format.Width && f.Height == format.Height) {
        current_ = f;
        return;
      }
    throw platform::EVideoDeviceError("the test source has no format " + std::to_string(format.Width) + "x" +
                                      std::to_string(format.Height));
  }
  // The sink must stay alive until Stop has returned. A second Start while streaming is ignored,
  // even with a different sink.
  void Start(platform::IVideoFrameSink* sink) override {
    if (Streaming()) return;
    stop_ = false;
    thread_ = std::thread([this, sink] { Stream(sink); });
  }
  // Must not be called from the sink's FrameArrived, since the thread would then wait for itself.
  void Stop() override {
    if (!thread_.joinable()) return;
    {
      // Released before the join: Stream needs this lock to wake up and see the flag.
      std::lock_guard<std::mutex> hold(lock_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  bool Streaming() const override { return thread_.joinable(); }
  std::vector<platform::TVideoControlInfo> Controls() override {
    std::lock_guard<std::mutex> hold(lock_);
    return {{1, "Brightness", 0, 255, 1, 128, brightness_, false}};
  }
  bool SetControl(uint32_t id, int32_t value) override {
    // The same limits as Controls reports. The false answer is what the properties dialog turns
    // into an error.
    if (id != 1 || value < 0 || value > 255) return false;
    std::lock_guard<std::mutex> hold(lock_);
    brightness_ = value;
    return true;
  }
  uint64_t DroppedFrames() const override { return 0; }

 private:
  void Stream(platform::IVideoFrameSink* sink) {
    const int width = current_.Width, height = current_.Height;
    const double rate = current_.FrameRate > 0 ? current_.FrameRate : 30;
    // In whole microseconds: 30 frames a second give 33333, 10 give 100000.
    const auto interval = std::chrono::microseconds(static_cast<int64_t>(1e6 / rate));
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
    // The first frame is due at once, without waiting an interval.
    auto due = std::chrono::steady_clock::now();
    for (uint32_t number = 1;; ++number) {
      {
        std::unique_lock<std::mutex> hold(lock_);
        // Gives true only when a stop is requested; reaching the due time gives false and the next
        // frame is made. The predicate also covers wake-ups without a cause.
        if (wake_.wait_until(hold, due, [this] { return stop_; })) return;
      }
      // Counted from the last due time and not from now, so small delays do not add up. After a
      // slow sink, frames follow without a pause until the schedule is met again.
      due += interval;
      if (frames_.empty()) {
        DrawTestPattern(rgb.data(), width, height, number);
      } else {
        // Numbers start at 1, so with three pictures frame 4 shows index 0 again.
        DrawPicture(frames_[(number - 1) % frames_.size()], rgb.data(), width, height);
      }
      // The same buffer is drawn over for the next frame, so a sink has to copy what it wants to
      // keep.
      sink->FrameArrived(rgb.data(), rgb.size(), width, height);
    }
  }

  static void DrawPicture(const TPicture& picture, uint8_t* rgb, int width, int height) {
    // Black first, because a smaller picture covers only the upper left part; a larger one is cut,
    // not scaled.
    std::fill(rgb, rgb + static_cast<size_t>(width) * height * 3, 0);
    for (int y = 0; y < std::min(height, picture.Height); ++y) {
      const uint8_t* in = picture.Row(y);
      uint8_t* out = rgb + static_cast<size_t>(y) * width * 3;
      for (int x = 0; x < std::min(width, picture.Width); ++x) {
        // Picture rows have four bytes a pixel with red third, so the order is turned round and
        // the fourth byte dropped.
        out[x * 3] = in[x * 4 + 2];
        out[x * 3 + 1] = in[x * 4 + 1];
        out[x * 3 + 2] = in[x * 4];
      }
    }
  }

  std::vector<platform::TVideoFormat> formats_;
  std::vector<TPicture> frames_;
  platform::TVideoFormat current_;
  std::thread thread_;
  std::mutex lock_;
  std::condition_variable wake_;
  bool stop_ = false;
  int32_t brightness_ = 128;
};

std::vector<std::string> FrameFiles(const std::string& place) {
  std::vector<std::string> files;
  // A path that is no directory is taken as a single file without checking that it exists; loading
  // it in Open reports the failure.
  if (!DirectoryExists(place)) return {place};
  for (const char* mask : {"*.png", "*.jpg", "*.jpeg"}) {
    TStringVector found;
    FindFilesByMask(CombineWithFilePath(place + "/", mask), false, found);
    for (const auto& f : found) files.push_back(f);
  }
  // Sorted as plain text, so "10.png" plays before "2.png" unless the names have leading zeros.
  // The order also puts duplicates side by side for unique and decides which files the limit
  // keeps.
  std::sort(files.begin(), files.end());
  files.erase(std::unique(files.begin(), files.end()), files.end());
  if (files.size() > kMaxFrameFiles) files.resize(kMaxFrameFiles);
  return files;
}

platform::IVideoCaptureDriver* gReplacedDriver = nullptr;
std::unique_ptr<TVideoTestSourceDriver> gTestSourceDriver;

}  // namespace

void DrawTestPattern(uint8_t* rgb, int width, int height, uint32_t number) {
  static constexpr uint8_t kBars[8][3] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                                          {255, 0, 255},   {255, 0, 0},   {0, 0, 255},   {40, 40, 40}};
  // At least 1, as it is a divisor below; a width of 320 gives bars of 40.
  const int bar = std::max(width / 8, 1);
  // The bars move left by 4 pixels a frame, so at a width of 320 the shift repeats after 80
  // frames.
  const int shift = static_cast<int>((number * 4) % static_cast<uint32_t>(std::max(width, 1)));
  for (int x = 0; x < width; ++x) {
    const uint8_t* c = kBars[((x + shift) / bar) % 8];
    Fill(rgb, width, height, x, 8, 1, height - 8, c[0], c[1], c[2]);
  }
  // The number in binary along the top: white a one, black a zero.
  Fill(rgb, width, height, 0, 0, width, 8, 90, 90, 90);
  // The lowest bit is leftmost: frame 5 has blocks 0 and 2 white. A block that would not fit whole
  // is left out, and TestPatternNumber stops at the same point.
  for (int bit = 0; bit < kPatternBits && bit * 8 + 8 <= width; ++bit) {
    const uint8_t v = (number >> bit) & 1 ? 255 : 0;
    Fill(rgb, width, height, bit * 8, 0, 8, 8, v, v, v);
  }
  // And in figures, four times the dot size, on black.
  const std::string figures = std::to_string(number);
  const int dot = 4, left = 16, top = 24;
  // Each figure takes 6 dots, 5 drawn and 1 of space. The number 12 gets a box 2 * 6 * 4 + 4 = 52
  // wide, starting one dot outside the figures.
  Fill(rgb, width, height, left - dot, top - dot, static_cast<int>(figures.size()) * 6 * dot + dot, 9 * dot, 0, 0, 0);
  for (size_t i = 0; i < figures.size(); ++i)
    for (int row = 0; row < 7; ++row)
      for (int col = 0; col < 5; ++col)
        if (kFigures[figures[i] - '0'][row] & (0x10 >> col))
          Fill(rgb, width, height, left + (static_cast<int>(i) * 6 + col) * dot, top + row * dot, dot, dot, 255, 255, 255);
}

uint32_t TestPatternNumber(const uint8_t* pixels, int width, int bytesPerPixel) {
  uint32_t number = 0;
  for (int bit = 0; bit < kPatternBits && bit * 8 + 8 <= width; ++bit) {
    // Samples the middle of each block, away from edges that scaling or compression may blur. The
    // picture needs at least five rows, top row first and without row padding.
    const uint8_t* p = pixels + (static_cast<size_t>(4) * width + bit * 8 + 4) * bytesPerPixel;
    // The second byte is green in both RGB and BGR order, so either layout can be read.
    if (p[1] > 128) number |= 1u << bit;
  }
  return number;
}

TVideoTestSourceDriver::TVideoTestSourceDriver(std::string setting, platform::IVideoCaptureDriver* real)
    : setting_(std::move(setting)), real_(real) {}

std::vector<platform::TVideoDeviceInfo> TVideoTestSourceDriver::Devices() {
  std::vector<platform::TVideoDeviceInfo> devices;
  if (setting_ == "pattern") {
    // The word "pattern" is reserved; another non-empty setting is taken as the path of an image
    // file or a directory of them.
    devices.push_back({kTestPatternName, std::string(kTestSourceMonikerPrefix) + "pattern"});
  } else if (!setting_.empty()) {
    devices.push_back({kTestFramesName, std::string(kTestSourceMonikerPrefix) + "frames"});
  }
  if (real_) {
    try {
      for (auto& d : real_->Devices()) devices.push_back(std::move(d));
    } catch (const std::exception&) {
      // the real devices cannot be listed now: the test devices stand alone
    }
  }
  return devices;
}

std::unique_ptr<platform::IVideoSource> TVideoTestSourceDriver::Open(const std::string& moniker) {
  using platform::TVideoFormat;
  const std::string prefix = kTestSourceMonikerPrefix;
  // Monikers without the test prefix belong to the real driver and are passed on unchanged.
  if (moniker.compare(0, prefix.size(), prefix) != 0) {
    if (!real_) throw platform::EVideoDeviceError("no device " + moniker);
    return real_->Open(moniker);
  }
  // The first format listed is the one a new source starts with. The pixel format is only
  // reported: the sink gets three-byte RGB in each case.
  if (moniker == prefix + "pattern" && setting_ == "pattern")
    return std::make_unique<TTestVideoSource>(
        std::vector<TVideoFormat>{{platform::kPixYuyv, 320, 240, 16, 30, 30, 30},
                                  {platform::kPixRgb24, 320, 240, 24, 30, 30, 30},
                                  {platform::kPixRgb24, 640, 480, 24, 30, 30, 30}},
        std::vector<TPicture>{});
  if (moniker != prefix + "frames" || setting_.empty() || setting_ == "pattern")
    throw platform::EVideoDeviceError("no device " + moniker);
  std::vector<TPicture> frames;
  // The pictures are decoded before streaming starts, so one unreadable file fails the whole
  // opening here and not in the middle of playback.
  for (const std::string& file : FrameFiles(ExpandFromStartDir(setting_))) {
    try {
      frames.push_back(TKxImageImport::LoadPicture(file));
    } catch (const std::exception& e) {
      throw platform::EVideoDeviceError("the frame file " + file + " is no image: " + e.what());
    }
  }
  if (frames.empty()) throw platform::EVideoDeviceError("no frame files in " + setting_);
  // Taken from the first picture, and before frames is moved away in the next statement.
  const TVideoFormat format{platform::kPixRgb24, frames[0].Width, frames[0].Height, 24, 10, 10, 10};
  return std::make_unique<TTestVideoSource>(std::vector<TVideoFormat>{format}, std::move(frames));
}

void StartVideoTestSource() {
  const std::string setting = GetConfigValue("video", "TestSource").GetString("");
  // A second call does nothing; otherwise the test driver would take itself for the real one and
  // be replaced while in use.
  if (setting.empty() || gTestSourceDriver) return;
  gTestSourceDriver = std::make_unique<TVideoTestSourceDriver>(setting, &platform::VideoCaptureDriver());
  gReplacedDriver = platform::SetVideoCaptureDriver(gTestSourceDriver.get());
}

void EndVideoTestSource() {
  if (!gTestSourceDriver) return;
  // The former driver is put back before the test driver is deleted, so the capture layer is not
  // left pointing at a freed object. Test sources already open keep no reference to the driver.
  platform::SetVideoCaptureDriver(gReplacedDriver);
  gReplacedDriver = nullptr;
  gTestSourceDriver.reset();
}

}  // namespace kx
