// Loading a camera-sized photo into an image field limited to 640 x 480: a 4000 x 3000 JPEG read from its
// file, decoded, cut to the proportion (nothing to cut at 4:3), scaled and stored as a JPEG image cell,
// as the field's LoadFromFile does it (values/picture_files.h), against the two steps it cannot avoid:
// the plain decode of the same stream (values/jpeg_codec.h) and one resample of the decoded picture.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>

#include "foundation/file_services.h"
#include "platform/codepage.h"
#include "values/jpeg_codec.h"
#include "values/picture_files.h"
#include "values/resample.h"

namespace {

constexpr int kPhotoW = 4000, kPhotoH = 3000, kFieldW = 640, kFieldH = 480;

// A photo-like JPEG (smooth gradients with some texture), written once to a temporary file.
struct TPhoto {
  std::string Jpeg;
  std::string File;
  TPhoto() {
    std::vector<uint8_t> bgra(static_cast<size_t>(kPhotoW) * kPhotoH * 4);
    std::minstd_rand rng(7);
    for (int y = 0; y < kPhotoH; ++y)
      for (int x = 0; x < kPhotoW; ++x) {
        uint8_t* p = &bgra[(static_cast<size_t>(y) * kPhotoW + x) * 4];
        const int noise = static_cast<int>(rng() % 16);
        p[0] = static_cast<uint8_t>(x * 255 / kPhotoW + noise);
        p[1] = static_cast<uint8_t>(y * 255 / kPhotoH + noise);
        p[2] = static_cast<uint8_t>((x + y) % 256);
        p[3] = 255;
      }
    Jpeg = kx::EncodeJpeg(bgra.data(), kPhotoW, kPhotoH, 90);
    File = kx::platform::Utf8ToCp1251((std::filesystem::temp_directory_path() / "kx-bench-photo.jpg").string());
    kx::WriteWholeFile(File, Jpeg);
  }
  ~TPhoto() { kx::DeleteFile(File); }
};

TPhoto& Photo() {
  static TPhoto photo;
  return photo;
}

void BM_ImageField_Load_4000x3000_Jpeg_Into_640x480(benchmark::State& state) {
  const std::string& file = Photo().File;
  for (auto _ : state) {
    const kx::TPicture fitted = kx::FitPicture(kx::TKxImageImport::LoadPicture(file), kFieldW, kFieldH);
    kx::TCellPtr cell(kx::TKxImageImport::BitmapToFrames(fitted, 1, true)->ToCell());
    benchmark::DoNotOptimize(cell.get());
  }
  state.counters["jpeg_bytes"] = static_cast<double>(Photo().Jpeg.size());
}
BENCHMARK(BM_ImageField_Load_4000x3000_Jpeg_Into_640x480)->Unit(benchmark::kMillisecond);

void BM_Reference_PlainJpegDecode_4000x3000(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(kx::DecodeJpeg(Photo().Jpeg).Pixels.data());
}
BENCHMARK(BM_Reference_PlainJpegDecode_4000x3000)->Unit(benchmark::kMillisecond);

void BM_Reference_OneResample_4000x3000_to_640x480(benchmark::State& state) {
  const kx::TJpegPicture decoded = kx::DecodeJpeg(Photo().Jpeg);
  for (auto _ : state)
    benchmark::DoNotOptimize(kx::ResamplePixels(decoded.Pixels.data(), kPhotoW, kPhotoH, kFieldW, kFieldH).data());
}
BENCHMARK(BM_Reference_OneResample_4000x3000_to_640x480)->Unit(benchmark::kMillisecond);

}  // namespace
