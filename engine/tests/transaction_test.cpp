// The journal record: header and entry bytes, nested lists, reading entries back, the action-class
// registry's fixed ids, and the check of records from outside.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engine/tests/test_actions.h"
#include "engine/transaction.h"
#include "foundation/cells.h"
#include "foundation/obj_container.h"
#include "platform/byte_order.h"

namespace kx::testing {
namespace {

std::string Hex(const uint8_t* p, size_t n) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    if (i) out += ' ';
    out += digits[p[i] >> 4];
    out += digits[p[i] & 15];
  }
  return out;
}

std::string Bytes(const TCell* c) { return std::string(reinterpret_cast<const char*>(c), GetCellSize(c)); }

using TransactionTest = ActionsFixture;

TEST_F(TransactionTest, RegistryHasTheTwentyThreeIdsInTheirFixedOrderAlsoWhenRegisteredTwice) {
  // These ids are stored in every journal entry: a change here makes old journals unreadable.
  const char* expected[] = {"TActionDObjSetCurrent", "TActionDObjDelete",    "TActionDObjRestore",
                            "TActionDObjDestroy",    "TActionSetAtomValue",  "TActionListInsert",
                            "TActionListDelete",     "TActionRecalc",        "TActionPeriodClosing",
                            "TActionCreateNewObject", "TActionNewMeta",      "TActionNewScenario",
                            "TActionFillEmpty",      "TActionClear",         "TActionBlinkValue",
                            "TActionRecalc2",        "TActionRecalcPath",    "TActionMetaOnNewMetaAfter",
                            "TActionSetAtomValue2",  "TActionScenarioClear", "TActionObjReLateFill",
                            "TDisappearObj",         "TActionClearPath"};
  for (int pass = 0; pass < 2; ++pass) {
    RegisterTransactionActions(TestActionClassList());
    ASSERT_EQ(ActionClasses().Count(), 23);
    for (int32_t id = 1; id <= 23; ++id) EXPECT_EQ(ActionClasses().GetActionClass(id)->Name(), expected[id - 1]) << id;
  }
  EXPECT_EQ(ActionClasses().IndexOfActionClass(TActionSetAtomValue::StaticClass()), 5);
  EXPECT_EQ(ActionClasses().IndexOfActionClass(TUnregisteredAction::StaticClass()), 0);
}

TEST_F(TransactionTest, RegistrationWithAMissingClassRaisesAndLeavesTheRegistryEmpty) {
  TClassList partial(&TOMDataAction::StaticClass());
  partial.RegisterClasses({&TActionDObjSetCurrent::StaticClass(), &TActionDObjDelete::StaticClass()});
  EXPECT_THROW(RegisterTransactionActions(partial), EKxException);
  EXPECT_EQ(ActionClasses().Count(), 0);
}

// One small record, byte for byte: first id 11, user 7, time 45000.5 (2023-03-15 12:00), one entry of
// TActionSetAtomValue (class id 5) with previous stamp 4 and fields (object 3, number 9).
TEST_F(TransactionTest, ASmallRecordIsPinnedByteForByte) {
  auto record = TTransaction::CreateNew(11, 45000.5);
  record->SetUser(7);
  auto action = SetAction(3, 9);
  record->AddAction(*record->List1, *action, 4);

  // Header: StateVersion 0 (the journal writer fills it), FirstId 11, UserIDO 7, Time as float64.
  const auto header = record->GetHeader();
  EXPECT_EQ(Hex(header.data(), header.size()),
            "00 00 00 00 "              // StateVersion
            "0B 00 00 00 "              // FirstId 11
            "07 00 00 00 "              // UserIDO 7
            "00 00 00 00 10 F9 E5 40");  // 45000.5
  EXPECT_EQ(record->GetStateVersion(), 0);
  EXPECT_EQ(record->GetFirstId(), 11);
  EXPECT_EQ(record->GetUser(), 7);
  EXPECT_EQ(record->GetTime(), 45000.5);

  TObjectPtr compact(CompactObjectCopy(record->Container()));
  const auto* b = reinterpret_cast<const uint8_t*>(compact.get());
  EXPECT_EQ(Hex(b, GetCellSize(compact.get())),
            "5C 00 00 64 "                           // container cell: 92 bytes, type 100
            "20 00 00 00 "                           // root link: offset 32
            "18 00 00 00 "                           // header cell: 4 + 20 bytes, flags 0
            "00 00 00 00 0B 00 00 00 07 00 00 00 "   // the 20 header bytes (as above)
            "00 00 00 00 10 F9 E5 40 "
            "08 00 00 FE 28 00 00 00 "               // 32: root NODE, one slot: list 1 at 40
            "08 00 00 FE 30 00 00 00 "               // 40: list 1 NODE, one slot: entry 1 at 48
            "0C 00 00 FE 3C 00 00 00 48 00 00 00 "   // 48: entry NODE: (1) at 60, (2) at 72
            "0C 00 00 01 05 00 00 00 04 00 00 00 "   // 60: entry cell, flag 1: class id 5, stamp 4
            "08 00 00 FE 50 00 00 00 "               // 72: fields NODE, one slot at 80
            "0C 00 00 01 03 00 00 00 09 00 00 00");  // 80: the action's field cell: object 3, number 9
}

// A record of two parts, byte for byte: the record above with parts of at most 130 bytes, so a second
// entry (class 5, stamp 6, fields (4, 10)) opens part 2, whose FirstId follows part 1's last id. Each
// part carries its mark at root slot 3 (slot 2, list 2, stays empty): part 1 continued, part 2 last.
TEST_F(TransactionTest, ARecordOfTwoPartsIsPinnedByteForByte) {
  auto record = TTransaction::CreateNew(11, 45000.5);
  record->SetUser(7);
  record->PartLimit = 130;
  record->AddAction(*record->List1, *SetAction(3, 9), 4);
  record->AddAction(*record->List1, *SetAction(4, 10), 6);
  record->FinishParts();
  ASSERT_EQ(record->Parts.size(), 1u);
  const TCell* first = record->Parts[0].get();
  EXPECT_EQ(Hex(reinterpret_cast<const uint8_t*>(first), GetCellSize(first)),
            "70 00 00 64 20 00 00 00 18 00 00 00 "   // container: 112 bytes, type 100; root at 32
            "00 00 00 00 0B 00 00 00 07 00 00 00 "   // StateVersion 0, FirstId 11, UserIDO 7
            "00 00 00 00 10 F9 E5 40 "               // Time 45000.5
            "10 00 00 FE 30 00 00 00 00 00 00 00 64 00 00 00 "  // 32: root NODE: list 1 at 48, slot 2 empty, mark at 100
            "08 00 00 FE 38 00 00 00 "               // 48: list 1 NODE: entry 1 at 56
            "0C 00 00 FE 44 00 00 00 50 00 00 00 "   // 56: entry NODE: (1) at 68, (2) at 80
            "0C 00 00 01 05 00 00 00 04 00 00 00 "   // 68: class id 5, stamp 4
            "08 00 00 FE 58 00 00 00 "               // 80: fields NODE
            "0C 00 00 01 03 00 00 00 09 00 00 00 "   // 88: field cell (3, 9)
            "0C 00 00 01 01 00 00 00 00 00 00 00");  // 100: mark, flag 1: part 1, flags 0 (continued)
  TObjectPtr second(CompactObjectCopy(record->Container()));
  EXPECT_EQ(Hex(reinterpret_cast<const uint8_t*>(second.get()), GetCellSize(second.get())),
            "70 00 00 64 20 00 00 00 18 00 00 00 "
            "00 00 00 00 0C 00 00 00 07 00 00 00 "   // FirstId 12
            "00 00 00 00 10 F9 E5 40 "
            "10 00 00 FE 30 00 00 00 00 00 00 00 64 00 00 00 "
            "08 00 00 FE 38 00 00 00 "
            "0C 00 00 FE 44 00 00 00 50 00 00 00 "
            "0C 00 00 01 05 00 00 00 06 00 00 00 "   // class id 5, stamp 6
            "08 00 00 FE 58 00 00 00 "
            "0C 00 00 01 04 00 00 00 0A 00 00 00 "   // field cell (4, 10)
            "0C 00 00 01 02 00 00 00 01 00 00 00");  // mark: part 2, flags 1 (the last)
  EXPECT_EQ(JournalPartMark(first, GetCellSize(first)).Index, 1u);
  EXPECT_TRUE(JournalPartMark(first, GetCellSize(first)).Continued());
  EXPECT_FALSE(JournalPartMark(second.get(), GetCellSize(second.get())).Continued());

  // Read back as one record: both entries in order, the last id the second's.
  std::vector<TObjectPtr> parts;
  parts.emplace_back(CompactObjectCopy(first));
  parts.push_back(std::move(second));
  auto whole = TTransaction::CreateFromParts(std::move(parts));
  EXPECT_EQ(whole->GetLastId(), 12);
  std::vector<int32_t> numbers;
  whole->ForEachPart([&](TTransaction& part) {
    for (int32_t i = 1; i <= part.List1->Count(); ++i)
      numbers.push_back(dynamic_cast<TActionSetAtomValue&>(*part.List1->GetAction(i)).Number);
  });
  EXPECT_EQ(numbers, (std::vector<int32_t>{9, 10}));
}

// The parts of a chain checked as one record: any part missing, out of order, of another transaction,
// with ids that do not follow or with a wrong mark is damage; the sound chain reads back, list 2
// spilling into parts of its own after list 1.
TEST_F(TransactionTest, BrokenChainsAreRefused) {
  const auto chain = [] {
    auto record = TTransaction::CreateNew(1, 2.0);
    record->PartLimit = 130;
    for (int32_t n = 1; n <= 3; ++n) record->AddAction(*record->List1, *SetAction(uint32_t(n), n), 0);
    TOMDataActionList second;
    second.AddAction(SetAction(9, 90));
    second.AddAction(SetAction(9, 91));
    record->AddActions(second, *record->List2);
    record->FinishParts();
    std::vector<TObjectPtr> parts;
    for (TObjectPtr& part : record->Parts) parts.push_back(std::move(part));
    parts.emplace_back(CompactObjectCopy(record->Container()));
    for (TObjectPtr& part : parts) EncodeFixed32(GetObjectHeaderData(part.get()), 5);  // the journal's number
    return parts;
  };
  const auto cells = [](const std::vector<TObjectPtr>& parts) {
    std::vector<const TCell*> out;
    for (const TObjectPtr& part : parts) out.push_back(part.get());
    return out;
  };
  {
    std::vector<TObjectPtr> parts = chain();
    ASSERT_EQ(parts.size(), 5u);
    CheckJournalChain(cells(parts), &ActionClasses());
    auto whole = TTransaction::CreateFromParts(std::move(parts));
    EXPECT_EQ(whole->GetLastId(), 3);
    int32_t list2 = 0;
    whole->ForEachPart([&](TTransaction& part) { list2 += part.List2->Count(); });
    EXPECT_EQ(list2, 2);
  }
  struct Case {
    const char* name;
    void (*damage)(std::vector<TObjectPtr>& parts);
  };
  const Case cases[] = {
      {"a middle part missing", [](std::vector<TObjectPtr>& p) { p.erase(p.begin() + 1); }},
      {"the last part missing", [](std::vector<TObjectPtr>& p) { p.pop_back(); }},
      {"the first part missing", [](std::vector<TObjectPtr>& p) { p.erase(p.begin()); }},
      {"two parts swapped", [](std::vector<TObjectPtr>& p) { std::swap(p[1], p[2]); }},
      {"a part of another transaction", [](std::vector<TObjectPtr>& p) { EncodeFixed32(GetObjectHeaderData(p[2].get()), 6); }},
      {"another user", [](std::vector<TObjectPtr>& p) { EncodeFixed32(GetObjectHeaderData(p[1].get()) + kJournalUserOffset, 8); }},
      {"ids that do not follow",
       [](std::vector<TObjectPtr>& p) { EncodeFixed32(GetObjectHeaderData(p[1].get()) + kJournalFirstIdOffset, 3); }},
      {"a mark with an unknown flag",
       [](std::vector<TObjectPtr>& p) { EncodeFixed32(reinterpret_cast<uint8_t*>(p[0].get()) + GetCellSize(p[0].get()) - 4, 2); }},
      {"a mark of part 0",
       [](std::vector<TObjectPtr>& p) { EncodeFixed32(reinterpret_cast<uint8_t*>(p[0].get()) + GetCellSize(p[0].get()) - 8, 0); }},
  };
  for (const Case& c : cases) {
    std::vector<TObjectPtr> parts = chain();
    c.damage(parts);
    try {
      CheckJournalChain(cells(parts), &ActionClasses());
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const EKxException& e) {
      EXPECT_NE(std::string(e.what()).find(std::string(kObjectDamaged)), std::string::npos) << c.name;
    }
    EXPECT_THROW(TTransaction::CreateFromParts(std::move(parts)), EKxException) << c.name;
  }
  // One whole record is a chain of itself; a lone part is not.
  auto single = TTransaction::CreateNew(1, 2.0);
  single->AddAction(*single->List1, *SetAction(1, 1), 0);
  TObjectPtr whole(CompactObjectCopy(single->Container()));
  CheckJournalChain({whole.get()}, &ActionClasses());
  std::vector<TObjectPtr> lone = chain();
  lone.resize(1);
  EXPECT_THROW(CheckJournalChain(cells(lone), &ActionClasses()), EKxException);
}

// An action that does not fit even an empty part is refused and the record keeps what it held.
TEST_F(TransactionTest, AnEntryLargerThanAnEmptyPartIsRefused) {
  auto record = TTransaction::CreateNew(1, 1.0);
  record->PartLimit = 60;
  EXPECT_THROW(record->AddAction(*record->List1, *SetAction(3, 9), 0), EKxException);
  EXPECT_TRUE(record->IsEmpty());
  EXPECT_TRUE(record->Parts.empty());
}

TEST_F(TransactionTest, NestedActionsGoUnderTheirEntryAndTakeNoIds) {
  auto record = TTransaction::CreateNew(20, 1.0);
  auto first = SetAction(1, 10);
  auto second = SetAction(2, 20);
  second->GetNestedList().AddAction(SetAction(5, 50));
  second->GetNestedList().AddAction(SetAction(6, 60));
  auto third = SetAction(3, 30);
  record->AddAction(*record->List1, *first, 0);
  record->AddAction(*record->List1, *second, 17);
  record->AddAction(*record->List1, *third, 0);

  EXPECT_EQ(record->List1->Count(), 3);
  EXPECT_EQ(record->GetLastId(), 22);
  EXPECT_FALSE(record->List1->HasNested(1));
  ASSERT_TRUE(record->List1->HasNested(2));
  auto nested = record->List1->Nested(2);
  ASSERT_EQ(nested->Count(), 2);
  EXPECT_EQ(nested->GetEntry(1).PreviousStamp, 0);
  EXPECT_EQ(record->List1->GetEntry(2).PreviousStamp, 17);

  // Reading back gives actions of the same class with the same fields.
  auto back = record->List1->GetAction(2);
  auto* set = dynamic_cast<TActionSetAtomValue*>(back.get());
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->Object, 2u);
  EXPECT_EQ(set->Number, 20);
  auto innerBack = nested->GetAction(2);
  EXPECT_EQ(dynamic_cast<TActionSetAtomValue&>(*innerBack).Number, 60);

  // The stored record (a compact copy, as a journal gives it back) checks and reads the same.
  TObjectPtr stored(CompactObjectCopy(record->Container()));
  CheckJournalRecord(stored.get(), GetCellSize(stored.get()), &ActionClasses());
  auto view = TTransaction::CreateFromRecord(stored.get(), false);
  EXPECT_EQ(view->GetLastId(), 22);
  EXPECT_EQ(view->List1->Nested(2)->Count(), 2);
  EXPECT_EQ(view->List2->Count(), 0);
}

// An action of an unregistered class would be written with id 0, a record no reader could take back:
// it is refused with its class named, alone or nested in a registered one, and nothing is written.
TEST_F(TransactionTest, AnUnregisteredClassIsRefusedAndNothingIsWritten) {
  auto record = TTransaction::CreateNew(1, 1.0);
  TObjectPtr before(CompactObjectCopy(record->Container()));
  TUnregisteredAction stranger;
  auto carrier = SetAction(3, 9);
  carrier->GetNestedList().AddAction(std::make_unique<TUnregisteredAction>());
  for (TOMDataAction* action : {static_cast<TOMDataAction*>(&stranger), static_cast<TOMDataAction*>(carrier.get())}) {
    try {
      record->AddAction(*record->List1, *action, 0);
      ADD_FAILURE() << "an unregistered class was journaled";
    } catch (const EKxException& e) {
      EXPECT_NE(std::string(e.what()).find("TUnregisteredAction"), std::string::npos) << e.what();
    }
  }
  EXPECT_EQ(record->List1->Count(), 0);
  TObjectPtr after(CompactObjectCopy(record->Container()));
  EXPECT_EQ(Bytes(before.get()), Bytes(after.get()));
}

// A record written where an unregistered class got id 0 (the pinned record above with class id 0 in its
// entry cell, byte for byte): the record checks and reads, its entry gives class id 0 and its stamp,
// and only that entry's action cannot be read back.
TEST_F(TransactionTest, ARecordHoldingClassIdZeroReadsAndOnlyThatActionIsRefused) {
  const uint8_t bytes[] = {
      0x5C, 0, 0, 0x64, 0x20, 0, 0, 0, 0x18, 0, 0, 0,           // container, root at 32, header cell
      0, 0, 0, 0, 0x0B, 0, 0, 0, 7, 0, 0, 0,                    // StateVersion 0, FirstId 11, user 7
      0, 0, 0, 0, 0x10, 0xF9, 0xE5, 0x40,                       // Time 45000.5
      8, 0, 0, 0xFE, 0x28, 0, 0, 0,                             // root NODE: list 1 at 40
      8, 0, 0, 0xFE, 0x30, 0, 0, 0,                             // list 1 NODE: entry 1 at 48
      0x0C, 0, 0, 0xFE, 0x3C, 0, 0, 0, 0x48, 0, 0, 0,           // entry NODE: (1) at 60, (2) at 72
      0x0C, 0, 0, 1, 0, 0, 0, 0, 4, 0, 0, 0,                    // entry cell: class id 0, stamp 4
      8, 0, 0, 0xFE, 0x50, 0, 0, 0,                             // fields NODE
      0x0C, 0, 0, 1, 3, 0, 0, 0, 9, 0, 0, 0};                   // the action's field cell
  std::string block(reinterpret_cast<const char*>(bytes), sizeof bytes);
  CheckJournalRecord(block.data(), block.size(), &ActionClasses());
  auto view = TTransaction::CreateFromRecord(reinterpret_cast<PObject>(block.data()), false);
  EXPECT_EQ(view->GetFirstId(), 11);
  EXPECT_EQ(view->GetUser(), 7);
  ASSERT_EQ(view->List1->Count(), 1);
  EXPECT_EQ(view->List1->GetEntry(1).ClassId, 0);
  EXPECT_EQ(view->List1->GetEntry(1).PreviousStamp, 4);
  EXPECT_EQ(view->GetLastId(), 11);
  EXPECT_THROW(view->List1->GetAction(1), EKxException);

  // Nested under a registered entry, id 0 is the same: the carrier reads back, the nested entry does not.
  auto record = TTransaction::CreateNew(1, 1.0);
  auto carrier = SetAction(3, 9);
  carrier->GetNestedList().AddAction(SetAction(4, 1));
  record->AddAction(*record->List1, *carrier, 0);
  {
    HDSPPtr p(record->Container(), false);
    auto entry = p.CreateChild(1, 1);
    auto nested = entry->CreateChild(3, 1);
    uint8_t zero[8] = {};
    nested->WriteData(zero, 8, 1);
  }
  TObjectPtr stored(CompactObjectCopy(record->Container()));
  CheckJournalRecord(stored.get(), GetCellSize(stored.get()), &ActionClasses());
  auto back = TTransaction::CreateFromRecord(stored.get(), false);
  EXPECT_EQ(dynamic_cast<TActionSetAtomValue&>(*back->List1->GetAction(1)).Number, 9);
  EXPECT_EQ(back->List1->Nested(1)->GetEntry(1).ClassId, 0);
  EXPECT_THROW(back->List1->Nested(1)->GetAction(1), EKxException);
}

TEST_F(TransactionTest, TakePointHandsTheContainerOver) {
  auto record = TTransaction::CreateNew(1, 1.0);
  std::unique_ptr<HDSPPtr> point = record->TakePoint();
  ASSERT_TRUE(point && point->Owns());
  EXPECT_EQ(record->List1, nullptr);
  EXPECT_EQ(GetObjectHeaderDataSize(point->GetContainer()), 20u);
}

// Damaged records from outside: each is refused with "Объект поврежден" before anything is read.
TEST_F(TransactionTest, DamagedRecordsAreRefused) {
  auto good = [] {
    auto record = TTransaction::CreateNew(1, 1.0);
    auto a = SetAction(3, 9);
    a->GetNestedList().AddAction(SetAction(4, 1));
    record->AddAction(*record->List1, *a, 0);
    return std::unique_ptr<TTransaction>(std::move(record));
  };
  struct Case {
    const char* name;
    void (*damage)(HDSPPtr& p);
  };
  const Case cases[] = {
      {"short entry cell", [](HDSPPtr& p) { auto e = p.CreateChild(1, 1); uint8_t b[4] = {5}; e->WriteData(b, 4, 1); }},
      {"unknown class id", [](HDSPPtr& p) { auto e = p.CreateChild(1, 1); uint8_t b[8] = {99}; e->WriteData(b, 8, 1); }},
      {"list 1 is a leaf", [](HDSPPtr& p) { uint8_t b[4] = {}; p.WriteData(b, 4, 1); }},
      {"a third list", [](HDSPPtr& p) { uint8_t b[4] = {}; p.WriteData(b, 4, 3); }},
      {"entry with a fourth child", [](HDSPPtr& p) { uint8_t b[4] = {}; auto e = p.CreateChild(1, 1); e->WriteData(b, 4, 4); }},
      {"entry is a leaf", [](HDSPPtr& p) { uint8_t b[8] = {5}; auto l = p.CreateChild(1, 0); l->WriteData(b, 8, 1); }},
  };
  for (const Case& c : cases) {
    auto record = good();
    HDSPPtr p(record->Container(), false);
    c.damage(p);
    TObjectPtr stored(CompactObjectCopy(record->Container()));
    try {
      CheckJournalRecord(stored.get(), GetCellSize(stored.get()), &ActionClasses());
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const EKxException& e) {
      EXPECT_NE(std::string(e.what()).find(std::string(kObjectDamaged)), std::string::npos) << c.name;
    }
  }
  // Damage to the block itself and to its header.
  auto record = good();
  TObjectPtr stored(CompactObjectCopy(record->Container()));
  std::string bytes = Bytes(stored.get());
  EXPECT_THROW(CheckJournalRecord(bytes.data(), bytes.size() - 4, &ActionClasses()), EKxException);
  std::string wrongType = bytes;
  wrongType[3] = 101;
  EXPECT_THROW(CheckJournalRecord(wrongType.data(), wrongType.size(), &ActionClasses()), EKxException);
  TObjectPtr shortHeader(CreateObjectCell(16));
  EXPECT_THROW(CheckJournalRecord(shortHeader.get(), GetCellSize(shortHeader.get()), &ActionClasses()), EKxException);
  EXPECT_THROW(TTransaction::CreateFromRecord(shortHeader.get(), false), EKxException);
}

// A stored FirstId near 2^31 (or below 0) whose ids would not fit is damage, never an overflowing id.
TEST_F(TransactionTest, FirstIdsWhoseIdsWouldNotFitAreRefused) {
  for (const auto& [first, accepted] : std::initializer_list<std::pair<uint32_t, bool>>{
           {0x7FFFFFFE, true}, {0x7FFFFFFF, false}, {0x80000000u, false}, {0xFFFFFFFFu, false}, {0, true}}) {
    SCOPED_TRACE(first);
    auto record = TTransaction::CreateNew(1, 1.0);
    record->AddAction(*record->List1, *SetAction(3, 9), 0);
    record->AddAction(*record->List1, *SetAction(4, 9), 0);
    TObjectPtr stored(CompactObjectCopy(record->Container()));
    EncodeFixed32(GetObjectHeaderData(stored.get()) + kJournalFirstIdOffset, first);
    if (accepted) {
      CheckJournalRecord(stored.get(), GetCellSize(stored.get()), &ActionClasses());
      EXPECT_EQ(TTransaction::CreateFromRecord(stored.get(), false)->GetLastId(), int32_t(first) + 1);
    } else {
      EXPECT_THROW(CheckJournalRecord(stored.get(), GetCellSize(stored.get()), &ActionClasses()), EKxException);
    }
  }
}

}  // namespace
}  // namespace kx::testing
