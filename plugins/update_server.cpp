/*
 * Publishes the client folders as a signed list and answers the updater's commands from it.
 * SignClientFolders collects the entries, signs their list, keeps a copy of each file under its
 * MD5 and saves the list last. Handle reads that list from disk for each known command; the file
 * and delta commands look up the requested name in it and take paths from the entry found. Deltas
 * need an order of calls: command 4 makes the delta file and command 5 only reads it. The server
 * object holds just the root folder and the delta program's path, so everything shared between
 * commands lies on disk.
 */
#include "plugins/update_server.h"

#include <algorithm>
#include <filesystem>
#include <optional>

#include "foundation/errors.h"
#include "foundation/file_executer.h"
#include "foundation/file_services.h"
#include "foundation/obj_container.h"
#include "foundation/obj_maker.h"
#include "platform/codepage.h"
#include "platform/file_io.h"
#include "scenario/file_list.h"

namespace kx {

namespace {

std::string RequestName(const TObjMaker& request) {
  const TCell* cell = request.FindCell(1);
  // The error carries an empty name because the request gave none that could be shown.
  if (!cell || GetCellType(cell) != CELL_STR) RaiseKxErrorFmt(kUpdateNotServed, {std::string()});
  return ReadStrCell(cell);
}

// The name serves only the error text. An INT of another width is refused, so offsets and lengths
// are not cut silently.
int32_t RequestInt(const TObjMaker& request, uint32_t field, const std::string& name) {
  const TCell* cell = request.FindCell(field);
  if (!cell || GetCellType(cell) != CELL_INT || GetCellDataSize(cell) != 4) RaiseKxErrorFmt(kUpdateOutOfRange, {name});
  return ReadIntCell(cell);
}

}  // namespace

TMD5Digest ReadDigestField(const TObjMaker& record, uint32_t field) {
  TMD5Digest digest{};
  const TCell* cell = record.FindCell(field);
  // A request without the field is allowed: CanDelta refuses a null digest, so such a client is
  // offered the whole file.
  if (!cell) return digest;
  if (GetCellDataSize(cell) != digest.size()) RaiseKxErrorFmt("Контрольная сумма не 16 байт: поле %d"_cp, {static_cast<int32_t>(field)});
  std::copy_n(GetCellData(cell), digest.size(), digest.begin());
  return digest;
}

PCell MakeDigestField(const TMD5Digest& digest) { return CreateCell(CELL_NONE, digest.data(), digest.size()); }

std::string_view UpdateEntryFolder(const TUpdateEntry& entry) {
  return entry.Init ? std::string_view("Client\\Init") : std::string_view("Client\\Update");
}

std::vector<TUpdateEntry> TFileUpdaterServer::Entries() const {
  const std::string path = JoinPath(root_, kUpdateSignedListFile);
  // Without a list there are no entries, and Listed then refuses every name.
  if (!FileExists(path)) return {};
  TCellPtr file(LoadCellFromFile(path));
  CheckObjectBlock(file.get(), GetCellSize(file.get()));
  TObjMaker record(file.get(), false);
  // A file without the list field passes null here, which ReadUpdateList raises on.
  return ReadUpdateList(record.FindCell(kUpdateReplyList));
}

// Answers a reference into entries, so the caller must keep the vector alive while using it;
// Handle holds it in a local. Names are compared exactly, so "a/b" does not find "a\b".
const TUpdateEntry& TFileUpdaterServer::Listed(const std::vector<TUpdateEntry>& entries, const std::string& name) const {
  const auto found = std::find_if(entries.begin(), entries.end(), [&](const TUpdateEntry& e) { return e.Name == name; });
  if (found == entries.end()) RaiseKxErrorFmt(kUpdateNotServed, {name});
  return *found;
}

// The entry's name has passed IsSafeUpdateName in ReadUpdateList, so the joined path has no ".."
// step that could leave the folder.
std::string TFileUpdaterServer::FilePath(const TUpdateEntry& entry) const {
  return JoinPath(JoinPath(root_, UpdateEntryFolder(entry)), entry.Name);
}

// Old versions are named by digest alone, so files of equal content share one copy whatever their
// names.
std::string TFileUpdaterServer::OldPath(const TMD5Digest& digest) const {
  return JoinPath(JoinPath(root_, kUpdateOldFolder), DigestToHex(digest));
}

// Both digests are in the name, so a newly published version gets its own delta file and an
// earlier one is not mistaken for it.
std::string TFileUpdaterServer::DeltaPath(const TMD5Digest& from, const TMD5Digest& to) const {
  return JoinPath(JoinPath(root_, kUpdateDeltaFolder), DigestToHex(from) + "_" + DigestToHex(to) + ".delta");
}

// The digest tests come before the disk is touched. Equal digests mean that the client already has
// the listed version and needs no delta.
bool TFileUpdaterServer::CanDelta(const TUpdateEntry& entry, const TMD5Digest& clientDigest) const {
  return !IsNullDigest(clientDigest) && clientDigest != entry.MD5 && FileExists(XDeltaPath) &&
         FileExists(OldPath(clientDigest));
}

std::string TFileUpdaterServer::MakeDelta(const TUpdateEntry& entry, const TMD5Digest& clientDigest) const {
  // Tested again although command 2 reported it, since a client may send command 4 without asking
  // first.
  if (!CanDelta(entry, clientDigest)) RaiseKxErrorFmt(kUpdateNoDelta, {entry.Name});
  const std::string delta = DeltaPath(clientDigest, entry.MD5);
  if (FileExists(delta)) return delta;
  ForceDirectories(JoinPath(root_, kUpdateDeltaFolder));
  // Made beside and renamed into place, so that a delta found there is always whole.
  const std::string partial = delta + ".part";
  TFileExecuter run;
  run.FileName = XDeltaPath;
  // Parameters reach the program as given: OS paths (Windows-1251 here, converted on the way out).
  const auto os = [](const std::string& path) { return platform::Utf8ToCp1251(platform::ToOsPath(path)); };
  // The old version is the source, then come the new file and the output. -f lets xdelta3
  // overwrite a ".part" left by an interrupted run, which would otherwise stop it.
  run.Parameters = {"-e", "-f", "-s", os(OldPath(clientDigest)), os(FilePath(entry)), os(partial)};
  run.Options = TFileExecuter::feHidden | TFileExecuter::feWait;
  try {
    run.RunChecked();
  } catch (...) {
    DeleteFile(partial);
    throw;
  }
  if (!RenameFile(partial, delta)) {
    DeleteFile(partial);
    RaiseKxErrorFmt(kUpdateNoDelta, {entry.Name});
  }
  return delta;
}

void TFileUpdaterServer::ReplyPart(const std::string& path, const std::string& name, int32_t offset, int32_t length,
                                   TObjMaker& reply) const {
  // The length is limited before the buffer is allocated, so one request takes at most 1 MB for
  // its part.
  if (offset < 0 || length < 0 || length > kUpdateMaxPart) RaiseKxErrorFmt(kUpdateOutOfRange, {name});
  platform::FileHandle file;
  if (!file.Open(platform::ToOsPath(path), platform::FileOpen::Read)) RaiseKxErrorFmt(kUpdateNotServed, {name});
  const int64_t size = file.Size();
  // Added in 64 bits, since offset 2147483647 plus length 1 would overflow 32. For a file of 1000
  // bytes, offset 900 with length 100 passes and length 101 is refused; offset 1000 with length 0
  // gives an empty part.
  if (size < 0 || static_cast<int64_t>(offset) + length > size) RaiseKxErrorFmt(kUpdateOutOfRange, {name});
  std::string bytes(static_cast<size_t>(length), '\0');
  int64_t done = 0;
  if (file.Seek(offset, 0) != offset) RaiseKxErrorFmt(kUpdateOutOfRange, {name});
  // A read may give fewer bytes than asked, so it is repeated until the part is full, the file
  // ends or an error comes.
  while (done < length) {
    const int64_t count = file.Read(bytes.data() + done, length - done);
    if (count <= 0) break;
    done += count;
  }
  // If the file shrank after its size was taken, the reply holds just the bytes read and is
  // shorter than asked.
  bytes.resize(static_cast<size_t>(done));
  reply.SetCell(1, CreateCell(CELL_NONE, bytes.data(), bytes.size()));
}

std::vector<TUpdateEntry> SignClientFolders(const std::string& root, const TUpdateSecretKey& secretKey) {
  TFileList files;
  ScanClientFolder(JoinPath(root, "Client\\Update"), files, false);
  ScanClientFolder(JoinPath(root, "Client\\Init"), files, true);
  std::vector<TUpdateEntry> entries;
  for (int32_t i = 0; i < files.GetCount(); ++i) {
    const TFileInfo& file = files.GetItem(i);
    TUpdateEntry entry;
    entry.Name = file.Name;
    entry.MD5 = file.MD5;
    entry.Size = file.Size;
    entry.Init = file.Init;
    // Checked before the name is joined into a path and opened for hashing.
    if (!IsSafeUpdateName(entry.Name)) RaiseKxErrorFmt(kUpdateListBadName, {entry.Name});
    // The MD5 comes from the scan and the SHA-256 from this later read, so the files must not
    // change while signing runs, or the two digests would describe different contents.
    const std::optional<TSha256> sha = Sha256OfFile(platform::ToOsPath(JoinPath(JoinPath(root, UpdateEntryFolder(entry)), entry.Name)));
    if (!sha) RaiseKxErrorFmt(kUpdateNotServed, {entry.Name});
    entry.Sha256 = *sha;
    entries.push_back(std::move(entry));
  }
  TCellPtr list(MakeUpdateListCell(entries));
  ReadUpdateList(list.get());  // the same checks a client makes (names once, sizes)
  const TUpdateSignature signature = SignUpdateList(list.get(), secretKey);
  TObjMaker file;
  // A clone goes into the record because list still belongs to its TCellPtr. The signature was
  // made over the bytes of list, so the stored cell must equal them.
  file.SetCell(kUpdateReplyList, CloneCell(list.get()));
  file.SetCell(kUpdateReplySignature, CreateCell(CELL_NONE, signature.data(), signature.size()));
  TCellPtr whole(file.ExtractObject(true));
  ForceDirectories(JoinPath(root, kUpdateOldFolder));
  for (const TUpdateEntry& entry : entries) {
    const std::string old = JoinPath(JoinPath(root, kUpdateOldFolder), DigestToHex(entry.MD5));
    // A copy under this digest already holds the same content, so signing again adds only new
    // versions.
    if (FileExists(old)) continue;
    // With an error code copy_file does not throw, so a failure is raised as our own error with
    // the entry's name.
    std::error_code error;
    std::filesystem::copy_file(platform::ToOsPath(JoinPath(JoinPath(root, UpdateEntryFolder(entry)), entry.Name)),
                               platform::ToOsPath(old), error);
    if (error) RaiseKxErrorFmt(kUpdateNotServed, {entry.Name});
  }
  // Saved last: a fault in any step above leaves the previous list in force.
  SaveCellToFile(whole.get(), JoinPath(root, kUpdateSignedListFile));  // replaced whole or not at all
  return entries;
}

void TFileUpdaterServer::Handle(int32_t command, TObjMaker& request, TObjMaker& reply) {
  switch (command) {
    case kUpdateCmdList: {
      const std::string path = JoinPath(root_, kUpdateSignedListFile);
      if (!FileExists(path)) return;  // nothing to offer
      TCellPtr file(LoadCellFromFile(path));
      CheckObjectBlock(file.get(), GetCellSize(file.get()));
      TObjMaker record(file.get(), false);
      const TCell* list = record.FindCell(kUpdateReplyList);
      const TCell* signature = record.FindCell(kUpdateReplySignature);
      // The stored signature is passed on as it is, so serving needs no private key. A field
      // absent from the file stays absent from the reply, and a missing signature is then refused
      // by ReadSignedUpdateList.
      if (list) reply.SetCell(kUpdateReplyList, CloneCell(list));
      if (signature) reply.SetCell(kUpdateReplySignature, CloneCell(signature));
      return;
    }
    case kUpdateCmdInfo: {
      const std::string name = RequestName(request);
      const auto entries = Entries();
      const TUpdateEntry& entry = Listed(entries, name);
      const TMD5Digest client = ReadDigestField(request, 2);
      reply.SetCell(1, MakeDigestField(entry.MD5));
      // Only tells whether a delta is possible; none is made until command 4 asks for it.
      reply.SetBool(2, CanDelta(entry, client));
      reply.SetInt(3, entry.Size);
      return;
    }
    case kUpdateCmdPart: {
      const std::string name = RequestName(request);
      const auto entries = Entries();
      const TUpdateEntry& entry = Listed(entries, name);
      // Compared for each part, so a client halfway through a file gets an error when a new
      // version is published and does not join parts of two versions.
      if (ReadDigestField(request, 2) != entry.MD5) RaiseKxErrorFmt(kUpdateChanged, {name});
      ReplyPart(FilePath(entry), name, RequestInt(request, 3, name), RequestInt(request, 4, name), reply);
      return;
    }
    case kUpdateCmdDeltaInfo: {
      const std::string name = RequestName(request);
      const auto entries = Entries();
      const TUpdateEntry& entry = Listed(entries, name);
      // The first request for a pair of versions waits for xdelta3 to finish; later ones find the
      // file and answer at once.
      const std::string delta = MakeDelta(entry, ReadDigestField(request, 2));
      const int64_t size = GetFileSize64(delta);
      // The size travels as a 32-bit INT, as do the offsets of command 5, so a delta above
      // 2147483647 bytes cannot be offered.
      if (size < 0 || size > INT32_MAX) RaiseKxErrorFmt(kUpdateNoDelta, {name});
      reply.SetCell(1, MakeDigestField(entry.MD5));
      reply.SetInt(2, static_cast<int32_t>(size));
      return;
    }
    case kUpdateCmdDeltaPart: {
      const std::string name = RequestName(request);
      const auto entries = Entries();
      const TUpdateEntry& entry = Listed(entries, name);
      if (ReadDigestField(request, 2) != entry.MD5) RaiseKxErrorFmt(kUpdateChanged, {name});
      const TMD5Digest client = ReadDigestField(request, 3);
      if (!CanDelta(entry, client)) RaiseKxErrorFmt(kUpdateNoDelta, {name});
      const std::string delta = DeltaPath(client, entry.MD5);
      // Parts do not start the delta program: a client that skipped command 4 gets this error
      // unless the delta was made earlier.
      if (!FileExists(delta)) RaiseKxErrorFmt(kUpdateNoDelta, {name});
      ReplyPart(delta, name, RequestInt(request, 4, name), RequestInt(request, 5, name), reply);
      return;
    }
    default:
      RaiseKxErrorFmt(kUpdateUnknownCommand, {command});
  }
}

}  // namespace kx
