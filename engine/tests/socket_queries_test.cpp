/*
 * Builds small graphs of sockets by hand and checks what the engine's queries make of them:
 * whether a source delivers something for an object, whether a functional applies, which values a
 * parameter receives, and whether a value may be cleared or counts as entered. The base fixture
 * supplies typed in-memory objects and helpers that wire an incoming socket to a get socket; the
 * derived one adds a ready chain over child documents and gathers the values reported into texts.
 * Tests change a socket or a stored value between calls, so the order of their steps matters. The
 * last two tests repeat the queries through the started engine library and over stored objects of
 * a running engine.
 */
#include "engine/socket_queries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "engine/engine_library.h"
#include "engine/exec_records.h"
#include "engine/incoming_funcs.h"
#include "engine/modify_wave.h"
#include "engine/struct_val.h"
#include "engine/tests/view_declaration.h"
#include "engine/tests/view_session.h"
#include "engine/value_engine.h"
#include "foundation/startup.h"
#include "foundation/tests/log_capture.h"
#include "objmodel/engine_services.h"
#include "objmodel/tests/test_views.h"
#include "platform/tests/error_text.h"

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

// Relation 0 stands for a reference that carries no relation, and `ido` 0 gives the empty
// reference: a value that is present but names no object, which the queries must treat like no
// value at all.
std::unique_ptr<TCustomVal> QueryAddrView(uint32_t ido, uint32_t relation = 0) {
  auto address = TAtomDataAddr::CreateForObject(ido);
  address->SetRelation(relation);
  return AtomView(std::move(address));
}

// Takes pairs of object id and relation and keeps their order, which the expected texts rely on.
// {{2, 4}, {3, 5}} is object 2 under relation 4, then object 3 under relation 5; no pairs give a
// list that exists but is empty.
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
  // Answers true for 0 as well, so the refusal of a socket with FuncParam 0 in the applicability
  // cases comes from the query itself and not from this override.
  bool ParamCountsAsSource(int32_t n) const override { return n != 3; }
};

// Objects of the view declaration's "Документ" (1, 2, 3) and "Персона" (10) in memory; the dependant is
// "Проведен" of a document, fed by sockets the tests add.
struct SocketQueryFixture : ::testing::Test {
  SocketQueryFixture() {
    // The type checks of the transport chain work from this table: a reference to 10 passes where
    // a person is required, one to 1, 2 or 3 does not. Object 4, used later as a child, is given
    // no type here.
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
    // Sockets pile up on the dependant with each call. That does not matter to Source_isActual,
    // which is handed one socket, but a test of a query that looks through the attribute's sockets
    // has to empty the list between its cases.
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
    // The fixture owns the get sockets, while the sockets that use them keep plain pointers.
    // Holding them through unique_ptr keeps their addresses valid when the vector grows; a vector
    // of TSocket values would leave GetS dangling after a reallocation.
    getSockets.push_back(std::make_unique<TSocket>());
    getSockets.back()->Kind = kind;
    // The queries compare this number with the relation of the references they read; 0 asks for no
    // particular relation.
    getSockets.back()->Setting = relation;
    return getSockets.back().get();
  }
  void Set(uint32_t ido, int32_t ida, std::unique_ptr<TCustomVal> value, int32_t element = 0) {
    objects.Set(ido, ida, std::move(value), element);
  }

  testing::TViewDeclaration decl;
  TTestObjects objects;
  // Built from `objects`, as is `doc` below, so both have to stay declared after it: members are
  // constructed in the order of their declaration.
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
  // With relation 5 named, {{2, 4}, {3, 5}} passes on its second element, while {{2, 4}, {3, 0}}
  // fails: an element with relation 0 does not match just any relation. The last case holds a
  // reference that does carry relation 5, yet a single value is not searched for a relation, so
  // the source is not actual and a warning is logged.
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
    // Values of the previous case would otherwise remain, and "no value" depends on nothing being
    // written: its `value` is an empty std::function, which the test below skips.
    objects.Values.clear();
    TAttr* through = c.throughChildren ? children : parent;
    if (c.value) Set(1, through->IDA, c.value());
    TSocket* socket = Incoming(kCalcFunc, 1, skMain, through, GetSocket(skTrpGet, c.relation));
    // Opened before the query so that it catches the warning. The outcome is compared in both
    // directions, so a warning in a case that expects none fails as well.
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
  // The query treats an attribute as the list side of the hierarchy through this link, so pointing
  // it at `lines` lets an array attribute play that part. The old pair is put back at the end of
  // the test.
  TAttr* savedPair = parent->RelatedAttr;
  parent->RelatedAttr = lines;
  Set(1, lines->IDA, QueryAddrView(2), 1);
  Set(1, lines->IDA, QueryAddrView(3), 3);  // element 2 empty
  TSocket* getSocket = GetSocket(skTrpGet);
  TSocket* socket = Incoming(kCalcFunc, 1, skMain, lines, getSocket);

  // Without options the get socket's own element wins over the one passed in. Element 2 is empty,
  // so the answer is false although the argument names the filled element 1; with Elem 3 it is
  // true although the argument names the empty element 2.
  getSocket->Elem = 2;  // the get socket's own element
  EXPECT_FALSE(Source_isActual(doc, *socket, 1));
  getSocket->Elem = 3;
  EXPECT_TRUE(Source_isActual(doc, *socket, 2));

  // With the option on both sockets the argument decides: 1 is filled and 2 is empty. The get
  // socket still has Elem 3 from above, which would have made the second answer true.
  getSocket->SetOption(kSocketOptElemFromContext, true);
  socket->SetOption(kSocketOptElemFromContext, true);  // the given element
  EXPECT_TRUE(Source_isActual(doc, *socket, 1));
  EXPECT_FALSE(Source_isActual(doc, *socket, 2));

  // Only the get socket keeps the option now, and the whole array is examined. One empty element
  // is enough to refuse, even though the argument names a filled one; filling element 2 turns the
  // answer.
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
  // A passing element needs both the type and the relation. In {{2, 0}, {10, 0}} the document is
  // passed over and the person accepted, so a wrong first element does not end the search; {{2,
  // 0}, {3, 0}} holds documents only and fails.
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
  // The chain is read from the incoming socket upward: `basis` leads from document 1 to document
  // 2, then this socket's GetA leads on to the author. Its GetS is a further transport socket, so
  // the author must also name an object that passes.
  TSocket* upper = GetSocket(skTrpGet);
  upper->GetA = author;
  upper->GetS = GetSocket(skTrpGet);
  TSocket* socket = Incoming(kCalcFunc, 1, skMain, basis, upper);
  Set(1, basis->IDA, QueryAddrView(2));
  EXPECT_FALSE(Source_isActual(doc, *socket, 0)) << "document 2 has no author";
  Set(2, kDocAuthor, QueryAddrView(10));
  EXPECT_TRUE(Source_isActual(doc, *socket, 0));
  // The stored references stay as they were; only the type demanded by the last link is narrowed.
  // A failure at the far end makes the whole source not actual.
  upper->GetS->LinkType = decl.Employee;  // a person is not an employee
  EXPECT_FALSE(Source_isActual(doc, *socket, 0));
}

TEST_F(SocketQueryFixture, ConstantAndSameObjectSocketsAreAlwaysActual) {
  // The links lead to the author, which document 1 does not have, so a main socket wired this way
  // would not be actual. The kind alone makes the difference.
  TSocket* constant = Incoming(kCalcFunc, 1, skConstant, author, GetSocket(skTrpGet));
  EXPECT_TRUE(Source_isActual(doc, *constant, 0)) << "a constant reads nothing, even with links";
  // The get socket is a main socket, not a transport one, so the chain never leaves document 1.
  // "Сумма" has not been written, and the source is actual all the same.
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
  // Each shape alters one property of a socket that would otherwise apply, so a refusal points at
  // that property. A socket bound to element 2 answers only for element 2, whereas the unbound
  // ones here are asked about element 0.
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
    // The case's socket has to be the only one on the attribute: a feeding socket left from an
    // earlier case would make the functional applicable and hide an expected refusal. The loop
    // above deletes at position 1, the first position of the list, until nothing is left.
    TSocket* socket = Incoming(kCalcFunc, 1);
    c.shape(*socket);
    EXPECT_EQ(InFuncApplicable(engine, nullptr, *dependant, kCalcFunc, c.element), c.applicable);
  }
}

TEST_F(SocketQueryFixture, ApplicableWithAnObjectOnlyWhenASourceIsActual) {
  dependant->SetCalcFunc(new TQueryCalcFunc);
  Incoming(kCalcFunc, 1, skMain, author, GetSocket(skTrpGet));
  // The same socket gives different answers with and without an object: with a null object no data
  // is looked at, and with `doc` the author must be filled as well.
  EXPECT_TRUE(InFuncApplicable(engine, nullptr, *dependant, kCalcFunc, 0)) << "no object: the sockets decide";
  EXPECT_FALSE(InFuncApplicable(engine, &doc, *dependant, kCalcFunc, 0)) << "no author yet";
  Set(1, kDocAuthor, QueryAddrView(10));
  EXPECT_TRUE(InFuncApplicable(engine, &doc, *dependant, kCalcFunc, 0));
  EXPECT_FALSE(InFuncApplicable(engine, &doc, *dependant, kInitFunc, 0)) << "no Init functional";
}

}  // namespace
}  // namespace kx

namespace kx {
namespace {

using test::TextView;
using testing::kDocNumber;
using testing::MessageOf;

// Answers the text of the value read through the socket, none for nothing read.
class TQueryTextFunc : public TOutgoingFunc {
  KX_CLASS(TQueryTextFunc, TOutgoingFunc)

 public:
  std::unique_ptr<TOutResult> Compute(TOutComputeRec& request) override {
    // A null result means that there is nothing to report, so a document without a number adds no
    // entry to the collected texts, not even the "-" that marks a reported value without a view.
    if (!request.StoredValue) return nullptr;
    auto value = TextView(request.StoredValue->GetText());
    // release() ends the unique_ptr's hold on the value, which leaves the TValRef, constructed
    // with true, as its holder.
    return std::make_unique<TOutResult>(std::make_unique<TValRef>(value.release(), true), nullptr);
  }
};

// A source functional keeping one constant as its parameter 1.
class TQueryConstFunc : public TSourceFunc {
  KX_CLASS(TQueryConstFunc, TSourceFunc)

 public:
  // Empty text leaves the constant unset, and GetValue then returns null. The socket is still
  // reported, with no value in the cursor, which Values shows as "-".
  explicit TQueryConstFunc(std::string_view text = {}) {
    if (!text.empty()) constant_ = std::make_unique<TAtomString>(text);
  }
  std::unique_ptr<TCustomVal> GetValue(TStructVal*, TType* wantedType) override {
    if (!constant_) return nullptr;
    // Hands out a clone, so the constant stays available for the next read; an element-wise socket
    // reads the same functional once per element, as with "7", "7", "7" below.
    return MakeAtomVal(wantedType, TAtomValue::Clone(constant_.get()), 0);
  }

 private:
  std::unique_ptr<TAtomString> constant_;
};

// The dependant "Проведен" of document 1 reads, through parameter 1, the numbers of its children
// ("Дети" -> transport socket -> the main socket of "Номер" with a text functional).
struct ParamDataFixture : SocketQueryFixture {
  ParamDataFixture() {
    // The chain is wired from its end backwards, since each socket needs the address of the one
    // after it. Reading goes the other way: the children list of document 1, then the number of
    // each child, then the text functional.
    numberSocket = GetSocket(skMain);
    numberSocket->SetOutFunc(new TQueryTextFunc);
    childrenSocket = GetSocket(skTrpGet);
    childrenSocket->GetA = decl.Doc->GetAttr(kDocNumber);
    childrenSocket->GetS = numberSocket;
    main = Incoming(kCalcFunc, 1, skMain, children, childrenSocket);
    Set(1, kDocChildren, QueryAddrList({{2, 0}, {3, 0}, {4, 0}}));
    Set(2, kDocNumber, TextView("n2"));
    Set(3, kDocNumber, TextView("n3"));  // document 4 has no number: the iterator passes it over
    // The constructor of the point received only the attribute's id; the attribute itself is set
    // here, once the base fixture has looked it up.
    point.SetAttr(dependant);
  }

  // The texts of the values reported (a value without view as "-").
  std::vector<std::string> Values(TFuncPnt& at, int32_t param, TIncomingImpulse* impulse = nullptr,
                                  bool impulseOnly = false, const TSocket* excluded = nullptr) {
    // Collects the texts in the order of the walk. `counted` takes the cursor's counter at each
    // report, so after the walk it must equal the number of texts; with nothing reported both stay
    // 0.
    std::vector<std::string> texts;
    TAtomIncomingFunc func;
    int32_t counted = 0;
    EnumParamData(
        func, at, param, impulse,
        [&](TIncomingFunc&, TParamDataCursor& cursor) {
          texts.push_back(cursor.Value ? cursor.Value->GetText() : "-");
          counted = cursor.Counter;
        },
        impulseOnly, excluded);
    EXPECT_EQ(counted, static_cast<int32_t>(texts.size())) << "the cursor counts what it reports";
    return texts;
  }

  TSocket* numberSocket = nullptr;
  TSocket* childrenSocket = nullptr;
  TSocket* main = nullptr;
  TWavePnt point{&doc, kCalcFunc, 0, kDocPosted};
};

using Texts = std::vector<std::string>;

TEST_F(ParamDataFixture, GetChainReportsEveryValueFoundSkippingWhatTheIteratorMarks) {
  EXPECT_EQ(Values(point, 1), (Texts{"n2", "n3"}));
  EXPECT_EQ(Values(point, 2), Texts{}) << "no socket feeds parameter 2";
  // An empty context link does not fall back to the object's own children. Once it holds document
  // 3, the number of 3 is reported directly: 3 has no children stored here, so the context link's
  // value stands in place of the children list.
  main->GetCtxA = parent;  // the context link is read instead of the object: it holds nothing here
  EXPECT_EQ(Values(point, 1), Texts{});
  Set(1, kDocParent, QueryAddrList({{3, 0}}));
  EXPECT_EQ(Values(point, 1), Texts{"n3"}) << "the walk starts from the context link's value";
}

TEST_F(ParamDataFixture, ImpulseValueComesFirstThenTheChainWithoutTheImpulseObject) {
  TTestStructVal changed(objects, 2);
  struct Case {
    const char* name;
    std::function<std::unique_ptr<TInImpulseData>()> data;
    Texts expected;
  };
  // In these cases the carried list is {2, 3} and object 2 is the source of the impulse, so its
  // stored "n2" is left out and "n3" stays. What precedes it depends on the impulse: a direct one
  // gives its new value and not the old one, a wpReset one its value, while wpUnset and event
  // impulses give nothing.
  const std::vector<Case> cases = {
      {"direct impulse: its new value",
       [] {
         return std::make_unique<TDirectIID>(std::make_unique<TValRef>(TextView("old").release(), true), nullptr,
                                             std::make_unique<TValRef>(TextView("new").release(), true));
       },
       {"new", "n3"}},
      {"data impulse of wpReset: its value",
       [] { return std::make_unique<TURDataIID>(wpReset, true, new TValRef(TextView("reset").release(), true), nullptr); },
       {"reset", "n3"}},
      {"data impulse of wpUnset: nothing for itself",
       [] { return std::make_unique<TURDataIID>(wpUnset, true, new TValRef(TextView("unset").release(), true), nullptr); },
       {"n3"}},
      {"event impulse: nothing for itself", [] { return std::make_unique<TUREventIID>(wpReset); }, {"n3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The impulse is given only a plain pointer to the data, so the data must be declared first
    // and outlive it.
    std::unique_ptr<TInImpulseData> data = c.data();
    // the impulse carries the list the chain starts from; document 2 is the one that changed
    TFullIncomingImpulse impulse(&changed, data.get(), 0,
                                 std::make_unique<TValRef>(QueryAddrList({{2, 0}, {3, 0}}).release(), true), 1, main);
    EXPECT_EQ(Values(point, 1, &impulse), c.expected);
  }
  // a carried value that holds no objects is not walked from: the chain starts from the object
  TDirectIID textOnly(nullptr, nullptr, std::make_unique<TValRef>(TextView("new").release(), true));
  TFullIncomingImpulse carriesText(&changed, &textOnly, 0, std::make_unique<TValRef>(TextView("t").release(), true),
                                   1, main);
  EXPECT_EQ(Values(point, 1, &carriesText), (Texts{"new", "n3"}));
  // an impulse through another socket starts the chain from the object and reports nothing for itself
  TSocket other;
  TDirectIID direct(nullptr, nullptr, std::make_unique<TValRef>(TextView("new").release(), true));
  TFullIncomingImpulse elsewhere(&changed, &direct, 0, nullptr, 1, &other);
  // Object 2 is left out of the chain even though the impulse came through a different socket, so
  // the stored "n2" does not come back in place of the impulse's value.
  EXPECT_EQ(Values(point, 1, &elsewhere), Texts{"n3"});
}

TEST_F(ParamDataFixture, SameObjectSourceReportsTheImpulseValueOnce) {
  // "Проведен" computed from "Сумма" of the same document
  TSocket* sumSocket = GetSocket(skMain);
  sumSocket->SetOutFunc(new TQueryTextFunc);
  // Turns the fixture's main socket from the chain over the children into a direct read of the
  // document's own sum.
  main->GetA = sum;
  main->GetS = sumSocket;
  Set(1, kDocSum, TextView("5"));
  EXPECT_EQ(Values(point, 1), Texts{"5"});
  TDirectIID direct(nullptr, nullptr, std::make_unique<TValRef>(TextView("6").release(), true));
  TFullIncomingImpulse impulse(&doc, &direct, 0, std::make_unique<TValRef>(TextView("6").release(), true), 1, main);
  // The impulse's 6 replaces the stored 5 and is not added to it: the object that the socket reads
  // is the very one the impulse came from.
  EXPECT_EQ(Values(point, 1, &impulse), Texts{"6"}) << "the object itself is the impulse's source";

  // read for every element of an array, the impulse's value still comes once
  TAttr* lines = decl.Doc->GetAttr(testing::kDocLines);
  TSocket* each = testing::AddTestSocket(*lines);
  each->Vector = svIn;
  each->FuncKind = kCalcFunc;
  each->FuncParam = 1;
  each->GetA = sum;
  each->GetS = sumSocket;
  // Element 0 of an array attribute stands for the whole array, and `each` is bound to no element,
  // so the stored sum is read once for each of the three elements. With an impulse through `each`,
  // the single "6" replaces those three reads.
  TWavePnt whole(&doc, kCalcFunc, 0, testing::kDocLines);
  whole.SetAttr(lines);
  EXPECT_EQ(Values(whole, 1), (Texts{"5", "5", "5"}));
  TFullIncomingImpulse throughEach(&doc, &direct, 0, nullptr, 1, each);
  EXPECT_EQ(Values(whole, 1, &throughEach), Texts{"6"});
}

TEST_F(ParamDataFixture, SocketsTakenByParameterKindElementAndCallerChoice) {
  TSocket* constant = Incoming(kCalcFunc, 1, skConstant);
  constant->SetSourceFunc(new TQueryConstFunc("c"));
  Incoming(kCalcFunc, 2, skConstant)->SetSourceFunc(new TQueryConstFunc("p2"));
  Incoming(kInitFunc, 1, skConstant)->SetSourceFunc(new TQueryConstFunc("init"));
  Incoming(kCalcFunc, 1, skParam);  // not a source kind
  TSocket* outgoing = Incoming(kCalcFunc, 1, skConstant);
  outgoing->Vector = svOut;
  outgoing->SetSourceFunc(new TQueryConstFunc("out"));
  Incoming(kCalcFunc, 1, skConstant)->SetSourceFunc(new TQueryConstFunc);  // delivers nothing

  // The main socket gives two texts and two constants follow, the second without a value. Left out
  // are the constant for parameter 2, the one for the Init functional, the parameter socket and
  // the outgoing one.
  EXPECT_EQ(Values(point, 1), (Texts{"n2", "n3", "c", "-"})) << "in socket order";
  // The excluded socket is matched by its address, so only "c" goes; the other constant socket of
  // the same parameter is still read.
  EXPECT_EQ(Values(point, 1, nullptr, false, constant), (Texts{"n2", "n3", "-"}));

  TTestStructVal changed(objects, 2);
  TUREventIID event(wpReset);
  TFullIncomingImpulse impulse(&changed, &event, 0, nullptr, 1, constant);
  // An event impulse reports nothing for itself, so "c" comes from reading the impulse's socket in
  // the ordinary way, while the main socket is not read at all.
  EXPECT_EQ(Values(point, 1, &impulse, true), Texts{"c"}) << "only the impulse's socket";
}

TEST_F(ParamDataFixture, ElementWiseSocketIsReadForEveryElementAtElementZero) {
  TAttr* lines = decl.Doc->GetAttr(testing::kDocLines);  // an array of three
  TSocket* each = testing::AddTestSocket(*lines);
  each->Vector = svIn;
  each->Kind = skConstant;
  each->FuncKind = kCalcFunc;
  each->FuncParam = 1;
  each->SetSourceFunc(new TQueryConstFunc("7"));
  TSocket* second = testing::AddTestSocket(*lines);
  second->Vector = svIn;
  second->Kind = skConstant;
  second->FuncKind = kCalcFunc;
  second->FuncParam = 1;
  second->Elem = 2;
  second->SetSourceFunc(new TQueryConstFunc("2"));

  TWavePnt whole(&doc, kCalcFunc, 0, testing::kDocLines);
  whole.SetAttr(lines);
  EXPECT_EQ(Values(whole, 1), (Texts{"7", "7", "7"})) << "a socket bound to element 2 does not feed element 0";
  // At a single element the unbound socket is read once and the one bound to 2 joins it, in socket
  // order. At element 0 above, the bound socket stayed out and the unbound one was read three
  // times.
  TWavePnt two(&doc, kCalcFunc, 2, testing::kDocLines);
  two.SetAttr(lines);
  EXPECT_EQ(Values(two, 1), (Texts{"7", "2"}));
  lines->ElementCount = 0;
  EXPECT_EQ(Values(whole, 1), Texts{}) << "an array of count 0";
  lines->ElementCount = 3;
}

TEST_F(ParamDataFixture, BadCursorStateAndSocketKindRaise) {
  // Opening and stepping are separate calls, which lets the test spoil the state before the first
  // step. The message is searched for the constant's text, not compared as a whole.
  std::unique_ptr<TParamDataCursor> cursor = OpenParamData(point, 1, nullptr, false);
  cursor->State = 7;
  EXPECT_NE(MessageOf([&] { NextParamData(*cursor); }).find(std::string(kParamDataState)), std::string::npos);

  cursor = OpenParamData(point, 1, nullptr, false);
  // One successful step is needed first, so that the cursor is already in the middle of reading
  // `main` when the kind changes. The kind is put back afterwards because later enumerations in
  // this test use the same socket.
  ASSERT_TRUE(NextParamData(*cursor));
  main->Kind = skTrpGet;  // the socket being read turns into a kind the cursor cannot read
  EXPECT_NE(MessageOf([&] { NextParamData(*cursor); }).find(std::string(kParamDataSocketKind)), std::string::npos);
  main->Kind = skMain;

  // an error of the per-value operation passes on; the next enumeration starts afresh
  TAtomIncomingFunc func;
  // The comparison is exact: the error reaches the caller with nothing added to its text.
  EXPECT_EQ(MessageOf([&] {
              EnumParamData(func, point, 1, nullptr, [](TIncomingFunc&, TParamDataCursor&) { RaiseKxError("stop"); },
                            false);
            }),
            "stop");
  EXPECT_EQ(Values(point, 1), (Texts{"n2", "n3"}));

  TFuncPnt bare;
  EXPECT_FALSE(MessageOf([&] { OpenParamData(bare, 1, nullptr, false); }).empty()) << "a point without attribute";
}

// Functionals read their parameters through the engine's walk.
TEST_F(ParamDataFixture, FunctionalsReadParametersThroughTheEngineWalk) {
  // ReadParam gets its sources from the installed walker, so the engine's walker has to be in
  // place before the first read below and stay there for the rest of the test.
  TScopedParamSourceWalker walker(&EngineParamSourceWalker());
  TAtomIncomingFunc calc;
  std::unique_ptr<TCustomVal> newest = calc.ReadParam(point, 1);
  ASSERT_TRUE(newest);
  EXPECT_EQ(newest->GetText(), "n3") << "the atom family keeps the newest source";
  EXPECT_EQ(calc.ReadParam(point, 4), nullptr) << "a parameter without sources";
  EXPECT_EQ(point.GetFuncKind(), kCalcFunc);

  // These two sockets sit on the same attribute as the Calc chain but feed another functional
  // kind, so the Calc reads do not see them.
  Incoming(kLimitFunc, 1, skConstant)->SetSourceFunc(new TQueryConstFunc("a"));
  Incoming(kLimitFunc, 1, skConstant)->SetSourceFunc(new TQueryConstFunc("b"));
  TStdLimitIncomingFunc limit;
  TLimitValParams rec;
  // The record refers to the fixture's point, whose kind is Calc. The read has to treat it as the
  // limit kind to find "a" and "b", then restore it, or later reads through the same point would
  // look for the wrong sockets.
  rec.Point = &point;
  std::unique_ptr<TCustomVal> text = limit.ReadParam(rec, 1);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->GetText(), "ab") << "read as the limit, every source in order";
  EXPECT_EQ(point.GetFuncKind(), kCalcFunc) << "the point's kind is put back";

  // the walk of a run of the functional knows the impulse it serves
  std::unique_ptr<TGetParamState> state = OpenSources(point, 1);
  ASSERT_TRUE(NextSource(*state));
  EXPECT_EQ(state->GetSourceNumber(), 1);
  EXPECT_FALSE(state->IsBindingSource());
  // The option is set after the source was opened and still changes the answer, so the question is
  // settled by looking at the chain when it is asked, not when the source is opened.
  numberSocket->SetOption(kSocketOptWpSet, true);
  EXPECT_TRUE(state->IsBindingSource()) << "its chain ends in a socket of phase wpSet";
}

// ---- ClearTest and IsAttrEntered ----

// A computing functional whose parameter 4 does not keep a calculated value from being cleared.
class TQueryEditCheckFunc : public TAtomIncomingFunc {
  KX_CLASS(TQueryEditCheckFunc, TAtomIncomingFunc)

 public:
  bool ParamCountsForEditCheck(int32_t n) const override { return n != 4; }
};

TEST_F(SocketQueryFixture, ClearTestRefusesWhileAnActualSourceFeedsTheCalculation) {
  EXPECT_TRUE(ClearTest(doc, *dependant, 2, 0)) << "no Calc functional";
  dependant->SetCalcFunc(new TQueryEditCheckFunc);
  // Two links are laid so that the option sits at the end of the chain and not on the first get
  // socket. The last case hangs this chain on its socket in place of the plain one.
  TSocket* wpSetEnd = GetSocket(skTrpGet);
  wpSetEnd->SetOption(kSocketOptWpSet, true);
  TSocket* chainEnd = GetSocket(skTrpGet);
  chainEnd->GetS = wpSetEnd;
  struct Case {
    const char* name;
    std::function<void(TSocket&)> shape;  // from an incoming main socket of Calc, param 1, over "Автор"
    bool authorFilled;
    uint8_t clearKind;
    bool clearable;
  };
  // The first case and the kind 0 case have the same socket and the same author and differ only in
  // the kind asked: 2 refuses for an actual source, while 0 lets the value be cleared unless the
  // source is a binding one.
  const std::vector<Case> cases = {
      {"an actual source", [](TSocket&) {}, true, 2, false},
      {"a reverse socket", [](TSocket& s) { s.SetOption(kSocketOptReverse, true); }, true, 2, true},
      {"no actual source", [](TSocket&) {}, false, 2, true},
      {"a parameter left out of the edit check", [](TSocket& s) { s.FuncParam = 4; }, true, 2, true},
      {"a constant socket", [](TSocket& s) { s.Kind = skConstant; }, true, 2, true},
      {"kind 0 needs a binding source", [](TSocket&) {}, true, 0, true},
      {"kind 1 with a binding source", [&](TSocket& s) { s.GetS = chainEnd; }, true, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    while (dependant->Sockets().GetCount() > 0) dependant->Sockets().Delete(1);
    objects.Values.clear();
    if (c.authorFilled) Set(1, kDocAuthor, QueryAddrView(10));
    TSocket* socket = Incoming(kCalcFunc, 1, skMain, author, GetSocket(skTrpGet));
    c.shape(*socket);
    EXPECT_EQ(ClearTest(doc, *dependant, c.clearKind, 0), c.clearable);
  }
  // The last case leaves its socket and the filled author in place, so there is an actual source
  // to examine when the unknown kind 3 is passed, and the call raises.
  EXPECT_NE(MessageOf([&] { ClearTest(doc, *dependant, 3, 0); }).find(std::string(kClearKindCase)), std::string::npos);
}

TEST_F(SocketQueryFixture, ClearTestOfAHierarchyValueNeedsTheObjectInTheHierarchy) {
  dependant->SetCalcFunc(new TQueryEditCheckFunc);
  dependant->SetOption(kOptIsObjHEntry, true);
  // No socket is added in this test, so the refusal cannot come from a source; only the empty
  // parent reference explains it, and filling that reference turns the answer.
  EXPECT_FALSE(ClearTest(doc, *dependant, 2, 0)) << "a root document has no parent";
  Set(1, kDocParent, QueryAddrView(2));
  EXPECT_TRUE(ClearTest(doc, *dependant, 2, 0));
}

TEST_F(SocketQueryFixture, AttributeIsEnteredUnlessAnActualSourceComputesIt) {
  EXPECT_TRUE(IsAttrEntered(*dependant, &doc)) << "no Calc functional";
  dependant->SetCalcFunc(new TQueryCalcFunc);
  EXPECT_TRUE(IsAttrEntered(*dependant, nullptr)) << "a Calc functional without sources";
  TSocket* socket = Incoming(kCalcFunc, 1, skMain, author, GetSocket(skTrpGet));
  // Without an object the sockets alone decide, so the attribute counts as computed. With document
  // 1 the source itself is examined, and its empty author leaves the attribute to be entered.
  EXPECT_FALSE(IsAttrEntered(*dependant, nullptr));
  EXPECT_TRUE(IsAttrEntered(*dependant, &doc)) << "the object has no author to compute from";
  Set(1, kDocAuthor, QueryAddrView(10));
  EXPECT_FALSE(IsAttrEntered(*dependant, &doc));
  socket->SetOption(kSocketOptReverse, true);
  EXPECT_TRUE(IsAttrEntered(*dependant, &doc)) << "a write goes back to the source";
  socket->SetOption(kSocketOptReverse, false);
  socket->FuncParam = 3;  // not a source of the functional
  EXPECT_TRUE(IsAttrEntered(*dependant, &doc));
  // The first socket still feeds parameter 3 and does not count, so this constant alone turns the
  // answer. ClearTest judges the same kind of socket differently: there a constant does not keep
  // the value from being cleared.
  Incoming(kCalcFunc, 1, skConstant);
  EXPECT_FALSE(IsAttrEntered(*dependant, &doc)) << "a constant computes it";
}

}  // namespace
}  // namespace kx

namespace kx {
namespace {

TEST(SocketQueryStartup, EngineStartInstallsTheParameterWalkAndTheEnteredTest) {
  // Declared outside the inner block so that the declaration outlives the startup object, whose
  // destruction at the end of the block uninstalls the walker.
  testing::TTestDeclaration decl;
  TAttr* name = decl.Person->GetAttr(5);
  {
    TStartup startup;
    RegisterEngineLibrary(startup);
    // The setter returns the walker it replaces, so setting null is how the test reads the current
    // one. It is put back at once, before the engine is used further.
    TParamSourceWalker* installed = SetParamSourceWalker(nullptr);
    SetParamSourceWalker(installed);
    EXPECT_EQ(installed, &EngineParamSourceWalker());
    // Goes through the engine's services and not the free function, which shows that startup
    // connected the two. The answer turns once a Calc functional and a constant source are
    // present.
    EXPECT_TRUE(DataEngineServices().IsAttrEntered(*name, nullptr));
    name->SetCalcFunc(new TQueryCalcFunc);
    TSocket* socket = testing::AddTestSocket(*name);
    socket->Vector = svIn;
    socket->Kind = skConstant;
    socket->FuncKind = kCalcFunc;
    socket->FuncParam = 1;
    EXPECT_FALSE(DataEngineServices().IsAttrEntered(*name, nullptr));
  }
  TParamSourceWalker* after = SetParamSourceWalker(nullptr);
  EXPECT_EQ(after, nullptr) << "the engine's end uninstalls it";
}

}  // namespace
}  // namespace kx

namespace kx {
namespace {

// The queries over stored objects of a running engine: the values are read through the engine's views.
TEST(SocketQueryStoredObjects, ParameterValuesAndSourcesOfStoredObjects) {
  testing::TViewSession session;
  testing::TViewDeclaration& d = session.declaration;
  TAttr* posted = d.Doc->GetAttr(kDocPosted);
  TAttr* personName = d.Person->GetAttr(5);
  // These two sockets live on the stack and the attribute's incoming socket points at them, so
  // they have to remain in scope through the last read.
  TSocket nameSocket;  // the main socket of the person's name
  nameSocket.Kind = skMain;
  nameSocket.SetOutFunc(new TQueryTextFunc);
  TSocket authorSocket;  // the transport socket of "Автор"
  authorSocket.Kind = skTrpGet;
  authorSocket.GetA = personName;
  authorSocket.GetS = &nameSocket;
  TSocket* incoming = testing::AddTestSocket(*posted);
  incoming->Vector = svIn;
  incoming->FuncKind = kCalcFunc;
  incoming->FuncParam = 1;
  incoming->GetA = d.Doc->GetAttr(kDocAuthor);
  incoming->GetS = &authorSocket;
  posted->SetCalcFunc(new TQueryCalcFunc);

  auto write = [](TStructValEx& view, int32_t ida, std::unique_ptr<TAtomValue> atom) {
    TAtomVal value(std::move(atom), nullptr);
    view.WriteValue(ida, 0, &value);
  };
  session.Modify([&] {
    std::unique_ptr<TStructValEx> person = TStructValEx::CreateNewObject(d.Person, 20);
    write(*person, kIdaType, std::make_unique<TAtomFloat>(d.Person->IDT));
    write(*person, 5, std::make_unique<TAtomString>("Иван"_cp));
    std::unique_ptr<TStructValEx> doc = TStructValEx::CreateNewObject(d.Doc, 10);
    write(*doc, kIdaType, std::make_unique<TAtomFloat>(d.Doc->IDT));
    // The view is dropped at once; creating the object is all that is needed. Document 11 never
    // receives an author and serves below as the one without a source.
    TStructValEx::CreateNewObject(d.Doc, 11);
  });
  session.Read([&] {
    std::unique_ptr<TStructValEx> doc = TStructValEx::CreateById(10);
    EXPECT_FALSE(Source_isActual(*doc, *incoming, 0)) << "no author yet";
    EXPECT_TRUE(IsAttrEntered(*posted, doc.get()));
  });
  // Only the author is written between the two reads, so the changed answers of the queries can
  // come from nothing else. Views are created anew in each session and not carried over.
  session.Modify([&] {
    std::unique_ptr<TStructValEx> doc = TStructValEx::CreateById(10);
    write(*doc, kDocAuthor, TAtomDataAddr::CreateForObject(20));
  });
  session.Read([&] {
    std::unique_ptr<TStructValEx> doc = TStructValEx::CreateById(10);
    EXPECT_TRUE(Source_isActual(*doc, *incoming, 0));
    EXPECT_TRUE(InFuncApplicable(SessionDataEngine(), doc.get(), *posted, kCalcFunc, 0));
    EXPECT_FALSE(IsAttrEntered(*posted, doc.get()));
    // Unlike the points over in-memory objects, this one is used without a SetAttr call: the
    // stored object's view and the attribute's id are enough.
    TWavePnt point(doc.get(), kCalcFunc, 0, kDocPosted);
    std::vector<std::string> texts;
    TAtomIncomingFunc func;
    EnumParamData(
        func, point, 1, nullptr,
        [&](TIncomingFunc&, TParamDataCursor& cursor) { texts.push_back(cursor.Value ? cursor.Value->GetText() : "-"); },
        false);
    EXPECT_EQ(texts, std::vector<std::string>{std::string("Иван"_cp)});
    std::unique_ptr<TStructValEx> other = TStructValEx::CreateById(11);
    TWavePnt otherPoint(other.get(), kCalcFunc, 0, kDocPosted);
    texts.clear();
    EnumParamData(
        func, otherPoint, 1, nullptr, [&](TIncomingFunc&, TParamDataCursor& cursor) { texts.push_back(cursor.Value->GetText()); },
        false);
    EXPECT_TRUE(texts.empty()) << "a document without author has no source";

    // a run of the functional on an impulse from the author reads the impulse's value, not the stored one
    TAtomIncomingFunc calc;
    TModify record(SessionDataEngine(), *doc, *posted, 0, false);
    // This run has no impulse and gives the stored name as the reference for the second run, which
    // uses the same modify record and differs only in its impulse.
    TFullInExec run(record, kCalcFunc, nullptr, 0);
    std::unique_ptr<TCustomVal> stored = calc.ReadParam(run, 1);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->GetText(), std::string("Иван"_cp));
    std::unique_ptr<TStructValEx> author = TStructValEx::CreateById(20);
    TDirectIID direct(nullptr, nullptr,
                      std::make_unique<TValRef>(TextView("Пётр"_cp).release(), true));
    TFullIncomingImpulse impulse(author.get(), &direct, 0, nullptr, 1, incoming);
    TFullInExec onImpulse(record, kCalcFunc, &impulse, 0);
    // The impulse's value is reported first and the atom family keeps the newest source, so
    // getting "Пётр" also shows that the stored name of object 20 was skipped; had it been read as
    // well, "Иван" would have won.
    std::unique_ptr<TCustomVal> changed = calc.ReadParam(onImpulse, 1);
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->GetText(), std::string("Пётр"_cp));
  });
}

}  // namespace
}  // namespace kx
