#pragma once
// The file blob store: every blob a folder under the root R (layout in doc/blob_store.md):
//   R\checkedout.txt, R\checkedout.txt2   the check-out list and its identical copy
//   R\blobs\G25\G5\ID\Caption.ini         caption, check-out mark, properties, user and time of versions
//   R\blobs\G25\G5\ID\001 .. 999          the contents of the versions
// Folder names are numbers zero-filled to 10 digits; G25 and G5 group the blobs by 25 and by 5. The
// local store keeps per-user working copies in L\U\ID (a data file and a "Caption.ini" holding the
// data file's checksum `crc` as written).
//
// Every file is written whole under a temporary name and renamed, so a crash never leaves a half
// version, list or "Caption.ini". "Caption.ini" is read again for every operation, so blob and version
// objects of one blob never write back a stale copy. Clients may share R: a new blob claims its folder
// by creating it only when absent, and the check-out marks in "Caption.ini" are the authority, the list
// file a copy rebuilt from them when its two copies differ or one is damaged.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/directory.h"
#include "foundation/ini_file.h"
#include "platform/scoped_seam.h"
#include "storage/blob_store.h"

namespace kx {

class TCustomVal;
class TAtomExternal;

inline constexpr std::string_view kBlobCaptionFile = "Caption.ini";
inline constexpr std::string_view kCheckOutListFile = "checkedout.txt";
inline constexpr std::string_view kBlobNoCaption = "не задано"_cp;
inline constexpr std::string_view kBlobVersionSection = "Verion";  // so spelt in the files
inline constexpr std::string_view kLocalDataFile = "datafile";
inline constexpr std::string_view kNotForceDirectories = "not ForceDirectories";
inline constexpr std::string_view kNotForceDirectoriesDir = "not ForceDirectories(Dir)";
inline constexpr std::string_view kNotFileBlobValue = "not (AValue is TKxFileBlobValue)";
inline constexpr std::string_view kTooManyVersions = "у ресурса [%s] уже 999 версий: новая версия не может быть записана"_cp;
inline constexpr std::string_view kBadLocalFileName = "недопустимое имя файла документа: \"%s\""_cp;
inline constexpr int32_t kMaxBlobVersion = 999;

// Numbers of the layout.
std::string Pad10(uint32_t value);
// True when the whole name is 3 to 6 digits.
bool IsBlobVersionFileName(std::string_view name);
std::string BlobVersionFileName(int32_t number);  // "001"; "!!!" above 999 (never written)
// One line of the check-out list: the user and the blob ID zero-filled to 11 digits around "->".
std::string CheckOutListLine(int32_t user, uint32_t blobID);

// The lines of a check-out list file read back. Lines shorter than 24 characters or whose first or
// last 11 characters are not all digits are skipped (and counted); CR LF, LF and a missing last line
// break are all taken. Cost linear in the text.
struct TCheckOutEntry {
  int32_t User = 0;
  uint32_t BlobID = 0;
};
int32_t ParseCheckOutList(std::string_view text, std::vector<TCheckOutEntry>& entries);

class TKxFileBlobValue : public TKxBlobValueCustom {
  KX_CLASS(TKxFileBlobValue, TKxBlobValueCustom)
 public:
  TKxFileBlobValue() = default;
  explicit TKxFileBlobValue(std::string bytes) : bytes_(std::move(bytes)) {}

  bool Equals(const TKxBlobValueCustom& other) const override;
  // A cell of type 0 holding the bytes.
  PCell ToCell() const override;
  // The cell's payload; none empties the value.
  void LoadFromCell(const TCell* cell) override;

  // A missing file gives an empty value and false.
  bool LoadFromFile(std::string_view fileName);
  // Creates the folder (kNotForceDirectoriesDir when it cannot) and writes the file whole.
  void SaveToFile(std::string_view fileName) const;
  void SetText(std::string_view text) { bytes_ = text; }
  const std::string& GetText() const { return bytes_; }

 private:
  std::string bytes_;
};

class TKxFileBlobStore : public TKxBlobStoreCustom {
  KX_CLASS(TKxFileBlobStore, TKxBlobStoreCustom)
 public:
  explicit TKxFileBlobStore(std::string rootFolder) : root_(std::move(rootFolder)) {}

  void DoStart() override;
  void DoStop() override;
  const TClassInfo& BlobClass() const override;
  // MaxBlobID + 1, or the next ID whose folder another client has not taken meanwhile; its folder is
  // made (kNotForceDirectories when it cannot).
  uint32_t NewBlobID() override;
  const TClassInfo& CheckOutListClass() const override;
  void InitCheckOutList(TKxBlobCheckOutListCustom& list) override;
  // From 0 the highest ID is taken again; IDs without a folder are yielded too.
  bool NextBlobID(uint32_t& id) override;

  const std::string& RootFolder() const { return root_; }
  std::string BlobFolder(uint32_t blobID) const;
  // The highest blob ID of the folders, 0 when there is none.
  uint32_t MaxBlobID();
  // The IDs of the blob folders that exist, ascending (cost bounded by the folders listed).
  std::vector<uint32_t> ExistingBlobIDs();

 private:
  std::string root_;
  std::unique_ptr<TDirectory> rootDir_;
  std::unique_ptr<TDirectory> blobsDir_;
  uint32_t maxSeen_ = 0;
};

class TKxFileBlob : public TKxBlobCustom {
  KX_CLASS(TKxFileBlob, TKxBlobCustom)
 public:
  using TKxBlobCustom::TKxBlobCustom;

  void GetCaption(std::string& text) override;
  void SetCaption(std::string_view text) override;
  double GetCheckOutTime() override;
  int32_t GetCheckOutUser() override;
  std::string GetProperty(std::string_view name) override;
  void SetProperty(std::string_view name, std::string_view text) override;
  const TClassInfo& VersionClass() const override;
  void SetCheckOut(int32_t user, double time) override;
  bool NextVersion(int32_t& number) override;
  // Deletes the version file at the position; its section in "Caption.ini" stays.
  void DeleteVersion(int32_t position) override;

  std::string Folder() const;

 private:
  TIniFile ReadIni() const;
  void WriteIni(const TIniFile& ini) const;
  std::vector<int32_t> versions_;  // the version numbers of the walk begun by NextVersion(0), ascending
};

class TKxFileBlobVersion : public TKxBlobVersionCustom {
  KX_CLASS(TKxFileBlobVersion, TKxBlobVersionCustom)
 public:
  using TKxBlobVersionCustom::TKxBlobVersionCustom;

  double GetTime() override;
  int32_t GetUser() override;
  void SetTime(double time) override;
  void SetUser(int32_t user) override;
  // The version file's content; empty when the file is missing.
  std::unique_ptr<TKxBlobValueCustom> GetValue() override;
  // Writes the version file; a number above 999 raises kTooManyVersions.
  void SetValue(const TKxBlobValueCustom& value) override;
  int32_t GetChecksum() override;

  std::string FileName() const;
  std::string GetValueText();

 private:
  std::string Section() const;
  std::string IniName() const;
};

// The version's content as a text; empty for no version.
std::string GetValueText(TKxBlobVersionCustom* version);

class TKxFileBlobCheckOutList : public TKxBlobCheckOutListCustom {
  KX_CLASS(TKxFileBlobCheckOutList, TKxBlobCheckOutListCustom)
 public:
  using TKxBlobCheckOutListCustom::TKxBlobCheckOutListCustom;

  int32_t Count() override { return static_cast<int32_t>(entries_.size()); }
  uint32_t BlobID(int32_t index) override;
  int32_t User(int32_t index) override;
  // Reads the list; rebuilds it from the blobs' check-out marks (and saves it) unless both copies exist,
  // are equal and every line reads.
  void Load() override;
  void Save() override;
  void Add(uint32_t blobID, int32_t user) override;
  void Delete(int32_t index) override;

  void SetFileName(std::string fileName) { fileName_ = std::move(fileName); }
  const std::string& FileName() const { return fileName_; }

 private:
  const TCheckOutEntry& Entry(int32_t index) const;
  void Rebuild();
  std::string fileName_;
  std::vector<TCheckOutEntry> entries_;
};

class TKxFileLocalBlobStore : public TKxLocalBlobStoreCustom {
  KX_CLASS(TKxFileLocalBlobStore, TKxLocalBlobStoreCustom)
 public:
  explicit TKxFileLocalBlobStore(std::string rootFolder) : root_(std::move(rootFolder)) {}
  void DoStart() override;
  void DoStop() override;
  const TClassInfo& UserClass() const override;
  const std::string& RootFolder() const { return root_; }

 private:
  std::string root_;
  std::unique_ptr<TDirectory> dir_;
};

class TKxFileLocalBlobUser : public TKxLocalBlobUserCustom {
  KX_CLASS(TKxFileLocalBlobUser, TKxLocalBlobUserCustom)
 public:
  using TKxLocalBlobUserCustom::TKxLocalBlobUserCustom;
  const TClassInfo& LocalBlobClass() const override;
  // Deletes the working copy's folder with everything in it.
  void DeleteLocalCopy(uint32_t blobID) override;
};

class TKxFileLocalBlob : public TKxLocalBlobCustom {
  KX_CLASS(TKxFileLocalBlob, TKxLocalBlobCustom)
 public:
  using TKxLocalBlobCustom::TKxLocalBlobCustom;

  // The first file of the folder other than "Caption.ini" (the whole name counts); empty for none.
  void GetFileName(std::string& name) override;
  // The name comes from a document: only its base name is kept, and an empty base name, "." or ".."
  // or the caption file's own name raises kBadLocalFileName. Renames the data file when there is one.
  void SetFileName(std::string_view name) override;
  bool IsReadOnly() override;
  void SetReadOnly(bool flag) override;
  std::unique_ptr<TKxBlobValueCustom> GetValue() override;
  // Writes the data file (read-only attribute cleared for the write and restored as it was, also when
  // the write fails) and its checksum as `crc`.
  void SetValue(const TKxBlobValueCustom& value) override;
  bool Exists() override;
  // The data file exists and its checksum differs from `crc`.
  bool IsModified() override;

  std::string Folder() const;
  std::string DataFile();
};

// ---- Blob functions of the data engine ----
// The blob store of the calling thread's session; the engine installs the source (none uninstalls).
// Without a source or a store the functions raise "blob store is not available".
using TSessionBlobStoreSource = TKxBlobStoreCustom* (*)();
// Gives back the source it replaces.
TSessionBlobStoreSource SetSessionBlobStoreSource(TSessionBlobStoreSource source);
// A source installed for a scope (tests).
using TScopedSessionBlobStoreSource = platform::TScopedSeam<TSessionBlobStoreSource, &SetSessionBlobStoreSource>;

// The content of the blob's last version as a text; empty when it has none.
void BlobLastVersionText(uint32_t blobID, std::string& text);
// A new blob whose first version holds the text, made by the user now.
uint32_t NewBlobFromText(std::string_view text, int32_t user);
// AddVersion of the text by the user now; 0 when unchanged.
int32_t AddBlobVersionText(uint32_t blobID, std::string_view text, int32_t user);
// The blob ID of an atomic view holding a non-empty external atom (its first four bytes), else 0; an atom
// of another kind raises EInvalidCast.
uint32_t BlobIDOfValue(const TCustomVal* view);
// A new external atom holding the four bytes of the ID.
std::unique_ptr<TAtomExternal> MakeBlobAtom(uint32_t blobID);

}  // namespace kx
