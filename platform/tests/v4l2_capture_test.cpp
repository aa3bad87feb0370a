/*
 * Runs the V4L2 capture driver against a scripted kernel, covering listing, formats, controls,
 * streaming, device loss and teardown. Each test builds that kernel from the same three devices
 * and works through a driver on top of it. The streaming tests push numbered frames into the
 * kernel and wait until the sink has been called from the streaming thread. The kernel's counts of
 * open handles and mapped buffers then show whether everything was given back.
 */
#include "platform/v4l2_capture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/tests/scripted_v4l2_kernel.h"

namespace kx::platform {
namespace {

using testing::TScriptedV4l2Device;
using testing::TScriptedV4l2Kernel;

std::vector<TScriptedV4l2Device> TwoCamerasAndAnOutput() {
  TScriptedV4l2Device camera{"/dev/video0", "USB Camera", true, {}, {}, 128};
  // Formats() flattens this into one entry per size: index 0 is YUYV 640x480, 1 is YUYV 320x240, 2
  // is RGB24 160x120. The tests pick formats by these indexes, so the order matters.
  camera.Formats = {{V4L2_PIX_FMT_YUYV, {{640, 480}, {320, 240}}, 30}, {V4L2_PIX_FMT_RGB24, {{160, 120}}, 15}};
  camera.Refused = {V4L2_PIX_FMT_RGB24};
  TScriptedV4l2Device output{"/dev/video1", "Encoder", false, {}, {}, 0};
  TScriptedV4l2Device second = camera;
  second.Path = "/dev/video2";
  // The copy was made after the refusal was set, so it has to be cleared here.
  second.Refused.clear();
  return {camera, output, second};
}

// Collects what the streaming thread hands over.
class TCollectingSink : public IVideoFrameSink {
 public:
  void FrameArrived(const uint8_t* rgb, size_t size, int width, int height) override {
    std::lock_guard<std::mutex> hold(lock_);
    // RGB frames are packed at 3 bytes a pixel, so 320x240 must come as 230400 bytes.
    EXPECT_EQ(size, static_cast<size_t>(width) * height * 3);
    Numbers.push_back(testing::NumberOfRgbFrame(rgb, static_cast<uint32_t>(width)));
    Width = width;
    changed_.notify_all();
  }
  void DeviceLost() override {
    std::lock_guard<std::mutex> hold(lock_);
    Lost = true;
    changed_.notify_all();
  }
  // Waits (at most 5 s) until `done` holds under the lock.
  template <class F>
  bool WaitFor(F done) {
    // The condition is checked before the first wait, so a frame that came earlier is not missed.
    // It runs with the lock held and must not take it again. On a timeout the result is the
    // condition's last value.
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, std::chrono::seconds(5), done);
  }
  // Written under the lock. The tests read these directly only once no further callback is due.
  std::vector<uint32_t> Numbers;
  int Width = 0;
  bool Lost = false;

 private:
  std::mutex lock_;
  std::condition_variable changed_;
};

TEST(V4l2Capture, ListsCaptureDevicesByCardNameOnly) {
  TScriptedV4l2Kernel kernel(TwoCamerasAndAnOutput());
  TV4l2Driver driver(kernel);
  kernel.Vanish("/dev/video2");  // gone between the folder listing and the open
  const auto devices = driver.Devices();
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices[0].FriendlyName, "USB Camera");
  EXPECT_EQ(devices[0].Moniker, "/dev/video0");
  EXPECT_EQ(kernel.OpenHandles(), 0);
  EXPECT_THROW(driver.Open("/dev/video2"), EVideoDeviceError);
  EXPECT_THROW(driver.Open("/dev/video1"), EVideoDeviceError);  // not a capture device
  // The refused opens above must not leave a handle behind either.
  EXPECT_EQ(kernel.OpenHandles(), 0);
}

TEST(V4l2Capture, FormatsCarrySizesBitsAndRates) {
  TScriptedV4l2Kernel kernel(TwoCamerasAndAnOutput());
  TV4l2Driver driver(kernel);
  auto source = driver.Open("/dev/video0");
  const auto formats = source->Formats();
  ASSERT_EQ(formats.size(), 3u);
  // YUYV takes 16 bits a pixel, and the single scripted rate of 30 fills all three rate fields.
  EXPECT_EQ(formats[0], (TVideoFormat{kPixYuyv, 640, 480, 16, 30, 30, 30}));
  EXPECT_EQ(formats[1].Width, 320);
  EXPECT_EQ(formats[2], (TVideoFormat{kPixRgb24, 160, 120, 24, 15, 15, 15}));
  const auto controls = source->Controls();
  ASSERT_EQ(controls.size(), 1u);
  EXPECT_EQ(controls[0].Name, "Brightness");
  EXPECT_EQ(controls[0].Value, 128);
  EXPECT_TRUE(source->SetControl(controls[0].Id, 200));
  EXPECT_FALSE(source->SetControl(controls[0].Id, 999));
  // Asking again shows that 200 was stored and that the refused 999 did not replace it.
  EXPECT_EQ(source->Controls()[0].Value, 200);
}

TEST(V4l2Capture, RefusedFormatRaisesAndAnAcceptedOneBecomesCurrent) {
  TScriptedV4l2Kernel kernel(TwoCamerasAndAnOutput());
  TV4l2Driver driver(kernel);
  auto source = driver.Open("/dev/video0");
  const auto formats = source->Formats();
  EXPECT_THROW(source->SetFormat(formats[2]), EVideoDeviceError);  // the device settles on YUYV
  source->SetFormat(formats[1]);
  const TVideoFormat current = source->CurrentFormat();
  EXPECT_EQ(current.Width, 320);
  EXPECT_EQ(current.Height, 240);
  EXPECT_EQ(current.PixelFormat, kPixYuyv);
}

TEST(V4l2Capture, StreamsConvertedFramesAndDropsShortBuffers) {
  TScriptedV4l2Kernel kernel(TwoCamerasAndAnOutput());
  TV4l2Driver driver(kernel);
  auto source = driver.Open("/dev/video0");
  source->SetFormat(source->Formats()[1]);
  TCollectingSink sink;
  source->Start(&sink);
  ASSERT_TRUE(kernel.PushFrame("/dev/video0", testing::YuyvNumberFrame(320, 240, 7)));
  ASSERT_TRUE(sink.WaitFor([&] { return sink.Numbers.size() == 1; }));
  // A buffer the device filled only partly: counted as dropped, never converted.
  ASSERT_TRUE(kernel.PushFrame("/dev/video0", testing::YuyvNumberFrame(320, 240, 8), 1000));
  ASSERT_TRUE(kernel.PushFrame("/dev/video0", testing::YuyvNumberFrame(320, 240, 9)));
  // Frame 8 has 1000 of its 320 * 240 * 2 = 153600 bytes and never reaches the sink, so the second
  // arrival is frame 9. By then the short buffer has been counted.
  ASSERT_TRUE(sink.WaitFor([&] { return sink.Numbers.size() == 2; }));
  EXPECT_EQ(sink.Numbers, (std::vector<uint32_t>{7, 9}));
  EXPECT_EQ(sink.Width, 320);
  EXPECT_EQ(source->DroppedFrames(), 1u);
  source->Stop();
  EXPECT_FALSE(kernel.Streaming("/dev/video0"));
  EXPECT_EQ(kernel.Mapped(), 0);
  source.reset();
  EXPECT_EQ(kernel.OpenHandles(), 0);
}

TEST(V4l2Capture, VanishedDeviceIsReportedLostAndStopsCleanly) {
  TScriptedV4l2Kernel kernel(TwoCamerasAndAnOutput());
  TV4l2Driver driver(kernel);
  auto source = driver.Open("/dev/video0");
  TCollectingSink sink;
  source->Start(&sink);
  kernel.Vanish("/dev/video0");
  ASSERT_TRUE(sink.WaitFor([&] { return sink.Lost; }));
  source->Stop();
  EXPECT_FALSE(source->Streaming());
  EXPECT_THROW(source->Start(&sink), EVideoDeviceError);
  // Covers both the stop after the loss and the failed restart: neither may leave buffers mapped.
  EXPECT_EQ(kernel.Mapped(), 0);
}

TEST(V4l2Capture, DestroyingWhileFramesArriveJoinsTheStreamingThread) {
  TScriptedV4l2Kernel kernel(TwoCamerasAndAnOutput());
  TV4l2Driver driver(kernel);
  for (int round = 0; round < 5; ++round) {
    auto source = driver.Open("/dev/video2");
    // Declared after the source, so at the end of the scope it would be destroyed first. The
    // explicit reset below ends the source while the sink still exists.
    TCollectingSink sink;
    source->Start(&sink);
    std::atomic<bool> stop{false};
    std::thread feeder([&] {
      for (uint32_t n = 0; !stop; ++n) kernel.PushFrame("/dev/video2", testing::YuyvNumberFrame(640, 480, n));
    });
    // The result is not asserted here: leaving the test with the feeder still joinable would
    // terminate the program. The count is checked after the join instead.
    sink.WaitFor([&] { return sink.Numbers.size() >= 3; });
    source.reset();  // the sink ends after this: no call may reach it
    // Set only after the reset, so frames keep coming while the source is torn down.
    stop = true;
    feeder.join();
    EXPECT_GE(sink.Numbers.size(), 3u);
    EXPECT_EQ(kernel.OpenHandles(), 0);
  }
}

}  // namespace
}  // namespace kx::platform
