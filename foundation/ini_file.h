#pragma once
// Ini texts: lines "[Section]" and "Key=Value", read and written by our own code. Section and key names
// are matched without regard to case (Windows-1251 letters); the text is Windows-1251 bytes.
//
// Reading is forgiving, as the platform's profile readers are: blanks around names and values are
// dropped, a value in matching double or single quotes loses the quotes, lines starting with ";" are
// comments, and lines that are neither a section nor "name=value" (or that come before the first
// section, or have an empty name) are passed over. A key met twice in a section is kept twice, in order;
// ReadString answers the later one. Writing produces "[Section]" and "Key=Value" lines with CR LF; a
// value with blanks at either end, or wrapped in a pair of quotes, is written inside double quotes so
// that it reads back as it was.
//
// Names that would read back as something else are refused before anything changes (the texts come
// from users and peers): a section name with "]", a line break or blanks at either end; a key that is
// empty, holds "=" or a line break, starts with "[" or ";", or has blanks at either end; a value with a
// line break. Every string the writer accepts reads back the same from GetText.
//
// Sections and keys are found through an index by their upper-cased names, so loading a text and every
// lookup cost no more than the names involved. One thread at a time.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kx {

class TIniFile {
 public:
  using TKeyValue = std::pair<std::string, std::string>;

  TIniFile() = default;
  // Loads the file when it exists (a missing file gives an empty ini).
  explicit TIniFile(std::string fileName);

  const std::string& FileName() const { return fileName_; }
  // Replaces the contents with an ini text.
  void SetText(std::string_view text);
  std::string GetText() const;
  // False (and an empty ini) when the file does not exist; raises EFOpenError when it cannot be read.
  bool LoadFromFile(const std::string& fileName);
  // Writes the whole ini to the file (raises EFCreateError / EWriteError on failure).
  void SaveToFile(const std::string& fileName) const;
  // Writes to the file it was loaded from.
  void UpdateFile() const { SaveToFile(fileName_); }

  // Names as they are spelled in the text, in order.
  std::vector<std::string> ReadSections() const;
  std::vector<std::string> ReadSection(std::string_view section) const;
  std::vector<TKeyValue> ReadSectionValues(std::string_view section) const;
  bool SectionExists(std::string_view section) const;
  bool ValueExists(std::string_view section, std::string_view key) const;

  std::string ReadString(std::string_view section, std::string_view key, std::string_view defaultValue) const;
  // A missing key or a text that is not a whole number gives the default.
  int32_t ReadInteger(std::string_view section, std::string_view key, int32_t defaultValue) const;
  // "0" is false, any other number true; a missing key or another text gives the default.
  bool ReadBool(std::string_view section, std::string_view key, bool defaultValue) const;

  // Replaces the key's (last) value or appends the key, and the section when missing. Raises
  // "Недопустимое имя раздела ini-файла", "Недопустимый ключ ini-файла" or "Недопустимое значение
  // ini-файла" for a name or value that would not read back the same (nothing is changed then).
  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  void WriteInteger(std::string_view section, std::string_view key, int32_t value);
  void WriteBool(std::string_view section, std::string_view key, bool value);
  void DeleteKey(std::string_view section, std::string_view key);
  void EraseSection(std::string_view section);
  void Clear();

 private:
  struct TSection {
    std::string Name;
    std::vector<TKeyValue> Values;
    std::unordered_map<std::string, size_t> LastKey;  // upper-cased key -> index of its last value
    void AddValue(std::string key, std::string value);
    void Reindex();
  };
  TSection* Find(std::string_view section);
  const TSection* Find(std::string_view section) const;
  TSection& FindOrAdd(std::string_view section);
  static const TKeyValue* LastOf(const TSection& s, std::string_view key);

  std::string fileName_;
  std::vector<TSection> sections_;
  std::unordered_map<std::string, size_t> index_;  // upper-cased section name -> index in sections_
};

}  // namespace kx
