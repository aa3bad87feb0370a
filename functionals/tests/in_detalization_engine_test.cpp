// Detalization over the real data engine: an order's lines are created from a list of goods through
// recorded actions, linked to the order and filled with their goods; the active classes skip goods
// already listed and the second generation answers a single inserted address; replays, empty phases and
// misconfigured sorted lists change nothing, and the session's current object survives a failing action.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/data_engine.h"
#include "engine/engine_actions.h"
#include "engine/session_context.h"
#include "engine/struct_val.h"
#include "engine/tests/view_session.h"
#include "engine/transaction_engine.h"
#include "foundation/tests/log_capture.h"
#include "functionals/functionals_library.h"
#include "functionals/in_detalization_funcs.h"
#include "functionals/tests/in_service_fixture.h"
#include "objmodel/func_manager.h"
#include "objmodel/obj_headers.h"
#include "platform/codepage.h"
#include "platform/tests/error_text.h"
#include "platform/tests/temp_folder.h"
#include "values/physics.h"

namespace kx::testing {
namespace {

using testing::MessageOf;

// "Заказ" lists its "Строка" objects in "Строки"; a line refers back through "Заказ" and keeps its goods
// in "Товар". "Товар" names the kind of line it wants in "Вид строки" ("Строка особая", a line) or,
// wrongly, in "Не строка" (another class).
struct TDetailDeclaration : TViewDeclaration {
  TType *Order = nullptr, *Line = nullptr, *SpecialLine = nullptr, *Goods = nullptr;
  TAttr *Lines = nullptr, *OrderLink = nullptr, *LineGoods = nullptr, *LineKind = nullptr, *NotLine = nullptr,
        *Sorted = nullptr;
  TDetailDeclaration() {
    TDeclaration& d = *Decl;
    TTypes& types = d.Types();
    TType* root = types.GetStandardClassRoot();
    Order = AddTestType(d, "Заказ"_cp, tkClass, root);
    InheritAttrs(*Order, *root);
    Goods = AddTestType(d, "Товар"_cp, tkClass, root);
    InheritAttrs(*Goods, *root);
    Line = AddTestType(d, "Строка"_cp, tkClass, root);
    InheritAttrs(*Line, *root);
    Lines = AddTestAttr(*Order, "Строки"_cp, Line);
    Sorted = AddTestAttr(*Order, "Товары по адресу"_cp, Goods);
    OrderLink = AddTestAttr(*Line, "Заказ"_cp, Order);
    LineGoods = AddTestAttr(*Line, "Товар"_cp, Goods);
    SpecialLine = AddTestType(d, "Строка особая"_cp, tkClass, Line);
    InheritAttrs(*SpecialLine, *Line);
    LineKind = AddTestAttr(*Goods, "Вид строки"_cp, SpecialLine);
    NotLine = AddTestAttr(*Goods, "Не строка"_cp, Order);
    Lines->Physic = PhysElementList2Outside;
    Sorted->Physic = PhysElementList2Outside;
    OrderLink->Physic = PhysOutside;
    LineGoods->Physic = PhysOutside;
    LineKind->Physic = PhysOutside;
    NotLine->Physic = PhysOutside;
    Lines->RelatedAttr = OrderLink;
    OrderLink->RelatedAttr = Lines;
    for (TAttr* attr : {Lines, Sorted, OrderLink, LineGoods, LineKind, NotLine}) d.RegisterEntity(attr, 0);
  }
  // An incoming socket of the order's lines feeding parameter n from the attribute.
  TSocket* Link(int32_t n, TAttr* source) {
    TSocket* socket = AddTestSocket(*Lines);
    socket->Vector = svIn;
    socket->Kind = skMain;
    socket->FuncKind = kCalcFunc;
    socket->FuncParam = n;
    socket->GetA = source;
    return socket;
  }
};

struct TDetailWorld {
  TDetailWorld() {
    RegisterEngineLibrary(startup);
    TFuncManager& registry = TFuncManager::Instance();
    registry.RegisterStandardClasses();
    BindFunctionalsMembers(registry);
    engine = MakeViewEngine(TServiceKind::Personal, platform::Utf8ToCp1251(tmp.Path().string()), *d.Decl);
    engine->Start(false, false, true, false);
    walker = std::make_unique<TScopedParamSourceWalker>(&params);
    Modify([&] {
      TDataEngine& data = *engine->DataEngine;
      data.CreateDataObjectOfType(d.Types().GetSuperclassType()->IDT, kRootObjectId);
      order = data.CreateDataObjectOfType(d.Order->IDT, 0);
      for (int i = 0; i < 3; ++i) goods.push_back(data.CreateDataObjectOfType(d.Goods->IDT, 0));
      std::unique_ptr<TStructValEx> second = TStructValEx::CreateById(goods[1]);
      TAtomVal kind(TAtomDataAddr::CreateForObject(order), nullptr);
      data.AssignValue(*second, *d.NotLine, 0, &kind, 0, nullptr);
    });
  }
  ~TDetailWorld() {
    walker.reset();
    CloseViewEngine(engine);
    TFuncManager::Instance().Clear();
  }
  void Modify(const std::function<void()>& work) { ModifyIn(*engine, work); }
  void Read(const std::function<void()>& work) { ReadIn(*engine, work); }

  std::unique_ptr<TCalcIncomingFunc> Make(int32_t number) {
    return std::unique_ptr<TCalcIncomingFunc>(
        static_cast<TCalcIncomingFunc*>(TFuncManager::Instance().CreateFunc(kFuncKindIncoming, number).release()));
  }
  // A list of goods addresses (the first `count` goods).
  std::unique_ptr<TInnerListVal> GoodsList(std::vector<uint32_t> ids) {
    auto list = TInnerListVal::Create();
    list->Type = d.Goods;
    for (uint32_t id : ids) list->Insert(nullptr, *TAtomDataAddr::CreateForObject(id));
    return list;
  }
  std::unique_ptr<TInnerListVal> SortedList(std::vector<uint32_t> ids) {
    auto list = TInnerListVal::Create();
    list->Type = d.Goods;
    list->KeyType = d.Goods;
    for (uint32_t id : ids) list->Insert(TAtomDataAddr::CreateForObject(id).get(), *TAtomDataAddr::CreateForObject(id));
    return list;
  }
  // Runs the functional on the order in its own modify session, with the impulse (none: a full
  // calculation) through parameter n; notes the kinds of the actions recorded.
  void RunDetail(TCalcIncomingFunc& func, TInImpulseData* data = nullptr, int32_t n = 0, uint8_t reexec = 0) {
    Modify([&] {
      ThreadContext->ReexecMode = reexec;
      std::unique_ptr<TStructValEx> object = TStructValEx::CreateById(order);
      TDetailExec rec(d.Order, d.Lines, object.get());
      rec.Impulse.SetImpulseData(data);
      rec.Impulse.SetImpulseNumber(n);
      struct TReset {
        ~TReset() { ThreadContext->ReexecMode = 0; }
      } reset;
      func.CalcResult(rec, data ? kCalcByImpulse : kCalcFull);
      Recorded.clear();
      TOMDataActionList& list = *ThreadContext->RecordingList;
      for (int32_t i = 1; i <= list.GetActionCount(); ++i) {
        TOMDataAction* action = list.GetAction(i);
        Recorded.push_back(dynamic_cast<TActionCreateNewObject*>(action) ? "create"
                           : dynamic_cast<TActionSetAtomValue*>(action) ? "set"
                                                                         : "other");
      }
    });
  }
  // "type/order/goods" of the objects made after the fixture's, by number; "-" for an empty reference.
  std::vector<std::string> NewObjects(int count) {
    std::vector<std::string> out;
    Read([&] {
      for (int i = 1; i <= count; ++i) {
        std::unique_ptr<TStructValEx> line = TStructValEx::CreateById(goods.back() + static_cast<uint32_t>(i));
        const auto id = [&](TAttr* attr) {
          const uint32_t ido = ReadAttrObjectID(*line, attr->IDA, 0);
          return ido ? std::to_string(ido) : std::string("-");
        };
        out.push_back(platform::Cp1251ToUtf8(line->Type ? line->Type->name : std::string("?")) + "/" +
                      id(d.OrderLink) + "/" + id(d.LineGoods));
      }
    });
    return out;
  }
  // The next object number a new object would take.
  uint32_t NextNumber() {
    uint32_t next = 0;
    Modify([&] { next = engine->DataEngine->CreateDataObjectOfType(d.Goods->IDT, 0); });
    return next;
  }
  std::string Made(const char* type, uint32_t goodsId) {
    return std::string(type) + "/" + std::to_string(order) + "/" + (goodsId ? std::to_string(goodsId) : "-");
  }

  // One run of a list functional over the order: the engine's own list modifier is not needed, the
  // detalization only reads its parameters and runs actions.
  class TDetailExec : public TServiceExec {
   public:
    using TServiceExec::TServiceExec;
    int32_t GetParamIndex() override { return Impulse.Number; }
    TIncomingImpulse* GetInImpulse() override { return Impulse.Data ? &Impulse : nullptr; }
    TIncomingImpulse Impulse;
  };

  TempFolder tmp;
  TDetailDeclaration d;
  TStartup startup;
  std::unique_ptr<TTransactionEngine> engine;
  TServiceParams params;
  std::unique_ptr<TScopedParamSourceWalker> walker;
  uint32_t order = 0;
  std::vector<uint32_t> goods;
  std::vector<std::string> Recorded;
};

class DetalizationEngine : public ::testing::Test, public TDetailWorld {};

TEST_F(DetalizationEngine, SimpleMakesOneLinkedLinePerSourceWithItsGoods) {
  std::unique_ptr<TCalcIncomingFunc> simple = Make(23);
  params.Views[1].push_back(GoodsList(goods));
  params.Logic(2, true);
  RunDetail(*simple);
  EXPECT_EQ(NewObjects(3), (std::vector<std::string>{Made("Строка", goods[0]), Made("Строка", goods[1]),
                                                      Made("Строка", goods[2])}));
  const std::vector<std::string> perLine = {"create", "set", "set"};
  std::vector<std::string> expected;
  for (int i = 0; i < 3; ++i) expected.insert(expected.end(), perLine.begin(), perLine.end());
  EXPECT_EQ(Recorded, expected);
}

TEST_F(DetalizationEngine, SimpleWithoutAutoFillMakesLinesWithoutGoods) {
  std::unique_ptr<TCalcIncomingFunc> simple = Make(23);
  params.Views[1].push_back(GoodsList({goods[0], goods[2]}));
  RunDetail(*simple);
  EXPECT_EQ(NewObjects(2), (std::vector<std::string>{Made("Строка", 0), Made("Строка", 0)}));
  EXPECT_EQ(Recorded, (std::vector<std::string>{"create", "set", "create", "set"}));
}

TEST_F(DetalizationEngine, ExTakesTheLinkedAttributesAndATypeInsideTheElementClass) {
  d.Link(2, d.LineGoods);
  TSocket* typeLink = d.Link(3, d.LineKind);
  std::unique_ptr<TCalcIncomingFunc> ex = Make(24);
  params.Views[1].push_back(GoodsList({goods[0]}));
  RunDetail(*ex);
  EXPECT_EQ(NewObjects(1), (std::vector<std::string>{Made("Строка особая", goods[0])}));

  // A type attribute whose type lies outside the element class falls back to the element class.
  typeLink->GetA = d.NotLine;
  const uint32_t before = NextNumber();
  params.Views[1].clear();
  params.Views[1].push_back(GoodsList({goods[1]}));
  RunDetail(*ex);
  std::unique_ptr<TStructValEx> made;
  std::string text;
  Read([&] {
    made = TStructValEx::CreateById(before + 1);
    text = platform::Cp1251ToUtf8(made->Type->name) + "/" + std::to_string(ReadAttrObjectID(*made, d.LineGoods->IDA, 0));
    made.reset();
  });
  EXPECT_EQ(text, "Строка/" + std::to_string(goods[1]));
}

TEST_F(DetalizationEngine, ExActiveSkipsListedGoodsAndLogsAMissingSortedList) {
  std::unique_ptr<TCalcIncomingFunc> active = Make(68);
  params.Views[1].push_back(GoodsList(goods));
  params.Views[4].push_back(SortedList({goods[0], goods[2]}));
  RunDetail(*active);
  EXPECT_EQ(NewObjects(1), (std::vector<std::string>{Made("Строка", 0)}));
  EXPECT_EQ(Recorded, (std::vector<std::string>{"create", "set"}));

  // Without a sorted list every run logs the metadata fault and skips nothing.
  params.Views[4].clear();
  TLogCapture log;
  for (int run = 0; run < 2; ++run) {
    RunDetail(*active);
    EXPECT_EQ(Recorded.size(), 6u);
  }
  const std::string line = std::string(kDetalizationLogChannel) + ": " + platform::Cp1251ToUtf8(std::string(kDetalizationNoSortedList));
  const std::vector<std::string> lines = log.Get();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), line), 2);
}

TEST_F(DetalizationEngine, ActiveTwoAnswersAnInsertedAddressWithOneLine) {
  std::unique_ptr<TCalcIncomingFunc> active2 = Make(69);
  params.Views[5].push_back(SortedList({goods[0]}));
  auto source = GoodsList({goods[1]});
  std::unique_ptr<TAtomDataAddr> inserted = TAtomDataAddr::CreateForObject(goods[1]);
  TListInsertIID insert;
  insert.SetList(source.get());
  insert.SetValue(inserted.get());
  RunDetail(*active2, &insert, 2);
  EXPECT_EQ(NewObjects(1), (std::vector<std::string>{Made("Строка", 0)}));
  // An address the sorted list holds makes nothing; a delete never deletes a line.
  std::unique_ptr<TAtomDataAddr> listed = TAtomDataAddr::CreateForObject(goods[0]);
  insert.SetValue(listed.get());
  RunDetail(*active2, &insert, 2);
  EXPECT_TRUE(Recorded.empty());
  TListDeleteIID removal;
  removal.SetValue(inserted.get());
  RunDetail(*active2, &removal, 2);
  EXPECT_TRUE(Recorded.empty());
}

TEST_F(DetalizationEngine, ReplaysAndPhaseZeroBuildNothingAndOtherPhasesAreRefused) {
  std::unique_ptr<TCalcIncomingFunc> simple = Make(23);
  params.Views[1].push_back(GoodsList(goods));
  const uint32_t next = NextNumber() + 1;
  RunDetail(*simple, nullptr, 0, 1);
  EXPECT_TRUE(Recorded.empty());
  auto list = GoodsList(goods);
  TUREventIID leaving(wpUnset);
  RunDetail(*simple, &leaving, 1);
  TURDataIID dataLeaving(wpUnset, true, new TValRef(list.get(), false), nullptr);
  RunDetail(*simple, &dataLeaving, 1);
  EXPECT_TRUE(Recorded.empty());
  EXPECT_EQ(NextNumber(), next);

  const std::string phase = std::string(kCaseOutOfRangePrefix) + "D.Phase";
  TUREventIID set(wpSet);
  EXPECT_EQ(MessageOf([&] { RunDetail(*simple, &set, 1); }), phase);
  TURDataIID dataSet(wpSet, true, new TValRef(list.get(), false), nullptr);
  EXPECT_EQ(MessageOf([&] { RunDetail(*simple, &dataSet, 1); }), phase);
  // Phase 4 of a data impulse details the list it carries.
  TURDataIID arriving(wpReset, true, new TValRef(list.get(), false), nullptr);
  RunDetail(*simple, &arriving, 1);
  EXPECT_EQ(Recorded.size(), 6u);
}

TEST_F(DetalizationEngine, TheListIsEmptyForTheStoreUntilItHoldsAnElement) {
  std::unique_ptr<TCalcIncomingFunc> active2 = Make(69);
  std::vector<bool> answers;
  const auto ask = [&] {
    Read([&] {
      std::unique_ptr<TStructValEx> object = TStructValEx::CreateById(order);
      TRefillRequest request;
      request.Object = object.get();
      request.Attr = d.Sorted;
      answers.push_back(active2->NeedsRefill(request));
    });
  };
  ask();
  Modify([&] {
    engine->DataEngine->SetCurrentObject(*TAtomDataAddr::CreateForObject(order));
    TAtomPath path;
    path.Add(static_cast<uint32_t>(d.Sorted->IDA), 0);
    std::unique_ptr<TAtomDataAddr> address = TAtomDataAddr::CreateForObject(goods[0]);
    engine->DataEngine->InsertListElement(path, TAtomValue::GetDataPtr(address.get()),
                                          TAtomValue::GetDataSize(address.get()), nullptr, 0, 0);
  });
  ask();
  EXPECT_EQ(answers, (std::vector<bool>{true, false}));
}

TEST_F(DetalizationEngine, AFailingActionLeavesTheCurrentObjectRestored) {
  std::unique_ptr<TCalcIncomingFunc> simple = Make(23);
  params.Views[1].push_back(GoodsList({goods[0]}));
  // The line is created (and becomes current), then linking it through an attribute the line's class
  // does not have fails.
  TAttr missingLink(d.Decl.get());
  missingLink.IDA = 200;
  d.Lines->RelatedAttr = &missingLink;
  struct TBack {
    TDetailDeclaration& D;
    ~TBack() { D.Lines->RelatedAttr = D.OrderLink; }
  } back{d};
  std::string current;
  const std::string message = MessageOf([&] {
    Modify([&] {
      engine->DataEngine->SetCurrentObject(*TAtomDataAddr::CreateForObject(goods[2]));
      std::unique_ptr<TStructValEx> object = TStructValEx::CreateById(order);
      TDetailExec rec(d.Order, d.Lines, object.get());
      try {
        simple->CalcResult(rec, kCalcFull);
      } catch (...) {
        TStructVal* now = ThreadContext->GetCurrentObject();
        current = now ? now->GetAddrText() : "none";
        throw;
      }
    });
  });
  EXPECT_FALSE(message.empty());
  EXPECT_EQ(current, TAtomDataAddr::CreateForObject(goods[2])->GetText());
}

}  // namespace
}  // namespace kx::testing
