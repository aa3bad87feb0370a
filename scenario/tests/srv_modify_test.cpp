// The server data source's modification and value actions: creation with its candidate types, master
// fill and option defaults, the drop decision of EndModify, required attributes, writing values inside
// and outside a modification, deletion, recalculation and their refusals.
#include <gtest/gtest.h>

#include "foundation/cells.h"
#include "objmodel/obj_headers.h"
#include "scenario/ds_selection.h"
#include "scenario/entity_addresses.h"
#include "scenario/tests/srv_selection_fixture.h"
#include "values/date_atoms.h"

namespace kx::testing {
namespace {

// Drives server data sources through BeginModify, EndModify and the value calls, then checks the
// outcome both on the data source and in the stored objects. The helpers Name and RefOf look
// objects up by id inside m.Read, so they show what was written, whichever object is current. A
// typical test opens a modification, notes the new object's id while ModifyObject still gives it,
// closes the modification, and uses that id to ask whether the object was deleted or what it
// holds. Refusals are compared by message text through MessageOf.
class SrvModifyTest : public SrvSelectionFixture {
 protected:
  std::string Name(uint32_t ido) {
    std::string name;
    m.Read([&] { name = ReadAttrText(*TRvsModel::View(ido), kClientName, 0); });
    return name;
  }
  // Reads index 0 of the reference attribute. An unset reference is expected to come back as 0,
  // which the master fill test relies on.
  uint32_t RefOf(uint32_t ido, int32_t ida) {
    uint32_t id = 0;
    m.Read([&] { id = ReadObjAttrObjectID(ido, ida, 0); });
    return id;
  }
  std::unique_ptr<TOMAttrAddr> ClientName() const {
    return std::make_unique<TOMAttrAddr>(m.d.Client->IDT, kClientName, 0);
  }
  // An option on the client's name with the first flag and a default value.
  void NameOption(TSrvDataSource* ds, bool required, std::string_view value) {
    auto options = std::make_unique<TDSAttrOptions>();
    options->SetClass(ds->GetClassType());
    auto option = std::make_unique<TDSAttrOption>(ClientName());
    option->SetFirstFlag(required);
    // An empty value leaves the option without a default, so the same helper can set up a purely
    // required attribute.
    if (!value.empty()) option->SetValue(std::make_unique<TAtomString>(value));
    options->Add(std::move(option));
    ds->SetAttrOptions(std::move(options));
  }
};

TEST_F(SrvModifyTest, ApplyingACreationWithoutValuesInASingleObjectDeletesItUnlessKept) {
  TSrvDataSource* single = NewDS(m.d.Client, false);
  single->BeginModify(dmtNew, nullptr, false);
  const uint32_t first = IdOf(single->ModifyObject());
  ASSERT_NE(first, 0u);
  // While the creation is open, the new object carries the id of its type in Reserved.
  EXPECT_EQ(single->ModifyObject()->Reserved, m.d.Client->IDT);
  EXPECT_EQ(IdOf(single->UnconfirmedNew()), first);
  // A second BeginModify is refused without disturbing the first: the EndModify below still finds
  // the creation open and closes it.
  EXPECT_EQ(MessageOf([&] { single->BeginModify(dmtEdit, nullptr, false); }), kSrvDSModifyOpen);
  // The first argument applies the modification, the second keeps an object that got no values.
  // Here nothing was set and keeping was not asked for, so even an applied creation ends in
  // deletion and no current object.
  single->EndModify(true, false);
  EXPECT_TRUE(Deleted(first));
  EXPECT_EQ(CurrentId(single), 0u);
  EXPECT_EQ(single->GetModifyType(), dmtNone);
  EXPECT_EQ(MessageOf([&] { single->EndModify(true, false); }), kSrvDSNoModify);

  single->BeginModify(dmtNew, nullptr, false);
  const uint32_t kept = IdOf(single->ModifyObject());
  // Same creation, still without values, but the keep flag is set: the object survives and becomes
  // current.
  single->EndModify(true, true);
  EXPECT_FALSE(Deleted(kept));
  EXPECT_EQ(CurrentId(single), kept);
  EXPECT_TRUE(single->SingleJustCreated());
}

TEST_F(SrvModifyTest, AnOptionsDefaultValueCountsAsAValue) {
  TSrvDataSource* single = NewDS(m.d.Client, false);
  NameOption(single, false, "Новый"_cp);
  single->BeginModify(dmtNew, nullptr, false);
  const uint32_t created = IdOf(single->ModifyObject());
  // The default is already written and counted when BeginModify returns. EndModify therefore sees
  // one value and keeps the object without its keep flag.
  EXPECT_EQ(single->ValuesSetCount(), 1);
  single->EndModify(true, false);
  EXPECT_FALSE(Deleted(created));
  EXPECT_EQ(Name(created), "Новый"_cp);
  EXPECT_EQ(single->UnconfirmedNew(), nullptr);  // confirmed by a value
}

TEST_F(SrvModifyTest, CancellingAnEditOfAnUnconfirmedNewObjectDeletesIt) {
  MakeCatalog(2);
  TSrvDataSource* clients = ClientList(5);
  clients->BeginModify(dmtNew, nullptr, false);
  const uint32_t created = IdOf(clients->ModifyObject());
  clients->EndModify(true, false);  // a list keeps it, still unconfirmed
  EXPECT_FALSE(Deleted(created));
  EXPECT_EQ(IdOf(clients->UnconfirmedNew()), created);
  EXPECT_EQ(CurrentId(clients), created);
  clients->BeginModify(dmtEdit, nullptr, false);
  // Cancelling deletes the object because it is still unconfirmed from the earlier creation.
  // Cancelling an edit of an object that was not new leaves it in place, as the recalculation test
  // checks.
  clients->EndModify(false, false);
  EXPECT_TRUE(Deleted(created));
  EXPECT_EQ(CurrentId(clients), 0u);
  // An edit applied confirms.
  clients->BeginModify(dmtNew, nullptr, false);
  const uint32_t second = IdOf(clients->ModifyObject());
  clients->EndModify(true, false);
  clients->BeginModify(dmtEdit, nullptr, false);
  clients->EndModify(true, false);
  EXPECT_EQ(clients->UnconfirmedNew(), nullptr);
  EXPECT_FALSE(Deleted(second));
}

TEST_F(SrvModifyTest, ARequiredAttributeBlocksApplyingOnlyWhenUsed) {
  TSrvDataSource* client = NewDS(m.d.Client, false);
  NameOption(client, true, "");
  client->BeginModify(dmtNew, nullptr, false);
  const uint32_t created = IdOf(client->ModifyObject());
  EXPECT_EQ(client->FindEmptyRequired(), nullptr);  // no context and no link uses it
  // Registering a context for the name is what makes the attribute count as used:
  // FindEmptyRequired gives null before this line and the name's address after it. The context has
  // to stay in scope for the checks that follow.
  TAttrSelectionContext shown(&client->Contexts(), ClientName());
  const TOMAttrAddr* empty = client->FindEmptyRequired();
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(MessageOf([&] { client->EndModify(true, false); }),
            Format(kSrvDSFieldEmpty, {GetEntityCaption(empty)}));
  EXPECT_EQ(client->GetModifyType(), dmtNew);  // still open
  TAtomString name("Z");
  // This one value does two things: it fills the required attribute, so EndModify no longer
  // refuses, and it brings the count to 1, so the new object is not dropped as empty.
  client->SetAttrValue(*ClientName(), &name, false, 0);
  EXPECT_EQ(client->ValuesSetCount(), 1);
  client->EndModify(true, false);
  EXPECT_FALSE(Deleted(created));
  EXPECT_EQ(Name(created), "Z");
}

TEST_F(SrvModifyTest, SetValueAtOutsideAModificationNeedsTheOutsideFlag) {
  TSrvDataSource* client = NewDS(m.d.Client, false, kClient3);
  TAttrSelectionContext shown(&client->Contexts(), ClientName());
  TAtomString text("Сидоров"_cp);
  // SetValueAt takes a cell rather than an atom, so the cell is built from the atom's data pointer
  // and data size.
  TCellPtr cell(MakeFlagsCell(TAtomValue::GetDataPtr(&text), static_cast<size_t>(TAtomValue::GetDataSize(&text))));
  // The third argument is the outside flag. With no modification open and the flag false the write
  // is refused, and the stored name stays as it was.
  EXPECT_EQ(MessageOf([&] { client->SetValueAt(shown.GetNumber(), cell.get(), false, false); }), kSrvDSModifyInactive);
  EXPECT_EQ(Name(kClient3), "Петров"_cp);
  client->SetValueAt(shown.GetNumber(), cell.get(), true, false);
  EXPECT_EQ(Name(kClient3), "Сидоров"_cp);
  // The write outside a modification must leave no thread context behind once it returns.
  EXPECT_EQ(ThreadContext, nullptr);
  // Cleared through the scenario's clear.
  client->ClearAttr(*ClientName());
  EXPECT_EQ(Name(kClient3), "");
  // On another object, without touching the current one.
  TAtomString other("Другой"_cp);
  // The target is given by address, so the write goes to kClient2 while kClient3 stays current.
  client->SetObjectAttrValue(*TOMDObjAddr::Create(kClient2), *ClientName(), &other, 0);
  EXPECT_EQ(Name(kClient2), "Другой"_cp);
  EXPECT_EQ(CurrentId(client), kClient3);
}

TEST_F(SrvModifyTest, SetValueAtBuildsARangeForAnIntervalAttribute) {
  TSrvDataSource* order = NewDS(m.d.Order, false, kOrder);
  TAttrSelectionContext shown(&order->Contexts(), std::make_unique<TOMAttrAddr>(m.d.Order->IDT, kOrderPeriod, 0));
  // Reads the stored period afresh on each call. The placeholder text makes a stored value that is
  // not a range fail the comparison instead of dereferencing a null atom.
  auto period = [&] {
    std::string text;
    m.Read([&] {
      std::unique_ptr<TCustomVal> stored = TRvsModel::View(kOrder)->GetAttrVal(kOrderPeriod, 0);
      const auto* atom = dynamic_cast<const TAtomRange*>(TAtomVal::GetValue(dynamic_cast<const TAtomVal*>(stored.get())));
      text = atom ? atom->GetText() : "<no range>";
    });
    return text;
  };
  // Two date bounds 30 apart. Both are packed into one range atom, whose data then fills a single
  // cell.
  TAtomDate low(738000), high(738030);
  std::unique_ptr<TAtomRange> range =
      TAtomRange::CreateFromBounds(TAtomDate::Class, TAtomValue::GetDataPtr(&low), TAtomValue::GetDataSize(&low),
                                   TAtomValue::GetDataPtr(&high), TAtomValue::GetDataSize(&high));
  TCellPtr cell(MakeFlagsCell(TAtomValue::GetDataPtr(range.get()),
                              static_cast<size_t>(TAtomValue::GetDataSize(range.get()))));
  order->SetValueAt(shown.GetNumber(), cell.get(), true, false);
  EXPECT_EQ(period(), range->GetText());
  // Guards the comparison above: two equal texts without a separator would pass it, yet would not
  // show a range with its bounds.
  EXPECT_NE(period().find(".."), std::string::npos);
  // One bound alone is no range: refused, the stored range stays.
  TCellPtr half(MakeFlagsCell(TAtomValue::GetDataPtr(&low), static_cast<size_t>(TAtomValue::GetDataSize(&low))));
  EXPECT_THROW(order->SetValueAt(shown.GetNumber(), half.get(), true, false), EKxException);
  EXPECT_EQ(period(), range->GetText());
  // An empty cell empties both bounds.
  TCellPtr empty(MakeFlagsCell(nullptr, 0));
  order->SetValueAt(shown.GetNumber(), empty.get(), true, false);
  // Compares with a fresh range that has no bounds. The attribute still holds a range atom; a
  // missing one would read as the placeholder.
  EXPECT_EQ(period(), TAtomRange(TAtomDate::Class).GetText());
}

TEST_F(SrvModifyTest, DeletingTheLastOfTwoRowsMakesThePreviousOneCurrent) {
  MakeCatalog(2);
  TSrvDataSource* clients = ClientList(5);
  ASSERT_TRUE(Build(clients));
  clients->Navigate(0, 1, false);
  ASSERT_TRUE(Build(clients));
  // Catalog ids run on from kSelFirstClient, so with two rows this is the last one. No row follows
  // it, and deletion has to fall back to the previous one.
  ASSERT_EQ(CurrentId(clients), kSelFirstClient + 1);
  clients->DeleteCurrent(true);
  EXPECT_TRUE(Deleted(kSelFirstClient + 1));
  EXPECT_EQ(CurrentId(clients), kSelFirstClient);
  // With the current address cleared, DeleteCurrent has nothing to act on and refuses.
  clients->SetCurrentAddr(nullptr);
  EXPECT_EQ(MessageOf([&] { clients->DeleteCurrent(false); }), kSrvDSNoCurrent);
}

TEST_F(SrvModifyTest, AReferenceConflictLeavesNoModificationAndNoCurrentObject) {
  TSrvDataSource* client = NewDS(m.d.Client, false, kClient1);
  TSrvDataSource* orders = NewDS(m.d.Order, true);
  // Gives the list a current order first, so the later check for 0 proves that the refused
  // creation cleared it.
  orders->SetCurrentAddr(TOMDObjAddr::Create(kOrder));
  // The master's reference leads to regions: no order type descends from it.
  TDSLink* link = orders->CreateLink();
  link->SetOwnerDS(orders);
  link->SetMaster(client);
  link->SetMasterRefAddr(std::make_unique<TOMAttrAddr>(m.d.Client->IDT, kClientRegion, 0));
  link->SetSlaveRefAddr(std::make_unique<TOMAttrAddr>(m.d.Order->IDT, kOrderBuyer, 0));
  EXPECT_EQ(MessageOf([&] { orders->BeginModify(dmtNew, nullptr, false); }), kSrvDSRefConflict);
  EXPECT_EQ(orders->GetModifyType(), dmtNone);
  EXPECT_EQ(CurrentId(orders), 0u);
}

TEST_F(SrvModifyTest, MasterFillWritesTheMastersObjectIntoTheNewObject) {
  TSrvDataSource* client = NewDS(m.d.Client, false, kClient2);
  TSrvDataSource* orders = NewDS(m.d.Order, true);
  TDSLink* link = orders->CreateLink();
  link->SetOwnerDS(orders);
  link->SetMaster(client);
  link->SetMasterRefAddr(std::make_unique<TOMAttrAddr>(m.d.Client->IDT, kClientOrders, 0));
  link->SetSlaveRefAddr(std::make_unique<TOMAttrAddr>(m.d.Order->IDT, kOrderBuyer, 0));
  orders->BeginModify(dmtNew, nullptr, false);
  const uint32_t filled = IdOf(orders->ModifyObject());
  // The link's slave reference names the order's buyer, so BeginModify writes the master's current
  // object, kClient2, there.
  EXPECT_EQ(RefOf(filled, kOrderBuyer), kClient2);
  EXPECT_EQ(orders->ValuesSetCount(), 0);  // not counted
  orders->EndModify(true, false);  // applied with the late fill
  EXPECT_FALSE(Deleted(filled));
  EXPECT_EQ(CurrentId(orders), filled);

  // The third argument set to true skips the master fill, so the buyer of this new order reads as
  // 0.
  orders->BeginModify(dmtNew, nullptr, true);
  const uint32_t bare = IdOf(orders->ModifyObject());
  EXPECT_EQ(RefOf(bare, kOrderBuyer), 0u);
  // A type that is no candidate.
  orders->EndModify(false, false);
  EXPECT_TRUE(Deleted(bare));
  // A type passed explicitly must be among the candidates. A region is not one for an order data
  // source, and it is refused with the same message as a conflicting link.
  TOMTypeAddr region(m.d.Region->IDT);
  EXPECT_EQ(MessageOf([&] { orders->BeginModify(dmtNew, &region, false); }), kSrvDSRefConflict);
}

TEST_F(SrvModifyTest, RecalculationKindsAndRefusals) {
  TSrvDataSource* client = NewDS(m.d.Client, false, kClient1);
  const TOMAttrAddr name(m.d.Client->IDT, kClientName, 0);
  client->Recalculate(0, name);
  client->Recalculate(2, name);  // acts as 1 on a non-list data source
  EXPECT_EQ(Name(kClient1), "Иванов"_cp);
  // Kinds 0 and 2 were accepted above; 5 is refused by its number, before any modification is
  // open.
  EXPECT_EQ(MessageOf([&] { client->Recalculate(5, name); }), kSrvDSBadRecalcKind);
  client->BeginModify(dmtEdit, nullptr, false);
  EXPECT_EQ(MessageOf([&] { client->Recalculate(1, name); }), kSrvDSExecInModify);
  // A write the engine refuses changes nothing stored and leaves the modification open.
  const TOMAttrAddr missing(m.d.Client->IDT, 99, 0);
  TAtomString text("Q");
  // Checks that some message came back, not which one, since the refusal comes from the engine.
  EXPECT_FALSE(MessageOf([&] { client->SetAttrValue(missing, &text, false, 0); }).empty());
  EXPECT_EQ(client->GetModifyType(), dmtEdit);
  EXPECT_EQ(ThreadContext, nullptr);
  client->EndModify(false, false);
  EXPECT_FALSE(Deleted(kClient1));  // an edit of an object that was not new stays
  EXPECT_EQ(Name(kClient1), "Иванов"_cp);
  // Refusals of the engine: a recalculation of no attribute, the deletion of no object.
  EXPECT_EQ(MessageOf([&] { client->Recalculate(1, missing); }), kSrvDSTransactFailed);
  // Setting an address with no object behind it is accepted; the refusal comes at deletion. Its
  // message differs from kSrvDSNoCurrent, because an address is set here.
  client->SetCurrentAddr(TOMDObjAddr::Create(987654));
  EXPECT_EQ(MessageOf([&] { client->DeleteCurrent(false); }), kSrvDSCannotDelete);
  EXPECT_EQ(ThreadContext, nullptr);
}

}  // namespace
}  // namespace kx::testing
