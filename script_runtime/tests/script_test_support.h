#pragma once
// Helpers shared by the runtime's tests: those of the object-model tests (an object that counts its own
// end, the message of a plain error) and atom values made in one call.
#include <memory>
#include <string_view>

#include "objmodel/tests/object_test_support.h"
#include "script_runtime/script_values.h"

namespace kx::testing {

// New values (one reference) holding a string / a float atom.
inline TValue* Str(std::string_view text) { return new TValueAtom(std::make_unique<TAtomString>(text)); }
inline TValue* Num(long double x) {
  auto atom = std::make_unique<TAtomFloat>();
  atom->SetAsFloat(x);
  atom->MarkFilled();
  return new TValueAtom(std::move(atom));
}

}  // namespace kx::testing
