// Data-source activation: the activity lock and its queue, which sources may be active, whether two
// sources collide, whether a source fits the parameter it feeds, and activating on request.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "construction/struct_alteration.h"
#include "construction/tests/constructor_test_support.h"
#include "construction/tests/decl_fixture.h"
#include "construction/tests/error_utf8.h"
#include "construction/tests/test_functionals.h"
#include "foundation/tests/log_capture.h"
#include "objmodel/declaration.h"
#include "objmodel/func_decl.h"
#include "objmodel/func_point.h"
#include "objmodel/meta_obj.h"
#include "platform/tests/temp_folder.h"

namespace kx::testing {

// An incoming functional with two parameters whose answers about them the test sets.
class TInFunc_FitProbe : public TIncomingFunc {
  KX_CLASS(TInFunc_FitProbe, TIncomingFunc)
 public:
  // The base declaration is filled first and the two parameters are added to it; they are
  // addressed from 1. The reference cast throws if the declaration is not one of an incoming
  // functional.
  void FillDecl(TFuncDecl& decl) const override {
    TIncomingFunc::FillDecl(decl);
    auto& in = dynamic_cast<TInFuncDecl&>(decl);
    in.Params.AddParam("first", "", false, false);
    in.Params.AddParam("second", "", false, false);
  }
  // The parameter number is ignored, so both parameters give the same answer. The type is looked
  // up in the declaration of the point asked about, which lets a test name a class of its own
  // model.
  TType* GetParamType(int32_t, const TFuncPnt& point) const override {
    return point.GetDeclaration()->GetType(ParamIdt);
  }
  uint8_t GetParamKindMask(int32_t, const TFuncPnt&) const override { return KindMask; }
  bool ParamAllowsSoleLink(int32_t) const override { return SoleLink; }
  uint8_t GetParamLinkMode(int32_t) const override { return LinkMode; }

  // These answers are static because the registry creates the instances itself and a test has no
  // other hold on them. They outlive a single functional, so TFitRegistry sets them back each time
  // it is built.
  static inline int32_t ParamIdt = 15;
  // The sum is 188. The case for rule 6 leaves out 32 and 4, which gives 152, and the source is
  // refused.
  static inline uint8_t KindMask = 128 | 32 | 16 | 8 | 4;
  static inline bool SoleLink = false;
  static inline uint8_t LinkMode = 0;
};

namespace {

// The IDA of the first attribute a model type declares: Итог in Док and its copy in Наследник, and
// also Вход in Мас. An attribute declared ahead of them would shift it.
constexpr int32_t kTotalIda = 5;

// The probe as incoming 1, the plain outgoing test functional as outgoing 1.
struct TFitRegistry {
  TFitRegistry() {
    TFuncManager& m = TFuncManager::Instance();
    // Emptying the registry first is what makes the two classes number 1 of their kind;
    // CreateFunc(kind, 1), Param and OutDecl rely on that number.
    m.Clear();
    m.RegisterClass(kFuncKindIncoming, TInFunc_FitProbe::StaticClass());
    m.RegisterClass(kFuncKindOutgoing, TOutFunc_TestPlain::StaticClass());
    TInFunc_FitProbe::ParamIdt = 15;
    TInFunc_FitProbe::KindMask = 128 | 32 | 16 | 8 | 4;
    TInFunc_FitProbe::SoleLink = false;
    TInFunc_FitProbe::LinkMode = 0;
  }
  ~TFitRegistry() { TFuncManager::Instance().Clear(); }
  // This is the registered declaration itself, not a copy, so a flag set through it holds for the
  // functionals of that class until the registry is filled again.
  static TInParam& Param(int32_t n) {
    return dynamic_cast<TInFuncDecl&>(TFuncManager::Instance().GetInFuncDecls().GetDecl(1)).Params.GetParam(n);
  }
  static TOutFuncDecl& OutDecl() {
    return dynamic_cast<TOutFuncDecl&>(TFuncManager::Instance().GetOutFuncDecls().GetDecl(1));
  }
};

// Итог.1 is a source of the calculation's parameter 1 read from Кол.1; Итог.2 another one; Кол.2 a get
// transport on to Доп.1.
constexpr const char* kSourceModel =
    "type Док : 31\n"
    "  attr Итог : Число\n"
    "  attr Кол : Число\n"
    "  attr Доп : Число\n"
    "  socket Итог main in fk=2 param=1 get=Док.Кол.1\n"
    "  socket Итог main in fk=2 param=1 get=Док.Кол.1\n"
    "  socket Итог param\n"
    "  socket Кол main\n"
    "  socket Кол get get=Док.Доп.1\n"
    "  socket Доп main\n"
    "type Наследник : Док\n"
    "  redefine Итог\n";

// Each test builds a model with Use, then asks the alteration about sources of Итог by socket
// number. Flags reads the stored answer: 0 is an active source, 1 a stopped one. ActivateSource
// takes the same values, so passing 0 asks for activation.
class SourceActivation : public ::testing::Test {
 protected:
  void Use(const char* description, bool withFunctional) {
    // The alteration lets go of the old declaration before the assignment below destroys the
    // fixture that owns it.
    alteration.SetMetaRef(nullptr);
    fixture = std::make_unique<TDeclFixture>(description);
    alteration.SetMetaRef(TMetaObjectRef::CreateWithDeclaration(&fixture->Decl(), false, true));
    // Sets the session depth by hand, since changing activity demands an open session; a test puts
    // it back to 0 to see the refusal.
    alteration.AlterationDeep = 1;
    // Only Док gets the calculation. The copy of Итог in Наследник stays without one, which the
    // test of inherited sockets needs.
    if (withFunctional) fixture->Attr("Док.Итог")->SetCalcFunc(TFuncManager::Instance().CreateFunc(kFuncKindIncoming, 1).release());
  }
  TType& Type(const char* name) const { return *fixture->Type(name); }
  uint8_t Flags(const char* type, int32_t ids) const { return Type(type).GetAttr(kTotalIda)->Sockets().GetFlags(ids); }

  TempFolder tmp;
  TConstructionUnits units;
  // Members are destroyed in reverse order: the alteration goes first, then the declaration it
  // refers to with its functionals, and the registry is emptied after them.
  TFitRegistry registry;
  std::unique_ptr<TDeclFixture> fixture;
  TMetaStructAlteration alteration;
};

TEST_F(SourceActivation, UnderTheLockRecomputingOnlyQueuesUntilTheLastUnlock) {
  Use(kSourceModel, false);  // no calculation: the sources cannot be active
  TType& doc = Type("Док");
  alteration.LockActivity();
  // Requests are queued as they come and repeats are kept: asking for 1, 2, 1 and 3 leaves 1, 2,
  // 1, since socket 3 begins no source.
  alteration.RecomputeActivity(doc, kTotalIda, 1);
  alteration.RecomputeActivity(doc, kTotalIda, 2);
  alteration.RecomputeActivity(doc, kTotalIda, 1);
  alteration.RecomputeActivity(doc, kTotalIda, 3);  // not a source: nothing queued
  std::vector<int32_t> queued;
  for (int32_t i = 1; i <= alteration.ActivityQueue.GetCount(); ++i)
    queued.push_back(dynamic_cast<TSocketAddr&>(alteration.ActivityQueue.GetItem(i)).IDS);
  EXPECT_EQ(queued, (std::vector<int32_t>{1, 2, 1}));
  // The source cannot be active without a calculation, but its flag still has the initial 0: under
  // the lock nothing is computed.
  EXPECT_EQ(Flags("Док", 1), 0);

  // Locks are counted. The depth goes from 1 to 2 and back to 1, so this unlock neither releases
  // the lock nor touches the three queued entries.
  alteration.LockActivity();
  alteration.UnlockActivity();
  EXPECT_TRUE(alteration.IsActivityLocked());
  EXPECT_EQ(alteration.ActivityQueue.GetCount(), 3);
  EXPECT_EQ(Flags("Док", 1), 0);

  // The depth reaches 0, the queue is worked off and both sources turn to 1. One more unlock has
  // no lock to match and raises.
  alteration.UnlockActivity();
  EXPECT_FALSE(alteration.IsActivityLocked());
  EXPECT_EQ(alteration.ActivityQueue.GetCount(), 0);
  EXPECT_EQ(Flags("Док", 1), 1);
  EXPECT_EQ(Flags("Док", 2), 1);
  EXPECT_EQ(ErrorOf([&] { alteration.UnlockActivity(); }), "ActivityLockDeep = 0");
}

TEST_F(SourceActivation, ACompetingSourceOnTheSameParameterBlocksUnlessItAcceptsMany) {
  Use(kSourceModel, true);
  TType& doc = Type("Док");
  EXPECT_FALSE(alteration.CanActivate(doc, kTotalIda, 1));  // Итог.2 feeds the same parameter
  // Stopping Итог.2 removes the only competitor, so Итог.1 may be active. Now the roles are
  // swapped: Итог.2 cannot come back while Итог.1 is active, until the parameter accepts many
  // sources.
  alteration.ActivateSource(doc, kTotalIda, false, 1, 2);
  EXPECT_TRUE(alteration.CanActivate(doc, kTotalIda, 1));  // a deactivated source does not compete
  alteration.ActivateSource(doc, kTotalIda, false, 0, 2);  // refused: Итог.1 competes now
  EXPECT_EQ(Flags("Док", 2), 1);
  TFitRegistry::Param(1).Multi = 1;
  alteration.ActivateSource(doc, kTotalIda, false, 0, 2);
  EXPECT_EQ(Flags("Док", 2), 0);
  EXPECT_TRUE(alteration.CanActivate(doc, kTotalIda, 1));
  // An inherited socket needs a functional of the declarer's class line in the inheriting copy.
  EXPECT_FALSE(alteration.CanActivate(Type("Наследник"), kTotalIda, 1));
  Type("Наследник").GetAttr(kTotalIda)->SetCalcFunc(TFuncManager::Instance().CreateFunc(kFuncKindIncoming, 1).release());
  EXPECT_TRUE(alteration.CanActivate(Type("Наследник"), kTotalIda, 1));
  // A parameter number the functional does not have.
  fixture->Socket("Док.Итог.1")->FuncParam = 5;
  EXPECT_EQ(ErrorOf([&] { alteration.CanActivate(doc, kTotalIda, 1); }), "TIndexList.CheckIndex: неверный индекс");
}

TEST_F(SourceActivation, ActivatingOnRequestReachesDescendantsAndLogsWhatItCannotDo) {
  Use(kSourceModel, false);
  TType& doc = Type("Док");
  TLogCapture log;
  alteration.ActivateSource(doc, kTotalIda, true, 1, 1);
  EXPECT_EQ(Flags("Док", 1), 1);
  EXPECT_EQ(Flags("Наследник", 1), 1);  // its own copy, reached without reporting
  EXPECT_TRUE(log.Get().empty());

  // Three requests are refused but only two lines are logged: the third argument asks for
  // reporting, and the last call passes false. The flag remains 1 throughout.
  alteration.ActivateSource(doc, kTotalIda, true, 0, 1);  // no calculation to feed
  alteration.ActivateSource(doc, kTotalIda, true, 0, 3);  // a parameter socket
  alteration.ActivateSource(doc, kTotalIda, false, 0, 1);
  EXPECT_EQ(Flags("Док", 1), 1);
  EXPECT_EQ(log.Get(), (std::vector<std::string>{"omMetaStructAlteration: источник не может быть активирован",
                                                 "omMetaStructAlteration: сокет не является началом источника данных"}));
  // Without a session a request for the state a source already has passes quietly: Итог.2 was
  // never stopped, so 0 changes nothing. Asking for 1 would change it and raises.
  alteration.AlterationDeep = 0;
  EXPECT_EQ(ErrorOf([&] { alteration.ActivateSource(doc, kTotalIda, false, 0, 2); }), "(no error)");  // equal: nothing
  EXPECT_EQ(ErrorOf([&] { alteration.ActivateSource(doc, kTotalIda, false, 1, 2); }),
            "Сесиия модификации метаданных должна быть открыта (not hvAlteration)");
}

TEST_F(SourceActivation, SourcesOfAnArrayDifferByElementAndOtherwiseAlongTheirChains) {
  Use("type А : 31\n"
      "type Б : 31\n"
      "type Мас : 31\n"
      "  attr Вход : Число array=3\n"
      "  attr Кол : Число\n"
      "  socket Вход main in elem=1 get=Мас.Кол.1\n"
      "  socket Вход main in elem=2 get=Мас.Кол.1\n"
      "  socket Вход main in elem=0 get=Мас.Кол.1\n"
      "  socket Вход main in elem=1 get=Мас.Кол.1\n"
      "  socket Вход const in elem=1\n"
      "  socket Вход main\n"
      "  socket Вход main in elem=1 get=Мас.Кол.2\n"
      "  socket Вход main in elem=1 get=Мас.Кол.3\n"
      "  socket Вход main in elem=1\n"
      "  socket Кол main\n"
      "  socket Кол get type=А get=Мас.Кол.1\n"
      "  socket Кол get type=Б get=Мас.Кол.1\n",
      false);
  TType& type = Type("Мас");
  struct Case {
    int32_t ids1;
    int32_t ids2;
    const char* answer;
  };
  // Elements are compared first: 1 against 2 differs, and so does 0 against 2. For equal elements
  // the chains decide: 7 and 8 both read Кол.1, but through transports typed А and Б. Socket 6 is
  // no incoming one, and socket 9 has no chain to follow, which ends in the algorithm error.
  const Case cases[] = {
      {1, 2, "true"},  {3, 2, "true"},  {1, 4, "false"},  // same element: the chains reach no transport
      {1, 5, "false"}, {7, 8, "true"},                    // transports carrying unrelated types
      {1, 1, "AIDS1 = AIDS2"},
      {6, 1, "not SocketIsSource(Socket1)"},
      {1, 6, "not SocketIsSource(Socket2)"},
      {9, 1, "Алгоритмическая ошибка ... выход из функции должен быть осуществлен до данной точки"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.ids1 << " " << c.ids2);
    std::string answer;
    // The answer is written only if the call returns; after an exception it stays empty and the
    // error text is compared instead, so one column holds both kinds of result.
    const std::string error = ErrorOf([&] { answer = alteration.SourcesDiffer(type, kTotalIda, c.ids1, c.ids2) ? "true" : "false"; });
    EXPECT_EQ(error == "(no error)" ? answer : error, c.answer);
  }
}

TEST_F(SourceActivation, ChainActivityAndListHopsReadTheOptionsAlongTheChains) {
  Use("type Ц : 31\n"
      "  attr А : Число\n"
      "  attr Б : Число\n"
      "  attr В : Число list\n"
      "  socket А const in\n"
      "  socket А main in get=Ц.Б.1\n"
      "  socket А main in get=Ц.Б.2\n"
      "  socket А main in get=Ц.Б.3\n"
      "  socket А main in get=Ц.Б.5\n"
      "  socket А main in get=Ц.Б.6\n"
      "  socket Б get opt=3 get=Ц.Б.5\n"
      "  socket Б main opt=2\n"
      "  socket Б main set=Ц.Б.4\n"
      "  socket Б set opt=4\n"
      "  socket Б main\n"
      "  socket Б get get=Ц.В.1\n"
      "  socket В main\n",
      false);
  // The constant has no chain and gives 2. Socket 2 passes the get transport marked opt=3 and
  // gives 1, socket 3 ends at Б.2 marked opt=2 and gives 0, socket 4 meets opt=4 on the set side
  // of Б.3 and gives 1. Sockets 5 and 6 meet no mark and give 2.
  const uint8_t expected[] = {2, 1, 0, 1, 2, 2};
  for (int32_t ids = 1; ids <= 6; ++ids) {
    SCOPED_TRACE(ids);
    const TSocket& s = *fixture->Socket("Ц.А." + std::to_string(ids));
    EXPECT_EQ(alteration.ChainActivity(s), expected[ids - 1]);
    // Only socket 6 leads on through Б.6 to В, the one list attribute of the model.
    EXPECT_EQ(alteration.HasListHop(s), ids == 6);
  }
}

// One case failing each rule in order, then one that fits.
TEST_F(SourceActivation, SourceFitsParamAppliesItsSevenRules) {
  // A row changes one thing in an otherwise fitting source. The change is a function because the
  // model and the registry are built anew for each row, so there is nothing to alter when the
  // table is written.
  struct Case {
    const char* rule;
    std::function<void(TDeclFixture&)> arrange;
    bool fits;
  };
  auto socket = [](TDeclFixture& f, const char* name) -> TSocket& { return *f.Socket(name); };
  // Makes Итог.1 read through the get transport Кол.2 on to Доп.1. SoleLink is switched on as
  // well, so that rule 4 does not refuse the chain in the rows meant for rule 3.
  auto throughTransport = [&](TDeclFixture& f) {
    socket(f, "Док.Итог.1").GetS = f.Socket("Док.Кол.2");
    TInFunc_FitProbe::SoleLink = true;
  };
  const Case cases[] = {
      {"1 reverse", [&](TDeclFixture& f) { socket(f, "Док.Итог.1").SetOption(5, true); }, false},
      {"1 reverse allowed", [&](TDeclFixture& f) {
         socket(f, "Док.Итог.1").SetOption(5, true);
         TFitRegistry::Param(1).CanReverse = 1;
       }, true},
      {"2 whole array on a single attribute", [&](TDeclFixture& f) { socket(f, "Док.Итог.1").SetOption(0, true); }, false},
      {"3 no unset emitted", [&](TDeclFixture& f) {
         throughTransport(f);
         socket(f, "Док.Кол.2").SetOption(4, true);
         TFitRegistry::Param(1).AcceptsNoOpt3 = 0;
       }, false},
      {"3 accepted without unset", [&](TDeclFixture& f) {
         throughTransport(f);
         socket(f, "Док.Кол.2").SetOption(4, true);
       }, true},
      {"4 a less active source not taken", [&](TDeclFixture& f) {
         throughTransport(f);
         socket(f, "Док.Кол.2").SetOption(4, true);
         // This must follow throughTransport, which has just set it to true. The chain is the one
         // accepted in the row before; only this answer turns it into a refusal.
         TInFunc_FitProbe::SoleLink = false;
       }, false},
      {"4 an active source through a marked functional", [&](TDeclFixture& f) {
         socket(f, "Док.Кол.1").SetOption(2, true);
         socket(f, "Док.Кол.1").SetOutFunc(TFuncManager::Instance().CreateFunc(kFuncKindOutgoing, 1).release());
         TFitRegistry::OutDecl().OutDeclMark1 = 1;
       }, false},
      {"5 a class required", [&](TDeclFixture& f) { TInFunc_FitProbe::ParamIdt = f.Type("Док")->IDT; }, false},
      {"6 single values not expected", [](TDeclFixture&) { TInFunc_FitProbe::KindMask = 128 | 16 | 8; }, false},
      {"7 bound without an outgoing functional", [](TDeclFixture&) { TInFunc_FitProbe::LinkMode = 1; }, false},
      {"7 bound through a marked functional", [&](TDeclFixture& f) {
         // A bound parameter needs an outgoing functional whose declaration has ElementLink set;
         // the row before has the same link mode but no functional and is refused.
         TInFunc_FitProbe::LinkMode = 1;
         socket(f, "Док.Кол.1").SetOutFunc(TFuncManager::Instance().CreateFunc(kFuncKindOutgoing, 1).release());
         TFitRegistry::OutDecl().ElementLink = 1;
       }, true},
      {"fits", [](TDeclFixture&) {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    // Built before Use, which creates its functional from this registry, and before the row's own
    // change, which would otherwise be overwritten.
    TFitRegistry fresh;  // the knobs and declarations as registered
    Use(kSourceModel, true);
    // With the second source deleted nothing competes for the parameter, so CanActivate depends on
    // the fit alone and both checks can expect the same answer.
    fixture->Socket("Док.Итог.2")->Deleted = true;
    c.arrange(*fixture);
    EXPECT_EQ(alteration.SourceFitsParam(Type("Док"), kTotalIda, 1), c.fits);
    EXPECT_EQ(alteration.CanActivate(Type("Док"), kTotalIda, 1), c.fits);
    alteration.SetMetaRef(nullptr);
    fixture.reset();  // before the registry of this case goes
  }
}

TEST_F(SourceActivation, AKeySourceFitsWhenItsEndIsRelatedToTheNamedAttributesType) {
  Use(kSourceModel, false);
  TSocket& key = *fixture->Socket("Док.Итог.1");
  // For this kind FuncParam is the UID of an attribute, not a parameter number, and the type at
  // the end of the chain is held against that attribute's type. Число against Число fits, a class
  // does not, and neither does a UID of 0.
  key.FuncKind = 4;
  key.FuncParam = fixture->Attr("Док.Доп")->UID;  // Число, as the end Кол
  EXPECT_TRUE(alteration.SourceFitsParam(Type("Док"), kTotalIda, 1));
  key.FuncParam = Type("Док").GetObjectAttr()->UID;  // a class
  EXPECT_FALSE(alteration.SourceFitsParam(Type("Док"), kTotalIda, 1));
  key.FuncParam = 0;  // names nothing
  EXPECT_FALSE(alteration.SourceFitsParam(Type("Док"), kTotalIda, 1));
  // Activity is not computed for such a source.
  alteration.RecomputeActivity(Type("Док"), kTotalIda, 1);
  // The source does not fit at this point, yet the flag keeps its 0, which shows that recomputing
  // left it alone.
  EXPECT_EQ(Flags("Док", 1), 0);
}

TEST_F(SourceActivation, PredicatesAndFitRaiseOnACycleInsteadOfHanging) {
  Use(kSourceModel, true);
  // Кол.1 becomes a get transport that leads to itself, through an embedded class attribute.
  TSocket& loop = *fixture->Socket("Док.Кол.1");
  // Both Итог.1 and Итог.2 read from Кол.1, so each walk, whichever source it starts with, runs
  // into the socket that leads to itself.
  loop.Kind = skTrpGet;
  loop.GetA = fixture->Attr("Док.Кол");
  loop.GetS = &loop;
  loop.SetA = Type("Док").GetObjectAttr();
  for (const auto& [name, walk] : std::vector<std::pair<const char*, std::function<void()>>>{
           {"SourceFitsParam", [&] { alteration.SourceFitsParam(Type("Док"), kTotalIda, 1); }},
           {"SourcesDiffer", [&] { alteration.SourcesDiffer(Type("Док"), kTotalIda, 1, 2); }},
       }) {
    SCOPED_TRACE(name);
    const std::string error = ErrorOf(walk);
    // Only the beginning of the message is compared, because the rest may differ between the two
    // walks. A call that returned normally would give "(no error)" and fail here too.
    EXPECT_EQ(error.rfind("Алгоритмическая ошибка ... ", 0), 0u) << error;
  }
}

}  // namespace
}  // namespace kx::testing
