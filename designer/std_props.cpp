/*
 * Holds the values behind the standard properties: setting them, copying them from another
 * property and converting them to and from cells. The scalar and string setters return early on an
 * equal value; otherwise they store first and then call UpdateEditors, so that editors refreshed
 * by it can read the new value. Assign and the cell readers shown here go through SetValue and so
 * share its comparison and notification. Images differ: they are owned objects, replaced and
 * announced on every set.
 */
#include "designer/std_props.h"

#include "foundation/cells.h"
#include "foundation/format.h"
#include "values/atoms.h"

namespace kx::props {

namespace {

constexpr std::string_view kNotFlagsCell = "Ячейка не является набором флагов"_cp;

// Row by row, three columns each: 1, 2, 4 pick the row and 8, 16, 32 the column. Index 5 is 34 =
// 32 + 2, the right cell of the middle row. kTextAlignImages must keep the same order.
constexpr TTextStyle kTextAlignValues[kTextAlignPositions] = {9, 17, 33, 10, 18, 34, 12, 20, 36};
constexpr std::string_view kTextAlignImages[kTextAlignPositions] = {
    "format-up-left", "format-up-center", "format-up-right",   "format-left",      "format-center",
    "format-right",   "format-down-left", "format-down-center", "format-down-right"};

// Accepts T and classes derived from it. The dereference relies on RaisePropTypecast never
// returning.
template <class T>
const T& SameKind(const TComPropCustom& source) {
  const auto* same = dynamic_cast<const T*>(&source);
  if (!same) RaisePropTypecast();
  return *same;
}

}  // namespace

void RaisePropTypecast() { throw EInvalidCast(std::string(kInvalidCastText)); }

// ---- string

TCPropString::TCPropString() { Image = "caption"; }

void TCPropString::SetValue(std::string_view value) {
  if (Value == value) return;
  Value = value;
  UpdateEditors();
}

void TCPropString::Assign(const TComPropCustom& source) { SetValue(SameKind<TCPropString>(source).Value); }
PCell TCPropString::ValueAsCell() const { return MakeStrCell(Value); }
void TCPropString::SetValueFromCell(const TCell* cell) { SetValue(ReadStrCell(cell)); }

// ---- text alignment

TTextStyle TextAlignOfIndex(int32_t index) {
  // An index outside the grid gives 0, which is none of the nine styles.
  return index >= 0 && index < kTextAlignPositions ? kTextAlignValues[index] : 0;
}

// Reduces a style to its grid index; bits outside the mask are ignored. A missing vertical part
// counts as top and a missing horizontal one as left, so 0 gives index 0, while 34 gives row 1,
// column 2 and index 5. If several bits of one direction are set, top wins over centre and left
// over centre.
int32_t IndexOfTextAlign(TTextStyle value) {
  TTextStyle v = value & kTextAlignMask;
  if (!(v & (tsVertAlignCenter | tsVertAlignBottom))) v |= tsVertAlignTop;
  if (!(v & (tsHorizAlignCenter | tsHorizAlignRight))) v |= tsHorizAlignLeft;
  const int32_t row = (v & tsVertAlignTop) ? 0 : (v & tsVertAlignCenter) ? 1 : 2;
  const int32_t column = (v & tsHorizAlignLeft) ? 0 : (v & tsHorizAlignCenter) ? 1 : 2;
  return 3 * row + column;
}

std::string_view TextAlignImage(int32_t index) {
  return index >= 0 && index < kTextAlignPositions ? kTextAlignImages[index] : std::string_view();
}

TCPropTextAlign::TCPropTextAlign() = default;

void TCPropTextAlign::SetValue(TTextStyle value) {
  // Compares the raw styles: 0 and 9 differ here although both map to index 0.
  if (Value == value) return;
  Value = value;
  UpdateEditors();
}


void TCPropTextAlign::Assign(const TComPropCustom& source) {
  // A source of another kind is silently ignored, where the other kinds throw.
  if (const auto* same = dynamic_cast<const TCPropTextAlign*>(&source)) SetValue(same->Value);
}

PCell TCPropTextAlign::ValueAsCell() const {
  // Low byte first, whatever the machine's byte order; SetValueFromCell must reassemble it the
  // same way. 0x0122 becomes 0x22, 0x01.
  const uint8_t bytes[2] = {static_cast<uint8_t>(Value & 0xFF), static_cast<uint8_t>(Value >> 8)};
  return MakeFlagsCell(bytes, sizeof bytes);
}

void TCPropTextAlign::SetValueFromCell(const TCell* cell) {
  if (cell && GetCellType(cell) != CELL_FLAGS) RaiseKxError(kNotFlagsCell);
  uint8_t bytes[2];
  ReadCellInto(cell, bytes, sizeof bytes);  // exactly 2 bytes, else the size mismatch
  SetValue(static_cast<TTextStyle>(bytes[0] | (bytes[1] << 8)));
}

// ---- font name

TCPropTextFont::TCPropTextFont() { Image = "types\\font"; }

void TCPropTextFont::SetValue(std::string_view value) {
  if (Value == value) return;
  Value = value;
  UpdateEditors();
}

void TCPropTextFont::Assign(const TComPropCustom& source) { SetValue(SameKind<TCPropTextFont>(source).Value); }
PCell TCPropTextFont::ValueAsCell() const { return MakeStrCell(Value); }
void TCPropTextFont::SetValueFromCell(const TCell* cell) { SetValue(ReadStrCell(cell)); }

// ---- boolean

TCPropBoolean::TCPropBoolean() {
  Image = "types\\ok";
  AfterConstruction();
}

// Takes the current Image as the off image; an empty Image leaves OffImage as it was. After a
// later change of Image, OffImage follows only if this runs again.
void TCPropBoolean::AfterConstruction() {
  if (!Image.empty()) OffImage = Image;
}

// A true value without an OnImage shows the off image too; the fallback serves when the chosen
// name is empty.
std::string TCPropBoolean::ButtonImage() const {
  const std::string& image = Value && !OnImage.empty() ? OnImage : OffImage;
  return image.empty() ? std::string(kBooleanFallbackImage) : image;
}

void TCPropBoolean::SetValue(bool value) {
  if (Value == value) return;
  Value = value;
  UpdateEditors();
}

void TCPropBoolean::Assign(const TComPropCustom& source) { SetValue(SameKind<TCPropBoolean>(source).Value); }
PCell TCPropBoolean::ValueAsCell() const { return MakeBoolCell(Value ? -1 : 0); }
void TCPropBoolean::SetValueFromCell(const TCell* cell) { SetValue(ReadBoolCell(cell, false)); }

// ---- font size

TCPropFontSize::TCPropFontSize() { Image = "prop_font_size"; }

void TCPropFontSize::SetValue(int32_t value) {
  if (Value == value) return;
  Value = value;
  UpdateEditors();
}

void TCPropFontSize::Assign(const TComPropCustom& source) { SetValue(SameKind<TCPropFontSize>(source).Value); }
PCell TCPropFontSize::ValueAsCell() const { return MakeIntCell(Value); }
void TCPropFontSize::SetValueFromCell(const TCell* cell) { SetValue(ReadIntCell(cell)); }

// ---- integer

TCPropInteger::TCPropInteger() { Image = "types\\NUMBERS 41"; }

void TCPropInteger::SetValue(int32_t value) {
  if (Value == value) return;
  Value = value;
  UpdateEditors();
}

void TCPropInteger::Assign(const TComPropCustom& source) { SetValue(SameKind<TCPropInteger>(source).Value); }
PCell TCPropInteger::ValueAsCell() const { return MakeIntCell(Value); }
void TCPropInteger::SetValueFromCell(const TCell* cell) { SetValue(ReadIntCell(cell)); }

// ---- enumeration

TCPropEnum::TCPropEnum() = default;

// Appends without looking for duplicates and without refreshing editors. The item's fields are
// ordered value, image, caption, unlike the parameters.
void TCPropEnum::AddItem(int32_t value, std::string_view caption, std::string_view image) {
  Items.push_back({value, std::string(image), std::string(caption)});
}


void TCPropEnum::Assign(const TComPropCustom& source) {
  const auto& same = SameKind<TCPropEnum>(source);
  SetValue(same.Value);
  if (&same != this) Items = same.Items;
}

// ---- frame style

TCPropFrameStyle::TCPropFrameStyle() {
  Image = "line_style";
  // Relies on the styles being consecutive numbers: style n gets the image "line_styles#n" and an
  // empty caption.
  for (int32_t style = fsSolid; style <= fsSunken; ++style) AddItem(style, "", Format("line_styles#%d", {style}));
}

// ---- colour

TCPropColor::TCPropColor() { Image = "colors"; }

void TCPropColor::SetValue(platform::TColor value) {
  if (Value == value) return;
  Value = value;
  UpdateEditors();
}

void TCPropColor::Assign(const TComPropCustom& source) { SetValue(SameKind<TCPropColor>(source).Value); }
PCell TCPropColor::ValueAsCell() const { return MakeIntCell(Value); }
void TCPropColor::SetValueFromCell(const TCell* cell) { SetValue(ReadIntCell(cell)); }

// ---- image

TCPropImage::TCPropImage() { Image = "image"; }
// Defined here because destroying the owned image needs the complete TKxImage type.
TCPropImage::~TCPropImage() = default;

// Takes ownership and destroys the previous image, so pointers to it taken earlier dangle. Nothing
// is compared: even null over null updates the editors.
void TCPropImage::SetValue(std::unique_ptr<TKxImage> value) {
  Value = std::move(value);
  UpdateEditors();
}


void TCPropImage::Assign(const TComPropCustom& source) {
  const auto& same = SameKind<TCPropImage>(source);
  // A deep copy keeps the two properties independent. The clone is made before the old image is
  // released, so assigning a property to itself works.
  SetValue(same.Value ? same.Value->Clone() : nullptr);
}

// No image is represented by a null cell, which SetValueFromCell turns back into no image.
PCell TCPropImage::ValueAsCell() const { return Value ? Value->SaveToCell() : nullptr; }

void TCPropImage::SetValueFromCell(const TCell* cell) { SetValue(cell ? TKxImage::CreateFromCell(cell) : nullptr); }

}  // namespace kx::props
