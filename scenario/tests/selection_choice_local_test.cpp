// A selection choice through the program's own local-mode sessions: the client session makes the
// setting, "SrvSession" makes its server half, which runs the reference value selector over the stored
// users; the step's form is loaded through the session and its data source twinned on the server; the
// chosen user lands in the edited client data source's value and is stored.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "objmodel/value_views.h"
#include "scenario/srv_data_source.h"
#include "scenario/tests/cl_selection_rows.h"
#include "scenario/tests/setting_choice_world.h"

namespace kx::testing {
namespace {

class SelectionChoiceLocal : public SettingChoiceFixture, protected ClSelectionRows {
 protected:
  std::vector<uint32_t> SortedRows(TClDataSource* source) const {
    std::vector<uint32_t> rows = Rows(source);
    std::sort(rows.begin(), rows.end());
    return rows;
  }
  std::vector<uint32_t> BothUsers() const {
    std::vector<uint32_t> both{designerIDO, userIDO};
    std::sort(both.begin(), both.end());
    return both;
  }
};

TEST_F(SelectionChoiceLocal, AStoredUserChosenInTheStepsFormLandsInTheEditedSourcesValue) {
  ASSERT_TRUE(StartLocal());
  TClDataSource* edited = UsersSource(designerIDO);
  ASSERT_EQ(Id(edited->GetCurrentObject()), designerIDO);
  const std::unique_ptr<TOMAttrAddr> deputyAddr = DeputyAddr();
  ASSERT_EQ(StoredSettingRef(edited, *deputyAddr, designerIDO), 0u);

  TSettingResultWriter heard;
  heard.Target = edited;
  heard.TargetAttribute = deputyAddr.get();
  TClientSetting* setting = DeputySetting(edited, heard);
  ASSERT_EQ(ServerHalves().size(), 1u);
  setting->Start(nullptr, nullptr);
  Settle();

  // The step's form came through the session's loading with the setting, at the pointer.
  ASSERT_EQ(forms->Requests.size(), 1u);
  EXPECT_EQ(forms->Requests[0].Setting, setting);
  EXPECT_EQ(forms->Requests[0].Position.X, 300);
  EXPECT_EQ(forms->Requests[0].Position.Y, 200);
  TCustomFormEntity* form = forms->Forms.at(0);
  EXPECT_EQ(form->GetSetting(), setting);
  ASSERT_FALSE(heard.FormStates.empty());
  EXPECT_EQ(heard.FormStates.back(), std::make_pair(kSettingFormCurrent, static_cast<TCustomScenarioEntity*>(form)));
  EXPECT_TRUE(heard.Results.empty());

  // Its data source is the step's candidate, twinned on the server, and lists the stored users.
  TClDataSource* candidates = forms->SourceOf(0);
  ASSERT_NE(candidates, nullptr);
  EXPECT_EQ(setting->CurrentSource(), candidates);
  TServerSetting* server = ServerHalves().at(0);
  ASSERT_NE(server->CurrentStep(), nullptr);
  EXPECT_EQ(server->CurrentStep()->DataSource, ServerSession()->GetDSGroup()->GetDataSource(candidates->GetNumber()));
  EXPECT_EQ(SortedRows(candidates), BothUsers());
  EXPECT_TRUE(setting->IsStepAvailable(kSettingStateCanChoose));

  // The user stands on "user"; a user has nothing below it, so code 1 chooses.
  std::unique_ptr<TOMDObjAddr> user = TOMDObjAddr::Create(userIDO);
  candidates->GoToObject(user.get());
  Settle();
  EXPECT_FALSE(setting->IsStepAvailable(kSettingStateCanSelect));
  setting->SendStep(sscSelectOrChoose);
  Settle();
  ASSERT_EQ(heard.Results.size(), 1u);
  EXPECT_EQ(heard.Results[0], userIDO);
  EXPECT_EQ(StoredSettingRef(edited, *deputyAddr, designerIDO), userIDO);

  // Freeing the client half closes its form and frees the server half.
  heard.FormStates.clear();
  delete setting;
  Settle();
  EXPECT_TRUE(ServerHalves().empty());
  ASSERT_EQ(heard.FormStates.size(), 1u);
  EXPECT_EQ(heard.FormStates[0].first, kSettingFormClose);
}

TEST_F(SelectionChoiceLocal, ASearchValueOneUserHasAnswersAtOnceAndAnyOtherOpensTheStep) {
  ASSERT_TRUE(StartLocal());
  TClDataSource* edited = UsersSource(designerIDO);
  const TOMAttrAddr name(declaration.Person->IDT, kSessUsersNameIda, 0);
  struct TCase {
    std::string_view Value;
    bool AtOnce;
    bool Narrowed;  // the step shows only the users the value matches
  } cases[] = {
      {"user", true, false},
      {"us*", false, true},     // a pattern is left to the user, among the users it matches
      {"nobody", false, false},  // no user has it: all of them
      {"", false, false},        // an empty value starts plainly
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Value));
    TSettingResultWriter heard;
    TClientSetting* setting = DeputySetting(edited, heard);
    const size_t loadsBefore = forms->Requests.size();
    setting->Start(&name, SettingSearchText(c.Value).get());
    Settle();
    if (c.AtOnce) {
      ASSERT_EQ(heard.Results.size(), 1u);
      EXPECT_EQ(heard.Results[0], userIDO);
      EXPECT_EQ(forms->Requests.size(), loadsBefore) << "no form for a conclusive search";
    } else {
      EXPECT_TRUE(heard.Results.empty());
      ASSERT_EQ(forms->Requests.size(), loadsBefore + 1);
      EXPECT_EQ(SortedRows(forms->SourceOf(forms->Forms.size() - 1)),
                c.Narrowed ? decltype(BothUsers()){userIDO} : BothUsers());
    }
    delete setting;
    Settle();
  }
  EXPECT_TRUE(ServerHalves().empty());
}

TEST_F(SelectionChoiceLocal, BackAtTheFirstStepCancelAndBothFormErrorsEndWithTheEmptyResult) {
  ASSERT_TRUE(StartLocal());
  TClDataSource* edited = UsersSource(designerIDO);
  const std::unique_ptr<TOMAttrAddr> deputyAddr = DeputyAddr();
  struct TCase {
    const char* Name;
    bool Options;         // without them the users have no form to choose in
    bool FormSources;     // a form without a data source has no candidate
    int StepCode;         // -1: cancel, -2: nothing sent
  } cases[] = {
      {"back at the first step", true, true, sscBack},
      {"cancel", true, true, -1},
      {"no selection form", false, true, -2},
      {"no candidate in the form", true, false, -2},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TSettingResultWriter heard;
    heard.Target = edited;
    heard.TargetAttribute = deputyAddr.get();
    forms->WithoutSources = !c.FormSources;
    TClientSetting* setting = DeputySetting(edited, heard, c.Options);
    setting->Start(nullptr, nullptr);
    Settle();
    if (c.StepCode == -1) setting->Cancel();
    if (c.StepCode >= 0) setting->SendStep(static_cast<uint8_t>(c.StepCode));
    Settle();
    ASSERT_EQ(heard.Results.size(), 1u);
    EXPECT_EQ(heard.Results[0], std::nullopt);
    EXPECT_EQ(StoredSettingRef(edited, *deputyAddr, designerIDO), 0u) << "the value stays";
    delete setting;
    Settle();
  }
  EXPECT_TRUE(ServerHalves().empty());
}

}  // namespace
}  // namespace kx::testing
