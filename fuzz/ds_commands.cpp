// Parameter records from bytes to every command of a server data-source group over the small stored
// model of the scenario tests (scenario/tests/rvs_model.h): a client and its orders (a list over a back
// relation). The first byte picks the command (group commands 100-104 or a data source's command, the
// low bit of the second byte a post instead of a call), the rest is the parameter record. Whatever the
// record holds, the command answers or raises an error of the system, and no engine session is left
// open on the thread afterwards.
#include <cstdint>
#include <iterator>
#include <memory>

#include "engine/session_context.h"
#include "foundation/obj_container.h"
#include "objmodel/om_entities.h"
#include "fuzz/fuzz_support.h"
#include "scenario/ds_commands.h"
#include "scenario/sc_seance.h"
#include "scenario/srv_data_source.h"
#include "scenario/tests/rvs_model.h"
#include "scenario/tests/transport_pair.h"

using namespace kx;

namespace {

struct TDSCommandsFuzzFixture {
  TDSCommandsFuzzFixture() {
    RegisterAtomCellClasses();
    RegisterOMAddrClasses();
    GetOMGlobal().Init(1);
    group.SetTransport(&pair.Server);
    group.SetSeance(&seance);
    clients = group.CreateServerDataSource(1);
    clients->SetClassAddr(std::make_unique<TOMTypeAddr>(m.d.Client->IDT));
    clients->SetCurrentAddr(TOMDObjAddr::Create(kx::testing::kClient1));
    orders = group.CreateServerDataSource(2);
    orders->SetClassAddr(std::make_unique<TOMTypeAddr>(m.d.Order->IDT));
    orders->SetIsList(true);
    TDSLink* link = orders->CreateLink();
    link->SetMaster(clients);
    link->SetMasterRefAddr(std::make_unique<TOMAttrAddr>(m.d.Client->IDT, kx::testing::kClientOrders, 0));
    link->SetSlaveRefAddr(std::make_unique<TOMAttrAddr>(m.d.Order->IDT, kx::testing::kOrderBuyer, 0));
    orders->SetActiveMasterLink(link);
  }

  kx::testing::TRvsModel m;
  TSCSeance seance{*m.engine, 0};
  test::TTransportPair pair;
  TDSSrvGroup group{nullptr};
  TSrvDataSource* clients = nullptr;
  TSrvDataSource* orders = nullptr;
};

constexpr int32_t kFuzzedCommands[] = {2,  4,  5,  6,  7,  8,  9,  10, 11,  12,  13,  15,  17, 18,
                                       19, 20, 22, 23, 24, 25, 26, 27, 28, 100, 101, 102, 104};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TDSCommandsFuzzFixture* fx = [] {
    fuzz::WorkFolder();
    return new TDSCommandsFuzzFixture();
  }();
  if (size < 2) return 0;
  const int32_t command = kFuzzedCommands[data[0] % std::size(kFuzzedCommands)];
  const bool post = data[1] & 1;
  const TCellPtr cell = fuzz::CellFromInput(data + 2, size - 2);
  if (!cell || GetCellType(cell.get()) != CELL_OBJECT) return 0;
  try {
    CheckObjectBlock(cell.get(), GetCellSize(cell.get()));
  } catch (const EKxException&) {
    return 0;  // the transport refuses a damaged message before any handler sees it
  }
  TObjMaker request(CloneCell(cell.get()), true);
  if (command == kDSGroupFree) {  // the fixture's own data sources stay
    const TCell* number = request.FindCell(1);
    if (number && GetCellType(number) == CELL_INT && (ReadIntCell(number) == 1 || ReadIntCell(number) == 2)) return 0;
  }
  TObjMaker reply;
  try {
    if (command >= 100)
      fx->group.HandleGroupCommand(command, request, &reply);
    else
      DispatchDSCommand(data[1] & 2 ? *fx->orders : *fx->clients, command, request, post ? nullptr : &reply);
  } catch (const Exception&) {
    // refused with a clear error
  }
  KX_FUZZ_CHECK(ThreadContext == nullptr);
  // The group keeps its two data sources; others made by 100 go again.
  for (int32_t n = fx->group.GetCount(); n >= 3; --n) delete fx->group.GetDataSource(n);
  KX_FUZZ_CHECK(fx->group.GetDataSource(1) == fx->clients && fx->group.GetDataSource(2) == fx->orders);
  fx->pair.Server.Sent.clear();
  for (PCell posted : fx->pair.Client.Inbox) FreeCell(posted);
  fx->pair.Client.Inbox.clear();
  return 0;
}
