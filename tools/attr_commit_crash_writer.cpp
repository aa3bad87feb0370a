// The writer of the crash test of values committed into new attributes
// (construction/tests/attr_commit_crash_test.cpp, with the harness of platform/tests/crash_harness.h):
//   attr_commit_crash_writer <folder> <sessions>
// The folder holds the metadata file "meta.kx" and the base. A constructor loads the file and is published
// as the global one, metadata construction's units install the commit hook, and the data engine runs over
// the enterprise service with the constructor's metadata object (a pending journal is replayed first).
// Then each step k (going on after the MetaVersion of the file) adds the attribute "Атр<k>" to Персона in
// an applied session, without waiting for its save, and commits a person "N<k>" with "V<k>" in it: the
// commit itself waits for the save. It prints "obj <ido> <k>" and "ok <k>".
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
  return crash_writer::RunWriter(argc, argv, "attr_commit_crash_writer", kAttrCommitUsage, argc == 3, [argv] {
    const std::string folder = crash_writer::EnterFolder(argv[1]);
    crash_writer::TConstructionLibraries libraries;
    crash_writer::TConstructorOverBase base(folder, nullptr);
    TMetaConstructor& constructor = base.constructor;
    TScopedMetaConstructor published(&constructor);

    const uint32_t first = base.FirstStep();
    const long count = std::atol(argv[2]);
    for (uint32_t k = first; k < first + static_cast<uint32_t>(count); ++k) {
      int32_t ida = 0;
      constructor.Alter([&] {
        ida = constructor.CreateSimpleAttr(testing::kSequencePerson, AttrCommitName(k), 0, 0,
                                           *constructor.GetTypes().GetStringType())->IDA;
      });
      const uint32_t ido = CommitIntoNewAttr(*base.engine, *constructor.GetDeclaration(), ida, k);
      crash_writer::Say("obj " + std::to_string(ido) + " " + std::to_string(k));
      crash_writer::Say("ok " + std::to_string(k));
    }
    base.Stop();
    return 0;
  });
}
