// kxupdsign: the publisher's tool for the client file updater (plugins/update_server.h).
//
//   kxupdsign --make-key KEYFILE   makes an Ed25519 key pair: KEYFILE gets the private key (64 bytes in
//                                  hexadecimal, readable by its owner only; keep it away from the server),
//                                  KEYFILE.pub the public key, and the line a client's kestrovane.ini
//                                  needs ("[FileUpdater]" / "PublicKey=...") goes to the output.
//   kxupdsign --sign DIR --key KEYFILE
//                                  signs the client folders of the server folder DIR: the list of every
//                                  file under "Client\Update" and "Client\Init" is written, signed, to
//                                  "Client\files.sig" (doc/update_list.md); each file is kept under
//                                  "Client\Old" for later deltas.
// Exit code 0 on success, 1 on a failure (told on the error output), 2 for wrong arguments.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/codepage.h"
#include "plugins/update_list.h"
#include "plugins/update_server.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: kxupdsign --make-key KEYFILE\n       kxupdsign --sign DIR --key KEYFILE\n");
  return 2;
}

bool WriteText(const std::string& path, const std::string& text, mode_t mode) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return false;
  const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  return ::close(fd) == 0 && ok;
}

int MakeKey(const std::string& keyFile) {
  kx::TUpdatePublicKey publicKey{};
  kx::TUpdateSecretKey secretKey{};
  kx::MakeUpdateKeyPair(publicKey, secretKey);
  const std::string publicHex = kx::UpdateKeyToHex(publicKey.data(), publicKey.size());
  // Never over an existing key: a lost private key cannot be made again.
  if (!WriteText(keyFile, kx::UpdateKeyToHex(secretKey.data(), secretKey.size()) + "\n", 0600)) {
    std::fprintf(stderr, "kxupdsign: %s cannot be written (does it exist already?)\n", keyFile.c_str());
    return 1;
  }
  if (!WriteText(keyFile + ".pub", publicHex + "\n", 0644)) {
    std::fprintf(stderr, "kxupdsign: %s.pub cannot be written\n", keyFile.c_str());
    return 1;
  }
  std::printf("[FileUpdater]\nPublicKey=%s\n", publicHex.c_str());
  return 0;
}

int Sign(const std::string& dir, const std::string& keyFile) {
  std::ifstream in(keyFile);
  std::string text;
  in >> text;
  if (text.size() != 128) {
    std::fprintf(stderr, "kxupdsign: %s holds no private key\n", keyFile.c_str());
    return 1;
  }
  kx::TUpdateSecretKey secretKey{};
  for (size_t half = 0; half < 2; ++half) {
    const auto part = kx::HexToSha256(std::string_view(text).substr(half * 64, 64));
    if (!part) {
      std::fprintf(stderr, "kxupdsign: %s holds no private key\n", keyFile.c_str());
      return 1;
    }
    std::copy(part->begin(), part->end(), secretKey.begin() + static_cast<std::ptrdiff_t>(half * 32));
  }
  try {
    const auto entries = kx::SignClientFolders(kx::platform::Utf8ToCp1251(dir), secretKey);
    std::printf("signed %zu files in %s\n", entries.size(), dir.c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kxupdsign: %s\n", kx::platform::Cp1251ToUtf8(e.what()).c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string first = argc > 1 ? argv[1] : "";
  if (first == "--make-key" && argc == 3) return MakeKey(argv[2]);
  if (first == "--sign" && argc == 5 && std::string(argv[3]) == "--key") return Sign(argv[2], argv[4]);
  return Usage();
}
