// The writer of model changes (tools/model_change_crash_writer.cpp) killed at random points, also while
// it writes the metadata file: reopened, the file is the declaration of the last reported session or of
// the next one (whole: it loads and passes the check, and a reported session's file has its MetaUID),
// the base starts over the constructor's metadata object, and every person the writer committed reads
// its values.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <string>

#include "construction/tests/crash_reopen.h"
#include "construction/tests/model_change_sequence.h"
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

using ModelChangeCrash = CrashReopenBench;

TEST_F(ModelChangeCrash, AKilledWriterLeavesAWholeDeclarationAndEveryCommittedValue) {
  std::unique_ptr<TDeclaration> base = BuildDeclaration(kModelChangeBase);
  ASSERT_EQ(base->MetaVersion, 0);
  TFileMetaDeclKeeper::SaveDeclarationToFile(*base, FileName());
  const std::string program = ToolPath("model_change_crash_writer");
  const std::vector<std::string> args = {tmp.Path().string(), "100000"};
  const int rounds = CrashRounds(6);
  std::mt19937 rng(131);
  std::uniform_int_distribution<uint32_t> lines(1, 5);
  std::uniform_int_distribution<int> micros(20000, 900000);
  std::map<uint32_t, uint32_t> persons;  // committed person -> its session
  std::map<uint32_t, std::string> uids;  // reported session -> the MetaUID of its file
  uint32_t reported = 0;
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE(round);
    const TCrashRun r = round % 2 == 0 ? KillAfterLines(program, args, lines(rng))
                                       : KillAfterTime(program, args, std::chrono::microseconds(micros(rng)));
    ASSERT_TRUE(r.Started) << program;
    ASSERT_FALSE(r.Finished) << "the writer stopped on its own";
    for (const std::string& note : r.Notes) {
      unsigned a = 0, b = 0;
      char uid[128] = {};
      if (std::sscanf(note.c_str(), "obj %u %u", &a, &b) == 2) persons[a] = b;
      else if (std::sscanf(note.c_str(), "uid %u %127s", &a, uid) == 2) uids[a] = uid;
    }
    for (uint32_t k : r.Reported) {
      ASSERT_GT(k, reported) << "the writer goes on after the last session";
      reported = k;
    }

    std::unique_ptr<TDeclaration> saved;
    ASSERT_NO_THROW(saved = TFileMetaDeclKeeper(FileName()).Load());
    int32_t count = 0;
    EXPECT_EQ(saved->Check(false, count), 0);
    const uint32_t version = static_cast<uint32_t>(saved->MetaVersion);
    ASSERT_GE(version, reported);
    ASSERT_LE(version, reported + 1) << "at most the session after the last reported";
    if (version == reported && version > 0) {
      EXPECT_EQ(saved->MetaUID, uids[version]);
    }
    // The last change made is there: its type name, or the attribute made, renamed or retyped.
    const TType& person = *saved->GetType(kSequencePerson);
    switch (version % kSequenceCycle) {
      case 0:
        if (version > 0) {
          EXPECT_EQ(saved->GetType(kSequenceSum)->name, SequenceSumName(version));
        }
        break;
      case 1:
      case 2:
        EXPECT_NE(person.FindAttrByName(SequenceField(version)), nullptr);
        if (version % kSequenceCycle == 2) {
          EXPECT_EQ(person.FindAttrByName(SequenceField(version - 1)), nullptr);
        }
        break;
      case 3: {
        const TAttr* field = person.FindAttrByName(SequenceField(version - 1));
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(GetTypeID(field->AType), 15);
        break;
      }
      case 6:
        EXPECT_NE(person.FindAttrByName(SequenceShared(version)), nullptr);
        EXPECT_NE(saved->GetType(kSequenceFirm)->FindAttrByName(SequenceOwn(version)), nullptr);
        break;
      case 7: {
        // One number: the person's own attribute there, the firm's own one at the same IDA.
        const TAttr* shared = person.FindAttrByName(SequenceShared(version - 1));
        const TAttr* own = saved->GetType(kSequenceFirm)->FindAttrByName(SequenceOwn(version - 1));
        ASSERT_NE(shared, nullptr);
        ASSERT_NE(own, nullptr);
        EXPECT_EQ(shared->IDA, own->IDA);
        break;
      }
      case 8: {
        const TAttr* lifted = person.FindAttrByName(SequenceLifted(version));
        ASSERT_NE(lifted, nullptr);
        EXPECT_EQ(saved->GetType(kSequenceEmployee)->GetAttr(lifted->IDA)->Name, SequenceLifted(version));
        break;
      }
      case 9:
      case 10: {
        const bool added = version % kSequenceCycle == 9;
        EXPECT_EQ(saved->GetType(kSequenceEmployee)->Ancestors.Contains(saved->GetType(kSequenceFirm)), added);
        break;
      }
      case 11:
      case 12: {
        // Both ends or neither.
        const uint32_t made = version % kSequenceCycle == 11 ? version : version - 1;
        const TAttr* forward = person.FindAttrByName(SequenceRelation(made));
        const TAttr* backward = saved->GetType(kSequenceFirm)->FindAttrByName(SequenceBackEnd(made));
        EXPECT_EQ(forward != nullptr, version % kSequenceCycle == 11);
        EXPECT_EQ(backward != nullptr, forward != nullptr);
        break;
      }
      default: break;
    }
    // A file saved for a session whose report the kill cut off has a MetaUID no line told; it is the
    // file's own, and the file keeps it until the next writer saves a later session.
    uids.emplace(version, saved->MetaUID);
    reported = version;

    ASSERT_NO_FATAL_FAILURE(Reopen());
    engine->BeginRead(0);
    for (const auto& [ido, k] : persons) {
      SCOPED_TRACE("session " + std::to_string(k));
      std::unique_ptr<TStructValEx> person = TStructValEx::CreateById(ido);
      ASSERT_EQ(person->Type->IDT, kSequencePerson);
      const TType& type = *person->Type;
      EXPECT_EQ(TAtomVal::GetValText(person->GetAttrVal(type.FindAttrByName("Имя"_cp)->IDA, 0).get(), "?"),
                SequenceName(k));
      EXPECT_EQ(TAtomVal::GetValText(person->GetAttrVal(type.FindAttrByName("Телефоны"_cp)->IDA, 1).get(), "?"),
                SequencePhone(k));
    }
    engine->EndRead();
    Close();
  }
  EXPECT_GT(persons.size(), 0u);
}

}  // namespace
}  // namespace kx::testing
