// The start-up optimisation of socket maps: which dead slots go, how the sockets behind move, what is
// logged, and what happens to a failure before and after the first removal.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "construction/meta_constructor.h"
#include "construction/struct_alteration.h"
#include "construction/tests/constructor_test_support.h"
#include "construction/tests/decl_fixture.h"
#include "construction/tests/error_utf8.h"
#include "foundation/tests/log_capture.h"
#include "objmodel/attrs.h"
#include "objmodel/declaration.h"
#include "objmodel/meta_obj.h"
#include "objmodel/types.h"

namespace kx::testing {
namespace {

// А1 and А2 both declare the attribute at one IDA; Т inherits it from both, so the three are one family.
// Slot 1 is dead in А1 but live in А2; slot 2 is dead everywhere; А1.Поле.3 is read by Другой.
constexpr const char* kOptimizeModel =
    "type А1 : 31\n"
    "  attr Поле : Число\n"
    "  socket Поле main in fk=2 param=1 deleted\n"
    "  socket Поле main in fk=2 param=1 deleted\n"
    "  socket Поле main\n"
    "type А2 : 31\n"
    "  attr Поле2 : Число\n"
    "  socket Поле2 main\n"
    "  socket Поле2 main deleted\n"
    "type Т : А1, А2\n"
    "  redefine Поле\n"
    "type Другой : 31\n"
    "  attr Ссылка : Число\n"
    "  socket Ссылка main in fk=2 param=1 get=А1.Поле.3\n"
    "  socket Ссылка main\n";

constexpr const char* kLiveModel =
    "type А : 31\n"
    "  attr Поле : Число\n"
    "  socket Поле main\n"
    "type Б : А\n";

// A constructor whose declaration is damaged right after the session opens (the in-memory copy to roll
// back to is taken sound): the optimisation fails after its first removal.
class TDamagedInSessionConstructor : public TMetaConstructor {
 public:
  TDamagedInSessionConstructor() : TMetaConstructor(TMetaConstructorParams::CreateDefault()) {}
  void BeginAlteration() override {
    TMetaConstructor::BeginAlteration();
    if (Damage) Damage();
  }
  std::function<void()> Damage;
};

class SocketOptimization : public ::testing::Test {
 protected:
  void Make(const char* model) {
    fixture = std::make_unique<TDeclFixture>(model);
    constructor = std::make_unique<TMetaConstructor>(TMetaConstructorParams::CreateDefault());
    constructor->SetMetaRef(TMetaObjectRef::CreateWithDeclaration(&fixture->Decl(), false, true));
    constructor->Alteration().InitCIDCounter();
  }
  TDeclaration& Decl() const { return *constructor->GetDeclaration(); }
  TAttr& Attr(int32_t idt, int32_t ida) const { return *Decl().GetType(idt)->GetAttr(ida); }
  int32_t Ida(const char* typeDotAttr) const { return fixture->Attr(typeDotAttr)->IDA; }
  static std::vector<std::string> Lines(const TLogCapture& log) { return log.Get(); }
  static bool Has(const std::vector<std::string>& lines, const std::string& text) {
    for (const std::string& line : lines)
      if (line.find(text) != std::string::npos) return true;
    return false;
  }

  TConstructionUnits units;
  std::unique_ptr<TDeclFixture> fixture;
  std::unique_ptr<TMetaConstructor> constructor;
};

TEST_F(SocketOptimization, NothingDeadOpensNoSessionAndLogsTheFrameOnly) {
  Make(kLiveModel);
  const int32_t version = Decl().MetaVersion;
  TLogCapture log;
  constructor->OptimizeSockets();
  EXPECT_EQ(Decl().MetaVersion, version);
  const std::vector<std::string> lines = Lines(log);
  const int32_t types = Decl().Types().GetCount();
  ASSERT_EQ(static_cast<int32_t>(lines.size()), types + 5);
  EXPECT_NE(lines[0].find("------------Оптимизация сокетов--------------"), std::string::npos);
  EXPECT_NE(lines[1].find("Всего классов: " + std::to_string(types)), std::string::npos);
  for (int32_t i = 0; i < types; ++i) EXPECT_NE(lines[2 + i].find("Текущий класс: "), std::string::npos) << lines[2 + i];
  EXPECT_NE(lines[2 + types].find("------------Оптимизация сокетов завершена--------------"), std::string::npos);
  EXPECT_FALSE(Has(lines, "Оптимизировано"));
}

TEST_F(SocketOptimization, DeadSlotsLeaveEveryTypeOfTheFamilyAndLinksFollow) {
  Make(kOptimizeModel);
  const int32_t a1 = 32, a2 = 33, t = 34, other = 35;
  const int32_t ida = Ida("А1.Поле");
  ASSERT_EQ(Ida("А2.Поле2"), ida);
  TSocket* read = Attr(a1, ida).Sockets().GetSocket(3);
  // A link that still leads to the dead socket of slot 2 is cleared with it, never left dangling.
  TSocket& stale = *Attr(other, Ida("Другой.Ссылка")).Sockets().GetSocket(2);
  stale.GetA = &Attr(a1, ida);
  stale.GetS = Attr(a1, ida).Sockets().GetSocket(2);
  const int32_t version = Decl().MetaVersion;
  TLogCapture log;
  constructor->OptimizeSockets();

  EXPECT_GT(Decl().MetaVersion, version);  // one session, applied
  EXPECT_EQ(Attr(a1, ida).Sockets().GetCount(), 2);
  EXPECT_EQ(Attr(a2, ida).Sockets().GetCount(), 1);
  EXPECT_EQ(Attr(t, ida).Sockets().GetCount(), 2);
  // Slot 1 stays: live in А2.
  EXPECT_TRUE(Attr(a1, ida).Sockets().GetSocket(1)->Deleted);
  EXPECT_FALSE(Attr(a2, ida).Sockets().GetSocket(1)->Deleted);
  // The live socket behind moved down; the inherited record and the link from Другой follow it.
  TSocket* moved = Attr(a1, ida).Sockets().GetSocket(2);
  EXPECT_EQ(moved, read);
  EXPECT_EQ(moved->IDS, 2);
  EXPECT_EQ(Attr(t, ida).Sockets().GetSocket(2), moved);
  EXPECT_EQ(Attr(other, Ida("Другой.Ссылка")).Sockets().GetSocket(1)->GetS, moved);
  EXPECT_EQ(Attr(other, Ida("Другой.Ссылка")).Sockets().GetSocket(2)->GetS, nullptr);
  EXPECT_TRUE(Has(Lines(log), "Оптимизировано 1 сокетных мест."));
}

TEST_F(SocketOptimization, AFailureBeforeAnyRemovalIsLoggedAndTheStartGoesOn) {
  Make(kLiveModel);
  const int32_t ida = Ida("А.Поле");
  Attr(32, ida).Sockets().SetState(1, 7);  // a record state no map knows
  TLogCapture log;
  EXPECT_EQ(ErrorOf([&] { constructor->OptimizeSockets(); }), "(no error)");
  const std::vector<std::string> lines = Lines(log);
  EXPECT_TRUE(Has(lines, "Неизвестное состояние сокета."));
  EXPECT_TRUE(Has(lines, "CASE OUT OF RANGE: Attr.Sockets.State[AIDS]"));
  EXPECT_EQ(Attr(32, ida).Sockets().GetCount(), 1);
}

TEST_F(SocketOptimization, AFailureAfterARemovalRollsTheSessionBack) {
  fixture = std::make_unique<TDeclFixture>(kOptimizeModel);
  auto damaged = std::make_unique<TDamagedInSessionConstructor>();
  damaged->SetMetaRef(TMetaObjectRef::CreateWithDeclaration(&fixture->Decl(), false, true));
  const int32_t ida = Ida("А1.Поле"), link = Ida("Другой.Ссылка");
  TDamagedInSessionConstructor* c = damaged.get();
  damaged->Damage = [c, link] { c->GetDeclaration()->GetType(35)->GetAttr(link)->Sockets().SetState(2, 7); };
  constructor = std::move(damaged);
  EXPECT_EQ(ErrorOf([&] { constructor->OptimizeSockets(); }), "CASE OUT OF RANGE: Attr.Sockets.State[AIDS]");
  EXPECT_EQ(constructor->Alteration().AlterationDeep, 0);
  // The declaration was reloaded as it was before the session: nothing removed, nothing damaged.
  EXPECT_EQ(Attr(32, ida).Sockets().GetCount(), 3);
  EXPECT_EQ(Attr(35, link).Sockets().GetState(2), srsBase);
}

}  // namespace
}  // namespace kx::testing
