/*
 * Encodes and decodes JPEG streams through libjpeg and turns the library's fatal errors into
 * EJpegError. EncodeJpeg gives EncodeJpegRows a callback that reorders BGRA into RGB, and
 * EncodeJpegRows pulls the picture from it row by row. DecodeJpeg settles colour space, the
 * caller's check and the size limit from the header, and only then allocates pixels and converts
 * each row to BGRA. Each call has its own library object and ErrorManager, so calls share no
 * state.
 */
#include "values/jpeg_codec.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>

namespace kx {

namespace {

// pub must stay the first member: libjpeg hands back a pointer to it, and OnError casts that
// pointer to the whole structure.
struct ErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

// libjpeg expects its fatal error handler not to return. The text is formatted before the jump
// because the code jumped to destroys the library object.
void OnError(j_common_ptr info) {
  auto* err = reinterpret_cast<ErrorManager*>(info->err);
  (*info->err->format_message)(info, err->message);
  std::longjmp(err->jump, 1);
}

// Takes the place of libjpeg's warning and trace output. Damage that the library only warns about
// therefore does not stop decoding.
void Quiet(j_common_ptr, int) {}

}  // namespace

std::string EncodeJpegRows(int width, int height, int quality, const TJpegLayout& layout,
                           const std::function<void(int y, uint8_t* row)>& fillRow) {
  if (width <= 0 || height <= 0) throw EJpegError("JPEG: empty picture");
  if (layout.Components != 1 && layout.Components != 3 && layout.Components != 4)
    throw EJpegError("JPEG: unsupported color space");
  jpeg_compress_struct cinfo{};
  ErrorManager err{};
  // The handler is installed before the compressor is created, since creation itself can report an
  // error.
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = OnError;
  unsigned char* out = nullptr;
  unsigned long outSize = 0;
  // Declared before setjmp, so a jump does not skip its construction or destruction and the throw
  // below releases it.
  std::vector<uint8_t> row(static_cast<size_t>(width) * layout.Components);
  // The direct call yields 0 and goes on; OnError returns here with 1. The output buffer comes
  // from malloc inside the library, hence free.
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&cinfo);
    std::free(out);
    throw EJpegError(std::string("JPEG: ") + err.message);
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, &out, &outSize);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = layout.Components;
  cinfo.in_color_space = layout.Components == 1 ? JCS_GRAYSCALE : layout.Components == 3 ? JCS_RGB : JCS_CMYK;
  // The defaults depend on in_color_space, which must be set before this call. Quality, marker and
  // progression change those defaults and must follow it.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  // Without the marker DecodeJpeg takes the four channels as plain CMYK, with it as inverted.
  if (layout.Components == 4) cinfo.write_Adobe_marker = layout.AdobeMarker ? TRUE : FALSE;
  if (layout.Progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    fillRow(static_cast<int>(cinfo.next_scanline), row.data());
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  // Finishing flushes the last bytes and sets out and outSize, so the result can be copied only
  // afterwards. Destroying the compressor does not free out.
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::string result(reinterpret_cast<char*>(out), outSize);
  std::free(out);
  return result;
}

std::string EncodeJpeg(const uint8_t* bgra, int width, int height, int quality) {
  return EncodeJpegRows(width, height, quality, TJpegLayout{}, [&](int y, uint8_t* row) {
    const uint8_t* src = bgra + static_cast<size_t>(y) * width * 4;
    for (int x = 0; x < width; ++x) {
      row[x * 3 + 0] = src[x * 4 + 2];
      row[x * 3 + 1] = src[x * 4 + 1];
      row[x * 3 + 2] = src[x * 4 + 0];
    }
  });
}

TJpegPicture DecodeJpeg(std::string_view jpeg, const std::function<void(const TJpegHeader&)>& checkHeader) {
  jpeg_decompress_struct cinfo{};
  ErrorManager err{};
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = OnError;
  err.pub.emit_message = Quiet;
  TJpegPicture pic;
  std::vector<uint8_t> row;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    throw EJpegError(std::string("JPEG: ") + err.message);
  }
  jpeg_create_decompress(&cinfo);
  // The library reads straight from the caller's bytes without a copy, so they must outlive the
  // decoding. Empty input is a libjpeg error and raises EJpegError.
  jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(jpeg.data()),
               static_cast<unsigned long>(jpeg.size()));
  jpeg_read_header(&cinfo, TRUE);
  // Everything about the picture's size and kind is settled from the header, before any allocation
  // for pixels or any decoding.
  const TJpegHeader header{static_cast<int>(cinfo.image_width), static_cast<int>(cinfo.image_height),
                           cinfo.num_components};
  const char* refused = nullptr;
  bool fourChannels = false;
  // libjpeg itself turns grey and YCbCr into RGB and YCCK into CMYK, which leaves the row loop two
  // forms to handle.
  switch (cinfo.jpeg_color_space) {
    case JCS_GRAYSCALE:
    case JCS_YCbCr:
    case JCS_RGB: cinfo.out_color_space = JCS_RGB; break;
    case JCS_CMYK:
    case JCS_YCCK:
      cinfo.out_color_space = JCS_CMYK;
      fourChannels = true;
      break;
    default: refused = "JPEG: unsupported color space"; break;
  }
  if (!refused && checkHeader) {
    try {
      checkHeader(header);
    } catch (...) {
      jpeg_destroy_decompress(&cinfo);
      throw;  // the caller's own refusal passes on unchanged
    }
  }
  // Exactly the limit passes: 8192 x 8192 x 4 is 256 MiB, while 8193 x 8192 is refused.
  if (!refused && int64_t{header.Width} * header.Height * 4 > kMaxJpegPixelBytes) refused = "JPEG: picture too large";
  if (refused) {
    jpeg_destroy_decompress(&cinfo);
    throw EJpegError(refused);
  }
  // Adobe writes four-channel streams inverted (0 = full ink); others are plain CMYK.
  const bool inverted = fourChannels && cinfo.saw_Adobe_marker;
  jpeg_start_decompress(&cinfo);
  const int w = static_cast<int>(cinfo.output_width);
  const int h = static_cast<int>(cinfo.output_height);
  pic.Width = w;
  pic.Height = h;
  pic.Pixels.assign(static_cast<size_t>(w) * h * 4, 0);
  row.resize(static_cast<size_t>(w) * cinfo.output_components);
  while (cinfo.output_scanline < cinfo.output_height) {
    const int y = static_cast<int>(cinfo.output_scanline);
    JSAMPROW rows[1] = {row.data()};
    jpeg_read_scanlines(&cinfo, rows, 1);
    uint8_t* dst = pic.Pixels.data() + static_cast<size_t>(y) * w * 4;
    if (fourChannels) {
      for (int x = 0; x < w; ++x) {
        const uint8_t* cmyk = &row[x * 4];
        // Ink left on white: each channel is (1 - colour ink) * (1 - black).
        auto channel = [&](int c) {
          const int clear = inverted ? cmyk[c] : 255 - cmyk[c];
          const int notBlack = inverted ? cmyk[3] : 255 - cmyk[3];
          // Adding 127 rounds to the nearest value: clear 200 and notBlack 128 give 25727 / 255 =
          // 100.
          return static_cast<uint8_t>((clear * notBlack + 127) / 255);
        };
        dst[x * 4 + 0] = channel(2);  // yellow -> blue
        dst[x * 4 + 1] = channel(1);  // magenta -> green
        dst[x * 4 + 2] = channel(0);  // cyan -> red
        dst[x * 4 + 3] = 255;
      }
    } else {
      for (int x = 0; x < w; ++x) {
        dst[x * 4 + 0] = row[x * 3 + 2];
        dst[x * 4 + 1] = row[x * 3 + 1];
        dst[x * 4 + 2] = row[x * 3 + 0];
        dst[x * 4 + 3] = 255;
      }
    }
  }
  // Valid only once all rows are read; libjpeg reports an error otherwise.
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return pic;
}

}  // namespace kx
