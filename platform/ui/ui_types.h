#pragma once
// Plain value types of the window layer: colours, cursor shapes, mouse buttons and the error the layer
// raises; points, rectangles and shift states come from platform/geometry_types.h. Coordinates are whole
// pixels; a rectangle includes its left and top edges and excludes its right and bottom edges.
#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "platform/geometry_types.h"
#include "platform/kx_exception.h"

namespace kx::platform {

// The error of the window layer (message in Windows-1251). Upper layers may wrap it in their own.
class EUiError : public EKxException {
 public:
  explicit EUiError(const std::string& message) : EKxException(message) {}
};

inline TRect Rect(int l, int t, int r, int b) { return {l, t, r, b}; }
inline TRect Bounds(int l, int t, int w, int h) { return {l, t, l + w, t + h}; }
inline TPoint Point(int x, int y) { return {x, y}; }
// Intersection; an empty rectangle (all zero) when they do not meet.
inline TRect IntersectRect(const TRect& a, const TRect& b) {
  TRect r{std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right),
          std::min(a.Bottom, b.Bottom)};
  return r.IsEmpty() ? TRect{} : r;
}
// The smallest rectangle holding both; an empty one counts as absent.
inline TRect UnionRect(const TRect& a, const TRect& b) {
  if (a.IsEmpty()) return b;
  if (b.IsEmpty()) return a;
  return {std::min(a.Left, b.Left), std::min(a.Top, b.Top), std::max(a.Right, b.Right),
          std::max(a.Bottom, b.Bottom)};
}

// Colours: 0x00BBGGRR; values with the high bit set name an entry of the system colour table.
using TColor = int32_t;
inline constexpr TColor clBlack = 0x000000, clMaroon = 0x000080, clGreen = 0x008000,
                        clOlive = 0x008080, clNavy = 0x800000, clPurple = 0x800080,
                        clTeal = 0x808000, clGray = 0x808080, clSilver = 0xC0C0C0, clRed = 0x0000FF,
                        clLime = 0x00FF00, clYellow = 0x00FFFF, clBlue = 0xFF0000,
                        clFuchsia = 0xFF00FF, clAqua = 0xFFFF00, clWhite = 0xFFFFFF,
                        clNone = 0x1FFFFFFF, clDefault = 0x20000000;
inline constexpr TColor kSystemColorBit = static_cast<TColor>(0x80000000u);
inline constexpr TColor clScrollBar = kSystemColorBit | 0, clBackground = kSystemColorBit | 1,
                        clActiveCaption = kSystemColorBit | 2, clInactiveCaption = kSystemColorBit | 3,
                        clMenu = kSystemColorBit | 4, clWindow = kSystemColorBit | 5,
                        clWindowFrame = kSystemColorBit | 6, clMenuText = kSystemColorBit | 7,
                        clWindowText = kSystemColorBit | 8, clCaptionText = kSystemColorBit | 9,
                        clActiveBorder = kSystemColorBit | 10, clInactiveBorder = kSystemColorBit | 11,
                        clAppWorkSpace = kSystemColorBit | 12, clHighlight = kSystemColorBit | 13,
                        clHighlightText = kSystemColorBit | 14, clBtnFace = kSystemColorBit | 15,
                        clBtnShadow = kSystemColorBit | 16, clGrayText = kSystemColorBit | 17,
                        clBtnText = kSystemColorBit | 18, clInactiveCaptionText = kSystemColorBit | 19,
                        clBtnHighlight = kSystemColorBit | 20, cl3DDkShadow = kSystemColorBit | 21,
                        cl3DLight = kSystemColorBit | 22, clInfoText = kSystemColorBit | 23,
                        clInfoBk = kSystemColorBit | 24, clHotLight = kSystemColorBit | 26,
                        clGradientActiveCaption = kSystemColorBit | 27,
                        clGradientInactiveCaption = kSystemColorBit | 28,
                        clMenuHighlight = kSystemColorBit | 29, clMenuBar = kSystemColorBit | 30;
inline constexpr TColor RGB(int r, int g, int b) {
  return static_cast<TColor>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}
inline constexpr int GetRValue(TColor c) { return c & 0xFF; }
inline constexpr int GetGValue(TColor c) { return (c >> 8) & 0xFF; }
inline constexpr int GetBValue(TColor c) { return (c >> 16) & 0xFF; }
// A system colour resolved through the table; clNone and clDefault resolve to black; other colours
// lose any bits above the 24 colour bits.
TColor ColorToRGB(TColor c);

enum class TMouseButton { mbLeft, mbRight, mbMiddle };
using enum TMouseButton;

// Mouse cursor shapes (the numbering follows the usual values so stored numbers keep their meaning).
using TCursor = int16_t;
inline constexpr TCursor crDefault = 0, crNone = -1, crArrow = -2, crCross = -3, crIBeam = -4,
                         crSizeNESW = -6, crSizeNS = -7, crSizeNWSE = -8, crSizeWE = -9,
                         crUpArrow = -10, crHourGlass = -11, crDrag = -12, crNoDrop = -13,
                         crHSplit = -14, crVSplit = -15, crNo = -18, crAppStart = -19, crHelp = -20,
                         crHandPoint = -21, crSizeAll = -22;

}  // namespace kx::platform
