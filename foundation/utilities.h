#pragma once
// Small services many parts share: colour arithmetic, a buffer checksum and comparisons, GUIDs and their
// texts, tick differences, process priority, substring masks and the file-mask rule for regular
// expressions, and two tiny holders (TLocker, TAutoBuffer). The desktop questions (mouse, keys, screen,
// clipboard) are in controls/desktop.h, above the layers that never talk to the user.
// Nothing here keeps shared state; TLocker and TAutoBuffer serve one thread.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/color.h"

namespace kx {

// ---- Colours --------------------------------------------------------------------------------------
// One set for every layer (platform/color.h): the colour type, its byte helpers and the arithmetic.
using platform::BlendColors;
using platform::ClampByte;
using platform::ColorToRGB24;
using platform::GetBValue;
using platform::GetColorBrightness;
using platform::GetGValue;
using platform::GetRValue;
using platform::HLSToRGB;
using platform::MakeRGBTriple;
using platform::MixColors;
using platform::RGB;
using platform::ShiftColor;
using platform::TColor;
using platform::TRGBBytes;
using platform::TRGBTriple;
// Hue, lightness and saturation, each 0..255, as a colour (HLSToRGB's bytes).
inline TColor HLSToColor(uint8_t hue, uint8_t lightness, uint8_t saturation) {
  const TRGBBytes c = HLSToRGB(hue, lightness, saturation);
  return RGB(c.Red, c.Green, c.Blue);
}

// ---- Numbers --------------------------------------------------------------------------------------
// The divisor of the absolute values; when either is 0, their sum.
int64_t GreatestCommonDivisor(int64_t a, int64_t b);
// a × b div divisor; 0 when either argument is 0.
int64_t LeastCommonMultiple(int64_t a, int64_t b);

// ---- Bytes ----------------------------------------------------------------------------------------
// The difference of the first differing bytes (as unsigned); when one range is a prefix of the other,
// 1 when the first is longer, −1 when it is shorter, 0 when they are equal.
int CompareBuffers(std::span<const uint8_t> a, std::span<const uint8_t> b);
int CompareBuffers(std::string_view a, std::string_view b);
bool AllBytesEqual(std::span<const uint8_t> bytes, uint8_t value);
// For each byte: XOR it into the low byte of the accumulator, then rotate the accumulator left by one
// bit. Never 0 (a result of 0 is returned as 1), so 0 can mean "no checksum".
uint32_t ComputeBufferChecksum(std::span<const uint8_t> bytes);
uint32_t ComputeBufferChecksum(std::string_view bytes);

// ---- GUIDs ----------------------------------------------------------------------------------------
// 16 bytes in memory order. The braced text reads the first 4 bytes, then two pairs, as little-endian
// numbers (the usual "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" form); the hex text is the 16 bytes as
// they lie.
struct TGUID {
  uint8_t Bytes[16] = {};
  bool operator==(const TGUID&) const = default;
};

TGUID NewGUID();
inline bool GUIDsEqual(const TGUID& a, const TGUID& b) { return a == b; }
bool IsNullGUID(const TGUID& g);
inline void ClearGUID(TGUID& g) { g = TGUID{}; }
// 32 upper-case hexadecimal digits of the 16 bytes in memory order.
std::string GUIDToHex(const TGUID& g);
std::string NewGUIDHex();
// 32 hexadecimal digits (either case) to the 16 bytes; any other text raises EKxException.
TGUID HexToGUID(std::string_view hex);
// The braced text form, upper-case.
std::string GUIDToString(const TGUID& g);
std::string NewGUIDString();
// The braced text form back to a GUID; any other text raises EKxException.
TGUID StringToGUID(std::string_view text);

// ---- Time -----------------------------------------------------------------------------------------
// Milliseconds from an earlier to a later reading of the 32-bit tick counter, also across its wrap.
inline constexpr uint32_t TickDiff(uint32_t earlier, uint32_t later) { return later - earlier; }

// ---- Process ----------------------------------------------------------------------------------------
// Level 0 normal, 1 above normal, 2 high, 3 realtime, −1 below normal, −2 idle. Another level raises
// std::invalid_argument "Неверный приоритет" (a caller's fault); a refusal of the system raises
// EKxException with the system's text.
void SetProcessPriority(int level);
int GetWindowsMajorVersion();
// The name of the logged-on user, at most 99 characters.
std::string GetCurrentUserName();
// "Win32: " and the system's text for the last error (errno) with trailing blanks cut; empty when the
// last error is 0.
std::string GetLastErrorText();

// A method reference: code and object.
struct TMethod {
  const void* Code = nullptr;
  const void* Data = nullptr;
};
inline bool SameMethod(const TMethod& a, const TMethod& b) { return a.Code == b.Code && a.Data == b.Data; }

// ---- Masks ----------------------------------------------------------------------------------------
// A mask of parts joined by "*": a text matches when every part occurs in it, case ignored, in any order.
class TTextMaskMatch {
 public:
  TTextMaskMatch() = default;
  explicit TTextMaskMatch(std::string_view mask) : mask_(mask) {}
  void SetMask(std::string_view mask);
  const std::string& Mask() const { return mask_; }
  bool Matches(std::string_view text);

 private:
  std::string mask_;
  std::vector<std::string> parts_;
  std::vector<bool> found_;
  bool built_ = false;
};

// File mask to a case-insensitive regular expression: "(?i)^", then each Latin letter and digit as
// itself, "*" as ".*", and every other character escaped with a backslash (so "?" and "." match
// themselves). Callers append "$" when the whole name must match.
std::string WildcardToRegExpr(std::string_view mask);

// ---- Holders ----------------------------------------------------------------------------------------
class TLocker {
 public:
  void Lock() { ++counter_; }
  void Unlock() { --counter_; }
  bool IsLocked() const { return counter_ > 0; }
  int32_t Counter() const { return counter_; }

 private:
  int32_t counter_ = 0;
};

class TAutoBuffer {
 public:
  TAutoBuffer() = default;
  ~TAutoBuffer();
  TAutoBuffer(const TAutoBuffer&) = delete;
  TAutoBuffer& operator=(const TAutoBuffer&) = delete;

  // 0 frees the block; otherwise resizes it (bytes past the old size undefined) or, when there is no
  // block, makes a zero-filled one. A negative size raises EKxException.
  void SetSize(int32_t size);
  // Grows the block to size when it is smaller.
  void EnsureSize(int32_t size) {
    if (size > size_) SetSize(size);
  }
  uint8_t* Memory() { return memory_; }
  const uint8_t* Memory() const { return memory_; }
  int32_t Size() const { return size_; }

 private:
  uint8_t* memory_ = nullptr;
  int32_t size_ = 0;
};

}  // namespace kx
