// The source functionals: their declarations and registry numbers, the constant's one parameter, the
// values the constant makes of its text (the moment now inside and outside a transaction, a new GUID,
// the object's type name, opaque bytes, the empty text), and the addresses of the session's user and the
// root object.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "engine/session_context.h"
#include "engine/struct_val.h"
#include "engine/tests/view_session.h"
#include "foundation/text.h"
#include "foundation/utilities.h"
#include "functionals/functionals_library.h"
#include "functionals/source_funcs.h"
#include "objmodel/func_manager.h"
#include "platform/tests/error_text.h"
#include "values/date_atoms.h"
#include "values/date_engine.h"
#include "values/path_atoms.h"
#include "values/physics.h"

namespace kx {
namespace {

using testing::MessageOf;

// The two moments differ in both date and time, so a result shows at once which of them it was
// taken from. The year is held in two parts: {20, 24} is 2024.
constexpr TEventRec kSourceNow{{20, 24, 3, 15}, {10, 20, 30}};       // 15.03.2024 10:20:30
constexpr TEventRec kSourceTransaction{{20, 23, 2, 1}, {8, 9, 10}};  // 01.02.2023 08:09:10
// A plain function, because TScopedNowSource is given the address of one.
TEventRec FixedSourceNow() { return kSourceNow; }

class SourceFuncs : public ::testing::Test {
 protected:
  // The standard classes and this library's members are registered before a test asks the registry
  // for a functional. The body then adds to the view declaration what the sources need: the
  // attribute for the current user and the type for opaque bytes, both marked by their GUIDs.
  SourceFuncs() {
    TFuncManager::Instance().RegisterStandardClasses();
    BindFunctionalsMembers(TFuncManager::Instance());
    TTypes& types = d.Types();
    // The superclass's current-user attribute, holding a person.
    TAttr* user = testing::AddTestAttr(*types.GetSuperclassType(), "текущий пользователь"_cp, d.Person);
    user->GUID = kCurrentUserAttrGUID;
    user->Physic = PhysOutside;
    external = testing::AddTestType(*d.Decl, "Внешнее"_cp, tkScalar, types.GetUnboundedRoot());
    external->GUID = kExternalValueTypeGUID;
    // The object has a type but is not stored, which is enough for the constant: "*GetClassName"
    // takes the type's name from it.
    document.Type = d.Doc;
  }
  // The registry is one instance shared by the whole program, and the constructor fills it for
  // each test, so it has to be emptied again here.
  ~SourceFuncs() override { TFuncManager::Instance().Clear(); }

  // Goes through the registry and not through a constructor, so a test also depends on the number
  // being bound to the right class.
  static std::unique_ptr<TSourceFunc> Make(int32_t number) {
    std::unique_ptr<TFuncEx> func = TFuncManager::Instance().CreateFunc(kFuncKindSource, number);
    return std::unique_ptr<TSourceFunc>(dynamic_cast<TSourceFunc*>(func.release()));
  }
  static std::unique_ptr<TSourceFunc> Constant(std::string_view text) {
    std::unique_ptr<TSourceFunc> func = Make(1);
    // Parameters are counted from 1, and the constant has no other than this text.
    func->SetParam(1, std::make_unique<TAtomString>(text));
    return func;
  }
  // The constant's value as a view of the type.
  std::unique_ptr<TCustomVal> ConstantValue(std::string_view text, TType* type) {
    // The functional is a temporary that is gone when this returns, so the view handed back must
    // not depend on it.
    return Constant(text)->GetValue(&document, type);
  }
  // The atom still belongs to the view, so the pointer is good for as long as the caller keeps the
  // view. A wrong kind of view fails the test and gives null.
  static const TAtomValue* AtomOf(const std::unique_ptr<TCustomVal>& view) {
    auto* atomView = dynamic_cast<TAtomVal*>(view.get());
    EXPECT_NE(atomView, nullptr);
    return atomView ? atomView->GetValue() : nullptr;
  }

  testing::TViewSession session;
  // Members are initialised in the order of declaration, so `session` has to stay above this
  // reference into it.
  testing::TViewDeclaration& d = session.declaration;
  TType* external = nullptr;
  TStructValEx document;
};

TEST_F(SourceFuncs, TheFourMembersAsDeclared) {
  const TTypes& types = d.Types();
  // The two sources that give an address have physics 8, the others 0. Number 2 has a null value
  // type because asking it for one is an error, so the loop leaves that check out.
  const struct {
    int32_t Number;
    const char* ClassName;
    std::string_view Caption, Text;
    bool Hidden;
    uint8_t Physics;
    TType* ValueType;
  } golden[] = {
      {1, "TAtomConstSourceFunc", "Константное значение"_cp, "", false, 0, types.GetAtomicRoot()},
      {2, "TAttrIDASourceFunc", "IDA атрибута (НЕ ИСПОЛЬЗОВАТЬ)"_cp, "TAttrIDASourceFunc", true, 0, nullptr},
      {3, "TSourceFunc_CurrentUserAddr", "текущий пользователь"_cp, "текущий пользователь"_cp, false, 8, d.Person},
      {4, "TSourceFunc_SuperObjectAddr", "Суперобъект"_cp, "суперобъект"_cp, false, 8, types.GetSuperclassType()},
  };
  const TFuncManager& registry = TFuncManager::Instance();
  for (const auto& row : golden) {
    SCOPED_TRACE(row.ClassName);
    std::unique_ptr<TSourceFunc> func = Make(row.Number);
    ASSERT_NE(func, nullptr);
    EXPECT_EQ(func->ClassName(), row.ClassName);
    ASSERT_NE(func->GetDecl(), nullptr);
    EXPECT_EQ(func->GetDecl()->Caption, row.Caption);
    EXPECT_EQ(func->GetDecl()->Index, row.Number);
    // The declaration and the class must point to each other, which shows that the number was
    // bound to this very class.
    EXPECT_EQ(func->GetDecl()->FuncClass, &func->ClassType());
    // The text is not always the caption: the constant shows its parameter, empty by default,
    // number 2 shows its class name, and number 4 its caption in lower case.
    EXPECT_EQ(FuncToText(func.get()), row.Text);
    EXPECT_EQ(func->IsHiddenFromChoice(), row.Hidden);
    EXPECT_EQ(func->GetPhysics(), row.Physics);
    if (row.Number != 2) {
      EXPECT_EQ(func->GetValueType(types), row.ValueType);
    }
  }
  // Number 5 is the family base, the substitute of unknown source classes.
  EXPECT_EQ(registry.GetClass(kFuncKindSource, 5), &TSourceFunc::StaticClass());
  // The base can be created by number as well, so stored metadata naming an unknown class still
  // gets an object.
  EXPECT_EQ(Make(5)->GetDecl()->Caption, "Custom Source Function");

  // The IDA source is kept for stored metadata only: asking it for a value is an error.
  std::unique_ptr<TSourceFunc> ida = Make(2);
  // The message names the class and the method, so the two calls on number 2 can be told apart.
  EXPECT_EQ(MessageOf([&] { ida->GetValue(&document, d.Types().GetStringType()); }),
            "вызов абстрактной функции: TAttrIDASourceFunc.GetValue"_cp);
  EXPECT_EQ(MessageOf([&] { ida->GetValueType(types); }),
            "вызов абстрактной функции: TAttrIDASourceFunc.GetValueType"_cp);
}

TEST_F(SourceFuncs, TheConstantKeepsOneTextParameter) {
  std::unique_ptr<TSourceFunc> func = Make(1);
  EXPECT_EQ(func->GetParamCount(), 1);
  std::string name;
  func->GetParamName(1, name);
  EXPECT_EQ(name, "значение"_cp);
  ASSERT_NE(func->GetParamValue(1), nullptr);  // the default: an empty string
  // The class is checked as well as the text, because the parameter accepts no other atom class,
  // as the refusal below shows.
  EXPECT_EQ(&func->GetParamValue(1)->ClassType(), &TAtomString::StaticClass());
  EXPECT_EQ(func->GetParamValue(1)->GetText(), "");

  func->SetParam(1, std::make_unique<TAtomString>("abc"));
  EXPECT_EQ(FuncToText(func.get()), "abc");
  // The clone must carry the parameter with it and not start from the default empty text.
  std::unique_ptr<TFunctional> copy = TFunctional::Clone(*func);
  EXPECT_EQ(FuncToText(static_cast<TFuncEx*>(copy.get())), "abc");

  // Another atom class is refused and the text stays.
  EXPECT_EQ(MessageOf([&] { func->SetParam(1, std::make_unique<TAtomFloat>(2)); }), kParamValueRefused);
  EXPECT_EQ(FuncToText(func.get()), "abc");
  // 0 and 2 are the nearest numbers on either side of the one valid index.
  for (int32_t n : {0, 2}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(MessageOf([&] { func->GetParamName(n, name); }), "CASE OUT OF RANGE: index");
    EXPECT_EQ(MessageOf([&] { func->GetParamValue(n); }), "CASE OUT OF RANGE: index");
    EXPECT_EQ(MessageOf([&] { func->GetDefaultParamValue(n); }), "CASE OUT OF RANGE: index");
    // The value passed is null, yet the error is still the one about the index.
    EXPECT_EQ(MessageOf([&] { func->SetParamValue(n, nullptr); }), "CASE OUT OF RANGE: index");
  }
}

TEST_F(SourceFuncs, StarIsTodayOutsideATransactionAndTheTransactionsMomentInside) {
  // Holds the clock at a fixed moment until the end of the test, so the comparisons do not depend
  // on when it runs.
  TScopedNowSource now(&FixedSourceNow);
  const TTypes& types = d.Types();
  // Evaluated anew on each call, so the same lambda serves outside a session, in a read and in a
  // transaction. On a wrong atom it records a failure and returns a zero date, which lets the test
  // go on.
  auto date = [&] {
    std::unique_ptr<TCustomVal> view = ConstantValue("*", types.GetDateType());
    const auto* atom = dynamic_cast<const TAtomDate*>(AtomOf(view));
    EXPECT_TRUE(atom && !atom->IsEmpty());
    return atom ? atom->GetPackedDate() : TPackedDate{};
  };
  auto time = [&] {
    std::unique_ptr<TCustomVal> view = ConstantValue("*", types.GetTimeType());
    const auto* atom = dynamic_cast<const TAtomTime*>(AtomOf(view));
    EXPECT_NE(atom, nullptr);
    return atom ? atom->GetPackedTime() : TPackedTime{};
  };

  EXPECT_EQ(date(), kSourceNow.Date);
  EXPECT_EQ(time(), kSourceNow.Time);
  session.Read([&] { EXPECT_EQ(date(), kSourceNow.Date); });  // a read has no transaction

  // The transaction is opened with its own moment while the clock still says kSourceNow, so the
  // two possible sources give different answers.
  session.engine->BeginModify(7, false, EventToDateTime(kSourceTransaction));
  // The values are kept in locals and compared after EndModify, so the transaction is closed
  // before any check is made.
  const TPackedDate insideDate = date();
  const TPackedTime insideTime = time();
  session.engine->EndModify(false);
  EXPECT_EQ(insideDate, kSourceTransaction.Date);
  EXPECT_EQ(insideTime, kSourceTransaction.Time);

  // Any other atom parses "*" itself.
  EXPECT_EQ(ConstantValue("*", types.GetStringType())->GetText(), "*");
}

TEST_F(SourceFuncs, SpecialTextsAndPlainTexts) {
  const TTypes& types = d.Types();
  // Taken from a zero date atom and not written out, so the row below holds whatever text such a
  // date has.
  const std::string emptyDate = TAtomDate(0).GetText();
  // "*GetClassName" is recognised with spaces around it and in any case. "*uid" must match
  // exactly: "*UID" and "*uid " with a trailing space stay plain text.
  const struct {
    std::string_view Constant;
    TType* Type;
    std::string_view Expected;
  } cases[] = {
      {"  *GetClassName ", types.GetStringType(), "Документ"_cp},
      {"*getclassname", types.GetStringType(), "Документ"_cp},
      {"*UID", types.GetStringType(), "*UID"},
      {"*uid ", types.GetStringType(), "*uid "},
      {"", types.GetStringType(), ""},
      {"", types.GetDateType(), emptyDate},
      {"5.3.2024", types.GetDateType(), "5.3.2024"},
      {"12,5", types.GetNumberType(), "12,5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Constant);
    std::unique_ptr<TCustomVal> view = ConstantValue(c.Constant, c.Type);
    EXPECT_EQ(view->GetText(), c.Expected);
    // The view has the type that was asked for, not the string type of the constant's parameter.
    EXPECT_EQ(view->Type, c.Type);
  }
  // A date made from the empty text is a value, not nothing.
  EXPECT_FALSE(AtomOf(ConstantValue("", types.GetDateType()))->IsEmpty());
  // A text the type cannot read is the type's own error.
  EXPECT_THROW(ConstantValue("abc", types.GetDateType()), std::exception);

  // Opaque bytes take the text's bytes as they are, special texts included.
  for (std::string_view text : {std::string_view("a\0b", 3), std::string_view("*uid")}) {
    // The first text is built with an explicit length of 3 so that its zero byte is part of it.
    // The second would give a new GUID for a string type but must stay four plain bytes here.
    std::unique_ptr<TCustomVal> view = ConstantValue(text, external);
    const auto* bytes = dynamic_cast<const TAtomExternal*>(AtomOf(view));
    ASSERT_NE(bytes, nullptr);
    // Compared by size and not as a C string, which would end at the zero byte and see just "a".
    EXPECT_EQ(std::string_view(static_cast<const char*>(bytes->GetData()), bytes->GetSize()), text);
  }
}

// Stands in for the GUID maker to show what the constant does when no GUID can be made.
std::string FailingGuidMaker() { throw std::runtime_error("no random source"); }

TEST_F(SourceFuncs, UidIsANewGuidText) {
  const std::string first = ConstantValue("*uid", d.Types().GetStringType())->GetText();
  const std::string second = ConstantValue("*uid", d.Types().GetStringType())->GetText();
  // Two constants with the same text must give different values, so the GUID is made when the
  // value is asked for and is not fixed by the text.
  EXPECT_NE(first, second);
  EXPECT_NO_THROW(StringToGUID(first));
  EXPECT_NO_THROW(StringToGUID(second));
  // Installed after the two good values have been made, and in force until the end of the test.
  TScopedGUIDTextMaker failing(&FailingGuidMaker);
  const testing::TRaised raised = testing::RaisedBy([&] { ConstantValue("*uid", d.Types().GetStringType()); });
  // The maker's own "no random source" does not reach the caller: the error is replaced by one
  // with the program's text, and it is not a quiet one.
  EXPECT_EQ(raised.Text, kGuidNotMade);
  EXPECT_FALSE(raised.Quiet);
}

TEST_F(SourceFuncs, TheCurrentUserAndTheRootObjectAreReferences) {
  std::unique_ptr<TSourceFunc> user = Make(3);
  std::unique_ptr<TSourceFunc> root = Make(4);
  // Asked before any session is open: the user is known from the session, so there is nothing to
  // answer with.
  EXPECT_EQ(MessageOf([&] { user->GetValue(nullptr, d.Person); }), "Нет сессии данных"_cp);
  session.Read(
      [&] {
        for (TSourceFunc* func : {user.get(), root.get()}) {
          SCOPED_TRACE(func->ClassName());
          // No type is passed, so the source has to choose the view's type itself, and the check
          // on Type below shows which.
          std::unique_ptr<TCustomVal> view = func->GetValue(&document, nullptr);
          const auto* address = dynamic_cast<const TAtomDataAddr*>(AtomOf(view));
          ASSERT_NE(address, nullptr);
          // 42 is the user given to Read at the end of this call, and 1 is the root object whoever
          // the user is.
          EXPECT_EQ(address->GetObjectID(), func == user.get() ? 42u : 1u);
          EXPECT_EQ(address->GetCount(), 0);
          EXPECT_EQ(view->Type, func == user.get() ? d.Person : d.Types().GetSuperclassType());
          EXPECT_EQ(view->Method, vmOutside);
          // Each call gives a view of its own.
          EXPECT_NE(func->GetValue(&document, nullptr).get(), view.get());
        }
      },
      42);
}

}  // namespace
}  // namespace kx
