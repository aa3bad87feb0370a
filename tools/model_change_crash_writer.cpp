// The writer of the crash test of model changes (construction/tests/model_change_crash_test.cpp, with
// the harness of platform/tests/crash_harness.h):
//   model_change_crash_writer <folder> <sessions>
// The folder holds the metadata file "meta.kx" and the base under "kxs". A constructor loads the file
// and the data engine runs over the enterprise service with the constructor's metadata object (a
// pending journal is replayed first). Then each session k (going on after the MetaVersion of the file)
// commits a person (construction/tests/model_change_sequence.h) and prints "obj <ido> <k>", applies
// model change k, waits until the metadata file is saved and prints "uid <k> <MetaUID>" and "ok <k>".
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

#include "construction/meta_constructor.h"
#include "construction/struct_alteration.h"
#include "construction/tests/model_change_sequence.h"
#include "engine/data_engine.h"
#include "engine/engine_actions.h"
#include "engine/engine_library.h"
#include "engine/tests/view_actions.h"
#include "engine/tests/view_session.h"
#include "engine/transaction_engine.h"
#include "foundation/startup.h"
#include "foundation/text.h"
#include "functionals/functionals_library.h"
#include "objmodel/func_manager.h"
#include "objmodel/meta_files.h"
#include "objmodel/type_plugins.h"
#include "platform/codepage.h"
#include "platform/file_io.h"
#include "storage/service_factory.h"

using namespace kx;

namespace {

const char kModelWriterUsage[] = "usage: model_change_crash_writer <folder> <sessions>\n";

void RunModelWriterAction(TOMDataAction& action) {
  if (!ThreadContext->ExecuteAction(action)) throw std::runtime_error("an action failed");
}

// Commits person "N<k>" with its first phone and answers its identifier.
uint32_t CommitSequencePerson(TTransactionEngine& engine, const TDeclaration& declaration, uint32_t k) {
  const TType& person = *declaration.GetType(testing::kSequencePerson);
  engine.BeginModify(1);
  try {
    auto create = std::make_unique<TActionCreateNewObject>();
    create->IDT = person.IDT;
    RunModelWriterAction(*create);
    TAtomString name(testing::SequenceName(k));
    RunModelWriterAction(*view_actions::SetAction(create->IDO, person.FindAttrByName("Имя"_cp)->IDA, &name));
    TAtomString phone(testing::SequencePhone(k));
    RunModelWriterAction(*view_actions::SetAction(create->IDO, person.FindAttrByName("Телефоны"_cp)->IDA, &phone, 1));
    engine.EndModify(true);
    return create->IDO;
  } catch (...) {
    engine.EndModify(false);
    throw;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(kModelWriterUsage, stdout);
    return 0;
  }
  if (argc != 3) {
    std::fputs(kModelWriterUsage, stderr);
    return 2;
  }
  try {
    const std::string folder = platform::Utf8ToCp1251(argv[1]);
    platform::SetWorkingFolder(folder);
    InitMetaStructAlterationUnit();
    InitMetaConstructorUnit();
    InitTypePluginsUnit();
    TStartup startup;
    RegisterEngineLibrary(startup);
    TFuncManager::Instance().RegisterStandardClasses();
    BindFunctionalsMembers(TFuncManager::Instance());
    view_actions::RegisterViewActions();

    TFileMetaDeclKeeper keeper(folder + "/meta.kx");
    TMetaConstructor constructor(TMetaConstructorParams::CreateDefault());
    // New attributes get IDVs (no Idvlock): the sequence renumbers attributes, which is refused for
    // records that keep their values at their number.
    constructor.Alteration().AssignOrders = true;
    constructor.SetKeeper(&keeper);
    constructor.Reload(false);

    std::unique_ptr<TTransactionEngine> engine = kx::testing::MakeEnterpriseDataEngine(folder);
    engine->SetMeta(constructor.GetMetaRef()->GetMetaObj(), false);
    engine->SetJournalReplayer(view_actions::ReplayPendingJournal);
    if (!engine->Start(false, true, true, false)) throw std::runtime_error("the engine did not start");

    const uint32_t first = static_cast<uint32_t>(constructor.GetDeclaration()->MetaVersion) + 1;
    const long count = std::atol(argv[2]);
    for (uint32_t k = first; k < first + static_cast<uint32_t>(count); ++k) {
      const uint32_t ido = CommitSequencePerson(*engine, *constructor.GetDeclaration(), k);
      std::printf("obj %u %u\n", ido, k);
      std::fflush(stdout);
      constructor.Alter([&] { testing::ApplySequenceChange(constructor, k); });
      constructor.WaitSaved();
      std::printf("uid %u %s\nok %u\n", k, constructor.GetDeclaration()->MetaUID.c_str(), k);
      std::fflush(stdout);
    }
    engine->ObjService->Stop(TServiceStop::Plain);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "model_change_crash_writer: %s\n", ToUtf8(e.what()).c_str());
    return 1;
  }
  return 0;
}
