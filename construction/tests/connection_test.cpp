// Connections: the shapes of their socket chains, rebuilding a bound connection over its sockets or anew,
// the parameter checks, routes that do not walk, the second near parameter read back, and the automatic
// activity.
#include "construction/connection.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "construction/meta_constructor.h"
#include "construction/struct_alteration.h"
#include "construction/tests/constructor_test_support.h"
#include "construction/tests/decl_fixture.h"
#include "construction/tests/error_utf8.h"
#include "foundation/tests/log_capture.h"
#include "objmodel/attrs.h"
#include "objmodel/declaration.h"
#include "objmodel/func_decl.h"
#include "objmodel/func_manager.h"
#include "objmodel/meta_obj.h"
#include "objmodel/types.h"

namespace kx::testing {

// An incoming functional with one parameter that takes any value from any source.
class TInFunc_ConnProbe : public TIncomingFunc {
  KX_CLASS(TInFunc_ConnProbe, TIncomingFunc)
 public:
  void FillDecl(TFuncDecl& decl) const override {
    TIncomingFunc::FillDecl(decl);
    // The base declaration is filled first, then the parameter is added. It becomes parameter 1,
    // the number that Param() and NewConnection rely on. The cast to a reference throws
    // std::bad_cast if the declaration is not an incoming one.
    dynamic_cast<TInFuncDecl&>(decl).Params.AddParam("value", "", true, false);
  }
  // The target's own value type: every source in these tests reads a string.
  TType* GetParamType(int32_t, const TFuncPnt& point) const override { return point.GetAType(); }
  // The bits add up to 188, which leaves 64, 2 and 1 clear.
  uint8_t GetParamKindMask(int32_t, const TFuncPnt&) const override { return 128 | 32 | 16 | 8 | 4; }
  bool ParamAllowsSoleLink(int32_t) const override { return true; }
};
// The two outgoing functionals have no behaviour of their own and differ only in class, which is
// enough for Is<> to tell which one an end socket carries.
class TOutFunc_ConnFirst : public TOutgoingFunc {
  KX_CLASS(TOutFunc_ConnFirst, TOutgoingFunc)
};
class TOutFunc_ConnSecond : public TOutgoingFunc {
  KX_CLASS(TOutFunc_ConnSecond, TOutgoingFunc)
};

namespace {

// These numbers follow the order in which the fixture registers the outgoing classes. Swapping the
// two RegisterClass calls would swap their meaning.
constexpr int32_t kOutFirst = 1;
constexpr int32_t kOutSecond = 2;

// Types first, then their attributes, so that classes can name each other. The K links carry a
// relation link, so active routes may go through them; КБ2 does not.
constexpr const char* kConnModel =
    "type А : 31 cid=5\n"
    "type Б : 31\n"
    "type В : 31\n"
    "type Г : 31\n"
    "in А\n"
    "  attr Цель : строка\n"
    "  attr КБ : Б link=1\n"
    "  attr КБ2 : Б\n"
    "  attr Свой : строка\n"
    "  hole\n"
    "  attr Удалён : Б deleted\n"
    "in Б\n"
    "  attr КВ : В link=1\n"
    "  attr Назад : А\n"
    "  attr Хвост : строка\n"
    "in В\n"
    "  attr КГ : Г link=1\n"
    "  attr НазадБ : Б\n"
    "  attr Ключ : строка\n"
    "in Г\n"
    "  attr Имя : строка\n"
    "  attr НазадВ : В\n";

using TSocketKey = std::tuple<int32_t, int32_t, int32_t>;

// Each test gets its own model, declarations and constructor, but the function manager behind them
// is a process-wide singleton. The types А, Б, В and Г get the numbers 32 to 35 in that order, and
// the helpers use these numbers directly.
class Connections : public ::testing::Test {
 protected:
  Connections() {
    TFuncManager& m = TFuncManager::Instance();
    // Registrations left by another test would shift the functional numbers 1 and 2 used
    // throughout, so the manager is emptied before anything is registered.
    m.Clear();
    m.RegisterClass(kFuncKindIncoming, TInFunc_ConnProbe::StaticClass());
    m.RegisterClass(kFuncKindOutgoing, TOutFunc_ConnFirst::StaticClass());
    m.RegisterClass(kFuncKindOutgoing, TOutFunc_ConnSecond::StaticClass());
    fixture = std::make_unique<TDeclFixture>(kConnModel);
    // The tests look attributes up with operator[], which yields 0 for a name missing from this
    // list instead of failing. An attribute added to the model has to be added here before a test
    // uses it.
    for (const char* name : {"А.Цель", "А.КБ", "А.КБ2", "А.Свой", "А.Удалён", "Б.КВ", "Б.Назад", "Б.Хвост", "В.КГ",
                             "В.НазадБ", "В.Ключ", "Г.Имя", "Г.НазадВ"})
      ida[name] = fixture->Attr(name)->IDA;
    // Functional 1 is the probe registered above, so this must come after the registration. It
    // gives А.Цель the calculation whose parameter 1 the connections feed.
    fixture->Attr("А.Цель")->SetCalcFunc(m.CreateFunc(kFuncKindIncoming, 1).release());
    constructor = std::make_unique<TMetaConstructor>(TMetaConstructorParams::CreateDefault());
    constructor->SetMetaRef(TMetaObjectRef::CreateWithDeclaration(&fixture->Decl(), false, true));
    constructor->Alteration().InitCIDCounter();
  }
  ~Connections() override {
    // Members are destroyed only after this body has run, so without the reset the manager would
    // be cleared while the constructor still exists.
    constructor.reset();
    TFuncManager::Instance().Clear();
  }

  // Returns the live declaration held by the manager, not a copy. A flag set through it stays in
  // force for every later step of the same test.
  static TInParam& Param() {
    auto& decl = dynamic_cast<TInFuncDecl&>(TFuncManager::Instance().GetInFuncDecls().GetDecl(1));
    return decl.Params.GetParam(1);
  }
  // Also live and shared: modes set here hold until they are changed back or the next fixture
  // clears the manager. Pass kOutFirst or kOutSecond.
  static TOutFuncDecl& OutDecl(int32_t n) {
    return dynamic_cast<TOutFuncDecl&>(TFuncManager::Instance().GetOutFuncDecls().GetDecl(n));
  }

  TDeclaration& Decl() const { return *constructor->GetDeclaration(); }
  // The key is type, attribute, socket number, the order in which SocketsOf fills it. The lookup
  // also resolves sockets already marked deleted, which the rebuild test depends on.
  TSocket* Socket(const TSocketKey& key) const {
    return constructor->Alteration().GetSocket(std::get<0>(key), std::get<1>(key), std::get<2>(key));
  }

  // A: А.КБ -> Б.КВ -> В.КГ -> Г.Имя, each step writing back through the attribute given.
  std::unique_ptr<TMetaRoute> ThreeSteps(bool withBack, int32_t outFunc = 0) {
    // The attribute the route ends at is kept apart from the steps, so this route has three path
    // items and Г.Имя is not one of them.
    auto route = TMetaRoute::CreateTo(ida["Г.Имя"], 0, outFunc, false);
    route->Path.AddStep(ida["А.КБ"], 0, 0, false, 0, 0, false);
    route->Path.AddStep(ida["Б.КВ"], 0, 0, false, 0, 0, false);
    route->Path.AddStep(ida["В.КГ"], 0, 0, false, 0, 0, false);
    if (withBack) {
      // Path items are numbered from 1. A back attribute belongs to the class its step arrives in:
      // step 1 goes through А.КБ into Б, so it writes back through Б.Назад.
      route->Path.GetItem(1).BackIDA = ida["Б.Назад"];
      route->Path.GetItem(2).BackIDA = ida["В.НазадБ"];
      route->Path.GetItem(3).BackIDA = ida["Г.НазадВ"];
    }
    return route;
  }
  // Builds main and parameter routes alike. The first attribute must belong to the class the route
  // starts from and the second to the class that attribute refers to, unless a refusal is wanted.
  std::unique_ptr<TMetaRoute> OneStep(int32_t viaIDA, int32_t lastIDA, int32_t outFunc = 0) {
    auto route = TMetaRoute::CreateTo(lastIDA, 0, outFunc, false);
    route->Path.AddStep(viaIDA, 0, 0, false, 0, 0, false);
    return route;
  }

  // A new connection feeding the calculation of А.Цель.
  std::unique_ptr<TConnection> NewConnection(std::unique_ptr<TMetaRoute> main, uint8_t activity) {
    auto connection = TCustomSource::CreateNew<TConnection>(constructor.get());
    // Type 32 is А, the class that holds the target attribute.
    connection->SetTargetAddr(std::make_unique<TElemAddr>(32, ida["А.Цель"], 0));
    connection->FuncKind = 2;
    connection->ParamNo = 1;
    // In these tests 0 stands for an active connection and 2 for a passive one. With 1 the emit
    // options follow the context steps of the route.
    connection->Activity = activity;
    connection->SetMainRoute(std::move(main));
    return connection;
  }
  // Makes a second connection object over the same stored main socket, with its routes loaded from
  // the sockets. The argument must already have been applied, because its socket address is
  // dereferenced.
  std::unique_ptr<TConnection> Bound(const TConnection& built) {
    return TCustomSource::Create<TConnection>(constructor.get(), true, TSocketAddr::CopySocketAddr(*built.SocketAddr));
  }

  // Every live own socket of the conglomerate.
  std::set<TSocketKey> SocketsOf(int32_t cid) const {
    std::set<TSocketKey> found;
    for (int32_t idt = 32; idt <= 35; ++idt) {
      const TType* type = Decl().GetType(idt);
      for (int32_t a = 1; a <= type->Attrs().GetCount(); ++a) {
        // Attribute numbers start at 1 and may include holes, so the state is checked before the
        // attribute is fetched.
        const TAttr* attr = type->Attrs().GetState(a) == amrsHole ? nullptr : type->GetAttr(a);
        if (!attr) continue;
        for (int32_t s = 1; s <= attr->Sockets().GetCount(); ++s) {
          const TSocket* socket = attr->Sockets().GetState(s) == srsBase ? attr->Sockets().GetSocket(s) : nullptr;
          // All sockets of one connection share a ChangeVersion, which is how the tests pick out a
          // connection's sockets from the rest of the model.
          if (socket && !socket->Deleted && socket->ChangeVersion == cid) found.insert({idt, a, s});
        }
      }
    }
    return found;
  }
  // The result is ordered by type, attribute and socket number, not by position in the chain. Use
  // GetChain where the order of steps matters.
  std::vector<const TSocket*> OfKind(int32_t cid, uint8_t kind) const {
    std::vector<const TSocket*> sockets;
    for (const TSocketKey& key : SocketsOf(cid))
      if (Socket(key)->Kind == kind) sockets.push_back(Socket(key));
    return sockets;
  }
  // Unlike SocketsOf, this counts live sockets of every connection and does not look at their
  // state, so a stray socket shows up whatever ChangeVersion it has.
  int32_t LiveSocketCount() const {
    int32_t count = 0;
    for (int32_t idt = 32; idt <= 35; ++idt) {
      const TType* type = Decl().GetType(idt);
      for (int32_t a = 1; a <= type->Attrs().GetCount(); ++a) {
        const TAttr* attr = type->Attrs().GetState(a) == amrsHole ? nullptr : type->GetAttr(a);
        for (int32_t s = 1; attr && s <= attr->Sockets().GetCount(); ++s)
          if (const TSocket* socket = attr->Sockets().GetSocket(s); socket && !socket->Deleted) ++count;
      }
    }
    return count;
  }
  // The get sockets of a chain from the socket's link of the direction, in order.
  std::vector<const TSocket*> GetChain(const TSocket& from, int direction) const {
    std::vector<const TSocket*> chain;
    // Only the first hop uses the direction: 0 gives the main chain and 2 the far parameter's.
    // After that the get links are followed. The starting socket is not included, and the limit of
    // 20 ends the walk if the links form a loop.
    for (const TSocket* s = from.GetLinkSocket(direction); s && chain.size() < 20; s = s->GetS) chain.push_back(s);
    return chain;
  }

  // Declared first, so it is constructed before the model and the constructor and destroyed after
  // them.
  TConstructionUnits units;
  std::unique_ptr<TDeclFixture> fixture;
  std::map<std::string, int32_t> ida;
  std::unique_ptr<TMetaConstructor> constructor;
};

TEST_F(Connections, ARouteWithoutStepsLaysTheMainSocketAndOneEndSocketInTheTargetsClass) {
  auto connection = NewConnection(TMetaRoute::CreateTo(ida["А.Свой"], 0, kOutFirst, false), 1);
  constructor->Alter([&] { connection->Apply(); });
  const TSocket* main = connection->GetSocket();
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(main->Kind, skMain);
  EXPECT_EQ(main->Vector, svIn);
  EXPECT_EQ(main->FuncKind, 2);
  EXPECT_EQ(main->FuncParam, 1);
  ASSERT_NE(main->GetS, nullptr);
  EXPECT_EQ(main->GetA->IDA, ida["А.Свой"]);
  EXPECT_EQ(main->GetS->Kind, skMain);
  EXPECT_EQ(main->GetS->Vector, svOut);
  ASSERT_NE(main->GetS->GetOutFunc(), nullptr);
  EXPECT_TRUE(main->GetS->GetOutFunc()->Is<TOutFunc_ConnFirst>());
  // Two sockets are the incoming one on the target and the outgoing one on А.Свой. With no steps
  // there is no get socket between them.
  EXPECT_EQ(SocketsOf(main->ChangeVersion).size(), 2u);
  EXPECT_EQ(main->GetCtxS, nullptr);
}

TEST_F(Connections, ThreeStepsWithoutBackAttributesLayThreeGetSocketsAndNoSetSocket) {
  auto connection = NewConnection(ThreeSteps(false), 1);
  constructor->Alter([&] { connection->Apply(); });
  const TSocket& main = *connection->GetSocket();
  const int32_t cid = main.ChangeVersion;
  std::vector<const TSocket*> chain = GetChain(main, 0);
  // Four is three get sockets plus the end socket. The main socket the walk starts from is the
  // fifth one counted below.
  ASSERT_EQ(chain.size(), 4u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(chain[i]->Kind, skTrpGet) << i;
    EXPECT_EQ(chain[i]->Vector, svOut) << i;
  }
  EXPECT_EQ(chain[3]->Kind, skMain);
  EXPECT_EQ(OfKind(cid, skTrpGet).size(), 3u);
  EXPECT_TRUE(OfKind(cid, skTrpSet).empty());
  EXPECT_EQ(SocketsOf(cid).size(), 5u);
  // The chain reads back as the route it was laid from.
  auto stored = constructor->RouteFromSockets(32, main.GetA->IDA, main.GetS->IDS);
  // The comparison uses a freshly built route because the original was moved into the connection.
  EXPECT_TRUE(SameRoutes(stored.get(), ThreeSteps(false).get(), true));
}

// Context steps 2 of three: options 3 and 4 on the first two get sockets and on the third step's set
// socket; a parameter that skips unset leaves option 3 off.
TEST_F(Connections, ContextStepsMarkTheLeadingGetSocketsAndTheSetSocketsAfterThem) {
  struct {
    bool skipUnset;
    bool opt3;
  } cases[] = {{false, true}, {true, false}};
  for (const auto& c : cases) {
    // The flag is read from the shared declaration while the sockets are laid, so it has to be set
    // before Apply.
    Param().DesignFlagA = c.skipUnset;
    auto route = ThreeSteps(true);
    route->ContextSteps = 2;
    auto connection = NewConnection(std::move(route), 1);
    constructor->Alter([&] { connection->Apply(); });
    const TSocket& main = *connection->GetSocket();
    std::vector<const TSocket*> chain = GetChain(main, 0);
    ASSERT_EQ(chain.size(), 4u);
    for (int i = 0; i < 3; ++i) {
      // With two context steps, get sockets 0 and 1 carry option 4 and set sockets 0 and 1 do not.
      // For step 2 it is the other way round. Option 3 follows the same split, but only when the
      // parameter does not skip unset values.
      const bool inContext = i < 2;
      EXPECT_EQ(chain[i]->HasOption(3), inContext && c.opt3) << "get " << i;
      EXPECT_EQ(chain[i]->HasOption(4), inContext) << "get " << i;
      EXPECT_FALSE(chain[i]->HasOption(2));
      // The set socket of step i hangs from the next get socket's set link.
      const TSocket* set = chain[i + 1]->SetS;
      ASSERT_NE(set, nullptr) << i;
      EXPECT_EQ(set->Kind, skTrpSet);
      EXPECT_EQ(set->HasOption(3), !inContext && c.opt3) << "set " << i;
      EXPECT_EQ(set->HasOption(4), !inContext) << "set " << i;
    }
    // No step comes before the first get socket, so its set link leads back to the main socket.
    // That is why the set socket of step i is found from get socket i + 1.
    EXPECT_EQ(chain[0]->SetS, &main);
    EXPECT_EQ(OfKind(main.ChangeVersion, skTrpSet).size(), 3u);
    // The context steps are read back from the options.
    EXPECT_EQ(constructor->RouteFromSockets(32, main.GetA->IDA, main.GetS->IDS)->ContextSteps, 2);
  }
  Param().DesignFlagA = 0;
}

TEST_F(Connections, ActivityTwoLeavesEveryEmitOptionOff) {
  auto route = ThreeSteps(true);
  // With activity 1 these context steps would switch options on, so finding none below shows that
  // activity 2 overrides them.
  route->ContextSteps = 2;
  auto connection = NewConnection(std::move(route), 2);
  connection->SetFarParamRoute(OneStep(ida["А.КБ"], ida["Б.Хвост"]));
  constructor->Alter([&] { connection->Apply(); });
  const std::set<TSocketKey> sockets = SocketsOf(connection->GetSocket()->ChangeVersion);
  // The main chain gives one main socket, three get sockets, three set sockets and one end socket.
  // The far parameter adds one get socket and one param socket, which makes ten.
  EXPECT_EQ(sockets.size(), 1u + 3 + 3 + 1 + 1 + 1);
  for (const TSocketKey& key : sockets)
    for (int option : {2, 3, 4}) EXPECT_FALSE(Socket(key)->HasOption(option)) << option;
  // An active connection does emit at its end.
  auto active = NewConnection(OneStep(ida["А.КБ"], ida["Б.Хвост"]), 0);
  constructor->Alter([&] { active->Apply(); });
  // With one step, the first hop reaches the get socket and the second the end socket, where
  // option 2 is expected.
  EXPECT_TRUE(active->GetSocket()->GetS->GetS->HasOption(2));
}

TEST_F(Connections, AFarParameterEndsInAParamSocketLinkedFromTheMainSocketsContextLink) {
  // The main and far routes are deliberately equal, so a shared get socket would be noticed.
  auto connection = NewConnection(OneStep(ida["А.КБ"], ida["Б.Хвост"]), 1);
  connection->SetFarParamRoute(OneStep(ida["А.КБ"], ida["Б.Хвост"]));
  constructor->Alter([&] { connection->Apply(); });
  const TSocket& main = *connection->GetSocket();
  std::vector<const TSocket*> far = GetChain(main, 2);
  ASSERT_EQ(far.size(), 2u);
  EXPECT_EQ(far[0]->Kind, skTrpGet);
  EXPECT_EQ(far[1]->Kind, skParam);
  EXPECT_EQ(far[1]->Vector, svOut);
  EXPECT_TRUE(far[1]->HasOption(3));
  EXPECT_TRUE(far[1]->HasOption(4));
  EXPECT_FALSE(far[1]->HasOption(2));
  EXPECT_NE(far[0], main.GetS);  // a chain of its own

  auto loaded = Bound(*connection);
  ASSERT_NE(loaded->FarParamRoute, nullptr);
  EXPECT_TRUE(SameRoutes(loaded->FarParamRoute.get(), OneStep(ida["А.КБ"], ida["Б.Хвост"]).get(), false));
  EXPECT_TRUE(loaded->MatchesModel());
}

TEST_F(Connections, ABoundConnectionDifferingOnlyInItsFunctionalIsRewrittenInPlace) {
  // Mode 1 makes the far parameter optional. Mode 0 would refuse the one given here, and mode 2
  // would refuse a connection without one.
  OutDecl(kOutFirst).FarParamMode = 1;
  OutDecl(kOutSecond).FarParamMode = 1;
  auto connection = NewConnection(ThreeSteps(true, kOutFirst), 1);
  connection->SetFarParamRoute(OneStep(ida["А.КБ"], ida["Б.Хвост"]));
  constructor->Alter([&] { connection->Apply(); });
  const int32_t cid = connection->GetSocket()->ChangeVersion;
  const std::set<TSocketKey> before = SocketsOf(cid);

  auto bound = Bound(*connection);
  // Only the functional changes. MatchesModel still answers true because a different functional
  // does not count as a different shape, and that lets Apply keep the sockets.
  bound->MainRoute->Last.OutFunc = kOutSecond;
  EXPECT_TRUE(bound->MatchesModel());
  TLogCapture log;
  constructor->Alter([&] { bound->Apply(); });
  // Equal keys mean that no socket was added, removed or renumbered. The new functional is written
  // onto the existing end socket.
  EXPECT_EQ(SocketsOf(cid), before);
  EXPECT_EQ(bound->SocketAddr->IDS, connection->SocketAddr->IDS);
  std::vector<const TSocket*> chain = GetChain(*bound->GetSocket(), 0);
  ASSERT_EQ(chain.size(), 4u);
  EXPECT_TRUE(chain[3]->GetOutFunc()->Is<TOutFunc_ConnSecond>());
  bool warned = false;
  for (const std::string& line : log.Get())
    warned |= line.find("Внимание! Модификация соединения: TConnection") != std::string::npos;
  EXPECT_TRUE(warned);
}

TEST_F(Connections, ANearParameterThatIsNotTheBaseReferenceIsRebuiltOnEveryApply) {
  auto connection = NewConnection(OneStep(ida["А.КБ"], ida["Б.Хвост"]), 1);
  // A near parameter route starts in the class where the main route ends. Here that is Б, so its
  // first step is Б.КВ.
  connection->SetNearParamRoute(OneStep(ida["Б.КВ"], ida["В.Ключ"]));
  constructor->Alter([&] { connection->Apply(); });
  const std::set<TSocketKey> first = SocketsOf(connection->GetSocket()->ChangeVersion);
  const TSocket* oldMain = connection->GetSocket();

  auto bound = Bound(*connection);
  ASSERT_NE(bound->NearParamRoute, nullptr);
  EXPECT_FALSE(bound->MatchesModel());
  constructor->Alter([&] { bound->Apply(); });
  // Removed sockets are marked deleted and stay in place, so the old pointer and the old keys can
  // still be read after the rebuild.
  EXPECT_TRUE(oldMain->Deleted);
  EXPECT_NE(bound->SocketAddr->IDS, connection->SocketAddr->IDS);
  for (const TSocketKey& key : first) EXPECT_TRUE(Socket(key)->Deleted);
  // The rebuilt near parameter hangs from the end of the main chain.
  const TSocket* end = bound->GetSocket()->GetS->GetS;
  ASSERT_NE(end->GetCtxS, nullptr);
  EXPECT_EQ(end->GetCtxS->GetS->Kind, skParam);
}

TEST_F(Connections, ChainsOverAStoredChain) {
  auto connection = NewConnection(ThreeSteps(true), 1);
  connection->SetFarParamRoute(OneStep(ida["А.КБ"], ida["Б.Хвост"]));
  constructor->Alter([&] { connection->Apply(); });
  const int32_t cid = connection->GetSocket()->ChangeVersion;
  // BuildChain is called directly here, so the test supplies the wrapper over the stored main
  // socket itself.
  TVSocket main(constructor.get(), true, TSocketAddr::CopySocketAddr(*connection->SocketAddr));
  std::vector<const TSocket*> far = GetChain(*connection->GetSocket(), 2);
  ASSERT_EQ(far.size(), 2u);

  // An absent route removes the chain hanging in its direction; the main chain stays.
  const size_t before = SocketsOf(cid).size();
  constructor->Alter([&] { connection->BuildChain(nullptr, main, false, true, false, false, 2); });
  EXPECT_TRUE(far[0]->Deleted);
  EXPECT_TRUE(far[1]->Deleted);
  // The two sockets gone are the far chain's get socket and its param socket.
  EXPECT_EQ(SocketsOf(cid).size(), before - 2);
  EXPECT_EQ(GetChain(*connection->GetSocket(), 0).size(), 4u);

  // A route whose steps differ from the stored chain's is refused.
  auto other = ThreeSteps(true);
  // Only the second step differs from the stored chain, in its element setting, and that is enough
  // for a refusal.
  other->Path.GetItem(2).GetElem = 1;
  constructor->BeginAlteration();
  EXPECT_EQ(ErrorOf([&] { connection->BuildChain(other.get(), main, false, true, false, false, 0); }),
            "Неподдерживаемая модификация соединения.");
  constructor->EndAlteration(false);

  // A longer route over the stored chain keeps the matching steps and adds sockets for the new one.
  auto shorter = NewConnection(OneStep(ida["А.КБ"], ida["Б.Хвост"]), 1);
  constructor->Alter([&] { shorter->Apply(); });
  const TSocket* firstGet = shorter->GetSocket()->GetS;
  const TSocket* oldEnd = firstGet->GetS;
  // The stored chain is a get socket for А.КБ and an end socket on Б.Хвост. The new route shares
  // the first step, so that get socket is kept, a get socket for Б.КВ and a new end socket are
  // added, and the old end socket is deleted.
  auto longer = TMetaRoute::CreateTo(ida["В.Ключ"], 0, 0, false);
  longer->Path.AddStep(ida["А.КБ"], 0, 0, false, 0, 0, false);
  longer->Path.AddStep(ida["Б.КВ"], 0, 0, false, 0, 0, false);
  TVSocket shorterMain(constructor.get(), true, TSocketAddr::CopySocketAddr(*shorter->SocketAddr));
  constructor->Alter([&] { shorter->BuildChain(longer.get(), shorterMain, false, true, false, false, 0); });
  std::vector<const TSocket*> chain = GetChain(*shorter->GetSocket(), 0);
  ASSERT_EQ(chain.size(), 3u);
  EXPECT_EQ(chain[0], firstGet);
  EXPECT_EQ(chain[1]->Kind, skTrpGet);
  EXPECT_EQ(chain[2]->Kind, skMain);
  EXPECT_TRUE(oldEnd->Deleted);
}

// The refusals before any socket is laid: no main route, the parameter checks in their order, and routes
// that do not walk.
TEST_F(Connections, RefusalsComeBeforeAnySocketIsLaid) {
  // setUp changes a valid connection, and often the shared declarations too, so that one check
  // fails. The message is the expected beginning of the error, as some refusals add details after
  // it.
  struct TCase {
    const char* name;
    std::function<void(TConnection&)> setUp;
    std::string message;
  };
  // The base connection runs from А to Б, so a near route has to start at Б and a far route at А.
  auto near = [&] { return OneStep(ida["Б.КВ"], ida["В.Ключ"]); };
  auto far = [&](int32_t out = 0) { return OneStep(ida["А.КБ"], ida["Б.Хвост"], out); };
  const std::vector<TCase> cases = {
      {"no main route", [](TConnection& c) { c.SetMainRoute(nullptr); }, "Источник значения(ий) не задан"},
      {"passive parameter",
       [&](TConnection& c) {
         OutDecl(kOutFirst).NeedsActiveParam = 1;
         OutDecl(kOutFirst).NearParamMode = 1;
         c.MainRoute->Last.OutFunc = kOutFirst;
       },
       "в активном соединении задан параметр, который не может быть активным"},
      {"half reference", [&](TConnection& c) { c.SetMainRoute(OneStep(ida["А.КБ2"], ida["Б.Хвост"])); },
       "невозможно строить активное соединение через полуссылку"},
      {"near needed",
       [&](TConnection& c) {
         // Mode 2 makes the parameter mandatory, and the base connection has none.
         OutDecl(kOutFirst).NearParamMode = 2;
         c.MainRoute->Last.OutFunc = kOutFirst;
       },
       "праметр источника необходим, но не задан"},
      {"far needed",
       [&](TConnection& c) {
         OutDecl(kOutFirst).NearParamMode = 1;
         OutDecl(kOutFirst).FarParamMode = 2;
         c.MainRoute->Last.OutFunc = kOutFirst;
       },
       "целевой праметр необходим, но не задан"},
      {"near not allowed",
       [&](TConnection& c) {
         // The declaration is still at mode 0 here, so any near parameter is refused. The
         // functional has to be set for this, since connections without one accept parameter
         // routes in other tests.
         c.MainRoute->Last.OutFunc = kOutFirst;
         c.SetNearParamRoute(near());
       },
       "праметр источника НЕ нужен, но задан"},
      {"far not allowed",
       [&](TConnection& c) {
         OutDecl(kOutFirst).NearParamMode = 1;
         c.MainRoute->Last.OutFunc = kOutFirst;
         c.SetFarParamRoute(far());
       },
       "целевой праметр НЕ нужен, но задан"},
      {"iterative parameter",
       [&](TConnection& c) {
         // This check concerns the functional of the parameter's own route, so the main route is
         // left without one.
         OutDecl(kOutSecond).IteratesInMemory = 1;
         c.SetFarParamRoute(far(kOutSecond));
       },
       "функция параметра с итеративной памятью (ЗАПРЕЩЕНО)"},
      {"parameter with parameters",
       [&](TConnection& c) {
         // The functional on the parameter route would itself need a far parameter, and such
         // nesting is refused.
         OutDecl(kOutSecond).FarParamMode = 2;
         c.SetNearParam2Route(near());
         c.NearParam2Route->Last.OutFunc = kOutSecond;
       },
       "функция параметра с параметрами (ЗАПРЕЩЕНО)"},
      {"through a hole",
       [&](TConnection& c) { c.SetMainRoute(OneStep(ida["А.Свой"] + 1, ida["Б.Хвост"])); },
       "Маршрут соединения проходит через отсутствующий атрибут: "},
      {"through a deleted attribute",
       [&](TConnection& c) { c.SetMainRoute(OneStep(ida["А.Удалён"], ida["Б.Хвост"])); },
       "Маршрут соединения проходит через отсутствующий атрибут: "},
      {"through an attribute the class lacks",
       [&](TConnection& c) { c.SetFarParamRoute(OneStep(ida["Г.НазадВ"] + 40, ida["Б.Хвост"])); },
       "Маршрут соединения проходит через отсутствующий атрибут: "},
      {"ending at an attribute the class lacks",
       [&](TConnection& c) { c.SetNearParamRoute(OneStep(ida["Б.КВ"], 77)); },
       "Маршрут соединения проходит через отсутствующий атрибут: "},
  };
  for (const TCase& c : cases) {
    // The declarations outlive each case, so modes set by one would otherwise decide the outcome
    // of the next.
    for (int32_t n : {kOutFirst, kOutSecond}) {
      TOutFuncDecl& decl = OutDecl(n);
      decl.NeedsActiveParam = decl.IteratesInMemory = 0;
      decl.NearParamMode = decl.FarParamMode = 0;
    }
    Param().DesignFlagC = 0;
    auto connection = NewConnection(OneStep(ida["А.КБ"], ida["Б.Хвост"]), 0);
    c.setUp(*connection);
    const int32_t sockets = LiveSocketCount();
    constructor->BeginAlteration();
    const std::string error = ErrorOf([&] { connection->Apply(); });
    EXPECT_EQ(error.substr(0, c.message.size()), c.message) << c.name << ": " << error;
    // The count is taken while the alteration is still open, so an equal number shows that nothing
    // was laid, not that something was laid and then undone.
    EXPECT_EQ(LiveSocketCount(), sockets) << c.name;
    constructor->EndAlteration(false);
  }
  // A parameter that may be active lets the functional needing one through.
  OutDecl(kOutFirst).NeedsActiveParam = 1;
  // Mode 1 lets both parameters be absent, so the outcome turns on DesignFlagC, which was 0 when
  // the passive parameter case was refused.
  OutDecl(kOutFirst).NearParamMode = 1;
  OutDecl(kOutFirst).FarParamMode = 1;
  Param().DesignFlagC = 1;
  auto accepted = NewConnection(OneStep(ida["А.КБ"], ida["Б.Хвост"], kOutFirst), 0);
  EXPECT_EQ(ErrorOf([&] { constructor->Alter([&] { accepted->Apply(); }); }), "(no error)");
}

// A bound connection with a key and a filter (the main route's functional taking the near parameters):
// loaded and applied, the second near parameter stays and no socket changes its number.
TEST_F(Connections, LoadingReadsTheSecondNearParameterBackSoApplyingKeepsIt) {
  OutDecl(kOutFirst).NearParamMode = 1;
  auto connection = NewConnection(OneStep(ida["А.КБ"], ida["Б.Хвост"], kOutFirst), 1);
  connection->SetNearParam2Route(OneStep(ida["Б.КВ"], ida["В.Ключ"]));
  constructor->Alter([&] { connection->Apply(); });
  const int32_t cid = connection->GetSocket()->ChangeVersion;
  const std::set<TSocketKey> before = SocketsOf(cid);
  const TSocket* end = connection->GetSocket()->GetS->GetS;
  // The second near parameter has its own link on the end socket, separate from the first one's.
  // This is how loading can fill NearParam2Route and leave NearParamRoute null.
  ASSERT_NE(end->GetCtxS2, nullptr);

  auto bound = Bound(*connection);
  ASSERT_NE(bound->NearParam2Route, nullptr);
  EXPECT_TRUE(SameRoutes(bound->NearParam2Route.get(), connection->NearParam2Route.get(), false));
  EXPECT_EQ(bound->NearParamRoute, nullptr);
  // A first near parameter in the earlier test made this answer false and forced a rebuild. A
  // second one matches the model, so Apply works in place.
  EXPECT_TRUE(bound->MatchesModel());
  constructor->Alter([&] { bound->Apply(); });
  EXPECT_EQ(SocketsOf(cid), before);
  const TSocket* endAfter = bound->GetSocket()->GetS->GetS;
  ASSERT_NE(endAfter->GetCtxS2, nullptr);
  EXPECT_EQ(endAfter->GetCtxS2->GetS->Kind, skParam);
  OutDecl(kOutFirst).NearParamMode = 0;
}

TEST_F(Connections, AConnectionToADynamicAttributeOnlyBecomesPassive) {
  auto route = ThreeSteps(true, kOutFirst);
  // The context steps and the functional are set so that the test can show they survive when the
  // activity changes.
  route->ContextSteps = 3;
  auto connection = NewConnection(std::move(route), 0);
  bool changed = false;
  constructor->Connection_Transport_Auto_Activity(*connection, changed);
  EXPECT_FALSE(changed);
  EXPECT_EQ(connection->Activity, 0);

  // This turns the target into the dynamic attribute of the test's name. The first call, made
  // without it, left the connection alone.
  Decl().GetType(32)->GetAttr(ida["А.Цель"])->Store = 1;
  constructor->Connection_Transport_Auto_Activity(*connection, changed);
  EXPECT_TRUE(changed);
  EXPECT_EQ(connection->Activity, 2);
  EXPECT_EQ(connection->MainRoute->ContextSteps, 3);
  EXPECT_EQ(connection->MainRoute->Last.OutFunc, kOutFirst);
  // The flag is still true from the previous call, so getting false shows that the method writes
  // it on every call and that a second pass finds nothing to do.
  constructor->Connection_Transport_Auto_Activity(*connection, changed);
  EXPECT_FALSE(changed);

  // A parameter that takes passive sources only also makes the connection passive.
  Decl().GetType(32)->GetAttr(ida["А.Цель"])->Store = 0;
  // The target's Store is back to 0, so the parameter alone accounts for the change to passive.
  Param().PassiveSource = 1;
  auto other = NewConnection(OneStep(ida["А.КБ"], ida["Б.Хвост"]), 0);
  constructor->Connection_Transport_Auto_Activity(*other, changed);
  EXPECT_TRUE(changed);
  EXPECT_EQ(other->Activity, 2);
  Param().PassiveSource = 0;
}

TEST_F(Connections, SourceAttributeNearParameterAndOutgoingFunctional) {
  auto connection = NewConnection(ThreeSteps(false), 1);
  // The near route has no steps, so its attribute is looked up directly in Г, type 35, where the
  // main route ends. Nothing is applied in this test: the lookups work from the routes alone.
  connection->SetNearParamRoute(TMetaRoute::CreateTo(ida["Г.НазадВ"], 0, 0, false));
  TType* reached = nullptr;
  TAttr* source = connection->GetSourceAttr(&reached);
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(reached->IDT, 35);
  EXPECT_EQ(source->IDA, ida["Г.Имя"]);
  TAttr* near = connection->GetNearParamAttr(&reached);
  ASSERT_NE(near, nullptr);
  EXPECT_EQ(near->IDA, ida["Г.НазадВ"]);
  EXPECT_EQ(reached->IDT, 35);
  // The functional is taken from the main route as it stands now, so a change shows without
  // applying the connection.
  connection->MainRoute->Last.OutFunc = kOutSecond;
  EXPECT_TRUE(connection->GetOutFunc()->Is<TOutFunc_ConnSecond>());
  // A string target is not a reference: no details, and it may be re-created.
  std::string details = "x";
  // The string starts as "x" so that an empty result proves the method cleared it.
  connection->GetStdDetails(details);
  EXPECT_EQ(details, "");
  EXPECT_TRUE(connection->CanRecreate());
}

}  // namespace
}  // namespace kx::testing
