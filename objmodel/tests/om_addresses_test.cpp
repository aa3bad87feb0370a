#include "objmodel/om_addresses.h"

#include <gtest/gtest.h>

#include "foundation/cells.h"
#include "platform/tests/error_text.h"

namespace kx {
namespace {

using testing::MessageOf;

class OMAddresses : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterAtomCellClasses();
    RegisterOMAddrClasses();
  }
};

std::string Hex(const TCell* c) { return CellToHex(c); }

TGUID CountingGuid() {
  TGUID g;
  for (uint8_t i = 0; i < 16; ++i) g.Bytes[i] = i;
  return g;
}

// Each address class's name, parent, value class and id: a value cell names its class by the id, and the
// registry makes that class again from it.
TEST_F(OMAddresses, ClassNamesParentsAndValueClassIdsArePinned) {
  struct Case {
    const TClassInfo& Class;
    const TValueClass* Value;  // none for the shapes that are never stored
    const char* Name;
    const char* Parent;
    int Id;
  };
  const Case cases[] = {
      {TOMAddr::StaticClass(), nullptr, "TOMAddr", "TCustomValue", 0},
      {TOMPathAddr::StaticClass(), nullptr, "TOMPathAddr", "TOMAddr", 0},
      {TOMTypeAddr::StaticClass(), &TOMTypeAddr::Class, "TOMTypeAddr", "TOMPathAddr", 1},
      {TOMAttrAddr::StaticClass(), &TOMAttrAddr::Class, "TOMAttrAddr", "TOMTypeAddr", 2},
      {TOMSocketAddr::StaticClass(), &TOMSocketAddr::Class, "TOMSocketAddr", "TOMAttrAddr", 3},
      {TOMFormAddrOld::StaticClass(), &TOMFormAddrOld::Class, "TOMFormAddrOld", "TOMAddr", 4},
      {TOMDObjAddr::StaticClass(), &TOMDObjAddr::Class, "TOMDObjAddr", "TOMAddr", 5},
      {TOMVarAddr::StaticClass(), &TOMVarAddr::Class, "TOMVarAddr", "TOMAddr", 6},
      {TOMFormAddr::StaticClass(), &TOMFormAddr::Class, "TOMFormAddr", "TOMAddr", 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(c.Class.Name(), c.Name);
    ASSERT_NE(c.Class.Parent(), nullptr);
    EXPECT_EQ(c.Class.Parent()->Name(), c.Parent);
    if (!c.Value) continue;
    EXPECT_EQ(c.Value->Name, c.Name);
    EXPECT_EQ(c.Value->ClassId, c.Id);
    EXPECT_EQ(FindValueClass(static_cast<uint8_t>(c.Id)), c.Value);
    std::unique_ptr<TCustomValue> made = c.Value->Construct();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(&made->ClassType(), &c.Class);
    EXPECT_EQ(&made->ValueClass(), c.Value);
  }
}

// One value cell of each class, byte for byte, read back through the registry as the same class and
// an equal value.
TEST_F(OMAddresses, ValueCellsArePinnedAndReadBackThroughTheRegistry) {
  TOMAttrAddr attr(7, 5, 2);
  attr.AddStep(3, 0);
  TOMFormAddrOld formOld(7, 2);
  formOld.Text = "ab";
  struct Case {
    std::unique_ptr<TOMAddr> Value;
    const char* Hex;
  };
  Case cases[] = {
      // size 14, type 10 | class 1 | text length 0 | 0 steps | IDT 7
      {std::make_unique<TOMTypeAddr>(7), "0e00000a" "01" "00000000" "00" "07000000"},
      // class 2 | text 0 | 1 step (IDA 3, Elem 0) | IDT 7 | IDA 5 | Elem 2
      {attr.Clone(), "1e00000a" "02" "00000000" "01" "0300000000000000" "07000000" "05000000" "02000000"},
      // class 3: the attribute address's data; IDS is not stored
      {std::make_unique<TOMSocketAddr>(7, 5, 9), "1600000a" "03" "00000000" "00" "07000000" "05000000" "00000000"},
      // class 4 | text "ab" | IDT 7 | Index 2
      {formOld.Clone(), "1300000a" "04" "02000000" "6162" "07000000" "02000000"},
      // class 5 | text 0 | Reserved 0 | 8 bytes of data address: object 0x1234, relation 0
      {TOMDObjAddr::Create(0x1234), "1900000a" "05" "00000000" "00000000" "08000000" "3412000000000000"},
      // class 6 | text 0 | VarID 300
      {std::make_unique<TOMVarAddr>(300), "0d00000a" "06" "00000000" "2c010000"},
      // class 10 | text 0 | IDT 7 | UIDF in memory order
      {std::make_unique<TOMFormAddr>(7, CountingGuid()),
       "1d00000a" "0a" "00000000" "07000000" "000102030405060708090a0b0c0d0e0f"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.Value->ClassName());
    TCellPtr cell(TCustomValue::SaveToCell(c.Value.get()));
    EXPECT_EQ(Hex(cell.get()), c.Hex);
    std::unique_ptr<TCustomValue> back = CreateCustomValueFromCell(cell.get());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->ClassName(), c.Value->ClassName());
    EXPECT_TRUE(TCustomValue::IsEqual(back.get(), c.Value.get()));
    EXPECT_EQ(Hex(TCellPtr(TCustomValue::SaveToCell(back.get())).get()), c.Hex);
  }
}

TEST_F(OMAddresses, SocketAddressReadsBackInvalid) {
  TOMSocketAddr socket(7, 5, 9);
  EXPECT_TRUE(socket.IsValid());
  TCellPtr cell(TCustomValue::SaveToCell(&socket));
  std::unique_ptr<TCustomValue> back = CreateCustomValueFromCell(cell.get());
  auto* read = dynamic_cast<TOMSocketAddr*>(back.get());
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->IDS, 0);
  EXPECT_FALSE(read->IsValid());
  EXPECT_FALSE(IsValidOMAddr(read));
  EXPECT_TRUE(read->IsEqualData(socket));  // IDS is not compared
}

TEST_F(OMAddresses, TextsAndValidity) {
  TOMTypeAddr type(7);
  type.AddStep(5, 0);
  type.AddStep(7, 2);
  EXPECT_EQ(type.GetText(), "TypeAddr: IDT=7, [A=5, A=7:2] ()");
  EXPECT_EQ(TOMAttrAddr(7, 5, 0).GetText(), "AttrAddr: IDT=7, IDA=5, Elem=0 ()");
  EXPECT_EQ(TOMFormAddrOld(3, 4).GetText(), "Formddr: IDT=3, Index=4");
  EXPECT_EQ(TOMFormAddr(3, CountingGuid()).GetText(),
            "Formddr: IDT=3, UIDF={03020100-0504-0706-0809-0A0B0C0D0E0F} ()");
  EXPECT_EQ(TOMDObjAddr::Create(12)->GetText(), "DObjAddr: 12 ");

  TOMVarAddr none;
  EXPECT_TRUE(none.IsEmpty());
  EXPECT_EQ(none.GetText(), "TOMVarAddr: 0");
  EXPECT_FALSE(none.IsValid());
  {
    TScopedOMVarNameFunc names([](const TOMAddr&) { return std::string("Итог"); });
    EXPECT_EQ(TOMVarAddr(4).GetText(), "TOMVarAddr: \"Итог\" (4)");
  }

  EXPECT_FALSE(TOMFormAddr(3, TGUID{}).IsValid());
  EXPECT_TRUE(TOMFormAddr(3, CountingGuid()).IsValid());
  EXPECT_FALSE(TOMFormAddrOld(3, 0).IsValid());
  EXPECT_FALSE(TOMAttrAddr(0, 5, 0).IsValid());
  EXPECT_FALSE(TOMDObjAddr().IsValid());
  EXPECT_TRUE(TOMDObjAddr::Create(1)->IsValid());
  EXPECT_FALSE(IsValidOMAddr(nullptr));

  TOMTypeAddr text(7);
  text.Text = "Персона";
  TCellPtr cell(TCustomValue::SaveToCell(&text));
  auto back = TCustomValue::CreateFromCell<TOMTypeAddr>(cell.get());
  EXPECT_TRUE(back->IsText);
  EXPECT_TRUE(back->IsValid());
  EXPECT_FALSE(IsValidOMAddr(back.get()));
  EXPECT_TRUE(back->IsEqualData(TOMTypeAddr(7)));  // Text is not compared
}

TEST_F(OMAddresses, ConversionsWithTheConstructorsAddresses) {
  TSocketAddr socket(40, 8, 2);
  socket.AddStep(5, 0);
  socket.AddStep(6, 0);
  std::unique_ptr<TOMSocketAddr> om = TOMSocketAddr::FromMetaAddr(socket);
  EXPECT_EQ(om->IDT, 40);
  EXPECT_EQ(om->Path, (std::vector<TOMStep>{{5, 0}, {6, 0}}));
  EXPECT_EQ(om->IDA, 8);
  EXPECT_EQ(om->IDS, 2);
  om->Path[1].Elem = 3;  // elements are dropped going back
  std::unique_ptr<TSocketAddr> again = om->ToMetaAddr();
  EXPECT_TRUE(again->IsEqual(&socket));
  EXPECT_EQ(again->GetPath()->GetItem(2).IDA, 6);
}

TEST_F(OMAddresses, AssignCopiesWhatTheClassesShare) {
  TOMSocketAddr socket(7, 5, 9);
  socket.Text = "t";
  TOMAttrAddr attr;
  attr.Assign(socket);
  EXPECT_EQ(attr.IDA, 5);
  EXPECT_EQ(attr.Text, "t");
  TOMVarAddr var;
  var.Assign(socket);  // only the base fields
  EXPECT_EQ(var.Text, "t");
  EXPECT_EQ(var.VarID, 0);
  auto d = TOMDObjAddr::Create(77);
  d->Reserved = 3;
  TOMDObjAddr copy;
  copy.Assign(*d);
  EXPECT_EQ(copy.Reserved, 3);
  EXPECT_TRUE(copy.IsEqualData(*d));
}

TEST_F(OMAddresses, PathIsLimitedTo255Steps) {
  TOMTypeAddr t(1);
  t.SetStepCount(255);
  EXPECT_EQ(t.GetStep(255), (TOMStep{0, 0}));
  EXPECT_THROW(t.AddStep(1, 0), EKxException);
  EXPECT_THROW(t.GetStep(256), EKxException);
}

// Damaged value cells: lengths and counts beyond the payload are refused, nothing is read outside.
TEST_F(OMAddresses, DamagedCellsAreRefused) {
  const char* damaged[] = {
      "0e00000a" "01" "ffffff7f" "00" "07000000",  // text length beyond the payload
      "0e00000a" "01" "ffffffff" "00" "07000000",  // negative text length
      "0e00000a" "01" "00000000" "05" "07000000",  // 5 steps in 4 bytes
      "0a00000a" "06" "00000000" "2c",             // VarID cut short
      "1900000a" "05" "00000000" "00000000" "09000000" "3412000000000000",  // data address size 9
      "1900000a" "05" "00000000" "00000000" "04000000" "3412000000000000",  // a data address of 4 bytes
  };
  for (const char* hex : damaged) {
    SCOPED_TRACE(hex);
    TCellPtr cell(HexToCell(hex));
    EXPECT_THROW(CreateCustomValueFromCell(cell.get()), EKxException);
  }
}

TEST_F(OMAddresses, AddrMakerCachesAddressesByField) {
  TObjAddrMaker maker(TObjMaker::CreateWith, true, CELL_OBJECT, true);
  EXPECT_EQ(maker.GetAddr(1), nullptr);
  TOMAttrAddr attr(7, 5, 2);
  maker.SetAddr(2, &attr);
  TOMAddr* got = maker.GetAddr(2);
  ASSERT_NE(got, nullptr);
  EXPECT_TRUE(got->IsEqualData(attr));
  EXPECT_EQ(maker.GetAddr(2), got);  // cached
  maker.ForgetAddr(2);
  TOMAddr* reread = maker.GetAddr(2);
  EXPECT_TRUE(TCustomValue::IsEqual(reread, &attr));

  TOMAttrAddr other(8, 1, 0);
  maker.SetAddr(2, &other);
  EXPECT_EQ(maker.GetAddr(2), reread);  // the cached object took the new value
  EXPECT_EQ(static_cast<TOMAttrAddr*>(maker.GetAddr(2))->IDT, 8);
  maker.SetAddr(2, nullptr);
  EXPECT_EQ(maker.GetAddr(2), nullptr);

  maker.SetCell(3, MakeIntCell(5));
  EXPECT_THROW(maker.GetAddr(3), EKxException);  // not a value cell of an address
  TOMVarAddr var(4);
  maker.SetAddr(4, &var);
  maker.ForgetAddr(4);
  EXPECT_EQ(static_cast<TOMVarAddr*>(maker.GetAddr(4))->VarID, 4);
}

}  // namespace
}  // namespace kx
