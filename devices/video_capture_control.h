#pragma once
// The video capture control: a window control that opens a camera through the capture layer
// (platform/video_capture.h), shows its live preview in its client area (following its size) and hands
// out single frames as bitmaps. Capture to file, audio, DV and TV tuners are not served here: their
// properties are kept, and BuildGraph with WantCapture or WantAudio gives false with a log line.
//
// Threads: the control lives on the user-interface thread. The source's streaming thread reaches only
// the control's TSampleGrabberCB: it copies an armed frame (and the latest frame, for the preview)
// under the callback's lock and posts window messages to the control: 1026 a frame was grabbed, 1027 a
// frame was rendered, 1025 the device was lost. Stopping the preview, TearDownGraph and destroying the
// control stop and join the streaming thread before anything it uses is freed.
//
// Messages are shown in a message box captioned "DirectShow - Capture" (VideoCaptureMessageHook lets tests
// collect them); those that stop an operation are then raised as EVideoCaptureError.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "controls/dialogs.h"
#include "platform/ui/control.h"
#include "platform/video_capture.h"

namespace kx {

inline constexpr uint32_t WM_VCAP_GRAPHEVENT = platform::WM_USER + 1;    // 1025
inline constexpr uint32_t WM_VCAP_BITMAPGRABBED = platform::WM_USER + 2; // 1026
inline constexpr uint32_t WM_VCAP_FRAMERENDERED = platform::WM_USER + 3; // 1027
inline constexpr int32_t kEcErrorAbort = 3;
inline constexpr int32_t kEcDeviceLost = 31;
inline constexpr std::string_view kVideoCaptureCaption = "DirectShow - Capture";

class EVideoCaptureError : public Exception {
 public:
  using Exception::Exception;
};

// Shows a message of the control (default: an error box captioned kVideoCaptureCaption); tests replace it.
std::function<void(const std::string& text)>& VideoCaptureMessageHook();

using TGuid = std::array<uint8_t, 16>;

// One capture device: the friendly name as reported, the display name made unique, the moniker.
struct TCapDeviceInfo {
  std::string FriendlyName;
  std::string DisplayName;
  std::string Moniker;
};
// The video input devices (enumerated by Init and GetVideoDeviceNames) and the audio input devices
// (none on this platform).
std::vector<TCapDeviceInfo>& VideoInputDevices();
std::vector<TCapDeviceInfo>& AudioInputDevices();
// Fills the list from the driver's devices: blank names skipped, the n-th device of one name shown as
// "name (n)" from the second on.
void EnumerateVideoDevices(std::vector<TCapDeviceInfo>& list);

// The format record (zeros first).
struct TVideoFormatRecord {
  TGuid MajorType{};
  TGuid SubType{};
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t BitsPerPixel = 0;
  double FrameRate = 0;
  double MinFrameRate = 0;
  double MaxFrameRate = 0;
};
// The subtype of a capture layer pixel format (zeros for one the table does not know).
TGuid SubtypeOfPixelFormat(uint32_t pixelFormat);
TVideoFormatRecord FormatRecordOf(const platform::TVideoFormat& format);
// "%dx%dx%db" and, for a known subtype, a blank and its name ("640x480x24b (RGB24)").
std::string FormatToText(const TVideoFormatRecord& format);

// A grabbed frame: rows top to bottom, BitsPerPixel 24, three bytes a pixel (red, green, blue).
struct TCapturedBitmap {
  int Width = 0;
  int Height = 0;
  int BitsPerPixel = 24;
  std::vector<uint8_t> Pixels;
};

// The streaming thread's side of the control.
class TSampleGrabberCB : public platform::IVideoFrameSink {
 public:
  void FrameArrived(const uint8_t* rgb, size_t size, int width, int height) override;
  void DeviceLost() override;

  std::mutex Lock;
  // The armed frame (under Lock).
  std::vector<uint8_t> Buffer;
  int BufferWidth = 0, BufferHeight = 0;
  // The latest frame, for the preview (under Lock).
  std::vector<uint8_t> Latest;
  int LatestWidth = 0, LatestHeight = 0;
  uint64_t LatestNumber = 0;
  std::atomic<platform::HWND> Window{0};
  std::atomic<bool> Armed{false};
  // A 1027 is queued and not yet handled: the next frames do not queue another (the queue stays short
  // while the user-interface thread is busy).
  std::atomic<bool> RenderPending{false};
};

enum TDVResolution { dvrDontWorry, dvrFull, dvrHalf, dvrQuater, dvrDC };
enum class TBitmapPixelFormat { pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit };

class TVideoCapture : public platform::TCustomControl {
  KX_CLASS(TVideoCapture, platform::TCustomControl)

 public:
  explicit TVideoCapture(platform::TComponent* owner);
  ~TVideoCapture() override;

  bool WantPreview = true, WantCapture = true, WantAudio = true, WantDVAudio = true, WantAudioPreview = true,
       WantBitmaps = true;
  TBitmapPixelFormat BitmapPixelFormat = TBitmapPixelFormat::pf24bit;
  TDVResolution DVResolution = dvrDontWorry;
  bool UseFrameRate = false;
  double FrameRate() const { return frameRate_; }
  void SetFrameRate(double rate) { frameRate_ = rate >= 1 && rate <= 50 ? rate : 25; }
  std::string CaptureFileName, TempCaptureFileName;
  bool UseTempFile = false, DoPreallocFile = false;
  uint32_t PreallocFileSize = 1;

  platform::TNotifyEvent OnAborted, OnDeviceLost, OnChangeDevice, OnChangeVCapMode, OnStopPreview, OnStartPreview,
      OnFrameRendered;
  std::function<void(TObject* sender, const TCapturedBitmap& CapturedImage)> OnBitmapGrabbed;

  // Enumerates the device lists; true when at least one video input device exists.
  bool Init();
  std::vector<std::string> GetVideoDeviceNames(bool refresh);
  void SelectDevices(int videoIndex, int audioIndex, bool force);
  void SetDevices(const std::string& videoMoniker, const std::string& audioMoniker, bool force);
  bool PrepareDevices();
  bool BuildGraph();
  bool StartPreview();
  bool StopPreview();
  bool GrabFrame();
  void TearDownGraph();
  int GetFormatCount();
  bool GetFormat(int index, TVideoFormatRecord& format);
  bool GetCurrentFormat(TVideoFormatRecord& format);
  bool SetFormat(int index);
  // Kind 3: a page of the device's own controls; the other kinds answer false.
  bool ShowDialog(int kind);

  bool GraphBuilt() const { return built_; }
  bool Previewing() const { return previewing_; }
  const std::string& VideoDeviceName() const { return videoName_; }
  platform::IVideoSource* Source() const { return source_.get(); }
  TSampleGrabberCB& Grabber() { return grabber_; }
  // The number of the preview frame last drawn (counts frames the control has shown).
  uint64_t PreviewFrameNumber() const { return drawnNumber_; }

 protected:
  void WndProc(platform::TMessage& m) override;
  void Paint() override;

 private:
  void HandleGraphEvent(intptr_t code);
  void HandleBitmapGrabbed();
  void CloseSource();

  std::unique_ptr<platform::IVideoSource> source_;
  std::vector<platform::TVideoFormat> formats_;
  std::string videoMoniker_, audioMoniker_, videoName_;
  bool built_ = false, previewing_ = false;
  uint32_t dialogs_ = 0;  // bit n: ShowDialog(n) is available
  double frameRate_ = 0;
  uint64_t drawnNumber_ = 0;
  TSampleGrabberCB grabber_;
};

// The device's own controls (brightness, contrast ...) as a page: a spin edit a range, a check box a
// switch; OK sets the changed values on the device.
class TVideoDevicePropDialog : public TKxPropDialog {
  KX_CLASS(TVideoDevicePropDialog, TKxPropDialog)

 public:
  TVideoDevicePropDialog(platform::TComponent* owner, platform::IVideoSource& source, const std::string& deviceName);
  void Apply() override;
  // The editors in the order of the device's controls: a spin edit or a check box each.
  const std::vector<platform::TControl*>& Editors() const { return editors_; }

 private:
  platform::IVideoSource& source_;
  std::vector<platform::TVideoControlInfo> controls_;
  std::vector<platform::TControl*> editors_;
};

}  // namespace kx
