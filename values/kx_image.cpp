/*
 * Turns image texts and cells into parts, steps their animation and blends their bitmaps into
 * 32-bit scratch pixels. One global manager owns the stores, the loaded sources, the scaled
 * bitmaps and the scratch buffer, so it has to exist before the first image is constructed. A part
 * takes its source record, and one scaled bitmap per frame, from the manager and hands them back
 * on Reset. GetBitmap yields what BlendInto can mix in with the image's tint, colour table and
 * fade. AnimateStep counts ticks of TickRate and moves the frames that GetBitmap reads.
 */
#include "values/kx_image.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <cmath>
#include <numeric>

#include "foundation/errors.h"
#include "foundation/format.h"

namespace kx {

namespace {

std::unique_ptr<TKxImageMan> imageMan;

[[noreturn]] void KxImageError(std::string_view text) { throw EKxImage(std::string(text)); }

// Rectangles of the parts of an image text by the item's position (0-based, empty items counted).
TRect PartRectOfPosition(size_t position) {
  // Position 0 and positions from 6 on cover the whole area. In "base::::down2" the three empty
  // items still count, so down2 has position 4 and gets {400, 400, 1000, 1000}.
  switch (position) {
    case 1: return {200, 200, 800, 800};
    case 2: return {0, 0, 600, 600};
    case 3: return {400, 0, 1000, 600};
    case 4: return {400, 400, 1000, 1000};
    case 5: return {0, 400, 600, 1000};
    default: return {0, 0, 1000, 1000};
  }
}

}  // namespace

// ---- the image manager ----

TKxImageMan::TKxImageMan()
    : sources_(std::make_unique<TImageSourceMan>()), modify_(std::make_unique<TImageModifyMan>(*sources_)) {}

TKxImageMan::~TKxImageMan() {
  // The modification manager was constructed on the source manager, so it goes first.
  modify_.reset();
  sources_.reset();
}

// Each side grows on its own: 100 x 50 followed by 60 x 80 gives 100 x 80. The result can be
// larger than asked for, so rows must be addressed with its Stride(). Growing zeroes the pixels
// and invalidates pointers into them; otherwise the old contents remain.
TScratchBitmap& TKxImageMan::GetScratchBitmap(int32_t width, int32_t height) {
  if (width > scratch_.Width || height > scratch_.Height) {
    scratch_.Width = std::max(width, scratch_.Width);
    scratch_.Height = std::max(height, scratch_.Height);
    scratch_.Pixels.assign(static_cast<size_t>(scratch_.Width) * static_cast<size_t>(scratch_.Height) * 4, 0);
  }
  return scratch_;
}

int32_t TKxImageMan::IndexOfPrefix(std::string_view prefix) const {
  if (prefix.empty()) return 0;
  // Store indices start at 1, which leaves 0 free to mean "none"; an index without a store is
  // skipped.
  for (int32_t i = 1; i <= StoreCount(); ++i)
    if (const TImageCustomStore* s = StoreAt(i); s && s->Prefix == prefix) return i;
  return 0;
}

void InitImageUnit() {
  if (!imageMan) imageMan = std::make_unique<TKxImageMan>();
}

void DoneImageUnit() { imageMan.reset(); }

TKxImageMan& ImageMan() {
  if (!imageMan) KxImageError("Менеджер изображений не создан"_cp);
  return *imageMan;
}

// Each store where its index is still free: the starter's builder registers them before the program starts.
void RegisterRegistryImageStores() {
  TKxImageMan& man = ImageMan();
  if (!man.StoreAt(2))
    man.RegisterStore(std::make_unique<TImageRegStore>("SystemImages", std::string("Системные иконы"_cp), "sys"), 2);
  if (!man.StoreAt(3))
    man.RegisterStore(
        std::make_unique<TImageRegStore>("ImageCollection", std::string("Коллекция изображений"_cp), "col"), 3);
}

// ---- parts ----

TImagePart::TImagePart(TKxImage* owner) : owner_(owner) {}

TImagePart::~TImagePart() {
  // Reset goes through ImageMan(), which throws when there is no manager, and an exception leaving
  // a destructor ends the program.
  if (imageMan) Reset();
}

void TImagePart::Assign(const TImagePart& other) {
  // SetSource puts the frame back to 0 when the source changes, so the frame is copied after it.
  // Params, the tick counter and the direction are not carried over.
  SetSource(other.source_);
  Rect = other.Rect;
  frame_ = other.frame_;
}

bool TImagePart::IsEmpty() const { return !source_.HasCell() && (source_.StoreIndex == 0 || source_.Name.empty()); }

TKxBitmap* TImagePart::SourceBitmap() {
  if (IsEmpty()) return nullptr;
  if (!loaded_) loaded_ = ImageMan().Sources().GetSource(source_);
  return loaded_->Bitmap.get();
}

void TImagePart::DropModified() {
  // Slots of frames never requested at a size are null and are passed to Release as well.
  for (TModifyRec*& rec : modified_) ImageMan().Modified().Release(rec);
  modified_.clear();
}

TKxBitmap* TImagePart::GetBitmap() {
  const TImageParam size = Params[kSizeItem];
  if (size.Value == 0 && size.Param == 0) {
    DropModified();
    TKxBitmap* bitmap = SourceBitmap();
    // The frame is written into the source bitmap itself, so the bitmap has to be drawn before
    // anything else sets its CurrentFrame.
    if (bitmap && frame_ < bitmap->FrameCount) bitmap->CurrentFrame = frame_;
    return bitmap;
  }
  if (IsEmpty()) return nullptr;
  // Slots are indexed by frame: the first request at frame 3 makes four slots, the first three
  // null.
  if (modified_.size() <= static_cast<size_t>(frame_)) modified_.resize(static_cast<size_t>(frame_) + 1, nullptr);
  TModifyRec*& rec = modified_[frame_];
  // A filled slot is renewed only when the size item differs from the one it was made with;
  // changes to other items of Params do not renew it.
  if (!rec)
    rec = ImageMan().Modified().GetModified(source_, Params, frame_);
  else if (!(rec->Params[kSizeItem] == size))
    rec = ImageMan().Modified().Update(rec, Params);
  if (rec->Bitmap) rec->Bitmap->CurrentFrame = 0;
  return rec->Bitmap.get();
}

void TImagePart::SetAddress(const TKxImageAddress& address) {
  SetSource(TImageSource::OfAddress(address.StoreIndex, address.Name));
}

void TImagePart::SetCell(const TCell* cell) { SetSource(TImageSource::OfCell(cell)); }

void TImagePart::SetSource(const TImageSource& source) {
  // An identical source keeps the frame, the loaded record and the scaled bitmaps.
  if (source_.Identical(source)) return;
  // The copy is completed before Reset, so an exception while making it leaves the part as it was.
  // OfCell receives only the cell, hence the store index and name are put back afterwards.
  TImageSource copy = source.HasCell() && source.MD5 == TMD5Digest{} ? TImageSource::OfCell(source.Cell.get()) : source;
  if (source.HasCell()) {
    copy.StoreIndex = source.StoreIndex;
    copy.Name = source.Name;
  }
  Reset();
  source_ = std::move(copy);
  // The old frame number may not exist in the new source, and the new source can bring another
  // speed or mode, which makes the owner's tick rate stale.
  frame_ = 0;
  if (owner_) owner_->InvalidateTickRate();
  SourceBitmap();
}

void TImagePart::Reset() {
  if (loaded_) ImageMan().Sources().ReleaseSource(loaded_);
  DropModified();
}

PCell TImagePart::GetImageCell() {
  TKxBitmap* bitmap = SourceBitmap();
  return bitmap ? bitmap->ToCell() : nullptr;
}

void TImagePart::SetFrame(int32_t frame) {
  // Setting the current frame again returns before any loading, so frame 0 is accepted even on an
  // empty part that stands at 0.
  if (frame == frame_) return;
  TKxBitmap* bitmap = SourceBitmap();
  if (frame < 0 || !bitmap || frame >= bitmap->FrameCount) KxImageError(kBadFrame);
  frame_ = frame;
}

// ---- images ----

TKxImage::TKxImage() { ++ImageMan().liveImages_; }

TKxImage::~TKxImage() {
  // The parts release their records before the image stops counting as live.
  parts_.clear();
  if (imageMan) --imageMan->liveImages_;
}

std::unique_ptr<TKxImage> TKxImage::CreateFromCell(const TCell* cell) {
  auto image = std::make_unique<TKxImage>();
  image->LoadFromCell(cell);
  return image;
}

std::unique_ptr<TKxImage> TKxImage::CreateFromText(std::string_view text, int32_t defaultStore) {
  auto image = std::make_unique<TKxImage>();
  TImagePart* centre = nullptr;
  size_t position = 0;
  size_t start = 0;
  for (;;) {
    // An item ends at a colon or at the end of the text. Empty items add no part but advance the
    // position; an empty text gives an image without parts.
    const size_t colon = text.find(':', start);
    const std::string_view item = text.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start);
    if (!item.empty()) {
      int32_t store = defaultStore;
      std::string_view name = item;
      // The first ">" ends the prefix. An item such as ">ok" has an empty prefix, which matches no
      // store and raises the error.
      if (const size_t gt = item.find('>'); gt != std::string_view::npos) {
        store = ImageMan().IndexOfPrefix(item.substr(0, gt));
        if (store == 0) throw EKxImage(Format(kBadStorePrefix, {item}));
        name = item.substr(gt + 1);
      }
      TImagePart& part = image->AddPart();
      part.Rect = PartRectOfPosition(position);
      part.SetAddress({store, std::string(name)});
      // The pointer survives later AddPart calls because the vector holds the parts by unique_ptr.
      if (position == 1) centre = &part;
    }
    if (colon == std::string_view::npos) break;
    start = colon + 1;
    ++position;
  }
  // The centre part goes behind the others in the list: "base:mid:a" ends up as base, a, mid.
  if (centre) image->MovePartToEnd(*centre);
  return image;
}

void TKxImage::Assign(const TKxImage& other) {
  // Without this test, clearing the parts would also empty the image being copied from.
  if (&other == this) return;
  Width = other.Width;
  Height = other.Height;
  adjust_ = other.adjust_;
  colorTableValid_ = false;
  parts_.clear();
  for (const auto& p : other.parts_) AddPart().Assign(*p);
  tickRateValid_ = false;
}

std::unique_ptr<TKxImage> TKxImage::Clone() const {
  auto copy = std::make_unique<TKxImage>();
  copy->Assign(*this);
  return copy;
}

TImagePart& TKxImage::GetMainPart() {
  // An empty image gains an empty part here, so the returned reference refers to a real part.
  if (parts_.empty()) AddPart();
  return *parts_.front();
}

TImagePart& TKxImage::GetPart(int32_t i) {
  if (i < 0 || i >= GetPartCount()) RaiseCaseOutOfRange("GetPart");
  return *parts_[i];
}

TImagePart& TKxImage::AddPart() { return InsertPart(GetPartCount()); }

TImagePart& TKxImage::InsertPart(int32_t i) {
  if (i < 0 || i > GetPartCount()) RaiseCaseOutOfRange("InsertPart");
  tickRateValid_ = false;
  return **parts_.insert(parts_.begin() + i, std::make_unique<TImagePart>(this));
}

void TKxImage::DeletePart(int32_t i) {
  if (i < 0 || i >= GetPartCount()) RaiseCaseOutOfRange("DeletePart");
  parts_.erase(parts_.begin() + i);
  tickRateValid_ = false;
}

void TKxImage::MovePartToEnd(TImagePart& part) {
  auto it = std::find_if(parts_.begin(), parts_.end(), [&](const auto& p) { return p.get() == &part; });
  if (it == parts_.end()) return;
  // Ownership is taken out before the erase, which would otherwise destroy the part. References to
  // it stay valid.
  auto moved = std::move(*it);
  parts_.erase(it);
  parts_.push_back(std::move(moved));
}

void TKxImage::SetPartCount(int32_t n) {
  if (n < 0) n = 0;
  while (GetPartCount() < n) AddPart();
  while (GetPartCount() > n) DeletePart(GetPartCount() - 1);
}

TSize TKxImage::GetSize() {
  // Width and Height count only with several parts; a single part reports its source bitmap's
  // natural size, whatever size its Params ask for.
  if (IsMulti()) return {Width, Height};
  if (parts_.empty()) return {0, 0};
  const TKxBitmap* bitmap = parts_.front()->SourceBitmap();
  return bitmap ? TSize{bitmap->Width, bitmap->Height} : TSize{0, 0};
}

void TKxImage::SetAdjustment(int item, int32_t value, int32_t param) {
  if (item < 0 || item >= static_cast<int>(adjust_.size())) RaiseCaseOutOfRange("SetAdjustment");
  // The comparison needs the old value, so it comes before the store. Tint and fade are not part
  // of the colour table and leave it valid.
  if ((item == kGammaItem || item == kBrightnessItem) && !(adjust_[item] == TImageParam{value, param}))
    colorTableValid_ = false;
  adjust_[item] = {value, param};
}

void TKxImage::LoadFromCell(const TCell* cell) {
  switch (GetCellType(cell)) {
    case CELL_IMAGE_ADDRESS: {
      TKxImageAddress address;
      ReadImageAddressCell(cell, address);
      // Only the main part changes; further parts, the size and the adjustments stay.
      GetMainPart().SetAddress(address);
      break;
    }
    case CELL_IMAGE_RESOURCE: {
      TKxImageResource resource = ReadImageResourceCell(cell);
      // The new parts are built aside and swapped in at the end, so an exception from SetCell
      // leaves the image's own parts and size untouched.
      std::vector<std::unique_ptr<TImagePart>> parts;
      for (const auto& rp : resource.Parts) {
        auto part = std::make_unique<TImagePart>(this);
        part->Rect = rp.Rect;
        if (rp.Image) part->SetCell(rp.Image.get());
        parts.push_back(std::move(part));
      }
      parts_ = std::move(parts);
      Width = resource.Width;
      Height = resource.Height;
      tickRateValid_ = false;
      break;
    }
    default: KxImageError(kNotImageResource);
  }
}

// Adjustments, current frames and the parts' Params are not written, so an image read back starts
// with the defaults for them.
PCell TKxImage::SaveToCell() {
  TKxImageResource resource;
  resource.Width = Width;
  resource.Height = Height;
  for (const auto& p : parts_) {
    TKxImageResourcePart rp;
    rp.Rect = p->Rect;
    if (p->Source().HasCell()) {
      // The part's own cell: what it was decoded from, or the bytes as they came when they did not decode.
      rp.Image.reset(CloneCell(p->Source().Cell.get()));
    } else if (TKxBitmap* bitmap = p->SourceBitmap()) {
      // The bitmap owns the cell GetCell returns, so the resource needs a clone of its own.
      rp.Image.reset(CloneCell(bitmap->GetCell()));
    }
    // A part without an image is still written, which keeps its rectangle and its place in the
    // order.
    resource.Parts.push_back(std::move(rp));
  }
  return MakeImageResourceCell(resource);
}

// ---- animation ----

bool TKxImage::IsAnimated() {
  for (const auto& p : parts_)
    if (const TKxBitmap* b = p->SourceBitmap(); b && b->Mode != kAnimStill) return true;
  return false;
}

int32_t TKxImage::TickRate() {
  if (tickRateValid_) return tickRate_;
  int64_t rate = 1;
  for (const auto& p : parts_) {
    const TKxBitmap* b = p->SourceBitmap();
    // A part of speed 0 (or a damaged negative one) never steps and does not count.
    if (!b || b->Mode == kAnimStill || b->Speed <= 0) continue;
    // With speeds 4 and 6 the rate becomes 12, so the parts step every 3 and every 2 ticks. Both
    // operands fit 32 bits, so the 64-bit multiple cannot overflow.
    const int64_t next = std::lcm(rate, int64_t{b->Speed});
    if (next <= INT32_MAX) rate = next;  // beyond, the part steps at the nearest whole interval
  }
  tickRate_ = static_cast<int32_t>(rate);
  tickRateValid_ = true;
  return tickRate_;
}

void TKxImage::AnimateStep() {
  const int32_t rate = TickRate();
  for (const auto& p : parts_) {
    const TKxBitmap* b = p->SourceBitmap();
    if (!b || b->Mode == kAnimStill || b->Speed <= 0 || b->FrameCount < 1) continue;
    // A speed left out of the multiple can exceed the rate and make the quotient 0; such a part
    // then steps on every tick.
    const int32_t interval = std::max(1, rate / b->Speed);
    if (++p->TickCounter < interval) continue;
    p->TickCounter = 0;
    int32_t frame = p->Frame();
    if (b->Mode == kAnimLoop) {
      frame = frame + 1 >= b->FrameCount ? 0 : frame + 1;
    } else if (b->Mode == kAnimBackAndForth) {
      if (b->FrameCount >= 2) {
        // Three frames starting at 0 run 1, 2, 1, 0, 1: the direction turns on reaching an end, so
        // end frames are not repeated. The clamp covers a part placed on the last frame while
        // still moving forward; it stays there for one step and turns.
        frame = std::clamp(frame + p->Direction, 0, b->FrameCount - 1);
        if ((p->Direction > 0 && frame >= b->FrameCount - 1) || (p->Direction < 0 && frame <= 0))
          p->Direction = -p->Direction;
      } else {
        frame = 0;
      }
    }
    // The branches above yield a frame within the count, and an unknown mode leaves it unchanged,
    // so SetFrame does not raise here.
    p->SetFrame(frame);
  }
}

// ---- blending ----

const std::array<uint8_t, 256>* TKxImage::ColorTable() {
  const bool active = adjust_[kGammaItem].Value != 0 || adjust_[kBrightnessItem].Value != 0;
  if (!active) {
    colorTableValid_ = false;
    return nullptr;
  }
  if (!colorTableValid_) {
    const int32_t a = adjust_[kBrightnessItem].Value;
    const int32_t b = adjust_[kGammaItem].Value;
    // The setting becomes an exponent: -128 gives 11, 0 gives 1 and 127 gives 0. At -64 it is 6,
    // so entry 128 drops to 4; at 64 it is about 0.496, so entry 64 rises to 128 (brightness 0).
    const double c = b < 0 ? 1.0 + 10.0 * (-b) / 128.0 : 1.0 - b / 127.0;
    auto clampByte = [](double v) { return static_cast<uint8_t>(std::clamp(std::trunc(v), 0.0, 255.0)); };
    // Entry 0 is set apart because 0 to the power 0 is 1, which would turn black into white at
    // setting 127.
    colorTable_[0] = clampByte(a);
    for (int i = 1; i < 256; ++i) {
      // An exponent of 1 is taken exactly, so that brightness alone moves every entry by a whole offset.
      const double curve = c == 1.0 ? i : 255.0 * std::pow(i / 255.0, c);
      colorTable_[i] = clampByte(a + curve);
    }
    colorTableValid_ = true;
  }
  return &colorTable_;
}

namespace {

struct TBlendParams {
  int32_t G, CB, CG, CR;  // tint weight and colour
  const std::array<uint8_t, 256>* Table;
  bool Alpha, Fade;
  int32_t E;  // fade amount
};

// One row of pixels; the steps an image does not use are compiled out.
template <bool Tint, bool Table, bool Mix>
void BlendRow(const uint8_t* s, uint8_t* d, int32_t n, const TBlendParams& p) {
  for (int32_t c = 0; c < n; ++c, s += 4, d += 4) {
    int32_t B = s[0], G = s[1], R = s[2];
    const int32_t A = s[3];
    if constexpr (Tint) {
      // Weights are parts of 256, so 256 gives the pure tint colour. Weight 64 with tint 255 over
      // 100 gives (16320 + 19200) >> 8 = 138.
      B = (p.G * p.CB + (256 - p.G) * B) >> 8;
      G = (p.G * p.CG + (256 - p.G) * G) >> 8;
      R = (p.G * p.CR + (256 - p.G) * R) >> 8;
    }
    if constexpr (Table) {
      // The mask keeps the index inside the table even if a tint weight outside 0 .. 256 pushed
      // the channel out of byte range.
      B = (*p.Table)[B & 0xFF];
      G = (*p.Table)[G & 0xFF];
      R = (*p.Table)[R & 0xFF];
    }
    if constexpr (Mix) {
      // Opacity in parts of 256; without alpha the pixel starts at the full 256. Alpha 128 with
      // fade 64 gives (192 * 128) >> 8 = 96, and a source of 200 over 40 then becomes 100. Fade
      // 256 leaves the destination colour as it is.
      int32_t o = p.Alpha ? A : 256;
      if (p.Fade) o = ((256 - p.E) * o) >> 8;
      B = ((256 - o) * d[0] + o * B) >> 8;
      G = ((256 - o) * d[1] + o * G) >> 8;
      R = ((256 - o) * d[2] + o * R) >> 8;
    }
    d[0] = static_cast<uint8_t>(B);
    d[1] = static_cast<uint8_t>(G);
    d[2] = static_cast<uint8_t>(R);
    // The fourth byte is copied from the source, not mixed.
    d[3] = static_cast<uint8_t>(A);
  }
}

using TBlendRowFn = void (*)(const uint8_t*, uint8_t*, int32_t, const TBlendParams&);

TBlendRowFn PickBlendRow(bool tint, bool table, bool mix) {
  static constexpr TBlendRowFn rows[8] = {
      BlendRow<false, false, false>, BlendRow<false, false, true>, BlendRow<false, true, false>,
      BlendRow<false, true, true>,   BlendRow<true, false, false>, BlendRow<true, false, true>,
      BlendRow<true, true, false>,   BlendRow<true, true, true>};
  // The bit weights must match the order of the table: tint with mix is 5, the entry
  // BlendRow<true, false, true>.
  return rows[(tint ? 4 : 0) | (table ? 2 : 0) | (mix ? 1 : 0)];
}

}  // namespace

void TKxImage::BlendInto(const TKxBitmap* bitmap, uint8_t* scratch, int32_t stride, int32_t width,
                         int32_t height, int32_t x, int32_t y) {
  // Testing for pixels here matters because CurrentFramePixels allocates a zeroed buffer when
  // there is none, which would alter a bitmap passed as const.
  if (!bitmap || bitmap->Width <= 0 || bitmap->Height <= 0 || !bitmap->HasPixels()) return;
  // A frame outside the count would address memory beyond the pixel buffer.
  if (bitmap->CurrentFrame < 0 || bitmap->CurrentFrame >= bitmap->FrameCount) return;
  TBlendParams p;
  p.Table = ColorTable();
  const bool tint = adjust_[kTintItem].Value != 0;
  p.G = adjust_[kTintItem].Value;
  const int32_t tintColor = adjust_[kTintItem].Param;
  p.CR = tintColor & 0xFF;
  p.CG = (tintColor >> 8) & 0xFF;
  p.CB = (tintColor >> 16) & 0xFF;
  p.Fade = adjust_[kFadeItem].Value != 0;
  p.E = adjust_[kFadeItem].Value;
  p.Alpha = (bitmap->Flags & kImageAlpha) != 0;
  const bool mix = p.Fade || p.Alpha;
  const bool plain = !tint && !p.Table && !mix;
  const TBlendRowFn row = PickBlendRow(tint, p.Table != nullptr, mix);

  const uint8_t* frame = const_cast<TKxBitmap*>(bitmap)->CurrentFramePixels();
  // Clipping in bitmap coordinates: a 16-pixel row at x = -3 in a 20-pixel scratch draws columns 3
  // .. 15, and at x = 10 columns 0 .. 9.
  const int32_t col0 = std::max(0, -x), col1 = std::min(bitmap->Width, width - x);
  const int32_t row0 = std::max(0, -y), row1 = std::min(bitmap->Height, height - y);
  // A negative column count would become a huge size in memcpy. Rows need no such test, since
  // their loop then does not run.
  if (col1 <= col0) return;
  for (int32_t r = row0; r < row1; ++r) {
    const uint8_t* s = frame + static_cast<size_t>(r) * bitmap->RowBytes() + static_cast<size_t>(col0) * 4;
    uint8_t* d = scratch + static_cast<size_t>(y + r) * stride + static_cast<size_t>(x + col0) * 4;
    if (plain)  // every pixel replaces its destination as it is
      std::memcpy(d, s, static_cast<size_t>(col1 - col0) * 4);
    else
      row(s, d, col1 - col0, p);
  }
}

}  // namespace kx
