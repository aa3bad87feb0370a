// Whether an attribute record may move to another number. A stored object keeps each value at the
// record's IDV (its map order), so a renumbered attribute still reads its own values. A record without
// IDV (as Idvlock and the task without IDVs leave them), or any record while the engine keeps values at
// the IDA (the declaration's StoreByNumber), keeps its values at its number: moved, the values would stay
// behind and another attribute given that number would read them.
#pragma once

#include <cstdint>
#include <string_view>

#include "foundation/text.h"

namespace kx {

class TType;

inline constexpr std::string_view kValuesAtNumberMoveRefused =
    "Атрибут %s(%d) типа %s(%d) хранит значения по своему номеру (без IDV): перенумерация атрибута "
    "запрещена, иначе значения прочитались бы под другим атрибутом"_cp;

// Raises kValuesAtNumberMoveRefused (filled with the attribute's name and number and the offending type's
// name and IDT) when moving the attribute at IDA of `declarer` would move a record whose values live at
// IDA: the declaration stores by number; or the declarer or a type below it has a record at IDA without
// IDV; or, where the constructor gives new records no IDV (`recordsGetIdv` clear, as under Idvlock), one
// whose IDV is IDA itself, since the record that later takes the freed number would read there. Changes
// nothing; an operation that renumbers calls it for every record it will move before moving any.
void CheckAttrMovable(const TType& declarer, int32_t IDA, bool recordsGetIdv);

}  // namespace kx
