/*
 * Edits the two background colours and the picture of a desktop painter, either on an options page
 * with two tabs or in a dialog opened by a right click on a desktop. The editor panel works on its
 * own copies: LoadValues takes them from the painter, the buttons change them, and ApplyChanges
 * writes them back, so the painter has to be set before either call. Saving is left to the host:
 * the options page and the plugin each save or mark the painter afterwards. The plugin wraps the
 * mouse handlers of desktop panels and restores them when the session stops.
 */
#include "plugins/desktop_options.h"

#include <algorithm>
#include <exception>

#include "controls/button.h"
#include "controls/desktop_painter.h"
#include "controls/desktop_panel.h"
#include "controls/dialogs.h"
#include "controls/file_open_dialog.h"
#include "controls/group_box.h"
#include "controls/image_panel.h"
#include "controls/kx_action.h"
#include "controls/kx_menu.h"
#include "controls/message_box.h"
#include "controls/tab_control.h"
#include "designdialogs/visual_dialogs.h"
#include "foundation/file_services.h"
#include "foundation/format.h"
#include "foundation/sys_log.h"
#include "platform/scope_exit.h"
#include "platform/wallpaper.h"
#include "plugins/app_options_plugin.h"
#include "scenario/client_session.h"
#include "scenario/main_form.h"
#include "scenario/sc_common.h"
#include "scenario/scenario_entity.h"
#include "scenario/transport.h"  // completes the application's connection type
#include "values/picture_files.h"

namespace kx {
namespace {

// A control keeping the room the page gives it: its picture, measured at the screen's scale while the page
// is still at the plain one (a dialog opened after the main window took a larger scale), must not grow it
// over its neighbour before the page takes that scale.
template <class T>
class TFixedRoom : public T {
 public:
  // The base is a template parameter, so the inherited method is found only through this->.
  explicit TFixedRoom(platform::TComponent* owner) : T(owner) { this->SetRefitOnContentChange(false); }
};

// The rectangle is given by its corners in the parent's coordinates, while SetBounds takes a size:
// {8, 24, 110, 50} becomes a button 102 wide and 26 high at (8, 24). An empty image address leaves
// the button without a picture.
TKxButton* NewButton(platform::TComponent* owner, platform::TWinControl* parent, std::string_view caption,
                     std::string_view image, const TRect& r) {
  auto* button = new TFixedRoom<TKxButton>(owner);
  button->SetParent(parent);
  button->Text().SetText(caption);
  if (!image.empty()) button->Image().SetImageAddr(image);
  button->SetBounds(r.Left, r.Top, r.Width(), r.Height());
  return button;
}

// A small sunken panel that serves as a colour sample; ShowColors paints it by setting its
// background colour.
TKxImagePanel* NewSwatch(platform::TComponent* owner, platform::TWinControl* parent, const TRect& r) {
  auto* swatch = new TKxImagePanel(owner);
  swatch->SetParent(parent);
  swatch->SetFrame(fsSunken);
  swatch->SetFrameWidth(1);
  swatch->SetBounds(r.Left, r.Top, r.Width(), r.Height());
  return swatch;
}

// Gives null when there is no application, no session, or a session of another type, so callers
// need one test for all three. It serves the options page, which is no plugin and cannot use the
// plugin's own Session().
TClientSession* SessionOfApp() {
  TClientApplication* app = ClientApplication();
  return app ? dynamic_cast<TClientSession*>(app->GetClientSession()) : nullptr;
}

}  // namespace

// ---- TDesktopOptions

TDesktopOptions::TDesktopOptions(platform::TComponent* owner) : TKxPropPanelCustom(owner) {
  Caption = std::string(kDesktopOptionsCaption);
  ImageAddr = std::string(kDesktopOptionsImage);
  // The children are placed for this size: the colour group ends at 8 + 64 = 72, the picture group
  // starts at 80 and ends at 320, inside the height of 330. Moving one group means moving the
  // numbers of the other.
  SetBounds(0, 0, 460, 330);
  auto* colors = new TKxGroupBox(this);
  colors->SetParent(this);
  colors->Caption().SetText(kDesktopColorGroup);
  colors->SetBounds(8, 8, 440, 64);
  color1Button_ = NewButton(this, colors, kDesktopColor1, {}, {8, 24, 110, 50});
  swatch1_ = NewSwatch(this, colors, {122, 26, 170, 48});
  color2Button_ = NewButton(this, colors, kDesktopColor2, {}, {200, 24, 302, 50});
  swatch2_ = NewSwatch(this, colors, {306, 26, 354, 48});
  // The number passed to PickColor selects both the colour edited and the button the dialog is
  // anchored to.
  color1Button_->OnClick = [this](TObject*) { PickColor(1); };
  color2Button_->OnClick = [this](TObject*) { PickColor(2); };

  auto* pictures = new TKxGroupBox(this);
  pictures->SetParent(this);
  pictures->Caption().SetText(kDesktopImageGroup);
  pictures->SetBounds(8, 80, 440, 240);
  imagePanel_ = new TKxImagePanel(this);
  imagePanel_->SetParent(pictures);
  imagePanel_->SetFrame(fsSunken);
  imagePanel_->SetFrameWidth(1);
  imagePanel_->DoubleBuffered = true;
  imagePanel_->SetColor(kDesktopImageBackground);
  imagePanel_->Image().SetStyle(isStretch | isShrink | isProportional);
  imagePanel_->SetBounds(8, 22, 240, 208);
  loadButton_ = NewButton(this, pictures, kDesktopLoadCaption, "fileopen", {256, 22, 432, 48});
  wallpaperButton_ = NewButton(this, pictures, kDesktopWallpaperCaption, {}, {256, 54, 432, 80});
  clearButton_ = NewButton(this, pictures, kDesktopClearCaption, "eraser", {256, 86, 432, 112});
  loadButton_->OnClick = [this](TObject*) { LoadFromFile(); };
  wallpaperButton_->OnClick = [this](TObject*) { LoadWallpaper(); };
  clearButton_->OnClick = [this](TObject*) { ClearPicture(); };

  // The four functions below are defaults that can be replaced after construction. The methods
  // test each for being empty before the call, so clearing one turns its step off.
  AskColor = [](platform::TControl* anchor, platform::TColor& color) { return RunColorDialog(anchor, color); };
  AskPictureFile = [](std::string& path) {
    TFileDialogOptions options;
    options.Title = std::string(kDesktopPictureTitle);
    options.Filter = std::string(kDesktopPictureFilter);
    options.FileMustExist = true;
    return ExecuteFileDialog(options, path);
  };
  WallpaperPath = [] { return platform::DesktopWallpaperPath(); };
  ShowError = [](std::string_view text) { ShowErrorBox(text, kDesktopOptionsCaption); };
  // This has to come after both swatches exist, as ShowColors uses them without a test. It shows
  // the initial colour 0 until LoadValues runs.
  ShowColors();
}

TDesktopOptions::~TDesktopOptions() = default;

void TDesktopOptions::LoadValues() {
  if (!painter_) return;
  color1_ = painter_->Color1();
  color2_ = painter_->Color2();
  // The picture is cloned, so loading or clearing another one in the panel leaves the painter's
  // image alone until ApplyChanges.
  picture_ = painter_->Image() ? painter_->Image()->Clone() : nullptr;
  ShowColors();
  ShowPicture();
}

void TDesktopOptions::ApplyChanges() {
  if (!painter_) return;
  painter_->SetColor1(color1_);
  painter_->SetColor2(color2_);
  // The painter gets a clone and the panel keeps its own picture, so changes can be applied more
  // than once. A cleared picture passes null, which takes the image away from the painter.
  painter_->SetImage(picture_ ? picture_->Clone() : nullptr);
}

// Changes the panel's copy and its swatch; the painter sees the colour at the next ApplyChanges.
void TDesktopOptions::SetColor1(platform::TColor c) {
  color1_ = c;
  ShowColors();
}

void TDesktopOptions::SetColor2(platform::TColor c) {
  color2_ = c;
  ShowColors();
}

void TDesktopOptions::ShowColors() {
  swatch1_->SetColor(color1_);
  swatch2_->SetColor(color2_);
}

void TDesktopOptions::ShowPicture() {
  // The image panel owns a separate clone, which leaves picture_ as the one master copy for
  // ApplyChanges and Picture().
  imagePanel_->Image().SetImage(picture_ ? picture_->Clone() : nullptr);
  imagePanel_->Invalidate();
}

// Any number other than 1 means the second colour. The dialog works on a local copy, so a
// cancelled choice changes neither the field nor the swatch.
void TDesktopOptions::PickColor(int which) {
  platform::TColor color = which == 1 ? color1_ : color2_;
  TKxButton* anchor = which == 1 ? color1Button_ : color2Button_;
  if (!AskColor || !AskColor(anchor, color)) return;
  if (which == 1)
    SetColor1(color);
  else
    SetColor2(color);
}

// The picture is replaced in the last step, so each return of false leaves the old one in place.
// An empty or missing path ends here without a message, which lets LoadWallpaper pass on an empty
// answer unchecked.
bool TDesktopOptions::LoadPictureFile(const std::string& path) {
  if (path.empty() || !FileExists(path)) return false;
  std::unique_ptr<TKxImage> image;
  try {
    PCell cell = TKxImageImport::LoadImageCell(path);
    // The guard frees the cell when the try block is left, also when ImageOfCell throws.
    auto freeCell = ScopeExit([&] { FreeCell(cell); });
    image = ImageOfCell(cell);
  } catch (const std::exception& e) {
    // A reading error is reported and swallowed here, so a button's click handler does not see the
    // exception.
    if (ShowError) ShowError(Format(kDesktopNotAPicture, {path, std::string(e.what())}));
    return false;
  }
  if (!image) return false;
  picture_ = std::move(image);
  ShowPicture();
  return true;
}

void TDesktopOptions::ClearPicture() {
  picture_.reset();
  ShowPicture();
}

void TDesktopOptions::LoadFromFile() {
  // The path starts empty and is used only when the file dialog returns true, so a cancelled
  // dialog loads nothing.
  std::string path;
  if (AskPictureFile && AskPictureFile(path)) LoadPictureFile(path);
}

void TDesktopOptions::LoadWallpaper() {
  if (WallpaperPath) LoadPictureFile(WallpaperPath());
}

// ---- TDesktopAppOptPanel

TDesktopAppOptPanel::TDesktopAppOptPanel(platform::TComponent* owner) : TAppOptPropPanelCustom(owner) {
  Caption = std::string(kDesktopAppOptCaption);
  ImageAddr = std::string(kDesktopOptionsImage);
  tabs_ = new TKxTabControl(this);
  tabs_->SetParent(this);
  tabs_->SetAlign(platform::TAlign::alClient);
  TKxTab* userTab = tabs_->AddTab(kDesktopUserTab, "accessuser");
  TKxTab* systemTab = tabs_->AddTab(kDesktopSystemTab, "object");
  // Both tabs use the same editor class; LoadValues and ApplyChanges tell them apart by the
  // painter they hand over. The options page owns the editors, the tab pages are just their
  // parents.
  user_ = new TDesktopOptions(this);
  user_->SetParent(static_cast<platform::TWinControl*>(userTab->GetPage()));
  user_->SetAlign(platform::TAlign::alClient);
  system_ = new TDesktopOptions(this);
  system_->SetParent(static_cast<platform::TWinControl*>(systemTab->GetPage()));
  system_->SetAlign(platform::TAlign::alClient);
  tabs_->SetTabIndex(0);
}

TDesktopAppOptPanel::~TDesktopAppOptPanel() = default;

void TDesktopAppOptPanel::LoadValues() {
  TClientApplication* app = ClientApplication();
  // With no application the editor gets a null painter, and its LoadValues then returns without
  // touching the controls.
  system_->SetPainter(app ? app->Painter() : nullptr);
  system_->LoadValues();
  TClientSession* session = SessionOfApp();
  // Passing null without a session drops a painter kept from an earlier load.
  user_->SetPainter(session ? &session->Painter() : nullptr);
  if (session) user_->LoadValues();
}

// Both painters are looked up again instead of relying on those found at loading, so the values go
// to the current session. The two halves are independent: a missing application painter does not
// stop the user tab from being applied.
void TDesktopAppOptPanel::ApplyChanges() {
  TClientApplication* app = ClientApplication();
  if (app && app->Painter()) {
    system_->SetPainter(app->Painter());
    system_->ApplyChanges();
    // Saving has to follow the editor's ApplyChanges, otherwise the old values would be stored.
    app->SavePainter();
  }
  if (TClientSession* session = SessionOfApp()) {
    user_->SetPainter(&session->Painter());
    user_->ApplyChanges();
    session->SetPainterChanged();
  }
}

// ---- TDesktopUserOptPlugin

TDesktopUserOptPlugin::TDesktopUserOptPlugin(platform::TComponent* owner) : TCoreClientPlugin(owner) {
  Caption = std::string(kDesktopOptionsCaption);
  Group = std::string(kPluginsSystemCategory);
  ImageName = std::string(kDesktopOptionsImage);
  action_ = TKxAction::CreateInCategory(this, Group, kDesktopUserOptCaption, kDesktopUserOptCaption, "configure",
                                        [this](TObject*) { ShowDesktopOptions(); });
  // These defaults can be replaced, which allows the plugin to run without a real menu or a modal
  // dialog.
  PopupAt = [](TKxPopupMenu* menu, TPoint p) { menu->Popup(p.X, p.Y); };
  RunDialog = [](TKxPropHostDialog* dialog) { return dialog->ShowModal() == mrOk; };
}

// The handlers installed by Watch hold this plugin's address, so they are taken off panels that
// outlive it.
TDesktopUserOptPlugin::~TDesktopUserOptPlugin() { SessionStopped(); }

TClientSession* TDesktopUserOptPlugin::Session() const {
  TClientApplication* app = GetClientApplication();
  return app ? dynamic_cast<TClientSession*>(app->GetClientSession()) : nullptr;
}

void TDesktopUserOptPlugin::SessionStarted() {
  TCoreClientPlugin::SessionStarted();
  TClientSession* session = Session();
  if (!session) return;
  // The signal covers forms loaded from now on; the loop below covers those already open. A form
  // met both ways is harmless, as Watch ignores a panel it already has.
  Connections()->Connect(session->OnFormLoaded(), SignalMethod<&TDesktopUserOptPlugin::FormLoaded>(this));
  Watch(session->DesktopPanel());
  for (int i = 0; i < session->GetOpenFormCount(); ++i) {
    auto* entity = dynamic_cast<TScenarioEntity*>(session->GetOpenForm(i));
    if (entity) Watch(dynamic_cast<TKxDesktopPanel*>(entity->GetControl()));
  }
}

void TDesktopUserOptPlugin::SessionStopped() {
  for (TKxDesktopPanel* panel : watched_) {
    // The handler the panel had before goes back.
    auto it = previous_.find(panel);
    // A panel without an entry in previous_ had no handler, so its handler is cleared.
    panel->OnMouseUp = it != previous_.end() ? it->second : nullptr;
    RemoveFreeNotification(panel);
  }
  watched_.clear();
  previous_.clear();
}

// A request without a resulting entity, or an entity whose control is no desktop panel, ends up as
// null and is ignored here or in Watch.
void TDesktopUserOptPlugin::FormLoaded(platform::TComponent*, void* parameter) {
  auto* request = static_cast<TFormLoadParams*>(parameter);
  auto* entity = request ? dynamic_cast<TScenarioEntity*>(request->ResultEntity) : nullptr;
  if (entity) Watch(dynamic_cast<TKxDesktopPanel*>(entity->GetControl()));
}

// The duplicate test matters: wrapping a panel twice would take our own handler for the previous
// one, and one click would ask for the menu twice.
void TDesktopUserOptPlugin::Watch(TKxDesktopPanel* panel) {
  if (!panel || std::find(watched_.begin(), watched_.end(), panel) != watched_.end()) return;
  watched_.push_back(panel);
  // Asks for the opRemove notice, on which Notification forgets the panel; without it
  // SessionStopped would write to a destroyed one.
  FreeNotification(panel);
  // Whoever listened before still hears every release.
  platform::TMouseEvent before = panel->OnMouseUp;
  if (before) previous_[panel] = before;
  // The old handler is captured by value, because this assignment overwrites the one stored in the
  // panel.
  panel->OnMouseUp = [this, panel, before](TObject* sender, platform::TMouseButton button, TShiftState shift, int x,
                                           int y) {
    if (before) before(sender, button, shift, x, y);
    DesktopMouseUp(panel, button, shift, x, y);
  };
}

void TDesktopUserOptPlugin::DesktopMouseUp(TKxDesktopPanel* panel, platform::TMouseButton button, TShiftState shift,
                                           int x, int y) {
  constexpr TShiftState kModifiers = ssShift | ssAlt | ssCtrl;
  TClientSession* session = Session();
  // The mask looks at three modifier bits alone: Ctrl with the right button is refused, while
  // other bits set in shift do not matter.
  if (button != platform::TMouseButton::mbRight || (shift & kModifiers) || !session || !session->RunMode()) return;
  // The menu is built at the first use and kept for later clicks.
  if (!menu_) {
    menu_ = new TKxPopupMenu(this);
    TKxMenuItem::CreateForAction(menu_, action_);
  }
  // The mouse position is relative to the panel, while the menu is placed in screen coordinates.
  if (PopupAt) PopupAt(menu_, panel->ClientToScreen(TPoint{x, y}));
}

void TDesktopUserOptPlugin::ShowDesktopOptions() {
  TClientSession* session = Session();
  if (!session) return;
  auto* dialog = new TKxPropHostDialog(this);
  try {
    dialog->SetName(kDesktopPropDialogName);
    TClientApplication* app = GetClientApplication();
    if (app && app->GetDesktop()) dialog->SetParent(app->GetDesktop());
    dialog->SetPlacement(kplParentCenter);
    // The panel is owned by the dialog and goes with it, so freeing the dialog is enough.
    auto* panel = new TDesktopOptions(dialog);
    panel->SetPainter(&session->Painter());
    dialog->SetPanel(panel);
    // OK only marks the session's painter here; the values themselves are written by the panel's
    // ApplyChanges.
    if (RunDialog && RunDialog(dialog)) session->SetPainterChanged();
  } catch (...) {
    dialog->Free();
    throw;
  }
  dialog->Free();
}

void TDesktopUserOptPlugin::Notification(platform::TComponent* component, platform::TOperation operation) {
  TCoreClientPlugin::Notification(component, operation);
  if (operation == platform::TOperation::opRemove) {
    // The panel is being destroyed, no longer a TKxDesktopPanel: it is matched by its address alone
    // (components lie at the start of their objects).
    const void* gone = component;
    std::erase_if(watched_, [gone](TKxDesktopPanel* panel) { return static_cast<const void*>(panel) == gone; });
    std::erase_if(previous_, [gone](const auto& entry) { return static_cast<const void*>(entry.first) == gone; });
    // With the pointer cleared, the next right click builds a new menu instead of using a
    // destroyed one.
    if (component == menu_) menu_ = nullptr;
  }
}

}  // namespace kx
