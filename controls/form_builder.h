#pragma once
// Building forms in code: a current layout into which the next control goes, a stack to save and
// restore it, and a factory of controls that come with a caption to their left, above them, around them
// as a group box, or as their hint.
//
// A typical constructor makes a layout in its panel (NewLayout), adds captioned controls one after the
// other, opens a nested row for a few buttons (NewSubLayout), pops back (PushLayout/PopLayout), and so on.
// Every Add* function leaves the current layout as it found it, even when a control's constructor
// itself builds with these functions; AddGroupBox with flag 8 is the one exception (it leaves the box's
// inner layout current and the previous one on the stack for the caller's PopLayout).
//
// A layout that is destroyed is forgotten: the current reference becomes none and its stack entries
// become none, so a later Add* raises "no current layout" instead of touching freed memory.
//
// Unit-wide state, unguarded: user-interface thread only.
#include <cstdint>
#include <functional>
#include <string_view>

#include "controls/button.h"
#include "controls/check_box.h"
#include "controls/combo_box.h"
#include "controls/data_edit.h"
#include "controls/group_box.h"
#include "controls/kx_edit.h"
#include "controls/kx_memo.h"
#include "controls/kx_spacer.h"
#include "controls/kx_tool_bar.h"
#include "controls/progress_bar.h"
#include "controls/spin_edit.h"
#include "controls/tree_search.h"
#include "controls/image_panel.h"
#include "controls/layout.h"
#include "controls/text_container.h"

namespace kx {

inline constexpr std::string_view kBuilderNoLayout = "Текущий лайаут не назначен"_cp;
inline constexpr std::string_view kBuilderStackEmpty = "Стек лайаутов пуст"_cp;

// Caption kinds of AddCaptionedControl.
inline constexpr uint8_t ckLeft = 0, ckAbove = 1, ckGroupBox = 2, ckLightGroupBox = 3, ckHint = 4;
// Flags of AddGroupBox.
inline constexpr uint8_t gbColumn = 1, gbRow = 2, gbLight = 4, gbKeepPushed = 8;
// The width every captioned control gets in its layout.
inline constexpr int32_t kBuilderDefaultWidth = 300;

// ---- the current layout and its stack
TKxLayout* CurrentLayout();
void SetCurrentLayout(TKxLayout* layout);
// Entries of the stack, for checks (a destroyed layout's entry is none).
int LayoutStackDepth();

// A layout owned by the panel (put into its client container) or by the layout, with the mode
// (TKxLayoutMode); a negative margin or spacing keeps the default. The new layout becomes current.
TKxLayout* NewLayout(TKxCustomPanel* owner, uint8_t mode, int32_t margin, int32_t spacing);
TKxLayout* NewLayout(TKxLayout* owner, uint8_t mode, int32_t margin, int32_t spacing);
// NewLayout inside the current layout.
TKxLayout* NewSubLayout(uint8_t mode, int32_t margin, int32_t spacing);
void PushLayout();
// Makes the top of the stack current and removes it; kBuilderStackEmpty on an empty stack.
void PopLayout();
// An empty layout without margin or spacing, 300 wide (fixed), added to the current layout, which stays
// current: a width strut.
TKxLayout* NewFixedWidthLayout();

// ---- controls
// Creates a control with the constructor (given the container that becomes its owner and parent) in the
// current layout: the container is the client container of the panel that finally owns the layout. The
// current layout is restored after the constructor, also when it raises; the control is appended to it.
TKxCustomPanel* AddControlWith(const std::function<TKxCustomPanel*(TWinControl* container)>& create);
template <class T>
T* AddControl() {
  return static_cast<T*>(AddControlWith([](TWinControl* c) -> TKxCustomPanel* { return new T(c); }));
}
// The control with its caption (kinds above; any other kind or an empty caption: none), 300 wide in its
// layout. The current layout is the one from before the call.
TKxCustomPanel* AddCaptionedControlWith(const std::function<TKxCustomPanel*(TWinControl* container)>& create,
                                        std::string_view caption, uint8_t kind);
template <class T>
T* AddCaptionedControl(std::string_view caption, uint8_t kind) {
  return static_cast<T*>(AddCaptionedControlWith([](TWinControl* c) -> TKxCustomPanel* { return new T(c); },
                                                 caption, kind));
}

// An image panel with the text and image (image style 9), 100 wide in its layout, no frame, repainted
// whole on resize.
TKxImagePanel* AddLabel(std::string_view text, std::string_view imageAddr, TTextStyle textStyle);
// The first item of the layout holding the control, or none when the control is in no layout;
// EInvalidCast when that item is no image panel.
TKxImagePanel* GetCaptionLabel(TKxCustomPanel* control);

// A group box in the current layout with the caption, the light look (skin 11) with flag 4, else the
// normal look (skin 10). Flag 1 makes a column inside it current, else flag 2 a row (margin 0 for the
// light look, 5 for the normal one). With flag 8 the previous current layout is pushed first: the caller
// pops it after filling the box.
TKxGroupBox* AddGroupBox(std::string_view caption, uint8_t flags);

TKxEdit* AddEdit(std::string_view caption, uint8_t captionKind);
// With an image or a click handler the side button is shown with that image and handler.
TKxData* AddDataEdit(std::string_view imageAddr, std::string_view caption, uint8_t captionKind,
                     platform::TNotifyEvent onClick);
TKxComboBox* AddComboBox(std::string_view caption, uint8_t captionKind, TKxPanelNotify onChange);
// With flatLook the tree gets its flat-list look.
TKxTree* AddTree(bool flatLook, std::string_view caption, uint8_t captionKind);
TKxSpinEdit* AddSpinEdit(std::string_view caption, uint8_t captionKind);
// Not editable: the read-only text option. A caption to the left or above gives its layout share
// height sizing, so the memo takes the free height.
TKxMemo* AddMemo(bool editable, std::string_view caption, uint8_t captionKind);
// With the caption as its text and the change handler; its height follows its content.
TKxCheckBox* AddCheckBox(std::string_view caption, TKxPanelNotify onChange);
TKxRadioButton* AddRadioButton(std::string_view caption, TKxPanelNotify onChange);
// Orientation 0 horizontal, 1 vertical; a margin of 0 or more is set on the toolbar's layout.
TKxToolBar* AddToolBar(uint8_t orientation, uint8_t buttonSizeKind, int32_t margin);
TKxSpacer* AddSpacer(uint8_t kind);
// Orientation 0 horizontal, 1 vertical.
TKxProgressBar* AddProgressBar(uint8_t orientation, std::string_view caption, uint8_t captionKind);

// Button size presets: 1 75 by 23, at least 75 wide, growing with the text; 2 30 by 30 flat; 3 25 by 25
// flat; 5 25 by 25; any other: as created.
TKxButton* AddButton(int preset, std::string_view text, std::string_view imageAddr, platform::TNotifyEvent onClick,
                     std::string_view caption, uint8_t captionKind);

}  // namespace kx
