#pragma once
// A fresh temporary folder for one test, removed with everything in it when the test ends. Tests that
// touch files make the folder their working folder so relative names land inside it.
#include <filesystem>
#include <random>
#include <string>

#include "platform/codepage.h"
#include "platform/file_io.h"

namespace kx::testing {

class TempFolder {
 public:
  TempFolder() {
    const char* base = std::getenv("KX_TEST_TMP");
    std::filesystem::path root = base ? base : std::filesystem::temp_directory_path();
    std::random_device rd;
    path_ = root / ("kx-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(path_);
    previous_ = platform::WorkingFolder();
    platform::SetWorkingFolder(platform::Utf8ToCp1251(path_.string()));
  }
  ~TempFolder() {
    platform::SetWorkingFolder(previous_);
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  // Windows-1251 path of a file inside the folder.
  std::string File(const std::string& name) const {
    return platform::Utf8ToCp1251(path_.string()) + "/" + name;
  }

 private:
  std::filesystem::path path_;
  std::string previous_;
};

}  // namespace kx::testing
