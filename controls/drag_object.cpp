/*
 * Runs one mouse drag from start to finish inside an object that nobody else owns. StartDrag
 * creates the object and Begin either gives up at once or takes the mouse capture. From then on
 * WndProc drives it: moves go to MoveStep, and the button release or a lost capture ends it. Each
 * ending passes through Release, which queues the deletion.
 */
#include "controls/drag_object.h"

#include "controls/custom_panel.h"
#include "platform/ui/application.h"

namespace kx {

using namespace kx::platform;

namespace {
// Counts objects, not active drags: a finished one still counts until its queued deletion runs.
int liveDrags = 0;
}  // namespace

int TKxDragObject::LiveCount() { return liveDrags; }

TKxDragObject::TKxDragObject(TComponent* owner) : TWinControl(owner) {
  SetVisible(false);
  ++liveDrags;
}

TKxDragObject::~TKxDragObject() { --liveDrags; }

void TKxDragObject::StartDrag(intptr_t data, std::unique_ptr<TBitmap> image) {
  if (!Application) return;
  if (!image) {
    image = std::make_unique<TBitmap>();
    image->SetSize(100, 100);
    image->Canvas().Brush().SetColor(clBlack);
    image->Canvas().FillRect(Rect(0, 0, 100, 100));
  }
  auto* drag = new TKxDragObject(nullptr);
  drag->image_ = std::move(image);
  drag->data_ = data;
  drag->Begin();
}

void TKxDragObject::Begin() {
  cursorPos_ = Application->CursorPos();
  imagePos_ = TPoint{cursorPos_.X - hotSpot_.X, cursorPos_.Y - hotSpot_.Y};
  if (!DragDetect(this, cursorPos_)) {
    Release();
    return;
  }
  dragging_ = true;
  Application->SetCapture(this);
  SendToWindowUnderCursor(WM_KX_DRAGBEGIN);
  MoveStep();
  savedCursor_ = Screen().Cursor();
  Screen().SetCursor(crNone);
}

intptr_t TKxDragObject::SendToWindowUnderCursor(uint32_t msg) {
  TWinControl* target = WindowFromPoint(cursorPos_);
  if (!target || target == this) return 0;
  // Masking keeps each coordinate to 16 bits, so a negative x cannot spill into y. For example,
  // (300, 200) gives 0x00C8012C and x = -5 is sent as 0xFFFB, which the receiver must sign-extend.
  const intptr_t point = static_cast<intptr_t>((static_cast<uint32_t>(cursorPos_.X) & 0xFFFF) |
                                               ((static_cast<uint32_t>(cursorPos_.Y) & 0xFFFF) << 16));
  return target->Perform(msg, data_, point);
}

void TKxDragObject::MoveStep() {
  cursorPos_ = Application->CursorPos();
  SendToWindowUnderCursor(WM_KX_DRAGOVER);
  // The image would follow the cursor here; it is not shown, so only its position moves.
  imagePos_ = TPoint{cursorPos_.X - hotSpot_.X, cursorPos_.Y - hotSpot_.Y};
}

void TKxDragObject::Drop() {
  // Cleared before the capture is released, so a resulting WM_CAPTURECHANGED is not handled as a
  // cancelled drag.
  dragging_ = false;
  if (Application->CaptureControl() == this) Application->ReleaseCapture();
  Screen().SetCursor(savedCursor_);
  // Read again so that the drop goes to where the cursor is now, not where the last move left it.
  cursorPos_ = Application->CursorPos();
  SendToWindowUnderCursor(WM_KX_DROP);
  Release();
}

void TKxDragObject::Release() {
  // A second call must not queue a second delete.
  if (released_) return;
  released_ = true;
  // Freed once the message that ended the drag has been handled.
  Application->QueueCall([this] { delete this; });
}

void TKxDragObject::WndProc(TMessage& m) {
  switch (m.Msg) {
    case WM_ERASEBKGND: m.Result = 1; return;
    case WM_MOUSEMOVE:
      if (dragging_) MoveStep();
      return;
    case WM_LBUTTONUP:
      if (dragging_) Drop();
      return;
    case WM_CAPTURECHANGED:
      // Losing the capture to someone else ends the drag without a drop.
      if (dragging_ && Application->CaptureControl() != this) {
        dragging_ = false;
        Screen().SetCursor(savedCursor_);
        Release();
      }
      return;
    default: break;
  }
  TWinControl::WndProc(m);
}

}  // namespace kx
