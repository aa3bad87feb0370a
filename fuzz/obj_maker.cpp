// A numbered-field record read from a file (TObjMaker::LoadFromFile). A record that loads is walked
// field by field (every field read as each kind, nested records entered), saved and loaded again: the
// saved file holds the compact record, and loading it gives the same bytes. Then fields are written
// and deleted, and the record must still save and load as a valid container.
#include <cstdint>
#include <string>

#include "foundation/obj_container.h"
#include "foundation/obj_maker.h"
#include "fuzz/fuzz_support.h"

using namespace kx;

namespace {

void Walk(TObjMaker& m, int depth, int& budget) {
  const uint32_t count = m.GetFieldCount(0);
  for (uint32_t f = 1; f <= count && f <= 64 && budget-- > 0; ++f) {
    const TCell* cell = m.GetCell(f);
    m.FindCell(f);
    if (m.IsNode(f)) {
      if (depth < 8) {
        m.Enter(f);
        Walk(m, depth + 1, budget);
        m.Leave();
      }
      continue;
    }
    if (!cell) continue;
    try { m.GetInt(f); } catch (const EKxException&) {}
    try { m.GetStr(f); } catch (const EKxException&) {}
    try { m.GetBool(f); } catch (const EKxException&) {}
    try { m.GetFloat(f); } catch (const EKxException&) {}
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::WorkFolder();
  fuzz::PutFile("in.kxo", fuzz::Bytes(data, size));
  TObjMaker m;
  try {
    m.LoadFromFile("in.kxo");
  } catch (const EKxException&) {
    return 0;
  }
  KX_FUZZ_CHECK(m.Object() != nullptr && m.Owns());
  int budget = 4000;
  const uint32_t levels = m.LevelCount();
  Walk(m, 0, budget);
  KX_FUZZ_CHECK(m.LevelCount() == levels);

  m.SaveToFile("out.kxo");
  const std::string saved = fuzz::GetFile("out.kxo");
  TCellPtr compact(CompactObjectCopy(m.Object()));
  KX_FUZZ_CHECK(saved == fuzz::CellBytes(compact.get()));
  TObjMaker again;
  again.LoadFromFile("out.kxo");
  KX_FUZZ_CHECK(fuzz::CellBytes(again.Object()) == saved);

  // Writing into what was read.
  try {
    m.SetInt(1, 7);
    KX_FUZZ_CHECK(m.GetInt(1) == 7);
    m.SetStr(3, "text");
    KX_FUZZ_CHECK(m.GetStr(3) == "text");
    m.WriteValues(4, {1, "two", true});
    m.DeleteField(2, true);
  } catch (const EKxException&) {
  }
  try {
    m.Compact();  // a write-protected record refuses
  } catch (const EKxException&) {
  }
  CheckObjectBlock(m.Object(), GetCellSize(m.Object()));
  return 0;
}
