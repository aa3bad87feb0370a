/*
 * Checks script values: reference counting, simple lists, type matching, atoms, lists and atoms
 * that read from an object-model view, and parameter sets. The recurring rule is that a value
 * handed to a list or parameter set brings one reference with it, and that a value returned by
 * GetItem, Evaluate, Clone or EvalParam gives one to the caller. Small views kept in memory supply
 * the object-model side, and the tests reach into them to see which element was read or to change
 * the data behind a value.
 */
#include "script_runtime/script_values.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "script_runtime/script_context.h"
#include "script_runtime/tests/script_test_support.h"

namespace kx {
namespace {

using testing::PlainMessageOf;

using testing::Num;
using testing::Str;

// A value that counts its own end, to see exactly when Release frees it.
class TCountedValue : public TValueAtom {
 public:
  // Built without an atom, which is why it appears as "OMVal=nil" in texts.
  explicit TCountedValue(int& freed) : TValueAtom(nullptr), freed_(freed) {}

 protected:
  // Protected, so a test can't delete the value or put it on the stack, and it ends through
  // Release.
  ~TCountedValue() override { ++freed_; }

 private:
  int& freed_;
};

TEST(ScriptValueTest, ReleaseFreesAtTheLastReference) {
  int freed = 0;
  TValue* v = new TCountedValue(freed);
  EXPECT_EQ(TValue::AddRef(v), v);
  EXPECT_EQ(v->RefCount(), 2);
  TValue::Release(v);
  EXPECT_EQ(freed, 0);
  TValue::Release(v);
  EXPECT_EQ(freed, 1);
  // Both functions accept null, so callers can pass on an absent value without a check.
  TValue::Release(nullptr);
  EXPECT_EQ(TValue::AddRef(nullptr), nullptr);
}

// Add and Insert own the offered value from the moment of the call, even when they refuse it. If
// they only threw, the caller's sole reference would be lost and the value would leak.
TEST(ScriptValueTest, AConstantListRefusesChangesAndDropsTheOfferedValue) {
  auto* list = new TValueListSimple();
  list->Add(Str("a"));
  list->Constant = true;
  int freed = 0;
  EXPECT_EQ(PlainMessageOf([&] { list->Add(new TCountedValue(freed)); }), std::string(kConstValueText));
  EXPECT_EQ(PlainMessageOf([&] { list->Insert(0, new TCountedValue(freed)); }), std::string(kConstValueText));
  EXPECT_EQ(PlainMessageOf([&] { list->Delete(0); }), std::string(kConstValueText));
  EXPECT_EQ(freed, 2);
  EXPECT_EQ(list->GetCount(), 1);
  // A clone can be changed.
  TValueRef copy(list->Clone());
  auto* copyList = static_cast<TValueListSimple*>(copy.get());
  // The constant mark isn't carried over, so cloning is the way to get a list that can be changed.
  EXPECT_FALSE(copyList->Constant);
  copyList->Add(Str("b"));
  EXPECT_EQ(copyList->GetCount(), 2);
  EXPECT_NE(copyList->Item(0), list->Item(0));  // elements are cloned, not shared
  TValue::Release(list);
}

TEST(ScriptValueTest, SimpleListElementsIteratorAndText) {
  TValueRef list(new TValueListSimple());
  auto* l = static_cast<TValueListSimple*>(list.get());
  // Index 5 would be out of range in a list with elements. In an empty one it is accepted, and the
  // following insert at 0 puts the number in front.
  l->Insert(5, Str("b"));  // into an empty list: appended whatever the index
  l->Insert(0, Num(1));
  l->Add(nullptr);
  EXPECT_EQ(ValueText(l), "<TValueListSimple: 1; b; <nil>>");
  // GetItem adds a reference for the caller: one is the list's, the other belongs to item. That
  // keeps the element alive after the Delete further down.
  TValueRef item(l->GetItem(1));
  EXPECT_EQ(item->RefCount(), 2);
  // The list has three elements, so 3 is the first index that can't be read.
  EXPECT_EQ(PlainMessageOf([&] { TValueRef(l->GetItem(3)); }), "List index out of bounds (3)");
  EXPECT_EQ(PlainMessageOf([&] { l->Insert(4, Str("x")); }), "List index out of bounds (4)");

  auto it = l->CreateIterator();
  // An iterator starts before the first element, so Current fails until Next has succeeded once,
  // and fails again after the end.
  EXPECT_EQ(PlainMessageOf([&] { it->Current(); }), "Список пуст или достигнут его конец"_cp);
  std::vector<std::string> seen;
  while (it->Next()) seen.push_back(ValueText(it->Current()));
  EXPECT_EQ(seen, (std::vector<std::string>{"1", "b", "<nil>"}));
  EXPECT_EQ(PlainMessageOf([&] { it->Current(); }), "Список пуст или достигнут его конец"_cp);

  l->Delete(1);
  EXPECT_EQ(ValueText(l), "<TValueListSimple: 1; <nil>>");
  EXPECT_EQ(item->RefCount(), 1);  // the list's reference went with the element
}

TEST(ScriptValueTest, ListElementTypeNameIsSharedOrVar) {
  TValueRef list(new TValueListSimple());
  auto* l = static_cast<TValueListSimple*>(list.get());
  TValuePhys phys;
  l->GetPhys(nullptr, phys);
  EXPECT_EQ(phys.Kind, vpList);
  EXPECT_EQ(phys.TypeName, "");
  // A null element has no type and doesn't count: with two strings beside it the shared name is
  // still TAtomString. A list without elements has an empty name.
  l->Add(nullptr);
  l->Add(Str("a"));
  l->Add(Str("b"));
  l->GetPhys(nullptr, phys);
  EXPECT_EQ(phys.TypeName, "TAtomString");
  // The name was worked out by the call above and is kept. If adding a number didn't clear it, the
  // list would still claim to hold only strings.
  l->Add(Num(2));  // a change clears the kept name
  l->GetPhys(nullptr, phys);
  EXPECT_EQ(phys.TypeName, "var");
  EXPECT_EQ(ListElementTypeName(*l, nullptr), "var");
}

// An unknown requirement accepts everything. Otherwise the kinds must have a bit in common and the
// type names must be equal, unless one of them is empty. So vpAny takes a list of floats, but
// vpAny with TAtomFloat refuses a string atom.
TEST(ScriptValueTest, PhysMatchesByKindBitsAndTypeNames) {
  struct Case {
    TValuePhys required, actual;
    bool matches;
  };
  const Case cases[] = {
      {{vpUnknown, ""}, {vpList, "X"}, true},
      {{vpAtom, ""}, {vpList, ""}, false},
      {{vpAtom, "TAtomString"}, {vpAtom, "TAtomString"}, true},
      {{vpAtom, "TAtomString"}, {vpAtom, "TAtomFloat"}, false},
      {{vpAtom, "TAtomString"}, {vpAtom, ""}, true},
      {{vpAny, ""}, {vpList, "TAtomFloat"}, true},
      {{vpAny, "TAtomFloat"}, {vpAtom, "TAtomString"}, false},
      {{vpList, ""}, {vpUnknown, ""}, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PhysMatches(c.required, c.actual), c.matches)
        << int(c.required.Kind) << c.required.TypeName << "/" << int(c.actual.Kind) << c.actual.TypeName;
}

TEST(ScriptValueTest, AtomReadersAndTexts) {
  TValueRef s(Str("abc")), n(Num(2.5)), t(new TValueAtom(std::make_unique<TAtomLogic>(true)));
  // A value that exists but holds no atom, which reads differently in texts from a null value,
  // shown as "<nil>".
  TValueRef none(new TValueAtom(nullptr));
  EXPECT_EQ(AtomText(s.get()), "abc");
  EXPECT_EQ(AtomText(nullptr), "");
  EXPECT_EQ(AtomFloat(n.get()), 2.5L);
  // These readers don't throw on another kind of atom: a string read as a number gives 0, and a
  // number read as a logical value gives false, even 2.5.
  EXPECT_EQ(AtomFloat(s.get()), 0);
  EXPECT_TRUE(AtomBool(t.get()));
  EXPECT_FALSE(AtomBool(n.get()));
  EXPECT_EQ(ValueText(nullptr), "<nil>");
  EXPECT_EQ(ValueText(none.get()), "OMVal=nil");
  TValuePhys phys;
  s->GetPhys(nullptr, phys);
  EXPECT_EQ(phys.Kind, vpAtom);
  EXPECT_EQ(phys.TypeName, "TAtomString");
  // An atom evaluates to itself with an added reference, so the result is released separately from
  // the original.
  TValueRef same(s->Evaluate(nullptr));
  EXPECT_EQ(same.get(), s.get());
  TValueRef copy(s->Clone());
  EXPECT_NE(copy.get(), s.get());
  EXPECT_EQ(AtomText(copy.get()), "abc");
}

// ---- object-model views, as a small in-memory stand-in for the data engine ----

class TTestAtomView : public TOMAtomView {
 public:
  explicit TTestAtomView(std::unique_ptr<TAtomValue> atom) : atom_(std::move(atom)) {}
  const TAtomValue* GetAtom() const override { return atom_.get(); }
  // Lets a test change the stored atom behind the values that read it.
  TAtomValue* Atom() { return atom_.get(); }

 private:
  std::unique_ptr<TAtomValue> atom_;
};

class TTestListView : public TOMListView {
 public:
  explicit TTestListView(std::vector<std::string> texts) {
    for (auto& t : texts) items_.push_back(std::make_unique<TAtomString>(t));
  }
  int32_t GetCount() override { return static_cast<int32_t>(items_.size()); }
  bool MoveFirst() override {
    // The cursor is set even when there are no elements. CurrentAtom checks the range and then
    // returns null.
    cursor_ = 0;
    return !items_.empty();
  }
  // The cursor may run past the last element: with two elements it stops matching at 2.
  bool MoveNext() override { return ++cursor_ < GetCount(); }
  void MoveTo(int32_t index) override { cursor_ = index; }
  const TAtomValue* CurrentAtom() override {
    return cursor_ >= 0 && cursor_ < GetCount() ? items_[static_cast<size_t>(cursor_)].get() : nullptr;
  }
  std::string ElementClassName() const override { return "TAtomString"; }
  // Public so that a test can see where a read has moved it. It starts before the first element.
  int32_t cursor_ = -1;

 private:
  std::vector<std::unique_ptr<TAtomValue>> items_;
};

// Elements are read through the view's cursor and handed out as independent atoms, and a clone
// becomes a simple list. Changing the list itself is refused.
TEST(ScriptValueTest, ObjectModelListsAreReadOnlyCopiesOfTheView) {
  auto* view = new TTestListView({"x", "y"});
  TValueRef list(new TValueListOM(view));
  auto* l = static_cast<TValueListOM*>(list.get());
  EXPECT_EQ(PlainMessageOf([&] { l->Add(Str("z")); }), "Запрещено добавление в списки OM"_cp);
  EXPECT_EQ(PlainMessageOf([&] { l->Insert(0, Str("z")); }), "Запрещено добавление в списки OM"_cp);
  EXPECT_EQ(PlainMessageOf([&] { l->Delete(0); }), "Запрещено удаление из списков OM напрямую"_cp);
  EXPECT_EQ(l->GetCount(), 2);

  TValueRef second(l->GetItem(1));
  // Reading element 1 moved the view's own cursor there, so users of one view share that position.
  EXPECT_EQ(view->cursor_, 1);
  EXPECT_EQ(second->ClassName(), "TValueAtom");
  EXPECT_EQ(AtomText(second.get()), "y");
  EXPECT_EQ(ValueText(l), "<TValueListOM: x; y>");

  TValuePhys phys;
  l->GetPhys(nullptr, phys);
  EXPECT_EQ(phys.Kind, vpList);
  EXPECT_EQ(phys.TypeName, "TAtomString");

  TValueRef copy(l->Clone());
  EXPECT_EQ(ValueText(copy.get()), "<TValueListSimple: x; y>");

  // A second list over the same holder keeps the view alive after the first is gone.
  TValueRef shared(new TValueListOM(l->Holder()));
  // The first list is freed here and l must not be used any more. The view lives on through the
  // holder that both lists share.
  list.reset();
  EXPECT_EQ(static_cast<TValueListOM*>(shared.get())->GetCount(), 2);
  TValueRef first(static_cast<TValueListOM*>(shared.get())->GetItem(0));
  EXPECT_EQ(AtomText(first.get()), "x");
}

// The first Next moves to the first element instead of past it, and on an empty view it fails at
// once.
TEST(ScriptValueTest, ObjectModelIteratorStartsAtTheFirstElement) {
  TValueRef empty(new TValueListOM(new TTestListView({})));
  auto it = static_cast<TValueListCustom*>(empty.get())->CreateIterator();
  EXPECT_FALSE(it->Next());
  EXPECT_EQ(PlainMessageOf([&] { it->Current(); }), "Список пуст или достигнут его конец"_cp);

  TValueRef list(new TValueListOM(new TTestListView({"a", "b", "c"})));
  std::vector<std::string> seen;
  for (auto i = static_cast<TValueListCustom*>(list.get())->CreateIterator(); i->Next();)
    seen.push_back(AtomText(i->Current()));
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "c"}));
  auto ended = static_cast<TValueListCustom*>(list.get())->CreateIterator();
  while (ended->Next()) {
  }
  // Calling Next again after the end doesn't start over.
  EXPECT_FALSE(ended->Next());  // stays at the end
  EXPECT_EQ(PlainMessageOf([&] { ended->Current(); }), "Список пуст или достигнут его конец"_cp);
}

TEST(ScriptValueTest, AnObjectModelAtomClonesDetachedFromTheView) {
  auto* view = new TTestAtomView(std::make_unique<TAtomString>("stored"));
  TValueRef atom(new TValueAtomOM(view));
  EXPECT_EQ(ValueText(atom.get()), "stored");
  // The clone takes a copy of the atom. The change made in the view below reaches values that
  // share the view, but not this one.
  TValueRef copy(atom->Clone());
  EXPECT_EQ(copy->ClassName(), "TValueAtom");
  view->Atom()->SetText("changed");
  EXPECT_EQ(AtomText(copy.get()), "stored");
  TValueRef sharing(new TValueAtomOM(static_cast<TValueAtomOM*>(atom.get())->Holder()));
  atom.reset();
  EXPECT_EQ(AtomText(sharing.get()), "changed");  // the shared view outlives the first value
  TValueRef none(new TValueAtomOM(new TTestAtomView(nullptr)));
  EXPECT_EQ(ValueText(none.get()), "OMVal=nil");
}

// ---- parameters ----

TEST(ScriptValueTest, ParamsHoldOneReferenceEach) {
  int freed = 0;
  TParams params;
  TValue* counted = new TCountedValue(freed);
  // The set takes over the only reference, so the raw pointer is valid just as long as the entry
  // holds the value.
  params.SetParam("B", counted);
  params.SetParam("A", Num(1));
  // Parameters are listed by name, not in the order they were set.
  EXPECT_EQ(params.GetInfoText(), "A:1, B:OMVal=nil");
  // The set receives a second reference and gives up the one it had, so the count goes from 2 back
  // to 1.
  params.SetParam("B", TValue::AddRef(counted));  // the same value again keeps one reference
  EXPECT_EQ(counted->RefCount(), 1);
  {
    TParams copy;
    // The copy shares the values and adds a reference to each, which its destructor gives back at
    // the end of the block.
    copy.AssignParams(params);
    EXPECT_EQ(counted->RefCount(), 2);
  }
  EXPECT_EQ(counted->RefCount(), 1);
  // Setting null releases the value but keeps the entry, which is then listed as "<nil>".
  params.SetParam("B", nullptr);
  EXPECT_EQ(freed, 1);
  EXPECT_EQ(params.GetInfoText(), "A:1, B:<nil>");
  TValueRef a(TParams::EvalParam(&params, "A", nullptr));
  EXPECT_EQ(AtomFloat(a.get()), 1);
  // An absent parameter and an absent parameter set both give null instead of an error.
  EXPECT_EQ(TParams::EvalParam(&params, "C", nullptr), nullptr);
  EXPECT_EQ(TParams::EvalParam(nullptr, "A", nullptr), nullptr);
}

}  // namespace
}  // namespace kx
