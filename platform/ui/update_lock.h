#pragma once
// The window-update lock: while a window's update is held, neither the window nor anything inside it is
// painted and the screen keeps what it showed; when the last hold goes, the window is repainted whole,
// once. A batch of changes (a rebuilt grid, a relaid form) then shows finished. Holds nest.
//
// TWindowUpdateLock holds for a scope and lets go at its end, also when the scope ends by an exception;
// Release lets go earlier. The window must outlive its holds. User-interface thread only.
namespace kx::platform {

class TWinControl;

void LockWindowUpdate(TWinControl* window);
// Takes one hold away (nothing when the window has none); the last one repaints the window.
void UnlockWindowUpdate(TWinControl* window);
bool WindowUpdateLocked(const TWinControl* window);

class TWindowUpdateLock {
 public:
  explicit TWindowUpdateLock(TWinControl* window) : window_(window) {
    if (window_) LockWindowUpdate(window_);
  }
  ~TWindowUpdateLock() { Release(); }
  TWindowUpdateLock(const TWindowUpdateLock&) = delete;
  TWindowUpdateLock& operator=(const TWindowUpdateLock&) = delete;
  void Release() {
    if (TWinControl* w = window_) {
      window_ = nullptr;
      UnlockWindowUpdate(w);
    }
  }

 private:
  TWinControl* window_;
};

}  // namespace kx::platform
