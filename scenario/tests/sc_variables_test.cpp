// The variables list on both halves, paired over two in-memory transports: slots, the changed list and
// the batch that Flush sends, what the twin applies and announces, the saved form, the name and
// reference lookups, and damaged fields from the twin.
#include "scenario/sc_variables.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "foundation/obj_container.h"
#include "objmodel/value_views.h"
#include "platform/byte_order.h"
#include "scenario/tests/om_fixture.h"
#include "scenario/tests/transport_pair.h"

namespace kx {
namespace {

// Records the addresses the change signal sends, with the value each slot shows at that moment.
class TChangeRecorder : public TObject {
  KX_CLASS(TChangeRecorder, TObject)
 public:
  explicit TChangeRecorder(TSCVarList& list) : List(list) {
    list.OnChanged().Connect(SignalMethod<&TChangeRecorder::Heard>(this));
  }
  void Heard(TComponent*, void* parameter) {
    const auto* address = static_cast<const TOMVarAddr*>(parameter);
    Heard_.push_back(address->VarID);
    Values.push_back(GetValString(&List.GetValue(*address).GetValue(), "?"));
  }
  TSCVarList& List;
  std::vector<int32_t> Heard_;
  std::vector<std::string> Values;
};

class VarListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterOMValueClass();
    client.Maker().SetTransport(&pair.Client);
    client.Maker().SetLocalName("ClVars");
    client.Maker().SetRemoteName("SrvVars");
    server.Maker().SetTransport(&pair.Server);
    server.Maker().SetLocalName("SrvVars");
    server.Maker().SetRemoteName("ClVars");
  }
  // A string variable of the model; answers its index.
  template <class V = TOMGlobalVar>
  int32_t AddVar(std::string_view name, bool saveValue = false) {
    auto var = std::make_unique<V>();
    var->Name = name;
    var->VarType = fx.om.GetType(kIdtString);
    if constexpr (std::is_same_v<V, TOMGlobalVar>) var->SaveValue = saveValue;
    fx.om.AddVar(std::move(var));
    return fx.om.GetVarCount();
  }
  static std::unique_ptr<TOMVarAddr> Addr(int32_t id) { return std::make_unique<TOMVarAddr>(id); }
  void Set(TSCVarList& list, int32_t id, std::string_view text) {
    SetValString(&list.GetValue(TOMVarAddr(id)).GetValue(), text);
    list.Changed(TOMVarAddr(id));
  }
  // Sends the client's batch and lets the server apply it.
  void FlushToServer() {
    client.Flush();
    pair.Server.Pump();
  }
  // The fields of the batch in the last message the client sent.
  std::set<uint32_t> LastBatchFields() {
    TObjMaker message = pair.Client.SentRecord(pair.Client.Sent.size() - 1);
    EXPECT_EQ(message.GetInt(2), kRecordBatchCommand);
    message.Enter(3);
    TObjMaker batch(CloneCell(message.GetCell(1)), true);
    std::set<uint32_t> fields;
    for (uint32_t f = 1; f <= batch.GetFieldCount(0); ++f)
      if (batch.GetCell(f)) fields.insert(f);
    return fields;
  }
  static std::vector<uint32_t> IndicesIn(const TCell* cell) {
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i + 4 <= GetCellDataSize(cell); i += 4) out.push_back(DecodeFixed32(GetCellData(cell) + i));
    return out;
  }

  test::TOMFixture fx;
  test::TTransportPair pair;
  TSCVarList client;
  TSCVarList server;
};

TEST_F(VarListTest, ARemovedSlotIsFilledByTheNextAddAndItsAddressTravelsInField4) {
  const int32_t a = AddVar("a"), b = AddVar("b"), c = AddVar("c"), d = AddVar("d");
  EXPECT_EQ(client.Add(Addr(a)), 0);
  EXPECT_EQ(client.Add(Addr(b)), 1);
  EXPECT_EQ(client.Add(Addr(c)), 2);
  EXPECT_TRUE(pair.Client.Sent.empty());  // nothing goes before a flush
  FlushToServer();
  ASSERT_EQ(server.GetCount(), 3);
  client.Remove(TOMVarAddr(b));
  EXPECT_EQ(client.GetAddr(1), nullptr);
  EXPECT_EQ(client.Add(Addr(d)), 1);
  FlushToServer();
  EXPECT_EQ(LastBatchFields(), (std::set<uint32_t>{1, 4}));
  ASSERT_EQ(server.GetCount(), 3);
  ASSERT_NE(server.GetAddr(1), nullptr);
  EXPECT_EQ(server.GetAddr(1)->VarID, d);
  EXPECT_EQ(server.IndexOf(TOMVarAddr(b)), -1);
  EXPECT_EQ(server.IndexOf(TOMVarAddr(c)), 2);
  EXPECT_THROW(client.Remove(TOMVarAddr(b)), EKxException);
}

TEST_F(VarListTest, AVariableSetTwiceIsSentOnceAtItsLastChangeAndAnnouncedAfterTheBatchInOrder) {
  const int32_t a = AddVar("a"), b = AddVar("b");
  client.Add(Addr(a));
  client.Add(Addr(b));
  FlushToServer();
  TChangeRecorder heard(server);
  Set(client, a, "1");
  Set(client, b, "2");
  Set(client, a, "3");
  EXPECT_EQ(client.ChangedIndices(), (std::vector<int32_t>{1, 0}));
  FlushToServer();
  EXPECT_EQ(IndicesIn(server.Maker().GetCell(1)), (std::vector<uint32_t>{1, 0}));
  // Both values were in place when the first signal went out.
  EXPECT_EQ(heard.Heard_, (std::vector<int32_t>{b, a}));
  EXPECT_EQ(heard.Values, (std::vector<std::string>{"2", "3"}));
  EXPECT_FALSE(client.Dirty());
  EXPECT_TRUE(client.ChangedIndices().empty());
}

TEST_F(VarListTest, AValueArrivingBeforeItsAddressIsReadWhenTheAddressIsKnown) {
  const int32_t a = AddVar("a");
  // A record of the client side that sends raw fields to the server's list.
  TDistributedMaker raw;
  raw.SetTransport(&pair.Client);
  raw.SetRemoteName("SrvVars");
  TOMValue value(kIdtString, 0);
  SetValString(&value.GetValue(), "рано"_cp);
  raw.BeginUpdate();
  raw.SetCell(3, TCustomValue::SaveToCell(&value));
  raw.EndUpdate();
  pair.Server.Pump();
  ASSERT_EQ(server.GetCount(), 1);
  EXPECT_EQ(server.GetAddr(0), nullptr);
  raw.SetCell(2, TCustomValue::SaveToCell(Addr(a).get()));
  pair.Server.Pump();
  ASSERT_NE(server.GetAddr(0), nullptr);
  EXPECT_EQ(GetValString(&server.GetValue(TOMVarAddr(a)).GetValue(), ""), std::string("рано"_cp));
}

TEST_F(VarListTest, TheSavedFormKeepsValuesOnlyOfGlobalVariablesThatKeepThem) {
  const int32_t kept = AddVar("kept", true);
  const int32_t notKept = AddVar("notkept", false);
  const int32_t local = AddVar<TOMLocalVar>("local");
  for (int32_t id : {kept, notKept, local}) {
    client.Add(Addr(id));
    Set(client, id, "v" + std::to_string(id));
  }
  client.Flush();
  TObjectPtr saved(client.SaveToCell());
  TObjMaker record(saved.get(), false);
  EXPECT_NE(record.GetCell(1), nullptr);  // the value of slot 0
  EXPECT_NE(record.GetCell(2), nullptr);
  EXPECT_EQ(record.GetCell(3), nullptr);
  EXPECT_NE(record.GetCell(4), nullptr);
  EXPECT_EQ(record.GetCell(5), nullptr);
  EXPECT_NE(record.GetCell(6), nullptr);

  TSCVarList loaded;
  loaded.LoadFromCell(saved.get());
  ASSERT_EQ(loaded.GetCount(), 3);
  EXPECT_EQ(loaded.GetAddr(2)->VarID, local);
  EXPECT_EQ(GetValString(&loaded.GetValue(TOMVarAddr(kept)).GetValue(), ""), "v" + std::to_string(kept));
  EXPECT_TRUE(loaded.GetValue(TOMVarAddr(notKept)).IsEmpty());
  EXPECT_EQ(loaded.ChangedIndices(), (std::vector<int32_t>{2, 1, 0}));
}

TEST_F(VarListTest, NamesAreFoundWhateverTheirCaseAndReferenceVariablesByTheirGlobal) {
  const int32_t sum = AddVar("Сумма"_cp);
  const int32_t other = AddVar("Другая"_cp);
  auto ref = std::make_unique<TOMRefVar>();
  ref->GlobalVar = static_cast<TOMGlobalVar*>(fx.om.GetVar(sum));
  fx.om.AddVar(std::move(ref));
  const int32_t refId = fx.om.GetVarCount();
  const int32_t local = AddVar<TOMLocalVar>("Местная"_cp);
  for (int32_t id : {other, refId, sum, local}) client.Add(Addr(id));
  ASSERT_NE(client.FindByName("сУММА"_cp), nullptr);
  // The reference variable answers its global's name and comes first in the list.
  EXPECT_EQ(client.FindByName("сУММА"_cp)->VarID, refId);
  EXPECT_EQ(client.FindByName("ДРУГАЯ"_cp)->VarID, other);
  EXPECT_EQ(client.FindByName("нет"_cp), nullptr);
  ASSERT_NE(client.FindRefVarFor(TOMVarAddr(sum)), nullptr);
  EXPECT_EQ(client.FindRefVarFor(TOMVarAddr(sum))->VarID, refId);
  EXPECT_EQ(client.FindRefVarFor(TOMVarAddr(other)), nullptr);
  EXPECT_THROW(client.FindRefVarFor(TOMVarAddr(local)), EKxException);
  std::vector<std::unique_ptr<TOMVarAddr>> all = client.GetAddresses();
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[2]->VarID, sum);
}

TEST_F(VarListTest, DamagedFieldsFromTheTwinAreRefusedWithNothingHalfSet) {
  const int32_t a = AddVar("a");
  client.Add(Addr(a));
  FlushToServer();
  TChangeRecorder heard(server);
  auto applyBatch = [&](const std::function<void(TObjMaker&)>& fill) {
    TObjMaker batch;
    fill(batch);
    TObjMaker params;
    params.SetCell(1, batch.ExtractObject(true));
    server.Maker().HandleMessage(kRecordBatchCommand, params, nullptr);
  };
  // An address field that holds another kind of address, or no value at all.
  for (PCell bad : {TCustomValue::SaveToCell(std::make_unique<TOMTypeAddr>(32).get()), CreateCell(8, "x", 1)}) {
    EXPECT_THROW(applyBatch([&](TObjMaker& b) { b.SetCell(2, bad); }), EKxException);
    ASSERT_NE(server.GetAddr(0), nullptr);
    EXPECT_EQ(server.GetAddr(0)->VarID, a);
  }
  // Changed lists that do not hold: a size that is not a multiple of 4, a slot past the list. No signal.
  test::TLogCapture log;
  const uint8_t five[5] = {0, 0, 0, 0, 0};
  uint8_t past[4];
  EncodeFixed32(past, 7);
  for (const auto& cells : {std::vector<uint8_t>(five, five + 5), std::vector<uint8_t>(past, past + 4)}) {
    applyBatch([&](TObjMaker& b) { b.SetCell(1, CreateCell(0, cells.data(), cells.size())); });
    EXPECT_TRUE(heard.Heard_.empty());
  }
  EXPECT_TRUE(test::TLogCapture::Has("Transport", std::string(kVarChangedListDamaged)));
  EXPECT_EQ(server.GetCount(), 1);
}

}  // namespace
}  // namespace kx
