/*
 * Turns the PNG images built into the program into image cells and lists their names. ReadImage
 * fetches the bytes by name, takes the frame count from a table shared by the whole program, and
 * leaves decoding and cutting to PngToImageCell. A frame count must therefore be registered before
 * the image is read. A listing keeps its position in the enumeration record, not in the store.
 */
#include "controls/image_res_store.h"

#include <cctype>
#include <cstring>
#include <map>
#include <vector>

#include "platform/ui/builtin_images.h"
#include "platform/ui/pixel_transfer.h"
#include "values/kx_bitmap.h"

namespace kx {
namespace {

// The cast to unsigned char matters because std::tolower is undefined for negative values, which
// plain char can give for bytes above 127.
std::string Lower(std::string_view s) {
  std::string r(s);
  for (auto& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return r;
}

// Being a local static, the table is built on first use, so registration may run during static
// initialisation of other units.
std::map<std::string, int32_t>& FrameTable() {
  static std::map<std::string, int32_t> table;
  return table;
}

class TResEnumState : public TImageEnumState {
 public:
  std::vector<std::string> Names;
  size_t Next = 0;
};

[[noreturn]] void Refuse() { throw EKxImage(std::string(kInvalidOperation)); }

}  // namespace

void SetBuiltinImageFrames(std::string_view name, int32_t frames) { FrameTable()[Lower(name)] = frames; }

PCell PngToImageCell(const unsigned char* data, size_t size, int32_t frames) {
  platform::TBitmap png;
  // Decoder errors are rethrown as EKxImage with their message kept, so callers handle one
  // exception type.
  try {
    png.LoadFromPngBytes(data, size);
  } catch (const Exception& e) {
    throw EKxImage(e.Message);
  }
  // Testing frames first keeps zero out of the modulo. A width of 64 with 4 frames gives frames 16
  // wide; 65 is refused.
  if (frames < 1 || png.Width() % frames != 0 || png.Width() == 0 || png.Height() == 0)
    throw EKxImage(std::string(kImageDescriptionInvalid));
  const int32_t w = png.Width() / frames, h = png.Height();
  std::vector<uint8_t> pixels(size_t(png.Width()) * h * 4);
  platform::ReadCanvasPixels(png.Canvas(), 0, 0, png.Width(), h, pixels.data(), png.Width() * 4);
  TKxBitmap b;
  b.Width = w;
  b.Height = h;
  b.FrameCount = frames;
  b.Flags = kImageAlpha;
  for (int32_t f = 0; f < frames; ++f) {
    uint8_t* out = b.FramePixels(f);
    // Each frame's rows lie apart in the sheet and are packed together here. With two frames 16
    // wide, row 1 of frame 1 is read from pixel 1 * 32 + 16 = 48 and written at byte 64 of that
    // frame.
    for (int32_t y = 0; y < h; ++y)
      std::memcpy(out + size_t(y) * w * 4, pixels.data() + (size_t(y) * png.Width() + size_t(f) * w) * 4, size_t(w) * 4);
  }
  return b.ToCell();
}

TImageResStore::TImageResStore(std::string caption, std::string resourceType, std::string prefix)
    : TImageCustomStore(std::move(caption), std::move(prefix)), ResourceType(std::move(resourceType)) {}

PCell TImageResStore::ReadImage(std::string_view name) {
  const auto bytes = platform::FindBuiltinImage(name);
  if (bytes.empty()) throw EKxImage(std::string(kImageDescriptionInvalid));
  const auto it = FrameTable().find(Lower(name));
  return PngToImageCell(bytes.data(), bytes.size(), it == FrameTable().end() ? 1 : it->second);
}

void TImageResStore::WriteImage(const TCell*, std::string_view) { Refuse(); }
void TImageResStore::DeleteImage(std::string_view) { Refuse(); }
void TImageResStore::CreateFolder(std::string_view) { Refuse(); }
void TImageResStore::DeleteFolder(std::string_view) { Refuse(); }

void TImageResStore::EnumInit(std::string_view folder, TImageItemEnumRec& enumeration) {
  TImageCustomStore::EnumInit(folder, enumeration);
}

// The first call takes a snapshot of the names, and later calls advance Next through it. The
// folder plays no part here: the list is flat.
bool TImageResStore::EnumNext(TImageItemEnumRec& e) {
  if (!e.State) {
    auto state = std::make_unique<TResEnumState>();
    for (const auto& n : platform::BuiltinImageNames()) state->Names.push_back(Lower(n));
    e.State = std::move(state);
  }
  auto* s = dynamic_cast<TResEnumState*>(e.State.get());
  if (!s || s->Next >= s->Names.size()) return false;
  e.Name = s->Names[s->Next++];
  e.IsFolder = false;
  return true;
}

void TImageResStore::EnumDone(TImageItemEnumRec& e) { e.State.reset(); }

}  // namespace kx
