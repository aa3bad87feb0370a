#pragma once
// Byte streams: the abstract TStream and its memory and file kinds. Every reader and writer of the
// system's layouts (cells, containers, records, compressed data) works through these.
// A stream is used by one thread at a time.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/errors.h"
#include "platform/file_io.h"

namespace kx {

enum TSeekOrigin { soBeginning = 0, soCurrent = 1, soEnd = 2 };

class EStreamError : public EKxException {
 public:
  using EKxException::EKxException;
};
class EReadError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};
class EWriteError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};
class EFOpenError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};
class EFCreateError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};

class TStream {
 public:
  virtual ~TStream() = default;
  // Moves up to count bytes; returns how many moved (fewer at the end of the data).
  virtual int64_t Read(void* buffer, int64_t count) = 0;
  virtual int64_t Write(const void* buffer, int64_t count) = 0;
  // Returns the new position.
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
  virtual int64_t GetSize();
  virtual void SetSize(int64_t size);

  int64_t GetPosition() { return Seek(0, soCurrent); }
  void SetPosition(int64_t pos) { Seek(pos, soBeginning); }
  // Exactly count bytes or EReadError "Stream read error" / EWriteError "Stream write error".
  void ReadBuffer(void* buffer, int64_t count);
  void WriteBuffer(const void* buffer, int64_t count);
  void WriteString(std::string_view s) { WriteBuffer(s.data(), static_cast<int64_t>(s.size())); }
  // Copies count bytes from source (the whole source from its start when count is 0); returns count.
  int64_t CopyFrom(TStream& source, int64_t count);

  template <class T>
  T ReadValue() {
    T v{};
    ReadBuffer(&v, sizeof v);
    return v;
  }
  template <class T>
  void WriteValue(const T& v) {
    WriteBuffer(&v, sizeof v);
  }
};

// A stream over a growing memory block it owns.
class TMemoryStream : public TStream {
 public:
  TMemoryStream() = default;
  explicit TMemoryStream(std::string_view bytes) : data_(bytes.begin(), bytes.end()) {}
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t GetSize() override { return static_cast<int64_t>(data_.size()); }
  void SetSize(int64_t size) override;

  const char* Memory() const { return data_.data(); }
  char* Memory() { return data_.data(); }
  std::string_view View() const { return {data_.data(), data_.size()}; }
  void Clear() { data_.clear(); pos_ = 0; }
  void LoadFromStream(TStream& s);
  void SaveToStream(TStream& s) { s.WriteBuffer(data_.data(), static_cast<int64_t>(data_.size())); }
  void LoadFromFile(const std::string& fileName);
  // Replaces the file whole or not at all (WriteWholeFile).
  void SaveToFile(const std::string& fileName);

 private:
  std::vector<char> data_;
  int64_t pos_ = 0;
};

// A read-only stream over memory it does not own.
class TReadOnlyMemoryStream : public TStream {
 public:
  TReadOnlyMemoryStream(const void* data, int64_t size)
      : data_(static_cast<const char*>(data)), size_(size) {}
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void*, int64_t) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t GetSize() override { return size_; }

 private:
  const char* data_;
  int64_t size_;
  int64_t pos_ = 0;
};

enum TFileMode { fmCreate, fmOpenRead, fmOpenWrite, fmOpenReadWrite };

// A stream over a file named by a Windows-1251 path (see platform/file_io.h for the path rule).
// Opening failures raise EFOpenError "Cannot open file \"%s\". %s" or EFCreateError
// "Cannot create file \"%s\". %s".
class TFileStream : public TStream {
 public:
  TFileStream(const std::string& fileName, TFileMode mode);
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t GetSize() override;
  void SetSize(int64_t size) override;
  const std::string& FileName() const { return fileName_; }
  platform::FileHandle& Handle() { return file_; }

 private:
  std::string fileName_;
  platform::FileHandle file_;
};

}  // namespace kx
