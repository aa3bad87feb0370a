#pragma once
// Skins paint the frame and the background of a panel in a visual state. One skin object per kind is
// kept by the global registry (TSkins) and shared by all panels of that kind: a panel binds the skin to
// its canvas (BeginPaint), sets the colours from its own properties, draws and unbinds (EndPaint).
// Dashed frame lines are drawn by copying 32-pixel pattern bitmaps along the line (stretched to
// 32·t x t for thickness t >= 2, so dashes grow with the thickness); button, caption and item
// backgrounds stretch 1 x 40 vertical gradient bitmaps, rebuilt only when their colour changes.
// User-interface thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/cells.h"
#include "platform/color.h"
#include "platform/ui/graphics.h"

namespace kx {

using platform::TBitmap;
using platform::TCanvas;
using platform::TColor;

inline constexpr std::string_view kSkinDoubleBeginPaint = "Попытка выполнить двойной BeginPaint"_cp;
inline constexpr std::string_view kSkinRepeatedCall = "Повторный вызов метода"_cp;
inline constexpr std::string_view kSkinNotRegistered = "Запрошен не зарегистрированный тип скинов"_cp;
inline constexpr std::string_view kSkinUnknownKind = "Неопределенный тип скина"_cp;
inline constexpr std::string_view kSkinVertPatternFailed = "Не удалось прорисовать паттерн вертикальной линии"_cp;
inline constexpr std::string_view kSkinHorzPatternFailed = "Не удалось прорисовать паттерн горизонтальной линии"_cp;
inline constexpr std::string_view kSkinVertLineFailed = "Ошибка рисования вертикальной линии"_cp;
inline constexpr std::string_view kSkinHorzLineFailed = "Ошибка рисования горизонтальной линии"_cp;

enum TFrameStyle : uint8_t { fsSolid, fsDot, fsDash, fsLongDash, fsDashDot, fsRaised, fsSunken };

// Sides of a frame (a set).
using TSkinBoxSides = uint8_t;
inline constexpr TSkinBoxSides fsLeft = 1, fsTop = 2, fsRight = 4, fsBottom = 8, fsAllSides = 15;

// Visual state of a panel (a set).
using TSkinState = uint8_t;
inline constexpr TSkinState ssPressed = 1, ssActive = 2, ssHot = 4, ssDisabled = 8;

inline constexpr TColor kSkinAccent = 0xE06828;

using platform::MixColors;
using platform::ShiftColor;
// The colour a skin paints with in a state: hot +20; active blended towards the accent with
// weight·200 out of 256; disabled then blended towards $C0C0C0 with 100 out of 256.
TColor StateColour(TColor colour, TSkinState state, double weight);
// Fills the rectangle top to bottom in min(height, 256) bands of colour.
void FillVerticalGradient(TCanvas& canvas, const TRect& rect, TColor top, TColor bottom);
// Pixel (0, y) of the one-pixel-wide bitmap of height h gets top + (bottom − top)·y/h, rounded.
void MakeGradientBitmap(TColor top, TColor bottom, TBitmap& bitmap);

class TCustomSkin {
 public:
  TCustomSkin();
  virtual ~TCustomSkin();
  TCustomSkin(const TCustomSkin&) = delete;
  TCustomSkin& operator=(const TCustomSkin&) = delete;

  void BeginPaint(TCanvas& canvas);
  void EndPaint();
  TCanvas* Canvas() const { return canvas_; }

  virtual void DrawFrame(const TRect& rect, TFrameStyle style, int frameWidth, TSkinBoxSides sides,
                         TSkinState state);
  virtual void GetContentRect(const TRect& rect, TFrameStyle style, TRect& out, int frameWidth,
                              TSkinBoxSides sides);
  virtual void DrawBackground(const TRect& rect, TSkinState state);

  TColor FrameColor = 0;
  TColor GapColor = 0xF0F0F0;
  TColor BackgroundColor = 0xC0C0C0;
  TColor AccentColor = kSkinAccent;
  TColor ParentColor = 0xF0F0F0;

 protected:
  TCanvas& Cv();
  TSkinState FrameState() const { return frameState_; }
  // A line of thickness t along a side, in the given style (solid or dashed).
  void DrawLine(int x, int y, int length, int t, bool vertical, TFrameStyle style);
  void PenLine(TColor c, std::initializer_list<TPoint> points);
  void Fill(const TRect& r, TColor c);
  // The frame lines of styles 0..4 on the set sides.
  void DrawBaseFrame(const TRect& rect, TFrameStyle style, int frameWidth, TSkinBoxSides sides);
  static TRect Shrink(const TRect& rect, int w, TSkinBoxSides sides);

 private:
  TCanvas* canvas_ = nullptr;
  TBitmap horzPattern_, vertPattern_, scaledPattern_;
  TFrameStyle patternStyle_ = fsSolid;
  bool patternVertical_ = false;
  TColor patternC1_ = -1, patternC0_ = -1;
  int scaledThickness_ = 0;
  bool scaledVertical_ = false;
  int scaledSpan_ = 0;
  TSkinState frameState_ = 0;
};

class TNewPanelSkin : public TCustomSkin {
 public:
  void DrawFrame(const TRect& rect, TFrameStyle style, int frameWidth, TSkinBoxSides sides,
                 TSkinState state) override;
  void GetContentRect(const TRect& rect, TFrameStyle style, TRect& out, int frameWidth,
                      TSkinBoxSides sides) override;
};

// The weight (of 256) with which a hot button's gradient, and a hot image, are tinted with the accent.
inline constexpr int kButtonHotTint = 40;

// Buttons: a vertical gradient a state. Hot tints the normal gradient with the accent (never paler than
// normal); pressed, and a toggle held down, is darker than normal (the tab skin, kind 5, keeps a light
// pressed look for the selected tab).
class TButtonSkin : public TNewPanelSkin {
 public:
  TButtonSkin();
  void DrawFrame(const TRect& rect, TFrameStyle style, int frameWidth, TSkinBoxSides sides,
                 TSkinState state) override;
  void GetContentRect(const TRect& rect, TFrameStyle style, TRect& out, int frameWidth,
                      TSkinBoxSides sides) override;
  void DrawBackground(const TRect& rect, TSkinState state) override;
  // Pressed stays as light as normal, its gradient turned over (the tabs: a selected tab is pressed).
  void SetLightPressed(bool light);

 protected:
  void RebuildGradients(TColor colour);
  TColor gradientColor_ = 0xE0E0E0;
  bool lightPressed_ = false;
  TBitmap normal_, hot_, pressed_, pressedHot_;
};

class TRoundedButtonSkin : public TButtonSkin {
 public:
  void DrawFrame(const TRect& rect, TFrameStyle style, int frameWidth, TSkinBoxSides sides,
                 TSkinState state) override;
};

class TGridHeaderSkin : public TButtonSkin {
 public:
  TGridHeaderSkin() { BackgroundColor = 0xE0E0E0; }
  void DrawFrame(const TRect& rect, TFrameStyle style, int frameWidth, TSkinBoxSides sides,
                 TSkinState state) override;
  void GetContentRect(const TRect& rect, TFrameStyle style, TRect& out, int frameWidth,
                      TSkinBoxSides sides) override;
};

class TSpacerSkin : public TNewPanelSkin {
 public:
  void DrawBackground(const TRect& rect, TSkinState state) override;
};

class TEditSkin : public TCustomSkin {
 public:
  void DrawFrame(const TRect& rect, TFrameStyle style, int frameWidth, TSkinBoxSides sides,
                 TSkinState state) override;
  void GetContentRect(const TRect& rect, TFrameStyle style, TRect& out, int frameWidth,
                      TSkinBoxSides sides) override;
  void DrawBackground(const TRect& rect, TSkinState state) override;
};

class TRoundedEditSkin : public TEditSkin {
 public:
  void DrawFrame(const TRect& rect, TFrameStyle style, int frameWidth, TSkinBoxSides sides,
                 TSkinState state) override;
};

class TPanelSkin : public TCustomSkin {
 public:
  void DrawFrame(const TRect& rect, TFrameStyle style, int frameWidth, TSkinBoxSides sides,
                 TSkinState state) override;
  void GetContentRect(const TRect& rect, TFrameStyle style, TRect& out, int frameWidth,
                      TSkinBoxSides sides) override;
  void DrawBackground(const TRect& rect, TSkinState state) override;
};

class TScrollBarSkin : public TCustomSkin {};

class TFormCaptionSkin : public TCustomSkin {
 public:
  void DrawBackground(const TRect& rect, TSkinState state) override;

 private:
  TBitmap gradient_;
  TColor gradientFor_ = -1;
};

class TItemSkin : public TCustomSkin {
 public:
  TItemSkin();
  void DrawFrame(const TRect& rect, TFrameStyle style, int frameWidth, TSkinBoxSides sides,
                 TSkinState state) override;
  void GetContentRect(const TRect& rect, TFrameStyle style, TRect& out, int frameWidth,
                      TSkinBoxSides sides) override;
  void DrawBackground(const TRect& rect, TSkinState state) override;

  TColor ItemColor = kSkinAccent;
  TColor ItemFrameColor = kSkinAccent;

 private:
  TBitmap active_, pressed_;
  TColor activeFor_ = -1;
};

class TCustomGroupBoxSkin : public TCustomSkin {
 public:
  virtual void GetCaptionRect(const TRect& rect, TRect& out);
  int CaptionWidth = 0;
  int CaptionHeight = 0;
  uint8_t CaptionAlignment = 0;  // 0 left, 1 centre, 2 right
  int CaptionOffset = 10;
};

class TGroupBoxSkin : public TCustomGroupBoxSkin {
 public:
  TGroupBoxSkin() { FrameColor = kSkinAccent; }
  void DrawFrame(const TRect& rect, TFrameStyle style, int frameWidth, TSkinBoxSides sides,
                 TSkinState state) override;
  void GetContentRect(const TRect& rect, TFrameStyle style, TRect& out, int frameWidth,
                      TSkinBoxSides sides) override;
};

class TLiteGroupBoxSkin : public TCustomGroupBoxSkin {
 public:
  TLiteGroupBoxSkin() { FrameColor = kSkinAccent; }
  void DrawFrame(const TRect& rect, TFrameStyle style, int frameWidth, TSkinBoxSides sides,
                 TSkinState state) override;
  void GetContentRect(const TRect& rect, TFrameStyle style, TRect& out, int frameWidth,
                      TSkinBoxSides sides) override;
};

struct TSkinDecl {
  std::string Caption;
  uint8_t Kind = 0;
};

using TSkinClass = std::unique_ptr<TCustomSkin> (*)();
template <class T>
std::unique_ptr<TCustomSkin> MakeSkin() {
  return std::make_unique<T>();
}

class TSkins {
 public:
  void RegisterSkin(int kind, TSkinClass skinClass);
  TCustomSkin& GetSkin(int kind);
  const TSkinDecl& GetSkinDecl(int kind);
  // The kinds offered for choice: 0..11 (12 is the spacer's own).
  int GetSkinCount() const { return 12; }

 private:
  std::vector<std::unique_ptr<TCustomSkin>> skins_;
  std::vector<std::unique_ptr<TSkinDecl>> decls_;
};

// The global registry; EKxException before RegisterControls.
TSkins& Skins();
// Makes the registry with the thirteen kinds (once); DoneSkins frees it.
void InitSkins();
void DoneSkins();

}  // namespace kx
