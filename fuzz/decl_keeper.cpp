// A declaration read by the declaration keeper from a keeper built from bytes. The input is one
// selector byte and a compact container (a metadata file). The selector picks the format version the
// root record is read as (0 to 3, or as stored) and whether binding drops unbound sockets. A container
// that is not sound is refused by the container check. A declaration that reads writes a record that
// reads again, and writing that gives the same bytes (what was read keeps what it means); a read that
// fails frees everything it read (the leak checker of the fuzz build sees it).
#include <cstdint>
#include <string>

#include "foundation/index_keeper.h"
#include "foundation/obj_container.h"
#include "foundation/obj_maker.h"
#include "foundation/sys_log.h"
#include "fuzz/fuzz_support.h"
#include "objmodel/decl_keeper.h"
#include "objmodel/declaration.h"
#include "objmodel/func_manager.h"
#include "platform/ui_services.h"

using namespace kx;

namespace {

std::string WriteCompact(const TDeclaration& d) {
  auto keeper = TContainerIndexKeeper::CreateNew();
  TomDeclarationKeeper().Write(d, *keeper);
  TCellPtr raw(keeper->ExtractObject());
  TCellPtr compact(CompactObjectCopy(raw.get()));
  return std::string(fuzz::CellBytes(compact.get()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    SetLogSink(nullptr);  // the reader logs every finding; the fuzzer needs none of it
    TFuncManager::Instance().RegisterStandardClasses();  // the program's registry: most entries not bound
    return true;
  }();
  (void)ready;
  if (size < 1 || size - 1 > kMaxCellSize) return 0;
  const uint8_t selector = data[0];
  PCell block = nullptr;
  try {
    CheckObjectBlock(data + 1, size - 1);
  } catch (const EKxException&) {
    return 0;
  }
  block = static_cast<PCell>(std::malloc(size - 1));
  std::memcpy(block, data + 1, size - 1);
  TCellPtr container(block);

  TContainerIndexKeeper keeper(std::make_unique<TObjMaker>(container.get(), false));
  auto params = std::make_unique<TOmDeclarationKeeperParams>();
  params->DropUnbound = (selector & 0x80) != 0;
  TomDeclarationKeeper reader(std::move(params));
  std::unique_ptr<TDeclaration> d;
  try {
    if ((selector & 7) < 4 && keeper.GetCount() > 0) keeper.SetValue(6, static_cast<int32_t>(selector & 7));
    d = reader.Read(keeper);
  } catch (const std::exception&) {
  }
  platform::HeadlessUiServices().ResetScript();
  if (!d) return 0;

  const std::string first = WriteCompact(*d);
  std::unique_ptr<TDeclaration> back;
  {
    PCell c = static_cast<PCell>(std::malloc(first.size()));
    std::memcpy(c, first.data(), first.size());
    TCellPtr written(c);
    back = TomDeclarationKeeper::ReadFromContainer(written.get());
  }
  platform::HeadlessUiServices().ResetScript();
  KX_FUZZ_CHECK(back->Types().GetCount() == d->Types().GetCount());
  KX_FUZZ_CHECK(back->MetaUID == d->MetaUID);
  KX_FUZZ_CHECK(WriteCompact(*back) == first);
  return 0;
}
