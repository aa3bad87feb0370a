// Direct sources: the main connection on parameter 2 and the derived connection on parameter 4 that
// runs back over the embeddings of the route; the refusals of a route without a usable step and of a
// bound source.
#include "construction/direct_source.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "construction/connection.h"
#include "construction/meta_constructor.h"
#include "construction/struct_alteration.h"
#include "construction/tests/constructor_test_support.h"
#include "construction/tests/decl_fixture.h"
#include "construction/tests/error_utf8.h"
#include "functionals/functionals_library.h"
#include "objmodel/attrs.h"
#include "objmodel/declaration.h"
#include "objmodel/func_manager.h"
#include "objmodel/meta_obj.h"
#include "objmodel/types.h"

namespace kx::testing {
namespace {

// Relations laid by hand as a relation lays them (both ends with their sockets): Док.Место -> Пункт, Док.Склад -> Склад,
// Склад.Пункт -> Пункт, Часть.Склад -> Склад, and the embedding Док.Часть -> Часть.
constexpr const char* kDirectModel =
    "type Пункт : 31 cid=5\n"
    "type Склад : 31\n"
    "type Док : 31\n"
    "type Часть : 31\n"
    "in Пункт\n"
    "  attr Доки : Док list rel=1,1,1,1\n"
    "  attr Склады : Склад list rel=1,1,1,1\n"
    "  socket Склады main in fk=2 param=1 get=Пункт.Склады.2\n"
    "  socket Склады get get=Склад.Объект.1\n"
    "  socket Доки main in fk=2 param=1 get=Пункт.Доки.2\n"
    "  socket Доки get get=Док.Объект.1\n"
    "in Склад\n"
    "  attr Пункт : Пункт rel=1,0,1,1\n"
    "  attr Доки : Док list rel=1,1,1,1\n"
    "  attr Части : Часть list rel=1,1,1,1\n"
    "  redefine Объект\n"
    "  socket Пункт get get=Пункт.Объект set=Пункт.Склады\n"
    "  socket Объект main set=Склад.Пункт\n"
    "  socket Доки main in fk=2 param=1 get=Склад.Доки.2\n"
    "  socket Доки get get=Док.Объект.2\n"
    "  socket Части main in fk=2 param=1 get=Склад.Части.2\n"
    "  socket Части get get=Часть.Объект.1\n"
    "in Док\n"
    "  attr Место : Пункт rel=1,0,1,1\n"
    "  attr Склад : Склад rel=1,0,1,1\n"
    "  attr Часть : Часть rel=1,0,2,1\n"
    "  attr Место2 : Пункт\n"
    "  redefine Объект\n"
    "  socket Место get get=Пункт.Объект set=Пункт.Доки\n"
    "  socket Объект main set=Док.Место\n"
    "  socket Склад get get=Склад.Объект set=Склад.Доки\n"
    "  socket Объект main set=Док.Склад\n"
    "  socket Часть get get=Часть.Объект set=Часть.Док\n"
    "  socket Объект main set=Док.Часть\n"
    "in Часть\n"
    "  attr Док : Док rel=1,1,2,1\n"
    "  attr Склад : Склад rel=1,0,1,1\n"
    "  attr Место : Пункт\n"
    "  redefine Объект\n"
    "  socket Док main in fk=2 param=1 get=Часть.Док.2\n"
    "  socket Док get get=Док.Объект.3\n"
    "  socket Склад get get=Склад.Объект set=Склад.Части\n"
    "  socket Объект main set=Часть.Склад\n";

// The ids follow the order of the type lines in the model, starting at 32, so a type inserted
// before another shifts these constants. In the two-type model of the last test the document type
// is therefore 33, not 34.
constexpr int32_t kPoint = 32, kStore = 33, kDoc = 34, kPart = 35;

// Each test gets a freshly filled function registry, the hand-laid model and a constructor working
// on it. A test builds a route, hands it to Build, then checks the sockets left on the attributes.
class DirectSources : public ::testing::Test {
 protected:
  DirectSources() {
    // The registry is a process-wide singleton, so it is emptied before it is filled. This has to
    // come before the loop below, which creates a function by its class name.
    TFuncManager& registry = TFuncManager::Instance();
    registry.Clear();
    registry.RegisterStandardClasses();
    BindFunctionalsMembers(registry);
    fixture = std::make_unique<TDeclFixture>(kDirectModel);
    // Only the three plain references get the direct functional. The embedding Док.Часть is left
    // without it.
    for (const char* name : {"Док.Место", "Док.Склад", "Часть.Склад"})
      fixture->Attr(name)->SetCalcFunc(registry.CreateFuncByName(kFuncKindIncoming, "TInFunc_Direct").release());
    // The constructor comes last because it is pointed at the declaration the fixture owns, and
    // the CID counter is initialised once that declaration is attached.
    constructor = std::make_unique<TMetaConstructor>(TMetaConstructorParams::CreateDefault());
    constructor->SetMetaRef(TMetaObjectRef::CreateWithDeclaration(&fixture->Decl(), false, true));
    constructor->Alteration().InitCIDCounter();
  }
  ~DirectSources() override {
    // Members are destroyed only after this body has run, so without the explicit reset the
    // constructor would outlive the registry contents cleared on the next line.
    constructor.reset();
    TFuncManager::Instance().Clear();
  }

  // The declaration is asked of the constructor on every call, not taken from the fixture, so
  // lookups see the one the constructor currently works with.
  TDeclaration& Decl() const { return *constructor->GetDeclaration(); }
  TAttr& Attr(int32_t idt, const char* name) const { return AttrOfType(Decl(), idt, name); }
  int32_t Ida(int32_t idt, const char* name) const { return Attr(idt, name).IDA; }
  // The usable incoming main socket of the attribute feeding the parameter; none when there is none.
  TSocket* MainOf(int32_t idt, const char* name, int32_t param) const {
    // The walk starts from null and NextSocket moves s forward until it returns false. The first
    // match wins. The parameter number tells the main connection (2) from the derived one (4).
    for (TSocket* s = nullptr; Attr(idt, name).NextSocket(s, 0);)
      if (s->IsMain() && s->IsIncoming() && s->FuncParam == param) return s;
    return nullptr;
  }
  // A new direct source of Док.Место over the route, applied in a session.
  void Build(std::unique_ptr<TMetaRoute> route) {
    // The source object is local and dies on return, so the address of the socket it laid is moved
    // into the fixture for the test to read. An error in Apply leaves through Alter, and socket
    // then stays null.
    auto direct = TCustomSource::CreateNew<TDirect>(constructor.get());
    direct->SetTargetAddr(std::make_unique<TElemAddr>(kDoc, Ida(kDoc, "Место"), 0));
    direct->FuncKind = 2;
    direct->SetRoute(std::move(route));
    constructor->Alter([&] { direct->Apply(); });
    socket = std::move(direct->SocketAddr);
  }

  // Declared first, so it is destroyed last, after the constructor and the fixture.
  TConstructionUnits units;
  std::unique_ptr<TDeclFixture> fixture;
  std::unique_ptr<TMetaConstructor> constructor;
  std::unique_ptr<TSocketAddr> socket;
};

// The route is Док.Склад, then Склад.Пункт. Its first step is a plain reference, so there is
// nothing to reverse, and the way back from the store's point to the document's own is just
// Док.Место.
TEST_F(DirectSources, FirstStepNotAnEmbeddingGivesADerivedPathOfTheTargetStepOnly) {
  auto route = TMetaRoute::CreateTo(Ida(kStore, "Пункт"), 0, 0, false);
  route->Path.AddStep(Ida(kDoc, "Склад"), 0, 0, false, 0, 0, false);
  Build(std::move(route));
  ASSERT_NE(socket, nullptr);
  const TSocket* main = MainOf(kDoc, "Место", 2);
  ASSERT_NE(main, nullptr);
  // The address handed back names the main connection, not the derived one.
  EXPECT_EQ(socket->IDS, main->IDS);

  // The derived connection sits on Док.Склад (the step's attribute), parameter 4, passive, and reads
  // Пункт.Склады through Док.Место.
  const TSocket* derived = MainOf(kDoc, "Склад", 4);
  ASSERT_NE(derived, nullptr);
  EXPECT_EQ(constructor->Alteration().ChainActivity(*derived), 2);
  EXPECT_EQ(derived->ChangeVersion, main->ChangeVersion);  // one conglomerate
  // The route is rebuilt from the attribute and socket the derived connection reads. Path holds
  // the steps, numbered from 1, and the final attribute is kept apart in Last, so a count of 1
  // means one step plus the target.
  auto read = constructor->RouteFromSockets(kDoc, derived->GetA->IDA, derived->GetS->IDS);
  ASSERT_EQ(read->Path.GetCount(), 1);
  EXPECT_EQ(read->Path.GetItem(1).IDA, Ida(kDoc, "Место"));
  EXPECT_EQ(read->Last.IDA, Ida(kPoint, "Склады"));

  // Read back as a direct source; a bound one refuses to build.
  std::unique_ptr<TCustomSource> bound = constructor->GetSourceOf(*socket);
  // The cast is to a reference, so a source of another class throws and fails the test here.
  auto& direct = dynamic_cast<TDirect&>(*bound);
  ASSERT_NE(direct.Route, nullptr);
  EXPECT_EQ(direct.Route->Last.IDA, Ida(kStore, "Пункт"));
  EXPECT_EQ(direct.Route->Path.GetCount(), 1);
  EXPECT_EQ(ErrorOf([&] { direct.Build(); }), "модификация не поддерживается");
}

// The route is Док.Часть, Часть.Склад, then Склад.Пункт. The leading embedding is walked backwards
// through Часть.Док, so the derived path reads Док, then Место, and ends at Пункт.Склады.
TEST_F(DirectSources, LeadingEmbeddingsAreReversedInFrontOfTheTargetStep) {
  auto route = TMetaRoute::CreateTo(Ida(kStore, "Пункт"), 0, 0, false);
  route->Path.AddStep(Ida(kDoc, "Часть"), 0, 0, false, 0, 0, false);
  route->Path.AddStep(Ida(kPart, "Склад"), 0, 0, false, 0, 0, false);
  Build(std::move(route));
  const TSocket* derived = MainOf(kPart, "Склад", 4);
  ASSERT_NE(derived, nullptr);
  auto read = constructor->RouteFromSockets(kPart, derived->GetA->IDA, derived->GetS->IDS);
  ASSERT_EQ(read->Path.GetCount(), 2);
  EXPECT_EQ(read->Path.GetItem(1).IDA, Ida(kPart, "Док"));
  EXPECT_EQ(read->Path.GetItem(2).IDA, Ida(kDoc, "Место"));
  EXPECT_EQ(read->Last.IDA, Ida(kPoint, "Склады"));
  // The derived connection belongs to the first step that is not an embedding, here Часть.Склад,
  // so the document's own Склад gets none.
  EXPECT_EQ(MainOf(kDoc, "Склад", 4), nullptr);
}

// The single step Док.Часть is an embedding and the route ends at Часть.Место, so no step is left
// to carry the derived connection.
TEST_F(DirectSources, ARouteOfEmbeddingsOnlyIsRefused) {
  auto embeddings = TMetaRoute::CreateTo(Ida(kPart, "Место"), 0, 0, false);
  embeddings->Path.AddStep(Ida(kDoc, "Часть"), 0, 0, false, 0, 0, false);
  auto direct = TCustomSource::CreateNew<TDirect>(constructor.get());
  direct->SetTargetAddr(std::make_unique<TElemAddr>(kDoc, Ida(kDoc, "Место"), 0));
  direct->FuncKind = 2;
  direct->SetRoute(std::move(embeddings));
  // The session is opened by hand instead of through Build, so that the main connection can be
  // inspected after the refusal while the session is still open.
  constructor->BeginAlteration();
  EXPECT_EQ(ErrorOf([&] { direct->Apply(); }), "цель для построения производного FAR_RULE соединения не найдена");
  EXPECT_NE(MainOf(kDoc, "Место", 2), nullptr);  // the main connection was laid before the refusal
  // The relations here are laid by hand, not in the stored layout the roll back reloads; only the end
  // of the session matters here.
  ErrorOf([&] { constructor->EndAlteration(false); });
  // The nesting depth must return to zero even if ending the session raised an error, which
  // ErrorOf absorbs above.
  EXPECT_EQ(constructor->Alteration().AlterationDeep, 0);
}

// Without relations, so that the session's roll back reloads the declaration as it was.
TEST(DirectSourceRollBack, ARouteWithoutAStepIsRefusedAfterTheMainConnectionAndRolledBack) {
  TConstructionUnits units;
  TFuncManager& registry = TFuncManager::Instance();
  registry.Clear();
  registry.RegisterStandardClasses();
  BindFunctionalsMembers(registry);
  TDeclFixture fixture(
      "type Пункт : 31 cid=5\n"
      "type Док : 31\n"
      "  attr Место : Пункт\n"
      "  attr Место2 : Пункт\n");
  fixture.Attr("Док.Место")->SetCalcFunc(registry.CreateFuncByName(kFuncKindIncoming, "TInFunc_Direct").release());
  // Plain ids are kept rather than attribute pointers, because the roll back reloads the
  // declaration and the attributes are looked up again afterwards.
  const int32_t place = fixture.Attr("Док.Место")->IDA, place2 = fixture.Attr("Док.Место2")->IDA;
  auto constructor = std::make_unique<TMetaConstructor>(TMetaConstructorParams::CreateDefault());
  constructor->SetMetaRef(TMetaObjectRef::CreateWithDeclaration(&fixture.Decl(), false, true));
  constructor->Alteration().InitCIDCounter();
  auto direct = TCustomSource::CreateNew<TDirect>(constructor.get());
  direct->SetTargetAddr(std::make_unique<TElemAddr>(33, place, 0));
  direct->FuncKind = 2;
  // The route has a target but no steps at all, so the search for a step fails just as it does for
  // embeddings only.
  direct->SetRoute(TMetaRoute::CreateTo(place2, 0, 0, false));
  bool mainLaid = false;
  EXPECT_EQ(ErrorOf([&] {
              constructor->Alter([&] {
                // Alter rolls back before the error reaches ErrorOf, so the sockets must be
                // counted inside the session. The model declares none on this attribute, so a
                // count above zero proves the main connection was laid. Rethrowing lets Alter see
                // the failure and undo it.
                try {
                  direct->Apply();
                } catch (...) {
                  mainLaid = constructor->GetDeclaration()->GetType(33)->GetAttr(place)->Sockets().GetCount() > 0;
                  throw;
                }
              });
            }),
            "цель для построения производного FAR_RULE соединения не найдена");
  EXPECT_TRUE(mainLaid);
  // The count is back to the zero the attribute started with.
  EXPECT_EQ(constructor->GetDeclaration()->GetType(33)->GetAttr(place)->Sockets().GetCount(), 0);
  // Same order as in the fixture's destructor: the constructor goes before the registry is
  // emptied.
  constructor.reset();
  registry.Clear();
}

}  // namespace
}  // namespace kx::testing
