// The message transport: call ids, parameters and replies, errors travelling back, nested calls with
// queued answers, endpoints, connections and damaged messages from the other side.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/errors.h"
#include "platform/tests/error_text.h"
#include "scenario/tests/transport_pair.h"
#include "scenario/transport.h"

namespace kx {
namespace {

using testing::RaisedBy;
using testing::TRaised;

using test::TLogCapture;
using test::TMemoryTransport;
using test::TTransportPair;

// The cell's bytes as lower-case hex pairs separated by blanks.
std::string MessageHex(const TCell* cell) {
  std::string out;
  const auto* b = reinterpret_cast<const uint8_t*>(cell);
  for (uint32_t i = 0; i < GetCellSize(cell); ++i) {
    char text[4];
    std::snprintf(text, sizeof text, i ? " %02x" : "%02x", b[i]);
    out += text;
  }
  return out;
}

// A compact message cell written field by field, for messages the other side could send damaged.
PCell MessageCell(const std::function<void(TObjMaker&)>& fill) {
  TObjMaker m;
  fill(m);
  return m.ExtractObject(true);
}

TEST(TransportCallIdTest, IdsStartAtOneFollowIncomingRequestsAndWrapToOne) {
  struct TCase {
    uint32_t Last, Incoming, Expected;
  };
  const TCase cases[] = {
      {0, 0, 1},                    // a new transport
      {0, 500, 501},                // ids stay above every id seen
      {10, 5, 11},                  // a lower incoming id changes nothing
      {4294967295u, 0, 1},          // the counter wraps, skipping 0
      {7, 4294967295u, 1},          // raised to the top by a request, then wrapped
  };
  for (const TCase& c : cases) {
    TTransportPair p;
    p.Server.RegisterHandler("S", [](int32_t, TObjMaker&, TObjMaker*) {});
    p.Client.SetLastCallId(c.Last);
    if (c.Incoming) {
      p.Server.SendMessage("C", 1, {}, c.Incoming, false, {}, false);
      p.Client.Pump();
    }
    p.Client.Call("S", 1, {});
    EXPECT_EQ(p.Client.SentRecord(p.Client.Sent.size() - 1).GetCardinal(kMsgCallId), c.Expected)
        << c.Last << " / " << c.Incoming;
  }
}

TEST(TransportCallTest, ArgumentsArriveAsParametersAndTheReplyIsReadAtItsFields) {
  TTransportPair p;
  const std::string longText(70000, 'x');
  std::vector<std::string> seen;
  p.Server.RegisterHandler("Srv", [&](int32_t command, TObjMaker& request, TObjMaker* reply) {
    ASSERT_NE(reply, nullptr);
    seen = {std::to_string(command), std::to_string(request.GetInt(1)), std::to_string(request.GetBool(2)),
            request.GetStr(3), std::to_string(request.GetStr(4).size()), DescribeCell(request.GetCell(5)),
            std::to_string(request.GetCell(6) == nullptr), std::to_string(request.GetInt(7))};
    reply->SetInt(1, 42);
    reply->SetStr(2, "ok");
  });
  p.Client.Call("Srv", 9,
                {5, true, "short", longText, MakeStrCell("raw"), TMakerValue::OtherObject(), -3});
  const std::vector<std::string> expected = {"9", "5", "1", "short", "70000", DescribeCell(TCellPtr(MakeStrCell("raw")).get()),
                                             "1", "-3"};
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(p.Client.GetReply().GetInt(1), 42);
  EXPECT_EQ(p.Client.GetReply().GetStr(2), "ok");
}

TEST(TransportCallTest, ARecordArgumentBecomesTheWholeParameterRecord) {
  TTransportPair p;
  TObjMaker record;
  record.SetInt(1, 100);  // outside the sub-record: not sent
  record.Enter(2);
  record.SetInt(1, 11);
  record.SetStr(2, "x");
  std::vector<std::string> seen;
  p.Server.RegisterHandler("Srv", [&](int32_t, TObjMaker& request, TObjMaker*) {
    seen.push_back(std::to_string(request.GetFieldCount(0)) + ":" + std::to_string(request.GetInt(1)) + "," +
                   request.GetStr(2) + "," + request.GetStr(3));
  });
  p.Client.Call("Srv", 1, {&record});
  p.Client.Call("Srv", 1, {99, &record, "later"});  // earlier fields replaced, later ones added
  EXPECT_EQ(seen, (std::vector<std::string>{"2:11,x,", "3:11,x,later"}));
}

TEST(TransportCallTest, ACallNobodyFillsReturnsAnEmptyReply) {
  for (const bool registered : {true, false}) {
    TTransportPair p;
    if (registered) p.Server.RegisterHandler("Srv", [](int32_t, TObjMaker&, TObjMaker*) {});
    p.Client.GetReply().SetOwns(true);
    p.Client.Call("Srv", 1, {1});
    TObjMaker& reply = p.Client.GetReply();
    EXPECT_EQ(reply.GetFieldCount(0), 0u) << registered;
    EXPECT_EQ(reply.GetInt(1), 0);
    EXPECT_EQ(reply.GetStr(1), "");
  }
}

TEST(TransportErrorTest, AServerHandlerErrorIsRaisedOnTheCallerWithItsTextAndQuietFlag) {
  struct TCase {
    bool Kx, Quiet;
  };
  for (const TCase c : {TCase{true, true}, TCase{true, false}, TCase{false, false}}) {
    TTransportPair p;
    std::string heard;
    p.Server.OnHandlerError = [&](const std::exception& e) { heard = e.what(); };
    p.Server.RegisterHandler("Srv", [&](int32_t, TObjMaker&, TObjMaker* reply) {
      reply->SetInt(1, 5);
      if (c.Kx) throw EKxException(std::string("Нет доступа"_cp), c.Quiet);
      throw std::runtime_error("boom");
    });
    const TRaised raised = RaisedBy([&] { p.Client.Call("Srv", 1, {}); });
    const std::string text = c.Kx ? std::string("Нет доступа"_cp) : "boom";
    EXPECT_EQ(raised.Text, text);
    EXPECT_EQ(raised.Quiet, c.Quiet);
    EXPECT_EQ(heard, text);
    // The error travelled as fields 6 and 7 of the answer.
    TObjMaker answer = p.Server.SentRecord(0);
    EXPECT_EQ(answer.GetStr(kMsgError), text);
    EXPECT_EQ(answer.GetBool(kMsgQuiet), c.Quiet);
    EXPECT_EQ(answer.GetCell(kMsgQuiet) != nullptr, c.Quiet);
  }
}

TEST(TransportErrorTest, WithoutAnswerErrorsAHandlerErrorReachesTheDispatcherAndNothingIsAnswered) {
  TTransportPair p;
  int heard = 0;
  p.Client.OnHandlerError = [&](const std::exception&) { ++heard; };
  p.Client.RegisterHandler("Cl", [](int32_t, TObjMaker&, TObjMaker*) { throw EKxException(std::string("сбой"_cp)); });
  p.Server.SendMessage("Cl", 1, {}, 12, false, {}, false);
  EXPECT_EQ(RaisedBy([&] { p.Client.Pump(); }).Text, std::string("сбой"_cp));
  EXPECT_EQ(heard, 1);
  EXPECT_TRUE(p.Client.Sent.empty());
}

// The client calls S (call 1); S posts to the client's C and answers. While call 1 waits, C runs and
// calls S2 (call 2), whose wait receives the answer of call 1 first: it is queued, call 2 completes, and
// call 1 completes from the queue, raising its error exactly like a direct answer.
TEST(TransportNestedCallTest, TheOuterAnswerIsQueuedDuringANestedCallAndCompletesTheOuterCall) {
  for (const bool outerFails : {false, true}) {
    TTransportPair p;
    int nestedResult = 0, paramAfterNested = 0;
    p.Server.RegisterHandler("S", [&](int32_t, TObjMaker& request, TObjMaker* reply) {
      p.Server.Post("C", 1, {request.GetInt(1)});
      if (outerFails) throw EKxException(std::string("внешний вызов не удался"_cp), true);
      reply->SetInt(1, 70);
    });
    p.Server.RegisterHandler("S2", [](int32_t, TObjMaker&, TObjMaker* reply) { reply->SetInt(1, 80); });
    p.Client.RegisterHandler("C", [&](int32_t, TObjMaker& request, TObjMaker*) {
      p.Client.Call("S2", 0, {});
      nestedResult = p.Client.GetReply().GetInt(1);
      paramAfterNested = request.GetInt(1);  // the request outlives the nested call
    });
    const TRaised raised = RaisedBy([&] { p.Client.Call("S", 0, {5}); });
    EXPECT_EQ(nestedResult, 80);
    EXPECT_EQ(paramAfterNested, 5);
    EXPECT_EQ(p.Client.FindQueuedResult(1), -1);
    if (outerFails) {
      EXPECT_EQ(raised.Text, std::string("внешний вызов не удался"_cp));
      EXPECT_TRUE(raised.Quiet);
    } else {
      EXPECT_EQ(raised.Text, "");
      EXPECT_EQ(p.Client.GetReply().GetInt(1), 70);
    }
  }
}

TEST(TransportNestedCallTest, AnErrorOfARequestDispatchedDuringACallIsLoggedAndTheCallGoesOn) {
  TLogCapture log;
  TTransportPair p;
  p.Client.RegisterHandler("C", [](int32_t, TObjMaker&, TObjMaker*) { throw EKxException(std::string("в обработчике"_cp)); });
  p.Server.RegisterHandler("S", [&](int32_t, TObjMaker&, TObjMaker* reply) {
    p.Server.Post("C", 1, {});
    reply->SetInt(1, 3);
  });
  p.Client.Call("S", 0, {});
  EXPECT_EQ(p.Client.GetReply().GetInt(1), 3);
  EXPECT_TRUE(TLogCapture::Has(kTransportChannel, "в обработчике"_cp));
}

TEST(TransportPostTest, APostToAnUnknownEndpointChangesNothingAndSendsNothingBack) {
  TTransportPair p;
  int calls = 0;
  p.Server.RegisterHandler("Known", [&](int32_t, TObjMaker&, TObjMaker*) { ++calls; });
  p.Client.Post("Nobody", 3, {1});
  p.Server.Pump();
  EXPECT_EQ(calls, 0);
  EXPECT_TRUE(p.Server.Sent.empty());
  TObjMaker post = p.Client.SentRecord(0);
  EXPECT_EQ(post.GetCell(kMsgCallId), nullptr);  // a post has no call id and no answer flag
  EXPECT_EQ(post.GetCell(kMsgAnswer), nullptr);
}

TEST(TransportPostTest, AnAnswerArrivingOutsideACallIsDroppedWithoutReply) {
  TTransportPair p;
  int calls = 0;
  p.Client.RegisterHandler("C", [&](int32_t, TObjMaker&, TObjMaker*) { ++calls; });
  p.Server.SendMessage("C", 1, {}, 3, true, {}, false);
  p.Client.Pump();
  EXPECT_EQ(calls, 0);
  EXPECT_TRUE(p.Client.Sent.empty());
}

TEST(TransportEndpointTest, NamesAreUniqueCaseSensitiveAndRemovableOnce) {
  TMemoryTransport t(false);
  t.RegisterHandler("abc", [](int32_t, TObjMaker&, TObjMaker*) {});
  EXPECT_EQ(RaisedBy([&] { t.RegisterHandler("abc", [](int32_t, TObjMaker&, TObjMaker*) {}); }).Text,
            std::string("В словаре уже имеется запись с таким именем 'abc'"_cp));
  EXPECT_NE(t.FindHandler("abc"), nullptr);
  EXPECT_EQ(t.FindHandler("ABC"), nullptr);
  t.UnregisterHandler("abc");
  EXPECT_EQ(t.FindHandler("abc"), nullptr);
  EXPECT_EQ(RaisedBy([&] { t.UnregisterHandler("abc"); }).Text,
            std::string("Запись в словаре не найдена 'abc'"_cp));
}

TEST(TransportEndpointTest, AHandlerMayUnregisterItsOwnEndpoint) {
  TTransportPair p;
  p.Server.RegisterHandler("Once", [&](int32_t, TObjMaker&, TObjMaker* reply) {
    p.Server.UnregisterHandler("Once");
    reply->SetInt(1, 1);
  });
  p.Client.Call("Once", 0, {});
  EXPECT_EQ(p.Client.GetReply().GetInt(1), 1);
  EXPECT_EQ(p.Server.FindHandler("Once"), nullptr);
}

TEST(TransportSendTest, AnUnsupportedArgumentRaisesAndNothingIsSent) {
  TTransportPair p;
  for (const bool call : {false, true}) {
    const TRaised raised = RaisedBy([&] {
      const TTransportArgs args{1, MakeIntCell(5), 2.5};
      if (call) p.Client.Call("S", 1, args);
      else p.Client.Post("S", 1, args);
    });
    EXPECT_EQ(raised.Text, std::string(kUnsupportedParamType));
  }
  EXPECT_TRUE(p.Client.Sent.empty());
  EXPECT_TRUE(p.Server.Inbox.empty());
}

TEST(TransportSendTest, AnInactiveTransportSendsNothingAndCallsDoNotWait) {
  TTransportPair p;
  p.Server.RegisterHandler("S", [](int32_t, TObjMaker&, TObjMaker* reply) { reply->SetInt(1, 9); });
  p.Client.Call("S", 0, {});
  p.Client.SetActive(false);
  p.Client.Post("S", 1, {1});
  p.Client.Call("S", 2, {MakeIntCell(4)});  // the cell is freed with the unsent message
  EXPECT_EQ(p.Client.Sent.size(), 1u);
  // The earlier call's answer never reads as this call's result: the reply is empty.
  EXPECT_EQ(p.Client.GetReply().GetFieldCount(0), 0u);
  EXPECT_EQ(p.Client.GetReply().GetInt(1), 0);
}

TEST(TransportSendTest, ACallWhoseConnectionIsGoneEndsWithAnError) {
  TMemoryTransport alone(false);  // sends into nowhere, receives nil
  EXPECT_EQ(RaisedBy([&] { alone.Call("S", 1, {}); }).Text, std::string(kCallConnectionLost));
}

// Messages the other side could send damaged; each is refused by Dispatch before a handler runs.
TEST(TransportDamagedMessageTest, DispatchRefusesDamagedMessagesWithItsOwnError) {
  PCell valid = MessageCell([](TObjMaker& m) {
    m.SetStr(1, "C");
    m.SetInt(2, 1);
  });
  PCell cut = CloneCell(valid);
  SetCellSize(cut, GetCellSize(cut) - 3);  // the root NODE's last link now points past the end
  PCell handle = CloneCell(valid);
  std::memset(GetCellData(handle), 0xFF, 4);  // root link -1: a pool handle, meaningless from outside
  FreeCell(valid);
  struct TCase {
    const char* What;
    PCell Cell;
  };
  const TCase cases[] = {
      {"not a container", MakeIntCell(5)},
      {"cut short", cut},
      {"root link a handle", handle},
      {"no receiver", MessageCell([](TObjMaker& m) { m.SetInt(2, 1); })},
      {"no command", MessageCell([](TObjMaker& m) { m.SetStr(1, "C"); })},
      {"command as text", MessageCell([](TObjMaker& m) { m.SetStr(1, "C"), m.SetStr(2, "1"); })},
      {"parameters as a number", MessageCell([](TObjMaker& m) { m.SetStr(1, "C"), m.SetInt(2, 1), m.SetInt(3, 1); })},
      {"call id as text", MessageCell([](TObjMaker& m) { m.SetStr(1, "C"), m.SetInt(2, 1), m.SetStr(4, "7"); })},
      {"answer flag as a number", MessageCell([](TObjMaker& m) { m.SetStr(1, "C"), m.SetInt(2, 1), m.SetInt(5, 1); })},
      {"short call id", MessageCell([](TObjMaker& m) {
         m.SetStr(1, "C"), m.SetInt(2, 1), m.SetCell(4, CreateCell(CELL_INT, "\1", 1));
       })},
      {"receiver without its zero", MessageCell([](TObjMaker& m) { m.SetCell(1, CreateCell(CELL_STR, "C", 1)), m.SetInt(2, 1); })},
  };
  TMemoryTransport t(true);
  int calls = 0;
  t.RegisterHandler("C", [&](int32_t, TObjMaker&, TObjMaker*) { ++calls; });
  for (const TCase& c : cases) {
    // As a received cell, and as a record owning it (whose block must then not be freed as a container).
    const std::string asCell = RaisedBy([&] { t.Dispatch(CloneCell(c.Cell)); }).Text;
    EXPECT_EQ(asCell.rfind(std::string(kDamagedMessage), 0), 0u) << c.What << ": " << asCell;
    TObjMaker request(c.Cell, true);
    const std::string asRecord = RaisedBy([&] { t.Dispatch(request); }).Text;
    EXPECT_EQ(asRecord, asCell) << c.What;
    EXPECT_EQ(request.Object(), nullptr) << c.What;
  }
  EXPECT_EQ(calls, 0);
  EXPECT_TRUE(t.Sent.empty());
}

TEST(TransportDamagedMessageTest, InACallADamagedRequestIsDroppedAndADamagedAnswerRaises) {
  TLogCapture log;
  TTransportPair p;
  bool answerDamaged = false;
  p.Server.RegisterHandler("S", [&](int32_t, TObjMaker&, TObjMaker* reply) {
    if (answerDamaged) {
      // An answer to call 2 whose error text is a number.
      p.Client.Inbox.push_back(MessageCell([](TObjMaker& m) {
        m.SetStr(1, "S"), m.SetInt(2, 0), m.SetInt(4, 2), m.SetBool(5, true), m.SetInt(6, 1);
      }));
    } else {
      // A request without a command, ahead of the answer.
      p.Client.Inbox.push_back(MessageCell([](TObjMaker& m) { m.SetStr(1, "C"); }));
    }
    reply->SetInt(1, 1);
  });
  p.Client.Call("S", 0, {});
  EXPECT_EQ(p.Client.GetReply().GetInt(1), 1);
  EXPECT_TRUE(TLogCapture::Has(kTransportChannel, kDamagedMessage));
  answerDamaged = true;
  const std::string text = RaisedBy([&] { p.Client.Call("S", 0, {}); }).Text;
  EXPECT_EQ(text.rfind(std::string(kDamagedMessage), 0), 0u) << text;
  // A block that cannot be read at all ends the call too: it may have been the answer. (A root link
  // that names a pool handle must not be followed when the block is freed.)
  PCell handleRoot = MessageCell([](TObjMaker& m) { m.SetStr(1, "C"), m.SetInt(2, 1); });
  std::memset(GetCellData(handleRoot), 0xFF, 4);
  for (PCell junk : {MakeStrCell("junk"), handleRoot}) {
    p.Server.RegisterHandler("Junk", [&](int32_t, TObjMaker&, TObjMaker*) { p.Client.Inbox.push_front(junk); });
    const std::string text = RaisedBy([&] { p.Client.Call("Junk", 0, {}); }).Text;
    EXPECT_EQ(text.rfind(std::string(kDamagedMessage), 0), 0u) << text;
    p.Server.UnregisterHandler("Junk");
  }
}

TEST(TransportDamagedMessageTest, AnErrorTextWithoutItsZeroIsADamagedAnswerNotAShorterText) {
  TTransportPair p;
  p.Server.RegisterHandler("S", [&](int32_t, TObjMaker&, TObjMaker*) {
    // The answer to call 1 whose error text "abc" lacks its terminating zero.
    p.Client.Inbox.push_back(MessageCell([](TObjMaker& m) {
      m.SetStr(1, "S"), m.SetInt(2, 0), m.SetInt(4, 1), m.SetBool(5, true), m.SetCell(6, CreateCell(CELL_STR, "abc", 3));
    }));
  });
  const std::string text = RaisedBy([&] { p.Client.Call("S", 0, {}); }).Text;
  EXPECT_EQ(text.rfind(std::string(kDamagedMessage), 0), 0u) << text;
  EXPECT_NE(text, "ab");
}

TEST(TransportConnectionTest, AConnectionTalksToItsTwinAndUnregistersWhenFreed) {
  TTransportPair p;
  std::vector<int32_t> heard;
  p.Server.RegisterHandler("SrvX", [&](int32_t command, TObjMaker& request, TObjMaker* reply) {
    heard.push_back(command);
    if (reply) reply->SetInt(1, request.GetInt(1) * 2);
  });
  {
    TTransportConnection conn(&p.Client, "ClX", "SrvX", [](int32_t, TObjMaker&, TObjMaker*) {});
    EXPECT_NE(p.Client.FindHandler("ClX"), nullptr);
    EXPECT_EQ(conn.Call(5, {21}).GetInt(1), 42);
    EXPECT_EQ(conn.CallCommand(6).GetInt(1), 0);
    conn.PostCommand(7);
    conn.Post(8, {1});
    p.Server.Pump();
  }
  EXPECT_EQ(heard, (std::vector<int32_t>{5, 6, 7, 8}));
  EXPECT_EQ(p.Client.FindHandler("ClX"), nullptr);
}

// Loop-back names are handles: unique among live objects even where addresses share their low 32
// bits, kept while in use, free again after the last use.
TEST(TransportConnectionTest, LoopBackNamesAreHandlesInEightUpperCaseHexDigits) {
  const auto* low = reinterpret_cast<const void*>(uintptr_t{0x7f001234abcdULL});
  const auto* high = reinterpret_cast<const void*>(uintptr_t{0x8f001234abcdULL});
  EXPECT_EQ(LoopBackEndpointName(low), "00000000");  // no handle: a name nobody registers
  const uint32_t a = AcquireLoopBackHandle(low);
  const uint32_t b = AcquireLoopBackHandle(high);
  EXPECT_NE(a, 0u);
  EXPECT_NE(a, b);
  EXPECT_EQ(AcquireLoopBackHandle(low), a);  // a second use keeps the handle
  char text[9];
  std::snprintf(text, sizeof text, "%08X", a);
  EXPECT_EQ(LoopBackEndpointName(low), text);
  ReleaseLoopBackHandle(low);
  EXPECT_EQ(FindLoopBackHandle(low), a);
  ReleaseLoopBackHandle(low);
  ReleaseLoopBackHandle(high);
  EXPECT_EQ(FindLoopBackHandle(low), 0u);
  EXPECT_EQ(FindLoopBackHandle(high), 0u);

  TMemoryTransport t(false);
  int object = 0;
  auto conn = TTransportConnection::CreateLoopBack(&t, [](int32_t, TObjMaker&, TObjMaker*) {}, &object);
  EXPECT_EQ(conn->LocalName(), LoopBackEndpointName(&object));
  EXPECT_NE(conn->LocalName(), "00000000");
  EXPECT_EQ(conn->RemoteName(), conn->LocalName());
  EXPECT_NE(t.FindHandler(conn->LocalName()), nullptr);
  conn.reset();
  EXPECT_EQ(FindLoopBackHandle(&object), 0u);
}

// The message record as it travels (doc/message_record.md): compact containers of type 100.
TEST(TransportMessageBytesTest, APostACallAndAnErrorAnswerArePinnedByteForByte) {
  TTransportPair p;
  p.Server.RegisterHandler("DS", [](int32_t, TObjMaker&, TObjMaker*) { throw EKxException(std::string("Нет"_cp), true); });
  p.Client.Post("DS", 3, {7});
  p.Server.Pump();
  EXPECT_EQ(MessageHex(p.Client.Sent[0].get()),
            "3b 00 00 64 0c 00 00 00 04 00 00 00 "  // 59 bytes, type 100; root at 12; no header data
            "10 00 00 fe 1c 00 00 00 23 00 00 00 2b 00 00 00 "  // root NODE of 3 slots -> 28, 35, 43
            "07 00 00 08 44 53 00 "                             // 1 STR "DS"
            "08 00 00 06 03 00 00 00 "                          // 2 INT 3: the command
            "08 00 00 fe 33 00 00 00 "                          // 3 parameter record of one field -> 51
            "08 00 00 06 07 00 00 00");                         //   its field 1: INT 7
  RaisedBy([&] { p.Client.Call("DS", 4, {}); });
  EXPECT_EQ(MessageHex(p.Client.Sent[1].get()),
            "47 00 00 64 0c 00 00 00 04 00 00 00 "                          // 71 bytes
            "18 00 00 fe 24 00 00 00 2b 00 00 00 33 00 00 00 37 00 00 00 "  // root NODE of 5 slots
            "3f 00 00 00 "
            "07 00 00 08 44 53 00 "    // 1 STR "DS"
            "08 00 00 06 04 00 00 00 "  // 2 INT 4
            "04 00 00 fe "              // 3 empty parameter record: a NODE of no slots
            "08 00 00 06 01 00 00 00 "  // 4 call id 1
            "08 00 00 05 00 00 00 00");  // 5 BOOL false: a call
  EXPECT_EQ(MessageHex(p.Server.Sent[0].get()),
            "5f 00 00 64 0c 00 00 00 04 00 00 00 "  // 95 bytes
            "20 00 00 fe 2c 00 00 00 33 00 00 00 3b 00 00 00 3f 00 00 00 "  // root NODE of 7 slots
            "47 00 00 00 4f 00 00 00 57 00 00 00 "
            "07 00 00 08 44 53 00 "     // 1 the handling endpoint "DS"
            "08 00 00 06 04 00 00 00 "  // 2 the request's command
            "04 00 00 fe "              // 3 the (empty) reply record
            "08 00 00 06 01 00 00 00 "  // 4 call id 1
            "08 00 00 05 ff ff ff ff "  // 5 BOOL true: an answer
            "08 00 00 08 cd e5 f2 00 "  // 6 STR "Нет" (Windows-1251)
            "08 00 00 05 ff ff ff ff");  // 7 BOOL true: quiet
}

}  // namespace
}  // namespace kx
