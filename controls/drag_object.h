#pragma once
// Dragging between controls of the program: a hidden window that, once the mouse has moved past the
// drag threshold, holds the mouse capture and sends three messages to the window of ours under the
// cursor (found with WindowFromPoint; nothing is sent when there is none):
//   WM_KX_DRAGBEGIN (WM_USER+101)  once, when the drag starts
//   WM_KX_DRAGOVER  (WM_USER+102)  at the start and on every mouse move (the answer is not used)
//   WM_KX_DROP      (WM_USER+103)  once, when the left button is released
// wParam carries the drag data, lParam the cursor's screen point (x in the low word, y in the high
// word). Panels answer drag over and drop with −1 when they accept, 0 otherwise. The mouse cursor is
// hidden during the drag and comes back after it. The drag image is kept but not shown: the window is
// never given a size. UI thread only; the drag object frees itself, nobody keeps a reference to it.
#include <memory>

#include "platform/ui/control.h"

namespace kx {

inline constexpr uint32_t WM_KX_DRAGBEGIN = platform::WM_USER + 101;

class TKxDragObject : public platform::TWinControl {
  KX_CLASS(TKxDragObject, platform::TWinControl)

 public:
  // Starts a drag of the data from the cursor's position (the left button being down). A null image
  // becomes a black 100 by 100 bitmap. Nothing is sent when the mouse does not move past the threshold.
  static void StartDrag(intptr_t data, std::unique_ptr<platform::TBitmap> image);

  explicit TKxDragObject(platform::TComponent* owner);
  ~TKxDragObject() override;

  void WndProc(platform::TMessage& m) override;
  const platform::TBitmap* DragImage() const { return image_.get(); }
  // The drags running now (0 or 1; for tests and tools).
  static int LiveCount();

 private:
  void Begin();
  void MoveStep();
  void Drop();
  // Sends a drag message to the window of ours under the cursor; 0 when there is none.
  intptr_t SendToWindowUnderCursor(uint32_t msg);
  void Release();

  intptr_t data_ = 0;
  TPoint imagePos_, cursorPos_, hotSpot_;
  std::unique_ptr<platform::TBitmap> image_;
  platform::TCursor savedCursor_ = platform::crDefault;
  bool dragging_ = false, released_ = false;
};

}  // namespace kx
