// Component properties: captions with an order prefix, enabling and editors, the properties of one
// component (exclusive adapters, an id published twice), selections of components of different kinds
// (only the common ids, a change reaching every component), and the lives of properties, adapters and
// editors (an adapter going with its last property, an editor outliving its property).
#include "designer/property_framework.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/errors.h"

namespace kx::props {
namespace {

// ---- a small world: two kinds of component, an integer property kind and a recording editor --------

std::vector<std::string> gLog;  // writes into components, in order

// The fields are plain data without change notices, so a changed Width or Color shows that an
// adapter wrote to the box. Name is what the adapters put into gLog.
class TBox : public TObject {
  KX_CLASS(TBox, TObject)
 public:
  explicit TBox(std::string name = "box") : Name(std::move(name)) {}
  std::string Name;
  int32_t Width = 0;
  int32_t Color = 0;
};

class TLabel : public TObject {
  KX_CLASS(TLabel, TObject)
 public:
  explicit TLabel(std::string name = "label") : Name(std::move(name)) {}
  std::string Name;
  int32_t Width = 0;
  int32_t FontSize = 0;
};

// Value can change in two ways: SetValue refreshes the attached editors, while a direct assignment
// stays silent until Changed or an editor's NotifyChange follows. Neither SetValue nor the
// assignment writes to a component by itself.
class TIntProp : public TComPropCustom {
  KX_CLASS(TIntProp, TComPropCustom)
 public:
  TIntProp() { Image = "types\\NUMBERS 41"; }
  int32_t Value = 0;
  // An equal value returns before UpdateEditors, so reading an unchanged component does not make
  // editors redraw. On a fresh property SetValue(0) does nothing, and SetValue(5) refreshes once.
  void SetValue(int32_t v) {
    if (v == Value) return;
    Value = v;
    UpdateEditors();
  }
  // Defined after TRecordingEditor, because creating one needs the complete type.
  TComPropEditor* CreateListEditor() override;
  TComPropEditor* CreateToolbarEditor() override { return nullptr; }
  // Going through SetValue lets the receiving property's own editors refresh. The cast is to a
  // reference, so a source of another property kind throws std::bad_cast instead of being ignored.
  void Assign(const TComPropCustom& source) override { SetValue(dynamic_cast<const TIntProp&>(source).Value); }
};

// Stands in for a visible editor: each callback is logged in order, so a test can check both which
// refreshes arrived and their sequence.
class TRecordingEditor : public TListPropEditor {
  KX_CLASS(TRecordingEditor, TListPropEditor)
 public:
  // Grows until a test clears it; clearing between steps ties the next expectation to one action.
  std::vector<std::string> Calls;
  void ShowValue() override { Calls.push_back("show"); }
  void UpdateEnabled() override { Calls.push_back("enabled"); }
  // What a user's edit does: the value straight into the property, then the notice.
  void Commit(int32_t value) {
    // Prop becomes null when the property is freed, and the cast then yields null, so the value is
    // skipped. The direct assignment avoids SetValue, which would call this editor back with its
    // own value.
    if (auto* p = dynamic_cast<TIntProp*>(Prop)) p->Value = value;
    NotifyChange();
  }
};

// The caller owns the returned editor; the tests hold it in a unique_ptr.
TComPropEditor* TIntProp::CreateListEditor() { return new TRecordingEditor(); }

// Properties of different components are matched by id, not by caption or address. Three adapters
// here publish this id, which gives the tests both duplicates within a component and a property
// shared across kinds.
constexpr std::string_view kWidthId = "13BAAA249B164C06A18DACB6D83133D2";
constexpr std::string_view kColorId = "3718E3D2CC1D4FA5AD8E9068F0A681BB";
constexpr std::string_view kFontSizeId = "450B6C954349475BBD3230C54B7AAB7B";

// Width and colour of a box, width of a label (a shared id, two adapters).
class TBoxAdapter : public TComPropAdapter {
  KX_CLASS(TBoxAdapter, TComPropAdapter)
 public:
  TBoxAdapter() {
    // The empty image argument leaves the image set in the TIntProp constructor in place. The
    // "%03" part stays in Caption and is dropped only when GetCaption is asked.
    width_ = TComPropCustom::Create<TIntProp>(kWidthId, "%03 Ширина"_cp, "", "Визуальные\\Размер"_cp);
    color_ = TComPropCustom::Create<TIntProp>(kColorId, "Цвет фона"_cp, "colors", "Визуальные"_cp);
    AddProperties({width_, color_});
  }
  // Static, because the question is about the class and needs no adapter object. A null entity
  // gives false, as dynamic_cast of null is null.
  static bool Supports(TObject* entity) { return dynamic_cast<TBox*>(entity) != nullptr; }
  void ReadFromEntity(TComPropCustom& prop) override {
    // Entity() is dereferenced without a check, so this relies on being called only for a bound
    // adapter. An entity of another class would throw std::bad_cast.
    auto& box = dynamic_cast<TBox&>(*Entity());
    // The property is recognised by address, and width_ is dereferenced only after it matches.
    // That matters because a property can be replaced in the list while its adapter lives on for
    // the remaining ones.
    if (&prop == width_) width_->SetValue(box.Width);
    if (&prop == color_) color_->SetValue(box.Color);
  }
  void WriteToEntity(TComPropCustom& prop) override {
    auto& box = dynamic_cast<TBox&>(*Entity());
    // Only the field behind the given property is written, so changing the width cannot overwrite
    // a colour that was never read.
    if (&prop == width_) box.Width = width_->Value;
    if (&prop == color_) box.Color = color_->Value;
    // One entry per call, so the log shows how many writes happened as well as their order.
    gLog.push_back(box.Name);
  }

 private:
  TIntProp* width_;
  TIntProp* color_;
};

class TLabelAdapter : public TComPropAdapter {
  KX_CLASS(TLabelAdapter, TComPropAdapter)
 public:
  TLabelAdapter() {
    // Same id as the box's width but a separate property object, so each component keeps its own
    // value and a shared change has to be copied between them.
    width_ = TComPropCustom::Create<TIntProp>(kWidthId, "%03 Ширина"_cp, "", "Визуальные\\Размер"_cp);
    size_ = TComPropCustom::Create<TIntProp>(kFontSizeId, "Размер шрифта"_cp, "", "Визуальные\\Текст"_cp);
    AddProperties({width_, size_});
  }
  static bool Supports(TObject* entity) { return dynamic_cast<TLabel*>(entity) != nullptr; }
  void ReadFromEntity(TComPropCustom& prop) override {
    auto& label = dynamic_cast<TLabel&>(*Entity());
    if (&prop == width_) width_->SetValue(label.Width);
    if (&prop == size_) size_->SetValue(label.FontSize);
  }
  void WriteToEntity(TComPropCustom& prop) override {
    auto& label = dynamic_cast<TLabel&>(*Entity());
    // As in the box adapter, one property maps to one field; a width change leaves FontSize alone.
    if (&prop == width_) label.Width = width_->Value;
    if (&prop == size_) label.FontSize = size_->Value;
    gLog.push_back(label.Name);
  }

 private:
  TIntProp* width_;
  TIntProp* size_;
};

// Also publishes the width of a box, under a class name after TBoxAdapter's.
class TBoxWidthAdapter : public TComPropAdapter {
  KX_CLASS(TBoxWidthAdapter, TComPropAdapter)
 public:
  TBoxWidthAdapter() {
    // The differing caption is how a test tells which of two properties with the same id stayed in
    // the list.
    width_ = TComPropCustom::Create<TIntProp>(kWidthId, "Ширина (2)"_cp, "", "Визуальные"_cp);
    AddProperties({width_});
  }
  static bool Supports(TObject* entity) { return dynamic_cast<TBox*>(entity) != nullptr; }
  TIntProp* width_;
};

// Exclusive adapters for boxes named "locked".
class TLockedAAdapter : public TComPropAdapter {
  KX_CLASS(TLockedAAdapter, TComPropAdapter)
 public:
  TLockedAAdapter() { AddProperties({TComPropCustom::Create<TIntProp>("A0", "a", "", "")}); }
  // Checks the name as well as the type, so a box called "plain" still gets the ordinary box
  // adapter.
  static bool Supports(TObject* entity) {
    auto* box = dynamic_cast<TBox*>(entity);
    return box && box->Name == "locked";
  }
  static bool Exclusive() { return true; }
};
class TLockedBAdapter : public TLockedAAdapter {
  KX_CLASS(TLockedBAdapter, TLockedAAdapter)
 public:
  // The base constructor runs first, so this class publishes both A0 and B0. A list holding just
  // A0 therefore proves that TLockedAAdapter was chosen. Supports and Exclusive are inherited.
  TLockedBAdapter() { AddProperties({TComPropCustom::Create<TIntProp>("B0", "b", "", "")}); }
};

// Publishes nothing; its Supports is left out.
class TNoSupportsAdapter : public TComPropAdapter {
  KX_CLASS(TNoSupportsAdapter, TComPropAdapter)
};

// Fails after making one property.
class TFailingAdapter : public TComPropAdapter {
  KX_CLASS(TFailingAdapter, TComPropAdapter)
 public:
  TFailingAdapter() {
    // The property is added before the error, so the failure hits an adapter that already holds
    // something. Since this constructor never completes, only the base class destructor runs, and
    // cleaning up falls to it.
    AddProperties({TComPropCustom::Create<TIntProp>("F0", "f", "", "")});
    RaiseKxError("adapter failed");
  }
  static bool Supports(TObject*) { return true; }
};

// Keeps list order. A null list gives an empty vector, so callers that must tell null from empty
// have to check the pointer themselves.
std::vector<std::string> Ids(const TPropList* list) {
  std::vector<std::string> ids;
  for (int32_t i = 0; list && i < list->GetCount(); ++i) ids.push_back(PropAt(*list, i)->Id);
  return ids;
}

// Raises both for a missing id and for a property of another kind, so a test stops with a message
// instead of using null. The reference is valid only while the list keeps the property.
TIntProp& IntAt(TPropList& list, std::string_view id) {
  auto* prop = dynamic_cast<TIntProp*>(FindProp(list, id));
  if (!prop) RaiseKxError("no property " + std::string(id));
  return *prop;
}

class PropertyFrameworkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The log is global and would otherwise carry entries over from an earlier test.
    gLog.clear();
    man.RegisterAdapters<TLabelAdapter, TBoxAdapter>();
  }
  // As a fixture member it outlives the lists and selections, which are locals of the test bodies
  // and take their adapters with them.
  TPropMan man;
};

// ---- properties and editors -------------------------------------------------------------------

TEST(PropertyCaptionTest, TheOrderPrefixIsNotShown) {
  // The cases cover a prefix with no text, spaces around the text, and a percent sign that is not
  // at the start: "Ширина 100%" must come through whole.
  struct {
    std::string_view caption, shown;
  } cases[] = {{"%01", ""}, {"Цвет"_cp, "Цвет"_cp}, {"%02 Стиль рамки"_cp, "Стиль рамки"_cp},
               {"%01   Слева  "_cp, "Слева"_cp}, {"", ""}, {"Ширина 100%"_cp, "Ширина 100%"_cp}};
  for (const auto& c : cases) {
    std::unique_ptr<TIntProp> prop(TComPropCustom::Create<TIntProp>("1", c.caption, "", ""));
    EXPECT_EQ(prop->GetCaption(), c.shown) << prop->Caption;
    // GetCaption must not alter the stored text, which still carries the order.
    EXPECT_EQ(prop->Caption, c.caption);
  }
}

TEST(PropertyCreateTest, AnEmptyCaptionOrImageKeepsTheClassDefaultAndACopyTakesNoValueOrState) {
  std::unique_ptr<TIntProp> prop(TComPropCustom::Create<TIntProp>("ID", "", "", "A\\B"));
  EXPECT_EQ(prop->Image, "types\\NUMBERS 41");
  EXPECT_EQ(prop->Caption, "");
  // Changed after creation, so the copy is shown to take the current caption and image, not the
  // class defaults. The value and enabled state differ from their defaults for the opposite check.
  prop->Caption = "%01 X";
  prop->Image = "img";
  prop->SetValue(7);
  prop->SetEnabled(false);
  std::unique_ptr<TComPropCustom> copy(TComPropCustom::CreateCopy(*prop));
  auto* intCopy = dynamic_cast<TIntProp*>(copy.get());
  ASSERT_NE(intCopy, nullptr);
  EXPECT_EQ(intCopy->Id, "ID");
  EXPECT_EQ(intCopy->Category, "A\\B");
  EXPECT_EQ(intCopy->Caption, "%01 X");
  EXPECT_EQ(intCopy->Image, "img");
  EXPECT_EQ(intCopy->Value, 0);
  EXPECT_TRUE(intCopy->Enabled());
}

TEST(PropertyEnabledTest, OnlyAChangeReachesTheEditorsAndOnlyEnablingShowsTheValue) {
  std::unique_ptr<TIntProp> prop(TComPropCustom::Create<TIntProp>("1", "", "", ""));
  // The static cast holds because TIntProp creates no other kind of list editor. Declared after
  // the property, the editor is destroyed before it.
  std::unique_ptr<TRecordingEditor> editor(static_cast<TRecordingEditor*>(prop->NewListEditor()));
  ASSERT_EQ(editor->Prop, prop.get());
  EXPECT_EQ(editor->Calls, std::vector<std::string>{"show"});  // a new list editor shows the value
  editor->Calls.clear();
  // A new property is already enabled, so this is no change and must stay silent.
  prop->SetEnabled(true);
  EXPECT_TRUE(editor->Calls.empty());
  prop->SetEnabled(false);
  EXPECT_EQ(editor->Calls, std::vector<std::string>{"enabled"});
  EXPECT_FALSE(editor->IsEnabled());
  editor->Calls.clear();
  prop->SetEnabled(true);
  EXPECT_EQ(editor->Calls, (std::vector<std::string>{"enabled", "show"}));
  // The setter refreshes the editors only for a new value.
  editor->Calls.clear();
  prop->SetValue(0);
  EXPECT_TRUE(editor->Calls.empty());
  prop->SetValue(5);
  EXPECT_EQ(editor->Calls, std::vector<std::string>{"show"});
}

TEST(PropertyAbstractTest, TheBaseOperationsRaiseTheAbstractCallError) {
  // The base class itself is instantiated, so no override can answer these calls.
  std::unique_ptr<TComPropCustom> prop(TComPropCustom::Create<TComPropCustom>("1", "", "", ""));
  EXPECT_THROW(prop->NewListEditor(), EKxException);
  EXPECT_THROW(prop->NewToolbarEditor(), EKxException);
  EXPECT_THROW(prop->Assign(*prop), EKxException);
  EXPECT_THROW(prop->ValueAsCell(), EKxException);
  TComPropEditor editor;
  EXPECT_THROW(editor.GetControl(), EKxException);
  TPropMan other;
  other.RegisterAdapter<TNoSupportsAdapter>();
  TBox box;
  try {
    // The delete frees the list should the call unexpectedly return one. A try block is used
    // because the message is checked too, not just the exception type.
    delete other.GetProperties(&box);
    FAIL() << "Supports of a class without it answered";
  } catch (const EKxException& e) {
    EXPECT_NE(std::string(e.what()).find("TComPropAdapter.Supports"), std::string::npos) << e.what();
  }
}

// ---- one component ----------------------------------------------------------------------------

TEST_F(PropertyFrameworkTest, OneComponentGetsItsAdaptersPropertiesBoundAndWritesGoToIt) {
  TBox box("b1");
  box.Width = 40;
  std::unique_ptr<TPropList> list(man.GetProperties(&box));
  EXPECT_EQ(Ids(list.get()), (std::vector<std::string>{std::string(kWidthId), std::string(kColorId)}));
  ASSERT_EQ(man.Adapters().size(), 1u);
  EXPECT_EQ(man.Adapters()[0]->Entity(), &box);
  // Building reads nothing; a read request does.
  TIntProp& width = IntAt(*list, kWidthId);
  // Still 0 although the box has 40, which shows that the list was built without reading.
  EXPECT_EQ(width.Value, 0);
  width.RequestRead();
  EXPECT_EQ(width.Value, 40);
  std::unique_ptr<TRecordingEditor> editor(static_cast<TRecordingEditor*>(width.NewListEditor()));
  // The editor sets Value to 90 and notifies; the change reaches WriteToEntity of the bound
  // adapter, which sets box.Width and logs "b1" once.
  editor->Commit(90);
  EXPECT_EQ(box.Width, 90);
  EXPECT_EQ(gLog, std::vector<std::string>{"b1"});
  // The adapter goes with its last property.
  list.reset();
  EXPECT_TRUE(man.Adapters().empty());
  EXPECT_EQ(editor->Prop, nullptr);
  editor->Commit(5);  // without a property nothing is committed
  EXPECT_FALSE(editor->IsEnabled());
  EXPECT_EQ(box.Width, 90);
}

TEST_F(PropertyFrameworkTest, AnIdPublishedTwiceKeepsTheLaterClasssPropertyAndTheEarlierAdapterKeepsTheRest) {
  man.RegisterAdapter<TBoxWidthAdapter>();
  TBox box;
  std::unique_ptr<TPropList> list(man.GetProperties(&box));
  ASSERT_EQ(list->GetCount(), 2);
  EXPECT_EQ(FindProp(*list, kWidthId)->Caption, "Ширина (2)"_cp);
  // Both live on: TBoxAdapter still has its colour, and TBoxWidthAdapter has the width that
  // replaced the other.
  EXPECT_EQ(man.Adapters().size(), 2u);
  // Dropping the colour frees the box adapter, whose width was replaced already.
  list->Delete(std::string(kColorId));
  EXPECT_EQ(man.Adapters().size(), 1u);
  EXPECT_EQ(man.Adapters()[0]->ClassName(), "TBoxWidthAdapter");
}

TEST_F(PropertyFrameworkTest, AnExclusiveAdapterHidesTheOthersAndTheFirstExclusiveByNameWins) {
  // B is registered before A, so getting A0 below cannot be a result of registration order.
  man.RegisterAdapters<TLockedBAdapter, TLockedAAdapter>();
  TBox locked("locked"), plain("plain");
  std::unique_ptr<TPropList> lockedList(man.GetProperties(&locked));
  EXPECT_EQ(Ids(lockedList.get()), std::vector<std::string>{"A0"});
  std::unique_ptr<TPropList> plainList(man.GetProperties(&plain));
  EXPECT_EQ(plainList->GetCount(), 2);
}

TEST_F(PropertyFrameworkTest, AllPropertiesComeFromUnboundAdaptersThatWriteAndReadNothing) {
  std::unique_ptr<TPropList> all(man.GetAllProperties());
  // Two adapters publish two properties each, four in all; the shared width id reduces them to
  // three.
  EXPECT_EQ(all->GetCount(), 3);  // width (once), colour, font size
  for (TComPropAdapter* adapter : man.Adapters()) EXPECT_EQ(adapter->Entity(), nullptr);
  TIntProp& size = IntAt(*all, kFontSizeId);
  // With no entity the request has to stop before ReadFromEntity, which would dereference null.
  // The same holds for Changed and WriteToEntity below.
  size.RequestRead();
  size.Value = 12;
  size.Changed();
  EXPECT_TRUE(gLog.empty());
}

TEST_F(PropertyFrameworkTest, AFailingAdapterPassesItsErrorOnAndLeavesNothingBehind) {
  man.RegisterAdapter<TFailingAdapter>();
  TBox box;
  EXPECT_THROW(delete man.GetProperties(&box), EKxException);
  // TBoxAdapter supports this box as well, so an empty list also rules out an adapter left over
  // from before the failure.
  EXPECT_TRUE(man.Adapters().empty());
  EXPECT_THROW(delete man.GetSelectionProps({&box}), EKxException);
}

TEST_F(PropertyFrameworkTest, RegisteringAClassTwiceRaises) {
  // The fixture's SetUp has already registered this class.
  EXPECT_THROW(man.RegisterAdapter<TBoxAdapter>(), EKxException);
}

// ---- selections -------------------------------------------------------------------------------

TEST_F(PropertyFrameworkTest, AnEmptySelectionHasNoCommonProperties) {
  std::unique_ptr<TSelectionProps> selection(man.GetSelectionProps({}));
  // No components means no list at all, unlike a selection with nothing in common, which has a
  // list with no entries.
  EXPECT_EQ(selection->CommonProps(), nullptr);
  EXPECT_TRUE(selection->PropLists().empty());
  // Must cope with there being no first component to read from.
  selection->Refresh();
}

TEST_F(PropertyFrameworkTest, OneSelectedComponentKeepsAllItsPropertiesAndAChangeGoesStraightToIt) {
  TBox box("b1");
  std::unique_ptr<TSelectionProps> selection(man.GetComponentProps(&box));
  ASSERT_NE(selection->CommonProps(), nullptr);
  TIntProp& color = IntAt(*selection->CommonProps(), kColorId);
  EXPECT_EQ(selection->CommonProps()->GetCount(), 2);
  color.Value = 3;
  // With a single component there is no other list to copy to, so exactly one write is logged.
  color.Changed();
  EXPECT_EQ(box.Color, 3);
  EXPECT_EQ(gLog, std::vector<std::string>{"b1"});
}

TEST_F(PropertyFrameworkTest, ComponentsOfDifferentKindsShareOnlyTheCommonIdsAndAChangeReachesAll) {
  TBox box1("b1"), box2("b2");
  TLabel label("l1");
  box1.Width = 10;
  box2.Width = 20;
  label.Width = 30;
  // The label stands between the boxes, so the common ids have to hold across a change of kind in
  // the middle of the selection.
  std::unique_ptr<TSelectionProps> selection(man.GetSelectionProps({&box1, &label, &box2}));
  ASSERT_EQ(selection->PropLists().size(), 3u);
  TPropList& common = *selection->CommonProps();
  // The colour (boxes only) and the font size (label only) are not common.
  EXPECT_EQ(Ids(&common), std::vector<std::string>{std::string(kWidthId)});
  // Only the first component's list is cut down to the common ids; the label's list keeps its
  // width and font size.
  EXPECT_EQ(selection->PropLists()[1]->GetCount(), 2);
  // Refresh reads the first component's values.
  selection->Refresh();
  TIntProp& width = IntAt(common, kWidthId);
  // 10 is box1's width; 20 and 30 from the others would show a read from the wrong component.
  EXPECT_EQ(width.Value, 10);
  // A user's change: copied to the others in selection order, then written by the first's adapter.
  std::unique_ptr<TRecordingEditor> editor(static_cast<TRecordingEditor*>(width.NewListEditor()));
  editor->Commit(77);
  EXPECT_EQ(box1.Width, 77);
  EXPECT_EQ(label.Width, 77);
  EXPECT_EQ(box2.Width, 77);
  // The first component comes last because its own write happens after the copies have been passed
  // on.
  EXPECT_EQ(gLog, (std::vector<std::string>{"l1", "b2", "b1"}));
  // The colour stays per component.
  EXPECT_EQ(box2.Color, 0);
  // Freeing the selection frees every adapter; the editor is left without a property.
  selection.reset();
  EXPECT_EQ(editor->Prop, nullptr);
  EXPECT_TRUE(man.Adapters().empty());
}

TEST_F(PropertyFrameworkTest, ASelectionWithNothingInCommonHasAnEmptyFirstListAndFreesTheUnsharedAdapters) {
  man.RegisterAdapters<TLockedAAdapter>();
  TBox locked("locked");
  TLabel label;
  std::unique_ptr<TSelectionProps> selection(man.GetSelectionProps({&locked, &label}));
  // The first list held only A0, which the label lacks, so it ends up empty but not null.
  EXPECT_EQ(selection->CommonProps()->GetCount(), 0);
  // The locked box's adapter lost its only property and went; the label's stays with its list.
  EXPECT_EQ(selection->Adapters().size(), 1u);
  EXPECT_EQ(selection->Adapters()[0]->ClassName(), "TLabelAdapter");
}

}  // namespace
}  // namespace kx::props
