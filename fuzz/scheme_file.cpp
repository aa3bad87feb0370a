// A ".kxs" scheme file read by the scheme store into a scheme shown in an editor. A refused file
// changes nothing: the shown scheme keeps its id, name and elements. An accepted scheme writes back
// and reads again to the same tree, and deleting each of its elements in turn (relation points take
// their linked points with them, whatever the file links them to) leaves a root without children.
#include <cstdint>
#include <string>

#include "designdialogs/scheme_model.h"
#include "designdialogs/scheme_store.h"
#include "foundation/index_keeper.h"
#include "fuzz/fuzz_support.h"
#include "platform/codepage.h"

using namespace kx;

namespace {

// Everything a file keeps of an element and its subtree, as one comparable text.
void Describe(const TKxSchemeElementCustom& e, std::string& text) {
  text += e.Id + '|' + e.ParentId + '|' + e.Name + '|' + std::to_string(e.GetKind());
  if (e.VisualProps) text += std::to_string(GetCellDataSize(e.VisualProps.get()));
  text += '{';
  for (int32_t i = 1; i <= e.ChildCount(); ++i) Describe(*e.GetChild(i), text);
  text += '}';
}

std::string Describe(const TKxSchemeElementCustom& e) {
  std::string text;
  Describe(e, text);
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::WorkFolder();
  fuzz::PutFile("in.kxs", fuzz::Bytes(data, size));
  TKxschemeStdStore store;
  store.SetFolder(platform::Utf8ToCp1251(fuzz::WorkFolder().string()));
  TKxschemeManager manager;
  auto root = manager.NewSchemeElement("shown");
  manager.PlaceElement(*root, manager.NewTextElement(), nullptr);
  const std::string before = Describe(*root);

  try {
    auto keeper = store.Load("in.kxs");
    root->ReadFrom(store, *keeper);
  } catch (const Exception&) {
    KX_FUZZ_CHECK(Describe(*root) == before);
    return 0;
  }

  // Written back into a keeper (filed too when the top is a scheme element) and read again from it.
  const std::string accepted = Describe(*root);
  auto keeper = TContainerIndexKeeper::CreateNew();
  const std::string name = root->Name;
  root->Name = "out.kxs";
  root->WriteTo(store, *keeper);
  root->Name = name;
  auto again = manager.NewSchemeElement("again");
  again->ReadFrom(store, *keeper);
  again->Name = name;
  KX_FUZZ_CHECK(Describe(*again) == accepted);

  while (root->ChildCount() > 0) manager.DeleteElement(*root, root->GetChild(1));
  KX_FUZZ_CHECK(root->ChildCount() == 0);
  return 0;
}
