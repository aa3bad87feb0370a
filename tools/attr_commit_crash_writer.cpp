// The writer of the crash test of values committed into new attributes
// (construction/tests/attr_commit_crash_test.cpp, with the harness of platform/tests/crash_harness.h):
//   attr_commit_crash_writer <folder> <sessions>
// The folder holds the metadata file "meta.kx" and the base. A constructor loads the file and is published
// as the global one, metadata construction's units install the commit hook, and the data engine runs over
// the enterprise service with the constructor's metadata object (a pending journal is replayed first).
// Then each step k (going on after the MetaVersion of the file) adds the attribute "Атр<k>" to Персона in
// an applied session, without waiting for its save, and commits a person "N<k>" with "V<k>" in it: the
// commit itself waits for the save. It prints "obj <ido> <k>" and "ok <k>".
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

#include "construction/construction_library.h"
#include "construction/meta_constructor.h"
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
#include "storage/service_factory.h"

using namespace kx;

namespace {

const char kAttrCommitUsage[] = "usage: attr_commit_crash_writer <folder> <sessions>\n";

void RunAttrCommitAction(TOMDataAction& action) {
  if (!ThreadContext->ExecuteAction(action)) throw std::runtime_error("an action failed");
}

std::string AttrCommitName(uint32_t k) { return std::string("Атр"_cp) + std::to_string(k); }

// Commits person "N<k>" with "V<k>" in the attribute and answers its identifier.
uint32_t CommitIntoNewAttr(TTransactionEngine& engine, const TDeclaration& declaration, int32_t ida, uint32_t k) {
  engine.BeginModify(1);
  try {
    auto create = std::make_unique<TActionCreateNewObject>();
    create->IDT = testing::kSequencePerson;
    RunAttrCommitAction(*create);
    const TType& person = *declaration.GetType(testing::kSequencePerson);
    TAtomString name("N" + std::to_string(k));
    RunAttrCommitAction(*view_actions::SetAction(create->IDO, person.FindAttrByName("Имя"_cp)->IDA, &name));
    TAtomString value("V" + std::to_string(k));
    RunAttrCommitAction(*view_actions::SetAction(create->IDO, ida, &value));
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
    std::fputs(kAttrCommitUsage, stdout);
    return 0;
  }
  if (argc != 3) {
    std::fputs(kAttrCommitUsage, stderr);
    return 2;
  }
  try {
    const std::string folder = platform::Utf8ToCp1251(argv[1]);
    platform::SetWorkingFolder(folder);
    TStartup startup;
    RegisterEngineLibrary(startup);
    RegisterConstructionLibrary(startup);
    InitTypePluginsUnit();
    TFuncManager::Instance().RegisterStandardClasses();
    BindFunctionalsMembers(TFuncManager::Instance());
    view_actions::RegisterViewActions();

    TFileMetaDeclKeeper keeper(folder + "/meta.kx");
    TMetaConstructor constructor(TMetaConstructorParams::CreateDefault());
    constructor.SetKeeper(&keeper);
    constructor.Reload(false);
    TScopedMetaConstructor published(&constructor);

    std::unique_ptr<TTransactionEngine> engine = kx::testing::MakeEnterpriseDataEngine(folder);
    engine->SetMeta(constructor.GetMetaRef()->GetMetaObj(), false);
    engine->SetJournalReplayer(view_actions::ReplayPendingJournal);
    if (!engine->Start(false, true, true, false)) throw std::runtime_error("the engine did not start");

    const uint32_t first = static_cast<uint32_t>(constructor.GetDeclaration()->MetaVersion) + 1;
    const long count = std::atol(argv[2]);
    for (uint32_t k = first; k < first + static_cast<uint32_t>(count); ++k) {
      int32_t ida = 0;
      constructor.Alter([&] {
        ida = constructor.CreateSimpleAttr(testing::kSequencePerson, AttrCommitName(k), 0, 0,
                                           *constructor.GetTypes().GetStringType())->IDA;
      });
      const uint32_t ido = CommitIntoNewAttr(*engine, *constructor.GetDeclaration(), ida, k);
      std::printf("obj %u %u\nok %u\n", ido, k, k);
      std::fflush(stdout);
    }
    engine->ObjService->Stop(TServiceStop::Plain);
    DoneTypePluginsUnit();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "attr_commit_crash_writer: %s\n", ToUtf8(e.what()).c_str());
    return 1;
  }
  return 0;
}
