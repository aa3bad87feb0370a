/*
 * Keeps the frames of an image as one block of 32-bit pixels and converts between that block,
 * image cells and JPEG streams. EnsurePixels makes the block on demand from Width, Height and
 * FrameCount, while cell_ and jpeg_ hold encoded forms. Code that edits pixels or fields must call
 * Changed, or GetCell goes on returning the old cell. LoadFromCell checks and decodes a cell
 * before it sets the fields, and ToCell writes the same layout back. The free functions pack image
 * addresses and image resources into cells, read them back, and move whole images to and from
 * files.
 */
#include "values/kx_bitmap.h"

#include <cstdint>
#include <cstring>

#include "foundation/zstream.h"
#include "platform/byte_order.h"
#include "values/jpeg_codec.h"
#include "values/resample.h"

namespace kx {

namespace {

constexpr int kJpegQuality = 85;
constexpr int kBestCompression = 3;  // level index of zlib's level 9

[[noreturn]] void BitmapError(std::string_view text) { throw EKxImage(std::string(text)); }

}  // namespace

// A product beyond 64 bits is reported as INT64_MAX, so comparisons with kMaxImagePixelBytes still
// refuse it.
int64_t TKxBitmap::BufferBytes() const {
  // Formed wide: the product of three 32-bit sides can pass 64 bits.
  const __int128 wide = static_cast<__int128>(Width) * Height * 4 * FrameCount;
  if (wide > INT64_MAX) return INT64_MAX;
  return static_cast<int64_t>(wide);
}

// Existing pixels are left alone, so setting Width or Height later does not resize them. New
// pixels are all zero. An image with a zero side or no frames keeps an empty block, which callers
// have to expect.
void TKxBitmap::EnsurePixels() {
  if (!pixels_.empty()) return;
  const int64_t bytes = BufferBytes();
  if (Width < 0 || Height < 0 || FrameCount < 0 || bytes > kMaxImagePixelBytes)
    BitmapError(kImageDescriptionInvalid);
  pixels_.assign(static_cast<size_t>(bytes), 0);
}

// The next GetCell encodes again. For an image with the JPEG flag that means a fresh lossy pass
// over the current pixels.
void TKxBitmap::Changed() {
  cell_.reset();
  jpeg_.reset();
}

void TKxBitmap::SetFrameCount(int32_t n) {
  if (n < 0) BitmapError(kImageDescriptionInvalid);
  FrameCount = n;
  // Frames lie one after another, so resizing adds zeroed frames at the end or cuts the last ones.
  // Without pixels only the count changes, and EnsurePixels sizes the block later.
  if (!pixels_.empty()) {
    const int64_t bytes = BufferBytes();
    if (bytes > kMaxImagePixelBytes) BitmapError(kImageDescriptionInvalid);
    pixels_.resize(static_cast<size_t>(bytes), 0);
  }
  // With no frames left CurrentFrame is 0 as well, so 0 does not prove that a frame exists.
  if (CurrentFrame >= FrameCount) CurrentFrame = 0;
  Changed();
}

uint8_t* TKxBitmap::FramePixels(int32_t i) {
  EnsurePixels();
  // The empty test catches images with a zero side, where the index may be in range but there are
  // no bytes to point at. The pointer returned below holds until the block is resized or replaced.
  if (i < 0 || i >= FrameCount || pixels_.empty()) RaiseCaseOutOfRange("FramePixels");
  return pixels_.data() + static_cast<size_t>(i) * FrameBytes();
}

size_t TKxBitmap::MemorySize() const {
  return sizeof(TKxBitmap) + pixels_.size() + (cell_ ? GetCellSize(cell_.get()) : 0);
}

void TKxBitmap::LoadFromCell(const TCell* cell) {
  // clear alone keeps the capacity; shrinking asks for the old block to be given back before the
  // new one is decoded, so that both need not be held at once.
  pixels_.clear();
  pixels_.shrink_to_fit();
  jpeg_.reset();
  if (GetCellType(cell) != CELL_IMAGE) BitmapError(kNotAnImage);
  const uint32_t size = GetCellDataSize(cell);
  // Every fixed offset read below lies inside the header, and dataSize cannot wrap below zero
  // after this test.
  if (size < kImageHeaderSize) BitmapError(kImageDescriptionInvalid);
  const uint8_t* p = GetCellData(cell);
  if (DecodeFixedSigned32(p + kImageVersionAt) >= 515) BitmapError(kImageVersionUnsupported);

  const uint8_t* d = p + kImageDescriptionAt;
  const int32_t width = DecodeFixedSigned32(d + kImageWidthAt);
  const int32_t height = DecodeFixedSigned32(d + kImageHeightAt);
  const uint8_t flags = d[kImageFlagsAt];
  std::array<uint8_t, 8> reserved;
  std::memcpy(reserved.data(), d + kImageReservedAt, 8);
  const int32_t frames = DecodeFixedSigned32(d + kImageFramesAt);
  const int32_t speed = DecodeFixedSigned32(d + kImageSpeedAt);
  const uint8_t mode = d[kImageModeAt];

  TMD5Digest stored;
  std::memcpy(stored.data(), p + kImageMD5At, 16);
  const uint8_t* data = p + kImageHeaderSize;
  const size_t dataSize = size - kImageHeaderSize;
  // The check sum covers only the encoded data after the header, so a damaged width, height or
  // frame count gets past it and needs the checks below.
  if (MD5OfBuffer(data, dataSize) != stored) BitmapError(kImageChecksumMismatch);

  // 0 x 0 with 0 frames is a valid empty image. A single zero side with at least one frame is
  // accepted too; it has 0 bytes, and its data is not decoded.
  const bool empty = width == 0 && height == 0 && frames == 0;
  // The product of three 32-bit sides can pass 64 bits; it is formed wide enough and checked first.
  const __int128 wide = static_cast<__int128>(width) * height * 4 * frames;
  if (!empty && (width < 0 || height < 0 || frames < 1 || wide > kMaxImagePixelBytes))
    BitmapError(kImageDescriptionInvalid);
  const int64_t bytes = static_cast<int64_t>(wide);

  // Decode into locals first so that a failure leaves the bitmap without pixels. The buffer is made
  // only from data that decoded to the described size, so a refused cell costs no large allocation.
  std::vector<uint8_t> pixels;
  if (!empty && bytes > 0) {
    if (flags & kImageJpeg) {
      // The stream's own sizes must be the description's (frames stacked top to bottom) before a single
      // pixel is decoded: a small cell must not make the decoder build a huge picture.
      const auto sameSizes = [&](const TJpegHeader& header) {
        // Four frames of 16 x 16 need a stream of 16 x 64. The error raised here passes through
        // DecodeJpeg unchanged.
        if (header.Width != width || int64_t{header.Height} != int64_t{height} * frames)
          BitmapError(kImageDataSizeInvalid);
      };
      TJpegPicture pic = DecodeJpeg(std::string_view(reinterpret_cast<const char*>(data), dataSize), sameSizes);
      if (pic.Width != width || int64_t{pic.Height} != int64_t{height} * frames) BitmapError(kImageDataSizeInvalid);
      pixels = std::move(pic.Pixels);
    } else {
      const size_t n = static_cast<size_t>(bytes);
      TZBuffer raw = ZDecompressBuffer(data, dataSize, n, n);
      // The block must have exactly the described size, because FramePixels computes addresses
      // from the sides and frame count alone.
      if (raw.size() != n) BitmapError(kImageDataSizeInvalid);
      pixels.assign(raw.data(), raw.data() + n);
    }
  }

  // All checks and the decoding are done by here, so the fields take their new values only for an
  // accepted cell.
  Width = width;
  Height = height;
  Flags = flags;
  Reserved = reserved;
  FrameCount = frames;
  Speed = speed;
  Mode = mode;
  MD5 = stored;
  CurrentFrame = 0;
  pixels_ = std::move(pixels);
  // Keeping a copy lets GetCell return the loaded cell without encoding it again.
  cell_.reset(CloneCell(cell));
  // ToCell reuses this stream while nothing has changed, which spares a JPEG image another loss of
  // quality.
  if (flags & kImageJpeg) jpeg_.emplace(reinterpret_cast<const char*>(data), dataSize);
}

// Builds a new cell on each call, and the caller owns it; GetCell is the variant that caches. It
// also updates MD5 to match the data just encoded.
PCell TKxBitmap::ToCell() {
  EnsurePixels();
  std::string jpegData;
  TZBuffer zipped;
  const uint8_t* data;
  size_t dataSize;
  if (Flags & kImageJpeg) {
    // A stream kept from loading or from an earlier ToJPEG is stored as it is; Changed drops it,
    // which forces a new encoding here.
    if (!jpeg_) ToJPEG();
    data = reinterpret_cast<const uint8_t*>(jpeg_->data());
    dataSize = jpeg_->size();
  } else {
    zipped = ZCompressBuffer(pixels_.data(), pixels_.size(), kBestCompression);
    data = zipped.data();
    dataSize = zipped.size();
  }
  // The 4 bytes are the cell's own leading part, which counts towards its total size but not its
  // payload.
  if (dataSize + kImageHeaderSize + 4 > kMaxCellSize) RaiseKxError(kCellTooLarge);
  PCell cell = CreateCell(CELL_IMAGE, nullptr, kImageHeaderSize + dataSize);
  uint8_t* p = GetCellData(cell);
  std::memcpy(p + kImageMagicAt, "kxi", 4);  // the three letters and a zero byte
  EncodeFixed32(p + kImageVersionAt, static_cast<uint32_t>(kImageVersion));
  uint8_t* d = p + kImageDescriptionAt;
  EncodeFixed32(d + kImageWidthAt, static_cast<uint32_t>(Width));
  EncodeFixed32(d + kImageHeightAt, static_cast<uint32_t>(Height));
  d[kImageFlagsAt] = Flags;
  std::memcpy(d + kImageReservedAt, Reserved.data(), 8);
  EncodeFixed32(d + kImageFramesAt, static_cast<uint32_t>(FrameCount));
  EncodeFixed32(d + kImageSpeedAt, static_cast<uint32_t>(Speed));
  d[kImageModeAt] = Mode;
  // Taken over the encoded bytes, not the pixels, because LoadFromCell checks it before decoding.
  MD5 = MD5OfBuffer(data, dataSize);
  std::memcpy(p + kImageMD5At, MD5.data(), 16);
  if (dataSize > 0) std::memcpy(p + kImageHeaderSize, data, dataSize);
  return cell;
}

// The bitmap keeps ownership. The pointer is good until Changed, FromJPEG or another load replaces
// or drops the cell.
const TCell* TKxBitmap::GetCell() {
  if (!cell_) cell_.reset(ToCell());
  return cell_.get();
}

// Frames are contiguous and rows have no gaps, so the block already is one tall picture: three
// frames of 32 x 32 are encoded as 32 x 96. Alpha is lost in the stream but stays in pixels_. An
// image without pixels raises.
void TKxBitmap::ToJPEG() {
  EnsurePixels();
  if (Width <= 0 || Height <= 0 || FrameCount <= 0) BitmapError(kImageDescriptionInvalid);
  jpeg_ = EncodeJpeg(pixels_.data(), Width, Height * FrameCount, kJpegQuality);
}

void TKxBitmap::FromJPEG(std::string_view jpeg) {
  TJpegPicture pic = DecodeJpeg(jpeg);
  EnsurePixels();
  // The bitmap keeps its own size and only the common top left part is copied. A 100 x 50 stream
  // put into one 64 x 64 frame fills 64 columns of 50 rows, and the other pixels stay as they
  // were. Copying goes row by row because the two widths may differ.
  const int rows = std::min<int64_t>(pic.Height, int64_t{Height} * FrameCount);
  const int cols = std::min(pic.Width, Width);
  for (int y = 0; y < rows; ++y)
    std::memcpy(pixels_.data() + static_cast<size_t>(y) * RowBytes(),
                pic.Pixels.data() + static_cast<size_t>(y) * pic.Width * 4, static_cast<size_t>(cols) * 4);
  jpeg_.emplace(jpeg);
  cell_.reset();
}

// A target no bitmap may have: a size taken from a damaged cell can ask for terabytes.
static bool BitmapTargetTooLarge(int32_t w, int32_t h) { return int64_t{w} * h * 4 > kMaxImagePixelBytes; }

std::unique_ptr<TKxBitmap> TKxBitmap::Resample(int32_t frame, int32_t w, int32_t h) {
  // Sizes that cannot be resampled give null, and they are tested before FramePixels. A bad frame
  // number with good sizes raises instead.
  if (Width < 2 || Height < 2 || w < 2 || h < 2 || BitmapTargetTooLarge(w, h)) return nullptr;
  const uint8_t* src = FramePixels(frame);
  auto result = std::make_unique<TKxBitmap>();
  result->Width = w;
  result->Height = h;
  // Keeping the flags means a picture resampled from a JPEG image is stored as JPEG too.
  result->Flags = Flags;
  result->FrameCount = 1;
  result->pixels_ = ResamplePixels(src, Width, Height, w, h);
  return result;
}

std::unique_ptr<TKxBitmap> TKxBitmap::Enlarge(int32_t frame, int32_t w, int32_t h) {
  // Neither side may shrink, though equal sides are accepted: 32 x 32 to 48 x 48 works, 32 x 32 to
  // 48 x 24 gives null.
  if (Width < 2 || Height < 2 || w < Width || h < Height || BitmapTargetTooLarge(w, h)) return nullptr;
  auto result = std::make_unique<TKxBitmap>();
  result->Width = w;
  result->Height = h;
  result->Flags = Flags;
  result->FrameCount = 1;
  result->pixels_ = EnlargePixels(FramePixels(frame), Width, Height, w, h);
  return result;
}

// Reads the header fields without checking the MD5 or decoding, so it is cheap, but the values may
// be negative or huge and the caller must check them. On false the description is left untouched.
bool PeekImageDescription(const TCell* cell, TKxImageDescription& description) {
  if (!cell || GetCellType(cell) != CELL_IMAGE || GetCellDataSize(cell) < kImageHeaderSize) return false;
  const uint8_t* d = GetCellData(cell) + kImageDescriptionAt;
  description.Width = DecodeFixedSigned32(d + kImageWidthAt);
  description.Height = DecodeFixedSigned32(d + kImageHeightAt);
  description.FrameCount = DecodeFixedSigned32(d + kImageFramesAt);
  description.Flags = d[kImageFlagsAt];
  return true;
}

// ---- image address cells ----

void SetImageAddress(TKxImageAddress& address, int32_t storeIndex, std::string_view name) {
  address.StoreIndex = storeIndex;
  address.Name = std::string(name);
}

// The payload is the store index in 4 bytes, the name, and one byte more: the name "ok" takes 7
// bytes. Reading stops at the first zero byte, so a name containing one comes back cut.
PCell MakeImageAddressCell(const TKxImageAddress& address) {
  PCell cell = CreateCell(CELL_IMAGE_ADDRESS, nullptr, 4 + address.Name.size() + 1);
  uint8_t* p = GetCellData(cell);
  EncodeFixed32(p, static_cast<uint32_t>(address.StoreIndex));
  std::memcpy(p + 4, address.Name.data(), address.Name.size());
  return cell;
}

// A null cell reads as store index 0 with an empty name instead of raising. A payload of just 4
// bytes also gives an empty name.
void ReadImageAddressCell(const TCell* cell, TKxImageAddress& address) {
  if (cell == nullptr) {
    SetImageAddress(address, 0, "");
    return;
  }
  if (GetCellType(cell) != CELL_IMAGE_ADDRESS) BitmapError(kNotAnImageAddress);
  const uint32_t size = GetCellDataSize(cell);
  if (size < 4) RaiseKxError(kDataSizeMismatch);
  const uint8_t* p = GetCellData(cell);
  const char* text = reinterpret_cast<const char*>(p + 4);
  const size_t len = strnlen(text, size - 4);  // a missing terminator ends the name at the payload
  SetImageAddress(address, DecodeFixedSigned32(p), std::string_view(text, len));
}

// ---- image resource cells ----

PCell MakeImageResourceCell(const TKxImageResource& resource) {
  // The payload starts with four 32-bit values: 1, width, height and part count. Each part follows
  // as four rectangle sides and a whole nested cell. ReadImageResourceCell reads in this same
  // order, so the two must change together.
  TMemoryStream s;
  auto put = [&s](int32_t v) {
    uint8_t b[4];
    EncodeFixed32(b, static_cast<uint32_t>(v));
    s.WriteBuffer(b, 4);
  };
  put(1);
  put(resource.Width);
  put(resource.Height);
  put(static_cast<int32_t>(resource.Parts.size()));
  for (const auto& part : resource.Parts) {
    put(part.Rect.Left);
    put(part.Rect.Top);
    put(part.Rect.Right);
    put(part.Rect.Bottom);
    if (part.Image) {
      WriteCellToStream(part.Image.get(), s);
    } else {
      // A part without an image still writes a cell, because the reader expects one after each
      // rectangle.
      put(4);  // the empty cell: type 0, total size 4
    }
  }
  if (s.GetSize() + 4 > kMaxCellSize) RaiseKxError(kCellTooLarge);
  return CreateCell(CELL_IMAGE_RESOURCE, s.Memory(), static_cast<size_t>(s.GetSize()));
}

TKxImageResource ReadImageResourceCell(const TCell* cell) {
  if (GetCellType(cell) != CELL_IMAGE_RESOURCE) BitmapError(kNotAnImage);
  const uint32_t size = GetCellDataSize(cell);
  TReadOnlyMemoryStream s(GetCellData(cell), size);
  auto get = [&s]() {
    uint8_t b[4];
    s.ReadBuffer(b, 4);
    return DecodeFixedSigned32(b);
  };
  TKxImageResource r;
  try {
    get();  // always 1
    r.Width = get();
    r.Height = get();
    // The 20 bytes are 16 for the rectangle and 4 for an empty cell, and the 16 subtracted are the
    // leading values. A payload of 56 bytes thus allows 2 parts and refuses 3.
    const int32_t count = get();
    // Each part takes at least 20 bytes, which bounds a damaged count.
    if (count < 0 || int64_t{count} * 20 > int64_t{size} - 16) RaiseKxError(kDataSizeMismatch);
    r.Parts.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
      TKxImageResourcePart part;
      part.Rect.Left = get();
      part.Rect.Top = get();
      part.Rect.Right = get();
      part.Rect.Bottom = get();
      PCell image = ReadCellFromStream(s);
      // An empty cell becomes a null Image, as it was before writing. Any other cell passes into
      // the part's ownership.
      if (GetCellSize(image) <= 4 && GetCellType(image) == CELL_NONE)
        FreeCell(image);
      part.Image.reset(image);
      r.Parts.push_back(std::move(part));
    }
  } catch (const EReadError&) {
    // Running out of payload, in a plain value or inside a nested cell, is reported as a size
    // mismatch. Other errors pass through unchanged.
    RaiseKxError(kDataSizeMismatch);
  }
  return r;
}

// ---- ".kxi" files ----

void SaveImageToFile(TKxBitmap& bitmap, const std::string& fileName) {
  // An image loaded and not changed since is written from its kept cell, without encoding it
  // again.
  SaveCellToFile(bitmap.GetCell(), fileName);
}

void LoadImageFromFile(TKxBitmap& bitmap, const std::string& fileName) {
  // The loaded cell is freed on return, also when LoadFromCell raises; the bitmap keeps its own
  // copy.
  TCellPtr cell(LoadCellFromFile(fileName));
  bitmap.LoadFromCell(cell.get());
}

}  // namespace kx
