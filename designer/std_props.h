#pragma once
// The standard property kinds: string, text alignment, font name, boolean, font size, integer,
// enumeration, frame style, colour and image. Each holds one value, refreshes its editors when a setter
// stores a different value (strings compared exactly; the image setter always replaces and refreshes),
// converts the value to and from a cell (the storage form outside the component) and makes one editor
// for a property-grid row and one for the property toolbar (designer/std_prop_editors.h, which also
// defines the Create...Editor operations, so that the kinds do not depend on their editors' controls).
//
// Editors store the user's value straight into the public value field (not through the setter, so that
// their own ShowValue is not run again) and then call NotifyChange.
//
// Cells: STR for texts, INT for integers, sizes, enumerations and colours, BOOL written as 0 or -1 (no
// cell reads as false), a FLAGS cell of exactly 2 bytes for a text alignment, an image-resource cell
// for an image (none for no image). A cell of another type raises the cell reader's error.
//
// Assign copies from a property of the same kind (a descendant counts) and raises EInvalidCast for any
// other class, except the text alignment, which ignores other classes.
//
// User-interface thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "controls/skins.h"
#include "controls/text_container.h"
#include "designer/property_framework.h"
#include "platform/color.h"
#include "values/kx_image.h"

namespace kx::props {

inline constexpr std::string_view kBooleanFallbackImage = "res>ok";

// Raises EInvalidCast "Invalid class typecast".
[[noreturn]] void RaisePropTypecast();

class TCPropString : public TComPropCustom {
  KX_CLASS(TCPropString, TComPropCustom)

 public:
  TCPropString();
  void SetValue(std::string_view value);
  TComPropEditor* CreateListEditor() override;
  TComPropEditor* CreateToolbarEditor() override;
  void Assign(const TComPropCustom& source) override;
  PCell ValueAsCell() const override;
  void SetValueFromCell(const TCell* cell) override;

  std::string Value;
};

// The nine positions of a text alignment, row by row (top, centre, bottom) and left to right.
inline constexpr int32_t kTextAlignPositions = 9;
inline constexpr TTextStyle kTextAlignMask = tsVertAlignTop | tsVertAlignCenter | tsVertAlignBottom |
                                             tsHorizAlignLeft | tsHorizAlignCenter | tsHorizAlignRight;
// The value of a position; 0 outside 0 .. 8.
TTextStyle TextAlignOfIndex(int32_t index);
// The position of a value: only the six alignment bits count, top and left stand in for a missing
// vertical or horizontal flag, and the first flag set of each direction wins (0 and 3 give 0, 48 gives 1).
int32_t IndexOfTextAlign(TTextStyle value);
// The image of a position; empty outside 0 .. 8.
std::string_view TextAlignImage(int32_t index);

class TCPropTextAlign : public TComPropCustom {
  KX_CLASS(TCPropTextAlign, TComPropCustom)

 public:
  TCPropTextAlign();
  void SetValue(TTextStyle value);
  TComPropEditor* CreateListEditor() override;
  TComPropEditor* CreateToolbarEditor() override;
  // Copies from another text alignment; any other class is ignored.
  void Assign(const TComPropCustom& source) override;
  PCell ValueAsCell() const override;
  // A FLAGS cell of exactly 2 bytes; another size (or none) raises "Несовпадение размера данных",
  // another type the flags reader's error.
  void SetValueFromCell(const TCell* cell) override;

  TTextStyle Value = 0;
};

class TCPropTextFont : public TComPropCustom {
  KX_CLASS(TCPropTextFont, TComPropCustom)

 public:
  TCPropTextFont();
  void SetValue(std::string_view value);
  TComPropEditor* CreateListEditor() override;
  TComPropEditor* CreateToolbarEditor() override;
  void Assign(const TComPropCustom& source) override;
  PCell ValueAsCell() const override;
  void SetValueFromCell(const TCell* cell) override;

  std::string Value;
};

// OffImage and OnImage are what its toolbar button shows for false and true: OnImage when true and set,
// else OffImage, else "res>ok". OffImage takes the property's image at construction when that is not
// empty; OnImage stays empty until an adapter sets it.
class TCPropBoolean : public TComPropCustom {
  KX_CLASS(TCPropBoolean, TComPropCustom)

 public:
  TCPropBoolean();
  void SetValue(bool value);
  TComPropEditor* CreateListEditor() override;
  TComPropEditor* CreateToolbarEditor() override;
  // The value only.
  void Assign(const TComPropCustom& source) override;
  PCell ValueAsCell() const override;
  void SetValueFromCell(const TCell* cell) override;
  void AfterConstruction() override;
  // The image the toolbar button shows for the value now held.
  std::string ButtonImage() const;

  bool Value = false;
  std::string OffImage;
  std::string OnImage;
};

class TCPropFontSize : public TComPropCustom {
  KX_CLASS(TCPropFontSize, TComPropCustom)

 public:
  TCPropFontSize();
  void SetValue(int32_t value);
  TComPropEditor* CreateListEditor() override;
  TComPropEditor* CreateToolbarEditor() override;
  void Assign(const TComPropCustom& source) override;
  PCell ValueAsCell() const override;
  void SetValueFromCell(const TCell* cell) override;

  int32_t Value = 0;
};

// The sizes the toolbar's font size combo offers, in points.
inline constexpr int32_t kFontSizes[] = {6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 18, 20, 22, 24,
                                         26, 28, 32, 36, 40, 44, 48, 54, 60, 66, 72, 80, 88, 96};

class TCPropInteger : public TComPropCustom {
  KX_CLASS(TCPropInteger, TComPropCustom)

 public:
  TCPropInteger();
  void SetValue(int32_t value);
  TComPropEditor* CreateListEditor() override;
  TComPropEditor* CreateToolbarEditor() override;
  void Assign(const TComPropCustom& source) override;
  PCell ValueAsCell() const override;
  void SetValueFromCell(const TCell* cell) override;

  int32_t Value = 0;
};

struct TPropEnumRec {
  int32_t Value = 0;
  std::string Image;
  std::string Caption;
};

// An integer chosen among items (value, caption, image) kept in the order added.
class TCPropEnum : public TCPropInteger {
  KX_CLASS(TCPropEnum, TCPropInteger)

 public:
  TCPropEnum();
  // Appends an item; an empty caption or image is allowed.
  void AddItem(int32_t value, std::string_view caption, std::string_view image);
  TComPropEditor* CreateListEditor() override;
  TComPropEditor* CreateToolbarEditor() override;
  // The value, then the source's items replace the own ones.
  void Assign(const TComPropCustom& source) override;

  std::vector<TPropEnumRec> Items;
};

// A frame style 0 .. 6 (fsSolid .. fsSunken) offered as seven items drawn "line_styles#0" .. "#6".
class TCPropFrameStyle : public TCPropEnum {
  KX_CLASS(TCPropFrameStyle, TCPropEnum)

 public:
  TCPropFrameStyle();
  uint8_t GetFrameStyle() const { return static_cast<uint8_t>(Value); }
  void SetFrameStyle(uint8_t style) { SetValue(style); }
};

// A colour of the platform's form (a plain colour: red in the low byte, then green, then blue).
class TCPropColor : public TComPropCustom {
  KX_CLASS(TCPropColor, TComPropCustom)

 public:
  TCPropColor();
  void SetValue(platform::TColor value);
  TComPropEditor* CreateListEditor() override;
  TComPropEditor* CreateToolbarEditor() override;
  void Assign(const TComPropCustom& source) override;
  PCell ValueAsCell() const override;
  void SetValueFromCell(const TCell* cell) override;

  platform::TColor Value = 0;
};

// An image, owned, possibly none. It has no toolbar editor.
class TCPropImage : public TComPropCustom {
  KX_CLASS(TCPropImage, TComPropCustom)

 public:
  TCPropImage();
  ~TCPropImage() override;
  // Always replaces (freeing the image held) and always refreshes the editors.
  void SetValue(std::unique_ptr<TKxImage> value);
  TComPropEditor* CreateListEditor() override;
  TComPropEditor* CreateToolbarEditor() override { return nullptr; }
  // A copy of the source's image.
  void Assign(const TComPropCustom& source) override;
  // The image as an image-resource cell; none without an image.
  PCell ValueAsCell() const override;
  // A new image loaded from the cell; none for no cell.
  void SetValueFromCell(const TCell* cell) override;

  std::unique_ptr<TKxImage> Value;
};

}  // namespace kx::props
