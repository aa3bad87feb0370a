#pragma once
// The signed list of client files an application server offers (doc/update_list.md): what the server's
// updater plugin answers to command 1 and what the client's file updater checks before it downloads
// anything. The list is the record form of TFileList (scenario/file_list.h) with one more field per
// entry, the file's SHA-256; the reply carries an Ed25519 signature over the list cell's bytes, made with
// the publisher's private key (tools/kxupdsign.cpp) and checked with the public key the client holds.
//
// Names of the list are paths below the client's folder: relative, "\" or "/" between steps, no empty,
// "." or ".." step, no drive (no ":" at all), no control character (IsSafeUpdateName).
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/cells.h"
#include "foundation/md5.h"
#include "foundation/text.h"

namespace kx {

using TSha256 = std::array<uint8_t, 32>;
using TUpdatePublicKey = std::array<uint8_t, 32>;
using TUpdateSecretKey = std::array<uint8_t, 64>;
using TUpdateSignature = std::array<uint8_t, 64>;

inline constexpr std::string_view kUpdateListUnsigned = "Список файлов сервера не подписан"_cp;
inline constexpr std::string_view kUpdateListBadSignature = "Подпись списка файлов сервера неверна"_cp;
inline constexpr std::string_view kUpdateListNotList = "Список файлов сервера поврежден"_cp;
inline constexpr std::string_view kUpdateListBadEntry = "Список файлов сервера: элемент %d, %s"_cp;
inline constexpr std::string_view kUpdateListBadName = "Недопустимое имя файла в списке сервера: \"%s\""_cp;
inline constexpr std::string_view kUpdateListTwice = "Файл указан в списке сервера дважды: \"%s\""_cp;

// Fields of one entry.
inline constexpr uint32_t kUpdateEntryName = 1;
inline constexpr uint32_t kUpdateEntryMD5 = 2;
inline constexpr uint32_t kUpdateEntrySize = 3;
inline constexpr uint32_t kUpdateEntryInit = 4;
inline constexpr uint32_t kUpdateEntrySha256 = 5;
// Fields of command 1's reply (and of the signed list file the server keeps).
inline constexpr uint32_t kUpdateReplyList = 1;
inline constexpr uint32_t kUpdateReplySignature = 2;

struct TUpdateEntry {
  std::string Name;
  TMD5Digest MD5{};
  int32_t Size = 0;
  bool Init = false;
  TSha256 Sha256{};
};

// Relative, "\" or "/" between steps, no empty, "." or ".." step, no ":", no byte below 0x20 nor 0x7F.
bool IsSafeUpdateName(std::string_view name);

TSha256 Sha256OfBytes(std::string_view bytes);
// The digest of a whole file (an OS path); nothing when it cannot be read.
std::optional<TSha256> Sha256OfFile(const std::string& osPath);
std::string Sha256ToHex(const TSha256& digest);
// 64 hexadecimal digits (either case); nothing otherwise.
std::optional<TSha256> HexToSha256(std::string_view text);

// A public key as 64 hexadecimal digits (blanks around it allowed); nothing otherwise.
std::optional<TUpdatePublicKey> ParseUpdatePublicKey(std::string_view text);
std::string UpdateKeyToHex(const uint8_t* bytes, size_t size);
// A new key pair.
void MakeUpdateKeyPair(TUpdatePublicKey& publicKey, TUpdateSecretKey& secretKey);
// Key files (doc/update_list.md): MakeUpdateKeyFiles writes a new pair to keyFile (the private key, 128
// hexadecimal digits, owner only) and keyFile + ".pub" (64 digits), never over an existing file, and
// answers the public key in hexadecimal; a failure raises. LoadUpdateSecretKey reads a private key file;
// false when it holds none. Both take OS paths.
std::string MakeUpdateKeyFiles(const std::string& keyFile);
bool LoadUpdateSecretKey(const std::string& keyFile, TUpdateSecretKey& secretKey);
// The public half of a private key.
TUpdatePublicKey PublicKeyOf(const TUpdateSecretKey& secretKey);

// The signature of the cell's bytes (header included, as it travels).
TUpdateSignature SignUpdateList(const TCell* listCell, const TUpdateSecretKey& secretKey);
bool VerifyUpdateList(const TCell* listCell, const uint8_t* signature, size_t signatureSize,
                      const TUpdatePublicKey& publicKey);

// The list cell of the entries (fields 1..5 each).
PCell MakeUpdateListCell(const std::vector<TUpdateEntry>& entries);

// Reads command 1's reply fields: the list cell and its signature. A missing signature raises
// "Список файлов сервера не подписан", one that does not verify "Подпись списка файлов сервера неверна"
// (both before the list is read). Then every entry is checked: a record with a STR name, a 16-byte MD5,
// a non-negative INT size, an optional BOOL init flag and a 32-byte SHA-256; a name must pass
// IsSafeUpdateName and appear once. Any fault raises a clear error and nothing is answered.
std::vector<TUpdateEntry> ReadSignedUpdateList(const TCell* listCell, const TCell* signature,
                                               const TUpdatePublicKey& publicKey);
// The entries without the signature check (the server reading its own file; the fuzz target).
std::vector<TUpdateEntry> ReadUpdateList(const TCell* listCell);

}  // namespace kx
