// The band dialog "Свойства диапазона": its pages, what it shows of a band and what OK writes back.
#include <gtest/gtest.h>

#include "controls/check_box.h"
#include "controls/combo_box.h"
#include "controls/kx_edit.h"
#include "controls/kx_tree.h"
#include "controls/spin_edit.h"
#include "controls/tests/dialog_fixture.h"
#include "controls/tree_page_dialog.h"
#include "dataparts/data_fields.h"
#include "dataparts/dp_attr.h"
#include "dataparts/dp_gantt_pages.h"
#include "dataparts/dp_gantt_tree.h"
#include "scenario/data_part.h"
#include "scenario/form_plugin.h"
#include "scenario/sc_registries.h"

namespace kx::testing {
namespace {

// Drives the band dialog, the bands page of a template and the Gantt property panel on the
// fixture's desktop. Show passes a band by pointer to a new dialog; a test then sets the dialog's
// controls and calls Apply, which writes into that same band, so the band has to live as long as
// the dialog. The page tests put a lambda in place of the dialog through EditBand and compare the
// template item with the list that shows it. Run comes between a change of the controls' state and
// the checks that depend on their layout. Each test frees the dialog it made, and the page fixture
// frees its page in TearDown.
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
  // The count together with the first and last captions fixes both ends of the group: index 0 is
  // the start page and index 4 the page for moving.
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
  // The test gave only a name, so these values come from the band's defaults: a zero range reads
  // as automatic placement, which locks the percentage edits, and both directions of movement are
  // allowed.
  EXPECT_TRUE(d->AutoBox()->Checked());
  EXPECT_FALSE(d->TopEdit()->Enabled());
  EXPECT_TRUE(d->MoveLeftBox()->Checked());
  EXPECT_TRUE(d->MoveRightBox()->Checked());
  d->AutoBox()->SetChecked(false);
  EXPECT_TRUE(d->TopEdit()->Enabled());
  // The percentages are entered upside down and with a fraction. Apply orders them and drops the
  // fraction: 70.6 and 20 become top 20 and bottom 70, where rounding would have given 71.
  d->TopEdit()->SetValue(70.6);
  d->BottomEdit()->SetValue(20);
  // AllowedMoves is a set of flags: with the left one taken away exactly kGanttMoveRight remains.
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
  // No moves at all is a valid state. Both boxes stay untouched below, so OK has to write the 0
  // back unchanged.
  band.AllowedMoves = 0;
  TDPGanttBandPropDialog* d = Show(band);
  EXPECT_FALSE(d->AutoBox()->Checked());
  EXPECT_EQ(d->TopEdit()->Value(), 10);
  EXPECT_FALSE(d->MoveLeftBox()->Checked());
  // Automatic placement has no flag of its own in the band: Apply stores it as the range 0 to 0,
  // replacing 10 and 50.
  d->AutoBox()->SetChecked(true);
  d->Apply();
  EXPECT_EQ(band.VertTop, 0);
  EXPECT_EQ(band.VertBottom, 0);
  EXPECT_EQ(band.AllowedMoves, 0);
  d->Free();
}

// "Свойства диаграммы Гантта" in a dialog of the entity dialog's size: the scale's combo stands under
// the template list and within the page (it stood below the page's bottom and could not be reached).
TEST_F(GanttBandDialog, TheScaleComboStandsUnderTheListWithinTheEntityDialogsPage) {
  auto* d = new TKxTreePageDialog(nullptr);
  d->SetParent(desktop);
  // The height of 440 is the reference for the check after layout, so it is set before the page is
  // added and could enlarge the dialog.
  d->SetBounds(0, 0, 640, 440);
  auto* page = d->PageControl()->AddPanelPage<TGanttTreePropPanel>(nullptr);
  d->Show();
  // The page has to be the selected one and the pending work done by Run before its coordinates
  // mean anything.
  d->PageControl()->SelectFirstPage();
  Run();
  ASSERT_TRUE(page->Visible());
  const TKxTree* list = page->List();
  const TKxComboBox* scale = page->ScaleCombo();
  EXPECT_GT(scale->Top(), list->Top() + list->Height());
  // The page fits the dialog's page area: a taller page made the dialog grow past its place.
  EXPECT_EQ(d->Height(), 440);
  ASSERT_NE(page->Parent(), nullptr);
  // The combo's bottom edge may coincide with the client height but not pass it.
  EXPECT_LE(scale->Top() + scale->Height(), page->Parent()->ClientHeight());
  d->Free();
}

// Fixture for the page that lists a template's bands. A test sets accept, nextName and answer
// first, then calls the page, which asks for them through EditBand and the question hook.
class GanttBandsPage : public GanttBandDialog {
 protected:
  void SetUp() override {
    GanttBandDialog::SetUp();
    // Caption and text are stored as one string joined by "|", and the answer is read at the
    // moment of the question, so a test can change it between two calls.
    FormQuestionHook() = [this](std::string_view caption, std::string_view text, TKxDialogButtons) {
      questions.push_back(std::string(caption) + "|" + std::string(text));
      return answer;
    };
    page = new TDPGanttItemBandsPropPanel(nullptr);
    page->SetParent(desktop);
    page->SetBounds(0, 0, 400, 250);
    // Returning false plays Cancel and leaves the band as it was handed over; returning true plays
    // OK after the name has been changed.
    page->EditBand = [this](TGanttBand& band, TClDataSource*) {
      ++dialogs;
      if (!accept) return false;
      band.Name = nextName;
      return true;
    };
    page->SetTemplate(&item);
  }
  void TearDown() override {
    // The page works on item, a member that is destroyed only after TearDown, so the page goes
    // first. The hook captures this fixture and must not outlive it either.
    page->Free();
    FormQuestionHook() = nullptr;
    GanttBandDialog::TearDown();
  }
  std::string LineText(int i) {
    return static_cast<TKxTreeItem*>(page->List()->Items().GetItem(i))->Text();
  }
  TDPTreeItemGantt item{nullptr};
  TDPGanttItemBandsPropPanel* page = nullptr;
  bool accept = true;
  std::string nextName;
  int dialogs = 0;
  std::vector<std::string> questions;
  int32_t answer = mrYes;
};

TEST_F(GanttBandsPage, AddingKeepsTheBandOnOkAndDropsItOnCancel) {
  EXPECT_TRUE(page->AddAction()->Enabled());
  // Editing needs a selected band, and an empty template has none.
  EXPECT_FALSE(page->EditAction()->Enabled());
  nextName = "план"_cp;
  page->AddBand();
  ASSERT_EQ(item.BandCount(), 1);
  EXPECT_EQ(item.Band(0)->Name, "план"_cp);
  EXPECT_NE(item.Band(0)->StartDP(), nullptr);  // new attribute parts for start and end
  EXPECT_NE(item.Band(0)->EndDP(), nullptr);
  EXPECT_EQ(LineText(0), "план"_cp);
  EXPECT_TRUE(page->EditAction()->Enabled());
  accept = false;
  // A refused new band must leave no trace in the template or in the list: both stay at 1.
  page->AddBand();
  EXPECT_EQ(item.BandCount(), 1);
  EXPECT_EQ(page->List()->Items().Count(), 1);
  // A band without a name is listed by its index.
  accept = true;
  nextName = "";
  page->AddBand();
  EXPECT_EQ(LineText(1), "1");
}

TEST_F(GanttBandsPage, EditingWorksOnACopyUntilOk) {
  nextName = "план"_cp;
  page->AddBand();
  // The address is kept to show that OK changes the existing band and does not replace it with the
  // edited copy.
  TGanttBand* band = item.Band(0);
  accept = false;
  page->EditSelected();
  EXPECT_EQ(band->Name, "план"_cp);
  accept = true;
  nextName = "факт"_cp;
  page->EditSelected();
  EXPECT_EQ(item.Band(0), band);
  EXPECT_EQ(band->Name, "факт"_cp);
  EXPECT_EQ(LineText(0), "факт"_cp);
}

TEST_F(GanttBandsPage, DeletingAsksAndMovingReorders) {
  for (const char* name : {"a", "b", "c"}) {
    nextName = name;
    page->AddBand();
  }
  // True moves towards the top: a, b, c becomes a, c, b, then c, a, b. The selection follows the
  // moved band, so repeated calls carry the same one, and the third call finds no place above.
  page->MoveSelected(true);  // "c" is selected after its addition
  EXPECT_EQ(item.Band(1)->Name, "c");
  EXPECT_EQ(LineText(1), "c");
  page->MoveSelected(true);
  page->MoveSelected(true);  // at the top already
  EXPECT_EQ(item.Band(0)->Name, "c");
  // The stored Index has to follow the new position, since unnamed bands are listed by it.
  EXPECT_EQ(item.Band(0)->Index, 0);
  answer = mrNo;
  page->DeleteSelected();
  EXPECT_EQ(item.BandCount(), 3);
  answer = mrYes;
  // "c" is still selected after the refusal, so it is the one deleted and "a" becomes the first.
  page->DeleteSelected();
  ASSERT_EQ(item.BandCount(), 2);
  EXPECT_EQ(questions.back(), "Удаление|Продолжить?"_cp);
  EXPECT_EQ(item.Band(0)->Name, "a");
  EXPECT_EQ(page->List()->Items().Count(), 2);
}

}  // namespace
}  // namespace kx::testing
