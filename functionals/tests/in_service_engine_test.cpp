// Service incoming functionals inside the data engine's wave: the noise filter that lets a source's
// changes through once per action, and the user and moment of an object's last change read from its
// header.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "engine/engine_actions.h"
#include "engine/struct_val.h"
#include "engine/tests/wave_model.h"
#include "functionals/in_service_funcs.h"
#include "functionals/out_equal_funcs.h"
#include "objmodel/attrs.h"
#include "objmodel/func_manager.h"
#include "platform/byte_order.h"
#include "values/date_engine.h"
#include "values/path_atoms.h"
#include "values/physics.h"

namespace kx::testing {
namespace {

// The values that reached the probe on "Итог" (the dependant of the filtered attribute); runs that
// carried no value are left out.
std::vector<long double> TotalRuns() {
  std::vector<long double> values;
  for (const TWaveNote& note : WaveNotes())
    if (note.Ida == kWaveTotal && note.Value >= 0) values.push_back(note.Value);
  return values;
}

TEST(NoiseFilterWave, SeveralChangesInOneActionReachTheDependantsOnceWithTheLastValue) {
  TWaveSession s;
  // "Сумма" -> the filter on "Копия" -> the probe on "Итог".
  s.declaration.Attr(kWaveCopy).SetCalcFunc(new TInFunc_BlinkLocker);
  TSocket& out = s.declaration.Feed(kWaveSum, kWaveCopy);
  out.SetS->GetA = &s.declaration.Attr(kWaveSum);  // the way back the filter reads its source by
  out.SetS->GetS = &out;
  TFuncManager& registry = TFuncManager::Instance();
  out.SetOutFunc(registry
                     .CreateFunc(kFuncKindOutgoing,
                                 registry.IndexOfClass(&TOutFunc_AtomEqual::StaticClass(), kFuncKindOutgoing))
                     .release());
  s.declaration.Feed(kWaveCopy, kWaveTotal);
  s.declaration.Sort();
  s.Start();
  s.Create(100);
  WaveNotes().clear();

  s.Modify([&] {
    s.SetNumberHere(100, kWaveSum, 1);
    s.SetNumberHere(100, kWaveSum, 2);
    s.SetNumberHere(100, kWaveSum, 3);
  });
  EXPECT_EQ(TotalRuns(), std::vector<long double>{3});
  EXPECT_EQ(s.Number(100, kWaveCopy), 3);
  EXPECT_EQ(s.Number(100, kWaveTotal), 3);

  // One change in an action passes as well, and each action passes its own.
  WaveNotes().clear();
  s.SetNumber(100, kWaveSum, 4);
  s.SetNumber(100, kWaveSum, 5);
  EXPECT_EQ(TotalRuns(), (std::vector<long double>{4, 5}));
  EXPECT_EQ(s.Number(100, kWaveCopy), 5);
}

TEST(LastModifyWave, TheUserAndTheMomentComeFromTheObjectsHeader) {
  TWaveSession s;
  TTypes& types = s.declaration.Decl->Types();
  TType* users = AddTestType(*s.declaration.Decl, "Пользователи"_cp, tkClass, types.GetStandardClassRoot());
  InheritAttrs(*users, *types.GetStandardClassRoot());
  users->GUID = kUsersTypeGUID;
  TType& calc = *s.declaration.Calc;
  TAttr* author = AddNumberedTestAttr(calc, "Автор"_cp, users);
  author->Physic = PhysOutside;
  author->SetCalcFunc(new TInFunc_LastModifyUser);
  TAttr* changed = AddNumberedTestAttr(calc, "Изменен"_cp, types.GetEventType());
  changed->Exactness = 6;  // to the second
  changed->SetCalcFunc(new TInFunc_LastModifyEvent);
  EXPECT_TRUE(TInFunc_LastModifyUser().IsApplicableTo(TFuncPnt(&calc, author, kCalcFunc, 0)));
  EXPECT_FALSE(TInFunc_LastModifyUser().IsApplicableTo(TFuncPnt(&calc, changed, kCalcFunc, 0)));
  s.Start();

  view_actions::RegisterViewActions();
  // Each change goes through an action naming its object, so the object is stamped after it.
  auto run = [&](int32_t user, std::unique_ptr<TOMDataAction> action) {
    s.engine->BeginModify(user);
    try {
      ThreadContext->ExecuteAction(*action);
    } catch (...) {
      s.engine->EndModify(false);
      throw;
    }
    s.engine->EndModify(true);
  };
  run(7, view_actions::CreateAction(*users, 7));
  run(7, view_actions::CreateAction(calc, 100));
  double stamped = 0;
  s.Read([&] {
    std::unique_ptr<TStructValEx> object = TStructValEx::CreateById(100);
    EXPECT_EQ(DecodeFixed32(object->GetHeader() + 12), 7u);
    uint64_t bits = DecodeFixed64(object->GetHeader() + 20);
    std::memcpy(&stamped, &bits, sizeof stamped);
  });
  ASSERT_NE(stamped, 0);

  // Each recalculation, by user 9, reads the stamp of the change before it.
  auto header = [&](uint32_t& user, double& time) {
    s.Read([&] {
      std::unique_ptr<TStructValEx> object = TStructValEx::CreateById(100);
      user = DecodeFixed32(object->GetHeader() + 12);
      const uint64_t bits = DecodeFixed64(object->GetHeader() + 20);
      std::memcpy(&time, &bits, sizeof time);
    });
  };
  std::unique_ptr<TCustomVal> value;
  auto recalc = [&](TAttr* attr) {
    auto action = std::make_unique<TActionRecalc2>();
    action->Object = TAtomDataAddr::CreateForObject(100);
    action->SetPath(attr->IDA, 0);
    run(9, std::move(action));
    s.Read([&] { value = TStructValEx::CreateById(100)->GetAttrVal(attr->IDA, 0); });
  };
  uint32_t user = 0;
  double time = 0;
  header(user, time);
  EXPECT_EQ(user, 7u);
  EXPECT_EQ(time, stamped);
  recalc(author);
  const TAtomDataAddr* address = AtomOfView<TAtomDataAddr>(value.get());
  ASSERT_NE(address, nullptr);
  EXPECT_EQ(address->GetObjectID(), 7u);
  EXPECT_EQ(value->Type, users);

  header(user, time);
  EXPECT_EQ(user, 9u);  // the recalculation was stamped in turn
  recalc(changed);
  EXPECT_EQ(GetValEvent(value.get(), -1), EventSeconds(DateTimeToEvent(time)));
}

}  // namespace
}  // namespace kx::testing
