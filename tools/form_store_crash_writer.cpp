// The writer of the form store's crash test (objmodel/tests/form_store_crash_test.cpp, with the harness of
// platform/tests/crash_harness.h):
//   form_store_crash_writer <store file> <steps>
// Step n saves the resource entry of form n; every 5th step also deletes the entry of step n - 3 (the
// file is compacted at the next operation), every 7th step packs the store. After each step it prints
// "ok <n>". FormStoreCrashModel gives the entries expected after any step.
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "objmodel/form_conf.h"
#include "objmodel/tests/form_store_crash_model.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: form_store_crash_writer <store file> <steps>\n");
    return 2;
  }
  try {
    kx::TFRStoreGPSS store(argv[1]);
    const int steps = std::atoi(argv[2]);
    for (int n = 1; n <= steps; ++n) {
      kx::crash_model::RunStep(store, n);
      std::printf("ok %d\n", n);
      std::fflush(stdout);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "form_store_crash_writer: %s\n", e.what());
    return 1;
  }
  return 0;
}
