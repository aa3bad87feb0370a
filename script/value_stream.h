#pragma once
// The script value stream: the byte form in which a script value (nothing, an atom, or a list of values
// nested to any depth) travels inside a cell, for example as the result of a script that a data source
// runs on the server for its client (doc/script_value_stream.md).
//
// One value: a tag byte, 0 nothing, 1 an atom (a cell primitive holding the atom cell of
// values/typed_values.h: the atom class code, then the atom's raw data), 2 a list (an integer count,
// then each item as a value of this same form). Primitives of foundation/cell_streams.h.
//
// The reader takes bytes from outside: counts and sizes are checked against the bytes left, lists nest
// at most kMaxScriptValueDepth deep (the writer refuses deeper ones too), an atom whose cell does not
// write back to the same bytes is refused, and a list read in part is freed before the error passes on.
#include <cstdint>
#include <string_view>

#include "foundation/cell_streams.h"
#include "script_runtime/script_values.h"

namespace kx {

inline constexpr std::string_view kUnknownValueToStreamText = "Неизвестный тип значения для сохранения в поток"_cp;
inline constexpr std::string_view kUnknownStreamValueText = "Неизвестный тип загружаемого значения"_cp;
inline constexpr std::string_view kStreamAtomWithoutCellText = "В потоке значений атом без ячейки"_cp;
inline constexpr std::string_view kStreamBadAtomText = "В потоке значений повреждён атом"_cp;
inline constexpr std::string_view kStreamTooDeepText = "Слишком глубокая вложенность списков в потоке значений"_cp;
inline constexpr int32_t kMaxScriptValueDepth = 256;

enum : uint8_t { svtNone = 0, svtAtom = 1, svtList = 2 };

// Writes one value. An atomic value without an atom is written as nothing; a value that is neither an
// atom nor a list, or an atom whose class has no code, raises kUnknownValueToStreamText.
void WriteScriptValue(TStream& stream, TValue* value);
// The value's bytes in a new raw cell (the caller owns it).
PCell ScriptValueToCell(TValue* value);
// Reads one value: nil, a new TValueAtom or a new TValueListSimple (one reference the caller owns).
TValue* ReadScriptValue(TStream& stream);
// Reads one value from the cell's payload.
TValue* CellToScriptValue(const TCell* cell);

}  // namespace kx
