#include "controls/containers.h"

#include <algorithm>
#include <cmath>

#include "controls/image_draw.h"
#include "foundation/conversion.h"
#include "foundation/errors.h"
#include "foundation/obj_container.h"
#include "foundation/sys_log.h"
#include "platform/ui/desktop_look.h"
#include "values/image_stores.h"

namespace kx {
namespace {

const TSysLog& ContainersLog() {
  static const TSysLog log("KxContainers");
  return log;
}

int32_t RoundInt(double v) { return static_cast<int32_t>(std::lround(v)); }


// Decoded in the frame-information record; a damaged or missing image gives zeros.
const TKxBitmap* MainBitmap(TKxImage* image) {
  if (!image || image->IsEmpty()) return nullptr;
  return image->GetMainPart().SourceBitmap();
}

}  // namespace

// ---- TKxCustomContainer ----

TKxCustomContainer::~TKxCustomContainer() { OnChange = nullptr; }

void TKxCustomContainer::DoChange() {
  if (OnChange) OnChange(this);
}

void TKxCustomContainer::Changed() {
  if (updateCount_ == 0) DoChange();
}

void TKxCustomContainer::EndUpdate(bool changeMade) {
  if (updateCount_ <= 0) throw EKxException(std::string(kUpdateCountBelowZero));
  --updateCount_;
  if (changeMade) pending_ |= 1;
  if (updateCount_ == 0 && (pending_ & 1)) {
    pending_ &= ~1;
    Changed();
  }
}

PCell TKxCustomContainer::SaveToRecord() {
  TObjMaker maker;
  TComponentSaver saver(&maker);
  SaveProperties(saver);
  if (maker.IsEmpty()) return nullptr;
  return maker.ExtractObject(true);
}

void TKxCustomContainer::LoadFromRecord(const TCell* cell) {
  if (!cell) return;
  TObjMaker maker(const_cast<PCell>(cell), false);
  TComponentSaver saver(&maker);
  LoadProperties(saver);
}

// ---- TKxImageContainer ----

namespace {

// True when the picture's size was changed.
bool GiveMainPartSize(TKxImageContainer& icon) {
  TKxImage* image = icon.Image();
  if (!image || !image->IsMulti()) return false;
  const TKxFrameInfo main = icon.GetFrameInfo();
  if (main.Width <= 0 || main.Height <= 0) return false;
  if (image->GetSize() == TSize{main.Width, main.Height}) return false;
  image->SetSize(main.Width, main.Height);
  return true;
}

}  // namespace

TKxImageContainer::TKxImageContainer(std::string_view imageAddr, TKxImageStyle style) {
  image_ = LoadKxImageByName(imageAddr);
  style_ = style;
}

TKxImageContainer::~TKxImageContainer() {
  OnChange = nullptr;
  OnImageChange = nullptr;
  image_.reset();
}

void TKxImageContainer::DoImageChange() {
  if (OnImageChange) OnImageChange(this);
}

void TKxImageContainer::SetImageAddr(std::string_view text) {
  if (text == imageAddr_) return;
  std::string name(text);
  int32_t frame = frameIndex_;
  const size_t hash = text.find('#', 1);
  if (hash != std::string_view::npos) {
    name.assign(text.substr(0, hash));
    frame = StrToInt(std::string(text.substr(hash + 1)));
  }
  SetImage(LoadKxImageByName(name));
  imageAddr_.assign(text);
  SetFrameIndex(frame);
}

void TKxImageContainer::SetImage(std::unique_ptr<TKxImage> image) {
  if (image && image.get() == image_.get()) return;
  if (!image && !image_) return;
  image_ = std::move(image);
  if (sizesComposedIcons_) GiveMainPartSize(*this);
  DoImageChange();
  Changed();
}

void TKxImageContainer::LoadImageFromCell(const TCell* cell) {
  if (!image_) image_ = std::make_unique<TKxImage>();
  image_->LoadFromCell(cell);
  if (sizesComposedIcons_) GiveMainPartSize(*this);
  DoImageChange();
  Changed();
}

void TKxImageContainer::SetSizesComposedIcons(bool value) {
  sizesComposedIcons_ = value;
  if (value && GiveMainPartSize(*this)) Changed();
}

void TKxImageContainer::SetStyle(TKxImageStyle style) {
  if (style == style_) return;
  style_ = style;
  Changed();
}

void TKxImageContainer::SetBorder(int32_t width) {
  if (width == border_) return;
  border_ = width;
  Changed();
}

void TKxImageContainer::SetPixelsPerInch(int32_t value) {
  if (value == ppi_) return;
  ppi_ = value;
  Changed();
}

void TKxImageContainer::SetFrameIndex(int32_t i) {
  if (i == frameIndex_) return;
  const int32_t limited = std::min(i, GetFrameInfo().FrameCount - 1);
  if (limited == frameIndex_) return;
  frameIndex_ = limited;
  Changed();
}

TKxFrameInfo TKxImageContainer::GetFrameInfo() const {
  TKxFrameInfo info;
  const TKxBitmap* b = nullptr;
  try {
    b = MainBitmap(image_.get());
  } catch (const Exception& e) {
    ContainersLog().Write(e.Message);
  }
  if (!b) return info;
  info.Width = b->Width;
  info.Height = b->Height;
  info.FrameCount = b->FrameCount;
  info.Speed = b->Speed;
  info.Mode = b->Mode;
  return info;
}

void TKxImageContainer::Assign(const TKxCustomContainer* other) {
  if (!other) throw EKxException(std::string(kNilPassed));
  auto* o = dynamic_cast<const TKxImageContainer*>(other);
  if (!o || o == this) return;
  SetImage(o->image_ ? o->image_->Clone() : nullptr);
  SetFrameIndex(o->frameIndex_);
}

void TKxImageContainer::Clear() {
  SetImage(nullptr);
  imageAddr_.clear();
}


TSize TKxImageContainer::GetSize(int32_t aw, int32_t ah, int screenPpi) const {
  const TSize size = image_ ? image_->GetSize() : TSize{};
  const int32_t w = size.cx, h = size.cy, k = 2 * border_;
  if (!(style_ & (isStretch | isShrink))) {
    // On the screen the image is drawn at the screen's scale (an icon by its whole factor, see Draw): the
    // room it asks for is the size it is drawn at.
    if (ppi_ != 96 || w <= 0 || h <= 0) return {w + k, h + k};
    if (screenPpi <= 0) screenPpi = platform::ScreenPixelsPerInch();
    if (std::max(w, h) <= kIconSideMax) {
      const int32_t f = std::max(1, screenPpi / platform::kDefaultPixelsPerInch);
      return {w * f + k, h * f + k};
    }
    const double s = double(screenPpi) / platform::kDefaultPixelsPerInch;
    return {RoundInt(w * s) + k, RoundInt(h * s) + k};
  }
  if (!(style_ & isProportional)) return {std::max(aw, k), std::max(ah, k)};
  const double dw = std::max(aw - k, 0), dh = std::max(ah - k, 0);
  const double sx = w > 0 ? dw / w : 0, sy = h > 0 ? dh / h : 0;
  double s = 0;
  if (aw > 0 && ah > 0) s = std::min(sx, sy);
  else if (aw > 0) s = sx;
  else if (ah > 0) s = sy;
  return {aw == 0 ? k + RoundInt(w * s) : k, ah == 0 ? k + RoundInt(h * s) : k};
}

void TKxImageContainer::Draw(platform::TCanvas& canvas, const TRect& rect) {
  if (!image_) return;
  try {
    const TRect r = rect.Inflate(-border_, -border_);
    const TSize size = image_->GetSize();
    const int32_t w = size.cx, h = size.cy;
    // On the screen an icon grows only by whole factors (a 16-pixel icon in a 20-pixel room stays 16
    // pixels, centred; at twice the screen's scale it is 32): a part-pixel stretch blurs or breaks its
    // edges. Drawn at a resolution of the caller's (a zoomed or printed page), sizes follow it exactly.
    const bool screen = ppi_ == 96;
    const bool icon = screen && w > 0 && h > 0 && std::max(w, h) <= kIconSideMax;
    const bool sw = (style_ & isShrink) && r.Width() < w;
    const bool sh = (style_ & isShrink) && r.Height() < h;
    int32_t f, g;
    bool resized = true;
    if ((style_ & isStretch) || sw || sh) {
      f = r.Width();
      g = r.Height();
      if (style_ & isProportional) {
        const double s = (w == 0 || h == 0) ? 0 : std::min(double(r.Width()) / w, double(r.Height()) / h);
        f = RoundInt(w * s);
        g = RoundInt(h * s);
      } else if (!(style_ & isStretch)) {
        if (!sw) f = w;
        if (!sh) g = h;
      }
      if (icon && f >= w && g >= h) {
        // The whole factor the room gives at the plain scale, times the screen's icon factor: a stretched
        // icon looks at twice the scale as it does at the plain one, twice as large, yet never larger
        // than the room. The plain room is the whole room at the plain scale less the border, which is a
        // length of the plain scale (counted in screen pixels, a header of 36 plain pixels whose picture
        // stands once in it at the plain scale had room for four times its side at twice the scale).
        const double scale = platform::ScreenScale();
        const auto plainRoom = [&](int32_t room) {
          return std::max(0, RoundInt(std::floor((room + 2 * border_) / scale)) - 2 * border_);
        };
        const int32_t pw = plainRoom(r.Width()), ph = plainRoom(r.Height());
        if (pw < w || ph < h) {
          // At the plain scale the room shrinks the icon (a check box's glyph in a line of text): it is
          // drawn at that shrunk size grown by the screen's scale, never at its own size.
          int32_t f1 = pw, g1 = ph;
          if (style_ & isProportional) {
            const double s = std::min(double(pw) / w, double(ph) / h);
            f1 = RoundInt(w * s);
            g1 = RoundInt(h * s);
          }
          f = std::min(f, RoundInt(std::max(f1, 1) * scale));
          g = std::min(g, RoundInt(std::max(g1, 1) * scale));
        } else {
          const int32_t plain = std::max(1, std::min(plainRoom(f) / w, plainRoom(g) / h));
          const int32_t k = std::max(1, std::min({f / w, g / h, plain * platform::ScreenIconFactor()}));
          f = w * k;
          g = h * k;
        }
      }
    } else if (style_ & isTopLeft) {
      f = r.Width();
      g = r.Height();
      resized = false;
    } else if (icon) {
      const int32_t k = platform::ScreenIconFactor();
      f = w * k;
      g = h * k;
    } else {
      const double s = screen ? platform::ScreenScale() : ppi_ / 96.0;
      f = RoundInt(w * s);
      g = RoundInt(h * s);
    }
    if (f == w && g == h) resized = false;
    if ((style_ & isAllOrNothing) && (f > r.Width() || g > r.Height())) return;
    int32_t x = rect.Left + (rect.Width() - f) / 2;
    int32_t y = rect.Top + (rect.Height() - g) / 2;
    // The hot look tints the image lightly with the accent: it never turns paler (a paler glyph reads as
    // a disabled one); the active look tints it strongly.
    image_->SetAdjustment(kBrightnessItem, 0, 0);
    const int32_t tint = (style_ & isActiveLook) ? 150 : (style_ & isHotLook) ? kHotImageTint : 0;
    image_->SetAdjustment(kTintItem, tint, tint ? 0xE06828 : 0);
    image_->SetAdjustment(kFadeItem, (style_ & isDisabledLook) ? 150 : 0, 0);
    if (style_ & isPressedLook) {
      ++x;
      ++y;
    }
    if (!image_->IsAnimated()) image_->GetMainPart().SetFrame(frameIndex_);
    if (resized)
      DrawImageInRect(*image_, canvas, {x, y, x + f, y + g});
    else
      DrawImage(*image_, canvas, {x, y});
  } catch (const Exception& e) {
    ContainersLog().Write(e.Message);
  } catch (const std::exception& e) {
    ContainersLog().Write(e.what());
  }
}

void TKxImageContainer::SaveProperties(TComponentSaver& saver) {
  if (ModifiedParts == 0) return;
  saver.SetValue("ModifyFlags", MakeFlagsCell(&ModifiedParts, 1));
  if ((ModifiedParts & mpImage) && image_) saver.SetValue("ImageAddr", image_->SaveToCell());
  if ((ModifiedParts & mpStyle) && style_ != 0) {
    const uint8_t bytes[2] = {static_cast<uint8_t>(style_), static_cast<uint8_t>(style_ >> 8)};
    saver.SetValue("Style", MakeFlagsCell(bytes, 2));
  }
  if (ModifiedParts & mpBorder) saver.SetValue("Border", MakeIntCell(border_));
}

void TKxImageContainer::LoadProperties(TComponentSaver& saver) {
  if (const TCell* c = saver.GetValue("ModifyFlags")) ReadCellInto(c, &ModifiedParts, 1);
  if (ModifiedParts & mpImage) {
    if (const TCell* c = saver.GetValue("ImageAddr")) {
      if (!image_) image_ = std::make_unique<TKxImage>();
      image_->LoadFromCell(c);
    }
  }
  if (ModifiedParts & mpStyle) {
    if (const TCell* c = saver.GetValue("Style")) {
      uint8_t bytes[2];
      ReadCellInto(c, bytes, 2);
      SetStyle(static_cast<TKxImageStyle>(bytes[0] | (bytes[1] << 8)));
    }
  }
  if (ModifiedParts & mpBorder)
    if (const TCell* c = saver.GetValue("Border")) SetBorder(ReadIntCell(c));
}

// ---- unit functions ----

std::unique_ptr<TKxImage> LoadKxImageByName(std::string_view imageAddr) {
  if (imageAddr.empty()) return nullptr;
  try {
    auto image = TKxImage::CreateFromText(imageAddr, 2);
    if (!image || image->IsEmpty() || !MainBitmap(image.get()) || !MainBitmap(image.get())->HasPixels())
      return nullptr;
    return image;
  } catch (const Exception& e) {
    ContainersLog().Write(e.Message);
    return nullptr;
  }
}

void LoadKxImageInto(TKxImage& image, std::string_view imageAddr) {
  if (imageAddr.empty()) return;
  try {
    auto loaded = TKxImage::CreateFromText(imageAddr, 2);
    if (loaded) image.Assign(*loaded);
  } catch (const Exception& e) {
    ContainersLog().Write(e.Message);
  }
}

std::string ComposeImageText(TKxImage& image) {
  std::string names[6];
  bool placed[6] = {};
  for (int32_t i = 0; i < image.GetPartCount(); ++i) {
    TImagePart& part = image.GetPart(i);
    if (part.Source().StoreIndex != 2) throw EKxException(std::string(kNotAllSystemParts));
    const TRect& r = part.Rect;
    int pos = -1;
    if (r == TRect{0, 0, 1000, 1000}) pos = 0;
    else if (r.Left > 0 && r.Top > 0 && r.Right < 1000 && r.Bottom < 1000) pos = 1;
    else if (r.Left == 0 && r.Top == 0 && r.Right < 1000 && r.Bottom < 1000) pos = 2;
    else if (r.Left > 0 && r.Top == 0 && r.Right == 1000 && r.Bottom < 1000) pos = 3;
    else if (r.Left > 0 && r.Top > 0 && r.Right == 1000 && r.Bottom == 1000) pos = 4;
    else if (r.Left == 0 && r.Top > 0 && r.Right < 1000 && r.Bottom == 1000) pos = 5;
    if (pos < 0 || placed[pos]) continue;
    placed[pos] = true;
    names[pos] = part.Source().Name;
  }
  int last = 5;
  while (last >= 0 && names[last].empty()) --last;
  std::string text;
  for (int i = 0; i <= last; ++i) {
    if (i) text += ':';
    text += names[i];
  }
  return text;
}

const TCell* FindContainerRecord(TObjMaker& maker, std::string_view key) {
  const TCell* cell = TComponentSaver::FindValue(maker, key);
  if (!cell) return nullptr;
  if (GetCellType(cell) != CELL_OBJECT) RaiseKxError(kCellTypesDiffer);
  CheckObjectBlock(cell, GetCellSize(cell));
  return cell;
}

}  // namespace kx
