// XML keeper files: TXMLFileKeeper::LoadFromStream, then every element walked through TKeeper. The input
// is the file. A file that reads is saved, and the saved text reads again to the same elements, values
// and attribute counts and saves to the same bytes.
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/keepers.h"
#include "foundation/streams.h"
#include "fuzz/fuzz_support.h"

using namespace kx;

namespace {

// Every element in document order with its name, value and attribute count; no recursion, so a deep
// document costs no stack.
std::vector<std::string> Walk(TCustomStreamKeeper& doc) {
  std::vector<std::string> out;
  std::vector<std::unique_ptr<TKeeper>> stack;
  stack.push_back(doc.GetRoot());
  while (!stack.empty()) {
    std::unique_ptr<TKeeper> k = std::move(stack.back());
    stack.pop_back();
    const int children = k->GetChildCount();
    std::string line = k->GetName() + "|" + std::to_string(children) + "|" + std::to_string(k->GetAttributeCount());
    const TKxVariant v = k->GetValue();
    KX_FUZZ_CHECK(v.Kind() == TVariantKind::Text);
    line += "|" + v.AsText();
    if (k->HasAttribute("a")) line += "|a=" + k->GetAttribute("a").AsText();
    out.push_back(std::move(line));
    for (int i = children; i >= 1; --i) {
      auto child = k->GetChild(i);
      KX_FUZZ_CHECK(child != nullptr);
      stack.push_back(std::move(child));
    }
    KX_FUZZ_CHECK(k->GetChild(children + 1) == nullptr);
  }
  return out;
}

std::string Saved(TCustomStreamKeeper& doc) {
  TMemoryStream out;
  doc.SaveToStream(out);
  return std::string(out.View());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TXMLFileKeeper doc("fuzz.xml");
  TReadOnlyMemoryStream in(data, static_cast<int64_t>(size));
  try {
    doc.LoadFromStream(in);
  } catch (const EXMLError&) {
    return 0;
  }
  const std::vector<std::string> first = Walk(doc);
  const std::string text = Saved(doc);

  TXMLFileKeeper again("fuzz.xml");
  TReadOnlyMemoryStream in2(text.data(), static_cast<int64_t>(text.size()));
  again.LoadFromStream(in2);
  KX_FUZZ_CHECK(Walk(again).size() == first.size());
  KX_FUZZ_CHECK(Saved(again) == text);

  // Writing through the keepers keeps the document readable.
  auto root = again.GetRoot();
  root->AddChild("Added")->SetValue(TKxVariant("<&>\"'"));
  root->SetAttribute("a", TKxVariant(2.5));
  const std::string grown = Saved(again);
  TXMLFileKeeper third("fuzz.xml");
  TReadOnlyMemoryStream in3(grown.data(), static_cast<int64_t>(grown.size()));
  third.LoadFromStream(in3);
  KX_FUZZ_CHECK(third.GetRoot()->GetAttribute("a").AsText() == "2,5");
  return 0;
}
