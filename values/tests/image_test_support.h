#pragma once
// Helpers of the image tests: image cells of known pixels and an image store kept in memory that runs
// the interface's default delete checks.
#include <map>
#include <string>

#include "values/image_stores.h"
#include "values/kx_bitmap.h"

namespace kx::testing {

// A w x h image cell of `frames` frames; pixel (x, y) of frame f is (B, G, R, A) = (seed + x,
// seed + y, seed + f, alpha).
inline PCell MakeTestImageCell(int32_t w, int32_t h, uint8_t seed, int32_t frames = 1, uint8_t flags = 0,
                               uint8_t alpha = 0, int32_t speed = 0, uint8_t mode = kAnimStill) {
  TKxBitmap b;
  b.Width = w;
  b.Height = h;
  b.FrameCount = frames;
  b.Flags = flags;
  b.Speed = speed;
  b.Mode = mode;
  for (int32_t f = 0; f < frames; ++f) {
    uint8_t* p = b.FramePixels(f);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x, p += 4) {
        p[0] = static_cast<uint8_t>(seed + x);
        p[1] = static_cast<uint8_t>(seed + y);
        p[2] = static_cast<uint8_t>(seed + f);
        p[3] = alpha;
      }
  }
  return b.ToCell();
}

// A one-colour w x h image cell.
inline PCell MakeSolidImageCell(int32_t w, int32_t h, uint8_t b, uint8_t g, uint8_t r, uint8_t a = 0,
                                uint8_t flags = 0) {
  TKxBitmap bm;
  bm.Width = w;
  bm.Height = h;
  bm.FrameCount = 1;
  bm.Flags = flags;
  uint8_t* p = bm.FramePixels(0);
  for (int32_t i = 0; i < w * h; ++i, p += 4) {
    p[0] = b;
    p[1] = g;
    p[2] = r;
    p[3] = a;
  }
  return bm.ToCell();
}

class TMemoryImageStore : public TImageCustomStore {
 public:
  TMemoryImageStore(std::string caption, std::string prefix)
      : TImageCustomStore(std::move(caption), std::move(prefix)) {}

  PCell ReadImage(std::string_view name) override {
    ++Reads;
    auto it = Images.find(std::string(name));
    if (it == Images.end()) throw EKxImage("no image");
    return CloneCell(it->second.get());
  }
  void WriteImage(const TCell* cell, std::string_view name) override {
    Images[std::string(name)].reset(CloneCell(cell));
  }
  void DeleteImage(std::string_view name) override {
    TImageCustomStore::DeleteImage(name);
    Images.erase(std::string(name));
  }
  void CreateFolder(std::string_view) override {}
  void DeleteFolder(std::string_view name) override { TImageCustomStore::DeleteFolder(name); }
  bool EnumNext(TImageItemEnumRec&) override { return false; }

  std::map<std::string, TCellPtr> Images;
  int Reads = 0;
};

}  // namespace kx::testing
