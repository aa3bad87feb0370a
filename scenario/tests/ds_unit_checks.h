#pragma once
// The DS unit's functions acting on one client data source, the same checks whether its server half
// runs in this process (local mode) or in the test peer over TCP: SCRIPTEXEC with an atom, a list and
// nil for the current object, an error of the server script raised by the client; UPDATE asking for a
// selection unless refreshing is suspended; CLOSE sending the before-destruction signal with the data
// source left alive; APPLY closing an open modification in mode 1.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "objmodel/signals.h"
#include "scenario/cl_data_source.h"
#include "script/ds_unit.h"
#include "script/script_root.h"
#include "script/script_system.h"
#include "script/tests/script_test_support.h"
#include "values/path_atoms.h"

namespace kx::testing {

// Records the closing and before-destruction signals of a client data source while both live.
class TDSUnitSignals : public platform::TComponent {
 public:
  explicit TDSUnitSignals(TClDataSource* ds) : TComponent(nullptr), ds_(ds) {
    ds->ClosingSignal().Connect(SignalMethod<&TDSUnitSignals::Closing>(this));
    ds->BeforeDestructionSignal().Connect(SignalMethod<&TDSUnitSignals::BeforeDestruction>(this));
  }
  ~TDSUnitSignals() override {
    ds_->ClosingSignal().DisconnectObject(this);
    ds_->BeforeDestructionSignal().DisconnectObject(this);
  }
  void Closing(TComponent*, void* mode) { Lines.push_back("closing " + std::to_string(*static_cast<int32_t*>(mode))); }
  void BeforeDestruction(TComponent*, void* parameter) {
    Lines.push_back(parameter ? "before destruction with a parameter" : "before destruction");
  }
  std::vector<std::string> Lines;

 private:
  TClDataSource* ds_;
};

// A script root with SYSTEM and DS whose "datasource" is the client data source.
inline std::unique_ptr<TContext> DSUnitRoot(TClDataSource* ds) {
  std::unique_ptr<TContext> root =
      CreateScriptRootContext(MakeScriptUnits<TFuncUnitSystem, TFuncUnitDS>(), {kSystemUnitName});
  SetScriptDataSource(root.get(), ds);
  root->SetObject(std::string(kVarsPrefix) + "NOTHING", new TVarValueHolder(nullptr), true);
  return root;
}

// SCRIPTEXEC through the data source, whose current object is `currentObject`.
inline void CheckScriptExecThroughTheTwin(TClDataSource* ds, uint32_t currentObject) {
  std::unique_ptr<TContext> root = DSUnitRoot(ds);
  EXPECT_EQ(RunText(root.get(), "USE DS; SCRIPTEXEC(\"$PARAM + 1\", 40 + 1)"), "42");
  EXPECT_EQ(RunText(root.get(), Cp("USE DS; SCRIPTEXEC(\"$PARAM\", [5, \"б\"])")), Cp("<TValueListSimple: 5; б>"));
  EXPECT_EQ(RunText(root.get(), "USE DS; ISNIL(SCRIPTEXEC(\"ISNIL($PARAM)\", $NOTHING))"), "false");
  EXPECT_EQ(RunText(root.get(), "USE DS; SCRIPTEXEC(\"ISNIL($PARAM)\", $NOTHING)"), "true");
  EXPECT_EQ(RunText(root.get(), "USE DS; ISNIL(SCRIPTEXEC(\"$PARAM\", $NOTHING))"), "true");
  TValueRef current(RunScriptText(root.get(), "USE DS; SCRIPTEXEC(\"$__CUROBJECT\", 0)"));
  const auto* address = dynamic_cast<const TAtomDataAddr*>(AtomOfValue(current.get()));
  ASSERT_NE(address, nullptr);
  EXPECT_EQ(address->GetObjectID(), currentObject);
  // The server script's error comes back raised by the client data source: the script fails at the call
  // (in local mode too, where the error carries its place in the server's text).
  const std::string_view failing = "USE DS; SCRIPTEXEC(\"1 / $UNDEFINED_NAME\", 0)";
  const std::string failed = RunText(root.get(), failing);
  EXPECT_EQ(failed.substr(failed.rfind('@') + 1), std::to_string(failing.size() + 1)) << platform::Cp1251ToUtf8(failed);
}

// Runs a script whose result must be nil (the functions of kind "none" cannot be arguments).
inline void RunToNil(TContext* root, std::string_view text) {
  TValueRef result(RunScriptText(root, text));
  EXPECT_EQ(result.get(), nullptr) << text;
}

// UPDATE, CLOSE and APPLY on the data source (on an object, no modification open).
inline void CheckUpdateCloseAndApply(TClDataSource* ds) {
  std::unique_ptr<TContext> root = DSUnitRoot(ds);
  TDSUnitSignals signals(ds);
  int32_t before = ds->SelectionsReceived();
  RunToNil(root.get(), "USE DS; UPDATE()");
  EXPECT_EQ(ds->SelectionsReceived(), before + 1);
  ds->SuspendRefresh();
  EXPECT_EQ(RunText(root.get(), "USE DS; UPDATE(); UPDATE(); 1"), "1");
  EXPECT_EQ(ds->SelectionsReceived(), before + 1);
  ds->ResumeRefresh();

  RunToNil(root.get(), "USE DS; CLOSE()");
  EXPECT_EQ(signals.Lines, std::vector<std::string>{"before destruction"});
  // Still alive and still talking to its twin.
  EXPECT_EQ(ds->GetGroup()->GetDataSource(ds->GetNumber()), ds);
  EXPECT_EQ(RunText(root.get(), "USE DS; SCRIPTEXEC(\"$PARAM * 2\", 4)"), "8");

  signals.Lines.clear();
  ds->BeginModify(1, nullptr, false);
  ASSERT_TRUE(ds->IsModifying());
  before = ds->SelectionsReceived();
  RunToNil(root.get(), "USE DS; APPLY()");
  EXPECT_FALSE(ds->IsModifying());
  EXPECT_FALSE(ds->GetCloseMark());  // mode 1 applies without the close mark
  EXPECT_GT(ds->SelectionsReceived(), before);
  EXPECT_EQ(signals.Lines, std::vector<std::string>{"closing 1"});
  // Without a modification open only the closing signal goes out.
  RunToNil(root.get(), "USE DS; APPLY()");
  EXPECT_EQ(signals.Lines, (std::vector<std::string>{"closing 1", "closing 1"}));
}

}  // namespace kx::testing
