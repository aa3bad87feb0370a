// The client file updater against the server's updater endpoint in the same process: the server folder
// is signed as the publisher signs it, the client's calls go straight to the server's handler (through
// the record cells a transport carries), and scripted answers stand in for the user.
#include "plugins/file_updater.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "controls/message_box.h"
#include "controls/tests/dialog_fixture.h"
#include "foundation/errors.h"
#include "foundation/format.h"
#include "foundation/md5.h"
#include "foundation/obj_maker.h"
#include "platform/codepage.h"
#include "platform/dir.h"
#include "platform/process.h"
#include "platform/tests/temp_folder.h"
#include "plugins/update_list.h"
#include "plugins/update_server.h"
#include "scenario/file_list.h"

namespace kx {
namespace file_updater_tests {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, not as an error, so a comparison with ""
// also holds for a missing file. ListText and HandOver pass that on to their callers.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Creates the missing parent folders first and replaces existing content. The stream is a
// temporary, so the file is closed by the end of the statement and the next line can already read
// or sign it.
void WriteFile(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Repeatable test content, so that a test can build the same bytes again. The term i * 7 alone
// would repeat after 256 bytes; i / 251 shifts it, so with seed 1 byte 0 is 1 but byte 256 is 1 +
// 1792 + 1, which wraps to 2. A part written at the wrong offset therefore shows up in the
// comparison.
std::string Bytes(size_t size, char seed) {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>(seed + i * 7 + i / 251);
  return s;
}

// Every file under a folder with its content.
std::map<std::string, std::string> Snapshot(const fs::path& root) {
  // The map is sorted by relative path, so two snapshots compare equal whatever order the folder
  // is walked in. Empty folders leave no trace in it.
  std::map<std::string, std::string> files;
  // The recursive iterator would throw on a missing folder, and several tests remove the folders
  // between cases.
  if (!fs::exists(root)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.is_regular_file()) files[fs::relative(entry.path(), root).string()] = ReadFile(entry.path());
  return files;
}

// The server's handler reached through compact record cells, with a hook that may change an answer.
class TTestHost : public TFileUpdaterHost {
 public:
  explicit TTestHost(TFileUpdaterServer& server) : server_(server) {}
  PCell Call(int32_t command, const TTransportArgs& args) override {
    // Recorded before the server handles it, so a command that makes the server throw is counted
    // as well.
    commands.push_back(command);
    TObjMaker request;
    request.WriteValues(0, args);
    TCellPtr sent(request.ExtractObject(true));
    // The handler works on a copy of the request, as the far end of a transport would, and shares
    // no cell with the sender.
    TObjMaker received(CloneCell(sent.get()), true);
    TObjMaker reply;
    server_.Handle(command, received, reply);
    // Runs after the server has answered, so it changes what the client receives and leaves the
    // server's files as they are. An exception from Handle skips it.
    if (tamper) tamper(command, reply);
    return reply.ExtractObject(true);
  }
  bool Ask(std::string_view caption, std::string_view text) override {
    // Caption and text are joined with "|" so that one string comparison covers both.
    questions.push_back(std::string(caption) + "|" + std::string(text));
    return answer;
  }
  void Inform(std::string_view caption, std::string_view text, int32_t autoCloseMs) override {
    // The closing time is the third field, so the restart message ends in "|2000".
    informs.push_back(std::string(caption) + "|" + std::string(text) + "|" + std::to_string(autoCloseMs));
  }
  void Notice(std::string_view text) override { notices.emplace_back(text); }
  // Starts nothing: it keeps the replacements for the test to examine. An empty answer stands for
  // a started updater, a text for the reason it could not start.
  std::string StartUpdater(const std::vector<TUpdateReplacement>& replacements) override {
    handed = replacements;
    return startFailure;
  }
  int Count(int32_t command) const { return static_cast<int>(std::count(commands.begin(), commands.end(), command)); }

  // Empty unless a test sets it, and it stays set for later runs until the test clears it.
  std::function<void(int32_t, TObjMaker&)> tamper;
  std::vector<int32_t> commands;
  std::vector<std::string> questions, informs, notices;
  std::vector<TUpdateReplacement> handed;
  std::string startFailure;
  bool answer = true;

 private:
  TFileUpdaterServer& server_;
};

class FileUpdaterTest : public ::testing::Test {
 public:
  // Each test gets its own key pair. The client folder exists from the start, while the server
  // folder appears with the first published file.
  void SetUp() override {
    MakeUpdateKeyPair(publicKey, secretKey);
    fs::create_directories(client());
  }
  fs::path server() const { return tmp.Path() / "server"; }
  fs::path client() const { return tmp.Path() / "client"; }
  // The updater, the server and the signing function take their paths as CP1251 text, while
  // std::filesystem works with the system's own form.
  std::string Cp(const fs::path& p) const { return platform::Utf8ToCp1251(p.string()); }
  // Takes a name as the list spells it, with backslashes, and turns them into slashes for the
  // disk. It does not sign: a file published after the last Sign no longer matches the signed
  // list, which the "tampered file" case uses.
  void Publish(const std::string& name, const std::string& bytes, bool init = false) {
    std::string path = name;
    std::replace(path.begin(), path.end(), '\\', '/');
    WriteFile(server() / "Client" / (init ? "Init" : "Update") / path, bytes);
  }
  std::vector<TUpdateEntry> Sign() { return SignClientFolders(Cp(server()), secretKey); }
  TFileUpdater MakeUpdater() {
    TFileUpdater updater(host, Cp(client()));
    updater.PublicKey = publicKey;
    // Points at a file that does not exist, so downloads go in whole parts unless a test sets a
    // real xdelta3 through configure.
    updater.XDeltaPath = (tmp.Path() / "no-xdelta").string();
    // Compares the last path component only, so an entry in inUse matches a file of that name in
    // whatever folder it lies. The set is read at each call, so a test may change it between runs.
    updater.InUse = [this](const std::string& path) { return inUse.count(fs::path(path).filename().string()) > 0; };
    return updater;
  }
  // Builds a new updater for each call, as a new login would, so only the files on disk carry over
  // from one run to the next. When UpdateFiles throws, the caller's terminate keeps its former
  // value.
  bool Run(bool* terminate = nullptr) {
    bool flag = false;
    TFileUpdater updater = MakeUpdater();
    // Applied after the defaults of MakeUpdater, so a test can override each of them.
    if (configure) configure(updater);
    const bool result = updater.UpdateFiles(flag);
    if (terminate) *terminate = flag;
    return result;
  }
  std::string ListText() const { return ReadFile(client() / "files.lst"); }
  // The files.lst line of a file.
  static std::string Line(const std::string& name, const std::string& bytes) {
    // For "a.txt" with "alpha" this gives "a.txt 5 ", the MD5 in hex and CR LF. The size is that
    // of the content in bytes.
    return Format("%s %d %s\r\n", {name, static_cast<int32_t>(bytes.size()), DigestToHex(MD5OfText(bytes))});
  }

  // The order of these members matters: srv takes its folder from tmp, and host keeps a reference
  // to srv, so each must be built before the next and destroyed after it.
  testing::TempFolder tmp;
  TUpdatePublicKey publicKey{};
  TUpdateSecretKey secretKey{};
  TFileUpdaterServer srv{Cp(tmp.Path() / "server")};
  TTestHost host{srv};
  std::set<std::string> inUse;
  std::function<void(TFileUpdater&)> configure;
};

TEST_F(FileUpdaterTest, EqualFilesWithoutRecordBuildItFromTheWorkFolderAndWriteNothing) {
  Publish("a.txt", "alpha");
  Publish("forms\\b.bin", Bytes(300, 1));
  Sign();
  WriteFile(client() / "a.txt", "alpha");
  WriteFile(client() / "forms" / "b.bin", Bytes(300, 1));
  const auto before = Snapshot(client());
  EXPECT_TRUE(Run());
  // The list is the single request: equal files are recognised from the disk, with no part
  // fetched.
  EXPECT_EQ(host.commands, std::vector<int32_t>{kUpdateCmdList});
  EXPECT_TRUE(host.questions.empty());
  EXPECT_EQ(Snapshot(client()), before);  // no files.lst either
}

TEST_F(FileUpdaterTest, FetchesWhatDiffersAndRecordsTheServerList) {
  Publish("a.txt", "alpha v2");
  Publish("new\\c.txt", "gamma");
  Publish("same.txt", "same");
  Sign();
  WriteFile(client() / "a.txt", "alpha");
  WriteFile(client() / "same.txt", "same");
  // The record matches the disk here, so the differences come from the server's side: a.txt has
  // new content and new\c.txt is missing.
  WriteFile(client() / "files.lst", Line("a.txt", "alpha") + Line("same.txt", "same"));
  bool terminate = true;
  EXPECT_TRUE(Run(&terminate));
  EXPECT_FALSE(terminate);
  ASSERT_EQ(host.questions.size(), 1u);
  // The question carries the number of files to fetch: a.txt and new\c.txt make 2, same.txt is not
  // counted.
  EXPECT_EQ(host.questions[0], std::string(kUpdateQuestionCaption) + "|" + Format(kUpdateQuestionText, {2}));
  EXPECT_EQ(ReadFile(client() / "a.txt"), "alpha v2");
  EXPECT_EQ(ReadFile(client() / "new" / "c.txt"), "gamma");
  // In the server list's order (files of a folder before its subfolders).
  EXPECT_EQ(ListText(), Line("a.txt", "alpha v2") + Line("same.txt", "same") + Line("new\\c.txt", "gamma"));
  EXPECT_TRUE(host.informs.empty());
  // No temporary file stays behind.
  for (const auto& [name, bytes] : Snapshot(client())) EXPECT_FALSE(name.ends_with(".tmp")) << name;
  // The next login has nothing to do.
  host.commands.clear();
  host.questions.clear();
  EXPECT_TRUE(Run());
  EXPECT_TRUE(host.questions.empty());
  // The record written by the first run now agrees with both the server and the disk, so the
  // second run stops after the list.
  EXPECT_EQ(host.commands, std::vector<int32_t>{kUpdateCmdList});
}

TEST_F(FileUpdaterTest, InitFilesAreFetchedOnlyWhenMissing) {
  Publish("init-missing.ini", "server settings", true);
  Publish("init-present.ini", "server settings", true);
  Publish("upd.txt", "update");
  Sign();
  // Differs from the published Init file on purpose: an Init file that is present must survive,
  // whatever its content.
  WriteFile(client() / "init-present.ini", "the user's own settings");
  EXPECT_TRUE(Run());
  // No record yet: the present Init file is recorded from disk and known, so it is not counted.
  ASSERT_EQ(host.questions.size(), 1u);
  // The two are init-missing.ini and upd.txt.
  EXPECT_NE(host.questions[0].find(Format(kUpdateQuestionText, {2})), std::string::npos);
  EXPECT_EQ(ReadFile(client() / "init-missing.ini"), "server settings");
  EXPECT_EQ(ReadFile(client() / "init-present.ini"), "the user's own settings");
  EXPECT_EQ(ReadFile(client() / "upd.txt"), "update");
}

// The sizes sit on the edges of the 10240-byte part: 10240 fits in one request, 10241 needs a
// second one for its last byte, 30720 is exactly three with no empty request after them, and an
// empty file needs none.
TEST_F(FileUpdaterTest, PartsAreAtMostTenKilobytes) {
  struct Case {
    size_t size;
    int parts;
  };
  for (const Case c : {Case{0, 0}, Case{1, 1}, Case{10240, 1}, Case{10241, 2}, Case{30720, 3}}) {
    SCOPED_TRACE(c.size);
    fs::remove_all(server());
    fs::remove_all(client());
    // SetUp runs once for the whole test, so the client folder has to be made again for each size.
    fs::create_directories(client());
    host.commands.clear();
    const std::string content = Bytes(c.size, static_cast<char>(c.size));
    Publish("f.bin", content);
    Sign();
    EXPECT_TRUE(Run());
    EXPECT_EQ(host.Count(kUpdateCmdPart), c.parts);
    EXPECT_EQ(ReadFile(client() / "f.bin"), content);
  }
}

// A delta needs two things at once: an xdelta3 program and a present file that still has the
// recorded digest. When either is missing the file comes in whole parts, and the result on disk is
// the same in all three cases.
TEST_F(FileUpdaterTest, DeltaOnlyWithXDeltaAndTheRecordedDigest) {
  const std::string xdelta(kUpdateDefaultXDelta);
  ASSERT_TRUE(fs::exists(xdelta)) << "xdelta3 is installed by scripts/deps.sh";
  const std::string v1 = Bytes(50000, 3);
  std::string v2 = v1;
  // Ten bytes are replaced by ten others, so the size stays 50000 and the two versions differ in
  // one small place.
  v2.replace(20000, 10, "CHANGED!!!");
  struct Case {
    const char* what;
    bool xdeltaPresent;
    bool recordedMatches;
    bool delta;
  };
  for (const Case c : {Case{"delta", true, true, true}, Case{"no xdelta3", false, true, false},
                       Case{"present file differs from the record", true, false, false}}) {
    SCOPED_TRACE(c.what);
    // Removing the server folder also drops the stored old versions and deltas, so no case profits
    // from the one before.
    fs::remove_all(server());
    fs::remove_all(client());
    host.commands.clear();
    Publish("big.bin", v1);
    Sign();  // keeps v1 for deltas
    Publish("big.bin", v2);
    Sign();
    // In the third case the record still names v1 while the file has extra bytes. A delta made
    // from v1 would not fit this file.
    WriteFile(client() / "big.bin", c.recordedMatches ? v1 : v1 + "local change");
    WriteFile(client() / "files.lst", Line("big.bin", v1));
    configure = [&](TFileUpdater& u) { u.XDeltaPath = c.xdeltaPresent ? xdelta : (tmp.Path() / "none").string(); };
    EXPECT_TRUE(Run());
    EXPECT_EQ(ReadFile(client() / "big.bin"), v2);
    EXPECT_EQ(host.Count(kUpdateCmdDeltaInfo), c.delta ? 1 : 0);
    // The number of delta parts depends on what xdelta3 produces, so the test asks only whether
    // there were some.
    EXPECT_EQ(host.Count(kUpdateCmdDeltaPart) > 0, c.delta);
    // 50000 bytes are four parts of 10240 and a last one of 9040, which makes 5.
    EXPECT_EQ(host.Count(kUpdateCmdPart), c.delta ? 0 : 5);
    for (const auto& [name, bytes] : Snapshot(client())) EXPECT_FALSE(name.ends_with(".delta")) << name;
  }
}

TEST_F(FileUpdaterTest, FileInUseGoesToTheUpdaterAndTheProgramEnds) {
  Publish("kestrovane", "program v2");
  Publish("other.txt", "other v2");
  Sign();
  WriteFile(client() / "kestrovane", "program v1");
  WriteFile(client() / "other.txt", "other v1");
  WriteFile(client() / "files.lst", Line("kestrovane", "program v1") + Line("other.txt", "other v1"));
  // Marks the program file as one that cannot be replaced while it runs; other.txt stays free and
  // shows that both ways work within one run.
  inUse = {"kestrovane"};
  bool terminate = false;
  // The result stays true although the program has to end. False is kept for a refused update; the
  // end of the program is told through the flag.
  EXPECT_TRUE(Run(&terminate));
  EXPECT_TRUE(terminate);
  EXPECT_EQ(host.informs, std::vector<std::string>{std::string(kRestartCaption) + "|" + std::string(kRestartText) + "|2000"});
  ASSERT_EQ(host.handed.size(), 1u);
  // The temporary file lies beside its target and is named after it, with the MD5 of the new
  // content and ".tmp".
  const std::string temp = Cp(client() / "kestrovane") + "." + DigestToHex(MD5OfText("program v2")) + ".tmp";
  EXPECT_EQ(host.handed[0].Target, Cp(client() / "kestrovane"));
  EXPECT_EQ(host.handed[0].TempFile, temp);
  // The updater receives the SHA-256 along with the paths, so it can check the temporary file
  // again before it replaces the target.
  EXPECT_EQ(host.handed[0].Sha256, Sha256OfBytes("program v2"));
  EXPECT_EQ(ReadFile(platform::ToOsPath(temp)), "program v2");
  EXPECT_EQ(ReadFile(client() / "kestrovane"), "program v1");  // left to the updater
  EXPECT_EQ(ReadFile(client() / "other.txt"), "other v2");      // replaced at once
  // The record already names the new version of kestrovane although the old one is still on disk.
  // The next test covers the case where that replacement never happens.
  EXPECT_EQ(ListText(), Line("kestrovane", "program v2") + Line("other.txt", "other v2"));
}

// The updater ran but could not replace the file: the record has the new digest, the temporary file
// still lies beside the target, and the next login fetches the file again.
TEST_F(FileUpdaterTest, AReplacementThatDidNotHappenIsFetchedAgain) {
  Publish("kestrovane", "program v2");
  Sign();
  WriteFile(client() / "kestrovane", "program v1");
  WriteFile(client() / "files.lst", Line("kestrovane", "program v1"));
  inUse = {"kestrovane"};
  EXPECT_TRUE(Run());
  ASSERT_EQ(host.handed.size(), 1u);
  // The updater failed: nothing renamed. The next run is a new process where the file is free.
  inUse.clear();
  host.questions.clear();
  host.handed.clear();
  EXPECT_TRUE(Run());
  // At this point the record and the server's list agree on v2, so a comparison of those two alone
  // would find nothing to do. The question shows that the run noticed the replacement still
  // pending.
  EXPECT_EQ(host.questions.size(), 1u);
  EXPECT_EQ(ReadFile(client() / "kestrovane"), "program v2");
  // The temporary file of the failed replacement must not survive: were it left, it would keep
  // pointing to a replacement that is already done.
  EXPECT_FALSE(fs::exists(platform::ToOsPath(Cp(client() / "kestrovane") + "." + DigestToHex(MD5OfText("program v2")) + ".tmp")));
  // And once it is in place, nothing more.
  host.questions.clear();
  EXPECT_TRUE(Run());
  EXPECT_TRUE(host.questions.empty());
}

TEST_F(FileUpdaterTest, AnUpdaterThatCannotStartIsShownAndTheRecordKeepsThePreviousDigests) {
  Publish("kestrovane", "program v2");
  Publish("lib.so", "library");
  Sign();
  WriteFile(client() / "kestrovane", "program v1");
  WriteFile(client() / "lib.so", "library");
  WriteFile(client() / "files.lst", Line("kestrovane", "program v1") + Line("lib.so", "library"));
  inUse = {"kestrovane"};
  // A non-empty answer from StartUpdater counts as a failure and its text goes into the notice.
  host.startFailure = "no such program";
  bool terminate = false;
  EXPECT_TRUE(Run(&terminate));
  // The program is told to end even though no updater is running to replace the file.
  EXPECT_TRUE(terminate);
  ASSERT_EQ(host.notices.size(), 1u);
  EXPECT_EQ(host.notices[0], Format(kUpdaterNotStarted, {"no such program"}));
  // The old digest stays for kestrovane. With the new one recorded, the record would claim a
  // version that nobody is going to put in place.
  EXPECT_EQ(ListText(), Line("kestrovane", "program v1") + Line("lib.so", "library"));
  // The three are kestrovane, lib.so and files.lst.
  EXPECT_EQ(Snapshot(client()).size(), 3u);  // the temporary file is gone
}

TEST_F(FileUpdaterTest, NoEndsTheLoginSilentlyAndWritesNothing) {
  Publish("a.txt", "alpha v2");
  Sign();
  WriteFile(client() / "a.txt", "alpha");
  WriteFile(client() / "files.lst", Line("a.txt", "alpha"));
  const auto before = Snapshot(client());
  host.answer = false;
  // False tells the login to stop. The list was fetched before the question, but no part was
  // requested.
  EXPECT_FALSE(Run());
  EXPECT_EQ(Snapshot(client()), before);
  EXPECT_EQ(host.commands, std::vector<int32_t>{kUpdateCmdList});
  EXPECT_TRUE(host.notices.empty());
}

TEST_F(FileUpdaterTest, WithoutAPublicKeyNothingIsAskedOrDownloaded) {
  Publish("a.txt", "alpha");
  Sign();
  // Built by hand because MakeUpdater would set the key; here PublicKey keeps its default.
  TFileUpdater updater(host, Cp(client()));
  bool terminate = false;
  // Without a key the login still goes on: the answer is true, and not even the list is requested.
  EXPECT_TRUE(updater.UpdateFiles(terminate));
  // The second call on the same object must not repeat the notice.
  EXPECT_TRUE(updater.UpdateFiles(terminate));
  EXPECT_TRUE(host.commands.empty());
  EXPECT_FALSE(fs::exists(client() / "a.txt"));
  EXPECT_EQ(host.notices, std::vector<std::string>{std::string(kNoPublicKey)});  // once a run
}

TEST_F(FileUpdaterTest, ADamagedRecordIsDroppedAndRebuiltFromDisk) {
  Publish("a.txt", "alpha");
  Publish("b.txt", "beta v2");
  Sign();
  WriteFile(client() / "a.txt", "alpha");
  WriteFile(client() / "b.txt", "beta");
  // A line of another form, and one naming a file outside the folder.
  for (const std::string& damaged : std::vector<std::string>{Line("a.txt", "alpha") + "garbage\r\n", Line("..\\a.txt", "alpha")}) {
    // The first text has a good line before the garbage, the second is well formed but leads out
    // of the folder with "..". Both lead to the same rebuilt record.
    WriteFile(client() / "files.lst", damaged);
    host.questions.clear();
    EXPECT_TRUE(Run());
    EXPECT_EQ(host.questions.size(), 1u);  // b.txt only: a.txt was found equal on disk
    EXPECT_EQ(ListText(), Line("a.txt", "alpha") + Line("b.txt", "beta v2"));
    // The run has just brought b.txt to v2. The old content is put back so that the second damaged
    // record has a difference to find too.
    WriteFile(client() / "b.txt", "beta");
  }
}

// A part answered empty or short used to leave the offset where it was, and the download looped.
TEST_F(FileUpdaterTest, AnEmptyOrShortPartStopsTheDownload) {
  const std::string content = Bytes(20000, 9);
  // The first request for 20000 bytes is due 10240. The cases answer it with nothing, with a
  // fraction, and with just one byte too few.
  for (const int keep : {0, 100, 10239}) {
    SCOPED_TRACE(keep);
    fs::remove_all(client());
    fs::create_directories(client());
    Publish("f.bin", content);
    Sign();
    host.tamper = [keep](int32_t command, TObjMaker& reply) {
      if (command != kUpdateCmdPart) return;
      const TCell* cell = reply.FindCell(1);
      // The shortened cell is built from the old one before SetCell replaces it, since the
      // argument is evaluated before the call.
      reply.SetCell(1, CreateCell(CELL_NONE, GetCellData(cell), static_cast<size_t>(keep)));
    };
    try {
      Run();
      ADD_FAILURE() << "no error";
    } catch (const EKxException& e) {
      EXPECT_EQ(std::string(e.what()), Format(kShortPart, {"f.bin"}));
    }
    // The first short answer ends the download: there is no second attempt and no request for the
    // rest.
    EXPECT_LE(host.Count(kUpdateCmdPart), 1);
    EXPECT_FALSE(fs::exists(client() / "f.bin"));
    EXPECT_TRUE(Snapshot(client()).empty());  // the temporary file is gone too
    host.commands.clear();
  }
}

// The safety rules: each case is refused with a clear error, nothing is written outside the work folder,
// and the target and "files.lst" stay as they were.
TEST_F(FileUpdaterTest, SafetyRulesRefuseAndLeaveEverythingAsItWas) {
  const std::string v1 = Bytes(40000, 5);
  std::string v2 = v1;
  // Changes bytes 100 to 102 and keeps the size at 40000.
  v2.replace(100, 3, "NEW");
  std::string v3 = v2;
  // Flips one bit of byte 30000. With the size equal, only the content can tell v3 from v2.
  v3[30000] ^= 0x20;  // the same size as v2
  struct Case {
    std::string what;
    std::string name;                                // the name the list carries
    // Runs just before the snapshot that the result is compared with, so files it makes count as
    // the former state. It may be empty, as it is for the bad names.
    std::function<void(FileUpdaterTest&)> prepare;   // after the folders are published and signed
    std::string error;  // the error's text, or its beginning
    // True when the refusal has to come from the list alone: then no command but the list request
    // may have been sent.
    bool beforeDownload;
  };
  const std::vector<Case> cases = {
      {"wrong signature", "t.bin",
       [](FileUpdaterTest& t) {
         TUpdatePublicKey other{};
         TUpdateSecretKey otherSecret{};
         MakeUpdateKeyPair(other, otherSecret);
         t.Sign();
         // The same folders are signed a second time with a foreign key. The list itself is well
         // formed, so the signature check against the client's public key has to refuse it.
         SignClientFolders(t.Cp(t.server()), otherSecret);
       },
       std::string(kUpdateListBadSignature), true},
      {"unsigned list", "t.bin",
       [](FileUpdaterTest& t) {
         t.host.tamper = [](int32_t command, TObjMaker& reply) {
           if (command == kUpdateCmdList) reply.DeleteField(kUpdateReplySignature, true);
         };
       },
       std::string(kUpdateListUnsigned), true},
      {"tampered file", "t.bin",
       [&](FileUpdaterTest& t) { t.Publish("t.bin", v3); },  // changed on the server after signing
       Format(kFileCheckFailed, {"t.bin"}), false},
      {"tampered part", "t.bin",
       [](FileUpdaterTest& t) {
         t.host.tamper = [](int32_t command, TObjMaker& reply) {
           if (command != kUpdateCmdPart) return;
           std::string bytes(reinterpret_cast<const char*>(GetCellData(reply.FindCell(1))), GetCellDataSize(reply.FindCell(1)));
           // Changes one bit and keeps the length, so the part passes as complete and the check of
           // the finished file has to find the damage.
           bytes[0] ^= 1;
           reply.SetCell(1, CreateCell(CELL_NONE, bytes.data(), bytes.size()));
         };
       },
       Format(kFileCheckFailed, {"t.bin"}), false},
      {"damaged delta", "t.bin",
       [](FileUpdaterTest& t) {
         // MakeUpdater disables deltas, so this case has to switch them on, or the tampered
         // command would never be sent.
         t.configure = [](TFileUpdater& u) { u.XDeltaPath = std::string(kUpdateDefaultXDelta); };
         t.host.tamper = [](int32_t command, TObjMaker& reply) {
           if (command != kUpdateCmdDeltaPart) return;
           const TCell* cell = reply.FindCell(1);
           std::string bytes(reinterpret_cast<const char*>(GetCellData(cell)), GetCellDataSize(cell));
           bytes[bytes.size() - 1] ^= 0x55;  // the last section: instructions or added data
           reply.SetCell(1, CreateCell(CELL_NONE, bytes.data(), bytes.size()));
         };
       },
       Format("Приложение \"%s\" вернуло ошибку "_cp, {kUpdateDefaultXDelta}), false},
      {"tampered delta result", "t.bin",
       [&](FileUpdaterTest& t) {
         t.configure = [](TFileUpdater& u) { u.XDeltaPath = std::string(kUpdateDefaultXDelta); };
         // The server's delta from v1 is a sound xdelta3 delta, but to v3, not to the signed v2.
         WriteFile(t.tmp.Path() / "v1", v1);
         WriteFile(t.tmp.Path() / "v3", v3);
         // Deltas are named by the MD5 of the old and of the new content. This one carries the
         // name for v1 to v2 while its content leads to v3, so it applies without an error and
         // only the check of the result can refuse it.
         const fs::path delta = t.server() / "Client" / "Deltas" / (DigestToHex(MD5OfText(v1)) + "_" + DigestToHex(MD5OfText(v2)) + ".delta");
         fs::create_directories(delta.parent_path());
         platform::ChildProcess make;
         platform::ProcessOptions options;
         options.quiet = true;
         // An ASSERT in a lambda leaves the lambda only; the test itself would go on to Run and
         // fail there.
         ASSERT_TRUE(make.Start(std::string(kUpdateDefaultXDelta),
                                {"-e", "-f", "-s", (t.tmp.Path() / "v1").string(), (t.tmp.Path() / "v3").string(), delta.string()},
                                options));
         ASSERT_EQ(make.Wait(), 0);
         fs::remove(t.tmp.Path() / "v1");
         fs::remove(t.tmp.Path() / "v3");
       },
       Format(kFileCheckFailed, {"t.bin"}), false},
  };
  std::vector<Case> all = cases;
  // Each name leaves the work folder, is absolute, has a drive, an empty component or a control
  // character. They get no prepare step, since the list built for them below is the whole case.
  for (const std::string& bad : std::vector<std::string>{"..\\x", "/etc/x", "C:\\x", "a\\..\\..\\x", "a\\\\b", "a\rb"})
    all.push_back({"name " + bad, bad, nullptr, Format(kUpdateListBadName, {bad}), true});

  for (const Case& c : all) {
    SCOPED_TRACE(c.what);
    fs::remove_all(server());
    fs::remove_all(client());
    host.tamper = nullptr;
    host.commands.clear();
    configure = nullptr;
    // The client holds v1 and its record agrees, so the file is due for an update and also
    // qualifies for a delta.
    WriteFile(client() / "t.bin", v1);
    WriteFile(client() / "files.lst", Line("t.bin", v1));
    if (c.name == "t.bin") {
      // Signing v1 first and v2 after it leaves the server with v1 as a delta base and v2 as the
      // current version.
      Publish("t.bin", v1);
      Sign();
      Publish("t.bin", v2);
      Sign();
    } else {
      // A list signed with the right key that names a file outside the folder.
      TUpdateEntry entry;
      entry.Name = c.name;
      // The digests and the size belong together and the signature is genuine, so nothing but the
      // name gives a reason to refuse.
      entry.MD5 = MD5OfText("x");
      entry.Size = 1;
      entry.Sha256 = Sha256OfBytes("x");
      TCellPtr list(MakeUpdateListCell({entry}));
      const TUpdateSignature signature = SignUpdateList(list.get(), secretKey);
      TObjMaker file;
      // The record gets a copy, because list keeps its own cell, from which the signature was
      // made.
      file.SetCell(kUpdateReplyList, CloneCell(list.get()));
      file.SetCell(kUpdateReplySignature, CreateCell(CELL_NONE, signature.data(), signature.size()));
      TCellPtr whole(file.ExtractObject(true));
      fs::create_directories(server() / "Client");
      SaveCellToFile(whole.get(), Cp(server() / "Client" / "files.sig"));
    }
    if (c.prepare) c.prepare(*this);
    // Everything but the server's own folder (which may cache a delta it made).
    const auto clientSide = [this] {
      // Takes the whole temporary folder and not just the client's, so that a file written through
      // "..\x" beside the client folder is noticed.
      auto files = Snapshot(tmp.Path());
      std::erase_if(files, [](const auto& file) { return file.first.starts_with("server/"); });
      return files;
    };
    // Taken after prepare and before Run, so the comparison at the end covers the run alone.
    const auto outside = clientSide();
    try {
      Run();
      ADD_FAILURE() << "no error";
    } catch (const EKxException& e) {
      EXPECT_TRUE(std::string(e.what()).starts_with(c.error)) << e.what();
    }
    if (c.beforeDownload) {
      EXPECT_EQ(host.commands, std::vector<int32_t>{kUpdateCmdList});
    }
    EXPECT_TRUE(clientSide() == outside);  // the target, files.lst and every other file as they were
  }
}

// The restart box of a run that left a file to the updater, shown for real in a headless main window: it
// closes itself after two seconds of the virtual clock, and the login is told to end the program.
class FileUpdaterBoxTest : public testing::DialogFixture {};

TEST_F(FileUpdaterBoxTest, TheRestartBoxShowsTwoSecondsAndTheProgramEnds) {
  // Records the call like the plain host and then shows the box of the base interface, so the test
  // can check both the screen and the recorded calls.
  class TBoxHost : public TTestHost {
   public:
    using TTestHost::TTestHost;
    void Inform(std::string_view caption, std::string_view text, int32_t autoCloseMs) override {
      TTestHost::Inform(caption, text, autoCloseMs);
      TFileUpdaterHost::Inform(caption, text, autoCloseMs);  // the real box
    }
  };
  const fs::path root = fs::path(platform::ToOsPath(platform::WorkingFolder())) / "updater";
  TUpdatePublicKey publicKey{};
  TUpdateSecretKey secretKey{};
  MakeUpdateKeyPair(publicKey, secretKey);
  WriteFile(root / "server" / "Client" / "Update" / "kestrovane", "program v2");
  SignClientFolders(platform::Utf8ToCp1251((root / "server").string()), secretKey);
  WriteFile(root / "client" / "kestrovane", "program v1");
  TFileUpdaterServer server(platform::Utf8ToCp1251((root / "server").string()));
  TBoxHost host(server);
  TFileUpdater updater(host, platform::Utf8ToCp1251((root / "client").string()));
  updater.PublicKey = publicKey;
  // Every file counts as in use, so the one published file goes to the updater and the restart box
  // has to appear.
  updater.InUse = [](const std::string&) { return true; };
  backend->MouseMove({790, 590});  // far from the box: its countdown runs
  bool shown = false;
  // Looks at the form while UpdateFiles is held up by the box. The finding is kept in shown,
  // because the box has closed by the time UpdateFiles returns.
  Steps({[&] {
    TKxMessageBox* box = nullptr;
    for (int i = 0; i < form->ControlCount(); ++i)
      if (form->Controls(i)->InheritsFrom(TKxMessageBox::StaticClass())) box = static_cast<TKxMessageBox*>(form->Controls(i));
    shown = box && box->GetCaption()->Text() == kRestartCaption && box->TextPanel()->Text().Text() == kRestartText;
  }});
  const uint32_t start = platform::GetTickCount();
  bool terminate = false;
  EXPECT_TRUE(updater.UpdateFiles(terminate));
  const uint32_t took = platform::TickSpan(start, platform::GetTickCount());
  StopSteps();
  EXPECT_TRUE(shown);
  // More than 2000 ms shows that the box ran its full time; the upper limit leaves 200 ms for the
  // steps around it.
  EXPECT_GT(took, 2000u);
  EXPECT_LE(took, 2200u);
  EXPECT_TRUE(terminate);
  EXPECT_EQ(host.handed.size(), 1u);
  // The closed box must not leave the application in a modal state.
  EXPECT_EQ(platform::Application->ModalLevel(), 0);
}

TEST(UpdateList, NamesMustStayInTheWorkFolder) {
  // Both separators are allowed, and dots are refused only where they make up a whole component:
  // "c..d" and "..a" are ordinary names, while "..\x" is not.
  for (const char* good : {"a", "a.txt", "forms\\main form.fr", "meta/MetaClient.xml", "a.b\\c..d", "..a"})
    EXPECT_TRUE(IsSafeUpdateName(good)) << good;
  // The elements are std::string and not const char*, because the name with a zero byte needs its
  // length of 3 given; as a C string it would end after "a" and be a good name.
  for (const std::string& bad : std::vector<std::string>{"", ".", "..", "..\\x", "/etc/x", "\\x", "C:\\x", "a:b", "a\\..\\..\\x", "a\\\\b",
                                "a/./b", "a\\", "a\rb", "a\nb", std::string("a\0b", 3), "a\x7f"})
    EXPECT_FALSE(IsSafeUpdateName(bad)) << bad;
}

// Each case starts from a list of one sound entry and spoils a single field, so the error can be
// put down to that field. The same entry unspoiled is read without an error at the end.
TEST(UpdateList, DamagedListsAreRefusedBeforeAnyUse) {
  using TEdit = std::function<void(TObjMaker&)>;
  struct Case {
    const char* what;
    TEdit edit;  // on the record of entry 1
  };
  const std::vector<Case> cases = {
      {"no name", [](TObjMaker& r) { r.DeleteField(kUpdateEntryName, true); }},
      {"name not a text", [](TObjMaker& r) { r.SetInt(kUpdateEntryName, 5); }},
      {"no MD5", [](TObjMaker& r) { r.DeleteField(kUpdateEntryMD5, true); }},
      {"MD5 of 15 bytes", [](TObjMaker& r) { r.SetCell(kUpdateEntryMD5, CreateCell(CELL_NONE, "123456789012345", 15)); }},
      {"MD5 of 17 bytes", [](TObjMaker& r) { r.SetCell(kUpdateEntryMD5, CreateCell(CELL_NONE, "12345678901234567", 17)); }},
      {"no SHA-256", [](TObjMaker& r) { r.DeleteField(kUpdateEntrySha256, true); }},
      {"SHA-256 of 31 bytes", [](TObjMaker& r) { r.SetCell(kUpdateEntrySha256, CreateCell(CELL_NONE, std::string(31, 'x').data(), 31)); }},
      {"negative size", [](TObjMaker& r) { r.SetInt(kUpdateEntrySize, -1); }},
      {"no size", [](TObjMaker& r) { r.DeleteField(kUpdateEntrySize, true); }},
      {"init flag not a boolean", [](TObjMaker& r) { r.SetStr(kUpdateEntryInit, "yes"); }},
  };
  TUpdateEntry entry;
  entry.Name = "a.txt";
  entry.Size = 3;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TObjMaker list(MakeUpdateListCell({entry}), true);
    // Moves into the record of the first entry, so the edit applies to its fields; Leave returns
    // to the list before the whole is taken out.
    list.Enter(1);
    c.edit(list);
    list.Leave();
    TCellPtr cell(list.ExtractObject(true));
    EXPECT_THROW(ReadUpdateList(cell.get()), EKxException);
  }
  // Not a list at all, an entry that is no record, a name twice.
  TCellPtr integer(MakeIntCell(7));
  EXPECT_THROW(ReadUpdateList(integer.get()), EKxException);
  EXPECT_THROW(ReadUpdateList(nullptr), EKxException);
  TObjMaker notRecord;
  // Puts a plain text in the place where the record of entry 1 belongs.
  notRecord.SetStr(1, "a.txt");
  TCellPtr notRecordCell(notRecord.ExtractObject(true));
  EXPECT_THROW(ReadUpdateList(notRecordCell.get()), EKxException);
  // Two equal entries are refused as well: a name may occur once, even when both say the same.
  TCellPtr twice(MakeUpdateListCell({entry, entry}));
  EXPECT_THROW(ReadUpdateList(twice.get()), EKxException);
  TCellPtr good(MakeUpdateListCell({entry}));
  EXPECT_EQ(ReadUpdateList(good.get()).size(), 1u);
}

TEST(UpdateList, TheSignatureCoversEveryByteOfTheList) {
  TUpdatePublicKey key{};
  TUpdateSecretKey secret{};
  MakeUpdateKeyPair(key, secret);
  TUpdateEntry entry;
  entry.Name = "a.txt";
  entry.Size = 3;
  TCellPtr list(MakeUpdateListCell({entry}));
  const TUpdateSignature signature = SignUpdateList(list.get(), secret);
  EXPECT_TRUE(VerifyUpdateList(list.get(), signature.data(), signature.size(), key));
  // Every byte but the three of the cell's size (a changed size would name bytes the cell does not have).
  for (uint32_t i = 3; i < GetCellSize(list.get()); ++i) {
    TCellPtr changed(CloneCell(list.get()));
    // One flipped bit in a fresh copy, so each round tests a single changed byte.
    reinterpret_cast<uint8_t*>(changed.get())[i] ^= 0x01;
    EXPECT_FALSE(VerifyUpdateList(changed.get(), signature.data(), signature.size(), key)) << i;
  }
  // The bytes are genuine but the length is given as 63: a shortened signature must not pass.
  EXPECT_FALSE(VerifyUpdateList(list.get(), signature.data(), 63, key));
}

// The byte layout of doc/update_list.md, byte for byte.
TEST(UpdateList, ListCellBytesAreTheDocumentedOnes) {
  TUpdateEntry entry;
  entry.Name = "a";
  entry.Size = 2;
  entry.Init = true;
  // Rising values make a swapped or shifted byte visible, and the two digests share no value: 00
  // to 0f here, a0 to bf for the SHA-256.
  for (uint8_t i = 0; i < 16; ++i) entry.MD5[i] = i;
  for (uint8_t i = 0; i < 32; ++i) entry.Sha256[i] = static_cast<uint8_t>(0xA0 + i);
  TCellPtr list(MakeUpdateListCell({entry}));
  // The first three bytes of a cell are its size with the header included, low byte first: 7a is
  // 122, the whole list. Offsets count from the start of the list cell: the name lies at 2c, which
  // is 44, and takes 6 bytes, so the MD5 follows at 32, which is 50. True is stored as ffffffff.
  // Adjacent literals join into one string, so the line breaks only group the cells.
  EXPECT_EQ(CellToHex(list.get()),
            "7a000064" "0c000000" "04000000"
            "080000fe" "14000000"
            "180000fe" "2c000000" "32000000" "46000000" "4e000000" "56000000"
            "06000008" "6100"
            "14000000" "000102030405060708090a0b0c0d0e0f"
            "08000006" "02000000"
            "08000005" "ffffffff"
            "24000000" "a0a1a2a3a4a5a6a7a8a9aaabacadaeaf" "b0b1b2b3b4b5b6b7b8b9babbbcbdbebf");
}

TEST_F(FileUpdaterTest, TheServerServesOnlyListedFilesInsideTheirBounds) {
  Publish("a.txt", "alpha");
  Sign();
  // Written after Sign, so it lies in the served folder but is missing from the list.
  WriteFile(server() / "Client" / "Update" / "unlisted.txt", "secret");
  const TMD5Digest md5 = MD5OfText("alpha");
  struct Case {
    const char* what;
    int32_t command;
    std::function<void(TObjMaker&)> fill;
  };
  // A part request holds the name, the digest, the offset and the length. For the 5 bytes of
  // "alpha", offset 3 with length 3 would end at 6 and is refused.
  const std::vector<Case> cases = {
      {"unlisted name", kUpdateCmdPart, [&](TObjMaker& r) { r.WriteValues(0, {"unlisted.txt", MakeDigestField(md5), 0, 1}); }},
      {"name outside", kUpdateCmdInfo, [&](TObjMaker& r) { r.WriteValues(0, {"..\\server\\Client\\files.sig", MakeDigestField(md5)}); }},
      {"old digest", kUpdateCmdPart, [&](TObjMaker& r) { r.WriteValues(0, {"a.txt", MakeDigestField(MD5OfText("x")), 0, 1}); }},
      {"beyond the end", kUpdateCmdPart, [&](TObjMaker& r) { r.WriteValues(0, {"a.txt", MakeDigestField(md5), 3, 3}); }},
      {"negative offset", kUpdateCmdPart, [&](TObjMaker& r) { r.WriteValues(0, {"a.txt", MakeDigestField(md5), -1, 1}); }},
      {"too long", kUpdateCmdPart, [&](TObjMaker& r) { r.WriteValues(0, {"a.txt", MakeDigestField(md5), 0, kUpdateMaxPart + 1}); }},
      {"no delta base", kUpdateCmdDeltaInfo, [&](TObjMaker& r) { r.WriteValues(0, {"a.txt", MakeDigestField(MD5OfText("x"))}); }},
      {"unknown command", 9, [](TObjMaker&) {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TObjMaker request;
    c.fill(request);
    TObjMaker reply;
    // Handle is called directly here, so the refusal comes from the server alone, with no client
    // check before it.
    EXPECT_THROW(srv.Handle(c.command, request, reply), EKxException);
  }
  TObjMaker request;
  // Offset 1 and length 4 end exactly at 5, the size of the file: the last byte may still be read,
  // and the answer is "lpha".
  request.WriteValues(0, {"a.txt", MakeDigestField(md5), 1, 4});
  TObjMaker reply;
  srv.Handle(kUpdateCmdPart, request, reply);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(GetCellData(reply.FindCell(1))), GetCellDataSize(reply.FindCell(1))), "lpha");
}

// A real kxupdater run: a program plays the client, hands a file to the updater and ends; the updater
// waits for its end, checks and replaces the file and starts the program again, which reports what it
// then finds.
class UpdaterProgramTest : public ::testing::Test {
 protected:
  static std::string Tool(const std::string& folder, const std::string& name) {
    std::string exe = platform::ProgramFilePath();  // <build>/plugins/<test program>
    // Cuts the last two components: from /b/plugins/test it leaves /b, under which the other
    // programs lie in their own folders.
    for (int up = 0; up < 2; ++up) exe = exe.substr(0, exe.rfind('/'));
    return exe + "/" + folder + "/" + name;
  }
  // Runs the probe that hands probe.txt's replacement over; answers the report the restarted probe
  // wrote (empty when none came within 20 s).
  std::string HandOver(const std::string& tempContent, const std::string& sha) {
    const fs::path folder = tmp.Path();
    WriteFile(folder / "probe.txt", "old content");
    // The name carries the MD5 of what is really in the file, while sha comes from the caller. A
    // test can thus hand over a file whose name fits and whose SHA-256 does not.
    temp = (folder / "probe.txt").string() + "." + DigestToHex(MD5OfText(tempContent)) + ".tmp";
    WriteFile(temp, tempContent);
    platform::ChildProcess probe;
    platform::ProcessOptions options;
    options.workFolder = folder.string();
    options.quiet = true;
    EXPECT_TRUE(probe.Start(Tool("tools", "kx_updater_probe"),
                            {"hand", Tool("app", "kxupdater"), temp, (folder / "probe.txt").string(), sha}, options));
    // Waits for the first probe only. The restarted one is a child of the updater and cannot be
    // waited for here, so the loop below watches for its report.
    EXPECT_EQ(probe.Wait(), 0);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fs::exists(folder / "report.txt") && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return ReadFile(folder / "report.txt");
  }
  testing::TempFolder tmp;
  std::string temp;
};

// The publisher's tool: a new key pair (never over an existing key), then a signed list of the client
// folders that the public key verifies.
TEST_F(UpdaterProgramTest, KxupdsignMakesKeysAndSignsTheClientFolders) {
  const fs::path key = tmp.Path() / "publisher.key";
  const auto run = [&](const std::vector<std::string>& args) {
    platform::ChildProcess tool;
    platform::ProcessOptions options;
    options.quiet = true;
    EXPECT_TRUE(tool.Start(Tool("tools", "kxupdsign"), args, options));
    return tool.Wait();
  };
  ASSERT_EQ(run({"--make-key", key.string()}), 0);
  // The secret key is readable and writable for its owner and for nobody else.
  EXPECT_EQ(fs::status(key).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  const std::string secretText = ReadFile(key);
  // A second call with the same path fails with exit code 1 instead of replacing the key. A lost
  // secret key could no longer sign for clients that hold the matching public key.
  EXPECT_EQ(run({"--make-key", key.string()}), 1);
  EXPECT_EQ(ReadFile(key), secretText);  // kept
  const auto publicKey = ParseUpdatePublicKey(ReadFile(key.string() + ".pub"));
  ASSERT_TRUE(publicKey);
  WriteFile(tmp.Path() / "srv" / "Client" / "Update" / "meta" / "MetaClient.xml", "<meta/>");
  WriteFile(tmp.Path() / "srv" / "Client" / "Init" / "user.ini", "x=1");
  ASSERT_EQ(run({"--sign", (tmp.Path() / "srv").string(), "--key", key.string()}), 0);
  TCellPtr file(LoadCellFromFile(platform::Utf8ToCp1251((tmp.Path() / "srv" / "Client" / "files.sig").string())));
  // The false leaves the cell with file, which has to outlive reply.
  TObjMaker reply(file.get(), false);
  // The file on disk has the same two fields as the server's list reply, so the client's reading
  // function checks the tool's output directly.
  const auto entries = ReadSignedUpdateList(reply.FindCell(kUpdateReplyList), reply.FindCell(kUpdateReplySignature), *publicKey);
  ASSERT_EQ(entries.size(), 2u);
  // Names are listed relative to Update or Init and with backslashes; the folder a file came from
  // survives only as the Init flag.
  EXPECT_EQ(entries[0].Name, "meta\\MetaClient.xml");
  EXPECT_FALSE(entries[0].Init);
  EXPECT_EQ(entries[0].Sha256, Sha256OfBytes("<meta/>"));
  EXPECT_EQ(entries[1].Name, "user.ini");
  EXPECT_TRUE(entries[1].Init);
  EXPECT_EQ(run({"--sign", (tmp.Path() / "srv").string(), "--key", (tmp.Path() / "none").string()}), 1);
}

TEST_F(UpdaterProgramTest, ReplacesACheckedFileAndStartsTheProgramAgain) {
  // The report is what the restarted probe read from probe.txt, so this one comparison shows both
  // the replacement and the restart.
  EXPECT_EQ(HandOver("new content", Sha256ToHex(Sha256OfBytes("new content"))), "new content");
  EXPECT_FALSE(fs::exists(temp));
  EXPECT_NE(ReadFile(tmp.Path() / "kxupdater.log").find("replaced: "), std::string::npos);
}

TEST_F(UpdaterProgramTest, RefusesATamperedFileAndKeepsTheOldOne) {
  // The old content in the report also shows that the program is started again after a refusal;
  // without the restart the answer would be empty.
  EXPECT_EQ(HandOver("tampered content", Sha256ToHex(Sha256OfBytes("new content"))), "old content");
  EXPECT_TRUE(fs::exists(temp));  // left for the next login, which fetches the file again
  EXPECT_NE(ReadFile(tmp.Path() / "kxupdater.log").find("refused (SHA-256 differs)"), std::string::npos);
}

}  // namespace file_updater_tests
}  // namespace kx
