#pragma once
// What the form store's crash writer does at each step and what the store holds afterwards; shared by
// the writer (tools/form_store_crash_writer.cpp) and the test that checks the reopened store.
#include <map>
#include <string>

#include "foundation/obj_maker.h"
#include "objmodel/form_conf.h"

namespace kx::crash_model {

inline TFormKey KeyOf(int n) {
  TFormKey key{100 + n % 3, {}};
  key.FormGUID.Bytes[0] = static_cast<uint8_t>(n);
  key.FormGUID.Bytes[1] = static_cast<uint8_t>(n >> 8);
  key.FormGUID.Bytes[15] = 0x5A;
  return key;
}

// Sizes vary so that entries, directories and compacting cross many offsets.
inline std::string ContentOf(int n) { return std::string(static_cast<size_t>((n * 397) % 5000), static_cast<char>('a' + n % 26)); }

inline bool DeletesAt(int n) { return n % 5 == 0 && n > 3; }

inline void RunStep(TFRStoreGPSS& store, int n) {
  TObjMaker record;
  record.SetInt(1, n);
  record.SetStr(2, ContentOf(n));
  store.SaveFormDataStore(fdRes, KeyOf(n), "Forms", record.Object());
  if (DeletesAt(n)) store.DeleteFormDataStore(fdRes, KeyOf(n - 3), "Forms");
  if (n % 7 == 0) store.PackStore();
}

// Form number -> content, after steps 1..done; with savedNext, also after the save that starts step
// done + 1 (a step is a save, then perhaps a delete and a pack: a kill can fall between them).
inline std::map<int, std::string> ExpectedAfter(int done, bool savedNext = false) {
  std::map<int, std::string> m;
  for (int n = 1; n <= done; ++n) {
    m[n] = ContentOf(n);
    if (DeletesAt(n)) m.erase(n - 3);
  }
  if (savedNext) m[done + 1] = ContentOf(done + 1);
  return m;
}

}  // namespace kx::crash_model
