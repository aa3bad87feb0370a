#pragma once
// Video capture devices: cameras listed with their names, opened as a source of frames with its
// formats and controls (brightness, contrast ...), streamed on a thread of the source's own.
//
// The driver is a seam (IVideoCaptureDriver, installed like the clock): the platform's own is the
// Video4Linux2 driver (platform/v4l2_capture.h); the test source of the devices library and tests install
// others. Devices are named by a moniker (a device path for Video4Linux2) that Open takes.
//
// Threads: the driver and a source are used from one thread (the user-interface thread). A started
// source calls its sink from its streaming thread; Stop stops and joins that thread, so after Stop (and
// after the source is destroyed) the sink is never called again.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/kx_exception.h"
#include "platform/scoped_seam.h"

namespace kx::platform {

// A pixel format's four-character code, as Video4Linux2 writes it ('Y','U','Y','V' -> YUYV).
constexpr uint32_t FourCc(char a, char b, char c, char d) {
  return static_cast<uint32_t>(static_cast<uint8_t>(a)) | static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24;
}
inline constexpr uint32_t kPixYuyv = FourCc('Y', 'U', 'Y', 'V');
inline constexpr uint32_t kPixRgb24 = FourCc('R', 'G', 'B', '3');

// One format a device offers: the pixel format (four-character code), the size, the bits a pixel takes
// and the frame rates in frames per second (0 when unknown).
struct TVideoFormat {
  uint32_t PixelFormat = 0;
  int Width = 0;
  int Height = 0;
  int BitsPerPixel = 0;
  double FrameRate = 0;
  double MinFrameRate = 0;
  double MaxFrameRate = 0;
  friend bool operator==(const TVideoFormat&, const TVideoFormat&) = default;
};

struct TVideoDeviceInfo {
  std::string FriendlyName;  // as the device reports it (Windows-1251)
  std::string Moniker;       // what Open takes
};

// A device control (brightness, contrast ...): an integer range, or a switch (Toggle: 0 or 1).
struct TVideoControlInfo {
  uint32_t Id = 0;
  std::string Name;
  int32_t Minimum = 0, Maximum = 0, Step = 1, Default = 0, Value = 0;
  bool Toggle = false;
};

// A device that failed: vanished, refused a format, gave a damaged frame. Message in Windows-1251.
class EVideoDeviceError : public Exception {
 public:
  using Exception::Exception;
};

// Called from the streaming thread of a started source.
class IVideoFrameSink {
 public:
  virtual ~IVideoFrameSink() = default;
  // One frame as 24-bit RGB, rows top to bottom, Width * 3 bytes each (the current format's size);
  // the bytes are valid during the call only.
  virtual void FrameArrived(const uint8_t* rgb, size_t size, int width, int height) = 0;
  // The device went away (unplugged, failed): no frame follows until the source is started again.
  virtual void DeviceLost() = 0;
};

class IVideoSource {
 public:
  virtual ~IVideoSource() = default;  // stops the stream first
  virtual std::vector<TVideoFormat> Formats() = 0;
  virtual TVideoFormat CurrentFormat() = 0;
  // Makes the format the device's; EVideoDeviceError when the device refuses it. Not while streaming.
  virtual void SetFormat(const TVideoFormat& format) = 0;
  // Starts streaming to the sink (not owned; it must outlive Stop); EVideoDeviceError on failure.
  virtual void Start(IVideoFrameSink* sink) = 0;
  // Stops streaming and joins the streaming thread; nothing when not streaming.
  virtual void Stop() = 0;
  virtual bool Streaming() const = 0;
  virtual std::vector<TVideoControlInfo> Controls() = 0;
  // Sets a control's value; false when the device refuses.
  virtual bool SetControl(uint32_t id, int32_t value) = 0;
  // Frames the streaming thread dropped since Start (arrived while the sink was still busy, or damaged).
  virtual uint64_t DroppedFrames() const = 0;
};

class IVideoCaptureDriver {
 public:
  virtual ~IVideoCaptureDriver() = default;
  // The capture devices present now, in the driver's order.
  virtual std::vector<TVideoDeviceInfo> Devices() = 0;
  // Opens a listed device; EVideoDeviceError when it is gone or cannot capture.
  virtual std::unique_ptr<IVideoSource> Open(const std::string& moniker) = 0;
};

// The driver in use: the installed one, or the platform's Video4Linux2 driver.
IVideoCaptureDriver& VideoCaptureDriver();
// Installs a driver (not owned; it must outlive its use); nullptr returns to the platform's. Gives back
// the one it replaces.
IVideoCaptureDriver* SetVideoCaptureDriver(IVideoCaptureDriver* driver);
using TScopedVideoCaptureDriver = TScopedSeam<IVideoCaptureDriver*, &SetVideoCaptureDriver>;

}  // namespace kx::platform
