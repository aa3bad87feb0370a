#include "designer/designer_library.h"

#include "designer/class_browser_plugin.h"
#include "designer/construct_desktop.h"
#include "designer/constructor_plugin.h"
#include "designer/data_forms.h"
#include "designer/design_forms.h"
#include "designer/ds_props_plugin.h"
#include "designer/ds_select_prop.h"
#include "designer/field_prop_adapters.h"
#include "designer/form_actions.h"
#include "designer/kx_prop_editor.h"
#include "designer/lower_props_adapter.h"
#include "designer/prop_editor_plugin.h"
#include "designer/property_framework.h"
#include "designer/quick_save_plugin.h"
#include "designer/entity_clipboard.h"
#include "designer/scenario_undo.h"
#include "designer/scenario_control.h"
#include "designer/visual_prop_adapters.h"
#include "foundation/errors.h"
#include "foundation/startup.h"
#include "scenario/designer_faces.h"
#include "scenario/sc_base.h"
#include "scenario/sc_registries.h"

namespace kx {
namespace {

// What the layers below use of the designer. The design forms and the property editor panel answer here;
// the constructor plugin places entities and answers the class of a place; the script editor and the
// scenario conversion answer none (callers test for it) or, where an answer is required, raise
// "Не реализовано".
class TDesignerToolsOfForms : public IDesignerTools {
 public:
  // A self-contained property grid over the one adapter class, showing the object without a header.
  // The class's functions must be recorded already (AdapterClassOf), as registering it anywhere does.
  TKxPropPanelCustom* CreatePropEditorPanel(platform::TComponent* owner, const TClassInfo& adapterClass,
                                            TObject* edited) override {
    auto* panel = new props::TPropEditorSimplePanel(owner);
    try {
      panel->SetHeaderVisible(false);
      panel->RegisterAdapterClass(adapterClass);
      panel->ShowComponent(edited);
    } catch (...) {
      delete panel;
      throw;
    }
    return panel;
  }
  bool IsDesignForm(const TScenarioEntity& entity) const override {
    return dynamic_cast<const TDesignCustomForm*>(&entity) != nullptr;
  }
  TSignal* DesignFormClosedSignal(TScenarioEntity& form) override {
    auto* designForm = dynamic_cast<TDesignCustomForm*>(&form);
    return designForm ? designForm->ClosingSignal() : nullptr;
  }
  void RefreshDesignForm(TScenarioEntity& form) override {
    if (auto* designForm = dynamic_cast<TDesignCustomForm*>(&form)) designForm->RefreshData();
  }
  // Through the constructor plugin: inside the selected entity at the selection's point.
  void PlaceAtDesignerPoint(TScenarioEntity& entity) override {
    TConstructorPlugin* plugin = ConstructorPlugin();
    if (!plugin) RaiseNotImplemented();
    plugin->PlaceNewEntity(entity);
  }
  // The class the entity's place resolves to.
  std::unique_ptr<TCustomValue> GetPlaceClassAddr(const TScenarioEntity& entity) override {
    return ResolveClassAddrCopy(const_cast<TScenarioEntity*>(&entity));
  }
  TScenarioEntity* CreateScriptButton(platform::TComponent*) override { return nullptr; }
  std::unique_ptr<IScriptEditorFace> CreateScriptEditor(platform::TComponent*, TObject*, TObject*) override {
    return nullptr;
  }
  // No conversion maps exist yet: the forms stay as they are.
  void ConvertScenarios(bool) override {}
};

TDesignerToolsOfForms gDesignerTools;

void StartDesignForms() {
  TClassList& entities = EntityClassList();
  for (const TClassInfo* cls : {&TDesignDesktop::StaticClass(), &TDesignForm::StaticClass(),
                                &TDesignObjectForm::StaticClass(), &TDesignListForm::StaticClass()})
    if (!entities.FindClassOrNil(cls->Name())) entities.RegisterClass(*cls);
  if (PluginClassesStarted())
    for (const TClassInfo* cls : {&TDesignFormPlugin::StaticClass(),
                                  &TScenarioControlPlugin::StaticClass(), &TClassBrowserPlugin::StaticClass(),
                                  &TQuickSavePlugin::StaticClass(), &TPropEditorPlugin::StaticClass()})
      if (!PluginClasses().FindClassOrNil(cls->Name())) PluginClasses().RegisterClass(*cls);
  RegisterConstructorClasses();
  RegisterDSPropsPlugin();
  RegisterScenarioUndoPlugin();
  RegisterEntityClipboardPlugin();
  TClassList& mappers = ActionMapperClassList();
  if (!mappers.FindClassOrNil(TDesignFormActionMapper::StaticClass().Name()))
    mappers.RegisterClass(TDesignFormActionMapper::StaticClass());
  InstallDesignerTools(&gDesignerTools);
}

void EndDesignForms() {
  if (DesignerTools() == &gDesignerTools) InstallDesignerTools(nullptr);
}

}  // namespace

void RegisterDesignerLibrary(TStartup& startup) {
  startup.Start("DesignForms", StartDesignForms, EndDesignForms);
  startup.Start(
      "ComProps",
      [] {
        props::StartPropMan();
        props::RegisterLowerPropsAdapter();
        props::RegisterVisualPropAdapters();
        props::RegisterFieldPropAdapters();
        props::RegisterDSSelectAdapter();
      },
      props::EndPropMan);
}

}  // namespace kx
