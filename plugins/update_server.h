#pragma once
// The server half of the client file updater: the endpoint "FileUpdaterSrv" that the client's
// "FileUpdaterCl" (plugins/file_updater.h) calls. It serves the files of "Client\Update" and
// "Client\Init" under a server folder, as the signed list "Client\files.sig" names them
// (doc/update_list.md; written by tools/kxupdsign.cpp). Every digest travels as a raw cell of 16 bytes.
//
//   1  -> 1 the list cell, 2 its Ed25519 signature (no signed list: an empty reply, nothing to offer)
//   2  1 name, 2 the client's digest      -> 1 the server's digest, 2 a delta can be sent, 3 whole size
//   3  1 name, 2 server digest, 3 offset, 4 length         -> 1 that part of the file
//   4  1 name, 2 the client's digest      -> 1 the server's digest, 2 the delta's size
//   5  1 name, 2 server digest, 3 client digest, 4 offset, 5 length -> 1 that part of the delta
//
// Only names of the signed list are served, only while the server digest asked for is the list's, and
// only parts inside the file and at most kUpdateMaxPart bytes long; anything else is an error answer.
// A delta exists when the signing kept the client's version ("Client\Old\<MD5>") and xdelta3 is
// present; it is made once with "xdelta3 -e" into "Client\Deltas" and served from there.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/text.h"
#include "plugins/update_list.h"

namespace kx {

class TObjMaker;

inline constexpr std::string_view kUpdateServerEndpoint = "FileUpdaterSrv";
inline constexpr std::string_view kUpdateClientEndpoint = "FileUpdaterCl";
inline constexpr std::string_view kUpdateSignedListFile = "Client\\files.sig";
inline constexpr std::string_view kUpdateOldFolder = "Client\\Old";
inline constexpr std::string_view kUpdateDeltaFolder = "Client\\Deltas";
inline constexpr std::string_view kUpdateDefaultXDelta = "/usr/bin/xdelta3";
inline constexpr int32_t kUpdateMaxPart = 1024 * 1024;

inline constexpr std::string_view kUpdateNotServed = "Файл не выдается: \"%s\""_cp;
inline constexpr std::string_view kUpdateChanged = "Файл на сервере изменился: \"%s\""_cp;
inline constexpr std::string_view kUpdateOutOfRange = "Чтение за пределами файла: \"%s\""_cp;
inline constexpr std::string_view kUpdateNoDelta = "Разница для файла не может быть построена: \"%s\""_cp;
inline constexpr std::string_view kUpdateUnknownCommand = "Неизвестная команда обновления файлов: %d"_cp;

// Commands.
inline constexpr int32_t kUpdateCmdList = 1;
inline constexpr int32_t kUpdateCmdInfo = 2;
inline constexpr int32_t kUpdateCmdPart = 3;
inline constexpr int32_t kUpdateCmdDeltaInfo = 4;
inline constexpr int32_t kUpdateCmdDeltaPart = 5;

// The folder of an entry: "Client\Init" for an Init file, else "Client\Update".
std::string_view UpdateEntryFolder(const TUpdateEntry& entry);

class TFileUpdaterServer {
 public:
  // root: the server folder (Windows-1251) holding "Client".
  explicit TFileUpdaterServer(std::string root) : root_(std::move(root)) {}

  // Answers one command (see the header comment); faults raise.
  void Handle(int32_t command, TObjMaker& request, TObjMaker& reply);

  // The program that makes deltas; a missing file: no deltas are offered.
  std::string XDeltaPath = std::string(kUpdateDefaultXDelta);

 private:
  // The signed list's entries (read anew each time: the publisher may sign again while we run).
  std::vector<TUpdateEntry> Entries() const;
  const TUpdateEntry& Listed(const std::vector<TUpdateEntry>& entries, const std::string& name) const;
  std::string FilePath(const TUpdateEntry& entry) const;
  std::string OldPath(const TMD5Digest& digest) const;
  std::string DeltaPath(const TMD5Digest& from, const TMD5Digest& to) const;
  bool CanDelta(const TUpdateEntry& entry, const TMD5Digest& clientDigest) const;
  // Makes the delta file when it is not there yet; answers its path.
  std::string MakeDelta(const TUpdateEntry& entry, const TMD5Digest& clientDigest) const;
  void ReplyPart(const std::string& path, const std::string& name, int32_t offset, int32_t length,
                 TObjMaker& reply) const;

  std::string root_;
};

// Publishes the client folders of a server folder: the list of every file under "Client\Update" (Init
// false) and "Client\Init" (Init true) with sizes, MD5 and SHA-256, signed with the key, written whole
// to "Client\files.sig"; each file is kept under "Client\Old\<MD5>" so that later versions can be sent
// as deltas from it. A name that breaks IsSafeUpdateName raises before anything is written. Answers the
// entries.
std::vector<TUpdateEntry> SignClientFolders(const std::string& root, const TUpdateSecretKey& secretKey);

// Reads a digest field of a request: a raw cell of 16 bytes (absent: the empty digest); another size
// raises.
TMD5Digest ReadDigestField(const TObjMaker& record, uint32_t field);
PCell MakeDigestField(const TMD5Digest& digest);

}  // namespace kx
