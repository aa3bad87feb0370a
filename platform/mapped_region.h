#pragma once
// A file opened for reading and writing and mapped whole into shared memory, for stores that keep their
// data as one mapped image (the registry store). The mapping can grow: the file is extended with zero
// bytes and mapped again, and the base address may move, so users keep offsets, never addresses.
// Changes reach the disk through the system's write-back of mapped pages; Flush forces them.
// One thread at a time; processes sharing a file take turns through LockFile.
#include <cstdint>
#include <string>

namespace kx::platform {

class MappedRegion {
 public:
  MappedRegion() = default;
  ~MappedRegion();
  MappedRegion(const MappedRegion&) = delete;
  MappedRegion& operator=(const MappedRegion&) = delete;

  // Opens the file at an OS path for reading and writing, creating it empty when missing.
  // False with errno set on failure.
  bool OpenFile(const std::string& osPath);
  bool IsFileOpen() const { return fd_ >= 0; }
  // The file's current size, -1 on an error.
  int64_t FileSize() const;
  // Identity of the open file (device and inode), so that one file is not opened twice.
  uint64_t FileDevice() const { return dev_; }
  uint64_t FileInode() const { return ino_; }
  // Reads count bytes at offset straight from the file (before mapping); the count read or -1.
  int64_t ReadAt(int64_t offset, void* buffer, int64_t count) const;

  // Maps the file at size bytes; a file shorter than that is first extended with zeros. With a mapping
  // in place this grows (or shrinks) it and the base may move. On failure the previous mapping and the
  // file size stay as they were and false is returned.
  bool Map(int64_t size);
  bool IsMapped() const { return data_ != nullptr; }
  uint8_t* Data() const { return data_; }
  int64_t Size() const { return size_; }

  // An exclusive advisory lock on the open file, for a file that several processes map: LockFile waits
  // while another process holds it. Closing the file drops it. False with errno set on failure.
  bool LockFile();
  void UnlockFile();

  // Writes the mapped pages back to the file and waits for it.
  bool Flush();
  // Sets the file's last-write time to now.
  bool TouchWriteTime();
  // Unmaps and closes the file.
  void Close();

 private:
  int fd_ = -1;
  uint64_t dev_ = 0;
  uint64_t ino_ = 0;
  uint8_t* data_ = nullptr;
  int64_t size_ = 0;
};

}  // namespace kx::platform
