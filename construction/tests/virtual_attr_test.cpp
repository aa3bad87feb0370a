// The virtual attribute: the trigger tables, its relation word, creating, rewriting and deleting
// attributes through it, and the construction rules its validation holds.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "construction/meta_constructor.h"
#include "construction/tests/constructor_test_support.h"
#include "construction/tests/decl_fixture.h"
#include "construction/tests/error_utf8.h"
#include "construction/virtual_attr.h"
#include "foundation/tests/log_capture.h"
#include "objmodel/declaration.h"
#include "objmodel/func_manager.h"
#include "objmodel/meta_obj.h"

namespace kx::testing {
namespace {

// Incoming functionals of the tests: a base, a class derived from it and an unrelated one that apply
// everywhere, and one that applies nowhere.
class TInFunc_VaBase : public TIncomingFunc {
  KX_CLASS(TInFunc_VaBase, TIncomingFunc)
 public:
  bool IsApplicableTo(const TFuncPnt&) const override { return true; }
};
class TInFunc_VaDerived : public TInFunc_VaBase {
  KX_CLASS(TInFunc_VaDerived, TInFunc_VaBase)
};
class TInFunc_VaOther : public TIncomingFunc {
  KX_CLASS(TInFunc_VaOther, TIncomingFunc)
 public:
  bool IsApplicableTo(const TFuncPnt&) const override { return true; }
};
// Overrides nothing, so the answer of TIncomingFunc stands; the init, calc and limit functional
// rows of the Validate table rely on that answer being a refusal.
class TInFunc_VaNever : public TIncomingFunc {
  KX_CLASS(TInFunc_VaNever, TIncomingFunc)
};
// Indices in the order TVaFuncs registers the classes. The Validate rows use them to tell a base,
// its derived class and an unrelated class apart.
constexpr int32_t kBase = 1, kDerived = 2, kOther = 3, kNever = 4;

// Ties the registrations to the life of the test. As a member declared before the fixture and the
// constructor it is destroyed after them, so the classes stay registered while the functionals on
// the attributes go.
struct TVaFuncs {
  TVaFuncs() {
    TFuncManager& m = TFuncManager::Instance();
    m.Clear();
    m.RegisterClass(kFuncKindIncoming, TInFunc_VaBase::StaticClass());
    m.RegisterClass(kFuncKindIncoming, TInFunc_VaDerived::StaticClass());
    m.RegisterClass(kFuncKindIncoming, TInFunc_VaOther::StaticClass());
    m.RegisterClass(kFuncKindIncoming, TInFunc_VaNever::StaticClass());
  }
  ~TVaFuncs() { TFuncManager::Instance().Clear(); }
};

// Prints the allowed values among 0 to 7 as digits, then the default in brackets: with 1 and 2
// allowed and 2 the default the text is "12(2)". With nothing allowed a dash takes the place of
// the digits, as in "-(0)".
std::string TriggerSet(uint8_t mask, uint8_t def) {
  std::string text;
  for (int v = 0; v < 8; ++v)
    if (TriggerAllowed(static_cast<uint8_t>(v), mask)) text += std::to_string(v);
  return (text.empty() ? "-" : text) + "(" + std::to_string(def) + ")";
}

TEST(VirtualAttrTriggers, TheThreeTablesByKindAndDirection) {
  // Kind: DelTrigger dir 0, dir 1 | RstrDelTrgr dir 0, dir 1 | RstrLackTrgr dir 0, dir 1.
  const std::vector<std::string> golden = {
      "0: -(0) -(0) | -(0) -(0) | -(0) -(0)",
      "1: 01345(5) 01234(3) | 0123(2) 0123(2) | 12(2) 12(2)",
      "2: 12(2) 012(0) | 3(3) 03(0) | 12(2) 1(1)",
      "3: 012345(5) 012345(3) | 013(3) 0123(3) | 1(1) 12(2)",
      "4: 012345(4) 012345(4) | 0123(2) 0123(2) | 12(2) 12(2)",
      "5: 012345(5) 012345(5) | 0123(2) 0123(2) | 12(2) 12(2)",
      "6: 01345(5) 01234(3) | 0123(2) 0123(2) | 12(2) 12(2)",
      "7: 01345(5) 01234(2) | 0123(2) 0123(3) | 12(2) 12(2)",
      "8: 01345(5) 01234(3) | 0123(2) 0123(2) | 12(2) 12(2)",
      "9: 03(0) 03(0) | 0(0) 0(0) | 0(0) 0(0)",
  };
  // Rows are built as text and compared as one vector, so a failure shows the whole differing
  // table. Kind 0 takes part too: it has a row, but one that allows nothing.
  std::vector<std::string> table;
  for (uint8_t kind = 0; kind <= 9; ++kind) {
    std::string row = std::to_string(kind) + ":";
    for (uint8_t dir = 0; dir < 2; ++dir) row += " " + TriggerSet(GetDelTriggerMask(kind, dir), GetDelTriggerDefault(kind, dir));
    row += " |";
    for (uint8_t dir = 0; dir < 2; ++dir)
      row += " " + TriggerSet(GetRstrDelTrgrMask(kind, dir), GetRstrDelTrgrDefault(kind, dir));
    row += " |";
    for (uint8_t dir = 0; dir < 2; ++dir)
      row += " " + TriggerSet(GetRstrLackTrgrMask(kind, dir), GetRstrLackTrgrDefault(kind, dir));
    table.push_back(row);
  }
  EXPECT_EQ(table, golden);
  // Every default is an allowed value where any is, and nothing of 8 or more ever is.
  for (uint8_t kind = 1; kind <= 9; ++kind)
    for (uint8_t dir = 0; dir < 2; ++dir) {
      // The loop starts at kind 1 because kind 0 allows nothing, so its default of 0 would fail
      // here.
      EXPECT_TRUE(TriggerAllowed(GetDelTriggerDefault(kind, dir), GetDelTriggerMask(kind, dir)));
      // The mask has every bit of its byte set, so a value from 8 to 255 has to be turned down by
      // TriggerAllowed itself, not by the mask.
      for (int v = 8; v < 256; ++v) EXPECT_FALSE(TriggerAllowed(static_cast<uint8_t>(v), 0xFF));
    }
  // Any direction but 0 is the backward end; a kind without a row is refused.
  EXPECT_EQ(GetDelTriggerDefault(rkSingle, 7), 3);
  // The table has rows 0 to 9, so 10 is the first kind past it; it raises an error instead of
  // giving an empty mask.
  EXPECT_EQ(ErrorOf([] { GetDelTriggerMask(10, 0); }), "Тип отношения не распознан");
}

// A constructor over a declaration described for the fixture builder (no keeper: a session keeps an
// in-memory copy to roll back to).
class VirtualAttr : public ::testing::Test {
 public:  // the case tables reach the fixture's lookups
  // The old constructor refers to the old fixture's declaration, so it is dropped before the
  // fixture is replaced. This may be called repeatedly in one test, each time starting from an
  // untouched model.
  void Use(std::string_view description) {
    constructor.reset();
    fixture = std::make_unique<TDeclFixture>(description);
    constructor = std::make_unique<TMetaConstructor>(TMetaConstructorParams::CreateDefault());
    constructor->SetMetaRef(TMetaObjectRef::CreateWithDeclaration(&fixture->Decl(), false, true));
    constructor->Alteration().InitCIDCounter();
  }
  TDeclaration& Decl() const { return *constructor->GetDeclaration(); }
  // T and A give the fixture's own objects, so a change made through them edits the model
  // directly, ahead of the operation under test.
  TType& T(std::string_view name) const { return *fixture->Type(name); }
  TAttr& A(std::string_view name) const { return *fixture->Attr(name); }
  // The current declaration's type of that (UTF-8) name; a roll back replaces the fixture's objects.
  TType& Now(std::string_view name) const { return *Decl().Types().FindByName(FromUtf8(name)); }

  std::unique_ptr<TVAttr> New(std::string_view owner, std::string_view valueType, uint8_t physic = 0,
                              std::string_view name = "") {
    // The owner goes in as an address by number, the value type as an object. An empty name is
    // replaced by a generated one when the attribute is applied.
    return TVAttr::CreateNewAttr(constructor.get(), false, 0, Now(valueType), physic, FromUtf8(name),
                                 std::make_unique<TTypeAddr>(Now(owner).IDT));
  }
  std::unique_ptr<TVAttr> Bound(std::string_view typeDotAttr) {
    const TAttr& attr = A(typeDotAttr);
    // "Товар.Цена" is split at the dot: the type is Товар, and the fixture gives attribute number
    // 6. The address is made of the two numbers, not of the objects.
    const std::string type(typeDotAttr.substr(0, typeDotAttr.find('.')));
    return std::make_unique<TVAttr>(constructor.get(), true, std::make_unique<TAttrAddr>(Now(type).IDT, attr.IDA));
  }
  // The work in a session that is then rolled back.
  std::string InSession(const std::function<void()>& work) {
    // ErrorOf catches what the work throws, so EndAlteration is reached either way and no session
    // stays open for the next row.
    constructor->BeginAlteration();
    const std::string error = ErrorOf(work);
    constructor->EndAlteration(false);
    return error;
  }

  TConstructionUnits units;
  TVaFuncs funcs;
  std::unique_ptr<TDeclFixture> fixture;
  std::unique_ptr<TMetaConstructor> constructor;
};

// Own attributes start at 5; Услуга inherits 5 and 6, so its own Срок is 7.
constexpr const char* kShop =
    "type Товар : 31 cid=3\n"
    "  attr Код : строка\n"            // 5
    "  attr Цена : Число\n"            // 6
    "type Услуга : Товар\n"
    "  attr Срок : Число\n";           // 7

TEST_F(VirtualAttr, TheRelationWordIsReadAndWrittenByteByByte) {
  Use(kShop);
  auto attr = New("Товар", "Товар");
  attr->Props->RelationLink = 77;
  attr->SetRole(1);
  attr->SetDirection(1);
  attr->SetRelKind(rkChain);
  attr->SetMultiplicity(3);
  // From the low byte up: multiplicity 3, kind rkChain (04), then role and direction, both 1.
  // Setting rkSingle next must change just the kind byte, from 04 to 01, and leave RelationLink at
  // 77.
  EXPECT_EQ(attr->Props->RelationWord, 0x01010403u);
  attr->SetRelKind(rkSingle);
  EXPECT_EQ(attr->Props->RelationWord, 0x01010103u);
  EXPECT_EQ(attr->Props->RelationLink, 77u);
  EXPECT_EQ(attr->GetRole(), 1);
  EXPECT_EQ(attr->GetDirection(), 1);
  EXPECT_FALSE(attr->IsSorting());
  attr->Props->RelationWord = 0;
  EXPECT_TRUE(attr->IsRelationEnd());  // the link alone
  attr->Props->RelationLink = 0;
  EXPECT_FALSE(attr->IsRelationEnd());
}

TEST_F(VirtualAttr, StoreChecksTheTriggersOfRelationEndsAndSortings) {
  Use(kShop);
  auto attr = New("Товар", "Товар");
  attr->SetRelKind(rkSingle);
  attr->SetMultiplicity(1);
  // The defaults are those of row 1, direction 0 in the table test above: 5, 2 and 2.
  attr->SetDefaultTriggers();
  EXPECT_EQ(attr->Props->DelTrigger, 5);
  EXPECT_EQ(attr->Props->RstrDelTrgr, 2);
  EXPECT_EQ(attr->Props->RstrLackTrgr, 2);
  struct Row {
    uint8_t kind, role, del, rstrDel, rstrLack;
    const char* expected;
  };
  // For a forward rkSingle end the allowed sets are 01345, 0123 and 12, so a deletion trigger of
  // 2, a RstrDelTrgr of 4 and a RstrLackTrgr of 0 fail in turn. With role 2, a sorting, the table
  // does not apply: a RstrLackTrgr of 1 is refused there and 0 passes, the reverse of the table.
  const Row rows[] = {
      {rkSingle, 0, 2, 2, 2, "задано недопустимое значение триггера удаления"},
      {rkSingle, 0, 3, 2, 2, "(no error)"},
      {rkSingle, 0, 5, 4, 2, "задано недопустимое значение триггера восстановления для случая, когда объект по ссылке удален"},
      {rkSingle, 0, 5, 2, 0,
       "задано недопустимое значение триггера восстановления для случая, когда объект по ссылке уничтожен"},
      {rkSingle, 0, 8, 2, 2, "задано недопустимое значение триггера удаления"},
      {rkBUNG, 1, 0, 0, 0, "задано недопустимое значение триггера удаления"},  // nothing allowed
      {rkSingle, 2, 0, 0, 1, "для сортировки запрещены триггера"},
      {rkSingle, 2, 0, 0, 0, "(no error)"},
  };
  for (const Row& row : rows) {
    const std::string error = InSession([&] {
      auto end = New("Товар", "Товар");
      end->SetRelKind(row.kind);
      end->SetMultiplicity(1);
      end->SetRole(row.role);
      end->Props->DelTrigger = row.del;
      end->Props->RstrDelTrgr = row.rstrDel;
      end->Props->RstrLackTrgr = row.rstrLack;
      end->Store();
      // Store refuses by throwing, so these checks run just for the rows that pass. They stand
      // inside the session because the roll back takes the attribute out again. ASSERT_NE leaves
      // this lambda, not the test.
      ASSERT_NE(end->AttrAddr, nullptr);
      EXPECT_NE(end->AttrAddr->GetAttr(Decl()), nullptr);
    });
    // The uint8_t fields are cast to int because a stream would print them as characters.
    EXPECT_EQ(error, row.expected) << int(row.kind) << " " << int(row.del) << int(row.rstrDel) << int(row.rstrLack);
  }
}

TEST_F(VirtualAttr, NewAttributesAreNamedAndNumberedPastEveryUsedSlot) {
  Use("type Товар : 31 cid=3\n"
      "  attr Код : строка\n"                 // 5
      "  attr Старый : строка deleted\n"      // 6: held by a deleted attribute
      "type Услуга : Товар\n"
      "  attr \"Attr 1\" : Товар\n");         // 7 in the descendant
  // One alteration holds all the steps, so the names and numbers given must take account of
  // attributes created moments before in the same session.
  constructor->Alter([&] {
    auto first = New("Товар", "строка");
    first->Apply();
    auto second = New("Товар", "строка");
    second->Apply();
    auto classValued = New("Товар", "Товар");
    classValued->Apply();
    auto again = New("Товар", "Товар", 0, "  ");
    again->Apply();
    // An attribute of the atomic type takes the type's name and one with a class value takes
    // "Attr"; a repeat gains a number from 1 up. The name of two spaces counts as no name.
    EXPECT_EQ(first->GetAttr()->Name, "строка"_cp);
    EXPECT_EQ(second->GetAttr()->Name, "строка 1"_cp);
    EXPECT_EQ(classValued->GetAttr()->Name, "Attr");
    EXPECT_EQ(again->GetAttr()->Name, "Attr 2");  // "Attr 1" is taken below
    // Slots 5 to 7 are used, 6 by a deleted attribute and 7 by the descendant's own, so the four
    // new attributes get 8, 9, 10 and 11.
    EXPECT_EQ(first->AttrAddr->IDA, 8);
    EXPECT_EQ(again->AttrAddr->IDA, 11);
    // A number freed by a move is not given again either.
    constructor->Alteration().MoveAttr(Now("Товар"), 11, 20);
    // 11 is free now and 20 is the highest number in use, so the next one is 21.
    auto afterMove = New("Товар", "Число");
    afterMove->Apply();
    EXPECT_EQ(afterMove->AttrAddr->IDA, 21);
  });
  EXPECT_TRUE(Decl().CacheValid);
  EXPECT_EQ(Now("Услуга").GetAttr(8)->Name, "строка"_cp);  // inherited below
}

TEST_F(VirtualAttr, ABoundAttributeIsRewrittenAndAStandardOneKeepsItsFunctionals) {
  Use(kShop);
  constructor->Alter([&] {
    auto price = Bound("Товар.Цена");
    price->Props->Name = "Стоимость"_cp;
    price->Apply();
  });
  // The name was changed through Товар, and the inherited record in Услуга must show it too.
  EXPECT_EQ(Now("Услуга").GetAttr(6)->Name, "Стоимость"_cp);
  // A refused change leaves the declaration as it was.
  auto price = std::make_unique<TVAttr>(constructor.get(), true, std::make_unique<TAttrAddr>(Now("Товар").IDT, 6));
  price->Props->Physic = 0x10;
  // ErrorOf stands outside Alter here, so the error has to pass through Alter after the session is
  // rolled back. The checks that follow therefore look the type up with Now.
  EXPECT_EQ(ErrorOf([&] { constructor->Alter([&] { price->Apply(); }); }), "запрещено менять физику значения атрибута");
  EXPECT_EQ(Now("Товар").GetAttr(6)->Physic, 0);
  EXPECT_EQ(Now("Товар").GetAttr(6)->Name, "Стоимость"_cp);
}

TEST_F(VirtualAttr, ThePrimaryAttributeIsDeletedOnlyWithItsClass) {
  Use(kShop);
  // Set on the model object before any session, so that attribute 5 is the protected one.
  T("Товар").PrimaryAttr = &A("Товар.Код");
  // The number is kept rather than the type, because the refused deletion below rolls back and
  // replaces the objects.
  const int32_t shop = T("Товар").IDT;
  EXPECT_EQ(ErrorOf([&] { constructor->Alter([&] { constructor->DeleteAttr(shop, 5); }); }),
            "Первичный атрибут класса можно удалить только вместе с классом.");
  constructor->Alter([&] { constructor->DeleteAttr(shop, 6); });
  // Deletion leaves the record in its slot with Deleted set, in the descendant as well, so GetAttr
  // still finds it.
  EXPECT_TRUE(Now("Товар").GetAttr(6)->Deleted);
  EXPECT_TRUE(Now("Услуга").GetAttr(6)->Deleted);
  EXPECT_FALSE(Now("Товар").GetAttr(5)->Deleted);
  // A new object has nothing to delete.
  auto fresh = New("Товар", "строка");
  EXPECT_EQ(ErrorOf([&] { fresh->Delete(); }), "попытка удаления новой сущности (еще не примененной)");
}

// ---- the checks of Validate ----

constexpr const char* kRules =
    "type Товар : 31\n"
    "  attr Код : строка\n"                                  // 5
    "  attr Цена : Число\n"                                  // 6
    "  attr Склады : Товар physic=24 key=строка\n"           // 7: a list kept outside
    "  attr Поставщик : Товар rel=0,0,4,1\n"                 // 8: a reference (chain)
    "type Услуга : Товар\n";

// One case of Validate: a starting attribute, a change to it and the outcome. The change also gets
// the test, so that it can look types up or edit the model under a bound attribute. Error and
// warning are separate because a change may pass and still be logged.
struct ValidateRow {
  const char* what;
  const char* attr;  // a bound attribute of the model, or none for a new one
  std::function<void(VirtualAttr&, TVAttr&)> change;
  const char* error;    // "(no error)" for a change that passes
  const char* warning;  // the log line it writes, or none
};

TEST_F(VirtualAttr, ValidateRefusesAndWarnsInItsOrder) {
  // Captures by value, since the returned lambda is called after the arguments of func are gone.
  auto func = [](int kind, int32_t index) {
    return [kind, index](VirtualAttr&, TVAttr& a) { a.Props->SetFuncIndex(kind, index); };
  };
  // No row expects both an error and a warning. Changing the physics, key complex, direction or
  // role of an existing attribute is refused, while a new value type, key type or relation kind is
  // let through with a warning.
  const ValidateRow rows[] = {
      {"name stays", "Товар.Цена", [](VirtualAttr&, TVAttr&) {}, "(no error)", nullptr},
      {"physics", "Товар.Цена", [](VirtualAttr&, TVAttr& a) { a.Props->Physic = 0x80; },
       "запрещено менять физику значения атрибута", nullptr},
      {"value type", "Товар.Цена",
       [](VirtualAttr& t, TVAttr& a) { a.Props->SetAType(std::make_unique<TTypeAddr>(t.Now("Дата").IDT)); },
       "(no error)", "Запрещено менять тип атрибута, но можно"},
      {"key type", "Товар.Склады",
       [](VirtualAttr& t, TVAttr& a) { a.Props->SetKeyType(std::make_unique<TTypeAddr>(t.Now("Число").IDT)); },
       "(no error)",
       "Внимание! Меняется тип ключа спискового атрибута: Товар(32).Товар_Склады(7) Старый тип=строка(10) Новый тип=Число(15)"},
      {"key complex", "Товар.Склады", [](VirtualAttr&, TVAttr& a) { a.Props->KeyComplex = 3; },
       "запрещено менять комплекс ключа атрибута", nullptr},
      {"relation kind", "Товар.Поставщик", [](VirtualAttr&, TVAttr& a) { a.SetRelKind(rkChaotic); }, "(no error)",
       "Внимание! Изменение типа отношения."},
      {"direction", "Товар.Поставщик", [](VirtualAttr&, TVAttr& a) { a.SetDirection(1); },
       "запрещено менять направление отношения", nullptr},
      {"role", "Товар.Поставщик", [](VirtualAttr&, TVAttr& a) { a.SetRole(2); },
       "запрещено менять роль атрибута в отношении", nullptr},
      {"standard attribute", "Товар.Удален", func(kCalcFunc, kBase),
       "Недопустима смена функциональности стандартным атрибутам", nullptr},
      {"standard attribute init", "Товар.Объект", func(kInitFunc, kBase),
       "Недопустима смена функциональности стандартным атрибутам", nullptr},
      {"reference to a subclass", "Товар.Поставщик",
       [](VirtualAttr& t, TVAttr& a) {
         // The functional goes into the model after the attribute was bound, so Validate has to
         // compare the model's present functional with the index in Props. Going from base to
         // derived passes with a warning.
         t.A("Товар.Поставщик").SetCalcFunc(TFuncManager::Instance().CreateFunc(kFuncKindIncoming, kBase).release());
         a.Props->SetFuncIndex(kCalcFunc, kDerived);
       },
       "(no error)", "Внимание! Переопределение ссылочного функционала."},
      {"reference gaining a functional", "Товар.Поставщик", func(kCalcFunc, kBase),
       "Недопустима смена основного функционала для ссылочных атрибутов", nullptr},
      {"reference to a base", "Товар.Поставщик",
       [](VirtualAttr& t, TVAttr& a) {
         // The opposite step, from derived to base, passes as well, but with a warning of its own,
         // told apart by the 2 at its end.
         t.A("Товар.Поставщик").SetCalcFunc(TFuncManager::Instance().CreateFunc(kFuncKindIncoming, kDerived).release());
         a.Props->SetFuncIndex(kCalcFunc, kBase);
       },
       "(no error)", "Внимание! Переопределение ссылочного функционала 2."},
      {"reference to another line", "Товар.Поставщик",
       [](VirtualAttr& t, TVAttr& a) {
         // kOther and kBase have just TIncomingFunc in common and neither derives from the other,
         // so the change is refused.
         t.A("Товар.Поставщик").SetCalcFunc(TFuncManager::Instance().CreateFunc(kFuncKindIncoming, kBase).release());
         a.Props->SetFuncIndex(kCalcFunc, kOther);
       },
       "Недопустима смена основного функционала для ссылочных атрибутов", nullptr},
      {"reference losing its functional", "Товар.Поставщик",
       [](VirtualAttr& t, TVAttr& a) {
         // Index 0 stands for no functional: a reference that has one may not lose it, just as one
         // without may not gain one.
         t.A("Товар.Поставщик").SetCalcFunc(TFuncManager::Instance().CreateFunc(kFuncKindIncoming, kBase).release());
         a.Props->SetFuncIndex(kCalcFunc, 0);
       },
       "Недопустима смена основного функционала для ссылочных атрибутов", nullptr},
      {"exactness", "Товар.Цена", [](VirtualAttr&, TVAttr& a) { a.Props->Exactness = 20; },
       "указана недопустимая точность значения для числового типа", nullptr},
      {"key exactness", "Товар.Склады",
       [](VirtualAttr& t, TVAttr& a) {
         // The model's key type is changed along with the one in Props, so the two agree and the
         // key type warning stays out. What is left to fail is the exactness of -11 for a numeric
         // key.
         t.A("Товар.Склады").KeyType = &t.Now("Число");
         a.Props->SetKeyType(std::make_unique<TTypeAddr>(t.Now("Число").IDT));
         a.Props->KeyEtn = -11;
       },
       "ключуказана недопустимая точность значения для числового типа", nullptr},
      {"unitary reference", nullptr,
       [](VirtualAttr&, TVAttr& a) {
         a.SetRelKind(rkSingle);
         a.SetMultiplicity(2);
       },
       "для унитарной ссылки кратность должна быть = 1", nullptr},
      {"transfer multiplicity", nullptr,
       [](VirtualAttr&, TVAttr& a) {
         a.SetRelKind(rkTransfer);
         a.SetMultiplicity(3);
       },
       "для передаточной ссылки кратность должна быть = 2", nullptr},
      {"transfer elements forward", nullptr,
       [](VirtualAttr&, TVAttr& a) {
         a.SetRelKind(rkTransfer);
         a.SetMultiplicity(2);
         a.Props->ElementCount = 3;
       },
       "для передаточной ссылки размерность массива должна быть равна 2", nullptr},
      {"transfer elements backward", nullptr,
       [](VirtualAttr&, TVAttr& a) {
         // Differs from the forward case above by direction 1 alone: the rule on the array size
         // binds the forward end, so 3 elements pass here.
         a.SetRelKind(rkTransfer);
         a.SetMultiplicity(2);
         a.SetDirection(1);
         a.Props->ElementCount = 3;
       },
       "(no error)", nullptr},
      {"unknown kind", nullptr, [](VirtualAttr&, TVAttr& a) { a.SetRelKind(12); }, "Тип отношения не распознан",
       nullptr},
      {"allowed types", nullptr, [](VirtualAttr& t, TVAttr& a) { a.Props->VTL_LEGAL.AddIDT(t.Now("строка").IDT); },
       "VTL_LEGAL содержит несовместмый тип данных", nullptr},
      {"forbidden types", nullptr,
       [](VirtualAttr& t, TVAttr& a) {
         // Услуга derives from the value type Товар, so the allowed list is accepted and the check
         // goes on to the forbidden list, where the unrelated Число is refused.
         a.Props->VTL_LEGAL.AddIDT(t.Now("Услуга").IDT);
         a.Props->VTL_TABOO.AddIDT(t.Now("Число").IDT);
       },
       "VTL_TABOO содержит несовместмый тип данных", nullptr},
      {"init functional", "Товар.Цена", func(kInitFunc, kNever), "инициализационный функционал несовместим с атрибутом",
       nullptr},
      {"calc functional", "Товар.Цена", func(kCalcFunc, kNever), "основной функционал несовместим с атрибутом", nullptr},
      {"limit functional", "Товар.Цена", func(kLimitFunc, kNever), "ограничивающий функционал несовместим с атрибутом",
       nullptr},
      {"applicable functionals", "Товар.Цена", func(kCalcFunc, kOther), "(no error)", nullptr},
      {"a list of objects inside", nullptr, [](VirtualAttr&, TVAttr& a) { a.Props->Physic = 0x10; },
       "запрещено строить списки вложенных объектов", nullptr},
      {"a list of objects outside", nullptr, [](VirtualAttr&, TVAttr& a) { a.Props->Physic = 0x18; }, "(no error)",
       nullptr},
      {"interval of objects", nullptr, [](VirtualAttr&, TVAttr& a) { a.Props->Physic = 0x04; },
       "интервал допустим только для атомарных типов", nullptr},
      {"interval of text", nullptr,
       [](VirtualAttr& t, TVAttr& a) {
         // New gives a value of the class Товар, which would stop at the error about atomic types
         // shown in the row above, so the value type is changed first.
         a.Props->SetAType(std::make_unique<TTypeAddr>(t.Now("строка").IDT));
         a.Props->Physic = 0x04;
       },
       "тип не поддерживает работу с интервалами", nullptr},
      {"interval without an atom class", nullptr,
       [](VirtualAttr& t, TVAttr& a) {
         a.Props->SetAType(std::make_unique<TTypeAddr>(t.Now("Неограниченные").IDT));
         a.Props->Physic = 0x04;
       },
       "тип не поддерживает работу с интервалами", nullptr},
      {"interval of numbers", nullptr,
       [](VirtualAttr& t, TVAttr& a) {
         a.Props->SetAType(std::make_unique<TTypeAddr>(t.Now("Число").IDT));
         a.Props->Physic = 0x04;
       },
       "(no error)", nullptr},
      {"owner not a class", nullptr,
       [](VirtualAttr& t, TVAttr& a) { a.SetOwnerTypeAddr(std::make_unique<TTypeAddr>(t.Now("Число").IDT)); },
       "атрибут может быть создан только в классе", nullptr},
      {"the standard class", nullptr,
       [](VirtualAttr&, TVAttr& a) { a.SetOwnerTypeAddr(std::make_unique<TTypeAddr>(kIdtStandardClass)); },
       "атрибуты можно создавать только в суперклассе и пользовательском классе", nullptr},
      {"the superclass", nullptr,
       [](VirtualAttr&, TVAttr& a) { a.SetOwnerTypeAddr(std::make_unique<TTypeAddr>(kIdtSuperclass)); }, "(no error)",
       nullptr},
      {"outer dynamic list", nullptr,
       [](VirtualAttr&, TVAttr& a) {
         a.Props->Physic = 0x28;
         a.Props->Store = 1;
       },
       "внешний список не может быть динамическим", nullptr},
  };
  for (const ValidateRow& row : rows) {
    // The model is built anew for each row because several changes write straight into it, such as
    // those that replace the functional of Товар.Поставщик.
    Use(kRules);
    std::unique_ptr<TVAttr> attr = row.attr ? Bound(row.attr) : New("Товар", "Товар");
    // The change runs before the log capture starts, so the lines collected come from Validate.
    row.change(*this, *attr);
    TLogCapture log;
    EXPECT_EQ(ErrorOf([&] { attr->Validate(); }), row.error) << row.what;
    std::vector<std::string> warnings;
    // rfind at position 0 tests for a prefix, and lines without it are ignored.
    // "omMetaConstructor: " is 19 characters long, which is what substr cuts off.
    for (const std::string& line : log.Get())
      if (line.rfind("omMetaConstructor: ", 0) == 0) warnings.push_back(line.substr(19));
    // The whole list is compared, so a second warning fails the row just as a missing one does.
    if (row.warning)
      EXPECT_EQ(warnings, std::vector<std::string>{row.warning}) << row.what;
    else
      EXPECT_TRUE(warnings.empty()) << row.what << ": " << (warnings.empty() ? "" : warnings.front());
  }
}

}  // namespace
}  // namespace kx::testing
