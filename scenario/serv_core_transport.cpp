/*
 * Carries one client connection over a TTransportClient. Serve loops on ReceiveCell and hands each
 * cell to Dispatch; ReceiveIdentification reads through the same ReceiveCell, so it has to run
 * before Serve to see the first frame. LimitUntilLogin and LoggedIn change the client's frame
 * limits together with the beforeLogin_ flag.
 */
#include "scenario/serv_core_transport.h"

#include "foundation/sys_log.h"
#include "scenario/core_transport.h"

namespace kx {

namespace {
const TSysLog& ServLog() {
  static const TSysLog log(std::string{kTransportChannel});
  return log;
}
}  // namespace

TServCoreTransport::TServCoreTransport(platform::TComponent* owner) : TCustomTransport(owner) { SetAnswerErrors(true); }

TServCoreTransport::~TServCoreTransport() = default;

void TServCoreTransport::Attach(platform::TSocket connected) {
  client_.Attach(connected);
  client_.SetNoDelay(true);
}

void TServCoreTransport::LimitUntilLogin(TFrameBudget* budget) {
  client_.SetFrameLimits(kFrameLimitBeforeLogin, budget);
  beforeLogin_ = true;
}

void TServCoreTransport::LoggedIn() {
  client_.SetFrameLimits(kMaxCellSize, nullptr);
  beforeLogin_ = false;
}

void TServCoreTransport::SendCell(PCell& cell, uint32_t /*callId*/) { client_.SendCell(cell); }

PCell TServCoreTransport::ReceiveCell() {
  if (!client_.IsConnected()) return nullptr;
  try {
    return client_.ReceiveCell();
  } catch (const EKxException&) {
    if (!client_.IsConnected()) return nullptr;  // closed by another thread meanwhile
    throw;
  }
}

bool TServCoreTransport::ReceiveIdentification() {
  const TCellPtr first(ReceiveCell());
  if (!first || GetCellType(first.get()) != CELL_STR) return false;
  const uint32_t size = GetCellDataSize(first.get());
  // The text with its terminating zero, nothing else.
  const std::string expected(kClientIdentification);
  // For the text "client" the size must be 6 + 1 = 7. Both views carry explicit lengths, so the
  // terminating zero is compared too and a longer cell that merely begins with the text is
  // refused.
  return size == expected.size() + 1 &&
         std::string_view(reinterpret_cast<const char*>(GetCellData(first.get())), size) ==
             std::string_view(expected.c_str(), expected.size() + 1);
}

void TServCoreTransport::Serve() {
  while (client_.IsConnected()) {
    PCell cell = nullptr;
    try {
      cell = ReceiveCell();
    } catch (const std::exception& e) {
      // The stream cannot be followed after a failed read.
      ServLog().Write(e.what());
      client_.Disconnect();
    }
    // A null cell follows a closed connection or a failed read; going back to the loop condition
    // lets IsConnected decide whether serving ends.
    if (!cell) continue;
    try {
      Dispatch(cell);
    } catch (const std::exception& e) {
      ServLog().Write(e.what());
    }
  }
}

}  // namespace kx
