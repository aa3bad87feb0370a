/*
 * Holds the server half of a session: a data-source group made in the constructor, then a seance
 * and bound variables added on opening. DoOpen registers the message endpoint, checks the user if
 * no IDO was set, and connects seance, variables and group; DoClose takes back the endpoint and
 * the variables' transport, while the destructor lets go of group and seance. A thread-local slot
 * names the current session, and one factory slot shared by the process serves HandleMessage, so
 * the factory must be installed before a setting is requested.
 */
#include "scenario/server_session.h"

#include "engine/data_starter.h"
#include "engine/om_users.h"
#include "engine/transaction_engine.h"
#include "foundation/errors.h"
#include "foundation/obj_maker.h"
#include "foundation/sys_log.h"
#include "objmodel/om_entities.h"
#include "scenario/client_application.h"
#include "scenario/sc_seance.h"
#include "scenario/sc_variables.h"
#include "scenario/srv_data_source.h"
#include "scenario/transport.h"

namespace kx {

namespace {

thread_local TServerSession* tCurrentServerSession = nullptr;

// Being a local static, the slot is built on first use, so it is ready even for a caller that runs
// during static initialisation.
TServerSettingFactory& ServerSettingFactorySlot() {
  static TServerSettingFactory factory;
  return factory;
}

// One read block of the engine around the check; the password goes nowhere else.
TUserLogin CheckLoginInReadBlock(TTransactionEngine& engine, const TUserLoginInfo& login) {
  engine.BeginRead(0);
  TUserLogin answer;
  try {
    answer = CheckUserLogin(login.UserName, login.Password);
  } catch (...) {
    // The read block is closed on the failing path too; otherwise an exception from the check
    // would leave it open in the engine.
    engine.EndRead();
    throw;
  }
  engine.EndRead();
  return answer;
}

}  // namespace

TServerSettingFactory SetServerSettingFactory(TServerSettingFactory factory) {
  // After the swap the parameter holds the previous factory, which the caller gets back and can
  // install again later.
  std::swap(ServerSettingFactorySlot(), factory);
  return factory;
}

TServerSession* GetCurrentServerSession() { return tCurrentServerSession; }
void SetCurrentServerSession(TServerSession* session) { tCurrentServerSession = session; }

TServerSession::TServerSession(platform::TComponent* owner) : TCustomSession(owner) {
  tCurrentServerSession = this;
  SetGroup(new TDSSrvGroup(nullptr));
}

TServerSession::~TServerSession() {
  // A modification still open when the session ends was never confirmed: it ends without being applied
  // while the seance is still there (a new object it made is deleted), rather than staying in the store.
  DiscardOpenModifications();
  // Another session may have become current since, and its entry must stay.
  if (tCurrentServerSession == this) tCurrentServerSession = nullptr;
  // The group's data sources may still hold the seance open: they go first.
  SetGroup(nullptr);
  seance_.reset();
}

void TServerSession::DiscardOpenModifications() {
  TDSSrvGroup* group = Group() ? GetDSGroup() : nullptr;
  if (!group || !seance_) return;
  // Data sources are numbered from 1, so the last number equals the count.
  for (int32_t number = 1; number <= group->GetCount(); ++number) {
    auto* source = dynamic_cast<TSrvDataSource*>(group->GetDataSource(number));
    if (!source || source->GetModifyType() == dmtNone) continue;
    // Caught for each source separately: one failure does not keep the others from ending, and no
    // exception of this kind leaves the destructor that calls this method.
    try {
      source->EndModify(false, false);
    } catch (const std::exception& error) {
      TSysLog::WriteTo(kServerSessionChannel, error.what());
    }
  }
}

TDSSrvGroup* TServerSession::GetDSGroup() const { return static_cast<TDSSrvGroup*>(Group()); }

void TServerSession::DoOpen() {
  TCustomSession::DoOpen();
  TCustomTransport* transport = Application() ? Application()->Transport() : nullptr;
  if (transport) {
    transport->RegisterHandler(kServerSessionEndpoint, [this](int32_t command, TObjMaker& request, TObjMaker* reply) {
      HandleMessage(command, request, reply);
    });
    endpointRegistered_ = true;
  }
  // TServerApplication sets the IDO beforehand, so the check runs here only for a session that got
  // none, or got 0.
  if (userIDO_ == 0) AuthorizeUser();
  if (TTransactionEngine* engine = GetTransactionEngine()) {
    // Without an engine, a session whose IDO was set beforehand still opens, but has no seance.
    // The group gets a plain pointer; seance_ keeps ownership and must outlive the group's use of
    // it.
    seance_ = std::make_unique<TSCSeance>(*engine, static_cast<int32_t>(userIDO_));
    GetDSGroup()->SetSeance(seance_.get());
  }
  GetDSGroup()->SetGlobalVars(&Variables());
  BindGlobalVariables();
}

void TServerSession::AuthorizeUser() {
  TTransactionEngine* engine = GetTransactionEngine();
  // Without a running engine nobody can be checked: the login is refused like a wrong one.
  const TUserLogin answer = engine ? CheckLoginInReadBlock(*engine, LoginInfo()) : TUserLogin{};
  if (!answer.Found) RaiseKxError(kAuthorizationFailed);
  userIDO_ = answer.IDO;
}

void TServerSession::BindGlobalVariables() {
  TSCVarList& variables = Variables();
  TDistributedMaker& maker = variables.Maker();
  maker.SetRemoteName(kClientGlobalVarsEndpoint);
  maker.SetLocalName(kServerGlobalVarsEndpoint);
  // The names and the transport are set before Flush at the end, which sends the collected
  // variables through them.
  maker.SetTransport(Application() ? Application()->Transport() : nullptr);
  TOMGlobal& model = GetOMGlobal();
  TOMCustomVar* variable = nullptr;
  // The walk starts from null, and NextVar moves the pointer on until it returns false.
  while (model.NextVar(variable)) {
    if (!variable->InheritsFrom(TOMGlobalVar::StaticClass())) continue;
    const TOMVarAddr& address = variable->GetAddr();
    // Variables already held are skipped, so opening again does not add a second entry for the
    // same address.
    if (!variables.Contains(address)) variables.Add(std::make_unique<TOMVarAddr>(address.VarID));
  }
  variables.Flush();
}

void TServerSession::DoClose() {
  TCustomSession::DoClose();
  Variables().Maker().SetTransport(nullptr);
  TCustomTransport* transport = Application() ? Application()->Transport() : nullptr;
  if (endpointRegistered_ && transport) {
    // The flag is cleared first, so a second close does not unregister the endpoint again.
    endpointRegistered_ = false;
    transport->UnregisterHandler(kServerSessionEndpoint);
  }
}

void TServerSession::HandleMessage(int32_t command, TObjMaker& request, TObjMaker*) {
  if (command != kSrvSessionCreateSetting) return;
  const TCell* number = request.FindCell(1);
  // Type and size are both checked before GetInt reads the field, so a missing field, another type
  // or an integer not 4 bytes long ends in the same error.
  if (!number || GetCellType(number) != CELL_INT || GetCellDataSize(number) != 4) RaiseKxError(kSettingNumberMissing);
  const TServerSettingFactory& factory = ServerSettingFactorySlot();
  if (!factory) RaiseKxError(kNoServerSettingFactory);
  TCustomTransport* transport = Application() ? Application()->Transport() : nullptr;
  // The twin is owned by the session as its owner component.
  factory(*this, request.GetInt(1), transport);
}

void RegisterServerSessionFactory() {
  SetServerSessionFactory([](TClientApplication&) -> TCustomSession* { return new TServerSession(nullptr); });
  // Clears the slot of the calling thread only; other threads keep theirs.
  tCurrentServerSession = nullptr;
}

void UnregisterServerSessionFactory() { SetServerSessionFactory(nullptr); }

}  // namespace kx
