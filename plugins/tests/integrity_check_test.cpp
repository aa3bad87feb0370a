// The referential-integrity check of the data analysis plugin's server half over a small store: the
// references the engine wrote are sound, one written past the engine to a missing object is found, and
// the counts the result record carries.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/dobj_trash.h"
#include "foundation/obj_maker.h"
#include "objmodel/obj_headers.h"
#include "objmodel/value_views.h"
#include "platform/codepage.h"
#include "plugins/data_analysis.h"
#include "plugins/tests/import_world.h"

namespace kx::import_tests {
namespace {

// Goods that refer to a stored supplier and to each other, all through the engine.
struct TLinkedGoods {
  uint32_t Supplier = 0, Saw = 0, Bolt = 0;
};

TLinkedGoods StoreLinkedGoods(TImportWorld& w) {
  TLinkedGoods g;
  g.Supplier = w.Store(*w.Supplier, *w.SupplierName, {"Alpha"})[0];
  const std::vector<uint32_t> goods = w.Store(*w.Goods, *w.GoodsName, {"Saw", "Bolt"});
  g.Saw = goods[0];
  g.Bolt = goods[1];
  testing::ModifyIn(*w.engine, [&] {
    for (uint32_t ido : goods) {
      ASSERT_TRUE(DoAction_SetCurrent(ido));
      std::unique_ptr<TAtomDataAddr> supplier = TAtomDataAddr::CreateForObject(g.Supplier);
      TActionSetAtomValue set;
      set.SetPath(w.GoodsSupplier->IDA, 0);
      set.SetBytes(TAtomValue::GetDataPtr(supplier.get()), TAtomValue::GetDataSize(supplier.get()));
      ASSERT_TRUE(ThreadContext->ExecuteAction(set));
    }
    ASSERT_TRUE(DoAction_SetCurrent(g.Saw));
    std::unique_ptr<TAtomDataAddr> bolt = TAtomDataAddr::CreateForObject(g.Bolt);
    TActionSetAtomValue analog;
    analog.SetPath(w.GoodsAnalog->IDA, 0);
    analog.SetBytes(TAtomValue::GetDataPtr(bolt.get()), TAtomValue::GetDataSize(bolt.get()));
    ASSERT_TRUE(ThreadContext->ExecuteAction(analog));
  }, kDesignerIDO);
  return g;
}

TEST(IntegrityCheck, TheEnginesReferencesAreSoundAndADanglingOneWrittenPastItIsFound) {
  TImportWorld w;
  const TLinkedGoods g = StoreLinkedGoods(w);
  ASSERT_EQ(w.Ref(g.Saw, *w.GoodsAnalog), g.Bolt);

  std::vector<int32_t> progress;
  const TIntegrityResult sound = CheckReferentialIntegrity(*w.engine, kDesignerIDO, [&](const TIntegrityResult& r) {
    progress.push_back(r.Checked);
    return true;
  });
  // The root, the supplier and the two goods.
  EXPECT_EQ(sound.Total, 4);
  EXPECT_EQ(sound.Checked, 4);
  EXPECT_EQ(sound.Violations, 0) << (sound.Problems.empty() ? "" : platform::Cp1251ToUtf8(sound.Problems[0]));
  EXPECT_EQ(sound.Unreadable, 0);
  EXPECT_EQ(progress, (std::vector<int32_t>{1, 2, 3, 4}));

  // The bolt's analog now names an object the store never held, written into the object directly.
  testing::ModifyIn(*w.engine, [&] {
    std::unique_ptr<TStructValEx> bolt = TStructValEx::CreateById(g.Bolt);
    TAtomVal missing(TAtomDataAddr::CreateForObject(999), nullptr);
    bolt->WriteValue(w.GoodsAnalog->IDA, 0, &missing);
  }, kDesignerIDO);
  ASSERT_EQ(w.Ref(g.Bolt, *w.GoodsAnalog), 999u);
  const TIntegrityResult dangling = CheckReferentialIntegrity(*w.engine, kDesignerIDO);
  EXPECT_EQ(dangling.Total, 4);
  EXPECT_EQ(dangling.Checked, 4);
  EXPECT_EQ(dangling.Violations, 1);
  ASSERT_EQ(dangling.Problems.size(), 1u);
  EXPECT_NE(dangling.Problems[0].find("999"), std::string::npos) << platform::Cp1251ToUtf8(dangling.Problems[0]);

  // A walk the progress stops ends at once with what it counted.
  const TIntegrityResult stopped = CheckReferentialIntegrity(*w.engine, kDesignerIDO, [](const TIntegrityResult& r) {
    return r.Checked < 2;
  });
  EXPECT_EQ(stopped.Checked, 2);
  EXPECT_EQ(stopped.Total, 4);
}

// A deleted object whose cascading attribute still names a live object: the deletion the engine carries
// out would have deleted it too.
TEST(IntegrityCheck, ADeletedObjectWhoseCascadeDidNotHappenIsAViolation) {
  TImportWorld w;
  const TLinkedGoods g = StoreLinkedGoods(w);
  w.GoodsAnalog->DelTrigger = 1;
  testing::ModifyIn(*w.engine, [&] {
    std::unique_ptr<TStructValEx> saw = TStructValEx::CreateById(g.Saw);
    SetObjStateFlag(*saw, kHeaderDeletedFlag, 1);  // past the engine: no cascade ran
  }, kDesignerIDO);
  const TIntegrityResult result = CheckReferentialIntegrity(*w.engine, kDesignerIDO);
  EXPECT_EQ(result.Violations, 1);
  ASSERT_EQ(result.Problems.size(), 1u);
  EXPECT_NE(result.Problems[0].find(std::to_string(g.Bolt)), std::string::npos);
}

// Command 1 is served for designers only, one run at a time; the run ends with one command 2.
TEST(IntegrityCheck, TheRunnerRefusesOtherKindsAndASecondRunAndEndsWithOneResult) {
  TImportWorld w;
  StoreLinkedGoods(w);
  TIntegrityCheckRunner runner;
  auto texts = [&] {
    std::vector<std::string> out;
    for (TIntegrityCheckRunner::TMessage& m : runner.TakeMessages()) {
      TObjMaker record;
      record.SetObject(m.Record.release());
      out.push_back(std::to_string(m.Command) + ":" + (m.Command == 3 ? record.GetStr(1) : IntegrityResultText(record)));
    }
    return out;
  };
  for (int32_t kind : {0, 1, 3}) {
    runner.Start(w.engine.get(), true, kDesignerIDO, kind);
    EXPECT_FALSE(runner.Running());
    EXPECT_EQ(texts(), std::vector<std::string>{"3:" + std::string(kIntegrityNotDesigner)}) << kind;
  }
  runner.Start(w.engine.get(), false, 0, 2);
  EXPECT_EQ(texts(), std::vector<std::string>{"3:" + std::string(kIntegrityNoSession)});

  runner.Start(w.engine.get(), true, kDesignerIDO, 2);
  runner.Start(w.engine.get(), true, kDesignerIDO, 2);  // while the first may still run
  runner.Join();
  const std::vector<std::string> got = texts();
  ASSERT_GE(got.size(), 2u);
  EXPECT_EQ(got.front(), "3:" + std::string(kIntegrityStarted));
  int results = 0;
  for (const std::string& t : got) results += t.rfind("2:", 0) == 0;
  // The second command either met the running check (refused) or started a run of its own after it.
  const bool refused = std::find(got.begin(), got.end(), "3:" + std::string(kIntegrityRunning)) != got.end();
  EXPECT_EQ(results, refused ? 1 : 2);
  EXPECT_NE(got.back().find("нарушений : 0"_cp), std::string::npos) << platform::Cp1251ToUtf8(got.back());
}

TEST(IntegrityCheck, TheResultRecordShowsAsSixLinesWithTimesOfDay) {
  TIntegrityResult result;
  result.Start = 46000.5;            // 12:00:00 of a day in 2025
  result.End = 46000.5 + 1.0 / 24;  // an hour later
  result.Total = 7;
  result.Checked = 6;
  result.Violations = 2;
  result.Unreadable = 1;
  TObjMaker record;
  WriteIntegrityResult(result, record);
  EXPECT_EQ(platform::Cp1251ToUtf8(IntegrityResultText(record)),
            "начато    : 12:00:00\r\nвсего     : 7\r\nпроверено : 6\r\nнарушений : 2\r\nнеизв. ош : 1\r\n"
            "завершено : 13:00:00");
  // A record with fields missing or of another type shows zeros and empty times, never fails.
  TObjMaker bad;
  bad.SetInt(1, 5);
  bad.SetStr(4, "x");
  EXPECT_EQ(platform::Cp1251ToUtf8(IntegrityResultText(bad)),
            "начато    : \r\nвсего     : 0\r\nпроверено : 0\r\nнарушений : 0\r\nнеизв. ош : 0\r\nзавершено : ");
}

}  // namespace
}  // namespace kx::import_tests
