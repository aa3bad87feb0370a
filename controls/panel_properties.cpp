// The custom panel's property record: the keys every panel writes and reads (doc/panel_property_record.md).
#include <string>

#include "controls/custom_panel.h"
#include "foundation/errors.h"
#include "values/component_saver.h"

namespace kx {

using namespace platform;

namespace {

// Frame widths a record may carry: wider frames than this cannot be drawn on any window.
constexpr int32_t kMaxFrameWidth = 4096;
// Coordinates a record may carry: far beyond any screen, and far enough from the integer limits that
// sums of positions and sizes cannot overflow.
constexpr int64_t kMaxCoordinate = int64_t{1} << 24;

// Both ends are allowed. Two accepted values differ by at most 2 to the 25th, so a width or an
// offset worked out from them fits 32 bits.
bool InRange(int64_t v) { return v >= -kMaxCoordinate && v <= kMaxCoordinate; }

// Writes the one-byte form that ReadByteCell insists on.
PCell MakeByteCell(uint8_t v) { return MakeFlagsCell(&v, 1); }

uint8_t ReadByteCell(const TCell* cell) {
  uint8_t v = 0;
  ReadCellInto(cell, &v, 1);  // "Несовпадение размера данных" unless exactly one byte
  return v;
}

[[noreturn]] void RaiseBadValue(std::string_view key) {
  RaiseKxError(std::string(kPanelBadPropertyValue) + std::string(key));
}

}  // namespace

void TKxCustomPanel::SaveProperties(TObjMaker& maker) {
  TComponentSaver saver(&maker);
  if (!(options_ & kpoBoundsNotSaved)) {
    TRect r = BoundsRect();
    // Relative bounds keep only the size: (30, 40, 130, 90) is stored as (0, 0, 100, 50).
    if (options_ & kpoRelativeBounds) r = r.Offset(-r.Left, -r.Top);
    saver.SetValue("BoundsRect", MakeRectCell(r));
  }
  saver.SetValue("Color", MakeIntCell(Color()));
  saver.SetValue("Frame", MakeByteCell(frame_));
  saver.SetValue("FrameColor1", MakeIntCell(frameColor1_));
  saver.SetValue("FrameColor2", MakeIntCell(frameColor2_));
  saver.SetValue("FrameWidth", MakeIntCell(frameWidth_));
  saver.SetValue("Sides", MakeByteCell(sides_));
  saver.SetValue("Cursor", MakeStrCell(cursorName_));
  saver.SetValue("Transparent", MakeBoolCell(Transparent() ? -1 : 0));
  // From here on, keys are written only when they say something: a skin type set or loaded before,
  // client alignment, or anchors other than left and top.
  if (skinTypeStored_) saver.SetValue("SkinType", MakeIntCell(skinType_));
  if (alignClient_) saver.SetValue("AlignClient", MakeBoolCell(-1));
  if (Anchors() != (akLeft | akTop)) saver.SetValue("Anchors", MakeByteCell(Anchors()));
}

void TKxCustomPanel::LoadProperties(TObjMaker& maker) {
  TComponentSaver saver(&maker);
  if (!(options_ & kpoBoundsNotSaved))
    if (const TCell* c = saver.GetValue("BoundsRect")) {
      TRect r = ReadRectCell(c);
      // Checked before any arithmetic, because Offset, Width and Height below rely on the range.
      if (!InRange(r.Left) || !InRange(r.Top) || !InRange(r.Right) || !InRange(r.Bottom)) RaiseBadValue("BoundsRect");
      // Takes the size from the record and the position from the panel: at (10, 20), a stored (0,
      // 0, 100, 50) becomes (10, 20, 110, 70).
      if (options_ & kpoRelativeBounds) r = r.Offset(Left() - r.Left, Top() - r.Top);
      SetBounds(r.Left, r.Top, r.Width(), r.Height());
    }
  if (const TCell* c = saver.GetValue("Color")) SetColor(ReadIntCell(c));
  if (const TCell* c = saver.GetValue("Frame")) {
    const uint8_t v = ReadByteCell(c);
    // Tested before the cast, so no value above the last accepted style reaches SetFrame.
    if (v > fsSunken) RaiseBadValue("Frame");
    SetFrame(static_cast<TFrameStyle>(v));
  }
  if (const TCell* c = saver.GetValue("FrameColor1")) SetFrameColor1(ReadIntCell(c));
  if (const TCell* c = saver.GetValue("FrameColor2")) SetFrameColor2(ReadIntCell(c));
  if (const TCell* c = saver.GetValue("FrameWidth")) {
    const int32_t v = ReadIntCell(c);
    if (v < 0 || v > kMaxFrameWidth) RaiseBadValue("FrameWidth");
    SetFrameWidth(v);
  }
  // Unknown bits are dropped here, not refused as a bad frame style is.
  if (const TCell* c = saver.GetValue("Sides")) SetSides(ReadByteCell(c) & fsAllSides);
  if (const TCell* c = saver.GetValue("Cursor")) SetCursorName(ReadStrCell(c));
  // A missing key counts as false, so loading turns transparency off. AlignClient below works the
  // same way, which fits its being written only when true.
  SetTransparent(ReadBoolCell(saver.GetValue("Transparent"), false));
  if (const TCell* c = saver.GetValue("SkinType")) {
    const int32_t kind = ReadIntCell(c);
    // Remembered so that the next save writes the key back.
    skinTypeStored_ = true;
    // Narrowing alone would turn 256 into 0, a different kind; everything outside a byte becomes
    // 255 instead.
    SetSkinType(static_cast<uint8_t>(kind < 0 || kind > 255 ? 255 : kind));  // unknown kinds raise
  }
  SetAlignClient(ReadBoolCell(saver.GetValue("AlignClient"), false));
  if (const TCell* c = saver.GetValue("Anchors")) SetAnchors(ReadByteCell(c) & (akLeft | akTop | akRight | akBottom));
}

}  // namespace kx
