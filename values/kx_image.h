#pragma once
// Images as controls draw them. A TKxImage is one or more parts, each a source image (an image in a
// store, or an image cell held in memory) placed in a rectangle given in thousandths of the image's
// area, with an animation frame of its own. Controls name images by text: parts separated by colons,
// each optionally prefixed by a store prefix and ">" ("res>ok", "list:new", "base::::down2"). Drawing
// goes through one shared 32-bit scratch bitmap: the background is copied in when needed, each part is
// scaled to its rectangle (the modification cache keeps the scaled bitmaps), faded, tinted and put
// through a colour table, then the scratch goes back to the canvas (DrawImage, controls/image_draw.h).
//
// TKxImageMan is the one global image manager: it owns the source and modification managers, the
// scratch bitmap and the count of live images. InitImageUnit makes it, DoneImageUnit frees it (with its
// stores); images must not outlive it. Everything here runs on the user-interface thread.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/cells.h"
#include "foundation/geometry.h"
#include "values/image_stores.h"
#include "values/kx_bitmap.h"

namespace kx {

inline constexpr std::string_view kBadStorePrefix = "Неверный префикс хранилища в имени \"%s\""_cp;
inline constexpr std::string_view kBadFrame = "Попытка установить недопустимый номер кадра"_cp;
inline constexpr std::string_view kNotImageResource = "Ячейка не является ресурсом изображения"_cp;

// Adjustment items of an image (value, parameter).
inline constexpr int kFadeItem = 0;        // fade amount 0 .. 256
inline constexpr int kTintItem = 1;        // tint weight 0 .. 256, tint colour 0x00BBGGRR
inline constexpr int kGammaItem = 3;       // gamma setting -128 .. 127
inline constexpr int kBrightnessItem = 4;  // brightness offset

class TKxImage;

class TImagePart {
 public:
  explicit TImagePart(TKxImage* owner);
  ~TImagePart();
  TImagePart(const TImagePart&) = delete;
  TImagePart& operator=(const TImagePart&) = delete;

  // Source, rectangle and frame.
  void Assign(const TImagePart& other);
  // The bitmap to draw: with item 5 at 0, 0 the source bitmap at the part's frame; otherwise the frame
  // resampled to item 5's size (none when the source or the target is below 2 x 2).
  TKxBitmap* GetBitmap();
  // No in-memory cell, and the store index is 0 or the name empty.
  bool IsEmpty() const;
  // The source bitmap (loaded first); none for a part without a source.
  TKxBitmap* SourceBitmap();
  TKxImageSource GetSource() const { return source_; }
  const TImageSource& Source() const { return source_; }
  void SetAddress(const TKxImageAddress& address);
  void SetCell(const TCell* cell);
  void SetSource(const TImageSource& source);
  // Releases the loaded source and the modified bitmaps.
  void Reset();
  // A new cell from the source bitmap's ToCell; none for a part without a source.
  PCell GetImageCell();
  int32_t Frame() const { return frame_; }
  // Raises EKxImage kBadFrame for a frame outside the source bitmap's frames.
  void SetFrame(int32_t frame);

  TRect Rect{0, 0, 1000, 1000};  // thousandths of the image's area
  TImageParams Params{};         // item 5: width and height at which the part is drawn (0, 0 natural)
  int32_t TickCounter = 0;
  int32_t Direction = 1;

 private:
  void DropModified();

  TKxImage* owner_;
  TImageSource source_;
  TSourceRec* loaded_ = nullptr;
  std::vector<TModifyRec*> modified_;  // one per frame index
  int32_t frame_ = 0;
};

class TKxImage {
 public:
  TKxImage();
  virtual ~TKxImage();
  TKxImage(const TKxImage&) = delete;
  TKxImage& operator=(const TKxImage&) = delete;

  static std::unique_ptr<TKxImage> CreateFromCell(const TCell* cell);
  // Reads an image text; a name without a prefix is looked up in the default store. Raises EKxImage
  // kBadStorePrefix with the whole item for a prefix no store has.
  static std::unique_ptr<TKxImage> CreateFromText(std::string_view text, int32_t defaultStore);

  void Assign(const TKxImage& other);
  std::unique_ptr<TKxImage> Clone() const;
  bool IsEmpty() const { return parts_.empty(); }
  bool IsMulti() const { return parts_.size() > 1; }
  TImagePart& GetMainPart();
  int32_t GetPartCount() const { return static_cast<int32_t>(parts_.size()); }
  TImagePart& GetPart(int32_t i);  // 0-based
  TImagePart& AddPart();
  TImagePart& InsertPart(int32_t i);
  void DeletePart(int32_t i);
  void MovePartToEnd(TImagePart& part);
  void SetPartCount(int32_t n);

  // With several parts the image's size; otherwise the main part's bitmap width and frame height.
  TSize GetSize();
  void SetSize(int32_t width, int32_t height) {
    Width = width;
    Height = height;
  }
  void SetAdjustment(int item, int32_t value, int32_t param);
  const TImageParams& Adjustments() const { return adjust_; }

  // An address cell (14) becomes the main part's address; a resource cell (13) replaces size and parts;
  // another cell raises EKxImage kNotImageResource. A cell that does not read changes nothing.
  void LoadFromCell(const TCell* cell);
  // The image resource cell: size, parts, each part's rectangle and source image cell.
  PCell SaveToCell();

  bool IsAnimated();
  // Least common multiple of the animated parts' speeds, from 1; parts of speed 0 or less do not count.
  int32_t TickRate();
  void AnimateStep();
  void InvalidateTickRate() { tickRateValid_ = false; }

  // Blends a bitmap's drawing frame into the scratch pixels at (x, y) with this image's adjustments.
  // The scratch is `stride` bytes a row and `width` x `height` pixels; what falls outside is cut off.
  void BlendInto(const TKxBitmap* bitmap, uint8_t* scratch, int32_t stride, int32_t width, int32_t height,
                 int32_t x, int32_t y);
  // The colour table (built on demand); none when items 3 and 4 are inactive.
  const std::array<uint8_t, 256>* ColorTable();

  int32_t Width = 64;
  int32_t Height = 64;

 private:
  std::vector<std::unique_ptr<TImagePart>> parts_;
  TImageParams adjust_{};
  std::array<uint8_t, 256> colorTable_{};
  bool colorTableValid_ = false;
  bool hasColorTable_ = false;
  int32_t tickRate_ = 1;
  bool tickRateValid_ = false;
};

// The shared scratch bitmap: 32-bit pixels (B, G, R, A), rows of Width pixels.
struct TScratchBitmap {
  int32_t Width = 0;
  int32_t Height = 0;
  std::vector<uint8_t> Pixels;
  int32_t Stride() const { return Width * 4; }
};

class TKxImageMan {
 public:
  TKxImageMan();
  ~TKxImageMan();

  // Grown to at least width x height, never shrunk.
  TScratchBitmap& GetScratchBitmap(int32_t width, int32_t height);
  // The first registered store whose prefix equals the text (case-sensitive); 0 when none.
  int32_t IndexOfPrefix(std::string_view prefix) const;
  int32_t StoreCount() const { return sources_->StoreCount(); }
  TImageCustomStore* StoreAt(int32_t index) const { return sources_->StoreAt(index); }
  void RegisterStore(std::unique_ptr<TImageCustomStore> store, int32_t index) {
    sources_->RegisterStore(std::move(store), index);
  }
  TImageSourceMan& Sources() { return *sources_; }
  TImageModifyMan& Modified() { return *modify_; }
  int32_t LiveImages() const { return liveImages_; }

 private:
  friend class TKxImage;
  TScratchBitmap scratch_;
  std::unique_ptr<TImageSourceMan> sources_;
  std::unique_ptr<TImageModifyMan> modify_;
  int32_t liveImages_ = 0;
};

// Makes the global image manager (once); DoneImageUnit frees it with its stores.
void InitImageUnit();
void DoneImageUnit();
// The global image manager; EKxImage when the unit is not started.
TKxImageMan& ImageMan();

// Registers the registry image stores 2 ("sys", "SystemImages") and 3 ("col", "ImageCollection").
void RegisterRegistryImageStores();

}  // namespace kx
