// The server data source's selection window over catalogs of numbered clients: rows, navigation bits,
// the scroll map and the rows kept from the previous window, filters, creation in the window, the ends
// of inverted lists, pages and scrolling, inserted objects, report rows, rights and the cell-size limit.
#include <gtest/gtest.h>

#include "engine/outgoing_funcs.h"
#include "engine/session_context.h"
#include "functionals/out_counter_funcs.h"
#include "functionals/out_equal_funcs.h"
#include "foundation/cell_streams.h"
#include "objmodel/func_manager.h"
#include "scenario/ds_selection.h"
#include "script_runtime/script_context.h"
#include "scenario/tests/srv_selection_fixture.h"

namespace kx::testing {
namespace {

class SrvSelectionTest : public SrvSelectionFixture {
 protected:
  void SetFilter(TSrvDataSource* ds, std::string_view text) {
    TDSFilter filter;
    filter.SetClassAddr(std::make_unique<TOMTypeAddr>(m.d.Client->IDT));
    filter.SetText(text);
    ds->State().SetCell(kDSFieldUserFilter, filter.SaveToRecord());
    ds->SetUserFilterUsed(true);
    TRoutePtr route(MakeRoute({kDSFieldUserFilter}));
    ds->FieldChanged(route.get());
  }
};

// Every value read through it is the text "OUT".
class TSelConstantOut : public TAtomOutgoingFunc {
  KX_CLASS(TSelConstantOut, TAtomOutgoingFunc)
 public:
  std::unique_ptr<TOutResult> Compute(TOutComputeRec&) override {
    return OwnedResult(std::make_unique<TAtomVal>(std::make_unique<TAtomString>("OUT"), nullptr));
  }
};

TEST_F(SrvSelectionTest, WindowLargerThanTheListHoldsEveryObject) {
  MakeCatalog(3);
  TSrvDataSource* clients = ClientList(10);
  ASSERT_TRUE(Build(clients));
  TDSSelection& selection = clients->Selection();
  EXPECT_EQ(RowIds(clients), Ids(kSelFirstClient, 3));
  EXPECT_EQ(selection.ListLength, 3);
  EXPECT_EQ(selection.CurrentRow, 0);
  EXPECT_EQ(CurrentId(clients), kSelFirstClient);
  EXPECT_FALSE(selection.Navigation & kSelHasBefore);
  EXPECT_FALSE(selection.Navigation & kSelHasAfter);
  EXPECT_FALSE(selection.Navigation & kSelCanGoBack);
  EXPECT_TRUE(selection.Navigation & kSelCanGoForward);
  EXPECT_EQ(selection.ActiveLink, 1);
  EXPECT_EQ(ThreadContext, nullptr);
  EXPECT_EQ(clients->ListOpenCount(), 0);
  // Only on the last row the user cannot go forward.
  clients->Navigate(0, 1, false);
  ASSERT_TRUE(Build(clients));
  EXPECT_TRUE(selection.Navigation & kSelCanGoForward);
  EXPECT_TRUE(selection.Navigation & kSelCanGoBack);
  clients->Navigate(0, 1, false);
  ASSERT_TRUE(Build(clients));
  EXPECT_EQ(selection.CurrentRow, 2);
  EXPECT_EQ(CurrentId(clients), kSelFirstClient + 2);
  EXPECT_FALSE(selection.Navigation & kSelCanGoForward);
  // Written into the group's refresh stream while one is set.
  TCellWriteStream out;
  group.SetRefreshStream(&out);
  ASSERT_TRUE(Build(clients));
  group.SetRefreshStream(nullptr);
  TCellPtr cell(out.ExtractCell());
  TCellReadStream in(cell.get());
  TDSSelection copy;
  copy.ReadFrom(in);
  EXPECT_TRUE(in.AtEnd());
  EXPECT_EQ(copy.GetRowCount(), 3);
  EXPECT_EQ(copy.CurrentRow, 2);
  EXPECT_EQ(copy.SequenceNumber, selection.SequenceNumber);
}

TEST_F(SrvSelectionTest, OneRowDownFromTheLastRowKeepsNineRowsAndReadsOne) {
  MakeCatalog(100);
  TSrvDataSource* clients = ClientList(10);
  // A computed column shows which rows were read.
  TAttrSelectionContext column(&clients->Contexts(), std::make_unique<TOMAttrAddr>(m.d.Client->IDT, kClientName, 0));
  column.SetText("1");
  ASSERT_TRUE(Build(clients));
  clients->Navigate(0, 9, true);
  ASSERT_TRUE(Build(clients));
  EXPECT_EQ(clients->Selection().CurrentRow, 9);
  clients->Navigate(0, 1, true);
  ASSERT_TRUE(clients->Selection().GetScrollMap());
  EXPECT_EQ(clients->Selection().GetScrollMap()->GetShift(), -1);
  const int32_t before = TSrvDataSource::LastSequenceNumber();
  ASSERT_TRUE(Build(clients));
  EXPECT_GT(clients->Selection().SequenceNumber, before);
  EXPECT_EQ(ListIds(clients), Ids(kSelFirstClient + 1, 10));
  EXPECT_EQ(CurrentId(clients), kSelFirstClient + 10);
  EXPECT_EQ(clients->Selection().CurrentRow, 9);
  // Rows 0..8 are kept from the previous window and not read again; only row 9 carries values.
  for (int32_t i = 0; i < 9; ++i) {
    EXPECT_EQ(clients->GetSelectionList().Get(i).Version, 0u) << i;
    EXPECT_EQ(clients->Selection().GetRow(i).GetValue(1), nullptr) << i;
  }
  EXPECT_NE(clients->Selection().GetRow(9).GetValue(1), nullptr);
  // The next row down keeps rows that were themselves kept: their addresses still reach the client
  // and the window's records.
  clients->Navigate(0, 1, true);
  ASSERT_TRUE(Build(clients));
  EXPECT_EQ(ListIds(clients), Ids(kSelFirstClient + 2, 10));
  EXPECT_EQ(RowIds(clients), Ids(kSelFirstClient + 2, 10));
  // Without keeping rows every row is read again.
  clients->Navigate(0, 1, false);
  ASSERT_TRUE(Build(clients));
  for (int32_t i = 0; i < 10; ++i) EXPECT_NE(clients->Selection().GetRow(i).GetValue(1), nullptr) << i;
}

// Moving on from a window finds its rows again where they are now: after elements before the window
// left the list, the places the rows were met at hold other objects, and the window still moves on
// from its own last row.
TEST_F(SrvSelectionTest, ARowDownAfterTheListShrankBeforeTheWindowGoesOnFromTheWindowsLastRow) {
  MakeCatalog(40);
  TSrvDataSource* clients = ClientList(10);
  ASSERT_TRUE(Build(clients));
  clients->Navigate(0, 9, true);
  ASSERT_TRUE(Build(clients));
  clients->Navigate(0, 1, true);
  ASSERT_TRUE(Build(clients));
  ASSERT_EQ(ListIds(clients), Ids(kSelFirstClient + 1, 10));
  // The first three clients leave the list.
  m.Modify([&] {
    std::unique_ptr<TStructValEx> catalog = TStructValEx::CreateByAddr(TOMDObjAddr::Create(kSelCatalog)->DataAddr());
    std::unique_ptr<TCustomVal> value = catalog->GetAttrVal(kCatalogClients, 0);
    auto* list = dynamic_cast<TListVal*>(value.get());
    ASSERT_NE(list, nullptr);
    for (int i = 0; i < 3; ++i) {
      list->First();
      list->DeleteCurrent();
    }
    catalog->WriteValue(kCatalogClients, 0, list);
  });
  clients->Navigate(0, 1, true);
  ASSERT_TRUE(Build(clients));
  EXPECT_EQ(CurrentId(clients), kSelFirstClient + 11);
  EXPECT_EQ(ListIds(clients).back(), kSelFirstClient + 11);
  // A page down goes on from there as well.
  clients->Navigate(1, 1, true);
  ASSERT_TRUE(Build(clients));
  EXPECT_EQ(CurrentId(clients), kSelFirstClient + 21);
}

TEST_F(SrvSelectionTest, FilteredWindowHoldsOnlyPassingObjectsAndProbesItsEdges) {
  MakeCatalog(10);
  TSrvDataSource* clients = ClientList(3);
  RejectOdd(clients);
  ASSERT_TRUE(Build(clients));
  TDSSelection& selection = clients->Selection();
  EXPECT_EQ(RowIds(clients), Ids(kSelFirstClient, 3, 2));
  EXPECT_EQ(selection.Filtered, 1);
  EXPECT_FALSE(selection.Navigation & kSelHasBefore);
  EXPECT_TRUE(selection.Navigation & kSelHasAfter);
  // To the end: the last passing object (1009 is odd) is current, nothing passes after it.
  clients->Navigate(2, 1, false);
  EXPECT_EQ(CurrentId(clients), kSelFirstClient + 8);
  ASSERT_TRUE(Build(clients));
  EXPECT_EQ(RowIds(clients), Ids(kSelFirstClient + 4, 3, 2));
  EXPECT_EQ(selection.CurrentRow, 2);
  EXPECT_TRUE(selection.Navigation & kSelHasBefore);
  EXPECT_FALSE(selection.Navigation & kSelHasAfter);
  // Rows back skip the failing objects.
  clients->Navigate(0, -3, true);
  EXPECT_EQ(CurrentId(clients), kSelFirstClient + 2);
  ASSERT_TRUE(Build(clients));
  EXPECT_EQ(RowIds(clients).front(), kSelFirstClient + 2);
  EXPECT_EQ(selection.CurrentRow, 0);
  EXPECT_TRUE(selection.Navigation & kSelHasBefore);
}

TEST_F(SrvSelectionTest, CreatingInAFullWindowDropsItsFirstRow) {
  MakeCatalog(20);
  TSrvDataSource* clients = ClientList(5);
  ASSERT_TRUE(Build(clients));
  clients->Navigate(0, 2, false);
  ASSERT_TRUE(Build(clients));
  clients->BeginModify(dmtNew, nullptr, false);
  const uint32_t created = IdOf(clients->ModifyObject());
  ASSERT_NE(created, 0u);
  EXPECT_EQ(CurrentId(clients), created);  // the object under modification
  ASSERT_TRUE(Build(clients));
  EXPECT_EQ(RowIds(clients), (std::vector<uint32_t>{1001, 1002, created, 1003, 1004}));
  EXPECT_EQ(clients->Selection().CurrentRow, 2);
  EXPECT_EQ(clients->Selection().ModifyMode, dmtNew);
  EXPECT_EQ(clients->Selection().Rights, 0);
  EXPECT_EQ(MessageOf([&] { clients->Navigate(0, 1, false); }), kSrvDSMoveInModify);
  // Cancelled, the new object of a list is deleted.
  clients->EndModify(false, false);
  EXPECT_TRUE(Deleted(created));
  EXPECT_EQ(clients->GetModifyType(), dmtNone);
}

TEST_F(SrvSelectionTest, GoToEndOfAnInvertedListShowsTheFirstStoredElement) {
  MakeCatalog(3);
  TSrvDataSource* clients = ClientList(10, true);
  ASSERT_TRUE(Build(clients));
  EXPECT_EQ(RowIds(clients), (std::vector<uint32_t>{1002, 1001, 1000}));
  clients->Navigate(2, 1, false);
  EXPECT_EQ(CurrentId(clients), kSelFirstClient);
  ASSERT_TRUE(Build(clients));
  EXPECT_EQ(clients->Selection().CurrentRow, 2);
  EXPECT_FALSE(clients->Selection().Navigation & kSelHasAfter);
  clients->Navigate(2, -1, false);
  EXPECT_EQ(CurrentId(clients), kSelFirstClient + 2);
}

TEST_F(SrvSelectionTest, PagesAndScrolling) {
  MakeCatalog(30);
  TSrvDataSource* clients = ClientList(5);
  ASSERT_TRUE(Build(clients));
  clients->Navigate(0, 1, false);
  ASSERT_TRUE(Build(clients));
  // One page down: five rows further.
  clients->Navigate(1, 1, true);
  EXPECT_EQ(CurrentId(clients), kSelFirstClient + 6);
  ASSERT_TRUE(Build(clients));
  EXPECT_EQ(RowIds(clients), Ids(kSelFirstClient + 2, 5));
  EXPECT_EQ(clients->Selection().CurrentRow, 4);
  // Scrolling two rows: the current object keeps its list position while it stays visible.
  clients->Navigate(3, 2, true);
  EXPECT_EQ(CurrentId(clients), kSelFirstClient + 6);
  EXPECT_EQ(clients->Selection().GetScrollMap()->GetShift(), -2);
  ASSERT_TRUE(Build(clients));
  EXPECT_EQ(RowIds(clients), Ids(kSelFirstClient + 4, 5));
  EXPECT_EQ(clients->Selection().CurrentRow, 2);
  // Scrolling past it: the current object moves with the window's edge.
  clients->Navigate(3, 4, true);
  ASSERT_TRUE(Build(clients));
  EXPECT_EQ(RowIds(clients), Ids(kSelFirstClient + 8, 5));
  EXPECT_EQ(CurrentId(clients), kSelFirstClient + 8);
  EXPECT_EQ(clients->Selection().CurrentRow, 0);
  // Scrolling beyond the top end stops there.
  clients->Navigate(3, -20, true);
  ASSERT_TRUE(Build(clients));
  EXPECT_EQ(RowIds(clients), Ids(kSelFirstClient, 5));
  EXPECT_EQ(CurrentId(clients), kSelFirstClient + 4);
}

TEST_F(SrvSelectionTest, ScrollingPastTheEndMovesTheWindowOnlyAsFarAsTheListGoes) {
  MakeCatalog(30);
  TSrvDataSource* clients = ClientList(5);
  clients->SetCurrentAddr(TOMDObjAddr::Create(kSelFirstClient + 23));
  ASSERT_TRUE(Build(clients));
  ASSERT_EQ(RowIds(clients), Ids(kSelFirstClient + 23, 5));
  // Three rows asked, two possible: the map says two, and the window stays full.
  clients->Navigate(3, 3, true);
  EXPECT_EQ(clients->Selection().GetScrollMap()->GetShift(), -2);
  ASSERT_TRUE(Build(clients));
  EXPECT_EQ(RowIds(clients), Ids(kSelFirstClient + 25, 5));
  EXPECT_EQ(CurrentId(clients), kSelFirstClient + 25);
  EXPECT_EQ(clients->Selection().CurrentRow, 0);
}

TEST_F(SrvSelectionTest, ScrollingAFilteredWindow) {
  MakeCatalog(30);
  TSrvDataSource* clients = ClientList(3);
  RejectOdd(clients);
  ASSERT_TRUE(Build(clients));
  clients->Navigate(0, 1, false);
  ASSERT_TRUE(Build(clients));
  ASSERT_EQ(CurrentId(clients), kSelFirstClient + 2);
  clients->Navigate(3, 1, true);
  EXPECT_EQ(CurrentId(clients), kSelFirstClient + 2);
  ASSERT_TRUE(Build(clients));
  EXPECT_EQ(RowIds(clients), Ids(kSelFirstClient + 2, 3, 2));
  EXPECT_EQ(clients->Selection().CurrentRow, 0);
  EXPECT_TRUE(clients->Selection().Navigation & kSelHasBefore);
  // The window's last object left the list: nowhere to start.
  m.Modify([&] {
    std::unique_ptr<TStructValEx> catalog = TRvsModel::View(kSelCatalog);
    std::unique_ptr<TCustomVal> value = catalog->GetAttrVal(kCatalogClients, 0);
    auto* list = dynamic_cast<TListVal*>(value.get());
    ASSERT_TRUE(list->Find(0, nullptr, TRvsModel::Addr(kSelFirstClient + 6).get()));
    list->DeleteCurrent();
    catalog->WriteValue(kCatalogClients, 0, list);
  });
  EXPECT_EQ(MessageOf([&] { clients->Navigate(3, 1, true); }), kSrvDSCannotPosition);
  EXPECT_EQ(ThreadContext, nullptr);
}

TEST_F(SrvSelectionTest, InsertedObjectShowsInTheCurrentRowAndSequenceNumbersRise) {
  MakeCatalog(5);
  TSrvDataSource* clients = ClientList(3);
  TSrvDataSource* single = NewDS(m.d.Client, false, kClient1);
  ASSERT_TRUE(Build(clients));
  const int32_t first = clients->Selection().SequenceNumber;
  clients->SetInsertedObject(TOMDObjAddr::Create(kClient3));
  ASSERT_TRUE(Build(single));
  EXPECT_GT(single->Selection().SequenceNumber, first);
  EXPECT_EQ(RowIds(single), std::vector<uint32_t>{kClient1});
  EXPECT_EQ(single->Selection().ListLength, 1);
  ASSERT_TRUE(Build(clients));
  EXPECT_GT(clients->Selection().SequenceNumber, single->Selection().SequenceNumber);
  EXPECT_EQ(RowIds(clients), (std::vector<uint32_t>{kClient3, 1001, 1002}));
  EXPECT_EQ(CurrentId(clients), kClient3);
  // Shown once.
  clients->SetCurrentAddr(TOMDObjAddr::Create(kSelFirstClient));
  ASSERT_TRUE(Build(clients));
  EXPECT_EQ(RowIds(clients), Ids(kSelFirstClient, 3));
  // A suspended data source builds nothing.
  clients->Suspend();
  EXPECT_FALSE(Build(clients));
  clients->Resume();
}

TEST_F(SrvSelectionTest, ReportPostsOneRowPerObjectAndAnEnding) {
  MakeCatalog(0);
  TSrvDataSource* empty = ClientList(3);
  auto reportRows = [&](TSrvDataSource* ds, size_t from) {
    std::vector<bool> rows;  // true: a row, false: the ending
    for (size_t i = from; i < pair.Server.Sent.size(); ++i) {
      TObjMaker message = pair.Server.SentRecord(i);
      if (message.GetInt(kMsgCommand) != kSrvDSReportRowMessage) continue;
      if (message.GetStr(kMsgReceiver) != ds->Connection()->RemoteName()) continue;
      message.Enter(kMsgParams);
      rows.push_back(message.GetCell(1) != nullptr);
      message.Leave();
    }
    return rows;
  };
  size_t from = pair.Server.Sent.size();
  empty->Report();
  EXPECT_EQ(reportRows(empty, from), std::vector<bool>{false});

  // The catalog's clients with their orders as a slave: each master row brings the slave's.
  TSrvDataSource* catalog = NewDS(m.d.Catalog, false, kCatalog);
  TSrvDataSource* clients = NewDS(m.d.Client, true);
  TDSLink* catalogLink = clients->CreateLink();
  catalogLink->SetOwnerDS(clients);
  catalogLink->SetMaster(catalog);
  catalogLink->SetMasterRefAddr(std::make_unique<TOMAttrAddr>(m.d.Catalog->IDT, kCatalogClients, 0));
  TSrvDataSource* orders = NewDS(m.d.Order, true);
  TDSLink* link = orders->CreateLink();
  link->SetOwnerDS(orders);
  link->SetMaster(clients);
  link->SetMasterRefAddr(std::make_unique<TOMAttrAddr>(m.d.Client->IDT, kClientOrders, 0));
  link->SetSlaveRefAddr(std::make_unique<TOMAttrAddr>(m.d.Order->IDT, kOrderBuyer, 0));
  orders->SetActiveMasterLink(link);
  from = pair.Server.Sent.size();
  clients->Report();
  EXPECT_FALSE(clients->ReportInProgress());
  EXPECT_EQ(reportRows(clients, from), (std::vector<bool>{true, true, true, true, false}));
  // The order of client 200 is reported once, and every client's report of orders ends.
  const std::vector<bool> orderRows = reportRows(orders, from);
  EXPECT_EQ(std::count(orderRows.begin(), orderRows.end(), true), 1);
  EXPECT_EQ(std::count(orderRows.begin(), orderRows.end(), false), 4);
}

TEST_F(SrvSelectionTest, AReportUsesTheSessionsRefreshContextAndSetsItsNumbersAside) {
  MakeCatalog(3);
  TSrvDataSource* clients = ClientList(5);
  // A computed column counting its rows in the shared memory of the refresh.
  TAttrSelectionContext counter(&clients->Contexts(), std::make_unique<TOMAttrAddr>(m.d.Client->IDT, kClientName, 0));
  counter.SetText("USE SHMEM; IF ISNIL(GET(\"n\")) THEN SET(\"n\", 0); SET(\"n\", GET(\"n\") + 1)");
  // The names read through the session numbering: each report counts from 1.
  const int32_t numbering = TFuncManager::Instance().IndexOfClassName("TSessionNumInc", kFuncKindOutgoing);
  ASSERT_GT(numbering, 0);
  if (!TFuncManager::Instance().IsBound(kFuncKindOutgoing, numbering))
    TFuncManager::Instance().BindClass(kFuncKindOutgoing, session_numbering::TSessionNumInc::StaticClass());
  TAttrSelectionContext numbered(&clients->Contexts(), std::make_unique<TOMAttrAddr>(m.d.Client->IDT, kClientName, 0));
  numbered.SetCondition(static_cast<uint32_t>(numbering));
  const std::string counterName = m.d.Client->name + "." + m.d.Client->GetAttr(kClientName)->Name;

  // Inside an open session of the seance: the report works in the session's refresh context and leaves
  // it there; the session's own count goes on where it stood.
  seance.Open(false);
  seance.Enter();
  TSessionContext* session = ThreadContext;
  ASSERT_NE(session, nullptr);
  TContext shared;
  session->RefreshContext = &shared;
  for (int i = 0; i < 5; ++i) session->NextSessionNumber(counterName, nullptr);
  clients->Report();
  EXPECT_EQ(session->RefreshContext, &shared);
  std::unique_ptr<TOMDObjAddr> row = TOMDObjAddr::Create(kSelFirstClient);
  EXPECT_EQ(clients->ComputeContextScript(99, "USE SHMEM; GET(\"n\")", row.get())->GetText(), "3");
  EXPECT_EQ(session->NextSessionNumber(counterName, nullptr), 6);
  // Without a refresh context the report makes its own and takes it away again.
  session->RefreshContext = nullptr;
  clients->Report();
  EXPECT_EQ(session->RefreshContext, nullptr);
  EXPECT_EQ(session->NextSessionNumber(counterName, nullptr), 7);
  seance.Leave();
  seance.CloseRead();
}

TEST_F(SrvSelectionTest, AllowedOperations) {
  MakeCatalog(3);
  TSrvDataSource* clients = ClientList(3);
  ASSERT_TRUE(Build(clients));
  EXPECT_EQ(clients->Selection().Rights, kSelCanCreate | kSelCanModify | kSelCanDelete);
  EXPECT_EQ(clients->AllowedOperations(false), kSelCanCreate);
  clients->BeginModify(dmtEdit, nullptr, false);
  EXPECT_EQ(clients->AllowedOperations(true), kSelCanDelete);
  clients->EndModify(false, false);
  // A list whose master has no object cannot create.
  catalogDS->SetCurrentAddr(nullptr);
  clients->ResetList();
  EXPECT_EQ(clients->AllowedOperations(true), kSelCanModify | kSelCanDelete);
  // A static master link over a direct relation without a master object.
  TSrvDataSource* orders = NewDS(m.d.Order, false, kOrder);
  TSrvDataSource* buyer = NewDS(m.d.Client, false);
  TDSLink* link = orders->CreateLink();
  link->SetOwnerDS(orders);
  link->SetMaster(buyer);
  link->SetSlaveRefAddr(std::make_unique<TOMAttrAddr>(m.d.Order->IDT, kOrderBuyer, 0));
  link->SetStaticMasterIndex(buyer->GetNumber());
  EXPECT_EQ(orders->AllowedOperations(true), kSelCanCreate | kSelCanModify | kSelCanDelete);
  auto options = std::make_unique<TDSAttrOptions>();
  options->SetClass(orders->GetClassType());
  auto option = std::make_unique<TDSAttrOption>(std::make_unique<TOMAttrAddr>(m.d.Order->IDT, kOrderBuyer, 0));
  option->SetFirstFlag(true);
  options->Add(std::move(option));
  orders->SetAttrOptions(std::move(options));
  EXPECT_EQ(orders->AllowedOperations(true), kSelCanModify | kSelCanDelete);
}

TEST_F(SrvSelectionTest, ValueFlagsRecordWhetherAValueCanBeChosen) {
  TSrvDataSource* orders = NewDS(m.d.Order, false, kOrder);
  // Outgoing functionals of the registry: one that takes a write back, one that does not.
  TFuncManager& registry = TFuncManager::Instance();
  const int32_t equalContext = registry.IndexOfClassName("TOutFunc_AtomEqualContext", kFuncKindOutgoing);
  ASSERT_GT(equalContext, 0);
  if (!registry.IsBound(kFuncKindOutgoing, equalContext))
    registry.BindClass(kFuncKindOutgoing, TOutFunc_AtomEqualContext::StaticClass());
  const TFuncDelcList& decls = registry.GetOutFuncDecls();
  uint32_t writable = 0, readOnly = 0;
  for (int32_t n = 1; n <= decls.GetCount(); ++n) {
    const auto* decl = dynamic_cast<const TOutFuncDecl*>(&decls.GetDecl(n));
    if (!decl) continue;
    if (decl->AcceptsReverse && !writable) writable = static_cast<uint32_t>(n);
    if (!decl->AcceptsReverse && !readOnly) readOnly = static_cast<uint32_t>(n);
  }
  ASSERT_NE(writable, 0u);
  ASSERT_NE(readOnly, 0u);
  struct Case {
    int32_t ida;
    uint32_t function;
    bool expected;
  } cases[] = {{kOrderNumber, 0, true},          // a plain value
               {kOrderNumber, writable, true},   // read through a functional that takes a write back
               {kOrderNumber, readOnly, false},  // read through one that does not
               {kOrderNumber, 100000, false},    // a number the registry does not know
               {kOrderRegion, 0, false},         // fixed by its calculation
               {kOrderRegion, writable, false},
               {kOrderBuyer, 0, true},           // a direct relation: through the reference value selector
               {kOrderBuyer, readOnly, false}};  // with a function it goes through the registry instead
  std::vector<std::unique_ptr<TAttrSelectionContext>> contexts;
  for (const Case& c : cases) {
    auto context = std::make_unique<TAttrSelectionContext>(&orders->Contexts(),
                                                           std::make_unique<TOMAttrAddr>(m.d.Order->IDT, c.ida, 0));
    context->SetMarkAttr(std::make_unique<TOMAttrAddr>(m.d.Order->IDT, c.ida, 0));
    contexts.push_back(std::move(context));
  }
  ASSERT_TRUE(Build(orders));
  // The functionals are given after the build, so that the rows are read plainly.
  for (size_t i = 0; i < contexts.size(); ++i) contexts[i]->SetCondition(cases[i].function);
  ASSERT_NE(orders->GetCurrentAddr(), nullptr);
  orders->ValueFlags(orders->GetCurrentAddr());
  for (size_t i = 0; i < contexts.size(); ++i)
    EXPECT_EQ(orders->Selection().GetMark(*contexts[i]), cases[i].expected) << cases[i].ida << " " << cases[i].function;
  // No object, no flags.
  orders->ValueFlags(nullptr);
  EXPECT_EQ(orders->Selection().GetMarks(), nullptr);
}

TEST_F(SrvSelectionTest, AllRowsTooLargeForACellEndsTheBuildAndTheNextBuildWorks) {
  MakeCatalog(3);
  TSrvDataSource* clients = ClientList(kSrvDSAllRows);
  ASSERT_TRUE(Build(clients));
  EXPECT_EQ(clients->Selection().GetRowCount(), 3);
  // Computed columns of 3 MB a row: three rows do not fit one cell.
  TAttrSelectionContext column(&clients->Contexts(), std::make_unique<TOMAttrAddr>(m.d.Client->IDT, kClientName, 0));
  column.SetText("\"" + std::string(3000000, 'x') + "\"");
  TCellWriteStream refresh;
  group.SetRefreshStream(&refresh);
  const std::string error = MessageOf([&] { Build(clients); });
  EXPECT_NE(error.find(">8Mb"), std::string::npos) << error;
  EXPECT_EQ(refresh.GetSize(), 0);  // nothing of the selection reached the stream
  group.SetRefreshStream(nullptr);
  EXPECT_EQ(ThreadContext, nullptr);
  EXPECT_EQ(seance.OpenCount(), 0);
  EXPECT_EQ(clients->ListOpenCount(), 0);
  column.SetText("");
  ASSERT_TRUE(Build(clients));
  EXPECT_EQ(clients->Selection().GetRowCount(), 3);
}

TEST_F(SrvSelectionTest, FilterOperandReadsThroughItsOutgoingFunction) {
  const int32_t constant = TFuncManager::Instance().RegisterClass(kFuncKindOutgoing, TSelConstantOut::StaticClass());
  MakeCatalog(3);
  TSrvDataSource* clients = ClientList(5);
  SetFilter(clients, "%{Имя} = \"K001\""_cp);
  ASSERT_TRUE(Build(clients));
  EXPECT_EQ(RowIds(clients), std::vector<uint32_t>{kSelFirstClient + 1});
  SetFilter(clients, std::string("%{Имя|"_cp) + std::to_string(constant) + "} = \"OUT\"");
  ASSERT_TRUE(Build(clients));
  EXPECT_EQ(RowIds(clients), Ids(kSelFirstClient, 3));
  SetFilter(clients, std::string("%{Имя|"_cp) + std::to_string(constant) + "} = \"K001\"");
  ASSERT_TRUE(Build(clients));
  EXPECT_TRUE(RowIds(clients).empty());
}

TEST_F(SrvSelectionTest, CheckChangedComparesTheStoredVersionsOfTheWindowsObjects) {
  MakeCatalog(3);
  TSrvDataSource* clients = ClientList(5);
  TSrvDataSource* other = NewDS(m.d.Client, false, kClient1);
  ASSERT_TRUE(Build(clients));
  group.TakeRefreshList();
  clients->CheckChanged();
  EXPECT_FALSE(group.IsMarkedForRefresh(clients));
  // Another data source changes an object of the window.
  TAtomString name("Новое"_cp);
  other->SetObjectAttrValue(*TOMDObjAddr::Create(kSelFirstClient + 1), TOMAttrAddr(m.d.Client->IDT, kClientName, 0),
                            &name, 0);
  clients->BeginModify(dmtEdit, nullptr, false);
  clients->CheckChanged();
  EXPECT_FALSE(group.IsMarkedForRefresh(clients));  // nothing during a modification
  clients->EndModify(false, false);
  group.TakeRefreshList();
  clients->CheckChanged();
  EXPECT_TRUE(group.IsMarkedForRefresh(clients));
  // Read again, it is current.
  group.TakeRefreshList();
  ASSERT_TRUE(Build(clients));
  clients->CheckChanged();
  EXPECT_FALSE(group.IsMarkedForRefresh(clients));
}

}  // namespace
}  // namespace kx::testing
