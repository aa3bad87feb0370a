// Form load options over a small object model: the tree built from the class hierarchy, which form an
// object's class gets, forbidden kinds, the saved form (bytes pinned), loading again after the model
// changed, and damaged saved forms refused without touching the tree.
#include "scenario/form_load_options.h"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>

#include "foundation/obj_container.h"
#include "foundation/startup.h"
#include "objmodel/om_entities.h"
#include "objmodel/tests/test_constructor.h"
#include "objmodel/tests/test_declaration.h"
#include "platform/clock.h"
#include "platform/tests/error_text.h"
#include "platform/tests/temp_folder.h"
#include "values/component_saver.h"

namespace kx {
namespace {

using kx::testing::MessageOf;

std::string HexOf(const TCell* c) {
  std::string s = CellToHex(c);
  for (char& ch : s) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return s;
}

std::string Saved(const TFormLoadOptions& options) {
  TCellPtr cell(options.SaveToCell());
  return HexOf(cell.get());
}

TGUID GuidOf(uint8_t fill) {
  TGUID g;
  for (uint8_t& b : g.Bytes) b = fill;
  return g;
}

std::unique_ptr<TOMFormAddr> Form(int32_t idt, uint8_t fill) { return std::make_unique<TOMFormAddr>(idt, GuidOf(fill)); }

// The model of objmodel's tests ("Персона" 32 <- "Сотрудник" 33, "Удаленный" 34 deleted) with
// "Клиент" 35 under "Персона" and "Менеджер" 36 under "Сотрудник":
//   Персона -> Сотрудник -> Менеджер
//           -> Клиент
class FormLoadOptionsTest : public ::testing::Test {
 protected:
  FormLoadOptionsTest() : constructor(td.Decl.get()) {
    RegisterOMAddrClasses();
    RegisterFormLoadOptionsUnit(startup);
    client = testing::AddTestType(*td.Decl, "Клиент"_cp, tkClass, td.Person);
    manager = testing::AddTestType(*td.Decl, "Менеджер"_cp, tkClass, td.Employee);
    GetOMGlobal().Init(1);
  }
  ~FormLoadOptionsTest() override { GetOMGlobal().Done(); }
  static TOMTypeAddr Addr(const TType* type) { return TOMTypeAddr(type->IDT); }

  TStartup startup;
  testing::TempFolder tmp;
  testing::TTestDeclaration td;
  testing::TTestConstructor constructor;
  platform::TFixedClock clock{{2026, 12, 12, 10, 0, 0}};
  TScopedMetaConstructor useConstructor{&constructor};
  platform::TScopedClock useClock{&clock};
  TType* client = nullptr;
  TType* manager = nullptr;
  TOMTypeAddr person{32}, employee{33}, deleted{34}, clientAddr{35}, managerAddr{36};
};

TEST_F(FormLoadOptionsTest, ATreeForAClassCoversItsSubtreeAndStartsEmpty) {
  ASSERT_EQ(client->IDT, 35);
  ASSERT_EQ(manager->IDT, 36);
  TFormLoadOptions blank;
  EXPECT_TRUE(blank.IsEmpty());
  EXPECT_EQ(blank.ClassAddr(), nullptr);

  TFormLoadOptionsPtr tree = TFormLoadOptions::CreateForClass(person);
  EXPECT_TRUE(tree->IsEmpty());
  ASSERT_EQ(tree->ChildCount(), 2);  // direct subclasses in the model's order
  EXPECT_EQ(tree->Child(0)->ClassAddr()->IDT, 33);
  EXPECT_EQ(tree->Child(1)->ClassAddr()->IDT, 35);
  ASSERT_EQ(tree->Child(0)->ChildCount(), 1);
  EXPECT_EQ(tree->Find(managerAddr), tree->Child(0)->Child(0));
  EXPECT_EQ(tree->Find(person), tree.get());
  EXPECT_EQ(tree->Find(deleted), nullptr);
  for (int32_t kind = 0; kind < kFormKindCount; ++kind) {
    EXPECT_TRUE(tree->IsFormKindAllowed(deleted, kind));  // not in the tree
    EXPECT_TRUE(tree->IsFormKindAllowed(managerAddr, kind));
    EXPECT_EQ(tree->FindForm(managerAddr, kind), nullptr);
  }
  EXPECT_TRUE(tree->ListForbiddenClasses(1).empty());
  for (int32_t kind : {-1, kFormKindCount}) {  // also for a class without a node
    const std::string text = std::string("Неверный вид формы: "_cp) + std::to_string(kind);
    EXPECT_EQ(MessageOf([&] { tree->IsFormKindAllowed(deleted, kind); }), text);
    EXPECT_EQ(MessageOf([&] { tree->FindForm(deleted, kind); }), text);
    EXPECT_EQ(MessageOf([&] { tree->ListForbiddenClasses(kind); }), text);
  }
}

TEST_F(FormLoadOptionsTest, TheMostSpecificClassWithAFormWins) {
  TFormLoadOptionsPtr tree = TFormLoadOptions::CreateForClass(person);
  tree->Forms().SetForm(1, Form(32, 0xA1));
  EXPECT_FALSE(tree->IsEmpty());
  // No form for "Сотрудник" or "Менеджер": the ancestor's form answers for them.
  EXPECT_EQ(tree->FindForm(employee, 1), tree->Forms().GetForm(1));
  EXPECT_EQ(tree->FindForm(managerAddr, 1), tree->Forms().GetForm(1));
  tree->Find(employee)->Forms().SetForm(1, Form(33, 0xB2));
  const TOMFormAddr* employeeForm = tree->Find(employee)->Forms().GetForm(1);
  EXPECT_EQ(tree->FindForm(managerAddr, 1), employeeForm);
  EXPECT_EQ(tree->FindForm(employee, 1), employeeForm);
  EXPECT_EQ(tree->FindForm(clientAddr, 1), tree->Forms().GetForm(1));
  EXPECT_EQ(tree->FindForm(person, 1), tree->Forms().GetForm(1));
  // A class outside the tree's class, and another kind, get no form.
  EXPECT_EQ(tree->FindForm(deleted, 1), nullptr);
  EXPECT_EQ(tree->FindForm(TOMTypeAddr(kIdtStandardClass), 1), nullptr);
  EXPECT_EQ(tree->FindForm(managerAddr, 0), nullptr);
}

TEST_F(FormLoadOptionsTest, AForbiddenSlotIsNotAllowedHasNoFormAndIsListed) {
  TFormLoadOptionsPtr tree = TFormLoadOptions::CreateForClass(person);
  TClassSpecForms& forms = tree->Find(employee)->Forms();
  forms.SetForm(2, Form(33, 0xC3));
  forms.SetAllowed(2, false);  // the form gives way to the marker
  EXPECT_FALSE(forms.IsAllowed(2));
  EXPECT_EQ(forms.GetForm(2), nullptr);
  EXPECT_FALSE(tree->IsEmpty());  // the marker is a choice
  EXPECT_FALSE(tree->IsFormKindAllowed(employee, 2));
  EXPECT_TRUE(tree->IsFormKindAllowed(managerAddr, 2));  // the subclass has its own slot
  EXPECT_EQ(tree->FindForm(employee, 2), nullptr);
  tree->Forms().SetAllowed(2, false);
  TTypeAddrList listed = tree->ListForbiddenClasses(2);
  ASSERT_EQ(listed.size(), 2u);  // node before its children
  EXPECT_EQ(listed[0]->IDT, 32);
  EXPECT_EQ(listed[1]->IDT, 33);
  listed[0]->IDT = 99;  // copies: the tree keeps its own
  EXPECT_EQ(tree->ClassAddr()->IDT, 32);
  EXPECT_TRUE(tree->ListForbiddenClasses(3).empty());
  // Allowing again empties the slot; allowing an allowed slot keeps its form.
  forms.SetAllowed(2, true);
  EXPECT_TRUE(tree->IsFormKindAllowed(employee, 2));
  EXPECT_EQ(forms.GetForm(2), nullptr);
  forms.SetForm(2, Form(33, 0xC4));
  forms.SetAllowed(2, true);
  ASSERT_NE(forms.GetForm(2), nullptr);
  EXPECT_EQ(forms.GetForm(2)->UIDF, GuidOf(0xC4));
  tree->Forms().SetAllowed(2, true);
  forms.Clear();
  EXPECT_TRUE(tree->IsEmpty());
}

TEST_F(FormLoadOptionsTest, TheSavedFormIsPinnedByteForByte) {
  TFormLoadOptionsPtr tree = TFormLoadOptions::CreateForClass(employee);
  tree->Forms().SetForm(1, Form(33, 0x11));
  tree->Forms().SetAllowed(3, false);
  TCellPtr saved(tree->SaveToCell());
  // "Сотрудник" with a modification form and selection forbidden; its child "Менеджер" has no choices.
  EXPECT_EQ(HexOf(saved.get()),
            "E2000064" "0C000000" "04000000"                // 0: container of 226 bytes, root at 12
            "100000FE" "1C000000" "50000000" "9E000000"     // 12: root: class 28, slots 80, children 158
            "0C0000FE" "00000000" "28000000"                // 28: property record (sorted), one entry
            "0C0000FE" "34000000" "42000000"                // 40: entry: name 52, value 66
            "0E000008" "436C61737341646472" "00"            // 52: "ClassAddr"
            "0E00000A" "01" "00000000" "00" "21000000"      // 66: type address, no text, no path, IDT 33
            "140000FE" "00000000" "64000000" "00000000" "81000000"  // 80: slots 1..4 (kind 0..3)
            "1D00000A" "0A" "00000000" "21000000"           // 100: form address, IDT 33,
            "11111111111111111111111111111111"              //      its GUID
            "1D00000A" "0A" "00000000" "00000000"           // 129: the no-form marker: IDT 0,
            "00000000000000000000000000000000"              //      the null GUID
            "080000FE" "A6000000"                           // 158: children: 1 -> 166
            "080000FE" "AE000000"                           // 166: child: its class only
            "0C0000FE" "00000000" "BA000000"                // 174: property record
            "0C0000FE" "C6000000" "D4000000"                // 186: entry
            "0E000008" "436C61737341646472" "00"            // 198: "ClassAddr"
            "0E00000A" "01" "00000000" "00" "24000000");    // 212: IDT 36
  TObjMaker reader(saved.get(), false);
  reader.Enter(1);
  EXPECT_NE(TComponentSaver::FindValue(reader, "ClassAddr"), nullptr);
}

TEST_F(FormLoadOptionsTest, CloneAndLoadGiveTheSameTree) {
  TFormLoadOptionsPtr tree = TFormLoadOptions::CreateForClass(person);
  tree->Forms().SetForm(0, Form(32, 0x01));
  tree->Find(managerAddr)->Forms().SetForm(4, Form(36, 0x02));
  tree->Find(clientAddr)->Forms().SetAllowed(3, false);
  TFormLoadOptionsPtr copy = tree->Clone();
  EXPECT_EQ(Saved(*copy), Saved(*tree));
  ASSERT_NE(copy->FindForm(managerAddr, 4), nullptr);
  EXPECT_EQ(copy->FindForm(managerAddr, 4)->UIDF, GuidOf(0x02));
  EXPECT_EQ(copy->FindForm(employee, 0)->UIDF, GuidOf(0x01));
  EXPECT_FALSE(copy->IsFormKindAllowed(clientAddr, 3));
  // The copy is its own: changing it leaves the original.
  copy->Forms().Clear();
  EXPECT_NE(tree->Forms().GetForm(0), nullptr);
}

TEST_F(FormLoadOptionsTest, LoadingFollowsTheModelAddedAndDeletedClasses) {
  TFormLoadOptionsPtr tree = TFormLoadOptions::CreateForClass(person);
  tree->Find(employee)->Forms().SetForm(1, Form(33, 0x33));
  tree->Find(clientAddr)->Forms().SetForm(1, Form(35, 0x35));
  TCellPtr saved(tree->SaveToCell());

  // After saving: a class under "Менеджер" is added and "Клиент" is deleted.
  TType* added = testing::AddTestType(*td.Decl, "Стажер"_cp, tkClass, manager);
  client->Deleted = true;
  TFormLoadOptions loaded;
  loaded.LoadFromCell(saved.get());
  EXPECT_EQ(loaded.Find(clientAddr), nullptr);
  TFormLoadOptions* fresh = loaded.Find(Addr(added));
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(loaded.Find(managerAddr)->Child(0), fresh);
  EXPECT_FALSE(fresh->Forms().HasChoice());  // default choices
  EXPECT_EQ(loaded.FindForm(Addr(added), 1)->UIDF, GuidOf(0x33));  // the saved choice answers for it
  ASSERT_EQ(loaded.ChildCount(), 1);
}

// A saved form made field by field for the damaged cases.
using TWrite = std::function<void(TObjMaker&)>;
TCellPtr Record(const TWrite& write) {
  TObjMaker maker;
  write(maker);
  return TCellPtr(maker.ExtractObject(true));
}

PCell TypeCell(int32_t idt) {
  TOMTypeAddr address(idt);
  return TCustomValue::SaveToCell(&address);
}

void PutClass(TObjMaker& m, PCell value) {
  m.Enter(1);
  TComponentSaver::StoreValue(m, "ClassAddr", value);
  m.Leave();
}

// Records nested `levels` deep below a root of class "Персона" (children without classes).
TCellPtr Nested(int levels) {
  return Record([&](TObjMaker& m) {
    PutClass(m, TypeCell(32));
    for (int i = 0; i < levels; ++i) {
      m.Enter(3);
      m.Enter(1);
    }
    m.SetInt(5, 1);  // something at the bottom so the levels exist
  });
}

TEST_F(FormLoadOptionsTest, DamagedSavedFormsAreRefusedAndTheTreeStays) {
  TFormLoadOptionsPtr tree = TFormLoadOptions::CreateForClass(person);
  tree->Forms().SetForm(2, Form(32, 0x77));
  const std::string before = Saved(*tree);
  const std::string damaged(kFormLoadOptionsDamaged);
  struct Case {
    const char* what;
    TCellPtr cell;
    std::string error;  // empty: any system error
  };
  TOMFormAddr form(32, GuidOf(1));
  std::vector<Case> cases;
  cases.push_back({"no cell", nullptr, damaged});
  cases.push_back({"not a container", TCellPtr(MakeIntCell(1)), damaged});
  cases.push_back({"forms field not a record", Record([](TObjMaker& m) { m.SetInt(2, 7); }), damaged});
  cases.push_back({"slot a text", Record([](TObjMaker& m) { m.EnterPath({2}, true); m.SetStr(1, "x"); }), damaged});
  cases.push_back({"slot a type address",
                   Record([](TObjMaker& m) { m.EnterPath({2}, true); m.SetCell(4, TypeCell(32)); }),
                   std::string(kValueTypeMismatch)});
  cases.push_back({"class a form address", Record([&](TObjMaker& m) { PutClass(m, TCustomValue::SaveToCell(&form)); }),
                   std::string(kValueTypeMismatch)});
  cases.push_back({"class address cut short", Record([](TObjMaker& m) { PutClass(m, CreateCell(CELL_ROUTE, "\x01\x05", 2)); }), ""});
  cases.push_back({"child not a record", Record([](TObjMaker& m) { m.EnterPath({3}, true); m.SetInt(1, 1); }), damaged});
  cases.push_back({"class record not a record", Record([](TObjMaker& m) { m.SetStr(1, "ClassAddr"); }), damaged});
  cases.push_back({"nested too deep", Nested(kMaxFormLoadOptionsDepth + 1), std::string(kFormLoadOptionsTooDeep)});
  {
    TCellPtr torn = Record([&](TObjMaker& m) { PutClass(m, TypeCell(32)); });
    reinterpret_cast<uint8_t*>(torn.get())[16] = 0xFF;  // the root's first link points outside the block
    cases.push_back({"torn container", std::move(torn), ""});
  }
  for (Case& c : cases) {
    const std::string error = MessageOf([&] { tree->LoadFromCell(c.cell.get()); });
    if (c.error.empty()) EXPECT_NE(error, "<nothing raised>") << c.what;
    else EXPECT_EQ(error, c.error) << c.what;
    EXPECT_EQ(Saved(*tree), before) << c.what;
  }
  // The deepest nesting allowed still loads (its classless children are dropped by the model sync).
  tree->LoadFromCell(Nested(kMaxFormLoadOptionsDepth).get());
  EXPECT_EQ(tree->ClassAddr()->IDT, 32);
  EXPECT_EQ(tree->ChildCount(), 2);
}

TEST_F(FormLoadOptionsTest, TheMarkerLivesFromTheUnitsStartToItsEnd) {
  EXPECT_TRUE(IsNoFormMarker(&NoFormMarker()));
  EXPECT_FALSE(IsNoFormMarker(nullptr));
  EXPECT_FALSE(IsNoFormMarker(Form(0, 0x01).get()));
  startup.EndAll();
  TClassSpecForms forms;
  EXPECT_EQ(MessageOf([&] { forms.SetAllowed(0, false); }), std::string(kFormLoadOptionsNotStarted));
  EXPECT_TRUE(forms.IsAllowed(0));
}

}  // namespace
}  // namespace kx
