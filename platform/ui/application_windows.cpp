// The application object: top-level windows, painting and compositing the screen.
#include "platform/ui/application.h"

#include <algorithm>
#include <iterator>
#include <unordered_map>

#include "platform/ui/update_lock.h"
#include "platform/ui/form.h"
#include "platform/ui/hint_window.h"
#include "platform/ui/native_window.h"
#include "platform/ui/window_geometry.h"
#include "platform/ui/application_detail.h"

namespace kx::platform {

using namespace app_detail;

// ---- native windows ----------------------------------------------------------------------------

TNativeWindow::~TNativeWindow() {
  // The window owns its surface. It is null until the first EnsureSurface, hence the test.
  if (surface) cairo_surface_destroy(S(surface));
}

// Makes the surface fit the control's current size. Answers true when a new surface was made and
// false when the old one still fits.
bool TNativeWindow::EnsureSurface() {
  // At least one pixel each way, so a control of zero width or height still gets a surface that
  // can be drawn on.
  const int w = std::max(1, control->Width()), h = std::max(1, control->Height());
  if (surface && w == width && h == height) return false;
  // Demand canvases have to let go before the old surface is destroyed below, or they would stay
  // bound to freed memory.
  if (Application) Application->ReleaseDemandCanvases();
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  if (surface) {
    cairo_t* cr = cairo_create(s);
    // The old image is carried over at the top left corner, so the window keeps showing its
    // content until the repaint. Where the window grew, the fresh surface is black until painted.
    cairo_set_source_surface(cr, S(surface), 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(S(surface));
  }
  surface = s;
  width = w;
  height = h;
  // The whole window is queued both for repainting (invalid) and for presenting (damaged), because
  // the copied image is just a stopgap at the new size.
  invalid = TRegion(Rect(0, 0, w, h));
  damaged = TRegion(Rect(0, 0, w, h));
  return true;
}

// The position is read from the control at each call, but the size is that of the surface, so a
// resized control shows here after its next EnsureSurface.
TRect TNativeWindow::ScreenBounds() const { return Bounds(control->Left(), control->Top(), width, height); }

// ---- windows

std::vector<TNativeWindow*> TApplication::ShownWindows() const {
  // Keeps the order of windows_, which runs from the front window to the back one.
  std::vector<TNativeWindow*> v;
  for (auto* w : windows_)
    if (w->shown) v.push_back(w);
  return v;
}

// Shows or hides a top-level control. Showing one that is already shown is allowed and moves it to
// the front of its band; ActivateForm relies on that.
void TApplication::ShowWindow(TWinControl* c, bool show) {
  if (show) {
    c->CreateHandle();
    if (!c->native_) {
      c->native_ = std::make_unique<TNativeWindow>();
      TNativeWindow& n = *c->native_;
      n.control = c;
      const TCreateParams& p = c->Params();
      // Anything with a parent, or that is not a form, is treated as a popup: it is layered above
      // plain forms and, depending on the back end, drawn into their images.
      n.popup = c->Parent() != nullptr || !dynamic_cast<TCustomForm*>(c);
      n.topmost = (p.ExStyle & WS_EX_TOPMOST) != 0;
      n.shadow = (p.WindowClassStyle & CS_DROPSHADOW) != 0;
      n.tooltip = c == hintWindow_;
      n.EnsureSurface();
      // The window joins the list before the back end hears of it. The place is provisional: the
      // code below takes it out again and inserts it by band.
      windows_.insert(windows_.begin(), &n);
      backend_->WindowCreated(n);
    }
    TNativeWindow* n = c->native_.get();
    // The control may have changed size while it was hidden, so the surface is checked again even
    // for a window made earlier.
    n->EnsureSurface();
    // Front of its band: topmost windows stay above the others, popups above the windows they belong to.
    std::erase(windows_, n);
    auto band = [](const TNativeWindow* x) { return x->topmost ? 2 : x->popup ? 1 : 0; };
    // Skips the windows of a higher band and stops at the first of an equal or lower one. With
    // bands 2, 1, 0, 0 in the list, a popup goes in at index 1 and a plain form at index 2.
    auto pos = windows_.begin();
    while (pos != windows_.end() && band(*pos) > band(n)) ++pos;
    windows_.insert(pos, n);
    // Remembered so that merely raising a shown window does not report it to the back end as newly
    // shown.
    const bool was = n->shown;
    n->shown = true;
    n->invalid = TRegion(Rect(0, 0, n->width, n->height));
    if (!was && n->popup) DamageAllWindows();  // its shadow falls on the windows below
    if (!was) backend_->WindowShown(*n, true);
    c->UpdateShowing();
  } else {
    TNativeWindow* n = c->native_.get();
    // Hiding a window that was not created or is already hidden does nothing, so the steps below
    // run once per hide.
    if (!n || !n->shown) return;
    n->shown = false;
    DamageAllWindows();  // what the window covered shows again
    // Capture, hover and focus must not stay inside a window that can no longer be seen. Forms are
    // left out of the focus step here; FormHidden clears the focus inside the active form.
    if (capture_ && Inside(capture_, c)) ReleaseCapture();
    if (hover_ && Inside(hover_, c)) hover_ = nullptr;
    if (focus_ && Inside(focus_, c) && !dynamic_cast<TCustomForm*>(c))
      SetFocusTo(c->Parent() ? nullptr : FocusAfterFormlessWindow(c));
    backend_->WindowShown(*n, false);
    c->UpdateShowing();
  }
}

void TApplication::WindowTitleChanged(TWinControl* c) {
  if (c->native_) backend_->WindowTitleChanged(*c->native_);
}

void TApplication::WindowBoundsChanged(TWinControl* c) {
  TNativeWindow* n = c->native_.get();
  if (!n) return;
  // The size is brought up to date first, so the back end is told of bounds that match the
  // surface.
  n->EnsureSurface();
  if (n->popup) DamageAllWindows();  // a popup moves over the windows below it
  backend_->WindowBoundsChanged(*n);
}

// Takes the window out of use while its TNativeWindow still exists: the caret and demand canvases
// let go first, then it leaves windows_, and the back end is told last.
void TApplication::NativeWindowDestroying(TWinControl* c) {
  TNativeWindow* n = c->native_.get();
  if (!n) return;
  if (caretOwner_ && Inside(caretOwner_, c)) DestroyCaret();
  ReleaseDemandCanvases();
  std::erase(windows_, n);
  // Comes after the erase, so just the remaining windows are marked; they must show what this one
  // covered.
  if (n->shown) DamageAllWindows();
  backend_->WindowDestroyed(*n);
}

// Finds the innermost windowed control at a screen point. The frontmost shown window containing
// the point decides; hint windows are looked through.
TWinControl* TApplication::WindowFromPoint(TPoint screen) {
  for (auto* w : windows_) {
    if (!w->shown || !w->ScreenBounds().Contains(screen) || IsHintWindow(w)) continue;
    TWinControl* c = w->control;
    TPoint local{screen.X - w->control->Left(), screen.Y - w->control->Top()};
    for (;;) {
      TControl* child = c->ControlAtPos(local, true, true);
      auto* wc = dynamic_cast<TWinControl*>(child);
      // A child without a window of its own ends the descent, and the windowed control around it
      // is the answer.
      if (!wc) break;
      // Moves the point into the child's coordinates: (50, 40) with a child at (30, 10) becomes
      // (20, 30).
      local = {local.X - wc->Left(), local.Y - wc->Top()};
      c = wc;
    }
    return c;
  }
  return nullptr;
}

// Like WindowFromPoint, but it also descends to controls without a window, and a disabled control
// on the way ends the search with null.
TControl* TApplication::ControlFromPoint(TPoint screen) {
  for (auto* w : windows_) {
    if (!w->shown || !w->ScreenBounds().Contains(screen) || IsHintWindow(w)) continue;
    TControl* c = w->control;
    // Input routing reads the layer's own enabled flag: controls that keep it on and filter input
    // themselves (the system's panels) get their messages even when GetEnabled answers false.
    if (!c->Visible() || !c->EnabledFlag()) return nullptr;
    TPoint local{screen.X - c->Left(), screen.Y - c->Top()};
    for (;;) {
      auto* win = dynamic_cast<TWinControl*>(c);
      if (!win) break;
      TControl* child = win->ControlAtPos(local, true, true);
      if (!child) break;
      if (!child->EnabledFlag()) return nullptr;  // a disabled control takes no input, nor do its children
      local = {local.X - child->Left(), local.Y - child->Top()};
      c = child;
    }
    return c;
  }
  return nullptr;
}

void TApplication::ActivateForm(TCustomForm* form) {
  // Raising comes before the test for an unchanged form, so activating the form that is already
  // active still brings it to the front.
  if (form && form->native_ && form->native_->shown) ShowWindow(form, true);  // to the front
  if (activeForm_ == form) return;
  TCustomForm* old = activeForm_;
  // Set before either message goes out, so handlers already see the new active form.
  activeForm_ = form;
  if (old) old->Perform(WM_ACTIVATE, 0);
  // The handler of the old form may have activated yet another form. In that case this one is no
  // longer active and must not be told that it is.
  if (form && activeForm_ == form) form->Perform(WM_ACTIVATE, 1);
}

void TApplication::RestoreAndRaise(TCustomForm* form) {
  if (!form || !form->native_ || !form->native_->shown) return;
  // The form's own minimised state is undone first, then the back end's, which can be set
  // separately. Activation and raising follow on a restored window.
  if (form->WindowState() == wsMinimized) form->SetWindowState(wsNormal);
  backend_->RestoreWindow(*form->native_);
  ActivateForm(form);
  backend_->RaiseWindow(*form->native_);
}

void TApplication::FormHidden(TCustomForm* form) {
  if (activeForm_ != form) return;
  // Cleared before the message, so that a handler does not find the form being hidden still
  // active.
  activeForm_ = nullptr;
  form->Perform(WM_ACTIVATE, 0);
  if (focus_ && Inside(focus_, form)) SetFocusTo(nullptr);
  // windows_ runs front to back, so the frontmost other shown form takes over.
  for (auto* w : windows_)
    if (w->shown && w->control != form)
      if (auto* f = dynamic_cast<TCustomForm*>(w->control)) {
        // ActivateForm reorders windows_, which invalidates this loop's iterators; the return
        // right after it is therefore required.
        ActivateForm(f);
        return;
      }
}

// Picks where the focus goes when a window that is not a form disappears: the active form's own
// active control if it can take the focus, else the form, else null.
TWinControl* TApplication::FocusAfterFormlessWindow(const TWinControl* going) {
  TCustomForm* form = activeForm_;
  // The active form may be the window going, or half destroyed while its children are freed (its form
  // part already gone, so only its control part may be asked): nothing to give the focus back to then.
  if (!form || static_cast<const TWinControl*>(form) == going) return nullptr;
  if (TWinControl* asControl = form; !dynamic_cast<TCustomForm*>(asControl)) return nullptr;
  if (form->IsDestroying() || Inside(form, going) || !form->CanFocus()) return nullptr;
  TWinControl* control = form->ActiveControl();
  if (control && !control->IsDestroying() && !Inside(control, going) && control->CanFocus()) return control;
  return form;
}

// Forgets each pointer to the control, or to something inside it, before it is removed. A pointer
// added to the application that can name a control needs its own step here, or it may be left
// dangling.
void TApplication::ControlRemoving(TControl* c) {
  if (capture_ && Inside(capture_, c)) {
    capture_ = nullptr;
    // The back end is told as well, so that it stops reporting the mouse outside the program's
    // windows.
    backend_->MouseCaptured(false);
  }
  if (hover_ && Inside(hover_, c)) hover_ = nullptr;
  if (hintControl_ && Inside(hintControl_, c)) hintControl_ = nullptr;
  if (hintWindow_ == c) hintWindow_ = nullptr;
  if (lastDownControl_ && Inside(lastDownControl_, c)) {
    lastDownControl_ = nullptr;
    // The remembered press goes together with its control, so a later click is not paired with one
    // on a control that is gone.
    lastDownValid_ = false;
  }
  if (caretOwner_ && Inside(caretOwner_, c)) {
    caretDrawn_ = false;
    DestroyCaret();
  }
  ReleaseDemandCanvases();
  if (focus_ && Inside(focus_, c)) {
    // Cleared before a successor is looked for, so that SetFocusTo does not start from the control
    // being removed.
    focus_ = nullptr;
    // Still hanging from its window: a control of a window without parent and form (or the window
    // itself) going leaves the focus to the active form, which never saw it leave.
    TWinControl* top = c->TopLevel();
    if (top && !top->Parent() && !dynamic_cast<TCustomForm*>(top))
      if (TWinControl* back = FocusAfterFormlessWindow(top)) SetFocusTo(back);
  }
  if (activeForm_ && Inside(activeForm_, c)) activeForm_ = nullptr;
  if (mainForm_ == c) mainForm_ = nullptr;
  if (auto* w = dynamic_cast<TWinControl*>(c)) {
    TCustomForm* form = GetParentForm(c);
    if (form && form != c) form->DefocusControl(w, true);
    // Every other top-level form forgets it too: a form can still name a control as focused after the
    // control moved to another parent or left it, and would reach the freed control at its next focus.
    for (TNativeWindow* window : windows_)
      if (auto* other = dynamic_cast<TCustomForm*>(window->control); other && other != c && other != form)
        other->DefocusControl(w, true);
  }
}

// ---- painting

TRect TApplication::VisibleWindowRect(TControl* control, const TRect& clientRect) {
  // Turns a client rectangle into window coordinates and cuts it to what can show: the control,
  // each ancestor up to the top-level one, and the surface. Empty when there is no native window.
  TWinControl* top = control->TopLevel();
  if (!top || !top->native_) return {};
  TNativeWindow& w = *top->native_;
  const TPoint off = WindowOffset(control);
  TRect r = IntersectRect(clientRect.Offset(off.X, off.Y), Bounds(off.X, off.Y, control->Width(), control->Height()));
  // Each step cuts by one more parent. A control at x 10 asked for 0 to 50 starts as 10 to 60; a
  // parent spanning 0 to 40 leaves 10 to 40.
  for (const TControl* c = control; r.Width() > 0 && !IsTopLevelControl(c); c = c->Parent()) {
    const TPoint po = WindowOffset(c->Parent());
    r = IntersectRect(r, Bounds(po.X, po.Y, c->Parent()->Width(), c->Parent()->Height()));
  }
  return IntersectRect(r, Rect(0, 0, w.width, w.height));
}

// Just records the area. The painting happens later, when PaintAll or UpdateWindow reaches the
// window.
void TApplication::InvalidateControl(TControl* control, const TRect& clientRect) {
  if (!control->Showing()) return;
  TWinControl* top = control->TopLevel();
  if (!top || !top->native_ || !top->native_->shown) return;
  const TRect r = VisibleWindowRect(control, clientRect);
  if (!r.IsEmpty()) top->native_->invalid.Union(r);
}

// Shifts the pixels of an area by (dx, dy) and queues a repaint for the strip this uncovers,
// instead of repainting the whole area.
void TApplication::ScrollControl(TWinControl* control, int dx, int dy, const TRect& clientArea) {
  if (!control->Showing()) return;
  TWinControl* top = control->TopLevel();
  if (!top || !top->native_ || !top->native_->shown || !top->native_->surface) return;
  TNativeWindow& w = *top->native_;
  const TRect a = VisibleWindowRect(control, clientArea);
  if (a.IsEmpty()) return;
  const bool caretHere = caretDrawn_ && caretOwner_ && caretOwner_->TopLevel() == top;
  // The caret is taken off the image before the move; otherwise its pixels would be copied along
  // with the text.
  if (caretHere) XorCaret();
  // Pixels that stay inside the area move; pending repaints inside it move with them.
  const TRect src = IntersectRect(a, a.Offset(-dx, -dy));
  // With an area from y 0 to 100 and dy -10, src is 10 to 100 and lands on 0 to 90. A scroll
  // larger than the area leaves src empty, and nothing is copied.
  if (!src.IsEmpty()) {
    TCanvas c;
    c.Bind(w.surface, {0, 0}, TRegion(a));
    c.CopyRect(src.Offset(dx, dy), c, src);
    c.Unbind();
  }
  // Stale pixels moved too, so their repaint must follow them: in the same example a pending 40 to
  // 50 becomes 30 to 40. Parts pushed out of the area are dropped.
  TRegion pending = w.invalid;
  pending.Intersect(a);
  w.invalid.Subtract(a);
  pending.Offset(dx, dy);
  pending.Intersect(a);
  w.invalid.Union(pending);
  // What no moved pixel reached must be painted anew, here 90 to 100; after a scroll larger than
  // the area that is all of it.
  TRegion uncovered(a);
  uncovered.Subtract(a.Offset(dx, dy));
  w.invalid.Union(uncovered);
  w.damaged.Union(a);
  if (caretHere && !caretDrawn_) XorCaret();
}

bool TApplication::PaintPending() const {
  for (auto* w : windows_)
    if (w->shown && !w->invalid.IsEmpty()) return true;
  return false;
}

void TApplication::PaintAll() {
  // A copy, because paint handlers may create, destroy or reorder windows. Each pointer is looked
  // up in the live list before use, so a destroyed window is skipped.
  const auto list = windows_;
  for (auto it = list.rbegin(); it != list.rend(); ++it)
    if (std::find(windows_.begin(), windows_.end(), *it) != windows_.end()) PaintWindow(**it);
  PresentChanges();
}

// Paints and presents one window at once, without waiting for PaintAll. A control without a native
// window is ignored.
void TApplication::UpdateWindow(TWinControl* top) {
  if (top && top->native_) {
    PaintWindow(*top->native_);
    PresentChanges();
  }
}

void TApplication::PaintWindow(TNativeWindow& w) {
  if (!w.shown || w.invalid.IsEmpty()) return;
  // Must come before the region is taken: a change of size marks the whole window invalid, and
  // this pass should include that.
  w.EnsureSurface();
  // Taken and reset before painting, so what a handler invalidates meanwhile is kept for the next
  // pass instead of being wiped at the end.
  TRegion region = std::move(w.invalid);
  w.invalid = TRegion();
  region.Intersect(Rect(0, 0, w.width, w.height));
  const bool caretHere = caretDrawn_ && caretOwner_ && caretOwner_->TopLevel() == w.control;
  if (caretHere) XorCaret();
  PaintTree(w.control, w, region, {0, 0}, Rect(0, 0, w.width, w.height));
  w.damaged.Union(region);
  // Tested again because a paint handler may have removed the caret or drawn it itself; a second
  // XOR would erase it.
  if (caretHere && caretOwner_ && !caretDrawn_) XorCaret();
}

// Relies on the control's own flag instead of a dynamic_cast, which keeps it cheap for the paint
// walk. The flag must be set on TWinControl objects alone, since the static_cast is unchecked.
TWinControl* TApplication::AsWin(TControl* c) { return c->winControl_ ? static_cast<TWinControl*>(c) : nullptr; }

namespace {

// The holds of the windows whose update is locked.
std::unordered_map<const TWinControl*, int>& UpdateHolds() {
  static std::unordered_map<const TWinControl*, int> holds;
  return holds;
}

}  // namespace

void LockWindowUpdate(TWinControl* window) {
  // Locks nest: a new entry starts at 0 and each call adds one, so each lock needs its own unlock.
  if (window) ++UpdateHolds()[window];
}

void UnlockWindowUpdate(TWinControl* window) {
  auto& holds = UpdateHolds();
  const auto found = holds.find(window);
  // An unlock without a matching lock, or with null, finds no entry and does nothing.
  if (found == holds.end()) return;
  // After two locks the first unlock leaves 1 and returns here; the second reaches 0 and goes on
  // to the repaint.
  if (--found->second > 0) return;
  holds.erase(found);
  // PaintTree skipped the window while it was locked, yet PaintWindow had already consumed the
  // invalid regions, so everything has to be asked for again.
  window->Invalidate();
}

bool WindowUpdateLocked(const TWinControl* window) {
  const auto& holds = UpdateHolds();
  // An entry exists just while its count is above zero, so its presence is the answer. The empty
  // test spares the paint walk a lookup in the usual case.
  return !holds.empty() && holds.count(window) > 0;
}

// Paints a control and then its children. offset is the control's corner in window coordinates,
// clip the part its ancestors leave visible, and region what needs painting.
void TApplication::PaintTree(TControl* c, TNativeWindow& w, const TRegion& region, TPoint offset, const TRect& clip) {
  if (!c->Visible()) return;
  const TRect cr = IntersectRect(Bounds(offset.X, offset.Y, c->Width(), c->Height()), clip);
  // Cheap rejection against the region's bounding box before asking the region itself.
  if (cr.IsEmpty() || IntersectRect(cr, region.Extents()).IsEmpty() || !region.Intersects(cr)) return;
  TWinControl* win = AsWin(c);
  // A window whose update is locked keeps what the screen shows, children included.
  if (win && WindowUpdateLocked(win)) return;
  // own becomes the part this control itself must draw: its visible rectangle within region, less
  // whatever opaque controls cover.
  TRegion own(cr);
  own.Intersect(region);
  if (win && win->windowRegion_) {
    // The shape is kept in the control's coordinates, so a copy is moved to its place in the
    // window.
    TRegion shape = *win->windowRegion_;
    shape.Offset(offset.X, offset.Y);
    own.Intersect(shape);
  }
  const TRect ownExt = own.Extents();
  // Controls without a window, transparent ones and popups do not count as covering, so what lies
  // under them is still painted.
  auto opaque = [](TControl* x) {
    TWinControl* xw = AsWin(x);
    return xw && x->Visible() && !xw->IsPopup() && !xw->IsTransparent();
  };
  // Opaque children, and opaque siblings above this control, cover parts of it.
  auto cut = [&](TControl* x, TPoint base) {
    if (own.IsEmpty()) return;
    const TRect r = IntersectRect(Bounds(base.X + x->Left(), base.Y + x->Top(), x->Width(), x->Height()), ownExt);
    if (r.IsEmpty() || !opaque(x)) return;
    if (const TRegion* shape = AsWin(x)->windowRegion_.get()) {
      TRegion covered = *shape;  // only the shape of a control with a window region covers
      covered.Offset(base.X + x->Left(), base.Y + x->Top());
      covered.Intersect(r);
      own.Subtract(covered);
    } else {
      own.Subtract(r);
    }
  };
  if (win)
    for (auto* child : win->controls_) cut(child, offset);
  if (!IsTopLevelControl(c)) {
    const auto& sib = c->Parent()->controls_;
    auto it = std::find(sib.begin(), sib.end(), c);
    if (it != sib.end()) {
      // The siblings' positions are relative to the parent, whose corner is this control's offset
      // less its own Left and Top. Those later in the list lie above it.
      const TPoint po{offset.X - c->Left(), offset.Y - c->Top()};
      for (++it; it != sib.end(); ++it) cut(*it, po);
    }
  }
  if (!own.IsEmpty()) {
    TPaintInfo info;
    info.surface = w.surface;
    info.origin = offset;
    // clip is in window coordinates, whereas clientRegion is the same area in the control's own.
    info.clip = own;
    info.clientRegion = own;
    info.clientRegion.Offset(-offset.X, -offset.Y);
    // info lives on this stack frame, so a handler must not keep the pointer after it returns.
    c->Perform(WM_PAINT, reinterpret_cast<intptr_t>(&info));
  }
  if (win) {
    // Children are painted after their parent and in list order, so later ones end up on top. The
    // copy keeps the loop steady when a handler changes the list.
    const auto children = win->controls_;
    for (size_t i = 0; i < children.size(); ++i) {
      TControl* child = children[i];
      // A paint handler may change the children: go on only with those still there.
      const auto& now = win->controls_;
      if ((i >= now.size() || now[i] != child) && std::find(now.begin(), now.end(), child) == now.end()) continue;
      // A popup child is shown through a native window of its own and is painted when that
      // window's turn comes.
      if (TWinControl* cw = AsWin(child); cw && cw->IsPopup()) continue;
      PaintTree(child, w, region, {offset.X + child->Left(), offset.Y + child->Top()}, cr);
    }
  }
}

void TApplication::DrawScreenFocusRect(const TRect& screenRect) {
  for (auto* w : windows_) {
    if (!w->shown || !w->surface) continue;
    const TRect b = w->ScreenBounds();
    if (IntersectRect(b, screenRect).IsEmpty()) continue;
    TCanvas c;
    // The negative origin lets each window be drawn on in screen coordinates, so one rectangle can
    // run across several windows.
    c.Bind(w->surface, {-b.Left, -b.Top}, TRegion(Rect(0, 0, w->width, w->height)));
    c.DrawFocusRect(screenRect);
    c.Unbind();
    w->damaged.Union(IntersectRect(screenRect.Offset(-b.Left, -b.Top), Rect(0, 0, w->width, w->height)));
  }
  PresentChanges();
}

namespace {
// Fills the whole rectangle moved by 4 pixels with quarter-strength black. The window is drawn
// over it afterwards, which leaves a strip visible at the right and the bottom.
void DrawShadow(cairo_t* cr, const TRect& r) {
  cairo_save(cr);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.25);
  cairo_rectangle(cr, r.Left + 4, r.Top + 4, r.Width(), r.Height());
  cairo_fill(cr);
  cairo_restore(cr);
}
}  // namespace

void TApplication::ComposeScreen(TBitmap& target) {
  const TRect screen = backend_->ScreenRect();
  target.SetPixelFormat(pf24bit);
  target.SetSize(screen.Width(), screen.Height());
  cairo_t* cr = cairo_create(S(target.NativeSurface()));
  cairo_set_source_rgb(cr, 58 / 255.0, 110 / 255.0, 165 / 255.0);
  cairo_paint(cr);
  // Back to front, so nearer windows paint over farther ones.
  for (auto it = windows_.rbegin(); it != windows_.rend(); ++it) {
    TNativeWindow* w = *it;
    if (!w->shown || !w->surface) continue;
    // Screen coordinates become coordinates of the target, whose corner is the screen's Left and
    // Top; these need not be 0.
    const TRect b = w->ScreenBounds().Offset(-screen.Left, -screen.Top);
    if (w->popup && w->shadow) DrawShadow(cr, b);
    cairo_surface_flush(S(w->surface));
    cairo_set_source_surface(cr, S(w->surface), b.Left, b.Top);
    cairo_rectangle(cr, b.Left, b.Top, b.Width(), b.Height());
    cairo_fill(cr);
  }
  cairo_destroy(cr);
  cairo_surface_mark_dirty(S(target.NativeSurface()));
}

// Draws one window with the popups in front of it at origin on the target. clip is in the window's
// coordinates; null means no limit.
void TApplication::ComposeWindow(TNativeWindow& window, void* targetSurface, TPoint origin, const TRegion* clip) {
  cairo_t* cr = cairo_create(S(targetSurface));
  if (clip) {
    for (const TRect& r : clip->Rects()) cairo_rectangle(cr, origin.X + r.Left, origin.Y + r.Top, r.Width(), r.Height());
    cairo_clip(cr);
  }
  cairo_surface_flush(S(window.surface));
  cairo_set_source_surface(cr, S(window.surface), origin.X, origin.Y);
  // SOURCE overwrites what the target held. OVER is put back afterwards because the shadows need
  // blending.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_rectangle(cr, origin.X, origin.Y, window.width, window.height);
  cairo_fill(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  const bool ownWindows = backend_->PopupsAsWindows();
  const TRect wb = window.ScreenBounds();
  // The popups in front of the window, the farthest first.
  auto self = std::find(windows_.begin(), windows_.end(), &window);
  // A reverse iterator made from self starts at the element just in front of it: with p1, p2 and
  // the window in the list, p2 is drawn first and then p1.
  for (auto it = std::make_reverse_iterator(self); it != windows_.rend(); ++it) {
    TNativeWindow* p = *it;
    if (!p->shown || !p->popup || !p->surface) continue;
    const TRect b = p->ScreenBounds().Offset(origin.X - wb.Left, origin.Y - wb.Top);
    if (ownWindows) {
      // Only the shadow falls on this window: the popup's own window covers the rest.
      if (!p->shadow) continue;
      cairo_save(cr);
      cairo_rectangle(cr, b.Left + 4, b.Top + 4, b.Width(), b.Height());
      cairo_rectangle(cr, b.Left, b.Top, b.Width(), b.Height());
      // With the even-odd rule the overlap of the two rectangles is left out, so the popup's own
      // area is not darkened. For a popup of 100 by 50 at (0, 0), the shadow shows at x 100 to 104
      // and y 50 to 54.
      cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
      cairo_clip(cr);
      DrawShadow(cr, b);
      cairo_restore(cr);
      continue;
    }
    if (p->shadow) DrawShadow(cr, b);
    cairo_surface_flush(S(p->surface));
    cairo_set_source_surface(cr, S(p->surface), b.Left, b.Top);
    cairo_rectangle(cr, b.Left, b.Top, b.Width(), b.Height());
    cairo_fill(cr);
  }
  cairo_destroy(cr);
}

void TApplication::RegisterDemandCanvas(TControlCanvas* c) { demandCanvases_.push_back(c); }

void TApplication::ReleaseDemandCanvases() {
  // The list is moved out before the loop, so a canvas registered meanwhile goes into the fresh
  // list and does not disturb the iteration.
  auto list = std::move(demandCanvases_);
  demandCanvases_.clear();
  for (auto* c : list) c->Unbind();
  if (!list.empty()) {
    DamageAllWindows();  // such a canvas drew anywhere in its window
    PresentChanges();
  }
}

void TApplication::DamageAllWindows() {
  // Hidden windows are marked too; PresentChanges ignores their damage and clears it.
  for (auto* w : windows_) w->damaged = TRegion(Rect(0, 0, w->width, w->height));
}

void TApplication::PresentChanges() {
  const bool ownWindows = backend_->PopupsAsWindows();
  // A popup drawn into the windows behind it (with its shadow) changes them where it changes. A popup
  // that is a window of its own changes only itself: its shadow moves only when it is shown, moved or
  // hidden, and those damage every window.
  if (!ownWindows)
    for (auto* p : windows_) {
      if (!p->popup || !p->shown || p->damaged.IsEmpty()) continue;
      const TRect pb = p->ScreenBounds();
      // The shadow reaches 4 pixels past the right and bottom edges, the same offset DrawShadow
      // uses; the two must stay equal or remains of the shadow are left behind.
      const TRect changed = p->shadow ? Rect(pb.Left, pb.Top, pb.Right + 4, pb.Bottom + 4) : pb;
      for (auto* w : windows_) {
        if (w->popup || !w->shown) continue;
        const TRect wb = w->ScreenBounds();
        // Moved into the lower window's coordinates: a change from x 100 to 204 over a window at x
        // 50 marks 50 to 154 there.
        const TRect r = IntersectRect(changed.Offset(-wb.Left, -wb.Top), Rect(0, 0, w->width, w->height));
        if (!r.IsEmpty()) w->damaged.Union(r);
      }
    }
  bool any = false;
  // Popups drawn into other windows do not count themselves, as their changes were passed to the
  // windows below just above.
  for (auto* w : windows_) any = any || (w->shown && (ownWindows || !w->popup) && !w->damaged.IsEmpty());
  if (any) backend_->Present();
  // Comes after Present, so that a back end can still read the damage while it shows the images.
  for (auto* w : windows_) w->damaged.Clear();
}

}  // namespace kx::platform
