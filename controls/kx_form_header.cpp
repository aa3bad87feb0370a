// The captioned form (TKxForm), its header bar and the header's buttons.
#include <algorithm>

#include "controls/kx_form.h"
#include "controls/layout.h"
#include "foundation/errors.h"
#include "objmodel/signals.h"
#include "platform/ui/application.h"
#include "platform/ui/control_host.h"
#include "platform/ui/desktop_look.h"
#include "values/component_saver.h"

namespace kx {

using namespace platform;

namespace {

constexpr int kHeaderButtonSize = 17;

// A header button: the image alone (style 9, no border) at a fixed 17 x 17, showing its hint, never
// taking the focus away from the form.
TKxButton* MakeHeaderButton(TKxFormHeader* header, std::string_view image, std::string_view hint) {
  auto* b = new TKxButton(header);
  b->Image().SetImageAddr(image);
  b->Image().SetStyle(9);
  b->Image().SetBorder(0);
  b->SetHint(hint);
  b->SetShowHint(true);
  b->SetOptions(b->Options() & ~kpoFocusable);
  b->SetTabStop(false);
  b->SetBounds(0, 0, kHeaderButtonSize, kHeaderButtonSize);
  return b;
}

}  // namespace

namespace {

constexpr TColor kHeaderColour = 0x808080, kHeaderActiveColour = 0xE06828, kHotLineColour = clYellow,
                 kLineColour = 0xFFDCC8;
constexpr int kHeaderMargin = 2, kHeaderSpacing = 3, kMinIconSide = 20;

// The header's sizes grow with its font's scale (the screen's, which the form's font takes when it shows).
int Scaled(TKxFormHeader& header, int size) {
  return ScaleSize(size, header.Font().PixelsPerInch(), kDefaultPixelsPerInch);
}

// The caption lines have fonts of their own: they take the header's scale, quietly (the header is being
// measured or laid out when this runs).
void ScaleLineFonts(TKxFormHeader& header) {
  const int ppi = header.Font().PixelsPerInch();
  for (int i = 0; i < header.GetCaptionLineCount(); ++i) {
    TKxHeaderTextContainer* line = header.GetCaptionLine(i);
    TFont* font = line->Font();
    if (!font || font->PixelsPerInch() == ppi) continue;
    line->BeginUpdate();
    font->SetPixelsPerInch(ppi);
    line->EndUpdate();
  }
}

// The icon takes room only with a picture to show: an image name that finds no picture leaves none.
bool ShowsIcon(TKxFormHeader& header) {
  TKxButton* icon = header.IconButton();
  return icon->Visible() && !icon->Image().IsEmpty();
}

}  // namespace

// =============================================================================================
// TKxFormHeader

TKxFormHeader::TKxFormHeader(TComponent* owner) : TKxCustomPanel(owner) {
  SetColor(kHeaderColour);
  SetSkinType(4);
  SetFrameWidth(0);
  DoubleBuffered = true;
  SetOptions(Options() | kpoFullRepaintOnResize);
  iconButton_ = MakeHeaderButton(this, "res>folder", "");
  iconButton_->SetTransparent(true);
  iconButton_->SetParent(this);
  // A picture made of parts has no size of its own and would be stretched over the icon's whole room:
  // the header's icon takes its main part's size, so it is drawn as a single icon is.
  iconButton_->Image().SetSizesComposedIcons(true);
  closeButton_ = MakeHeaderButton(this, "res>ctl_close", "Закрыть"_cp);
  maximizeButton_ = MakeHeaderButton(this, "res>ctl_maximize", "Развернуть"_cp);
  minimizeButton_ = MakeHeaderButton(this, "res>ctl_scroll_down", "Свернуть"_cp);
  maximizeButton_->SetVisible(false);
  minimizeButton_->SetVisible(false);
  for (auto* b : {closeButton_, maximizeButton_, minimizeButton_}) b->SetParent(this);
  buttonRow_ = {closeButton_, maximizeButton_, minimizeButton_};
  // A font of another scale (the form's, reaching the header) sizes the lines, the buttons and the
  // header's height again.
  FontChangedSignal().Connect({[](TObject* self, TComponent*, void*) {
                                 auto* header = static_cast<TKxFormHeader*>(self);
                                 if (header->IsDestroying()) return;
                                 ScaleLineFonts(*header);
                                 header->Realign();
                                 if (header->Parent()) header->Parent()->Realign();
                               },
                               this});
}

TKxButton* TKxFormHeader::AddButton(std::string_view image, std::string_view hint) {
  TKxButton* b = MakeHeaderButton(this, image, hint);
  b->SetParent(this);
  buttonRow_.push_back(b);
  Realign();
  return b;
}

TKxFormHeader::~TKxFormHeader() = default;

TKxButton* TKxFormHeader::IconButton() const { return iconButton_; }
TKxButton* TKxFormHeader::CloseButton() const { return closeButton_; }
TKxButton* TKxFormHeader::MaximizeButton() const { return maximizeButton_; }
TKxButton* TKxFormHeader::MinimizeButton() const { return minimizeButton_; }

TKxHeaderTextContainer* TKxFormHeader::AddCaptionLine() {
  auto line = std::make_unique<TKxHeaderTextContainer>();
  TKxHeaderTextContainer* raw = line.get();
  raw->OnChange = [this, raw](TObject*) {
    TRect r;
    GetLineRect(raw, r);
    if (HandleAllocated()) InvalidateRect(r);
    Realign();
    if (Parent()) Parent()->Realign();  // a captioned form fits its header
  };
  auto font = std::make_unique<TFont>();
  font->SetName("Tahoma");
  font->SetColor(clWhite);
  raw->SetOwnedFont(std::move(font));
  lines_.push_back(std::move(line));
  Realign();
  if (Parent()) Parent()->Realign();
  return raw;
}

TKxHeaderTextContainer* TKxFormHeader::LineAtPoint(TPoint p) const {
  for (size_t i = 0; i < lines_.size() && i < lineRects_.size(); ++i)
    if (lineRects_[i].Contains(p)) return lines_[i].get();
  return nullptr;
}

void TKxFormHeader::GetLineRect(const TKxHeaderTextContainer* line, TRect& rect) const {
  rect = {};
  for (size_t i = 0; i < lines_.size() && i < lineRects_.size(); ++i)
    if (lines_[i].get() == line) rect = lineRects_[i];
}

void TKxFormHeader::AlignControls(TControl* control, TRect& rect) {
  TKxCustomPanel::AlignControls(control, rect);
  LayoutLines();
}

void TKxFormHeader::LayoutLines() {
  if (!minimizeButton_) return;  // still being made
  ScaleLineFonts(*this);
  const TRect content = GetContentRect();
  // The buttons sit at the right in the order minimize, maximize, close.
  const int button = Scaled(*this, kHeaderButtonSize), spacing = Scaled(*this, kHeaderSpacing);
  int right = content.Right - Scaled(*this, kHeaderMargin);
  const int top = content.Top + (content.Height() - button) / 2;
  for (TKxButton* b : buttonRow_) {
    if (!b->Visible()) continue;
    right -= button;
    b->SetBounds(right, top, button, button);
    right -= spacing;
  }
  std::vector<int> heights;
  int total = 4;
  for (auto& line : lines_) {
    TSize size;
    if (HandleAllocated()) line->GetTextSize(Canvas(), size);
    heights.push_back(size.cy);
    total += size.cy;
  }
  const int side = std::max(total, Scaled(*this, kMinIconSide));
  // Without an icon (hidden, or no picture to show) the lines start at the content's left edge.
  const bool icon = ShowsIcon(*this);
  iconRect_ = Bounds(content.Left, content.Top, icon ? side : 0, side);
  if (icon) iconButton_->SetBoundsRect(iconRect_);
  else iconButton_->SetBounds(content.Left, content.Top, 0, 0);
  lineRects_.clear();
  int y = content.Top + Scaled(*this, 2);
  for (int h : heights) {
    lineRects_.push_back({iconRect_.Right + 2, y, std::max(iconRect_.Right + 2, right), y + h});
    y += h;
  }
}

TSize TKxFormHeader::GetContentSize() {
  if (!minimizeButton_) return TKxCustomPanel::GetContentSize();
  ScaleLineFonts(*this);
  TSize size{};
  int lines = 0, widest = 0;
  for (auto& line : lines_) {
    TSize s;
    if (HandleAllocated()) line->GetTextSize(Canvas(), s);
    lines += s.cy;
    widest = std::max(widest, s.cx);
  }
  const int button = Scaled(*this, kHeaderButtonSize), margin = Scaled(*this, kHeaderMargin);
  int buttons = 0;
  for (TKxButton* b : buttonRow_)
    if (b->Visible()) buttons += button + Scaled(*this, kHeaderSpacing);
  const int icon = ShowsIcon(*this) ? std::max(4 + lines, Scaled(*this, kMinIconSide)) : 0;
  size.cx = 2 * margin + icon + 2 + widest + buttons;
  size.cy = std::max(4 + lines, button + 2 * margin);
  return size;
}

void TKxFormHeader::Paint() {
  ScaleLineFonts(*this);
  TKxCustomPanel::Paint();
  Canvas().Brush().SetStyle(bsClear);
  for (size_t i = 0; i < lines_.size() && i < lineRects_.size(); ++i) lines_[i]->Draw(Canvas(), lineRects_[i]);
  Canvas().Brush().SetStyle(bsSolid);
}

void TKxFormHeader::StateChanged(uint8_t changed) {
  if (changed & ssActive) SetColor((State() & ssActive) ? kHeaderActiveColour : kHeaderColour);
  TKxCustomPanel::StateChanged(changed);
}

void TKxFormHeader::FocusChanged() {
  TKxCustomPanel::FocusChanged();
  if (auto* form = dynamic_cast<TKxCustomForm*>(Parent()); form && !IsDestroying())
    SetState((State() & ~ssActive) | (form->State() & ssActive));
}

void TKxFormHeader::SetHotLine(TKxHeaderTextContainer* line) {
  if (line == hotLine_) return;
  TRect r;
  if (hotLine_) {
    hotLine_->Font()->SetColor(kLineColour);
    GetLineRect(hotLine_, r);
    InvalidateRect(r);
  }
  hotLine_ = line;
  if (line) {
    line->Font()->SetColor(kHotLineColour);
    GetLineRect(line, r);
    InvalidateRect(r);
  }
  SetCursorName(line ? "hand" : "arrow");
}

void TKxFormHeader::MouseMove(TShiftState shift, int x, int y) {
  TKxHeaderTextContainer* line = LineAtPoint({x, y});
  SetHotLine(line && line->HotTrack ? line : nullptr);
  TKxCustomPanel::MouseMove(shift, x, y);
}

void TKxFormHeader::BeginCaptionEdit() {
  if (lines_.empty() || lines_[0]->IsEditing()) return;
  TKxHeaderTextContainer& line = *lines_[0];
  TTextOwnerInfo& info = line.GetOwnerInfo();
  info.Canvas = &Canvas();
  info.Window = this;
  info.OnGetRect = [this](TObject*, TRect& r) {
    if (!lines_.empty()) GetLineRect(lines_[0].get(), r);
  };
  line.BeginEdit();
  SetOptions(Options() | kpoFocusable);
  SetFocus();
}

void TKxFormHeader::EndCaptionEdit() {
  if (!CaptionEditing()) return;
  uint32_t flags = efAccept;
  lines_[0]->FinishEdit(flags);
  SetOptions(Options() & ~kpoFocusable);
}

// A press moves the parent form once the mouse drags, else it counts as a click.
void TKxFormHeader::HandlePress(TMessage& m) {
  const TPoint p = LParamPoint(m.LParam);
  auto* form = dynamic_cast<TKxCustomForm*>(Parent());
  if (MovesParent && form && !form->Maximized() && Application &&
      Application->DragDetect(this, ClientToScreen(p))) {
    SetStatus(Status() & ~kpsLeftDown);
    form->BeginMoveSize(kEdgeMove);
    return;
  }
  // The detection took the button release and the capture: the press ends here.
  SetStatus(Status() & ~kpsLeftDown);
  if (TKxHeaderTextContainer* line = LineAtPoint(p); line && OnLineClick) OnLineClick(this, line);
  Click({this, mbLeft, ControlHost().ShiftState(), p, ClientToScreen(p)});
}

void TKxFormHeader::WndProc(TMessage& m) {
  if (!MovesParent && m.Msg >= WM_MOUSEFIRST && m.Msg <= WM_MOUSELAST && Parent()) {
    const TPoint p = Parent()->ScreenToClient(ClientToScreen(LParamPoint(m.LParam)));
    m.Result = Parent()->Perform(m.Msg, m.WParam, MakeLParam(p.X, p.Y));
    return;
  }
  if (CaptionEditing()) {
    if (m.Msg == WM_KEYDOWN && m.WParam == VK_RETURN && !(ControlHost().ShiftState() & (ssShift | ssAlt | ssCtrl))) {
      EndCaptionEdit();
      return;
    }
    if (m.Msg == WM_KILLFOCUS) EndCaptionEdit();
    const bool input = (m.Msg >= WM_MOUSEFIRST && m.Msg <= WM_MOUSELAST) ||
                       (m.Msg >= WM_KEYDOWN && m.Msg <= WM_SYSCHAR);
    if (input) {
      // The line being edited is offered the message first.
      m.Result = 0;
      lines_[0]->HandleEditMessage(m);
      if (m.Result == 1) return;
    }
  }
  switch (m.Msg) {
    case CM_CHILDKEY:
      // The arrows are no dialog keys while the header has the focus.
      if (m.WParam >= VK_LEFT && m.WParam <= VK_DOWN && Focused()) {
        m.Result = 0;
        return;
      }
      break;
    case WM_LBUTTONDOWN:
      if (DisableCount() > 0) {
        // While another form runs modally the header of a blocked form may still move it.
        if (!LockedPress) break;
        HandlePress(m);
        return;
      }
      TKxCustomPanel::WndProc(m);
      if (m.Result == 0) HandlePress(m);
      return;
    case WM_LBUTTONDBLCLK: {
      if (DisableCount() > 0) break;
      if (TKxHeaderTextContainer* line = LineAtPoint(LParamPoint(m.LParam)); line && OnLineDblClick)
        OnLineDblClick(this, line);
      if (maximizeButton_->Visible() && maximizeButton_->OnClick) maximizeButton_->OnClick(maximizeButton_);
      m.Result = 0;
      return;
    }
    case CM_MOUSELEAVE: SetHotLine(nullptr); break;
    default: break;
  }
  TKxCustomPanel::WndProc(m);
}

// =============================================================================================
// TKxForm

TKxForm::TKxForm(TComponent* owner) : TKxCustomForm(owner) {
  SetSkinType(3);
  SetFrame(fsRaised);
  SetFrameWidth(2);
  header_ = new TKxFormHeader(this);
  header_->SetAlign(alCustom);
  header_->CloseButton()->OnClick = [this](TObject*) { CloseClick(); };
  header_->MaximizeButton()->OnClick = [this](TObject*) { ToggleMaximized(); };
  TKxHeaderTextContainer* line = header_->AddCaptionLine();
  line->SetText("Form");
  line->Font()->SetStyle(fsBold);
  line->SetTextStyle(tsVertAlignCenter | tsEllipsis);
  header_->LockedPress = true;
  header_->SetParent(this);
  clientPanel_ = new TKxFormClientPanel(this);
  clientPanel_->SetAlign(alCustom);
  clientPanel_->SetFrameWidth(0);
  clientPanel_->OnClick = [this](TObject*) {
    if (OnClick) OnClick(this);
  };
  clientPanel_->SetParent(this);
  clientPanel_->SetColor(Color());
  SetBounds(Left(), Top(), 400, 300);
  SetOptions(Options() | kpoNotInContentSize | kpoAtLeastPreferred);
}

TKxForm::~TKxForm() = default;

TKxImageContainer* TKxForm::GetIcon() { return &header_->IconImage(); }

TKxTextContainer* TKxForm::GetCaption() {
  return header_->GetCaptionLineCount() > 0 ? header_->GetCaptionLine(0) : nullptr;
}

// Below the header, from the form's present bounds: a rect kept from the last alignment would be stale
// while the form's size changes (scaled, the growth would count as frame and the form grow again).
TRect TKxForm::GetContentRect() {
  if (!headerFitted_) return TKxCustomForm::GetContentRect();
  const TRect content = TKxCustomForm::GetContentRect();
  const int top = content.Top + headerRect_.Height();
  return {content.Left, top, content.Right, std::max(top, content.Bottom)};
}

TSize TKxForm::GetContentSize() {
  if (!header_ || !clientPanel_) return TKxCustomForm::GetContentSize();
  TSize size = clientPanel_->GetPreferredSize();
  if (header_->Visible()) size.cx = std::max(size.cx, header_->GetPreferredSize().cx);
  if (OwnLayout()) {
    TSize need;
    OwnLayout()->GetContentSize(need);
    size.cx = std::max(size.cx, need.cx);
    size.cy = std::max(size.cy, need.cy);
  }
  return size;
}

void TKxForm::CursorChanged() {
  if (clientPanel_) clientPanel_->SetCursorName(CursorName());
}

void TKxForm::SetColor(TColor c) {
  TKxCustomForm::SetColor(c);
  if (clientPanel_) clientPanel_->SetColor(c);
}

void TKxForm::AlignControls(TControl* control, TRect& rect) {
  if (!header_ || !clientPanel_) {  // still being made
    TKxCustomForm::AlignControls(control, rect);
    return;
  }
  const TRect content = TKxCustomForm::GetContentRect();
  const int headerHeight = header_->Visible() ? header_->GetPreferredSize().cy : 0;
  const TRect headerRect{content.Left, content.Top, content.Right, content.Top + headerHeight};
  // The header's present height: scaled with the form, it has grown with it already.
  const int shownHeight = header_->Height();
  if (headerFitted_ && HandleAllocated() && headerHeight != shownHeight) {
    // The client area keeps its height: the form grows or shrinks with the header.
    const int delta = headerHeight - shownHeight;
    headerRect_ = headerRect;
    SetBounds(Left(), Top(), Width(), Height() + delta);
  }
  TKxCustomForm::AlignControls(control, rect);
  const TRect content2 = TKxCustomForm::GetContentRect();
  headerRect_ = {content2.Left, content2.Top, content2.Right, content2.Top + headerHeight};
  clientRect_ = {content2.Left, headerRect_.Bottom, content2.Right, std::max(headerRect_.Bottom, content2.Bottom)};
  header_->SetBoundsRect(headerRect_);
  headerFitted_ = true;
  clientPanel_->SetBoundsRect(clientRect_);
}

void TKxForm::ActiveChanged() {
  TKxCustomForm::ActiveChanged();
  if (IsDestroying() || !header_) return;
  header_->SetState(State());
  clientPanel_->SetStatus(Active() ? clientPanel_->Status() | kpsFocused : clientPanel_->Status() & ~kpsFocused);
  Invalidate();
}

void TKxForm::KeyDown(uint16_t& key, TShiftState shift) {
  TKxCustomForm::KeyDown(key, shift);
  if (key != VK_ESCAPE) return;
  if (FormFlags() & kffEscapeCloses) {
    key = 0;
    SetModalResult(mrCancel);
    Close();
  } else if (FormState() & kfsModal) {
    key = 0;
    SetModalResult(mrCancel);
  }
}

void TKxForm::ToggleMaximized() {
  if (Maximized()) Restore();
  else Maximize();
}

void TKxForm::CloseClick() {
  SetModalResult(mrCancel);
  Close();
}

void TKxForm::SaveProperties(TObjMaker& maker) {
  TComponentSaver saver(&maker);
  if (TKxTextContainer* caption = GetCaption())
    if (PCell rec = caption->SaveToRecord()) saver.SetValue("Caption", std::move(rec));
  if (PCell rec = GetIcon()->SaveToRecord()) saver.SetValue("Icon", std::move(rec));
  TKxCustomForm::SaveProperties(maker);
}

void TKxForm::LoadProperties(TObjMaker& maker) {
  TComponentSaver saver(&maker);
  // Every key is checked before anything changes: a damaged record leaves the form as it was.
  // The nested records are checked whole: a damaged one is refused before it is read.
  const TCell* caption = FindContainerRecord(maker, "Caption");
  const TCell* icon = FindContainerRecord(maker, "Icon");
  ReadBoolCell(saver.GetValue("Maximized"), false);
  if (caption)
    if (TKxTextContainer* text = GetCaption()) text->LoadFromRecord(caption);
  if (icon) GetIcon()->LoadFromRecord(icon);
  TKxCustomForm::LoadProperties(maker);
  const TRect wa = Screen().WorkAreaRect();
  SetBounds(Left(), Top(), std::max(0, std::min(Width(), wa.Width())), std::max(0, std::min(Height(), wa.Height())));
}

}  // namespace kx
