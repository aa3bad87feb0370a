#pragma once
// Content containers: controls keep their text and image in containers that hold the content, draw it
// into a rectangle, compute the size it needs, report changes (OnChange, with BeginUpdate/EndUpdate
// nesting) and save only the parts marked as modified into a property record
// (values/component_saver.h). TKxImageContainer is the image content: an image addressed by name and
// frame ("res>ok#2"), drawn with style flags, an inner border and a scale.
//
// Image container record (keys of the property record):
//   "ModifyFlags"  FLAGS, 1 byte   the modified parts (1 image, 2 style, 4 border); written when not 0
//   "ImageAddr"    image cell      the image, all parts; written with part 1 when there is an image
//   "Style"        FLAGS, 2 bytes  the style; written with part 2 when not 0
//   "Border"       INT             the border; written with part 4
// Parts not marked modified are neither written nor read: they stay as the control's code set them.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/component.h"
#include "platform/kx_object.h"
#include "platform/ui/graphics.h"
#include "values/component_saver.h"
#include "values/kx_image.h"

namespace kx {

inline constexpr std::string_view kUpdateCountBelowZero = "Счетчик меньше нуля"_cp;
inline constexpr std::string_view kNilPassed = "Передан nil"_cp;
inline constexpr std::string_view kNotAllSystemParts = "Все части изображения должны быть из системного хранилища"_cp;

class TKxCustomContainer : public TObject {
  KX_CLASS(TKxCustomContainer, TObject)

 public:
  TKxCustomContainer() = default;
  ~TKxCustomContainer() override;

  virtual void DoChange();
  virtual void SaveProperties(TComponentSaver&) {}
  virtual void LoadProperties(TComponentSaver&) {}
  virtual void Draw(platform::TCanvas&, const TRect&) {}
  virtual void Clear() {}
  virtual bool IsEmpty() const { return true; }
  virtual void Assign(const TKxCustomContainer*) {}

  // DoChange when no update is open.
  void Changed();
  void BeginUpdate() { ++updateCount_; }
  // "Счетчик меньше нуля" below zero; a reported change runs Changed once when the count reaches 0.
  void EndUpdate(bool changeMade = false);
  int UpdateCount() const { return updateCount_; }

  // The property record (caller owns it), or none when nothing was written.
  PCell SaveToRecord();
  void LoadFromRecord(const TCell* cell);

  platform::TNotifyEvent OnChange;

 private:
  int32_t updateCount_ = 0;
  uint8_t pending_ = 0;
};

// Style bits of an image container.
using TKxImageStyle = uint16_t;
inline constexpr TKxImageStyle isStretch = 0x1, isShrink = 0x2, isAllOrNothing = 0x4, isProportional = 0x8,
                               isTopLeft = 0x10, isHotLook = 0x20, isPressedLook = 0x40, isDisabledLook = 0x80,
                               isActiveLook = 0x100;
// The weight (of 256) of the accent tint of the hot look.
inline constexpr int32_t kHotImageTint = 40;
// Modified parts.
inline constexpr uint8_t mpImage = 1, mpStyle = 2, mpBorder = 4;

// Frame information of an image's main part (all zero without an image).
struct TKxFrameInfo {
  int32_t Width = 0, Height = 0, FrameCount = 0, Speed = 0;
  uint8_t Mode = 0;
};

class TKxImageContainer : public TKxCustomContainer {
  KX_CLASS(TKxImageContainer, TKxCustomContainer)

 public:
  TKxImageContainer() = default;
  TKxImageContainer(std::string_view imageAddr, TKxImageStyle style);  // CreateWithImage
  ~TKxImageContainer() override;

  virtual void DoImageChange();
  void SaveProperties(TComponentSaver& saver) override;
  void LoadProperties(TComponentSaver& saver) override;
  void Draw(platform::TCanvas& canvas, const TRect& rect) override;
  void Clear() override;
  bool IsEmpty() const override { return !image_; }
  // "Передан nil" for none; a container of another kind changes nothing.
  void Assign(const TKxCustomContainer* other) override;

  // "name#frame" selects a frame; a text starting with "#" is a name.
  void SetImageAddr(std::string_view text);
  const std::string& ImageAddr() const { return imageAddr_; }
  TKxImage* Image() const { return image_.get(); }
  void SetImage(std::unique_ptr<TKxImage> image);
  void LoadImageFromCell(const TCell* cell);
  TKxImageStyle Style() const { return style_; }
  void SetStyle(TKxImageStyle style);
  int32_t Border() const { return border_; }
  void SetBorder(int32_t width);
  int32_t PixelsPerInch() const { return ppi_; }
  void SetPixelsPerInch(int32_t value);
  int32_t FrameIndex() const { return frameIndex_; }
  // Limited to the frame count − 1 (−1 at most without an image).
  void SetFrameIndex(int32_t i);
  TKxFrameInfo GetFrameInfo() const;
  // Unstretched on the screen, the size is the one drawn at `screenPpi` (0: the screen's own): a control
  // that has not yet taken the screen's scale measures its picture at its own.
  TSize GetSize(int32_t availableWidth, int32_t availableHeight, int screenPpi = 0) const;
  // A picture made of parts has no size of its own (its parts stand at fractions of whatever room it is
  // drawn in): stretched over an icon's room it fills it to the edges. A container drawing into an
  // icon's room (a menu item's, a tool button's, a tree item's, a header's icon) gives every such picture
  // it is set its main part's size, so it is drawn as a single icon is: at that size, grown by the
  // screen's icon factor, centred. A single picture, or one whose main part has no pixels, is left alone.
  bool SizesComposedIcons() const { return sizesComposedIcons_; }
  void SetSizesComposedIcons(bool value);

  uint8_t ModifiedParts = 0;
  platform::TNotifyEvent OnImageChange;

 private:
  TKxImageStyle style_ = 0;
  int32_t border_ = 0;
  int32_t frameIndex_ = 0;
  int32_t ppi_ = 96;
  bool sizesComposedIcons_ = false;
  std::string imageAddr_;
  std::unique_ptr<TKxImage> image_;
};

// The nested record of a container under the key of a control's property record, or null when the key
// is missing. The outer record's check does not look inside nested containers, so this one is checked
// whole first: a cell that is no object raises "Типы ячеек не совпадают", a damaged one the check's error.
const TCell* FindContainerRecord(TObjMaker& maker, std::string_view key);

// None for an empty text or one that cannot be loaded (default store: "sys").
std::unique_ptr<TKxImage> LoadKxImageByName(std::string_view imageAddr);
// Loads the text into an existing image, ignoring failures; empty text does nothing.
void LoadKxImageInto(TKxImage& image, std::string_view imageAddr);
// The text form of a composite image made of "sys" images only (whole:centre:top-left:top-right:
// bottom-right:bottom-left, trailing empty positions dropped).
std::string ComposeImageText(TKxImage& image);

}  // namespace kx
