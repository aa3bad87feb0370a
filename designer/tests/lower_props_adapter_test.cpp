// The bridge from the entries of the libraries below the designer to the designer's properties: a report
// Gantt band's entries become properties of their kinds with the entries' ids, a change through a property
// reaches the band, two selected bands share their entries, and a text entry and an entry of an unknown
// kind from a lower adapter of the test's own. Then every publisher's entries (the report Gantt fields,
// bands and markers, the Gantt tree, its band definitions, the grid image column) in the property grid the
// designer's services make and in the property editor's grid: under their categories, with their captions
// and images, and an edit in either reaches the object.
#include "designer/lower_props_adapter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controls/image_panel.h"
#include "dataparts/dp_gantt_pages.h"
#include "dataparts/dp_gantt_tree.h"
#include "dataparts/grid_image.h"
#include "designer/designer_library.h"
#include "platform/ui/application.h"
#include "platform/ui/form.h"
#include "designer/kx_prop_editor.h"
#include "designer/std_props.h"
#include "scenario/designer_faces.h"
#include "objmodel/signals.h"
#include "reports/rep_gantt_adapters.h"
#include "reports/rep_gantt_fields.h"
#include "reports/rep_gantt_items.h"
#include "reports/tests/report_session_fixture.h"

namespace kx::testing {
namespace lower_props_test {

using props::FindProp;
using props::PropAt;
using props::TCPropBoolean;
using props::TCPropColor;
using props::TCPropEnum;
using props::TCPropInteger;
using props::TCPropString;
using props::TLowerPropsAdapter;
using props::TPropList;

// Counts how often a signal fires and ignores the sender and the argument. An instance has to stay
// alive as long as it is connected.
class TSignalCounter : public TObject {
  KX_CLASS(TSignalCounter, TObject)
 public:
  int count = 0;
  void Fired(platform::TComponent*, void*) { ++count; }
};

// ---- a lower adapter of the test's own: a text entry and an entry of a kind nobody knows ------------

class TNotedThing : public TObject {
  // Has no common base with the report classes beyond TObject, so the properties found for it come
  // from the adapter below alone.
  KX_CLASS(TNotedThing, TObject)
 public:
  std::string Note = "заметка";
};

// Both ids are 32 hexadecimal digits, the form the adapters' ids take. They differ so that looking
// up the one cannot find the other.
constexpr std::string_view kNoteEntryId = "0A0A0A0A0A0A0A0A0A0A0A0A0A0A0A0A";
constexpr std::string_view kOddEntryId = "0B0B0B0B0B0B0B0B0B0B0B0B0B0B0B0B";

// Publishes one entry the bridge can turn into a property and one it cannot. The text entry
// travels through GetTextValue and SetTextValue.
class TNotedThingAdapter : public ::kx::TComPropAdapter {
  KX_CLASS(TNotedThingAdapter, ::kx::TComPropAdapter)
 public:
  // Decides by dynamic_cast, so a class derived from TNotedThing would be served as well, while a
  // plain TObject is turned down. The test's stranger relies on that.
  bool Serves(const TObject& object) const override { return dynamic_cast<const TNotedThing*>(&object) != nullptr; }
  std::vector<::kx::TComPropCustom> Entries() const override {
    // The second entry's kind is the bare number 9 cast to the enumeration. The test expects two
    // entries to go in and one property to come out.
    return {MakeComPropEntry(kNoteEntryId, "Заметка"_cp, "Текст"_cp, "caption", cpkText),
            MakeComPropEntry(kOddEntryId, "Странное"_cp, "Текст"_cp, "", static_cast<TComPropKind>(9))};
  }
  // Neither entry has a numeric value, so the numeric accessors raise for whatever id they get. A
  // bridge that took the text entry for a number would fail here instead of passing with a zero.
  int64_t GetValue(TObject&, std::string_view id) const override { RaiseUnknownEntry(id); }
  void SetValue(TObject&, std::string_view id, int64_t) const override { RaiseUnknownEntry(id); }
  // The id goes unchecked because one entry alone has a text. The cast to a reference throws
  // std::bad_cast if the object is of another class.
  std::string GetTextValue(TObject& object, std::string_view) const override {
    return dynamic_cast<TNotedThing&>(object).Note;
  }
  void SetTextValue(TObject& object, std::string_view, std::string_view value) const override {
    dynamic_cast<TNotedThing&>(object).Note = value;
  }
};

TEST(LowerPropsAdapterTest, ATextEntryIsAStringPropertyAndAnEntryOfAnUnknownKindIsLeftOut) {
  // The registry of adapter classes outlives a single test, so the class is looked up by name
  // first. Without the check a repeated run in the same process would register it twice.
  if (!PropAdapterClasses().FindClassOrNil(TNotedThingAdapter::StaticClass().Name()))
    PropAdapterClasses().RegisterClass(TNotedThingAdapter::StaticClass());
  // The manager is the test's own and gets just the bridge, so the property counts below are the
  // bridge's doing.
  props::TPropMan man;
  man.RegisterAdapter<TLowerPropsAdapter>();
  TNotedThing thing;
  TObject stranger;
  EXPECT_FALSE(TLowerPropsAdapter::Supports(&stranger));
  // An object nobody serves gives an empty list, not a null one. The caller owns the list, hence
  // the unique_ptr.
  std::unique_ptr<TPropList> none(man.GetProperties(&stranger));
  EXPECT_EQ(none->GetCount(), 0);

  std::unique_ptr<TPropList> list(man.GetProperties(&thing));
  ASSERT_EQ(list->GetCount(), 1);
  auto* note = dynamic_cast<TCPropString*>(FindProp(*list, kNoteEntryId));
  ASSERT_NE(note, nullptr);
  EXPECT_EQ(note->GetCaption(), "Заметка"_cp);
  EXPECT_EQ(note->Category, "Текст"_cp);
  EXPECT_EQ(note->Image, "caption");
  // RequestRead brings the object's text into the property, so the value is compared after it and
  // not before.
  note->RequestRead();
  EXPECT_EQ(note->Value, "заметка");
  // Committing takes two steps: the new value is put into the property, then Changed() carries it
  // to the object. The check of thing.Note covers both.
  note->Value = "новая";
  note->Changed();
  EXPECT_EQ(thing.Note, "новая");
  // GetAllProperties is asked without an object. The bridge learns the entries from the adapters
  // that serve a given object, so here it has nothing to list.
  std::unique_ptr<TPropList> all(man.GetAllProperties());
  EXPECT_EQ(all->GetCount(), 0) << "unbound, the entries are unknown";
}

// ---- the report Gantt band --------------------------------------------------------------------

class LowerPropsGanttTest : public ReportSessionFixture {
 protected:
  // The session comes first, then the Gantt classes, then the report. The objects are nested in
  // order: the page holds the main panel and the panel holds the row field that the bands are
  // placed on.
  void SetUp() override {
    ReportSessionFixture::SetUp();
    RegisterReportGanttClasses();
    form = NewReport();
    // A failed assertion leaves SetUp at once with main and row still null. Googletest then skips
    // the test body, so no test works on them.
    ASSERT_NE(form, nullptr);
    TReportPage* page = form->NewReportPage();
    main = Place<TReportPanel>(page, [](TReportPanel* p) { p->SetPanelType(rptMain); });
    row = Place<TReportGanttItemField>(main);
    man.RegisterAdapter<TLowerPropsAdapter>();
  }
  // The property lists were made over bands that live in the report, so they go before the base
  // fixture takes the session down. Leaving them to the member destructors would be too late,
  // since those run after TearDown.
  void TearDown() override {
    lists.clear();
    ReportSessionFixture::TearDown();
  }
  // The band is made for the row, added to it, and then gets its control. The tests use the
  // returned pointer without deleting it.
  TReportGanttBand* PlaceBand() {
    auto* band = new TReportGanttBand(row);
    row->AddBand(*band);
    band->BuildControl();
    return band;
  }
  // Keeps the list in the fixture so that the returned reference holds until TearDown. The vector
  // stores pointers, so a further call may move those but leaves the lists where they are.
  TPropList& PropsOf(TReportGanttBand* band) {
    lists.emplace_back(man.GetProperties(band));
    return *lists.back();
  }

  TReportForm* form = nullptr;
  TReportPanel* main = nullptr;
  TReportGanttItemField* row = nullptr;
  props::TPropMan man;
  std::vector<std::unique_ptr<TPropList>> lists;
};

TEST_F(LowerPropsGanttTest, ABandsEntriesArePropertiesOfTheirKindsWithTheAdaptersIds) {
  TReportGanttBand* band = PlaceBand();
  // The colour is set before the properties are made and read, so the last check finds a value
  // this test chose rather than a default.
  band->BandItem()->SetColor(0x4080C0);
  TPropList& list = PropsOf(band);
  TReportGanttBandPropAdapter lower;
  // The equal count and the lookup of each id below work together: the count shows that nothing
  // was added, the lookups that nothing is missing.
  ASSERT_EQ(list.GetCount(), static_cast<int32_t>(lower.Entries().size()));
  for (const ::kx::TComPropCustom& entry : lower.Entries()) {
    props::TComPropCustom* prop = FindProp(list, entry.Id);
    ASSERT_NE(prop, nullptr) << entry.Id;
    EXPECT_EQ(prop->Caption, entry.Caption);
    EXPECT_EQ(prop->Category, entry.Category);
    // Kinds other than colour, boolean and choice fall through to the integer class. A text entry
    // among the band's entries would need a branch of its own here.
    const TClassInfo* expected = entry.Kind == cpkColor     ? &TCPropColor::StaticClass()
                                 : entry.Kind == cpkBoolean ? &TCPropBoolean::StaticClass()
                                 : entry.Kind == cpkChoice  ? &TCPropEnum::StaticClass()
                                                            : &TCPropInteger::StaticClass();
    // Compares the address of the class information, so the class has to match exactly. A
    // dynamic_cast would also accept a class derived from the expected one.
    EXPECT_EQ(&prop->ClassType(), expected) << entry.Id;
  }
  auto* position = dynamic_cast<TCPropEnum*>(FindProp(list, kGanttLabelPosEntryId));
  ASSERT_NE(position, nullptr);
  // An assertion, because the next line reads index 1 and would run past the end of a shorter
  // list.
  ASSERT_EQ(position->Items.size(), 3u);
  EXPECT_EQ(position->Items[1].Caption, "Внутри"_cp);
  EXPECT_EQ(position->Image, "format-up-left");

  auto* color = dynamic_cast<TCPropColor*>(FindProp(list, kGanttColorEntryId));
  auto* shown = dynamic_cast<TCPropBoolean*>(FindProp(list, kGanttShowBandEntryId));
  ASSERT_NE(color, nullptr);
  ASSERT_NE(shown, nullptr);
  // Both properties are read explicitly before their values are compared, as the checks above
  // needed just their class and texts.
  color->RequestRead();
  shown->RequestRead();
  EXPECT_EQ(color->Value, 0x4080C0);
  EXPECT_TRUE(shown->Value);
}

TEST_F(LowerPropsGanttTest, AChangeThroughThePropertyReachesTheBandAndTheBandsSignalFires) {
  TReportGanttBand* band = PlaceBand();
  TPropList& list = PropsOf(band);
  TSignalCounter bounds;
  // The counter listens to the band's own item, not to the property, so it shows that the change
  // went through the band's setter and not merely into a stored number.
  band->BandItem()->BoundsChangedSignal().Connect(SignalMethod<&TSignalCounter::Fired>(&bounds));
  auto* top = dynamic_cast<TCPropInteger*>(FindProp(list, kGanttTopEntryId));
  ASSERT_NE(top, nullptr);
  top->Value = 40;  // as an editor commits
  top->Changed();
  EXPECT_EQ(band->BandItem()->BandTop(), 40);
  // At least one signal is asked for and no exact number, so a band that reports a single change
  // in several steps still passes.
  EXPECT_GT(bounds.count, 0);
  // The counter is a local and the band lives on until TearDown, so the connection has to be cut
  // before the test returns.
  band->BandItem()->BoundsChangedSignal().Disconnect(SignalMethod<&TSignalCounter::Fired>(&bounds));

  auto* shown = dynamic_cast<TCPropBoolean*>(FindProp(list, kGanttShowLabelEntryId));
  ASSERT_NE(shown, nullptr);
  shown->Value = false;
  shown->Changed();
  // Reads through a fresh adapter and not through the property that was just written. The value
  // false comes back as the number 0.
  EXPECT_EQ(TReportGanttBandPropAdapter().GetValue(*band, kGanttShowLabelEntryId), 0);
}

TEST_F(LowerPropsGanttTest, TwoSelectedBandsShareTheirEntriesAndAChangeReachesBoth) {
  TReportGanttBand* first = PlaceBand();
  TReportGanttBand* second = PlaceBand();
  std::unique_ptr<props::TSelectionProps> selection(man.GetSelectionProps({first, second}));
  ASSERT_NE(selection->CommonProps(), nullptr);
  // Both bands are of the same class, so what they have in common is the full set and the count
  // equals that of a single band.
  EXPECT_EQ(selection->CommonProps()->GetCount(), static_cast<int32_t>(TReportGanttBandPropAdapter().Entries().size()));
  auto* color = dynamic_cast<TCPropColor*>(FindProp(*selection->CommonProps(), kGanttColorEntryId));
  ASSERT_NE(color, nullptr);
  // One assignment and one notice on the common property stand for an edit, and both bands must
  // then hold the same colour.
  color->Value = 0x00FF00;
  color->Changed();
  EXPECT_EQ(first->BandItem()->Color(), 0x00FF00);
  EXPECT_EQ(second->BandItem()->Color(), 0x00FF00);
}

// ---- every publisher's entries in the grid and in the property editor ---------------------------------

// A value for the entry other than `now`, within what the entry takes.
int64_t OtherValue(const ::kx::TComPropCustom& entry, int64_t now) {
  // The value must differ from the present one, or the check after the edit could not tell a write
  // from no write. For a colour, 0x00FF00 turns into 0x0000FF and everything else into 0x00FF00.
  switch (entry.Kind) {
    case cpkBoolean: return now ? 0 : 1;
    case cpkColor: return now == 0x00FF00 ? 0x0000FF : 0x00FF00;
    case cpkChoice:
      // Answers the first choice whose number differs: with the numbers 0, 1 and 2, a present 0
      // gives 1 and a present 2 gives 0. If no number differs, the present one comes back.
      for (const auto& [number, text] : entry.Choices)
        if (number != now) return number;
      return now;
    // Serves the integers. Text entries do not get here, because the caller works out their value
    // itself.
    default: return now + 1;
  }
}

// Writes the value into the grid's copy of the entry as its editor commits it.
void EditCopy(props::TPropRecord& row, const ::kx::TComPropCustom& entry, int64_t value) {
  // The casts are to references, so a row whose property is not of the entry's kind throws
  // std::bad_cast at this point instead of taking a value of the wrong sort.
  switch (entry.Kind) {
    case cpkBoolean: dynamic_cast<TCPropBoolean&>(*row.Prop).Value = value != 0; break;
    case cpkColor: dynamic_cast<TCPropColor&>(*row.Prop).Value = static_cast<platform::TColor>(value); break;
    case cpkChoice: dynamic_cast<TCPropEnum&>(*row.Prop).Value = static_cast<int32_t>(value); break;
    // Builds a text of a known length from the number: 0 gives "T0" with two characters, 10 gives
    // "T10" with three. The caller compares the lengths.
    case cpkText: dynamic_cast<TCPropString&>(*row.Prop).Value = "T" + std::to_string(value); break;
    default: dynamic_cast<TCPropInteger&>(*row.Prop).Value = static_cast<int32_t>(value); break;
  }
  // The assertion leaves this helper alone, not the calling test. The edit is then not announced,
  // and the caller's comparison of the values reports a second failure.
  ASSERT_NE(row.Editor, nullptr) << entry.Id;
  row.Editor->NotifyChange();
}

// Writes back what the property editor's grid reports, as the property editor plugin does: the selection's
// property of the copy's id takes the copy's value.
class TEditorWriteBack : public TObject {
  KX_CLASS(TEditorWriteBack, TObject)
 public:
  // Borrowed, not owned. It is set before the signal is connected, because Changed() uses it
  // without a check.
  props::TSelectionProps* selection = nullptr;
  void Changed(platform::TComponent* sender, void*) {
    // The sender arrives as a plain component. One that is no property, or whose id the selection
    // does not share, is passed over without a failure here; the caller's check then finds the
    // object unchanged.
    auto* copy = dynamic_cast<props::TComPropCustom*>(sender);
    if (props::TComPropCustom* prop = copy ? FindProp(*selection->CommonProps(), copy->Id) : nullptr)
      prop->AssignAndNotify(*copy);
  }
};

// Takes the expected texts, images and categories from the lower adapters themselves, then holds
// two separate grids against them. Values are read back past the properties, so an edit counts
// only when it arrives in the object.
TEST_F(LowerPropsGanttTest, EveryPublishersEntriesShowUnderTheirCategoriesWithCaptionAndImageAndEditsReachTheObject) {
  RegisterGanttTreeAdapters();
  RegisterGridImageColumn();
  auto* header = Place<TReportGanttHeaderField>(main);
  TReportGanttBand* band = PlaceBand();
  auto* marker = new TReportGanttMarker(row);
  marker->SetParentEntity(row);
  marker->BuildControl();
  TDPGanttTree tree(nullptr);
  tree.CreateControl();  // the chart whose current date's colour the tree publishes
  TGanttBand definition;
  TDGridImage column(nullptr);
  struct TCase {
    const char* what;
    TObject* object;
    const TClassInfo* publisher;
  };
  const TCase cases[] = {{"report Gantt header", header, &TReportGanttHeaderPropAdapter::StaticClass()},
                         {"report Gantt row", row, &TReportGanttItemPropAdapter::StaticClass()},
                         {"report Gantt band", band, &TReportGanttBandPropAdapter::StaticClass()},
                         {"report Gantt marker", marker, &TReportGanttMarkerPropAdapter::StaticClass()},
                         {"Gantt tree", &tree, &TGanttTreePropAdapter::StaticClass()},
                         {"Gantt band definition", &definition, &TDPGanttBandPropAdapter::StaticClass()},
                         {"grid image column", &column, &TDGridImagePropAdapter::StaticClass()}};
  // One form hosts the two grids of each case. The grids are destroyed at the end of their round
  // of the loop, and the form goes after the last round.
  auto* view = new platform::TForm(platform::Application);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<::kx::TComPropCustom> entries;
    // Kept for the whole round, because the read lambda below goes back to these adapters for each
    // value.
    std::vector<std::unique_ptr<::kx::TComPropAdapter>> lower = AdaptersFor(*c.object);
    for (const auto& adapter : lower)
      for (::kx::TComPropCustom& entry : adapter->EntriesFor(*c.object)) entries.push_back(std::move(entry));
    // Without entries the loops below would run zero times and the case would pass with nothing
    // compared.
    ASSERT_FALSE(entries.empty());
    // Gives one number for an entry of whatever kind, straight from the first adapter that
    // declares the id. A text is reduced to its length in bytes, so one comparison serves texts
    // and numbers alike.
    const auto read = [&](const ::kx::TComPropCustom& entry) -> int64_t {
      for (const auto& adapter : lower)
        if (adapter->FindEntry(entry.Id))
          return entry.Kind == cpkText ? static_cast<int64_t>(adapter->GetTextValue(*c.object, entry.Id).size())
                                       : adapter->GetValue(*c.object, entry.Id);
      // ASSERT macros return without a value and cannot be used in a lambda that answers a number,
      // so the failure is recorded and 0 is returned.
      ADD_FAILURE() << "no adapter declares " << entry.Id;
      return 0;
    };

    // The grid the designer's services make, and the property editor's grid over the program's manager.
    std::unique_ptr<TKxPropPanelCustom> made(DesignerLibraryTools().CreatePropEditorPanel(nullptr, *c.publisher, c.object));
    // A second view of the panel that made owns. Its concrete class is needed for SetParent and
    // for the loop over both grids.
    auto* simple = dynamic_cast<props::TPropEditorSimplePanel*>(made.get());
    ASSERT_NE(simple, nullptr);
    simple->SetParent(view);
    props::TPropEditorPanel editor(nullptr);
    editor.SetParent(view);
    std::unique_ptr<props::TSelectionProps> selection(man.GetSelectionProps({c.object}));
    TEditorWriteBack writeBack;
    writeBack.selection = selection.get();
    // The editor's grid edits copies and reports the change, so something has to carry the copy's
    // value to the selection. The simple grid gets no such connection, and its edits must arrive
    // without one.
    editor.ChangeSignal().Connect(SignalMethod<&TEditorWriteBack::Changed>(&writeBack));
    editor.SetSelection(selection.get());
    editor.LoadValues();
    Run();

    // The casts give both panels the common base type that the braced list needs, so the same
    // checks run on each.
    for (props::TPropEditorPanelCustom* grid : {static_cast<props::TPropEditorPanelCustom*>(simple),
                                                static_cast<props::TPropEditorPanelCustom*>(&editor)}) {
      const bool isEditor = grid == &editor;
      for (const ::kx::TComPropCustom& entry : entries) {
        SCOPED_TRACE(std::string(isEditor ? "property editor: " : "property grid: ") + entry.Id);
        props::TPropRecord* row = grid->FindRow(entry.Id);
        ASSERT_NE(row, nullptr);
        EXPECT_TRUE(row->NameCell->Visible());
        // The property must keep the caption as the entry declares it, while the cell shows what
        // GetCaption makes of it. That is why the two checks compare with different sources.
        EXPECT_EQ(row->Prop->Caption, entry.Caption);
        EXPECT_EQ(static_cast<TKxImagePanel*>(row->NameCell)->Text().Text(), row->Prop->GetCaption());
        // The entry's image; without one, the property kind's own (a colour's "colors").
        EXPECT_EQ(static_cast<TKxImagePanel*>(row->NameCell)->Image().ImageAddr(),
                  entry.Image.empty() ? row->Prop->Image : entry.Image);
        props::TCategoryCtl* group = grid->FindCategory(true, entry.Category);
        ASSERT_NE(group, nullptr) << entry.Category;
        EXPECT_TRUE(group->Visible());
        // A category has two halves: the group holds the name cells and its twin holds the editor
        // cells. A row is in place when its two cells sit in the two matching halves.
        EXPECT_EQ(row->NameCell->Parent(), group->Content());
        ASSERT_NE(group->Twin(), nullptr);
        EXPECT_EQ(row->EditorCell->Parent(), group->Twin()->Content());
        if (entry.Kind == cpkChoice) {
          auto* choice = dynamic_cast<TCPropEnum*>(row->Prop);
          ASSERT_NE(choice, nullptr);
          // The sizes are asserted first because the loop indexes both lists with the same
          // counter.
          ASSERT_EQ(choice->Items.size(), entry.Choices.size());
          for (size_t i = 0; i < entry.Choices.size(); ++i) EXPECT_EQ(choice->Items[i].Caption, entry.Choices[i].second);
        }
        // An edit reaches the object.
        const int64_t before = read(entry);
        // Read afresh for each entry, since the second grid starts from what the first one left
        // behind. For a text the wanted value is a length: 3 if the present length is 2, otherwise
        // 2.
        const int64_t wanted = entry.Kind == cpkText ? 2 + (before == 2 ? 1 : 0) : OtherValue(entry, before);
        // Turns a wanted length into the number EditCopy expects: 2 becomes 0 and is written as
        // "T0", 3 becomes 10 and is written as "T10".
        EditCopy(*row, entry, entry.Kind == cpkText ? (wanted == 2 ? 0 : 10) : wanted);
        EXPECT_EQ(read(entry), wanted) << entry.Caption;
      }
    }
    // The editor is declared before the selection and the write-back and is therefore destroyed
    // after them. Both ties are cut here so that it does not hold on to objects that are already
    // gone.
    editor.ChangeSignal().Disconnect(SignalMethod<&TEditorWriteBack::Changed>(&writeBack));
    editor.SetSelection(nullptr);
  }
  delete view;
}

}  // namespace lower_props_test
}  // namespace kx::testing
