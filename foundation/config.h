#pragma once
// Configuration: values looked up by section and key, read once from three sources in order —
// 1. the ini text kept in the registry store (configuration store "IniFile", value "Text"),
// 2. "kestrovane.ini" and 3. "config.ini" in the working folder —
// where a later source overrides an earlier one key by key. Names are matched without regard to case;
// a key present with an empty value counts as set, and only a key missing from every source yields the
// caller's default.
//
// Configuration stores (TConfigStore) are named keys "Config\Store\<name>" of the registry store where
// windows, plugins and controls keep cells between runs.
//
// The global configuration is built on the first lookup (under a lock) and then only read.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/cells.h"
#include "foundation/ini_file.h"
#include "foundation/registry.h"

namespace kx {

// One configuration value: "section\key" as the source spells it, the value text, the source number.
class TACValue {
 public:
  TACValue() = default;
  TACValue(std::string key, std::string value, int32_t source)
      : Key(std::move(key)), Value(std::move(value)), Source(source) {}

  // True only for the empty value that lookups give for a key no source defines.
  bool IsEmpty() const { return Key.empty() && Value.empty(); }
  // The value text; the default only when no source defines the key.
  std::string GetString(std::string_view defaultValue) const;
  // StrToInt of the text (EConvertError for "" or any non-number); the default only when undefined.
  int32_t GetInt(int32_t defaultValue) const;
  // TextToBool of the text ("константа не распознана" otherwise); the default only when undefined.
  bool GetBool(bool defaultValue) const;

  std::string Key;
  std::string Value;
  int32_t Source = 0;
};

// Values by upper-cased key text; a value from a lower-numbered source never replaces one from a
// higher-numbered source.
class TACValueList {
 public:
  void Add(TACValue value);
  // The value under an upper-cased key text, or none.
  const TACValue* Find(const std::string& upperKey) const;
  size_t Count() const { return values_.size(); }

 private:
  std::map<std::string, TACValue> values_;
};

class TACSourceCustom {
 public:
  explicit TACSourceCustom(int32_t number) : Number(number) {}
  virtual ~TACSourceCustom() = default;
  virtual void Load() {}

  int32_t Number;
  TACValueList* Values = nullptr;
};

class TACSourceIniFileCustom : public TACSourceCustom {
 public:
  using TACSourceCustom::TACSourceCustom;

 protected:
  // Adds every key of every section ("section\key", value, this source's number).
  void LoadIni(const TIniFile& ini);
};

// Source 1: the ini text kept in the registry store; skipped while no store is open.
class TACSourceRegIniFile : public TACSourceIniFileCustom {
 public:
  using TACSourceIniFileCustom::TACSourceIniFileCustom;
  void Load() override;
};

// An ini file by name; skipped when the file does not exist.
class TACSourceIniFile : public TACSourceIniFileCustom {
 public:
  TACSourceIniFile(int32_t number, std::string fileName)
      : TACSourceIniFileCustom(number), FileName(std::move(fileName)) {}
  void Load() override;

  std::string FileName;
};

class TAppConfig {
 public:
  void AddSource(std::unique_ptr<TACSourceCustom> source);
  // A fresh value list, loaded by every source in order.
  void Reload();
  // The value of a key text ("section\key", any case), or the shared empty value.
  const TACValue& GetValue(std::string_view keyText) const;

 private:
  std::vector<std::unique_ptr<TACSourceCustom>> sources_;
  std::unique_ptr<TACValueList> values_;
  TACValue empty_;
};

// The ini text of the configuration store "IniFile" (value "Text", a STR cell or a string value),
// in memory. An integer or a cell of another type raises "Ячейка не является строкой"; a missing value
// gives an empty ini.
class TKxIniFileOnReg : public TIniFile {
 public:
  TKxIniFileOnReg();
};

// Builds the global configuration once; later calls do nothing. When building fails the error goes to
// the caller and the next lookup tries again.
void LoadAppConfig();
// The value of section\key (a copy), the empty value when no source defines it.
TACValue GetConfigValue(std::string_view section, std::string_view key);
// Drops the global configuration (unit end; tests), so that the next lookup reads the sources again.
void FreeAppConfig();

// Whether a key holds a secret that must not reach application data: "users\BuiltInPassword" and every
// key whose section or name contains "pass" or "secret" (without regard to case). Lookups themselves
// are not restricted; readers on behalf of application data check the mark.
bool IsSecretConfigKey(std::string_view section, std::string_view key);

// A configuration of its own for a scope (tests): the global configuration is dropped at the start, so
// the first lookup reads the sources as the scope set them up, and again at the end, so nothing of the
// scope's configuration outlives it.
class TScopedConfig {
 public:
  TScopedConfig() { FreeAppConfig(); }
  ~TScopedConfig() { FreeAppConfig(); }
  TScopedConfig(const TScopedConfig&) = delete;
  TScopedConfig& operator=(const TScopedConfig&) = delete;
};

// A configuration store: the registry key "Config\Store\<name>" holding cells.
class TConfigStore {
 public:
  explicit TConfigStore(std::string name) : Name(std::move(name)) {}
  ~TConfigStore();
  TConfigStore(const TConfigStore&) = delete;
  TConfigStore& operator=(const TConfigStore&) = delete;

  // The value as a cell the store keeps (valid until the next read that finds a value, or the store's
  // end): a buffer as the stored cell, a string as a STR cell, an integer as an INT cell. None when no
  // value of that name exists (the previous cell then stays). "Недопустимый тип значения" for another
  // kind. Registry failures come out as ERegistry.
  const TCell* ReadValue(std::string_view name);
  // Writes the cell as a buffer unless the stored value equals it; takes the cell and frees it in
  // every case.
  void WriteValue(std::string_view name, PCell cell);

  const std::string Name;

 private:
  TKxRegistry& Key();

  std::unique_ptr<TKxRegistry> key_;
  PCell last_ = nullptr;
};

}  // namespace kx
