#pragma once
// Whole-file reads and writes for tests, tools and fuzz targets that set up or inspect files on disk.
// These are plain helpers without error reports: a missing file reads as empty.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace kx::testing {

// Every byte of the file; empty when it cannot be read.
inline std::string ReadFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces the file with the bytes, making its folder first.
inline void WriteFileBytes(const std::filesystem::path& path, std::string_view bytes) {
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace kx::testing
