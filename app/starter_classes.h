#pragma once
// The classes of the stored model, for the walk's checks (kxstarter --list-classes): with the data
// started, one line a live visible class made by the designer (past the standard types), in type order:
// "name | naming attribute | attribute (its type), ..." with the class's own attributes in attribute
// order (the standard ones left out). Read inside one read session of the transaction engine.
#include <string>
#include <vector>

namespace kx {

std::vector<std::string> StarterClassLines();

}  // namespace kx
