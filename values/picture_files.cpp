/*
 * Turns picture files into pixel buffers and image cells, and draws images back into picture
 * files. On the way in, the file's extension selects a decoder, the bytes are read whole and
 * decoded into a TPicture, and BitmapToFrames cuts that into the frames of a bitmap that becomes a
 * cell. On the way out, RenderImage draws the parts over a background into a TPicture and an
 * encoder makes the file's bytes. A ".kxi" file skips both conversions, because its bytes are the
 * cell itself. FitPicture touches no file and works on pictures already decoded.
 */
#include "values/picture_files.h"

#include <algorithm>
#include <cstring>

#include "foundation/file_services.h"
#include "foundation/format.h"
#include "foundation/streams.h"
#include "values/jpeg_codec.h"
#include "values/resample.h"

namespace kx {

namespace {

// The extension keeps its leading dot, so "A.PNG" gives ".png". Only A to Z are folded; other
// bytes of the name pass through unchanged, whatever the locale.
std::string LowerAsciiExtension(std::string_view fileName) {
  std::string ext = ExtractFileExt(fileName);
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext;
}

// n / d rounded to the nearest integer, halves to the even neighbour (n >= 0, d > 0).
int64_t DivideRoundHalfEven(int64_t n, int64_t d) {
  const int64_t q = n / d, r = n % d;
  // 5 / 2 leaves a half with q = 2 even and stays 2; 7 / 2 leaves a half with q = 3 odd and
  // becomes 4.
  if (2 * r > d || (2 * r == d && (q & 1))) return q + 1;
  return q;
}

// Nothing is clipped here: the caller must pass a rectangle that lies inside src. Rows are copied
// one at a time because the two pictures have different row lengths.
TPicture CopyRect(const TPicture& src, int x, int y, int w, int h) {
  TPicture out;
  out.Allocate(w, h, src.BitsPerPixel);
  for (int r = 0; r < h; ++r)
    std::memcpy(out.Row(r), src.Row(y + r) + static_cast<size_t>(x) * 4, static_cast<size_t>(w) * 4);
  return out;
}

// ResamplePixels returns a buffer already sized for w x h, so the fields are set by hand to match
// it instead of through Allocate.
TPicture Scaled(const TPicture& src, int w, int h) {
  TPicture out;
  out.Width = w;
  out.Height = h;
  out.BitsPerPixel = src.BitsPerPixel;
  out.Pixels = ResamplePixels(src.Pixels.data(), src.Width, src.Height, w, h);
  return out;
}

void WritePictureBytes(const std::string& fileName, std::string_view bytes) { WriteWholeFile(fileName, bytes); }

}  // namespace

int TKxImageImport::GetImageKind(std::string_view fileName) {
  const std::string ext = LowerAsciiExtension(fileName);
  if (ext == ".jpg" || ext == ".jpeg") return kPictureJpeg;
  if (ext == ".png") return kPicturePng;
  if (ext == ".bmp") return kPictureBmp;
  if (ext == ".ico") return kPictureIco;
  if (ext == ".kxi") return kPictureKxi;
  return kPictureNone;
}

std::string TKxImageImport::ReadPictureFile(const std::string& fileName) {
  TFileStream f(fileName, fmOpenRead);
  const int64_t size = f.GetSize();
  // Checked before the string is sized, so an oversized file costs no memory. A file of exactly
  // the limit is still read.
  if (size < 0 || size > kMaxPictureFileBytes)
    throw EPictureError(Format("Слишком большой файл изображения \"%s\""_cp, {fileName}));
  std::string bytes(static_cast<size_t>(size), '\0');
  if (f.Read(bytes.data(), size) != size)
    throw EPictureError(Format("Не удалось прочитать файл \"%s\""_cp, {fileName}));
  return bytes;
}

TPicture TKxImageImport::DecodePicture(int kind, std::string_view bytes) {
  switch (kind) {
    case kPictureJpeg: {
      // The product is widened to 64 bits before multiplying, so large sides cannot wrap past the
      // check. 8192 x 8192 x 4 is exactly 256 MiB and passes; one more column throws out of the
      // decoder.
      TJpegPicture jpeg = DecodeJpeg(bytes, [](const TJpegHeader& h) {
        if (int64_t{h.Width} * h.Height * 4 > kMaxPicturePixelBytes)
          throw EPictureError(Format("Недопустимый размер изображения %dx%d"_cp, {h.Width, h.Height}));
      });
      TPicture out;
      out.Width = jpeg.Width;
      out.Height = jpeg.Height;
      out.BitsPerPixel = 24;
      out.Pixels = std::move(jpeg.Pixels);
      if (out.Empty()) throw EPictureError(std::string(kPictureFormatUnsupported));
      return out;
    }
    case kPicturePng: return DecodePng(bytes);
    case kPictureBmp: return DecodeBmp(bytes);
    case kPictureIco: return DecodeIcon(bytes);
    default: throw EPictureError(std::string(kPictureFormatUnsupported));
  }
}

TPicture TKxImageImport::LoadPicture(const std::string& fileName) {
  const int kind = GetImageKind(fileName);
  // Refused by name alone, before the file is opened.
  if (kind == kPictureNone || kind == kPictureKxi) throw EPictureError(std::string(kPictureFormatUnsupported));
  return DecodePicture(kind, ReadPictureFile(fileName));
}

PCell TKxImageImport::LoadImageCell(const std::string& fileName) {
  const int kind = GetImageKind(fileName);
  if (kind == kPictureKxi) {
    const std::string bytes = ReadPictureFile(fileName);
    // The file must be exactly one image cell: its header's size is the file's length.
    if (bytes.size() < 4 + kImageHeaderSize || static_cast<uint8_t>(bytes[3]) != CELL_IMAGE ||
        (static_cast<uint32_t>(static_cast<uint8_t>(bytes[0])) | static_cast<uint32_t>(static_cast<uint8_t>(bytes[1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(bytes[2])) << 16) != bytes.size())
      throw EKxImage(std::string(kNotAnImage));
    // CreateCell gets the type and length separately, so the four header bytes (size in three
    // bytes, low byte first, then type) are left out. A 4096-byte file must start with 0, 16, 0
    // and passes on 4092 bytes. Three size bytes also mean that no file of 16 MiB or more can
    // match.
    PCell cell = CreateCell(CELL_IMAGE, bytes.data() + 4, static_cast<uint32_t>(bytes.size() - 4));
    return cell;
  }
  // An unknown extension comes this way too: its file is read first, then DecodePicture raises.
  const TPicture picture = DecodePicture(kind, ReadPictureFile(fileName));
  return BitmapToFrames(picture, 1, true)->ToCell();
}

std::unique_ptr<TKxBitmap> TKxImageImport::BitmapToFrames(const TPicture& picture, int frameCount, bool horizontal) {
  const int n = std::max(1, frameCount);
  // Whole division: a picture 100 wide in 3 frames gives 33 columns each, and more frames than
  // columns gives 0, which is refused below.
  const int fw = horizontal ? picture.Width / n : picture.Width;
  const int fh = horizontal ? picture.Height : picture.Height / n;
  if (fw <= 0 || fh <= 0) throw EPictureError(Format("Недопустимый размер кадра %dx%d"_cp, {fw, fh}));
  auto frames = std::make_unique<TKxBitmap>();
  frames->Flags = picture.BitsPerPixel == 32 ? kImageAlpha : kImageJpeg;
  frames->Width = fw;
  frames->Height = fh;
  frames->SetFrameCount(n);
  for (int f = 0; f < n; ++f) {
    uint8_t* out = frames->FramePixels(f);
    for (int r = 0; r < fh; ++r) {
      // With frames 33 wide, frame 2 starts at column 66, byte 264 of each row; stacked frames
      // instead start f * fh rows down.
      const uint8_t* row = horizontal ? picture.Row(r) + static_cast<size_t>(f) * fw * 4 : picture.Row(f * fh + r);
      std::memcpy(out + static_cast<size_t>(r) * fw * 4, row, static_cast<size_t>(fw) * 4);
    }
  }
  frames->Changed();
  return frames;
}

std::unique_ptr<TKxImage> ImageOfCell(const TCell* imageCell) {
  if (GetCellType(imageCell) != CELL_IMAGE) throw EKxImage(std::string(kNotAnImage));
  auto image = std::make_unique<TKxImage>();
  image->AddPart().SetCell(imageCell);
  return image;
}

TPicture RenderImage(TKxImage& image, int width, int height, uint32_t backgroundBgra, int bitsPerPixel) {
  TPicture out;
  out.Allocate(width, height, bitsPerPixel);
  uint8_t bg[4];
  // The bytes are taken in memory order, so on a little-endian machine the top byte of the value
  // is alpha, which is what the shifts by 24 below test.
  std::memcpy(bg, &backgroundBgra, 4);
  for (size_t i = 0; i < out.Pixels.size(); i += 4) std::memcpy(&out.Pixels[i], bg, 4);
  for (int32_t i = 0; i < image.GetPartCount(); ++i) {
    TImagePart& part = image.GetPart(i);
    if (part.IsEmpty()) continue;
    // The part's pixel rectangle from thousandths of the area (wide: a damaged cell's can be anything).
    const auto scale = [](int32_t t, int32_t size) { return static_cast<int32_t>(int64_t{t} * size / 1000); };
    // Edges are scaled, not widths, so parts sharing an edge in thousandths share it in pixels
    // too. An edge at 500 in a width of 333 falls on 166.
    const TRect r{scale(part.Rect.Left, width), scale(part.Rect.Top, height), scale(part.Rect.Right, width),
                  scale(part.Rect.Bottom, height)};
    // Set before GetBitmap is called for the part, and not restored afterwards: the image keeps
    // this size parameter after the call. A reversed rectangle gives 0.
    part.Params[kSizeItem] = {std::max(0, r.Width()), std::max(0, r.Height())};
    image.BlendInto(part.GetBitmap(), out.Pixels.data(), width * 4, width, height, r.Left, r.Top);
  }
  if ((backgroundBgra >> 24) == 0xFF) {  // drawn over an opaque background: the result is opaque
    for (size_t i = 3; i < out.Pixels.size(); i += 4) out.Pixels[i] = 255;
    return out;
  }
  // Blending weighs colours by their alpha; over a transparent background the picture keeps its own
  // alpha, so its colours are taken back to their unweighted values.
  if ((backgroundBgra >> 24) == 0) {
    for (size_t i = 0; i < out.Pixels.size(); i += 4) {
      const int a = out.Pixels[i + 3];
      // Alpha 0 would divide by zero, and at 255 the colours are already unweighted.
      if (a == 0 || a == 255) continue;
      // A byte of 100 at alpha 128 becomes (25600 + 64) / 128 = 200. The factor is 256, so a byte
      // of 128 at the same alpha gives 256 and needs the cap.
      for (size_t c = 0; c < 3; ++c) out.Pixels[i + c] = static_cast<uint8_t>(std::min(255, (out.Pixels[i + c] * 256 + a / 2) / a));
    }
  }
  return out;
}

void TKxImageImport::SaveImageFile(TKxImage& image, const std::string& fileName, int jpegQuality) {
  const std::string ext = LowerAsciiExtension(fileName);
  if (ext != ".kxi" && ext != ".bmp" && ext != ".jpg" && ext != ".png") throw EKxImage(std::string(kUnknownFileExtension));
  if (image.IsEmpty()) throw EPictureError(std::string("Пустое изображение"_cp));
  if (ext == ".kxi") {
    const TImageSource& source = image.GetMainPart().Source();
    // Owns the cell read from a store and must live until the file is written, since cell only
    // borrows from it or from the source.
    TCellPtr stored;
    const TCell* cell = source.Cell.get();
    if (!cell) {  // an image in a store: its cell as the store keeps it
      TImageCustomStore* store = ImageMan().StoreAt(source.StoreIndex);
      if (!store) throw EKxImage(std::string(kNotAnImage));
      stored.reset(store->ReadImage(source.Name));
      cell = stored.get();
    }
    if (GetCellType(cell) != CELL_IMAGE) throw EKxImage(std::string(kNotAnImage));
    WritePictureBytes(fileName, std::string_view(reinterpret_cast<const char*>(cell), GetCellSize(cell)));
    return;
  }
  const TSize size = image.GetSize();
  if (ext == ".png") {
    const TKxBitmap* main = image.GetMainPart().SourceBitmap();
    // An image of several parts is always written with alpha; a single part follows its bitmap's
    // flag, and without a bitmap counts as opaque.
    const bool alpha = image.IsMulti() || (main && (main->Flags & kImageAlpha));
    WritePictureBytes(fileName, EncodePng(RenderImage(image, size.cx, size.cy, 0, alpha ? 32 : 24)));
    return;
  }
  // A 32-bit bitmap for ".bmp" (as the picture is drawn, opaque), 24-bit pixels for JPEG.
  const TPicture white = RenderImage(image, size.cx, size.cy, 0xFFFFFFFF, ext == ".bmp" ? 32 : 24);
  // Only ".bmp" and ".jpg" get this far, so the other branch is JPEG.
  if (ext == ".bmp")
    WritePictureBytes(fileName, EncodeBmp(white));
  else
    WritePictureBytes(fileName, EncodeJpeg(white.Pixels.data(), white.Width, white.Height, jpegQuality));
}

void TKxImageImport::SaveBitmapFile(TKxImage& image, const std::string& fileName, int width, int height) {
  WritePictureBytes(fileName, EncodeBmp(RenderImage(image, width, height, 0xFFFFFFFF, 24)));
}

TPicture FitPicture(const TPicture& picture, int maxWidth, int maxHeight) {
  maxWidth = std::max(0, maxWidth);
  maxHeight = std::max(0, maxHeight);
  // 64-bit, so that the products of two sides below do not overflow int.
  const int64_t w = picture.Width, h = picture.Height;
  if (picture.Empty() || (maxWidth == 0 && maxHeight == 0)) return picture;
  if (maxWidth == 0 || maxHeight == 0) {
    // No proportion: only the set limit bounds the picture, its aspect kept.
    if (maxWidth > 0 && w > maxWidth)
      return Scaled(picture, maxWidth, static_cast<int>(std::max<int64_t>(1, DivideRoundHalfEven(h * maxWidth, w))));
    if (maxHeight > 0 && h > maxHeight)
      return Scaled(picture, static_cast<int>(std::max<int64_t>(1, DivideRoundHalfEven(w * maxHeight, h))), maxHeight);
    return picture;
  }
  // Cut the middle to maxWidth : maxHeight (computed exactly: w / p = w * maxHeight / maxWidth).
  int64_t tw = w, th = DivideRoundHalfEven(w * maxHeight, maxWidth);
  // The full width needs more rows than there are, so the height stays whole and the width is cut.
  // For 400 x 300 into 100 x 100, th = 400 exceeds 300, so tw becomes 300 and 50 columns go from
  // each side before scaling.
  if (th > h) {
    tw = DivideRoundHalfEven(maxWidth * h, maxHeight);
    th = h;
  }
  // An extreme proportion can round a side to 0, which Allocate would refuse: 100 wide into 1000 x
  // 1 gives th = 0, lifted to 1.
  tw = std::clamp<int64_t>(tw, 1, w);
  th = std::clamp<int64_t>(th, 1, h);
  if (tw == w && th == h)  // already the proportion: scaled straight from the source, no copy first
    return maxWidth < picture.Width ? Scaled(picture, maxWidth, maxHeight) : picture;
  // An odd surplus leaves its extra column or row on the right or bottom.
  TPicture cut = CopyRect(picture, static_cast<int>((w - tw) / 2), static_cast<int>((h - th) / 2),
                          static_cast<int>(tw), static_cast<int>(th));
  if (maxWidth < cut.Width) return Scaled(cut, maxWidth, maxHeight);
  // Never enlarged, so the result can be smaller than the limits: 80 x 60 into 100 x 100 comes
  // back as 60 x 60.
  return cut;
}

}  // namespace kx
