#pragma once
// The Video4Linux2 capture driver: /dev/video* devices that capture video (the card's name as the
// friendly name), their formats with frame sizes and intervals, memory-mapped streaming on a thread of
// ours, the device controls (brightness, contrast ...). Frames are turned into 24-bit RGB by
// libv4lconvert, which knows the cameras' pixel formats (YUYV, MJPEG, Bayer ...).
//
// The kernel calls (listing, open, ioctl, mmap, poll) go through IV4l2Kernel, so tests run the driver
// against a scripted device; SystemV4l2Kernel is the real one. Everything the device answers is checked
// before use: a dequeued buffer's index and byte count, the format it settles on, the names it gives.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/video_capture.h"

namespace kx::platform {

class IV4l2Kernel {
 public:
  virtual ~IV4l2Kernel() = default;
  // The device nodes to look at (/dev/video0, /dev/video1 ... in number order).
  virtual std::vector<std::string> DevicePaths() = 0;
  // As the system calls: -1 with errno set on failure.
  virtual int Open(const std::string& path) = 0;  // read-write, non-blocking
  virtual int Close(int fd) = 0;
  virtual int Ioctl(int fd, unsigned long request, void* arg) = 0;
  virtual void* Mmap(size_t length, int fd, int64_t offset) = 0;  // nullptr on failure
  virtual int Munmap(void* address, size_t length) = 0;
  // Waits for a frame: the poll events (POLLIN, POLLERR ...), 0 on timeout, -1 with errno on failure.
  virtual int Poll(int fd, int timeoutMs) = 0;
};

IV4l2Kernel& SystemV4l2Kernel();

class TV4l2Driver : public IVideoCaptureDriver {
 public:
  explicit TV4l2Driver(IV4l2Kernel& kernel) : kernel_(kernel) {}
  std::vector<TVideoDeviceInfo> Devices() override;
  std::unique_ptr<IVideoSource> Open(const std::string& moniker) override;

 private:
  IV4l2Kernel& kernel_;
};

// Bits a pixel of a Video4Linux2 pixel format takes (0 when not known; compressed formats count 24).
int V4l2BitsPerPixel(uint32_t pixelFormat);

}  // namespace kx::platform
