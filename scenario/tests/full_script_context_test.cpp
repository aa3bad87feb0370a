// The full script context: the script library's units and the units registered by name, made in the
// fixed order, SYSTEM as the parent, no OMPARAMS; a script runs in it with SYSTEM's functions unprefixed.
#include "scenario/full_script_context.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "script_runtime/script_functions.h"
#include "script/script_root.h"
#include "values/typed_values.h"

namespace kx {
namespace {

std::vector<std::string> gMadeUnits;

// A unit without functions, standing for a unit of a higher library.
class TRecordedUnit : public TFuncUnitCustom {
  KX_CLASS(TRecordedUnit, TFuncUnitCustom)
 public:
  using TFuncUnitCustom::TFuncUnitCustom;
  void RegisterFunctions(TContext*) override {}
};

template <const char* Name>
std::unique_ptr<TFuncUnitCustom> MakeRecordedUnit() {
  gMadeUnits.emplace_back(Name);
  return std::make_unique<TRecordedUnit>(Name);
}
constexpr char kUnitDS[] = "DS", kUnitDialogs[] = "DIALOGS", kUnitFR[] = "FR", kUnitShtrih[] = "SHTRIHMFRK";

class FullScriptContextTest : public ::testing::Test {
 protected:
  void TearDown() override {
    for (const char* name : {kUnitDS, kUnitDialogs, kUnitFR, kUnitShtrih}) RegisterScriptUnitFactory(name, nullptr);
  }
};

TEST_F(FullScriptContextTest, HoldsTheLibraryUnitsAndTheRegisteredOnesInOrder) {
  std::unique_ptr<TContext> bare = CreateFullScriptContext();
  const std::vector<std::string> library = TContext::GetUnitMan(bare.get())->ListUnits();
  EXPECT_EQ(library.size(), 13u);
  for (const char* name : {kUnitDS, kUnitDialogs, kUnitFR, kUnitShtrih, "OMPARAMS"})
    EXPECT_EQ(std::count(library.begin(), library.end(), name), 0) << name;

  // Registered in another order; made in the fixed one.
  RegisterScriptUnitFactory(kUnitShtrih, &MakeRecordedUnit<kUnitShtrih>);
  RegisterScriptUnitFactory(kUnitFR, &MakeRecordedUnit<kUnitFR>);
  RegisterScriptUnitFactory(kUnitDS, &MakeRecordedUnit<kUnitDS>);
  RegisterScriptUnitFactory(kUnitDialogs, &MakeRecordedUnit<kUnitDialogs>);
  gMadeUnits.clear();
  std::unique_ptr<TContext> full = CreateFullScriptContext();
  EXPECT_EQ(gMadeUnits, (std::vector<std::string>{"DS", "DIALOGS", "FR", "SHTRIHMFRK"}));
  std::vector<std::string> expected(kFullScriptUnitNames.begin(), kFullScriptUnitNames.end());
  std::sort(expected.begin(), expected.end());
  std::vector<std::string> units = TContext::GetUnitMan(full.get())->ListUnits();
  std::sort(units.begin(), units.end());
  EXPECT_EQ(units, expected);
  // Removing a factory leaves its unit out again.
  RegisterScriptUnitFactory(kUnitFR, nullptr);
  EXPECT_EQ(FindScriptUnitFactory(kUnitFR), nullptr);
  EXPECT_EQ(TContext::GetUnitMan(CreateFullScriptContext().get())->ListUnits().size(), 16u);
}

TEST_F(FullScriptContextTest, SystemFunctionsResolveWithoutPrefixAndOtherUnitsThroughUse) {
  RegisterAtomCellClasses();
  std::unique_ptr<TContext> root = CreateFullScriptContext();
  TValueRef sum(RunScriptText(root.get(), "1 + 2"));
  EXPECT_EQ(ValueText(sum.get()), "3");
  TValueRef upper(RunScriptText(root.get(), "USE STR; UPPER(\"ab\")"));
  EXPECT_EQ(ValueText(upper.get()), "AB");
}

}  // namespace
}  // namespace kx
