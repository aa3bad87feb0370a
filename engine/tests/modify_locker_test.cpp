#include "engine/modify_locker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/data_engine.h"
#include "engine/dobj_trash.h"
#include "engine/session_context.h"
#include "engine/struct_val.h"
#include "engine/tests/view_session.h"
#include "engine/transact_error.h"
#include "engine/transaction_engine.h"
#include "foundation/config.h"
#include "foundation/format.h"
#include "foundation/global_settings.h"
#include "foundation/tests/log_capture.h"
#include "objmodel/func_manager.h"
#include "objmodel/functional.h"
#include "objmodel/value_views.h"
#include "platform/codepage.h"
#include "platform/tests/temp_folder.h"
#include "values/date_atoms.h"
#include "values/date_engine.h"

namespace kx {
namespace {

using testing::TViewDeclaration;

// Stand-ins for the incoming functionals a receiving date attribute may have: one of the simple-equality
// copies (matched by class name) and another one.
class TInFunc_AnySimpleEqual : public TIncomingFunc {
  KX_CLASS(TInFunc_AnySimpleEqual, TIncomingFunc)
};
class TInFunc_LockedSum : public TIncomingFunc {
  KX_CLASS(TInFunc_LockedSum, TIncomingFunc)
};

inline constexpr int32_t kEventDate = 5, kRootLockDate = 5, kCopyDate = 5, kOtherDate = 5;

// The view declaration with the classes of the period lock:
//   39 "Событие"    : "Стандартный класс"; 5 "Дата события" (Дата), 6 "Сумма" (Число); its date feeds
//                     41 through a simple equality and 42 through another incoming functional
//   40 "Подсобытие" : "Событие"; IDA 1-6 inherited
//   41 "Копия"      : "Стандартный класс"; 5 "Дата копии" (Дата), computed by TInFunc_AnySimpleEqual
//   42 "Прочее"     : "Стандартный класс"; 5 "Дата прочая" (Дата), computed by another functional
// and "Суперкласс" (the root object's type) with 5 "Дата запрета" (Дата), after the trash attribute.
struct TLockDeclaration : TViewDeclaration {
  TType* Event = nullptr;
  TType* SubEvent = nullptr;
  TType* Copy = nullptr;
  TType* Other = nullptr;

  TLockDeclaration() {
    TDeclaration& d = *Decl;
    TTypes& types = d.Types();
    testing::AddTestAttr(*types.GetSuperclassType(), "Дата запрета"_cp, types.GetDateType());
    Event = testing::AddTestType(d, "Событие"_cp, tkClass, types.GetStandardClassRoot());
    testing::InheritAttrs(*Event, *types.GetStandardClassRoot());
    TAttr* date = testing::AddTestAttr(*Event, "Дата события"_cp, types.GetDateType());
    testing::AddTestAttr(*Event, "Сумма"_cp, types.GetNumberType());
    SubEvent = testing::AddTestType(d, "Подсобытие"_cp, tkClass, Event);
    testing::InheritAttrs(*SubEvent, *Event);
    Copy = AddReceiver("Копия"_cp, "Дата копии"_cp, *date, new TInFunc_AnySimpleEqual);
    Other = AddReceiver("Прочее"_cp, "Дата прочая"_cp, *date, new TInFunc_LockedSum);
  }

  // A class whose date attribute is computed by the functional from the source date.
  TType* AddReceiver(std::string_view name, std::string_view attrName, TAttr& source, TFunctional* func) {
    TTypes& types = Decl->Types();
    TType* type = testing::AddTestType(*Decl, name, tkClass, types.GetStandardClassRoot());
    testing::InheritAttrs(*type, *types.GetStandardClassRoot());
    TAttr* date = testing::AddTestAttr(*type, attrName, types.GetDateType());
    date->SetCalcFunc(func);
    TSocket* socket = testing::AddTestSocket(source);
    socket->Kind = skMain;
    socket->Vector = svOut;
    socket->SetA = date;
    socket->FuncKind = 2;
    return type;
  }
};

// "Now" of the tests: 20.03.2024 12:00.
TEventRec LockNow() { return {MakeDate(2024, 3, 20), {12, 0, 0}}; }
int32_t LockDay(int d, int m, int y) { return PackedDateToDayNumber(MakeDate(y, m, d)); }

// Objects of the tests, all dated 01.01.2024 unless said otherwise.
enum : uint32_t {
  kOnLockDay = 100,  // "Событие" dated on the lock date 10.01.2024
  kDayAfter = 101,   // "Событие" dated 11.01.2024
  kUndated = 102,    // "Событие" without a date
  kSub = 103,        // "Подсобытие"
  kCopied = 104,     // "Копия"
  kOther = 105,      // "Прочее"
  kPerson = 106,     // "Персона", no date at all
  kRecent = 107,     // "Событие" stamped six hours ago
  kOldStamp = 108,   // "Событие" stamped three days ago
};
const uint32_t kAllObjects[] = {kOnLockDay, kDayAfter, kUndated, kSub, kCopied, kOther, kPerson, kRecent, kOldStamp};

// A data engine over a personal service with the lock declaration, its objects and a root object dated
// 15.01.2024 in "Дата запрета". The configuration is written to config.ini before the engine's
// parameters are built from it.
struct TLockSession {
  TScopedNowSource now{&LockNow};
  testing::TempFolder tmp;
  TLockDeclaration declaration;
  TStartup startup;
  std::unique_ptr<TTransactionEngine> engine;

  explicit TLockSession(const std::string& config) {
    std::ofstream(tmp.Path() / "config.ini", std::ios::binary) << config;
    RegisterEngineLibrary(startup);
    engine = testing::MakeViewEngine(testing::TServiceKind::Personal, platform::Utf8ToCp1251(tmp.Path().string()),
                                     *declaration.Decl);
    engine->Start(false, false, true, false);
    testing::ModifyIn(*engine, [&] { MakeObjects(); });
    TScopedConfig scope;
    Data().SetParams(MakeDataEngineParams(TKxGlobalInfo()));
  }
  ~TLockSession() {
    testing::CloseViewEngine(engine);
  }
  TLockSession(const TLockSession&) = delete;
  TLockSession& operator=(const TLockSession&) = delete;

  TDataEngine& Data() { return *engine->DataEngine; }

  static void WriteDate(TStructValEx& view, int32_t ida, int32_t day) {
    TAtomVal value(std::make_unique<TAtomDate>(day), nullptr);
    view.WriteValue(ida, 0, &value);
  }
  void MakeObject(TType* type, uint32_t ido, int32_t ida, int32_t day, double stampAgo = 0) {
    std::unique_ptr<TStructValEx> view = TStructValEx::CreateNewObject(type, ido);
    TAtomVal typeValue(std::make_unique<TAtomFloat>(type->IDT), nullptr);
    view->WriteValue(kIdaType, 0, &typeValue);
    if (ida != 0) WriteDate(*view, ida, day);
    if (stampAgo != 0) Data().ExchangeObjectStamp(*view, 1, EventToDateTime(LockNow()) - stampAgo, 7);
  }
  void MakeObjects() {
    const int32_t early = LockDay(1, 1, 2024);
    MakeObject(declaration.Event, kOnLockDay, kEventDate, LockDay(10, 1, 2024));
    MakeObject(declaration.Event, kDayAfter, kEventDate, LockDay(11, 1, 2024));
    MakeObject(declaration.Event, kUndated, 0, 0);
    MakeObject(declaration.SubEvent, kSub, kEventDate, early);
    MakeObject(declaration.Copy, kCopied, kCopyDate, early);
    MakeObject(declaration.Other, kOther, kOtherDate, early);
    MakeObject(declaration.Person, kPerson, 0, 0);
    MakeObject(declaration.Event, kRecent, kEventDate, early, 0.25);
    MakeObject(declaration.Event, kOldStamp, kEventDate, early, 3);
    MakeObject(declaration.Types().GetSuperclassType(), kRootObjectId, kRootLockDate, LockDay(15, 1, 2024));
  }

  // One top-level action in a modify session with the object current (rolled back). The refusal's text
  // in UTF-8, empty when the action ran; a refused action must not have run.
  std::string TryChange(uint32_t ido) {
    bool ran = false;
    std::string refusal;
    engine->BeginModify(7);
    try {
      Data().SetCurrentObject(*TAtomDataAddr::CreateForObject(ido));
      testing::TWorkAction action([&] { ran = true; });
      ThreadContext->ExecuteAction(action);
    } catch (const ETransactError& e) {
      refusal = platform::Cp1251ToUtf8(e.GetText());
    }
    engine->EndModify(false);
    EXPECT_NE(ran, !refusal.empty()) << ido;
    return refusal;
  }
  // The objects whose change is refused.
  std::set<uint32_t> Refused() {
    std::set<uint32_t> refused;
    for (uint32_t ido : kAllObjects)
      if (!TryChange(ido).empty()) refused.insert(ido);
    return refused;
  }
};

std::string LockerConfig(const std::string& keys) { return "[locker]\r\n" + keys; }

struct LockCase {
  const char* what;
  std::string config;
  std::set<uint32_t> refused;
};

TEST(ModifyLocker, RefusesOnlyPastObjectsOfLockedClassesUnderACompleteConfiguration) {
  const std::string klass = "eventclass=39\r\n", attr = "eventattr=5\r\n", date = "lockdate=10.01.2024\r\n";
  const LockCase cases[] = {
      {"no configuration", "", {}},
      {"no event class", LockerConfig(attr + date), {}},
      {"no event attribute", LockerConfig(klass + date), {}},
      {"neither date nor path", LockerConfig(klass + attr), {}},
      {"an attribute that is no date", LockerConfig(klass + "eventattr=6\r\n" + date), {}},
      // On the lock day and before: refused; a day later, an empty date, a change six hours ago, a class
      // fed by another functional and a class without the mark: passed.
      {"fixed date", LockerConfig(klass + attr + date), {kOnLockDay, kSub, kCopied, kOldStamp}},
      // 15.01.2024 from the root object: the day after the fixed date is now locked as well.
      {"date along a path", LockerConfig(klass + attr + "lockdatepath=5\r\n"),
       {kOnLockDay, kDayAfter, kSub, kCopied, kOldStamp}},
      {"a path that reads nothing", LockerConfig(klass + attr + "lockdatepath=77\r\n"), {}},
      {"an early fixed date and a later one along the path", LockerConfig(klass + attr + "lockdate=01.01.2000\r\nlockdatepath=5\r\n"),
       {kOnLockDay, kDayAfter, kSub, kCopied, kOldStamp}},
  };
  for (const LockCase& c : cases) {
    SCOPED_TRACE(c.what);
    TLockSession s(c.config);
    EXPECT_EQ(s.Refused(), c.refused);
  }
}

TEST(ModifyLocker, TheRefusalNamesTheMessageAndTheDate) {
  {
    TLockSession s(LockerConfig("eventclass=39\r\neventattr=5\r\nlockdate=10.01.2024\r\n"));
    const std::string text = s.TryChange(kOnLockDay);
    EXPECT_EQ(text, "Запрещено модифицировать объекты прошлых периодов. / Ограничено датой = 10.1.2024");
    EXPECT_EQ(platform::Cp1251ToUtf8(s.Data().Params().LockMessage), "Запрещено модифицировать объекты прошлых периодов.");
  }
  TLockSession s(LockerConfig("eventclass=39\r\neventattr=5\r\nlockdatepath=5\r\nerrorstr=Closed\r\n"));
  EXPECT_EQ(s.TryChange(kDayAfter), platform::Cp1251ToUtf8(std::string("Closed") + std::string(kLockLimitedBy)) + "15.1.2024");
}

TEST(ModifyLocker, PreparesOnceAndLogsTheCutOffOnce) {
  TLockSession s(LockerConfig("eventclass=39\r\neventattr=5\r\nlockdate=10.01.2024\r\n"));
  const int32_t before = s.Data().Locker().PrepareCount();
  testing::TLogCapture log;
  s.TryChange(kOnLockDay);
  s.TryChange(kSub);
  s.TryChange(kDayAfter);
  int cutOffLines = 0;
  for (const std::string& line : log.Get())
    cutOffLines += line.find("Дата отсечки событий: Событие.Дата события") != std::string::npos;
  EXPECT_EQ(cutOffLines, 1);
  EXPECT_EQ(s.Data().Locker().PrepareCount(), before + 1);
  EXPECT_TRUE(s.Data().Locker().IsActive());
  EXPECT_TRUE(TModifyLocker::IsPeriodLocked(*s.declaration.SubEvent));
  EXPECT_EQ(TModifyLocker::LockedDateAttr(*s.declaration.Copy), kCopyDate);
  EXPECT_FALSE(TModifyLocker::IsPeriodLocked(*s.declaration.Other));
  EXPECT_FALSE(TModifyLocker::IsPeriodLocked(*s.declaration.Person));
}

TEST(ModifyLocker, ReplayedAndNestedActionsAreNeverRefused) {
  TLockSession s(LockerConfig("eventclass=39\r\neventattr=5\r\nlockdate=10.01.2024\r\n"));
  TDataEngine& data = s.Data();
  s.engine->BeginModify(7);
  data.SetCurrentObject(*TAtomDataAddr::CreateForObject(kDayAfter));
  // On behalf of another action: the outer one (on an open object) is on the stack while the inner one,
  // on a locked object, is checked.
  bool innerRan = false;
  testing::TWorkAction inner([&] { innerRan = true; });
  testing::TWorkAction outer([&] {
    data.SetCurrentObject(*TAtomDataAddr::CreateForObject(kOnLockDay));
    data.RunAction(inner, 0);
  });
  ThreadContext->ExecuteAction(outer);
  EXPECT_TRUE(innerRan);
  // Replaying the journal.
  bool replayed = false;
  testing::TWorkAction again([&] { replayed = true; });
  ThreadContext->ReexecMode = 1;
  EXPECT_NO_THROW(data.RunAction(again, 0));
  ThreadContext->ReexecMode = 0;
  EXPECT_TRUE(replayed);
  // The same action at the top level is refused.
  testing::TWorkAction direct([] {});
  EXPECT_THROW(ThreadContext->ExecuteAction(direct), ETransactError);
  s.engine->EndModify(false);
}

TEST(ModifyLocker, AFailureThatIsNoRefusalIsLoggedAndTheActionRuns) {
  // Path 1 leads to the root's "Тип" (a number): comparing a date with it fails as a type mismatch and
  // is logged. Path 77 reads nothing: no date, nothing logged.
  const struct {
    const char* path;
    bool logged;
  } cases[] = {{"1", true}, {"77", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    TLockSession s(LockerConfig(std::string("eventclass=39\r\neventattr=5\r\nlockdatepath=") + c.path + "\r\n"));
    testing::TLogCapture log;
    EXPECT_EQ(s.TryChange(kSub), "");
    bool logged = false;
    for (const std::string& line : log.Get())
      logged = logged || line.find("omDataEngine: Ошибка в блокераторе модификации: ") == 0;
    EXPECT_EQ(logged, c.logged);
  }
}

TEST(ModifyLocker, UnreadableSettingsStopTheParameters) {
  testing::TempFolder folder;
  auto build = [&](const std::string& keys) {
    std::ofstream(folder.Path() / "config.ini", std::ios::binary) << LockerConfig(keys);
    TScopedConfig scope;
    return MakeDataEngineParams(TKxGlobalInfo());
  };
  EXPECT_THROW(build("lockdate=abc\r\n"), std::exception);
  EXPECT_THROW(build("lockdatepath=4.\r\n"), std::exception);
  std::unique_ptr<TDataEngineParams> params =
      build("lockdate=10.01.2024\r\nlockdatepath=4/2\r\neventclass=39\r\neventattr=5\r\n");
  ASSERT_NE(params->LockDate(), nullptr);
  EXPECT_EQ(params->LockDate()->GetValue(), LockDay(10, 1, 2024));
  ASSERT_NE(params->LockDatePath(), nullptr);
  EXPECT_EQ(params->LockDatePath()->GetCount(), 2);
  EXPECT_EQ(params->EventClass, 39);
  EXPECT_EQ(params->GraceDays, 1);
  EXPECT_EQ(params->TrashKeepMinimum, 1000);
  std::unique_ptr<TDataEngineParams> empty = build("lockdate=\r\nlockdatepath=\r\n");
  EXPECT_EQ(empty->LockDate(), nullptr);
  EXPECT_EQ(empty->LockDatePath(), nullptr);
}

TEST(ModifyLocker, TheTrashSettingsReachTheEnginesAndTheTrash) {
  testing::TempFolder folder;
  {
    TScopedConfig scope;
    EXPECT_EQ(MakeTransactionEngineParams(TKxGlobalInfo())->PurgeTrash, 0);
  }
  std::ofstream(folder.Path() / "config.ini", std::ios::binary)
      << "[objtrash]\r\nautoclear=true\r\nkeepminimum=5\r\nclearminimum=2\r\n";
  TScopedConfig scope;
  EXPECT_EQ(MakeTransactionEngineParams(TKxGlobalInfo())->PurgeTrash, 1);
  TDataEngine engine(MakeDataEngineParams(TKxGlobalInfo()));
  EXPECT_EQ(engine.Trash().Params().KeepMinimum, 5u);
  EXPECT_EQ(engine.Trash().Params().ClearMinimum, 2u);
}

TEST(ModifyLocker, ThreadsMeetingTheFirstPreparationAllSeeIt) {
  TLockSession s(LockerConfig("eventclass=39\r\neventattr=5\r\nlockdate=10.01.2024\r\n"));
  TDataEngine& data = s.Data();
  ASSERT_FALSE(data.Locker().IsPrepared(*s.declaration.Decl));
  // Every thread checks an action on a locked object in a read session of its own; all reach the
  // check together, while the declaration is not yet prepared.
  constexpr int kThreads = 6;
  std::atomic<int> ready{0};
  std::atomic<int> refused{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      testing::ReadIn(*s.engine, [&] {
        data.SetCurrentObject(*TAtomDataAddr::CreateForObject(i % 2 ? kSub : kCopied));
        testing::TWorkAction action([] {});
        ready.fetch_add(1);
        while (ready.load() < kThreads) std::this_thread::yield();
        try {
          data.RunAction(action, 0);
        } catch (const ETransactError&) {
          refused.fetch_add(1);
        }
      });
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(data.Locker().PrepareCount(), 2);  // the default settings once, the lock's settings once
  EXPECT_EQ(refused.load(), kThreads);
}

}  // namespace
}  // namespace kx
