// The guess of an atom's kind from a text: the first class in a fixed order whose text test accepts
// the text reads it.
#include "values/atoms.h"
#include "values/date_atoms.h"

namespace kx {

std::unique_ptr<TAtomValue> CreateAtomFromText(std::string_view text) {
  const TAtomClass* chosen = &TAtomString::Class;
  for (const TAtomClass* c : {&TAtomDate::Class, &TAtomTime::Class, &TAtomLogic::Class, &TAtomFloat::Class})
    if (c->CanParse(text)) {
      chosen = c;
      break;
    }
  std::unique_ptr<TAtomValue> atom = chosen->Create();
  atom->SetText(text);  // an error frees the atom and passes on
  return atom;
}

}  // namespace kx
