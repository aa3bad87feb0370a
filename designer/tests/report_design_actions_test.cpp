// A report form opened by the designer: its design menu offers the designer's own commands, the data-source
// list ("Предоставляемые источники данных") and the entity placing ("Разместить сущность"), as the report
// mapper and the designer's own mappers allow them for the selected entity, with the real plugins
// registered in the session.
#include <gtest/gtest.h>

#include <string>

#include "controls/kx_action.h"
#include "designer/ds_props_plugin.h"
#include "designer/om_entity_plugin.h"
#include "reports/report_model.h"
#include "reports/reports_plugin.h"
#include "reports/tests/report_session_fixture.h"
#include "scenario/sc_selection.h"

namespace kx::testing {
namespace report_design_actions_test {

class ReportDesignActionsTest : public ReportSessionFixture {
 protected:
  std::vector<const TClassInfo*> ReportPluginClasses() override {
    TClassList& mappers = ActionMapperClassList();
    for (const TClassInfo* mapper : {&TRepActionMapper::StaticClass(), &TDSPropsActionMapper::StaticClass(),
                                     &TDOMEActionMapper::StaticClass()})
      if (!mappers.FindClassOrNil(mapper->Name())) mappers.RegisterClass(*mapper);
    std::vector<const TClassInfo*> plugins = ReportSessionFixture::ReportPluginClasses();
    plugins.push_back(&TDSPropsPlugin::StaticClass());
    plugins.push_back(&TDesignOMEntityPlugin::StaticClass());
    return plugins;
  }
};

TEST_F(ReportDesignActionsTest, TheDesignMenuOffersTheDataSourceListAndThePlacingAsTheMappersAllow) {
  TReportForm* form = NewReport();
  ASSERT_NE(form, nullptr);
  TReportPage* page = form->NewReportPage();
  const auto band = [&](uint8_t type) {
    return Place<TReportPanel>(page, [type](TReportPanel* p) { p->SetPanelType(type); });
  };
  TReportPanel* main = band(rptMain);
  TReportPanel* title = band(rptTopRunTitle);
  TReportPanel* line = Place<TReportPanel>(main, [](TReportPanel* p) { p->SetPanelType(rptLine); });
  TReportPanel* header = Place<TReportPanel>(main, [](TReportPanel* p) { p->SetPanelType(rptHeader); });
  auto* label = Place<TReportDecor>(main, [](TReportDecor* d) { d->SetDecorType(dtText); });
  auto* table = Place<TReportTable>(main);
  session->UpdateDesignActions();
  TKxCustomAction* dsProps = session->DesignActions().FindByName(kShowDSPropsActionName);
  TKxCustomAction* place = session->DesignActions().FindByName(kPlaceEntityActionName);
  ASSERT_NE(dsProps, nullptr) << "the data-source list plugin joined the session";
  ASSERT_NE(place, nullptr) << "the entity placing plugin joined the session";
  EXPECT_EQ(dsProps->Caption(), "Предоставляемые источники данных"_cp);
  EXPECT_EQ(place->Caption(), "Разместить сущность"_cp);
  // The report mapper allows the list for the page, tables and the title, main and footer bands, the
  // placing for bands and labels, and denies the placing for tables; the designer's own placing mapper
  // also offers it on any container of a form that has data sources, the report page among them.
  struct TCase {
    const char* what;
    TScenarioEntity* selected;
    bool dsProps, place;
  };
  for (const TCase& c : {TCase{"report page", page, true, true}, TCase{"main band", main, true, true},
                         TCase{"top running title", title, true, true}, TCase{"data line", line, false, true},
                         TCase{"table header", header, false, true}, TCase{"label", label, false, true},
                         TCase{"table", table, true, false}}) {
    session->Selection().SetPrimary(c.selected);
    session->UpdateDesignActions();
    EXPECT_EQ(dsProps->Visible(), c.dsProps) << c.what;
    EXPECT_EQ(place->Visible(), c.place) << c.what;
  }
  session->Selection().SetPrimary(nullptr);
}

}  // namespace report_design_actions_test
}  // namespace kx::testing
