#pragma once
// The EXTERNALDB unit: a script opens a second database of the system, stored elsewhere on disk, and
// reads or changes it with the ordinary DB functions.
//
// OPEN builds an enterprise object service over the other store's folder (read-only unless asked to
// write), a data engine and a transaction engine over it, starts them without restore or re-execution
// and loads the store's metadata. The script holds the database as a TAtomObjectRefKxB atom; the atom
// owns the database (copies of the atom share it), and the last one to go frees the engine and closes
// the store, ending a session left open (its changes dropped).
//
// A session of the database (OPENREADSESSION / OPENMODIFYSESSION .. CLOSE...) is held by the database,
// not by the thread; ACCESS makes it the calling thread's current session while its body runs and points
// the script's database access record at the external database, so that the DB functions inside work
// there. DEACCESS inside ACCESS suspends that for its own body. Every step checks the database's state
// (TExternalDB::TState) and refuses a wrong order. Everything runs on the thread that evaluates the
// script. Log channel "FunctionUnitExternalDB".
#include <cstdint>
#include <memory>
#include <string_view>

#include "script_runtime/script_functions.h"
#include "script_runtime/script_param_rec.h"
#include "values/path_atoms.h"

namespace kx {

class TTransactionEngine;
class TSessionContext;

inline constexpr std::string_view kExternalDBUnitName = "EXTERNALDB";
inline constexpr std::string_view kExternalDBChannel = "FunctionUnitExternalDB";
inline constexpr std::string_view kExternalDBAtomName = "TAtomObjectRefKxB";

inline constexpr std::string_view kExtDBNoFilesText = "По переданному пути нет файлов"_cp;
inline constexpr std::string_view kExtDBNoMetadataText = "В сторонней базе данных отсутствую метаданные"_cp;
inline constexpr std::string_view kExtDBConnectPrefix = "Подключение к внешнй базе: "_cp;
inline constexpr std::string_view kExtDBNoReferenceFmt =
    "Выполнение скрипта. Функция %s не получила указатель на внешнюю базу данных"_cp;
inline constexpr std::string_view kExtDBOrderPrefix = "Нарушение порядка работы с внешней базой данных: "_cp;
inline constexpr std::string_view kExtDBReopenText = "Попытка повторного открытия контекста доступа"_cp;
inline constexpr std::string_view kExtDBCloseMissingText = "Попытка закрыть отсутствующий контекст"_cp;
inline constexpr std::string_view kExtDBAccessWithoutText = "Попытка открыть доступ без контекста"_cp;
inline constexpr std::string_view kExtDBCloseUnopenedText = "Попытка закрыть неоткрытый доступ"_cp;
inline constexpr std::string_view kExtDBDeaccessText = "неуместный вызов deaccess"_cp;
inline constexpr std::string_view kExtDBDeaccessEndText = "неуместный вызов deaccessend"_cp;

// The type a CREATE without IDT makes inside ACCESS.
inline constexpr int32_t kExternalDBCreateIDT = 30;

// One opened external database.
class TExternalDB : public TObject {
  KX_CLASS(TExternalDB, TObject)

 public:
  enum TState : int32_t { esNoSession = 0, esSession = 1, esAccess = 2, esSuspended = 3 };
  enum TMode : int32_t { emRead = 0, emModify = 1 };

  // Takes the started engine over.
  explicit TExternalDB(std::unique_ptr<TTransactionEngine> engine);
  // Leaves an open access, ends an open session (a modify session without applying it), stops the
  // object service and frees the engine; failures are logged.
  ~TExternalDB() override;
  TExternalDB(const TExternalDB&) = delete;
  TExternalDB& operator=(const TExternalDB&) = delete;

  // The steps of a session and of access; each checks the state first and raises EScript
  // "Нарушение порядка работы с внешней базой данных: " with the step's text when it is wrong.
  void OpenReadSession();
  void OpenModifySession();
  void CloseReadSession();
  void CloseModifySession(bool apply);
  void OpenAccess();
  void CloseAccess();
  void SuspendAccess();
  void ResumeAccess();
  // Raises the order error of the step unless the state is `required`.
  void CheckState(TState required, std::string_view stepText) const;

  TState State() const { return state_; }
  TMode Mode() const { return mode_; }
  TTransactionEngine& Engine() const { return *engine_; }
  // The caller's access record fields kept while ACCESS runs (DEACCESS swaps them in).
  TFuncGetParams& SavedParams() { return saved_; }

 private:
  std::unique_ptr<TTransactionEngine> engine_;
  std::unique_ptr<TSessionContext> session_;
  TMode mode_ = emRead;
  TFuncGetParams saved_;
  TState state_ = esNoSession;
};

// A script's reference to an external database; owns it together with every copy of the atom.
class TAtomObjectRefKxB : public TAtomOf<TAtomObjectRefKxB, TAtomObjectRef> {
  KX_CLASS(TAtomObjectRefKxB, TAtomObjectRef)

 public:
  static const TAtomClass Class;
  TAtomObjectRefKxB() = default;
  // Takes the database over; the atom is filled.
  explicit TAtomObjectRefKxB(std::unique_ptr<TExternalDB> database);
  ~TAtomObjectRefKxB() override;

  // The database; none for an empty reference or raw data that came from elsewhere.
  TExternalDB* Database() const { return owner_.get(); }
  // A copy of another reference of this class shares its database.
  void AssignData(const TAtomValue& other) override;
  // Raw data (a handle) owns nothing.
  void PutData(const void* data, int32_t size) override;

 private:
  std::shared_ptr<TExternalDB> owner_;
};

class TFuncUnitExternalDB : public TFuncUnitCustom {
  KX_CLASS(TFuncUnitExternalDB, TFuncUnitCustom)

 public:
  TFuncUnitExternalDB() : TFuncUnitCustom(kExternalDBUnitName) {}

 protected:
  void RegisterFunctions(TContext* context) override;
};

}  // namespace kx
