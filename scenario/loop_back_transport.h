#pragma once
// TLoobBackTransport (the class name is spelled so): an in-process transport whose endpoints are
// objects. Every message is posted to the user-interface thread as window message 1035 and dispatched
// when the loop gets to it, so work posted here runs after the message being handled, in the order
// posted. It carries posts only (no call waits on it: it has no receive side).
//
// An object's endpoint name is its loop-back handle in eight upper-case hexadecimal digits
// (LoopBackEndpointName, scenario/transport.h): registering an endpoint gives the object a handle
// unique among live objects, unregistering gives it back. A message to an object that has no endpoint
// (any more) reaches nobody.
//
// Window messages go to the application's queue with no window; wParam is a key into the transport's
// table of posted cells. Until the client application routes them, the transport takes its messages
// from the application's message hook (TAppMessageHook). UI thread only.
#include <cstdint>
#include <set>
#include <string>

#include "platform/ui/application.h"
#include "scenario/app_message_hook.h"
#include "scenario/posted_cells.h"
#include "scenario/transport.h"

namespace kx {

inline constexpr uint32_t WM_KX_LOOP_BACK = platform::WM_USER + 11;  // 1035

class TLoobBackTransport : public TCustomTransport {
  KX_CLASS(TLoobBackTransport, TCustomTransport)

 public:
  explicit TLoobBackTransport(platform::TComponent* owner);
  // Gives back the handles of objects still registered; messages never handled are freed.
  ~TLoobBackTransport() override;

  // The object's endpoint name ("00000000" when it has no endpoint).
  static std::string EndpointName(const void* object);
  // Registers the handler under the object's name (raises when the object has one here already).
  void RegisterEndpoint(const void* object, TTransportHandler handler);
  // Removes it (raises "Запись в словаре не найдена '%s'" when the object has none here).
  void UnregisterEndpoint(const void* object);
  // A one-way message to the object's endpoint, delivered later on the user-interface thread.
  void PostTo(const void* object, int32_t command, const TTransportArgs& args);

  // Posts message 1035 with the cell (taken over).
  void SendCell(PCell& cell, uint32_t callId) override;
  // Message 1035 of this transport: dispatches the cell and frees it (also when the handler raises:
  // the exception goes on into the message loop). Answers whether the message was this transport's.
  bool HandleWindowMessage(platform::TMsg& msg);
  // The client application routes the transport's messages (HandleWindowMessage): the transport stops
  // taking them from the application's message hook.
  void DetachMessageHook() { hook_.Detach(); }

 private:
  std::set<const void*> registered_;
  TPostedCells posted_;
  TAppMessageHook hook_;
};

}  // namespace kx
