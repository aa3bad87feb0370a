// The data-source list command: its design action, the mapper that offers it for a design form or a
// decoration panel only, and the modal list dialog it opens for the selected entity.
#include "designer/ds_props_plugin.h"

#include <gtest/gtest.h>

#include "controls/tests/dialog_fixture.h"
#include "designdialogs/ds_dialogs.h"
#include "designer/design_forms.h"
#include "scenario/decor_entities.h"
#include "scenario/sc_common.h"
#include "scenario/tests/entity_tree_world.h"

namespace kx::test {
namespace {

// An entity that is neither a form nor a decoration panel.
class TDSPPlainEntity : public TScenarioEntity {
  KX_CLASS(TDSPPlainEntity, TScenarioEntity)
 public:
  using TScenarioEntity::TScenarioEntity;
};

class DSPropsPluginTest : public kx::testing::DialogFixture {
 protected:
  // The session is a fixture member, so it outlives the plugin and mappers that a test creates as
  // locals.
  TTestEntitySession entities;
};

TEST_F(DSPropsPluginTest, TheMapperOffersTheListForADesignFormOrADecorationPanelOnly) {
  TDSPropsPlugin plugin(nullptr);
  TDesignAction* action = plugin.ShowDSPropsAction();
  EXPECT_EQ(action->Name(), "ShowDSProps");
  EXPECT_EQ(action->Caption(), std::string("Предоставляемые источники данных"_cp));
  EXPECT_EQ(action->Hint(), "");
  EXPECT_EQ(action->ImageName(), "ds");
  // Kinds is a bit mask with one bit per entity kind. Bits 2, 3 and 4 must be set and the others
  // from 0 to 7 clear, so the low byte is 4 + 8 + 16 = 28.
  for (int kind = 0; kind < 8; ++kind)
    EXPECT_EQ(action->Kinds() >> kind & 1, kind >= 2 && kind <= 4 ? 1 : 0) << "entity kind " << kind;
  entities.DesignActions().Add(action);

  // These entities are made without an owner, so the test frees them itself at the end.
  auto* decor = new TDecorPanel(nullptr);
  auto* form = new TDesignForm(nullptr);
  auto* plain = new TDSPPlainEntity(nullptr);
  TDSPropsActionMapper mapper(nullptr);
  TContextActions context;
  mapper.Bind(&entities, &context);
  struct TCase {
    const char* What;
    TScenarioEntity* Selected;
    bool Offered;
  } cases[] = {{"nothing selected", nullptr, false},
               {"decoration panel", decor, true},
               {"design form", form, true},
               {"another entity", plain, false}};
  for (const TCase& c : cases) {
    entities.Selection().SetPrimary(c.Selected);
    // The context is emptied before each mapping, so an offer made for the previous case cannot
    // pass for this one.
    context.Clear();
    mapper.MapActions();
    EXPECT_EQ(context.IsVisible(action), c.Offered) << c.What;
  }
  // The selection lets go of the entities before they are freed, and the session's list drops the
  // action before the local plugin that supplied it is destroyed.
  entities.Selection().SetPrimary(nullptr);
  entities.DesignActions().Remove(action);
  for (TScenarioEntity* e : {static_cast<TScenarioEntity*>(decor), static_cast<TScenarioEntity*>(form),
                             static_cast<TScenarioEntity*>(plain)})
    e->Free();
}

TEST_F(DSPropsPluginTest, TheCommandOpensTheListModallyForTheSelectedEntity) {
  TDSPropsPlugin plugin(nullptr);
  plugin.ShowDSProps(entities);
  EXPECT_EQ(plugin.Dialog(), nullptr) << "nothing without a selected entity";

  auto* decor = new TDecorPanel(nullptr);
  entities.Selection().SetPrimary(decor);
  bool shown = false;
  TCustomScenarioEntity* listed = nullptr;
  // The step has to be queued before the call below, because the modal run returns only after the
  // dialog closes and the step is what closes it.
  Steps({[&] {
    TDSListDialog* dialog = plugin.Dialog();
    // Without a dialog the step leaves shown and listed at their initial values, and the checks
    // after the run then fail.
    if (!dialog) return;
    shown = dialog->Visible();
    listed = dialog->Entity;
    // Visibility and entity are read first, since Cancel ends the modal run and the dialog is gone
    // afterwards.
    dialog->DialogAction(TKxCustomDialog::daCancel)->Execute();
  }});
  plugin.ShowDSProps(entities);
  StopSteps();
  EXPECT_TRUE(shown);
  EXPECT_EQ(listed, decor);
  EXPECT_EQ(plugin.Dialog(), nullptr) << "gone once closed";
  EXPECT_TRUE(shownErrors.empty()) << (shownErrors.empty() ? "" : shownErrors[0]);
  entities.Selection().SetPrimary(nullptr);
  decor->Free();
}

}  // namespace
}  // namespace kx::test
