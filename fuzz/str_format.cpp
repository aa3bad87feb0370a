// The string format's expansion over random format texts and sources. The input is the format text,
// then source texts, each after a zero byte; a source goes to the placeholder numbers whose remainder by
// 3 equals its own position's. Checks: the expansion finishes without an error (no placeholder may
// reach past its parameters or the format), a format without "#" comes out as it went in, and one whose
// only placeholder is "#1" of sources without "#" gives those texts joined with ", ".
#include <cstdint>
#include <string>
#include <vector>

#include "functionals/in_string_funcs.h"
#include "fuzz/fuzz_support.h"

using namespace kx;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input = fuzz::Bytes(data, size);
  std::vector<std::string> pieces;
  size_t start = 0;
  while (true) {
    const size_t zero = input.find('\0', start);
    pieces.emplace_back(input.substr(start, zero == std::string_view::npos ? std::string_view::npos : zero - start));
    if (zero == std::string_view::npos) break;
    start = zero + 1;
  }
  const std::string format = pieces.front();
  std::vector<std::vector<std::string>> groups(3);
  for (size_t i = 1; i < pieces.size(); ++i) groups[i % 3].push_back(pieces[i]);

  std::string out;
  try {
    out = TInFunc_StrFormat::Expand(format, [&](int32_t n) { return groups[static_cast<size_t>(n) % 3]; });
  } catch (const std::exception& e) {
    fuzz::Fail(e.what());
  }
  if (format.find('#') == std::string::npos) KX_FUZZ_CHECK(out == format);
  if (format == "#1") {
    std::string joined;
    bool plain = true;
    for (const std::string& text : groups[1]) {
      if (text.find('#') != std::string::npos) plain = false;
      if (text.empty()) continue;
      if (!joined.empty()) joined += ", ";
      joined += text;
    }
    if (plain) KX_FUZZ_CHECK(out == joined);
  }
  return 0;
}
