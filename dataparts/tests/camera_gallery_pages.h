#pragma once
// The gallery pages of the camera (part of kx_dataparts_gallery), over a scripted camera that sends the
// test pattern (devices/video_test_source.h) as 320 x 240 RGB frames:
//   "camera_preview"   the capture control previewing frame 42, the preview then stopped on it
//   "camera_grabbed"   the view form showing the frame grabbed from the preview (frame 43), as the camera
//                      dialog receives it
#include <chrono>
#include <thread>
#include <vector>

#include "dataparts/dp_image.h"
#include "devices/video_capture_control.h"
#include "devices/video_test_source.h"
#include "platform/tests/scripted_v4l2_kernel.h"
#include "platform/ui/application.h"
#include "values/picture_files.h"

namespace kx::gallery {

inline constexpr int kCameraPageW = 340, kCameraPageH = 260;
inline constexpr int kCameraGrabbedPageW = 420, kCameraGrabbedPageH = 340;

struct TGalleryCamera {
  testing::TScriptedV4l2Kernel Kernel{
      {{"/dev/video0", "Gallery camera", true, {{V4L2_PIX_FMT_RGB24, {{320, 240}}, 30}}, {}, 128}}};
  platform::TV4l2Driver Driver{Kernel};
};

inline TGalleryCamera& GalleryCamera() {
  static TGalleryCamera camera;
  return camera;
}

inline std::vector<uint8_t> GalleryPatternFrame(uint32_t number) {
  std::vector<uint8_t> rgb(320 * 240 * 3);
  DrawTestPattern(rgb.data(), 320, 240, number);
  return rgb;
}

// Runs the posted messages until done holds (at most 5 s).
template <class F>
bool GalleryPump(F done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    platform::Application->ProcessMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// A capture control on the view that has shown frame 42 (and, asked for `grabbed`, grabbed frame 43);
// its preview stopped with the last frame drawn.
inline TVideoCapture* GalleryCaptureControl(platform::TWinControl* view, TCapturedBitmap* grabbed) {
  TGalleryCamera& camera = GalleryCamera();
  platform::TScopedVideoCaptureDriver installed(&camera.Driver);
  auto* capture = new TVideoCapture(view);
  capture->SetParent(view);
  capture->SetBounds(10, 10, 320, 240);
  capture->WantCapture = false;
  capture->WantAudio = false;
  int rendered = 0;
  bool got = false;
  capture->OnFrameRendered = [&](TObject*) { ++rendered; };
  capture->OnBitmapGrabbed = [&](TObject*, const TCapturedBitmap& b) {
    if (grabbed) *grabbed = b;
    got = true;
  };
  capture->Init();
  capture->SelectDevices(0, -1, true);
  camera.Kernel.PushFrame("/dev/video0", GalleryPatternFrame(42));
  GalleryPump([&] { return rendered > 0; });
  if (grabbed && capture->GrabFrame()) {
    camera.Kernel.PushFrame("/dev/video0", GalleryPatternFrame(43));
    GalleryPump([&] { return got; });
  }
  capture->StopPreview();
  capture->OnFrameRendered = nullptr;
  capture->OnBitmapGrabbed = nullptr;
  VideoInputDevices().clear();
  return capture;
}

inline void BuildCameraPreviewPage(platform::TWinControl* view) { GalleryCaptureControl(view, nullptr); }

inline void BuildCameraGrabbedPage(platform::TWinControl* view) {
  TCapturedBitmap grabbed;
  delete GalleryCaptureControl(view, &grabbed);
  if (grabbed.Pixels.empty()) return;
  TPicture picture;
  picture.Allocate(grabbed.Width, grabbed.Height, 24);
  for (size_t i = 0, o = 0; i < grabbed.Pixels.size(); i += 3, o += 4) {
    picture.Pixels[o] = grabbed.Pixels[i + 2];
    picture.Pixels[o + 1] = grabbed.Pixels[i + 1];
    picture.Pixels[o + 2] = grabbed.Pixels[i];
  }
  TCellPtr cell(TKxImageImport::BitmapToFrames(picture, 1, true)->ToCell());
  auto* form = new TImageViewForm(view);
  form->SetParent(view);
  form->SetBounds(10, 10, kCameraGrabbedPageW - 20, kCameraGrabbedPageH - 20);
  form->SetImage(*ImageOfCell(cell.get()));
  form->Show();
}

}  // namespace kx::gallery
