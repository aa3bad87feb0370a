/*
 * Turns the desktop's text settings into a scale and font rendering values, and keeps the
 * process-wide copies that drawing code asks for. ReadDesktopLook gathers the X resources and two
 * environment variables, ParseDesktopLook reduces them to a TDesktopLook without touching the
 * globals, and ApplyDesktopLook stores the result. A setting that can't be used leaves its default
 * or the next weaker source in force, so parsing never fails.
 */
#include "platform/ui/desktop_look.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>


namespace kx::platform {
namespace {

int g_screenPpi = kDefaultPixelsPerInch;
TTextRendering g_textRendering;
uint64_t g_textRenderingGeneration = 0;

// The result points into the caller's text. The cast matters because isspace is undefined for
// negative char values.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// A positive number read whole ("1.5", "144"); 0 when the text is anything else.
double ReadNumber(std::string_view text) {
  // strtod needs a terminated string, which a view does not promise, hence the copy.
  const std::string s(Trim(text));
  if (s.empty() || s.size() > 32) return 0;
  char* end = nullptr;
  const double v = std::strtod(s.c_str(), &end);
  // "1.5x" stops at the x and gives 0; "inf" and "nan" parse in full but are not finite.
  if (end != s.c_str() + s.size() || !std::isfinite(v) || v <= 0) return 0;
  return v;
}

// Pixels per inch for a factor, or 0 when it falls outside the kept range.
int PpiOfFactor(double factor) {
  if (factor <= 0) return 0;
  // 1.5 gives 144 and 1.3 gives 125 (124.8 rounded); 5 would be 480, above 384, and gives 0.
  const double ppi = std::round(factor * kDefaultPixelsPerInch);
  if (ppi < kMinScreenPixelsPerInch || ppi > kMaxScreenPixelsPerInch) return 0;
  return static_cast<int>(ppi);
}

}  // namespace

TDesktopLook ParseDesktopLook(std::string_view xResources, const char* gdkScale, const char* ourScale) {
  TDesktopLook look;
  int xftPpi = 0;
  // X resources: one "name:\tvalue" a line.
  while (!xResources.empty()) {
    const size_t eol = xResources.find('\n');
    std::string_view line = xResources.substr(0, eol);
    // The last line may lack a newline. Adding 1 to npos would wrap to 0 and read the same text
    // forever.
    xResources = eol == std::string_view::npos ? std::string_view{} : xResources.substr(eol + 1);
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view name = Trim(line.substr(0, colon)), value = Trim(line.substr(colon + 1));
    if (name == "Xft.dpi") {
      const double dpi = ReadNumber(value);
      if (dpi >= kMinScreenPixelsPerInch && dpi <= kMaxScreenPixelsPerInch) xftPpi = static_cast<int>(std::round(dpi));
    } else if (name == "Xft.antialias") {
      // Off is final: a later "1" only replaces Default.
      if (value == "0" || value == "false") look.text.antialias = TTextAntialias::Off;
      else if ((value == "1" || value == "true") && look.text.antialias == TTextAntialias::Default)
        look.text.antialias = TTextAntialias::Gray;
    } else if (name == "Xft.hinting") {
      if (value == "0" || value == "false") look.text.hinting = TTextHinting::Off;
    } else if (name == "Xft.hintstyle") {
      if (look.text.hinting == TTextHinting::Off) continue;  // hinting switched off wins
      if (value == "hintnone") look.text.hinting = TTextHinting::Off;
      else if (value == "hintslight") look.text.hinting = TTextHinting::Slight;
      else if (value == "hintmedium") look.text.hinting = TTextHinting::Medium;
      else if (value == "hintfull") look.text.hinting = TTextHinting::Full;
    } else if (name == "Xft.rgba") {
      if (value == "rgb") look.text.subpixel = TSubpixelOrder::Rgb;
      else if (value == "bgr") look.text.subpixel = TSubpixelOrder::Bgr;
      else if (value == "vrgb") look.text.subpixel = TSubpixelOrder::VRgb;
      else if (value == "vbgr") look.text.subpixel = TSubpixelOrder::VBgr;
    }
  }
  // A subpixel order asks for subpixel smoothing unless smoothing is off.
  if (look.text.subpixel != TSubpixelOrder::Default && look.text.antialias != TTextAntialias::Off)
    look.text.antialias = TTextAntialias::Subpixel;
  int ppi = 0;
  // A refused factor is not clamped; it leaves 0, and the next source is tried.
  if (ourScale) ppi = PpiOfFactor(ReadNumber(ourScale));
  if (!ppi && gdkScale) {
    const double f = ReadNumber(gdkScale);
    // "1.5" is skipped here. A failed read gives 0, which passes the test but still yields 0 from
    // PpiOfFactor.
    if (f == std::floor(f)) ppi = PpiOfFactor(f);
  }
  if (!ppi) ppi = xftPpi;
  if (ppi) look.pixelsPerInch = ppi;
  return look;
}

TDesktopLook ReadDesktopLook() {
  return ParseDesktopLook(ReadX11Resources(), std::getenv("GDK_SCALE"), std::getenv("KX_SCALE"));
}

int ScreenPixelsPerInch() { return g_screenPpi; }
double ScreenScale() { return g_screenPpi / double(kDefaultPixelsPerInch); }
void SetScreenPixelsPerInch(int ppi) { g_screenPpi = std::clamp(ppi, kMinScreenPixelsPerInch, kMaxScreenPixelsPerInch); }
// Integer division: 144 gives 1, 192 gives 2, and 48 gives 0, raised to 1.
int ScreenIconFactor() { return std::max(1, g_screenPpi / kDefaultPixelsPerInch); }

const TTextRendering& TextRendering() { return g_textRendering; }
void SetTextRendering(const TTextRendering& settings) {
  // Equal settings leave the generation alone, so setting them again costs the text renderer
  // nothing.
  if (settings == g_textRendering) return;
  g_textRendering = settings;
  ++g_textRenderingGeneration;
}
uint64_t TextRenderingGeneration() { return g_textRenderingGeneration; }

void ApplyDesktopLook(const TDesktopLook& look) {
  SetScreenPixelsPerInch(look.pixelsPerInch);
  SetTextRendering(look.text);
}

}  // namespace kx::platform
