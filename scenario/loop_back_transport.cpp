/*
 * Turns a post to an object into a queued window message and later into a handler call. SendCell
 * parks the cell in a table and posts its key; HandleWindowMessage takes the cell out by that key
 * and dispatches it. The set of registered objects records which handles this transport still has
 * to give back.
 */
#include "scenario/loop_back_transport.h"

#include "foundation/errors.h"
#include "foundation/sys_log.h"

namespace kx {

TLoobBackTransport::TLoobBackTransport(platform::TComponent* owner)
    : TCustomTransport(owner), hook_([this](platform::TMsg& msg) { return msg.hwnd == 0 && HandleWindowMessage(msg); }) {}

TLoobBackTransport::~TLoobBackTransport() {
  for (const void* object : registered_) ReleaseLoopBackHandle(object);
}

std::string TLoobBackTransport::EndpointName(const void* object) { return LoopBackEndpointName(object); }

void TLoobBackTransport::RegisterEndpoint(const void* object, TTransportHandler handler) {
  if (registered_.contains(object))
    RaiseKxErrorFmt("В словаре уже имеется запись с таким именем '%s'"_cp, {EndpointName(object)});
  // The endpoint name is made from the handle, so the handle must exist before the name is used to
  // register.
  AcquireLoopBackHandle(object);
  try {
    RegisterHandler(EndpointName(object), std::move(handler));
    registered_.insert(object);
  } catch (...) {
    ReleaseLoopBackHandle(object);
    throw;
  }
}

void TLoobBackTransport::UnregisterEndpoint(const void* object) {
  UnregisterHandler(EndpointName(object));
  // Released last because the name above needs the handle; if UnregisterHandler raises, the handle
  // is kept.
  if (registered_.erase(object) > 0) ReleaseLoopBackHandle(object);
}

void TLoobBackTransport::PostTo(const void* object, int32_t command, const TTransportArgs& args) {
  Post(EndpointName(object), command, args);
}

void TLoobBackTransport::SendCell(PCell& cell, uint32_t /*callId*/) {
  platform::TApplication* application = hook_.Application();
  if (!application) {
    TSysLog::WriteTo(kTransportChannel, "Нет очереди сообщений: сообщение отброшено"_cp);
    return;  // the caller frees the cell
  }
  PCell posted = cell;
  // The null tells the caller that the cell was taken over and is no longer its to free.
  cell = nullptr;
  application->PostMessage(0, WM_KX_LOOP_BACK, posted_.Add(posted), 0);
}

bool TLoobBackTransport::HandleWindowMessage(platform::TMsg& msg) {
  if (msg.message != WM_KX_LOOP_BACK) return false;
  PCell cell = nullptr;
  // A key missing from this table is answered with false, leaving the message unhandled here.
  if (!posted_.Take(msg.wParam, cell)) return false;
  if (cell) Dispatch(cell);
  return true;
}

}  // namespace kx
