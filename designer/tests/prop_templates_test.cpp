// Property templates: the record of a value set and of a list (pinned bytes, damaged records refused),
// matching, capturing from one component and applying to another (only the chosen values, ids the
// component lacks skipped, a cell that does not fit writing nothing, a multi-selection), the toolbar
// combo, the two dialogs working on copies, and the templates kept between sessions.
#include "designer/prop_templates.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controls/combo_box.h"
#include "controls/controls_init.h"
#include "controls/kx_edit.h"
#include "controls/kx_tree.h"
#include "controls/tests/dialog_fixture.h"
#include "designer/std_props.h"
#include "foundation/cells.h"
#include "foundation/config.h"
#include "foundation/obj_maker.h"
#include "scenario/app_signals.h"
#include "values/image_stores.h"
#include "values/tests/image_test_support.h"

namespace kx::testing {
namespace prop_templates_test {

using namespace kx::props;

// The ids differ in the last digit alone, so sorted by id they run font, colour, text, width,
// caption. Tests that expect the font at index 0, or the font ahead of the colour, depend on this
// order.
constexpr std::string_view kFontId = "0E4B00A4C8C54A2B8A9A3C1E6E4F0001";
constexpr std::string_view kColorId = "0E4B00A4C8C54A2B8A9A3C1E6E4F0002";
constexpr std::string_view kTextId = "0E4B00A4C8C54A2B8A9A3C1E6E4F0003";
constexpr std::string_view kWidthId = "0E4B00A4C8C54A2B8A9A3C1E6E4F0004";
constexpr std::string_view kCaptionOnlyId = "0E4B00A4C8C54A2B8A9A3C1E6E4F0005";

// Two kinds of component with a font, a colour, a text and a width; a label also has a caption
// property that a button lacks.
class TTplComponent : public TObject {
  KX_CLASS(TTplComponent, TObject)
 public:
  // The initial values double as marks of an untouched field: after a template is applied, the
  // tests look for "Arial" or 10 to show that a value that was not chosen stayed as it was.
  std::string Font = "Arial";
  int32_t Color = 0;
  std::string Text;
  int32_t Width = 10;
  std::string Caption;
};
class TTplLabel : public TTplComponent {
  KX_CLASS(TTplLabel, TTplComponent)
};
class TTplButton : public TTplComponent {
  KX_CLASS(TTplButton, TTplComponent)
};

class TTplVisualAdapter : public TComPropAdapter {
  KX_CLASS(TTplVisualAdapter, TComPropAdapter)
 public:
  TTplVisualAdapter() {
    font_ = TComPropCustom::Create<TCPropTextFont>(kFontId, "Шрифт"_cp, "", "Визуальные"_cp);
    color_ = TComPropCustom::Create<TCPropColor>(kColorId, "Цвет"_cp, "", "Визуальные"_cp);
    text_ = TComPropCustom::Create<TCPropString>(kTextId, "Текст"_cp, "", "Визуальные"_cp);
    width_ = TComPropCustom::Create<TCPropInteger>(kWidthId, "Ширина"_cp, "", "Визуальные"_cp);
    AddProperties({font_, color_, text_, width_});
  }
  // The pointer form of dynamic_cast yields null for a foreign entity, so a bare TObject gets none
  // of these four properties; the last test counts on that.
  static bool Supports(TObject* entity) { return dynamic_cast<TTplComponent*>(entity) != nullptr; }
  // Handles one property per call and finds out which by comparing addresses with the pointers
  // kept by the constructor. The reference cast throws on a foreign entity, so this relies on
  // Supports having accepted it.
  void ReadFromEntity(TComPropCustom& prop) override {
    auto& c = dynamic_cast<TTplComponent&>(*Entity());
    if (&prop == font_) font_->SetValue(c.Font);
    if (&prop == color_) color_->SetValue(c.Color);
    if (&prop == text_) text_->SetValue(c.Text);
    if (&prop == width_) width_->SetValue(c.Width);
  }
  // The mirror of ReadFromEntity: copies the value of the one property passed in and leaves the
  // other fields alone. A new property needs a line in both methods, or it would silently never
  // reach the component.
  void WriteToEntity(TComPropCustom& prop) override {
    auto& c = dynamic_cast<TTplComponent&>(*Entity());
    if (&prop == font_) c.Font = font_->Value;
    if (&prop == color_) c.Color = color_->Value;
    if (&prop == text_) c.Text = text_->Value;
    if (&prop == width_) c.Width = width_->Value;
  }

 private:
  TCPropTextFont* font_;
  TCPropColor* color_;
  TCPropString* text_;
  TCPropInteger* width_;
};

// A second adapter on top of the visual one: a label is supported by both and a button by the
// first alone. That gives the tests an id which a label's template can hold and a button cannot
// take.
class TTplCaptionAdapter : public TComPropAdapter {
  KX_CLASS(TTplCaptionAdapter, TComPropAdapter)
 public:
  TTplCaptionAdapter() {
    caption_ = TComPropCustom::Create<TCPropString>(kCaptionOnlyId, "Заголовок"_cp, "", "Визуальные"_cp);
    AddProperties({caption_});
  }
  static bool Supports(TObject* entity) { return dynamic_cast<TTplLabel*>(entity) != nullptr; }
  // The property argument is ignored because this adapter has a single property, so there is
  // nothing to tell apart.
  void ReadFromEntity(TComPropCustom&) override { caption_->SetValue(dynamic_cast<TTplLabel&>(*Entity()).Caption); }
  void WriteToEntity(TComPropCustom&) override { dynamic_cast<TTplLabel&>(*Entity()).Caption = caption_->Value; }

 private:
  TCPropString* caption_;
};

// A null cell becomes an empty string, so a missing cell shows up as a failed comparison with the
// expected hex instead of stopping the test. Two null cells compare as equal.
std::string Hex(const TCell* cell) { return cell ? CellToHex(cell) : ""; }

// Holds everything that must outlive a single helper call: the property lists, selections and
// editors made for a test stay in vectors until TearDown, so the references the helpers return
// remain valid through the test body.
class PropTemplatesTest : public DialogFixture {
 protected:
  void SetUp() override {
    InitImageUnit();
    ImageMan().RegisterStore(std::make_unique<TMemoryImageStore>("System", "sys"), 2);
    DialogFixture::SetUp();
    RegisterControls();
    InitAppSignals();
    StartPropMan();
    PropMan()->RegisterAdapters<TTplVisualAdapter, TTplCaptionAdapter>();
    RegisterTemplatePropAdapter();
    plugin = new TPropTemplatePlugin(nullptr);
    // The runner is reached through a reference to shared state, which tests overwrite with
    // lambdas of their own; the previous one is kept so that TearDown can put it back.
    savedRunner = TemplateDialogRunner();
  }
  void TearDown() override {
    // Restored first, because the lambdas installed by tests capture locals of a test body that
    // has already ended. The rest goes roughly backwards through SetUp: editors before the lists
    // whose properties made them, and the plugin before the property manager ends.
    TemplateDialogRunner() = savedRunner;
    editors.clear();
    lists.clear();
    selections.clear();
    delete plugin;
    EndPropMan();
    DoneAppSignals();
    DialogFixture::TearDown();
    DoneImageUnit();
  }
  // Each call builds a fresh list, even for the same component. The vector holds pointers, so its
  // growth moves those and not the lists, and references handed out earlier stay good.
  TPropList& PropsOf(TObject* component) {
    lists.emplace_back(PropMan()->GetProperties(component));
    return *lists.back();
  }
  // Returns a property from a new list on each call, and asks for a read first so that its value
  // set reflects the component as it is now.
  TCPropTemplate& TemplateOf(TObject* component) {
    auto* prop = dynamic_cast<TCPropTemplate*>(FindProp(PropsOf(component), kTemplatePropId));
    EXPECT_NE(prop, nullptr);
    prop->RequestRead();
    return *prop;
  }
  // The component's current values with the given ids chosen, as a new template of that name.
  std::unique_ptr<TComValues> Capture(TObject* component, std::vector<std::string_view> chosen,
                                      std::string_view name = "T") {
    // Choosing and naming happen on a clone, so the property's own value set keeps its flags and
    // name.
    std::unique_ptr<TComValues> values = TComValues::Clone(TemplateOf(component).Values());
    // Each id must belong to the component, since the found value is used without a check: the
    // caption id works for a label but not for a button.
    for (std::string_view id : chosen) values->FindById(id)->Selected = true;
    values->Name = std::string(name);
    return values;
  }
  // What the toolbar and the grid do with a template: the property takes a clone and notifies.
  void Apply(TCPropTemplate& prop, const TComValues& templ) {
    // SetValues takes over the set it is given, so a clone goes in and the template stays with its
    // owner, ready to be applied again.
    prop.SetValues(TComValues::Clone(&templ));
    prop.Changed();
  }
  // The editor is owned by the fixture from here on. ShowValue runs before the return so that
  // tests can look at the combo's items and selection at once.
  TTemplateTBEditor& EditorOf(TCPropTemplate& prop) {
    auto* editor = dynamic_cast<TTemplateTBEditor*>(prop.NewToolbarEditor());
    EXPECT_NE(editor, nullptr);
    editors.emplace_back(editor);
    editor->ShowValue();
    return *editor;
  }
  std::string ComboText(TTemplateTBEditor& editor) {
    TKxComboItem* item = editor.Combo().SelectedItem();
    return item ? std::string(item->GetTextContainer().Text()) : "<none>";
  }

  // A raw pointer, because the session test deletes the plugin and makes another halfway; whatever
  // it points to at the end is deleted by TearDown.
  TPropTemplatePlugin* plugin = nullptr;
  TTemplateDialogRunner savedRunner;
  std::vector<std::unique_ptr<TComPropEditor>> editors;  // freed before the lists
  std::vector<std::unique_ptr<TPropList>> lists;
  std::vector<std::unique_ptr<TSelectionProps>> selections;
};

// ---- records

TEST_F(PropTemplatesTest, AValueSetIsWrittenInItsPinnedLayoutAndReadsBackTheSame) {
  TComValues values;
  values.Name = "Ab";
  values.Add(std::make_unique<TPropValue>("ID1", MakeIntCell(7), true));
  values.Add(std::make_unique<TPropValue>("ID2", MakeStrCell("x"), false));
  TObjMaker maker;
  values.WriteTo(maker);
  // Field 1: {1: {1 "ID1", 2 INT 7, 3 BOOL -1}, 2: {1 "ID2", 2 STR "x", 3 BOOL 0}}; field 2: "Ab".
  EXPECT_EQ(maker.GetStr(2), "Ab");
  // Every Enter below is paired with a Leave, so the maker is back at the root when the object is
  // extracted.
  maker.Enter(1);
  ASSERT_EQ(maker.GetFieldCount(0), 2u);
  maker.Enter(1);
  EXPECT_EQ(maker.GetStr(1), "ID1");
  EXPECT_EQ(Hex(maker.GetCell(2)), Hex(TCellPtr(MakeIntCell(7)).get()));
  // A chosen flag is stored as BOOL -1 and not 1; the comparison is on whole cells, so a 1 here
  // would fail.
  EXPECT_EQ(Hex(maker.GetCell(3)), Hex(TCellPtr(MakeBoolCell(-1)).get()));
  maker.Leave();
  maker.Enter(2);
  EXPECT_EQ(maker.GetStr(1), "ID2");
  EXPECT_EQ(Hex(maker.GetCell(3)), Hex(TCellPtr(MakeBoolCell(0)).get()));
  maker.Leave();
  maker.Leave();
  const TCellPtr cell(maker.ExtractObject(true));
  // The cells follow one another without padding. "Ab" starts at 114 and takes 7 bytes, a
  // four-byte header, two characters and a terminator, which ends the container at 121, the size
  // in its header.
  EXPECT_EQ(CellToHex(cell.get()),
            "79000064" "0c000000" "04000000"                        // container: 121 bytes, root at 12
            "0c0000fe" "18000000" "72000000"                        // root: values at 24, name at 114
            "0c0000fe" "24000000" "4c000000"                        // values: value 1 at 36, value 2 at 76
            "100000fe" "34000000" "3c000000" "44000000"             // value 1
            "08000008494431000800000607000000" "08000005ffffffff"  // "ID1", INT 7, BOOL -1
            "100000fe" "5c000000" "64000000" "6a000000"             // value 2
            "080000084944320006000008780008000005" "00000000"      // "ID2", STR "x", BOOL 0
            "07000008416200")                                       // "Ab"
      << "pinned in doc/prop_templates.md";
  // Reads from a clone, so that the original remains with the smart pointer that frees it.
  TObjMaker back(CloneCell(cell.get()), true);
  TComValues read;
  read.ReadFrom(back);
  EXPECT_EQ(read.Name, "Ab");
  ASSERT_EQ(read.Count(), 2);
  EXPECT_TRUE(read.Get(0)->Selected);
  EXPECT_FALSE(read.Get(1)->Selected);
  EXPECT_EQ(read.Get(1)->Id, "ID2");
  EXPECT_EQ(ReadStrCell(read.Get(1)->Value), "x");
}

TEST_F(PropTemplatesTest, AListRoundTripsAndADamagedRecordIsRefusedLeavingTheListAsItWas) {
  TTemplateList list;
  auto a = std::make_unique<TComValues>();
  a->Name = "A";
  a->Add(std::make_unique<TPropValue>("ID1", MakeIntCell(1), true));
  list.Add(std::move(a));
  auto b = std::make_unique<TComValues>();  // an empty name, no values
  list.Add(std::move(b));
  const TCellPtr cell(list.MakeCell());
  TTemplateList back;
  back.ReadFromCell(cell.get());
  ASSERT_EQ(back.Count(), 2);
  EXPECT_EQ(back.Get(0)->Name, "A");
  EXPECT_EQ(back.Get(1)->Name, "");
  EXPECT_EQ(back.Get(1)->Count(), 0);
  // Writing the list that was read must give the same bytes, which also covers what the checks
  // above do not look at, such as the value's cell and its flag.
  EXPECT_EQ(Hex(TCellPtr(back.MakeCell()).get()), Hex(cell.get()));

  struct TCase {
    const char* What;
    std::function<PCell()> Make;
  } cases[] = {
      {"no record at all", [] { return MakeStrCell("Templates"); }},
      {"a template that is a plain cell", [] {
         // Field 1 of a list is its first template, which has to be a record; here it is an INT.
         TObjMaker m;
         m.SetInt(1, 5);
         return m.ExtractObject(true);
       }},
      {"values that are a plain cell", [] {
         // One level deeper: the first template is a record, but its field 1, where the values
         // belong, is an INT.
         TObjMaker m;
         m.Enter(1);
         m.SetInt(1, 5);
         return m.ExtractObject(true);
       }},
      {"a value record without its id", [] {
         TObjMaker m;
         // The path leads to template 1, its field 1 with the values, and value 1 in there. Fields
         // 2 and 3 are then filled, which leaves the id in field 1 as the one thing missing.
         m.EnterPath({1, 1, 1}, false);
         m.SetInt(2, 5);
         m.SetBool(3, true);
         return m.ExtractObject(true);
       }},
      {"an id that is no text", [] {
         TObjMaker m;
         m.EnterPath({1, 1, 1}, false);
         m.SetInt(1, 5);
         return m.ExtractObject(true);
       }},
      {"a name that is no text", [] {
         TObjMaker m;
         m.Enter(1);
         // Field 2 of a template is its name, so an INT there is a name of the wrong type.
         m.SetInt(2, 5);
         return m.ExtractObject(true);
       }},
      {"bytes that are no container", [] {
         const TCellPtr good(TObjMaker().ExtractObject(true));
         PCell bad = CloneCell(good.get());
         GetCellData(bad)[0] = 0x7F;  // the root link points outside the block
         return bad;
       }},
  };
  // The same list goes through all the cases without being refilled. A refusal that changed it
  // would therefore show in the comparison for that case and for those after it.
  for (const TCase& c : cases) {
    const TCellPtr damaged(c.Make());
    EXPECT_THROW(back.ReadFromCell(damaged.get()), EKxException) << c.What;
    EXPECT_EQ(Hex(TCellPtr(back.MakeCell()).get()), Hex(cell.get())) << c.What;
  }
}

// Every single-bit change of a stored list either is refused with the system's error, leaving the list as
// it was, or reads into a list that writes and reads back to the same bytes.
TEST_F(PropTemplatesTest, EveryBitFlipOfAStoredListIsRefusedOrReadsSoundly) {
  TTemplateList source;
  auto templ = std::make_unique<TComValues>();
  templ->Name = "N";
  templ->Add(std::make_unique<TPropValue>("ID1", MakeIntCell(7), true));
  templ->Add(std::make_unique<TPropValue>("ID2", MakeStrCell("x"), false));
  source.Add(std::move(templ));
  const TCellPtr cell(source.MakeCell());
  const TCellPtr kept(source.MakeCell());
  int refused = 0, read = 0;
  // The scan begins after the first four bytes, the header in which the cell keeps its own size.
  // With those bits changed, the length of the block could no longer be told from the cell.
  for (uint32_t offset = 4; offset < GetCellSize(cell.get()); ++offset)
    for (int bit = 0; bit < 8; ++bit) {
      // A fresh clone for each bit keeps the changes from adding up: every trial differs from the
      // stored list in exactly one bit.
      const TCellPtr flipped(CloneCell(cell.get()));
      reinterpret_cast<uint8_t*>(flipped.get())[offset] ^= static_cast<uint8_t>(1u << bit);
      TTemplateList list;
      // The list is filled before the read, so that a refusal can be told from a read that emptied
      // or half replaced it.
      list.Assign(source);
      try {
        list.ReadFromCell(flipped.get());
      } catch (const EKxException&) {
        ++refused;
        EXPECT_EQ(Hex(TCellPtr(list.MakeCell()).get()), Hex(kept.get())) << offset << "/" << bit;
        continue;
      }
      ++read;
      // The flipped bytes need not come back as they were, since a flip may change a text or a
      // number. What is required is that the list as read writes to bytes that read and write to
      // themselves.
      const TCellPtr first(list.MakeCell());
      TTemplateList again;
      again.ReadFromCell(first.get());
      EXPECT_EQ(Hex(TCellPtr(again.MakeCell()).get()), Hex(first.get())) << offset << "/" << bit;
    }
  // Both counters must be above zero, or the loop could pass while exercising just one of the two
  // outcomes.
  EXPECT_GT(refused, 0);
  EXPECT_GT(read, 0) << "a changed id or name still reads";
}

TEST_F(PropTemplatesTest, OnlyTheChosenValuesOfATemplateMustMatch) {
  // None of these values is marked as chosen, yet some templates below match them, so the flags
  // that count are those of the template.
  TComValues values;
  values.Add(std::make_unique<TPropValue>("A", MakeIntCell(1), false));
  values.Add(std::make_unique<TPropValue>("B", MakeStrCell("b"), false));
  const auto templ = [](std::vector<std::tuple<std::string, PCell, bool>> items) {
    auto t = std::make_unique<TComValues>();
    for (auto& [id, cell, selected] : items) t->Add(std::make_unique<TPropValue>(id, cell, selected));
    return t;
  };
  struct TCase {
    const char* What;
    std::unique_ptr<TComValues> Templ;
    bool Matches;
  } cases[] = {
      {"nothing chosen", templ({{"A", MakeIntCell(9), false}}), true},
      {"an empty template", templ({}), true},
      {"a chosen equal value", templ({{"A", MakeIntCell(1), true}, {"B", MakeStrCell("zz"), false}}), true},
      {"a chosen different value", templ({{"A", MakeIntCell(2), true}}), false},
      {"a chosen value of another type", templ({{"B", MakeIntCell(1), true}}), false},
      {"a chosen id the values lack", templ({{"C", MakeIntCell(1), true}}), false},
  };
  // The template is the first argument, and swapping the two changes the question. For example, A
  // = 9 not chosen matches A = 1, and a chosen A = 1 still matches although the unchosen B is "zz"
  // against "b".
  for (const TCase& c : cases) EXPECT_EQ(TComValues::Matches(*c.Templ, values), c.Matches) << c.What;
}

// ---- applying

TEST_F(PropTemplatesTest, ATemplateFromALabelWithFontAndColourChangesOnlyThoseOnAButton) {
  TTplLabel label;
  label.Font = "Verdana";
  label.Color = 0x123456;
  // Text and width are set to values unlike the button's and are not chosen below, so a value that
  // slipped through would show on the button.
  label.Text = "Заголовок"_cp;
  label.Width = 99;
  label.Caption = "cap";
  // The caption is chosen as well, though a button has no such property, to show that an id
  // without a counterpart does not stop the font and colour.
  const std::unique_ptr<TComValues> templ = Capture(&label, {kFontId, kColorId, kCaptionOnlyId});
  EXPECT_EQ(templ->Count(), 5) << "every property but the template itself, in id order";
  EXPECT_EQ(templ->Get(0)->Id, kFontId);

  TTplButton button;
  button.Text = "OK";
  Apply(TemplateOf(&button), *templ);
  EXPECT_EQ(button.Font, "Verdana");
  EXPECT_EQ(button.Color, 0x123456);
  EXPECT_EQ(button.Text, "OK");
  EXPECT_EQ(button.Width, 10);
  // The caption's id is not among the button's properties: skipped, the rest applied.
}

TEST_F(PropTemplatesTest, ACellThatDoesNotFitItsPropertyRaisesItsErrorAndWritesNothing) {
  TTplLabel label;
  label.Font = "Verdana";
  std::unique_ptr<TComValues> templ = Capture(&label, {kFontId, kColorId});
  TPropValue* color = templ->FindById(kColorId);
  // The value holds its cell by raw pointer, so the old cell is freed before a text takes its
  // place in the colour.
  FreeCell(color->Value);
  color->Value = MakeStrCell("red");
  TTplButton button;
  EXPECT_THROW(Apply(TemplateOf(&button), *templ), EKxException);
  // Applying value by value with the check at each write would leave "Verdana" here, because the
  // font is reached first. All the cells have to be checked before the first write.
  EXPECT_EQ(button.Font, "Arial") << "the font comes before the colour, yet nothing was written";
  EXPECT_EQ(button.Color, 0);
}

TEST_F(PropTemplatesTest, ATemplateAppliedToAMultiSelectionReachesEveryComponent) {
  TTplLabel source;
  source.Color = 77;
  source.Width = 5;
  const std::unique_ptr<TComValues> templ = Capture(&source, {kColorId, kWidthId});
  // The selection mixes both kinds, so the template property used here is one that buttons and
  // labels have in common.
  TTplButton b1;
  TTplLabel l2;
  TTplButton b3;
  // Kept in the fixture because the common property found next belongs to this selection and is
  // used after the statement ends.
  selections.emplace_back(PropMan()->GetSelectionProps({&b1, &l2, &b3}));
  auto* common = dynamic_cast<TCPropTemplate*>(FindProp(*selections.back()->CommonProps(), kTemplatePropId));
  ASSERT_NE(common, nullptr);
  Apply(*common, *templ);
  // The element type is spelled out because pointers to a button and to a label would not deduce
  // to one common type.
  for (TTplComponent* c : std::initializer_list<TTplComponent*>{&b1, &l2, &b3}) {
    EXPECT_EQ(c->Color, 77);
    EXPECT_EQ(c->Width, 5);
    EXPECT_EQ(c->Font, "Arial");
  }
}

// ---- the toolbar editor

TEST_F(PropTemplatesTest, TheComboShowsTheFirstMatchingTemplateElseNoTemplate) {
  TTplLabel label;
  label.Color = 5;
  plugin->Templates().Add(Capture(&label, {kColorId}, "Красный"_cp));
  plugin->Templates().Add(Capture(&label, {}, "Пустой"_cp));
  TTplButton button;
  TCPropTemplate& prop = TemplateOf(&button);
  TTemplateTBEditor& editor = EditorOf(prop);
  // Two templates and the "no template" item in front of them, so template i sits at combo index i
  // + 1.
  ASSERT_EQ(editor.Combo().GetCount(), 3);
  EXPECT_EQ(std::string(editor.Combo().GetItem(0)->GetTextContainer().Text()), kNoTemplateItem);
  // The button's colour is 0 and the first template wants 5, so the search goes on to the second,
  // which has nothing chosen.
  EXPECT_EQ(ComboText(editor), "Пустой"_cp) << "a template without chosen values matches any component";

  editor.Combo().SetItemIndex(1);  // the user picks "Красный": applied
  EXPECT_EQ(button.Color, 5);
  prop.RequestRead();
  // Both templates match now that the colour is 5; the earlier one in the list wins.
  EXPECT_EQ(ComboText(editor), "Красный"_cp);

  button.Color = 6;  // changed by hand
  prop.RequestRead();
  EXPECT_EQ(ComboText(editor), "Пустой"_cp) << "another template that still matches";

  // With the empty template first in the list it shows for every component.
  plugin->Templates().Delete(1);
  // The list was changed directly through Templates(), so the notification is what makes the combo
  // refill.
  plugin->NotifyTemplatesChanged();
  EXPECT_EQ(editor.Combo().GetCount(), 2);
  // The one template left wants colour 5 while the button has 6, so nothing matches and the combo
  // falls back to its first item.
  EXPECT_EQ(ComboText(editor), kNoTemplateItem);
  button.Font = "Courier New";
  editor.Combo().SetItemIndex(0);  // "[ Не по шаблону ]" applies nothing
  EXPECT_EQ(button.Color, 6);
  EXPECT_EQ(button.Font, "Courier New");
}

TEST_F(PropTemplatesTest, AddingATemplateChoosesPropertiesInTheDialogAndAcceptsAnEmptyName) {
  TTplLabel label;
  label.Color = 42;
  TCPropTemplate& prop = TemplateOf(&label);
  TTemplateTBEditor& editor = EditorOf(prop);
  std::vector<std::string> available, chosenCaptions;
  // The runner stands in for showing the dialog: it gets the dialog and the control it is anchored
  // to, does what a user would do, and returns true for OK or false for Cancel.
  TemplateDialogRunner() = [&](TKxPropDialog& dialog, platform::TControl* anchor) {
    EXPECT_EQ(anchor, editor.EditButton());
    auto& d = dynamic_cast<TTemplateEditDialog&>(dialog);
    // The runner has to call FirstShow itself, before it looks at the trees and actions.
    d.FirstShow();
    EXPECT_FALSE(d.ChooseAction()->Enabled());
    for (int32_t i = 0; i < d.AvailableTree()->Items().Count(); ++i) {
      auto* item = dynamic_cast<TKxTreeItem*>(d.AvailableTree()->Items().GetItem(i));
      available.emplace_back(item->GetTextContainer().Text());
      // Each tree item carries its property value in Data, so the colour is found by id and not by
      // caption. The loop goes on afterwards to collect all the captions.
      if (dynamic_cast<TPropValue*>(item->Data)->Id == kColorId) d.AvailableTree()->SelectItem(item);
    }
    EXPECT_TRUE(d.ChooseAction()->Enabled());
    d.ChooseAction()->Execute();
    EXPECT_EQ(d.ChosenTree()->Items().Count(), 1);
    EXPECT_TRUE(d.UnchooseAction()->Enabled()) << "the moved item is selected in its new tree";
    d.NameEdit()->Text().SetText("");
    // The runner applies the dialog itself before it reports OK, so that the emptied name and the
    // chosen colour get into the template.
    d.DoApply(false);
    return true;
  };
  editor.AddAction()->Execute();
  const std::vector<std::string_view> captions{"Шрифт"_cp, "Цвет"_cp, "Текст"_cp, "Ширина"_cp, "Заголовок"_cp};
  // The five captions come in id order, and the template property itself is not offered for
  // choosing.
  EXPECT_EQ(available, std::vector<std::string>(captions.begin(), captions.end()));
  ASSERT_EQ(plugin->Templates().Count(), 1);
  const TComValues& added = *plugin->Templates().Get(0);
  EXPECT_EQ(added.Name, "");
  EXPECT_TRUE(added.FindById(kColorId)->Selected);
  EXPECT_FALSE(added.FindById(kFontId)->Selected);
  EXPECT_EQ(editor.Combo().GetCount(), 2) << "the combo follows the changed list";

  TemplateDialogRunner() = [](TKxPropDialog&, platform::TControl*) { return false; };
  editor.AddAction()->Execute();
  EXPECT_EQ(plugin->Templates().Count(), 1) << "Cancel drops the new template";
}

TEST_F(PropTemplatesTest, TheListDialogWorksOnACopySoCancelAfterDeletionsKeepsTheTemplates) {
  TTplLabel label;
  for (const char* name : {"A", "B", "C"}) plugin->Templates().Add(Capture(&label, {kColorId}, name));
  TTemplateTBEditor& editor = EditorOf(TemplateOf(&label));
  bool ok = false;
  // One runner serves two dialogs. The list dialog's change action calls it again while the outer
  // call is still running, and the cast tells which dialog it was given.
  TemplateDialogRunner() = [&](TKxPropDialog& dialog, platform::TControl*) {
    auto* list = dynamic_cast<TTemplListDialog*>(&dialog);
    if (!list) {  // the edit dialog of "Изменить шаблон"
      auto& edit = dynamic_cast<TTemplateEditDialog&>(dialog);
      edit.FirstShow();
      edit.NameEdit()->Text().SetText("C2");
      edit.DoApply(false);
      return true;
    }
    list->FirstShow();
    EXPECT_FALSE(list->DeleteAction()->Enabled());
    EXPECT_TRUE(list->CreateAction()->Enabled());
    list->Tree()->SelectItem(list->Tree()->Items().GetItem(0));
    list->DeleteAction()->Execute();
    // After a deletion the next template moves up to index 0. So the three selections of item 0
    // hit A, then B, and finally C, which is renamed to "C2".
    list->Tree()->SelectItem(list->Tree()->Items().GetItem(0));
    list->DeleteAction()->Execute();
    list->Tree()->SelectItem(list->Tree()->Items().GetItem(0));
    list->ChangeAction()->Execute();
    EXPECT_EQ(std::string(dynamic_cast<TKxTreeItem*>(list->Tree()->Items().GetItem(0))->GetTextContainer().Text()),
              "C2");
    return ok;
  };
  editor.ListAction()->Execute();
  ASSERT_EQ(plugin->Templates().Count(), 3);
  EXPECT_EQ(plugin->Templates().Get(0)->Name, "A");
  // The name is still "C" although the edit was applied inside the list dialog, so the copy covers
  // the templates themselves and not just the list of them.
  EXPECT_EQ(plugin->Templates().Get(2)->Name, "C");

  // The runner captured this flag by reference, so the same lambda now answers OK. The second run
  // starts again from A, B and C, because the first left them untouched.
  ok = true;
  editor.ListAction()->Execute();
  ASSERT_EQ(plugin->Templates().Count(), 1);
  EXPECT_EQ(plugin->Templates().Get(0)->Name, "C2");
  EXPECT_EQ(editor.Combo().GetCount(), 2);
}

// ---- sessions

TEST_F(PropTemplatesTest, TemplatesSurviveTheEndOfASessionAndComeBackInTheNext) {
  TTplLabel label;
  label.Color = 3;
  plugin->Templates().Add(Capture(&label, {kColorId}, "Заголовок"_cp));
  plugin->SessionStopped();
  // Deleting the plugin drops its list from memory, so what the new one shows after SessionStarted
  // can only come from what SessionStopped stored. The member is reassigned because TearDown
  // deletes it.
  delete plugin;
  plugin = new TPropTemplatePlugin(nullptr);
  EXPECT_EQ(TemplatePlugin(), plugin);
  plugin->SessionStarted();
  ASSERT_EQ(plugin->Templates().Count(), 1);
  EXPECT_EQ(plugin->Templates().Get(0)->Name, "Заголовок"_cp);
  EXPECT_TRUE(plugin->Templates().Get(0)->FindById(kColorId)->Selected);
  TTplButton button;
  Apply(TemplateOf(&button), *plugin->Templates().Get(0));
  EXPECT_EQ(button.Color, 3);
}

TEST_F(PropTemplatesTest, ADamagedStoredListStartsWithNoTemplatesAndIsNotWrittenOver) {
  TObjMaker damaged;
  damaged.EnterPath({1, 1, 1}, false);
  damaged.SetInt(2, 5);  // a value record without its id
  const TCellPtr stored(damaged.ExtractObject(true));
  // The damaged record goes straight into the store, past the plugin, and a clone is passed so
  // that the original stays at hand for the byte comparison.
  TConfigStore(std::string(kTemplatePluginStore)).WriteValue(kTemplatesValue, CloneCell(stored.get()));
  TTplLabel label;
  // A template already in memory shows that a start with a damaged record empties the list and
  // does not keep what was there.
  plugin->Templates().Add(Capture(&label, {kColorId}, "old"));
  plugin->SessionStarted();
  EXPECT_EQ(plugin->Templates().Count(), 0);
  EXPECT_TRUE(plugin->StoredValueDamaged());
  plugin->SessionStopped();
  // The stop after a failed load must leave the stored bytes exactly as they were, so that the
  // damaged record is not replaced by an empty list.
  EXPECT_EQ(Hex(TConfigStore(std::string(kTemplatePluginStore)).ReadValue(kTemplatesValue)), Hex(stored.get()));

  // A template the designer adds in that session is written, though.
  plugin->SessionStarted();
  plugin->Templates().Add(Capture(&label, {kColorId}, "new"));
  // This session differs from the one before by an added template and this notification; after it,
  // the stop replaces the damaged record, and the next start reads one template back.
  plugin->NotifyTemplatesChanged();
  plugin->SessionStopped();
  plugin->SessionStarted();
  ASSERT_EQ(plugin->Templates().Count(), 1);
  EXPECT_EQ(plugin->Templates().Get(0)->Name, "new");
}

TEST_F(PropTemplatesTest, ThePropertyHasNoListEditorAndEveryComponentHasIt) {
  TObject plain;
  TPropList& list = PropsOf(&plain);
  // Neither test adapter supports a bare TObject, so the template property is the only one in the
  // list.
  ASSERT_EQ(list.GetCount(), 1);
  TComPropCustom* prop = PropAt(list, 0);
  EXPECT_EQ(prop->Caption, kTemplatePropCaption);
  EXPECT_EQ(prop->Category, kTemplatePropCategory);
  EXPECT_EQ(prop->NewListEditor(), nullptr);
  // A template property's value goes through its cell like any other.
  TTplLabel label;
  label.Width = 31;
  TCPropTemplate& source = TemplateOf(&label);
  const TCellPtr cell(source.ValueAsCell());
  TCPropTemplate& copy = TemplateOf(&plain);
  // The plain object has no width property, yet the set taken from the cell keeps the label's 31:
  // setting the value carries the whole set over, and ids are not filtered at this point.
  copy.SetValueFromCell(cell.get());
  ASSERT_NE(copy.Values(), nullptr);
  EXPECT_EQ(ReadIntCell(copy.Values()->FindById(kWidthId)->Value), 31);
}

}  // namespace prop_templates_test
}  // namespace kx::testing
