// The bank store started over damaged files. Once per process a small store is made (objects in the
// work area, its archive, two checkpoints with journals) and its files kept; each input is a list of
// edits to those files, and the store is started over the edited copy:
//   input: repeated 5-byte edits {file index, offset (3 bytes, little-endian), byte}; an offset beyond
//   the file's end cuts the file at (offset mod (size + 1)) instead of writing.
// The start either succeeds (re-executing the journal when it comes up in state 3) or stops with an
// error of its own. A started store claims no version it never had and reads every object without
// crashing; each object it returns carries its ID and is a sound container. One more commit is either
// refused or reads back at once, and after a restart never gives another object. The optimiser, stepped
// by hand after the commit, comes to rest, and every object that read before it ran reads the same after.
//
// The mutator knows the bank layouts and adds edits of the damage someone who knows them would make:
// the map header's geometry and count fields (numbers within their ranges that contradict the banks),
// now and then with an object bank torn or the tables beside the map cut to their headers, an object
// bank cut inside its body with its header clean (inside a record or at a cluster's edge), DAT entries
// pointing at other records or inside them, journal record numbers near 2^31 with the record's
// checksum made anew, the work area's banks cut to nothing together with a flipped byte in a journal
// record (the second where there is one), and a journal bank marked open (as a crash leaves it) with a
// record before its last damaged, so that its repair cuts the journal beneath transactions the archive
// holds (now and then with the work area left open too, or the archive's last record lost). Damage confined to the hot point's journal loses nothing the archive
// holds: a store that starts over it is at version 16 with every object as committed, and reports 16
// as its last transaction (the engine's next identifiers follow it).
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <vector>

#include "foundation/sys_log.h"
#include "fuzz/fuzz_support.h"
#include "platform/byte_order.h"
#include "storage/bank_file.h"
#include "storage/standart_store.h"
#include "storage/work_area.h"
#include "storage/tests/store_crash_model.h"

using namespace kx;
namespace fs = std::filesystem;

namespace {

struct TStoreFiles {
  std::vector<std::pair<fs::path, std::string>> files;  // relative path, bytes
  std::vector<size_t> hotJournal;                        // the journal banks of the newest checkpoint
};

TKxSParams Params() {
  return crash_model::CrashParams("store/WorkArea", "store/RollBack");
}

std::string ReadAllBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

const TStoreFiles& Original() {
  static const TStoreFiles files = [] {
    const fs::path root = fuzz::WorkFolder() / "store";
    fs::remove_all(root);
    {
      TStandartKxStore s(Params());
      s.Open();
      s.Start();
      for (uint32_t v = 1; v <= 12; ++v) crash_model::Commit(s, v, false);
      s.Stop();
      s.Start();  // a checkpoint with the archive's data
      for (uint32_t v = 13; v <= 16; ++v) crash_model::Commit(s, v, false);
      s.Stop();
      s.Close();
    }
    TStoreFiles f;
    for (const auto& e : fs::recursive_directory_iterator(root))
      if (e.is_regular_file()) f.files.push_back({fs::relative(e.path(), root), ReadAllBytes(e.path())});
    std::sort(f.files.begin(), f.files.end());
    fs::path hot;
    for (const auto& [path, bytes] : f.files)
      if (path.extension() == ".kxj" && path.parent_path() > hot) hot = path.parent_path();
    for (size_t i = 0; i < f.files.size(); ++i)
      if (f.files[i].first.extension() == ".kxj" && f.files[i].first.parent_path() == hot) f.hotJournal.push_back(i);
    return f;
  }();
  return files;
}

// Lays the edited copy; true when every edit fell on the hot point's journal banks.
bool Lay(const TStoreFiles& f, const uint8_t* data, size_t size) {
  const fs::path root = fuzz::WorkFolder() / "store";
  fs::remove_all(root);
  std::vector<std::string> bytes;
  for (const auto& [path, b] : f.files) bytes.push_back(b);
  bool hotJournalOnly = size >= 5;
  for (size_t i = 0; i + 5 <= size; i += 5) {
    const size_t file = data[i] % bytes.size();
    hotJournalOnly = hotJournalOnly && std::find(f.hotJournal.begin(), f.hotJournal.end(), file) != f.hotJournal.end();
    std::string& b = bytes[file];
    const size_t offset = data[i + 1] | (size_t(data[i + 2]) << 8) | (size_t(data[i + 3]) << 16);
    if (offset < b.size())
      b[offset] = char(data[i + 4]);
    else
      b.resize(offset % (b.size() + 1));
  }
  for (size_t i = 0; i < f.files.size(); ++i) {
    fs::create_directories((root / f.files[i].first).parent_path());
    std::ofstream out(root / f.files[i].first, std::ios::binary | std::ios::trunc);
    out.write(bytes[i].data(), std::streamsize(bytes[i].size()));
  }
  return hotJournalOnly;
}

// Appends one edit {file, offset, byte}.
void Edit(std::string& out, size_t file, size_t offset, uint8_t byte) {
  out += char(file);
  out += char(offset & 0xFF);
  out += char((offset >> 8) & 0xFF);
  out += char((offset >> 16) & 0xFF);
  out += char(byte);
}

// The edits that write the text, blank-padded to the width, at the offset.
void EditField(std::string& out, size_t file, size_t offset, size_t width, const std::string& text) {
  for (size_t i = 0; i < width; ++i) Edit(out, file, offset + i, uint8_t(i < text.size() ? text[i] : ' '));
}

std::vector<size_t> FilesEnding(const TStoreFiles& f, const std::string& ext) {
  std::vector<size_t> found;
  for (size_t i = 0; i < f.files.size() && i < 256; ++i) {
    const std::string name = f.files[i].first.string();
    if (name.size() >= ext.size() && name.compare(name.size() - ext.size(), ext.size(), ext) == 0) found.push_back(i);
  }
  return found;
}

}  // namespace

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned int seed) {
  std::minstd_rand r(seed);
  if (r() % 3 == 0) return LLVMFuzzerMutate(data, size, maxSize);
  const TStoreFiles& f = Original();
  std::string edits;
  switch (r() % 6) {
    case 0: {  // map header fields: geometry and bank counts, within their ranges
      const std::vector<size_t> maps = FilesEnding(f, ".kxc");
      if (maps.empty()) break;
      static const char* values[] = {"1", "2", "63", "65", "128", "65535", "99999999", "33554431", "0", "-1"};
      const size_t field = 100 + 10 * (r() % 5);
      const size_t map = maps[r() % maps.size()];
      EditField(edits, map, field, 8, values[r() % (sizeof values / sizeof values[0])]);
      if (r() % 2) EditField(edits, maps[r() % maps.size()], field == 100 ? 110 : 100, 8, values[r() % 10]);
      if (r() % 4 == 0)  // the tables beside that map cut to their headers: nothing left to sample
        for (const char* ext : {".kxa", ".kxl"})
          for (size_t i : FilesEnding(f, ext))
            if (f.files[i].first.parent_path() == f.files[map].first.parent_path() && f.files[i].second.size() > kBankHeaderSize)
              Edit(edits, i, kBankHeaderSize + f.files[i].second.size() + 1, 0);
      const std::vector<size_t> banks = FilesEnding(f, ".kxo");
      if (!banks.empty() && r() % 3 == 0) {  // and an object bank torn: cut inside its header or a few bytes short
        const size_t bank = banks[r() % banks.size()];
        const size_t size = f.files[bank].second.size();
        const size_t keep = r() % 2 ? r() % kBankHeaderSize : size - std::min<size_t>(size, 1 + r() % 63);
        if (keep < size) Edit(edits, bank, keep + size + 1, 0);
      }
      break;
    }
    case 1: {  // a DAT entry pointing at another record's cluster, or next to one
      const std::vector<size_t> dats = FilesEnding(f, ".kxa");
      if (dats.empty()) break;
      const size_t file = dats[r() % dats.size()];
      const std::string& b = f.files[file].second;
      const size_t entries = b.size() > kBankHeaderSize ? (b.size() - kBankHeaderSize) / 4 : 0;
      if (entries < 2) break;
      const size_t from = r() % entries, to = r() % entries;
      uint32_t g = DecodeFixed32(b.data() + kBankHeaderSize + 4 * to) + (r() % 4 == 0 ? r() % 3 : 0);
      for (int i = 0; i < 4; ++i) Edit(edits, file, kBankHeaderSize + 4 * from + i, uint8_t(g >> (8 * i)));
      break;
    }
    case 2: {  // the work area gone and a journal record damaged
      const std::vector<size_t> journals = FilesEnding(f, ".kxj");
      if (journals.empty()) break;
      for (size_t i = 0; i < f.files.size() && i < 256; ++i)
        if (f.files[i].first.parent_path() == "WorkArea") Edit(edits, i, f.files[i].second.size() + 1, 0);  // cut to nothing
      const size_t file = journals[r() % journals.size()];
      const std::string& b = f.files[file].second;
      std::vector<std::pair<size_t, uint32_t>> records;  // start, size
      for (size_t pos = kBankHeaderSize; pos + kPrefixSize <= b.size() && records.size() < 2;) {
        const uint32_t n = DecodeFixed32(b.data() + pos);
        if (n == 0 || pos + kPrefixSize + n > b.size()) break;
        records.push_back({pos, n});
        pos += kPrefixSize + n;
      }
      if (records.empty()) break;
      const auto [at, n] = records.back();
      const size_t offset = at + r() % (kPrefixSize + n);
      Edit(edits, file, offset, uint8_t(b[offset] ^ (1u << (r() % 8))));
      break;
    }
    case 3: {  // a journal bank marked open with a record before its last damaged
      const std::vector<size_t> journals = FilesEnding(f, ".kxj");
      if (journals.empty()) break;
      const size_t file = journals[r() % journals.size()];
      const std::string& b = f.files[file].second;
      std::vector<std::pair<size_t, uint32_t>> records;  // start, size
      for (size_t pos = kBankHeaderSize; pos + kPrefixSize <= b.size() && records.size() < 1000;) {
        const uint32_t n = DecodeFixed32(b.data() + pos);
        if (n == 0 || pos + kPrefixSize + n > b.size()) break;
        records.push_back({pos, n});
        pos += kPrefixSize + n;
      }
      if (records.size() < 2) break;
      EditField(edits, file, 25, 8, "-1");
      const auto [at, n] = records[r() % (records.size() - 1)];
      const size_t offset = at + r() % (kPrefixSize + n);
      Edit(edits, file, offset, uint8_t(b[offset] ^ (1u << (r() % 8))));
      if (r() % 2) {  // the work area left open too
        std::vector<size_t> work;
        for (size_t i = 0; i < f.files.size() && i < 256; ++i)
          if (f.files[i].first.parent_path() == "WorkArea" && f.files[i].first.extension() != ".lock") work.push_back(i);
        if (!work.empty()) EditField(edits, work[r() % work.size()], 25, 8, "-1");
      }
      if (r() % 4 == 0)  // the archive's last record lost (an archive written before it was kept)
        for (size_t i : FilesEnding(f, ".kxr"))
          if (f.files[i].first.parent_path() == "WorkArea/arc") Edit(edits, i, f.files[i].second.size() + 1, 0);
      break;
    }
    case 5: {  // an object bank cut inside its body, its header clean (inside a record, or at a cluster's edge)
      const std::vector<size_t> banks = FilesEnding(f, ".kxo");
      if (banks.empty()) break;
      const size_t bank = banks[r() % banks.size()];
      const size_t size = f.files[bank].second.size();
      if (size <= kBankHeaderSize) break;
      size_t keep = kBankHeaderSize + r() % (size - kBankHeaderSize);
      if (r() % 3 == 0) keep -= (keep - kBankHeaderSize) % 64;
      Edit(edits, bank, keep + size + 1, 0);
      break;
    }
    default: {  // a journal record's number near 2^31, its checksum made anew
      const std::vector<size_t> journals = FilesEnding(f, ".kxj");
      if (journals.empty()) break;
      const size_t file = journals[r() % journals.size()];
      std::string b = f.files[file].second;
      std::vector<size_t> records;
      for (size_t pos = kBankHeaderSize; pos + kPrefixSize <= b.size() && records.size() < 1000;) {
        const uint32_t n = DecodeFixed32(b.data() + pos);
        if (n == 0 || pos + kPrefixSize + n > b.size()) break;
        records.push_back(pos);
        pos += kPrefixSize + n;
      }
      if (records.empty()) break;
      const size_t at = records[r() % records.size()];
      const uint32_t n = DecodeFixed32(b.data() + at);
      static const uint32_t numbers[] = {0x7FFFFFFF, 0x7FFFFFFE, 0x80000000u, 0xFFFFFFFFu, 0x3FFFFFFF};
      const uint32_t number = numbers[r() % 5];
      std::string record = b.substr(at + kPrefixSize, n);
      if (n >= kObjectHeaderSize + 4) EncodeFixed32(record.data() + kObjectHeaderSize, number);
      uint8_t prefix[kPrefixSize];
      EncodeFixed32(prefix, n);
      EncodeFixed32(prefix + 4, KxCrc(record.data(), record.size()));
      EncodeFixed32(prefix + 8, number);
      for (size_t i = 0; i < kPrefixSize; ++i) Edit(edits, file, at + i, prefix[i]);
      for (size_t i = 0; i < std::min<size_t>(n, kObjectHeaderSize + 4); ++i) Edit(edits, file, at + kPrefixSize + i, uint8_t(record[i]));
    }
  }
  const size_t whole = size - size % 5;
  if (edits.empty() || whole + edits.size() > maxSize) return LLVMFuzzerMutate(data, size, maxSize);
  std::memcpy(data + whole, edits.data(), edits.size());
  return whole + edits.size();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = (SetLogSink(nullptr), true);
  (void)quiet;
  const TStoreFiles& original = Original();
  const bool hotJournalOnly = Lay(original, data, size);
  TStandartKxStore store(Params());
  try {
    store.Open();
    crash_model::StartAndCatchUp(store);
  } catch (const EKxException&) {
    return 0;  // refused with its own error
  }
  const uint32_t v = store.DBVersion();
  KX_FUZZ_CHECK(v <= 16);
  if (hotJournalOnly) {
    // The archive holds all 16 transactions and the last record of its version: none is lost.
    KX_FUZZ_CHECK(v == 16);
    KX_FUZZ_CHECK(store.GetLastTransID() == 16);
    for (uint32_t id = 1; id <= 16; ++id) {
      TObjectPtr o;
      try {
        o = store.ObjRead(id);
      } catch (const EKxException&) {
        KX_FUZZ_CHECK(!"an object the archive holds does not read");
      }
      KX_FUZZ_CHECK(o && crash_model::SeedOf(o.get()) == crash_model::ExpectedSeed(id, 16));
    }
  }
  for (uint32_t id = 1; id <= 16; ++id) {
    try {
      TObjectPtr o = store.ObjRead(id);
      if (!o) continue;
      KX_FUZZ_CHECK(ObjectHeaderID(o.get()) == id);
      CheckObjectBlock(o.get(), GetCellSize(o.get()));  // raises for an unsound container
    } catch (const EKxException&) {
    }
  }
  // One more commit: refused, or read back at once; after a restart never another object.
  const uint32_t next = v + 1;
  bool committed = false;
  try {
    crash_model::Commit(store, next, false);
    committed = true;
  } catch (const EKxException&) {
  }
  if (committed) {
    TObjectPtr o;
    try {
      o = store.ObjRead(next);
    } catch (const EKxException&) {
      KX_FUZZ_CHECK(!"a commit the store accepted does not read back");
    }
    KX_FUZZ_CHECK(o && ObjectHeaderID(o.get()) == next && crash_model::SeedOf(o.get()) == next);
  }
  // The optimiser, stepped by hand, comes to rest over whatever the banks and the map hold, and every
  // object that read before reads the same after its moves.
  std::map<uint32_t, uint32_t> readable;  // id -> seed
  for (uint32_t id = 1; id <= next; ++id) {
    try {
      if (TObjectPtr o = store.ObjRead(id)) readable[id] = crash_model::SeedOf(o.get());
    } catch (const EKxException&) {
    }
  }
  bool rested = false;
  try {
    for (int step = 0; step < 100000 && !rested; ++step) rested = !store.WorkArea()->OptimizerStep();
    KX_FUZZ_CHECK(rested);
  } catch (const EKxException&) {
    rested = false;  // a write the disk refused: nothing more to compare
  }
  if (rested) {
    for (const auto& [id, seed] : readable) {
      TObjectPtr o;
      try {
        o = store.ObjRead(id);
      } catch (const EKxException&) {
        KX_FUZZ_CHECK(!"an object that read before the optimiser ran does not read after");
      }
      KX_FUZZ_CHECK(o && ObjectHeaderID(o.get()) == id && crash_model::SeedOf(o.get()) == seed);
    }
  }
  try {
    store.Stop();
    store.Close();
  } catch (const EKxException&) {
    return 0;
  }
  if (!committed) return 0;
  TStandartKxStore again(Params());
  try {
    again.Open();
    crash_model::StartAndCatchUp(again);
    TObjectPtr o = again.ObjRead(next);
    if (o) KX_FUZZ_CHECK(ObjectHeaderID(o.get()) == next && crash_model::SeedOf(o.get()) == next);
    again.Stop();
    again.Close();
  } catch (const EKxException&) {
  }
  return 0;
}
