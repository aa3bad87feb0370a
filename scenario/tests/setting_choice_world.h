#pragma once
// A selection choice through the program's own local-mode sessions. The session fixture's users class
// ("Персона": the stored users "designer" and "user", listed by the root in "Пользователи") gains the
// reference "Заместитель" to another user; the metadata constructor answers the root's list as the
// other end of the users' "суперобъект", so the reference value selector offers the stored users.
//
// Forms the session loads are form entities (TSettingTestForms) with one client data source of the
// form's class, made through the session and so twinned in the server session's group: what a
// selection step needs of a form. The choice's result is written into the edited client data source
// the way a data field would (TSettingResultWriter).
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/om_users.h"
#include "foundation/class_registry.h"
#include "engine/transaction_engine.h"
#include "objmodel/om_addresses.h"
#include "objmodel/signals.h"
#include "objmodel/value_views.h"
#include "objmodel/tests/test_constructor.h"
#include "platform/ui/application.h"
#include "scenario/cl_data_source.h"
#include "scenario/om_value.h"
#include "scenario/client_session.h"
#include "scenario/form_plugin.h"
#include "scenario/ref_val_setting_selector.h"
#include "scenario/sc_common.h"
#include "scenario/sc_entity.h"
#include "scenario/selection_setting.h"
#include "scenario/server_session.h"
#include "scenario/server_setting.h"
#include "scenario/setting_structs.h"
#include "scenario/tests/session_fixture.h"
#include "values/typed_values.h"

namespace kx::testing {

// Rows each list data source of the fixtures asks for: more than the stored objects.
inline constexpr uint32_t kSettingTestFormRows = 20;

// Builds the forms of a setting's loads: a form entity of the requested address holding one client list
// data source of the address's class (directory index 1), made by `makeSource` (the session's or a group's
// CreateClientDataSource, so that its twin is on the server). Keeps the requests' positions and
// settings.
class TSettingTestForms {
 public:
  struct TRequest {
    TPoint Position;
    TClientSetting* Setting = nullptr;
  };
  using TSourceMaker = std::function<TClDataSource*()>;

  explicit TSettingTestForms(TSourceMaker makeSource) : makeSource_(std::move(makeSource)) {}

  // The caller owns the form (the session owns those it loads).
  TCustomFormEntity* Build(TFormLoadParams& request) {
    Requests.push_back({request.Position, request.Setting});
    const auto* address = dynamic_cast<const TOMFormAddr*>(request.Value());
    auto* form = new TCustomFormEntity(nullptr);
    try {
      form->SetFormAddr(address);
      form->SetDirectory(std::make_unique<TDSDirectory>());
      if (!WithoutSources) {
        TClDataSource* source = makeSource_();
        if (address) source->SetClassAddr(std::make_unique<TOMTypeAddr>(address->IDT));
        source->SetIsList(true);
        source->SetWindowSize(kSettingTestFormRows);
        source->SetDirectoryIndex(1);
        source->SetDirectory(form->GetDirectory());
      }
    } catch (...) {
      form->Free();
      throw;
    }
    Forms.push_back(form);
    return form;
  }

  // The client data source of the i-th form built (none for a form built without one).
  TClDataSource* SourceOf(size_t form) const {
    const std::unique_ptr<TDSList> sources = Forms.at(form)->CollectDataSources(false);
    return TDSList::CountOf(sources.get()) > 0 ? dynamic_cast<TClDataSource*>(sources->GetItem(0)) : nullptr;
  }

  std::vector<TRequest> Requests;
  std::vector<TCustomFormEntity*> Forms;  // not owned: the session owns what it loads
  bool WithoutSources = false;

 private:
  TSourceMaker makeSource_;
};

// Hears a client setting's results and form states; with a target, writes each chosen object into the
// target's attribute and applies it, as the data field that opened the choice does.
class TSettingResultWriter : public TObject {
  KX_CLASS(TSettingResultWriter, TObject)
 public:
  void Listen(TClientSetting& setting) {
    setting.OnResult()->Connect(SignalMethod<&TSettingResultWriter::Result>(this));
    setting.OnFormState()->Connect(SignalMethod<&TSettingResultWriter::Form>(this));
  }
  void Result(platform::TComponent*, void* parameter) {
    auto* result = static_cast<TSettingResult*>(parameter);
    if (!result) {
      Results.push_back(std::nullopt);
      return;
    }
    Results.push_back(result->Object->DataAddr().GetObjectID());
    if (!Target || !TargetAttribute) return;
    // The value as the field's context sends it: the reference atom's data.
    TAttrSelectionContext context(&Target->Contexts(), std::make_unique<TOMAttrAddr>(
        TargetAttribute->IDT, TargetAttribute->IDA, TargetAttribute->Elem));
    const TAtomDataAddr& object = result->Object->DataAddr();
    TCellPtr value(MakeFlagsCell(TAtomValue::GetDataPtr(&object), static_cast<size_t>(TAtomValue::GetDataSize(&object))));
    Target->BeginModify(1, nullptr, false);
    Target->SetValueAt(context, value.get(), false, false);
    Target->Apply();
  }
  void Form(platform::TComponent*, void* parameter) {
    auto* state = static_cast<TSettingFormState*>(parameter);
    FormStates.emplace_back(state->State, state->Form);
  }

  TClDataSource* Target = nullptr;
  const TOMAttrAddr* TargetAttribute = nullptr;
  std::vector<std::optional<uint32_t>> Results;  // none: the empty result
  std::vector<std::pair<int32_t, TCustomScenarioEntity*>> FormStates;
};

// Options of one step choosing an object of the class for the attribute, with a configured form of the
// class (candidate number 1).
inline std::unique_ptr<TSettingOptions> OneStepSettingOptions(int32_t idt, const TOMAttrAddr& attribute) {
  auto option = std::make_unique<TSettingOption>();
  option->SetType(std::make_unique<TOMTypeAddr>(idt));
  option->SetAttribute(std::make_unique<TOMAttrAddr>(attribute.IDT, attribute.IDA, attribute.Elem));
  auto form = std::make_unique<TSettingForm>();
  form->SetType(std::make_unique<TOMTypeAddr>(idt));
  form->SetForm(std::make_unique<TOMFormAddr>(idt, NewGUID()));
  form->Number = 1;
  option->AddForm(std::move(form));
  auto options = std::make_unique<TSettingOptions>();
  options->Add(std::move(option));
  return options;
}

// A search value: an object-model text.
inline std::unique_ptr<TOMValue> SettingSearchText(std::string_view text) {
  auto value = std::make_unique<TOMValue>(kIdtString, 0);
  SetValString(&value->GetValue(), text);
  return value;
}

// The object the source's twin reads in the object's reference attribute (0 for none).
inline uint32_t StoredSettingRef(TClDataSource* source, const TOMAttrAddr& attribute, uint32_t ido) {
  std::unique_ptr<TOMDObjAddr> object = TOMDObjAddr::Create(ido);
  std::unique_ptr<TCustomVal> value = source->ComputeValue(attribute, 0, object.get());
  auto* atom = dynamic_cast<TAtomVal*>(value.get());
  auto* address = atom ? dynamic_cast<const TAtomDataAddr*>(TAtomVal::GetValue(atom)) : nullptr;
  return address ? address->GetObjectID() : 0;
}

class SettingChoiceFixture : public SessionFixture {
 protected:
  void SetUp() override {
    SessionFixture::SetUp();
    TType& users = *declaration.Person;
    deputy = AddTestAttr(users, "Заместитель"_cp, &users);
    deputy->Physic = PhysOutside;
    UsersRoot() = {declaration.Person, usersList};
    SetMetaConstructorFactory([]() -> TOMMetaConstructor* {
      auto* constructor = new TTestConstructor(SessTestDeclaration());
      const auto& [users, list] = UsersRoot();
      constructor->Opposite[{users->IDT, kIdaSuperObject}] = list->IDA;
      return constructor;
    });
    // The keeper leaves a metadata file that exists as it is: the one the session fixture wrote goes.
    std::filesystem::remove(tmp.File("meta/" + std::string(kMetaLocalFile)));
    WriteLocalMetadata();
    // The constructor answers relations from the declaration in memory: the users' "суперобъект" is
    // one whose other end is the root's list (the store lists the users itself when they are made).
    users.GetSuperObjectAttr()->X1 = RelationWord(kRelRoleBase, 0, rkInternal, 1);
    // The data sources find their twins' endpoints by the peer class names, as the program's start-up
    // registers them.
    ownClassList = !GlobalClassListStarted();
    if (ownClassList) StartGlobalClassList();
    RegisterDataSourceClasses();
    RegisterOMValueClass();
    RegisterServerSettingFactory();
    RegisterRefValSettingSelector();
  }
  void TearDown() override {
    app.reset();
    UnregisterRefValSettingSelector();
    SetServerSettingFactory(nullptr);
    forms.reset();
    SessionFixture::TearDown();
    if (ownClassList) EndGlobalClassList();
  }

  // Starts the designer's local session with the forms installed; false (with a failure) otherwise.
  bool StartLocal() {
    MakeInitializedApp();
    const std::string error = StartError(Designer());
    EXPECT_EQ(error, "");
    if (!error.empty() || !ClientSession() || !ServerSession()) return false;
    forms = std::make_unique<TSettingTestForms>([this] { return ClientSession()->CreateClientDataSource(); });
    TSessTestFormPlugin::Build = [this](TFormLoadParams& request) { return forms->Build(request); };
    designerIDO = ServerSession()->GetUserIDO();
    TTransactionEngine& engine = *GetTransactionEngine();
    engine.BeginRead(0);
    userIDO = CheckUserLogin("user", "").IDO;
    engine.EndRead();
    EXPECT_NE(designerIDO, 0u);
    EXPECT_NE(userIDO, 0u);
    return designerIDO != 0 && userIDO != 0;
  }

  // A client data source listing the users (the root's list), standing on the object.
  TClDataSource* UsersSource(uint32_t ido) {
    TClDataSource* source = ClientSession()->CreateClientDataSource();
    source->SetClassAddr(std::make_unique<TOMTypeAddr>(declaration.Person->IDT));
    source->SetIsList(true);
    source->SetWindowSize(kSettingTestFormRows);
    std::unique_ptr<TOMDObjAddr> object = TOMDObjAddr::Create(ido);
    source->GoToObject(object.get());
    Settle();
    return source;
  }

  // Options of one step choosing a user in a configured form of the users.
  std::unique_ptr<TSettingOptions> DeputyOptions() const {
    return OneStepSettingOptions(declaration.Person->IDT, *DeputyAddr());
  }
  std::unique_ptr<TOMAttrAddr> DeputyAddr() const {
    return std::make_unique<TOMAttrAddr>(declaration.Person->IDT, deputy->IDA, 0);
  }

  // A new setting of the session choosing the deputy of the edited source's object, heard by `heard`.
  TClientSetting* DeputySetting(TClDataSource* edited, TSettingResultWriter& heard, bool withOptions = true) {
    TClientSetting* setting = ClientSession()->CreateSetting();
    setting->PointerPosition = [] { return TPoint{300, 200}; };
    setting->SetEditedSource(edited);
    setting->SetAttribute(DeputyAddr());
    if (withOptions) setting->SetOptions(DeputyOptions());
    heard.Listen(*setting);
    Settle();
    return setting;
  }

  // Lets the posted messages of both halves run until none is left.
  static void Settle() {
    for (int i = 0; i < 8; ++i) platform::Application->ProcessMessages();
  }

  // The server halves the server session owns.
  std::vector<TServerSetting*> ServerHalves() const {
    std::vector<TServerSetting*> halves;
    for (int i = 0; i < ServerSession()->ComponentCount(); ++i)
      if (auto* half = dynamic_cast<TServerSetting*>(ServerSession()->Components(i))) halves.push_back(half);
    return halves;
  }

  // The users' class and the root's list of them, for the constructor factory (which takes no state).
  static std::pair<TType*, TAttr*>& UsersRoot() {
    static std::pair<TType*, TAttr*> end;
    return end;
  }

  bool ownClassList = false;
  TAttr* deputy = nullptr;
  uint32_t designerIDO = 0;
  uint32_t userIDO = 0;
  std::unique_ptr<TSettingTestForms> forms;
};

}  // namespace kx::testing
