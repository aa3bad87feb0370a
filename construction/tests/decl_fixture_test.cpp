// The declaration fixture builder: what a few lines describe is what the declaration holds, a sound
// description passes the consistency check and the keeper layout, damage shows in the check, and a
// description that cannot be built names its line.
#include "construction/tests/decl_fixture.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "construction/memory_decl_keeper.h"
#include "construction/tests/constructor_test_support.h"
#include "functionals/functionals_library.h"
#include "objmodel/attrs.h"
#include "objmodel/func_manager.h"
#include "objmodel/types.h"
#include "values/kx_image.h"

namespace kx::testing {
namespace {

// The numbers expected in the first test follow from the order of these lines. The standard types
// take IDT 1 to 31, so Персона is 32, Счет 33, Сотрудник 34, Деньги 35 and Старое 36. Type 31
// fills IDA 1 to 4, so the first own attribute of its descendants lands at 5. Adding or moving a
// type, attribute, hole or socket here shifts the numbers checked below.
constexpr const char* kModel =
    "version 14\n"
    "type Персона : \"Стандартный класс\" guid={A} cid=2   # a user class\n"
    "  attr Имя : строка store=1 idv=5 cid=3\n"
    "  attr Телефоны : строка array=3 list interval hidden\n"
    "  socket Имя param in elem=2 priority=4 flags=1 get=Сотрудник.Должность.1\n"
    "  socket Имя get=Персона.Имя.1 set=Сотрудник.Должность\n"
    "type Счет : 31\n"
    "  hole\n"
    "  hole\n"
    "  attr Сумма : Число physic=8\n"
    "type Сотрудник : Персона, Счет\n"
    "  redefine Имя store=2\n"
    "  hole\n"
    "  attr Должность : строка\n"
    "  attr Старый : строка deleted\n"
    "  socket Должность main cid=9 ctx=Персона.Имя.2 ctx2=dangling\n"
    "type Деньги : Число hidden\n"
    "type Старое : 31 deleted kind=4\n";

// Check hands its result back through the second argument, so the count starts at zero here; 0
// means that nothing was reported.
int32_t CheckCount(const TDeclaration& d) {
  int32_t count = 0;
  d.Check(false, count);
  return count;
}

TEST(DeclFixture, BuildsWhatTheLinesDescribe) {
  TDeclFixture f(kModel);
  TDeclaration& d = f.Decl();
  EXPECT_EQ(d.ConstructorVersion, 14);
  // 31 standard types plus the five of the model, the deleted one included.
  ASSERT_EQ(d.Types().GetCount(), 36);

  TType& person = *f.Type("Персона");
  EXPECT_EQ(person.IDT, 32);
  EXPECT_EQ(person.kind, tkClass);
  EXPECT_EQ(person.GUID, "{A}");
  EXPECT_EQ(person.ChangeVersion, 2);
  EXPECT_EQ(TTypeList::First(&person.Ancestors), d.GetType(31));
  for (int32_t ida = 1; ida <= 4; ++ida) EXPECT_EQ(person.Attrs().GetState(ida), amrsInherited) << ida;
  TAttr& name = *f.Attr("Персона.Имя");
  EXPECT_EQ(name.IDA, 5);
  EXPECT_EQ(name.AType, d.Types().GetStringType());
  EXPECT_EQ(name.Store, 1);
  // The value identifier idv=5 is read from the slot of the attribute map, not from the attribute
  // object.
  EXPECT_EQ(person.Attrs().GetOrder(5), 5);
  EXPECT_EQ(name.ChangeVersion, 3);
  TAttr& phones = *f.Attr("Персона.Телефоны");
  EXPECT_TRUE(phones.IsArray());
  EXPECT_TRUE(phones.IsList());
  EXPECT_TRUE(phones.IsInterval());
  EXPECT_EQ(phones.ElementCount, 3);
  EXPECT_TRUE(phones.isHidden);

  TType& employee = *f.Type("Сотрудник");
  EXPECT_EQ(employee.Ancestors.GetCount(), 2);
  // Slots 1-6 from "Персона", slot 7 from "Счет" (whose 5 and 6 are holes); then the own ones.
  EXPECT_EQ(employee.Attrs().GetSourceIDT(6), 32);
  // The map of Персона ends at IDA 6, so slot 7 can only come from the second ancestor. Сумма sits
  // at 7 there because the two holes take 5 and 6.
  EXPECT_EQ(employee.Attrs().GetState(7), amrsInherited);
  EXPECT_EQ(employee.Attrs().GetSourceIDT(7), 33);
  EXPECT_EQ(employee.GetAttr(7)->Physic, 8);
  // A redefinition stays in the inherited slot: IDA 5 is kept, but the slot now holds a separate
  // object, so store=2 changes the copy while the attribute of Персона still has 1. The socket
  // slots of the copy stay inherited.
  EXPECT_EQ(employee.Attrs().GetState(5), amrsRedefined);
  EXPECT_NE(employee.GetAttr(5), &name);
  EXPECT_EQ(employee.GetAttr(5)->Store, 2);
  EXPECT_EQ(employee.GetAttr(5)->Sockets().GetState(1), srsInherited);
  // The merged map of both ancestors has 7 slots, so the hole takes 8 and Должность follows at 9.
  EXPECT_TRUE(employee.Attrs().IsHole(8));
  EXPECT_EQ(f.Attr("Сотрудник.Должность")->IDA, 9);
  EXPECT_TRUE(f.Attr("Сотрудник.Старый")->Deleted);
  EXPECT_TRUE(f.Type("Деньги")->isHidden);
  // Деньги gives no kind and takes the one of Число; Старое below overrides the kind of type 31
  // with kind=4.
  EXPECT_EQ(f.Type("Деньги")->kind, tkScalar);
  EXPECT_TRUE(f.Type("Старое")->Deleted);
  EXPECT_EQ(f.Type("Старое")->kind, tkStructure);
  EXPECT_EQ(f.Type("36"), f.Type("Старое"));

  TSocket& first = *f.Socket("Персона.Имя.1");
  EXPECT_EQ(first.Kind, skParam);
  EXPECT_EQ(first.Vector, svIn);
  EXPECT_EQ(first.Elem, 2);
  EXPECT_EQ(first.Priority, 4);
  // The flags of a socket live in its slot of the socket map, so they are read by IDS from the
  // attribute and not from the socket.
  EXPECT_EQ(name.Sockets().GetFlags(1), 1);
  TSocket& target = *f.Socket("Сотрудник.Должность.1");
  EXPECT_EQ(first.GetA, f.Attr("Сотрудник.Должность"));  // a link to what is declared later
  EXPECT_EQ(first.GetS, &target);
  TSocket& second = *f.Socket("Персона.Имя.2");
  EXPECT_EQ(second.GetS, &first);
  // A link written as TYPE.ATTR sets the attribute and leaves the socket null, which the next line
  // checks.
  EXPECT_EQ(second.SetA, f.Attr("Сотрудник.Должность"));
  EXPECT_EQ(second.SetS, nullptr);
  EXPECT_EQ(target.Kind, skMain);
  EXPECT_EQ(target.ChangeVersion, 9);
  EXPECT_EQ(target.GetCtxS, &second);
  ASSERT_NE(target.GetCtxS2, nullptr);  // dangling: outside the declaration
  EXPECT_EQ(target.GetCtxS2->GetDeclaration(), nullptr);
  // The dangling attribute has a UID, but looking that UID up must not lead back to it; this is
  // how a link out of the declaration can be told from a sound one.
  EXPECT_NE(d.GetEntity(target.GetCtxA2->UID), target.GetCtxA2);
}

// Saves a sound declaration through the keeper and checks the loaded copy again, so that a layout
// which loses a slot, hole or identifier shows up. The copy is searched by number: Персона is 32
// and Сотрудник 33, with the hole at IDA 6 and Должность at 7.
TEST(DeclFixture, ASoundDescriptionPassesTheCheckAndTheKeeperLayout) {
  TDeclFixture f(
      "type Персона : 31\n"
      "  attr Имя : строка store=1 idv=5\n"
      "  socket Имя param\n"
      "type Сотрудник : Персона\n"
      "  hole\n"
      "  attr Должность : строка\n");
  EXPECT_EQ(CheckCount(f.Decl()), 0);
  TMemoryDeclKeeper keeper;
  keeper.Save(f.Decl());
  std::unique_ptr<TDeclaration> back = keeper.Load();
  EXPECT_EQ(CheckCount(*back), 0);
  const TType& employee = *back->GetType(33);
  EXPECT_EQ(ToUtf8(employee.GetAttr(7)->Name), "Должность");
  EXPECT_TRUE(employee.Attrs().IsHole(6));
  EXPECT_EQ(back->GetType(32)->Attrs().GetOrder(5), 5);
  EXPECT_EQ(back->GetType(32)->GetAttr(5)->Sockets().GetSocket(1)->Kind, skParam);
  EXPECT_EQ(employee.Attrs().GetState(5), amrsInherited);
}

// The model is sound by itself, as the empty first row proves, so a count above zero comes from
// the damage line appended to it. The last row applies two damages to different entities and
// expects their findings to add up to 2.
TEST(DeclFixture, DamageShowsInTheConsistencyCheck) {
  const char* model =
      "type Персона : 31\n"
      "  attr Имя : строка\n"
      "  socket Имя\n"
      "  socket Имя\n";
  const struct {
    const char* Damage;
    int32_t Count;
  } cases[] = {
      {"", 0},
      {"bad-idt Персона 40", 1},
      {"bad-ida Персона.Имя 9", 1},
      {"bad-ids Персона.Имя.2 1", 1},
      {"lost-attr Персона.Имя", 1},
      {"lost-socket Персона.Имя.1", 1},
      {"bad-ida Персона.Имя 9\nbad-ids Персона.Имя.1 2", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Damage);
    // The damage goes after the model, as lines of the same description; the empty row only adds a
    // blank line, which the builder accepts.
    TDeclFixture f(std::string(model) + c.Damage + "\n");
    EXPECT_EQ(CheckCount(f.Decl()), c.Count);
  }
}

// When the first socket line is read, Персона.Б has no socket yet. The link can therefore be
// resolved only after the later lines, and both ends must point at the very socket objects of the
// declaration.
TEST(DeclFixture, LinksMayFormACycle) {
  TDeclFixture f(
      "type Персона : 31\n"
      "  attr А : строка\n"
      "  attr Б : строка\n"
      "  socket А get=Персона.Б.1\n"
      "  socket Б get=Персона.А.1\n");
  TSocket& a = *f.Socket("Персона.А.1");
  TSocket& b = *f.Socket("Персона.Б.1");
  EXPECT_EQ(a.GetS, &b);
  EXPECT_EQ(b.GetS, &a);
}

TEST(DeclFixture, ADescriptionThatCannotBeBuiltNamesItsLine) {
  const struct {
    const char* Description;
    const char* Line;
  } cases[] = {
      {"attr Имя : строка\n", "line 1"},
      {"type Персона : Нет\n", "line 1"},
      {"type Персона : 31\ntype Персона : 31\n", "line 2"},
      {"type Персона : 31\n  attr Имя строка\n", "line 2"},
      {"type Персона : 31\n  attr Имя : строка size=3\n", "line 2"},
      {"type Персона : 31\n  attr Имя : строка store=x\n", "line 2"},
      {"type Персона : 31\n  redefine Имя\n", "line 2"},
      {"type Персона : 31\n  socket Объект\n", "line 2"},  // inherited, not own
      {"type Персона : 31\n  attr Имя : строка\n  socket Имя get=Персона.Имя.3\n", "line 3"},
      {"type Персона : 31\nbad-ida Персона.Нет 3\n", "line 2"},
      {"version\n", "line 1"},
      {"frobnicate\n", "line 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Description);
    try {
      TDeclFixture f(c.Description);
      // Without this a description that builds without complaint would pass the test unnoticed.
      ADD_FAILURE() << "built";
    } catch (const std::invalid_argument& e) {
      // rfind from position 0 can match only at the very start, so the message has to begin with
      // the line number.
      EXPECT_EQ(std::string(e.what()).rfind(c.Line, 0), 0u) << e.what();
    }
  }
}

// Types, ancestors and attributes described once, built by hand and through the constructor: the user
// types are the same, number for number.
TEST(DeclFixtureThroughConstructor, BuildsTheSameDeclarationsOfUserTypes) {
  // Only types, ancestors, attributes and GUIDs appear here, because the constructor cannot make
  // holes from a hole line. Персона refers to itself through Начальник, so the type must already
  // be known while its own attributes are added.
  constexpr const char* kBoth =
      "type Персона : 31 guid={A1B2C3D4-0000-0000-0000-000000000001}\n"
      "  attr Имя : строка store=1\n"
      "  attr Телефоны : строка array=3\n"
      "  attr Заметки : строка list\n"
      "  attr Начальник : Персона physic=8 guid={A1B2C3D4-0000-0000-0000-000000000002}\n"
      "type Счет : 31\n"
      "  attr Сумма : Число\n"
      "type Сотрудник : Персона\n"
      "  attr Должность : строка\n";
  // The constructor path needs the functionals in place first. The registry is one shared
  // instance, so it is cleared, filled with the standard classes and bound before
  // BuildThroughConstructor runs, and cleared again at the end.
  TConstructionUnits units;
  InitImageUnit();
  TFuncManager& registry = TFuncManager::Instance();
  registry.Clear();
  registry.RegisterStandardClasses();
  BindFunctionalsMembers(registry);
  std::unique_ptr<TDeclaration> byHand = BuildDeclaration(kBoth);
  std::unique_ptr<TDeclaration> made = BuildThroughConstructor(kBoth);
  ASSERT_EQ(made->Types().GetCount(), byHand->Types().GetCount());
  // The two declarations own separate type objects, so attribute types are compared by name; a
  // missing type becomes "-" and equals only another missing one.
  auto typeName = [](const TType* t) { return t ? t->name : std::string("-"); };
  for (int32_t idt = 1; idt <= byHand->Types().GetCount(); ++idt) {
    const TType& a = *byHand->GetType(idt);
    const TType& b = *made->GetType(idt);
    SCOPED_TRACE(ToUtf8(a.name));
    EXPECT_EQ(b.name, a.name);
    EXPECT_EQ(b.kind, a.kind);
    if (idt <= 31) continue;  // the constructor links the standard classes with relations of its own
    EXPECT_EQ(b.GUID, a.GUID);
    ASSERT_EQ(b.Ancestors.GetCount(), a.Ancestors.GetCount());
    for (int32_t n = 1; n <= a.Ancestors.GetCount(); ++n) EXPECT_EQ(b.Ancestors.GetItem(n)->IDT, a.Ancestors.GetItem(n)->IDT);
    ASSERT_EQ(b.Attrs().GetCount(), a.Attrs().GetCount());
    // The standard attributes come from each one's own standard tree.
    for (int32_t ida = 5; ida <= a.Attrs().GetCount(); ++ida) {
      SCOPED_TRACE(ida);
      const TAttr* x = a.GetAttr(ida);
      const TAttr* y = b.GetAttr(ida);
      // Both maps must have an attribute at the same IDA or both lack one; only then may the loop
      // skip a null slot without hiding a difference.
      ASSERT_EQ(x == nullptr, y == nullptr);
      if (!x) continue;
      EXPECT_EQ(y->Name, x->Name);
      EXPECT_EQ(y->Physic, x->Physic);
      EXPECT_EQ(y->ElementCount, x->ElementCount);
      EXPECT_EQ(y->Store, x->Store);
      EXPECT_EQ(y->GUID, x->GUID);
      EXPECT_EQ(typeName(y->AType), typeName(x->AType));
      EXPECT_EQ(b.Attrs().GetState(ida), a.Attrs().GetState(ida));
    }
  }
  EXPECT_EQ(CheckCount(*made), 0);
  // Relations come through the constructor with both ends joined.
  std::unique_ptr<TDeclaration> related = BuildThroughConstructor(std::string(kBoth) +
                                                                  "relate Сотрудник.Отдел : Счет.Сотрудники kind=1\n");
  const TType& employee = *related->Types().FindByName("Сотрудник"_cp);
  const TAttr* department = employee.FindAttrByName("Отдел"_cp);
  ASSERT_NE(department, nullptr);
  const TAttr* staff = related->Types().FindByName("Счет"_cp)->FindAttrByName("Сотрудники"_cp);
  ASSERT_NE(staff, nullptr);
  // The ends cross: Отдел in Сотрудник holds Счет objects, and Сотрудники in Счет holds Сотрудник
  // objects as a list. The equal change versions below show that both ends belong to one change.
  EXPECT_EQ(department->AType, staff->GetDeclaration()->Types().FindByName("Счет"_cp));
  EXPECT_EQ(staff->AType, &employee);
  EXPECT_TRUE(staff->IsList());
  EXPECT_EQ(department->ChangeVersion, staff->ChangeVersion);
  // What the constructor cannot make is named.
  EXPECT_THROW(BuildThroughConstructor("type Т : 31\n  hole\n"), std::invalid_argument);
  registry.Clear();
  DoneImageUnit();
}

}  // namespace
}  // namespace kx::testing
