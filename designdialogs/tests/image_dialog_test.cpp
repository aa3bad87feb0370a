// The image dialog: the store tree and the thumbnails, picker and browser modes, the commands over the
// stores (imports, export, folders, deleting and copying), the preview's animation and scale, the kept
// state, and the thumbnail grid's geometry and keys.
#include "designdialogs/image_dialog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "controls/kx_edit.h"
#include "controls/kx_menu.h"
#include "controls/kx_tree.h"
#include "controls/message_box.h"
#include "controls/progress_dialog.h"
#include "designdialogs/designdialogs_library.h"
#include "designdialogs/image_browser.h"
#include "designdialogs/image_import_dialog.h"
#include "scenario/design_dialogs.h"
#include "scenario/transport.h"  // completes the application's connection type
#include "designdialogs/tests/image_dialog_fixture.h"
#include "foundation/file_services.h"
#include "platform/ui/messages.h"
#include "values/picture_codecs.h"

namespace kx::test {
namespace {

using platform::VK_DELETE;
using platform::VK_DOWN;
using platform::VK_LEFT;
using platform::VK_RIGHT;
using platform::VK_UP;

class ImageDialogTest : public ImageDialogFixture {
 protected:
  static std::vector<std::string> Sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
  }
  static std::string ItemText(TKxCustomTreeItem* item) { return dynamic_cast<TKxTreeItem*>(item)->Text(); }
  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static std::string CellBytes(const TCell* cell) {
    return std::string(reinterpret_cast<const char*>(cell), GetCellSize(cell));
  }
};

TEST_F(ImageDialogTest, TheTreeShowsEveryRegisteredStoreWithItsFoldersAndTheListItsImages) {
  TKxImageDialog* d = Browser();
  TKxTree* tree = d->Tree();
  // Slots 1 and 3 hold no store and give no node.
  ASSERT_EQ(tree->Items().Count(), 2);
  EXPECT_EQ(ItemText(tree->Items().GetItem(0)), "Система"_cp);
  TKxCustomTreeItem* colNode = tree->Items().GetItem(1);
  EXPECT_EQ(ItemText(colNode), "Коллекция"_cp);
  EXPECT_EQ(d->NodeStore(colNode), 4);
  EXPECT_EQ(d->NodePath(colNode), "");
  TKxCustomTreeItem* small = d->FindNode(4, "Icons\\Small");
  ASSERT_NE(small, nullptr);
  EXPECT_EQ(ItemText(small), "Small");
  // The first store is selected at the first show: its root images are listed.
  EXPECT_EQ(d->CurrentStore(), 2);
  EXPECT_EQ(Names(*d->List()), std::vector<std::string>{"ok"});
  // The store's own node lists the images in its root; a cell that is no picture gives an empty thumbnail.
  tree->SelectItem(colNode);
  Run();
  EXPECT_EQ(Sorted(Names(*d->List())), (std::vector<std::string>{"anim", "bad", "red"}));
  EXPECT_EQ(d->List()->Item(IndexOf(*d->List(), "bad")).Image->GetPartCount(), 0);
  const TKxImageSource red = d->List()->Item(IndexOf(*d->List(), "red")).Image->GetPart(0).GetSource();
  EXPECT_EQ(red.StoreIndex, 4);
  EXPECT_EQ(red.Name, "red");
  tree->SelectItem(d->FindNode(4, "Icons"));
  Run();
  ASSERT_EQ(Names(*d->List()), std::vector<std::string>{"blue"});
  EXPECT_EQ(d->List()->Item(0).Image->GetPart(0).GetSource().Name, "Icons\\blue");
  // The status line names the store's prefix, the image and its size.
  d->List()->SetSelected(0);
  EXPECT_EQ(d->Status()->Text().Text(), "col>blue, 16x16");
  d->List()->SetSelected(-1);
  EXPECT_EQ(d->Status()->Text().Text(), "");
  // A store list shows those stores only, in their order.
  TKxImageDialog* only = Browser({4});
  ASSERT_EQ(only->Tree()->Items().Count(), 1);
  EXPECT_EQ(only->NodeStore(only->Tree()->Items().GetItem(0)), 4);
  d->Free();
  only->Free();
  Run();
}

TEST_F(ImageDialogTest, ThePickerEndsWithTheChosenThumbnailAndTheBrowserHasNoOk) {
  auto* picker = new TKxImageDialog(form);
  picker->AddStore(4);
  picker->SetParent(desktop);
  // Before a thumbnail is selected OK is disabled.
  EXPECT_FALSE(picker->DialogAction(TKxCustomDialog::daOk)->Enabled());
  auto clickCell = [&](const std::string& name) {
    const TRect cell = picker->List()->CellRect(IndexOf(*picker->List(), name));
    backend->Click(picker->List()->ClientPanel().ClientToScreen(TPoint{cell.Left + 20, cell.Top + 20}));
  };
  Steps({[&] { clickCell("red"); },
         [&] { backend->TypeText("x"); },  // any typed character chooses
         [&] { picker->SetModalResult(2); }});  // (ends the run should the character not)
  EXPECT_TRUE(picker->Execute());
  StopSteps();
  ASSERT_NE(picker->GetSelectedImage(), nullptr);
  EXPECT_EQ(picker->GetSelectedImage()->GetPart(0).GetSource().Name, "red");
  EXPECT_EQ(picker->Name(), "TKxImageDialog_4");
  picker->Free();
  Run();

  TKxImageDialog* browser = Browser();
  EXPECT_FALSE(browser->DialogAction(TKxCustomDialog::daOk)->Visible());
  EXPECT_FALSE(browser->DialogAction(TKxCustomDialog::daOk)->Enabled());
  EXPECT_EQ(browser->DialogAction(TKxCustomDialog::daCancel)->Caption(), "Закрыть"_cp);
  EXPECT_EQ(browser->Name(), "TKxImageDialog_");
  browser->List()->SetSelected(0);
  EXPECT_FALSE(browser->DialogAction(TKxCustomDialog::daOk)->Enabled());
  // A double click on a thumbnail does nothing in the browser.
  backend->DoubleClick(browser->List()->ClientToScreen(TPoint{20, 20}));
  Run();
  EXPECT_TRUE(browser->Visible());
  EXPECT_EQ(browser->ModalResult(), 0);
  browser->Free();
  Run();
}

// A registry store that notes the progress window at each write and can refuse deletes (a read-only store).
class TWatchedStore : public TImageRegStore {
 public:
  TWatchedStore(TWinControl* mainForm) : TImageRegStore("TestWatched", "Watched", "wat"), mainForm_(mainForm) {}
  void WriteImage(const TCell* cell, std::string_view name) override {
    for (int i = 0; i < mainForm_->ControlCount(); ++i)
      if (auto* p = dynamic_cast<TKxProgressDialog*>(mainForm_->Controls(i)); p && p->Visible())
        Progress.push_back({p->GetDone(), p->GetTotal()});
    Written.emplace_back(name);
    TImageRegStore::WriteImage(cell, name);
  }
  void DeleteImage(std::string_view name) override {
    if (ReadOnly) RaiseKxError("Хранилище только для чтения"_cp);
    TImageRegStore::DeleteImage(name);
  }
  std::vector<std::pair<int32_t, int32_t>> Progress;  // (done, total) at each write
  std::vector<std::string> Written;
  bool ReadOnly = false;

 private:
  TWinControl* mainForm_;
};

// Runs a command as a click would: its error goes where the program shows errors.
void RunCommand(TKxAction* action, std::vector<std::string>& shown) {
  try {
    action->Execute();
  } catch (const std::exception& e) {
    shown.push_back(e.what());
  }
}

TEST_F(ImageDialogTest, SimpleImportWritesEachReadableFileInOrderAndNamesTheSkippedOnes) {
  auto owned = std::make_unique<TWatchedStore>(form);
  TWatchedStore* store = owned.get();
  ImageMan().RegisterStore(std::move(owned), 3);
  Put(*store, "old", kx::testing::MakeSolidImageCell(8, 8, 0, 0, 255, 255));
  store->Written.clear();
  TKxImageDialog* d = Browser({3});
  TPicture picture;
  picture.Allocate(5, 3, 24);
  const std::string sun = (tmp.Path() / "sun.png").string(), moon = (tmp.Path() / "moon.png").string();
  const std::string broken = (tmp.Path() / "broken.png").string(), gone = (tmp.Path() / "gone.png").string();
  std::ofstream(sun, std::ios::binary) << EncodePng(picture);
  std::ofstream(moon, std::ios::binary) << EncodePng(picture);
  std::ofstream(broken, std::ios::binary) << "not a picture";
  PictureFilesHook() = [&](std::vector<std::string>& files) {
    files = {sun, broken, moon};
    return true;
  };
  RunCommand(d->ImageAction(TKxImageDialog::iaSimpleImport), shownErrors);
  Run();
  EXPECT_EQ(store->Written, (std::vector<std::string>{"sun", "moon"}));
  // The progress window ran over the three files: it was at the first and the third at the two writes.
  EXPECT_EQ(store->Progress, (std::vector<std::pair<int32_t, int32_t>>{{0, 3}, {2, 3}}));
  EXPECT_EQ(Sorted(Names(*d->List())), (std::vector<std::string>{"moon", "old", "sun"}));
  TCellPtr cell(store->ReadImage("moon"));
  TKxBitmap bitmap(cell.get());
  EXPECT_EQ(bitmap.Width, 5);
  EXPECT_EQ(bitmap.Height, 3);
  EXPECT_THROW(store->ReadImage("broken"), EKxException);
  // One notice after the loop names the skipped file; the list was refilled before it.
  ASSERT_EQ(shownErrors.size(), 1u);
  EXPECT_EQ(shownErrors[0].rfind(std::string(kImportSkippedFiles), 0), 0u) << ToUtf8(shownErrors[0]);
  EXPECT_NE(shownErrors[0].find("broken.png"), std::string::npos);
  EXPECT_EQ(shownErrors[0].find("sun.png"), std::string::npos);

  // A file that vanished before it was read is skipped as well and named.
  shownErrors.clear();
  store->Written.clear();
  PictureFilesHook() = [&](std::vector<std::string>& files) {
    files = {gone, sun};
    return true;
  };
  RunCommand(d->ImageAction(TKxImageDialog::iaSimpleImport), shownErrors);
  Run();
  EXPECT_EQ(store->Written, std::vector<std::string>{"sun"});
  ASSERT_EQ(shownErrors.size(), 1u);
  EXPECT_NE(shownErrors[0].find("gone.png"), std::string::npos);

  // Cancelling the choice writes nothing.
  shownErrors.clear();
  store->Written.clear();
  PictureFilesHook() = [](std::vector<std::string>&) { return false; };
  RunCommand(d->ImageAction(TKxImageDialog::iaSimpleImport), shownErrors);
  EXPECT_TRUE(store->Written.empty());
  EXPECT_TRUE(shownErrors.empty());
  d->Free();
  Run();
}

TEST_F(ImageDialogTest, ADeleteTheStoreRefusesKeepsTheThumbnailAndShowsTheError) {
  auto owned = std::make_unique<TWatchedStore>(form);
  TWatchedStore* store = owned.get();
  ImageMan().RegisterStore(std::move(owned), 3);
  Put(*store, "keep", kx::testing::MakeSolidImageCell(8, 8, 0, 0, 255, 255));
  TKxImageDialog* d = Browser({3});
  ASSERT_EQ(Names(*d->List()), std::vector<std::string>{"keep"});
  d->List()->SetSelected(0);
  store->ReadOnly = true;
  RunCommand(d->ImageAction(TKxImageDialog::iaDeleteImage), shownErrors);
  Run();
  EXPECT_EQ(Names(*d->List()), std::vector<std::string>{"keep"});
  ASSERT_EQ(shownErrors.size(), 1u);
  EXPECT_EQ(shownErrors[0], std::string("Хранилище только для чтения"_cp));
  TCellPtr still(store->ReadImage("keep"));
  EXPECT_NE(still.get(), nullptr);
  // A store that deletes: the thumbnail goes with the image.
  store->ReadOnly = false;
  d->List()->SetSelected(0);
  RunCommand(d->ImageAction(TKxImageDialog::iaDeleteImage), shownErrors);
  Run();
  EXPECT_EQ(d->List()->Count(), 0);
  EXPECT_THROW(store->ReadImage("keep"), EKxException);
  d->Free();
  Run();
}

TEST_F(ImageDialogTest, ExportWritesEveryThumbnailAsItsCellByteForByte) {
  TKxImageDialog* d = Browser({4});
  const auto out = tmp.Path() / "out";
  std::filesystem::create_directory(out);
  ExportFolderHook() = [&](std::string& folder) {
    folder = out.string();
    return true;
  };
  d->Tree()->SelectItem(d->FindNode(4, "Icons"));
  Run();
  d->ImageAction(TKxImageDialog::iaExport)->Execute();
  TCellPtr blue(col->ReadImage("Icons\\blue"));
  EXPECT_EQ(ReadFile((out / "blue.kxi").string()), CellBytes(blue.get()));
  // A thumbnail without a store address (a cell that is no picture) stops the export with its error.
  d->Tree()->SelectItem(d->FindNode(4, ""));
  Run();
  EXPECT_THROW(d->Export(), EKxException);
  d->Free();
  Run();
}

TEST_F(ImageDialogTest, FoldersAreCreatedAndDeletedButAStoreRootIsNeverCleared) {
  TKxImageDialog* d = Browser({4});
  d->Tree()->SelectItem(d->FindNode(4, "Icons"));
  Run();
  Steps({[&] { backend->TypeText("New"); }, [&] { backend->PressKey(platform::VK_RETURN, ssCtrl); }});
  d->CreateFolder();
  StopSteps();
  TKxCustomTreeItem* created = d->FindNode(4, "Icons\\New");
  ASSERT_NE(created, nullptr);
  EXPECT_EQ(d->Tree()->GetSelectedItem(), created);
  TImageItemEnumRec entry;
  col->EnumInit("Icons", entry);
  std::vector<std::string> folders;
  while (col->EnumNext(entry))
    if (entry.IsFolder) folders.push_back(entry.Name);
  col->EnumDone(entry);
  EXPECT_EQ(Sorted(folders), (std::vector<std::string>{"New", "Small"}));
  // Deleting the folder drops its node and clears the selection.
  d->DeleteFolder();
  EXPECT_EQ(d->FindNode(4, "Icons\\New"), nullptr);
  EXPECT_EQ(d->Tree()->GetSelectedItem(), nullptr);
  // The store's own node is refused and everything stays.
  d->Tree()->SelectItem(d->FindNode(4, ""));
  EXPECT_THROW(d->DeleteFolder(), EKxException);
  EXPECT_NE(d->FindNode(4, "Icons"), nullptr);
  TCellPtr still(col->ReadImage("red"));
  EXPECT_NE(still, nullptr);
  d->Free();
  Run();
}

TEST_F(ImageDialogTest, DeletingAndCopyingImagesGoThroughTheStores) {
  TKxImageDialog* d = Browser();
  d->Tree()->SelectItem(d->FindNode(4, ""));
  Run();
  const int32_t red = IndexOf(*d->List(), "red");
  d->List()->SetSelected(red);
  // Copying into another store's root and into a folder; the list is not refilled.
  d->CopyImageTo(d->FindNode(2, ""));
  d->CopyImageTo(d->FindNode(4, "Icons\\Small"));
  TCellPtr original(col->ReadImage("red"));
  TCellPtr inSys(sys->ReadImage("red"));
  TCellPtr inSmall(col->ReadImage("Icons\\Small\\red"));
  EXPECT_EQ(CellBytes(inSys.get()), CellBytes(original.get()));
  EXPECT_EQ(CellBytes(inSmall.get()), CellBytes(original.get()));
  // The copy menu lists every store and folder under "Копировать сюда".
  d->ImageMenuPopup();
  EXPECT_TRUE(d->CopyMenu()->Enabled());
  EXPECT_EQ(d->CopyMenu()->Count(), 2);
  // The Delete key deletes the selected image; the selection stays at its index.
  const int32_t before = d->List()->Count();
  d->List()->SetFocus();
  Run();
  // The arrows move within the grid inside the dialog; they do not move the focus away.
  d->List()->SetSelected(1);
  Key(VK_LEFT);
  EXPECT_EQ(d->List()->Selected(), 0);
  EXPECT_TRUE(d->List()->Focused());
  d->List()->SetSelected(red);
  Key(VK_DELETE);
  EXPECT_EQ(d->List()->Count(), before - 1);
  EXPECT_EQ(IndexOf(*d->List(), "red"), -1);
  EXPECT_EQ(d->List()->Selected(), std::min(red, before - 2));
  EXPECT_THROW(col->ReadImage("red"), EKxException);
  d->List()->SetSelected(-1);
  d->ImageMenuPopup();
  EXPECT_FALSE(d->CopyMenu()->Enabled());
  d->Free();
  Run();
}

TEST_F(ImageDialogTest, ThePreviewPlaysAnimationsAndStopsForStillImages) {
  TKxImageDialog* d = Browser({4});
  d->Tree()->SelectItem(d->FindNode(4, ""));
  Run();
  d->List()->SetSelected(IndexOf(*d->List(), "anim"));
  EXPECT_EQ(d->AnimationInterval(), 100u);  // 10 frames a second
  d->AnimationTick();
  EXPECT_EQ(d->FrameIndex(), 1);
  d->AnimationTick();
  EXPECT_EQ(d->FrameIndex(), 0);  // looping wraps
  // Back and forth turns at either end.
  Put(*col, "bounce", kx::testing::MakeTestImageCell(8, 8, 0, 3, 0, 0, 0, kAnimBackAndForth));
  d->FillList();
  d->List()->SetSelected(IndexOf(*d->List(), "bounce"));
  EXPECT_EQ(d->AnimationInterval(), 1000u);  // no speed: once a second
  std::vector<int32_t> frames;
  for (int i = 0; i < 5; ++i) {
    d->AnimationTick();
    frames.push_back(d->FrameIndex());
  }
  EXPECT_EQ(frames, (std::vector<int32_t>{1, 2, 1, 0, 1}));
  // A still image stops the timer; a 16 x 16 image is enlarged to fill the preview, keeping its shape.
  d->List()->SetSelected(IndexOf(*d->List(), "red"));
  EXPECT_EQ(d->AnimationInterval(), 0u);
  EXPECT_EQ(d->FrameIndex(), 0);
  const TRect area = d->Preview()->GetContentRect().Inflate(-5, -5);
  const TRect drawn = d->Preview()->ImageRect({16, 16});
  EXPECT_EQ(drawn.Width(), drawn.Height());
  EXPECT_EQ(drawn.Width(), std::min(area.Width(), area.Height()));
  EXPECT_TRUE(d->Preview()->ImageRect({0, 16}).IsEmpty());
  d->Free();
  Run();
}

TEST_F(ImageDialogTest, TheStoreFolderAndThumbnailAreKeptPerSetOfStores) {
  TKxImageDialog* d = Browser({4});
  d->Tree()->SelectItem(d->FindNode(4, "Icons"));
  Run();
  d->List()->SetSelected(0);
  d->Free();
  Run();
  d = Browser({4});
  EXPECT_EQ(d->CurrentStore(), 4);
  EXPECT_EQ(d->CurrentPath(), "Icons");
  EXPECT_EQ(d->List()->Selected(), 0);
  d->Free();
  Run();
  // Another set of stores has its own state: the first store, nothing kept.
  d = Browser({2, 4});
  EXPECT_EQ(d->CurrentStore(), 2);
  d->Free();
  Run();
  // Kept state of a store that is gone selects nothing and lists nothing.
  d = Browser({4});
  d->Tree()->SelectItem(d->FindNode(4, "Icons\\Small"));
  Run();
  d->Free();
  Run();
  col->DeleteFolder("Icons\\Small");
  d = Browser({4});
  EXPECT_EQ(d->Tree()->GetSelectedItem(), nullptr);
  EXPECT_EQ(d->List()->Count(), 0);
  d->Free();
  Run();
}

TEST_F(ImageDialogTest, TheGridLaysCellsInColumnsAndMovesTheSelectionByArrows) {
  auto* list = new TKxImageList(form);
  list->SetParent(desktop);
  list->SetBounds(0, 0, 30, 100);
  Run();
  EXPECT_EQ(list->Columns(), 1);  // narrower than a cell: still one column
  list->SetBounds(0, 0, 130 + (list->Width() - list->ClientPanel().ClientWidth()), 200);
  Run();
  ASSERT_EQ(list->Columns(), 3);
  for (int i = 0; i < 7; ++i) list->Add(std::make_unique<TKxImage>(), std::make_unique<TIconInfo>("i", 4));
  EXPECT_EQ(list->CellRect(4), (TRect{40, 40, 80, 80}));
  EXPECT_EQ(list->ItemAt({45, 45}), 4);
  EXPECT_EQ(list->ItemAt({125, 5}), -1);  // beyond the columns
  EXPECT_EQ(list->ItemAt({45, 85}), -1);  // row 2, column 1: item 7 does not exist
  list->SetFocus();
  Run();
  EXPECT_EQ(list->Selected(), 0);  // the focus selects the first item
  struct TCase {
    uint16_t Key;
    int32_t Expected;
  } cases[] = {{VK_RIGHT, 1}, {VK_DOWN, 4}, {VK_DOWN, 6}, {VK_RIGHT, 6}, {VK_UP, 3}, {VK_LEFT, 2}, {VK_UP, 0}, {VK_LEFT, 0}};
  for (const TCase& c : cases) {
    Key(c.Key);
    EXPECT_EQ(list->Selected(), c.Expected) << c.Key;
  }
  // A press selects the cell under the pointer.
  backend->Click(list->ClientPanel().ClientToScreen(TPoint{85, 45}));
  Run();
  EXPECT_EQ(list->Selected(), 5);
  // Removing the last item moves the selection to the new last one.
  list->SetSelected(6);
  list->RemoveItem(6);
  EXPECT_EQ(list->Selected(), 5);
}

TEST_F(ImageDialogTest, TheGridsCellsGrowWithTheScreensScale) {
  auto* list = new TKxImageList(form);
  list->SetParent(desktop);
  list->SetBounds(0, 0, 130, 200);
  for (int i = 0; i < 7; ++i) list->Add(std::make_unique<TKxImage>(), std::make_unique<TIconInfo>("i", 4));
  list->ScaleBy(2, 1);
  Run();
  EXPECT_EQ(list->CellSide(), 2 * kImageCellSide);
  // Twice as wide, the grid lays cells twice as large, and a point finds its cell among them.
  const int32_t columns = list->ClientPanel().ClientWidth() / (2 * kImageCellSide);
  ASSERT_GE(columns, 2);
  EXPECT_EQ(list->Columns(), columns);
  EXPECT_EQ(list->CellRect(1), (TRect{80, 0, 160, 80}));
  EXPECT_EQ(list->ItemAt({85, 5}), 1);
  EXPECT_EQ(list->ItemAt({5, 85}), columns);
}

TEST_F(ImageDialogTest, AdvancedImportWritesTheCutFramesIntoTheCurrentFolder) {
  TKxImageDialog* d = Browser({4});
  d->Tree()->SelectItem(d->FindNode(4, "Icons"));
  Run();
  TPicture picture;
  picture.Allocate(12, 4, 24);
  const std::string png = (tmp.Path() / "strip.png").string();
  std::ofstream(png, std::ios::binary) << EncodePng(picture);
  auto running = [this]() -> TKxImageImportDialog* {
    for (int i = 0; i < desktop->ControlCount(); ++i)
      if (auto* dialog = dynamic_cast<TKxImageImportDialog*>(desktop->Controls(i))) return dialog;
    ADD_FAILURE() << "no import dialog is running";
    return nullptr;
  };
  Steps({[&] { running()->LoadPictureFile(png); },
         [&] { running()->FrameCountEdit()->Text().SetText("4"); },
         [&] { backend->PressKey(platform::VK_RETURN, ssCtrl); }});
  d->AdvancedImport();
  StopSteps();
  TCellPtr cell(col->ReadImage("Icons\\strip"));
  TKxBitmap frames(cell.get());
  EXPECT_EQ(frames.Width, 3);
  EXPECT_EQ(frames.FrameCount, 4);
  EXPECT_EQ(Sorted(Names(*d->List())), (std::vector<std::string>{"blue", "strip"}));  // the list is refilled
  d->Free();
  Run();
}

TEST_F(ImageDialogTest, TheStatisticsWindowShowsTheCachesAndTheLiveImages) {
  TKxImageDialog* d = Browser({4});
  d->ShowStatistics();
  Run();
  TKxImageStateDialog* stats = nullptr;
  for (int i = 0; i < form->ControlCount(); ++i)
    if (auto* w = dynamic_cast<TKxImageStateDialog*>(form->Controls(i))) stats = w;
  ASSERT_NE(stats, nullptr);
  EXPECT_EQ(stats->OpenNowField()->Text().Text(), std::to_string(ImageMan().LiveImages()));
  EXPECT_EQ(stats->SourcePanel()->ObjectsField()->Text().Text(),
            std::to_string(ImageMan().Sources().Cache().ObjectCount()));
  EXPECT_NE(stats->SourcePanel()->ObjectsField()->Text().Text(), "0");  // the thumbnails loaded their sources
  stats->Free();
  d->Free();
  Run();
}

TEST_F(ImageDialogTest, TheBrowserCommandIsCtrlIAndOpensEveryStoreUntilClosed) {
  auto* plugin = new TImageBrowserPlugin(form);
  TKxAction* action = plugin->BrowserAction();
  EXPECT_EQ(action->ShortCut(), platform::ShortCut('I', ssCtrl));
  EXPECT_EQ(action->Caption(), "Браузер икон"_cp);
  EXPECT_EQ(action->ImageName(), "image::::view");
  EXPECT_FALSE(action->Enabled());  // until a designer's session starts
  TKxImageDialog* browser = plugin->OpenBrowser();
  Run();
  EXPECT_TRUE(browser->Visible());
  EXPECT_EQ(browser->Tree()->Items().Count(), 2);
  EXPECT_FALSE(browser->DialogAction(TKxCustomDialog::daOk)->Visible());
  // "Закрыть" closes and frees the window.
  browser->DialogAction(TKxCustomDialog::daCancel)->Execute();
  Run();
  EXPECT_FALSE(IsLivePanel(browser));
  delete plugin;
}

TEST_F(ImageDialogTest, TheBitmapFileOfTheDesignDialogsIsTheImageOverWhiteAtTheSize) {
  TKxImage image;
  image.GetMainPart().SetAddress({4, "red"});
  const std::string path = (tmp.Path() / "icon.dat").string();
  ASSERT_TRUE(DesignDialogsOfLibrary().Offers(TDesignDialog::BitmapFile));
  DesignDialogsOfLibrary().WriteBitmapFile(image, path, 20, 10);
  const TPicture picture = DecodeBmp(ReadFile(path));
  EXPECT_EQ(picture.Width, 20);
  EXPECT_EQ(picture.Height, 10);
  const uint8_t* middle = picture.Row(5) + 10 * 4;
  EXPECT_GE(middle[2], 0xF0);  // red, as scaling leaves it
  EXPECT_LE(middle[1], 0x10);
  EXPECT_EQ(image.GetMainPart().GetSource().Name, "red");  // the caller's image is untouched
}

}  // namespace
}  // namespace kx::test
