// The video capture control over the scripted Video4Linux2 kernel and over the test source: device names
// made unique, formats and their texts, the grab road with the armed flag, a format change, a lost or
// vanished device, a refused format, a frame file that is no image, the device's controls page, and
// tearing down or destroying the control while frames arrive.
#include "devices/video_capture_control.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "controls/spin_edit.h"
#include "controls/tests/panel_fixture.h"
#include "devices/video_test_source.h"
#include "platform/tests/scripted_v4l2_kernel.h"
#include "platform/tests/temp_folder.h"
#include "values/picture_codecs.h"

namespace kx {
namespace {

using testing::TScriptedV4l2Device;
using testing::TScriptedV4l2Kernel;

// The first and third camera share a name and the middle one has a name of blanks, so positions in
// the control's list differ from the device numbers. RGB24 is offered but refused when set, and
// 128 is the starting value the controls page later reads.
std::vector<TScriptedV4l2Device> CamerasOfOneName() {
  TScriptedV4l2Device camera{"/dev/video0", "USB Camera", true, {}, {}, 128};
  camera.Formats = {{V4L2_PIX_FMT_YUYV, {{320, 240}}, 30},
                    {V4L2_PIX_FMT_RGB24, {{640, 480}}, 30},
                    {V4L2_PIX_FMT_MJPEG, {{640, 480}}, 30}};
  camera.Refused = {V4L2_PIX_FMT_RGB24};
  TScriptedV4l2Device blank = camera;
  blank.Path = "/dev/video1";
  blank.Card = "   ";
  TScriptedV4l2Device second = camera;
  second.Path = "/dev/video2";
  return {camera, blank, second};
}

// Wires one control to a scripted kernel and records what its handlers report: grabbed frame
// numbers and widths, rendered frames, lost devices and messages. Tests push frames and then pump
// messages until the records change.
class VideoCaptureControlTest : public testing::PanelFixture {
 protected:
  void SetUp() override {
    PanelFixture::SetUp();
    // The hook is shared state, so the previous one is kept and put back in TearDown. In between,
    // error messages land in Messages, where tests can compare them.
    previousHook = VideoCaptureMessageHook();
    VideoCaptureMessageHook() = [this](const std::string& text) { Messages.push_back(text); };
    capture = MakeControl();
  }
  void TearDown() override {
    // Deleted here rather than left to the form, so that the control lets go of the device while
    // the kernel and driver members still exist.
    delete capture;
    VideoInputDevices().clear();
    VideoCaptureMessageHook() = previousHook;
    PanelFixture::TearDown();
  }
  // The control belongs to the form but may be deleted earlier. Capture and audio are switched off
  // because with WantCapture set no graph is built.
  TVideoCapture* MakeControl() {
    auto* c = new TVideoCapture(form);
    c->SetParent(form);
    c->SetBounds(0, 0, 160, 120);
    c->WantCapture = false;
    c->WantAudio = false;
    c->OnBitmapGrabbed = [this](TObject*, const TCapturedBitmap& b) {
      // Three bytes per pixel with no padding at the row ends: 320 × 240 gives 230400 bytes.
      EXPECT_EQ(b.Pixels.size(), static_cast<size_t>(b.Width) * b.Height * 3);
      // The number is read back out of the pixels, so a test can tell which frame was grabbed, not
      // merely that one was.
      Grabbed.push_back(testing::NumberOfRgbFrame(b.Pixels.data(), static_cast<uint32_t>(b.Width)));
      GrabbedWidths.push_back(b.Width);
    };
    c->OnFrameRendered = [this](TObject*) { ++Rendered; };
    c->OnDeviceLost = [this](TObject*) { ++Lost; };
    return c;
  }
  // Lets the posted messages run until done holds (at most 5 s).
  template <class F>
  bool Pump(F done) {
    // The condition is tested before any message is handled, so a condition that already holds
    // returns at once. The steady clock keeps the limit independent of changes to the system time.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done()) {
      if (std::chrono::steady_clock::now() > until) return false;
      platform::Application->ProcessMessages();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  // Pushes numbered frames of the current size until the control has handled one more.
  bool Frame(TScriptedV4l2Kernel& kernel, uint32_t number, int width = 320, int height = 240) {
    // Read before the push, so the wait ends on a frame handled after it. The width and height
    // must match the format in force, which is why tests go back to 320x240 before using the
    // defaults.
    const int before = Rendered;
    kernel.PushFrame("/dev/video0", testing::YuyvNumberFrame(width, height, number));
    return Pump([&] { return Rendered > before; });
  }

  // The order of these three members matters: the driver refers to the kernel and the installation
  // to the driver, and destruction runs in reverse.
  TScriptedV4l2Kernel kernel{CamerasOfOneName()};
  platform::TV4l2Driver driver{kernel};
  platform::TScopedVideoCaptureDriver installed{&driver};
  TVideoCapture* capture = nullptr;
  std::function<void(const std::string&)> previousHook;
  std::vector<std::string> Messages;
  std::vector<uint32_t> Grabbed;
  std::vector<int> GrabbedWidths;
  int Rendered = 0, Lost = 0;
};

TEST_F(VideoCaptureControlTest, DevicesOfOneNameAreNumberedAndBlankNamesSkipped) {
  ASSERT_TRUE(capture->Init());
  // Position 1 is /dev/video2, because the camera with the blank name is skipped. The " (2)"
  // exists in the listed names alone; the device record keeps its plain name.
  EXPECT_EQ(capture->GetVideoDeviceNames(false), (std::vector<std::string>{"USB Camera", "USB Camera (2)"}));
  EXPECT_EQ(VideoInputDevices()[1].FriendlyName, "USB Camera");
  EXPECT_EQ(VideoInputDevices()[1].Moniker, "/dev/video2");
  // The test source comes first and leaves the real devices listed after it.
  TVideoTestSourceDriver withPattern("pattern", &driver);
  platform::TScopedVideoCaptureDriver both(&withPattern);
  // Passing true reads the devices anew, which is needed here because the driver was swapped after
  // Init.
  EXPECT_EQ(capture->GetVideoDeviceNames(true),
            (std::vector<std::string>{kTestPatternName, "USB Camera", "USB Camera (2)"}));
  TVideoTestSourceDriver none("", nullptr);
  platform::TScopedVideoCaptureDriver nothing(&none);
  // With neither a test source nor real devices behind it, Init has nothing to offer and reports
  // failure.
  EXPECT_FALSE(capture->Init());
}

TEST(VideoFormatText, SizeBitsAndTheSubtypesName) {
  using platform::FourCc;
  struct TCase {
    platform::TVideoFormat Format;
    const char* Text;
  } cases[] = {
      {{platform::kPixRgb24, 640, 480, 24}, "640x480x24b (RGB24)"},
      {{platform::kPixYuyv, 1280, 720, 16}, "1280x720x16b (YUY2)"},
      {{FourCc('U', 'Y', 'V', 'Y'), 320, 240, 16}, "320x240x16b (UYVY)"},
      {{FourCc('B', 'G', 'R', '4'), 320, 240, 32}, "320x240x32b (RGB32)"},
      {{FourCc('M', 'J', 'P', 'G'), 640, 480, 24}, "640x480x24b"},  // no subtype of the table: no name
      {{0, 0, 0, 0}, "0x0x0b"},
  };
  // The name comes from a table of subtypes, not from the code's letters: YUYV is shown as YUY2
  // and BGR4 as RGB32. An unlisted code such as MJPG drops the brackets altogether.
  for (const auto& c : cases) EXPECT_EQ(FormatToText(FormatRecordOf(c.Format)), c.Text);
}

TEST_F(VideoCaptureControlTest, GrabsArmOneLaterFrameEachAndUnarmedFramesOnlyRender) {
  EXPECT_FALSE(capture->GrabFrame());  // nothing previewed: nothing armed
  EXPECT_FALSE(capture->Grabber().Armed);
  capture->Init();
  // Index 0 is /dev/video0, and the preview is already running when this returns.
  capture->SelectDevices(0, -1, true);
  ASSERT_TRUE(capture->Previewing());
  ASSERT_TRUE(Frame(kernel, 1));
  EXPECT_TRUE(Grabbed.empty());
  // Arming comes before the push, so frame 2 is the one taken. Rendering and grabbing are waited
  // for separately, because the grabbed picture need not have arrived when the frame counts as
  // rendered.
  ASSERT_TRUE(capture->GrabFrame());
  ASSERT_TRUE(Frame(kernel, 2));
  ASSERT_TRUE(Pump([&] { return Grabbed.size() == 1; }));
  ASSERT_TRUE(capture->GrabFrame());
  ASSERT_TRUE(Frame(kernel, 3));
  ASSERT_TRUE(Pump([&] { return Grabbed.size() == 2; }));
  // Frame 1 was rendered while nothing was armed, so its number must be missing. The flag is clear
  // again after each grab, hence one frame per call.
  EXPECT_EQ(Grabbed, (std::vector<uint32_t>{2, 3}));
  EXPECT_FALSE(capture->Grabber().Armed);
  // The preview is drawn from the frames in the client area.
  Run();
  EXPECT_GT(capture->PreviewFrameNumber(), 0u);
  EXPECT_TRUE(Messages.empty());
}

TEST_F(VideoCaptureControlTest, SetFormatReportsTheNewSizeAndLeavesThePreviewOff) {
  capture->Init();
  capture->SelectDevices(0, -1, true);
  // The indexes follow the camera's format list: 0 is YUYV 320x240, 1 the refused RGB24, and 2 the
  // compressed 640x480. Index 3 is just past the end and must return false.
  ASSERT_EQ(capture->GetFormatCount(), 3);
  TVideoFormatRecord format;
  ASSERT_TRUE(capture->GetFormat(2, format));
  EXPECT_EQ(FormatToText(format), "640x480x24b");
  EXPECT_FALSE(capture->GetFormat(3, format));
  int changes = 0;
  capture->OnChangeVCapMode = [&](TObject*) { ++changes; };
  // Changing the format stops the stream and does not restart it; whoever calls this has to call
  // StartPreview to see pictures again.
  ASSERT_TRUE(capture->SetFormat(2));
  ASSERT_TRUE(capture->GetCurrentFormat(format));
  EXPECT_EQ(format.Width, 640);
  EXPECT_EQ(format.Height, 480);
  EXPECT_EQ(changes, 1);
  EXPECT_FALSE(capture->Previewing());
  EXPECT_FALSE(kernel.Streaming("/dev/video0"));
  // A format the device refuses: the message, no change.
  EXPECT_FALSE(capture->SetFormat(1));
  EXPECT_EQ(Messages, (std::vector<std::string>{"Error 80004005: Can't set video format!"}));
  EXPECT_EQ(changes, 1);
  // The small format is restored because the frames pushed below are 320x240, and the grabbed
  // width must then follow it.
  ASSERT_TRUE(capture->SetFormat(0));
  ASSERT_TRUE(capture->StartPreview());
  ASSERT_TRUE(capture->GrabFrame());
  ASSERT_TRUE(Frame(kernel, 5));
  ASSERT_TRUE(Pump([&] { return Grabbed.size() == 1; }));
  EXPECT_EQ(GrabbedWidths[0], 320);
}

TEST_F(VideoCaptureControlTest, ALostDeviceStopsThePreviewAndFiresOnDeviceLost) {
  capture->Init();
  capture->SelectDevices(0, -1, true);
  ASSERT_TRUE(capture->Previewing());
  // The device goes while it is streaming. The control learns of it through a posted message, so
  // the preview's state is checked after pumping.
  kernel.Vanish("/dev/video0");
  ASSERT_TRUE(Pump([&] { return Lost == 1; }));
  EXPECT_FALSE(capture->Previewing());
  EXPECT_FALSE(capture->GrabFrame());
}

TEST_F(VideoCaptureControlTest, ADeviceGoneBeforeOpeningCannotCreateTheCaptureFilter) {
  capture->Init();
  // Gone after Init listed it, so the list still offers an entry that can no longer be opened.
  kernel.Vanish("/dev/video0");
  capture->SelectDevices(0, -1, true);
  EXPECT_FALSE(capture->Previewing());
  EXPECT_FALSE(capture->GraphBuilt());
  EXPECT_EQ(Messages, (std::vector<std::string>{
                          "Error 80004005.\r\nCan't create video capture filter - propably you havn't video capture device!"}));
  EXPECT_EQ(capture->GetFormatCount(), 0);
  // The failed attempt must not leave a device handle open.
  EXPECT_EQ(kernel.OpenHandles(), 0);
}

TEST_F(VideoCaptureControlTest, CaptureAndAudioAreNotBuilt) {
  capture->WantCapture = true;
  capture->Init();
  capture->SelectDevices(0, -1, true);
  EXPECT_FALSE(capture->GraphBuilt());
  EXPECT_FALSE(capture->StartPreview());
}

TEST_F(VideoCaptureControlTest, TearingDownOrDestroyingWhileStreamingJoinsTheStreamingThread) {
  capture->Init();
  // Round 0 tears down the fixture's control and leaves it for TearDown to delete. The later
  // rounds build a control of their own and delete it, using the device the earlier round gave
  // back.
  for (int round = 0; round < 4; ++round) {
    TVideoCapture* c = round == 0 ? capture : MakeControl();
    c->SelectDevices(0, -1, true);
    ASSERT_TRUE(c->Previewing());
    // Atomic because the test's thread sets it while the camera thread reads it in its loop.
    std::atomic<bool> stop{false};
    std::thread camera([&] {
      for (uint32_t n = 0; !stop; ++n) kernel.PushFrame("/dev/video0", testing::YuyvNumberFrame(320, 240, n));
    });
    Pump([&] { return Rendered > 0; });
    // Arms a grab just before the graph goes, so a picture may still be on its way to the control
    // at that moment.
    c->GrabFrame();
    if (round == 0) {
      c->TearDownGraph();
      EXPECT_FALSE(c->Previewing());
    } else {
      delete c;  // frames keep coming while the control goes
    }
    // Checked while the camera thread is still pushing, so it is the control that ended the stream
    // and not a lack of frames.
    EXPECT_FALSE(kernel.Streaming("/dev/video0"));
    stop = true;
    camera.join();
    Run();  // messages posted to the control that went are dropped
  }
}

TEST_F(VideoCaptureControlTest, TheDevicesControlsPageSetsChangedValues) {
  capture->Init();
  capture->SelectDevices(0, -1, true);
  EXPECT_FALSE(capture->ShowDialog(0));  // only the controls page exists
  EXPECT_FALSE(capture->ShowDialog(5));
  ASSERT_NE(capture->Source(), nullptr);
  // The page works on the control's own source by reference, so it is deleted at the end of the
  // test, before the control and its source go.
  auto* page = new TVideoDevicePropDialog(form, *capture->Source(), capture->VideoDeviceName());
  ASSERT_EQ(page->Editors().size(), 1u);
  auto* spin = dynamic_cast<TKxSpinEdit*>(page->Editors()[0]);
  ASSERT_NE(spin, nullptr);
  EXPECT_EQ(spin->Value(), 128);
  spin->SetValue(200);
  // Changing the editor does not touch the device yet; Apply writes the value, and the next line
  // reads 200 back from the source.
  page->Apply();
  EXPECT_EQ(capture->Source()->Controls()[0].Value, 200);
  delete page;
}

TEST_F(VideoCaptureControlTest, ThePatternSourceCarriesTheFrameNumber) {
  TVideoTestSourceDriver pattern("pattern", nullptr);
  platform::TScopedVideoCaptureDriver installedPattern(&pattern);
  // Replaces the fixture's handler because the test pattern carries its number in a different form
  // from the scripted camera's frames.
  capture->OnBitmapGrabbed = [this](TObject*, const TCapturedBitmap& b) {
    Grabbed.push_back(TestPatternNumber(b.Pixels.data(), b.Width));
  };
  ASSERT_TRUE(capture->Init());
  capture->SelectDevices(0, -1, true);
  ASSERT_TRUE(capture->SetFormat(2));
  ASSERT_TRUE(capture->StartPreview());
  // The pattern source makes its own frames, so nothing is pushed. Their numbers run on freely
  // between grabs, so the test asks for rising numbers rather than exact ones.
  for (size_t n = 1; n <= 2; ++n) {
    ASSERT_TRUE(capture->GrabFrame());
    ASSERT_TRUE(Pump([&] { return Grabbed.size() == n; }));
  }
  EXPECT_GT(Grabbed[0], 0u);
  EXPECT_GT(Grabbed[1], Grabbed[0]);
}

TEST_F(VideoCaptureControlTest, FrameFilesPlayAndAFileThatIsNoImageIsNamed) {
  testing::TempFolder folder;
  TPicture picture;
  picture.Allocate(64, 48, 24);
  // The picture uses four bytes per pixel with red at offset 2, while captured frames start with
  // red. The 250 written here must therefore come back as the very first byte of the grabbed
  // pixels.
  for (size_t i = 0; i < picture.Pixels.size(); i += 4) picture.Pixels[i + 2] = 250;  // red
  // The stream is a temporary that closes at the end of the statement, so the file is complete
  // before the source reads it.
  std::ofstream(folder.File("a.png"), std::ios::binary) << EncodePng(picture);
  TVideoTestSourceDriver frames(folder.Path().string(), nullptr);
  {
    platform::TScopedVideoCaptureDriver installedFrames(&frames);
    capture->OnBitmapGrabbed = [this](TObject*, const TCapturedBitmap& b) {
      ASSERT_EQ(b.Width, 64);
      EXPECT_EQ(b.Pixels[0], 250);
      Grabbed.push_back(1);
    };
    ASSERT_EQ(capture->GetVideoDeviceNames(true), (std::vector<std::string>{kTestFramesName}));
    capture->SelectDevices(0, -1, true);
    ASSERT_TRUE(capture->GrabFrame());
    ASSERT_TRUE(Pump([&] { return Grabbed.size() == 1; }));
    // Takes the graph down while the frame driver is still installed, since the closing brace
    // below removes it.
    capture->TearDownGraph();
  }
  // Written after the driver was made and still noticed, because the folder's files are read when
  // the source is opened.
  std::ofstream(folder.File("b.jpg"), std::ios::binary) << "not a picture at all";
  EXPECT_THROW(
      {
        try {
          frames.Open("test:frames");
        } catch (const platform::EVideoDeviceError& e) {
          // The inner catch checks that the message names the bad file and then rethrows, so that
          // EXPECT_THROW can still verify the exception type. If Open did not throw, the outer
          // check would fail.
          EXPECT_NE(std::string(e.what()).find("b.jpg"), std::string::npos) << e.what();
          throw;
        }
      },
      platform::EVideoDeviceError);
}

}  // namespace
}  // namespace kx
