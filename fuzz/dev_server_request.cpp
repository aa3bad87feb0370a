// kxdevserver's request reader: one request cell handed to TDevServer::HandleRequest, the device a
// software registrar kept in memory. It never raises; it answers nothing (the connection closes) or one
// sound code-3 envelope holding as many commands as the request had complete pairs.
#include <cstdint>
#include <memory>

#include "devices/adapter_commands.h"
#include "devices/dev_server.h"
#include "devices/shtrih_adapter.h"
#include "foundation/obj_container.h"
#include "foundation/obj_maker.h"
#include "fuzz/fuzz_support.h"

using namespace kx;

namespace {

TDevServer& Server() {
  static TDevServer* server = [] {
    StartKxAdapterCustomUnit();
    StartKxCmdServerUnit();
    StartKxShtrihMFrkAdapterUnit();
    TIniFile ini;
    ini.SetText("[Server]\r\nLog=/dev/null\r\n[" + std::string("штрих-м фрк"_cp) + "]\r\nAdapter=shtrih-m frk\r\n");
    return new TDevServer(std::move(ini));
  }();
  return *server;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TDevServer& server = Server();
  const TCellPtr cell = fuzz::CellFromInput(data, size);
  if (!cell) return 0;
  const TCellPtr reply(server.HandleRequest(cell.get()));
  if (!reply) return 0;
  CheckReceivedContainer(reply.get());
  std::unique_ptr<TCmd> answer = TCmd::CreateFromCell(reply.get());
  KX_FUZZ_CHECK(answer->Code == kCmdToDevice && answer->Body != nullptr);
  // As many answers as the request's complete pairs.
  std::unique_ptr<TCmd> request = TCmd::CreateFromCell(cell.get());
  const TCellPtr asked(ExtractCommands(request->Body));
  const TCellPtr answered(ExtractCommands(answer->Body));
  const uint32_t pairs = asked ? TObjMaker(asked.get(), false).GetFieldCount(0) / 2 : 0;
  const uint32_t answers = answered ? TObjMaker(answered.get(), false).GetFieldCount(0) : 0;
  KX_FUZZ_CHECK(answers == 2 * pairs);
  return 0;
}
