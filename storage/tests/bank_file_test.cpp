#include "storage/bank_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "platform/byte_order.h"
#include "platform/codepage.h"
#include "platform/tests/temp_folder.h"
#include "platform/dir.h"
#include "platform/process.h"
#include "platform/tests/crash_harness.h"
#include "storage/tests/store_test_support.h"

namespace kx {
namespace {

using testing::MakeObject;
using testing::SmallParams;
using testing::ReadAll;
using testing::TempFolder;
using testing::WriteAll;

constexpr const char* kGuid = testing::kTestGuid;

struct BankFixture : ::testing::Test {
  TempFolder tmp;
  platform::TFixedClock clock;
  TKxsCommunicator comm{SmallParams(), &clock};
  BankFixture() { comm.DBGuid(kGuid); }
};

TEST(KxCrc, Values) {
  EXPECT_EQ(KxCrc("", 0), 1u);
  const uint8_t one = 1;
  EXPECT_EQ(KxCrc(&one, 1), 2u);
  const uint8_t two[] = {0x80, 0x00};  // 0x80 -> 0x100 -> 0x200
  EXPECT_EQ(KxCrc(two, 2), 0x200u);
  TKxPrefix p{5, 0xC51C7FED, 0x3AE38013};
  EXPECT_TRUE(p.IsFreeRun());
}

TEST_F(BankFixture, NewObjectBankHeaderBytes) {
  const std::string name = tmp.File("00001.kxo");
  {
    TKxObjBank b(name, comm);
    b.Close(0);
  }
  const std::string bytes = ReadAll(name);
  ASSERT_EQ(bytes.size(), 1024u);
  std::string want(1024, ' ');
  want.replace(0, 11, "Object Bank");      // kind, 20 wide: 9 blanks follow
  want.replace(22, 1, "1");                // state
  want.replace(25, 1, "0");                // stamp
  want.replace(35, 38, kGuid);             // database identifier
  // change count: created -> modified -> raised from empty (0) to 1 at close
  want.replace(80, 1, "1");
  EXPECT_EQ(bytes, want);
}

TEST_F(BankFixture, StampProtocol) {
  const std::string name = tmp.File("00001.kxo");
  { TKxObjBank b(name, comm); b.Close(12); }
  const auto stampOnDisk = [&] { return ReadAll(name).substr(25, 8); };
  const auto countOnDisk = [&] { return ReadAll(name).substr(80, 8); };
  EXPECT_EQ(stampOnDisk(), "12      ");
  EXPECT_EQ(countOnDisk(), "1       ");
  TKxObjBank b(name, comm);
  b.OpenForWrite();
  EXPECT_EQ(stampOnDisk(), "-1      ");
  b.Close(99);  // no change: the former stamp comes back, the count stays
  EXPECT_EQ(stampOnDisk(), "12      ");
  EXPECT_EQ(countOnDisk(), "1       ");
  TObjectPtr o = MakeObject(1, 40);
  b.WriteObject(o.get(), 1, 0, 1);
  b.Close(57);
  EXPECT_EQ(stampOnDisk(), "57      ");
  EXPECT_EQ(countOnDisk(), "2       ");
}

TEST_F(BankFixture, ObjectRecordAtCluster3) {
  const std::string name = tmp.File("00001.kxo");
  TKxObjBank b(name, comm);
  TObjectPtr o = MakeObject(7, 100);
  b.WriteObject(o.get(), 3, 0, 7);
  // 100 + 12 bytes take 2 clusters of 64; cluster 3 starts at 1024 + 128.
  EXPECT_EQ((100 + 12 + 63) / 64, 2);
  EXPECT_EQ(b.DataSize(), 128 + 128);
  b.Close(1);
  const std::string bytes = ReadAll(name);
  const std::string rec = bytes.substr(1024 + 128, 12 + 100);
  EXPECT_EQ(DecodeFixed32(rec.data()), 100u);
  EXPECT_EQ(DecodeFixed32(rec.data() + 4), KxCrc(o.get(), 100));
  EXPECT_EQ(DecodeFixed32(rec.data() + 8), 7u);
  EXPECT_EQ(rec.substr(12), std::string(ObjectBytes(o.get())));
  TKxPrefix p;
  EXPECT_EQ(b.ReadObject(3, &p), std::string(ObjectBytes(o.get())));
  EXPECT_EQ(ObjectHeaderID(ObjectFromBytes(b.ReadObject(3)).get()), 7u);
  EXPECT_THROW(b.ReadObject(0), EKxException);
}

// Joined writes leave the file as the same writes one by one do, and every read, size and record met
// while they are held sees them: records that follow one another, a prefix and a record elsewhere, a
// rewrite inside the held run, a read in between, a close that ends the hold itself.
TEST_F(BankFixture, JoinedWritesReadAndEndAsSingleOnes) {
  TObjectPtr a = MakeObject(1, 100), b = MakeObject(2, 40), c = MakeObject(3, 20), d = MakeObject(4, 52);
  auto writeAll = [&](TKxObjBank& bank, bool joined) {
    if (joined) bank.BeginJoinedWrites();
    bank.WriteObject(a.get(), 1, 0, 1);  // clusters 1-2
    bank.WriteObject(b.get(), 3, 0, 2);  // follows at cluster 3
    EXPECT_EQ(bank.DataSize(), 3 * 64);
    EXPECT_EQ(bank.ReadObject(1), std::string(ObjectBytes(a.get())));
    bank.WriteObject(c.get(), 4, 0, 3);
    bank.WritePrefix(6, {2, kFreeRunCrc, kFreeRunId});  // elsewhere: cluster 5 left as it is
    bank.WriteObject(d.get(), 3, 0, 4);                  // over a record written before
    EXPECT_EQ(bank.ReadObject(3), std::string(ObjectBytes(d.get())));
    EXPECT_TRUE(bank.ReadPrefix(6).IsFreeRun());
    EXPECT_EQ(bank.ReadObject(4), std::string(ObjectBytes(c.get())));
    bank.WriteObject(b.get(), 8, 0, 2);
    EXPECT_EQ(bank.DataSize(), 8 * 64);
  };
  TKxObjBank single(tmp.File("00001.kxo"), comm);
  writeAll(single, false);
  single.Close(1);
  TKxObjBank joined(tmp.File("00002.kxo"), comm);
  writeAll(joined, true);
  joined.Close(1);
  EXPECT_EQ(ReadAll(tmp.File("00002.kxo")), ReadAll(tmp.File("00001.kxo")));
  // Ended by hand, the bank then writes straight on.
  TKxObjBank ended(tmp.File("00003.kxo"), comm);
  writeAll(ended, true);
  ended.EndJoinedWrites();
  EXPECT_EQ(ReadAll(tmp.File("00003.kxo")).size(), 1024u + 8 * 64);
  ended.WriteObject(a.get(), 9, 0, 1);
  EXPECT_EQ(ReadAll(tmp.File("00003.kxo")).size(), 1024u + 10 * 64);
}

TEST_F(BankFixture, SetDataSizeRoundsToClusters) {
  TKxObjBank b(tmp.File("00001.kxo"), comm);
  b.SetDataSize(100);
  b.Close(0);
  EXPECT_EQ(ReadAll(tmp.File("00001.kxo")).size(), 1152u);
  // The body, not the file, is whole clusters: under 100-byte clusters a record of 50 bytes at cluster 2
  // leaves 200 body bytes, so the next record goes to cluster 3 and leaves this one whole.
  TKxSParams params = SmallParams();
  params.ClusterSize = 100;
  TKxsCommunicator wide(params, &clock);
  wide.DBGuid(kGuid);
  TKxObjBank w(tmp.File("00002.kxo"), wide);
  TObjectPtr first = MakeObject(1, 38), second = MakeObject(2, 38);
  w.WriteObject(first.get(), 2, 0, 1);
  EXPECT_EQ(w.DataSize(), 200);
  w.WriteObject(second.get(), w.ClusterCount() + 1, 0, 2);
  EXPECT_EQ(w.ReadObject(2), std::string(ObjectBytes(first.get())));
  EXPECT_EQ(w.ReadObject(3), std::string(ObjectBytes(second.get())));
  w.Close(0);
  EXPECT_EQ(ReadAll(tmp.File("00002.kxo")).size(), 1024u + 300u);
}

TEST_F(BankFixture, CopyCompressedAndBack) {
  TKxDATBank src(tmp.File("a.kxa"), comm);
  std::string body;
  for (int i = 0; i < 3000; ++i) body += char('a' + i % 7);
  src.WriteBodyAt(0, body.data(), int64_t(body.size()));
  src.Close(33);
  TKxDATBank packed(tmp.File("b.kxa"), comm);
  packed.CopyFrom(src, 1);
  EXPECT_LT(packed.DataSize(), int64_t(body.size()));
  EXPECT_EQ(packed.Stamp(), 33);
  TKxDATBank back(tmp.File("c.kxa"), comm);
  back.CopyFrom(packed, 2);
  back.Close(0);
  src.Close(0);
  const std::string a = ReadAll(tmp.File("a.kxa")), c = ReadAll(tmp.File("c.kxa"));
  EXPECT_EQ(c.substr(1024), a.substr(1024));
  for (TBankField f : {kfKind, kfState, kfStamp, kfGuid, kfChangeCount})
    EXPECT_EQ(TKxDATBank(tmp.File("c.kxa"), comm).ReadField(f), TKxDATBank(tmp.File("a.kxa"), comm).ReadField(f));
  TKxDATBank plain(tmp.File("d.kxa"), comm);
  plain.CopyFrom(src, 0);
  EXPECT_EQ(ReadAll(tmp.File("d.kxa")), a);
  EXPECT_THROW(plain.CopyFrom(src, 3), EKxException);
}

// The chunked copies write the same bytes as one deflate/inflate of the whole body: a zero header with
// the copied fields, the zlib stream of the body (level index 2) from byte 1024, and back.
TEST_F(BankFixture, ChunkedCopiesEqualWholeBufferCopies) {
  for (const size_t size : {size_t(0), size_t(1000), size_t(2621440) /* 2.5 MiB: three chunks */}) {
    SCOPED_TRACE(size);
    const std::string a = tmp.File("src.kxo"), b = tmp.File("zip.kxo"), c = tmp.File("back.kxo");
    std::string body(size, '\0');
    uint32_t x = 7;
    for (size_t i = 0; i < size; ++i) {
      x = x * 1103515245u + 12345u;
      body[i] = char((x >> 16) % 13);  // compressible but not trivial
    }
    {
      TKxObjBank src(a, comm);
      src.WriteBodyAt(0, body.data(), int64_t(body.size()));
      src.Close(41);
      TKxObjBank zip(b, comm);
      zip.CopyFrom(src, 1);
      TKxObjBank back(c, comm);
      back.CopyFrom(zip, 2);
    }
    const std::string src = ReadAll(a), zip = ReadAll(b), back = ReadAll(c);
    const TZBuffer whole = ZCompressBuffer(body.data(), body.size(), 2);
    EXPECT_EQ(zip.substr(1024), std::string(whole.view()));
    std::string header(1024, '\0');
    header.replace(0, 20, "Object Bank         ");
    header.replace(22, 2, "1 ");
    header.replace(25, 10, "41        ");  // the stamp is ten wide
    header.replace(35, 38, kGuid);
    header.replace(80, 8, "1       ");  // the source's change count
    EXPECT_EQ(zip.substr(0, 1024), header);
    EXPECT_EQ(back.substr(0, 1024), header);
    EXPECT_EQ(back.substr(1024), body);
    EXPECT_EQ(src.substr(1024), body);
    std::remove(platform::ToOsPath(a).c_str());
    std::remove(platform::ToOsPath(b).c_str());
    std::remove(platform::ToOsPath(c).c_str());
  }
}

// A decompressed copy that would grow beyond what a bank can hold is refused (a damaged stream cannot
// fill the disk); the target is left marked as not closed cleanly.
TEST(KxFileCopies, DecompressStopsAtTheLimit) {
  TempFolder tmp;
  const std::string zero(3 << 20, '\0');
  {
    TKxFileCompress zip(tmp.File("z"), 2, 16);
    WriteAll(tmp.File("plain"), zero);
    zip.CopyFrom(tmp.File("plain"), 0);
    zip.Finish();
  }
  EXPECT_THROW(TKxFileDecompress(tmp.File("z"), 16).CopyTo(tmp.File("out"), 8, 1 << 20), EZDecompressionError);
  TKxFileDecompress(tmp.File("z"), 16).CopyTo(tmp.File("out"), 8);
  EXPECT_EQ(ReadAll(tmp.File("out")), std::string(8, '\0') + zero);
}

// A file of a mebibyte and more is read through a mapping: records rewritten in place, one that grows
// across the mapping's end, one far past it, a shrink of the body and a regrowth over the old end all
// read back as written, and so after reopening read-only.
TEST_F(BankFixture, ReadsFollowWritesOnAMappedFile) {
  const std::string name = tmp.File("00001.kxo");
  auto b = std::make_unique<TKxObjBank>(name, comm);
  std::map<int64_t, std::string> live;  // cluster -> the record's bytes
  auto check = [&](TKxObjBank& bank, const char* step) {
    for (const auto& [cluster, bytes] : live) {
      std::string got;
      ASSERT_NO_THROW(got = bank.ReadObject(cluster)) << step << ", cluster " << cluster;
      EXPECT_EQ(got, bytes) << step << ", cluster " << cluster;
    }
  };
  auto put = [&](int64_t cluster, char fill, size_t size) {
    live[cluster] = std::string(size, fill);
    b->WriteRecord(live[cluster], cluster, 0, uint32_t(cluster));
  };
  constexpr int64_t kFar = (2 << 20) / 64;  // a 2 MiB body
  put(1, 'a', 100);
  put(kFar, 'z', 3000);
  check(*b, "first reads");
  put(1, 'b', 100);
  check(*b, "rewritten in place");
  put(kFar, 'y', 5000);  // grows the file by less than a remapping step
  check(*b, "across the end");
  put(2 * kFar, 'c', 700);
  check(*b, "far past the end");
  b->SetDataSize(64 * 100);
  live.erase(kFar);
  live.erase(2 * kFar);
  EXPECT_THROW(b->ReadObject(kFar), EKxException);
  check(*b, "shrunk");
  put(kFar + 10, 'd', 600);
  put(3, 'e', 40);
  check(*b, "grown again");
  b->Close(1);
  b.reset();
  TKxSParams ro = SmallParams();
  ro.ReadOnly = true;
  TKxsCommunicator rc(ro, &clock);
  rc.DBGuid(kGuid);
  TKxObjBank r(name, rc);
  check(r, "reopened read-only");
}

TEST_F(BankFixture, DeleteAndReadOnly) {
  TKxObjBank b(tmp.File("00001.kxo"), comm);
  b.Delete();
  EXPECT_THROW(b.Delete(), EKxException);
  TKxSParams ro = SmallParams();
  ro.ReadOnly = true;
  TKxsCommunicator rc(ro, &clock);
  WriteAll(tmp.File("00002.kxo"), std::string(1024, ' '));
  TKxObjBank r(tmp.File("00002.kxo"), rc);
  EXPECT_EQ(r.Stamp(), 0);
  EXPECT_THROW(r.SetDataSize(64), EKxException);
  TKxObjBank missing(tmp.File("none.kxo"), rc);  // read-only store: nothing is created
  EXPECT_THROW(missing.Stamp(), EKxException);
}

TEST_F(BankFixture, WriterRefusedAfterSevenAttempts) {
  TKxObjBank a(tmp.File("00001.kxo"), comm);
  a.OpenForWrite();
  TKxObjBank b(tmp.File("00001.kxo"), comm);
  const uint64_t before = clock.Elapsed();
  EXPECT_THROW(b.OpenForWrite(), EKxException);
  EXPECT_EQ(clock.Elapsed() - before, 600u);  // 7 attempts, 6 pauses of 100 ms
  EXPECT_THROW(b.Stamp(), EKxException);      // a reader is refused as well while it is written
  a.Close(5);
  EXPECT_EQ(b.Stamp(), 5);
}

TEST_F(BankFixture, WriterOfAnotherProcessRefused) {
  // A helper process holds the bank open for writing until its standard input closes.
  const std::string program = testing::ToolPath("kx_journal_writer");
  ASSERT_TRUE(platform::IsExecutableFile(program)) << program;
  const std::string name = tmp.File("00001.kxo");
  platform::ChildProcess child;
  platform::ProcessOptions o;
  o.pipeStdin = true;
  o.pipeStdout = true;
  ASSERT_TRUE(child.Start(program, {"--hold", platform::Cp1251ToUtf8(name), "64", "64"}, o));
  std::string line;
  char c;
  while (line.find('\n') == std::string::npos && child.ReadOutput(&c, 1) == 1) line += c;
  ASSERT_EQ(line, "held\n");
  const std::string held = ReadAll(name);
  ASSERT_EQ(held.substr(kfStamp.Offset, 2), "-1");

  TKxObjBank b(name, comm);
  const uint64_t before = clock.Elapsed();
  try {
    b.OpenForWrite();
    ADD_FAILURE() << "the writer of a bank held by another process was not refused";
  } catch (const EKxException& e) {
    // Through a named view: clang 14 crashes on a string made straight from a converted literal.
    constexpr std::string_view kRefusal = "Не удалось открыть файл банка: "_cp;
    const std::string refusal = std::string(kRefusal) + name;
    EXPECT_NE(std::string(e.what()).find(refusal), std::string::npos) << e.what();
  }
  EXPECT_EQ(clock.Elapsed() - before, 600u);  // 7 attempts, 6 pauses of 100 ms
  EXPECT_FALSE(b.IsOpen());
  EXPECT_EQ(ReadAll(name), held);  // the refused writer changed nothing

  child.CloseInput();
  EXPECT_EQ(child.Wait(), 0);
  EXPECT_EQ(b.Stamp(), 5);
  EXPECT_EQ(ObjectHeaderID(ObjectFromBytes(b.ReadObject(1)).get()), 7u);
  EXPECT_EQ(ReadAll(name).substr(1024), held.substr(1024));  // the body is the helper's, untouched
}

TEST_F(BankFixture, GuidRules) {
  TKxsCommunicator c(SmallParams(), &clock);
  EXPECT_EQ(c.DBGuid("X"), "X");
  EXPECT_EQ(c.DBGuid(""), "X");
  EXPECT_EQ(c.DBGuid("Y"), "X");  // a different database is only logged
  TKxsCommunicator d(SmallParams(), &clock);
  const std::string g = d.DBGuid("");
  EXPECT_EQ(g.size(), 38u);
  EXPECT_EQ(d.DBGuid(""), g);
}

TEST_F(BankFixture, DamagedHeaders) {
  // A short file, a field that is not a number, a record whose size runs past the body.
  WriteAll(tmp.File("short.kxo"), "Object Bank");
  TKxObjBank s(tmp.File("short.kxo"), comm);
  EXPECT_EQ(s.Stamp(), 0);
  EXPECT_EQ(s.DataSize(), 0);
  std::string h(1024, ' ');
  h.replace(25, 2, "x1");
  WriteAll(tmp.File("bad.kxo"), h);
  TKxObjBank bad(tmp.File("bad.kxo"), comm);
  EXPECT_THROW(bad.CheckHeader(), EKxException);
  std::string rec = h;
  rec.replace(25, 2, "1 ");
  std::string prefix(12, '\0');
  EncodeFixed32(prefix.data(), 0x7FFFFFF0);
  WriteAll(tmp.File("big.kxo"), rec + prefix + std::string(52, '\0'));
  TKxObjBank big(tmp.File("big.kxo"), comm);
  EXPECT_THROW(big.ReadObject(1), EKxException);
  EncodeFixed32(prefix.data(), 100);
  WriteAll(tmp.File("torn.kxo"), rec + prefix + std::string(52, '\0'));
  TKxObjBank torn(tmp.File("torn.kxo"), comm);
  EXPECT_THROW(torn.ReadObject(1), EKxException);
}

}  // namespace
}  // namespace kx
