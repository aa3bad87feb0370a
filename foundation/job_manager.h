#pragma once
// Long jobs and the job manager client. A long operation is a TLongJob: creating one announces it to the
// job manager program ("kxjobman" in the working folder), SetProgress reports it, destroying it withdraws
// it. One TLongJobMan per process speaks to the program over two anonymous pipes in cell messages
// (doc/job_pipe.md). The program is started on the first message; when it cannot be started, every
// message is dropped silently for the rest of the run and jobs work as if shown.
//
// Threads: jobs are created and reported on any thread; the manager's lock serialises its job list and
// every request. A reader thread looks at the reply pipe every 200 ms between messages, reads a started
// message as its bytes arrive and applies replies under the same lock; it ends (with a log line) when
// the pipe ends or carries something that is not a message, and the manager stops and joins it when it
// shuts down. Cancelled and Paused are written only by the
// reader and may be tested by the job's thread at any time.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "foundation/obj_maker.h"
#include "platform/scoped_seam.h"

namespace kx {

class TLongJobMan;

inline constexpr std::string_view kJobManMissing = "Отсутствует менеджер работ"_cp;
inline constexpr std::string_view kCommandNotSentWhole = "Не удалось отправить команду полностью"_cp;
inline constexpr std::string_view kJobManProgram = "kxjobman";

// Message codes (both directions).
enum TJobCommand : int32_t {
  jcStart = 1,
  jcAddJob = 2,
  jcProgress = 3,
  jcRemoveJob = 4,
  jcShutDown = 5,
  jcJobState = 7,  // reply
};

// Millisecond tick counts, wrapping at 2^32: the clock of IsTimeToReport. Tests install their own.
using TTickSource = std::function<uint32_t()>;
uint32_t JobTickCount();
// An empty function restores the system clock; gives back the source it replaces.
TTickSource SetJobTickSource(TTickSource source);
// A tick source installed for a scope (tests).
using TScopedJobTickSource = platform::TScopedSeam<TTickSource, &SetJobTickSource>;

class TLongJob {
 public:
  // Fills the fields and announces the job to the global manager (when there is one).
  TLongJob(std::string_view jobID, std::string_view caption, uint8_t kind, uint8_t flags, int32_t total);
  // The same with an explicit manager (none: the job is shown nowhere).
  TLongJob(TLongJobMan* manager, std::string_view jobID, std::string_view caption, uint8_t kind,
           uint8_t flags, int32_t total);
  virtual ~TLongJob();
  TLongJob(const TLongJob&) = delete;
  TLongJob& operator=(const TLongJob&) = delete;

  // Stores both and sends a progress report.
  void SetProgress(int32_t progress, std::string_view statusText);
  // True when at least intervalMs have passed since the last report tick; the tick then moves on by the
  // interval less the overshoot, so reports keep a steady rhythm.
  bool IsTimeToReport(uint32_t intervalMs);

  std::string StatusText;
  std::string JobID;
  std::string Caption;
  uint8_t Kind = 0;
  uint8_t Flags = 0;
  int32_t Total = 0;
  int32_t Progress = 0;
  std::atomic<bool> Cancelled{false};
  std::atomic<bool> Paused{false};
  bool Registered = false;
  uint32_t LastReportTick = 0;

 private:
  TLongJobMan* manager_;
  int creatorThread_;
  friend class TLongJobMan;
};

// The two pipes to a started job manager, as the manager uses them: requests are written, replies are
// waited for and read. Write and WaitReadable/Read are called from different threads (the sender under
// the manager's lock, the reader thread); closing happens after the reader has stopped.
class TJobManChannel {
 public:
  virtual ~TJobManChannel() = default;
  // Bytes written, or -1 with the system's error (a job manager that has gone gives -1).
  virtual int64_t Write(const void* data, int64_t count) = 0;
  // Waits up to timeoutMs (0: just looks) for the reply pipe to become readable: 1 when bytes wait or
  // the pipe has ended (Read then gives 0), 0 when the time ran out, -1 on an error.
  virtual int WaitReadable(int timeoutMs) = 0;
  // Reads what waits, up to count bytes, blocking while nothing waits; 0 at the end of the data (the
  // job manager closed its end or died), -1 on an error.
  virtual int64_t Read(void* data, int64_t count) = 0;
};
// Starts a job manager and hands back its channel; raises on failure.
using TJobManLauncher = std::function<std::unique_ptr<TJobManChannel>()>;
// The standard launcher: "kxjobman" made absolute against the working folder ("Отсутствует менеджер
// работ" when missing), started (no shell) with the argument vector [path, child's request read end,
// child's reply write end, our process id]; the request pipe is the child's standard input (0), the
// reply pipe its standard output (1). "CreateProcess" when it cannot be started.
std::unique_ptr<TJobManChannel> LaunchJobManProgram();
// Starts the program (an OS path) with the arguments behind argv[0], its standard input and output
// piped as a job manager's are; "CreateProcess" when it cannot be started. Stand-ins start this way.
std::unique_ptr<TJobManChannel> LaunchJobManChannel(const std::string& osPath,
                                                    const std::vector<std::string>& args);

class TLongJobMan {
 public:
  enum TState : uint8_t { jsNotStarted = 0, jsStarting = 1, jsRunning = 2, jsFailed = 3 };

  explicit TLongJobMan(TJobManLauncher launcher = LaunchJobManProgram);
  // Shuts down: sends request 5 when running, stops and joins the reader, closes the pipe ends.
  ~TLongJobMan();
  TLongJobMan(const TLongJobMan&) = delete;
  TLongJobMan& operator=(const TLongJobMan&) = delete;

  void AddJob(TLongJob* job);
  void UpdateJob(TLongJob* job);
  void RemoveJob(TLongJob* job);
  // Builds the message (field 1 the code, field 2 the parameters), starts the program when needed and
  // writes the compact record in one write; dropped silently when the program failed to start. A short
  // write raises "Не удалось отправить команду полностью".
  void SendCommand(int32_t code, std::initializer_list<TMakerValue> params);
  // Starts the job manager unless running or failed; a failure is final for this manager and silent.
  void EnsureStarted();
  // Applies reply 7 (state 0 pauses, 1 resumes, 2 cancels) to the announced job it names. A job id
  // that is not a STR cell, or a state of an announced job that is not an INT cell, raises.
  void HandleReply(int32_t code, TObjMaker& params);

  TState State() const { return state_; }
  // The main window handle sent with request 1; the application sets it after making its main form.
  std::atomic<uint32_t> MainWindow{0};

  // The reader's poll interval (200 ms); tests may shorten it.
  std::chrono::milliseconds PollInterval{200};

 private:
  friend class TLongJob;
  void SendLocked(int32_t code, std::initializer_list<TMakerValue> params);
  void WriteMessage(TObjMaker& message);
  void StopReader();
  void ReaderLoop();
  enum class TReadEnd { Done, Stopped, EndedBetweenMessages, EndedInMessage };
  // Reads count bytes of the reply pipe. Before a message has started it looks every PollInterval;
  // once it has, it takes the bytes as they arrive. Stopped when told to stop; when the pipe ends
  // first, whether a message had started; raises on a pipe error.
  TReadEnd ReadReply(uint8_t* data, uint32_t count, bool messageStarted);
  bool StopRequested();
  // Reads the code and the parameters and applies the reply; a reply of the wrong shape is logged and
  // passed over.
  void ApplyReply(TObjMaker& message);

  std::vector<TLongJob*> jobs_;
  std::recursive_mutex lock_;
  TState state_ = jsNotStarted;
  std::unique_ptr<TJobManChannel> channel_;
  TJobManLauncher launcher_;
  std::thread reader_;
  std::mutex stopLock_;
  std::condition_variable stopSignal_;
  bool stopping_ = false;
  // Set before request 5 goes out: the job manager closing its pipe afterwards is no news.
  std::atomic<bool> shutDownSent_{false};
};

// The process's manager: made by InitJobManagerUnit at start-up, shut down and freed by
// DoneJobManagerUnit. Jobs created while there is none are shown nowhere.
TLongJobMan* GetLongJobMan();
void InitJobManagerUnit(TJobManLauncher launcher = LaunchJobManProgram);
void DoneJobManagerUnit();

// Base of scanning operations. Run shows the scan as a long job "{D6D60448-8D62-41DE-984C-E9CE108DD991}"
// captioned "Сканирование" (kind 1, no total) while BeginScan, Scan and EndScan run.
class TCustomScaner {
 public:
  // ---- virtual operations, in this order ----
  virtual bool BeginScan();  // sets the scanning flag, returns true
  virtual void EndScan();    // clears it
  TCustomScaner() = default;
  virtual void Scan() {}
  virtual ~TCustomScaner() = default;

  void Run();
  bool Scanning() const { return scanning_; }

 protected:
  // The job of the running scan (none outside Run), for progress reports from Scan.
  TLongJob* CurrentJob() const { return job_; }

 private:
  bool scanning_ = false;
  TLongJob* job_ = nullptr;
};

inline constexpr std::string_view kScanJobID = "{D6D60448-8D62-41DE-984C-E9CE108DD991}";
inline constexpr std::string_view kScanJobCaption = "Сканирование"_cp;

}  // namespace kx
