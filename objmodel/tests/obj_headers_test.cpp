/*
 * Checks object cells with header data, the typed attribute readers, reference creation and the
 * search of a list by an attribute's value. The header test builds raw cells and looks at their
 * bytes. The other tests share a fixture that fills a fake object store and sets up services over
 * it; the free reader functions then take plain object and attribute ids and reach the store
 * without being handed it. Object 1 is the starting point: it leads to object 2 by a reference and
 * to objects 3, 4 and 5 by a list.
 */
#include "objmodel/obj_headers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "objmodel/tests/test_views.h"
#include "platform/tests/error_text.h"
#include "values/date_atoms.h"

namespace kx {
namespace {

using test::AddressView;
using test::AtomView;
using test::TextView;

using testing::MessageOf;

TEST(ObjHeadersTest, HeaderContainersAreMadeFromASourceAndReadBack) {
  uint8_t object[32];
  // Bytes 1 to 32 differ from one another, so a shifted or shortened copy of the header would
  // show.
  for (int i = 0; i < 32; ++i) object[i] = static_cast<uint8_t>(i + 1);
  TObjectPtr withObject(CreateObjectWithHeader(object));
  EXPECT_EQ(GetObjectHeaderDataSize(withObject.get()), 32u);
  EXPECT_EQ(std::memcmp(GetObjHeader(withObject.get()), object, 32), 0);
  // The id is the first four header bytes read as a little-endian number: 01 02 03 04 gives
  // 0x04030201.
  EXPECT_EQ(GetObjCellID(withObject.get()), 0x04030201u);

  const uint32_t fields[5] = {42, 2, 3, 4, 5};
  TObjectPtr record(CreateRecordWithHeader(fields));
  // Cell header (32 bytes, type 100), no root, header cell of 4 + 20 bytes, then the five fields.
  const std::string bytes(reinterpret_cast<const char*>(record.get()), GetCellSize(record.get()));
  // The length 16 is given because the literal holds zero bytes. Total size 0x20 is 4 + 4 + 24:
  // the cell's own header, the empty root and the header cell of 0x18 bytes. The first field, 42,
  // is 0x2A, and it is also what the id functions work on.
  EXPECT_EQ(bytes.substr(0, 16), std::string("\x20\0\0\x64\0\0\0\0\x18\0\0\0\x2A\0\0\0", 16));
  GetObjCellIDRef(record.get()) = 43;
  EXPECT_EQ(GetObjCellID(record.get()), 43u);

  // A null source still makes a header, filled with zeros, so the id reads as 0.
  TObjectPtr zeroed(CreateRecordWithHeader(nullptr));
  EXPECT_EQ(GetObjCellID(zeroed.get()), 0u);
  EXPECT_EQ(GetObjCellID(nullptr), 0u);
  // With no header data, reading the id gives 0, but asking for a reference to it raises, since
  // there is no storage to refer to.
  TObjectPtr bare(CreateObjectCell(0));
  EXPECT_EQ(GetObjCellID(bare.get()), 0u);
  EXPECT_THROW(GetObjCellIDRef(bare.get()), EKxException);
}

class ReadersTest : public ::testing::Test {
 protected:
  ReadersTest() {
    objects_.Set(1, 10, AddressView(2));
    objects_.Set(1, 11, AtomView(std::make_unique<TAtomDate>(45000)));
    objects_.Set(1, 12, AtomView(std::make_unique<TAtomFloat>(2.5L)));
    objects_.Set(1, 13, AtomView(std::make_unique<TAtomLogic>(true)));
    auto list = std::make_unique<test::TTestInnerList>();
    // The list holds objects 5, 4 and 3. In attribute 7 they hold "y", "x" and "y", and reading
    // that attribute of 3 fails, so a search for "y" can end only at 5.
    for (uint32_t id : {5, 4, 3}) list->Insert(nullptr, *TAtomDataAddr::CreateForObject(id));
    objects_.Set(1, 14, std::move(list));
    objects_.Set(1, 15, TextView("name"));
    objects_.Set(2, 20, TextView("leaf"));
    objects_.Set(3, 7, TextView("y"));
    objects_.Broken[3] = {7};
    objects_.Set(4, 7, TextView("x"));
    objects_.Set(5, 7, TextView("y"));
    objects_.Set(5, 8, AtomView(std::make_unique<TAtomFloat>(7.0L)));
  }
  test::TTestObjects objects_;
  // Must stay below objects_: it is built from the store, and members are made in declaration
  // order and destroyed in reverse.
  test::TTestServices services_{objects_};
};

TEST_F(ReadersTest, TypedReadersByObjectId) {
  EXPECT_EQ(ReadObjAttrDate(1, 11, 0), 45000);
  EXPECT_EQ(ReadObjAttrFloat(1, 12, 0), 2.5L);
  EXPECT_TRUE(ReadObjAttrLogic(1, 13, 0));
  EXPECT_EQ(ReadObjAttrObjectID(1, 10, 0), 2u);
  EXPECT_EQ(ReadObjAttrListCount(1, 14, 0), 3);
  EXPECT_EQ(ReadAttrText(*TStructVal::CreateById(1), 15, 0), "name");
  // Absent values read as the defaults.
  EXPECT_EQ(ReadObjAttrDate(1, 99, 0), 0);
  EXPECT_EQ(ReadObjAttrObjectID(1, 99, 0), 0u);
  EXPECT_FALSE(ReadObjAttrLogic(1, 99, 0));
  // Attribute 11 holds a day number; this reader returns the same day in packed form.
  EXPECT_EQ(ReadObjAttrPackedDate(1, 11, 0), DayNumberToPackedDate(45000));
  // Follows the reference in attribute 10 and hands back an owned view of object 2. An absent
  // reference gives null, not an error.
  std::unique_ptr<TStructVal> referred = ReadObjAttrObject(1, 10, 0);
  ASSERT_NE(referred, nullptr);
  EXPECT_EQ(referred->GetAddrText(), "2");
  EXPECT_EQ(ReadObjAttrObject(1, 99, 0), nullptr);
  // A value of another kind than the reader expects.
  EXPECT_THROW(ReadObjAttrFloat(1, 15, 0), EInvalidCast);
  // A value of the wrong kind raises, unlike an absent value, which quietly becomes a default.
  EXPECT_THROW(ReadObjAttrListCount(1, 15, 0), EInvalidCast);
}

TEST_F(ReadersTest, MakeObjectRefByKindOfValue) {
  // The variant's type decides the case: the text "12" is refused and not parsed as an id.
  EXPECT_EQ(MessageOf([] { MakeObjectRef(TKxVariant("12")); }), "CASE OUT OF RANGE: VarType(ADObj)");
  EXPECT_EQ(MessageOf([] { MakeObjectRef(TKxVariant(1.5)); }), "CASE OUT OF RANGE: VarType(ADObj)");
  std::unique_ptr<TDObjRef> byId = MakeObjectRef(TKxVariant(7));
  EXPECT_TRUE(byId->Owned());
  EXPECT_EQ(byId->GetVal()->GetAddrText(), "7");

  // An existing view is borrowed: the reference points at this very object and must not outlive
  // it.
  test::TTestStructVal view(objects_, 9);
  std::unique_ptr<TDObjRef> referred = MakeObjectRef(static_cast<TObject*>(&view));
  EXPECT_FALSE(referred->Owned());
  EXPECT_EQ(referred->GetVal(), &view);
  EXPECT_EQ(referred->Release(), nullptr);  // not owned: nothing handed over
  EXPECT_EQ(referred->GetVal(), &view);

  // An address is not itself a view, so a new view of object 3 is made and the reference owns that
  // one.
  std::unique_ptr<TAtomDataAddr> address = TAtomDataAddr::CreateForObject(3);
  std::unique_ptr<TDObjRef> byAddress = MakeObjectRef(static_cast<TObject*>(address.get()));
  EXPECT_TRUE(byAddress->Owned());
  EXPECT_EQ(byAddress->GetVal()->GetAddrText(), "3");

  TAtomString text("x");
  // Caught by hand because both the exception's class and its message matter here.
  try {
    MakeObjectRef(static_cast<TObject*>(&text));
    FAIL();
  } catch (const EInvalidArgument& e) {
    EXPECT_EQ(e.Message, kObjIsText);
  }
  EXPECT_THROW(MakeObjectRef(static_cast<TObject*>(nullptr)), EInvalidArgument);
}

TEST_F(ReadersTest, ReadByPathReadsTheLastStepOfTheOwner) {
  // Step 10 leads from object 1 to object 2, whose attribute 20 holds "leaf".
  const uint32_t ids[] = {10, 20};
  const uint32_t indexes[] = {0, 0};
  std::unique_ptr<TAtomPath> path = TAtomPath::CreateFromIds(ids, indexes);
  std::unique_ptr<TCustomVal> v = ReadByPath(1, *path);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->GetText(), "leaf");
  TAtomPath empty;
  EXPECT_EQ(ReadByPath(1, empty), nullptr);
}

TEST_F(ReadersTest, FindInListSkipsAFailingElementAndOpensNothingForAnEmptyList) {
  test::TTestInnerList empty;
  // The store counts the objects it opens; an unchanged count proves that an empty or null list
  // costs no access.
  const int opened = objects_.Opened;
  EXPECT_EQ(FindInList(&empty, 7, 0, TAtomString("y")), nullptr);
  EXPECT_EQ(FindInList(nullptr, 7, 0, TAtomString("y")), nullptr);
  EXPECT_EQ(objects_.Opened, opened);

  std::unique_ptr<TCustomVal> listView = TStructVal::CreateById(1)->GetAttrVal(14, 0);
  // A typed look at the same object; listView keeps the ownership.
  auto* list = dynamic_cast<TListVal*>(listView.get());
  ASSERT_NE(list, nullptr);
  std::unique_ptr<TStructVal> found = FindInList(list, 7, 0, TAtomString("y"));
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->GetAddrText(), "5");  // object 3 also holds "y" but cannot be read
  EXPECT_EQ(FindInList(list, 7, 0, TAtomString("z")), nullptr);
  // Object 5 alone has attribute 8, so the search must pass over elements where the value is
  // absent.
  std::unique_ptr<TStructVal> byFloat = FindInListByFloat(list, 8, 0, 7.0L);
  ASSERT_NE(byFloat, nullptr);
  EXPECT_EQ(byFloat->GetAddrText(), "5");
}

}  // namespace
}  // namespace kx
