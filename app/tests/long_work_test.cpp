// Long store work as the program runs it: on a worker thread while the window thread goes on painting,
// its error shown once in a message box and raised to the caller, and a metadata read's warning shown
// once the program's handler is installed.
#include "app/long_work.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "app/user_notices.h"
#include "objmodel/decl_keeper.h"
#include "objmodel/tests/keeper_declaration.h"
#include "platform/codepage.h"
#include "platform/scope_exit.h"
#include "platform/tests/error_text.h"
#include "platform/tests/temp_folder.h"
#include "platform/ui/application.h"
#include "platform/ui/form.h"
#include "platform/ui/headless.h"
#include "platform/ui_services.h"
#include "storage/tests/unitary_test_support.h"
#include "storage/unitary_store.h"

namespace kx {
namespace {

using namespace kx::platform;

// A control that counts its paints and the threads they ran on.
class TPaintCounter : public TCustomControl {
 public:
  using TCustomControl::TCustomControl;
  int Paints() {
    std::lock_guard lock(mutex_);
    return paints_;
  }
  // Waits until more than `seen` paints happened (false after ten seconds).
  bool WaitBeyond(int seen) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return paints_ > seen; });
  }
  std::thread::id paintThread;

 protected:
  void Paint() override {
    Canvas().Brush().SetColor(clWhite);
    Canvas().FillRect(ClientRect());
    std::lock_guard lock(mutex_);
    ++paints_;
    paintThread = std::this_thread::get_id();
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int paints_ = 0;
};

// Forwards to the work's sink; at every step asks the window thread for a paint and waits until it
// has painted, so each step proves the window thread going on while the work stands in the store.
class TPaintEachStep : public IProgressSink {
 public:
  TPaintEachStep(IProgressSink& inner, TPaintCounter& counter) : inner_(inner), counter_(counter) {}
  void Step() override {
    inner_.Step();
    workThread = std::this_thread::get_id();
    const int seen = counter_.Paints();
    TPaintCounter* counter = &counter_;
    Application->QueueCall([counter] { counter->Invalidate(); });
    if (counter_.WaitBeyond(seen)) ++paintedSteps;
    ++steps;
  }
  bool Cancelled() override { return inner_.Cancelled(); }
  int steps = 0, paintedSteps = 0;
  std::thread::id workThread;

 private:
  IProgressSink& inner_;
  TPaintCounter& counter_;
};

struct LongWork : ::testing::Test {
  void SetUp() override {
    InitHeadlessApplication(800, 600);
    form = new TForm(Application);
    form->SetBounds(10, 10, 300, 200);
    counter = new TPaintCounter(form);
    counter->SetBounds(0, 0, 100, 100);
    counter->SetParent(form);
    form->Show();
    HeadlessUiServices().ResetScript();
  }
  void TearDown() override { DestroyApplication(); }

  testing::TempFolder tmp;
  std::string data = tmp.File("SDataStore.kxb");
  TForm* form = nullptr;
  TPaintCounter* counter = nullptr;
};

TEST_F(LongWork, AStoreClearsAndRebuildsOnAWorkerWhileTheWindowThreadPaints) {
  TUnitaryStore store(data);
  for (uint32_t id = 1; id <= 1200; ++id) WriteObjectVersioned(store, id, testing::MakeRecord(id).get());
  store.Commit();
  WriteObjectVersioned(store, 1, testing::MakeRecord(1, 32, 0, 7).get());
  store.Commit();

  TLongWork work;
  int steps = 0, paintedSteps = 0;
  std::thread::id workThread;
  work.Run([&](IProgressSink& progress) {
    TPaintEachStep sink(progress, *counter);
    store.CutToVersion(-1, sink);  // the rebuild: one record per identifier
    EXPECT_EQ(store.RecordCount, 1200);
    store.Clear(sink);
    steps = sink.steps;
    paintedSteps = sink.paintedSteps;
    workThread = sink.workThread;
  });
  EXPECT_GE(steps, 4);  // two copy steps, the replacement, the index, the clear
  EXPECT_EQ(paintedSteps, steps);
  EXPECT_EQ(work.Steps(), steps);
  EXPECT_NE(workThread, std::this_thread::get_id());
  EXPECT_EQ(counter->paintThread, std::this_thread::get_id());
  EXPECT_EQ(store.ReadObject(1), nullptr);
  EXPECT_EQ(store.NextIDO, 1u);
  EXPECT_TRUE(HeadlessUiServices().AskedMessageBoxes().empty());
}

TEST_F(LongWork, TheWorksErrorIsShownOnceAndRaisedAndACancelledWorkShowsNothing) {
  {
    TUnitaryStore store(data);
    WriteObjectVersioned(store, 1, testing::MakeRecord(1).get());
    store.Commit();
  }
  // A record's identifier far beyond what the file could hold: the store refuses to open.
  std::string d = testing::ReadAll(data);
  EncodeFixed32(d.data() + 205 + 12, 0x3FFFFFFE);
  testing::WriteAll(data, d);
  std::filesystem::remove(tmp.Path() / "Objs.dat");

  EXPECT_EQ(testing::ErrorText([&] { RunLongWork([&](IProgressSink&) { TUnitaryStore store(data); }); }),
            "Данные повреждены. Воспользуйтесь архивом.");
  const auto boxes = HeadlessUiServices().AskedMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(ToUtf8(boxes[0].Text), "Данные повреждены. Воспользуйтесь архивом.");
  EXPECT_EQ(boxes[0].Flags, MB_OK | MB_ICONERROR);

  HeadlessUiServices().ResetScript();
  TLongWork cancelled;
  cancelled.Cancel();
  EXPECT_THROW(cancelled.Run([](IProgressSink& progress) { CheckCancelled(progress); }), EAbort);
  EXPECT_TRUE(HeadlessUiServices().AskedMessageBoxes().empty());
}

TEST_F(LongWork, OnTheCallingThreadEachStepLetsTheWindowMessagesRun) {
  TLongWorkOptions options;
  options.RunOn = TLongWorkOptions::TRunOn::CallingThread;
  TLongWork work(options);
  std::thread::id workThread;
  int paintsSeen = -1;
  work.Run([&](IProgressSink& progress) {
    workThread = std::this_thread::get_id();
    const int before = counter->Paints();
    counter->Invalidate();
    progress.Step();  // the pending paint runs here
    paintsSeen = counter->Paints() - before;
  });
  EXPECT_EQ(workThread, std::this_thread::get_id());
  EXPECT_EQ(paintsSeen, 1);
  EXPECT_EQ(work.Steps(), 1);
}

// The declaration written with a context link of "Код".5 naming socket 9 of "Возраст", which is not
// there: the read passes over it with a warning.
TCellPtr WithUnboundLink(testing::TKeeperDeclaration& source) {
  source.Code->Sockets().GetSocket(5)->Kind = skTrpSet;
  auto keeper = TContainerIndexKeeper::CreateNew();
  TomDeclarationKeeper().Write(*source.Decl, *keeper);
  keeper->EnterChild(1, source.Person->IDT);
  keeper->EnterChild(2, 7);
  keeper->EnterChild(3, 5);
  std::string block(32, '\0');
  keeper->ReadBuffer(2, block.data(), 32);
  block[11] = 6;
  block[13] = 9;
  keeper->WriteBuffer(2, block.data(), 32);
  keeper->LeaveChild();
  keeper->LeaveChild();
  keeper->LeaveChild();
  return TCellPtr(keeper->ExtractObject());
}

TEST(UserNotices, AMetadataReadsWarningBecomesOneWarningBox) {
  testing::RegisterKeeperTestFunctionals();
  auto clearFunctionals = ScopeExit([] { TFuncManager::Instance().Clear(); });
  testing::TKeeperDeclaration source;
  TCellPtr damaged = WithUnboundLink(source);
  HeadlessUiServices().ResetScript();
  {
    TScopedLoadWarningHandler show(ShowLoadWarningBox);
    EXPECT_NE(TomDeclarationKeeper::ReadFromContainer(damaged.get()), nullptr);
  }
  const auto boxes = HeadlessUiServices().AskedMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Text, std::string(kLoadErrorsFound));
  EXPECT_EQ(boxes[0].Flags, MB_OK | MB_ICONWARNING);
  EXPECT_NE(TomDeclarationKeeper::ReadFromContainer(damaged.get()), nullptr);  // no handler: no box
  EXPECT_EQ(HeadlessUiServices().AskedMessageBoxes().size(), 1u);
}

}  // namespace
}  // namespace kx
