/*
 * Opens a further transaction engine over a store on disk and lets a script work in it beside its
 * own database. OPEN returns an atom that shares ownership of a TExternalDB, and the other
 * functions take that atom as KXB. The database moves between four states: no session, session,
 * access and suspended access, and a step out of order raises a script error. ACCESS exchanges the
 * fields of the context's access record for the duration of its body, so the DB functions work in
 * the external session; DEACCESS exchanges them back for a body of its own.
 */
#include "script/external_db_unit.h"

#include <memory>
#include <string>
#include <utility>

#include "engine/data_engine.h"
#include "engine/session_context.h"
#include "engine/transaction_engine.h"
#include "engine/tuple_reader.h"
#include "foundation/file_services.h"
#include "foundation/format.h"
#include "foundation/sys_log.h"
#include "objmodel/obj_service.h"
#include "script/db_unit.h"
#include "script/script_kinds.h"
#include "script/script_system.h"
#include "script/virtual_fs.h"
#include "storage/service_factory.h"
#include "values/object_handles.h"

namespace kx {

// Names TAtomObjectRef as the parent class, so InheritsFrom can tell these atoms from plain object
// references. With constinit the descriptor is ready before any dynamic initialisation runs.
constinit const TAtomClass TAtomObjectRefKxB::Class{kExternalDBAtomName, &TAtomObjectRef::Class,
                                                    &NewAtomOf<TAtomObjectRefKxB>, &CanParseAnyText, false, 0,
                                                    nullptr};

namespace {

// Takes the errors that cannot be thrown on, from destructors and from clean-up after another
// error.
void LogExternalDB(std::string_view text) { TSysLog::WriteTo(kExternalDBChannel, text); }

[[noreturn]] void RaiseOrderError(std::string_view stepText) {
  throw EScript(std::string(kExtDBOrderPrefix) + std::string(stepText));
}

// Stops the engine's object service (so the store's folders are free again) and frees the engine.
void FreeExternalEngine(std::unique_ptr<TTransactionEngine>& engine) noexcept {
  // Callers may pass an engine that was never created, as happens when its construction throws.
  if (!engine) return;
  try {
    // The service may not have started yet when opening failed early, so it is stopped only if it
    // reports that it runs.
    if (engine->ObjService && engine->ObjService->Started()) engine->ObjService->Stop(TServiceStop::Plain);
  } catch (const std::exception& e) {
    LogExternalDB(e.what());
  }
  // A separate try, so the engine is freed even when stopping its service failed.
  try {
    engine.reset();
  } catch (const std::exception& e) {
    LogExternalDB(e.what());
  }
}

}  // namespace

// ---- TExternalDB ----

TExternalDB::TExternalDB(std::unique_ptr<TTransactionEngine> engine) : engine_(std::move(engine)) {}

// Undoes whatever is still open in the reverse order of opening: access, session, engine. Each
// step catches and logs its own errors, because a destructor must not throw and a failed step must
// not keep the later ones from running.
TExternalDB::~TExternalDB() {
  try {
    // A suspended access needs no leaving here, since SuspendAccess has already left the context.
    if (state_ == esAccess) engine_->LeaveContext(mode_);
  } catch (const std::exception& e) {
    LogExternalDB(e.what());
  }
  try {
    if (session_) {
      // A modify session the script never closed is ended with apply false, so abandoned work is
      // not applied.
      if (mode_ == emModify) engine_->Apply(std::move(session_), false);
      else engine_->CloseReadContext(std::move(session_));
    }
  } catch (const std::exception& e) {
    LogExternalDB(e.what());
  }
  // If a closing call failed before it took the session over, the session is released here, while
  // its engine still exists.
  session_.reset();
  FreeExternalEngine(engine_);
  ForgetObjectHandle(this);
}

void TExternalDB::CheckState(TState required, std::string_view stepText) const {
  if (state_ != required) RaiseOrderError(stepText);
}

void TExternalDB::OpenReadSession() {
  CheckState(esNoSession, kExtDBReopenText);
  // The session is created before the state changes, so a failure leaves the database without a
  // session and the script may try again.
  session_ = engine_->CreateReadContext(0);
  mode_ = emRead;
  state_ = esSession;
}

void TExternalDB::OpenModifySession() {
  CheckState(esNoSession, kExtDBReopenText);
  session_ = engine_->CreateModifyContext(0, false, 0);
  mode_ = emModify;
  state_ = esSession;
}

void TExternalDB::CloseReadSession() {
  // A modify session is not ended as a read: its changes would be neither applied nor reported.
  if (state_ != esSession || mode_ != emRead) RaiseOrderError(kExtDBCloseMissingText);
  // The state changes before the engine call, because the session is given away by it: even if
  // closing fails, the database counts as having no session and can open a new one.
  state_ = esNoSession;
  engine_->CloseReadContext(std::move(session_));
}

void TExternalDB::CloseModifySession(bool apply) {
  // The state must be exactly esSession, so a session cannot be closed from inside the body of
  // ACCESS or DEACCESS on the same database.
  if (state_ != esSession || mode_ != emModify) RaiseOrderError(kExtDBCloseMissingText);
  state_ = esNoSession;
  engine_->Apply(std::move(session_), apply);
}

void TExternalDB::OpenAccess() {
  CheckState(esSession, kExtDBAccessWithoutText);
  // Entered before the state changes: if this throws, the state stays esSession and the destructor
  // does not leave a context that was never entered.
  engine_->EnterContext(session_.get(), mode_);
  state_ = esAccess;
}

void TExternalDB::CloseAccess() {
  CheckState(esAccess, kExtDBCloseUnopenedText);
  engine_->LeaveContext(mode_);
  state_ = esSession;
}

// Leaves the engine's context but keeps session_ and mode_, so ResumeAccess can enter the same
// session again in the same mode.
void TExternalDB::SuspendAccess() {
  CheckState(esAccess, kExtDBDeaccessText);
  engine_->LeaveContext(mode_);
  state_ = esSuspended;
}

void TExternalDB::ResumeAccess() {
  CheckState(esSuspended, kExtDBDeaccessEndText);
  engine_->EnterContext(session_.get(), mode_);
  state_ = esAccess;
}

// ---- TAtomObjectRefKxB ----

TAtomObjectRefKxB::TAtomObjectRefKxB(std::unique_ptr<TExternalDB> database) {
  // The bare pointer has to be taken first, as the move on the next line empties the unique_ptr.
  SetObject(database.get());
  owner_ = std::move(database);
  MarkFilled();
}

TAtomObjectRefKxB::~TAtomObjectRefKxB() = default;

// A copy from another such atom shares its owner, so the database is closed only when the last
// atom holding it is gone.
void TAtomObjectRefKxB::AssignData(const TAtomValue& other) {
  TAtomObjectRef::AssignData(other);
  if (const auto* reference = dynamic_cast<const TAtomObjectRefKxB*>(&other)) owner_ = reference->owner_;
}

void TAtomObjectRefKxB::PutData(const void* data, int32_t size) {
  TAtomObjectRef::PutData(data, size);
  // Raw data carries no ownership, so this atom gives up its share; if it was the last one, the
  // database closes here.
  owner_.reset();
}

namespace {

// The fields of an access record, moved between the record and the database's saved copy.
void SwapAccessFields(TFuncGetParams& a, TFuncGetParams& b) {
  // Swapping moves the owned reader and address without copying them, and a second swap of the
  // same two records undoes the first. A new field of the record that depends on the database has
  // to be added here too, or it would keep pointing at the wrong one during ACCESS.
  std::swap(a.Reader, b.Reader);
  std::swap(a.ObjAddr, b.ObjAddr);
  std::swap(a.User, b.User);
  std::swap(a.IDT, b.IDT);
  std::swap(a.Engine, b.Engine);
}

// A record without a reader, or with one of another class, is left as it is.
void ClearAccessReader(TFuncGetParams& record) {
  if (auto* reader = dynamic_cast<TCachedReader*>(record.Reader.get())) reader->Clear();
}

// Runs a step of cleaning up after an error without hiding that error.
template <class Step>
void CleanUpLogged(Step&& step) noexcept {
  try {
    step();
  } catch (const std::exception& e) {
    LogExternalDB(e.what());
  }
}

void SetKxBPhys(TValuePhys& phys) { SetValuePhys(phys, vpAtom, kExternalDBAtomName); }

// A new external database over the store whose file the disk path names.
std::unique_ptr<TExternalDB> OpenExternalDB(const std::string& diskPath, bool writable) {
  // Tested before an engine is built, so a wrong path gets its own message rather than a
  // connection error.
  if (!FileExists(diskPath)) throw EScript(std::string(kExtDBNoFilesText));
  std::unique_ptr<TTransactionEngine> engine;
  try {
    auto params = CreateObjServParams();
    std::string folder = ExtractFilePath(diskPath);
    // Cuts the trailing separator from the folder: "/srv/base/" becomes "/srv/base", while a lone
    // "/" stays because its size is not above 1.
    if (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
    params->WorkPath = folder;
    params->ReadOnly = writable ? 0 : 1;
    engine = std::make_unique<TTransactionEngine>(std::make_unique<TDataEngine>(), nullptr, 0, nullptr, nullptr,
                                                  CreateObjService(kEnterpriseServiceKind, std::move(params)));
    // The metadata is read through the running engine, so Start has to come before
    // LoadStoredMetadata.
    engine->Start(false, false, true, false);
    engine->LoadStoredMetadata();
  } catch (const Exception& e) {
    // The engine may be null or half started here; it is stopped and freed before the script sees
    // the error, so the store's folders are not kept busy.
    FreeExternalEngine(engine);
    throw EScript(std::string(kExtDBConnectPrefix) + e.Message);
  } catch (const std::exception& e) {
    FreeExternalEngine(engine);
    throw EScript(std::string(kExtDBConnectPrefix) + e.what());
  }
  // Loading may end without an error and still yield no metadata; such a store is refused, and the
  // engine that is already running must be shut down first.
  if (!engine->HasMetadata()) {
    FreeExternalEngine(engine);
    throw EScript(std::string(kExtDBNoMetadataText));
  }
  return std::make_unique<TExternalDB>(std::move(engine));
}

// ---- the functions ----

class TFD_Open : public TFunctionDecl {
  KX_CLASS(TFD_Open, TFunctionDecl)

 public:
  TFD_Open() {
    Declare("OPEN",
            "Открыть внешнюю базу данных Kestrovane. Возвращает указатель на открытую базу, который нужно "
            "передавать во все остальные функции данного модуя."_cp,
            {"PATH", "OPENWRITE"});
  }
  void GetResultPhys(TContext*, TParams*, TValuePhys& phys) override { SetKxBPhys(phys); }
  void GetParamPhys(int32_t, std::string_view name, TValuePhys& phys) override {
    if (name == "PATH") SetStringPhys(phys);
    else SetLogicPhys(phys);
  }
  TValue* Execute(TContext* context, TParams* params) override {
    const std::string path = GetParamStr(params, context, "PATH");
    // Without OPENWRITE the database is opened read only.
    const bool writable = GetParamBool(params, context, "OPENWRITE", false);
    std::string diskPath;
    try {
      diskPath = VfsPathToDisk(path);
    } catch (const EKxException& e) {
      throw EScript(e.Message);  // a path the file system cannot map is the script's error
    }
    // The returned atom is the first owner, so the database lives as long as the script keeps this
    // value or a copy of it.
    return new TValueAtom(std::make_unique<TAtomObjectRefKxB>(OpenExternalDB(diskPath, writable)));
  }
};

// The functions that take the database first (parameter KXB).
class TFD_CustomFunction : public TFunctionDecl {
  KX_CLASS(TFD_CustomFunction, TFunctionDecl)

 public:
  void GetParamPhys(int32_t index, std::string_view name, TValuePhys& phys) override {
    if (name == "KXB") SetKxBPhys(phys);
    else GetOwnParamPhys(index, name, phys);
  }
  void GetResultPhys(TContext*, TParams*, TValuePhys& phys) override { SetValuePhys(phys, vpUnknown, {}); }
  TValue* Execute(TContext* context, TParams* params) override {
    // The reference is held for the whole call, so the database outlives whatever the body does.
    TValueRef reference(TParams::EvalParam(params, "KXB", context));
    TExternalDB* database = nullptr;
    // A value that is no atom leaves the pointer null and ends in the same error as an atom
    // without a database.
    if (const TAtomValue* atom = AtomOfValue(reference.get())) {
      if (!atom->InheritsFrom(TAtomObjectRefKxB::Class))
        throw EScript(Format(kExtDBNoReferenceFmt, {Name()}));
      // The InheritsFrom check above is what makes this static_cast valid.
      database = static_cast<const TAtomObjectRefKxB*>(atom)->Database();
    }
    if (database == nullptr) throw EScript(Format(kExtDBNoReferenceFmt, {Name()}));
    try {
      // The order of the handlers matters: script errors leave with their own class, and only
      // other errors are turned into an EScript that carries their message.
      return DoExecute(context, params, *database);
    } catch (const EScriptHidden&) {
      throw;
    } catch (const EScript&) {
      throw;
    } catch (const Exception& e) {
      throw EScript(e.Message);
    }
  }

 protected:
  // Declares the function with KXB in front of its own parameters.
  void DeclareWithKxB(std::string_view name, std::string_view help, std::initializer_list<std::string_view> own) {
    Declare(name, help, {"KXB"});
    // The own parameters follow KXB in the given order, so ACCESS ends up with KXB, BODY.
    for (std::string_view parameter : own) AddParamName(parameter);
  }
  virtual void GetOwnParamPhys(int32_t, std::string_view, TValuePhys& phys) { SetValuePhys(phys, vpUnknown, {}); }
  virtual TValue* DoExecute(TContext* context, TParams* params, TExternalDB& database) = 0;
};

class TFD_OpenReadSession : public TFD_CustomFunction {
  KX_CLASS(TFD_OpenReadSession, TFD_CustomFunction)

 public:
  TFD_OpenReadSession() {
    DeclareWithKxB("OPENREADSESSION",
                   "Открыть сессию чтения. Внимание! Доступ к сессии выполняйте в функции Access()"_cp, {});
  }

 protected:
  TValue* DoExecute(TContext*, TParams*, TExternalDB& database) override {
    database.OpenReadSession();
    return nullptr;
  }
};

class TFD_CLOSEReadSession : public TFD_CustomFunction {
  KX_CLASS(TFD_CLOSEReadSession, TFD_CustomFunction)

 public:
  TFD_CLOSEReadSession() { DeclareWithKxB("CLOSEREADSESSION", "Закрыть сессию чтения."_cp, {}); }

 protected:
  TValue* DoExecute(TContext*, TParams*, TExternalDB& database) override {
    database.CloseReadSession();
    return nullptr;
  }
};

// Runs BODY with the access record pointing at the external database and puts the caller's fields
// back on success and on error alike. Each database keeps the fields it displaced, so ACCESS calls
// on two different databases can be nested: the inner one saves the outer one's fields and returns
// them when it ends.
class TFD_Access : public TFD_CustomFunction {
  KX_CLASS(TFD_Access, TFD_CustomFunction)

 public:
  TFD_Access() {
    DeclareWithKxB("ACCESS",
                   "Исполнение BODY внутри сесии доступа к данным внешней базы. Возвращает результат исполнения "
                   "BODY.Все обращения к данным внешней БД быть обрамлены данной функций, точно так же, как "
                   "TransWrite. В теле данной функции все вызовы модуля DB будут обращены к внешней базе данных."_cp,
                   {"BODY"});
  }
  void GetResultPhys(TContext*, TParams*, TValuePhys& phys) override { SetAnyPhys(phys); }

 protected:
  void GetOwnParamPhys(int32_t, std::string_view, TValuePhys& phys) override { SetAnyPhys(phys); }
  TValue* DoExecute(TContext* context, TParams* params, TExternalDB& database) override {
    // The order is checked before the caller's record is touched: a refused ACCESS inside another one
    // must not overwrite the fields the outer one keeps.
    database.CheckState(TExternalDB::esSession, kExtDBAccessWithoutText);
    auto* record = dynamic_cast<TFuncGetParams*>(context->FindObject(kFuncGetParamsKey));
    // When the context has no record, one is made for this call only; restore removes it, so the
    // DB functions find no record again afterwards.
    const bool added = record == nullptr;
    if (added) {
      record = new TFuncGetParams();
      context->SetObject(kFuncGetParamsKey, record, true);
    }
    // The caller's fields go to the database; the record points at the external database.
    TFuncGetParams& saved = database.SavedParams();
    SwapAccessFields(*record, saved);
    // A fresh reader keeps values cached from the caller's database apart from those of the
    // external one.
    record->Reader = std::make_unique<TCachedReader>();
    record->ObjAddr = TAtomDataAddr::CreateForObject(kRootObjectId);
    // The swap has moved the caller's user into the saved copy, so it is read from there; the body
    // runs as the same user.
    record->User = saved.User;
    record->IDT = kExternalDBCreateIDT;
    record->Engine = nullptr;  // the DB functions work in the external session ACCESS enters
    auto restore = [&] {
      SwapAccessFields(*record, saved);
      // After the swap back, the saved copy holds what the external access used; it is emptied so
      // that nothing of it stays in the database until the next ACCESS.
      saved.Reader.reset();
      saved.ObjAddr.reset();
      saved.Engine = nullptr;
      if (added) context->RemoveObject(kFuncGetParamsKey);
    };

    // Holds the result while access is being closed, so it is released if closing throws.
    TValueRef result;
    try {
      // Stands outside the inner try: if access cannot be opened, there is none to close and only
      // the record has to be restored.
      database.OpenAccess();
      try {
        result.reset(TParams::EvalParam(params, "BODY", context));
      } catch (...) {
        // The reader is cleared while the session is still entered, and only then is access
        // closed. Errors of both steps are logged, so the script sees the error of BODY.
        CleanUpLogged([&] { ClearAccessReader(*record); });
        CleanUpLogged([&] { database.CloseAccess(); });
        throw;
      }
      ClearAccessReader(*record);
      database.CloseAccess();
    } catch (...) {
      restore();
      throw;
    }
    restore();
    return result.release();
  }
};

class TFD_OpenMODIFYSession : public TFD_CustomFunction {
  KX_CLASS(TFD_OpenMODIFYSession, TFD_CustomFunction)

 public:
  TFD_OpenMODIFYSession() {
    DeclareWithKxB("OPENMODIFYSESSION",
                   "Открыть сессию модификации. Внимание! Доступ к сессии выполняйте в функции Access()"_cp, {});
  }

 protected:
  TValue* DoExecute(TContext*, TParams*, TExternalDB& database) override {
    database.OpenModifySession();
    return nullptr;
  }
};

class TFD_CLOSEMODIFYSession : public TFD_CustomFunction {
  KX_CLASS(TFD_CLOSEMODIFYSession, TFD_CustomFunction)

 public:
  TFD_CLOSEMODIFYSession() { DeclareWithKxB("CLOSEMODIFYSESSION", "Закрыть сессию модификации."_cp, {"APPLY"}); }

 protected:
  TValue* DoExecute(TContext* context, TParams* params, TExternalDB& database) override {
    // APPLY is evaluated before the session is checked. Left out, it counts as false and the
    // changes are not applied.
    database.CloseModifySession(GetParamBool(params, context, "APPLY", false));
    return nullptr;
  }
};

// The reverse of ACCESS, usable only inside its body: it leaves the external session, runs its own
// BODY with the caller's fields and then enters the same session again.
class TFD_DeAccess : public TFD_CustomFunction {
  KX_CLASS(TFD_DeAccess, TFD_CustomFunction)

 public:
  TFD_DeAccess() {
    DeclareWithKxB("DEACCESS",
                   "НЕ РЕАЛИЗОВАНО!. Подавление функции access. Вызывать при необходимости доступа к данным "
                   "исходной базы внутри доступа к внешней базе. Позволяет реализовывать в скрипте цельные циклы, "
                   "доступающиеся к двум базам данных"_cp,
                   {"BODY"});
  }
  void GetResultPhys(TContext*, TParams*, TValuePhys& phys) override { SetAnyPhys(phys); }

 protected:
  void GetOwnParamPhys(int32_t, std::string_view, TValuePhys& phys) override { SetAnyPhys(phys); }
  TValue* DoExecute(TContext* context, TParams* params, TExternalDB& database) override {
    // Only in this state does the saved copy hold the caller's fields. A second DEACCESS directly
    // inside the first finds esSuspended and is refused before anything is swapped.
    database.CheckState(TExternalDB::esAccess, kExtDBDeaccessText);
    auto* record = dynamic_cast<TFuncGetParams*>(context->FindObject(kFuncGetParamsKey));
    if (record == nullptr) throw EScript(std::string(kNoDBAccessText));
    // The record gets the caller's own fields that ACCESS kept; they are swapped back afterwards.
    SwapAccessFields(*record, database.SavedParams());
    TValueRef result;
    try {
      database.SuspendAccess();
      try {
        result.reset(TParams::EvalParam(params, "BODY", context));
      } catch (...) {
        // The session is entered again even after an error, because the enclosing ACCESS expects
        // the esAccess state when it closes.
        CleanUpLogged([&] { database.ResumeAccess(); });
        throw;
      }
      database.ResumeAccess();
    } catch (...) {
      // Gives the record the external fields back before the error travels on, since the enclosing
      // ACCESS clears that reader and then swaps once more.
      SwapAccessFields(*record, database.SavedParams());
      throw;
    }
    SwapAccessFields(*record, database.SavedParams());
    return result.release();
  }
};

}  // namespace

// A function class of this unit becomes known to scripts through this list; the shared base
// TFD_CustomFunction is abstract and does not belong in it.
void TFuncUnitExternalDB::RegisterFunctions(TContext* context) {
  RegisterFunctionsOf<TFD_Open, TFD_OpenReadSession, TFD_CLOSEReadSession, TFD_Access, TFD_OpenMODIFYSession,
                      TFD_CLOSEMODIFYSession, TFD_DeAccess>(context);
}

}  // namespace kx
