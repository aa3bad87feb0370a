/*
 * Parses ini text into sections held in file order, answers lookups and edits on them, and turns
 * them back into text. Loading feeds the file's bytes through the parser, which fills a vector of
 * sections, each with its own vector of key and value pairs. Beside each vector runs a map from
 * upper-cased names to positions, so code that removes elements has to rebuild the map before the
 * next lookup. Edits stay in memory until a save writes the whole text out.
 */
#include "foundation/ini_file.h"

#include <filesystem>

#include "foundation/conversion.h"
#include "foundation/errors.h"
#include "foundation/file_services.h"
#include "foundation/streams.h"
#include "foundation/string_tools.h"
#include "platform/file_io.h"

namespace kx {

namespace {

// Everything up to the space character counts as blank, tabs and control bytes included. The
// unsigned cast matters: where char is signed, Windows-1251 letters are negative and would be
// trimmed too.
std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
  return s;
}

// The length test keeps a lone quote from matching itself as both ends; Unquote relies on it for
// size() - 2.
bool IsQuoted(std::string_view v) {
  return v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front();
}

std::string_view Unquote(std::string_view v) { return IsQuoted(v) ? v.substr(1, v.size() - 2) : v; }

bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }
bool HasOuterBlanks(std::string_view s) { return !s.empty() && (IsBlank(s.front()) || IsBlank(s.back())); }
bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

// The value as a line holds it: reading drops outer blanks and one pair of quotes, so a value that
// either would change is put inside double quotes.
std::string ValueText(std::string_view value) {
  // A value already in quotes gets a second pair, since reading strips just one: 'a' is written as
  // "'a'" and comes back as 'a'. A quote at one end only needs nothing.
  if (HasOuterBlanks(value) || IsQuoted(value)) return "\"" + std::string(value) + "\"";
  return std::string(value);
}

void CheckWritable(std::string_view section, std::string_view key, std::string_view value) {
  if (HasLineBreak(section) || section.find(']') != std::string_view::npos || HasOuterBlanks(section))
    RaiseKxErrorFmt("Недопустимое имя раздела ini-файла: %s"_cp, {section});
  // The emptiness test comes first because front() needs at least one character.
  if (key.empty() || HasLineBreak(key) || key.find('=') != std::string_view::npos || key.front() == '[' ||
      key.front() == ';' || HasOuterBlanks(key))
    RaiseKxErrorFmt("Недопустимый ключ ini-файла: %s"_cp, {key});
  if (HasLineBreak(value)) RaiseKxErrorFmt("Недопустимое значение ini-файла для ключа %s"_cp, {key});
}

}  // namespace

// LoadFromFile receives the member itself, so its assignment to fileName_ is a harmless
// self-assignment.
TIniFile::TIniFile(std::string fileName) : fileName_(std::move(fileName)) { LoadFromFile(fileName_); }

void TIniFile::TSection::AddValue(std::string key, std::string value) {
  // The size before the append is the new pair's position, and the key must be indexed before the
  // next line moves it away. A repeated key overwrites its entry, so the later one wins.
  LastKey[UpperText(key)] = Values.size();
  Values.emplace_back(std::move(key), std::move(value));
}

void TIniFile::TSection::Reindex() {
  LastKey.clear();
  for (size_t i = 0; i < Values.size(); ++i) LastKey[UpperText(Values[i].first)] = i;
}

void TIniFile::Clear() {
  sections_.clear();
  index_.clear();
}

// The pointer leads into sections_, so it holds only until a section is added or erased.
TIniFile::TSection* TIniFile::Find(std::string_view section) {
  auto it = index_.find(UpperText(section));
  return it == index_.end() ? nullptr : &sections_[it->second];
}

const TIniFile::TSection* TIniFile::Find(std::string_view section) const {
  return const_cast<TIniFile*>(this)->Find(section);
}

TIniFile::TSection& TIniFile::FindOrAdd(std::string_view section) {
  // The current size is the position a new section will take; for a known name the map stays as it
  // is and the first spelling is kept.
  auto [it, added] = index_.try_emplace(UpperText(section), sections_.size());
  if (added) sections_.push_back({std::string(section), {}, {}});
  return sections_[it->second];
}

const TIniFile::TKeyValue* TIniFile::LastOf(const TSection& s, std::string_view key) {
  auto it = s.LastKey.find(UpperText(key));
  return it == s.LastKey.end() ? nullptr : &s.Values[it->second];
}

void TIniFile::SetText(std::string_view text) {
  Clear();
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);  // a byte-order mark from an editor
  TSection* current = nullptr;
  size_t pos = 0;
  while (pos < text.size()) {
    // CR LF is seen as two breaks: the empty line between them is skipped, so CR, LF and CR LF all
    // work.
    size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = TrimBlanks(text.substr(pos, end - pos));
    pos = end + 1;
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      const size_t close = line.find(']');
      // Text after the bracket is ignored, and without a bracket the rest of the line is the name:
      // "[Net] x" and "[Net" both give Net.
      const std::string_view name =
          TrimBlanks(close == std::string_view::npos ? line.substr(1) : line.substr(1, close - 1));
      // A repeated header continues the earlier section. The pointer is taken anew here because
      // adding a section may move the others.
      current = &FindOrAdd(name);
      continue;
    }
    // The first "=" divides the line, so "a=b=c" gives key a and value b=c.
    const size_t eq = line.find('=');
    if (current == nullptr || eq == std::string_view::npos) continue;
    const std::string_view key = TrimBlanks(line.substr(0, eq));
    if (key.empty()) continue;
    // Trimming comes before unquoting, so blanks inside the quotes survive.
    current->AddValue(std::string(key), std::string(Unquote(TrimBlanks(line.substr(eq + 1)))));
  }
}

// Comments and passed-over lines were never stored, so loading and saving a file drops them.
std::string TIniFile::GetText() const {
  std::string out;
  for (size_t i = 0; i < sections_.size(); ++i) {
    if (i != 0) out += "\r\n";
    out += "[" + sections_[i].Name + "]\r\n";
    for (const TKeyValue& kv : sections_[i].Values) {
      out += kv.first;
      out += '=';
      out += ValueText(kv.second);
      out += "\r\n";
    }
  }
  return out;
}

bool TIniFile::LoadFromFile(const std::string& fileName) {
  // The name is kept even when the file is missing, so UpdateFile can create it later.
  fileName_ = fileName;
  Clear();
  std::error_code ec;
  // With the error code, a failed check returns false instead of throwing; a folder also counts as
  // no file.
  if (!std::filesystem::is_regular_file(platform::ToOsPath(fileName), ec)) return false;
  TMemoryStream m;
  m.LoadFromFile(fileName);
  SetText(m.View());
  return true;
}

void TIniFile::SaveToFile(const std::string& fileName) const {
  WriteWholeFile(fileName, GetText());
}

std::vector<std::string> TIniFile::ReadSections() const {
  std::vector<std::string> names;
  for (const TSection& s : sections_) names.push_back(s.Name);
  return names;
}

std::vector<std::string> TIniFile::ReadSection(std::string_view section) const {
  std::vector<std::string> keys;
  if (const TSection* s = Find(section))
    for (const TKeyValue& kv : s->Values) keys.push_back(kv.first);
  return keys;
}

std::vector<TIniFile::TKeyValue> TIniFile::ReadSectionValues(std::string_view section) const {
  const TSection* s = Find(section);
  return s ? s->Values : std::vector<TKeyValue>{};
}

bool TIniFile::SectionExists(std::string_view section) const { return Find(section) != nullptr; }

bool TIniFile::ValueExists(std::string_view section, std::string_view key) const {
  const TSection* s = Find(section);
  return s != nullptr && LastOf(*s, key) != nullptr;
}

std::string TIniFile::ReadString(std::string_view section, std::string_view key, std::string_view defaultValue) const {
  // A key present with an empty value returns that empty value, not the default.
  if (const TSection* s = Find(section))
    if (const TKeyValue* kv = LastOf(*s, key)) return kv->second;
  return std::string(defaultValue);
}

int32_t TIniFile::ReadInteger(std::string_view section, std::string_view key, int32_t defaultValue) const {
  int32_t v = 0;
  return TryStrToInt(ReadString(section, key, ""), v) ? v : defaultValue;
}

bool TIniFile::ReadBool(std::string_view section, std::string_view key, bool defaultValue) const {
  int32_t v = 0;
  return TryStrToInt(ReadString(section, key, ""), v) ? v != 0 : defaultValue;
}

void TIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  // Checked before FindOrAdd, so a refused write leaves no new empty section behind.
  CheckWritable(section, key, value);
  TSection& s = FindOrAdd(section);
  auto it = s.LastKey.find(UpperText(key));
  // Only the last duplicate changes and the key's spelling stays: a=1, a=2 with 3 written to A
  // becomes a=1, a=3.
  if (it != s.LastKey.end()) s.Values[it->second].second = std::string(value);
  else s.AddValue(std::string(key), std::string(value));
}

void TIniFile::WriteInteger(std::string_view section, std::string_view key, int32_t value) {
  WriteString(section, key, std::to_string(value));
}

void TIniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

void TIniFile::DeleteKey(std::string_view section, std::string_view key) {
  TSection* s = Find(section);
  if (s == nullptr || LastOf(*s, key) == nullptr) return;
  // All duplicates go, as removing only the last would bring an earlier value back. The section
  // stays, even when empty.
  std::erase_if(s->Values, [&](const TKeyValue& kv) { return SameText(kv.first, key); });
  s->Reindex();
}

void TIniFile::EraseSection(std::string_view section) {
  auto it = index_.find(UpperText(section));
  if (it == index_.end()) return;
  sections_.erase(sections_.begin() + static_cast<std::ptrdiff_t>(it->second));
  // Later sections have moved down by one: after B is erased from A, B, C, section C sits at 1
  // instead of 2.
  index_.clear();
  for (size_t i = 0; i < sections_.size(); ++i) index_.emplace(UpperText(sections_[i].Name), i);
}

}  // namespace kx
