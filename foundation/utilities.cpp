/*
 * Implements small independent helpers for numbers, byte ranges, GUIDs, the process, text masks
 * and a raw memory block. The free functions keep no state between calls. The GUID functions share
 * one pair of hexadecimal helpers, with the byte order given by each caller, so the plain and the
 * braced text differ only in that order. TTextMaskMatch and TAutoBuffer do hold state: the first
 * splits its mask on first use, the second owns a malloc-family block.
 */
#include "foundation/utilities.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <new>
#include <stdexcept>

#include "foundation/errors.h"
#include "platform/collation.h"
#include "platform/file_io.h"
#include "platform/system_info.h"

namespace kx {

// ---- Numbers --------------------------------------------------------------------------------------

int64_t GreatestCommonDivisor(int64_t a, int64_t b) {
  a = a < 0 ? -a : a;
  b = b < 0 ? -b : b;
  if (a == 0 || b == 0) return a + b;
  // For 12 and 18 the pair runs (12, 18), (18, 12), (12, 6), (6, 0) and gives 6; a smaller first
  // number is merely swapped by the first round.
  while (b != 0) {  // Euclid's remainders: the result of repeated subtraction, without its slowness
    const int64_t t = a % b;
    a = b;
    b = t;
  }
  return a;
}

int64_t LeastCommonMultiple(int64_t a, int64_t b) {
  if (a == 0 || b == 0) return 0;
  // The product is formed before the division, so it has to fit in 64 bits. The divisor is
  // positive, so the sign of the product stays: 4 and -6 give -24 / 2 = -12.
  return a * b / GreatestCommonDivisor(a, b);
}

// ---- Bytes ----------------------------------------------------------------------------------------

int CompareBuffers(std::span<const uint8_t> a, std::span<const uint8_t> b) {
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  // The result can be any value from -255 to 255, so callers should test its sign and not compare
  // with 1 or -1.
  for (std::size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return static_cast<int>(a[i]) - static_cast<int>(b[i]);
  if (a.size() == b.size()) return 0;
  return a.size() > b.size() ? 1 : -1;
}

// Goes through unsigned bytes, so Windows-1251 letters from 0x80 up rank above ASCII even where
// char is signed.
int CompareBuffers(std::string_view a, std::string_view b) {
  return CompareBuffers(std::span(reinterpret_cast<const uint8_t*>(a.data()), a.size()),
                        std::span(reinterpret_cast<const uint8_t*>(b.data()), b.size()));
}

bool AllBytesEqual(std::span<const uint8_t> bytes, uint8_t value) {
  for (uint8_t b : bytes)
    if (b != value) return false;
  return true;
}

uint32_t ComputeBufferChecksum(std::span<const uint8_t> bytes) {
  uint32_t acc = 0;
  for (uint8_t b : bytes) {
    acc ^= b;
    // The rotation makes the order of bytes count. Bytes 1, 2 give 1, rotated to 2, then 2 XOR 2 =
    // 0, which is returned as 1; bytes 2, 1 give 4, then 5, rotated to 10. Empty input also
    // returns 1.
    acc = (acc << 1) | (acc >> 31);
  }
  return acc == 0 ? 1 : acc;
}

uint32_t ComputeBufferChecksum(std::string_view bytes) {
  return ComputeBufferChecksum(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

// ---- GUIDs ----------------------------------------------------------------------------------------

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

void AppendHexByte(std::string& s, uint8_t b) {
  s += kHexDigits[b >> 4];
  s += kHexDigits[b & 0xF];
}

[[noreturn]] void RaiseBadGuidText(std::string_view text) {
  RaiseKxErrorFmt("Неверная запись GUID '%s'"_cp, {text});
}

// Reads `count` bytes written as hexadecimal digit pairs at text[pos], into out in the given order.
bool ReadHexBytes(std::string_view text, std::size_t pos, std::initializer_list<int> order, TGUID& out) {
  // The first digit pair goes to the first index in order, the second to the next, and so on. On
  // failure out may be partly filled, which is harmless to the callers here because they raise and
  // drop it.
  for (int index : order) {
    if (pos + 2 > text.size()) return false;
    const int hi = HexValue(text[pos]), lo = HexValue(text[pos + 1]);
    if (hi < 0 || lo < 0) return false;
    out.Bytes[index] = static_cast<uint8_t>(hi * 16 + lo);
    pos += 2;
  }
  return true;
}

}  // namespace

TGUID NewGUID() {
  TGUID g;
  if (!platform::RandomBytes(g.Bytes, sizeof g.Bytes))
    RaiseKxErrorFmt("Не удалось создать GUID: %s"_cp, {platform::LastOsErrorText()});
  // Keeps the low half of the byte and sets the high half to 4, so 0xAB becomes 0x4B. The braced
  // text prints byte 7 first in its third group, which therefore starts with 4.
  g.Bytes[7] = static_cast<uint8_t>((g.Bytes[7] & 0x0F) | 0x40);  // version 4 (random)
  // Leaves six random bits, so the byte lies between 0x80 and 0xBF and the fourth group starts
  // with 8, 9, A or B.
  g.Bytes[8] = static_cast<uint8_t>((g.Bytes[8] & 0x3F) | 0x80);  // the standard variant
  return g;
}

bool IsNullGUID(const TGUID& g) { return AllBytesEqual(std::span(g.Bytes), 0); }

std::string GUIDToHex(const TGUID& g) {
  std::string s;
  s.reserve(32);
  for (uint8_t b : g.Bytes) AppendHexByte(s, b);
  return s;
}

std::string NewGUIDHex() { return GUIDToHex(NewGUID()); }

TGUID HexToGUID(std::string_view hex) {
  TGUID g;
  // The length test is needed as well, since ReadHexBytes stops after 16 pairs and would ignore
  // extra text.
  if (hex.size() != 32 || !ReadHexBytes(hex, 0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, g))
    RaiseBadGuidText(hex);
  return g;
}

std::string GUIDToString(const TGUID& g) {
  std::string s = "{";
  // The first three groups print their bytes in reverse, low byte last: 78 56 34 12 in memory
  // reads 12345678. The last two groups follow memory order.
  for (int i : {3, 2, 1, 0}) AppendHexByte(s, g.Bytes[i]);
  s += '-';
  for (int i : {5, 4}) AppendHexByte(s, g.Bytes[i]);
  s += '-';
  for (int i : {7, 6}) AppendHexByte(s, g.Bytes[i]);
  s += '-';
  for (int i : {8, 9}) AppendHexByte(s, g.Bytes[i]);
  s += '-';
  for (int i = 10; i < 16; ++i) AppendHexByte(s, g.Bytes[i]);
  s += '}';
  return s;
}

std::string NewGUIDString() { return GUIDToString(NewGUID()); }

TGUID StringToGUID(std::string_view t) {
  TGUID g;
  // The size is tested first so that the fixed indexes after it exist. The groups start at 1, 10,
  // 15, 20 and 25, and their index lists must mirror those in GUIDToString or a round trip would
  // shuffle bytes.
  const bool ok = t.size() == 38 && t[0] == '{' && t[9] == '-' && t[14] == '-' && t[19] == '-' &&
                  t[24] == '-' && t[37] == '}' && ReadHexBytes(t, 1, {3, 2, 1, 0}, g) &&
                  ReadHexBytes(t, 10, {5, 4}, g) && ReadHexBytes(t, 15, {7, 6}, g) &&
                  ReadHexBytes(t, 20, {8, 9}, g) && ReadHexBytes(t, 25, {10, 11, 12, 13, 14, 15}, g);
  if (!ok) RaiseBadGuidText(t);
  return g;
}

// ---- Process ----------------------------------------------------------------------------------------

void SetProcessPriority(int level) {
  platform::TPriorityClass cls;
  switch (level) {
    case 0: cls = platform::TPriorityClass::Normal; break;
    case 1: cls = platform::TPriorityClass::AboveNormal; break;
    case 2: cls = platform::TPriorityClass::High; break;
    case 3: cls = platform::TPriorityClass::Realtime; break;
    case -1: cls = platform::TPriorityClass::BelowNormal; break;
    case -2: cls = platform::TPriorityClass::Idle; break;
    default: throw std::invalid_argument(std::string("Неверный приоритет"_cp));
  }
  // Windows before version 5 lacks the two in-between classes, so levels 1 and -1 fall back to
  // normal there.
  if (GetWindowsMajorVersion() < 5 &&
      (cls == platform::TPriorityClass::AboveNormal || cls == platform::TPriorityClass::BelowNormal))
    cls = platform::TPriorityClass::Normal;
  if (const int err = platform::SetProcessPriorityClass(cls); err != 0)
    RaiseKxError(platform::OsErrorText(err));
}

int GetWindowsMajorVersion() { return platform::WindowsMajorVersion(); }

std::string GetCurrentUserName() {
  std::string n = platform::CurrentUserName();
  if (n.size() > 99) n.resize(99);
  return n;
}

std::string GetLastErrorText() {
  // Copied at once, because later calls may overwrite errno.
  const int err = errno;
  if (err == 0) return {};
  std::string s = "Win32: " + platform::OsErrorText(err);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.pop_back();
  return s;
}

// ---- Masks ----------------------------------------------------------------------------------------

void TTextMaskMatch::SetMask(std::string_view mask) {
  // The same mask again keeps the parts already split; a new one drops them and the next Matches
  // splits afresh.
  if (mask == mask_) return;
  mask_ = mask;
  parts_.clear();
  found_.clear();
  built_ = false;
}

bool TTextMaskMatch::Matches(std::string_view text) {
  if (!built_) {
    std::size_t start = 0;
    // Empty pieces are skipped, so "*ab**Cd" yields the parts "ab" and "cd", and "xCDyAB" matches.
    // An empty mask or a lone "*" yields no parts and matches every text.
    while (start <= mask_.size()) {
      std::size_t star = mask_.find('*', start);
      if (star == std::string::npos) star = mask_.size();
      if (star > start) parts_.push_back(platform::LowerCase1251(std::string_view(mask_).substr(start, star - start)));
      start = star + 1;
    }
    found_.assign(parts_.size(), false);
    built_ = true;
  }
  const std::string lowered = platform::LowerCase1251(text);
  bool all = true;
  for (std::size_t i = 0; i < parts_.size(); ++i) {
    found_[i] = lowered.find(parts_[i]) != std::string::npos;
    all = all && found_[i];
  }
  return all;
}

// "*.txt" becomes "(?i)^.*\.txt", which without an added "$" also accepts "a.txt.bak".
std::string WildcardToRegExpr(std::string_view mask) {
  std::string r = "(?i)^";
  for (char c : mask) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
      r += c;
    } else if (c == '*') {
      r += ".*";
    } else {
      r += '\\';
      r += c;
    }
  }
  return r;
}

// ---- Holders ----------------------------------------------------------------------------------------

TAutoBuffer::~TAutoBuffer() { std::free(memory_); }

void TAutoBuffer::SetSize(int32_t size) {
  if (size < 0) RaiseKxErrorFmt("Недопустимый размер буфера %d"_cp, {size});
  // Zero is handled apart because realloc with size 0 may return null, which would look like a
  // failure below. With memory_ reset, the next non-zero size gets a zero-filled block again.
  if (size == 0) {
    std::free(memory_);
    memory_ = nullptr;
    size_ = 0;
    return;
  }
  void* p = memory_ == nullptr ? std::calloc(static_cast<std::size_t>(size), 1)
                               : std::realloc(memory_, static_cast<std::size_t>(size));
  // memory_ is not yet changed here, so when realloc fails the old block and size remain valid and
  // the destructor still frees them.
  if (p == nullptr) throw std::bad_alloc();
  memory_ = static_cast<uint8_t*>(p);
  size_ = size;
}

}  // namespace kx
