/*
 * Checks condition trees: evaluation, negation, text form and copying. Two small conditions serve
 * as leaves: one gives a fixed answer and logs that it was asked, the other reads an int from the
 * context. TCndList combines leaves or further lists by AND or OR. The tests read results through
 * Check, EvaluateCondition and GetText. Conditions reach Add as fresh heap objects that the tests
 * never delete themselves.
 */
#include "foundation/conditions.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "foundation/errors.h"

namespace kx {
namespace {

// Answers a fixed value and notes each time it is asked; its text is the base one.
class TCndFixed : public TCndCustom {
  KX_CLASS(TCndFixed, TCndCustom)
 public:
  TCndFixed() = default;
  TCndFixed(bool answer, std::vector<int>* asked, int id) : answer(answer), asked(asked), id(id) {}
  bool Check(void*) override {
    if (asked) asked->push_back(id);
    return answer;
  }
  void Assign(const TCndCustom& other) override {
    TCndCustom::Assign(other);
    // Only another TCndFixed has these fields to copy. For a different condition type the base
    // part is assigned and the current answer, log and id stay.
    if (auto* o = dynamic_cast<const TCndFixed*>(&other)) {
      answer = o->answer;
      asked = o->asked;
      id = o->id;
    }
  }
  bool answer = true;
  // Borrowed, may be null. Copies share the same log, so the vector has to outlive them all.
  std::vector<int>* asked = nullptr;
  int id = 0;
};

// Reads the context as an int and tests it for being even; named text.
class TCndEven : public TCndCustom {
  KX_CLASS(TCndEven, TCndCustom)
 public:
  std::string GetText() const override { return "EVEN"; }
  // The context must point to a live int; null is not checked.
  bool Check(void* context) override { return *static_cast<int*>(context) % 2 == 0; }
};

// Forgets KX_CLASS: cannot be cloned faithfully.
class TCndForgetful : public TCndFixed {};

TEST(Conditions, EmptyListsAreTrueAndTextsFollowTheForm) {
  TCndList andList(TCndList::opAnd), orList(TCndList::opOr);
  EXPECT_TRUE(andList.Check(nullptr));
  // An empty OR is true as well, unlike the usual convention that an empty disjunction is false.
  EXPECT_TRUE(orList.Check(nullptr));
  EXPECT_EQ(andList.GetText(), "(nil)");

  orList.Add(new TCndFixed(), false);
  orList.Add(new TCndFixed(), true);
  EXPECT_EQ(orList.GetText(), "( [CUSTOM] OR [NOT CUSTOM])");
  EXPECT_EQ(ConditionText(nullptr), "nil");
  orList.SetOperation(TCndList::opAnd);
  EXPECT_EQ(orList.GetText(), "( [CUSTOM] AND [NOT CUSTOM])");
}

TEST(Conditions, AndOrShortCircuitAndNegation) {
  std::vector<int> asked;
  TCndList orList(TCndList::opOr);
  orList.Add(new TCndFixed(false, &asked, 1));
  orList.Add(new TCndFixed(true, &asked, 2));
  orList.Add(new TCndFixed(true, &asked, 3));
  EXPECT_TRUE(orList.Check(nullptr));
  // The first element answers false, so the second is asked; its true settles the OR and the third
  // is never reached.
  EXPECT_EQ(asked, (std::vector<int>{1, 2}));

  asked.clear();
  TCndList andList(TCndList::opAnd);
  andList.Add(new TCndFixed(true, &asked, 1));
  andList.Add(new TCndFixed(true, &asked, 2), true);  // negated: answers false
  andList.Add(new TCndFixed(true, &asked, 3));
  EXPECT_FALSE(andList.Check(nullptr));
  EXPECT_EQ(asked, (std::vector<int>{1, 2}));

  TCndList withMissing(TCndList::opAnd);
  EXPECT_EQ(withMissing.Add(nullptr), 1);
  EXPECT_TRUE(withMissing.Check(nullptr));  // a missing element counts as true
  EXPECT_EQ(withMissing.GetText(), "( [nil])");

  EXPECT_FALSE(EvaluateCondition(nullptr, nullptr, false));
  TCndEven even;
  int two = 2, three = 3;
  EXPECT_TRUE(EvaluateCondition(&even, &two, false));
  // TCndEven::Check knows nothing of negation; EvaluateCondition applies it. For 3 the check gives
  // false, which is turned into true.
  even.SetNot(true);
  EXPECT_TRUE(EvaluateCondition(&even, &three, false));
  EXPECT_EQ(ConditionText(&even), "NOT EVEN");
}

TEST(Conditions, NestedNegatedListInvertsItsAnswer) {
  auto* inner = new TCndList(TCndList::opAnd);
  inner->Add(new TCndEven());
  TCndList outer(TCndList::opAnd);
  outer.Add(inner, true);
  int two = 2, three = 3;
  // For 2 the inner list is true and the negated slot makes it false; for 3 it is the reverse.
  EXPECT_FALSE(outer.Check(&two));
  EXPECT_TRUE(outer.Check(&three));
  EXPECT_EQ(outer.GetText(), "( [NOT ( [EVEN])])");
}

TEST(Conditions, BadOperationRaises) {
  // The constructor accepts the unknown operation 7; the error appears only when a filled list is
  // checked or turned into text.
  TCndList list(7);
  EXPECT_TRUE(list.Check(nullptr));  // empty: true before the operation matters
  list.Add(new TCndFixed());
  list.Add(new TCndFixed());
  try {
    list.Check(nullptr);
    FAIL() << "nothing raised";
  } catch (const EKxException& e) {
    EXPECT_EQ(e.Message, "CASE OUT OF RANGE: Operation");
  }
  EXPECT_THROW(list.GetText(), EKxException);
}

TEST(Conditions, CloneAndAssignCopyTheTree) {
  TCndList source(TCndList::opOr);
  source.SetNot(true);
  source.Add(new TCndEven(), true);
  auto* nested = new TCndList(TCndList::opAnd);
  nested->Add(new TCndFixed(false, nullptr, 5));
  source.Add(nested);
  std::unique_ptr<TCndCustom> clone(CloneCondition(source));
  ASSERT_TRUE(clone->Is<TCndList>());
  auto* list = static_cast<TCndList*>(clone.get());
  EXPECT_TRUE(list->IsNot());
  EXPECT_EQ(list->Operation(), TCndList::opOr);
  EXPECT_EQ(list->GetText(), source.GetText());
  // Positions count from one, so item 2 is the nested list, the last of the two.
  EXPECT_NE(list->GetItem(2), source.GetItem(2));  // a deep copy
  int three = 3;
  EXPECT_EQ(list->Check(&three), source.Check(&three));

  TCndForgetful forgetful;
  EXPECT_THROW(CloneCondition(forgetful), EKxException);
  // Assign must not drop its own items before copying them, or the count of 2 would be lost.
  source.Assign(source);  // assigning a list to itself changes nothing
  EXPECT_EQ(source.GetCount(), 2);
}

}  // namespace
}  // namespace kx
