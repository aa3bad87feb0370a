/*
 * Checks the small parts behind impulses: kind masks, event codes, ownership of value references,
 * the value cache and the trace text of an incoming execution. Two globals carry results out of
 * callbacks: gFreed counts destroyed views, and gLog collects the lines that reach the capture
 * sink. Tests that use them reset them first.
 */
#include "objmodel/impulses.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "foundation/sys_log.h"
#include "objmodel/modifiers.h"
#include "objmodel/tests/test_views.h"
#include "values/physics.h"

namespace kx {
namespace {

using test::TextView;

TEST(ImpulsesTest, KindMasksFromPhysics) {
  struct Case {
    uint8_t physics;
    bool single;
    uint8_t mask;
  } cases[] = {
      {PhysSimple, false, 168},        {PhysSimple, true, 168},   {PhysElementList1, false, 152},
      {PhysElementList2, true, 136},   {PhysInterval, false, 164}, {Phys_Make(0, 3, 0, 0), false, 136},
  };
  // The cast prints the physics value as a number; a uint8_t would be streamed as a character.
  for (const Case& c : cases) EXPECT_EQ(KindMaskFromPhysics(c.physics, c.single), c.mask) << int(c.physics);
  // The same bits occur in the table above: 168 is 160 + 8, while the interval's 164 is 160 + 4.
  EXPECT_EQ(ComplexKindMask(0), 8);
  EXPECT_EQ(ComplexKindMask(1), 4);
  try {
    ComplexKindMask(2);
    FAIL();
  } catch (const EKxException& e) {
    EXPECT_EQ(e.Message, "CASE OUT OF RANGE: AComplex");
  }
}

TEST(ImpulsesTest, EventCodesFoldTheNilPhases) {
  // Pairs of given and stored code: 1 becomes 4 and 3 becomes 0, while 2, 4 and 0 stay as they
  // are.
  for (auto [code, stored] : {std::pair{1, 4}, {3, 0}, {2, 2}, {4, 4}, {0, 0}}) {
    TUREventIID data(static_cast<uint8_t>(code));
    EXPECT_EQ(data.EventCode, stored) << code;
  }
}

int gFreed = 0;
class TCountedView : public test::TTestAtomVal {
 public:
  ~TCountedView() override { ++gFreed; }
};

TEST(ImpulsesTest, DataReferencesAreFreedOnlyWhenOwned) {
  gFreed = 0;
  {
    // Three views are made in all. SetFirst frees the one it replaces, giving 1; the end of the
    // scope frees the replacement and the second, giving 3.
    TURDataIID owning(wpSet, true, new TValRef(new TCountedView, true), new TValRef(new TCountedView, true));
    owning.SetFirst(new TValRef(new TCountedView, true));
    EXPECT_EQ(gFreed, 1);
  }
  EXPECT_EQ(gFreed, 3);
  // Lives on the stack and is merely lent to the next object. Neither SetFirst(nullptr) nor that
  // object's end may free it, so the count stays 3.
  TValRef first(new TCountedView, true);
  {
    TURDataIID borrowing(wpResetNil, false, &first, nullptr);
    EXPECT_EQ(borrowing.EventCode, wpReset);
    borrowing.SetFirst(nullptr);
  }
  EXPECT_EQ(gFreed, 3);
}

TEST(ImpulsesTest, TheCacheFindsCopiesAndStopsGrowingAt5001Entries) {
  test::TTestObjects objects;
  test::TTestStructVal owner(objects, 5);
  TValCacheSimple cache;
  TCustomVal* found = nullptr;
  EXPECT_FALSE(cache.FindCachedValue(owner, 1, found, 2));
  EXPECT_EQ(CacheKey(owner, 1, 2), "5-1-2");
  auto value = TextView("v");
  cache.AddCachedValue(owner, 1, *value, 2);
  ASSERT_TRUE(cache.FindCachedValue(owner, 1, found, 2));
  // The cache hands out its own copy, so the address differs while the text is equal.
  EXPECT_NE(found, value.get());
  EXPECT_EQ(found->GetText(), "v");
  EXPECT_FALSE(cache.FindCachedValue(owner, 1, found, 3));
  // One entry is already present, so i = 0 to 4999 bring the count to 5001. From i = 5000 on,
  // additions are dropped without an error and existing entries stay findable.
  for (int32_t i = 0; i < 6000; ++i) cache.AddCachedValue(owner, 100 + i, *value, 0);
  EXPECT_EQ(cache.Count(), 5001u);
  EXPECT_TRUE(cache.FindCachedValue(owner, 100 + 4999, found, 0));
  EXPECT_FALSE(cache.FindCachedValue(owner, 100 + 5000, found, 0));
  cache.SetCacheList(nullptr);
  EXPECT_FALSE(cache.FindCachedValue(owner, 1, found, 2));
}

// Answers with fixed numbers and the three pointers it was given. It does not own them, and they
// may be null: the dynamic_cast of a null modifier yields null.
class TTestInExec : public TInExec {
 public:
  TTestInExec(TStructVal* view, TAttr* attr, TModifier* modifier) : view_(view), attr_(attr), modifier_(modifier) {}
  TModifier* GetExecModifier() override { return modifier_; }
  TStructVal* GetExecStruct() override { return view_; }
  TAttr* GetExecAttr() override { return attr_; }
  int32_t GetElemNum() override { return 2; }
  bool GetExecFlag() override { return false; }
  TListModifier* GetListModifier() override { return nullptr; }
  TSingleModifier* GetSingleModifier() override { return dynamic_cast<TSingleModifier*>(modifier_); }
  int32_t GetParamIndex() override { return 3; }

 private:
  TStructVal* view_;
  TAttr* attr_;
  TModifier* modifier_;
};

std::mutex gLogLock;
std::vector<std::string> gLog;
const TLogSinkEntries kCaptureSink{[](int32_t, const char*, const char*) -> int32_t { return 1; },
                                   [](const char* channel, int32_t, const char* text) {
                                     // The sink takes the lock for its append; the test reads gLog
                                     // after the capture scope has ended.
                                     std::lock_guard lock(gLogLock);
                                     gLog.push_back(std::string(channel) + "|" + text);
                                   },
                                   [] {}};

TEST(ImpulsesTest, ATraceLineWithPercentSignsComesOutWhole) {
  test::TTestObjects objects;
  test::TTestStructVal view(objects, 5);
  TAttr attr;
  attr.Name = "price%d";
  // The texts hold conversion marks such as %s and %n. They must reach the output as plain data;
  // used as a format, they would be altered or read missing arguments.
  TSingleModifier modifier(TextView("50%"), nullptr, TextView("%s%n%%"));
  TTestInExec point(&view, &attr, &modifier);
  const std::string expected = "Obj: 5, attr: .price%d, ElemNum=2, ParamI=3 TSingleModifier: old=50% new=%s%n%% phase=wpSet";
  std::string text;
  InExecTraceText(point, text);
  EXPECT_EQ(text, expected);

  {
    TScopedLogSink capture(&kCaptureSink);
    InitSysLog(sloOption1);
    // Cleared after InitSysLog, so that a line logged during the setup would not count towards the
    // single one expected.
    gLog.clear();
    WriteInExecTrace(point);
  }
  ASSERT_EQ(gLog.size(), 1u);
  EXPECT_EQ(gLog[0], "omIncomingImpulse|" + expected);

  // Without a struct or modifier the text says nil, and without an attribute the name after the
  // dot is empty.
  TTestInExec bare(nullptr, nullptr, nullptr);
  InExecTraceText(bare, text);
  EXPECT_EQ(text, "Obj: nil, attr: ., ElemNum=2, ParamI=3 nil");
}

}  // namespace
}  // namespace kx
