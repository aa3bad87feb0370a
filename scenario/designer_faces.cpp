/*
 * Holds one unowned process-wide pointer that installing overwrites and asking reads; it is null
 * until the first install.
 */
#include "scenario/designer_faces.h"

namespace kx {

namespace {

IDesignerTools*& InstalledDesignerTools() {
  static IDesignerTools* tools = nullptr;
  return tools;
}

}  // namespace

void InstallDesignerTools(IDesignerTools* tools) { InstalledDesignerTools() = tools; }

IDesignerTools* DesignerTools() { return InstalledDesignerTools(); }

}  // namespace kx
