// The standard type tree built by the constructor, the system entities made where missing (found by
// their GUIDs), the GUID setters, and type plugins creating their types with the real constructor.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "construction/meta_constructor.h"
#include "construction/virtual_meta.h"
#include "construction/tests/constructor_test_support.h"
#include "construction/tests/error_utf8.h"
#include "engine/dobj_trash.h"
#include "foundation/tests/log_capture.h"
#include "functionals/functionals_library.h"
#include "objmodel/attrs.h"
#include "objmodel/declaration.h"
#include "objmodel/func_manager.h"
#include "objmodel/meta_obj.h"
#include "objmodel/type_plugins.h"
#include "objmodel/types.h"
#include "scenario/image_type_plugin.h"
#include "values/kx_image.h"

namespace kx::testing {
namespace {

// What the recording plugin saw.
std::vector<bool> gStandardTreePluginRuns;
// Makes the recording plugin throw, but only on a run that may create types. The fixture's
// constructor sets it back to false, so a test that turns it on does not affect the next one.
bool gStandardTreePluginFails = false;

// Tests register this as a class, not as an object they hold, so what it records goes into the
// namespace variables above, where a test can read it.
class TRecordingTypePlugin : public TCustomTypePlugin {
  KX_CLASS(TRecordingTypePlugin, TCustomTypePlugin)
 public:
  void BindType(TOMMetaConstructor&, bool noCreate) override {
    // Recorded before the possible throw, so a failing run leaves its entry too.
    gStandardTreePluginRuns.push_back(noCreate);
    if (gStandardTreePluginFails && !noCreate) throw std::runtime_error("plugin failed");
  }
};

// Gives each test an empty constructor over a freshly filled function registry. A test calls
// StartStandard first, because Decl() dereferences the declaration that it installs.
class StandardTree : public ::testing::Test {
 protected:
  StandardTree() {
    InitImageUnit();  // the icons of the standard types are images
    TFuncManager& registry = TFuncManager::Instance();
    // The registry is one instance for the whole process, so it is emptied before the standard
    // classes and the functionals' members are entered again.
    registry.Clear();
    registry.RegisterStandardClasses();
    BindFunctionalsMembers(registry);
    gStandardTreePluginRuns.clear();
    gStandardTreePluginFails = false;
    // Made last, once images and registry are ready. The two flags are those the start
    // constructor's maker fills from Idvlock and IdvSavePosition, so here the first is off and the
    // second on.
    constructor = std::make_unique<TMetaConstructor>(std::make_unique<TMetaConstructorParams>(false, true));
  }
  ~StandardTree() override {
    // Members are destroyed only after this body has run. Without the explicit reset the
    // constructor and its declaration would outlive the registry's contents and the image unit.
    constructor.reset();
    TFuncManager::Instance().Clear();
    DoneImageUnit();
  }
  // The constructor over a new standard declaration.
  void StartStandard() {
    std::unique_ptr<TDeclaration> standard = constructor->CreateStandardDeclaration();
    // release() gives up the local ownership, so from here the declaration belongs to the
    // reference that the constructor receives.
    constructor->SetMetaRef(TMetaObjectRef::CreateWithDeclaration(standard.release(), true, true));
    constructor->Alteration().InitCIDCounter();
  }
  // Asks the constructor on each call instead of keeping a pointer, so a test sees the declaration
  // that is current after an alteration or a rollback.
  TDeclaration& Decl() const { return *constructor->GetDeclaration(); }
  // IDTs run from 1 up to and including GetCount(). A deleted type still has its number in that
  // range, so the count alone would not show that a type is gone; each type that is not deleted
  // adds 1.
  int32_t LiveTypes() const {
    int32_t n = 0;
    for (int32_t idt = 1; idt <= Decl().Types().GetCount(); ++idt) n += !Decl().GetType(idt)->Deleted;
    return n;
  }

  // Declared before the constructor, so the units are set up earlier and destroyed later than it.
  TConstructionUnits units;
  std::unique_ptr<TMetaConstructor> constructor;
};

TEST_F(StandardTree, TheNewDeclarationHoldsTheThirtyOneStandardTypes) {
  StartStandard();
  const TDeclaration& d = Decl();
  EXPECT_EQ(d.ConstructorVersion, 15);
  EXPECT_FALSE(d.BuildingStandard);
  // An assertion that ends the test, since the loop below dereferences the type of each table row.
  // Together with the next check it shows that all 31 numbers are taken and none is deleted.
  ASSERT_EQ(d.Types().GetCount(), 31);
  EXPECT_EQ(LiveTypes(), 31);
  for (const TStandardTypeInfo& info : kStandardTypes) {
    SCOPED_TRACE(info.IDT);
    const TType& type = *d.GetType(info.IDT);
    EXPECT_EQ(type.IDT, info.IDT);
    EXPECT_EQ(type.name, info.Name);
    EXPECT_EQ(type.kind, info.Kind);
    EXPECT_EQ(type.Exactness, info.Exactness);
    // An ancestor number of 0 in the table marks a type without ancestors; the others have exactly
    // one, read as item 1 because the list counts from 1.
    if (info.Ancestor == 0) {
      EXPECT_EQ(type.Ancestors.GetCount(), 0);
    } else {
      ASSERT_EQ(type.Ancestors.GetCount(), 1);
      EXPECT_EQ(type.Ancestors.GetItem(1)->IDT, info.Ancestor);
    }
    EXPECT_NE(type.GetIcon(), nullptr);
  }
  const TType& root = *d.GetType(29);
  const char* names[] = {"Тип", "Удален", "Объект"};
  // IDAs count from 1 and the array from 0, so IDA 3 is compared with names[2], "Объект".
  for (int32_t ida = 1; ida <= 3; ++ida) {
    ASSERT_NE(root.GetAttr(ida), nullptr);
    EXPECT_EQ(ToUtf8(root.GetAttr(ida)->Name), names[ida - 1]);
  }
  // The standard class reaches the superclass through its superobject relation.
  const TType& standard = *d.GetType(31);
  const TAttr* superObject = standard.GetAttr(4);
  ASSERT_NE(superObject, nullptr);
  EXPECT_EQ(ToUtf8(superObject->Name), "суперобъект");
  EXPECT_EQ(superObject->AType, d.GetType(30));
  // A result of 0 would mean that the relation has no opposite attribute.
  EXPECT_NE(constructor->GetOppositeIDA(standard, 4), 0);
  // No session is left open and the temporary constructor is gone with its reference.
  EXPECT_EQ(constructor->Alteration().AlterationDeep, 0);
}

TEST_F(StandardTree, MissingSystemEntitiesAreMadeInOneSession) {
  StartStandard();
  TypePluginClasses().Register<TRecordingTypePlugin>();
  const int32_t version = Decl().MetaVersion;
  constructor->EnsureSystemEntities();
  const TDeclaration& d = Decl();
  // A rise of exactly one shows that all the entities were made in a single session; a session for
  // each would have raised the version further.
  EXPECT_EQ(d.MetaVersion, version + 1);
  const TType* users = d.Types().FindByGUID(kUsersTypeGUID);
  ASSERT_NE(users, nullptr);
  EXPECT_EQ(users->name, "_____Users");
  EXPECT_EQ(users->kind, tkClass);
  EXPECT_TRUE(users->InheritsFrom(d.GetType(31)));
  const TType* localVars = d.Types().FindByGUID(kLocalVarsTypeGUID);
  ASSERT_NE(localVars, nullptr);
  EXPECT_EQ(ToUtf8(localVars->name), "Локальные переменные");
  const TType* external = d.Types().FindByGUID(kExternalValueTypeGUID);
  ASSERT_NE(external, nullptr);
  EXPECT_EQ(ToUtf8(external->name), "Внешние данные");
  ASSERT_EQ(external->Ancestors.GetCount(), 1);
  EXPECT_EQ(external->Ancestors.GetItem(1)->IDT, 2);

  const TType& superclass = *d.GetType(30);
  const struct {
    const TType* owner;
    std::string_view guid;
    const char* name;
    uint8_t physic;
    const TType* valueType;
    uint8_t store;
  } attrs[] = {
      {users, kUserNameAttrGUID, "_____name", 0x00, d.GetType(10), 0},
      {users, kUserPasswordAttrGUID, "_____password", 0x00, d.GetType(10), 0},
      {users, kUserDesktopsAttrGUID, "_____desktops", 0x00, d.GetType(10), 0},
      {&superclass, kDObjTrashAttrGUID, "_____dobjtrash", 0x28, d.GetType(29), 0},
      {&superclass, kDataVersionAttrGUID, "Версия данных", 0x00, d.GetType(14), 0},
      {&superclass, kCurrentUserAttrGUID, "текущий пользователь", 0x08, users, 2},
  };
  // Each row is looked up by GUID on its owner, and the name is checked only afterwards, so a
  // wrong name and a missing GUID fail separately.
  for (const auto& a : attrs) {
    SCOPED_TRACE(a.name);
    const TAttr* attr = a.owner->FindAttrByGUID(a.guid);
    ASSERT_NE(attr, nullptr);
    EXPECT_EQ(ToUtf8(attr->Name), a.name);
    EXPECT_EQ(attr->Physic, a.physic);
    EXPECT_EQ(attr->AType, a.valueType);
    EXPECT_EQ(attr->Store, a.store);
  }
  // Checked apart from the table because this attribute is a relation, with a kind, a multiplicity
  // and a direction to verify as well.
  const TAttr* link = users->FindAttrByGUID(kUserLocalVarsAttrGUID);
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(link->Name, "_____localvars");
  EXPECT_EQ(link->AType, localVars);
  EXPECT_EQ(constructor->GetRelKind(*link), rkEmbedding);
  EXPECT_EQ(constructor->GetMultiplicity(*link), 1);
  EXPECT_FALSE(constructor->IsBackwardAttr(*link));
  // The plugins ran with creation allowed (then forbidden at the session's recalculation).
  ASSERT_FALSE(gStandardTreePluginRuns.empty());
  EXPECT_FALSE(gStandardTreePluginRuns.front());

  // All there: no session, and the plugins still run with creation allowed.
  gStandardTreePluginRuns.clear();
  const int32_t types = d.Types().GetCount();
  constructor->EnsureSystemEntities();
  EXPECT_EQ(Decl().MetaVersion, version + 1);
  EXPECT_EQ(Decl().Types().GetCount(), types);
  // Exactly one entry: the recalculation run with creation forbidden is absent because no session
  // was opened.
  EXPECT_EQ(gStandardTreePluginRuns, std::vector<bool>{false});
}

TEST_F(StandardTree, EntitiesAreFoundByGUIDAndMadeAgainWhenDeletedOrWithoutIt) {
  StartStandard();
  constructor->EnsureSystemEntities();
  const int32_t types = Decl().Types().GetCount();
  int32_t usersIDT = Decl().Types().FindByGUID(kUsersTypeGUID)->IDT;
  // A renamed users class is still the users class.
  constructor->Alter([&] {
    auto type = TVType::CreateForIDT(constructor.get(), true, usersIDT);
    type->Props->name = "Пользователи"_cp;
    type->Apply();
  });
  constructor->EnsureSystemEntities();
  EXPECT_EQ(Decl().Types().GetCount(), types);
  EXPECT_EQ(Decl().Types().FindByGUID(kUsersTypeGUID)->IDT, usersIDT);

  // The local variables class deleted, the password attribute without its GUID: both made again.
  const int32_t localVarsIDT = Decl().Types().FindByGUID(kLocalVarsTypeGUID)->IDT;
  // The numbers are kept rather than pointers, as they are compared after further alterations.
  const int32_t passwordIDA = Decl().GetType(usersIDT)->FindAttrByGUID(kUserPasswordAttrGUID)->IDA;
  constructor->Alter([&] {
    constructor->DeleteType(localVarsIDT);
    constructor->SetAttrGUID(usersIDT, passwordIDA, "");
  });
  constructor->EnsureSystemEntities();
  const TType* localVars = Decl().Types().FindByGUID(kLocalVarsTypeGUID);
  ASSERT_NE(localVars, nullptr);
  EXPECT_NE(localVars->IDT, localVarsIDT);
  EXPECT_EQ(ToUtf8(localVars->name), "Локальные переменные");
  const TAttr* password = Decl().GetType(usersIDT)->FindAttrByGUID(kUserPasswordAttrGUID);
  ASSERT_NE(password, nullptr);
  EXPECT_NE(password->IDA, passwordIDA);
  // The old attribute keeps its name: the new one's is made unique.
  EXPECT_EQ(password->Name, "_____password 1");
}

TEST_F(StandardTree, OnlyTheMissingExternalDataTypeIsMade) {
  StartStandard();
  constructor->EnsureSystemEntities();
  const int32_t externalIDT = Decl().Types().FindByGUID(kExternalValueTypeGUID)->IDT;
  // Clearing the GUID leaves the type in place but no longer findable. The next call therefore
  // adds one type, whose IDT is the old count plus 1.
  constructor->Alter([&] { constructor->SetTypeGUID(externalIDT, ""); });
  const int32_t version = Decl().MetaVersion;
  const int32_t types = Decl().Types().GetCount();
  constructor->EnsureSystemEntities();
  EXPECT_EQ(Decl().MetaVersion, version + 1);
  EXPECT_EQ(Decl().Types().GetCount(), types + 1);
  EXPECT_EQ(Decl().Types().FindByGUID(kExternalValueTypeGUID)->IDT, types + 1);
}

TEST_F(StandardTree, AFailureRollsEverythingBack) {
  StartStandard();
  TypePluginClasses().Register<TRecordingTypePlugin>();
  gStandardTreePluginFails = true;
  // The plugin throws on its run with creation allowed. The checks below expect no open session,
  // no users class and the original 31 types.
  EXPECT_THROW(constructor->EnsureSystemEntities(), std::runtime_error);
  EXPECT_EQ(constructor->Alteration().AlterationDeep, 0);
  EXPECT_EQ(Decl().Types().FindByGUID(kUsersTypeGUID), nullptr);
  EXPECT_EQ(Decl().Types().GetCount(), 31);
}

TEST_F(StandardTree, GUIDSettersByName) {
  StartStandard();
  TLogCapture log;
  constructor->Alter([&] {
    // "Структура" resolves to type 28 and "Класс" to type 29, where "Объект" is attribute 3 and
    // "Удален" attribute 2. The two calls with an unknown name do not throw and leave the session
    // usable: the call after them still takes effect.
    constructor->SetTypeGUIDByName("Структура"_cp, "{11111111-2222-3333-4444-555555555555}");
    constructor->SetAttrGUIDByNames("Класс"_cp, "Объект"_cp, "{66666666-2222-3333-4444-555555555555}");
    constructor->SetTypeGUIDByName("Нет такого"_cp, "{77777777-2222-3333-4444-555555555555}");
    constructor->SetAttrGUIDByNames("Класс"_cp, "Нет такого"_cp, "{88888888-2222-3333-4444-555555555555}");
    constructor->SetAttrGUIDByName(29, "Удален"_cp, "{99999999-2222-3333-4444-555555555555}");
  });
  EXPECT_EQ(Decl().GetType(28)->GUID, "{11111111-2222-3333-4444-555555555555}");
  EXPECT_EQ(Decl().GetType(29)->GetAttr(3)->GUID, "{66666666-2222-3333-4444-555555555555}");
  EXPECT_EQ(Decl().GetType(29)->GetAttr(2)->GUID, "{99999999-2222-3333-4444-555555555555}");
  EXPECT_EQ(Decl().Types().FindByGUID("{77777777-2222-3333-4444-555555555555}"), nullptr);
  int32_t missing = 0;
  // Counts lines that begin with the constructor's name and also hold the unknown name. One comes
  // from the type setter and one from the attribute setter, hence 2.
  for (const std::string& line : log.Get()) missing += line.find("omMetaConstructor") == 0 && line.find("Нет такого") != std::string::npos;
  EXPECT_EQ(missing, 2);
}

// The image plugin finds or makes its type below the external data type with the real constructor.
TEST_F(StandardTree, TheImagePluginCreatesItsTypeBelowTheExternalDataType) {
  StartStandard();
  // Registered before the entities are ensured, because that call is what runs the plugins.
  RegisterImageTypePlugin();
  constructor->EnsureSystemEntities();
  const TType* image = Decl().Types().FindByGUID(kImageTypeGUID);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->name, kImageTypeName);
  ASSERT_EQ(image->Ancestors.GetCount(), 1);
  EXPECT_EQ(image->Ancestors.GetItem(1), Decl().Types().FindByGUID(kExternalValueTypeGUID));
  EXPECT_EQ(Decl().Types().ImageType, image);
  // A class as the ancestor is refused before a session opens.
  const int32_t version = Decl().MetaVersion;
  // Type 31 is a class, so it cannot be the ancestor here. The unchanged version afterwards shows
  // that the refusal came before any alteration.
  EXPECT_EQ(ErrorOf([&] {
              TCustomTypePlugin::FindOrCreateType(*constructor, false, Decl().GetType(31),
                                                  "{ABCDEF01-2222-3333-4444-555555555555}", "x");
            }),
            "передок не атомарный тип");
  EXPECT_EQ(Decl().MetaVersion, version);
}

}  // namespace
}  // namespace kx::testing
