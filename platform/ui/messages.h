#pragma once
// Window messages, component notifications, window styles and virtual-key codes of the window layer.
// Window messages keep the Windows numbers (upper layers post WM_USER + n and rely on the mouse range
// 512..522); the component notifications (CM_*) are this layer's own, above CM_BASE.
#include <cstdint>
#include <string>

#include "platform/ui/ui_types.h"

namespace kx::platform {

// A window handle: a number naming a windowed control while it lives; 0 is none. Posting to a handle
// whose control is gone drops the message.
using HWND = uint32_t;

struct TMessage {
  uint32_t Msg = 0;
  intptr_t WParam = 0;
  intptr_t LParam = 0;
  intptr_t Result = 0;
};

inline constexpr uint32_t WM_NULL = 0x0000, WM_CREATE = 0x0001, WM_DESTROY = 0x0002, WM_MOVE = 0x0003,
                          WM_SIZE = 0x0005, WM_ACTIVATE = 0x0006, WM_SETFOCUS = 0x0007,
                          WM_KILLFOCUS = 0x0008, WM_ENABLE = 0x000A, WM_PAINT = 0x000F,
                          WM_CLOSE = 0x0010, WM_QUIT = 0x0012, WM_ERASEBKGND = 0x0014,
                          WM_SHOWWINDOW = 0x0018, WM_SETTINGCHANGE = 0x001A, WM_CANCELMODE = 0x001F,
                          WM_SETCURSOR = 0x0020, WM_GETMINMAXINFO = 0x0024, WM_GETDLGCODE = 0x0087,
                          WM_WINDOWPOSCHANGED = 0x0047, WM_DISPLAYCHANGE = 0x007E,
                          WM_KEYDOWN = 0x0100, WM_KEYUP = 0x0101, WM_CHAR = 0x0102,
                          WM_SYSKEYDOWN = 0x0104, WM_SYSKEYUP = 0x0105, WM_SYSCHAR = 0x0106,
                          WM_TIMER = 0x0113, WM_HSCROLL = 0x0114, WM_VSCROLL = 0x0115,
                          WM_MOUSEMOVE = 0x0200, WM_LBUTTONDOWN = 0x0201, WM_LBUTTONUP = 0x0202,
                          WM_LBUTTONDBLCLK = 0x0203, WM_RBUTTONDOWN = 0x0204, WM_RBUTTONUP = 0x0205,
                          WM_RBUTTONDBLCLK = 0x0206, WM_MBUTTONDOWN = 0x0207, WM_MBUTTONUP = 0x0208,
                          WM_MBUTTONDBLCLK = 0x0209, WM_MOUSEWHEEL = 0x020A,
                          WM_MOUSEFIRST = WM_MOUSEMOVE, WM_MOUSELAST = WM_MOUSEWHEEL,
                          WM_KEYFIRST = WM_KEYDOWN, WM_KEYLAST = 0x0109,
                          WM_CAPTURECHANGED = 0x0215, WM_MOUSELEAVE = 0x02A3, WM_USER = 0x0400;

// Component notifications.
inline constexpr uint32_t CM_BASE = 0xB000;
inline constexpr uint32_t CM_ACTIVATE = CM_BASE + 0, CM_DEACTIVATE = CM_BASE + 1,
                          CM_ENABLEDCHANGED = CM_BASE + 2, CM_COLORCHANGED = CM_BASE + 3,
                          CM_FONTCHANGED = CM_BASE + 4, CM_PARENTCOLORCHANGED = CM_BASE + 5,
                          CM_PARENTFONTCHANGED = CM_BASE + 6, CM_TEXTCHANGED = CM_BASE + 7,
                          CM_VISIBLECHANGED = CM_BASE + 8, CM_SHOWINGCHANGED = CM_BASE + 9,
                          CM_MOUSEENTER = CM_BASE + 10, CM_MOUSELEAVE = CM_BASE + 11,
                          CM_ENTER = CM_BASE + 12, CM_EXIT = CM_BASE + 13,
                          CM_CHILDKEY = CM_BASE + 14, CM_DIALOGKEY = CM_BASE + 15,
                          CM_WANTSPECIALKEY = CM_BASE + 16, CM_CONTROLCHANGE = CM_BASE + 17,
                          CM_CONTROLLISTCHANGE = CM_BASE + 18, CM_HINTSHOW = CM_BASE + 19,
                          CM_CANCELMODE = CM_BASE + 20, CM_RELEASE = CM_BASE + 21,
                          CM_FOCUSCHANGED = CM_BASE + 22, CM_PARENTSHOWHINTCHANGED = CM_BASE + 23,
                          CM_SHOWHINTCHANGED = CM_BASE + 24, CM_CURSORCHANGED = CM_BASE + 25;

// Window styles read from CreateParams; only the bits this layer acts on are named.
inline constexpr uint32_t WS_POPUP = 0x80000000u, WS_CHILD = 0x40000000u, WS_VISIBLE = 0x10000000u,
                          WS_DISABLED = 0x08000000u, WS_CLIPSIBLINGS = 0x04000000u,
                          WS_CLIPCHILDREN = 0x02000000u, WS_BORDER = 0x00800000u;
inline constexpr uint32_t WS_EX_TOPMOST = 0x00000008u, WS_EX_TRANSPARENT = 0x00000020u, WS_EX_TOOLWINDOW = 0x00000080u;
// CS_VREDRAW / CS_HREDRAW: a change of height / width repaints the whole window; without them a
// resize repaints only the newly uncovered part and the window repaints the rest itself.
inline constexpr uint32_t CS_VREDRAW = 0x0001u, CS_HREDRAW = 0x0002u, CS_DBLCLKS = 0x0008u, CS_SAVEBITS = 0x0800u, CS_DROPSHADOW = 0x00020000u;

// Answers to WM_GETDLGCODE: the keys a control keeps from dialog navigation.
inline constexpr uint32_t DLGC_WANTARROWS = 0x1, DLGC_WANTTAB = 0x2, DLGC_WANTALLKEYS = 0x4,
                          DLGC_WANTCHARS = 0x80;

// Key-state bits of mouse messages' wParam.
inline constexpr uint32_t MK_LBUTTON = 0x01, MK_RBUTTON = 0x02, MK_SHIFT = 0x04, MK_CONTROL = 0x08,
                          MK_MBUTTON = 0x10;
inline constexpr int WHEEL_DELTA = 120;

// Packing of points into a message parameter: x in the low word, y in the high word, both signed.
inline intptr_t MakeLParam(int x, int y) {
  return static_cast<intptr_t>(static_cast<uint32_t>((x & 0xFFFF) | ((y & 0xFFFF) << 16)));
}
inline int LParamX(intptr_t lp) { return static_cast<int16_t>(lp & 0xFFFF); }
inline int LParamY(intptr_t lp) { return static_cast<int16_t>((lp >> 16) & 0xFFFF); }
inline TPoint LParamPoint(intptr_t lp) { return {LParamX(lp), LParamY(lp)}; }

// Virtual-key codes.
inline constexpr uint16_t VK_LBUTTON = 0x01, VK_RBUTTON = 0x02, VK_CANCEL = 0x03, VK_MBUTTON = 0x04,
                          VK_BACK = 0x08, VK_TAB = 0x09, VK_CLEAR = 0x0C, VK_RETURN = 0x0D,
                          VK_SHIFT = 0x10, VK_CONTROL = 0x11, VK_MENU = 0x12, VK_PAUSE = 0x13,
                          VK_CAPITAL = 0x14, VK_ESCAPE = 0x1B, VK_SPACE = 0x20, VK_PRIOR = 0x21,
                          VK_NEXT = 0x22, VK_END = 0x23, VK_HOME = 0x24, VK_LEFT = 0x25,
                          VK_UP = 0x26, VK_RIGHT = 0x27, VK_DOWN = 0x28, VK_SNAPSHOT = 0x2C,
                          VK_INSERT = 0x2D, VK_DELETE = 0x2E, VK_LWIN = 0x5B, VK_RWIN = 0x5C,
                          VK_APPS = 0x5D, VK_NUMPAD0 = 0x60, VK_MULTIPLY = 0x6A, VK_ADD = 0x6B,
                          VK_SEPARATOR = 0x6C, VK_SUBTRACT = 0x6D, VK_DECIMAL = 0x6E,
                          VK_DIVIDE = 0x6F, VK_F1 = 0x70, VK_F2 = 0x71, VK_F3 = 0x72,
                          VK_F4 = 0x73, VK_F5 = 0x74, VK_F6 = 0x75, VK_F7 = 0x76, VK_F8 = 0x77,
                          VK_F9 = 0x78, VK_F10 = 0x79, VK_F11 = 0x7A, VK_F12 = 0x7B, VK_F24 = 0x87,
                          VK_NUMLOCK = 0x90, VK_SCROLL = 0x91, VK_OEM_1 = 0xBA, VK_OEM_PLUS = 0xBB,
                          VK_OEM_COMMA = 0xBC, VK_OEM_MINUS = 0xBD, VK_OEM_PERIOD = 0xBE,
                          VK_OEM_2 = 0xBF, VK_OEM_3 = 0xC0, VK_OEM_4 = 0xDB, VK_OEM_5 = 0xDC,
                          VK_OEM_6 = 0xDD, VK_OEM_7 = 0xDE;
// Letters and digits are their upper-case ASCII codes: 'A'..'Z', '0'..'9'.

// Shortcuts: a 16-bit value of a key code and the modifier bits below.
using TShortCut = uint16_t;
inline constexpr TShortCut scShift = 0x2000, scCtrl = 0x4000, scAlt = 0x8000, scNone = 0;
TShortCut ShortCut(uint16_t key, TShiftState shift);
void ShortCutToKey(TShortCut shortCut, uint16_t& key, TShiftState& shift);
// "Ctrl+S", "Shift+F2", "Alt+Enter"; empty for scNone.
std::string ShortCutToText(TShortCut shortCut);
// The reverse of ShortCutToText (names compared case-insensitively); 0 when not understood.
TShortCut TextToShortCut(const std::string& text);

// What WM_GETMINMAXINFO asks a top-level window (lParam points to it): the smallest size the user may
// resize it to. Left at zero by windows that set no limit.
struct TMinMaxInfo {
  TSize MinTrackSize;
};

}  // namespace kx::platform
