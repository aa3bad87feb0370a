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
#include <cstdio>
#include <exception>
#include <string>

#include "platform/codepage.h"
#include "plugins/update_list.h"
#include "plugins/update_server.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: kxupdsign --make-key KEYFILE\n       kxupdsign --sign DIR --key KEYFILE\n");
  return 2;
}

int MakeKey(const std::string& keyFile) {
  try {
    const std::string publicHex = kx::MakeUpdateKeyFiles(keyFile);
    std::printf("[FileUpdater]\nPublicKey=%s\n", publicHex.c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kxupdsign: %s\n", kx::platform::Cp1251ToUtf8(e.what()).c_str());
    return 1;
  }
  return 0;
}

int Sign(const std::string& dir, const std::string& keyFile) {
  kx::TUpdateSecretKey secretKey{};
  if (!kx::LoadUpdateSecretKey(keyFile, secretKey)) {
    std::fprintf(stderr, "kxupdsign: %s holds no private key\n", keyFile.c_str());
    return 1;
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
