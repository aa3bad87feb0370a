// The Gantt tree entity and its list template: what the entity starts with and stores, the group's
// own part clones, bands shown on rows (empty dates, AddOneDay), drags written back for the row's
// object, one fit per burst of changes, and the zoom kept per user.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "dataparts/dp_gantt_tree.h"
#include "dataparts/gantt_panel.h"
#include "dataparts/gantt_tree_ctrl.h"
#include "foundation/config.h"
#include "foundation/errors.h"
#include "scenario/app_signals.h"
#include "scenario/sc_entity_tree.h"
#include "scenario/tests/data_part_world.h"
#include "values/component_saver.h"
#include "values/date_atoms.h"
#include "values/date_engine.h"

namespace kx {
namespace {

// A part whose value is the date its Name holds ("2026-12-10"; "2026-12-10+2": two days later each row
// after the first; anything else: an empty date), so that clones give the same value. It notes what it
// is asked to write for an object.
class TGanttTestDatePart : public TCustomDataPart {
  KX_CLASS(TGanttTestDatePart, TCustomDataPart)
 public:
  using TCustomDataPart::TCustomDataPart;
  std::unique_ptr<TAtomVal> CreateValue() override { return std::make_unique<TAtomVal>(MakeAtom(), nullptr); }
  // A part whose date depends on the row reads it again at each row.
  void ReadValue() override {
    if (DaysPerRow() == 0) return;
    if (TAtomVal* value = CurrentValue()) value->SetValue(MakeAtom());
  }
  void SetValueOf(const TCustomVal* object, const TAtomVal* value) override {
    const auto* address = dynamic_cast<const TOMDObjAddr*>(object);
    Writes.push_back((address ? address->GetText() : std::string("?")) + " " + (value ? value->GetText() : ""));
  }
  static inline std::vector<std::string> Writes;

 private:
  int DaysPerRow() const { return Name().size() == 12 && Name()[10] == '+' ? Name()[11] - '0' : 0; }
  std::unique_ptr<TAtomValue> MakeAtom() const {
    const std::string& n = Name();
    if (n.size() != 10 && DaysPerRow() == 0) return std::make_unique<TAtomDate>();
    const double day = ScaleDate(std::stoi(n.substr(0, 4)), std::stoi(n.substr(5, 2)), std::stoi(n.substr(8, 2)));
    return TAtomDate::CreateFromPacked(DateTimeToPackedDate(day + RowIndex() * DaysPerRow()));
  }
};

std::unique_ptr<TCustomDataPart> DatePart(std::string_view date) {
  auto part = std::make_unique<TGanttTestDatePart>(nullptr);
  part->SetName(date);
  return part;
}

double Day(int y, int m, int d) { return ScaleDate(y, m, d); }

class GanttTreeEntity : public test::DataPartFixture {
 protected:
  void SetUp() override {
    DataPartFixture::SetUp();
    StartClientClassLists();
    RegisterGanttTreeClasses();
    if (!DataPartClasses().FindClassOrNil("TGanttTestDatePart"))
      DataPartClasses().RegisterClass(TGanttTestDatePart::StaticClass());
    TGanttTestDatePart::Writes.clear();
    tree = new TDPGanttTree(nullptr);
    tree->SetSession(&entities);
  }
  void TearDown() override {
    tree->Free();
    DataPartFixture::TearDown();
  }
  // A Gantt list with a planned band (AddOneDay; each row two days after the one before) and an actual
  // one ending on an empty date.
  TDPTreeItemGantt* AddGanttList() {
    auto root = std::make_unique<TDPTreeItemRoot>(nullptr);
    auto list = std::make_unique<TDPTreeItemGantt>(nullptr);
    auto planned = std::make_unique<TGanttBand>();
    planned->Name = "план"_cp;
    planned->AddOneDay = true;
    planned->SetPart(gbpStart, DatePart("2026-12-01+2"));
    planned->SetPart(gbpEnd, DatePart("2026-12-10+2"));
    planned->SetPart(gbpColor, DatePart("colour"));
    list->AddBand(std::move(planned));
    auto actual = std::make_unique<TGanttBand>();
    actual->Name = "факт"_cp;
    actual->SetPart(gbpStart, DatePart("2026-12-02"));
    actual->SetPart(gbpEnd, DatePart("none"));
    list->AddBand(std::move(actual));
    TDPTreeItemGantt* out = list.get();
    root->AddChild(std::move(list));
    tree->SetRootTemplate(std::move(root));
    return out;
  }
  TDPGanttTree* tree = nullptr;
};

TEST_F(GanttTreeEntity, StartsWithOneColumnGreyRowsAndPerUserSettings) {
  EXPECT_EQ(tree->GetDisplayName(), "Дерево с диаграммой Гантта"_cp);
  ASSERT_EQ(tree->Columns().Count(), 1);
  EXPECT_EQ(tree->Columns().Get(0)->Text().Text(), "Колонка 1"_cp);
  EXPECT_TRUE(tree->GetColumnsVisible());
  EXPECT_EQ(tree->GetColumnsHeight(), 40);
  EXPECT_TRUE(tree->GetShowGrayRows());
  EXPECT_TRUE(tree->GetSelectLine());
  EXPECT_EQ(tree->GetScale(), tsDays);
  EXPECT_TRUE(tree->GetBehaviorFlags() & kEntityUserSettings);
  EXPECT_TRUE(tree->InEditChain());
  tree->SetScale(42);  // no preset: refused
  EXPECT_EQ(tree->GetScale(), tsDays);
}

TEST_F(GanttTreeEntity, CurrentDatePartAndBandsRoundTrip) {
  AddGanttList();
  tree->SetCurrentDP(DatePart("2026-12-15"));
  tree->SetScale(tsHours);
  TObjMaker record;
  TComponentSaver::WriteComponent(*tree, record);
  tree->SaveToMaker(record);
  auto* copy = new TDPGanttTree(nullptr);
  copy->SetSession(&entities);
  TComponentSaver::ReadComponent(*copy, record);
  copy->LoadFromMaker(record);
  EXPECT_EQ(copy->GetScale(), tsHours);
  ASSERT_NE(copy->CurrentDP(), nullptr);
  EXPECT_EQ(copy->CurrentDP()->ClassName(), "TGanttTestDatePart");
  EXPECT_EQ(copy->CurrentDP()->Name(), "2026-12-15");
  ASSERT_NE(copy->RootTemplate(), nullptr);
  auto* list = dynamic_cast<TDPTreeItemGantt*>(copy->RootTemplate()->Child(0));
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->BandCount(), 2);
  EXPECT_EQ(list->Band(1)->Name, "факт"_cp);
  EXPECT_EQ(list->Band(1)->Index, 1);
  EXPECT_TRUE(list->Band(0)->AddOneDay);
  EXPECT_EQ(list->Band(0)->Owner(), list);
  copy->Free();

  // Without a current-date part there is no key; an unknown class fails the reading.
  tree->SetCurrentDP(nullptr);
  TObjMaker bare;
  tree->SaveToMaker(bare);
  EXPECT_EQ(TComponentSaver(&bare).GetValue("CurrentDP"), nullptr);
  TObjMaker unknown;
  unknown.SetStr(1, "TNoSuchPart");
  TComponentSaver(&bare).SetValue("CurrentDP", unknown.ExtractObject(true));
  auto* damaged = new TDPGanttTree(nullptr);
  EXPECT_THROW(damaged->LoadFromMaker(bare), EKxException);
  damaged->Free();
}

TEST_F(GanttTreeEntity, AStoredFormNamingAnUnknownPartClassLoadsWithTheErrorMark) {
  AddGanttList();
  tree->SetCurrentDP(DatePart("2026-12-15"));
  TObjMaker record;
  SaveEntityTree(record, *tree, 0);
  TCellPtr cell(record.ExtractObject(true));
  {
    TObjMaker view(cell.get(), false);
    bool mark = true;
    TScenarioEntity* loaded = LoadEntityTree(entities, view, nullptr, kEntityTreeNoControls, nullptr, nullptr, mark);
    ASSERT_NE(dynamic_cast<TDPGanttTree*>(loaded), nullptr);
    EXPECT_FALSE(mark);
    EXPECT_NE(static_cast<TDPGanttTree*>(loaded)->CurrentDP(), nullptr);
    loaded->Free();
  }
  TObjMaker edit(CloneCell(cell.get()), true);
  edit.Enter(2);
  TObjMaker unknown;
  unknown.SetStr(1, "TNoSuchPart");
  TComponentSaver(&edit).SetValue("CurrentDP", unknown.ExtractObject(true));
  edit.Leave();
  TCellPtr damaged(edit.ExtractObject(true));
  TObjMaker view(damaged.get(), false);
  bool mark = false;
  TScenarioEntity* loaded = LoadEntityTree(entities, view, nullptr, kEntityTreeNoControls, nullptr, nullptr, mark);
  EXPECT_EQ(loaded, nullptr);
  EXPECT_TRUE(mark);
}

TEST_F(GanttTreeEntity, ABandPercentageOutOfRangeLoadsAsAutomaticWithTheErrorMark) {
  TDPTreeItemGantt* list = AddGanttList();
  list->Band(1)->VertTop = 101;  // as a damaged stored form holds it
  list->Band(1)->VertBottom = 50;
  TObjMaker record;
  SaveEntityTree(record, *tree, 0);
  TCellPtr cell(record.ExtractObject(true));
  TObjMaker view(cell.get(), false);
  bool mark = false;
  TScenarioEntity* loaded = LoadEntityTree(entities, view, nullptr, kEntityTreeNoControls, nullptr, nullptr, mark);
  auto* again = dynamic_cast<TDPGanttTree*>(loaded);
  ASSERT_NE(again, nullptr);
  EXPECT_TRUE(mark);
  auto* loadedList = dynamic_cast<TDPTreeItemGantt*>(again->RootTemplate()->Child(0));
  ASSERT_NE(loadedList, nullptr);
  EXPECT_EQ(loadedList->Band(1)->VertTop, 0);
  EXPECT_EQ(loadedList->Band(1)->VertBottom, 0);
  EXPECT_EQ(loadedList->Band(1)->Name, "факт"_cp);  // the rest of the band is read
  again->Free();
}

TEST_F(GanttTreeEntity, TheControlGoesWithItsInnerTreeAndComesBack) {
  tree->CreateControl();
  ASSERT_NE(tree->GanttControl(), nullptr);
  EXPECT_EQ(tree->TreeControl(), &tree->GanttControl()->Tree());
  EXPECT_NE(tree->CurrentDP(), nullptr);  // a new attribute part when placed
  tree->DestroyControl();
  EXPECT_EQ(tree->GanttControl(), nullptr);
  EXPECT_EQ(tree->TreeControl(), nullptr);
  EXPECT_EQ(tree->GanttChart(), nullptr);
  tree->Zoom(true);  // no chart: nothing happens
  tree->RequestFitRange();
  EXPECT_FALSE(tree->FitPending());
}

TEST_F(GanttTreeEntity, BandsMoveUpAndDownAndCopiesRenumberThem) {
  TDPTreeItemGantt* list = AddGanttList();
  TGanttBand* actual = list->Band(1);
  list->MoveBand(actual, true);
  EXPECT_EQ(list->Band(0), actual);
  EXPECT_EQ(actual->Index, 0);
  list->MoveBand(actual, true);  // at the top: nothing
  EXPECT_EQ(list->Band(0), actual);
  std::unique_ptr<TDPTreeItemCustom> copy = list->Clone();
  auto* gantt = dynamic_cast<TDPTreeItemGantt*>(copy.get());
  ASSERT_NE(gantt, nullptr);
  ASSERT_EQ(gantt->BandCount(), 2);
  EXPECT_NE(gantt->Band(0)->StartDP(), actual->StartDP());
  EXPECT_EQ(gantt->Band(1)->Index, 1);
  std::unique_ptr<TGanttBand> removed = list->RemoveBand(actual);
  EXPECT_EQ(removed.get(), actual);
  EXPECT_EQ(list->Band(0)->Index, 0);
}

class GanttTreeRows : public GanttTreeEntity {
 protected:
  void SetUp() override {
    GanttTreeEntity::SetUp();
    list = AddGanttList();
    tree->CreateControl();
    group = std::make_unique<TDSListGroup>(list, &tree->GanttControl()->Tree().Items());
    list->GroupCreated(group.get());
    row = AddRow(5);
  }
  // A row of the group for the object.
  TKxGanttTreeItem* AddRow(uint32_t object) {
    auto* item = TKxTreeItem::CreateIn<TKxGanttTreeItem>(&tree->GanttControl()->Tree());
    auto record = std::make_unique<TDSListItemRec>();
    record->SetObject(TOMDObjAddr::Create(object));
    record->SetGroup(group.get());
    SetItemRecord(item, std::move(record));
    return item;
  }
  void TearDown() override {
    // The rows belong to the tree (a rebuild may already have freed them).
    group.reset();
    GanttTreeEntity::TearDown();
  }
  TKxGanttBand* Element(int i) { return dynamic_cast<TKxGanttBand*>(row->GetElement(i)); }
  TDPTreeItemGantt* list = nullptr;
  std::unique_ptr<TDSListGroup> group;
  TKxGanttTreeItem* row = nullptr;
};

TEST_F(GanttTreeRows, EachGroupHoldsItsOwnClonesOfStartEndAndLabel) {
  for (int band = 0; band < 2; ++band)
    for (TGanttBandPart which : {gbpStart, gbpEnd}) {
      TCustomDataPart* clone = list->GroupPart(group.get(), band, which);
      ASSERT_NE(clone, nullptr);
      EXPECT_NE(clone, list->Band(band)->Part(which));
      EXPECT_EQ(clone->Name(), list->Band(band)->Part(which)->Name());
      EXPECT_TRUE(clone->ContextFlag());
    }
  EXPECT_EQ(list->GroupPart(group.get(), 0, gbpLabel), nullptr);  // the band has no label part
  EXPECT_EQ(list->GroupPart(group.get(), 0, gbpColor), nullptr);  // colours stay on the template
  TDSListGroup other(list, &tree->GanttControl()->Tree().Items());
  list->GroupCreated(&other);
  EXPECT_NE(list->GroupPart(&other, 0, gbpStart), list->GroupPart(group.get(), 0, gbpStart));
}

TEST_F(GanttTreeRows, AnEmptyEndShowsNoBandAndAddOneDayDrawsToTheNextDay) {
  list->ItemShown(row, 0);
  ASSERT_NE(Element(0), nullptr);
  EXPECT_EQ(Element(0)->StartDate(), Day(2026, 12, 1));
  EXPECT_EQ(Element(0)->EndDate(), Day(2026, 12, 11));
  ASSERT_NE(Element(1), nullptr);
  EXPECT_EQ(Element(1)->StartDate(), 0);
  EXPECT_EQ(Element(1)->EndDate(), 0);
  // The chart's range is the planned band's alone.
  double start = 0, end = 0;
  tree->GanttChart()->GetBandsRange(start, end);
  EXPECT_EQ(start, Day(2026, 12, 1));
  EXPECT_EQ(end, Day(2026, 12, 11));
}

TEST_F(GanttTreeRows, DraggingWritesTheDayForTheRowsObject) {
  list->ItemShown(row, 0);
  TKxGanttBand* planned = Element(0);
  planned->SetEndDate(Day(2026, 12, 15));
  ASSERT_TRUE(planned->OnMoved);
  planned->OnMoved(planned, kGanttMoveRight);
  planned->SetStartDate(Day(2026, 12, 3) + 0.7);
  planned->OnMoved(planned, kGanttMoveLeft);
  const std::string object = TOMDObjAddr::Create(5)->GetText();
  EXPECT_EQ(TGanttTestDatePart::Writes,
            (std::vector<std::string>{object + " 14.12.2026", object + " 3.12.2026"}));
}

TEST_F(GanttTreeRows, SeveralChangedRowsGiveOneFit) {
  InitAppSignals();
  tree->RequestFitRange();
  tree->RequestFitRange();
  EXPECT_TRUE(tree->FitPending());
  EXPECT_EQ(AppSignals()->PendingCount(), 1);
  Run();
  EXPECT_FALSE(tree->FitPending());
  // A new selection shows three rows whose bands all changed: one fit, run after the last row, spans
  // them all (the third row's planned band ends on the 14th, drawn to the 15th).
  TKxGanttTreeItem* second = AddRow(6);
  TKxGanttTreeItem* third = AddRow(7);
  list->ItemShown(row, 0);
  list->ItemShown(second, 1);
  list->ItemShown(third, 2);
  EXPECT_TRUE(tree->FitPending());
  EXPECT_EQ(AppSignals()->PendingCount(), 1);
  Run();  // the posted fit runs
  EXPECT_FALSE(tree->FitPending());
  EXPECT_EQ(AppSignals()->PendingCount(), 0);
  EXPECT_EQ(tree->GanttChart()->StartDate(), Day(2026, 12, 1));
  EXPECT_EQ(tree->GanttChart()->EndDate(), Day(2026, 12, 15));
  // Shown again unchanged: no new fit.
  list->ItemShown(row, 0);
  list->ItemShown(third, 2);
  EXPECT_FALSE(tree->FitPending());
  DoneAppSignals();
}

TEST_F(GanttTreeRows, InTheFirstSecondOfRunModeTheFitScrollsTheCurrentDateIntoView) {
  tree->SetCurrentDP(nullptr);
  entities.RunMode = true;
  tree->UpdateHint();  // rebuilds the rows: the selection's rows come after
  ASSERT_TRUE(tree->Following());
  TKxGanttPanel& chart = *tree->GanttChart();
  // Rows over two weeks, the current date near their end: far right of the narrow chart's left edge.
  list->ItemShown(AddRow(5), 0);
  list->ItemShown(AddRow(6), 1);
  list->ItemShown(AddRow(7), 2);
  chart.SetCurrentDate(Day(2026, 12, 14));
  auto shown = [&] {
    chart.EnsureLayout();
    const int32_t x = chart.DateToPanelX(chart.CurrentDate());
    return x >= 0 && x < chart.ClientPanel().ClientWidth();
  };
  tree->FitRange();
  EXPECT_EQ(chart.StartDate(), Day(2026, 12, 1));
  EXPECT_TRUE(shown());
  EXPECT_GT(chart.HorzScrollBar().Position(), 0);
  // Once the second is over a fit leaves the scrolling to the user.
  tree->FollowTimer();
  chart.HorzScrollBar().SetPosition(0);
  tree->FitRange();
  EXPECT_EQ(chart.HorzScrollBar().Position(), 0);
  EXPECT_FALSE(shown());
}

TEST_F(GanttTreeRows, ADraggedMarkerSnapsToTheStartOfTheDayOfADateOnlyPart) {
  entities.RunMode = true;
  tree->SetCurrentDP(DatePart("2026-12-15"));
  TKxGanttPanel& chart = *tree->GanttChart();
  // Where a drag of the marker let go: the chart announces the new date, the part takes its day.
  chart.SetCurrentDate(Day(2026, 12, 4) + 0.6);
  EXPECT_EQ(chart.CurrentDate(), Day(2026, 12, 4));
  EXPECT_EQ(tree->CurrentDP()->CurrentValue()->GetText(), "4.12.2026");
}

TEST_F(GanttTreeRows, ZoomGoesToTheUsersSettingNotToThePublishedScale) {
  TKxGanttPanel& chart = *tree->GanttChart();
  EXPECT_EQ(chart.ScalePreset(), tsDays);
  tree->Zoom(false);
  tree->Zoom(false);
  EXPECT_EQ(chart.ScalePreset(), tsDays7);
  EXPECT_EQ(tree->GetScale(), tsDays);
  {
    TConfigStore alice("alice_gantt");
    tree->SaveUserSettings(alice);
  }
  auto* again = new TDPGanttTree(nullptr);
  again->SetSession(&entities);
  again->CreateControl();
  {
    TConfigStore bob("bob_gantt");
    again->LoadUserSettings(bob);
  }
  EXPECT_EQ(again->GanttChart()->ScalePreset(), tsDays);
  {
    TConfigStore alice("alice_gantt");
    again->LoadUserSettings(alice);
  }
  EXPECT_EQ(again->GanttChart()->ScalePreset(), tsDays7);
  again->Free();
}

TEST_F(GanttTreeRows, TheMenuNamesTheDateWhereItOpenedAndSetsIt) {
  entities.RunMode = true;
  tree->SetCurrentDP(DatePart("2026-12-15"));
  TKxGanttPanel& chart = *tree->GanttChart();
  tree->FitRange();
  chart.EnsureLayout();
  const int32_t x = chart.DateToPanelX(Day(2026, 12, 5) + 0.5);
  tree->ChartMenuPopup(TPoint{x, 60});
  EXPECT_EQ(tree->SetDateAction()->Caption(), "Установить текущую дату: 5.12.2026"_cp);
  tree->SetDateAction()->Execute();
  // The date-only part holds the day: the marker stands at its start.
  EXPECT_EQ(chart.CurrentDate(), Day(2026, 12, 5));
  EXPECT_EQ(tree->CurrentDP()->CurrentValue()->GetText(), "5.12.2026");
}

TEST_F(GanttTreeRows, RunModeFollowsTheCurrentDateForOneSecond) {
  entities.RunMode = true;
  tree->UpdateHint();
  EXPECT_TRUE(tree->Following());
  EXPECT_TRUE(tree->FollowTimerObject()->Enabled());
  EXPECT_EQ(tree->FollowTimerObject()->Interval(), 1000u);
  tree->FollowTimer();
  EXPECT_FALSE(tree->Following());
  EXPECT_FALSE(tree->FollowTimerObject()->Enabled());
  entities.RunMode = false;
  tree->UpdateHint();
  EXPECT_FALSE(tree->Following());
}

}  // namespace
}  // namespace kx
