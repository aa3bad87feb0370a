/*
 * Exercises transaction actions from creation to storage: lists that own them, cloning, the class
 * registry, the stack that runs them and the record they are saved to. A small test action writes
 * its name to a shared log when executed, which lets the stack test read the run order from that
 * log. Saving replaces the class of an action by its number in the registry, and loading turns the
 * number back into an object, so both sides need the same registration order. The last two tests
 * cover reading a single atom and the bit helpers.
 */
#include "objmodel/data_actions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/errors.h"
#include "objmodel/hds_point.h"

namespace kx {
namespace {

// Shared by the tests of this program and not reset by a fixture, so a test that reads it has to
// clear it first.
std::vector<std::string> gRuns;  // names of executed test actions, in order

// A test action with one text field, saved at child 1 of its point.
class TTestAction : public TCustomTransactionAction {
  KX_CLASS(TTestAction, TCustomTransactionAction)

 public:
  TTestAction() = default;
  explicit TTestAction(std::string name) : Name(std::move(name)) {}
  explicit TTestAction(TComposite composite) : TCustomTransactionAction(composite) {}
  void Execute() override {
    gRuns.push_back(Name);
    // Follow-ups are queued from inside Execute because the stack accepts them just while an
    // action is running. The queued copies have no Stack of their own, so they queue nothing
    // further.
    if (Stack && !FollowUps.empty())
      for (auto& f : FollowUps) Stack->QueueFollowUp(std::make_unique<TTestAction>(f));
    // Raised after the name is logged and the follow-ups are queued, so a failing action still
    // leaves its trace in gRuns.
    if (Fail) RaiseKxError("fail " + Name);
  }
  void GetCaption(std::string& text) override { text = Name; }
  void GetKindName(std::string& text) override { text = "test"; }
  void AssignFrom(const TOMDataAction& source, uint8_t deep) override {
    TCustomTransactionAction::AssignFrom(source, deep);
    // The cast relies on the source being a TTestAction or a descendant. Fail, Stack and FollowUps
    // are not carried over to the copy.
    Name = static_cast<const TTestAction&>(source).Name;
  }
  void SaveToPoint(THDSPoint& point) override { point.WriteDataKind(Name.data(), static_cast<uint32_t>(Name.size()), 1, 1); }
  void LoadFromPoint(THDSPoint& point) override {
    std::unique_ptr<TAtomValue> atom = LoadAtomFromPoint(point, TAtomString::Class, 1, 0);
    Name = atom->GetText();
  }

  std::string Name;
  bool Fail = false;
  // Borrowed, and null for actions that queue nothing.
  TDataActionStack* Stack = nullptr;
  std::vector<std::string> FollowUps;
};

// Behaves like its parent but has a class of its own, which shows whether lookups and loading tell
// a descendant from its ancestor.
class TOtherAction : public TTestAction {
  KX_CLASS(TOtherAction, TTestAction)

 public:
  using TTestAction::TTestAction;
};

std::unique_ptr<TOMDataAction> Named(const std::string& name) { return std::make_unique<TTestAction>(name); }

// Joins the captions with commas, counting positions from 1 as the list does, so that one
// comparison checks both content and order.
std::string Names(const TOMDataActionList& list) {
  std::string s;
  for (int32_t i = 1; i <= list.GetActionCount(); ++i) {
    std::string c;
    list.GetAction(i)->GetCaption(c);
    s += (i > 1 ? "," : "") + c;
  }
  return s;
}

TEST(DataActionsTest, ListsCountAddExtractAndMove) {
  TOMDataActionList list;
  EXPECT_EQ(list.GetActionCount(), 0);
  EXPECT_EQ(list.AddAction(Named("a")), 1);
  list.AddAction(Named("b"));
  auto source = std::make_unique<TOMDataActionList>();
  for (auto n : {"c", "d", "e"}) source->AddAction(Named(n));
  // The actions are appended behind "a" and "b" in their old order, and the emptied source list is
  // released, which the null check shows.
  MoveActions(list, source);
  EXPECT_EQ(source, nullptr);
  EXPECT_EQ(Names(list), "a,b,c,d,e");
  // Extraction hands "b" to the caller and closes the gap, leaving a, c, d, e. Deleting the first
  // then leaves three actions, so position 4 is out of range.
  std::unique_ptr<TOMDataAction> b = list.ExtractAction(2);
  list.DeleteFirstAction();
  EXPECT_EQ(Names(list), "c,d,e");
  EXPECT_THROW(list.GetAction(4), EKxException);
}

TEST(DataActionsTest, CloningCarriesTheFirstTwoBytesOnlyAndRefusesDeepZero) {
  TTestAction a("x");
  EXPECT_EQ(a.NotJournaled, 0);
  // Three flags and the mark are set, but the copy is expected to carry Composite, NotJournaled
  // and the mark while RecordedOnly falls back to 0.
  a.Composite = 1;
  a.NotJournaled = 1;
  a.RecordedOnly = 1;
  a.SetMark(5);
  std::unique_ptr<TOMDataAction> copy = CloneAction(a, 1);
  auto* c = dynamic_cast<TTestAction*>(copy.get());
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->Name, "x");
  EXPECT_EQ(c->Composite, 1);
  EXPECT_EQ(c->NotJournaled, 1);
  EXPECT_EQ(c->RecordedOnly, 0);
  EXPECT_EQ(c->GetMark(), 5);
  try {
    CloneAction(a, 0);
    FAIL();
  } catch (const EKxException& e) {
    EXPECT_EQ(e.Message, kCloneKindNotSupported);
  }
  TTestAction composite{TCustomTransactionAction::TComposite{}};
  EXPECT_EQ(composite.Composite, 1);
  EXPECT_EQ(composite.NotJournaled, 0);
  std::string details;
  a.GetDetails(details);
  EXPECT_EQ(details, kNoDescription);
  EXPECT_EQ(a.GetObjectAddr(), nullptr);
}

TEST(DataActionsTest, TheClassRegistryKeepsRegistrationOrder) {
  TTransactionActionList classes;
  EXPECT_EQ(classes.RegisterActionClass(TTestAction::StaticClass()), 1);
  EXPECT_EQ(classes.RegisterActionClass(TOMDataAction::StaticClass()), 2);
  EXPECT_EQ(classes.RegisterActionClass(TCustomTransactionAction::StaticClass()), 3);
  EXPECT_EQ(classes.IndexOfActionClass(TCustomTransactionAction::StaticClass()), 3);
  // The lookup wants the exact class: TOtherAction descends from the registered TTestAction and
  // still gets 0, the answer for an unknown class.
  EXPECT_EQ(classes.IndexOfActionClass(TOtherAction::StaticClass()), 0);
  EXPECT_EQ(classes.GetActionClass(1), &TTestAction::StaticClass());
  EXPECT_EQ(classes.GetActionClass(4), nullptr);
}

TEST(DataActionsTest, FollowUpsRunInQueueOrderAndTheEntryIsPoppedAlsoOnFailure) {
  TDataActionStack stack;
  EXPECT_EQ(stack.TopFollowUps(), nullptr);
  EXPECT_EQ(stack.PopAction(), nullptr);
  gRuns.clear();
  TTestAction top("top");
  top.Stack = &stack;
  top.FollowUps = {"f1", "f2", "f3"};
  // The follow-ups queued by top run after it has finished, in the order queued, and the stack is
  // empty again on return.
  RunActionOnStack(stack, top);
  EXPECT_EQ(gRuns, (std::vector<std::string>{"top", "f1", "f2", "f3"}));
  EXPECT_EQ(stack.GetStackDepth(), 0);

  gRuns.clear();
  TTestAction recorded("recorded");
  // A recorded-only action passes through the stack without Execute being called, so the log stays
  // empty.
  recorded.RecordedOnly = 1;
  RunActionOnStack(stack, recorded);
  EXPECT_TRUE(gRuns.empty());

  TTestAction failing("bad");
  failing.Fail = true;
  failing.SetMark(3);
  EXPECT_THROW(RunActionOnStack(stack, failing), EKxException);
  EXPECT_EQ(failing.GetMark(), 0);  // cleared before the run
  // Depth 0 after the exception means that the entry of the failed action was removed. Without an
  // entry there is nothing to attach a follow-up to, hence the error for "orphan".
  EXPECT_EQ(stack.GetStackDepth(), 0);
  EXPECT_THROW(stack.QueueFollowUp(Named("orphan")), EKxException);
}

TEST(DataActionsTest, ActionsRecordedIntoARecordLoadBackToTheSameBytes) {
  TTransactionActionList classes;
  // The order fixes the stored ids: TTestAction becomes 1 and TOtherAction 2.
  classes.RegisterActionClass(TTestAction::StaticClass());
  classes.RegisterActionClass(TOtherAction::StaticClass());
  TOMDataActionList list;
  list.AddAction(Named("one"));
  auto two = std::make_unique<TOtherAction>("two");
  two->GetNestedList().AddAction(Named("two.a"));
  two->GetNestedList().AddAction(std::make_unique<TOtherAction>("two.b"));
  list.AddAction(std::move(two));
  list.AddAction(Named("three"));

  std::unique_ptr<HDSPPtr> record = HDSPPtr::CreateRecord(true);
  SaveActionList(list, *record, classes);
  // Entry 2 holds the class id 2 and no previous stamp.
  uint32_t size = 0;
  const uint8_t* head = record->GetData(size, 2, 1);
  ASSERT_EQ(size, 8u);
  // The length 8 is given explicitly because a string built from the literal alone would stop at
  // its first zero byte.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(head), 8), std::string("\x02\0\0\0\0\0\0\0", 8));
  EXPECT_EQ(record->GetChildCount(2, 3), 2u);

  std::unique_ptr<TOMDataActionList> loaded = LoadActionList(*record, classes);
  EXPECT_EQ(Names(*loaded), "one,two,three");
  EXPECT_EQ(loaded->GetAction(2)->ClassType().Name(), "TOtherAction");
  EXPECT_EQ(Names(loaded->GetAction(2)->GetNestedList()), "two.a,two.b");
  std::unique_ptr<HDSPPtr> again = HDSPPtr::CreateRecord(true);
  SaveActionList(*loaded, *again, classes);
  // Both records are compared as compact copies, which the test owns and has to free itself.
  PObject a = CompactObjectCopy(record->GetContainer());
  PObject b = CompactObjectCopy(again->GetContainer());
  EXPECT_TRUE(CellsEqual(a, b));
  FreeObject(a);
  FreeObject(b);

  // An unregistered class id cannot be read back.
  const uint8_t unknown[8] = {9, 0, 0, 0, 0, 0, 0, 0};
  // Replaces the head of entry 1 with class id 9, while the registry knows just 1 and 2.
  record->WriteData(unknown, 8, 1, 1);
  EXPECT_THROW(LoadActionList(*record, classes), EKxException);
}

TEST(DataActionsTest, LoadAtomFromPointRaisesTheAtomsSizeError) {
  HDSPPtr p(true);
  const uint8_t three[3] = {1, 2, 3};
  p.WriteData(three, 3, 1, 2);
  try {
    LoadAtomFromPoint(p, TAtomFloat::Class, 1, 2);
    FAIL();
  } catch (const EKxException& e) {
    EXPECT_EQ(e.Message, kBadDataSize);
  }
  // The failed read must leave the point where it was: route length 0 means that it stepped back
  // out of the place it had entered.
  EXPECT_EQ(GetRouteLength(p.Route()), 0u);
  // Data that is not there is no error: the result is an empty atom object, not a null pointer.
  std::unique_ptr<TAtomValue> absent = LoadAtomFromPoint(p, TAtomFloat::Class, 4, 0);
  EXPECT_TRUE(absent->IsEmpty());
}

TEST(DataActionsTest, BitFunctions) {
  uint32_t flags = 0x5;
  EXPECT_TRUE(HasAllBits(flags, 0x5));
  // 0x5 and 0x6 share bit 2 but not bit 1, so the "all" test fails where the "any" test succeeds.
  // Setting 0x8 on 0x5 gives 0xD.
  EXPECT_FALSE(HasAllBits(flags, 0x6));
  EXPECT_TRUE(HasAnyBit(flags, 0x6));
  EXPECT_FALSE(HasAnyBit(flags, 0x8));
  SetBits(flags, 0x8);
  EXPECT_EQ(flags, 0xDu);
}

}  // namespace
}  // namespace kx
