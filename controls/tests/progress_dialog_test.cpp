// The progress dialog: creation over the main form, total and done on the bar, the numbers refreshed at
// most every 100 ms on the virtual clock while the bar follows every call, and the speed.
#include "controls/progress_dialog.h"

#include <gtest/gtest.h>

#include <memory>

#include "controls/tests/dialog_fixture.h"

namespace kx::testing {
namespace {

class KxProgressDialogTest : public DialogFixture {
 protected:
  std::unique_ptr<TKxProgressDialog> Shown() {
    backend->SetNowMs(1000);
    std::unique_ptr<TKxProgressDialog> d(TKxProgressDialog::CreateShown("Загрузка"_cp));
    Run();
    return d;
  }
};

TEST_F(KxProgressDialogTest, CreatedShownCentredOverTheMainForm) {
  auto d = Shown();
  EXPECT_EQ(d->Parent(), form);
  EXPECT_TRUE(d->Visible());
  EXPECT_EQ(d->GetCaption()->Text(), "Загрузка"_cp);
  EXPECT_FALSE(d->Header()->CloseButton()->Visible());
  EXPECT_FALSE(d->Header()->IconButton()->Visible());
  EXPECT_FALSE(d->NumbersRow()->GetVisible());
  EXPECT_NEAR(d->Left() + d->Width() / 2, form->ClientWidth() / 2, 1);
  // The counts stand on the dialog's background: a white box reads as a field to type into.
  for (TKxLabel* value : {d->TotalLabel(), d->DoneLabel(), d->SpeedLabel()})
    EXPECT_EQ(value->Color(), d->ClientPanel()->Color());
}

TEST_F(KxProgressDialogTest, TotalAndDoneMapOntoTheBar) {
  auto d = Shown();
  d->SetNumbersShown(true);
  backend->SetNowMs(2000);
  d->SetTotal(5);
  EXPECT_EQ(d->Bar()->Max(), 4);
  EXPECT_EQ(d->GetTotal(), 5);
  backend->SetNowMs(3000);
  d->SetDone(4);
  EXPECT_EQ(d->GetDone(), 4);
  EXPECT_EQ(d->Bar()->Position(), d->Bar()->Max());  // filled
  EXPECT_TRUE(d->NumbersRow()->GetVisible());
  EXPECT_EQ(d->TotalLabel()->Text().Text(), "4");
  EXPECT_EQ(d->DoneLabel()->Text().Text(), "4");

  // A negative total counts as 0 (maximum 0, total reads 1); total 0 and 1 both give maximum 0.
  d->SetTotal(-3);
  EXPECT_EQ(d->Bar()->Max(), 0);
  EXPECT_EQ(d->GetTotal(), 1);
}

TEST_F(KxProgressDialogTest, LabelsAtMostEvery100MsWhileTheBarFollowsEachCall) {
  auto d = Shown();
  d->SetTotal(100);
  d->SetNumbersShown(true);
  backend->SetNowMs(1500);
  d->SetDone(1);  // more than 100 ms since the last refresh: labels updated
  EXPECT_EQ(d->DoneLabel()->Text().Text(), "1");
  for (int i = 2; i <= 5; ++i) {  // every 20 ms: 1520..1580, none more than 100 ms after 1500
    backend->SetNowMs(1500 + 20 * (i - 1));
    d->SetDone(i);
    EXPECT_EQ(d->Bar()->Position(), i);
    EXPECT_EQ(d->DoneLabel()->Text().Text(), "1") << i;
  }
  backend->SetNowMs(1601);  // 101 ms after the last refresh
  d->SetDone(6);
  EXPECT_EQ(d->DoneLabel()->Text().Text(), "6");
  backend->SetNowMs(1701);  // exactly 100 ms: not yet
  d->SetDone(7);
  EXPECT_EQ(d->DoneLabel()->Text().Text(), "6");
}

TEST_F(KxProgressDialogTest, SpeedIsThePositionOverTheElapsedSeconds) {
  auto d = Shown();
  d->SetTotal(1000);
  EXPECT_EQ(d->Speed(), 0);
  backend->SetNowMs(1200);
  d->SetNumbersShown(true);  // nothing done yet
  EXPECT_EQ(d->SpeedLabel()->Text().Text(), "0,00");
  backend->SetNowMs(3000);
  d->SetDone(50);  // 50 in 2 s since the first show (at 1000) started the clock
  EXPECT_DOUBLE_EQ(d->Speed(), 25.0);
  EXPECT_EQ(d->SpeedLabel()->Text().Text(), "25,00");
  backend->SetNowMs(3500);
  d->SetDone(251);  // 251 in 2.5 s
  EXPECT_EQ(d->SpeedLabel()->Text().Text(), "100,40");
}

}  // namespace
}  // namespace kx::testing
