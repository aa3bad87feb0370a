// The writer of the crash test of model changes (construction/tests/model_change_crash_test.cpp, with
// the harness of platform/tests/crash_harness.h):
//   model_change_crash_writer <folder> <sessions>
// The folder holds the metadata file "meta.kx" and the base under "kxs". A constructor loads the file
// and the data engine runs over the enterprise service with the constructor's metadata object (a
// pending journal is replayed first). Then each session k (going on after the MetaVersion of the file)
// commits a person (construction/tests/model_change_sequence.h) and prints "obj <ido> <k>", applies
// model change k, waits until the metadata file is saved and prints "uid <k> <MetaUID>" and "ok <k>".
#include <memory>
#include <string>

#include "construction/meta_constructor.h"
#include "construction/tests/model_change_sequence.h"
#include "engine/engine_actions.h"
#include "engine/tests/view_actions.h"
#include "engine/transaction_engine.h"
#include "foundation/text.h"
#include "tools/constructor_crash_start.h"
#include "tools/crash_writer.h"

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
  return crash_writer::RunWriter(argc, argv, "model_change_crash_writer", kModelWriterUsage, argc == 3, [argv] {
    const std::string folder = crash_writer::EnterFolder(argv[1]);
    crash_writer::TConstructionLibraries libraries;
    // New attributes get IDVs (no Idvlock): the sequence renumbers attributes, which is refused for
    // records that keep their values at their number.
    crash_writer::TConstructorOverBase base(folder, [](TMetaConstructor& made) { made.Alteration().AssignOrders = true; });
    TMetaConstructor& constructor = base.constructor;

    const uint32_t first = base.FirstStep();
    const long count = std::atol(argv[2]);
    for (uint32_t k = first; k < first + static_cast<uint32_t>(count); ++k) {
      const uint32_t ido = CommitSequencePerson(*base.engine, *constructor.GetDeclaration(), k);
      crash_writer::Say("obj " + std::to_string(ido) + " " + std::to_string(k));
      constructor.Alter([&] { testing::ApplySequenceChange(constructor, k); });
      constructor.WaitSaved();
      crash_writer::Say("uid " + std::to_string(k) + " " + constructor.GetDeclaration()->MetaUID);
      crash_writer::Say("ok " + std::to_string(k));
    }
    base.Stop();
    return 0;
  });
}
