// Ini texts and the configuration sources built on them. The input is read as an ini text; what was read
// is written back and read again: the same sections and keys in the same order, and the same values
// (except values the forgiving reader changes on purpose: blanks and quotes at either end). Then the
// input is filed as "kestrovane.ini" and its second half as "config.ini", loaded through the
// configuration sources, and every key must answer the value of the later source that defines it.
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/config.h"
#include "foundation/ini_file.h"
#include "fuzz/fuzz_support.h"

using namespace kx;

namespace {

bool Fragile(const std::string& v) {
  if (v.empty()) return false;
  auto edge = [](unsigned char c) { return c <= ' ' || c == '"' || c == '\''; };
  return edge(static_cast<unsigned char>(v.front())) || edge(static_cast<unsigned char>(v.back()));
}

}  // namespace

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
      if (!Fragile(a[i].second)) KX_FUZZ_CHECK(a[i].second == b[i].second);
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
