/*
 * Builds, signs, verifies and reads the record cell that lists the client's files, with the
 * hexadecimal and key helpers this needs. Publishing goes through MakeUpdateListCell and then
 * SignUpdateList; receiving goes through ReadSignedUpdateList, which verifies the cell before
 * ReadUpdateList parses it. The signature covers the raw bytes of the cell, so the list has to be
 * stored and sent unchanged: the same entries encoded differently would not verify. No state is
 * kept between calls, and the functions that hash, sign or verify start libsodium first.
 */
#include "plugins/update_list.h"

#include <sodium.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <set>

#include "foundation/errors.h"
#include "foundation/obj_container.h"
#include "foundation/obj_maker.h"
#include "platform/codepage.h"
#include "platform/file_io.h"

namespace kx {

namespace {

void StartSodium() {
  // sodium_init is safe to call again and from several threads; below 0 the library cannot work.
  if (sodium_init() < 0) RaiseKxError("libsodium: initialisation failed");
}

// Does not return, so the code after a failed test may use the pointer that was tested. Entries
// are numbered from 1, like the fields of the list.
[[noreturn]] void BadEntry(int32_t entry, std::string_view what) {
  RaiseKxErrorFmt(kUpdateListBadEntry, {entry, std::string(what)});
}

// A character that is no digit gives -1, which callers detect by its sign. For example 'b' gives
// 98 - 97 + 10 = 11.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

template <size_t N>
std::optional<std::array<uint8_t, N>> HexToBytes(std::string_view text) {
  // Tested before the loop, so that text[2 * i + 1] stays in range. For N = 32 the text has to be
  // exactly 64 characters, which also refuses odd lengths.
  if (text.size() != N * 2) return std::nullopt;
  std::array<uint8_t, N> out{};
  for (size_t i = 0; i < N; ++i) {
    const int hi = HexValue(text[2 * i]);
    const int lo = HexValue(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // The high digit comes first: "3F" gives 3 * 16 + 15 = 63.
    out[i] = static_cast<uint8_t>(hi * 16 + lo);
  }
  return out;
}

}  // namespace

bool IsSafeUpdateName(std::string_view name) {
  if (name.empty()) return false;
  for (const char c : name) {
    // Where char is signed, Windows-1251 letters are negative and would all fall below 0x20; as
    // unsigned bytes they start at 0x80 and pass.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || c == ':') return false;
  }
  size_t start = 0;
  // The bound is inclusive to catch a trailing separator. For "a\" the first step ends at 1 and
  // start becomes 2, the size of the name, so one more pass finds an empty step and refuses it.
  // For "a\b" start ends at 4, past the size 3, and the loop stops.
  while (start <= name.size()) {
    size_t end = name.find_first_of("\\/", start);
    if (end == std::string_view::npos) end = name.size();
    const std::string_view step = name.substr(start, end - start);
    // An empty step also refuses a leading separator (an absolute path) and a doubled one.
    if (step.empty() || step == "." || step == "..") return false;
    start = end + 1;
  }
  return true;
}

TSha256 Sha256OfBytes(std::string_view bytes) {
  StartSodium();
  TSha256 digest{};
  crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  return digest;
}

std::optional<TSha256> Sha256OfFile(const std::string& osPath) {
  StartSodium();
  platform::FileHandle file;
  if (!file.Open(osPath, platform::FileOpen::Read)) return std::nullopt;
  crypto_hash_sha256_state state;
  crypto_hash_sha256_init(&state);
  // The file is hashed in blocks of 64 KB, so memory use does not grow with its size.
  std::array<unsigned char, 65536> buffer;
  for (;;) {
    const int64_t count = file.Read(buffer.data(), static_cast<int64_t>(buffer.size()));
    // An error halfway answers nothing, so the digest of a part is not taken for that of the file.
    if (count < 0) return std::nullopt;
    if (count == 0) break;
    crypto_hash_sha256_update(&state, buffer.data(), static_cast<unsigned long long>(count));
  }
  TSha256 digest{};
  crypto_hash_sha256_final(&state, digest.data());
  return digest;
}

// Writes upper case, high half of the byte first, which is the order HexToBytes reads back.
std::string UpdateKeyToHex(const uint8_t* bytes, size_t size) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 15];
  }
  return text;
}

std::string Sha256ToHex(const TSha256& digest) { return UpdateKeyToHex(digest.data(), digest.size()); }

std::optional<TSha256> HexToSha256(std::string_view text) { return HexToBytes<32>(text); }

std::optional<TUpdatePublicKey> ParseUpdatePublicKey(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  // Line ends are dropped here because MakeUpdateKeyFiles ends the ".pub" file with one.
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  return HexToBytes<32>(text);
}

void MakeUpdateKeyPair(TUpdatePublicKey& publicKey, TUpdateSecretKey& secretKey) {
  StartSodium();
  crypto_sign_keypair(publicKey.data(), secretKey.data());
}

namespace {

void WriteNewKeyFile(const std::string& path, const std::string& text, mode_t mode) {
  // O_EXCL makes the existence test and the creation one step, so a file that appears in between
  // is not overwritten. The mode is given at creation, so the file does not exist with wider
  // rights even briefly.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) RaiseKxError(platform::Utf8ToCp1251(path) + ": " + platform::LastOsErrorText());
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  // close stands first in the condition, so the descriptor is released even when the write fell
  // short.
  if (::close(fd) != 0 || !written) RaiseKxError(platform::Utf8ToCp1251(path) + ": " + platform::LastOsErrorText());
}

}  // namespace

std::string MakeUpdateKeyFiles(const std::string& keyFile) {
  TUpdatePublicKey publicKey{};
  TUpdateSecretKey secretKey{};
  MakeUpdateKeyPair(publicKey, secretKey);
  const std::string publicHex = UpdateKeyToHex(publicKey.data(), publicKey.size());
  WriteNewKeyFile(keyFile, UpdateKeyToHex(secretKey.data(), secretKey.size()) + "\n", 0600);
  sodium_memzero(secretKey.data(), secretKey.size());
  WriteNewKeyFile(keyFile + ".pub", publicHex + "\n", 0644);
  return publicHex;
}

bool LoadUpdateSecretKey(const std::string& keyFile, TUpdateSecretKey& secretKey) {
  platform::FileHandle file;
  if (!file.Open(keyFile, platform::FileOpen::Read)) return false;
  // Room for the 128 digits and a line end. A failed read gives a negative count and is refused by
  // the same test as a short file.
  std::string text(200, '\0');
  const int64_t count = file.Read(text.data(), static_cast<int64_t>(text.size()));
  if (count < 128) return false;
  text.resize(static_cast<size_t>(count));
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  const auto bytes = HexToBytes<64>(text);
  if (!bytes) return false;
  // Assigned only after the whole text has parsed, so the caller's key is untouched when the
  // answer is false.
  secretKey = *bytes;
  return true;
}

TUpdatePublicKey PublicKeyOf(const TUpdateSecretKey& secretKey) {
  StartSodium();
  TUpdatePublicKey publicKey{};
  // libsodium's 64-byte Ed25519 secret key carries the public key in its second half, so no other
  // input is needed.
  crypto_sign_ed25519_sk_to_pk(publicKey.data(), secretKey.data());
  return publicKey;
}

TUpdateSignature SignUpdateList(const TCell* listCell, const TUpdateSecretKey& secretKey) {
  StartSodium();
  TUpdateSignature signature{};
  crypto_sign_detached(signature.data(), nullptr, reinterpret_cast<const unsigned char*>(listCell),
                       GetCellSize(listCell), secretKey.data());
  return signature;
}

bool VerifyUpdateList(const TCell* listCell, const uint8_t* signature, size_t signatureSize,
                      const TUpdatePublicKey& publicKey) {
  StartSodium();
  // The size has to be tested here, since libsodium takes no signature length and reads 64 bytes
  // from the pointer. Null or wrongly sized input answers false and does not raise.
  if (!listCell || !signature || signatureSize != crypto_sign_BYTES) return false;
  return crypto_sign_verify_detached(signature, reinterpret_cast<const unsigned char*>(listCell),
                                     GetCellSize(listCell), publicKey.data()) == 0;
}

PCell MakeUpdateListCell(const std::vector<TUpdateEntry>& entries) {
  TObjMaker record;
  uint32_t field = 0;
  for (const TUpdateEntry& entry : entries) {
    // Fields count from 1, so two entries become fields 1 and 2; ReadUpdateList walks the same
    // range.
    record.Enter(++field);
    record.SetStr(kUpdateEntryName, entry.Name);
    record.SetCell(kUpdateEntryMD5, CreateCell(CELL_NONE, entry.MD5.data(), entry.MD5.size()));
    record.SetInt(kUpdateEntrySize, entry.Size);
    record.SetBool(kUpdateEntryInit, entry.Init);
    record.SetCell(kUpdateEntrySha256, CreateCell(CELL_NONE, entry.Sha256.data(), entry.Sha256.size()));
    record.Leave();
  }
  return record.ExtractObject(true);
}

std::vector<TUpdateEntry> ReadUpdateList(const TCell* listCell) {
  if (!listCell || GetCellType(listCell) == CELL_NONE) RaiseKxError(kUpdateListNotList);
  try {
    // The structure is checked before any field is looked up, and its error is replaced by the one
    // message for a damaged list.
    CheckObjectBlock(listCell, GetCellSize(listCell));
  } catch (const EKxException&) {
    RaiseKxError(kUpdateListNotList);
  }
  TObjMaker record(const_cast<PCell>(listCell), false);
  std::vector<TUpdateEntry> entries;
  std::set<std::string> names;
  const uint32_t count = record.GetFieldCount(0);
  for (uint32_t field = 1; field <= count; ++field) {
    const auto entry = static_cast<int32_t>(field);
    if (!record.IsNode(field)) BadEntry(entry, "не запись"_cp);
    record.Enter(field);
    TUpdateEntry item;
    const TCell* name = record.FindCell(kUpdateEntryName);
    if (!name || GetCellType(name) != CELL_STR) BadEntry(entry, "нет имени"_cp);
    item.Name = ReadStrCell(name);
    const TCell* md5 = record.FindCell(kUpdateEntryMD5);
    // The size is compared before the copy, so copy_n reads exactly the 16 bytes the cell holds.
    if (!md5 || GetCellType(md5) != CELL_NONE || GetCellDataSize(md5) != item.MD5.size())
      BadEntry(entry, "контрольная сумма MD5 не 16 байт"_cp);
    std::copy_n(GetCellData(md5), item.MD5.size(), item.MD5.begin());
    const TCell* size = record.FindCell(kUpdateEntrySize);
    // An INT cell of another width is refused, not cut down to 32 bits.
    if (!size || GetCellType(size) != CELL_INT || GetCellDataSize(size) != 4) BadEntry(entry, "нет размера"_cp);
    item.Size = ReadIntCell(size);
    if (item.Size < 0) BadEntry(entry, "отрицательный размер"_cp);
    if (const TCell* init = record.FindCell(kUpdateEntryInit)) {
      if (GetCellType(init) != CELL_BOOL) BadEntry(entry, "признак Init неверного типа"_cp);
      item.Init = ReadBoolCell(init, false);
    }
    const TCell* sha = record.FindCell(kUpdateEntrySha256);
    if (!sha || GetCellType(sha) != CELL_NONE || GetCellDataSize(sha) != item.Sha256.size())
      BadEntry(entry, "контрольная сумма SHA-256 не 32 байта"_cp);
    std::copy_n(GetCellData(sha), item.Sha256.size(), item.Sha256.begin());
    // Balances Enter on the list level; without it the next field number would be looked up inside
    // this entry.
    record.Leave();
    if (!IsSafeUpdateName(item.Name)) RaiseKxErrorFmt(kUpdateListBadName, {item.Name});
    // Callers may rely on names being unique: the server's Listed stops at the first match.
    if (!names.insert(item.Name).second) RaiseKxErrorFmt(kUpdateListTwice, {item.Name});
    entries.push_back(std::move(item));
  }
  return entries;
}

std::vector<TUpdateEntry> ReadSignedUpdateList(const TCell* listCell, const TCell* signature,
                                               const TUpdatePublicKey& publicKey) {
  // A missing signature has its own message; a missing list is reported as a bad signature.
  if (!signature) RaiseKxError(kUpdateListUnsigned);
  if (!listCell || !VerifyUpdateList(listCell, GetCellData(signature), GetCellDataSize(signature), publicKey))
    RaiseKxError(kUpdateListBadSignature);
  return ReadUpdateList(listCell);
}

}  // namespace kx
