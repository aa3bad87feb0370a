#pragma once
// Start-up of the designer tools: the unit "DesignForms" registers the design-form plugin, the scenario
// control plugin (the desktop choice) and the desktop entity class and installs the designer's faces for
// the layers below (scenario/designer_faces.h);
// its end removes them.
namespace kx {

class TStartup;

void RegisterDesignerLibrary(TStartup& startup);

}  // namespace kx
