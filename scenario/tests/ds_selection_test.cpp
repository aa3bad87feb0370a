// Selection contexts and their list, attribute options and sorting properties: numbering and empty
// slots, the records both ways, rebinding to another class, changed marks, and damaged records.
#include "scenario/ds_selection.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "foundation/obj_container.h"
#include "objmodel/om_entities.h"
#include "scenario/tests/om_fixture.h"
#include "values/typed_values.h"

namespace kx {
namespace {

class DSSelectionTest : public ::testing::Test {
 protected:
  void SetUp() override { RegisterAtomCellClasses(); }
  // Builds a new address on each call, because the contexts, options and properties take theirs
  // over by unique_ptr. The class is Order whichever attribute is passed.
  std::unique_ptr<TOMAttrAddr> OrderAttr(const TAttr* attr, int32_t elem = 0) const {
    return std::make_unique<TOMAttrAddr>(fx.Order->IDT, attr->IDA, elem);
  }
  TOMType* OM(const TType* type) const { return fx.om.GetType(type->IDT); }
  // The bounds and option values built here are strings, which is what lets the tests cast them
  // back to TAtomString statically.
  static std::unique_ptr<TAtomValue> Str(std::string_view text) { return std::make_unique<TAtomString>(text); }
  // The record of a saved cell, for reading (owns a copy).
  static TObjMaker Record(const TCell* cell) { return TObjMaker(CloneCell(cell), true); }

  test::TOMFixture fx;
};

TEST_F(DSSelectionTest, ARemovedContextLeavesAnEmptySlotThatTheNextContextTakes) {
  // The list is declared before its contexts, so it is destroyed after them. A context clears its
  // slot in the list when it goes, which needs the list alive.
  TASCList list;
  // Constructing a context with a list enters it there at once. Numbers count from 1, so the third
  // one gets 3.
  auto a = std::make_unique<TAttrSelectionContext>(&list, OrderAttr(fx.OrderName));
  auto b = std::make_unique<TAttrSelectionContext>(&list, OrderAttr(fx.OrderClient));
  auto c = std::make_unique<TAttrSelectionContext>(&list, OrderAttr(fx.OrderX));
  EXPECT_EQ(c->GetNumber(), 3);
  b.reset();
  EXPECT_EQ(list.Get(2), nullptr);
  // The count covers slots, not living contexts. Context 3 keeps its number, which other records
  // may be keyed by, instead of moving down to 2.
  EXPECT_EQ(list.GetCount(), 3);
  {
    TObjectPtr saved(list.Save());
    // With false the maker doesn't own the cell and `saved` goes on to free it. The const_cast is
    // there for the constructor, as the test just reads.
    TObjMaker record(const_cast<PCell>(saved.get()), false);
    EXPECT_EQ(record.GetFieldCount(0), 3u);
    ASSERT_NE(record.GetCell(2), nullptr);
    EXPECT_EQ(GetCellType(record.GetCell(2)), CELL_NODE);
    // Enter and Leave move relative to the current record, so slot 2 has to be left before slot 3
    // can be entered. Field 2 of a context record is its number.
    record.Enter(2);
    EXPECT_EQ(record.GetCell(1), nullptr);  // empty: no kind, nothing else
    record.Leave();
    record.Enter(3);
    EXPECT_EQ(record.GetInt(2), 3);
  }
  // The new context takes the free slot 2 instead of growing the list to 4. Its record then holds
  // number 2 and an attribute in field 4.
  TAttrSelectionContext d(&list, OrderAttr(fx.Orders));
  EXPECT_EQ(d.GetNumber(), 2);
  EXPECT_EQ(list.Get(2), &d);
  TObjectPtr saved(list.Save());
  TObjMaker record(const_cast<PCell>(saved.get()), false);
  record.Enter(2);
  EXPECT_EQ(record.GetInt(2), 2);
  EXPECT_NE(record.GetCell(4), nullptr);
}

TEST_F(DSSelectionTest, AContextRecordRoundTripsAndAListRecordSizesTheListAtOnce) {
  // Two contexts are saved, one with nothing but its attribute and one with every optional field
  // filled, so both shapes go through the same record.
  TASCList client;
  TAttrSelectionContext first(&client, OrderAttr(fx.OrderName));
  TAttrSelectionContext ctx(&client, OrderAttr(fx.OrderClient));
  ctx.SetKind(1);
  ctx.SetCondition(7);
  ctx.SetFirstValue(Str("a"));
  ctx.SetSecondValue(Str("z"));
  ctx.SetMarkAttr(OrderAttr(fx.OrderX));
  ctx.SetObjectAddr(TOMDObjAddr::Create(42));
  ctx.SetText("t");
  // Contexts 3 and 4 are gone: the record still holds 5 fields, the last one a context.
  auto third = std::make_unique<TAttrSelectionContext>(&client, OrderAttr(fx.OrderName));
  auto fourth = std::make_unique<TAttrSelectionContext>(&client, OrderAttr(fx.OrderName));
  // This one must be made while 3 and 4 still exist, or it would take slot 3 and the record would
  // have no gap before its last field.
  TAttrSelectionContext fifth(&client, OrderAttr(fx.Orders));
  third.reset();
  fourth.reset();

  TObjectPtr saved(client.Save());
  TASCList server;
  // The server list starts empty, so loading has to create the contexts itself, put them under
  // their saved numbers and leave slots 3 and 4 null.
  server.LoadFromCell(saved.get());
  ASSERT_EQ(server.GetCount(), 5);
  EXPECT_EQ(server.Get(3), nullptr);
  EXPECT_EQ(server.Get(4), nullptr);
  ASSERT_NE(server.Get(5), nullptr);
  EXPECT_EQ(server.Get(5)->GetNumber(), 5);
  const TAttrSelectionContext& back = *server.Get(2);
  EXPECT_EQ(back.GetKind(), 1);
  EXPECT_EQ(back.GetCondition(), 7u);
  EXPECT_EQ(TAtomString::GetValue(static_cast<const TAtomString*>(back.GetFirstValue())), "a");
  EXPECT_EQ(TAtomString::GetValue(static_cast<const TAtomString*>(back.GetSecondValue())), "z");
  EXPECT_TRUE(TCustomValue::IsEqual(back.GetAttr(), ctx.GetAttr()));
  EXPECT_TRUE(TCustomValue::IsEqual(back.GetMarkAttr(), ctx.GetMarkAttr()));
  EXPECT_TRUE(TCustomValue::IsEqual(back.GetObjectAddr(), ctx.GetObjectAddr()));
  EXPECT_EQ(back.GetText(), "t");
  // The test sets no tag anywhere, so the 2 goes with the bounds the context was given.
  EXPECT_EQ(back.GetBoundTag(), 2);
  EXPECT_EQ(server.Get(1)->GetBoundTag(), 0);  // no bounds, no tag
  TObjectPtr again(server.Save());
  // Comparing the second save with the first covers the remaining fields and the empty slots in
  // one step.
  EXPECT_TRUE(CellsEqual(again.get(), saved.get()));
}

TEST_F(DSSelectionTest, ChangedMarksFollowRealChangesOnly) {
  TASCList list;
  TAttrSelectionContext ctx(&list, OrderAttr(fx.OrderName));
  EXPECT_TRUE(list.IsChanged());
  // Entering the context already marked the list as changed. The marks are cleared so that the
  // next checks see just the setters' effect.
  list.ClearChanged(false);
  ctx.SetKind(0);
  ctx.SetCondition(0);
  ctx.SetText("");
  EXPECT_FALSE(list.IsChanged()) << "setting the same values changes nothing";
  ctx.SetFirstValue(Str("x"));
  EXPECT_TRUE(ctx.IsChanged());
  list.ClearChanged(false);
  // A different atom object with the same text. The setter has to compare the values and not the
  // pointers for this to count as no change.
  ctx.SetFirstValue(Str("x"));
  EXPECT_FALSE(list.IsChanged());
  ctx.SetOwnerList(nullptr);
  EXPECT_TRUE(list.IsChanged()) << "a context leaving the list changes it";
  EXPECT_EQ(ctx.GetNumber(), 0);

  TDSAttrOptions options;
  options.Add(std::make_unique<TDSAttrOption>(OrderAttr(fx.OrderName)));
  EXPECT_TRUE(options.IsChanged());
  options.SetChanged(false);
  // Options are indexed from 0, unlike contexts, which are numbered from 1. A change in one item
  // shows in the container's own mark.
  options.GetItem(0).SetFirstFlag(true);
  EXPECT_TRUE(options.IsChanged());

  TDSSortingProps sorting;
  // The flag of new sorting properties starts as true, so setting it to true is no change and
  // setting it to false is one.
  sorting.SetFlag(true);
  EXPECT_FALSE(sorting.IsChanged());
  sorting.SetFlag(false);
  EXPECT_TRUE(sorting.IsChanged());
}

TEST_F(DSSelectionTest, OptionRecordsWriteOptionalFieldsOnlyWhenSetAndRoundTrip) {
  TDSAttrOptions options;
  // Find needs a class and throws without one, as the end of this test shows. Saving doesn't write
  // the class, so `back` is given it again before loading.
  options.SetClass(OM(fx.Order));
  options.Add(std::make_unique<TDSAttrOption>(OrderAttr(fx.OrderName)));
  TDSAttrOption& full = options.Add(std::make_unique<TDSAttrOption>(OrderAttr(fx.OrderClient)));
  full.SetFirstFlag(true);
  full.SetValue(Str("v"));
  full.SetSecondFlag(true);

  TObjectPtr saved(options.Save());
  TObjMaker record(const_cast<PCell>(saved.get()), false);
  // Record fields count from 1, so this is item 0. Field 2, the first flag, is written even when
  // false, while the value in field 3 and the second flag in field 4 are left out unless set.
  record.Enter(1);
  EXPECT_NE(record.GetCell(2), nullptr);
  EXPECT_FALSE(record.GetBool(2));
  EXPECT_EQ(record.GetCell(3), nullptr);
  EXPECT_EQ(record.GetCell(4), nullptr);
  record.Leave();
  record.Enter(2);
  EXPECT_TRUE(record.GetBool(4));
  ASSERT_NE(record.GetCell(3), nullptr);
  EXPECT_EQ(GetCellType(record.GetCell(3)), 0) << "the value is an atom cell";
  record.Leave();

  TDSAttrOptions back;
  back.SetClass(OM(fx.Order));
  back.LoadFromCell(saved.get());
  EXPECT_FALSE(back.IsChanged());
  ASSERT_EQ(back.GetCount(), 2);
  TDSAttrOption* found = back.Find(*OrderAttr(fx.OrderClient));
  ASSERT_NE(found, nullptr);
  EXPECT_TRUE(found->GetFirstFlag());
  EXPECT_TRUE(found->GetSecondFlag());
  EXPECT_EQ(TAtomString::GetValue(static_cast<const TAtomString*>(found->GetValue())), "v");
  TObjectPtr again(back.Save());
  EXPECT_TRUE(CellsEqual(again.get(), saved.get()));

  TDSAttrOptions classless;
  try {
    // FAIL() records the failure and returns from the test, so reaching it can't be mistaken for
    // the expected exception.
    classless.Find(*OrderAttr(fx.OrderName));
    FAIL();
  } catch (const EKxException& e) {
    EXPECT_EQ(std::string(e.what()), kClassNotGiven);
  }
}

TEST_F(DSSelectionTest, RebindingKeepsWhatTheNewClassResolvesAndRemovesTheRest) {
  TDSAttrOptions options;
  options.SetClass(OM(fx.Order));
  options.Add(std::make_unique<TDSAttrOption>(OrderAttr(fx.OrderName)));
  options.Add(std::make_unique<TDSAttrOption>(std::make_unique<TOMAttrAddr>(fx.Client->IDT, fx.ClientName->IDA, 0)));
  options.Add(std::make_unique<TDSAttrOption>(OrderAttr(fx.OrderClient)));
  // Adding options marks the container as changed. The mark is cleared so that the check below
  // answers for the rebinding alone.
  options.SetChanged(false);
  // A descendant holds every attribute of its ancestor: the addresses move to it.
  options.SetClass(OM(fx.SubOrder));
  EXPECT_TRUE(options.IsChanged());
  ASSERT_EQ(options.GetCount(), 2) << "the client's attribute does not resolve in a sub-order";
  // The class part of the address becomes the sub-order while the attribute part stays. The order
  // is kept too: the client attribute of the order was third and is now item 1.
  EXPECT_EQ(options.GetItem(0).GetAttr()->IDT, fx.SubOrder->IDT);
  EXPECT_EQ(options.GetItem(0).GetAttr()->IDA, fx.OrderName->IDA);
  EXPECT_EQ(options.GetItem(1).GetAttr()->IDA, fx.OrderClient->IDA);
  // The class of the client has neither.
  options.SetClass(OM(fx.Client));
  EXPECT_EQ(options.GetCount(), 0);
}

TEST_F(DSSelectionTest, SortingPropertiesRoundTripAndAskingForAnUnknownAttributeAddsAnEntry) {
  TDSSortingProps sorting;
  sorting.SetDefaultAttr(OrderAttr(fx.OrderName));
  sorting.SetChanged(false);
  // FindProp just looks and returns -1 for an unknown attribute, whereas GetProp adds an entry
  // with a false flag. Calling GetProp to test for presence would therefore change the object.
  EXPECT_EQ(sorting.FindProp(*OrderAttr(fx.OrderX)), -1);
  TDSAttrProp& prop = sorting.GetProp(*OrderAttr(fx.OrderX));
  EXPECT_FALSE(prop.GetFlag());
  EXPECT_TRUE(sorting.IsChanged());
  EXPECT_EQ(&sorting.GetProp(*OrderAttr(fx.OrderX)), &prop);
  sorting.GetProp(*OrderAttr(fx.OrderClient)).SetFlag(true);

  TObjectPtr saved(sorting.Save());
  TDSSortingProps back;
  back.LoadFromCell(saved.get());
  ASSERT_EQ(back.GetPropCount(), 2);
  EXPECT_EQ(back.FindProp(*OrderAttr(fx.OrderX)), 0);
  EXPECT_FALSE(back.GetPropAt(0).GetFlag());
  EXPECT_TRUE(back.GetPropAt(1).GetFlag());
  EXPECT_TRUE(back.GetFlag());
  EXPECT_TRUE(TCustomValue::IsEqual(back.GetDefaultAttr(), sorting.GetDefaultAttr()));
  EXPECT_EQ(back.GetSecondAttr(), nullptr);

  // An entry without an address is skipped; a record without field 3 reads the flag as false.
  TObjMaker record(CloneCell(saved.get()), true);
  // Deleting with false leaves the later fields in place, so the entries are still under field 4.
  // One Leave undoes the whole two-step path, and Load starts from the root again.
  record.DeleteField(3, false);
  record.EnterPath({4, 1}, true);
  record.DeleteField(1, false);
  record.Leave();
  TDSSortingProps skipped;
  skipped.Load(record);
  // The missing flag reads as false although a new object starts with true, so loading has to
  // assign it explicitly and not keep the old value.
  EXPECT_FALSE(skipped.GetFlag());
  ASSERT_EQ(skipped.GetPropCount(), 1);
  // The entry that is left was the second one, the one with the true flag, and it has moved up to
  // index 0.
  EXPECT_TRUE(skipped.GetPropAt(0).GetFlag());

  // Rebinding must reach both the default attribute and the entries. The mark is cleared first so
  // that it answers for this call alone.
  sorting.SetChanged(false);
  sorting.Rebind(fx.om.GetType(fx.SubOrder->IDT)->GetAddr());
  EXPECT_TRUE(sorting.IsChanged());
  EXPECT_EQ(sorting.GetDefaultAttr()->IDT, fx.SubOrder->IDT);
  EXPECT_EQ(sorting.GetPropAt(1).GetAttr()->IDT, fx.SubOrder->IDT);
}

// Damaged records from the twin or a form resource: a clear error, and the object keeps its content.
TEST_F(DSSelectionTest, DamagedRecordsAreRefusedAndChangeNothing) {
  auto addrCell = [&](const TOMAddr& a) { return TCustomValue::SaveToCell(&a); };
  struct TCase {
    const char* What;
    // The damage is done with the maker at the root, and each function leaves the fields it
    // entered, because Load reads from the maker's current place.
    std::function<void(TObjMaker&)> Damage;  // on a record holding one good entry at field 1
  };
  // Each case spoils one field of a record that would otherwise load: a wrong cell type, a cell of
  // the wrong length, a value out of range, the wrong kind of address, or a number where a slot's
  // record belongs.
  const TCase contextCases[] = {
      {"kind as text", [](TObjMaker& r) { r.EnterPath({1}, true), r.SetStr(1, "x"), r.Leave(); }},
      {"kind too short", [](TObjMaker& r) { r.EnterPath({1}, true), r.SetCell(1, CreateCell(CELL_INT, "\x01", 1)), r.Leave(); }},
      {"kind past 7", [](TObjMaker& r) { r.EnterPath({1}, true), r.SetInt(1, 8), r.Leave(); }},
      {"attribute field holds an object address",
       [&](TObjMaker& r) { r.EnterPath({1}, true), r.SetCell(4, addrCell(*TOMDObjAddr::Create(1))), r.Leave(); }},
      {"attribute field holds an integer", [](TObjMaker& r) { r.EnterPath({1}, true), r.SetInt(4, 1), r.Leave(); }},
      {"value holds no atom", [](TObjMaker& r) { r.EnterPath({1}, true), r.SetCell(6, CreateCell(0, "\x7f", 1)), r.Leave(); }},
      {"nested record for the text", [](TObjMaker& r) { r.EnterPath({1, 9, 1, 1}, true), r.SetInt(1, 1), r.Leave(); }},
      {"slot far past the list holds a number", [](TObjMaker& r) { r.SetInt(100000, 1); }},
  };
  for (const TCase& c : contextCases) {
    TASCList list;
    TAttrSelectionContext mine(&list, OrderAttr(fx.OrderName));
    TObjMaker record;
    // Saving the context under field 1 gives the record the same shape as a saved list, with the
    // context in slot 1.
    record.Enter(1);
    mine.SaveTo(record);
    record.Leave();
    c.Damage(record);
    EXPECT_THROW(list.Load(record), EKxException) << c.What;
    EXPECT_EQ(list.GetCount(), 1) << c.What;
    // The same context object must still be in slot 1. An equal copy would mean the list had been
    // rebuilt, and the case with slot 100000 must not have grown it.
    EXPECT_EQ(list.Get(1), &mine) << c.What;
  }

  const TCase optionCases[] = {
      {"option without a record", [](TObjMaker& r) { r.SetInt(2, 1); }},
      {"flag as integer", [](TObjMaker& r) { r.EnterPath({1}, true), r.SetInt(2, 1), r.Leave(); }},
      {"address as text", [](TObjMaker& r) { r.EnterPath({1}, true), r.SetStr(1, "a"), r.Leave(); }},
  };
  for (const TCase& c : optionCases) {
    TDSAttrOptions options;
    options.SetClass(OM(fx.Order));
    options.Add(std::make_unique<TDSAttrOption>(OrderAttr(fx.OrderName)));
    TObjMaker record(options.Save(), true);
    c.Damage(record);
    // The second option is added after the record was saved. The record doesn't have it, so a load
    // that cleared or replaced the items before failing would show in the count of 2.
    options.Add(std::make_unique<TDSAttrOption>(OrderAttr(fx.OrderX)));
    EXPECT_THROW(options.Load(record), EKxException) << c.What;
    EXPECT_EQ(options.GetCount(), 2) << c.What;
  }

  TDSSortingProps sorting;
  sorting.SetDefaultAttr(OrderAttr(fx.OrderName));
  TObjMaker bad;
  // A variable's address is a valid address but not one of an attribute, so field 1 must be
  // checked for the exact kind.
  bad.SetCell(1, addrCell(TOMVarAddr(3)));
  EXPECT_THROW(sorting.Load(bad), EKxException);
  TObjMaker badEntries;
  // Field 4 has to be a record of entries, and here it is a plain integer. Neither failed load may
  // disturb the default attribute checked below.
  badEntries.SetInt(4, 1);
  EXPECT_THROW(sorting.Load(badEntries), EKxException);
  ASSERT_NE(sorting.GetDefaultAttr(), nullptr);
  EXPECT_EQ(sorting.GetDefaultAttr()->IDA, fx.OrderName->IDA);
  TCellPtr notARecord(MakeIntCell(1));
  EXPECT_THROW(sorting.LoadFromCell(notARecord.get()), EKxException);
}

}  // namespace
}  // namespace kx

namespace kx {
namespace {

// Uppercases the dump so that it can be compared with the literals in this test. The cast to
// unsigned char is needed because toupper is undefined for negative char values.
std::string SelectionHex(const TCell* c) {
  std::string s = CellToHex(c);
  for (char& ch : s) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return s;
}

// The option and sorting records byte for byte (doc/ds_records.md).
TEST(DSRecordBytes, OptionAndSortingRecordsArePinned) {
  // This test runs without the fixture, so it registers the address classes itself. The addresses
  // are plain numbers and need no object model, and no class is set because adding and saving work
  // without one.
  RegisterOMAddrClasses();
  TDSAttrOptions options;
  options.Add(std::make_unique<TDSAttrOption>(std::make_unique<TOMAttrAddr>(37, 6, 0)));
  TObjectPtr saved(options.Save());
  EXPECT_EQ(SelectionHex(saved.get()), 
            "3E0000640C00000004000000080000FE140000000C0000FE20000000"  // container, root NODE, option NODE
            "360000001600000A0200000000002500000006000000000000000800000500000000"  // address (37, 6, 0), false
  );
  TDSSortingProps sorting;
  // Element 2 and a true flag here, against element 0 and a false flag above, so the two records
  // pin both values of the flag and an element other than zero.
  sorting.GetProp(TOMAttrAddr(37, 6, 2)).SetFlag(true);
  TObjectPtr sortingSaved(sorting.Save());
  EXPECT_EQ(SelectionHex(sortingSaved.get()), 
            "5A0000640C00000004000000140000FE00000000000000002000000028000000"  // fields 1, 2 empty; 3; 4
            "08000005FFFFFFFF080000FE300000000C0000FE3C000000520000001600000A02000000000025000000"
            "060000000200000008000005FFFFFFFF"  // flag true; entry: address (37, 6, 2), flag true
  );
}

}  // namespace
}  // namespace kx
