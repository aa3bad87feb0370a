#pragma once
// Format strings in the style the system's messages are written in: "%s", "%d", "%5.2f", "%x", "%0:s",
// "%-10s", "%*d", "%%". Numbers never pass through the C locale: the decimal separator is ",".
// %x prints upper-case digits; %f, %n and %m default to 2 decimals, %e and %g to 15 significant digits.
// An argument of the wrong kind for its specifier, or a missing argument, raises EKxException.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace kx {

class TFormatArg {
 public:
  enum class Kind { Int, UInt, Float, Str, Ptr };
  TFormatArg(int v) : kind_(Kind::Int), i_(v), wide_(false) {}
  TFormatArg(long v) : kind_(Kind::Int), i_(v), wide_(true) {}
  TFormatArg(long long v) : kind_(Kind::Int), i_(v), wide_(true) {}
  TFormatArg(unsigned v) : kind_(Kind::UInt), u_(v), wide_(false) {}
  TFormatArg(unsigned long v) : kind_(Kind::UInt), u_(v), wide_(true) {}
  TFormatArg(unsigned long long v) : kind_(Kind::UInt), u_(v), wide_(true) {}
  TFormatArg(short v) : TFormatArg(static_cast<int>(v)) {}
  TFormatArg(unsigned short v) : TFormatArg(static_cast<unsigned>(v)) {}
  TFormatArg(signed char v) : TFormatArg(static_cast<int>(v)) {}
  TFormatArg(unsigned char v) : TFormatArg(static_cast<unsigned>(v)) {}
  TFormatArg(bool v) : TFormatArg(static_cast<int>(v)) {}
  TFormatArg(char c) : kind_(Kind::Str), s_(&c_, 1), c_(c) {}
  TFormatArg(double v) : kind_(Kind::Float), f_(v) {}
  TFormatArg(long double v) : kind_(Kind::Float), f_(v) {}
  TFormatArg(const char* s) : kind_(Kind::Str), s_(s ? std::string_view(s) : std::string_view()) {}
  TFormatArg(std::string_view s) : kind_(Kind::Str), s_(s) {}
  TFormatArg(const std::string& s) : kind_(Kind::Str), s_(s) {}
  TFormatArg(const void* p) : kind_(Kind::Ptr), p_(p) {}

  TFormatArg(const TFormatArg& o) { *this = o; }
  TFormatArg& operator=(const TFormatArg& o) {
    kind_ = o.kind_; i_ = o.i_; u_ = o.u_; f_ = o.f_; p_ = o.p_; wide_ = o.wide_; c_ = o.c_;
    s_ = (o.s_.data() == &o.c_) ? std::string_view(&c_, 1) : o.s_;
    return *this;
  }

  Kind kind() const { return kind_; }
  long long AsInt() const { return i_; }
  unsigned long long AsUInt() const { return u_; }
  long double AsFloat() const { return f_; }
  std::string_view AsStr() const { return s_; }
  const void* AsPtr() const { return p_; }
  bool IsWide() const { return wide_; }

 private:
  Kind kind_ = Kind::Int;
  long long i_ = 0;
  unsigned long long u_ = 0;
  long double f_ = 0;
  std::string_view s_;
  const void* p_ = nullptr;
  bool wide_ = false;
  char c_ = 0;
};

// Formats the arguments into the format string.
std::string Format(std::string_view fmt, std::initializer_list<TFormatArg> args);

// Fixed-point text of a number with the system's decimal separator, `decimals` digits after it.
std::string FloatToFixed(long double v, int decimals);

}  // namespace kx
