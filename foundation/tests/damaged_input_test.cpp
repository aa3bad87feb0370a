// Damaged inputs that fuzzing found: each once made a reader misbehave; the inputs themselves are also
// kept in fuzz/corpus/<target>/regress-*.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "foundation/registry_file.h"
#include "platform/tests/temp_folder.h"

namespace kx {
namespace {

std::string FileBytes(const testing::TempFolder& tmp, const std::string& name) {
  std::ifstream in(tmp.Path() / name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void PutFileBytes(const testing::TempFolder& tmp, const std::string& name, const std::string& bytes) {
  std::ofstream out(tmp.Path() / name, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// A key entry without a name used to end the lookup quietly: a value written to that key was reported
// as written but could never be found again (and was written once more on every later attempt).
TEST(DamagedInput, RegistryEntryWithoutANameIsDamageNotTheEndOfTheKey) {
  testing::TempFolder tmp;
  uint32_t root = 0;
  {
    TRegistryFile f("kx.kxr", 0);
    ASSERT_TRUE(f.Open()) << f.LastError();
    root = f.Root();
    ASSERT_TRUE(f.WriteValue(root, "a", rkString, "1", 1));
    ASSERT_TRUE(f.WriteValue(root, "b", rkString, "2", 1));
  }
  std::string bytes = FileBytes(tmp, "kx.kxr");
  // The name offset of entry 0 of the root key block (heap offset root, entries after 16 bytes).
  const size_t nameWord = 12 + root + 16 + 4;
  for (int i = 0; i < 4; ++i) bytes[nameWord + i] = 0;
  PutFileBytes(tmp, "kx.kxr", bytes);

  {
    TRegistryFile f("kx.kxr", 0);
    ASSERT_TRUE(f.Open()) << f.LastError();
    std::string out;
    EXPECT_THROW(f.ReadValue(root, "b", rkString, out), ERegistryDamaged);
    EXPECT_THROW(f.WriteValue(root, "c", rkString, "3", 1), ERegistryDamaged);
    uint32_t b = 0, i = 0;
    EXPECT_THROW(f.FindEntry(root, "c", b, i), ERegistryDamaged);
  }
  EXPECT_EQ(FileBytes(tmp, "kx.kxr"), bytes);  // the refused write changed nothing
}

}  // namespace
}  // namespace kx
