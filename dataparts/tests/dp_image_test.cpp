// The image field over a scripted data part holding an external value: pictures loaded from files cut
// and scaled to the field's limits, the actions a read-only part offers, a damaged value shown as an
// empty panel and logged, clearing after the question, folder capture of a photo written into a
// subfolder (and of one whose writer keeps it locked, or that vanishes), the camera dialog over the test
// capture device, and the image column's broken picture.
#include "dataparts/dp_image.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "controls/file_open_dialog.h"
#include "controls/kx_action.h"
#include "controls/kx_menu.h"
#include "dataparts/data_fields.h"
#include "dataparts/grid_image.h"
#include "foundation/config.h"
#include "foundation/file_services.h"
#include "foundation/tests/log_capture.h"
#include "objmodel/value_views.h"
#include "platform/clock.h"
#include "platform/file_io.h"
#include "platform/file_lock.h"
#include "platform/tests/error_text.h"
#include "platform/tests/scripted_v4l2_kernel.h"
#include "scenario/tests/data_part_world.h"
#include "values/path_atoms.h"

namespace kx {
namespace {

using kx::testing::MessageOf;

// A part over an external value, editable unless told otherwise.
class TImageTestPart : public test::TDPTestTextPart {
  KX_CLASS(TImageTestPart, test::TDPTestTextPart)
 public:
  explicit TImageTestPart(platform::TComponent* owner) : TDPTestTextPart(owner) {
    // Makes the part's value a TAtomExternal, the kind that carries raw bytes; StoredSize
    // recognises only this kind.
    MakeAtom = [] { return std::make_unique<TAtomExternal>(); };
  }
};

// Takes views, so literals and caption constants can be mixed, and copies them into strings that
// compare directly with VisibleActions.
std::vector<std::string> Texts(std::initializer_list<std::string_view> texts) {
  return std::vector<std::string>(texts.begin(), texts.end());
}

// A picture file of w x h: blue by column, green by row.
void WritePicture(const std::string& name, int w, int h) {
  TPicture p;
  p.Allocate(w, h, 24);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // A pixel takes four bytes in the row although the picture is allocated with 24 bits, hence
      // the step of 4 * x. The cast wraps at 256: column 300 gets blue 44.
      p.Row(y)[4 * x] = static_cast<uint8_t>(x);
      p.Row(y)[4 * x + 1] = static_cast<uint8_t>(y);
    }
  // The format follows the name, as the file does not exist yet. A name that is not PNG gets BMP
  // bytes, which is why "notes.txt" below still contains a picture.
  WriteWholeFile(name, TKxImageImport::GetImageKind(name) == kPicturePng ? EncodePng(p) : EncodeBmp(p));
}

// Wires a TDImage to a data source, a session and a form entity with a directory. Tests change the
// value through the field or through Give, then read the result back from the part, not from the
// field's own picture.
class ImageFieldTest : public test::DataPartFixture {
 protected:
  void SetUp() override {
    DataPartFixture::SetUp();
    // Pictures are images of the image manager, which the program starts with its controls.
    try {
      // ImageMan throws when the manager is not running. Only then does the fixture start it and
      // remember to stop it, so a manager started elsewhere is left alone.
      ImageMan();
    } catch (const EKxImage&) {
      InitImageUnit();
      ownImageUnit = true;
    }
    test::RegisterTreeTestClasses();
    RegisterDataFields();
    // SetUp runs for each test while the class list may still hold the class from an earlier one,
    // so it is registered only when absent.
    if (!DataPartClasses().FindClassOrNil(TImageTestPart::StaticClass().Name()))
      DataPartClasses().RegisterClass(TImageTestPart::StaticClass());
    entities.RunMode = true;
    formEntity = std::make_unique<test::TTreeTestFormEntity>(nullptr);
    formEntity->SetDirectory(std::make_unique<TDSDirectory>());
    ds->SetDirectoryIndex(1);
    ds->SetDirectory(formEntity->GetDirectory());
    field = std::make_unique<TDImage>(nullptr);
    field->SetParentEntity(formEntity.get());
    field->SetSession(&entities);
    field->SetDataSource(ds);
    field->SetDataPart(std::make_unique<TImageTestPart>(nullptr));
    // Built last, once the parent entity, session, source and part are in place; the tests use the
    // panel and actions only after this.
    field->BuildControl();
  }
  void TearDown() override {
    // A hook may hold references to locals of the finished test, so it is cleared first. The field
    // then goes before the form entity it has as parent, and the image manager stops last, after
    // the pictures of the field.
    FileDialogHook() = nullptr;
    field.reset();
    formEntity.reset();
    FreeImageVideoCapture();
    DataPartFixture::TearDown();
    if (ownImageUnit) DoneImageUnit();
  }
  // The cast relies on the part given in SetUp; the reference is good only while the field keeps
  // that part.
  TImageTestPart& Part() { return *static_cast<TImageTestPart*>(field->GetDataPart()); }
  // The stored value's picture size; 0 x 0 without one.
  std::pair<int, int> StoredSize() {
    // A missing value or one of another kind gives a null atom and counts as no picture, just like
    // a size of 0.
    const auto* atom = dynamic_cast<const TAtomExternal*>(TAtomVal::GetValue(Part().CurrentValue()));
    if (!atom || atom->GetSize() == 0) return {0, 0};
    // The bytes are read as a cell, so this is meant for values the field stored itself or for
    // empty ones. The bitmap is made from a clone, leaving the stored value untouched.
    TCellPtr cell(CloneCell(static_cast<const TCell*>(atom->GetData())));
    TKxBitmap bitmap(cell.get());
    return {bitmap.Width, bitmap.Height};
  }
  // The part's value given as the server would, and the field told.
  void Give(const std::string& bytes) {
    // CurrentValue is used right after, so a value has to exist even if nothing was loaded before.
    // Empty bytes make an atom of size 0, the state of a cleared image.
    Part().EnsureValue();
    auto atom = std::make_unique<TAtomExternal>();
    atom->SetData(bytes.data(), static_cast<int32_t>(bytes.size()));
    Part().CurrentValue()->SetValue(std::move(atom));
    Part().ValueChanged();
  }
  std::vector<std::string> VisibleActions() {
    std::vector<std::string> shown;
    // The order here is that of the expected lists, not of the popup menu: folder capture stands
    // after loading although the menu does not have it.
    for (TKxAction* a : {field->CameraAction(), field->LoadAction(), field->FolderAction(), field->ViewAction(),
                         field->ClearAction(), field->SaveAction()})
      if (a->Visible()) shown.push_back(a->Caption());
    return shown;
  }

  std::unique_ptr<test::TTreeTestFormEntity> formEntity;
  std::unique_ptr<TDImage> field;
  bool ownImageUnit = false;
};

TEST_F(ImageFieldTest, APictureIsCutToTheProportionAndScaledToTheLimits) {
  field->SetMaxWidth(640);
  field->SetMaxHeight(480);
  // With limits of 640 x 480 the square is first cut to 4:3, 1000 x 750, and then scaled by 0.64
  // to 640 x 480. The small picture is 4:3 already and within the limits, so it keeps its 600 x
  // 450: pictures are not enlarged.
  WritePicture("square.bmp", 1000, 1000);
  WritePicture("small.png", 600, 450);
  struct TCase {
    const char* File;
    int MaxW, MaxH;
    std::pair<int, int> Stored;
  } cases[] = {
      {"square.bmp", 640, 480, {640, 480}},
      {"small.png", 640, 480, {600, 450}},
      {"square.bmp", 0, 300, {300, 300}},  // one limit 0: no proportion, only the height bounds it
      {"square.bmp", 0, 0, {1000, 1000}},
  };
  for (const auto& c : cases) {
    field->SetMaxWidth(c.MaxW);
    field->SetMaxHeight(c.MaxH);
    field->LoadFromFile(c.File);
    EXPECT_EQ(StoredSize(), c.Stored) << c.File << " " << c.MaxW << "x" << c.MaxH;
  }
  // Through the open dialog, which is set up for pictures.
  TFileDialogOptions seen;
  // Returning true means a file was chosen. The options are copied out because they are checked
  // after the dialog call has returned.
  FileDialogHook() = [&](TFileDialogOptions& options, std::string& path) {
    seen = options;
    path = "small.png";
    return true;
  };
  field->SetMaxWidth(640);
  field->SetMaxHeight(480);
  // The last case left a 1000 x 1000 picture; emptied first, the value can only get its size from
  // the load through the action.
  Give("");
  field->LoadAction()->Execute();
  EXPECT_EQ(StoredSize(), (std::pair<int, int>{600, 450}));
  EXPECT_EQ(seen.Title, "Загрузка изображения из файла"_cp);
  EXPECT_TRUE(seen.FileMustExist);
  EXPECT_EQ(seen.Filter, "Изображения (jpg, png, bmp, ico)|*.jpg;*.png;*.bmp;*.ico|Все файлы (*.*)|*.*"_cp);
}

TEST_F(ImageFieldTest, AReadOnlyPartOffersOnlyViewAndWithAnImageSaveAs) {
  WritePicture("p.png", 40, 30);
  // There is no value yet, so saving is not offered, and folder capture stays hidden until
  // SetUseCapture turns it on.
  EXPECT_EQ(VisibleActions(), Texts({"Захват с камеры"_cp, "Загрузить из файла"_cp, "Просмотр"_cp, "Очистить"_cp}));
  field->SetUseCapture(true);
  field->UpdateActions();
  EXPECT_TRUE(field->FolderAction()->Visible());
  field->LoadFromFile("p.png");
  field->ValueChanged();
  EXPECT_TRUE(field->SaveAction()->Visible());

  Part().Editable = false;
  // Setting the flag on the part does not tell the field, so the actions are worked out again by
  // hand.
  field->UpdateActions();
  EXPECT_EQ(VisibleActions(), Texts({"Просмотр"_cp, "Сохранить как ..."_cp}));
  // Give ends in ValueChanged, and that alone has to hide saving again; no UpdateActions follows.
  Give("");
  EXPECT_EQ(VisibleActions(), Texts({"Просмотр"_cp}));
  // The popup menu's order, the folder capture left to the click on the image.
  std::vector<platform::TBasicAction*> menu;
  // A separator is an item without an action, so it shows up as the null between loading and
  // viewing.
  for (int i = 0; i < field->PopupMenu()->Items().Count(); ++i) menu.push_back(field->PopupMenu()->Items().Items(i)->Action());
  EXPECT_EQ(menu, (std::vector<platform::TBasicAction*>{field->CameraAction(), field->LoadAction(), nullptr,
                                                         field->ViewAction(), field->ClearAction(), field->SaveAction()}));
}

TEST_F(ImageFieldTest, CapturingFromACameraIsOfferedOnlyWhileADeviceIsPresent) {
  field->UpdateActions();
  EXPECT_TRUE(field->CameraAction()->Visible());
  // Without a device the action stays in the menu but disabled, and its hint gives the reason.
  EXPECT_FALSE(field->CameraAction()->Enabled());
  EXPECT_EQ(field->CameraAction()->Hint(), std::string(kNoCameraText));
  // A camera plugged in later: the menu offers it when it next opens.
  testing::TScriptedV4l2Kernel kernel({{"/dev/video0", "Camera", true, {{V4L2_PIX_FMT_RGB24, {{320, 240}}, 30}}, {}, 128}});
  // The driver refers to the kernel and the scope to the driver. Declared in this order they are
  // destroyed in reverse, so the driver is uninstalled while both still exist.
  platform::TV4l2Driver driver(kernel);
  platform::TScopedVideoCaptureDriver installed(&driver);
  // The handler is called directly, as an opening menu would do. Nothing else updates the actions
  // here, so looking for devices has to happen in it.
  field->PopupMenu()->OnPopup(field->PopupMenu());
  EXPECT_TRUE(field->CameraAction()->Enabled());
  EXPECT_EQ(field->CameraAction()->Hint(), std::string(kImageCameraCaption));
}

TEST_F(ImageFieldTest, ADamagedValueShowsAnEmptyPanelAndIsLogged) {
  WritePicture("p.bmp", 8, 8);
  field->LoadFromFile("p.bmp");
  field->ValueChanged();
  // Makes sure a picture was shown before, so that the null below is the effect of the damaged
  // value.
  ASSERT_NE(field->Panel()->ShownImage(), nullptr);
  const auto* atom = dynamic_cast<const TAtomExternal*>(TAtomVal::GetValue(Part().CurrentValue()));
  // Copied out of the atom, because Give puts another atom in its place while the damaged variants
  // are still being made and used.
  std::string good(static_cast<const char*>(atom->GetData()), static_cast<size_t>(atom->GetSize()));
  std::string flipped = good;
  // An XOR with a nonzero value changes the byte whatever it was, while the length and the header
  // stay correct; only the checksum can reveal it.
  flipped[4 + kImageHeaderSize + 10] ^= 0x55;  // the data no longer matches its checksum
  // Three kinds of damage: no image at all, an image three bytes short, and one of full length
  // with changed data. Each has its own log capture, so a line from an earlier case cannot satisfy
  // a later one.
  for (const std::string& bad : {std::string("junk"), good.substr(0, good.size() - 3), flipped}) {
    testing::TLogCapture log;
    Give(bad);
    EXPECT_EQ(field->Panel()->ShownImage(), nullptr);
    const auto lines = log.Get();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
      return l.starts_with("DP_Image: Ошибка при загрузке изображения");
    }));
    // The value is not empty, yet saving is hidden: it depends on a picture that could be read,
    // not on the number of bytes.
    EXPECT_FALSE(field->SaveAction()->Visible());
  }
}

TEST_F(ImageFieldTest, ClearingAsksFirstAndStoresAnEmptyValue) {
  WritePicture("p.bmp", 8, 8);
  field->LoadFromFile("p.bmp");
  // A refusal has to leave the stored picture as it was; the same call with Yes then empties it.
  answer = mrNo;
  field->Clear();
  EXPECT_EQ(StoredSize(), (std::pair<int, int>{8, 8}));
  answer = mrYes;
  field->Clear();
  EXPECT_EQ(StoredSize(), (std::pair<int, int>{0, 0}));
  EXPECT_EQ(questions.back(), std::string("Очистка изображения|Вы уверены ?"_cp));
}

// Adds a configured capture folder and a clock that moves only when told. The tests call
// CaptureTick and PollCapturedFile themselves, so a ten second wait takes no real time.
class ImageCaptureTest : public ImageFieldTest {
 protected:
  void SetUp() override {
    ImageFieldTest::SetUp();
    // The stream is a temporary: it is flushed and closed at the end of this statement, before the
    // configuration is read again.
    std::ofstream(tmp.Path() / "config.ini") << "[common]\nImageCaptureFolder=capture\n";
    FreeAppConfig();  // read again, with the file
    field->SetUseCapture(true);
  }
  // Declared before the scope that points to it, so it is destroyed after that scope.
  platform::TFixedClock clock;
  platform::TScopedClock scopedClock{&clock};
  TScopedConfig config;
};

TEST_F(ImageCaptureTest, APhotoInASubfolderIsLoadedOnceAndTheCaptureStops) {
  std::filesystem::create_directories(tmp.Path() / "capture" / "old");
  WritePicture("capture/old/before.png", 10, 10);  // there before the start: never taken
  // Starting takes stock of the pictures already there, subfolders included; a later tick takes
  // only what is not in that list.
  field->ToggleFolderCapture();
  ASSERT_TRUE(field->Capturing());
  EXPECT_EQ(field->KnownFiles().size(), 1u);
  ASSERT_NE(field->CaptureLabel(), nullptr);
  EXPECT_TRUE(field->CaptureLabel()->Visible());
  // A tick that finds nothing new loads nothing and leaves the capture running for the next one.
  field->CaptureTick();
  EXPECT_EQ(StoredSize(), (std::pair<int, int>{0, 0}));

  // The folders appear after the start and lie two levels deep, so each tick has to walk the tree
  // anew and cope with a name outside ASCII.
  std::filesystem::create_directories(tmp.Path() / "capture" / "day" / "Фото");
  WritePicture(std::string("capture/day/Фото/new.png"_cp), 20, 10);
  // The content is a valid BMP, so only the file's name can keep it from being taken.
  WritePicture("capture/notes.txt", 5, 5);  // not a picture kind the capture takes
  field->CaptureTick();
  EXPECT_FALSE(field->Capturing());
  EXPECT_FALSE(field->CaptureLabel()->Visible());
  EXPECT_EQ(StoredSize(), (std::pair<int, int>{20, 10}));
  // Emptied so that a second load of the same photo would show as 20 x 10.
  Give("");
  field->CaptureTick();  // stopped: nothing more is loaded
  EXPECT_EQ(StoredSize(), (std::pair<int, int>{0, 0}));
  // A second click starts again, knowing the file.
  field->ToggleFolderCapture();
  // The two are before.png and new.png; notes.txt is not counted among the known files.
  EXPECT_EQ(field->KnownFiles().size(), 2u);
}

TEST_F(ImageCaptureTest, ALockedPhotoIsPolledForTenSecondsThenSkippedAndAVanishedOneIsSkipped) {
  field->ToggleFolderCapture();
  WritePicture("capture/busy.bmp", 6, 6);
  platform::FileHandle writer;
  ASSERT_TRUE(writer.Open(platform::ToOsPath(GetStartDir() + "/capture/busy.bmp"), platform::FileOpen::ReadWrite));
  // The lock belongs to the open handle and lasts until that is closed, so busy.bmp stays locked
  // to the end of the test.
  ASSERT_TRUE(platform::TryLockFile(writer.Fd(), true));  // the camera's program still writes it
  testing::TLogCapture log;
  // The new file is found but locked, so the tick only begins the wait and leaves loading to
  // PollCapturedFile.
  field->CaptureTick();
  EXPECT_TRUE(field->WaitingForFile());
  clock.Advance(9900);
  field->PollCapturedFile();
  EXPECT_TRUE(field->WaitingForFile());  // still within its 10 s
  EXPECT_EQ(StoredSize(), (std::pair<int, int>{0, 0}));
  // 9900 + 100 makes exactly 10000 ms: the wait ends when the limit is reached, not only when it
  // is passed.
  clock.Advance(100);
  field->PollCapturedFile();
  EXPECT_FALSE(field->WaitingForFile());
  EXPECT_EQ(StoredSize(), (std::pair<int, int>{0, 0}));
  const auto lines = log.Get();
  // Giving up is logged once; the polls before it add no lines.
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("DP_Image:"); }), 1);

  // Released within the time: loaded.
  field->ToggleFolderCapture();
  // The skip ended the capture, so the toggle above started a new one. It counts busy.bmp as
  // known, which leaves second.bmp as the only new file.
  WritePicture("capture/second.bmp", 7, 7);
  platform::FileHandle second;
  ASSERT_TRUE(second.Open(platform::ToOsPath(GetStartDir() + "/capture/second.bmp"), platform::FileOpen::ReadWrite));
  ASSERT_TRUE(platform::TryLockFile(second.Fd(), true));
  field->CaptureTick();
  clock.Advance(300);
  // Polled once while still locked, 300 ms into the wait: this must neither load nor give up, or
  // the poll after Close would have nothing to take.
  field->PollCapturedFile();
  second.Close();
  field->PollCapturedFile();
  EXPECT_EQ(StoredSize(), (std::pair<int, int>{7, 7}));

  // Gone before its writer let it go: skipped.
  Give("");
  field->ToggleFolderCapture();
  WritePicture("capture/gone.bmp", 5, 5);
  platform::FileHandle third;
  ASSERT_TRUE(third.Open(platform::ToOsPath(GetStartDir() + "/capture/gone.bmp"), platform::FileOpen::ReadWrite));
  ASSERT_TRUE(platform::TryLockFile(third.Fd(), true));
  field->CaptureTick();
  // The open handle keeps its lock although the name is gone. The clock does not move here, so the
  // wait can end only because the file is missing, not through the time limit.
  DeleteFile(GetStartDir() + "/capture/gone.bmp");
  field->PollCapturedFile();
  EXPECT_FALSE(field->WaitingForFile());
  EXPECT_EQ(StoredSize(), (std::pair<int, int>{0, 0}));
}

// Colour depth decides first. Among the deepest formats a later one replaces the chosen one only
// if it is both wider and higher. In the second case 1280 x 720 drops out with its 16 bits, and
// 640 x 480 beats 320 x 240, giving index 1.
TEST(CaptureFormat, TheLargestOfTheDeepestFormatsInListOrder) {
  // Adds only a constructor, so that the cases can be written in braces. It has no data of its
  // own, so nothing is lost when the call below copies the elements into plain records.
  struct F : TVideoFormatRecord {
    F(int w, int h, int bits) {
      Width = w;
      Height = h;
      BitsPerPixel = bits;
    }
  };
  struct TCase {
    std::vector<F> Formats;
    // An index into Formats, or -1 when the list is empty.
    int Chosen;
  } cases[] = {
      {{}, -1},
      {{{320, 240, 24}, {640, 480, 24}, {1280, 720, 16}}, 1},
      {{{640, 480, 16}, {320, 240, 32}, {1600, 1200, 24}}, 1},      // the only 32-bit one
      {{{640, 480, 24}, {800, 400, 24}, {1024, 768, 24}}, 2},       // 800 x 400 is not higher than 480
      {{{640, 480, 24}, {640, 600, 24}}, 0},                        // the same width does not exceed
      {{{0, 0, 24}, {0, 0, 24}}, 0},                                // none exceeds 0 x 0: the first
  };
  for (const auto& c : cases)
    EXPECT_EQ(ChooseCaptureFormat(std::vector<TVideoFormatRecord>(c.Formats.begin(), c.Formats.end())), c.Chosen);
}

TEST_F(ImageFieldTest, TheCameraDialogGrabsAFrameCutToTheLimits) {
  // No device: the dialog fails with the message.
  try {
    // The constructor itself throws, so no dialog exists afterwards and none has to be freed.
    TImageCamCaptureDialog d(nullptr, 0, 0);
    ADD_FAILURE() << "no camera, yet the dialog opened";
  } catch (const EKxException& e) {
    EXPECT_EQ(std::string(e.what()), std::string(kNoCameraText));
  }

  testing::TScriptedV4l2Kernel kernel(
      {{"/dev/video0", "Camera", true,
        {{V4L2_PIX_FMT_RGB24, {{320, 240}, {800, 600}}, 30}, {V4L2_PIX_FMT_YUYV, {{640, 480}}, 30}}, {}, 128}});
  platform::TV4l2Driver driver(kernel);
  platform::TScopedVideoCaptureDriver installed(&driver);
  // The limits of 400 x 300 have the proportion of the 800 x 600 frame, so nothing is cut off and
  // the picture is just halved.
  auto* dialog = new TImageCamCaptureDialog(form, 400, 300);
  dialog->SetParent(form);
  // The first show picks the format and starts the preview. 800 x 600 in RGB24 wins over the
  // smaller size of equal depth and over YUYV, which has only 16 bits per pixel.
  dialog->FirstShow();
  TVideoFormatRecord current;
  ASSERT_TRUE(ImageVideoCapture().GetCurrentFormat(current));
  EXPECT_EQ(FormatToText(current), "800x600x24b (RGB24)");
  EXPECT_TRUE(ImageVideoCapture().Previewing());
  {
    // The camera keeps sending frames while OK waits for one.
    std::atomic<bool> stop{false};
    // Apply blocks until a frame arrives, so the frames have to come from another thread. The stop
    // flag is atomic because one thread writes it while the other reads it.
    std::thread camera([&] {
      while (!stop) {
        // One complete RGB24 frame: 800 * 600 * 3 = 1,440,000 bytes.
        kernel.PushFrame("/dev/video0", std::vector<uint8_t>(800 * 600 * 3, 200));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
    dialog->Apply();
    stop = true;
    // The thread uses stop and the kernel by reference, so it must have ended before the block is
    // left.
    camera.join();
  }
  ASSERT_TRUE(dialog->HasBitmap());
  EXPECT_EQ(dialog->Bitmap().Width, 400);
  EXPECT_EQ(dialog->Bitmap().Height, 300);

  ImageVideoCapture().StopPreview();  // nothing previewed: the grab is refused
  try {
    dialog->Apply();
    ADD_FAILURE() << "a refused grab passed";
  } catch (const EKxException& e) {
    EXPECT_EQ(std::string(e.what()), std::string(kGrabRefusedText));
  }
  ASSERT_TRUE(ImageVideoCapture().StartPreview());
  // Installed only now: the successful grab above ran on the ordinary clock, while this wait has
  // to run out without costing real seconds.
  platform::TFixedClock clock;  // no frame comes: 3000 ms on the clock, then the second message
  platform::TScopedClock scoped(&clock);
  try {
    dialog->Apply();
    ADD_FAILURE() << "a frame that never came passed";
  } catch (const EKxException& e) {
    EXPECT_EQ(std::string(e.what()), std::string(kGrabTimeoutText));
  }
  // Shows that the grab gave up only after the whole limit, not at the first missing frame.
  EXPECT_GE(clock.Elapsed(), kCameraFrameWaitLimit);
  // Freed by hand while the kernel still exists, so that the end of streaming can be checked on
  // it.
  dialog->Free();
  EXPECT_FALSE(kernel.Streaming("/dev/video0"));  // the preview stopped with the dialog
  FreeImageVideoCapture();  // the control holds the device open: it goes before the device's kernel
  EXPECT_EQ(kernel.OpenHandles(), 0);
}

TEST_F(ImageFieldTest, TheImageColumnLogsABrokenPictureAndLeavesTheCellEmpty) {
  RegisterGridImageColumn();
  TDGridImage column(nullptr);
  column.SetSession(&entities);
  column.SetDataSource(ds);
  column.SetDataPart(std::make_unique<TImageTestPart>(nullptr));
  EXPECT_EQ(column.GetImageBorder(), 2);
  EXPECT_EQ(column.KindAction()->GetShortCut(0), platform::ShortCut(platform::VK_F3, 0));
  TGridCell cell;
  auto* part = static_cast<TImageTestPart*>(column.GetDataPart());
  part->EnsureValue();
  auto atom = std::make_unique<TAtomExternal>();
  atom->SetData("broken!!", 8);
  part->CurrentValue()->SetValue(std::move(atom));
  testing::TLogCapture log;
  // The cell starts with an old image, so finding it empty proves that FillCell cleared it and did
  // not merely leave an empty cell alone.
  cell.GetImage().SetImageAddr("view");
  // A picture that cannot be read must not raise an error here: the fault goes to the log and the
  // cell can still be drawn.
  column.FillCell(cell, 0);
  EXPECT_TRUE(cell.GetImage().IsEmpty());
  const auto lines = log.Get();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
    return l.starts_with("TDGridImage: Ошибка при загрузке изображения");
  }));
}

TEST_F(ImageFieldTest, TheImageColumnsBorderIsReachedThroughTheRegisteredAdapter) {
  RegisterGridImageColumn();
  TDGridImage column(nullptr);
  std::vector<std::unique_ptr<TComPropAdapter>> adapters = AdaptersFor(column);
  ASSERT_EQ(adapters.size(), 1u);
  TComPropAdapter& adapter = *adapters[0];
  // The entry's Id is the key for both GetValue and SetValue, so the adapter can be used without
  // knowing the column's own methods.
  const std::vector<TComPropCustom> entries = adapter.Entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].Id, "73FD18C649E644C6BCD0694518A055EB");
  EXPECT_EQ(entries[0].Kind, cpkInteger);
  EXPECT_EQ(adapter.GetValue(column, entries[0].Id), kGridImageDefaultBorder);
  adapter.SetValue(column, entries[0].Id, 5);
  EXPECT_EQ(column.GetImageBorder(), 5);
  // One value below the range, one just above it and one beyond 32 bits. Cut to 32 bits, 2^40
  // would become 0 and no longer look too large, so the range has to be checked on the full value.
  for (int64_t bad : {int64_t{-1}, int64_t{kGridImageMaxBorder} + 1, int64_t{1} << 40})
    EXPECT_EQ(MessageOf([&] { adapter.SetValue(column, entries[0].Id, bad); }), std::string(kGridImageBorderRange)) << bad;
  EXPECT_EQ(column.GetImageBorder(), 5) << "a refused value changes nothing";
  // rfind from position 0 is a test for a prefix: the message may go on after the fixed text.
  EXPECT_EQ(MessageOf([&] { adapter.GetValue(column, "00000000000000000000000000000000"); }).rfind(std::string(kUnknownPropEntry), 0), 0u);
  // A different column class gets an empty list, so the border entry does not appear for it.
  TDGridEdit other(nullptr);
  EXPECT_TRUE(AdaptersFor(other).empty()) << "other columns are not served";
}

}  // namespace
}  // namespace kx
