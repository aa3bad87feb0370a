// Command 4 of the data import channel (doc/data_import_channel.md): the input is the cell a client sends
// as the row's transaction, read as one whole cell and put into field 1 of the request, which the server
// half handles for a designer on a data engine over a personal store in the process's temporary folder
// (the engine tests' document declaration, engine/tests/view_declaration.h). Checks: the handler never
// raises (every failure is answered); the reply holds exactly one of the IDO (field 2) and the error
// (field 3); an answered error left the store as it was (no object made or changed: the last object id
// and the stored state version stay); an IDO names a stored object.
#include <cstdint>
#include <memory>
#include <string>

#include "engine/data_engine.h"
#include "engine/engine_actions.h"
#include "engine/engine_library.h"
#include "engine/session_context.h"
#include "engine/tests/engine_equalities.h"
#include "engine/tests/view_session.h"
#include "engine/transaction_engine.h"
#include "foundation/obj_maker.h"
#include "foundation/startup.h"
#include "fuzz/fuzz_support.h"
#include "plugins/data_import_plugin.h"

using namespace kx;

namespace {

struct TApplyFuzzFixture {
  testing::TViewDeclaration declaration;
  TStartup startup;
  std::unique_ptr<TTransactionEngine> engine;

  TApplyFuzzFixture() {
    fuzz::WorkFolder();  // the personal store keeps its files under the working folder
    RegisterAtomCellClasses();
    RegisterEngineLibrary(startup);
    testing::BindEngineEqualities();
    engine = testing::MakeViewEngine(testing::TServiceKind::Personal, platform::Utf8ToCp1251(fuzz::WorkFolder().string()),
                                     *declaration.Decl);
    engine->Start(false, false, true, false);
    testing::ModifyIn(*engine, [&] {
      TActionCreateNewObject root;
      root.IDT = declaration.Types().GetSuperclassType()->IDT;
      root.IDO = kRootObjectId;
      ThreadContext->ExecuteAction(root);
    });
  }

  // The last object id and the number of applied modify sessions: what an applied transaction moves.
  std::pair<uint32_t, int32_t> StoreMark() {
    uint32_t last = 0;
    testing::ReadIn(*engine, [&] { last = ThreadContext->GetState()->GetLastObjectID(); });
    return {last, engine->GetLastId()};
  }
};

TApplyFuzzFixture& Fixture() {
  static TApplyFuzzFixture fixture;
  return fixture;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TApplyFuzzFixture& f = Fixture();
  TCellPtr cell = fuzz::CellFromInput(data, size);
  if (!cell) return 0;
  TObjMaker request, reply;
  if (!fuzz::SetParamCell(request, 1, cell.get())) return 0;
  const auto before = f.StoreMark();
  try {
    ServeImportCommand(*f.engine, {3, 2}, kImportApplyRow, request, &reply);
  } catch (...) {
    fuzz::Fail("command 4 raised past its handler");
  }
  KX_FUZZ_CHECK(ThreadContext == nullptr);
  const bool hasIdo = reply.FindCell(2) != nullptr, hasError = reply.FindCell(3) != nullptr;
  KX_FUZZ_CHECK(hasIdo != hasError);
  if (hasError) {
    KX_FUZZ_CHECK(f.StoreMark() == before);
  } else {
    const uint32_t ido = reply.GetCardinal(2);
    KX_FUZZ_CHECK(ido != 0);
    bool stored = false;
    testing::ReadIn(*f.engine, [&] { stored = SessionHoldsObject(ido); });
    KX_FUZZ_CHECK(stored);
  }
  return 0;
}
