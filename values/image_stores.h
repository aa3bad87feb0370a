#pragma once
// Image stores and the managers that cache what is loaded from them.
//
// An image store is a named tree of folders and images behind TImageCustomStore; names are paths with
// a backslash between folders. TImageRegStore keeps images as image cells under a root key of the
// registry store (a folder is a key, an image a buffer value holding the whole cell). Stores are
// registered with the source manager under an index (1 "res", 2 "sys", 3 "col", 4 "om").
//
// TImageSourceMan loads each source image once and keeps the decoded bitmap in its cache; an image that
// cannot be loaded is logged on the channel "ImageMan" and cached as an empty (0 x 0) bitmap, so it
// draws as nothing and is not read again. TImageModifyMan keeps bitmaps resampled to the sizes at which
// they are drawn (enlarged icons keep their edges). Each manager exists once at a time. Everything here
// runs on the user-interface thread.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/cells.h"
#include "foundation/md5.h"
#include "values/image_cache.h"
#include "values/kx_bitmap.h"

namespace kx {

inline constexpr std::string_view kStoreIndexTaken = "Хранилище с заданным индексом уже зарегистрировано"_cp;
inline constexpr std::string_view kFolderOpen = "Данная папка открыта - удаление невозможно"_cp;
inline constexpr std::string_view kImageOpen = "Данное изображение открыто - удаление невозможно"_cp;
inline constexpr std::string_view kSourceManTwice = "ImageSourceMan уже создан"_cp;
inline constexpr std::string_view kModifyManTwice = "ImageModifyMan уже создан"_cp;
inline constexpr std::string_view kImageLoadFailed = "Open: Не удалось загрузить изображение \"%s: %s\""_cp;
inline constexpr std::string_view kRegImageReadFailed = "Не удалось прочесть изображение из реестра \"%s\""_cp;
inline constexpr std::string_view kRegImageWriteFailed = "Не удалось разместить в реестре изображение \"%s\""_cp;
inline constexpr std::string_view kRegFolderCreateFailed = "Не удалось создать папку в реестре \"%s\""_cp;
inline constexpr std::string_view kRegKeyOpenFailed = "Не удалось открыть ключ в реестре \"%s\""_cp;
inline constexpr std::string_view kRegEnumKeyFailed = "Не удалось открыть ключ в реестре %s"_cp;
inline constexpr std::string_view kRegDeleteFailed = "Не удалось удалить в реестре \"%s\""_cp;

// Per-store state of an enumeration.
class TImageEnumState {
 public:
  virtual ~TImageEnumState() = default;
};

struct TImageItemEnumRec {
  std::string Folder;
  std::string Name;
  bool IsFolder = false;
  std::unique_ptr<TImageEnumState> State;
};

class TImageCustomStore {
 public:
  using TDeleteCheck = std::function<void(std::string_view name)>;

  TImageCustomStore(std::string caption, std::string prefix)
      : Caption(std::move(caption)), Prefix(std::move(prefix)) {}
  virtual ~TImageCustomStore() = default;

  virtual std::string GetCaption() const { return Caption; }
  // The image cell stored under the name; the caller owns it. Raises EKxImage when there is none.
  virtual PCell ReadImage(std::string_view name) = 0;
  virtual void WriteImage(const TCell* cell, std::string_view name) = 0;
  // The defaults run the delete checks the source manager set (an open image or folder raises).
  virtual void DeleteImage(std::string_view name);
  virtual void CreateFolder(std::string_view name) = 0;
  virtual void DeleteFolder(std::string_view name);
  // Prepares the record for the folder: an empty name, not a folder, no state.
  virtual void EnumInit(std::string_view folder, TImageItemEnumRec& enumeration);
  // The next entry of the folder: its name and whether it is a folder; false at the end.
  virtual bool EnumNext(TImageItemEnumRec& enumeration) = 0;
  virtual void EnumDone(TImageItemEnumRec& enumeration);

  std::string Caption;
  TDeleteCheck FolderDeleteCheck;
  TDeleteCheck ImageDeleteCheck;
  std::string Prefix;  // the name prefix of image texts ("sys" in "sys>ok")
};

// Images in the registry store under a root key. Its deletions do not run the delete checks.
class TImageRegStore : public TImageCustomStore {
 public:
  TImageRegStore(std::string rootKey, std::string caption, std::string prefix);

  PCell ReadImage(std::string_view name) override;
  void WriteImage(const TCell* cell, std::string_view name) override;
  void DeleteImage(std::string_view name) override;
  void CreateFolder(std::string_view name) override;
  void DeleteFolder(std::string_view name) override;
  bool EnumNext(TImageItemEnumRec& enumeration) override;
  void EnumDone(TImageItemEnumRec& enumeration) override;

  const std::string& RootKey() const { return rootKey_; }

 private:
  std::string PathOf(std::string_view name) const;
  void DeleteEntry(std::string_view name);

  std::string rootKey_;
};

// A source image: an image in a store (index and name) or an image cell held in memory.
struct TKxImageSource {
  int32_t StoreIndex = 0;
  std::string Name;
  std::shared_ptr<const TCell> Cell;  // in-memory image cell, shared by copies (never changed)
};

struct TImageSource : TKxImageSource {
  TMD5Digest MD5{};  // of the in-memory cell

  // A source with an in-memory cell whose MD5 is taken from the cell's stored check sum.
  static TImageSource OfCell(const TCell* cell);
  static TImageSource OfAddress(int32_t storeIndex, std::string_view name);
  bool HasCell() const { return Cell != nullptr; }
  // The same image: equal MD5s for in-memory cells, else equal store indexes and names.
  bool SameImage(const TImageSource& other) const;
  // Everything equal (store index, name, cell bytes and MD5).
  bool Identical(const TImageSource& other) const;
};

struct TSourceRec {
  std::unique_ptr<TKxBitmap> Bitmap;
  TImageSource Source;
  int32_t CacheId = 0;
};

// One value and one parameter; six of them make a parameter block.
struct TImageParam {
  int32_t Value = 0;
  int32_t Param = 0;
  friend bool operator==(const TImageParam&, const TImageParam&) = default;
};
using TImageParams = std::array<TImageParam, 6>;
inline constexpr int kSizeItem = 5;  // item 5: the target width and height

struct TModifyRec {
  int32_t Frame = 0;
  std::unique_ptr<TKxBitmap> Bitmap;  // none when nothing was made
  TImageParams Params{};
  TImageSource Source;
  int32_t CacheId = 0;
};

class TImageSourceCache : public TCustomCache<TSourceRec, TImageSource> {
 public:
  TImageSourceCache() : TCustomCache(1000, 10000) {}

 protected:
  bool Matches(const TSourceRec& object, const TImageSource& key) const override {
    return object.Source.SameImage(key);
  }
  int32_t ObjectSize(const TSourceRec& object) const override;
};

class TModifyCache : public TCustomCache<TModifyRec, TModifyRec> {
 public:
  TModifyCache() : TCustomCache(1000, 10000) {}

 protected:
  bool Matches(const TModifyRec& object, const TModifyRec& key) const override;
  int32_t ObjectSize(const TModifyRec& object) const override;
};

class TImageSourceMan {
 public:
  // Raises EKxImage kSourceManTwice while another one exists.
  TImageSourceMan();
  ~TImageSourceMan();
  TImageSourceMan(const TImageSourceMan&) = delete;
  TImageSourceMan& operator=(const TImageSourceMan&) = delete;

  // Takes the store over. An index above 0 names its slot (kStoreIndexTaken when occupied) and gives the
  // store this manager's delete checks; index 0 appends it without checks.
  void RegisterStore(std::unique_ptr<TImageCustomStore> store, int32_t index);
  int32_t StoreCount() const { return static_cast<int32_t>(stores_.size()); }
  // 1-based; none for a free slot or an index out of range.
  TImageCustomStore* StoreAt(int32_t index) const;

  // The loaded source with one reference more; never raises for a store image that cannot be loaded.
  TSourceRec* GetSource(const TImageSource& source);
  // Drops one reference; the record stays cached. The pointer becomes null.
  void ReleaseSource(TSourceRec*& record);

  TImageSourceCache& Cache() { return cache_; }

 private:
  void CheckFolderDelete(int32_t index, std::string_view folder);
  void CheckImageDelete(int32_t index, std::string_view name);

  std::vector<std::unique_ptr<TImageCustomStore>> stores_;
  TImageSourceCache cache_;
};

// The largest side of a picture counted as an icon: drawn larger, an icon is enlarged keeping its edges
// (TKxBitmap::Enlarge); larger pictures are resampled smoothly (TKxBitmap::Resample).
inline constexpr int32_t kIconSideMax = 64;

class TImageModifyMan {
 public:
  // Raises EKxImage kModifyManTwice while another one exists.
  explicit TImageModifyMan(TImageSourceMan& sources);
  ~TImageModifyMan();
  TImageModifyMan(const TImageModifyMan&) = delete;
  TImageModifyMan& operator=(const TImageModifyMan&) = delete;

  // The source's frame resampled to item 5 of the parameters, with one reference.
  TModifyRec* GetModified(const TImageSource& source, const TImageParams& params, int32_t frame);
  // The record for new parameters: a new one when it is shared (the old one released), else the
  // record itself made again.
  TModifyRec* Update(TModifyRec* record, const TImageParams& params);
  void Release(TModifyRec*& record);

  TModifyCache& Cache() { return cache_; }

 private:
  void Make(TModifyRec& record);

  TImageSourceMan& sources_;
  TModifyCache cache_;
};

}  // namespace kx
