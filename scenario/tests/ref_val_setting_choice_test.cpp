// A selection setting's full choice over a stored model: the server half runs the reference value
// selector through its adapter, the client half opens the step's form through command 4, and the choice
// of a stored object comes back as its address. A search value that one candidate has answers at once;
// one that none or several have opens the step instead.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "foundation/utilities.h"
#include "objmodel/om_entities.h"
#include "objmodel/signals.h"
#include "objmodel/value_views.h"
#include "scenario/data_source.h"
#include "scenario/form_plugin.h"
#include "scenario/om_value.h"
#include "scenario/ref_val_setting_selector.h"
#include "scenario/sc_common.h"
#include "scenario/selection_setting.h"
#include "scenario/server_setting.h"
#include "scenario/srv_data_source.h"
#include "scenario/tests/rvs_model.h"
#include "scenario/tests/transport_pair.h"

namespace kx::testing {
namespace {

// A client data source of the step's form.
class TRvsChoiceDS : public TCustomDataSource {
  KX_CLASS(TRvsChoiceDS, TCustomDataSource)
 public:
  using TCustomDataSource::TCustomDataSource;
};

// Hears the client half's results and shown forms.
class TRvsChoiceListener : public TObject {
  KX_CLASS(TRvsChoiceListener, TObject)
 public:
  void Result(platform::TComponent*, void* parameter) {
    auto* result = static_cast<TSettingResult*>(parameter);
    Results.push_back(result ? std::optional<uint32_t>(result->Object->DataAddr().GetObjectID()) : std::nullopt);
    if (result && result->Attribute) ResultIDA = result->Attribute->IDA;
  }
  void Form(platform::TComponent*, void* parameter) {
    if (static_cast<TSettingFormState*>(parameter)->State == kSettingFormCurrent) ++CurrentForms;
  }
  std::vector<std::optional<uint32_t>> Results;
  int32_t ResultIDA = 0;
  int CurrentForms = 0;
};

constexpr uint32_t kRvsChoiceNamesake = 204;  // a second "Петров" in the catalog

class RefValSettingChoice : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterAtomCellClasses();
    RegisterOMValueClass();
    m.Modify([&] {
      std::unique_ptr<TStructValEx> namesake = TRvsModel::New(m.d.Client, kRvsChoiceNamesake);
      TRvsModel::SetText(*namesake, kClientName, "Петров"_cp);
      std::unique_ptr<TStructValEx> catalog = TRvsModel::View(kCatalog);
      TRvsModel::AddToList(*catalog, kCatalogClients, kRvsChoiceNamesake);
      TAtomString key("Петров"_cp);
      TRvsModel::AddToList(*catalog, kCatalogByName, kRvsChoiceNamesake, &key);
    });
    GetOMGlobal().Init(1);
    serverGroup.SetTransport(&pair.Server);
    // Data source 1 is the order whose goods are chosen, 2 the clients of the step's form.
    for (int32_t n = 1; n <= 2; ++n) {
      TCustomDataSource* twins[] = {serverGroup.CreateDataSource(TSrvDataSource::StaticClass(), n),
                                    clientGroup.CreateDataSource(TRvsChoiceDS::StaticClass(), n)};
      const int32_t idt = n == 1 ? m.d.Order->IDT : m.d.Client->IDT;
      for (TCustomDataSource* twin : twins) twin->SetClassAddr(std::make_unique<TOMTypeAddr>(idt));
    }
    serverGroup.GetDataSource(1)->SetCurrentAddr(TOMDObjAddr::Create(kOrder));
  }
  void TearDown() override {
    client.reset();
    pair.Server.Pump();
    forms.clear();
    GetOMGlobal().Done();
  }

  // A new pair of halves choosing the order's goods through one step with its configured form.
  void NewHalves() {
    client.reset();
    pair.Server.Pump();
    ++number;
    new TServerSetting(&serverOwner, number, &pair.Server, &serverGroup);
    client = std::make_unique<TClientSetting>(nullptr, number, &pair.Client, nullptr,
                                              [this](TFormLoadParams& request) { return LoadForm(request); });
    client->PointerPosition = [] { return TPoint{300, 200}; };
    client->SetEditedSource(clientGroup.GetDataSource(1));
    client->SetAttribute(std::make_unique<TOMAttrAddr>(m.d.Order->IDT, kOrderGoods, 0));
    auto option = std::make_unique<TSettingOption>();
    option->SetType(std::make_unique<TOMTypeAddr>(m.d.Client->IDT));
    option->SetAttribute(std::make_unique<TOMAttrAddr>(m.d.Order->IDT, kOrderGoods, 0));
    auto form = std::make_unique<TSettingForm>();
    form->SetType(std::make_unique<TOMTypeAddr>(m.d.Client->IDT));
    form->SetForm(std::make_unique<TOMFormAddr>(m.d.Client->IDT, NewGUID()));
    form->Number = 1;
    option->AddForm(std::move(form));
    auto options = std::make_unique<TSettingOptions>();
    options->Add(std::move(option));
    client->SetOptions(std::move(options));
    heard = std::make_unique<TRvsChoiceListener>();
    client->OnResult()->Connect(SignalMethod<&TRvsChoiceListener::Result>(heard.get()));
    client->OnFormState()->Connect(SignalMethod<&TRvsChoiceListener::Form>(heard.get()));
  }

  // The form plugin: a form whose directory lists the clients' data source.
  TCoreComponent* LoadForm(TFormLoadParams& request) {
    auto form = std::make_unique<TCustomFormEntity>(nullptr);
    form->SetFormAddr(dynamic_cast<const TOMFormAddr*>(request.Value()));
    if (request.Setting) form->SetOwnSetting(request.Setting);
    form->SetDirectory(std::make_unique<TDSDirectory>());
    TCustomDataSource* source = clientGroup.GetDataSource(2);
    source->SetDirectoryIndex(1);
    source->SetDirectory(form->GetDirectory());
    forms.push_back(std::move(form));
    return forms.back().get();
  }

  // Runs what each side has waiting until both are quiet, in a read session of the store.
  void Exchange() {
    m.Read([&] {
      for (int i = 0; i < 8 && (!pair.Server.Inbox.empty() || !pair.Client.Inbox.empty()); ++i) {
        pair.Server.Pump();
        pair.Client.Pump();
      }
    });
  }
  TServerSetting* Server() const {
    TServerSetting* found = nullptr;
    for (int i = 0; i < serverOwner.ComponentCount(); ++i)
      if (auto* half = dynamic_cast<TServerSetting*>(serverOwner.Components(i)); half && half->Number() == number)
        found = half;
    return found;
  }
  static std::unique_ptr<TOMValue> Text(std::string_view text) {
    auto value = std::make_unique<TOMValue>(kIdtString, 0);
    SetValString(&value->GetValue(), text);
    return value;
  }

  TRvsModel m;
  test::TTransportPair pair;
  TDSSrvGroup serverGroup{nullptr};
  TDSGroup clientGroup{nullptr};
  platform::TComponent serverOwner{nullptr};
  TScopedSettingSelectorFactory realSelector{[] { return std::make_unique<TRefValSettingSelector>(); }};
  std::vector<std::unique_ptr<TCustomFormEntity>> forms;  // outlive the client halves
  std::unique_ptr<TClientSetting> client;
  std::unique_ptr<TRvsChoiceListener> heard;
  int32_t number = 0;
};

TEST_F(RefValSettingChoice, TheStepsFormListsTheCatalogsClientsAndAChosenClientComesBackByAddress) {
  NewHalves();
  client->Start(nullptr, nullptr);
  Exchange();
  // The form opened through command 4; its data source lists the catalog's clients.
  ASSERT_EQ(forms.size(), 1u);
  EXPECT_EQ(heard->CurrentForms, 1);
  EXPECT_TRUE(heard->Results.empty());
  TServerSetting* server = Server();
  ASSERT_NE(server, nullptr);
  ASSERT_NE(server->CurrentStep(), nullptr);
  auto* candidates = static_cast<TSrvDataSource*>(server->CurrentStep()->DataSource);
  ASSERT_EQ(candidates, serverGroup.GetDataSource(2));
  TDSLink* link = candidates->MasterLinks().Get(server->CurrentStep()->LinkIndex);
  ASSERT_NE(link->GetMasterObject(), nullptr);
  EXPECT_EQ(link->GetMasterObject()->DataAddr().GetObjectID(), kCatalog);
  ASSERT_NE(link->GetMasterRefAddr(), nullptr);
  EXPECT_EQ(link->GetMasterRefAddr()->IDT, m.d.Catalog->IDT);
  EXPECT_EQ(link->GetMasterRefAddr()->IDA, kCatalogClients);

  // The user stands on "Петров" and chooses.
  candidates->SetCurrentAddr(TOMDObjAddr::Create(kClient3));
  client->SendStep(sscChoose);
  Exchange();
  ASSERT_EQ(heard->Results.size(), 1u);
  EXPECT_EQ(heard->Results[0], kClient3);
  EXPECT_EQ(heard->ResultIDA, kOrderGoods);
}

TEST_F(RefValSettingChoice, ASearchValueOneClientHasAnswersAtOnceAndOtherwiseOpensTheStep) {
  const TOMAttrAddr name(m.d.Client->IDT, kClientName, 0);
  struct TCase {
    std::string_view Value;
    std::optional<uint32_t> Answer;  // none: the step's form is shown instead
  } cases[] = {
      {"Иванов"_cp, kClient1},
      {"Петров"_cp, std::nullopt},   // two clients have it
      {"Сидоров"_cp, std::nullopt},  // none has it
      {"Ив*"_cp, std::nullopt},      // a pattern is left to the user
      {"", std::nullopt},            // an empty value starts plainly
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(platform::Cp1251ToUtf8(c.Value));
    const size_t formsBefore = forms.size();
    NewHalves();
    client->Start(&name, Text(c.Value).get());
    Exchange();
    if (c.Answer) {
      ASSERT_EQ(heard->Results.size(), 1u);
      EXPECT_EQ(heard->Results[0], *c.Answer);
      EXPECT_EQ(heard->CurrentForms, 0);
      EXPECT_EQ(forms.size(), formsBefore);
    } else {
      EXPECT_TRUE(heard->Results.empty());
      EXPECT_EQ(heard->CurrentForms, 1);
    }
  }
  // Of two namesakes the first found stands selected in the shown step.
  NewHalves();
  client->Start(&name, Text("Петров"_cp).get());
  Exchange();
  ASSERT_NE(Server(), nullptr);
  ASSERT_NE(Server()->CurrentStep(), nullptr);
  const TOMDObjAddr* selected = Server()->CurrentStep()->SelectedObject();
  ASSERT_NE(selected, nullptr);
  const uint32_t id = selected->DataAddr().GetObjectID();
  EXPECT_TRUE(id == kClient3 || id == kRvsChoiceNamesake) << id;
}

}  // namespace
}  // namespace kx::testing
