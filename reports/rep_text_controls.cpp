// The text report design controls: self-sizing containers, lines, headers, element labels, buttons,
// the page and the element mover.
#include "reports/rep_text_controls.h"

#include <algorithm>

#include "controls/caption_editor.h"
#include "reports/rep_text_design.h"
#include "reports/rep_text_containers.h"
#include "reports/report_scale.h"
#include "scenario/sc_entity.h"

namespace kx {

using namespace platform;

namespace {

constexpr TColor kTextLineColor = 0xEBEBEB, kTextLineFrame = 0x878787;
constexpr TColor kTextListColor = 0xC8FFC8, kTextListFrame = 0x649B64;
constexpr TColor kRepButtonColor = 0xE0E0E0, kTextElemFrame = 0xC0C0C0;
// The header's inset from the control's sides and the gap below it.
constexpr int32_t kTextHeaderInset = 2, kTextHeaderGap = 3;

// Whether an item's layout is being set from above: by a text container laying out its children or by
// the text page stacking its items.
bool TextLayoutFromAbove(TKxReportItem& item) {
  // A parent container answers first and its answer is final, even when it is false; the page is
  // asked only for an item that has no text container above it. AlignChildren uses the result to
  // lay out in place instead of sending another request up the tree in the middle of a layout.
  if (auto* parent = dynamic_cast<TRepTextContainerCtlCustom*>(item.GetParentItem())) return parent->Laying();
  if (auto* page = dynamic_cast<TRepTextPageCtl*>(item.ParentObject())) return page->Aligning();
  return false;
}

}  // namespace

// ---- TRepButton ----

TRepButton::TRepButton() {
  SetColor(kRepButtonColor);
  SetFrameWidth(0);
  SetTransparent(false);
  SetText("");
  ImageContainer().SetStyle(9);
  ImageContainer().SetBorder(15);
  OwnMouse = true;
  Movable = false;
  SaveMask = 0;
}

// pressed_ is the look, tracking_ says that a press began on this button. Capturing the item on
// the page lets the button follow the pointer outside its own bounds, which MouseMove and MouseUp
// rely on.
void TRepButton::MouseDown(TMouseButton button, TShiftState /*shift*/, TPoint /*point*/) {
  if (button != mbLeft) return;
  pressed_ = true;
  tracking_ = true;
  if (TKxReportPageCustom* page = GetPage()) page->SetCapturedItem(this);
  Invalidate();
}

void TRepButton::MouseMove(TShiftState /*shift*/, TPoint point) {
  if (!tracking_) return;
  const bool inside = GetSize().Contains(point);
  // Repaints only when the pointer crosses the button's edge. Dragging out raises the button and
  // dragging back in presses it again, while tracking_ stays set the whole time.
  if (inside == pressed_) return;
  pressed_ = inside;
  Invalidate();
}

void TRepButton::MouseUp(TMouseButton /*button*/, TShiftState /*shift*/, TPoint point) {
  if (!tracking_) return;
  pressed_ = false;
  tracking_ = false;
  // The capture is given up only if this button still holds it, so a capture that has since passed
  // to another item is left alone.
  if (TKxReportPageCustom* page = GetPage(); page && page->CapturedItem() == this) page->SetCapturedItem(nullptr);
  Invalidate();
  // The click may free this button (a container rebuilt): nothing is touched after it.
  if (GetSize().Contains(point) && OnClick) OnClick(this);
}

void TRepButton::Paint(TCanvas& canvas) {
  if (DrawSkinFrame || DrawSkinFace) {
    TCustomSkin& skin = Skins().GetSkin(2);
    skin.BeginPaint(canvas);
    try {
      const TSkinState state = pressed_ ? ssPressed : 0;
      // The frame follows the zoom but never drops below one pixel: a factor of 0.4 rounds to 0
      // and becomes 1, and 2.5 rounds to the even 2.
      const int32_t frame = std::max(1, RoundHalfEven(ZoomFactor()));
      if (DrawSkinFrame) skin.DrawFrame(ClientRect(), fsRaised, frame, fsAllSides, state);
      if (DrawSkinFace) skin.DrawBackground(ClientRect(), state);
    } catch (...) {
      // BeginPaint must be matched by EndPaint on the failing path too, before the exception goes
      // on.
      skin.EndPaint();
      throw;
    }
    skin.EndPaint();
  } else {
    TKxCustomReportLabel::Paint(canvas);
    return;
  }
  // The label's part (image and text) over the skin, without the item's background.
  const bool transparent = Transparent();
  SetDefaultTransparent(true);
  TKxCustomReportLabel::Paint(canvas);
  SetDefaultTransparent(transparent);
}

// ---- TRepTextContainerCtlCustom ----

TRepTextContainerCtlCustom::TRepTextContainerCtlCustom() {
  SetFrameWidth(1);
  SetTransparent(false);
}

// The OnFree handlers set by AddOwnItem capture this and change ownItems_. They are detached here
// because ownItems_ is already destroyed when the base destructor runs, so an own item freed from
// then on must not call back.
TRepTextContainerCtlCustom::~TRepTextContainerCtlCustom() {
  for (int32_t i = 0; i < GetChildCount(); ++i)
    if (TKxReportItem* item = GetChild(i); IsOwnItem(item) && item->Properties()) item->Properties()->OnFree = nullptr;
}

// Compares addresses only and never reads the item, so the answer depends entirely on ownItems_
// being kept up to date by the OnFree handler.
bool TRepTextContainerCtlCustom::IsOwnItem(const TKxReportItem* item) const {
  return std::find(ownItems_.begin(), ownItems_.end(), item) != ownItems_.end();
}

void TRepTextContainerCtlCustom::AddOwnItem(TKxReportItem* item) {
  ownItems_.push_back(item);
  // Forgotten when it goes, so that a freed button is never taken for an own item again.
  if (item->Properties())
    item->Properties()->OnFree = [this, item](TObject*) { ownItems_.erase(std::remove(ownItems_.begin(), ownItems_.end(), item), ownItems_.end()); };
  // The parent is set last: a layout or children notification that this sets off already finds the
  // item in ownItems_ and does not count it as content.
  item->SetParentObject(this);
}

// Returns a copy in child order, hidden children included, so callers can change visibility or
// bounds while walking it. Callers that measure or place have to skip the hidden ones themselves.
std::vector<TKxReportItem*> TRepTextContainerCtlCustom::ContentItems() const {
  std::vector<TKxReportItem*> out;
  for (int32_t i = 0; i < GetChildCount(); ++i)
    if (!IsOwnItem(GetChild(i))) out.push_back(GetChild(i));
  return out;
}

// The first content child alone decides the direction, even when it is hidden: a line stacks
// everything downwards, anything else runs from left to right. An empty container counts as
// horizontal.
bool TRepTextContainerCtlCustom::IsVertical() {
  const std::vector<TKxReportItem*> content = ContentItems();
  return !content.empty() && dynamic_cast<TRepTextLineCtlCustom*>(content.front()) != nullptr;
}

// Sums the visible children along the layout direction and takes the largest across it. Two lines
// of 460x70 and 600x70 give 600x140 when stacked. The default content stands in when no child is
// visible, which also covers a collapsed container.
TSize TRepTextContainerCtlCustom::InnerContentSize() {
  const bool vertical = IsVertical();
  TSize size{0, 0};
  bool any = false;
  for (TKxReportItem* child : ContentItems()) {
    if (!child->Visible()) continue;
    any = true;
    const TSize c = child->GetContentSize();
    if (vertical) {
      size.cx = std::max(size.cx, c.cx);
      size.cy += c.cy;
    } else {
      size.cx += c.cx;
      size.cy = std::max(size.cy, c.cy);
    }
  }
  return any ? size : defaultContent_;
}

TSize TRepTextContainerCtlCustom::GetContentSize() {
  const TSize inner = InnerContentSize();
  return {inner.cx + margins_.Left + margins_.Right, inner.cy + margins_.Top + margins_.Bottom};
}

// A change inside a nested container can alter the size of each container above it, so the request
// climbs through the parents and only a container with neither a text container nor a text page
// above it resizes itself. When the layout already comes from above, the bounds are settled and
// just the inside is arranged.
void TRepTextContainerCtlCustom::AlignChildren(TKxReportItem* /*changedChild*/) {
  if (laying_) return;
  if (TextLayoutFromAbove(*this)) {
    LayoutChildren(false);
    return;
  }
  // The sizes follow from the content all the way up: the outermost text container (or the text page)
  // lays out the whole tree again.
  if (auto* parent = dynamic_cast<TRepTextContainerCtlCustom*>(GetParentItem())) {
    parent->RequestOwnAlign(this);
    return;
  }
  if (auto* page = dynamic_cast<TRepTextPageCtl*>(ParentObject())) {
    page->RequestAlign(this);
    return;
  }
  LayoutChildren(true);
}

void TRepTextContainerCtlCustom::LayoutChildren(bool resize) {
  if (laying_) return;
  // Set for the whole pass and cleared by the guard on every way out, exceptions included. Bounds
  // set below can lead back into AlignChildren of this container, which returns at once, and the
  // children read the flag through Laying().
  laying_ = true;
  struct TLayingDone {
    bool& flag;
    ~TLayingDone() { flag = false; }
  } done{laying_};
  // Only the outermost container sizes itself, keeping its top left corner. A nested one has
  // already been given bounds by its parent, possibly wider or higher than its content needs.
  if (resize) {
    const TSize size = GetContentSize();
    SetBoundsRect({Left(), Top(), Left() + size.cx, Top() + size.cy});
  }
  const bool vertical = IsVertical();
  const TSize inner = InnerContentSize();
  int32_t x = margins_.Left, y = margins_.Top;
  for (TKxReportItem* child : ContentItems()) {
    if (!child->Visible()) continue;
    const TSize c = child->GetContentSize();
    // Each child keeps its own extent along the direction and is stretched across it. With margins
    // {10, 50, 10, 10} and stacked lines of 460x70 and 600x70, the first gets {10, 50, 610, 120}
    // and the second {10, 120, 610, 190}.
    const TRect r = vertical ? TRect{x, y, x + inner.cx, y + c.cy} : TRect{x, y, x + c.cx, y + inner.cy};
    child->SetBoundsRect(r);
    // A child that kept its bounds still lays out its own content.
    if (auto* container = dynamic_cast<TRepTextContainerCtlCustom*>(child)) container->LayoutChildren(false);
    if (vertical) y = r.Bottom;
    else x = r.Right;
  }
  // Comes last because own items are placed from the control's final width and height.
  PlaceOwnItems();
}

// ---- lines ----

TRepTextLineCtlCustom::TRepTextLineCtlCustom() {
  SetColor(kTextLineColor);
  SetFrameColor(kTextLineFrame);
  // The right margin is much wider than the others to leave room at the right edge, where
  // PlaceOwnItems puts the line feed button. With the default content an empty line measures 10 +
  // 300 + 150 = 460 by 10 + 50 + 10 = 70, the same as the default bounds.
  SetMargins({10, 10, 150, 10});
  SetDefaultContent({300, 50});
  SetDefaultBounds({0, 0, 460, 70});
  lineFeed_ = new TRepButton();
  lineFeed_->DrawSkinFrame = false;
  lineFeed_->DrawSkinFace = false;
  lineFeed_->SetTransparent(true);
  lineFeed_->ImageContainer().SetImageAddr(kImageNewline);
  AddOwnItem(lineFeed_);
}

void TRepTextLineCtlCustom::PlaceOwnItems() {
  if (!lineFeed_) return;  // not made yet
  // A line lower than the button squeezes the button's height but not its width; in a higher line
  // the button is centred vertically.
  const int32_t h = std::min(Height(), kLineFeedButtonSize);
  const int32_t top = (Height() - h) / 2;
  lineFeed_->SetBoundsRect({Width() - kLineFeedButtonSize, top, Width(), top + h});
}

TRepTextLineCtl::TRepTextLineCtl() { Caption = std::string(kTextLineCtlCaption); }

// ---- header containers ----

TRepTextContainerCtl::TRepTextContainerCtl() {
  SetMargins({10, 50, 10, 10});
  SetDefaultContent({0, 0});
  expand_ = new TRepButton();
  expand_->DrawSkinFrame = false;
  expand_->DrawSkinFace = false;
  expand_->SetTransparent(true);
  expand_->ImageContainer().SetBorder(10);
  expand_->ImageContainer().SetImageAddr(kImageExpanded);
  expand_->OnClick = [this](TRepButton*) { SetExpanded(!expanded_); };
  AddOwnItem(expand_);
  header_ = new TKxReportLabel();
  header_->EditOnEnter = false;
  header_->Movable = false;
  header_->HitFlag = false;
  header_->SaveMask = 0;
  header_->TextContainer().SetTextStyle(tsVertAlignCenter | tsHorizAlignLeft);
  header_->SetText("");
  AddOwnItem(header_);
  SetDefaultBounds({0, 0, 200, 60});
}

TRepButton* TRepTextContainerCtl::AddHeaderButton() {
  auto* button = new TRepButton();
  button->DrawSkinFrame = false;
  button->DrawSkinFace = false;
  button->SetTransparent(true);
  button->ImageContainer().SetBorder(0);
  headerButtons_.push_back(button);
  AddOwnItem(button);
  return button;
}

TSize TRepTextContainerCtl::GetContentSize() {
  TSize size = TRepTextContainerCtlCustom::GetContentSize();
  const TRect& m = Margins();
  // Keeps the header readable when the content is narrower. Twice the top margin is reserved for
  // the square buttons beside the label: a label 100 wide asks for 100 + 10 + 10 + 2 * 50 = 220.
  // The label does not exist yet if the size is asked for early in construction.
  if (header_) size.cx = std::max(size.cx, header_->GetContentSize().cx + m.Left + m.Right + 2 * m.Top);
  return size;
}

// Collapsing hides the content children without removing them. InnerContentSize then falls back to
// the default 0x0, so the realignment shrinks the container to its margins, 60 high. Expanding
// shows all content children again, whatever hid them.
void TRepTextContainerCtl::SetExpanded(bool value) {
  if (expanded_ == value) return;
  expanded_ = value;
  expand_->ImageContainer().SetImageAddr(expanded_ ? kImageExpanded : kImageCollapsed);
  for (TKxReportItem* child : ContentItems())
    if (child->Properties()) child->Properties()->SetVisible(expanded_);
  Realign();
}

// A child that arrives while the container is collapsed would otherwise show up and take room in
// the layout, so it is hidden like the rest. Children already hidden are not touched again.
void TRepTextContainerCtl::ChildrenChanged(int32_t number) {
  TRepTextContainerCtlCustom::ChildrenChanged(number);
  if (expanded_) return;
  for (TKxReportItem* child : ContentItems())
    if (child->Properties() && child->Properties()->GetVisible()) child->Properties()->SetVisible(false);
}

// The header strip lies inside the top margin, and its height gives the side of the square
// buttons. At width 200 and top margin 50 the strip runs from 2 to 198 and from 2 to 47, so side
// is 45: the expand button takes 2 to 47, one header button 153 to 198, and the label what lies
// between.
void TRepTextContainerCtl::PlaceOwnItems() {
  if (!expand_ || !header_) return;  // not made yet
  const TRect area{kTextHeaderInset, kTextHeaderInset, Width() - kTextHeaderInset, Margins().Top - kTextHeaderGap};
  const int32_t side = std::max(0, area.Height());
  expand_->SetBoundsRect({area.Left, area.Top, area.Left + side, area.Top + side});
  int32_t right = area.Right;
  // Walked backwards from the right edge, so the button added last stands rightmost. Hidden
  // buttons leave no gap.
  for (auto it = headerButtons_.rbegin(); it != headerButtons_.rend(); ++it) {
    if (!(*it)->Visible()) continue;
    (*it)->SetBoundsRect({right - side, area.Top, right, area.Top + side});
    right -= side;
  }
  // On a very narrow control the buttons can reach past the label's left edge; the maximum then
  // gives the label zero width instead of a negative one.
  header_->SetBoundsRect({area.Left + side, area.Top, std::max(area.Left + side, right), area.Bottom});
}

TRepTextListCtl::TRepTextListCtl() {
  SetColor(kTextListColor);
  SetFrameColor(kTextListFrame);
  HeaderLabel().SetText(kTextListCtlCaption);
}

TRepTextXMLContCtl::TRepTextXMLContCtl() {
  editBuffer_.OnChange = [this](TObject*) { EditBufferChanged(); };
  multilineButton_ = AddHeaderButton();
  multilineButton_->ImageContainer().SetImageAddr(kImageMultiline);
  multilineButton_->OnClick = [this](TRepButton*) {
    SetMultiline(!multiline_);
    if (OnMultilineChanged) OnMultilineChanged(this, multiline_);
  };
}

// Extends the base rule: nested XML containers are stacked like lines, so a first child of either
// kind makes the layout vertical.
bool TRepTextXMLContCtl::IsVertical() {
  const std::vector<TKxReportItem*> content = ContentItems();
  if (content.empty()) return false;
  return dynamic_cast<TRepTextLineCtlCustom*>(content.front()) || dynamic_cast<TRepTextXMLContCtl*>(content.front());
}

// Changes the state and the button's look without calling OnMultilineChanged. Only the button's
// click handler reports, so the owner can push its value here and get no notification back.
void TRepTextXMLContCtl::SetMultiline(bool value) {
  multiline_ = value;
  multilineButton_->ImageContainer().SetStyle(value ? isPressedLook : 0);
  multilineButton_->SetColor(value ? 0xC0C0C0 : 0xE0E0E0);
  multilineButton_->SetTransparent(!value);
}

void TRepTextXMLContCtl::DblClick(const TRepClickRecord& click) {
  TRepTextContainerCtl::DblClick(click);
  // Only a click on the header edits it: the header text goes into the edit buffer, and the editor
  // writes the typed text back into it when it finishes.
  if (click.Point.Y >= Margins().Top) return;
  // Filling the buffer fires its OnChange, and with the flag down EditBufferChanged ignores that.
  // The flag goes up only once the editor is in place, so the next change is taken as the typed
  // text.
  headerEditing_ = false;
  editBuffer_.SetText(headerText_);
  TKxReportPageCustom* page = GetPage();
  if (!page || !page->HandleAllocated()) return;
  TKxCustomPanel& client = page->ClientPanel();
  TKxCaptionEditor* editor = StartCaptionEditor(&client, &editBuffer_);
  editor->SetFrameWidth(1);
  editor->SetBoundsRect(client.ClientToScreen(HeaderLabel().ClientRect()));
  headerEditing_ = true;
}

void TRepTextXMLContCtl::EditBufferChanged() {
  if (!headerEditing_) return;
  // Lowered before the text is passed on: one edit gives one result, and a handler that writes to
  // the buffer again does not start a second round.
  headerEditing_ = false;
  FinishHeaderEdit(editBuffer_.Text());
}

// Unchanged text is dropped, so merely opening and closing the editor reports nothing. headerText_
// is not updated here; the handler gets the new text and has to set the header itself.
void TRepTextXMLContCtl::FinishHeaderEdit(std::string_view text) {
  if (text == headerText_) return;
  if (OnHeaderChanged) OnHeaderChanged(this, text);
}

// ---- element labels ----

TRepTextElemCtl::TRepTextElemCtl() {
  EditOnEnter = true;
  TextContainer().SetBorders({10, 10, 10, 10});
  TextContainer().SetTextStyle(tsVertAlignCenter | tsHorizAlignCenter);
  SetTransparent(false);
  SetFrameColor(kTextElemFrame);
  SetFrameWidth(1);
}

void TRepTextElemCtl::TextChanged() {
  TKxReportLabel::TextChanged();
  FitToContent();
}

// The top left corner stays and only the size follows the text. A container or page that lays the
// label out afterwards may still stretch it across its direction.
void TRepTextElemCtl::FitToContent() {
  const TSize size = GetContentSize();
  SetBoundsRect({Left(), Top(), Left() + size.cx, Top() + size.cy});
}

// ---- the page ----

TRepTextPageCtl::TRepTextPageCtl(TComponent* owner) : TKxReportPageCustom(owner) {
  SetColor(clWhite);
  SurroundColor = clWhite;
  SetPageOptions(0);
  LevelPanel().SetVisible(false);
  FlatSelection = true;
}

void TRepTextPageCtl::AlignItems(TKxReportItem* changed) {
  TKxReportPageCustom::AlignItems(changed);
  if (aligning_) return;
  // Stops the pass from starting again when the bounds set below cause another alignment.
  // Containers on the page also read it through Aligning() and then arrange only their inside.
  aligning_ = true;
  struct TAligningDone {
    bool& flag;
    ~TAligningDone() { flag = false; }
  } done{aligning_};
  TSize total{0, 0};
  // All items are measured before any is placed, because each gets the width of the widest. Items
  // of 460x70 and 620x200 both become 620 wide, the second starts 70 below the first, and the
  // total is 620x270.
  std::vector<std::pair<TKxReportItem*, TSize>> sizes;
  for (int32_t i = 0; i < GetItemCount(); ++i) {
    TKxReportItem* item = GetItem(i);
    if (!item->Visible()) continue;
    const TSize c = item->GetContentSize();
    sizes.emplace_back(item, c);
    total.cx = std::max(total.cx, c.cx);
    total.cy += c.cy;
  }
  int32_t y = kTextPageOrigin;
  for (auto& [item, c] : sizes) {
    item->SetBoundsRect({kTextPageOrigin, y, kTextPageOrigin + total.cx, y + c.cy});
    if (auto* container = dynamic_cast<TRepTextContainerCtlCustom*>(item)) container->LayoutChildren(false);
    y += c.cy;
  }
  SetPageSize(total.cx + kTextPageExtra, total.cy + kTextPageExtra);
  SetPrintRect({kTextPageOrigin, kTextPageOrigin, kTextPageOrigin + total.cx, kTextPageOrigin + total.cy});
}

// ---- the element mover ----

TRepElemMover::TRepElemMover(TComponent* owner, TKxReportItem* control, uint8_t axis, TCustomScenarioEntity* entity)
    : TComponent(owner), control_(control), axis_(axis), entity_(entity) {
  // Turns a move by the user into a change of order: the dropped rectangle is used only to find
  // the new position. The handler captures this, which is why the destructor takes it off the
  // control.
  control_->OnAdjustBounds = [this](TKxReportItem* item, TRect& rect) {
    const TRect before = item->BoundsRect();
    ItemDropped(item, rect);
    // The place follows from the order: the layout sets the bounds again.
    rect = before;
    item->RequestParentAlign();
  };
}

TRepElemMover::~TRepElemMover() {
  if (control_) control_->OnAdjustBounds = nullptr;
}

bool TRepElemMover::ItemDropped(TKxReportItem* control, const TRect& newBounds) {
  if (entity_) AnnounceTextDesignChange(*entity_, kReorderCaption);
  uint8_t axis = axis_;
  TCustomScenarioEntity* parentEntity = entity_ ? entity_->GetParentEntity() : nullptr;
  // The direction is asked again at each drop, since it depends on the container's first child and
  // can change after the mover was made. axis_ applies only when the parent entity has no text
  // container control.
  if (auto* container = parentEntity ? dynamic_cast<TRepTextContainerCtlCustom*>(parentEntity->GetControl()) : nullptr)
    axis = container->IsVertical() ? 1 : 0;
  const TPoint centre{(newBounds.Left + newBounds.Right) / 2, (newBounds.Top + newBounds.Bottom) / 2};
  TRepItemList* siblings = control->GetSiblingList();
  if (!siblings) return false;
  for (int32_t i = 0; i < siblings->Count(); ++i) {
    TKxReportItem* item = siblings->Item(i);
    const int32_t edge = axis == 0 ? item->BoundsRect().Right : item->BoundsRect().Bottom;
    const int32_t at = axis == 0 ? centre.X : centre.Y;
    // Takes the first sibling whose far edge lies beyond the dropped centre. With right edges at
    // 110, 210 and 310, a centre at 150 passes the first and picks the second. The moved item is
    // compared by the bounds it still has, so a small shift can pick the item itself and leave the
    // order as it was.
    if (edge <= at) continue;
    TCustomScenarioEntity* target = EntityOfControl(item);
    if (!target) continue;
    control->SetIndex(i);
    // i is a position among controls, while entities have an order of their own, and the two can
    // differ when the list holds controls without an entity. The entity therefore takes its index
    // from the target, and only when both have the same parent.
    if (entity_ && target->GetParentEntity() == entity_->GetParentEntity()) entity_->SetIndex(target->GetIndex());
    return true;
  }
  return false;
}

}  // namespace kx
