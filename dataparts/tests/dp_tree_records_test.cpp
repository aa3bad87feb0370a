// The data tree's stored form: the template tree with its fields and columns round-trips, absent parts
// write no keys, and damaged records fail the load with a clear error, freeing what was half made.
#include <gtest/gtest.h>

#include <cstdio>

#include "controls/text_container.h"
#include "dataparts/dp_tree.h"
#include "foundation/errors.h"
#include "foundation/format.h"
#include "platform/tests/error_text.h"
#include "scenario/form_load_options.h"
#include "scenario/tests/data_part_world.h"
#include "values/component_saver.h"

namespace kx {
namespace {

using kx::testing::MessageOf;

// A label that counts the instances alive, so a failed load can show it freed what it made.
class TTreeTestCountingLabel : public TDPTreeItemLabel {
  // Gives the class its own class info, so it can be registered and then named in a template
  // record like the real templates.
  KX_CLASS(TTreeTestCountingLabel, TDPTreeItemLabel)
 public:
  explicit TTreeTestCountingLabel(platform::TComponent* owner) : TDPTreeItemLabel(owner) { ++Alive; }
  ~TTreeTestCountingLabel() override { --Alive; }
  // Shared by all instances and not reset by the fixture, so a test that checks it sets it to zero
  // first.
  static inline int Alive = 0;
};

// Base of the record tests. It registers what a load looks up by name and owns one bare entity;
// SampleTemplates fills it, RoundTrip copies it through a record, and LoadOptions feeds a
// hand-made record to a separate entity.
class DPTreeRecordsTest : public test::DataPartFixture {
 protected:
  void SetUp() override {
    DataPartFixture::SetUp();
    StartFormLoadOptionsUnit();
    RegisterTreeTemplateClasses();
    // The class list is global and outlives a single test, so each class is registered only if an
    // earlier test hasn't done it already.
    if (!GlobalClassList().FindClassOrNil("TTreeTestCountingLabel"))
      GlobalClassList().RegisterClass(TTreeTestCountingLabel::StaticClass());
    if (!GlobalClassList().FindClassOrNil("TDPTestTextPart"))
      GlobalClassList().RegisterClass(test::TDPTestTextPart::StaticClass());
    tree = new TDPTreeCustom(nullptr);
    tree->SetSession(&entities);
  }
  // The tree is freed before the form options unit ends, because its lists may still hold form
  // load options.
  void TearDown() override {
    tree->Free();
    EndFormLoadOptionsUnit();
    DataPartFixture::TearDown();
  }

  // A root with: a label "Группы" holding a recursive list with two fields, and a plain list.
  std::unique_ptr<TDPTreeItemCustom> SampleTemplates() {
    // Nearly every setting gets a value other than its default, so one lost in saving shows up.
    // The plain list at the end sets only its DSIndex and checks how absent values are read.
    auto root = std::make_unique<TDPTreeItemRoot>(nullptr);
    auto label = std::make_unique<TDPTreeItemLabel>(nullptr);
    label->Text = "Группы"_cp;
    auto groups = std::make_unique<TDPTreeItemDSList>(nullptr);
    groups->SetDSIndex(2);
    groups->SetDeleteEnabled(true);
    groups->SetRecursiveRef(std::make_unique<TOMAttrAddr>(7, 3, 0));
    auto options = TFormLoadOptions::CreateForClass(TOMTypeAddr(7));
    // A forbidden form kind makes these options differ from freshly created ones, so the test can
    // tell that their contents were stored too.
    options->Forms().SetAllowed(0, false);
    groups->SetFormOptions(std::move(options));
    auto text = std::make_unique<TDPTextField>(nullptr);
    text->SetDataPart(std::make_unique<test::TDPTestTextPart>(nullptr));
    text->SetTemplate("0.00");
    text->SetHideZeroValue(true);
    text->TextOptions().SetText("шрифт"_cp);
    // AddField takes ownership and text is null afterwards, so all its settings must be made
    // before this line.
    groups->AddField(std::move(text));
    groups->AddField(std::make_unique<TDPImageField>(nullptr));
    label->AddChild(std::move(groups));
    root->AddChild(std::move(label));
    auto plain = std::make_unique<TDPTreeItemDSList>(nullptr);
    plain->SetDSIndex(1);
    root->AddChild(std::move(plain));
    return root;
  }

  // The entity's saved record, written and read back into a new entity.
  TDPTreeCustom* RoundTrip() {
    // Both halves go into one record: WriteComponent first, then SaveToMaker for the entity's own
    // part, and the copy reads them in the same order. The caller must free the copy.
    TObjMaker record;
    TComponentSaver::WriteComponent(*tree, record);
    tree->SaveToMaker(record);
    auto* copy = new TDPTreeCustom(nullptr);
    copy->SetSession(&entities);
    TComponentSaver::ReadComponent(*copy, record);
    copy->LoadFromMaker(record);
    return copy;
  }

  // An entity record whose "Options" hold the given template container.
  void LoadOptions(PCell options) {
    // Returns normally if the load succeeds and otherwise lets the exception through to the
    // caller.
    TObjMaker record;
    TComponentSaver::StoreValue(record, kKeyTreeOptions, options);
    auto* other = new TDPTreeCustom(nullptr);
    // LoadFromMaker is expected to throw, and the guard frees the entity on that way out as well.
    struct TFree {
      TDPTreeCustom* t;
      ~TFree() { t->Free(); }
    } guard{other};
    other->LoadFromMaker(record);
  }

  TDPTreeCustom* tree = nullptr;
};

TEST_F(DPTreeRecordsTest, TheTemplateTreeFieldsAndColumnsRoundTrip) {
  tree->SetRootTemplate(SampleTemplates());
  auto* column = tree->Columns().Add(std::make_unique<TDPTreeColumn>());
  column->Width = 150;
  column->Text().SetText("Цена"_cp);
  // The second column is left untouched, so its width of 100 after the load is the default.
  tree->Columns().Add(std::make_unique<TDPTreeColumn>());
  tree->SetCheckChilds(true);
  tree->SetItemHeight(30);

  TDPTreeCustom* copy = RoundTrip();
  // A failed ASSERT returns from the test at once; the guard still frees the copy then.
  struct TFree {
    TDPTreeCustom* t;
    ~TFree() { t->Free(); }
  } guard{copy};

  EXPECT_TRUE(copy->GetCheckChilds());
  EXPECT_EQ(copy->GetItemHeight(), 30);
  ASSERT_EQ(copy->Columns().Count(), 2);
  EXPECT_EQ(copy->Columns().Get(0)->Width, 150);
  EXPECT_EQ(copy->Columns().Get(0)->Text().Text(), "Цена"_cp);
  EXPECT_EQ(copy->Columns().Get(1)->Width, 100);

  TDPTreeItemCustom* root = copy->RootTemplate();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->ClassType().Name(), "TDPTreeItemRoot");
  ASSERT_EQ(root->ChildCount(), 2);
  auto* label = dynamic_cast<TDPTreeItemLabel*>(root->Child(0));
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->Text, "Группы"_cp);
  EXPECT_EQ(label->Parent(), root);
  // Clone and load make new objects, so the entity pointer has to be the copy's own and not that
  // of the tree that was saved.
  EXPECT_EQ(label->Entity(), copy) << "the installed templates know their entity";
  ASSERT_EQ(label->ChildCount(), 1);
  auto* groups = dynamic_cast<TDPTreeItemDSList*>(label->Child(0));
  ASSERT_NE(groups, nullptr);
  EXPECT_EQ(groups->Parent(), label);
  EXPECT_EQ(groups->DSIndex(), 2);
  EXPECT_TRUE(groups->DeleteEnabled());
  ASSERT_NE(groups->RecursiveRef(), nullptr);
  // Compared by value, since the loaded reference is a different object from the one that was
  // stored.
  EXPECT_TRUE(TCustomValue::IsEqual(groups->RecursiveRef(), std::make_unique<TOMAttrAddr>(7, 3, 0).get()));
  ASSERT_NE(groups->FormOptions(), nullptr);
  EXPECT_FALSE(groups->FormOptions()->IsFormKindAllowed(TOMTypeAddr(7), 0));
  ASSERT_EQ(groups->FieldCount(), 2);
  auto* text = dynamic_cast<TDPTextField*>(groups->Field(0));
  ASSERT_NE(text, nullptr);
  ASSERT_NE(text->DataPart(), nullptr);
  EXPECT_EQ(text->DataPart()->ClassType().Name(), "TDPTestTextPart");
  EXPECT_EQ(text->Template(), "0.00");
  EXPECT_TRUE(text->HideZeroValue());
  EXPECT_EQ(text->TextOptions().Text(), "шрифт"_cp);
  EXPECT_NE(dynamic_cast<TDPImageField*>(groups->Field(1)), nullptr);
  auto* plain = dynamic_cast<TDPTreeItemDSList*>(root->Child(1));
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->DSIndex(), 1);
  EXPECT_FALSE(plain->DeleteEnabled()) << "absent DeleteEnabled reads as false";
  EXPECT_EQ(plain->RecursiveRef(), nullptr);
  EXPECT_EQ(plain->FormOptions(), nullptr);

  // Saving the copy gives the same record again.
  TObjMaker first, second;
  // Both records are written in the same order, first the component and then the entity's part, as
  // a different order could change the bytes.
  TComponentSaver::WriteComponent(*tree, first);
  TComponentSaver::WriteComponent(*copy, second);
  tree->SaveToMaker(first);
  copy->SaveToMaker(second);
  TCellPtr a(first.ExtractObject(true)), b(second.ExtractObject(true));
  // The sizes must match first: memcmp reads the length of the first cell from both and would run
  // past a shorter second one.
  ASSERT_EQ(GetCellSize(a.get()), GetCellSize(b.get()));
  EXPECT_EQ(0, memcmp(a.get(), b.get(), GetCellSize(a.get())));
}

TEST_F(DPTreeRecordsTest, NoRootWritesNoOptionsAndNoColumnsNoColumnsKey) {
  TObjMaker record;
  TComponentSaver::WriteComponent(*tree, record);
  tree->SaveToMaker(record);
  EXPECT_EQ(TComponentSaver::FindValue(record, kKeyTreeOptions), nullptr);
  EXPECT_EQ(TComponentSaver::FindValue(record, kKeyTreeColumns), nullptr);
  EXPECT_EQ(TComponentSaver::FindValue(record, "CheckChilds"), nullptr) << "CheckChilds only when true";

  // A root without children is enough for the options key; what counts is that a root exists, not
  // that it holds anything.
  tree->SetRootTemplate(std::make_unique<TDPTreeItemRoot>(nullptr));
  TObjMaker withRoot;
  tree->SaveToMaker(withRoot);
  EXPECT_NE(TComponentSaver::FindValue(withRoot, kKeyTreeOptions), nullptr);
}

TEST_F(DPTreeRecordsTest, TheCopyOfATemplateTreeIsDeepAndKeepsEverySetting) {
  std::unique_ptr<TDPTreeItemCustom> root = SampleTemplates();
  std::unique_ptr<TDPTreeItemCustom> copy = root->Clone();
  // Comparing saved bytes covers every stored setting at once, without listing them here.
  TCellPtr a(root->SaveToCell()), b(copy->SaveToCell());
  ASSERT_EQ(GetCellSize(a.get()), GetCellSize(b.get()));
  EXPECT_EQ(0, memcmp(a.get(), b.get(), GetCellSize(a.get())));
  // Changing the copy leaves the original as it was.
  dynamic_cast<TDPTreeItemLabel*>(copy->Child(0))->Text = "другое"_cp;
  // Child(0)->Child(0) is the recursive list under the label. It loses the first of its two fields
  // in the copy, while the original must still count 2.
  copy->Child(0)->Child(0)->RemoveField(copy->Child(0)->Child(0)->Field(0));
  EXPECT_EQ(dynamic_cast<TDPTreeItemLabel*>(root->Child(0))->Text, "Группы"_cp);
  EXPECT_EQ(root->Child(0)->Child(0)->FieldCount(), 2);
}

// Template records built by hand: field 1 the class, field 2 the own record, field 3 the children.
PCell TemplateRecord(std::initializer_list<std::string> classes) {
  TObjMaker maker;
  maker.SetStr(1, "TDPTreeItemRoot");
  maker.Enter(3);
  uint32_t i = 0;
  for (const std::string& name : classes) {
    // Children are numbered from one, so the counter is raised before it is used.
    maker.Enter(++i);
    if (!name.empty()) maker.SetStr(1, name);
    else maker.SetInt(2, 0);  // a record with something in it, but no class
    maker.Leave();
  }
  maker.Leave();
  // The caller gets the extracted cell; LoadOptions passes it on to StoreValue.
  return maker.ExtractObject(true);
}

TEST_F(DPTreeRecordsTest, DamagedTemplateRecordsFailTheLoadAndFreeWhatWasHalfMade) {
  // Sets the shared counter to a known start, so the zero checked below means that every label
  // made by this load was destroyed.
  TTreeTestCountingLabel::Alive = 0;
  const std::string unknown = MessageOf([&] {
    // The bad class comes last on purpose: two counting labels can be read before the third name
    // fails the load.
    LoadOptions(TemplateRecord({"TTreeTestCountingLabel", "TTreeTestCountingLabel", "TNoSuchTemplate"}));
  });
  EXPECT_EQ(unknown, Format("Класс \"%s\" не зарегистрирован"_cp, {std::string("TNoSuchTemplate")}));
  EXPECT_EQ(TTreeTestCountingLabel::Alive, 0) << "the templates read before the failure are freed";

  struct TCase {
    const char* Name;
    std::function<PCell()> Record;
  };
  const TCase cases[] = {
      {"a template record without a class", [] { return TemplateRecord({""}); }},
      {"a class that is no template", [] { return TemplateRecord({"TDPTextField"}); }},
      {"options that are no container", [] { return MakeIntCell(5); }},
      {"nesting past the limit",
       [] {
         TObjMaker maker;
         // The loop runs kMaxTemplateDepth + 2 times and one more record follows it, so the
         // nesting is clearly past the limit. With a limit of 3 it would be 5 rounds and 6 nested
         // records.
         for (int32_t depth = 0; depth <= kMaxTemplateDepth + 1; ++depth) {
           maker.SetStr(1, "TDPTreeItemLabel");
           // Goes down to the first child in the children field, so each label becomes the only
           // child of the one before.
           maker.EnterPath({3, 1}, true);
         }
         maker.SetStr(1, "TDPTreeItemLabel");
         // The maker is still at the deepest record here, so it goes back to the base route before
         // the whole object is extracted.
         maker.SetCurrentRoute(maker.GetBaseRoute());
         return maker.ExtractObject(true);
       }},
      {"a field record without a class",
       [] {
         // Builds an item list whose first entry has its own record in field 2 but no class name
         // in field 1.
         TObjMaker items;
         items.Enter(1);
         items.Enter(2);
         items.SetCell(1, nullptr);
         items.LeaveLevels(2);
         TObjMaker maker;
         maker.SetStr(1, "TDPTreeItemLabel");
         maker.Enter(2);
         maker.SetCell(1, nullptr);
         TComponentSaver::StoreValue(maker, kKeyTreeItems, items.ExtractObject(true));
         maker.Leave();
         return maker.ExtractObject(true);
       }},
      {"a DSIndex that is no integer",
       [] {
         TObjMaker maker;
         maker.SetStr(1, "TDPTreeItemDSList");
         maker.Enter(2);
         maker.SetCell(1, nullptr);
         // The text "2" looks like a valid index, so this checks that the load goes by the type of
         // the cell and doesn't convert.
         TComponentSaver::StoreValue(maker, kKeyTreeDSIndex, MakeStrCell("2"));
         maker.Leave();
         return maker.ExtractObject(true);
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The record is built inside the try as well. Only EKxException counts as a clear error;
    // another exception type escapes and fails the test.
    try {
      LoadOptions(c.Record());
      // Doesn't stop the test, so the remaining cases still run, and the trace names the one that
      // loaded without an error.
      ADD_FAILURE() << "the load did not fail";
    } catch (const EKxException& e) {
      EXPECT_FALSE(std::string(e.what()).empty());
    }
  }
}

// The stored bytes of two small template trees (doc/data_tree_records.md), pinned.
TEST_F(DPTreeRecordsTest, TemplateRecordsKeepTheirBytes) {
  // Takes over the cell and frees it on return, so a fresh SaveToCell result can be passed in
  // directly.
  auto hex = [](PCell cell) {
    TCellPtr owned(cell);
    std::string out;
    const auto* p = reinterpret_cast<const uint8_t*>(owned.get());
    for (uint32_t i = 0; i < GetCellSize(owned.get()); ++i) {
      // Two hex digits and the terminating zero that snprintf writes.
      char two[3];
      std::snprintf(two, sizeof two, "%02X", p[i]);
      out += two;
    }
    return out;
  };
  auto root = std::make_unique<TDPTreeItemRoot>(nullptr);
  auto label = std::make_unique<TDPTreeItemLabel>(nullptr);
  label->Text = "A";
  root->AddChild(std::move(label));
  EXPECT_EQ(hex(root->SaveToCell()),
            "D40000640C00000004000000100000FE1C000000300000005E00000014000008544450547265654974656D526F6F74000C0000"
            "FE000000003C0000000C0000FE48000000520000000A0000084974656D73000C0000640000000004000000080000FE66000000"
            "0C0000FE720000008700000015000008544450547265654974656D4C6162656C00100000FE0000000097000000B90000000C00"
            "00FEA3000000AD0000000A0000084974656D73000C00006400000000040000000C0000FEC5000000CE00000009000008546578"
            "7400060000084100");
  auto list = std::make_unique<TDPTreeItemDSList>(nullptr);
  // Only the index is set, so the expected bytes also pin what a list writes for settings left at
  // their defaults.
  list->SetDSIndex(2);
  EXPECT_EQ(hex(list->SaveToCell()),
            "AA0000640C000000040000000C0000FE180000002E00000016000008544450547265654974656D44534C69737400140000FE00"
            "0000004200000068000000880000000C0000FE4E000000600000001200000844656C657465456E61626C6564000800000500"
            "0000000C0000FE74000000800000000C0000084453496E6465780008000006020000000C0000FE940000009E0000000A0000"
            "084974656D73000C0000640000000004000000");
}

TEST_F(DPTreeRecordsTest, AFailedLoadLeavesTheEntityWithoutTemplates) {
  TObjMaker record;
  // The root and its first child can be read and only the second child fails, so a half-built tree
  // exists at the moment of the error.
  TComponentSaver::StoreValue(record, kKeyTreeOptions, TemplateRecord({"TDPTreeItemLabel", "TNoSuchTemplate"}));
  EXPECT_THROW(tree->LoadFromMaker(record), EKxException);
  // The templates are installed only as a whole: after the failure the entity has none, not the
  // part that was read.
  EXPECT_EQ(tree->RootTemplate(), nullptr);
}

}  // namespace
}  // namespace kx
