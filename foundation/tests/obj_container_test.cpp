#include "foundation/obj_container.h"

#include <gtest/gtest.h>

#include "platform/tests/error_text.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/tests/temp_folder.h"

namespace kx {
namespace {

std::string CellBytes(const TCell* c) { return std::string(reinterpret_cast<const char*>(c), GetCellSize(c)); }

using testing::MessageOf;

// Route literal helper: R({1, 2}) lives until the end of the full expression.
TRoutePtr R(std::initializer_list<TRouteId> ids) { return TRoutePtr(MakeRoute(ids)); }

std::string CompactBytes(const TCell* obj) {
  TCellPtr copy(CompactObjectCopy(obj));
  return CellBytes(copy.get());
}

std::string Hex(const std::string& bytes) {
  static constexpr char d[] = "0123456789abcdef";
  std::string out;
  for (unsigned char ch : bytes) out += {d[ch >> 4], d[ch & 15]};
  return out;
}

TEST(ObjContainer, EmptyRecordIsTwelveBytes) {
  TObjectPtr obj(CreateObjectCell(0));
  EXPECT_EQ(Hex(CellBytes(obj.get())), "0c000064" "00000000" "04000000");
  EXPECT_EQ(GetObjectTotalSize(obj.get()), 12u);
  EXPECT_TRUE(IsObjectCompact(obj.get()));
  EXPECT_EQ(GetObjectCell(obj.get(), nullptr), nullptr);
  EXPECT_EQ(GetObjectHeaderData(obj.get()), nullptr);
}

TEST(ObjContainer, IntAtRouteTwoCompactsToThePinnedBytes) {
  TObjectPtr obj(CreateObjectCell(0));
  SetObjectCell(obj.get(), R({2}).get(), MakeIntCell(5));
  EXPECT_EQ(GetNodeCountAt(obj.get(), nullptr), 2u);
  EXPECT_EQ(GetObjectCell(obj.get(), R({1}).get()), nullptr);
  EXPECT_EQ(ReadIntCell(GetObjectCell(obj.get(), R({2}).get())), 5);
  EXPECT_FALSE(IsObjectCompact(obj.get()));
  EXPECT_EQ(GetObjectTotalSize(obj.get()), 32u);
  EXPECT_EQ(Hex(CompactBytes(obj.get())),
            "20000064" "0c000000" "04000000"   // container header, root link 12, header cell
            "0c0000fe" "00000000" "18000000"   // root NODE: slot 1 empty, slot 2 -> 24
            "08000006" "05000000");            // INT 5
  PObject raw = obj.release();
  EXPECT_FALSE(CompactObject(raw));
  obj.reset(raw);
  EXPECT_TRUE(IsObjectCompact(obj.get()));
  EXPECT_EQ(ReadIntCell(GetObjectCell(obj.get(), R({2}).get())), 5);
}

TEST(ObjContainer, NestedNodeIsLaidOutInPreOrder) {
  TObjectPtr obj(CreateObjectCell(0));
  SetObjectCell(obj.get(), R({3}).get(), MakeIntCell(7));
  SetObjectCell(obj.get(), R({1, 2}).get(), MakeStrCell("ab"));
  EXPECT_EQ(Hex(CompactBytes(obj.get())),
            "37000064" "0c000000" "04000000"
            "100000fe" "1c000000" "00000000" "2f000000"  // root NODE at 12: slots 1 -> 28, 3 -> 47
            "0c0000fe" "00000000" "28000000"             // nested NODE at 28: slot 2 -> 40
            "07000008" "616200"                          // STR "ab" at 40
            "08000006" "07000000");                      // INT 7 at 47
}

TEST(ObjContainer, WritingBelowALeafReplacesItByANode) {
  TObjectPtr obj(CreateObjectCell(0));
  SetObjectCell(obj.get(), R({1}).get(), MakeStrCell("leaf"));
  SetObjectCell(obj.get(), R({1, 3}).get(), MakeIntCell(1));
  EXPECT_EQ(GetNodeCountAt(obj.get(), R({1}).get()), 3u);
  EXPECT_EQ(ReadIntCell(GetObjectCell(obj.get(), R({1, 3}).get())), 1);
  // The root itself may be a leaf.
  SetObjectCell(obj.get(), nullptr, MakeIntCell(9));
  EXPECT_EQ(ReadIntCell(GetObjectCell(obj.get(), nullptr)), 9);
  EXPECT_EQ(GetNodeCountAt(obj.get(), nullptr), 0u);
  EXPECT_EQ(Hex(CompactBytes(obj.get())), "14000064" "0c000000" "04000000" "08000006" "09000000");
  // No cell empties the place.
  SetObjectCell(obj.get(), nullptr, nullptr);
  EXPECT_EQ(GetObjectTotalSize(obj.get()), 12u);
}

TEST(ObjContainer, DeleteInsertClearAndResizeSlots) {
  TObjectPtr obj(CreateObjectCell(0));
  for (int i = 1; i <= 4; ++i) SetObjectCell(obj.get(), R({static_cast<TRouteId>(i)}).get(), MakeIntCell(i * 10));
  DeleteObjectCell(obj.get(), R({2}).get());
  ASSERT_EQ(GetNodeCountAt(obj.get(), nullptr), 3u);
  EXPECT_EQ(ReadIntCell(GetObjectCell(obj.get(), R({2}).get())), 30);
  EXPECT_EQ(ReadIntCell(GetObjectCell(obj.get(), R({3}).get())), 40);

  const std::string before = CompactBytes(obj.get());
  EXPECT_EQ(GetObjectCell(obj.get(), R({5}).get()), nullptr);
  ClearObjectCell(obj.get(), R({5}).get());
  DeleteObjectCell(obj.get(), R({5, 1}).get());
  EXPECT_EQ(CompactBytes(obj.get()), before);

  InsertNodeSlotAt(obj.get(), EmptyRoute(), 4);  // count + 1 appends
  InsertNodeSlotAt(obj.get(), EmptyRoute(), 0);  // 0 appends
  EXPECT_EQ(GetNodeCountAt(obj.get(), nullptr), 5u);
  InsertNodeSlotAt(obj.get(), EmptyRoute(), 1);
  EXPECT_EQ(GetObjectCell(obj.get(), R({1}).get()), nullptr);
  EXPECT_EQ(ReadIntCell(GetObjectCell(obj.get(), R({2}).get())), 10);
  EXPECT_EQ(ReadIntCell(GetObjectCell(obj.get(), R({4}).get())), 40);
  EXPECT_EQ(MessageOf([&] { InsertNodeSlotAt(obj.get(), EmptyRoute(), 8); }),
            "Значение параметр Pos превышает [размер контейнера + 1]"_cp);

  ClearObjectCell(obj.get(), R({2}).get());
  EXPECT_EQ(GetObjectCell(obj.get(), R({2}).get()), nullptr);
  EXPECT_EQ(GetNodeCountAt(obj.get(), nullptr), 6u);  // clearing keeps the slot

  ResizeNodeAt(obj.get(), EmptyRoute(), 3);
  EXPECT_EQ(GetNodeCountAt(obj.get(), nullptr), 3u);
  EXPECT_EQ(ReadIntCell(GetObjectCell(obj.get(), R({3}).get())), 30);
  ResizeNodeAt(obj.get(), EmptyRoute(), 5);
  EXPECT_EQ(GetObjectCell(obj.get(), R({5}).get()), nullptr);

  DeleteObjectCell(obj.get(), EmptyRoute());  // the empty route clears the root
  EXPECT_EQ(GetObjectCell(obj.get(), nullptr), nullptr);
}

TEST(ObjContainer, ErrorsOfThePlaceTakingOperations) {
  TObjectPtr obj(CreateObjectCell(0));
  SetObjectCell(obj.get(), R({1, 2}).get(), MakeIntCell(1));
  SetObjectCell(obj.get(), R({3}).get(), MakeStrCell("x"));
  PObject o = obj.get();
  struct Case {
    std::function<void()> op;
    std::string_view message;
  } cases[] = {
      {[&] { ResizeNodeAt(o, R({2}).get(), 1); }, "Контейнер NODE не создан"_cp},
      {[&] { ResizeNodeAt(o, R({3}).get(), 1); }, "Контейнер не является NODE"_cp},
      {[&] { ResizeNodeAt(o, R({3, 1}).get(), 1); }, "Задан неверный путь"_cp},
      {[&] { ResizeNodeAt(o, R({7}).get(), 1); }, "Задан неверный путь"_cp},
      {[&] { CreateNodeAt(o, R({2, 1, 1}).get(), 1); }, "Родительский контейнер не найден"_cp},
      {[&] { CreateNodeAt(o, R({9}).get(), 1); }, "Задан неверный путь к ячейке"_cp},
      {[&] { CreateNodeAt(o, R({3, 1}).get(), 1); }, "Задан неверный путь к ячейке"_cp},
      {[&] { InsertNodeSlotAt(o, nullptr, 0); }, "Передан пустой указатель"_cp},
      {[&] { InsertNodeSlotAt(nullptr, EmptyRoute(), 0); }, "Передан пустой указатель"_cp},
      {[&] { InsertNodeSlotAt(o, R({2, 1}).get(), 0); }, "Родитель не определен"_cp},
      {[&] { InsertNodeSlotAt(o, R({2}).get(), 0); }, "Задан неверный путь"_cp},
      {[&] { InsertNodeSlotAt(o, R({3}).get(), 0); }, "Операция не применима к данному типу контейнера"_cp},
      {[&] { SetObjectCell(o, R({1, 0}).get(), MakeIntCell(0)); }, "Задан неверный путь"_cp},
      {[&] { SetObjectCell(o, R({0x200000}).get(), MakeIntCell(0)); }, "Размер ячейки >8Mb"_cp},
      {[&] { SetObjectCell(nullptr, EmptyRoute(), MakeIntCell(0)); }, "Передан пустой указатель"_cp},
  };
  const std::string before = CompactBytes(o);
  for (const auto& c : cases) EXPECT_EQ(MessageOf(c.op), c.message);
  EXPECT_EQ(CompactBytes(o), before);  // nothing changed by a refused operation

  CreateNodeAt(o, R({3}).get(), 2);  // replaces the STR
  EXPECT_EQ(GetNodeCountAt(o, R({3}).get()), 2u);
  CreateNodeAt(o, R({2}).get(), 0);
  EXPECT_EQ(GetNodeCountAt(o, R({2}).get()), 0u);
  EXPECT_NE(GetObjectCell(o, R({2}).get()), nullptr);
}

TEST(ObjContainer, ProtectionRefusesWritesButNotReads) {
  TObjectPtr obj(CreateObjectCell(0));
  SetObjectCell(obj.get(), R({1}).get(), MakeIntCell(3));
  SetObjectProtected(obj.get(), true);
  EXPECT_TRUE(IsObjectProtected(obj.get()));
  EXPECT_EQ(static_cast<uint8_t>(CellBytes(obj.get())[11]), 1);
  PObject o = obj.get();
  const std::function<void()> writes[] = {
      [&] { SetObjectCell(o, R({1}).get(), MakeIntCell(4)); },
      [&] { ClearObjectCell(o, R({1}).get()); },
      [&] { DeleteObjectCell(o, R({1}).get()); },
      [&] { CreateNodeAt(o, R({1}).get(), 2); },
      [&] { ResizeNodeAt(o, EmptyRoute(), 2); },
      [&] { InsertNodeSlotAt(o, EmptyRoute(), 0); },
      [&] { CompactObject(o); },
  };
  for (const auto& w : writes) EXPECT_EQ(MessageOf(w), "Объект защищен от записи"_cp);
  EXPECT_EQ(ReadIntCell(GetObjectCell(o, R({1}).get())), 3);
  TObjectPtr copy(CompactObjectCopy(o));
  EXPECT_FALSE(IsObjectProtected(copy.get()));
  SetObjectProtected(obj.get(), false);
  SetObjectCell(o, R({1}).get(), MakeIntCell(4));
  EXPECT_EQ(ReadIntCell(GetObjectCell(o, R({1}).get())), 4);
}

TEST(ObjContainer, CompactingIsIdempotentAndKeepsTypeAndHeaderData) {
  TObjectPtr obj(CreateObject(42, 5));
  std::memcpy(GetObjectHeaderData(obj.get()), "hdr!!", 5);
  SetObjectCell(obj.get(), R({2, 2}).get(), MakeStrCell("v"));
  PObject o = obj.release();
  EXPECT_FALSE(CompactObject(o));
  const std::string once = CellBytes(o);
  EXPECT_EQ(GetCellType(o), 42);
  EXPECT_EQ(GetObjectHeaderDataSize(o), 5u);
  EXPECT_EQ(once.substr(8, 9), std::string("\x09\x00\x00\x00hdr!!", 9));
  PObject before = o;
  EXPECT_TRUE(CompactObject(o));
  EXPECT_EQ(o, before);  // unchanged, not copied
  EXPECT_EQ(CompactBytes(o), once);
  FreeObject(o);
  EXPECT_EQ(o, nullptr);
}

TEST(ObjContainer, EditingACompactContainerMovesGrownNodesOut) {
  // Build, compact, then edit in place: shrinking stays in the block, growing copies out.
  TObjectPtr obj(CreateObjectCell(0));
  SetObjectCell(obj.get(), R({3, 1}).get(), MakeIntCell(31));
  SetObjectCell(obj.get(), R({1}).get(), MakeIntCell(1));
  PObject o = obj.release();
  CompactObject(o);
  obj.reset(o);
  const uint32_t blockSize = GetCellSize(o);

  DeleteObjectCell(o, R({1}).get());  // root NODE shrinks in place
  EXPECT_TRUE(IsObjectCompact(o));
  EXPECT_EQ(GetObjectTotalSize(o), blockSize - 4 - 8);
  EXPECT_EQ(ReadIntCell(GetObjectCell(o, R({2, 1}).get())), 31);

  SetObjectCell(o, R({2, 4}).get(), MakeIntCell(24));  // the nested NODE must grow: copied out
  EXPECT_FALSE(IsObjectCompact(o));
  EXPECT_EQ(GetCellSize(o), blockSize);  // the block itself never moves or grows
  EXPECT_EQ(ReadIntCell(GetObjectCell(o, R({2, 1}).get())), 31);
  EXPECT_EQ(ReadIntCell(GetObjectCell(o, R({2, 4}).get())), 24);
  EXPECT_EQ(Hex(CompactBytes(o)),
            "3c000064" "0c000000" "04000000"
            "0c0000fe" "00000000" "18000000"                          // root: slot 2 -> 24
            "140000fe" "2c000000" "00000000" "00000000" "34000000"    // NODE: 1 -> 44, 4 -> 52
            "08000006" "1f000000" "08000006" "18000000");
}

// A compact block already in pre-order is copied whole (only the protection bit cleared); one of the
// same size whose cells lie out of pre-order is laid out anew.
TEST(ObjContainer, CompactCopyOfACompactBlockKeepsPreOrder) {
  auto block = [](const std::string& hex) {
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    PCell c = static_cast<PCell>(std::malloc(bytes.size()));
    std::memcpy(c, bytes.data(), bytes.size());
    CheckObjectBlock(c, bytes.size());
    return TObjectPtr(c);
  };
  const std::string preOrder = "28000064" "0c000000" "04000000"
                               "0c0000fe" "18000000" "20000000"  // root: 1 -> 24, 2 -> 32
                               "08000006" "01000000" "08000006" "02000000";
  TObjectPtr swapped(block("28000064" "0c000000" "04000001"     // write-protected
                           "0c0000fe" "20000000" "18000000"     // root: 1 -> 32, 2 -> 24
                           "08000006" "02000000" "08000006" "01000000"));
  EXPECT_EQ(Hex(CompactBytes(swapped.get())), preOrder);
  TObjectPtr exact(block("28000064" "0c000000" "04000001" + preOrder.substr(24)));
  EXPECT_EQ(Hex(CompactBytes(exact.get())), preOrder);
  // Unreachable bytes left behind: the copy drops them.
  TObjectPtr gap(block("30000064" "0c000000" "04000000" "0c0000fe" "20000000" "28000000"
                       "08000006" "09000000" "08000006" "01000000" "08000006" "02000000"));
  EXPECT_EQ(Hex(CompactBytes(gap.get())), preOrder);
}

// The check answers whether a sound block is the compact form, and the copy it allows is byte for byte
// the compact copy: blocks out of pre-order, with unreachable bytes, or nested deeper than the walk's
// own frames are told apart correctly.
TEST(ObjContainer, CheckTellsCompactBlocksAndTheirCopyIsTheCompactCopy) {
  auto bytesOf = [](const std::string& hex) {
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
  };
  const std::string cells = "0c0000fe" "18000000" "20000000" "08000006" "01000000" "08000006" "02000000";
  struct Case {
    const char* what;
    std::string hex;
    bool compact;
  } cases[] = {
      {"pre-order", "28000064" "0c000000" "04000000" + cells, true},
      {"pre-order, write-protected", "28000064" "0c000000" "04000001" + cells, true},
      {"out of pre-order", "28000064" "0c000000" "04000000" "0c0000fe" "20000000" "18000000"
                           "08000006" "02000000" "08000006" "01000000", false},
      {"unreachable cell", "30000064" "0c000000" "04000000" "0c0000fe" "20000000" "28000000"
                           "08000006" "09000000" "08000006" "01000000" "08000006" "02000000", false},
      {"no root", "0c000064" "00000000" "04000000", true},
      {"no root, bytes after the header", "10000064" "00000000" "04000000" "04000006", false},
  };
  for (const Case& c : cases) {
    const std::string bytes = bytesOf(c.hex);
    EXPECT_EQ(CheckObjectBlock(bytes.data(), bytes.size()), c.compact) << c.what;
    if (!c.compact) continue;
    TObjectPtr copy(CopyCheckedCompactBlock(bytes.data(), bytes.size()));
    EXPECT_EQ(CellBytes(copy.get()), CompactBytes(reinterpret_cast<const TCell*>(bytes.data()))) << c.what;
  }
  // 40 NODEs one inside the other, then a short and a wide branch beside the deep one.
  PObject deep = CreateObjectCell(0);
  std::vector<TRouteId> route;
  for (TRouteId i = 0; i < 40; ++i) route.push_back(2);
  TRoutePtr deepRoute(MakeRoute(route));
  SetObjectCell(deep, deepRoute.get(), MakeIntCell(7));
  SetObjectCell(deep, R({1}).get(), MakeIntCell(1));
  SetObjectCell(deep, R({3, 5}).get(), MakeIntCell(3));
  TObjectPtr owned(deep);
  TObjectPtr compact(CompactObjectCopy(owned.get()));
  const uint32_t size = GetCellSize(compact.get());
  EXPECT_TRUE(CheckObjectBlock(compact.get(), size));
  TObjectPtr copy(CopyCheckedCompactBlock(compact.get(), size));
  EXPECT_EQ(CellBytes(copy.get()), CellBytes(compact.get()));
  EXPECT_EQ(ReadIntCell(GetObjectCell(copy.get(), deepRoute.get())), 7);
  // The same cells with the deep branch's innermost link pointing back at the root are refused.
  std::string looped = CellBytes(compact.get());
  const uint8_t* base = reinterpret_cast<const uint8_t*>(compact.get());
  const TCell* innermost = GetObjectCell(compact.get(), deepRoute.get());
  const size_t at = static_cast<size_t>(reinterpret_cast<const uint8_t*>(innermost) - base);
  size_t slot = 0;  // the slot that links the innermost INT
  for (size_t k = 12; k + 4 <= looped.size(); k += 4)
    if (DecodeFixed32(base + k) == at) slot = k;
  ASSERT_NE(slot, 0u);
  EncodeFixed32(reinterpret_cast<uint8_t*>(looped.data()) + slot, 12);
  EXPECT_THROW(CheckObjectBlock(looped.data(), looped.size()), EKxException);
}

// A block made by compaction is copied as it is; each write that leaves unreachable bytes in the block
// makes the next copy lay the cells out anew (a byte copy would keep the dropped cells).
TEST(ObjContainer, CompactBlocksAreCopiedWholeUntilAWriteLeavesGapsInThem) {
  auto build = [] {
    PObject o = CreateObjectCell(0);
    for (TRouteId i = 1; i <= 50; ++i)
      for (TRouteId j = 1; j <= 20; ++j) SetObjectCell(o, R({i, j}).get(), MakeIntCell(static_cast<int32_t>(i * j)));
    CompactObject(o);
    return TObjectPtr(o);
  };
  const std::vector<std::function<void(PObject)>> writes = {
      [](PObject o) { ClearObjectCell(o, R({7, 3}).get()); },
      [](PObject o) { DeleteObjectCell(o, R({50}).get()); },
      [](PObject o) { ResizeNodeAt(o, R({2}).get(), 5); },
  };
  for (size_t k = 0; k < writes.size(); ++k) {
    TObjectPtr obj = build();
    ASSERT_GE(GetCellSize(obj.get()), 4096u);  // large enough to be remembered as compact
    EXPECT_EQ(CompactBytes(obj.get()), CellBytes(obj.get()));
    writes[k](obj.get());
    const uint64_t size = WalkObjectTotalSize(obj.get());
    ASSERT_LT(size, GetCellSize(obj.get())) << k;
    TObjectPtr copy(CompactObjectCopy(obj.get()));
    EXPECT_EQ(GetCellSize(copy.get()), size) << k;
    CheckObjectBlock(copy.get(), GetCellSize(copy.get()));
    EXPECT_EQ(CompactBytes(copy.get()), CellBytes(copy.get())) << k;  // the copy is compact in turn
  }
}

TEST(ObjContainer, CellsApartWorkWhereverTheHeapPlacesThem) {
  // Large blocks come from mmap, small ones from the heap: far more than 2 GiB apart on x86-64.
  TObjectPtr obj(CreateObjectCell(0));
  std::vector<PCell> given;
  for (TRouteId i = 1; i <= 6; ++i) {
    PCell c = i % 2 ? CreateCell(CELL_NONE, nullptr, 600000 + i) : MakeIntCell(static_cast<int32_t>(i));
    if (i % 2) std::memset(GetCellData(c), static_cast<int>(i), 600000 + i);
    given.push_back(c);
    SetObjectCell(obj.get(), R({i, 1}).get(), c);
  }
  for (TRouteId i = 1; i <= 6; ++i) {
    PCell c = GetObjectCell(obj.get(), R({i, 1}).get());
    if (i % 2) EXPECT_EQ(c, given[i - 1]);  // a large cell keeps its own block
    else EXPECT_EQ(ReadIntCell(c), static_cast<int32_t>(i));  // a small one is copied into the pool
  }
  TObjectPtr compact(CompactObjectCopy(obj.get()));
  EXPECT_TRUE(IsObjectCompact(compact.get()));
  for (TRouteId i = 1; i <= 6; ++i) {
    const TCell* c = GetObjectCell(compact.get(), R({i, 1}).get());
    if (i % 2) {
      ASSERT_EQ(GetCellDataSize(c), 600000 + i);
      EXPECT_EQ(GetCellData(c)[600000 + i - 1], i);
    } else {
      EXPECT_EQ(ReadIntCell(c), static_cast<int32_t>(i));
    }
  }
  CheckObjectBlock(compact.get(), GetCellSize(compact.get()));
}

// The cell at a route and one or two slots below it, in one walk, is the cell the route with those steps
// leads to: in a container being edited (cells apart) and in its compact copy.
TEST(ObjContainer, CellBelowARouteIsTheCellOfTheLongerRoute) {
  TObjectPtr obj(CreateObjectCell(0));
  SetObjectCell(obj.get(), R({1, 1}).get(), MakeIntCell(11));
  SetObjectCell(obj.get(), R({1, 3, 1}).get(), MakeIntCell(131));
  SetObjectCell(obj.get(), R({3}).get(), MakeStrCell("x"));
  TObjectPtr compact(CompactObjectCopy(obj.get()));
  struct TCase {
    std::vector<TRouteId> route;
    uint32_t a, b;
    int32_t value;  // the INT found; 0: no cell, -1: a cell that is no INT
  };
  const std::vector<TCase> cases = {
      {{}, 1, 1, 11},     {{1}, 3, 1, 131},  {{1}, 0, 1, 11},       {{1, 3}, 1, 0, 131}, {{1, 3, 1}, 0, 0, 131},
      {{}, 0, 0, -1},     {{}, 3, 0, -1},    {{}, 1, 3, -1},        {{}, 3, 1, 0},       {{}, 2, 1, 0},
      {{}, 4, 0, 0},      {{}, 1, 4, 0},     {{1, 9}, 1, 0, 0},     {{2}, 0, 0, 0},      {{}, 0xFFFFFFFFu, 0, 0},
      {{1, 1}, 1, 0, 0},
  };
  for (PObject container : {obj.get(), compact.get()}) {
    for (const TCase& c : cases) {
      SCOPED_TRACE(::testing::Message() << "route of " << c.route.size() << ", a " << c.a << ", b " << c.b);
      std::vector<TRouteId> longer = c.route;
      for (uint32_t id : {c.a, c.b})
        if (id) longer.push_back(id);
      TRoutePtr route(MakeRoute(c.route)), whole(MakeRoute(longer));
      const PCell found = GetObjectCellBelow(container, route.get(), c.a, c.b);
      EXPECT_EQ(found, GetObjectCell(container, whole.get()));
      if (c.value == 0) {
        EXPECT_EQ(found, nullptr);
      } else if (c.value == -1) {
        EXPECT_TRUE(found && GetCellType(found) != CELL_INT);
      } else {
        EXPECT_EQ(found ? ReadIntCell(found) : 0, c.value);
      }
    }
  }
  EXPECT_EQ(GetObjectCellBelow(nullptr, nullptr, 1, 0), nullptr);
}

TEST(ObjContainer, CompactCopyAboveEightMebibytesIsRefusedAndSaveLeavesNoFile) {
  testing::TempFolder tmp;
  TObjectPtr obj(CreateObjectCell(0));
  SetObjectCell(obj.get(), R({1}).get(), CreateCell(CELL_NONE, nullptr, 0x500000));
  SetObjectCell(obj.get(), R({2}).get(), CreateCell(CELL_NONE, nullptr, 0x500000));
  EXPECT_EQ(MessageOf([&] { CompactObjectCopy(obj.get()); }),
            "Размер копируемого объекта превышает максимальный для ячейки"_cp);
  EXPECT_EQ(MessageOf([&] { SaveObjectToFile(obj.get(), "big/one.kxo"); }),
            "Размер копируемого объекта превышает максимальный для ячейки"_cp);
  EXPECT_FALSE(std::filesystem::exists(tmp.Path() / "big" / "one.kxo"));
  // The container is intact and usable once it is small enough again.
  ClearObjectCell(obj.get(), R({2}).get());
  EXPECT_EQ(GetObjectTotalSize(obj.get()), 12u + 12 + 0x500004);
}

TEST(ObjContainer, KxoFilesSaveCompactAndLoadBack) {
  testing::TempFolder tmp;
  TObjectPtr obj(CreateObjectCell(0));
  SetObjectCell(obj.get(), R({1, 2}).get(), MakeStrCell("Запись"_cp));
  SetObjectCell(obj.get(), R({3}).get(), MakeFloatCell(2.5L));
  SetObjectProtected(obj.get(), true);
  SaveObjectToFile(obj.get(), "sub/dir/rec.kxo");  // missing folders are made
  TObjectPtr back(LoadObjectFromFile("sub/dir/rec.kxo"));
  EXPECT_EQ(CellBytes(back.get()), CompactBytes(obj.get()));
  EXPECT_FALSE(IsObjectProtected(back.get()));
  EXPECT_EQ(ReadStrCell(GetObjectCell(back.get(), R({1, 2}).get())), "Запись"_cp);

  SaveObjectToFile(obj.get(), "");
  EXPECT_TRUE(std::filesystem::exists(tmp.Path() / "noname.kxo"));

  TMemoryStream m;
  WriteCellToStream(back.get(), m);
  m.SetPosition(0);
  TObjectPtr fromStream(ReadObjectFromStream(m));
  EXPECT_TRUE(CellsEqual(fromStream.get(), back.get()));
}

TEST(ObjContainer, LoadingAcceptsExactlyEightMebibytes) {
  testing::TempFolder tmp;
  TObjectPtr obj(CreateObjectCell(0));
  SetObjectCell(obj.get(), EmptyRoute(), CreateCell(CELL_NONE, nullptr, 0x800000 - 16));
  SaveObjectToFile(obj.get(), "max.kxo");
  EXPECT_EQ(std::filesystem::file_size(tmp.Path() / "max.kxo"), 0x800000u);
  TObjectPtr back(LoadObjectFromFile("max.kxo"));
  EXPECT_EQ(GetCellSize(back.get()), 0x800000u);
  {
    TFileStream f("max.kxo", fmOpenReadWrite);
    f.Seek(0, soEnd);
    f.WriteString("x");
  }
  EXPECT_EQ(MessageOf([] { LoadObjectFromFile("max.kxo"); }),
            "Размер загружаемого объекта превышает допустимый размер для ячейки"_cp);
}

std::string LE(uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }

TEST(ObjContainer, DamagedBlocksAreRefused) {
  auto block = [](std::vector<uint32_t> words) {
    std::string s;
    for (uint32_t w : words) s += LE(w);
    uint32_t h = (static_cast<uint32_t>(s.size()) & 0xFFFFFF) | 0x64000000u;
    std::memcpy(s.data(), &h, 4);
    return s;
  };
  const uint32_t NODE1 = 0xFE000008, NODE2 = 0xFE00000C, INT = 0x06000008;
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"root outside", block({0, 100, 4})},
      {"root into header", block({0, 8, 4})},
      {"root negative", block({0, static_cast<uint32_t>(-1), 4})},
      {"cell past the end", block({0, 12, 4, 0x06000010, 1})},
      {"cell size below 4", block({0, 12, 4, 0x06000002, 1})},
      {"node loops to itself", block({0, 12, 4, NODE1, 12})},
      {"two slots share a cell", block({0, 12, 4, NODE2, 24, 24, INT, 5})},
      {"cells overlap", block({0, 12, 4, NODE2, 24, 28, NODE1, INT, 5})},
      {"slot outside", block({0, 12, 4, NODE1, 0x7FFFFFF0})},
      {"header cell too big", block({0, 0, 0x100})},
      {"header cell below 4", block({0, 0, 2})},
      {"two nodes in a cycle", block({0, 12, 4, NODE1, 20, NODE1, 12})},
  };
  for (const auto& c : cases)
    EXPECT_THROW(CheckObjectBlock(c.bytes.data(), c.bytes.size()), EKxException) << c.what;
  std::string wrongSize = block({0, 0, 4});
  EXPECT_THROW(CheckObjectBlock(wrongSize.data(), wrongSize.size() - 1), EKxException);
  EXPECT_THROW(CheckObjectBlock(wrongSize.data(), 8), EKxException);
  const std::string good = block({0, 12, 4, NODE2, 0, 24, INT, 5});
  EXPECT_NO_THROW(CheckObjectBlock(good.data(), good.size()));
  EXPECT_EQ(MessageOf([&] { CheckObjectBlock(cases[5].bytes.data(), cases[5].bytes.size()); })
                .substr(0, std::string_view("Объект поврежден"_cp).size()),
            "Объект поврежден"_cp);

  // A damaged file is refused on loading.
  testing::TempFolder tmp;
  TFileStream("loop.kxo", fmCreate).WriteString(cases[5].bytes);
  EXPECT_THROW(LoadObjectFromFile("loop.kxo"), EKxException);
}

// A NODE's links only mean something in the container it lies in: a NODE cloned out of another one and
// stored elsewhere made compaction follow its links outside the block.
TEST(ObjContainer, NodeCloneWithLinksIsRefusedAndChangesNothing) {
  const std::string refused(std::string_view("Ячейку NODE со ссылками нельзя записать в контейнер"_cp));
  TObjectPtr source(CreateObjectCell(0));
  SetObjectCell(source.get(), R({1, 2}).get(), MakeIntCell(5));
  PObject compacted = source.release();  // as read from a file: the links are offsets in its block
  CompactObject(compacted);
  source.reset(compacted);
  TObjectPtr target(CreateObjectCell(0));
  SetObjectCell(target.get(), R({2}).get(), MakeStrCell("kept"));
  const std::string before = CompactBytes(target.get());
  const TCell* node = GetObjectCell(source.get(), R({1}).get());
  ASSERT_EQ(GetNodeSlotCount(node), 2u);
  EXPECT_EQ(MessageOf([&] { SetObjectCell(target.get(), R({2}).get(), CloneCell(node)); }), refused);
  PCell cells[] = {MakeIntCell(1), CloneCell(node)};
  const TRouteId ids[] = {1, 0, 3, 0};
  EXPECT_EQ(MessageOf([&] { SetObjectCellsBelow(target.get(), EmptyRoute(), ids, cells, 2); }), refused);
  EXPECT_EQ(CompactBytes(target.get()), before);
  // A NODE of empty slots is an empty nested record and is stored as before.
  SetObjectCell(target.get(), R({3}).get(), CreateNodeCell(2));
  EXPECT_EQ(GetNodeCountAt(target.get(), R({3}).get()), 2u);
}

// A NODE widened one slot at a time past the chunk size keeps room in its own block and grows in place;
// shrinking it and growing it again leaves new slots empty. The bytes are those of the same record
// written widest first.
TEST(ObjContainer, ANodeWidenedSlotBySlotMatchesOneWrittenWidestFirst) {
  constexpr uint32_t kFields = 3000;
  TObjectPtr slotBySlot(CreateObjectCell(0));
  TObjectPtr widestFirst(CreateObjectCell(0));
  for (uint32_t k = 1; k <= kFields; ++k) {
    SetObjectCell(slotBySlot.get(), R({k}).get(), MakeIntCell(static_cast<int32_t>(k)));
    SetObjectCell(widestFirst.get(), R({kFields + 1 - k}).get(), MakeIntCell(static_cast<int32_t>(kFields + 1 - k)));
  }
  EXPECT_EQ(CompactBytes(slotBySlot.get()), CompactBytes(widestFirst.get()));
  for (uint32_t k = 2001; k <= kFields; ++k) ClearObjectCell(slotBySlot.get(), R({k}).get());
  ResizeNodeAt(slotBySlot.get(), EmptyRoute(), 2000);
  ResizeNodeAt(slotBySlot.get(), EmptyRoute(), 2500);
  EXPECT_EQ(GetNodeCountAt(slotBySlot.get(), EmptyRoute()), 2500u);
  for (uint32_t k = 2001; k <= 2500; ++k) EXPECT_EQ(GetObjectCell(slotBySlot.get(), R({k}).get()), nullptr) << k;
  EXPECT_EQ(ReadIntCell(GetObjectCell(slotBySlot.get(), R({2000}).get())), 2000);
  EXPECT_EQ(WalkObjectTotalSize(slotBySlot.get()), GetObjectTotalSize(slotBySlot.get()));
}

TEST(ObjContainer, FlippedBytesNeverCrashTheReader) {
  TObjectPtr obj(CreateObjectCell(0));
  std::mt19937 rng(17);
  for (int i = 0; i < 40; ++i) {
    TRoutePtr r(MakeRoute({static_cast<TRouteId>(rng() % 4 + 1), static_cast<TRouteId>(rng() % 3 + 1)}));
    SetObjectCell(obj.get(), r.get(), i % 3 ? MakeIntCell(i) : MakeStrCell("s"));
  }
  const std::string good = CompactBytes(obj.get());
  int refused = 0;
  for (int round = 0; round < 3000; ++round) {
    std::string bad = good;
    for (int k = 0; k < 1 + round % 3; ++k) bad[rng() % bad.size()] ^= static_cast<char>(1 + rng() % 255);
    try {
      CheckObjectBlock(bad.data(), bad.size());
      // Accepted: every walk, size and compaction must stay inside the block.
      PObject o = reinterpret_cast<PObject>(bad.data());
      (void)GetObjectTotalSize(o);
      TCellPtr copy(CompactObjectCopy(o));
      CheckObjectBlock(copy.get(), GetCellSize(copy.get()));
    } catch (const EKxException&) {
      ++refused;
    }
  }
  EXPECT_GT(refused, 0);
}

// ---- a reference model: every operation done on a plain tree and compared by compact bytes ----

struct Model {
  bool node = false;
  std::string leaf;  // whole cell bytes of a leaf
  std::vector<std::unique_ptr<Model>> slots;
  // CellBytes of a NODE past its last whole slot (a NODE made by hand may have 1-3); a NODE keeps them until
  // its slot count changes.
  std::string tail;
  void Reslot(size_t n) {
    if (n != slots.size()) tail.clear();
    slots.resize(n);
  }
};
using ModelPtr = std::unique_ptr<Model>;

ModelPtr NewNode(uint32_t n) {
  auto m = std::make_unique<Model>();
  m->node = true;
  m->slots.resize(n);
  return m;
}

void Serialize(const Model* m, std::string& out, size_t linkPos) {
  const uint32_t pos = static_cast<uint32_t>(out.size());
  std::memcpy(out.data() + linkPos, &pos, 4);
  if (!m->node) {
    out += m->leaf;
    return;
  }
  out += LE(0xFE000000u | (4 + 4 * static_cast<uint32_t>(m->slots.size()) + static_cast<uint32_t>(m->tail.size())));
  for (size_t i = 0; i < m->slots.size(); ++i) out += LE(0);
  out += m->tail;
  for (size_t i = 0; i < m->slots.size(); ++i)
    if (m->slots[i]) Serialize(m->slots[i].get(), out, pos + 4 + 4 * i);
}

std::string ModelBytes(const ModelPtr& root) {
  std::string out = LE(0) + LE(0) + LE(4);
  if (root) Serialize(root.get(), out, 4);
  const uint32_t h = 0x64000000u | static_cast<uint32_t>(out.size());
  std::memcpy(out.data(), &h, 4);
  return out;
}

// The slot a route names, or nullptr when it leads nowhere.
ModelPtr* ModelPlace(ModelPtr& root, const std::vector<TRouteId>& r) {
  ModelPtr* at = &root;
  for (TRouteId id : r) {
    if (!*at || !(*at)->node || id > (*at)->slots.size()) return nullptr;
    at = &(*at)->slots[id - 1];
  }
  return at;
}

// Every step also checks that the running size a container with cells apart keeps equals a walk of its
// reachable cells, since compaction sizes its block by it.
TEST(ObjContainer, RandomEditsMatchAReferenceTree) {
  std::mt19937 rng(2024);
  for (int run = 0; run < 40; ++run) {
    TObjectPtr obj(CreateObjectCell(0));
    ModelPtr model;
    for (int step = 0; step < 300; ++step) {
      std::vector<TRouteId> ids(rng() % 4);
      for (auto& id : ids) id = rng() % 4 + 1;
      TRoutePtr route(MakeRoute(std::span<const TRouteId>(ids)));
      const int op = static_cast<int>(rng() % 8);
      std::vector<TRouteId> parentIds(ids.begin(), ids.end() - (ids.empty() ? 0 : 1));
      ModelPtr* place = ModelPlace(model, ids);
      switch (op) {
        case 0:
        case 1: {  // set
          const int32_t v = static_cast<int32_t>(rng());
          SetObjectCell(obj.get(), route.get(), MakeIntCell(v));
          ModelPtr* at = &model;
          for (TRouteId id : ids) {
            if (!*at || !(*at)->node) *at = NewNode(id);
            else if ((*at)->slots.size() < id) (*at)->Reslot(id);
            at = &(*at)->slots[id - 1];
          }
          *at = std::make_unique<Model>();
          (*at)->leaf = LE(0x06000008) + LE(static_cast<uint32_t>(v));
          break;
        }
        case 7: {  // a NODE made by hand: empty slots and 1-3 bytes past the last one, which never link
          if (!place) break;
          const uint32_t n = rng() % 3;
          std::string tail(1 + rng() % 3, '\0');
          for (char& ch : tail) ch = static_cast<char>(1 + rng() % 255);
          std::string payload(4 * n, '\0');
          payload += tail;
          SetObjectCell(obj.get(), route.get(), CreateCell(CELL_NODE, payload.data(), payload.size()));
          *place = NewNode(n);
          (*place)->tail = tail;
          break;
        }
        case 2:  // clear
          ClearObjectCell(obj.get(), route.get());
          if (place) place->reset();
          break;
        case 3:  // delete
          DeleteObjectCell(obj.get(), route.get());
          if (place) {
            if (ids.empty()) model.reset();
            else {
              Model& parent = **ModelPlace(model, parentIds);
              parent.slots.erase(parent.slots.begin() + (ids.back() - 1));
              parent.tail.clear();
            }
          }
          break;
        case 4: {  // resize
          const uint32_t n = rng() % 5;
          const bool ok = place && *place && (*place)->node;
          if (ok) {
            ResizeNodeAt(obj.get(), route.get(), n);
            (*place)->Reslot(n);
          } else {
            EXPECT_THROW(ResizeNodeAt(obj.get(), route.get(), n), EKxException);
          }
          break;
        }
        case 5: {  // insert a slot
          const bool ok = place && *place && (*place)->node;
          const uint32_t count = ok ? static_cast<uint32_t>((*place)->slots.size()) : 0;
          const uint32_t pos = rng() % (count + 2);
          if (ok) {
            InsertNodeSlotAt(obj.get(), route.get(), pos);
            auto& slots = (*place)->slots;
            slots.insert(slots.begin() + (pos == 0 ? count : pos - 1), nullptr);
            (*place)->tail.clear();
          } else {
            EXPECT_THROW(InsertNodeSlotAt(obj.get(), route.get(), pos), EKxException);
          }
          break;
        }
        case 6: {  // a new NODE, or compaction now and then
          if (rng() % 2) {
            PObject o = obj.release();
            CompactObject(o);
            obj.reset(o);
          } else {
            const uint32_t n = rng() % 3;
            if (place) {
              CreateNodeAt(obj.get(), route.get(), n);
              *place = NewNode(n);
            } else {
              EXPECT_THROW(CreateNodeAt(obj.get(), route.get(), n), EKxException);
            }
          }
          break;
        }
      }
      const std::string expected = ModelBytes(model);
      ASSERT_EQ(Hex(CompactBytes(obj.get())), Hex(expected)) << "run " << run << " step " << step << " op " << op;
      ASSERT_EQ(GetObjectTotalSize(obj.get()), expected.size()) << "run " << run << " step " << step << " op " << op;
      ASSERT_EQ(WalkObjectTotalSize(obj.get()), expected.size());
    }
  }
}

}  // namespace
}  // namespace kx
