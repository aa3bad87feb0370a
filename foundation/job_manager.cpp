#include "foundation/job_manager.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>

#include "foundation/errors.h"
#include "foundation/obj_container.h"
#include "foundation/sys_log.h"
#include "platform/byte_order.h"
#include "platform/file_io.h"
#include "platform/pipes.h"
#include "platform/scope_exit.h"
#include "platform/stack.h"
#include "platform/process.h"

namespace kx {

namespace {

// The smallest message is an empty record container: its header, root link and header cell.
constexpr uint32_t kMinMessageSize = 12;

std::mutex gTickLock;
TTickSource gTickSource;

std::atomic<TLongJobMan*> gManager{nullptr};

void Log(std::string_view line) {
  static const TSysLog log("JobManager");
  log.Write(line);
}

}  // namespace

uint32_t JobTickCount() {
  {
    std::lock_guard lock(gTickLock);
    if (gTickSource) return gTickSource();
  }
  using namespace std::chrono;
  return static_cast<uint32_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

TTickSource SetJobTickSource(TTickSource source) {
  std::lock_guard lock(gTickLock);
  std::swap(gTickSource, source);
  return source;
}

// ---- TLongJob ----

TLongJob::TLongJob(std::string_view jobID, std::string_view caption, uint8_t kind, uint8_t flags,
                   int32_t total)
    : TLongJob(GetLongJobMan(), jobID, caption, kind, flags, total) {}

TLongJob::TLongJob(TLongJobMan* manager, std::string_view jobID, std::string_view caption,
                   uint8_t kind, uint8_t flags, int32_t total)
    : JobID(jobID), Caption(caption), Kind(kind), Flags(flags), Total(total), manager_(manager),
      creatorThread_(platform::CurrentThreadId()) {
  if (manager_) manager_->AddJob(this);
  Registered = true;
  LastReportTick = JobTickCount();
}

TLongJob::~TLongJob() {
  if (!Registered || !manager_) return;
  // A destructor cannot pass the error on: a broken pipe is logged instead.
  try {
    manager_->RemoveJob(this);
  } catch (const std::exception& e) {
    Log(e.what());
  }
}

void TLongJob::SetProgress(int32_t progress, std::string_view statusText) {
  Progress = progress;
  StatusText = std::string(statusText);
  if (manager_) manager_->UpdateJob(this);
}

bool TLongJob::IsTimeToReport(uint32_t intervalMs) {
  const uint32_t now = JobTickCount();
  // A wrapped counter counts one less, as the tick difference always has.
  const uint32_t elapsed = now >= LastReportTick ? now - LastReportTick : 0xFFFFFFFFu - LastReportTick + now;
  if (elapsed < intervalMs) return false;
  LastReportTick = now + intervalMs - elapsed;
  return true;
}

// ---- starting the program ----

namespace {

class TProgramChannel : public TJobManChannel {
 public:
  platform::ChildProcess Child;
  int64_t Write(const void* data, int64_t count) override { return Child.WriteInput(data, count); }
  int WaitReadable(int timeoutMs) override { return platform::PipeWaitReadable(Child.OutputEnd(), timeoutMs); }
  int64_t Read(void* data, int64_t count) override { return Child.ReadOutput(data, count); }
};

}  // namespace

std::unique_ptr<TJobManChannel> LaunchJobManChannel(const std::string& osPath,
                                                    const std::vector<std::string>& args) {
  auto channel = std::make_unique<TProgramChannel>();
  platform::ProcessOptions options;
  options.pipeStdin = true;   // the request pipe: the child reads it as handle 0
  options.pipeStdout = true;  // the reply pipe: the child writes it as handle 1
  options.detached = true;    // it ends by itself when the request pipe closes; nobody waits for it
  if (!channel->Child.Start(osPath, args, options)) RaiseKxError("CreateProcess");
  return channel;
}

std::unique_ptr<TJobManChannel> LaunchJobManProgram() {
  const std::string osPath =
      platform::ToOsPath(platform::WorkingFolder() + "/" + std::string(kJobManProgram));
  // A folder without the program is an expected miss: the manager logs it in one line, no stack.
  if (!platform::IsExecutableFile(osPath)) RaiseKxError(kJobManMissing, true);
  return LaunchJobManChannel(osPath, {"0", "1", std::to_string(platform::CurrentProcessId())});
}

// ---- TLongJobMan ----

TLongJobMan::TLongJobMan(TJobManLauncher launcher) : launcher_(std::move(launcher)) {}

TLongJobMan::~TLongJobMan() {
  {
    std::lock_guard lock(lock_);
    // Jobs that outlive the manager are shown nowhere from now on.
    for (TLongJob* job : jobs_) job->manager_ = nullptr;
    jobs_.clear();
    if (state_ == jsRunning) {
      shutDownSent_ = true;
      try {
        SendLocked(jcShutDown, {});
      } catch (const std::exception& e) {
        Log(e.what());
      }
    }
  }
  StopReader();
  channel_.reset();
}

void TLongJobMan::StopReader() {
  {
    std::lock_guard lock(stopLock_);
    stopping_ = true;
  }
  stopSignal_.notify_all();
  if (reader_.joinable()) reader_.join();
}

void TLongJobMan::AddJob(TLongJob* job) {
  std::lock_guard lock(lock_);
  jobs_.push_back(job);
  auto dropJob = ScopeExit([this] { jobs_.pop_back(); });  // a job not made must not stay in the list
  const uint8_t flags = job->Flags;
  SendLocked(jcAddJob, {job->JobID, job->Caption, nullptr, static_cast<int32_t>(job->Kind),
                        MakeFlagsCell(&flags, 1), job->creatorThread_, job->Total});
  dropJob.Dismiss();
}

void TLongJobMan::UpdateJob(TLongJob* job) {
  std::lock_guard lock(lock_);
  SendLocked(jcProgress, {job->JobID, job->StatusText, job->Progress});
}

void TLongJobMan::RemoveJob(TLongJob* job) {
  std::lock_guard lock(lock_);
  auto it = std::find(jobs_.begin(), jobs_.end(), job);
  if (it != jobs_.end()) jobs_.erase(it);
  SendLocked(jcRemoveJob, {job->JobID});
}

void TLongJobMan::SendCommand(int32_t code, std::initializer_list<TMakerValue> params) {
  std::lock_guard lock(lock_);
  SendLocked(code, params);
}

void TLongJobMan::SendLocked(int32_t code, std::initializer_list<TMakerValue> params) {
  TObjMaker message;
  message.SetInt(1, code);
  message.WriteValues(2, params);
  EnsureStarted();
  if (state_ == jsFailed) return;
  WriteMessage(message);
}

void TLongJobMan::WriteMessage(TObjMaker& message) {
  message.Compact();
  const TCell* block = message.Object();
  const uint32_t size = GetCellSize(block);
  const int64_t written = channel_->Write(block, size);
  if (written < 0) RaiseKxError(platform::LastOsErrorText());
  if (written < static_cast<int64_t>(size)) RaiseKxError(kCommandNotSentWhole);
}

void TLongJobMan::EnsureStarted() {
  std::lock_guard lock(lock_);
  if (state_ != jsNotStarted && state_ != jsStarting) return;
  state_ = jsStarting;
  try {
    channel_ = launcher_();
    reader_ = std::thread(&TLongJobMan::ReaderLoop, this);
    state_ = jsRunning;
    SendLocked(jcStart, {static_cast<uint32_t>(MainWindow.load())});
  } catch (const std::exception& e) {
    state_ = jsFailed;
    Log(Format("%s: %s", {"Менеджер работ не запущен"_cp, e.what()}));
    // The reader may be waiting for lock_, which this thread holds: it is told to stop here and joined
    // (and the channel closed) when the manager ends; until then nothing is sent.
    {
      std::lock_guard stop(stopLock_);
      stopping_ = true;
    }
    stopSignal_.notify_all();
    if (!reader_.joinable()) channel_.reset();
  }
}

void TLongJobMan::HandleReply(int32_t code, TObjMaker& params) {
  std::lock_guard lock(lock_);
  if (code != jcJobState) return;
  const std::string id = params.GetStr(1);
  for (TLongJob* job : jobs_) {
    if (job->JobID != id) continue;
    // Read only for an announced job: a reply for another job is ignored whatever it holds.
    const int32_t state = params.GetInt(2);
    if (state == 0) job->Paused = true;
    else if (state == 1) job->Paused = false;
    else if (state == 2) job->Cancelled = true;
    break;
  }
}

bool TLongJobMan::StopRequested() {
  std::lock_guard lock(stopLock_);
  return stopping_;
}

TLongJobMan::TReadEnd TLongJobMan::ReadReply(uint8_t* data, uint32_t count, bool messageStarted) {
  // Inside a message the wait ends as soon as bytes arrive; the slice only bounds how late a stop is
  // seen while a peer holds back the rest.
  const int slice = static_cast<int>(std::clamp<int64_t>(PollInterval.count(), 1, 100));
  uint32_t got = 0;
  while (got < count) {
    if (StopRequested()) return TReadEnd::Stopped;
    int ready;
    if (messageStarted || got > 0) {
      ready = channel_->WaitReadable(slice);
      if (ready == 0) continue;
    } else {
      ready = channel_->WaitReadable(0);
      if (ready == 0) {
        std::unique_lock lock(stopLock_);
        if (stopSignal_.wait_for(lock, PollInterval, [this] { return stopping_; })) return TReadEnd::Stopped;
        continue;
      }
    }
    if (ready < 0) RaiseKxError(platform::LastOsErrorText());
    const int64_t r = channel_->Read(data + got, count - got);
    if (r < 0) RaiseKxError(platform::LastOsErrorText());
    if (r == 0) return messageStarted || got > 0 ? TReadEnd::EndedInMessage : TReadEnd::EndedBetweenMessages;
    got += static_cast<uint32_t>(std::min<int64_t>(r, count - got));
  }
  return TReadEnd::Done;
}

void TLongJobMan::ApplyReply(TObjMaker& message) {
  try {
    const int32_t code = message.GetInt(1);
    message.Enter(2);
    HandleReply(code, message);
  } catch (const EKxException& e) {
    Log(Format("%s: %s", {"Ответ менеджера работ неверного вида пропущен"_cp, e.what()}));
  }
}

void TLongJobMan::ReaderLoop() {
  try {
    for (;;) {
      uint8_t header[4];
      TReadEnd end = ReadReply(header, 4, false);
      if (end == TReadEnd::Stopped) return;
      if (end == TReadEnd::EndedBetweenMessages) {
        // Between messages: the program has ended. After request 5 that is what it was asked to do.
        if (!shutDownSent_) Log("Менеджер работ закрыл канал ответов"_cp);
        return;
      }
      if (end == TReadEnd::EndedInMessage) RaiseKxError("Канал ответов менеджера работ закрыт посреди сообщения"_cp);
      const uint32_t word = DecodeFixed32(header);
      const uint32_t size = CellSizeOfHeader(word);
      if (size < kMinMessageSize || size > kMaxCellSize)
        RaiseKxErrorFmt("Неверный размер сообщения менеджера работ: %d"_cp, {size});
      TCellPtr cell(CreateCell(CellTypeOfHeader(word), nullptr, size - 4));
      end = ReadReply(GetCellData(cell.get()), size - 4, true);
      if (end == TReadEnd::Stopped) return;
      if (end == TReadEnd::EndedInMessage) RaiseKxError("Канал ответов менеджера работ закрыт посреди сообщения"_cp);
      CheckObjectBlock(cell.get(), size);
      TObjMaker message(cell.get(), false);
      ApplyReply(message);
    }
  } catch (const std::exception& e) {
    Log(Format("%s: %s", {"Чтение ответов менеджера работ прекращено"_cp, e.what()}));
  }
}

// ---- the process's manager ----

TLongJobMan* GetLongJobMan() { return gManager.load(); }

void InitJobManagerUnit(TJobManLauncher launcher) {
  DoneJobManagerUnit();
  gManager.store(new TLongJobMan(std::move(launcher)));
}

void DoneJobManagerUnit() {
  delete gManager.exchange(nullptr);
}

// ---- TCustomScaner ----

bool TCustomScaner::BeginScan() {
  scanning_ = true;
  return true;
}

void TCustomScaner::EndScan() { scanning_ = false; }

void TCustomScaner::Run() {
  TLongJob job(kScanJobID, kScanJobCaption, 1, 0, 0);
  job_ = &job;
  try {
    BeginScan();
    Scan();
  } catch (...) {
    EndScan();
    job_ = nullptr;
    throw;
  }
  EndScan();
  job_ = nullptr;
}

}  // namespace kx
