#pragma once
// The standard conversion error and the integer readers that raise it. Texts that should hold a
// number but do not (a date field, an index value, a configuration number) fail with EConvertError,
// whose message names the text in single quotes.
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/errors.h"

namespace kx {

class EConvertError : public EKxException {
 public:
  using EKxException::EKxException;
};

// Optional blanks in front, an optional sign, decimal digits and nothing else; a value outside the
// type's range or any other text raises EConvertError "'%s' is not a valid integer value".
int32_t StrToInt(std::string_view text);
int64_t StrToInt64(std::string_view text);

// The same rules; false (and `out` untouched) instead of raising.
bool TryStrToInt(std::string_view text, int32_t& out);
bool TryStrToInt64(std::string_view text, int64_t& out);

}  // namespace kx
