#pragma once
// Relation points and arrows on the scheme canvas.
//
// A relation between two classes is drawn as two small invisible boxes (the relation point elements
// of kinds 7 and 8), one inside each class box, and an arrow from the centre of the begin point to the
// centre of the end point. The points are report items that draw nothing and cannot be resized; the
// arrow is a top-level item of the page that no element owns, cannot be selected or dragged, and
// follows its points: its bounds are always the smallest rectangle holding both points (page
// coordinates). The begin point's frame colour, width and style give the arrow's pen.
//
// References: a point keeps its element's id and resolves it from the editor's root at each use, so a
// deleted element resolves to none. A begin point and its arrow forget each other when either goes; an
// end point going clears the end of every arrow on the page that ends in it.
//
// UI thread only.
#include <cstdint>
#include <string>

#include "platform/ui/graphics.h"
#include "reports/report_item.h"

namespace kx {

class TKxReportPageCustom;
class TKxSchemeElementCustom;
class TKxschemeEditorCustom;
class TKxReportItemArrow;
class TKxReportItemArrowBegin;
class TKxReportItemArrowEnd;

// The head of every arrow: its length in pixels and its half-angle.
inline constexpr double kSchemeArrowHead = 20;
inline constexpr double kSchemeArrowHalfAngle = 3.14159265358979323846 / 12;

// The points an arrow from p0 to p1 is drawn through (pixels): the shaft runs from p0 to BaseMiddle,
// the head is the closed outline Tip, A, B. Every coordinate is rounded to the nearest integer, halves
// to even, as it is computed; the length is truncated.
struct TSchemeArrowShape {
  TPoint BaseMiddle, Tip, A, B;
};
TSchemeArrowShape SchemeArrowShape(TPoint p0, TPoint p1);

class TKxReportItemPoint : public TKxReportItem {
  KX_CLASS(TKxReportItemPoint, TKxReportItem)
 public:
  // No resize grips; selectable and movable.
  TKxReportItemPoint();
  ~TKxReportItemPoint() override;

  // Set by the canvas editor.
  // The editor is the canvas editor; the points need only the scheme it holds.
  void Bind(TKxReportPageCustom* page, TKxschemeEditorCustom* editor, const TKxSchemeElementCustom& element);
  TKxReportPageCustom* Page() const { return page_; }
  TKxschemeEditorCustom* Editor() const { return editor_; }
  // The element shown, resolved from the editor's root; none.
  TKxSchemeElementCustom* Element() const;
  // The element linked to this point's element; none without an element.
  TKxSchemeElementCustom* FindLinkedElement() const;
  // The linked element's drawing item as an end point; none.
  TKxReportItemArrowEnd* FindEndPoint() const;

  // Brings the arrow's bounds up to date; nothing in this class.
  virtual void UpdateArrow() {}
  // Draws nothing: what the user sees of a relation is its arrow.
  void Paint(platform::TCanvas& canvas) override;

 private:
  TKxReportPageCustom* page_ = nullptr;
  TKxschemeEditorCustom* editor_ = nullptr;
  std::string elementId_;
};

// The drawing item of a begin point (kind 7); it owns no arrow but knows the one it made.
class TKxReportItemArrowBegin : public TKxReportItemPoint {
  KX_CLASS(TKxReportItemArrowBegin, TKxReportItemPoint)
 public:
  ~TKxReportItemArrowBegin() override;
  // Makes the arrow on the page when there is none and the linked element has a drawing item.
  void EnsureArrow();
  // Makes the arrow when needed, then sets its bounds around both points (page coordinates).
  void UpdateArrow() override;
  // Makes sure the arrow exists; draws nothing itself.
  void Paint(platform::TCanvas& canvas) override;
  TKxReportItemArrow* Arrow() const { return arrow_; }

 private:
  friend class TKxReportItemArrow;
  TKxReportItemArrow* arrow_ = nullptr;
};

// The drawing item of an end point (kind 8).
class TKxReportItemArrowEnd : public TKxReportItemPoint {
  KX_CLASS(TKxReportItemArrowEnd, TKxReportItemPoint)
 public:
  ~TKxReportItemArrowEnd() override;
  // The linked element's drawing item as a begin point; none.
  TKxReportItemArrowBegin* FindBeginPoint() const;
  // The begin point's update; nothing without one.
  void UpdateArrow() override;
};

class TKxReportItemArrow : public TKxReportItem {
  KX_CLASS(TKxReportItemArrow, TKxReportItem)
 public:
  // Neither selectable nor movable, transparent.
  TKxReportItemArrow();
  ~TKxReportItemArrow() override;

  TKxReportItemArrowBegin* BeginPoint() const { return begin_; }
  TKxReportItemArrowEnd* EndPoint() const { return end_; }
  void SetPoints(TKxReportItemArrowBegin* begin, TKxReportItemArrowEnd* end);
  // Called by an end point that goes.
  void ForgetEnd() { end_ = nullptr; }

  // The pen the arrow draws with: the begin point's frame (the arrow's own without one), geometric
  // with square ends and mitred joins.
  platform::TPen ArrowPen();
  // The shaft and the head from the begin point's centre to the end point's (drawn rectangles).
  void Paint(platform::TCanvas& canvas) override;

 private:
  friend class TKxReportItemArrowBegin;
  TKxReportItemArrowBegin* begin_ = nullptr;
  TKxReportItemArrowEnd* end_ = nullptr;
};

}  // namespace kx
