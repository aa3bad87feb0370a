#pragma once
// Picture files to image cells and images back to picture files. TKxImageImport holds no state: its class
// functions read a file by the kind its extension names (JPEG, PNG, Windows bitmap, Windows icon, or an
// image cell written whole as ".kxi"), cut a picture into animation frames, and write an image as a
// picture file. The image fields, the camera capture, the image dialogs and the map elements call them.
//
// Reading never trusts the file: a damaged, truncated or oversized picture raises its decoder's
// EPictureError or EJpegError (or EKxImage for a ".kxi" that is no image cell). Window thread for the
// functions that take a TKxImage (they draw through the image manager); the rest any thread.
#include <memory>
#include <string>
#include <string_view>

#include "foundation/cells.h"
#include "values/kx_bitmap.h"
#include "values/kx_image.h"
#include "values/picture_codecs.h"

namespace kx {

inline constexpr std::string_view kPictureFormatUnsupported = "Формат изображения пока не поддерживается"_cp;
inline constexpr std::string_view kUnknownFileExtension = "Неизвестное расширение файла"_cp;

// Picture kinds by the file name's extension (compared in lower case).
inline constexpr int kPictureNone = 0;
inline constexpr int kPictureJpeg = 1;
inline constexpr int kPicturePng = 2;
inline constexpr int kPictureBmp = 3;
inline constexpr int kPictureIco = 4;
inline constexpr int kPictureKxi = 5;

// The largest picture file read whole into memory.
inline constexpr int64_t kMaxPictureFileBytes = int64_t{256} << 20;

class TKxImageImport {
 public:
  // ".jpg"/".jpeg" 1, ".png" 2, ".bmp" 3, ".ico" 4, ".kxi" 5, anything else 0.
  static int GetImageKind(std::string_view fileName);
  // A new image cell of the file. A ".kxi" file is the cell, byte for byte; it must be one whole image
  // cell (its stated size the file's length, type 4), else EKxImage kNotAnImage. Other kinds are decoded
  // and made one frame (BitmapToFrames).
  static PCell LoadImageCell(const std::string& fileName);
  // Reads the whole file (Windows-1251 name); raises for a file over kMaxPictureFileBytes.
  static std::string ReadPictureFile(const std::string& fileName);
  // Decodes picture bytes of a kind; kinds 0 and 5 raise kPictureFormatUnsupported.
  static TPicture DecodePicture(int kind, std::string_view bytes);
  // The file decoded by its extension's kind.
  static TPicture LoadPicture(const std::string& fileName);
  static TPicture DecodeIcon(std::string_view bytes) { return DecodeIco(bytes); }
  // A frame bitmap of n frames cut side by side (horizontal) or one above the other: flags bit 0 (alpha)
  // for a 32-bit picture, else bit 1 (JPEG storage); columns or rows beyond n whole frames are dropped.
  // Raises EPictureError when a frame would be empty.
  static std::unique_ptr<TKxBitmap> BitmapToFrames(const TPicture& picture, int frameCount, bool horizontal);
  // Writes the image by the extension (ASCII lower case): ".kxi" the main part's image cell whole, ".bmp"
  // and ".jpg" (at the JPEG quality) drawn over white, ".png" drawn over transparency; any other
  // extension, ".jpeg" too, raises kUnknownFileExtension before any file is made.
  static void SaveImageFile(TKxImage& image, const std::string& fileName, int jpegQuality);
  // The image drawn scaled into width x height over white, written as a Windows bitmap whatever the
  // extension.
  static void SaveBitmapFile(TKxImage& image, const std::string& fileName, int width, int height);
};

// An image of one part holding a copy of the image cell (type 4), drawn at the cell's size.
std::unique_ptr<TKxImage> ImageOfCell(const TCell* imageCell);

// The image's parts drawn scaled into a width x height picture over `background` (BGRA bytes, each pixel);
// the picture is 32-bit. Raises EPictureError for a size over the limit.
TPicture RenderImage(TKxImage& image, int width, int height, uint32_t backgroundBgra, int bitsPerPixel);

// The middle of the picture cut to the proportion maxWidth : maxHeight and, when wider than maxWidth,
// scaled to maxWidth x maxHeight (resample.h). With both limits 0 the picture is kept. With exactly one
// limit 0 there is no proportion: nothing is cut and the picture is scaled down only when it passes the
// non-zero limit, keeping its aspect. A negative limit counts as 0.
TPicture FitPicture(const TPicture& picture, int maxWidth, int maxHeight);

}  // namespace kx
