// Structure alteration of types and resource maps: creating types, carrying a changed type property to
// descendant types, and moving, inheriting and emptying resources along inheritance.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "construction/decl_props.h"
#include "construction/props_reduction_settings.h"
#include "construction/struct_alteration.h"
#include "construction/tests/constructor_test_support.h"
#include "construction/tests/decl_fixture.h"
#include "construction/tests/error_utf8.h"
#include "objmodel/declaration.h"
#include "objmodel/meta_obj.h"
#include "platform/tests/temp_folder.h"

namespace kx::testing {
namespace {

// Изделие has a priority descendant, a descendant through another priority ancestor (Смесь, whose
// priority ancestor is Второй) and, below that one, ПодСмесь whose priority ancestor is Смесь.
constexpr const char* kTypeModel =
    "type Изделие : 31 cid=4\n"
    "type Приоритетный : Изделие\n"
    "type Второй : 31\n"
    "type Смесь : Второй, Изделие\n"
    "type ПодСмесь : Смесь\n";

class TypeAlteration : public ::testing::Test {
 protected:
  void Use(const char* description) {
    alteration.SetMetaRef(nullptr);
    fixture = std::make_unique<TDeclFixture>(description);
    alteration.SetMetaRef(TMetaObjectRef::CreateWithDeclaration(&fixture->Decl(), false, true));
    alteration.AlterationDeep = 1;
    alteration.InitCIDCounter();
  }
  TType& Type(const char* name) const { return *fixture->Type(name); }
  void SetPriority(const char* type, const char* ancestor) const { Type(type).PriorAnc = Type(ancestor).IDT; }
  // A resource of the type's map at the next IDR: an owned one named `name`, or `inherited`'s object.
  TResource* AddResource(const char* type, uint8_t state, const char* name, TResource* inherited = nullptr) {
    TResourceRec record;
    record.State = state;
    if (state == rrsBase || state == rrsRedefined) {
      record.Resource = new TResource(&fixture->Decl());
      record.Resource->name = name;
    } else if (state == rrsInherited) {
      record.Resource = inherited;
    }
    const int32_t idr = Type(type).Resources().Add(record);
    return Type(type).Resources().GetResource(idr);
  }

  TempFolder tmp;  // the working folder: no reduction settings file
  TConstructionUnits units;
  std::unique_ptr<TDeclFixture> fixture;
  TMetaStructAlteration alteration;
};

TEST_F(TypeAlteration, ExactnessReachesThePriorityDescendantAndOthersOnlyWhileTheyHadTheOldValue) {
  struct Case {
    const char* title;
    int16_t mixExactness;  // Изделие's is 0 before the change
    int16_t expectedMix;
    int16_t expectedBelowMix;
  };
  const Case cases[] = {
      {"the other descendant still had the old value", 0, 5, 5},
      {"a value of its own stays, and the walk stops there", 3, 3, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    Use(kTypeModel);
    SetPriority("Приоритетный", "Изделие");
    SetPriority("Смесь", "Второй");
    SetPriority("ПодСмесь", "Смесь");
    Type("Приоритетный").Exactness = 2;
    Type("Смесь").Exactness = c.mixExactness;
    Type("ПодСмесь").Exactness = 9;

    // Equal properties carry nothing, though the priority descendant holds another value.
    TTypeProps props;
    props.LoadFrom(Type("Изделие"));
    alteration.SetTypeProps(Type("Изделие").IDT, props);
    EXPECT_EQ(Type("Приоритетный").Exactness, 2);

    props.Exactness = 5;
    alteration.SetTypeProps(Type("Изделие").IDT, props);
    EXPECT_EQ(Type("Изделие").Exactness, 5);
    EXPECT_EQ(Type("Приоритетный").Exactness, 5);
    EXPECT_EQ(Type("Смесь").Exactness, c.expectedMix);
    EXPECT_EQ(Type("ПодСмесь").Exactness, c.expectedBelowMix);
    EXPECT_EQ(Type("Второй").Exactness, 0);
  }
}

TEST_F(TypeAlteration, InheritTypePropsTakesWhatANewAncestorAlwaysPassesAndCarriesItDown) {
  Use(kTypeModel);
  SetPriority("Смесь", "Второй");
  Type("Изделие").Exactness = 6;
  Type("Второй").Exactness = 1;
  Type("Смесь").Exactness = 1;
  // The built-in second-place mode takes a value only over the ancestor's previous one, which for a
  // newly added ancestor is its current one: a value of the type's own stays.
  alteration.InheritTypeProps(Type("Второй").IDT, Type("Изделие").IDT);
  EXPECT_EQ(Type("Второй").Exactness, 1);
  // A catalogue that always passes the exactness on: it is taken and carried to the descendants.
  alteration.PropMan().MetaType().Exactness->SetMode(1, 1);
  alteration.InheritTypeProps(Type("Второй").IDT, Type("Изделие").IDT);
  EXPECT_EQ(Type("Второй").Exactness, 6);
  EXPECT_EQ(Type("Смесь").Exactness, 6);
  EXPECT_EQ(Type("ПодСмесь").Exactness, 6);
}

TEST_F(TypeAlteration, CreateTypeAppendsATypeWithTheCurrentCID) {
  Use(kTypeModel);
  const int32_t count = fixture->Decl().Types().GetCount();
  TTypeProps props;
  props.Init("Новый"_cp, tkClass, &Type("Изделие"), 3, Type("Изделие").IDT);
  alteration.AlterationDeep = 0;
  EXPECT_EQ(ErrorOf([&] { alteration.CreateType(props); }), ToUtf8(kSessionNotOpen));
  EXPECT_EQ(fixture->Decl().Types().GetCount(), count);
  alteration.AlterationDeep = 1;

  alteration.BeginConglomerate(0);
  std::unique_ptr<TTypeAddr> address = alteration.CreateTypeAddr(props);
  alteration.EndConglomerate();
  ASSERT_NE(address, nullptr);
  EXPECT_EQ(address->IDT, count + 1);
  TType& made = *fixture->Decl().GetType(count + 1);
  EXPECT_EQ(made.IDT, count + 1);
  EXPECT_EQ(ToUtf8(made.name), "Новый");
  EXPECT_EQ(made.Exactness, 3);
  EXPECT_TRUE(made.Ancestors.Contains(&Type("Изделие")));
  EXPECT_EQ(made.ChangeVersion, alteration.LastCID);
  EXPECT_EQ(fixture->Decl().GetEntity(made.UID), &made);
  EXPECT_EQ(&alteration.GetTypes(), &fixture->Decl().Types());
}

// Верх → Середина → Низ, and a diamond Левый, Правый → Ромб below Верх.
constexpr const char* kResourceModel =
    "type Верх : 31\n"
    "type Середина : Верх\n"
    "type Низ : Середина\n"
    "type Левый : Верх\n"
    "type Правый : Верх\n"
    "type Ромб : Левый, Правый\n"
    "type Чужой : 31\n";

TEST_F(TypeAlteration, MovingAHeldResourceRenumbersItInTheTypeAndItsDescendants) {
  Use(kResourceModel);
  // Верх has a hole at 1; Середина declares Форма there and Низ inherits it.
  AddResource("Верх", rrsHole, nullptr);
  TResource* form = AddResource("Середина", rrsBase, "Форма");
  AddResource("Низ", rrsInherited, nullptr, form);
  Type("Середина").FormList = form;
  const int32_t uid = form->UID;

  alteration.MoveResource(Type("Верх"), 1, 3);

  EXPECT_EQ(Type("Верх").Resources().GetCount(), 1);
  TResources& middle = Type("Середина").Resources();
  ASSERT_EQ(middle.GetCount(), 3);
  EXPECT_EQ(middle.GetState(1), rrsHole);
  EXPECT_EQ(middle.GetState(2), rrsHole);
  EXPECT_EQ(middle.GetState(3), rrsBase);
  EXPECT_EQ(middle.GetResource(3), form);
  EXPECT_EQ(form->IDF, 3);
  EXPECT_EQ(form->UID, uid);
  TResources& below = Type("Низ").Resources();
  ASSERT_EQ(below.GetCount(), 3);
  EXPECT_EQ(below.GetState(1), rrsHole);
  EXPECT_EQ(below.GetState(3), rrsInherited);
  EXPECT_EQ(below.GetResource(3), form);
  EXPECT_EQ(Type("Середина").FormList, form);
}

TEST_F(TypeAlteration, AMovedResourceTakesTheRedefinedCopiesBelowWithIt) {
  Use(kResourceModel);
  TResource* form = AddResource("Верх", rrsBase, "Форма");
  AddResource("Середина", rrsInherited, nullptr, form);
  TResource* copy = AddResource("Низ", rrsRedefined, "Своя форма");
  AddResource("Левый", rrsInherited, nullptr, form);

  alteration.MoveResource(Type("Верх"), 1, 2);

  EXPECT_EQ(Type("Верх").Resources().GetResource(2), form);
  EXPECT_EQ(Type("Середина").Resources().GetState(1), rrsHole);
  EXPECT_EQ(Type("Середина").Resources().GetResource(2), form);
  EXPECT_EQ(Type("Низ").Resources().GetState(1), rrsHole);
  EXPECT_EQ(Type("Низ").Resources().GetState(2), rrsRedefined);
  EXPECT_EQ(Type("Низ").Resources().GetResource(2), copy);
  EXPECT_EQ(Type("Левый").Resources().GetResource(2), form);
  EXPECT_EQ(Type("Правый").Resources().GetResource(2), form);
  // Ромб meets the moved resource through two ancestors: it gets a copy of its own.
  EXPECT_EQ(Type("Ромб").Resources().GetState(1), rrsHole);
  EXPECT_EQ(Type("Ромб").Resources().GetState(2), rrsRedefined);
  EXPECT_EQ(Type("Ромб").Resources().GetResource(2)->name, "Форма");
}

TEST_F(TypeAlteration, InheritingResourcesMakesCopiesForTwoProvidersAndRefusesAnOwnBaseResource) {
  Use(kResourceModel);
  TResource* form = AddResource("Верх", rrsBase, "Форма");
  AddResource("Левый", rrsInherited, nullptr, form);
  AddResource("Правый", rrsInherited, nullptr, form);
  AddResource("Ромб", rrsInherited, nullptr, form);
  alteration.InheritResourceDown(1, Type("Левый"), Type("Ромб"));
  TResources& diamond = Type("Ромб").Resources();
  EXPECT_EQ(diamond.GetState(1), rrsRedefined);
  ASSERT_NE(diamond.GetResource(1), form);
  EXPECT_EQ(diamond.GetResource(1)->name, "Форма");
  EXPECT_NE(diamond.GetResource(1)->UID, form->UID);

  // A type that declares its own resource at that number, given the ancestor without renumbering.
  AddResource("Чужой", rrsBase, "Своя");
  Type("Чужой").Ancestors.Add(&Type("Верх"));
  EXPECT_EQ(ErrorOf([&] { alteration.InheritResourceDown(1, Type("Верх"), Type("Чужой")); }),
            "недопустимая ситуация для ресурсов");
  EXPECT_EQ(Type("Чужой").Resources().GetResource(1)->name, "Своя");

  // A resource of the type's own already at the target number.
  TResource* second = AddResource("Верх", rrsBase, "Вторая");
  EXPECT_EQ(ErrorOf([&] { alteration.MoveResource(Type("Верх"), 1, 2); }), "недопустимая ситуация для ресурсов");
  EXPECT_EQ(Type("Верх").Resources().GetResource(1), form);
  EXPECT_EQ(Type("Верх").Resources().GetResource(2), second);
}

TEST_F(TypeAlteration, EmptyingAResourceDownLeavesHolesAndNoFormOnAFreedResource) {
  Use(kResourceModel);
  TResource* form = AddResource("Верх", rrsBase, "Форма");
  AddResource("Середина", rrsInherited, nullptr, form);
  AddResource("Низ", rrsRedefined, "Своя");
  Type("Низ").FormCreate = Type("Низ").Resources().GetResource(1);
  Type("Верх").FormList = form;
  alteration.EmptyResourceDown(Type("Середина"), 1);
  EXPECT_EQ(Type("Верх").Resources().GetResource(1), form);
  EXPECT_EQ(Type("Середина").Resources().GetState(1), rrsHole);
  EXPECT_EQ(Type("Низ").Resources().GetState(1), rrsHole);
  EXPECT_EQ(Type("Низ").FormCreate, nullptr);
  alteration.EmptyResourceDown(Type("Верх"), 1);
  EXPECT_EQ(Type("Верх").Resources().GetState(1), rrsHole);
  EXPECT_EQ(Type("Верх").FormList, nullptr);
  EXPECT_EQ(Type("Левый").Resources().GetCount(), 0);
}

}  // namespace
}  // namespace kx::testing
