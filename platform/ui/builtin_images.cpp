/*
 * Maps image names to PNG bytes already present in memory. Registration, removal and look-up all
 * pass the name through Key, so they agree whatever its letter case, while the entry keeps the
 * spelling it was registered with for listing. Only pointers are stored, and decoding happens on
 * each load.
 */
#include "platform/ui/builtin_images.h"

#include <algorithm>
#include <cctype>
#include <map>

namespace kx::platform {
namespace {

struct TEntry {
  std::string name;
  const unsigned char* begin;
  const unsigned char* end;
};

std::string Key(std::string_view name) {
  std::string k(name);
  for (auto& c : k) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return k;
}

std::map<std::string, TEntry>& Table() {
  // Built on first use, so a registration from another file's static initialiser finds it ready.
  static std::map<std::string, TEntry> table;
  return table;
}

}  // namespace

void RegisterBuiltinImage(std::string_view name, const unsigned char* begin, const unsigned char* end) {
  if (!begin || end < begin) throw EUiError("RegisterBuiltinImage: bad range");
  Table()[Key(name)] = TEntry{std::string(name), begin, end};
}

void UnregisterBuiltinImage(std::string_view name) { Table().erase(Key(name)); }

std::span<const unsigned char> FindBuiltinImage(std::string_view name) {
  auto& t = Table();
  auto it = t.find(Key(name));
  if (it == t.end()) return {};
  return {it->second.begin, static_cast<size_t>(it->second.end - it->second.begin)};
}

bool LoadBuiltinImage(std::string_view name, TBitmap& out) {
  const auto bytes = FindBuiltinImage(name);
  // A range with begin equal to end can be registered, but it loads as if absent.
  if (bytes.empty()) return false;
  out.LoadFromPngBytes(bytes.data(), bytes.size());
  return true;
}

std::vector<std::string> BuiltinImageNames() {
  std::vector<std::string> names;
  for (auto& [k, e] : Table()) names.push_back(e.name);
  return names;  // the map is ordered by the lower-case key
}

}  // namespace kx::platform
