/*
 * Finds images by cell or by store address, keeps their decoded bitmaps in one reference-counted
 * cache and resized copies in a second. TImageModifyMan looks for a copy by source, size and
 * frame; on a miss it borrows the decoded bitmap from TImageSourceMan while it makes the copy.
 * TImageSourceMan decodes the cell itself or the one read from the store at the source's index,
 * and a failed load becomes a cached empty bitmap. Each record handed out carries one reference,
 * which the caller gives back through the release method of the same manager.
 */
#include "values/image_stores.h"

#include <cstring>

#include "foundation/registry.h"
#include "foundation/sys_log.h"
#include "values/image_lookup.h"

namespace kx {

namespace {

const TSysLog& ImageLog() {
  static const TSysLog log("ImageMan");
  return log;
}

// Set while a manager of that kind exists; the constructors refuse a second one and the
// destructors clear the flag.
bool sourceManMade = false;
bool modifyManMade = false;

[[noreturn]] void ImageErrorFmt(std::string_view fmt, std::initializer_list<TFormatArg> args) {
  throw EKxImage(Format(fmt, args));
}

// Clones the cell, so the source does not depend on the caller's copy. The deleter casts const
// away because FreeCell is given a plain PCell variable.
std::shared_ptr<const TCell> SharedCell(const TCell* cell) {
  return std::shared_ptr<const TCell>(CloneCell(cell), [](const TCell* p) {
    PCell q = const_cast<PCell>(p);
    FreeCell(q);
  });
}

// An empty side adds no separator, so the empty folder name leads to the root key itself.
std::string JoinPath(std::string_view a, std::string_view b) {
  if (a.empty()) return std::string(b);
  if (b.empty()) return std::string(a);
  std::string r(a);
  r += '\\';
  r += b;
  return r;
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

// ---- the store interface ----

void TImageCustomStore::DeleteImage(std::string_view name) {
  if (ImageDeleteCheck) ImageDeleteCheck(name);
}

void TImageCustomStore::DeleteFolder(std::string_view name) {
  if (FolderDeleteCheck) FolderDeleteCheck(name);
}

void TImageCustomStore::EnumInit(std::string_view folder, TImageItemEnumRec& enumeration) {
  enumeration.Folder = std::string(folder);
  enumeration.Name.clear();
  enumeration.IsFolder = false;
  // EnumNext takes a missing state as the sign of a first call, so clearing it restarts the
  // enumeration.
  enumeration.State.reset();
}

void TImageCustomStore::EnumDone(TImageItemEnumRec& enumeration) { enumeration.State.reset(); }

// ---- the registry store ----

namespace {

// Keeps the registry key open between EnumNext calls. Dropping the state closes the key, which is
// all that EnumDone has to do.
class TRegEnumState : public TImageEnumState {
 public:
  ~TRegEnumState() override {
    if (Handle >= 0) CloseRegistryKey(Handle);
  }
  int32_t Handle = -1;
  TRegEnumRecord Record;
  bool Started = false;
};

}  // namespace

TImageRegStore::TImageRegStore(std::string rootKey, std::string caption, std::string prefix)
    : TImageCustomStore(std::move(caption), std::move(prefix)), rootKey_(std::move(rootKey)) {}

std::string TImageRegStore::PathOf(std::string_view name) const { return JoinPath(rootKey_, name); }

// Both ways of failing, an EKxException and a null cell, end in one EKxImage that names the path.
PCell TImageRegStore::ReadImage(std::string_view name) {
  const std::string path = PathOf(name);
  PCell cell = nullptr;
  try {
    cell = ReadRegistryCellByPath(path);
  } catch (const EKxException&) {
    cell = nullptr;  // a missing value or damaged bytes: reported below with the path
  }
  if (!cell) ImageErrorFmt(kRegImageReadFailed, {path});
  return cell;
}

PCell FindStoreImage(TImageCustomStore& store, std::string_view name) {
  if (auto* registry = dynamic_cast<TImageRegStore*>(&store)) {
    const std::string path = JoinPath(registry->RootKey(), name);
    const int32_t key = OpenExistingRegistryKey(0, ExtractRegistryKeyPath(path));
    if (key < 0) return nullptr;
    const int32_t size = GetRegistryValueSize(key, ExtractRegistryValueName(path));
    // Closed before the size is judged, so neither way out leaves the key open.
    CloseRegistryKey(key);
    if (size < 0) return nullptr;
    return registry->ReadImage(name);  // held: a failure now is damage, and is raised
  }
  try {
    return store.ReadImage(name);
  } catch (const EKxImage&) {
    return nullptr;
  }
}

void TImageRegStore::WriteImage(const TCell* cell, std::string_view name) {
  const std::string path = PathOf(name);
  // A null cell counts as a failed write and raises the same error, without touching the registry.
  if (!cell || !WriteRegistryCellByPath(path, cell)) ImageErrorFmt(kRegImageWriteFailed, {path});
}

void TImageRegStore::DeleteEntry(std::string_view name) {
  const std::string path = PathOf(name);
  const std::string folder = ExtractRegistryKeyPath(path);
  const int32_t key = OpenExistingRegistryKey(0, folder);
  if (key < 0) ImageErrorFmt(kRegKeyOpenFailed, {folder});
  // The outcome is kept until the key is closed, because the error below leaves the method.
  const bool deleted = DeleteRegistryValue(key, ExtractRegistryValueName(path));
  CloseRegistryKey(key);
  if (!deleted) ImageErrorFmt(kRegDeleteFailed, {path});
}

void TImageRegStore::DeleteImage(std::string_view name) { DeleteEntry(name); }
void TImageRegStore::DeleteFolder(std::string_view name) { DeleteEntry(name); }

void TImageRegStore::CreateFolder(std::string_view name) {
  const std::string path = PathOf(name);
  const int32_t key = OpenRegistryKey(0, path);
  if (key < 0) ImageErrorFmt(kRegFolderCreateFailed, {path});
  CloseRegistryKey(key);
}

bool TImageRegStore::EnumNext(TImageItemEnumRec& enumeration) {
  auto* state = dynamic_cast<TRegEnumState*>(enumeration.State.get());
  if (!state) {
    const std::string path = PathOf(enumeration.Folder);
    auto fresh = std::make_unique<TRegEnumState>();
    // When the open fails, the fresh state is not stored in the enumeration, so a later call tries
    // to open the key again.
    fresh->Handle = OpenExistingRegistryKey(0, path);
    // A store nothing was written to yet has no root key: it is empty, not damaged.
    if (fresh->Handle < 0 && enumeration.Folder.empty()) return false;
    if (fresh->Handle < 0) ImageErrorFmt(kRegEnumKeyFailed, {path});
    state = fresh.get();
    enumeration.State = std::move(fresh);
  }
  // The record carries the position from one call to the next. At the end the state stays in
  // place, with its key open, until EnumDone or a new EnumInit.
  const bool ok = state->Started ? RegistryEnumNext(state->Record) : RegistryEnumFirst(state->Handle, state->Record);
  state->Started = true;
  if (!ok) return false;
  enumeration.Name = state->Record.Name;
  enumeration.IsFolder = (state->Record.Kind & kRegKindMask) == rkKey;
  return true;
}

void TImageRegStore::EnumDone(TImageItemEnumRec& enumeration) { enumeration.State.reset(); }

// ---- sources ----

TImageSource TImageSource::OfCell(const TCell* cell) {
  TImageSource s;
  if (!cell) return s;
  s.Cell = SharedCell(cell);
  // Without the type and size tests, the digest could be copied from unrelated bytes or from
  // beyond the end of a short cell.
  if (GetCellType(cell) == CELL_IMAGE && GetCellDataSize(cell) >= kImageHeaderSize)
    std::memcpy(s.MD5.data(), GetCellData(cell) + kImageMD5At, s.MD5.size());
  return s;
}

TImageSource TImageSource::OfAddress(int32_t storeIndex, std::string_view name) {
  TImageSource s;
  s.StoreIndex = storeIndex;
  s.Name = std::string(name);
  return s;
}

// The cache's notion of equality: two cells match by digest alone, two addresses by store and
// name, and a cell never matches an address.
bool TImageSource::SameImage(const TImageSource& other) const {
  if (HasCell() || other.HasCell()) return HasCell() && other.HasCell() && MD5 == other.MD5;
  return StoreIndex == other.StoreIndex && Name == other.Name;
}

// Stricter than SameImage: address, digest and cell contents must all agree.
bool TImageSource::Identical(const TImageSource& other) const {
  return StoreIndex == other.StoreIndex && Name == other.Name && MD5 == other.MD5 &&
         CellsEqual(Cell.get(), other.Cell.get());
}

int32_t TImageSourceCache::ObjectSize(const TSourceRec& object) const {
  return static_cast<int32_t>(sizeof(TSourceRec) + (object.Bitmap ? object.Bitmap->MemorySize() : 0));
}

bool TModifyCache::Matches(const TModifyRec& object, const TModifyRec& key) const {
  return object.Source.SameImage(key.Source) && object.Params == key.Params && object.Frame == key.Frame;
}

int32_t TModifyCache::ObjectSize(const TModifyRec& object) const {
  // Make may leave a record without a bitmap; it then counts with its own size only.
  return static_cast<int32_t>(sizeof(TModifyRec) + (object.Bitmap ? object.Bitmap->MemorySize() : 0));
}

// ---- the source manager ----

TImageSourceMan::TImageSourceMan() {
  // A constructor that throws here runs no destructor, so the flag stays set for the manager that
  // already exists.
  if (sourceManMade) throw EKxImage(std::string(kSourceManTwice));
  sourceManMade = true;
}

TImageSourceMan::~TImageSourceMan() { sourceManMade = false; }

// Indexes are 1-based. A positive index claims that slot and may leave empty ones before it: index
// 3 in an empty manager makes three slots, the first two null. An index of 0 or less appends after
// the last slot.
void TImageSourceMan::RegisterStore(std::unique_ptr<TImageCustomStore> store, int32_t index) {
  if (index <= 0) {
    stores_.push_back(std::move(store));
    return;
  }
  if (stores_.size() < static_cast<size_t>(index)) stores_.resize(static_cast<size_t>(index));
  if (stores_[index - 1]) throw EKxImage(std::string(kStoreIndexTaken));
  store->FolderDeleteCheck = [this, index](std::string_view folder) { CheckFolderDelete(index, folder); };
  store->ImageDeleteCheck = [this, index](std::string_view name) { CheckImageDelete(index, name); };
  stores_[index - 1] = std::move(store);
}

// Null for an index out of range and for an empty slot; GetSource turns both into a failed load.
TImageCustomStore* TImageSourceMan::StoreAt(int32_t index) const {
  if (index < 1 || index > StoreCount()) return nullptr;
  return stores_[index - 1].get();
}

void TImageSourceMan::CheckFolderDelete(int32_t index, std::string_view folder) {
  // RecordAt takes identifiers, hence the count from 1. Released records stay cached but do not
  // block, and sources made from a cell are passed over.
  for (int32_t i = 1; i <= cache_.RecordCount(); ++i) {
    const auto& r = cache_.RecordAt(i);
    if (r.RefCount > 0 && r.Object && !r.Object->Source.HasCell() && r.Object->Source.StoreIndex == index &&
        StartsWith(r.Object->Source.Name, folder))
      throw EKxImage(std::string(kFolderOpen));
  }
}

void TImageSourceMan::CheckImageDelete(int32_t index, std::string_view name) {
  for (int32_t i = 1; i <= cache_.RecordCount(); ++i) {
    const auto& r = cache_.RecordAt(i);
    if (r.RefCount > 0 && r.Object && !r.Object->Source.HasCell() && r.Object->Source.StoreIndex == index &&
        r.Object->Source.Name == name)
      throw EKxImage(std::string(kImageOpen));
  }
}

// The record comes back with one reference added, to be returned through ReleaseSource. A failed
// load does not raise, but a full cache does, from Add.
TSourceRec* TImageSourceMan::GetSource(const TImageSource& source) {
  // FindAndAddRef has already counted this use, so GetObject must not add another reference.
  if (const int32_t id = cache_.FindAndAddRef(source)) return cache_.GetObject(id, false);

  auto rec = std::make_unique<TSourceRec>();
  rec->Source = source;
  rec->Bitmap = std::make_unique<TKxBitmap>();
  TImageCustomStore* store = source.HasCell() ? nullptr : StoreAt(source.StoreIndex);
  bool failed = false;
  try {
    if (source.HasCell()) {
      rec->Bitmap->LoadFromCell(source.Cell.get());
    } else if (store) {
      // An absent image is an expected miss: one line below, no exception.
      TCellPtr cell(FindStoreImage(*store, source.Name));
      if (cell)
        rec->Bitmap->LoadFromCell(cell.get());
      else
        failed = true;
    } else {
      failed = true;
    }
  } catch (const std::exception&) {
    failed = true;  // logged below, with the store and the name
  }
  if (failed) {
    // What cannot be loaded draws as nothing: an empty bitmap, cached like a found one.
    ImageLog().WriteFmt(kImageLoadFailed, {store ? store->GetCaption() : std::string(), source.Name});
    // Replaced rather than reused, since a load that threw may have left the first bitmap partly
    // filled.
    rec->Bitmap = std::make_unique<TKxBitmap>();
  }
  TSourceRec* raw = rec.get();
  // The raw pointer stays valid after the move: the cache takes over the owning pointer, and the
  // object itself does not move. The identifier is stored in it for ReleaseSource.
  raw->CacheId = cache_.Add(std::move(rec));
  return raw;
}

void TImageSourceMan::ReleaseSource(TSourceRec*& record) {
  if (!record) return;
  // Release sets its argument to 0, so it gets a copy: the cached record must keep its identifier
  // for when FindAndAddRef revives it.
  int32_t id = record->CacheId;
  cache_.Release(id);
  record = nullptr;
}

// ---- the modification manager ----

TImageModifyMan::TImageModifyMan(TImageSourceMan& sources) : sources_(sources) {
  if (modifyManMade) throw EKxImage(std::string(kModifyManTwice));
  modifyManMade = true;
}

TImageModifyMan::~TImageModifyMan() { modifyManMade = false; }

void TImageModifyMan::Make(TModifyRec& record) {
  // Cleared first, so a zero width, a frame out of range or a source without pixels leaves the
  // record with no bitmap.
  record.Bitmap.reset();
  const TImageParam size = record.Params[kSizeItem];
  if (size.Value == 0) return;
  TSourceRec* src = sources_.GetSource(record.Source);
  TKxBitmap& bitmap = *src->Bitmap;
  // An icon drawn larger than itself keeps its edges (a 16 x 16 icon in a 24-pixel button stays
  // crisp); pictures, and every picture made smaller, are resampled smoothly.
  const bool icon = bitmap.Width <= kIconSideMax && bitmap.Height <= kIconSideMax;
  // Value is the width and Param the height, and both must reach the icon's own size for Enlarge:
  // a 16 x 16 icon goes that way at 24 x 24, but is resampled at 24 x 12.
  if (record.Frame >= 0 && record.Frame < bitmap.FrameCount && bitmap.HasPixels())
    record.Bitmap = icon && size.Value >= bitmap.Width && size.Param >= bitmap.Height
                        ? bitmap.Enlarge(record.Frame, size.Value, size.Param)
                        : bitmap.Resample(record.Frame, size.Value, size.Param);
  // The decoded bitmap was needed just for the copy; its record stays cached for a later size
  // until it is reused.
  sources_.ReleaseSource(src);
}

TModifyRec* TImageModifyMan::GetModified(const TImageSource& source, const TImageParams& params, int32_t frame) {
  auto rec = std::make_unique<TModifyRec>();
  rec->Source = source;
  // The size alone enters the key, so requests that differ in other parameters share one record.
  // The new record serves as the search key and is dropped on a hit.
  rec->Params[kSizeItem] = params[kSizeItem];
  rec->Frame = frame;
  if (const int32_t id = cache_.FindAndAddRef(*rec)) return cache_.GetObject(id, false);
  Make(*rec);
  TModifyRec* raw = rec.get();
  raw->CacheId = cache_.Add(std::move(rec));
  return raw;
}

// The caller must go on with the returned pointer, as the old record may have been given up.
TModifyRec* TImageModifyMan::Update(TModifyRec* record, const TImageParams& params) {
  if (cache_.IsShared(record->CacheId)) {
    // Other holders still use this record, so it is left unchanged. The new one is fetched first
    // because Release nulls the pointer whose source and frame are read here. With an unchanged
    // size the search may find the same record, its count going from 2 to 3 and back to 2.
    TModifyRec* fresh = GetModified(record->Source, params, record->Frame);
    Release(record);
    return fresh;
  }
  // With a single holder the record can be remade in place, keeping its identifier and its
  // reference.
  record->Params[kSizeItem] = params[kSizeItem];
  Make(*record);
  return record;
}

void TImageModifyMan::Release(TModifyRec*& record) {
  if (!record) return;
  int32_t id = record->CacheId;
  cache_.Release(id);
  record = nullptr;
}

}  // namespace kx
