// The designer's standard commands on selected entities: delete with and without its question and only
// while an entity has the focus, the sibling order moves, the caption label, the visual property editor
// over the selection, the commands' table and what the mapper offers.
#include "scenario/std_scenario_actions.h"

#include <gtest/gtest.h>

#include "controls/caption_editor.h"
#include "controls/image_panel.h"
#include "controls/kx_edit.h"
#include "platform/ui/messages.h"
#include "scenario/decor_entities.h"
#include "scenario/design_dialogs.h"
#include "scenario/sc_common.h"
#include "scenario/sc_registries.h"
#include "scenario/tests/data_part_world.h"
#include "scenario/tests/scripted_design_dialogs.h"

namespace kx {
namespace {

// Design dialogs whose visual editor is a plain panel remembering the controls it was given.
class TStdActionsEditorDialogs : public test::TScriptedDesignDialogs {
 public:
  // The editor does not delete its panel: the panel is created with the owner passed in. It holds
  // the dialogs by reference and writes to them in SetControls, so they must be alive whenever
  // that is called.
  class TEditor : public IVisualEditor {
   public:
    TEditor(platform::TComponent* owner, TStdActionsEditorDialogs& dialogs)
        : panel_(new TKxCustomPanel(owner)), dialogs_(dialogs) {
      panel_->SetBounds(0, 0, 120, 80);
    }
    platform::TWinControl& Control() override { return *panel_; }
    // Each call overwrites the recorded list, so Edited shows the last call only, in the order the
    // controls were handed over. The pointers are not owned.
    void SetControls(const TControlList& controls) override { dialogs_.Edited = controls.Items; }

   private:
    TKxCustomPanel* panel_;
    TStdActionsEditorDialogs& dialogs_;
  };
  std::unique_ptr<IVisualEditor> CreateVisualEditor(platform::TComponent* owner) override {
    // Counting the creations lets a test tell a replaced editor from one that was reused.
    ++EditorsMade;
    return std::make_unique<TEditor>(owner, *this);
  }
  std::vector<TObject*> Edited;
  int EditorsMade = 0;
};

// Each test gets a fresh plugin and a root panel that plays the form. The tests change the
// selection and the focus, call a plugin command, and then look at the root's children.
class StdScenarioActionsTest : public test::DataPartFixture {
 protected:
  void SetUp() override {
    DataPartFixture::SetUp();
    test::RegisterTreeTestClasses();
    RegisterDecorEntityClasses();
    plugin = new TStdScenarioActionsPlugin(nullptr);
    // Stands in for the question box. It notes caption and text joined by a bar and returns Answer
    // as it is at that moment, so a test can switch from no to yes between two calls.
    plugin->AskDelete = [this](std::string_view caption, std::string_view text) {
      Questions.push_back(std::string(caption) + "|" + std::string(text));
      return Answer;
    };
    // The form: a panel entity on the desktop, in design mode.
    root = Made<TDecorPanel>(nullptr);
    // The root has no parent entity whose control could hold it, so its panel is put on the
    // desktop by hand.
    root->Panel()->SetParent(desktop);
    root->Panel()->SetBounds(0, 0, 400, 300);
    Run();
  }
  void TearDown() override {
    // The plugin was made without an owner, so the fixture releases it itself, before the base
    // fixture takes down the world it worked in.
    plugin->Free();
    DataPartFixture::TearDown();
  }
  // Builds an entity that is ready for use. Session and parent entity are set before the control
  // is built and shown. An entity without a parent is owned by the session component, otherwise by
  // its parent, so the returned pointer is not the caller's to delete.
  template <class T>
  T* Made(TScenarioEntity* parent) {
    auto* entity = new T(parent ? static_cast<platform::TComponent*>(parent) : entities.SessionComponent());
    entity->SetSession(&entities);
    if (parent) entity->SetParentEntity(parent);
    entity->BuildControl();
    entity->ShowControl();
    return entity;
  }
  // Compares addresses without touching the entity, so it may be asked about one that was already
  // released. It looks at direct children of the root only; a label inside a nested panel gives
  // false.
  bool Alive(TScenarioEntity* entity) {
    for (int32_t i = 0; i < root->GetChildCount(); ++i)
      if (root->GetChild(i) == entity) return true;
    return false;
  }

  TStdScenarioActionsPlugin* plugin = nullptr;
  TDecorPanel* root = nullptr;
  std::vector<std::string> Questions;
  // A test that does not set it answers no.
  bool Answer = false;
};

TEST_F(StdScenarioActionsTest, DelOnOneFocusedLabelDeletesItWithoutAQuestion) {
  auto* label = Made<TDecorLabel>(root);
  entities.Selection().Add(label);
  label->FocusControl();
  // Focus is a precondition of deletion, so it is checked first; otherwise a refusal could be
  // mistaken for a fault in the deletion itself.
  ASSERT_TRUE(label->Panel()->Focused());
  EXPECT_TRUE(plugin->DeleteSelected(entities));
  EXPECT_TRUE(Questions.empty());
  EXPECT_EQ(root->GetChildCount(), 0);
  EXPECT_EQ(entities.Selection().GetPrimary(), nullptr);
}

// Only one entity is selected, but the child goes with it, which makes two components and so
// brings the question.
TEST_F(StdScenarioActionsTest, DelOnAPanelWithAChildAsksAndNoKeepsBoth) {
  auto* panel = Made<TDecorPanel>(root);
  Made<TDecorLabel>(panel);
  entities.Selection().Add(panel);
  panel->FocusControl();
  Answer = false;
  EXPECT_FALSE(plugin->DeleteSelected(entities));
  ASSERT_EQ(Questions.size(), 1u);
  EXPECT_EQ(Questions[0], std::string("Удаление"_cp) + "|" +
                              std::string("Внимание! Сейчас произойдет удаление нескольких компонентов!\r Продолжить ?"_cp));
  EXPECT_TRUE(Alive(panel));
  EXPECT_EQ(panel->GetChildCount(), 1);
  Answer = true;
  EXPECT_TRUE(plugin->DeleteSelected(entities));
  // The earlier no is not remembered: the second call asks again, taking the count from 1 to 2.
  EXPECT_EQ(Questions.size(), 2u);
  EXPECT_EQ(root->GetChildCount(), 0);
}

// Two selected labels count two components; a selected child released with its selected parent is
// not released a second time.
TEST_F(StdScenarioActionsTest, DelOnSeveralSelectedEntitiesAsksOnceAndReleasesEachOnce) {
  auto* panel = Made<TDecorPanel>(root);
  auto* inner = Made<TDecorLabel>(panel);
  auto* other = Made<TDecorLabel>(root);
  // The child is selected before its parent, and the parent's release takes the child along. The
  // root has two direct children, the panel and the other label, and both must go.
  entities.Selection().Add(inner);
  entities.Selection().Add(panel);
  entities.Selection().Add(other);
  other->FocusControl();
  Answer = true;
  EXPECT_TRUE(plugin->DeleteSelected(entities));
  EXPECT_EQ(Questions.size(), 1u);
  EXPECT_EQ(root->GetChildCount(), 0);
  EXPECT_EQ(entities.Selection().GetCount(), 0);
}

TEST_F(StdScenarioActionsTest, DelWhileAnEditHasTheFocusDeletesNothing) {
  EXPECT_FALSE(plugin->DeleteSelected(entities));  // nothing selected
  auto* label = Made<TDecorLabel>(root);
  // A plain control, not an entity, though it sits on the same form. The label stays selected
  // while the edit has the focus, which shows that a selection alone is not enough to delete.
  auto* edit = new TKxEdit(root->Panel());
  edit->SetParent(root->Panel());
  edit->SetBounds(10, 200, 100, 20);
  edit->Show();
  entities.Selection().Add(label);
  edit->SetFocus();
  Run();
  ASSERT_TRUE(edit->Focused());
  EXPECT_FALSE(plugin->DeleteSelected(entities));
  EXPECT_TRUE(Questions.empty());
  EXPECT_TRUE(Alive(label));
}

TEST_F(StdScenarioActionsTest, MovesChangeTheSiblingOrderAndTheOnlyChildKeepsIndexZero) {
  auto* only = Made<TDecorLabel>(root);
  entities.Selection().Add(only);
  plugin->MoveToTop(entities);
  EXPECT_EQ(only->GetIndex(), 0);

  auto* second = Made<TDecorLabel>(root);
  auto* third = Made<TDecorLabel>(root);
  platform::TWinControl* client = root->Panel()->GetClientContainer();
  // The order starts as only, second, third. Moving the first to the top gives second 0, third 1,
  // only 2; moving third to the bottom then gives third 0, second 1, only 2.
  entities.Selection().SetPrimary(only);
  plugin->MoveToTop(entities);
  EXPECT_EQ(only->GetIndex(), 2);
  EXPECT_EQ(second->GetIndex(), 0);
  // The controls must follow the entities' order: the last control of the container is drawn in
  // front, the first at the back.
  EXPECT_EQ(client->Controls(client->ControlCount() - 1), only->Panel());  // in front
  entities.Selection().SetPrimary(third);
  plugin->MoveToBottom(entities);
  EXPECT_EQ(third->GetIndex(), 0);
  EXPECT_EQ(only->GetIndex(), 2);
  EXPECT_EQ(client->Controls(0), third->Panel());  // at the back
}

TEST_F(StdScenarioActionsTest, CreateLabelPutsTheCaptionTextAboveTheEntityAndFocusesIt) {
  auto* field = Made<test::TTreeTestEntity>(root);
  field->Control()->Bounds = {100, 100, 200, 120};
  EXPECT_EQ(plugin->CreateLabel(entities), nullptr);  // nothing selected
  entities.Selection().Add(field);
  TDecorLabel* label = plugin->CreateLabel(entities);
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->GetCaption(), field->GetCaptionText());
  // The label becomes a sibling of the field, not its child. Its bottom edge meets the field's top
  // at 100, and the left edges line up.
  EXPECT_EQ(label->GetParentEntity(), root);
  EXPECT_EQ(label->Panel()->BoundsRect().Bottom, 100);
  EXPECT_EQ(label->Panel()->BoundsRect().Left, 100);
  EXPECT_TRUE(label->Panel()->Focused());
}

TEST_F(StdScenarioActionsTest, EditTextOpensTheCaptionEditorOfAnImagePanelOnly) {
  auto* field = Made<test::TTreeTestEntity>(root);
  entities.Selection().Add(field);
  plugin->EditText(entities);
  EXPECT_EQ(LiveCaptionEditor(), nullptr);
  auto* label = Made<TDecorLabel>(root);
  entities.Selection().SetPrimary(label);
  plugin->EditText(entities);
  ASSERT_NE(LiveCaptionEditor(), nullptr);
  // The live editor is reached through a free function, not through the plugin, so the test closes
  // it itself.
  DoneCaptionEditor();
}

TEST_F(StdScenarioActionsTest, VisualPropsEditsTheMainControlThenTheOthersEachOnce) {
  auto* first = Made<TDecorLabel>(root);
  auto* second = Made<TDecorLabel>(root);
  entities.Selection().Add(first);
  entities.Selection().Add(second);
  // The primary entity's control comes first. It is also a member of the selection, yet must not
  // be listed again.
  entities.Selection().SetPrimary(first);
  plugin->ShowVisualProps(entities);  // no design dialogs: nothing
  EXPECT_EQ(plugin->VisualEditor(), nullptr);
  // The object is not passed to the plugin: constructing it is enough for the next call to find
  // design dialogs.
  TStdActionsEditorDialogs dialogs;
  plugin->ShowVisualProps(entities);
  ASSERT_NE(plugin->VisualEditor(), nullptr);
  EXPECT_EQ(dialogs.Edited, (std::vector<TObject*>{first->Panel(), second->Panel()}));
  EXPECT_TRUE(plugin->VisualEditor()->Control().Visible());
  plugin->ShowVisualProps(entities);  // a second call replaces the editor
  EXPECT_EQ(dialogs.EditorsMade, 2);
}

TEST_F(StdScenarioActionsTest, TheSixCommandsHaveTheirNamesImagesAndEntityKinds) {
  struct TCase {
    TDesignAction* Action;
    std::string_view Name, Caption, Image;
    // A bit mask in which bit n stands for kind n. So 14 is 2 + 4 + 8, kinds 1 to 3; 12 is kinds 2
    // and 3; 30 is kinds 1 to 4; 4 is kind 2 alone. For kind 3 the bit is 8: 12 & 8 is set, 4 & 8
    // is not.
    uint8_t Kinds;
  };
  for (const TCase& c : {
           TCase{plugin->VisualPropsAction(), "VisualProps", "Визуальные свойства"_cp, "design", 14},
           TCase{plugin->MoveToTopAction(), "MoveToTop", "Переместить наверх"_cp, "up", 12},
           TCase{plugin->MoveToBottomAction(), "MoveToBottom", "Переместить вниз"_cp, "down", 12},
           TCase{plugin->DeleteAction(), "DeleteAction", "Удалить"_cp, "cancel", 30},
           TCase{plugin->EditTextAction(), "EditTextAction", "Редактировать текст"_cp, "edit", 4},
           TCase{plugin->CreateLabelAction(), "CreateLabelAction", "Создать метку"_cp, "font::::new", 4},
       }) {
    EXPECT_EQ(c.Action->Name(), c.Name);
    EXPECT_EQ(c.Action->Caption(), c.Caption) << c.Name;
    EXPECT_EQ(c.Action->Hint(), c.Caption) << c.Name;
    EXPECT_EQ(c.Action->ImageName(), c.Image) << c.Name;
    EXPECT_EQ(c.Action->Kinds(), c.Kinds) << c.Name;
    // The label command stays off grids (kind 3) and reports (kind 4): only on a scenario form.
    EXPECT_EQ(c.Action->IsShownForKind(3), (c.Kinds & 8) != 0) << c.Name;
  }
  EXPECT_EQ(plugin->DeleteAction()->ShortCut(), platform::ShortCut(platform::VK_DELETE, 0));
  EXPECT_EQ(plugin->Caption, "Стандартные действия со сценарными сущностями"_cp);
  EXPECT_EQ(plugin->Group, "Системные"_cp);
}

TEST_F(StdScenarioActionsTest, TheMapperOffersTextEditingForDecorationsAndMovesForPanels) {
  // The order matters: the registration comes before the mappers are created, and the actions are
  // in the entities' list before the mappers update them and the lambda looks them up by name.
  RegisterStdScenarioActions();
  for (TDesignAction* action : {plugin->VisualPropsAction(), plugin->MoveToTopAction(), plugin->MoveToBottomAction(),
                                plugin->DeleteAction(), plugin->EditTextAction(), plugin->CreateLabelAction()})
    entities.DesignActions().Add(action);
  TDesignActionMappers mappers;
  mappers.CreateActionMappers(entities);
  auto visible = [this](std::string_view name) { return entities.DesignActions().FindByName(name)->Visible(); };
  struct TCase {
    TScenarioEntity* Selected;
    bool EditText, Moves;
  };
  auto* label = Made<TDecorLabel>(root);
  auto* plain = Made<test::TTreeTestEntity>(root);
  // Before each case the selection is emptied by removing its primary until none is left, so the
  // visibility depends on that case's entity alone. The null case stands for an empty selection.
  for (const TCase& c : {TCase{label, true, true}, TCase{plain, false, false}, TCase{nullptr, false, false}}) {
    while (entities.Selection().GetPrimary()) entities.Selection().Remove(entities.Selection().GetPrimary());
    entities.Selection().Add(c.Selected);
    mappers.UpdateDesignActions(&entities);
    const std::string name = c.Selected ? c.Selected->ClassName() : "none";
    EXPECT_EQ(visible("EditTextAction"), c.EditText) << name;
    EXPECT_EQ(visible("MoveToTop"), c.Moves) << name;
    EXPECT_EQ(visible("MoveToBottom"), c.Moves) << name;
    EXPECT_FALSE(visible("VisualProps")) << name;  // no design dialogs
  }
  mappers.FreeMappers();
}

}  // namespace
}  // namespace kx
