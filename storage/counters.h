#pragma once
// TCounter: a named statistics counter whose value changes only by interlocked operations, so any
// thread may change it. Flags: 4 loads the value from an ini source at creation, 8 saves it when the
// counter is destroyed through DestroyToIni or DestroyToFile.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace kx {

class TIniFile;

inline constexpr uint8_t kCounterLoadAtCreation = 4;
inline constexpr uint8_t kCounterSaveAtDestruction = 8;

class TCounter {
 public:
  // With flag 4 the value is read from the ini source under the section and the name; a failed read
  // or conversion leaves the value given.
  TCounter(uint8_t flags, const std::string& section, const TIniFile* ini, int32_t value, std::string name);
  virtual ~TCounter() = default;
  TCounter(const TCounter&) = delete;
  TCounter& operator=(const TCounter&) = delete;

  virtual int32_t GetValue() const { return value_.load(); }
  // Each returns the old value.
  virtual int32_t SetValue(int32_t v) { return value_.exchange(v); }
  virtual int32_t AddValue(int32_t n) { return value_.fetch_add(n); }
  virtual int32_t SubValue(int32_t n) { return value_.fetch_sub(n); }
  // "%s = %d" with the name and the value.
  virtual std::string ToText() const;
  // The ends of a counter that keeps its value: with flag 8 the value is written as decimal text under
  // the section and the name, or as 4 little-endian bytes at the offset of the file (when positioning
  // there succeeds). The owner frees the counter afterwards.
  virtual void DestroyToIni(TIniFile& ini, const std::string& section);
  virtual void DestroyToFile(const std::string& fileName, int64_t offset);

  const std::string& Name() const { return name_; }
  uint8_t Flags() const { return flags_; }

 private:
  std::string name_;
  std::atomic<int32_t> value_;
  uint8_t flags_;
};

// A counter with flags 0.
std::unique_ptr<TCounter> NewCounter(const std::string& name, const std::string& section, int32_t value);

}  // namespace kx
