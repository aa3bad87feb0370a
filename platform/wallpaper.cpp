/*
 * Asks gsettings for the desktop background's address and turns the printed answer into a
 * Windows-1251 path. DesktopWallpaperPath runs the program and collects its output, then
 * WallpaperPathFromGSettings strips the quoting, checks scheme and host, and decodes the percent
 * escapes. A missing program, a failed run or an unusable address gives an empty path.
 */
#include "platform/wallpaper.h"

#include <cctype>
#include <vector>

#include "platform/codepage.h"
#include "platform/process.h"

namespace kx::platform {
namespace {

// The longest answer read from gsettings: a path, not a document.
constexpr size_t kMaxPrinted = 64 * 1024;

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string WallpaperPathFromGSettings(std::string_view printed) {
  while (!printed.empty() && std::isspace(static_cast<unsigned char>(printed.back()))) printed.remove_suffix(1);
  while (!printed.empty() && std::isspace(static_cast<unsigned char>(printed.front()))) printed.remove_prefix(1);
  // gsettings prints a string value in single quotes (double quotes when it holds a single quote).
  if (printed.size() >= 2 && (printed.front() == '\'' || printed.front() == '"') && printed.back() == printed.front())
    printed = printed.substr(1, printed.size() - 2);
  constexpr std::string_view kScheme = "file://";
  if (printed.substr(0, kScheme.size()) != kScheme) return {};
  printed.remove_prefix(kScheme.size());
  // "file://host/path": only the local host (empty or "localhost") is ours to read.
  if (printed.substr(0, 9) == "localhost") printed.remove_prefix(9);
  if (printed.empty() || printed.front() != '/') return {};
  std::string path;
  for (size_t i = 0; i < printed.size(); ++i) {
    if (printed[i] != '%') {
      path += printed[i];
      continue;
    }
    // Both digits must be present: "%20" gives 2 * 16 + 0 = 32, a space, while a text ending in
    // "%4" is refused.
    const int hi = i + 2 < printed.size() ? HexValue(printed[i + 1]) : -1;
    const int lo = hi >= 0 ? HexValue(printed[i + 2]) : -1;
    if (lo < 0) return {};
    const char c = static_cast<char>(hi * 16 + lo);
    // A zero byte would end the path early in calls that take a C string.
    if (c == '\0') return {};
    path += c;
    i += 2;
  }
  return path;
}

std::string DesktopWallpaperPath() {
  const std::string program = FindProgram("gsettings");
  if (program.empty()) return {};
  ChildProcess child;
  ProcessOptions options;
  options.quiet = true;
  options.pipeStdout = true;
  if (!child.Start(program, {"get", "org.gnome.desktop.background", "picture-uri"}, options)) return {};
  std::string printed;
  std::vector<char> buffer(4096);
  for (;;) {
    const int64_t n = child.ReadOutput(buffer.data(), static_cast<int64_t>(buffer.size()));
    if (n <= 0) break;
    // Reading continues past the limit with the excess thrown away, so the child doesn't block on
    // a full pipe and Wait can finish.
    if (printed.size() < kMaxPrinted) printed.append(buffer.data(), static_cast<size_t>(n));
  }
  child.CloseOutput();
  // Output that reached the limit may have been cut, so it is refused rather than parsed.
  if (child.Wait() != 0 || printed.size() >= kMaxPrinted) return {};
  const std::string path = WallpaperPathFromGSettings(printed);
  return path.empty() ? std::string() : Utf8ToCp1251(path);
}

}  // namespace kx::platform
