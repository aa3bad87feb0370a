#pragma once
// The design view of a text report: report items that lay themselves out from their content. A page's
// lines stack top to bottom, a line shows its elements side by side, and lists and containers show a
// header (caption, expand button) with their content below it. Nobody sizes these items by hand: every
// size follows from what is inside. Sizes in 0.1 mm, colours $BBGGRR.
//
//   TRepTextPageCtl            the page: white, no page options, stacks its items from the print
//                              rectangle's corner and sizes the sheet to them plus 61 each way.
//   TRepTextContainerCtlCustom an item laying out its non-own children in one direction (IsVertical).
//   TRepTextLineCtl            a line, with its line-feed button at the right.
//   TRepTextContainerCtl       a container with a header (expand button, label, extra buttons).
//   TRepTextListCtl            a list's control ("Список").
//   TRepTextXMLContCtl         an XML or conditional container's control (multiline button, header
//                              editing).
//   TRepTextElemCtl            the control of labels, fields and special symbols: sized to its text.
//   TRepButton                 a small button drawn on the page, handling the mouse itself.
//   TRepElemMover              reorders an element by where it is dropped (control and entity order).
//
// Own items (buttons, the header label) are children of the item that are not content: they take no
// part in the content size and stay visible when a container collapses.
//
// UI thread only.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/text.h"
#include "platform/component.h"
#include "reports/report_label.h"
#include "reports/report_page.h"

namespace kx {

class TCustomScenarioEntity;

inline constexpr std::string_view kTextLineCtlCaption = "Строка"_cp;
inline constexpr std::string_view kTextListCtlCaption = "Список"_cp;
inline constexpr std::string_view kReorderCaption = "Перестановка"_cp;
inline constexpr std::string_view kImageNewline = "newline";
inline constexpr std::string_view kImageNewlineOff = "newline_off";
inline constexpr std::string_view kImageExpanded = "res>ctl_scroll_down";
inline constexpr std::string_view kImageCollapsed = "res>ctl_scroll_right";
inline constexpr std::string_view kImageMultiline = "res>ctl_scroll_down";
// The page's margin around its content and the print rectangle's corner.
inline constexpr int32_t kTextPageExtra = 61, kTextPageOrigin = 30;
// The width (and the largest height) of a line's line-feed button.
inline constexpr int32_t kLineFeedButtonSize = 80;

// A small button drawn on a report page. Left button down presses and tracks; moving while tracking
// presses only inside; releasing inside runs OnClick.
class TRepButton : public TKxCustomReportLabel {
  KX_CLASS(TRepButton, TKxCustomReportLabel)

 public:
  TRepButton();
  void MouseDown(platform::TMouseButton button, TShiftState shift, TPoint point) override;
  void MouseMove(TShiftState shift, TPoint point) override;
  void MouseUp(platform::TMouseButton button, TShiftState shift, TPoint point) override;
  void Paint(platform::TCanvas& canvas) override;

  bool Pressed() const { return pressed_; }
  bool Tracking() const { return tracking_; }
  bool DrawSkinFrame = true;
  bool DrawSkinFace = true;
  std::function<void(TRepButton* button)> OnClick;

 private:
  bool pressed_ = false;
  bool tracking_ = false;
};

class TRepTextContainerCtlCustom : public TKxReportItem {
  KX_CLASS(TRepTextContainerCtlCustom, TKxReportItem)

 public:
  TRepTextContainerCtlCustom();
  // Its own items outlive this part of it (the base frees the children): they stop telling it.
  ~TRepTextContainerCtlCustom() override;

  // True when the first child that is not an own item is a line control: content stacks top to bottom,
  // else it runs left to right.
  virtual bool IsVertical();
  // The content size plus the margins.
  TSize GetContentSize() override;
  // Lays out the children, then sizes itself to its content.
  void AlignChildren(TKxReportItem* changedChild) override;
  // Lays out the content from (left margin, top margin); with resize set the item then takes its
  // content size.
  void LayoutChildren(bool resize);

  bool IsOwnItem(const TKxReportItem* item) const;
  // Makes the item a child of this one that is not content.
  void AddOwnItem(TKxReportItem* item);
  // The children that are content, in order (visible or not).
  std::vector<TKxReportItem*> ContentItems() const;
  const TRect& Margins() const { return margins_; }
  void SetMargins(const TRect& margins) { margins_ = margins; }
  TSize DefaultContent() const { return defaultContent_; }
  // While it lays out its children: their own requests to be laid out are its business.
  bool Laying() const { return laying_; }
  void SetDefaultContent(TSize size) { defaultContent_ = size; }

 protected:
  // The content without margins: stacked or in a row over the visible content items; the default
  // content size without any.
  TSize InnerContentSize();
  // Places the own items once the content is laid out; nothing here.
  virtual void PlaceOwnItems() {}

 private:
  std::vector<TKxReportItem*> ownItems_;
  TRect margins_{0, 0, 0, 0};  // left, top, right, bottom
  TSize defaultContent_{0, 0};
  bool laying_ = false;
};

class TRepTextLineCtlCustom : public TRepTextContainerCtlCustom {
  KX_CLASS(TRepTextLineCtlCustom, TRepTextContainerCtlCustom)

 public:
  TRepTextLineCtlCustom();
  TRepButton& LineFeedButton() { return *lineFeed_; }

 protected:
  // The line-feed button at the right edge: 80 wide, as tall as the line but at most 80, centred.
  void PlaceOwnItems() override;

 private:
  TRepButton* lineFeed_ = nullptr;
};

class TRepTextLineCtl : public TRepTextLineCtlCustom {
  KX_CLASS(TRepTextLineCtl, TRepTextLineCtlCustom)

 public:
  TRepTextLineCtl();
};

class TRepTextContainerCtl : public TRepTextContainerCtlCustom {
  KX_CLASS(TRepTextContainerCtl, TRepTextContainerCtlCustom)

 public:
  TRepTextContainerCtl();

  // Grows to at least the header label's width plus the side margins plus twice the top margin.
  TSize GetContentSize() override;
  bool Expanded() const { return expanded_; }
  // When it changes: the expand button's image, the content shown or hidden, a new layout.
  void SetExpanded(bool value);
  TRepButton& ExpandButton() { return *expand_; }
  TKxReportLabel& HeaderLabel() { return *header_; }
  // A header button at the right (an own item).
  TRepButton* AddHeaderButton();
  const std::vector<TRepButton*>& HeaderButtons() const { return headerButtons_; }
  // A new content child takes the current expanded state.
  void ChildrenChanged(int32_t number) override;

 protected:
  // The header inset by 2 on the left, top and right down to the top margin less 3: the expand
  // button a square at its left, the header buttons squares at its right, the label between.
  void PlaceOwnItems() override;

 private:
  TRepButton* expand_ = nullptr;
  TKxReportLabel* header_ = nullptr;
  std::vector<TRepButton*> headerButtons_;
  bool expanded_ = true;
};

class TRepTextListCtl : public TRepTextContainerCtl {
  KX_CLASS(TRepTextListCtl, TRepTextContainerCtl)

 public:
  TRepTextListCtl();
};

class TRepTextXMLContCtl : public TRepTextContainerCtl {
  KX_CLASS(TRepTextXMLContCtl, TRepTextContainerCtl)

 public:
  TRepTextXMLContCtl();

  // Lines or XML container controls first: stacked.
  bool IsVertical() override;
  // Double click edits the header (the header text shown in an in-place editor).
  void DblClick(const TRepClickRecord& click) override;

  const std::string& HeaderText() const { return headerText_; }
  void SetHeaderText(std::string_view text) { headerText_.assign(text); }
  bool Multiline() const { return multiline_; }
  // Sets the state and the button's look; runs no event.
  void SetMultiline(bool value);
  TRepButton& MultilineButton() { return *multilineButton_; }
  // The designer typed a header: the event gets it.
  void FinishHeaderEdit(std::string_view text);
  TKxTextContainer& EditBuffer() { return editBuffer_; }

  std::function<void(TRepTextXMLContCtl* control, std::string_view header)> OnHeaderChanged;
  std::function<void(TRepTextXMLContCtl* control, bool multiline)> OnMultilineChanged;

 private:
  void EditBufferChanged();
  TRepButton* multilineButton_ = nullptr;
  bool headerEditing_ = false;
  std::string headerText_;
  bool multiline_ = false;
  TKxTextContainer editBuffer_;
};

// Labels, fields and special symbols: borders 10, text centred, frame $C0C0C0 of width 1; it takes its
// content size whenever its text changes, keeping its top-left corner.
class TRepTextElemCtl : public TKxReportLabel {
  KX_CLASS(TRepTextElemCtl, TKxReportLabel)

 public:
  TRepTextElemCtl();
  void TextChanged() override;
  // Its bounds become its content size from its top-left corner.
  void FitToContent();
};

class TRepTextPageCtl : public TKxReportPageCustom {
  KX_CLASS(TRepTextPageCtl, TKxReportPageCustom)

 public:
  explicit TRepTextPageCtl(platform::TComponent* owner);
  // The items stacked from the print rectangle's corner, each as wide as the widest content and as
  // tall as its own; the sheet sized to the content plus 61 each way.
  void AlignItems(TKxReportItem* changed) override;
  bool Aligning() const { return aligning_; }

 private:
  bool aligning_ = false;
};

// Reorders an element when its control is dropped (the control's bounds adjusted by a mouse move): the
// design change "Перестановка" is announced, and the first sibling item whose far edge lies beyond the
// dropped centre and belongs to an entity decides the new place of both the control and the entity.
// A drop beyond every item moves nothing. The control's bounds are then laid out again by its parent.
class TRepElemMover : public platform::TComponent {
  KX_CLASS(TRepElemMover, platform::TComponent)

 public:
  // Hooks the control's OnAdjustBounds; axis 0 left to right, 1 top to bottom.
  TRepElemMover(platform::TComponent* owner, TKxReportItem* control, uint8_t axis, TCustomScenarioEntity* entity);
  ~TRepElemMover() override;
  // Answers whether anything moved.
  bool ItemDropped(TKxReportItem* control, const TRect& newBounds);
  uint8_t Axis() const { return axis_; }
  // The control is being freed: the mover lets it go without unhooking.
  void ForgetControl() { control_ = nullptr; }

 private:
  TKxReportItem* control_;
  uint8_t axis_;
  TCustomScenarioEntity* entity_;
};

}  // namespace kx
