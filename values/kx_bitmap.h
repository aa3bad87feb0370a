#pragma once
// Images as cells. Every picture of the system travels and is stored as an image cell (type 4): a
// description, the MD5 of the data, and either a JPEG stream or zlib-compressed 32-bit pixels of one or
// more animation frames (doc/image_cells.md). TKxBitmap decodes such a cell into one pixel buffer,
// encodes a buffer into a cell and resamples a frame. Two more cell types carry images: the image
// resource cell (13, a composite image with its parts) and the image address cell (14, a reference into
// an image store). A ".kxi" file holds one image cell written whole.
// A bitmap is used by one thread at a time.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/cells.h"
#include "foundation/geometry.h"
#include "foundation/md5.h"

namespace kx {

inline constexpr uint8_t CELL_IMAGE = 4;
inline constexpr uint8_t CELL_IMAGE_RESOURCE = 13;
inline constexpr uint8_t CELL_IMAGE_ADDRESS = 14;

inline constexpr int32_t kImageVersion = 514;
inline constexpr uint32_t kImageHeaderSize = 50;       // magic, version, description, MD5
inline constexpr uint32_t kImageDescriptionSize = 26;
// Fields of the image cell's header (offsets from the payload's start).
inline constexpr uint32_t kImageMagicAt = 0;         // "kxi" and a zero byte
inline constexpr uint32_t kImageVersionAt = 4;
inline constexpr uint32_t kImageDescriptionAt = 8;
inline constexpr uint32_t kImageMD5At = 34;          // 16 bytes, the MD5 of the data after the header
// Fields of the description (offsets from its start).
inline constexpr uint32_t kImageWidthAt = 0;
inline constexpr uint32_t kImageHeightAt = 4;
inline constexpr uint32_t kImageFlagsAt = 8;
inline constexpr uint32_t kImageReservedAt = 9;      // 8 bytes
inline constexpr uint32_t kImageFramesAt = 17;
inline constexpr uint32_t kImageSpeedAt = 21;
inline constexpr uint32_t kImageModeAt = 25;

// Description flags.
inline constexpr uint8_t kImageAlpha = 1;  // the fourth pixel byte is an alpha value drawing uses
inline constexpr uint8_t kImageJpeg = 2;   // the data is a JPEG stream

// Animation modes.
inline constexpr uint8_t kAnimStill = 0;
inline constexpr uint8_t kAnimLoop = 1;
inline constexpr uint8_t kAnimBackAndForth = 2;

inline constexpr std::string_view kNotAnImage = "Ячейка не изображение"_cp;
inline constexpr std::string_view kImageVersionUnsupported = "Не поддерживаемая версия изображения"_cp;
inline constexpr std::string_view kImageChecksumMismatch = "Не совпадает контрольная сумма изображения"_cp;
inline constexpr std::string_view kNotAnImageAddress = "Ячейка не является адресом изображения"_cp;
inline constexpr std::string_view kImageDescriptionInvalid = "Неверное описание изображения"_cp;
inline constexpr std::string_view kImageDataSizeInvalid = "Неверный размер данных изображения"_cp;

class EKxImage : public EKxException {
 public:
  using EKxException::EKxException;
};

// The largest pixel buffer a cell may describe (a damaged description must not claim unbounded memory).
inline constexpr int64_t kMaxImagePixelBytes = int64_t{256} << 20;

class TKxBitmap {
 public:
  TKxBitmap() = default;
  explicit TKxBitmap(const TCell* cell) { LoadFromCell(cell); }
  TKxBitmap(const TKxBitmap&) = delete;
  TKxBitmap& operator=(const TKxBitmap&) = delete;

  // Description (an all-zero description is the absence of an image).
  int32_t Width = 0;
  int32_t Height = 0;  // of one frame
  uint8_t Flags = 0;
  std::array<uint8_t, 8> Reserved{};
  int32_t FrameCount = 0;
  int32_t Speed = 0;  // frames per second
  uint8_t Mode = kAnimStill;
  TMD5Digest MD5{};     // read from the cell
  int32_t CurrentFrame = 0;

  // Decodes an image cell. On any error the bitmap is left without pixels and the error passes on.
  void LoadFromCell(const TCell* cell);
  // Encodes the bitmap into a new cell the caller owns.
  PCell ToCell();
  // The kept cell (encoded once when there is none); the bitmap owns it.
  const TCell* GetCell();
  // Drops the kept cell and JPEG picture after the pixels or the description changed.
  void Changed();

  void SetFrameCount(int32_t n);
  // Address of frame i's first pixel; allocates a zeroed buffer first when there is none.
  uint8_t* FramePixels(int32_t i);
  uint8_t* CurrentFramePixels() { return FramePixels(CurrentFrame); }
  bool HasPixels() const { return !pixels_.empty(); }
  int32_t RowBytes() const { return Width * 4; }
  int32_t FrameBytes() const { return Width * Height * 4; }
  // Instance, pixel buffer and kept cell, for cache accounting.
  size_t MemorySize() const;

  // A one-frame bitmap of w x h resampled from the frame; none when a side is below 2 or the result
  // would pass kMaxImagePixelBytes.
  std::unique_ptr<TKxBitmap> Resample(int32_t frame, int32_t w, int32_t h);
  // A one-frame bitmap of w x h enlarged from the frame keeping its edges (EnlargePixels); none when a
  // side is below 2, w x h is smaller than the bitmap in either direction, or the result would pass
  // kMaxImagePixelBytes.
  std::unique_ptr<TKxBitmap> Enlarge(int32_t frame, int32_t w, int32_t h);

  // Encodes the pixels as a 24-bit JPEG at quality 85 and keeps it for ToCell.
  void ToJPEG();
  // Copies a decoded JPEG stream's picture row by row into the pixel buffer.
  void FromJPEG(std::string_view jpeg);
  const std::optional<std::string>& KeptJpeg() const { return jpeg_; }

 private:
  void EnsurePixels();
  int64_t BufferBytes() const;

  std::vector<uint8_t> pixels_;
  TCellPtr cell_;
  std::optional<std::string> jpeg_;
};

// What an image cell's description claims, read from its header without decoding anything, so that a
// reader can weigh a picture before it inflates it.
struct TKxImageDescription {
  int32_t Width = 0;
  int32_t Height = 0;  // of one frame
  int32_t FrameCount = 0;
  uint8_t Flags = 0;
  // Width x height x frames; 0 when a side or the count is below 1 (the decoder judges those).
  int64_t Pixels() const {
    if (Width < 1 || Height < 1 || FrameCount < 1) return 0;
    const __int128 wide = static_cast<__int128>(Width) * Height * FrameCount;
    return wide > INT64_MAX ? INT64_MAX : static_cast<int64_t>(wide);
  }
};
// False for a cell that is no image cell or is shorter than the image header.
bool PeekImageDescription(const TCell* cell, TKxImageDescription& description);

// ---- image address cells (type 14) ----

struct TKxImageAddress {
  int32_t StoreIndex = 0;
  std::string Name;  // Windows-1251; compared case-sensitively
  friend bool operator==(const TKxImageAddress&, const TKxImageAddress&) = default;
};

void SetImageAddress(TKxImageAddress& address, int32_t storeIndex, std::string_view name);
PCell MakeImageAddressCell(const TKxImageAddress& address);
// No cell gives index 0 and an empty name; another type raises EKxImage.
void ReadImageAddressCell(const TCell* cell, TKxImageAddress& address);

// ---- image resource cells (type 13) ----

struct TKxImageResourcePart {
  TRect Rect;      // thousandths of the image's area
  TCellPtr Image;  // the part's image cell; none for a part without an image
};

struct TKxImageResource {
  int32_t Width = 0;
  int32_t Height = 0;
  std::vector<TKxImageResourcePart> Parts;
};

PCell MakeImageResourceCell(const TKxImageResource& resource);
// Raises EKxImage for another type and EKxException for a payload that is not whole.
TKxImageResource ReadImageResourceCell(const TCell* cell);

// ---- ".kxi" files ----

void SaveImageToFile(TKxBitmap& bitmap, const std::string& fileName);
void LoadImageFromFile(TKxBitmap& bitmap, const std::string& fileName);

}  // namespace kx
