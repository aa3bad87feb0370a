// Data forms: where a form asked for at a screen point lands, the grid of a new list form, and closing
// a form whose created object was not applied.
#include "designer/data_forms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "controls/kx_form.h"
#include "foundation/config.h"
#include "foundation/utilities.h"
#include "foundation/tests/log_capture.h"
#include "objmodel/om_addresses.h"
#include "dataparts/dp_grid.h"
#include "dataparts/tests/grid_list_model.h"
#include "scenario/app_signals.h"
#include "scenario/cl_data_source.h"
#include "scenario/data_source.h"
#include "scenario/form_plugin.h"
#include "controls/tests/dialog_fixture.h"
#include "scenario/tests/entity_tree_world.h"

namespace kx::test {
namespace {

// Forms made by MakeForm belong to the fixture, which frees them in TearDown. The close question
// never opens a dialog: the hook records caption, text and buttons and returns whatever the test
// put in answer.
class DataFormsTest : public kx::testing::DialogFixture {
 protected:
  void SetUp() override {
    DialogFixture::SetUp();
    InitAppSignals();
    RegisterAtomCellClasses();
    RegisterOMAddrClasses();
    // SetUp runs again for every test, so the class list is started only when it is not already
    // running.
    if (!GlobalClassListStarted()) StartGlobalClassList();
    RegisterDataSourceClasses();
    FormQuestionHook() = [this](std::string_view caption, std::string_view text, TKxDialogButtons buttons) {
      questions.push_back(std::string(caption) + "|" + std::string(text));
      askedButtons = buttons;
      return answer;
    };
  }
  void TearDown() override {
    // The hook captures this fixture, so it is cleared first. The forms go before the server,
    // whose data source a form's directory may still hold, and before the base fixture takes down
    // the desktop they are parented to.
    FormQuestionHook() = nullptr;
    for (TDesignForm* f : forms) f->Free();
    forms.clear();
    server.reset();
    DoneAppSignals();
    DialogFixture::TearDown();
  }
  // A built form of the class in the desktop, 200 x 100 at 10, 10; loaded (no grid made) when asked.
  template <class F>
  F* MakeForm(bool loading = false) {
    auto* f = new F(nullptr);
    // Registered before anything is built, so TearDown frees the form even if the test stops
    // early.
    forms.push_back(f);
    f->SetSession(&entities);
    // The loading flag is raised only around BuildControl, the step in which a new list form makes
    // its grid. It is cleared afterwards so that the rest of the test sees an ordinary form.
    if (loading) f->SetStateFlags(f->GetStateFlags() | kEntityLoading);
    f->BuildControl();
    if (loading) f->SetStateFlags(f->GetStateFlags() & ~kEntityLoading);
    f->Form()->SetParent(desktop);
    f->Form()->SetBounds(10, 10, 200, 100);
    return f;
  }
  // The qualified calls use the base class's own child list, even where a form class overrides
  // these methods.
  std::vector<TDGrid*> GridsOf(TDesignForm& f) {
    std::vector<TDGrid*> grids;
    for (int32_t i = 0; i < f.TCustomScenarioEntity::GetChildCount(); ++i)
      if (auto* grid = dynamic_cast<TDGrid*>(f.TCustomScenarioEntity::GetChild(i))) grids.push_back(grid);
    return grids;
  }

  TTestEntitySession entities;
  std::vector<TDesignForm*> forms;
  std::unique_ptr<TGridListServer> server;
  std::vector<std::string> questions;
  TKxDialogButtons askedButtons = 0;
  int32_t answer = mrCancel;
};

TEST_F(DataFormsTest, AFormAskedForAtAPointIsKeptInsideItsParentLeftAndTopFirst) {
  const int32_t width = desktop->ClientWidth(), height = desktop->ClientHeight();
  struct TCase {
    const char* What;
    TPoint Client;  // in the desktop's client coordinates; kDefaultFormPosition: no point
    int32_t FormWidth;
    TPoint Expected;
  } cases[] = {
      {"default position", kDefaultFormPosition, 200, {10, 10}},
      {"inside", {50, 40}, 200, {50, 40}},
      {"right of the parent's edge", {width + 30, 40}, 200, {width - 200, 40}},
      {"above and left of it", {-30, -5}, 200, {0, 0}},
      {"below it", {20, height + 10}, 200, {20, height - 100}},
      {"wider than the parent", {0, 0}, width + 50, {-50, 0}},
  };
  // Left and top are raised to 0 first and the right and bottom limits applied last, so those win
  // when both cannot hold. A form of width + 50 asked for at 0 is limited to width - (width + 50)
  // = -50; in the reverse order it would end at 0.
  for (const TCase& c : cases) {
    TDesignObjectForm* f = MakeForm<TDesignObjectForm>();
    f->Form()->SetBounds(10, 10, c.FormWidth, 100);
    // The load position is a screen point, so client points are converted. The default position is
    // a marker for "no point" and must be passed unconverted, or it would no longer compare equal
    // and would be taken for a real point.
    f->SetLoadPosition(c.Client == kDefaultFormPosition ? kDefaultFormPosition : desktop->ClientToScreen(c.Client));
    // AfterLoad both places the form and shows it; until then it stands at the 10, 10 set above.
    f->AfterLoad();
    EXPECT_EQ((TPoint{f->Form()->Left(), f->Form()->Top()}), c.Expected) << c.What;
    EXPECT_TRUE(f->Form()->Visible()) << c.What;
  }
}

TEST_F(DataFormsTest, ANewListFormGetsOneGridTenPixelsInsideAndALoadedOneNone) {
  // AfterLoad is not called here, so the grid found must come from building the form.
  TDesignListForm* made = MakeForm<TDesignListForm>();
  std::vector<TDGrid*> grids = GridsOf(*made);
  ASSERT_EQ(grids.size(), 1u);
  auto* control = dynamic_cast<platform::TControl*>(grids[0]->GetControl());
  ASSERT_NE(control, nullptr);
  // The offset of 10, 10 is measured from the form's client panel, not from the form itself.
  EXPECT_EQ(control->Parent(), made->Form()->ClientPanel());
  EXPECT_EQ(control->Left(), 10);
  EXPECT_EQ(control->Top(), 10);
  EXPECT_EQ(grids[0]->GetDataSource(), made->OwnDataSources().front()) << "bound to the form's own data source";

  EXPECT_TRUE(GridsOf(*MakeForm<TDesignListForm>(true)).empty()) << "a loaded form keeps the grid stored with it";
  EXPECT_TRUE(GridsOf(*MakeForm<TDesignObjectForm>()).empty());
}

TEST_F(DataFormsTest, ClosingWithAnUnappliedCreatedObjectAsksAndCancelKeepsTheForm) {
  server = std::make_unique<TGridListServer>();
  TClDataSource* ds = server->ds;
  // The twin holds an unapplied object: command 25 answers true.
  for (int n = 1; n < 16; ++n) {
    // The number in the handler's name is not fixed for the test, so 1 to 15 are tried and each
    // one found is wrapped.
    const std::string name = "TSrvDataSource" + std::to_string(n);
    const TTransportHandler* found = server->transport->FindHandler(name);
    if (!found) continue;
    // Copied before unregistering, because found points at the registered handler, which goes away
    // with its name.
    TTransportHandler list = *found;
    server->transport->UnregisterHandler(name);
    server->transport->RegisterHandler(name, [list](int32_t command, TObjMaker& request, TObjMaker* reply) {
      if (command == 25 && reply) reply->SetBool(1, true);
      // The original handler still runs for every command, 25 included, so the data source
      // otherwise works as before.
      list(command, request, reply);
    });
  }
  // Only a changed object brings up the question. Cancel leaves both the form and the modification
  // open; No and Yes both close the form and end the modification. The unchanged case has mrCancel
  // as its answer and closes all the same, which shows the answer is not used.
  struct TCase {
    const char* What;
    bool Changed;
    int32_t Answer;
    size_t Questions;
    bool Closed;
    bool StillModifying;
  } cases[] = {
      {"nothing changed", false, mrCancel, 0, true, true},
      {"Cancel", true, mrCancel, 1, false, true},
      {"No", true, mrNo, 1, true, false},
      {"Yes", true, mrYes, 1, true, false},
  };
  for (const TCase& c : cases) {
    TDesignObjectForm* f = MakeForm<TDesignObjectForm>();
    const int32_t index = f->GetDirectory()->FirstFree();
    f->GetDirectory()->Put(index, ds);
    f->AfterLoad();
    // All cases share one data source. The unchanged case and Cancel leave it modifying, so the
    // next case goes on with that modification; after No a new one has to be begun for Yes.
    if (!ds->IsModifying()) ds->BeginModify(2, nullptr, false);
    if (c.Changed) ds->ClearValue(TOMAttrAddr(35, 5, 0));
    questions.clear();
    answer = c.Answer;
    f->CloseQuery();
    EXPECT_EQ(questions.size(), c.Questions) << c.What;
    if (c.Questions) {
      EXPECT_EQ(questions[0], std::string(kCloseCreatedCaption) + "|" + std::string(kCloseCreatedQuestion));
      EXPECT_EQ(askedButtons, dbYes | dbNo | dbCancel);
    }
    // Closed means marked as closing and hidden. The entity still exists and is freed in TearDown,
    // so it can be queried here.
    EXPECT_EQ(f->Closing(), c.Closed) << c.What;
    EXPECT_EQ(f->Form()->Visible(), !c.Closed) << c.What;
    EXPECT_EQ(ds->IsModifying(), c.StillModifying) << c.What;
    // Takes the shared data source out of this form before the next case puts it into another.
    f->GetDirectory()->Release(index);
  }
  // After a passing run Yes has already ended the modification; this covers a failed case, before
  // the server is destroyed.
  if (ds->IsModifying()) ds->EndModify(false, false);
}

TEST_F(DataFormsTest, TheFormControlsOwnCloseIsRefusedAndTheEntityClosesItself) {
  TDesignObjectForm* f = MakeForm<TDesignObjectForm>();
  f->AfterLoad();
  // Closing the control ends in the entity's own close, which marks the entity as closing and
  // hides the form without destroying it.
  f->Form()->Close();
  EXPECT_TRUE(f->Closing());
  EXPECT_FALSE(f->Form()->Visible());
  f->CloseForm();  // a second close while the first runs does nothing
  EXPECT_TRUE(f->Closing());
}

TEST_F(DataFormsTest, AResizableFormRemembersItsSizeUnderItsGuidAndAFixedOneNothing) {
  // A new GUID gives a store name that no other test has written to.
  const TOMFormAddr address(35, NewGUID());
  TDesignObjectForm* f = MakeForm<TDesignObjectForm>();
  f->SetFormAddr(&address);
  f->SetCanResize(true);
  entities.SetRunMode(true);
  f->Form()->SetBounds(20, 30, 300, 150);
  entities.SetRunMode(false);  // entering design mode writes the size
  TConfigStore store(f->SizeStoreName());
  EXPECT_EQ(f->SizeStoreName(), std::string(kUserFormStorePrefix) + GUIDToHex(address.UIDF));
  EXPECT_EQ(ReadIntCell(store.ReadValue(kUserFormWidthKey)), 300);
  EXPECT_EQ(ReadIntCell(store.ReadValue(kUserFormHeightKey)), 150);

  // Built at 200 x 100 like every form of MakeForm, so a size of 300 x 150 can only come from the
  // store.
  TDesignObjectForm* again = MakeForm<TDesignObjectForm>();
  again->SetFormAddr(&address);
  again->SetCanResize(true);
  entities.SetRunMode(true);  // entering run mode reads it; left and top stay
  EXPECT_EQ(again->Form()->Width(), 300);
  EXPECT_EQ(again->Form()->Height(), 150);
  EXPECT_EQ(again->Form()->Left(), 10);
  EXPECT_EQ(again->Form()->Top(), 10);
  entities.SetRunMode(false);

  const TOMFormAddr other(35, NewGUID());
  TDesignObjectForm* fixed = MakeForm<TDesignObjectForm>();
  fixed->SetFormAddr(&other);
  entities.SetRunMode(true);
  entities.SetRunMode(false);
  TConfigStore none(fixed->SizeStoreName());
  EXPECT_EQ(none.ReadValue(kUserFormWidthKey), nullptr) << "CanResize off: nothing remembered";

  // A remembered width of another cell type is ignored with a log line; the height still applies.
  {
    // Written while design mode is on, because leaving run mode stores the sizes of the open
    // resizable forms and would replace these values. The block destroys the store before the next
    // switch reads it.
    TConfigStore damaged(f->SizeStoreName());
    damaged.WriteValue(kUserFormWidthKey, MakeStrCell("300"));
    damaged.WriteValue(kUserFormHeightKey, MakeIntCell(120));
  }
  TDesignObjectForm* third = MakeForm<TDesignObjectForm>();
  third->SetFormAddr(&address);
  third->SetCanResize(true);
  kx::testing::TLogCapture log;
  entities.SetRunMode(true);
  // 200 is the width MakeForm gave. The two values are checked separately, so a bad width does not
  // stop the height of 120 from being used.
  EXPECT_EQ(third->Form()->Width(), 200) << "the wrong-type width is not used";
  EXPECT_EQ(third->Form()->Height(), 120);
  const std::vector<std::string> lines = log.Get();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
    // One line has to carry both the message and the key, so that the log tells which value was
    // refused.
    return l.find(ToUtf8(kRememberedSizeWrongType)) != std::string::npos && l.find("Width") != std::string::npos;
  })) << "logged";
  entities.SetRunMode(false);
}

}  // namespace
}  // namespace kx::test
