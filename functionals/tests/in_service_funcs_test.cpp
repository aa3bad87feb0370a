// The service and script incoming functionals run by hand: parameters handed out by a stand-in of the
// engine's parameter enumeration, a calculation record over a modifier the test owns, a file blob store in
// a temporary folder, and a stand-in script host that shows what the script calculation publishes.
#include "functionals/in_service_funcs.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine_library.h"
#include "engine/session_context.h"
#include "engine/struct_val.h"
#include "foundation/startup.h"
#include "foundation/utilities.h"
#include "functionals/in_script_funcs.h"
#include "functionals/in_simple_equal.h"
#include "functionals/script_seam.h"
#include "functionals/tests/in_service_fixture.h"
#include "objmodel/attrs.h"
#include "objmodel/tests/test_declaration.h"
#include "platform/codepage.h"
#include "platform/tests/error_text.h"
#include "platform/tests/temp_folder.h"
#include "storage/file_blob_store.h"
#include "values/date_atoms.h"
#include "values/path_atoms.h"

namespace kx::testing {
namespace {

using testing::MessageOf;

// "Персона" with attributes of the kinds these functionals compute, and the blob and users' types.
struct TServiceDeclaration : TTestDeclaration {
  // Both are filled in the constructor, which also stamps them with the GUID constants of the
  // engine, the mark that sets them apart from other types made by AddTestType.
  TType* Blob = nullptr;
  TType* Users = nullptr;
  TAttr *Number = nullptr, *Text = nullptr, *Date = nullptr, *Event = nullptr, *Month = nullptr,
        *Logic = nullptr;
  TAttr *Document = nullptr, *Author = nullptr, *Phones = nullptr;
  // The two extra types must exist before the attributes, since Add takes the type pointer and
  // Document and Author are built on Blob and Users.
  TServiceDeclaration() {
    TTypes& types = Decl->Types();
    Blob = AddTestType(*Decl, "Документ-блоб"_cp, tkScalar, types.GetUnboundedRoot());
    Blob->GUID = kExternalValueTypeGUID;
    Users = AddTestType(*Decl, "Пользователи"_cp, tkClass, types.GetStandardClassRoot());
    Users->GUID = kUsersTypeGUID;
    Number = Add("Контроль"_cp, types.GetNumberType());
    Text = Add("Текст"_cp, types.GetStringType());
    Date = Add("Дата"_cp, types.GetDateType());
    Event = Add("Момент"_cp, types.GetEventType());
    Month = Add("Месяц"_cp, types.GetMonthType());
    Logic = Add("Флаг"_cp, types.GetLogicType());
    Document = Add("Документ"_cp, Blob);
    Author = Add("Автор"_cp, Users);
    Author->Physic = 8;  // a reference kept outside
    Phones = Add("Телефоны"_cp, types.GetStringType());
    Phones->Physic = 0x10;  // a list kept inside the object
  }
  // Everything goes onto Person, the type the fixture's object is made of, so any attribute here
  // can be the target of a calculation on that object.
  TAttr* Add(std::string_view name, TType* type) {
    return AddNumberedTestAttr(*Person, name, type);
  }
};

// The engine's view services (lists are made through them), started before the test's own seams.
struct TServiceEngineUnits {
  TStartup startup;
  // Registration runs in the constructor, so a fixture that declares this struct as its first
  // member has the services ready before its later members are built.
  TServiceEngineUnits() { RegisterEngineLibrary(startup); }
};

// The order of the members matters: the engine units come first, the walker needs the address of
// params, and the object needs the Person type of the declaration. Destruction runs the other way,
// so the walker is gone before the parameters it points to.
class ServiceFuncs : public ::testing::Test {
 protected:
  TServiceEngineUnits units;
  TServiceDeclaration d;
  TServiceParams params;
  // While this lives, a functional that enumerates its parameters gets the views stored in params,
  // so a test only fills params and calls the functional.
  TScopedParamSourceWalker walker{&params};
  // The script test reads the number 10 back through the object's address, so the two must change
  // together.
  std::unique_ptr<TStructValEx> object =
      TStructValEx::CreateDetached(TAtomDataAddr::CreateForObject(10), d.Person);

  // The record keeps a bare pointer to the fixture's object and must not outlive the test. A null
  // old value stands for an attribute that holds nothing yet.
  std::unique_ptr<TServiceExec> Exec(TAttr* attr, std::unique_ptr<TCustomVal> old = nullptr) {
    return std::make_unique<TServiceExec>(d.Person, attr, object.get(), std::move(old));
  }
  // The cast is unchecked, so this fits only functionals whose CreateDecl makes a TInFuncDecl.
  // Ownership passes straight from the released pointer to the new one.
  static std::unique_ptr<TInFuncDecl> DeclOf(const TIncomingFunc& func) {
    std::unique_ptr<TFuncDecl> decl = func.CreateDecl();
    return std::unique_ptr<TInFuncDecl>(static_cast<TInFuncDecl*>(decl.release()));
  }
};

// ---- declarations ----

TEST_F(ServiceFuncs, DeclarationsNameTheirParametersAndFlagsForTheDesigner) {
  struct Row {
    std::function<std::unique_ptr<TIncomingFunc>()> Make;
    std::string Caption, ShortName, Icon;
    uint8_t ValueType, KindMask;
    std::vector<std::string> Params;  // name and the flags A, B, C, CanReverse, Multi as letters
  };
  // The null pointer passed in serves only to carry the class: its type, stripped of the pointer,
  // is what the inner lambda creates. The result is a factory, so a functional is made when the
  // loop reaches its row and not while the table is built.
  auto make = [](auto* tag) {
    return [] { return std::unique_ptr<TIncomingFunc>(new std::remove_pointer_t<decltype(tag)>); };
  };
  // The script has 21 parameters: the text is 1, the strings 2 to 6, the numbers 7 to 11, the
  // dates 12 to 16 and the logic values 17 to 21. The numbers used in the script tests below
  // follow from this order.
  std::vector<std::string> scriptParams = {std::string("Текст скрипта:AC"_cp)};
  for (const char* kind : {"Str", "Num", "Date", "Logic"})
    for (int i = 1; i <= 5; ++i)
      scriptParams.push_back(std::string("Param") + kind + std::to_string(i) + ":C");
  const Row rows[] = {
      {make((TInFunc_CRC*)nullptr),
       std::string("CRC от строки"_cp),
       std::string("CRC от строки"_cp),
       "filter",
       14,
       168,
       {std::string("Исходная строка:ACR"_cp)}},
      {make((TInFunc_Script*)nullptr), std::string("Вычисление скриптом"_cp), std::string("Скрипт"_cp),
       "calc::::apply", 2, 172, scriptParams},
      {make((TInFunc_ScriptSource*)nullptr),
       std::string("Источник скрипта"_cp),
       std::string("Источник скрипта"_cp),
       "",
       2,
       172,
       {std::string("Текст скрипта:AC"_cp)}},
      {make((TInLimit_ListCount*)nullptr),
       std::string("Ограничение на количество элементов в списке"_cp),
       std::string("Ограничение на количество элементов в списке"_cp),
       "",
       1,
       156,
       {std::string("Текст ошибки:M"_cp), std::string("Активность ограничения:ABC"_cp),
        std::string("Максимальное количество элементов:ABC"_cp)}},
      {make((TInFunc_BlinkLocker*)nullptr),
       std::string("Шумовой фильтр"_cp),
       std::string("Фильтр"_cp),
       "filter",
       1,
       172,
       {"=:CR"}},
      {make((TInFunc_AtomMinMaxCustom*)nullptr),
       std::string("прототип для минимума и максимума"_cp),
       std::string("прототип для минимума и максимума"_cp),
       "",
       14,
       168,
       {std::string("Значения:M"_cp)}},
      {make((TInFunc_LastModifyUser*)nullptr),
       std::string("Пользователь последней модификации объекта"_cp),
       std::string("Пользователь последней модификации объекта"_cp),
       "accessuser",
       0,
       168,
       {}},
      {make((TInFunc_LastModifyEvent*)nullptr),
       std::string("Дата и время (событие) последней модификации объекта"_cp),
       std::string("Дата и время (событие) последней модификации объекта"_cp),
       "accessuser",
       13,
       168,
       {}},
      {make((TInFunc_SignalEqual*)nullptr),
       std::string("Равно по событию"_cp),
       std::string("Равно по событию"_cp),
       "func_equal",
       2,
       172,
       {"=:CR", std::string("События:CM"_cp)}},
      {make((TInFunc_Blob_Make*)nullptr),
       std::string("Создание блоба"_cp),
       "BlobMake",
       "list:new",
       0,
       168,
       {std::string("Имя:"_cp), std::string("Тело блоба:ACM"_cp),
        std::string("Всегда создавать новый блоб (false):ACM"_cp),
        std::string("Блокировка создания блоба (логика) (false):ACM"_cp)}},
  };
  for (const Row& row : rows) {
    std::unique_ptr<TIncomingFunc> func = row.Make();
    SCOPED_TRACE(func->ClassName());
    std::unique_ptr<TInFuncDecl> decl = DeclOf(*func);
    // The addresses are compared, so the declaration must refer to the very class object of the
    // functional and not to one with an equal name.
    EXPECT_EQ(decl->FuncClass, &func->ClassType());
    EXPECT_EQ(decl->Caption, row.Caption);
    EXPECT_EQ(decl->ShortName, row.ShortName);
    EXPECT_EQ(decl->Icon, row.Icon);
    EXPECT_EQ(decl->ValueType, row.ValueType);
    EXPECT_EQ(decl->KindMask, row.KindMask);
    std::vector<std::string> params;
    // Parameters are numbered from 1, so the last valid number equals the count.
    for (int32_t n = 1; n <= decl->Params.GetCount(); ++n) {
      const TInParam& p = decl->Params.GetParam(n);
      // Letters are added in the order A, B, C, M, R, and the expected strings must keep it: a
      // parameter with A, C and CanReverse reads "ACR". One without flags ends in a bare colon, as
      // the blob's name does.
      std::string flags;
      if (p.DesignFlagA) flags += 'A';
      if (p.DesignFlagB) flags += 'B';
      if (p.DesignFlagC) flags += 'C';
      if (p.Multi) flags += 'M';
      if (p.CanReverse) flags += 'R';
      params.push_back(p.Name + ":" + flags);
    }
    EXPECT_EQ(params, row.Params);
  }
  EXPECT_TRUE(TInFunc_ScriptSource().IsHiddenFromChoice());
  EXPECT_FALSE(TInFunc_Script().IsHiddenFromChoice());
}

// ---- CRC ----

TEST_F(ServiceFuncs, TheChecksumIsZeroOnlyForAnEmptyText) {
  // HasSource keeps apart two inputs that both give 0: a parameter with no view at all and a view
  // holding an empty text.
  struct Case {
    bool HasSource;
    std::string Text;
    long double Expected;
  };
  // For "ab" the 194 left by the first letter is combined with 98 by exclusive or, giving 160, and
  // the rotation doubles that to 320. The last row takes its expectation from
  // ComputeBufferChecksum, so it proves agreement with that function and not a fixed number.
  const Case cases[] = {
      {false, "", 0},
      {true, "", 0},
      {true, std::string(1, '\0'), 1},  // the accumulator stays 0, reported as 1
      {true, "a", 194},                 // 'a' (97) rotated left once
      {true, "ab", (194 ^ 98) * 2},
      {true, std::string("Счет"_cp),
       static_cast<long double>(ComputeBufferChecksum(std::string_view("Счет"_cp)))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    // The parameters outlive one pass of the loop, so without clearing them a case with no source
    // would read the text of the case before it.
    params.Views.clear();
    if (c.HasSource) params.Text(1, c.Text);
    TInFunc_CRC crc;
    auto rec = Exec(d.Number);
    crc.CalcResult(*rec, kCalcByImpulse);
    ASSERT_NE(rec->NewValue(), nullptr);
    // The fallback of -1 differs from each expected checksum, so a value that is not a number
    // cannot pass for a 0.
    EXPECT_EQ(GetValFloat(rec->NewValue(), -1), c.Expected);
    EXPECT_EQ(rec->NewValue()->Type, d.Decl->Types().GetNumberType());
  }
}

// ---- list count ----

TEST_F(ServiceFuncs, TheListCountLimitAcceptsUpToTheWholePartOfItsMaximum) {
  struct Case {
    int Activity;         // -1 no source
    long double Maximum;  // -1 no source
    int Count;
    bool Passes;
  };
  // A maximum of 2.9 lets two elements through and stops the third. A missing activity counts as
  // switched on, a missing maximum counts as 0, so even one element is too many, and a limit
  // switched off passes five elements against a maximum of 0.
  const Case cases[] = {
      {0, 0, 5, true},   {1, 2.9L, 2, true}, {1, 2.9L, 3, false}, {-1, 2.9L, 3, false},
      {-1, -1, 0, true}, {-1, -1, 1, false}, {1, 0, 0, true},     {1, -1, 2, false},
  };
  TInLimit_ListCount limit;
  TFuncPnt point(d.Person, d.Phones, kInitFunc, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Activity) + " " + std::to_string(static_cast<double>(c.Maximum)) + " " +
                 std::to_string(c.Count));
    params.Views.clear();
    params.Text(1, "много"_cp);
    // A marker of -1 skips the call and leaves the parameter without views. The maximum is tested
    // with >= so that 0 is still handed out as a real source.
    if (c.Activity >= 0) params.Logic(2, c.Activity == 1);
    if (c.Maximum >= 0) params.Number(3, c.Maximum);
    auto list = TInnerListVal::Create();
    list->Type = d.Decl->Types().GetStringType();
    for (int i = 0; i < c.Count; ++i) list->Insert(nullptr, TAtomString(std::to_string(i)));
    // The list moves into the modifier, so from here on it is reached through GetNewValue, as the
    // condition check below does.
    TListModifier modifier(std::move(list));
    TLimitValParams value;
    value.Point = &point;
    value.Modifier = &modifier;
    EXPECT_EQ(limit.CheckValue(value), c.Passes);
    // The text is expected in passing cases as well, so a caller has to go by the returned bool
    // and not by whether ErrorText is filled.
    EXPECT_EQ(value.ErrorText, "много"_cp);
    // The same list is judged a second time, now handed over directly as a value with its
    // attribute instead of through a modifier. Both entry points must give the same verdict.
    TLimitCondParams condition;
    condition.Point = &point;
    condition.Value = modifier.GetNewValue();
    condition.Attr = d.Phones;
    EXPECT_EQ(limit.CheckCondition(condition), c.Passes);
  }
  EXPECT_EQ(limit.GetParamType(2, point), d.Decl->Types().GetLogicType());
  EXPECT_EQ(limit.GetParamType(3, point), d.Decl->Types().GetNumericRoot());
  EXPECT_EQ(limit.GetParamType(1, point), d.Decl->Types().GetStringType());
}

// ---- signal equal and the min/max base ----

TEST_F(ServiceFuncs, SignalEqualTakesTheMainParameterAndAnyEventOnTheOthers) {
  TInFunc_SignalEqual equal;
  params.Number(1, 42);
  params.Text(2, "что угодно"_cp);
  // The old value 7 differs from the source's 42, so a result of 42 can only have come from
  // parameter 1.
  auto rec = Exec(d.Number, std::make_unique<TAtomVal>(TAtomFloat::CreateValue(7), nullptr));
  equal.CalcResult(*rec, kCalcByImpulse);
  EXPECT_EQ(GetValFloat(rec->NewValue(), -1), 42);
  // The walker notes a number each time a parameter is opened. The list is not cleared in this
  // test, so the check has to come before the second calculation below.
  EXPECT_EQ(params.Opened, std::vector<int32_t>{1});  // the events are not read

  TFuncPnt point(d.Person, d.Number, kCalcFunc, 0);
  // Parameter 1 is tied to the attribute and takes its number type, while parameter 2 has a wider
  // mask and the root of all types, so an event of any type can be attached to it.
  EXPECT_EQ(equal.GetParamKindMask(1, point), 168);
  EXPECT_EQ(equal.GetParamKindMask(2, point), 252);
  EXPECT_EQ(equal.GetParamType(1, point), d.Decl->Types().GetNumberType());
  EXPECT_EQ(equal.GetParamType(2, point), d.Decl->Types().GetTypesRoot());
  EXPECT_FALSE(equal.LosesExactness(point, 1, 10));
  EXPECT_TRUE(equal.LosesExactness(point, 2, 0));
  EXPECT_TRUE(equal.IsApplicableTo(point));

  // Without a source the value is emptied.
  params.Views.clear();
  // The record still holds 42 from the first calculation, so an empty value here shows that the
  // functional wrote over it.
  equal.CalcResult(*rec, kCalcFull);
  // Emptied means a value object whose IsEmpty is true, not a null pointer. The assertion stops
  // the test before the next line would follow a null.
  ASSERT_NE(rec->NewValue(), nullptr);
  EXPECT_TRUE(rec->NewValue()->IsEmpty());
}

// Each case runs the assignment once on a fresh record whose old value is 7, whose source, if
// there is one, gives 5, and whose impulse carries 9 or 3. The number that comes out therefore
// tells which of them the functional used.
TEST_F(ServiceFuncs, TheAssignmentTakesItsSourceAndEmptiesWithIt) {
  // An impulse record: the reactions of the assignment by the impulse that reached it.
  class TImpulseExec : public TServiceExec {
   public:
    using TServiceExec::TServiceExec;
    TIncomingImpulse Impulse;
    // With no data set this answers null, which is how the record looks in a full calculation.
    TIncomingImpulse* GetInImpulse() override { return Impulse.Data ? &Impulse : nullptr; }
  };
  auto number = [](long double v) { return std::make_unique<TAtomVal>(TAtomFloat::CreateValue(v), nullptr); };
  auto value = [&](long double v) { return std::make_unique<TValRef>(number(v).release(), true); };
  struct Case {
    std::string Name;
    std::function<std::unique_ptr<TInImpulseData>()> Data;  // none: a full calculation
    bool Source;                                            // parameter 1 gives 5
    long double Expected;                                   // -1: emptied, 7: the old value kept
  };
  // A direct impulse and arriving data bring their own value, so 9 and 3 come out although
  // parameter 1 has no source. An arriving object carries none, so the source is read and gives 5.
  // Anything leaving empties the value even while the source still gives 5, and the set phase
  // changes nothing.
  const Case cases[] = {
      {"full", nullptr, true, 5},
      {"full without a source", nullptr, false, -1},
      {"direct", [&] { return std::make_unique<TDirectIID>(nullptr, nullptr, value(9)); }, false, 9},
      {"data arrives",
       [&] { return std::make_unique<TURDataIID>(wpReset, true, value(3).release(), nullptr); }, false, 3},
      {"data leaves",
       [&] { return std::make_unique<TURDataIID>(wpUnset, true, value(3).release(), nullptr); }, true, -1},
      {"object arrives", [] { return std::make_unique<TUREventIID>(wpReset); }, true, 5},
      {"object leaves", [] { return std::make_unique<TUREventIID>(wpUnset); }, true, -1},
      {"another phase", [] { return std::make_unique<TUREventIID>(wpSet); }, true, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    params.Views.clear();
    if (c.Source) params.Number(1, 5);
    TImpulseExec rec(d.Person, d.Number, object.get(), number(7));
    // The data is held here because the impulse is given only a bare pointer, which has to stay
    // valid until CalcResult returns.
    std::unique_ptr<TInImpulseData> data = c.Data ? c.Data() : nullptr;
    rec.Impulse.SetImpulseData(data.get());
    TInFunc_AnySimpleEqual equal;
    equal.CalcResult(rec, data ? kCalcByImpulse : kCalcFull);
    // The case of another phase must produce a new value too, equal to the old 7. It is not enough
    // that the functional leaves the modifier untouched, as the script calculation does when it
    // has no result.
    ASSERT_NE(rec.NewValue(), nullptr);
    // An empty value is turned into -1 by hand, while the fallback is -2, which no case expects. A
    // value that is neither empty nor a number thus fails instead of looking emptied.
    EXPECT_EQ(rec.NewValue()->IsEmpty() ? -1 : GetValFloat(rec.NewValue(), -2), c.Expected);
  }
}

TEST_F(ServiceFuncs, TheMinMaxBaseKnowsTemporalAttributesAndLeavesTheExtremeToItsMembers) {
  struct Case {
    TAttr* Attr;
    bool Temporal, Applicable;
  };
  // Being temporal and being applicable are separate: a month and a number are accepted without
  // counting as temporal, while logic and text are refused altogether.
  const Case cases[] = {
      {d.Date, true, true},   {d.Event, true, true},   {d.Number, false, true},
      {d.Month, false, true}, {d.Logic, false, false}, {d.Text, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Attr->Name);
    // Bind stores its finding in the functional's IsTemporal, so each attribute gets a new
    // functional and cannot inherit the answer of the one before.
    TInFunc_AtomMinMaxCustom base;
    TFuncPnt point(d.Person, c.Attr, kCalcFunc, 0);
    base.Bind(point);
    EXPECT_EQ(base.IsTemporal, c.Temporal ? 1 : 0);
    EXPECT_EQ(base.IsApplicableTo(point), c.Applicable);
    EXPECT_EQ(base.GetParamType(1, point), c.Attr->AType);
  }
  TInFunc_AtomMinMaxCustom base;
  TFuncPnt point(d.Person, d.Number, kCalcFunc, 0);
  // With two digits on the attribute, a source of three digits loses exactness and one of two does
  // not. The change stays within this test, because the declaration belongs to the fixture.
  d.Number->Exactness = 2;
  EXPECT_TRUE(base.LosesExactness(point, 1, 3));
  EXPECT_FALSE(base.LosesExactness(point, 1, 2));
  auto rec = Exec(d.Number);
  // The full calculation and an arriving impulse take different ways in, yet both must end at the
  // extreme that only derived classes supply. The error names the class and the member.
  for (uint8_t mode : {kCalcFull, kCalcByImpulse}) {
    TUREventIID event(wpReset);
    TIncomingImpulse impulse;
    impulse.SetImpulseData(&event);
    class TEventExec : public TServiceExec {
     public:
      using TServiceExec::TServiceExec;
      TIncomingImpulse* Impulse = nullptr;
      // The pointer stays null for the full mode, so only the second pass of the loop sees an
      // impulse.
      TIncomingImpulse* GetInImpulse() override { return Impulse; }
    } eventRec(d.Person, d.Number, object.get());
    if (mode == kCalcByImpulse) eventRec.Impulse = &impulse;
    EXPECT_EQ(MessageOf([&] { base.CalcResult(eventRec, mode); }),
              "вызов абстрактной функции: TInFunc_AtomMinMaxCustom.CalcExtreme"_cp);
  }
}

// ---- blob make ----

class BlobMake : public ServiceFuncs {
 protected:
  // The folder is declared before the store that writes into it, so it is removed only after the
  // store is destroyed.
  TempFolder tmp;
  TKxFileBlobStore store{platform::Utf8ToCp1251((tmp.Path() / "blobs").string())};
  // The 5 is the user of the session, and the first test below expects to find it on the version
  // that a calculation writes.
  TSessionContext session{5, false};
  // The store is looked up through ThreadContext at the moment of each call, so a session must be
  // set on the thread before a blob functional runs. With no context the lambda would follow a
  // null pointer.
  TScopedSessionBlobStoreSource source{[]() -> TKxBlobStoreCustom* { return ThreadContext->BlobStore; }};
  TInFunc_Blob_Make make;

  // The store is started and placed on the session before the session becomes visible to the
  // thread, so code that finds the context also finds a working store.
  BlobMake() {
    store.Start();
    session.BlobStore = &store;
    ThreadContext = &session;
  }
  ~BlobMake() override {
    // The context is cleared first because the session it points to is a member about to be
    // destroyed. The store is then stopped while its folder still exists.
    ThreadContext = nullptr;
    store.Stop();
  }
  std::unique_ptr<TCustomVal> BlobValue(uint32_t id) {
    auto view = std::make_unique<TAtomVal>(MakeBlobAtom(id), d.Blob);
    return view;
  }
  // Runs one calculation over an attribute holding the blob (0: none); answers the blob the new value holds.
  uint32_t Run(uint32_t blob, std::string_view name, std::string_view body, bool always = false,
               bool locked = false) {
    params.Views.clear();
    params.Text(1, name);
    // An empty body is still a source with an empty text, so the case of the empty body differs
    // from a parameter that was never set.
    params.Text(2, body);
    params.Logic(3, always);
    params.Logic(4, locked);
    // Zero stands for no old value here and for no blob in the answer, so a real blob must have
    // another number.
    auto rec = Exec(d.Document, blob ? BlobValue(blob) : nullptr);
    make.CalcResult(*rec, kCalcByImpulse);
    // A new value is expected even when the calculation writes nothing to the store. It then holds
    // the old blob, or none, which is read as 0.
    EXPECT_NE(rec->NewValue(), nullptr);
    return BlobIDOfValue(rec->NewValue());
  }
  // Only the text is returned. If the call writes nothing into it, the answer is an empty string,
  // which no expected body equals.
  std::string LastText(uint32_t blob) {
    std::string text;
    BlobLastVersionText(blob, text);
    return text;
  }
};

TEST_F(BlobMake, ANewBodyMakesABlobOrAVersionAndTheSameBodyOnlyRenames) {
  // The name is full of characters that file names may not hold. Each becomes one underscore while
  // spaces and letters stay, so the five signs after the 2 turn into five underscores and the
  // length does not change.
  const uint32_t first = Run(0, "Счет: \"март\" <1/2>*?|\\"_cp, "тело 1"_cp);
  // The checks below follow the pointer that GetBlob gives for this number, so the test stops here
  // if no blob was made.
  ASSERT_NE(first, 0u);
  EXPECT_EQ(LastText(first), "тело 1"_cp);
  EXPECT_EQ(store.GetBlob(first)->Caption(), "Счет_ _март_ _1_2_____"_cp);
  EXPECT_EQ(store.GetBlob(first)->GetVersion(1)->GetUser(), 5);  // the session's user

  // The body of the last version: no blob and no version, only the new name.
  EXPECT_EQ(Run(first, "Счет 2"_cp, "тело 1"_cp), first);
  EXPECT_EQ(store.GetBlob(first)->VersionCount(), 1);
  EXPECT_EQ(store.GetBlob(first)->Caption(), "Счет 2"_cp);
  // The highest number has not moved, so the calculation did not make a spare blob on the way to a
  // plain rename.
  EXPECT_EQ(store.MaxBlobID(), first);

  // Another body: a new version of the same blob.
  EXPECT_EQ(Run(first, "Счет 2"_cp, "тело 2"_cp), first);
  EXPECT_EQ(store.GetBlob(first)->VersionCount(), 2);
  EXPECT_EQ(LastText(first), "тело 2"_cp);

  // "Always": a new blob, the old one kept as it was.
  const uint32_t second = Run(first, "Копия"_cp, "тело 3"_cp, true);
  EXPECT_NE(second, first);
  EXPECT_EQ(LastText(second), "тело 3"_cp);
  // The old blob still has the two versions from the steps above, so the third body went only into
  // the new one.
  EXPECT_EQ(store.GetBlob(first)->VersionCount(), 2);
  EXPECT_EQ(store.GetBlob(second)->Caption(), "Копия"_cp);
}

TEST_F(BlobMake, TheLockAnEmptyBodyAndACheckedOutBlobChangeNothing) {
  const uint32_t blob = Run(0, "a", "x");
  // Locked: the old value stays and nothing is written, not even the name.
  EXPECT_EQ(Run(blob, "b", "y", false, true), blob);
  EXPECT_EQ(Run(0, "b", "y", false, true), 0u);
  EXPECT_EQ(store.GetBlob(blob)->Caption(), "a");
  // An empty body.
  EXPECT_EQ(Run(blob, "c", ""), blob);
  // The name "c" is not taken over either: with an empty body the functional does nothing at all,
  // while an unchanged body would still rename.
  EXPECT_EQ(store.GetBlob(blob)->Caption(), "a");
  EXPECT_EQ(store.MaxBlobID(), blob);

  // Checked out by someone: refused, the blob unchanged.
  store.GetBlob(blob)->CheckOut(9, 0);
  EXPECT_EQ(MessageOf([&] { Run(blob, "d", "y"); }), kBlobBusyText);
  EXPECT_EQ(store.GetBlob(blob)->VersionCount(), 1);
  EXPECT_EQ(store.GetBlob(blob)->Caption(), "a");
  // The body "x" equals the last version and would only rename the blob, yet that is refused as
  // well. The check for a busy blob therefore covers the rename too.
  EXPECT_EQ(MessageOf([&] { Run(blob, "d", "x"); }), kBlobBusyText);
  // "Always" does not touch it and makes a new one.
  const uint32_t other = Run(blob, "e", "y", true);
  EXPECT_NE(other, blob);
  EXPECT_EQ(LastText(blob), "x");

  TFuncPnt point(d.Person, d.Document, kCalcFunc, 0);
  EXPECT_TRUE(make.IsApplicableTo(point));
  EXPECT_FALSE(make.IsApplicableTo(TFuncPnt(d.Person, d.Text, kCalcFunc, 0)));
  EXPECT_EQ(make.GetParamType(3, point), d.Decl->Types().GetLogicType());
  // The functional declares four parameters, so 0 and 5 are the nearest numbers on either side of
  // the valid range, and both must raise the error instead of falling back to some type.
  for (int32_t n : {0, 5})
    EXPECT_EQ(MessageOf([&] { make.GetParamType(n, point); }), std::string(kCaseOutOfRangePrefix) + "Param");
}

// ---- script ----

// A stand-in of the script library: notes what the calculation gives it and answers as told.
class TTestScriptHost : public TScriptCalcHost {
 public:
  // A bare context is enough, since the calculation puts its objects into it and the tests look
  // them up by key.
  std::unique_ptr<TContext> CreateFunctionalContext() override { return std::make_unique<TContext>(); }
  void SetVariable(TContext&, std::string_view name, std::unique_ptr<TAtomValue> atom) override {
    // Only the text of the atom is kept, and a null atom is noted as "<nil>" so that it differs
    // from an empty text. Setting the same name again replaces the earlier note.
    Variables[std::string(name)] = atom ? atom->GetText() : "<nil>";
  }
  std::unique_ptr<TAtomValue> Evaluate(TContext& context, std::string_view text, bool& failed) override {
    Texts.emplace_back(text);
    failed = Fail;
    // This is the one moment when a test can look into the context as the calculation has filled
    // it, so checks of the published objects must run inside this call.
    if (Inspect) Inspect(context);
    // A copy is returned and Result stays, so one prepared answer serves any number of runs until
    // the test replaces it.
    return Result ? TAtomValue::Clone(Result.get()) : nullptr;
  }
  std::vector<std::string> Texts;
  std::map<std::string, std::string> Variables;
  std::unique_ptr<TAtomValue> Result;
  bool Fail = false;
  std::function<void(TContext&)> Inspect;
};

class ScriptCalc : public ServiceFuncs {
 protected:
  TTestScriptHost host;
  // Declared after the host it points to, so it is taken down first and the seam does not keep the
  // address of a destroyed host.
  TScopedScriptCalcHost installed{&host};
  TInFunc_Script script;
  std::unique_ptr<TServiceExec> rec =
      Exec(d.Number, std::make_unique<TAtomVal>(TAtomFloat::CreateValue(7), nullptr));
};

TEST_F(ScriptCalc, EmptyTextsFailuresAndNoResultLeaveTheValueAlone) {
  struct Case {
    std::string Text;
    bool Fail;
    std::unique_ptr<TAtomValue> Result;
    size_t Runs;
  };
  // The number of runs shows where the calculation stopped: an empty text does not reach the host,
  // while the other rows are evaluated once and their outcome is dropped. A result that comes with
  // a failure is ignored, and "abc" has no reading as a number.
  Case cases[] = {
      {"", false, TAtomFloat::CreateValue(1), 0},
      {"1 +", true, nullptr, 1},
      {"1 +", true, TAtomFloat::CreateValue(1), 1},  // a failure with something left over
      {"NIL", false, nullptr, 1},
      {"\"abc\"", false, TAtomString::CreateValue("abc"), 1},  // not a number
  };
  // The cases own their results through unique_ptr, so the loop takes them by a changeable
  // reference and moves each result into the host.
  for (Case& c : cases) {
    SCOPED_TRACE(c.Text);
    host.Texts.clear();
    host.Fail = c.Fail;
    host.Result = std::move(c.Result);
    params.Text(1, c.Text);
    script.CalcResult(*rec, kCalcFull);
    // A null new value means that none was set, so the old 7 stands. An emptied value would be a
    // non-null object.
    EXPECT_EQ(rec->NewValue(), nullptr);
    EXPECT_EQ(host.Texts.size(), c.Runs);
  }
}

TEST_F(ScriptCalc, TheResultBecomesAValueOfTheAttributesType) {
  struct Case {
    std::unique_ptr<TAtomValue> Result;
    long double Expected;
  };
  // The text "42" has to arrive as the number 42, so the result is converted to the attribute's
  // type and not stored as the host returned it.
  Case cases[] = {{TAtomFloat::CreateValue(2.5L), 2.5L}, {TAtomString::CreateValue("42"), 42}};
  for (Case& c : cases) {
    host.Result = std::move(c.Result);
    params.Text(1, "X");
    script.CalcResult(*rec, kCalcByImpulse);
    ASSERT_NE(rec->NewValue(), nullptr);
    EXPECT_EQ(GetValFloat(rec->NewValue(), -1), c.Expected);
    EXPECT_EQ(rec->NewValue()->Type, d.Decl->Types().GetNumberType());
  }
  // No script library: a clear error.
  TScopedScriptCalcHost none(nullptr);
  EXPECT_EQ(MessageOf([&] { script.CalcResult(*rec, kCalcFull); }), "script host is not installed");
}

TEST_F(ScriptCalc, TheScriptFindsTheObjectTheUserAndTheParameters) {
  TSessionContext session(12, false);
  // The user number 12 reaches the script's access record from this session, and the inspection
  // below looks for it there.
  ThreadContext = &session;
  params.Text(1, "PARAMSTR1");
  // Each group of parameters gets one value: 2 a string, 7 a number, 12 a date and 21, the last of
  // all, a logic value. The others stay without a source.
  params.Text(2, "первый"_cp);
  params.Number(7, 3.5L);
  params.Set(12, TAtomDate::CreateFromPacked(MakeDate(2024, 3, 5)));
  params.Logic(21, true);
  params.Set(6, std::make_unique<TAtomString>());  // an empty value reads as none
  std::map<int32_t, std::string> seen;
  host.Inspect = [&](TContext& context) {
    auto* access = dynamic_cast<TFuncGetParams*>(context.FindObject(kFuncGetParamsKey));
    // Inside a lambda a failed ASSERT leaves only the lambda. The map of seen values then stays
    // empty, so the comparison after the calculation fails too and the rest of the test still
    // runs.
    ASSERT_NE(access, nullptr);
    ASSERT_NE(access->ObjAddr, nullptr);
    EXPECT_EQ(access->ObjAddr->GetObjectID(), 10u);
    EXPECT_EQ(access->User, 12);
    EXPECT_EQ(access->IDT, d.Person->IDT);
    EXPECT_NE(access->Reader, nullptr);
    auto* values = dynamic_cast<TScriptGetParamRec*>(context.FindObject(kOMGetParamsKey));
    ASSERT_NE(values, nullptr);
    EXPECT_EQ(values->Func, &script);
    // The list takes in 0 and 22, just outside the 21 declared parameters, which must answer with
    // no value and not with an error.
    for (int32_t n : {0, 1, 2, 6, 7, 12, 21, 22}) {
      std::unique_ptr<TAtomValue> atom = values->ComputeParam(n);
      seen[n] = atom ? atom->GetText() : "<none>";
    }
  };
  host.Result = TAtomFloat::CreateValue(1);
  script.CalcResult(*rec, kCalcFull);
  // The session is a local variable, so the thread must let go of it before the test ends.
  ThreadContext = nullptr;
  // Values are shown as the atoms print themselves: the number with a decimal comma, the date as
  // day, month and year without leading zeros.
  EXPECT_EQ(seen, (std::map<int32_t, std::string>{{0, "<none>"},
                                                  {1, "<none>"},  // the text is no value of the script
                                                  {2, std::string("первый"_cp)},
                                                  {6, "<none>"},
                                                  {7, "3,5"},
                                                  {12, "5.3.2024"},
                                                  {21, TAtomLogic::CreateValue(true)->GetText()},
                                                  {22, "<none>"}}));
  // The whole map is compared, so the object's address must be the only variable set. The
  // parameters are not copied into variables but fetched on demand through ComputeParam.
  EXPECT_EQ(host.Variables,
            (std::map<std::string, std::string>{{"__CUROBJECT", object->GetAddr()->GetText()}}));
  EXPECT_EQ(GetValFloat(rec->NewValue(), -1), 1);

  TFuncPnt point(d.Person, d.Number, kCalcFunc, 0);
  const TTypes& types = d.Decl->Types();
  // The numbers sit at the edges of the groups of five, where a slip by one would show: 6 is the
  // last string and 7 the first number, 11 and 12 divide numbers from dates, 16 and 17 dates from
  // logic. Number 22 falls back to the string type, unlike the blob functional, which refuses
  // numbers out of range.
  const std::pair<int32_t, TType*> paramTypes[] = {
      {1, types.GetStringType()},   {6, types.GetStringType()}, {7, types.GetNumericRoot()},
      {11, types.GetNumericRoot()}, {12, types.GetDateType()},  {16, types.GetDateType()},
      {17, types.GetLogicType()},   {21, types.GetLogicType()}, {22, types.GetStringType()},
  };
  for (const auto& [n, type] : paramTypes) EXPECT_EQ(script.GetParamType(n, point), type) << n;
}

TEST_F(ScriptCalc, TheScriptSourceGivesItsText) {
  TInFunc_ScriptSource source;
  params.Text(1, "PARAMSTR1 + \"!\"");
  auto text = Exec(d.Text);
  source.CalcResult(*text, kCalcFull);
  EXPECT_EQ(TCustomVal::GetText(text->NewValue()), "PARAMSTR1 + \"!\"");
  EXPECT_EQ(text->NewValue()->Type, d.Decl->Types().GetStringType());
  // The host is installed by the fixture, so an empty list proves that the script was handed on as
  // text, quotes included, without being evaluated.
  EXPECT_TRUE(host.Texts.empty());
}

}  // namespace
}  // namespace kx::testing
