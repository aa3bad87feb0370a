#pragma once
// TStructuredStorage: folders and files (entries) inside one ordinary file, our own format
// (doc/struct_storage.md). Form configurations and the designer's undo snapshots keep their entries here.
//
// Entry paths are Windows-1251 texts whose parts are separated by "\" or "/"; a leading separator is
// optional and "\" alone (or "") is the root folder. Names are compared byte for byte; a path is at
// most 1024 bytes. Writing a file makes its folders; a folder can also exist empty.
//
// Safety against interruption: every change (a committed write stream, a deletion, a new folder) appends
// its data and a new directory behind the data in use, flushes them, and only then switches one of two
// checksummed header slots to the new directory. A writer killed at any point leaves a file that opens with
// every change completed before. Compact writes a fresh file beside the old one and renames it over it.
//
// Concurrency: a storage opened for writing holds an exclusive lock (flock) on its file, a reader a shared
// one, both taken without waiting: a second writer, or a writer beside a reader, is refused. One thread
// uses a storage object at a time.
//
// Errors raise EStructStorageError with a Windows-1251 text; a failed operation changes nothing in the
// file.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/kx_exception.h"

namespace kx::platform {

class EStructStorageError : public EKxException {
 public:
  using EKxException::EKxException;
};

enum class TStorageMode {
  Read,       // an existing file, reading only; a shared lock
  ReadWrite,  // an existing file, writes by others denied
  Create,     // a new, empty container over whatever the file held; writes by others denied
};

class TStructuredStorage;

// One entry opened as a stream. A reading stream holds the entry's bytes as they were when opened. A
// writing stream collects the bytes and stores them as the entry's new content on Commit; a writing stream
// destroyed without Commit leaves the storage unchanged.
class TStorageStream {
 public:
  ~TStorageStream();
  TStorageStream(const TStorageStream&) = delete;
  TStorageStream& operator=(const TStorageStream&) = delete;

  // Count of bytes moved (fewer at the end of a reading stream).
  int64_t Read(void* buffer, int64_t count);
  // Raises for a reading stream.
  void Write(const void* buffer, int64_t count);
  int64_t Size() const { return static_cast<int64_t>(data_.size()); }
  int64_t Position() const { return position_; }
  // Positions are clamped to 0..Size.
  void Seek(int64_t position);
  // Stores a writing stream's bytes in the storage (one change); nothing for a reading stream.
  void Commit();
  bool IsWriting() const { return storage_ != nullptr; }

 private:
  friend class TStructuredStorage;
  TStorageStream(TStructuredStorage* storage, std::string path, std::string data);
  TStructuredStorage* storage_;  // none for a reading stream
  std::string path_;
  std::string data_;
  int64_t position_ = 0;
  bool committed_ = false;
};

class TStructuredStorage {
 public:
  TStructuredStorage() = default;
  ~TStructuredStorage();
  TStructuredStorage(const TStructuredStorage&) = delete;
  TStructuredStorage& operator=(const TStructuredStorage&) = delete;

  // True when the file (a Windows-1251 path) starts with a valid header slot of this format.
  static bool IsStructuredStorage(const std::string& fileName);

  // Opens or creates the container file; raises when the file cannot be opened, is locked by another
  // writer (or, for Read, by a writer), or holds no readable container. Closes a previous file first.
  void Initialize(const std::string& fileName, TStorageMode mode);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }
  bool IsWritable() const { return writable_; }
  const std::string& FileName() const { return fileName_; }

  // ---- entries ----
  // A reading stream of the file's content; raises when there is no such file or its bytes are damaged.
  std::unique_ptr<TStorageStream> OpenFile(std::string_view path);
  // A writing stream that replaces the file (making it and its folders) on Commit.
  std::unique_ptr<TStorageStream> CreateFile(std::string_view path);
  // The whole content; false when there is no such file; raises when its bytes are damaged.
  bool ReadFile(std::string_view path, std::string& content);
  // Stores the whole content as one change.
  void WriteFile(std::string_view path, std::string_view content);
  void CreateFolder(std::string_view path);
  // Deletes a file, or a folder with everything in it; nothing when absent; the root cannot go.
  void Delete(std::string_view path);
  bool FileExists(std::string_view path) const;
  bool FolderExists(std::string_view path) const;
  // Names (without folder) of the files, or of the subfolders, directly in a folder, in name order.
  void FileNames(std::string_view folder, std::vector<std::string>& names) const;
  void FolderNames(std::string_view folder, std::vector<std::string>& names) const;

  // Rewrites the file with only the live entries (dropping replaced and deleted data).
  void Compact();
  // Length of the file on disk.
  int64_t FileSize() const;
  // Bytes of the file that belong to no live entry or the current directory (what Compact drops).
  int64_t DeadBytes() const;

  // The canonical form of a path: parts joined by "\", no leading or trailing separator; raises
  // "Неверное имя в хранилище" for an empty part ("a\\b", "a\") other than the root.
  static std::string NormalizePath(std::string_view path);

 private:
  friend class TStorageStream;
  struct Entry {
    bool folder = false;
    uint64_t offset = 0;
    uint32_t size = 0;
    uint32_t crc = 0;
  };
  using Directory = std::map<std::string, Entry>;

  void RequireWritable() const;
  // Makes an empty container on the file, taking its lock.
  void CreateInPlace(const std::string& fileName);
  // Renames the complete fresh container over this one's file and takes its place.
  void ReplaceBy(TStructuredStorage& fresh);
  void Load();
  // Appends the data (when given), writes the directory and switches the header: one change.
  void Apply(Directory directory, const std::string* path, std::string_view data);
  std::string ReadEntryBytes(const std::string& path, const Entry& entry);
  static void AddParents(Directory& directory, const std::string& path);
  void ListChildren(std::string_view folder, bool folders, std::vector<std::string>& names) const;

  int fd_ = -1;
  std::string fileName_;
  bool writable_ = false;
  Directory directory_;
  uint64_t sequence_ = 0;
  uint64_t dataEnd_ = 0;
  uint32_t directorySize_ = 0;
};

}  // namespace kx::platform
