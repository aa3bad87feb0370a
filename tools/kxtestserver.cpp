// kxtestserver: a stand-in for the application server, for tests and benchmarks (it does not ship).
// It listens on 127.0.0.1 only and prints "listening on 127.0.0.1:PORT" (the port it took) as the first
// line of its standard output.
// Every connection must open with the STR cell "client"; one that opens with anything else is dropped.
// Then, by mode:
//
//   endpoints (default): the connection is served through the server-side transport (TServCoreTransport)
//     with these endpoints (parameters are the fields of the parameter record):
//       "Echo"       any command: answers its parameter record as it came.
//       "Fail"       raises EKxException with the text of parameter 1; command 2 raises it quiet.
//       "CallBack"   calls the client's endpoint (1) with command (2) and parameter (3), then answers the
//                    client's reply as it came.
//       "PostFirst"  posts command (2) with parameter (3) to the client's endpoint (1), then answers 70.
//       "Posts"      posts commands 1..N (2) to the client's endpoint (1), each with its number as
//                    parameter 1, then answers N (a call) or nothing (a post).
//       "Hold"       a call that is never answered until a post to "Release" arrives; that post answers
//                    every held call (an empty reply) and then posts command 1 to the client's
//                    endpoint (1).
//       "SrvApp"     the application server's own endpoint, as far as the client application needs it:
//                    command 3 answers the server's time: with --srvapp-time DAYS field 1 is an 8-byte
//                    little-endian double of days since 30.12.1899, with --srvapp-time short a 4-byte
//                    field, otherwise (or "none") nothing. Command 2 (an error report, parameter 1 the
//                    report's record cell) writes that cell whole to the file of --srvapp-reports (the
//                    last report replaces the one before; nothing without the option).
//       "SrvTwin"    the distributed record twin of the client's "ClTwin" (scenario/distributed_maker.h).
//       "SrvDSGroup" with --ds-store FOLDER: the server data-source group (scenario/ds_commands.h) of the
//                    connection over the personal store of the scenario tests' stored model in FOLDER
//                    (scenario/tests/rvs_model.h; the test made it), with a seance of its own; its
//                    data sources build their selections over that store. "TDirectSelectionPlugin"
//                    command 1 answers a direct-selection request in the same seance.
//       "TwinControl" command 1: answers the twin's record (1, an object cell), what it reported (2, one
//                    record a report: route text (1) and the record as it stood (2)), the messages it
//                    received (3) and how often its peer-changed event ran (4).
//                    command 2: changes the twin, which posts to the client: parameter 1 true makes one
//                    batch of all; each further parameter is a record of a ROUTE (1) and the new cell (2,
//                    absent: the field is cleared).
//   frame-echo:     sends every frame back as it came.
//   keep-alive:     sends only keep-alive frames (about every 10 ms) and drops whatever arrives.
//   close-in-frame: after the first frame sends half a frame and closes the connection.
//   bad-header:     after the first frame sends a header that is no cell header.
//   no-answer:      reads every frame and never answers.
//
// Application server (--dir FOLDER, doc/app_server_wire.md): the working folder becomes FOLDER, the
// libraries start as the program's do, --init first builds a small application there
// (tools/kx_app_builder.h), the data starter starts in server mode (writing "MetaClient.xml" under
// "Client\Update\meta"), and every connection gets a server application (scenario/server_application.h)
// with the login plugin's server half, "SrvApp" and, after login command 3, its own session
// ("SrvSession", "SrvGlobalVars", "SrvDSGroup" and the data sources). One dispatch thread runs them all
// (tools/kx_app_server.h). Fault switches for the client's failure paths: --stamp N (another build
// stamp in command 2's answer, 0: none), --ido-zero (command 2 answers IDO 0), --meta-incompatible
// (command 9 answers false), --close-after N (a connection is closed after N messages). Fixture switch:
// --user-desktops NAME=LIST writes the user's desktop list into the store before the server listens.
// --client-dir D makes a client folder for this server and port once it listens (MakeClientFolder).
//
// SIGTERM (or SIGINT) ends it: the connections are closed and their threads joined, exit code 0. With
// --end-with-input it also ends when its standard input reaches its end (a parent that started it with
// a pipe has gone).
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <stdexcept>
#include <string_view>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "foundation/cells.h"
#include "foundation/conversion.h"
#include "foundation/errors.h"
#include "foundation/obj_container.h"
#include "objmodel/om_addresses.h"
#include "platform/byte_order.h"
#include "platform/net_socket.h"
#include "platform/pipes.h"
#include "platform/stop_request.h"
#include "scenario/distributed_maker.h"
#include "scenario/serv_core_transport.h"
#include "values/typed_values.h"
#ifdef KX_TESTSERVER_DS
#include "engine/tests/engine_equalities.h"
#include "foundation/class_registry.h"
#include "objmodel/om_entities.h"
#include "scenario/cl_data_source.h"
#include "scenario/ds_commands.h"
#include "scenario/om_value.h"
#include "dataparts/list_reader.h"
#include "scenario/sc_seance.h"
#include "scenario/srv_data_source.h"
#include "scenario/tests/rvs_model.h"
#include "app/startup.h"
#include "engine/data_starter.h"
#include "engine/om_users.h"
#include "scenario/app_login_plugin.h"
#include "scenario/server_application.h"
#include "app/starter_app.h"
#include "foundation/file_services.h"
#include "foundation/global_settings.h"
#include "platform/dir.h"
#include "platform/file_io.h"
#include "plugins/update_list.h"
#include "plugins/update_server.h"
#include "scenario/transport.h"
#include "tools/kx_app_builder.h"
#include "tools/kx_app_server.h"
#endif

namespace {

using namespace kx;

constexpr const char* kUsage =
    "usage: kxtestserver [--port N] [--mode endpoints|frame-echo|keep-alive|close-in-frame|bad-header|no-answer]\n"
    "                    [--end-with-input] [--srvapp-time DAYS|short|none] [--srvapp-reports FILE]\n"
    "                    [--ds-store FOLDER]\n"
    "       kxtestserver --dir FOLDER [--init] [--client-dir D] [--update-key KEYFILE] [--port N]\n"
    "                    [--end-with-input] [--stamp N]\n"
    "                    [--ido-zero] [--meta-incompatible] [--close-after N] [--user-desktops NAME=LIST]\n"
    "A test stand-in for the application server. Listens on 127.0.0.1 only, at port N (0, the default:\n"
    "a free one), and prints \"listening on 127.0.0.1:PORT\" as the first line of standard output. A\n"
    "connection must open with the STR cell \"client\". Modes:\n"
    "  endpoints       test endpoints through the server-side transport (Echo, Fail, CallBack, PostFirst,\n"
    "                  Posts, Hold and Release, the distributed record twin SrvTwin and TwinControl, and\n"
    "                  SrvApp: command 3 answers the time of --srvapp-time (days since 30.12.1899 as an\n"
    "                  8-byte double, \"short\" a 4-byte field, \"none\" nothing); command 2 writes its\n"
    "                  report cell to the file of --srvapp-reports; with --ds-store the data-source\n"
    "                  group SrvDSGroup over the scenario tests' stored model in FOLDER)\n"
    "  frame-echo      every frame sent back as it came\n"
    "  keep-alive      only keep-alive frames\n"
    "  close-in-frame  half a frame after the first one received, then the connection closes\n"
    "  bad-header      a header that is no cell header after the first frame received\n"
    "  no-answer       frames read and never answered\n"
    "With --dir it is a loopback application server over the application in FOLDER (its working\n"
    "folder): the data starter in server mode, per connection the login endpoint TAppLoginPlugin\n"
    "(commands 2, 3, 7, 8, 9), SrvApp and, after login, a session of its own (doc/app_server_wire.md).\n"
    "  --init               first builds the application in FOLDER: the server key login.key (owner\n"
    "                       only), a store with the class Товар and the users clerk (clerk-pass) and\n"
    "                       Кладовщик (склад-2) beside the built-in ones\n"
    "  --client-dir D       once it listens, makes the client folder D for this server and port (the\n"
    "                       forms, the client's metadata and kestrovane.ini) and prints the command that\n"
    "                       starts the program there\n"
    "  --update-key KEYFILE publishes the client's files signed: the forms go to Client\\Update beside the\n"
    "                       client's metadata, and the folders are signed with the private key KEYFILE\n"
    "                       (made with KEYFILE.pub when missing); every connection gets the file\n"
    "                       updater's endpoint FileUpdaterSrv. With --client-dir the client folder then\n"
    "                       holds only kestrovane.ini, with the public key, and fetches the rest at login\n"
    "  --stamp N            build stamp of the login answer (0: none; default 0x78D3E34C)\n"
    "  --ido-zero           the login answers user IDO 0\n"
    "  --meta-incompatible  the metadata check answers false\n"
    "  --close-after N      each connection is closed after N messages\n"
    "  --user-desktops NAME=LIST  writes the desktop list of user NAME (comma text of GUIDs) first\n"
    "SIGTERM or SIGINT end it (connections closed, threads joined); with --end-with-input the end of\n"
    "standard input does too.\n";

enum class TMode { Endpoints, FrameEcho, KeepAlive, CloseInFrame, BadHeader, NoAnswer };

struct TOptions {
  uint16_t Port = 0;
  TMode Mode = TMode::Endpoints;
  bool EndWithInput = false;
  std::string SrvAppTime = "none";  // DAYS, "short" or "none"
  std::string SrvAppReports;        // file of the last error report; empty: none kept
  std::string DSStore;              // folder of the data-source groups' store; empty: no groups
  std::string Dir;                  // the application server's folder; empty: the test endpoints
  bool Init = false;                // build the application in Dir first
  uint32_t Stamp = 0x78D3E34C;      // build stamp of the login answer; 0: none
  bool IdoZero = false;
  bool MetaIncompatible = false;
  int32_t CloseAfter = 0;           // messages after which a connection closes; 0: never
  std::vector<std::string> UserDesktops;  // "NAME=LIST" (UTF-8) written into the store at start
  std::string ClientDir;            // the client folder to make for this server; empty: none
  std::string UpdateKey;            // the publisher's private key file (made when missing); empty: unsigned
};

TOptions& ServerOptions() {
  static TOptions options;
  return options;
}

// A socket client whose idle reader sends a keep-alive frame every wait step.
class TChattyClient : public TTransportClient {
 public:
  TChattyClient() : TTransportClient(TTransportTimings{0, 10}) {}
};

// ---- the endpoints of the default mode ----

// The twin of the client's distributed record, with what the tests ask of it.
class TTwin {
 public:
  explicit TTwin(TCustomTransport& transport) {
    record_.SetTransport(&transport);  // no local name: the "SrvTwin" endpoint forwards to it
    record_.SetRemoteName("ClTwin");
    record_.OnFieldChanged = [this](TDistributedMaker& sender, TConstRoute route) {
      reports_.push_back({RouteToText(route), CompactObjectCopy(sender.Object())});
    };
    record_.OnPeerChanged = [this](TDistributedMaker&) { ++peerChanged_; };
    transport.RegisterHandler("SrvTwin", [this](int32_t command, TObjMaker& request, TObjMaker* reply) {
      ++received_;
      record_.HandleMessage(command, request, reply);
    });
    transport.RegisterHandler("TwinControl", [this](int32_t command, TObjMaker& request, TObjMaker* reply) {
      Control(command, request, reply);
    });
  }
  ~TTwin() {
    for (TReport& r : reports_) FreeObject(r.Snapshot);
  }

 private:
  struct TReport {
    std::string Route;
    PCell Snapshot;
  };

  void Control(int32_t command, TObjMaker& request, TObjMaker* reply) {
    if (command == 1 && reply) {
      reply->SetCell(1, CompactObjectCopy(record_.Object()));
      reply->Enter(2);
      for (size_t i = 0; i < reports_.size(); ++i) {
        reply->Enter(static_cast<uint32_t>(i + 1));
        reply->SetStr(1, reports_[i].Route);
        reply->SetCell(2, CloneCell(reports_[i].Snapshot));
        reply->Leave();
      }
      reply->Leave();
      reply->SetInt(3, received_);
      reply->SetInt(4, peerChanged_);
      return;
    }
    if (command != 2) RaiseKxError(kUnknownCommand);
    const bool batch = request.GetBool(1);
    if (batch) record_.BeginUpdate();
    struct TEnd {
      TDistributedMaker& Record;
      bool Batch;
      ~TEnd() {
        if (Batch) Record.EndUpdate();
      }
    } end{record_, batch};
    for (uint32_t n = 2; n <= request.GetFieldCount(0); ++n) {
      request.Enter(n);
      const TCellPtr routeCell(CloneCell(request.GetCell(1)));  // aligned for reading
      if (!routeCell || GetCellType(routeCell.get()) != CELL_ROUTE) RaiseKxError("нет маршрута"_cp);
      const TConstRoute route = ReadRouteCell(routeCell.get());
      const uint32_t length = GetRouteLength(route);
      if (length == 0) RaiseKxError("пустой маршрут"_cp);
      for (uint32_t i = 0; i + 1 < length; ++i) record_.Enter(route[i]);
      const TCell* value = request.GetCell(2);
      if (value)
        record_.SetCell(route[length - 1], CloneCell(value));
      else
        record_.ClearField(route[length - 1]);
      record_.LeaveLevels(length - 1);
      request.Leave();
    }
  }

  TDistributedMaker record_;
  std::vector<TReport> reports_;
  int32_t received_ = 0;
  int32_t peerChanged_ = 0;
};

// Copies the parameter record the request is positioned at into the reply, field by field.
void CopyRecord(const TObjMaker& from, TObjMaker& to) {
  const uint32_t count = from.GetFieldCount(0);
  for (uint32_t i = 1; i <= count; ++i) from.CopyTo(i, to, i);
}

#ifdef KX_TESTSERVER_DS
// The stored model the data-source groups read (opened once in main, before any connection).
std::unique_ptr<kx::testing::TRvsModel>& DSModel() {
  static std::unique_ptr<kx::testing::TRvsModel> model;
  return model;
}

// The data-source group of one connection, with its own seance.
class TDSServing {
 public:
  explicit TDSServing(TServCoreTransport& transport) : seance_(*DSModel()->engine, 0), transport_(transport) {
    group_.SetSeance(&seance_);
    group_.SetTransport(&transport);
    // Direct selection over the same seance, as the server half of the plugin answers it.
    if (!ReaderTaskClasses().FindClassOrNil(TSingleReaderTask::StaticClass().Name()))
      ReaderTaskClasses().Register<TSingleReaderTask>();
    transport.RegisterHandler(TDirectSelectionPlugin::StaticClass().Name(), [this](int32_t command, TObjMaker& request,
                                                                                  TObjMaker* reply) {
      if (command != kDirectSelectionRead) return;
      PCell results = ServeReaderRequest(seance_, request.FindCell(1));
      if (reply)
        reply->SetCell(1, results);
      else
        FreeCell(results);
    });
  }
  ~TDSServing() { transport_.UnregisterHandler(TDirectSelectionPlugin::StaticClass().Name()); }

 private:
  TSCSeance seance_;
  TServCoreTransport& transport_;
  TDSSrvGroup group_{nullptr};  // freed before the seance its data sources read through
};
#endif

// Serves one connection in the default mode.
class TEndpointServer {
 public:
  explicit TEndpointServer(TServCoreTransport& transport) : transport_(transport), twin_(transport) {
#ifdef KX_TESTSERVER_DS
    if (DSModel()) dataSources_ = std::make_unique<TDSServing>(transport);
#endif
    transport.RegisterHandler("Echo", [](int32_t, TObjMaker& request, TObjMaker* reply) {
      if (reply) CopyRecord(request, *reply);
    });
    transport.RegisterHandler("Fail", [](int32_t command, TObjMaker& request, TObjMaker*) {
      throw EKxException(request.GetStr(1), command == 2);
    });
    transport.RegisterHandler("CallBack", [this](int32_t, TObjMaker& request, TObjMaker* reply) {
      const std::string endpoint = request.GetStr(1);
      const int32_t command = request.GetInt(2);
      TObjMaker parameter;
      request.CopyTo(3, parameter, 1);
      transport_.Call(endpoint, command, {&parameter});
      if (reply) CopyRecord(transport_.GetReply(), *reply);
    });
    transport.RegisterHandler("PostFirst", [this](int32_t, TObjMaker& request, TObjMaker* reply) {
      TObjMaker parameter;
      request.CopyTo(3, parameter, 1);
      transport_.Post(request.GetStr(1), request.GetInt(2), {&parameter});
      if (reply) reply->SetInt(1, 70);
    });
    transport.RegisterHandler("Posts", [this](int32_t, TObjMaker& request, TObjMaker* reply) {
      const std::string endpoint = request.GetStr(1);
      const int32_t count = request.GetInt(2);
      for (int32_t i = 1; i <= count; ++i) transport_.Post(endpoint, i, {i});
      if (reply) reply->SetInt(1, count);
    });
    transport.RegisterHandler("SrvApp", [](int32_t command, TObjMaker& request, TObjMaker* reply) {
      const TOptions& options = ServerOptions();
      if (command == 3 && reply) {
        if (options.SrvAppTime == "short") {
          reply->SetCell(1, CreateCell(CELL_NONE, "\1\2\3\4", 4));
        } else if (options.SrvAppTime != "none") {
          const double days = std::strtod(options.SrvAppTime.c_str(), nullptr);
          uint64_t bits = 0;
          std::memcpy(&bits, &days, sizeof bits);
          char bytes[8];
          EncodeFixed64(bytes, bits);
          reply->SetCell(1, CreateCell(CELL_NONE, bytes, sizeof bytes));
        }
      } else if (command == 2 && !options.SrvAppReports.empty()) {
        const TCell* report = request.GetCell(1);
        if (!report) return;
        // Written aside and renamed, so a reader never sees half a report.
        const std::string temporary = options.SrvAppReports + ".part";
        {
          std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
          out.write(reinterpret_cast<const char*>(report), GetCellSize(report));
        }
        std::filesystem::rename(temporary, options.SrvAppReports);
      }
    });
    transport.RegisterHandler("Release", [this](int32_t, TObjMaker& request, TObjMaker*) {
      for (const THeld& held : held_) transport_.SendMessage(held.Receiver, held.Command, {}, held.CallId, true, {}, false);
      held_.clear();
      transport_.Post(request.GetStr(1), 1, {});
    });
  }

  void Serve() {
    while (transport_.IsConnected()) {
      TCellPtr cell(transport_.ReceiveCell());  // freed as a plain cell until it is checked
      if (!cell) break;
      try {
        CheckMessageCell(cell.get());
        TObjMaker message(cell.release(), true);
        if (message.GetStr(kMsgReceiver) == "Hold" && message.GetCardinal(kMsgCallId) != 0 &&
            !message.GetBool(kMsgAnswer)) {
          held_.push_back({message.GetStr(kMsgReceiver), message.GetInt(kMsgCommand), message.GetCardinal(kMsgCallId)});
          continue;
        }
        transport_.Dispatch(message);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "kxtestserver: %s\n", e.what());
      }
    }
  }

 private:
  struct THeld {
    std::string Receiver;
    int32_t Command;
    uint32_t CallId;
  };
  TServCoreTransport& transport_;
  TTwin twin_;
  std::vector<THeld> held_;
#ifdef KX_TESTSERVER_DS
  std::unique_ptr<TDSServing> dataSources_;
#endif
};

// ---- connections ----

// Half of the frame of a 100-byte STR cell.
std::string HalfFrame() {
  std::string bytes(54, 'x');
  EncodeFixed32(bytes.data(), (uint32_t{CELL_STR} << 24) | 100);
  return bytes;
}

class TConnection {
 public:
  TConnection(platform::TSocket socket, TMode mode) : mode_(mode) {
    if (mode == TMode::Endpoints) {
      transport_ = std::make_unique<TServCoreTransport>(nullptr);
      transport_->Attach(socket);
      client_ = &transport_->Client();
    } else {
      raw_ = mode == TMode::KeepAlive ? std::make_unique<TChattyClient>() : std::make_unique<TTransportClient>();
      raw_->Attach(socket);
      raw_->SetNoDelay(true);
      client_ = raw_.get();
    }
  }
  ~TConnection() {
    Close();
    if (thread_.joinable()) thread_.join();
  }

  void Start() { thread_ = std::thread([this] { Run(); }); }
  void Close() { client_->Disconnect(); }
  bool Done() const { return done_.load(); }

 private:
  void Run() {
    try {
      if (Identified()) Serve();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "kxtestserver: %s\n", e.what());
    }
    client_->Disconnect();
    done_ = true;
  }

  bool Identified() {
    if (transport_) return transport_->ReceiveIdentification();
    const TCellPtr first(client_->IsConnected() ? client_->ReceiveCell() : nullptr);
    return first && GetCellType(first.get()) == CELL_STR && ReadStrCell(first.get()) == "client" &&
           GetCellDataSize(first.get()) == 7;
  }

  // The next frame, or nil when the connection is gone.
  PCell Next() { return client_->IsConnected() ? client_->ReceiveCell() : nullptr; }

  void Serve() {
    switch (mode_) {
      case TMode::Endpoints: {
        TEndpointServer server(*transport_);
        server.Serve();
        return;
      }
      case TMode::FrameEcho:
        while (PCell cell = Next()) {
          const TCellPtr owned(cell);
          client_->SendCell(owned.get());
        }
        return;
      case TMode::KeepAlive:
      case TMode::NoAnswer:
        while (PCell cell = Next()) FreeCell(cell);
        return;
      case TMode::CloseInFrame:
      case TMode::BadHeader: {
        PCell first = Next();
        if (!first) return;
        FreeCell(first);
        std::string bytes = HalfFrame();
        if (mode_ == TMode::BadHeader) {
          bytes.assign(4, '\0');
          EncodeFixed32(bytes.data(), 0x08FFFFFFu);  // 16 MiB: above the limit of a cell
        }
        platform::SocketSend(client_->GetSocket(), bytes.data(), bytes.size());
        if (mode_ == TMode::CloseInFrame) return;
        while (PCell cell = Next()) FreeCell(cell);  // the client closes
        return;
      }
    }
  }

  const TMode mode_;
  std::unique_ptr<TServCoreTransport> transport_;
  std::unique_ptr<TTransportClient> raw_;
  TTransportClient* client_ = nullptr;
  std::thread thread_;
  std::atomic<bool> done_{false};
};

int Usage(const std::string& complaint) {
  std::fprintf(stderr, "%s\n%s", complaint.c_str(), kUsage);
  return 2;
}

bool ParseMode(std::string_view text, TMode& mode) {
  static const std::pair<std::string_view, TMode> kModes[] = {
      {"endpoints", TMode::Endpoints},        {"frame-echo", TMode::FrameEcho}, {"keep-alive", TMode::KeepAlive},
      {"close-in-frame", TMode::CloseInFrame}, {"bad-header", TMode::BadHeader}, {"no-answer", TMode::NoAnswer}};
  for (const auto& [name, value] : kModes)
    if (text == name) {
      mode = value;
      return true;
    }
  return false;
}

// Ends the program when standard input reaches its end.
void WatchInput() {
  char buffer[256];
  for (;;) {
    const int r = platform::WaitReadableOrStop(0, -1);
    if (r == -1) return;
    if (r < 0 || platform::PipeRead(0, buffer, 1) <= 0) {
      platform::RequestStop();
      return;
    }
  }
}

// The first line of the output, which the parent reads to learn the port.
void PrintListening(uint16_t port) {
  std::printf("listening on 127.0.0.1:%u\n", unsigned{port});
  std::fflush(stdout);
}

int Run(const TOptions& options) {
  platform::CatchStopSignals();
  uint16_t port = 0;
  const platform::TSocket listener = platform::SocketListenLoopback(options.Port, port);
  if (listener == platform::kNoSocket) {
    std::fprintf(stderr, "kxtestserver: cannot listen on 127.0.0.1:%u (error %d)\n", unsigned{options.Port},
                 platform::SocketLastError());
    return 1;
  }
  PrintListening(port);
  std::thread inputWatch;
  if (options.EndWithInput) inputWatch = std::thread(WatchInput);
  std::list<std::unique_ptr<TConnection>> connections;
  for (;;) {
    const int r = platform::WaitReadableOrStop(listener, -1);
    if (r == -1) break;
    if (r < 0) {
      std::fprintf(stderr, "kxtestserver: waiting for connections failed\n");
      break;
    }
    // Connections that ended are joined as new ones come.
    connections.remove_if([](const std::unique_ptr<TConnection>& c) { return c->Done(); });
    const platform::TSocket accepted = platform::SocketAccept(listener);
    if (accepted == platform::kNoSocket) continue;
    try {
      connections.push_back(std::make_unique<TConnection>(accepted, options.Mode));
      connections.back()->Start();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "kxtestserver: %s\n", e.what());
    }
  }
  platform::SocketClose(listener);
  connections.clear();  // closes each connection and joins its thread
  platform::RequestStop();
  if (inputWatch.joinable()) inputWatch.join();
  return 0;
}

#ifdef KX_TESTSERVER_DS
// The run-time forms the server keeps for its clients: the first "Scenario.stg" under the server's folder
// outside "Client", relative to it.
std::filesystem::path FindServerForms() {
  namespace fs = std::filesystem;
  for (auto it = fs::recursive_directory_iterator(fs::current_path()); it != fs::recursive_directory_iterator(); ++it) {
    if (it->is_directory() && it.depth() == 0 && it->path().filename() == "Client") {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file() && it->path().filename() == "Scenario.stg") return fs::relative(it->path(), fs::current_path());
  }
  throw std::runtime_error("the server's folder holds no Scenario.stg");
}

// --update-key: the forms join the client's metadata under "Client\Update" and the client folders are
// signed with the private key of keyFile (a new pair is made when the file is missing). Answers the
// public key in hexadecimal.
std::string PublishClientFiles(const std::filesystem::path& keyFile) {
  namespace fs = std::filesystem;
  const fs::path forms = FindServerForms();
  const fs::path published = fs::path("Client") / "Update" / forms;
  fs::create_directories(published.parent_path());
  fs::copy_file(forms, published, fs::copy_options::overwrite_existing);
  if (!fs::exists(keyFile)) MakeUpdateKeyFiles(keyFile.string());
  TUpdateSecretKey secretKey{};
  if (!LoadUpdateSecretKey(keyFile.string(), secretKey)) throw std::runtime_error(keyFile.string() + " holds no private key");
  const auto entries = SignClientFolders(platform::Utf8ToCp1251(fs::current_path().string()), secretKey);
  const TUpdatePublicKey publicKey = PublicKeyOf(secretKey);
  // Standard output starts with the "listening on" line.
  std::fprintf(stderr, "kxtestserver: published %zu client files, signed\n", entries.size());
  return UpdateKeyToHex(publicKey.data(), publicKey.size());
}

// The client folder of --client-dir, made in the server's working folder once the server listens on port:
// "kestrovane.ini" (Windows-1251) with section Login: LocalLogin off, Server the address and Desktop
// "Рабочий стол". With the publisher's public key (--update-key) that is all, with section FileUpdater
// PublicKey added: the client fetches its forms and metadata at its first login. Without one the
// run-time forms "Scenario.stg" (at the path they have under the server's folder) and the client's
// metadata ("meta/MetaClient.xml") are copied beside it. Those files are replaced; nothing else in the
// folder is touched. Then the command that starts the program there goes to the output.
void MakeClientFolder(const std::filesystem::path& folder, uint16_t port, const std::string& publicKey) {
  namespace fs = std::filesystem;
  fs::create_directories(folder);
  if (publicKey.empty()) {
    const fs::path forms = FindServerForms();
    const fs::path meta = platform::ToOsPath(JoinPath(GetGlobalInfo().ServerUpdatePath(), kMetaClientFile));
    if (!fs::is_regular_file(meta)) throw std::runtime_error("the server wrote no " + meta.string());
    fs::create_directories(folder / forms.parent_path());
    fs::create_directories(folder / "meta");
    fs::copy_file(forms, folder / forms, fs::copy_options::overwrite_existing);
    fs::copy_file(meta, folder / "meta" / "MetaClient.xml", fs::copy_options::overwrite_existing);
  }
  const std::string address = "127.0.0.1:" + std::to_string(port);
  std::ofstream ini(folder / "kestrovane.ini", std::ios::binary | std::ios::trunc);
  ini << "[Login]\r\nLocalLogin=0\r\nServer=" << address << "\r\nDesktop=" << kStarterDesktopName << "\r\n";
  if (!publicKey.empty()) ini << "[FileUpdater]\r\nPublicKey=" << publicKey << "\r\n";
  ini.close();
  if (!ini) throw std::runtime_error("kestrovane.ini could not be written");
  // The program is built beside this one: <build>/tools/kxtestserver, <build>/app/kestrovane.
  const fs::path program = fs::path(platform::ProgramFilePath()).parent_path().parent_path() / "app" / "kestrovane";
  std::printf("client folder: %s\n", folder.string().c_str());
  std::printf("start the client: cd '%s' && '%s'\n", folder.string().c_str(), program.string().c_str());
  std::printf("log in to %s as clerk with the password clerk-pass\n", address.c_str());
  std::fflush(stdout);
}

// The application server of --dir (see the header comment).
int RunApplicationServer(const TOptions& options) {
  namespace fs = std::filesystem;
  std::error_code error;
  // The client folder is named from the folder the server was started in.
  const fs::path clientDir = options.ClientDir.empty() ? fs::path() : fs::absolute(options.ClientDir);
  const fs::path updateKey = options.UpdateKey.empty() ? fs::path() : fs::absolute(options.UpdateKey);
  if (options.Init) fs::create_directories(options.Dir, error);
  fs::current_path(options.Dir, error);
  if (error) {
    std::fprintf(stderr, "kxtestserver: no folder %s\n", options.Dir.c_str());
    return 1;
  }
  // The personal store of the folder; a configuration already there is kept.
  if (options.Init && !fs::exists("config.ini")) std::ofstream("config.ini", std::ios::binary) << "[object_service]\r\nPersonal=1\r\n";
  platform::CatchStopSignals();
  TStartup startup;
  StartKestrovane(startup);
  RegisterAppLoginPlugin();
  if (options.Init) testserver::BuildApplication();
  TServerAppSettings& settings = ServerAppSettings();
  settings.BuildStamp = options.Stamp;
  settings.IdoZero = options.IdoZero;
  settings.MetaIncompatible = options.MetaIncompatible;
  settings.UnknownUserHash = StoredPasswordForm(testserver::ReadServerKey());
  DataStarter()->Start(kStarterModeServer, 0, 0);
  for (const std::string& entry : options.UserDesktops) {
    const size_t equals = entry.find('=');
    testserver::WriteUserDesktops(platform::Utf8ToCp1251(entry.substr(0, equals)), entry.substr(equals + 1));
  }
  std::string publicKey;
  if (!updateKey.empty()) publicKey = PublishClientFiles(updateKey);
  GetOMGlobal().Init(1);
  uint16_t port = 0;
  const platform::TSocket listener = platform::SocketListenLoopback(options.Port, port);
  if (listener == platform::kNoSocket) {
    std::fprintf(stderr, "kxtestserver: cannot listen on 127.0.0.1:%u (error %d)\n", unsigned{options.Port},
                 platform::SocketLastError());
    GetOMGlobal().Done();
    DataStarter()->Stop();
    return 1;
  }
  PrintListening(port);
  if (!clientDir.empty()) {
    try {
      MakeClientFolder(clientDir, port, publicKey);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "kxtestserver: the client folder %s was not made: %s\n", clientDir.string().c_str(),
                   platform::Cp1251ToUtf8(e.what()).c_str());
      platform::SocketClose(listener);
      GetOMGlobal().Done();
      DataStarter()->Stop();
      return 1;
    }
  }
  std::thread inputWatch;
  if (options.EndWithInput) inputWatch = std::thread(WatchInput);
  int rc = 0;
  {
    testserver::TAppServer server(options.CloseAfter);
    // The client file updater's endpoint over the client folders of this server's folder.
    const std::string root = platform::Utf8ToCp1251(fs::current_path().string());
    server.OnOpen = [root](TServerApplication& application) -> std::shared_ptr<void> {
      auto updater = std::make_shared<TFileUpdaterServer>(root);
      return std::make_shared<TTransportConnection>(
          application.Transport(), std::string(kUpdateServerEndpoint), std::string(kUpdateClientEndpoint),
          [updater](int32_t command, TObjMaker& request, TObjMaker* reply) {
            if (reply) updater->Handle(command, request, *reply);
          });
    };
    rc = server.Run(listener);
  }
  platform::SocketClose(listener);
  platform::RequestStop();
  if (inputWatch.joinable()) inputWatch.join();
  GetOMGlobal().Done();
  DataStarter()->Stop();
  return rc;
}
#endif

// A number option: decimal or 0x-hexadecimal, up to the limit.
bool ParseNumberOption(const char* text, unsigned long limit, unsigned long& value) {
  char* end = nullptr;
  value = std::strtoul(text, &end, 0);
  return *text != '\0' && *end == '\0' && *text != '-' && value <= limit;
}

}  // namespace

int main(int argc, char** argv) {
  TOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "--end-with-input") {
      options.EndWithInput = true;
    } else if (arg == "--port" && i + 1 < argc) {
      char* end = nullptr;
      const unsigned long port = std::strtoul(argv[++i], &end, 10);
      if (*argv[i] == '\0' || *end != '\0' || port > 65535) return Usage("--port needs a number from 0 to 65535");
      options.Port = static_cast<uint16_t>(port);
    } else if (arg == "--srvapp-time" && i + 1 < argc) {
      options.SrvAppTime = argv[++i];
    } else if (arg == "--srvapp-reports" && i + 1 < argc) {
      options.SrvAppReports = argv[++i];
    } else if (arg == "--ds-store" && i + 1 < argc) {
      options.DSStore = argv[++i];
    } else if (arg == "--dir" && i + 1 < argc) {
      options.Dir = argv[++i];
    } else if (arg == "--client-dir" && i + 1 < argc) {
      options.ClientDir = argv[++i];
    } else if (arg == "--update-key" && i + 1 < argc) {
      options.UpdateKey = argv[++i];
    } else if (arg == "--init") {
      options.Init = true;
    } else if (arg == "--ido-zero") {
      options.IdoZero = true;
    } else if (arg == "--meta-incompatible") {
      options.MetaIncompatible = true;
    } else if (arg == "--stamp" && i + 1 < argc) {
      unsigned long stamp = 0;
      if (!ParseNumberOption(argv[++i], 0xFFFFFFFFul, stamp)) return Usage("--stamp needs a 32-bit number");
      options.Stamp = static_cast<uint32_t>(stamp);
    } else if (arg == "--user-desktops" && i + 1 < argc) {
      if (!std::strchr(argv[++i], '=')) return Usage("--user-desktops needs NAME=LIST");
      options.UserDesktops.emplace_back(argv[i]);
    } else if (arg == "--close-after" && i + 1 < argc) {
      unsigned long count = 0;
      if (!ParseNumberOption(argv[++i], 1000000ul, count)) return Usage("--close-after needs a count");
      options.CloseAfter = static_cast<int32_t>(count);
    } else if (arg == "--mode" && i + 1 < argc) {
      if (!ParseMode(argv[++i], options.Mode)) return Usage("unknown mode \"" + std::string(argv[i]) + "\"");
    } else {
      return Usage("unknown argument \"" + std::string(arg) + "\"");
    }
  }
  if (options.Init && options.Dir.empty()) return Usage("--init needs --dir");
  if (!options.ClientDir.empty() && options.Dir.empty()) return Usage("--client-dir needs --dir");
  if (!options.UpdateKey.empty() && options.Dir.empty()) return Usage("--update-key needs --dir");
  if (!options.Dir.empty()) {
    if (!options.DSStore.empty() || options.Mode != TMode::Endpoints) return Usage("--dir serves the application alone");
#ifdef KX_TESTSERVER_DS
    try {
      return RunApplicationServer(options);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "kxtestserver: %s\n", kx::platform::Cp1251ToUtf8(e.what()).c_str());
      return 1;
    }
#else
    return Usage("--dir needs a build with the tests");
#endif
  }
  kx::RegisterAtomCellClasses();
  kx::RegisterOMAddrClasses();
  ServerOptions() = options;
  if (!options.DSStore.empty()) {
#ifdef KX_TESTSERVER_DS
    kx::RegisterOMValueClass();
    if (!kx::GlobalClassListStarted()) kx::StartGlobalClassList();
    kx::RegisterDataSourceClasses();
    DSModel() = std::make_unique<kx::testing::TRvsModel>(kx::platform::Utf8ToCp1251(options.DSStore), false);
    kx::testing::BindEngineEqualities();  // the value actions of the data sources' modifications
    kx::GetOMGlobal().Init(1);
    const int rc = Run(options);
    kx::GetOMGlobal().Done();
    DSModel().reset();
    return rc;
#else
    return Usage("--ds-store needs a build with the tests");
#endif
  }
  return Run(options);
}
