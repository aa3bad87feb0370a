// The engine's transaction actions run in a session: what each changes, when it is not journaled, and
// the engine operations behind them (path collection, object states, final release, diagnostics).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/data_engine.h"
#include "engine/engine_actions.h"
#include "engine/exec_records.h"
#include "engine/modify_wave.h"
#include "engine/session_context.h"
#include "engine/socket_queries.h"
#include "engine/store_functional.h"
#include "engine/struct_val.h"
#include "engine/tests/engine_equalities.h"
#include "engine/tests/view_session.h"
#include "engine/transaction.h"
#include "engine/transaction_engine.h"
#include "foundation/cells.h"
#include "foundation/errors.h"
#include "foundation/obj_container.h"
#include "foundation/routes.h"
#include "foundation/tests/log_capture.h"
#include "objmodel/declaration.h"
#include "objmodel/engine_services.h"
#include "objmodel/func_manager.h"
#include "objmodel/modifiers.h"
#include "objmodel/tests/test_declaration.h"
#include "objmodel/types.h"
#include "platform/codepage.h"
#include "values/atoms.h"

namespace kx::engine_actions_run_test {

using testing::kAddressCity;
using testing::kDocAddress;
using testing::kDocAuthor;
using testing::kDocBasis;
using testing::kDocLines;
using testing::kDocNumber;
using testing::kDocParent;
using testing::kDocPosted;
using testing::kDocSum;
using testing::kRegisterRates;
using testing::TViewSession;

// Shared setup for the session tests. The constructor fills the process-wide function registry and
// the destructor empties it. Each test opens a modify block itself, creates its objects there and
// closes the block before it ends. The helpers wrap single actions, so a test reads as a series of
// steps on the current object, which is the one created or made current last.
struct ActionRun : ::testing::Test {
  TViewSession s;
  // Refers into s, so s has to stay declared above it: members are built in declaration order.
  testing::TViewDeclaration& d = s.declaration;
  ActionRun() {
    // The standard classes go in first, then the two equality functionals the tests add for the
    // outgoing kind.
    TFuncManager& registry = TFuncManager::Instance();
    registry.RegisterStandardClasses();
    registry.BindClass(kFuncKindOutgoing, testing::TOutFunc_AtomEqual::StaticClass());
    registry.BindClass(kFuncKindOutgoing, testing::TOutFunc_ListEqual::StaticClass());
  }
  // The registry is a singleton that outlives the fixture. Without this, the bindings made here
  // would still be present when the next test registers its own.
  ~ActionRun() override { TFuncManager::Instance().Clear(); }

  TDataEngine& Engine() { return *s.engine->DataEngine; }
  // The journaled actions of the running session.
  int32_t Journaled() { return ThreadContext->Transaction->List1->Count(); }
  // Runs the action in the open session; answers whether it was journaled.
  bool RunJournaled(TOMDataAction& action) {
    // The count is compared with > and not with + 1, because one action may journal nested actions
    // before itself, as the fill of an empty reference does with four entries. ExecuteAction must
    // answer true in either case, so "nothing to change" is kept apart from a failed run.
    const int32_t before = Journaled();
    EXPECT_TRUE(ThreadContext->ExecuteAction(action));
    return Journaled() > before;
  }
  // Runs the creation as an action, so the object is initialised and becomes the current one. The
  // order of NewObject calls in a test therefore decides which object the later SetNumber and
  // SetRef calls write to. The id is read back from the action after the run.
  uint32_t NewObject(const TType& type, uint32_t ido) {
    TActionCreateNewObject create;
    create.IDT = type.IDT;
    create.IDO = ido;
    ThreadContext->ExecuteAction(create);
    return create.IDO;
  }
  // Moves the current object without creating anything, for tests that must go back to an earlier
  // object.
  void MakeCurrent(uint32_t ido) {
    TActionDObjSetCurrent current;
    current.Object = TAtomDataAddr::CreateForObject(ido);
    ThreadContext->ExecuteAction(current);
  }
  // Builds a set-value action without an Object, so its path starts at the current object. The
  // value travels as the atom's raw data and size, which lets one helper serve numbers and
  // references alike.
  static std::unique_ptr<TActionSetAtomValue> SetBytesOf(int32_t ida, const TAtomValue& atom, int32_t element = 0) {
    auto a = std::make_unique<TActionSetAtomValue>();
    a->SetPath(ida, element);
    a->SetBytes(TAtomValue::GetDataPtr(&atom), TAtomValue::GetDataSize(&atom));
    return a;
  }
  void SetNumber(int32_t ida, long double value) {
    TAtomFloat atom(value);
    ThreadContext->ExecuteAction(*SetBytesOf(ida, atom));
  }
  // A reference is stored as an address atom, so it takes the same route as a number: build the
  // atom, then hand over its bytes.
  void SetRef(int32_t ida, uint32_t ido) {
    std::unique_ptr<TAtomDataAddr> address = TAtomDataAddr::CreateForObject(ido);
    ThreadContext->ExecuteAction(*SetBytesOf(ida, *address));
  }
  // Answers -1 both for a missing value and for an empty one. Tests read -1 as "nothing there", so
  // they must not store -1 as a real number.
  static long double NumberOf(uint32_t ido, int32_t ida) {
    std::unique_ptr<TCustomVal> v = TStructValEx::CreateById(ido)->GetAttrVal(ida, 0);
    return v && !v->IsEmpty() ? TAtomVal::GetValFloat(v.get(), -1) : -1;
  }
  // Reads the fill state without reading the value, which tells an explicitly empty slot
  // (kFillEmpty) from one not yet written (kFillNever).
  static uint8_t FillOf(uint32_t ido, int32_t ida, int32_t element = 0) {
    return TStructValEx::CreateById(ido)->GetState(ida, element);
  }
  static uint8_t HeaderByte(uint32_t ido, int offset) { return TStructValEx::CreateById(ido)->GetHeader()[offset]; }
  // Builds an action whose path starts at the named object instead of the current one. Further
  // steps can be appended to Path afterwards, as the path actions below do.
  template <class A>
  static std::unique_ptr<A> OnObject(uint32_t ido, int32_t ida, int32_t element = 0) {
    auto a = std::make_unique<A>();
    a->Object = TAtomDataAddr::CreateForObject(ido);
    a->SetPath(ida, element);
    return a;
  }
};

TEST_F(ActionRun, ActionsThatChangeNothingAreRunButNotJournaled) {
  s.engine->BeginModify(7);
  NewObject(*d.Person, 3001);
  // Created after the person, so the document is current for the calls below that name no object.
  NewObject(*d.Doc, 3000);
  SetNumber(kDocSum, 5);
  // The object already current, the same value again, a filled reference to fill, an explicitly empty
  // value to clear, an empty value to blink, an attribute without functionals to recalculate.
  TActionDObjSetCurrent current;
  current.Object = TAtomDataAddr::CreateForObject(3000);
  EXPECT_FALSE(RunJournaled(current));
  EXPECT_FALSE(RunJournaled(*SetBytesOf(kDocSum, TAtomFloat(5))));
  SetRef(kDocAuthor, 3001);
  EXPECT_FALSE(RunJournaled(*OnObject<TActionFillEmpty>(3000, kDocAuthor)));
  // Guards the next two checks: clearing and blinking count as "nothing to do" here just because
  // the slot is already explicitly empty.
  ASSERT_EQ(FillOf(3000, kDocPosted), kFillEmpty);
  TActionClear clear;
  clear.SetPath(kDocPosted, 0);
  EXPECT_FALSE(RunJournaled(clear));
  EXPECT_FALSE(RunJournaled(*OnObject<TActionBlinkValue>(3000, kDocPosted)));
  TActionRecalc recalc;
  recalc.SetPath(kDocSum, 0);
  EXPECT_FALSE(RunJournaled(recalc));
  EXPECT_FALSE(RunJournaled(*OnObject<TActionRecalc2>(3000, kDocSum)));
  // The same actions with something to do are journaled.
  EXPECT_TRUE(RunJournaled(*SetBytesOf(kDocSum, TAtomFloat(6))));
  EXPECT_EQ(NumberOf(3000, kDocSum), 6);
  // The slot holds 6 at this point, so this clear has something to remove and is journaled, unlike
  // the clear of the empty kDocPosted above.
  TActionScenarioClear scenarioClear;
  scenarioClear.SetPath(kDocSum, 0);
  EXPECT_TRUE(RunJournaled(scenarioClear));
  EXPECT_EQ(FillOf(3000, kDocSum), kFillEmpty);
  s.engine->EndModify(false);
}

TEST_F(ActionRun, FillEmptyMakesAndLinksANewObjectThroughThreeJournaledActions) {
  s.engine->BeginModify(7);
  NewObject(*d.Doc, 3010);
  // Entries are numbered from 1, so with before entries present the first new one is before + 1
  // and the last is before + 4.
  const int32_t before = Journaled();
  EXPECT_TRUE(RunJournaled(*OnObject<TActionFillEmpty>(3010, kDocAuthor)));
  // Creation, set-current, set-value, then the fill itself.
  ASSERT_EQ(Journaled(), before + 4);
  EXPECT_EQ(ThreadContext->Transaction->List1->GetEntry(before + 1).ClassId, 10);
  EXPECT_EQ(ThreadContext->Transaction->List1->GetEntry(before + 2).ClassId, 1);
  EXPECT_EQ(ThreadContext->Transaction->List1->GetEntry(before + 3).ClassId, 5);
  // The fill's own entry comes after those of the actions it ran, so the outer action is recorded
  // last.
  EXPECT_EQ(ThreadContext->Transaction->List1->GetEntry(before + 4).ClassId, 13);
  {
    std::unique_ptr<TCustomVal> author = TStructValEx::CreateById(3010)->GetAttrVal(kDocAuthor, 0);
    // Following the stored address proves that the reference leads to a real object of the
    // attribute's type, not merely that the slot is filled.
    std::unique_ptr<TStructValEx> person = TStructValEx::CreateByAddrVal(*author);
    EXPECT_EQ(person->Type, d.Person);
  }
  s.engine->EndModify(false);
}

TEST_F(ActionRun, BlinkingAFilledValueKeepsItAndRunsTheWave) {
  s.engine->BeginModify(7);
  NewObject(*d.Doc, 3020);
  SetNumber(kDocSum, 41);
  TAttr& sum = *d.Doc->GetAttr(kDocSum);
  // The attribute's run counter is taken just before the blink, so the writes made by SetNumber
  // are not counted in the difference.
  const int32_t begun = sum.RunTimeA;
  EXPECT_TRUE(RunJournaled(*OnObject<TActionBlinkValue>(3020, kDocSum)));
  EXPECT_EQ(NumberOf(3020, kDocSum), 41);
  EXPECT_EQ(sum.RunTimeA, begun + 2);  // cleared, then written back
  // A parked modifier in the slot refuses the blink.
  TSingleModifier parked;
  {
    std::unique_ptr<TStructValEx> doc = TStructValEx::CreateById(3020);
    doc->WriteModifier(kDocSum, 0, &parked);
  }
  // A try block instead of EXPECT_THROW, because the message is checked as well. ADD_FAILURE
  // covers the case where nothing is thrown.
  try {
    ThreadContext->ExecuteAction(*OnObject<TActionBlinkValue>(3020, kDocSum));
    ADD_FAILURE() << "blinked over a modifier";
  } catch (const ETransactError& e) {
    EXPECT_NE(std::string(e.what()).find(std::string(kReinitOverModifier)), std::string::npos);
  }
  s.engine->EndModify(false);
}

TEST_F(ActionRun, ListActionsInsertAndDeleteThroughTheListsDefaultFunctional) {
  s.engine->BeginModify(7);
  NewObject(*d.Register, 3030);
  TAtomFloat key(3), data(30);
  // No functional is named on the action, so the list's default one does the insert.
  auto insert = std::make_unique<TActionListInsert>();
  insert->SetPath(kRegisterRates, 0);
  insert->SetKey(TAtomValue::GetDataPtr(&key), TAtomValue::GetDataSize(&key));
  insert->SetData(TAtomValue::GetDataPtr(&data), TAtomValue::GetDataSize(&data));
  EXPECT_TRUE(RunJournaled(*insert));
  // Loads the list afresh on each call, so it sees what the last action stored. A missing value or
  // one that is not a list gives -1, which keeps 0 for a list that exists and is empty.
  auto count = [] {
    std::unique_ptr<TCustomVal> v = TStructValEx::CreateById(3030)->GetAttrVal(kRegisterRates, 0);
    auto* list = dynamic_cast<TListVal*>(v.get());
    return list ? list->Count() : -1;
  };
  EXPECT_EQ(count(), 1);
  auto remove = std::make_unique<TActionListDelete>();
  remove->SetPath(kRegisterRates, 0);
  // The delete gets the same key and data as the insert, so it names exactly the row 3 / 30 added
  // above.
  remove->Key = insert->Key;
  remove->Data = insert->Data;
  EXPECT_TRUE(RunJournaled(*remove));
  EXPECT_EQ(count(), 0);
  s.engine->EndModify(false);
}

TEST_F(ActionRun, DeleteRestoreAndDestroyWriteTheMarkAndTheHeaderFlags) {
  s.engine->BeginModify(7);
  NewObject(*d.Types().GetSuperclassType(), kRootObjectId);  // holds the trash
  NewObject(*d.Doc, 3040);
  auto del = std::make_unique<TActionDObjDelete>();
  del->Object = TAtomDataAddr::CreateForObject(3040);
  EXPECT_TRUE(RunJournaled(*del));
  EXPECT_TRUE(TStructValEx::CreateById(3040)->IsDeleted());
  // Bytes 28 and 30 both go to 1 on delete and back to 0 on restore. Destroy then sets byte 31 and
  // sets byte 30 again.
  EXPECT_EQ(HeaderByte(3040, 28), 1);
  EXPECT_EQ(HeaderByte(3040, 30), 1);
  auto restore = std::make_unique<TActionDObjRestore>();
  restore->Object = TAtomDataAddr::CreateForObject(3040);
  EXPECT_TRUE(RunJournaled(*restore));
  EXPECT_FALSE(TStructValEx::CreateById(3040)->IsDeleted());
  EXPECT_EQ(HeaderByte(3040, 28), 0);
  EXPECT_EQ(HeaderByte(3040, 30), 0);
  auto destroy = std::make_unique<TActionDObjDestroy>();
  destroy->Object = TAtomDataAddr::CreateForObject(3040);
  EXPECT_TRUE(RunJournaled(*destroy));
  EXPECT_TRUE(TStructValEx::CreateById(3040)->IsDeleted());
  EXPECT_EQ(HeaderByte(3040, 31), 1);
  EXPECT_EQ(HeaderByte(3040, 30), 1);  // in the trash until the purge releases it
  // A destroyed object is not restored; its final release takes it out of the store.
  EXPECT_THROW(ThreadContext->ExecuteAction(*restore), EKxException);
  // Makes another object current, so that 3040 is not the current object when it is released.
  NewObject(*d.Doc, 3041);
  TDisappearObj release;
  release.IDO = 3040;
  EXPECT_TRUE(RunJournaled(release));
  s.engine->EndModify(false);
}

TEST_F(ActionRun, PeriodClosingRaisesEmptyAndSetValue2AlwaysWritesThroughTheDefault) {
  s.engine->BeginModify(7);
  NewObject(*d.Doc, 3050);
  TActionPeriodClosing closing;
  closing.First = std::make_unique<TAtomEvent>(1);
  closing.Second = std::make_unique<TAtomEvent>(2);
  // The message is compared too, so an unrelated engine error would not pass for the expected one.
  try {
    ThreadContext->ExecuteAction(closing);
    ADD_FAILURE() << "closed a period";
  } catch (const EKxException& e) {
    EXPECT_NE(std::string(e.what()).find(std::string(kEngineEmpty)), std::string::npos);
  }
  NewObject(*d.Doc, 3051);  // another object current: the path starts at field 4's object
  TAtomFloat value(12);
  auto set2 = std::make_unique<TActionSetAtomValue2>();
  set2->Object = TAtomDataAddr::CreateForObject(3050);
  set2->SetPath(kDocSum, 0);
  set2->SetBytes(TAtomValue::GetDataPtr(&value), TAtomValue::GetDataSize(&value));
  set2->FuncNumber = 9999;  // kept and journaled, never used
  EXPECT_TRUE(RunJournaled(*set2));
  EXPECT_EQ(NumberOf(3050, kDocSum), 12);
  // The other half of the check: -1 means the sum of the current object 3051 is still empty, so
  // the write went to the named object and not to the current one.
  EXPECT_EQ(NumberOf(3051, kDocSum), -1);
  s.engine->EndModify(false);
}

// A record written without field 5 (older writers left it out) replays through the default functional.
TEST_F(ActionRun, ASetValueReadWithoutItsFunctionalFieldWritesThroughTheDefault) {
  s.engine->BeginModify(7);
  NewObject(*d.Doc, 3055);
  TAtomFloat value(21);
  // A separate transaction, used just to hold a hand-built record. The loaded action is later run
  // in the session's own transaction.
  auto record = TTransaction::CreateNew(1, 1.0);
  const int32_t index = record->List1->Add(5, 0);
  {
    // The last argument of each write below is the field number: 1 is the path and 3 the value.
    // Field 5 is left out on purpose, and no object is written either, so on replay the path
    // starts at the current object 3055. The inner block lets go of the field point before the
    // record is read back.
    std::unique_ptr<THDSPoint> fields = record->List1->FieldPoint(index);
    TAtomPath path;
    path.Add(kDocSum, 0);
    fields->WriteDataKind(TAtomValue::GetDataPtr(&path), static_cast<uint32_t>(TAtomValue::GetDataSize(&path)),
                          kFlagPresent, 1);
    fields->WriteDataKind(TAtomValue::GetDataPtr(&value), static_cast<uint32_t>(TAtomValue::GetDataSize(&value)),
                          kFlagPresent, 3);
  }
  std::unique_ptr<TOMDataAction> loaded = record->List1->GetAction(index);
  ASSERT_NE(dynamic_cast<TActionSetAtomValue*>(loaded.get()), nullptr);
  // The absent field loads as 0, and the run below shows that 0 is accepted and the value 21 is
  // written.
  EXPECT_EQ(static_cast<TActionSetAtomValue*>(loaded.get())->FuncNumber, 0);
  EXPECT_TRUE(RunJournaled(*loaded));
  EXPECT_EQ(NumberOf(3055, kDocSum), 21);
  s.engine->EndModify(false);
}

// ---- collecting a path ----

std::vector<std::string> Collected(TDataEngine& engine, uint32_t from, std::vector<std::pair<int32_t, int32_t>> steps,
                                   int32_t idt) {
  TAtomPath path;
  for (auto [ida, element] : steps) path.Add(static_cast<uint32_t>(ida), static_cast<uint32_t>(element));
  // Each element becomes "address/attribute.element", so results compare as plain strings and
  // their order counts. The last step of the path is not followed: it names the slot reported on
  // each object reached. For example, sum on 3061 gives the address text of 3061 followed by
  // "/6.0".
  std::vector<std::string> out;
  for (const TRecalcElem& e : engine.CollectPath(*TAtomDataAddr::CreateForObject(from), path, idt))
    out.push_back(e.Address->GetText() + "/" + std::to_string(e.IDA) + "." + std::to_string(e.Element));
  return out;
}

TEST_F(ActionRun, CollectPathFollowsListsReferencesAndEmbeddedObjectsAndFiltersByType) {
  s.engine->BeginModify(7);
  NewObject(*d.Doc, 3061);
  NewObject(*d.Doc, 3062);
  // Created last, so the reference and the list inserts that follow land in 3060, the object the
  // walks start from.
  NewObject(*d.Doc, 3060);
  SetRef(kDocBasis, 3061);
  // Inserted without a key, 3061 before 3062. The expected result below relies on that order.
  for (uint32_t child : {3061u, 3062u}) {
    std::unique_ptr<TAtomDataAddr> address = TAtomDataAddr::CreateForObject(child);
    TActionListInsert insert;
    insert.SetPath(testing::kDocChildren, 0);
    insert.SetData(TAtomValue::GetDataPtr(address.get()), TAtomValue::GetDataSize(address.get()));
    ThreadContext->ExecuteAction(insert);
  }
  const std::string a61 = TAtomDataAddr::CreateForObject(3061)->GetText();
  const std::string a62 = TAtomDataAddr::CreateForObject(3062)->GetText();
  // Through the children list, in list order; with the type filter 0 every object reached.
  const std::vector<std::string> children = Collected(Engine(), 3060, {{testing::kDocChildren, 0}, {kDocSum, 0}}, 0);
  EXPECT_EQ(children, (std::vector<std::string>{a61 + "/6.0", a62 + "/6.0"}));
  // A descendant of the filter type is kept; an unrelated type is not.
  EXPECT_EQ(Collected(Engine(), 3060, {{testing::kDocChildren, 0}, {kDocSum, 0}},
                      d.Types().GetStandardClassRoot()->IDT),
            children);
  // Both children are documents, so filtering by the person type drops both and leaves an empty
  // result, not an error.
  EXPECT_TRUE(Collected(Engine(), 3060, {{testing::kDocChildren, 0}, {kDocSum, 0}}, d.Person->IDT).empty());
  // A reference, and a reference without IDO or an empty list that give nothing.
  EXPECT_EQ(Collected(Engine(), 3060, {{kDocBasis, 0}, {kDocNumber, 0}}, 0), (std::vector<std::string>{a61 + "/5.0"}));
  // 3061 was given neither a basis nor children, so the walk stops at its first step.
  EXPECT_TRUE(Collected(Engine(), 3061, {{kDocBasis, 0}, {kDocNumber, 0}}, 0).empty());
  EXPECT_TRUE(Collected(Engine(), 3061, {{testing::kDocChildren, 0}, {kDocSum, 0}}, 0).empty());
  // An embedded object is walked into.
  const std::vector<std::string> embedded = Collected(Engine(), 3060, {{kDocAddress, 0}, {kAddressCity, 0}}, 0);
  ASSERT_EQ(embedded.size(), 1u);
  // Just the ending is compared, because the test does not know the embedded object's address
  // text. The ending says attribute 4, element 0.
  EXPECT_EQ(embedded[0].substr(embedded[0].size() - 4), "/4.0");
  // A recalculate-path and a clear-path over what was collected.
  SetNumber(kDocSum, 1);  // on 3062, current
  MakeCurrent(3061);
  SetNumber(kDocSum, 2);
  // OnObject sets the first step and Path->Add appends the second, so the path reads children,
  // then sum. The clear is applied to the children's sums, not to the list in 3060.
  auto clearPath = OnObject<TActionClearPath>(3060, testing::kDocChildren);
  clearPath->Path->Add(kDocSum, 0);
  EXPECT_TRUE(RunJournaled(*clearPath));
  EXPECT_EQ(NumberOf(3061, kDocSum), -1);
  EXPECT_EQ(NumberOf(3062, kDocSum), -1);
  auto recalcPath = OnObject<TActionRecalcPath>(3060, testing::kDocChildren);
  recalcPath->Path->Add(kDocSum, 0);
  // Sum has no functionals to recalculate, so there is no new value to compare; the check is that
  // the walk completes without raising.
  EXPECT_NO_THROW(ThreadContext->ExecuteAction(*recalcPath));
  s.engine->EndModify(false);
}

// ---- initialisation ----

TEST_F(ActionRun, MarkUnsetEmptyTouchesOnlyNeverWrittenValuesAndNoEmbeddedObject) {
  s.engine->BeginModify(7);
  // Created directly and not through the action, so the initialisation has not run and untouched
  // slots are still kFillNever. The next lines prepare three cases: a written number, an
  // explicitly empty sum and an untouched posted date.
  std::unique_ptr<TStructValEx> doc = TStructValEx::CreateNewObject(d.Doc, 3070);
  TAtomVal number(std::make_unique<TAtomString>("N-1"), nullptr);
  doc->WriteValue(kDocNumber, 0, &number);
  doc->SetState(kDocSum, 0, kFillEmpty);
  ASSERT_EQ(doc->GetState(kDocPosted, 0), kFillNever);
  Engine().MarkUnsetEmpty(*doc);
  EXPECT_EQ(doc->GetState(kDocNumber, 0), kFillValue);
  EXPECT_EQ(doc->GetState(kDocSum, 0), kFillEmpty);
  EXPECT_EQ(doc->GetState(kDocPosted, 0), kFillEmpty);
  // Array elements count from 1, and each has a fill state of its own, so marking the attribute
  // once would not be enough.
  for (int32_t e = 1; e <= 3; ++e) EXPECT_EQ(doc->GetState(kDocLines, e), kFillEmpty) << e;
  EXPECT_EQ(doc->GetState(kDocAddress, 0), kFillNever);
  // InitObject then runs the initialisation pass: the embedded address is made.
  Engine().InitObject(*doc);
  EXPECT_EQ(doc->GetState(kDocAddress, 0), kFillValue);
  // The handle is dropped here so that it does not outlive the modify block it was opened in.
  doc.reset();
  s.engine->EndModify(false);
}

// A created object's slots are made empty in one pass over its container: its cells are those of an
// object whose slots were set one by one (an array's elements, the embedded address made by the
// initialisation, the references), all but the objects' own addresses.
TEST_F(ActionRun, ACreatedObjectHoldsTheCellsOfOneInitialisedSlotBySlot) {
  s.engine->BeginModify(7);
  NewObject(*d.Doc, 3080);
  // The first object was created by the action, the second is made bare and then passed to
  // InitObject. The rest of the test compares the two results cell by cell.
  std::unique_ptr<TStructValEx> created = TStructValEx::CreateById(3080);
  std::unique_ptr<TStructValEx> bySlot = TStructValEx::CreateNewObject(d.Doc, 3081);
  Engine().InitObject(*bySlot);
  const TCell* a = created->GetPoint()->GetContainer();
  const TCell* b = bySlot->GetPoint()->GetContainer();
  // The objects have different ids, 3080 and 3081, so their own addresses differ by design. The
  // slot number is worked out here so that the walk can leave their contents out.
  const auto ownAddress = static_cast<uint32_t>(StorageIndex(*created, kIdaObject));
  int32_t cells = 0;
  // Held in a std::function so that the lambda can call itself. A failing ASSERT leaves just the
  // current call; the callers above it go on with their remaining slots.
  std::function<void(const TCell*, const TCell*, int)> same = [&](const TCell* x, const TCell* y, int depth) {
    ++cells;
    ASSERT_EQ(x == nullptr, y == nullptr);
    if (!x) return;
    // Type and slot count are compared before going further, so the loop below can use x's slot
    // count for both sides.
    ASSERT_EQ(GetCellType(x), GetCellType(y));
    ASSERT_EQ(GetNodeSlotCount(x), GetNodeSlotCount(y));
    if (GetCellType(x) != CELL_NODE) {
      ASSERT_EQ(GetCellDataSize(x), GetCellDataSize(y));
      if (GetCellDataSize(x) > 0) {
        // Reached for non-empty data alone, and the sizes are already known to be equal, so the
        // comparison stays within both cells.
        EXPECT_EQ(0, std::memcmp(GetCellData(x), GetCellData(y), GetCellDataSize(x)));
      }
      return;
    }
    for (uint32_t id = 1; id <= GetNodeSlotCount(x); ++id) {
      const TCell* cx = GetNodeSlotCell(a, x, id);
      const TCell* cy = GetNodeSlotCell(b, y, id);
      if (id == ownAddress) {  // an object's own address (also the embedded one's); an array's third element
        ASSERT_TRUE(cx && cy);
        EXPECT_EQ(GetCellType(cx), GetCellType(cy));
        continue;
      }
      // Nested traces add up, so a failure deep in the tree is reported with the slot numbers that
      // lead to it.
      SCOPED_TRACE("slot " + std::to_string(id) + " at depth " + std::to_string(depth));
      same(cx, cy, depth + 1);
    }
  };
  same(GetObjectCell(a, EmptyRoute()), GetObjectCell(b, EmptyRoute()), 0);
  // Two nearly empty trees would also match. This bound makes sure the walk really went through an
  // object's contents.
  EXPECT_GT(cells, 10);
  // An array's third element has the same slot number as the own address, so the walk compared
  // just its cell type. The fill states are therefore checked directly.
  for (int32_t e = 1; e <= 3; ++e) EXPECT_EQ(created->GetState(kDocLines, e), kFillEmpty) << e;
  EXPECT_EQ(created->GetState(kDocAddress, 0), kFillValue);
  EXPECT_EQ(created->GetState(kDocSum, 0), kFillEmpty);
  created.reset();
  bySlot.reset();
  s.engine->EndModify(false);
}

TEST_F(ActionRun, TheRootsLateFillReferencesAreInitialisedAfterNewMetadata) {
  // "Автор" as a late-fill reference with a relation partner (a person has no late fill of its own).
  TAttr& author = *d.Doc->GetAttr(kDocAuthor);
  // The shared attribute is changed for this test and put back after the block closes, before the
  // value is read.
  author.SetOption(kOptIsLateFill, true);
  author.RelatedAttr = d.Doc->GetAttr(testing::kDocChildren);
  s.engine->BeginModify(7);
  {
    TActionCreateNewObject create;
    create.IDT = d.Doc->IDT;
    create.IDO = kRootObjectId;
    // Leaves the late-fill reference unfilled at creation. Otherwise there would be nothing left
    // for the action after new metadata to fill.
    create.WithoutLateFill = 1;
    ThreadContext->ExecuteAction(create);
  }
  EXPECT_TRUE(IsNoValueFill(FillOf(kRootObjectId, kDocAuthor)));
  TActionMetaOnNewMetaAfter after;
  ThreadContext->ExecuteAction(after);
  s.engine->EndModify(true);  // the deferred fill runs as the block closes
  author.SetOption(kOptIsLateFill, false);
  author.RelatedAttr = nullptr;
  // The value is read in a session opened after the block has closed, which is why the block is
  // closed with true here and not with false.
  s.Read([&] {
    std::unique_ptr<TCustomVal> value = TStructValEx::CreateById(kRootObjectId)->GetAttrVal(kDocAuthor, 0);
    // The assert leaves the lambda on a missing or empty value, so the address below is not
    // followed without one.
    ASSERT_TRUE(value && !value->IsEmpty());
    EXPECT_EQ(TStructValEx::CreateByAddrVal(*value)->Type, d.Person);
  });
}

TEST_F(ActionRun, NeedsFillAnswersForEmptyValuesAndTheDataVersionIsZeroWithoutItsAttribute) {
  s.engine->BeginModify(7);
  NewObject(*d.Doc, kRootObjectId);
  SetNumber(kDocSum, 7);
  std::unique_ptr<TStructValEx> doc = TStructValEx::CreateById(kRootObjectId);
  // Sum holds 7 and needs no fill; the empty posted date does, and so does element 2 of the lines
  // array, since each element is judged by itself.
  EXPECT_FALSE(Engine().NeedsFill(*doc, *d.Doc->GetAttr(kDocSum), 0, 0, 0));
  EXPECT_TRUE(Engine().NeedsFill(*doc, *d.Doc->GetAttr(kDocPosted), 0, 0, 0));
  EXPECT_TRUE(Engine().NeedsFill(*doc, *d.Doc->GetAttr(kDocLines), 2, 0, 0));
  EXPECT_EQ(Engine().GetDataVersion(), 0);
  // GetDataVersion gives 0 while no attribute is set. Pointing it at sum makes it give the 7
  // stored in the root object.
  d.Decl->DataVersionAttr = d.Doc->GetAttr(kDocSum);
  EXPECT_EQ(Engine().GetDataVersion(), 7);
  d.Decl->DataVersionAttr = nullptr;
  // The fraction is dropped before the lookup: the document's IDT plus 0.4 still finds the
  // document type, while 0.3 becomes 0 and finds none. A null value also gives no type.
  TAtomVal idt(std::make_unique<TAtomFloat>(d.Doc->IDT + 0.4L), nullptr);
  EXPECT_EQ(Engine().TypeFromValue(&idt), d.Doc);
  TAtomVal zero(std::make_unique<TAtomFloat>(0.3L), nullptr);
  EXPECT_EQ(Engine().TypeFromValue(&zero), nullptr);
  EXPECT_EQ(Engine().TypeFromValue(nullptr), nullptr);
  doc.reset();
  s.engine->EndModify(false);
}

// ---- final release ----

bool StoredObject(uint32_t ido) {
  // An object can be gone in two ways: ObjGet raises, or it gives no access or one without an
  // object. Both answer false.
  std::unique_ptr<TObjAccess2> access;
  try {
    access = ThreadContext->GetState()->ObjGet(ido);
  } catch (const EKxException&) {
    return false;  // deleted in this state
  }
  // The answer is taken before the access is released, since it is read through that access.
  const bool held = access && access->GetObject();
  TObjAccess2::Release(access);
  return held;
}

int LinesWith(const std::vector<std::string>& lines, const std::string& text) {
  // Counts lines and not occurrences: a line that holds the text twice adds one.
  int n = 0;
  for (const std::string& l : lines) n += l.find(text) != std::string::npos;
  return n;
}

TEST_F(ActionRun, DisappearReleasesTheObjectAndItsListsAndWarnsOnARepeat) {
  s.engine->BeginModify(7);
  NewObject(*d.Register, 3080);
  TAtomFloat key(1), data(10);
  TActionListInsert insert;
  insert.SetPath(kRegisterRates, 0);
  insert.SetKey(TAtomValue::GetDataPtr(&key), TAtomValue::GetDataSize(&key));
  insert.SetData(TAtomValue::GetDataPtr(&data), TAtomValue::GetDataSize(&data));
  ThreadContext->ExecuteAction(insert);
  // The list is stored as an object of its own. Its id has to be noted now, because after the
  // release the register can no longer lead to it.
  uint32_t listId = 0;
  {
    std::unique_ptr<TCustomVal> v = TStructValEx::CreateById(3080)->GetAttrVal(kRegisterRates, 0);
    auto* outer = dynamic_cast<TOuterListVal*>(v.get());
    ASSERT_NE(outer, nullptr);
    listId = outer->GetListId();
  }
  ASSERT_NE(listId, 0u);
  ASSERT_TRUE(StoredObject(listId));
  NewObject(*d.Doc, 3081);
  // Capture starts before the first release, so the count of one below also shows that the first
  // release gave no warning.
  testing::TLogCapture log;
  TDisappearObj release;
  release.IDO = 3080;
  EXPECT_TRUE(RunJournaled(release));
  EXPECT_FALSE(StoredObject(3080));
  EXPECT_FALSE(StoredObject(listId));
  // The second release of the same id does not raise. It is still journaled, and it writes the
  // repeat warning checked below.
  EXPECT_TRUE(RunJournaled(release));
  // A parked modifier inside an embedded value is left and reported.
  TSingleModifier parked;
  TStructValEx::CreateById(3081)->WriteModifier(kDocAddress, 0, &parked);
  // Confirms that the slot really holds a parked modifier before the release, otherwise the report
  // expected below would have no cause.
  ASSERT_EQ(FillOf(3081, kDocAddress), kFillParked);
  NewObject(*d.Person, 3082);  // the object to release is no longer the current one
  release.IDO = 3081;
  ThreadContext->ExecuteAction(release);
  EXPECT_FALSE(StoredObject(3081));
  const std::vector<std::string> lines = log.Get();
  // The message formats are in code page 1251 while the captured lines are UTF-8, so the expected
  // text is converted first.
  EXPECT_EQ(LinesWith(lines, platform::Cp1251ToUtf8(Format(kRepeatedReleaseFmt, {3080}))), 1);
  EXPECT_EQ(LinesWith(lines, platform::Cp1251ToUtf8(std::string(kParkedInReleased))), 1);
  s.engine->EndModify(false);
}

// ---- diagnostics ----

class TStrangeModifier : public TModifier {
  KX_CLASS(TStrangeModifier, TModifier)
 public:
  // Null results are enough here: the class exists to be a modifier type that ModifierText does
  // not know.
  TCustomVal* GetNewValue() const override { return nullptr; }
  TCustomVal* GetOldValue() const override { return nullptr; }
  std::unique_ptr<TValRef> NewValueRef(bool) override { return nullptr; }
  std::unique_ptr<TValRef> OldValueRef(bool) override { return nullptr; }
};

TEST(EngineModifierText, EachKindOfModifierHasItsLine) {
  // One string is reused for all four calls. Each comparison is with the whole text, so it also
  // shows that ModifierText replaces the contents and does not append.
  std::string text;
  // The first value, 7, is printed to the right of the arrow and the third, 8, to the left.
  TSingleModifier single(std::make_unique<TAtomVal>(std::make_unique<TAtomFloat>(7), nullptr), nullptr,
                         std::make_unique<TAtomVal>(std::make_unique<TAtomFloat>(8), nullptr));
  TDataEngine::ModifierText(&single, text);
  EXPECT_EQ(text, "8 <- 7");
  TValueStateModifier state(std::make_unique<TAtomVal>(std::make_unique<TAtomFloat>(5), nullptr), 1, 0);
  TDataEngine::ModifierText(&state, text);
  EXPECT_EQ(text, std::string("состояние значения [5]: dsHidden <- dsNormal"_cp));
  TListModifier list(nullptr);
  list.ChangeKind = lmkDelete;
  list.Key = std::make_unique<TAtomFloat>(2);
  list.Data = std::make_unique<TAtomFloat>(20);
  TDataEngine::ModifierText(&list, text);
  EXPECT_EQ(text, "Kind=lmkDelete key=2, data=20");
  TStrangeModifier strange;
  TDataEngine::ModifierText(&strange, text);
  EXPECT_EQ(text, std::string("! Модификатор неизвестного типа"_cp));
}

// ---- socket lookups ----

TEST(EngineSocketLookups, ParamAndPointSocketsMatchParameterKindAndElementUpTo255) {
  testing::TViewDeclaration d;
  TAttr& sum = *d.Doc->GetAttr(kDocSum);
  TAttr& number = *d.Doc->GetAttr(kDocNumber);
  // The sockets form a chain: in on sum leads to middle, and middle leads to far on number. Far
  // has no further source, so the lookups are expected to end there and report its element 2.
  TSocket* far = testing::AddTestSocket(number);
  far->Elem = 2;
  TSocket* middle = testing::AddTestSocket(number);
  middle->GetS = far;
  middle->GetA = &number;
  TSocket* in = testing::AddTestSocket(sum);
  in->Vector = svIn;
  in->FuncKind = kCalcFunc;
  in->FuncParam = 1;
  in->GetS = middle;
  in->GetA = &number;
  // Matches the searches below in direction, kind and parameter number 2. Its element, 256, is
  // thus the one thing that can make them fail.
  TSocket* big = testing::AddTestSocket(sum);
  big->Vector = svIn;
  big->FuncKind = kCalcFunc;
  big->FuncParam = 2;
  big->Elem = 256;
  big->GetS = far;
  // Starts at a value no lookup here should give, so the 2 expected below must have been written
  // by the call.
  int32_t element = -1;
  EXPECT_EQ(FindParamSocket(sum, 1, kCalcFunc, 0, element), far);
  EXPECT_EQ(element, 2);
  EXPECT_EQ(FindParamSocket(sum, 1, kInitFunc, 0, element), nullptr);
  EXPECT_EQ(FindParamSocket(sum, 2, kCalcFunc, 256, element), nullptr);
  TAttr* source = ChainSource(*in, element);
  EXPECT_EQ(source, &number);
  EXPECT_EQ(element, 2);

  TFuncPnt point(d.Doc, &sum, kCalcFunc, 0);
  // The cursor keeps the place between calls: null starts the search, a found socket makes the
  // next call continue after it, and it is null again when nothing more matches.
  TSocket* cursor = nullptr;
  EXPECT_TRUE(FindPointSocket(point, 1, cursor));
  EXPECT_EQ(cursor, in);
  EXPECT_FALSE(FindPointSocket(point, 1, cursor));
  EXPECT_EQ(cursor, nullptr);
  TFuncPnt bigPoint(d.Doc, &sum, kCalcFunc, 256);
  EXPECT_FALSE(FindPointSocket(bigPoint, 2, cursor));
}

}  // namespace kx::engine_actions_run_test
