// The data-source base on both halves (two test subclasses in two groups over the in-memory
// transports): numbering in a group, endpoints, the class address, the current object, the directory,
// ordering, the stored form, the query made from the contexts, the twin's field changes, texts and
// damaged input.
#include "scenario/data_source.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/format.h"
#include "foundation/obj_container.h"
#include "objmodel/value_views.h"
#include "scenario/entity_addresses.h"
#include "scenario/tests/ds_pair.h"
#include "values/component_saver.h"
#include "values/path_atoms.h"

namespace kx {
namespace {

using test::TTestClientDS;
using test::TTestServerDS;

// The pair fixture brings the client and server groups, the object model in fx and Deliver, which
// carries the queued messages across. A change on the client is therefore checked on the twin
// after a Deliver.
class DataSourceTest : public ::testing::Test, public test::TDSPairFixture {
 protected:
  // Returns the text of the raised EKxException. An action that returns normally gives a marker
  // text, so a comparison fails with a readable message; exceptions of other types pass through
  // and fail the test themselves.
  static std::string MessageOf(const std::function<void()>& action) {
    try {
      action();
    } catch (const EKxException& e) {
      return e.what();
    }
    return "(nothing raised)";
  }
};

TEST_F(DataSourceTest, NumbersZeroTakeTheFirstFreeSlotAndATakenOrHugeNumberIsRefused) {
  TCustomDataSource* first = NewClient("a", fx.Order);
  TCustomDataSource* second = NewClient("b", fx.Order);
  EXPECT_EQ(first->GetNumber(), 1);
  EXPECT_EQ(second->GetNumber(), 2);
  // Deleting a data source empties its slot but does not shrink the group, so GetCount gives the
  // slots and not the living data sources: still 2 here with one left. The next request without a
  // number takes slot 1 again.
  delete first;
  EXPECT_EQ(client->GetDataSource(1), nullptr);
  EXPECT_EQ(client->GetCount(), 2);
  EXPECT_EQ(NewClient("c", fx.Order)->GetNumber(), 1);
  // Number 2 still belongs to "b". An explicit number is never moved on to a free slot, since the
  // twin is found by that number.
  EXPECT_EQ(MessageOf([&] { NewClient("d", fx.Order, 2); }), kDSNumberTaken);
  // A number named by the twin outside the fixed range is refused before anything is allocated for it.
  for (int32_t number : {kMaxDataSourceNumber + 1, 0x7FFFFFFF, -1})
    EXPECT_EQ(MessageOf([&] { NewClient("e", fx.Order, number); }),
              Format(kDSNumberOutOfRange, {number, kMaxDataSourceNumber}));
  // The two slots are those of "b" and "c". Growing the group before checking the range would show
  // here as a larger count.
  EXPECT_EQ(client->GetCount(), 2) << "no slot was made for the refused number";
}

// Connecting fails: the new data source is freed and its slot stays empty.
class TFailingDS : public TCustomDataSource {
  KX_CLASS(TFailingDS, TCustomDataSource)
 public:
  explicit TFailingDS(platform::TComponent* owner) : TCustomDataSource(owner) {}
  // The counter is static because the test looks at it after the object is gone. The test resets
  // it first so that an earlier run does not count.
  ~TFailingDS() override { ++Freed; }
  // By the time this raises the object is fully constructed, so the group has to destroy it
  // itself; the caller never receives a pointer to free.
  void ConnectToGroup() override { RaiseKxError("connect failed"); }
  static inline int Freed = 0;
};

TEST_F(DataSourceTest, AFailingConnectFreesTheNewDataSource) {
  TFailingDS::Freed = 0;
  EXPECT_EQ(MessageOf([&] { client->CreateDataSource(TFailingDS::StaticClass(), 3); }), "connect failed");
  // Exactly one destruction: 0 would be a leak and 2 a double free. Slot 3 must read as empty as
  // well, or the group would keep a dangling pointer.
  EXPECT_EQ(TFailingDS::Freed, 1);
  EXPECT_EQ(client->GetDataSource(3), nullptr);
}

// Endpoint names are the class name, an optional Maker or Vars, and the number. Both halves get
// number 4 here, because a half finds its twin by names built from the same number.
TEST_F(DataSourceTest, APairUsesItsFourEndpointNamesAndTheStateReachesTheTwin) {
  TTestClientDS* cl = NewClient("", nullptr, 4);
  TTestServerDS* sv = NewServer(4);
  EXPECT_EQ(cl->Connection()->LocalName(), "TTestClientDS4");
  EXPECT_EQ(cl->Connection()->RemoteName(), "TTestServerDS4");
  EXPECT_EQ(cl->State().LocalName(), "TTestClientDSMaker4");
  EXPECT_EQ(cl->State().RemoteName(), "TTestServerDSMaker4");
  EXPECT_EQ(cl->Vars().Maker().LocalName(), "TTestClientDSVars4");
  // Seen from the server half, the remote name is the client's local one, so the two ends of the
  // variables channel point at each other.
  EXPECT_EQ(sv->Vars().Maker().RemoteName(), "TTestClientDSVars4");
  // The client half must have registered a handler for each of its three channels, or messages
  // from the twin would have no receiver.
  for (const char* name : {"TTestClientDS4", "TTestClientDSMaker4", "TTestClientDSVars4"})
    EXPECT_NE(pair.Client.FindHandler(name), nullptr) << name;
  cl->SetName("Заказы"_cp);
  cl->SetClassAddr(std::make_unique<TOMTypeAddr>(fx.Order->IDT));
  cl->SetWindowSize(20);
  // The three setters above have changed the client half. Their effect on the twin is checked once
  // the messages are delivered.
  Deliver();
  EXPECT_EQ(sv->GetName(), "Заказы"_cp);
  EXPECT_EQ(sv->GetWindowSize(), 20u);
  EXPECT_EQ(sv->ClassChanges, 1) << "the twin's field 2 runs ClassChanged";
  EXPECT_EQ(sv->AttrOptions().GetClass(), fx.om.GetType(fx.Order->IDT));
  // This flag is not set in the test, so the twin must arrive at true by itself or from the
  // client's initial state.
  EXPECT_TRUE(sv->GetForceMasterModifyApply());
}

TEST_F(DataSourceTest, AClassAddressWithAPathIsRefusedAndNothingChanges) {
  TTestClientDS* ds = NewClient("x", fx.Order);
  auto withPath = std::make_unique<TOMTypeAddr>(fx.Order->IDT);
  // One step turns a plain class address into an address with a path, which a data source cannot
  // take as its class.
  withPath->AddStep(fx.OrderClient->IDA, 0);
  EXPECT_EQ(MessageOf([&] { ds->SetClassAddr(std::move(withPath)); }), kDSClassWithPath);
  // The check comes before the assignment: the old address without steps and the old class are
  // both still in place.
  EXPECT_EQ(ds->GetClassAddr()->GetStepCount(), 0);
  EXPECT_EQ(ds->GetClassType(), fx.om.GetType(fx.Order->IDT));
}

TEST_F(DataSourceTest, TheTwinsOptionsReplaceTheOwnAndClearTheirChangedMark) {
  TTestClientDS* cl = NewClient("x", fx.Order, 1);
  TTestServerDS* sv = NewServer(1);
  Deliver();
  // Adding an option marks the list as changed. FlushAttrOptions sends the list and clears the
  // mark, and it goes by that mark the next time.
  cl->AttrOptions().Add(std::make_unique<TDSAttrOption>(Attr(fx.Order, fx.OrderName)));
  cl->FlushAttrOptions();
  EXPECT_FALSE(cl->AttrOptions().IsChanged());
  // Taken after the first flush, so that any growth can come from the second one alone.
  const size_t sent = pair.Client.Sent.size();
  cl->FlushAttrOptions();
  EXPECT_EQ(pair.Client.Sent.size(), sent) << "unchanged options are not sent again";
  Deliver();
  ASSERT_EQ(sv->AttrOptions().GetCount(), 1);
  EXPECT_EQ(sv->AttrOptions().GetItem(0).GetAttr()->IDA, fx.OrderName->IDA);
  // Options that came from the other half do not count as changed there. If they did, the twin's
  // next flush would treat them as its own news.
  EXPECT_FALSE(sv->AttrOptions().IsChanged());
}

TEST_F(DataSourceTest, TheSameObjectAgainDoesNotNotifyTheSlaves) {
  test::TDSEvents events;
  // The log is a static pointer shared by all client test data sources, so it has to be set before
  // the first change that should be seen.
  TTestClientDS::Events = &events;
  TTestClientDS* master = NewClient("m", fx.Order);
  TTestClientDS* slave = NewClient("s", fx.Order);
  ASSERT_NE(slave->AddMasterLink(master, nullptr, false), nullptr);
  master->SetCurrentAddr(TOMDObjAddr::Create(7));
  // A second, separately created address with the same number. The comparison is by value, so two
  // distinct address objects for object 7 give one notification, and object 8 gives the second.
  master->SetCurrentAddr(TOMDObjAddr::Create(7));
  EXPECT_EQ(events.Lines.size(), 1u);
  master->SetCurrentAddr(TOMDObjAddr::Create(8));
  EXPECT_EQ(events.Lines.size(), 2u);
  // The log is a local of this test while the pointer is static, so it is cleared before the log
  // goes out of scope.
  TTestClientDS::Events = nullptr;
}

TEST_F(DataSourceTest, TheDirectoryIndexMovesADataSourceInItsDirectory) {
  TDSDirectory directory;
  TTestClientDS* a = NewClient("a", fx.Order);
  TTestClientDS* b = NewClient("b", fx.Client);
  // A data source joins a directory at the slot of its own index, so the index has to be set
  // first.
  EXPECT_EQ(MessageOf([&] { a->SetDirectory(&directory); }), kDSDirIndexNotSet);
  a->SetDirectoryIndex(2);
  a->SetDirectory(&directory);
  EXPECT_EQ(directory.GetDataSource(2), a);
  // Inside a directory a new index moves the data source at once: slot 2 is emptied and slot 5
  // filled in the same call.
  a->SetDirectoryIndex(5);
  EXPECT_EQ(directory.GetDataSource(2), nullptr);
  EXPECT_EQ(directory.GetDataSource(5), a);
  // Outside a directory any index is accepted, even one in use elsewhere. The clash with slot 5
  // shows when "b" tries to join.
  b->SetDirectoryIndex(5);
  EXPECT_EQ(MessageOf([&] { b->SetDirectory(&directory); }), kDSDirIndexTaken);
  b->SetDirectoryIndex(1);
  b->SetDirectory(&directory);
  // Once inside, the same clash is raised by SetDirectoryIndex itself, and "b" keeps slot 1.
  EXPECT_EQ(MessageOf([&] { b->SetDirectoryIndex(5); }), kDSDirIndexTaken);
  EXPECT_EQ(directory.GetDataSource(1), b) << "a refused move leaves it where it was";
  EXPECT_EQ(directory.FindByClass(TOMTypeAddr(fx.Client->IDT), false), b);
  EXPECT_EQ(directory.FindByClass(TOMTypeAddr(fx.Order->IDT), false), a);
  // Index 0 stands for no slot, so setting it takes the data source out of slot 5.
  a->SetDirectoryIndex(0);
  EXPECT_EQ(directory.GetDataSource(5), nullptr);
  // A slot that someone else took over: leaving it is refused.
  directory.Put(1, a);
  // Slot 1 now holds "a", so "b" must not clear it on leaving. The call raises, yet "b" has still
  // let go of its directory, as the next check shows.
  EXPECT_EQ(MessageOf([&] { b->SetDirectory(nullptr); }), kDSDirIndexNotRegistered);
  EXPECT_EQ(b->GetDirectory(), nullptr);
  // The test filled this slot by hand, behind the back of "a", so it also clears it by hand.
  directory.Release(1);
}

TEST_F(DataSourceTest, InsertOrderedPutsMastersBeforeTheirSlaves) {
  TTestClientDS* master = NewClient("m", fx.Order);
  TTestClientDS* other = NewClient("o", fx.Client);
  TTestClientDS* slave = NewClient("s", fx.Order);
  TTestClientDS* last = NewClient("l", fx.Client);
  slave->AddMasterLink(master, nullptr, false);
  {
    TDSList list(false);
    list.Add(master);
    list.Add(other);
    list.Add(last);
    // The list is master, other, last. The slave goes to position 1, pushing the other two back,
    // although appending would also have kept it behind its master.
    TDSGroup::InsertOrdered(list, slave);
    ASSERT_EQ(list.GetCount(), 4);
    EXPECT_EQ(list.GetItem(1), slave) << "right after its master, with entries behind it";
    TDSGroup::InsertOrdered(list, slave);
    EXPECT_EQ(list.GetCount(), 4) << "nothing when it is there already";
  }
  {
    TDSList list(false);
    list.Add(other);
    list.Add(slave);
    // The list is other, slave. The master takes position 1 and the slave moves to 2, so a walk
    // from the front meets a master before the data sources that depend on it.
    TDSGroup::InsertOrdered(list, master);
    EXPECT_EQ(list.GetItem(1), master) << "right before the first of its slaves";
    TDSGroup::InsertOrdered(list, last);
    EXPECT_EQ(list.GetItem(3), last) << "unlinked: at the end";
  }
  // A missing list counts as empty, and an empty directory gives a list without entries.
  EXPECT_EQ(TDSList::CountOf(nullptr), 0);
  EXPECT_EQ(TDSList::CreateFromArray(*std::make_unique<TDSDirectory>())->GetCount(), 0);
}

TEST_F(DataSourceTest, AStoredFormReachesTheTwinAsOneBatchAndStaticMastersResolveAfterLoad) {
  TDSDirectory directory;
  TTestClientDS* master = NewClient("m", fx.Client);
  // The master sits in a directory because a static link in a stored form has to find its master
  // again there, not through a pointer.
  master->SetDirectoryIndex(1);
  master->SetDirectory(&directory);
  TTestClientDS* original = NewClient("Строки"_cp, fx.Order);
  original->SetIsList(true);
  original->SetDeleteProtect(true);
  original->AttrOptions().Add(std::make_unique<TDSAttrOption>(Attr(fx.Order, fx.OrderName)));
  TDSLink* link = original->AddMasterLink(master, Attr(fx.Client, ClientOrders).get(), true);
  ASSERT_NE(link, nullptr);
  // The last argument of AddMasterLink decides this: true makes a static link, which is stored,
  // and false one that lives with the running data sources.
  ASSERT_TRUE(link->IsStatic());
  original->AddMasterLink(master, Attr(fx.Client, ClientOrders).get(), false);  // not stored
  TObjMaker stored;
  original->SaveStored(stored);

  TTestClientDS* loaded = NewClient("", nullptr, 10);
  TTestServerDS* twin = NewServer(10);
  Deliver();
  // Counted after the setup has been delivered. LoadStored sets many properties but may add a
  // single message, and joining the directory afterwards adds none.
  const size_t before = pair.Client.Sent.size();
  loaded->LoadStored(stored);
  loaded->SetDirectoryIndex(2);
  loaded->SetDirectory(&directory);
  ASSERT_EQ(loaded->MasterLinks().GetCount(), 1);
  EXPECT_EQ(loaded->MasterLinks().Get(0)->GetMaster(), nullptr) << "not until AfterLoad";
  EXPECT_EQ(pair.Client.Sent.size(), before + 1) << "one batch";
  // Masters are looked up in a second step because at load time they may not be reachable yet.
  // Here the loaded data source joins the directory only after LoadStored.
  loaded->AfterLoad();
  EXPECT_EQ(loaded->MasterLinks().Get(0)->GetMaster(), master);
  EXPECT_EQ(loaded->GetName(), "Строки"_cp);
  EXPECT_TRUE(loaded->GetIsList());
  EXPECT_TRUE(loaded->GetDeleteProtect());
  EXPECT_EQ(loaded->AttrOptions().GetCount(), 1);
  EXPECT_TRUE(loaded->AttrOptions().IsChanged()) << "loaded options go out on the next flush";
  Deliver();
  EXPECT_EQ(twin->GetName(), "Строки"_cp);
  EXPECT_TRUE(twin->GetIsList());
  // The class arrives together with all the other properties in one batch, so the twin handles one
  // class change.
  EXPECT_EQ(twin->ClassChanges, 1);
  EXPECT_FALSE(loaded->HasNoStaticMasterLinks());
}

TEST_F(DataSourceTest, DamagedStoredFormsAreRefusedAndChangeNothing) {
  TTestClientDS* ds = NewClient("keep", fx.Order);
  // Each entry damages one place of an otherwise good form: a section that is no record, a
  // property of the wrong type, an index out of range, or a value cut short.
  const std::function<void(TObjMaker&)> damages[] = {
      [](TObjMaker& r) { r.SetInt(1, 1); },
      [](TObjMaker& r) { r.Enter(1), TComponentSaver::StoreValue(r, "Name", MakeIntCell(1)), r.Leave(); },
      [](TObjMaker& r) { r.Enter(1), TComponentSaver::StoreValue(r, "ClassAddr", MakeStrCell("x")), r.Leave(); },
      [](TObjMaker& r) {
        // A well-formed value of the wrong class: an object address where a type address belongs.
        // Checking that the cell can be read is not enough.
        r.Enter(1), TComponentSaver::StoreValue(r, "ClassAddr", TCustomValue::SaveToCell(TOMDObjAddr::Create(1).get()));
        r.Leave();
      },
      [](TObjMaker& r) { r.Enter(1), TComponentSaver::StoreValue(r, "AttrOptions", MakeIntCell(1)), r.Leave(); },
      [](TObjMaker& r) { r.Enter(1), TComponentSaver::StoreValue(r, "DirectoryIndex", MakeIntCell(1 << 30)), r.Leave(); },
      [](TObjMaker& r) { r.EnterPath({2, 1}, true), TComponentSaver::StoreValue(r, "Blocked", MakeIntCell(1)), r.Leave(); },
      [](TObjMaker& r) { r.SetInt(2, 5); },
      // A flag cell too short for its value (found by fuzzing: it used to fail after the name was set).
      [](TObjMaker& r) { r.Enter(1), TComponentSaver::StoreValue(r, "IsList", CreateCell(CELL_BOOL, "\x01", 1)), r.Leave(); },
  };
  // Every round starts from a newly saved good form, so one damage is tested at a time. The form
  // carries the name "other" and the class Client, both unlike the target's, so a half-applied
  // load would show in the checks below.
  for (size_t i = 0; i < std::size(damages); ++i) {
    TObjMaker stored;
    TTestClientDS* source = NewClient("other", fx.Client);
    source->SaveStored(stored);
    // Frees the slot for the next round; the stored form does not need its source any more.
    delete source;
    damages[i](stored);
    EXPECT_THROW(ds->LoadStored(stored), EKxException) << i;
    // All values must be read and checked before the first one is assigned. The same target serves
    // all rounds, so a leftover from an earlier refusal would show too.
    EXPECT_EQ(ds->GetName(), "keep") << i;
    EXPECT_EQ(ds->GetClassType(), fx.om.GetType(fx.Order->IDT)) << i;
    EXPECT_EQ(ds->MasterLinks().GetCount(), 0) << i;
    EXPECT_EQ(ds->GetDirectoryIndex(), 0) << i;
  }
}

// The query made from the contexts: which contexts become conditions, and a list link's path.
TEST_F(DataSourceTest, BuildQueryTakesTheAskedKindsAndLeavesOutObjectsAndEnumerations) {
  // Changes the relation before the query is built, so that the last row is left out for its
  // relation although its kind is asked for.
  fx.OrderX->X1 = testing::RelationWord(kRelRoleBase, 0, rkEmbedding, 1);  // relation kind 2
  TTestClientDS* ds = NewClient("q", fx.Order);
  struct TRow {
    const char* What;
    const TAttr* Attr;
    uint8_t Kind;
    bool WithObject;
    bool Expected;
  };
  // The mask 0b11 asks for kinds 0 and 1; kind 2 would need bit 0b100. The last two rows have the
  // asked kind 0 and are left out for other reasons, the object address and the relation.
  const TRow rows[] = {
      {"kind 0", fx.OrderName, 0, false, true},
      {"kind 1", fx.OrderClient, 1, false, true},
      {"kind 2 is not asked", fx.Clients, 2, false, false},
      {"an object address", fx.Orders, 0, true, false},
      {"relation kind 2", fx.OrderX, 0, false, false},
  };
  std::vector<std::unique_ptr<TAttrSelectionContext>> contexts;
  for (const TRow& row : rows) {
    auto context = std::make_unique<TAttrSelectionContext>(&ds->Contexts(), Attr(fx.Order, row.Attr));
    context->SetKind(row.Kind);
    context->SetCondition(3);
    if (row.WithObject) context->SetObjectAddr(TOMDObjAddr::Create(5));
    contexts.push_back(std::move(context));
  }
  // Gives the second context a bound value. The first one keeps none, which is what the two Tag
  // checks below compare.
  contexts[1]->SetFirstValue(std::make_unique<TAtomString>("a"));
  std::unique_ptr<TCQuery> query = ds->BuildQuery(0b11, nullptr);
  for (size_t i = 0; i < std::size(rows); ++i) {
    TCElem* elem = query->FindElem(*contexts[i]->GetPath(), false);
    // A context that was left out may have no element at all or an element without functions; both
    // mean that it adds no condition.
    EXPECT_EQ(elem != nullptr && elem->HasFuncs(), rows[i].Expected) << rows[i].What;
  }
  TCElem* bounded = query->FindElem(*contexts[1]->GetPath(), false);
  ASSERT_NE(bounded, nullptr);
  const TCFunc& func = bounded->GetFuncs()->Get(1);
  // The number given to SetCondition arrives as the function index of the condition.
  EXPECT_EQ(func.FuncIndex, 3);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(func.Tag), 2u) << "the bound tag is the context's number";
  EXPECT_NE(func.FarValue, nullptr);
  // No bound value, so there is nothing to refer back to and the tag stays null.
  EXPECT_EQ(query->FindElem(*contexts[0]->GetPath(), false)->GetFuncs()->Get(1).Tag, nullptr);

  // A link over a relation of kind 8 without an element adds its path; with an element it does not.
  TTestClientDS* orders = NewClient("o", fx.Order);
  TTestClientDS* lines = NewClient("l", Line);
  TDSLink* link = lines->AddMasterLink(orders, Attr(fx.Order, OrderLines).get(), false);
  ASSERT_NE(link, nullptr);
  ASSERT_NE(link->GetSlaveRefAddr(), nullptr);
  // The link was given the master's attribute, from orders to lines, and worked out the opposite
  // one on the slave's side by itself.
  EXPECT_EQ(link->GetSlaveRefAddr()->IDA, LineOrder->IDA);
  // The path is taken now, before the link's address is replaced below, so that both queries are
  // searched for the same path.
  std::unique_ptr<TAtomPath> linkPath = AttrAddrToPath(*link->GetSlaveRefAddr());
  std::unique_ptr<TCQuery> linkQuery = lines->BuildQuery(0b11, link);
  TCElem* linkElem = linkQuery->FindElem(*linkPath, false);
  ASSERT_NE(linkElem, nullptr);
  EXPECT_TRUE(linkElem->UseReaderElem);
  ASSERT_EQ(lines->CollectListLinkAttrs().size(), 1u);
  auto withElem = Attr(Line, LineOrder, 1);
  link->SetSlaveRefAddr(std::move(withElem));
  // With element 1 in the address the link no longer stands for the whole list, so neither
  // BuildQuery nor CollectListLinkAttrs takes it.
  EXPECT_EQ(lines->BuildQuery(0b11, link)->FindElem(*linkPath, false), nullptr);
  EXPECT_TRUE(lines->CollectListLinkAttrs().empty());
}

TEST_F(DataSourceTest, CaptionAndDisplayText) {
  TTestClientDS* named = NewClient("Мои заказы"_cp, fx.Order);
  TTestClientDS* unnamed = NewClient("", fx.Order);
  EXPECT_EQ(named->GetCaption(), "Мои заказы"_cp);
  // Without a name the caption falls back to that of the class. The display text adds the class
  // address in brackets after the name.
  EXPECT_EQ(unnamed->GetCaption(), "Заказ"_cp);
  EXPECT_EQ(named->GetDisplayText(), std::string("Мои заказы ("_cp) + named->GetClassAddr()->GetText() + ")");
  // The type override wins over the class address for the fallback caption, though the data source
  // is still one over orders.
  unnamed->SetTypeOverride(fx.Client->IDT);
  EXPECT_EQ(unnamed->GetCaption(), "Клиент"_cp);
}

TEST_F(DataSourceTest, AssignCopiesTheNamedPropertiesAndTheOptions) {
  TTestClientDS* from = NewClient("f", fx.Order);
  from->SetDependModify(true);
  // Set to false on purpose, since a new pair has it true; a copy that skipped this flag would
  // otherwise go unnoticed.
  from->SetForceMasterModifyApply(false);
  from->SetDeleteProtect(true);
  from->AttrOptions().Add(std::make_unique<TDSAttrOption>(Attr(fx.Order, fx.OrderName)));
  TTestClientDS* to = NewClient("t", fx.Client);
  to->Assign(*from);
  EXPECT_EQ(to->GetName(), "f");
  EXPECT_EQ(to->GetClassType(), fx.om.GetType(fx.Order->IDT));
  EXPECT_TRUE(to->GetDependModify());
  EXPECT_FALSE(to->GetForceMasterModifyApply());
  EXPECT_TRUE(to->GetDeleteProtect());
  ASSERT_EQ(to->AttrOptions().GetCount(), 1);
  // The options are copied one by one and not shared, so editing them in one data source leaves
  // the other alone.
  EXPECT_NE(&to->AttrOptions().GetItem(0), &from->AttrOptions().GetItem(0));
}

}  // namespace
}  // namespace kx

namespace kx {
namespace {

// Shared by the structure test and the variables test further down. It has no MessageOf, as
// neither expects an error.
class DataSourceStructureTest : public ::testing::Test, public test::TDSPairFixture {};

TEST_F(DataSourceStructureTest, UpdateStructureMovesLinkAndSortingAddressesToTheNewClass) {
  TTestClientDS* clients = NewClient("c", fx.Client);
  TTestClientDS* orders = NewClient("o", fx.Order);
  TDSLink* link = orders->AddMasterLink(clients, Attr(fx.Client, ClientOrders).get(), false);
  ASSERT_NE(link, nullptr);
  orders->SetSortingAttr(Attr(fx.Order, fx.OrderName));
  orders->SetActiveMasterLink(link);
  EXPECT_EQ(orders->GetActiveMasterLink(), link);
  orders->SetClassAddr(std::make_unique<TOMTypeAddr>(fx.SubOrder->IDT));
  // Rewrites the addresses that are seen from this data source's own class. The type part becomes
  // SubOrder while the attribute stays the same, so the link and the sorting still name the
  // attributes they named before.
  orders->UpdateStructure();
  EXPECT_EQ(link->GetSlaveRefAddr()->IDT, fx.SubOrder->IDT);
  EXPECT_EQ(link->GetSlaveRefAddr()->IDA, fx.OrderClient->IDA);
  EXPECT_EQ(orders->GetSortingAttr()->IDT, fx.SubOrder->IDT);
  EXPECT_EQ(link->GetMasterRefAddr()->IDT, fx.Client->IDT) << "seen from the master's class, untouched";
  // The active link is kept in the state as a position. Writing the field directly imitates a
  // value that no longer fits the links: position 5 with one link present.
  orders->State().SetInt(kDSFieldActiveLink, 5);
  EXPECT_EQ(orders->GetActiveMasterLink(), nullptr) << "a position past the links reads as none";
}

}  // namespace
}  // namespace kx

namespace kx {
namespace {

TEST_F(DataSourceStructureTest, GlobalVariablesAreTheSessionsAndOthersTheDataSourcesOwn) {
  RegisterOMValueClass();
  // Adds a variable to the model and returns the new count, which serves as the number of the
  // variable just added. It therefore has to be read right after the adding.
  auto addVar = [&](auto var, std::string_view name) {
    var->Name = name;
    var->VarType = fx.om.GetType(kIdtString);
    fx.om.AddVar(std::move(var));
    return fx.om.GetVarCount();
  };
  const int32_t global = addVar(std::make_unique<TOMGlobalVar>(), "g");
  const int32_t local = addVar(std::make_unique<TOMLocalVar>(), "l");
  TSCVarList session;
  // The global variable is put in the session's list and the local one in the data source's own,
  // so each write below has one right place to go.
  session.Add(std::make_unique<TOMVarAddr>(global));
  TTestClientDS* ds = NewClient("d", fx.Order);
  ds->SetGlobalVars(&session);
  ds->Vars().Add(std::make_unique<TOMVarAddr>(local));
  TOMValue value(kIdtString, 0);
  SetValString(&value.GetValue(), "x");
  ds->SetVarValue(TOMVarAddr(global), value);
  EXPECT_EQ(GetValString(&session.GetValue(TOMVarAddr(global)).GetValue(), "?"), "x");
  // The write also marks the variable as changed in the session's list. Positions there count from
  // 0, so the single variable is index 0.
  EXPECT_EQ(session.ChangedIndices(), (std::vector<int32_t>{0}));
  SetValString(&value.GetValue(), "y");
  ds->SetVarValue(TOMVarAddr(local), value);
  EXPECT_EQ(GetValString(&ds->GetVarValue(TOMVarAddr(local)).GetValue(), "?"), "y");
  // The same object and not an equal copy: reading a global through the data source gives the
  // session's own value, so data sources sharing a session see each other's writes.
  EXPECT_EQ(&ds->GetVarValue(TOMVarAddr(global)), &session.GetValue(TOMVarAddr(global)));
}

}  // namespace
}  // namespace kx
