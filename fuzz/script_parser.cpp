// The script parser: any bytes, read as Windows-1251 script text in a root with the SYSTEM unit, give a
// tree or an EParse placed inside the text (1..length + 1); a second parse of the same text gives the
// same tree text, or the same error at the same place. Each parse has a throw-away context of its own,
// as the hosts do, so the parse-time effects of USE and FUNC never reach the next one.
#include <cstdint>
#include <memory>
#include <string>

#include "fuzz/fuzz_support.h"
#include "script/function_parser.h"
#include "script/script_root.h"

using namespace kx;

namespace {

// The tree's text, or "!" + the error's message and position.
std::string ParseOnce(TContext* root, std::string_view text) {
  TContext parseContext(root);
  TFunctionParser parser;
  try {
    TValueRef tree(parser.Parse(&parseContext, text));
    KX_FUZZ_CHECK(tree.get() != nullptr);
    return ValueText(tree.get());
  } catch (const EParse& e) {
    KX_FUZZ_CHECK(e.Position >= 1 && e.Position <= static_cast<int64_t>(text.size()) + 1);
    KX_FUZZ_CHECK(e.Text == text);
    return "!" + e.Message + "@" + std::to_string(e.Position);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::unique_ptr<TContext> root = [] {
    InitScriptUnit();
    return CreateSystemRootContext();
  }();
  const std::string_view text = fuzz::Bytes(data, size);
  const std::string first = ParseOnce(root.get(), text);
  KX_FUZZ_CHECK(ParseOnce(root.get(), text) == first);
  return 0;
}
