#pragma once
// The look-up of an image that may be absent: none for an image the store does not hold, raising only
// for one it holds but cannot read. An expected miss (a default image not installed yet, a picture a
// form names that nobody put there) thus costs no exception and no logged stack.
#include <string_view>

#include "foundation/cells.h"

namespace kx {

class TImageCustomStore;

// The image cell (the caller owns it); none when the store does not hold the name. A registry store
// answers from its keys; another store is read and its failure taken for an absence.
PCell FindStoreImage(TImageCustomStore& store, std::string_view name);

}  // namespace kx
