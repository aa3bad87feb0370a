/*
 * Picks the text shown for a value view, leaving empty moments blank.
 */
#include "objmodel/shown_value_text.h"

#include "objmodel/value_views.h"
#include "values/date_atoms.h"

namespace kx {

std::string ShownValueText(const TCustomVal* view) {
  if (!view) return {};
  if (const auto* atomic = dynamic_cast<const TAtomVal*>(view)) {
    const TAtomValue* atom = atomic->GetValue();
    // A null atom fails all three casts, so `moment` also guards the IsEmpty call.
    const bool moment = dynamic_cast<const TAtomDate*>(atom) || dynamic_cast<const TAtomTime*>(atom) ||
                        dynamic_cast<const TAtomEvent*>(atom);
    if (moment && atom->IsEmpty()) return {};
  }
  return view->GetText();
}

}  // namespace kx
