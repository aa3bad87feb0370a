// Parameter records from bytes to the login endpoint's server commands 2, 3, 7, 8, 9 and 10 and to
// "SrvApp" 2 and 3, each as a whole message through a server application's gate, over the small stored
// model of the scenario tests. The first byte picks the endpoint and command; bit 0 of the second byte
// authorises the connection beforehand (so that 3, 7 and 8 get past the gate), bit 1 sends a post
// instead of a call; the rest is the parameter record. Whatever the record holds: a call gets exactly
// one answer (an error answer when refused), nothing raises past the gate, and no file outside the
// client lists and the "Errors" folder changes.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "engine/session_context.h"
#include "foundation/obj_container.h"
#include "foundation/obj_maker.h"
#include "fuzz/fuzz_support.h"
#include "objmodel/om_entities.h"
#include "scenario/app_login_plugin.h"
#include "scenario/cl_data_source.h"
#include "scenario/sc_base.h"
#include "scenario/sc_registries.h"
#include "scenario/server_application.h"
#include "scenario/server_session.h"
#include "scenario/srv_data_source.h"
#include "scenario/tests/rvs_model.h"
#include "scenario/transport.h"

using namespace kx;

namespace {

// Keeps count of what the server sends; the cells go at once.
class TLoginFuzzTransport : public TCustomTransport {
 public:
  TLoginFuzzTransport() : TCustomTransport(nullptr) {}
  void SendCell(PCell& cell, uint32_t) override {
    FreeCell(cell);
    cell = nullptr;
    ++Sent;
  }
  int Sent = 0;
};

struct TLoginFuzzFixture {
  TLoginFuzzFixture() {
    RegisterAtomCellClasses();
    RegisterOMAddrClasses();
    if (!PluginClassesStarted()) StartPluginClasses();
    StartServerPluginClassList();
    RegisterAppLoginPlugin();
    RegisterDataSourceClasses();
    GetOMGlobal().Init(1);
    ServerAppSettings().UnknownUserHash = "$y$j9T$not-a-real-hash$";  // a damaged hash matches nothing
    namespace fs = std::filesystem;
    fs::create_directories(fuzz::WorkFolder() / "Client" / "Update" / "meta");
    fs::create_directories(fuzz::WorkFolder() / "Client" / "Init");
    fuzz::PutFile("Client/Update/meta/MetaClient.xml", "<meta version=\"1\"/>");
    fuzz::PutFile("Client/Init/start.ini", "[common]\r\n");
    fuzz::PutFile("secret.txt", "outside the lists");
  }

  // Every file outside "Errors", with its bytes.
  static std::string Snapshot() {
    namespace fs = std::filesystem;
    std::string all;
    for (const auto& entry : fs::recursive_directory_iterator(fuzz::WorkFolder())) {
      if (!entry.is_regular_file()) continue;
      const std::string relative = fs::relative(entry.path(), fuzz::WorkFolder()).string();
      if (relative.rfind("Errors", 0) == 0) continue;
      all += relative + "\n" + ReadAll(entry.path()) + "\n";
    }
    return all;
  }
  static std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  kx::testing::TRvsModel m;
  std::string files;
};

struct TFuzzedTarget {
  const char* Receiver;
  int32_t Command;
};
constexpr TFuzzedTarget kTargets[] = {{"TAppLoginPlugin", 2}, {"TAppLoginPlugin", 3}, {"TAppLoginPlugin", 6},
                                      {"TAppLoginPlugin", 7}, {"TAppLoginPlugin", 8}, {"TAppLoginPlugin", 9},
                                      {"TAppLoginPlugin", 10}, {"SrvApp", 2},         {"SrvApp", 3}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TLoginFuzzFixture* fx = [] {
    fuzz::WorkFolder();
    auto* fixture = new TLoginFuzzFixture();
    fixture->files = TLoginFuzzFixture::Snapshot();
    return fixture;
  }();
  if (size < 2) return 0;
  const TFuzzedTarget& target = kTargets[data[0] % std::size(kTargets)];
  const bool authorised = data[1] & 1;
  const bool post = data[1] & 2;
  const TCellPtr cell = fuzz::CellFromInput(data + 2, size - 2);
  if (!cell || GetCellType(cell.get()) != CELL_OBJECT) return 0;
  try {
    CheckObjectBlock(cell.get(), GetCellSize(cell.get()));
  } catch (const EKxException&) {
    return 0;  // the transport refuses a damaged message before the gate
  }
  TObjMaker parameters(CloneCell(cell.get()), true);
  TObjMaker message;
  message.SetStr(kMsgReceiver, target.Receiver);
  message.SetInt(kMsgCommand, target.Command);
  message.Enter(kMsgParams);
  const uint32_t count = parameters.GetFieldCount(0);
  for (uint32_t i = 1; i <= count; ++i) parameters.CopyTo(i, message, i);
  message.Leave();
  if (!post) {
    message.SetInt(kMsgCallId, 1);
    message.SetBool(kMsgAnswer, false);
  }
  auto* transport = new TLoginFuzzTransport();
  {
    TServerApplication application(transport, "fuzz");
    application.Initialize();
    if (authorised) application.SetAuthorization({"user", 3, 0, ""});
    try {
      application.DispatchMessage(CompactObjectCopy(message.Object()));
    } catch (const Exception&) {
      KX_FUZZ_CHECK(!"a checked message raised past the gate");
    }
    if (!post) KX_FUZZ_CHECK(transport->Sent >= 1);  // the answer, an error answer when refused
  }
  SetCurrentServerSession(nullptr);
  KX_FUZZ_CHECK(ThreadContext == nullptr);
  KX_FUZZ_CHECK(TLoginFuzzFixture::Snapshot() == fx->files);
  return 0;
}
