/*
 * Builds, measures and paints the owner-drawn items of a popup menu. The static creators go
 * through CreateIn and then fill the item's containers; a change of caption or shortcut runs
 * CaptionCheck, which derives the separator flag and the enabled state from the text. MeasureItem
 * and AdvancedDrawItem read the same containers and the same column width, so a change to the
 * layout in one needs its match in the other. Painting alters colours and styles only with the
 * change handlers taken off, because those would write back into the item's state.
 */
#include "controls/kx_menu.h"

#include <algorithm>
#include <cstdlib>
#include <functional>

#include "controls/image_draw.h"
#include "controls/walk_places.h"
#include "controls/skins.h"
#include "foundation/sys_log.h"
#include "platform/ui/desktop_look.h"

namespace kx {

// From foundation/utilities.h, whose colour type clashes with the window layer's in this namespace.
std::string GetLastErrorText();

using platform::TCanvas;
using platform::TMenuItem;
using platform::TPopupMenu;

// ---- popup menu

namespace {

// For a driven walk (controls/walk_places.h): the top menu, once shown, writes "menu>" alone, then each of
// its shown items "menu>" and its caption, so that a walk finds an item by its caption in the menu open
// now, wherever the menu's other items put it.
void WriteMenuPlaces(TPopupMenu& menu) {
  static constexpr std::string_view kPrefix = "menu>";
  WriteWalkPlace(kPrefix, menu.WindowBounds(0));
  TMenuItem& items = menu.Items();
  for (int i = 0; i < items.Count(); ++i) {
    const TRect place = menu.ItemScreenRect(0, i);
    // An item without a place on the screen has nothing a walk could point at.
    if (place.IsEmpty()) continue;
    auto* item = dynamic_cast<TKxMenuItem*>(items.Items(i));
    // CaptionCheck keeps the platform caption of a library item empty, so its text has to come
    // from the container; other items still carry their own.
    const std::string caption = item ? item->CaptionContainer().Text() : items.Items(i)->Caption();
    if (caption != "-") WriteWalkPlace(std::string(kPrefix) + caption, place);
  }
}

}  // namespace

TKxPopupMenu::TKxPopupMenu(TComponent* owner) : TPopupMenu(owner) {
  SetOwnerDraw(true);
  const char* places = std::getenv("KX_FORM_PLACES");
  // The variable is looked up once, when the menu is constructed; unset or empty, it leaves
  // OnWindowShown unassigned.
  if (places && *places)
    OnWindowShown = [this](int level) {
      if (level == 0) WriteMenuPlaces(*this);
    };
}

// Walks the item tree depth first and counts commands. A second hit already decides the answer, so
// the loops at every depth stop at 2; found then holds that second item and is dropped in favour
// of null.
TMenuItem* TKxPopupMenu::SingleCommandItem() {
  TMenuItem* found = nullptr;
  int count = 0;
  std::function<void(TMenuItem&)> walk = [&](TMenuItem& item) {
    for (int i = 0; i < item.Count() && count < 2; ++i) {
      TMenuItem* it = item.Items(i);
      if (it->Visible() && it->Enabled() && (it->Action() || it->OnClick)) {
        found = it;
        ++count;
      }
      // Runs whether or not the item itself counted, so a submenu's entries are reached although
      // their parent carries no command.
      walk(*it);
    }
  };
  walk(Items());
  return count == 1 ? found : nullptr;
}

// ---- item

namespace {
constexpr platform::TColor kColumnColour = 0xE0E0E0, kSelectedColour = 0xE06828;
constexpr TKxImageStyle kDisabledImageBit = isDisabledLook;
}  // namespace

TKxMenuItem::TKxMenuItem(TComponent* owner)
    : TMenuItem(owner),
      image_(std::make_unique<TKxImageContainer>()),
      caption_(std::make_unique<TKxTextContainer>()),
      shortCut_(std::make_unique<TKxTextContainer>()) {
  image_->SetStyle(9);
  image_->SetBorder(3);
  image_->SetSizesComposedIcons(true);
  auto font = std::make_unique<platform::TFont>();
  font->SetName("Tahoma");
  font->SetColor(platform::clBlack);
  // A menu is a window of its own: its text and its image column take the screen's scale, as its
  // pictures do.
  font->SetPixelsPerInch(platform::ScreenPixelsPerInch());
  // The member starts at its unscaled 30 and is scaled this once: on a screen with one and a half
  // times the default density it becomes 45.
  imageColumnWidth_ = platform::ScaleSize(imageColumnWidth_, platform::ScreenPixelsPerInch(), platform::kDefaultPixelsPerInch);
  caption_->SetOwnedFont(std::move(font));
  caption_->SetTextStyle(tsVertAlignCenter | tsHorizAlignLeft);
  caption_->SetBorders(TRect{8, 0, 8, 0});
  shortCut_->SetFont(caption_->Font());
  shortCut_->SetTextStyle(tsVertAlignCenter | tsHorizAlignRight);
  shortCut_->SetBorders(TRect{8, 0, 8, 0});
  // Assigned last, so that none of the font, style and border settings above runs the check on a
  // half-built item.
  caption_->OnChange = [this](TObject*) { CaptionCheck(); };
  shortCut_->OnChange = [this](TObject*) { CaptionCheck(); };
}

// The handlers capture this and go first: taking the font from the shortcut container can then no
// longer run CaptionCheck on an item that is being destroyed.
TKxMenuItem::~TKxMenuItem() {
  caption_->OnChange = nullptr;
  shortCut_->OnChange = nullptr;
  shortCut_->SetFont(nullptr);
}

// The platform caption gets only "-" or nothing, as the visible text lives in the container.
// Enabled is worked out afresh at each call, so a state set by a caller lasts only until the next
// change of text: set the texts first and the state after them.
void TKxMenuItem::CaptionCheck() {
  const bool separator = caption_->Text() == "-";
  kind_ = static_cast<uint8_t>(separator ? (kind_ | mkSeparator) : (kind_ & ~mkSeparator));
  SetEnabled(!header_ && !separator);
  SetCaption(separator ? "-" : "");
}

TKxMenuItem* TKxMenuItem::CreateIn(TComponent* parent) {
  TComponent* owner = nullptr;
  TMenuItem* parentItem = nullptr;
  if (auto* menu = dynamic_cast<TPopupMenu*>(parent)) {
    owner = menu;
    parentItem = &menu->Items();
  } else if (auto* item = dynamic_cast<TMenuItem*>(parent)) {
    parentItem = item;
    owner = item->GetParentMenu();
    // A parent item that is not in a menu yet passes on its own owner instead.
    if (!owner) owner = item->Owner();
  } else {
    throw EAbort(std::string(kWrongMenuParent));
  }
  auto* result = new TKxMenuItem(owner);
  parentItem->Add(result);
  return result;
}

TKxMenuItem* TKxMenuItem::CreateWithImage(TComponent* parent, TNotifyEvent onClick, std::string_view caption,
                                          std::unique_ptr<TKxImage> image) {
  TKxMenuItem* item = CreateIn(parent);
  item->image_->SetImage(std::move(image));
  // With an empty caption the container is left untouched, and no check runs for it.
  if (!caption.empty()) item->caption_->SetText(caption);
  item->OnClick = std::move(onClick);
  return item;
}

TKxMenuItem* TKxMenuItem::CreateWithImageName(TComponent* parent, TNotifyEvent onClick, std::string_view caption,
                                              std::string_view imageName) {
  TKxMenuItem* item = CreateIn(parent);
  item->image_->SetImageAddr(imageName);
  if (!caption.empty()) item->caption_->SetText(caption);
  item->OnClick = std::move(onClick);
  return item;
}

TKxMenuItem* TKxMenuItem::CreateForAction(TComponent* parent, platform::TBasicAction* action) {
  TKxMenuItem* item = CreateIn(parent);
  item->SetAction(action);
  return item;
}

TKxMenuItem* TKxMenuItem::CreateHeader(TComponent* parent, std::string_view caption) {
  TKxMenuItem* item = CreateIn(parent);
  item->caption_->SetText(caption);
  item->SetHeader(true);
  return item;
}

TKxMenuItem* TKxMenuItem::CreateSeparator(TComponent* parent) {
  TKxMenuItem* item = CreateIn(parent);
  // No flag is set here: the new text reaches CaptionCheck through OnChange, which marks the item
  // as a separator and disables it.
  item->caption_->SetText("-");
  return item;
}

void TKxMenuItem::SetHeader(bool value) {
  if (header_ == value || !value) {
    // Only the switch into a header has an effect.
    return;
  }
  // The header's picture is a background stretched over the whole item, never an icon.
  image_->SetSizesComposedIcons(false);
  image_->SetImageAddr("menuheader");
  image_->SetStyle(isStretch);
  image_->SetBorder(0);
  uint32_t state = 0;
  // The two bits are added to the state just read, so the item's other state bits survive.
  if (!GetMenuState(state) || !SetMenuState(state | platform::MF_GRAYED | platform::MF_DISABLED)) {
    std::string text = GetLastErrorText();
    throw EKxException(text.empty() ? "Win32: menu item state" : text);
  }
  caption_->Font()->SetStyle(caption_->Font()->Style() | platform::fsBold);
  textBackground_ = kColumnColour;
  caption_->SetTextStyle(tsVertAlignCenter | tsHorizAlignLeft);
  caption_->SetBorders(TRect{8, 4, 8, 8});
  // Without an image column the text rectangle starts at 0, so the caption has the whole width of
  // the item, over the background picture.
  imageColumnWidth_ = 0;
  // A plain assignment, which also drops a separator flag left by an earlier caption.
  kind_ = mkHeader;
  // Comes after the caption's font, style and borders, whose change notices may enable the item
  // while header_ is still false. From here on CaptionCheck keeps it disabled, and the next line
  // sets that state now.
  header_ = true;
  SetEnabled(false);
}

std::unique_ptr<platform::TMenuActionLink> TKxMenuItem::CreateActionLink() {
  return std::make_unique<TKxMenuActionLink>(this);
}

// Copies the properties of a library action into the containers; other actions are left to the
// platform. For a library action checkDefaults plays no part: its values replace whatever the item
// had.
void TKxMenuItem::ActionChange(TObject* sender, bool checkDefaults) {
  auto* a = dynamic_cast<TKxCustomAction*>(sender);
  if (!a) {
    TMenuItem::ActionChange(sender, checkDefaults);
    return;
  }
  caption_->SetText(a->Caption());
  shortCut_->SetText(a->ShortCut() ? platform::ShortCutToText(a->ShortCut()) : std::string());
  SetHint(a->Hint());
  image_->SetImageAddr(a->ImageName());
  // Has to follow the two texts: setting a caption such as "Open" makes CaptionCheck enable the
  // item, which would undo the state of a disabled action.
  SetEnabled(a->Enabled());
  SetVisible(a->Visible());
}

void TKxMenuItem::Click() {
  auto* action = dynamic_cast<TKxCustomAction*>(Action());
  TPopupMenu* menu = GetParentMenu();
  auto* control = menu ? dynamic_cast<TControl*>(menu->PopupComponent) : nullptr;
  // Both are needed for this way: a foreign action, an item outside a menu or a menu without a
  // recorded control falls through to the platform's click.
  if (action && control) {
    action->ExecuteFor(control);
    return;
  }
  TMenuItem::Click();
}

void TKxMenuItem::MeasureItem(TCanvas& canvas, int& width, int& height) {
  TMenuItem::MeasureItem(canvas, width, height);
  if (IsSeparator()) {
    width = 0;
    // Three rows, so that the line AdvancedDrawItem draws at y = 1 has one row free above and
    // below it.
    height = 3;
    return;
  }
  TSize c, s;
  caption_->MeasureFor(canvas, TRect{}, c);
  if (!shortCut_->Text().empty()) shortCut_->MeasureFor(canvas, TRect{}, s);
  // The parts stand side by side, so widths add up while the tallest part sets the height. A
  // caption of 100 by 20, a shortcut of 50 by 20 and a column of 30 give 180 by 30; the column
  // width thus also serves as the least height.
  width = c.cx + s.cx + imageColumnWidth_;
  height = std::max({c.cy, imageColumnWidth_, s.cy});
  if (header_) height = std::max(height, image_->GetFrameInfo().Height);
}

// Paints into a bitmap whose corner (0, 0) is the item's corner and copies it to rect in one step
// at the end, so the screen does not show half-painted stages. All rectangles before that copy are
// relative to the item.
void TKxMenuItem::AdvancedDrawItem(TCanvas& canvas, const TRect& rect, platform::TOwnerDrawState state) {
  const int w = rect.Width(), h = rect.Height();
  if (w <= 0 || h <= 0) return;
  platform::TBitmap bitmap;
  bitmap.SetSize(w, h);
  TCanvas& bc = bitmap.Canvas();
  const TRect whole{0, 0, w, h};
  const TRect column{0, 0, imageColumnWidth_, h};
  TRect text{imageColumnWidth_, 0, w, h};
  const bool selected = (state & platform::odSelected) != 0;
  platform::TFont& font = *caption_->Font();
  // The colours below are the drawing's, not changes of the caption: a change would run the caption
  // check, which enables the item again.
  struct TQuietFont {
    platform::TFont& font;
    std::function<void()> handler;
    // Holds the handler for as long as the guard lives; the destructor puts it back on every way
    // out, exceptions included.
    explicit TQuietFont(platform::TFont& f) : font(f), handler(std::move(f.OnChange)) { font.OnChange = nullptr; }
    ~TQuietFont() { font.OnChange = std::move(handler); }
  } quiet(font);
  // Headers, separators and disabled items keep the plain look even under the selection.
  if (!Enabled() || !selected || header_ || IsSeparator()) {
    bc.Brush().SetStyle(platform::bsSolid);
    bc.Brush().SetColor(kColumnColour);
    bc.FillRect(column);
    bc.Brush().SetColor(textBackground_);
    bc.FillRect(text);
    // A disabled item's text is greyed as every disabled control's is: halfway to the background.
    const bool greyed = !Enabled() && !header_ && !IsSeparator();
    // Set at every draw, because the font keeps its last colour: the white of a selected draw
    // would otherwise stay on the white background.
    font.SetColor(greyed ? MixColors(platform::clBlack, textBackground_, 128) : platform::clBlack);
  } else {
    TCustomSkin& skin = Skins().GetSkin(7);
    // The skin comes from a common collection, so its colours are only borrowed for this draw and
    // put back after EndPaint.
    const platform::TColor oldFrame = skin.FrameColor, oldFill = skin.BackgroundColor;
    skin.FrameColor = kSelectedColour;
    skin.BackgroundColor = kSelectedColour;
    skin.BeginPaint(bc);
    skin.DrawFrame(whole, fsSolid, 0, fsAllSides, ssActive);
    TRect content;
    skin.GetContentRect(whole, fsSolid, content, 0, fsAllSides);
    skin.DrawBackground(content, ssActive);
    skin.EndPaint();
    skin.FrameColor = oldFrame;
    skin.BackgroundColor = oldFill;
    font.SetColor(platform::clWhite);
  }
  if (IsSeparator()) {
    bc.Pen().SetColor(platform::clSilver);
    bc.MoveTo(text.Left + 2, 1);
    bc.LineTo(text.Right, 1);
  } else if (header_) {
    // The header's picture is its background, stretched over the whole item: drawn as an icon it
    // would keep its own size (whole factors only) and stand as a small square behind the caption.
    if (TKxImage* background = image_->Image()) DrawImageInRect(*background, bc, whole);
    bc.Brush().SetStyle(platform::bsClear);
    // A dark outline: the caption four times in black, shifted, then once in white.
    const platform::TColor outline = font.Color();
    for (const TPoint d : {TPoint{-1, 0}, TPoint{0, -1}, TPoint{1, 0}, TPoint{0, 1}})
      caption_->Draw(bc, text.Offset(d.X, d.Y));
    font.SetColor(platform::clWhite);
    caption_->Draw(bc, text);
    font.SetColor(outline);
  } else {
    // The disabled look follows the item without counting as a change of the image.
    const TKxImageStyle style = image_->Style();
    const TKxImageStyle wanted =
        static_cast<TKxImageStyle>(Enabled() ? (style & ~kDisabledImageBit) : (style | kDisabledImageBit));
    if (wanted != style) {
      auto onChange = std::move(image_->OnChange);
      image_->OnChange = nullptr;
      image_->SetStyle(wanted);
      image_->OnChange = std::move(onChange);
    }
    image_->Draw(bc, column);
    bc.Brush().SetStyle(platform::bsClear);
    if (!shortCut_->Text().empty()) {
      shortCut_->Draw(bc, text);
      TSize s;
      shortCut_->MeasureFor(bc, TRect{}, s);
      // The shortcut is drawn right-aligned in the full text area first, then its width is taken
      // from the caption's share: with text from 30 to 180 and a shortcut of 50, the caption gets
      // 30 to 130. The lower bound keeps the rectangle from turning inside out in a narrow item.
      text.Right = std::max(text.Left, text.Right - s.cx);
    }
    caption_->Draw(bc, text);
  }
  canvas.Draw(rect.Left, rect.Top, bitmap);
}

// The handler replaces any earlier OnMouseUp and keeps both bare pointers, so the menu must
// outlive the control's mouse events or the handler must be replaced first.
void PopupOnRightClick(platform::TControl* control, TKxPopupMenu* menu) {
  control->OnMouseUp = [control, menu](TObject*, platform::TMouseButton button, TShiftState, int x, int y) {
    if (button != platform::mbRight) return;
    const TPoint screen = control->ClientToScreen(TPoint{x, y});
    menu->Popup(screen.X, screen.Y);
  };
}

}  // namespace kx
