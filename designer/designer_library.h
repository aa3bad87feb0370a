#pragma once
// Start-up of the designer tools: the unit "DesignForms" registers the design-form plugin, the scenario
// control plugin (the desktop choice), the class browser, quick save, the data-source list plugin with its
// action mapper, the constructor plugin with its entity classes and action mapper, the script button, the
// editing chain plugin with its action mapper and the designer menu options page, and installs the
// designer's faces (the script editor and the script button among them) for the layers below
// (scenario/designer_faces.h); its end removes them. The unit "DP_ToolBars" registers the toolbar options
// page. The unit "ComProps" makes the program's property manager (PropMan) and frees it at its end.
#include <string>

namespace kx {

class IDesignerTools;
class TStartup;

void RegisterDesignerLibrary(TStartup& startup);

// The designer's faces that the unit "DesignForms" installs, for a program that shows a dialog of the
// layers below with the designer's services without starting the whole library (a gallery page).
IDesignerTools& DesignerLibraryTools();

// A designer session keeps its forms apart from the users' ("ScenarioDesigner.stg" and the folder
// "FormsDesigner" beside "Scenario.stg" and "Forms"). While the scenario folder has no designer forms file
// yet, the users' file (and, when the designer has none, their forms folder) is copied in as the
// designer's start: the designer then opens the desktops the users have. Nothing existing is overwritten;
// a copy goes to a temporary name first, so a failed copy leaves no half file (it is logged and the
// designer starts with an empty set). True when the file was copied.
bool SeedDesignerScenario(const std::string& scenarioFolder);

}  // namespace kx
