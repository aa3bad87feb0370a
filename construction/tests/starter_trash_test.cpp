// The trash purge on a base the data starter runs with the purge switched on in its configuration: the
// objects deleted in one applied session wait in the trash, the purge after the session sends what is
// above the minimum kept, one list entry for each object sent, and the list it leaves goes on after a
// restart.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "construction/tests/error_utf8.h"
#include "construction/tests/starter_bench.h"
#include "construction/tests/stored_model_objects.h"
#include "engine/dobj_trash.h"
#include "engine/engine_actions.h"
#include "platform/codepage.h"

namespace kx::testing {
namespace {

class StarterTrash : public StarterOnService {
 protected:
  // Creates `count` goods in one session and deletes them in the next.
  void DeleteNew(int32_t idt, int32_t count) {
    TStoredModelObjects stored = Objects();
    std::vector<uint32_t> made;
    Engine().BeginModify(1);
    std::string error = ErrorOf([&] {
      for (int32_t i = 0; i < count; ++i) made.push_back(stored.Create(idt));
    });
    Engine().EndModify(error == "(no error)");
    ASSERT_EQ(error, "(no error)");
    Engine().BeginModify(1);
    error = ErrorOf([&] {
      for (uint32_t ido : made) {
        auto remove = std::make_unique<TActionDObjDelete>();
        remove->Object = TAtomDataAddr::CreateForObject(ido);
        stored.Run(*remove);
      }
    });
    Engine().EndModify(error == "(no error)");
    ASSERT_EQ(error, "(no error)");
  }
  std::vector<std::string> PurgeLines() const {
    std::vector<std::string> out;
    for (const std::string& line : log.Get())
      if (line.rfind("omDObjTrash: ", 0) == 0) out.push_back(line);
    return out;
  }
  static std::string Purged(int32_t sent, int32_t left) {
    return "omDObjTrash: " + platform::Cp1251ToUtf8(Format(kTrashPurgedFmt, {sent, left}));
  }
};

TEST_P(StarterTrash, ThePurgeSendsWhatIsAboveTheMinimumOneEntryAnObjectAlsoAfterARestart) {
  MakeBaseThroughConstructor(tmp.Path(), "type Товар : 31\n  attr Цена : Число\n", false,
                             "[objtrash]\r\nautoclear=1\r\n");
  Start();
  const int32_t good = Decl().Types().FindByName("Товар"_cp)->IDT;
  DeleteNew(good, 1202);
  EXPECT_EQ(PurgeLines(), std::vector<std::string>{Purged(202, 1000)});
  Restart();
  // Below the minimum and the batch together: no purge; the next deletions take it over again.
  DeleteNew(good, 200);
  EXPECT_EQ(PurgeLines().size(), 1u);
  DeleteNew(good, 1);
  EXPECT_EQ(PurgeLines(), (std::vector<std::string>{Purged(202, 1000), Purged(201, 1000)}));
}

INSTANTIATE_TEST_SUITE_P(BothServices, StarterTrash, ::testing::Values(kPersonalServiceKind, kEnterpriseServiceKind),
                         ServiceParamName);

}  // namespace
}  // namespace kx::testing
