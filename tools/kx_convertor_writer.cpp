// The writer of the conversion's crash test (storage/tests/convertor_crash_test.cpp):
//   kx_convertor_writer <folder> <flags>
// Takes <folder> as the working folder and converts its personal store ("sdb") into the bank store
// ("kxs") with the flags (1 skips the transactions, 2 deletes the old files), printing "ok 1" once the
// conversion returned.
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "platform/codepage.h"
#include "platform/file_io.h"
#include "storage/personal_convertor.h"
#include "storage/tests/convertor_crash_model.h"

using namespace kx;

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: kx_convertor_writer <folder> <flags>\n");
    return 2;
  }
  try {
    platform::SetWorkingFolder(platform::Utf8ToCp1251(argv[1]));
    ConvertPersonalToKxS(*convertor_crash::CrashParams(), uint32_t(std::strtoul(argv[2], nullptr, 10)));
    std::printf("ok 1\n");
    std::fflush(stdout);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kx_convertor_writer: %s\n", platform::Cp1251ToUtf8(e.what()).c_str());
    return 1;
  }
  return 0;
}
