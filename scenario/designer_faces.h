#pragma once
// What the scenario runtime, the form data parts and the reports use of the designer tools. The
// designer library sits above them all; at its start-up it installs its implementation of these faces
// (InstallDesignerTools) and removes it at its end. Until then DesignerTools() answers none, and what
// needs the designer is absent: callers test for it, nothing is faked. UI thread only.
#include <memory>
#include <string_view>

#include "platform/component.h"
#include "platform/kx_object.h"

namespace kx {

class TCustomValue;
class TKxPropPanelCustom;
class TScenarioEntity;
class TSignal;
class TVFSCustom;

// The designer's script editor: a virtual file system of script texts with a context and a class.
class IScriptEditorFace {
 public:
  virtual ~IScriptEditorFace() = default;
  // The editor's panel, owned by the owner given at creation.
  virtual TKxPropPanelCustom& Panel() = 0;
  // Shows the files of the file system (not owned; it outlives the editor's use of it).
  virtual void SetFileSystem(TVFSCustom* fileSystem) = 0;
  // Opens the file at the path of the virtual file system.
  virtual void OpenFile(std::string_view path) = 0;
  // Writes the edited texts back into the file system.
  virtual void ApplyTexts() = 0;
};

class IDesignerTools {
 public:
  virtual ~IDesignerTools() = default;

  // ---- property framework and adapters
  // A property-editor page showing the object's properties through the adapters registered with the
  // property manager for the adapter class; owned by the owner.
  virtual TKxPropPanelCustom* CreatePropEditorPanel(platform::TComponent* owner, const TClassInfo& adapterClass,
                                                    TObject* edited) = 0;

  // ---- design forms
  // True for a design form entity (TDesignCustomForm).
  virtual bool IsDesignForm(const TScenarioEntity& entity) const = 0;
  // Fired when the design form closes; none for an entity that is no design form.
  virtual TSignal* DesignFormClosedSignal(TScenarioEntity& form) = 0;
  // Refreshes every data source of the design form's directory.
  virtual void RefreshDesignForm(TScenarioEntity& form) = 0;

  // ---- constructor plugin and place analyser
  // Places the entity (its control built) at the designer's point.
  virtual void PlaceAtDesignerPoint(TScenarioEntity& entity) = 0;
  // The class address at the place of the entity; none.
  virtual std::unique_ptr<TCustomValue> GetPlaceClassAddr(const TScenarioEntity& entity) = 0;

  // ---- script button and script editor
  // A new script button entity owned by the owner.
  virtual TScenarioEntity* CreateScriptButton(platform::TComponent* owner) = 0;
  // A new script editor over the context and the class (either may be none); its panel is owned by the
  // owner.
  virtual std::unique_ptr<IScriptEditorFace> CreateScriptEditor(platform::TComponent* owner, TObject* context,
                                                                TObject* scriptClass) = 0;

  // ---- scenario conversion
  // Converts forms and addresses between the configurations when a session opens.
  virtual void ConvertScenarios(bool designer) = 0;
};

// Installs the designer's tools (not owned); none removes them.
void InstallDesignerTools(IDesignerTools* tools);
// The installed tools; none before the designer started.
IDesignerTools* DesignerTools();

}  // namespace kx
