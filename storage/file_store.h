#pragma once
// The file store: one ".kxo" file per object under a root folder, the data version in the 4-byte file
// "dbstate" at the root. The object with index n of its kind is
//   <root>Objects\AAA\BBB\CCC\NNNNNNNNN.kxo   (lists under "Lists")
// with AAA = n shr 24, BBB = n shr 16, CCC = n shr 8 (whole shifted values, padded to 3 digits) and
// NNNNNNNNN = n padded to 9 digits; numbers wider than their padding are written whole.
// At open the counters are restored from the highest index present under "Objects" and "Lists".
// CopyTo and CutToVersion are not implemented. Not thread-safe.
#include <string>

#include "storage/data_store.h"

namespace kx {

class TFileStore : public TCustomDataStore {
 public:
  explicit TFileStore(std::string root);

  void SaveState() override;
  // Reads the object's file; a missing file raises the input/output error.
  TObjectPtr ReadObject(uint32_t id) override;
  void WriteObject(uint32_t id, const TCell* object) override;
  // Deletes the object's file; a failure is ignored.
  void DeleteObject(uint32_t id) override;
  void Commit() override;
  // Cancelled before it starts, it changes nothing (EAbort).
  void Clear(IProgressSink& progress) override;
  void CopyTo(const std::string& folder) override;
  void CutToVersion(int64_t version, IProgressSink& progress) override;
  void Optimize(IProgressSink&) override {}

  const std::string& Root() const { return root_; }
  // The file of the identifier.
  std::string ObjectFileName(uint32_t id) const;

 private:
  void RestoreCounters();

  std::string root_;  // with a trailing backslash
  std::string stateFile_;
};

}  // namespace kx
