// The starter's deliveries as a user's local session meets them: «Поставки» under the goods grid opens
// the Gantt form with a planned band a delivery drawn to the end of its last day and an actual band
// where the actual dates are both there; a planned end dragged on is stored as the day before the drawn
// end, and the chart's menu sets the current delivery's expected date.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/starter_app.h"
#include "app/tests/starter_session.h"
#include "app/starter_gantt.h"
#include "app/startup.h"
#include "controls/button.h"
#include "controls/kx_action.h"
#include "dataparts/dp_gantt_tree.h"
#include "dataparts/gantt_items.h"
#include "dataparts/gantt_panel.h"
#include "dataparts/gantt_scales.h"
#include "dataparts/gantt_tree.h"
#include "dataparts/gantt_tree_ctrl.h"
#include "designer/data_forms.h"
#include "designer/design_forms.h"
#include "engine/data_starter.h"
#include "objmodel/om_addresses.h"
#include "objmodel/om_entities.h"
#include "objmodel/om_forms.h"
#include "platform/tests/temp_folder.h"
#include "platform/ui/application.h"
#include "platform/ui/headless.h"
#include "plugins/window_list.h"
#include "scenario/client_application.h"
#include "scenario/client_session.h"
#include "scenario/entity_addresses.h"
#include "scenario/main_form.h"

namespace kx {
namespace {

class StarterGantt : public testing::StarterSessionTest {
 protected:
  void SetUp() override {
    MakeStarter();
    OpenDesktop();
    if (HasFatalFailure()) return;
    ShowMainForm();
  }
  TStarterDeliveriesButton* Opener() { return DesktopChild<TStarterDeliveriesButton>(); }
  // Clicks «Поставки»; the Gantt tree of the form it opened, none.
  TDPGanttTree* OpenChart() { return OpenFromDesktop<TDPGanttTree, TStarterDeliveriesButton>(); }
  // The element of band definition `band` (0 planned, 1 actual) on a row.
  static TKxGanttBand* BandOfRow(TDPGanttTree& tree, int32_t row, int32_t band = 0) {
    TKxTreeItemList& rows = tree.GanttControl()->Tree().Items();
    auto* item = row < rows.Count() ? dynamic_cast<TKxGanttTreeItem*>(rows.GetItem(row)) : nullptr;
    return item ? dynamic_cast<TKxGanttBand*>(item->GetElement(band)) : nullptr;
  }
  // The stored deliveries' lines, read in a new data start after the session ended.
  std::vector<std::string> StoredLines() {
    app_->StopSession();
    DataStarter()->Start(kStarterModeLocal, kDesignerSubmode, 0);
    std::vector<std::string> lines = StarterDeliveryLines();
    DataStarter()->Stop();
    return lines;
  }

};

TEST_F(StarterGantt, TheButtonOpensTheChartWithPlannedAndActualBands) {
  TStarterDeliveriesButton* opener = Opener();
  ASSERT_NE(opener, nullptr);
  EXPECT_EQ(opener->Button()->Text().Text(), kStarterDeliveriesCaption);
  EXPECT_EQ(opener->Button()->Left(), kStarterGanttButtonLeft);
  EXPECT_TRUE(opener->Button()->Enabled());
  TDPGanttTree* tree = OpenChart();
  ASSERT_NE(tree, nullptr);
  TKxTreeItemList& rows = tree->GanttControl()->Tree().Items();
  ASSERT_EQ(rows.Count(), 4);
  EXPECT_EQ(static_cast<TKxTreeItem*>(rows.GetItem(0))->Text(), "Карандаш"_cp);
  EXPECT_EQ(static_cast<TKxTreeItem*>(rows.GetItem(1))->Text(), "Тетрадь в клетку"_cp);
  TKxGanttBand* planned = BandOfRow(*tree, 0, 0);
  TKxGanttBand* actual = BandOfRow(*tree, 0, 1);
  ASSERT_NE(planned, nullptr);
  ASSERT_NE(actual, nullptr);
  EXPECT_EQ(planned->StartDate(), ScaleDate(2026, 12, 7));
  EXPECT_EQ(planned->EndDate(), ScaleDate(2026, 12, 12)) << "the planned 11th drawn whole";
  EXPECT_EQ(planned->Label().Text(), "Северный склад"_cp);
  EXPECT_EQ(actual->StartDate(), ScaleDate(2026, 12, 8));
  EXPECT_EQ(actual->EndDate(), ScaleDate(2026, 12, 13)) << "the actual end as it stands";
  EXPECT_EQ(actual->Label().Text(), "");
  // A delivery without an actual end has no actual band; its planned one is there.
  for (int32_t row : {1, 2, 3}) {
    TKxGanttBand* none = BandOfRow(*tree, row, 1);
    ASSERT_NE(none, nullptr) << row;
    EXPECT_EQ(none->StartDate(), 0) << row;
    EXPECT_EQ(none->EndDate(), 0) << row;
    ASSERT_NE(BandOfRow(*tree, row, 0), nullptr) << row;
    EXPECT_GT(BandOfRow(*tree, row, 0)->EndDate(), 0) << row;
  }
  // The chart spans every planned delivery.
  EXPECT_LE(tree->GanttChart()->StartDate(), ScaleDate(2026, 12, 7));
  EXPECT_GE(tree->GanttChart()->EndDate(), ScaleDate(2026, 12, 24));
  // A second click brings the open form forward instead of a second one.
  const int32_t open = session_->GetOpenFormCount();
  OpenChart();
  EXPECT_EQ(session_->GetOpenFormCount(), open);
}

TEST_F(StarterGantt, APlannedEndDraggedTwoDaysOnIsStoredAndShown) {
  TDPGanttTree* tree = OpenChart();
  ASSERT_NE(tree, nullptr);
  TKxGanttBand* first = BandOfRow(*tree, 0);
  ASSERT_NE(first, nullptr);
  auto* list = dynamic_cast<TDPTreeItemGantt*>(tree->RootTemplate()->Child(0));
  ASSERT_NE(list, nullptr);
  // As a drag of the right edge ends: the drawn end at the start of the 14th stores the 13th.
  first->SetEndDate(ScaleDate(2026, 12, 14));
  list->BandMoved(first, kGanttMoveRight);
  backend_->RunUntilIdle();
  first = BandOfRow(*tree, 0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->EndDate(), ScaleDate(2026, 12, 14)) << "the refreshed row shows the stored end";

  const std::vector<std::string> lines = StoredLines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "Карандаш | Северный склад | 7.12.2026 | 13.12.2026 | 8.12.2026 | 13.12.2026 | 15.12.2026"_cp);
  EXPECT_EQ(lines[1].substr(lines[1].find(" | 10.12")), " | 10.12.2026 | 16.12.2026 | 11.12.2026 |  | 17.12.2026")
      << "the others stay, an empty actual end empty";
}

TEST_F(StarterGantt, TheChartsCurrentDateIsTheExpectedDateAndTheMenuSetsIt) {
  TDPGanttTree* tree = OpenChart();
  ASSERT_NE(tree, nullptr);
  TKxGanttPanel& chart = *tree->GanttChart();
  ASSERT_NE(tree->CurrentDP(), nullptr);
  EXPECT_EQ(chart.CurrentDate(), ScaleDate(2026, 12, 15)) << "the first delivery's expected date";
  EXPECT_TRUE(chart.MarkerMovable());
  chart.EnsureLayout();
  const int32_t x = chart.DateToPanelX(ScaleDate(2026, 12, 10) + 0.4);
  tree->ChartMenuPopup(TPoint{x, 10});
  EXPECT_EQ(tree->SetDateAction()->Caption(), "Установить текущую дату: 10.12.2026"_cp);
  tree->SetDateAction()->Execute();
  backend_->RunUntilIdle();
  EXPECT_EQ(chart.CurrentDate(), ScaleDate(2026, 12, 10)) << "the marker at the start of the day";

  const std::vector<std::string> lines = StoredLines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].substr(lines[0].rfind(" | ")), " | 10.12.2026") << lines[0];
  EXPECT_EQ(lines[1].substr(lines[1].rfind(" | ")), " | 17.12.2026") << "only the current delivery's";
}

// Opened straight in editing mode the tree shows its list template, not the deliveries: the chart has
// no band and keeps the range it starts with. Back in run mode the rows come and the chart spans them.
TEST_F(StarterGantt, OpenedInEditingModeTheChartSpansTheDeliveriesOnceTheyAreShown) {
  session_->SetDesignMode(true);
  backend_->RunUntilIdle();
  TStarterDeliveriesButton* opener = Opener();
  ASSERT_NE(opener, nullptr);
  opener->Execute();
  backend_->RunUntilIdle();
  auto* form = NewestOpenForm<TDesignListForm>();
  ASSERT_NE(form, nullptr);
  TDPGanttTree* tree = ChildOf<TDPGanttTree>(*form);
  ASSERT_NE(tree, nullptr);
  ASSERT_NE(tree->GanttChart(), nullptr);
  EXPECT_EQ(BandOfRow(*tree, 0), nullptr) << "no delivery rows in editing mode";
  session_->SetDesignMode(false);
  backend_->RunUntilIdle();
  ASSERT_NE(BandOfRow(*tree, 0), nullptr);
  EXPECT_LE(tree->GanttChart()->StartDate(), ScaleDate(2026, 12, 7));
  EXPECT_GE(tree->GanttChart()->StartDate(), ScaleDate(2026, 11, 1));
  EXPECT_GE(tree->GanttChart()->EndDate(), ScaleDate(2026, 12, 24));
}

// The window list (Ctrl+Alt+0) over the desktop with «Поставки» open names each form by its own
// caption: the chart first, then the desktop by the desktop form's caption; the session's frame and its
// toolbars are no forms of the user's and are not listed.
TEST_F(StarterGantt, TheWindowListNamesTheDesktopByItsCaptionAndListsNoServiceForm) {
  ASSERT_NE(OpenChart(), nullptr);
  backend_->RunUntilIdle();
  std::vector<std::string> texts;
  for (const TWindowListEntry& entry : WindowListEntries()) texts.push_back(entry.Text);
  std::string seen;
  for (int i = 0; i < FormManager().GetCount(); ++i) {
    TKxCustomForm* form = FormManager().GetForm(i);
    seen += form->ClassName() + " \"" + (form->GetCaption() ? form->GetCaption()->Text() : "") + "\" " +
            (form->Visible() ? "shown" : "hidden") + "; ";
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"1. " + std::string(kStarterDeliveriesCaption),
                                             std::string("2. Рабочий стол \"Рабочий стол\""_cp)}))
      << seen;
}

}  // namespace
}  // namespace kx
