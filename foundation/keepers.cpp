/*
 * Gives elements of a pugixml tree a name-and-value interface and moves whole trees between
 * streams and memory. Text in the program is Windows-1251 while the tree holds UTF-8, so names and
 * values are converted at the border: ToInside on reading, Cp1251ToUtf8 on writing. Reads answer a
 * malformed name with "nothing found", whereas writes pass it through XMLName, which throws. A
 * load builds a fresh tree and swaps it in after parsing succeeds; keepers handed out before still
 * share the tree they came from, so GetRoot has to be called again after a load.
 */
#include "foundation/keepers.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <pugixml.hpp>

#include "foundation/format.h"
#include "platform/clock.h"
#include "platform/codepage.h"

namespace kx {

namespace {

using platform::Cp1251ToUtf8;
using platform::Utf8ToCp1251;

std::string ToInside(const char* utf8) { return Utf8ToCp1251(utf8, '?'); }

// XML names: a letter, "_" or ":" first, then also digits, "." and "-"; bytes from 0x80 up (Cyrillic
// letters of Windows-1251) count as letters.
bool IsXMLName(std::string_view name) {
  if (name.empty()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' || c >= 0x80;
    const bool other = (c >= '0' && c <= '9') || c == '.' || c == '-';
    if (!(letter || (i > 0 && other))) return false;
  }
  return true;
}

// The gate for names about to enter the tree: validates in Windows-1251, then converts. Setters
// call it before touching the tree, so a rejected name leaves the document unchanged.
std::string XMLName(std::string_view name) {
  if (!IsXMLName(name)) throw EXMLError(Format("Недопустимое имя XML \"%s\""_cp, {name}));
  return Cp1251ToUtf8(name);
}

std::string FloatText(double v) {
  // NaN and the infinities are settled first because to_chars would spell them in its own
  // lower-case way.
  if (std::isnan(v)) return "NAN";
  if (std::isinf(v)) return v < 0 ? "-INF" : "INF";
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  std::string s(buf, ec == std::errc() ? end : buf);
  // Turns the to_chars form into the file's form: 2.5 gives "2,5" and 1e-07 gives "1E-07". The "E"
  // must be upper case before the search for "E+" below.
  for (char& c : s) {
    if (c == '.') c = ',';
    if (c == 'e') c = 'E';
  }
  // to_chars writes "1e+20"; the sign of a positive exponent is left out.
  if (auto p = s.find("E+"); p != std::string::npos) s.erase(p + 1, 1);
  return s;
}

std::string DateText(double dayNumber) {
  constexpr int64_t kDays1899To1970 = 25569;
  // Years 1 .. 9999 only; anything else is no calendar date and keeps its number.
  if (!std::isfinite(dayNumber) || dayNumber < -693593.0 || dayNumber >= 2958466.0) return FloatText(dayNumber);
  // Rounds to whole seconds before splitting into day and time, so a carry reaches the date:
  // 1.999999 days is 172799.9 seconds, rounds to 172800 and prints as day 2 without a time, not as
  // 24:00:00.
  const auto seconds = static_cast<int64_t>(std::llround(dayNumber * 86400.0));
  int64_t days = seconds / 86400;
  int64_t rest = seconds % 86400;
  // Division truncates towards zero, so days before the epoch leave a negative remainder. For
  // -0.25 the seconds are -21600, giving day 0 and rest -21600; the correction makes that day -1
  // at 64800 seconds, which is 29.12.1899 18:00:00.
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  int64_t y;
  int m, d;
  // CivilFromDays counts from 1970, the day number from 30.12.1899; the constant is the distance
  // between the two.
  platform::CivilFromDays(days - kDays1899To1970, y, m, d);
  char buf[48];
  if (rest == 0)
    std::snprintf(buf, sizeof buf, "%02d.%02d.%04lld", d, m, static_cast<long long>(y));
  else
    std::snprintf(buf, sizeof buf, "%02d.%02d.%04lld %02lld:%02lld:%02lld", d, m, static_cast<long long>(y),
                  static_cast<long long>(rest / 3600), static_cast<long long>(rest / 60 % 60),
                  static_cast<long long>(rest % 60));
  return buf;
}

TKxVariant TextVariant(const char* utf8) { return TKxVariant(ToInside(utf8)); }

// The encoding named by the document's declaration, lower case; empty without one.
std::string DeclaredEncoding(std::string_view bytes) {
  if (bytes.substr(0, 5) != "<?xml") return {};
  const size_t close = bytes.find("?>");
  const std::string_view decl = bytes.substr(5, close == std::string_view::npos ? bytes.size() : close - 5);
  // Walks the declaration attribute by attribute, so text inside another attribute's value is never
  // taken for the encoding; anything malformed names no encoding and the parser has the last word.
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  size_t i = 0;
  for (;;) {
    const size_t before = i;
    while (i < decl.size() && blank(decl[i])) ++i;
    // At least one blank must stand before each attribute. This also turns away a longer target
    // such as "<?xml-stylesheet", where a "-" follows the five matched characters. Running out of
    // text here means that no encoding was named.
    if (i >= decl.size() || i == before) return {};
    const size_t nameStart = i;
    while (i < decl.size() && !blank(decl[i]) && decl[i] != '=') ++i;
    const std::string_view name = decl.substr(nameStart, i - nameStart);
    while (i < decl.size() && blank(decl[i])) ++i;
    if (name.empty() || i >= decl.size() || decl[i] != '=') return {};
    ++i;
    while (i < decl.size() && blank(decl[i])) ++i;
    if (i >= decl.size() || (decl[i] != '"' && decl[i] != '\'')) return {};
    // The value ends at the same kind of quote that opened it, so the other kind may occur inside.
    const char quote = decl[i++];
    const size_t end = decl.find(quote, i);
    if (end == std::string_view::npos) return {};
    if (name == "encoding") {
      std::string value(decl.substr(i, end - i));
      for (char& c : value) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      return value;
    }
    // Steps past the closing quote to the next attribute. With version="1.0"
    // encoding="Windows-1251" the first round skips the version and the second returns
    // "windows-1251".
    i = end + 1;
  }
}

}  // namespace

// The result is still Windows-1251, like all text inside the program; the setters convert it to
// UTF-8 before storing it.
std::string XMLValueText(const TKxVariant& value) {
  switch (value.Kind()) {
    case TVariantKind::Empty: return {};
    case TVariantKind::Integer: return std::to_string(value.AsInteger());
    case TVariantKind::Floating: return FloatText(value.AsFloat());
    case TVariantKind::Date: return DateText(value.AsFloat());
    case TVariantKind::Text: return value.AsText();
    case TVariantKind::Boolean: return value.AsBoolean() ? "True" : "False";
  }
  return {};
}

// ---- TXMLKeeper ----

TXMLKeeper::TXMLKeeper(std::shared_ptr<pugi::xml_document> document, const pugi::xml_node& node)
    : document_(std::move(document)), node_(std::make_unique<pugi::xml_node>(node)) {}

// Defined here because the header only forward-declares the pugixml types, and destroying the
// unique_ptr members needs the complete type.
TXMLKeeper::~TXMLKeeper() = default;

std::string TXMLKeeper::GetName() const { return ToInside(node_->name()); }

int TXMLKeeper::GetChildCount() const {
  int n = 0;
  for (pugi::xml_node c = node_->first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element) ++n;
  return n;
}

bool TXMLKeeper::HasChild(std::string_view name) const { return FindChild(name) != nullptr; }

int TXMLKeeper::GetAttributeCount() const {
  int n = 0;
  for (pugi::xml_attribute a = node_->first_attribute(); a; a = a.next_attribute()) ++n;
  return n;
}

TKxVariant TXMLKeeper::GetValue() const { return TextVariant(node_->text().get()); }

void TXMLKeeper::SetValue(const TKxVariant& value) {
  // Replaces only the element's first text node, or adds one when there is none; child elements
  // stay.
  node_->text().set(Cp1251ToUtf8(XMLValueText(value)).c_str());
}

TKxVariant TXMLKeeper::GetChildValue(std::string_view name) const {
  if (!IsXMLName(name)) return {};
  pugi::xml_node c = node_->child(Cp1251ToUtf8(name).c_str());
  if (!c) return {};
  return TextVariant(c.text().get());
}

void TXMLKeeper::SetChildValue(std::string_view name, const TKxVariant& value) {
  const std::string n = XMLName(name);
  pugi::xml_node c = node_->child(n.c_str());
  if (!c) c = node_->append_child(n.c_str());
  c.text().set(Cp1251ToUtf8(XMLValueText(value)).c_str());
}

TKxVariant TXMLKeeper::GetAttribute(std::string_view name) const {
  if (!IsXMLName(name)) return {};
  pugi::xml_attribute a = node_->attribute(Cp1251ToUtf8(name).c_str());
  if (!a) return {};
  return TextVariant(a.value());
}

void TXMLKeeper::SetAttribute(std::string_view name, const TKxVariant& value) {
  const std::string n = XMLName(name);
  pugi::xml_attribute a = node_->attribute(n.c_str());
  if (!a) a = node_->append_attribute(n.c_str());
  a.set_value(Cp1251ToUtf8(XMLValueText(value)).c_str());
}

bool TXMLKeeper::HasAttribute(std::string_view name) const {
  return IsXMLName(name) && node_->attribute(Cp1251ToUtf8(name).c_str());
}

// Walks from the cached child or from the first one, whichever is nearer, then remembers where it
// ended. With child 10 cached, a request for 7 goes back three steps, while a request for 4 starts
// at the front because four steps are fewer than six. A number beyond the last child returns
// before the cache is written, so the earlier pair remains usable.
std::unique_ptr<TKeeper> TXMLKeeper::GetChild(int n) const {
  if (n < 1) return nullptr;
  // From the child given last when it lies nearer than the first child; element by element either way.
  pugi::xml_node c;
  int at = 0;
  if (lastChildNumber_ > 0 && (n >= lastChildNumber_ || lastChildNumber_ - n < n)) {
    c = *lastChild_;
    at = lastChildNumber_;
  }
  while (at < n) {
    // at == 0 means that no element has been reached yet, so the walk enters through the first
    // child; the inner loop then passes over text and comments, which have no number.
    c = at == 0 ? node_->first_child() : c.next_sibling();
    while (c && c.type() != pugi::node_element) c = c.next_sibling();
    if (!c) return nullptr;
    ++at;
  }
  while (at > n) {
    c = c.previous_sibling();
    while (c && c.type() != pugi::node_element) c = c.previous_sibling();
    if (!c) return nullptr;
    --at;
  }
  // The handle is allocated on the first successful call, so a keeper whose children are never
  // asked for by number carries no extra node.
  if (!lastChild_) lastChild_ = std::make_unique<pugi::xml_node>();
  *lastChild_ = c;
  lastChildNumber_ = n;
  return std::make_unique<TXMLKeeper>(document_, c);
}

std::unique_ptr<TKeeper> TXMLKeeper::FindChild(std::string_view name) const {
  if (!IsXMLName(name)) return nullptr;
  pugi::xml_node c = node_->child(Cp1251ToUtf8(name).c_str());
  if (!c) return nullptr;
  return std::make_unique<TXMLKeeper>(document_, c);
}

// Appends even when a child of that name exists, which is how repeated elements are made;
// SetChildValue is the call that reuses the first one.
std::unique_ptr<TKeeper> TXMLKeeper::AddChild(std::string_view name) {
  const std::string n = XMLName(name);
  return std::make_unique<TXMLKeeper>(document_, node_->append_child(n.c_str()));
}

// ---- file keepers ----

void TCustomFileKeeper::Save() {
  TFileStream file(GetFileName(), fmCreate);
  SaveToStream(file);
}

TXMLFileKeeper::TXMLFileKeeper(std::string fileName)
    : document_(std::make_shared<pugi::xml_document>()), fileName_(std::move(fileName)) {}

TXMLFileKeeper::~TXMLFileKeeper() = default;

void TXMLFileKeeper::LoadFromStream(TStream& stream) {
  std::string bytes;
  char chunk[65536];
  for (;;) {
    const int64_t n = stream.Read(chunk, sizeof chunk);
    if (n <= 0) break;
    bytes.append(chunk, static_cast<size_t>(n));
  }

  pugi::xml_encoding encoding = pugi::encoding_auto;
  const std::string declared = DeclaredEncoding(bytes);
  // pugixml has no Windows-1251 decoder, so the bytes are converted beforehand and the encoding is
  // passed explicitly. The declaration in the tree still names the old encoding until SaveToStream
  // rewrites it.
  if (declared == "windows-1251" || declared == "cp1251") {
    bytes = Cp1251ToUtf8(bytes);
    encoding = pugi::encoding_utf8;
  } else if (declared == "iso-8859-1" || declared == "latin1") {
    encoding = pugi::encoding_latin1;
  } else if (!declared.empty() && declared != "utf-8" && declared != "utf8" && declared != "utf-16") {
    throw EXMLError(Format("Неподдерживаемая кодировка XML \"%s\""_cp, {declared}));
  }

  // Parsing goes into a separate tree, so a failure throws while document_ still holds the present
  // one. parse_declaration keeps the declaration as a node, which SaveToStream looks for as the
  // first child.
  auto document = std::make_shared<pugi::xml_document>();
  const pugi::xml_parse_result result =
      document->load_buffer(bytes.data(), bytes.size(), pugi::parse_default | pugi::parse_declaration, encoding);
  if (!result)
    throw EXMLError(Format("Ошибка разбора XML: %s (позиция %d)"_cp,
                           {std::string_view(result.description()), static_cast<int64_t>(result.offset)}));
  document_ = std::move(document);
}

void TXMLFileKeeper::SaveToStream(TStream& stream) {
  // The file is written in UTF-8 whatever the document was read in; its declaration says so.
  pugi::xml_node decl = document_->first_child();
  // A declaration may stand only at the very start of an XML file, hence the prepend. An empty
  // document gives a null node here, whose type also differs, so it takes the same path.
  if (decl.type() != pugi::node_declaration) {
    decl = document_->prepend_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
  }
  if (!decl.attribute("encoding")) decl.append_attribute("encoding");
  decl.attribute("encoding") = "UTF-8";

  // Adapter that passes the pieces pugixml produces straight to the stream; it holds a reference,
  // so it must not outlive the call.
  struct TStreamWriter : pugi::xml_writer {
    TStream& out;
    explicit TStreamWriter(TStream& s) : out(s) {}
    void write(const void* data, size_t size) override { out.WriteBuffer(data, static_cast<int64_t>(size)); }
  } writer(stream);
  // The declaration goes out as an ordinary node of the tree, so pugixml is told not to add its
  // own.
  document_->save(writer, "  ", pugi::format_indent | pugi::format_no_declaration, pugi::encoding_utf8);
}

std::unique_ptr<TKeeper> TXMLFileKeeper::GetRoot() {
  pugi::xml_node root = document_->document_element();
  // Adding "Top" changes the document itself, so later calls and a later save see the same root.
  if (!root) root = document_->append_child("Top");
  return std::make_unique<TXMLKeeper>(document_, root);
}

void TXMLFileKeeper::Load() {
  TFileStream file(fileName_, fmOpenRead);
  LoadFromStream(file);
}

}  // namespace kx
