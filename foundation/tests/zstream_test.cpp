/*
 * Runs the compression and decompression streams and the whole-buffer routines against each other
 * and against zlib's own uncompress. SampleBytes makes repeatable input, Compress turns it into a
 * finished zlib stream in memory, and InflateAll reads such a stream back in chunks. The later
 * tests cover what surrounds the data: allowed seeks, a source shared with other users, damaged or
 * cut input, and files that carry the KxZL signature.
 */
#include "foundation/zstream.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>

#include "platform/tests/temp_folder.h"

namespace kx {
namespace {

// The same n and seed give the same bytes, so a failure can be repeated. Blocks of 1000 alternate:
// bytes 0 to 999 are drawn from the seven characters of the literal, bytes 1000 to 1999 are
// random, and so on.
std::string SampleBytes(size_t n, unsigned seed = 7) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  // Half text-like, half random, so every level has work to do.
  for (size_t i = 0; i < n; ++i) s[i] = (i / 1000) % 2 ? static_cast<char>(rng()) : "abcabd "[rng() % 7];
  return s;
}

// The inner scope destroys the stream before out is read, so the returned copy holds the whole
// compressed result including its ending.
std::string Compress(std::string_view data, int level) {
  TMemoryStream out;
  {
    TZCompressionStream z(out, level);
    z.WriteString(data);
    z.Finish();
  }
  return std::string(out.View());
}

// A short read marks the end. With 50000 bytes and chunks of 1000, fifty reads come back full and
// one more returns 0 and ends the loop, so chunk must be above 0.
std::string InflateAll(TStream& source, size_t chunk = 1000) {
  TZDecompressionStream z(source);
  std::string out, buf(chunk, '\0');
  for (;;) {
    const int64_t n = z.Read(buf.data(), static_cast<int64_t>(buf.size()));
    out.append(buf.data(), static_cast<size_t>(n));
    if (n < static_cast<int64_t>(buf.size())) break;
  }
  return out;
}

TEST(ZStream, RoundTripsAtEveryLevel) {
  const std::string data = SampleBytes(200000);
  size_t sizes[4];
  for (int level = 0; level < 4; ++level) {
    const std::string z = Compress(data, level);
    sizes[level] = z.size();
    TReadOnlyMemoryStream in(z.data(), static_cast<int64_t>(z.size()));
    EXPECT_EQ(InflateAll(in), data) << "level " << level;
    // The whole-buffer routines agree with zlib's own inflate.
    uLongf n = data.size();
    // n goes into uncompress as the room available and comes back as the length written. The room
    // is exactly the original size, so a longer result would fail instead of passing unnoticed.
    std::string check(n, '\0');
    ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(check.data()), &n, reinterpret_cast<const Bytef*>(z.data()), z.size()), Z_OK);
    EXPECT_EQ(check, data);
    TZBuffer b = ZCompressBuffer(data.data(), data.size(), level);
    EXPECT_EQ(ZDecompressBuffer(b.data(), b.size()).view(), data);
  }
  EXPECT_GT(sizes[0], data.size());  // stored blocks only
  EXPECT_LT(sizes[3], sizes[0]);
}

TEST(ZStream, EmptyInputStillWritesACompleteStream) {
  const std::string z = Compress("", 2);
  // zlib header, an empty final block, Adler-32 of nothing (1).
  EXPECT_EQ(z, std::string("\x78\x9c\x03\x00\x00\x00\x00\x01", 8));
  // The whole-buffer routine must produce the same bytes as the stream at the same level, also for
  // no input at all.
  TZBuffer b = ZCompressBuffer("", 0, 2);
  EXPECT_EQ(b.view(), z);
  EXPECT_EQ(ZDecompressBuffer(b.data(), b.size()).size(), 0u);
}

TEST(ZStream, CompressionStreamCountsInputAndRefusesOtherMoves) {
  TMemoryStream out;
  TZCompressionStream z(out, 1);
  z.WriteString(std::string(100, 'x'));
  // The position counts the 100 bytes handed in, not the compressed bytes that reached out. Asking
  // for it is allowed, while a real move forward or back to the start raises.
  EXPECT_EQ(z.Seek(0, soCurrent), 100);
  EXPECT_THROW(z.Seek(1, soCurrent), EZCompressionError);
  EXPECT_THROW(z.Seek(0, soBeginning), EZCompressionError);
  char c;
  try {
    z.Read(&c, 1);
    // FAIL records the failure and leaves the test, so a Read that raises nothing cannot pass
    // silently.
    FAIL();
  } catch (const EZCompressionError& e) {
    EXPECT_EQ(e.Message, "Invalid ZStream operation!");
  }
}

TEST(ZStream, ProgressIsCalledForEachFullBuffer) {
  const std::string data = SampleBytes(300000, 3);
  TMemoryStream out;
  int calls = 0;
  {
    // Level 0 stores the data with a little overhead, so the output stays just above 300000 bytes.
    // That is four full buffers of 65536, hence four calls, and the partly filled last one is not
    // counted.
    TZCompressionStream z(out, 0);
    z.OnProgress = [&](TCustomZStream&) { ++calls; };
    z.WriteString(data);
  }
  EXPECT_EQ(calls, static_cast<int>(out.GetSize() / 65536));
}

TEST(ZStream, DecompressionSeeksRestartAndSkipForward) {
  const std::string data = SampleBytes(20000);
  const std::string z = Compress(data, 2);
  TMemoryStream src(z);
  TZDecompressionStream d(src);
  std::string buf(10, '\0');
  d.ReadBuffer(buf.data(), 10);
  EXPECT_EQ(buf, data.substr(0, 10));
  // Going back to the start is the one backward move accepted here, and the same first ten bytes
  // must come out again.
  EXPECT_EQ(d.Seek(0, soBeginning), 0);
  d.ReadBuffer(buf.data(), 10);
  EXPECT_EQ(buf, data.substr(0, 10));
  // The restart and the read of 10 left the position at 10, so 5000 further is 5010. The next read
  // moves it to 5020, from where 9000 is still ahead.
  EXPECT_EQ(d.Seek(5000, soCurrent), 5010);
  d.ReadBuffer(buf.data(), 10);
  EXPECT_EQ(buf, data.substr(5010, 10));
  EXPECT_EQ(d.Seek(9000, soBeginning), 9000);
  EXPECT_EQ(d.Seek(0, soCurrent), 9000);
  // 100 lies behind 9000 and is not the start, so it raises, as do a step back by one and a seek
  // from the end.
  EXPECT_THROW(d.Seek(100, soBeginning), EZDecompressionError);
  EXPECT_THROW(d.Seek(-1, soCurrent), EZDecompressionError);
  EXPECT_THROW(d.Seek(0, soEnd), EZDecompressionError);
  EXPECT_THROW(d.Write("x", 1), EZDecompressionError);
}

TEST(ZStream, SharedSourcePositionIsRestoredAndTrailingBytesGiveBack) {
  const std::string z = Compress("hello", 2);
  TMemoryStream src;
  src.WriteString("pre");
  src.WriteString(z);
  src.WriteString("TAIL");
  src.SetPosition(3);
  // The stream is built while the source stands at 3, behind "pre", and must return there for its
  // first read. Reading from 0 instead would take "pre" for the zlib header.
  TZDecompressionStream d(src);
  src.SetPosition(0);  // someone else moves the shared stream
  char buf[16];
  // 16 bytes are requested and 5 exist. Input taken from the source beyond the end of the zlib
  // data has to be given back, or TAIL could not be read next.
  EXPECT_EQ(d.Read(buf, sizeof buf), 5);
  EXPECT_EQ(std::string(buf, 5), "hello");
  // The source stands right behind the zlib stream.
  char tail[4];
  src.ReadBuffer(tail, 4);
  EXPECT_EQ(std::string(tail, 4), "TAIL");
}

TEST(ZStream, DamagedOrTruncatedStreamsRaiseWithZlibText) {
  const std::string data = SampleBytes(50000);
  const std::string z = Compress(data, 2);
  std::string damaged = z;
  damaged[0] = 0x00;  // bad zlib header
  // The last case loses only two bytes of the four-byte Adler-32 at the end. All compressed data
  // is present, yet the stream still counts as incomplete.
  struct Case {
    std::string bytes;
    const char* message;
  } cases[] = {
      {damaged, "data error"},
      {z.substr(0, z.size() / 2), "buffer error"},
      {z.substr(0, z.size() - 2), "buffer error"},
  };
  // ZDecompressBuffer: the message is zlib's text for the code.
  for (const auto& c : cases) {
    try {
      ZDecompressBuffer(c.bytes.data(), c.bytes.size());
      FAIL() << c.message;
    } catch (const EZDecompressionError& e) {
      EXPECT_EQ(e.Message, c.message);
    }
  }
  // A flipped byte in the middle of the data: data error, or the Adler-32 check fails (also "data error").
  std::string flipped = z;
  // XOR with a non-zero value is certain to change the byte, whatever it was.
  flipped[z.size() / 2] ^= 0x55;
  EXPECT_THROW(ZDecompressBuffer(flipped.data(), flipped.size()), EZDecompressionError);
  // The stream raises on damage, and simply returns fewer bytes when truncated.
  TReadOnlyMemoryStream bad(damaged.data(), static_cast<int64_t>(damaged.size()));
  EXPECT_THROW(InflateAll(bad), EZDecompressionError);
  const std::string half = z.substr(0, z.size() / 2);
  TReadOnlyMemoryStream part(half.data(), static_cast<int64_t>(half.size()));
  // What was decoded before the cut must be a true prefix of the data, so a caller that needs
  // everything has to compare the length itself.
  const std::string got = InflateAll(part);
  EXPECT_LT(got.size(), data.size());
  EXPECT_EQ(got, data.substr(0, got.size()));
  // An output limit stops a small input from claiming unbounded memory.
  const std::string zeros(1 << 20, '\0');
  // The zeros shrink to a small buffer but would expand to 1048576 bytes, 256 times the limit of
  // 4096.
  TZBuffer big = ZCompressBuffer(zeros.data(), zeros.size(), 3);
  EXPECT_THROW(ZDecompressBuffer(big.data(), big.size(), 0, 4096), EZDecompressionError);
}

TEST(ZStream, StreamWithoutSourceRefusesWork) {
  // Building the stream on a null source is accepted; the error comes with the first read or seek.
  TZDecompressionStream d(nullptr);
  char c;
  try {
    d.Read(&c, 1);
    FAIL();
  } catch (const EZDecompressionError& e) {
    EXPECT_EQ(e.Message, "Z file incorrect!");
  }
  EXPECT_THROW(d.Seek(0, soBeginning), EZDecompressionError);
}

TEST(ZStream, KxZLFilesWriteTheSignatureAndReadBack) {
  testing::TempFolder tmp;
  {
    auto z = TZCompressionStream::CreateFile("empty.kxz", 2);
    // Finish is followed by the destructor, which also finishes the stream. The ending must be
    // written once, so the file is exactly 12 bytes: 4 of signature and 8 of empty zlib stream.
    z->Finish();
  }
  TMemoryStream empty;
  empty.LoadFromFile("empty.kxz");
  EXPECT_EQ(empty.View(), std::string("KxZL\x78\x9c\x03\x00\x00\x00\x00\x01", 12));

  const std::string data = SampleBytes(150000, 11);
  {
    auto z = TZCompressionStream::CreateFile("data.kxz", 3);
    z->WriteString(data);
  }  // destroying finishes the stream and closes the file
  auto d = TZDecompressionStream::OpenFile("data.kxz");
  ASSERT_TRUE(d->HasSource());
  std::string back(data.size(), '\0');
  d->ReadBuffer(back.data(), static_cast<int64_t>(back.size()));
  EXPECT_EQ(back, data);
  char more;
  // Reading past the end returns 0 and does not raise.
  EXPECT_EQ(d->Read(&more, 1), 0);
  // Restarting re-reads from the first byte after the signature.
  EXPECT_EQ(d->Seek(0, soBeginning), 0);
  std::string again(100, '\0');
  d->ReadBuffer(again.data(), 100);
  EXPECT_EQ(again, data.substr(0, 100));

  // The temporary stream is destroyed at the end of this statement, so the file is closed before
  // OpenFile opens it.
  TFileStream("plain.txt", fmCreate).WriteString("not a zlib file");
  auto p = TZDecompressionStream::OpenFile("plain.txt");
  // A file without the signature still yields an object, but one without a source. Callers can ask
  // HasSource first, since reading raises.
  EXPECT_FALSE(p->HasSource());
  EXPECT_THROW(p->Read(&more, 1), EZDecompressionError);
}

}  // namespace
}  // namespace kx
