// Links between data sources: slots in the owner's state record, the two lists, building links by
// hand and automatically, the twin moving a link, and telling the slaves.
#include "scenario/ds_links.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/session_context.h"
#include "scenario/tests/ds_pair.h"

namespace kx {
namespace {

using test::TTestClientDS;
using test::TTestServerDS;

// Builds links between client data sources and checks them from both ends: the slave's list of
// master links, the master's list of slave links and, in one test, the server twin. Client changes
// reach the server group only through Deliver, so checks on server halves come after it. The last
// test also sets static members and the thread's session context, which it must put back because
// they outlive the fixture.
class DSLinksTest : public ::testing::Test, public test::TDSPairFixture {
 protected:
  // The links of a data source as "master name/master attribute IDA/slave attribute IDA/level".
  static std::vector<std::string> Describe(const TCustomDataSource& ds) {
    std::vector<std::string> out;
    for (const TDSLink* l : ds.MasterLinks().Items()) {
      const TOMAttrAddr* m = l->GetMasterRefAddr();
      const TOMAttrAddr* s = l->GetSlaveRefAddr();
      // A missing master or attribute prints as "-", so a link without attributes under "o" reads
      // "o/-/-/0"; the slave attribute also carries its element, as in "7:0".
      out.push_back((l->GetMaster() ? l->GetMaster()->GetName() : "-") + "/" + (m ? std::to_string(m->IDA) : "-") +
                    "/" + (s ? std::to_string(s->IDA) + ":" + std::to_string(s->Elem) : "-") + "/" +
                    std::to_string(l->GetLevel()));
    }
    return out;
  }
  static std::string N(int32_t ida) { return std::to_string(ida); }
};

TEST_F(DSLinksTest, TwoNewLinksTakeSlotsOneAndTwoBeforeTheirFieldsAreWritten) {
  TTestClientDS* ds = NewClient("d", fx.Order);
  TDSLink* first = ds->CreateLink();
  TDSLink* second = ds->CreateLink();
  EXPECT_EQ(first->Slot(), 1u);
  EXPECT_EQ(second->Slot(), 2u);
  // Writing a field of the second link alone creates only slot 2's cell. Slot 1 stays null
  // although the first link holds it, so an empty cell does not mean a free slot.
  second->SetBlocked(true);
  ds->State().Enter(kDSFieldLinks);
  EXPECT_EQ(ds->State().GetCell(1), nullptr);
  ds->State().Enter(2);
  EXPECT_TRUE(ds->State().GetBool(kLinkFieldBlocked));
  ds->State().LeaveLevels(2);
  // Frees the link, so first must not be used afterwards; the next link gets 1, the lowest free
  // slot, rather than 3.
  ds->MasterLinks().Remove(first);
  EXPECT_EQ(ds->CreateLink()->Slot(), 1u) << "a freed link's slot is free again";
}

TEST_F(DSLinksTest, RemovingFromTheSlaveListKeepsTheLinkAndFromTheMasterListFreesIt) {
  TTestClientDS* master = NewClient("m", fx.Order);
  TTestClientDS* slave = NewClient("s", fx.Order);
  TDSLink* link = slave->AddMasterLink(master, nullptr, false);
  ASSERT_NE(link, nullptr);
  ASSERT_EQ(master->SlaveLinks().GetCount(), 1);
  EXPECT_EQ(link->GetMasterNumber(), static_cast<uint32_t>(master->GetNumber()));
  EXPECT_TRUE(link->ClassesRelated());
  // Clears the link's master but leaves ownership with the slave, which is why link can still be
  // used here and reattached with SetMaster.
  master->SlaveLinks().Remove(link);
  EXPECT_EQ(link->GetMaster(), nullptr);
  EXPECT_EQ(slave->MasterLinks().IndexOf(link), 0) << "still the slave's";
  link->SetMaster(master);
  EXPECT_EQ(FindLink(master->SlaveLinks().Items(), slave), 0);
  // The link is destroyed here; only the master and slave pointers may be used from now on.
  slave->MasterLinks().Remove(link);
  EXPECT_EQ(master->SlaveLinks().GetCount(), 0) << "freed, it left its master too";
  EXPECT_EQ(FindLink(master->SlaveLinks().Items(), slave), -1);
}

TEST_F(DSLinksTest, AddMasterLinkRefusesNoMasterAndLogsRemoteAttributesAndUnrelatedClasses) {
  test::TLogCapture log;
  TTestClientDS* orders = NewClient("o", fx.Order);
  TTestClientDS* clients = NewClient("c", fx.Client);
  try {
    orders->AddMasterLink(nullptr, nullptr, false);
    FAIL();
  } catch (const EKxException& e) {
    EXPECT_EQ(std::string(e.what()), kMasterDSNil);
  }
  // The refused call returns null and adds no link, which the final count of 1 confirms.
  fx.ClientName->Deleted = true;
  EXPECT_EQ(orders->AddMasterLink(clients, Attr(fx.Client, fx.ClientName).get(), false), nullptr);
  fx.ClientName->Deleted = false;
  EXPECT_TRUE(test::TLogCapture::Has(kDataSourceChannel, "Попытка построить связь DS по удаленному атрибуту"_cp));
  // Unrelated classes are handled less strictly than a deleted attribute: the link is made and
  // kept, but has no master.
  TDSLink* unrelated = orders->AddMasterLink(clients, nullptr, false);
  ASSERT_NE(unrelated, nullptr);
  EXPECT_EQ(unrelated->GetMaster(), nullptr);
  EXPECT_TRUE(test::TLogCapture::Has(kDataSourceChannel,
                                     std::string(kDSLinkClassesUnrelated) + std::string("Клиент ... Заказ"_cp)));
  EXPECT_EQ(orders->MasterLinks().GetCount(), 1);
}

TEST_F(DSLinksTest, ALinkOverAnAttributeTakesItsReverseAsTheSlaveAttribute) {
  TTestClientDS* clients = NewClient("c", fx.Client);
  TTestClientDS* orders = NewClient("o", fx.Order);
  // Only the master's side is given. The fixture registers the client's attribute and the order's
  // reference as opposites, and the slave address must come out as the other half of that pair,
  // under the slave's class.
  TDSLink* link = orders->AddMasterLink(clients, Attr(fx.Client, ClientOrders).get(), false);
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(link->GetMaster(), clients);
  EXPECT_EQ(link->GetMasterRefAddr()->IDA, ClientOrders->IDA);
  ASSERT_NE(link->GetSlaveRefAddr(), nullptr);
  EXPECT_EQ(link->GetSlaveRefAddr()->IDA, fx.OrderClient->IDA);
  EXPECT_EQ(link->GetSlaveRefAddr()->IDT, fx.Order->IDT);
}

TEST_F(DSLinksTest, LinkingUnderAMasterOfTheSameClassCopiesItsLinksOneLevelDeeper) {
  TTestClientDS* clients = NewClient("c", fx.Client);
  TTestClientDS* orders = NewClient("o", fx.Order);
  orders->LinkToMaster(clients, Attr(fx.Client, ClientOrders).get());
  ASSERT_EQ(Describe(*orders), (std::vector<std::string>{"c/" + N(ClientOrders->IDA) + "/" + N(fx.OrderClient->IDA) + ":0/0"}));
  TTestClientDS* copy = NewClient("copy", fx.SubOrder);
  // The direct link comes first, without attributes at level 0; then the master's own link to "c"
  // is copied, its level going from 0 to 1.
  copy->LinkToMaster(orders, nullptr);
  EXPECT_EQ(Describe(*copy), (std::vector<std::string>{"o/-/-/0", "c/" + N(ClientOrders->IDA) + "/" +
                                                                       N(fx.OrderClient->IDA) + ":0/1"}));
  // Once more under the same master: nothing is added twice.
  const std::vector<std::string> before = Describe(*copy);
  copy->LinkToMaster(orders, nullptr);
  EXPECT_EQ(Describe(*copy), before);
  orders->LinkToMaster(clients, Attr(fx.Client, ClientOrders).get());
  EXPECT_EQ(orders->MasterLinks().GetCount(), 1);
}

TEST_F(DSLinksTest, AutomaticLinkingFindsAMasterUpTheChainForEachReferenceAttribute) {
  TTestClientDS* clients = NewClient("c", fx.Client);
  TTestClientDS* orders = NewClient("o", fx.Order);
  TTestClientDS* lines = NewClient("l", Line);
  // Has to come before the lines are linked: the search for the line's client reference climbs
  // through this link.
  orders->LinkToMaster(clients, Attr(fx.Client, ClientOrders).get());
  // Lines under orders over the order's "Строки": the link's slave attribute is the line's "Заказ";
  // the line's other reference, to the client, finds the clients two steps up the chain: level 1.
  lines->LinkToMaster(orders, Attr(fx.Order, OrderLines).get());
  const std::vector<std::string> expected{"o/" + N(OrderLines->IDA) + "/" + N(LineOrder->IDA) + ":0/0",
                                          "c/" + N(ClientLines->IDA) + "/" + N(LineClient->IDA) + ":0/1"};
  EXPECT_EQ(Describe(*lines), expected);
  lines->LinkToMaster(orders, Attr(fx.Order, OrderLines).get());
  EXPECT_EQ(Describe(*lines), expected) << "linking again adds nothing";
  // An attribute whose target is not the slave's class is replaced by the reverse of the slave's own
  // attribute to the master's class.
  TTestClientDS* more = NewClient("l2", Line);
  more->LinkToMaster(orders, Attr(fx.Order, fx.OrderName).get());
  ASSERT_FALSE(more->MasterLinks().Items().empty());
  EXPECT_EQ(Describe(*more)[0], "o/" + N(OrderLines->IDA) + "/" + N(LineOrder->IDA) + ":0/0");
  // A data source with no class is left alone.
  TTestClientDS* classless = NewClient("x", nullptr);
  classless->LinkToMaster(orders, nullptr);
  EXPECT_EQ(classless->MasterLinks().GetCount(), 0);
}

TEST_F(DSLinksTest, TheTwinChangingTheMasterNumberMovesTheLink) {
  // Numbers are fixed at 1, 2 and 3 so that each client half meets the server half created with
  // the same number.
  TTestClientDS* a = NewClient("a", fx.Order, 1);
  TTestClientDS* b = NewClient("b", fx.Order, 2);
  TTestClientDS* slave = NewClient("s", fx.Order, 3);
  TTestServerDS* svA = NewServer(1);
  TTestServerDS* svB = NewServer(2);
  TTestServerDS* svSlave = NewServer(3);
  TDSLink* twinLink = svSlave->CreateLink();  // the server half's link in the same slot
  TDSLink* link = slave->AddMasterLink(a, nullptr, false);
  Deliver();
  EXPECT_EQ(twinLink->GetMaster(), svA);
  // The client resolves the number to a data source at once; the server half follows only after
  // Deliver, and the old master's list must lose the link.
  link->SetMasterNumber(2);
  EXPECT_EQ(link->GetMaster(), b);
  Deliver();
  EXPECT_EQ(twinLink->GetMaster(), svB);
  EXPECT_EQ(svA->SlaveLinks().GetCount(), 0);
  // A number no data source has, even a huge one, leaves the link without master.
  link->SetMasterNumber(0x7FFFFFFF);
  Deliver();
  EXPECT_EQ(twinLink->GetMaster(), nullptr);
}

TEST_F(DSLinksTest, SlavesAreToldLastToFirstAndTheSessionContextSurvivesAFailingSlave) {
  test::TDSEvents events;
  TTestClientDS::Events = &events;
  TTestClientDS* master = NewClient("m", fx.Order);
  // Events are already being recorded while linking, so the exact list expected below also shows
  // that linking itself tells the slaves nothing.
  for (const char* name : {"s1", "s2", "s3"}) NewClient(name, fx.Order)->AddMasterLink(master, nullptr, false);
  auto* marker = reinterpret_cast<TSessionContext*>(&events);  // never followed, only compared
  ThreadContext = marker;
  master->SetCurrentAddr(TOMDObjAddr::Create(1));
  EXPECT_EQ(events.Lines, (std::vector<std::string>{"s3<-m", "s2<-m", "s1<-m"}));
  EXPECT_EQ(ThreadContext, marker);
  for (const TDSLink* l : master->SlaveLinks().Items()) EXPECT_NE(const_cast<TDSLink*>(l)->GetMasterObject(), nullptr);
  // Makes the first slave told, s3, throw; the exception passes out of SetCurrentAddr and the
  // context must still be restored on the way.
  TTestClientDS::FailMasterChanged = true;
  EXPECT_THROW(master->SetCurrentAddr(TOMDObjAddr::Create(2)), std::runtime_error);
  TTestClientDS::FailMasterChanged = false;
  EXPECT_EQ(ThreadContext, marker);
  ThreadContext = nullptr;
  master->SetNotifySuppressed(true);
  // The failing call recorded a line before it threw, so the list is emptied to leave only what
  // the suppressed change adds.
  events.Lines.clear();
  master->SetCurrentAddr(TOMDObjAddr::Create(3));
  EXPECT_TRUE(events.Lines.empty());
  // The events object is local to this test, and a static pointer left to it would dangle in later
  // tests.
  TTestClientDS::Events = nullptr;
}

}  // namespace
}  // namespace kx
