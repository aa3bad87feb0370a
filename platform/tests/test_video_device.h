#pragma once
// A capture driver for tests and the gallery: named devices with a list of formats, frames painted as
// a gradient of the previewed format's size (blue by column, green by row, red the frame's number), and
// switches that refuse a grab or keep its frame back. Frames go to the sink at once, on the grabbing
// thread, unless held (then FlushHeld sends them).
#include <string>
#include <vector>

#include "platform/video_capture.h"

namespace kx::testing {

class TTestVideoDevice : public platform::IVideoCaptureDriver {
 public:
  std::vector<std::string> Names{"Test camera"};
  std::vector<platform::TVideoFormat> FormatList{{320, 240, 24}, {640, 480, 24}};
  bool RefuseGrab = false;
  bool HoldFrames = false;
  // What the driver was asked.
  platform::TVideoFormat Started{};
  int Starts = 0, Stops = 0, Grabs = 0, SettingsShown = 0;
  bool Running = false;

  std::vector<std::string> DeviceNames() override { return Names; }
  std::vector<platform::TVideoFormat> Formats(int) override { return FormatList; }
  void StartPreview(int, const platform::TVideoFormat& format) override {
    Started = format;
    Running = true;
    ++Starts;
  }
  void StopPreview(int) override {
    Running = false;
    ++Stops;
  }
  bool GrabFrame(int, platform::TFrameSink sink) override {
    ++Grabs;
    if (RefuseGrab || !Running) return false;
    platform::TVideoFrame frame;
    frame.Width = Started.Width;
    frame.Height = Started.Height;
    frame.Pixels.resize(static_cast<size_t>(frame.Width) * frame.Height * 4);
    for (int y = 0; y < frame.Height; ++y)
      for (int x = 0; x < frame.Width; ++x) {
        uint8_t* p = &frame.Pixels[(static_cast<size_t>(y) * frame.Width + x) * 4];
        p[0] = static_cast<uint8_t>(x);
        p[1] = static_cast<uint8_t>(y);
        p[2] = static_cast<uint8_t>(Grabs);
        p[3] = 255;
      }
    if (HoldFrames) {
      held_.push_back({std::move(sink), std::move(frame)});
    } else {
      sink(std::move(frame));
    }
    return true;
  }
  bool ShowSettings(int, const std::string&) override {
    ++SettingsShown;
    return true;
  }
  void FlushHeld() {
    for (auto& [sink, frame] : held_) sink(std::move(frame));
    held_.clear();
  }

 private:
  std::vector<std::pair<platform::TFrameSink, platform::TVideoFrame>> held_;
};

}  // namespace kx::testing
