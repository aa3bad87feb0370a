#pragma once
// The desktop's scale and font rendering settings. The scale is kept as pixels per inch (96: one to
// one); a form grows its layout and fonts by it the first time it shows, and icons grow by its whole
// part. The font rendering settings reach every text the canvas draws. Both start at the plain values
// (96, grey anti-aliasing with slight hinting): headless drawing stays the same on every machine; the
// window back end applies what the desktop asks (ReadDesktopLook).
#include <cstdint>
#include <string>
#include <string_view>

namespace kx::platform {

inline constexpr int kDefaultPixelsPerInch = 96;
// The scale is kept within 1/2 .. 4 times the plain one.
inline constexpr int kMinScreenPixelsPerInch = 48, kMaxScreenPixelsPerInch = 384;

enum class TTextAntialias { Default, Off, Gray, Subpixel };
enum class TTextHinting { Default, Off, Slight, Medium, Full };
enum class TSubpixelOrder { Default, Rgb, Bgr, VRgb, VBgr };

struct TTextRendering {
  TTextAntialias antialias = TTextAntialias::Default;
  TTextHinting hinting = TTextHinting::Default;
  TSubpixelOrder subpixel = TSubpixelOrder::Default;
  bool operator==(const TTextRendering&) const = default;
};

struct TDesktopLook {
  int pixelsPerInch = kDefaultPixelsPerInch;
  TTextRendering text;
};

// The look from the desktop's settings, strongest first: our own scale (KX_SCALE, a factor such as
// "1.5"), GDK_SCALE (a whole factor), the X resources' Xft.dpi; the font settings from Xft.antialias,
// Xft.hinting, Xft.hintstyle and Xft.rgba. Values that do not read as numbers, or lie outside the kept
// range, are passed over. Null texts count as unset.
TDesktopLook ParseDesktopLook(std::string_view xResources, const char* gdkScale, const char* ourScale);
// The same from this process's environment and the X display's resources (none without a display).
TDesktopLook ReadDesktopLook();

int ScreenPixelsPerInch();
double ScreenScale();  // ScreenPixelsPerInch() / 96
// Kept within kMinScreenPixelsPerInch .. kMaxScreenPixelsPerInch. Forms shown before keep their size.
void SetScreenPixelsPerInch(int ppi);
// The whole factor icons grow by at the screen's scale (at least 1).
int ScreenIconFactor();

const TTextRendering& TextRendering();
// Counts the changes of the settings: the text renderer takes them up when it differs.
uint64_t TextRenderingGeneration();
void SetTextRendering(const TTextRendering& settings);
void ApplyDesktopLook(const TDesktopLook& look);

// The RESOURCE_MANAGER text of the display named by $DISPLAY (empty without a display).
std::string ReadX11Resources();

}  // namespace kx::platform
