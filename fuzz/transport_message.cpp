// A message cell as it arrives from the other side of a transport, taken two ways: handed to Dispatch
// outside a call (endpoints "DS", a plain handler, and "M", a distributed record), and received while a
// call waits, ahead of that call's real answer. A message that checks whole is handled: a call gets
// exactly one answer, itself a sound message with the request's id; anything else is refused with the
// transport's own error and answers nothing. The call either completes or raises an EKxException, never
// waits on a stray answer, and keeps no answer queued. The record stays a sound container.
#include <cstdint>
#include <deque>

#include "foundation/obj_container.h"
#include "fuzz/fuzz_support.h"
#include "scenario/distributed_maker.h"
#include "scenario/transport.h"

using namespace kx;

namespace {

// Cells go out into a list and come in from a prepared queue.
class TFuzzTransport : public TCustomTransport {
 public:
  TFuzzTransport() : TCustomTransport(nullptr) {
    SetAnswerErrors(true);
    RegisterHandler("DS", [](int32_t command, TObjMaker& request, TObjMaker* reply) {
      const std::string text = request.GetStr(2);  // may raise for a field of another type
      if (reply) {
        reply->SetInt(1, command);
        reply->SetStr(2, text);
      }
    });
    Record.SetTransport(this);
    Record.SetLocalName("M");
    Record.SetRemoteName("R");
    Record.SetInt(1, 1);
    Record.Enter(2);
    Record.SetStr(1, "a");
    Record.Leave();
    Sent.clear();
  }
  ~TFuzzTransport() override {
    for (PCell c : Incoming) FreeCell(c);
  }
  void SendCell(PCell& cell, uint32_t) override {
    Sent.emplace_back(cell);
    cell = nullptr;
  }
  PCell ReceiveCell() override {
    if (Incoming.empty()) return nullptr;
    PCell c = Incoming.front();
    Incoming.pop_front();
    return c;
  }

  TDistributedMaker Record;
  std::deque<PCell> Incoming;
  std::vector<TCellPtr> Sent;
};

bool Accepted(const TCell* cell) {
  try {
    CheckMessageCell(cell);
    return true;
  } catch (const EKxException&) {
    return false;
  }
}

void CheckRecordSound(const TDistributedMaker& record) {
  TCellPtr copy(CompactObjectCopy(record.Object()));
  CheckObjectBlock(copy.get(), GetCellSize(copy.get()));
}

void DispatchPath(const TCell* cell) {
  TFuzzTransport t;
  const bool accepted = Accepted(cell);
  uint32_t id = 0;
  bool answer = false;
  if (accepted) {
    TObjMaker view(CloneCell(cell), true);
    id = view.GetCardinal(kMsgCallId);
    answer = view.GetBool(kMsgAnswer);
  }
  try {
    t.Dispatch(CloneCell(cell));
  } catch (const EKxException&) {
    KX_FUZZ_CHECK(!accepted || (id == 0 && !answer));  // a post's handler error reaches the dispatcher
  }
  if (!accepted || answer || id == 0) {
    KX_FUZZ_CHECK(t.Sent.empty());
  } else {
    KX_FUZZ_CHECK(t.Sent.size() == 1);
    KX_FUZZ_CHECK(Accepted(t.Sent[0].get()));
    TObjMaker reply(CloneCell(t.Sent[0].get()), true);
    KX_FUZZ_CHECK(reply.GetCardinal(kMsgCallId) == id && reply.GetBool(kMsgAnswer));
    KX_FUZZ_CHECK(t.LastCallId() >= id);
  }
  CheckRecordSound(t.Record);
}

void CallPath(const TCell* cell) {
  TFuzzTransport t;
  t.Incoming.push_back(CloneCell(cell));
  TObjMaker answer;  // the real answer to call 1
  answer.SetStr(kMsgReceiver, "S");
  answer.SetInt(kMsgCommand, 0);
  answer.Enter(kMsgParams);
  answer.SetInt(1, 5);
  answer.Leave();
  answer.SetCardinal(kMsgCallId, 1);
  answer.SetBool(kMsgAnswer, true);
  t.Incoming.push_back(answer.ExtractObject(true));
  bool answersTheCall = false;
  if (Accepted(cell)) {
    TObjMaker view(CloneCell(cell), true);
    answersTheCall = view.GetBool(kMsgAnswer) && view.GetCardinal(kMsgCallId) == 1;
  }
  try {
    t.Call("S", 0, {});
    if (answersTheCall)
      KX_FUZZ_CHECK(t.Incoming.size() == 1);  // completed by the fuzz cell
    else
      KX_FUZZ_CHECK(t.Incoming.empty() && t.GetReply().GetInt(1) == 5);  // by the real answer
  } catch (const EKxException&) {
    // An error answer, or a message that could have been the answer and cannot be read.
  }
  KX_FUZZ_CHECK(t.FindQueuedResult(1) < 0);
  CheckRecordSound(t.Record);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const TCellPtr cell = fuzz::CellFromInput(data, size);
  if (!cell) return 0;
  DispatchPath(cell.get());
  CallPath(cell.get());
  return 0;
}
