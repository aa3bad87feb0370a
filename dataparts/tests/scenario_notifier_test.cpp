// The scenario notifier: the answer of each message kind, "#" replaced by the context text, the saved
// record byte for byte and its damaged forms, and the property pages.
#include "dataparts/scenario_notifier.h"

#include <gtest/gtest.h>

#include "controls/message_box.h"
#include "controls/notices.h"
#include "controls/tests/dialog_fixture.h"
#include "foundation/obj_container.h"

namespace kx::testing {
namespace {

TSNMessage Msg(uint8_t kind, std::string_view caption, std::string_view text) {
  return {kind, std::string(caption), std::string(text)};
}

class ScenarioNotifierTest : public DialogFixture {
 protected:
  // The box now running modally in the main form.
  TKxMessageBox* Box() {
    for (int i = 0; i < form->ControlCount(); ++i)
      if (form->Controls(i)->InheritsFrom(TKxMessageBox::StaticClass())) return static_cast<TKxMessageBox*>(form->Controls(i));
    return nullptr;
  }
  // Shows the notifier's before message, answering its box (if one runs) with the button; answers
  // whether the action goes on and records the running box's image, caption and text.
  bool AnswerBefore(TScenarioNotifier& n, TKxCustomDialog::TDialogAction button) {
    shownImage.clear();
    shownCaption.clear();
    shownText.clear();
    Steps({[&] {
      if (TKxMessageBox* b = Box()) {
        shownImage = b->ImagePanel()->Image().ImageAddr();
        shownCaption = b->GetCaption()->Text();
        shownText = b->TextPanel()->Text().Text();
        ClickOn(b->DialogButton(button));
      }
    }});
    const bool goOn = n.NotifyBefore();
    StopSteps();
    return goOn;
  }
  std::string shownImage, shownCaption, shownText;
};

TEST_F(ScenarioNotifierTest, OnlyAQuestionAnsweredNoStopsTheAction) {
  struct TCase {
    uint8_t kind;
    TKxCustomDialog::TDialogAction button;
    bool goesOn;
    const char* image;  // of the box; "" for none
  } cases[] = {
      {0, TKxCustomDialog::daOk, true, ""},          {1, TKxCustomDialog::daOk, true, ""},
      {2, TKxCustomDialog::daOk, true, ""},          {3, TKxCustomDialog::daOk, true, ""},
      {4, TKxCustomDialog::daOk, true, "res>info"},  {5, TKxCustomDialog::daOk, true, "res>warning"},
      {6, TKxCustomDialog::daOk, true, "res>error"}, {7, TKxCustomDialog::daYes, true, "res>help"},
      {7, TKxCustomDialog::daNo, false, "res>help"}, {8, TKxCustomDialog::daYes, true, "res>help"},
      {8, TKxCustomDialog::daNo, false, "res>help"},
  };
  for (const auto& c : cases) {
    TScenarioNotifier n;
    n.Before = Msg(c.kind, "Удаление"_cp, "Удалить?"_cp);
    EXPECT_EQ(AnswerBefore(n, c.button), c.goesOn) << int(c.kind);
    EXPECT_EQ(shownImage, c.image) << int(c.kind);
  }
  EXPECT_EQ(Application->ModalLevel(), 0);
}

TEST_F(ScenarioNotifierTest, EveryMarkIsReplacedByTheContextAndVanishesWithoutOne) {
  TScenarioNotifier n;
  n.ContextText = "Иванов"_cp;
  n.Before = Msg(8, "# и #"_cp, "Удалить #? (#)"_cp);
  EXPECT_FALSE(AnswerBefore(n, TKxCustomDialog::daNo));
  EXPECT_EQ(shownCaption, "Иванов и Иванов"_cp);
  EXPECT_EQ(shownText, "Удалить Иванов? (Иванов)"_cp);

  // A notice shows the replaced texts too; an empty context simply drops the marks.
  n.ContextText.clear();
  n.After = Msg(1, "#Готово#"_cp, "Удалён #"_cp);
  EXPECT_TRUE(n.NotifyAfter());
  ASSERT_NE(CurrentNoticeWindow(), nullptr);
  EXPECT_EQ(CurrentNoticeWindow()->CaptionLabel()->Text().Text(), "Готово"_cp);
  EXPECT_EQ(CurrentNoticeWindow()->TextLabel()->Text().Text(), "Удалён "_cp);
}

TEST(ScenarioNotifierRecord, IsPinnedByteForByteAndRoundTrips) {
  TScenarioNotifier n;
  n.Before = {7, "Q", ""};
  EXPECT_FALSE(n.IsEmpty());
  TCellPtr cell(n.SaveToRecord());
  // 66 bytes: the container head, the root (before -> 24, after -> 50), before {kind 7, caption "Q"} and
  // after {kind 0}; the empty text is not written.
  EXPECT_EQ(CellToHex(cell.get()),
            "42000064" "0c000000" "04000000"     // container, root at 12
            "0c0000fe" "18000000" "32000000"     // 12: root
            "0c0000fe" "24000000" "2c000000"     // 24: before
            "08000006" "07000000"                // 36: kind 7
            "06000008" "5100"                    // 44: "Q"
            "080000fe" "3a000000"                // 50: after
            "08000006" "00000000");              // 58: kind 0
  TScenarioNotifier back;
  back.LoadFromRecord(cell.get());
  EXPECT_EQ(back.Before, n.Before);
  EXPECT_EQ(back.After, n.After);
}

TEST(ScenarioNotifierRecord, AKindZeroMessageWithACaptionIsNotEmptyAndIsSaved) {
  TScenarioNotifier n;
  EXPECT_TRUE(n.IsEmpty());
  n.After.Caption = "Заголовок"_cp;
  EXPECT_FALSE(n.IsEmpty());
  TCellPtr cell(n.SaveToRecord());
  TScenarioNotifier back;
  back.LoadFromRecord(cell.get());
  EXPECT_EQ(back.After.Caption, "Заголовок"_cp);
  EXPECT_EQ(back.After.Kind, 0);
}

TEST(ScenarioNotifierRecord, WrongCellsAndKindsAreRefusedAndChangeNothing) {
  // Each writer damages one field of an otherwise sound record.
  struct TCase {
    const char* what;
    std::function<void(TObjMaker&)> damage;
  } cases[] = {
      {"kind as text", [](TObjMaker& m) { m.EnterPath({1}, false); m.SetStr(1, "7"); }},
      {"kind 9", [](TObjMaker& m) { m.EnterPath({1}, false); m.SetInt(1, 9); }},
      {"kind -1", [](TObjMaker& m) { m.EnterPath({2}, false); m.SetInt(1, -1); }},
      {"caption as integer", [](TObjMaker& m) { m.EnterPath({1}, false); m.SetInt(2, 5); }},
      {"text as boolean", [](TObjMaker& m) { m.EnterPath({2}, false); m.SetBool(3, true); }},
      {"message as integer", [](TObjMaker& m) { m.SetInt(2, 1); }},
  };
  for (const auto& c : cases) {
    TObjMaker m;
    m.Enter(1);
    m.SetInt(1, 4);
    m.Leave();
    c.damage(m);
    TCellPtr cell(m.ExtractObject(true));
    TScenarioNotifier n;
    n.Before = {2, "a", "b"};
    try {
      n.LoadFromRecord(cell.get());
      ADD_FAILURE() << c.what << " was accepted";
    } catch (const EKxException& e) {
      EXPECT_EQ(std::string(e.what()), kNotifierRecordDamaged) << c.what;
    }
    EXPECT_EQ(n.Before, (TSNMessage{2, "a", "b"})) << c.what;
  }
  // A cell that is no record at all, and a record whose root is a leaf.
  TScenarioNotifier n;
  TCellPtr str(MakeStrCell("x"));
  EXPECT_THROW(n.LoadFromRecord(str.get()), EKxException);
  // Missing fields read as kind 0 and empty texts.
  TObjMaker empty;
  empty.Enter(2);
  empty.SetStr(3, "t");
  empty.Leave();
  TCellPtr partial(empty.ExtractObject(true));
  n.LoadFromRecord(partial.get());
  EXPECT_TRUE(n.Before.IsEmpty());
  EXPECT_EQ(n.After, (TSNMessage{0, "", "t"}));
}

TEST_F(ScenarioNotifierTest, PagesShowTheKindsInOrderAndWriteBothMessagesBack) {
  TScenarioNotifier n;
  n.Before = Msg(8, "Вопрос"_cp, "Продолжить?"_cp);
  auto* page = new TScenarioNotifierPropPanel(form);
  page->SetParent(form);
  page->SetBounds(0, 0, 400, 300);
  Run();
  EXPECT_EQ(page->Caption, "Настройка оповещения пользователя"_cp);
  EXPECT_EQ(page->ImageAddr, "bell");
  TKxComboBox* combo = page->BeforePanel()->KindCombo();
  const std::vector<std::string_view> texts = {"Нет сообщения"_cp,
                                          "Вопрос \"Oк/Отмена\" (диалог)"_cp,
                                          "Вопрос \"Да/Нет\" (диалог)"_cp,
                                          "Информация (всплыв. окно)"_cp,
                                          "Информация (диалог)"_cp,
                                          "Предупреждение (всплыв. окно)"_cp,
                                          "Предупреждение (диалог)"_cp,
                                          "Ошибка (всплыв. окно)"_cp,
                                          "Ошибка (диалог)"_cp};
  const std::vector<std::string> shown = combo->GetStrings();
  EXPECT_EQ(std::vector<std::string_view>(shown.begin(), shown.end()), texts);
  const intptr_t kinds[] = {0, 7, 8, 1, 4, 2, 5, 3, 6};
  for (int i = 0; i < combo->GetCount(); ++i) EXPECT_EQ(combo->GetItem(i)->IntData, kinds[i]) << i;

  page->SetNotifier(&n);
  page->LoadValues();
  EXPECT_EQ(combo->GetSelectedData(), 8);
  EXPECT_EQ(page->BeforePanel()->CaptionEdit()->Text().Text(), "Вопрос"_cp);
  EXPECT_TRUE(page->BeforePanel()->TextEdit()->Enabled());
  EXPECT_FALSE(page->AfterPanel()->CaptionEdit()->Enabled());  // kind 0: the texts are off

  // Choosing kind 0 disables the fields; another kind enables them again.
  combo->SetItemIndex(0);
  EXPECT_FALSE(page->BeforePanel()->CaptionEdit()->Enabled());
  page->AfterPanel()->KindCombo()->SetItemIndex(7);  // an error notice
  EXPECT_TRUE(page->AfterPanel()->TextEdit()->Enabled());
  page->AfterPanel()->TextEdit()->SetTextSilently("Ошибка #"_cp);
  page->ApplyChanges();
  EXPECT_EQ(n.Before, Msg(0, "Вопрос"_cp, "Продолжить?"_cp));
  EXPECT_EQ(n.After, Msg(3, "", "Ошибка #"_cp));
  delete page;
}

}  // namespace
}  // namespace kx::testing
