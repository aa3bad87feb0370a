// The constructor's operations on types: classes created with their system links, the refusals of
// adding and removing ancestors, the renumbering an added ancestor causes, primary attributes, narrowing
// "Объект" and the command predicates.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "construction/meta_constructor.h"
#include "construction/struct_alteration.h"
#include "construction/tests/constructor_test_support.h"
#include "construction/tests/decl_fixture.h"
#include "construction/tests/error_utf8.h"
#include "construction/virtual_meta.h"
#include "functionals/functionals_library.h"
#include "objmodel/attrs.h"
#include "objmodel/declaration.h"
#include "objmodel/func_manager.h"
#include "objmodel/meta_obj.h"
#include "objmodel/tests/test_declaration.h"
#include "objmodel/types.h"

namespace kx::testing {
namespace {

// Лист and Ствол number their own attributes alike: adding Лист as an ancestor of Ствол makes
// Ствол's attributes (and its child's) move. Корень declares Общее, which Ветвь1 and Ветвь2 share.
constexpr const char* kTypeOpsModel =
    "type Лист : 31 cid=5\n"                 // 32
    "  attr Цвет : строка idv=5\n"
    "  attr Вес : Число idv=6\n"
    "type Ствол : 31\n"                      // 33
    "  attr Высота : Число idv=5\n"
    "  attr Кора : строка idv=6\n"
    "type Сук : Ствол\n"                     // 34
    "  attr Длина : Число idv=7\n"
    "type Корень : 31\n"                     // 35
    "  attr Общее : строка idv=5\n"
    "type Ветвь1 : Корень\n"                 // 36
    "type Ветвь2 : Корень\n"                 // 37
    "type Простой : 29\n"                    // 38
    "  attr Имя : строка idv=4\n"
    "  attr Список : строка list idv=5\n"
    "  attr Массив : строка array=2 idv=6\n";

// Each test works on a declaration built from kTypeOpsModel through one constructor, with the
// functional registry filled afresh. The standard types take IDT 1 to 31, so the model's own start
// at 32. Refusals are checked twice, by the Can... predicate and by the operation itself inside a
// session that is not applied; successful changes go through Alter and are then read back slot by
// slot with T and NameAt. The registry is shared by the whole process, so the fixture fills it
// before building the model and empties it only after the constructor is gone.
class TypeOperations : public ::testing::Test {
 protected:
  TypeOperations() {
    TFuncManager& registry = TFuncManager::Instance();
    // The registry is a singleton: whatever an earlier test registered would still be there, so it
    // is emptied before the standard classes are registered again.
    registry.Clear();
    registry.RegisterStandardClasses();
    BindFunctionalsMembers(registry);
    fixture = std::make_unique<TDeclFixture>(kTypeOpsModel);
    constructor = std::make_unique<TMetaConstructor>(TMetaConstructorParams::CreateDefault());
    // The constructor works on the fixture's declaration by bare pointer, so the fixture has to
    // outlive it.
    constructor->SetMetaRef(TMetaObjectRef::CreateWithDeclaration(&fixture->Decl(), false, true));
    // Seeds the conglomerate counter from the CIDs in the declaration, so it has to follow
    // SetMetaRef.
    constructor->Alteration().InitCIDCounter();
    constructor->Alteration().AssignOrders = true;  // new records get IDVs (no Idvlock): renumbering allowed
  }
  ~TypeOperations() override {
    // Members are destroyed only after this body has run, so without the explicit reset the
    // constructor would be torn down with the registry already empty.
    constructor.reset();
    TFuncManager::Instance().Clear();
  }
  // Looks the type up anew through the constructor on each call, so a check sees the declaration
  // as it stands after the last session. There is no null check: idt must exist.
  TType& T(int32_t idt) const { return *constructor->GetDeclaration()->GetType(idt); }
  std::string NameAt(int32_t idt, int32_t ida) const {
    const TType& type = T(idt);
    // The order matters: the slot is known to exist before its state is asked for, and the
    // attribute is dereferenced only once it is known to be there. An IDA beyond the map, a hole
    // and a null attribute all give "<hole>".
    if (!type.HasAttrSlot(ida) || type.Attrs().GetState(ida) == amrsHole || !type.GetAttr(ida)) return "<hole>";
    return ToUtf8(type.GetAttr(ida)->Name);
  }

  // Destruction runs in reverse order of declaration: constructor, then the fixture whose
  // declaration it points to, then the units.
  TConstructionUnits units;
  std::unique_ptr<TDeclFixture> fixture;
  std::unique_ptr<TMetaConstructor> constructor;
};

// Each refused pair must give the same text from CanAddAncestor and from AddAncestor, so that a
// command disabled by the predicate and a direct call report the same reason.
TEST_F(TypeOperations, AddAncestorRefusesInRuleOrderAndOtherwisePasses) {
  // The pair 33 and 32 can only be refused for conflicting name attributes if both classes have
  // one: Высота (5) for Ствол and Вес (6) for Лист.
  T(33).PrimaryAttr = T(33).GetAttr(5);
  T(32).PrimaryAttr = T(32).GetAttr(6);
  // The pairs follow from the model: 33 is already the direct ancestor of 34, 38 descends from 29
  // and not from the standard class 31, and 36 is a child of 35, so making it an ancestor of 35
  // would close a circle.
  const struct {
    int32_t idt, ancestor;
    const char* message;
  } cases[] = {
      {33, 4, "предок должен быть классом"},
      {34, 33, "такой предок уже есть"},
      {35, 30, "нельзя наследоваться от суперкласса"},
      {33, 38, "запрещено наследоваться от нестандартного класса"},
      {33, 32, "Конфликт атрибутов-имен классов: класс1=Лист(32) класс2=Ствол(33)"},
      {36, 36, "В качестве предка передан тот же класс"},
      {35, 36, "Попытка зациклить иерархию наследования"},
  };
  for (const auto& c : cases) {
    std::string message;
    EXPECT_FALSE(constructor->CanAddAncestor(c.idt, c.ancestor, &message)) << c.message;
    EXPECT_EQ(ToUtf8(message), c.message);
    constructor->BeginAlteration();
    EXPECT_EQ(ErrorOf([&] { constructor->AddAncestor(c.idt, c.ancestor); }), c.message);
    // Ending with false applies nothing, so the next pair starts from the same declaration.
    constructor->EndAlteration(false);
  }
  std::string message;
  // Ветвь1 and Ветвь2 both have attribute 5 from Корень. It is one attribute with one declarer, so
  // equal numbers are no clash here.
  EXPECT_TRUE(constructor->CanAddAncestor(36, 37, &message)) << ToUtf8(message);
  EXPECT_TRUE(message.empty());
}

// Ствол (and Сук below it) declare 5 and 6 themselves: they move above every map (Сук's 7), one
// family at a time, keeping their IDV; the ancestor's attributes take 5 and 6; IDA 4 stays.
TEST_F(TypeOperations, AnAddedAncestorRenumbersTheTypesOwnAttributesThatClash) {
  // Kept to compare by pointer later: Лист has an attribute at this IDA too, and a comparison by
  // name could not tell whether Ствол's own was replaced.
  const TAttr* superObject = T(33).GetAttr(kIdaSuperObject);
  constructor->Alter([&] { constructor->AddAncestor(33, 32); });
  ASSERT_TRUE(T(33).Ancestors.Contains(&T(32)));
  for (int32_t idt : {33, 34}) {
    SCOPED_TRACE(idt);
    EXPECT_EQ(NameAt(idt, 5), "Цвет");
    EXPECT_EQ(NameAt(idt, 6), "Вес");
    // The highest IDA in the family is Сук's 7, so the first family to move gets 7 + 1 = 8 and the
    // next gets 9: Высота goes from 5 to 8, Кора from 6 to 9, in Ствол and Сук alike.
    EXPECT_EQ(NameAt(idt, 8), "Высота");
    EXPECT_EQ(NameAt(idt, 9), "Кора");
  }
  EXPECT_EQ(NameAt(34, 7), "Длина");
  // GetOrder reads the IDV. Высота was declared with idv=5 and now sits at IDA 8, so slot and IDV
  // no longer agree; Кора likewise has IDV 6 at IDA 9.
  EXPECT_EQ(T(33).Attrs().GetOrder(8), 5);
  EXPECT_EQ(T(33).Attrs().GetOrder(9), 6);
  EXPECT_EQ(T(34).Attrs().GetOrder(8), 5);
  EXPECT_EQ(T(33).GetAttr(kIdaSuperObject), superObject);
  // The ancestor itself is untouched.
  EXPECT_EQ(NameAt(32, 5), "Цвет");
  // Four system attributes plus Цвет and Вес.
  EXPECT_EQ(T(32).Attrs().GetCount(), 6);
}

// Лист and Ствол each declare a form at IDR 1; Сук inherits Ствол's. Adding Лист as Ствол's ancestor
// moves Ствол's form (in Ствол and Сук) above every resource map first, so that Лист's form can be
// inherited at 1; removing Лист again leaves a hole at 1 and Ствол's own form where it went.
TEST_F(TypeOperations, AnAddedAncestorRenumbersAClashingResourceAndRemovingItLeavesAHole) {
  // Puts one resource record into a type's map and returns the resource read back from the slot it
  // got. A base record gets a new resource with the given name; any other state shares the
  // resource passed in, and the name, null in that case, is not touched. The declaring type
  // therefore has to be filled before its heirs.
  auto add = [&](int32_t idt, uint8_t state, const char* name, TResource* inherited) {
    TResourceRec record;
    record.State = state;
    if (state == rrsBase) {
      record.Resource = new TResource(&fixture->Decl());
      record.Resource->name = FromUtf8(name);
    } else {
      record.Resource = inherited;
    }
    return T(idt).Resources().GetResource(T(idt).Resources().Add(record));
  };
  TResource* leafForm = add(32, rrsBase, "ФормаЛ", nullptr);
  TResource* trunkForm = add(33, rrsBase, "ФормаС", nullptr);
  add(34, rrsInherited, nullptr, trunkForm);

  // Each slot of a map as "state:name" ("-" for no resource).
  auto slots = [&](int32_t idt) {
    std::vector<std::string> out;
    const TResources& map = T(idt).Resources();
    // IDRs start at 1 and GetCount includes holes, so a hole in the middle still yields an entry
    // and positions in the result match IDR - 1.
    for (int32_t idr = 1; idr <= map.GetCount(); ++idr) {
      const TResource* r = map.GetState(idr) == rrsHole ? nullptr : map.GetResource(idr);
      out.push_back(std::to_string(map.GetState(idr)) + ":" + (r ? ToUtf8(r->name) : std::string("-")));
    }
    return out;
  };
  // The expected strings are built from the state constants, so they hold whatever numbers those
  // constants have.
  const std::string inherited = std::to_string(rrsInherited), base = std::to_string(rrsBase);
  const std::string hole = std::to_string(rrsHole);
  constructor->Alter([&] { constructor->AddAncestor(33, 32); });
  // Ствол's form was the only one, at 1. The maps of the family end there, so it moves to 2 and
  // slot 1 is free for the inherited one.
  EXPECT_EQ(slots(33), (std::vector<std::string>{inherited + ":ФормаЛ", base + ":ФормаС"}));
  EXPECT_EQ(slots(34), (std::vector<std::string>{inherited + ":ФормаЛ", inherited + ":ФормаС"}));
  EXPECT_EQ(slots(32), (std::vector<std::string>{base + ":ФормаЛ"}));
  // Compared by pointer: Лист must still hold the very resource it declared, not a copy made for
  // the heirs.
  EXPECT_EQ(T(32).Resources().GetResource(1), leafForm);

  constructor->Alter([&] { constructor->RemoveAncestor(33, 32); });
  // Removal does not move ФормаС back to 1. Numbers once given stay, and the freed slot remains in
  // the map as a hole.
  EXPECT_EQ(slots(33), (std::vector<std::string>{hole + ":-", base + ":ФормаС"}));
  EXPECT_EQ(slots(34), (std::vector<std::string>{hole + ":-", inherited + ":ФормаС"}));
}

TEST_F(TypeOperations, AncestorsSharingTheDeclarerMoveNothingAndRemovingGivesTheAttributesBack) {
  // Read before the change, since the point is that the IDV of the shared attribute does not move.
  const int16_t order = T(36).Attrs().GetOrder(5);
  constructor->Alter([&] { constructor->AddAncestor(36, 37); });
  EXPECT_EQ(T(36).Ancestors.GetCount(), 2);
  EXPECT_EQ(NameAt(36, 5), "Общее");
  // Still four system attributes and Общее: the second path to Корень adds no slot.
  EXPECT_EQ(T(36).Attrs().GetCount(), 5);
  EXPECT_EQ(T(36).Attrs().GetOrder(5), order);
  EXPECT_EQ(NameAt(35, 5), "Общее");

  // After the addition above, 36 has the ancestors 35 and 37, so 32 is not among them. 37 has 35
  // alone, and a type may not lose its last ancestor.
  const struct {
    int32_t idt, ancestor;
    const char* message;
  } refusals[] = {{36, 32, "У типа нет такого предка"}, {37, 35, "Запрещено удалять единственного предка"}};
  for (const auto& c : refusals) {
    std::string message;
    EXPECT_FALSE(constructor->CanRemoveAncestor(c.idt, c.ancestor, &message));
    EXPECT_EQ(ToUtf8(message), c.message);
    constructor->BeginAlteration();
    EXPECT_EQ(ErrorOf([&] { constructor->RemoveAncestor(c.idt, c.ancestor); }), c.message);
    constructor->EndAlteration(false);
  }

  // Лист added to Ствол, then removed again: what Ствол had only from Лист stays as its own.
  constructor->Alter([&] { constructor->AddAncestor(33, 32); });
  constructor->Alter([&] { constructor->RemoveAncestor(33, 32); });
  EXPECT_FALSE(T(33).Ancestors.Contains(&T(32)));
  EXPECT_EQ(NameAt(33, 5), "Цвет");
  // Unlike a resource, an attribute that came only from the removed ancestor does not become a
  // hole. Its state turns from inherited to base, and the next check shows it is a separate object
  // from the one in Лист.
  EXPECT_EQ(T(33).Attrs().GetState(5), amrsBase);
  EXPECT_NE(T(33).GetAttr(5), T(32).GetAttr(5));
  // Цвет still occupies 5, so Высота stays at 8 with its IDV 5.
  EXPECT_EQ(NameAt(33, 8), "Высота");
  EXPECT_EQ(T(33).Attrs().GetOrder(8), 5);
}

TEST_F(TypeOperations, AClassUnderTheStandardClassGetsItsExtentAndOneUnderTheClassRootDoesNot) {
  // The extent is an attribute added to the superclass, so this count is the baseline for telling
  // whether a creation made one.
  const int32_t superclassAttrs = T(30).Attrs().GetCount();
  TType* made = nullptr;
  constructor->Alter([&] { made = constructor->CreateTypeObj("Заказ"_cp, tkClass, 31); });
  ASSERT_NE(made, nullptr);
  const int32_t idt = made->IDT;
  EXPECT_TRUE(T(idt).Ancestors.Contains(&T(31)));
  EXPECT_EQ(NameAt(idt, kIdaSuperObject), NameAt(31, kIdaSuperObject));
  // "Объект" holds the class alone.
  ASSERT_EQ(T(idt).GetAttr(kIdaObject)->VTL_LEGAL.GetCount(), 1);
  // Items of VTL_LEGAL are numbered from 1.
  EXPECT_EQ(T(idt).GetAttr(kIdaObject)->VTL_LEGAL.GetItem(1), &T(idt));
  // The extent: a list of the class on the superclass, made in the class's conglomerate.
  ASSERT_EQ(T(30).Attrs().GetCount(), superclassAttrs + 1);
  // A new attribute is appended, so the extent is the slot right after the old last one.
  const TAttr& extent = *T(30).GetAttr(superclassAttrs + 1);
  EXPECT_EQ(extent.AType, &T(idt));
  EXPECT_TRUE(extent.IsList());
  EXPECT_TRUE(constructor->IsRelationAttr(extent));
  // ChangeVersion carries the CID. Equal values on the class, the extent and its socket mean that
  // all three belong to one conglomerate.
  EXPECT_EQ(extent.ChangeVersion, T(idt).ChangeVersion);
  TSocket* main = nullptr;
  // NextSocket takes its cursor by reference, and a null cursor asks for the first matching
  // socket.
  ASSERT_TRUE(extent.NextSocket(main, 1));
  EXPECT_EQ(main->ChangeVersion, T(idt).ChangeVersion);

  TType* plain = nullptr;
  constructor->Alter([&] { plain = constructor->CreateTypeObj("Настройка"_cp, tkClass, 29); });
  ASSERT_NE(plain, nullptr);
  // A class directly under the root 29 adds nothing to the superclass: the count is still the one
  // reached with Заказ.
  EXPECT_EQ(T(30).Attrs().GetCount(), superclassAttrs + 1);
  const int32_t plainIDT = plain->IDT;
  // Both forms of absence are accepted, no slot at all or a slot that is a hole. The slot test
  // comes first so that the state of a missing slot is never read.
  EXPECT_FALSE(T(plainIDT).HasAttrSlot(kIdaSuperObject) && T(plainIDT).Attrs().GetState(kIdaSuperObject) != amrsHole);
  // Below it, no attribute 4 to route an extent through: none is made.
  TType* below = nullptr;
  constructor->Alter([&] { below = constructor->CreateTypeObj("Поднастройка"_cp, tkClass, plainIDT); });
  ASSERT_NE(below, nullptr);
  EXPECT_TRUE(T(below->IDT).Ancestors.Contains(&T(plainIDT)));
  EXPECT_EQ(T(30).Attrs().GetCount(), superclassAttrs + 1);
}

TEST_F(TypeOperations, APrimaryAttributeIsRefusedBeforeAnyChange) {
  // IDA 0 names no attribute. On a user class the call must go through, in contrast to the
  // refusals below.
  constructor->Alter([&] { constructor->AssignPrimaryAttr(T(38), 0); });
  const struct {
    int32_t idt, ida;
    const char* message;
  } cases[] = {
      {31, 4, "Назначение атрибута-имени класса доступно только для пользовательских классов"},
      {38, 5, "Ошибка: попытка сделать список имененем класса."},
      {38, 6, "Ошибка: попытка сделать неатомарный атрибут имененем класса."},
  };
  for (const auto& c : cases) {
    constructor->BeginAlteration();
    EXPECT_EQ(ErrorOf([&] { constructor->AssignPrimaryAttr(T(c.idt), c.ida); }), c.message);
    constructor->EndAlteration(false);
  }
}

// The table sets the special classes against a user class. The superclass 30 takes attributes but
// no successors, the standard class 31 the reverse, and Ствол (33) takes both; only Ствол allows a
// one-to-one relation.
TEST_F(TypeOperations, CommandPredicates) {
  const struct {
    int32_t idt;
    bool successor, attr, internal, one2one, superclass;
  } cases[] = {
      {29, false, false, false, false, false}, {30, false, true, true, false, true},
      {31, true, false, false, false, false},  {33, true, true, true, true, false},
      {4, true, false, false, false, false},   {9, false, false, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.idt);
    const TType& type = T(c.idt);
    EXPECT_EQ(constructor->CanCreateSuccessor(type), c.successor);
    // These eight predicates share one expected column because they must agree for every type in
    // the table. A failure shows the IDT but not which of them differed.
    for (bool answer : {constructor->CanCreateAttr(type), constructor->CanCreateChild(type),
                        constructor->CanCreateChild2(type), constructor->CanCreateSingleRel(type),
                        constructor->CanCreateTransRel(type), constructor->CanCreateEnumRel(type),
                        constructor->CanCreateEmbeddingRel(type), constructor->CanCreateAccordanceRel(type)})
      EXPECT_EQ(answer, c.attr);
    EXPECT_EQ(constructor->CanCreateInternalRel(type), c.internal);
    EXPECT_EQ(constructor->CanCreateOne2OneRel(type), c.one2one);
    EXPECT_EQ(constructor->IsSuperclass(type), c.superclass);
  }
}

// A declaration holding the standard types up to 28, as the standard tree has them before the class
// root is made.
TEST(TypeOperationsClassRoot, TheClassRootGetsTypeDeletedAndObjectAtOneToThreeAndNoSettingsClassYet) {
  TConstructionUnits units;
  TFuncManager& registry = TFuncManager::Instance();
  registry.Clear();
  registry.RegisterStandardClasses();
  BindFunctionalsMembers(registry);
  auto decl = std::make_unique<TDeclaration>();
  decl->BuildingStandard = true;
  // An ancestor is looked up while its heir is being added, so kStandardTypes has to list
  // ancestors first; an Ancestor of 0 means none. Stopping below 29 makes 29 the next free number,
  // the one the class root must get.
  for (const TStandardTypeInfo& info : kStandardTypes)
    if (info.IDT < 29) AddTestType(*decl, info.Name, info.Kind, info.Ancestor ? decl->GetType(info.Ancestor) : nullptr);
  // Gives the declaration a conglomerate to count on from; it has to be set before InitCIDCounter
  // runs.
  decl->GetType(28)->ChangeVersion = 5;
  auto constructor = std::make_unique<TMetaConstructor>(TMetaConstructorParams::CreateDefault());
  constructor->Alteration().SetMetaRef(TMetaObjectRef::CreateWithDeclaration(decl.get(), false, true));
  constructor->Alteration().InitCIDCounter();
  // The session stays open during all the checks, so root and its attributes can be used by
  // pointer until EndAlteration.
  constructor->BeginAlteration();
  TType* root = constructor->CreateTypeObj("Класс"_cp, tkClass, 28);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->IDT, 29);
  const struct {
    int32_t ida;
    const char* name;
    int32_t typeIDT;
    const char* calc;
  } expected[] = {{1, "Тип", 16, ""}, {2, "Удален", 4, "TInFunc_Deleted"}, {3, "Объект", 29, ""}};
  for (const auto& e : expected) {
    SCOPED_TRACE(e.name);
    const TAttr* attr = root->GetAttr(e.ida);
    ASSERT_NE(attr, nullptr);
    EXPECT_EQ(ToUtf8(attr->Name), e.name);
    EXPECT_EQ(attr->AType->IDT, e.typeIDT);
    EXPECT_EQ(attr->ChangeVersion, root->ChangeVersion);
    // An attribute without a calculating function gives null here, which the next line compares as
    // an empty string.
    const TFunctional* calc = attr->GetInFunc(2);
    EXPECT_EQ(calc ? std::string(calc->ClassName()) : std::string(), e.calc);
  }
  EXPECT_TRUE(root->GetAttr(3)->Physic & 0x08);
  // There is no fourth slot: the root itself has no superclass attribute, which is why a class
  // made directly below it gets none.
  EXPECT_EQ(root->Attrs().GetCount(), 3);
  // No superclass yet: no settings class either.
  EXPECT_EQ(ErrorOf([&] { constructor->CreateSettingsClass("Настройки"_cp, true); }), "нет возможности создать настройки");
  constructor->EndAlteration(false);
  // The constructor goes before the registry is emptied, as in ~TypeOperations; decl, declared
  // earlier, outlives it.
  constructor.reset();
  registry.Clear();
}

}  // namespace
}  // namespace kx::testing
