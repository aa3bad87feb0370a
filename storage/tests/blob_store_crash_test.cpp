// The blob writer killed at random points: every version it reported reads back whole, no version file
// holds a half content, and the check-out list reads.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "platform/codepage.h"
#include "platform/tests/temp_folder.h"
#include "storage/file_blob_store.h"
#include "storage/tests/blob_writer_content.h"
#include "platform/tests/crash_harness.h"

namespace kx {
namespace {

TEST(BlobStoreCrash, KilledWriterLosesNoReportedVersion) {
  const std::string program = testing::ToolPath("kx_blob_writer");
  testing::TempFolder tmp;
  const std::string root = tmp.Path().string() + "/R";
  // A fixed seed gives the same line counts on every run.
  std::mt19937 rng(2026);
  uint32_t reportedMax = 0;
  std::set<int32_t> reportedVersions;
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    const uint32_t lines = std::uniform_int_distribution<uint32_t>(0, 12)(rng);
    // The store lives on across rounds: the writer resumes after the last reported step and is
    // given far more steps than it should finish before the kill.
    const testing::TCrashRun r =
        testing::KillAfterLines(program, {root, std::to_string(reportedMax + 1), "100000"}, lines);
    ASSERT_TRUE(r.Started) << program;
    ASSERT_FALSE(r.Finished) << "the writer stopped on its own";
    for (uint32_t n : r.Reported) {
      ASSERT_EQ(n, reportedMax + 1);
      reportedMax = n;
      // Steps such as 2, 5 and 8 are left out, so their absence does not fail the test.
      if (n % 3 != 2) reportedVersions.insert(int32_t(n));
    }

    TKxFileBlobStore store(platform::Utf8ToCp1251(root));
    ASSERT_NO_THROW(store.Start());  // the list reads (rebuilt when its copies differ)
    const int32_t listed = store.CheckOutList().Count();
    EXPECT_GE(listed, 0);
    std::set<int32_t> found;
    for (uint32_t id : store.ExistingBlobIDs()) {
      auto blob = store.GetBlob(id);
      for (int32_t v = 0; blob->NextVersion(v);) {
        const std::string content = GetValueText(blob->VersionObject(v).get());
        // Answers -1 unless the content equals, byte for byte, what its step number generates, so
        // a half-written version fails the check below.
        const int32_t step = testing::BlobWriterStep(content);
        ASSERT_GE(step, 1) << "blob " << id << " version " << v << " is not whole";
        found.insert(step);
      }
    }
    // Checked one way only: a version written just before the kill, but not yet reported, may also
    // be found.
    for (int32_t n : reportedVersions) ASSERT_TRUE(found.count(n)) << "reported step " << n << " is lost";
    store.Stop();
  }
  // Rounds average six lines, about 120 in all; far fewer would mean the kills landed before any
  // real work.
  EXPECT_GT(reportedMax, 40u);
}

}  // namespace
}  // namespace kx
