// The form screenshot: the picture is the form's own drawing at the form's size, goes to the clipboard
// first and then to a file named after the caption (forbidden characters made "_", a counter for a name
// taken), in the working folder when no folder is set; no form, a wrong stored setting and a file that
// cannot be written each give a clear answer; the option page enables its controls as the choices go.
#include <filesystem>
#include <fstream>

#include "controls/check_box.h"
#include "controls/kx_action.h"
#include "controls/kx_edit.h"
#include "controls/kx_form.h"
#include "controls/kx_panel.h"
#include "controls/spin_edit.h"
#include "foundation/config.h"
#include "foundation/file_services.h"
#include "foundation/tests/log_capture.h"
#include "platform/file_io.h"
#include "platform/ui/application.h"
#include "platform/ui/messages.h"
#include "plugins/screenshot_plugin.h"
#include "plugins/tests/plugin_session_fixture.h"
#include "scenario/main_form.h"
#include "values/jpeg_codec.h"

namespace kx::testing {
namespace {

namespace fs = std::filesystem;

// The plugin's two ways out, opening a file and showing an error, are replaced by lists, so the
// tests need no viewer and no dialog.
class ScreenShotTest : public PluginSessionFixture {
 protected:
  // The class is registered before any test calls MakeInitializedApp, since the application makes
  // its plugins from the registered classes.
  void SetUp() override {
    PluginSessionFixture::SetUp();
    PluginClasses().RegisterClasses({&TScreenShotPlugin::StaticClass()});
  }
  // The application must exist before this call. Null comes back if it did not make the plugin, so
  // the tests assert on the result before using it.
  TScreenShotPlugin* Shooter() {
    auto* plugin = Plugin<TScreenShotPlugin>();
    if (plugin) {
      plugin->OpenFile = [this](const std::string& path) { opened.push_back(path); };
      plugin->ShowError = [this](std::string_view text) { errors.emplace_back(text); };
    }
    return plugin;
  }
  // A shown form in the desktop with a red client area.
  TKxForm* MakeForm(std::string_view caption, int w, int h) {
    // The main form is shown first if it is hidden, because the new form is a child of its
    // desktop.
    if (platform::TCustomForm* main = app->MainForm(); main && !main->Visible()) main->Show();
    auto* form = new TKxForm(app.get());
    form->SetParent(app->GetDesktop());
    form->SetBounds(20, 30, w, h);
    form->GetCaption()->SetText(caption);
    auto* fill = new TKxPanel(form);
    fill->SetParent(form);
    // The panel fills the client area, so the pixel in the middle of the picture is known to be
    // red whatever the size of the form.
    fill->SetAlign(platform::TAlign::alClient);
    fill->SetColor(platform::clRed);
    form->Show();
    Run();
    return form;
  }
  // The path is in the program's own encoding and is converted for the system. A file that cannot
  // be opened gives an empty string, which then fails in the decoder or the size check.
  static std::string Read(const std::string& cp1251Path) {
    std::ifstream in(platform::ToOsPath(cp1251Path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::vector<std::string> opened, errors;
};

// Each forbidden character gets its own underscore, with no merging: nine of them give nine.
// Spaces, dots and hyphens stay, so "1/2" becomes "1_2" but the space before it is kept.
TEST(ScreenShotNameTest, ForbiddenCharactersOfTheCaptionBecomeUnderscores) {
  struct Case {
    std::string_view caption, name;
  } cases[] = {
      {"Отчёт: 1/2"_cp, "Отчёт_ 1_2"_cp},
      {"\"*/:<>?\\|", "_________"},
      {"Список товаров"_cp, "Список товаров"_cp},
      {"a.b-c_d", "a.b-c_d"},
  };
  for (const Case& c : cases) EXPECT_EQ(ScreenShotFileName(c.caption), std::string(c.name)) << c.caption;
}

TEST_F(ScreenShotTest, BothDestinationsPutThePictureOnTheClipboardAndIntoACountedFile) {
  MakeInitializedApp();
  TScreenShotPlugin* plugin = Shooter();
  ASSERT_NE(plugin, nullptr);
  EXPECT_EQ(plugin->ShotAction()->Name(), "A0D9D910E51384D8EAEB331DB41510AC3");
  EXPECT_EQ(app->GetActionList().FindByShortCut(platform::ShortCut('P', ssCtrl)), plugin->ShotAction());
  TKxForm* form = MakeForm("Отчёт: 1/2"_cp, 220, 140);
  plugin->Settings.StoreDest = kShotToClipboard | kShotToFile;
  // The folder is relative and two levels deep. It is taken from the working folder, and nothing
  // in the test creates it, so the shot has to.
  plugin->Settings.FileDir = "Снимки/новые"_cp;
  plugin->Settings.FileType = kShotPng;
  plugin->Settings.FileShow = true;
  const std::string path = plugin->TakeShot();
  const std::string folder = JoinPath(platform::WorkingFolder(), "Снимки/новые"_cp);
  EXPECT_EQ(path, JoinPath(folder, "Отчёт_ 1_2.png"_cp));
  EXPECT_EQ(opened, std::vector<std::string>{path}) << "opened after saving";

  // The clipboard and the file are decoded separately, as each destination must hold the whole
  // form and not just the client area.
  const std::string clip = platform::Clipboard().AsPng();
  ASSERT_FALSE(clip.empty());
  const TPicture onClipboard = DecodePng(clip);
  EXPECT_EQ(onClipboard.Width, form->Width());
  EXPECT_EQ(onClipboard.Height, form->Height());
  const TPicture inFile = DecodePng(Read(path));
  EXPECT_EQ(inFile.Width, form->Width());
  EXPECT_EQ(inFile.Height, form->Height());
  // The middle of the form is its red client panel: the picture is the form, not some other part.
  const uint8_t* middle = inFile.Row(inFile.Height / 2) + (inFile.Width / 2) * 4;
  EXPECT_EQ(middle[2], 255);
  EXPECT_EQ(middle[1], 0);
  EXPECT_EQ(middle[0], 0);
  EXPECT_EQ(NoticeText(), path);

  // The first file is still there, so the second shot gets _1 and the third _2. The counter goes
  // before the extension.
  EXPECT_EQ(plugin->TakeShot(), JoinPath(folder, "Отчёт_ 1_2_1.png"_cp)) << "a taken name gets the counter";
  EXPECT_EQ(plugin->TakeShot(), JoinPath(folder, "Отчёт_ 1_2_2.png"_cp));
}

// One form is saved in the three formats. The names differ by extension, so no counter is added
// and each path can be predicted.
TEST_F(ScreenShotTest, EachFileTypeDecodesToTheFormsSizeAndAnEmptyFolderMeansTheWorkingFolder) {
  MakeInitializedApp();
  TScreenShotPlugin* plugin = Shooter();
  ASSERT_NE(plugin, nullptr);
  TKxForm* form = MakeForm("Форма"_cp, 180, 96);
  plugin->Settings.StoreDest = kShotToFile;
  plugin->Settings.FileDir.clear();
  plugin->Settings.FileShow = false;
  // The clipboard is emptied first; otherwise a picture left by an earlier shot would make the
  // last check fail.
  platform::Clipboard().SetAsPng({});
  struct Case {
    int32_t type;
    const char* ext;
  } cases[] = {{kShotBmp, "bmp"}, {kShotJpeg, "jpg"}, {kShotPng, "png"}};
  for (const Case& c : cases) {
    plugin->Settings.FileType = c.type;
    const std::string path = plugin->TakeShot();
    EXPECT_EQ(path, JoinPath(platform::WorkingFolder(), std::string("Форма."_cp) + c.ext));
    const std::string bytes = Read(path);
    int w = 0, h = 0;
    // JPEG decodes to a picture type of its own, so only width and height are carried out of the
    // branches and compared.
    if (c.type == kShotJpeg) {
      const TJpegPicture p = DecodeJpeg(bytes);
      w = p.Width, h = p.Height;
    } else {
      const TPicture p = c.type == kShotBmp ? DecodeBmp(bytes) : DecodePng(bytes);
      w = p.Width, h = p.Height;
    }
    EXPECT_EQ(w, form->Width()) << c.ext;
    EXPECT_EQ(h, form->Height()) << c.ext;
  }
  EXPECT_TRUE(opened.empty()) << "FileShow off";
  EXPECT_TRUE(platform::Clipboard().AsPng().empty()) << "the clipboard was not asked for";
}

// The two destinations are independent: a failed file must not undo the picture already on the
// clipboard.
TEST_F(ScreenShotTest, TheClipboardStepStaysDoneWhenTheFileCannotBeWritten) {
  MakeInitializedApp();
  TScreenShotPlugin* plugin = Shooter();
  ASSERT_NE(plugin, nullptr);
  MakeForm("Форма"_cp, 120, 80);
  // An ordinary file takes the name "blocker", so the folder "blocker/inner" cannot be created.
  // The temporary stream is closed at the end of this statement, before the shot is taken.
  std::ofstream(tmp.Path() / "blocker", std::ios::binary) << "a file where the folder should be";
  plugin->Settings.StoreDest = kShotToClipboard | kShotToFile;
  plugin->Settings.FileDir = "blocker/inner";
  platform::Clipboard().SetAsPng({});
  // The shot goes through the action, not TakeShot, because the failure is expected as a message
  // in the error hook and not as an exception.
  plugin->ShotAction()->Execute();
  EXPECT_FALSE(platform::Clipboard().AsPng().empty()) << "the clipboard came first";
  ASSERT_EQ(errors.size(), 1u) << "the file's failure is a message";
  EXPECT_TRUE(opened.empty());
}

TEST_F(ScreenShotTest, NoActiveFormIsAMessageAndTakesNothing) {
  MakeInitializedApp();
  TScreenShotPlugin* plugin = Shooter();
  ASSERT_NE(plugin, nullptr);
  while (FormManager().GetCount() > 0) FormManager().RemoveForm(FormManager().GetForm(0));
  // Emptied so that the last check shows nothing was taken, not that an older picture was absent
  // by chance.
  platform::Clipboard().SetAsPng({});
  plugin->ShotAction()->Execute();
  EXPECT_EQ(errors, std::vector<std::string>{std::string("Нет активной формы"_cp)});
  EXPECT_TRUE(platform::Clipboard().AsPng().empty());
}

TEST_F(ScreenShotTest, StoredSettingsOfTheWrongKindAreLoggedAndTheDefaultsApply) {
  {
    // The store lives in its own block so that it is closed before the settings read the same
    // values.
    TConfigStore store{std::string(kScreenShotStore)};
    store.WriteValue("StoreDest", MakeIntCell(3));
    store.WriteValue("FileDir", MakeIntCell(4));
    store.WriteValue("FileShow", MakeStrCell("нет"_cp));
    store.WriteValue("FileType", MakeIntCell(7));
    store.WriteValue("JPEGQuality", MakeIntCell(5));
  }
  TLogCapture log;
  TScreenShotSettings settings;
  // Set to 0 beforehand, so that equality with a fresh object proves Load put the default back and
  // did not just skip the key.
  settings.StoreDest = 0;
  settings.Load();
  const TScreenShotSettings defaults;
  EXPECT_EQ(settings.StoreDest, defaults.StoreDest);
  EXPECT_EQ(settings.FileDir, "temp");
  EXPECT_EQ(settings.FileShow, true);
  EXPECT_EQ(settings.FileType, kShotBmp);
  EXPECT_EQ(settings.JPEGQuality, 75);
  // Only lines that begin with the plugin's prefix count, and the key must stand in quotes.
  // Comparing the whole list requires one message for each refused value, in the order the
  // settings are read.
  std::vector<std::string> keys;
  for (const std::string& line : log.Get())
    if (line.rfind("DP_ScreenShot: ", 0) == 0)
      for (const char* key : {"StoreDest", "FileDir", "FileShow", "FileType", "JPEGQuality"})
        if (line.find(std::string("\"") + key + "\"") != std::string::npos) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"StoreDest", "FileDir", "FileShow", "FileType", "JPEGQuality"}));

  // Written whole, read back the same.
  settings.StoreDest = kShotToFile;
  settings.FileDir = "Папка"_cp;
  settings.FileShow = false;
  settings.FileType = kShotJpeg;
  settings.JPEGQuality = 40;
  settings.Save();
  // A new object is loaded, so the values can only have come from the store. Folder, show flag,
  // type and quality all differ from their defaults, and a key that was not saved would be
  // noticed.
  TScreenShotSettings read;
  read.Load();
  EXPECT_EQ(read.StoreDest, kShotToFile);
  EXPECT_EQ(read.FileDir, std::string("Папка"_cp));
  EXPECT_FALSE(read.FileShow);
  EXPECT_EQ(read.FileType, kShotJpeg);
  EXPECT_EQ(read.JPEGQuality, 40);
}

// The page is filled from the plugin's settings in memory, which are not saved beforehand, and
// writes back to both the plugin and the store.
TEST_F(ScreenShotTest, TheOptionPageEnablesItsControlsAsTheChoicesGoAndAppliesToTheStore) {
  MakeInitializedApp();
  TScreenShotPlugin* plugin = Shooter();
  ASSERT_NE(plugin, nullptr);
  ASSERT_TRUE(TScreenShotPropPanel::IsAvailable());
  plugin->Settings.StoreDest = kShotToClipboard | kShotToFile;
  plugin->Settings.FileType = kShotJpeg;
  auto* page = new TScreenShotPropPanel(nullptr);
  page->LoadValues();
  EXPECT_TRUE(page->QualityEdit()->Enabled());
  // The type buttons exclude one another: checking BMP unchecks JPEG, and with it the quality edit
  // is disabled.
  page->TypeButton(kShotBmp)->SetChecked(true);
  EXPECT_FALSE(page->TypeButton(kShotJpeg)->Checked());
  EXPECT_FALSE(page->QualityEdit()->Enabled()) << "BMP has no quality";
  EXPECT_TRUE(page->FolderEdit()->Enabled());
  page->TypeButton(kShotPng)->SetChecked(true);
  // Without the file destination the folder, the show box and the type buttons have no use and are
  // disabled. The box is checked again below, so both destinations are expected in the store.
  page->FileBox()->SetChecked(false);
  EXPECT_FALSE(page->FolderEdit()->Enabled());
  EXPECT_FALSE(page->ShowBox()->Enabled());
  EXPECT_FALSE(page->TypeButton(kShotPng)->Enabled());
  page->FileBox()->SetChecked(true);
  // This hook stands in for the folder dialog. The choice comes back through the reference, and
  // true means it was accepted.
  page->AskFolder = [](std::string_view title, std::string_view, std::string& folder) {
    EXPECT_EQ(title, std::string("Укажите папку для сохранения снимков"_cp));
    folder = "shots";
    return true;
  };
  page->PickFolder();
  // The quality is stored as a whole number, so 55.4 becomes 55. It is applied even though PNG is
  // the chosen type.
  page->QualityEdit()->SetValue(55.4);
  page->ApplyChanges();
  page->Free();
  EXPECT_EQ(plugin->Settings.FileType, kShotPng);
  EXPECT_EQ(plugin->Settings.FileDir, "shots");
  EXPECT_EQ(plugin->Settings.JPEGQuality, 55);
  // Read through a new object, because the plugin's own settings would look right even if nothing
  // had been saved.
  TScreenShotSettings stored;
  stored.Load();
  EXPECT_EQ(stored.FileType, kShotPng);
  EXPECT_EQ(stored.FileDir, "shots");
  EXPECT_EQ(stored.StoreDest, kShotToClipboard | kShotToFile);
}

}  // namespace
}  // namespace kx::testing
