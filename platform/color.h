#pragma once
// Colours, one set for every layer: the colour type with its named colours and system colour entries,
// the byte helpers and the colour arithmetic. Nothing here draws, so code below the window layer (cells
// that store colours, the foundation's helpers) uses the same type as the window layer without linking it.
//
// A colour holds red in its low byte, then green, then blue: 0x00BBGGRR. The top byte is a flag byte:
// with its high bit set the colour names an entry of the system colour table (ColorToRGB resolves it).
#include <cstdint>

namespace kx::platform {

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

// Each argument's low byte; the top byte of the result is 0.
inline constexpr TColor RGB(int r, int g, int b) {
  return static_cast<TColor>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}
inline constexpr int GetRValue(TColor c) { return c & 0xFF; }
inline constexpr int GetGValue(TColor c) { return (c >> 8) & 0xFF; }
inline constexpr int GetBValue(TColor c) { return (c >> 16) & 0xFF; }

// A system colour resolved through the table; clNone and clDefault resolve to black; other colours
// lose any bits above the 24 colour bits.
TColor ColorToRGB(TColor c);
inline constexpr uint32_t ColorToRGB24(TColor color) { return static_cast<uint32_t>(color) & 0x00FFFFFFu; }

// 0 below 0, 255 above 255, else the value.
inline constexpr uint8_t ClampByte(int v) { return v < 0 ? 0 : v > 255 ? 255 : static_cast<uint8_t>(v); }
// Red, green and blue each plus delta, clamped; the top byte becomes 0.
TColor ShiftColor(TColor color, int delta);
// round(0.3 × red + 0.5 × green + 0.2 × blue), halves rounded to even.
uint8_t GetColorBrightness(TColor color);
// Per byte: ((256 − w) × a) div 256 + (w × b) div 256, for a weight w of 0 (all a) to 256 (all b).
TColor BlendColors(TColor a, TColor b, int weight);
// Red, green and blue each ((256 − w) × a + w × b) div 256, rounded once over the sum (the skins' tones);
// the top byte becomes 0.
TColor MixColors(TColor a, TColor b, int weight);

struct TRGBBytes {
  uint8_t Red = 0, Green = 0, Blue = 0;
  bool operator==(const TRGBBytes&) const = default;
};
// Hue, lightness and saturation, each 0..255, to red, green and blue.
TRGBBytes HLSToRGB(uint8_t hue, uint8_t lightness, uint8_t saturation);

// A three-byte pixel record; its fields are in memory order (blue, green, red, as 24-bit pixels are
// laid out), and MakeRGBTriple fills them in the order of its arguments.
struct TRGBTriple {
  uint8_t Blue = 0, Green = 0, Red = 0;
  bool operator==(const TRGBTriple&) const = default;
};
static_assert(sizeof(TRGBTriple) == 3);
inline constexpr TRGBTriple MakeRGBTriple(uint8_t blue, uint8_t green, uint8_t red) { return {blue, green, red}; }

}  // namespace kx::platform
