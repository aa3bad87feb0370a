// kxjobman: the job manager program. The system starts it with the argument vector
//   kxjobman <request pipe read handle> <reply pipe write handle> <system process id>
// and sends it cell messages (doc/job_pipe.md): 1 start, 2 add a job, 3 progress, 4 remove, 5 shut down.
// It shows the jobs with their captions and progress on the terminal (standard error; its standard
// input and output are the pipes), and ends on request 5, when the request pipe closes or when the
// system's process is gone.
//
// Optional environment:
//   KXJOBMAN_TRANSCRIPT=<file>  appends one line per message received (UTF-8), for tests and diagnosis;
//   KXJOBMAN_CONTROL=<file>     lines "cancel <job id>", "pause <job id>", "resume <job id>" appended
//                               to this file send reply 7 with state 2, 0 or 1 for that job.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/cells.h"
#include "foundation/obj_container.h"
#include "foundation/obj_maker.h"
#include "foundation/text.h"
#include "platform/pipes.h"

namespace {

using namespace kx;

struct TJobView {
  std::string ID, Caption, Status;
  int Kind = 0, Flags = 0, Thread = 0, Total = 0, Progress = 0;
};

constexpr uint32_t kMinMessageSize = 12;

class TJobManProgram {
 public:
  TJobManProgram(int requestRead, int replyWrite, int systemPid)
      : requestRead_(requestRead), replyWrite_(replyWrite), systemPid_(systemPid) {
    if (const char* t = std::getenv("KXJOBMAN_TRANSCRIPT")) transcript_ = t;
    if (const char* c = std::getenv("KXJOBMAN_CONTROL")) control_ = c;
    live_ = isatty(2) != 0;
  }

  int Run() {
    for (;;) {
      if (!platform::ProcessExists(systemPid_)) return 0;
      PollControl();
      const int ready = platform::PipeWaitReadable(requestRead_, 200);
      if (ready < 0) return 1;
      if (ready == 0) continue;
      TCellPtr message;
      if (!ReadMessage(message)) return 0;
      if (!Handle(message.get())) return 0;
    }
  }

 private:
  // False at the end of the data; a damaged message ends the program with a line on the terminal.
  bool ReadMessage(TCellPtr& out) {
    unsigned char header[4];
    const int64_t got = platform::PipeRead(requestRead_, header, 4);
    if (got == 0) return false;
    if (got != 4) return Fail("короткое сообщение"_cp);
    uint32_t word;
    std::memcpy(&word, header, 4);
    const uint32_t size = CellSizeOfHeader(word);
    if (size < kMinMessageSize || size > kMaxCellSize) return Fail("неверный размер сообщения"_cp);
    PCell cell = CreateCell(CellTypeOfHeader(word), nullptr, size - 4);
    out.reset(cell);
    if (platform::PipeRead(requestRead_, GetCellData(cell), size - 4) != size - 4)
      return Fail("короткое сообщение"_cp);
    try {
      CheckObjectBlock(cell, size);
    } catch (const std::exception& e) {
      return Fail(e.what());
    }
    return true;
  }

  bool Fail(std::string_view why) {
    std::fprintf(stderr, "kxjobman: %s\n", ToUtf8(why).c_str());
    return false;
  }

  bool Handle(PCell cell) {
    TObjMaker m(cell, false);
    try {
      const int32_t code = m.GetInt(1);
      m.Enter(2);
      switch (code) {
        case 1:
          Note("1 " + std::to_string(m.GetCardinal(1)));
          break;
        case 2: {
          TJobView j;
          j.ID = m.GetStr(1);
          j.Caption = m.GetStr(2);
          j.Kind = m.GetInt(4);
          const TCell* flags = m.GetCell(5);
          j.Flags = GetCellDataSize(flags) >= 1 ? GetCellData(flags)[0] : 0;
          j.Thread = m.GetInt(6);
          j.Total = m.GetInt(7);
          jobs_.push_back(j);
          Note("2 " + ToUtf8(j.ID) + " " + ToUtf8(j.Caption) + " kind=" + std::to_string(j.Kind) +
               " flags=" + std::to_string(j.Flags) + " total=" + std::to_string(j.Total));
          break;
        }
        case 3: {
          const std::string id = m.GetStr(1);
          for (auto& j : jobs_)
            if (j.ID == id) {
              j.Status = m.GetStr(2);
              j.Progress = m.GetInt(3);
              break;
            }
          Note("3 " + ToUtf8(id) + " " + std::to_string(m.GetInt(3)) + " " + ToUtf8(m.GetStr(2)));
          break;
        }
        case 4: {
          const std::string id = m.GetStr(1);
          for (size_t i = 0; i < jobs_.size(); ++i)
            if (jobs_[i].ID == id) {
              jobs_.erase(jobs_.begin() + static_cast<std::ptrdiff_t>(i));
              break;
            }
          Note("4 " + ToUtf8(id));
          break;
        }
        case 5:
          Note("5");
          return false;
        default:
          Note(std::to_string(code));
          break;
      }
    } catch (const std::exception& e) {
      return Fail(e.what());
    }
    Show();
    return true;
  }

  void Note(const std::string& line) {
    if (transcript_.empty()) return;
    std::ofstream out(transcript_, std::ios::app);
    out << line << '\n';
  }

  // One line a job: caption, progress against the total (or the count alone), status text.
  void Show() {
    if (live_) {
      for (int i = 0; i < shownLines_; ++i) std::fputs("\x1b[1A\x1b[2K", stderr);
    }
    for (const auto& j : jobs_) {
      std::string line = ToUtf8(j.Caption);
      if (j.Total > 0) {
        const int percent = static_cast<int>(100LL * j.Progress / j.Total);
        line += " [" + std::to_string(percent) + "%] " + std::to_string(j.Progress) + "/" +
                std::to_string(j.Total);
      } else if (j.Progress != 0) {
        line += " [" + std::to_string(j.Progress) + "]";
      }
      if (!j.Status.empty()) line += " " + ToUtf8(j.Status);
      std::fprintf(stderr, "%s\n", line.c_str());
    }
    if (!live_ && jobs_.empty()) std::fputs("-\n", stderr);
    shownLines_ = static_cast<int>(jobs_.size());
    std::fflush(stderr);
  }

  void PollControl() {
    if (control_.empty()) return;
    std::ifstream in(control_);
    if (!in) return;
    in.seekg(static_cast<std::streamoff>(controlRead_));
    std::string line;
    while (std::getline(in, line)) {
      if (in.eof()) break;  // a line not yet finished is read next time
      controlRead_ += line.size() + 1;
      const auto blank = line.find(' ');
      if (blank == std::string::npos) continue;
      const std::string verb = line.substr(0, blank);
      const std::string id = FromUtf8(line.substr(blank + 1));
      const int state = verb == "cancel" ? 2 : verb == "pause" ? 0 : verb == "resume" ? 1 : -1;
      if (state >= 0) Reply(id, state);
    }
  }

  void Reply(const std::string& id, int state) {
    TObjMaker reply;
    reply.SetInt(1, 7);
    reply.WriteValues(2, {id, state});
    reply.Compact();
    platform::PipeWrite(replyWrite_, reply.Object(), GetCellSize(reply.Object()));
  }

  int requestRead_, replyWrite_, systemPid_;
  std::string transcript_, control_;
  std::size_t controlRead_ = 0;
  bool live_ = false;
  int shownLines_ = 0;
  std::vector<TJobView> jobs_;
};

}  // namespace

constexpr const char* kUsage = "usage: kxjobman <request read handle> <reply write handle> <process id>";

// A whole decimal number from 0 to INT32_MAX; -1 otherwise.
int ParseNumber(const char* text) {
  if (text == nullptr || *text == 0) return -1;
  int64_t v = 0;
  for (const char* p = text; *p != 0; ++p) {
    if (*p < '0' || *p > '9') return -1;
    v = v * 10 + (*p - '0');
    if (v > INT32_MAX) return -1;
  }
  return static_cast<int>(v);
}

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::printf("kxjobman: shows the long jobs of a running Kestrovane process (captions and progress) on the\n"
                "terminal, and lets them be cancelled, paused and resumed. The system starts it itself with\n"
                "the two ends of its pipes and its process id; it is not meant to be started by hand.\n%s\n"
                "  KXJOBMAN_TRANSCRIPT=<file>  append one line per message received\n"
                "  KXJOBMAN_CONTROL=<file>     lines \"cancel|pause|resume <job id>\" appended to the file are\n"
                "                              passed on to the system for that job\n",
                kUsage);
    return 0;
  }
  for (int i = 1; i < argc; ++i)
    if (argv[i][0] == '-' && argv[i][1] != 0 && (argv[i][1] < '0' || argv[i][1] > '9')) {
      std::fprintf(stderr, "kxjobman: unknown option \"%s\"\n%s\n", argv[i], kUsage);
      return 2;
    }
  if (argc != 4) {
    std::fprintf(stderr, "kxjobman: %s\n%s\n", argc < 4 ? "too few arguments" : "too many arguments", kUsage);
    return 2;
  }
  const int requestRead = ParseNumber(argv[1]), replyWrite = ParseNumber(argv[2]), pid = ParseNumber(argv[3]);
  const char* bad = nullptr;
  if (requestRead < 0 || fcntl(requestRead, F_GETFD) < 0)
    bad = "the request read handle is not the number of an open handle";
  else if (replyWrite < 0 || fcntl(replyWrite, F_GETFD) < 0)
    bad = "the reply write handle is not the number of an open handle";
  else if (pid <= 0)
    bad = "the process id is not a positive number";
  if (bad != nullptr) {
    std::fprintf(stderr, "kxjobman: %s\n%s\n", bad, kUsage);
    return 2;
  }
  TJobManProgram program(requestRead, replyWrite, pid);
  return program.Run();
}
