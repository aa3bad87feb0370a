// Message boxes, the auto-close countdown and the input dialog, driven in a headless main window.
#include "controls/message_box.h"

#include <gtest/gtest.h>

#include "controls/tests/dialog_fixture.h"

namespace kx::testing {
namespace {

// Runs real modal boxes and input dialogs from start to finish and checks what they return and
// show. Each Show call blocks in its own modal loop, so a test first queues callbacks with Steps,
// which run one after another inside that loop. A callback finds the open box through Running,
// copies its state into locals or presses something. Once the call has returned, StopSteps ends
// the script before the next one is queued, and the copied values are compared.
class KxMessageBoxes : public DialogFixture {
 protected:
  // The box or dialog now running modally in the main form.
  template <class T>
  T* Running() {
    // Only the form's direct children are searched, by run-time class, and the first match wins;
    // the desktop is a child too and is passed over because its class differs.
    for (int i = 0; i < form->ControlCount(); ++i)
      if (form->Controls(i)->InheritsFrom(T::StaticClass())) return static_cast<T*>(form->Controls(i));
    // ADD_FAILURE records the failure without returning, which a function with a return value
    // needs; the ASSERT macros work only in void functions.
    ADD_FAILURE() << "no box is running";
    return nullptr;
  }
  TKxMessageBox* Box() { return Running<TKxMessageBox>(); }
};

TEST_F(KxMessageBoxes, QuestionIsTrueOnlyForYes) {
  struct TCase {
    const char* how;
    std::function<void()> answer;
    bool expected;
  } cases[] = {
      {"Yes", [this] { ClickOn(Box()->DialogButton(TKxCustomDialog::daYes)); }, true},
      {"No", [this] { ClickOn(Box()->DialogButton(TKxCustomDialog::daNo)); }, false},
      {"close button", [this] { ClickOn(Box()->Header()->CloseButton()); }, false},
      {"Escape", [this] { backend->PressKey(VK_ESCAPE); }, false},
  };
  for (const auto& c : cases) {
    // Starts false, so the case also fails if the first step never ran.
    bool buttonsRight = false;
    Steps({[&] {
             TKxMessageBox* b = Box();
             buttonsRight = b->Buttons() == (dbYes | dbNo) && b->ImagePanel()->Image().ImageAddr() == "res>help" &&
                            b->TextPanel()->Text().Text() == "Удалить?"_cp &&
                            b->GetCaption()->Text() == "Вопрос"_cp;
           },
           [&] { c.answer(); }});
    // Blocks until the second step has answered the box; the label in c.how tells which of the
    // four ways out went wrong.
    EXPECT_EQ(ShowQuestion("Вопрос"_cp, "Удалить?"_cp, nullptr), c.expected) << c.how;
    StopSteps();
    EXPECT_TRUE(buttonsRight) << c.how;
  }
  EXPECT_EQ(Application->ModalLevel(), 0);
  EXPECT_EQ(form->ControlCount(), 1);  // every box was freed; the desktop stays
}

TEST_F(KxMessageBoxes, InfoBoxClosesItselfALittleAfterItsTimeWith2) {
  backend->MouseMove({790, 590});  // far from the box
  const uint32_t start = GetTickCount();
  // Visible and Max share one list, true being stored as 1, so a single comparison checks the
  // values and that each step ran once.
  std::vector<int32_t> strip;
  Steps({[&] { strip.push_back(Box()->CountdownStrip()->Visible()); },
         [&] { strip.push_back(Box()->CountdownStrip()->Max()); }});
  // Running out of time reports mrCancel, although OK is the only button the box has.
  EXPECT_EQ(ShowMessageBox("res>info", "Готово"_cp, "Записано"_cp, dbOk, nullptr, 3000), mrCancel);
  StopSteps();
  const uint32_t took = TickSpan(start, GetTickCount());
  // The limits allow for a coarse countdown: the box may close up to 200 ms late but not at or
  // before 3000 ms.
  EXPECT_GT(took, 3000u);
  EXPECT_LE(took, 3200u);
  EXPECT_EQ(strip, (std::vector<int32_t>{1, 3000}));
  // Without a time the strip stays hidden and the box waits for its button.
  bool hidden = false;
  // Reads the strip and the timer before the next step presses OK, while the box is still open.
  Steps({[&] { hidden = !Box()->CountdownStrip()->Visible() && !Box()->Timer()->Enabled(); },
         [&] { ClickOn(Box()->DialogButton(TKxCustomDialog::daOk)); }});
  EXPECT_EQ(ShowMessageBox("", "", "x", dbOk, nullptr, 0), mrOk);
  StopSteps();
  EXPECT_TRUE(hidden);
}

TEST_F(KxMessageBoxes, CountdownAndStripStopWhileTheMouseRestsOnTheBox) {
  backend->MouseMove({790, 590});
  const uint32_t start = GetTickCount();
  int32_t onEnter = 0, onLeave = 0, elapsedOnEnter = 0, elapsedOnLeave = 0;
  std::vector<std::function<void()>> steps;
  steps.push_back([&] {});
  for (int i = 0; i < 50; ++i) steps.push_back([] {});  // 0.5 s away from the box
  // After one empty step and 50 more the box has counted about half of its 1000 ms, so the mouse
  // arrives well before the end.
  steps.push_back([&] {
    TKxMessageBox* b = Box();
    backend->MouseMove(b->ClientToScreen(TPoint{5, 5}));
  });
  // Reading waits for the step after the move, so the box has had a chance to handle the mouse
  // before its position is taken as the paused one.
  steps.push_back([&] {
    onEnter = Box()->CountdownStrip()->Position();
    elapsedOnEnter = Box()->ElapsedTime();
  });
  for (int i = 0; i < 200; ++i) steps.push_back([] {});  // 2 s resting on it
  steps.push_back([&] {
    onLeave = Box()->CountdownStrip()->Position();
    elapsedOnLeave = Box()->ElapsedTime();
    backend->MouseMove({790, 590});
  });
  Steps(std::move(steps));
  EXPECT_EQ(ShowMessageBox("res>info", "", "Ждём"_cp, dbOk, nullptr, 1000), mrCancel);
  StopSteps();
  // Equality alone would also hold if no step had run, both values being 0; the total time checked
  // below rules that out.
  EXPECT_EQ(onEnter, onLeave);
  EXPECT_EQ(elapsedOnEnter, elapsedOnLeave);
  EXPECT_LT(onEnter, 1000);
  EXPECT_GT(TickSpan(start, GetTickCount()), 3000u);  // 1 s counted plus 2 s not counted
}

TEST_F(KxMessageBoxes, EmptyImageLeavesTheDefaultHeaderIconAndAnEmptyImagePanel) {
  std::string defaultIcon;
  {
    // An unshown box supplies the expected icon, so the test does not pin its name; the inner
    // scope destroys it before the modal run.
    TKxMessageBox fresh(nullptr);
    defaultIcon = fresh.GetIcon()->ImageAddr();
  }
  // The starting values differ from the expected ones. This matters most for panelImage, whose
  // right answer is the empty string.
  std::string icon = "<none>", panelImage = "<none>";
  bool iconButtonShown = true;
  Steps({[&] {
           icon = Box()->GetIcon()->ImageAddr();
           panelImage = Box()->ImagePanel()->Image().ImageAddr();
           iconButtonShown = Box()->Header()->IconButton()->Visible();
         },
         [&] { ClickOn(Box()->DialogButton(TKxCustomDialog::daOk)); }});
  EXPECT_EQ(ShowMessageBox("", "", "Текст"_cp, dbOk, nullptr, 0), mrOk);
  StopSteps();
  EXPECT_EQ(icon, defaultIcon);
  EXPECT_EQ(panelImage, "");
  EXPECT_FALSE(iconButtonShown);
  // With an image the header shows it too.
  Steps({[&] { icon = Box()->GetIcon()->ImageAddr(); }, [&] { backend->PressKey(VK_ESCAPE); }});
  ShowErrorBox("Ошибка записи"_cp, "Ошибка"_cp);
  StopSteps();
  EXPECT_EQ(icon, "res>error");
}

TEST_F(KxMessageBoxes, BoxCarriesItsHiddenCheckBoxAndButtonHints) {
  // Built directly and never shown, so these values must already be set by the constructor.
  TKxMessageBox box(nullptr);
  EXPECT_FALSE(box.DontAskCheckBox()->Visible());
  EXPECT_EQ(box.DontAskCheckBox()->Text().Text(), kDontAskAgain);
  EXPECT_EQ(box.DialogButton(TKxCustomDialog::daOk)->Hint(), "Согласиться"_cp);
  EXPECT_EQ(box.DialogButton(TKxCustomDialog::daCancel)->Hint(), "Не согласиться"_cp);
  EXPECT_EQ(box.GetCaption()->Text(), "");
}

TEST_F(KxMessageBoxes, InputDialogWithOptionOneKeepsOkDisabledUntilSomethingIsTyped) {
  std::string result = "untouched";
  std::vector<bool> okEnabled;
  // Looks the dialog up on each call, because it does not exist yet when the lambda is made.
  auto ok = [&] { return Running<TKxInputDialog>()->DialogAction(TKxCustomDialog::daOk)->Enabled(); };
  Steps({[&] { okEnabled.push_back(ok()); },
         [&] { backend->TypeText("Склад"); },
         [&] { okEnabled.push_back(ok()); },
         [&] { ClickOn(Running<TKxInputDialog>()->DialogButton(TKxCustomDialog::daOk)); }});
  EXPECT_TRUE(ShowInputDialog("Имя"_cp, "", result, nullptr, idoNonEmpty));
  StopSteps();
  EXPECT_EQ(okEnabled, (std::vector<bool>{false, true}));
  EXPECT_EQ(result, "Склад"_cp);
  // Ctrl+Enter is refused while the text is empty: the dialog stays until Cancel.
  bool stillOpen = false;
  // The key goes in one step and the check in the next, so the dialog has handled Ctrl+Enter by
  // then; a modal result of 0 means it is still running.
  Steps({[&] { backend->PressKey(VK_RETURN, ssCtrl); },
         [&] { stillOpen = Running<TKxInputDialog>()->ModalResult() == 0; },
         [&] { ClickOn(Running<TKxInputDialog>()->DialogButton(TKxCustomDialog::daCancel)); }});
  EXPECT_FALSE(ShowInputDialog("Имя"_cp, "", result, nullptr, idoNonEmpty));
  StopSteps();
  EXPECT_TRUE(stillOpen);
  // Still the text from the first dialog: a cancelled one does not write to result, not even its
  // own empty text.
  EXPECT_EQ(result, "Склад"_cp);
}

TEST_F(KxMessageBoxes, InputDialogTakesAPlainEnterAsOkOnlyWhenOkIsEnabled) {
  std::string result = "untouched";
  bool stillOpen = false;
  // The same key is pressed twice, first with an empty field, where it must do nothing, and then
  // after typing, where it must close the dialog.
  Steps({[&] { backend->PressKey(VK_RETURN, 0); },
         [&] { stillOpen = Running<TKxInputDialog>()->ModalResult() == 0; },
         [&] { backend->TypeText("Проба"); },
         [&] { backend->PressKey(VK_RETURN, 0); }});
  EXPECT_TRUE(ShowInputDialog("Имя"_cp, "", result, nullptr, idoNonEmpty));
  StopSteps();
  EXPECT_TRUE(stillOpen);
  EXPECT_EQ(result, "Проба"_cp);
}

TEST_F(KxMessageBoxes, InputDialogCancelLeavesTheResultUntouched) {
  std::string result = "untouched";
  std::string shown;
  // Read before anything is typed, so it shows the initial text alone.
  Steps({[&] { shown = Running<TKxInputDialog>()->Edit()->Text().Text(); },
         [&] { backend->TypeText("zz"); },
         [&] { ClickOn(Running<TKxInputDialog>()->DialogButton(TKxCustomDialog::daCancel)); }});
  EXPECT_FALSE(ShowInputDialog("Имя"_cp, "начало"_cp, result, nullptr, 0));
  StopSteps();
  EXPECT_EQ(shown, "начало"_cp);
  EXPECT_EQ(result, "untouched");
  // The initial text is kept when OK comes at once, and OK is enabled for it.
  Steps({[&] { backend->PressKey(VK_RETURN, ssCtrl); }});
  EXPECT_TRUE(ShowInputDialog("Имя"_cp, "начало"_cp, result, nullptr, idoNonEmpty));
  StopSteps();
  EXPECT_EQ(result, "начало"_cp);
}

TEST_F(KxMessageBoxes, ExceptionWhileShowingFreesTheBoxAndReachesTheCaller) {
  Application->SetMainForm(nullptr);  // no main form: the modal run cannot start
  EXPECT_THROW(ShowInfoBox("x", "y", 0), EKxException);
  EXPECT_EQ(Application->ModalLevel(), 0);
  // Checks all live panels rather than the form's children, since a box that failed to start may
  // never have been given a parent.
  for (TKxCustomPanel* p : LivePanels()) EXPECT_FALSE(p->InheritsFrom(TKxMessageBox::StaticClass()));
}

}  // namespace
}  // namespace kx::testing
