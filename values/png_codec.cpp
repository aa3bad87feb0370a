// PNG streams through libpng's simplified interface (values/picture_codecs.h): the header is read and
// checked before any pixel buffer is made; libpng's own errors come back as its message.
#include <png.h>

#include <cstring>
#include <memory>

#include "foundation/format.h"
#include "values/picture_codecs.h"

namespace kx {

namespace {

[[noreturn]] void PngFail(const char* why) {
  throw EPictureError(Format("Неверный файл изображения PNG: %s"_cp, {std::string(why)}));
}

// Frees libpng's state whatever way the decoding leaves.
struct TPngImageGuard {
  png_image* Image;
  ~TPngImageGuard() { png_image_free(Image); }
};

}  // namespace

TPicture DecodePng(std::string_view bytes) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  TPngImageGuard guard{&image};
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) PngFail(image.message);
  const bool alpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
  TPicture out;
  out.Allocate(image.width, image.height, alpha ? 32 : 24);  // refuses a size over the limit first
  image.format = PNG_FORMAT_BGRA;
  if (!png_image_finish_read(&image, nullptr, out.Pixels.data(), static_cast<png_int_32>(out.Width) * 4, nullptr))
    PngFail(image.message);
  return out;
}

std::string EncodePng(const TPicture& picture) {
  if (picture.Empty()) throw EPictureError(std::string("Пустое изображение"_cp));
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(picture.Width);
  image.height = static_cast<png_uint_32>(picture.Height);
  image.format = PNG_FORMAT_BGRA;
  const bool alpha = picture.BitsPerPixel == 32;
  std::vector<uint8_t> rgb;
  const void* source = picture.Pixels.data();
  png_int_32 stride = static_cast<png_int_32>(picture.Width) * 4;
  if (!alpha) {  // an opaque picture is written without its alpha channel
    image.format = PNG_FORMAT_BGR;
    rgb.resize(static_cast<size_t>(picture.Width) * picture.Height * 3);
    for (size_t i = 0, j = 0; i < picture.Pixels.size(); i += 4, j += 3) std::memcpy(&rgb[j], &picture.Pixels[i], 3);
    source = rgb.data();
    stride = static_cast<png_int_32>(picture.Width) * 3;
  }
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, source, stride, nullptr)) PngFail(image.message);
  std::string out(size, '\0');
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, source, stride, nullptr)) PngFail(image.message);
  out.resize(size);
  png_image_free(&image);
  return out;
}

}  // namespace kx
