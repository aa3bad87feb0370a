// The form configuration plugin in a designer's session: which of add and remove the mapper offers, and
// putting an edited form into the current configuration and taking it out again.
#include "designer/tests/form_copy_world.h"  // the test object model before the window layer's headers

#include <gtest/gtest.h>

#include "designer/res_conf_dialogs.h"
#include "designer/res_conf_plugin.h"
#include "designer/tests/design_form_session.h"
#include "scenario/sc_common.h"
#include "scenario/transport.h"  // completes the application's connection type

namespace kx::testing {
namespace {

using kx::test::FormRecords;
using kx::test::kTrialConfGUID;

// Runs the plugin in a designer's session, from its editor window to the two actions that move a
// form into and out of the current configuration. The plugin and mapper classes are registered
// before the session starts, and design mode is switched on after it. Tests open a form, select an
// entity so that the mapper decides which action is visible, press it, and then check the stored
// records and the form that is open afterwards. Questions are answered Yes and recorded, notices
// are only recorded.
class ResConfPluginTest : public DesignFormSession, public FormRecords {
 protected:
  void SetUp() override {
    DesignFormSession::SetUp();
    PluginClasses().RegisterClasses({&TResConfPlugin::StaticClass()});
    ActionMapperClassList().RegisterClass(TActionResConfMapper::StaticClass());
    Start(Designer());
    plugin = dynamic_cast<TResConfPlugin*>(app->FindPlugin(TResConfPlugin::StaticClass()));
    ASSERT_NE(plugin, nullptr);
    session->SetDesignMode(true);
    ResConfPrompts().Ask = [this](std::string_view caption, std::string_view text) {
      asked.push_back(std::string(caption) + "|" + std::string(text));
      return true;
    };
    // The caption is dropped here, so a recorded notice is the bare text, with "!" in front for a
    // warning.
    ResConfPrompts().Notice = [this](std::string_view text, std::string_view, bool warning) {
      notices.push_back(std::string(warning ? "!" : "") + std::string(text));
    };
  }
  // The hooks capture this fixture, so they are emptied before the session and the fixture go.
  void TearDown() override {
    ResConfPrompts() = {};
    DesignFormSession::TearDown();
  }
  // A new selection is followed by an explicit update, so the visibility read next belongs to this
  // entity and the configuration current now.
  void Select(TScenarioEntity* entity) {
    session->Selection().SetPrimary(entity);
    session->UpdateDesignActions();
  }
  // The open design form of the address; none.
  TDesignForm* OpenFormOf(const TOMFormAddr& address) {
    // Goes from the last open form to the first, passing over forms that are not design forms or
    // have no address. Addresses are compared by content, as the caller holds a copy of its own.
    for (int32_t i = session->GetOpenFormCount() - 1; i >= 0; --i)
      if (auto* form = dynamic_cast<TDesignForm*>(session->GetOpenForm(i));
          form && form->GetFormAddr() && form->GetFormAddr()->IsEqualData(address))
        return form;
    return nullptr;
  }

  TResConfPlugin* plugin = nullptr;
  std::vector<std::string> asked, notices;
};

TEST_F(ResConfPluginTest, TheActionsAreTheSessionsAndTheEditorIsADesignersTool) {
  EXPECT_EQ(plugin->EditorAction()->Name(), std::string(kResConfEditorName));
  EXPECT_TRUE(plugin->EditorAction()->Enabled());
  EXPECT_EQ(session->DesignActions().FindByName(kResConfAddName), plugin->AddAction());
  EXPECT_EQ(session->DesignActions().FindByName(kResConfRemoveName), plugin->RemoveAction());
  // 0x1E is 2 + 4 + 8 + 16, bits 1 to 4, so bit 0 stays clear.
  EXPECT_EQ(plugin->AddAction()->Kinds(), 0x1E) << "entity kinds 1 to 4";
  // The editor window: one at a time, the action off while it exists.
  TResConfDialog* editor = plugin->OpenEditor();
  ASSERT_NE(editor, nullptr);
  EXPECT_FALSE(plugin->EditorAction()->Enabled());
  editor->Free();
  // Freeing the window also clears the plugin's pointer to it, which brings the action back.
  EXPECT_EQ(plugin->Editor(), nullptr);
  EXPECT_TRUE(plugin->EditorAction()->Enabled());
}

// Follows one form through the whole cycle: held by the base alone, neither action shows; with
// "Проба" current, adding is offered; once it is added, removing is offered instead.
TEST_F(ResConfPluginTest, TheMapperOffersAddOrRemoveByTheFormsAndTheCurrentConfiguration) {
  TDesignForm* form = Open("Карточка"_cp);
  ASSERT_NE(form, nullptr);
  TDecorLabel* label = AddLabel(*form);
  Select(label);
  EXPECT_FALSE(plugin->AddAction()->Visible()) << "the base is current and holds the form";
  EXPECT_FALSE(plugin->RemoveAction()->Visible());

  TFRConfiguration* trial = AddTrialConf();
  Conf().SetCurrentConfiguration(trial);
  Select(label);
  EXPECT_TRUE(plugin->AddAction()->Visible());
  EXPECT_EQ(plugin->AddAction()->Caption(), "Добавить в конфигурацию: Проба"_cp);
  EXPECT_FALSE(plugin->RemoveAction()->Visible());

  // Added: the form is copied into "Проба" and opened again from there.
  const TOMFormAddr address(form->GetFormAddr()->IDT, form->GetFormAddr()->UIDF);
  // The form is reloaded by this press, so its address was copied out beforehand and the old form
  // and label pointers are not used again.
  Press(plugin->AddAction());
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], std::string(kAddToConfCaption) + "|" +
                        std::string("Форма будет добавлена в конфигурацию \"Проба\" и перезагружена.\n\rПродолжить?"_cp));
  const TFormKey place{address.IDT, address.UIDF};
  EXPECT_TRUE(Conf().FormDataExists(fdDecl, place, kTrialConfGUID));
  EXPECT_TRUE(Conf().FormDataExists(fdRes, place, kTrialConfGUID));
  TDesignForm* reopened = OpenFormOf(address);
  ASSERT_NE(reopened, nullptr);
  // The same address now opens from another configuration; this identifier tells which one
  // supplied it.
  EXPECT_EQ(reopened->ConfigurationId(), std::string(kTrialConfGUID));
  Select(reopened);
  EXPECT_FALSE(plugin->AddAction()->Visible());
  EXPECT_TRUE(plugin->RemoveAction()->Visible());
  EXPECT_EQ(plugin->RemoveAction()->Caption(), "Удалить из конфигурации: Проба"_cp);

  // Removed: the base's version opens again.
  Press(plugin->RemoveAction());
  EXPECT_FALSE(Conf().FormDataExists(fdDecl, place, kTrialConfGUID));
  // No warning is due, because the base still holds the form and it could be opened again.
  EXPECT_TRUE(notices.empty());
  reopened = OpenFormOf(address);
  ASSERT_NE(reopened, nullptr);
  EXPECT_EQ(reopened->ConfigurationId(), std::string(kBaseConfGUID));
}

// "Проба" is made current before the form is opened, so the form is held there alone. Removing it
// leaves nothing to fall back on: the warning comes, no design form stays open and the model no
// longer finds the address.
TEST_F(ResConfPluginTest, RemovingAFormOnlyTheCurrentConfigurationHoldsWarnsThatNothingReopened) {
  Conf().SetCurrentConfiguration(AddTrialConf());
  TDesignForm* form = Open("Только в пробе"_cp);
  ASSERT_NE(form, nullptr);
  const TOMFormAddr address(form->GetFormAddr()->IDT, form->GetFormAddr()->UIDF);
  Select(form);
  ASSERT_TRUE(plugin->RemoveAction()->Visible());
  Press(plugin->RemoveAction());
  EXPECT_EQ(notices, (std::vector<std::string>{"!" + std::string(kRemovedNotReloaded)}));
  EXPECT_EQ(OpenFormOf(address), nullptr);
  EXPECT_EQ(GetOMGlobal().GetFormByAddr(address), nullptr);
}

}  // namespace
}  // namespace kx::testing
