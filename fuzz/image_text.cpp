// Image texts ("res>ok", "list:new", "base::::down2"): TKxImage::CreateFromText, then GetSize, SaveToCell
// and drawing. The input is the text. Stores 1 (in memory, one image "ok") and 2, 3 (registry stores,
// "sys" holding "a") are registered once. A text is refused only with the store-prefix error or the
// cache's overflow; what was read saves to a resource cell that loads back to the same cell.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>

#include "controls/image_draw.h"
#include "foundation/registry.h"
#include "fuzz/fuzz_support.h"
#include "platform/ui/graphics.h"
#include "values/kx_image.h"

using namespace kx;

namespace {

PCell SmallImage(int32_t w, int32_t h, uint8_t seed, uint8_t mode) {
  TKxBitmap b;
  b.Width = w;
  b.Height = h;
  b.FrameCount = 2;
  b.Speed = mode ? 3 : 0;
  b.Mode = mode;
  for (int32_t f = 0; f < 2; ++f) {
    uint8_t* p = b.FramePixels(f);
    for (int32_t i = 0; i < w * h * 4; ++i) p[i] = static_cast<uint8_t>(seed + i + f);
  }
  return b.ToCell();
}

class TFuzzStore : public TImageCustomStore {
 public:
  TFuzzStore() : TImageCustomStore("res", "res") { ok_.reset(SmallImage(5, 4, 7, kAnimLoop)); }
  PCell ReadImage(std::string_view name) override {
    if (name != "ok") throw EKxImage("no image");
    return CloneCell(ok_.get());
  }
  void WriteImage(const TCell*, std::string_view) override {}
  void CreateFolder(std::string_view) override {}
  bool EnumNext(TImageItemEnumRec&) override { return false; }

 private:
  TCellPtr ok_;
};

void Setup() {
  static bool done = false;
  if (done) return;
  done = true;
  fuzz::WorkFolder();
  OpenRegistryStore("kx.kxr", 0);
  TCellPtr a(SmallImage(3, 3, 1, kAnimBackAndForth));
  WriteRegistryCellByPath("SystemImages\\a", a.get());
  InitImageUnit();
  ImageMan().RegisterStore(std::make_unique<TFuzzStore>(), 1);
  RegisterRegistryImageStores();
  // Closed before the program's static objects go: the global registry store must not outlive them.
  std::atexit([] {
    DoneImageUnit();
    CloseRegistryStore();
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Setup();
  const std::string text(fuzz::Bytes(data, size));
  std::unique_ptr<TKxImage> image;
  try {
    image = TKxImage::CreateFromText(text, 2);
  } catch (const EKxImage& e) {
    KX_FUZZ_CHECK(e.Message.rfind("Неверный префикс хранилища в имени \""_cp, 0) == 0);
    return 0;
  } catch (const EKxException& e) {
    KX_FUZZ_CHECK(e.Message == kCacheOverflow);
    return 0;
  }
  const TSize sizeOf = image->GetSize();
  KX_FUZZ_CHECK(sizeOf.cx >= 0 && sizeOf.cy >= 0);
  if (image->IsAnimated()) {
    KX_FUZZ_CHECK(image->TickRate() >= 1);
    for (int i = 0; i < 4; ++i) image->AnimateStep();
  }
  TCellPtr cell(image->SaveToCell());
  auto back = TKxImage::CreateFromCell(cell.get());
  KX_FUZZ_CHECK(back->GetPartCount() == image->GetPartCount());
  for (int32_t i = 0; i < back->GetPartCount(); ++i) KX_FUZZ_CHECK(back->GetPart(i).Rect == image->GetPart(i).Rect);
  TCellPtr again(back->SaveToCell());
  KX_FUZZ_CHECK(CellsEqual(again.get(), cell.get()));

  platform::TBitmap canvas(24, 24);
  DrawImage(*image, canvas.Canvas(), {3, 3});
  DrawImageInRect(*image, canvas.Canvas(), {0, 0, 24, 20});
  return 0;
}
