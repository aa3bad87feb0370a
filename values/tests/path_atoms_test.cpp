/*
 * Checks atoms that hold paths of id and index pairs, data addresses (an object id and a relation
 * in front of such a path), opaque bytes and object handles. Values go in as text, raw bytes or
 * single elements and are read back in another form, so that the forms check each other. Element
 * positions count from 1. Compare answers 0 for less, 1 for equal and 2 for greater, and being
 * empty is a state of its own, separate from having no elements or being zero.
 */
#include "values/path_atoms.h"

#include <gtest/gtest.h>

#include "platform/tests/error_text.h"

#include <cstring>

#include "foundation/conversion.h"
#include "foundation/text.h"
#include "values/object_handles.h"

namespace kx {
namespace {

using testing::MessageOf;

// Shows zero indexes too, which GetText leaves out, so tests can tell what is really stored.
std::string Items(const TAtomCustomPath& p) {
  std::string s;
  for (int32_t i = 1; i <= p.GetCount(); ++i)
    s += "(" + std::to_string(p.GetId(i)) + "," + std::to_string(p.GetIndex(i)) + ")";
  return s;
}

// Prints bytes in memory order; reading them as uint8_t keeps values from 0x80 up from being
// sign-extended.
std::string Hex(const void* data, int32_t size) {
  std::string s;
  char h[3];
  for (int32_t i = 0; i < size; ++i) {
    std::snprintf(h, sizeof h, "%02x", static_cast<const uint8_t*>(data)[i]);
    s += h;
  }
  return s;
}

// An element is an id with an optional ".index"; index 0 is not written back, so "1.0/2" returns
// as "1/2". Reading stops quietly at an id that is not a number: "12/x/7" keeps 12 and drops the 7
// as well.
TEST(AtomPath, ReadsAndWritesItsText) {
  struct Case {
    const char* text;
    const char* items;
    const char* back;
  } cases[] = {{"12.3/45", "(12,3)(45,0)", "12.3/45"},
               {"12/x/7", "(12,0)", "12"},
               {"12/7.3", "(12,0)(7,3)", "12/7.3"},
               {"4294967295.1", "(4294967295,1)", "4294967295.1"},
               {"5/", "(5,0)", "5"},
               {"", "", ""},
               {"abc", "", ""},
               {"1.0/2", "(1,0)(2,0)", "1/2"}};
  for (const Case& c : cases) {
    TAtomPath p;
    p.SetText(c.text);
    EXPECT_EQ(Items(p), c.items) << c.text;
    EXPECT_EQ(p.GetText(), c.back) << c.text;
  }
}

// Unlike a bad id, a bad or missing index raises, and so does a number beyond 32 bits such as
// 4294967296. The old path must survive, so nothing may be stored before the whole text has been
// read.
TEST(AtomPath, BadIndexTextRaisesAndKeepsThePath) {
  TAtomPath p;
  p.SetText("1/2");
  for (const char* bad : {"12./3", "7.", "99999999999", "1.4294967296"}) {
    EXPECT_THROW(p.SetText(bad), EConvertError) << bad;
    EXPECT_EQ(p.GetText(), "1/2");
  }
  // The digits after the dot end at the x, so the text quoted as invalid is empty.
  EXPECT_EQ(MessageOf([&] { p.SetText("3.x"); }), "'' is not a valid integer value");
}

TEST(AtomPath, RawDataIsEightBytesAnElement) {
  TAtomPath p;
  p.SetText("12.3/45");
  // Two elements of 8 bytes, the id before its index, each 4 bytes with the low byte first.
  ASSERT_EQ(p.DataSize(), 16);
  EXPECT_EQ(Hex(p.DataPtr(), p.DataSize()), "0c000000030000002d00000000000000");
  TAtomPath q;
  q.SetData(p.DataPtr(), 20);  // a partial element is dropped
  EXPECT_EQ(q.GetText(), "12.3/45");
  // Seven bytes hold no whole element, yet the path now counts as filled; the null pointer with
  // size 0 below is what empties it.
  q.SetData(p.DataPtr(), 7);
  EXPECT_EQ(q.GetCount(), 0);
  EXPECT_FALSE(q.IsEmpty());
  EXPECT_TRUE(q.IsZero());
  q.SetData(nullptr, 0);
  EXPECT_TRUE(q.IsEmpty());
}

TEST(AtomPath, CountChangesKeepTheLeadingElements) {
  TAtomPath p;
  p.SetText("1.1/2.2/3.3");
  p.SetCount(1);
  EXPECT_EQ(Items(p), "(1,1)");
  // Growing again brings zeros, not the elements cut off before.
  p.SetCount(3);
  EXPECT_EQ(Items(p), "(1,1)(0,0)(0,0)");
  p.SetLastItem({9, 8});
  p.SetId(2, 5);
  p.SetIndex(2, 6);
  EXPECT_EQ(Items(p), "(1,1)(5,6)(9,8)");
  EXPECT_EQ(p.GetLastId(), 9u);
  EXPECT_EQ(p.GetLastIndex(), 8u);
  EXPECT_EQ(p.GetFirstId(), 1u);
  p.Insert(3, 7, 0);  // a path inserts in front of the first element, whatever the position
  EXPECT_EQ(Items(p), "(7,0)(1,1)(5,6)(9,8)");
}

// On an empty path the first id and index read as 0, but the last item raises. Otherwise positions
// run from 1 to the count, so with one element 0, 2 and -1 are refused. Deleting is refused even
// for an existing element.
TEST(AtomPath, PositionsOutsideTheElementsAreRefused) {
  TAtomPath p;
  EXPECT_EQ(p.GetFirstId(), 0u);
  EXPECT_EQ(p.GetFirstIndex(), 0u);
  EXPECT_EQ(MessageOf([&] { p.GetLastItem(); }), "неверная позиция элемента пути"_cp);
  p.Add(1, 0);
  for (int32_t pos : {0, 2, -1}) {
    EXPECT_EQ(MessageOf([&] { p.SetId(pos, 1); }), "неверная позиция элемента пути"_cp) << pos;
    EXPECT_EQ(MessageOf([&] { p.GetItem(pos); }), "неверная позиция элемента пути"_cp) << pos;
  }
  EXPECT_EQ(MessageOf([&] { p.SetCount(-1); }), "неверная позиция элемента пути"_cp);
  EXPECT_EQ(MessageOf([&] { p.DeleteItem(1); }), "empty");
}

// The number of elements decides first, so "1/1" is greater than "900". Then elements are compared
// from the front, id before index: "1.1/2" is less than "1.2/1" whatever follows. As a signed
// number 4294967295 would be -1 and come out smaller than 1.
TEST(AtomPath, MoreElementsCompareGreater) {
  TAtomPath shortPath, longPath, a, b;
  shortPath.SetText("900");
  longPath.SetText("1/1");
  EXPECT_EQ(TAtomValue::Compare(&longPath, &shortPath), 2);
  EXPECT_EQ(TAtomValue::Compare(&shortPath, &longPath), 0);
  a.SetText("4294967295/1");
  b.SetText("1/2");
  EXPECT_EQ(TAtomValue::Compare(&a, &b), 2);  // ids compare unsigned
  a.SetText("1.1/2");
  b.SetText("1.2/1");
  EXPECT_EQ(TAtomValue::Compare(&a, &b), 0);  // the first element's index decides first
  b.SetText("1.1/2");
  EXPECT_EQ(TAtomValue::Compare(&a, &b), 1);
  auto made = TAtomPath::CreateFromIds(std::vector<uint32_t>{12, 7}, std::vector<uint32_t>{0, 3});
  EXPECT_EQ(made->GetText(), "12/7.3");
  EXPECT_FALSE(made->IsEmpty());
}

// Relation 0 means none and is not written. An address cannot be set from text or inserted into;
// both raise and leave it unchanged.
TEST(AtomDataAddr, TextsWithAndWithoutRelation) {
  auto addr = TAtomDataAddr::CreateForObject(100);
  EXPECT_FALSE(addr->IsEmpty());
  EXPECT_EQ(addr->GetText(), "100 ");  // a blank remains for the empty path
  addr->Add(5, 0);
  addr->Add(6, 2);
  addr->SetRelation(3);
  EXPECT_EQ(addr->GetText(), "100 5/6.2 [3]");
  addr->SetRelation(0);
  EXPECT_EQ(addr->GetText(), "100 5/6.2");
  addr->SetObjectID(4000000000u);
  EXPECT_EQ(addr->GetText(), "4000000000 5/6.2");
  EXPECT_EQ(MessageOf([&] { addr->SetText("1 2"); }), "Empty");
  EXPECT_EQ(MessageOf([&] { addr->Insert(1, 2, 3); }), "empty");
  EXPECT_EQ(addr->GetText(), "4000000000 5/6.2");
}

// The object id and relation take 4 bytes each, so two elements make 8 + 2 * 8 = 24. The header
// remains even when the data is cleared, hence a size of 8 and not 0.
TEST(AtomDataAddr, RawDataHasAnEightByteHeader) {
  auto addr = TAtomDataAddr::CreateForObject(100);
  addr->Add(5, 0);
  addr->Add(6, 2);
  addr->SetRelation(3);
  ASSERT_EQ(addr->DataSize(), 24);
  EXPECT_EQ(Hex(addr->DataPtr(), 24), "64000000030000000500000000000000" "0600000002000000");
  TAtomDataAddr copy;
  copy.SetData(addr->DataPtr(), addr->DataSize());
  EXPECT_EQ(copy.GetText(), "100 5/6.2 [3]");
  EXPECT_TRUE(copy.IsEqual(addr.get()));
  EXPECT_EQ(copy.GetId(2), 6u);
  copy.SetData(nullptr, 0);
  EXPECT_EQ(copy.DataSize(), 8);
  EXPECT_EQ(copy.GetObjectID(), 0u);
  EXPECT_TRUE(copy.IsZero());
  // A block shorter than its header is refused and the address stays as it was.
  copy.SetData(addr->DataPtr(), addr->DataSize());
  EXPECT_EQ(MessageOf([&] { copy.SetData(addr->DataPtr(), 5); }), "передан некорректный размер данных"_cp);
  EXPECT_EQ(copy.GetText(), "100 5/6.2 [3]");
}

// The first elements of an address are held in the atom itself, more apart: the elements stay as the
// address grows past them and shrinks back, new elements are zero, and the address takes its own raw
// data (whole or a part) and copies unchanged.
TEST(AtomDataAddr, ElementsStayAcrossGrowingShrinkingAndTakingItsOwnData) {
  auto addr = TAtomDataAddr::CreateForObject(10);
  addr->Add(1, 10);
  addr->Add(2, 20);
  // Leaves old values behind in the storage; growing back must show zeros, not (1,10) and (2,20).
  addr->SetCount(0);
  addr->SetCount(2);
  EXPECT_EQ(Items(*addr), "(0,0)(0,0)");
  addr->SetCount(0);
  for (uint32_t i = 1; i <= 6; ++i) addr->Add(i, i * 10);
  EXPECT_EQ(Items(*addr), "(1,10)(2,20)(3,30)(4,40)(5,50)(6,60)");
  auto copy = CloneAtomDataAddr(addr.get());
  EXPECT_TRUE(copy->IsEqual(addr.get()));
  // Source and destination are the same storage here, so SetData must not release or clear it
  // before reading.
  addr->SetData(addr->DataPtr(), addr->DataSize());
  EXPECT_TRUE(copy->IsEqual(addr.get()));
  addr->SetCount(1);
  EXPECT_EQ(Items(*addr), "(1,10)");
  addr->SetCount(4);
  EXPECT_EQ(Items(*addr), "(1,10)(0,0)(0,0)(0,0)");
  // 24 bytes are the header and two of the six elements.
  copy->SetData(copy->DataPtr(), 24);
  EXPECT_EQ(copy->GetText(), "10 1.10/2.20");
  copy->SetData(copy->DataPtr(), copy->DataSize());
  EXPECT_EQ(copy->GetText(), "10 1.10/2.20");
  EXPECT_EQ(copy->GetObjectID(), 10u);
}

// The object id outranks the relation, and the relation outranks the path: a with its two elements
// is less than b until both earlier fields agree. SameDataAddrPath ignores the relation, as 1
// against 7 shows, and takes two nulls as the same but not one.
TEST(AtomDataAddr, ComparesObjectThenRelationThenPath) {
  auto a = TAtomDataAddr::CreateForObject(1);
  auto b = TAtomDataAddr::CreateForObject(2);
  a->Add(9, 9);
  a->Add(9, 9);
  EXPECT_EQ(TAtomValue::Compare(a.get(), b.get()), 0);
  b->SetObjectID(1);
  b->SetRelation(1);
  EXPECT_EQ(TAtomValue::Compare(a.get(), b.get()), 0);
  a->SetRelation(1);
  EXPECT_EQ(TAtomValue::Compare(a.get(), b.get()), 2);
  EXPECT_FALSE(SameDataAddrPath(a.get(), b.get()));
  b->Add(9, 9);
  b->Add(9, 9);
  b->SetRelation(7);
  EXPECT_TRUE(SameDataAddrPath(a.get(), b.get()));
  EXPECT_FALSE(a->IsEqual(b.get()));
  EXPECT_TRUE(SameDataAddrPath(nullptr, nullptr));
  EXPECT_FALSE(SameDataAddrPath(a.get(), nullptr));
}

// A clone keeps the class of its source, so asking for a base class works while a sibling or
// unrelated class raises EInvalidCast. Null gives null.
TEST(AtomDataAddr, ClonesAreCastToTheClass) {
  auto addr = TAtomDataAddr::CreateForObject(7);
  auto copy = CloneAtomDataAddr(addr.get());
  EXPECT_EQ(copy->GetObjectID(), 7u);
  EXPECT_NE(CloneAtomCustomPath(addr.get()), nullptr);
  EXPECT_THROW(CloneAtomPath(addr.get()), EInvalidCast);
  TAtomString s("x");
  EXPECT_THROW(CloneAtomDataAddr(&s), EInvalidCast);
  EXPECT_EQ(CloneAtomPath(nullptr), nullptr);
}

// A shorter block is less, but blocks of equal size that differ give 2 in both directions, so the
// result tells equal from different and is no order to sort by.
TEST(AtomExternal, HoldsOpaqueBytes) {
  TAtomExternal a, b;
  a.SetData("abc", 3);
  b.SetData("abd", 3);
  EXPECT_EQ(TAtomValue::Compare(&a, &b), 2);
  EXPECT_EQ(TAtomValue::Compare(&b, &a), 2);
  b.SetData("abc", 3);
  EXPECT_EQ(TAtomValue::Compare(&a, &b), 1);
  b.SetData("ab", 2);
  EXPECT_EQ(TAtomValue::Compare(&b, &a), 0);
  EXPECT_EQ(a.GetText(), "External Val");
  EXPECT_EQ(MessageOf([&] { a.SetText("x"); }), "Empty");
  TAtomExternal e;
  e.SetData(nullptr, 0);  // the opaque-bytes setter fills even with no bytes
  EXPECT_FALSE(e.IsEmpty());
  EXPECT_TRUE(e.IsZero());
  EXPECT_EQ(e.GetData(), nullptr);
  static_cast<TAtomValue&>(e).SetData(nullptr, 0);  // the base setter empties
  EXPECT_TRUE(e.IsEmpty());
  EXPECT_EQ(MessageOf([&] { a.SetData("x", -1); }), "передан некорректный размер данных"_cp);
  EXPECT_EQ(a.GetSize(), 3);
}

// The atom stores a 4-byte handle, not the pointer, and its text is that handle in decimal. A
// handle is issued on first use and grows with each new object, so comparing tells which object
// was registered earlier.
TEST(AtomObjectRef, HoldsAHandleOfTheObjectTable) {
  int object = 5, other = 6;
  TAtomObjectRef r(&object);
  EXPECT_TRUE(r.IsEmpty());  // the constructor leaves the flag alone
  EXPECT_EQ(r.GetObject(), &object);
  EXPECT_EQ(r.DataSize(), 4);
  EXPECT_EQ(r.GetHandle(), ObjectHandleOf(&object));
  TAtomObjectRef s;
  s.SetData(r.DataPtr(), 4);
  EXPECT_FALSE(s.IsEmpty());
  EXPECT_EQ(s.GetObject(), &object);
  EXPECT_EQ(TAtomValue::Compare(&r, &s), 1);
  s.SetObject(&other);
  EXPECT_EQ(TAtomValue::Compare(&r, &s), 0);  // the older handle is smaller
  EXPECT_EQ(r.GetText(), std::to_string(ObjectHandleOf(&object)));
  TAtomObjectRef t;
  t.SetText(r.GetText());
  EXPECT_EQ(t.GetObject(), &object);
  t.SetText("");
  EXPECT_EQ(t.GetObject(), nullptr);
  EXPECT_THROW(t.SetText("x"), EConvertError);
  EXPECT_TRUE(TAtomObjectRef::Class.CanParse("-12"));
  EXPECT_EQ(TAtomObjectRef::GetObject(nullptr), nullptr);
}

TEST(AtomObjectRef, WrongSizesAndForgottenObjectsAreSafe) {
  int object = 1;
  TAtomObjectRef r(&object);
  const char raw[8] = {1, 0, 0, 0, 0, 0, 0, 0};
  for (int32_t size : {1, 3, 5, 8})
    EXPECT_EQ(MessageOf([&] { r.SetData(raw, size); }), "передан некорректный размер данных"_cp) << size;
  EXPECT_EQ(r.GetObject(), &object);
  const uint32_t stranger = 0x7FFFFFF0;
  r.SetData(&stranger, 4);  // a handle nobody issued
  EXPECT_EQ(r.GetObject(), nullptr);
  r.SetObject(&object);
  // The atom keeps its number, which no longer leads to an object; asking for the same address
  // again issues a new one, so old references cannot reach it.
  ForgetObjectHandle(&object);
  EXPECT_EQ(r.GetObject(), nullptr);
  EXPECT_NE(ObjectHandleOf(&object), r.GetHandle());  // handles are not reused
  EXPECT_EQ(ObjectHandleOf(nullptr), 0u);
}

}  // namespace
}  // namespace kx

namespace kx {
namespace {

// Compares descriptors by address, so an atom must refer to the very object that created it, not
// to an equal copy. FixedDataSize is 0 for a path, whose size depends on its count.
TEST(AtomClasses, DescriptorsAndClassReferencesAgree) {
  const TAtomClass* classes[] = {&TAtomLogic::Class,  &TAtomChar::Class,     &TAtomOperation::Class,
                                 &TAtomDayOfWeek::Class, &TAtomMonthOfYear::Class, &TAtomString::Class,
                                 &TAtomFloat::Class,  &TAtomIndex::Class,    &TAtomPath::Class,
                                 &TAtomDataAddr::Class, &TAtomExternal::Class, &TAtomObjectRef::Class};
  for (const TAtomClass* c : classes) {
    auto atom = c->Create();
    EXPECT_EQ(&atom->AtomClass(), c);
    EXPECT_EQ(atom->ClassName(), c->Name);
    EXPECT_TRUE(atom->Is<TAtomValue>());
    EXPECT_TRUE(atom->IsEmpty()) << c->Name;
  }
  EXPECT_TRUE(TAtomPath().Is<TAtomCustomPath>());
  EXPECT_FALSE(TAtomFloat().Is<TEnumAtom>());
  EXPECT_TRUE(TAtomLogic::Class.Scalar);
  EXPECT_FALSE(TAtomString::Class.Scalar);
  EXPECT_EQ(TAtomFloat::Class.FixedDataSize, 10);
  EXPECT_EQ(TAtomPath::Class.FixedDataSize, 0);
}

}  // namespace
}  // namespace kx
