#pragma once
// A local session with the design form plugin: class forms of the test class open as design forms, in
// front of the form manager, and decoration labels can be added to them.
#include <memory>
#include <string_view>

#include "controls/kx_form.h"
#include "designer/data_forms.h"
#include "designer/design_forms.h"
#include "designer/form_actions.h"
#include "objmodel/om_forms.h"
#include "scenario/decor_entities.h"
#include "scenario/entity_addresses.h"
#include "scenario/main_form.h"
#include "scenario/sc_registries.h"
#include "scenario/tests/session_fixture.h"

namespace kx::testing {

class DesignFormSession : public SessionFixture {
 protected:
  void SetUp() override {
    SessionFixture::SetUp();
    PluginClasses().RegisterClasses({&TDesignFormPlugin::StaticClass()});
    ActionMapperClassList().RegisterClass(TDesignFormActionMapper::StaticClass());
    EntityClassList().RegisterClasses({&TDesignObjectForm::StaticClass(), &TDesignListForm::StaticClass(),
                                       &TDesignDesktop::StaticClass()});
    RegisterDecorEntityClasses();
    // Class forms are left to the design form plugin.
    TSessTestFormPlugin::Build = [](TFormLoadParams& request) -> TCoreComponent* {
      const auto* address = dynamic_cast<const TOMFormAddr*>(request.Value());
      TOMForm* form = address ? GetOMGlobal().GetFormByAddr(*address) : nullptr;
      const TFormDecl* decl = form ? form->GetFormDecl() : nullptr;
      if (decl && decl->Type == ftClass) return nullptr;
      return new TSessTestFormEntity(nullptr);
    };
  }
  void Start(const TUserLoginInfo& login) {
    MakeInitializedApp();
    ASSERT_EQ(StartError(login), "");
    session = ClientSession();
    app->MainForm()->Show();  // the forms on its desktop take the focus
  }
  // A new object form of the test class, opened and brought to the front.
  TDesignForm* Open(std::string_view name) {
    TOMType* person = GetOMGlobal().GetType(30);
    std::unique_ptr<TOMFormAddr> address = CreateClassForm(*person, name, ftClass, fkObject);
    TFormLoadParams request;
    request.SetValue(std::make_unique<TOMFormAddr>(address->IDT, address->UIDF));
    auto* form = dynamic_cast<TDesignForm*>(session->LoadForm(request));
    if (form && form->Form()) FormManager().BringToFront(form->Form());
    Run();
    return form;
  }
  TDecorLabel* AddLabel(TScenarioEntity& parent) {
    auto* label = new TDecorLabel(&parent);
    label->SetParentEntity(&parent);
    label->BuildControl();
    label->EnsureGUID();  // as the designer's placing commands leave a new entity
    return label;
  }
  // Runs a design action as its menu would (the mappers decide first), then its deferred work.
  void Press(TKxCustomAction* action) {
    session->UpdateDesignActions();
    action->Execute();
    Run();
  }

  TClientSession* session = nullptr;
};

}  // namespace kx::testing
