// Ini texts and the configuration sources built on them. The input is read as an ini text; what was read
// is written back and read again: the same sections, keys and values in the same order. A section,
// key and value cut from the input are written: either the writer refuses them and the text stays as
// it was, or they read back the same. Then the input is filed as "kestrovane.ini" and its second half
// as "config.ini", loaded through the configuration sources, and every key must answer the value of the
// later source that defines it.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/config.h"
#include "foundation/errors.h"
#include "foundation/ini_file.h"
#include "fuzz/fuzz_support.h"

using namespace kx;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::WorkFolder();
  const std::string_view text = fuzz::Bytes(data, size);
  TIniFile ini;
  ini.SetText(text);
  TIniFile again;
  again.SetText(ini.GetText());
  const auto sections = ini.ReadSections();
  KX_FUZZ_CHECK(again.ReadSections() == sections);
  for (const std::string& s : sections) {
    KX_FUZZ_CHECK(ini.SectionExists(s));
    const auto a = ini.ReadSectionValues(s);
    const auto b = again.ReadSectionValues(s);
    KX_FUZZ_CHECK(a.size() == b.size());
    for (size_t i = 0; i < a.size(); ++i) {
      KX_FUZZ_CHECK(a[i].first == b[i].first);
      KX_FUZZ_CHECK(a[i].second == b[i].second);
      KX_FUZZ_CHECK(ini.ValueExists(s, a[i].first));
      ini.ReadInteger(s, a[i].first, 0);
      ini.ReadBool(s, a[i].first, false);
    }
  }

  // Writing keeps the ini readable and the written value answers.
  if (!sections.empty()) {
    ini.WriteString(sections.front(), "FuzzKey", "v");
    KX_FUZZ_CHECK(ini.ReadString(sections.front(), "fuzzkey", "") == "v");
    ini.DeleteKey(sections.front(), "FuzzKey");
    ini.EraseSection(sections.back());
  }

  // Names and a value from the input: refused whole, or read back the same.
  {
    const std::string_view section = text.substr(0, std::min<size_t>(text.size(), 6));
    const std::string_view key = text.substr(section.size(), std::min<size_t>(text.size() - section.size(), 6));
    const std::string_view value = text.substr(section.size() + key.size());
    TIniFile written;
    written.SetText(ini.GetText());
    const std::string before = written.GetText();
    bool accepted = true;
    try {
      written.WriteString(section, key, value);
    } catch (const EKxException&) {
      accepted = false;
    }
    if (accepted) {
      TIniFile back;
      back.SetText(written.GetText());
      KX_FUZZ_CHECK(back.ValueExists(section, key));
      KX_FUZZ_CHECK(back.ReadString(section, key, "") == value);
    } else {
      KX_FUZZ_CHECK(written.GetText() == before);
    }
  }

  // The configuration sources.
  const std::string_view second = text.substr(text.size() / 2);
  fuzz::PutFile("kestrovane.ini", text);
  fuzz::PutFile("config.ini", second);
  TAppConfig config;
  config.AddSource(std::make_unique<TACSourceIniFile>(2, "kestrovane.ini"));
  config.AddSource(std::make_unique<TACSourceIniFile>(3, "config.ini"));
  config.Reload();
  TIniFile first, later;
  first.SetText(text);
  later.SetText(second);
  for (const TIniFile* source : {&first, &later})
    for (const std::string& s : source->ReadSections())
      for (const auto& [key, value] : source->ReadSectionValues(s)) {
        // "section\key" is ambiguous when either part holds a backslash.
        if (s.find('\\') != std::string::npos || key.find('\\') != std::string::npos) continue;
        const TACValue& v = config.GetValue(s + "\\" + key);
        KX_FUZZ_CHECK(!v.IsEmpty() || value.empty());
        const bool inLater = later.ValueExists(s, key);
        const std::string expected = inLater ? later.ReadString(s, key, "") : first.ReadString(s, key, "");
        KX_FUZZ_CHECK(v.Value == expected);
        KX_FUZZ_CHECK(v.Source == (inLater ? 3 : 2));
        try {
          v.GetInt(0);
        } catch (const EKxException&) {
        }
        try {
          v.GetBool(false);
        } catch (const EKxException&) {
        }
      }
  return 0;
}
