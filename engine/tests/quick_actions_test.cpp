// The action shortcuts, the mass recalculation in batches and the application of new metadata, over a
// real store with a data engine that fails chosen actions.
#include "engine/quick_actions.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/data_engine.h"
#include "engine/engine_actions.h"
#include "engine/engine_library.h"
#include "engine/exec_records.h"
#include "engine/session_context.h"
#include "engine/struct_val.h"
#include "engine/tests/engine_equalities.h"
#include "engine/tests/view_declaration.h"
#include "engine/tests/view_session.h"
#include "engine/transact_error.h"
#include "engine/transaction_engine.h"
#include "foundation/cells.h"
#include "foundation/job_manager.h"
#include "foundation/startup.h"
#include "foundation/tests/log_capture.h"
#include "objmodel/func_manager.h"
#include "objmodel/meta_actions.h"
#include "platform/codepage.h"
#include "platform/tests/temp_folder.h"
#include "values/atoms.h"
#include "values/physics.h"

namespace kx::testing {
namespace {

// Runs the engine's actions, but raises for the ones a test marks, and records every recalculation of
// one object with the modify session it ran in. A recalculation that passes also writes "R" into the
// target's "Номер", so that a committed batch can be told from a discarded one.
class TFailingDataEngine : public TDataEngine {
 public:
  // The checks run from the marked refusals to the recalculation of one object. An action that
  // matches none of them goes to the base class unchanged.
  void RunAction(TOMDataAction& action, uint8_t recordMode) override {
    if (dynamic_cast<TActionNewMeta*>(&action)) {
      if (FailMeta) throw ETransactError("meta refused");
      return;  // stands for the metadata: journaled, changes nothing
    }
    if (FailCreate && dynamic_cast<TActionCreateNewObject*>(&action)) throw ETransactError("create refused");
    if (FailPath && dynamic_cast<TActionRecalcPath*>(&action)) throw ETransactError("path refused");
    auto* recalc = dynamic_cast<TActionRecalc2*>(&action);
    if (!recalc) return TDataEngine::RunAction(action, recordMode);
    const uint32_t ido = recalc->Object->GetObjectID();
    // The attempt is recorded before it can be refused, so Attempts holds failed tries too, each
    // with the number of its session.
    Attempts.emplace_back(Tx->ModifySessionCount.load(), ido);
    // Looking up a target that no test marked adds it with 0, which means that it passes. A count
    // of 2 refuses the first two attempts and lets the third through.
    if (Failures[ido] > 0) {
      --Failures[ido];
      throw ETransactError("recalc refused");
    }
    TDataEngine::RunAction(action, recordMode);
    // The mark is an action of the same session, so it is rolled back along with a discarded
    // batch. It names its target itself and does not depend on which object is current.
    TActionSetAtomValue2 mark;
    mark.Object = TAtomDataAddr::CreateForObject(ido);
    mark.SetPath(kDocNumber, 0);
    TAtomString r("R");
    mark.SetBytes(TAtomValue::GetDataPtr(&r), TAtomValue::GetDataSize(&r));
    ThreadContext->ExecuteAction(mark);
  }

  // Not owned. The fixture sets it right after the engine is built, and it must be set before the
  // first recalculation, which reads the session count through it.
  TTransactionEngine* Tx = nullptr;
  bool FailMeta = false;
  bool FailCreate = false;
  bool FailPath = false;
  std::map<uint32_t, int> Failures;                      // target -> how many attempts fail
  std::vector<std::pair<int32_t, uint32_t>> Attempts;  // (modify session number, target)
};

// The job manager's far end: keeps every byte sent to it and never answers.
struct TJobBytes {
  // Guards Sent, which both the channel and the checking test access. The test holds the bytes
  // through a shared pointer, so they outlive the channel.
  std::mutex Lock;
  std::string Sent;
};

class TRecordingJobChannel : public TJobManChannel {
 public:
  explicit TRecordingJobChannel(std::shared_ptr<TJobBytes> bytes) : bytes_(std::move(bytes)) {}
  // Reports the full count as written, so the sender has no rest to send again.
  int64_t Write(const void* data, int64_t count) override {
    std::lock_guard lock(bytes_->Lock);
    bytes_->Sent.append(static_cast<const char*>(data), static_cast<size_t>(count));
    return count;
  }
  // Waits 5 ms at most and then reports nothing to read, so a polling caller neither spins nor is
  // held for its whole timeout.
  int WaitReadable(int timeoutMs) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(timeoutMs, 5)));
    return 0;
  }
  int64_t Read(void*, int64_t) override { return 0; }

 private:
  std::shared_ptr<TJobBytes> bytes_;
};

// The engine is declared after the declaration, the startup and the folder, so it is destroyed
// before them.
struct QuickFixture : ::testing::Test {
  TempFolder tmp;
  TViewDeclaration declaration;
  TStartup startup;
  TFailingDataEngine* data = nullptr;
  std::unique_ptr<TTransactionEngine> engine;
  uint32_t parent = 0;

  QuickFixture() {
    RegisterEngineLibrary(startup);
    RegisterTestActionClasses({&TWorkAction::StaticClass()});
    BindEngineEqualities();
    auto d = std::make_unique<TFailingDataEngine>();
    // The pointer is kept before the move. The engine owns the object afterwards, and the tests
    // reach its switches through this pointer.
    data = d.get();
    engine = std::make_unique<TTransactionEngine>(std::move(d), nullptr, 0, nullptr, nullptr,
                                                  MakeObjService(TServiceKind::Personal,
                                                                 platform::Utf8ToCp1251(tmp.Path().string())));
    // The data engine is built first and handed to the transaction engine, so the link back can be
    // set only now.
    data->Tx = engine.get();
    engine->SetMeta(new TMetaObj(declaration.Decl.get(), false), true);
    engine->Start(false, false, true, false);
  }
  ~QuickFixture() override {
    // A thread context that is still set means that a test or the code under test did not end its
    // session.
    EXPECT_EQ(ThreadContext, nullptr) << "a session was left open";
    CloseViewEngine(engine);
    TFuncManager::Instance().Clear();
  }

  void Modify(const std::function<void()>& work) { ModifyIn(*engine, work); }
  void Read(const std::function<void()>& work) { ReadIn(*engine, work); }

  // The root, a parent document and `count` children listed in its "Дети".
  void MakeChildren(int count) {
    Modify([&] {
      TActionCreateNewObject root;
      root.IDT = declaration.Types().GetSuperclassType()->IDT;
      root.IDO = kRootObjectId;
      ThreadContext->ExecuteAction(root);
      ASSERT_TRUE(DoAction_CreateObject(*declaration.Doc, parent));
      std::vector<uint32_t> children;
      for (int i = 0; i < count; ++i) {
        // The creation leaves the child current, so the parent reference on the next lines is
        // written into that child.
        uint32_t child = 0;
        ASSERT_TRUE(DoAction_CreateObject(*declaration.Doc, child));
        ASSERT_TRUE(DoAction_SetObject(kDocParent, 0, parent));
        children.push_back(child);
      }
      // The inserts go into the list of the current object, which is the last child until the
      // parent is made current again. With a count of 0 the parent simply keeps an empty list.
      ASSERT_TRUE(DoAction_SetCurrent(parent));
      for (uint32_t child : children) InsertRef(kDocChildren, child);
    });
  }
  // Inserts a reference into the list attribute of the current object.
  static void InsertRef(int32_t ida, uint32_t ido) {
    std::unique_ptr<TAtomDataAddr> address = TAtomDataAddr::CreateForObject(ido);
    TActionListInsert insert;
    insert.SetPath(ida, 0);
    insert.SetData(TAtomValue::GetDataPtr(address.get()), TAtomValue::GetDataSize(address.get()));
    // A failure leaves just this function; the caller goes on with its next insert.
    ASSERT_TRUE(ThreadContext->ExecuteAction(insert));
  }
  // Two steps, the children list and then the number, so a recalculation from the parent has each
  // child as a target and not the parent itself.
  std::unique_ptr<TAtomPath> ChildrenNumberPath() const {
    const uint32_t ids[] = {kDocChildren, kDocNumber};
    const uint32_t elements[] = {0, 0};
    return MakeActionPath(ids, elements);
  }
  // The targets of the path in the order the recalculation takes them.
  std::vector<uint32_t> Targets() {
    std::vector<uint32_t> out;
    Read([&] {
      for (const TRecalcElem& e :
           SessionDataEngine().CollectPath(*TAtomDataAddr::CreateForObject(parent), *ChildrenNumberPath(), 0))
        out.push_back(e.Address->GetObjectID());
    });
    return out;
  }
  // A value that is missing or not atomic reads as an empty text, which differs from both marks
  // used below, "-" and "R".
  std::string Number(uint32_t ido) {
    std::string text;
    Read([&] {
      std::unique_ptr<TCustomVal> v = TStructValEx::CreateById(ido)->GetAttrVal(kDocNumber, 0);
      const auto* atom = dynamic_cast<const TAtomVal*>(v.get());
      text = atom ? TAtomString::GetValue(dynamic_cast<const TAtomString*>(atom->GetValue())) : "";
    });
    return text;
  }
};

TEST_F(QuickFixture, ShortcutsWriteThroughTheSessionAndAnswerTheActionsResult) {
  MakeChildren(0);
  uint32_t doc = 0;
  Modify([&] {
    // The new object becomes the current one, so the shortcuts below that take an attribute number
    // write into it.
    std::unique_ptr<TStructValEx> view = CreateObjectView(*declaration.Doc);
    ASSERT_TRUE(view);
    doc = view->GetAddr()->GetObjectID();
    EXPECT_TRUE(DoAction_SetString(kDocNumber, 0, "A-1"));
    EXPECT_TRUE(DoAction_SetFloat(kDocSum, 0, 12));
    EXPECT_TRUE(DoAction_SetLogic(kDocPosted, 0, true));
    EXPECT_TRUE(DoAction_SetFloat(kDocLines, 2, 7));
    EXPECT_TRUE(DoAction_SetValue(kDocLines, 3, new TAtomFloat(8), true));
    // The path forms address the current object as well: this one writes the document, and the one
    // after SetCurrent writes the parent.
    EXPECT_TRUE(DoAction_SetObject(*MakeStepPath(kDocBasis, 0), parent));
    EXPECT_TRUE(DoAction_SetCurrent(parent));
    EXPECT_TRUE(DoAction_SetString(*MakeStepPath(kDocNumber, 0), "P"));
  });
  EXPECT_EQ(Number(doc), "A-1");
  EXPECT_EQ(Number(parent), "P");
  Read([&] {
    std::unique_ptr<TStructValEx> view = TStructValEx::CreateById(doc);
    // A missing value gives "none", so it cannot pass for an empty text.
    auto text = [&](int32_t ida, int32_t element) {
      std::unique_ptr<TCustomVal> v = view->GetAttrVal(ida, element);
      return v ? v->GetText() : std::string("none");
    };
    EXPECT_EQ(text(kDocSum, 0), "12");
    EXPECT_EQ(text(kDocLines, 2), "7");
    EXPECT_EQ(text(kDocLines, 3), "8");
    EXPECT_EQ(text(kDocBasis, 0).empty(), false);
    // The text of a reference says little about its target, so the stored address itself is
    // compared with the parent.
    std::unique_ptr<TCustomVal> basis = view->GetAttrVal(kDocBasis, 0);
    const auto* atom = dynamic_cast<const TAtomVal*>(basis.get());
    ASSERT_TRUE(atom);
    EXPECT_EQ(dynamic_cast<const TAtomDataAddr*>(atom->GetValue())->GetObjectID(), parent);
  });

  // With rollback on error a refused creation answers false, which the view form turns into an error.
  data->FailCreate = true;
  engine->BeginModify(7, true);
  // Must still be 0 after the refused creation, so a caller never sees an id without an object.
  uint32_t none = 0;
  EXPECT_FALSE(DoAction_CreateObject(*declaration.Doc, none));
  EXPECT_EQ(none, 0u);
  // The same refusal through CreateObjectView: the false answer becomes an EKxException whose text
  // is kNotCreateObject.
  try {
    CreateObjectView(*declaration.Doc);
    ADD_FAILURE() << "no error";
  } catch (const EKxException& e) {
    EXPECT_EQ(std::string(e.what()), kNotCreateObject);
  }
  // Ending with false discards the session, so the refused creations leave nothing for the part
  // that follows.
  engine->EndModify(false);
  // Without it the action's error passes on as it stands.
  engine->BeginModify(7);
  EXPECT_THROW(DoAction_CreateObject(*declaration.Doc, none), ETransactError);
  engine->EndModify(false);
}

TEST_F(QuickFixture, RootListValueListsTheObjectsOfATypeUnderTheRoot) {
  // "Суперкласс" gets the reverse of the documents' super-object attribute, as metadata construction makes it.
  TTypes& types = declaration.Types();
  TAttr* list = AddTestAttr(*types.GetSuperclassType(), "Документы"_cp, declaration.Doc);
  list->Physic = PhysElementList2Outside;
  TAttr* super = declaration.Doc->GetSuperObjectAttr();
  ASSERT_TRUE(super);
  list->RelatedAttr = super;
  // The fixture does not restore this relation, so the test keeps the old partner and puts it back
  // at its end. An assertion that fails inside a lambda below leaves that lambda alone, and the
  // restoring line is still reached.
  TAttr* oldPartner = super->RelatedAttr;
  super->RelatedAttr = list;
  MakeChildren(2);
  Modify([&] {
    DoAction_SetCurrent(kRootObjectId);
    // Three documents exist, the parent and two children, but just the parent is inserted under
    // the root. The count of 1 below shows that the list is read and not all the objects of the
    // type.
    InsertRef(list->IDA, parent);
  });
  Read([&] {
    std::unique_ptr<TCustomVal> value = RootListValue(*declaration.Doc);
    auto* docs = dynamic_cast<TListVal*>(value.get());
    ASSERT_TRUE(docs);
    ASSERT_EQ(docs->Count(), 1);
    docs->First();
    EXPECT_EQ(dynamic_cast<const TAtomDataAddr&>(*docs->GetData()).GetObjectID(), parent);
    // Without a super-object attribute there is no list to look up, and the answer is null.
    EXPECT_FALSE(RootListValue(*declaration.Types().GetSuperclassType())) << "the root type has no super-object";
  });
  super->RelatedAttr = oldPartner;
}

// One run over the same 25 targets. A session written as {1, 2, -3} took targets 1 and 2 and was
// then stopped by the refusal of target 3.
struct TMassCase {
  const char* Name;
  std::map<uint32_t, int> FailAt;  // target index (1-based) -> failing attempts
  // Sessions as runs of target indexes, a failed attempt marked negative.
  std::vector<std::vector<int>> Sessions;
  std::vector<int> Unchanged;  // targets whose recalculation never went through
  // One log line is expected for each refused attempt, whether in a batch or in a session of its
  // own.
  int ErrorLines;
  // One line for the change to single objects, which happens at most once in a run.
  int ModeLines;
};

std::vector<int> Range(int from, int to) {
  std::vector<int> out;
  for (int i = from; i <= to; ++i) out.push_back(i);
  return out;
}

// The head is taken by value and extended. OneByOne(11, 25, head) with two sessions in the head
// gives 2 + 15 = 17 sessions.
std::vector<std::vector<int>> OneByOne(int from, int to, std::vector<std::vector<int>> head = {}) {
  for (int i = from; i <= to; ++i) head.push_back({i});
  return head;
}

TEST_F(QuickFixture, MassRecalcRunsBatchesAndFallsBackToOneObjectPerSession) {
  std::vector<TMassCase> cases;
  // Batches hold ten targets, so 25 of them make sessions of 10, 10 and 5.
  cases.push_back({"no failure", {}, {Range(1, 10), Range(11, 20), Range(21, 25)}, {}, 0, 0});
  {
    // The first batch stays committed. The refusal of 14 discards 11 to 13 as well, so the single
    // sessions start again at 11 and not at 14.
    auto s = OneByOne(11, 25, {Range(1, 10), {11, 12, 13, -14}});
    for (auto& one : s)
      if (one == std::vector<int>{20}) one = {-20};
    cases.push_back({"failures at 14 and 20", {{14, 1}, {20, 1}}, s, {20}, 2, 1});
  }
  // A refusal in the first batch leaves nothing committed, so all 25 targets are taken again one
  // by one. Target 3 passes the second time, and none ends unchanged.
  cases.push_back({"failure in the first batch", {{3, 1}}, OneByOne(1, 25, {{1, 2, -3}}), {}, 1, 1});
  // Target 5 fails in the batch and again alone, which makes two error lines and one unchanged
  // target.
  cases.push_back({"a target that always fails", {{5, 2}}, OneByOne(1, 25, {{1, 2, 3, 4, -5}}), {5}, 2, 1});
  // The session {5} made by OneByOne becomes {-5}. The batch {1, 2, 3, 4, -5} is a different
  // vector and is left as it is.
  for (auto& one : cases.back().Sessions)
    if (one == std::vector<int>{5}) one = {-5};

  MakeChildren(25);
  const std::vector<uint32_t> targets = Targets();
  ASSERT_EQ(targets.size(), 25u);
  // The cases count targets from 1 in the order of the path, while the engine records object ids.
  // This map leads from the id back to the index.
  std::map<uint32_t, int> indexOf;
  for (size_t i = 0; i < targets.size(); ++i) indexOf[targets[i]] = static_cast<int>(i + 1);

  for (const TMassCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The marks of the previous case are overwritten, since an old "R" would hide a target that
    // was not recalculated this time.
    Modify([&] {
      for (uint32_t t : targets) {
        DoAction_SetCurrent(t);
        DoAction_SetString(kDocNumber, 0, "-");
      }
    });
    // Attempts and failure counts left by the previous case must not leak into this one.
    data->Attempts.clear();
    data->Failures.clear();
    for (const auto& [index, times] : c.FailAt) data->Failures[targets[static_cast<size_t>(index - 1)]] = times;
    TLogCapture capture;
    // The answer is true even when single targets failed. Those failures show in the log and in
    // the values, not in the result.
    EXPECT_TRUE(MassRecalc(*engine, *TAtomDataAddr::CreateForObject(parent), *ChildrenNumberPath()));
    EXPECT_EQ(ThreadContext, nullptr);

    // Group the attempts by session; a failed attempt is the one a later attempt of the same target or
    // a planned failure explains: mark those whose target did not end with "R" in this session.
    std::vector<std::vector<int>> sessions;
    int32_t last = -1;
    // A second copy of the planned failures, because the engine has counted its own down during
    // the run. Going through the attempts in order and counting this copy down finds the refused
    // ones again.
    std::map<uint32_t, int> failing;
    for (const auto& [index, times] : c.FailAt) failing[targets[static_cast<size_t>(index - 1)]] = times;
    for (const auto& [session, ido] : data->Attempts) {
      // A new session number opens a new group. The start value of -1 makes the first attempt open
      // the first one.
      if (session != last) sessions.emplace_back();
      last = session;
      int mark = indexOf[ido];
      if (failing[ido] > 0) {
        --failing[ido];
        mark = -mark;
      }
      sessions.back().push_back(mark);
    }
    EXPECT_EQ(sessions, c.Sessions);
    for (int i = 1; i <= 25; ++i) {
      const bool unchanged = std::find(c.Unchanged.begin(), c.Unchanged.end(), i) != c.Unchanged.end();
      // "R" remains only if the session that wrote it was committed. Targets 11 to 13 of the
      // second case got it in the discarded batch and again in their own sessions.
      EXPECT_EQ(Number(targets[static_cast<size_t>(i - 1)]), unchanged ? "-" : "R") << "target " << i;
    }
    int errors = 0, modes = 0;
    for (const std::string& line : capture.Get()) {
      // The captured lines are compared in UTF-8, so the message constants are converted before
      // the search.
      if (line.find(ToUtf8(kMassRecalcError)) != std::string::npos) ++errors;
      if (line.find(ToUtf8(kMassRecalcOneByOne)) != std::string::npos) ++modes;
    }
    EXPECT_EQ(errors, c.ErrorLines);
    EXPECT_EQ(modes, c.ModeLines);
  }
}

TEST_F(QuickFixture, MassRecalcOfNothingOpensNoSessionAndAOneStepFailureAnswersFalse) {
  MakeChildren(0);
  // Taken after the children were set up, so that a change can come only from the call below.
  const int32_t before = engine->ModifySessionCount.load();
  EXPECT_TRUE(MassRecalc(*engine, *TAtomDataAddr::CreateForObject(parent), *ChildrenNumberPath()));
  EXPECT_EQ(engine->ModifySessionCount.load(), before) << "an empty target list opens no modify session";

  const int32_t lastId = engine->GetLastId();
  // A path of one step is run as a single path recalculation and not in batches, which is why
  // FailPath can make the whole call answer false.
  EXPECT_TRUE(MassRecalc(*engine, *TAtomDataAddr::CreateForObject(parent), *MakeStepPath(kDocAddress, 0)));
  data->FailPath = true;
  EXPECT_FALSE(MassRecalc(*engine, *TAtomDataAddr::CreateForObject(parent), *MakeStepPath(kDocAddress, 0)));
  EXPECT_EQ(ThreadContext, nullptr) << "the failed session is closed";
  // The last id was read before the successful call, which may have added one record. A second one
  // could come only from the failed session.
  EXPECT_LE(engine->GetLastId(), lastId + 1) << "the failed session journaled nothing";
}

TEST_F(QuickFixture, MassRecalcAnnouncesItsTwoJobsWithThePathText) {
  auto bytes = std::make_shared<TJobBytes>();
  // The factory holds its own reference to the bytes, so each channel it makes writes into the
  // same store.
  InitJobManagerUnit([bytes] { return std::make_unique<TRecordingJobChannel>(bytes); });
  MakeChildren(3);
  const std::unique_ptr<TAtomPath> path = ChildrenNumberPath();
  EXPECT_TRUE(MassRecalc(*engine, *TAtomDataAddr::CreateForObject(parent), *path));
  // The job manager is closed before the bytes are searched, so nothing more is being sent while
  // the test looks.
  DoneJobManagerUnit();
  std::lock_guard lock(bytes->Lock);
  // Each of the two jobs has an id, made of its fixed part and the path text, and a caption. All
  // four texts must have been sent; their order is not checked.
  for (const std::string& expected :
       {std::string(kCollectJobID) + path->PathText(), std::string(kCollectJobCaption),
        std::string(kProcessJobID) + path->PathText(), std::string(kProcessJobCaption)})
    EXPECT_NE(bytes->Sent.find(expected), std::string::npos) << ToUtf8(expected);
}

TEST_F(QuickFixture, ApplyNewMetaRecordCommitsOrRaisesAndDiscards) {
  MakeChildren(0);
  const int32_t lastId = engine->GetLastId();
  const char payload[] = "meta";
  // The count of 4 leaves out the closing zero byte of the five-byte array.
  ApplyNewMetaRecord(*engine, CreateCell(CELL_STR, payload, 4));
  EXPECT_EQ(engine->GetLastId(), lastId + 1) << "journaled and committed";
  data->FailMeta = true;
  // Unlike the mass recalculation, which answers false, a refusal here reaches the caller as an
  // error. The session must be closed and the last id unmoved all the same.
  EXPECT_THROW(ApplyNewMetaRecord(*engine, CreateCell(CELL_STR, payload, 4)), ETransactError);
  EXPECT_EQ(ThreadContext, nullptr);
  EXPECT_EQ(engine->GetLastId(), lastId + 1) << "nothing applied";
}

}  // namespace
}  // namespace kx::testing

namespace kx::testing {
namespace {

// The metadata check with the engine's own hooks: a class-typed late-fill attribute of the root with a
// relation partner that a new metadata version brings is filled by a recalculation.
TEST_F(QuickFixture, MetadataCheckFillsTheRootsNewLateFillReference) {
  MakeChildren(0);
  for (int i = 0; i < 3; ++i) Modify([&] { DoAction_SetCurrent(parent), DoAction_SetFloat(kDocSum, 0, i + 1); });
  TTypes& types = declaration.Types();
  TAttr* owner = AddTestAttr(*types.GetSuperclassType(), "Владелец"_cp, declaration.Person);
  TAttr* back = AddTestAttr(*declaration.Person, "Корень"_cp, types.GetSuperclassType());
  // Both ends of the relation are stored outside and name each other. The late-fill option is set
  // on the root's side alone.
  owner->Physic = back->Physic = PhysOutside;
  owner->SetOption(kOptIsLateFill, true);
  owner->RelatedAttr = back;
  back->RelatedAttr = owner;
  // The fill state of the reference in the root object: 0 while nothing is stored there, 1 once
  // the check has filled it.
  auto ownerFill = [&] {
    uint8_t fill = 0;
    Read([&] { fill = TStructValEx::CreateById(kRootObjectId)->GetState(owner->IDA, 0); });
    return fill;
  };
  ASSERT_EQ(ownerFill(), 0);

  // The changed id makes the declaration look like a new metadata version to the engine.
  declaration.Decl->MetaUID = "{M-2}";
  engine->BeginModify(7);  // without the check flag nothing happens
  engine->EndModify(true);
  EXPECT_EQ(ownerFill(), 0);

  // The flag stays set from here on, so the replay mode alone holds the check back in the next
  // session.
  engine->Flags = kFlagCheckMetaVersion;
  engine->EnterReexecMode();
  engine->BeginModify(7);  // nor while the journal is replayed
  engine->EndModify(true);
  engine->LeaveReexecMode();
  EXPECT_EQ(ownerFill(), 0);

  const int32_t lastId = engine->GetLastId();
  // The session does no work of its own, so the new object and the new journal records come from
  // the check. The two sessions above must not have used it up.
  engine->BeginModify(7);
  engine->EndModify(true);
  EXPECT_EQ(ownerFill(), 1) << "the reference now names a new object";
  EXPECT_GT(engine->GetLastId(), lastId) << "journaled";
  // The version is remembered once the check has run for it.
  EXPECT_EQ(engine->SeenMetaVersion, "{M-2}");
}

}  // namespace
}  // namespace kx::testing
