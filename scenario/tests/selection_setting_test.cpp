// A selection setting's two halves talking over joined in-memory transports: the server half drives a
// scripted reference selector, the client half opens step forms through a test form loader. A full
// choice, the step codes, the search start, the state bits, freeing, both form errors and damaged
// messages from either side.
#include "scenario/selection_setting.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "objmodel/signals.h"
#include "scenario/data_source.h"
#include "scenario/form_plugin.h"
#include "scenario/rvs_filters.h"
#include "scenario/sc_common.h"
#include "scenario/server_session.h"
#include "scenario/server_setting.h"
#include "scenario/srv_data_source.h"
#include "scenario/tests/om_fixture.h"
#include "scenario/tests/transport_pair.h"
#include "objmodel/value_views.h"
#include "scenario/om_value.h"

namespace kx {
namespace {

// A client data source of a selection form (no twin: the server's data source of the same number
// stands for it).
class TSetTestDS : public TCustomDataSource {
  KX_CLASS(TSetTestDS, TCustomDataSource)
 public:
  using TCustomDataSource::TCustomDataSource;
};

// What the scripted selector does; the test changes it between messages.
struct TSetSelectorScript {
  int32_t Position = 1;
  uint32_t Chosen = 0;          // chosen object id, 0 none
  uint32_t Source = 300;        // the object whose attribute lists the candidates
  bool CanSelect = true;
  bool CanUp = false;
  bool Pattern = false;
  uint32_t Found = 0;           // lookup answer
  bool Conclusive = false;
  std::vector<int32_t> Selects; // positions Select ran at
  int Starts = 0;
};

class TSetTestSelector : public ISettingSelector {
 public:
  TSetTestSelector(TSetSelectorScript& script, std::unique_ptr<TOMAttrAddr> sourceAttr)
      : s_(script), attr_(std::move(sourceAttr)) {}
  void Start(const TOMDObjAddr*, const TAtomPath&, const TOMAttrAddr&) override { ++s_.Starts; }
  int32_t Position() const override { return s_.Position; }
  std::unique_ptr<TOMDObjAddr> ChosenObject() const override {
    return s_.Chosen ? TOMDObjAddr::Create(s_.Chosen) : nullptr;
  }
  std::unique_ptr<TOMDObjAddr> SourceObject() const override {
    return s_.Source ? TOMDObjAddr::Create(s_.Source) : nullptr;
  }
  std::unique_ptr<TOMAttrAddr> SourceAttribute() const override {
    auto copy = std::make_unique<TOMAttrAddr>();
    copy->Assign(*attr_);
    return copy;
  }
  std::unique_ptr<TRVSFilters> CopyFilters() const override { return nullptr; }
  bool CanSelect(const TOMDObjAddr&, int32_t) override { return s_.CanSelect; }
  bool Select(const TOMDObjAddr& object, int32_t position) override {
    s_.Selects.push_back(position);
    s_.Position = position + 1;
    s_.Source = object.DataAddr().GetObjectID();
    s_.Chosen = 0;
    return true;
  }
  bool CanUp(const TOMDObjAddr&, int32_t) override { return s_.CanUp; }
  bool Up(const TOMDObjAddr&, int32_t position) override {
    s_.Position = position > 1 ? position - 1 : 1;
    return true;
  }
  bool IsPattern(const TCustomValue&) const override { return s_.Pattern; }
  std::unique_ptr<TOMDObjAddr> Lookup(const TOMAttrAddr&, const TCustomValue&, const TRVSFilters*,
                                      bool& conclusive) override {
    conclusive = s_.Conclusive;
    return s_.Found ? TOMDObjAddr::Create(s_.Found) : nullptr;
  }

 private:
  TSetSelectorScript& s_;
  std::unique_ptr<TOMAttrAddr> attr_;
};

// Hears the client half's signals.
class TSetListener : public TObject {
  KX_CLASS(TSetListener, TObject)
 public:
  void Result(platform::TComponent*, void* parameter) {
    auto* result = static_cast<TSettingResult*>(parameter);
    Results.push_back(result ? std::optional<uint32_t>(result->Object->DataAddr().GetObjectID()) : std::nullopt);
    if (result && result->Attribute) ResultAttrIDA = result->Attribute->IDA;
  }
  void Form(platform::TComponent*, void* parameter) {
    auto* state = static_cast<TSettingFormState*>(parameter);
    FormStates.emplace_back(state->State, state->Form);
  }
  void Source(platform::TComponent*, void* parameter) {
    auto* state = static_cast<TSettingSourceState*>(parameter);
    if (state->Current) CurrentSources.push_back(state->DataSource);
  }
  std::vector<std::optional<uint32_t>> Results;
  int32_t ResultAttrIDA = 0;
  std::vector<std::pair<int32_t, TCustomScenarioEntity*>> FormStates;
  std::vector<TCustomDataSource*> CurrentSources;
};

class SelectionSettingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterAtomCellClasses();
    serverGroup.SetTransport(&pair.Server);
    // Data source 1 is the edited one; 2 and 3 the candidates of the first and second step's forms.
    // The twins know their classes as the halves would tell each other.
    for (int32_t n = 1; n <= 3; ++n) {
      TCustomDataSource* twins[] = {serverGroup.CreateDataSource(TSrvDataSource::StaticClass(), n),
                                    clientGroup.CreateDataSource(TSetTestDS::StaticClass(), n)};
      const int32_t idt = n == 2 ? fx.Client->IDT : fx.Order->IDT;
      for (TCustomDataSource* twin : twins) twin->SetClassAddr(std::make_unique<TOMTypeAddr>(idt));
    }
    serverGroup.GetDataSource(1)->SetCurrentAddr(TOMDObjAddr::Create(300));
    uninstall = std::make_unique<TScopedSettingSelectorFactory>([this] {
      return std::make_unique<TSetTestSelector>(script, ClientRef());
    });
    server = new TServerSetting(&serverOwner, 1, &pair.Server, &serverGroup);
    client = std::make_unique<TClientSetting>(nullptr, 1, &pair.Client, nullptr,
                                              [this](TFormLoadParams& request) { return LoadForm(request); });
    client->PointerPosition = [] { return TPoint{500, 400}; };
    client->SetEditedSource(clientGroup.GetDataSource(1));
    client->SetAttribute(ClientRef());
    client->OnResult()->Connect(SignalMethod<&TSetListener::Result>(&heard));
    client->OnFormState()->Connect(SignalMethod<&TSetListener::Form>(&heard));
    client->OnDataSourceState()->Connect(SignalMethod<&TSetListener::Source>(&heard));
  }
  void TearDown() override {
    client.reset();
    pair.Server.Pump();
    forms.clear();
    uninstall.reset();
  }

  std::unique_ptr<TOMAttrAddr> ClientRef() const {
    return std::make_unique<TOMAttrAddr>(fx.Order->IDT, fx.OrderClient->IDA, 0);
  }

  // Two steps: the client chosen through the order's "Покупатель", reached from an order through
  // "Имя"; each with its configured form (directory index 1).
  std::unique_ptr<TSettingOptions> TwoSteps() {
    auto options = std::make_unique<TSettingOptions>();
    for (auto [type, attr] : {std::pair{fx.Client, fx.OrderClient}, std::pair{fx.Order, fx.OrderName}}) {
      auto option = std::make_unique<TSettingOption>();
      option->SetType(std::make_unique<TOMTypeAddr>(type->IDT));
      option->SetAttribute(std::make_unique<TOMAttrAddr>(fx.Order->IDT, attr->IDA, 0));
      auto form = std::make_unique<TSettingForm>();
      form->SetType(std::make_unique<TOMTypeAddr>(type->IDT));
      form->SetForm(std::make_unique<TOMFormAddr>(type->IDT, NewGUID()));
      form->Number = 1;
      option->AddForm(std::move(form));
      options->Add(std::move(option));
    }
    return options;
  }

  // The test form plugin: a form entity whose directory holds the candidate of the form's class.
  TCoreComponent* LoadForm(TFormLoadParams& request) {
    Requests.push_back({request.Position, request.Setting});
    if (FailLoads) return nullptr;
    auto form = std::make_unique<TCustomFormEntity>(nullptr);
    form->SetFormAddr(dynamic_cast<const TOMFormAddr*>(request.Value()));
    if (request.Setting) form->SetOwnSetting(request.Setting);
    form->SetDirectory(std::make_unique<TDSDirectory>());
    // The client's form lists data source 2, the order's form data source 3.
    const auto* formAddr = dynamic_cast<const TOMFormAddr*>(request.Value());
    TCustomDataSource* source = clientGroup.GetDataSource(formAddr && formAddr->IDT == fx.Client->IDT ? 2 : 3);
    if (source && !NoSources) {
      source->SetDirectoryIndex(1);
      source->SetDirectory(form->GetDirectory());
    }
    forms.push_back(std::move(form));
    return forms.back().get();
  }

  // Runs what each side has waiting until both are quiet.
  void Exchange() {
    for (int i = 0; i < 8 && (!pair.Server.Inbox.empty() || !pair.Client.Inbox.empty()); ++i) {
      pair.Server.Pump();
      pair.Client.Pump();
    }
  }
  void StartTwoSteps() {
    client->SetOptions(TwoSteps());
    client->Start(nullptr, nullptr);
    Exchange();
  }
  void SetServerCurrent(int32_t number, uint32_t id) {
    serverGroup.GetDataSource(number)->SetCurrentAddr(TOMDObjAddr::Create(id));
  }
  // The last command the client sent.
  int32_t LastClientCommand() const {
    TObjMaker last = pair.Client.SentRecord(pair.Client.Sent.size() - 1);
    return last.GetInt(kMsgCommand);
  }

  struct TRequestSeen {
    TPoint Position;
    TClientSetting* Setting;
  };

  test::TOMFixture fx;
  test::TTransportPair pair;
  TDSSrvGroup serverGroup{nullptr};
  TDSGroup clientGroup{nullptr};
  platform::TComponent serverOwner{nullptr};
  TSetSelectorScript script;
  std::unique_ptr<TScopedSettingSelectorFactory> uninstall;
  TServerSetting* server = nullptr;  // owned by serverOwner
  std::vector<std::unique_ptr<TCustomFormEntity>> forms;  // outlive the client half
  std::unique_ptr<TClientSetting> client;
  TSetListener heard;
  std::vector<TRequestSeen> Requests;
  bool FailLoads = false;
  bool NoSources = false;
};

TEST_F(SelectionSettingTest, AFullChoiceOpensEachStepsFormFurtherLeftAndUpAndChoosesTheCurrentObject) {
  StartTwoSteps();
  ASSERT_EQ(script.Starts, 1);
  ASSERT_EQ(forms.size(), 1u);
  ASSERT_EQ(Requests.size(), 1u);
  EXPECT_EQ(Requests[0].Position, (TPoint{500, 400}));
  EXPECT_EQ(Requests[0].Setting, client.get());
  EXPECT_EQ(forms[0]->GetSetting(), client.get());
  EXPECT_EQ(server->CurrentStep(), server->Steps().GetItem(0));
  EXPECT_EQ(client->CurrentSource(), clientGroup.GetDataSource(2));
  ASSERT_FALSE(heard.FormStates.empty());
  EXPECT_EQ(heard.FormStates.back(), std::make_pair(kSettingFormCurrent, static_cast<TCustomScenarioEntity*>(forms[0].get())));

  // Code 3 selects the row's object and goes on: the second form opens 20 pixels further.
  SetServerCurrent(2, 201);
  client->SendStep(sscSelect);
  Exchange();
  ASSERT_EQ(forms.size(), 2u);
  EXPECT_EQ(Requests[1].Position, (TPoint{480, 380}));
  EXPECT_EQ(script.Selects, std::vector<int32_t>{1});
  EXPECT_EQ(client->CurrentSource(), clientGroup.GetDataSource(3));
  // Without chain mode the earlier step stays shown.
  heard.FormStates.clear();
  client->SendStep(sscChoose);  // nothing current in the second step's rows: no result
  Exchange();
  EXPECT_TRUE(heard.Results.empty());

  // Back shows the first step again, the second form hidden.
  client->SendStep(sscBack);
  Exchange();
  EXPECT_EQ(server->CurrentStep(), server->Steps().GetItem(0));
  ASSERT_GE(heard.FormStates.size(), 2u);
  EXPECT_EQ(heard.FormStates[heard.FormStates.size() - 2].first, kSettingFormCurrent);
  EXPECT_EQ(heard.FormStates.back().first, kSettingFormHidden);

  // Choose: the first step's current object with the reference attribute.
  SetServerCurrent(2, 202);
  client->SendStep(sscChoose);
  Exchange();
  ASSERT_EQ(heard.Results.size(), 1u);
  EXPECT_EQ(heard.Results[0], std::optional<uint32_t>(202));
  EXPECT_EQ(heard.ResultAttrIDA, fx.OrderClient->IDA);
}

TEST_F(SelectionSettingTest, StepCodesEndTheChoiceAsTheyShould) {
  // Code 1 when the selector cannot select chooses instead.
  StartTwoSteps();
  script.CanSelect = false;
  SetServerCurrent(2, 205);
  client->SendStep(sscSelectOrChoose);
  Exchange();
  ASSERT_EQ(heard.Results.size(), 1u);
  EXPECT_EQ(heard.Results[0], std::optional<uint32_t>(205));
  EXPECT_TRUE(script.Selects.empty());
  // The choice answered: a later cancel adds nothing.
  client->Cancel();
  Exchange();
  EXPECT_EQ(heard.Results.size(), 1u);

  // Back at the first step cancels; so does command 9. The open form's candidate is used again.
  for (bool back : {true, false}) {
    heard.Results.clear();
    client->Start(nullptr, nullptr);
    Exchange();
    EXPECT_EQ(forms.size(), 1u);
    if (back)
      client->SendStep(sscBack);
    else
      client->Cancel();
    Exchange();
    ASSERT_EQ(heard.Results.size(), 1u);
    EXPECT_EQ(heard.Results[0], std::nullopt);
  }

  // A code outside 0..4 is refused on the client before it is sent.
  EXPECT_THROW(client->SendStep(5), EKxException);
}

TEST_F(SelectionSettingTest, InChainModeBackAtTheLastStepCancelsAndLaterStepsStayShown) {
  script.Position = 2;  // the selector starts below its first position
  StartTwoSteps();
  EXPECT_TRUE(server->ChainMode());
  ASSERT_EQ(forms.size(), 1u);
  EXPECT_EQ(server->CurrentStep(), server->Steps().GetItem(1));
  EXPECT_EQ(Requests[0].Position, (TPoint{480, 380}));  // the form of step index 1
  client->SendStep(sscBack);  // the "next" step of the last one: none
  Exchange();
  ASSERT_EQ(heard.Results.size(), 1u);
  EXPECT_EQ(heard.Results[0], std::nullopt);
}

TEST_F(SelectionSettingTest, TheSearchStartAnswersAtOnceOnlyWhenTheLookupIsConclusive) {
  RegisterOMValueClass();
  auto text = [](std::string_view value) {
    auto made = std::make_unique<TOMValue>(kIdtString, 0);
    SetValString(&made->GetValue(), value);
    return made;
  };
  std::unique_ptr<TOMValue> name = text("Иванов"_cp);
  std::unique_ptr<TOMValue> empty = text("");
  ASSERT_TRUE(empty->IsEmpty());
  TOMAttrAddr nameAttr(fx.Client->IDT, fx.ClientName->IDA, 0);
  struct TCase {
    const TCustomValue* Value;
    bool Pattern, Conclusive;
    bool Answered;
  };
  for (const TCase& c : {TCase{empty.get(), false, true, false}, TCase{name.get(), true, true, false},
                         TCase{name.get(), false, false, false}, TCase{name.get(), false, true, true}}) {
    heard.Results.clear();
    forms.clear();
    Requests.clear();
    script = TSetSelectorScript{};
    script.Found = 210;
    script.Pattern = c.Pattern;
    script.Conclusive = c.Conclusive;
    client->SetOptions(TwoSteps());
    client->Start(&nameAttr, c.Value);
    Exchange();
    SCOPED_TRACE(::testing::Message() << c.Pattern << c.Conclusive << c.Answered);
    if (c.Answered) {
      EXPECT_TRUE(forms.empty());
      ASSERT_EQ(heard.Results.size(), 1u);
      EXPECT_EQ(heard.Results[0], std::optional<uint32_t>(210));
    } else {
      EXPECT_EQ(forms.size(), 1u);
      EXPECT_TRUE(heard.Results.empty());
    }
  }
}

TEST_F(SelectionSettingTest, TheStateCallAnswersItsBits) {
  StartTwoSteps();
  SetServerCurrent(2, 201);
  script.CanSelect = true;
  script.CanUp = false;
  EXPECT_TRUE(client->IsStepAvailable(kSettingStateAlways));
  EXPECT_TRUE(client->IsStepAvailable(kSettingStateCanChoose));
  EXPECT_TRUE(client->IsStepAvailable(kSettingStateCanSelect));
  EXPECT_FALSE(client->IsStepAvailable(kSettingStateCanUp));
  script.CanSelect = false;
  script.CanUp = true;
  EXPECT_FALSE(client->IsStepAvailable(kSettingStateCanSelect));
  EXPECT_TRUE(client->IsStepAvailable(kSettingStateCanUp));
  EXPECT_EQ(server->StateBits(), kSettingStateAlways | kSettingStateCanChoose | kSettingStateCanUp);
}

TEST_F(SelectionSettingTest, FreeingTheClientHalfClosesItsFormsAndTheServerHalfFreesItself) {
  StartTwoSteps();
  ASSERT_EQ(serverOwner.ComponentCount(), 1);
  heard.FormStates.clear();
  TCustomScenarioEntity* form = forms[0].get();
  client.reset();  // the listener hears the close before the half goes
  pair.Server.Pump();
  EXPECT_EQ(serverOwner.ComponentCount(), 0);
  ASSERT_EQ(heard.FormStates.size(), 1u);
  EXPECT_EQ(heard.FormStates[0], std::make_pair(kSettingFormClose, form));
  EXPECT_EQ(form->GetSetting(), nullptr);  // the form left open does not name the freed half
}

TEST_F(SelectionSettingTest, FormErrorsEndTheChoiceWithTheEmptyResult) {
  // No configured form and no form of the type in the model: no address for the selection form.
  client->SetOptions(nullptr);
  client->Start(nullptr, nullptr);
  Exchange();
  ASSERT_EQ(heard.Results.size(), 1u);
  EXPECT_EQ(heard.Results[0], std::nullopt);

  // A form without a suitable data source.
  heard.Results.clear();
  NoSources = true;
  StartTwoSteps();
  ASSERT_EQ(forms.size(), 1u);
  ASSERT_FALSE(heard.Results.empty());
  EXPECT_EQ(heard.Results.back(), std::nullopt);
  EXPECT_EQ(server->CurrentStep(), nullptr);
}

TEST_F(SelectionSettingTest, DamagedStartsAndStepsFromTheClientEndWithTheEmptyResult) {
  std::unique_ptr<TOMAttrAddr> attributeAddr = ClientRef();
  const TOMAttrAddr& attribute = *attributeAddr;
  struct TCase {
    const char* What;
    std::function<void(TTransportConnection&)> Send;
  };
  const std::vector<TCase> cases = {
      {"no such data source",
       [&](TTransportConnection& c) { c.Post(kSettingStart, {99, nullptr, TCustomValue::SaveToCell(&attribute)}); }},
      {"an index that is no integer",
       [&](TTransportConnection& c) { c.Post(kSettingStart, {"1", nullptr, TCustomValue::SaveToCell(&attribute)}); }},
      {"options that are no record",
       [&](TTransportConnection& c) { c.Post(kSettingStart, {1, MakeIntCell(3), TCustomValue::SaveToCell(&attribute)}); }},
      {"an option record with wrong types",
       [&](TTransportConnection& c) {
         TObjMaker options;
         {
           TObjMaker option;
           option.SetInt(1, 5);  // a type that is no address
           options.SetCell(1, option.ExtractObject(true));
         }
         c.Post(kSettingStart, {1, options.ExtractObject(true), TCustomValue::SaveToCell(&attribute)});
       }},
      {"no attribute", [&](TTransportConnection& c) { c.Post(kSettingStart, {1}); }},
      {"a step code outside 0..4", [&](TTransportConnection& c) { c.Post(kSettingStep, {7}); }},
      {"a step code that is no integer", [&](TTransportConnection& c) { c.Post(kSettingStep, {"0"}); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    heard.Results.clear();
    c.Send(*client->Connection());
    Exchange();
    ASSERT_EQ(heard.Results.size(), 1u);
    EXPECT_EQ(heard.Results[0], std::nullopt);
  }
}

TEST_F(SelectionSettingTest, DamagedVisibilityFromTheServerEndsTheChoiceAndCancels) {
  StartTwoSteps();
  TTransportConnection fromServer(&pair.Server, "TServerSettingTest", client->GetLocalName(),
                                  [](int32_t, TObjMaker&, TObjMaker*) {});
  auto raw = [](std::vector<uint8_t> bytes) { return CreateCell(kDSVisibleArrayCellType, bytes.data(), bytes.size()); };
  struct TCase {
    const char* What;
    PCell Array;
    int32_t Current;
  };
  const std::vector<TCase> cases = {
      {"a size not a multiple of 8", raw({2, 0, 0, 0, 1, 0, 0}), 2},
      {"an index naming no candidate", raw({9, 0, 0, 0, 1, 0, 0, 0}), 2},
      {"a current data source naming none", raw({2, 0, 0, 0, 1, 0, 0, 0}), 44},
      {"another cell type", MakeIntCell(2), 2},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    heard.Results.clear();
    heard.FormStates.clear();
    fromServer.Post(kSettingVisibility, {c.Array, c.Current});
    pair.Client.Pump();
    ASSERT_EQ(heard.Results.size(), 1u);
    EXPECT_EQ(heard.Results[0], std::nullopt);
    EXPECT_TRUE(heard.FormStates.empty());  // nothing was shown from a refused array
    EXPECT_EQ(LastClientCommand(), kSettingCancel);
    Exchange();
  }
}

TEST_F(SelectionSettingTest, ASourceIsRefusedOnlyForAnotherConfiguredFormOfExactlyItsClass) {
  TCustomDataSource* source = clientGroup.GetDataSource(2);
  source->SetClassAddr(std::make_unique<TOMTypeAddr>(fx.Client->IDT));
  TCustomFormEntity configured(nullptr);
  TCustomFormEntity other(nullptr);
  std::unique_ptr<TSettingOptions> options = TwoSteps();
  configured.SetFormAddr(options->GetItem(0).GetForm(0).Form());
  other.SetFormAddr(std::make_unique<TOMFormAddr>(fx.Client->IDT, NewGUID()).get());
  EXPECT_TRUE(client->AcceptsSource(&other, source));  // no options
  client->SetOptions(std::move(options));
  EXPECT_TRUE(client->AcceptsSource(&configured, source));
  EXPECT_FALSE(client->AcceptsSource(&other, source));
  source->SetClassAddr(std::make_unique<TOMTypeAddr>(fx.X->IDT));  // nothing configured for this class
  EXPECT_TRUE(client->AcceptsSource(&other, source));
}

TEST(ServerSettingFactoryTest, SrvSessionCommandThreeMakesTheServerHalfOwnedByTheSession) {
  RegisterServerSettingFactory();
  {
    TServerSession session(nullptr);
    TObjMaker request;
    request.SetInt(1, 7);
    session.HandleMessage(kSrvSessionCreateSetting, request, nullptr);
    TServerSetting* made = nullptr;
    for (int i = 0; i < session.ComponentCount(); ++i)
      if (auto* half = dynamic_cast<TServerSetting*>(session.Components(i))) made = half;
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->Number(), 7);
    EXPECT_EQ(made->GetLocalName(), "TServerSetting7");
    EXPECT_EQ(made->GetRemoteName(), "TClientSetting7");
  }
  SetServerSettingFactory(nullptr);
}

}  // namespace
}  // namespace kx
