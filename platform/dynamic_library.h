#pragma once
// Shared libraries loaded at run time, in place of the Windows module loader. A library is opened only
// by an absolute path, never through the search path or the working folder: a library found in a
// writable folder would be code run unchecked. The handle is released when the object ends.
#include <memory>
#include <string>
#include <string_view>

namespace kx::platform {

class TDynamicLibrary {
 public:
  // None when the path is not absolute or the library cannot be loaded.
  static std::unique_ptr<TDynamicLibrary> OpenByFullPath(const std::string& path);
  ~TDynamicLibrary();
  TDynamicLibrary(const TDynamicLibrary&) = delete;
  TDynamicLibrary& operator=(const TDynamicLibrary&) = delete;

  // The address of the exported name; none when the library does not export it.
  void* Symbol(const std::string& name) const;

 private:
  explicit TDynamicLibrary(void* handle) : handle_(handle) {}
  void* handle_;
};

// The folder of the running program's file, without a trailing "/" (empty when unknown).
std::string ProgramFolder();
// The file name a shared library of that base name has on this platform ("padeg" gives "libpadeg.so").
std::string SharedLibraryFileName(std::string_view base);

}  // namespace kx::platform
