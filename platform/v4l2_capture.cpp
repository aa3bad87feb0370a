/*
 * Lists the video capture devices of Linux and streams frames from one of them to a sink as 24-bit
 * RGB. The driver opens each node to check its capabilities, and Open hands the descriptor to a
 * source, which owns it until destruction. Start fixes the frame format, maps the buffers and
 * starts a thread that waits, dequeues, converts, delivers and requeues; Stop joins that thread
 * before it releases the buffers, so the two share them without a lock. Formats are set before
 * Start, and the kernel object must outlive the sources that use it.
 */
#include "platform/v4l2_capture.h"

#include <dirent.h>
#include <fcntl.h>
#include <libv4l-plugin.h>
#include <libv4lconvert.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/codepage.h"

namespace kx::platform {

namespace {

// Bounds on what a device may list, so a device that answers forever costs a bounded time.
constexpr uint32_t kMaxListed = 256;
// A request only: the device may grant another number, and MapBuffers works with what it grants.
constexpr uint32_t kStreamBuffers = 4;
// The wait is cut into slices because Stop only sets a flag; nothing wakes the poll early.
constexpr int kPollSliceMs = 50;  // how soon the streaming thread sees a stop

class TSystemV4l2Kernel : public IV4l2Kernel {
 public:
  std::vector<std::string> DevicePaths() override {
    // Pairs sort by number first, so video2 comes before video10, which plain text order would
    // reverse.
    std::vector<std::pair<int, std::string>> found;
    if (DIR* dir = opendir("/dev")) {
      while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.size() <= 5 || name.compare(0, 5, "video") != 0) continue;
        if (!std::all_of(name.begin() + 5, name.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
        // At most 12 characters leaves 7 digits after "video", up to 9999999, so std::stoi cannot
        // overflow and throw.
        if (name.size() > 12) continue;
        found.emplace_back(std::stoi(name.substr(5)), "/dev/" + name);
      }
      closedir(dir);
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> paths;
    for (auto& [number, path] : found) paths.push_back(std::move(path));
    return paths;
  }
  // Non-blocking, so that dequeuing with no frame ready fails with EAGAIN instead of holding up
  // the streaming thread. Close-on-exec keeps the descriptor out of programs started from here.
  int Open(const std::string& path) override { return ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC); }
  int Close(int fd) override { return ::close(fd); }
  int Ioctl(int fd, unsigned long request, void* arg) override {
    int r;
    // A signal may interrupt the call before it is done; repeating it here spares the callers that
    // case. Poll does not repeat, so StreamLoop handles EINTR itself.
    do r = ::ioctl(fd, request, arg);
    while (r < 0 && errno == EINTR);
    return r;
  }
  void* Mmap(size_t length, int fd, int64_t offset) override {
    void* p = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, static_cast<off_t>(offset));
    return p == MAP_FAILED ? nullptr : p;
  }
  int Munmap(void* address, size_t length) override { return ::munmap(address, length); }
  int Poll(int fd, int timeoutMs) override {
    pollfd p{fd, POLLIN, 0};
    const int r = ::poll(&p, 1, timeoutMs);
    // A positive result of poll is the number of ready descriptors, here 1; the caller needs the
    // events instead. Zero (timeout) and -1 (failure) pass through.
    return r <= 0 ? r : p.revents;
  }
};

// Names from the kernel sit in fixed arrays; the capacity bounds the scan when no terminating zero
// is found.
std::string TextOf(const uint8_t* bytes, size_t capacity) {
  size_t n = 0;
  while (n < capacity && bytes[n] != 0) ++n;
  return Utf8ToCp1251(std::string_view(reinterpret_cast<const char*>(bytes), n), '?');
}

std::string ErrnoText(int code) { return Utf8ToCp1251(std::strerror(code), '?'); }

// A device with several nodes reports the abilities of all of them in capabilities, and those of
// the opened node in device_caps when the flag is set. Using the first alone could list a node
// that captures no video.
uint32_t CapabilitiesOf(const v4l2_capability& cap) {
  return (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
}

// Both bits are needed: frames are taken only through mapped stream buffers, not with read.
bool CanStream(const v4l2_capability& cap) {
  const uint32_t caps = CapabilitiesOf(cap);
  return (caps & V4L2_CAP_VIDEO_CAPTURE) && (caps & V4L2_CAP_STREAMING);
}

// An interval is seconds per frame, so the rate is its inverse: 1/30 gives 30, 1001/30000 about
// 29.97. A zero in either part gives 0, which the callers treat as no known rate.
double RateOf(const v4l2_fract& interval) {
  return interval.numerator > 0 && interval.denominator > 0
             ? static_cast<double>(interval.denominator) / interval.numerator
             : 0;
}

// libv4lconvert asks the device itself (its formats, its controls): those calls go through our kernel.
int ConvertIoctl(void* priv, int fd, unsigned long request, void* arg) {
  // priv is the kernel pointer given to v4lconvert_create_with_dev_ops; it must be passed there as
  // an IV4l2Kernel pointer for this cast to be valid.
  return static_cast<IV4l2Kernel*>(priv)->Ioctl(fd, request, arg);
}
// Plain reads and writes are refused, so the converter can reach the device only by ioctl.
ssize_t ConvertRead(void*, int, void*, size_t) {
  errno = EINVAL;
  return -1;
}
ssize_t ConvertWrite(void*, int, const void*, size_t) {
  errno = EINVAL;
  return -1;
}
// The order of the entries is that of the library's structure: init, close, ioctl, read, write,
// then reserved places.
const libv4l_dev_ops kConvertOps = {nullptr, nullptr, &ConvertIoctl, &ConvertRead, &ConvertWrite,
                                    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

// One opened device. Start and Stop belong to the controlling side; between them the streaming
// thread alone uses rgb_ and lastSequence_, and mapped_ stays unchanged. Only stop_ and dropped_
// are atomic, because both sides touch them while frames run.
class TV4l2Source : public IVideoSource {
 public:
  TV4l2Source(IV4l2Kernel& kernel, int fd, std::string path) : kernel_(kernel), fd_(fd), path_(std::move(path)) {
    convert_ = v4lconvert_create_with_dev_ops(fd_, &kernel_, &kConvertOps);
    if (!convert_) {
      // The destructor does not run when a constructor throws, so the descriptor taken over from
      // the caller is closed here.
      kernel_.Close(fd_);
      throw EVideoDeviceError("cannot prepare frame conversion for " + path_);
    }
  }
  ~TV4l2Source() override {
    // The thread uses both the converter and the descriptor, so it has to end first; the converter
    // was made on the descriptor and goes before it is closed.
    Stop();
    v4lconvert_destroy(convert_);
    kernel_.Close(fd_);
  }

  std::vector<TVideoFormat> Formats() override {
    std::vector<TVideoFormat> formats;
    for (uint32_t i = 0; i < kMaxListed; ++i) {
      v4l2_fmtdesc desc{};
      desc.index = i;
      desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      // The device ends its list by failing for the first index past it, so an error here is the
      // normal end.
      if (kernel_.Ioctl(fd_, VIDIOC_ENUM_FMT, &desc) < 0) break;
      AddSizes(desc.pixelformat, formats);
    }
    return formats;
  }

  TVideoFormat CurrentFormat() override {
    v4l2_format fmt{};
    fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    // A failed query gives a default format rather than an exception; a failed interval query
    // below only leaves the frame rate at its default.
    if (kernel_.Ioctl(fd_, VIDIOC_G_FMT, &fmt) < 0) return {};
    TVideoFormat format;
    format.PixelFormat = fmt.fmt.pix.pixelformat;
    format.Width = static_cast<int>(fmt.fmt.pix.width);
    format.Height = static_cast<int>(fmt.fmt.pix.height);
    format.BitsPerPixel = V4l2BitsPerPixel(format.PixelFormat);
    v4l2_streamparm parm{};
    parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (kernel_.Ioctl(fd_, VIDIOC_G_PARM, &parm) == 0) format.FrameRate = RateOf(parm.parm.capture.timeperframe);
    return format;
  }

  // Applies size and pixel format strictly, but the frame rate only as a wish. When the device
  // settles on another format the call throws, though the device has already taken that other
  // format.
  void SetFormat(const TVideoFormat& format) override {
    if (Streaming()) throw EVideoDeviceError("the format cannot change while " + path_ + " streams");
    v4l2_format fmt{};
    fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    fmt.fmt.pix.pixelformat = format.PixelFormat;
    // A negative size is sent as 0 instead of wrapping to a huge unsigned number; the comparison
    // below then refuses it, since no answer matches the negative value.
    fmt.fmt.pix.width = static_cast<uint32_t>(std::max(format.Width, 0));
    fmt.fmt.pix.height = static_cast<uint32_t>(std::max(format.Height, 0));
    fmt.fmt.pix.field = V4L2_FIELD_ANY;
    if (kernel_.Ioctl(fd_, VIDIOC_S_FMT, &fmt) < 0)
      throw EVideoDeviceError(path_ + " refuses the format: " + ErrnoText(errno));
    // The device may settle on something else than asked: that is a refusal too.
    if (fmt.fmt.pix.pixelformat != format.PixelFormat || static_cast<int>(fmt.fmt.pix.width) != format.Width ||
        static_cast<int>(fmt.fmt.pix.height) != format.Height)
      throw EVideoDeviceError(path_ + " refuses the format " + std::to_string(format.Width) + "x" +
                              std::to_string(format.Height));
    if (format.FrameRate > 0) {
      v4l2_streamparm parm{};
      parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      parm.parm.capture.timeperframe.numerator = 1000;
      // The interval is written in thousandths to keep fractional rates: 7.5 becomes 1000/7500,
      // 29.97 becomes 1000/29970. Adding 0.5 rounds to the nearest whole number.
      parm.parm.capture.timeperframe.denominator = static_cast<uint32_t>(format.FrameRate * 1000 + 0.5);
      kernel_.Ioctl(fd_, VIDIOC_S_PARM, &parm);  // a device without interval control keeps its own
    }
  }

  // Does nothing when already started, so a second sink is not taken. The sink must not be null
  // and must stay alive until Stop returns, because the thread calls it unchecked.
  void Start(IVideoFrameSink* sink) override {
    if (Streaming()) return;
    v4l2_format fmt{};
    fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (kernel_.Ioctl(fd_, VIDIOC_G_FMT, &fmt) < 0) throw EVideoDeviceError(path_ + ": " + ErrnoText(errno));
    // The limit also keeps the arithmetic in range: 16384 x 16384 x 3 is 805306368, which fits
    // both the 32-bit image size and the int lengths given to the converter.
    if (fmt.fmt.pix.width == 0 || fmt.fmt.pix.height == 0 || fmt.fmt.pix.width > 16384 || fmt.fmt.pix.height > 16384)
      throw EVideoDeviceError(path_ + " reports an unusable frame size");
    source_ = fmt;
    target_ = fmt;
    target_.fmt.pix.pixelformat = V4L2_PIX_FMT_RGB24;
    // RGB rows are packed without padding: 640 pixels take 1920 bytes, and 640x480 takes 921600 in
    // all.
    target_.fmt.pix.bytesperline = fmt.fmt.pix.width * 3;
    target_.fmt.pix.sizeimage = fmt.fmt.pix.width * fmt.fmt.pix.height * 3;
    // The least a whole uncompressed frame takes; compressed frames are checked by the converter.
    minFrameBytes_ = MinFrameBytes(fmt.fmt.pix);
    // The buffers are mapped and queued before streaming is switched on, so the device has
    // somewhere to put its first frame.
    MapBuffers();
    v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (kernel_.Ioctl(fd_, VIDIOC_STREAMON, &type) < 0) {
      // Kept aside because the calls in UnmapBuffers may overwrite errno.
      const int code = errno;
      UnmapBuffers();
      throw EVideoDeviceError(path_ + " does not stream: " + ErrnoText(code));
    }
    rgb_.assign(target_.fmt.pix.sizeimage, 0);
    dropped_ = 0;
    lastSequence_ = -1;
    stop_ = false;
    sink_ = sink;
    // Last, since the thread at once uses the buffers, the sink and the counters set above.
    thread_ = std::thread([this] { StreamLoop(); });
  }

  // Waits for the thread, usually at most one poll slice plus the frame in hand. It must not be
  // called from a sink callback: those run on the streaming thread, which cannot join itself.
  void Stop() override {
    if (!thread_.joinable()) return;
    stop_ = true;
    thread_.join();
    v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    kernel_.Ioctl(fd_, VIDIOC_STREAMOFF, &type);  // a vanished device answers with an error: nothing to undo
    UnmapBuffers();
    sink_ = nullptr;
  }

  // Stays true after the device is lost, since the finished thread is still joinable; Stop must be
  // called before Start can work again.
  bool Streaming() const override { return thread_.joinable(); }

  std::vector<TVideoControlInfo> Controls() override {
    std::vector<TVideoControlInfo> controls;
    // With this flag the device answers with the first control whose id is above the given one, so
    // the walk needs no list of known ids.
    uint32_t id = V4L2_CTRL_FLAG_NEXT_CTRL;
    for (uint32_t n = 0; n < kMaxListed; ++n) {
      v4l2_queryctrl query{};
      query.id = id;
      if (kernel_.Ioctl(fd_, VIDIOC_QUERYCTRL, &query) < 0) break;
      if (query.id <= (id & ~V4L2_CTRL_FLAG_NEXT_CTRL) && n > 0) break;  // a device that does not advance
      // Advanced before the filters below, so that a skipped control does not stop the walk.
      id = query.id | V4L2_CTRL_FLAG_NEXT_CTRL;
      if (query.flags & (V4L2_CTRL_FLAG_DISABLED | V4L2_CTRL_FLAG_READ_ONLY)) continue;
      if (query.type != V4L2_CTRL_TYPE_INTEGER && query.type != V4L2_CTRL_TYPE_BOOLEAN) continue;
      TVideoControlInfo info;
      info.Id = query.id;
      info.Name = TextOf(query.name, sizeof query.name);
      info.Minimum = query.minimum;
      info.Maximum = query.maximum;
      // A step of 0 or less becomes 1, so a caller can divide by it or count with it.
      info.Step = query.step > 0 ? query.step : 1;
      info.Default = query.default_value;
      info.Toggle = query.type == V4L2_CTRL_TYPE_BOOLEAN;
      v4l2_control value{};
      value.id = query.id;
      // If the current value cannot be read, the control is still listed, showing its default.
      info.Value = kernel_.Ioctl(fd_, VIDIOC_G_CTRL, &value) == 0 ? value.value : query.default_value;
      controls.push_back(std::move(info));
    }
    return controls;
  }

  bool SetControl(uint32_t id, int32_t value) override {
    v4l2_control control{};
    control.id = id;
    control.value = value;
    return kernel_.Ioctl(fd_, VIDIOC_S_CTRL, &control) == 0;
  }

  uint64_t DroppedFrames() const override { return dropped_.load(); }

 private:
  struct TMapped {
    uint8_t* Address = nullptr;
    size_t Length = 0;
  };

  // Bytes below which a frame is dropped before conversion. YUYV at 640x480 needs 640 * 480 * 16 /
  // 8 = 614400; an unknown format needs only 1, which still rejects an empty buffer.
  static size_t MinFrameBytes(const v4l2_pix_format& pix) {
    const int bits = V4l2BitsPerPixel(pix.pixelformat);
    switch (pix.pixelformat) {
      case V4L2_PIX_FMT_MJPEG:
      case V4L2_PIX_FMT_JPEG:
        return 2;  // the converter reads the stream's own markers
      default:
        return bits > 0 ? static_cast<size_t>(pix.width) * pix.height * bits / 8 : 1;
    }
  }

  // Adds one entry for each discrete size, or the two ends of a range. A device that does not list
  // sizes for this pixel format adds nothing.
  void AddSizes(uint32_t pixelFormat, std::vector<TVideoFormat>& formats) {
    for (uint32_t i = 0; i < kMaxListed; ++i) {
      v4l2_frmsizeenum size{};
      size.index = i;
      size.pixel_format = pixelFormat;
      if (kernel_.Ioctl(fd_, VIDIOC_ENUM_FRAMESIZES, &size) < 0) break;
      if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
        formats.push_back(FormatOf(pixelFormat, size.discrete.width, size.discrete.height));
      } else {
        // A range of sizes: its smallest and its largest.
        formats.push_back(FormatOf(pixelFormat, size.stepwise.min_width, size.stepwise.min_height));
        if (size.stepwise.max_width != size.stepwise.min_width || size.stepwise.max_height != size.stepwise.min_height)
          formats.push_back(FormatOf(pixelFormat, size.stepwise.max_width, size.stepwise.max_height));
        // A range is described whole by its first answer, so there is no next index to ask for.
        break;
      }
    }
  }

  TVideoFormat FormatOf(uint32_t pixelFormat, uint32_t width, uint32_t height) {
    TVideoFormat format;
    format.PixelFormat = pixelFormat;
    // The stored size is capped, but the interval query below uses the size as the device gave it,
    // since it has to match one the device knows.
    format.Width = static_cast<int>(std::min<uint32_t>(width, 65535));
    format.Height = static_cast<int>(std::min<uint32_t>(height, 65535));
    format.BitsPerPixel = V4l2BitsPerPixel(pixelFormat);
    for (uint32_t i = 0; i < kMaxListed; ++i) {
      v4l2_frmivalenum interval{};
      interval.index = i;
      interval.pixel_format = pixelFormat;
      interval.width = width;
      interval.height = height;
      if (kernel_.Ioctl(fd_, VIDIOC_ENUM_FRAMEINTERVALS, &interval) < 0) break;
      double fastest, slowest;
      if (interval.type == V4L2_FRMIVAL_TYPE_DISCRETE) {
        fastest = slowest = RateOf(interval.discrete);
      } else {
        // The shortest interval is the fastest rate: a range from 1/30 to 1/5 of a second gives 30
        // as the maximum and 5 as the minimum.
        fastest = RateOf(interval.stepwise.min);
        slowest = RateOf(interval.stepwise.max);
      }
      if (fastest > format.MaxFrameRate) format.MaxFrameRate = fastest;
      // Zero means no minimum found yet, so an interval without a usable rate must not replace it.
      if (slowest > 0 && (format.MinFrameRate == 0 || slowest < format.MinFrameRate)) format.MinFrameRate = slowest;
      if (interval.type != V4L2_FRMIVAL_TYPE_DISCRETE) break;
    }
    format.FrameRate = format.MaxFrameRate;
    return format;
  }

  // Leaves every granted buffer mapped and queued, or throws after giving back what it had taken.
  // The place in mapped_ equals the buffer's index, which StreamLoop relies on to find a frame.
  void MapBuffers() {
    v4l2_requestbuffers request{};
    request.count = kStreamBuffers;
    request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    request.memory = V4L2_MEMORY_MMAP;
    if (kernel_.Ioctl(fd_, VIDIOC_REQBUFS, &request) < 0)
      throw EVideoDeviceError(path_ + " gives no stream buffers: " + ErrnoText(errno));
    // The device may change the count it was asked for. None is useless, and more than 32 is
    // refused before anything is mapped.
    if (request.count == 0 || request.count > 32) {
      ReleaseBuffers();
      throw EVideoDeviceError(path_ + " gives no stream buffers");
    }
    for (uint32_t i = 0; i < request.count; ++i) {
      v4l2_buffer buffer{};
      buffer.index = i;
      buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      buffer.memory = V4L2_MEMORY_MMAP;
      void* address = nullptr;
      if (kernel_.Ioctl(fd_, VIDIOC_QUERYBUF, &buffer) == 0 && buffer.length > 0)
        address = kernel_.Mmap(buffer.length, fd_, buffer.m.offset);
      if (!address) {
        const int code = errno;
        UnmapBuffers();
        throw EVideoDeviceError(path_ + " cannot map its stream buffers: " + ErrnoText(code));
      }
      // Recorded before it is queued, so that a refusal just below unmaps this buffer as well.
      mapped_.push_back({static_cast<uint8_t*>(address), buffer.length});
      if (kernel_.Ioctl(fd_, VIDIOC_QBUF, &buffer) < 0) {
        const int code = errno;
        UnmapBuffers();
        throw EVideoDeviceError(path_ + " refuses a stream buffer: " + ErrnoText(code));
      }
    }
  }

  // Unmapping comes first because a driver may refuse to free buffers that are still mapped.
  void UnmapBuffers() {
    for (const TMapped& m : mapped_) kernel_.Munmap(m.Address, m.Length);
    mapped_.clear();
    ReleaseBuffers();
  }

  void ReleaseBuffers() {
    v4l2_requestbuffers request{};
    // Asking for zero buffers is how V4L2 frees those granted earlier.
    request.count = 0;
    request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    request.memory = V4L2_MEMORY_MMAP;
    kernel_.Ioctl(fd_, VIDIOC_REQBUFS, &request);
  }

  // The streaming thread: waits for a filled buffer, converts it, hands it to the sink, gives it back.
  void StreamLoop() {
    while (!stop_.load()) {
      const int events = kernel_.Poll(fd_, kPollSliceMs);
      // A timeout is no error: the loop goes back to look at stop_.
      if (events == 0) continue;
      if (events < 0) {
        if (errno == EINTR) continue;
        // Each DeviceLost call is followed by a return, so the sink hears of a loss once per run
        // and gets no frames after it. Buffers stay mapped until Stop.
        sink_->DeviceLost();
        return;
      }
      if (events & (POLLERR | POLLHUP | POLLNVAL)) {
        sink_->DeviceLost();
        return;
      }
      v4l2_buffer buffer{};
      buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      buffer.memory = V4L2_MEMORY_MMAP;
      if (kernel_.Ioctl(fd_, VIDIOC_DQBUF, &buffer) < 0) {
        // Poll may report a frame that is not there to take; with the non-blocking descriptor that
        // is only a reason to wait again.
        if (errno == EAGAIN || errno == EINTR) continue;
        sink_->DeviceLost();
        return;
      }
      if (buffer.index >= mapped_.size()) {
        sink_->DeviceLost();  // a buffer we never mapped: nothing sane can follow
        return;
      }
      // Counted before the frame is judged, so a damaged frame adds one to the drops but does not
      // also show up as a gap at the next one.
      CountGap(buffer.sequence);
      HandFrame(mapped_[buffer.index], buffer);
      // Dropped frames are given back too; otherwise the device would soon run out of buffers to
      // fill.
      if (kernel_.Ioctl(fd_, VIDIOC_QBUF, &buffer) < 0) {
        sink_->DeviceLost();
        return;
      }
    }
  }

  // Frames the device had to skip show as gaps in its sequence numbers.
  void CountGap(uint32_t sequence) {
    // From 7 to 10 two frames, 8 and 9, are missing and 2 is added. The first frame after Start
    // has no predecessor (-1) and counts nothing, whatever its number.
    if (lastSequence_ >= 0 && sequence > static_cast<uint32_t>(lastSequence_) + 1)
      dropped_ += sequence - static_cast<uint32_t>(lastSequence_) - 1;
    lastSequence_ = sequence;
  }

  void HandFrame(const TMapped& mapped, const v4l2_buffer& buffer) {
    const size_t used = std::min<size_t>(buffer.bytesused, mapped.Length);
    if ((buffer.flags & V4L2_BUF_FLAG_ERROR) || buffer.bytesused > mapped.Length || used < minFrameBytes_) {
      ++dropped_;  // short or damaged: never read past what the device filled
      return;
    }
    const int converted = v4lconvert_convert(convert_, &source_, &target_, mapped.Address, static_cast<int>(used),
                                             rgb_.data(), static_cast<int>(rgb_.size()));
    // Only a complete picture is passed on; a failure (-1) or a shorter result counts as a drop.
    if (converted != static_cast<int>(rgb_.size())) {
      ++dropped_;
      return;
    }
    // Runs on the streaming thread and lends rgb_, which the next frame overwrites: the sink has
    // to copy what it wants to keep, and a slow sink delays the return of the buffer.
    sink_->FrameArrived(rgb_.data(), rgb_.size(), static_cast<int>(target_.fmt.pix.width),
                        static_cast<int>(target_.fmt.pix.height));
  }

  IV4l2Kernel& kernel_;
  int fd_;
  std::string path_;
  v4lconvert_data* convert_ = nullptr;
  v4l2_format source_{}, target_{};
  size_t minFrameBytes_ = 1;
  std::vector<TMapped> mapped_;
  std::vector<uint8_t> rgb_;
  IVideoFrameSink* sink_ = nullptr;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> dropped_{0};
  int64_t lastSequence_ = -1;
};

}  // namespace

// For planar formats this is the average over all planes: YUV420 has 8 bits of brightness and two
// colour planes at a quarter size, 8 + 2 + 2 = 12; YVU410 has them at a sixteenth, giving 9.
int V4l2BitsPerPixel(uint32_t pixelFormat) {
  switch (pixelFormat) {
    case V4L2_PIX_FMT_GREY:
    case V4L2_PIX_FMT_SBGGR8:
    case V4L2_PIX_FMT_SGBRG8:
    case V4L2_PIX_FMT_SGRBG8:
    case V4L2_PIX_FMT_SRGGB8:
      return 8;
    case V4L2_PIX_FMT_YVU410:
      return 9;
    case V4L2_PIX_FMT_YUV420:
    case V4L2_PIX_FMT_YVU420:
    case V4L2_PIX_FMT_NV12:
    case V4L2_PIX_FMT_NV21:
    case V4L2_PIX_FMT_Y41P:
    case V4L2_PIX_FMT_YUV411P:
      return 12;
    case V4L2_PIX_FMT_YUYV:
    case V4L2_PIX_FMT_YVYU:
    case V4L2_PIX_FMT_UYVY:
    case V4L2_PIX_FMT_VYUY:
    case V4L2_PIX_FMT_RGB565:
    case V4L2_PIX_FMT_RGB555:
    case V4L2_PIX_FMT_YUV422P:
      return 16;
    case V4L2_PIX_FMT_RGB24:
    case V4L2_PIX_FMT_BGR24:
    case V4L2_PIX_FMT_MJPEG:
    case V4L2_PIX_FMT_JPEG:
      return 24;
    case V4L2_PIX_FMT_RGB32:
    case V4L2_PIX_FMT_BGR32:
    case V4L2_PIX_FMT_ABGR32:
    case V4L2_PIX_FMT_ARGB32:
    case V4L2_PIX_FMT_XBGR32:
    case V4L2_PIX_FMT_XRGB32:
      return 32;
    default:
      return 0;
  }
}

IV4l2Kernel& SystemV4l2Kernel() {
  static TSystemV4l2Kernel kernel;
  return kernel;
}

// Opens each node just long enough to ask what it is. The path serves as the moniker for Open, so
// two cameras with the same name stay distinct.
std::vector<TVideoDeviceInfo> TV4l2Driver::Devices() {
  std::vector<TVideoDeviceInfo> devices;
  for (const std::string& path : kernel_.DevicePaths()) {
    const int fd = kernel_.Open(path);
    if (fd < 0) continue;  // gone or not ours to open: not listed
    v4l2_capability cap{};
    const bool capture = kernel_.Ioctl(fd, VIDIOC_QUERYCAP, &cap) == 0 && CanStream(cap);
    kernel_.Close(fd);
    if (capture) devices.push_back({TextOf(cap.card, sizeof cap.card), path});
  }
  return devices;
}

std::unique_ptr<IVideoSource> TV4l2Driver::Open(const std::string& moniker) {
  const int fd = kernel_.Open(moniker);
  if (fd < 0) throw EVideoDeviceError("cannot open " + moniker + ": " + ErrnoText(errno));
  v4l2_capability cap{};
  // Asked again although Devices did so, since the moniker may come from elsewhere or the node may
  // now belong to another device.
  if (kernel_.Ioctl(fd, VIDIOC_QUERYCAP, &cap) < 0 || !CanStream(cap)) {
    kernel_.Close(fd);
    throw EVideoDeviceError(moniker + " is not a video capture device");
  }
  return std::make_unique<TV4l2Source>(kernel_, fd, moniker);
}

namespace {
std::atomic<IVideoCaptureDriver*> gInstalledCaptureDriver{nullptr};
}  // namespace

// The system driver is built on the first call, even when another is installed, and lives as long
// as the process.
IVideoCaptureDriver& VideoCaptureDriver() {
  static TV4l2Driver system(SystemV4l2Kernel());
  IVideoCaptureDriver* installed = gInstalledCaptureDriver.load();
  return installed ? *installed : system;
}

// Takes no ownership: the driver must stay alive while installed or in use. Null returns to the
// system driver, and the result is the one replaced, null if it was the system one.
IVideoCaptureDriver* SetVideoCaptureDriver(IVideoCaptureDriver* driver) { return gInstalledCaptureDriver.exchange(driver); }

}  // namespace kx::platform
