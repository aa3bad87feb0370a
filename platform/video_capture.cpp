/*
 * Forwards capture requests to the installed driver and holds grabbed frames until the owner
 * collects them. A device must be selected before preview starts, and preview must be running
 * before a grab. The driver's callback queues frames in a shared inbox under its lock, and
 * DeliverFrames later passes them to OnBitmapGrabbed on its caller's thread. Changing the device
 * stops a running preview and clears the chosen format.
 */
#include "platform/video_capture.h"

#include <atomic>

namespace kx::platform {

namespace {

// This platform has no camera driver: no device, nothing to preview or grab.
class TNoVideoCaptureDriver : public IVideoCaptureDriver {
 public:
  std::vector<std::string> DeviceNames() override { return {}; }
  std::vector<TVideoFormat> Formats(int) override { return {}; }
  void StartPreview(int, const TVideoFormat&) override {}
  void StopPreview(int) override {}
  bool GrabFrame(int, TFrameSink) override { return false; }
  bool ShowSettings(int, const std::string&) override { return false; }
};

// Null means that nothing is installed, and VideoCaptureDriver then answers with its static
// fallback.
std::atomic<IVideoCaptureDriver*> gInstalledCaptureDriver{nullptr};

}  // namespace

IVideoCaptureDriver& VideoCaptureDriver() {
  static TNoVideoCaptureDriver none;
  IVideoCaptureDriver* installed = gInstalledCaptureDriver.load();
  return installed ? *installed : none;
}

IVideoCaptureDriver* SetVideoCaptureDriver(IVideoCaptureDriver* driver) { return gInstalledCaptureDriver.exchange(driver); }

TVideoCapture::TVideoCapture() : inbox_(std::make_shared<TInbox>()) {}

// Closing the inbox first makes a callback that already holds it drop its frame while the preview
// is being stopped.
TVideoCapture::~TVideoCapture() {
  {
    std::lock_guard<std::mutex> hold(inbox_->Lock);
    inbox_->Closed = true;
  }
  if (previewing_) VideoCaptureDriver().StopPreview(device_);
}

std::vector<std::string> TVideoCapture::DeviceNames() const { return VideoCaptureDriver().DeviceNames(); }

void TVideoCapture::SetDevice(int index) {
  if (previewing_) StopPreview();
  const int count = static_cast<int>(DeviceNames().size());
  // An index outside the list becomes -1, meaning no device: with two devices, 1 is kept and 2
  // becomes -1.
  device_ = index >= 0 && index < count ? index : -1;
  format_ = {};
}

std::vector<TVideoFormat> TVideoCapture::Formats() const {
  if (device_ < 0) return {};
  return VideoCaptureDriver().Formats(device_);
}

void TVideoCapture::StartPreview() {
  if (device_ < 0 || previewing_) return;
  VideoCaptureDriver().StartPreview(device_, format_);
  previewing_ = true;
}

void TVideoCapture::StopPreview() {
  if (!previewing_) return;
  previewing_ = false;
  VideoCaptureDriver().StopPreview(device_);
}

bool TVideoCapture::GrabFrame() {
  if (device_ < 0 || !previewing_ || !OptionBitmaps) return false;
  // The callback holds the inbox weakly, so a late frame finds it gone instead of reaching a
  // destroyed object.
  std::weak_ptr<TInbox> inbox = inbox_;
  return VideoCaptureDriver().GrabFrame(device_, [inbox](TVideoFrame frame) {
    const std::shared_ptr<TInbox> box = inbox.lock();
    if (!box) return;
    std::lock_guard<std::mutex> hold(box->Lock);
    if (!box->Closed) box->Frames.push_back(std::move(frame));
  });
}

int TVideoCapture::DeliverFrames() {
  std::vector<TVideoFrame> frames;
  {
    std::lock_guard<std::mutex> hold(inbox_->Lock);
    // The swap empties the inbox under the lock, so handlers run unlocked and frames arriving
    // meanwhile wait for the next call.
    frames.swap(inbox_->Frames);
  }
  for (const TVideoFrame& frame : frames)
    if (OnBitmapGrabbed) OnBitmapGrabbed(frame);
  return static_cast<int>(frames.size());
}

bool TVideoCapture::ShowDriverSettings(const std::string& page) {
  if (device_ < 0) return false;
  return VideoCaptureDriver().ShowSettings(device_, page);
}

}  // namespace kx::platform
