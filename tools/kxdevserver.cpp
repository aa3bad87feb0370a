// kxdevserver: the device command server. Scripts (unit SHTRIHMFRK) send it device commands; it runs
// them on the registrars named in its ini and answers (devices/dev_server.h, doc/device_commands.md).
//
//   kxdevserver --ini FILE
//
// Runs until interrupted. Exit code 2 for a bad command line or ini, 1 when the address cannot be taken.
#include <csignal>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

#include "devices/adapter_commands.h"
#include "devices/dev_server.h"
#include "devices/shtrih_adapter.h"
#include "foundation/ini_file.h"
#include "platform/soft_registrar.h"

namespace {
kx::TDevServer* gServer = nullptr;
void OnSignal(int) {
  if (gServer) gServer->Stop();
}
}  // namespace

int main(int argc, char** argv) {
  std::string iniFile;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--ini" && i + 1 < argc) iniFile = argv[++i];
    else {
      std::fprintf(stderr, "usage: kxdevserver --ini FILE\n");
      return 2;
    }
  }
  if (iniFile.empty() || !std::filesystem::exists(iniFile)) {
    std::fprintf(stderr, "kxdevserver: the ini file is missing (--ini FILE)\n");
    return 2;
  }
  kx::StartKxAdapterCustomUnit();
  kx::StartKxCmdServerUnit();
  kx::StartKxShtrihMFrkAdapterUnit();
  int rc = 0;
  try {
    kx::TDevServer server{kx::TIniFile(iniFile)};
    // The software registrars keep their state in files beside the log.
    kx::platform::SetSoftRegistrarFolder(
        (std::filesystem::path(server.LogFile()).parent_path() / "FR").string());
    gServer = &server;
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    server.Listen();
    std::printf("kxdevserver: listening on port %u (log %s)\n", unsigned(server.BoundPort()), server.LogFile().c_str());
    std::fflush(stdout);
    server.Serve();
    gServer = nullptr;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kxdevserver: %s\n", e.what());
    rc = 1;
  }
  kx::EndKxShtrihMFrkAdapterUnit();
  kx::EndKxCmdServerUnit();
  kx::EndKxAdapterCustomUnit();
  return rc;
}
