#pragma once
// The classes of the stored model, for the walk's checks (kxstarter --list-classes): with the data
// started, one line a live visible class made by the designer (past the standard types), in type order:
// "name | naming attribute | attribute (its type), ..." with the class's own attributes in attribute
// order (the standard ones left out). Read inside one read session of the transaction engine.
#include <string>
#include <vector>

namespace kx {

std::vector<std::string> StarterClassLines();
// The designer's forms of the same classes (kxstarter --list-classes, after the classes): one line a
// form, "class | form's name", the class's own and inherited forms in the order the object model keeps
// them; none while the designer's forms file is missing. Opens the object model on that file for the
// call and closes it again; a form whose declaration is damaged is left out (the object model logs it).
std::vector<std::string> StarterClassFormLines();
// The stored objects of the same classes (kxstarter --list-classes, after the forms): one line an
// object, "class | value | value ...", the values of the class's own attributes in the order of its
// class line, as a field shows them (empty when unset). Read inside one read session.
std::vector<std::string> StarterClassObjectLines();

}  // namespace kx
