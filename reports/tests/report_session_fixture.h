#pragma once
// A designer's local session over the data engine (scenario/tests/session_fixture.h) whose report forms
// (forms of type ftReport) are built by a test form plugin as TReportForm entities, with helpers that
// make a report form declaration, load it through the session, store a resource for it and answer the
// form questions.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "controls/desktop_panel.h"
#include "foundation/obj_container.h"
#include "foundation/obj_maker.h"
#include "objmodel/form_decl.h"
#include "objmodel/om_entities.h"
#include "objmodel/om_forms.h"
#include "reports/report_model.h"
#include "reports/report_scale.h"
#include "scenario/core_transport.h"
#include "scenario/entity_addresses.h"
#include "scenario/form_plugin.h"
#include "scenario/sc_registries.h"
#include "scenario/tests/session_fixture.h"
#include "values/component_saver.h"

namespace kx::testing {

// Builds report forms: answers only requests for forms of type ftReport.
class TRepTestFormPlugin : public TCustomFormPlugin {
  KX_CLASS(TRepTestFormPlugin, TCustomFormPlugin)
 public:
  using TCustomFormPlugin::TCustomFormPlugin;
  TCustomFormEntity* CreateFormEntity() override { return new TReportForm(nullptr); }
  void LoadForm() override {
    const auto* address = ServedParams() ? dynamic_cast<const TOMFormAddr*>(ServedParams()->Value()) : nullptr;
    TOMForm* form = address && address->IsValid() ? GetOMGlobal().GetFormByAddr(*address) : nullptr;
    const TFormDecl* decl = form ? form->GetFormDecl() : nullptr;
    if (decl && decl->Type == ftReport) TCustomFormPlugin::LoadForm();
  }
};

// One entity record written by hand: class, published values, control values and children.
struct TRepTreeRecord {
  std::string Class;
  std::vector<std::pair<std::string, PCell>> Props;
  std::vector<std::pair<std::string, PCell>> Control;
  std::vector<TRepTreeRecord> Children;
};

inline void WriteRepTreeRecord(TObjMaker& r, const TRepTreeRecord& rec) {
  r.SetStr(1, rec.Class);
  r.Enter(2);
  {
    TComponentSaver saver(&r);
    for (const auto& [name, cell] : rec.Props) saver.SetValue(name, cell);
  }
  r.Leave();
  if (!rec.Control.empty()) {
    r.Enter(3);
    TComponentSaver saver(&r);
    for (const auto& [name, cell] : rec.Control) saver.SetValue(name, cell);
    r.Leave();
  }
  if (!rec.Children.empty()) {
    r.Enter(4);
    uint32_t i = 0;
    for (const TRepTreeRecord& child : rec.Children) {
      r.Enter(++i);
      WriteRepTreeRecord(r, child);
      r.Leave();
    }
    r.Leave();
  }
}

inline TCellPtr RepTreeCell(const TRepTreeRecord& rec) {
  TObjMaker r;
  WriteRepTreeRecord(r, rec);
  return TCellPtr(r.ExtractObject(true));
}

class ReportSessionFixture : public SessionFixture {
 protected:
  void SetUp() override {
    SessionFixture::SetUp();
    PrepareModel();
    RegisterReportModelClasses();
    for (const TClassInfo* plugin : ReportPluginClasses()) PluginClasses().RegisterClasses({plugin});
    SetReportBaseScale(0.25);
    MakeInitializedApp();
    ASSERT_EQ(StartError(Designer()), "");
    session = ClientSession();
    ASSERT_NE(session, nullptr);
    TSessTestFormPlugin::Refuse = true;
    // The designer works in design mode (the report forms show).
    session->SetDesignMode(true);
    FormQuestionHook() = [this](std::string_view caption, std::string_view text, TKxDialogButtons) {
      questions.push_back(std::string(caption) + "|" + std::string(text));
      return answer;
    };
    Run();
  }
  void TearDown() override {
    FormQuestionHook() = nullptr;
    SessionFixture::TearDown();
  }
  // Changes the test model before the session starts; nothing here.
  virtual void PrepareModel() {}

  // The plugins that build report forms (and any others a test needs), registered before the application.
  virtual std::vector<const TClassInfo*> ReportPluginClasses() { return {&TRepTestFormPlugin::StaticClass()}; }

  // A new report form declaration of "Персона" (list kind unless told).
  std::unique_ptr<TOMFormAddr> NewReportDecl(TFormKind kind = fkList) {
    TOMType* type = GetOMGlobal().GetTypeByAddr(TOMTypeAddr(declaration.Person->IDT));
    EXPECT_NE(type, nullptr);
    return CreateClassForm(*type, "Отчет по персонам"_cp, ftReport, kind);
  }
  TReportForm* Load(const TOMFormAddr& address) {
    TFormLoadParams request;
    request.SetValue(std::make_unique<TOMFormAddr>(address.IDT, address.UIDF));
    auto* form = dynamic_cast<TReportForm*>(session->LoadForm(request));
    Run();
    return form;
  }
  // Loads a new report form of its own declaration.
  TReportForm* NewReport(TFormKind kind = fkList) {
    address = NewReportDecl(kind);
    return Load(*address);
  }
  void StoreResource(const TOMFormAddr& at, const TCell* record) {
    TOMForm* form = GetOMGlobal().GetFormByAddr(at);
    ASSERT_NE(form, nullptr);
    form->SaveFormResource(record);
  }
  // An entity of the class under the parent, built as the designer builds it.
  template <class T>
  T* Place(TCustomScenarioEntity* parent, std::function<void(T*)> before = nullptr) {
    auto* e = new T(parent);
    if (before) before(e);
    e->SetParentEntity(parent);
    e->BuildControl();
    e->ShowControl();
    return e;
  }

  TClientSession* session = nullptr;
  std::unique_ptr<TOMFormAddr> address;
  std::vector<std::string> questions;
  int32_t answer = mrYes;
};

}  // namespace kx::testing
