// The real metadata constructor at engine start: the data starter makes it through the maker the library
// installs, with the flags of section "meta" (IdvSavePosition given set once the store holds objects),
// and runs the local designer start over it on the personal service in a temporary working folder. Also
// the seam operations the object model calls, and the commit hook that makes a commit wait for a pending
// save of the metadata.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "construction/construction_library.h"
#include "construction/constructor_params.h"
#include "construction/tests/constructor_test_support.h"
#include "construction/tests/error_utf8.h"
#include "construction/tests/model_changes.h"
#include "construction/tests/start_constructor.h"
#include "construction/tests/starter_bench.h"
#include "engine/data_starter.h"
#include "engine/engine_actions.h"
#include "engine/engine_library.h"
#include "engine/session_context.h"
#include "engine/tests/view_actions.h"
#include "engine/tests/view_session.h"
#include "engine/transaction_engine.h"
#include "foundation/config.h"
#include "foundation/errors.h"
#include "foundation/startup.h"
#include "foundation/tests/log_capture.h"
#include "functionals/functionals_library.h"
#include "objmodel/func_manager.h"
#include "objmodel/meta_files.h"
#include "objmodel/meta_obj.h"
#include "objmodel/type_plugins.h"
#include "platform/codepage.h"
#include "storage/service_factory.h"
#include "values/kx_image.h"

namespace kx::testing {
namespace {

int TypesWithGUID(const TDeclaration& declaration, std::string_view guid) {
  int found = 0;
  for (int32_t idt = 1; idt <= declaration.Types().GetCount(); ++idt) {
    const TType* type = declaration.GetType(idt);
    if (type && !type->Deleted && type->GUID == guid) ++found;
  }
  return found;
}

// The data starter over the personal service (the bench's default) in a temporary working folder.
using StarterWithConstructor = StarterBench;

TEST_F(StarterWithConstructor, TheLibraryInstallsTheMakerAndTheCommitHook) {
  SetMetaConstructorMaker(libraryMaker);
  libraryMaker = SetMetaConstructorMaker(nullptr);
  ASSERT_TRUE(libraryMaker);
  for (const TMetaConstructorStartParams params : {TMetaConstructorStartParams{true, false}, {false, true}}) {
    std::unique_ptr<TOMMetaConstructor> made(libraryMaker(params));
    auto* real = dynamic_cast<TMetaConstructor*>(made.get());
    ASSERT_NE(real, nullptr);
    EXPECT_EQ(real->Params().Idvlock, params.Idvlock);
    EXPECT_EQ(real->Params().IdvSavePosition, params.IdvSavePosition);
  }
  TCommitHook hook = SetCommitHook(nullptr);
  EXPECT_TRUE(hook);
  SetCommitHook(hook);
  startup.EndAll();
  EXPECT_FALSE(SetMetaConstructorMaker(nullptr));
  EXPECT_FALSE(SetCommitHook(nullptr));
}

TEST_F(StarterWithConstructor, DesignerStartWithoutAFileSavesReloadsAndKeepsTheStandardDeclaration) {
  ASSERT_FALSE(std::filesystem::exists(LocalFile()));
  starter.Start(kStarterModeLocal, kDesignerSubmode, 3);
  TStartConstructor& constructor = Constructor();
  EXPECT_EQ(GetMetaConstructor(), &constructor);
  EXPECT_EQ(constructor.GetKeeper(), starter.MetaKeeper.get());
  EXPECT_FALSE(constructor.Params().Idvlock);
  EXPECT_TRUE(constructor.Params().IdvSavePosition);
  const TDeclaration& running = *constructor.GetDeclaration();
  // The engine runs over the constructor's declaration, which has its system entities and the
  // constructor's version: nothing to upgrade.
  EXPECT_EQ(GetTransactionEngine()->GetDeclaration(), &running);
  EXPECT_EQ(running.ConstructorVersion, kConstructorVersion);
  EXPECT_EQ(constructor.UpgradeCalls, 1);
  EXPECT_EQ(TypesWithGUID(running, kUsersTypeGUID), 1);
  EXPECT_NE(running.GetType(30)->FindAttrByGUID(kCurrentUserAttrGUID), nullptr);
  EXPECT_EQ(GetTransactionEngine()->GetMetaVersion(), running.MetaUID);
  EXPECT_EQ(Lines("Метаданные: модификация-"_cp), 1);
  const std::string uid = running.MetaUID;
  starter.Stop();
  EXPECT_EQ(GetMetaConstructor(), nullptr);

  // After the stop the file holds what the engine ran with.
  std::unique_ptr<TDeclaration> saved = TFileMetaDeclKeeper(LocalFile()).Load();
  EXPECT_EQ(saved->MetaUID, uid);
  EXPECT_EQ(saved->ConstructorVersion, kConstructorVersion);
  EXPECT_EQ(TypesWithGUID(*saved, kUsersTypeGUID), 1);

  // A second start finds everything in place: no second users class.
  starter.Start(kStarterModeLocal, kDesignerSubmode, 3);
  EXPECT_EQ(TypesWithGUID(*Constructor().GetDeclaration(), kUsersTypeGUID), 1);
  EXPECT_EQ(Constructor().GetDeclaration()->ConstructorVersion, kConstructorVersion);
}

// Consecutive IDVs are for a store without values: once it holds objects, their values live at the
// attributes' positions, and the constructor is given IdvSavePosition whatever the setting says.
TEST_F(StarterWithConstructor, IdvSavePositionIsGivenSetOnceTheStoreHoldsObjects) {
  Configure("[meta]\r\nIdvSavePosition=false\r\n");
  starter.Start(kStarterModeLocal, kDesignerSubmode, 3);
  EXPECT_FALSE(Constructor().Params().IdvSavePosition);
  EXPECT_EQ(Lines(kIdvPositionForced), 0);
  // The start made the built-in users: the store now holds objects.
  ASSERT_GT(GetTransactionEngine()->GetLastId(), 0);
  starter.Stop();

  starter.Start(kStarterModeLocal, kDesignerSubmode, 3);
  EXPECT_TRUE(Constructor().Params().IdvSavePosition);
  EXPECT_FALSE(Constructor().Params().Idvlock);
  EXPECT_EQ(GetMetaConstructor(), starter.Constructor());
  EXPECT_EQ(Constructor().GetKeeper(), starter.MetaKeeper.get());
  EXPECT_EQ(Lines(kIdvPositionForced), 1);
  starter.Stop();

  // The setting itself asking for positions: nothing to say.
  Configure("[meta]\r\nIdvSavePosition=true\r\nIdvlock=true\r\n");
  starter.Start(kStarterModeLocal, kDesignerSubmode, 3);
  EXPECT_TRUE(Constructor().Params().IdvSavePosition);
  EXPECT_TRUE(Constructor().Params().Idvlock);
  EXPECT_EQ(Lines(kIdvPositionForced), 1);
}

// ---- the seam of the object model ----

class RealConstructorSeam : public ConstructorBench {
 protected:
  RealConstructorSeam() {
    TFuncManager::Instance().RegisterStandardClasses();
    BindFunctionalsMembers(TFuncManager::Instance());
  }
  ~RealConstructorSeam() override { TFuncManager::Instance().Clear(); }
};

// Every operation the object model calls on the global constructor is built: none raises "Не
// реализовано" (other refusals are answers).
TEST_F(RealConstructorSeam, NoSeamOperationRaisesNotBuilt) {
  Load(kModelChangeBase);
  constructor->Alter([&] {
    constructor->CreateRelation(true, Type(kChangePerson), 0, nullptr, 0, nullptr, 1, 0, rkSingle, "Работники"_cp,
                                "Работодатель"_cp, Type(kChangeFirm));
  });
  constructor->Alter([&] {
    TSocketProps props;
    props.Init(skMain, 0, false, false, false, nullptr, nullptr, 0, 0, svOut, false);
    constructor->CreateSocket(kChangePerson, kChangeName, props);
  });
  TOMMetaConstructor& seam = *constructor;
  const TAttr& forward = *Type(kChangePerson).FindAttrByName("Работодатель"_cp);
  const TAttr& name = *Type(kChangePerson).GetAttr(kChangeName);
  std::vector<std::string> notBuilt;
  auto check = [&](const char* operation, const std::function<void()>& call) {
    try {
      call();
    } catch (const std::exception& e) {
      if (IsNotBuiltError(e)) notBuilt.push_back(operation);
    }
  };
  // Readers first: a session that fails reloads the declaration and the entities above go with it.
  check("GetRelRole/IsBackwardAttr/GetRelKind/GetMultiplicity/HasRelation", [&] {
    EXPECT_EQ(seam.GetRelRole(forward), kRelRoleBase);
    seam.IsBackwardAttr(forward);
    EXPECT_EQ(seam.GetRelKind(forward), rkSingle);
    seam.GetMultiplicity(forward);
    EXPECT_TRUE(seam.HasRelation(forward));
  });
  check("GetOppositeIDAByIDT", [&] { seam.GetOppositeIDAByIDT(kChangePerson, forward.IDA); });
  check("GetOppositeAttr", [&] { seam.GetOppositeAttr(kChangePerson, forward); });
  const TSocket* socket = name.Sockets().GetSocket(1);
  ASSERT_NE(socket, nullptr);
  check("SetOutFuncLinkBits", [&] { seam.SetOutFuncLinkBits(kChangePerson, name, *const_cast<TSocket*>(socket)); });
  check("GetSocketFarEnd", [&] { seam.GetSocketFarEnd(kChangePerson, name, *socket); });
  check("CreateSocketMetaRoute", [&] { seam.CreateSocketMetaRoute(Type(kChangePerson), name, *socket); });
  check("GetSortingBaseAttr", [&] { seam.GetSortingBaseAttr(kChangePerson, forward); });
  check("GetSortingKeyAttr", [&] { seam.GetSortingKeyAttr(kChangePerson, forward); });
  check("FindSorting", [&] {
    TSortingInfo sorting;
    seam.FindSorting(kChangeFirm, forward, &name, nullptr, sorting);
  });
  check("GetMetaRouteText", [&] { seam.GetMetaRouteText(Type(kChangePerson), *TMetaRoute::CreateTo(kChangeName, 0, 0, false)); });
  check("CurrentDeclaration", [&] { EXPECT_EQ(seam.CurrentDeclaration(), &Decl()); });
  check("BeginAlteration/EndAlteration", [&] {
    seam.BeginAlteration();
    seam.EndAlteration(false);
  });
  check("CalcDeclarationCache", [&] { seam.CalcDeclarationCache(*BuildDeclaration(kModelChangeBase)); });
  check("GetKeeper/SetKeeper", [&] { seam.SetKeeper(seam.GetKeeper()); });
  check("GetMetaRef/AttachMetaObj", [&] { seam.AttachMetaObj(seam.GetMetaRef()->GetMetaObj(), true); });
  check("Reload", [&] { seam.Reload(false); });
  check("WaitSaved", [&] { seam.WaitSaved(); });
  check("RunTypePlugins", [&] { seam.RunTypePlugins(true); });
  check("EnsureSystemEntities", [&] { seam.EnsureSystemEntities(); });
  check("OptimizeSockets", [&] { seam.OptimizeSockets(); });
  check("CreateStandardDeclaration", [&] { EXPECT_NE(seam.CreateStandardDeclaration(), nullptr); });
  check("CreateTypeWithGUID", [&] {
    constructor->Alter([&] { seam.CreateTypeWithGUID("Новый"_cp, "{00000000-0000-0000-0000-000000000001}", 31, tkClass); });
  });
  const int32_t made = Decl().Types().FindByName("Новый"_cp) ? Decl().Types().FindByName("Новый"_cp)->IDT : 0;
  check("DeleteType", [&] { constructor->Alter([&] { seam.DeleteType(made); }); });
  check("AlterSocket", [&] { constructor->Alter([&] { seam.AlterSocket(kChangeEmployee, kChangeName, 1, 0, 1); }); });
  check("DeleteSocket", [&] { constructor->Alter([&] { seam.DeleteSocket(kChangePerson, kChangeName, 1); }); });
  check("DeleteAttr", [&] { constructor->Alter([&] { seam.DeleteAttr(kChangePerson, kChangeContacts); }); });
  EXPECT_EQ(notBuilt, std::vector<std::string>{});
}

// A declaration of the constructor's own version: the upgrade has nothing to do and opens no session.
TEST_F(RealConstructorSeam, UpgradeOfACurrentDeclarationIsBuiltAndChangesNothing) {
  Load(kModelChangeBase);
  TOMMetaConstructor& seam = *constructor;
  ASSERT_EQ(Decl().ConstructorVersion, kConstructorVersion);
  const std::string uid = Decl().MetaUID;
  seam.UpgradeMetadata();
  EXPECT_EQ(Decl().MetaUID, uid);
}

// ---- the commit hook ----

// A constructor whose keeper holds its saves until someone waits, published as the global one, and a
// transaction engine over its metadata on the enterprise service.
class CommitAfterSession : public ConstructorBench {
 protected:
  CommitAfterSession() {
    RegisterEngineLibrary(startup);
    TFuncManager::Instance().RegisterStandardClasses();
    BindFunctionalsMembers(TFuncManager::Instance());
    view_actions::RegisterViewActions();
    Load(kModelChangeBase);
    signals.reset();
    constructor.reset();
    held = std::make_unique<THeldSaveKeeper>(FileName());
    MakeConstructor(held.get());
    constructor->Reload(false);
    published = std::make_unique<TScopedMetaConstructor>(constructor.get());
    engine = MakeEnterpriseDataEngine(platform::Utf8ToCp1251(tmp.File("base")));
    engine->SetMeta(constructor->GetMetaRef()->GetMetaObj(), false);
    EXPECT_TRUE(engine->Start(false, false, true, false));
  }
  ~CommitAfterSession() override {
    engine->ObjService->Stop(TServiceStop::Plain);
    engine.reset();
    published.reset();
    SetCommitHook(previousHook);
    signals.reset();
    constructor.reset();
    TFuncManager::Instance().Clear();
  }
  // A new attribute of Персона in an applied session: its save stays pending.
  int32_t AddAttribute(std::string_view attrName) {
    constructor->Alter([&] { constructor->CreateSimpleAttr(kChangePerson, attrName, 0, 0, *constructor->GetTypes().GetStringType()); });
    return Type(kChangePerson).FindAttrByName(attrName)->IDA;
  }
  // A person with the text in the attribute, committed.
  void CommitValue(int32_t ida, const std::string& text) {
    engine->BeginModify(1);
    try {
      auto create = std::make_unique<TActionCreateNewObject>();
      create->IDT = kChangePerson;
      ASSERT_TRUE(ThreadContext->ExecuteAction(*create));
      TAtomString atom(text);
      ASSERT_TRUE(ThreadContext->ExecuteAction(*view_actions::SetAction(create->IDO, ida, &atom)));
    } catch (...) {
      engine->EndModify(false);
      throw;
    }
    engine->EndModify(true);
  }
  std::string StoredUID() {
    std::string uid;
    TFileMetaDeclKeeper(FileName()).GetStoredMetaUID(uid);
    return uid;
  }

  TStartup startup;
  std::unique_ptr<THeldSaveKeeper> held;
  std::unique_ptr<TScopedMetaConstructor> published;
  std::unique_ptr<TTransactionEngine> engine;
  TCommitHook previousHook = SetCommitHook(WaitForPendingMetadataSave);
};

TEST_F(CommitAfterSession, ACommitWaitsForThePendingSaveOfItsAttribute) {
  const int32_t ida = AddAttribute("Примечание"_cp);
  ASSERT_TRUE(held->IsSaving());
  ASSERT_NE(StoredUID(), Decl().MetaUID);
  CommitValue(ida, "first");
  // The value is committed only with its attribute in the file.
  EXPECT_FALSE(held->IsSaving());
  EXPECT_EQ(StoredUID(), Decl().MetaUID);
  EXPECT_NE(TFileMetaDeclKeeper(FileName()).Load()->GetType(kChangePerson)->FindAttrByName("Примечание"_cp), nullptr);
  // Nothing pending: a commit neither waits nor saves.
  const int32_t lastId = engine->GetLastId();
  CommitValue(ida, "second");
  EXPECT_GT(engine->GetLastId(), lastId);
  EXPECT_EQ(held->Abandoned, 0);
}

TEST_F(CommitAfterSession, WithoutTheHookTheSaveStaysPendingPastTheCommit) {
  SetCommitHook(nullptr);
  const int32_t ida = AddAttribute("Примечание"_cp);
  CommitValue(ida, "first");
  EXPECT_TRUE(held->IsSaving());
  EXPECT_NE(StoredUID(), Decl().MetaUID);
}

TEST_F(CommitAfterSession, AHookThatRaisesRefusesTheCommit) {
  const int32_t ida = AddAttribute("Примечание"_cp);
  const int32_t lastId = engine->GetLastId();
  const uint32_t lastTransaction = engine->ObjService->GetLastTransactionID();
  SetCommitHook([] { RaiseKxError("метаданные не сохранены"_cp); });
  EXPECT_THROW(CommitValue(ida, "lost"), EKxException);
  EXPECT_EQ(engine->GetLastId(), lastId);
  EXPECT_EQ(engine->ObjService->GetLastTransactionID(), lastTransaction);
  EXPECT_EQ(ThreadContext, nullptr);
  // The engine goes on: the next commit passes.
  SetCommitHook(WaitForPendingMetadataSave);
  CommitValue(ida, "kept");
  EXPECT_GT(engine->GetLastId(), lastId);
}

// A save that failed or was cancelled leaves no save pending: the commit tries it once more, and is
// refused when the file still does not hold the declaration.
TEST_F(CommitAfterSession, ASaveThatFailedIsTriedAgainBeforeTheCommit) {
  TLogCapture log;
  const int32_t ida = AddAttribute("Примечание"_cp);
  held->FailingSaves = 1;
  CommitValue(ida, "first");
  EXPECT_EQ(held->FailingSaves, 0);
  EXPECT_EQ(StoredUID(), Decl().MetaUID);
  EXPECT_NE(TFileMetaDeclKeeper(FileName()).Load()->GetType(kChangePerson)->FindAttrByName("Примечание"_cp), nullptr);
  int retried = 0;
  for (const std::string& line : log.Get()) retried += line.find("сохранение повторяется перед фиксацией") != std::string::npos;
  EXPECT_EQ(retried, 1);
}

TEST_F(CommitAfterSession, ACancelledSaveIsTriedAgainBeforeTheCommit) {
  const int32_t ida = AddAttribute("Примечание"_cp);
  held->CancelSave();
  ASSERT_FALSE(held->IsSaving());
  ASSERT_NE(StoredUID(), Decl().MetaUID);
  CommitValue(ida, "first");
  EXPECT_EQ(held->Abandoned, 1);
  EXPECT_EQ(StoredUID(), Decl().MetaUID);
}

TEST_F(CommitAfterSession, ACommitIsRefusedWhileTheFileDoesNotHoldItsAttribute) {
  const int32_t ida = AddAttribute("Примечание"_cp);
  const int32_t lastId = engine->GetLastId();
  const uint32_t lastTransaction = engine->ObjService->GetLastTransactionID();
  held->FailingSaves = 2;
  const std::string error = ErrorOf([&] { CommitValue(ida, "lost"); });
  EXPECT_NE(error.find("фиксация значений отклонена"), std::string::npos) << error;
  EXPECT_NE(error.find(ToUtf8(Decl().MetaUID)), std::string::npos) << error;
  EXPECT_EQ(engine->GetLastId(), lastId);
  EXPECT_EQ(engine->ObjService->GetLastTransactionID(), lastTransaction);
  // Once the file can be written, the next commit passes with its attribute saved.
  CommitValue(ida, "kept");
  EXPECT_GT(engine->GetLastId(), lastId);
  EXPECT_EQ(StoredUID(), Decl().MetaUID);
}

}  // namespace
}  // namespace kx::testing
