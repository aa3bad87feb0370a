#pragma once
// The test source of video: a capture driver of our own for the walk, the gallery and tests, where no
// camera exists. Chosen by the setting [video] TestSource:
//   "pattern"            one device "Test pattern": moving colour bars with the frame number drawn in the
//                        pixels (in figures, and in binary as blocks along the top that tests read back);
//   a file or a folder   one device "Test frames": the PNG/JPEG frames of the folder (name order) or the
//                        one file, played in a loop at the first frame's size.
// Without the setting no test device exists and only real devices are listed. The test devices come
// before the real ones (the wrapped driver's, by default the platform's Video4Linux2 devices).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/video_capture.h"

namespace kx {

inline constexpr const char* kTestPatternName = "Test pattern";
inline constexpr const char* kTestFramesName = "Test frames";
inline constexpr const char* kTestSourceMonikerPrefix = "test:";

class TVideoTestSourceDriver : public platform::IVideoCaptureDriver {
 public:
  // setting: the TestSource value; real: the driver whose devices follow (null: none).
  TVideoTestSourceDriver(std::string setting, platform::IVideoCaptureDriver* real);
  std::vector<platform::TVideoDeviceInfo> Devices() override;
  // A frame file that is no image raises EVideoDeviceError naming it.
  std::unique_ptr<platform::IVideoSource> Open(const std::string& moniker) override;

 private:
  std::string setting_;
  platform::IVideoCaptureDriver* real_;
};

// Installs the test source when [video] TestSource is set (start of the devices' video unit), removes
// it again at the unit's end.
void StartVideoTestSource();
void EndVideoTestSource();

// Draws pattern frame `number` as 24-bit RGB rows (width * 3 bytes each) into rgb.
void DrawTestPattern(uint8_t* rgb, int width, int height, uint32_t number);
// The frame number a pattern frame carries (read from its blocks along the top), from 24-bit RGB rows
// or from 32-bit blue-green-red-alpha rows.
uint32_t TestPatternNumber(const uint8_t* pixels, int width, int bytesPerPixel = 3);

}  // namespace kx
