#include "platform/ui/sdl_backend.h"
#include "platform/ui/x11_clipboard.h"

#include <SDL.h>
#include <cairo.h>

#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/codepage.h"
#include "platform/ui/application.h"
#include "platform/ui/desktop_look.h"
#include "platform/ui/form.h"
#include "platform/ui/native_window.h"
#include "platform/ui/x11_errors.h"

namespace kx::platform {

namespace {

uint16_t ScancodeToVk(SDL_Scancode sc) {
  if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z) return static_cast<uint16_t>('A' + (sc - SDL_SCANCODE_A));
  if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_9) return static_cast<uint16_t>('1' + (sc - SDL_SCANCODE_1));
  if (sc >= SDL_SCANCODE_F1 && sc <= SDL_SCANCODE_F12) return static_cast<uint16_t>(VK_F1 + (sc - SDL_SCANCODE_F1));
  if (sc >= SDL_SCANCODE_KP_1 && sc <= SDL_SCANCODE_KP_9) return static_cast<uint16_t>(VK_NUMPAD0 + 1 + (sc - SDL_SCANCODE_KP_1));
  switch (sc) {
    case SDL_SCANCODE_0: return '0';
    case SDL_SCANCODE_RETURN: case SDL_SCANCODE_KP_ENTER: return VK_RETURN;
    case SDL_SCANCODE_ESCAPE: return VK_ESCAPE;
    case SDL_SCANCODE_BACKSPACE: return VK_BACK;
    case SDL_SCANCODE_TAB: return VK_TAB;
    case SDL_SCANCODE_SPACE: return VK_SPACE;
    case SDL_SCANCODE_MINUS: return VK_OEM_MINUS;
    case SDL_SCANCODE_EQUALS: return VK_OEM_PLUS;
    case SDL_SCANCODE_LEFTBRACKET: return VK_OEM_4;
    case SDL_SCANCODE_RIGHTBRACKET: return VK_OEM_6;
    case SDL_SCANCODE_BACKSLASH: return VK_OEM_5;
    case SDL_SCANCODE_SEMICOLON: return VK_OEM_1;
    case SDL_SCANCODE_APOSTROPHE: return VK_OEM_7;
    case SDL_SCANCODE_GRAVE: return VK_OEM_3;
    case SDL_SCANCODE_COMMA: return VK_OEM_COMMA;
    case SDL_SCANCODE_PERIOD: return VK_OEM_PERIOD;
    case SDL_SCANCODE_SLASH: return VK_OEM_2;
    case SDL_SCANCODE_CAPSLOCK: return VK_CAPITAL;
    case SDL_SCANCODE_PRINTSCREEN: return VK_SNAPSHOT;
    case SDL_SCANCODE_SCROLLLOCK: return VK_SCROLL;
    case SDL_SCANCODE_PAUSE: return VK_PAUSE;
    case SDL_SCANCODE_INSERT: return VK_INSERT;
    case SDL_SCANCODE_HOME: return VK_HOME;
    case SDL_SCANCODE_PAGEUP: return VK_PRIOR;
    case SDL_SCANCODE_DELETE: return VK_DELETE;
    case SDL_SCANCODE_END: return VK_END;
    case SDL_SCANCODE_PAGEDOWN: return VK_NEXT;
    case SDL_SCANCODE_RIGHT: return VK_RIGHT;
    case SDL_SCANCODE_LEFT: return VK_LEFT;
    case SDL_SCANCODE_DOWN: return VK_DOWN;
    case SDL_SCANCODE_UP: return VK_UP;
    case SDL_SCANCODE_NUMLOCKCLEAR: return VK_NUMLOCK;
    case SDL_SCANCODE_KP_DIVIDE: return VK_DIVIDE;
    case SDL_SCANCODE_KP_MULTIPLY: return VK_MULTIPLY;
    case SDL_SCANCODE_KP_MINUS: return VK_SUBTRACT;
    case SDL_SCANCODE_KP_PLUS: return VK_ADD;
    case SDL_SCANCODE_KP_0: return VK_NUMPAD0;
    case SDL_SCANCODE_KP_PERIOD: return VK_DECIMAL;
    case SDL_SCANCODE_APPLICATION: return VK_APPS;
    case SDL_SCANCODE_LCTRL: case SDL_SCANCODE_RCTRL: return VK_CONTROL;
    case SDL_SCANCODE_LSHIFT: case SDL_SCANCODE_RSHIFT: return VK_SHIFT;
    case SDL_SCANCODE_LALT: case SDL_SCANCODE_RALT: return VK_MENU;
    case SDL_SCANCODE_LGUI: return VK_LWIN;
    case SDL_SCANCODE_RGUI: return VK_RWIN;
    default: return 0;
  }
}

SDL_SystemCursor CursorFor(TCursor c) {
  switch (c) {
    case crIBeam: return SDL_SYSTEM_CURSOR_IBEAM;
    case crCross: return SDL_SYSTEM_CURSOR_CROSSHAIR;
    case crSizeNESW: return SDL_SYSTEM_CURSOR_SIZENESW;
    case crSizeNS: case crVSplit: return SDL_SYSTEM_CURSOR_SIZENS;
    case crSizeNWSE: return SDL_SYSTEM_CURSOR_SIZENWSE;
    case crSizeWE: case crHSplit: return SDL_SYSTEM_CURSOR_SIZEWE;
    case crHourGlass: return SDL_SYSTEM_CURSOR_WAIT;
    case crAppStart: return SDL_SYSTEM_CURSOR_WAITARROW;
    case crNo: case crNoDrop: return SDL_SYSTEM_CURSOR_NO;
    case crHandPoint: return SDL_SYSTEM_CURSOR_HAND;
    case crSizeAll: case crDrag: return SDL_SYSTEM_CURSOR_SIZEALL;
    default: return SDL_SYSTEM_CURSOR_ARROW;
  }
}

}  // namespace

struct TSdlBackend::TImpl {
  uint32_t wakeEvent = 0;
  // The modifier keys as the last key event left them: the text event a key makes comes right after it.
  uint16_t keyMods = 0;
  std::map<uint32_t, TNativeWindow*> byId;  // SDL window id -> window
  std::map<int, SDL_Cursor*> cursors;
  struct TShown {
    SDL_Surface* surface = nullptr;
    int w = 0, h = 0;
  };
  std::map<SDL_Window*, TShown> shownSurface;  // the window surface last shown, per window
  std::unique_ptr<TX11ImageClipboard> imageClipboard;  // made on the first picture, on X only
  TNativeWindow* Find(uint32_t id) {
    auto it = byId.find(id);
    return it == byId.end() ? nullptr : it->second;
  }
};

TSdlBackend::TSdlBackend() : impl_(std::make_unique<TImpl>()) {
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
  // The click that activates a window reaches the control under the mouse, as users expect.
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  // Window images go to the X server directly (shared memory), not through a GL texture: showing a
  // few changed pixels then costs next to nothing.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  // On X, a wake-up that SDL sends to a window destroyed meanwhile must not end the program. The
  // filter goes in before SDL starts: SDL puts its own handler in front and, when it ends, puts back
  // the one it found just before closing its connections, which is when a wake-up's late error arrives.
  FilterStaleWakeupErrors();
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0)
    throw EUiError(Utf8ToCp1251("Не удалось открыть экран: ") + Utf8ToCp1251(SDL_GetError()));
  impl_->wakeEvent = SDL_RegisterEvents(1);
  SDL_StartTextInput();
}

TSdlBackend::~TSdlBackend() {
  for (auto& [k, c] : impl_->cursors) SDL_FreeCursor(c);
  for (auto& [id, w] : impl_->byId)
    if (w->backendData) SDL_DestroyWindow(static_cast<SDL_Window*>(w->backendData));
  SDL_Quit();
}

uint64_t TSdlBackend::NowMs() { return SDL_GetTicks64(); }

bool TSdlBackend::PollEvent(TInputEvent& out) {
  using K = TInputEvent::Kind;
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    out = TInputEvent{};
    switch (e.type) {
      case SDL_MOUSEMOTION:
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP:
      case SDL_MOUSEWHEEL: {
        const uint32_t id = e.type == SDL_MOUSEMOTION ? e.motion.windowID
                            : e.type == SDL_MOUSEWHEEL ? e.wheel.windowID : e.button.windowID;
        TNativeWindow* w = impl_->Find(id);
        if (!w) continue;
        int x = 0, y = 0;
        if (e.type == SDL_MOUSEMOTION) { x = e.motion.x; y = e.motion.y; }
        else if (e.type == SDL_MOUSEWHEEL) SDL_GetMouseState(&x, &y);
        else { x = e.button.x; y = e.button.y; }
        out.pt = {w->control->Left() + x, w->control->Top() + y};
        if (e.type == SDL_MOUSEMOTION) out.kind = K::MouseMove;
        else if (e.type == SDL_MOUSEWHEEL) {
          out.kind = K::Wheel;
          int dy = e.wheel.y;
          if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) dy = -dy;
          if (dy == 0) continue;
          out.delta = dy * WHEEL_DELTA;
        } else {
          out.kind = e.type == SDL_MOUSEBUTTONDOWN ? K::MouseDown : K::MouseUp;
          if (e.button.button == SDL_BUTTON_LEFT) out.button = mbLeft;
          else if (e.button.button == SDL_BUTTON_RIGHT) out.button = mbRight;
          else if (e.button.button == SDL_BUTTON_MIDDLE) out.button = mbMiddle;
          else continue;
        }
        return true;
      }
      case SDL_KEYDOWN:
      case SDL_KEYUP: {
        impl_->keyMods = e.key.keysym.mod;
        const uint16_t vk = ScancodeToVk(e.key.keysym.scancode);
        if (!vk) continue;
        out.kind = e.type == SDL_KEYDOWN ? K::KeyDown : K::KeyUp;
        out.key = vk;
        out.repeat = e.key.repeat != 0;
        return true;
      }
      case SDL_TEXTINPUT:
        // A key pressed with Ctrl or Alt is a command (its shortcut runs by the key's position, whatever
        // the layout), not typing; AltGr types the characters of its level.
        if (!(impl_->keyMods & (KMOD_RALT | KMOD_MODE)) && (impl_->keyMods & (KMOD_CTRL | KMOD_LALT))) continue;
        out.kind = K::Text;
        out.text = e.text.text;
        return true;
      case SDL_WINDOWEVENT: {
        TNativeWindow* w = impl_->Find(e.window.windowID);
        if (!w) continue;
        out.window = w;
        switch (e.window.event) {
          case SDL_WINDOWEVENT_CLOSE: out.kind = K::WindowClose; return true;
          case SDL_WINDOWEVENT_SIZE_CHANGED:
            if (e.window.data1 == w->control->Width() && e.window.data2 == w->control->Height()) continue;
            out.kind = K::WindowResized;
            out.bounds = Bounds(w->control->Left(), w->control->Top(), e.window.data1, e.window.data2);
            return true;
          case SDL_WINDOWEVENT_MOVED:
            if (e.window.data1 == w->control->Left() && e.window.data2 == w->control->Top()) continue;
            out.kind = K::WindowMoved;
            out.bounds = Bounds(e.window.data1, e.window.data2, w->control->Width(), w->control->Height());
            return true;
          case SDL_WINDOWEVENT_EXPOSED: out.kind = K::WindowExposed; return true;
          case SDL_WINDOWEVENT_FOCUS_GAINED: out.kind = K::Activate; return true;
          case SDL_WINDOWEVENT_FOCUS_LOST: out.kind = K::Deactivate; return true;
          default: continue;
        }
      }
      case SDL_QUIT: out.kind = K::Quit; return true;
      default: continue;  // wake-ups and everything this layer does not use
    }
  }
  return false;
}

void TSdlBackend::WaitEvents(int timeoutMs) {
  if (timeoutMs < 0) SDL_WaitEvent(nullptr);
  else SDL_WaitEventTimeout(nullptr, timeoutMs);
}

void TSdlBackend::Wake() {
  SDL_Event e;
  std::memset(&e, 0, sizeof e);
  e.type = impl_->wakeEvent;
  SDL_PushEvent(&e);
}

TRect TSdlBackend::ScreenRect() {
  SDL_Rect r;
  if (SDL_GetDisplayBounds(0, &r) != 0) return Rect(0, 0, 1280, 800);
  return Bounds(r.x, r.y, r.w, r.h);
}

TRect TSdlBackend::WorkArea() {
  SDL_Rect r;
  if (SDL_GetDisplayUsableBounds(0, &r) != 0) return ScreenRect();
  return Bounds(r.x, r.y, r.w, r.h);
}

void TSdlBackend::WindowCreated(TNativeWindow& w) {
  const std::string title = w.popup ? std::string() : Cp1251ToUtf8(w.control->Caption());
  // A popup is a borderless window that the window manager leaves alone (override-redirect), placed by
  // the layer itself against the work area; the hint window is a tooltip, the others popup menus.
  const uint32_t kind = !w.popup ? SDL_WINDOW_RESIZABLE
                                 : SDL_WINDOW_BORDERLESS | SDL_WINDOW_SKIP_TASKBAR | SDL_WINDOW_ALWAYS_ON_TOP |
                                       (w.tooltip ? SDL_WINDOW_TOOLTIP : SDL_WINDOW_POPUP_MENU);
  SDL_Window* win = SDL_CreateWindow(title.c_str(), w.control->Left(), w.control->Top(), std::max(1, w.control->Width()),
                                     std::max(1, w.control->Height()), SDL_WINDOW_HIDDEN | kind);
  if (!win) throw EUiError(Utf8ToCp1251("Не удалось создать окно: ") + Utf8ToCp1251(SDL_GetError()));
  w.backendData = win;
  impl_->byId[SDL_GetWindowID(win)] = &w;
  if (!w.popup) WindowIconChanged(w);
}

void TSdlBackend::WindowDestroyed(TNativeWindow& w) {
  if (!w.backendData) return;
  auto* win = static_cast<SDL_Window*>(w.backendData);
  if (w.popup) GiveBackKeyboard(win);
  impl_->byId.erase(SDL_GetWindowID(win));
  impl_->shownSurface.erase(win);
  SDL_DestroyWindow(win);
  w.backendData = nullptr;
}

namespace {

// A window manager places the frame of a newly shown window where its client was asked to be, so the
// client lands one frame lower and further right. Once the frame is known (at most 250 ms), the client
// is moved to (x, y), and the move events of the first placement are dropped: they would tell the form
// the wrong place.
void PlaceClientOfNewFrame(SDL_Window* win, int x, int y) {
  int top = 0, left = 0;
  for (int i = 0; i < 50 && SDL_GetWindowBordersSize(win, &top, &left, nullptr, nullptr) == 0 && top == 0 && left == 0;
       ++i) {
    SDL_PumpEvents();
    SDL_Delay(5);
  }
  int cx = 0, cy = 0;
  SDL_GetWindowPosition(win, &cx, &cy);
  if (cx == x && cy == y) return;
  SDL_SetWindowPosition(win, x, y);
  SDL_PumpEvents();
  const uint32_t id = SDL_GetWindowID(win);
  std::vector<SDL_Event> kept(64);
  int n = 0;
  std::vector<SDL_Event> others;
  while ((n = SDL_PeepEvents(kept.data(), static_cast<int>(kept.size()), SDL_GETEVENT, SDL_WINDOWEVENT, SDL_WINDOWEVENT)) > 0)
    for (int i = 0; i < n; ++i)
      if (kept[i].window.windowID != id || kept[i].window.event != SDL_WINDOWEVENT_MOVED) others.push_back(kept[i]);
  if (!others.empty()) SDL_PeepEvents(others.data(), static_cast<int>(others.size()), SDL_ADDEVENT, 0, 0);
}

}  // namespace

void TSdlBackend::WindowShown(TNativeWindow& w, bool shown) {
  if (!w.backendData) return;
  auto* win = static_cast<SDL_Window*>(w.backendData);
  if (shown) {
    // A form without a border (a full-screen main window) asks the window manager for no frame, so its
    // client area is where the form put it; the style may have changed since the window was made.
    auto* form = w.popup ? nullptr : dynamic_cast<TCustomForm*>(w.control);
    if (form) SDL_SetWindowBordered(win, form->BorderStyle() == bsNone ? SDL_FALSE : SDL_TRUE);
    SDL_ShowWindow(win);
    // The window manager places a new frame where the client was asked to be; once the frame is known
    // the client is put back where the form is, so stored bounds do not creep by the frame each run. A
    // form that leaves its place to the system keeps the one the window manager chose.
    const TPosition placement = form ? form->Position() : poDefault;
    if (form && form->BorderStyle() != bsNone && placement != poDefault && placement != poDefaultPosOnly)
      PlaceClientOfNewFrame(win, w.control->Left(), w.control->Top());
    if (!w.popup) SDL_RaiseWindow(win);  // a popup takes neither the activation nor the keyboard
  } else {
    if (w.popup) GiveBackKeyboard(win);
    SDL_HideWindow(win);
  }
}

void TSdlBackend::GiveBackKeyboard(void* popup) {
  // Without a window manager the X server hands the keyboard to a window when it is mapped; a popup
  // that took it that way gives it back to the active form as it goes.
  if (SDL_GetKeyboardFocus() != static_cast<SDL_Window*>(popup) || !app_) return;
  TCustomForm* form = app_->ActiveForm() ? app_->ActiveForm() : app_->MainForm();
  if (TNativeWindow* n = form ? form->NativeWindow() : nullptr; n && n->backendData && n->shown)
    SDL_SetWindowInputFocus(static_cast<SDL_Window*>(n->backendData));
}

void TSdlBackend::WindowBoundsChanged(TNativeWindow& w) {
  if (!w.backendData) return;
  auto* win = static_cast<SDL_Window*>(w.backendData);
  int x, y, cw, ch;
  SDL_GetWindowPosition(win, &x, &y);
  SDL_GetWindowSize(win, &cw, &ch);
  if (x != w.control->Left() || y != w.control->Top()) SDL_SetWindowPosition(win, w.control->Left(), w.control->Top());
  if (cw != w.control->Width() || ch != w.control->Height())
    SDL_SetWindowSize(win, std::max(1, w.control->Width()), std::max(1, w.control->Height()));
}

void TSdlBackend::WindowIconChanged(TNativeWindow& w) {
  auto* form = dynamic_cast<TCustomForm*>(w.control);
  const TBitmap* icon = form ? form->Icon() : nullptr;
  if (!w.backendData || !icon || icon->Empty()) return;
  auto* surface = static_cast<cairo_surface_t*>(icon->NativeSurface());
  cairo_surface_flush(surface);
  const bool alpha = cairo_image_surface_get_format(surface) == CAIRO_FORMAT_ARGB32;
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(
      cairo_image_surface_get_data(surface), icon->Width(), icon->Height(), 32, cairo_image_surface_get_stride(surface),
      alpha ? SDL_PIXELFORMAT_ARGB8888 : SDL_PIXELFORMAT_RGB888);
  if (!s) return;
  SDL_SetWindowIcon(static_cast<SDL_Window*>(w.backendData), s);  // SDL copies the pixels
  SDL_FreeSurface(s);
}

void TSdlBackend::WindowTitleChanged(TNativeWindow& w) {
  if (w.backendData)
    SDL_SetWindowTitle(static_cast<SDL_Window*>(w.backendData), Cp1251ToUtf8(w.control->Caption()).c_str());
}

void TSdlBackend::MinimizeWindow(TNativeWindow& w, bool minimized) {
  TBackend::MinimizeWindow(w, minimized);
  if (!w.backendData) return;
  auto* win = static_cast<SDL_Window*>(w.backendData);
  if (minimized) SDL_MinimizeWindow(win);
  else if (SDL_GetWindowFlags(win) & SDL_WINDOW_MINIMIZED) SDL_RestoreWindow(win);
}

bool TSdlBackend::RestoreWindow(TNativeWindow& w) {
  bool was = TBackend::RestoreWindow(w);
  if (!w.backendData) return was;
  // The user may have minimised it on the desktop; a window that is not minimised is left as it is (a
  // restore would take a maximised one back to its normal size).
  auto* win = static_cast<SDL_Window*>(w.backendData);
  if (SDL_GetWindowFlags(win) & SDL_WINDOW_MINIMIZED) {
    SDL_RestoreWindow(win);
    was = true;
  }
  return was;
}

void TSdlBackend::RaiseWindow(TNativeWindow& w) {
  if (w.backendData) SDL_RaiseWindow(static_cast<SDL_Window*>(w.backendData));
}

void TSdlBackend::Present() {
  if (!app_) return;
  for (auto& [id, w] : impl_->byId) {
    if (!w->shown || !w->surface || !w->backendData) continue;
    auto* win = static_cast<SDL_Window*>(w->backendData);
    SDL_Surface* s = SDL_GetWindowSurface(win);
    if (!s) continue;
    // Only what changed is copied and shown; a new window surface (after a resize) is shown whole.
    TRegion changed = w->damaged;
    TImpl::TShown& last = impl_->shownSurface[win];
    if (last.surface != s || last.w != s->w || last.h != s->h) changed = TRegion(Rect(0, 0, s->w, s->h));
    last = {s, s->w, s->h};
    changed.Intersect(Rect(0, 0, s->w, s->h));
    if (changed.IsEmpty()) continue;
    const bool direct = s->format->BytesPerPixel == 4 && s->format->Rmask == 0x00FF0000 &&
                        s->format->Gmask == 0x0000FF00 && s->format->Bmask == 0x000000FF;
    if (SDL_MUSTLOCK(s)) SDL_LockSurface(s);
    if (direct) {
      cairo_surface_t* target = cairo_image_surface_create_for_data(static_cast<unsigned char*>(s->pixels),
                                                                    CAIRO_FORMAT_RGB24, s->w, s->h, s->pitch);
      app_->ComposeWindow(*w, target, {0, 0}, &changed);
      cairo_surface_destroy(target);
    } else {
      TBitmap temp(s->w, s->h);
      app_->ComposeWindow(*w, temp.NativeSurface(), {0, 0});
      auto* ts = static_cast<cairo_surface_t*>(temp.NativeSurface());
      cairo_surface_flush(ts);
      SDL_ConvertPixels(s->w, s->h, SDL_PIXELFORMAT_RGB888, cairo_image_surface_get_data(ts),
                        cairo_image_surface_get_stride(ts), s->format->format, s->pixels, s->pitch);
    }
    if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
    std::vector<SDL_Rect> rects;
    for (const TRect& r : changed.Rects()) rects.push_back({r.Left, r.Top, r.Width(), r.Height()});
    SDL_UpdateWindowSurfaceRects(win, rects.data(), static_cast<int>(rects.size()));
  }
}

bool TSdlBackend::CaptureScreen(const TRect& area, TBitmap& out) {
  out.SetPixelFormat(pf24bit);
  out.SetSize(area.Width(), area.Height());
  out.Canvas().Brush().SetColor(0xA56E3A);  // the desktop colour of the composed screen
  out.Canvas().FillRect(Rect(0, 0, area.Width(), area.Height()));
  if (!app_) return false;
  const auto shown = app_->ShownWindows();
  for (auto it = shown.rbegin(); it != shown.rend(); ++it) {
    TNativeWindow* w = *it;
    if (!w->backendData) continue;
    auto* win = static_cast<SDL_Window*>(w->backendData);
    TBitmap image;
    if (!ReadWindow(w, image)) return false;
    int x = 0, y = 0;
    SDL_GetWindowPosition(win, &x, &y);
    out.Canvas().Draw(x - area.Left, y - area.Top, image);
  }
  return true;
}

bool TSdlBackend::CaptureWindow(TWinControl* topLevel, TBitmap& out) {
  TNativeWindow* main = topLevel ? topLevel->NativeWindow() : nullptr;
  if (!main || !main->backendData || !ReadWindow(main, out)) return false;
  if (!app_) return true;
  int left = 0, top = 0;
  SDL_GetWindowPosition(static_cast<SDL_Window*>(main->backendData), &left, &top);
  // The popups are windows of their own: drawn over the image where they stand, back ones first.
  const auto shown = app_->ShownWindows();
  for (auto it = shown.rbegin(); it != shown.rend(); ++it) {
    TNativeWindow* w = *it;
    if (w == main || !w->popup || !w->backendData) continue;
    TBitmap image;
    if (!ReadWindow(w, image)) continue;
    int x = 0, y = 0;
    SDL_GetWindowPosition(static_cast<SDL_Window*>(w->backendData), &x, &y);
    out.Canvas().Draw(x - left, y - top, image);
  }
  return true;
}

bool TSdlBackend::ReadWindow(TNativeWindow* w, TBitmap& out) {
  if (!w || !w->backendData) return false;
  SDL_Surface* s = SDL_GetWindowSurface(static_cast<SDL_Window*>(w->backendData));
  if (!s) return false;
  out.SetPixelFormat(pf24bit);
  out.SetSize(s->w, s->h);
  auto* ts = static_cast<cairo_surface_t*>(out.NativeSurface());
  cairo_surface_flush(ts);
  if (SDL_MUSTLOCK(s)) SDL_LockSurface(s);
  const int rc = SDL_ConvertPixels(s->w, s->h, s->format->format, s->pixels, s->pitch, SDL_PIXELFORMAT_RGB888,
                                   cairo_image_surface_get_data(ts), cairo_image_surface_get_stride(ts));
  if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
  cairo_surface_mark_dirty(ts);
  return rc == 0;
}

void TSdlBackend::MouseCaptured(bool captured) { SDL_CaptureMouse(captured ? SDL_TRUE : SDL_FALSE); }

void TSdlBackend::SetCursorShape(TCursor c) {
  if (c == crNone) {
    SDL_ShowCursor(SDL_DISABLE);
    return;
  }
  SDL_ShowCursor(SDL_ENABLE);
  const SDL_SystemCursor id = CursorFor(c);
  SDL_Cursor*& cur = impl_->cursors[id];
  if (!cur) cur = SDL_CreateSystemCursor(id);
  if (cur) SDL_SetCursor(cur);
}

std::string TSdlBackend::ClipboardText() {
  char* t = SDL_GetClipboardText();
  if (!t) return {};
  std::string out = Utf8ToCp1251(t, '?');  // what Windows-1251 lacks shows as "?"
  SDL_free(t);
  return out;
}

void TSdlBackend::SetClipboardText(const std::string& cp1251) { SDL_SetClipboardText(Cp1251ToUtf8(cp1251).c_str()); }

void TSdlBackend::SetClipboardImage(const std::string& png) {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!impl_->imageClipboard && driver && std::string_view(driver) == "x11")
    impl_->imageClipboard = std::make_unique<TX11ImageClipboard>();
  if (impl_->imageClipboard && impl_->imageClipboard->Usable()) {
    impl_->imageClipboard->Offer(png);
    return;
  }
  TBackend::SetClipboardImage(png);
}

std::string TSdlBackend::ClipboardImage() {
  if (impl_->imageClipboard && impl_->imageClipboard->Usable()) return impl_->imageClipboard->Offered();
  return TBackend::ClipboardImage();
}

int TSdlBackend::MessageBox(const std::string& text, const std::string& caption, uint32_t flags) {
  struct TButtonSet {
    std::vector<std::pair<int, const char*>> buttons;  // answer, label (UTF-8)
  };
  TButtonSet set;
  switch (flags & 0xF) {
    case MB_OKCANCEL: set.buttons = {{IDOK, "OK"}, {IDCANCEL, "Отмена"}}; break;
    case MB_ABORTRETRYIGNORE: set.buttons = {{IDABORT, "Прервать"}, {IDRETRY, "Повтор"}, {IDIGNORE, "Пропустить"}}; break;
    case MB_YESNOCANCEL: set.buttons = {{IDYES, "Да"}, {IDNO, "Нет"}, {IDCANCEL, "Отмена"}}; break;
    case MB_YESNO: set.buttons = {{IDYES, "Да"}, {IDNO, "Нет"}}; break;
    case MB_RETRYCANCEL: set.buttons = {{IDRETRY, "Повтор"}, {IDCANCEL, "Отмена"}}; break;
    default: set.buttons = {{IDOK, "OK"}}; break;
  }
  std::vector<SDL_MessageBoxButtonData> buttons;
  for (size_t i = 0; i < set.buttons.size(); ++i) {
    uint32_t f = 0;
    if (i == 0) f |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
    if (set.buttons[i].first == IDCANCEL || set.buttons.size() == 1) f |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
    buttons.push_back({f, set.buttons[i].first, set.buttons[i].second});
  }
  const uint32_t icon = flags & 0xF0;
  SDL_MessageBoxData data{};
  data.flags = icon == MB_ICONERROR ? SDL_MESSAGEBOX_ERROR
               : icon == MB_ICONWARNING ? SDL_MESSAGEBOX_WARNING : SDL_MESSAGEBOX_INFORMATION;
  const std::string title = Cp1251ToUtf8(caption), message = Cp1251ToUtf8(text);
  data.title = title.c_str();
  data.message = message.c_str();
  data.numbuttons = static_cast<int>(buttons.size());
  data.buttons = buttons.data();
  int answer = 0;
  // Closing the box answers as Escape would: Cancel where there is one, else the only button.
  if (SDL_ShowMessageBox(&data, &answer) != 0 || answer < 0) {
    for (const auto& [id, label] : set.buttons)
      if (id == IDCANCEL || id == IDNO) return id;
    return set.buttons.front().first;
  }
  return answer;
}

TSdlBackend* InitSdlApplication() {
  // The desktop's scale and font settings hold for the windows on it (headless drawing keeps the plain ones).
  ApplyDesktopLook(ReadDesktopLook());
  auto backend = std::make_unique<TSdlBackend>();
  TSdlBackend* raw = backend.get();
  CreateApplication(std::move(backend));
  return raw;
}

}  // namespace kx::platform
