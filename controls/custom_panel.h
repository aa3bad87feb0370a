#pragma once
// TKxCustomPanel: the base windowed control of the library. Every visible control derives from it.
//
// On top of the platform's TCustomControl it adds a frame and background painted by a skin (chosen by
// the skin kind), three bit sets with change hooks (options, visual state, status), its own enabling
// (a disable count passed down to every panel inside; the platform's enabled flag stays on and the
// panel filters mouse input itself), moving and sizing by mouse over the frame, membership in a layout
// (controls/layout.h) with sizes that follow the content, exclusive button groups, deferred freeing,
// free notifications, three signals (click, bounds changed, font changed) and the design-mode outline
// and grid.
//
// Focus and keys go through the owning form (panel_focus.cpp, controls/kx_form.h); design-mode
// selection gives a panel a size editor (controls/size_editor.h). Seams left for later pieces: the
// caption editor and drag and drop.
//
// Every live panel is in one list (LivePanels). User-interface thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "controls/kx_object.h"
#include "controls/skins.h"
#include "foundation/cells.h"
#include "platform/ui/control.h"

namespace kx {

class TKxLayout;
class TKxActionList;
class TKxCustomForm;
class TSizeEditor;
class TObjMaker;
class TSignal;

using platform::TControl;
using platform::TCustomControl;
using platform::TMessage;
using platform::TMouseButton;

using platform::TWinControl;

inline constexpr std::string_view kPanelNotInLayout = "Не в лайауте!"_cp;
inline constexpr std::string_view kPanelNoLayout = "Layout не назначен"_cp;
inline constexpr std::string_view kPanelLayoutAssigned = "Layout компоненту уже назначен"_cp;
inline constexpr std::string_view kPanelEventNotRegistered = "Событие не зарегистрировано"_cp;
inline constexpr std::string_view kPanelUnknownTarget = "Неизвестный компонент target"_cp;
// A property record value outside what the panel can take (followed by the key).
inline constexpr std::string_view kPanelBadPropertyValue = "Недопустимое значение свойства "_cp;

// Option flags.
inline constexpr uint32_t kpoHotTrack = 0x1, kpoTransparent = 0x2, kpoUserMoveSize = 0x4,
                          kpoDesignSelect = 0x8, kpoDesignAware = 0x20, kpoDesignGrid = 0x40,
                          kpoFullRepaintOnResize = 0x80, kpoNoBackground = 0x100, kpoNoFrame = 0x200,
                          kpoAutoSize = 0x400, kpoFocusable = 0x800, kpoActiveOnEnter = 0x1000,
                          kpoNotInContentSize = 0x4000, kpoAtLeastPreferred = 0x8000,
                          kpoReadOnly = 0x10000, kpoExclusiveButtons = 0x20000,
                          kpoOutlineInvisibleFrame = 0x40000, kpoAlwaysFocused = 0x80000,
                          kpoRelativeBounds = 0x100000, kpoBoundsNotSaved = 0x200000,
                          kpoKeepsNavigationKeys = 0x400000, kpoRubberBand = 0x800000;

// Status flags.
inline constexpr uint16_t kpsLeftDown = 0x1, kpsRightDown = 0x2, kpsMiddleDown = 0x4,
                          kpsMoveSizing = 0x8, kpsResized = 0x20, kpsDisabled = 0x40,
                          kpsPaintLocked = 0x100, kpsFocused = 0x200, kpsEntered = 0x400,
                          kpsHiding = 0x800, kpsShowing = 0x1000, kpsAlignLock = 0x2000,
                          kpsNoClick = 0x4000, kpsReleaseRequested = 0x8000;

// Edges of a frame hit or of a move/size (15: the whole panel moves).
inline constexpr uint8_t kEdgeLeft = 1, kEdgeTop = 2, kEdgeRight = 4, kEdgeBottom = 8, kEdgeMove = 15;

// Cursor kinds the panel chooses: 0 its own cursor, 1 arrow, 4..7 the sizing shapes.
inline constexpr uint8_t kCursorOwn = 0, kCursorArrow = 1, kCursorSizeWE = 4, kCursorSizeNS = 5,
                         kCursorSizeNWSE = 6, kCursorSizeNESW = 7;

// The step of the design grid and of size-editor snapping, in pixels.
inline constexpr int kDesignGridStep = 5;

// The posted message that frees a panel later.
inline constexpr uint32_t WM_KX_RELEASE = platform::WM_USER + 1;
inline constexpr uint32_t WM_KX_DRAGOVER = platform::WM_USER + 102;
inline constexpr uint32_t WM_KX_DROP = platform::WM_USER + 103;


using TKxPanelNotify = std::function<void(TObject* sender)>;

class TKxCustomPanel : public TCustomControl, public IKxPanelOwner {
  KX_CLASS(TKxCustomPanel, TCustomControl)

 public:
  explicit TKxCustomPanel(platform::TComponent* owner);
  ~TKxCustomPanel() override;
  void BeforeDestruction() override;

  // ---- virtual operations of the panel, in their slot order
  virtual void LayoutChanged() {}
  virtual void FocusChanged();
  virtual void CheckedButtonChanged();
  virtual void CursorChanged() {}
  virtual void ShowingChanged();
  virtual void OptionsChanged(uint32_t changed);
  virtual void StatusChanged(uint16_t changed) { (void)changed; }
  virtual void StateChanged(uint8_t changed);
  // Notice of the properties object: 0 parent changed, 3 visibility changed.
  void PropertyChanged(int32_t kind) override;
  virtual void MoveSizeEnded();
  virtual void MoveSizeStarted();
  virtual void BoundsChanged();
  // Client coordinates; the base: the centre of the content rectangle.
  virtual TPoint GetAnchorPoint();
  virtual void ApplyAutoSize();
  virtual void Click(const TKxClickRecord& click);
  virtual void DblClick(const TKxClickRecord& click);
  using TControl::Click;  // the platform's parameterless forms stay reachable
  using TControl::DblClick;
  virtual void SetState(uint8_t state);
  // The properties object of the panel, made on first use (a descendant may make its own kind or none).
  virtual TKxProperties* CreateProperties();
  virtual uint8_t HitTestFrame(TPoint clientPoint);
  virtual TRect GetContentRect();
  virtual void PaintFrame();
  virtual void PaintBackground();
  virtual TSize GetContentSize();
  virtual TSize GetMaxSize();
  // Runs the own action bound to the key; clears the key when one ran.
  virtual void ExecuteShortCut(uint16_t& key, TShiftState shift);
  // The panel's property record: bounds, colours, frame, cursor, transparency, skin kind, align client
  // and anchors (doc/panel_property_record.md). Loading applies the keys in order; a failing key leaves
  // the ones before it applied.
  virtual void SaveProperties(TObjMaker& maker);
  virtual void LoadProperties(TObjMaker& maker);
  virtual void DesignModeChanged();
  // The control that holds the children (the base: the panel itself).
  virtual TWinControl* GetClientContainer() { return this; }
  // lock: count up and status 0x100; unlock: count down (not below 0), at 0 clear it and repaint when asked.
  virtual void LockPaint(bool lock, bool repaint);

  // ---- answered by buttons (the base: a panel is no button of an exclusive group)
  virtual bool IsGroupButton() const { return false; }
  virtual bool ButtonPressed() const { return false; }
  virtual void SetButtonPressed(bool pressed) { (void)pressed; }
  // A button inserted into a panel with option 0x20000 becomes a toggle.
  virtual void SetButtonToggle(bool toggle) { (void)toggle; }

  // ---- bit sets
  uint32_t Options() const { return options_; }
  void SetOptions(uint32_t options);
  uint16_t Status() const { return status_; }
  void SetStatus(uint16_t status);
  // Tests one status bit (bits 9 and 10 answer true under option 0x80000).
  bool HasStatus(int bit) const;
  uint8_t State() const { return state_; }

  // ---- appearance
  TFrameStyle Frame() const { return frame_; }
  void SetFrame(TFrameStyle f);
  uint8_t SkinType() const { return skinType_; }
  void SetSkinType(uint8_t kind);
  TCustomSkin& GetSkin();
  bool SkinTypeStored() const { return skinTypeStored_; }
  void SetSkinTypeStored(bool v) { skinTypeStored_ = v; }
  TSkinBoxSides Sides() const { return sides_; }
  void SetSides(TSkinBoxSides s);
  platform::TColor FrameColor1() const { return frameColor1_; }
  void SetFrameColor1(platform::TColor c);
  platform::TColor FrameColor2() const { return frameColor2_; }
  void SetFrameColor2(platform::TColor c);
  int FrameWidth() const { return frameWidth_; }
  void SetFrameWidth(int w);
  bool Transparent() const { return options_ & kpoTransparent; }
  void SetTransparent(bool v) { SetOptions(v ? options_ | kpoTransparent : options_ & ~kpoTransparent); }
  // Total frame thickness of the skin (measured on a 1000 x 1000 rectangle).
  TSize GetFrameExtent();

  // ---- visibility and enabling
  void SetVisible(bool visible) override;
  void SetEnabled(bool enabled) override;
  bool GetEnabled() const override { return !(status_ & kpsDisabled); }
  int DisableCount() const { return disableCount_; }
  void SetParent(TWinControl* parent) override;
  // Links this panel to the one that blocks it (both ways); blocked panels are disabled.
  void SetBlockingPanel(TKxCustomPanel* panel);
  TKxCustomPanel* BlockingPanel() const { return blockingPanel_; }

  // ---- layout membership and sizes
  TKxLayout* Layout() const { return layout_; }
  void SetLayout(TKxLayout* layout);
  TKxLayout* OwnLayout() const { return ownLayout_; }
  void SetOwnLayout(TKxLayout* layout);
  int GetLayoutIndex() const;
  void SetLayoutIndex(int index);
  TSize GetLayoutSize() const;
  void SetLayoutSize(TSize size);
  int GetLayoutWidth() const { return GetLayoutSize().cx; }
  int GetLayoutHeight() const { return GetLayoutSize().cy; }
  void SetLayoutWidth(int w);
  void SetLayoutHeight(int h);
  uint8_t WidthSizing() const { return widthSizing_; }
  uint8_t HeightSizing() const { return heightSizing_; }
  void SetWidthSizing(uint8_t v) { widthSizing_ = v; }
  void SetHeightSizing(uint8_t v) { heightSizing_ = v; }
  bool AlignClient() const { return alignClient_; }
  void SetAlignClient(bool v);
  void ApplyAlignClient();

  TSize GetPreferredSize();
  TSize GetSizeLimit();
  TSize ApplySizeRules(TSize size);
  void FitSize();
  void ApplySizing();
  void AdjustSize();
  void AdjustHeight();
  void SetBounds(int left, int top, int width, int height) override;
  TRect GetScreenRect() const;
  void SetScreenRect(const TRect& r);
  // A point of another window (null: the screen) in this panel's client coordinates.
  TPoint MapPointFrom(TControl* other, TPoint p) const;

  // ---- painting
  void Invalidate() override;
  // Repaints r (client coordinates) through transparent parents and into transparent children.
  void InvalidateRect(const TRect& r);
  // The bounding box of the region being painted (client coordinates).
  TRect GetUpdateBox() const { return updateRegion_.Extents(); }
  const platform::TRegion& UpdateRegionOfPaint() const { return updateRegion_; }
  int PaintLockCount() const { return paintLock_; }

  // ---- moving and sizing by mouse
  // Starts a move/size of the given edges; a limit of four zeros means none.
  void BeginMoveSize(uint8_t edges, const TRect& limit = {});
  // Answers whether a move or size was in progress.
  bool EndMoveSize();
  bool MoveSizing() const { return moveSize_ != nullptr; }
  uint8_t CursorKind() const { return cursorKind_; }
  // The panel's named cursor, shown where no sizing cursor applies: "arrow" (the default), "sizew",
  // "sizeh", "hand", "help"; any other name shows the arrow.
  const std::string& CursorName() const { return cursorName_; }
  void SetCursorName(std::string_view name);
  void UpdateCursor(TPoint clientPoint);

  // ---- exclusive button groups (the pressed flag and toggling come with the buttons)
  int GetPressedButtonIndex();
  void SetPressedButtonIndex(int index);

  // ---- focus and keys (panel_focus.cpp)
  // Option 0x800, not being destroyed or hidden, and the platform's answer.
  bool CanFocus() override;
  // Through the owning form when there is one.
  void SetFocus() override;
  bool Focused() override;
  // Called on a container: the next or previous panel that can take the focus (with wrap), or none.
  TWinControl* FindNextControl(TWinControl* current, bool goForward, bool checkTabStop, bool checkParent) override;
  // FindNextControl(control, forward, tab stops b, direct children not b), then the result is focused.
  void SelectNextControl(TWinControl* control, bool goForward, bool tabStops);
  // State bit 2 := focused, or option 0x1000 and entered.
  void UpdateActiveLook();
  // The size editor of the panel while it is selected in design mode.
  TSizeEditor* SizeEditor() const { return sizeEditor_; }
  void SetSizeEditor(TSizeEditor* editor) { sizeEditor_ = editor; }

  // ---- life
  // Frees the panel later (WM_USER+1); free notifications run now.
  void Release();
  void AddFreeNotification(const TKxPanelNotify& method, const void* id);
  void RemoveFreeNotification(const void* id);
  void SetOwnedObject(TObject* object);
  TObject* OwnedObject() const { return ownedObject_.get(); }
  void SetSecondOwnedObject(TObject* object);
  void FreeChildControls();
  TKxActionList& GetActionList();
  void PostChar(char ch);

  // ---- signals and events
  TSignal& ClickSignal() { return *clickSignal_; }
  TSignal& BoundsChangedSignal() { return *boundsSignal_; }
  TSignal& FontChangedSignal() { return *fontSignal_; }
  TKxPanelNotify OnBoundsChange, OnFocusChange, OnCheckedButtonChange, OnMoveSizeStart, OnMoveSizeEnd;
  TKxProperties* Properties();

  // The panel side of its properties object.
  platform::TControl& OwnerControl() override { return *this; }
  void SetPanelVisible(bool value) override { SetVisible(value); }
  void SavePanelProperties(TObjMaker& maker) override { SaveProperties(maker); }
  void LoadPanelProperties(TObjMaker& maker) override { LoadProperties(maker); }

  void WndProc(TMessage& m) override;
  // Brings the size editor along.
  void SetZOrder(bool topMost) override;

  // The disable count: disable adds n, enable (only above 0) takes n; children get the same with 1.
  static void ChangeDisableCount(TKxCustomPanel* panel, bool disable, int n);

 protected:
  void CreateParams(platform::TCreateParams& params) override;
  void Paint() override;
  void Resize() override;
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
  void MouseMove(TShiftState shift, int x, int y) override;
  void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;
  void AlignControls(TControl* control, TRect& rect) override;
  // Its own layout takes the scale before the children and the alignment that follows.
  void ChangeScale(int num, int den) override;
  void VisibleChanging() override;
  void DoEnter() override;
  void DoExit() override;
  void KeyDown(uint16_t& key, TShiftState shift) override;
  void KeyUp(uint16_t& key, TShiftState shift) override;
  // Focus, keys and visibility messages; true when the message was handled.
  bool HandleFocusMessage(TMessage& m);
  // The press in design mode and focusing on a press; false ends the mouse handling.
  bool HandlePressFocus(TMessage& m);
  void PaintDesignGrid();
  bool NeedsDesignOutline() const;
  void EnabledChanged();
  // Seams of the properties object: its hooks, called where the panel hands events on.
  void PropsClick(const TKxClickRecord& click);
  void PropsDblClick(const TKxClickRecord& click);
  bool PropsDragOverOrDrop(bool drop, intptr_t data, TPoint screenPoint);
  void PropsDragStart();

 private:
  struct TMoveSize {
    uint8_t Edges = 0;
    TPoint StartCursor;  // screen
    TPoint StartPoint;   // client
    TRect StartBounds;
    TRect Limit;
  };
  struct TFreeNotification {
    TKxPanelNotify Method;
    const void* Id;
  };
  void TrackMoveSize();
  void RunFreeNotifications();
  void SetCursorKind(uint8_t kind);
  void ApplyCursorKind();
  void OnConstraintsChange();
  TKxClickRecord MakeClick(TMouseButton button, TShiftState shift, int x, int y);
  bool HandleMouseMessage(TMessage& m);
  void AfterPositionChanged(TMessage& m);

  int disableCount_ = 0;
  TFrameStyle frame_ = fsSolid;
  uint8_t skinType_ = 0;
  TSkinBoxSides sides_ = fsAllSides;
  platform::TColor frameColor1_ = 0;
  platform::TColor frameColor2_ = 0xFFFFFF;
  uint8_t state_ = 0;
  int frameWidth_ = 0;
  TRect lastContentRect_;
  std::unique_ptr<TMoveSize> moveSize_;
  TKxProperties* properties_ = nullptr;
  bool propertiesMade_ = false;
  uint8_t cursorKind_ = kCursorOwn;
  std::string cursorName_ = "arrow";
  uint32_t options_ = 0;
  uint16_t status_ = 0;
  TKxLayout* layout_ = nullptr;
  TKxLayout* ownLayout_ = nullptr;
  uint8_t widthSizing_ = 0, heightSizing_ = 0;
  TKxCustomPanel* blockingPanel_ = nullptr;
  TKxCustomPanel* blockedPanel_ = nullptr;
  std::vector<TFreeNotification> freeNotifications_;
  std::unique_ptr<TObject> ownedObject_, secondOwnedObject_;
  platform::TRegion updateRegion_;
  TSignal* clickSignal_ = nullptr;
  TSignal* boundsSignal_ = nullptr;
  TSignal* fontSignal_ = nullptr;
  bool refitOnContentChange_ = false;
  bool skinTypeStored_ = false;
  TKxActionList* actionList_ = nullptr;
  bool alignClient_ = false;
  int paintLock_ = 0;
  TSizeEditor* sizeEditor_ = nullptr;

 protected:
  // Every panel links to an action through TKxActionLink (image panels show its caption and image).
  std::unique_ptr<platform::TControlActionLink> CreateActionLink() override;
  void SetRefitOnContentChange(bool v) { refitOnContentChange_ = v; }
  bool RefitOnContentChange() const { return refitOnContentChange_; }
};

// The control as a panel, or null (cheaper than dynamic_cast on the paths every resize takes).
inline TKxCustomPanel* AsPanel(TControl* c) {
  return c && c->InheritsFrom(TKxCustomPanel::StaticClass()) ? static_cast<TKxCustomPanel*>(c) : nullptr;
}

// ---- unit functions
// The panel is listed from its constructor to its destructor.
const std::vector<TKxCustomPanel*>& LivePanels();
bool IsLivePanel(const TObject* object);
// The first form panel up the parent chain, the control itself included; null until form panels exist.
TKxCustomPanel* FindParentForm(TControl* control);
// The form panel enclosing the control (the control itself when it is a form), or null.
TKxCustomForm* OwningForm(TControl* control);
// Offers the key to ExecuteShortCut of the panel and of its parent panels in turn until it is cleared.
void DispatchShortCut(TKxCustomPanel* panel, uint16_t& key, TShiftState shift);
// The panel or the nearest parent panel that can take the focus.
TKxCustomPanel* FocusableAncestor(TKxCustomPanel* panel);
bool AllParentsVisible(TControl* control);
// The window under a screen point, then its child window under it.
TWinControl* ChildWindowAtPoint(TPoint screenPoint);
// Screen point for popups aimed at a component: an action's invoking control, a panel's anchor point,
// another window's client centre; "Неизвестный компонент target" for anything else.
TPoint GetTargetScreenPoint(TObject* component);
bool IsPanelDisabled(TControl* control);
// Re-lays out the own layouts of the panel and of every panel inside it.
void RelayoutTree(TWinControl* control);
TKxCustomPanel* FindPressedButton(TWinControl* container);
void PressButtonInGroup(TWinControl* container, TKxCustomPanel* button);
void InvalidateThroughParents(TKxCustomPanel* panel, const TRect& r);
void InvalidateTransparentChildren(TKxCustomPanel* panel, const TRect& r);
bool DesignMode();
// Switches the global design-mode flag and tells every live panel.
void SetDesignMode(bool on);

}  // namespace kx
