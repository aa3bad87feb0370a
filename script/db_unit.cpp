/*
 * Script functions that read, write, create and delete database objects, run a script body inside
 * a transaction and edit object paths. GET, SET and the transaction functions start from the
 * access record in the context chain, which supplies the current object, the reader, the engine
 * and the user. Changes go as actions to the calling thread's session, so one must exist by then,
 * and a data error raised there reaches the script as a script error. Views read by GET are kept
 * in the record's reader until the enclosing transaction body ends; values already handed out hold
 * their own share.
 */
#include "script/db_unit.h"

#include <cmath>
#include <memory>

#include "engine/engine_actions.h"
#include "engine/list_om_view.h"
#include "engine/session_context.h"
#include "engine/struct_val.h"
#include "engine/transact_error.h"
#include "engine/transaction_engine.h"
#include "engine/tuple_reader.h"
#include "foundation/format.h"
#include "objmodel/declaration.h"
#include "functionals/script_seam.h"
#include "script_runtime/script_param_rec.h"
#include "script/script_kinds.h"
#include "script/script_system.h"
#include "values/atoms.h"
#include "values/path_atoms.h"

namespace kx {

namespace {

// An atomic value view of stored data as the runtime's atom view; owns the value view.
class TDBAtomView : public TOMAtomView {
  KX_CLASS(TDBAtomView, TOMAtomView)

 public:
  explicit TDBAtomView(std::unique_ptr<TAtomVal> view) : view_(std::move(view)) {}
  const TAtomValue* GetAtom() const override { return view_->GetValue(); }

 private:
  std::unique_ptr<TAtomVal> view_;
};

void SetPathPhys(TValuePhys& phys) { SetValuePhys(phys, vpAtom, TAtomPath::StaticClass().Name()); }
void SetAddrPhys(TValuePhys& phys) { SetValuePhys(phys, vpAtom, TAtomDataAddr::StaticClass().Name()); }
// An unknown kind with no class name; GET checks such parameters itself when it runs.
void SetNoPhys(TValuePhys& phys) { SetValuePhys(phys, vpUnknown, {}); }

// The access record in the context chain; none raises the no-access error.
TFuncGetParams& AccessRecord(TContext* context) {
  // A missing record and an object of another class under the key both end in the no-access error.
  auto* record = dynamic_cast<TFuncGetParams*>(context->FindObject(kFuncGetParamsKey));
  if (record == nullptr) throw EScript(std::string(kNoDBAccessText));
  return *record;
}

// Does nothing when the record has no reader or one that is not a TCachedReader.
void ResetReader(TFuncGetParams& record) {
  if (auto* reader = dynamic_cast<TCachedReader*>(record.Reader.get())) reader->Clear();
}

// The calling thread's session, which actions run in; none raises.
TSessionContext& CurrentSession() {
  if (ThreadContext == nullptr) throw EScript(std::string(kNoDBSessionText));
  return *ThreadContext;
}

// Runs the work; a data error becomes a script error with the data error's own text.
template <class Work>
auto WithDataErrors(Work&& work) {
  // Only ETransactError is translated. Other exceptions pass unchanged, script errors among them.
  try {
    return work();
  } catch (const ETransactError& e) {
    throw EScript(e.Message);
  }
}

void ExecuteInSession(TOMDataAction& action) {
  // The session is looked up before the wrapped call, so a missing one raises its own text. The
  // action is passed by reference, which lets a caller read its results afterwards, as CREATE does
  // with the new object's number.
  TSessionContext& session = CurrentSession();
  WithDataErrors([&] { return session.ExecuteAction(action); });
}

// A number parameter truncated toward zero (0 when missing); numbers outside 32 bits are refused.
int32_t TruncatedParam(TParams* params, TContext* context, std::string_view name) {
  // Truncating comes before the range check, so 2147483647.9 becomes 2147483647 and is accepted,
  // and -3.7 becomes -3.
  const long double t = std::trunc(TFunctionDecl::GetParamFloat(params, context, name));
  // The condition is written negated so that NaN, for which both comparisons are false, is refused
  // too. Without the check the cast below would be undefined for such numbers.
  if (!(t >= INT32_MIN && t <= INT32_MAX)) throw EScript(std::string(name) + std::string(kNumberOutOfRangeText));
  return static_cast<int32_t>(t);
}

// OBJADDR, or a copy of the record's current object when it is missing; none when neither is there.
std::unique_ptr<TAtomDataAddr> ObjectParam(TParams* params, TContext* context, const TFuncGetParams& record) {
  std::unique_ptr<TAtomDataAddr> address = TFunctionDecl::GetParamAddr(params, context, "OBJADDR");
  // The current object is cloned because the caller owns the result and SET moves it into an
  // action; the record must keep its own. A zero address given by the script is not replaced by
  // the current object, and the callers refuse it.
  if (!address && record.ObjAddr) address = CloneAtomDataAddr(record.ObjAddr.get());
  return address;
}

std::unique_ptr<TAtomPath> PathParam(TParams* params, TContext* context) {
  std::unique_ptr<TAtomPath> path = TFunctionDecl::GetParamPath(params, context, "PATH");
  // The path belongs to the caller: SET moves it into its action and PATH_CHANGE_IDE alters it in
  // place.
  if (!path) throw EScript(std::string(kNoPathText));
  return path;
}

// The value as a new atom of its own class, or none for nil; a value that is not atomic raises.
std::unique_ptr<TAtomValue> OptionalAtom(TValue* value) {
  // Nil means the parameter was not given and is no error, unlike a value that is present but not
  // atomic.
  if (value == nullptr) return nullptr;
  if (AsAtomValue(value) == nullptr) throw EScript(std::string(kNotAtomValueText));
  return TAtomValue::Clone(AtomOfValue(value));
}

// ---- the functions ----

class TFD_DBFunction : public TFunctionDecl {
  KX_CLASS(TFD_DBFunction, TFunctionDecl)

 public:
  void GetParamPhys(int32_t, std::string_view, TValuePhys& phys) override { SetNoPhys(phys); }
};

class TFD_Get : public TFD_DBFunction {
  KX_CLASS(TFD_Get, TFD_DBFunction)

 public:
  TFD_Get() {
    Declare("GET",
            "Получение значения из базы. По умолчанию идет обращение к объекту в переменной $__curobject."_cp,
            {"PATH", "OBJADDR", "OUTFUNC", "PARAM1", "PARAM2"});
  }
  void GetResultPhys(TContext*, TParams*, TValuePhys& phys) override { SetAnyPhys(phys); }
  // Only PATH has a declared kind. The other parameters stay unknown here and are converted or
  // refused in Execute.
  void GetParamPhys(int32_t, std::string_view name, TValuePhys& phys) override {
    if (name == "PATH") SetPathPhys(phys);
    else SetNoPhys(phys);
  }
  TValue* Execute(TContext* context, TParams* params) override {
    TFuncGetParams& record = AccessRecord(context);
    std::unique_ptr<TAtomPath> path = PathParam(params, context);
    std::unique_ptr<TAtomDataAddr> address = ObjectParam(params, context, record);
    const int32_t outFunc = TruncatedParam(params, context, "OUTFUNC");
    // The parameters of the outgoing functional, when the script gives them.
    TValueRef first(TParams::EvalParam(params, "PARAM1", context));
    TValueRef second(TParams::EvalParam(params, "PARAM2", context));
    std::unique_ptr<TAtomValue> nearValue = OptionalAtom(first.get());
    std::unique_ptr<TAtomValue> farValue = OptionalAtom(second.get());
    // Checked after all parameters have been evaluated, so whatever evaluating PARAM1 and PARAM2
    // does has happened even when there is no object. SET makes this check before it evaluates
    // VALUE.
    if (!address || address->IsZero()) throw EScript(std::string(kNoCurrentObjectText));

    // Called only for its check: without a session the read must not start.
    CurrentSession();
    std::unique_ptr<TCustomVal> view = WithDataErrors([&] {
      std::unique_ptr<TStructValEx> object = TStructValEx::CreateByAddr(*address);
      return ReadValueByPath(*object, *path, outFunc, nearValue.get(), farValue.get());
    });
    // A path that yields no view gives the script nil, not an error.
    if (!view) return nullptr;

    TObject* shared = nullptr;
    bool list = false;
    // An atomic view and a list need different wrappers and different value classes. Ownership
    // passes from the view variable to the wrapper, so release comes first and leaves one owner. A
    // view of any other class stays in the variable, which frees it when the error is raised.
    if (auto* atom = dynamic_cast<TAtomVal*>(view.get())) {
      view.release();
      shared = new TDBAtomView(std::unique_ptr<TAtomVal>(atom));
    } else if (auto* items = dynamic_cast<TListVal*>(view.get())) {
      view.release();
      shared = new TListValOMView(std::unique_ptr<TListVal>(items));
      list = true;
    } else {
      throw EScript(std::string(kUnsupportedReadText));
    }
    // The reader and the value share the view: the value outlives the reader's reset.
    auto holder = std::make_unique<TSharedObj>(shared);
    // The raw pointer stays usable after the holder is moved away. With a cached reader, Keep
    // takes the holder and answers the one to use. Without it the holder stays local and gives up
    // its share when Execute ends, so the value must be built from it before that.
    TSharedObj* kept = holder.get();
    if (auto* reader = dynamic_cast<TCachedReader*>(record.Reader.get())) kept = reader->Keep(std::move(holder));
    // The cast gives both branches of the conditional the common type TValue*.
    TValue* value = list ? static_cast<TValue*>(new TValueListOM(*kept)) : new TValueAtomOM(*kept);
    return value;
  }
};

class TFD_Set : public TFD_DBFunction {
  KX_CLASS(TFD_Set, TFD_DBFunction)

 public:
  TFD_Set() { Declare("SET", "Запись значения в базу."_cp, {"PATH", "VALUE", "OBJADDR", "OUTFUNC"}); }
  // The result is the evaluated VALUE itself, so its kind is any atom.
  void GetResultPhys(TContext*, TParams*, TValuePhys& phys) override { SetAnyAtomPhys(phys); }
  void GetParamPhys(int32_t, std::string_view name, TValuePhys& phys) override {
    if (name == "PATH") SetPathPhys(phys);
    else if (name == "OBJADDR") SetAddrPhys(phys);
    else if (name == "OUTFUNC") SetFloatPhys(phys);
    else SetAnyAtomPhys(phys);
  }
  TValue* Execute(TContext* context, TParams* params) override {
    TFuncGetParams& record = AccessRecord(context);
    std::unique_ptr<TAtomPath> path = PathParam(params, context);
    std::unique_ptr<TAtomDataAddr> address = ObjectParam(params, context, record);
    if (!address || address->IsZero()) throw EScript(std::string(kNoCurrentObjectText));
    TValueRef value(TParams::EvalParam(params, "VALUE", context));
    // A nil VALUE passes this check; only a value that is present and not atomic raises.
    if (value && AsAtomValue(value.get()) == nullptr) throw EScript(std::string(kNotAtomValueText));
    const TAtomValue* atom = AtomOfValue(value.get());
    const int32_t outFunc = TruncatedParam(params, context, "OUTFUNC");

    // The order of the two actions matters. The set action receives a path, bytes and a function
    // number but no address, so the object has to be made the session's current one first.
    TActionDObjSetCurrent current;
    current.Object = std::move(address);
    ExecuteInSession(current);
    TActionSetAtomValue set;
    set.Path = std::move(path);
    // For a nil or empty value no bytes are set, but the action still runs. The bytes are read
    // from the atom inside the evaluated value, which stays alive until the function returns it.
    if (atom != nullptr && !atom->IsEmpty()) set.SetBytes(TAtomValue::GetDataPtr(atom), TAtomValue::GetDataSize(atom));
    set.FuncNumber = outFunc;
    ExecuteInSession(set);
    return value.release();
  }
};

// The body evaluated in the calling context; the reader is reset afterwards, also when it raised.
TValue* EvalBody(TParams* params, TContext* context, TFuncGetParams& record) {
  TValueRef result;
  // The reset is done here, not in the callers, so that the kept views are dropped before
  // TRANSREAD or TRANSWRITE ends its transaction. A result that came from GET remains usable
  // through its own share.
  try {
    result.reset(TParams::EvalParam(params, "BODY", context));
  } catch (...) {
    ResetReader(record);
    throw;
  }
  ResetReader(record);
  return result.release();
}

class TFD_TransRead : public TFD_DBFunction {
  KX_CLASS(TFD_TransRead, TFD_DBFunction)

 public:
  TFD_TransRead() {
    Declare("TRANSREAD", "Исполнение BODY внутри транзакции на чтение. Возвращает результат исполнения BODY."_cp,
            {"BODY"});
  }
  void GetResultPhys(TContext*, TParams*, TValuePhys& phys) override { SetAnyPhys(phys); }
  void GetParamPhys(int32_t, std::string_view, TValuePhys& phys) override { SetAnyPhys(phys); }
  TValue* Execute(TContext* context, TParams* params) override {
    TFuncGetParams& record = AccessRecord(context);
    TTransactionEngine* engine = record.Engine;
    // Without an engine in the record no transaction is begun or ended here: the body runs in the
    // session the host has already opened, and a missing session raises before the body is
    // evaluated.
    if (engine == nullptr) {
      CurrentSession();  // the host's own session
      return EvalBody(params, context, record);
    }
    // Begun outside the try block, so EndRead is not called for a transaction that failed to
    // begin.
    engine->BeginRead(record.User);
    TValueRef result;
    try {
      result.reset(EvalBody(params, context, record));
    } catch (...) {
      // Every exception ends the read, including the one that carries RETURN out of the body, and
      // is then passed on.
      engine->EndRead();
      throw;
    }
    engine->EndRead();
    return result.release();
  }
};

class TFD_TransWrite : public TFD_DBFunction {
  KX_CLASS(TFD_TransWrite, TFD_DBFunction)

 public:
  TFD_TransWrite() {
    Declare("TRANSWRITE", "Исполнение BODY внутри транзакции на запись. Возвращает результат исполнения BODY."_cp,
            {"BODY"});
  }
  void GetResultPhys(TContext*, TParams*, TValuePhys& phys) override { SetAnyPhys(phys); }
  void GetParamPhys(int32_t, std::string_view, TValuePhys& phys) override { SetAnyPhys(phys); }
  TValue* Execute(TContext* context, TParams* params) override {
    TFuncGetParams& record = AccessRecord(context);
    TTransactionEngine* engine = record.Engine;
    if (engine == nullptr) {
      // The same rule as in TRANSREAD: the host's session is required, and keeping or dropping the
      // work is left to the host.
      CurrentSession();
      return EvalBody(params, context, record);
    }
    engine->BeginModify(record.User, false, 0);
    TValueRef result;
    try {
      // The flag given to EndModify decides the outcome: true keeps the body's changes, false
      // drops them. The handler for RETURN must stand before the general one, or leaving the body
      // by RETURN would count as a failure. Both rethrow, so the caller still sees the RETURN or
      // the error.
      result.reset(EvalBody(params, context, record));
    } catch (const EScriptReturn&) {
      engine->EndModify(true);  // RETURN keeps the body's work
      throw;
    } catch (...) {
      engine->EndModify(false);
      throw;
    }
    // Stands outside the try block, so an error raised while finishing does not lead to a second
    // EndModify. The result is still held by its reference then and is released with it.
    engine->EndModify(true);
    return result.release();
  }
};

class TFD_CreateObject : public TFD_DBFunction {
  KX_CLASS(TFD_CreateObject, TFD_DBFunction)

 public:
  TFD_CreateObject() { Declare("CREATE", "Создание нового объекта"_cp, {"IDT"}); }
  void GetResultPhys(TContext*, TParams*, TValuePhys& phys) override { SetAddrPhys(phys); }
  void GetParamPhys(int32_t, std::string_view, TValuePhys& phys) override { SetFloatPhys(phys); }
  TValue* Execute(TContext* context, TParams* params) override {
    // This evaluation only tells whether IDT was given. When it is nil, the type comes from the
    // access record, which is needed in that case alone; with IDT given, CREATE works without a
    // record.
    TValueRef given(TParams::EvalParam(params, "IDT", context));
    int32_t idt = 0;
    if (given) idt = TruncatedParam(params, context, "IDT");
    else idt = AccessRecord(context).IDT;
    // The check follows truncation, so an IDT of 0.9 becomes 0 and raises. An explicit 0 raises
    // too and does not fall back to the record's type.
    if (idt <= 0) throw EScript(std::string(kNoTypeText));
    TActionCreateNewObject create;
    create.IDT = idt;
    ExecuteInSession(create);
    // The new object's number is read from the action, so this must follow its execution.
    return new TValueAtom(TAtomDataAddr::CreateForObject(create.IDO));
  }
};

class TFD_SuperObjectAddr : public TFD_DBFunction {
  KX_CLASS(TFD_SuperObjectAddr, TFD_DBFunction)

 public:
  TFD_SuperObjectAddr() { Declare("SUPEROBJ", "Адрес суперобъекта. "_cp, {}); }
  void GetResultPhys(TContext*, TParams*, TValuePhys& phys) override { SetAddrPhys(phys); }
  // The superobject is object number 1. The address is built without a session or an access
  // record.
  TValue* Execute(TContext*, TParams*) override { return new TValueAtom(TAtomDataAddr::CreateForObject(1)); }
};

class TFD_isReexec : public TFD_DBFunction {
  KX_CLASS(TFD_isReexec, TFD_DBFunction)

 public:
  TFD_isReexec() { Declare("ISREEXEC", "Флаг переисполнения транзакций."_cp, {}); }
  void GetResultPhys(TContext*, TParams*, TValuePhys& phys) override { SetLogicPhys(phys); }
  TValue* Execute(TContext*, TParams*) override {
    // Without a session the answer is false, not an error.
    const bool reexec = ThreadContext != nullptr && ThreadContext->ReexecMode != 0;
    return new TValueAtom(std::make_unique<TAtomLogic>(reexec));
  }
};

class TFD_CurObject : public TFD_DBFunction {
  KX_CLASS(TFD_CurObject, TFD_DBFunction)

 public:
  TFD_CurObject() {
    Declare("___CURO",
            "Устаревшая функция!!!! Текущий объект. Можно использовать и с двумя подчеркиваниями без префикса db::."_cp,
            {});
  }
  void GetResultPhys(TContext*, TParams*, TValuePhys& phys) override { SetAddrPhys(phys); }
  TValue* Execute(TContext* context, TParams*) override {
    // The variable is found in the context chain under its prefixed name. When it is absent the
    // result is nil; otherwise the caller gets its own reference, and the variable keeps its
    // value.
    std::string key(kVarsPrefix);
    key += kCurObjectVariable;
    auto* holder = dynamic_cast<TVarValueHolder*>(context->FindObject(key));
    return holder ? TValue::AddRef(holder->Value()) : nullptr;
  }
};

class TFD_PATH_CHANGE_IDE : public TFD_DBFunction {
  KX_CLASS(TFD_PATH_CHANGE_IDE, TFD_DBFunction)

 public:
  TFD_PATH_CHANGE_IDE() {
    Declare("PATH_CHANGE_IDE", "Замена IDE в адресе объекта. Возвращает копию пути с произведеной заменой."_cp,
            {"PATH", "IDE", "PATHPOS"});
  }
  void GetResultPhys(TContext*, TParams*, TValuePhys& phys) override { SetPathPhys(phys); }
  void GetParamPhys(int32_t, std::string_view name, TValuePhys& phys) override {
    if (name == "PATH") SetPathPhys(phys);
    else SetFloatPhys(phys);
  }
  TValue* Execute(TContext* context, TParams* params) override {
    std::unique_ptr<TAtomPath> path = PathParam(params, context);
    const int32_t ide = GetParamInt(params, context, "IDE");
    int32_t position = GetParamInt(params, context, "PATHPOS");
    // Positions count from 1, and 0 stands for the last element: in a path of 3 elements, 0
    // becomes 3, while 4 raises. An empty path raises for every position, because 0 then stays 0
    // and fails the lower bound.
    if (position == 0) position = path->GetCount();
    if (position < 1 || position > path->GetCount())
      throw EScript(Format(kPathPosOutsideFmt, {position, path->GetCount()}));
    // Replaces the element in the function's own path, which is then returned. A negative IDE
    // wraps to unsigned, so -1 is stored as 4294967295.
    path->SetIndex(position, static_cast<uint32_t>(ide));
    return new TValueAtom(std::move(path));
  }
};

class TFD_DELETE_OBJECT : public TFD_DBFunction {
  KX_CLASS(TFD_DELETE_OBJECT, TFD_DBFunction)

 public:
  TFD_DELETE_OBJECT() { Declare("DELETE", "Удаление объекта. "_cp, {"ADDR"}); }
  void GetResultPhys(TContext*, TParams*, TValuePhys& phys) override { SetLogicPhys(phys); }
  void GetParamPhys(int32_t, std::string_view, TValuePhys& phys) override { SetAddrPhys(phys); }
  TValue* Execute(TContext* context, TParams* params) override {
    std::unique_ptr<TAtomDataAddr> address = GetParamAddr(params, context, "ADDR");
    // Unlike GET and SET, a missing address does not fall back to the current object, so a
    // forgotten argument cannot delete it.
    if (!address || address->IsZero()) throw EScript(std::string(kNoObjectAddrText));
    TActionDObjDelete remove;
    remove.Object = std::move(address);
    ExecuteInSession(remove);
    // False is never returned: a deletion that fails raises in the line above.
    return new TValueAtom(std::make_unique<TAtomLogic>(true));
  }
};

class TFD_MetaGUID : public TFD_DBFunction {
  KX_CLASS(TFD_MetaGUID, TFD_DBFunction)

 public:
  TFD_MetaGUID() { Declare("METAGUID", "GUID метаданных исполнения."_cp, {}); }
  void GetResultPhys(TContext*, TParams*, TValuePhys& phys) override { SetStringPhys(phys); }
  TValue* Execute(TContext*, TParams*) override {
    // A missing session raises, but a session without a data engine, or an engine without a
    // declaration, gives an empty string.
    TDataEngine* engine = CurrentSession().DataEngine;
    TDeclaration* declaration = engine ? engine->GetDeclaration() : nullptr;
    return new TValueAtom(std::make_unique<TAtomString>(declaration ? declaration->MetaUID : std::string()));
  }
};

}  // namespace

// A new function class must be added to this list to become known to scripts. Each one is made
// without arguments and declares its name and parameters in its constructor.
void TFuncUnitDB::RegisterFunctions(TContext* context) {
  RegisterFunctionsOf<TFD_Get, TFD_Set, TFD_TransRead, TFD_TransWrite, TFD_CreateObject, TFD_SuperObjectAddr,
                      TFD_isReexec, TFD_CurObject, TFD_PATH_CHANGE_IDE, TFD_DELETE_OBJECT, TFD_MetaGUID>(context);
}

}  // namespace kx
