// The design dialogs are reached only through what the design-dialog library installs: before that the
// callers find none, after it the dialogs answer with the user's choices.
#include "scenario/design_dialogs.h"

#include <gtest/gtest.h>

#include "scenario/tests/scripted_design_dialogs.h"

namespace kx {
namespace {

TEST(DesignDialogsTest, NothingIsOfferedUntilTheLibraryInstallsItsDialogs) {
  ASSERT_EQ(DesignDialogs(), nullptr);
  EXPECT_EQ(SEDSPropPanelClass(), nullptr);
  EXPECT_EQ(SEDataPartPropPanelClass(), nullptr);
  {
    test::TScriptedDesignDialogs dialogs;
    EXPECT_EQ(DesignDialogs(), &dialogs);
    EXPECT_EQ(SEDSPropPanelClass(), &test::TScriptedDSPage::StaticClass());
    EXPECT_EQ(SEDataPartPropPanelClass(), &test::TScriptedDataPartPage::StaticClass());
  }
  EXPECT_EQ(DesignDialogs(), nullptr);
  EXPECT_EQ(SEDSPropPanelClass(), nullptr);
}

TEST(DesignDialogsTest, DialogsAnswerTheChoiceOrNoneWhenCancelled) {
  RegisterOMAddrClasses();
  test::TScriptedDesignDialogs dialogs;
  dialogs.CreatedForms.push_back(std::make_unique<TOMFormAddr>(5, NewGUID()));
  dialogs.CreatedForms.push_back(nullptr);
  TOMTypeAddr classAddr;
  TFormCreateRequest request;
  request.ClassAddr = &classAddr;
  request.FormType = 2;
  request.View = 2;
  std::unique_ptr<TOMFormAddr> form = DesignDialogs()->CreateForm(request);
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->IDT, 5);
  EXPECT_EQ(DesignDialogs()->CreateForm(request), nullptr);  // cancelled
  EXPECT_EQ(DesignDialogs()->CreateForm(request), nullptr);  // nothing scripted: cancelled too
  ASSERT_EQ(dialogs.FormRequests.size(), 3u);
  EXPECT_EQ(dialogs.FormRequests[0].FormType, 2);
  EXPECT_EQ(dialogs.FormRequests[0].ClassAddr, &classAddr);

  // "Выбор" hands back a copy of the chosen address, not the caller's own.
  TOMFormAddr first(1, NewGUID());
  TOMFormAddr second(2, NewGUID());
  dialogs.ChosenIndexes = {1, 7};
  std::unique_ptr<TOMAddr> chosen = DesignDialogs()->SelectAddress("Выбор"_cp, {&first, &second});
  ASSERT_NE(chosen, nullptr);
  EXPECT_NE(chosen.get(), &second);
  EXPECT_TRUE(chosen->IsEqualData(second));
  EXPECT_EQ(DesignDialogs()->SelectAddress("Выбор"_cp, {&first, &second}), nullptr);
  EXPECT_EQ(dialogs.Captions.front(), "Выбор"_cp);
}

}  // namespace
}  // namespace kx
