/*
 * Checks the iterators that follow object links from a start object, and the records passed along
 * with them. A TSetIterator reads a link value, goes down the chain of sockets and yields the
 * objects at its end; a TGetIterator also runs the socket's function for the objects it reaches
 * and passes over those without a result. Further tests cover the walk over attribute elements,
 * over the values inside lists, and from values to objects. Objects and values live in the
 * fixture's in-memory store, so a test first fills that store and sets up the socket, then calls
 * Next until it returns false.
 */
#include "engine/iterators.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/exec_records.h"
#include "objmodel/func_decl.h"
#include "objmodel/func_manager.h"
#include "objmodel/out_func_records.h"
#include "objmodel/tests/test_declaration.h"
#include "objmodel/tests/test_views.h"
#include "platform/tests/error_text.h"

namespace kx {
namespace {

using test::AddressView;
using test::TextView;
using test::TTestInnerList;
using test::TTestObjects;
using test::TTestServices;
using test::TTestStructVal;
using testing::MessageOf;

constexpr int32_t kLinkIda = 10;
constexpr int32_t kNextIda = 11;

std::unique_ptr<TAtomDataAddr> IterTestAddr(uint32_t ido, uint32_t relation = 0) {
  auto address = TAtomDataAddr::CreateForObject(ido);
  address->SetRelation(relation);
  return address;
}

// Inserts backwards because an insert without a key puts the new element in front. For {2, 3, 4}
// the inserts run 4, 3, 2, and the list then reads 2, 3, 4 as written in the test.
std::unique_ptr<TTestInnerList> IterTestList(const std::vector<std::pair<uint32_t, uint32_t>>& items) {
  auto list = std::make_unique<TTestInnerList>();
  for (auto it = items.rbegin(); it != items.rend(); ++it) list->Insert(nullptr, *IterTestAddr(it->first, it->second));
  return list;
}

// Gives 0 for a null pointer or a view of another class, so a wrong object shows up as an id that
// no test expects.
uint32_t IdOf(TStructVal* view) {
  auto* object = dynamic_cast<TTestStructVal*>(view);
  return object ? object->Id() : 0;
}

std::vector<uint32_t> FoundIds(TCustomIterator& iterator) {
  std::vector<uint32_t> ids;
  while (iterator.Next()) ids.push_back(IdOf(iterator.FoundObject));
  return ids;
}

struct IteratorFixture : ::testing::Test {
  IteratorFixture() {
    // Storing a value is what creates the attribute in Attrs, and at() would throw without it. The
    // values are then cleared, so a test starts with both attributes known and nothing stored in
    // them.
    objects.Set(1, kLinkIda, TextView("unused"));
    objects.Set(1, kNextIda, TextView("unused"));
    objects.Values.clear();
    linkAttr = objects.Attrs.at(kLinkIda).get();
    nextAttr = objects.Attrs.at(kNextIda).get();
    socket.Kind = skTrpSet;
    socket.SetA = linkAttr;
  }

  TTestObjects objects;
  TTestServices services{objects};
  testing::TTestDeclaration decl;
  TTestStructVal start{objects, 1};
  TAttr* linkAttr = nullptr;
  TAttr* nextAttr = nullptr;
  TSocket socket;
};

TEST_F(IteratorFixture, ChainFromMainSocketEndsAtStartObject) {
  socket.Kind = skMain;
  socket.SetS = &socket;  // a main socket has no next link whatever it names
  objects.Set(1, kLinkIda, IterTestList({{2, 0}}));
  TSetIterator iterator(nullptr, &start, linkAttr, &socket, 0);
  // The start object is yielded once, and the stored reference to object 2 is not followed.
  EXPECT_EQ(FoundIds(iterator), std::vector<uint32_t>{1});
}

TEST_F(IteratorFixture, ObjectsOfOneLinkByValue) {
  struct Case {
    const char* name;
    std::function<std::unique_ptr<TCustomVal>()> value;  // none: no value at all
    uint32_t relation;                                   // the socket's relation number
    bool employeesOnly;                                  // type filter
    std::vector<uint32_t> expected;
  };
  // Only 3 and 4 are employees, so the case with the type filter must drop object 2 from {2, 3,
  // 4}.
  objects.Types[2] = decl.Person->IDT;
  objects.Types[3] = decl.Employee->IDT;
  objects.Types[4] = decl.Employee->IDT;
  // With relation 1 on the socket, the address with relation 1 matches, relation 2 is dropped, and
  // an address with relation 0 still passes, which gives {2, 4}. Relation 0 on the socket turns
  // the check off.
  const std::vector<Case> cases = {
      {"no value", nullptr, 0, false, {}},
      {"empty list", [] { return IterTestList({}); }, 0, false, {}},
      {"one-element list", [] { return IterTestList({{2, 0}}); }, 0, false, {2}},
      {"list in order", [] { return IterTestList({{2, 0}, {3, 0}, {4, 0}}); }, 0, false, {2, 3, 4}},
      {"reference without IDO", [] { return AddressView(0); }, 0, false, {}},
      {"reference", [] { return AddressView(3); }, 0, false, {3}},
      {"list with a reference without IDO", [] { return IterTestList({{2, 0}, {0, 0}, {4, 0}}); }, 0, false, {2, 4}},
      {"another relation skipped", [] { return IterTestList({{2, 1}, {3, 2}, {4, 0}}); }, 1, false, {2, 4}},
      {"relation ignored without one on the socket", [] { return IterTestList({{2, 1}, {3, 2}}); }, 0, false, {2, 3}},
      {"type outside the filter", [] { return IterTestList({{2, 0}, {3, 0}, {4, 0}}); }, 0, true, {3, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The store outlives one round of the loop, so without this the "no value" case, or a case
    // added later, could read the list of an earlier one.
    objects.Values.clear();
    if (c.value) objects.Set(1, kLinkIda, c.value());
    socket.Setting = static_cast<uint8_t>(c.relation);
    socket.LinkType = c.employeesOnly ? decl.Employee : nullptr;
    TSetIterator iterator(nullptr, &start, linkAttr, &socket, 0);
    EXPECT_EQ(FoundIds(iterator), c.expected);
    EXPECT_FALSE(iterator.Next());  // stays finished
  }
}

TEST_F(IteratorFixture, NestedLinksReachTheEndOfTheChain) {
  TSocket second;
  second.Kind = skTrpSet;
  socket.SetS = &second;
  // The attribute of the first link goes in through the constructor, while SetA names the
  // attribute to read from the objects which that link finds.
  socket.SetA = nextAttr;
  // The walk goes depth first: object 2 leads to 5, then object 3 to 6 and 7, and only then is
  // object 8 tried.
  objects.Set(1, kLinkIda, IterTestList({{2, 0}, {3, 0}, {8, 0}}));
  objects.Set(2, kNextIda, IterTestList({{5, 0}}));
  objects.Set(3, kNextIda, IterTestList({{6, 0}, {7, 0}}));
  // object 8 holds nothing in the next link: it yields nothing
  TSetIterator iterator(nullptr, &start, linkAttr, &socket, 0);
  EXPECT_EQ(FoundIds(iterator), (std::vector<uint32_t>{5, 6, 7}));
}

// A value of a kind the enumeration does not know.
class TIterOddVal : public TCustomVal {
  KX_CLASS(TIterOddVal, TCustomVal)

 public:
  void LoadFromPoint(std::unique_ptr<THDSPoint>&, bool) override {}
  void SaveToPoint(THDSPoint&) override {}
  std::unique_ptr<TCustomVal> NewOfSameClass() const override { return std::make_unique<TIterOddVal>(); }
};

TEST_F(IteratorFixture, UnexpectedValuesAndStatesRaise) {
  TIterOddVal odd;
  TSetIterator oddValue(nullptr, &start, linkAttr, &socket, 0);
  // Preset hands the value straight to the iterator, so nothing has to be stored. It is a plain
  // pointer, and odd is declared first so that it outlives the iterator.
  oddValue.Preset = &odd;
  EXPECT_NE(MessageOf([&] { oddValue.Next(); }).find(std::string(kIterUnexpectedValue)), std::string::npos);

  objects.Set(1, kLinkIda, AddressView(2));
  TSetIterator insideNoList(nullptr, &start, linkAttr, &socket, 0);
  // Puts the iterator in the middle of a list although the stored value is a single reference, a
  // combination that has to raise instead of reading the reference as a list.
  insideNoList.State = 1;
  EXPECT_NE(MessageOf([&] { insideNoList.Next(); }).find(std::string(kIterBranchNotExpected)), std::string::npos);

  TSetIterator badState(nullptr, &start, linkAttr, &socket, 0);
  badState.State = 7;
  EXPECT_NE(MessageOf([&] { badState.Next(); }).find(std::string(kIterStateCase)), std::string::npos);
}

// Answers "v" + the caption of the object read, none for object 3.
class TIterCaptionFunc : public TOutgoingFunc {
  KX_CLASS(TIterCaptionFunc, TOutgoingFunc)

 public:
  // The null answer for object 3 tests how a refusal is handled. A stored value adds "/" and its
  // text after the caption, so the full result depends on what the iterator read before calling.
  std::unique_ptr<TOutResult> Compute(TOutComputeRec& request) override {
    if (IdOf(request.Object) == 3) return nullptr;
    std::string text = "v" + request.Object->GetCaption();
    if (request.StoredValue) text += "/" + request.StoredValue->GetText();
    auto value = TextView(text);
    return std::make_unique<TOutResult>(std::make_unique<TValRef>(value.release(), true), nullptr);
  }
};

TEST_F(IteratorFixture, GetIteratorComputesEachFoundPointAndRefusesNone) {
  socket.Kind = skTrpGet;
  socket.SetOutFunc(new TIterCaptionFunc);
  objects.Set(1, kLinkIda, IterTestList({{2, 0}, {3, 0}, {4, 0}}));
  TGetIterator iterator(nullptr, &start, linkAttr, &socket, 0);
  std::vector<std::string> results;
  while (iterator.Next()) results.push_back(TCustomVal::GetText(TValRef::GetVal(iterator.Result.get())));
  // the value read through the socket is the start object's list
  ASSERT_EQ(results.size(), 2u);
  // Only the first five characters are compared, because the text of the stored value follows
  // them.
  EXPECT_EQ(results[0].substr(0, 5), "vobj2");
  EXPECT_EQ(results[1].substr(0, 5), "vobj4");

  // the impulse's own object is not read again
  TTestStructVal impulseObject(objects, 2);
  TIncomingImpulse impulse;
  // This is a separate view of object 2, so the match has to go by the object and not by the
  // pointer. Object 2 is skipped for the impulse and 3 is refused by the function, which leaves 4
  // as the first and last find.
  impulse.Struct = &impulseObject;
  TGetIterator skipping(nullptr, &start, linkAttr, &socket, 0);
  skipping.Impulse = &impulse;
  ASSERT_TRUE(skipping.Next());
  EXPECT_EQ(IdOf(skipping.FoundObject), 4u);
  EXPECT_FALSE(skipping.Next());
}

// Joins the numbers and captions of the stepped objects into its result.
class TIterJoinFunc : public TOutgoingFunc {
  KX_CLASS(TIterJoinFunc, TOutgoingFunc)

 public:
  // The first step reads the text of params.Result without a null check, so an empty text must be
  // in place before the steps begin.
  void BeginIteration(TMemIterateParams& params) override { params.SetResult(TextView("")); }
  bool IterationStep(TMemIterateParams& params) override {
    std::string text = params.Result->GetText();
    if (!text.empty()) text += ",";
    text += std::to_string(params.ElementNumber) + ":" + params.ElementObject->GetCaption();
    params.SetResult(TextView(text));
    // The step never asks to stop, so the end of the walk in the test below comes from the target
    // address alone.
    return true;
  }
};

TEST_F(IteratorFixture, InMemoryIterationStopsAtTheTarget) {
  TOutFuncDecl funcDecl;
  funcDecl.IteratesInMemory = 1;
  TSocket walk;
  walk.Kind = skTrpSet;
  // With the main socket on top, the iterator finds the start object itself, once. The objects of
  // the link are visited only inside the function's iteration, through walk.
  socket.Kind = skMain;
  socket.SetS = &walk;
  socket.SetA = linkAttr;
  auto* func = new TIterJoinFunc;
  func->Decl = &funcDecl;
  socket.SetOutFunc(func);
  objects.Set(1, kLinkIda, IterTestList({{2, 0}, {3, 0}, {4, 0}}));
  struct Case {
    uint32_t target;
    std::string expected;
  };
  // The target is included in the walk: for target 3 the steps are 2 and 3, and object 4 is not
  // reached. Element numbers start at 1.
  for (const Case& c : std::vector<Case>{{2, "1:obj2"}, {3, "1:obj2,2:obj3"}, {4, "1:obj2,2:obj3,3:obj4"}}) {
    SCOPED_TRACE(c.target);
    // The iterator gets a plain pointer, so the address is held here and declared first in order
    // to outlive it.
    auto target = IterTestAddr(c.target);
    TGetIterator iterator(nullptr, &start, linkAttr, &socket, 0);
    iterator.TargetAddr = target.get();
    ASSERT_TRUE(iterator.Next());
    EXPECT_EQ(IdOf(iterator.FoundObject), 1u);
    EXPECT_EQ(TCustomVal::GetText(TValRef::GetVal(iterator.Result.get())), c.expected);
    EXPECT_EQ(iterator.ResultKey, nullptr);
    EXPECT_FALSE(iterator.Next());
  }
}

// Answers a reference to object 9.
class TIterAddrFunc : public TOutgoingFunc {
  KX_CLASS(TIterAddrFunc, TOutgoingFunc)

 public:
  std::unique_ptr<TOutResult> Compute(TOutComputeRec&) override {
    auto value = AddressView(9);
    return std::make_unique<TOutResult>(std::make_unique<TValRef>(value.release(), true), nullptr);
  }
};

TEST_F(IteratorFixture, RelationMarkingAddsTheRelationToAReferenceResult) {
  socket.Kind = skTrpGet;
  socket.SetOutFunc(new TIterAddrFunc);
  objects.Set(1, kLinkIda, IterTestList({{2, 4}}));
  // The link address carries relation 4. With 0 on the iterator the result must show 4, and with 6
  // it must show 6, so the two sources cannot be confused.
  for (uint32_t relation : {0u, 6u}) {
    TGetIterator iterator(nullptr, &start, linkAttr, &socket, 0);
    iterator.MarkRelation = 1;
    iterator.Relation = relation;
    ASSERT_TRUE(iterator.Next());
    auto* view = dynamic_cast<TAtomVal*>(TValRef::GetVal(iterator.Result.get()));
    ASSERT_NE(view, nullptr);
    // its own relation number first, else the relation of the address the object was reached by
    EXPECT_EQ(static_cast<const TAtomDataAddr*>(view->GetValue())->GetRelation(), relation ? relation : 4u);
  }
}

TEST_F(IteratorFixture, AttributeElementValues) {
  std::vector<std::string> texts;
  auto collect = [&] {
    texts.clear();
    TAttrElmValsIterator iterator(nullptr, start, *linkAttr);
    while (iterator.Next()) texts.push_back(std::to_string(iterator.Element) + "=" + TCustomVal::GetText(iterator.Value.get()));
  };
  objects.Set(1, kLinkIda, TextView("single"));
  collect();
  EXPECT_EQ(texts, std::vector<std::string>{"0=single"});

  linkAttr->Physic = 0x80;
  // With no elements the walk ends at once, and the text "single" stored under element 0 is not
  // reported.
  linkAttr->ElementCount = 0;
  collect();
  EXPECT_TRUE(texts.empty());

  // Element 2 is left without a value on purpose: the walk still stops there and gives an empty
  // text, so element numbers have no gaps.
  linkAttr->ElementCount = 3;
  objects.Set(1, kLinkIda, TextView("a"), 1);
  objects.Set(1, kLinkIda, TextView("c"), 3);
  collect();
  EXPECT_EQ(texts, (std::vector<std::string>{"1=a", "2=", "3=c"}));
}

TEST_F(IteratorFixture, AllValuesOfAnArrayOfListsAndTheirObjects) {
  linkAttr->Physic = 0x80;
  linkAttr->ElementCount = 2;
  objects.Set(1, kLinkIda, IterTestList({{2, 0}, {0, 0}}), 1);
  objects.Set(1, kLinkIda, IterTestList({{3, 0}}), 2);
  std::vector<std::string> texts;
  TAllAttrValsIterator values(nullptr, start, *linkAttr);
  while (values.Next()) texts.push_back(values.Current()->GetText());
  // Two elements from the first list and one from the second; the values iterator does not filter,
  // so the reference without an IDO is among them.
  ASSERT_EQ(texts.size(), 3u);

  // The object iterator takes over the values iterator, so it gets a fresh one, since the one
  // above is already used up. Its Count covers only the objects it returned.
  TDObjIterator objectsOf(std::make_unique<TAllAttrValsIterator>(nullptr, start, *linkAttr));
  std::vector<uint32_t> ids;
  while (objectsOf.Next()) ids.push_back(IdOf(objectsOf.Current()));
  EXPECT_EQ(ids, (std::vector<uint32_t>{2, 3}));  // the reference without IDO is passed over
  EXPECT_EQ(objectsOf.Count, 2);
}

// Values by a script: none stands for an empty value reference.
class TIterScriptVals : public TValsIteratorCustom {
  KX_CLASS(TIterScriptVals, TValsIteratorCustom)

 public:
  explicit TIterScriptVals(std::vector<uint32_t> ids) : ids_(std::move(ids)) {}
  // The value belongs to this iterator and is replaced on the next call of Next, so the pointer
  // must not be kept across steps.
  TCustomVal* Current() override { return current_.get(); }
  bool Next() override {
    if (at_ >= ids_.size()) return false;
    uint32_t id = ids_[at_++];
    // The number 99 produces a null value while Next still returns true, which separates a step
    // without a value from the end of the values.
    current_ = id == 99 ? nullptr : AddressView(id);
    return true;
  }

 private:
  std::vector<uint32_t> ids_;
  size_t at_ = 0;
  std::unique_ptr<TCustomVal> current_;
};

TEST_F(IteratorFixture, ObjectIterationEndsAtAnEmptyValueReference) {
  // Object 2 is found, 0 is passed over, 3 is found, and the null value for 99 ends the iteration,
  // so 4 is not reached. A later Next stays false although the script still has 4 to give.
  TDObjIterator iterator(std::make_unique<TIterScriptVals>(std::vector<uint32_t>{2, 0, 3, 99, 4}));
  std::vector<uint32_t> ids;
  while (iterator.Next()) ids.push_back(IdOf(iterator.Current()));
  EXPECT_EQ(ids, (std::vector<uint32_t>{2, 3}));
  EXPECT_FALSE(iterator.Next());
}

}  // namespace
}  // namespace kx

namespace kx {
namespace {

TEST(ExecRecords, SkipSourceMatchesOnlyTheSameSocketElementAndObject) {
  test::TTestObjects objects;
  test::TTestStructVal source(objects, 5), sameObject(objects, 5), other(objects, 6);
  // The source and sameObject are two views of object 5, so a match cannot rest on equal pointers.
  // The calls after the first change one part at a time.
  TSkipSource skip{&source, 2, 7};
  EXPECT_TRUE(skip.Matches(sameObject, 2, 7));
  EXPECT_FALSE(skip.Matches(other, 2, 7));
  EXPECT_FALSE(skip.Matches(sameObject, 3, 7));
  EXPECT_FALSE(skip.Matches(sameObject, 2, 8));
  // An empty record has no source object, so it matches nothing, even when both numbers are zero
  // as well.
  EXPECT_FALSE(TSkipSource{}.Matches(sameObject, 0, 0));
}

TEST(ExecRecords, IncomingImpulseCarriesItsPartsAndOwnsTheValue) {
  test::TTestObjects objects;
  test::TTestStructVal object(objects, 5);
  TListIterateIID data;
  auto value = test::TextView("x");
  // The element (3) comes before the value and the number (2) after it. The two differ so that
  // swapped arguments would be noticed.
  TFullIncomingImpulse impulse(&object, &data, 3, std::make_unique<TValRef>(value.release(), true), 2, nullptr);
  EXPECT_EQ(impulse.Struct, &object);
  EXPECT_EQ(impulse.Data, &data);
  EXPECT_EQ(impulse.Number, 2);
  EXPECT_EQ(impulse.Element, 3);
  EXPECT_EQ(TCustomVal::GetText(TValRef::GetVal(impulse.Value.get())), "x");
}

}  // namespace
}  // namespace kx
