// Requests from bytes to the server half of the documents' channel (doc/blob_store_channel.md) on a file
// blob store in the process's temporary folder. The first byte picks the command (its value modulo 14),
// bit 0 of the second byte the user (101 or 102); the rest is the request record as one whole cell.
// Whatever the record holds: the handler answers or raises EKxException; a refusal leaves every
// document's name, versions, last content and holder and the check-out list as they were; no command
// makes a document under an id of its own choosing (the ids stay 1..n without gaps); nothing is written
// beside the store's folder.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "foundation/file_services.h"
#include "foundation/obj_container.h"
#include "foundation/obj_maker.h"
#include "fuzz/fuzz_support.h"
#include "plugins/blob_store_plugin.h"
#include "storage/file_blob_store.h"

using namespace kx;

namespace {

std::string StoreState(TKxFileBlobStore& store) {
  std::string text;
  for (uint32_t id : store.ExistingBlobIDs()) {
    std::unique_ptr<TKxBlobCustom> blob = store.GetBlob(id);
    text += std::to_string(id) + ":" + blob->Caption() + ":" + std::to_string(blob->VersionCount()) + ":" +
            std::to_string(blob->GetCheckOutUser()) + ":" + GetValueText(blob->LastVersion().get()) + ";";
  }
  return text + std::to_string(store.CheckOutList().Count());
}

std::unique_ptr<TKxFileBlobStore>& Store() {
  static std::unique_ptr<TKxFileBlobStore> store;
  return store;
}

// A store with two documents, one held by user 101; made anew when the runs have grown it.
TKxFileBlobStore& FreshStore() {
  std::unique_ptr<TKxFileBlobStore>& store = Store();
  if (store && store->ExistingBlobIDs().size() < 12) return *store;
  if (store) store->Stop();
  store.reset();
  RemoveFileOrDir("R");
  store = std::make_unique<TKxFileBlobStore>("R");
  store->Start();
  store->GetBlob(store->AddBlob(TKxFileBlobValue("first"), 101, 0))->SetCaption("a.txt");
  const uint32_t held = store->AddBlob(TKxFileBlobValue("second"), 102, 0);
  store->GetBlob(held)->SetCaption("b.txt");
  store->GetBlob(held)->CheckOut(101, 0);
  return *store;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::filesystem::path& work = fuzz::WorkFolder();
  if (size < 2) return 0;
  const int32_t command = data[0] % 14;
  const int32_t user = (data[1] & 1) ? 102 : 101;
  TCellPtr cell = fuzz::CellFromInput(data + 2, size - 2);
  if (!cell || GetCellType(cell.get()) != CELL_OBJECT) return 0;
  try {
    CheckObjectBlock(cell.get(), GetCellSize(cell.get()));
  } catch (const std::exception&) {
    return 0;  // the transport refuses a damaged record before any handler sees it
  }
  TKxFileBlobStore& store = FreshStore();
  const std::string before = StoreState(store);
  TObjMaker request(cell.get(), false);
  TObjMaker reply;
  bool refused = false;
  try {
    TBlobStoreServer server(store, user, [](int32_t id) { return std::to_string(id); });
    server.Handle(command, request, reply);
  } catch (const EKxException&) {
    refused = true;
  }
  if (refused) KX_FUZZ_CHECK(StoreState(store) == before);
  const std::vector<uint32_t> ids = store.ExistingBlobIDs();
  for (size_t i = 0; i < ids.size(); ++i) KX_FUZZ_CHECK(ids[i] == i + 1);
  for (const auto& entry : std::filesystem::directory_iterator(work)) KX_FUZZ_CHECK(entry.path().filename() == "R");
  return 0;
}
