/*
 * Checks how long jobs are reported to a separate job manager program and how its replies come
 * back. A TLongJob sends its requests through a TLongJobMan, which starts the program with the
 * first job and writes one container per message: code in field 1, parameters in field 2. A reader
 * thread takes replies of the same form and sets Paused or Cancelled on the job they name. In
 * place of the program, many tests use TPeerChannel, which appends requests to a TPeerState and
 * serves queued replies from it under one lock.
 */
#include "foundation/job_manager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "foundation/cells.h"
#include "foundation/errors.h"
#include "foundation/obj_container.h"
#include "foundation/tests/log_capture.h"
#include "platform/pipes.h"
#include "platform/stack.h"
#include "platform/tests/temp_folder.h"

namespace kx {
namespace {

using namespace std::chrono_literals;

// One message as the job manager receives it.
struct TSeenMessage {
  int32_t Code = 0;
  std::vector<std::string> Params;  // DescribeCell of fields 1..n of field 2, "nil" for empty fields
};

// The peer: records what the system writes and serves the replies a test queues.
struct TPeerState {
  // Taken by the test, the sending code and the reader thread, which work on the fields below at
  // the same time.
  std::mutex Lock;
  std::string Sent;
  std::string Replies;
  size_t ReplyPos = 0;
  int64_t WriteLimit = -1;  // when >= 0, writes stop after this many more bytes
  bool Closed = false;      // the reply pipe ends once the queued replies are read
  int Launches = 0;

  // Splits the sent bytes back into messages. There is no separator: the first four bytes of a
  // message are its cell header, whose size covers the header too, so the next message starts at
  // at + size.
  std::vector<TSeenMessage> Messages() {
    std::lock_guard lock(Lock);
    std::vector<TSeenMessage> out;
    size_t at = 0;
    while (at + 4 <= Sent.size()) {
      uint32_t word;
      std::memcpy(&word, Sent.data() + at, 4);
      const uint32_t size = CellSizeOfHeader(word);
      EXPECT_LE(at + size, Sent.size());
      CheckObjectBlock(Sent.data() + at, size);
      // The payload starts after the four header bytes and is size - 4 long; CreateCell writes a
      // new header. The maker then owns the copy, so it is not freed here.
      PCell copy = CreateCell(CellTypeOfHeader(word), Sent.data() + at + 4, size - 4);
      TObjMaker m(copy, true);
      TSeenMessage seen;
      seen.Code = m.GetInt(1);
      m.Enter(2);
      for (uint32_t i = 1; i <= m.GetFieldCount(0); ++i) {
        const TCell* cell = m.GetCell(i);
        if (GetCellType(cell) == CELL_FLAGS) {  // any length: its bytes in hex
          std::string hex = "FLAGS =";
          char h[4];
          for (uint32_t k = 0; k < GetCellDataSize(cell); ++k) {
            std::snprintf(h, sizeof h, " %02X", GetCellData(cell)[k]);
            hex += h;
          }
          seen.Params.push_back(hex);
        } else {
          seen.Params.push_back(ToUtf8(DescribeCell(cell)));
        }
      }
      out.push_back(seen);
      at += size;
    }
    return out;
  }
  void QueueReply(std::string_view bytes) {
    std::lock_guard lock(Lock);
    Replies += bytes;
  }
};

class TPeerChannel : public TJobManChannel {
 public:
  explicit TPeerChannel(std::shared_ptr<TPeerState> s) : s_(std::move(s)) {}
  // Takes fewer bytes than asked once WriteLimit is set: with 10 left, a longer message has 10
  // bytes stored and 10 returned, and the next write returns 0. The caller has to compare the
  // result with the count.
  int64_t Write(const void* data, int64_t count) override {
    std::lock_guard lock(s_->Lock);
    int64_t n = count;
    if (s_->WriteLimit >= 0) {
      n = std::min(n, s_->WriteLimit);
      s_->WriteLimit -= n;
    }
    s_->Sent.append(static_cast<const char*>(data), static_cast<size_t>(n));
    return n;
  }
  // Returns 1 for readable and 0 for a timeout. A closed pipe counts as readable, so that the
  // reader goes on to Read and learns of the end from its zero result. The state is looked at
  // before the clock, so a timeout of 0 still finds waiting bytes.
  int WaitReadable(int timeoutMs) override {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      {
        std::lock_guard lock(s_->Lock);
        if (s_->ReplyPos < s_->Replies.size() || s_->Closed) return 1;
      }
      if (std::chrono::steady_clock::now() >= end) return 0;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  int64_t Read(void* data, int64_t count) override {
    std::lock_guard lock(s_->Lock);
    // Hands out what is queued, up to count, so a message may arrive in parts; with the queue used
    // up the result is 0, the end of the pipe.
    const size_t n = std::min<size_t>(count, s_->Replies.size() - s_->ReplyPos);
    std::memcpy(data, s_->Replies.data() + s_->ReplyPos, n);
    s_->ReplyPos += n;
    return static_cast<int64_t>(n);
  }

 private:
  std::shared_ptr<TPeerState> s_;
};

// The launcher and its channels share the state with the test, which can therefore read the sent
// messages after the manager and its channel are gone.
TJobManLauncher PeerLauncher(const std::shared_ptr<TPeerState>& state) {
  return [state] {
    {
      std::lock_guard lock(state->Lock);
      ++state->Launches;
    }
    return std::make_unique<TPeerChannel>(state);
  };
}

// Field 1 holds the code and field 2 the job id and state. ExtractObject hands the object over, so
// its bytes are copied into the string before it is freed; GetCellSize includes the header.
std::string ReplyBytes(std::string_view jobID, int32_t state, int32_t code = jcJobState) {
  TObjMaker m;
  m.SetInt(1, code);
  m.WriteValues(2, {jobID, state});
  PCell c = m.ExtractObject(true);
  std::string s(reinterpret_cast<const char*>(c), GetCellSize(c));
  FreeObject(c);
  return s;
}

// Waits (briefly, for the reader thread) until the condition holds.
bool Eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = 5s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

constexpr std::string_view kJobID = "D48674074CB4482490F288997F7B22AE";

TEST(LongJobMan, FirstJobStartsTheManagerAndSendsStartThenAdd) {
  auto peer = std::make_shared<TPeerState>();
  {
    TLongJobMan man(PeerLauncher(peer));
    // 0x1234 is 4660, the parameter of the start message. It must be set before the first job,
    // whose constructor starts the manager and sends it.
    man.MainWindow = 0x1234;
    EXPECT_EQ(man.State(), TLongJobMan::jsNotStarted);
    {
      TLongJob job(&man, kJobID, "Открытие формы"_cp, 0, 6, 100);
      EXPECT_EQ(man.State(), TLongJobMan::jsRunning);
      job.SetProgress(50, "половина"_cp);
      // Local objects go in reverse order: second is removed first, then job, and the manager
      // last. That gives the codes 1, 2, 3, 2, 4, 4, 5 checked below.
      TLongJob second(&man, "{5}", "Второе"_cp, 2, 4, 0);
    }
  }
  EXPECT_EQ(peer->Launches, 1);
  const auto seen = peer->Messages();
  ASSERT_EQ(seen.size(), 7u);
  EXPECT_EQ(seen[0].Code, 1);
  EXPECT_EQ(seen[0].Params, (std::vector<std::string>{"INT = 4660"}));
  EXPECT_EQ(seen[1].Code, 2);
  const std::string thread = "INT = " + std::to_string(platform::CurrentThreadId());
  EXPECT_EQ(seen[1].Params, (std::vector<std::string>{"STR = D48674074CB4482490F288997F7B22AE",
                                                      "STR = Открытие формы", "nil", "INT = 0",
                                                      "FLAGS = 06", thread, "INT = 100"}))
      << "field 3 is empty; the flags are a one-byte FLAGS cell";
  EXPECT_EQ(seen[2].Code, 3);
  EXPECT_EQ(seen[2].Params, (std::vector<std::string>{"STR = D48674074CB4482490F288997F7B22AE",
                                                      "STR = половина", "INT = 50"}));
  EXPECT_EQ(seen[3].Code, 2);
  EXPECT_EQ(seen[4].Code, 4);
  EXPECT_EQ(seen[4].Params, (std::vector<std::string>{"STR = {5}"}));
  EXPECT_EQ(seen[5].Code, 4);
  EXPECT_EQ(seen[6].Code, 5);
  EXPECT_TRUE(seen[6].Params.empty());
}

TEST(LongJobMan, MissingProgramStaysSilentAndIsNotTriedAgain) {
  // A manager without a launcher looks for kxjobman, and the temporary working folder has none.
  // The failure costs one log line and the state jsFailed; creating jobs and reporting progress go
  // on without raising.
  testing::TempFolder tmp;  // no kxjobman here
  std::vector<std::string> log;
  {
    testing::TLogCapture capture;
    TLongJobMan man;
    for (int i = 0; i < 3; ++i) {
      TLongJob job(&man, kJobID, "Сканирование"_cp, 1, 0, 0);
      job.SetProgress(i, "x");
      EXPECT_EQ(man.State(), TLongJobMan::jsFailed);
    }
    log = capture.Get();
  }
  ASSERT_EQ(log.size(), 1u) << "one failed start, never retried";
  EXPECT_NE(log[0].find("Отсутствует менеджер работ"), std::string::npos) << log[0];

  int launches = 0;
  TLongJobMan failing([&]() -> std::unique_ptr<TJobManChannel> {
    ++launches;
    RaiseKxError("CreateProcess");
  });
  TLongJob a(&failing, "a", "A", 0, 0, 1), b(&failing, "b", "B", 0, 0, 1);
  a.SetProgress(1, "");
  EXPECT_EQ(launches, 1);
}

TEST(LongJobMan, JobsWithoutAManagerWorkSilently) {
  DoneJobManagerUnit();
  ASSERT_EQ(GetLongJobMan(), nullptr);
  // Without a manager argument the job has none to report to here, yet it keeps its own Progress
  // and counts as Registered, so calling code needs no special path.
  TLongJob job(kJobID, "Завершение работы"_cp, 2, 0, 0);
  job.SetProgress(3, "s");
  EXPECT_EQ(job.Progress, 3);
  EXPECT_TRUE(job.Registered);
}

TEST(LongJobMan, AJobOutlivingItsManagerIsShownNowhere) {
  auto peer = std::make_shared<TPeerState>();
  auto man = std::make_unique<TLongJobMan>(PeerLauncher(peer));
  auto job = std::make_unique<TLongJob>(man.get(), kJobID, "Работа"_cp, 0, 0, 10);
  // The manager goes first, so the job must no longer reach it: the codes hold neither a progress
  // message (3) nor a removal (4) after the shutdown (5).
  man.reset();
  job->SetProgress(1, "after");
  job.reset();
  std::vector<int> codes;
  for (const auto& m : peer->Messages()) codes.push_back(m.Code);
  EXPECT_EQ(codes, (std::vector<int>{1, 2, 5}));
}

TEST(LongJobMan, ReplySevenSetsTheJobStates) {
  auto peer = std::make_shared<TPeerState>();
  TLongJobMan man(PeerLauncher(peer));
  man.PollInterval = 1ms;
  TLongJob job(&man, kJobID, "Работа"_cp, 0, 0, 10);
  TLongJob other(&man, "{other}", "Другая"_cp, 0, 0, 10);

  // State 0 pauses a job, 1 lets it go on and 2 cancels it.
  peer->QueueReply(ReplyBytes(kJobID, 0));
  ASSERT_TRUE(Eventually([&] { return job.Paused.load(); }));
  peer->QueueReply(ReplyBytes(kJobID, 1));
  ASSERT_TRUE(Eventually([&] { return !job.Paused.load(); }));
  // Replies are applied in order, so once the last one has cancelled the job, the three before it
  // have been passed over: an unknown id, the unknown state 9 and the code 8.
  peer->QueueReply(ReplyBytes("{not announced}", 2) + ReplyBytes(kJobID, 9) + ReplyBytes(kJobID, 2, 8) +
                   ReplyBytes(kJobID, 2));
  ASSERT_TRUE(Eventually([&] { return job.Cancelled.load(); }));
  EXPECT_FALSE(job.Paused);
  EXPECT_FALSE(other.Cancelled) << "a reply names one job";
  EXPECT_FALSE(other.Paused);
}

TEST(LongJobMan, ReplyLargerThanAPipeBufferArrivesInPieces) {
  auto peer = std::make_shared<TPeerState>();
  TLongJobMan man(PeerLauncher(peer));
  man.PollInterval = 1ms;
  TLongJob job(&man, kJobID, "Работа"_cp, 0, 0, 10);
  TObjMaker big;
  big.SetInt(1, jcJobState);
  big.WriteValues(2, {kJobID, 2, std::string(200000, 'x')});
  PCell c = big.ExtractObject(true);
  const std::string bytes(reinterpret_cast<const char*>(c), GetCellSize(c));
  FreeObject(c);
  for (size_t at = 0; at < bytes.size(); at += 9000) peer->QueueReply(bytes.substr(at, 9000));
  EXPECT_TRUE(Eventually([&] { return job.Cancelled.load(); }));
}

TEST(LongJobMan, MessageSizeOutsideItsLimitsEndsTheReaderWithALogLine) {
  // 4 and 11 are too small for a message, and 0x800001 is 8388609, one byte more than 8 MiB.
  for (const uint32_t badSize : {4u, 11u, 0x800001u}) {
    std::vector<std::string> log;
    auto peer = std::make_shared<TPeerState>();
    {
      testing::TLogCapture capture;
      TLongJobMan man(PeerLauncher(peer));
      man.PollInterval = 1ms;
      TLongJob job(&man, kJobID, "Работа"_cp, 0, 0, 10);
      const uint32_t header = 0x64000000u | badSize;
      std::string bad(reinterpret_cast<const char*>(&header), 4);
      bad += std::string(16, '\0');
      peer->QueueReply(bad + ReplyBytes(kJobID, 2));
      ASSERT_TRUE(Eventually([&] { return !capture.Get().empty(); })) << badSize;
      std::this_thread::sleep_for(20ms);
      EXPECT_FALSE(job.Cancelled) << "the reader has ended: nothing after the bad message is applied";
      job.SetProgress(1, "");  // requests still go out
      log = capture.Get();
    }
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], "JobManager: Чтение ответов менеджера работ прекращено: Неверный размер сообщения "
                      "менеджера работ: " + std::to_string(badSize));
    EXPECT_EQ(peer->Messages().back().Code, jcShutDown);
  }
}

TEST(LongJobMan, ADamagedReplyEndsTheReaderWithoutReadingOutsideIt) {
  std::vector<std::string> log;
  auto peer = std::make_shared<TPeerState>();
  {
    testing::TLogCapture capture;
    TLongJobMan man(PeerLauncher(peer));
    man.PollInterval = 1ms;
    TLongJob job(&man, kJobID, "Работа"_cp, 0, 0, 10);
    std::string reply = ReplyBytes(kJobID, 2);
    // The header is left alone, so the size check passes; the link after it points 0x100000 bytes
    // (1 MiB) ahead, and the check of the object's structure has to catch it.
    const int32_t farLink = 0x100000;
    std::memcpy(reply.data() + 4, &farLink, 4);  // root link far outside the message
    peer->QueueReply(reply);
    ASSERT_TRUE(Eventually([&] { return !capture.Get().empty(); }));
    EXPECT_FALSE(job.Cancelled);
    log = capture.Get();
  }
  EXPECT_NE(log[0].find("Объект поврежден"), std::string::npos) << log[0];
}

// A manager over a peer with one announced job, the log captured while it lives.
struct TPeerRun {
  TPeerRun() {
    Man.PollInterval = 1ms;
    Job = std::make_unique<TLongJob>(&Man, kJobID, "Работа"_cp, 0, 0, 10);
  }
  // Order matters: members are destroyed from the last up, so Job goes while Man exists, and Man
  // while Capture still collects log lines and Peer still takes requests.
  std::shared_ptr<TPeerState> Peer = std::make_shared<TPeerState>();
  testing::TLogCapture Capture;
  TLongJobMan Man{PeerLauncher(Peer)};
  std::unique_ptr<TLongJob> Job;
};

// The bytes of a reply put together field by field: code and parameters as the cells given.
std::string ReplyOfCells(PCell code, std::initializer_list<TMakerValue> params) {
  TObjMaker m;
  m.SetCell(1, code);
  m.WriteValues(2, params);
  TCellPtr c(m.ExtractObject(true));
  return std::string(reinterpret_cast<const char*>(c.get()), GetCellSize(c.get()));
}

// A reply whose job id was not a STR cell, whose code was not an INT cell, or whose state (for an
// announced job) was not an INT cell raised inside the reader and ended it: the pause after it was lost.
TEST(LongJobMan, RepliesOfTheWrongShapeArePassedOverWithALogLine) {
  TPeerRun run;
  // Three replies have the wrong type somewhere and give a log line each. The fourth is well
  // formed but names a job that was not announced, so it is passed over in silence. The closing
  // pause shows that the reader went on.
  run.Peer->QueueReply(ReplyOfCells(MakeIntCell(jcJobState), {7, 2}) +         // id an INT
                       ReplyOfCells(MakeStrCell("7"), {kJobID, 2}) +           // code a STR
                       ReplyOfCells(MakeIntCell(jcJobState), {kJobID, "2"}) +  // state a STR
                       ReplyOfCells(MakeIntCell(jcJobState), {"{other}", MakeIntCell(2)}) +
                       ReplyBytes(kJobID, 0));
  ASSERT_TRUE(Eventually([&] { return run.Job->Paused.load(); })) << "the reader went on after them";
  EXPECT_FALSE(run.Job->Cancelled);
  const auto log = run.Capture.Get();
  ASSERT_EQ(log.size(), 3u);
  for (const std::string& line : log)
    EXPECT_EQ(line.rfind("JobManager: Ответ менеджера работ неверного вида пропущен: ", 0), 0u) << line;
}

// A message once started is read as its bytes arrive: the reader used to sleep a whole poll interval
// each time it had emptied the pipe in the middle of a message (an 8 MiB reply took about 25 s).
TEST(LongJobMan, TheRestOfAStartedMessageIsTakenAsItArrives) {
  auto peer = std::make_shared<TPeerState>();
  const std::string reply = ReplyBytes(kJobID, 2);
  peer->QueueReply(reply.substr(0, 10));  // waiting before the reader starts
  TLongJobMan man(PeerLauncher(peer));
  // Set before the job starts the reader. With 60 s between polls, the 20 s limit below can be met
  // only if the remaining pieces are picked up without a full poll wait.
  man.PollInterval = 60s;  // between messages the reader would look again only after a minute
  TLongJob job(&man, kJobID, "Работа"_cp, 0, 0, 10);
  std::this_thread::sleep_for(20ms);
  peer->QueueReply(reply.substr(10, 10));
  std::this_thread::sleep_for(20ms);
  peer->QueueReply(reply.substr(20));
  EXPECT_TRUE(Eventually([&] { return job.Cancelled.load(); }, 20s));
}

// The end of the reply pipe used to read as "no bytes yet": the reader polled on until shut-down
// without a word. Now it ends with a log line, also when the pipe ends between messages.
TEST(LongJobMan, TheEndOfTheReplyPipeEndsTheReaderWithALogLine) {
  const std::string reply = ReplyBytes(kJobID, 2);
  // The end comes in the middle of a second message's body, in the middle of its four-byte header,
  // or between messages; the last is an orderly end with a different text.
  const struct {
    std::string Bytes;
    const char* Line;
  } cases[] = {
      {reply + reply.substr(0, 20), "JobManager: Чтение ответов менеджера работ прекращено: Канал ответов "
                                    "менеджера работ закрыт посреди сообщения"},
      {reply + reply.substr(0, 2), "JobManager: Чтение ответов менеджера работ прекращено: Канал ответов "
                                   "менеджера работ закрыт посреди сообщения"},
      {reply, "JobManager: Менеджер работ закрыл канал ответов"},
  };
  for (const auto& c : cases) {
    TPeerRun run;
    run.Peer->QueueReply(c.Bytes);
    {
      std::lock_guard lock(run.Peer->Lock);
      run.Peer->Closed = true;
    }
    ASSERT_TRUE(Eventually([&] { return !run.Capture.Get().empty(); })) << c.Line;
    EXPECT_TRUE(run.Job->Cancelled) << "the whole reply before the end is applied";
    std::this_thread::sleep_for(10ms);
    const auto log = run.Capture.Get();
    ASSERT_EQ(log.size(), 1u) << c.Line;
    EXPECT_EQ(log[0], c.Line);
  }
}

// The same against a real program: it writes part of a reply and exits.
TEST(LongJobMan, AJobManagerThatDiesInTheMiddleOfAReplyIsNoticed) {
  const std::string part = ReplyBytes(kJobID, 2).substr(0, 20);
  // The reply has zero bytes, which cannot stand in a program argument, so each byte is written as
  // an octal escape for printf, such as \144 for 0x64.
  std::string script = "printf '";
  char octal[8];
  for (unsigned char b : part) {
    std::snprintf(octal, sizeof octal, "\\%03o", b);
    script += octal;
  }
  script += "'; sleep 0.2";
  std::vector<std::string> log;
  {
    testing::TLogCapture capture;
    TLongJobMan man([&] { return LaunchJobManChannel("/bin/sh", {"-c", script}); });
    man.PollInterval = 5ms;
    TLongJob job(&man, kJobID, "Работа"_cp, 0, 0, 10);
    ASSERT_TRUE(Eventually([&] { return !capture.Get().empty(); }));
    log = capture.Get();
    EXPECT_FALSE(job.Cancelled);
  }
  EXPECT_EQ(log[0], "JobManager: Чтение ответов менеджера работ прекращено: Канал ответов менеджера работ "
                    "закрыт посреди сообщения");
}

TEST(LongJobMan, ABrokenRequestPipeRaisesInTheReportingCode) {
  auto peer = std::make_shared<TPeerState>();
  TLongJobMan man(PeerLauncher(peer));
  TLongJob job(&man, kJobID, "Работа"_cp, 0, 0, 10);
  // Set after the job was announced, so the start and add requests went out whole. Progress is cut
  // after 10 bytes, and the error reaches the code that called SetProgress.
  peer->WriteLimit = 10;  // the next message is cut short
  try {
    job.SetProgress(1, "x");
    ADD_FAILURE() << "no error";
  } catch (const EKxException& e) {
    EXPECT_EQ(ToUtf8(e.Message), "Не удалось отправить команду полностью");
  }
  // destroying the job cannot raise: the failure goes to the log
}

TEST(LongJob, IsTimeToReportKeepsItsRhythm) {
  uint32_t now = 1000;
  // Replaces the tick source while it lives; the lambda reads now by reference, so assigning to
  // now moves the clock.
  TScopedJobTickSource ticks([&] { return now; });
  {
    TLongJob job(nullptr, kJobID, "Работа"_cp, 0, 0, 10);
    EXPECT_EQ(job.LastReportTick, 1000u);
    now = 1100;
    EXPECT_FALSE(job.IsTimeToReport(200));
    now = 1450;
    EXPECT_TRUE(job.IsTimeToReport(200));
    // 1450 + 200 - 450 = 1200: the tick moves on by one interval, not to the present, so late
    // reports do not shift the rhythm. At 1600 the elapsed 400 give 1400, at 1700 the elapsed 300
    // give 1600, and at 1750 just 150 have passed.
    EXPECT_EQ(job.LastReportTick, 1200u);  // now + interval - elapsed
    now = 1600;
    EXPECT_TRUE(job.IsTimeToReport(200)) << "150 ms later";
    EXPECT_EQ(job.LastReportTick, 1400u);
    now = 1700;
    EXPECT_TRUE(job.IsTimeToReport(200)) << "still catching up with the 200 ms slots";
    EXPECT_EQ(job.LastReportTick, 1600u);
    now = 1750;
    EXPECT_FALSE(job.IsTimeToReport(200));

    // across the wrap of the tick counter the difference counts one less
    job.LastReportTick = 0xFFFFFF00u;
    now = 0x50;  // 0x150 ticks on, counted as 0x14F
    // With the interval equal to the counted 0x14F, the new tick is 0x50 + 0x14F - 0x14F = 0x50,
    // which is now. An interval of 0x150 is one too long for the same moment.
    EXPECT_TRUE(job.IsTimeToReport(0x14F));
    EXPECT_FALSE(job.IsTimeToReport(1)) << "the tick moved to now";
    job.LastReportTick = 0xFFFFFF00u;
    EXPECT_FALSE(job.IsTimeToReport(0x150));
  }
}

// Notes the calls as letters and still runs the base BeginScan and EndScan. Scanning and the
// current job are recorded inside Scan because they hold for that time alone.
class TCountingScaner : public TCustomScaner {
 public:
  bool FailInScan = false;
  bool SawScanning = false;
  TLongJob* SawJob = nullptr;
  bool BeginScan() override {
    Calls += "B";
    return TCustomScaner::BeginScan();
  }
  void EndScan() override {
    Calls += "E";
    TCustomScaner::EndScan();
  }
  void Scan() override {
    Calls += "S";
    SawScanning = Scanning();
    SawJob = CurrentJob();
    if (FailInScan) RaiseKxError("scan failed");
  }
  std::string Calls;
};

TEST(CustomScaner, RunShowsTheScanAsAJobAndEndsItAlsoOnFailure) {
  auto peer = std::make_shared<TPeerState>();
  InitJobManagerUnit(PeerLauncher(peer));
  TCountingScaner ok;
  ok.Run();
  EXPECT_EQ(ok.Calls, "BSE");
  EXPECT_TRUE(ok.SawScanning);
  EXPECT_NE(ok.SawJob, nullptr);
  EXPECT_FALSE(ok.Scanning());

  TCountingScaner failing;
  failing.FailInScan = true;
  EXPECT_THROW(failing.Run(), EKxException);
  EXPECT_EQ(failing.Calls, "BSE");
  EXPECT_FALSE(failing.Scanning());
  DoneJobManagerUnit();

  const auto seen = peer->Messages();
  ASSERT_EQ(seen.size(), 6u);
  EXPECT_EQ(seen[1].Params[0], "STR = {D6D60448-8D62-41DE-984C-E9CE108DD991}");
  EXPECT_EQ(seen[1].Params[1], "STR = Сканирование");
  EXPECT_EQ(seen[1].Params[3], "INT = 1");
  EXPECT_EQ(seen[1].Params[6], "INT = 0");
  std::vector<int> codes;
  for (const auto& m : seen) codes.push_back(m.Code);
  // One start and one shutdown around two jobs: both runs share the manager, and the failed run
  // also takes its job off the list.
  EXPECT_EQ(codes, (std::vector<int>{1, 2, 4, 2, 4, 5}));
}

// A folder scan that reports each file, then waits for the job manager to cancel it.
class TFolderScaner : public TCustomScaner {
 public:
  explicit TFolderScaner(std::filesystem::path folder) : folder_(std::move(folder)) {}
  std::function<void()> AfterFiles;
  bool WasCancelled = false;
  void Scan() override {
    int n = 0;
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder_)) names.push_back(e.path().filename().string());
    // directory_iterator has no fixed order, so the names are sorted for a steady transcript; the
    // Cyrillic name comes last because its UTF-8 bytes are above ASCII.
    std::sort(names.begin(), names.end());
    for (const auto& name : names) CurrentJob()->SetProgress(++n, FromUtf8(name));
    if (AfterFiles) AfterFiles();
    WasCancelled = Eventually([this] { return CurrentJob()->Cancelled.load(); }, 20s);
  }

 private:
  std::filesystem::path folder_;
};

TEST(CustomScaner, ARealScanReportsProgressThroughKxjobman) {
  const auto program = std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "tools" / "kxjobman";
  if (!std::filesystem::exists(program)) GTEST_SKIP() << "kxjobman is not built";
  testing::TempFolder tmp;
  std::filesystem::copy_file(program, tmp.Path() / "kxjobman");
  std::filesystem::create_directory(tmp.Path() / "data");
  for (const char* name : {"a.txt", "b.txt", "счёт.txt"}) std::ofstream(tmp.Path() / "data" / name) << name;
  const auto transcript = tmp.Path() / "transcript.txt";
  const auto control = tmp.Path() / "control.txt";
  std::ofstream(control).close();
  // Set before the first job starts kxjobman, which takes over the environment as it is at that
  // moment.
  setenv("KXJOBMAN_TRANSCRIPT", transcript.c_str(), 1);
  setenv("KXJOBMAN_CONTROL", control.c_str(), 1);

  InitJobManagerUnit();
  GetLongJobMan()->PollInterval = 5ms;
  TFolderScaner scaner(tmp.Path() / "data");
  scaner.AfterFiles = [&] { std::ofstream(control, std::ios::app) << "cancel {D6D60448-8D62-41DE-984C-E9CE108DD991}\n"; };
  scaner.Run();
  EXPECT_EQ(GetLongJobMan()->State(), TLongJobMan::jsRunning);
  DoneJobManagerUnit();
  unsetenv("KXJOBMAN_TRANSCRIPT");
  unsetenv("KXJOBMAN_CONTROL");
  EXPECT_TRUE(scaner.WasCancelled) << "reply 7 with state 2 came back from kxjobman";

  // Reads the file anew at each try: kxjobman may still be writing after the shutdown request, so
  // the wait is for the closing 5 line.
  auto readAll = [&] {
    std::ifstream in(transcript);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  };
  ASSERT_TRUE(Eventually([&] { return readAll().ends_with("5\n"); }, 10s)) << readAll();
  EXPECT_EQ(readAll(),
            "1 0\n"
            "2 {D6D60448-8D62-41DE-984C-E9CE108DD991} Сканирование kind=1 flags=0 total=0\n"
            "3 {D6D60448-8D62-41DE-984C-E9CE108DD991} 1 a.txt\n"
            "3 {D6D60448-8D62-41DE-984C-E9CE108DD991} 2 b.txt\n"
            "3 {D6D60448-8D62-41DE-984C-E9CE108DD991} 3 счёт.txt\n"
            "4 {D6D60448-8D62-41DE-984C-E9CE108DD991}\n"
            "5\n");
}

}  // namespace
}  // namespace kx
