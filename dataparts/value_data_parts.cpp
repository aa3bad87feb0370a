/*
 * Fills three class lists, looking each class up by name before adding it, so repeated calls
 * register nothing twice.
 */
#include "dataparts/value_data_parts.h"

#include "dataparts/dp_calc.h"
#include "dataparts/dp_calc_ext.h"
#include "dataparts/dp_list_value.h"
#include "dataparts/dp_var.h"
#include "foundation/class_registry.h"
#include "scenario/sc_base.h"
#include "scenario/sc_registries.h"

namespace kx {

void RegisterValueDataParts() {
  TClassList& parts = DataPartClasses();
  for (const TClassInfo* cls : {&TDPCalc::StaticClass(), &TDPVar::StaticClass(), &TDPListValue::StaticClass(),
                                &TDPCalcExt::StaticClass()})
    if (!parts.FindClassOrNil(cls->Name())) parts.RegisterClass(*cls);
  // Skipped while the plugin list has not been started; a call made after it starts still adds the
  // plugin, as the name is not there yet.
  if (PluginClassesStarted() && !PluginClasses().FindClassOrNil(TVarsPlugin::StaticClass().Name()))
    PluginClasses().RegisterClass(TVarsPlugin::StaticClass());
  TClassList& mappers = ActionMapperClassList();
  if (!mappers.FindClassOrNil(TVarsActionMapper::StaticClass().Name()))
    mappers.RegisterClass(TVarsActionMapper::StaticClass());
}

}  // namespace kx
