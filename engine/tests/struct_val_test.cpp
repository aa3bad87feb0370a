// Data-object views over the personal object service through the transaction engine: opening by
// identifier and address, the type rules, attribute elements through the test store, walking through
// references and embedded structures (also one parked in a running change), the relation check of
// writes, captions, hierarchy tests, copies, and the stamp the session writes through a view.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "engine/array_val.h"
#include "engine/object_store_point.h"
#include "engine/struct_val.h"
#include "engine/tests/view_actions.h"
#include "engine/tests/view_session.h"
#include "engine/transact_error.h"
#include "foundation/tests/log_capture.h"
#include "objmodel/modifiers.h"
#include "objmodel/obj_headers.h"
#include "objmodel/obj_states.h"
#include "platform/byte_order.h"
#include "values/date_atoms.h"
#include "values/date_engine.h"
#include "values/path_atoms.h"

namespace kx::testing {
namespace {

// Runs the function as an action of a modify session that it commits (or inside a read session).
struct ObjectViewFixture : ::testing::Test {
  // Comes before the reference below, which is bound to one of its members and so needs it to
  // exist first.
  TViewSession session;
  TViewDeclaration& d = session.declaration;

  void Modify(const std::function<void()>& work) { session.Modify(work); }
  void Read(const std::function<void()>& work) { session.Read(work); }

  static void Write(TStructValEx& view, int32_t ida, std::unique_ptr<TAtomValue> atom, int32_t element = 0) {
    // The view is a local that ends with the call, so the store must have taken the content by
    // then. A null atom would give an empty view, not a null one.
    TAtomVal value(std::move(atom), nullptr);
    view.WriteValue(ida, element, &value);
  }
  static std::unique_ptr<TAtomValue> Float(long double x) { return std::make_unique<TAtomFloat>(x); }
  static std::unique_ptr<TAtomValue> Text(std::string_view s) { return std::make_unique<TAtomString>(s); }
  // An address of the object with one step and a relation.
  static std::unique_ptr<TAtomDataAddr> Address(uint32_t ido, int32_t ida = 0, uint32_t relation = 0) {
    std::unique_ptr<TAtomDataAddr> a = TAtomDataAddr::CreateForObject(ido);
    // Attribute number 0 means "no step": the address then names the object itself. Steps made
    // here always use element 0.
    if (ida != 0) a->Add(static_cast<uint32_t>(ida), 0);
    a->SetRelation(relation);
    return a;
  }
  // A new object of the type with its type value (none: the header's IDT only), committed later.
  std::unique_ptr<TStructValEx> NewObject(TType* type, uint32_t ido, bool typeValue = true) {
    std::unique_ptr<TStructValEx> view = TStructValEx::CreateNewObject(type, ido);
    // Without the type value only the header names the type, which is the fallback the opening
    // tests rely on.
    if (typeValue) Write(*view, kIdaType, Float(type->IDT));
    return view;
  }
  // A detached "Адрес" with its type value and city.
  std::unique_ptr<TStructValEx> DetachedAddress(std::string_view city, bool typeValue = true) {
    // Detached means the structure has a point of its own outside any stored object. It reaches
    // the database only when a test writes it into an attribute, and the temporary view may then
    // go.
    std::unique_ptr<TStructValEx> view = TStructValEx::CreateDetached(nullptr, d.Address);
    if (typeValue) Write(*view, kIdaType, Float(d.Address->IDT));
    Write(*view, kAddressCity, Text(city));
    return view;
  }
  // Document 10 (number "десять", embedded address "Тверь", basis: document 20's embedded address with
  // relation 3) and document 20 (address "Москва").
  void MakeTwoDocuments() {
    Modify([&] {
      std::unique_ptr<TStructValEx> twenty = NewObject(d.Doc, 20);
      twenty->WriteValue(kDocAddress, 0, DetachedAddress("Москва"_cp).get());
      std::unique_ptr<TStructValEx> ten = NewObject(d.Doc, 10);
      Write(*ten, kDocNumber, Text("десять"_cp));
      ten->WriteValue(kDocAddress, 0, DetachedAddress("Тверь"_cp).get());
      // The reference does not point at document 20 as a whole but at the address embedded in it.
      // Following it therefore lands on a view that has a path and a different type.
      Write(*ten, kDocBasis, Address(20, kDocAddress, 3));
    });
  }
};

int CountLines(const std::vector<std::string>& lines, const std::string& text) {
  int n = 0;
  // Counts lines, not hits: a line that contains the text twice adds one.
  for (const std::string& l : lines) n += l.find(text) != std::string::npos;
  return n;
}

// The whole message has to match, not a part of it. Only the library's own exceptions are caught;
// any other type leaves the function and fails the test by itself.
void ExpectObjectViewError(const std::function<void()>& call, std::string_view message) {
  try {
    call();
    ADD_FAILURE() << "no error; expected " << message;
  } catch (const EKxException& e) {
    EXPECT_EQ(std::string(e.what()), std::string(message));
  }
}

TEST_F(ObjectViewFixture, ViewsByIdentifierTakeTheirTypeFromTheTypeValueOrTheHeader) {
  Modify([&] {
    NewObject(d.Doc, 10);
    NewObject(d.Person, 11, false);         // no type value: the header's IDT
    NewObject(d.Doc, 12, false);
    // Object 12 has the document type in its header, and this value overrides it: 32.7 is cut to
    // 32, the number of the person type. The table below therefore expects a person for it.
    Write(*TStructValEx::CreateById(12), kIdaType, Float(32.7L));  // the integer part names the type
    NewObject(nullptr, 13, false);          // neither: the class root
  });
  Read([&] {
    struct Case {
      uint32_t ido;
      TType* type;
    } cases[] = {{10, d.Doc}, {11, d.Person}, {12, d.Person}, {13, d.Types().GetClassRoot()}};
    for (const Case& c : cases) {
      SCOPED_TRACE(c.ido);
      std::unique_ptr<TStructValEx> view = TStructValEx::CreateById(c.ido);
      EXPECT_EQ(view->Type, c.type);
      // Compared with the type found, not with the header, so for object 12 it has to follow the
      // type value as well.
      EXPECT_EQ(view->GetIDT(), c.type->IDT);
      EXPECT_FALSE(view->HasPath());
      EXPECT_EQ(view->GetAddr()->GetObjectID(), c.ido);
    }
    ExpectObjectViewError([] { TStructValEx::CreateById(77); }, "Объект по IDO=77 не получен. OA.Obj = nil"_cp);
  });
}

// A view rebound to other objects gives what a view opened on each gives. In a read session it keeps its
// object access, which the read state moves (none made or freed); in a modify session, where objects
// change and are deleted between reads, each is opened afresh. A missing or deleted object raises as an
// open does and leaves the view on its object.
TEST_F(ObjectViewFixture, AReboundViewGivesWhatAViewOpenedOnTheObjectGives) {
  Modify([&] {
    Write(*NewObject(d.Doc, 10), kDocNumber, Text("десять"_cp));
    NewObject(d.Person, 11, false);  // typed by its header
    Write(*NewObject(d.Doc, 12), kDocNumber, Text("двенадцать"_cp));
  });
  // Type, object and all attribute texts in one string. Two views that give the same string show
  // the same object under the same type.
  auto seen = [](TStructValEx& view) {
    return std::to_string(view.GetIDT()) + ":" + std::to_string(view.GetAddr()->GetObjectID()) + view.GetText();
  };
  // Gives the message of an ordinary open, so a rebind can be held to the same words. An open that
  // succeeds gives a text that no real error has.
  auto openError = [](uint32_t ido) {
    try {
      TStructValEx::CreateById(ido);
    } catch (const EKxException& e) {
      return std::string(e.what());
    }
    return std::string("no error");
  };
  Read([&] {
    std::unique_ptr<TStructValEx> view = TStructValEx::CreateById(10);
    const int64_t open = OpenObjectCount();
    // The order makes the type change from document to person and back, and the view ends on
    // object 12, which the checks after the loop count on.
    for (uint32_t ido : {11u, 12u, 10u, 12u}) {
      SCOPED_TRACE(ido);
      // Read just before the rebind, because the comparison at the end of each round opens a view
      // of its own and that would raise the number.
      const int64_t made = TObjAccess2::CreatedCount();
      ASSERT_TRUE(view->RebindById(ido));
      EXPECT_EQ(TObjAccess2::CreatedCount(), made);  // the access moved
      EXPECT_EQ(OpenObjectCount(), open);
      EXPECT_EQ(seen(*view), seen(*TStructValEx::CreateById(ido)));
    }
    const std::string before = seen(*view);
    EXPECT_EQ(openError(77), "Объект по IDO=77 не получен. OA.Obj = nil"_cp);
    // A failed rebind must change nothing. The view is compared with its earlier picture, the
    // number of open objects with its earlier count, and an attribute is read to show that the
    // view still works.
    ExpectObjectViewError([&] { view->RebindById(77); }, openError(77));
    EXPECT_EQ(seen(*view), before);
    EXPECT_EQ(OpenObjectCount(), open);
    EXPECT_EQ(GetValString(view->GetAttrVal(kDocNumber, 0).get(), ""), "двенадцать"_cp);
  });
  Modify([&] {
    std::unique_ptr<TStructValEx> view = TStructValEx::CreateById(10);
    // Written through another view while this one still stands on object 10. After the rebind it
    // has to show "12" and not the text committed earlier.
    Write(*TStructValEx::CreateById(12), kDocNumber, Text("12"));
    ASSERT_TRUE(view->RebindById(12));
    EXPECT_EQ(GetValString(view->GetAttrVal(kDocNumber, 0).get(), ""), "12");
    EXPECT_EQ(seen(*view), seen(*TStructValEx::CreateById(12)));
    // The cast is to a reference, so it throws if the current state is not a write state instead
    // of going on with a null pointer.
    dynamic_cast<TCustomWriteState2&>(*ThreadContext->GetState()).ObjDelete(11);
    // Makes sure that opening the deleted object really fails, so the next comparison is between
    // two errors.
    EXPECT_NE(openError(11), "no error");
    ExpectObjectViewError([&] { view->RebindById(11); }, openError(11));
    EXPECT_EQ(seen(*view), seen(*TStructValEx::CreateById(12)));
  });
}

TEST_F(ObjectViewFixture, ATypeValueThatNamesNoTypeIsAClearError) {
  Modify([&] {
    NewObject(d.Doc, 10, false);
    // The number can be written because the view was opened by the header's type. From then on the
    // type value decides: it does not fall back to the header when it names nothing.
    Write(*TStructValEx::CreateById(10), kIdaType, Float(999));
    NewObject(d.Doc, 11, false);
    // Far outside any integer type, so converting it must end in an exception too. Only the
    // exception's class is checked here, not its text.
    Write(*TStructValEx::CreateById(11), kIdaType, Float(-1e30L));
  });
  Read([&] {
    ExpectObjectViewError([] { TStructValEx::CreateById(10); }, "Значение типа объекта не называет тип: 999"_cp);
    EXPECT_THROW(TStructValEx::CreateById(11), EKxException);
  });
}

TEST_F(ObjectViewFixture, AttributeElementsGoThroughTheStore) {
  Modify([&] {
    std::unique_ptr<TStructValEx> doc = NewObject(d.Doc, 10);
    Write(*doc, kDocNumber, Text("A-1"));
    Write(*doc, kDocSum, Float(12.5L));
    Write(*doc, kDocLines, Float(3), 2);
    doc->WriteValue(kDocPosted, 0, nullptr);
    doc->SetRecalcNeeded(kDocSum, 0, true);
    doc->SetDataState(kDocSum, 0, true);
    // The bits were set on the earlier value 12.5. The next session finds 13 with both bits, so
    // they survive the rewrite and the commit.
    Write(*doc, kDocSum, Float(13));  // a rewrite keeps the bits
  });
  Read([&] {
    std::unique_ptr<TStructValEx> doc = TStructValEx::CreateById(10);
    EXPECT_EQ(GetValString(doc->GetAttrVal(kDocNumber, 0).get(), ""), "A-1");
    EXPECT_EQ(GetValFloat(doc->GetAttrVal(kDocSum, 0).get(), 0), 13);
    EXPECT_TRUE(doc->GetRecalcNeeded(kDocSum, 0));
    EXPECT_TRUE(doc->GetDataState(kDocSum, 0));
    EXPECT_EQ(doc->GetState(kDocSum, 0), kFillValue);
    // Three different states that are easy to mix up: written as none is "empty", not written at
    // all is "never", and a value is "value".
    EXPECT_EQ(doc->GetState(kDocPosted, 0), kFillEmpty);
    EXPECT_EQ(doc->GetState(kDocPeriod, 0), kFillNever);
    EXPECT_TRUE(doc->IsAttrValEmpty(kDocPosted, 0));
    EXPECT_FALSE(doc->IsAttrValEmpty(kDocSum, 0));
    // The array: a view whose address ends in (IDA, 0), elements read through it.
    std::unique_ptr<TCustomVal> lines = doc->GetAttrVal(kDocLines, 0);
    auto* array = dynamic_cast<TArrayVal*>(lines.get());
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(array->GetAddr()->GetCount(), 1);
    EXPECT_EQ(array->GetAddr()->GetLastId(), static_cast<uint32_t>(kDocLines));
    EXPECT_EQ(array->GetAddr()->GetLastIndex(), 0u);
    // One element was written, at number 2, and the count is 2: the gap at element 1 is counted,
    // so the count is not the number of written elements.
    EXPECT_EQ(array->Count(), 2);
    EXPECT_EQ(GetValFloat(array->GetElementVal(2).get(), 0), 3);
    EXPECT_EQ(GetValFloat(doc->GetAttrVal(kDocLines, 2).get(), 0), 3);
    // Holes and slots beyond the map have no store.
    EXPECT_EQ(doc->GetAttr(99), nullptr);
    EXPECT_EQ(doc->MatchAttr(d.Doc->GetAttr(kDocSum)), d.Doc->GetAttr(kDocSum));
    EXPECT_EQ(doc->MatchAttr(nullptr), nullptr);
    ExpectObjectViewError([&] { doc->GetAttrVal(99, 0); }, "У типа [Документ] нет атрибута IDA=99"_cp);
    // The object model's readers open views through the engine's services.
    EXPECT_EQ(ReadAttrText(*TStructVal::CreateById(10), kDocNumber, 0), "A-1");
  });
}

TEST_F(ObjectViewFixture, AReferenceStepLeavesTheReferencedObjectsAddressWithItsOwnStepsAndRelation) {
  MakeTwoDocuments();
  Read([&] {
    std::unique_ptr<TStructValEx> view = TStructValEx::CreateById(10);
    std::unique_ptr<TStructValEx> copy = view->StepCopy(kDocBasis, 0);
    EXPECT_EQ(view->GetAddr()->GetObjectID(), 10u);  // the copy moved, the view did not
    // After the step the address starts at object 20 and no longer mentions object 10. The stored
    // reference replaces the address, it is not appended to it, and so its relation 3 comes along.
    view->StepInto(kDocBasis, 0);
    const TAtomDataAddr& address = *view->GetAddr();
    EXPECT_EQ(address.GetObjectID(), 20u);
    EXPECT_EQ(address.GetRelation(), 3u);
    ASSERT_EQ(address.GetCount(), 1);
    // Steps of an address are numbered from 1, so this is the first and only one.
    EXPECT_EQ(address.GetId(1), static_cast<uint32_t>(kDocAddress));
    EXPECT_EQ(view->Type, d.Address);
    EXPECT_EQ(GetValString(view->GetAttrVal(kAddressCity, 0).get(), ""), "Москва"_cp);
    EXPECT_EQ(copy->GetAddrText(), view->GetAddrText());

    // The same through an address value, and the owner of its last step.
    std::unique_ptr<TStructValEx> byAddress = TStructValEx::CreateByAddr(*Address(10, kDocAddress));
    EXPECT_EQ(GetValString(byAddress->GetAttrVal(kAddressCity, 0).get(), ""), "Тверь"_cp);
    // The owner is the view one step back: from the address inside object 10 to object 10 itself.
    // A view without a path has no step to take back, and its owner is null.
    std::unique_ptr<TStructValEx> owner = byAddress->CreateOwnerView();
    ASSERT_NE(owner, nullptr);
    EXPECT_EQ(owner->GetAddr()->GetObjectID(), 10u);
    EXPECT_FALSE(owner->HasPath());
    EXPECT_EQ(owner->CreateOwnerView(), nullptr);
    TAtomVal held(Address(10, kDocAddress), nullptr);
    EXPECT_EQ(TStructValEx::CreateByAddrVal(held)->Type, d.Address);
  });
}

TEST_F(ObjectViewFixture, PathsAreWalkedOnTheViewOrOnCopies) {
  MakeTwoDocuments();
  Read([&] {
    std::unique_ptr<TStructValEx> view = TStructValEx::CreateById(10);
    // The first step follows the reference into document 20's address, the second names an
    // attribute there. The owner is the view on which the last attribute lives, so the last step
    // is reported but not walked.
    std::unique_ptr<TAtomPath> path = TAtomPath::CreateFromIds(std::vector<uint32_t>{kDocBasis, kAddressCity},
                                                               std::vector<uint32_t>{0, 0});
    TAttr* attr = nullptr;
    // Starts at -1, so the 0 checked below must have been set by the call.
    int32_t element = -1;
    std::unique_ptr<TStructVal> owner = view->FollowPathToOwner(*path, attr, element);
    EXPECT_EQ(static_cast<TStructValEx&>(*owner).Type, d.Address);
    EXPECT_EQ(attr, d.Address->GetAttr(kAddressCity));
    EXPECT_EQ(element, 0);
    EXPECT_EQ(view->GetAddr()->GetObjectID(), 10u);

    // With a count of 1 only the step through the basis is tested. The atomic attribute that
    // follows is left out, which is why this is true and the full check raises.
    EXPECT_TRUE(view->CanFollowPath(*path, 1));
    TAtomPath empty;
    EXPECT_TRUE(view->CanFollowPath(empty, 0));
    // Count 0 checks every step: the city is an atomic attribute, which no step goes into.
    ExpectObjectViewError([&] { view->CanFollowPath(*path, 0); }, "IF ... ELSE ...: NewVal is ...");
    std::unique_ptr<TAtomPath> intoMissing = TAtomPath::CreateFromIds(std::vector<uint32_t>{kDocParent},
                                                                      std::vector<uint32_t>{0});
    // A reference that was never written is an ordinary "no", unlike a step into an atomic
    // attribute, which is an error.
    EXPECT_FALSE(view->CanFollowPath(*intoMissing, 0));

    // The path has two steps and three are asked for. The length is refused before the view moves,
    // as the unchanged object number shows.
    ExpectObjectViewError([&] { view->WalkPath(*path, 3); }, "Path.Len < CrossLen");
    EXPECT_EQ(view->GetAddr()->GetObjectID(), 10u);
    // Unlike FollowPathToOwner above, this moves the view itself, from object 10 to object 20.
    view->WalkToOwner(*path, attr, element);
    EXPECT_EQ(view->GetAddr()->GetObjectID(), 20u);
    // An empty path has no last step, so there is no attribute to report, and the earlier one must
    // not be left in the output.
    view->WalkToOwner(empty, attr, element);
    EXPECT_EQ(attr, nullptr);
    EXPECT_EQ(element, 0);

    std::unique_ptr<TStructValEx> found;
    EXPECT_TRUE(TryCreateViewByAddr(*Address(10, kDocAddress), found));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->Type, d.Address);
    // The basis of document 20 was never written, so the answer is false and the view found before
    // is dropped from the output. An object that does not exist raises instead, as the last check
    // shows.
    EXPECT_FALSE(TryCreateViewByAddr(*Address(20, kDocBasis), found));
    EXPECT_EQ(found, nullptr);
    EXPECT_THROW(TryCreateViewByAddr(*Address(55), found), EKxException);
  });
}

TEST_F(ObjectViewFixture, StepsThatCannotBeTakenRaiseAndLeaveTheViewWhereItWas) {
  Modify([&] {
    NewObject(d.Doc, 10);
    NewObject(d.Employee, 11);
  });
  Read([&] {
    std::unique_ptr<TStructValEx> view = TStructValEx::CreateById(10);
    const std::string before = view->GetAddrText();
    // StepInto raises where CanStep below answers false for the same two attributes. After the
    // failures the address, type and point have to be those from before.
    ExpectObjectViewError([&] { view->StepInto(kDocAddress, 0); }, std::string(kMissingObjectAccess));
    ExpectObjectViewError([&] { view->StepInto(kDocBasis, 0); }, std::string(kMissingObjectAccess));
    EXPECT_EQ(view->GetAddrText(), before);
    EXPECT_EQ(view->Type, d.Doc);
    EXPECT_TRUE(view->HasPoint());
    EXPECT_FALSE(view->CanStep(kDocAddress, 0));
    EXPECT_FALSE(view->CanStep(kDocBasis, 0));
    EXPECT_FALSE(view->CanStep(99, 0));
    // Even the test form raises for an atomic attribute: false means "nothing there now", not "not
    // a kind to step into".
    ExpectObjectViewError([&] { view->CanStep(kDocSum, 0); }, "IF ... ELSE ...: NewVal is ...");
    EXPECT_FALSE(TStructValEx::CreateById(11)->CanStep(8, 0));  // a hole in "Сотрудник"

    // An address of object 0 leaves the view without a point.
    view->SetAddr(*Address(0));
    EXPECT_FALSE(view->HasPoint());
    EXPECT_EQ(view->GetAddr()->GetObjectID(), 0u);
    // Caught by hand because the more specific exception also carries an object and an attribute.
    // Without a point there is nothing to name, so both are null.
    try {
      view->StepInto(kDocAddress, 0);
      ADD_FAILURE() << "stepped without a point";
    } catch (const ETransactError& e) {
      EXPECT_EQ(std::string(e.what()), std::string(kNoDataObject));
      EXPECT_EQ(e.GetObject(), nullptr);
      EXPECT_EQ(e.GetAttr(), nullptr);
    }
    ExpectObjectViewError([&] { view->CanStep(kDocAddress, 0); }, std::string(kNoDataObject));
    view->SetAddr(*Address(10));
    EXPECT_EQ(view->Type, d.Doc);
    EXPECT_TRUE(view->HasPoint());
  });
}

TEST_F(ObjectViewFixture, AReferenceThatLeadsBackToItselfEndsWithAnError) {
  Modify([&] {
    std::unique_ptr<TStructValEx> doc = NewObject(d.Doc, 10);
    Write(*doc, kDocBasis, Address(10, kDocBasis));  // object 10 through its basis: itself, again
  });
  Read([&] {
    std::unique_ptr<TStructValEx> view = TStructValEx::CreateById(10);
    // Opening the stored address means going through the basis of object 10, which holds the same
    // address once more. A limit on nesting ends this with an error, and the view stays on object
    // 10.
    ExpectObjectViewError([&] { view->StepInto(kDocBasis, 0); }, kViewNestingTooDeep);
    EXPECT_EQ(view->GetAddrText(), TAtomDataAddr::CreateForObject(10)->GetText());
    EXPECT_EQ(view->Type, d.Doc);
    // An attribute that was never written reads as an empty string, so the default "none" is not
    // used.
    EXPECT_EQ(GetValString(view->GetAttrVal(kDocNumber, 0).get(), "none"), "");  // still usable
  });
}

TEST_F(ObjectViewFixture, EmbeddedStructuresWithoutATypeValueResolveToTheClassRoot) {
  Modify([&] {
    std::unique_ptr<TStructValEx> doc = NewObject(d.Doc, 10);
    doc->WriteValue(kDocAddress, 0, DetachedAddress("Тула"_cp, false).get());
  });
  Read([&] {
    std::unique_ptr<TStructValEx> view = TStructValEx::CreateById(10);
    EXPECT_TRUE(view->CanStep(kDocAddress, 0));
    view->StepInto(kDocAddress, 0);
    // An embedded structure has no header to fall back on, so without a type value it gets the
    // class root. Its city is stored but cannot be reached by attribute number under that type.
    EXPECT_EQ(view->Type, d.Types().GetClassRoot());
    EXPECT_EQ(view->Type->name, "Класс"_cp);
    EXPECT_TRUE(view->HasPath());
    EXPECT_EQ(view->GetAttr(kAddressCity), nullptr);  // the class root has no city
  });
}

TEST_F(ObjectViewFixture, AParkedSingleValueModifierIsSteppedInto) {
  Modify([&] {
    std::unique_ptr<TStructValEx> doc = NewObject(d.Doc, 10);
    // The cell keeps only a handle, so the modifier has to stay alive while the structure in it is
    // read. It owns the detached address it was given.
    TSingleModifier parked(nullptr, nullptr, DetachedAddress("Псков"_cp));
    doc->WriteModifier(kDocAddress, 0, &parked);
    EXPECT_EQ(doc->GetState(kDocAddress, 0), kFillParked);
    // In the text of the whole object a parked attribute shows a fixed word instead of its value.
    EXPECT_NE(doc->GetText().find(std::string("/") + std::string(kModifierText)), std::string::npos);
    EXPECT_TRUE(doc->CanStep(kDocAddress, 0));
    std::unique_ptr<TStructValEx> inside = doc->StepCopy(kDocAddress, 0);
    EXPECT_EQ(inside->Type, d.Address);
    EXPECT_EQ(GetValString(inside->GetAttrVal(kAddressCity, 0).get(), ""), "Псков"_cp);
    // The address inside looks as if the structure were already embedded, although it is still
    // held by the modifier.
    EXPECT_EQ(inside->GetAddr()->GetLastId(), static_cast<uint32_t>(kDocAddress));

    // Parking another modifier replaces the first in the cell. This kind holds no single value, so
    // there is nothing to step into; the step raises and the view keeps its address and type.
    TValueStateModifier other(nullptr, 1, 0);
    doc->WriteModifier(kDocAddress, 0, &other);
    const std::string before = doc->GetAddrText();
    ExpectObjectViewError([&] { doc->StepInto(kDocAddress, 0); },
                  std::string(kAlgorithmErrorPrefix) + "not (Modifier is TSingleModifier)");
    EXPECT_EQ(doc->GetAddrText(), before);
    EXPECT_EQ(doc->Type, d.Doc);
  });
}

TEST_F(ObjectViewFixture, DeletionMarkAndHierarchyTests) {
  Modify([&] {
    std::unique_ptr<TStructValEx> doc = NewObject(d.Doc, 10);
    EXPECT_FALSE(doc->IsDeleted());  // never written
    doc->WriteValue(kIdaDeleted, 0, nullptr);
    EXPECT_FALSE(doc->IsDeleted());  // explicitly empty
    Write(*doc, kIdaDeleted, std::make_unique<TAtomLogic>(true));
    EXPECT_TRUE(doc->IsDeleted());
    Write(*doc, kIdaDeleted, std::make_unique<TAtomLogic>(false));
    EXPECT_FALSE(doc->IsDeleted());
    // A view without a type has no attribute to look at and simply counts as not deleted.
    EXPECT_FALSE(TStructValEx::CreateDetached(nullptr, nullptr)->IsDeleted());

    EXPECT_TRUE(doc->HasHierarchy());
    EXPECT_TRUE(doc->IsHierarchyRoot());
    // The object is made its own parent here. That is enough to stop being a root: what counts is
    // that the parent is filled, not where it leads.
    Write(*doc, kDocParent, Address(10));
    EXPECT_FALSE(doc->IsHierarchyRoot());
    std::unique_ptr<TStructValEx> person = NewObject(d.Person, 11);
    EXPECT_FALSE(person->HasHierarchy());
    // A type without a hierarchy answers false to both questions, so "not a root" does not mean
    // that the object has a parent.
    EXPECT_FALSE(person->IsHierarchyRoot());
    EXPECT_FALSE(person->IsHierarchyLeaf());

    std::unique_ptr<TStructValEx> top = NewObject(d.Node, 20);
    std::unique_ptr<TStructValEx> leaf = NewObject(d.Node, 21);
    Write(*leaf, kNodeUp, Address(20));
    // The link is written on both sides. Being a root depends on the upward attribute and being a
    // leaf on the downward one, so each side decides one of the two answers.
    Write(*top, kNodeDown, Address(21));
    EXPECT_TRUE(top->IsHierarchyRoot());
    EXPECT_FALSE(top->IsHierarchyLeaf());
    EXPECT_FALSE(leaf->IsHierarchyRoot());
    EXPECT_TRUE(leaf->IsHierarchyLeaf());
  });
}

TEST_F(ObjectViewFixture, CaptionsAndTexts) {
  Modify([&] {
    std::unique_ptr<TStructValEx> doc = NewObject(d.Doc, 10);
    Write(*doc, kDocNumber, Text("N-7"));
    Write(*doc, kDocSum, Float(2));
    EXPECT_EQ(doc->GetCaption(), "N-7");
    const std::string text = doc->GetText();
    // 36 is the document type's number, taken from the type value that NewObject wrote.
    EXPECT_EQ(text.substr(0, 4), "/36/");  // "/" and the element-0 text of each attribute, the type first
    EXPECT_NE(text.find("/N-7/2/"), std::string::npos) << text;
    // The caption comes from a string attribute, and a type without one gives an empty caption,
    // not an error.
    EXPECT_EQ(TStructValEx::CreateDetached(nullptr, d.Types().GetClassRoot())->GetCaption(), "");  // no string attribute

    // A read that fails gives "<error>" (and a line in the log).
    TLogCapture log;
    doc->GetPoint()->WriteData("x", 1, kDocNumber, 1);  // a NODE where the number's cell is
    EXPECT_EQ(doc->GetCaption(), "<error>");
    EXPECT_EQ(CountLines(log.Get(), "ValueEngine: GetCaption: "), 1);
  });
}

TEST_F(ObjectViewFixture, AnExtraRelationInASingleReferenceWhosePartnerIsAListIsLoggedAndDropped) {
  // Covers the whole session, commit included, so the final count also shows that the reference to
  // the basis logged nothing.
  TLogCapture log;
  Modify([&] {
    NewObject(d.Doc, 20);
    std::unique_ptr<TStructValEx> doc = NewObject(d.Doc, 10);
    TAtomVal parent(Address(20, 0, 2), nullptr);
    // Taken before the write, because the write removes the relation from this very value and its
    // text would then differ from the logged one.
    const std::string text = parent.GetText();
    doc->WriteValue(kDocParent, 0, &parent);
    const std::string line = ToUtf8(std::string(kExtraRelationText) + std::string("Документ Документ_Родитель: "_cp) + text);
    EXPECT_EQ(CountLines(log.Get(), "ValueEngine: " + line), 1) << line;
    EXPECT_EQ(static_cast<const TAtomDataAddr*>(parent.GetValue())->GetRelation(), 0u);  // the caller's view too
    std::unique_ptr<TCustomVal> stored = doc->GetAttrVal(kDocParent, 0);
    EXPECT_EQ(AtomOfView<TAtomDataAddr>(stored.get())->GetRelation(), 0u);
    EXPECT_EQ(AtomOfView<TAtomDataAddr>(stored.get())->GetObjectID(), 20u);

    // A reference without a list partner keeps its relation.
    TAtomVal basis(Address(20, 0, 2), nullptr);
    doc->WriteValue(kDocBasis, 0, &basis);
    EXPECT_EQ(AtomOfView<TAtomDataAddr>(doc->GetAttrVal(kDocBasis, 0).get())->GetRelation(), 2u);
  });
  EXPECT_EQ(CountLines(log.Get(), "лишнюю реляцию"), 1);
}

TEST_F(ObjectViewFixture, CopiesReleaseAndSavingAWholeObject) {
  MakeTwoDocuments();
  Modify([&] {
    std::unique_ptr<TStructValEx> doc = TStructValEx::CreateById(10);
    // A deep copy gets a point of its own, so writing to it leaves the document as it was. The
    // shallow copy shares the point, and a write through it is seen in the document.
    std::unique_ptr<TCustomVal> deep = doc->Clone(true);
    std::unique_ptr<TCustomVal> shallow = doc->Clone(false);
    auto& detached = static_cast<TStructValEx&>(*deep);
    auto& shared = static_cast<TStructValEx&>(*shallow);
    EXPECT_NE(dynamic_cast<HDSPPtr*>(detached.GetPoint()), nullptr);
    EXPECT_EQ(detached.GetAddrText(), doc->GetAddrText());
    Write(detached, kDocNumber, Text("копия"_cp));
    EXPECT_EQ(GetValString(doc->GetAttrVal(kDocNumber, 0).get(), ""), "десять"_cp);
    Write(shared, kDocNumber, Text("общий"_cp));
    EXPECT_EQ(GetValString(doc->GetAttrVal(kDocNumber, 0).get(), ""), "общий"_cp);

    // Saving writes every attribute value at its storage index.
    std::unique_ptr<TStructValEx> target = TStructValEx::CreateDetached(nullptr, d.Doc);
    // Goes through the attributes of the type, so the target ends up with the number changed
    // through the shallow copy and with the embedded address, which can be stepped into there.
    doc->SaveTo(*target->GetPoint());
    EXPECT_EQ(GetValString(target->GetAttrVal(kDocNumber, 0).get(), ""), "общий"_cp);
    std::unique_ptr<TStructValEx> city = target->StepCopy(kDocAddress, 0);
    EXPECT_EQ(GetValString(city->GetAttrVal(kAddressCity, 0).get(), ""), "Тверь"_cp);

    EXPECT_FALSE(doc->IsEmpty());
    // Lets go of the data but keeps the address. A released view is empty, still knows its object
    // number, and gives the error text as its caption.
    doc->Release();
    EXPECT_FALSE(doc->HasPoint());
    EXPECT_TRUE(doc->IsEmpty());
    EXPECT_EQ(doc->GetAddr()->GetObjectID(), 10u);
    EXPECT_EQ(doc->GetCaption(), "<error>");

    // Loading from a point: the type from the type value (none without one).
    std::unique_ptr<THDSPoint> point = target->GetPoint()->CreateChild(kDocAddress, 0);
    TStructValEx loaded;
    // Takes over the caller's point, which is null afterwards. The second load below leaves the
    // caller's point in place.
    loaded.LoadFrom(point, true);
    EXPECT_EQ(point, nullptr);
    EXPECT_EQ(loaded.Type, d.Address);
    HDSPPtr bare(true);
    std::unique_ptr<THDSPoint> barePoint = bare.Clone();
    TStructValEx untyped;
    untyped.LoadFromPoint(barePoint, false);
    EXPECT_NE(barePoint, nullptr);
    // No type value and no header means no type at all here, unlike stepping into an embedded
    // structure, which falls back to the class root.
    EXPECT_EQ(untyped.Type, nullptr);
  });
}

TEST_F(ObjectViewFixture, TheSessionStampsAChangedObjectThroughItsView) {
  view_actions::RegisterViewActions();
  session.engine->BeginModify(7);
  // The identifier the first action will get; the second gets the next one. Stamps and journal
  // entries below are compared with these two numbers.
  const int32_t firstId = ThreadContext->RunningId + 1;
  const double before = EventToDateTime(CurrentEvent());
  EXPECT_TRUE(ThreadContext->ExecuteAction(*view_actions::CreateAction(*d.Doc, 10)));
  TAtomString number("N");
  EXPECT_TRUE(ThreadContext->ExecuteAction(*view_actions::SetAction(10, kDocNumber, &number)));
  // Taken before the commit. The stamp's time has to lie between this and the moment before the
  // first action, so it comes from running the action.
  const double after = EventToDateTime(CurrentEvent());
  session.engine->EndModify(true);
  Read([&] {
    TObjectHeaderData header;
    TStructValEx::CreateById(10)->CopyHeader(header);
    // The header is read by position: object number at 0, type at 4, user at 12, action identifier
    // at 16, time at 20, and four zero bytes from 28.
    const uint8_t* h = header.Bytes;
    EXPECT_EQ(DecodeFixed32(h), 10u);
    EXPECT_EQ(DecodeFixed32(h + 4), static_cast<uint32_t>(d.Doc->IDT));
    EXPECT_EQ(DecodeFixed32(h + 12), 7u);  // the session's user
    EXPECT_EQ(DecodeFixed32(h + 16), static_cast<uint32_t>(firstId + 1));
    double time = 0;
    // Copied byte by byte because offset 20 is not a multiple of 8, where a double could be read
    // directly.
    std::memcpy(&time, h + 20, 8);
    EXPECT_GE(time, before);
    EXPECT_LE(time, after);
    for (int i = 28; i < 32; ++i) EXPECT_EQ(h[i], 0) << i;
  });
  // The journal entry of the second action names the stamp the first one left.
  std::unique_ptr<TJournalCursor> cursor = session.engine->ObjService->OpenJournalCursor();
  cursor->LoadLastTransaction();
  std::unique_ptr<TTransaction> record = TTransaction::CreateFromRecord(cursor->CurrentRecord(), false);
  ASSERT_EQ(record->List1->Count(), 2);
  // Entries are numbered from 1. The first action creates the object, so there was no earlier
  // stamp and the entry holds 0.
  EXPECT_EQ(record->List1->GetEntry(1).PreviousStamp, 0);
  EXPECT_EQ(record->List1->GetEntry(2).PreviousStamp, firstId);
  EXPECT_EQ(record->List1->GetEntry(1).ClassId, 10);
  EXPECT_EQ(record->List1->GetEntry(2).ClassId, 19);  // the set-value with its own object

  // Only an engine view on a stored object can be stamped; nothing is written otherwise.
  Modify([&] {
    std::unique_ptr<TStructValEx> detached = TStructValEx::CreateDetached(nullptr, d.Doc);
    ExpectObjectViewError([&] { session.engine->DataEngine->ExchangeObjectStamp(*detached, 5, 1, 1); },
                  std::string(kStampNeedsStoredObject));
    std::unique_ptr<TStructValEx> doc = TStructValEx::CreateById(10);
    // The call writes the new stamp and returns the identifier that stood there before. The first
    // exchange gives back the last action of the earlier session, the second gives back the 99
    // just written.
    EXPECT_EQ(session.engine->DataEngine->ExchangeObjectStamp(*doc, 99, 2.5, 3), firstId + 1);
    EXPECT_EQ(session.engine->DataEngine->ExchangeObjectStamp(*doc, 100, 2.5, 3), 99);

    // The header's bytes as doc/hds_point.md shows them.
    std::unique_ptr<TStructValEx> fresh = NewObject(d.Doc, 11, false);
    // The arguments after the view are the action identifier, the time and the user. The object is
    // new, so the previous identifier is 0.
    EXPECT_EQ(session.engine->DataEngine->ExchangeObjectStamp(*fresh, 2, 45000.5, 7), 0);
    TObjectHeaderData header;
    fresh->CopyHeader(header);
    // Worked out by hand, little-endian: object 11 is 0x0B, type 36 is 0x24, user 7 and identifier
    // 2 follow. The time 45000.5 is the double 0x40E5F91000000000, so its four low bytes are zero
    // and 10 F9 E5 40 come last.
    const uint8_t expected[32] = {0x0B, 0, 0, 0, 0x24, 0, 0, 0, 0, 0, 0, 0, 0x07, 0, 0, 0,
                                  0x02, 0, 0, 0, 0, 0, 0, 0, 0x10, 0xF9, 0xE5, 0x40, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(header.Bytes, expected, 32), 0);
  });
}

// The same object and stamp on both services.
class ObjectViewOnService : public ::testing::TestWithParam<TServiceKind> {};

TEST_P(ObjectViewOnService, ObjectsCreatedAndChangedInOneSessionReadBackInTheNext) {
  // A session on the service named by the parameter, so the same steps run against both.
  TViewSession s(GetParam());
  view_actions::RegisterViewActions();
  s.engine->BeginModify(1);
  for (auto& action : view_actions::CrashSessionActions(s.declaration, 1)) ThreadContext->ExecuteAction(*action);
  // The second round runs in the same session as the first. What is read later has to be the state
  // after round 2, committed together with round 1.
  for (auto& action : view_actions::CrashSessionActions(s.declaration, 2)) ThreadContext->ExecuteAction(*action);
  s.engine->EndModify(true);
  EXPECT_EQ(s.engine->GetLastId(), view_actions::LastIdAfterSession(2));
  s.engine->BeginRead(0);
  for (uint32_t j : {1u, 2u}) {
    SCOPED_TRACE(j);
    // The expected values are calculated from the object and the number of rounds, so nothing
    // written here is repeated by hand.
    const view_actions::TCrashDoc expected = view_actions::ExpectedCrashDoc(j, 2);
    std::unique_ptr<TStructValEx> doc = TStructValEx::CreateById(view_actions::CrashObject(j));
    EXPECT_EQ(doc->Type, s.declaration.Doc);
    EXPECT_EQ(doc->GetCaption(), expected.Number);
    EXPECT_EQ(GetValFloat(doc->GetAttrVal(kDocSum, 0).get(), -1), expected.Sum);
    EXPECT_EQ(ReadAttrObjectID(*doc, kDocParent, 0), expected.Parent);
  }
  s.engine->EndRead();
  // Read from the store this time, to show that the last identifier was saved and is not only held
  // in memory.
  EXPECT_EQ(s.engine->GetLastIdFromStore(), view_actions::LastIdAfterSession(2));
}

INSTANTIATE_TEST_SUITE_P(Services, ObjectViewOnService,
                         ::testing::Values(TServiceKind::Personal, TServiceKind::Enterprise),
                         [](const auto& info) { return std::string(ServiceKindName(info.param)); });

}  // namespace
}  // namespace kx::testing
