/*
 * Runs zlib behind the TStream interface and over whole buffers in memory. When writing, deflate
 * output collects in buffer_ and goes to the underlying stream each time it fills; Finish must
 * come last, because it writes the remaining output and the trailer. When reading, buffer_ holds
 * compressed input and inflate writes straight into the caller's memory. streamPos_ is saved after
 * each transfer, so the next one can continue from there. The two whole-buffer functions drive
 * zlib directly and grow their output as needed.
 */
#include "foundation/zstream.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/scope_exit.h"

namespace kx {

namespace {

[[noreturn]] void RaiseCompression(int code) { throw EZCompressionError(ZErrorText(code)); }
[[noreturn]] void RaiseDecompression(int code) { throw EZDecompressionError(ZErrorText(code)); }

// Only negative codes raise; Z_OK, Z_STREAM_END and Z_NEED_DICT are zero or positive and go back
// to the caller to be told apart.
int CheckCompression(int code) {
  if (code < 0) RaiseCompression(code);
  return code;
}
int CheckDecompression(int code) {
  if (code < 0) RaiseDecompression(code);
  return code;
}

// Takes over p: on failure it is freed before the throw, so callers pass out.release() and must
// not keep the old pointer. Size 0 becomes 1 because realloc to 0 may return null without being
// out of memory.
uint8_t* GrowBuffer(uint8_t* p, size_t size) {
  auto* q = static_cast<uint8_t*>(std::realloc(p, size ? size : 1));
  if (!q) {
    std::free(p);
    throw std::bad_alloc();
  }
  return q;
}

// zlib counts avail_in and avail_out in uInt, which can be narrower than size_t, so one piece is
// capped at 0x40000000 bytes and callers loop for the rest.
uInt ClampToUInt(size_t n) { return static_cast<uInt>(std::min<size_t>(n, 0x40000000u)); }

}  // namespace

std::string ZErrorText(int code) {
  switch (code) {
    case Z_ERRNO: return "file error";
    case Z_STREAM_ERROR: return "stream error";
    case Z_DATA_ERROR: return "data error";
    case Z_MEM_ERROR: return "insufficient memory";
    case Z_BUF_ERROR: return "buffer error";
    case Z_VERSION_ERROR: return "incompatible version";
    default: return zError(code);
  }
}

// The index is not a zlib level: 2 gives Z_DEFAULT_COMPRESSION, which is -1, and 3 gives 9. An
// index outside 0 to 3 ends in CaseOutOfRange.
int ZLevelFromIndex(int levelIndex) {
  switch (levelIndex) {
    case 0: return Z_NO_COMPRESSION;
    case 1: return Z_BEST_SPEED;
    case 2: return Z_DEFAULT_COMPRESSION;
    case 3: return Z_BEST_COMPRESSION;
    default: return CaseOutOfRange<int>("ZLevelFromIndex");
  }
}

// ---- TCustomZStream ----

struct TCustomZStream::ZState {
  z_stream s{};
  // Stays None until deflateInit or inflateInit has succeeded, so the destructor ends only what
  // zlib has set up. Finish sets it back to None after its own deflateEnd, which prevents a second
  // one.
  enum { None, Deflate, Inflate } kind = None;
  ~ZState() {
    if (kind == Deflate) deflateEnd(&s);
    if (kind == Inflate) inflateEnd(&s);
  }
};

TCustomZStream::TCustomZStream(TStream* stream)
    : stream_(stream), z_(std::make_unique<ZState>()), buffer_(new uint8_t[kBufferSize]) {
  if (stream_) streamPos_ = stream_->GetPosition();
}

TCustomZStream::~TCustomZStream() = default;

void TCustomZStream::DoProgress() {
  if (OnProgress) OnProgress(*this);
}

// ---- TZCompressionStream ----

TZCompressionStream::TZCompressionStream(TStream& destination, int levelIndex) : TCustomZStream(&destination) {
  Start(levelIndex);
}

// The base is initialized before file_, so file.get() is read while the parameter still owns the
// file.
TZCompressionStream::TZCompressionStream(std::unique_ptr<TFileStream> file, int levelIndex)
    : TCustomZStream(file.get()), file_(std::move(file)) {
  Start(levelIndex);
}

std::unique_ptr<TZCompressionStream> TZCompressionStream::CreateFile(const std::string& fileName, int levelIndex) {
  const int level = ZLevelFromIndex(levelIndex);  // refuse a bad level before touching the file
  (void)level;
  auto file = std::make_unique<TFileStream>(fileName, fmCreate);
  // Must precede the constructor, which records the current position as the place where deflate
  // output starts.
  file->WriteString(kKxZLSignature);
  return std::unique_ptr<TZCompressionStream>(new TZCompressionStream(std::move(file), levelIndex));
}

void TZCompressionStream::Start(int levelIndex) {
  CheckCompression(deflateInit(&z_->s, ZLevelFromIndex(levelIndex)));
  z_->kind = ZState::Deflate;
  z_->s.next_out = buffer_.get();
  z_->s.avail_out = kBufferSize;
}

TZCompressionStream::~TZCompressionStream() {
  try {
    Finish();
  } catch (const std::exception&) {
    // A destructor cannot report; callers who need to see write errors call Finish themselves.
  }
}

// Restarts next_out at the front of buffer_, so count has to cover all output pending there;
// anything beyond it would be overwritten.
void TZCompressionStream::FlushBuffer(int64_t count) {
  if (stream_->GetPosition() != streamPos_) stream_->SetPosition(streamPos_);
  stream_->WriteBuffer(buffer_.get(), count);
  streamPos_ = stream_->GetPosition();
  z_->s.next_out = buffer_.get();
  z_->s.avail_out = kBufferSize;
}

int64_t TZCompressionStream::Write(const void* buffer, int64_t count) {
  if (finished_) throw EZCompressionError(std::string(kZInvalidOperation));
  if (count <= 0) return 0;
  const auto* p = static_cast<const uint8_t*>(buffer);
  int64_t left = count;
  while (left > 0) {
    const uInt chunk = ClampToUInt(static_cast<size_t>(left));
    z_->s.next_in = const_cast<Bytef*>(p);
    z_->s.avail_in = chunk;
    while (z_->s.avail_in > 0) {
      CheckCompression(deflate(&z_->s, Z_NO_FLUSH));
      // Emptying the buffer as soon as it is full means deflate is never called without output
      // room, which it would answer with Z_BUF_ERROR.
      if (z_->s.avail_out == 0) {
        FlushBuffer(kBufferSize);
        DoProgress();
      }
    }
    p += chunk;
    left -= chunk;
  }
  return count;
}

void TZCompressionStream::Finish() {
  if (finished_) return;
  // Set before the work, so a failure partway is not retried by the destructor; ~ZState then
  // releases the zlib state.
  finished_ = true;
  z_->s.next_in = nullptr;
  z_->s.avail_in = 0;
  int r;
  do {
    r = CheckCompression(deflate(&z_->s, Z_FINISH));
    const int64_t produced = kBufferSize - z_->s.avail_out;
    // Z_FINISH answers Z_OK while output remains. With 70000 bytes pending, the first pass writes
    // 65536 and the second writes 4464 at Z_STREAM_END.
    if (produced > 0 && (r == Z_STREAM_END || z_->s.avail_out == 0)) FlushBuffer(produced);
  } while (r != Z_STREAM_END);
  deflateEnd(&z_->s);
  z_->kind = ZState::None;
  // With a file of its own, stream_ dangles from here on; finished_ keeps Write from using it.
  file_.reset();
}

int64_t TZCompressionStream::Read(void*, int64_t) { throw EZCompressionError(std::string(kZInvalidOperation)); }

int64_t TZCompressionStream::Seek(int64_t offset, TSeekOrigin origin) {
  if (offset == 0 && origin == soCurrent) return static_cast<int64_t>(z_->s.total_in);
  throw EZCompressionError(std::string(kZInvalidOperation));
}

// ---- TZDecompressionStream ----

TZDecompressionStream::TZDecompressionStream(TStream* source) : TCustomZStream(source), usable_(source != nullptr) {
  startPos_ = streamPos_;
  Start();
}

TZDecompressionStream::TZDecompressionStream(std::unique_ptr<TFileStream> file, bool usable)
    : TCustomZStream(file.get()), file_(std::move(file)), usable_(usable) {
  startPos_ = streamPos_;
  Start();
}

std::unique_ptr<TZDecompressionStream> TZDecompressionStream::OpenFile(const std::string& fileName) {
  auto file = std::make_unique<TFileStream>(fileName, fmOpenRead);
  char sig[4] = {};
  // A short or different signature does not raise here: the stream is built with usable_ false,
  // and CheckSource raises at the first Read or Seek.
  const bool usable = file->Read(sig, 4) == 4 && std::string_view(sig, 4) == kKxZLSignature;
  return std::unique_ptr<TZDecompressionStream>(new TZDecompressionStream(std::move(file), usable));
}

TZDecompressionStream::~TZDecompressionStream() = default;

void TZDecompressionStream::Start() {
  CheckDecompression(inflateInit(&z_->s));
  z_->kind = ZState::Inflate;
}

void TZDecompressionStream::CheckSource() const {
  if (!usable_) throw EZDecompressionError(std::string(kZFileIncorrect));
}

int64_t TZDecompressionStream::Read(void* buffer, int64_t count) {
  CheckSource();
  if (count <= 0) return 0;
  auto* out = static_cast<uint8_t*>(buffer);
  int64_t done = 0;
  int r = Z_OK;
  if (stream_->GetPosition() != streamPos_) stream_->SetPosition(streamPos_);
  while (done < count && r != Z_STREAM_END) {
    if (z_->s.avail_in == 0) {
      const int64_t got = stream_->Read(buffer_.get(), kBufferSize);
      // A source that runs out before Z_STREAM_END gives a short count, not an error.
      if (got <= 0) return done;
      z_->s.next_in = buffer_.get();
      z_->s.avail_in = static_cast<uInt>(got);
      streamPos_ = stream_->GetPosition();
      DoProgress();
    }
    const uInt room = ClampToUInt(static_cast<size_t>(count - done));
    z_->s.next_out = out + done;
    z_->s.avail_out = room;
    r = InflateStep(z_->s);
    done += room - z_->s.avail_out;
  }
  // If a 300-byte zlib stream lies in a 1000-byte source, the first read takes all 1000 bytes. The
  // 700 unused ones are returned by seeking back, which leaves the source just after the trailer.
  if (r == Z_STREAM_END && z_->s.avail_in > 0) {
    // Give back what was read past the end of the zlib stream.
    streamPos_ = stream_->Seek(-static_cast<int64_t>(z_->s.avail_in), soCurrent);
    z_->s.avail_in = 0;
  }
  return done;
}

int64_t TZDecompressionStream::Write(const void*, int64_t) {
  throw EZDecompressionError(std::string(kZInvalidOperation));
}

int64_t TZDecompressionStream::Seek(int64_t offset, TSeekOrigin origin) {
  CheckSource();
  const int64_t produced = static_cast<int64_t>(z_->s.total_out);
  int64_t skip;
  if (offset == 0 && origin == soBeginning) {
    CheckDecompression(inflateReset(&z_->s));
    z_->s.next_in = buffer_.get();
    // Drops input already buffered from further on, so the next Read fetches again from startPos_.
    z_->s.avail_in = 0;
    streamPos_ = startPos_;
    stream_->SetPosition(startPos_);
    return 0;
  } else if (origin == soCurrent && offset >= 0) {
    skip = offset;
  } else if (origin == soBeginning && offset >= produced) {
    // With 100 bytes produced, Seek(250, soBeginning) discards 150 more.
    skip = offset - produced;
  } else {
    throw EZDecompressionError(std::string(kZInvalidOperation));
  }
  char scratch[4096];
  while (skip > 0) {
    const int64_t n = Read(scratch, std::min<int64_t>(skip, sizeof scratch));
    // The data may end before the target; the returned position is then smaller than the one asked
    // for.
    if (n <= 0) break;
    skip -= n;
  }
  return static_cast<int64_t>(z_->s.total_out);
}

// ---- whole buffers ----

TZBuffer& TZBuffer::operator=(TZBuffer&& o) noexcept {
  if (this != &o) {
    std::free(data_);
    data_ = o.data_;
    size_ = o.size_;
    o.data_ = nullptr;
    o.size_ = 0;
  }
  return *this;
}

TZBuffer::~TZBuffer() { std::free(data_); }

TZBuffer ZCompressBuffer(const void* data, size_t n, int levelIndex, size_t reserve) {
  const int level = ZLevelFromIndex(levelIndex);
  // Input size plus a tenth plus 12, rounded up to 256: 1000 bytes give 1280, and 0 bytes give
  // 256.
  size_t outSize = ((n + n / 10 + 12 + 255) / 256) * 256;
  TZBuffer out(GrowBuffer(nullptr, reserve + outSize), 0);
  z_stream s{};
  CheckCompression(deflateInit(&s, level));
  auto end = ScopeExit([&] { deflateEnd(&s); });
  s.next_in = const_cast<Bytef*>(static_cast<const Bytef*>(data));
  s.avail_in = ClampToUInt(n);
  size_t fedIn = s.avail_in;
  s.next_out = out.data() + reserve;
  s.avail_out = ClampToUInt(outSize);
  for (;;) {
    // fedIn counts bytes handed to zlib, not bytes consumed. Z_FINISH may be given only when the
    // last piece is in, since no new input can follow it.
    const int flush = fedIn == n ? Z_FINISH : Z_NO_FLUSH;
    const int r = CheckCompression(deflate(&s, flush));
    if (r == Z_STREAM_END) break;
    if (s.avail_in == 0 && fedIn < n) {
      const uInt more = ClampToUInt(n - fedIn);
      s.next_in = const_cast<Bytef*>(static_cast<const Bytef*>(data) + fedIn);
      s.avail_in = more;
      fedIn += more;
    }
    if (s.avail_out == 0) {
      outSize += 256;
      // Ownership leaves out before the call, because GrowBuffer frees the block itself on
      // failure. The block may also move, so next_out is worked out again from total_out.
      uint8_t* grown = GrowBuffer(out.release(), reserve + outSize);
      out = TZBuffer(grown, 0);
      s.next_out = grown + reserve + s.total_out;
      s.avail_out = 256;
    }
  }
  const size_t total = reserve + s.total_out;
  uint8_t* trimmed = GrowBuffer(out.release(), total);
  return TZBuffer(trimmed, total);
}

int InflateStep(z_stream& s) {
  int r = inflate(&s, Z_NO_FLUSH);
  // Z_NEED_DICT is positive and would pass CheckDecompression, so it is turned into a code that
  // raises.
  if (r == Z_NEED_DICT) r = Z_DATA_ERROR;
  return CheckDecompression(r);
}

TZBuffer ZDecompressBuffer(const void* data, size_t n, size_t sizeEstimate, size_t limit) {
  // The output grows by the input size rounded up to 256, and by at least 256: for 1000 input
  // bytes the steps are 1024.
  const size_t step = std::max<size_t>(((n + 255) / 256) * 256, 256);
  size_t outSize = sizeEstimate ? sizeEstimate : step;
  if (outSize > limit) outSize = limit;
  TZBuffer out(GrowBuffer(nullptr, outSize), 0);
  z_stream s{};
  CheckDecompression(inflateInit(&s));
  auto end = ScopeExit([&] { inflateEnd(&s); });
  s.next_in = const_cast<Bytef*>(static_cast<const Bytef*>(data));
  s.avail_in = ClampToUInt(n);
  size_t fedIn = s.avail_in;
  s.next_out = out.data();
  s.avail_out = ClampToUInt(outSize);
  for (;;) {
    // Once a truncated stream has used up its input, inflate can make no progress and answers
    // Z_BUF_ERROR, so the loop ends by raising.
    const int r = InflateStep(s);
    if (r == Z_STREAM_END) break;
    if (s.avail_in == 0 && fedIn < n) {
      const uInt more = ClampToUInt(n - fedIn);
      s.next_in = const_cast<Bytef*>(static_cast<const Bytef*>(data) + fedIn);
      s.avail_in = more;
      fedIn += more;
    }
    if (s.avail_out == 0) {
      // The output is full and the stream has not ended. With 1000 input bytes and a limit of
      // 1500, the size goes 1024, 1500, then this raises.
      if (outSize >= limit) RaiseDecompression(Z_BUF_ERROR);
      outSize = std::min(outSize + step, limit);
      uint8_t* grown = GrowBuffer(out.release(), outSize);
      out = TZBuffer(grown, 0);
      s.next_out = grown + s.total_out;
      s.avail_out = ClampToUInt(outSize - s.total_out);
    }
  }
  const size_t total = s.total_out;
  uint8_t* trimmed = GrowBuffer(out.release(), total);
  return TZBuffer(trimmed, total);
}

}  // namespace kx
