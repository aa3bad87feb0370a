#pragma once
// Journal re-execution: when the object service finds at start that journal records must run again
// (a replay source its recovery prepared), TReexecTransactions replays every record of the source in
// order, each in its own modify session with the engine in replay mode (nothing is journaled again and
// LastId does not move), under the long job "Переисполнение транзакций", and reports begin, every step,
// failures and the end through its signals with a TReexecParam as argument. Listeners steer the replay
// through the record's State. TStarterManager is the listener that logs these events.
//
// A replay that stops on a failed record (no listener, or one that answers stop) still ends the source
// (the records already applied must never run twice), but Run then answers false, so the engine's start
// fails instead of going on with the later records silently missing. The service keeps the stopped
// source whole where no later replay's source overwrites it and says where; the log names that place.
// A record that is not the one after the record before it (the first: the source's first), or one that
// cannot be read, stops the replay before it in the same way; a record out of sequence (damage or a
// forged number, which would move the store's version past transactions it never had) then lets the
// start go on with what the store had, once the source is set aside.
//
// A record of several parts (engine/transaction.h) is read to its last part and checked before it runs,
// in one modify session; a chain the source breaks stops the replay before it like an unreadable record.
//
// The records run under the replay metadata when the caller gives a container, else under the metadata
// the engine already has, else under the metadata stored in the base.
//
// Log channels: "omReexecTransactions" (the replay), "omtStarterManager" (the manager's lines); both are
// written by channel name. One thread runs a replay.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/transaction_engine.h"
#include "foundation/cells.h"
#include "foundation/text.h"
#include "objmodel/signals.h"

namespace kx {

inline constexpr std::string_view kReexecLogChannel = "omReexecTransactions";
inline constexpr std::string_view kStarterManagerLogChannel = "omtStarterManager";
inline constexpr std::string_view kReexecJobID = "209687D9-22C2-478F-AD4F-12B6CBE2CBD3";
inline constexpr std::string_view kReexecJobCaption = "Переисполнение транзакций"_cp;
inline constexpr std::string_view kReexecParamName = "Переисполнение"_cp;
inline constexpr std::string_view kReexecFailedAt = "Ошибка на транзакции ID="_cp;
inline constexpr std::string_view kReexecEvery500 = "выполнилась транзакция c ID = %d"_cp;
inline constexpr std::string_view kReexecPendingTwice = "Ошибка: режим переисполнения активен второй раз."_cp;
inline constexpr std::string_view kReexecActionCase = "reexec.Action";
// The lines of the mended stop: the replay ended before the source's last record.
inline constexpr std::string_view kReexecStoppedAt =
    "Переисполнение остановлено на транзакции ID=%d, последняя транзакция источника ID=%d"_cp;
inline constexpr std::string_view kReexecSourceRetired = "Источник переисполнения выведен из работы: %s"_cp;
inline constexpr std::string_view kReexecSourceKept =
    "Источник переисполнения остаётся в работе, следующий запуск продолжит с ошибочной транзакции: %s"_cp;
// A record whose number is not the one after the record before it (a damaged or forged source), and a
// source whose numbers leave the range of transaction numbers.
inline constexpr std::string_view kReexecOutOfSequence =
    "Запись журнала переисполнения с ID=%d вместо ожидаемой ID=%d: переисполнение остановлено на последней целой записи (ID=%d), хранилище запускается с тем, что в нем было"_cp;
// A record of several parts whose later parts the source does not hold in order.
inline constexpr std::string_view kReexecBrokenChain =
    "Запись журнала переисполнения ID=%d из нескольких частей не дочитана до последней части"_cp;
inline constexpr std::string_view kReexecRangeOutside =
    "Источник переисполнения называет транзакции с %d по %d, за пределами допустимых номеров"_cp;
inline constexpr std::string_view kStarterBegin = "Переисполнение с %d по %d транзакцию начинается"_cp;
inline constexpr std::string_view kStarterStep = "Transact ID = ";
inline constexpr std::string_view kStarterEnd = "Переисполнение завершено, последняя исполнявшаяся транзакци = %d"_cp;
inline constexpr std::string_view kStarterStepBegun = ": начато выполнение..."_cp;
inline constexpr std::string_view kStarterStepEnded = ": завершено выполнение..."_cp;

// State values of TReexecParam.
inline constexpr uint8_t kReexecContinue = 0;
inline constexpr uint8_t kReexecDone = 1;
inline constexpr uint8_t kReexecFailed = 2;

// What travels with every signal of a replay.
class TReexecParam : public TObject {
  KX_CLASS(TReexecParam, TObject)

 public:
  ~TReexecParam() override;

  int32_t LastId = 0;     // the source's last record
  int64_t CurrentId = 0;  // the record replayed last (0 before the first)
  uint8_t State = kReexecContinue;
  std::string Name{kReexecParamName};
  int32_t FirstId = 0;    // the source's first record
  TObject* Form = nullptr;  // a listener's progress window (owned; freed by the end handler)
};

// The name of a named step, sent with the step-begin and step-end signals.
class TReexecStepParam : public TObject {
  KX_CLASS(TReexecStepParam, TObject)

 public:
  std::string Name;
};

class TReexecTransactions : public TComponent {
  KX_CLASS(TReexecTransactions, TComponent)

 public:
  explicit TReexecTransactions(TComponent* owner = nullptr);

  // Replays the engine's pending journal; replayMeta (not owned), when given, is the metadata container
  // the records run under. True when there was nothing to replay or every record of the source was
  // reached; false when the replay stopped before the source's end or the source is still pending.
  bool Run(const TCell* replayMeta, TTransactionEngine& engine);

  // The signals, owned by this component, in their order. The first three (a named step begun and
  // ended, and one more) are made for listeners but the replay never sends them.
  TSignal* StepBegin;
  TSignal* StepEnd;
  TSignal* Extra;
  TSignal* End;
  TSignal* Step;
  TSignal* Begin;
  TSignal* Error;

 private:
  // Answers whether the replay reached the end of the source.
  bool Replay(const TCell* replayMeta, TTransactionEngine& engine);
  void SetUpMetadata(const TCell* replayMeta, TTransactionEngine& engine);
  // For a record that is a chain's first part: copies of every part, read on to the last and checked
  // (the source's current record is then the last part); none for a whole record. A chain the source
  // breaks raises.
  static std::vector<TObjectPtr> ReadChain(TCustomObjService& service, uint32_t id);

  bool forgedStop_ = false;  // the last replay stopped at a record out of sequence
  uint32_t lastSound_ = 0;   // the record in sequence before it
};

// The engine's replayer: a TReexecTransactions with a TStarterManager listening to it. The metadata
// container (not owned; none) is the one a designer start replays under when the engine asks for it.
TJournalReplayer MakeJournalReplayer(const TCell* replayMeta = nullptr);

// Logs the events of a replay on "omtStarterManager".
class TStarterManager : public TComponent {
  KX_CLASS(TStarterManager, TComponent)

 public:
  explicit TStarterManager(TComponent* owner = nullptr);

  // Connects every given signal (nil ones are skipped) to its handler.
  void Connect(TSignal* stepBegin, TSignal* stepEnd, TSignal* error, TSignal* end, TSignal* step, TSignal* begin,
               TSignal* extra);
  // All seven signals of the replay.
  void ConnectTo(TReexecTransactions& replay);

  void OnBegin(TComponent* sender, void* parameter);
  void OnStep(TComponent* sender, void* parameter);
  void OnError(TComponent* sender, void* parameter);
  void OnEnd(TComponent* sender, void* parameter);
  void OnStepBegin(TComponent* sender, void* parameter);
  void OnStepEnd(TComponent* sender, void* parameter);
  void OnExtra(TComponent* sender, void* parameter);

  TSignalConnections* Connections;  // owned by this component
};

}  // namespace kx
