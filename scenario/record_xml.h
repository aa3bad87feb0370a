#pragma once
// The XML form of records: any numbered-field record written as XML text and read back, losslessly for
// every cell type. The designer's entity clipboard puts copied entity trees on the system clipboard in
// this form and recognises such text when pasting (doc/record-xml.md).
//
//   <?xml version="1.0"?>
//   <KxObject Version="1,0">
//     <Value Type="8">name</Value>          one child per field of the record, in field order
//     <Value Type="0" />                     an empty field keeps its place
//     <Node> ... </Node>                     a nested record or list: its fields, recursively
//     <Object> ... </Object>                 a nested record container (type 100): its fields
//   </KxObject>
//
// Value texts by type: BOOL "-1" / "0"; INT decimal; FLOAT the shortest number text in the system's
// format (decimal comma) that reads back to the same 80-bit value, "INF", "-INF", "NAN"; STR with control
// characters, the double quote, the backslash and the byte the code page lacks (0x98) written as a
// backslash and two upper-case hex digits; every other cell whole, header included, as lower-case hex.
// A nested container that its "Object" children could not carry whole (header data, the write-protect
// flag, a root that is no NODE) is written as a hex Value of type 100 instead.
//
// Texts inside the program are Windows-1251; the XML library works in UTF-8, so both directions convert
// at its edge.
//
// The text comes from the clipboard of any program: the reader checks everything before use. Nesting
// deeper than kMaxRecordXmlDepth, hex of odd length or with a header that disagrees with its bytes, a cell
// over 8 MiB, a type code outside 0..255 or one that disagrees with the hex, a NODE given as hex, a
// damaged container, a value that does not read as its type: each raises EKxException and nothing is
// returned. Writing raises for what the text could not carry back unchanged (a value cell of the wrong
// size, a FLOAT whose bytes no number text gives back): nothing is lost silently. A BOOL holding any
// non-zero number is true and is written "-1".
//
// No shared state; any thread.
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/cells.h"
#include "foundation/text.h"

namespace kx {

inline constexpr std::string_view kRecordXmlRoot = "KxObject";
inline constexpr std::string_view kRecordXmlNotKxObject = "XML не описывает KxObject"_cp;
inline constexpr std::string_view kRecordXmlBadVersion = "Неверная версия"_cp;
inline constexpr std::string_view kRecordXmlUnknownTag = "Неизвестный тэг"_cp;
// Messages of the checks of this unit.
inline constexpr std::string_view kRecordXmlParseError = "Ошибка разбора XML: %s (позиция %d)"_cp;
inline constexpr std::string_view kRecordXmlTooDeep = "Слишком глубокая вложенность записи в XML"_cp;
inline constexpr std::string_view kRecordXmlBadType = "Неверный тип ячейки в XML: \"%s\""_cp;
inline constexpr std::string_view kRecordXmlBadValue = "Неверное значение ячейки типа %d в XML: \"%s\""_cp;
inline constexpr std::string_view kRecordXmlTypeMismatch = "Тип ячейки %d не совпадает с её байтами (%d)"_cp;
inline constexpr std::string_view kRecordXmlNotRecord = "Ячейка не является записью"_cp;
inline constexpr std::string_view kRecordXmlCannotWrite = "Ячейку типа %d нельзя записать в XML без потерь"_cp;
inline constexpr std::string_view kRecordXmlObjectAsHex = "Объект без заголовка записывается тэгом Object"_cp;

// Records nested deeper than this (Node and Object levels together, the root being level 1) are refused
// both ways.
inline constexpr int kMaxRecordXmlDepth = 256;

// The XML text (Windows-1251) of the record: a record container (type 100) whose root is a NODE or
// absent. Anything else raises kRecordXmlNotRecord. The record is not changed.
void RecordToXML(const TCell* record, std::string& text);
std::string RecordToXML(const TCell* record);
// A new record container (the caller owns it) from XML text (Windows-1251). The root must be "KxObject"
// with a "Version" ("1,0" and "1.0" alike) not above 1; see the header comment for what is refused.
PCell XMLToRecord(std::string_view text);
// True when the text holds both "xml" and "KxObject" (case-sensitive): worth trying XMLToRecord on.
bool IsRecordXML(std::string_view text);

// The value text of a FLOAT and its reader, as the record form writes and reads them (exposed for tests).
std::string RecordXmlFloatText(long double value);
// False for a text that is no number of the form (either decimal separator is taken).
bool RecordXmlReadFloat(std::string_view text, long double& value);

}  // namespace kx
