// The report Gantt chart's entities in a designer's session: new fields and their previews, the scale
// chosen by a part's value, rebuilding after dates arrive, empty and wrong values, the saved keys, the
// placing actions with the mapper, the part pages and the property adapters.
#include <gtest/gtest.h>

#include <cmath>

#include "dataparts/dp_attr.h"
#include "platform/scope_exit.h"
#include "platform/tests/error_text.h"
#include "reports/rep_gantt_adapters.h"
#include "reports/rep_gantt_fields.h"
#include "reports/tests/report_session_fixture.h"
#include "scenario/sc_common.h"
#include "values/date_atoms.h"

namespace kx::testing {
namespace {

// A part whose value the test hands in: each Feed is a value change.
class TGanttFedPart : public TCustomDataPart {
  // Supplies the StaticClass info that SetUp registers.
  KX_CLASS(TGanttFedPart, TCustomDataPart)
 public:
  using TCustomDataPart::TCustomDataPart;
  // Makes no value of its own, so what the part holds comes from Feed alone.
  std::unique_ptr<TAtomVal> CreateValue() override { return nullptr; }
  // A null atom leaves the part without a value, which is not the same as an atom that is empty.
  // The value is replaced before the change is announced, so the entity reads the new one. It
  // reacts inside this call, and an error it raises comes out of Feed.
  void Feed(std::unique_ptr<TAtomValue> atom) {
    ReplaceValue(atom ? std::make_unique<TAtomVal>(std::move(atom), nullptr) : nullptr);
    ValueChanged();
  }
};

// Turns a day number into a date atom by way of the packed form. An atom made without
// SetPackedDate is an empty date, which some tests feed on purpose.
std::unique_ptr<TAtomValue> GanttDateAtom(double date) {
  auto atom = std::make_unique<TAtomDate>();
  atom->SetPackedDate(DateTimeToPackedDate(date));
  return atom;
}

// Gives each test a report with one page and a main band to place charts in. Feedable swaps an
// entity's own part for one the test can drive.
class RepGanttFields : public ReportSessionFixture {
 protected:
  void SetUp() override {
    ReportSessionFixture::SetUp();
    RegisterReportGanttClasses();
    // The class registry outlasts a single test, so a class that an earlier SetUp registered is
    // passed over.
    for (const TClassInfo* cls : {&TGanttFedPart::StaticClass(), &TDPAttr::StaticClass()})
      if (!DataPartClasses().FindClassOrNil(cls->Name())) DataPartClasses().RegisterClass(*cls);
    form = NewReport();
    ASSERT_NE(form, nullptr);
    page = form->NewReportPage();
    main = Place<TReportPanel>(page, [](TReportPanel* p) { p->SetPanelType(rptMain); });
  }
  // Replaces the entity's part of the kind by a fed one and answers it.
  static TGanttFedPart* Feedable(IRepGanttParts& entity, TRepGanttPartKind kind) {
    auto part = std::make_unique<TGanttFedPart>(nullptr);
    // The plain pointer is taken before the entity becomes the owner. It is good only until the
    // same kind of part is replaced again.
    TGanttFedPart* raw = part.get();
    entity.SetGanttPart(kind, std::move(part));
    return raw;
  }
  // The band joins the row's list before its control is built. Markers take another way in the
  // tests below: they are attached with SetParentEntity.
  TReportGanttBand* PlaceGanttBand(TReportGanttItemField* row) {
    auto* band = new TReportGanttBand(row);
    row->AddBand(*band);
    band->BuildControl();
    return band;
  }
  TReportForm* form = nullptr;
  TReportPage* page = nullptr;
  TReportPanel* main = nullptr;
};

// The first day of the preview; the expected dates below are written as day offsets from it.
const double kPreviewStart = ScaleDate(2008, 1, 1);

// Checks what a field has before any data arrives: both kinds share the scale, a preview of
// January's 31 days and three attribute parts, so one loop over their common base serves for both.
TEST_F(RepGanttFields, NewFieldsStartAtDaysWithAMonthLongPreview) {
  auto* header = Place<TReportGanttHeaderField>(main);
  auto* row = Place<TReportGanttItemField>(main);
  // The casts give the braced list one element type; without them the two field classes wouldn't
  // deduce to a common one.
  for (TReportGanttFieldCustom* field : {static_cast<TReportGanttFieldCustom*>(header),
                                         static_cast<TReportGanttFieldCustom*>(row)}) {
    EXPECT_EQ(field->Scale(), tsDays);
    ASSERT_NE(field->GanttItem(), nullptr);
    EXPECT_DOUBLE_EQ(field->GanttItem()->Start(), kPreviewStart);
    EXPECT_DOUBLE_EQ(field->GanttItem()->End(), kPreviewStart + 31);
    EXPECT_NE(dynamic_cast<TDPAttr*>(field->StartPart()), nullptr);
    EXPECT_NE(dynamic_cast<TDPAttr*>(field->EndPart()), nullptr);
    EXPECT_NE(dynamic_cast<TDPAttr*>(field->ScalePart()), nullptr);
    EXPECT_NE(dynamic_cast<TScaleInfoDays*>(field->GanttItem()->LowerScale()), nullptr);
    EXPECT_FALSE(field->GanttItem()->Dirty());  // built for the preview
    EXPECT_EQ(field->GanttItem()->GetParentItem(), main->Item());
  }
  EXPECT_EQ(header->GetDisplayName(), "Шапка диаграммы Ганта"_cp);
  EXPECT_EQ(row->GetDisplayName(), "Строка диаграммы Ганта"_cp);
  EXPECT_FALSE(header->GanttItem()->Pool(0).empty());  // the preview's cells
  EXPECT_FALSE(row->Row()->RunMode);
}

// Bars and markers without dates still need somewhere to stand in the designer, so they get places
// worked out from the preview's 31 days.
TEST_F(RepGanttFields, BandsPreviewAsAStaircaseAndMarkersAtEightTenths) {
  auto* row = Place<TReportGanttItemField>(main);
  std::vector<TReportGanttBand*> bands;
  for (int i = 0; i < 3; ++i) bands.push_back(PlaceGanttBand(row));
  // Each bar starts a third of the 31 days after the one before, 10.3333 days, and covers seven
  // tenths of that third, 7.2333. The second therefore runs from 10.3333 to 17.5667.
  const double expected[3][2] = {{0, 7.2333}, {10.3333, 17.5667}, {20.6667, 27.9}};
  for (int k = 0; k < 3; ++k) {
    TKxReportGanttBand* band = bands[static_cast<size_t>(k)]->BandItem();
    EXPECT_NEAR(band->Start() - kPreviewStart, expected[k][0], 1e-3) << k;
    EXPECT_NEAR(band->End() - kPreviewStart, expected[k][1], 1e-3) << k;
  }
  // At 80 units a day only the first bar lies inside the row's 100 units.
  EXPECT_FALSE(bands[0]->BandItem()->BoundsRect().IsEmpty());
  // The third bar starts 20.6667 days in, which at 80 units a day is about 1653 units, far beyond
  // the row's 100.
  EXPECT_TRUE(bands[2]->BandItem()->BoundsRect().IsEmpty());
  EXPECT_EQ(row->Row()->BandCount(), 3);
  EXPECT_EQ(bands[0]->GetDisplayName(), "Полоска диаграммы Ганта"_cp);

  auto* marker = new TReportGanttMarker(row);
  marker->SetParentEntity(row);
  marker->BuildControl();
  marker->UpdateHint();
  // 0.8 of 31 days puts the marker 24.8 days after the start.
  EXPECT_NEAR(marker->MarkerItem()->Date() - kPreviewStart, 0.8 * 31, 1e-9);
  EXPECT_EQ(marker->MarkerItem()->GetParentItem(), row->Row());

  // A band that goes leaves the row's list with its item.
  bands[1]->Free();
  // The marker is no band and isn't counted, so three bands less one leaves two.
  EXPECT_EQ(row->Row()->BandCount(), 2);
}

// Feeds one row a series of values and reads the scale after each. A value that can't be used
// changes nothing and raises no error, unlike a wrong class in a date or label part.
TEST_F(RepGanttFields, TheScalePartChoosesAPresetFromAnIndexOrAFloat) {
  auto* row = Place<TReportGanttItemField>(main);
  TGanttFedPart* scale = Feedable(*row, rgpScale);
  struct TCase {
    std::unique_ptr<TAtomValue> value;
    uint8_t expected;
  };
  // The cases depend on their order, since an ignored value is expected to leave the scale of the
  // case before it. Index 5 sets tsDays7, and the three cases after it must all still find
  // tsDays7. The first case finds the scale a new field starts with.
  std::vector<TCase> cases;
  cases.push_back({std::make_unique<TAtomIndex>(12), tsDays});          // outside 0..9: ignored
  // 8.7 is cut to 8 and not rounded to 9, and 8 is the index of tsQuartYear.
  cases.push_back({std::make_unique<TAtomFloat>(8.7L), tsQuartYear});   // truncated
  cases.push_back({std::make_unique<TAtomIndex>(5), tsDays7});
  cases.push_back({std::make_unique<TAtomFloat>(-1.5L), tsDays7});      // below 0: ignored
  cases.push_back({std::make_unique<TAtomString>("3"), tsDays7});      // another kind: ignored
  cases.push_back({nullptr, tsDays7});                                 // no value
  for (auto& c : cases) {
    scale->Feed(std::move(c.value));
    EXPECT_EQ(row->Scale(), c.expected);
  }
  // The control shows the preset's pair and its preview length.
  EXPECT_NE(dynamic_cast<TScaleInfoDays*>(row->GanttItem()->LowerScale()), nullptr);
  // The preview's length belongs to the preset: 62 days here, where tsDays has 31.
  EXPECT_DOUBLE_EQ(row->GanttItem()->End() - row->GanttItem()->Start(), 62);
}

// The two kinds of field treat a backward range differently: the header builds itself for it,
// while the row takes over the dates but puts off building until they make sense.
TEST_F(RepGanttFields, ARowRebuildsOnlyForAForwardRangeTheHeaderForAnyRange) {
  auto* header = Place<TReportGanttHeaderField>(main);
  auto* row = Place<TReportGanttItemField>(main);
  for (TReportGanttFieldCustom* field : {static_cast<TReportGanttFieldCustom*>(header),
                                         static_cast<TReportGanttFieldCustom*>(row)}) {
    TGanttFedPart* start = Feedable(*field, rgpStart);
    TGanttFedPart* end = Feedable(*field, rgpEnd);
    start->Feed(GanttDateAtom(ScaleDate(2026, 3, 10)));
    // From 10 March back to 1 March: the row is left dirty although its Start has already moved to
    // the new date.
    end->Feed(GanttDateAtom(ScaleDate(2026, 3, 1)));  // Start after End
  }
  EXPECT_FALSE(header->GanttItem()->Dirty());
  EXPECT_TRUE(row->GanttItem()->Dirty());
  EXPECT_DOUBLE_EQ(row->GanttItem()->Start(), ScaleDate(2026, 3, 10));

  // The cast holds because Feedable put this part into the row in the loop above.
  auto* end = static_cast<TGanttFedPart*>(row->EndPart());
  // 10 to 20 March runs forward, so this one change is enough for the row to catch up on the
  // rebuild it had put off.
  end->Feed(GanttDateAtom(ScaleDate(2026, 3, 20)));
  EXPECT_FALSE(row->GanttItem()->Dirty());
}

// An empty date is ordinary data, not an error: the item gets an empty rectangle, and feeding the
// value must not throw.
TEST_F(RepGanttFields, AnEmptyDateHidesTheBandAndMarkerAndTheReportGoesOn) {
  auto* row = Place<TReportGanttItemField>(main);
  // Fits the 30 days into the row's width. At the fixed 80 units a day the band, which starts four
  // days in, would begin at 320, outside the row's 100 units, and its rectangle would be empty
  // even with good dates.
  row->Row()->SetAutoScale(true);
  Feedable(*row, rgpStart)->Feed(GanttDateAtom(ScaleDate(2026, 3, 1)));
  Feedable(*row, rgpEnd)->Feed(GanttDateAtom(ScaleDate(2026, 3, 31)));
  TReportGanttBand* band = PlaceGanttBand(row);
  TGanttFedPart* bandStart = Feedable(*band, rgpStart);
  TGanttFedPart* bandEnd = Feedable(*band, rgpEnd);
  bandStart->Feed(GanttDateAtom(ScaleDate(2026, 3, 5)));
  bandEnd->Feed(GanttDateAtom(ScaleDate(2026, 3, 9)));
  EXPECT_FALSE(band->BandItem()->BoundsRect().IsEmpty());

  // An atom of the right class that holds no date, so it passes the class check and reaches the
  // band as an End of 0.
  EXPECT_NO_THROW(bandEnd->Feed(std::make_unique<TAtomDate>()));  // an empty end date
  EXPECT_DOUBLE_EQ(band->BandItem()->End(), 0);
  EXPECT_EQ(band->BandItem()->BoundsRect(), TRect(0, 0, 0, 0));

  auto* marker = new TReportGanttMarker(row);
  marker->SetParentEntity(row);
  marker->BuildControl();
  TGanttFedPart* date = Feedable(*marker, rgpDate);
  date->Feed(GanttDateAtom(ScaleDate(2026, 3, 15)));
  // Does any building still due, so that the rectangle read next belongs to the date just fed.
  row->GanttItem()->EnsureBuilt();
  EXPECT_FALSE(marker->MarkerItem()->BoundsRect().IsEmpty());
  EXPECT_NO_THROW(date->Feed(std::make_unique<TAtomDate>()));
  // Built again for the same reason: otherwise the rectangle read could still be that of 15 March.
  row->GanttItem()->EnsureBuilt();
  EXPECT_EQ(marker->MarkerItem()->BoundsRect(), TRect(0, 0, 0, 0));
}

// A value the part can't take raises an error whose text is put together from the entity's display
// name, the part's caption and the value's class, so that a user can find the part to correct.
TEST_F(RepGanttFields, AValueOfAnotherClassNamesTheEntityAndThePart) {
  auto* row = Place<TReportGanttItemField>(main);
  TReportGanttBand* band = PlaceGanttBand(row);
  struct TCase {
    IRepGanttParts* entity;
    TRepGanttPartKind kind;
    std::unique_ptr<TAtomValue> value;
    std::string expected;
  };
  std::vector<TCase> cases;
  cases.push_back({row, rgpStart, std::make_unique<TAtomString>("x"),
                   std::string("Строка диаграммы Ганта: значение части \"Начальная дата\" недопустимого класса TAtomString"_cp)});
  // An index is good for a scale part but not for a date: which classes are allowed depends on the
  // kind of part.
  cases.push_back({band, rgpEnd, std::make_unique<TAtomIndex>(3),
                   std::string("Полоска диаграммы Ганта: значение части \"Конечная дата\" недопустимого класса TAtomIndex"_cp)});
  cases.push_back({band, rgpLabel, std::make_unique<TAtomIndex>(3),
                   std::string("Полоска диаграммы Ганта: значение части \"Метка\" недопустимого класса TAtomIndex"_cp)});
  for (auto& c : cases) {
    // A fresh part is put in for each case, so a value refused earlier plays no role in the next
    // one.
    TGanttFedPart* part = Feedable(*c.entity, c.kind);
    EXPECT_EQ(MessageOf([&] { part->Feed(std::move(c.value)); }), c.expected);
  }
  // A string label is shown.
  Feedable(*band, rgpLabel)->Feed(std::make_unique<TAtomString>("Этап"_cp));
  EXPECT_EQ(band->BandItem()->LabelContainer().Text(), "Этап"_cp);
}

// Saves a row, then loads a second one from a record made by hand with some keys spoilt. A part is
// made only when its class can be read as text; what can't be made is left out without stopping
// the load.
TEST_F(RepGanttFields, SavedKeysComeInOrderAndAMissingScaleClassLeavesNoScalePart) {
  auto* row = Place<TReportGanttItemField>(main);
  row->SetScale(tsQuartYear);
  TObjMaker record;
  row->SaveToMaker(record);
  TComponentSaver saver(&record);
  for (std::string_view key : {"Scale", "StartDateDPClass", "StartDateDP", "EndDateDPClass", "EndDateDP",
                               "ScaleDPClass", "ScaleDP"})
    EXPECT_NE(saver.GetValue(key), nullptr) << key;
  // The class is saved by name next to the part's data, because loading has to make the object
  // before it can read the data into it.
  EXPECT_EQ(ReadStrCell(saver.GetValue("StartDateDPClass")), "TDPAttr");

  // The same record without the scale part's class; "Scale" still applies.
  TObjMaker stripped;
  TComponentSaver strippedSaver(&stripped);
  strippedSaver.SetValue("Scale", MakeIntCell(tsQuartYear));
  strippedSaver.SetValue("StartDateDPClass", MakeStrCell("TDPAttr"));
  // The cell belongs to the first record, so the second one gets a clone and not the same cell.
  strippedSaver.SetValue("StartDateDP", CloneCell(saver.GetValue("StartDateDP")));
  // The data is here but no ScaleDPClass goes with it, so there is nothing to read it into and it
  // must be passed over.
  strippedSaver.SetValue("ScaleDP", CloneCell(saver.GetValue("ScaleDP")));
  strippedSaver.SetValue("EndDateDPClass", MakeIntCell(5));  // no text: no part
  auto* loaded = new TReportGanttItemField(main);
  // The steps of a load done by hand. The loading flag is up while the record is read and the
  // control built, and it is taken down before AfterLoad finishes the work. Reading with the flag
  // down would treat loaded values as a user's changes.
  loaded->SetStateFlags(loaded->GetStateFlags() | kEntityLoading);
  loaded->SetParentEntity(main);
  loaded->LoadFromMaker(stripped);
  loaded->BuildControl();
  loaded->SetStateFlags(loaded->GetStateFlags() & ~kEntityLoading);
  loaded->AfterLoad();
  EXPECT_EQ(loaded->ScalePart(), nullptr);
  EXPECT_EQ(loaded->EndPart(), nullptr);
  ASSERT_NE(loaded->StartPart(), nullptr);
  // The parts have a loading state of their own, which has to be ended along with the entity's.
  EXPECT_FALSE(loaded->StartPart()->Loading());
  // The scale comes from its own key and so survives the loss of the part that would otherwise
  // choose it.
  EXPECT_EQ(loaded->Scale(), tsQuartYear);
  auto* lower = dynamic_cast<TScaleInfoMonths*>(loaded->GanttItem()->LowerScale());
  ASSERT_NE(lower, nullptr);
  EXPECT_EQ(lower->Step(), 3);
  // Two years counted as 2 x 365 days.
  EXPECT_DOUBLE_EQ(loaded->GanttItem()->End() - loaded->GanttItem()->Start(), 730);
}

// Takes the whole main band with a row and a bar through a record and back, and compares the
// settings of the control as well as the kinds of parts.
TEST_F(RepGanttFields, TheEntityTreeRoundTripsAChart) {
  auto* row = Place<TReportGanttItemField>(main);
  row->SetScale(tsMonthsQuart);
  row->Row()->SetLinesWidth(2);
  TReportGanttBand* band = PlaceGanttBand(row);
  band->BandItem()->SetLabelPos(glpLeft);
  TObjMaker record;
  SaveEntityTree(record, *main, 0);
  // The cell is taken out of the record into a pointer that owns it; release below then passes it
  // on to the reading maker, so it has one owner at each step.
  TCellPtr cell(record.ExtractObject(true));

  // The copy goes under a different band, so what is found there can't be the original.
  auto* other = Place<TReportPanel>(page, [](TReportPanel* p) { p->SetPanelType(rptFooter); });
  TObjMaker reading(cell.release(), true);
  bool errorMark = false;
  TScenarioEntity* copy = LoadEntityTree(*session, reading, nullptr, 0, nullptr, other, errorMark);
  ASSERT_NE(copy, nullptr);
  EXPECT_FALSE(errorMark);
  // What was saved is the main band itself, so copy is a panel and the row is its first child.
  auto* row2 = dynamic_cast<TReportGanttItemField*>(copy->GetChild(0));
  ASSERT_NE(row2, nullptr);
  EXPECT_EQ(row2->Scale(), tsMonthsQuart);
  EXPECT_EQ(row2->Row()->LinesWidth(), 2);
  ASSERT_EQ(row2->Row()->BandCount(), 1);
  EXPECT_EQ(row2->Row()->Band(0)->LabelPos(), glpLeft);
  EXPECT_NE(dynamic_cast<TScaleInfoMonths*>(row2->GanttItem()->LowerScale()), nullptr);
  // The bar was never given a label part by the test, so this is the default one coming back
  // through the record.
  EXPECT_NE(dynamic_cast<TDPAttr*>(row2->Bands()[0]->LabelPart()), nullptr);
}

// The rules are kept in two places, and both are tested: the mapper shows an action only where it
// applies, and the Place methods check the selection again when called directly.
TEST_F(RepGanttFields, EachActionIsOfferedWhereTheMapperAllowsItAndRefusedElsewhere) {
  auto* plugin = new TRepGanttPlugin(nullptr);
  // Locals are destroyed in reverse order, so the mapper and the context declared below are gone
  // before the plugin whose actions they refer to.
  auto freePlugin = ScopeExit([&] { delete plugin; });
  session->AddActions({plugin->HeaderAction(), plugin->RowAction(), plugin->BandAction(), plugin->MarkerAction()});
  TActionRepGanttMapper mapper(nullptr);
  TContextActions context;
  // Links the session whose selection is looked at with the context that receives the actions.
  mapper.Bind(session, &context);

  auto* table = Place<TReportTable>(main);
  auto* line = Place<TReportPanel>(table, [](TReportPanel* p) { p->SetPanelType(rptLine); });
  // Each new entity takes the focus (and the selection): the line is selected again for the next one.
  session->Selection().SetPrimary(line);
  auto* header = plugin->PlaceHeader(*session);
  EXPECT_EQ(session->Selection().GetPrimary(), header);
  session->Selection().SetPrimary(line);
  auto* row = plugin->PlaceRow(*session);
  // Both parents are checked, the entity's and the control's, because the chart must hang in both
  // trees under the line that was selected.
  EXPECT_EQ(header->GetParentEntity(), line);
  EXPECT_EQ(row->GanttItem()->GetParentItem(), line->Item());

  // Header and row go into a band of the report or a table's line, a bar only into a row, and a
  // marker into either kind of field. A field never takes another field.
  struct TCase {
    TScenarioEntity* selected;
    bool header, row, band, marker;
  } cases[] = {
      {line, true, true, false, false},
      {main, true, true, false, false},
      {header, false, false, false, true},
      {row, false, false, true, true},
  };
  for (const auto& c : cases) {
    session->Selection().SetPrimary(c.selected);
    // Without this an action shown for the case before would still count as visible.
    context.Clear();
    mapper.MapActions();
    EXPECT_EQ(context.IsVisible(plugin->HeaderAction()), c.header) << c.selected->ClassName();
    EXPECT_EQ(context.IsVisible(plugin->RowAction()), c.row) << c.selected->ClassName();
    EXPECT_EQ(context.IsVisible(plugin->BandAction()), c.band) << c.selected->ClassName();
    EXPECT_EQ(context.IsVisible(plugin->MarkerAction()), c.marker) << c.selected->ClassName();
  }

  session->Selection().SetPrimary(row);
  TReportGanttBand* band = plugin->PlaceBand(*session);
  EXPECT_EQ(band->RowField(), row);
  // Placing the bar moved the selection to it, and a marker can't go into a bar, so the row is
  // selected again.
  session->Selection().SetPrimary(row);
  TReportGanttMarker* marker = plugin->PlaceMarker(*session);
  EXPECT_EQ(marker->MarkerItem()->GetParentItem(), row->Row());

  session->Selection().SetPrimary(header);
  // The mapper isn't asked here: the call goes straight to the plugin, which has to refuse by
  // itself and names the selected entity in its message.
  EXPECT_EQ(MessageOf([&] { plugin->PlaceBand(*session); }),
            "Полоску диаграммы Ганта можно разместить только в строке диаграммы, а не в \"Шапка диаграммы Ганта\""_cp);
  session->Selection().SetPrimary(band);
  EXPECT_EQ(MessageOf([&] { plugin->PlaceMarker(*session); }),
            "Маркер можно разместить только в шапке или строке диаграммы Ганта, а не в \"Полоска диаграммы Ганта\""_cp);
  // Still the one bar placed above, so the refused calls left nothing behind in the row.
  EXPECT_EQ(row->Row()->BandCount(), 1);
}

// A bar has three parts and so three part pages, in the order start, end, label. The second half
// takes one page through loading and applying.
TEST_F(RepGanttFields, PartPagesEditTheirPartsWithoutTheEditBox) {
  auto* row = Place<TReportGanttItemField>(main);
  TReportGanttBand* band = PlaceGanttBand(row);
  std::vector<const TClassInfo*> pages;
  band->GetPropPanelClasses(pages);
  std::vector<std::string> captions;
  // The entity names classes, not finished pages, so each part page has to be made before its
  // caption can be read. Other kinds of pages are passed over.
  for (const TClassInfo* cls : pages)
    if (cls->InheritsFrom(TReportDPPropPanel::StaticClass())) {
      std::unique_ptr<TSEPropPanel> panel(cls->Create<TSEPropPanel>(nullptr));
      captions.push_back(panel->Caption);
    }
  EXPECT_EQ(captions, (std::vector<std::string>{std::string("Начальная дата"_cp), std::string("Конечная дата"_cp), std::string("Метка"_cp)}));

  TRepGanttLabelPropPanel panel(nullptr);
  panel.SetEntity(band);
  panel.LoadValues();
  EXPECT_NE(panel.GetDataPart(), nullptr);
  EXPECT_EQ(panel.GetDataPart(), band->LabelPart());
  // Kept for comparing only: applying puts another part in its place, so this pointer must not be
  // followed afterwards.
  TCustomDataPart* before = band->LabelPart();
  panel.ApplyChanges();  // the working copy replaces the part
  EXPECT_NE(band->LabelPart(), nullptr);
  EXPECT_NE(band->LabelPart(), before);
}

// Goes from what the adapters list to what they change: the number of entries for each kind of
// object, then values written through an adapter and read back from the control.
TEST_F(RepGanttFields, AdaptersShowTheirEntriesAndWriteToTheControl) {
  auto* header = Place<TReportGanttHeaderField>(main);
  auto* row = Place<TReportGanttItemField>(main);
  TReportGanttBand* band = PlaceGanttBand(row);
  auto idsOf = [](TObject& object) {
    std::vector<std::string> ids;
    // One object can be served by more than one adapter, as a row is by the common field adapter
    // and its own, so the ids are gathered over all of them.
    for (auto& adapter : AdaptersFor(object))
      for (const TComPropCustom& entry : adapter->Entries()) ids.push_back(entry.Id);
    return ids;
  };
  EXPECT_EQ(idsOf(*header).size(), 4u);  // scale, column width, automatic scale, inner frame
  EXPECT_EQ(idsOf(*row).size(), 5u);     // those three and the lines
  EXPECT_EQ(idsOf(*band).size(), 12u);

  TReportGanttFieldCustomPropAdapter fieldAdapter;
  const auto scaleEntry = fieldAdapter.FindEntry(kGanttScaleEntryId);
  ASSERT_TRUE(scaleEntry.has_value());
  // One choice for each preset, the same ten that a scale part accepts as 0 to 9.
  ASSERT_EQ(scaleEntry->Choices.size(), 10u);
  EXPECT_EQ(scaleEntry->Choices[9].second, "Полугодия и года"_cp);
  fieldAdapter.SetValue(*row, kGanttScaleEntryId, tsHalfYear);
  EXPECT_EQ(row->Scale(), tsHalfYear);

  TReportGanttBandPropAdapter bandAdapter;
  const auto position = bandAdapter.FindEntry(kGanttLabelPosEntryId);
  ASSERT_TRUE(position.has_value());
  std::vector<int32_t> order;
  for (const auto& [number, text] : position->Choices) order.push_back(number);
  // The choices aren't listed by number, so a position in the list must not be taken for the
  // value: the second choice writes 2.
  EXPECT_EQ(order, (std::vector<int32_t>{0, 2, 1}));
  bandAdapter.SetValue(*band, kGanttTopEntryId, 30);
  bandAdapter.SetValue(*band, kGanttRightSideEntryId, 0);
  bandAdapter.SetValue(*band, kGanttShowLabelEntryId, 0);
  EXPECT_EQ(band->BandItem()->BandTop(), 30);
  // The entry switches a single bit of the frame; the other three sides stay.
  EXPECT_EQ(band->BandItem()->FrameSides(), fsAllSides & ~fsRight);
  EXPECT_EQ(bandAdapter.GetValue(*band, kGanttShowLabelEntryId), 0);
  // Hiding the label leaves the bar visible, as the two are separate switches.
  EXPECT_EQ(bandAdapter.GetValue(*band, kGanttShowBandEntryId), 1);
  EXPECT_FALSE(row->GanttItem()->Dirty());  // rebuilt at once
  // The top is a percentage of the row's height, cut to whole units: 30 in a row 55 high would
  // give 16.5 and so 16.
  EXPECT_EQ(band->BandItem()->BoundsRect().Top, static_cast<int32_t>(std::trunc(row->Row()->Height() * 0.3)));
  // An unknown id raises an error instead of answering some default value.
  EXPECT_EQ(MessageOf([&] { bandAdapter.GetValue(*band, "00"); }), "Неизвестное свойство: 00"_cp);

  TReportGanttItemPropAdapter rowAdapter;
  rowAdapter.SetValue(*row, kGanttLinesColorEntryId, 0x112233);
  EXPECT_EQ(rowAdapter.GetValue(*row, kGanttLinesColorEntryId), 0x112233);
}

// The five adapters by name in the registry the designer makes its adapters from, each a direct
// TComPropAdapter made by its default constructor; bands and markers are served exactly, the fields with
// their descendants.
TEST_F(RepGanttFields, AdapterClassesAreRegisteredByTheirNames) {
  RegisterReportGanttAdapters();
  const char* names[] = {"TReportGanttFieldCustomPropAdapter", "TReportGanttHeaderPropAdapter",
                         "TReportGanttItemPropAdapter", "TReportGanttBandPropAdapter",
                         "TReportGanttMarkerPropAdapter"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    const TClassInfo* cls = PropAdapterClasses().FindClassOrNil(name);
    ASSERT_NE(cls, nullptr);
    EXPECT_EQ(cls->Name(), name);
    ASSERT_NE(cls->Parent(), nullptr);
    EXPECT_EQ(cls->Parent()->Name(), "TComPropAdapter");
    // Made through the class info alone, as a caller that knows only the name would do it; the
    // object must then report the very class it was made from.
    std::unique_ptr<TObject> made(cls->CreatePlain());
    EXPECT_EQ(&made->ClassType(), cls);
  }
  auto* row = Place<TReportGanttItemField>(main);
  TReportGanttBand* band = PlaceGanttBand(row);
  // The common adapter reaches the row through its base class, while the header's adapter refuses
  // it: header and row are siblings.
  EXPECT_TRUE(TReportGanttFieldCustomPropAdapter().Serves(*row));
  EXPECT_TRUE(TReportGanttItemPropAdapter().Serves(*row));
  EXPECT_FALSE(TReportGanttHeaderPropAdapter().Serves(*row));
  EXPECT_TRUE(TReportGanttBandPropAdapter().Serves(*band));
  EXPECT_FALSE(TReportGanttMarkerPropAdapter().Serves(*band));
  EXPECT_FALSE(TReportGanttBandPropAdapter().Serves(*row));
}

}  // namespace
}  // namespace kx::testing
