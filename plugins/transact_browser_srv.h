#pragma once
// TTransactBrowserSrvPlugin (unit "DP_TransactBrowserSrv", a TCoreNetworkServerPlugin): the server half of the transaction browser,
// endpoint "TransactBrowserSrv" answering "TransactBrowserCl" (numbered-field records):
//   command 1  no fields                        -> 1 INT the number of the last journaled transaction
//   command 2  1 INT number, 2 BOOL detailed    -> 1 the rendered record, absent when there is none:
//              entries 1..k, each {1 FLOAT time, 2 STR user name, 3 STR one action line}
// Rendering reads the journal through the engine's object service and the current data through value
// views, in a read session of the calling thread closed on every exit.
//
// Decisions where the rules leave room:
//   - short lines of a path longer than one step resolve each later step in the value type of the step
//     before it; a step that cannot be resolved shows "?";
//   - TActionClearPath (a descendant of TActionRecalcPath) shows its class name, not a "RecalcPath:" line.
//
// Safety: the answers carry journal lines and user names, so both commands are served only for a
// session whose user kind is 2 (designer) or 3; any other caller, or a call without a server session,
// is refused with kTBNotAllowed / kTBNoSession (raised: the transport answers the error).
// Bad input: a journal record that is not sound raises its error; a missing or mistyped field 1 of
// command 2 raises kTBBadRequest.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/obj_container.h"
#include "foundation/text.h"
#include "scenario/server_application.h"

namespace kx {

// What the list shows for the value of a user's password attribute.
inline constexpr std::string_view kHiddenPasswordText = "***";

class TObjMaker;
class TOMDataAction;
class TStructValEx;
class TTransactionEngine;
class TAtomDataAddr;
class TAtomPath;
class TAttr;
class TType;

inline constexpr std::string_view kTransactBrowserSrvEndpoint = "TransactBrowserSrv";
inline constexpr std::string_view kTransactBrowserClEndpoint = "TransactBrowserCl";
inline constexpr int32_t kTBLastNumber = 1;
inline constexpr int32_t kTBTransaction = 2;
inline constexpr std::string_view kTBSystemUser = "system";
// Our own.
inline constexpr std::string_view kTBNotAllowed = "Просмотр транзакций разрешен только разработчику и администратору"_cp;
inline constexpr std::string_view kTBNoSession = "Просмотр транзакций: нет сеанса сервера"_cp;
inline constexpr std::string_view kTBBadRequest = "Просмотр транзакций: неверный номер транзакции в запросе"_cp;

// One rendered line.
struct TRenderedLine {
  double Time = 0;
  std::string User;
  std::string Line;
};

// The renderer over one engine; the cached view lives only during one RenderTransaction.
class TTransactionRenderer {
 public:
  explicit TTransactionRenderer(TTransactionEngine& engine, uint32_t userIDO = 0);
  ~TTransactionRenderer();

  uint32_t LastNumber();
  // False when the journal has no record of the number.
  bool Render(uint32_t number, bool detailed, std::vector<TRenderedLine>& lines);
  // The compacted record of command 2's field 1; none when there is no record.
  PCell RenderTransaction(uint32_t number, bool detailed);

 private:
  std::string DetailedLine(TOMDataAction& action);
  std::string ShortLine(TOMDataAction& action);
  TStructValEx& PositionView(const TAtomDataAddr& address);
  std::string Caption(const TAtomDataAddr& address);
  std::string TypeName(int32_t idt);
  std::string ValueText(TAttr& attr, const TAtomPath& path, const std::string& bytes, bool withCaption);
  std::string PathText(TType* start, const TAtomPath& path);
  // "Attr=%s, Type=%s, Name=%s, " parts and the object address text of the owner of the path's last step.
  struct TOwnerTexts {
    std::string Attr, Type, Name, Address;
    TAttr* Attribute = nullptr;
  };
  TOwnerTexts OwnerTexts(const TAtomDataAddr& start, const TAtomPath& path);
  const TAtomDataAddr& RequireCurrent() const;

  TTransactionEngine& engine_;
  uint32_t userIDO_;
  std::unique_ptr<TStructValEx> view_;
  std::unique_ptr<TAtomDataAddr> viewAddress_;
  std::unique_ptr<TAtomDataAddr> current_;
};

// Who sends a command.
struct TTBRequester {
  bool HasSession = false;
  uint32_t UserIDO = 0;
  int32_t UserKind = 0;
};

// The server half of one command (see the header comment); another command does nothing.
void ServeTransactBrowserCommand(TTransactionEngine* engine, const TTBRequester& requester, int32_t command,
                                 const TObjMaker& request, TObjMaker* reply);

class TTransactBrowserSrvPlugin : public TCoreNetworkServerPlugin {
  KX_CLASS(TTransactBrowserSrvPlugin, TCoreNetworkServerPlugin)
 public:
  explicit TTransactBrowserSrvPlugin(platform::TComponent* owner);
  void HandleMessage(int32_t command, TObjMaker& request, TObjMaker* reply) override;
  // The engine served: the one set here (tests), else the data starter's.
  void SetEngine(TTransactionEngine* engine) { engine_ = engine; }

 private:
  TTransactionEngine* engine_ = nullptr;
};

void RegisterTransactBrowserSrv();

}  // namespace kx
