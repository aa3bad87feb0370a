/*
 * Checks the capture control with a test driver that paints frames on request. A grabbed frame
 * goes from the driver into a sink, waits there for the control, and reaches OnBitmapGrabbed only
 * when DeliverFrames runs.
 */
#include "platform/video_capture.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/tests/test_video_device.h"

namespace kx::platform {
namespace {

TEST(VideoCapture, WithoutADriverThereIsNoDeviceAndNothingToGrab) {
  TVideoCapture capture;
  EXPECT_FALSE(capture.DevicePresent());
  capture.SetDevice(0);
  // With no driver, index 0 is not taken and the selection stays at -1.
  EXPECT_EQ(capture.Device(), -1);
  capture.StartPreview();
  EXPECT_FALSE(capture.Previewing());
  EXPECT_FALSE(capture.GrabFrame());
  EXPECT_FALSE(TCapPropDialog(capture).Execute());
}

TEST(VideoCapture, GrabbedFramesReachTheHandlerOnlyWhenDelivered) {
  testing::TTestVideoDevice device;
  // Declared before the control, so the control is destroyed first, while the driver is still
  // installed.
  TScopedVideoCaptureDriver installed(&device);
  TVideoCapture capture;
  ASSERT_TRUE(capture.DevicePresent());
  capture.SetDevice(0);
  EXPECT_EQ(capture.Formats(), device.FormatList);
  EXPECT_FALSE(capture.GrabFrame());  // nothing previewed yet
  capture.SetFormat({640, 480, 24});
  capture.StartPreview();
  EXPECT_EQ(device.Started, (TVideoFormat{640, 480, 24}));

  int frames = 0, width = 0;
  capture.OnBitmapGrabbed = [&](const TVideoFrame& f) {
    ++frames;
    width = f.Width;
  };
  device.HoldFrames = true;
  EXPECT_TRUE(capture.GrabFrame());
  EXPECT_EQ(capture.DeliverFrames(), 0);  // the driver has not sent it yet
  device.FlushHeld();
  EXPECT_EQ(frames, 0);  // it waits for the user-interface thread
  EXPECT_EQ(capture.DeliverFrames(), 1);
  EXPECT_EQ(frames, 1);
  EXPECT_EQ(width, 640);

  // The preview is still running, so the refusal alone makes this grab fail.
  device.RefuseGrab = true;
  EXPECT_FALSE(capture.GrabFrame());
  EXPECT_TRUE(TCapPropDialog(capture).Execute());
  EXPECT_EQ(device.SettingsShown, 1);
}

TEST(VideoCapture, AFrameArrivingAfterTheControlIsGoneLandsNowhere) {
  testing::TTestVideoDevice device;
  TScopedVideoCaptureDriver installed(&device);
  device.HoldFrames = true;
  {
    TVideoCapture capture;
    capture.SetDevice(0);
    capture.SetFormat(device.FormatList[0]);
    capture.StartPreview();
    // The driver keeps this grab's sink until FlushHeld, which is after the control's scope has
    // ended.
    EXPECT_TRUE(capture.GrabFrame());
  }
  EXPECT_EQ(device.Stops, 1);  // the preview stopped with the control
  device.FlushHeld();          // must not touch the freed control
}

}  // namespace
}  // namespace kx::platform
