// Sortings of a relation list: the refusals, the name made from key and filter, the end socket's
// functional for each shape, reading a sorting back from its sockets, a bound sorting only renamed,
// and the base list's value types given to a new sorting.
#include "construction/sorting.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <tuple>

#include "construction/connection.h"
#include "construction/meta_constructor.h"
#include "construction/struct_alteration.h"
#include "construction/tests/constructor_test_support.h"
#include "construction/tests/decl_fixture.h"
#include "construction/tests/error_utf8.h"
#include "construction/virtual_attr.h"
#include "functionals/functionals_library.h"
#include "objmodel/attrs.h"
#include "objmodel/declaration.h"
#include "objmodel/func_manager.h"
#include "objmodel/meta_obj.h"
#include "objmodel/types.h"

namespace kx::testing {
namespace {

// Отдел.Работники (backward list end) and Работник.Отдел (forward end) are one relation, laid by hand
// as a relation makes it.
constexpr const char* kSortingModel =
    "type Отдел : 31 cid=5\n"
    "type Работник : 31\n"
    "  attr Отдел : Отдел rel=1,0,1,1\n"
    "  attr Имя : строка\n"
    "  attr Активен : 4\n"
    "  attr Код : Число\n"
    "  redefine Объект\n"
    "  socket Отдел get get=Отдел.Объект set=Отдел.Работники\n"
    "  socket Объект main set=Работник.Отдел\n"
    "in Отдел\n"
    "  attr Работники : Работник physic=40 rel=1,1,1,1 key=Работник\n"
    "  attr Название : строка\n"
    "  redefine Объект\n"
    "  socket Работники main in fk=2 param=1 get=Отдел.Работники.2\n"
    "  socket Работники get get=Работник.Объект.1\n"
    "type Стажёр : Работник\n";

using TSortSocketKey = std::tuple<int32_t, int32_t, int32_t>;

// The tests carry a sorting from its key and filter to stored sockets and back: Make applies a new
// one to the list Отдел.Работники, Bound loads it again by its attribute, and EndSocket and
// LiveSockets look at what was stored. The constructor works on the fixture's own declaration, so
// pointers found through either of them can be compared.
class Sortings : public ::testing::Test {
 protected:
  Sortings() {
    TFuncManager& registry = TFuncManager::Instance();
    // The registry is one shared instance, so it is emptied and filled again before the model is
    // built and before a functional is created by name.
    registry.Clear();
    registry.RegisterStandardClasses();
    BindFunctionalsMembers(registry);
    fixture = std::make_unique<TDeclFixture>(kSortingModel);
    // The model text lays only the sockets; the calculation that the incoming socket of Работники
    // feeds (fk=2, param=1) is attached here. release() gives up ownership because SetCalcFunc
    // takes a raw pointer.
    fixture->Attr("Отдел.Работники")
        ->SetCalcFunc(registry.CreateFuncByName(kFuncKindIncoming, "TInFunc_ListOfValues").release());
    workers = fixture->Attr("Отдел.Работники")->IDA;
    name = fixture->Attr("Работник.Имя")->IDA;
    active = fixture->Attr("Работник.Активен")->IDA;
    code = fixture->Attr("Работник.Код")->IDA;
    constructor = std::make_unique<TMetaConstructor>(TMetaConstructorParams::CreateDefault());
    constructor->SetMetaRef(TMetaObjectRef::CreateWithDeclaration(&fixture->Decl(), false, true));
    constructor->Alteration().InitCIDCounter();
  }
  ~Sortings() override {
    // Members are destroyed only after this body has run, so without the reset the constructor
    // would still be alive when the registry is emptied.
    constructor.reset();
    TFuncManager::Instance().Clear();
  }

  // Looked up on each call, so the caller sees the type as the constructor's declaration holds it
  // at that moment. 32 is the model's first type, Отдел, and 33 is Работник.
  TType& Dept() const { return *constructor->GetDeclaration()->GetType(32); }
  // The route has a last attribute and no steps before it, with element 0 and no functional, which
  // is enough for a key or filter lying directly in Работник.
  static std::unique_ptr<TMetaRoute> To(int32_t ida) { return TMetaRoute::CreateTo(ida, 0, 0, false); }

  // A new sorting of Отдел.Работники, applied in a session; its attribute's IDA.
  int32_t Make(int32_t keyIDA, int32_t filterIDA, bool unique = false) {
    // An IDA of 0 leaves that route out: Make(name, 0) has only a key, Make(0, active) only a
    // filter. Unique must be set before Apply, and the attribute's address is read after it, when
    // the new attribute exists.
    auto sorting = TSorting::CreateForBase(constructor.get(), std::make_unique<TAttrAddr>(32, workers));
    if (keyIDA) sorting->SetKeyRoute(To(keyIDA));
    if (filterIDA) sorting->SetFilterRoute(To(filterIDA));
    sorting->Unique = unique;
    constructor->Alter([&] { sorting->Apply(); });
    return sorting->SortAttrAddr->IDA;
  }
  std::unique_ptr<TSorting> Bound(int32_t ida) {
    return TSorting::Create(constructor.get(), true, std::make_unique<TAttrAddr>(32, ida));
  }
  // The end socket of the sorting's connection: two get links beyond its main socket.
  const TSocket* EndSocket(int32_t ida) {
    // A missing main socket or a missing first link gives null, and the second link may be null
    // too, so callers assert the result before using it.
    const TSocket* main = constructor->GetSortingMainSocket(*Dept().GetAttr(ida));
    return main && main->GetS ? main->GetS->GetS : nullptr;
  }
  // Sockets are recorded by type, attribute and socket number. Equal sets show that none was
  // added, removed or renumbered, but say nothing about a socket's links or options, so some tests
  // also read the sorting back.
  std::set<TSortSocketKey> LiveSockets() const {
    std::set<TSortSocketKey> found;
    for (int32_t idt : {32, 33}) {
      const TType& type = *constructor->GetDeclaration()->GetType(idt);
      for (TAttr* attr = nullptr; type.NextAttr(attr);)
        for (TSocket* socket = nullptr; attr->NextSocket(socket, 1);) found.insert({idt, attr->IDA, socket->IDS});
    }
    return found;
  }

  TConstructionUnits units;
  std::unique_ptr<TDeclFixture> fixture;
  std::unique_ptr<TMetaConstructor> constructor;
  int32_t workers = 0, name = 0, active = 0, code = 0;
};

TEST_F(Sortings, RefusalsComeBeforeAnythingIsStored) {
  const int32_t chief = fixture->Attr("Работник.Отдел")->IDA;
  const int32_t title = fixture->Attr("Отдел.Название")->IDA;
  // Each row breaks one condition: Название is a plain string, Работник.Отдел is a relation end
  // holding a single value, and the last row has a proper list but neither key nor filter. The
  // first two rows get a key, so a missing key cannot be what is refused.
  const struct {
    int32_t idt, base;
    bool key;
    const char* message;
  } cases[] = {
      {32, title, true, "сортировка строится только относительно базового атрибута отношения"},
      {33, chief, true, "в качестве базового атрибута должен быть выбран список"},
      {32, workers, false, "ключ или блокиратор должен быть указан"},
  };
  const std::set<TSortSocketKey> before = LiveSockets();
  const int32_t attrs = Dept().Attrs().GetCount();
  for (const auto& c : cases) {
    auto sorting = TSorting::CreateForBase(constructor.get(), std::make_unique<TAttrAddr>(c.idt, c.base));
    if (c.key) sorting->SetKeyRoute(To(name));
    // The checks run before anything needs a session.
    EXPECT_EQ(ErrorOf([&] { sorting->Apply(); }), c.message);
    // A refused object must not pass for a stored one: it still counts as new, and neither an
    // attribute nor a socket has appeared.
    EXPECT_TRUE(sorting->IsNew);
    EXPECT_EQ(Dept().Attrs().GetCount(), attrs);
    EXPECT_EQ(LiveSockets(), before);
  }
  // Stored without its checks, a base that is no list is refused too.
  auto direct = TSorting::CreateForBase(constructor.get(), std::make_unique<TAttrAddr>(33, chief));
  direct->SetKeyRoute(To(name));
  // Store runs here without Apply around it, so the session is opened by hand. ErrorOf catches the
  // refusal, which lets EndAlteration run before the sockets are compared.
  constructor->BeginAlteration();
  EXPECT_EQ(ErrorOf([&] { direct->Store(); }), "базовый атрибут должен быть списком");
  constructor->EndAlteration(true);
  EXPECT_EQ(LiveSockets(), before);
}

TEST_F(Sortings, TheNameAndTheEndSocketFollowKeyAndFilter) {
  // The shape decides both results. With key and filter the name parts are joined by a slash, key
  // first, and the functional takes both; with one of them the name has one part and a functional
  // of its own.
  const struct {
    int32_t key, filter;
    const char* name;
    const char* outFunc;
  } cases[] = {
      {name, 0, "sort_by_Имя", "TOutFunc_AtomEqualContext"},
      {name, active, "sort_by_Имя/filter_by_Активен", "TOutFunc_EqualWithKeyAndLogicLocker"},
      {0, active, "filter_by_Активен", "TOutFunc_EqualWithLogicLocker"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The sortings pile up on one list: the second is made beside the first and the third beside
    // both, and each must still lead back to the same base.
    const int32_t ida = Make(c.key, c.filter);
    const TAttr& attr = *Dept().GetAttr(ida);
    EXPECT_EQ(ToUtf8(attr.Name), c.name);
    EXPECT_TRUE(constructor->IsSortingAttr(attr));
    // One sum covers the three trigger values, which are expected to be 0 on a sorting.
    EXPECT_EQ(attr.DelTrigger + attr.RstrDelTrgr + attr.RstrLackTrgr, 0);
    const TSocket* end = EndSocket(ida);
    ASSERT_NE(end, nullptr);
    ASSERT_NE(end->GetOutFunc(), nullptr);
    EXPECT_EQ(end->GetOutFunc()->ClassName(), c.outFunc);
    // The key's type keys the sorting; a filter alone leaves it unkeyed.
    if (c.key) {
      ASSERT_NE(attr.KeyType, nullptr);
      EXPECT_EQ(attr.KeyType, fixture->Attr("Работник.Имя")->AType);
    } else {
      EXPECT_EQ(attr.KeyType, nullptr);
    }
    EXPECT_EQ(constructor->GetSortingBase(Dept(), ida), Dept().GetAttr(workers));
  }
}

TEST_F(Sortings, AKeyAndFilterSortingReadsBackAndItsConnectionKeepsTheFilterWhenApplied) {
  const int32_t ida = Make(name, active, true);
  auto sorting = Bound(ida);
  ASSERT_NE(sorting->KeyRoute, nullptr);
  ASSERT_NE(sorting->FilterRoute, nullptr);
  EXPECT_EQ(sorting->KeyRoute->Last.IDA, name);
  EXPECT_EQ(sorting->FilterRoute->Last.IDA, active);
  EXPECT_TRUE(sorting->Unique);
  EXPECT_EQ(sorting->BaseAttrAddr->IDA, workers);
  EXPECT_EQ(ToUtf8(sorting->SortName), "sort_by_Имя/filter_by_Активен");
  TAttr* key = nullptr;
  // The result is the class that holds the key, Работник, not the key's value type; the attribute
  // itself comes back through the pointer.
  EXPECT_EQ(sorting->GetKeyAttr(&key), fixture->Type("Работник"));
  EXPECT_EQ(key, fixture->Attr("Работник.Имя"));

  // The connection loaded and applied again (as the upgrade and the route dialogs do) stays as it is.
  const std::set<TSortSocketKey> before = LiveSockets();
  const TSocket* main = sorting->GetMainSocket();
  ASSERT_NE(main, nullptr);
  auto connection = TCustomSource::Create<TConnection>(constructor.get(), true,
                                                       std::make_unique<TSocketAddr>(32, ida, main->IDS));
  // The filter travels as the connection's second near parameter. If loading lost it, the Apply
  // below would have no filter to write back.
  ASSERT_NE(connection->NearParam2Route, nullptr);
  constructor->Alter([&] { connection->Apply(); });
  EXPECT_EQ(LiveSockets(), before);
  // The equal socket sets do not show where a route leads, so the sorting is loaded afresh to see
  // that the filter still ends at Активен.
  auto again = Bound(ida);
  ASSERT_NE(again->FilterRoute, nullptr);
  EXPECT_EQ(again->FilterRoute->Last.IDA, active);
}

TEST_F(Sortings, AFilterOnlySortingKeepsItsBaseUniquenessAndABoundOneIsOnlyRenamed) {
  Dept().GetAttr(workers)->SetOption(kOptKeyUnique, true);
  const int32_t filtered = Make(0, active, false);
  // Unique was passed as false, yet the result is unique: without a key the setting comes from the
  // base list, marked unique just above.
  EXPECT_TRUE(Dept().GetAttr(filtered)->KeyUnique());

  const int32_t ida = Make(name, 0);
  const std::set<TSortSocketKey> before = LiveSockets();
  auto sorting = Bound(ida);
  // The new key differs from the stored one on purpose. Applying a bound sorting takes over the
  // name and the uniqueness, while this route must leave no trace: reading back still gives Имя.
  sorting->SetKeyRoute(To(code));
  sorting->SortName = "по коду"_cp;
  sorting->Unique = true;
  constructor->Alter([&] { sorting->Apply(); });
  const TAttr& attr = *Dept().GetAttr(ida);
  EXPECT_EQ(ToUtf8(attr.Name), "по коду");
  EXPECT_TRUE(attr.KeyUnique());
  EXPECT_EQ(LiveSockets(), before);
  EXPECT_EQ(Bound(ida)->KeyRoute->Last.IDA, name);
}

TEST_F(Sortings, SortingsTakeTheBaseListsValueTypes) {
  // The type is added before the sorting is made, so the equality below shows the list's set being
  // taken over at creation.
  Dept().GetAttr(workers)->VTL_LEGAL.Add(fixture->Type("Работник"));
  const int32_t ida = Make(name, 0);
  EXPECT_TRUE(Dept().GetAttr(ida)->VTL_LEGAL.SameSet(Dept().GetAttr(workers)->VTL_LEGAL));
  // The list's types changed afterwards reach its sortings by the spread.
  TAttr& base = *Dept().GetAttr(workers);
  base.VTL_TABOO.Add(fixture->Type("Стажёр"));
  constructor->Alter([&] { constructor->SpreadAllValueTypes(); });
  const TAttr& attr = *Dept().GetAttr(ida);
  // The spread must not add Работник a second time: the sorting already had it, so the count stays
  // 1 while the other set grows from 0 to 1.
  EXPECT_EQ(attr.VTL_LEGAL.GetCount(), 1);
  ASSERT_EQ(attr.VTL_TABOO.GetCount(), 1);
  EXPECT_EQ(attr.VTL_TABOO.GetItem(1), fixture->Type("Стажёр"));
}

// Работник.Отдел is the class's reference; the list at its other end, Отдел.Работники, is keyed by the
// primary attribute: its key type and its relation connection's near parameter.
TEST_F(Sortings, APrimaryAttributeKeysTheListsHoldingTheClass) {
  TType& worker = *constructor->GetDeclaration()->GetType(33);
  // The list's triggers as its relation kind allows them (the fixture leaves them 0).
  TAttr& base = *Dept().GetAttr(workers);
  base.DelTrigger = GetDelTriggerDefault(rkSingle, 1);
  base.RstrDelTrgr = GetRstrDelTrgrDefault(rkSingle, 1);
  base.RstrLackTrgr = GetRstrLackTrgrDefault(rkSingle, 1);
  // The primary attribute is assigned to Работник, but the effect is checked in Отдел, on the list
  // at the other end of the relation.
  constructor->Alter([&] { constructor->AssignPrimaryAttr(worker, name); });
  const TAttr& list = *Dept().GetAttr(workers);
  EXPECT_EQ(list.KeyType, fixture->Attr("Работник.Имя")->AType);
  const TSocket* socket = constructor->GetRelationSocket(Dept(), workers);
  ASSERT_NE(socket, nullptr);
  auto connection = TCustomSource::Create<TConnection>(constructor.get(), true,
                                                       std::make_unique<TSocketAddr>(32, workers, socket->IDS));
  TType* nearType = nullptr;
  // The near parameter is the key by which the list is read, so it must end at Имя, and the type
  // handed out is the class holding that attribute.
  const TAttr* near = connection->GetNearParamAttr(&nearType);
  ASSERT_NE(near, nullptr);
  EXPECT_EQ(near->IDA, name);
  EXPECT_EQ(nearType, fixture->Type("Работник"));
  // Assigned again, nothing changes.
  const std::set<TSortSocketKey> before = LiveSockets();
  constructor->Alter([&] { constructor->AssignPrimaryAttr(*constructor->GetDeclaration()->GetType(33), name); });
  EXPECT_EQ(LiveSockets(), before);
}

}  // namespace
}  // namespace kx::testing
