#pragma once
// Report labels and bands. TKxCustomReportLabel is a report item with a text (TKxTextContainer, Arial 10
// black, centred, borders (10, 0, 10, 0) in 0.1 mm) and an image (TKxImageContainer, stretched in
// proportion); both are drawn at the page's zoom: the font's pixels per inch become rnd(zoom factor x
// base scale Y x 254.04157) and the borders are converted to pixels while drawing. The image position
// places the image: 0 image and text share the rectangle, 1 image left of the text, 3 image right of it
// (2 and 4, above and below, count in the content size only).
//
// Keys after the item's: "Text" (the text container's record) when the text is not empty or the
// container has modified parts; "Image" when an image is present and the container has modified parts.
// Loading reads "Text" and "Image" first, then the item's keys.
//
// TKxReportLabel is the plain label ("Метка"; Enter edits the caption in place). TKxReportPanel is a band:
// its type (PanelType 0..7) places it on a TKxReportPage; keys after the item's: "HideFirstHeader" and
// "HideLastFooter" (BOOL, only when set) and "PanelType" (INT, always; a value above 7 raises
// "Недопустимое значение свойства PanelType").
#include <cstdint>
#include <memory>
#include <string>

#include "controls/containers.h"
#include "controls/text_container.h"
#include "reports/report_item.h"

namespace kx {

inline constexpr std::string_view kReportLabelCaption = "Метка"_cp;
// Pixels per inch of a font at zoom factor 1 and base scale 1 (pixels per 0.1 mm): 254 tenths of a
// millimetre make an inch.
inline constexpr double kReportFontInchFactor = 254.04157;
// Image positions.
inline constexpr uint8_t ripShared = 0, ripLeft = 1, ripAbove = 2, ripRight = 3, ripBelow = 4;

class TKxCustomReportLabel : public TKxReportItem {
  KX_CLASS(TKxCustomReportLabel, TKxReportItem)

 public:
  TKxCustomReportLabel();
  ~TKxCustomReportLabel() override;

  void SaveProperties(TObjMaker& maker) override;
  void LoadProperties(TObjMaker& maker) override;
  void Paint(platform::TCanvas& canvas) override;
  TSize GetContentSize() override;
  // Added virtual operation: nothing in the base.
  virtual void TextChanged() {}

  TKxTextContainer& TextContainer() { return *text_; }
  TKxImageContainer& ImageContainer() { return *image_; }
  const std::string& Text() const { return text_->Text(); }
  void SetText(std::string_view text) { text_->SetText(text); }
  uint8_t ImagePosition() const { return imagePosition_; }
  void SetImagePosition(uint8_t position);
  // The font size in points as last set (re-applied after each change of pixels per inch).
  int32_t FontSize() const { return fontSize_; }
  // The in-place caption editor over the label (needs the label on a shown page).
  void EditCaption();

 protected:
  // The image and text rectangles inside a client rectangle.
  void SplitRect(const TRect& r, TRect& imageRect, TRect& textRect);
  // Sets the font and borders to the page's zoom (restored by EndZoomedText).
  void BeginZoomedText();
  void EndZoomedText();
  int32_t FontPixelsPerInch();

 private:
  void ContainerChanged();
  std::unique_ptr<TKxImageContainer> image_;
  std::unique_ptr<TKxTextContainer> text_;
  int32_t fontSize_ = 10;
  uint8_t imagePosition_ = ripShared;
  bool adjusting_ = false;
  TRect savedBorders_;
};

class TKxReportLabel : public TKxCustomReportLabel {
  KX_CLASS(TKxReportLabel, TKxCustomReportLabel)

 public:
  TKxReportLabel();
  void KeyDown(uint16_t& key, TShiftState shift) override;
  bool EditOnEnter = true;
};

// Band types.
inline constexpr uint8_t rptNone = 0, rptTopRunTitle = 1, rptBottomRunTitle = 2, rptHeader = 3, rptMain = 4,
                         rptFooter = 5, rptLine = 6, rptFirstFooter = 7;

class TKxReportPanel : public TKxReportItem {
  KX_CLASS(TKxReportPanel, TKxReportItem)

 public:
  TKxReportPanel();
  void SaveProperties(TObjMaker& maker) override;
  void LoadProperties(TObjMaker& maker) override;
  void Paint(platform::TCanvas& canvas) override;

  uint8_t PanelType() const { return panelType_; }
  // Requests the parent's arrangement and repaints; a type above 7 raises.
  void SetPanelType(uint8_t type);
  // Sides drawn as dotted design lines (1 left, 2 top, 4 right, 8 bottom); default top and bottom.
  uint8_t DesignLines = fsTop | fsBottom;
  bool HideLastFooter = false;
  bool HideFirstHeader = false;
  std::string DesignCaption;
  int32_t RowNumber = 0;

 private:
  uint8_t panelType_ = rptNone;
};

}  // namespace kx
