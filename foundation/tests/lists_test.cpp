/*
 * Tests the containers that hold raw pointers or raw records: object lists with indices from 0 and
 * from 1, the name map, the matrix, the record array and the line index. The central matter is
 * ownership: a kind given to the container decides how an item is freed when it is deleted,
 * replaced or cleared, and taking or extracting an item hands it back to the caller. Objects that
 * log their destruction make this visible, so the tests compare the log after each step. Error
 * cases compare the exact message text.
 */
#include <gtest/gtest.h>

#include "platform/tests/error_text.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "foundation/cells.h"
#include "foundation/errors.h"
#include "foundation/obj_container.h"
#include "foundation/index_list.h"
#include "foundation/obj_list.h"
#include "foundation/obj_matrix.h"
#include "foundation/record_array.h"
#include "foundation/simple_string_list.h"
#include "foundation/str_map.h"
#include "platform/collation.h"

namespace kx {
namespace {

// An object that records its own destruction.
class TTracked : public TObject {
  KX_CLASS(TTracked, TObject)
 public:
  TTracked() = default;
  TTracked(std::vector<std::string>* log, std::string name) : log_(log), name_(std::move(name)) {}
  ~TTracked() override {
    // A default-built object has no log and dies silently.
    if (log_) log_->push_back(name_);
  }

 private:
  // Not owned. The vector must outlive the object, which is why the tests declare their log before
  // the container that frees into it.
  std::vector<std::string>* log_ = nullptr;
  std::string name_;
};

using testing::MessageOf;

TEST(ObjList, FreesByKindButNotWhenTakenOrExtracted) {
  std::vector<std::string> freed;
  auto* list = new TObjList(okObjects);
  // The list stores void pointers and objects are read back as TObject*, so the cast to that base
  // has to happen before the address loses its type.
  auto make = [&](const char* n) { return static_cast<TObject*>(new TTracked(&freed, n)); };
  list->Add(make("deleted"));
  list->Add(make("replaced"));
  TObject* taken = make("taken");
  list->Add(taken);
  TObject* extracted = make("extracted");
  list->Add(extracted);
  list->Add(make("cleared"));
  list->Add(reinterpret_cast<void*>(~uintptr_t{0}));  // the all-ones item is never freed
  list->Add(nullptr);

  list->Delete(0);
  EXPECT_EQ(freed, std::vector<std::string>{"deleted"});
  list->PutAt(0, make("putter"));
  EXPECT_EQ(freed.back(), "replaced");
  TObject* same = static_cast<TObject*>(list->Get(0));
  list->PutAt(0, same);  // putting the same item again frees nothing
  EXPECT_EQ(freed.size(), 2u);
  // TakeAt leaves an empty slot, so later items keep their indices. ExtractAt below removes the
  // slot as well, which brings the count from 6 to 5. Neither frees the item.
  EXPECT_EQ(list->TakeAt(1), taken);
  EXPECT_EQ(list->Get(1), nullptr);
  EXPECT_EQ(list->ExtractAt(2), extracted);
  EXPECT_EQ(list->Count(), 5);
  EXPECT_EQ(freed.size(), 2u);

  // Writing past the end extends the list: index 9 makes 10 items, and the slots in between are
  // null.
  list->PutAt(9, make("far"));
  EXPECT_EQ(list->Count(), 10);
  EXPECT_EQ(list->GetOrNil(8), nullptr);
  EXPECT_EQ(list->GetOrNil(99), nullptr);
  // EnsureCount only grows. A smaller number changes nothing, so no item is lost.
  list->EnsureCount(3);
  EXPECT_EQ(list->Count(), 10);
  delete list;
  EXPECT_EQ(freed, (std::vector<std::string>{"deleted", "replaced", "far", "cleared", "putter"}));  // last first
  // Both were handed back by the list above, so the test has to free them itself.
  delete taken;
  delete extracted;
}

TEST(ObjList, OnFreeItemCanKeepAnItem) {
  std::vector<std::string> freed;
  // Lives on the stack, so the list must never delete it. It is declared after the log because its
  // own destructor writes there.
  TTracked keeper(&freed, "kept");
  {
    TObjList list(okObjects);
    list.OnFreeItem = [&](TObjList&, void*& item) {
      // Setting the item to null through the reference tells the list that there is nothing left
      // to free.
      if (item == static_cast<TObject*>(&keeper)) item = nullptr;
    };
    list.Add(static_cast<TObject*>(&keeper));
    list.Add(static_cast<TObject*>(new TTracked(&freed, "other")));
    list.Clear();
  }
  EXPECT_EQ(freed, std::vector<std::string>{"other"});
}

TEST(ObjList, RawMemoryKindAndUnknownKind) {
  TObjList raw(okRawMemory);
  raw.Add(std::malloc(64));
  raw.Delete(0);  // freed with std::free (a leak checker would catch the opposite)
  TObjList none(okNone);
  int local = 0;
  none.Add(&local);
  none.Clear();  // left alone
  // An unknown kind is accepted by the constructor and by Add. The error appears when an item has
  // to be freed.
  TObjList bad(9);
  bad.Add(&local);
  EXPECT_EQ(MessageOf([&] { bad.Delete(0); }), "CASE OUT OF RANGE: Ownership");
}

TEST(IndexList, OneBasedIndicesAndTheirErrors) {
  const std::string badIndex = std::string("TIndexList.CheckIndex: неверный индекс"_cp);
  TIndexList list;
  EXPECT_EQ(list.AddValue(10), 1);
  EXPECT_EQ(list.AddValue(20), 2);
  EXPECT_EQ(list.IndexOfValue(20), 2);
  EXPECT_EQ(list.IndexOfValue(99), NO_INDEX);
  EXPECT_FALSE(list.CheckIndex(0, false, false));
  // The second argument also demands that the slot is not null, and the third turns a false answer
  // into an exception. Without them CheckIndex just reports.
  EXPECT_FALSE(list.CheckIndex(3));
  EXPECT_TRUE(list.CheckIndex(2, true));
  EXPECT_EQ(MessageOf([&] { list.CheckIndex(0, false, true); }), badIndex);
  EXPECT_EQ(MessageOf([&] { list.GetItem(3); }), badIndex);
  EXPECT_EQ(MessageOf([&] { list.Delete(0); }), badIndex);
  // GetItem raises for an index outside the list, while this variant gives null.
  EXPECT_EQ(list.GetItemOrNil(5), nullptr);

  list.Insert(1, TIndexList::ValueItem(5));
  // Three items are present here, so index 4 is the place just after the last and is allowed.
  // Afterwards there are four, and 6 is refused because it would leave a gap at 5.
  list.Insert(4, TIndexList::ValueItem(30));
  EXPECT_EQ(MessageOf([&] { list.Insert(6, nullptr); }), badIndex);
  EXPECT_EQ(list.GetValue(1), 5u);
  EXPECT_EQ(list.GetValue(4), 30u);
  EXPECT_EQ(list.GetHighIndex(), 4);
  EXPECT_EQ(list.GetLowIndex(), 1);

  list.EnsureIndex(6);
  EXPECT_EQ(list.Count(), 6);
  EXPECT_EQ(list.GetItem(6), nullptr);
  // Slot 6 exists but is empty, so the stricter check says no.
  EXPECT_FALSE(list.CheckIndex(6, true));
  EXPECT_EQ(MessageOf([&] { list.EnsureIndex(NO_INDEX); }), std::string("некорректный индекс (NO_INDEX)"_cp));

  // Null here does not mean that the list was empty: the empty slot is still removed, and the
  // count falls from 6 to 5.
  EXPECT_EQ(list.Pop(), nullptr);  // the last item is empty
  EXPECT_EQ(list.Count(), 5);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(list.Extract(1)), 5u);
  EXPECT_EQ(list.GetValue(1), 10u);

  TIndexList empty;
  // The argument chooses what popping an empty list does: true gives null, false raises the index
  // error.
  EXPECT_EQ(empty.Pop(true), nullptr);
  EXPECT_EQ(MessageOf([&] { empty.Pop(false); }), badIndex);
  EXPECT_EQ(empty.GetFirst(), nullptr);
  EXPECT_EQ(empty.GetLast(), nullptr);
}

TEST(IndexList, EnsureIndexOnTwoItemsMakesThreeEmptyOnesAndDeleteFrees) {
  std::vector<std::string> freed;
  TIndexList list(okObjects);
  list.Add(static_cast<TObject*>(new TTracked(&freed, "a")));
  list.Add(static_cast<TObject*>(new TTracked(&freed, "b")));
  list.EnsureIndex(5);
  EXPECT_EQ(list.Count(), 5);
  for (int i = 3; i <= 5; ++i) EXPECT_EQ(list.GetItem(i), nullptr);
  list.Delete(1);
  EXPECT_EQ(freed, std::vector<std::string>{"a"});
  // After the deletion "b" has moved from index 2 to 1.
  TObject* b = list.GetItemAs<TObject>(1);
  list.SetItem(1, b);  // the same item: not freed
  EXPECT_EQ(freed.size(), 1u);
  list.SetItem(1, nullptr);
  EXPECT_EQ(freed, (std::vector<std::string>{"a", "b"}));
}

TEST(StrMap, KeepsCollationOrderAndReportsDuplicatesAndMissingNames) {
  // No ownership kind is given, and the values are addresses of local variables, so the map must
  // not free them.
  TStrMap map;
  int b = 2, a = 1, c = 3;
  map.Add("b", &b);
  map.Add("a", &a);
  map.Add("c", &c);
  map.Add("A", &a);
  map.Add("B", &b);
  ASSERT_EQ(map.GetCount(), 5);
  std::string order;
  for (int i = 0; i < map.GetCount(); ++i) order += map.GetItem(i).Name;
  // Case decides only between otherwise equal names, lower case first. Lookup still tells the
  // cases apart: "C" is not found although "c" is.
  EXPECT_EQ(order, "aAbBc");
  EXPECT_EQ(map.Find("c"), &c);
  EXPECT_EQ(map.Find("C"), nullptr);
  EXPECT_EQ(map.FindEntry("A")->Name, "A");
  EXPECT_EQ(map.IndexOf("b"), 2);

  EXPECT_EQ(MessageOf([&] { map.Add("a", &c); }),
            std::string("В словаре уже имеется запись с таким именем 'a'"_cp));
  // The refused Add has not replaced the value stored first.
  EXPECT_EQ(map.Find("a"), &a);
  EXPECT_EQ(MessageOf([&] { map.Delete("zz"); }), std::string("Запись в словаре не найдена 'zz'"_cp));
  map.Delete("A");
  EXPECT_EQ(map.GetCount(), 4);
  EXPECT_EQ(MessageOf([&] { map.GetItem(4); }).empty(), false);
}

TEST(StrMap, RussianNamesFollowTheCollation) {
  TStrMap map;
  for (auto n : {"жук"_cp, "ёж"_cp, "Еж"_cp, "еж"_cp, "Zeta"_cp, "10"_cp}) map.Add(n, nullptr);
  std::vector<std::string> got;
  for (int i = 0; i < map.GetCount(); ++i) got.push_back(map.GetItem(i).Name);
  // Byte order would put ёж ahead of both other spellings, as ё is 0xB8 in Windows-1251 and Е is
  // 0xC5. The collation places it after е and before ж, with digits first and Latin before
  // Cyrillic.
  const std::vector<std::string> expected = {"10", "Zeta", std::string("еж"_cp), std::string("Еж"_cp),
                                             std::string("ёж"_cp), std::string("жук"_cp)};
  EXPECT_EQ(got, expected);
}

// Names added in random order wait unsorted until the next read; the map must read exactly as a sorted
// reference at every point, refuse a name already present whether it is sorted or still waiting, and
// keep the refused value the caller's.
TEST(StrMap, FilledInRandomOrderReadsAsASortedReference) {
  // A fixed seed gives the same names on every run, so a failure can be repeated.
  std::mt19937 rng(5);
  std::vector<std::string> names;
  for (int i = 0; i < 3000; ++i) {
    std::string n;
    // Names have 1 to 6 characters drawn from ten. About a sixth have a single character, with
    // only ten possible values, which guarantees plenty of duplicates for the refusal branch.
    for (int k = 1 + static_cast<int>(rng() % 6); k > 0; --k) n += "aAbB z9\xe5\xc5\xb8"[rng() % 10];
    names.push_back(n);
  }
  TStrMap map(okRawMemory);
  // Uses the platform's name comparison, so the reference is expected to agree with the map on
  // order and on which names are equal.
  std::map<std::string, void*, platform::TNameLess> reference;
  int refused = 0;
  for (size_t i = 0; i < names.size(); ++i) {
    void* value = std::malloc(1);
    // The reference decides whether the name is new: emplace leaves an existing entry alone and
    // reports false. Both containers then hold the same pointer, but the map alone owns it.
    if (reference.emplace(names[i], value).second) {
      map.Add(names[i], value);
    } else {
      EXPECT_EQ(MessageOf([&] { map.Add(names[i], value); }),
                std::string("В словаре уже имеется запись с таким именем '"_cp) + names[i] + "'");
      std::free(value);  // refused: still the caller's
      ++refused;
    }
    if (i % 700 == 699) {  // a read in between merges what waits
      // The probe is picked among names already offered, so the reference surely has it and at()
      // cannot throw. The reads fall at i = 699, 1399, 2099 and 2799.
      const std::string& probe = names[rng() % (i + 1)];
      EXPECT_EQ(map.Find(probe), reference.at(probe));
    }
  }
  EXPECT_GT(refused, 100);
  map.Delete(names[0]);
  // Map deletion has freed the value, and the reference just drops its pointer. That pointer must
  // not be used after this.
  reference.erase(names[0]);
  map.Add(names[0], nullptr);  // waits again, then a read
  reference.emplace(names[0], nullptr);
  ASSERT_EQ(map.GetCount(), static_cast<int32_t>(reference.size()));
  int32_t i = 0;
  for (const auto& [name, value] : reference) {
    EXPECT_EQ(map.GetItem(i).Name, name);
    EXPECT_EQ(map.GetItem(i).Value, value);
    EXPECT_EQ(map.IndexOf(name), i);
    ++i;
  }
  map.Add("", nullptr);  // waiting when the map is cleared: Clear drops it too
  map.Clear();
  map.Add("b", nullptr);
  map.Add("a", nullptr);
  map.Add("c", nullptr);
  // An empty name surviving Clear would sort first and shift the others, giving "ab" here instead
  // of "abc".
  EXPECT_EQ(map.GetItem(0).Name + map.GetItem(1).Name + map.GetItem(2).Name, "abc");
}

TEST(StrMap, FreesValuesByKindAndOnFreeValueCanKeepThem) {
  std::vector<std::string> freed;
  TTracked keeper(&freed, "kept");
  {
    TStrMap map(okObjects);
    map.OnFreeValue = [&](TStrMap&, void*& v) {
      if (v == static_cast<TObject*>(&keeper)) v = nullptr;
    };
    map.Add("x", static_cast<TObject*>(new TTracked(&freed, "x1")));
    TObject* x2 = new TTracked(&freed, "x2");
    // Setting a name that is present replaces its value and frees the old one. For "y" below,
    // which is missing, the same call adds an entry.
    map.SetValue("x", x2);
    EXPECT_EQ(freed, std::vector<std::string>{"x1"});
    map.SetValue("x", x2);  // the same value again: kept, not freed
    EXPECT_EQ(freed.size(), 1u);
    EXPECT_EQ(map.FindAs<TObject>("x"), x2);
    map.SetValue("y", static_cast<TObject*>(new TTracked(&freed, "y")));
    map.Add("k", static_cast<TObject*>(&keeper));
    map.Delete("y");
    EXPECT_EQ(freed, (std::vector<std::string>{"x1", "y"}));
  }
  // Leaving the scope frees what the map still owns, which is x2. The stack object under "k" is
  // spared by the event and has not been logged.
  EXPECT_EQ(freed, (std::vector<std::string>{"x1", "y", "x2"}));
}

TEST(RecordArray, CapacityGrowsByTheRule) {
  TRecordArray a(4);
  std::vector<int32_t> caps;
  for (int i = 0; i < 100; ++i) {
    const int32_t before = a.Capacity();
    a.Add();
    if (a.Capacity() != before) caps.push_back(a.Capacity());
  }
  // Capacity grows by 4 up to 12, then by 16 up to 76, then by a quarter rounded down: 76 + 19 =
  // 95 and 95 + 23 = 118.
  EXPECT_EQ(caps, (std::vector<int32_t>{4, 8, 12, 28, 44, 60, 76, 95, 118}));
  TRecordArray b(4);
  b.SetCount(10);  // growth by more than one: exactly the new count
  EXPECT_EQ(b.Capacity(), 10);
}

TEST(RecordArray, RecordsAreZeroFilledMovedAndFreedThroughTheEvent) {
  TRecordArray a(sizeof(int32_t));
  std::vector<int32_t> freed;
  a.OnFreeRecord = [&](TCustomRecordArray&, void* r) { freed.push_back(*static_cast<int32_t*>(r)); };
  for (int32_t v : {10, 20, 30, 40}) a.Add(&v);
  int32_t* inserted = static_cast<int32_t*>(a.Insert(1));
  // An insert without source data must give a zeroed record, not the bytes that were shifted away
  // from that place.
  EXPECT_EQ(*inserted, 0);
  auto values = [&] {
    std::vector<int32_t> v;
    for (int i = 0; i < a.Count(); ++i) v.push_back(a.At<int32_t>(i));
    return v;
  };
  EXPECT_EQ(values(), (std::vector<int32_t>{10, 0, 20, 30, 40}));
  // The target index counts after the record has been taken out: 10 leaves index 0 and ends up at
  // index 3. Moving is no deletion, so the event stays silent.
  a.MoveRecord(0, 3);
  EXPECT_EQ(values(), (std::vector<int32_t>{0, 20, 30, 10, 40}));
  a.MoveRecord(4, 0);
  EXPECT_EQ(values(), (std::vector<int32_t>{40, 0, 20, 30, 10}));
  EXPECT_TRUE(freed.empty());
  a.Delete(0);
  // Delete reports the record to the event, Remove drops it without doing so, and ClearRecord
  // reports it and then zeroes it in place. The log therefore has 40 and 30 but not the removed 0.
  a.Remove(0);
  a.ClearRecord(1);
  EXPECT_EQ(values(), (std::vector<int32_t>{20, 0, 10}));
  EXPECT_EQ(freed, (std::vector<int32_t>{40, 30}));
  int32_t ten = 10, nine = 9;
  EXPECT_EQ(a.IndexOf(&ten), 2);
  EXPECT_EQ(a.IndexOf(&nine), -1);
  a.SetCount(1);
  // Shrinking frees from the end, so 10 comes before the 0 in front of it.
  EXPECT_EQ(freed, (std::vector<int32_t>{40, 30, 10, 0}));
  a.SetCount(3);
  // The slot that held 10 before the shrink reads as 0 now, so growing has to clear reused
  // storage.
  EXPECT_EQ(values(), (std::vector<int32_t>{20, 0, 0}));
  a.EnsureCount(2);
  EXPECT_EQ(a.Count(), 3);

  TRecordArray copy;
  copy.Assign(a);
  EXPECT_EQ(copy.RecordSize(), 4);
  EXPECT_EQ(copy.Count(), 3);
  EXPECT_EQ(copy.At<int32_t>(0), 20);
  a.Clear();
  // Four records were logged before, and Clear adds the remaining three.
  EXPECT_EQ(freed.size(), 7u);
  EXPECT_EQ(a.Capacity(), 0);
}

TEST(RecordArray, ErrorsWithTheirTexts) {
  TRecordArray a(8);
  // An array without storage has its own message. Once storage exists, an index error is reported
  // even if the count is back to 0, as the check after the deletion below shows.
  EXPECT_EQ(MessageOf([&] { a.GetItem(0); }), std::string("Массив пуст"_cp));
  a.Add();
  EXPECT_EQ(MessageOf([&] { a.GetItem(1); }), std::string("Индекс выходит за пределы массива"_cp));
  EXPECT_EQ(MessageOf([&] { a.GetItem(-1); }), std::string("Индекс выходит за пределы массива"_cp));
  EXPECT_EQ(MessageOf([&] { a.Insert(2); }), std::string("Индекс выходит за пределы массива"_cp));
  const std::string sizeChange =
      std::string("Недопустимо изменение размера записи когда уже есть элементы в массиве"_cp);
  EXPECT_EQ(MessageOf([&] { a.SetRecordSize(4); }), sizeChange);
  a.Delete(0);
  EXPECT_EQ(MessageOf([&] { a.SetRecordSize(4); }), sizeChange);  // storage stays after deleting
  EXPECT_EQ(MessageOf([&] { a.GetItem(0); }), std::string("Индекс выходит за пределы массива"_cp));
  a.SetCount(3);
  EXPECT_EQ(MessageOf([&] { a.SetCapacity(2); }),
            std::string("Невозможно уменьшить вместимость массива меньше количества записей"_cp));
  a.Clear();
  a.SetRecordSize(4);
  EXPECT_EQ(a.RecordSize(), 4);
  // Reserved capacity alone locks the record size, even with no records in it. Setting the
  // capacity to 0 releases the storage and unlocks it.
  a.SetCapacity(10);
  EXPECT_EQ(MessageOf([&] { a.SetRecordSize(2); }), sizeChange);
  a.SetCapacity(0);
  EXPECT_FALSE(a.HasStorage());
  a.SetRecordSize(2);
}

TEST(RecordArray, CellRoundTripIsPinnedByteForByte) {
  TRecordArray a(3);
  a.Add("abc");
  a.Add("xyz");
  TCellPtr cell(a.SaveToCell());
  EXPECT_EQ(CellToHex(cell.get()), CellToHex(TCellPtr(CreateCell(CELL_NONE, "abcxyz", 6)).get()));
  EXPECT_EQ(GetCellSize(cell.get()), 10u);
  // The cell starts with its whole length in four little-endian bytes: 4 + 6 = 10. The literal is
  // split because "abc" are hex digits and would otherwise be taken into the last \x00 escape.
  EXPECT_EQ(std::memcmp(cell.get(), "\x0A\x00\x00\x00" "abcxyz", 10), 0);

  TRecordArray b(3);
  b.Add("qqq");
  b.Add("rrr");
  b.Add("sss");
  std::vector<std::string> freed;
  b.OnFreeRecord = [&](TCustomRecordArray&, void* r) { freed.emplace_back(static_cast<char*>(r), 3); };
  TCellPtr partial(CreateCell(CELL_NONE, "abcxyzQ", 7));  // a trailing part record is ignored
  b.LoadFromCell(partial.get());
  // Seven bytes hold two whole records of three.
  EXPECT_EQ(b.Count(), 2);
  EXPECT_EQ(std::string(static_cast<char*>(b.GetItem(1)), 3), "xyz");
  // The array had three records and shrinks to two, so the event sees the third. The first two are
  // overwritten without being reported.
  EXPECT_EQ(freed, std::vector<std::string>{"sss"});

  TCellPtr typed(MakeIntCell(5));
  EXPECT_EQ(MessageOf([&] { b.LoadFromCell(typed.get()); }), std::string(kCellTypesDiffer));
  // The type is checked before anything changes, so the refused cell leaves both records. A null
  // cell, in contrast, empties the array.
  EXPECT_EQ(b.Count(), 2);
  b.LoadFromCell(nullptr);
  EXPECT_EQ(b.Count(), 0);
  TRecordArray sizeless;
  EXPECT_THROW(sizeless.LoadFromCell(cell.get()), EKxException);
}

TEST(ObjList, CellAndContainerKindsFreeTheirItems) {
  // A leak checker run (KX_SANITIZE) shows the cells and containers go.
  TObjList cells(okCells);
  cells.Add(MakeIntCell(1));
  cells.Add(MakeStrCell("text"));
  cells.Delete(0);
  cells.Clear();
  EXPECT_EQ(cells.Count(), 0);

  TStrMap containers(okObjContainers);
  containers.Add("a", CreateObjectCell(8));
  // The replaced container is the map's to free, and the count stays at 1.
  containers.SetValue("a", CreateObjectCell(4));
  TIndexList more(okObjContainers);
  more.Add(CreateObjectCell(0));
  EXPECT_EQ(containers.GetCount(), 1);
}

TEST(ObjMatrix, BoundsOnDemandRowsAndShrinkingFrees) {
  std::vector<std::string> freed;
  TObjMatrix m(okObjects);
  const std::string outside = std::string("Обращение за пределы матрицы"_cp);
  EXPECT_EQ(MessageOf([&] { m.GetItem(0, 0); }), outside);
  m.SetSize({3, 3});
  EXPECT_EQ(m.GetItem(2, 2), nullptr);
  for (int c = 0; c < 3; ++c)
    for (int r = 0; r < 3; ++r)
      m.SetItem(c, r, static_cast<TObject*>(new TTracked(&freed, std::to_string(c) + std::to_string(r))));
  EXPECT_EQ(MessageOf([&] { m.SetItem(3, 0, nullptr); }), outside);
  EXPECT_EQ(MessageOf([&] { m.Extract(0, -1); }), outside);
  m.SetSize({2, 2});
  // The order in which a shrinking matrix frees is not part of the test, so the log is sorted
  // first. Column 2 and row 2 are cut off, five items in total.
  std::sort(freed.begin(), freed.end());
  EXPECT_EQ(freed, (std::vector<std::string>{"02", "12", "20", "21", "22"}));
  EXPECT_EQ(m.GetSize(), (TMatrixSize{2, 2}));
  m.EnsureSize({1, 4});
  // Each dimension grows separately and neither shrinks: asking for {1, 4} on {2, 2} gives {2, 4}.
  EXPECT_EQ(m.GetSize(), (TMatrixSize{2, 4}));
  EXPECT_EQ(m.GetItem(1, 3), nullptr);

  TObject* kept = static_cast<TObject*>(m.Extract(1, 1));
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(m.GetItem(1, 1), nullptr);
  m.SetItem(0, 0, static_cast<TObject*>(new TTracked(&freed, "new00")));
  EXPECT_EQ(freed.back(), "00");
  m.SetOwnership(okNone);
  // With the kind switched to okNone the matrix will free nothing, so these pointers take over the
  // remaining items. Three are left of the 2 by 2 block, because the one at (1, 1) was extracted.
  std::vector<std::unique_ptr<TObject>> loose;  // what the matrix holds without owning it now
  for (int c = 0; c < 2; ++c)
    for (int r = 0; r < 2; ++r)
      if (void* item = m.GetItem(c, r)) loose.emplace_back(static_cast<TObject*>(item));
  EXPECT_EQ(loose.size(), 3u);
  m.SetSize({0, 0});
  EXPECT_EQ(freed.size(), 6u);  // nothing more freed once the matrix owns nothing
  delete kept;
}

TEST(SimpleStringList, LineIndex) {
  struct Case {
    std::string text;
    // Start counts from 1 and Length leaves out the line break. "\r\n" is one break, but "\n\r" is
    // two, with an empty line starting at 3. A final "\r" or "\r\n" opens an empty last line,
    // while a final "\n" does not.
    std::vector<std::pair<int, int>> lines;
  } cases[] = {
      {"a\r\nb", {{1, 1}, {4, 1}}},
      {"a\r\n", {{1, 1}, {4, 0}}},
      {"a\n", {{1, 1}}},
      {"", {}},
      {"a\r", {{1, 1}, {3, 0}}},
      {"a\n\rb", {{1, 1}, {3, 0}, {4, 1}}},
      {"\n\nxy", {{1, 0}, {2, 0}, {3, 2}}},
      {"one\rtwo", {{1, 3}, {5, 3}}},
  };
  for (const auto& c : cases) {
    TSimpleStringList l(c.text);
    std::vector<std::pair<int, int>> got;
    for (int i = 0; i < l.GetCount(); ++i) got.push_back({l.GetLine(i).Start, l.GetLine(i).Length});
    EXPECT_EQ(got, c.lines) << c.text;
  }
  TSimpleStringList l("x\ry");
  // Line numbers start at 0, unlike the Start positions within the text.
  EXPECT_EQ(l.GetLineText(1), "y");
  l.SetText("a\r\nbc\r\n");
  // The third line is the empty one after the final "\r\n", so 2 is the last valid index and 3
  // raises.
  EXPECT_EQ(l.GetCount(), 3);
  EXPECT_EQ(l.GetLineText(1), "bc");
  EXPECT_THROW(l.GetLine(3), EKxException);
}

}  // namespace
}  // namespace kx
