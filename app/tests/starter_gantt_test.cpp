// The starter's deliveries as a user's local session meets them: «Поставки» under the goods grid opens
// the Gantt form with one band a delivery from its start to the end of its last day, and a band's end
// dragged on is stored as the day before the drawn end.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/starter_app.h"
#include "app/tests/starter_session.h"
#include "app/starter_gantt.h"
#include "app/startup.h"
#include "controls/button.h"
#include "dataparts/dp_gantt_tree.h"
#include "dataparts/gantt_items.h"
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
    app_->MainForm()->Show();
    backend_->RunUntilIdle();
  }
  TStarterDeliveriesButton* Opener() {
    for (int32_t i = 0; i < desktop_->GetChildCount(); ++i)
      if (auto* button = dynamic_cast<TStarterDeliveriesButton*>(desktop_->GetChild(i))) return button;
    return nullptr;
  }
  // Clicks «Поставки»; the Gantt tree of the form it opened, none.
  TDPGanttTree* OpenChart() {
    TStarterDeliveriesButton* opener = Opener();
    if (!opener) return nullptr;
    TKxButton* control = opener->Button();
    backend_->Click(control->ClientToScreen(TPoint{control->Width() / 2, control->Height() / 2}));
    backend_->RunUntilIdle();
    for (int32_t i = session_->GetOpenFormCount() - 1; i >= 0; --i)
      if (auto* form = dynamic_cast<TDesignListForm*>(session_->GetOpenForm(i)))
        for (int32_t j = 0; j < form->GetChildCount(); ++j)
          if (auto* tree = dynamic_cast<TDPGanttTree*>(form->GetChild(j))) return tree;
    return nullptr;
  }
  static TKxGanttBand* BandOfRow(TDPGanttTree& tree, int32_t row) {
    TKxTreeItemList& rows = tree.GanttControl()->Tree().Items();
    auto* item = row < rows.Count() ? dynamic_cast<TKxGanttTreeItem*>(rows.GetItem(row)) : nullptr;
    return item ? dynamic_cast<TKxGanttBand*>(item->GetElement(0)) : nullptr;
  }

};

TEST_F(StarterGantt, TheButtonOpensTheChartWithABandADeliveryDrawnToTheEndOfItsLastDay) {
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
  TKxGanttBand* first = BandOfRow(*tree, 0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->StartDate(), ScaleDate(2026, 12, 7));
  EXPECT_EQ(first->EndDate(), ScaleDate(2026, 12, 12)) << "the 11th drawn whole";
  EXPECT_EQ(first->Label().Text(), "Северный склад"_cp);
  // The chart spans every delivery.
  EXPECT_LE(tree->GanttChart()->StartDate(), ScaleDate(2026, 12, 7));
  EXPECT_GE(tree->GanttChart()->EndDate(), ScaleDate(2026, 12, 24));
  // A second click brings the open form forward instead of a second one.
  const int32_t open = session_->GetOpenFormCount();
  OpenChart();
  EXPECT_EQ(session_->GetOpenFormCount(), open);
}

TEST_F(StarterGantt, ABandsEndDraggedTwoDaysOnIsStoredAndShown) {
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

  app_->StopSession();
  DataStarter()->Start(kStarterModeLocal, kDesignerSubmode, 0);
  const std::vector<std::string> lines = StarterDeliveryLines();
  DataStarter()->Stop();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].rfind("Карандаш | Северный склад | "_cp, 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find("13.12.2026"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("16.12.2026"), std::string::npos) << "the others stay: " << lines[1];
}

}  // namespace
}  // namespace kx
