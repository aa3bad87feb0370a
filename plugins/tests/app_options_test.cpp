// The options dialog and its desktop pages: the option-page registry keeps registration order and only
// descendants of the page base; Ctrl+Alt+O opens one dialog with a page per available class and stays
// disabled while it is open; the desktop page loads and saves the system painter always and the user's
// only with a session, and both survive what they must; the desktop's right-click menu appears only in
// run mode for a plain right click; a file that is no picture leaves the picture and says why.
#include <filesystem>
#include <fstream>

#include "controls/button.h"
#include "controls/desktop_painter.h"
#include "controls/desktop_panel.h"
#include "controls/dialogs.h"
#include "controls/kx_action.h"
#include "controls/kx_menu.h"
#include "controls/tab_control.h"
#include "foundation/config.h"
#include "platform/ui/messages.h"
#include "platform/wallpaper.h"
#include "plugins/app_options_plugin.h"
#include "plugins/desktop_options.h"
#include "scenario/app_options.h"
#include "scenario/client_session.h"
#include "scenario/main_form.h"
#include "scenario/toolbars.h"
#include "values/component_saver.h"
#include "scenario/tests/session_fixture.h"
#include "values/jpeg_codec.h"

namespace kx::testing {
namespace {

namespace fs = std::filesystem;

// Inherits IsAvailable unchanged, and the dialog test expects it to get a page, so it stands for
// an ordinary available class.
class TProbeOptPage : public TAppOptPropPanelCustom {
  KX_CLASS(TProbeOptPage, TAppOptPropPanelCustom)
 public:
  explicit TProbeOptPage(platform::TComponent* owner) : TAppOptPropPanelCustom(owner) { Caption = "probe"; }
};

// Its static IsAvailable refuses, and the constructor counts instances. The count is static
// because no instance is expected to exist that could be asked, so it carries over from test to
// test until SetUp sets it to 0.
class TUnavailableOptPage : public TAppOptPropPanelCustom {
  KX_CLASS(TUnavailableOptPage, TAppOptPropPanelCustom)
 public:
  explicit TUnavailableOptPage(platform::TComponent* owner) : TAppOptPropPanelCustom(owner) { ++Made; }
  static bool IsAvailable() { return false; }
  static inline int Made = 0;
};

// Derives from the general property panel and not from TAppOptPropPanelCustom. Only its class
// reference is used, as an entry the registry has to refuse.
class TPlainPanel : public TKxPropPanelCustom {
  KX_CLASS(TPlainPanel, TKxPropPanelCustom)
 public:
  using TKxPropPanelCustom::TKxPropPanelCustom;
};

class AppOptionsTest : public SessionFixture {
 protected:
  // The application is not made here: a test first registers the pages it wants and then calls
  // MakeInitializedApp. The plugin classes must be known by then, because the tests look both
  // plugins up in the finished application.
  void SetUp() override {
    SessionFixture::SetUp();
    StartAppOptPages();
    PluginClasses().RegisterClasses({&TAppOptionsPlugin::StaticClass(), &TDesktopUserOptPlugin::StaticClass()});
    TUnavailableOptPage::Made = 0;
  }
  // The page registry ends last. AppOptPages() throws once the registry has ended, so it stays up
  // while the base fixture tears down.
  void TearDown() override {
    SessionFixture::TearDown();
    EndAppOptPages();
  }
  // Needs an application, so it is called only after MakeInitializedApp. The plugin is looked up
  // at each call and not kept, since Restart replaces the application; the result is null when the
  // plugin is missing.
  TAppOptionsPlugin* OptionsPlugin() const {
    return dynamic_cast<TAppOptionsPlugin*>(app->FindPlugin(TAppOptionsPlugin::StaticClass()));
  }
  TDesktopUserOptPlugin* DesktopPlugin() const {
    return dynamic_cast<TDesktopUserOptPlugin*>(app->FindPlugin(TDesktopUserOptPlugin::StaticClass()));
  }
  // A new start of the program: a new application over the same store.
  void Restart() {
    // The old application goes before the image unit is ended and started again, and the new one
    // is made last. Nothing in memory passes from one application to the other, so a setting found
    // afterwards was read from the store.
    app.reset();
    DoneImageUnit();
    InitImageUnit();
    MakeInitializedApp();
  }
  // A small JPEG picture of one colour.
  std::string WritePicture(const std::string& utf8Name) {
    // 8 by 6 pixels of four bytes each, 192 bytes, all with the same value.
    std::vector<uint8_t> pixels(8 * 6 * 4, 0x80);
    const std::string jpeg = EncodeJpeg(pixels.data(), 8, 6, 90);
    // The name is UTF-8 and may contain a folder, as in "Картинки/фон.jpg", so the parent folders
    // are made before the file is written.
    const fs::path path = tmp.Path() / fs::u8path(utf8Name);
    fs::create_directories(path.parent_path());
    // The stream is a temporary: it is closed at the end of this statement, so the file is
    // complete before its path is returned.
    std::ofstream(path, std::ios::binary) << jpeg;
    // LoadPictureFile is given paths in code page 1251, so the UTF-8 path is converted here for
    // the callers.
    return platform::Utf8ToCp1251(path.string());
  }
};

TEST_F(AppOptionsTest, TheRegistryKeepsRegistrationOrderAndTakesOnlyPageClassesOnce) {
  // Registered against the alphabet: TUnavailableOptPage comes before TProbeOptPage, so a registry
  // sorted by name would swap the two entries checked below.
  AppOptPages().Register<TUnavailableOptPage>();
  AppOptPages().Register<TProbeOptPage>();
  ASSERT_EQ(AppOptPages().Count(), 2);
  EXPECT_EQ(AppOptPages().Get(0).Class, &TUnavailableOptPage::StaticClass()) << "not name order";
  EXPECT_EQ(AppOptPages().Get(1).Class, &TProbeOptPage::StaticClass());
  EXPECT_THROW(AppOptPages().Register<TProbeOptPage>(), EKxException);
  // Only the class reference is wrong here; the factory makes a genuine page. The refusal must
  // therefore come from checking the class and not from what the factory returns.
  TAppOptPageClass plain{&TPlainPanel::StaticClass(), nullptr,
                         [](platform::TComponent* o) -> TAppOptPropPanelCustom* { return new TProbeOptPage(o); }};
  EXPECT_THROW(AppOptPages().Register(plain), EKxException) << "no descendant of the page base";
  EXPECT_EQ(AppOptPages().Count(), 2);
  // Ended early to show that the accessor throws without a registry. It is started again below
  // because TearDown ends it once more.
  EndAppOptPages();
  EXPECT_THROW(AppOptPages(), EKxException);
  StartAppOptPages();
}

TEST_F(AppOptionsTest, CtrlAltOOpensOneDialogWithTheAvailablePagesAndStaysDisabledWhileItIsOpen) {
  // The unavailable class is registered first on purpose. Dialog page 0 is then registry entry 1,
  // which shows that skipped classes leave no gap and that the first page made is the one
  // selected.
  AppOptPages().Register<TUnavailableOptPage>();
  AppOptPages().Register<TProbeOptPage>();
  AppOptPages().Register<TDesktopAppOptPanel>();
  MakeInitializedApp();
  TAppOptionsPlugin* plugin = OptionsPlugin();
  ASSERT_NE(plugin, nullptr);
  TKxAction* action = plugin->OptionsAction();
  EXPECT_EQ(action->Name(), "A373F3C3372C24C33A15817F12858C696");
  EXPECT_EQ(action->Caption(), std::string("Настройка приложения"_cp));
  EXPECT_EQ(action->ShortCut(), platform::ShortCut('O', ssCtrl | ssAlt));
  EXPECT_EQ(action->ImageName(), "configure");
  EXPECT_EQ(app->GetActionList().FindByShortCut(platform::ShortCut('O', ssCtrl | ssAlt)), action);

  // The main window as the program shows it, larger than the dialog.
  app->MainForm()->SetBounds(0, 0, 1280, 800);
  app->MainForm()->Show();
  Run();
  // The key reaches the action through the main window, whose desktop holds the action list.
  ASSERT_TRUE(app->GetActionList().ExecuteShortCut(platform::ShortCut('O', ssCtrl | ssAlt), app->MainForm()));
  TAppOptionsDialog* dialog = plugin->Dialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->GetCaption()->Text(), std::string("Настройки программы"_cp));
  // The state is a set of flags, so only the modal bit is tested. A modeless dialog lets the test
  // go on and press the shortcut again while it is open.
  EXPECT_FALSE(dialog->FormState() & kfsModal);
  EXPECT_EQ(TUnavailableOptPage::Made, 0) << "an unavailable class is never made";
  // Three classes are registered and one is unavailable, which leaves two pages in registration
  // order.
  ASSERT_EQ(dialog->Pages().size(), 2u);
  EXPECT_EQ(&dialog->Pages()[0]->ClassType(), &TProbeOptPage::StaticClass());
  EXPECT_EQ(&dialog->Pages()[1]->ClassType(), &TDesktopAppOptPanel::StaticClass());
  EXPECT_EQ(dialog->PageControl()->GetSelectedPage(), dialog->Pages()[0]) << "the first page is selected";
  // Run by its shortcut: the dialog stands in the middle of the main window, not at its corner.
  Run();
  ASSERT_NE(dialog->Parent(), nullptr);
  // Compares the centre of the dialog with the centre of the parent's client area; the tolerance
  // of 1 covers the halves lost in integer division.
  EXPECT_NEAR(dialog->Left() + dialog->Width() / 2, dialog->Parent()->ClientWidth() / 2, 1);
  EXPECT_NEAR(dialog->Top() + dialog->Height() / 2, dialog->Parent()->ClientHeight() / 2, 1);
  // A dialog as wide as its parent would pass the centre check while standing at the left edge, so
  // a positive offset is required as well.
  EXPECT_GT(dialog->Left(), 0);

  EXPECT_FALSE(action->Enabled());
  // A disabled action makes ExecuteShortCut return false, so the key is not reported as handled.
  EXPECT_FALSE(app->GetActionList().ExecuteShortCut(platform::ShortCut('O', ssCtrl | ssAlt), nullptr));
  EXPECT_EQ(plugin->Dialog(), dialog) << "a second Ctrl+Alt+O opens nothing";

  // Closes through the dialog's own cancel action. The plugin's pointer and the action's state are
  // checked only after Run.
  dialog->DialogAction(TKxCustomDialog::daCancel)->Execute();
  Run();
  EXPECT_EQ(plugin->Dialog(), nullptr);
  EXPECT_TRUE(action->Enabled()) << "closing the dialog gives the action back";
}

TEST_F(AppOptionsTest, TheActionIsAToolOfEverySession) {
  MakeInitializedApp();
  // An empty text from StartError means that the session started.
  ASSERT_EQ(StartError(Designer()), "");
  TClientSession* session = ClientSession();
  ASSERT_NE(session, nullptr);
  bool found = false;
  for (TSCTBTool* tool : session->ToolbarManager().Tools()) {
    auto* actionTool = dynamic_cast<TActionTool*>(tool);
    // Tools of other kinds give null from the cast and are passed over. The action is compared by
    // address, so another action with the same caption would not count.
    found = found || (actionTool && actionTool->Action() == OptionsPlugin()->OptionsAction());
  }
  EXPECT_TRUE(found);
}

TEST_F(AppOptionsTest, WithoutASessionOnlyTheSystemTabIsLoadedAndSaved) {
  MakeInitializedApp();
  // Set on the painter itself and never touched on the page. It must still be there after the
  // restart, which shows that saving writes the whole painter and not just the edited colour.
  app->Painter()->SetColor1(0x112233);
  // Made without an owner, so the test has to free it.
  auto* page = new TDesktopAppOptPanel(nullptr);
  // The two painters are on tabs the user sees and switches between.
  ASSERT_TRUE(page->Tabs()->TabsShown());
  ASSERT_EQ(page->Tabs()->GetTabCount(), 2);
  EXPECT_EQ(page->Tabs()->GetTab(0)->Text().Text(), kDesktopUserTab);
  EXPECT_EQ(page->Tabs()->GetTab(1)->Text().Text(), kDesktopSystemTab);
  EXPECT_EQ(page->Tabs()->GetTab(1)->GetPage(), page->SystemPage()->Parent());
  page->LoadValues();
  EXPECT_EQ(page->SystemPage()->Color1(), 0x112233u);
  EXPECT_EQ(page->UserPage()->Painter(), nullptr) << "no session: the user tab edits nothing";
  page->SystemPage()->SetColor2(0x445566);
  // This edit has no painter behind it. ApplyChanges must accept that and must not pass the colour
  // to the system painter, whose Color1 is still 0x112233 after the restart.
  page->UserPage()->SetColor1(0x778899);
  page->ApplyChanges();
  page->Free();
  EXPECT_EQ(app->Painter()->Color2(), 0x445566u);

  // The system painter was saved under "Painter": a restart reads it back.
  Restart();
  EXPECT_EQ(app->Painter()->Color1(), 0x112233u);
  EXPECT_EQ(app->Painter()->Color2(), 0x445566u);
}

TEST_F(AppOptionsTest, TheUsersPainterSurvivesALogoutAndANewLoginWithItsPicture) {
  MakeInitializedApp();
  ASSERT_EQ(StartError(Designer()), "");
  // Both the folder and the file have Cyrillic names, so the path conversion is exercised along
  // with the loading.
  const std::string picture = WritePicture("Картинки/фон.jpg");
  {
    auto* page = new TDesktopAppOptPanel(nullptr);
    page->LoadValues();
    // Compared by address: the page works on the session's own painter, and the applied colour can
    // be read from the session straight away.
    ASSERT_EQ(page->UserPage()->Painter(), &ClientSession()->Painter());
    page->UserPage()->SetColor1(0x0A0B0C);
    ASSERT_TRUE(page->UserPage()->LoadPictureFile(picture));
    page->ApplyChanges();
    page->Free();
  }
  EXPECT_EQ(ClientSession()->Painter().Color1(), 0x0A0B0Cu);
  ASSERT_NE(ClientSession()->Painter().Image(), nullptr);
  // Stopping the session makes its painter unusable for the later checks, so ClientSession() is
  // asked again after the second login.
  app->StopSession();
  ASSERT_EQ(StartError(Designer()), "");
  EXPECT_EQ(ClientSession()->Painter().Color1(), 0x0A0B0Cu) << "the user's colours come back at the next login";
  EXPECT_NE(ClientSession()->Painter().Image(), nullptr) << "and the picture";
  EXPECT_NE(app->Painter()->Color1(), 0x0A0B0Cu) << "the system painter is another";
}

TEST_F(AppOptionsTest, AFileThatIsNoPictureLeavesThePictureAndSaysWhy) {
  MakeInitializedApp();
  auto* options = new TDesktopOptions(nullptr);
  std::vector<std::string> errors;
  // Collects the messages in place of showing them, so that they can be counted and read.
  options->ShowError = [&](std::string_view text) { errors.emplace_back(text); };
  const std::string good = WritePicture("good.jpg");
  ASSERT_TRUE(options->LoadPictureFile(good));
  // Kept as a pointer: a failed load must leave this very image in place and not an equal copy.
  TKxImage* before = options->Picture();
  const fs::path bad = tmp.Path() / "bad.png";
  std::ofstream(bad, std::ios::binary) << "no picture at all";
  EXPECT_FALSE(options->LoadPictureFile(platform::Utf8ToCp1251(bad.string())));
  EXPECT_EQ(options->Picture(), before) << "the picture stays";
  // One message for the damaged file. The count is checked again after the missing path, where it
  // must still be 1.
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("bad.png"), std::string::npos) << errors[0];

  EXPECT_FALSE(options->LoadPictureFile(platform::Utf8ToCp1251((tmp.Path() / "missing.jpg").string())));
  EXPECT_EQ(errors.size(), 1u) << "a missing path loads nothing, quietly";
  options->WallpaperPath = [] { return std::string(); };
  options->LoadWallpaper();
  EXPECT_EQ(options->Picture(), before) << "no wallpaper: nothing loaded";
  options->WallpaperPath = [&] { return good; };
  // The picture is cleared first; otherwise the one loaded earlier would satisfy the check for a
  // non-null picture.
  options->ClearPicture();
  options->LoadWallpaper();
  EXPECT_NE(options->Picture(), nullptr);
  EXPECT_EQ(options->WallpaperButton()->Text().Text(), std::string("Взять с рабочего стола"_cp));
  options->Free();
}

TEST_F(AppOptionsTest, ADamagedPainterRecordGivesTheDefaultPainter) {
  MakeInitializedApp();
  // Read before the damaged record is stored, so it is the colour of a painter that has loaded no
  // such record.
  const platform::TColor defaultColor = app->Painter()->Color1();
  {
    // A record whose first value reads and whose second has the wrong type.
    TObjMaker record;
    // This value is readable on purpose. A loader that assigned values as it read them would leave
    // Color1 at 0x010203 before failing on Color2.
    TComponentSaver::StoreValue(record, "Color1", MakeIntCell(0x010203));
    TComponentSaver::StoreValue(record, "Color2", MakeStrCell("no colour"));
    TConfigStore store{std::string(kClientAppStore)};
    store.WriteValue(kPainterKey, record.ExtractObject(true));
  }
  app->LoadPainter();
  EXPECT_EQ(app->Painter()->Color1(), defaultColor) << "nothing of a record that does not read back";
}

TEST_F(AppOptionsTest, ThePlainRightClickOnTheDesktopInRunModeOffersTheSettings) {
  MakeInitializedApp();
  ASSERT_EQ(StartError(Designer()), "");
  TClientSession* session = ClientSession();
  TDesktopUserOptPlugin* plugin = DesktopPlugin();
  ASSERT_NE(plugin, nullptr);
  std::vector<TKxPopupMenu*> shown;
  // Records the menu in place of showing it, so the size of the list tells how many times a menu
  // was offered.
  plugin->PopupAt = [&](TKxPopupMenu* menu, TPoint) { shown.push_back(menu); };
  TKxDesktopPanel* panel = session->DesktopPanel();
  ASSERT_NE(panel, nullptr);
  ASSERT_TRUE(panel->OnMouseUp) << "the session's desktop panel is watched";

  session->SetDesignMode(true);
  ASSERT_FALSE(session->RunMode());
  // The handler is called directly with the click that does bring the menu in run mode, so the
  // mode alone decides here.
  panel->OnMouseUp(panel, platform::TMouseButton::mbRight, 0, 10, 10);
  EXPECT_TRUE(shown.empty()) << "design mode: no menu";

  session->SetDesignMode(false);
  ASSERT_TRUE(session->RunMode());
  // Each of these two clicks differs from the accepted one in a single respect: the first has Ctrl
  // held, the second uses the left button.
  panel->OnMouseUp(panel, platform::TMouseButton::mbRight, ssCtrl, 10, 10);
  panel->OnMouseUp(panel, platform::TMouseButton::mbLeft, 0, 10, 10);
  EXPECT_TRUE(shown.empty()) << "only the plain right button";
  panel->OnMouseUp(panel, platform::TMouseButton::mbRight, 0, 10, 10);
  ASSERT_EQ(shown.size(), 1u);
  ASSERT_NE(plugin->Menu(), nullptr);
  EXPECT_EQ(plugin->OptionsAction()->Caption(), std::string("Настройка"_cp));

  // "Настройка": the dialog edits the session's painter; OK applies and marks it for saving.
  std::string dialogName;
  // Stands in for the user: it edits the panel and returns true as OK would. If the panel is of
  // another type it returns false with nothing applied, and the colour check at the end fails.
  plugin->RunDialog = [&](TKxPropHostDialog* dialog) {
    dialogName = dialog->Name();
    auto* options = dynamic_cast<TDesktopOptions*>(dialog->Panel());
    if (!options) return false;
    // The values are loaded before the edit, so that applying writes the painter's other settings
    // back as they were.
    options->LoadValues();
    options->SetColor2(0x00FF00);
    options->ApplyChanges();
    return true;
  };
  plugin->OptionsAction()->Execute();
  EXPECT_EQ(dialogName, "DesktopPropDialog");
  EXPECT_EQ(session->Painter().Color2(), 0x00FF00u);
}

// Single or double quotes, a final newline and the host "localhost" are accepted, and percent
// escapes are decoded as UTF-8: %D0%A4%D0%BE%D0%BD%20one.jpg becomes "Фон one.jpg". Another
// scheme, another host, an escape cut short or an encoded zero byte gives an empty path, the same
// as no wallpaper.
TEST(WallpaperPathTest, GSettingsValuesGiveLocalFilePathsOnly) {
  struct Case {
    const char* printed;
    const char* path;
  } cases[] = {
      {"'file:///usr/share/backgrounds/a.png'\n", "/usr/share/backgrounds/a.png"},
      {"'file:///home/u/%D0%A4%D0%BE%D0%BD%20one.jpg'", "/home/u/Фон one.jpg"},
      {"\"file://localhost/x/it's.jpg\"", "/x/it's.jpg"},
      {"''", ""},
      {"", ""},
      {"'https://example.org/a.png'", ""},
      {"'file://otherhost/a.png'", ""},
      {"'file:///a%2'", ""},
      {"'file:///a%00b'", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::WallpaperPathFromGSettings(c.printed), c.path) << c.printed;
}

}  // namespace
}  // namespace kx::testing
