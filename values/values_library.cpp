/*
 * Passes each unit's name, Init function and optional Done function to the start-up object; the
 * call sequence sets the registration order.
 */
#include "values/values_library.h"

#include "foundation/startup.h"
#include "values/date_engine.h"
#include "values/kx_image.h"
#include "values/number_words.h"
#include "values/templates.h"
#include "values/typed_values.h"

namespace kx {

void RegisterValuesLibrary(TStartup& startup) {
  startup.Start("TimeEngine", InitTimeEngineUnit, DoneTimeEngineUnit);
  startup.Start("FloatEngine", InitFloatEngineUnit, DoneFloatEngineUnit);
  startup.Start("KxMask", InitKxMaskUnit, DoneKxMaskUnit);
  // Null stands where other units pass a Done function, so this unit and the next register no
  // teardown.
  startup.Start("Atoms", InitAtomUnit, nullptr);
  startup.Start("AtomCells", RegisterAtomCellClasses, nullptr);
  startup.Start("Images", InitImageUnit, DoneImageUnit);
}

}  // namespace kx
