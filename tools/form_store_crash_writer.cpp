// The writer of the form store's crash test (objmodel/tests/form_store_crash_test.cpp, with the harness of
// platform/tests/crash_harness.h):
//   form_store_crash_writer <store file> <steps>
// Step n saves the resource entry of form n; every 5th step also deletes the entry of step n - 3 (the
// file is compacted at the next operation), every 7th step packs the store. After each step it prints
// "ok <n>". FormStoreCrashModel gives the entries expected after any step.
#include <cstdlib>
#include <string>

#include "objmodel/form_conf.h"
#include "objmodel/tests/form_store_crash_model.h"
#include "tools/crash_writer.h"

int main(int argc, char** argv) {
  return kx::crash_writer::RunWriter(argc, argv, "form_store_crash_writer",
                                     "usage: form_store_crash_writer <store file> <steps>\n", argc == 3, [argv] {
    kx::TFRStoreGPSS store(argv[1]);
    const int steps = std::atoi(argv[2]);
    for (int n = 1; n <= steps; ++n) {
      kx::crash_model::RunStep(store, n);
      kx::crash_writer::Say("ok " + std::to_string(n));
    }
    return 0;
  });
}
