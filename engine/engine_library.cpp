#include "engine/engine_library.h"

#include "engine/data_engine.h"
#include "engine/dobj_trash.h"
#include "engine/engine_actions.h"
#include "engine/incoming_funcs.h"
#include "engine/modify_wave.h"
#include "engine/outer_list_val.h"
#include "engine/outgoing_funcs.h"
#include "engine/session_context.h"
#include "engine/socket_queries.h"
#include "engine/socket_wave.h"
#include "engine/store_functional.h"
#include "engine/struct_val.h"
#include "engine/transact_error.h"
#include "engine/transaction.h"
#include "engine/value_engine.h"
#include "foundation/errors.h"
#include "foundation/startup.h"
#include "objmodel/engine_services.h"
#include "storage/file_blob_store.h"

namespace kx {

namespace {

// What the object-model core opens through the engine.
class TEngineViewServices : public TValueViewServices {
 public:
  std::unique_ptr<TStructVal> CreateStructById(uint32_t ido) override { return TStructValEx::CreateById(ido); }
  std::unique_ptr<TStructVal> CreateStructByAddr(const TAtomDataAddr& address) override {
    return TStructValEx::CreateByAddr(address);
  }
  std::unique_ptr<TInnerListVal> CreateInnerList() override { return TInnerListVal::CreateEmpty(); }
  std::unique_ptr<TOuterListVal> CreateOuterList(uint32_t idl) override { return std::make_unique<TDataListVal>(idl); }
  std::unique_ptr<TAtomValue> CreateTypeAtom(const TType& type, uint8_t complex) override {
    return kx::CreateTypeAtom(type, complex, nullptr, 0);
  }
  std::unique_ptr<TCustomVal> CreateEmptyValue(TType* type, uint8_t physics) override {
    return CreateEmptyValByPhysics(type, physics);
  }
  // Outside replay: the uniqueness error with copies of both values (quiet; the caller names the
  // attribute). While the journal is re-executed the duplicate is only logged and stored.
  void ListUniqueViolation(const TListVal&, const TAtomValue& key, const TAtomValue& data) override {
    if (ThreadContext && ThreadContext->ReexecMode) {
      WriteValueEngineLog(Format(kListUniqueViolationLogFmt, {key.GetText(), data.GetText()}));
      return;
    }
    throw TTR_List_Unique_Violation(TAtomValue::Clone(&key), TAtomValue::Clone(&data), true);
  }
};

TEngineViewServices gViewServices;

// What the object-model core asks of the session's data engine.
class TEngineDataServices : public TDataEngineServices {
 public:
  TDeclaration* GetDeclaration() override { return SessionDataEngine().GetDeclaration(); }
  void SetMeta(TMetaObj* metaObject, bool owned) override {
    TDataEngine* engine = ThreadContext ? ThreadContext->DataEngine : nullptr;
    if (!engine) {
      if (owned) delete metaObject;
      RaiseKxError(kNoEngineSession);
    }
    engine->SetMeta(metaObject, owned);
  }
  void CreateMetaObject(const uint8_t* bytes, uint32_t length) override {
    SessionDataEngine().CreateMetaObject(bytes, length);
  }
  void InitRootAfterMeta() override { SessionDataEngine().InitRootAfterMeta(); }
  bool IsAttrEntered(const TAttr& attr, TStructVal* object) override { return kx::IsAttrEntered(attr, object); }
};

TEngineDataServices gDataServices;

TKxBlobStoreCustom* SessionBlobStore() { return ThreadContext ? ThreadContext->BlobStore : nullptr; }

// A list write back has changed the list in its modifier, which the modification stores; the changed
// element has its wave (limit and element-level sockets) right away.
void EngineOutListChanged(TOutReverseExec& exec, TListModifier&) {
  if (auto* record = dynamic_cast<TModifyCustom*>(exec.Modification)) ListElementWave(SessionDataEngine(), *record);
}

}  // namespace

void RegisterEngineLibrary(TStartup& startup) {
  startup.Start(
      std::string(kValueEngineLogChannel),
      [] {
        InitValueEngineUnit();
        SetValueViewServices(&gViewServices);
        SetListViewFactory(&MakeEngineListView);
      },
      [] {
        SetListViewFactory(nullptr);
        SetValueViewServices(nullptr);
        DoneValueEngineUnit();
      });
  startup.Start(std::string(kStoreFunctionalLogChannel), InitStoreFunctionalUnit, DoneStoreFunctionalUnit);
  startup.Start(
      std::string(kIncomingFuncsLogChannel),
      [] {
        InitIncomingFuncsUnit();
        SetParamSourceWalker(&EngineParamSourceWalker());
      },
      [] {
        SetParamSourceWalker(nullptr);
        DoneIncomingFuncsUnit();
      });
  startup.Start(std::string(kOutgoingFuncsLogChannel), InitOutgoingFuncsUnit, DoneOutgoingFuncsUnit);
  // The journal's action classes: every engine start puts the real list in place (a test may have
  // registered its own since).
  startup.Start(
      std::string(kTrActionLogChannel),
      [] {
        InitTrActionUnit();
        RegisterTransactionActions(EngineActionClassList());
      },
      DoneTrActionUnit);
  // The data engine's unit also keeps the channel of its trash ("omDObjTrash").
  startup.Start(
      "omDataEngine",
      [] {
        InitDObjTrashUnit();
        SetDataEngineServices(&gDataServices);
        SetSessionBlobStoreSource(&SessionBlobStore);
        SetOutListChanged(&EngineOutListChanged);
        InstallSocketWave();
      },
      [] {
        UninstallSocketWave();
        SetOutListChanged(nullptr);
        SetSessionBlobStoreSource(nullptr);
        SetDataEngineServices(nullptr);
        DoneDObjTrashUnit();
      });
}

}  // namespace kx
