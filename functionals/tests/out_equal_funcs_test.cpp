// The outgoing framework and the equality and logic members: the members' declarations as a golden
// table, what each reads and writes back, the blocking of the logic locker, list equality's write
// back, and the framework's family masks, records and refusals.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/engine_library.h"
#include "engine/outgoing_funcs.h"
#include "engine/struct_val.h"
#include "engine/tests/view_declaration.h"
#include "engine/transact_error.h"
#include "foundation/startup.h"
#include "foundation/text.h"
#include "functionals/functionals_library.h"
#include "functionals/out_equal_funcs.h"
#include "functionals/tests/out_member_fixture.h"
#include "objmodel/func_manager.h"
#include "objmodel/out_func_records.h"
#include "platform/tests/error_text.h"
#include "values/atoms.h"
#include "values/path_atoms.h"

namespace kx {
namespace {

using testing::MessageOf;
using testing::kDocNumber;
using testing::kDocPeriod;
using testing::kDocPosted;
using testing::kDocSum;
using testing::kRegisterNotes;
using testing::kRegisterRates;

using testing::TMemberReverseExec;

// The list hook is a plain function and cannot carry state of its own, so the count is global. A
// test that uses it must set it to zero first.
int gListChanges = 0;
// Only counts the call and leaves the modifier alone, so the list contents the test sees are the
// work of the member itself.
void CountListChange(TOutReverseExec&, TListModifier&) { ++gListChanges; }

// Gives each test a filled function registry, a set of declared types and one document object with
// address 10, from which the requests and write records are built.
class OutEqualFuncs : public ::testing::Test {
 protected:
  // The registry is a single shared instance, so what is registered here would stay for later
  // tests if TearDown did not clear it.
  void SetUp() override {
    RegisterEngineLibrary(startup);
    TFuncManager::Instance().RegisterStandardClasses();
    BindFunctionalsMembers(TFuncManager::Instance());
    object.ReplaceAddr(TAtomDataAddr::CreateForObject(10));
    object.Type = d.Doc;
  }
  void TearDown() override { TFuncManager::Instance().Clear(); }

  // The registry hands out the common base class, so ownership is released and taken up again
  // under the outgoing type. A number that belongs to another family fails the expectation.
  std::unique_ptr<TOutgoingFunc> Make(int32_t number) {
    std::unique_ptr<TFuncEx> func = TFuncManager::Instance().CreateFunc(kFuncKindOutgoing, number);
    auto* out = dynamic_cast<TOutgoingFunc*>(func.release());
    EXPECT_NE(out, nullptr);
    return std::unique_ptr<TOutgoingFunc>(out);
  }
  TFuncPnt Point(TType* type, int32_t ida) { return TFuncPnt(type, type->GetAttr(ida), 0, 0); }
  // The request stores only addresses. The point, the fixture's object and the stored value must
  // all outlive it, which is why the point is taken by reference and cannot be a temporary.
  TOutComputeRec Request(TFuncPnt& point, TCustomVal* stored) {
    TOutComputeRec request;
    request.Point = &point;
    request.Object = &object;
    request.StoredValue = stored;
    return request;
  }
  static std::unique_ptr<TAtomVal> Logic(bool value) {
    return std::make_unique<TAtomVal>(TAtomLogic::CreateValue(value), nullptr);
  }
  static std::unique_ptr<TAtomVal> Number(long double value) {
    return std::make_unique<TAtomVal>(TAtomFloat::CreateValue(value), nullptr);
  }
  // The logic value of a result's value view; the result must hold an atomic view.
  static bool ResultLogic(const TOutResult& result) {
    const auto* view = dynamic_cast<const TAtomVal*>(result.Value ? result.Value->GetVal() : nullptr);
    EXPECT_NE(view, nullptr);
    const auto* logic = dynamic_cast<const TAtomLogic*>(TAtomVal::GetValue(view));
    EXPECT_NE(logic, nullptr);
    // Without a logic atom this returns false, but the expectation above has failed by then, so a
    // false from here is not mistaken for a real one.
    return logic && logic->GetValue();
  }

  // Members are destroyed in reverse order, so the object, whose Type points into the declaration,
  // goes before the declaration does.
  TStartup startup;
  testing::TViewDeclaration d;
  TStructValEx object;
};

// The rows fill this struct by position. A new field has to go to the end or be added to each row,
// or the values after it shift to the wrong columns.
struct TGoldenOutDecl {
  int32_t Number;
  const char* ClassName;
  const char* Parent;
  std::string_view Caption, Description, ShortName;
  uint8_t SourceType, KindMask, AcceptsReverse, ListTransport, ElementLink, NearParamMode;
  std::string_view NearCaption;
  uint8_t FarParamMode;
  std::string_view FarCaption;
  uint8_t UsageFlags;
};

TEST_F(OutEqualFuncs, TheSevenDeclarationsAsWrittenDown) {
  // The locker's caption, description and short name are the same text, so it is written once.
  const std::string_view locker = "Передача значения с логической блокировкой"_cp;
  const TGoldenOutDecl golden[] = {
      {1, "TOutFunc_AtomEqual", "TAtomOutgoingFunc", "Равно"_cp, "Дублирование хранимого значения"_cp, "=", 1, 172, 1, 0, 0, 0, "", 0, "", 2},
      {2, "TOutFunc_ListEqual", "TListOutgoingFunc", "Равно"_cp, "Дублирование хранимого значения"_cp, "=", 1, 156, 0, 1, 1, 0, "", 0, "", 0},
      {3, "TOutFunc_AtomEqualContext", "TOutFunc_AtomEqual", "Равно с ключом"_cp,
       "Дублирование хранимого значения + ключом"_cp, "=+key", 1, 172, 1, 0, 1, 2, "ключ"_cp, 0, "", 2},
      {4, "TOutFunc_HaveData", "TOutgoingFunc", "Наличие данных"_cp,
       "Наличие данных в значении. = true, если данные есть. Например, если число <> 0, то результат = true)"_cp,
       "Наличие данных"_cp, 1, 172, 0, 0, 0, 0, "", 0, "", 0},
      {5, "TOutFunc_NotHaveData", "TOutgoingFunc", "Отсутствие данных"_cp,
       "Отсутствие данных в значении. = true, если данных нет. Например, если число = 0, то результат = true."_cp,
       "Отсутствие данных"_cp, 1, 172, 0, 0, 0, 0, "", 0, "", 0},
      {6, "TOutFunc_EqualWithLogicLocker", "TAtomOutgoingFunc", locker, locker, locker, 1, 172, 1, 0, 0, 1,
       "значение для блокирования передачи у источника"_cp, 1, "значение для блокирования передачи у цели"_cp, 2},
      {7, "TOutFunc_LogicNot", "TAtomOutgoingFunc", "Логическое отрицание"_cp, "Логическое отрицание"_cp, "NOT", 4,
       172, 1, 0, 0, 0, "", 0, "", 0},
  };
  for (const TGoldenOutDecl& g : golden) {
    SCOPED_TRACE(g.ClassName);
    std::unique_ptr<TOutgoingFunc> func = Make(g.Number);
    EXPECT_EQ(func->ClassName(), g.ClassName);
    // The parent is read from the registered class information and not from the C++ type, so this
    // checks what the class was registered with.
    EXPECT_EQ(std::string(func->ClassType().Parent()->Name()), g.Parent);
    const auto& decl = dynamic_cast<const TOutFuncDecl&>(TFuncManager::Instance().GetOutFuncDecls().GetDecl(g.Number));
    // Addresses are compared: the function must point at the registry's own declaration, and that
    // declaration must point back at the function's class.
    EXPECT_EQ(func->Decl, &decl);
    EXPECT_EQ(decl.FuncClass, &func->ClassType());
    EXPECT_EQ(decl.Caption, g.Caption);
    EXPECT_EQ(decl.Description, g.Description);
    EXPECT_EQ(decl.ShortName, g.ShortName);
    EXPECT_EQ(decl.Icon, "");
    EXPECT_EQ(decl.SourceType, g.SourceType);
    EXPECT_EQ(decl.KindMask, g.KindMask);
    EXPECT_EQ(decl.AcceptsReverse, g.AcceptsReverse);
    EXPECT_EQ(decl.ListTransport, g.ListTransport);
    EXPECT_EQ(decl.ElementLink, g.ElementLink);
    EXPECT_EQ(decl.NearParamMode, g.NearParamMode);
    EXPECT_EQ(decl.NearParamCaption, g.NearCaption);
    EXPECT_EQ(decl.FarParamMode, g.FarParamMode);
    EXPECT_EQ(decl.FarParamCaption, g.FarCaption);
    // One sum covers four settings that these members are expected to leave at zero. A failure
    // shows the total and not which of them was set.
    EXPECT_EQ(decl.IteratesInMemory + decl.SkipsOldValue + decl.NearParam2Mode + decl.ReadThroughOnReverse, 0);
    // Usage flags are asked of the function object, not read from the declaration. The three that
    // answer 2 are members 1, 3 and 6.
    EXPECT_EQ(func->GetUsageFlags(), g.UsageFlags);
  }
}

TEST_F(OutEqualFuncs, AtomEqualRefersToTheStoredValueAndWritesACopy) {
  std::unique_ptr<TOutgoingFunc> equal = Make(1);
  TFuncPnt point = Point(d.Doc, kDocSum);
  // Nothing stored: a result whose value holds no view, never no result.
  TOutComputeRec empty = Request(point, nullptr);
  std::unique_ptr<TOutResult> none = equal->Compute(empty);
  ASSERT_NE(none, nullptr);
  ASSERT_NE(none->Value, nullptr);
  EXPECT_EQ(none->Value->GetVal(), nullptr);
  // Plain equality returns no key reference at all, unlike member 3, which returns one even when
  // it has no key to give.
  EXPECT_EQ(none->Key, nullptr);
  std::unique_ptr<TAtomVal> stored = Number(5);
  TOutComputeRec request = Request(point, stored.get());
  // The same address comes back, so the result refers to the stored value without copying it. The
  // stored value must therefore live as long as the result is used.
  EXPECT_EQ(equal->Compute(request)->Value->GetVal(), stored.get());

  TSingleModifier modifier;
  std::unique_ptr<TAtomVal> written = Number(7);
  // The impulse keeps a borrowed pointer to the value, which still belongs to this test.
  TSingleReverseImpulse impulse(written.get());
  TMemberReverseExec exec(&modifier);
  exec.Impulse = &impulse;
  equal->ReverseExec(exec);
  ASSERT_NE(modifier.GetNewValue(), nullptr);
  // A different address proves that the modifier holds its own copy. Resetting the source next and
  // then reading 7 shows that the copy does not depend on it.
  EXPECT_NE(modifier.GetNewValue(), written.get());
  written.reset();  // the copy lives on
  EXPECT_EQ(dynamic_cast<TAtomVal*>(modifier.GetNewValue())->AsFloat(), 7);
}

TEST_F(OutEqualFuncs, LogicNotReadsTrueOnAnEmptySlotAndStoresTheNegation) {
  std::unique_ptr<TOutgoingFunc> negation = Make(7);
  TFuncPnt point = Point(d.Doc, kDocPosted);
  // Each case owns its stored value. A null pointer and a view without an atom are separate cases,
  // and both read as the negation of false.
  struct Case {
    std::unique_ptr<TAtomVal> Stored;
    bool Read;
  };
  // A plain array can be filled with move-only unique_ptrs, while a vector's initializer list
  // would have to copy them.
  Case cases[] = {{nullptr, true}, {std::make_unique<TAtomVal>(nullptr, nullptr), true}, {Logic(true), false}, {Logic(false), true}};
  for (Case& c : cases) {
    TOutComputeRec request = Request(point, c.Stored.get());
    std::unique_ptr<TOutResult> result = negation->Compute(request);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(ResultLogic(*result), c.Read);
    // The result is a logic value in its own right, so its view must carry the logic type even
    // when nothing was stored to take a type from.
    EXPECT_EQ(result->Value->GetVal()->Type, d.Types().GetLogicType());
  }
  // The write path negates as well: true written to the member is stored as false, so reading the
  // slot back through the same member gives true again.
  for (bool written : {true, false}) {
    TSingleModifier modifier;
    std::unique_ptr<TAtomVal> value = Logic(written);
    TSingleReverseImpulse impulse(value.get());
    TMemberReverseExec exec(&modifier);
    exec.Impulse = &impulse;
    negation->ReverseExec(exec);
    EXPECT_EQ(TAtomLogic::GetValue(dynamic_cast<const TAtomLogic*>(
                  TAtomVal::GetValue(dynamic_cast<TAtomVal*>(modifier.GetNewValue())))),
              !written);
    EXPECT_EQ(dynamic_cast<TAtomLogic*>(value->GetValue())->GetValue(), written);  // the impulse's value stays
  }
}

TEST_F(OutEqualFuncs, HaveDataAndNotHaveDataTestTheStoredView) {
  std::unique_ptr<TOutgoingFunc> have = Make(4), haveNot = Make(5);
  TFuncPnt point = Point(d.Doc, kDocSum);
  // Two lists are needed because a list counts as data only once it has an element. An existing
  // but empty list reads like nothing stored.
  std::unique_ptr<TInnerListVal> emptyList = TInnerListVal::CreateEmpty();
  std::unique_ptr<TInnerListVal> fullList = TInnerListVal::CreateEmpty();
  fullList->Insert(nullptr, *TAtomString::CreateValue("x"));
  std::unique_ptr<TAtomVal> zero = Number(0), five = Number(5), emptyAtom = std::make_unique<TAtomVal>(nullptr, nullptr);
  // Zero counts as no data, as do a view without an atom and an empty list. The number 5 and the
  // list with one element count as data.
  const struct {
    const char* Name;
    TCustomVal* Stored;
    bool HasData;
  } cases[] = {{"nothing", nullptr, false}, {"zero", zero.get(), false}, {"empty atom", emptyAtom.get(), false},
               {"empty list", emptyList.get(), false}, {"five", five.get(), true}, {"list", fullList.get(), true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TOutComputeRec request = Request(point, c.Stored);
    // Both members read the same request, so each row checks that they give opposite answers.
    std::unique_ptr<TOutResult> a = have->Compute(request), b = haveNot->Compute(request);
    EXPECT_EQ(ResultLogic(*a), c.HasData);
    EXPECT_EQ(ResultLogic(*b), !c.HasData);
    EXPECT_EQ(a->Key, nullptr);
  }
  EXPECT_EQ(have->ResultTypeFor(point), d.Types().GetLogicType());
  // The answer for this point is 168, although both declarations carry a KindMask of 172. The mask
  // of the declaration is not what the point reports.
  EXPECT_EQ(have->GetResultKinds(point), 168);
  EXPECT_EQ(haveNot->GetResultKinds(point), 168);
}

TEST_F(OutEqualFuncs, TheLogicLockerBlocksOnALinkedFalseOrMissingGate) {
  TFuncPnt point = Point(d.Doc, kDocSum);
  std::unique_ptr<TAtomVal> stored = Number(3), yes = Logic(true), no = Logic(false);
  // A gate counts only when its link bit is set in Options. Without links two false gates still
  // let the value pass. A linked gate must hold true, so a missing near view blocks even though
  // the far gate is true.
  const struct {
    const char* Name;
    uint8_t Options;
    TCustomVal* Near;
    TCustomVal* Far;
    bool Passes;
  } cases[] = {
      {"no links, false gates", 0, no.get(), no.get(), true},
      {"far linked and true", kOutLinkFar, nullptr, yes.get(), true},
      {"far linked and false", kOutLinkFar, yes.get(), no.get(), false},
      {"near linked, no view", kOutLinkNear, nullptr, yes.get(), false},
      {"near linked and true", kOutLinkNear, yes.get(), nullptr, true},
      {"both linked, near false", kOutLinkNear | kOutLinkFar, no.get(), yes.get(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::unique_ptr<TOutgoingFunc> locker = Make(6);
    // The links are a setting of the function object, so each case makes a locker of its own.
    locker->Options = c.Options;
    TOutComputeRec request = Request(point, stored.get());
    request.NearParam = c.Near;
    request.FarParam = c.Far;
    std::unique_ptr<TOutResult> result = locker->Compute(request);
    // A blocked read returns no result. That differs from plain equality on an empty slot, which
    // returns a result whose value has no view.
    EXPECT_EQ(result != nullptr, c.Passes);
    if (result) {
      EXPECT_EQ(result->Value->GetVal(), stored.get());
    }

    TSingleModifier modifier;
    std::unique_ptr<TAtomVal> written = Number(9);
    TSingleReverseImpulse impulse(written.get());
    TMemberReverseExec exec(&modifier);
    exec.Impulse = &impulse;
    // The write record gets the same two gates as the read, since each row expects both directions
    // to pass or block together.
    exec.NearParam = c.Near;
    exec.FarParam = c.Far;
    // The point and the object are there for the refusal: the error caught below must name the
    // attribute and the address of the object.
    exec.Modification = &point;
    exec.Object = &object;
    if (c.Passes) {
      locker->ReverseExec(exec);
      EXPECT_EQ(dynamic_cast<TAtomVal*>(modifier.GetNewValue())->AsFloat(), 9);
    } else {
      // A plain try block is used because the error's text, attribute and object are examined,
      // which EXPECT_THROW would not allow.
      try {
        locker->ReverseExec(exec);
        ADD_FAILURE() << "the write went through";
      } catch (const ETransactError& e) {
        EXPECT_EQ(e.GetText(), std::string(kOutTransferBlocked));
        EXPECT_EQ(e.GetAttr(), d.Doc->GetAttr(kDocSum));
        // ASSERT leaves the test at once, so the next line does not follow a null object.
        ASSERT_NE(e.GetObject(), nullptr);
        EXPECT_EQ(e.GetObject()->GetText(), TAtomDataAddr::CreateForObject(10)->GetText());
      }
      // The refusal must come before anything is written, so the modifier has no new value after a
      // blocked transfer.
      EXPECT_EQ(modifier.GetNewValue(), nullptr);
    }
  }
  std::unique_ptr<TOutgoingFunc> locker = Make(6);
  TTypeAndKind pair;
  // The last argument chooses between the first and the second near parameter. The locker has only
  // the first, so asking with true below is refused with kNoNearParam2.
  locker->GetNearParamType(point, nullptr, pair, false);
  EXPECT_EQ(pair.TypeNumber, 4);
  EXPECT_EQ(pair.Kind, 232);
  // Near and far answer with different kinds, 232 and 168. The pair is reused, so the 168 also
  // shows that the second call has overwritten it.
  locker->GetFarParamType(point, nullptr, pair);
  EXPECT_EQ(pair.Kind, 168);
  EXPECT_EQ(MessageOf([&] { locker->GetNearParamType(point, nullptr, pair, true); }), std::string(kNoNearParam2));
}

TEST_F(OutEqualFuncs, ContextEqualityPassesTheNearParameterAsKey) {
  std::unique_ptr<TOutgoingFunc> context = Make(3);
  TFuncPnt point = Point(d.Doc, kDocNumber);
  std::unique_ptr<TAtomVal> stored = Number(1), key = Number(42);
  // The casts give both elements one type, since a braced list of a TAtomVal pointer and nullptr
  // has no common type to deduce.
  for (TCustomVal* near : {static_cast<TCustomVal*>(key.get()), static_cast<TCustomVal*>(nullptr)}) {
    TOutComputeRec request = Request(point, stored.get());
    request.NearParam = near;
    std::unique_ptr<TOutResult> result = context->Compute(request);
    EXPECT_EQ(result->Value->GetVal(), stored.get());
    // The key reference exists in both rounds. With no near parameter only its view is null, so a
    // caller has to test the view and not just the reference.
    ASSERT_NE(result->Key, nullptr);
    EXPECT_EQ(result->Key->GetVal(), near);
  }
  TTypeAndKind pair;
  // With no pair given, the member answers with its own default, type 1 and kind 172.
  context->GetNearParamType(point, nullptr, pair, false);
  EXPECT_EQ(pair.TypeNumber, 1);
  EXPECT_EQ(pair.Kind, 172);
  // The first number is passed on as the type. The second selects the kind: 0 gives 168, 1 gives
  // 164, and 2 is refused as out of range.
  const TTypeAndKind simple{15, 0}, interval{11, 1}, odd{15, 2};
  context->GetNearParamType(point, &simple, pair, false);
  EXPECT_EQ(pair.TypeNumber, 15);
  EXPECT_EQ(pair.Kind, 168);
  context->GetNearParamType(point, &interval, pair, false);
  EXPECT_EQ(pair.Kind, 164);
  EXPECT_EQ(MessageOf([&] { context->GetNearParamType(point, &odd, pair, false); }), "CASE OUT OF RANGE: AComplex");
  TTypeAndKind keyPair;
  // The key type is the given pair unchanged. For 11 and 1 the Kind stays 1 here, while
  // GetNearParamType turned the same pair into 164.
  context->GetResultKeyType(point, &interval, keyPair);
  EXPECT_EQ(keyPair.TypeNumber, 11);
  EXPECT_EQ(keyPair.Kind, 1);
  // Atom equality uses no parameter.
  EXPECT_EQ(MessageOf([&] { Make(1)->GetNearParamType(point, nullptr, pair, false); }), std::string(kNoNearParam));
  EXPECT_EQ(MessageOf([&] { Make(1)->GetFarParamType(point, nullptr, pair); }), std::string(kNoFarParam));
}

TEST_F(OutEqualFuncs, ListEqualityReadsTheListAndWritesElementsBack) {
  // Installs the counting hook for this test only. Write backs to a list need a hook, as the next
  // test shows.
  TScopedOutListChanged listener(&CountListChange);
  gListChanges = 0;
  std::unique_ptr<TOutgoingFunc> equal = Make(2);
  TFuncPnt point = Point(d.Register, kRegisterNotes);
  auto list = TInnerListVal::CreateEmpty();
  list->Type = d.Types().GetStringType();
  list->KeyType = d.Types().GetNumberType();
  // The list moves into the modifier on the next line. This pointer remains the test's way to look
  // at it and is valid only while the modifier holds the list.
  TInnerListVal* raw = list.get();
  TListModifier modifier(std::move(list));

  TOutComputeRec request = Request(point, raw);
  // Reading gives the list itself and not a copy, so a later insert is visible through a result
  // obtained earlier.
  EXPECT_EQ(equal->Compute(request)->Value->GetVal(), raw);
  // List equality accepts a plain read only. Any request with this flag set ends in an error
  // instead of a result.
  request.Flags = 1;
  EXPECT_EQ(MessageOf([&] { equal->Compute(request); }), std::string(kOutInvalidCall));

  TMemberReverseExec exec(&modifier);
  exec.Modification = &point;
  exec.Object = &object;
  auto key = TAtomFloat::CreateValue(1);
  auto value = TAtomString::CreateValue("один"_cp), other = TAtomString::CreateValue("два"_cp);
  // The impulse borrows both atoms: First is the key of the element and Second its value. They
  // must stay alive until ReverseExec returns.
  TInsertListReverseImpulse insert;
  insert.First = key.get();
  insert.Second = value.get();
  exec.Impulse = &insert;
  equal->ReverseExec(exec);
  // One insert leaves three traces: the element in the list, the kind of change in the modifier
  // and one call of the hook.
  EXPECT_EQ(raw->Count(), 1);
  EXPECT_EQ(modifier.ChangeKind, lmkInsert);
  EXPECT_EQ(gListChanges, 1);

  // A present key with another value is not found; the list stays.
  TDeleteListReverseImpulse remove;
  remove.First = key.get();
  remove.Second = other.get();
  exec.Impulse = &remove;
  // The key 1 is in the list but with another value. Deletion needs both to match, and the error
  // names the pair that was looked for.
  try {
    equal->ReverseExec(exec);
    ADD_FAILURE() << "deleted";
  } catch (const ETransactError& e) {
    EXPECT_EQ(e.GetText(), Format(kOutListElementNotFoundFmt, {key->GetText(), other->GetText()}));
    EXPECT_EQ(e.GetAttr(), d.Register->GetAttr(kRegisterNotes));
  }
  // A failed delete must leave the list as it was and must not call the hook, or listeners would
  // hear of a change that did not happen.
  EXPECT_EQ(raw->Count(), 1);
  EXPECT_EQ(gListChanges, 1);
  // exec still points at this impulse, so correcting the value is enough to repeat the delete with
  // the matching pair.
  remove.Second = value.get();
  equal->ReverseExec(exec);
  EXPECT_EQ(raw->Count(), 0);
  EXPECT_EQ(modifier.ChangeKind, lmkDelete);
  // The removed element is gone from the list, so the modifier's Data is where its value can still
  // be read.
  EXPECT_EQ(modifier.Data->GetText(), value->GetText());
  EXPECT_EQ(gListChanges, 2);

  // A single value and a list walk are both refused, each with a message of its own, so the two
  // checks cannot be confused.
  TSingleReverseImpulse single(nullptr);
  exec.Impulse = &single;
  EXPECT_EQ(MessageOf([&] { equal->ReverseExec(exec); }), "IF ... ELSE ...: LI is ...");
  TIterateListReverseImpulse walk;
  exec.Impulse = &walk;
  EXPECT_EQ(MessageOf([&] { equal->ReverseExec(exec); }), "IF ... ELSE ...: ILI is ...");

  TTypeAndKind pair;
  // With no pair given, the key type is that of the attribute itself, here the number type.
  equal->GetResultKeyType(point, nullptr, pair);
  EXPECT_EQ(pair.TypeNumber, d.Types().GetNumberType()->IDT);
}

TEST_F(OutEqualFuncs, WithoutTheEnginesListWaveAWriteBackChangesNothing) {
  // Passing null removes the hook for the length of this test, whatever was installed before.
  TScopedOutListChanged noWave(nullptr);  // the engine's start installs it
  std::unique_ptr<TOutgoingFunc> equal = Make(2);
  TFuncPnt point = Point(d.Register, kRegisterNotes);
  auto list = TInnerListVal::CreateEmpty();
  TInnerListVal* raw = list.get();
  TListModifier modifier(std::move(list));
  TMemberReverseExec exec(&modifier);
  auto value = TAtomString::CreateValue("x");
  // First stays null and the list has no types. Neither matters, because the call has to fail
  // before the element would be inserted.
  TInsertListReverseImpulse insert;
  insert.Second = value.get();
  exec.Impulse = &insert;
  EXPECT_EQ(MessageOf([&] { equal->ReverseExec(exec); }), std::string(kOutListChangedMissing));
  // The order is what counts here: the missing hook is noticed before the list or the modifier is
  // touched, so no change is left behind that nobody was told about.
  EXPECT_EQ(raw->Count(), 0);
  EXPECT_EQ(modifier.ChangeKind, lmkNone);
}

TEST_F(OutEqualFuncs, TheFrameworkAnswersKindsTypesPhasesAndRecords) {
  TFuncManager& registry = TFuncManager::Instance();
  TFuncPnt number = Point(d.Doc, kDocSum), period = Point(d.Doc, kDocPeriod), notes = Point(d.Register, kRegisterNotes),
           rates = Point(d.Register, kRegisterRates);
  // The list family: 152 on an atomic, 148 on an interval attribute.
  std::unique_ptr<TOutgoingFunc> listEqual = Make(2);
  // Both answers differ from member 1's only by family: for the period attribute the list member
  // gives 148 where plain equality gives 164 below.
  EXPECT_EQ(listEqual->GetResultKinds(notes), 152);
  EXPECT_EQ(listEqual->GetResultKinds(period), 148);
  // A default point has no attribute to take the kind from, so the question is refused and no
  // default is invented.
  TFuncPnt bare;
  EXPECT_EQ(MessageOf([&] { listEqual->GetResultKinds(bare); }), "CASE OUT OF RANGE: Attr.Complex");
  // The registry's class-level answers; 0 takes the attribute's default.
  EXPECT_EQ(registry.GetOutResultKinds(1, number), 168);
  // Number 0 names no member. The sum attribute then answers 168 as under equality, and the rates
  // attribute of the register answers 152.
  EXPECT_EQ(registry.GetOutResultKinds(0, number), 168);
  EXPECT_EQ(registry.GetOutResultKinds(0, rates), 152);
  EXPECT_EQ(registry.GetOutResultKinds(1, period), 164);
  EXPECT_EQ(registry.GetOutResultType(1, number), d.Types().GetNumberType());
  EXPECT_EQ(registry.GetOutResultType(4, number), d.Types().GetLogicType());
  // Member 51 shows that the type can depend on the member and not on the attribute: the point is
  // a number, the result a string.
  EXPECT_EQ(registry.GetOutResultKinds(51, number), 168);
  EXPECT_EQ(registry.GetOutResultType(51, number), d.Types().GetStringType());

  // A list impulse of an element-level wave.
  auto key = TAtomFloat::CreateValue(2);
  auto value = TAtomString::CreateValue("v");
  TListModifier modifier(TInnerListVal::CreateEmpty());
  // The modifier owns its key and data, so it gets clones, while key and value stay with the test.
  modifier.Key = TAtomValue::Clone(key.get());
  modifier.Data = TAtomValue::Clone(value.get());
  // The request holds the modifier's address, so each later change of ChangeKind is seen without
  // building a new request.
  TOutListRequest request{&modifier};
  for (uint8_t kind : {lmkInsert, lmkDelete}) {
    modifier.ChangeKind = kind;
    std::unique_ptr<TInImpulseData> data = listEqual->TranslateListImpulse(request);
    auto* insDel = dynamic_cast<TListInsDelIID*>(data.get());
    ASSERT_NE(insDel, nullptr);
    // Both kinds of change share the base TListInsDelIID, and only an insert is also a
    // TListInsertIID. Testing for the base alone would not tell them apart.
    EXPECT_EQ(dynamic_cast<TListInsertIID*>(data.get()) != nullptr, kind == lmkInsert);
    // The impulse points at the modifier's own list, value and key. It can be used only as long as
    // the modifier keeps them.
    EXPECT_EQ(insDel->List, modifier.GetList());
    EXPECT_EQ(insDel->Value, modifier.Data.get());
    EXPECT_EQ(insDel->Key, modifier.Key.get());
  }
  modifier.ChangeKind = lmkNone;
  EXPECT_EQ(MessageOf([&] { listEqual->TranslateListImpulse(request); }), "CASE OUT OF RANGE: Rec.ListModifier.Kind");
  // Set back to a valid kind because the same request is used once more below, in the propagation
  // of the list member.
  modifier.ChangeKind = lmkInsert;

  // Propagation by phase: nothing for no result on either side, a direct impulse, an unset impulse.
  std::unique_ptr<TOutgoingFunc> locker = Make(6);
  // The near gate is linked but neither request has a near parameter, so both reads give no result
  // and there is nothing to propagate.
  locker->Options = kOutLinkNear;
  std::unique_ptr<TAtomVal> oldSum = Number(1), newSum = Number(2);
  TOutComputeRec oldRead = Request(number, oldSum.get()), newRead = Request(number, newSum.get());
  EXPECT_EQ(OutPhaseImpulse(*locker, wpSet, newRead, &oldRead, false), nullptr);  // blocked both times
  std::unique_ptr<TOutgoingFunc> equal = Make(1);
  std::unique_ptr<TInImpulseData> direct = OutPhaseImpulse(*equal, wpSet, newRead, &oldRead, false);
  auto* triple = dynamic_cast<TDirectIID*>(direct.get());
  ASSERT_NE(triple, nullptr);
  // A set phase carries the old value, 1, in First and the new value, 2, in Third, and leaves
  // Second null.
  EXPECT_EQ(triple->First->GetVal(), oldSum.get());
  EXPECT_EQ(triple->Second, nullptr);
  EXPECT_EQ(triple->Third->GetVal(), newSum.get());
  // The last argument drops the old value although the old read is supplied. First is then null,
  // as if there had been no old value.
  direct = OutPhaseImpulse(*equal, wpSet, newRead, &oldRead, true);
  EXPECT_EQ(dynamic_cast<TDirectIID*>(direct.get())->First, nullptr);  // the old value skipped
  // This phase needs no old read. Its impulse carries the single value of the read it is given and
  // reports wpReset as its event code, not the wpResetNil that was passed.
  std::unique_ptr<TInImpulseData> unset = OutPhaseImpulse(*equal, wpResetNil, newRead, nullptr, false);
  auto* data = dynamic_cast<TURDataIID*>(unset.get());
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->EventCode, wpReset);
  EXPECT_EQ(data->First()->GetVal(), newSum.get());
  EXPECT_EQ(MessageOf([&] { OutPhaseImpulse(*equal, 9, newRead, nullptr, false); }), "CASE OUT OF RANGE: APhase");
  // With a list request the same phase gives a list insert and not a direct triple. The temporary
  // impulse lives until the end of the statement, so casting its raw pointer here is valid.
  EXPECT_NE(dynamic_cast<TListInsertIID*>(
                OutPhaseImpulse(*listEqual, wpSet, newRead, nullptr, false, &request).get()),
            nullptr);

  // Phases: the base refuses a modifier whose propagation stops, whatever its phase.
  TSingleModifier single;
  for (uint8_t phase : {wpUnset, wpSet, wpReset}) {
    single.Phase = phase;
    single.StopPropagation = 0;
    EXPECT_TRUE(listEqual->PassesPhase(single));
    single.StopPropagation = 1;
    EXPECT_FALSE(listEqual->PassesPhase(single));
  }
  // Abstract operations of the base name class and operation.
  std::unique_ptr<TOutgoingFunc> base = Make(80);
  TOutComputeRec compute;
  EXPECT_EQ(MessageOf([&] { base->Compute(compute); }), std::string(kAbstractCall) + ": TOutgoingFunc.Compute");
  TMemIterateParams params;
  EXPECT_EQ(MessageOf([&] { base->IterationStep(params); }), std::string(kAbstractCall) + ": TOutgoingFunc.IterationStep");
  EXPECT_FALSE(base->IsArrayElementFunc());
  // Exactness is taken from the attribute of the point, not from the function.
  EXPECT_EQ(base->GetExactness(number), d.Doc->GetAttr(kDocSum)->Exactness);

  // A value taken out of a result outlives the result.
  auto owned = std::make_unique<TOutResult>(std::make_unique<TValRef>(Number(4).release(), true), nullptr);
  // TakeValue moves the reference out, so destroying the result afterwards must not free the 4
  // that is read below.
  std::unique_ptr<TValRef> taken = owned->TakeValue();
  owned.reset();
  EXPECT_EQ(dynamic_cast<TAtomVal*>(taken->GetVal())->AsFloat(), 4);

  // The iteration record frees an owned point with itself and replaces what it is given.
  auto iteration = std::make_unique<TMemIterateParams>();
  // The true flag hands the new point over to the record, so the test must not delete it. Both
  // results are handed over too, and the second frees and replaces the first.
  iteration->SetPoint(new TFuncPnt(number), true);
  iteration->SetResult(Number(1));
  iteration->SetResult(Number(2));
  EXPECT_EQ(dynamic_cast<TAtomVal*>(iteration->Result.get())->AsFloat(), 2);
  iteration.reset();  // no leak under the sanitizers
}

}  // namespace
}  // namespace kx
