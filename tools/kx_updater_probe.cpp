// kx_updater_probe: plays the client program for the updater's test (plugins/tests).
//
//   kx_updater_probe hand UPDATER TEMP TARGET SHA256   starts UPDATER as the client's file updater does
//                                                      (kxupdater.log in the current folder, this program
//                                                      to start again), prints "handed" and ends.
//   kx_updater_probe                                   (started again by the updater) copies "probe.txt"
//                                                      of the current folder to "report.txt".
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/dir.h"
#include "plugins/file_updater.h"

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  if (argc == 6 && std::string(argv[1]) == "hand") {
    kx::TUpdateReplacement replacement;
    replacement.TempFile = argv[3];
    replacement.Target = argv[4];
    const auto sha = kx::HexToSha256(argv[5]);
    if (!sha) return 2;
    replacement.Sha256 = *sha;
    const std::string folder = fs::current_path().string();
    const std::string failure = kx::StartUpdaterProgram(argv[2], kx::platform::ProgramFilePath(),
                                                        folder + "/kxupdater.log", folder, {replacement});
    if (!failure.empty()) {
      std::printf("not handed: %s\n", failure.c_str());
      return 1;
    }
    std::printf("handed\n");
    return 0;
  }
  if (argc != 1) return 2;
  std::ifstream in("probe.txt", std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  std::ofstream("report.tmp", std::ios::binary) << content.str();
  fs::rename("report.tmp", "report.txt");
  return 0;
}
