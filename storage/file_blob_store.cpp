/*
 * Keeps blobs as plain folders and files under a root folder: the blob ID gives the folder, the
 * version number the value file's name, and one ini file beside the values holds captions,
 * check-out marks and version data. The blob and version classes keep their data on disk and
 * reread the ini for each query; what stays in memory is the listing of versions, the top ID of a
 * walk and the check-out list. That list is an index of the marks in the ini files, held in two
 * equal files and rebuilt from the blobs when they disagree. The local store keeps one working
 * copy per user and blob, with a checksum that shows later edits. The functions at the end reach
 * the session's store through a replaceable source function.
 */
#include "storage/file_blob_store.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "foundation/conversion.h"
#include "foundation/errors.h"
#include "foundation/file_services.h"
#include "foundation/string_tools.h"
#include "objmodel/value_views.h"
#include "platform/byte_order.h"
#include "platform/dir.h"
#include "platform/file_io.h"
#include "values/path_atoms.h"

namespace kx {

namespace {

constexpr size_t kListFieldWidth = 11;
// Two fields and the "->" between them: 2 x 11 + 2 = 24 characters, the shortest line the parser
// takes.
constexpr size_t kListLineWidth = 2 * kListFieldWidth + 2;

bool AllDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A folder or file name made only of digits, as a number; false for any other name or one above 2^32-1.
bool NumberOfName(std::string_view name, uint32_t& value) {
  // Ten digits are enough for any 32-bit number, and the length limit also keeps stoull from
  // raising on a long digit name. Leading zeros are accepted, so "0000000037" gives 37.
  if (!AllDigits(name) || name.size() > 10) return false;
  const uint64_t v = std::stoull(std::string(name));
  if (v > 0xFFFFFFFFull) return false;
  value = uint32_t(v);
  return true;
}

// A field of the check-out list: 11 digits whose value fits 32 bits.
bool ListField(std::string_view field, uint32_t& value) {
  if (!AllDigits(field)) return false;
  uint64_t v = 0;
  // The caller cuts the field to 11 digits, so the sum stays far below the 64-bit limit and the
  // range check after the loop sees the true value.
  for (char c : field) v = v * 10 + uint64_t(c - '0');
  if (v > 0xFFFFFFFFull) return false;
  value = uint32_t(v);
  return true;
}

// The highest number among the sub-folders with numeric names; false when there is none.
bool HighestNumberedFolder(TDirectory& dir, uint32_t& value) {
  // The flag, not the incoming value, decides whether a first number was met, so the caller's
  // variable may hold anything; it stays untouched when no folder matches.
  bool found = false;
  for (int i = 1; i <= dir.Count(); ++i) {
    const TDirRec& rec = dir.Item(i);
    uint32_t v;
    if (rec.Kind == 1 && NumberOfName(rec.Name, v) && (!found || v > value)) {
      value = v;
      found = true;
    }
  }
  return found;
}

// Dates of the system as "dd.mm.yyyy hh:nn:ss" in the ini files.
std::string DateTimeToIniText(double dateTime) {
  using namespace std::chrono;
  // Day 0 is 30.12.1899 and the fraction is the part of the day: 2.5 becomes "01.01.1900
  // 12:00:00". Rounding down, not towards zero, keeps the fraction positive for dates before day 0
  // too.
  const double whole = std::floor(dateTime);
  const sys_days base = year_month_day(year(1899), month(12), day(30));
  const year_month_day ymd(base + days(static_cast<int64_t>(whole)));
  int64_t seconds = std::llround((dateTime - whole) * 86400.0);
  // A time within half a second of midnight rounds up to 86400, which would print as hour 24; it
  // is held at 23:59:59 of the same day.
  if (seconds >= 86400) seconds = 86399;
  char text[40];
  std::snprintf(text, sizeof text, "%02u.%02u.%04d %02d:%02d:%02d", unsigned(ymd.day()), unsigned(ymd.month()),
                int(ymd.year()), int(seconds / 3600), int(seconds / 60 % 60), int(seconds % 60));
  return text;
}

// The reverse of DateTimeToIniText, exact to the second. A date alone is taken as midnight, while
// a time cut short (four or five fields read) is refused. The result is written only on success.
bool IniTextToDateTime(std::string_view text, double& out) {
  unsigned d = 0, m = 0, h = 0, n = 0, s = 0;
  int y = 0;
  const std::string t(text);
  const int got = std::sscanf(t.c_str(), "%2u.%2u.%4d %2u:%2u:%2u", &d, &m, &y, &h, &n, &s);
  if (got != 3 && got != 6) return false;
  using namespace std::chrono;
  const year_month_day ymd{year(y), month(m), day(d)};
  if (!ymd.ok() || h > 23 || n > 59 || s > 59) return false;
  const sys_days base = year_month_day(year(1899), month(12), day(30));
  out = double((sys_days(ymd) - base).count()) + (h * 3600 + n * 60 + s) / 86400.0;
  return true;
}

// An unreadable date answers 0, the same number as day zero itself, so callers cannot tell the two
// apart.
double ReadIniDateTime(const TIniFile& ini, std::string_view section, std::string_view key) {
  double value = 0;
  return IniTextToDateTime(ini.ReadString(section, key, ""), value) ? value : 0;
}

void ForceFolder(const std::string& folder, std::string_view message) {
  if (!ForceDirectories(folder)) RaiseKxError(message);
}

// Atomic because the source may be exchanged while another thread asks for the store.
std::atomic<TSessionBlobStoreSource> gBlobStoreSource{nullptr};

TKxBlobStoreCustom& SessionBlobStore() {
  // Loaded once into a local, so that the null check and the call see the same function even if
  // the source is exchanged between them.
  const TSessionBlobStoreSource source = gBlobStoreSource.load();
  TKxBlobStoreCustom* store = source ? source() : nullptr;
  if (!store) RaiseKxError("blob store is not available");
  return *store;
}

// The file store can write only its own kind of value; any other kind raises here, before a file
// is touched.
const TKxFileBlobValue& FileValueOf(const TKxBlobValueCustom& value) {
  const auto* file = dynamic_cast<const TKxFileBlobValue*>(&value);
  if (!file) RaiseKxError(kNotFileBlobValue);
  return *file;
}

}  // namespace

std::string Pad10(uint32_t value) { return PadNumberZero(value, 10); }

// The three digits are the padded minimum, so "001" is a version while "1" and "caption.txt" are
// not. NextVersion uses this to pick the values out of a blob's folder.
bool IsBlobVersionFileName(std::string_view name) { return name.size() >= 3 && name.size() <= 6 && AllDigits(name); }

std::string BlobVersionFileName(int32_t number) { return PadNumberZero(uint32_t(number), 3); }

// User 5 with blob 37 gives "00000000005->00000000037". The user goes through an unsigned number,
// so a negative one keeps its bits and comes back unchanged from ParseCheckOutList.
std::string CheckOutListLine(int32_t user, uint32_t blobID) {
  return PadNumberZero(uint32_t(user), kListFieldWidth) + "->" + PadNumberZero(blobID, kListFieldWidth);
}

// Appends the readable lines to the entries and answers how many were not readable; blank lines
// count as neither. Lines may end in LF or CRLF, and the last one needs no ending.
int32_t ParseCheckOutList(std::string_view text, std::vector<TCheckOutEntry>& entries) {
  int32_t skipped = 0;
  size_t at = 0;
  while (at < text.size()) {
    size_t eol = text.find('\n', at);
    if (eol == std::string_view::npos) eol = text.size();
    std::string_view line = text.substr(at, eol - at);
    at = eol + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    // The user is taken from the first 11 characters and the blob from the last 11. What stands
    // between them is not checked, so a longer separator is accepted too.
    uint32_t user = 0, id = 0;
    if (line.size() < kListLineWidth || !ListField(line.substr(0, kListFieldWidth), user) ||
        !ListField(line.substr(line.size() - kListFieldWidth), id)) {
      ++skipped;
      continue;
    }
    entries.push_back({int32_t(user), id});
  }
  return skipped;
}

// ---- TKxFileBlobValue ----

bool TKxFileBlobValue::Equals(const TKxBlobValueCustom& other) const {
  // A value of another class is unequal, not an error.
  const auto* file = dynamic_cast<const TKxFileBlobValue*>(&other);
  return file != nullptr && file->bytes_ == bytes_;
}

PCell TKxFileBlobValue::ToCell() const { return CreateCell(CELL_NONE, bytes_.data(), bytes_.size()); }

// The old bytes go first, so a cell without data leaves an empty value.
void TKxFileBlobValue::LoadFromCell(const TCell* cell) {
  bytes_.clear();
  if (const uint8_t* data = GetCellData(cell)) bytes_.assign(reinterpret_cast<const char*>(data), GetCellDataSize(cell));
}

// A missing file answers false and leaves the value empty; a file that exists but cannot be opened
// or read raises.
bool TKxFileBlobValue::LoadFromFile(std::string_view fileName) {
  bytes_.clear();
  if (!FileExists(fileName)) return false;
  platform::FileHandle f;
  if (!f.Open(platform::ToOsPath(fileName), platform::FileOpen::Read)) RaiseLastOSError();
  const int64_t size = f.Size();
  if (size < 0) RaiseLastOSError();
  bytes_.resize(size_t(size));
  int64_t got = 0;
  // One read may bring fewer bytes than asked for. A read of 0 means the file became shorter after
  // its size was taken; the buffer is then trimmed to what came.
  while (got < size) {
    const int64_t n = f.Read(bytes_.data() + got, size - got);
    if (n < 0) RaiseLastOSError();
    if (n == 0) break;
    got += n;
  }
  bytes_.resize(size_t(got));
  return true;
}

void TKxFileBlobValue::SaveToFile(std::string_view fileName) const {
  ForceFolder(ExtractFilePath(fileName), kNotForceDirectoriesDir);
  WriteWholeFile(fileName, bytes_);
}

// ---- TKxFileBlobStore ----

void TKxFileBlobStore::DoStart() {
  rootDir_ = std::make_unique<TDirectory>(root_);
  blobsDir_ = std::make_unique<TDirectory>(JoinPath(root_, "blobs"));
}

void TKxFileBlobStore::DoStop() {
  rootDir_.reset();
  blobsDir_.reset();
}

const TClassInfo& TKxFileBlobStore::BlobClass() const { return TKxFileBlob::StaticClass(); }
const TClassInfo& TKxFileBlobStore::CheckOutListClass() const { return TKxFileBlobCheckOutList::StaticClass(); }

void TKxFileBlobStore::InitCheckOutList(TKxBlobCheckOutListCustom& list) {
  static_cast<TKxFileBlobCheckOutList&>(list).SetFileName(JoinPath(root_, kCheckOutListFile));
}

// Groups folders by 25 and by 5, each named by the first ID it can hold, so no folder grows large:
// blob 37 lies in blobs/0000000026/0000000036/0000000037. IDs start at 1; for 0 the subtraction
// would wrap to the top of the range.
std::string TKxFileBlobStore::BlobFolder(uint32_t blobID) const {
  const uint32_t g25 = (blobID - 1) / 25 * 25 + 1;
  const uint32_t g5 = (blobID - 1) / 5 * 5 + 1;
  return JoinPath(JoinPath(JoinPath(JoinPath(root_, "blobs"), Pad10(g25)), Pad10(g5)), Pad10(blobID));
}

// Follows only the highest folder at each level instead of walking the whole tree. An empty group
// answers its own number, the lowest ID it can hold: a bare group 26 gives 26, and NewBlobID then
// goes on from 27. 0 means no blobs at all.
uint32_t TKxFileBlobStore::MaxBlobID() {
  TDirectory blobs(JoinPath(root_, "blobs"));
  uint32_t g25 = 0, g5 = 0, id = 0;
  if (!HighestNumberedFolder(blobs, g25)) return 0;
  TDirectory groupOf25(JoinPath(blobs.Path(), Pad10(g25)));
  if (groupOf25.Count() == 0 || !HighestNumberedFolder(groupOf25, g5)) return g25;
  TDirectory groupOf5(JoinPath(groupOf25.Path(), Pad10(g5)));
  if (groupOf5.Count() > 0 && HighestNumberedFolder(groupOf5, id)) return id;
  return g5;
}

// Unlike MaxBlobID this visits the whole tree, and lists only IDs whose folder is present, in
// ascending order. Folders without a numeric name are passed over at each level.
std::vector<uint32_t> TKxFileBlobStore::ExistingBlobIDs() {
  std::vector<uint32_t> ids;
  TDirectory blobs(JoinPath(root_, "blobs"));
  for (int i = 1; i <= blobs.Count(); ++i) {
    uint32_t n;
    if (blobs.Item(i).Kind != 1 || !NumberOfName(blobs.Item(i).Name, n)) continue;
    TDirectory g25(JoinPath(blobs.Path(), blobs.Item(i).Name));
    for (int j = 1; j <= g25.Count(); ++j) {
      if (g25.Item(j).Kind != 1 || !NumberOfName(g25.Item(j).Name, n)) continue;
      TDirectory g5(JoinPath(g25.Path(), g25.Item(j).Name));
      for (int k = 1; k <= g5.Count(); ++k)
        if (g5.Item(k).Kind == 1 && NumberOfName(g5.Item(k).Name, n) && n != 0) ids.push_back(n);
    }
  }
  std::sort(ids.begin(), ids.end());
  return ids;
}

uint32_t TKxFileBlobStore::NewBlobID() {
  // After ID 4294967295 the sum wraps to 0, the loop is not entered and the call raises. It raises
  // as well when 1000 IDs in a row turn out to be taken.
  uint32_t id = MaxBlobID() + 1;
  // Another client sharing the folder may take the same ID at the same moment: the folder is created
  // only when absent, and whoever finds it made takes the next ID.
  for (int attempt = 0; attempt < 1000 && id != 0; ++attempt, ++id) {
    const std::string folder = BlobFolder(id);
    ForceFolder(ExtractFilePath(folder), kNotForceDirectories);
    if (platform::CreateNewFolder(platform::ToOsPath(folder))) return id;
    // Only "already exists" leads to the next ID; another failure, such as a missing right to
    // write, would repeat for each ID and raises at once. errno must be read before any other call
    // can change it.
    if (errno != EEXIST) RaiseKxError(kNotForceDirectories);
  }
  RaiseKxError(kNotForceDirectories);
}

// Start with 0, which fixes the upper end of the walk; blobs added later are not reached until a
// new start. The step is always one, without a look at the disk, so an ID may come up that has no
// folder.
bool TKxFileBlobStore::NextBlobID(uint32_t& id) {
  if (id == 0) maxSeen_ = MaxBlobID();
  // The sum is made in 64 bits, since at 4294967295 a 32-bit one would wrap to 0 and the walk
  // would never end.
  if (uint64_t(id) + 1 > maxSeen_) return false;
  ++id;
  return true;
}

// ---- TKxFileBlob ----

std::string TKxFileBlob::Folder() const {
  return static_cast<TKxFileBlobStore&>(Store()).BlobFolder(BlobID());
}

TIniFile TKxFileBlob::ReadIni() const { return TIniFile(JoinPath(Folder(), kBlobCaptionFile)); }

// The folder must exist before the ini can be written, so setting a caption or property on a blob
// without a folder creates it.
void TKxFileBlob::WriteIni(const TIniFile& ini) const {
  ForceFolder(Folder(), kNotForceDirectoriesDir);
  ini.UpdateFile();
}

void TKxFileBlob::GetCaption(std::string& text) { text = ReadIni().ReadString("main", "name", kBlobNoCaption); }

void TKxFileBlob::SetCaption(std::string_view text) {
  TIniFile ini = ReadIni();
  ini.WriteString("main", "name", text);
  WriteIni(ini);
}

double TKxFileBlob::GetCheckOutTime() { return ReadIniDateTime(ReadIni(), "main", "checkout_time"); }

int32_t TKxFileBlob::GetCheckOutUser() { return ReadIni().ReadInteger("main", "checkout_user", 0); }

std::string TKxFileBlob::GetProperty(std::string_view name) { return ReadIni().ReadString("main", name, ""); }

// Properties share the "main" section with the caption and the check-out mark, so the names
// "name", "checkout_user" and "checkout_time" reach those same entries.
void TKxFileBlob::SetProperty(std::string_view name, std::string_view text) {
  TIniFile ini = ReadIni();
  ini.WriteString("main", name, text);
  WriteIni(ini);
}

const TClassInfo& TKxFileBlob::VersionClass() const { return TKxFileBlobVersion::StaticClass(); }

// User and time go out in one write of the ini, so the mark is not saved with only one of them
// changed. User 0 stands for not checked out, as GetCheckOutUser and Rebuild read it.
void TKxFileBlob::SetCheckOut(int32_t user, double time) {
  TIniFile ini = ReadIni();
  ini.WriteInteger("main", "checkout_user", user);
  ini.WriteString("main", "checkout_time", DateTimeToIniText(time));
  WriteIni(ini);
}

bool TKxFileBlob::NextVersion(int32_t& number) {
  // A walk from 0 lists the folder once; later steps of the walk search that listing.
  if (number == 0 || versions_.empty()) {
    versions_.clear();
    TDirectory dir(Folder());
    for (int i = 1; i <= dir.Count(); ++i) {
      const TDirRec& rec = dir.Item(i);
      uint32_t n;
      if (rec.Kind == 0 && IsBlobVersionFileName(rec.Name) && NumberOfName(rec.Name, n) && n > 0)
        versions_.push_back(int32_t(n));
    }
    std::sort(versions_.begin(), versions_.end());
  }
  // Searches for the first number above the given one, so gaps do not matter: with versions 1, 2
  // and 5, a step from 2 gives 5. Two files with the same number ("001" and "0001") count as one
  // step. At the end the number is left as it was.
  const auto next = std::upper_bound(versions_.begin(), versions_.end(), number);
  if (next == versions_.end()) return false;
  number = *next;
  return true;
}

void TKxFileBlob::DeleteVersion(int32_t position) {
  std::unique_ptr<TKxBlobVersionCustom> version = GetVersion(position);
  if (!version || version->Number() == 0) return;
  RemoveFileOrDir(static_cast<TKxFileBlobVersion&>(*version).FileName());
  // The listing still holds the deleted number; emptied, it makes the next NextVersion read the
  // folder again.
  versions_.clear();
}

// ---- TKxFileBlobVersion ----

std::string TKxFileBlobVersion::IniName() const {
  return JoinPath(static_cast<TKxFileBlobStore&>(Store()).BlobFolder(BlobID()), kBlobCaptionFile);
}

// Each version has its own section in the blob's single ini file, named with the same padded
// number as its value file.
std::string TKxFileBlobVersion::Section() const {
  return std::string(kBlobVersionSection) + BlobVersionFileName(Number());
}

std::string TKxFileBlobVersion::FileName() const {
  return JoinPath(static_cast<TKxFileBlobStore&>(Store()).BlobFolder(BlobID()), BlobVersionFileName(Number()));
}

double TKxFileBlobVersion::GetTime() { return ReadIniDateTime(TIniFile(IniName()), Section(), "time"); }

int32_t TKxFileBlobVersion::GetUser() { return TIniFile(IniName()).ReadInteger(Section(), "user", 0); }

void TKxFileBlobVersion::SetTime(double time) {
  TIniFile ini(IniName());
  ini.WriteString(Section(), "time", DateTimeToIniText(time));
  ForceFolder(ExtractFilePath(IniName()), kNotForceDirectoriesDir);
  ini.UpdateFile();
}

void TKxFileBlobVersion::SetUser(int32_t user) {
  TIniFile ini(IniName());
  ini.WriteInteger(Section(), "user", user);
  ForceFolder(ExtractFilePath(IniName()), kNotForceDirectoriesDir);
  ini.UpdateFile();
}

// Never answers null: a number outside 1 to kMaxBlobVersion, or a version whose file is missing,
// gives an empty value. A caller cannot tell that from a version stored with no bytes.
std::unique_ptr<TKxBlobValueCustom> TKxFileBlobVersion::GetValue() {
  auto value = std::make_unique<TKxFileBlobValue>();
  if (Number() >= 1 && Number() <= kMaxBlobVersion) value->LoadFromFile(FileName());
  return value;
}

void TKxFileBlobVersion::SetValue(const TKxBlobValueCustom& value) {
  const TKxFileBlobValue& file = FileValueOf(value);
  if (Number() < 1 || Number() > kMaxBlobVersion) {
    // The caption is fetched only for the message, so that the user sees which blob has reached
    // its limit.
    std::string caption;
    Store().GetCaptionOf(BlobID(), caption);
    RaiseKxErrorFmt(kTooManyVersions, {caption});
  }
  file.SaveToFile(FileName());
}

int32_t TKxFileBlobVersion::GetChecksum() { return int32_t(FileChecksum(FileName())); }

std::string TKxFileBlobVersion::GetValueText() {
  std::unique_ptr<TKxBlobValueCustom> value = GetValue();
  return static_cast<TKxFileBlobValue&>(*value).GetText();
}

// Answers an empty text for null or for a version of another store class, so BlobLastVersionText
// can pass on a blob's last version unchecked.
std::string GetValueText(TKxBlobVersionCustom* version) {
  auto* file = dynamic_cast<TKxFileBlobVersion*>(version);
  return file ? file->GetValueText() : std::string();
}

// ---- TKxFileBlobCheckOutList ----

const TCheckOutEntry& TKxFileBlobCheckOutList::Entry(int32_t index) const {
  // Positions count from 1, and the check comes before any use of the index; Delete relies on it
  // raising before the list is changed.
  if (index < 1 || index > int32_t(entries_.size())) RaiseKxErrorFmt("List index out of bounds (%d)", {index});
  return entries_[size_t(index - 1)];
}

uint32_t TKxFileBlobCheckOutList::BlobID(int32_t index) { return Entry(index).BlobID; }
int32_t TKxFileBlobCheckOutList::User(int32_t index) { return Entry(index).User; }

// The stored list is used only when each line was readable and the second file, named with a "2"
// at the end, is equal to the first. In all other cases, a missing file among them, the list is
// made anew from the blobs' own marks.
void TKxFileBlobCheckOutList::Load() {
  entries_.clear();
  int32_t skipped = 0;
  if (FileExists(fileName_)) {
    TKxFileBlobValue text;
    text.LoadFromFile(fileName_);
    skipped = ParseCheckOutList(text.GetText(), entries_);
    if (skipped > 0) FileBlobStoreLog(fileName_ + ": lines skipped: " + std::to_string(skipped));
  }
  const std::string copy = fileName_ + "2";
  if (skipped == 0 && FileExists(fileName_) && FileExists(copy) && FilesEqual(fileName_, copy)) return;
  Rebuild();
}

// The ini files of the blobs are the source here and the list only an index of them, so entries
// without a matching mark vanish. It opens the ini of each existing blob, which makes it far
// slower than a plain load.
void TKxFileBlobCheckOutList::Rebuild() {
  FileBlobStoreLog(fileName_ + ": the check-out list is rebuilt from the blobs");
  entries_.clear();
  auto& store = static_cast<TKxFileBlobStore&>(Store());
  // Only blobs that have a folder can carry a check-out mark.
  for (uint32_t id : store.ExistingBlobIDs()) {
    const int32_t user = store.GetBlob(id)->GetCheckOutUser();
    if (user != 0) entries_.push_back({user, id});
  }
  Save();
}

void TKxFileBlobCheckOutList::Save() {
  const std::string copy = fileName_ + "2";
  // With nothing to record and no files yet, nothing is written, so merely loading the list of an
  // unused store leaves the disk as it was. If either file exists, both are rewritten, even as
  // empty ones.
  if (entries_.empty() && !FileExists(fileName_) && !FileExists(copy)) return;
  std::string text;
  for (const TCheckOutEntry& e : entries_) text += CheckOutListLine(e.User, e.BlobID) + "\r\n";
  ForceFolder(ExtractFilePath(fileName_), kNotForceDirectoriesDir);
  WriteWholeFile(fileName_, text);
  // Written second: if the work stops between the two writes, the files differ and the next Load
  // rebuilds the list.
  WriteWholeFile(copy, text);
}

void TKxFileBlobCheckOutList::Add(uint32_t blobID, int32_t user) {
  entries_.push_back({user, blobID});
  try {
    Save();
  } catch (const std::exception&) {
    // When saving fails, the entry is taken back before the error goes on, so the list in memory
    // stays as it was before the call.
    entries_.pop_back();
    throw;
  }
}

void TKxFileBlobCheckOutList::Delete(int32_t index) {
  // A copy, not a reference: the erase would invalidate a reference, and the entry is needed to
  // put it back in its old place if Save fails.
  const TCheckOutEntry removed = Entry(index);
  entries_.erase(entries_.begin() + (index - 1));
  try {
    Save();
  } catch (const std::exception&) {
    entries_.insert(entries_.begin() + (index - 1), removed);
    throw;
  }
}

// ---- local store ----

void TKxFileLocalBlobStore::DoStart() { dir_ = std::make_unique<TDirectory>(root_); }
void TKxFileLocalBlobStore::DoStop() { dir_.reset(); }
const TClassInfo& TKxFileLocalBlobStore::UserClass() const { return TKxFileLocalBlobUser::StaticClass(); }

const TClassInfo& TKxFileLocalBlobUser::LocalBlobClass() const { return TKxFileLocalBlob::StaticClass(); }

// Removes the copy's whole folder, so the data file, its name and the stored checksum go together.
void TKxFileLocalBlobUser::DeleteLocalCopy(uint32_t blobID) {
  RemoveFileOrDir(static_cast<TKxFileLocalBlob&>(*GetLocalBlob(blobID)).Folder());
}

// One folder per user and in it one per blob: user 5 with blob 37 lies in 0000000005/0000000037
// under the root.
std::string TKxFileLocalBlob::Folder() const {
  const auto& store = static_cast<const TKxFileLocalBlobStore&>(Store());
  return JoinPath(JoinPath(store.RootFolder(), PadNumberZero(uint32_t(User()), 10)), PadNumberZero(BlobID(), 10));
}

// The data file's name is not recorded anywhere; it is the first file in the folder that
// qualifies, so the folder is meant to hold just one. The name comes back empty when there is
// none.
void TKxFileLocalBlob::GetFileName(std::string& name) {
  name.clear();
  TDirectory dir(Folder());
  for (int i = 1; i <= dir.Count(); ++i) {
    const TDirRec& rec = dir.Item(i);
    // Only the caption file's whole name counts (a data file named "ini" is data), and files a writer
    // left half-made under a temporary name are no data.
    if (rec.Kind != 0 || rec.Name == kBlobCaptionFile || rec.Name.rfind(".", 0) == 0) continue;
    name = rec.Name;
    return;
  }
}

// Only the last part of a path counts, so the file cannot leave its folder, and the caption file's
// name is refused because GetFileName would no longer find the data. Without a data file the call
// does nothing, so the value has to be set before the name.
void TKxFileLocalBlob::SetFileName(std::string_view name) {
  const std::string base = ExtractFileName(name);
  if (base.empty() || base == "." || base == ".." || base == kBlobCaptionFile)
    RaiseKxErrorFmt(kBadLocalFileName, {std::string(name)});
  std::string current;
  GetFileName(current);
  if (current == base || current.empty()) return;
  if (!RenameFile(JoinPath(Folder(), current), JoinPath(Folder(), base))) RaiseLastOSError();
}

// Before the first save there is no file to find, and the default name answered here is the one
// SetValue then creates.
std::string TKxFileLocalBlob::DataFile() {
  std::string name;
  GetFileName(name);
  return JoinPath(Folder(), name.empty() ? std::string(kLocalDataFile) : name);
}

bool TKxFileLocalBlob::Exists() { return FileExists(DataFile()); }

bool TKxFileLocalBlob::IsReadOnly() {
  const std::string file = DataFile();
  // The platform call must answer exactly 1; any other answer counts as writable.
  return FileExists(file) && platform::FileReadOnly(platform::ToOsPath(file)) == 1;
}

void TKxFileLocalBlob::SetReadOnly(bool flag) {
  if (!platform::SetFileReadOnly(platform::ToOsPath(DataFile()), flag)) RaiseLastOSError();
}

std::unique_ptr<TKxBlobValueCustom> TKxFileLocalBlob::GetValue() {
  auto value = std::make_unique<TKxFileBlobValue>();
  value->LoadFromFile(DataFile());
  return value;
}

void TKxFileLocalBlob::SetValue(const TKxBlobValueCustom& value) {
  const TKxFileBlobValue& file = FileValueOf(value);
  const std::string data = DataFile();
  const bool wasReadOnly = IsReadOnly();
  // The flag would block the write, so it is lifted for the save and put back on both ways out. On
  // failure it is restored without a check, so that the error of the save itself reaches the
  // caller.
  if (wasReadOnly) SetReadOnly(false);
  try {
    file.SaveToFile(data);
  } catch (const std::exception&) {
    if (wasReadOnly) platform::SetFileReadOnly(platform::ToOsPath(data), true);
    throw;
  }
  if (wasReadOnly) SetReadOnly(true);
  TIniFile ini(JoinPath(Folder(), kBlobCaptionFile));
  // Written after the data, from the file as it lies on disk, as a signed number because
  // IsModified reads it back with ReadInteger. SaveToFile has already created the folder the ini
  // needs.
  ini.WriteString("main", "crc", std::to_string(int32_t(FileChecksum(data))));
  ini.UpdateFile();
}

// Compares the file's content with the checksum of the last SetValue, not its dates. No data file
// means not modified; a file without a stored checksum is compared with 0 and so normally counts
// as modified.
bool TKxFileLocalBlob::IsModified() {
  const std::string data = DataFile();
  if (!FileExists(data)) return false;
  const int32_t crc = TIniFile(JoinPath(Folder(), kBlobCaptionFile)).ReadInteger("main", "crc", 0);
  return int32_t(FileChecksum(data)) != crc;
}

// ---- blob functions ----

TSessionBlobStoreSource SetSessionBlobStoreSource(TSessionBlobStoreSource source) {
  return gBlobStoreSource.exchange(source);
}

void BlobLastVersionText(uint32_t blobID, std::string& text) {
  std::unique_ptr<TKxBlobVersionCustom> last = SessionBlobStore().GetBlob(blobID)->LastVersion();
  text = GetValueText(last.get());
}

uint32_t NewBlobFromText(std::string_view text, int32_t user) {
  return SessionBlobStore().AddBlob(TKxFileBlobValue(std::string(text)), user, 0);
}

int32_t AddBlobVersionText(uint32_t blobID, std::string_view text, int32_t user) {
  return SessionBlobStore().GetBlob(blobID)->AddVersion(TKxFileBlobValue(std::string(text)), user, 0);
}

// The atom's first four bytes are the ID and further bytes are ignored. 0 means no blob: the view
// holds no such atom, or one that is too short.
uint32_t BlobIDOfValue(const TCustomVal* view) {
  const TAtomExternal* atom = AtomOfView<TAtomExternal>(view);
  if (!atom || atom->GetSize() < 4) return 0;
  return DecodeFixed32(atom->GetData());
}

// The counterpart of BlobIDOfValue: both use the same fixed four-byte form, so they must change
// together.
std::unique_ptr<TAtomExternal> MakeBlobAtom(uint32_t blobID) {
  uint8_t bytes[4];
  EncodeFixed32(bytes, blobID);
  auto atom = std::make_unique<TAtomExternal>();
  atom->SetData(bytes, 4);
  return atom;
}

}  // namespace kx
