#pragma once
// The contents the blob crash writer (tools/kx_blob_writer.cpp) gives its versions: "step=<n>;" and a
// run of letters whose length and letters follow from n, then ";end". A half-written content never
// reads as whole.
#include <cstdint>
#include <string>
#include <string_view>

namespace kx::testing {

inline std::string BlobWriterContent(int32_t n) {
  std::string s = "step=" + std::to_string(n) + ";";
  const int32_t length = 1 + (n * 37) % 20000;
  for (int32_t i = 0; i < length; ++i) s += char('a' + (n + i) % 26);
  return s + ";end";
}

// The step a whole content was written for; -1 for anything else.
inline int32_t BlobWriterStep(std::string_view content) {
  if (content.substr(0, 5) != "step=") return -1;
  const size_t semicolon = content.find(';');
  if (semicolon == std::string_view::npos || semicolon > 15) return -1;
  const int32_t n = std::atoi(std::string(content.substr(5, semicolon - 5)).c_str());
  return content == BlobWriterContent(n) ? n : -1;
}

}  // namespace kx::testing
