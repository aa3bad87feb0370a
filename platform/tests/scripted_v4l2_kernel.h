/*
 * Plays a video capture driver in memory behind IV4l2Kernel, so capture code can run without a
 * camera. Each descriptor has its own TOpen with format, buffers and queues; the devices and the
 * vanished paths are shared. A buffer index enters Queued by QBUF, PushFrame moves it to Filled,
 * DQBUF hands it to the caller and QBUF brings it back. Callers set the format before requesting
 * buffers, since the request fixes their size, then queue them and stream on. One mutex guards the
 * state, and Poll waits on a condition that PushFrame and Vanish signal.
 */
#pragma once
// A scripted Video4Linux2 kernel for tests and benchmarks: devices with a card name, formats and frame
// sizes, a control or two, answering the calls as the kernel documents them (ENUM_* end with EINVAL,
// S_FMT settles on the nearest format it has, DQBUF gives EAGAIN when nothing is filled, a vanished
// device fails with ENODEV and polls POLLERR). Frames are pushed in by the test (PushFrame) into the
// next queued buffer; with no queued buffer the frame is lost as a kernel loses it (its sequence
// number skipped). Safe to use from the streaming thread and the test's threads at once.
#include <linux/videodev2.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/v4l2_capture.h"

namespace kx::testing {

struct TScriptedV4l2Format {
  uint32_t PixelFormat = V4L2_PIX_FMT_YUYV;
  // Width and height pairs. The first size of a device's first format is what a fresh descriptor
  // starts with, so the order matters.
  std::vector<std::pair<uint32_t, uint32_t>> Sizes;
  uint32_t FramesPerSecond = 30;
};

struct TScriptedV4l2Device {
  std::string Path;
  std::string Card;
  bool Capture = true;
  std::vector<TScriptedV4l2Format> Formats;
  // Pixel formats S_FMT will not take (it settles on the device's first format instead).
  std::vector<uint32_t> Refused;
  // Kept with the device rather than the descriptor, so a value set through one descriptor is read
  // through another and outlasts a close.
  int32_t Brightness = 128;
};

class TScriptedV4l2Kernel : public platform::IV4l2Kernel {
 public:
  explicit TScriptedV4l2Kernel(std::vector<TScriptedV4l2Device> devices) : devices_(std::move(devices)) {}

  // ---- the test's side
  // Fills the next queued buffer of the streaming device with `bytes` (at most the buffer's length);
  // bytesUsed, when not negative, is what the buffer reports as filled. False when the frame was lost.
  bool PushFrame(const std::string& path, const std::vector<uint8_t>& bytes, long bytesUsed = -1) {
    std::lock_guard<std::mutex> hold(lock_);
    TOpen* open = StreamingOn(path);
    if (!open) return false;
    // The number is taken before looking for a queued buffer, so a lost frame uses one up: with
    // the second of three frames lost, the reader sees 0 and then 2.
    const uint32_t sequence = open->Sequence++;
    if (open->Queued.empty()) return false;
    const uint32_t index = open->Queued.front();
    open->Queued.pop_front();
    std::vector<uint8_t>& buffer = open->Buffers[index];
    // Bytes beyond the buffer's length are cut off. A shorter frame leaves the rest of the buffer
    // as it was, with whatever an earlier frame put there.
    const size_t n = std::min(bytes.size(), buffer.size());
    std::copy_n(bytes.begin(), n, buffer.begin());
    // bytesUsed changes only the reported length, not what was copied, so a test can present a
    // frame that claims to be shorter or longer than its data.
    open->Filled.push_back({index, bytesUsed < 0 ? static_cast<uint32_t>(n) : static_cast<uint32_t>(bytesUsed), sequence});
    changed_.notify_all();
    return true;
  }
  // The device goes away: open handles fail from now on, a waiting poll wakes with POLLERR.
  void Vanish(const std::string& path) {
    std::lock_guard<std::mutex> hold(lock_);
    // Paths are not taken off this list again, so the device stays gone for this object's
    // lifetime. Its descriptors still count in OpenHandles until they are closed.
    vanished_.push_back(path);
    changed_.notify_all();
  }
  bool Streaming(const std::string& path) {
    std::lock_guard<std::mutex> hold(lock_);
    return StreamingOn(path) != nullptr;
  }
  // Buffers the streaming device holds queued for filling.
  size_t QueuedBuffers(const std::string& path) {
    std::lock_guard<std::mutex> hold(lock_);
    TOpen* open = StreamingOn(path);
    return open ? open->Queued.size() : 0;
  }
  int OpenHandles() {
    std::lock_guard<std::mutex> hold(lock_);
    return static_cast<int>(open_.size());
  }
  // Successful Mmap calls less Munmap calls; 0 after a capture has ended means that each mapping
  // was given back.
  int Mapped() {
    std::lock_guard<std::mutex> hold(lock_);
    return mapped_;
  }

  // ---- the kernel's side
  std::vector<std::string> DevicePaths() override {
    std::lock_guard<std::mutex> hold(lock_);
    std::vector<std::string> paths;
    for (const auto& d : devices_) paths.push_back(d.Path);
    return paths;
  }
  int Open(const std::string& path) override {
    std::lock_guard<std::mutex> hold(lock_);
    // Asked before the search, so a vanished device gives ENODEV, while a path that was never
    // scripted gives ENOENT.
    if (Gone(path)) return Fail(ENODEV);
    for (size_t i = 0; i < devices_.size(); ++i)
      if (devices_[i].Path == path) {
        const int fd = nextFd_++;
        TOpen& open = open_[fd];
        open.Device = i;
        // The conditional yields a temporary copy, which the reference keeps alive to the end of
        // the block. A device without formats gets the defaults of TScriptedV4l2Format and keeps a
        // size of 0 x 0.
        const auto& first = devices_[i].Formats.empty() ? TScriptedV4l2Format{} : devices_[i].Formats[0];
        open.Pixel = first.PixelFormat;
        if (!first.Sizes.empty()) std::tie(open.Width, open.Height) = first.Sizes[0];
        return fd;
      }
    return Fail(ENOENT);
  }
  int Close(int fd) override {
    std::lock_guard<std::mutex> hold(lock_);
    // Erasing the entry also frees its buffers, so pointers obtained from Mmap on this descriptor
    // must not be used afterwards.
    return open_.erase(fd) ? 0 : Fail(EBADF);
  }
  void* Mmap(size_t length, int fd, int64_t offset) override {
    std::lock_guard<std::mutex> hold(lock_);
    TOpen* open = Find(fd);
    // The offset is the buffer's index, as QUERYBUF hands it out, and not a byte position. The
    // length must equal the buffer's size exactly.
    if (!open || offset < 0 || static_cast<size_t>(offset) >= open->Buffers.size() ||
        length != open->Buffers[static_cast<size_t>(offset)].size()) {
      errno = EINVAL;
      return nullptr;
    }
    ++mapped_;
    // The caller gets the vector's own storage, so what PushFrame writes shows up without a copy.
    // The pointer holds until REQBUFS or Close drops the buffers.
    return open->Buffers[static_cast<size_t>(offset)].data();
  }
  // Only the count changes: the memory belongs to the descriptor's Buffers and is freed with them.
  int Munmap(void*, size_t) override {
    std::lock_guard<std::mutex> hold(lock_);
    --mapped_;
    return 0;
  }
  int Poll(int fd, int timeoutMs) override {
    std::unique_lock<std::mutex> hold(lock_);
    // Looks the descriptor up on every check, because the wait releases the lock and Close may
    // erase the entry meanwhile, which would leave a saved pointer dangling.
    const auto ready = [&] {
      TOpen* open = Find(fd);
      return !open || Gone(devices_[open->Device].Path) || !open->Filled.empty();
    };
    if (!changed_.wait_for(hold, std::chrono::milliseconds(timeoutMs), ready)) return 0;
    TOpen* open = Find(fd);
    if (!open) return POLLNVAL;
    // Comes before POLLIN, so a vanished device reports the error even when filled frames are
    // still waiting.
    if (Gone(devices_[open->Device].Path)) return POLLERR;
    return POLLIN;
  }
  // Holds the lock for the whole call, so each request is one step to other threads. The
  // descriptor and the device are checked first: a vanished device answers ENODEV to every
  // request, even one not handled below.
  int Ioctl(int fd, unsigned long request, void* arg) override {
    std::lock_guard<std::mutex> hold(lock_);
    TOpen* open = Find(fd);
    if (!open) return Fail(EBADF);
    TScriptedV4l2Device& device = devices_[open->Device];
    if (Gone(device.Path)) return Fail(ENODEV);
    switch (request) {
      case VIDIOC_QUERYCAP: {
        auto* cap = static_cast<v4l2_capability*>(arg);
        std::memset(cap, 0, sizeof *cap);
        // Copies one byte less than the field holds; after the memset the last byte stays zero, so
        // a long card name is cut but still terminated.
        std::strncpy(reinterpret_cast<char*>(cap->driver), "scripted", sizeof cap->driver - 1);
        std::strncpy(reinterpret_cast<char*>(cap->card), device.Card.c_str(), sizeof cap->card - 1);
        cap->device_caps = device.Capture ? V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING : V4L2_CAP_VIDEO_OUTPUT;
        cap->capabilities = cap->device_caps | V4L2_CAP_DEVICE_CAPS;
        return 0;
      }
      case VIDIOC_ENUM_FMT: {
        auto* desc = static_cast<v4l2_fmtdesc*>(arg);
        if (desc->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || desc->index >= device.Formats.size()) return Fail(EINVAL);
        desc->pixelformat = device.Formats[desc->index].PixelFormat;
        desc->flags = 0;
        return 0;
      }
      case VIDIOC_ENUM_FRAMESIZES: {
        auto* size = static_cast<v4l2_frmsizeenum*>(arg);
        const TScriptedV4l2Format* format = FormatOf(device, size->pixel_format);
        if (!format || size->index >= format->Sizes.size()) return Fail(EINVAL);
        size->type = V4L2_FRMSIZE_TYPE_DISCRETE;
        size->discrete.width = format->Sizes[size->index].first;
        size->discrete.height = format->Sizes[size->index].second;
        return 0;
      }
      case VIDIOC_ENUM_FRAMEINTERVALS: {
        auto* interval = static_cast<v4l2_frmivalenum*>(arg);
        const TScriptedV4l2Format* format = FormatOf(device, interval->pixel_format);
        // Each format has a single interval, so index 0 answers and index 1 ends the listing. The
        // frame size in the query plays no part.
        if (!format || interval->index > 0) return Fail(EINVAL);
        interval->type = V4L2_FRMIVAL_TYPE_DISCRETE;
        interval->discrete = {1, format->FramesPerSecond};
        return 0;
      }
      case VIDIOC_G_FMT:
      case VIDIOC_S_FMT:
      case VIDIOC_TRY_FMT: {
        auto* fmt = static_cast<v4l2_format*>(arg);
        if (fmt->type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return Fail(EINVAL);
        if (request != VIDIOC_G_FMT) {
          // Only S_FMT is refused while streaming; TRY_FMT changes nothing and may be asked at any
          // time.
          if (open->Streaming && request == VIDIOC_S_FMT) return Fail(EBUSY);
          const TScriptedV4l2Format* format = FormatOf(device, fmt->fmt.pix.pixelformat);
          const bool refused = std::find(device.Refused.begin(), device.Refused.end(), fmt->fmt.pix.pixelformat) !=
                               device.Refused.end();
          // An unknown or refused pixel format is replaced rather than rejected, so callers must
          // read back what they got.
          if (!format || refused) format = device.Formats.empty() ? nullptr : &device.Formats[0];
          if (!format || format->Sizes.empty()) return Fail(EINVAL);
          // The nearest size the format has.
          auto best = format->Sizes[0];
          // A tie keeps the earlier size, since only a strictly smaller distance replaces it. For
          // a wish of 700 x 500, 640 x 480 is 60 + 20 = 80 away and 1280 x 720 is 580 + 220 = 800,
          // so the first wins.
          for (const auto& s : format->Sizes)
            if (Distance(s, fmt->fmt.pix) < Distance(best, fmt->fmt.pix)) best = s;
          if (request == VIDIOC_S_FMT) {
            open->Pixel = format->PixelFormat;
            std::tie(open->Width, open->Height) = best;
          } else {
            // TRY_FMT ends here with the answer S_FMT would give, leaving the descriptor's format
            // alone. S_FMT goes on below and describes what it has just stored, as G_FMT does.
            Describe(fmt->fmt.pix, format->PixelFormat, best.first, best.second);
            return 0;
          }
        }
        Describe(fmt->fmt.pix, open->Pixel, open->Width, open->Height);
        return 0;
      }
      case VIDIOC_G_PARM:
      case VIDIOC_S_PARM: {
        auto* parm = static_cast<v4l2_streamparm*>(arg);
        const TScriptedV4l2Format* format = FormatOf(device, open->Pixel);
        // The rate asked for by S_PARM is ignored: both requests report the format's own, 1/30 of
        // a second by default.
        parm->parm.capture.timeperframe = {1, format ? format->FramesPerSecond : 30};
        return 0;
      }
      case VIDIOC_REQBUFS: {
        auto* request_ = static_cast<v4l2_requestbuffers*>(arg);
        if (request_->memory != V4L2_MEMORY_MMAP) return Fail(EINVAL);
        if (open->Streaming) return Fail(EBUSY);
        // All three go together, because the queues hold indexes into Buffers and an old index
        // could point past the end of the new list.
        open->Buffers.clear();
        open->Queued.clear();
        open->Filled.clear();
        // A count of 0 is the way to release the buffers, and nothing is allocated after the
        // clearing above.
        if (request_->count == 0) return 0;
        // The count granted is written back, so a caller asking for 20 finds 8 and must use that
        // number.
        request_->count = std::min<uint32_t>(request_->count, 8);
        open->Buffers.assign(request_->count, std::vector<uint8_t>(FrameBytes(open->Pixel, open->Width, open->Height)));
        return 0;
      }
      case VIDIOC_QUERYBUF: {
        auto* buffer = static_cast<v4l2_buffer*>(arg);
        if (buffer->index >= open->Buffers.size()) return Fail(EINVAL);
        buffer->length = static_cast<uint32_t>(open->Buffers[buffer->index].size());
        buffer->m.offset = buffer->index;
        return 0;
      }
      case VIDIOC_QBUF: {
        auto* buffer = static_cast<v4l2_buffer*>(arg);
        if (buffer->index >= open->Buffers.size()) return Fail(EINVAL);
        open->Queued.push_back(buffer->index);
        return 0;
      }
      case VIDIOC_DQBUF: {
        auto* buffer = static_cast<v4l2_buffer*>(arg);
        // Never waits, whatever way the device was opened; waiting for a frame is Poll's part.
        if (open->Filled.empty()) return Fail(EAGAIN);
        const TFilled filled = open->Filled.front();
        open->Filled.pop_front();
        buffer->index = filled.Index;
        buffer->bytesused = filled.BytesUsed;
        buffer->sequence = filled.Sequence;
        buffer->flags = V4L2_BUF_FLAG_DONE;
        buffer->length = static_cast<uint32_t>(open->Buffers[filled.Index].size());
        return 0;
      }
      case VIDIOC_STREAMON:
        if (open->Buffers.empty()) return Fail(EINVAL);
        open->Streaming = true;
        // Numbers start at 0 with each stream, so they can be compared only within one.
        open->Sequence = 0;
        return 0;
      case VIDIOC_STREAMOFF:
        open->Streaming = false;
        // Queued and filled buffers are both forgotten, but Buffers stays, so mappings remain
        // usable. The caller must queue the buffers again before the next stream can receive
        // frames.
        open->Queued.clear();
        open->Filled.clear();
        return 0;
      case VIDIOC_QUERYCTRL: {
        auto* query = static_cast<v4l2_queryctrl*>(arg);
        // Id and flag are saved here because the memset below wipes the structure they arrive in.
        const uint32_t id = query->id & ~V4L2_CTRL_FLAG_NEXT_CTRL;
        const bool next = query->id & V4L2_CTRL_FLAG_NEXT_CTRL;
        // With the flag, the query asks for the first control above id: id 0 finds brightness, and
        // asking again from brightness gives EINVAL, which ends the walk. Without it the id must
        // match exactly.
        if (next ? id >= V4L2_CID_BRIGHTNESS : id != V4L2_CID_BRIGHTNESS) return Fail(EINVAL);
        std::memset(query, 0, sizeof *query);
        query->id = V4L2_CID_BRIGHTNESS;
        query->type = V4L2_CTRL_TYPE_INTEGER;
        std::strncpy(reinterpret_cast<char*>(query->name), "Brightness", sizeof query->name - 1);
        query->minimum = 0;
        query->maximum = 255;
        query->step = 1;
        query->default_value = 128;
        return 0;
      }
      case VIDIOC_G_CTRL: {
        auto* control = static_cast<v4l2_control*>(arg);
        if (control->id != V4L2_CID_BRIGHTNESS) return Fail(EINVAL);
        control->value = device.Brightness;
        return 0;
      }
      case VIDIOC_S_CTRL: {
        auto* control = static_cast<v4l2_control*>(arg);
        // The limits are the minimum and maximum that QUERYCTRL reports; a value outside them is
        // refused and the old one stays.
        if (control->id != V4L2_CID_BRIGHTNESS || control->value < 0 || control->value > 255) return Fail(EINVAL);
        device.Brightness = control->value;
        return 0;
      }
      default:
        return Fail(ENOTTY);
    }
  }

  static size_t FrameBytes(uint32_t pixel, uint32_t width, uint32_t height) {
    // A format without a fixed pixel size counts as 24 bits, so its buffers still get room: 640 x
    // 480 gives 921600 bytes, against 614400 at 16 bits.
    const int bits = platform::V4l2BitsPerPixel(pixel);
    return static_cast<size_t>(width) * height * static_cast<size_t>(bits > 0 ? bits : 24) / 8;
  }

 private:
  struct TFilled {
    uint32_t Index, BytesUsed, Sequence;
  };
  struct TOpen {
    size_t Device = 0;
    uint32_t Pixel = 0, Width = 0, Height = 0;
    bool Streaming = false;
    uint32_t Sequence = 0;
    std::vector<std::vector<uint8_t>> Buffers;
    std::deque<uint32_t> Queued;
    std::deque<TFilled> Filled;
  };

  static int Fail(int code) {
    // Sets errno as a system call does, so callers can write "return Fail(code)" in one step.
    errno = code;
    return code ? -1 : 0;
  }
  static long Distance(const std::pair<uint32_t, uint32_t>& s, const v4l2_pix_format& pix) {
    // The casts make the subtraction signed: 320 - 640 gives -320 and a distance of 320, where
    // unsigned values would wrap round.
    return std::labs(static_cast<long>(s.first) - static_cast<long>(pix.width)) +
           std::labs(static_cast<long>(s.second) - static_cast<long>(pix.height));
  }
  static void Describe(v4l2_pix_format& pix, uint32_t pixel, uint32_t width, uint32_t height) {
    pix.pixelformat = pixel;
    pix.width = width;
    pix.height = height;
    pix.field = V4L2_FIELD_NONE;
    const int bits = platform::V4l2BitsPerPixel(pixel);
    // At 16 bits a row of 640 pixels takes 1280 bytes. Formats below 8 bits a pixel, or with no
    // fixed size, report 0.
    pix.bytesperline = bits >= 8 ? width * static_cast<uint32_t>(bits) / 8 : 0;
    pix.sizeimage = static_cast<uint32_t>(FrameBytes(pixel, width, height));
    pix.colorspace = V4L2_COLORSPACE_SRGB;
  }
  static const TScriptedV4l2Format* FormatOf(const TScriptedV4l2Device& device, uint32_t pixel) {
    for (const auto& f : device.Formats)
      if (f.PixelFormat == pixel) return &f;
    return nullptr;
  }
  // Gone, Find and StreamingOn expect the caller to hold lock_ and do not take it, since locking a
  // std::mutex twice in one thread is not allowed.
  bool Gone(const std::string& path) const {
    return std::find(vanished_.begin(), vanished_.end(), path) != vanished_.end();
  }
  TOpen* Find(int fd) {
    auto it = open_.find(fd);
    return it == open_.end() ? nullptr : &it->second;
  }
  TOpen* StreamingOn(const std::string& path) {
    // If several descriptors stream from one path, the lowest descriptor is chosen, as the map is
    // ordered by it.
    for (auto& [fd, open] : open_)
      if (open.Streaming && devices_[open.Device].Path == path) return &open;
    return nullptr;
  }

  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<TScriptedV4l2Device> devices_;
  std::vector<std::string> vanished_;
  // A map keeps its elements in place, so a TOpen pointer stays valid under the lock while other
  // descriptors come and go.
  std::map<int, TOpen> open_;
  int nextFd_ = 1 << 20;  // far above any real descriptor of the process
  int mapped_ = 0;
};

// A YUYV frame whose blocks of 8 x 8 pixels along the top spell `number` in binary (white 1, black 0,
// lowest bit first), on grey. Width a multiple of 2, at least 8 pixels a bit.
inline std::vector<uint8_t> YuyvNumberFrame(uint32_t width, uint32_t height, uint32_t number, int bits = 16) {
  std::vector<uint8_t> frame(static_cast<size_t>(width) * height * 2);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      uint8_t luma = 128;
      const uint32_t bit = x / 8;
      // For number 5, binary 101, blocks 0 and 2 are white, and block 1 and the blocks above are
      // black. 235 and 16 are white and black in video range. The shift needs bits to be at most
      // 32.
      if (y < 8 && bit < static_cast<uint32_t>(bits)) luma = (number >> bit) & 1 ? 235 : 16;
      uint8_t* p = &frame[(static_cast<size_t>(y) * width + x) * 2];
      p[0] = luma;
      p[1] = 128;  // U or V: no colour
    }
  return frame;
}

// Reads back the number of YuyvNumberFrame from 24-bit RGB rows.
inline uint32_t NumberOfRgbFrame(const uint8_t* rgb, uint32_t width, int bits = 16) {
  uint32_t number = 0;
  for (int bit = 0; bit < bits; ++bit) {
    // Samples row 4 and the fifth pixel of each block, near its middle, where blurred edges matter
    // least. Rows must be packed without padding: at width 128, bit 2 is read at (512 + 16 + 4) *
    // 3 = 1596.
    const uint8_t* p = rgb + (static_cast<size_t>(4) * width + static_cast<uint32_t>(bit) * 8 + 4) * 3;
    // The green byte is enough, because the frame has no colour; it stands second in RGB and in
    // BGR alike.
    if (p[1] > 128) number |= 1u << bit;
  }
  return number;
}

}  // namespace kx::testing
