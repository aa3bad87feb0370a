// The constructor's operations on single attributes: creating one from a few arguments, setting one
// property, and the functionals and value-source kinds that apply.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "construction/meta_constructor.h"
#include "construction/tests/constructor_test_support.h"
#include "construction/tests/decl_fixture.h"
#include "construction/tests/error_utf8.h"
#include "construction/virtual_attr.h"
#include "foundation/tests/log_capture.h"
#include "functionals/functionals_library.h"
#include "objmodel/attrs.h"
#include "objmodel/declaration.h"
#include "objmodel/func_decl.h"
#include "objmodel/func_manager.h"
#include "objmodel/func_point.h"
#include "objmodel/meta_obj.h"
#include "objmodel/types.h"

namespace kx::testing {
namespace {

// The tests run the constructor's operations on single attributes against one shared model: they
// create and change attributes, list the functionals that fit, merge, lift, and turn attributes
// into user variables and back. Most changes run inside Alter, while expected refusals open an
// alteration by hand, catch the error text and roll back. Type numbers follow the order of this
// description from 32 on, and several tests write them as literals, such as 36 for Т2 and 40 for
// Польз, so a new type belongs at the end. The holes shift attribute numbers on purpose.
constexpr const char* kAttrOpsModel =
    "type Счёт : 31 cid=5\n"
    "  attr Сумма : Число\n"
    "  attr Текст : строка\n"
    "type А1 : 31\n"
    "  attr Код : строка idv=5\n"
    "type А2 : 31\n"
    "  hole\n"
    "  attr Зап : строка idv=6\n"
    "type Т : А1, А2\n"
    "type Т2 : 31\n"
    "  attr Ст1 : строка\n"
    "  attr Ст2 : строка\n"
    "  attr Дин : строка store=1\n"
    "  attr Спис : строка list\n"
    "  attr Чис : Число\n"
    "  attr Ссыл : строка link=1\n"
    "  attr Кл1 : строка key=Число\n"
    "  attr Кл2 : строка key=строка\n"
    "  attr Кл3 : строка key=Число\n"
    "  hole\n"
    "type Пред : 31\n"
    "type Пот : Пред\n"
    "  attr Поле : строка idv=7\n"
    "  attr Ссылка : строка link=1\n"
    "type Сосед : Пред\n"
    "  attr Чужое : строка\n"
    "type Польз : 29\n"
    "  hole\n"  // IDA 4 is a standard attribute's number in a user class
    "  attr Заметка : строка idv=9 guid={0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}\n"
    "  attr Суммы : Число array=2 idv=10\n"
    "type Лок : 29 guid={741162BB-3366-4247-BB31-4A8A34DE6A7C}\n"
    "type Пользователи : 29 guid={EEFF6B86-A740-4C82-B4CE-B7D04E644032}\n"
    "  attr Переменные : Лок guid={27070BF3-5C2C-4D17-ADCC-1812BA9F392A}\n"
    "type МПред : 31\n"
    "  attr Общ : строка idv=11\n"
    "type МПот : МПред\n"
    "  attr Своё : строка idv=12\n"
    "type МВнук : МПот\n";

// The fixture holds the declaration and the constructor works on it through a pointer, so both
// must live through a test. Numbers of the two attributes of Счёт are read once, because they stay
// the same while their objects may be replaced.
class AttrOperations : public ::testing::Test {
 protected:
  AttrOperations() {
    TFuncManager& registry = TFuncManager::Instance();
    // The registry is one instance for the whole process, so what an earlier test registered is
    // dropped before the standard classes go in.
    registry.Clear();
    registry.RegisterStandardClasses();
    BindFunctionalsMembers(registry);
    fixture = std::make_unique<TDeclFixture>(kAttrOpsModel);
    sum = fixture->Attr("Счёт.Сумма")->IDA;
    text = fixture->Attr("Счёт.Текст")->IDA;
    constructor = std::make_unique<TMetaConstructor>(TMetaConstructorParams::CreateDefault());
    constructor->SetMetaRef(TMetaObjectRef::CreateWithDeclaration(&fixture->Decl(), false, true));
    constructor->Alteration().InitCIDCounter();
    constructor->Alteration().AssignOrders = true;  // new records get IDVs (no Idvlock): renumbering allowed
  }
  ~AttrOperations() override {
    // The constructor goes first, while the registry is still filled and the fixture's
    // declaration, which it points to, still exists; the fixture itself is destroyed after this
    // body.
    constructor.reset();
    TFuncManager::Instance().Clear();
  }

  static int32_t In(const char* name) { return TFuncManager::Instance().IndexOfClassName(name, kFuncKindIncoming); }
  static const TClassInfo* InClass(const char* name) {
    return TFuncManager::Instance().GetClass(kFuncKindIncoming, In(name));
  }
  // The type is looked up on each call instead of being kept, since rolling an alteration back
  // reloads the declaration.
  TType& Account() const { return *constructor->GetDeclaration()->GetType(32); }
  TAttr& Attr(int32_t ida) const { return *Account().GetAttr(ida); }

  TConstructionUnits units;
  std::unique_ptr<TDeclFixture> fixture;
  int32_t sum = 0;
  int32_t text = 0;
  std::unique_ptr<TMetaConstructor> constructor;
};

TEST_F(AttrOperations, ParamSourceKindsOfTheDirectFunctionalAndOfAnyOther) {
  const int32_t direct = In("TInFunc_Direct");
  ASSERT_NE(direct, 0);
  const struct {
    int32_t param;
    // The expected answer differs by parameter for the direct functional: 2 gives 8 while 3 and 6
    // give 0. TInFunc_ListOfValues gives 3 for each of the numbers asked, so parameter 2 tells the
    // two rules apart.
    uint8_t kinds;
  } cases[] = {{1, 1}, {2, 8}, {3, 0}, {4, 1}, {5, 4}, {6, 0}};
  for (const auto& c : cases) EXPECT_EQ(constructor->GetParamSourceKinds(direct, c.param), c.kinds) << c.param;
  for (int32_t param : {1, 2, 5}) EXPECT_EQ(constructor->GetParamSourceKinds(In("TInFunc_ListOfValues"), param), 3);
}

TEST_F(AttrOperations, CreatedAttributesCarryTheirArgumentsAndSettersChangeOneProperty) {
  const TType* number = constructor->GetDeclaration()->GetType(fixture->Attr("Счёт.Сумма")->AType->IDT);
  TAttr* simple = nullptr;
  constructor->Alter([&] { simple = constructor->CreateSimpleAttr(32, "Остаток"_cp, 4, 2, *number); });
  ASSERT_NE(simple, nullptr);
  // From here on the attribute is reached by its number through Attr, not by the pointer that came
  // out of the alteration.
  const int32_t ida = simple->IDA;
  // New attributes are numbered after the existing ones. The check on Итог below goes further and
  // expects the next created attribute to take exactly the next number.
  EXPECT_GT(ida, text);
  EXPECT_EQ(Attr(ida).GetCaption(), std::string("Остаток"_cp));
  EXPECT_EQ(Attr(ida).Store, 4);
  EXPECT_EQ(Attr(ida).Exactness, 2);
  EXPECT_EQ(Attr(ida).AType, number);

  constructor->Alter([&] {
    constructor->AddAttr(32, "Итог"_cp, 1, 0, "", 0, 0, nullptr, InClass("TInFunc_AnySimpleEqual"), 0, *number);
  });
  const TAttr& added = Attr(ida + 1);
  EXPECT_EQ(added.Store, 1);
  ASSERT_NE(added.GetInFunc(2), nullptr);
  EXPECT_EQ(added.GetInFunc(2)->ClassName(), "TInFunc_AnySimpleEqual");

  // One alteration carries five setters, and each changes a value that differs from the one given
  // at creation, for example the store from 4 to 0 and the exactness from 2 to 3, so a setter that
  // did nothing would show.
  constructor->Alter([&] {
    constructor->SetStore(32, ida, 0);
    constructor->SetExactness(32, ida, 3);
    constructor->SetAttrName(32, ida, "Сальдо"_cp);
    constructor->HideAttr(32, ida);
    constructor->SetInFunc(32, ida, 1, InClass("TInFunc_AnySimpleEqual"));
  });
  EXPECT_EQ(Attr(ida).Store, 0);
  EXPECT_EQ(Attr(ida).Exactness, 3);
  EXPECT_EQ(Attr(ida).GetCaption(), std::string("Сальдо"_cp));
  EXPECT_TRUE(Attr(ida).isHidden);
  ASSERT_NE(Attr(ida).GetInFunc(1), nullptr);
  // Passing no class empties the slot that was filled just before.
  constructor->Alter([&] { constructor->SetInFunc(32, ida, 1, nullptr); });
  EXPECT_EQ(Attr(ida).GetInFunc(1), nullptr);

  for (int kind : {0, 4}) {
    // The alteration is opened by hand because ErrorOf catches the error inside it. Ending it with
    // false rolls it back, so the next kind starts from a closed session.
    constructor->BeginAlteration();
    EXPECT_EQ(ErrorOf([&] { constructor->SetInFunc(32, sum, kind, nullptr); }), "CASE OUT OF RANGE: AFuncKind");
    constructor->EndAlteration(false);
  }
}

TEST_F(AttrOperations, IncomingFunctionalsForAPointWithAndWithoutLimiting) {
  TFuncPnt point(&Account(), &Attr(sum), 2, 0);
  // Runs the query for the same point with one flag changed and collects class names, because the
  // returned declarations carry only an index into the registry. Entries count from 1.
  auto names = [&](bool limiting) {
    std::vector<std::string> found;
    auto list = constructor->GetInFuncsFor(point, limiting);
    for (int32_t n = 1; n <= list->GetCount(); ++n)
      found.push_back(TFuncManager::Instance().GetClassName(kFuncKindIncoming, list->GetDecl(n)->Index));
    return found;
  };
  auto has = [](const std::vector<std::string>& list, const char* name) {
    for (const std::string& n : list)
      if (n == name) return true;
    return false;
  };
  const std::vector<std::string> limits = names(true);
  const std::vector<std::string> calculations = names(false);
  // One limit and one calculation are each looked for in both lists, so the flag has to split the
  // functionals, not merely add some.
  EXPECT_TRUE(has(limits, "TInLimit_NumMoreEqualZero"));
  EXPECT_FALSE(has(limits, "TInFunc_AnySimpleEqual"));
  EXPECT_TRUE(has(calculations, "TInFunc_AnySimpleEqual"));
  EXPECT_FALSE(has(calculations, "TInLimit_NumMoreEqualZero"));
  // A limit on numbers does not apply to a string.
  TFuncPnt onText(&Account(), &Attr(text), 3, 0);
  auto textLimits = constructor->GetInFuncsFor(onText, true);
  for (int32_t n = 1; n <= textLimits->GetCount(); ++n)
    EXPECT_NE(TFuncManager::Instance().GetClassName(kFuncKindIncoming, textLimits->GetDecl(n)->Index),
              "TInLimit_NumMoreEqualZero");
}

TEST_F(AttrOperations, OutgoingFunctionalsFollowTheValueTypeAndThePhysics) {
  const TType* number = Attr(sum).AType;
  const std::vector<const TOutFuncDecl*> single = constructor->GetOutFuncsFor(0, *number);
  ASSERT_FALSE(single.empty());
  for (const TOutFuncDecl* decl : single) EXPECT_TRUE(constructor->IsOutFuncApplicable(0, *number, decl->Index));
  const int32_t count = TFuncManager::Instance().GetOutFuncDecls().GetCount();
  // Valid indexes run from 1 to the count, and the two values just outside, count + 1 and 0, must
  // answer false instead of reaching for a declaration.
  EXPECT_FALSE(constructor->IsOutFuncApplicable(0, *number, count + 1));
  EXPECT_FALSE(constructor->IsOutFuncApplicable(0, *number, 0));
  // Some outgoing functional reads only a narrower type than a string.
  const std::vector<const TOutFuncDecl*> onText = constructor->GetOutFuncsFor(0, *Attr(text).AType);
  EXPECT_NE(onText.size(), single.size());
  // The object model's seam answers through this constructor's rule.
  TOMMetaConstructor& seam = *constructor;
  EXPECT_EQ(seam.GetOutFuncsFor(0, *Attr(text).AType), onText);
}

TEST_F(AttrOperations, MergeRefusalsGiveTheFirstFailedRule) {
  auto at = [&](const char* name) { return fixture->Attr(std::string("Т2.") + name)->IDA; };
  // Кл1 and Кл3 have the same key type, so this value is what makes the key complex rule fail for
  // them. It is set before the loop and outside an alteration, so that rolling a case back does
  // not undo it.
  constructor->GetDeclaration()->GetType(36)->GetAttr(at("Кл3"))->KeyComplex = 1;
  // Кл3 is the last attribute before the hole line of Т2, so the next number is the hole. Five
  // further on there is no slot, and both must get the same message.
  const int32_t hole = at("Кл3") + 1;
  // Each pair is chosen to pass the rules before the one it names. Ст1 and Ст2 agree in storage,
  // physics, type, link and key, and so reach the last rule, that both are declared in one type.
  const struct {
    int32_t p, q;
    const char* message;
  } cases[] = {
      {at("Ст1"), at("Ст1"), "Передан тот же атрибут"},
      {3, at("Ст1"), "Недопустимо для SELF атрибута"},
      {at("Ст1"), 1, "Недопустимо для TYPE атрибута"},
      {2, at("Ст1"), "Недопустимо для DELETED атрибута"},
      {at("Ст1"), hole, "недопустимое состояние атрибута"},
      {at("Ст1"), hole + 5, "недопустимое состояние атрибута"},
      {at("Ст1"), at("Дин"), "Системы хранения сводимых атрибутов должны совпадать"},
      {at("Ст1"), at("Спис"), "атрибуты несовместимы по физике значения"},
      {at("Ст1"), at("Чис"), "атрибуты несовместимы по типу значения"},
      {at("Ст1"), at("Ссыл"), "атрибуты несовместимы свойствам ссылки"},
      {at("Кл1"), at("Ст1"), "атрибуты несовместимы по типу ключа"},
      {at("Кл1"), at("Кл2"), "атрибуты несовместимы по типу ключа"},
      {at("Кл1"), at("Кл3"), "атрибуты несовместимы по комплексу ключа"},
      {at("Ст1"), at("Ст2"), "атрибуты не могут быть сведены, так как базы обявлены в одном типе"},
  };
  // Each rule is asked twice: the check returns false with a message, and the operation itself
  // raises the same text, even when the caller goes on without heeding the check.
  for (const auto& c : cases) {
    std::string message;
    EXPECT_FALSE(constructor->CanMergeAttrs(36, c.p, c.q, message)) << c.message;
    EXPECT_EQ(ToUtf8(message), c.message);
    constructor->BeginAlteration();
    EXPECT_EQ(ErrorOf([&] { constructor->MergeAttrs(36, c.p, c.q); }), c.message);
    constructor->EndAlteration(false);
  }
}

TEST_F(AttrOperations, AMergeMovesBothDeclarersToOneNewNumberKeepingTheirIDV) {
  const int32_t code = fixture->Attr("А1.Код")->IDA;
  const int32_t record = fixture->Attr("А2.Зап")->IDA;
  std::string message;
  ASSERT_TRUE(constructor->CanMergeAttrs(35, code, record, message)) << ToUtf8(message);
  constructor->Alter([&] { constructor->MergeAttrs(35, code, record); });
  TDeclaration& decl = *constructor->GetDeclaration();
  // Код is 5 and Зап is 6, as the hole in А2 shifts it by one. The merged attribute takes neither
  // but the next number, 7, in both declaring types.
  const int32_t merged = record + 1;
  TType& a1 = *decl.GetType(33);
  TType& a2 = *decl.GetType(34);
  ASSERT_NE(a1.GetAttr(merged), nullptr);
  ASSERT_NE(a2.GetAttr(merged), nullptr);
  EXPECT_EQ(a1.GetAttr(merged)->GetCaption(), std::string("Код"_cp));
  EXPECT_EQ(a2.GetAttr(merged)->GetCaption(), std::string("Зап"_cp));
  // The IDV stays with each type's own record: 5 from Код and 6 from Зап, although the two now
  // share an attribute number.
  EXPECT_EQ(a1.Attrs().GetOrder(merged), 5);
  EXPECT_EQ(a2.Attrs().GetOrder(merged), 6);
  EXPECT_NE(decl.GetType(35)->GetAttr(merged), nullptr);
  // The old number may be gone, marked deleted or turned into a hole; the test accepts each of
  // these.
  EXPECT_TRUE(a1.GetAttr(code) == nullptr || a1.GetAttr(code)->Deleted || a1.Attrs().GetState(code) == amrsHole);
}

// Here one attribute is inherited and the other is the type's own, so both declarations lie on one
// line of descent. At the shared number the lower one must then become a redefinition, not a
// second base.
TEST_F(AttrOperations, AMergeOfAnAncestorsAttributeWithTheDescendantsOwnKeepsBoth) {
  const int32_t common = fixture->Attr("МПред.Общ")->IDA;
  const int32_t own = fixture->Attr("МПот.Своё")->IDA;
  TDeclaration& decl = *constructor->GetDeclaration();
  // These references are taken before the alteration and read after it, which relies on a
  // completed alteration keeping the type objects in place.
  TType& ancestor = *fixture->Type("МПред");
  TType& type = *fixture->Type("МПот");
  TType& grandchild = *fixture->Type("МВнук");
  std::string message;
  ASSERT_TRUE(constructor->CanMergeAttrs(type.IDT, common, own, message)) << ToUtf8(message);
  constructor->Alter([&] { constructor->MergeAttrs(type.IDT, common, own); });
  // Общ is 5 and Своё is 6, so the shared number is 7 in the three types.
  const int32_t merged = own + 1;
  // The ancestor answers with its attribute, the descendant redefines it with its own, and what lies
  // below the descendant takes the descendant's.
  ASSERT_NE(decl.GetType(ancestor.IDT)->GetAttr(merged), nullptr);
  EXPECT_EQ(ancestor.GetAttr(merged)->GetCaption(), std::string("Общ"_cp));
  EXPECT_EQ(ancestor.Attrs().GetState(merged), amrsBase);
  EXPECT_EQ(ancestor.Attrs().GetOrder(merged), 11);
  ASSERT_NE(type.GetAttr(merged), nullptr);
  EXPECT_EQ(type.GetAttr(merged)->GetCaption(), std::string("Своё"_cp));
  EXPECT_EQ(type.Attrs().GetState(merged), amrsRedefined);
  EXPECT_EQ(type.Attrs().GetOrder(merged), 12);
  ASSERT_NE(grandchild.GetAttr(merged), nullptr);
  EXPECT_EQ(grandchild.GetAttr(merged)->GetCaption(), std::string("Своё"_cp));
  for (TType* t : {&ancestor, &type, &grandchild})
    for (int32_t old : {common, own}) EXPECT_TRUE(!t->HasAttrSlot(old) || t->Attrs().IsHole(old)) << t->IDT << " " << old;
}

TEST_F(AttrOperations, LiftRefusals) {
  const int32_t field = fixture->Attr("Пот.Поле")->IDA;
  // In the first case 31 is an ancestor of Пот, but Пред stands between them, and 39 is a sibling;
  // both fail the direct kinship rule. The last case has 31 as the direct parent of Т2, so it gets
  // as far as the rule about standard classes.
  const struct {
    int32_t idt, ida, ancestor;
    const char* message;
  } cases[] = {
      {38, field, 31, "Переданные типы не находятся в прямородственном отношении"},
      {38, field, 39, "Переданные типы не находятся в прямородственном отношении"},
      {38, 1, 37, "Невозможно поднять атрибут в предка"},
      {38, fixture->Attr("Пот.Ссылка")->IDA, 37, "Алгоритм для ссылочных атрибутов возможен, но не реализован"},
      {36, fixture->Attr("Т2.Ст1")->IDA, 31, "Запрещено поднимать атрибуты в стандартный класс."},
  };
  for (const auto& c : cases) {
    std::string message;
    EXPECT_FALSE(constructor->CanLiftAttr(c.idt, c.ida, c.ancestor, message)) << c.message;
    EXPECT_EQ(ToUtf8(message), c.message);
    constructor->BeginAlteration();
    EXPECT_EQ(ErrorOf([&] { constructor->LiftAttr(c.idt, c.ida, c.ancestor); }), c.message);
    constructor->EndAlteration(false);
  }
}

// Сосед uses the number of Пот.Поле for an attribute of its own, so the lifted side moves first.
TEST_F(AttrOperations, ALiftIntoAnAncestorWhoseOtherDescendantUsesTheNumberRenumbersTheLiftedSide) {
  const int32_t field = fixture->Attr("Пот.Поле")->IDA;
  // The clash is the point of the test: without equal numbers in the two descendants, the lift
  // would have no reason to renumber.
  ASSERT_EQ(fixture->Attr("Сосед.Чужое")->IDA, field);
  std::string message;
  ASSERT_TRUE(constructor->CanLiftAttr(38, field, 37, message)) << ToUtf8(message);
  constructor->Alter([&] { constructor->LiftAttr(38, field, 37); });
  TDeclaration& decl = *constructor->GetDeclaration();
  TType& ancestor = *decl.GetType(37);
  TType& lifted = *decl.GetType(38);
  TType& neighbour = *decl.GetType(39);
  // The new number is not assumed but found by caption among the slots of the ancestor, and holes
  // are skipped before their attribute is read. Zero after the loop means that the ancestor did
  // not receive the attribute.
  int32_t moved = 0;
  for (int32_t ida = 1; ida <= ancestor.Attrs().GetCount(); ++ida)
    if (ancestor.Attrs().GetState(ida) != amrsHole && ancestor.GetAttr(ida) &&
        ancestor.GetAttr(ida)->GetCaption() == std::string("Поле"_cp))
      moved = ida;
  ASSERT_NE(moved, 0);
  EXPECT_NE(moved, field);
  EXPECT_EQ(neighbour.GetAttr(field)->GetCaption(), std::string("Чужое"_cp));
  // The neighbour now has two attributes: its own at the old number, and the lifted one, which it
  // inherits from the ancestor at the new number.
  ASSERT_NE(neighbour.GetAttr(moved), nullptr);
  EXPECT_EQ(lifted.GetAttr(moved)->GetCaption(), std::string("Поле"_cp));
  EXPECT_TRUE(!lifted.HasAttrSlot(field) || lifted.Attrs().GetState(field) == amrsHole);
}

TEST_F(AttrOperations, WhichAttributesMayBecomeUserVariables) {
  TDeclaration& decl = *constructor->GetDeclaration();
  // An unsuitable type or a system attribute raises an error here instead of giving false, so
  // callers that want a plain answer must be ready for both.
  EXPECT_EQ(ErrorOf([&] { constructor->CanMakeUserVariable(*decl.GetType(32), sum); }),
            "тип данных не позволяет создавать локальную пременную");
  const TType& plain = *decl.GetType(40);
  ASSERT_TRUE(constructor->IsPlainUserType(plain));
  for (int32_t ida : {1, 2, 3})
    EXPECT_EQ(ErrorOf([&] { constructor->CanMakeUserVariable(plain, ida); }),
              "системный атрибут не может стать пользовательской переменной")
        << ida;
  const int32_t note = fixture->Attr("Польз.Заметка")->IDA;
  EXPECT_TRUE(constructor->CanMakeUserVariable(plain, note));
  // Being allowed to become a variable and being one are separate questions, and asking the first
  // changes nothing.
  EXPECT_FALSE(constructor->IsUserVariable(plain, note));
}


// The local variables type holds the variable; the class reads it through its link on a reverse socket.
TEST_F(AttrOperations, AUserVariableIsMadeOnceAndUnmadeBackToStandardStorageKeepingItsIDV) {
  TDeclaration& decl = *constructor->GetDeclaration();
  // This calculation finds the local variables type by its GUID. MakeUserVariable puts its copies
  // there, so the reference has to be set before the first call.
  constructor->CalcCachedProps(false);
  ASSERT_NE(decl.Types().LocalVarsType, nullptr);
  const int32_t note = fixture->Attr("Польз.Заметка")->IDA;
  const int32_t sums = fixture->Attr("Польз.Суммы")->IDA;
  const int32_t localVars = fixture->Type("Лок")->IDT;
  // Both variables are made in one alteration, so the second call has to find the link that the
  // first has just created.
  constructor->Alter([&] {
    constructor->MakeUserVariable(*decl.GetType(40), note);
    constructor->MakeUserVariable(*decl.GetType(40), sums);
  });
  TType& plain = *decl.GetType(40);
  for (int32_t ida : {note, sums}) {
    EXPECT_TRUE(constructor->IsUserVariable(plain, ida)) << ida;
    EXPECT_EQ(plain.GetAttr(ida)->Store, 1);
  }
  EXPECT_EQ(plain.GetAttr(note)->GetInFunc(2)->ClassName(), "TInFunc_AnySimpleEqualWithoutUnset");
  // One link serves both variables; each has its copy in the local variables type.
  int32_t links = 0;
  // Counts the attributes of the class with store 3, the storage of the link; a second one would
  // mean that each variable brought its own.
  for (TAttr* attr = nullptr; plain.NextAttr(attr);) links += attr->Store == 3 ? 1 : 0;
  EXPECT_EQ(links, 1);
  std::vector<std::string> copies;
  // Numbers 1 to 3 are system attributes and are left out, so the list holds just the copies, in
  // the order in which the variables were made.
  for (TAttr* attr = nullptr; decl.GetType(localVars)->NextAttr(attr);)
    if (attr->IDA > 3) copies.push_back(ToUtf8(attr->GetCaption()));
  EXPECT_EQ(copies, (std::vector<std::string>{"Заметка", "Суммы"}));
  // The copy does not take the GUID: one GUID names one attribute.
  const TAttr* copy = decl.GetType(localVars)->FindAttrByName("Заметка"_cp);
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE(copy->GUID.empty());
  EXPECT_EQ(plain.GetAttr(note)->GUID, "{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}");

  TLogCapture log;
  constructor->BeginAlteration();
  // A repeated call both raises this error and writes the line about a needless call that is
  // searched for in the log below.
  EXPECT_EQ(ErrorOf([&] { constructor->MakeUserVariable(plain, note); }),
            "атрибут не может стать пользовательской переменной");
  EXPECT_EQ(ErrorOf([&] { constructor->MakeUserVariable(*decl.GetType(32), sum); }),
            "тип данных не позволяет создавать локальную пременную");
  constructor->EndAlteration(false);
  bool needless = false;
  for (const std::string& line : log.Get())
    needless |= line.find("лишний вызов: атрибут уже является пользовательской переменной") != std::string::npos;
  EXPECT_TRUE(needless);

  // The roll back above reloaded the declaration.
  TDeclaration& reloaded = *constructor->GetDeclaration();
  ASSERT_TRUE(constructor->IsUserVariable(*reloaded.GetType(40), note));
  constructor->Alter([&] { constructor->UnmakeUserVariable(*reloaded.GetType(40), note); });
  TType& after = *constructor->GetDeclaration()->GetType(40);
  EXPECT_FALSE(constructor->IsUserVariable(after, note));
  EXPECT_EQ(after.GetAttr(note)->Store, 0);
  EXPECT_EQ(after.GetAttr(note)->GetInFunc(2), nullptr);
  // The IDV from the model, 9, has come through making and unmaking, so the attribute keeps its
  // identity although its store changed from 0 to 1 and back.
  EXPECT_EQ(after.Attrs().GetOrder(note), 9);
  // The two variables share a link, so undoing one must leave the link and the other variable
  // working.
  EXPECT_TRUE(constructor->IsUserVariable(after, sums));

  // The reverse socket of the other variable: set again only logs; cleared, then cleared again logs.
  const TSocket* reverse = nullptr;
  for (TSocket* socket = nullptr; after.GetAttr(sums)->NextSocket(socket, 1);)
    if (socket->HasOption(5)) reverse = socket;
  ASSERT_NE(reverse, nullptr);
  // The number is copied out because the calls below address the socket by type, attribute and
  // number.
  const int32_t ids = reverse->IDS;
  TLogCapture reverseLog;
  constructor->SetReverse(40, sums, ids);
  constructor->ClearReverse(40, sums, ids);
  EXPECT_FALSE(constructor->Alteration().GetSocket(40, sums, ids)->HasOption(5));
  // Clearing the reverse option is enough to end the attribute's standing as a user variable,
  // though its other settings were not touched.
  EXPECT_FALSE(constructor->IsUserVariable(*constructor->GetDeclaration()->GetType(40), sums));
  constructor->ClearReverse(40, sums, ids);
  std::string lines;
  for (const std::string& line : reverseLog.Get()) lines += line + "\n";
  EXPECT_NE(lines.find("сокет уже реверсный"), std::string::npos) << lines;
  EXPECT_NE(lines.find("сокет не обладает признаком реверса"), std::string::npos) << lines;
  // A number that names no incoming main socket is refused by the first rule.
  std::string message;
  EXPECT_FALSE(constructor->CanSetReverse(40, sums, message, ids + 1));
  EXPECT_EQ(ToUtf8(message), "только для входящего main сокета");
}

}  // namespace
}  // namespace kx::testing
