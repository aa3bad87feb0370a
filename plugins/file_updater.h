#pragma once
// The client file updater: at every network login, after the server accepted the user (the login
// plugin's OnLoggedIn signal), the client brings the files of its work folder up to the server's signed
// list (plugins/update_list.h, served by plugins/update_server.h).
//
// UpdateFiles:
//   - without the publisher's public key (`[FileUpdater] PublicKey`, 64 hexadecimal digits; a malformed
//     one counts as none) nothing is downloaded: a notice once a run and a log line, the login goes on;
//   - command 1; an empty list: nothing to do. A list that is unsigned, whose signature does not verify,
//     that is damaged or that names a file outside the work folder stops the update before any download;
//   - the local record "files.lst" of the work folder (TFileList's text form); a damaged one (a line of
//     another form, a name outside the folder) is dropped and built anew from the files on disk;
//   - an entry needs work when the record lacks it, or when it differs in size or digest and is not an
//     Init file, or when a temporary file of the server's version lies beside its target (a replacement
//     left to the updater that did not happen);
//   - "Обновление программы" asks; No ends the login silently (UpdateFiles answers false);
//   - each file: parts of at most 10,240 bytes (command 3, or command 5 for a delta made by xdelta3 when
//     the present file's MD5 is the recorded one); a part answered empty or short stops with an error.
//     The result is used only when its size and SHA-256 equal the signed entry's; otherwise the
//     temporary file is deleted and the update stops with an error. A checked file replaces its target at
//     once (atomically) unless this process has the target mapped ("in use"): then it goes to the updater;
//   - with files left to the updater the terminate flag is set, "Программа обновлена" shows for 2 s and
//     the updater (tools/kxupdater.cpp) starts; when it cannot start, that is shown and "files.lst" keeps
//     the previous entries of those files;
//   - "files.lst" is written atomically after each file and at the end.
// Runs on the user-interface thread inside the login.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/text.h"
#include "plugins/update_list.h"
#include "scenario/client_application.h"
#include "scenario/transport.h"

namespace kx {

class TFileList;

inline constexpr std::string_view kUpdaterChannel = "DP_FileUpdaterCl";
inline constexpr std::string_view kUpdaterCaption = "Обновление файлов"_cp;
inline constexpr std::string_view kUpdaterHint = "Обновляет файлы клиента из папок Client\\Update и Client\\Init на сервере."_cp;
inline constexpr std::string_view kUpdaterGroup = "Системные"_cp;
inline constexpr std::string_view kUpdateQuestionCaption = "Обновление программы"_cp;
inline constexpr std::string_view kUpdateQuestionText = "Необходимо обновить %d файлов программы. Продолжить?"_cp;
inline constexpr std::string_view kUpdateJobID = "9FDB91EAD7E04102B68857493245A1F2";
inline constexpr std::string_view kDownloadJobID = "E9C2F40DDB734BE4931E35EFF7E02BEF";
inline constexpr uint8_t kDownloadJobFlags = 6;
inline constexpr std::string_view kDownloadLogLine = "Загружается файл \"%s\""_cp;
inline constexpr std::string_view kRestartCaption = "Программа обновлена"_cp;
inline constexpr std::string_view kRestartText = "Сейчас будет произведен перезапуск программы."_cp;
inline constexpr int32_t kRestartBoxMs = 2000;
inline constexpr int32_t kDownloadPart = 10240;
inline constexpr std::string_view kLocalListFile = "files.lst";
inline constexpr std::string_view kUpdaterProgram = "kxupdater";
inline constexpr std::string_view kUpdaterLogFile = "kxupdater.log";
// Our own texts.
inline constexpr std::string_view kNoPublicKey =
    "Не задан или неверен открытый ключ издателя ([FileUpdater] PublicKey): файлы программы не обновляются"_cp;
inline constexpr std::string_view kShortPart = "Сервер передал неполную часть файла \"%s\""_cp;
inline constexpr std::string_view kFileCheckFailed = "Загруженный файл \"%s\" не прошел проверку"_cp;
inline constexpr std::string_view kServerAnswerDiffers = "Ответ сервера не совпадает со списком файлов: \"%s\""_cp;
inline constexpr std::string_view kFileNotReplaced = "Файл \"%s\" не удалось заменить: %s"_cp;
inline constexpr std::string_view kUpdaterNotStarted = "Программа обновления не запущена: %s"_cp;

// A file this process cannot replace itself: the checked temporary file, its target (both Windows-1251
// paths) and the SHA-256 the updater checks again.
struct TUpdateReplacement {
  std::string TempFile;
  std::string Target;
  TSha256 Sha256{};
};

// What the updater needs from around it: the server, the user, the updater program.
class TFileUpdaterHost {
 public:
  virtual ~TFileUpdaterHost() = default;
  // Calls the server's updater endpoint; answers the reply record (the caller owns it). Errors raise.
  virtual PCell Call(int32_t command, const TTransportArgs& args) = 0;
  // The login's question (LoginMessages().Ask).
  virtual bool Ask(std::string_view caption, std::string_view text);
  // An information box that closes itself after autoCloseMs (ShowInfoBox).
  virtual void Inform(std::string_view caption, std::string_view text, int32_t autoCloseMs);
  // A passing notice (ShowInfoNotice).
  virtual void Notice(std::string_view text);
  // Starts the updater program; an empty answer when it started, else the reason.
  virtual std::string StartUpdater(const std::vector<TUpdateReplacement>& replacements) = 0;
};

// Whether this process has the file mapped (/proc/self/maps): its own program and libraries.
bool IsMappedByThisProcess(const std::string& osPath);

class TFileUpdater {
 public:
  // workFolder: Windows-1251, the folder the client's files live in.
  TFileUpdater(TFileUpdaterHost& host, std::string workFolder);

  // The algorithm of the header comment; false when the user declined. terminate is set when files
  // were left to the updater.
  bool UpdateFiles(bool& terminate);

  std::optional<TUpdatePublicKey> PublicKey;
  std::string XDeltaPath;
  // Whether a target (OS path) is in use; IsMappedByThisProcess by default.
  std::function<bool(const std::string&)> InUse;

  const std::vector<TUpdateReplacement>& Replacements() const { return replacements_; }

 private:
  std::string Target(std::string_view name) const;
  std::string TempName(std::string_view name, const TMD5Digest& digest) const;
  // Reads "files.lst"; false when it is missing or damaged (the list is then empty).
  bool ReadLocalList(TFileList& local) const;
  void BuildLocalList(const std::vector<TUpdateEntry>& entries, TFileList& local) const;
  bool NeedsWork(const TUpdateEntry& entry, const TFileList& local) const;
  void DownloadFile(const TUpdateEntry& entry, const TMD5Digest& expected, TFileList& local);
  // Fetches size bytes into the (new, empty) file: command 3 or 5.
  void Fetch(const TUpdateEntry& entry, const std::string& file, bool delta, const TMD5Digest& serverDigest,
             const TMD5Digest& expected, int32_t size);
  void WriteLocalList(const TFileList& local) const;
  std::unique_ptr<TObjMaker> CallRecord(int32_t command, const TTransportArgs& args);

  TFileUpdaterHost& host_;
  std::string work_;
  std::vector<TUpdateReplacement> replacements_;
};

// The plugin: "FileUpdaterCl" to "FileUpdaterSrv", listening to the login plugin's OnLoggedIn.
class TFileUpdaterPlugin : public TCoreNetworkClientPlugin {
  KX_CLASS(TFileUpdaterPlugin, TCoreNetworkClientPlugin)
 public:
  explicit TFileUpdaterPlugin(platform::TComponent* owner);
  ~TFileUpdaterPlugin() override;
  // Connects to the login plugin's OnLoggedIn (the login plugin is made first).
  void AfterConstruction() override;

  // The login signal's handler: parameter is the bool* terminate flag. A declined question raises
  // EAbort (the login ends silently).
  void UpdateFiles(platform::TComponent* sender, void* parameter);

 private:
  class THost;
  std::unique_ptr<THost> host_;
};

// Registers TFileUpdaterPlugin in PluginClasses (once); after the login plugin.
void RegisterFileUpdaterPlugin();

// Starts tools/kxupdater (beside this program) for the replacements: its standard input is a pipe kept
// open until this process ends, which is how it knows when to begin; program is the program it starts
// again, log its log file, folder its current folder (OS paths). An empty answer when it started.
std::string StartUpdaterProgram(const std::string& updater, const std::string& program, const std::string& log,
                                const std::string& folder, const std::vector<TUpdateReplacement>& replacements);

}  // namespace kx
