// The analytic attribute dialog over the route world, with a list of bonuses by date on "Работник": the
// source offered from the two merged scans (numbers only for a totalization), the key's refusals and its
// scan, a list source that needs no key, and apply making the external list with its route source in one
// update level, or nothing at all when the model refuses.
#include "designdialogs/analytic_create.h"

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "construction/connection.h"
#include "construction/vsource.h"
#include "controls/check_box.h"
#include "controls/data_edit.h"
#include "controls/kx_edit.h"
#include "construction/tests/error_utf8.h"
#include "designdialogs/tests/value_source_world.h"
#include "foundation/errors.h"
#include "foundation/tests/log_capture.h"
#include "objmodel/attrs.h"
#include "objmodel/func_manager.h"
#include "objmodel/functional.h"
#include "objmodel/meta_routes.h"
#include "objmodel/om_addresses.h"
#include "objmodel/om_entities.h"
#include "values/physics.h"

namespace kx::test {
namespace {

using kx::testing::ErrorOf;
using kx::testing::TLogCapture;

class AnalyticCreateTest : public ValueSourceWorld {
 protected:
  void SetUp() override {
    ValueSourceWorld::SetUp();
    // "Работник"."Премии": numbers by date, the list a source may end in.
    constructor->Alter([&] {
      const TType& number = *Types().GetType(15);
      constructor->CreateAttrObj(worker, "Премии"_cp, 0, number.Exactness, "", 0, 0, Types().GetType(11), nullptr,
                                 PhysElementList2, number);
    });
  }

  TOMAnalyticCreate* NewDialog(int32_t owner) {
    // In the main window, where the pickers it opens go too.
    auto* d = new TOMAnalyticCreate(form);
    d->SetParent(form);
    d->SetTypeAddr(std::make_unique<TOMTypeAddr>(owner));
    d->FirstShow();
    return d;
  }
  // The picker steps choosing the route item, then a step that cancels a picker OK left open.
  std::vector<std::function<void()>> Pick(std::string_view utf8, std::string* caption) {
    std::vector<std::function<void()>> steps = PickerSteps(utf8, caption);
    steps.push_back([this] {
      if (auto* picker = OpenDialog<TOMRouteTreeDialog>()) {
        ADD_FAILURE() << "OK left the picker open with " << picker->FunctionList()->Items().Count() << " functions";
        picker->DialogAction(TKxCustomDialog::daCancel)->Execute();
      }
    });
    return steps;
  }
  // "Класс.Атрибут функционал" for every leaf of the tree, from the owner class.
  std::set<std::string> Leaves(const TMetaRouteTree& tree, int32_t startIDT) {
    std::set<std::string> out;
    std::vector<const TMetaRouteTree*> stack{&tree};
    while (!stack.empty()) {
      const TMetaRouteTree* node = stack.back();
      stack.pop_back();
      for (int32_t i = 1; i <= node->GetCount(); ++i) stack.push_back(&node->GetItem(i));
      auto* last = dynamic_cast<const TLastMetaRouteUnit*>(node->GetUnit());
      if (!last || last->IDA == 0) continue;
      std::unique_ptr<TMetaRoute> route = GetRouteOfNode(*node);
      TAttr* attr = nullptr;
      TType* reached = ResolveRoute(Types().GetType(startIDT), route.get(), &attr);
      if (!reached || !attr) {
        out.insert("<unresolved>");
        continue;
      }
      out.insert(ToUtf8(reached->name) + "." + ToUtf8(attr->Name) + " " +
                 TFuncManager::Instance().GetClassName(kFuncKindOutgoing, last->OutFunc));
    }
    return out;
  }
  // The route to the attribute of the worker reached through "Работники", read by its standard functional.
  std::unique_ptr<TMetaRoute> ThroughStaff(std::string_view attr, std::string_view outFunc) {
    auto route = TMetaRoute::CreateTo(IDA(Worker(), attr), 0, OutFunc(outFunc), false);
    route->Path.AddStep(IDA(Dept(), "Работники"_cp), 0, 0, false, 0, 0, false);
    return route;
  }
  // The names of the live attributes of the class and the sockets they hold: what "nothing is left" compares.
  std::vector<std::string> Shape(const TType& type) {
    std::vector<std::string> names;
    TAttr* attr = nullptr;
    while (type.NextAttr(attr)) {
      int sockets = 0;
      for (TSocket* s = nullptr; attr->NextSocket(s, 1);) ++sockets;
      names.push_back(attr->Name + "/" + std::to_string(sockets));
    }
    return names;
  }
  // The route source the created attribute holds on its calculation.
  std::unique_ptr<TVSourceRoute> SourceOf(const TOMAttrAddr& created) {
    TAttr* attr = RouteAttrOf(Types().GetType(created.IDT), created.IDA);
    if (!attr) return nullptr;
    TSocket* socket = nullptr;
    if (!attr->NextSocket(socket, 1)) return nullptr;
    return TVSourceCustom::CreateOnSocket<TVSourceRoute>(
        std::make_unique<TSocketAddr>(created.IDT, created.IDA, socket->IDS));
  }
  static std::string CalcClass(const TAttr& attr) {
    const TFunctional* calc = attr.GetInFunc(kCalcFunc);
    return calc ? calc->ClassName() : "<none>";
  }
};

TEST_F(AnalyticCreateTest, TheKeyAndTheConfirmationWantASourceFirstAndCreateNothing) {
  TOMAnalyticCreate* d = NewDialog(dept);
  EXPECT_EQ(ToUtf8(d->GetCaption()->Text()), "Создать аналитический атрибут");
  const std::vector<std::string> before = Shape(Dept());
  d->NameEdit()->Text().SetText("Стаж по именам"_cp);
  EXPECT_EQ(ErrorOf([&] { d->PickKey(); }), "Сперва необходимо указать источник");
  EXPECT_EQ(ErrorOf([&] { d->Apply(); }), "Сперва необходимо указать источник");
  // A single source still needs its key before anything is made.
  d->SetSourceRoute(ThroughStaff("Стаж"_cp, "TOutFunc_AtomEqualContext"));
  EXPECT_EQ(ErrorOf([&] { d->Apply(); }), "Сперва необходимо указать ключ");
  EXPECT_EQ(d->CreatedAddr(), nullptr);
  EXPECT_EQ(Shape(Dept()), before);
  EXPECT_EQ(GetOMGlobal().UpdateDepth(), 0);
  EXPECT_EQ(ToUtf8(d->NameEdit()->Text().Text()), "Стаж по именам") << "the dialog keeps its values";
}

TEST_F(AnalyticCreateTest, TheSourceIsOfferedFromBothScansAndATotalizationOffersOnlyNumbers) {
  TOMAnalyticCreate* d = NewDialog(dept);
  const std::set<std::string> all = Leaves(*d->BuildSourceTree(), dept);
  // Single values two levels down through a list, and the list elements.
  for (const char* leaf : {"Работник.Имя TOutFunc_AtomEqualContext", "Работник.Стаж TOutFunc_AtomEqualContext",
                           "Смена.Номер TOutFunc_AtomEqualContext", "Работник.Премии TOutFunc_ListEqual"})
    EXPECT_TRUE(all.count(leaf)) << leaf;
  // Never an attribute of the class itself, nor through a single reference.
  for (const std::string& leaf : all) {
    EXPECT_EQ(leaf.rfind("Отдел.", 0), std::string::npos) << leaf;
    EXPECT_EQ(leaf.find("Руководитель"), std::string::npos) << leaf;
  }
  d->TotalBox()->SetChecked(true);
  const std::set<std::string> totals = Leaves(*d->BuildSourceTree(), dept);
  const std::set<std::string> expected = {"Работник.Стаж TOutFunc_AtomEqualContext",
                                          "Смена.Номер TOutFunc_AtomEqualContext",
                                          "Работник.Премии TOutFunc_AdditiveAnalytic"};
  EXPECT_EQ(totals, expected);
}

TEST_F(AnalyticCreateTest, APickedSourceShowsItsRouteAndTheTotalizationToggleClearsBothRoutes) {
  TOMAnalyticCreate* d = NewDialog(dept);
  std::string caption;
  Steps(Pick("Стаж", &caption));
  d->PickSource();
  StopSteps();
  EXPECT_EQ(caption, "Выбор источника значения");
  ASSERT_NE(d->SourceRoute(), nullptr);
  TAttr* attr = nullptr;
  EXPECT_EQ(ResolveRoute(&Dept(), d->SourceRoute(), &attr), &Worker());
  ASSERT_NE(attr, nullptr);
  EXPECT_EQ(attr->Name, "Стаж"_cp);
  const std::string shown = ToUtf8(d->SourceEdit()->Text().Text());
  EXPECT_NE(shown.find("Работники"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Стаж"), std::string::npos) << shown;

  // The key is picked from the worker's own plain values, never the source itself.
  const std::set<std::string> keys = Leaves(*d->BuildKeyTree(), worker);
  EXPECT_TRUE(keys.count("Работник.Имя TOutFunc_AtomEqual"));
  for (const std::string& key : keys) EXPECT_EQ(key.find("Стаж"), std::string::npos) << key;
  Steps(Pick("Имя", &caption));
  d->PickKey();
  StopSteps();
  EXPECT_EQ(caption, "Выбор ключа");
  ASSERT_NE(d->KeyRoute(), nullptr);
  EXPECT_NE(ToUtf8(d->KeyEdit()->Text().Text()).find("Имя"), std::string::npos);

  d->TotalBox()->SetChecked(true);
  EXPECT_EQ(d->SourceRoute(), nullptr);
  EXPECT_EQ(d->KeyRoute(), nullptr);
  EXPECT_TRUE(d->SourceEdit()->Text().Text().empty());
  EXPECT_TRUE(d->KeyEdit()->Text().Text().empty());
}

TEST_F(AnalyticCreateTest, AListSourceNeedsNoKeyAndGivesTheListsKeyType) {
  TLogCapture log;
  TOMAnalyticCreate* d = NewDialog(dept);
  d->SetSourceRoute(ThroughStaff("Премии"_cp, "TOutFunc_ListEqual"));
  // Nothing may open: a picker would be closed and counted here.
  int opened = 0;
  Steps({[&] {
    if (auto* picker = OpenDialog<TOMRouteTreeDialog>()) {
      ++opened;
      picker->DialogAction(TKxCustomDialog::daCancel)->Execute();
    }
  }});
  d->PickKey();
  StopSteps();
  EXPECT_EQ(opened, 0);
  const std::vector<std::string> lines = log.Get();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "OMAttrDialogs: ключ не нужен");
  EXPECT_EQ(d->KeyRoute(), nullptr);

  d->NameEdit()->Text().SetText("Премии отдела"_cp);
  d->Apply();
  ASSERT_NE(d->CreatedAddr(), nullptr);
  TAttr* made = RouteAttrOf(&Dept(), d->CreatedAddr()->IDA);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->Name, "Премии отдела"_cp);
  EXPECT_EQ(made->GetElementKind(), 2);
  EXPECT_EQ(made->GetValueType(), Types().GetType(15));
  EXPECT_EQ(made->KeyType, Types().GetType(11)) << "the source list's key type";
  EXPECT_EQ(CalcClass(*made), "TInFunc_ListOfValues");
  std::unique_ptr<TVSourceRoute> source = SourceOf(*d->CreatedAddr());
  ASSERT_NE(source, nullptr);
  EXPECT_TRUE(SameRoutes(source->GetMainRoute(), d->SourceRoute(), true));
  EXPECT_EQ(source->GetNearRoute(), nullptr);
  EXPECT_EQ(GetOMGlobal().UpdateDepth(), 0);
}

TEST_F(AnalyticCreateTest, ApplyMakesTheExternalListAndItsActiveRouteSource) {
  struct TCase {
    bool total;
    const char* name;
    const char* calc;
  } cases[] = {{false, "Стаж по именам", "TInFunc_ListOfValues"}, {true, "Сумма стажа", "TInFunc_AdditiveAnalytic"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TOMAnalyticCreate* d = NewDialog(dept);
    d->TotalBox()->SetChecked(c.total);
    d->NameEdit()->Text().SetText(FromUtf8(c.name));
    d->SetSourceRoute(ThroughStaff("Стаж"_cp, "TOutFunc_AtomEqualContext"));
    d->SetKeyRoute(TMetaRoute::CreateTo(IDA(Worker(), "Имя"_cp), 0, OutFunc("TOutFunc_AtomEqual"), false));
    d->Apply();
    ASSERT_NE(d->CreatedAddr(), nullptr);
    TAttr* made = RouteAttrOf(&Dept(), d->CreatedAddr()->IDA);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(ToUtf8(made->Name), c.name);
    EXPECT_EQ(made->Physic, PhysElementList2) << "one value, an external list, nested, simple";
    const TAttr& staff = *Worker().FindAttrByName("Стаж"_cp);
    EXPECT_EQ(made->GetValueType(), staff.GetValueType());
    EXPECT_EQ(made->Exactness, staff.Exactness);
    EXPECT_EQ(made->KeyType, Types().GetType(10)) << "the key attribute's type";
    EXPECT_EQ(made->KeyComplex, vcSimple);
    EXPECT_EQ(CalcClass(*made), c.calc);
    std::unique_ptr<TVSourceRoute> source = SourceOf(*d->CreatedAddr());
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->GetParamNo(), 1);
    EXPECT_EQ(source->GetActivity(), 0);
    EXPECT_TRUE(SameRoutes(source->GetMainRoute(), d->SourceRoute(), true));
    EXPECT_TRUE(SameRoutes(source->GetNearRoute(), d->KeyRoute(), true));
    EXPECT_EQ(GetOMGlobal().UpdateDepth(), 0);
  }
}

// The model refuses the source after the list was made (a function that takes no key given a key): the
// update level goes back, so neither the list nor any socket of the source is left, and the dialog, its
// values corrected, applies.
TEST_F(AnalyticCreateTest, ARefusalOfTheModelLeavesNothingBehindAndTheDialogOpen) {
  TOMAnalyticCreate* d = NewDialog(dept);
  d->NameEdit()->Text().SetText("Стаж по именам"_cp);
  d->SetSourceRoute(ThroughStaff("Стаж"_cp, "TOutFunc_AtomEqual"));
  d->SetKeyRoute(TMetaRoute::CreateTo(IDA(Worker(), "Имя"_cp), 0, OutFunc("TOutFunc_AtomEqual"), false));
  const std::vector<std::string> deptBefore = Shape(Dept()), workerBefore = Shape(Worker());
  EXPECT_EQ(ErrorOf([&] { d->Apply(); }), ToUtf8(kConnectionNearNotAllowed));
  EXPECT_EQ(d->CreatedAddr(), nullptr);
  EXPECT_EQ(Shape(Dept()), deptBefore);
  EXPECT_EQ(Shape(Worker()), workerBefore);
  EXPECT_EQ(GetOMGlobal().UpdateDepth(), 0);
  EXPECT_EQ(Dept().FindAttrByName("Стаж по именам"_cp), nullptr);

  d->SetSourceRoute(ThroughStaff("Стаж"_cp, "TOutFunc_AtomEqualContext"));
  d->SetKeyRoute(TMetaRoute::CreateTo(IDA(Worker(), "Имя"_cp), 0, OutFunc("TOutFunc_AtomEqual"), false));
  d->Apply();
  ASSERT_NE(d->CreatedAddr(), nullptr);
  EXPECT_NE(Dept().FindAttrByName("Стаж по именам"_cp), nullptr);
}

}  // namespace
}  // namespace kx::test
