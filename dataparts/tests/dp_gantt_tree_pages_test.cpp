// The band dialog "Свойства диапазона": its pages, what it shows of a band and what OK writes back.
#include <gtest/gtest.h>

#include "controls/check_box.h"
#include "controls/kx_edit.h"
#include "controls/kx_tree.h"
#include "controls/spin_edit.h"
#include "controls/tests/dialog_fixture.h"
#include "dataparts/data_fields.h"
#include "dataparts/dp_attr.h"
#include "dataparts/dp_gantt_pages.h"
#include "dataparts/dp_gantt_tree.h"
#include "scenario/data_part.h"
#include "scenario/sc_registries.h"

namespace kx::testing {
namespace {

class GanttBandDialog : public DialogFixture {
 protected:
  void SetUp() override {
    DialogFixture::SetUp();
    StartClientClassLists();
    RegisterDataFields();
  }
  TDPGanttBandPropDialog* Show(TGanttBand& band) {
    auto* d = new TDPGanttBandPropDialog(nullptr);
    d->SetParent(desktop);
    d->SetBand(&band, nullptr);
    d->Show();
    Run();
    return d;
  }
};

TEST_F(GanttBandDialog, PagesStandInTheirPlaces) {
  TGanttBand band;
  TDPGanttBandPropDialog* d = Show(band);
  TKxTreeItemList& top = d->PageControl()->Tree()->Items();
  ASSERT_EQ(top.Count(), 3);
  EXPECT_EQ(static_cast<TKxTreeItem*>(top.GetItem(0))->Text(), "Основные"_cp);
  EXPECT_EQ(static_cast<TKxTreeItem*>(top.GetItem(1))->Text(), "Визуальные свойства"_cp);
  TKxCustomTreeItem* parts = top.GetItem(2);
  EXPECT_EQ(static_cast<TKxTreeItem*>(parts)->Text(), "Диапазон"_cp);
  ASSERT_EQ(parts->GetCount(), 5);
  EXPECT_EQ(static_cast<TKxTreeItem*>(parts->GetChild(0))->Text(), "Начало"_cp);
  EXPECT_EQ(static_cast<TKxTreeItem*>(parts->GetChild(4))->Text(), "Разрешить перемещение"_cp);
  // The visual page lists the adapter's entries with the band's values.
  EXPECT_EQ(d->VisualPage()->List()->Items().Count(), 11);
  d->Free();
}

TEST_F(GanttBandDialog, AutomaticPlacementShowsForAZeroRangeAndManualPercentagesAreOrdered) {
  TGanttBand band;
  band.Name = "план"_cp;
  TDPGanttBandPropDialog* d = Show(band);
  EXPECT_EQ(d->NameEdit()->Text().Text(), "план"_cp);
  EXPECT_TRUE(d->AutoBox()->Checked());
  EXPECT_FALSE(d->TopEdit()->Enabled());
  EXPECT_TRUE(d->MoveLeftBox()->Checked());
  EXPECT_TRUE(d->MoveRightBox()->Checked());
  d->AutoBox()->SetChecked(false);
  EXPECT_TRUE(d->TopEdit()->Enabled());
  d->TopEdit()->SetValue(70.6);
  d->BottomEdit()->SetValue(20);
  d->MoveLeftBox()->SetChecked(false);
  d->AddOneDayBox()->SetChecked(true);
  d->TransparentBox()->SetChecked(true);
  d->NameEdit()->Text().SetText("факт"_cp);
  d->Apply();
  EXPECT_EQ(band.VertTop, 20);
  EXPECT_EQ(band.VertBottom, 70);
  EXPECT_EQ(band.AllowedMoves, kGanttMoveRight);
  EXPECT_TRUE(band.AddOneDay);
  EXPECT_TRUE(band.MouseTransparent);
  EXPECT_EQ(band.Name, "факт"_cp);
  d->Free();
}

TEST_F(GanttBandDialog, ChoosingAutomaticPlacementClearsTheRange) {
  TGanttBand band;
  band.VertTop = 10;
  band.VertBottom = 50;
  band.AllowedMoves = 0;
  TDPGanttBandPropDialog* d = Show(band);
  EXPECT_FALSE(d->AutoBox()->Checked());
  EXPECT_EQ(d->TopEdit()->Value(), 10);
  EXPECT_FALSE(d->MoveLeftBox()->Checked());
  d->AutoBox()->SetChecked(true);
  d->Apply();
  EXPECT_EQ(band.VertTop, 0);
  EXPECT_EQ(band.VertBottom, 0);
  EXPECT_EQ(band.AllowedMoves, 0);
  d->Free();
}

}  // namespace
}  // namespace kx::testing
