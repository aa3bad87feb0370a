/*
 * Runs modification sessions over the current declaration and keeps what is derived from it in
 * step. Alter pairs BeginAlteration with EndAlteration; the outermost pair holds the global
 * metadata lock, and its end either recalculates and saves, or rolls back through ReloadFrom.
 * Replacing the declaration, in ReloadFrom, SetMetaRef or AttachMetaObj, first waits for the
 * keeper's save, then sets the CID counter anew and goes through Recalculate, which signals, fills
 * the cached properties and runs the type plugins. Session depth, keeper and metadata reference
 * are shared through Alteration_.
 */
#include "construction/meta_constructor.h"

#include "construction/virtual_meta.h"

#include <atomic>
#include <exception>

#include "construction/memory_decl_keeper.h"
#include "foundation/errors.h"
#include "foundation/format.h"
#include "foundation/sys_log.h"
#include "foundation/utilities.h"
#include "objmodel/declaration.h"
#include "objmodel/meta_decl_keeper.h"
#include "objmodel/meta_obj.h"
#include "objmodel/type_plugins.h"
#include "platform/clock.h"

namespace kx {

namespace {

std::atomic<TSysLog*> gConstructorLog{nullptr};

const std::string kRule(62, '-');

// The failure being handled, written to the channel before the roll back (which may fail itself).
void LogCurrentFailure(std::string_view where) {
  // Rethrowing recovers the type of the current exception, so this must be called from inside a
  // catch block; with no exception in flight the bare throw ends the program.
  try {
    throw;
  } catch (const std::exception& e) {
    MetaConstructorLog(std::string(where) + ": " + e.what());
  } catch (...) {
    MetaConstructorLog(std::string(where) + ": unknown failure");
  }
}

// Keeps the low 32 bits, so the count wraps after about 49.7 days; an unsigned difference of two
// counts stays right across one wrap.
uint32_t TickCount() { return static_cast<uint32_t>(platform::Clock().TickMs()); }

// The local time in the short date and long time form of the platform's locale.
std::string NowText() {
  const platform::LocalDateTime t = platform::Clock().Now();
  // Only the hour goes unpadded: 9, 7 and 4 give "9:07:04".
  return Format("%.2d.%.2d.%.4d %d:%.2d:%.2d", {t.day, t.month, t.year, t.hour, t.minute, t.second});
}

}  // namespace

void InitMetaConstructorUnit() {
  if (!gConstructorLog.load()) gConstructorLog = new TSysLog(std::string(kMetaConstructorLogChannel));
  SetMetaConstructorFactory([]() -> TOMMetaConstructor* {
    return new TMetaConstructor(TMetaConstructorParams::CreateFromConfig());
  });
}

void DoneMetaConstructorUnit() {
  SetMetaConstructorFactory(nullptr);
  // The pointer is cleared before the channel is freed, so later log calls find null and drop
  // their text.
  delete gConstructorLog.exchange(nullptr);
}

void MetaConstructorLog(std::string_view text) {
  if (TSysLog* log = gConstructorLog.load()) log->Write(text);
}

// ---- construction ----

TMetaConstructor::TMetaConstructor(std::unique_ptr<TMetaConstructorParams> params)
    : Params_(params ? std::move(params) : TMetaConstructorParams::CreateDefault()),
      Alteration_(std::make_unique<TMetaStructAlteration>(nullptr)) {
  // Reads Params_, not params, which the initialiser list has already emptied.
  Alteration_->AssignOrders = !Params_->Idvlock;
}

TMetaConstructor::~TMetaConstructor() {
  if (Alteration_->AlterationDeep > 0) {
    // Freed inside a session: the lock must not outlive it, or the keeper's save thread waits forever.
    MetaConstructorLog("~TMetaConstructor: открытая сессия модификации метаданных"_cp);
    // The lock is taken once per session however deep it nests, so a depth of 3 also needs just
    // one unlock.
    Alteration_->AlterationDeep = 0;
    GlobalMetadataLock().unlock();
  }
  try {
    WaitSaved();
  } catch (const std::exception& e) {
    MetaConstructorLog(e.what());
  }
  // The signals belong to the component and go with it.
  Alteration_.reset();
  Params_.reset();
}

TTypes& TMetaConstructor::GetTypes() const { return SessionDeclaration().Types(); }

bool TMetaConstructor::IsSaving() {
  TCustomMetaDeclKeeper* keeper = GetKeeper();
  if (!keeper) RaiseAlgorithmError("IsSaving: нет хранителя метаданных"_cp);
  return keeper->IsSaving();
}

void TMetaConstructor::WaitSaved() {
  if (TCustomMetaDeclKeeper* keeper = GetKeeper()) kx::WaitSaved(*keeper);
}

void TMetaConstructor::SetMetaRef(TMetaObjectRef* reference) {
  WaitSaved();  // the keeper's thread may still be writing the declaration the old reference frees
  Alteration_->SetMetaRef(reference);
  // New conglomerates number on from the highest CID of the declaration now reached, not from the
  // counter of the one before (a fresh constructor's 0 would hand out CIDs the entities carry already).
  Alteration_->InitCIDCounter();
  // Sent last, so that subscribers already see the new reference and CID counter.
  NotifyReplaced();
}

void TMetaConstructor::AttachMetaObj(TMetaObj* metaObject, bool owns) {
  // Without a reference this step already sends OnReplaced once; a changed declaration below sends
  // it again.
  if (!GetMetaRef()) SetMetaRef(new TMetaObjectRef(nullptr, false));
  TMetaObjectRef* reference = GetMetaRef();
  WaitSaved();
  const TDeclaration* before = reference->GetDeclaration();
  reference->SetMetaObj(metaObject);
  reference->SetOwnsMetaObj(owns);
  // Compares addresses, not contents: another metadata object holding the same declaration is
  // attached without a signal.
  if (reference->GetDeclaration() == before) return;
  Alteration_->InitCIDCounter();
  // Whoever keeps entities of the previous declaration learns that it is gone.
  NotifyReplaced();
}

TDeclaration& TMetaConstructor::SessionDeclaration() const {
  TDeclaration* declaration = GetDeclaration();
  if (!declaration) RaiseKxError(kNoDeclarationForSession);
  return *declaration;
}

// ---- the session ----

void TMetaConstructor::BeginAlteration() {
  TMetaStructAlteration& a = *Alteration_;
  // Fetched before the count goes up, so a missing declaration raises with the depth unchanged.
  TDeclaration& declaration = SessionDeclaration();
  if (++a.AlterationDeep != 1) return;
  bool locked = false;
  try {
    // The wait must precede the lock: the keeper's save thread needs the same lock, so waiting
    // while holding it might never end.
    if (a.Keeper) {
      kx::WaitSaved(*a.Keeper);
    } else {
      auto copy = std::make_unique<TMemoryDeclKeeper>();
      // Taken before the stamping below, so a roll back also restores the old MetaUID, MetaVersion
      // and LastChange.
      copy->Save(declaration);
      SessionCopy_ = std::move(copy);
    }
    // CalcCachedProps skips a declaration marked valid, so without this the end of the session
    // would keep stale cached values.
    declaration.CacheValid = false;
    BeginTick = TickCount();
    GlobalMetadataLock().lock();
    locked = true;
    declaration.MetaUID = NewGUIDString();
    declaration.MetaVersion += 1;
    declaration.LastChange = NowText();
  } catch (...) {
    if (locked) GlobalMetadataLock().unlock();
    SessionCopy_.reset();
    a.AlterationDeep = 0;
    throw;
  }
}

void TMetaConstructor::EndAlteration(bool apply) {
  TMetaStructAlteration& a = *Alteration_;
  if (a.AlterationDeep == 0) RaiseKxError(kExtraAlterationEnd);
  // With two levels open, an inner call with apply false only takes the depth from 2 to 1; the
  // outermost call decides.
  if (--a.AlterationDeep > 0) return;
  // The destructor runs on return and on a raise, after any RollBack, so the lock and the
  // in-memory copy last through the reload.
  struct TLeave {
    TMetaConstructor& owner;
    ~TLeave() {
      owner.SessionCopy_.reset();
      GlobalMetadataLock().unlock();
    }
  } leave{*this};
  if (a.ActivityLockDeep > 0) MetaConstructorLog(kActivityStillLocked);
  if (!apply) {
    RollBack();
    return;
  }
  try {
    EndTick = TickCount();
    ReportConsistency();
    // Comes before the save, so that changes made by subscribers and plugins are in the
    // declaration handed to the keeper.
    Recalculate();
    if (a.Keeper) SaveDeclaration(*a.Keeper, SessionDeclaration(), false);
  } catch (...) {
    LogCurrentFailure("EndAlteration");
    RollBack();
    throw;
  }
}

void TMetaConstructor::RollBack() {
  if (TCustomMetaDeclKeeper* keeper = GetKeeper()) ReloadFrom(*keeper, true);
  else if (SessionCopy_) ReloadFrom(*SessionCopy_, true);
}

void TMetaConstructor::ReportConsistency() {
  const TDeclaration* declaration = GetDeclaration();
  if (!declaration) return;
  int32_t count = 0;
  // This pass supplies the count, because the heading must precede the details and is left out at
  // 0. Findings are only logged; the session is still applied.
  declaration->Check(false, count);
  if (count == 0) return;
  MetaConstructorLog("");
  MetaConstructorLog(kRule);
  MetaConstructorLog("INF    : сессия изменения метаданных завершена"_cp);
  MetaConstructorLog("DANGER : метаданные в некорректном состоянии ... "_cp);
  MetaConstructorLog(std::string("ERROR  : найдены несоответствия в картах размещений сущностей в количестве = "_cp) +
                     std::to_string(count));
  declaration->Check(true, count);
  MetaConstructorLog(kRule);
}

// ---- reload and recalculation ----

void TMetaConstructor::Reload(bool rolledBack) {
  TCustomMetaDeclKeeper* keeper = GetKeeper();
  if (!keeper) RaiseAlgorithmError("Reload: нет хранителя метаданных"_cp);
  ReloadFrom(*keeper, rolledBack);
}

void TMetaConstructor::ReloadFrom(TCustomMetaDeclKeeper& keeper, bool rolledBack) {
  WaitSaved();
  TDeclaration* declaration = nullptr;
  {
    // In a roll back the session still holds this lock, so it has to be one that the same thread
    // can take again.
    std::lock_guard lock(GlobalMetadataLock());
    std::unique_ptr<TDeclaration> loaded = LoadDeclaration(keeper);
    // Having no reference leads through SetMetaRef, which sends OnReplaced before the loaded
    // declaration is in place.
    if (!GetMetaRef()) SetMetaRef(TMetaObjectRef::CreateWithDeclaration(nullptr, true, true));
    else if (!GetMetaRef()->GetMetaObj()) GetMetaRef()->SetMetaObj(new TMetaObj(nullptr, true));
    TMetaObj& metaObject = *GetMetaRef()->GetMetaObj();
    // The loaded declaration belongs to nobody else: the metadata object owns it from now on, also
    // when a subscriber of its change signal raises.
    declaration = loaded.release();
    try {
      metaObject.SetDeclaration(declaration);
    } catch (...) {
      metaObject.SetOwnsDeclaration(true);
      throw;
    }
    metaObject.SetOwnsDeclaration(true);
  }
  declaration->CacheValid = false;
  Alteration_->InitCIDCounter();
  if (rolledBack) NotifyRolledBack();
  else NotifyReplaced();
  // In a roll back the depth is already 0, so a session opened here would start inside the one
  // being closed; true writes the UID directly instead.
  EnsureTaskUID(true);
}

void TMetaConstructor::Recalculate() {
  OnChanged->Emit(nullptr);
  CalcCachedProps(true);
  RunTypePlugins(true);
}

void TMetaConstructor::NotifyReplaced() {
  OnReplaced->Emit(nullptr);
  Recalculate();
}

void TMetaConstructor::NotifyRolledBack() {
  OnRolledBack->Emit(nullptr);
  Recalculate();
  RunTypePlugins(true);
}

void TMetaConstructor::RunTypePlugins(bool noCreate) {
  if (!GetDeclaration() || !TypePluginClassesStarted()) return;
  const TClassList& classes = TypePluginClasses();
  for (int32_t i = 0; i < classes.GetCount(); ++i) {
    // Each plugin lives for one turn of the loop and is freed even when BindType raises. A class
    // that is no type plugin stops the run, with the earlier ones already bound.
    std::unique_ptr<TObject> made(classes.GetItem(i).CreatePlain());
    auto* plugin = dynamic_cast<TCustomTypePlugin*>(made.get());
    if (!plugin) RaiseKxError(kInvalidEntityCast);
    plugin->BindType(*this, noCreate);
  }
}

void TMetaConstructor::EnsureTaskUID(bool inSession) {
  TDeclaration* declaration = GetDeclaration();
  if (!declaration || !declaration->TaskUID.empty()) return;
  if (inSession) {
    declaration->TaskUID = NewGUIDString();
    return;
  }
  Alter([&] { SessionDeclaration().TaskUID = NewGUIDString(); });
}

void TMetaConstructor::Alter(const std::function<void()>& work) {
  BeginAlteration();
  try {
    work();
  } catch (...) {
    // In a nested Alter this closes just the inner level; the exception passed on makes the outer
    // Alter roll back the whole session.
    EndAlteration(false);
    throw;
  }
  // Kept outside the try block: an EndAlteration that raises has already counted its level down,
  // and the handler would close one too many.
  EndAlteration(true);
}

// ---- operations built elsewhere ----

void TMetaConstructor::DeleteType(int32_t IDT) {
  TVType bound(this, false, std::make_unique<TTypeAddr>(IDT));
  bound.Delete();
}

void TMetaConstructor::UpdateType(int32_t IDT, const TTypeProps& props) { Alteration().SetTypeProps(IDT, props); }

std::unique_ptr<TSocketAddr> TMetaConstructor::CreateSocket(int32_t IDT, int32_t IDA, const TSocketProps& props) {
  const TType& type = *GetDeclaration()->GetType(IDT);
  std::unique_ptr<TSocketAddr> address;
  // With 2 sockets on IDA in the type and 5 in a descendant, the new one gets number 6, which is
  // free in both.
  Alteration().CreateSocket(IDT, IDA, 1 + Alteration().MaxSocketCount(type, IDA), &address, props);
  return address;
}

void TMetaConstructor::UpdateSocket(int32_t IDT, int32_t IDA, const TSocketProps& props, int32_t IDS) {
  Alteration().SetSocketProps(IDT, IDA, props, IDS);
}

}  // namespace kx
