// A device command server's reply as it arrives: the envelope read with TCmd::CreateFromCell, its
// commands taken with ExtractCommands and loaded with TKxAdapterCommands::LoadFromCell. Bad bytes give an
// EKxException and nothing else; a list that loads writes a sound commands record that loads again to
// the same classes.
#include <cstdint>
#include <memory>

#include "devices/adapter_commands.h"
#include "devices/shtrih_adapter.h"
#include "foundation/obj_container.h"
#include "fuzz/fuzz_support.h"

using namespace kx;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = [] {
    StartKxAdapterCustomUnit();
    StartKxCmdServerUnit();
    StartKxShtrihMFrkAdapterUnit();
    return true;
  }();
  (void)started;
  const TCellPtr cell = fuzz::CellFromInput(data, size);
  if (!cell) return 0;
  TKxAdapterCommands list;
  try {
    std::unique_ptr<TCmd> envelope = TCmd::CreateFromCell(cell.get());
    if (!envelope->Body) return 0;
    const TCellPtr commands(ExtractCommands(envelope->Body));
    if (!commands) return 0;
    list.LoadFromCell(commands.get());
  } catch (const EKxException&) {
    return 0;
  }
  const TCellPtr saved(list.SaveToCell());
  CheckObjectBlock(saved.get(), GetCellSize(saved.get()));
  TKxAdapterCommands again;
  again.LoadFromCell(saved.get());
  KX_FUZZ_CHECK(again.Count() == list.Count());
  for (int32_t i = 1; i <= list.Count(); ++i)
    KX_FUZZ_CHECK(&again.Items(i).ClassType() == &list.Items(i).ClassType());
  return 0;
}
