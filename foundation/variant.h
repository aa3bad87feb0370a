#pragma once
// TKxVariant: the small tagged value the keepers read and write (index keepers over records, XML
// keepers over documents). It holds one of a few kinds; a keeper that meets a kind it does not store
// raises CaseOutOfRange with its own text.
//
// Kinds: empty (no value), integer (64-bit), floating (double), date (a day number as double, days from
// 30.12.1899 with the time as the fraction), text (Windows-1251 bytes) and boolean. Text is the "OLE
// string" of the stored tables; there is no other string kind.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace kx {

enum class TVariantKind : uint8_t { Empty, Integer, Floating, Date, Text, Boolean };

class TKxVariant {
 public:
  TKxVariant() = default;
  TKxVariant(int v) : Kind_(TVariantKind::Integer), Value_(int64_t(v)) {}
  TKxVariant(int64_t v) : Kind_(TVariantKind::Integer), Value_(v) {}
  TKxVariant(double v) : Kind_(TVariantKind::Floating), Value_(v) {}
  TKxVariant(bool v) : Kind_(TVariantKind::Boolean), Value_(v) {}
  TKxVariant(std::string v) : Kind_(TVariantKind::Text), Value_(std::move(v)) {}
  TKxVariant(std::string_view v) : TKxVariant(std::string(v)) {}
  TKxVariant(const char* v) : TKxVariant(std::string(v)) {}
  static TKxVariant FromDate(double dayNumber) {
    TKxVariant r(dayNumber);
    r.Kind_ = TVariantKind::Date;
    return r;
  }

  TVariantKind Kind() const { return Kind_; }
  bool IsEmpty() const { return Kind_ == TVariantKind::Empty; }

  // Each accessor expects its kind; another kind raises EKxException "Несовпадение типов".
  int64_t AsInteger() const;
  double AsFloat() const;  // floating or date
  bool AsBoolean() const;
  const std::string& AsText() const;

  bool operator==(const TKxVariant& other) const = default;

 private:
  TVariantKind Kind_ = TVariantKind::Empty;
  std::variant<std::monostate, int64_t, double, bool, std::string> Value_;
};

}  // namespace kx
