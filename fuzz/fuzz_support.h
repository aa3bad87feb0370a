#pragma once
// Shared helpers of the fuzz targets: a check that stops the run with a message (libFuzzer keeps the
// input as a crash), a private working folder for readers that take file names, and byte views.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "foundation/cells.h"
#include "foundation/errors.h"
#include "foundation/obj_maker.h"
#include "foundation/streams.h"
#include "platform/codepage.h"
#include "platform/file_io.h"

namespace kx::fuzz {

[[noreturn]] inline void Fail(const char* what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

#define KX_FUZZ_CHECK(cond) \
  do {                      \
    if (!(cond)) ::kx::fuzz::Fail(#cond); \
  } while (0)

inline std::string_view Bytes(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

inline std::string_view CellBytes(const TCell* cell) {
  return {reinterpret_cast<const char*>(cell), cell ? GetCellSize(cell) : 0};
}

// A folder of this process under the system's temporary folder, made the working folder once.
inline const std::filesystem::path& WorkFolder() {
  static const std::filesystem::path path = [] {
    std::filesystem::path p = std::filesystem::temp_directory_path() /
                              ("kx-fuzz-" + std::to_string(static_cast<long>(getpid())));
    std::filesystem::create_directories(p);
    platform::SetWorkingFolder(platform::Utf8ToCp1251(p.string()));
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(std::filesystem::temp_directory_path() /
                                      ("kx-fuzz-" + std::to_string(static_cast<long>(getpid()))),
                                  ec);
    });
    return p;
  }();
  return path;
}

inline void PutFile(const std::string& name, std::string_view bytes) {
  std::ofstream out(WorkFolder() / name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string GetFile(const std::string& name) {
  std::ifstream in(WorkFolder() / name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The input as one whole cell (as ReadCellFromStream takes it off a stream), or none.
inline TCellPtr CellFromInput(const uint8_t* data, size_t size) {
  TMemoryStream stream(Bytes(data, size));
  try {
    return TCellPtr(ReadCellFromStream(stream));
  } catch (const std::exception&) {
    return nullptr;
  }
}

// Puts a copy of a read cell into a message's slot. A lone NODE read with links is refused there (its
// links name cells of no container), so the input never reaches the handler: false.
inline bool SetParamCell(TObjMaker& params, uint32_t slot, const TCell* cell) {
  try {
    params.SetCell(slot, CloneCell(cell));
    return true;
  } catch (const EKxException&) {
    return false;
  }
}

}  // namespace kx::fuzz
