// The client file updater's reading of a server's answer to command 1 (one whole record cell: field 1
// the list, field 2 the signature). The signed reading must refuse it (nobody but the key's holder can
// sign), and the list reading either raises the system's error or answers entries that all keep to the
// name rule, have no negative size and come out the same after a second round through the record form;
// a list signed with a key of our own verifies, and the same list changed in one byte does not.
#include <cstdint>
#include <string>

#include "foundation/obj_container.h"
#include "foundation/obj_maker.h"
#include "fuzz/fuzz_support.h"
#include "plugins/update_list.h"

using namespace kx;

namespace {

struct TKeys {
  TUpdatePublicKey Public{};
  TUpdateSecretKey Secret{};
  TKeys() { MakeUpdateKeyPair(Public, Secret); }
};

bool SameEntries(const std::vector<TUpdateEntry>& a, const std::vector<TUpdateEntry>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].Name != b[i].Name || a[i].MD5 != b[i].MD5 || a[i].Size != b[i].Size || a[i].Init != b[i].Init ||
        a[i].Sha256 != b[i].Sha256)
      return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const TKeys keys;
  const TCellPtr cell = fuzz::CellFromInput(data, size);
  if (!cell) return 0;
  const TCell* list = nullptr;
  const TCell* signature = nullptr;
  try {
    CheckObjectBlock(cell.get(), GetCellSize(cell.get()));
    TObjMaker reply(cell.get(), false);
    list = reply.FindCell(kUpdateReplyList);
    signature = reply.FindCell(kUpdateReplySignature);
  } catch (const EKxException&) {
    return 0;
  }
  bool signedAccepted = true;
  try {
    ReadSignedUpdateList(list, signature, keys.Public);
  } catch (const EKxException&) {
    signedAccepted = false;
  }
  KX_FUZZ_CHECK(!signedAccepted);
  std::vector<TUpdateEntry> entries;
  try {
    entries = ReadUpdateList(list);
  } catch (const EKxException&) {
    return 0;
  }
  for (const TUpdateEntry& entry : entries) {
    KX_FUZZ_CHECK(IsSafeUpdateName(entry.Name));
    KX_FUZZ_CHECK(entry.Size >= 0);
  }
  TCellPtr again(MakeUpdateListCell(entries));
  KX_FUZZ_CHECK(SameEntries(ReadUpdateList(again.get()), entries));
  const TUpdateSignature mine = SignUpdateList(again.get(), keys.Secret);
  KX_FUZZ_CHECK(VerifyUpdateList(again.get(), mine.data(), mine.size(), keys.Public));
  TCellPtr changed(CloneCell(again.get()));
  // Any byte but the three of the size (a changed size would name bytes the cell does not have).
  reinterpret_cast<uint8_t*>(changed.get())[3 + size % (GetCellSize(changed.get()) - 3)] ^= 0x80;
  KX_FUZZ_CHECK(!VerifyUpdateList(changed.get(), mine.data(), mine.size(), keys.Public));
  return 0;
}
