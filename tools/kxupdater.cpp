// kxupdater: replaces the files the client program could not replace while it ran, then starts the
// program again. Shipped beside "kestrovane"; the client's file updater starts it (plugins/file_updater.h):
//
//   kxupdater LOG PROGRAM [TEMP TARGET SHA256]...
//
// with its standard input a pipe the client holds until it ends. The updater waits for the end of that
// input (the client has gone), then for each triple: TEMP must be TARGET + "." + 32 hexadecimal digits +
// ".tmp" (so nothing but a downloaded file of the client's own naming is ever moved), its SHA-256 must be
// SHA256 (checked just before renaming), and it then takes TARGET's permission bits and is renamed over
// TARGET. A file that fails a check is left where it is (the client's next login fetches it again) and
// TARGET is kept. Finally PROGRAM is started in the current folder, on its own, with no arguments. Every
// step is a line in LOG. No shell is used. Exit code: 0 when every file was replaced, 1 otherwise, 2 for
// wrong arguments.
#include <sodium.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

extern char** environ;

namespace {

FILE* logFile = nullptr;

void Log(const std::string& text) {
  if (!logFile) return;
  char stamp[32];
  const std::time_t now = std::time(nullptr);
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", std::localtime(&now));
  std::fprintf(logFile, "%s %s\n", stamp, text.c_str());
  std::fflush(logFile);
}

bool IsHex32(const std::string& text) {
  if (text.size() != 32) return false;
  for (const char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

// TEMP is TARGET + ".<32 upper-case hex>.tmp".
bool IsTempOf(const std::string& temp, const std::string& target) {
  if (temp.size() != target.size() + 1 + 32 + 4 || temp.compare(0, target.size(), target) != 0) return false;
  return temp[target.size()] == '.' && IsHex32(temp.substr(target.size() + 1, 32)) && temp.ends_with(".tmp");
}

std::string Sha256Hex(const std::string& path, bool& ok) {
  ok = false;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return {};
  crypto_hash_sha256_state state;
  crypto_hash_sha256_init(&state);
  unsigned char buffer[65536];
  for (;;) {
    const ssize_t count = ::read(fd, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) {
      ::close(fd);
      return {};
    }
    if (count == 0) break;
    crypto_hash_sha256_update(&state, buffer, static_cast<unsigned long long>(count));
  }
  ::close(fd);
  unsigned char digest[32];
  crypto_hash_sha256_final(&state, digest);
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  for (const unsigned char b : digest) {
    hex += kDigits[b >> 4];
    hex += kDigits[b & 15];
  }
  ok = true;
  return hex;
}

bool SameHex(std::string a, std::string b) {
  for (char& c : a) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (char& c : b) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return a == b;
}

bool Replace(const std::string& temp, const std::string& target, const std::string& sha) {
  if (!IsTempOf(temp, target)) {
    Log("refused (not a downloaded file of the target): " + temp);
    return false;
  }
  struct stat info {};
  if (::lstat(temp.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    Log("refused (no regular file): " + temp);
    return false;
  }
  bool ok = false;
  const std::string actual = Sha256Hex(temp, ok);
  if (!ok || !SameHex(actual, sha)) {
    Log("refused (SHA-256 differs): " + temp + " " + (ok ? actual : std::string("unreadable")));
    return false;
  }
  struct stat old {};
  if (::stat(target.c_str(), &old) == 0) ::chmod(temp.c_str(), old.st_mode & 07777);
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    Log("not replaced: " + target + ": " + std::strerror(errno));
    return false;
  }
  Log("replaced: " + target);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || (argc - 3) % 3 != 0) {
    std::fprintf(stderr, "usage: kxupdater LOG PROGRAM [TEMP TARGET SHA256]...\n");
    return 2;
  }
  logFile = std::fopen(argv[1], "a");
  if (sodium_init() < 0) {
    Log("libsodium could not start");
    return 2;
  }
  Log("waiting for the program to end");
  // The client holds the write end of our input until it ends.
  char buffer[256];
  for (;;) {
    const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (count == 0) break;
    if (count < 0 && errno != EINTR) break;
  }
  bool all = true;
  for (int i = 3; i + 2 < argc; i += 3) all = Replace(argv[i], argv[i + 1], argv[i + 2]) && all;

  const std::string program = argv[2];
  char* args[] = {argv[2], nullptr};
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  pid_t pid = 0;
  const int error = posix_spawn(&pid, program.c_str(), nullptr, &attributes, args, environ);
  posix_spawnattr_destroy(&attributes);
  if (error != 0) {
    Log("the program did not start: " + program + ": " + std::strerror(error));
  } else {
    Log("started: " + program);
  }
  if (logFile) std::fclose(logFile);
  return all && error == 0 ? 0 : 1;
}
