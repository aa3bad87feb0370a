// An index keeper over a file (TContainerIndexKeeper::LoadFromFile). A keeper that loads is walked in
// both child modes: every value of every record read (as a variant, as bytes, by size), every child of
// every child list entered and left. Reading changes nothing: the keeper stays unmodified, a child that
// fails to enter leaves the keeper at the record it was at, and the container keeps its bytes. Then a
// compressed child is written, read back from the cache and from a saved file.
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/index_keeper.h"
#include "foundation/obj_container.h"
#include "fuzz/fuzz_support.h"

using namespace kx;

namespace {

struct TWalk {
  int budget = 3000;     // records and values visited
  int enterBudget = 64;  // children entered (each may inflate a container)
};

void ReadValues(TContainerIndexKeeper& k, TWalk& w) {
  const int32_t count = k.GetCount();
  for (int32_t i = 0; i <= count + 1 && w.budget-- > 0; ++i) {
    const bool has = k.HasValue(i);
    const int32_t size = k.GetValueSize(i);
    KX_FUZZ_CHECK(size >= 0);
    KX_FUZZ_CHECK(!has || (i >= 1 && i <= count));
    std::vector<uint8_t> buffer(16);
    const int32_t copied = k.ReadBuffer(i, buffer.data(), 16);
    KX_FUZZ_CHECK(copied == std::min(size, 16));
    try {
      TKxVariant v = k.GetValue(i);
      KX_FUZZ_CHECK(has && !v.IsEmpty());
    } catch (const EKxException&) {
    }
  }
}

void Walk(TContainerIndexKeeper& k, int depth, TWalk& w) {
  ReadValues(k, w);
  if (depth >= 6) return;
  const int32_t lists = k.GetChildListCount();
  KX_FUZZ_CHECK(lists >= 0);
  for (int32_t list = 1; list <= lists && w.budget > 0; ++list) {
    const int32_t children = k.GetChildCount(list);
    for (int32_t e = 1; e <= children && w.budget-- > 0 && w.enterBudget > 0; ++e) {
      const int32_t countBefore = k.GetCount();
      --w.enterBudget;
      try {
        k.EnterChild(list, e);
      } catch (const Exception&) {
        // Refused: still at the record it was at.
        KX_FUZZ_CHECK(k.GetCount() == countBefore);
        continue;
      }
      Walk(k, depth + 1, w);
      k.LeaveChild();
      KX_FUZZ_CHECK(k.GetCount() == countBefore);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::WorkFolder();
  fuzz::PutFile("in.kxo", fuzz::Bytes(data, size));
  auto keeper = TContainerIndexKeeper::CreateNew();
  try {
    keeper->LoadFromFile("in.kxo");
  } catch (const EKxException&) {
    KX_FUZZ_CHECK(keeper->GetCount() == 0 && keeper->GetChildListCount() == 0);
    return 0;
  }
  const std::string loaded(fuzz::CellBytes(keeper->Maker().Object()));

  for (uint8_t mode : {uint8_t(0), uint8_t(1)}) {
    keeper->SetChildMode(mode);
    TWalk walk;
    Walk(*keeper, 0, walk);
    KX_FUZZ_CHECK(!keeper->IsModified());
    KX_FUZZ_CHECK(fuzz::CellBytes(keeper->Maker().Object()) == loaded);
  }

  // Writing a compressed child: read back from the cache, then from a saved file.
  keeper->SetChildMode(1);
  bool written = false;
  try {
    keeper->EnterChild(1, 2);
    keeper->SetValue(3, TKxVariant("fuzz"));
    keeper->LeaveChild();
    written = true;
  } catch (const Exception&) {
    // Child (1, 2) is damaged: it cannot be entered, so nothing is written.
  }
  if (written) {
    keeper->EnterChild(1, 2);
    KX_FUZZ_CHECK(keeper->GetValue(3) == TKxVariant("fuzz"));
    keeper->LeaveChild();
    keeper->SaveToFile("out.kxo");
    auto again = TContainerIndexKeeper::CreateNew();
    again->LoadFromFile("out.kxo");
    again->SetChildMode(1);
    again->EnterChild(1, 2);
    KX_FUZZ_CHECK(again->GetValue(3) == TKxVariant("fuzz"));
    again->LeaveChild();
  }
  // Written cells may lie apart from the block until it is compacted: the compact copy is whole, and
  // the running size of the cells apart is the walked one.
  KX_FUZZ_CHECK(GetObjectTotalSize(keeper->Maker().Object()) == WalkObjectTotalSize(keeper->Maker().Object()));
  TObjectPtr compact(CompactObjectCopy(keeper->Maker().Object()));
  CheckObjectBlock(compact.get(), GetCellSize(compact.get()));
  return 0;
}
