/*
 * Loads a counter's starting value from an ini source and saves its final value to an ini or a
 * binary file, each step depending on its flag.
 */
#include "storage/counters.h"

#include "foundation/format.h"
#include "foundation/ini_file.h"
#include "platform/byte_order.h"
#include "platform/file_io.h"

namespace kx {

TCounter::TCounter(uint8_t flags, const std::string& section, const TIniFile* ini, int32_t value, std::string name)
    : name_(std::move(name)), value_(value), flags_(flags) {
  // Uses name_ because name has been moved from.
  if ((flags & kCounterLoadAtCreation) && ini) value_ = ini->ReadInteger(section, name_, value);
}

std::string TCounter::ToText() const { return Format("%s = %d", {name_, GetValue()}); }

void TCounter::DestroyToIni(TIniFile& ini, const std::string& section) {
  if (flags_ & kCounterSaveAtDestruction) ini.WriteString(section, name_, std::to_string(GetValue()));
}

void TCounter::DestroyToFile(const std::string& fileName, int64_t offset) {
  if (!(flags_ & kCounterSaveAtDestruction)) return;
  platform::FileHandle f;
  // A file that can't be opened is skipped silently, and the value is not saved.
  if (!f.Open(platform::ToOsPath(fileName), platform::FileOpen::ReadWrite)) return;
  if (f.Seek(offset, SEEK_SET) != offset) return;
  uint8_t bytes[4];
  // The cast keeps the bits of negative values: -2 is stored as FE FF FF FF.
  EncodeFixed32(bytes, static_cast<uint32_t>(GetValue()));
  f.Write(bytes, 4);
}

std::unique_ptr<TCounter> NewCounter(const std::string& name, const std::string& section, int32_t value) {
  // With flags 0 and no ini, the section has no effect.
  return std::make_unique<TCounter>(0, section, nullptr, value, name);
}

}  // namespace kx
