// The server half of data sources over the selector's stored model (scenario/tests/rvs_model.h): clients
// with their orders (a back relation and its sorting by number), the catalog's clients sorted by name,
// the root object's regions, the ВИП descendant. List resolution and opening, filters bit by bit, the
// position range, single objects, scripts with their object context, search, debug tree, change checks,
// the recalculation queue and suspension.
#include "scenario/srv_data_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/struct_val.h"
#include "foundation/routes.h"
#include "objmodel/om_entities.h"
#include "objmodel/signals.h"
#include "objmodel/value_views.h"
#include "platform/clock.h"
#include "platform/tests/error_text.h"
#include "scenario/om_value.h"
#include "scenario/sc_seance.h"
#include "scenario/str_tree.h"
#include "scenario/tests/rvs_model.h"
#include "scenario/tests/transport_pair.h"
#include "script_runtime/script_values.h"
#include "script/script_system.h"

namespace kx::testing {
namespace {

// Stands in for a subscriber of the external filter signal. It writes the shared Result only to
// refuse, so an object it leaves alone passes on the value the sender put there.
class TExternalFilterListener : public TObject {
  KX_CLASS(TExternalFilterListener, TObject)
 public:
  // The signal hands its parameters over untyped, and the cast is unchecked, so connect this
  // handler only to a signal that sends TDSExternalFilterParams.
  void Heard(TComponent*, void* parameter) {
    ++Calls;
    if (Refuse) static_cast<TDSExternalFilterParams*>(parameter)->Result = false;
  }
  // An unchanged count after a filter test shows that an earlier filter ended the test before the
  // signal was sent.
  int Calls = 0;
  bool Refuse = false;
};

// Builds a fresh group over the stored model for each test. The group is handed pointers to the
// transport and the seance, so these members have to outlive its use of them.
class SrvDataSourceTest : public ::testing::Test {
 protected:
  // The members are already constructed when this body runs, so the group can take the addresses
  // of the pair and the seance, and the clock can be installed globally.
  SrvDataSourceTest() {
    RegisterAtomCellClasses();
    RegisterOMAddrClasses();
    RegisterOMValueClass();
    platform::SetClock(&clock);
    GetOMGlobal().Init(1);
    group.SetTransport(&pair.Server);
    group.SetSeance(&seance);
  }
  // Runs before the members are destroyed, so the data sources go while their group, seance and
  // model still exist.
  void TearDown() override {
    // Data sources are numbered from 1. The walk goes down from the last one, so a deletion that
    // takes a source out of the group cannot shift the numbers still to be visited.
    for (int32_t n = group.GetCount(); n >= 1; --n) delete group.GetDataSource(n);
    GetOMGlobal().Done();
    // The global clock pointer refers to a member of this fixture and would dangle once the
    // fixture is gone.
    platform::SetClock(nullptr);
  }

  // Creates a data source in the group and returns it unowned; TearDown deletes it, so a test must
  // not. A current id of 0 leaves the source without a current object.
  TSrvDataSource* NewDS(TType* type, bool list, uint32_t current = 0) {
    TSrvDataSource* ds = group.CreateServerDataSource(0);
    ds->SetClassAddr(std::make_unique<TOMTypeAddr>(type->IDT));
    ds->SetIsList(list);
    if (current) ds->SetCurrentAddr(TOMDObjAddr::Create(current));
    return ds;
  }
  // Joins a slave to its master by the master's attribute and, if a slave type is given, by the
  // slave's attribute too. Without the type the slave reference stays unset, as for a plain list
  // that is no back relation. The link does not become the active one here; tests that need that
  // pass the result to SetActiveMasterLink.
  TDSLink* Link(TSrvDataSource* slave, TSrvDataSource* master, TType* masterType, int32_t masterIda,
                TType* slaveType = nullptr, int32_t slaveIda = 0) {
    TDSLink* link = slave->CreateLink();
    link->SetOwnerDS(slave);
    link->SetMaster(master);
    link->SetMasterRefAddr(std::make_unique<TOMAttrAddr>(masterType->IDT, masterIda, 0));
    if (slaveType) link->SetSlaveRefAddr(std::make_unique<TOMAttrAddr>(slaveType->IDT, slaveIda, 0));
    return link;
  }
  // Reports a change at a route of nested field numbers: {kDSFieldDynFilters, 1} means filter 1
  // inside the dynamic filters. The setters and the state are written first and reported after, so
  // the source reacts to the new value. The route is freed on return.
  static void Changed(TSrvDataSource* ds, std::initializer_list<TRouteId> route) {
    TRoutePtr r(MakeRoute(route));
    ds->FieldChanged(r.get());
  }
  // A user filter record on the class, from its text.
  static TCellPtr FilterRecord(TType* type, std::string_view text) {
    // The filter object is only a builder: it dies here and the saved record lives on. The class
    // is set before the text, whose %{...} names are attributes of that class.
    TDSFilter filter;
    filter.SetClassAddr(std::make_unique<TOMTypeAddr>(type->IDT));
    filter.SetText(text);
    return TCellPtr(filter.SaveToRecord());
  }
  // Stores the record, switches the filter on, and only then reports the change, so the source
  // meets both new values at once.
  void SetUserFilter(TSrvDataSource* ds, TType* type, std::string_view text) {
    // The release passes the record's ownership to the state cell.
    ds->State().SetCell(kDSFieldUserFilter, FilterRecord(type, text).release());
    ds->SetUserFilterUsed(true);
    Changed(ds, {kDSFieldUserFilter});
  }
  // Gives 0 both for a missing current address and for an invalid one, so a test can compare ids
  // without a null check.
  uint32_t CurrentId(TSrvDataSource* ds) {
    const TOMDObjAddr* current = ds->GetCurrentAddr();
    return current && current->IsValid() ? current->DataAddr().GetObjectID() : 0;
  }
  // The ids of the cursor's list, in order.
  std::vector<uint32_t> ListIds(TSrvDataSource* ds) {
    // Needs an open list, since the cursor is null otherwise. The walk leaves the cursor on the
    // last element and does not restore it, which matters to tests that look at the position
    // afterwards.
    std::vector<uint32_t> ids;
    TListVal* list = ds->ListCursor();
    for (int32_t i = 0; i < list->Count(); ++i) {
      list->SetPosition(i);
      ids.push_back(dynamic_cast<const TAtomDataAddr*>(list->GetData())->GetObjectID());
    }
    return ids;
  }

  platform::TFixedClock clock{{2026, 12, 14, 10, 0, 0}};
  TRvsModel m;
  TSCSeance seance{*m.engine, 0};
  test::TTransportPair pair;
  // Declared last and therefore destroyed first, while the pair and the seance it points to are
  // still alive.
  TDSSrvGroup group{nullptr};
};

// Covers the list's whole life: resolution through the active link, counted opening and closing,
// and the reset when the master moves to another object.
TEST_F(SrvDataSourceTest, ListComesThroughTheActiveMasterLinkOverABackRelation) {
  TSrvDataSource* clients = NewDS(m.d.Client, false, kClient1);
  TSrvDataSource* orders = NewDS(m.d.Order, true);
  TDSLink* link = Link(orders, clients, m.d.Client, kClientOrders, m.d.Order, kOrderBuyer);
  orders->SetActiveMasterLink(link);
  orders->OpenList(false);
  EXPECT_EQ(orders->ListLink(), link);
  ASSERT_NE(orders->ListOwner(), nullptr);
  EXPECT_EQ(orders->ListOwner()->DataAddr().GetObjectID(), kClient1);
  EXPECT_EQ(orders->ListAttr()->IDA, kClientOrders);
  EXPECT_EQ(ListIds(orders), std::vector<uint32_t>{kOrder});
  EXPECT_EQ(ThreadContext, nullptr);  // the read session is left after the work
  // Opening is counted. The second open gives 2, the first close brings it to 1 and keeps the
  // cursor, the second brings it to 0 and drops the cursor, and a third is an error that leaves
  // the count at 0.
  orders->OpenList(false);
  EXPECT_EQ(orders->ListOpenCount(), 2);
  orders->CloseList();
  EXPECT_NE(orders->ListCursor(), nullptr);
  orders->CloseList();
  EXPECT_EQ(orders->ListCursor(), nullptr);
  EXPECT_EQ(MessageOf([&] { orders->CloseList(); }), kSrvDSListNotOpen);
  EXPECT_EQ(orders->ListOpenCount(), 0);
  // The clients' source was created as a single object, so it refuses to open a list.
  EXPECT_EQ(MessageOf([&] { clients->OpenList(false); }), kSrvDSNotList);

  // The master moves: the list is reset and the data source marked for refresh.
  group.TakeRefreshList();
  // The refresh list was emptied just before, so the mark checked below can only come from this
  // move.
  clients->SetCurrentAddr(TOMDObjAddr::Create(kClient2));
  EXPECT_EQ(orders->ListOwner(), nullptr);
  EXPECT_TRUE(orders->QueriesStale());
  EXPECT_TRUE(group.IsMarkedForRefresh(orders));
  // Opening again resolves the list anew. The owner is now the second client, whose list of orders
  // is empty in the model.
  orders->OpenList(false);
  EXPECT_EQ(orders->ListOwner()->DataAddr().GetObjectID(), kClient2);
  EXPECT_TRUE(ListIds(orders).empty());
  orders->CloseList();
}

// No active link is set by hand in this test, so each source has to find its own list, and the
// choice is visible in ListLink.
TEST_F(SrvDataSourceTest, ListLinkFallsBackToListPhysicsThenToTheSuperclassRelation) {
  // The catalog's list of clients is no back relation, but a list: the first such master link.
  TSrvDataSource* catalog = NewDS(m.d.Catalog, false, kCatalog);
  TSrvDataSource* clients = NewDS(m.d.Client, true);
  // The slave reference is left out on purpose: with it the link would describe a back relation
  // instead of a plain list.
  TDSLink* plain = Link(clients, catalog, m.d.Catalog, kCatalogClients);
  clients->OpenList(false);
  EXPECT_EQ(clients->ListLink(), plain);
  // The link found by the fallback is also stored as the active one.
  EXPECT_EQ(clients->GetActiveMasterLink(), plain);
  EXPECT_EQ(ListIds(clients).size(), 4u);
  clients->CloseList();

  // No master link: a link to the root object's list over the superclass relation.
  TSrvDataSource* regions = NewDS(m.d.Region, true);
  // Resolving is enough to choose the link and the owner; the list need not be opened for that.
  regions->ResolveList();
  ASSERT_NE(regions->ListLink(), nullptr);
  // The source made this link itself: its master side is the root object's list of regions and its
  // slave side the superclass relation.
  EXPECT_EQ(regions->ListLink()->GetMasterRefAddr()->IDA, kRootRegions);
  EXPECT_EQ(regions->ListLink()->GetSlaveRefAddr()->IDA, kIdaSuperObject);
  EXPECT_EQ(regions->ListOwner()->DataAddr().GetObjectID(), kRootObjectId);
  EXPECT_EQ(regions->GetActiveMasterLink(), regions->ListLink());

  // A class whose root list does not exist has no list at all.
  TSrvDataSource* contracts = NewDS(m.d.Contract, true);
  // With neither a master link nor a root list the failure comes from resolution, before anything
  // is opened.
  EXPECT_EQ(MessageOf([&] { contracts->ResolveList(); }), kSrvDSNoList);
}

// A sorting attribute keeps the relation but swaps the list that is read: the link names
// kClientOrders, while the resolved attribute becomes kClientOrdersByNumber.
TEST_F(SrvDataSourceTest, SortingAttributeChoosesTheSortingListAndAMissingSortingIsAnError) {
  TSrvDataSource* clients = NewDS(m.d.Client, false, kClient1);
  TSrvDataSource* orders = NewDS(m.d.Order, true);
  orders->SetActiveMasterLink(Link(orders, clients, m.d.Client, kClientOrders, m.d.Order, kOrderBuyer));
  orders->SetSortingAttr(std::make_unique<TOMAttrAddr>(m.d.Order->IDT, kOrderNumber, 0));
  Changed(orders, {kDSFieldSortingAttr});
  orders->ResolveList();
  EXPECT_EQ(orders->ListAttr()->IDA, kClientOrdersByNumber);
  ASSERT_NE(orders->SortKeyAttr(), nullptr);
  EXPECT_EQ(orders->SortKeyAttr()->IDA, kOrderNumber);

  // A second sorting attribute that no sorting has.
  TDSSortingProps props;
  // The first sorting attribute, the number, remains in force, so a list sorted by number and then
  // by code is now wanted, and the model has none.
  props.SetSecondAttr(std::make_unique<TOMAttrAddr>(m.d.Order->IDT, kOrderCode, 0));
  orders->State().SetCell(kDSFieldSortingProps, props.Save());
  Changed(orders, {kDSFieldSortingProps});
  EXPECT_EQ(orders->ListOwner(), nullptr);  // reset by the change
  // The change itself only resets the list. The error comes with the next resolution and names the
  // attribute that could not be served.
  EXPECT_EQ(MessageOf([&] { orders->ResolveList(); }), Format(kSrvDSNoSortedList, {std::string("Код"_cp)}));
}

// Each kind of filter has its own bit, and the kinds are tried in the order user, dynamic,
// external. The listener's call count shows where a test stopped.
TEST_F(SrvDataSourceTest, FilterFlagsAndPassesFiltersInOrder) {
  TSrvDataSource* clients = NewDS(m.d.Client, false, kClient1);
  TSrvDataSource* orders = NewDS(m.d.Order, true);
  orders->SetActiveMasterLink(Link(orders, clients, m.d.Client, kClientOrders, m.d.Order, kOrderBuyer));
  // The link's slave class is the source's own class and its element is 0, so the link adds no
  // class or element restriction either.
  EXPECT_EQ(orders->GetFilterFlags(), 0);
  EXPECT_EQ(clients->GetFilterFlags(), 0);

  SetUserFilter(orders, m.d.Order, "%{Номер} = \"N1\""_cp);
  EXPECT_EQ(orders->GetFilterFlags(), kDSFilterUser);
  // Enter steps into the nested structure, so that cell 1 is dynamic filter 1 and not field 1 of
  // the state itself. Leave has to follow before the state is used at its top level again.
  orders->State().Enter(kDSFieldDynFilters);
  orders->State().SetCell(1, FilterRecord(m.d.Order, "%{Код} = \"X\""_cp).release());
  orders->State().Leave();
  Changed(orders, {kDSFieldDynFilters, 1});
  ASSERT_NE(orders->DynamicFilter(1), nullptr);
  EXPECT_EQ(orders->GetFilterFlags(), kDSFilterUser | kDSFilterDynamic);
  TExternalFilterListener listener;
  orders->ExternalFilterSignal().Connect(SignalMethod<&TExternalFilterListener::Heard>(&listener));
  Changed(orders, {kDSFieldUserFilterUsed});
  EXPECT_EQ(orders->GetFilterFlags(), kDSFilterUser | kDSFilterDynamic | kDSFilterExternal);

  auto passes = [&] {
    bool result = false;
    // The object's view is read from the stored model, so the filters are evaluated inside a read
    // session.
    m.Read([&] { result = orders->PassesFilters(*TRvsModel::View(kOrder)); });
    return result;
  };
  // The order has number N1 and code X, so the user and the dynamic filter both accept it and the
  // question reaches the listener.
  EXPECT_TRUE(passes());
  EXPECT_EQ(listener.Calls, 1);
  listener.Refuse = true;  // the listener clears the answer
  EXPECT_FALSE(passes());
  EXPECT_EQ(listener.Calls, 2);
  listener.Refuse = false;
  // A failing dynamic filter ends the test before the external signal.
  orders->State().Enter(kDSFieldDynFilters);
  // Replaces the filter in the same cell; the order's code is X, so the comparison with Y fails.
  orders->State().SetCell(1, FilterRecord(m.d.Order, "%{Код} = \"Y\""_cp).release());
  orders->State().Leave();
  Changed(orders, {kDSFieldDynFilters, 1});
  EXPECT_FALSE(passes());
  EXPECT_EQ(listener.Calls, 2);
  // A failing user filter ends it before the dynamic filters; unused, it is not consulted.
  SetUserFilter(orders, m.d.Order, "%{Номер} = \"N2\""_cp);
  orders->State().Enter(kDSFieldDynFilters);
  // An empty cell removes the dynamic filter, so the refusal below can come only from the user
  // filter.
  orders->State().SetCell(1, nullptr);
  orders->State().Leave();
  Changed(orders, {kDSFieldDynFilters, 1});
  EXPECT_EQ(orders->DynamicFilter(1), nullptr);
  EXPECT_FALSE(passes());
  EXPECT_EQ(listener.Calls, 2);
  // The text asking for N2 stays stored; switching the filter off is enough for its bit to vanish
  // and for the order to pass.
  orders->SetUserFilterUsed(false);
  Changed(orders, {kDSFieldUserFilterUsed});
  EXPECT_EQ(orders->GetFilterFlags(), kDSFilterExternal);
  EXPECT_TRUE(passes());
}

// Comparisons of the sort key with a constant can be turned into bounds on list positions. The
// range is half open: its first number is the first position inside, its second the first one
// beyond.
TEST_F(SrvDataSourceTest, SortKeyComparisonsJoinedByAndGiveAPositionRange) {
  TSrvDataSource* catalog = NewDS(m.d.Catalog, false, kCatalog);
  TSrvDataSource* clients = NewDS(m.d.Client, true);
  Link(clients, catalog, m.d.Catalog, kCatalogClients);
  clients->SetSortingAttr(std::make_unique<TOMAttrAddr>(m.d.Client->IDT, kClientName, 0));
  Changed(clients, {kDSFieldSortingAttr});
  // Sorted by name: "Smith", "Иваненко", "Иванов", "Петров".
  SetUserFilter(clients, m.d.Client, "%{Имя} > \"Smith\" and \"Петров\" > %{Имя}"_cp);
  clients->OpenList(false);
  // Sorting by name made the source read the catalog's sorted list; without that order a
  // comparison could not become a range of positions.
  ASSERT_EQ(clients->ListAttr()->IDA, kCatalogByName);
  EXPECT_EQ(ListIds(clients), (std::vector<uint32_t>{kVip, kClient2, kClient1, kClient3}));
  clients->ComputePositionRange();
  EXPECT_TRUE(clients->GetFilterFlags() & kDSFilterRange);
  // The first comparison excludes "Smith" at 0, so the range starts at 1. The second has the
  // attribute on its right side and excludes "Петров" at 3, so the range ends before 3.
  EXPECT_EQ(clients->PositionRange(), std::make_pair(1, 3));
  // ListIds left the cursor on position 3, which lies outside the range.
  EXPECT_GE(clients->ListCursor()->GetPosition(), 1);  // moved into the range
  EXPECT_LT(clients->ListCursor()->GetPosition(), 3);
  TCustomFormulaItem* root = clients->UserFilter()->GetRoot();
  // Handled marks a comparison that the range already covers.
  EXPECT_TRUE(static_cast<TDataFormulaItem*>(root->Left.get())->Handled);
  EXPECT_TRUE(static_cast<TDataFormulaItem*>(root->Right.get())->Handled);
  std::vector<bool> passed;
  // The cursor is moved to each row before its object is tested, so that position and object
  // agree. Rows 0 and 3 fail and rows 1 and 2 pass.
  m.Read([&] {
    for (int32_t i = 0; i < 4; ++i) {
      clients->ListCursor()->SetPosition(i);
      const auto* id = dynamic_cast<const TAtomDataAddr*>(clients->ListCursor()->GetData());
      passed.push_back(clients->PassesFilters(*TRvsModel::View(id->GetObjectID())));
    }
  });
  EXPECT_EQ(passed, (std::vector<bool>{false, true, true, false}));

  // Joined by "or": no range, nothing handled.
  SetUserFilter(clients, m.d.Client, "%{Имя} > \"Smith\" or \"Петров\" > %{Имя}"_cp);
  // With "or" a row that fails one side may pass by the other: "Smith" is not above itself but
  // lies below "Петров". Neither comparison may then cut the list.
  clients->ComputePositionRange();
  EXPECT_FALSE(clients->GetFilterFlags() & kDSFilterRange);
  // The filter was replaced, so its formula has to be fetched again; the earlier root belonged to
  // the old one.
  root = clients->UserFilter()->GetRoot();
  EXPECT_FALSE(static_cast<TDataFormulaItem*>(root->Left.get())->Handled);

  // An upper bound below the first key: the range is empty.
  SetUserFilter(clients, m.d.Client, "%{Имя} < \"A\""_cp);
  // An empty range still sets the range bit. Emptiness shows only in the first bound not being
  // less than the second, so code that walks the range must compare the two.
  clients->ComputePositionRange();
  EXPECT_TRUE(clients->GetFilterFlags() & kDSFilterRange);
  const auto [from, to] = clients->PositionRange();
  EXPECT_GE(from, to);
  clients->CloseList();
}

// The argument of FindSingleObject tells whether to derive the object again from the masters. The
// source's own object differs from the one its master leads to, so the id shows which rule
// answered.
TEST_F(SrvDataSourceTest, SingleObjectRules) {
  TSrvDataSource* orders = NewDS(m.d.Order, false, kOrder);
  TSrvDataSource* client = NewDS(m.d.Client, false, kClient3);
  // Rule 1: without re-deriving, the current object.
  EXPECT_EQ(client->FindSingleObject(false)->DataAddr().GetObjectID(), kClient3);
  // Rule 3, a reference of the master: the order's client.
  Link(client, orders, m.d.Order, kOrderClient);
  EXPECT_EQ(client->FindSingleObject(true)->DataAddr().GetObjectID(), kClient1);
  // A master that depends on modification and is creating is not usable: rule 4.
  orders->SetDependModify(true);
  // The master leaves the search only while it is creating. After the state returns to dmtNone it
  // is used again, although SetDependModify is still on.
  orders->SetModifyState(dmtNew, TOMDObjAddr::Create(kOrder));
  EXPECT_EQ(client->FindSingleObject(true)->DataAddr().GetObjectID(), kClient3);
  orders->SetModifyState(dmtNone, nullptr);
  EXPECT_EQ(client->FindSingleObject(true)->DataAddr().GetObjectID(), kClient1);
  // Rule 3, related classes without a reference: the master's own object.
  TSrvDataSource* same = NewDS(m.d.Client, false, kClient3);
  TSrvDataSource* vipMaster = NewDS(m.d.Vip, false, kVip);
  // This link carries no attribute on either side, so only the kinship of the two classes can give
  // the object: the ВИП descendant also counts as a client.
  TDSLink* related = same->CreateLink();
  related->SetOwnerDS(same);
  related->SetMaster(vipMaster);
  EXPECT_EQ(same->FindSingleObject(true)->DataAddr().GetObjectID(), kVip);
  // Rule 3, an embedded object: the master's address extended by the reference.
  TSrvDataSource* embedded = NewDS(m.d.Client, false);
  Link(embedded, orders, m.d.Order, kOrderEmbedded);
  // An embedded object has no id of its own. Its address is the order's id followed by one step,
  // the embedding attribute, hence a count of 1.
  std::unique_ptr<TOMDObjAddr> inside = embedded->FindSingleObject(true);
  ASSERT_NE(inside, nullptr);
  EXPECT_EQ(inside->DataAddr().GetObjectID(), kOrder);
  ASSERT_EQ(inside->DataAddr().GetCount(), 1);
  EXPECT_EQ(inside->DataAddr().GetLastId(), static_cast<uint32_t>(kOrderEmbedded));
  // Rule 2: the superclass is the root object.
  TSrvDataSource* root = NewDS(m.d.Types().GetSuperclassType(), false);
  EXPECT_EQ(root->FindSingleObject(true)->DataAddr().GetObjectID(), kRootObjectId);
}

// Covers both ways to run a script: EvaluateScript for a single value, and ComputeContextScript
// for a numbered column over many rows.
TEST_F(SrvDataSourceTest, ScriptsSeeParamCurrentObjectAndSharedMemory) {
  TSrvDataSource* client = NewDS(m.d.Client, false, kClient1);
  TValueRef two(new TValueAtom(TAtomFloat::CreateValue(2)));
  TValueRef sum;
  // This evaluation runs inside a read session opened by the test, while the next one is called
  // outside any; both have to work.
  m.Read([&] { sum.reset(client->EvaluateScript("$PARAM + 1", two.get())); });
  EXPECT_EQ(ValueText(sum.get()), "3");
  TValueRef current(client->EvaluateScript("$__CUROBJECT", nullptr));
  const auto* address = dynamic_cast<const TAtomDataAddr*>(AtomOfValue(current.get()));
  ASSERT_NE(address, nullptr);
  EXPECT_EQ(address->GetObjectID(), kClient1);

  // A computed column: parsed once per text, evaluated per row; SHMEM values pass from row to row
  // within one refresh; a failing script gives the error text in its row only.
  const std::string counter = "USE SHMEM; IF ISNIL(GET(\"n\")) THEN SET(\"n\", 0); SET(\"n\", GET(\"n\") + 1)";
  client->BeginRefresh();
  std::vector<std::string> texts;
  for (uint32_t ido : {kClient1, kClient2, kClient3}) {
    std::unique_ptr<TOMDObjAddr> row = TOMDObjAddr::Create(ido);
    texts.push_back(client->ComputeContextScript(1, counter, row.get())->GetText());
    // The failing column is computed between the rows of the counter, which shows that its error
    // disturbs neither the shared memory nor the next row.
    texts.push_back(client->ComputeContextScript(2, "1 / $UNDEFINED_NAME", row.get())->GetText());
  }
  client->EndRefresh();
  EXPECT_EQ(texts, (std::vector<std::string>{"1", std::string(kSrvDSComputeError), "2", std::string(kSrvDSComputeError),
                                             "3", std::string(kSrvDSComputeError)}));
  // Six evaluations needed two parses, one for each column, so the text that fails is not parsed
  // again per row.
  EXPECT_EQ(client->ParseCount(), 2);
  std::unique_ptr<TOMDObjAddr> row = TOMDObjAddr::Create(kClient1);
  // The same column number with a new text must not reuse the old parse, so the count rises to 3.
  EXPECT_EQ(client->ComputeContextScript(1, "40 + 2", row.get())->GetText(), "42");
  EXPECT_EQ(client->ParseCount(), 3);
}

// Search works on a list reached over a back relation. It needs no open list beforehand and moves
// the current object to the one it finds.
TEST_F(SrvDataSourceTest, SearchFindsTheObjectAndMakesItCurrent) {
  TSrvDataSource* clients = NewDS(m.d.Client, false, kClient1);
  TSrvDataSource* orders = NewDS(m.d.Order, true);
  orders->SetActiveMasterLink(Link(orders, clients, m.d.Client, kClientOrders, m.d.Order, kOrderBuyer));
  const TOMAttrAddr number(m.d.Order->IDT, kOrderNumber, 0);
  EXPECT_TRUE(orders->Search(number, "N1"));
  EXPECT_EQ(CurrentId(orders), kOrder);
  EXPECT_TRUE(orders->PositionChanged());
  EXPECT_EQ(orders->NavigationFlags() & 3, 3);

  // The three refusals differ: a source that is no list, a list whose master link is no back
  // relation, and a class with no list to search.
  EXPECT_EQ(MessageOf([&] { clients->Search(number, "N1"); }), kSrvDSSearchNotList);
  TSrvDataSource* catalog = NewDS(m.d.Catalog, false, kCatalog);
  TSrvDataSource* listed = NewDS(m.d.Client, true);
  Link(listed, catalog, m.d.Catalog, kCatalogClients);
  EXPECT_EQ(MessageOf([&] { listed->Search(TOMAttrAddr(m.d.Client->IDT, kClientName, 0), "Петров"_cp); }),
            kSrvDSMasterNotBack);
  TSrvDataSource* contracts = NewDS(m.d.Contract, true);
  EXPECT_EQ(MessageOf([&] { contracts->Search(number, "x"); }), kSrvDSNoSearchList);
}

TEST_F(SrvDataSourceTest, GoToObjectSuspensionAndDebugTree) {
  TSrvDataSource* clients = NewDS(m.d.Client, false, kClient1);
  TSrvDataSource* orders = NewDS(m.d.Order, true);
  orders->SetActiveMasterLink(Link(orders, clients, m.d.Client, kClientOrders, m.d.Order, kOrderBuyer));
  // A null target is accepted and leaves the position as it was.
  orders->GoToObject(nullptr);
  EXPECT_FALSE(orders->PositionChanged());
  std::unique_ptr<TOMDObjAddr> order = TOMDObjAddr::Create(kOrder);
  orders->GoToObject(order.get());
  EXPECT_EQ(CurrentId(orders), kOrder);

  // Suspension is counted and passed on to the slaves, so each Suspend needs its own Resume on the
  // same source. One Resume too many is an error and leaves the count at 0 rather than below it.
  clients->Suspend();
  EXPECT_EQ(orders->SuspendCount(), 1);  // down the slaves
  clients->Resume();
  EXPECT_EQ(orders->SuspendCount(), 0);
  EXPECT_EQ(MessageOf([&] { clients->Resume(); }), kSrvDSExtraCall);
  EXPECT_EQ(clients->SuspendCount(), 0);

  // Writes the debug tree into a cell and reads it back as flat lines. Kind 0 is a name with its
  // value, 1 opens a level, 3 ends the tree, and what remains closes a level.
  auto readTree = [](TSrvDataSource* ds) {
    TStrTreeWrite writer;
    ds->DebugTree(writer);
    TStrTreeRead reader;
    reader.SetCell(writer.ExtractCell());
    std::vector<std::string> lines;
    for (int kind = reader.Next(); kind != 3; kind = reader.Next())
      lines.push_back(kind == 0 ? reader.Name() + "=" + reader.Value() : kind == 1 ? "{" : "}");
    return lines;
  };
  const std::vector<std::string> object = readTree(clients);
  ASSERT_GE(object.size(), 5u);
  EXPECT_EQ(object[0], "ModifyType=dmtNone");
  EXPECT_EQ(object[1], "CurObject=");
  EXPECT_EQ(object[4], "Type=" + Format("%s(%d)", {m.d.Client->name, m.d.Client->IDT}));
  EXPECT_NE(std::find(object.begin(), object.end(), std::string("Имя=Иванов"_cp)), object.end());
  // The list is opened first, so that the tree has a list with its count of one order to show.
  orders->OpenList(false);
  const std::vector<std::string> list = readTree(orders);
  EXPECT_NE(std::find(list.begin(), list.end(), "List="), list.end());
  EXPECT_NE(std::find(list.begin(), list.end(), "Count=1"), list.end());
  // The current order's references: the class and caption of the object, "nil" for none.
  const std::string client = std::string("Клиент=Class: Клиент, Name: "_cp);
  EXPECT_TRUE(std::any_of(list.begin(), list.end(), [&](const std::string& line) { return line.starts_with(client); }));
  EXPECT_NE(std::find(list.begin(), list.end(), std::string("Получатель=nil"_cp)), list.end());
  orders->CloseList();
}

// A change in the stored list must lead to a refresh, but not while the source itself is modifying
// an object.
TEST_F(SrvDataSourceTest, CheckChangedMarksWhenTheListChangedButNotDuringModification) {
  TSrvDataSource* clients = NewDS(m.d.Client, false, kClient2);
  TSrvDataSource* orders = NewDS(m.d.Order, true);
  orders->SetActiveMasterLink(Link(orders, clients, m.d.Client, kClientOrders, m.d.Order, kOrderBuyer));
  // Opening and closing once gives the source a known state of the list, against which later
  // checks compare.
  orders->OpenList(false);
  orders->CloseList();
  group.TakeRefreshList();
  orders->CheckChanged();
  EXPECT_FALSE(group.IsMarkedForRefresh(orders));
  // The order is added straight to the stored list, so the source is not told and has to discover
  // the change.
  m.Modify([&] { TRvsModel::AddToList(*TRvsModel::View(kClient2), kClientOrders, kOrder); });
  orders->SetModifyState(dmtEdit, TOMDObjAddr::Create(kOrder));
  // The call is made on the clients' source, yet the orders' source is the one examined: the check
  // covers the group.
  clients->MarkChangedInGroup();
  EXPECT_FALSE(group.IsMarkedForRefresh(orders));
  orders->SetModifyState(dmtNone, nullptr);
  // The change skipped during editing is not lost; the next check after dmtNone still finds it.
  clients->MarkChangedInGroup();
  EXPECT_TRUE(group.IsMarkedForRefresh(orders));
}

// An entry names an object and the path of the list to rebuild in it. Whether the run succeeds or
// fails, the thread must be left without a session context.
TEST_F(SrvDataSourceTest, RecalculationQueueRunsInOneModifySessionAndReportsARefusal) {
  TSrvDataSource* orders = NewDS(m.d.Order, true);
  orders->QueueRecalc(TOMDObjAddr::Create(kClient1), TRvsModel::Path({{kClientOrdersByNumber, 0}}));
  orders->RunRecalcQueue();
  EXPECT_EQ(orders->RecalcQueueCount(), 0);
  EXPECT_EQ(ThreadContext, nullptr);
  // No object has this id, so the recalculation is refused. The entry then stays in the queue,
  // while the successful one above was removed.
  orders->QueueRecalc(TOMDObjAddr::Create(99999), TRvsModel::Path({{kClientOrdersByNumber, 0}}));
  EXPECT_EQ(MessageOf([&] { orders->RunRecalcQueue(); }), kSrvDSRecalcFailed);
  EXPECT_EQ(orders->RecalcQueueCount(), 1);
  EXPECT_EQ(ThreadContext, nullptr);
}

// A reference variable takes its first value from its global variable. InitMode 0 reads that
// directly; 1 asks the masters first and falls back to the global value.
TEST_F(SrvDataSourceTest, RefreshVariablesTakesGlobalValuesDirectlyOrFromTheMasters) {
  auto global = std::make_unique<TOMGlobalVar>();
  global->Name = "G";
  global->VarType = GetOMGlobal().GetType(m.d.Types().GetStringType()->IDT);
  // AddVar takes ownership, and the raw pointer is kept so that the references below can point to
  // the same variable.
  auto* g = static_cast<TOMGlobalVar*>(GetOMGlobal().AddVar(std::move(global)));
  auto refTo = [&](int32_t mode) {
    auto ref = std::make_unique<TOMRefVar>();
    ref->GlobalVar = g;
    ref->InitMode = mode;
    return TOMVarAddr(GetOMGlobal().AddVar(std::move(ref))->GetAddr().VarID);
  };
  // The four references have different ids but share one global variable. The master holds
  // "masters" and the slave "searched", so the value can be matched only through that common
  // variable.
  const TOMVarAddr direct = refTo(0), searched = refTo(1), masters = refTo(0), unbound = refTo(1);
  const TOMVarAddr gAddr(g->GetAddr().VarID);
  TSCVarList globals;
  globals.Add(std::make_unique<TOMVarAddr>(gAddr.VarID));
  SetValString(&globals.GetValue(gAddr).GetValue(), "общее"_cp);
  group.SetGlobalVars(&globals);

  TSrvDataSource* client = NewDS(m.d.Client, false, kClient1);
  TSrvDataSource* orders = NewDS(m.d.Order, true);
  Link(orders, client, m.d.Client, kClientOrders, m.d.Order, kOrderBuyer);
  client->Vars().Add(std::make_unique<TOMVarAddr>(masters.VarID));
  SetValString(&client->GetVarValue(masters).GetValue(), "мастер"_cp);
  for (const TOMVarAddr* a : {&direct, &searched}) orders->Vars().Add(std::make_unique<TOMVarAddr>(a->VarID));
  TSrvDataSource* lonely = NewDS(m.d.Client, false);
  lonely->Vars().Add(std::make_unique<TOMVarAddr>(unbound.VarID));

  // The master's source is not refreshed, so its variable keeps the value "мастер" set by hand
  // above.
  orders->RefreshVariables();
  lonely->RefreshVariables();
  EXPECT_EQ(GetValString(&orders->GetVarValue(direct).GetValue(), "?"), "общее"_cp);
  EXPECT_EQ(GetValString(&orders->GetVarValue(searched).GetValue(), "?"), "мастер"_cp);
  // Searching finds no master: the global variable's value.
  EXPECT_EQ(GetValString(&lonely->GetVarValue(unbound).GetValue(), "?"), "общее"_cp);
  // Once in a life.
  SetValString(&globals.GetValue(gAddr).GetValue(), "позже"_cp);
  // The second refresh leaves a variable that already has its value untouched, so the new global
  // value is not seen.
  orders->RefreshVariables();
  EXPECT_EQ(GetValString(&orders->GetVarValue(direct).GetValue(), "?"), "общее"_cp);
}

// A sorting list that was never built must not stop the opening: the source opens it, queues its
// recalculation and asks for a refresh.
TEST_F(SrvDataSourceTest, NeverBuiltSortingListIsQueuedForRecalculation) {
  // Client 201 gets an order in its list, but its sorting by number was never built.
  m.Modify([&] { TRvsModel::AddToList(*TRvsModel::View(kClient2), kClientOrders, kOrder); });
  TSrvDataSource* clients = NewDS(m.d.Client, false, kClient2);
  TSrvDataSource* orders = NewDS(m.d.Order, true);
  orders->SetActiveMasterLink(Link(orders, clients, m.d.Client, kClientOrders, m.d.Order, kOrderBuyer));
  orders->SetSortingAttr(std::make_unique<TOMAttrAddr>(m.d.Order->IDT, kOrderNumber, 0));
  Changed(orders, {kDSFieldSortingAttr});
  group.TakeRefreshList();
  orders->OpenList(false);
  EXPECT_EQ(orders->ListAttr()->IDA, kClientOrdersByNumber);
  // Opening only queues the work; it is not carried out here, as the count of 1 shows.
  EXPECT_EQ(orders->RecalcQueueCount(), 1);
  EXPECT_TRUE(group.IsMarkedForRefresh(orders));
  orders->CloseList();
  // The built list of client 200 queues nothing.
  TSrvDataSource* first = NewDS(m.d.Client, false, kClient1);
  TSrvDataSource* sorted = NewDS(m.d.Order, true);
  sorted->SetActiveMasterLink(Link(sorted, first, m.d.Client, kClientOrders, m.d.Order, kOrderBuyer));
  sorted->SetSortingAttr(std::make_unique<TOMAttrAddr>(m.d.Order->IDT, kOrderNumber, 0));
  Changed(sorted, {kDSFieldSortingAttr});
  sorted->OpenList(false);
  EXPECT_EQ(sorted->RecalcQueueCount(), 0);
  sorted->CloseList();
}

// Inversion changes the direction of reading, not the stored list: positions still count from the
// list's start, so the first row shown is the last element.
TEST_F(SrvDataSourceTest, InvertedOrderOpensAtTheLastElementAndPositionsOnTheCurrentObject) {
  TSrvDataSource* catalog = NewDS(m.d.Catalog, false, kCatalog);
  TSrvDataSource* clients = NewDS(m.d.Client, true);
  Link(clients, catalog, m.d.Catalog, kCatalogClients);
  clients->SetInvertList(true);
  Changed(clients, {kDSFieldInvertList});
  EXPECT_EQ(clients->Direction(), -1);
  // The argument asks for positioning. There is no current object yet, so the cursor goes to the
  // starting end, here position 3 of 4 elements.
  clients->OpenList(true);
  EXPECT_EQ(clients->ListCursor()->GetPosition(), clients->ListCursor()->Count() - 1);
  clients->CloseList();
  clients->SetCurrentAddr(TOMDObjAddr::Create(kClient2));
  // With a current object that is in the list, the cursor goes to it instead of to the end.
  clients->OpenList(true);
  const auto* at = dynamic_cast<const TAtomDataAddr*>(clients->ListCursor()->GetData());
  ASSERT_NE(at, nullptr);
  EXPECT_EQ(at->GetObjectID(), kClient2);
  // Opening with positioning must leave no suspension behind.
  EXPECT_EQ(clients->SuspendCount(), 0);
  clients->CloseList();
  clients->SetInvertList(false);
  Changed(clients, {kDSFieldInvertList});
  EXPECT_EQ(clients->Direction(), 1);
}

// The class and element bits come from the link alone; no filter text is set in this test.
TEST_F(SrvDataSourceTest, ClassAndElementRestrictionsOfTheListLink) {
  TSrvDataSource* clients = NewDS(m.d.Client, false, kClient1);
  // The clients' orders shown in a data source of another class: only objects of that class pass.
  TSrvDataSource* contracts = NewDS(m.d.Contract, true);
  // The link's slave side names the order class while the source shows contracts, and this
  // difference brings in the class filter.
  contracts->SetActiveMasterLink(Link(contracts, clients, m.d.Client, kClientOrders, m.d.Order, kOrderBuyer));
  contracts->ResolveList();
  EXPECT_EQ(contracts->GetFilterFlags(), kDSFilterClass);
  // The list through the element 2 of the orders' "Стороны": only addresses of that element pass.
  TSrvDataSource* sides = NewDS(m.d.Order, true);
  TDSLink* link = Link(sides, clients, m.d.Client, kClientOrders);
  // The helper sets element 0 in its references, so this one with element 2 is attached by hand.
  link->SetSlaveRefAddr(std::make_unique<TOMAttrAddr>(m.d.Order->IDT, kOrderSides, 2));
  sides->SetActiveMasterLink(link);
  sides->ResolveList();
  EXPECT_EQ(sides->GetFilterFlags(), kDSFilterElement);
  m.Read([&] {
    EXPECT_FALSE(contracts->PassesFilters(*TRvsModel::View(kOrder)));
    EXPECT_TRUE(contracts->PassesFilters(*TRvsModel::View(kContractBound)));
    EXPECT_FALSE(sides->PassesFilters(*TRvsModel::View(kOrder)));  // the plain object, no element 2
  });
}

// A null object means the source's current one. A given object is read without becoming current,
// and with neither the answer is null rather than an error.
TEST_F(SrvDataSourceTest, ComputeValueReadsTheCurrentOrTheGivenObject) {
  TSrvDataSource* client = NewDS(m.d.Client, false, kClient1);
  const TOMAttrAddr name(m.d.Client->IDT, kClientName, 0);
  std::unique_ptr<TOMValue> own = client->ComputeValue(name, nullptr);
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(GetValString(&own->GetValue(), "?"), "Иванов"_cp);
  std::unique_ptr<TOMDObjAddr> other = TOMDObjAddr::Create(kClient3);
  EXPECT_EQ(GetValString(&client->ComputeValue(name, other.get())->GetValue(), "?"), "Петров"_cp);
  TSrvDataSource* nothing = NewDS(m.d.Client, false);
  EXPECT_EQ(nothing->ComputeValue(name, nullptr), nullptr);
}

TEST_F(SrvDataSourceTest, BlockedLinkIgnoresTheMastersMove) {
  TSrvDataSource* clients = NewDS(m.d.Client, false, kClient1);
  TSrvDataSource* orders = NewDS(m.d.Order, true);
  TDSLink* link = Link(orders, clients, m.d.Client, kClientOrders, m.d.Order, kOrderBuyer);
  orders->ResolveList();
  // The link is blocked only after the list was resolved, so there is an owner that the master's
  // move could have reset.
  link->SetBlocked(true);
  group.TakeRefreshList();
  clients->SetCurrentAddr(TOMDObjAddr::Create(kClient2));
  EXPECT_FALSE(group.IsMarkedForRefresh(orders));
  EXPECT_NE(orders->ListOwner(), nullptr);
}

// The bound of a range may be a variable as well as a constant, as long as its value is known when
// the range is computed.
TEST_F(SrvDataSourceTest, PositionRangeBoundMayComeFromAVariable) {
  auto var = std::make_unique<TOMGlobalVar>();
  var->Name = "Низ"_cp;
  var->VarType = GetOMGlobal().GetType(m.d.Types().GetStringType()->IDT);
  const TOMVarAddr low(GetOMGlobal().AddVar(std::move(var))->GetAddr().VarID);
  TSCVarList globals;
  globals.Add(std::make_unique<TOMVarAddr>(low.VarID));
  SetValString(&globals.GetValue(low).GetValue(), "Иваненко"_cp);
  group.SetGlobalVars(&globals);
  TSrvDataSource* catalog = NewDS(m.d.Catalog, false, kCatalog);
  TSrvDataSource* clients = NewDS(m.d.Client, true);
  Link(clients, catalog, m.d.Catalog, kCatalogClients);
  // The source's own list gets the variable without a value. The value stands only in the group's
  // globals, so a correct range shows that it was taken from there.
  clients->Vars().Add(std::make_unique<TOMVarAddr>(low.VarID));
  clients->SetSortingAttr(std::make_unique<TOMAttrAddr>(m.d.Client->IDT, kClientName, 0));
  Changed(clients, {kDSFieldSortingAttr});
  // "Smith", "Иваненко", "Иванов", "Петров": at or above the variable's value, from position 1 on.
  TDSFilter filter;
  filter.SetClassAddr(std::make_unique<TOMTypeAddr>(m.d.Client->IDT));
  // The helper for filter records knows no variables, so the filter is built here. The variable
  // list is set before the text, which refers to ${Низ}.
  filter.Vars = &clients->Vars();
  filter.SetText("%{Имя} >= ${Низ}"_cp);
  clients->State().SetCell(kDSFieldUserFilter, filter.SaveToRecord());
  clients->SetUserFilterUsed(true);
  Changed(clients, {kDSFieldUserFilter});
  clients->OpenList(false);
  // OpenList alone has produced the range here. The comparison includes its bound, so position 1,
  // "Иваненко" itself, is inside, and the end is the element count, 4.
  EXPECT_TRUE(clients->GetFilterFlags() & kDSFilterRange);
  EXPECT_EQ(clients->PositionRange(), std::make_pair(1, 4));
  clients->CloseList();
}

}  // namespace
}  // namespace kx::testing
