// Selection setting structures: the option records byte for byte and their damaged forms, the model
// checks (IsValid, FindForType, DefaultSettingOptions), the run-time steps and their call path, the
// client's list of candidate data sources and the visible array.
#include "scenario/setting_structs.h"

#include <gtest/gtest.h>

#include <functional>

#include "foundation/obj_container.h"
#include "scenario/data_source.h"
#include "scenario/sc_entity.h"
#include "scenario/tests/om_fixture.h"

namespace kx {
namespace {

// Returns the text of what `run` throws, or the marker "(no error)" when it returns normally. The
// marker lets a test tell a missing exception from one whose text is merely different. Exceptions
// not derived from std::exception pass through and fail the test.
std::string SettingErrorOf(const std::function<void()>& run) {
  try {
    run();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(no error)";
}

// With all sixteen bytes equal, the GUID reads the same in the pinned record whatever byte order
// its fields are written in.
TGUID SettingFormGuid() {
  TGUID g{};
  auto* bytes = reinterpret_cast<uint8_t*>(&g);
  for (size_t i = 0; i < sizeof g; ++i) bytes[i] = 0x11;
  return g;
}

// Uses one class id for the option's type, its attribute and the optional form, and leaves both
// flags at their defaults. The ids need not exist in a model, so the result suits record and step
// tests but not IsValid. The form number 2 and the fixed GUID show up in the pinned bytes, so
// changing either here breaks the record test.
std::unique_ptr<TSettingOption> MakeSettingOption(int32_t idt, int32_t ida, bool withForm) {
  auto option = std::make_unique<TSettingOption>();
  option->SetType(std::make_unique<TOMTypeAddr>(idt));
  option->SetAttribute(std::make_unique<TOMAttrAddr>(idt, ida, 0));
  if (withForm) {
    auto form = std::make_unique<TSettingForm>();
    form->SetType(std::make_unique<TOMTypeAddr>(idt));
    auto address = std::make_unique<TOMFormAddr>();
    address->IDT = idt;
    address->UIDF = SettingFormGuid();
    form->SetForm(std::move(address));
    form->Number = 2;
    option->AddForm(std::move(form));
  }
  return option;
}

TEST(SettingStructs, OptionsRecordIsPinnedByteForByteAndRoundTrips) {
  RegisterOMAddrClasses();
  TSettingOptions options;
  auto first = MakeSettingOption(37, 40, true);
  first->FirstFlag = true;
  options.Add(std::move(first));
  auto second = MakeSettingOption(35, 41, false);
  second->SecondFlag = true;
  options.Add(std::move(second));
  // Each cell starts with a little-endian word: the size in the low three bytes, counting the word
  // itself, and the type in the high byte. "0e00000a" is thus 14 bytes of type 10. A record (type
  // fe) then lists its parts by offset from the start of the outer cell: "af000000" is 175, where
  // option 2 begins. An option without forms still has its forms slot, filled by a bare four-byte
  // record.
  TCellPtr cell(options.MakeCell());
  // doc/setting_structs.md walks through these 255 bytes.
  EXPECT_EQ(CellToHex(cell.get()),
            "ff000064" "0c000000" "04000000"
            "0c0000fe" "18000000" "af000000"                                // 12: options
            "180000fe" "30000000" "3e000000" "89000000" "9f000000" "a7000000"  // 24: option 1
            "0e00000a" "01" "00000000" "00" "25000000"                       // 48: type 37
            "080000fe" "46000000"                                          // 62: forms
            "100000fe" "56000000" "64000000" "81000000"                      // 70: form 1
            "0e00000a" "01" "00000000" "00" "25000000"                       // 86: its type
            "1d00000a" "0a" "00000000" "25000000" "11111111111111111111111111111111"  // 100: form
            "08000006" "02000000"                                          // 129: number 2
            "1600000a" "02" "00000000" "00" "25000000" "28000000" "00000000"   // 137: attribute 37.40
            "08000005" "ffffffff"                                          // 159: first flag
            "08000005" "00000000"                                          // 167: second flag
            "180000fe" "c7000000" "d5000000" "d9000000" "ef000000" "f7000000"  // 175: option 2
            "0e00000a" "01" "00000000" "00" "23000000"                       // 199: type 35
            "040000fe"                                                     // 213: no forms
            "1600000a" "02" "00000000" "00" "23000000" "29000000" "00000000"   // 217: attribute 35.41
            "08000005" "00000000"                                          // 239
            "08000005" "ffffffff");                                        // 247

  // The fields are checked one by one first, then the loaded options are written again and
  // compared with the first cell, which also covers the addresses not looked at singly.
  TSettingOptions back;
  back.LoadFromCell(cell.get());
  ASSERT_EQ(back.GetCount(), 2);
  EXPECT_TRUE(back.GetItem(0).FirstFlag);
  EXPECT_FALSE(back.GetItem(0).SecondFlag);
  EXPECT_TRUE(back.GetItem(1).SecondFlag);
  ASSERT_EQ(back.GetItem(0).GetFormCount(), 1);
  EXPECT_EQ(back.GetItem(0).GetForm(0).Number, 2);
  EXPECT_EQ(back.GetItem(1).GetFormCount(), 0);
  TCellPtr again(back.MakeCell());
  EXPECT_TRUE(CellsEqual(cell.get(), again.get()));
  // Loading appends.
  back.LoadFromCell(cell.get());
  EXPECT_EQ(back.GetCount(), 4);
  // Assign and Clone copy deeply.
  auto clone = TSettingOptions::Clone(&back);
  // The original is changed after cloning; a clone sharing its forms would now show 9 instead of
  // 2.
  back.GetItem(0).GetForm(0).Number = 9;
  EXPECT_EQ(clone->GetItem(0).GetForm(0).Number, 2);
  // Cloning null gives null instead of raising, for the whole list and for a single option.
  EXPECT_EQ(TSettingOptions::Clone(nullptr), nullptr);
  EXPECT_EQ(CloneSettingOption(nullptr), nullptr);
}

TEST(SettingStructs, DamagedOptionRecordsAreRefusedAndAppendNothing) {
  RegisterOMAddrClasses();
  // Slots count from 1 and follow the pinned record: an option holds type, forms, attribute, first
  // flag and second flag in slots 1 to 5, a form holds type, address and number in slots 1 to 3.
  // Path {2, 2, 1} with slot 3 is therefore the number of the first form of option 2. "empty
  // option slot" writes into option 4 of a record that has two, which leaves slot 3 empty.
  struct TCase {
    const char* what;
    std::function<void(TObjMaker&)> write;
    // The exact text expected; an empty one accepts any exception, but still demands one.
    std::string error;
  } cases[] = {
      {"option as integer", [](TObjMaker& m) { m.SetInt(2, 1); }, std::string(kSettingOptionsDamaged)},
      {"empty option slot", [](TObjMaker& m) { m.EnterPath({4}, false); m.SetBool(4, true); },
       std::string(kSettingOptionsDamaged)},
      {"type as text", [](TObjMaker& m) { m.EnterPath({2}, false); m.SetStr(1, "37"); },
       std::string(kSettingOptionsDamaged)},
      {"type of the attribute class",
       [](TObjMaker& m) {
         // The cell is a well-formed address, only of the wrong class for this slot, so the
         // refusal is the class mismatch text and not the general damage text.
         m.EnterPath({2}, false);
         TOMAttrAddr a(37, 40, 0);
         m.SetCell(1, TCustomValue::SaveToCell(&a));
       },
       std::string("Несовпадение типов"_cp)},
      {"forms as integer", [](TObjMaker& m) { m.EnterPath({2}, false); m.SetInt(2, 0); },
       std::string(kSettingOptionsDamaged)},
      {"form as string", [](TObjMaker& m) { m.EnterPath({2, 2}, false); m.SetStr(1, "x"); },
       std::string(kSettingOptionsDamaged)},
      {"number as boolean", [](TObjMaker& m) { m.EnterPath({2, 2, 1}, false); m.SetBool(3, true); },
       std::string(kSettingOptionsDamaged)},
      {"flag as record", [](TObjMaker& m) { m.EnterPath({2, 5}, false); m.SetBool(1, true); },
       std::string(kSettingOptionsDamaged)},
      {"flag as integer", [](TObjMaker& m) { m.EnterPath({2}, false); m.SetInt(4, 1); },
       std::string(kSettingOptionsDamaged)},
      {"short address data",
       [](TObjMaker& m) {
         // Slot 3 is the attribute. Its address takes 18 bytes of data in the pinned record (a
         // 22-byte cell less its header), so three bytes end long before the fields do.
         m.EnterPath({2}, false);
         const uint8_t data[] = {1, 0, 0};
         m.SetCell(3, CreateCell(CELL_ROUTE, data, sizeof data));
       },
       ""},
  };
  for (const auto& c : cases) {
    // Each case damages a fresh record whose first option stays intact. A loader that appended
    // options while still reading would add that one before it met the damage.
    TSettingOptions sound;
    sound.Add(MakeSettingOption(37, 40, true));
    sound.Add(MakeSettingOption(35, 41, true));
    TObjMaker m(sound.MakeCell(), true);
    c.write(m);
    // The write may have left the maker inside a nested record, so the route is cleared before the
    // whole object is taken out.
    m.SetCurrentRoute(nullptr);
    TCellPtr cell(m.ExtractObject(true));
    TSettingOptions options;
    // The option already present must survive the failed load: a count of 1 afterwards rules out
    // both a partial append and a cleared list.
    options.Add(MakeSettingOption(36, 42, false));
    const std::string error = SettingErrorOf([&] { options.LoadFromCell(cell.get()); });
    if (c.error.empty())
      EXPECT_NE(error, "(no error)") << c.what;
    else
      EXPECT_EQ(error, c.error) << c.what;
    EXPECT_EQ(options.GetCount(), 1) << c.what;
  }
  // Not a record at all.
  TSettingOptions options;
  TCellPtr text(MakeStrCell("x"));
  EXPECT_EQ(SettingErrorOf([&] { options.LoadFromCell(text.get()); }), kSettingOptionsDamaged);
  // No cell appends nothing.
  options.LoadFromCell(nullptr);
  EXPECT_EQ(options.GetCount(), 0);
}

// GoogleTest builds a new fixture for each test, so the Deleted flags one test sets in the model
// do not reach the next.
class SettingModelTest : public ::testing::Test {
 protected:
  test::TOMFixture fx;
  // Takes the ids from the fixture's own types and attributes, so that the addresses resolve in
  // the model, which MakeSettingOption's fixed numbers do not promise.
  std::unique_ptr<TSettingOption> Option(TType* type, TAttr* attr) {
    auto option = std::make_unique<TSettingOption>();
    option->SetType(std::make_unique<TOMTypeAddr>(type->IDT));
    option->SetAttribute(std::make_unique<TOMAttrAddr>(type->IDT, attr->IDA, 0));
    return option;
  }
};

TEST_F(SettingModelTest, IsValidNeedsLiveTypesAndAttributes) {
  TSettingOptions empty;
  // An empty list is not valid, although it has no option that could fail.
  EXPECT_FALSE(empty.IsValid());
  TSettingOptions options;
  options.Add(Option(fx.Order, fx.OrderClient));
  options.Add(Option(fx.Client, fx.ClientName));
  EXPECT_TRUE(options.IsValid());

  // Only the second option is affected, so one dead attribute is enough to reject the whole list.
  // The type is refreshed after the flag changes and before the check.
  fx.ClientName->Deleted = true;
  fx.om.GetType(fx.Client->IDT)->Refresh();
  EXPECT_FALSE(options.IsValid());
  // The attribute is restored before the type is marked, so the next refusal can come only from
  // the deleted type.
  fx.ClientName->Deleted = false;
  fx.Order->Deleted = true;
  EXPECT_FALSE(options.IsValid());
  fx.Order->Deleted = false;
  // The same options object becomes valid again: the answer follows the model's present state and
  // is not kept from an earlier call.
  EXPECT_TRUE(options.IsValid());

  // An unknown type, a missing attribute address and a textual address.
  TSettingOptions unknown;
  // One option is spoiled in three ways in turn. The type is put back before the attribute is
  // touched, so each check meets a single defect.
  unknown.Add(Option(fx.Order, fx.OrderClient));
  unknown.GetItem(0).SetType(std::make_unique<TOMTypeAddr>(999));
  EXPECT_FALSE(unknown.IsValid());
  unknown.GetItem(0).SetType(std::make_unique<TOMTypeAddr>(fx.Order->IDT));
  unknown.GetItem(0).SetAttribute(nullptr);
  EXPECT_FALSE(unknown.IsValid());
  // The ids are those of a live attribute; what makes this address unacceptable is that it is
  // marked as text.
  auto text = std::make_unique<TOMAttrAddr>(fx.Order->IDT, fx.OrderClient->IDA, 0);
  text->IsText = true;
  text->Text = "x";
  unknown.GetItem(0).SetAttribute(std::move(text));
  EXPECT_FALSE(unknown.IsValid());
}

TEST_F(SettingModelTest, FindForTypeMatchesAncestorsOnlyWithDescendants) {
  TSettingOptions options;
  options.Add(Option(fx.Client, fx.ClientName));
  options.Add(Option(fx.Order, fx.OrderName));
  // SubOrder descends from Order, while X is related to neither option's type.
  const TOMTypeAddr sub(fx.SubOrder->IDT), order(fx.Order->IDT), x(fx.X->IDT);
  // The result is a pointer to the list's own item, not a copy, so it is compared by address. The
  // exact match is the second option, so the search has to pass over the first.
  EXPECT_EQ(options.FindForType(order, false), &options.GetItem(1));
  EXPECT_EQ(options.FindForType(sub, false), nullptr);
  EXPECT_EQ(options.FindForType(sub, true), &options.GetItem(1));
  EXPECT_EQ(options.FindForType(x, true), nullptr);
}

TEST_F(SettingModelTest, DefaultOptionsTakeTheAttributesValueType) {
  const TOMAttrAddr attr(fx.Order->IDT, fx.OrderClient->IDA, 0);
  // The attribute belongs to Order but refers to Client. The single option therefore gets Client
  // as its type, the class to choose from, and keeps the Order attribute as the one to fill.
  auto options = DefaultSettingOptions(attr);
  ASSERT_EQ(options->GetCount(), 1);
  const TSettingOption& option = options->GetItem(0);
  ASSERT_NE(option.Type(), nullptr);
  EXPECT_EQ(option.Type()->IDT, fx.Client->IDT);
  EXPECT_TRUE(TCustomValue::IsEqual(option.Attribute(), &attr));
  EXPECT_TRUE(option.FirstFlag);
  EXPECT_FALSE(option.SecondFlag);
  EXPECT_EQ(option.GetFormCount(), 0);
  EXPECT_TRUE(options->IsValid());
}

TEST(SettingExecRecs, StepsKnowTheirNeighboursAndTheCallPathRefusesPaths) {
  RegisterOMAddrClasses();
  TSettingOptions options;
  options.Add(MakeSettingOption(37, 40, true));
  options.Add(MakeSettingOption(35, 41, false));
  auto third = MakeSettingOption(36, 42, false);
  // Element 3 replaces the default 0 so that the call path below has an element to print.
  third->SetAttribute(std::make_unique<TOMAttrAddr>(36, 42, 3));
  options.Add(std::move(third));
  TSettingExecRecs steps;
  steps.Build(options);
  ASSERT_EQ(steps.GetCount(), 3);
  TSettingExecRec* first = steps.GetFirst();
  EXPECT_EQ(first->Index(), 0);
  EXPECT_EQ(first->Prior(), nullptr);
  EXPECT_EQ(first->Next(), steps.GetItem(1));
  EXPECT_EQ(steps.GetItem(2)->Next(), nullptr);
  // A step's next attribute is that of the following option: 41 for the first step, and null for
  // the last.
  EXPECT_EQ(first->NextAttribute()->IDA, 41);
  EXPECT_EQ(steps.GetItem(2)->NextAttribute(), nullptr);
  // An index past the end gives null and does not raise.
  EXPECT_EQ(steps.GetItem(3), nullptr);
  EXPECT_EQ(first->Option().GetFormCount(), 1);  // a copy of the option
  // Changing the source options after Build leaves the step's number at 2.
  options.GetItem(0).GetForm(0).Number = 7;
  EXPECT_EQ(first->Option().GetForm(0).Number, 2);

  // The path starts at the second option, so attribute 40 is left out. Element 0 is not printed
  // and element 3 is, which gives "41/42.3".
  auto path = steps.MakeCallPath();
  EXPECT_EQ(path->GetText(), "41/42.3");
  // A second option whose attribute has a path cannot start a choice.
  auto withPath = std::make_unique<TOMAttrAddr>(35, 41, 0);
  // AddStep turns the address into a path of its own. Since the steps hold copies, they must be
  // built again before they see the change.
  withPath->AddStep(40, 0);
  options.GetItem(1).SetAttribute(std::move(withPath));
  steps.Build(options);
  EXPECT_EQ(SettingErrorOf([&] { steps.MakeCallPath(); }), kSettingPathAddress);
  // Building again starts over.
  TSettingOptions one;
  one.Add(MakeSettingOption(37, 40, false));
  steps.Build(one);
  EXPECT_EQ(steps.GetCount(), 1);
  // With one option nothing follows the first step, and the path is empty instead of an error.
  EXPECT_EQ(steps.MakeCallPath()->GetText(), "");
}

TEST(SettingExecRecs, StepsAndClientListFindTheirDataSources) {
  RegisterOMAddrClasses();
  TCustomDataSource a(nullptr), b(nullptr);
  a.SetClassAddr(std::make_unique<TOMTypeAddr>(37));
  b.SetClassAddr(std::make_unique<TOMTypeAddr>(35));
  TSettingOptions options;
  options.Add(MakeSettingOption(37, 40, false));
  options.Add(MakeSettingOption(35, 41, false));
  TSettingExecRecs steps;
  steps.Build(options);
  // Build gets no data sources; the caller assigns them. Source `a` is not found below even though
  // its class 37 matches the first step's type, because the lookup goes by the assigned pointer.
  steps.GetItem(1)->DataSource = &b;
  EXPECT_EQ(steps.FindBySource(&b), steps.GetItem(1));
  EXPECT_EQ(steps.FindBySource(&a), nullptr);
  // Without a data source nothing is taken; with one, its current object (none here) is.
  steps.GetItem(0)->SetSelectedObject(TOMDObjAddr::Create(5));
  steps.GetItem(0)->TakeSelectedFromSource();
  EXPECT_NE(steps.GetItem(0)->SelectedObject(), nullptr);

  TCSDSList list;
  TCustomScenarioEntity entityA(nullptr), entityB(nullptr);
  TCustomScenarioEntity *formA = &entityA, *formB = &entityB;
  // Source `b` is listed under both forms, and the two entries of formA are not adjacent. This
  // matters for the index lookup and the removal below.
  list.Add(&a, formA);
  list.Add(&b, formB);
  list.Add(&b, formA);
  EXPECT_EQ(list.FindByClass(TOMTypeAddr(35))->DataSource, &b);
  EXPECT_EQ(list.FindByClass(TOMTypeAddr(36)), nullptr);
  // Of the two entries for `b`, at 1 and 2, the first is reported.
  EXPECT_EQ(list.IndexOf(&b), 1);
  EXPECT_EQ(list.Find(&a)->FormEntity, formA);
  // Removes both entries of formA, at 0 and 2, and keeps `b` under formB. The removal has to go
  // through the whole list, not stop at the first match.
  list.RemoveEntity(formA);
  ASSERT_EQ(list.GetCount(), 1);
  EXPECT_EQ(list.GetItem(0)->FormEntity, formB);
  EXPECT_EQ(list.IndexOf(&a), -1);
  EXPECT_EQ(list.GetItem(1), nullptr);
}

TEST(DSVisibleArray, IsPinnedByteForByteAndRefusesDamage) {
  TDSVisibleArray array;
  // The third index has four different bytes, so its stored form 04030201 shows the little-endian
  // order. The size 1c is 28: a four-byte header and three items of eight bytes.
  array.Items = {{0, true}, {2, false}, {0x01020304, true}};
  TCellPtr cell(array.MakeCell());
  EXPECT_EQ(CellToHex(cell.get()),
            "1c000000"
            "00000000" "01000000"
            "02000000" "00000000"
            "04030201" "01000000");
  TDSVisibleArray back;
  // A source count of -1 turns the index check off; otherwise the index 0x01020304 would be
  // refused.
  back.LoadFromCell(cell.get(), -1);
  EXPECT_EQ(back.Items, array.Items);

  // The data must be whole items of eight bytes, so a cell of 11 bytes, with 7 after the header,
  // is refused. The active word must be exactly 0 or 1 over all four bytes: 01000100 fails
  // although its first byte is 1. With 3 sources the valid indexes are 0 to 2, so 3 and -1 are
  // refused with a text naming the number.
  struct TCase {
    const char* what;
    std::string hex;
    int32_t sources;
    std::string error;
  } cases[] = {
      {"size 7", "0b000000" "00000000" "010000", 3, std::string(kVisibleArrayDamaged)},
      {"active 2", "0c000000" "00000000" "02000000", 3, std::string(kVisibleArrayDamaged)},
      {"padding", "0c000000" "00000000" "01000100", 3, std::string(kVisibleArrayDamaged)},
      {"other cell type", "0c000006" "00000000" "01000000", 3, std::string(kVisibleArrayDamaged)},
      {"index past the sources", "0c000000" "03000000" "01000000", 3, std::string("Нет источника данных с номером 3"_cp)},
      {"negative index", "0c000000" "ffffffff" "00000000", 3, std::string("Нет источника данных с номером -1"_cp)},
  };
  for (const auto& c : cases) {
    TCellPtr bad(HexToCell(c.hex));
    // The array holds an item beforehand, and a refused load must leave it as it was, so the cell
    // has to be checked before the old items are replaced.
    TDSVisibleArray kept;
    kept.Items = {{1, true}};
    EXPECT_EQ(SettingErrorOf([&] { kept.LoadFromCell(bad.get(), c.sources); }), c.error) << c.what;
    EXPECT_EQ(kept.Items, (std::vector<TDSVisibleItem>{{1, true}})) << c.what;
  }
  // An empty cell and no cell are empty arrays.
  TCellPtr none(HexToCell("04000000"));
  // `back` still holds three items from the first load. A load replaces them, unlike
  // TSettingOptions, which appends. A count of 0 sources is fine here because there is no index to
  // check.
  back.LoadFromCell(none.get(), 0);
  EXPECT_TRUE(back.Items.empty());
}

}  // namespace
}  // namespace kx
