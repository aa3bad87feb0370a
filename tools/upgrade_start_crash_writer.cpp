// The writer of the crash test of a start that upgrades a stored base
// (construction/tests/upgrade_start_crash_test.cpp, with the harness of platform/tests/crash_harness.h):
//   upgrade_start_crash_writer <folder> <stop at>
// The folder holds the configuration and the base with its local metadata file (as the test made it,
// of an older constructor version). The data starter starts the folder in local designer mode with
// metadata construction's constructor, which upgrades the declaration, and stops again (waiting for the
// metadata file's save). Every step of a whole-file write is counted: at step <stop at> (0: none) the
// writer prints "at <n>" and stops itself there, to be killed; at the start of each write it prints
// "write <n> meta" when the file being written is the metadata file, "write <n> other" otherwise. After
// the start it prints "version <constructor version>", after the stop "ok 1".
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/data_starter.h"
#include "platform/codepage.h"
#include "platform/file_io.h"
#include "tools/constructor_crash_start.h"
#include "tools/crash_writer.h"

using namespace kx;

namespace {

const char kUpgradeStartUsage[] = "usage: upgrade_start_crash_writer <folder> <stop at>\n";

int gUpgradeStopAt = 0;
int gUpgradeWriteSteps = 0;
std::filesystem::path gUpgradeMetaFile;  // the metadata file as the operating system names it

// Whether the temporary file of a write of the metadata file stands beside it now.
bool MetaFileBeingWritten() {
  const std::string prefix = "." + gUpgradeMetaFile.filename().string() + ".~tmp";
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(gUpgradeMetaFile.parent_path(), ec))
    if (entry.path().filename().string().rfind(prefix, 0) == 0) return true;
  return false;
}

void CountWriteStep(platform::TWholeFileStep step) {
  const int n = ++gUpgradeWriteSteps;
  if (step == platform::TWholeFileStep::TempCreated)
    crash_writer::Say("write " + std::to_string(n) + (MetaFileBeingWritten() ? " meta" : " other"));
  if (n == gUpgradeStopAt) {
    crash_writer::Say("at " + std::to_string(n));
    raise(SIGSTOP);
  }
}

}  // namespace

int main(int argc, char** argv) {
  return crash_writer::RunWriter(argc, argv, "upgrade_start_crash_writer", kUpgradeStartUsage, argc == 3, [argv] {
    crash_writer::EnterFolder(argv[1]);
    gUpgradeStopAt = std::atoi(argv[2]);
    crash_writer::TConstructionLibraries libraries;
    gUpgradeMetaFile = std::filesystem::absolute(platform::ToOsPath(MetaFileOfMode(kStarterModeLocal)));
    platform::SetWholeFileStepHook(CountWriteStep);
    TDataStarter starter;
    starter.Start(kStarterModeLocal, kDesignerSubmode, 3);
    crash_writer::Say("version " + std::to_string(starter.Constructor()->CurrentDeclaration()->ConstructorVersion));
    starter.Stop();
    platform::SetWholeFileStepHook(nullptr);
    crash_writer::Say("ok 1");
    return 0;
  });
}
