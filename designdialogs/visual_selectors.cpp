/*
 * Implements the small editors that fill the visual editor's tabs, each covering one property or a
 * few related ones. They share one path: the constructor builds the controls, GetGroups tells on
 * which tabs a control gets the selector, Refresh shows the first control's value, and a user's
 * change runs an Apply method that writes to everything in Targets(). No Refresh here raises the
 * loading count itself; SetControls and KeepControls do that around the call, which keeps the
 * change handlers from writing back. Text and image writes also mark the changed part in the
 * container's flags. Colours and fonts are asked for through replaceable chooser functions.
 */
#include "designdialogs/visual_selectors.h"

#include <algorithm>
#include <cmath>

#include "controls/form_builder.h"
#include "controls/grid.h"
#include "controls/kx_panel.h"
#include "controls/layout.h"
#include "controls/skins.h"
#include "designdialogs/image_selector.h"
#include "designdialogs/visual_dialogs.h"
#include "platform/ui/desktop_look.h"
#include "reports/report_item.h"
#include "reports/report_label.h"

namespace kx {

// ---- what a control carries

TKxTextContainer* VisualTextOf(TObject* control) {
  // A null control fails every cast and gives null, so callers may pass FirstControl() of an empty
  // list. A form's caption container is a pointer that may itself be null, hence the test on every
  // result.
  if (auto* form = dynamic_cast<TKxCustomForm*>(control)) return form->GetCaption();
  if (auto* panel = dynamic_cast<TKxCustomImagePanel*>(control)) return &panel->Text();
  if (auto* label = dynamic_cast<TKxCustomReportLabel*>(control)) return &label->TextContainer();
  if (auto* column = dynamic_cast<TGridColumn*>(control)) return &column->Caption();
  return nullptr;
}

TKxImageContainer* VisualImageOf(TObject* control, bool make) {
  if (auto* panel = dynamic_cast<TKxCustomImagePanel*>(control)) return &panel->Image();
  if (auto* form = dynamic_cast<TKxForm*>(control)) return form->GetIcon();
  if (auto* label = dynamic_cast<TKxReportLabel*>(control)) return &label->ImageContainer();
  if (auto* column = dynamic_cast<TGridColumn*>(control)) {
    // A grid column has a list of icons rather than one image; the first left icon stands for its
    // image. When there is none, make decides between adding one, which changes the column, and
    // answering null.
    TColumnIconList& icons = column->LeftIcons();
    if (icons.Count() > 0) return icons.Icon(0);
    return make ? icons.AddIcon() : nullptr;
  }
  return nullptr;
}

// Returns a reference, so assigning to it replaces the dialog for every colour selector at once.
// The default passes no custom colour lines, so the dialog's 16 slots are not handed back to the
// caller.
TColorChooser& ColorChooser() {
  static TColorChooser chooser = [](platform::TControl* anchor, platform::TColor& color) {
    return RunColorDialog(anchor, color);
  };
  return chooser;
}

TFontChooser& FontChooser() {
  static TFontChooser chooser = [](platform::TControl* anchor, platform::TFont& font) {
    return RunFontDialog(anchor, font);
  };
  return chooser;
}

namespace {

template <class... T>
bool IsOneOf(TObject* control) {
  // The fold is true as soon as one cast succeeds. A null control gives false, so a selector's
  // GetGroups answers 0 for it.
  return (... || (dynamic_cast<T*>(control) != nullptr));
}

bool IsTextCarrier(TObject* control) {
  // Has to name the same classes as VisualTextOf: a class missing here would get no caption
  // selectors, and one missing there would get selectors that do nothing.
  return IsOneOf<TKxCustomImagePanel, TKxCustomForm, TGridColumn, TKxCustomReportLabel>(control);
}

// Keeps the current layout of the form builder across a selector's constructor.
struct TLayoutKeeper {
  // Read when the keeper is declared, so the declaration has to stand before the constructor's
  // NewLayout. Otherwise the selector's own layout would be restored and the caller's next
  // controls would land inside the selector.
  TKxLayout* saved = CurrentLayout();
  ~TLayoutKeeper() { SetCurrentLayout(saved); }
};

// A selector's height follows its content; it takes the page's width.
void FitToContent(TKxCustomPanel* panel) {
  panel->SetHeightSizing(kSizingContent);
  panel->SetFrameWidth(0);
  panel->SetOptions(panel->Options() | kpoTransparent);
}

// An image-only label showing the image, as wide as its content.
TKxImagePanel* AddImageLabel(std::string_view imageAddr) {
  TKxImagePanel* label = AddLabel("", imageAddr, tsVertAlignCenter);
  label->SetWidthSizing(kSizingFixed);
  label->SetLayoutWidth(22);
  return label;
}

// A flat 25 x 25 toggle button showing one frame of the image.
TKxButton* AddFrameButton(std::string_view imageAddr, int frame) {
  // The button gets no click handler: in a group the panel reports the change, and
  // TFrameSidesSelector attaches its own OnDownChange.
  TKxButton* button = AddButton(3, "", imageAddr, nullptr, "", 0);
  button->SetToggle(true);
  button->Image().SetFrameIndex(frame);
  return button;
}

}  // namespace

// A transparent row of exclusive buttons; a change of the pressed one runs OnChange.
class TButtonGroupPanel : public TKxCustomPanel {
  KX_CLASS(TButtonGroupPanel, TKxCustomPanel)

 public:
  explicit TButtonGroupPanel(platform::TComponent* owner) : TKxCustomPanel(owner) {
    SetOptions(Options() | kpoExclusiveButtons | kpoTransparent);
    SetFrameWidth(0);
    SetHeightSizing(kSizingContent);
  }
  void CheckedButtonChanged() override {
    TKxCustomPanel::CheckedButtonChanged();
    // OnChange is still empty while the buttons are being added, and calling an empty
    // std::function would throw.
    if (OnChange) OnChange();
  }
  // Presses no button, without OnChange.
  void ReleaseAll() {
    for (int i = 0; i < ControlCount(); ++i)
      if (auto* button = dynamic_cast<TKxCustomButton*>(Controls(i))) button->SetDown(false);
  }
  std::function<void()> OnChange;
};

namespace {

// A row group of buttons showing the frames of the image, in the current layout.
TButtonGroupPanel* AddButtonGroup(std::string_view imageAddr, std::initializer_list<int> frames) {
  auto* group = AddControl<TButtonGroupPanel>();
  // The group itself already stands in the caller's layout; only the buttons go into the row made
  // here. Popping returns to the caller's layout, so several groups can be added one below
  // another.
  PushLayout();
  NewLayout(group, lmRow, 0, 2);
  for (int frame : frames) AddFrameButton(imageAddr, frame);
  PopLayout();
  return group;
}

}  // namespace

// ---- TColorButton

TColorButton::TColorButton(platform::TComponent* owner) : TKxCustomPanel(owner) {
  SetFrameWidth(1);
  SetOptions(Options() | kpoHotTrack);
}

void TColorButton::Click(const TKxClickRecord& click) {
  TKxCustomPanel::Click(click);
  if (OnPress) OnPress();
}

// ---- TColorSelector

TColorSelector::TColorSelector(platform::TComponent* owner) : TCustomSelector(owner) {
  FitToContent(this);
  TLayoutKeeper keep;
  NewLayout(this, lmRow, 0, -1);
  AddImageLabel("visualeditor");
  // The button's own colour is the selector's value: Refresh sets it, and ChooseColor starts from
  // it.
  button_ = AddControl<TColorButton>();
  button_->SetWidthSizing(kSizingFixed);
  button_->SetHeightSizing(kSizingFixed);
  button_->SetLayoutWidth(200);
  button_->SetLayoutHeight(22);
  button_->Constraints().SetMinWidth(40);
  button_->OnPress = [this] { ChooseColor(); };
}

TSelectorGroups TColorSelector::GetGroups(TObject* control) {
  // Two groups in one answer give two instances, one on the background tab and one on the frame
  // tab. Group then tells each which colour to read and write.
  return IsOneOf<TKxCustomPanel, TKxReportItem>(control) ? GroupBit(kGroupBackground) | GroupBit(kGroupFrame) : 0;
}

// A first control that is neither a panel nor a report item leaves the button's colour as it was.
void TColorSelector::Refresh() {
  TObject* first = FirstControl();
  const bool frame = Group == kGroupFrame;
  if (auto* panel = dynamic_cast<TKxCustomPanel*>(first))
    button_->SetColor(frame ? panel->FrameColor1() : panel->Color());
  else if (auto* item = dynamic_cast<TKxReportItem*>(first))
    button_->SetColor(frame ? item->FrameColor() : item->Color());
}

void TColorSelector::ChooseColor() {
  platform::TColor color = button_->Color();
  // The dialog works on a local copy, so a refusal leaves both the button and the controls
  // unchanged. An empty chooser switches the choice off.
  if (!ColorChooser() || !ColorChooser()(button_, color)) return;
  button_->SetColor(color);
  ApplyColor(color);
}

void TColorSelector::ApplyColor(platform::TColor color) {
  const bool frame = Group == kGroupFrame;
  // Each control is tested by itself, so one list may mix panels and report items.
  for (TObject* control : Targets()) {
    if (auto* panel = dynamic_cast<TKxCustomPanel*>(control)) {
      if (frame) panel->SetFrameColor1(color);
      else panel->SetColor(color);
    } else if (auto* item = dynamic_cast<TKxReportItem*>(control)) {
      if (frame) item->SetFrameColor(color);
      else item->SetColor(color);
    }
  }
}

// ---- TFrameSidesSelector

TFrameSidesSelector::TFrameSidesSelector(platform::TComponent* owner) : TCustomSelector(owner) {
  FitToContent(this);
  TLayoutKeeper keep;
  NewLayout(this, lmRow, 0, 2);
  for (int i = 0; i < 4; ++i) {
    // Button i stands for entry i of the order array (left, right, top, bottom) that Refresh and
    // ApplySides each declare; the two arrays and the picture's frames have to stay in step.
    buttons_[i] = AddFrameButton("sides", i);
    buttons_[i]->OnDownChange = [this](TObject*) { ApplySides(); };
  }
}

TSelectorGroups TFrameSidesSelector::GetGroups(TObject* control) {
  return IsOneOf<TKxCustomPanel, TKxReportItem>(control) ? GroupBit(kGroupFrame) : 0;
}

void TFrameSidesSelector::Refresh() {
  if (Group != kGroupFrame) return;
  TObject* first = FirstControl();
  TSkinBoxSides sides = 0;
  if (auto* panel = dynamic_cast<TKxCustomPanel*>(first)) sides = panel->Sides();
  else if (auto* item = dynamic_cast<TKxReportItem*>(first)) sides = item->FrameSides();
  else return;
  const TSkinBoxSides order[4] = {fsLeft, fsRight, fsTop, fsBottom};
  // Should SetDown run OnDownChange, ApplySides would see buttons that are only partly loaded; the
  // empty Targets() during loading keeps that mixture out of the controls.
  for (int i = 0; i < 4; ++i) buttons_[i]->SetDown((sides & order[i]) != 0);
}

// Writes the whole set, not just the side that was clicked. If the first control has left and top
// and the user presses right, every control gets left, right and top, whatever sides it had
// before.
void TFrameSidesSelector::ApplySides() {
  const TSkinBoxSides order[4] = {fsLeft, fsRight, fsTop, fsBottom};
  TSkinBoxSides sides = 0;
  for (int i = 0; i < 4; ++i)
    if (buttons_[i]->Down()) sides |= order[i];
  for (TObject* control : Targets()) {
    if (auto* panel = dynamic_cast<TKxCustomPanel*>(control)) panel->SetSides(sides);
    else if (auto* item = dynamic_cast<TKxReportItem*>(control)) item->SetFrameSides(sides);
  }
}

// ---- TLineStyleSelector

namespace {

// The number of frames of a built-in image (at least one item is offered).
int32_t FrameCountOf(std::string_view imageAddr) {
  // A temporary container is loaded only to read the frame count. The lower bound of 1 leaves the
  // combo with an item even when the image reports no frames.
  TKxImageContainer image;
  image.SetImageAddr(imageAddr);
  return std::max(1, image.GetFrameInfo().FrameCount);
}

TKxComboBox* AddFramesCombo(std::string_view labelImage, std::string_view itemsImage,
                            std::function<void()> onChange) {
  PushLayout();
  NewSubLayout(lmRow, 0, -1);
  AddImageLabel(labelImage);
  TKxComboBox* combo = AddComboBox("", ckLeft, nullptr);
  // The combo shows the selected item's picture: its frame too.
  combo->OnChange = [combo, onChange](TObject*) {
    combo->Image().SetFrameIndex(std::max(0, combo->GetItemIndex()));
    onChange();
  };
  combo->SetWidthSizing(kSizingFixed);
  combo->SetLayoutWidth(200);
  combo->Constraints().SetMinWidth(100);
  const int32_t frames = FrameCountOf(itemsImage);
  // Item i shows frame i and carries i as its data, so the item index can be used directly as the
  // frame style or the frame width.
  for (int32_t i = 0; i < frames; ++i) {
    TKxComboItem* item = combo->AddItem("", itemsImage, i);
    item->GetImageContainer().SetFrameIndex(i);
  }
  PopLayout();
  return combo;
}

// Selects the item at the index, or none when there is no such item.
void SelectIndexOrNone(TKxComboBox* combo, int32_t index) {
  // With 5 items, index 4 selects the last one, while 5 or -1 clears the selection. GetItemIndex
  // is then expected to be negative, which ApplyLine takes as "leave alone".
  combo->SetSelectedItem(index >= 0 && index < combo->GetCount() ? combo->GetItem(index) : nullptr);
}

}  // namespace

TLineStyleSelector::TLineStyleSelector(platform::TComponent* owner) : TCustomSelector(owner) {
  FitToContent(this);
  TLayoutKeeper keep;
  NewLayout(this, lmColumn, 0, -1);
  style_ = AddFramesCombo("line_style", "line_styles", [this] { ApplyLine(); });
  width_ = AddFramesCombo("line_width", "line_widths", [this] { ApplyLine(); });
}

TSelectorGroups TLineStyleSelector::GetGroups(TObject* control) {
  return IsOneOf<TKxCustomPanel, TKxReportItem>(control) ? GroupBit(kGroupFrame) : 0;
}

void TLineStyleSelector::Refresh() {
  if (Group != kGroupFrame) return;
  TObject* first = FirstControl();
  // A style or width without an item of its own selects nothing (and is then left as it is on change).
  if (auto* panel = dynamic_cast<TKxCustomPanel*>(first)) {
    SelectIndexOrNone(style_, panel->Frame());
    SelectIndexOrNone(width_, panel->FrameWidth());
  } else if (auto* item = dynamic_cast<TKxReportItem*>(first)) {
    SelectIndexOrNone(style_, item->FrameStyle());
    SelectIndexOrNone(width_, item->FrameWidth());
  }
}

// Both combos are read at each change, so picking a style also writes the shown width to the whole
// list. If the first control's width has no item, a new style is written alone and every control
// keeps its own width.
void TLineStyleSelector::ApplyLine() {
  const int32_t style = style_->GetItemIndex();
  const int32_t width = width_->GetItemIndex();
  for (TObject* control : Targets()) {
    if (auto* panel = dynamic_cast<TKxCustomPanel*>(control)) {
      if (style >= 0) panel->SetFrame(static_cast<TFrameStyle>(style));
      if (width >= 0) panel->SetFrameWidth(width);
    } else if (auto* item = dynamic_cast<TKxReportItem*>(control)) {
      if (style >= 0) item->SetFrameStyle(static_cast<uint8_t>(style));
      if (width >= 0) item->SetFrameWidth(width);
    }
  }
}

// ---- TTransparentSelector

TTransparentSelector::TTransparentSelector(platform::TComponent* owner) : TCustomSelector(owner) {
  FitToContent(this);
  TLayoutKeeper keep;
  NewLayout(this, lmRow, 0, 0);
  // The frames are in reverse: button 0 shows frame 1 and means opaque, button 1 shows frame 0 and
  // means transparent. Refresh and ApplyTransparent rely on these button positions, not on the
  // frame numbers.
  group_ = AddButtonGroup("transparent", {1, 0});
  group_->OnChange = [this] { ApplyTransparent(); };
}

TSelectorGroups TTransparentSelector::GetGroups(TObject* control) {
  return IsOneOf<TKxCustomImagePanel, TKxReportItem>(control) ? GroupBit(kGroupBackground) : 0;
}

void TTransparentSelector::Refresh() {
  if (Group != kGroupBackground) return;
  TObject* first = FirstControl();
  bool transparent = false;
  if (auto* panel = dynamic_cast<TKxCustomPanel*>(first)) transparent = panel->Transparent();
  else if (auto* item = dynamic_cast<TKxReportItem*>(first)) transparent = item->Transparent();
  else return;
  group_->SetPressedButtonIndex(transparent ? 1 : 0);
}

int TTransparentSelector::PressedIndex() const { return group_->GetPressedButtonIndex(); }

void TTransparentSelector::Press(int index) { group_->SetPressedButtonIndex(index); }

void TTransparentSelector::ApplyTransparent() {
  // Any index other than 1 counts as opaque, also when no button is pressed.
  const bool transparent = group_->GetPressedButtonIndex() == 1;
  for (TObject* control : Targets()) {
    if (auto* panel = dynamic_cast<TKxCustomPanel*>(control)) panel->SetTransparent(transparent);
    else if (auto* item = dynamic_cast<TKxReportItem*>(control)) item->SetTransparent(transparent);
  }
}

// ---- TFontSelector

TFontSelector::TFontSelector(platform::TComponent* owner) : TCustomSelector(owner) {
  FitToContent(this);
  TLayoutKeeper keep;
  NewLayout(this, lmRow, 0, -1);
  AddImageLabel("font");
  // The font of the button's caption doubles as the selector's value: Refresh and ChooseFont set
  // it, and ApplyFont reads it back.
  button_ = AddButton(1, kFontButtonText, "", [this](TObject*) { ChooseFont(); }, "", 0);
}

TSelectorGroups TFontSelector::GetGroups(TObject* control) {
  return IsTextCarrier(control) ? GroupBit(kGroupCaption) : 0;
}

void TFontSelector::Refresh() {
  if (Group != kGroupCaption) return;
  TKxTextContainer* text = VisualTextOf(FirstControl());
  if (!text) return;
  // Stays null when the first control has no font of its own; the button's font is then cleared
  // too, so one left from an earlier control cannot be applied by mistake.
  std::unique_ptr<platform::TFont> font;
  if (text->Font()) {
    // The button shows the face, size and style, at the scale of the screen the dialog is on.
    font = std::make_unique<platform::TFont>(*text->Font());
    font->SetPixelsPerInch(platform::ScreenPixelsPerInch());
  }
  button_->Text().SetOwnedFont(std::move(font));
}

void TFontSelector::ChooseFont() {
  platform::TFont font;
  // Without a font on the button the dialog starts from a default-constructed one.
  if (platform::TFont* shown = button_->Text().Font()) font.Assign(*shown);
  if (!FontChooser() || !FontChooser()(button_, font)) return;
  button_->Text().SetOwnedFont(std::make_unique<platform::TFont>(font));
  // The caption is now drawn in another font, so the button's size has to be worked out again.
  button_->ApplyAutoSize();
  ApplyFont();
}

void TFontSelector::ApplyFont() {
  platform::TFont* font = button_->Text().Font();
  if (!font) return;
  for (TObject* control : Targets())
    if (TKxTextContainer* text = VisualTextOf(control)) {
      // The container takes ownership of the font it is given, so every control needs a copy of
      // its own.
      text->SetOwnedFont(std::make_unique<platform::TFont>(*font));
      text->ModifyFlags |= tmFont;
    }
}

// ---- TTextAlignSelector

namespace {

// The first index is the button row, the second the button in it. The 0 in the last row belongs to
// the button for neither ellipsis nor word wrap.
constexpr TTextStyle kRowFlags[3][3] = {{tsHorizAlignLeft, tsHorizAlignCenter, tsHorizAlignRight},
                                        {tsVertAlignTop, tsVertAlignCenter, tsVertAlignBottom},
                                        {0, tsEllipsis, tsWordWrap}};
// What a change keeps of a control's old style: the active, ignore-size and multi-line flags and every
// flag above the shadow.
constexpr TTextStyle kKeptStyle = 0xF700;

}  // namespace

TTextAlignSelector::TTextAlignSelector(platform::TComponent* owner) : TCustomSelector(owner) {
  FitToContent(this);
  TLayoutKeeper keep;
  NewLayout(this, lmColumn, 0, -1);
  rows_[0] = AddButtonGroup("text_align", {0, 1, 2});
  rows_[1] = AddButtonGroup("text_align", {3, 4, 5});
  rows_[2] = AddButtonGroup("text_clip", {0, 1, 2});
  // All three rows and the shadow box share one handler, because the style is always put together
  // from all of them.
  for (TButtonGroupPanel* row : rows_) row->OnChange = [this] { ApplyStyle(); };
  shadow_ = AddCheckBox(kShadowCaption, [this](TObject*) { ApplyStyle(); });
  shadow_->SetTransparent(true);
}

TSelectorGroups TTextAlignSelector::GetGroups(TObject* control) {
  return IsTextCarrier(control) ? GroupBit(kGroupCaption) : 0;
}

void TTextAlignSelector::Refresh() {
  if (Group != kGroupCaption) return;
  TKxTextContainer* text = VisualTextOf(FirstControl());
  if (!text) return;
  const TTextStyle style = text->TextStyle();
  for (int row = 0; row < 2; ++row) {
    // The first flag found wins. A style without a flag of the row releases its buttons, so that
    // ApplyStyle adds nothing for that row instead of inventing an alignment.
    int pressed = -1;
    for (int i = 0; i < 3 && pressed < 0; ++i)
      if (style & kRowFlags[row][i]) pressed = i;
    if (pressed < 0) rows_[row]->ReleaseAll();
    else rows_[row]->SetPressedButtonIndex(pressed);
  }
  // This row always has a pressed button: no flag means button 0, and ellipsis goes before word
  // wrap when both are set.
  rows_[2]->SetPressedButtonIndex((style & tsEllipsis) ? 1 : (style & tsWordWrap) ? 2 : 0);
  shadow_->SetChecked((style & tsShadow) != 0);
}

int TTextAlignSelector::PressedIndex(int row) const { return rows_[row]->GetPressedButtonIndex(); }

void TTextAlignSelector::Press(int row, int index) { rows_[row]->SetPressedButtonIndex(index); }

void TTextAlignSelector::ApplyStyle() {
  TTextStyle chosen = shadow_->Checked() ? tsShadow : 0;
  // A row with no button pressed gives an index outside 0 to 2 and adds no flag. Centre in the
  // first row, none in the second, button 2 in the third and the shadow ticked give
  // tsHorizAlignCenter, tsWordWrap and tsShadow.
  for (int row = 0; row < 3; ++row)
    if (const int i = rows_[row]->GetPressedButtonIndex(); i >= 0 && i < 3) chosen |= kRowFlags[row][i];
  for (TObject* control : Targets())
    if (TKxTextContainer* text = VisualTextOf(control)) {
      // The kept bits come from each control's own style, so only the alignment, clipping and
      // shadow become the same across the list.
      text->SetTextStyle(static_cast<TTextStyle>((text->TextStyle() & kKeptStyle) | chosen));
      text->ModifyFlags |= tmStyle;
    }
}

// ---- TTextSelector

TTextSelector::TTextSelector(platform::TComponent* owner) : TCustomSelector(owner) {
  FitToContent(this);
  TLayoutKeeper keep;
  NewLayout(this, lmColumn, 0, -1);
  // gbKeepPushed leaves the box's layout current, so the memo lands inside the box; the PopLayout
  // below belongs to this call.
  AddGroupBox(kTextGroupCaption, gbColumn | gbKeepPushed);
  memo_ = AddControl<TKxMemo>();
  memo_->SetHeightSizing(kSizingFixed);
  memo_->SetLayoutHeight(60);
  memo_->Text().SetTextStyle(memo_->Text().TextStyle() | tsIgnoreSize);
  PopLayout();
  memo_->OnChange = [this](TObject*) { ApplyText(); };
}

TSelectorGroups TTextSelector::GetGroups(TObject* control) {
  return IsOneOf<TKxCustomImagePanel, TGridColumn, TKxCustomReportLabel>(control) ? GroupBit(kGroupCaption) : 0;
}

void TTextSelector::Refresh() {
  if (Group != kGroupCaption) return;
  // Set silently, so loading does not run the memo's OnChange.
  if (TKxTextContainer* text = VisualTextOf(FirstControl())) memo_->SetTextSilently(text->Text());
}

void TTextSelector::ApplyText() {
  // The whole text is written at every change of the memo, so controls with different captions all
  // take the memo's text at the first edit.
  const std::string value = memo_->Text().Text();
  for (TObject* control : Targets())
    if (TKxTextContainer* text = VisualTextOf(control)) {
      text->SetText(value);
      text->ModifyFlags |= tmText;
    }
}

// ---- TTextBorderSelector

TTextBorderSelector::TTextBorderSelector(platform::TComponent* owner) : TCustomSelector(owner) {
  FitToContent(this);
  TLayoutKeeper keep;
  NewLayout(this, lmColumn, 0, -1);
  AddGroupBox(kBordersGroupCaption, gbColumn | gbKeepPushed);
  // A cross of three rows of three cells: top in the middle of the first, left and right at the ends of
  // the second, bottom in the middle of the third; the other cells are blank.
  constexpr int kCells[3][3] = {{-1, 1, -1}, {0, -1, 2}, {-1, 3, -1}};
  for (const auto& cells : kCells) {
    PushLayout();
    NewSubLayout(lmRow, 0, -1);
    for (int field : cells) {
      if (field < 0) {
        PushLayout();
        // An empty layout as wide as a spin edit holds the place of a blank cell; without it the
        // top and bottom fields would slide to the left edge of the cross.
        TKxLayout* blank = NewSubLayout(lmNone, 0, 0);
        blank->SetWidthSizing(kSizingFixed);
        blank->SetWidth(70);
        PopLayout();
        continue;
      }
      TKxSpinEdit* spin = AddControl<TKxSpinEdit>();
      spin->SetWidthSizing(kSizingFixed);
      spin->SetLayoutWidth(70);
      spin->SetHint(kBorderHints[field]);
      spin->SetDecimals(2);
      spin->Increment = 0.05;
      spin->MinValue = 0;
      spin->OnChange = [this](TObject*) { ApplyBorders(); };
      fields_[field] = spin;
    }
    PopLayout();
  }
  // Closes the group box left pushed above; the pops inside the loop belong to the rows and blank
  // cells.
  PopLayout();
}

TSelectorGroups TTextBorderSelector::GetGroups(TObject* control) {
  return IsOneOf<TKxCustomReportLabel>(control) ? GroupBit(kGroupCaption) : 0;
}

void TTextBorderSelector::Refresh() {
  if (Group != kGroupCaption) return;
  TKxTextContainer* text = VisualTextOf(FirstControl());
  const TRect borders = text ? text->Borders() : TRect{};
  const int32_t values[4] = {borders.Left, borders.Top, borders.Right, borders.Bottom};
  // Borders are stored in hundredths of the unit shown: 125 appears as 1.25. Without a text
  // container the fields show 0.
  for (int i = 0; i < 4; ++i) fields_[i]->SetValueSilently(values[i] / 100.0);
}

void TTextBorderSelector::ApplyBorders() {
  int32_t values[4];
  // Rounded, not truncated: 0.29 * 100 is slightly below 29 in floating point and a plain cast
  // would store 28.
  for (int i = 0; i < 4; ++i) values[i] = static_cast<int32_t>(std::lround(fields_[i]->Value() * 100));
  const TRect borders{values[0], values[1], values[2], values[3]};
  for (TObject* control : Targets())
    if (TKxTextContainer* text = VisualTextOf(control)) {
      text->SetBorders(borders);
      text->ModifyFlags |= tmBorders;
    }
}

// ---- TImageModeSelector

namespace {

// Indexed by button. Buttons 1 and 2 each have a bit of their own, and button 0 stands for neither
// bit.
constexpr TKxImageStyle kModeBits[3] = {0, 1, 16};

}  // namespace

TImageModeSelector::TImageModeSelector(platform::TComponent* owner) : TCustomSelector(owner) {
  FitToContent(this);
  TLayoutKeeper keep;
  NewLayout(this, lmRow, 0, 0);
  group_ = AddButtonGroup("image_style", {0, 1, 2});
  group_->OnChange = [this] { ApplyMode(); };
}

TSelectorGroups TImageModeSelector::GetGroups(TObject* control) {
  return IsOneOf<TKxCustomImagePanel, TKxReportLabel>(control) ? GroupBit(kGroupImage) : 0;
}

void TImageModeSelector::Refresh() {
  if (Group != kGroupImage) return;
  TObject* first = FirstControl();
  // Checked before the image is used: for both classes VisualImageOf returns the address of a
  // container, so the next line needs no null test. Other controls leave the buttons as they were.
  if (!IsOneOf<TKxCustomImagePanel, TKxReportLabel>(first)) return;
  const TKxImageStyle style = VisualImageOf(first)->Style();
  group_->SetPressedButtonIndex((style & kModeBits[1]) ? 1 : (style & kModeBits[2]) ? 2 : 0);
}

int TImageModeSelector::PressedIndex() const { return group_->GetPressedButtonIndex(); }

void TImageModeSelector::Press(int index) { group_->SetPressedButtonIndex(index); }

void TImageModeSelector::ApplyMode() {
  const int pressed = group_->GetPressedButtonIndex();
  // With no button pressed there is no mode to write, and the index must not reach kModeBits.
  if (pressed < 0 || pressed > 2) return;
  for (TObject* control : Targets()) {
    if (!IsOneOf<TKxCustomImagePanel, TKxForm, TKxReportLabel>(control)) continue;  // grid columns stay
    TKxImageContainer* image = VisualImageOf(control);
    if (!image) continue;
    // Both mode bits are cleared before the chosen one is set, so they never end up together, and
    // the other bits stay. Style 21 (16 + 4 + 1) with button 2 pressed becomes 4, then 20.
    image->SetStyle(static_cast<TKxImageStyle>((image->Style() & ~(kModeBits[1] | kModeBits[2])) | kModeBits[pressed]));
    image->ModifiedParts |= mpStyle;
  }
}

// ---- TImageSelector

TImageSelector::TImageSelector(platform::TComponent* owner) : TCustomSelector(owner) {
  FitToContent(this);
  TLayoutKeeper keep;
  NewLayout(this, lmRow, 0, -1);
  AddImageLabel("image");
  composite_ = AddControl<TKxImageSelector>();
  composite_->SetHeightSizing(kSizingFixed);
  composite_->SetLayoutHeight(100);
  composite_->OnChange = [this](TObject*) { ApplyImage(); };
}

TSelectorGroups TImageSelector::GetGroups(TObject* control) {
  return IsOneOf<TKxCustomImagePanel, TKxForm, TKxReportLabel, TGridColumn>(control) ? GroupBit(kGroupImage) : 0;
}

void TImageSelector::Refresh() {
  if (Group != kGroupImage) return;
  // Reading makes no icon for a grid column that has none: loading writes nothing.
  TKxImageContainer* image = VisualImageOf(FirstControl(), false);
  // A first control without an image empties the selector, so the picture of an earlier control
  // does not stay on show.
  composite_->SetImage(image ? image->Image() : nullptr);
}

void TImageSelector::ApplyImage() {
  for (TObject* control : Targets())
    if (TKxImageContainer* image = VisualImageOf(control)) {
      image->SetImage(composite_->GetImage());
      image->ModifiedParts |= mpImage;
    }
}

// ---- TStyleSelector

TStyleSelector::TStyleSelector(platform::TComponent* owner) : TCustomSelector(owner) {
  FitToContent(this);
  TLayoutKeeper keep;
  NewLayout(this, lmColumn, 0, -1);
  AddGroupBox(kStyleGroupCaption, gbColumn | gbKeepPushed);
  combo_ = AddComboBox("", ckLeft, [this](TObject*) { ApplyStyle(); });
  // Skins are added in order of their kind, so an item's index equals its kind. Refresh selects by
  // index while ApplyStyle reads the item's data, and both have to mean the same skin.
  for (int kind = 0; kind < Skins().GetSkinCount(); ++kind)
    combo_->AddItem(Skins().GetSkinDecl(kind).Caption, "", kind);
  PopLayout();
  stretch_ = AddCheckBox(kStretchCaption, [this](TObject*) { ApplyStyle(); });
  stretch_->SetTransparent(true);
}

TSelectorGroups TStyleSelector::GetGroups(TObject* control) {
  return IsOneOf<TKxCustomPanel>(control) ? GroupBit(kGroupBackground) : 0;
}

void TStyleSelector::Refresh() {
  auto* panel = dynamic_cast<TKxCustomPanel*>(FirstControl());
  if (!panel) return;
  // A skin type beyond the registered skins selects nothing instead of a wrong item.
  SelectIndexOrNone(combo_, panel->SkinType() < combo_->GetCount() ? panel->SkinType() : -1);
  stretch_->SetChecked(panel->AlignClient());
}

// Serves both the combo and the check box, so a change of either writes the skin and the
// stretching together to every panel.
void TStyleSelector::ApplyStyle() {
  const auto kind = static_cast<uint8_t>(combo_->GetSelectedData());
  const bool stretch = stretch_->Checked();
  for (TObject* control : Targets())
    if (auto* panel = dynamic_cast<TKxCustomPanel*>(control)) {
      panel->SetSkinType(kind);
      panel->SetSkinTypeStored(true);
      // Only a change of the flag: turning it off takes the panel out of its layout, which a change of
      // the skin alone must not do.
      if (panel->AlignClient() != stretch) panel->SetAlignClient(stretch);
    }
}

// ---- the registry

void RegisterVisualSelectors() {
  // This order is the order of the selectors on a page: a single report item gets colour, sides
  // and line style, one after another, on its frame tab. A new selector class has to be listed
  // here for the editor to offer it.
  RegisterSelectorClasses({SelectorClassOf<TColorSelector>(), SelectorClassOf<TFrameSidesSelector>(),
                           SelectorClassOf<TLineStyleSelector>(), SelectorClassOf<TTransparentSelector>(),
                           SelectorClassOf<TFontSelector>(), SelectorClassOf<TTextAlignSelector>(),
                           SelectorClassOf<TTextSelector>(), SelectorClassOf<TTextBorderSelector>(),
                           SelectorClassOf<TImageModeSelector>(), SelectorClassOf<TImageSelector>(),
                           SelectorClassOf<TStyleSelector>()});
}

}  // namespace kx
