#pragma once
// Metadata construction's registration function: starts its units on the program's start-up, in order.
#include <string_view>

#include "foundation/text.h"

namespace kx {

class TStartup;

// Units: the structure alteration's log channel ("MetaStructAlteration"), the metadata constructor's
// log channel with the factory of the global constructor ("MetaConstructor"), the route scanner and the
// source manager, and the seams the data engine calls ("MetaConstructorStarter"): the maker through which
// the data starter creates the global constructor with the flags it read, and the commit hook that makes
// a commit wait for a pending save of the metadata.
void RegisterConstructionLibrary(TStartup& startup);

// What the commit hook does: when the global constructor's keeper is still saving the declaration
// (a session applied since its last save), waits until the save has ended. Then, once for each
// declaration (by its MetaUID), it makes sure the keeper's file holds it: a save that failed or was
// cancelled with no newer one pending is only logged by the save thread, and a value committed under an
// attribute the file does not hold would be read under another attribute after a crash. Such a save is
// tried once more; when the file still does not hold the declaration, the commit is refused with
// kMetadataNotSavedForCommit. Nothing without a constructor or a keeper, or while a modification
// session is open (its declaration is not finished).
void WaitForPendingMetadataSave();

// Our wording: the MetaUID of the declaration, then the stored one.
inline constexpr std::string_view kMetadataNotSavedForCommit =
    "Метаданные %s не сохранены в файл (в файле %s): фиксация значений отклонена, иначе значения "
    "прочитались бы под другим атрибутом"_cp;
inline constexpr std::string_view kMetadataSaveRetried =
    "Файл метаданных не содержит метаданные %s (в файле %s): сохранение повторяется перед фиксацией"_cp;

}  // namespace kx
