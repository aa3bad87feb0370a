#pragma once
// The image store over the program's own images (prefix "res", store index 1): every control can name
// a built-in image as "res>name". The images are PNG files compiled into the program
// (platform/ui/builtin_images.h); reading one turns it into an image cell (its frames side by side
// in the file, the frame count registered with it). The store cannot be changed: writing, deleting
// and making folders raise "Недопустимая операция".
#include <string>

#include "values/image_stores.h"

namespace kx {

inline constexpr std::string_view kInvalidOperation = "Недопустимая операция"_cp;

class TImageResStore : public TImageCustomStore {
 public:
  TImageResStore(std::string caption, std::string resourceType, std::string prefix);

  PCell ReadImage(std::string_view name) override;
  void WriteImage(const TCell* cell, std::string_view name) override;
  void DeleteImage(std::string_view name) override;
  void CreateFolder(std::string_view name) override;
  void DeleteFolder(std::string_view name) override;
  void EnumInit(std::string_view folder, TImageItemEnumRec& enumeration) override;
  bool EnumNext(TImageItemEnumRec& enumeration) override;
  void EnumDone(TImageItemEnumRec& enumeration) override;

  std::string ResourceType;
};

// Frame count of a built-in image (1 unless registered otherwise).
void SetBuiltinImageFrames(std::string_view name, int32_t frames);
// An image cell of a PNG whose width holds `frames` frames side by side; EKxImage when the bytes are
// not a PNG or the width does not divide.
PCell PngToImageCell(const unsigned char* data, size_t size, int32_t frames);

}  // namespace kx
