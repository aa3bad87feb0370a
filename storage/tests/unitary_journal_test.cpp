#include "storage/unitary_journal.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "foundation/tests/counting_progress.h"
#include "foundation/tests/log_capture.h"
#include "platform/tests/temp_folder.h"
#include "storage/journal_parts.h"
#include "storage/tests/store_test_support.h"
#include "storage/tests/unitary_test_support.h"
#include "storage/unitary_files.h"

namespace kx {
namespace {

using namespace kx::testing;

struct JournalFileFixture : ::testing::Test {
  TempFolder tmp;
  std::string name = tmp.File("STransactStore.kxt");

  static void Append(TUnitaryTransactStore& j, uint32_t from, uint32_t to, bool noFlush = false) {
    for (uint32_t id = from; id <= to; ++id) j.AppendTransaction(id, MakeRecord(id, 32 + 4 * id).get(), noFlush);
  }
  static std::vector<uint32_t> Walk(TUnitaryTransactStore& j) {
    std::vector<uint32_t> ids;
    uint32_t id = 0;
    while (j.NextRecord(id)) ids.push_back(id);
    return ids;
  }
};

std::string ExpectedJournalHeader(int64_t last, const std::string& text) {
  std::string h(205, '\0');
  EncodeFixed32(h.data(), 0xFFFFFFFF);
  EncodeFixed64(h.data() + 4, uint64_t(last));
  h[112] = char(text.size());
  h.replace(113, text.size(), text);
  return h;
}

TEST_F(JournalFileFixture, NewJournalIsAHeaderAlone) {
  TUnitaryTransactStore j(name);
  EXPECT_EQ(ReadAll(name), ExpectedJournalHeader(0, "Kestro Vane Unitary Transact Store"));
  EXPECT_EQ(j.LastID(), 0u);
  EXPECT_EQ(j.FirstID(), 0u);
  EXPECT_EQ(j.LastTransaction(), nullptr);
  EXPECT_EQ(j.FindTransaction(1), nullptr);
  uint32_t id = 0;
  EXPECT_FALSE(j.NextRecord(id));
}

TEST_F(JournalFileFixture, AppendWalkFindAndTruncate) {
  TUnitaryTransactStore j(name);
  Append(j, 1, 3);
  EXPECT_EQ(j.LastID(), 3u);
  EXPECT_EQ(j.LastRecordPosition(), 205 + 36 + 40);  // the start of record 3
  EXPECT_EQ(ReadAll(name).substr(0, 12), ExpectedJournalHeader(281, "").substr(0, 12));
  EXPECT_EQ(Walk(j), (std::vector<uint32_t>{1, 2, 3}));
  EXPECT_EQ(ObjectHeaderID(j.CurrentRecord()), 3u);
  EXPECT_EQ(j.FirstID(), 1u);
  EXPECT_EQ(GetObjectTotalSize(j.FindTransaction(2).get()), 40u);
  EXPECT_EQ(ObjectHeaderID(j.LastTransaction().get()), 3u);
  EXPECT_EQ(j.RecordsAppended, 3);
  EXPECT_EQ(j.BytesAppended, 36 + 40 + 44);

  j.TruncateAfter(2);
  EXPECT_EQ(j.LastID(), 2u);
  EXPECT_EQ(std::filesystem::file_size(tmp.Path() / "STransactStore.kxt"), 205u + 36 + 40);
  EXPECT_EQ(Walk(j), (std::vector<uint32_t>{1, 2}));
  j.TruncateAfter(0);
  EXPECT_EQ(ReadAll(name), ExpectedJournalHeader(0, "Kestro Vane Unitary Transact Store"));
  EXPECT_EQ(j.LastID(), 0u);
}

// Look-ups remember where records lie; a truncation, a clear, a compaction or records appended after it
// must never give back a place that no longer holds the record asked for.
TEST_F(JournalFileFixture, LookUpsInAnyOrderFindEachRecordThroughEveryChange) {
  TUnitaryTransactStore j(name);
  Append(j, 1, 6);
  const auto sizeOf = [&](uint32_t id) { return GetObjectTotalSize(j.FindTransaction(id).get()); };
  for (uint32_t id : {4u, 2u, 6u, 1u, 4u, 5u, 3u}) {
    EXPECT_EQ(ObjectHeaderID(j.FindTransaction(id).get()), id);
    EXPECT_EQ(sizeOf(id), 32 + 4 * id);
  }
  j.TruncateAfter(3);
  EXPECT_EQ(ErrorText([&] { j.FindTransaction(5); }), "В журнале транзакций нет транзакции 5");
  // The same numbers again, other sizes: found where they now lie.
  for (uint32_t id = 4; id <= 5; ++id) j.AppendTransaction(id, MakeRecord(id, 100 + 4 * id).get(), false);
  EXPECT_EQ(sizeOf(5), 120u);
  EXPECT_EQ(sizeOf(2), 40u);
  EXPECT_EQ(sizeOf(4), 116u);
  TCountingProgress progress;
  j.CompactJournal(progress);
  EXPECT_EQ(ErrorText([&] { j.FindTransaction(2); }), "В журнале транзакций нет транзакции 2");
  EXPECT_EQ(sizeOf(5), 120u);
  Append(j, 6, 7);
  EXPECT_EQ(sizeOf(7), 60u);
  j.ClearJournal(progress);
  EXPECT_EQ(j.FindTransaction(7), nullptr);
  Append(j, 1, 2);
  EXPECT_EQ(sizeOf(2), 40u);
  EXPECT_EQ(ErrorText([&] { j.FindTransaction(7); }), "В журнале транзакций нет транзакции 7");
}

TEST_F(JournalFileFixture, MissingIdentifierIsAClearErrorAndChangesNothing) {
  TUnitaryTransactStore j(name);
  Append(j, 1, 3);
  const std::string before = ReadAll(name);
  EXPECT_EQ(ErrorText([&] { j.FindTransaction(7); }), "В журнале транзакций нет транзакции 7");
  EXPECT_EQ(ErrorText([&] { j.TruncateAfter(9); }), "В журнале транзакций нет транзакции 9");
  EXPECT_EQ(ReadAll(name), before);
  EXPECT_EQ(j.LastID(), 3u);
}

TEST_F(JournalFileFixture, RecordWhoseHeaderUpdateWasLostIsCutAtOpen) {
  {
    TUnitaryTransactStore j(name);
    Append(j, 1, 2);
  }
  // Record 3 reached the file but the head still names record 2.
  std::string bytes = ReadAll(name);
  TObjectPtr r3 = MakeRecord(3, 1024 + 512);
  bytes.append(reinterpret_cast<const char*>(r3.get()), 1536);
  WriteAll(name, bytes);
  TLogCapture log;
  TUnitaryTransactStore j(name);
  EXPECT_TRUE(HasLine(log.Get(), "Файл транзакций режется на 1,50 Kb"));
  EXPECT_EQ(j.LastID(), 2u);
  EXPECT_EQ(std::filesystem::file_size(tmp.Path() / "STransactStore.kxt"), 205u + 36 + 40);
}

TEST_F(JournalFileFixture, CompactJournalKeepsTheLastRecord) {
  TUnitaryTransactStore j(name);
  j.CompactJournal(NoProgress());  // empty: nothing
  Append(j, 1, 5);
  TLogCapture log;
  j.CompactJournal(NoProgress());
  EXPECT_TRUE(HasLine(log.Get(), "Очистка журнала транзакций выполнена."));
  EXPECT_EQ(Walk(j), (std::vector<uint32_t>{5}));
  EXPECT_EQ(j.LastID(), 5u);
  EXPECT_EQ(j.LastRecordPosition(), 205);
  for (const char* leftover : {"STransactStore.kxttmp", "STransactStore.kxtnew"})
    EXPECT_FALSE(std::filesystem::exists(tmp.Path() / leftover));
  Append(j, 6, 6);
  EXPECT_EQ(Walk(j), (std::vector<uint32_t>{5, 6}));
}

// A transaction journaled in parts: a lookup finds its first part, a truncation after its number and
// the compaction keep every part, and a journal whose last record is a part another must follow (the
// write of the chain cut short) goes back to the record before the chain when it opens.
TEST_F(JournalFileFixture, ChainsOfPartsStayWhole) {
  {
    TUnitaryTransactStore j(name);
    Append(j, 1, 1);
    for (uint32_t part = 1; part <= 3; ++part) j.AppendTransaction(2, MakeJournalPart(2, part, part == 3).get(), part < 3);
    Append(j, 3, 3);
    EXPECT_EQ(Walk(j), (std::vector<uint32_t>{1, 2, 2, 2, 3}));
    TObjectPtr first = j.FindTransaction(2);
    EXPECT_EQ(JournalPartMark(first.get(), GetCellSize(first.get())).Index, 1u);
    j.TruncateAfter(2);
    EXPECT_EQ(Walk(j), (std::vector<uint32_t>{1, 2, 2, 2}));
    TObjectPtr last = j.LastTransaction();
    EXPECT_EQ(JournalPartMark(last.get(), GetCellSize(last.get())).Index, 3u);
    j.CompactJournal(NoProgress());
    EXPECT_EQ(Walk(j), (std::vector<uint32_t>{2, 2, 2}));
    EXPECT_EQ(j.LastID(), 2u);
  }
  std::filesystem::remove(tmp.Path() / "STransactStore.kxt");
  {
    TUnitaryTransactStore j(name);
    Append(j, 1, 1);
    j.AppendTransaction(2, MakeJournalPart(2, 1, false).get(), true);
    j.AppendTransaction(2, MakeJournalPart(2, 2, false).get(), true);
  }
  TLogCapture log;
  TUnitaryTransactStore j(name);
  EXPECT_TRUE(HasLine(log.Get(), "Запись журнала 2 из нескольких частей не дописана: файл транзакций режется на 0,12 Kb"));
  EXPECT_EQ(Walk(j), (std::vector<uint32_t>{1}));
  EXPECT_EQ(j.LastID(), 1u);
  EXPECT_EQ(std::filesystem::file_size(tmp.Path() / "STransactStore.kxt"), 205u + 36);
  Append(j, 2, 2);
  EXPECT_EQ(Walk(j), (std::vector<uint32_t>{1, 2}));
}

TEST_F(JournalFileFixture, CancelledBeforeItStartsTheCleanUpChangesNothing) {
  TUnitaryTransactStore j(name);
  Append(j, 1, 3);
  const std::string before = ReadAll(name);
  TCountingProgress cancelled(0);
  EXPECT_THROW(j.CompactJournal(cancelled), EAbort);
  EXPECT_THROW(j.ClearJournal(cancelled), EAbort);
  EXPECT_EQ(ReadAll(name), before);
  EXPECT_EQ(Walk(j), (std::vector<uint32_t>{1, 2, 3}));
  TCountingProgress counted;
  j.CompactJournal(counted);
  EXPECT_EQ(counted.steps, 1);
  EXPECT_EQ(Walk(j), (std::vector<uint32_t>{3}));
}

TEST_F(JournalFileFixture, ClearCopyAndInterruptedReplacement) {
  TUnitaryTransactStore j(name);
  Append(j, 1, 2);
  // The copy holds the records without the allocation's zeros after them.
  const std::string twoRecords = ReadAll(name).substr(0, 205 + 36 + 40);
  j.CopyTo(tmp.File("copy"));
  EXPECT_EQ(ReadAll(tmp.File("copy/STransactStore.kxt")), twoRecords);
  Append(j, 3, 3);  // still usable
  j.ClearJournal(NoProgress());
  EXPECT_EQ(ReadAll(name), ExpectedJournalHeader(0, "Kestro Vane Unitary Transact Store"));
  // A compaction that crashed after its rename to "new": the next open completes it.
  WriteAll(name + "new", twoRecords);
  TUnitaryTransactStore reopened(name);
  EXPECT_EQ(reopened.LastID(), 2u);
  EXPECT_FALSE(std::filesystem::exists(tmp.Path() / "STransactStore.kxtnew"));
}

// A compacted journal found at open is checked whole first: a damaged one is set aside and the journal
// keeps every transaction.
TEST_F(JournalFileFixture, ADamagedReplacementIsSetAsideAndTheJournalKept) {
  std::string three;
  {
    TUnitaryTransactStore j(name);
    Append(j, 1, 3);
    three = ReadAll(name);
  }
  std::string headBehind = three;
  EncodeFixed64(headBehind.data() + 4, 205);  // names the first record, not the last
  for (const std::string& bytes : {std::string(), three.substr(0, three.size() - 4), headBehind}) {
    for (const auto& e : std::filesystem::directory_iterator(tmp.Path()))
      if (e.path().filename().string().find("new") != std::string::npos) std::filesystem::remove(e.path());
    WriteAll(name + "new", bytes);
    TLogCapture log;
    TUnitaryTransactStore j(name);
    EXPECT_EQ(Walk(j), (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_TRUE(HasLine(log.Get(), "Файл замены поврежден"));
    EXPECT_FALSE(std::filesystem::exists(tmp.Path() / "STransactStore.kxtnew"));
  }
}

TEST_F(JournalFileFixture, OldFormatJournalIsConvertedAndKeepsItsRecords) {
  std::string file(205, '\x11');  // no used header fields
  for (uint32_t id : {4u, 5u, 6u}) {
    TObjectPtr r = MakeRecord(id, 28);
    file.append(reinterpret_cast<const char*>(r.get()), 28);
  }
  file.append("\x40\x00", 2);  // a torn record behind the last whole one
  WriteAll(name, file);
  TLogCapture log;
  TUnitaryTransactStore j(name);
  EXPECT_TRUE(HasLine(log.Get(), "Файл транзакций успешно конвертирован."));
  EXPECT_EQ(ReadAll(name).substr(0, 205), ExpectedJournalHeader(261, "Kestro Vane Unitary Transact Store Version = 261"));
  EXPECT_EQ(Walk(j), (std::vector<uint32_t>{4, 5, 6}));
  EXPECT_EQ(j.LastID(), 6u);
}

// Flipped bytes of the head and of a record: a clear error at open or at use, never a crash, and no
// record before the damage is cut.
TEST_F(JournalFileFixture, DamagedBytesGiveAClearError) {
  struct Case {
    size_t offset;
    uint8_t mask;
    const char* error;
  };
  const Case cases[] = {
      {4, 0x01, "DataFile.Size < ANewSize"},        // last-record position into record 2's end
      {4, 0xFF, "DataFile.Size < ANewSize"},        // into the header
      {9, 0x01, "DataFile.Size < ANewSize"},        // far beyond the file
      {205, 0x80, "Stream read error"},             // the first record's size word: found by a walk
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    std::filesystem::remove(tmp.Path() / "STransactStore.kxt");
    {
      TUnitaryTransactStore j(name);
      Append(j, 1, 3);
    }
    FlipByte(name, c.offset, c.mask);
    const std::string before = ReadAll(name);
    const std::string error = ErrorText([&] {
      TUnitaryTransactStore j(name);
      j.FindTransaction(3);
      j.LastTransaction();
    });
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    EXPECT_EQ(ReadAll(name), before);
  }
}

// An append writes its record and the head and syncs once: a head that reached the disk without its
// whole record (or a last record damaged since) does not match the CRC the head carries. The journal
// then ends at the record before it, which the previous append's sync made durable; the bytes cut are
// kept aside. A journal whose head carries no CRC (written before it, or by a truncation) counts the
// head alone, as before.
TEST_F(JournalFileFixture, ALastRecordNotMatchingTheHeadIsAnAppendCutShortAndIsSetAside) {
  const struct {
    const char* what;
    size_t offset;
    uint8_t mask;
  } cases[] = {
      {"size word beyond the file", 205 + 36 + 40, 0x80},
      {"size word 0", 205 + 36 + 40, 0x2C},
      {"too short for its header", 205 + 36 + 40, 0x20},
      {"a byte of its content", 205 + 36 + 40 + 30, 0x01},
      {"the head's CRC", 16, 0x01},
  };
  // Both forms of the checked head: journals written before the allocation carry "KXJ1".
  for (const char* tag : {"KXJ1", "KXJ2"})
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(tag) + " " + c.what);
    for (const auto& e : std::filesystem::directory_iterator(tmp.Path())) std::filesystem::remove(e.path());
    {
      TUnitaryTransactStore j(name);
      Append(j, 1, 3);
    }
    std::string tagged = ReadAll(name);
    tagged.replace(12, 4, tag);
    WriteAll(name, tagged);
    FlipByte(name, c.offset, c.mask);
    const std::string damaged = ReadAll(name);
    TLogCapture log;
    {
      TUnitaryTransactStore j(name);
      EXPECT_EQ(j.LastID(), 2u);
      EXPECT_EQ(Walk(j), (std::vector<uint32_t>{1, 2}));
      Append(j, 3, 4);
    }
    EXPECT_TRUE(HasLine(log.Get(), "Последняя запись файла транзакций не записана целиком"));
    int aside = 0;
    for (const auto& e : std::filesystem::directory_iterator(tmp.Path()))
      if (e.path().filename().string().starts_with("STransactStore.kxt.torn_")) {
        ++aside;
        EXPECT_EQ(ReadAll(FromUtf8(e.path().string())), damaged.substr(205 + 36 + 40));
      }
    EXPECT_EQ(aside, 1);
    TUnitaryTransactStore j(name);
    EXPECT_EQ(Walk(j), (std::vector<uint32_t>{1, 2, 3, 4}));
  }
  // Torn at the first record: the journal is empty again.
  std::filesystem::remove(tmp.Path() / "STransactStore.kxt");
  {
    TUnitaryTransactStore j(name);
    Append(j, 1, 1);
  }
  FlipByte(name, 205 + 20, 0x01);
  TUnitaryTransactStore j(name);
  EXPECT_EQ(j.LastID(), 0u);
  EXPECT_EQ(std::filesystem::file_size(tmp.Path() / "STransactStore.kxt"), 205u);
}

// The open journal after appends of 36, 40 and 44 bytes: the head holds the last position, the tag of
// the allocated form, the last record's CRC-32 and the position of the record before it; the records
// are followed by zeros to the first step of 64 KiB, and a clean close cuts them. A truncation writes
// the position alone.
TEST_F(JournalFileFixture, OpenJournalWithItsZeroTailByteForByte) {
  std::string bytes;
  {
    TUnitaryTransactStore j(name);
    Append(j, 1, 3);
    bytes = ReadAll(name);
    ASSERT_EQ(bytes.size(), 65536u);
    std::string head(24, '\0');
    EncodeFixed64(head.data(), 281);
    head.replace(8, 4, "KXJ2");
    EncodeFixed32(head.data() + 12, UnitaryCrc(0, bytes.data() + 281, 44));
    EncodeFixed64(head.data() + 16, 241);
    EXPECT_EQ(bytes.substr(4, 24), head);
    EXPECT_EQ(bytes.substr(28, 84), std::string(84, '\0'));
    EXPECT_EQ(bytes.substr(112, 93), ExpectedJournalHeader(0, "Kestro Vane Unitary Transact Store").substr(112));
    std::string records;
    for (uint32_t id = 1; id <= 3; ++id) {
      TObjectPtr r = MakeRecord(id, 32 + 4 * id);
      records.append(reinterpret_cast<const char*>(r.get()), 32 + 4 * id);
    }
    EXPECT_EQ(bytes.substr(205, 120), records);
    EXPECT_EQ(bytes.substr(325), std::string(65536 - 325, '\0'));
    EXPECT_EQ(Walk(j), (std::vector<uint32_t>{1, 2, 3}));
  }
  EXPECT_EQ(ReadAll(name), bytes.substr(0, 325));
  TUnitaryTransactStore j(name);
  j.TruncateAfter(2);
  EXPECT_EQ(ReadAll(name), ExpectedJournalHeader(241, "Kestro Vane Unitary Transact Store") + bytes.substr(205, 76));
}

// A journal left open (a crash) is found as it was: the end is where the head's record ends, the zeros
// after it are no record and stay allocated, and the next append lands at that end. Bytes other than
// zeros there are an append whose head never reached the disk and are cut; a head naming zeros is an
// append cut short.
TEST_F(JournalFileFixture, AJournalLeftOpenKeepsItsZeroTailAndRepairsAsBefore) {
  std::string open;
  {
    TUnitaryTransactStore j(name);
    Append(j, 1, 3);
    open = ReadAll(name);
  }
  {
    WriteAll(name, open);
    TLogCapture log;
    {
      TUnitaryTransactStore j(name);
      EXPECT_EQ(Walk(j), (std::vector<uint32_t>{1, 2, 3}));
      EXPECT_EQ(std::filesystem::file_size(tmp.Path() / "STransactStore.kxt"), 65536u);
      Append(j, 4, 4);
      EXPECT_EQ(j.LastRecordPosition(), 325);
      EXPECT_EQ(Walk(j), (std::vector<uint32_t>{1, 2, 3, 4}));
    }
    EXPECT_FALSE(HasLine(log.Get(), "Файл транзакций режется"));
    EXPECT_EQ(std::filesystem::file_size(tmp.Path() / "STransactStore.kxt"), 325u + 48);
  }
  {
    std::string unnamed = open;
    unnamed[325 + 1000] = '\x01';
    WriteAll(name, unnamed);
    TLogCapture log;
    TUnitaryTransactStore j(name);
    EXPECT_TRUE(HasLine(log.Get(), "Файл транзакций режется"));
    EXPECT_EQ(std::filesystem::file_size(tmp.Path() / "STransactStore.kxt"), 325u);
    EXPECT_EQ(Walk(j), (std::vector<uint32_t>{1, 2, 3}));
  }
  {
    std::string torn = open;
    torn.replace(281, 44, std::string(44, '\0'));  // the head reached the disk, record 3 did not
    WriteAll(name, torn);
    TLogCapture log;
    TUnitaryTransactStore j(name);
    EXPECT_TRUE(HasLine(log.Get(), "Последняя запись файла транзакций не записана целиком"));
    EXPECT_EQ(Walk(j), (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(std::filesystem::file_size(tmp.Path() / "STransactStore.kxt"), 281u);
  }
}

TEST_F(JournalFileFixture, RecordWithoutIdentifierEndsTheWalkWithAnError) {
  TUnitaryTransactStore j(name);
  Append(j, 1, 1);
  j.AppendTransaction(0, MakeRecord(0, 32).get(), false);  // would restart a walk that hands 0 back
  uint32_t id = 0;
  EXPECT_TRUE(j.NextRecord(id));
  EXPECT_EQ(ErrorText([&] { j.NextRecord(id); }), "Журнальная запись без заголовка идентификатора");
}

}  // namespace
}  // namespace kx
