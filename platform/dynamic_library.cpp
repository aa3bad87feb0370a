/*
 * Loads shared libraries through dlopen and finds the program's own folder through /proc. A
 * TDynamicLibrary exists only around a successfully opened handle, so its other methods need no
 * null test.
 */
#include "platform/dynamic_library.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>

namespace kx::platform {

std::unique_ptr<TDynamicLibrary> TDynamicLibrary::OpenByFullPath(const std::string& path) {
  if (path.empty() || path.front() != '/') return nullptr;
  // RTLD_NOW makes unresolved functions fail here, not at their first call; RTLD_LOCAL keeps the
  // library's symbols from resolving those of later libraries.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return nullptr;
  return std::unique_ptr<TDynamicLibrary>(new TDynamicLibrary(handle));
}

TDynamicLibrary::~TDynamicLibrary() { dlclose(handle_); }

// Do not use the address after this object is destroyed.
void* TDynamicLibrary::Symbol(const std::string& name) const { return dlsym(handle_, name.c_str()); }

std::string ProgramFolder() {
  char buffer[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return std::string();
  std::string path(buffer, static_cast<size_t>(n));
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string SharedLibraryFileName(std::string_view base) { return "lib" + std::string(base) + ".so"; }

}  // namespace kx::platform
