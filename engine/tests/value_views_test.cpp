// Atomic views over store points (the fill state and the kept flag bits), the typed accessors, the
// holders and describers, the factories of values and empty views, and array views.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "engine/array_val.h"
#include "engine/engine_library.h"
#include "engine/tests/view_declaration.h"
#include "engine/value_engine.h"
#include "foundation/cells.h"
#include "foundation/routes.h"
#include "foundation/startup.h"
#include "objmodel/hds_point.h"
#include "values/date_atoms.h"
#include "values/path_atoms.h"
#include "values/physics.h"
#include "values/typed_values.h"

namespace kx::testing {
namespace {

// Checks how values travel between atoms, the views that hold them and the cells of a store point.
// A test usually wraps an atom in a view, saves it into an entered slot or loads it from a child
// point, then compares bytes, flags, text or the exact error message. Later tests build atoms and
// empty views from type numbers, raw data and physics bytes, and count, read and save array
// elements. The tests share no objects, as they create their own points and declarations. Around a
// save, Enter and Leave must be paired, because SaveTo writes at the point's current position.
std::string CellBytes(THDSPoint& point, int32_t slot) {
  const TCell* cell = point.GetCell(slot);
  return cell ? std::string(reinterpret_cast<const char*>(cell), GetCellSize(cell)) : std::string();
}

// The second argument is the type, so views made here are untyped; a test that needs Type set must
// construct TAtomVal itself.
std::unique_ptr<TAtomVal> View(std::unique_ptr<TAtomValue> atom) { return std::make_unique<TAtomVal>(std::move(atom), nullptr); }

// The child is passed with false, so ownership stays with this function. When the load raises, the
// exception leaves before the assertion is reached, which lets callers test for the error. The
// ASSERT ends only this helper, not the calling test.
void LoadAt(TAtomVal& view, THDSPoint& point, int32_t slot) {
  std::unique_ptr<THDSPoint> child = point.CreateChild(slot, 0);
  view.LoadFromPoint(child, false);
  ASSERT_NE(child, nullptr);  // an atomic view never takes the point over
}

// Compares the whole text, not a part of it. Only EKxException is caught here, so an exception of
// an unrelated class passes through to the caller. A call that raises nothing is recorded as a
// failure, and the test carries on.
void ExpectValueViewError(const std::function<void()>& call, std::string_view message) {
  try {
    call();
    ADD_FAILURE() << "no error";
  } catch (const EKxException& e) {
    EXPECT_EQ(std::string(e.what()), std::string(message));
  }
}

// ---- atomic views ----

TEST(AtomView, SavingKeepsTheFlagBitsAndAnEmptyAtomWritesFillState2) {
  HDSPPtr point(true);
  point.WriteDataKind("x", 1, kFlagPresent, 1);
  // Bits 2 and 4 are worth 0x04 and 0x10. Together with fill state 0x01 they make the flag byte
  // 0x15 expected after the save, which shows that SaveTo replaces the payload "x" by "ab" without
  // resetting the bits.
  point.SetBit2(true, 1);
  point.SetBit4(true, 1);
  point.Enter(1);
  View(std::make_unique<TAtomString>("ab"))->SaveTo(point);
  point.Leave();
  // size 6, flag byte 0x15 (fill state 1, bits 2 and 4), payload "ab" (doc/hds_point.md)
  EXPECT_EQ(CellBytes(point, 1), std::string("\x06\x00\x00\x15" "ab", 6));

  // Bit 3 adds 0x08 before the second save. Saving an empty atom then changes only the fill state
  // from 1 to 2, so the byte becomes 0x02 + 0x04 + 0x08 + 0x10 = 0x1E.
  point.SetBit3(true, 1);
  point.Enter(1);
  View(std::make_unique<TAtomString>())->SaveTo(point);
  point.Leave();
  EXPECT_EQ(point.GetFlagByte(1), 0x1E);  // fill state 2, bits 2-4 kept
  uint32_t size = 0;
  EXPECT_EQ(point.GetData(size, 1), nullptr);

  // The atom starts with "old" so that the test fails if loading an empty cell merely leaves the
  // earlier value in place.
  TAtomVal loaded(std::make_unique<TAtomString>("old"), nullptr);
  LoadAt(loaded, point, 1);
  EXPECT_TRUE(loaded.GetValue()->IsEmpty());
  EXPECT_TRUE(loaded.IsEmpty());
}

// The same three-byte payload is written under three fill states, so any difference in the result
// comes from the state alone.
TEST(AtomView, FillStatesZeroAndTwoLoadAsEmptyEvenWithAPayload) {
  struct Case {
    uint8_t fill;
    bool empty;
  } cases[] = {{kFlagAbsent, true}, {kFlagPresent, false}, {kFlagEmpty, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fill);
    HDSPPtr point(true);
    point.WriteDataKind("abc", 3, c.fill, 1);
    TAtomVal view(std::make_unique<TAtomString>(), nullptr);
    LoadAt(view, point, 1);
    EXPECT_EQ(view.GetValue()->IsEmpty(), c.empty);
    // With state 0 the atom is empty and yet GetText answers "abc": the bytes are loaded although
    // the value counts as empty. Emptiness must therefore be asked of IsEmpty and not inferred
    // from the text.
    if (c.fill != kFlagEmpty) {
      EXPECT_EQ(view.GetText(), "abc");  // state 2 hands out no payload
    }
  }
  // An absent cell: empty.
  HDSPPtr point(true);
  // The 5 must be gone after loading from slot 7, which was never written; an absent cell clears
  // the atom and is not an error.
  TAtomVal view(std::make_unique<TAtomFloat>(5), nullptr);
  LoadAt(view, point, 7);
  EXPECT_TRUE(view.GetValue()->IsEmpty());
}

// A load that raises must not half-change its target. The atom holds 2.5 beforehand and is read
// again after both failures to prove it.
TEST(AtomView, DamagedCellsRaiseAndLeaveTheAtomAsItWas) {
  HDSPPtr point(true);
  point.WriteDataKind("abc", 3, kFlagPresent, 1);  // three bytes for a ten-byte float
  // The last two arguments are a route of slot 2, element 1. Writing below slot 2 is what turns
  // that slot into a NODE, where an atomic view expects a value.
  point.WriteData("n", 1, 2, 1);                   // slot 2 is a NODE
  TAtomVal number(std::make_unique<TAtomFloat>(2.5L), nullptr);
  EXPECT_THROW(LoadAt(number, point, 1), EKxException);
  EXPECT_EQ(GetValFloat(&number, 0), 2.5L);
  ExpectValueViewError([&] { LoadAt(number, point, 2); }, kNodeInPlaceOfAtom);
  EXPECT_EQ(GetValFloat(&number, 0), 2.5L);
  // A default-constructed view has no atom to receive the data, and that is reported with its own
  // message.
  TAtomVal none;
  ExpectValueViewError([&] { LoadAt(none, point, 1); }, kViewWithoutAtom);
}

TEST(AtomView, VirtualOperationsOfTheAtomicView) {
  TAtomVal a(std::make_unique<TAtomFloat>(3), nullptr);
  TAtomVal b(std::make_unique<TAtomFloat>(4), nullptr);
  // Compare answers 0 even for 3 against 4, so it says nothing about order or equality here;
  // CompareWith and IsEqual do tell the two values apart.
  EXPECT_EQ(a.Compare(b), 0);
  EXPECT_TRUE(a.CompareWith(coLess, b));
  EXPECT_FALSE(a.IsEqual(b));
  EXPECT_EQ(a.AsFloat(), 3);
  // The comma is accepted as the decimal separator, so "7,5" is read as 7.5.
  a.SetText("7,5");
  EXPECT_EQ(a.AsFloat(), 7.5L);
  EXPECT_THROW(a.SetText("x"), EKxException);
  a.Release();  // the atom stays, cleared
  ASSERT_NE(a.GetValue(), nullptr);
  EXPECT_TRUE(a.GetValue()->IsEmpty());
  EXPECT_TRUE(a.IsEmpty());
  // MakeEmpty has the same visible effect on the atom as Release above: it remains in the view and
  // is empty.
  b.MakeEmpty();
  EXPECT_TRUE(b.GetValue()->IsEmpty());
  // Without an atom the two directions differ: setting a text raises, while reading one quietly
  // answers an empty string.
  TAtomVal none;
  ExpectValueViewError([&] { none.SetText("1"); }, kNoImplementation);
  EXPECT_EQ(none.GetText(), "");
  // A clone holds a copy of the atom and the context.
  TViewDeclaration d;
  TAtomVal typed(std::make_unique<TAtomString>("t"), d.Types().GetStringType());
  // Set to something other than the vmInside that a view starts with, so that the check on the
  // copy can fail if Clone forgets the field.
  typed.Method = vmOutside;
  std::unique_ptr<TCustomVal> copy = typed.Clone(true);
  ASSERT_NE(dynamic_cast<TAtomVal*>(copy.get()), nullptr);
  EXPECT_NE(static_cast<TAtomVal*>(copy.get())->GetValue(), typed.GetValue());
  EXPECT_EQ(copy->GetText(), "t");
  EXPECT_EQ(copy->Type, typed.Type);
  EXPECT_EQ(copy->Method, vmOutside);
}

// ---- typed accessors ----

TEST(TypedAccessors, ReadersAnswerTheDefaultForNoViewAndCheckTheClass) {
  auto text = View(std::make_unique<TAtomString>("s"));
  auto number = View(std::make_unique<TAtomFloat>(1.5L));
  // A reference that holds no view is a different case from a null reference pointer; the readers
  // must answer the default for both.
  TValRef none(nullptr, false);
  EXPECT_EQ(GetValFloat(nullptr, 3), 3);
  EXPECT_EQ(GetRefValFloat(nullptr, 4), 4);
  EXPECT_EQ(GetRefValFloat(&none, 5), 5);
  EXPECT_FALSE(GetRefValLogic(nullptr));
  EXPECT_EQ(GetValString(nullptr, "d"), "d");
  EXPECT_EQ(GetValDate(nullptr, 9), 9);
  EXPECT_EQ(GetValTime(nullptr, 8), 8);
  EXPECT_EQ(GetValEvent(nullptr, 7), 7);
  EXPECT_EQ(GetValOperation(nullptr, 6), 6);
  EXPECT_EQ(GetValFloat(number.get(), 0), 1.5L);
  TValRef ref(number.get(), false);
  EXPECT_EQ(GetRefValFloat(&ref, 0), 1.5L);
  // Another atom class, or a view that is no atomic view, fails the class check.
  const std::function<void()> mismatches[] = {
      [&] { GetValFloat(text.get(), 0); },   [&] { GetValString(number.get(), ""); },
      [&] { GetValLogic(text.get(), false); }, [&] { GetValDate(text.get(), 0); },
      [&] { GetValTime(text.get(), 0); },    [&] { GetValEvent(text.get(), 0); },
      [&] { GetValOperation(text.get(), 0); }, [&] { SetValFloat(text.get(), 1); },
      [&] { SetValFloat(nullptr, 1); },      [&] { TArrayVal array; GetValFloat(&array, 0); },
  };
  // The writers appear in this list with a null view too. A reader can fall back on its default,
  // but SetValFloat has nowhere to put the value, so a null view fails like a wrong class.
  for (const auto& call : mismatches) EXPECT_THROW(call(), EInvalidCast);
}

// Atoms begin empty here, so a writer that stored the value without changing the empty mark would
// be caught by the IsEmpty checks.
TEST(TypedAccessors, WritersSetTheValueAndMarkTheAtomFilled) {
  auto number = View(std::make_unique<TAtomFloat>());
  SetValFloat(number.get(), 2.25L);
  EXPECT_FALSE(number->GetValue()->IsEmpty());
  EXPECT_EQ(GetValFloat(number.get(), 0), 2.25L);
  auto text = View(std::make_unique<TAtomString>());
  SetValString(text.get(), "abc");
  EXPECT_EQ(GetValString(text.get(), ""), "abc");
  auto logic = View(std::make_unique<TAtomLogic>());
  SetValLogic(logic.get(), true);
  TValRef logicRef(logic.get(), false);
  EXPECT_TRUE(GetRefValLogic(&logicRef));
  auto date = View(std::make_unique<TAtomDate>());
  SetValDate(date.get(), 738000);
  EXPECT_EQ(GetValDate(date.get(), 0), 738000);
  auto time = View(std::make_unique<TAtomTime>());
  SetValTime(time.get(), 3600);
  EXPECT_EQ(GetValTime(time.get(), 0), 3600);
  auto event = View(std::make_unique<TAtomEvent>());
  SetValEvent(event.get(), 123456789);
  EXPECT_EQ(GetValEvent(event.get(), 0), 123456789);
  for (TAtomVal* v : {logic.get(), date.get(), time.get(), event.get()}) EXPECT_FALSE(v->GetValue()->IsEmpty());
  // The operation atom gets its value from the constructor, so only its reader is tested.
  auto operation = View(std::make_unique<TAtomOperation>(coMore));
  EXPECT_EQ(GetValOperation(operation.get(), 0), coMore);
}

// ---- holders and describers ----

TEST(ValueViewBase, ReferencesDescriptionsAndLoading) {
  EXPECT_EQ(DescribeVal(nullptr, false), "[nil]");
  EXPECT_EQ(DescribeVal(nullptr, true), "[nil]");
  EXPECT_EQ(TCustomVal::GetText(nullptr), "");
  ReleaseVal(nullptr);

  TViewDeclaration d;
  TAtomVal typed(std::make_unique<TAtomString>("abc"), d.Types().GetStringType());
  typed.Complex = vcInterval;
  // With true the description is just the text. With false it is the class, type name, method and
  // complex kind, followed by the text; a missing type is printed as Type=nil.
  EXPECT_EQ(DescribeVal(&typed, true), "abc");
  EXPECT_EQ(DescribeVal(&typed, false), std::string("TAtomVal/строка/vmInside/vcInterval/val ... abc"_cp));
  TAtomVal untyped(std::make_unique<TAtomFloat>(1), nullptr);
  untyped.Method = vmOutside;
  EXPECT_EQ(DescribeVal(&untyped, false), "TAtomVal/Type=nil/vmOutside/vcSimple/val ... 1");

  // release() gives up the unique_ptr's hold on the view and MakeRef(true) returns a reference
  // that owns it, so the view is freed once, by that reference.
  std::unique_ptr<TValRef> owned = std::make_unique<TAtomVal>(std::make_unique<TAtomString>("o"), nullptr).release()->MakeRef(true);
  // NewRef points at the same view without owning it, even when made from an owning reference. It
  // must not be used after the owner is gone.
  std::unique_ptr<TValRef> second = TValRef::NewRef(owned.get());
  EXPECT_EQ(second->GetVal(), owned->GetVal());
  EXPECT_FALSE(second->Owned());
  EXPECT_EQ(TValRef::NewRef(nullptr), nullptr);
  second.reset();  // a reference that does not own leaves the view alone
  EXPECT_EQ(owned->GetVal()->GetText(), "o");

  // LoadFrom with ownership passed frees the point afterwards (an atomic view never keeps it).
  HDSPPtr point(true);
  point.WriteDataKind("zz", 2, kFlagPresent, 3);
  std::unique_ptr<THDSPoint> child = point.CreateChild(3, 0);
  TAtomVal loaded(std::make_unique<TAtomString>(), nullptr);
  loaded.LoadFrom(child, true);
  EXPECT_EQ(child, nullptr);
  EXPECT_EQ(loaded.GetText(), "zz");
  // The view lives on the stack, so ReleaseVal may only clear its atom here and must not delete
  // the view.
  ReleaseVal(&loaded);
  EXPECT_TRUE(loaded.GetValue()->IsEmpty());
}

// ---- factories ----

TEST(ValueFactories, TypeValueClassesFollowTheStandardTypes) {
  TViewDeclaration d;
  TDeclaration& decl = *d.Decl;
  // A user type has no entry of its own among the standard types; it is expected to resolve to the
  // float atom through the number type it is built on.
  TType* userNumber = AddTestType(decl, "Деньги"_cp, tkScalar, decl.Types().GetNumberType());
  struct Case {
    int32_t idt;
    const TAtomClass* expected;
  } cases[] = {
      {4, &TAtomLogic::Class},   {5, &TAtomChar::Class},        {6, &TAtomOperation::Class},
      {7, &TAtomDayOfWeek::Class}, {8, &TAtomMonthOfYear::Class}, {10, &TAtomString::Class},
      {11, &TAtomDate::Class},   {12, &TAtomTime::Class},       {13, &TAtomEvent::Class},
      {15, &TAtomFloat::Class},  {17, &TAtomFloat::Class},      {24, &TAtomFloat::Class},
      {userNumber->IDT, &TAtomFloat::Class}, {d.Doc->IDT, &TAtomDataAddr::Class},
      {kIdtClassRoot, &TAtomDataAddr::Class}, {2, nullptr}, {28, nullptr},
  };
  // A null expectation means that the type exists but has no value class, which is an ordinary
  // answer. An unknown type number such as 999 raises instead.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.idt);
    EXPECT_EQ(GetTypeValueClass(decl, c.idt), c.expected);
  }
  TType* external = AddTestType(decl, "Внешнее"_cp, tkScalar, decl.Types().GetUnboundedRoot());
  // The GUID has to be set before the lookup, since it is what marks this type as an external
  // value.
  external->GUID = kExternalValueTypeGUID;
  EXPECT_EQ(GetTypeValueClass(decl, external->IDT), &TAtomExternal::Class);
  EXPECT_THROW(GetTypeValueClass(decl, 999), EKxException);
}

TEST(ValueFactories, TypeValuesFromRawData) {
  TViewDeclaration d;
  TDeclaration& decl = *d.Decl;
  TAtomFloat source(4.5L);
  // The raw data is the atom's own image, and the size must fit the class: ten bytes for a float.
  std::unique_ptr<TAtomValue> number = CreateTypeValue(decl, 15, vcSimple, 10, source.DataPtr());
  EXPECT_EQ(TAtomValue::GetFloatValue(number.get()), 4.5L);
  EXPECT_FALSE(number->IsEmpty());
  // Size 0 with no data gives an atom of the right class that is marked empty, not a null pointer.
  std::unique_ptr<TAtomValue> empty = CreateTypeValue(decl, 10, vcSimple, 0, nullptr);
  EXPECT_EQ(&empty->AtomClass(), &TAtomString::Class);
  EXPECT_TRUE(empty->IsEmpty());
  // An interval's raw data is its two bounds back to back, low first. Two four-byte dates make the
  // 8 bytes passed below, and 738030 comes out as the high bound.
  const int32_t days[2] = {738000, 738030};
  std::unique_ptr<TAtomValue> range = CreateTypeValue(decl, 11, vcInterval, 8, days);
  auto* r = dynamic_cast<TAtomRange*>(range.get());
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->ElementClass(), &TAtomDate::Class);
  EXPECT_EQ(static_cast<const TAtomDate*>(r->High())->GetValue(), 738030);
  EXPECT_THROW(CreateTypeValue(decl, 11, 2, 0, nullptr), EKxException);  // CASE OUT OF RANGE: AComplex
  ExpectValueViewError([&] { CreateTypeValue(decl, 28, vcSimple, 0, nullptr); }, "У типа [Структура] нет класса значения"_cp);

  // A type's atom: atomic types by their class, any other type an address from the raw data.
  std::unique_ptr<TAtomValue> address = TAtomDataAddr::CreateForObject(77);
  std::unique_ptr<TAtomVal> reference = CreateTypeAtomVal(*d.Doc, 0, address->DataPtr(), address->DataSize());
  EXPECT_EQ(reference->Type, d.Doc);
  EXPECT_EQ(reference->Method, vmInside);
  EXPECT_EQ(dynamic_cast<const TAtomDataAddr&>(*reference->GetValue()).GetObjectID(), 77u);
  std::unique_ptr<TAtomValue> text = CreateTypeAtom(*decl.Types().GetStringType(), 0, "ab", 2);
  EXPECT_EQ(text->GetText(), "ab");
  // The atom and the type are not matched against each other: a string atom is accepted under an
  // object type and an interval kind. The caller has to pair them correctly.
  std::unique_ptr<TAtomVal> made = MakeAtomVal(d.Doc, std::move(text), vcInterval);
  EXPECT_EQ(made->GetText(), "ab");
  EXPECT_EQ(made->Complex, vcInterval);
}

// CreateAttrEmptyValue works only between RegisterEngineLibrary and EndAll, so the registration
// must come before the first call.
TEST(ValueFactories, TheValueModelsSeamGivesARangeWithEmptyBoundsForAnIntervalAttribute) {
  TViewDeclaration d;
  TStartup startup;
  RegisterEngineLibrary(startup);
  std::unique_ptr<TAtomValue> period = CreateAttrEmptyValue(*d.Doc->GetAttr(kDocPeriod));
  auto* range = dynamic_cast<TAtomRange*>(period.get());
  ASSERT_NE(range, nullptr);
  EXPECT_EQ(range->ElementClass(), &TAtomDate::Class);
  EXPECT_TRUE(range->Low()->IsEmpty());
  EXPECT_TRUE(range->High()->IsEmpty());
  std::unique_ptr<TAtomValue> sum = CreateAttrEmptyValue(*d.Doc->GetAttr(kDocSum));
  EXPECT_EQ(&sum->AtomClass(), &TAtomFloat::Class);
  EXPECT_TRUE(sum->IsEmpty());
  // An attribute that refers to an object gets an address atom, so its empty value is an empty
  // address and not a null pointer.
  std::unique_ptr<TAtomValue> author = CreateAttrEmptyValue(*d.Doc->GetAttr(kDocAuthor));
  EXPECT_EQ(&author->AtomClass(), &TAtomDataAddr::Class);
  startup.EndAll();
  EXPECT_THROW(CreateAttrEmptyValue(*d.Doc->GetAttr(kDocSum)), EKxException);  // the seam is taken away again
}

// A null atomClass in a row means that the view is an array, which has no atom to inspect.
TEST(ValueFactories, EmptyViewsOfEachPhysicalKind) {
  TViewDeclaration d;
  TTypes& types = d.Types();
  struct Case {
    const char* name;
    TType* type;
    uint8_t physics;
    const TClassInfo* viewClass;
    const TAtomClass* atomClass;
  } cases[] = {
      {"number", types.GetNumberType(), PhysSimple, &TAtomVal::StaticClass(), &TAtomFloat::Class},
      {"date interval", types.GetDateType(), PhysInterval, &TAtomVal::StaticClass(), &TAtomRange::Class},
      {"reference", d.Doc, PhysOutside, &TAtomVal::StaticClass(), &TAtomDataAddr::Class},
      {"array", types.GetNumberType(), PhysArray, &TArrayVal::StaticClass(), nullptr},
      {"array of outer lists", d.Doc, PhysArrayList2Outside, &TArrayVal::StaticClass(), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<TCustomVal> view = CreateEmptyValByPhysics(c.type, c.physics);
    // This must be an ASSERT: the static_cast to TAtomVal below is valid only if the class is the
    // expected one.
    ASSERT_EQ(&view->ClassType(), c.viewClass);
    EXPECT_EQ(view->Type, c.type);
    // One physics byte carries both the method and the complex kind. The view must agree with what
    // the Phys_Get functions extract from that byte.
    EXPECT_EQ(view->Method, Phys_Get_Method(c.physics));
    EXPECT_EQ(view->Complex, Phys_Get_Complex(c.physics));
    if (c.atomClass) {
      const TAtomValue* atom = static_cast<TAtomVal&>(*view).GetValue();
      EXPECT_EQ(&atom->AtomClass(), c.atomClass);
      EXPECT_TRUE(atom->IsEmpty());
    }
  }
  // An empty array has no place: it counts 0 and saving it writes nothing.
  std::unique_ptr<TCustomVal> array = CreateEmptyVal(types.GetNumberType(), 1, 2, 0, 0);
  // The arguments after the type are array, list kind and method, so the 2 passed for the list
  // kind must reappear as the element list kind.
  EXPECT_EQ(static_cast<TArrayVal&>(*array).ElementListKind, 2);
  EXPECT_EQ(static_cast<TArrayVal&>(*array).Count(), 0);
  HDSPPtr target(true);
  array->SaveTo(target);
  EXPECT_EQ(target.GetChildCount(), 0u);
}

// A row spoils one thing at a time, so the message shows which check answered. List kind 3 is out
// of range, whereas list kind 1 is recognised and fails later because the list views are not
// installed.
TEST(ValueFactories, EmptyViewCaseErrorsNameTheirCase) {
  TViewDeclaration d;
  TType* number = d.Types().GetNumberType();
  struct Case {
    const char* name;
    TType* type;
    uint8_t array, list, method;
    std::string message;
  } cases[] = {
      {"array bit", number, 2, 0, 0, "CASE OUT OF RANGE: Struct"},
      {"list kind", number, 0, 3, 0, "CASE OUT OF RANGE: AElem"},
      {"no type", nullptr, 0, 0, 0, "IF ... ELSE ...: AAType.isAtom, AAType.isStruct, ... "},
      {"group type", d.Types().GetTypesRoot(), 0, 0, 0, "IF ... ELSE ...: AAType.isAtom, AAType.isStruct, ... "},
      {"structure inside", d.Address, 0, 0, 0,
       "IF ... ELSE ...: " + std::string("vmInside: точка не реализована. М.б. и не должна быть реализована"_cp)},
      {"method", d.Address, 0, 0, 2, "CASE OUT OF RANGE: AMethod"},
      {"list views not installed", number, 0, 1, 0, std::string(kListViewsNotInstalled)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectValueViewError([&] { CreateEmptyVal(c.type, c.array, c.list, c.method, 0); }, c.message);
  }
}

TEST(ValueFactories, ExactnessAndSingleValueClones) {
  // For a number, exactness is the count of decimal places: 1.23456 at 2 becomes 1.23. SameFloat
  // is used because 1.23 has no exact binary form.
  auto number = View(std::make_unique<TAtomFloat>(1.23456L));
  ApplyValExactness(number.get(), 2);
  EXPECT_TRUE(SameFloat(GetValFloat(number.get(), 0), 1.23L));
  auto text = View(std::make_unique<TAtomString>("abcdef"));
  // For a string, exactness is a length: "abcdef" at 3 is cut to "abc".
  ApplyValExactness(text.get(), 3);
  EXPECT_EQ(text->GetText(), "abc");
  // A view without an atom, a null view and an array are all left alone; the calls pass if nothing
  // is raised.
  TAtomVal none;
  ApplyValExactness(&none, 2);
  ApplyValExactness(nullptr, 2);
  TArrayVal array;
  ApplyValExactness(&array, 2);

  std::unique_ptr<TSingleVal> copy = CloneSingleVal(text.get());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetText(), "abc");
  EXPECT_EQ(CloneSingleVal(nullptr), nullptr);
  // An array is not a single view, so the clone is refused by the class check, while a null view
  // above simply gives null.
  EXPECT_THROW(CloneSingleVal(&array), EInvalidCast);
}

// ---- array views ----

// A NODE at slot 9 with three float elements (element 2 explicitly empty).
void WriteLines(THDSPoint& point) {
  // Ten is the stored size of a float atom. Element 2 is written with no data but with the empty
  // state, so it exists as a child and is counted.
  TAtomFloat one(1), three(3);
  point.WriteDataKind(one.DataPtr(), 10, kFlagPresent, 9, 1);
  point.WriteDataKind(nullptr, 0, kFlagEmpty, 9, 2);
  point.WriteDataKind(three.DataPtr(), 10, kFlagPresent, 9, 3);
}

TEST(ArrayView, CountsElementsReadsThemAndSavesThemElsewhere) {
  TViewDeclaration d;
  HDSPPtr object(true);
  WriteLines(object);
  std::unique_ptr<TArrayVal> lines = TArrayVal::CreateChild(object, 9);
  lines->Type = d.Types().GetNumberType();
  auto address = TAtomDataAddr::CreateForObject(5);
  address->Add(kDocLines, 0);
  lines->SetAddr(std::move(address));
  EXPECT_EQ(lines->Count(), 3);
  std::string texts;
  // Elements are numbered from 1 up to and including Count; 0 is rejected below.
  for (int32_t n = 1; n <= lines->Count(); ++n) {
    // An empty element adds "-", so the elements 1, empty and 3 build the text "1-3".
    std::unique_ptr<TCustomVal> element = lines->GetElementVal(n);
    texts += element->IsEmpty() ? "-" : element->GetText();
  }
  EXPECT_EQ(texts, "1-3");
  ExpectValueViewError([&] { lines->GetElementVal(0); }, "Неверный номер элемента массива: 0"_cp);

  HDSPPtr target(true);
  // Entering slot 4 first makes the elements land there, although they were read from slot 9: the
  // source slot plays no part in the target.
  target.Enter(4);
  lines->SaveTo(target);
  target.Leave();
  // After Leave the route is back at length 0, so SaveTo undid whatever steps it made inside the
  // target.
  EXPECT_EQ(GetRouteLength(target.Route()), 0u);
  EXPECT_EQ(target.GetChildCount(4), 3u);
  // The empty element is saved as an explicit empty cell. Were it skipped, the target would have
  // two children and not three.
  EXPECT_EQ(target.GetKind(4, 2), kFlagEmpty);
  uint32_t size = 0;
  const uint8_t* data = target.GetData(size, 4, 3);
  // Stops the test before ten bytes are read from a cell of another size.
  ASSERT_EQ(size, 10u);
  EXPECT_EQ(TAtomFloat::CreateValue(3)->IsEqualData(*TAtomValue::CreateWithData(TAtomFloat::Class, data, 10)), true);

  // A clone copies only the key description: it has no point and counts nothing.
  lines->KeyUnique = 1;
  std::unique_ptr<TCustomVal> copy = lines->Clone(false);
  EXPECT_EQ(static_cast<TArrayVal&>(*copy).KeyUnique, 1);
  EXPECT_EQ(static_cast<TArrayVal&>(*copy).Count(), 0);
  EXPECT_EQ(copy->Type, nullptr);
  // After Release the view no longer reaches the elements and counts 0, although the object's
  // cells were not deleted by the test.
  lines->Release();
  EXPECT_EQ(lines->Count(), 0);
}

TEST(ArrayView, AValueCellWhereTheNodeBelongsIsAnError) {
  HDSPPtr object(true);
  // Written straight at slot 9, with no element number, so the slot holds a value where the
  // elements' NODE is expected.
  object.WriteDataKind("x", 1, kFlagPresent, 9);
  object.WriteDataKind(nullptr, 0, kFlagEmpty, 10);
  // Creating the view does not raise on the damaged slot; the error appears when the elements are
  // first needed, in Count or SaveTo.
  std::unique_ptr<TArrayVal> damaged = TArrayVal::CreateChild(object, 9);
  ExpectValueViewError([&] { damaged->Count(); }, kArrayCellDamaged);
  HDSPPtr target(true);
  EXPECT_THROW(damaged->SaveTo(target), EKxException);
  EXPECT_EQ(TArrayVal::CreateChild(object, 10)->Count(), 0);  // emptied as a whole: no elements
  EXPECT_EQ(TArrayVal::CreateChild(object, 11)->Count(), 0);  // never written
  // Taking a point over.
  std::unique_ptr<THDSPoint> point = object.CreateChild(9, 0);
  std::unique_ptr<TArrayVal> taken = TArrayVal::Create(point, true);
  // Passing true moves the point into the view and leaves the caller's pointer null, so the caller
  // must reach it through GetPoint from then on.
  EXPECT_EQ(point, nullptr);
  EXPECT_NE(taken->GetPoint(), nullptr);
}

}  // namespace
}  // namespace kx::testing
