#pragma once
// The blob store: documents kept beside the object store. A blob is one document with a numeric blob
// ID, a caption, free properties, numbered versions (each a byte content with the user who made it and
// a time) and a check-out mark: a user who has taken a blob out keeps others from adding versions until
// it is checked in or the check-out is cancelled. The check-out list names every checked-out blob with
// its user. Each client also has a local blob store of per-user working copies.
//
// These are the abstract classes and the logic that does not depend on where blobs are kept
// (storage/file_blob_store.h keeps them in folders). Blob, version, user and local blob objects are made
// on demand, owned by the caller and hold nothing the store needs afterwards. Times are dates of the
// system (days since 30.12.1899, the time as the fraction); 0 means "now" where an operation takes a
// time. Users are numbers, 0 meaning nobody.
//
// No locks: several clients sharing the blob folders rely on the check-out mark. Errors are
// EKxException with the texts below ("[%s]" is the blob's caption); a failed CheckOut, CheckIn,
// CheckCancel or AddVersion changes nothing.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/cells.h"
#include "foundation/index_list.h"
#include "platform/codepage.h"
#include "platform/kx_object.h"

namespace kx {

inline constexpr std::string_view kBlobWorkStarted = "Work_Started";
inline constexpr std::string_view kBlobWorkNotStarted = "not Work_Started";
inline constexpr std::string_view kCheckOutListStartedTwice = "попытка повторного запуска"_cp;
inline constexpr std::string_view kBlobAlreadyCheckedOut = "ресурс [%s] уже забран"_cp;
inline constexpr std::string_view kCheckInOfFreeBlob = "невозможно выполнить check in для свободного ресурса [%s]"_cp;
inline constexpr std::string_view kCancelOfFreeBlob = "невозможно выполнить Check Cancel для свободного ресурса [%s]"_cp;
inline constexpr std::string_view kVersionOfTakenBlob = "невозможно добавить состояние для занятого ресурса [%s]"_cp;

class TKxBlobStoreCustom;
class TKxBlobCheckOutListCustom;
class TKxBlobCustom;
class TKxBlobVersionCustom;
class TKxLocalBlobStoreCustom;
class TKxLocalBlobUserCustom;
class TKxLocalBlobCustom;

// The content of a version.
class TKxBlobValueCustom : public TObject {
  KX_CLASS(TKxBlobValueCustom, TObject)
 public:
  // ---- virtual operations, in order ----
  virtual bool Equals(const TKxBlobValueCustom& other) const = 0;
  // A new cell the caller owns.
  virtual PCell ToCell() const = 0;
  virtual void LoadFromCell(const TCell* cell) = 0;
};

class TKxBlobVersionCustom : public TObject {
  KX_CLASS(TKxBlobVersionCustom, TObject)
 public:
  using TVirtualConstructor = TKxBlobVersionCustom*(TKxBlobStoreCustom& store, uint32_t blobID, int32_t number);
  TKxBlobVersionCustom(TKxBlobStoreCustom& store, uint32_t blobID, int32_t number)
      : store_(store), blobID_(blobID), number_(number) {}

  // ---- virtual operations, in order ----
  virtual double GetTime() = 0;
  virtual int32_t GetUser() = 0;
  virtual void SetTime(double time) = 0;
  virtual void SetUser(int32_t user) = 0;
  // A new value the caller owns.
  virtual std::unique_ptr<TKxBlobValueCustom> GetValue() = 0;
  virtual void SetValue(const TKxBlobValueCustom& value) = 0;
  virtual int32_t GetChecksum() = 0;

  TKxBlobStoreCustom& Store() const { return store_; }
  uint32_t BlobID() const { return blobID_; }
  int32_t Number() const { return number_; }

 private:
  TKxBlobStoreCustom& store_;
  uint32_t blobID_;
  int32_t number_;
};

class TKxBlobCustom : public TObject {
  KX_CLASS(TKxBlobCustom, TObject)
 public:
  using TVirtualConstructor = TKxBlobCustom*(TKxBlobStoreCustom& store, uint32_t blobID);
  TKxBlobCustom(TKxBlobStoreCustom& store, uint32_t blobID) : store_(store), blobID_(blobID) {}

  // ---- virtual operations, in order ----
  virtual void GetCaption(std::string& text) = 0;
  virtual void SetCaption(std::string_view text) = 0;
  virtual double GetCheckOutTime() = 0;
  // 0 when the blob is not checked out.
  virtual int32_t GetCheckOutUser() = 0;
  virtual std::string GetProperty(std::string_view name) = 0;
  virtual void SetProperty(std::string_view name, std::string_view text) = 0;
  virtual const TClassInfo& VersionClass() const = 0;
  virtual void SetCheckOut(int32_t user, double time) = 0;
  // The version object after the last one.
  virtual std::unique_ptr<TKxBlobVersionCustom> NewVersionObject();
  virtual int32_t VersionCount();
  // The first version number above n: n takes it and the answer is true; false when there is none.
  virtual bool NextVersion(int32_t& number) = 0;
  virtual void DeleteVersion(int32_t position) = 0;

  TKxBlobStoreCustom& Store() const { return store_; }
  uint32_t BlobID() const { return blobID_; }
  std::string Caption() {
    std::string text;
    GetCaption(text);
    return text;
  }

  bool IsCheckedOut() { return GetCheckOutUser() != 0; }
  // Raises kBlobAlreadyCheckedOut when checked out; adds the blob to the check-out list.
  void CheckOut(int32_t user, double time);
  // Raises kCheckInOfFreeBlob when free; adds the value as a version of the check-out user (unless it
  // equals the last version) and frees the blob.
  void CheckIn(const TKxBlobValueCustom& value, double time);
  // Raises kCancelOfFreeBlob when free; frees the blob without a version.
  void CheckCancel();
  // Raises kVersionOfTakenBlob when checked out. 0 (and nothing written) when the value equals the last
  // version's; else the new version's number.
  int32_t AddVersion(const TKxBlobValueCustom& value, int32_t user, double time);
  // Writes the value as the version after the last one, without checks; its number.
  int32_t WriteNewVersion(const TKxBlobValueCustom& value, int32_t user, double time);
  // Adds the value of version `number` again (AddVersion).
  int32_t RestoreVersion(int32_t number, int32_t user, double time);
  // 0 when there is no version.
  int32_t LastVersionNumber();
  // None when there is no version.
  std::unique_ptr<TKxBlobVersionCustom> LastVersion();
  std::unique_ptr<TKxBlobVersionCustom> VersionObject(int32_t number);
  // Position 1 is the first version; none when the versions run out first. Position 0 gives the
  // object of number 0, which is no version.
  std::unique_ptr<TKxBlobVersionCustom> GetVersion(int32_t position);

 private:
  TKxBlobStoreCustom& store_;
  uint32_t blobID_;
};

class TKxBlobCheckOutListCustom : public TObject {
  KX_CLASS(TKxBlobCheckOutListCustom, TObject)
 public:
  using TVirtualConstructor = TKxBlobCheckOutListCustom*(TKxBlobStoreCustom& store);
  explicit TKxBlobCheckOutListCustom(TKxBlobStoreCustom& store) : store_(store) {}

  // ---- virtual operations, in order (indexes are 1-based) ----
  virtual int32_t Count() = 0;
  virtual uint32_t BlobID(int32_t index) = 0;
  virtual int32_t User(int32_t index) = 0;
  virtual void Load() = 0;
  virtual void Save() = 0;
  virtual void Add(uint32_t blobID, int32_t user) = 0;
  virtual void Delete(int32_t index) = 0;
  // Deletes the first entry of the blob; nothing when there is none.
  virtual void RemoveBlob(uint32_t blobID);
  // New lists of the blob IDs of the user's entries, or of every entry, in list order.
  virtual std::unique_ptr<TIndexList> BlobsOfUser(int32_t user);
  virtual std::unique_ptr<TIndexList> AllBlobs();

  // Loads the list; a second start raises kCheckOutListStartedTwice.
  void Start();
  bool Started() const { return started_; }
  TKxBlobStoreCustom& Store() const { return store_; }

 private:
  TKxBlobStoreCustom& store_;
  bool started_ = false;
};

class TKxBlobStoreCustom : public TObject {
  KX_CLASS(TKxBlobStoreCustom, TObject)
 public:
  ~TKxBlobStoreCustom() override;

  // ---- virtual operations, in order ----
  virtual void DoStart() {}
  virtual void DoStop() {}
  // A new blob with the value as its first version; its ID.
  virtual uint32_t NewBlob(const TKxBlobValueCustom& value, int32_t user, double time);
  virtual const TClassInfo& BlobClass() const = 0;
  virtual uint32_t NewBlobID() = 0;
  virtual const TClassInfo& CheckOutListClass() const = 0;
  virtual void InitCheckOutList(TKxBlobCheckOutListCustom& list) { (void)list; }
  // From 0: every blob ID in turn; false after the last.
  virtual bool NextBlobID(uint32_t& id) = 0;

  // Raises kBlobWorkStarted when started; makes and starts the check-out list.
  void Start();
  // Raises kBlobWorkNotStarted when not started; frees the list.
  void Stop();
  bool WorkStarted() const { return workStarted_; }
  // The check-out list of the started store; EKxException kBlobWorkNotStarted when not started.
  TKxBlobCheckOutListCustom& CheckOutList();

  // A new blob object for the ID; touches nothing in the store, and the ID need not exist.
  std::unique_ptr<TKxBlobCustom> GetBlob(uint32_t blobID);
  // NewBlob with now for a time of 0.
  uint32_t AddBlob(const TKxBlobValueCustom& value, int32_t user, double time);
  std::unique_ptr<TKxBlobVersionCustom> GetVersionOf(uint32_t blobID, int32_t position);
  void GetCaptionOf(uint32_t blobID, std::string& text);
  // Every ID NextBlobID yields; none when listing fails.
  std::unique_ptr<TIndexList> AllBlobIDs();
  std::unique_ptr<TIndexList> CheckedOutBlobs();
  std::unique_ptr<TIndexList> CheckedOutBlobsOf(int32_t user);

 private:
  std::unique_ptr<TKxBlobCheckOutListCustom> list_;
  bool workStarted_ = false;
};

class TKxLocalBlobCustom : public TObject {
  KX_CLASS(TKxLocalBlobCustom, TObject)
 public:
  using TVirtualConstructor = TKxLocalBlobCustom*(TKxLocalBlobStoreCustom& store, int32_t user, uint32_t blobID);
  TKxLocalBlobCustom(TKxLocalBlobStoreCustom& store, int32_t user, uint32_t blobID)
      : store_(store), user_(user), blobID_(blobID) {}

  // ---- virtual operations, in order ----
  virtual void GetFileName(std::string& name) = 0;
  virtual void SetFileName(std::string_view name) = 0;
  virtual bool IsReadOnly() = 0;
  virtual void SetReadOnly(bool flag) = 0;
  // A new value the caller owns; none when there is no working copy.
  virtual std::unique_ptr<TKxBlobValueCustom> GetValue() = 0;
  virtual void SetValue(const TKxBlobValueCustom& value) = 0;
  virtual bool Exists() = 0;
  virtual bool IsModified() = 0;

  TKxLocalBlobStoreCustom& Store() const { return store_; }
  int32_t User() const { return user_; }
  uint32_t BlobID() const { return blobID_; }

 private:
  TKxLocalBlobStoreCustom& store_;
  int32_t user_;
  uint32_t blobID_;
};

class TKxLocalBlobUserCustom : public TObject {
  KX_CLASS(TKxLocalBlobUserCustom, TObject)
 public:
  using TVirtualConstructor = TKxLocalBlobUserCustom*(TKxLocalBlobStoreCustom& store, int32_t user);
  TKxLocalBlobUserCustom(TKxLocalBlobStoreCustom& store, int32_t user) : store_(store), user_(user) {}

  // ---- virtual operations, in order ----
  virtual const TClassInfo& LocalBlobClass() const = 0;
  virtual void DeleteLocalCopy(uint32_t blobID) = 0;

  std::unique_ptr<TKxLocalBlobCustom> GetLocalBlob(uint32_t blobID);
  TKxLocalBlobStoreCustom& Store() const { return store_; }
  int32_t User() const { return user_; }

 private:
  TKxLocalBlobStoreCustom& store_;
  int32_t user_;
};

class TKxLocalBlobStoreCustom : public TObject {
  KX_CLASS(TKxLocalBlobStoreCustom, TObject)
 public:
  // ---- virtual operations ----
  virtual void DoStart() {}
  virtual void DoStop() {}
  virtual const TClassInfo& UserClass() const = 0;

  void Start();
  void Stop();
  bool WorkStarted() const { return workStarted_; }
  std::unique_ptr<TKxLocalBlobUserCustom> GetUser(int32_t user);

 private:
  bool workStarted_ = false;
};

// A time of 0 taken as now (the clock in use).
double BlobTimeOrNow(double time);

// The unit's log channels "KxBlobStore" and "KxFileBlobStore" exist from InitBlobStoreUnit to
// DoneBlobStoreUnit (both may be called again); lines written outside go nowhere.
void InitBlobStoreUnit();
void DoneBlobStoreUnit();
void BlobStoreLog(std::string_view text);
void FileBlobStoreLog(std::string_view text);

}  // namespace kx
