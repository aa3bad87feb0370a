/*
 * Turns a record container into XML text and back. Writing walks the root NODE's slots: nodes and
 * plain nested containers become elements of their own, other cells a Value element with type
 * number and text. Reading rebuilds the container by position, the k-th child element giving field
 * k, so an empty field needs its element too. The XML library works in UTF-8, the callers in
 * Windows-1251. RecordXmlFloatText and RecordXmlReadFloat must stay a matching pair, because the
 * writer reads its own float text back before accepting it.
 */
#include "scenario/record_xml.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/conversion.h"
#include "foundation/errors.h"
#include "foundation/format.h"
#include "foundation/obj_container.h"
#include "foundation/routes.h"
#include "foundation/string_tools.h"
#include "platform/codepage.h"

namespace kx {

namespace {

constexpr const char* kNodeTag = "Node";
constexpr const char* kObjectTag = "Object";
constexpr const char* kValueTag = "Value";
constexpr const char* kTypeAttribute = "Type";
constexpr const char* kVersionAttribute = "Version";

// Frees a container (and its pool) when a read fails half way.
struct TObjectHolder {
  PObject Object = nullptr;
  ~TObjectHolder() { FreeObject(Object); }
  // Clears the member, so the destructor no longer holds the container and the caller alone owns
  // it.
  PObject Release() {
    PObject o = Object;
    Object = nullptr;
    return o;
  }
};

std::string TrimBlanks(std::string_view text) {
  size_t from = 0;
  size_t to = text.size();
  while (from < to && (text[from] == ' ' || text[from] == '\t' || text[from] == '\r' || text[from] == '\n')) ++from;
  while (to > from && (text[to - 1] == ' ' || text[to - 1] == '\t' || text[to - 1] == '\r' || text[to - 1] == '\n'))
    --to;
  return std::string(text.substr(from, to - from));
}

// The STR escapes: control characters, the double quote and the backslash as the value form says, and
// the one Windows-1251 byte without a character (0x98), which UTF-8 at the XML edge could not carry.
std::string EscapeStrValue(std::string_view text) {
  static const std::string kSet = [] {
    std::string s;
    // Starts at 0, so NUL is in the set too. The backslash is not: it goes to EscapeChars as the
    // escape character.
    for (int c = 0; c < 32; ++c) s += static_cast<char>(c);
    s += '"';
    s += '\x98';
    return s;
  }();
  return EscapeChars(text, kSet, '\\');
}

// A nested container that "Object" carries whole: a record with no header data, not protected, whose
// root is a NODE. Any other is written as a hex value.
bool ObjectFitsElement(const TCell* container) {
  // The reader applies the same test to refuse a hex container that should have been an element,
  // so a change here affects both directions.
  if (GetObjectHeaderDataSize(container) != 0 || IsObjectProtected(container)) return false;
  const TCell* root = GetObjectCell(container, EmptyRoute());
  return root && GetCellType(root) == CELL_NODE;
}

[[noreturn]] void CannotWrite(const TCell* cell) {
  RaiseKxErrorFmt(kRecordXmlCannotWrite, {static_cast<int>(GetCellType(cell))});
}

// Refuses a malformed cell instead of writing text for it: the payload size is checked before the
// payload is read.
std::string ValueText(const TCell* cell) {
  const uint8_t type = GetCellType(cell);
  const uint32_t payload = GetCellDataSize(cell);
  switch (type) {
    case CELL_BOOL:
      if (payload != 4) CannotWrite(cell);
      return ReadBoolCell(cell, false) ? "-1" : "0";
    case CELL_INT:
      if (payload != 4) CannotWrite(cell);
      return std::to_string(ReadIntCell(cell));
    case CELL_FLOAT: {
      if (payload != kFloatPayloadSize) CannotWrite(cell);
      const std::string text = RecordXmlFloatText(ReadFloatCell(cell, 0));
      long double back = 0;
      // The text is read back into a new cell and compared with the original. A value the text
      // cannot reproduce is refused rather than silently changed.
      if (!RecordXmlReadFloat(text, back)) CannotWrite(cell);
      TCellPtr again(MakeFloatCell(back));
      if (!CellsEqual(again.get(), cell)) CannotWrite(cell);
      return text;
    }
    case CELL_STR:
      // The last payload byte must be the terminating NUL. The zero test comes first, since
      // payload - 1 would wrap round for an empty payload.
      if (payload == 0 || GetCellData(cell)[payload - 1] != 0) CannotWrite(cell);
      return EscapeStrValue(ReadStrCell(cell));
    default:
      return CellToHex(cell);
  }
}

void AddValue(pugi::xml_node parent, const TCell* cell) {
  pugi::xml_node value = parent.append_child(kValueTag);
  value.append_attribute(kTypeAttribute) = static_cast<unsigned>(GetCellType(cell));
  // An empty field keeps its element, without text; leaving it out would shift the number of every
  // later field.
  if (!cell) return;
  const std::string text = ValueText(cell);
  // An empty STR gets no text node. Reading finds an empty string there, and the type attribute
  // makes it a STR again.
  if (!text.empty()) value.append_child(pugi::node_pcdata).set_value(platform::Cp1251ToUtf8(text).c_str());
}

void WriteFields(pugi::xml_node parent, const TCell* container, const TCell* node, int depth) {
  if (depth > kMaxRecordXmlDepth) RaiseKxError(kRecordXmlTooDeep);
  const uint32_t slots = GetNodeSlotCount(node);
  // Slots count from 1, and empty ones are written as well, so the number of child elements equals
  // the slot count.
  for (uint32_t i = 1; i <= slots; ++i) {
    const TCell* cell = GetNodeSlotCell(container, node, i);
    const uint8_t type = GetCellType(cell);
    if (cell && type == CELL_NODE) {
      WriteFields(parent.append_child(kNodeTag), container, cell, depth + 1);
    } else if (cell && type == CELL_OBJECT && ObjectFitsElement(cell)) {
      // Inside a nested container the slots are resolved against that container, so it replaces
      // the outer one as the argument.
      WriteFields(parent.append_child(kObjectTag), cell, GetObjectCell(cell, EmptyRoute()), depth + 1);
    } else {
      AddValue(parent, cell);
    }
  }
}

// ---- reading ----

// Checks a container that arrived as hex, and every container nested in it, before any link is followed.
void CheckHexObject(const TCell* container, int depth) {
  if (depth > kMaxRecordXmlDepth) RaiseKxError(kRecordXmlTooDeep);
  CheckObjectBlock(container, GetCellSize(container));
  const TCell* root = GetObjectCell(container, EmptyRoute());
  // Nodes are walked with an explicit stack, so deep node nesting does not use up the call stack.
  // Only nested containers recurse, and only they count towards the depth here.
  std::vector<const TCell*> stack;
  if (root) stack.push_back(root);
  while (!stack.empty()) {
    const TCell* cell = stack.back();
    stack.pop_back();
    if (GetCellType(cell) == CELL_NODE) {
      const uint32_t slots = GetNodeSlotCount(cell);
      for (uint32_t i = 1; i <= slots; ++i)
        if (const TCell* c = GetNodeSlotCell(container, cell, i)) stack.push_back(c);
    } else if (GetCellType(cell) == CELL_OBJECT) {
      CheckHexObject(cell, depth + 1);
    }
  }
}

bool ReadBoolText(std::string_view text, bool& value) {
  const std::string t = TrimBlanks(text);
  int32_t n = 0;
  // Numbers are tried first and any non-zero one is true, so -1 and 2 both read as true; other
  // text goes to TextToBool.
  if (TryStrToInt(t, n)) {
    value = n != 0;
    return true;
  }
  try {
    value = TextToBool(t);
    return true;
  } catch (const EKxException&) {
    return false;
  }
}

PCell ReadValue(const pugi::xml_node& element, int depth) {
  const std::string typeText = platform::Utf8ToCp1251(element.attribute(kTypeAttribute).value(), '?');
  int32_t type = -1;
  // Only digits pass, so a sign or a blank is refused. The empty test is needed because all_of is
  // true for an empty text. 255 is the highest type, and NODE is refused because it has its own
  // element.
  if (typeText.empty() || !std::all_of(typeText.begin(), typeText.end(), IsAsciiDigit) ||
      !TryStrToInt(typeText, type) || type > 255 || type == CELL_NODE)
    RaiseKxErrorFmt(kRecordXmlBadType, {typeText});
  const std::string_view raw = element.child_value();
  // Hex is ASCII: an over-long text is refused before any copy of it is made.
  if (type != CELL_BOOL && type != CELL_INT && type != CELL_FLOAT && type != CELL_STR &&
      raw.size() / 2 > kMaxCellSize + 16)
    RaiseKxError(kCellTooLarge);
  const std::string text = platform::Utf8ToCp1251(raw, '?');
  // Raises in every case; the PCell result only lets it stand in a return statement. At most 64
  // characters of the text are quoted.
  auto bad = [&]() -> PCell { RaiseKxErrorFmt(kRecordXmlBadValue, {static_cast<int>(type), text.substr(0, 64)}); };
  switch (type) {
    case CELL_BOOL: {
      bool b = false;
      if (!ReadBoolText(text, b)) return bad();
      return MakeBoolCell(b ? -1 : 0);
    }
    case CELL_INT: {
      int32_t n = 0;
      if (!TryStrToInt(TrimBlanks(text), n)) return bad();
      return MakeIntCell(n);
    }
    case CELL_FLOAT: {
      long double v = 0;
      if (!RecordXmlReadFloat(text, v)) return bad();
      return MakeFloatCell(v);
    }
    case CELL_STR:
      // Not trimmed, unlike the other types: blanks at either end belong to the string.
      return MakeStrCell(UnescapeText(text, '\\'));
    default: {
      const std::string hex = TrimBlanks(text);
      // No text means an empty field, not an error.
      if (hex.empty()) return nullptr;
      // The first test allows 16 bytes over the limit and counts surrounding blanks; this one
      // holds the trimmed text to the exact limit.
      if (hex.size() / 2 > kMaxCellSize) RaiseKxError(kCellTooLarge);
      TCellPtr cell(HexToCell(hex));
      if (GetCellType(cell.get()) != type)
        RaiseKxErrorFmt(kRecordXmlTypeMismatch, {static_cast<int>(type), static_cast<int>(GetCellType(cell.get()))});
      if (type == CELL_OBJECT) {
        // Must come before ObjectFitsElement, which already looks up the root in the container.
        CheckHexObject(cell.get(), depth + 1);
        if (ObjectFitsElement(cell.get())) RaiseKxError(kRecordXmlObjectAsHex);
      }
      return cell.release();
    }
  }
}

// Must skip the same nodes as the loop in ReadFields, since the count becomes the number of slots
// of the new NODE.
size_t ElementCount(const pugi::xml_node& element) {
  size_t n = 0;
  for (pugi::xml_node c = element.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element) ++n;
  return n;
}

PObject ReadObject(const pugi::xml_node& element, int depth);

// Fills the NODE at the route from the element's children, the k-th child giving field k.
void ReadFields(const pugi::xml_node& element, PObject container, TRoute& route, int depth) {
  if (depth > kMaxRecordXmlDepth) RaiseKxError(kRecordXmlTooDeep);
  // The NODE has to exist before its fields are set. At route 2 with three child elements it gets
  // three slots, filled through routes 2.1, 2.2 and 2.3.
  CreateNodeAt(container, route, static_cast<uint32_t>(ElementCount(element)));
  TRouteId k = 0;
  for (pugi::xml_node c = element.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element) continue;
    RouteAppend(route, ++k);
    const std::string_view name = c.name();
    if (name == kNodeTag) {
      ReadFields(c, container, route, depth + 1);
    } else if (name == kObjectTag) {
      SetObjectCell(container, route, ReadObject(c, depth + 1));
    } else if (name == kValueTag) {
      // Null stands for an empty field; its slot stays as CreateNodeAt left it, but k has still
      // moved on.
      if (PCell cell = ReadValue(c, depth)) SetObjectCell(container, route, cell);
    } else {
      RaiseKxError(kRecordXmlUnknownTag);
    }
    // One route object serves the whole recursion, so each field must take off the step it added.
    RouteDropLast(route, 1);
  }
}

PObject ReadObject(const pugi::xml_node& element, int depth) {
  TObjectHolder object{CreateObjectCell(0)};
  TRoutePtr holder(AllocRoute(8));
  // The route is passed on by reference and may change, so the holder gives it up and both exits
  // free what the variable holds by then.
  TRoute route = holder.release();
  try {
    ReadFields(element, object.Object, route, depth);
  } catch (...) {
    FreeRoute(route);
    throw;
  }
  FreeRoute(route);
  // A nested container is thus compacted before ReadFields stores it in its parent.
  CompactObject(object.Object);
  return object.Release();
}

void CheckVersion(const pugi::xml_node& root) {
  const pugi::xml_attribute attribute = root.attribute(kVersionAttribute);
  long double version = 0;
  // NaN needs its own test because NaN > 1 is false. Versions up to 1 pass: 0.9 is read, 1.1 is
  // refused.
  if (!attribute || !RecordXmlReadFloat(attribute.value(), version) || std::isnan(version) || version > 1)
    RaiseKxError(kRecordXmlBadVersion);
}

struct TStringWriter : pugi::xml_writer {
  std::string Text;
  void write(const void* data, size_t size) override { Text.append(static_cast<const char*>(data), size); }
};

}  // namespace

std::string RecordXmlFloatText(long double value) {
  // The sign of a NaN shows only in its sign bit; comparing it with 0 is false either way.
  if (std::isnan(value)) return std::signbit(value) ? "-NAN" : "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  char buffer[64];
  // The shortest text that reads back to exactly this 80-bit value.
  const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::string text(buffer, r.ptr);
  // The decimal separator becomes a comma and the exponent letter a capital: 1.5 gives 1,5 and
  // 2.5e-07 gives 2,5E-07.
  for (char& c : text) {
    if (c == '.') c = ',';
    else if (c == 'e') c = 'E';
  }
  return text;
}

bool RecordXmlReadFloat(std::string_view text, long double& value) {
  // Works on a trimmed copy, and the caller's value is set only on success. For example, 1,5E+3
  // becomes 1.5E+3 and reads as 1500.
  std::string t = TrimBlanks(text);
  const std::string upper = UpperText(t);
  if (upper == "INF" || upper == "+INF" || upper == "-INF") {
    value = upper[0] == '-' ? -HUGE_VALL : HUGE_VALL;
    return true;
  }
  if (upper == "NAN" || upper == "+NAN" || upper == "-NAN") {
    value = upper[0] == '-' ? -std::nanl("") : std::nanl("");
    return true;
  }
  // [sign] digits [separator digits] [E [sign] digits], with at least one digit before the exponent.
  size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  size_t digits = 0;
  while (i < t.size() && IsAsciiDigit(t[i])) ++i, ++digits;
  if (i < t.size() && (t[i] == ',' || t[i] == '.')) {
    t[i] = '.';
    ++i;
    while (i < t.size() && IsAsciiDigit(t[i])) ++i, ++digits;
  }
  // Digits on both sides of the separator are counted together, so ,5 and 5, are accepted but a
  // lone comma is not.
  if (digits == 0) return false;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    size_t exponentDigits = 0;
    while (i < t.size() && IsAsciiDigit(t[i])) ++i, ++exponentDigits;
    if (exponentDigits == 0) return false;
  }
  // The shape is checked by hand because strtold alone would also take hexadecimal numbers and
  // ignore trailing text.
  if (i != t.size()) return false;
  // The program's C locale is never changed from "C", so strtold reads the point.
  errno = 0;
  char* end = nullptr;
  const long double v = std::strtold(t.c_str(), &end);
  if (end != t.c_str() + t.size()) return false;
  // A value below the normal range still reads exactly (a denormal); one beyond either end does not.
  if (errno == ERANGE && (v == 0 || std::isinf(v))) return false;
  value = v;
  return true;
}

void RecordToXML(const TCell* record, std::string& text) {
  if (!record || GetCellType(record) != CELL_OBJECT || GetObjectHeaderDataSize(record) != 0) RaiseKxError(kRecordXmlNotRecord);
  const TCell* root = GetObjectCell(record, EmptyRoute());
  // A record without a root is allowed and gives a bare top element; a root of another type is
  // refused.
  if (root && GetCellType(root) != CELL_NODE) RaiseKxError(kRecordXmlNotRecord);
  pugi::xml_document document;
  pugi::xml_node declaration = document.append_child(pugi::node_declaration);
  declaration.append_attribute("version") = "1.0";
  pugi::xml_node top = document.append_child(std::string(kRecordXmlRoot).c_str());
  // CheckVersion reads this with RecordXmlReadFloat, which takes a point or a comma, so either
  // separator from Format will do.
  top.append_attribute(kVersionAttribute) = Format("%2.1f", {1.0}).c_str();
  if (root) WriteFields(top, record, root, 1);
  TStringWriter writer;
  document.save(writer, "  ", pugi::format_indent, pugi::encoding_utf8);
  text = platform::Utf8ToCp1251(writer.Text, '?');
}

std::string RecordToXML(const TCell* record) {
  std::string text;
  RecordToXML(record, text);
  return text;
}

PCell XMLToRecord(std::string_view text) {
  const std::string utf8 = platform::Cp1251ToUtf8(text);
  pugi::xml_document document;
  // A blank-only text that is a value's only content is kept (a STR of blanks); blanks between elements
  // are not.
  const pugi::xml_parse_result result = document.load_buffer(
      utf8.data(), utf8.size(), pugi::parse_default | pugi::parse_ws_pcdata_single, pugi::encoding_utf8);
  // Tested before the general failure, since this status also makes the result false; text without
  // any element is reported as not being a record.
  if (result.status == pugi::status_no_document_element) RaiseKxError(kRecordXmlNotKxObject);
  // The offset counts bytes of the UTF-8 copy, so it lies further on than in the caller's text
  // when Cyrillic letters, two bytes each, come before it.
  if (!result)
    RaiseKxErrorFmt(kRecordXmlParseError, {std::string(result.description()), static_cast<long long>(result.offset)});
  const pugi::xml_node root = document.document_element();
  if (std::string_view(root.name()) != kRecordXmlRoot) RaiseKxError(kRecordXmlNotKxObject);
  CheckVersion(root);
  return ReadObject(root, 1);
}

// A cheap, case-sensitive search for two words anywhere in the text. True does not promise that
// XMLToRecord will succeed.
bool IsRecordXML(std::string_view text) {
  return text.find("xml") != std::string_view::npos && text.find(kRecordXmlRoot) != std::string_view::npos;
}

}  // namespace kx
