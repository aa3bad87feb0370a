#pragma once
// Desktop painters: what paints the background of the desktop panel, the area of the main window
// inside which the forms live. TDesktopPainterImage paints a vertical gradient between two colours
// (one flat colour when they are equal) with an optional picture on top, prepared once in a bitmap of
// the screen's size and copied onto the desktop; any change drops the bitmap and emits the change
// signal, so the desktop repaints and the next paint prepares it again.
//
// Painter record (a property record, values/component_saver.h; kept by the client under "Painter"):
//   "Color1"  INT         the top colour
//   "Color2"  INT         the bottom colour
//   "Image"   image cell  the picture; written only when there is one
// A cell of the wrong type raises the cell reader's error; what was read before it stays set.
// UI thread only.
#include <memory>

#include "controls/containers.h"
#include "objmodel/signals.h"
#include "platform/ui/graphics.h"
#include "values/kx_image.h"

namespace kx {

class TDesktopPainterCustom : public TObject {
  KX_CLASS(TDesktopPainterCustom, TObject)

 public:
  TDesktopPainterCustom();
  ~TDesktopPainterCustom() override;

  // Emits the change signal.
  virtual void Changed();
  virtual void SaveProperties(TComponentSaver& saver) = 0;
  virtual void LoadProperties(TComponentSaver& saver) = 0;
  virtual void Assign(const TDesktopPainterCustom* source) { (void)source; }
  virtual void Paint(platform::TCanvas& canvas, const TRect& rect) = 0;

  // A record over the cell, then LoadProperties; nothing for none.
  void LoadFromCell(const TCell* cell);
  // A new record written by SaveProperties (the caller owns it).
  PCell SaveToCell();
  TSignal& ChangeSignal() { return *signal_; }

 private:
  std::unique_ptr<TSignal> signal_;
};

// Picture modes: 0 stretched over the bitmap, 1 fitted inside it, 2 covering it (both keep the
// proportions and start at the top-left corner); any other value draws no picture.
inline constexpr uint8_t pmStretch = 0, pmFit = 1, pmCover = 2;

class TDesktopPainterImage : public TDesktopPainterCustom {
  KX_CLASS(TDesktopPainterImage, TDesktopPainterCustom)

 public:
  TDesktopPainterImage() = default;
  ~TDesktopPainterImage() override;

  // Emits the signal and drops the prepared bitmap.
  void Changed() override;
  void SaveProperties(TComponentSaver& saver) override;
  void LoadProperties(TComponentSaver& saver) override;
  void Assign(const TDesktopPainterCustom* source) override;
  // Copies the top-left part of the prepared bitmap, of the rectangle's size, to the rectangle.
  void Paint(platform::TCanvas& canvas, const TRect& rect) override;

  platform::TColor Color1() const { return color1_; }
  platform::TColor Color2() const { return color2_; }
  void SetColor1(platform::TColor c);
  void SetColor2(platform::TColor c);
  TKxImage* Image() const { return image_.get(); }
  // Takes the picture (none: no picture); always a change.
  void SetImage(std::unique_ptr<TKxImage> image);
  uint8_t PictureMode() const { return mode_; }
  void SetPictureMode(uint8_t mode);

  // The prepared bitmap (none until a paint needs it) and how many times it was prepared.
  const platform::TBitmap* Prepared() const { return bitmap_.get(); }
  int PrepareCount() const { return prepareCount_; }

 private:
  void Prepare();

  std::unique_ptr<TKxImage> image_;
  std::unique_ptr<platform::TBitmap> bitmap_;
  platform::TColor color1_ = 0x825500, color2_ = 0xA88A54;
  uint8_t mode_ = pmCover;
  int prepareCount_ = 0;
};

}  // namespace kx
