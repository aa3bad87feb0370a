// Video capture against the scripted Video4Linux2 device: 1280 x 720 YUYV frames converted to RGB by the
// streaming thread (the cost of one frame against the 33.3 ms interval of 30 frames a second), and a
// second of video at 30 frames a second into the capture control while its preview draws, with the
// frames the device or the streaming thread dropped counted.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "controls/skins.h"
#include "devices/video_capture_control.h"
#include "platform/tests/scripted_v4l2_kernel.h"
#include "platform/ui/application.h"
#include "platform/ui/form.h"
#include "platform/ui/headless.h"

namespace {

using namespace kx;

constexpr uint32_t kWidth = 1280, kHeight = 720;

std::vector<testing::TScriptedV4l2Device> HdCamera() {
  testing::TScriptedV4l2Device camera{"/dev/video0", "HD Camera", true, {}, {}, 128};
  camera.Formats = {{V4L2_PIX_FMT_YUYV, {{kWidth, kHeight}}, 30}};
  return {camera};
}

class TCountingSink : public platform::IVideoFrameSink {
 public:
  void FrameArrived(const uint8_t*, size_t, int, int) override {
    std::lock_guard<std::mutex> hold(lock);
    ++frames;
    arrived.notify_all();
  }
  void DeviceLost() override {}
  std::mutex lock;
  std::condition_variable arrived;
  uint64_t frames = 0;
};

// One frame pushed and waited for: the conversion and the hand-over of the streaming thread.
void BM_Yuyv720pFrameConversion(benchmark::State& state) {
  testing::TScriptedV4l2Kernel kernel(HdCamera());
  platform::TV4l2Driver driver(kernel);
  auto source = driver.Open("/dev/video0");
  TCountingSink sink;
  source->Start(&sink);
  const auto frame = testing::YuyvNumberFrame(kWidth, kHeight, 1);
  uint64_t expected = 0;
  for (auto _ : state) {
    kernel.PushFrame("/dev/video0", frame);
    ++expected;
    std::unique_lock<std::mutex> hold(sink.lock);
    sink.arrived.wait(hold, [&] { return sink.frames >= expected; });
  }
  source->Stop();
  state.counters["frame_interval_ms"] = 1000.0 / 30;
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Yuyv720pFrameConversion)->Unit(benchmark::kMillisecond)->UseRealTime();

// A second of 30 frames a second into the control, its preview painted as the frames are rendered.
void BM_Yuyv720pAt30FpsWithPreview(benchmark::State& state) {
  InitSkins();
  auto* backend = platform::InitHeadlessApplication(1400, 900);
  auto* form = new platform::TForm(platform::Application);
  form->SetBounds(0, 0, 1300, 760);
  form->Show();
  testing::TScriptedV4l2Kernel kernel(HdCamera());
  platform::TV4l2Driver driver(kernel);
  platform::TScopedVideoCaptureDriver installed(&driver);
  auto* capture = new TVideoCapture(form);
  capture->SetParent(form);
  capture->SetBounds(0, 0, 1280, 720);
  capture->WantCapture = capture->WantAudio = false;
  uint64_t rendered = 0;
  capture->OnFrameRendered = [&](TObject*) { ++rendered; };
  capture->Init();
  capture->SelectDevices(0, -1, true);
  const auto frame = testing::YuyvNumberFrame(kWidth, kHeight, 1);
  uint64_t lost = 0, pushed = 0;
  for (auto _ : state) {
    std::atomic<bool> done{false};
    std::thread camera([&] {
      auto due = std::chrono::steady_clock::now();
      for (int i = 0; i < 30; ++i) {
        std::this_thread::sleep_until(due);
        due += std::chrono::microseconds(33333);
        if (!kernel.PushFrame("/dev/video0", frame)) ++lost;
        ++pushed;
      }
      done = true;
    });
    while (!done) {
      platform::Application->ProcessMessages();
      backend->RunUntilIdle();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    camera.join();
  }
  const uint64_t dropped = lost + capture->Source()->DroppedFrames();
  delete capture;
  delete form;
  platform::DestroyApplication();
  DoneSkins();
  state.counters["frames"] = static_cast<double>(pushed);
  state.counters["frames_dropped"] = static_cast<double>(dropped);
  state.counters["previews_drawn"] = static_cast<double>(rendered);
}
BENCHMARK(BM_Yuyv720pAt30FpsWithPreview)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
