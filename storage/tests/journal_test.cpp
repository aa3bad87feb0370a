#include "storage/journal.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "foundation/tests/log_capture.h"
#include "platform/byte_order.h"
#include "platform/tests/temp_folder.h"
#include "storage/tests/store_test_support.h"

namespace kx {
namespace {

using testing::MakeObject;
using testing::SmallParams;
using testing::ReadAll;
using testing::TempFolder;
using testing::WriteAll;

int CountContaining(const std::vector<std::string>& lines, const std::string& part) {
  int n = 0;
  for (const std::string& l : lines) n += l.find(part) != std::string::npos;
  return n;
}

constexpr const char* kJournalGuid = testing::kTestGuid;

struct JournalFixture : ::testing::Test {
  TempFolder tmp;
  platform::TFixedClock clock;
  TKxsCommunicator comm{SmallParams(), &clock};
  std::string dir = tmp.File("point");
  JournalFixture() {
    comm.DBGuid(kJournalGuid);
    std::filesystem::create_directories(platform::ToOsPath(dir));
  }
  void AppendRange(TKxsTransactBlock& j, uint32_t from, uint32_t to) {
    for (uint32_t id = from; id <= to; ++id) j.Append(id, MakeObject(id).get(), true, true);
  }
};

// The header of a journal bank as the tests' store writes it, with the stamp and (90,8) given.
std::string JournalHeader(const std::string& stamp, const std::string& lastPos, const std::string& changes) {
  std::string header(1024, ' ');
  header.replace(0, 13, "Transact Bank");
  header.replace(22, 1, "1");
  header.replace(25, stamp.size(), stamp);
  header.replace(35, 38, kJournalGuid);
  header.replace(80, changes.size(), changes);
  header.replace(90, lastPos.size(), lastPos);
  header.replace(100, 1, "2");  // layout 2: the file may run on in allocated zero bytes
  return header;
}

TEST_F(JournalFixture, BankWithTwoRecordsBytes) {
  {
    TKxsTransactBlock j(dir, comm);
    AppendRange(j, 1, 2);
    // Open: the file is allocated ahead (up to the small bank's capacity here), the records at its start
    // and zero bytes after them; (90,8) names record 2, the stamp shows the open mark.
    const std::string open = ReadAll(dir + "/00001.kxj");
    ASSERT_EQ(open.size(), 1024u + 3072u);
    EXPECT_EQ(open.substr(0, 1024), JournalHeader("-1", "45", ""));
    EXPECT_EQ(open.substr(1024 + 88), std::string(3072 - 88, '\0'));
    EXPECT_EQ(j.TBank(1).DataSize(), 88);
    j.CloseAll(2);
  }
  // Closed: the allocation the records do not use is cut.
  const std::string bytes = ReadAll(dir + "/00001.kxj");
  ASSERT_EQ(bytes.size(), 1024u + 88u);
  EXPECT_EQ(bytes.substr(0, 1024), JournalHeader("2", "45", "1"));
  // Record 1 at body byte 0: Size 32, CRC, number 1; then the 32-byte container.
  const std::string r1 = bytes.substr(1024, 44), r2 = bytes.substr(1068, 44);
  const TObjectPtr o1 = MakeObject(1), o2 = MakeObject(2);
  EXPECT_EQ(DecodeFixed32(r1.data()), 32u);
  EXPECT_EQ(DecodeFixed32(r1.data() + 4), KxCrc(o1.get(), 32));
  EXPECT_EQ(DecodeFixed32(r1.data() + 8), 1u);
  EXPECT_EQ(r1.substr(12), std::string(ObjectBytes(o1.get())));
  EXPECT_EQ(DecodeFixed32(r2.data() + 8), 2u);
  EXPECT_EQ(r2.substr(12), std::string(ObjectBytes(o2.get())));
  // The container: size 32 with type 100, no root, header cell of 4 + 20 bytes, number first.
  EXPECT_EQ(r1.substr(12, 16), std::string("\x20\x00\x00\x64\x00\x00\x00\x00\x18\x00\x00\x00\x01\x00\x00\x00", 16));
}

TEST_F(JournalFixture, AllocationGrowsByStepsOfTheFilesOwnSize) {
  TKxSParams params = SmallParams();
  params.ClustersByBank = 65536;  // 4 MiB banks
  TKxsCommunicator big(params, &clock);
  big.DBGuid(kJournalGuid);
  const std::string name = dir + "/00001.kxj";
  std::vector<uint64_t> sizes;  // the file's size after each append that grew it
  {
    TKxTransactBank b(name, big);
    for (uint32_t id = 1; b.DataSize() < 300 * 1024; ++id) {
      b.Append(id, MakeObject(id).get(), id % 7 == 0);
      const uint64_t size = std::filesystem::file_size(platform::ToOsPath(name));
      if (sizes.empty() || sizes.back() != size) sizes.push_back(size);
    }
    b.Close(0);
  }
  EXPECT_EQ(sizes, (std::vector<uint64_t>{64 << 10, 128 << 10, 256 << 10, 512 << 10}));
  // Closed: the file ends with its last record, which (90,8) names.
  TKxTransactBank b(name, big);
  EXPECT_EQ(b.FileBodySize(), b.DataSize());
  EXPECT_EQ(b.LastPos() - 1 + 44, b.DataSize());
  EXPECT_TRUE(b.Analyse(true));
}

// A bank as the first layout leaves it: no layout field, the file ending with its last record.
std::string ToFirstLayout(std::string bytes, size_t body) {
  bytes.replace(100, 8, std::string(8, ' '));
  bytes.resize(1024 + body);
  return bytes;
}

TEST_F(JournalFixture, FirstLayoutIsReadAndTakenToTheSecondByAnAppend) {
  {
    TKxsTransactBlock j(dir, comm);
    AppendRange(j, 1, 2);
    j.CloseAll(2);
  }
  const std::string closed = ReadAll(dir + "/00001.kxj");
  const std::string old = ToFirstLayout(closed, 88);
  WriteAll(dir + "/00001.kxj", old);
  {
    TKxsTransactBlock j(dir, comm);
    EXPECT_TRUE(j.Intact());
    EXPECT_FALSE(j.TBank(1).Allocated());
    EXPECT_EQ(j.LastID(), 2u);
    EXPECT_EQ(ObjectHeaderID(j.ReadTrans(1).get()), 1u);
    EXPECT_TRUE(j.AnalyseJournal(true));
    j.CloseAll(2);
  }
  EXPECT_EQ(ReadAll(dir + "/00001.kxj"), old);  // reading changes nothing
  {
    TKxsTransactBlock j(dir, comm);
    AppendRange(j, 3, 3);
    EXPECT_TRUE(j.TBank(1).Allocated());
    EXPECT_EQ(ReadAll(dir + "/00001.kxj").size(), 1024u + 3072u);
    j.CloseAll(3);
  }
  const std::string bytes = ReadAll(dir + "/00001.kxj");
  ASSERT_EQ(bytes.size(), 1024u + 132u);
  EXPECT_EQ(bytes.substr(0, 1024), JournalHeader("3", "89", "2"));
  EXPECT_EQ(bytes.substr(1024, 88), closed.substr(1024, 88));
  TKxsTransactBlock j(dir, comm);
  EXPECT_EQ(j.LastID(), 3u);
  EXPECT_TRUE(j.AnalyseJournal(true));
}

TEST_F(JournalFixture, UnknownLayoutIsRefusedAtTheHeaderCheck) {
  {
    TKxsTransactBlock j(dir, comm);
    AppendRange(j, 1, 2);
    j.CloseAll(2);
  }
  std::string bytes = ReadAll(dir + "/00001.kxj");
  bytes.replace(100, 1, "3");
  WriteAll(dir + "/00001.kxj", bytes);
  comm.Opening = true;
  TKxsTransactBlock j(dir, comm);
  EXPECT_EQ(j.BankCount(), 0);
  EXPECT_FALSE(j.Intact());
  EXPECT_TRUE(j.HasSetAside());
}

TEST_F(JournalFixture, OrderWarningOnceAndOlderIgnored) {
  testing::TLogCapture log;
  TKxsTransactBlock j(dir, comm);
  AppendRange(j, 10, 11);
  j.Append(13, MakeObject(13).get(), true, true);
  j.Append(12, MakeObject(12).get(), true, true);  // lenient: ignored
  EXPECT_THROW(j.Append(12, MakeObject(12).get(), true, false), EKxException);
  EXPECT_EQ(CountContaining(log.Get(), "Нарушение строгой последовательности транзакций: 11 -> 13"), 1);
  EXPECT_EQ(CountContaining(log.Get(), "Нарушение строгой последовательности"), 1);
  EXPECT_EQ(j.LastID(), 13u);
  EXPECT_EQ(ObjectHeaderID(j.ReadTrans(11).get()), 11u);
  EXPECT_EQ(j.ReadTrans(12), nullptr);
  EXPECT_EQ(ObjectHeaderID(j.GetLast()), 13u);
}

TEST_F(JournalFixture, TruncateAcrossBanks) {
  TKxsTransactBlock j(dir, comm);
  AppendRange(j, 10, 15);
  j.TBank(1).SaveLastPos();
  j.TBank(1).Close(15);
  j.AddBank();
  AppendRange(j, 16, 20);
  EXPECT_EQ(j.BankCount(), 2);
  EXPECT_EQ(j.TruncateAfter(25), 0u);
  EXPECT_EQ(j.TruncateAfter(13), 7u);
  EXPECT_EQ(j.BankCount(), 1);
  EXPECT_EQ(j.LastID(), 13u);
  EXPECT_TRUE(j.Intact());
  EXPECT_EQ(j.Version(), 13u);
  EXPECT_EQ(j.ReadTrans(14), nullptr);
}

TEST_F(JournalFixture, EnumerationAndSeek) {
  TKxsTransactBlock j(dir, comm);
  AppendRange(j, 5, 7);
  j.TBank(1).Close(7);
  j.AddBank();
  AppendRange(j, 8, 9);
  std::vector<uint32_t> seen;
  j.EnumReset();
  while (j.EnumNext()) seen.push_back(j.EnumCurrentID());
  EXPECT_EQ(seen, (std::vector<uint32_t>{5, 6, 7, 8, 9}));
  j.EnumSeek(4);  // before the first: stays reset
  EXPECT_EQ(j.EnumBank, 0);
  ASSERT_TRUE(j.EnumNext());
  EXPECT_EQ(j.EnumCurrentID(), 5u);
  j.EnumSeek(8);
  EXPECT_EQ(ObjectHeaderID(j.EnumCurrent().get()), 8u);
  ASSERT_TRUE(j.EnumNext());
  EXPECT_EQ(j.EnumCurrentID(), 9u);
  EXPECT_FALSE(j.EnumNext());
}

// Builds a bank of records 11..14 with (90,8) as given, left open as a crash leaves it.
std::string CrashedBank(TKxsCommunicator& comm, const std::string& name, int64_t lastPosField) {
  {
    TKxTransactBank b(name, comm);
    for (uint32_t id = 11; id <= 14; ++id) b.Append(id, MakeObject(id).get(), id <= 13);
  }
  std::string bytes = ReadAll(name);
  std::string f = std::to_string(lastPosField);
  f.resize(8, ' ');
  bytes.replace(90, 8, f);
  WriteAll(name, bytes);
  return bytes;
}

TEST_F(JournalFixture, RepairAfterCrash) {
  // Records 11..14 take 44 bytes each: record n starts at body position 1 + 44 x (n - 11).
  struct Case {
    const char* what;
    int64_t lastPos;  // 0 = as written by the last flushed append
    int64_t bodyAfter;
    uint32_t lastId;
    int64_t zeroFrom = 0, zeroCount = 0;  // body bytes that never reached the disk (zeros)
  } cases[] = {
      {"record 14 written without its (90,8)", 89, 3 * 44, 13},
      {"(90,8) zero with a body", -1, 0, 0},
      {"(90,8) torn beyond the body: sound records kept", 9999, 4 * 44, 14},
      {"(90,8) names the bytes after record 14", 177, 4 * 44, 14},
      // One sync covers a record and its field: the field may land without the records.
      {"(90,8) names record 14, whose bytes are lost", 133, 3 * 44, 13, 132, 44},
      {"(90,8) names record 14, its container partly lost", 133, 3 * 44, 13, 144, 8},
      {"(90,8) names record 14, record 13 lost before it", 133, 2 * 44, 12, 88, 44},
  };
  for (bool firstLayout : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (firstLayout ? " (first layout)" : " (allocated layout)"));
      std::filesystem::remove_all(platform::ToOsPath(dir));
      std::filesystem::create_directories(platform::ToOsPath(dir));
      std::string bytes = CrashedBank(comm, dir + "/00001.kxj", c.lastPos < 0 ? 0 : c.lastPos);
      if (firstLayout) bytes = ToFirstLayout(bytes, 4 * 44);
      bytes.replace(size_t(1024 + c.zeroFrom), size_t(c.zeroCount), std::string(size_t(c.zeroCount), '\0'));
      WriteAll(dir + "/00001.kxj", bytes);
      if (!firstLayout) {
        // A read-only store finds the same end by the records and changes nothing.
        TKxSParams ro = SmallParams();
        ro.ReadOnly = true;
        TKxsCommunicator roComm(ro, &clock);
        TKxsTransactBlock j(dir, roComm);
        ASSERT_EQ(j.BankCount(), 1);
        EXPECT_FALSE(j.Intact());
        EXPECT_EQ(j.TBank(1).DataSize(), c.bodyAfter);
        EXPECT_EQ(j.LastID(), c.lastId);
        if (c.lastId != 0) {
          EXPECT_EQ(ObjectHeaderID(j.GetLast()), c.lastId);
        }
        j.CloseAll(0);
        EXPECT_EQ(ReadAll(dir + "/00001.kxj"), bytes);
      }
      TKxsTransactBlock j(dir, comm);
      if (c.lastId == 0) {
        EXPECT_EQ(j.BankCount(), 0);  // the emptied bank is dropped by the block's repair
        continue;
      }
      ASSERT_EQ(j.BankCount(), 1);
      EXPECT_EQ(j.TBank(1).DataSize(), c.bodyAfter);
      EXPECT_EQ(j.TBank(1).FileBodySize(), c.bodyAfter);  // torn bytes and the allocation are cut
      EXPECT_EQ(j.TBank(1).Stamp(), c.lastId);
      EXPECT_EQ(j.LastID(), c.lastId);
      EXPECT_TRUE(j.Intact());
      EXPECT_TRUE(j.AnalyseJournal(false));
      // The next record follows the last whole one.
      AppendRange(j, c.lastId + 1, c.lastId + 1);
      EXPECT_EQ(j.LastID(), c.lastId + 1);
      EXPECT_TRUE(j.AnalyseJournal(true));
      j.CloseAll(c.lastId + 1);
    }
  }
}

TEST_F(JournalFixture, AnalyseReportsCorruptRecordAndGoesOn) {
  {
    TKxsTransactBlock j(dir, comm);
    AppendRange(j, 1, 5);
    j.CloseAll(5);
  }
  std::string bytes = ReadAll(dir + "/00001.kxj");
  bytes[1024 + 2 * 44 + 30] ^= 0x40;  // inside record 3's object bytes
  WriteAll(dir + "/00001.kxj", bytes);
  testing::TLogCapture log;
  TKxsTransactBlock j(dir, comm);
  EXPECT_FALSE(j.TBank(1).Analyse(false));
  const auto lines = log.Get();
  EXPECT_EQ(CountContaining(lines, "Несовпадение CRC в заголовке и в объекте Транзакция=3"), 1);
  EXPECT_EQ(CountContaining(lines, "Несовпадение CRC"), 1);  // record 4 and 5 sound
  EXPECT_EQ(CountContaining(lines, "Нарушена последовательность"), 0);
}

TEST_F(JournalFixture, AnalyseRefusesSizeThatWrapsTheLength) {
  // Size 0xFFFFFFF8 + 12 wraps to 4 in 32 bits: the record must still count as running past the body.
  std::string bytes(1024, ' ');
  bytes.replace(22, 1, "1");
  std::string prefix(12, '\0');
  EncodeFixed32(prefix.data(), 0xFFFFFFF8u);
  EncodeFixed32(prefix.data() + 8, 1);
  WriteAll(dir + "/x.kxj", bytes + prefix + std::string(40, '\0'));
  testing::TLogCapture log;
  TKxTransactBank b(dir + "/x.kxj", comm);
  EXPECT_FALSE(b.Analyse(true));
  EXPECT_EQ(CountContaining(log.Get(), "размер-сверхбольшой"), 1);
}

}  // namespace
}  // namespace kx
