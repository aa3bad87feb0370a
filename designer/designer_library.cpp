#include "designer/designer_library.h"

#include <filesystem>
#include <system_error>

#include "designer/class_browser_plugin.h"
#include "designer/construct_desktop.h"
#include "designer/constructor_plugin.h"
#include "designer/data_forms.h"
#include "designer/design_forms.h"
#include "designdialogs/scheme_actions.h"
#include "designer/design_menu_editor.h"
#include "designer/ds_props_plugin.h"
#include "designer/edit_order.h"
#include "designer/ds_select_prop.h"
#include "designer/field_prop_adapters.h"
#include "designer/form_actions.h"
#include "designer/kx_prop_editor.h"
#include "designer/om_entity_plugin.h"
#include "designer/lower_props_adapter.h"
#include "designer/prop_editor_plugin.h"
#include "designer/property_framework.h"
#include "designer/prop_templates.h"
#include "designer/io_template_prop.h"
#include "designer/quick_save_plugin.h"
#include "designer/res_conf_plugin.h"
#include "designer/form_sync_windows.h"
#include "designer/entity_clipboard.h"
#include "designer/scenario_undo.h"
#include "designer/scenario_control.h"
#include "designer/scenario_convert.h"
#include "designer/script_button.h"
#include "designer/script_editor.h"
#include "designer/toolbar_options.h"
#include "foundation/file_services.h"
#include "designer/visual_prop_adapters.h"
#include "foundation/errors.h"
#include "foundation/global_settings.h"
#include "foundation/sys_log.h"
#include "foundation/text.h"
#include "platform/file_io.h"
#include "foundation/startup.h"
#include "scenario/client_application.h"
#include "scenario/client_session.h"
#include "scenario/designer_faces.h"
#include "scenario/form_plugin.h"
#include "scenario/login_config.h"
#include "scenario/sc_base.h"
#include "scenario/sc_registries.h"

namespace kx {
namespace {

// What the layers below use of the designer. The design forms and the property editor panel answer here;
// the constructor plugin places entities and answers the class of a place; the script button and the
// script editor are made here; the scenario conversion converts.
class TDesignerToolsOfForms : public IDesignerTools {
 public:
  // A self-contained property grid over the one adapter class, showing the object without a header.
  // A designer adapter class must have its functions recorded already (AdapterClassOf), as registering
  // it anywhere does. An adapter class a lower library publishes (scenario/com_prop_adapter.h) shows
  // through the bridge of the lower entries, which asks the registered lower adapters serving the object.
  TKxPropPanelCustom* CreatePropEditorPanel(platform::TComponent* owner, const TClassInfo& adapterClass,
                                            TObject* edited) override {
    auto* panel = new props::TPropEditorSimplePanel(owner);
    try {
      panel->SetHeaderVisible(false);
      if (adapterClass.InheritsFrom(::kx::TComPropAdapter::StaticClass()))
        panel->RegisterAdapterClass(props::AdapterClassOf<props::TLowerPropsAdapter>());
      else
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
  // Through the constructor plugin: inside the selected entity at the selection's point. A session
  // started without that plugin places the same way through the application's session; without any
  // session there is no selection to place at ("Не указана PlatformEntity").
  void PlaceAtDesignerPoint(TScenarioEntity& entity) override {
    TConstructorPlugin* plugin = ConstructorPlugin();
    if (plugin && plugin->Session()) {
      plugin->PlaceNewEntity(entity);
      return;
    }
    TClientApplication* app = ClientApplication();
    auto* session = app ? dynamic_cast<TClientSession*>(app->GetClientSession()) : nullptr;
    if (!session) RaiseKxError(kNoPlatformEntity);
    TEntityPlacer placer(session->Selection().GetPrimary(), session->Selection().ControlPoint, kDesignGridStep);
    placer.Place(entity);
  }
  // The class the entity's place resolves to.
  std::unique_ptr<TCustomValue> GetPlaceClassAddr(const TScenarioEntity& entity) override {
    return ResolveClassAddrCopy(const_cast<TScenarioEntity*>(&entity));
  }
  TScenarioEntity* CreateScriptButton(platform::TComponent* owner) override { return new TDScriptButton(owner); }
  std::unique_ptr<IScriptEditorFace> CreateScriptEditor(platform::TComponent* owner, TObject* context,
                                                        TObject* scriptClass) override {
    return CreateDesignerScriptEditor(owner, context, scriptClass);
  }
  // A designer's first session starts from the users' forms where the users log in locally too, so that
  // both are bound to the same local model (unless the designer has an old registry scenario of its own
  // to convert). In a folder whose users log in to a server, their forms are bound to the server's model
  // while a designer works on the local one, which may number its classes and attributes otherwise: a
  // copy would show other attributes (users' password digests among them) under the users' captions, so
  // none is made. Then the forms kept in the older ways are converted (scenario_convert.h).
  void ConvertScenarios(bool designer) override {
    if (designer && TLoginConfig().LocalLogin() && !FileExists(JoinPath(GetStartDir(), "Scenario.kxr")))
      SeedDesignerScenario(GetGlobalInfo().ScenarioPath());
    ConvertScenario(designer);
  }
};

TDesignerToolsOfForms gDesignerTools;

// What the place analysis of the entity finds placed in its constructor form, for the scheme actions.
std::vector<std::unique_ptr<TOMAddr>> PlacedInConstructorForm(TScenarioEntity* entity) {
  std::vector<std::unique_ptr<TOMAddr>> placed;
  if (!entity) return placed;
  TPlaceAnalyzer analyzer;
  analyzer.Reanalyse(entity);
  for (const TOMAddr* address : analyzer.Placed())
    if (address) placed.push_back(address->Clone());
  return placed;
}

constexpr std::string_view kSeedLogChannel = "ScenarioConvert1";

void StartDesignForms() {
  TClassList& entities = EntityClassList();
  for (const TClassInfo* cls : {&TDesignDesktop::StaticClass(), &TDesignForm::StaticClass(),
                                &TDesignObjectForm::StaticClass(), &TDesignListForm::StaticClass()})
    if (!entities.FindClassOrNil(cls->Name())) entities.RegisterClass(*cls);
  if (PluginClassesStarted())
    for (const TClassInfo* cls : {&TDesignFormPlugin::StaticClass(),
                                  &TScenarioControlPlugin::StaticClass(), &TClassBrowserPlugin::StaticClass(),
                                  &TQuickSavePlugin::StaticClass(), &TPropEditorPlugin::StaticClass(),
                                  &props::TPropTemplatePlugin::StaticClass()})
      if (!PluginClasses().FindClassOrNil(cls->Name())) PluginClasses().RegisterClass(*cls);
  RegisterConstructorClasses();
  RegisterOMEntityPlacing();
  RegisterDSPropsPlugin();
  RegisterScenarioUndoPlugin();
  RegisterEntityClipboardPlugin();
  RegisterScriptButton();
  RegisterEditOrderPlugin();
  RegisterDesignMenuEditor();
  RegisterResConfPlugin();
  RegisterFormSyncWindows();
  TClassList& mappers = ActionMapperClassList();
  if (!mappers.FindClassOrNil(TDesignFormActionMapper::StaticClass().Name()))
    mappers.RegisterClass(TDesignFormActionMapper::StaticClass());
  InstallDesignerTools(&gDesignerTools);
  SchemePlaceAnalysis() = PlacedInConstructorForm;
}

void EndDesignForms() {
  UnregisterDesignMenuEditor();
  if (DesignerTools() == &gDesignerTools) InstallDesignerTools(nullptr);
  SchemePlaceAnalysis() = nullptr;
}

}  // namespace

IDesignerTools& DesignerLibraryTools() { return gDesignerTools; }

bool SeedDesignerScenario(const std::string& scenarioFolder) {
  namespace fs = std::filesystem;
  const fs::path folder = platform::ToOsPath(scenarioFolder);
  const fs::path users = folder / "Scenario.stg", designer = folder / "ScenarioDesigner.stg";
  std::error_code ec;
  if (fs::exists(designer, ec) || !fs::is_regular_file(users, ec)) return false;
  const fs::path usersForms = folder / "Forms", designerForms = folder / "FormsDesigner";
  if (fs::is_directory(usersForms, ec) && !fs::exists(designerForms, ec)) {
    const fs::path temporary = folder / "FormsDesigner.tmp";
    fs::remove_all(temporary, ec);
    ec.clear();
    fs::copy(usersForms, temporary, fs::copy_options::recursive, ec);
    if (!ec) fs::rename(temporary, designerForms, ec);
    if (ec) {
      fs::remove_all(temporary, ec);
      TSysLog::WriteTo(kSeedLogChannel, "Папка форм пользователей не скопирована для конструктора"_cp);
    }
  }
  const fs::path temporary = folder / "ScenarioDesigner.stg.tmp";
  ec.clear();
  fs::copy_file(users, temporary, fs::copy_options::overwrite_existing, ec);
  if (!ec) fs::rename(temporary, designer, ec);
  if (ec) {
    fs::remove(temporary, ec);
    TSysLog::WriteTo(kSeedLogChannel, "Формы пользователей не скопированы для конструктора"_cp);
    return false;
  }
  return true;
}

void RegisterDesignerLibrary(TStartup& startup) {
  startup.Start("DesignForms", StartDesignForms, EndDesignForms);
  startup.Start("DP_ToolBars", RegisterToolbarOptions, UnregisterToolbarOptions);
  startup.Start(
      "ComProps",
      [] {
        props::StartPropMan();
        props::RegisterLowerPropsAdapter();
        props::RegisterVisualPropAdapters();
        props::RegisterFieldPropAdapters();
        props::RegisterDSSelectAdapter();
        props::RegisterTemplatePropAdapter();
        props::RegisterIOTemplPropAdapter();
      },
      props::EndPropMan);
}

}  // namespace kx
