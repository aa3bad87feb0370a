#pragma once
// A private runtime folder (mode 0700) inside a test's temporary folder, made the user's runtime folder
// ($XDG_RUNTIME_DIR, inherited by programs the test starts) for the object's lifetime.
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace kx::testing {

class TRuntimeFolder {
 public:
  explicit TRuntimeFolder(const std::filesystem::path& path) : path_(path) {
    std::filesystem::create_directory(path_);
    ::chmod(path_.c_str(), 0700);
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    hadOld_ = old != nullptr;
    if (hadOld_) old_ = old;
    ::setenv("XDG_RUNTIME_DIR", path_.c_str(), 1);
  }
  ~TRuntimeFolder() {
    if (hadOld_)
      ::setenv("XDG_RUNTIME_DIR", old_.c_str(), 1);
    else
      ::unsetenv("XDG_RUNTIME_DIR");
  }
  TRuntimeFolder(const TRuntimeFolder&) = delete;
  TRuntimeFolder& operator=(const TRuntimeFolder&) = delete;

  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
  bool hadOld_ = false;
  std::string old_;
};

}  // namespace kx::testing
