#pragma once
// TDistributedMaker: a numbered-field record kept identical on both sides of a message transport
// (scenario/transport.h). Each side registers its record as an endpoint (the local name) and posts every
// real local change to its twin (the remote name); the twin writes the change into its copy without
// sending it back. Changes made between BeginUpdate and the root's outermost EndUpdate travel as one
// batch. doc/message_record.md gives the two commands:
//   1  field 1 ROUTE of the changed field from the record's root; field 2 its new cell (absent: cleared)
//   2  field 1 an object cell holding, at the same routes, the cells changed during an update (an empty
//      type-11 cell marks a cleared field)
// Any other command raises "Неизвестная команда".
//
// A record made with CreateSub over a distributed record views one of its sub-records: it sends through
// its root (the parent) and the root reports the twin's changes below that sub-record on it.
// Without a transport or a local name the record is an ordinary local record.
//
// Incoming commands come off the network: their cells are checked before anything is applied, and a
// damaged command raises "Повреждено сообщение распределенной записи: ..." and changes nothing.
//
// The owner keeps the transport alive longer than the record. User-interface thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "objmodel/om_addresses.h"
#include "objmodel/signals.h"
#include "scenario/transport.h"

namespace kx {

inline constexpr std::string_view kUnknownCommand = "Неизвестная команда"_cp;
inline constexpr std::string_view kDamagedRecordMessage = "Повреждено сообщение распределенной записи: "_cp;
// The empty cell that marks a cleared field in a batch.
inline constexpr uint8_t kClearedFieldCellType = 11;
// Commands between twins.
inline constexpr int32_t kRecordChangeCommand = 1;
inline constexpr int32_t kRecordBatchCommand = 2;
// Deepest route a twin's command may name. Records kept this way are a few levels deep; the cap keeps
// the cost of applying a batch (a walk from the root for every cell) linear in the batch's size.
inline constexpr uint32_t kMaxDistributedDepth = 64;

class TDistributedMaker : public TObjAddrMaker {
 public:
  using TFieldChangedEvent = std::function<void(TDistributedMaker& sender, TConstRoute route)>;
  using TPeerChangedEvent = std::function<void(TDistributedMaker& sender)>;

  // An empty record of its own (owned container) and the changed signal.
  TDistributedMaker();
  // A view of the sub-record at the source's current route followed by A (or B); see AttachSub.
  TDistributedMaker(CreateSubTag, TObjMaker* source, uint32_t a, uint32_t b);
  // Frees the signal, unregisters the endpoint, leaves the parent, drops the pending batch and
  // detaches every child (each then views nothing and has no parent).
  ~TDistributedMaker() override;

  // Stores the cell; when it differs from the cell it replaces (bytes or size; nothing equals nothing)
  // the field is sent. Address setters (SetAddr) end here too, so an address set again is not sent.
  void PutCell(uint32_t field, PCell cell) override;
  // Clears field N of the current sub-record through PutCell, so the twin clears it too. (The record's
  // DeleteField changes the local copy only.)
  void ClearField(uint32_t field);
  // After attaching, the parent is the root distributed record above the source (nil when the source
  // is no distributed record), and this record is listed among its children.
  void AttachSub(TObjMaker* source, uint32_t a, uint32_t b) override;
  // Detaches and leaves the parent.
  void Detach() override;
  // Raises OnPeerChanged with this record.
  virtual void PeerChanged();
  // Sends field N of the current sub-record: posted as command 1, or kept in the root's pending batch
  // while the root is in an update. Nothing is sent when the root has no transport.
  virtual void SendField(uint32_t field);

  // When different: unregisters the old name and registers the handler under the new one (when a
  // transport is set).
  void SetLocalName(std::string_view name);
  const std::string& LocalName() const { return localName_; }
  // When different: unregisters from the old transport and registers on the new one (when a local name
  // is set).
  void SetTransport(TCustomTransport* transport);
  TCustomTransport* Transport() const { return transport_; }
  // The twin's endpoint name, set by the owner before the first change.
  void SetRemoteName(std::string_view name) { remoteName_ = name; }
  const std::string& RemoteName() const { return remoteName_; }

  // Nested; a sub-record's record counts on itself and on its root. The pending batch is posted when
  // a record's count drops to 0 (only the root keeps one). EndUpdate answers the root; an end without
  // its begin changes nothing. Owners pair the two so the end runs on every path, failures included.
  void BeginUpdate();
  TDistributedMaker* EndUpdate();
  int32_t UpdateCount() const { return updateCount_; }

  // The first field 1..n of the current sub-record that holds nothing, or n + 1.
  uint32_t FirstFreeField() const;

  // Sent with the route (a TConstRoute as the parameter) of every field the twin changed.
  TSignal* Changed() const { return changed_.get(); }
  TDistributedMaker* Parent() const { return parent_; }
  const std::vector<TDistributedMaker*>& Children() const { return children_; }

  TFieldChangedEvent OnFieldChanged;
  TPeerChangedEvent OnPeerChanged;

  // The endpoint's handler: applies command 1 or 2 from the twin (posts only; reply unused).
  void HandleMessage(int32_t command, TObjMaker& request, TObjMaker* reply);

 private:
  void Register();
  void Unregister();
  void LeaveParent();
  void FlushBatch();
  void ApplyChange(TObjMaker& params);
  void ApplyBatch(TObjMaker& params);
  // Stores the sub-record at the message's NODE at the given route of this record (cleared first).
  void StoreSubRecord(const TCell* container, const TCell* node, TConstRoute route);
  void ReportChange(TConstRoute route);
  void ReportHere(TConstRoute route);
  void NotifyPeerChanged();

  TCustomTransport* transport_ = nullptr;
  std::string localName_;
  std::string remoteName_;
  std::unique_ptr<TSignal> changed_;
  TDistributedMaker* parent_ = nullptr;
  std::vector<TDistributedMaker*> children_;
  int32_t updateCount_ = 0;
  PCell batch_ = nullptr;  // owned container
  bool peerChangedMark_ = false;
  bool registered_ = false;  // the handler is registered under localName_ on transport_ (a refused
                             // registration leaves the name to its holder)
};

}  // namespace kx
