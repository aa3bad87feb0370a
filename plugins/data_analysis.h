#pragma once
// TAppDataAnalysisPlugin (unit "DP_DataAnalysis"): the administrator's referential-integrity check.
// Both halves meet on the endpoint "DP_DataAnalysisPlugin" (numbered-field records):
//   command 1  client to server, no fields: start the check
//   command 2  server to client: 1 STR start time, 2 STR end time, 3 INT objects checked, 4 INT
//              violations, 5 INT objects that could not be read, 6 INT objects in total
//   command 3  server to client: 1 STR a progress or status text
// Times travel as the locale's general date-time text ("dd.mm.yyyy h:mm:ss").
//
// The check (the server half): a read session of its own thread walks every object the store holds,
// reads each stored reference of every object-reference attribute and counts a violation for
//   - a reference to an object the store does not hold or holds destroyed (a dangling reference);
//   - a reference from a deleted object through an attribute whose deletion trigger cascades (1, 2) to
//     an object that is not deleted (the cascade the engine's deletion carries out did not happen).
// An object that cannot be read counts in field 5. Status texts (command 3) go out at most once a second
// (the clock in use), then one command 2. One run at a time: command 1 while a run goes on answers a
// command 3 saying so.
//
// Safety: command 1 is served only for a session whose user has the designer kind (2); anything else
// (no session, another kind) answers command 3 with the refusal and runs nothing.
//
// Threads: the check runs on a thread of its own and never touches the transport: its messages wait in
// an outbox that the plugin hands to the transport on the thread that owns it: at once after command 1,
// then in the client's process every 100 ms by a timer, on the application server through the
// application's work runner (a wait of up to a second on a pool thread, the delivery on the dispatch
// thread, repeated until the check has ended). Layout: doc/data_analysis_channel.md.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "foundation/obj_container.h"
#include "foundation/text.h"
#include "controls/dialogs.h"
#include "scenario/client_application.h"

namespace kx {

class TKxAction;
class TKxLabel;
class TObjMaker;
class TTransactionEngine;
class TTransportConnection;
namespace platform {
class TTimer;
}

inline constexpr std::string_view kDataAnalysisEndpoint = "DP_DataAnalysisPlugin";
inline constexpr std::string_view kDataAnalysisChannel = "DP_DataAnalysis";
inline constexpr std::string_view kDObjEnumerationChannel = "omDObjEnumeration";
inline constexpr std::string_view kIntegrityMonitoringChannel = "OmItegrityMonitoring";
inline constexpr std::string_view kDataAnalysisCaption = "Данные"_cp;
inline constexpr std::string_view kAdministratorGroup = "Администратор"_cp;
inline constexpr std::string_view kDataAnalysisImage = "object";
inline constexpr std::string_view kDataAnalysisDialogCaption = "Данные..."_cp;
inline constexpr std::string_view kDataAnalysisRunHint = "Проверка ссылочной целостности"_cp;
inline constexpr std::string_view kDataAnalysisRunImage = "execution";
inline constexpr std::string_view kDataAnalysisTextCaption = "описание"_cp;
inline constexpr std::string_view kDataAnalysisInitialText = "................";
inline constexpr std::string_view kDataAnalysisUnknownCommand = "получена неизвестная команда"_cp;
inline constexpr int32_t kDataAnalysisStart = 1;
inline constexpr int32_t kDataAnalysisResult = 2;
inline constexpr int32_t kDataAnalysisStatus = 3;
// The six result lines.
inline constexpr std::string_view kResultStarted = "начато    : %s"_cp;
inline constexpr std::string_view kResultTotal = "всего     : %d"_cp;
inline constexpr std::string_view kResultChecked = "проверено : %d"_cp;
inline constexpr std::string_view kResultViolations = "нарушений : %d"_cp;
inline constexpr std::string_view kResultUnknown = "неизв. ош : %d"_cp;
inline constexpr std::string_view kResultEnded = "завершено : %s"_cp;
// Our own texts.
inline constexpr std::string_view kIntegrityNotDesigner = "Проверка ссылочной целостности разрешена только разработчику"_cp;
inline constexpr std::string_view kIntegrityNoSession = "Проверка ссылочной целостности: нет сеанса сервера"_cp;
inline constexpr std::string_view kIntegrityRunning = "Проверка ссылочной целостности уже выполняется"_cp;
inline constexpr std::string_view kIntegrityStarted = "Проверка ссылочной целостности начата"_cp;
inline constexpr std::string_view kIntegrityProgress = "Проверено объектов: %d из %d, нарушений: %d"_cp;
inline constexpr std::string_view kIntegrityFailed = "Проверка ссылочной целостности прервана: %s"_cp;
inline constexpr std::string_view kIntegrityDangling = "объект %d, атрибут %d[%d]: ссылка на отсутствующий объект %d"_cp;
inline constexpr std::string_view kIntegrityNoCascade =
    "удаленный объект %d, атрибут %d[%d]: объект %d по каскадной ссылке не удален"_cp;
inline constexpr std::string_view kIntegrityUnreadable = "объект %d не прочитан: %s"_cp;

struct TIntegrityResult {
  double Start = 0, End = 0;  // the clock's date-times
  int32_t Total = 0;          // objects the store holds
  int32_t Checked = 0;        // objects whose references were all read
  int32_t Violations = 0;
  int32_t Unreadable = 0;
  std::vector<std::string> Problems;  // one text a violation or unreadable object
};

// Called with the objects checked so far and the total; answering false stops the walk.
using TIntegrityProgress = std::function<bool(const TIntegrityResult& sofar)>;

// The check itself, in a read session of the calling thread for the user (see the header comment).
TIntegrityResult CheckReferentialIntegrity(TTransactionEngine& engine, uint32_t userIDO,
                                           const TIntegrityProgress& progress = nullptr);

// The command 2 record of a result, and the six lines the client shows for one.
void WriteIntegrityResult(const TIntegrityResult& result, TObjMaker& record);
std::string IntegrityResultText(const TObjMaker& record);

// The server half: one run at a time on a thread of its own, its messages kept for the owner's thread.
class TIntegrityCheckRunner {
 public:
  struct TMessage {
    int32_t Command = 0;
    TCellPtr Record;  // the fields
  };
  TIntegrityCheckRunner() = default;
  ~TIntegrityCheckRunner();
  TIntegrityCheckRunner(const TIntegrityCheckRunner&) = delete;
  TIntegrityCheckRunner& operator=(const TIntegrityCheckRunner&) = delete;

  // Command 1 from a user of the kind: refuses a non-designer and a second run with a command 3.
  // hasSession false: no requesting session.
  void Start(TTransactionEngine* engine, bool hasSession, uint32_t userIDO, int32_t userKind);
  // Takes the messages waiting, oldest first.
  std::vector<TMessage> TakeMessages();
  bool Running() const { return running_.load(); }
  // Set when the run started last has ended (shared, so a waiter may outlive the runner).
  std::shared_ptr<std::atomic<bool>> Finished() const { return finished_; }
  // Waits until a run has ended (tests; the destructor).
  void Join();

 private:
  void Queue(int32_t command, TObjMaker& record);
  void Status(std::string_view text);

  std::mutex lock_;
  std::vector<TMessage> outbox_;
  std::thread thread_;
  std::atomic<bool> running_{false};
  std::atomic<bool> stop_{false};
  std::shared_ptr<std::atomic<bool>> finished_ = std::make_shared<std::atomic<bool>>(true);
};

class TAppDataAnalysisPlugin;

class TDataAnalysisDialog : public TKxCustomDialog {
  KX_CLASS(TDataAnalysisDialog, TKxCustomDialog)
 public:
  explicit TDataAnalysisDialog(platform::TComponent* owner);
  void SetPlugin(TAppDataAnalysisPlugin* plugin) { plugin_ = plugin; }
  // Posts command 1 (the toolbar button).
  void RunCheck();
  void SetText(std::string_view text);
  const std::string& Text() const { return text_; }
  TKxButton* RunButton() const { return runButton_; }

 private:
  TAppDataAnalysisPlugin* plugin_ = nullptr;
  TKxLabel* label_ = nullptr;
  TKxButton* runButton_ = nullptr;
  std::string text_;
};

class TAppDataAnalysisPlugin : public TCoreNetworkPlugin {
  KX_CLASS(TAppDataAnalysisPlugin, TCoreNetworkPlugin)
 public:
  explicit TAppDataAnalysisPlugin(platform::TComponent* owner);
  ~TAppDataAnalysisPlugin() override;

  void AfterConstruction() override;
  void SessionStarted() override;
  void SessionStopped() override;

  // The action: the dialog, shown modally (ModalHook in tests answers in its place).
  void OpenDialog();
  void HandleAnalysisMessage(int32_t command, TObjMaker& request, TObjMaker* reply);
  // Hands the server half's waiting messages to the transport (the timer does it every 100 ms).
  void DeliverPending();

  TKxAction* Action() const { return action_; }
  TTransportConnection* AnalysisConnection() const { return connection_.get(); }
  TDataAnalysisDialog* Dialog() const { return dialog_; }
  TIntegrityCheckRunner& Runner() { return runner_; }
  // The engine of the server half: the one set here (tests), else the data starter's.
  void SetEngine(TTransactionEngine* engine) { engine_ = engine; }
  // Runs in place of ShowModal while set (tests): receives the dialog while it is open.
  std::function<void(TDataAnalysisDialog&)> ModalHook;

 private:
  // On the application server: delivers what waits, again after each wait, until the run has ended.
  void ScheduleServerDelivery();

  TKxAction* action_ = nullptr;
  TDataAnalysisDialog* dialog_ = nullptr;
  std::unique_ptr<TTransportConnection> connection_;
  TIntegrityCheckRunner runner_;
  platform::TTimer* timer_ = nullptr;
  TTransactionEngine* engine_ = nullptr;
};

// Unit "DP_DataAnalysis" and the two monitoring units: the log channels and the plugin class.
void RegisterDataAnalysisPlugin();

}  // namespace kx
