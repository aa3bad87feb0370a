// The writer of values committed into new attributes (tools/attr_commit_crash_writer.cpp) killed at random
// points, also while the metadata file is written: reopened, the file loads whole, every person the
// writer reported reads back, and each reported value reads under the attribute it was written for (that
// attribute is in the file: its commit waited for the save) and under no other.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <string>

#include "construction/tests/crash_reopen.h"
#include "construction/tests/model_changes.h"
#include "engine/data_engine.h"
#include "engine/engine_library.h"
#include "engine/struct_val.h"
#include "engine/tests/view_actions.h"
#include "engine/tests/view_session.h"
#include "engine/transaction_engine.h"
#include "foundation/startup.h"
#include "functionals/functionals_library.h"
#include "objmodel/func_manager.h"
#include "platform/codepage.h"
#include "platform/tests/crash_harness.h"
#include "storage/service_factory.h"

namespace kx::testing {
namespace {

using AttrCommitCrash = CrashReopenBench;

std::string CrashAttrName(uint32_t k) { return std::string("Атр"_cp) + std::to_string(k); }

TEST_F(AttrCommitCrash, EveryCommittedValueReadsUnderItsOwnAttributeAfterAKill) {
  TFileMetaDeclKeeper::SaveDeclarationToFile(*BuildDeclaration(kModelChangeBase), FileName());
  const std::string program = ToolPath("attr_commit_crash_writer");
  const std::vector<std::string> args = {tmp.Path().string(), "100000"};
  const int rounds = CrashRounds(6);
  std::mt19937 rng(103);
  std::uniform_int_distribution<uint32_t> lines(1, 6);
  std::uniform_int_distribution<int> micros(20000, 900000);
  std::map<uint32_t, uint32_t> persons;  // reported person -> its step
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE(round);
    const TCrashRun r = round % 2 == 0 ? KillAfterLines(program, args, lines(rng))
                                       : KillAfterTime(program, args, std::chrono::microseconds(micros(rng)));
    ASSERT_TRUE(r.Started) << program;
    ASSERT_FALSE(r.Finished) << "the writer stopped on its own";
    for (const std::string& note : r.Notes) {
      unsigned ido = 0, k = 0;
      if (std::sscanf(note.c_str(), "obj %u %u", &ido, &k) == 2) persons[ido] = k;
    }

    std::unique_ptr<TDeclaration> saved;
    ASSERT_NO_THROW(saved = TFileMetaDeclKeeper(FileName()).Load());
    int32_t count = 0;
    EXPECT_EQ(saved->Check(false, count), 0);

    ASSERT_NO_FATAL_FAILURE(Reopen());
    engine->BeginRead(0);
    for (const auto& [ido, k] : persons) {
      SCOPED_TRACE("step " + std::to_string(k));
      std::unique_ptr<TStructValEx> person = TStructValEx::CreateById(ido);
      ASSERT_EQ(person->Type->IDT, kChangePerson);
      const TType& type = *person->Type;
      EXPECT_EQ(TAtomVal::GetValText(person->GetAttrVal(type.FindAttrByName("Имя"_cp)->IDA, 0).get(), "?"),
                "N" + std::to_string(k));
      const TAttr* own = type.FindAttrByName(CrashAttrName(k));
      ASSERT_NE(own, nullptr) << "a value was committed under an attribute the file does not hold";
      for (int32_t ida = 1; ida <= type.Attrs().GetCount(); ++ida) {
        const TAttr* attr = type.GetAttr(ida);
        if (!attr || attr->Deleted || attr->Name.rfind("Атр"_cp, 0) != 0) continue;
        const std::string text = TAtomVal::GetValText(person->GetAttrVal(ida, 0).get(), "");
        EXPECT_EQ(text, attr == own ? "V" + std::to_string(k) : "") << ToUtf8(attr->Name);
      }
    }
    engine->EndRead();
    Close();
  }
  EXPECT_GT(persons.size(), 0u);
}

}  // namespace
}  // namespace kx::testing
