// A unitary data file with its index pair from outside bytes: {u32 data length, u32 "Objs.dat" length,
// data file, "Objs.dat", "Lists.dat" (the rest)}; with bit 31 of the second word set, the rest is a
// replacement data file ("SDataStore.kxbnew", left by an interrupted rewrite) instead of "Lists.dat".
// The open (replacement, header repair, tail cut, index rebuild), a forced rebuild and a read of every
// entry raise clear errors or succeed; an index file never grows beyond what the data file could fill,
// each object read fits in the data file and is the object asked for. One more commit reads back, also
// after the store is opened again.
//
// The mutator knows the layout and makes the damage someone who knows it would: index entries pointing
// at other records or inside them, committed lengths moved or a file cut to its header, replacement
// files (empty, cut short, with another version, with a damaged record), identifiers and versions near
// 2^31 and 2^32.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <random>
#include <vector>

#include "foundation/sys_log.h"
#include "fuzz/fuzz_support.h"
#include "platform/byte_order.h"
#include "storage/custom_store.h"
#include "storage/unitary_store.h"

using namespace kx;

namespace {

constexpr uint32_t kReplacementFlag = 0x80000000u;

struct TParts {
  std::string data, objs, rest;
  bool replacement = false;
};

TParts Split(const uint8_t* data, size_t size) {
  TParts p;
  if (size < 8) return p;
  const uint32_t second = DecodeFixed32(data + 4);
  p.replacement = (second & kReplacementFlag) != 0;
  const size_t dataLen = std::min<size_t>(DecodeFixed32(data), size - 8);
  const size_t objsLen = std::min<size_t>(second & ~kReplacementFlag, size - 8 - dataLen);
  p.data.assign(reinterpret_cast<const char*>(data + 8), dataLen);
  p.objs.assign(reinterpret_cast<const char*>(data + 8 + dataLen), objsLen);
  p.rest.assign(reinterpret_cast<const char*>(data + 8 + dataLen + objsLen), size - 8 - dataLen - objsLen);
  return p;
}

std::string Join(const TParts& p) {
  std::string out(8, '\0');
  EncodeFixed32(out.data(), uint32_t(p.data.size()));
  EncodeFixed32(out.data() + 4, uint32_t(p.objs.size()) | (p.replacement ? kReplacementFlag : 0));
  return out + p.data + p.objs + p.rest;
}

// Where the records of a data file start (walked by their size words while they fit).
std::vector<int64_t> RecordStarts(const std::string& d) {
  std::vector<int64_t> starts;
  for (int64_t pos = kUnitaryHeaderSize; pos + 4 <= int64_t(d.size()) && starts.size() < 4096;) {
    const uint32_t size = DecodeFixed32(d.data() + pos) & 0xFFFFFF;
    if (size == 0 || pos + size > int64_t(d.size())) break;
    starts.push_back(pos);
    pos += size;
  }
  return starts;
}

void Put32(std::string& s, size_t at, uint32_t v) {
  if (at + 4 <= s.size()) EncodeFixed32(s.data() + at, v);
}
void Put64(std::string& s, size_t at, uint64_t v) {
  if (at + 8 <= s.size()) EncodeFixed64(s.data() + at, v);
}

uint32_t NearLimit(std::minstd_rand& r) {
  static const uint32_t values[] = {0x7FFFFFFF, 0x80000000u, 0x7FFFFFFE, 0xFFFFFFFFu, 0xFFFFFFFEu, 0x3FFFFFFF, 0x40000000, 0};
  return values[r() % (sizeof values / sizeof values[0])];
}

}  // namespace

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned int seed) {
  std::minstd_rand r(seed);
  if (size < 8 || r() % 3 == 0) return LLVMFuzzerMutate(data, size, maxSize);
  TParts p = Split(data, size);
  const std::vector<int64_t> starts = RecordStarts(p.data);
  switch (r() % 4) {
    case 0: {  // an index entry pointing at another record, or inside one
      const size_t entries = p.objs.size() >= 213 ? (p.objs.size() - 213) / 8 : 0;
      if (entries == 0 || starts.empty()) break;
      const int64_t target = starts[r() % starts.size()] + (r() % 4 == 0 ? 4 * int64_t(r() % 8) : 0);
      Put64(p.objs, 213 + 8 * (r() % entries), uint64_t(target));
      break;
    }
    case 1: {  // the committed length moved, or the file cut to its header with the length kept
      if (p.data.size() < kUnitaryHeaderSize) break;
      const uint64_t committed = p.data.size() >= 16 ? DecodeFixed64(p.data.data() + 8) : 0;
      switch (r() % 4) {
        case 0: Put64(p.data, 8, kUnitaryHeaderSize); break;
        case 1: if (!starts.empty()) Put64(p.data, 8, uint64_t(starts[r() % starts.size()])); break;
        case 2: Put64(p.data, 8, p.data.size() + 1 + r() % 64); break;
        default:
          p.data.resize(kUnitaryHeaderSize);
          if (r() % 2) Put64(p.data, 8, kUnitaryHeaderSize);
          else Put64(p.data, 8, committed);
      }
      break;
    }
    case 2: {  // a replacement data file beside the data file
      p.replacement = true;
      p.rest = p.data;
      switch (r() % 5) {
        case 0: p.rest.clear(); break;
        case 1: p.rest.resize(p.rest.empty() ? 0 : r() % p.rest.size()); break;
        case 2: Put32(p.rest, 4, r() % 2 ? 0 : NearLimit(r)); break;
        case 3: if (!starts.empty()) p.rest[size_t(starts[r() % starts.size()] + 4 + r() % 8)] ^= char(1 + r() % 255); break;
        default: Put64(p.rest, 8, p.rest.size() + (r() % 2 ? 1 : -1)); break;
      }
      break;
    }
    default: {  // identifiers, versions and counts near their limits
      if (!starts.empty() && r() % 2) {
        const int64_t at = starts[r() % starts.size()];
        Put32(p.data, size_t(at + kObjectHeaderSize + 4 * (r() % 3 == 2 ? 2 : 0)), NearLimit(r));
      } else if (r() % 2) {
        Put32(p.data, 4, NearLimit(r));
      } else {
        Put32(p.objs, 4 * (r() % 3), NearLimit(r));
      }
    }
  }
  const std::string out = Join(p);
  if (out.size() > maxSize) return LLVMFuzzerMutate(data, size, maxSize);
  std::memcpy(data, out.data(), out.size());
  return out.size();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = (SetLogSink(nullptr), true);
  (void)quiet;
  if (size < 8) return 0;
  const TParts p = Split(data, size);
  const std::filesystem::path dir = fuzz::WorkFolder() / "unitary";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  fuzz::PutFile("unitary/SDataStore.kxb", p.data);
  fuzz::PutFile("unitary/Objs.dat", p.objs);
  fuzz::PutFile(p.replacement ? "unitary/SDataStore.kxbnew" : "unitary/Lists.dat", p.rest);
  const int64_t indexLimit = 213 + 8 * std::max<int64_t>(int64_t(8) << 20, int64_t(p.data.size()) / 8);
  uint32_t version = 0;
  TObjectPtr written;
  try {
    TUnitaryStore s("unitary/SDataStore.kxb");
    for (int pass = 0; pass < 2; ++pass) {
      const int64_t fileSize = int64_t(std::filesystem::file_size(dir / "SDataStore.kxb"));
      for (TUnitaryDATFile* f : {&s.Index().Objects(), &s.Index().Lists()}) {
        const int64_t entries = f->Entries();
        KX_FUZZ_CHECK(213 + 8 * entries <= std::max<int64_t>(indexLimit, int64_t(size)));
        const bool objects = f == &s.Index().Objects();
        for (int64_t k = 1; k <= std::min<int64_t>(entries, 4096); ++k) {
          const uint32_t id = IndexToID(objects, uint32_t(k));
          try {
            TObjectPtr o = s.ReadObject(id);
            if (!o) continue;
            KX_FUZZ_CHECK(int64_t(GetObjectTotalSize(o.get())) <= fileSize);
            KX_FUZZ_CHECK(GetObjectHeaderDataSize(o.get()) >= 4 && ObjectHeaderID(o.get()) == id);
          } catch (const Exception&) {
          }
        }
      }
      if (pass == 0) s.RebuildIndex(NoProgress());
    }
    // One more commit, of a new object: it reads back now and after the store is opened again.
    const uint32_t id = s.NextIDO;
    if (id >= 1 && id < 0x3FFFFFFF) {
      written = TObjectPtr(CreateObjectCell(16));
      EncodeFixed32(GetObjectHeaderData(written.get()), id);
      EncodeFixed32(GetObjectHeaderData(written.get()) + 12, 0x5EED5EED);
      WriteObjectVersioned(s, id, written.get());
      s.Commit();
      version = s.DBVersion;
      TObjectPtr back = s.ReadObject(id);
      KX_FUZZ_CHECK(back && GetCellSize(back.get()) == GetCellSize(written.get()) &&
                    std::memcmp(back.get(), written.get(), 8) == 0 &&
                    DecodeFixed32(GetObjectHeaderData(back.get()) + 12) == 0x5EED5EED);
    }
  } catch (const Exception&) {
    return 0;
  }
  if (!written) return 0;
  const uint32_t id = ObjectHeaderID(written.get());
  try {
    TUnitaryStore again("unitary/SDataStore.kxb");
    KX_FUZZ_CHECK(again.DBVersion == version);
    TObjectPtr back = again.ReadObject(id);
    KX_FUZZ_CHECK(back && DecodeFixed32(GetObjectHeaderData(back.get()) + 12) == 0x5EED5EED);
  } catch (const Exception&) {
    KX_FUZZ_CHECK(!"a committed store does not open again");
  }
  return 0;
}
