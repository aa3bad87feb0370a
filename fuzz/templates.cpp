// Template texts ("masks") and the values put through them. The input is a template text, a line
// feed, then a value text. A template that parses has a kind of 1..3; a value that formats gives a
// text with no empty-position marker left, framed by the template's prefix and suffix; reading that
// text back and formatting the result again stay clean (errors of their own only), and the relation of
// a text to the body names only real body items.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "values/template_internal.h"
#include "values/templates.h"

using namespace kx;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input = fuzz::Bytes(data, size);
  const size_t nl = input.find('\n');
  const std::string_view tmpl = input.substr(0, nl);
  const std::string_view value = nl == std::string_view::npos ? std::string_view() : input.substr(nl + 1);

  int kind = 0;
  try {
    kind = GetMaskKind(tmpl);
  } catch (const EKxException&) {
    return 0;
  }
  KX_FUZZ_CHECK(kind >= mkString && kind <= mkDate);
  std::string prefix, suffix;
  size_t items = 0;
  {
    TMaskLock lock(MaskEngineLock());
    const TMaskTemplate& t = ParseMaskTemplate(tmpl);
    KX_FUZZ_CHECK(t.Kind == kind);
    prefix = t.Prefix;
    suffix = t.Suffix;
    items = t.Items.size();
    for (const TMaskItem& item : t.Items)
      KX_FUZZ_CHECK(item.Pos >= 0 && item.Len >= 1 && static_cast<size_t>(item.Pos + item.Len) <= t.Body.size());
  }

  std::string text(value);
  std::vector<int> relation;
  try {
    if (BuildMaskRelation(tmpl, text, relation)) {
      KX_FUZZ_CHECK(relation.size() == text.size());
      for (int r : relation) KX_FUZZ_CHECK(r >= -1 && r < static_cast<int>(items));
    }
  } catch (const EKxException&) {
  }

  std::string out;
  try {
    FormatValueByMask(value, tmpl, out);
  } catch (const EKxException&) {
    return 0;
  }
  // The empty-position marker is a zero byte: a template text holding zero bytes is not checked for it.
  if (tmpl.find(MaskBlank) == std::string_view::npos) {
    KX_FUZZ_CHECK(out.find(MaskBlank) == std::string::npos);
    KX_FUZZ_CHECK(out.size() >= prefix.size() + suffix.size());
    KX_FUZZ_CHECK(out.compare(0, prefix.size(), prefix) == 0);
    KX_FUZZ_CHECK(out.compare(out.size() - suffix.size(), suffix.size(), suffix) == 0);
  }
  std::string back;
  try {
    ParseValueByMask(out, tmpl, back);
  } catch (const EKxException&) {
    return 0;
  }
  try {
    FormatValueByMask(back, tmpl);
  } catch (const EKxException&) {
  }
  return 0;
}
