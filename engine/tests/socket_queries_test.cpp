#include "engine/socket_queries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "engine/incoming_funcs.h"
#include "engine/tests/view_declaration.h"
#include "foundation/tests/log_capture.h"
#include "objmodel/tests/test_views.h"

namespace kx {
namespace {

using test::AtomView;
using test::TTestInnerList;
using test::TTestObjects;
using test::TTestServices;
using test::TTestStructVal;
using testing::kDocAuthor;
using testing::kDocChildren;
using testing::kDocParent;
using testing::kDocPosted;
using testing::kDocSum;

std::unique_ptr<TCustomVal> QueryAddrView(uint32_t ido, uint32_t relation = 0) {
  auto address = TAtomDataAddr::CreateForObject(ido);
  address->SetRelation(relation);
  return AtomView(std::move(address));
}

std::unique_ptr<TCustomVal> QueryAddrList(const std::vector<std::pair<uint32_t, uint32_t>>& items) {
  auto list = std::make_unique<TTestInnerList>();
  for (const auto& [ido, relation] : items) {
    auto address = TAtomDataAddr::CreateForObject(ido);
    address->SetRelation(relation);
    list->Append(*address);
  }
  return list;
}

// A computing functional whose parameter 3 does not count as a source.
class TQueryCalcFunc : public TAtomIncomingFunc {
  KX_CLASS(TQueryCalcFunc, TAtomIncomingFunc)

 public:
  bool ParamCountsAsSource(int32_t n) const override { return n != 3; }
};

// Objects of the view declaration's "Документ" (1, 2, 3) and "Персона" (10) in memory; the dependant is
// "Проведен" of a document, fed by sockets the tests add.
struct SocketQueryFixture : ::testing::Test {
  SocketQueryFixture() {
    objects.Types[1] = objects.Types[2] = objects.Types[3] = decl.Doc->IDT;
    objects.Types[10] = decl.Person->IDT;
    dependant = decl.Doc->GetAttr(kDocPosted);
    parent = decl.Doc->GetAttr(kDocParent);
    children = decl.Doc->GetAttr(kDocChildren);
    author = decl.Doc->GetAttr(kDocAuthor);
    sum = decl.Doc->GetAttr(kDocSum);
  }

  // An incoming socket of the dependant feeding `kind`, parameter `param`, read through `getAttr` and the
  // get socket.
  TSocket* Incoming(uint8_t kind, int32_t param, uint8_t socketKind = skMain, TAttr* getAttr = nullptr,
                    TSocket* getSocket = nullptr) {
    TSocket* socket = testing::AddTestSocket(*dependant);
    socket->Vector = svIn;
    socket->Kind = socketKind;
    socket->FuncKind = kind;
    socket->FuncParam = param;
    socket->GetA = getAttr;
    socket->GetS = getSocket;
    return socket;
  }
  // A get socket (outgoing, on the attribute read) of the kind with a relation number.
  TSocket* GetSocket(uint8_t kind, uint8_t relation = 0) {
    getSockets.push_back(std::make_unique<TSocket>());
    getSockets.back()->Kind = kind;
    getSockets.back()->Setting = relation;
    return getSockets.back().get();
  }
  void Set(uint32_t ido, int32_t ida, std::unique_ptr<TCustomVal> value, int32_t element = 0) {
    objects.Set(ido, ida, std::move(value), element);
  }

  testing::TViewDeclaration decl;
  TTestObjects objects;
  TTestServices services{objects};
  TTestStructVal doc{objects, 1};
  TDataEngine engine;
  TAttr* dependant = nullptr;
  TAttr* parent = nullptr;
  TAttr* children = nullptr;
  TAttr* author = nullptr;
  TAttr* sum = nullptr;
  std::vector<std::unique_ptr<TSocket>> getSockets;
};

// ---- Source_isActual ----

TEST_F(SocketQueryFixture, HierarchySourceNeedsAFilledValueWithTheRelation) {
  struct Case {
    const char* name;
    bool throughChildren;  // the paired list, else the hierarchy reference itself
    uint8_t relation;
    std::function<std::unique_ptr<TCustomVal>()> value;  // none: never written
    bool actual;
    bool warns;
  };
  const std::vector<Case> cases = {
      {"no value", true, 0, nullptr, false, false},
      {"empty list", true, 0, [] { return QueryAddrList({}); }, false, false},
      {"any element without a relation named", true, 0, [] { return QueryAddrList({{2, 4}}); }, true, false},
      {"an element with the relation", true, 5, [] { return QueryAddrList({{2, 4}, {3, 5}}); }, true, false},
      {"no element with the relation", true, 5, [] { return QueryAddrList({{2, 4}, {3, 0}}); }, false, false},
      {"filled reference without a relation named", false, 0, [] { return QueryAddrView(2); }, true, false},
      {"single value although a relation is named", false, 5, [] { return QueryAddrView(2, 5); }, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    objects.Values.clear();
    TAttr* through = c.throughChildren ? children : parent;
    if (c.value) Set(1, through->IDA, c.value());
    TSocket* socket = Incoming(kCalcFunc, 1, skMain, through, GetSocket(skTrpGet, c.relation));
    testing::TLogCapture log;
    EXPECT_EQ(Source_isActual(doc, *socket, 0), c.actual);
    const auto lines = log.Get();
    const bool warned = std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
      return line.find(ToUtf8(kSourceExpectedList)) != std::string::npos;
    });
    EXPECT_EQ(warned, c.warns);
  }
}

TEST_F(SocketQueryFixture, HierarchySourceExaminesTheElementsTheOptionsName) {
  // "Строки" stands for an array attribute the hierarchy is read through: treat it as the pair.
  TAttr* lines = decl.Doc->GetAttr(testing::kDocLines);
  TAttr* savedPair = parent->RelatedAttr;
  parent->RelatedAttr = lines;
  Set(1, lines->IDA, QueryAddrView(2), 1);
  Set(1, lines->IDA, QueryAddrView(3), 3);  // element 2 empty
  TSocket* getSocket = GetSocket(skTrpGet);
  TSocket* socket = Incoming(kCalcFunc, 1, skMain, lines, getSocket);

  getSocket->Elem = 2;  // the get socket's own element
  EXPECT_FALSE(Source_isActual(doc, *socket, 1));
  getSocket->Elem = 3;
  EXPECT_TRUE(Source_isActual(doc, *socket, 2));

  getSocket->SetOption(kSocketOptElemFromContext, true);
  socket->SetOption(kSocketOptElemFromContext, true);  // the given element
  EXPECT_TRUE(Source_isActual(doc, *socket, 1));
  EXPECT_FALSE(Source_isActual(doc, *socket, 2));

  socket->SetOption(kSocketOptElemFromContext, false);  // every element 1..3: element 2 is empty
  EXPECT_FALSE(Source_isActual(doc, *socket, 1));
  Set(1, lines->IDA, QueryAddrView(2), 2);
  EXPECT_TRUE(Source_isActual(doc, *socket, 1));
  parent->RelatedAttr = savedPair;
}

TEST_F(SocketQueryFixture, TransportChainNeedsAnObjectOfTheRequiredTypeAndRelation) {
  struct Case {
    const char* name;
    std::function<std::unique_ptr<TCustomVal>()> value;
    uint8_t relation;
    bool actual;
  };
  const std::vector<Case> cases = {
      {"no reference", nullptr, 0, false},
      {"empty reference", [] { return QueryAddrView(0); }, 0, false},
      {"a person", [] { return QueryAddrView(10); }, 0, true},
      {"a document where a person is required", [] { return QueryAddrView(2); }, 0, false},
      {"another relation", [] { return QueryAddrView(10, 2); }, 3, false},
      {"the relation read", [] { return QueryAddrView(10, 3); }, 3, true},
      {"a list goes on from its first passing element", [] { return QueryAddrList({{2, 0}, {10, 0}}); }, 0, true},
      {"a list without a passing element", [] { return QueryAddrList({{2, 0}, {3, 0}}); }, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    objects.Values.clear();
    if (c.value) Set(1, kDocAuthor, c.value());
    TSocket* socket = Incoming(kCalcFunc, 1, skMain, author, GetSocket(skTrpGet, c.relation));
    EXPECT_EQ(Source_isActual(doc, *socket, 0), c.actual);
  }
}

TEST_F(SocketQueryFixture, TransportChainFollowsEveryTransportLinkUpward) {
  // document 1 -> "Основание" document 2 -> "Автор" person 10
  TAttr* basis = decl.Doc->GetAttr(testing::kDocBasis);
  TSocket* upper = GetSocket(skTrpGet);
  upper->GetA = author;
  upper->GetS = GetSocket(skTrpGet);
  TSocket* socket = Incoming(kCalcFunc, 1, skMain, basis, upper);
  Set(1, basis->IDA, QueryAddrView(2));
  EXPECT_FALSE(Source_isActual(doc, *socket, 0)) << "document 2 has no author";
  Set(2, kDocAuthor, QueryAddrView(10));
  EXPECT_TRUE(Source_isActual(doc, *socket, 0));
  upper->GetS->LinkType = decl.Employee;  // a person is not an employee
  EXPECT_FALSE(Source_isActual(doc, *socket, 0));
}

TEST_F(SocketQueryFixture, ConstantAndSameObjectSocketsAreAlwaysActual) {
  TSocket* constant = Incoming(kCalcFunc, 1, skConstant, author, GetSocket(skTrpGet));
  EXPECT_TRUE(Source_isActual(doc, *constant, 0)) << "a constant reads nothing, even with links";
  TSocket* sameObject = Incoming(kCalcFunc, 1, skMain, sum, GetSocket(skMain));
  EXPECT_TRUE(Source_isActual(doc, *sameObject, 0)) << "the source is the object itself, filled or not";
}

// ---- InFuncApplicable ----

TEST_F(SocketQueryFixture, ApplicableOnlyWithASocketThatFeedsTheFunctional) {
  EXPECT_FALSE(InFuncApplicable(engine, nullptr, *dependant, kCalcFunc, 0)) << "no functional";
  dependant->SetCalcFunc(new TQueryCalcFunc);

  struct Case {
    const char* name;
    std::function<void(TSocket&)> shape;  // changes the socket from an incoming main socket of Calc, param 1
    int32_t element;
    bool applicable;
  };
  const std::vector<Case> cases = {
      {"main socket", [](TSocket&) {}, 0, true},
      {"constant socket", [](TSocket& s) { s.Kind = skConstant; }, 0, true},
      {"parameter socket", [](TSocket& s) { s.Kind = skParam; }, 0, false},
      {"outgoing socket", [](TSocket& s) { s.Vector = svOut; }, 0, false},
      {"feeds the Init functional", [](TSocket& s) { s.FuncKind = kInitFunc; }, 0, false},
      {"bound to another element", [](TSocket& s) { s.Elem = 2; }, 1, false},
      {"bound to that element", [](TSocket& s) { s.Elem = 2; }, 2, true},
      {"parameter not counted as a source", [](TSocket& s) { s.FuncParam = 3; }, 0, false},
      {"no parameter", [](TSocket& s) { s.FuncParam = 0; }, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    while (dependant->Sockets().GetCount() > 0) dependant->Sockets().Delete(1);
    TSocket* socket = Incoming(kCalcFunc, 1);
    c.shape(*socket);
    EXPECT_EQ(InFuncApplicable(engine, nullptr, *dependant, kCalcFunc, c.element), c.applicable);
  }
}

TEST_F(SocketQueryFixture, ApplicableWithAnObjectOnlyWhenASourceIsActual) {
  dependant->SetCalcFunc(new TQueryCalcFunc);
  Incoming(kCalcFunc, 1, skMain, author, GetSocket(skTrpGet));
  EXPECT_TRUE(InFuncApplicable(engine, nullptr, *dependant, kCalcFunc, 0)) << "no object: the sockets decide";
  EXPECT_FALSE(InFuncApplicable(engine, &doc, *dependant, kCalcFunc, 0)) << "no author yet";
  Set(1, kDocAuthor, QueryAddrView(10));
  EXPECT_TRUE(InFuncApplicable(engine, &doc, *dependant, kCalcFunc, 0));
  EXPECT_FALSE(InFuncApplicable(engine, &doc, *dependant, kInitFunc, 0)) << "no Init functional";
}

}  // namespace
}  // namespace kx
