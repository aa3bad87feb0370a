// Damaged inputs that fuzzing found: each once made a reader misbehave; the inputs themselves are also
// kept in fuzz/corpus/<target>/regress-*.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "foundation/format.h"
#include "foundation/job_manager.h"
#include "foundation/obj_maker.h"
#include "foundation/registry_file.h"
#include "platform/tests/file_test_support.h"
#include "platform/tests/temp_folder.h"

namespace kx {
namespace {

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
  std::string bytes = testing::ReadFileBytes(tmp.Path() / "kx.kxr");
  // The name offset of entry 0 of the root key block (heap offset root, entries after 16 bytes).
  const size_t nameWord = 12 + root + 16 + 4;
  for (int i = 0; i < 4; ++i) bytes[nameWord + i] = 0;
  testing::WriteFileBytes(tmp.Path() / "kx.kxr", bytes);

  {
    TRegistryFile f("kx.kxr", 0);
    ASSERT_TRUE(f.Open()) << f.LastError();
    std::string out;
    EXPECT_THROW(f.ReadValue(root, "b", rkString, out), ERegistryDamaged);
    EXPECT_THROW(f.WriteValue(root, "c", rkString, "3", 1), ERegistryDamaged);
    uint32_t b = 0, i = 0;
    EXPECT_THROW(f.FindEntry(root, "c", b, i), ERegistryDamaged);
  }
  EXPECT_EQ(testing::ReadFileBytes(tmp.Path() / "kx.kxr"), bytes);  // the refused write changed nothing
}

// The fixed-point text of a large value used to be cut at 511 characters, which is the text of another
// number: a float atom of 3e4904 wrote a text that read back as a 511-digit value.
TEST(DamagedInput, FixedPointTextOfALargeValueIsWhole) {
  const std::string text = FloatToFixed(1e600L, 2);
  ASSERT_EQ(text.size(), 601u + 3u);  // 601 integer digits, the separator, two decimals
  EXPECT_EQ(text.substr(0, 2), "10");
  EXPECT_EQ(text.substr(text.size() - 3), ",00");
  EXPECT_EQ(Format("%0.1f", {-2e700L}).size(), 1u + 701u + 2u);
}

// The reply pipe of a job manager holding fixed bytes; afterwards it stays open and empty.
class TFixedReplies : public TJobManChannel {
 public:
  explicit TFixedReplies(std::string bytes) : bytes_(std::move(bytes)) {}
  int64_t Write(const void*, int64_t count) override { return count; }
  int WaitReadable(int timeoutMs) override {
    if (pos_ < bytes_.size()) return 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
    return 0;
  }
  int64_t Read(void* data, int64_t count) override {
    const size_t n = std::min(static_cast<size_t>(count), bytes_.size() - pos_);
    std::memcpy(data, bytes_.data() + pos_, n);
    pos_ += n;
    return static_cast<int64_t>(n);
  }

 private:
  std::string bytes_;
  size_t pos_ = 0;
};

std::string Reply(std::initializer_list<TMakerValue> params) {
  TObjMaker m;
  m.SetInt(1, jcJobState);
  m.WriteValues(2, params);
  TCellPtr c(m.ExtractObject(true));
  return std::string(reinterpret_cast<const char*>(c.get()), GetCellSize(c.get()));
}

// A reply for a job that was never announced used to have its state read first: a state that was not
// an integer ended the reader, and every later reply (here: the cancel of the real job) was lost.
TEST(DamagedInput, ReplyForAnotherJobIsIgnoredWhateverItHolds) {
  const std::string bytes = Reply({"{other}", "not a number"}) + Reply({"J1", 2});
  TLongJobMan man([bytes] { return std::make_unique<TFixedReplies>(bytes); });
  man.PollInterval = std::chrono::milliseconds(1);
  TLongJob job(&man, "J1", "caption", 0, 0, 10);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!job.Cancelled && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_TRUE(job.Cancelled);
}

}  // namespace
}  // namespace kx
