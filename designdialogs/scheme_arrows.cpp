/*
 * Draws a relation as a shaft with a triangular head between two report items that paint nothing
 * themselves. Each point finds its partner by looking its element up in the scheme and following
 * the link to that element's Visual. The begin point makes the arrow and sets its bounds, and an
 * end point only passes updates on to it. Painting measures both points afresh, so the bounds
 * decide where the arrow item lies, not where its lines run.
 */
#include "designdialogs/scheme_arrows.h"

#include <algorithm>
#include <cmath>

#include "designdialogs/scheme_editor.h"
#include "designdialogs/scheme_model.h"
#include "reports/report_page.h"
#include "reports/report_scale.h"

namespace kx {

using platform::TCanvas;
using platform::TPen;

// From (0,0) to (100,0) theta is 0 and Tip is (100,0). The head reaches back 20·cos 15° = 19.3 and
// out 20·sin 15° = 5.2, so A is (81,-5), B is (81,5) and BaseMiddle is (81,0).
TSchemeArrowShape SchemeArrowShape(TPoint p0, TPoint p1) {
  const double x0 = p0.X, y0 = p0.Y, x1 = p1.X, y1 = p1.Y;
  const double H = kSchemeArrowHead, alpha = kSchemeArrowHalfAngle, halfPi = 3.14159265358979323846 / 2;
  // The direction of p1 seen from p0 with the y axis pointing up, over the full circle.
  const double theta = std::atan2(y0 - y1, x1 - x0);
  // Coinciding points give length 0 and theta 0: Tip falls on p0 and the head still points right.
  const double length = std::trunc(std::hypot(x1 - x0, y1 - y0));
  TSchemeArrowShape s;
  s.Tip = {RoundHalfEven(x0 + length * std::cos(theta)), RoundHalfEven(y0 - length * std::sin(theta))};
  const double xt = s.Tip.X, yt = s.Tip.Y;
  s.A = {RoundHalfEven(xt - H * std::cos(alpha - theta)), RoundHalfEven(yt - H * std::sin(alpha - theta))};
  s.B = {RoundHalfEven(xt + H * std::sin(alpha + theta - halfPi)),
         RoundHalfEven(yt + H * std::cos(alpha + theta - halfPi))};
  s.BaseMiddle = {RoundHalfEven((s.A.X + s.B.X) / 2.0), RoundHalfEven((s.A.Y + s.B.Y) / 2.0)};
  return s;
}

namespace {

// The rectangle a point is drawn in (client pixels of the page).
TRect DrawnRect(TKxReportItem& item) {
  if (TKxReportPageCustom* page = item.GetPage()) return page->ItemClientRect(&item);
  return item.ClientRect();
}

TPoint CentreOf(const TRect& r) { return {(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2}; }

}  // namespace

// ---- TKxReportItemPoint

TKxReportItemPoint::TKxReportItemPoint() {
  SetResizeEdges(0);
  SetDefaultTransparent(true);
}

TKxReportItemPoint::~TKxReportItemPoint() = default;

void TKxReportItemPoint::Bind(TKxReportPageCustom* page, TKxschemeEditorCustom* editor,
                              const TKxSchemeElementCustom& element) {
  page_ = page;
  editor_ = editor;
  elementId_ = element.Id;
}

TKxSchemeElementCustom* TKxReportItemPoint::Element() const {
  if (!editor_ || elementId_.empty()) return nullptr;
  return editor_->Root().FindById(elementId_);
}

TKxSchemeElementCustom* TKxReportItemPoint::FindLinkedElement() const {
  TKxSchemeElementCustom* element = Element();
  if (!element) return nullptr;
  return editor_->Manager().FindLinkedPoint(editor_->Root(), *element);
}

TKxReportItemArrowEnd* TKxReportItemPoint::FindEndPoint() const {
  TKxSchemeElementCustom* linked = FindLinkedElement();
  // The cast also yields null when the linked element has no Visual yet or one of another class.
  return linked ? dynamic_cast<TKxReportItemArrowEnd*>(linked->Visual) : nullptr;
}

void TKxReportItemPoint::Paint(TCanvas&) {}

// ---- TKxReportItemArrowBegin

TKxReportItemArrowBegin::~TKxReportItemArrowBegin() {
  if (arrow_) arrow_->begin_ = nullptr;
}

void TKxReportItemArrowBegin::EnsureArrow() {
  if (arrow_) return;
  TKxReportItemArrowEnd* end = FindEndPoint();
  if (!end || !Page()) return;
  auto* arrow = new TKxReportItemArrow();
  // SetPoints sets arrow_, which must happen before UpdateArrow below: that calls EnsureArrow
  // again, and only a set arrow_ stops the two from calling each other endlessly.
  arrow->SetPoints(this, end);
  arrow->SetParentObject(Page());
  UpdateArrow();
}

void TKxReportItemArrowBegin::UpdateArrow() {
  EnsureArrow();
  if (!arrow_) return;
  TKxReportItemArrowEnd* end = FindEndPoint();
  if (!end) return;
  // Sets the end again on every update, since the end item may have been replaced or forgotten
  // since the arrow was made.
  arrow_->SetPoints(this, end);
  arrow_->SetBoundsRect(platform::UnionRect(GetAbsoluteRect(), end->GetAbsoluteRect()));
}

// Gives a begin point another chance when its end had no item at the last update.
void TKxReportItemArrowBegin::Paint(TCanvas&) { EnsureArrow(); }

// ---- TKxReportItemArrowEnd

TKxReportItemArrowEnd::~TKxReportItemArrowEnd() {
  // An end point holds no pointer to its arrow, so the page's items are searched, unless the page
  // is itself being destroyed.
  if (TKxReportPageCustom* page = Page(); page && !page->Destroying() && page->Items())
    for (TKxReportItem* item : page->Items()->Items())
      if (auto* arrow = dynamic_cast<TKxReportItemArrow*>(item); arrow && arrow->EndPoint() == this) arrow->ForgetEnd();
}

TKxReportItemArrowBegin* TKxReportItemArrowEnd::FindBeginPoint() const {
  TKxSchemeElementCustom* linked = FindLinkedElement();
  return linked ? dynamic_cast<TKxReportItemArrowBegin*>(linked->Visual) : nullptr;
}

void TKxReportItemArrowEnd::UpdateArrow() {
  if (TKxReportItemArrowBegin* begin = FindBeginPoint()) begin->UpdateArrow();
}

// ---- TKxReportItemArrow

TKxReportItemArrow::TKxReportItemArrow() {
  HitFlag = false;
  Movable = false;
  SetResizeEdges(0);
  SetDefaultTransparent(true);
  SetDefaultFrameWidth(0);
}

TKxReportItemArrow::~TKxReportItemArrow() {
  // The begin point may have been given another arrow meanwhile; the comparison keeps that newer
  // link intact.
  if (begin_ && begin_->arrow_ == this) begin_->arrow_ = nullptr;
}

void TKxReportItemArrow::SetPoints(TKxReportItemArrowBegin* begin, TKxReportItemArrowEnd* end) {
  if (begin_ && begin_ != begin && begin_->arrow_ == this) begin_->arrow_ = nullptr;
  begin_ = begin;
  end_ = end;
  if (begin_) begin_->arrow_ = this;
}

TPen TKxReportItemArrow::ArrowPen() {
  TKxReportItem& source = begin_ ? static_cast<TKxReportItem&>(*begin_) : *this;
  TPen pen;
  pen.SetColor(source.FrameColor());
  pen.SetWidth(source.GetFrameWidthPixels());
  pen.SetStyle(ReportFramePenStyle(source.FrameStyle()));
  pen.SetMode(platform::pmCopy);
  pen.SetEndCap(platform::pecSquare);
  pen.SetJoin(platform::pjMiter);
  return pen;
}

void TKxReportItemArrow::Paint(TCanvas& canvas) {
  TPen& pen = canvas.Pen();
  const TPen saved = pen;
  const platform::TBrush savedBrush = canvas.Brush();
  try {
    pen = ArrowPen();
    canvas.Brush().SetColor(pen.Color());
    if (begin_ && end_) {
      // These are drawn pixels, so the shaft follows the zoom while the head keeps its fixed size.
      const TPoint p0 = CentreOf(DrawnRect(*begin_)), p1 = CentreOf(DrawnRect(*end_));
      const TSchemeArrowShape s = SchemeArrowShape(p0, p1);
      canvas.MoveTo(p0.X, p0.Y);
      // The shaft stops at the base because the head is only outlined; a line on to Tip would show
      // inside it.
      canvas.LineTo(s.BaseMiddle.X, s.BaseMiddle.Y);
      canvas.MoveTo(s.Tip.X, s.Tip.Y);
      canvas.LineTo(s.A.X, s.A.Y);
      canvas.LineTo(s.B.X, s.B.Y);
      canvas.LineTo(s.Tip.X, s.Tip.Y);
    }
  } catch (...) {
    // The canvas is shared with other painting, so its pen and brush are put back on failure too.
    pen = saved;
    canvas.Brush() = savedBrush;
    throw;
  }
  pen = saved;
  canvas.Brush() = savedBrush;
}

}  // namespace kx
