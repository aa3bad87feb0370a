#include "foundation/md5.h"

#include <gtest/gtest.h>

#include "platform/tests/temp_folder.h"

namespace kx {
namespace {

// The test suite of RFC 1321, appendix A.5.
struct Vector {
  std::string text, digest;
};
const Vector kRfc1321[] = {
    {"", "D41D8CD98F00B204E9800998ECF8427E"},
    {"a", "0CC175B9C0F1B6A831C399E269772661"},
    {"abc", "900150983CD24FB0D6963F7D28E17F72"},
    {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
    {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     "D174AB98D277D9F5A5611C2C9F419D9F"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57EDF4A22BE3C955AC49DA2E2107B67A"},
};

std::string Md5ErrorOf(std::string_view hex) {
  try {
    HexToDigest(hex);
  } catch (const EKxException& e) {
    return e.Message;
  }
  return "<nothing raised>";
}

TEST(MD5, BuffersAndTextsMatchTheStandardVectors) {
  for (const auto& v : kRfc1321) {
    EXPECT_EQ(DigestToHex(MD5OfText(v.text)), v.digest) << v.text;
    EXPECT_EQ(DigestToHex(MD5OfBuffer(v.text.data(), v.text.size())), v.digest);
  }
}

TEST(MD5, PiecewiseUpdatesGiveTheSameDigestAtEveryPaddingBoundary) {
  // Lengths around the 56- and 64-byte boundaries of the padding, fed in uneven pieces.
  std::string data(300, 0);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = char(i * 7 + 3);
  for (std::size_t length : {55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 128u, 300u}) {
    const TMD5Digest whole = MD5OfBuffer(data.data(), length);
    TMD5Context ctx;
    for (std::size_t pos = 0, step = 1; pos < length; pos += step, step = step * 2 + 1)
      ctx.Update(data.data() + pos, std::min(step, length - pos));
    EXPECT_EQ(ctx.Final(), whole) << length;
  }
  // A million 'a's: the longer vector of the standard's companion tests.
  const std::string million(1000000, 'a');
  EXPECT_EQ(DigestToHex(MD5OfText(million)), "7707D6AE4E027C70EEA2A935C2296F21");
}

TEST(MD5, StreamsGiveTheDigestOfTheNextBytes) {
  const std::string text = "xx" + kRfc1321[3].text + "tail";
  TReadOnlyMemoryStream stream(text.data(), int64_t(text.size()));
  stream.SetPosition(2);
  EXPECT_EQ(DigestToHex(MD5OfStream(stream, int64_t(kRfc1321[3].text.size()))), kRfc1321[3].digest);
  EXPECT_EQ(stream.GetPosition(), int64_t(text.size() - 4));
  // Asking for more than the stream holds raises the stream's read error.
  EXPECT_THROW(MD5OfStream(stream, 5), EReadError);
}

TEST(MD5, FilesAreDigestedWhole) {
  testing::TempFolder folder;
  const std::string big(200000, 'a');
  {
    TFileStream f("big.bin", fmCreate);
    f.WriteString(big);
    TFileStream g(std::string("файл.txt"_cp), fmCreate);
    g.WriteString("abc");
  }
  EXPECT_EQ(MD5OfFile("big.bin"), MD5OfText(big));
  EXPECT_EQ(DigestToHex(MD5OfFile(std::string("файл.txt"_cp))), kRfc1321[2].digest);
  // Another handle open for writing does not stop the reading.
  TFileStream writer("big.bin", fmOpenReadWrite);
  EXPECT_EQ(MD5OfFile("big.bin"), MD5OfText(big));
  EXPECT_THROW(MD5OfFile("missing.bin"), EFOpenError);
}

TEST(MD5, AFailedReadIsNotTakenForTheEndOfTheFile) {
  // Reading this process's memory file at offset 0 fails (nothing is mapped there): the digest must
  // not be given for the bytes read so far.
  EXPECT_THROW(MD5OfFile("/proc/self/mem"), EReadError);
}

TEST(MD5, DigestTextsReadBackAndBadTextsAreRefused) {
  const TMD5Digest empty = MD5OfText("");
  EXPECT_EQ(HexToDigest("D41D8CD98F00B204E9800998ECF8427E"), empty);
  EXPECT_EQ(HexToDigest("d41d8cd98f00b204e9800998ecf8427e"), empty);
  EXPECT_EQ(Md5ErrorOf("D41D8CD98F00B204E9800998ECF8427"), "Неверная длина входной строки"_cp);
  EXPECT_EQ(Md5ErrorOf(""), "Неверная длина входной строки"_cp);
  EXPECT_EQ(Md5ErrorOf("D41D8CD98F00B204E9800998ECF8427G"), "Неверные символы во входной строке"_cp);
  EXPECT_EQ(Md5ErrorOf(" 41D8CD98F00B204E9800998ECF8427E"), "Неверные символы во входной строке"_cp);
  EXPECT_TRUE(IsNullDigest(TMD5Digest{}));
  EXPECT_FALSE(IsNullDigest(empty));
  EXPECT_TRUE(SameDigest(empty, HexToDigest(DigestToHex(empty))));
  EXPECT_FALSE(SameDigest(empty, MD5OfText("a")));
}

}  // namespace
}  // namespace kx
