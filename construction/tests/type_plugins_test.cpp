// Type plugins run by the constructor, in the registry's order, finding their type by GUID or refusing
// to create it under a wrong ancestor; and the constructor's parameters from the configuration.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "construction/tests/constructor_test_support.h"
#include "construction/tests/error_utf8.h"
#include "foundation/config.h"
#include "foundation/errors.h"

namespace kx::testing {
namespace {

// Registers plugin classes and lets the constructor run them, then checks what they did to the
// declaration, its version, the signals and the lock. The constructor makes the plugin objects
// itself, so they report through globals: the two recorders append to gRuns, while the binding
// plugin reads gAncestorIDT and leaves its result in gFound. The TypePlugins fixture resets these
// globals for each test. A second fixture writes a configuration file and checks the parameters
// read from it, and that the constructor factory exists only while the construction units do.
constexpr const char* kImageGUID = "{6A1F3E52-0C1D-4D7B-9E8A-2B6C0F9D1E11}";

// What the plugins saw, in the order they ran.
std::vector<std::string> gRuns;
TType* gFound = nullptr;
// The ancestor the binding plugin passes: an IDT of the declaration, or 0 for none.
int32_t gAncestorIDT = 2;

// Records only that it ran and whether creation was allowed. It is registered before
// TAlphaTypePlugin although its name sorts after it, so registration order and name order give
// different results.
class TZetaTypePlugin : public TCustomTypePlugin {
  KX_CLASS(TZetaTypePlugin, TCustomTypePlugin)
 public:
  void BindType(TOMMetaConstructor&, bool noCreate) override { gRuns.push_back(noCreate ? "zeta" : "zeta create"); }
};

class TAlphaTypePlugin : public TCustomTypePlugin {
  KX_CLASS(TAlphaTypePlugin, TCustomTypePlugin)
 public:
  void BindType(TOMMetaConstructor&, bool noCreate) override { gRuns.push_back(noCreate ? "alpha" : "alpha create"); }
};

// Binds the image type as the image value type's unit would.
class TBindingTypePlugin : public TCustomTypePlugin {
  KX_CLASS(TBindingTypePlugin, TCustomTypePlugin)
 public:
  // When FindOrCreateType refuses, the exception passes through and gFound keeps its old value;
  // when the type is missing and may not be created, gFound becomes null.
  void BindType(TOMMetaConstructor& constructor, bool noCreate) override {
    TDeclaration& d = *constructor.CurrentDeclaration();
    const TType* ancestor = gAncestorIDT ? d.GetType(gAncestorIDT) : nullptr;
    gFound = FindOrCreateType(constructor, noCreate, ancestor, kImageGUID, "Изображение"_cp);
  }
};

// The globals outlive a test, so each one starts from an empty record and from ancestor 2, the
// atomic root that the binding plugin needs.
class TypePlugins : public ConstructorBench {
 protected:
  TypePlugins() {
    gRuns.clear();
    gFound = nullptr;
    gAncestorIDT = 2;
  }
};

TEST_F(TypePlugins, RunInTheOrderOfTheirClassNames) {
  Load();
  TypePluginClasses().Register<TZetaTypePlugin>();
  TypePluginClasses().Register<TAlphaTypePlugin>();
  constructor->RunTypePlugins(false);
  constructor->BeginAlteration();
  constructor->EndAlteration(true);  // the recalculation runs them with creation forbidden
  // The first two entries come from the direct call with creation allowed, the last two from the
  // end of the session.
  EXPECT_EQ(gRuns, (std::vector<std::string>{"alpha create", "zeta create", "alpha", "zeta"}));

  gRuns.clear();
  MakeConstructor(nullptr);  // no declaration: nothing runs
  constructor->RunTypePlugins(false);
  EXPECT_TRUE(gRuns.empty());
}

// Registering such a class is accepted; it is the run that fails, when the class is used as a
// plugin.
TEST_F(TypePlugins, AClassThatIsNoPluginIsRefused) {
  Load();
  TypePluginClasses().Register<TMetaPath>();
  EXPECT_EQ(ErrorOf([&] { constructor->RunTypePlugins(true); }), "Invalid class typecast");
}

TEST_F(TypePlugins, ATypeFoundByItsGUIDOpensNoSession) {
  // The small model ends at IDT 33, so the added type is 34. Its name differs from the one the
  // plugin passes, which leaves the GUID as the only way to find it.
  Load(std::string(kSmallModel) + "type Картинка : 9 guid=" + kImageGUID + "\n");
  TypePluginClasses().Register<TBindingTypePlugin>();
  const int32_t version = Decl().MetaVersion;
  constructor->RunTypePlugins(false);
  ASSERT_NE(gFound, nullptr);
  EXPECT_EQ(gFound, &Type(34));  // found by GUID whatever its name
  // Creation was allowed here, so an unchanged version and no signals show that the search comes
  // before any session is opened.
  EXPECT_EQ(Decl().MetaVersion, version);
  EXPECT_TRUE(signals->Events.empty());
}

TEST_F(TypePlugins, AMissingTypeIsNotCreatedWithCreationForbidden) {
  Load();
  TypePluginClasses().Register<TBindingTypePlugin>();
  // Starts from a non-null value, so that null afterwards proves the plugin ran and found nothing.
  gFound = &Type(32);
  constructor->RunTypePlugins(true);
  EXPECT_EQ(gFound, nullptr);
  EXPECT_EQ(Decl().Types().GetCount(), 33);
  EXPECT_EQ(Decl().MetaVersion, 0);
}

TEST_F(TypePlugins, AWrongAncestorIsRefusedBeforeASessionOpens) {
  Load();
  TypePluginClasses().Register<TBindingTypePlugin>();
  const struct {
    int32_t Ancestor;
    const char* Error;
  } cases[] = {
      {0, "не удалось получить предка"},
      {32, "передок не атомарный тип"},  // a class
      {1, "передок не атомарный тип"},   // above the atomic root
  };
  // One Load serves all the cases: each refusal comes before a session opens, so nothing has to be
  // restored between them.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Ancestor);
    gAncestorIDT = c.Ancestor;
    EXPECT_EQ(ErrorOf([&] { constructor->RunTypePlugins(false); }), c.Error);
    EXPECT_EQ(Decl().MetaVersion, 0);
    EXPECT_TRUE(signals->Events.empty());
  }
}

TEST_F(TypePlugins, AMissingTypeIsCreatedWithItsGUIDInASessionOfItsOwn) {
  Load(std::string(kSmallModel) + "type Знак : 31 cid=3\n");  // conglomerates number on from its CID
  constructor->Alteration().InitCIDCounter();
  TypePluginClasses().Register<TBindingTypePlugin>();
  const int32_t count = Decl().Types().GetCount();
  constructor->RunTypePlugins(false);
  ASSERT_NE(gFound, nullptr);
  // Types are numbered in sequence, so the created one comes right after the last existing IDT.
  EXPECT_EQ(gFound->IDT, count + 1);
  EXPECT_EQ(gFound->GUID, kImageGUID);
  EXPECT_EQ(ToUtf8(gFound->name), "Изображение");
  EXPECT_EQ(gFound->Ancestors.GetItem(1)->IDT, 2);
  EXPECT_EQ(Decl().MetaVersion, 1);  // one applied session
  EXPECT_EQ(constructor->Alteration().AlterationDeep, 0);
  EXPECT_TRUE(LockFree());
}

TEST_F(TypePlugins, AFailedCreationEndsItsSessionWithoutApply) {
  Load();
  TypePluginClasses().Register<TBindingTypePlugin>();
  // This ancestor passes the plugin's own check, so the refusal comes from the creation, with the
  // session already open. That is what sets this case apart from the wrong ancestors above, which
  // leave no signals.
  gAncestorIDT = 9;  // "Неограниченные", below the atomic root, takes no new types
  EXPECT_EQ(ErrorOf([&] { constructor->RunTypePlugins(false); }), "недопустим такой предок (3)");
  EXPECT_EQ(constructor->Alteration().AlterationDeep, 0);
  EXPECT_EQ(Decl().MetaVersion, 0);  // rolled back by the reload
  // Must stop the test when it fails, because front() on an empty vector is undefined.
  ASSERT_FALSE(signals->Events.empty());
  EXPECT_EQ(signals->Events.front(), "rolled back");
  EXPECT_TRUE(LockFree());
}

class ConstructorParams : public ::testing::Test {
 protected:
  void Config(const std::string& lines) {
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before FreeAppConfig drops the loaded configuration and the next read takes the new text.
    // Binary mode keeps the \r\n as written.
    std::ofstream(tmp.Path() / "config.ini", std::ios::binary) << lines;
    FreeAppConfig();
  }
  TempFolder tmp;
  TScopedConfig config_;
};

TEST_F(ConstructorParams, ComeFromTheMetaSectionWithItsDefaults) {
  // The two sources differ when nothing is configured: without the key Idvlock is off, while
  // CreateDefault turns it on.
  auto fromEmpty = TMetaConstructorParams::CreateFromConfig();
  EXPECT_FALSE(fromEmpty->Idvlock);
  EXPECT_TRUE(fromEmpty->IdvSavePosition);
  auto defaults = TMetaConstructorParams::CreateDefault();
  EXPECT_TRUE(defaults->Idvlock);
  EXPECT_TRUE(defaults->IdvSavePosition);

  Config("[meta]\r\nIdvlock=yes\r\nIdvSavePosition=0\r\n");
  auto configured = TMetaConstructorParams::CreateFromConfig();
  EXPECT_TRUE(configured->Idvlock);
  EXPECT_FALSE(configured->IdvSavePosition);
}

TEST_F(ConstructorParams, TheUnitRegistersTheFactoryOfTheGlobalConstructor) {
  // The delete matters only if a constructor is made after all; it keeps that failure from
  // leaking.
  EXPECT_EQ(ErrorOf([] { delete CreateMetaConstructor(); }), "Конструктор метаданных не зарегистрирован");
  Config("[meta]\r\nIdvlock=1\r\n");
  {
    // The factory is registered for the lifetime of this object. The constructor is declared after
    // it and so is destroyed first.
    TConstructionUnits units;
    std::unique_ptr<TOMMetaConstructor> made(CreateMetaConstructor());
    auto* constructor = dynamic_cast<TMetaConstructor*>(made.get());
    ASSERT_NE(constructor, nullptr);
    EXPECT_TRUE(constructor->Params().Idvlock);
    EXPECT_TRUE(constructor->Params().IdvSavePosition);
    // Idvlock reaches the alteration inverted: locked means that new records are given no IDV.
    EXPECT_FALSE(constructor->Alteration().AssignOrders);
  }
  EXPECT_EQ(ErrorOf([] { delete CreateMetaConstructor(); }), "Конструктор метаданных не зарегистрирован");
}

TEST_F(ConstructorParams, IdvlockStopsNewAttributesGettingAnIDV) {
  // The first argument is Idvlock, the second IdvSavePosition; only the first differs between the
  // two constructors.
  TMetaConstructor locked(std::make_unique<TMetaConstructorParams>(true, true));
  EXPECT_FALSE(locked.Alteration().AssignOrders);
  TMetaConstructor open(std::make_unique<TMetaConstructorParams>(false, true));
  EXPECT_TRUE(open.Alteration().AssignOrders);
  EXPECT_EQ(locked.GetKeeper(), nullptr);
  EXPECT_EQ(locked.GetMetaRef(), nullptr);
  EXPECT_EQ(locked.GetDeclaration(), nullptr);
}

}  // namespace
}  // namespace kx::testing
