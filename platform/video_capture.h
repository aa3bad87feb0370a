#pragma once
// Video capture: the devices a camera driver offers, their formats, a live preview and single frames
// grabbed from it. The drivers are a seam (IVideoCaptureDriver, installed like the clock): this platform
// has no capture driver of its own, so without an installed one there is no device; tests and the
// gallery install a test device that gives frames.
//
// TVideoCapture is the capture control the image field's camera dialog drives: choose a device and a
// format, start and stop the preview, grab a frame. A grabbed frame arrives later, possibly on the
// driver's thread; it waits in the control until the user-interface thread collects it (DeliverFrames,
// which the dialog calls while it processes messages) and reaches OnBitmapGrabbed there. The control
// is used on the user-interface thread; only the driver's frame hand-over may come from another thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/scoped_seam.h"

namespace kx::platform {

struct TVideoFormat {
  int Width = 0;
  int Height = 0;
  int BitsPerPixel = 0;
  friend bool operator==(const TVideoFormat&, const TVideoFormat&) = default;
};

// One frame: rows top to bottom, four bytes a pixel (blue, green, red, 255).
struct TVideoFrame {
  int Width = 0;
  int Height = 0;
  std::vector<uint8_t> Pixels;
};

using TFrameSink = std::function<void(TVideoFrame frame)>;

class IVideoCaptureDriver {
 public:
  virtual ~IVideoCaptureDriver() = default;
  virtual std::vector<std::string> DeviceNames() = 0;
  // The device's formats in the driver's order.
  virtual std::vector<TVideoFormat> Formats(int device) = 0;
  virtual void StartPreview(int device, const TVideoFormat& format) = 0;
  virtual void StopPreview(int device) = 0;
  // Asks for one frame of the running preview; false when the driver refuses. The frame goes to the
  // sink later, from any thread (or never, when the device fails).
  virtual bool GrabFrame(int device, TFrameSink sink) = 0;
  // The driver's own settings page for the device; false when it has none.
  virtual bool ShowSettings(int device, const std::string& page) = 0;
};

// The driver in use: the installed one, or the platform's (which has no device).
IVideoCaptureDriver& VideoCaptureDriver();
// Installs a driver (not owned; it must outlive its use); nullptr returns to the platform's. Gives back
// the one it replaces.
IVideoCaptureDriver* SetVideoCaptureDriver(IVideoCaptureDriver* driver);
using TScopedVideoCaptureDriver = TScopedSeam<IVideoCaptureDriver*, &SetVideoCaptureDriver>;

class TVideoCapture {
 public:
  TVideoCapture();
  ~TVideoCapture();
  TVideoCapture(const TVideoCapture&) = delete;
  TVideoCapture& operator=(const TVideoCapture&) = delete;

  // Options (kept for the driver; this platform's previews never write files or sound).
  bool OptionPreview = true;
  bool OptionTempFile = false;
  bool OptionCapture = false;
  bool OptionAudio = false;
  bool OptionBitmaps = true;

  std::vector<std::string> DeviceNames() const;
  bool DevicePresent() const { return !DeviceNames().empty(); }
  // Chooses a device by its index in DeviceNames; -1 none.
  void SetDevice(int index);
  int Device() const { return device_; }
  // The chosen device's formats in list order; none without a device.
  std::vector<TVideoFormat> Formats() const;
  void SetFormat(const TVideoFormat& format) { format_ = format; }
  const TVideoFormat& Format() const { return format_; }
  void StartPreview();
  void StopPreview();
  bool Previewing() const { return previewing_; }
  // Asks the driver for a frame of the preview; false when it refuses (or nothing is previewed).
  bool GrabFrame();
  // Hands the frames that arrived to OnBitmapGrabbed, on the calling (user-interface) thread; answers
  // how many.
  int DeliverFrames();
  // The driver's image settings page.
  bool ShowDriverSettings(const std::string& page);

  std::function<void(const TVideoFrame&)> OnBitmapGrabbed;

 private:
  // Frames from the driver; shared so that a frame arriving after the control is gone lands nowhere.
  struct TInbox {
    std::mutex Lock;
    std::vector<TVideoFrame> Frames;
    bool Closed = false;
  };
  std::shared_ptr<TInbox> inbox_;
  int device_ = -1;
  TVideoFormat format_;
  bool previewing_ = false;
};

// The capture device's properties dialog: the driver's settings page of the control's device.
class TCapPropDialog {
 public:
  explicit TCapPropDialog(TVideoCapture& capture) : capture_(capture) {}
  // False when the device has no such page.
  bool Execute() { return capture_.ShowDriverSettings("properties"); }

 private:
  TVideoCapture& capture_;
};

}  // namespace kx::platform
