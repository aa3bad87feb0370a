#include "storage/journal.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "foundation/cells.h"
#include "foundation/tests/log_capture.h"
#include "foundation/zstream.h"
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

// The header of a journal bank as the tests' store writes it, with the stamp and (90,8) given; layout
// "2" marks a bank of the allocated layout written before (blank in the plain layout).
std::string JournalHeader(const std::string& stamp, const std::string& lastPos, const std::string& changes,
                          const std::string& layout = "") {
  std::string header(1024, ' ');
  header.replace(0, 13, "Transact Bank");
  header.replace(22, 1, "1");
  header.replace(25, stamp.size(), stamp);
  header.replace(35, 38, kJournalGuid);
  header.replace(80, changes.size(), changes);
  header.replace(90, lastPos.size(), lastPos);
  header.replace(100, layout.size(), layout);
  return header;
}

// The bank's checksum, computed here from its definition: XOR each byte in, rotate left by one; 0 gives 1.
uint32_t BankCrc(std::string_view bytes) {
  uint32_t v = 0;
  for (unsigned char c : bytes) {
    v ^= c;
    v = (v << 1) | (v >> 31);
  }
  return v == 0 ? 1 : v;
}

// A 32-byte transaction container written out: size 32 with type 100, no root, a header cell of 4 + 20
// bytes whose first word is the number.
std::string Container32(uint32_t number) {
  std::string c("\x20\x00\x00\x64\x00\x00\x00\x00\x18\x00\x00\x00", 12);
  c += std::string(20, '\0');
  EncodeFixed32(c.data() + 12, number);
  return c;
}

// A record: the prefix {Size, CRC, number} and the container.
std::string Record(uint32_t number) {
  const std::string c = Container32(number);
  std::string r(12, '\0');
  EncodeFixed32(r.data(), uint32_t(c.size()));
  EncodeFixed32(r.data() + 4, BankCrc(c));
  EncodeFixed32(r.data() + 8, number);
  return r + c;
}

// Two records make a body of 2 x 44 bytes and the file 1024 + 88 bytes, open or closed; a third adds 44.
// The file always ends with its last record.
TEST_F(JournalFixture, BankWithTwoRecordsBytes) {
  ASSERT_EQ(Container32(1), std::string(ObjectBytes(MakeObject(1).get())));
  {
    TKxsTransactBlock j(dir, comm);
    AppendRange(j, 1, 2);
    // Open: the header shows the open mark, (90,8) names record 2, and nothing follows the records.
    EXPECT_EQ(ReadAll(dir + "/00001.kxj"), JournalHeader("-1", "45", "") + Record(1) + Record(2));
    EXPECT_EQ(j.TBank(1).DataSize(), 88);
    j.CloseAll(2);
  }
  EXPECT_EQ(ReadAll(dir + "/00001.kxj"), JournalHeader("2", "45", "1") + Record(1) + Record(2));
  {
    TKxsTransactBlock j(dir, comm);
    AppendRange(j, 3, 3);
    EXPECT_EQ(ReadAll(dir + "/00001.kxj").size(), 1024u + 132u);
    j.CloseAll(3);
  }
  EXPECT_EQ(ReadAll(dir + "/00001.kxj"), JournalHeader("3", "89", "2") + Record(1) + Record(2) + Record(3));
}

// A bank made byte for byte (1024 blanks with the fields, then the records) is read as it stands and
// appended to at its end.
TEST_F(JournalFixture, ABankWrittenOutByHandIsReadAndAppendedTo) {
  const std::string made = JournalHeader("2", "45", "1") + Record(1) + Record(2);
  WriteAll(dir + "/00001.kxj", made);
  {
    TKxsTransactBlock j(dir, comm);
    EXPECT_TRUE(j.Intact());
    EXPECT_EQ(j.Version(), 2u);
    EXPECT_EQ(j.FirstID(), 1u);
    EXPECT_EQ(j.LastID(), 2u);
    EXPECT_EQ(ObjectHeaderID(j.ReadTrans(1).get()), 1u);
    EXPECT_TRUE(j.AnalyseJournal(true));
    j.CloseAll(2);
  }
  EXPECT_EQ(ReadAll(dir + "/00001.kxj"), made);  // reading changes nothing
  TKxsTransactBlock j(dir, comm);
  AppendRange(j, 3, 3);
  j.CloseAll(3);
  EXPECT_EQ(ReadAll(dir + "/00001.kxj"), JournalHeader("3", "89", "2") + Record(1) + Record(2) + Record(3));
}

// Banks written before in the allocated layout ((100,8) = 2): one closed cleanly (no tail) and one left
// open with zero bytes after its records. Both read to the record (90,8) names; the first append cuts
// the allocation and blanks the field, and the bank goes on in the plain layout.
TEST_F(JournalFixture, AnAllocatedBankWrittenBeforeIsReadAndReturnsToThePlainLayout) {
  for (bool leftOpen : {false, true}) {
    SCOPED_TRACE(leftOpen ? "left open with its allocation" : "closed cleanly");
    std::filesystem::remove_all(platform::ToOsPath(dir));
    std::filesystem::create_directories(platform::ToOsPath(dir));
    std::string made = JournalHeader(leftOpen ? "-1" : "2", "45", "1", "2") + Record(1) + Record(2);
    if (leftOpen) made.resize(1024 + 3072, '\0');
    WriteAll(dir + "/00001.kxj", made);
    {
      TKxSParams ro = SmallParams();
      ro.ReadOnly = true;
      TKxsCommunicator roComm(ro, &clock);
      TKxsTransactBlock j(dir, roComm);
      ASSERT_EQ(j.BankCount(), 1);
      EXPECT_TRUE(j.TBank(1).Allocated());
      EXPECT_EQ(j.TBank(1).DataSize(), 88);
      EXPECT_EQ(j.LastID(), 2u);
      EXPECT_EQ(ObjectHeaderID(j.ReadTrans(2).get()), 2u);
      j.CloseAll(0);
    }
    EXPECT_EQ(ReadAll(dir + "/00001.kxj"), made);
    {
      TKxsTransactBlock j(dir, comm);
      EXPECT_TRUE(j.Intact());
      EXPECT_EQ(j.LastID(), 2u);
      AppendRange(j, 3, 3);
      EXPECT_FALSE(j.TBank(1).Allocated());
      EXPECT_EQ(ReadAll(dir + "/00001.kxj").substr(1024), Record(1) + Record(2) + Record(3));
      j.CloseAll(3);
    }
    const std::string bytes = ReadAll(dir + "/00001.kxj");
    EXPECT_EQ(bytes.substr(0, 1024), JournalHeader("3", "89", "2"));  // one close after a change
    EXPECT_EQ(bytes.substr(1024), Record(1) + Record(2) + Record(3));
  }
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
  // The bank left ends with record 13: its header and the four records 10..13, its stamp 13.
  const std::string bytes = ReadAll(dir + "/00001.kxj");
  EXPECT_EQ(bytes.size(), 1024u + 4 * 44);
  EXPECT_EQ(bytes.substr(25, 8), "13      ");
  EXPECT_EQ(bytes.substr(90, 8), "133     ");
  EXPECT_FALSE(std::filesystem::exists(platform::ToOsPath(dir + "/00002.kxj")));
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
  for (bool allocated : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (allocated ? " (allocated layout)" : " (plain layout)"));
      std::filesystem::remove_all(platform::ToOsPath(dir));
      std::filesystem::create_directories(platform::ToOsPath(dir));
      std::string bytes = CrashedBank(comm, dir + "/00001.kxj", c.lastPos < 0 ? 0 : c.lastPos);
      ASSERT_EQ(bytes.size(), 1024u + 4 * 44);
      if (allocated) {
        // A bank written before in the allocated layout, its file running on in zero bytes.
        bytes.replace(100, 1, "2");
        bytes.resize(1024 + 3072, '\0');
      }
      bytes.replace(size_t(1024 + c.zeroFrom), size_t(c.zeroCount), std::string(size_t(c.zeroCount), '\0'));
      WriteAll(dir + "/00001.kxj", bytes);
      if (allocated) {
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

// A transaction journaled in parts: its parts follow each other in the bank, only the next part is
// taken as a continuation, a seek to its number stands on its last part, a truncation after its number
// keeps all of them, and a bank left open with a
// chain whose last part is missing is cut back to the record before the chain.
TEST_F(JournalFixture, ChainsOfPartsStayWhole) {
  {
    TKxsTransactBlock j(dir, comm);
    AppendRange(j, 10, 10);
    for (uint32_t part = 1; part <= 3; ++part) j.Append(11, testing::MakeJournalPart(11, part, part == 3).get(), true, false);
    AppendRange(j, 12, 12);
    std::vector<uint32_t> seen;
    j.EnumReset();
    while (j.EnumNext()) seen.push_back(j.EnumCurrentID());
    EXPECT_EQ(seen, (std::vector<uint32_t>{10, 11, 11, 11, 12}));
    // A seek stands on the transaction's last part: the next step is the transaction after it.
    j.EnumSeek(11);
    ASSERT_TRUE(j.EnumNext());
    EXPECT_EQ(j.EnumCurrentID(), 12u);
    TObjectPtr first = j.ReadTrans(11);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(JournalPartMark(first.get(), GetCellSize(first.get())).Index, 1u);
    EXPECT_TRUE(j.AnalyseJournal(true));

    EXPECT_EQ(j.TruncateAfter(11), 1u);
    EXPECT_EQ(j.LastID(), 11u);
    EXPECT_EQ(j.TBank(1).LastMark().Index, 3u);
    // A part that does not follow the one before is refused, also as the first record of a number.
    EXPECT_THROW(j.Append(11, testing::MakeJournalPart(11, 2, true).get(), true, false), EKxException);
    EXPECT_THROW(j.Append(12, testing::MakeJournalPart(12, 2, true).get(), true, false), EKxException);
    EXPECT_EQ(j.LastID(), 11u);
    j.CloseAll(11);
  }
  // Left open after parts 1 and 2 of transaction 12 reached the bank, part 3 not.
  std::filesystem::remove_all(platform::ToOsPath(dir));
  std::filesystem::create_directories(platform::ToOsPath(dir));
  {
    TKxTransactBank b(dir + "/00001.kxj", comm);
    for (uint32_t id = 10; id <= 11; ++id) b.Append(id, MakeObject(id).get(), true);
    b.Append(12, testing::MakeJournalPart(12, 1, false).get(), true);
    b.Append(12, testing::MakeJournalPart(12, 2, false).get(), true);
  }
  testing::TLogCapture log;
  TKxsTransactBlock j(dir, comm);
  ASSERT_EQ(j.BankCount(), 1);
  EXPECT_EQ(j.LastID(), 11u);
  EXPECT_EQ(j.TBank(1).DataSize(), 2 * 44);
  EXPECT_EQ(j.TBank(1).FileBodySize(), 2 * 44);
  EXPECT_EQ(j.TBank(1).Stamp(), 11);
  EXPECT_TRUE(j.Intact());
  EXPECT_EQ(CountContaining(log.Get(), "из нескольких частей не дописана"), 1);
  AppendRange(j, 12, 12);
  EXPECT_EQ(j.LastID(), 12u);
  EXPECT_TRUE(j.AnalyseJournal(true));
  j.CloseAll(12);
}

// A container of 1 KiB or more is stored zipped when that is shorter: the prefix holds the stored
// bytes' size and checksum and the number, the bytes are one zipped cell (its size and type 17 in the
// header word) whose zlib stream inflates to the container. A shorter container and one that zipping
// would not shorten stay plain beside it; every way of reading answers the containers as appended.
TEST_F(JournalFixture, ARecordOfAKilobyteOrMoreIsStoredZippedWhenThatIsShorter) {
  const TObjectPtr small = MakeObject(1);
  const TObjectPtr sparse = MakeObject(2, 4096);
  const TObjectPtr dense = testing::MakePlainObject(3, 2048);
  TKxSParams params = SmallParams();
  params.ClustersByBank = 1024;  // 64 KiB banks, so the records share one
  TKxsCommunicator wide(params, &clock);
  wide.DBGuid(kJournalGuid);
  {
    TKxsTransactBlock j(dir, wide);
    for (const TObjectPtr* o : {&small, &sparse, &dense}) j.Append(ObjectHeaderID(o->get()), o->get(), true, false);
    j.CloseAll(3);
  }
  const std::string file = ReadAll(dir + "/00001.kxj");
  const std::string body = file.substr(1024);
  ASSERT_EQ(body.substr(0, 44), Record(1));
  const uint32_t size = DecodeFixed32(body.data() + 44);
  ASSERT_LT(size, 100u);
  const std::string zipped = body.substr(44 + 12, size);
  EXPECT_EQ(DecodeFixed32(body.data() + 48), BankCrc(zipped));
  EXPECT_EQ(DecodeFixed32(body.data() + 52), 2u);
  EXPECT_EQ(DecodeFixed32(zipped.data()), size | (uint32_t(CELL_ZIPPED) << 24));
  EXPECT_EQ(uint8_t(zipped[4]), 0x78);
  EXPECT_EQ(uint8_t(zipped[5]), 0x01) << "level 1";
  EXPECT_EQ(ZDecompressBuffer(zipped.data() + 4, zipped.size() - 4).view(), ObjectBytes(sparse.get()));
  const size_t third = 44 + 12 + size;
  EXPECT_EQ(DecodeFixed32(body.data() + third), 2048u);
  EXPECT_EQ(body.substr(third + 12), std::string(ObjectBytes(dense.get())));
  EXPECT_EQ(JournalHeader("3", std::to_string(third + 1), "1"), file.substr(0, 1024));
  EXPECT_EQ(file.size(), 1024 + third + 12 + 2048) << "the file ends with its last record";

  TKxsTransactBlock j(dir, wide);
  EXPECT_TRUE(j.Intact());
  EXPECT_EQ(j.FirstID(), 1u);
  EXPECT_EQ(j.LastID(), 3u);
  EXPECT_TRUE(j.AnalyseJournal(true));
  EXPECT_EQ(ObjectBytes(j.ReadTrans(2).get()), ObjectBytes(sparse.get()));
  ASSERT_EQ(j.ReadTransParts(2).size(), 1u);
  EXPECT_EQ(ObjectBytes(j.ReadTransParts(2)[0].get()), ObjectBytes(sparse.get()));
  std::vector<std::string> seen;
  j.EnumReset();
  while (j.EnumNext()) seen.emplace_back(ObjectBytes(j.EnumCurrent().get()));
  EXPECT_EQ(seen, (std::vector<std::string>{std::string(ObjectBytes(small.get())), std::string(ObjectBytes(sparse.get())),
                                            std::string(ObjectBytes(dense.get()))}));
  // A zipped record is the last: its number comes from the prefix, the container from the cell.
  j.Append(4, MakeObject(4, 4096).get(), true, false);
  EXPECT_EQ(j.LastID(), 4u);
  EXPECT_EQ(ObjectHeaderID(j.GetLast()), 4u);
  EXPECT_EQ(GetCellSize(j.GetLast()), 4096u);
  j.CloseAll(4);
}

// A zipped record whose checksum holds but whose cell does not unzip to its container is unsound to
// the analysis (its number unread) and raises when read; the records after it read on.
TEST_F(JournalFixture, AZippedRecordThatDoesNotUnzipIsUnsound) {
  TKxSParams params = SmallParams();
  params.ClustersByBank = 1024;
  TKxsCommunicator wide(params, &clock);
  wide.DBGuid(kJournalGuid);
  {
    TKxsTransactBlock j(dir, wide);
    for (uint32_t id = 1; id <= 3; ++id) j.Append(id, MakeObject(id, 2048).get(), true, false);
    j.CloseAll(3);
  }
  std::string file = ReadAll(dir + "/00001.kxj");
  const uint32_t size = DecodeFixed32(file.data() + 1024);
  const size_t second = 1024 + 12 + size;
  ASSERT_EQ(DecodeFixed32(file.data() + second + 8), 2u);
  const uint32_t secondSize = DecodeFixed32(file.data() + second);
  std::string zipped = file.substr(second + 12, secondSize);
  zipped[zipped.size() / 2] = char(zipped[zipped.size() / 2] ^ 0x5A);
  EncodeFixed32(file.data() + second + 4, BankCrc(zipped));
  file.replace(second + 12, secondSize, zipped);
  WriteAll(dir + "/00001.kxj", file);
  testing::TLogCapture log;
  TKxsTransactBlock j(dir, wide);
  ASSERT_EQ(j.BankCount(), 1);
  EXPECT_FALSE(j.TBank(1).Analyse(false));
  EXPECT_EQ(CountContaining(log.Get(), "Несовпадение ID в заголовке и в объекте Транзакция=2"), 1);
  EXPECT_EQ(CountContaining(log.Get(), "Несовпадение"), 1);
  EXPECT_THROW(j.ReadTrans(2), std::exception);
  EXPECT_EQ(ObjectBytes(j.ReadTrans(3).get()), ObjectBytes(MakeObject(3, 2048).get()));
  EXPECT_EQ(j.LastID(), 3u);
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
