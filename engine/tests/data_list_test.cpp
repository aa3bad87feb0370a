/*
 * Tests a list cursor at three levels: single nodes built by hand, a cursor over a fake store, and
 * a list committed through the personal service. A list is a tree of nodes whose entries hold a
 * key, a data cell or child identifier, and a running count; the counts turn a position into a
 * path from the root. Inserting takes two calls, a Find that leaves a path and an Insert that uses
 * it. The failure tests snapshot the store and compare it afterwards, to show that a refused
 * operation wrote nothing.
 */
#include "engine/data_list.h"

#include <gtest/gtest.h>

#include <climits>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/tests/list_test_state.h"
#include "engine/tests/test_data_engine.h"
#include "platform/byte_order.h"
#include "platform/tests/error_text.h"
#include "platform/tests/temp_folder.h"
#include "storage/personal_service.h"

namespace kx {
namespace {

using testing::MessageOf;

using testing::TListTestState;

// Declaration order matters: the state needs the service, and the list, declared last, is
// destroyed first, while the state it reads through still exists.
class DataListTest : public ::testing::Test {
 protected:
  testing::TFakeObjStates service_;
  TListTestState state_{service_};
  TDataList list_;

  // Inserts an int key (and int data unless keyless) keeping key order, after the equal keys.
  void Add(int32_t key, int32_t data) {
    // Mode 3 stands after the last equal key, so equal keys keep their insertion order. Insert
    // uses the path Find has just left and takes over both cells; the key is released only here
    // because Find still reads it.
    TCellPtr k(MakeIntCell(key));
    list_.Find(3, k.get(), nullptr);
    list_.Insert(k.release(), MakeIntCell(data));
  }
  std::vector<std::pair<int32_t, int32_t>> Contents() {
    std::vector<std::pair<int32_t, int32_t>> out;
    const int32_t saved = list_.GetPosition();
    for (int32_t p = 0; p < list_.Count(); ++p) {
      list_.SetPosition(p);
      out.emplace_back(ReadIntCell(list_.CurrentKey()), ReadIntCell(list_.CurrentData()));
    }
    list_.SetPosition(std::min(saved, list_.Count()));
    return out;
  }
  // Every stored node is reachable from the root exactly once and passes the node check.
  void ExpectSoundTree(uint32_t root) {
    // Walks the tree with a stack. A repeated identifier stops the walk, so a loop cannot run
    // forever, and the final size check finds nodes no entry leads to. That check works only while
    // the store holds this one list.
    std::set<uint32_t> reached;
    std::vector<uint32_t> todo{root};
    while (!todo.empty()) {
      const uint32_t id = todo.back();
      todo.pop_back();
      ASSERT_TRUE(reached.insert(id).second) << id;
      TObjectPtr node = state_.Node(id);
      ASSERT_NO_THROW(CheckListNode(node.get(), id, id == root));
      if (!IsLeafNode(node.get()))
        for (int32_t i = 0; i < NodeCount(node.get()); ++i) todo.push_back(EntryChild(node.get(), i));
    }
    EXPECT_EQ(reached.size(), state_.Objects.size()) << "nodes left behind in the store";
  }
};

// ---- node layout ----

TEST(DataListNodes, LeafWithTwoEntriesIsPinnedByteForByte) {
  TObjectPtr node(CreateListNode(0x7FFFFFFE, true));
  TListEntry b{MakeIntCell(2), MakeIntCell(20), 0};
  InsertEntry(node.get(), 0, kEntryKey | kEntryData | kEntryCount, false, b);
  TListEntry a{MakeIntCell(1), MakeIntCell(10), 0};
  InsertEntry(node.get(), 0, kEntryKey | kEntryData | kEntryCount, false, a);
  SetEntryCount(node.get(), 0, 1);
  SetEntryCount(node.get(), 1, 2);
  EXPECT_EQ(b.Key, nullptr) << "the node took the cells";
  // The compact copy is one contiguous block whose links are offsets from its start, so its bytes
  // can be compared. The parts follow without gaps: 4 + 4 + 164 puts the body at 172, 12 more puts
  // entry 0 at 184, then its key at 196, its data at 204 and entry 1 at 212, whose 12 + 8 + 8
  // bytes end at 240.
  TObjectPtr compact(CompactObjectCopy(node.get()));
  const auto* p = reinterpret_cast<const uint8_t*>(compact.get());
  std::string hex;
  for (uint32_t i = 0; i < GetCellSize(compact.get()); ++i) {
    static constexpr char d[] = "0123456789abcdef";
    hex += {d[p[i] >> 4], d[p[i] & 15]};
  }
  const std::string expected =
      "f0000064"   // container: type 100, 240 bytes
      "ac000000"   // root link: the body NODE at offset 172
      "a4000000"   // header cell: 164 bytes (4 + 160 of header data)
      "feffff7f"   // word 0: the node's identifier
      "000000000000000000000000000000000000000000000000"  // words 1-6 unused
      "ffffffff"   // word 7: leaf flag -1
      "01000000" "02000000"  // words 8, 9: cumulative counts 1 and 2
      "0000000000000000000000000000000000000000000000000000000000000000"
      "0000000000000000000000000000000000000000000000000000000000000000"
      "0000000000000000000000000000000000000000000000000000000000000000"
      "000000000000000000000000000000000000000000000000"  // words 10-39: counts of absent entries
      "0c0000fe" "b8000000" "d4000000"  // body NODE, 2 slots: entry 0 at 184, entry 1 at 212
      "0c0000fe" "c4000000" "cc000000"  // entry 0 NODE: key at 196, data at 204
      "08000006" "01000000"             // key INT 1
      "08000006" "0a000000"             // data INT 10
      "0c0000fe" "e0000000" "e8000000"  // entry 1 NODE
      "08000006" "02000000"             // key INT 2
      "08000006" "14000000";            // data INT 20
  EXPECT_EQ(hex, expected);
  EXPECT_NO_THROW(CheckListNode(compact.get(), 0x7FFFFFFE, false));
}

// Running counts must start again in a node that is split off. Of 10, 20, 30, 40, 50 the lower
// node keeps the first three, and the upper one gets 40 - 30 = 10 and 50 - 30 = 20. Its identifier
// stays 0 until the caller gives it one.
TEST(DataListNodes, SplitOffUpperHalfRebasesCounts) {
  TObjectPtr node(CreateListNode(0x7FFFFFF0, false));
  for (int32_t i = 0; i < 5; ++i) {
    TListEntry e{MakeIntCell(i), MakeCardinalCell(0x7FFFFF00u + i), 10 * (i + 1)};
    InsertEntry(node.get(), i, kEntryKey | kEntryData | kEntryCount, false, e);
  }
  TObjectPtr upper(SplitOffUpperHalf(node.get()));  // n 5: keeps 3, moves 2
  ASSERT_EQ(NodeCount(node.get()), 3);
  ASSERT_EQ(NodeCount(upper.get()), 2);
  EXPECT_FALSE(IsLeafNode(upper.get()));
  EXPECT_EQ(ListNodeId(upper.get()), 0u);
  EXPECT_EQ(EntryCount(upper.get(), 0), 10);
  EXPECT_EQ(EntryCount(upper.get(), 1), 20);
  EXPECT_EQ(ReadIntCell(EntryKey(upper.get(), 0)), 3);
  EXPECT_EQ(EntryChild(upper.get(), 1), 0x7FFFFF04u);
  EXPECT_EQ(NodeTotal(node.get()), 30);
  // DeleteEntry shifts the counts without subtracting what was removed: entry 1's 20 becomes entry
  // 0's 20, not 10. Adjusting the totals is left to the caller.
  DeleteEntry(node.get(), 0);
  EXPECT_EQ(EntryCount(node.get(), 0), 20) << "later counts move one word down";
  EXPECT_EQ(ReadIntCell(EntryKey(node.get(), 0)), 1);
}

TEST(DataListNodes, WriteToProtectedNodeIsRefused) {
  TObjectPtr node(CreateListNode(0x7FFFFFF0, true));
  SetObjectProtected(node.get(), true);
  TListEntry e{MakeIntCell(1), nullptr, 1};
  EXPECT_EQ(MessageOf([&] { InsertEntry(node.get(), 0, kEntryKey | kEntryCount, false, e); }), kObjectProtected);
}

// Each case starts from the same sound two-entry leaf, which is first shown to pass, so the
// refusal can only come from the damage applied.
TEST(DataListNodes, CheckRefusesDamagedNodes) {
  struct TCase {
    const char* what;
    std::function<void(PObject)> damage;
  };
  // Offset 28 is word 7 (7 * 4), the leaf flag. Clearing that flag makes the int data cells stand
  // where child identifiers belong. InsertEntry lets a 32nd entry in, so the limit of 31 is kept
  // by the check and by the cursor's split.
  const std::vector<TCase> cases = {
      {"other identifier", [](PObject n) { EncodeFixed32(GetObjectHeaderData(n), 0x7FFFFF00); }},
      {"leaf flag not -1 or 0", [](PObject n) { EncodeFixed32(GetObjectHeaderData(n) + 28, 5); }},
      {"leaf count not i+1", [](PObject n) { SetEntryCount(n, 1, 7); }},
      {"inner node with a key for a child", [](PObject n) { SetLeafNode(n, false); }},
      {"32 entries stored", [](PObject n) {
         for (int32_t i = 2; i < 32; ++i) {
           TListEntry e{MakeIntCell(i), nullptr, i + 1};
           InsertEntry(n, i, kEntryKey | kEntryCount, false, e);
         }
       }},
  };
  for (const TCase& c : cases) {
    TObjectPtr node(CreateListNode(0x7FFFFFF0, true));
    for (int32_t i = 0; i < 2; ++i) {
      TListEntry e{MakeIntCell(i), MakeIntCell(i), i + 1};
      InsertEntry(node.get(), i, kEntryKey | kEntryData | kEntryCount, false, e);
    }
    ASSERT_NO_THROW(CheckListNode(node.get(), 0x7FFFFFF0, false)) << c.what;
    c.damage(node.get());
    EXPECT_NE(MessageOf([&] { CheckListNode(node.get(), 0x7FFFFFF0, false); }).find(kListNodeDamaged), std::string::npos)
        << c.what;
  }
  TObjectPtr empty(CreateListNode(0x7FFFFFF0, true));
  EXPECT_NO_THROW(CheckListNode(empty.get(), 0x7FFFFFF0, true)) << "an empty root leaf is a new list";
  EXPECT_ANY_THROW(CheckListNode(empty.get(), 0x7FFFFFF0, false)) << "an empty non-root node is never kept";
}

// ---- cursor ----

TEST_F(DataListTest, ThirtySecondInsertSplitsTheRootUnderItsIdentifier) {
  // A node keeps at most 31 entries, so the 32nd element forces a split. Both halves move to new
  // nodes and the old root becomes their parent, which keeps the list's identifier valid. The
  // root's counts run on, 16 and 16 + 16 = 32, and each root key is its child's last key.
  list_.CreateNew(state_);
  const uint32_t root = list_.ListId();
  for (int32_t i = 0; i < 31; ++i) Add(i, i);
  EXPECT_EQ(state_.Objects.size(), 1u);
  Add(31, 31);
  TObjectPtr node = state_.Node(root);
  ASSERT_FALSE(IsLeafNode(node.get()));
  ASSERT_EQ(NodeCount(node.get()), 2);
  EXPECT_EQ(EntryCount(node.get(), 0), 16);
  EXPECT_EQ(EntryCount(node.get(), 1), 32);
  EXPECT_EQ(ReadIntCell(EntryKey(node.get(), 0)), 15);
  EXPECT_EQ(ReadIntCell(EntryKey(node.get(), 1)), 31);
  for (int32_t i = 0; i < 2; ++i) {
    TObjectPtr leaf = state_.Node(EntryChild(node.get(), i));
    EXPECT_TRUE(IsLeafNode(leaf.get()));
    EXPECT_EQ(NodeCount(leaf.get()), 16);
  }
  EXPECT_EQ(list_.GetPosition(), 31);
  EXPECT_EQ(ReadIntCell(list_.CurrentKey()), 31) << "the cursor stands on the new element";
  ExpectSoundTree(root);
}

// The end position, equal to Count(), is legal but has no element. MoveBy can reach it, while
// MoveByClamped stays on the last element. Both return 0 for a step beyond the last element, so
// only the position tells whether the cursor moved.
TEST_F(DataListTest, PositionsAndMovesAtTheEnds) {
  list_.CreateNew(state_);
  for (int32_t i = 0; i < 40; ++i) Add(i, 100 + i);
  list_.SetPosition(40);
  EXPECT_EQ(list_.CurrentKey(), nullptr) << "the end position has no element";
  EXPECT_EQ(MessageOf([&] { list_.SetPosition(41); }), kPositionOutOfRange);
  EXPECT_EQ(MessageOf([&] { list_.SetPosition(-1); }), kPositionOutOfRange);

  list_.SetPosition(39);
  EXPECT_EQ(list_.MoveByClamped(1), 0);
  EXPECT_EQ(list_.GetPosition(), 39);
  EXPECT_EQ(list_.MoveBy(1), 0);
  EXPECT_EQ(list_.GetPosition(), 40);

  list_.SetPosition(10);
  EXPECT_EQ(list_.MoveBy(-25), -10);
  EXPECT_EQ(list_.GetPosition(), 0);
  // Forty ascending inserts leave 16 elements in the first leaf and 24 in the second. Moving from
  // 0 to 20 enters the second leaf, and going back 5 ends on 15, the last element of the first.
  EXPECT_EQ(list_.MoveBy(20), 20) << "a move across the leaf boundary";
  EXPECT_EQ(ReadIntCell(list_.CurrentData()), 120);
  EXPECT_EQ(list_.MoveBy(-5), -5);
  EXPECT_EQ(ReadIntCell(list_.CurrentKey()), 15);
  list_.SetPosition(36);
  EXPECT_EQ(list_.MoveBy(10), 3) << "three elements passed before the end position";
  EXPECT_EQ(list_.GetPosition(), 40);
}

// Moves inside a leaf and across leaves read what setting the position reads, forwards and backwards.
TEST_F(DataListTest, StepwiseMovesReadTheElementsOfTheirPositions) {
  list_.CreateNew(state_);
  for (int32_t i = 0; i < 300; ++i) Add(i, 1000 + i);
  for (int32_t step : {1, 3, 7}) {
    SCOPED_TRACE(step);
    list_.SetPosition(0);
    for (int32_t p = 0; p + step < list_.Count(); p += step) {
      ASSERT_EQ(list_.MoveBy(step), step);
      ASSERT_EQ(list_.GetPosition(), p + step);
      ASSERT_EQ(ReadIntCell(list_.CurrentKey()), p + step);
      ASSERT_EQ(ReadIntCell(list_.CurrentData()), 1000 + p + step);
    }
    // From the end a backward move returns the full step: with step 7 it goes from 300 to element
    // 293 and returns -7.
    list_.SetPosition(list_.Count());
    for (int32_t p = list_.Count(); p - step >= 0; p -= step) {
      ASSERT_EQ(list_.MoveBy(-step), -step);
      ASSERT_EQ(ReadIntCell(list_.CurrentKey()), p - step);
    }
  }
}

// The list holds keys 1, 2, 2, 3 with data 10, 21, 22, 33, because the data adds the count before
// the insert. For an existing key mode 0 goes to the first equal element, mode 1 to the last, mode
// 2 to the element before them and mode 3 to the one after. The result tells whether the key
// exists, not whether the cursor stands on it.
TEST_F(DataListTest, FindModesOnEqualKeys) {
  list_.CreateNew(state_);
  for (int32_t k : {1, 2, 2, 3}) Add(k, 10 * k + list_.Count());
  struct TCase {
    int32_t mode, key;
    bool found;
    int32_t position;
  };
  // For a missing key, modes 0 and 3 go to the first greater element or the end (9 gives 4); modes
  // 1 and 2 go to the last smaller one (9 gives 3), or to 0 if there is none. For mode 5 the row
  // expects false and the position 3 set before the call.
  const TCase cases[] = {
      {0, 2, true, 1},  {1, 2, true, 2},  {2, 2, true, 0},  {3, 2, true, 3},
      {0, 0, false, 0}, {1, 0, false, 0}, {2, 0, false, 0}, {3, 0, false, 0},
      {0, 9, false, 4}, {1, 9, false, 3}, {2, 9, false, 3}, {3, 9, false, 4},
      {0, 4, false, 4}, {1, 3, true, 3},  {5, 2, false, 3},
  };
  for (const TCase& c : cases) {
    list_.SetPosition(3);
    TCellPtr key(MakeIntCell(c.key));
    EXPECT_EQ(list_.Find(c.mode, key.get(), nullptr), c.found) << "mode " << c.mode << " key " << c.key;
    EXPECT_EQ(list_.GetPosition(), c.position) << "mode " << c.mode << " key " << c.key;
  }
  // Key and data: the equal keys are walked for the data.
  TCellPtr key(MakeIntCell(2)), data(MakeIntCell(22)), other(MakeIntCell(99));
  EXPECT_TRUE(list_.Find(0, key.get(), data.get()));
  EXPECT_EQ(list_.GetPosition(), 2);
  EXPECT_TRUE(list_.Find(3, key.get(), data.get()));
  EXPECT_EQ(list_.GetPosition(), 3);
  EXPECT_FALSE(list_.Find(0, key.get(), other.get()));
}

// The split leaves sixteen fives in the first leaf and sixteen nines in the second. Mode 1 must
// stop on the first leaf's last slot, 15, and mode 3 must step into the second leaf, 16.
TEST_F(DataListTest, EqualKeysEndingALeafAreFoundAcrossTheBoundary) {
  list_.CreateNew(state_);
  for (int32_t i = 0; i < 32; ++i) Add(i < 16 ? 5 : 9, i);  // the split puts the last 5 at the end of the first leaf
  TCellPtr key(MakeIntCell(5));
  EXPECT_TRUE(list_.Find(1, key.get(), nullptr));
  EXPECT_EQ(list_.GetPosition(), 15);
  EXPECT_TRUE(list_.Find(3, key.get(), nullptr));
  EXPECT_EQ(list_.GetPosition(), 16);
  TCellPtr beyond(MakeIntCell(50));
  EXPECT_FALSE(list_.Find(1, beyond.get(), nullptr));
  EXPECT_EQ(list_.GetPosition(), 31) << "the last element not greater is the list's last";
}

TEST_F(DataListTest, DeletingEmptiesNodesAndKeepsTheRoot) {
  list_.CreateNew(state_);
  const uint32_t root = list_.ListId();
  for (int32_t i = 0; i < 32; ++i) Add(i, i);
  // Empty the upper leaf from its end: its node and its root entry go with its last element.
  list_.SetPosition(31);
  // Deleting the last element puts the cursor on the new last one, so the loop removes 31 down to
  // 16 without repositioning.
  for (int32_t i = 0; i < 16; ++i) list_.Delete();
  TObjectPtr node = state_.Node(root);
  ASSERT_EQ(NodeCount(node.get()), 1);
  EXPECT_EQ(ReadIntCell(EntryKey(node.get(), 0)), 15) << "the root entry's key follows its child's last key";
  // The root stays an inner node over its one remaining leaf instead of merging with it, hence two
  // objects.
  EXPECT_EQ(state_.Objects.size(), 2u);
  ExpectSoundTree(root);
  EXPECT_EQ(list_.GetPosition(), 15);
  while (list_.Count() > 0) list_.Delete();
  // Once the last element is gone, the root turns back into an empty leaf under its old
  // identifier, so the list takes inserts again.
  node = state_.Node(root);
  EXPECT_TRUE(IsLeafNode(node.get()));
  EXPECT_EQ(NodeCount(node.get()), 0);
  EXPECT_EQ(state_.Objects.size(), 1u);
  EXPECT_EQ(MessageOf([&] { list_.Delete(); }), kNothingToDelete);
  Add(7, 70);
  EXPECT_EQ(Contents(), (std::vector<std::pair<int32_t, int32_t>>{{7, 70}}));
}

TEST_F(DataListTest, CursorErrors) {
  TCellPtr key(MakeIntCell(1));
  EXPECT_EQ(MessageOf([&] { list_.MoveBy(1); }), kListNotOpen);
  EXPECT_EQ(MessageOf([&] { list_.Close(); }), kListNotOpen);
  EXPECT_EQ(MessageOf([&] { list_.Find(0, key.get(), nullptr); }), kListNotOpen);
  EXPECT_EQ(MessageOf([&] { list_.CreateOpen(state_, 12); }), kNotAListObject1) << "an object's identifier";
  EXPECT_FALSE(list_.IsOpen());
  EXPECT_NE(MessageOf([&] { list_.CreateOpen(state_, 0x7FFFFF00); }).find("не найден"_cp), std::string::npos);
  list_.CreateNew(state_);
  EXPECT_EQ(MessageOf([&] { list_.CreateNew(state_); }), kCloseOldListFirst);
  EXPECT_EQ(MessageOf([&] { list_.Find(0, nullptr, nullptr); }), kNeedSearchParameter);
  // A search by data alone is answered only on an empty list; with an element present, the same
  // call further down is an invalid operation.
  EXPECT_FALSE(list_.Find(0, nullptr, key.get())) << "a data search on an empty list finds nothing";
  EXPECT_EQ(MessageOf([&] { list_.Insert(MakeIntCell(1), nullptr); }), kNoInsertPosition)
      << "the data search left no path";
  EXPECT_EQ(MessageOf([&] { list_.MoveBy(1); }), kSetPositionFirst);
  list_.Close();
  list_.CreateNew(state_);
  Add(1, 1);
  EXPECT_EQ(MessageOf([&] { list_.Find(0, nullptr, key.get()); }), kInvalidOperation);
  EXPECT_EQ(MessageOf([&] { list_.Delete(); list_.SetPosition(0); list_.Delete(); }), kNothingToDelete);
}

// Whether a list can be changed depends on the state it was opened with: the node that took an
// insert through the write state refuses one through the reader.
TEST_F(DataListTest, ReadStateRefusesChanges) {
  list_.CreateNew(state_);
  Add(1, 1);
  const uint32_t id = list_.ListId();
  list_.Close();
  // A state that is not a write state: reads the same objects, refuses changes.
  class TReadOnly : public TState2 {
   public:
    TReadOnly(TObjStates& s, TListTestState& w) : TState2(s), w_(w) {}
    uint32_t GetLastListID() override { return 0; }
    uint32_t GetLastObjectID() override { return 0; }
    uint32_t GetStateNumber() override { return 1; }
    std::unique_ptr<TObjAccess2> ObjGet(uint32_t i) override { return w_.ObjGet(i); }
    bool ObjExists(uint32_t i) override { return w_.ObjExists(i); }

   private:
    TListTestState& w_;
  } reader(service_, state_);
  list_.CreateOpen(reader, id);
  EXPECT_EQ(list_.Count(), 1);
  EXPECT_EQ(MessageOf([&] { list_.Insert(MakeIntCell(2), nullptr); }), kObjectProtected);
  EXPECT_EQ(MessageOf([&] { list_.Delete(); }), kObjectProtected);
}

// Each Add moves the cursor, and the later inserts take the leaf past 31 entries and split it.
// Popping must find position 7 again in the new tree, where key 2 * 7 = 14 still stands.
TEST_F(DataListTest, PushAndPopPositionSurviveASplit) {
  list_.CreateNew(state_);
  for (int32_t i = 0; i < 20; ++i) Add(2 * i, i);
  list_.SetPosition(7);
  list_.PushPosition();
  for (int32_t i = 0; i < 20; ++i) Add(2 * i + 101, i);  // keys above: the saved element keeps its number
  list_.PopPosition();
  EXPECT_EQ(list_.GetPosition(), 7);
  EXPECT_EQ(ReadIntCell(list_.CurrentKey()), 14);
}

// ---- against a plain model ----

TEST_F(DataListTest, RandomInsertsAndDeletesMatchASortedVector) {
  // The fixed seed makes a failing run repeatable. The serial number stored as data tells equal
  // keys apart, so the comparison also checks their order; upper_bound puts a new pair behind its
  // equals just as Find mode 3 does.
  std::mt19937 rng(20261213);
  list_.CreateNew(state_);
  const uint32_t root = list_.ListId();
  std::vector<std::pair<int32_t, int32_t>> model;  // key order, equal keys in insertion order
  int32_t serial = 0;
  for (int32_t step = 0; step < 6000; ++step) {
    // Grow to ~1500 elements (three levels), then shrink to empty, then grow again.
    const bool growing = step < 2500 || (step >= 4500);
    // An empty model always inserts, which also keeps the modulo by model.size() in the delete
    // branch from dividing by zero.
    const bool insert = model.empty() || (rng() % 100) < (growing ? 75u : 25u);
    if (insert) {
      const int32_t key = static_cast<int32_t>(rng() % 200);
      Add(key, ++serial);
      auto at = std::upper_bound(model.begin(), model.end(), key,
                                 [](int32_t k, const std::pair<int32_t, int32_t>& e) { return k < e.first; });
      model.insert(at, {key, serial});
    } else {
      const auto p = static_cast<int32_t>(rng() % model.size());
      list_.SetPosition(p);
      ASSERT_EQ(ReadIntCell(list_.CurrentData()), model[p].second);
      list_.Delete();
      model.erase(model.begin() + p);
      // After a delete the next element takes over number p, or the cursor falls back to the new
      // last one. Of 10 elements, deleting 4 leaves it at 4 and deleting 9 at 8.
      ASSERT_EQ(list_.GetPosition(), model.empty() ? 0 : std::min<int32_t>(p, int32_t(model.size()) - 1));
    }
    ASSERT_EQ(list_.Count(), static_cast<int32_t>(model.size())) << "step " << step;
    // At 31 entries a node, two levels hold at most 31 * 31 = 961 elements, so a larger list needs
    // a third.
    if (step == 2499) {  // the inner levels split too: three levels by now
      TObjectPtr top = state_.Node(root);
      ASSERT_FALSE(IsLeafNode(top.get()));
      TObjectPtr middle = state_.Node(EntryChild(top.get(), 0));
      ASSERT_FALSE(IsLeafNode(middle.get()));
    }
    if (step % 500 == 499) {
      ASSERT_EQ(Contents(), model) << "step " << step;
      ExpectSoundTree(root);
      // A second cursor opened by the root identifier reads what the store holds, so it shows that
      // the first one has written its changes out.
      TDataList reopened;
      reopened.CreateOpen(state_, root);
      ASSERT_EQ(reopened.Count(), list_.Count());
      reopened.SetPosition(reopened.Count() / 2);
      if (!model.empty()) {
        EXPECT_EQ(ReadIntCell(reopened.CurrentData()), model[model.size() / 2].second);
      }
    }
  }
  list_.Close();
  EXPECT_EQ(OpenListNodeCount(), 0) << "every node a path step held is released";
}

// ---- damaged trees and failures ----

TEST_F(DataListTest, LoopInTheTreeEndsWithAnError) {
  list_.CreateNew(state_);
  const uint32_t root = list_.ListId();
  for (int32_t i = 0; i < 40; ++i) Add(i, i);
  list_.Close();
  TObjectPtr node = state_.Node(root);
  const uint32_t upper = EntryChild(node.get(), 1);
  // The upper leaf becomes an inner node whose one entry points back at the root; the counts agree.
  TObjectPtr bad(CreateListNode(upper, false));
  // The false node claims 40 - 16 = 24 elements, just what the root's second entry says. The
  // counts therefore give no reason to refuse it, and only the repeated identifier can end the
  // descent.
  TListEntry e{MakeIntCell(39), MakeCardinalCell(root), EntryCount(node.get(), 1) - EntryCount(node.get(), 0)};
  InsertEntry(bad.get(), 0, kEntryKey | kEntryData | kEntryCount, false, e);
  state_.PutNode(upper, bad.get());
  const auto damaged = state_.Objects;
  list_.CreateOpen(state_, root);  // position 0 lies in the sound lower leaf
  EXPECT_NE(MessageOf([&] { list_.SetPosition(30); }).find("повторяется"_cp), std::string::npos);
  TCellPtr key(MakeIntCell(35));
  EXPECT_NE(MessageOf([&] { list_.Find(0, key.get(), nullptr); }).find("повторяется"_cp), std::string::npos);
  // Dropping meets the loop before it deletes anything.
  EXPECT_NE(MessageOf([&] { list_.Drop(); }).find("повторяется"_cp), std::string::npos);
  EXPECT_EQ(state_.Objects, damaged);
}

// Opening reads the path to position 0, so damage elsewhere shows only at the call that first goes
// there, while damage in the root is refused at once. Later cases restore the snapshot before
// adding their own damage.
TEST_F(DataListTest, DamagedTreesAreRefusedBeforeUse) {
  list_.CreateNew(state_);
  const uint32_t root = list_.ListId();
  for (int32_t i = 0; i < 40; ++i) Add(i, i);
  list_.Close();
  const auto before = state_.Objects;
  TObjectPtr node = state_.Node(root);
  const uint32_t upper = EntryChild(node.get(), 1);

  // The upper child's total disagrees with its root entry.
  SetEntryCount(node.get(), 1, EntryCount(node.get(), 1) + 3);
  state_.PutNode(root, node.get());
  list_.CreateOpen(state_, root);  // position 0 lies in the sound lower child
  // The root now claims 43 - 16 = 27 elements for a child that holds 24, and position 30 leads
  // into that child.
  EXPECT_NE(MessageOf([&] { list_.SetPosition(30); }).find("не сходятся"_cp), std::string::npos);
  list_.Close();

  // A root entry names an object identifier instead of a list node.
  state_.Objects = before;
  node = state_.Node(root);
  TListEntry e{nullptr, MakeCardinalCell(12), 0};
  WriteEntry(node.get(), 1, kEntryData, false, e);
  state_.PutNode(root, node.get());
  EXPECT_NE(MessageOf([&] { list_.CreateOpen(state_, root); }).find(kListNodeDamaged), std::string::npos);

  // A missing child and a Drop over it: refused whole, nothing deleted.
  state_.Objects = before;
  state_.Objects.erase(upper);
  const auto damaged = state_.Objects;
  list_.CreateOpen(state_, root);
  EXPECT_NE(MessageOf([&] { list_.Drop(); }).find("не найден"_cp), std::string::npos);
  EXPECT_EQ(state_.Objects, damaged);
}

// A split that cannot get all its identifiers must cost nothing: the store and the count stay as
// they were, and the same cursor, not reopened, takes the next insert.
TEST_F(DataListTest, FailedSplitWritesNothing) {
  list_.CreateNew(state_);
  const uint32_t root = list_.ListId();
  for (int32_t i = 0; i < 31; ++i) Add(i, i);
  const auto before = state_.Objects;
  state_.FailNewIdAfter = 1;  // the root split needs two identifiers: the second is refused
  TCellPtr key(MakeIntCell(100));
  list_.Find(3, key.get(), nullptr);
  EXPECT_EQ(MessageOf([&] { list_.Insert(key.release(), MakeIntCell(0)); }), "identifier generator refused");
  EXPECT_EQ(state_.Objects, before);
  EXPECT_EQ(list_.Count(), 31);
  state_.FailNewIdAfter = -1;
  Add(100, 0);
  EXPECT_EQ(list_.Count(), 32);
  ExpectSoundTree(root);
}

// Stored counts at 2^31 - 1 (the path to the insert is sound, its last entry is not): the insert is
// refused before anything changes, with no count overflowing.
TEST_F(DataListTest, CountsAtTheirLimitRefuseAnInsertAndWriteNothing) {
  // Key -1 goes to the front of the first leaf, so the insert would raise both running counts in
  // the root: the first from 16 to 17, the second past INT32_MAX. The second entry is off the
  // insert's path, so the limit must be checked there too before the first write.
  list_.CreateNew(state_);
  const uint32_t root = list_.ListId();
  for (int32_t i = 0; i < 40; ++i) Add(i, i);
  list_.Close();
  TObjectPtr node = state_.Node(root);
  SetEntryCount(node.get(), 1, INT32_MAX);
  state_.PutNode(root, node.get());
  const auto damaged = state_.Objects;
  list_.CreateOpen(state_, root);
  TCellPtr key(MakeIntCell(-1));
  list_.Find(3, key.get(), nullptr);
  EXPECT_EQ(MessageOf([&] { list_.Insert(key.release(), MakeIntCell(0)); }), kListCountLimit);
  EXPECT_EQ(state_.Objects, damaged);
}

// At 31 elements a leaf, 600 need at least 20 leaves, and the root makes 21 nodes, hence more than
// 20.
TEST_F(DataListTest, DropDeletesEveryNode) {
  list_.CreateNew(state_);
  for (int32_t i = 0; i < 600; ++i) Add(i % 97, i);
  EXPECT_GT(state_.Objects.size(), 20u);
  list_.Drop();
  EXPECT_FALSE(list_.IsOpen());
  EXPECT_TRUE(state_.Objects.empty());
  EXPECT_EQ(OpenListNodeCount(), 0);
}

// The cursor over the personal service: nodes written through a write state are committed with it and
// read back whole through a read state.
TEST(DataListPersonalService, ListCommittedThroughTheServiceReadsBack) {
  testing::TempFolder tmp;
  TPersonalObjectService service(CreateObjServParams());
  service.Start();
  uint32_t id = 0;
  {
    std::unique_ptr<TWriteState2> write = service.OpenWriteState();
    TDataList list;
    list.CreateNew(*write);
    id = list.ListId();
    EXPECT_TRUE(IsListIdent(id));
    for (int32_t i = 0; i < 300; ++i) {
      // 37 and 300 share no factor, so this gives each key from 0 to 299 once in mixed order, and
      // the data i can later be checked against its key.
      TCellPtr key(MakeIntCell((i * 37) % 300));
      list.Find(3, key.get(), nullptr);
      list.Insert(key.release(), MakeIntCell(i));
    }
    list.SetPosition(100);
    for (int32_t i = 0; i < 50; ++i) list.Delete();  // keys 100..149 go
    // The list works through the write state, so it is closed before that state is given away to
    // be committed.
    list.Close();
    CloseState(std::move(write));
  }
  std::unique_ptr<TReadState2> read = service.OpenReadState();
  TDataList list;
  list.CreateOpen(*read, id);
  ASSERT_EQ(list.Count(), 250);
  for (int32_t p = 0; p < 250; p += 7) {
    list.SetPosition(p);
    const int32_t key = p < 100 ? p : p + 50;
    EXPECT_EQ(ReadIntCell(list.CurrentKey()), key);
    EXPECT_EQ((ReadIntCell(list.CurrentData()) * 37) % 300, key);
  }
  list.Close();
  read.reset();
  service.Stop(TServiceStop::Plain);
}

}  // namespace
}  // namespace kx
