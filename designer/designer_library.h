#pragma once
// Start-up of the designer tools: the unit "DesignForms" registers the design-form plugin, the scenario
// control plugin (the desktop choice), the class browser, quick save, the data-source list plugin with its
// action mapper, the constructor plugin with its entity classes and action mapper, and installs the designer's faces for
// the layers below (scenario/designer_faces.h);
// its end removes them. The unit "ComProps" makes the program's property manager (PropMan) and frees it at
// its end.
namespace kx {

class TStartup;

void RegisterDesignerLibrary(TStartup& startup);

}  // namespace kx
