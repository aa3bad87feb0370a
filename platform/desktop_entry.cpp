#include "platform/desktop_entry.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "platform/process.h"

namespace kx::platform {

namespace {

bool IsTargetCode(char c) { return c == 'f' || c == 'F' || c == 'u' || c == 'U'; }

// The first line a program writes, up to a bounded length; empty when it cannot run or fails.
std::string FirstOutputLine(const std::string& program, const std::vector<std::string>& args) {
  ChildProcess child;
  ProcessOptions options;
  options.pipeStdout = true;
  options.quiet = true;
  if (!child.Start(program, args, options)) return {};
  std::string out;
  char buffer[512];
  // An answer of xdg-mime is one short line; more than this is no answer.
  constexpr std::size_t kMaxAnswer = 4096;
  for (;;) {
    const int64_t got = child.ReadOutput(buffer, sizeof buffer);
    if (got <= 0) break;
    if (out.size() < kMaxAnswer) out.append(buffer, static_cast<std::size_t>(got));
  }
  child.CloseOutput();
  if (child.Wait() != 0) return {};
  const std::size_t end = out.find_first_of("\r\n");
  if (end != std::string::npos) out.resize(end);
  while (!out.empty() && (out.back() == ' ' || out.back() == '\t')) out.pop_back();
  return out;
}

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

bool SplitDesktopExec(std::string_view exec, std::vector<std::string>& args, bool& hasTargetCode) {
  args.clear();
  hasTargetCode = false;
  std::string current;
  bool inArg = false, quoted = false;
  for (std::size_t i = 0; i < exec.size(); ++i) {
    const char c = exec[i];
    if (quoted) {
      if (c == '"') {
        quoted = false;
      } else if (c == '\\' && i + 1 < exec.size() &&
                 (exec[i + 1] == '"' || exec[i + 1] == '`' || exec[i + 1] == '$' || exec[i + 1] == '\\')) {
        current += exec[++i];
      } else {
        current += c;
      }
      continue;
    }
    if (c == ' ' || c == '\t') {
      if (inArg) args.push_back(std::move(current));
      current.clear();
      inArg = false;
      continue;
    }
    inArg = true;
    if (c == '"') {
      quoted = true;
    } else if (c == '%' && i + 1 < exec.size()) {
      // Field codes are kept as written ("%" and the letter) for the substitution; "%%" becomes a
      // marker-free "%" only there too, so keep both characters.
      current += c;
      current += exec[++i];
      if (IsTargetCode(exec[i])) hasTargetCode = true;
    } else {
      current += c;
    }
  }
  if (quoted) {
    args.clear();
    return false;
  }
  if (inArg) args.push_back(std::move(current));
  return !args.empty();
}

std::vector<std::string> BuildDesktopCommand(std::string_view exec, const std::string& target) {
  std::vector<std::string> split;
  bool hasTargetCode = false;
  if (!SplitDesktopExec(exec, split, hasTargetCode)) return {};
  std::vector<std::string> result;
  bool placed = false;
  for (const std::string& arg : split) {
    // An argument that is only a target code becomes the target whole (or goes, after the first).
    if (arg.size() == 2 && arg[0] == '%' && IsTargetCode(arg[1])) {
      if (!placed) result.push_back(target);
      placed = true;
      continue;
    }
    std::string out;
    for (std::size_t i = 0; i < arg.size(); ++i) {
      if (arg[i] != '%' || i + 1 >= arg.size()) {
        out += arg[i];
        continue;
      }
      const char code = arg[++i];
      if (code == '%') {
        out += '%';
      } else if (IsTargetCode(code)) {
        if (!placed) out += target;
        placed = true;
      }
      // Every other field code stands for nothing here.
    }
    // An argument made only of dropped field codes (such as "%i") goes.
    if (!out.empty() || arg.find('%') == std::string::npos) result.push_back(std::move(out));
  }
  if (result.empty()) return {};
  if (!placed) result.push_back(target);
  return result;
}

std::string ReadDesktopExec(const std::string& osPath) {
  std::ifstream in(osPath);
  if (!in) return {};
  std::string line;
  bool inEntry = false;
  // A desktop entry is a few dozen lines; a file far larger is none.
  for (int lines = 0; lines < 10000 && std::getline(in, line); ++lines) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] == '[') {
      inEntry = line == "[Desktop Entry]";
      continue;
    }
    if (inEntry && line.rfind("Exec=", 0) == 0) return line.substr(5);
  }
  return {};
}

std::string FindDesktopEntry(const std::string& id) {
  if (id.empty() || id.find('/') != std::string::npos || id.find("..") != std::string::npos) return {};
  std::vector<std::string> folders;
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  if (dataHome && *dataHome) {
    folders.emplace_back(dataHome);
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    folders.push_back(std::string(home) + "/.local/share");
  }
  const char* dataDirs = std::getenv("XDG_DATA_DIRS");
  std::string dirs = dataDirs && *dataDirs ? dataDirs : "/usr/local/share:/usr/share";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    const std::size_t end = dirs.find(':', start);
    const std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!dir.empty()) folders.push_back(dir);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  for (const std::string& folder : folders) {
    const std::string path = folder + "/applications/" + id;
    if (IsRegularFile(path)) return path;
  }
  return {};
}

std::string DefaultOpenExec(const std::string& osPath) {
  const std::string type = FirstOutputLine("xdg-mime", {"query", "filetype", osPath});
  if (type.empty()) return {};
  const std::string id = FirstOutputLine("xdg-mime", {"query", "default", type});
  const std::string entry = FindDesktopEntry(id);
  return entry.empty() ? std::string() : ReadDesktopExec(entry);
}

}  // namespace kx::platform
