#pragma once
// The size editor and design-mode selection.
//
// In design mode every selected panel gets a TSizeEditor: a control made only of eight square handles
// (its window region is their union, so the control beneath stays reachable between them) that sits
// over the panel's edges and moves or resizes it with the mouse, or nudges the whole selection with the
// arrow keys. All editors are in one global TSizeEditorList; the first editor made while the list was
// empty is the primary one and only its handles are live (the others are grey and only mark their
// panels as selected). Dragging snaps to the design grid (5 pixels) unless Alt is held, keeps the size
// between the panel's preferred and maximum size, and keeps a moved panel inside its parent's content
// rectangle; resizing is not limited by the parent. While a handle is dragged a tracking frame of three
// focus rectangles is drawn on the screen (drawn again to remove it) and the panel's bounds change only
// at the end.
//
// The rubber band (TFrameSelector) selects the child panels lying wholly inside a rectangle drawn on a
// panel with option 0x800000.
//
// User-interface thread only.
#include <cstdint>
#include <memory>
#include <vector>

#include "controls/custom_panel.h"
#include "controls/kx_cursor.h"

namespace kx {

// Sides of a move or resize: 1 left, 2 top, 4 right, 8 bottom; 15, 5 and 10 are moves.
inline bool IsMoveSides(uint8_t sides) { return sides == 15 || sides == 5 || sides == 10; }

class TSizeEditor : public TCustomControl {
  KX_CLASS(TSizeEditor, TCustomControl)

 public:
  explicit TSizeEditor(platform::TComponent* owner);
  ~TSizeEditor() override;

  static constexpr int kHandleSize = 8;

  TControl* Control() const { return control_; }
  void SetControl(TControl* control);
  uint8_t AllowedResizeSides() const { return resizeSides_; }
  void SetAllowedResizeSides(uint8_t sides);
  uint8_t AllowedMoveSides() const { return moveSides_; }
  void SetAllowedMoveSides(uint8_t sides) { moveSides_ = sides; }
  bool Primary() const { return primary_; }
  // Handle i (1..8) in client coordinates; empty when it is not shown.
  const TRect& HandleRect(int i) const { return handles_.at(i - 1); }
  // The handle under a client point (1..8), or 0.
  int HandleAt(TPoint clientPoint) const;
  // The sides a handle moves (0 for every handle of an editor that is not primary).
  uint8_t HandleSides(int handle) const;

  // The editor's bounds = the control's bounds in the editor's parent, grown by half a handle.
  void Reposition();
  // Compares the control's screen rectangle with the last one and repositions on a change.
  void CheckPosition();

  // A press on the edited control itself, between the handles, at a screen point: the same move a press
  // on the editor away from its handles starts (the editor's window is only its handles, so the press
  // reaches the control). True when a drag followed and the move ran; false for a plain click, a
  // non-primary editor or an editor whose moves are all barred.
  bool MoveFromControlPress(TPoint screenPoint);
  // A drag in screen coordinates.
  void StartHandleDrag(uint8_t sides, TPoint screenPoint);
  void TrackHandleDrag(TPoint screenPoint, bool snap);
  void EndHandleDrag();
  bool Dragging() const { return drag_ != nullptr; }
  uint8_t DragSides() const { return drag_ ? drag_->Sides : 0; }
  // The bounds the control will get at the end of the drag (its parent's coordinates).
  TRect DragBounds() const { return drag_ ? drag_->Current : TRect{}; }

  void WndProc(TMessage& m) override;

 protected:
  void Paint() override;
  void Resize() override;
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
  void MouseMove(TShiftState shift, int x, int y) override;
  void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;

 private:
  struct TDrag {
    uint8_t Sides = 0;
    TPoint Start;
    TRect StartBounds, Current, Limit;
  };
  void UpdateHandles();
  void DrawTrackingFrame();
  // The cursor mode for a place: 0 (the named cursor, the arrow) where nothing reacts, else the
  // resize shape of the handle or the four-way move shape off the handles.
  uint8_t CursorModeAt(TPoint clientPoint) const;

  TControl* control_ = nullptr;
  std::vector<TRect> handles_ = std::vector<TRect>(8);
  std::unique_ptr<TDrag> drag_;
  uint32_t timer_ = 0;
  TRect lastScreenRect_;
  uint8_t resizeSides_ = 15, moveSides_ = 15;
  bool primary_ = false;
  TKxCursor cursor_{this};
};

// A change of the size-editor list: the editor and the action (0 added, 1 taken out).
struct TSizeEditorListChange {
  TSizeEditor* Editor;
  int Action;
};

// The global list of size editors; it owns them.
class TSizeEditorList {
 public:
  TSizeEditorList();
  ~TSizeEditorList();
  int GetCount() const { return static_cast<int>(items_.size()); }
  TSizeEditor* GetEditor(int index) const { return items_.at(index); }
  void Add(TSizeEditor* editor);
  // Takes the editor out without freeing it.
  void Extract(TSizeEditor* editor);
  // Frees every editor.
  void Clear();
  // Every selected control changes by dx on its left (sides 1) and right (4), dy on its top (2) and
  // bottom (8), keeping at least its preferred size, and its editor follows.
  void MoveSizeSelected(int dx, int dy, uint8_t sides);
  void NotifyBoundsChanged();
  // Emitted with a TSizeEditorListChange before each change of the list.
  TSignal& ListSignal() { return *listSignal_; }
  // Emitted without argument when a mouse move or resize has ended, before the control gets its bounds.
  TSignal& BoundsSignal() { return *boundsSignal_; }

 private:
  std::vector<TSizeEditor*> items_;
  std::unique_ptr<TSignal> listSignal_, boundsSignal_;
};

TSizeEditorList& SizeEditors();
void DoneSizeEditors();

// The arrow keys in design mode: with no modifier, Shift, Alt or Shift+Alt. Shift resizes (right and
// bottom), otherwise the selection moves; the step is 1 with Alt, else 5. A handled key is cleared.
void NudgeSelection(TKxCustomPanel* panel, uint16_t& key, TShiftState shift);

// ---- design-mode selection
// A press in design mode; answers whether the press was taken.
bool DesignClick(TKxCustomPanel* panel, bool leftButton, bool shiftHeld);
void AddDesignSelection(TKxCustomPanel* panel, bool clearOthers);
void RemoveDesignSelection(TKxCustomPanel* panel);

// ---- the rubber band (client coordinates of its panel)
class TFrameSelector {
 public:
  TKxCustomPanel* Panel = nullptr;
  TPoint Start, Current;
  TRect GetRect() const;
};
// The running rubber band, or null.
TFrameSelector* RubberBand();
void BeginRubberBand(TKxCustomPanel* panel, TPoint point);
void TrackRubberBand(TPoint point);
void EndRubberBand(TPoint point, bool shiftHeld);
void DrawRubberBand();
// Forgets a rubber band whose panel goes (nothing is drawn any more).
void DropRubberBand(TKxCustomPanel* panel);

}  // namespace kx
