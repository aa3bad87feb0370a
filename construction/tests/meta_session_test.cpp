// The metadata modification session of the constructor: nesting, stamping, the consistency report, the
// applied end with its failures and the lock, roll backs from the file keeper and from the in-memory
// copy of a constructor without a keeper, reloads, the task UID, and the outward model's bracket.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "construction/tests/constructor_test_support.h"
#include "construction/tests/error_utf8.h"
#include "foundation/errors.h"
#include "objmodel/om_entities.h"

namespace kx::testing {
namespace {

// A plugin that raises the next time it runs after the flag is set (the recalculation of an applied end
// runs it).
bool gFailPlugin = false;
// Raises one error during a recalculation, at the moment a test chooses by setting gFailPlugin. It
// is registered only by the tests that need a failing end.
class TFailingTypePlugin : public TCustomTypePlugin {
  KX_CLASS(TFailingTypePlugin, TCustomTypePlugin)
 public:
  void BindType(TOMMetaConstructor&, bool) override {
    if (!gFailPlugin) return;
    // The flag is cleared before raising, so the plugin fails once. The roll back that follows
    // recalculates too and runs the plugin again, and a second error there would hide the
    // behaviour under test.
    gFailPlugin = false;
    RaiseKxError("plugin failed");
  }
};

// Every test starts from a loaded declaration. Rename changes the name of type 32 directly without
// opening a session, so each test has to bracket it itself.
class MetaSession : public ConstructorBench {
 protected:
  MetaSession() { Load(); }
  // A test that ends before the plugin has run would otherwise leave the flag set for the next
  // one.
  ~MetaSession() override { gFailPlugin = false; }
  void Rename(const char* utf8) { Type(32).name = FromUtf8(utf8); }
  std::string Name32() const { return ToUtf8(Type(32).name); }
};

// Begin (B), end with apply (A) or without (D), a change between the two begins.
struct TNesting {
  const char* Steps;
  // Whether the renaming is expected to survive, both in memory and in the saved declaration.
  bool Kept;
  std::vector<std::string> Signals;
};

TEST_F(MetaSession, OnlyTheOutermostEndDecides) {
  // In "BBDA" the inner level ends without applying and the outer one applies, so the change is
  // kept. In "BBAD" the inner apply counts for nothing, because the outer end rolls back. The last
  // two rows are the same outcomes without nesting.
  const TNesting cases[] = {
      {"BBDA", true, {"changed"}},
      {"BBAD", false, {"rolled back", "changed"}},
      {"BA", true, {"changed"}},
      {"BD", false, {"rolled back", "changed"}},
  };
  for (const TNesting& c : cases) {
    SCOPED_TRACE(c.Steps);
    // Loading again gives each case the original name and an unused list of signals, whatever the
    // case before it did.
    Load();
    const int32_t version = Decl().MetaVersion;
    bool changed = false;
    for (const char* step = c.Steps; *step; ++step) {
      if (*step == 'B') {
        constructor->BeginAlteration();
        // The change is made once, right after the first begin, so in the nested cases it belongs
        // to the outer level and the inner one opens on an already changed declaration.
        if (!changed) Rename("Клиент");
        changed = true;
      } else {
        constructor->EndAlteration(*step == 'A');
      }
    }
    EXPECT_EQ(constructor->Alteration().AlterationDeep, 0);
    EXPECT_EQ(Name32(), c.Kept ? "Клиент" : "Персона");
    // One applied session raises the version by exactly one, however many levels it had. A roll
    // back returns it to the starting number.
    EXPECT_EQ(Decl().MetaVersion, c.Kept ? version + 1 : version);
    EXPECT_EQ(ToUtf8(Saved()->GetType(32)->name), c.Kept ? "Клиент" : "Персона");
    EXPECT_EQ(signals->Events, c.Signals);
    EXPECT_TRUE(LockFree());
  }
}

TEST_F(MetaSession, AnEndWithoutABeginRaisesAndChangesNothing) {
  const std::string uid = Decl().MetaUID;
  // A surplus end is refused for both ways of ending, before the depth goes below 0 and before
  // anything is stamped, signalled or locked.
  EXPECT_EQ(ErrorOf([&] { constructor->EndAlteration(true); }),
            "Лишнее закрытие сесии модификации метаданных (AlterationDeep = 0)");
  EXPECT_EQ(ErrorOf([&] { constructor->EndAlteration(false); }),
            "Лишнее закрытие сесии модификации метаданных (AlterationDeep = 0)");
  EXPECT_EQ(constructor->Alteration().AlterationDeep, 0);
  EXPECT_EQ(Decl().MetaUID, uid);
  EXPECT_TRUE(signals->Events.empty());
  EXPECT_TRUE(LockFree());
}

TEST_F(MetaSession, TheSessionGuardRaisesOutsideASession) {
  TMetaStructAlteration& a = constructor->Alteration();
  // CheckSession raises when no session is open, while IsSessionOpen answers the same question
  // without raising.
  EXPECT_EQ(ErrorOf([&] { a.CheckSession(); }),
            "Сесиия модификации метаданных должна быть открыта (not hvAlteration)");
  constructor->BeginAlteration();
  EXPECT_NO_THROW(a.CheckSession());
  EXPECT_TRUE(a.IsSessionOpen());
  constructor->EndAlteration(true);
  EXPECT_FALSE(a.IsSessionOpen());
}

TEST_F(MetaSession, TheOutermostBeginStampsTheDeclarationAndARollBackRestoresIt) {
  const std::string uid = Decl().MetaUID;
  const int32_t version = Decl().MetaVersion;
  constructor->BeginAlteration();
  const std::string first = Decl().MetaUID;
  EXPECT_NE(first, uid);
  EXPECT_EQ(first.size(), 38u);  // a braced GUID text
  // The stamp is set at the begin, not at the end, so the declaration carries its new version and
  // UID while the session is still open.
  EXPECT_EQ(Decl().MetaVersion, version + 1);
  EXPECT_EQ(Decl().LastChange, "07.03.2026 9:05:04");
  constructor->BeginAlteration();  // an inner level stamps nothing
  EXPECT_EQ(Decl().MetaUID, first);
  EXPECT_EQ(Decl().MetaVersion, version + 1);
  // Two begins need two ends. The first only leaves the inner level, and the second applies the
  // session and saves.
  constructor->EndAlteration(true);
  constructor->EndAlteration(true);
  EXPECT_EQ(Saved()->MetaUID, first);

  // A roll back restores the values of the last applied session.
  clock.Advance(3600 * 1000);
  constructor->BeginAlteration();
  EXPECT_EQ(constructor->BeginTick, 3600u * 1000);
  // The second session stamps version + 2 over the applied version + 1. The roll back has to
  // return to version + 1, the state after the last applied session, and not to the version the
  // test started with.
  EXPECT_EQ(Decl().MetaVersion, version + 2);
  EXPECT_EQ(Decl().LastChange, "07.03.2026 10:05:04");
  constructor->EndAlteration(false);
  EXPECT_EQ(Decl().MetaUID, first);
  EXPECT_EQ(Decl().MetaVersion, version + 1);
  EXPECT_EQ(Decl().LastChange, "07.03.2026 9:05:04");
}

TEST_F(MetaSession, ASoundDeclarationWritesNoReport) {
  TLogCapture log;
  constructor->BeginAlteration();
  constructor->EndAlteration(true);
  // rfind with position 0 matches only at the start of the line, so it works as a prefix test:
  // npos means the line does not begin with the constructor's tag.
  for (const std::string& line : log.Get()) EXPECT_EQ(line.rfind("omMetaConstructor", 0), std::string::npos) << line;
}

TEST_F(MetaSession, ADamagedDeclarationIsReportedAndStillSaved) {
  TDeclFixture damaged(std::string(kSmallModel) + "bad-ida Сотрудник.Должность 12\n");
  // Take().release() gives up the damaged declaration and the first flag makes the reference its
  // owner, so it does not depend on damaged any more.
  constructor->SetMetaRef(TMetaObjectRef::CreateWithDeclaration(damaged.Take().release(), true, true));
  TLogCapture log;
  constructor->BeginAlteration();
  constructor->EndAlteration(true);
  const std::string rule(62, '-');
  const std::vector<std::string> expected = {
      "omMetaConstructor: ",
      "omMetaConstructor: " + rule,
      "omMetaConstructor: INF    : сессия изменения метаданных завершена",
      "omMetaConstructor: DANGER : метаданные в некорректном состоянии ... ",
      "omMetaConstructor: ERROR  : найдены несоответствия в картах размещений сущностей в количестве = 1",
      "omDeclaration: ERROR: несоответствие индекса атрибута name=Сотрудник.Должность IDT=33 pos=7 IDA=12",
      "omDeclaration: проверка завершена ... количество ошибок 1 ",
      "omMetaConstructor: " + rule,
  };
  // The whole log is compared, so the order matters: the details of omDeclaration come after the
  // constructor's summary and before the closing rule.
  EXPECT_EQ(log.Get(), expected);
  // The check reports and does not stop the session. The saved UID equals the one stamped at this
  // begin, so the damaged declaration was written.
  EXPECT_EQ(Saved()->MetaUID, Decl().MetaUID);
}

TEST_F(MetaSession, AStillLockedActivityIsLoggedAndTheSessionGoesOn) {
  TLogCapture log;
  constructor->BeginAlteration();
  // Setting the depth by hand stands for a lock that was taken in the session and not given back.
  constructor->Alteration().ActivityLockDeep = 1;
  constructor->EndAlteration(true);
  EXPECT_EQ(log.Get(), std::vector<std::string>{
                           "omMetaConstructor: ERROR: автоматический расчет активности остался заблокированным"});
  EXPECT_EQ(Saved()->MetaUID, Decl().MetaUID);
}

TEST_F(MetaSession, AFailureInTheAppliedEndRollsBackAndPassesOn) {
  TypePluginClasses().Register<TFailingTypePlugin>();
  // Taken before the begin, because opening the session stamps a new UID that the roll back then
  // has to discard.
  const std::string savedUID = Saved()->MetaUID;
  constructor->BeginAlteration();
  Rename("Клиент");
  gFailPlugin = true;
  // The error reaches the caller only after the session has cleaned up: depth 0, lock released,
  // old name and UID back. The saved declaration still carries the old UID as well.
  EXPECT_EQ(ErrorOf([&] { constructor->EndAlteration(true); }), "plugin failed");
  EXPECT_EQ(constructor->Alteration().AlterationDeep, 0);
  EXPECT_TRUE(LockFree());
  EXPECT_EQ(Name32(), "Персона");
  EXPECT_EQ(Decl().MetaUID, savedUID);
  EXPECT_EQ(Saved()->MetaUID, savedUID);
  // The first recalculation failed; the roll back's own ran after it.
  EXPECT_EQ(signals->Events, (std::vector<std::string>{"changed", "rolled back", "changed"}));
  // The constructor goes on working.
  constructor->BeginAlteration();
  Rename("Клиент");
  // The plugin is still registered but its flag is down, so this time the recalculation passes and
  // the change is saved.
  constructor->EndAlteration(true);
  EXPECT_EQ(ToUtf8(Saved()->GetType(32)->name), "Клиент");
}

TEST_F(MetaSession, AnOpenSessionKeepsTheSaveThreadOut) {
  EXPECT_TRUE(LockFree());
  constructor->BeginAlteration();
  EXPECT_FALSE(LockFree());
  constructor->BeginAlteration();
  constructor->EndAlteration(true);
  // The lock belongs to the whole session, so ending the inner level must not release it.
  // Otherwise the save thread could read a declaration that is still being changed.
  EXPECT_FALSE(LockFree());
  constructor->EndAlteration(true);
  EXPECT_TRUE(LockFree());
}

TEST_F(MetaSession, FreeingTheConstructorInsideASessionLeavesTheLock) {
  constructor->BeginAlteration();
  signals.reset();
  // No end is called for the open session, so releasing the lock falls to the destruction of the
  // constructor. A lock left behind would block saving for good.
  constructor.reset();
  EXPECT_TRUE(LockFree());
}

TEST_F(MetaSession, ASessionNeedsADeclaration) {
  MakeConstructor(nullptr);
  // The refused begin has to undo itself: no later end will come, so neither a depth of 1 nor a
  // held lock may remain.
  EXPECT_EQ(ErrorOf([&] { constructor->BeginAlteration(); }), "Нет текущей декларации метаданных");
  EXPECT_EQ(constructor->Alteration().AlterationDeep, 0);
  EXPECT_TRUE(LockFree());
}

TEST_F(MetaSession, TheBeginWaitsForThePendingSaveSoARollBackKeepsTheAppliedSession) {
  THeldSaveKeeper held(FileName());
  constructor->SetKeeper(&held);
  constructor->BeginAlteration();  // A
  Rename("Клиент");
  constructor->EndAlteration(true);
  EXPECT_TRUE(held.IsSaving());  // A's save is handed over, not yet written
  // This begin has to wait until A has been written. A roll back reloads from the file, so if B
  // started earlier, its roll back would read the state before A and lose an applied change.
  constructor->BeginAlteration();  // B
  Rename("Поставщик");
  constructor->EndAlteration(false);
  // Waiting must mean writing the save out. Dropping it would also empty the queue but lose A.
  EXPECT_EQ(held.Abandoned, 0);
  EXPECT_EQ(Name32(), "Клиент");
  // The held keeper is local to this test while the constructor is a member of the fixture, so the
  // constructor has to go first.
  constructor.reset();
  // After a restart the file holds A.
  MakeConstructor(keeper.get());
  constructor->Reload(false);
  EXPECT_EQ(Name32(), "Клиент");
}

TEST_F(MetaSession, AConstructorWithoutAKeeperAppliesInMemory) {
  MakeConstructor(nullptr);
  constructor->SetMetaRef(TMetaObjectRef::CreateWithDeclaration(BuildDeclaration(kSmallModel).release(), true, true));
  TDeclaration* declaration = constructor->GetDeclaration();
  // Setting the reference raises signals of its own. They are cleared so that the final comparison
  // sees only those of the session.
  signals->Events.clear();
  constructor->BeginAlteration();
  Rename("Клиент");
  constructor->EndAlteration(true);
  EXPECT_EQ(constructor->GetDeclaration(), declaration);  // kept, not reloaded
  EXPECT_EQ(Name32(), "Клиент");
  EXPECT_EQ(Decl().MetaVersion, 1);
  EXPECT_EQ(signals->Events, std::vector<std::string>{"changed"});
}

TEST_F(MetaSession, AConstructorWithoutAKeeperRollsBackToItsCopy) {
  MakeConstructor(nullptr);
  auto declaration = BuildDeclaration(kSmallModel);
  declaration->TaskUID = "{task}";
  declaration->MetaUID = "{before}";
  // Not owned, as the constructor computing another declaration's cached properties holds it.
  constructor->SetMetaRef(TMetaObjectRef::CreateWithDeclaration(declaration.get(), false, true));
  signals->Events.clear();
  constructor->BeginAlteration();
  Rename("Клиент");
  // A second type is changed as well, to show that the whole declaration is restored and not only
  // the renamed type.
  Decl().GetType(33)->Deleted = true;
  constructor->EndAlteration(false);
  EXPECT_EQ(Name32(), "Персона");
  EXPECT_FALSE(Decl().GetType(33)->Deleted);
  // The begin replaced this UID with a new one, so finding "{before}" again shows that the copy
  // was taken before the stamping.
  EXPECT_EQ(Decl().MetaUID, "{before}");
  EXPECT_EQ(Decl().MetaVersion, 0);
  EXPECT_EQ(Decl().TaskUID, "{task}");
  EXPECT_EQ(signals->Events, (std::vector<std::string>{"rolled back", "changed"}));

  // A failure in the applied end restores the copy too.
  TypePluginClasses().Register<TFailingTypePlugin>();
  constructor->BeginAlteration();
  Rename("Клиент");
  gFailPlugin = true;
  // With no file to reload, the failed end has to fall back on the same in-memory copy as a plain
  // roll back, and the error still reaches the caller.
  EXPECT_EQ(ErrorOf([&] { constructor->EndAlteration(true); }), "plugin failed");
  EXPECT_EQ(Name32(), "Персона");
  EXPECT_TRUE(LockFree());
}

TEST_F(MetaSession, AReloadReplacesTheDeclarationAndGivesItATaskUID) {
  TDeclaration* before = constructor->GetDeclaration();
  ASSERT_EQ(Saved()->TaskUID, "");
  constructor->Reload(false);
  EXPECT_NE(constructor->GetDeclaration(), before);
  EXPECT_EQ(signals->Events, (std::vector<std::string>{"replaced", "changed"}));
  // The loaded declaration had no task UID, so the reload generates one. It stays in memory only:
  // no session is opened, the version remains 0 and the saved declaration still has an empty one.
  EXPECT_EQ(Decl().TaskUID.size(), 38u);
  EXPECT_EQ(Decl().MetaVersion, 0);  // in no session of its own
  EXPECT_EQ(Saved()->TaskUID, "");
  // The argument marks the reload as a roll back, so listeners receive "rolled back" where the
  // first reload sent "replaced".
  constructor->Reload(true);
  EXPECT_EQ(signals->Events,
            (std::vector<std::string>{"replaced", "changed", "rolled back", "changed"}));
}

TEST_F(MetaSession, EnsureTaskUIDOpensASessionOnlyWhenItSetsOne) {
  const std::string task = Decl().TaskUID;  // set by the reload
  // A UID is already present, so nothing may happen: no new version, no signal.
  constructor->EnsureTaskUID(false);
  EXPECT_EQ(Decl().TaskUID, task);
  EXPECT_EQ(Decl().MetaVersion, 0);
  EXPECT_TRUE(signals->Events.empty());
  Decl().TaskUID.clear();
  constructor->EnsureTaskUID(false);
  EXPECT_EQ(Decl().TaskUID.size(), 38u);
  // The version rises to 1 because the missing UID was set inside a session, and applying that
  // session also saved it.
  EXPECT_EQ(Decl().MetaVersion, 1);
  EXPECT_EQ(Saved()->TaskUID, Decl().TaskUID);
}

TEST_F(MetaSession, AttachingAMetadataObjectReplacesTheDeclaration) {
  auto shared = std::make_unique<TMetaObj>(BuildDeclaration(kSmallModel).release(), true);
  // The second argument says whether the constructor owns the metadata object. With false it has
  // to survive the constructor, and with true, further down, the raw pointer from new is handed
  // over.
  constructor->AttachMetaObj(shared.get(), false);
  EXPECT_EQ(constructor->GetDeclaration(), shared->GetDeclaration());
  EXPECT_EQ(signals->Events, (std::vector<std::string>{"replaced", "changed"}));
  constructor.reset();  // not owned: the metadata object stays
  EXPECT_NE(shared->GetDeclaration(), nullptr);

  MakeConstructor(nullptr);
  constructor->AttachMetaObj(new TMetaObj(BuildDeclaration(kSmallModel).release(), true), true);
  ASSERT_NE(constructor->GetMetaRef(), nullptr);
  EXPECT_TRUE(constructor->GetMetaRef()->OwnsMetaObj());
  EXPECT_NE(constructor->GetDeclaration(), nullptr);
}

// A constructor handed a declaration by reference (as a user's local start hands it the engine's)
// numbers new conglomerates on from that declaration's highest CID, whatever its counter stood at.
TEST_F(MetaSession, AHandedDeclarationNumbersNewConglomeratesOnFromItsHighestCID) {
  // The highest CID sits on the attribute, 40, and not on the type, 12, so a scan that looked only
  // at types would continue from the wrong number.
  const char* model =
      "type Персона : 31 cid=12\n"
      "  attr Имя : строка cid=40\n";
  // Both ways of handing over a declaration have to set the counter, so each is tried on a new
  // constructor whose counter stands at 0.
  for (bool attach : {true, false}) {
    SCOPED_TRACE(attach ? "attached metadata object" : "new reference");
    MakeConstructor(nullptr);
    ASSERT_EQ(constructor->Alteration().LastCID, 0);
    if (attach) constructor->AttachMetaObj(new TMetaObj(BuildDeclaration(model).release(), true), true);
    else constructor->SetMetaRef(TMetaObjectRef::CreateWithDeclaration(BuildDeclaration(model).release(), true, true));
    EXPECT_EQ(constructor->Alteration().LastCID, 40);
    EXPECT_NO_THROW(constructor->Alteration().BeginConglomerate(0)) << "not «Отсутствие CID.»";
    // The counter stood at 40, so the first new conglomerate takes 41 and cannot collide with an
    // existing CID.
    EXPECT_EQ(constructor->Alteration().CurrentCID, 41);
    constructor->Alteration().EndConglomerate();
  }
}

TEST_F(MetaSession, ReplacingTheDeclarationWaitsForItsSave) {
  THeldSaveKeeper held(FileName());
  constructor->SetKeeper(&held);
  constructor->BeginAlteration();
  Rename("Клиент");
  constructor->EndAlteration(true);
  EXPECT_TRUE(held.IsSaving());
  // The save from the session above is still pending when its declaration is replaced.
  constructor->AttachMetaObj(new TMetaObj(BuildDeclaration(kSmallModel).release(), true), true);
  EXPECT_FALSE(held.IsSaving());  // written before the declaration it refers to was freed
  EXPECT_EQ(held.Abandoned, 0);
  // Memory and file differ here: the attached model has the original name, while the file holds
  // the renamed declaration from the applied session.
  EXPECT_EQ(Name32(), "Персона");
  EXPECT_EQ(ToUtf8(Saved()->GetType(32)->name), "Клиент");
  // Freed before the local keeper that it still points to goes out of scope.
  constructor.reset();
}

TEST_F(MetaSession, TheOutwardModelsBracketIsOneRealSession) {
  // Publishes this constructor for the length of the test, so that the updates of the global
  // outward model reach it.
  TScopedMetaConstructor published(constructor.get());
  TOMGlobal& om = GetOMGlobal();
  om.Init(1);
  const int32_t version = Decl().MetaVersion;
  om.BeginUpdate();
  om.BeginUpdate();
  Rename("Клиент");
  om.EndUpdate();
  // The outward model counts its own nesting. Two BeginUpdate calls opened one session level, so
  // after the inner EndUpdate the depth is still 1, and only the last one applies the change.
  EXPECT_EQ(constructor->Alteration().AlterationDeep, 1);
  om.EndUpdate();
  EXPECT_EQ(constructor->Alteration().AlterationDeep, 0);
  EXPECT_EQ(Decl().MetaVersion, version + 1);
  EXPECT_EQ(ToUtf8(Saved()->GetType(32)->name), "Клиент");
  ASSERT_NE(om.GetType(32), nullptr);

  om.BeginUpdate();
  Rename("Поставщик");
  // CancelUpdate ends the bracket with a roll back: the name and the version return to those of
  // the session applied just before.
  om.CancelUpdate();
  EXPECT_EQ(Name32(), "Клиент");
  EXPECT_EQ(Decl().MetaVersion, version + 1);
  ASSERT_NE(om.GetType(32), nullptr);
  EXPECT_EQ(om.GetType(32)->Type, &Type(32));  // the outward model follows the reloaded declaration
  // The outward model is closed while the constructor it works on is still published.
  om.Done();
}

}  // namespace
}  // namespace kx::testing
