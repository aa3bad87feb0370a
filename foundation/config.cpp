/*
 * Merges settings from an ini text kept in the registry and from two ini files into one map keyed
 * by upper-case "SECTION\KEY", where the higher source number wins. The global configuration is
 * built by the first load or lookup, under one mutex, and stays cached until FreeAppConfig.
 * TConfigStore reads and writes single cells under a registry key, and the registry source gets
 * its ini text through it.
 */
#include "foundation/config.h"
#include "foundation/config_sources.h"

#include <mutex>

#include "foundation/conversion.h"
#include "foundation/string_tools.h"
#include "foundation/file_services.h"

namespace kx {

// ---------------------------------------------------------------------------------------------------
// Values

std::string TACValue::GetString(std::string_view defaultValue) const {
  return IsEmpty() ? std::string(defaultValue) : Value;
}

int32_t TACValue::GetInt(int32_t defaultValue) const { return IsEmpty() ? defaultValue : StrToInt(Value); }

bool TACValue::GetBool(bool defaultValue) const { return IsEmpty() ? defaultValue : TextToBool(Value); }

void TACValueList::Add(TACValue value) {
  std::string key = UpperText(value.Key);
  auto it = values_.find(key);
  if (it != values_.end()) {
    // An equal or higher Source replaces the stored value, a lower one is dropped. A value from
    // source 3 therefore survives a later one from source 2, whatever the loading order.
    if (it->second.Source > value.Source) return;
    it->second = std::move(value);
  } else {
    values_.emplace(std::move(key), std::move(value));
  }
}

// The key is compared as given, so the caller must upper-case it first, as GetValue does.
const TACValue* TACValueList::Find(const std::string& upperKey) const {
  auto it = values_.find(upperKey);
  return it == values_.end() ? nullptr : &it->second;
}

// ---------------------------------------------------------------------------------------------------
// Sources

void TACSourceIniFileCustom::LoadIni(const TIniFile& ini) {
  // The section and key are joined with a backslash exactly as GetConfigValue joins them; the two
  // forms must stay the same for lookups to match.
  for (const std::string& section : ini.ReadSections())
    for (const auto& [key, value] : ini.ReadSectionValues(section))
      Values->Add(TACValue(Format("%s\\%s", {section, key}), value, Number));
}

void TACSourceRegIniFile::Load() {
  // A closed store adds nothing and raises nothing. Since the result is cached, a configuration
  // loaded before the store opens lacks these values until it is freed and loaded again.
  if (!IsRegistryStoreOpen()) return;
  LoadIni(TKxIniFileOnReg());
}

void TACSourceIniFile::Load() {
  TIniFile ini;
  if (!ini.LoadFromFile(FileName)) return;
  LoadIni(ini);
}

TKxIniFileOnReg::TKxIniFileOnReg() {
  TConfigStore store("IniFile");
  // The cell belongs to the local store and dies with it, so its text is copied out and the cell
  // is not freed here.
  const TCell* cell = store.ReadValue("Text");
  if (cell == nullptr) return;
  if (GetCellType(cell) != CELL_STR) RaiseKxError("Ячейка не является строкой"_cp);
  SetText(ReadStrCell(cell));
}

void TAppConfig::AddSource(std::unique_ptr<TACSourceCustom> source) { sources_.push_back(std::move(source)); }

void TAppConfig::Reload() {
  // Starting from an empty list drops settings that have since vanished from their sources.
  // References returned earlier by GetValue become invalid.
  values_ = std::make_unique<TACValueList>();
  for (auto& source : sources_) {
    source->Values = values_.get();
    source->Load();
  }
}

const TACValue& TAppConfig::GetValue(std::string_view keyText) const {
  if (values_)
    if (const TACValue* v = values_->Find(UpperText(keyText))) return *v;
  return empty_;
}

// ---------------------------------------------------------------------------------------------------
// The global configuration

namespace {

std::mutex gConfigLock;
std::unique_ptr<TAppConfig> gConfig;

// The caller must hold gConfigLock; the mutex is not recursive, so locking it again here would be
// an error.
void LoadLocked() {
  if (gConfig) return;
  auto config = std::make_unique<TAppConfig>();
  config->AddSource(std::make_unique<TACSourceRegIniFile>(1));
  config->AddSource(std::make_unique<TACSourceIniFile>(2, ConfigSourceFileName(2)));
  config->AddSource(std::make_unique<TACSourceIniFile>(3, ConfigSourceFileName(3)));
  config->Reload();  // a failure leaves no configuration: the next lookup starts over
  gConfig = std::move(config);
}

}  // namespace

std::string ConfigSourceFileName(int32_t source) {
  switch (source) {
    case 2: return ExpandFromStartDir("kestrovane.ini");
    case 3: return ExpandFromStartDir("config.ini");
    default: return {};
  }
}

void LoadAppConfig() {
  std::lock_guard lock(gConfigLock);
  LoadLocked();
}

TACValue GetConfigValue(std::string_view section, std::string_view key) {
  std::lock_guard lock(gConfigLock);
  LoadLocked();
  // The value is copied while the lock is held, because FreeAppConfig may destroy the stored one
  // as soon as it is released.
  return gConfig->GetValue(std::string(section) + "\\" + std::string(key));
}

bool IsSecretConfigKey(std::string_view section, std::string_view key) {
  // Section and key are tested as one lower-case string, so a section called "Passwords" makes all
  // its keys secret.
  const std::string name = LowerText(std::string(section) + "\\" + std::string(key));
  return name == "users\\builtinpassword" || name.find("pass") != std::string::npos ||
         name.find("secret") != std::string::npos;
}

void FreeAppConfig() {
  std::lock_guard lock(gConfigLock);
  gConfig.reset();
}

// ---------------------------------------------------------------------------------------------------
// Configuration stores

TConfigStore::~TConfigStore() { FreeCell(last_); }

TKxRegistry& TConfigStore::Key() {
  if (!key_) key_ = std::make_unique<TKxRegistry>("Config\\Store\\" + Name);
  return *key_;
}

const TCell* TConfigStore::ReadValue(std::string_view name) {
  TKxRegistry& key = Key();
  if (!key.ValueExists(name)) return nullptr;
  PCell cell = nullptr;
  // Plain registry strings and integers are wrapped as STR and INT cells, so callers see cells
  // whatever kind was stored.
  switch (key.GetValueKind(name)) {
    case rkBuffer: cell = key.ReadCell(name); break;
    case rkString: cell = MakeStrCell(key.ReadString(name)); break;
    case rkInteger: cell = MakeIntCell(key.ReadInt(name)); break;
    default: RaiseKxError("Недопустимый тип значения"_cp);
  }
  // The old cell is freed only after the new one has been read, so a failed read leaves the
  // previous result valid. A returned pointer lasts until the next read that finds a value, a
  // WriteValue that does so, or the end of the store.
  FreeCell(last_);
  last_ = cell;
  return last_;
}

void TConfigStore::WriteValue(std::string_view name, PCell cell) {
  // Takes the cell over and frees it on every path, written or not. It must not be the pointer
  // ReadValue returned, which the store still owns.
  TCellPtr owned(cell);
  const TCell* stored = ReadValue(name);
  // An unchanged value is not written again; an absent one is written even when the given cell is
  // nullptr.
  if (stored != nullptr && CellsEqual(stored, owned.get())) return;
  Key().WriteCell(name, owned.get());
}

}  // namespace kx
