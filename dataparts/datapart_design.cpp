/*
 * Adds the multi-field grid column to two class registries, looking its name up first so that a
 * repeated call does not register it twice, then runs two further registration routines.
 */
#include "dataparts/datapart_design.h"

#include "dataparts/dp_attr_pages.h"
#include "dataparts/editable_data_field.h"
#include "dataparts/grid_multi_field.h"
#include "dataparts/grid_placing.h"
#include "scenario/sc_registries.h"

namespace kx {

void RegisterDataPartDesign() {
  const TClassInfo& multiField = TDGridMultiField::StaticClass();
  if (!EntityClassList().FindClassOrNil(multiField.Name())) EntityClassList().RegisterClass(multiField);
  if (!DataFieldClasses().FindClassOrNil(multiField.Name())) DataFieldClasses().RegisterClass(multiField);
  RegisterGridPlacing();
  RegisterDPAttrDesign();
}

}  // namespace kx
