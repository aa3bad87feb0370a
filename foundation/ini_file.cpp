#include "foundation/ini_file.h"

#include <filesystem>

#include "foundation/conversion.h"
#include "foundation/file_services.h"
#include "foundation/streams.h"
#include "foundation/string_tools.h"
#include "platform/file_io.h"

namespace kx {

namespace {

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
  return s;
}

std::string_view Unquote(std::string_view v) {
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) return v.substr(1, v.size() - 2);
  return v;
}

}  // namespace

TIniFile::TIniFile(std::string fileName) : fileName_(std::move(fileName)) { LoadFromFile(fileName_); }

TIniFile::TSection* TIniFile::Find(std::string_view section) {
  for (TSection& s : sections_)
    if (SameText(s.Name, section)) return &s;
  return nullptr;
}

const TIniFile::TSection* TIniFile::Find(std::string_view section) const {
  return const_cast<TIniFile*>(this)->Find(section);
}

const TIniFile::TKeyValue* TIniFile::LastOf(const TSection& s, std::string_view key) {
  for (auto it = s.Values.rbegin(); it != s.Values.rend(); ++it)
    if (SameText(it->first, key)) return &*it;
  return nullptr;
}

void TIniFile::SetText(std::string_view text) {
  sections_.clear();
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);  // a byte-order mark from an editor
  TSection* current = nullptr;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = TrimBlanks(text.substr(pos, end - pos));
    pos = end + 1;
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      const size_t close = line.find(']');
      const std::string_view name =
          TrimBlanks(close == std::string_view::npos ? line.substr(1) : line.substr(1, close - 1));
      current = Find(name);
      if (current == nullptr) {
        sections_.push_back({std::string(name), {}});
        current = &sections_.back();
      }
      continue;
    }
    const size_t eq = line.find('=');
    if (current == nullptr || eq == std::string_view::npos) continue;
    const std::string_view key = TrimBlanks(line.substr(0, eq));
    if (key.empty()) continue;
    current->Values.emplace_back(std::string(key), std::string(Unquote(TrimBlanks(line.substr(eq + 1)))));
  }
}

std::string TIniFile::GetText() const {
  std::string out;
  for (size_t i = 0; i < sections_.size(); ++i) {
    if (i != 0) out += "\r\n";
    out += "[" + sections_[i].Name + "]\r\n";
    for (const TKeyValue& kv : sections_[i].Values) out += kv.first + "=" + kv.second + "\r\n";
  }
  return out;
}

bool TIniFile::LoadFromFile(const std::string& fileName) {
  fileName_ = fileName;
  sections_.clear();
  std::error_code ec;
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
  TSection* s = Find(section);
  if (s == nullptr) {
    sections_.push_back({std::string(section), {}});
    s = &sections_.back();
  }
  for (auto it = s->Values.rbegin(); it != s->Values.rend(); ++it)
    if (SameText(it->first, key)) {
      it->second = std::string(value);
      return;
    }
  s->Values.emplace_back(std::string(key), std::string(value));
}

void TIniFile::WriteInteger(std::string_view section, std::string_view key, int32_t value) {
  WriteString(section, key, std::to_string(value));
}

void TIniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

void TIniFile::DeleteKey(std::string_view section, std::string_view key) {
  if (TSection* s = Find(section))
    std::erase_if(s->Values, [&](const TKeyValue& kv) { return SameText(kv.first, key); });
}

void TIniFile::EraseSection(std::string_view section) {
  std::erase_if(sections_, [&](const TSection& s) { return SameText(s.Name, section); });
}

}  // namespace kx
