// The constructor's socket operations: the value source behind a socket, reverse sockets, open
// parameters and parameter links, the socket text, the seam's socket alteration and deletion, link
// connections, and the logic-locker correction.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "construction/connection.h"
#include "construction/direct_source.h"
#include "construction/grouping_source.h"
#include "construction/meta_constructor.h"
#include "construction/struct_alteration.h"
#include "construction/tests/constructor_test_support.h"
#include "construction/tests/decl_fixture.h"
#include "construction/tests/error_utf8.h"
#include "construction/value_sources.h"
#include "foundation/tests/log_capture.h"
#include "functionals/functionals_library.h"
#include "objmodel/attrs.h"
#include "objmodel/declaration.h"
#include "objmodel/func_decl.h"
#include "objmodel/func_manager.h"
#include "objmodel/meta_obj.h"
#include "objmodel/types.h"

namespace kx::testing {

// A calculation with one parameter whose reverse flags the tests set; it allows one reverse socket an
// element.
class TInFunc_SockOpsProbe : public TIncomingFunc {
  KX_CLASS(TInFunc_SockOpsProbe, TIncomingFunc)
 public:
  void FillDecl(TFuncDecl& decl) const override {
    TIncomingFunc::FillDecl(decl);
    // The base declaration is filled first, then this parameter is added. The tests reach it as
    // number 1 through ProbeParam(), and the model's sockets name it with param=1. The reference
    // cast throws std::bad_cast if the declaration is not one for incoming functionals.
    dynamic_cast<TInFuncDecl&>(decl).Params.AddParam("value", "", true, false);
  }
};

namespace {

// Док.Итог reads Док.Цена (socket 1, with a context link to the open parameter Код), the same for the
// initialisation (2), Стр.Сумма through the list transport Строки (3); a constant (4), an incoming
// parameter socket (5) and two links to open parameters (6, 7, their UIDs set by the tests).
constexpr const char* kSockOpsModel =
    "type Док : 31 cid=5\n"
    "type Стр : 31\n"
    "in Стр\n"
    "  attr Сумма : Число list\n"
    "  attr Пар : Число store=4\n"
    "  socket Сумма main\n"
    "  socket Пар param\n"
    "in Док\n"
    "  attr Итог : Число\n"
    "  attr Цена : Число\n"
    "  attr Строки : Стр\n"
    "  attr Код : Число store=4\n"
    "  attr Код2 : Число store=4\n"
    "  attr Вид : Число array=2\n"
    "  attr Ссылка : Док\n"
    "  attr Блок : Число\n"
    "  attr Флаг : 4\n"
    "  attr Цикл : Число\n"
    "  socket Итог main in fk=2 param=1 get=Док.Цена.1 ctx=Док.Код.1 cid=9\n"
    "  socket Итог main in fk=1 param=1 get=Док.Цена.1\n"
    "  socket Итог main in fk=2 param=1 get=Док.Строки.1 ctx=Док.Строки.2\n"
    "  socket Итог const in fk=2 param=2\n"
    "  socket Итог param in fk=2 param=1\n"
    "  socket Итог main in fk=4\n"
    "  socket Итог main in fk=4 elem=1\n"
    "  socket Цена main ctx=Док.Код2.1 cid=9\n"
    "  socket Цена get elem=3 opt=2,3,4 set=Док.Вид.3\n"
    "  socket Строки get get=Стр.Сумма.1\n"
    "  socket Строки get get=Стр.Пар.1\n"
    "  socket Код param\n"
    "  socket Код2 param\n"
    "  socket Вид main in fk=2 param=1 elem=1 ctx=Док.Код.1\n"
    "  socket Вид main in fk=2 param=1 elem=2 ctx=Док.Код2.1\n"
    "  socket Вид main elem=3\n"
    "  socket Ссылка main in fk=2 param=5\n"
    "  socket Ссылка main in fk=2 param=2\n"
    "  socket Ссылка main in fk=2 param=1\n"
    "  socket Блок main in fk=2 param=1 get=Док.Флаг.1\n"
    "  socket Флаг main\n"
    "  socket Цикл get\n"
    "  socket Цикл get\n"
    "type Потомок : Док\n";

// Each test gets a fresh registry, declaration and constructor, so flags set on shared functional
// declarations and damage done to sockets do not reach the next test.
class SocketOperations : public ::testing::Test {
 protected:
  // The order matters: the standard classes and the probe are registered before the model is
  // built, because binding the declaration gives sockets their standard functionals and
  // CreateFuncByName() looks classes up by name. Only then is the constructor attached to the
  // finished declaration.
  SocketOperations() {
    TFuncManager& registry = TFuncManager::Instance();
    registry.Clear();
    registry.RegisterStandardClasses();
    BindFunctionalsMembers(registry);
    registry.RegisterClass(kFuncKindIncoming, TInFunc_SockOpsProbe::StaticClass());
    fixture = std::make_unique<TDeclFixture>(kSockOpsModel);
    // Only attributes of Док are entered here, under their short names. An attribute of Стр has to
    // be looked up through the fixture with its full name.
    for (const char* name : {"Итог", "Цена", "Строки", "Код", "Код2", "Вид", "Ссылка", "Блок", "Флаг", "Цикл"})
      ida[name] = fixture->Attr(std::string("Док.") + name)->IDA;
    // The calculation functional set here is the one GetInFunc(2) returns later, and the one that
    // the model's sockets with fk=2 belong to.
    fixture->Attr("Док.Итог")->SetCalcFunc(registry.CreateFuncByName(kFuncKindIncoming, "TInFunc_SockOpsProbe").release());
    fixture->Attr("Док.Ссылка")->SetCalcFunc(registry.CreateFuncByName(kFuncKindIncoming, "TInFunc_Direct").release());
    // For a kind-4 socket FuncParam holds the UID of the linked open parameter, not a parameter
    // number. The UID exists only once the fixture has built the declaration, so the model text
    // cannot give it.
    fixture->Socket("Док.Итог.6")->FuncParam = fixture->Attr("Док.Код")->UID;
    fixture->Socket("Док.Итог.7")->FuncParam = fixture->Attr("Док.Код2")->UID;
    constructor = std::make_unique<TMetaConstructor>(TMetaConstructorParams::CreateDefault());
    constructor->SetMetaRef(TMetaObjectRef::CreateWithDeclaration(&fixture->Decl(), false, true));
    constructor->Alteration().InitCIDCounter();
  }
  // The constructor goes while the registry still has its classes. The fixture and the units are
  // members, so they are destroyed after this body, with units last because it is declared first.
  ~SocketOperations() override {
    constructor.reset();
    TFuncManager::Instance().Clear();
  }

  // Returns the parameter inside the registry's own declaration of the probe class. A flag set
  // through it holds for the rest of the test, so a test that needs another value must set it
  // again.
  static TInParam& ProbeParam() {
    TFuncManager& registry = TFuncManager::Instance();
    auto& decl = dynamic_cast<TInFuncDecl&>(
        registry.GetInFuncDecls().GetDecl(registry.IndexOfClassName("TInFunc_SockOpsProbe", kFuncKindIncoming)));
    return decl.Params.GetParam(1);
  }
  static std::unique_ptr<TFuncEx> Func(int kind, const char* name) {
    return TFuncManager::Instance().CreateFuncByName(kind, name);
  }

  // The declaration is asked from the constructor at each call because rolling a session back
  // reloads it. Fetch attributes and sockets again after a failed session instead of keeping
  // references from before.
  TDeclaration& Decl() const { return *constructor->GetDeclaration(); }
  // Types of a model are numbered from 32 in the order they are declared, so Док is 32 and Стр is
  // 33.
  TType& Doc() const { return *Decl().GetType(32); }
  // The map's operator[] adds a missing name with the value 0, so a misspelt attribute name shows
  // up as IDA 0 and not as an error at the lookup. It is also why this helper cannot be const.
  TAttr& Attr(const char* name) { return *Doc().GetAttr(ida[name]); }
  // A socket number is the position of its line among the model's lines for that attribute,
  // counted from 1: Итог.4 is the fourth "socket Итог" line, the constant.
  TSocket& Socket(const char* name, int32_t ids) { return *Attr(name).Sockets().GetSocket(ids); }
  std::string Text(const char* name, int32_t ids, bool withSource = false) {
    std::string text;
    constructor->GetSocketText(32, ida[name], text, withSource, ids);
    return ToUtf8(text);
  }
  // The outgoing functionals at the ends of Итог's paths (Цена.1 and Стр.Сумма.1, given their standard
  // ones when the declaration was bound) take a reverse or not.
  void AcceptReverseAtEnds(bool accepts) {
    // Attr() serves Док only, so the end in Стр is reached through type 33. The flag sits on the
    // functional's declaration, which is handed out as const, hence the cast. A failed ASSERT here
    // leaves only this helper, and the calling test goes on.
    for (const TSocket* end : {&Socket("Цена", 1), Decl().GetType(33)->GetAttr(fixture->Attr("Стр.Сумма")->IDA)->Sockets().GetSocket(1)}) {
      const auto* out = dynamic_cast<const TOutgoingFunc*>(end->GetOutFunc());
      ASSERT_NE(out, nullptr);
      const_cast<TOutFuncDecl*>(out->GetDecl())->AcceptsReverse = accepts;
    }
  }
  static std::string Lines(const TLogCapture& log) {
    std::string lines;
    for (const std::string& line : log.Get()) lines += line + "\n";
    return lines;
  }

  TConstructionUnits units;
  std::unique_ptr<TDeclFixture> fixture;
  std::unique_ptr<TMetaConstructor> constructor;
  std::map<std::string, int32_t> ida;
};

TEST_F(SocketOperations, SourceOfASocketByItsKindAndParameter) {
  const struct {
    const char* attr;
    int32_t ids;
    const char* source;  // the class, or the error
  } cases[] = {
      {"Итог", 4, "TFuncSource"},
      {"Ссылка", 1, "TGrouping"},
      {"Ссылка", 2, "TDirect"},
      {"Ссылка", 3, "TConnection"},  // another parameter of the direct functional
      {"Итог", 1, "TConnection"},
      {"Цена", 1, "сокет не является сокетом источника"},  // outgoing
      {"Итог", 99, "сокет не является сокетом источника"},  // no socket there
      {"Итог", 5, "CASE OUT OF RANGE: AKind"},
  };
  // The functional and the parameter decide together. Ссылка has the direct functional, where
  // parameter 5 gives a grouping, 2 a direct source and 1 a plain connection. Итог has the probe,
  // so its parameter 1 gives a connection, while its constant gives a function source.
  for (const auto& c : cases) {
    std::string answer;
    // The ASSERT inside the lambda ends only the lambda. The answer is already stored by then, so
    // the comparison below still reports the class.
    const std::string error = ErrorOf([&] {
      std::unique_ptr<TCustomSource> source = constructor->GetSourceOf(TSocketAddr(32, ida[c.attr], c.ids));
      answer = std::string(source->ClassName());
      ASSERT_NE(source->SocketAddr, nullptr);
      EXPECT_EQ(source->SocketAddr->IDS, c.ids);
      EXPECT_FALSE(source->IsNew);
    });
    EXPECT_EQ(error == "(no error)" ? answer : error, c.source) << c.attr << "." << c.ids;
  }
  // The loaded connection carries the route and the far parameter of its sockets.
  auto connection = constructor->GetSourceOf(TSocketAddr(32, ida["Итог"], 1));
  const auto& loaded = dynamic_cast<const TConnection&>(*connection);
  ASSERT_NE(loaded.MainRoute, nullptr);
  EXPECT_EQ(loaded.MainRoute->Last.IDA, ida["Цена"]);
  ASSERT_NE(loaded.FarParamRoute, nullptr);
  // Итог.1 has get=Док.Цена.1 and ctx=Док.Код.1 in the model: the first gives the main route its
  // last step, the second gives the far parameter route its own.
  EXPECT_EQ(loaded.FarParamRoute->Last.IDA, ida["Код"]);
}

TEST_F(SocketOperations, ReverseRefusalsAreOnlyLogged) {
  const struct {
    const char* attr;
    int32_t ids;
    bool canReverse, iterative, outAccepts;
    const char* message;
  } cases[] = {
      {"Цена", 1, true, true, true, "только для входящего main сокета"},
      {"Итог", 2, true, true, true, "только для Calc функции"},
      {"Итог", 1, false, true, true, "параметр не может отработать реверс"},
      {"Итог", 1, true, true, false, "исходящий функционал не может принять реверс"},
      {"Итог", 3, true, false, true,
       "путь к источнику идет через списковый транспорт, но параметр не поддерживает итеративный реверс"},
      {"Итог", 3, true, true, true, ""},
      {"Итог", 1, true, true, true, ""},
  };
  // The flags live in shared declarations and survive from row to row, so each row sets all three.
  // The two Итог.3 rows differ only in the iterative flag, which shows that this flag alone
  // decides for a path through a list.
  for (const auto& c : cases) {
    ProbeParam().CanReverse = c.canReverse;
    ProbeParam().IterativeReverse = c.iterative;
    AcceptReverseAtEnds(c.outAccepts);
    std::string message;
    // CanSetReverse() returns true exactly when it leaves the message empty, so an empty message
    // in the table stands for an allowed row.
    EXPECT_EQ(constructor->CanSetReverse(32, ida[c.attr], message, c.ids), *c.message == 0) << c.message;
    EXPECT_EQ(ToUtf8(message), c.message);
    // An allowed row stops before SetReverse(), so no row leaves a reverse mark on a socket for a
    // later one.
    if (*c.message == 0) continue;
    TLogCapture log;
    constructor->SetReverse(32, ida[c.attr], c.ids);
    EXPECT_NE(Lines(log).find(std::string("реверс не может быть назначен сокету ... ") + c.message), std::string::npos)
        << Lines(log);
    // Option 5 is the reverse mark. A refusal raises nothing, so the unset option and the log line
    // are the only signs of it.
    EXPECT_FALSE(Socket(c.attr, c.ids).HasOption(5));
  }
}

TEST_F(SocketOperations, ReverseMovesWithinAnElementUnlessTheFunctionalAllowsSeveral) {
  ProbeParam().CanReverse = 1;
  ProbeParam().IterativeReverse = 1;
  AcceptReverseAtEnds(true);
  constructor->SetReverse(32, ida["Итог"], 1);
  EXPECT_TRUE(Socket("Итог", 1).HasOption(5));
  {
    // The capture has its own block so that it ends before the next SetReverse() call. Repeating
    // the call on a marked socket logs a line and raises nothing.
    TLogCapture log;
    constructor->SetReverse(32, ida["Итог"], 1);
    EXPECT_NE(Lines(log).find("сокет уже реверсный"), std::string::npos);
  }
  // Итог.1 and Итог.3 have no elem in the model, so both belong to element 0 and compete for the
  // single reverse mark that the probe allows there.
  constructor->SetReverse(32, ida["Итог"], 3);
  EXPECT_TRUE(Socket("Итог", 3).HasOption(5));
  EXPECT_FALSE(Socket("Итог", 1).HasOption(5));  // moved

  // The simple equality keeps several reverse sockets an element.
  constructor->Alter([&] {
    constructor->SetInFunc(32, ida["Итог"], 2,
                           TFuncManager::Instance().GetClass(kFuncKindIncoming,
                                                             TFuncManager::Instance().IndexOfClassName(
                                                                 "TInFunc_AnySimpleEqual", kFuncKindIncoming)));
  });
  // The new functional has its own declaration, so the flags set through ProbeParam() do not apply
  // to it and are set again here.
  auto& equalDecl = *const_cast<TInFuncDecl*>(dynamic_cast<TIncomingFunc*>(Attr("Итог").GetInFunc(2))->GetInFuncDecl());
  equalDecl.Params.GetParam(1).CanReverse = 1;
  equalDecl.Params.GetParam(1).IterativeReverse = 1;
  constructor->SetReverse(32, ida["Итог"], 1);
  EXPECT_TRUE(Socket("Итог", 1).HasOption(5));
  // Итог.3 was marked under the probe and has kept its mark through the change of functional and
  // through the marking of Итог.1.
  EXPECT_TRUE(Socket("Итог", 3).HasOption(5));

  constructor->ClearReverse(32, ida["Итог"], 1);
  EXPECT_FALSE(Socket("Итог", 1).HasOption(5));
  TLogCapture log;
  constructor->ClearReverse(32, ida["Итог"], 1);
  EXPECT_NE(Lines(log).find("сокет не обладает признаком реверса"), std::string::npos);
}

TEST_F(SocketOperations, OpenParametersThroughContextLinksAndSources) {
  auto names = [&](const TAddrList& list) {
    std::vector<std::string> found;
    for (int32_t i = 1; i <= list.GetCount(); ++i) {
      const auto& address = dynamic_cast<const TAttrAddr&>(list.GetItem(i));
      const TType* type = Decl().GetType(address.IDT);
      found.push_back(ToUtf8(type->name + "." + type->GetAttr(address.IDA)->Name));
    }
    return found;
  };
  // Код from Итог.1's own context link, Код2 from the context link of its source end Цена.1, Стр.Пар
  // at the end of Итог.3's context transport.
  std::unique_ptr<TAddrList> list;
  // The list is null on entry and is created by the call. The last argument is the element, and
  // the flag before the list drops parameters that are already linked.
  constructor->CollectOpenParams(Doc(), ida["Итог"], nullptr, false, list, 0);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(names(*list), (std::vector<std::string>{"Док.Код", "Док.Код2", "Стр.Пар"}));
  // Those already linked through a kind-4 socket (Итог.6 links Код, Итог.7 Код2) are dropped.
  list.reset();
  constructor->CollectOpenParams(Doc(), ida["Итог"], nullptr, true, list, 0);
  // Код2 is dropped although its link Итог.7 belongs to element 1 and the call asks for element 0.
  // CollectParamLinks() is stricter and matches the element.
  EXPECT_EQ(names(*list), (std::vector<std::string>{"Стр.Пар"}));

  // An array's element 0 collects for each element; one element only for itself.
  list.reset();
  constructor->CollectOpenParams(Doc(), ida["Вид"], nullptr, false, list, 0);
  EXPECT_EQ(names(*list), (std::vector<std::string>{"Док.Код", "Док.Код2"}));
  list.reset();
  constructor->CollectOpenParams(Doc(), ida["Вид"], nullptr, false, list, 2);
  // Вид.2 is the socket with elem=2 and its context link leads to Код2. Код hangs on Вид.1, which
  // belongs to element 1, so it is left out.
  EXPECT_EQ(names(*list), (std::vector<std::string>{"Док.Код2"}));

  // An attribute already visited is not collected again.
  TAddrList visited;
  visited.Add(std::make_unique<TAttrAddr>(32, ida["Итог"]));
  list.reset();
  constructor->CollectOpenParams(Doc(), ida["Итог"], &visited, false, list, 0);
  // A visited attribute yields an empty list, not a null one, so the count can be read without a
  // check.
  EXPECT_EQ(list->GetCount(), 0);
}

TEST_F(SocketOperations, ParameterLinksFilteredByUIDAndElement) {
  const int32_t code = Attr("Код").UID, code2 = Attr("Код2").UID;
  const struct {
    int32_t uid, elem;
    std::vector<int32_t> sockets;
  } cases[] = {{0, 0, {6}}, {code, 0, {6}}, {code2, 0, {}}, {code2, 1, {7}}, {0, 2, {}}};
  // UID 0 accepts links to any parameter, while the element must match exactly, 0 included. So {0,
  // 0} finds Итог.6 but not Итог.7, which has elem=1, and Код2 is found with element 1 only.
  for (const auto& c : cases) {
    std::unique_ptr<TAddrList> list;
    // The result tells whether anything was found. The list is created even when nothing was, so
    // callers should go by the result or the count and not by a null test.
    const bool found = constructor->CollectParamLinks(Doc(), ida["Итог"], list, c.uid, c.elem);
    ASSERT_NE(list, nullptr);
    std::vector<int32_t> ids;
    for (int32_t i = 1; i <= list->GetCount(); ++i) ids.push_back(dynamic_cast<const TSocketAddr&>(list->GetItem(i)).IDS);
    EXPECT_EQ(ids, c.sockets) << c.uid << " " << c.elem;
    EXPECT_EQ(found, !c.sockets.empty());
  }
}

TEST_F(SocketOperations, SocketTexts) {
  // Итог.1 has no set link, so the text names its own attribute as the place the connection leads
  // to, with 0 as the element.
  const std::string toTotal = "соединение к: [Док.Итог.0] ";
  // Цена.2 has set=Док.Вид.3, so following the set link ends at Вид.3, and both sockets name the
  // same target.
  const std::string toKind = "соединение к: [Док.<массив/0>Вид.3] ";
  EXPECT_EQ(Text("Итог", 4), "конст");
  EXPECT_EQ(Text("Итог", 1), "   основн  <- " + toTotal);
  EXPECT_EQ(Text("Итог", 1, true), "   основн  <- " + toTotal + " источник: [Цена]");
  EXPECT_EQ(Text("Итог", 5), "   контекст  <- " + toTotal);
  // The leading number is the element, left blank when it is 0. SUR appears for the options 2, 3
  // and 4 that the model sets on this socket.
  EXPECT_EQ(Text("Цена", 2), " 3 трансп SUR -> " + toKind);
  EXPECT_EQ(Text("Вид", 3), " 3 основн  -> " + toKind);
  // A direction that is neither incoming nor outgoing is shown as a question mark, whereas an
  // unknown kind raises.
  Socket("Итог", 5).Vector = 2;
  EXPECT_EQ(Text("Итог", 5), "   контекст  ? " + toTotal);

  Socket("Итог", 4).Deleted = true;
  Socket("Итог", 1).Deleted = true;
  // A constant's text is the same whether the socket is deleted or not; the deletion mark is put
  // before connection texts only.
  EXPECT_EQ(Text("Итог", 4), "конст");
  EXPECT_EQ(Text("Итог", 1), "[DELETED]!    основн  <- " + toTotal);

  // Damaged sockets: an unknown kind, a set chain that goes round, a number that names nothing.
  Socket("Итог", 2).Kind = 7;
  EXPECT_EQ(ErrorOf([&] { Text("Итог", 2); }), "CASE OUT OF RANGE: Socket.Kind");
  EXPECT_NE(ErrorOf([&] { Text("Итог", 40); }), "(no error)");
}

TEST_F(SocketOperations, LinksThatGoRoundRaiseInsteadOfHanging) {
  TSocket& first = Socket("Цикл", 1);
  TSocket& second = Socket("Цикл", 2);
  // Each socket's set link names the other, so a walk towards the end of the chain would never
  // stop by itself.
  first.SetA = second.SetA = &Attr("Цикл");
  first.SetS = &second;
  second.SetS = &first;
  // rfind() with position 0 tests only the beginning, so this checks the prefix and leaves the
  // rest of the message free.
  EXPECT_EQ(ErrorOf([&] { Text("Цикл", 1); }).rfind("Алгоритмическая ошибка ... ", 0), 0u);
  // The same two as a source whose get chain goes round.
  first.Kind = skMain;
  // With the kind, direction, functional and parameter set this way the socket counts as the
  // beginning of a connection, like Итог.1. Without them it would be refused before its get chain
  // is followed.
  first.Vector = svIn;
  first.FuncKind = 2;
  first.FuncParam = 1;
  first.GetA = second.GetA = &Attr("Цикл");
  first.GetS = &second;
  second.GetS = &first;
  std::unique_ptr<TAddrList> list;
  EXPECT_EQ(ErrorOf([&] { constructor->CollectOpenParams(Doc(), ida["Цикл"], nullptr, false, list, 0); })
                .rfind("Алгоритмическая ошибка ... ", 0),
            0u);
  EXPECT_EQ(ErrorOf([&] { constructor->GetSourceOf(TSocketAddr(32, ida["Цикл"], 1)); }).rfind("Алгоритмическая ошибка ... ", 0),
            0u);
}

TEST_F(SocketOperations, SeamAltersAndDeletesThroughTheSource) {
  constructor->Alter([&] { constructor->AlterSocket(32, ida["Итог"], 1, 1, 1); });
  EXPECT_EQ(Attr("Итог").Sockets().GetFlags(1), 1);
  // The connection goes with its conglomerate: the main socket and the end socket it reads.
  constructor->Alter([&] { constructor->DeleteSocket(32, ida["Итог"], 1); });
  // A deleted socket keeps its slot and is only marked, which is why it can still be fetched by
  // number.
  EXPECT_TRUE(Socket("Итог", 1).Deleted);
  EXPECT_TRUE(Socket("Цена", 1).Deleted);
  // Итог.2 reads the same Цена.1 but has no cid=9 in the model. Итог.1 and Цена.1 share that
  // number, which makes them one conglomerate.
  EXPECT_FALSE(Socket("Итог", 2).Deleted);
  // A socket that begins no source is refused, and the session rolls back.
  EXPECT_EQ(ErrorOf([&] { constructor->Alter([&] { constructor->DeleteSocket(32, ida["Цена"], 2); }); }),
            "сокет не является сокетом источника");
  EXPECT_FALSE(Socket("Цена", 2).Deleted);
}

TEST_F(SocketOperations, LinkConnectionToAnOpenParameter) {
  const int32_t uid = Attr("Код2").UID;
  constructor->Alter([&] {
    constructor->CreateLinkConnection(uid, 32, false, false, 0, ida["Код2"], 0, ida["Итог"]);
  });
  std::unique_ptr<TAddrList> list;
  // Итог.7 also links Код2, but on element 1. Asking for element 0 therefore singles out the link
  // that was just created.
  ASSERT_TRUE(constructor->CollectParamLinks(Doc(), ida["Итог"], list, uid, 0));
  ASSERT_EQ(list->GetCount(), 1);
  const TSocket& link = Socket("Итог", dynamic_cast<const TSocketAddr&>(list->GetItem(1)).IDS);
  EXPECT_EQ(link.FuncKind, 4);
  ASSERT_NE(link.GetA, nullptr);
  EXPECT_EQ(link.GetA->IDA, ida["Код2"]);
  EXPECT_EQ(constructor->Alteration().ChainActivity(link), 2);
  // The parameter is linked now: it is no longer open for Итог.
  list.reset();
  constructor->CollectOpenParams(Doc(), ida["Итог"], nullptr, true, list, 0);
  EXPECT_EQ(list->GetCount(), 1);  // Стр.Пар only
}

TEST_F(SocketOperations, LockerSourcesAreCorrected) {
  Attr("Блок").SetCalcFunc(Func(kFuncKindIncoming, "TInFunc_AnySimpleEqualWithoutUnset").release());
  Socket("Флаг", 1).SetOutFunc(Func(kFuncKindOutgoing, "TOutFunc_EqualWithLogicLocker").release());
  // The correction applies when two functionals meet: the equality without unset on the reading
  // attribute, and the logic-locker equality on the socket it reads directly. The lines below
  // break one condition at a time and restore it.
  EXPECT_TRUE(constructor->IsLockerSourceToFix(Doc(), ida["Блок"], 1));
  // Not for a longer path or another end functional.
  Socket("Флаг", 1).GetS = &Socket("Цена", 1);
  EXPECT_FALSE(constructor->IsLockerSourceToFix(Doc(), ida["Блок"], 1));
  Socket("Флаг", 1).GetS = nullptr;
  Socket("Флаг", 1).SetOutFunc(Func(kFuncKindOutgoing, "TOutFunc_AtomEqual").release());
  EXPECT_FALSE(constructor->IsLockerSourceToFix(Doc(), ida["Блок"], 1));
  Socket("Флаг", 1).SetOutFunc(Func(kFuncKindOutgoing, "TOutFunc_EqualWithLogicLocker").release());

  std::unique_ptr<TAddrList> found = constructor->FindLockerSources();
  ASSERT_EQ(found->GetCount(), 1);
  // The temporary address lives until the end of the full expression, so the raw pointer stays
  // valid during the comparison.
  EXPECT_TRUE(found->GetItem(1).IsEqual(std::make_unique<TSocketAddr>(32, ida["Блок"], 1).get()));

  TLogCapture log;
  constructor->FixAllLockerSources();
  // The functional is fetched after the correction because the correction puts an object of
  // another class in its place.
  const TFunctional* calc = Attr("Блок").GetInFunc(2);
  ASSERT_NE(calc, nullptr);
  EXPECT_EQ(calc->ClassType().Name(), "TInFunc_AnySimpleEqual");
  EXPECT_NE(Lines(log).find("Док.Блок: автоматическая корректировка функционала"), std::string::npos) << Lines(log);
  // The corrected source no longer matches the condition, so running the correction again would
  // find nothing to change.
  EXPECT_EQ(constructor->FindLockerSources()->GetCount(), 0);
}

TEST_F(SocketOperations, SourceBuiltCorrectsTheLockerSourceJustLaid) {
  Attr("Блок").SetCalcFunc(Func(kFuncKindIncoming, "TInFunc_AnySimpleEqualWithoutUnset").release());
  Socket("Флаг", 1).SetOutFunc(Func(kFuncKindOutgoing, "TOutFunc_EqualWithLogicLocker").release());
  // This corrects only the source named by its arguments and is called inside a session, while
  // FixAllLockerSources() searches the whole declaration and is called above without one.
  constructor->Alter([&] { constructor->SourceBuilt(Doc(), ida["Блок"], 1); });
  EXPECT_EQ(Attr("Блок").GetInFunc(2)->ClassType().Name(), "TInFunc_AnySimpleEqual");
  // Nothing to do for a source that needs no correction.
  constructor->Alter([&] { constructor->SourceBuilt(Doc(), ida["Итог"], 1); });
  EXPECT_EQ(Attr("Итог").GetInFunc(2)->ClassType().Name(), "TInFunc_SockOpsProbe");
}

}  // namespace
}  // namespace kx::testing
