// A data form made new in the designer's session, never read from a stored record: its «Ок» and «Отмена»
// placed in design mode close it in run mode, as they close a form read from its record.
#include <gtest/gtest.h>

#include <algorithm>

#include "controls/button.h"
#include "dataparts/std_buttons.h"
#include "designer/tests/design_form_session.h"
#include "scenario/cl_data_source.h"

namespace kx::testing {
namespace {

class NewFormButtonsTest : public DesignFormSession {
 protected:
  void SetUp() override {
    DesignFormSession::SetUp();
    RegisterActionButtons();
    Start(Designer());
    session->SetDesignMode(true);
  }
  // The button placed on the form as the designer's place command does: under the form, bound to its
  // data source, built.
  template <class B>
  B* Place(TDesignForm& form) {
    auto* button = new B(&form);
    button->SetParentEntity(&form);
    button->SetSession(session);
    button->SetDataSource(form.GetDataSource());
    button->BuildControl();
    button->EnsureGUID();
    return button;
  }
  bool IsOpen(TDesignForm* form) const {
    for (int32_t i = 0; i < session->GetOpenFormCount(); ++i)
      if (session->GetOpenForm(i) == form) return true;
    return false;
  }
};

TEST_F(NewFormButtonsTest, OkAndCancelPlacedOnANewFormCloseItInRunMode) {
  for (bool ok : {true, false}) {
    SCOPED_TRACE(ok ? "Ок" : "Отмена");
    TDesignForm* form = Open("Карточка клиента"_cp);
    ASSERT_NE(form, nullptr);
    ASSERT_NE(form->GetDataSource(), nullptr);
    ASSERT_TRUE(IsOpen(form));
    TDActionButton* button = ok ? static_cast<TDActionButton*>(Place<TDOkButton>(*form))
                                : static_cast<TDActionButton*>(Place<TDCancelButton>(*form));
    session->SetDesignMode(false);  // F5: run mode
    Run();
    ASSERT_TRUE(session->RunMode());
    ASSERT_TRUE(IsOpen(form)) << "storing the form on the way to run mode leaves it open";
    TKxButton* control = button->Button();
    ASSERT_NE(control, nullptr);
    backend->Click(control->ClientToScreen(TPoint{control->Width() / 2, control->Height() / 2}));
    Run();
    EXPECT_FALSE(IsOpen(form)) << "the button finished the form's data source and the form heard it";
    session->SetDesignMode(true);
    Run();
  }
}

}  // namespace
}  // namespace kx::testing
