#pragma once
// The variable data part (TDPVar, "Переменная"): shows and edits the value of one variable of the form's
// data source instead of an attribute. A global variable of the model is read from the data source's
// global list (the session's), any other from the data source's own list; typed input is written back
// into the variable (the list signals the change) and a deferred refresh of the data source is posted
// (message 16), so the server sees the new value and computes from it.
//
// The part caches its read value: a "current" flag, set by a read and cleared by a change of the
// part's variable in the data source's own list, a new data source or a new address. A global variable
// lives in the session's list, whose changes the part does not hear.
//
// Also here: the part's page TDPVarPropPanel, the design plugin TVarsPlugin with "PlaceVarAction"
// ("Разместить переменную") and its dialog TVarPlaceDialog ("Размещение переменной"), and the action
// mapper TVarsActionMapper. UI thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "controls/dialogs.h"
#include "foundation/text.h"
#include "objmodel/om_addresses.h"
#include "scenario/client_application.h"
#include "scenario/transport.h"
#include "scenario/data_part.h"
#include "scenario/sc_selection.h"

namespace kx {

class IDSSelectCombo;
class TDSList;
class TDesignAction;
class TKxComboBox;
class TKxTree;
class TOMCustomVar;
class TScenarioEntity;

inline constexpr std::string_view kVarKindCaption = "Переменная"_cp;
inline constexpr std::string_view kVarKindDescription = "Ввод/вывод значения переменной источника данных"_cp;
inline constexpr std::string_view kVarsPluginCaption = "Переменные"_cp;
inline constexpr std::string_view kVarsPluginDescription =
    "Получатель, предназначенный для работы со сценарными переменными"_cp;
inline constexpr std::string_view kVarsPluginGroup = "Дизайн"_cp;
inline constexpr std::string_view kVarsPluginImage = "globalvar";
inline constexpr std::string_view kPlaceVarActionName = "PlaceVarAction";
inline constexpr std::string_view kPlaceVarActionCaption = "Разместить переменную"_cp;
inline constexpr std::string_view kPlaceVarImage = "globalvar::::place";
inline constexpr uint8_t kPlaceVarActionKinds = 4;
inline constexpr std::string_view kNoDataSource = "Нет источника данных"_cp;
inline constexpr std::string_view kVarPlaceCaption = "Размещение переменной"_cp;
inline constexpr std::string_view kVarPlaceSourceStep = "1) Источник данных"_cp;
inline constexpr std::string_view kVarPlaceVarStep = "2) Переменная"_cp;
inline constexpr std::string_view kVarPlaceKindStep = "3) Тип поля"_cp;
// The deferred refresh a data source posts to itself.
inline constexpr int32_t kDeferredRefreshMessage = 16;

class TDPVar : public TDPCustomText {
  KX_CLASS(TDPVar, TDPCustomText)
 public:
  static void DefineProperties(TPropertyBuilder<TDPVar>& p);
  explicit TDPVar(platform::TComponent* owner);
  ~TDPVar() override;

  // A part with no owner for a copy of the address (placing uses it).
  static std::unique_ptr<TDPVar> CreateForVar(const TOMVarAddr& address);

  // None without a valid address; else an empty atom of the variable's type.
  std::unique_ptr<TAtomVal> CreateValue() override;
  bool CanEdit() const override;
  bool AcceptsText() const override { return CanEdit(); }
  // The variable's caption.
  void GetSourceCaption(std::string& text) const override;
  // The input/output mask of the variable's value type.
  void GetTemplate(std::string& text) const override;
  void KindCaption(std::string& text) const override;
  void KindDescription(std::string& text) const override;
  const TClassInfo* PropPanelClass() const override;
  // Nothing while current; else the value of the variable (cleared without a data source).
  void ReadValue() override;
  // The base step (run mode, modification), then the variable gets a copy of the value and its list
  // signals the change; then a deferred refresh of the data source.
  void WriteValue() override;
  void DataSourceChanged(TClDataSource* old) override;
  // Follows the session's mode: in run mode the value is read again.
  void Activate() override;
  // The address is read through the setter, so a loaded part recomputes its type.
  void LoadFromMaker(TObjMaker& record) override;

  TOMVarAddr* GetVarAddr() const { return varAddr_.get(); }
  // Nothing for the object already held; else takes it, recomputes the value type, clears the current
  // flag and runs Changed.
  void SetVarAddr(TOMVarAddr* address);
  bool IsCurrent() const { return current_; }
  // The outward variable of the address; none.
  TOMCustomVar* OutwardVar() const;

 private:
  void VarChanged(platform::TComponent* sender, void* parameter);
  void FirstSelection(platform::TComponent* sender, void* parameter);
  void SessionModeChanged(platform::TComponent* sender, void* parameter);
  void DropDataSourceConnections();

  std::unique_ptr<TOMVarAddr> varAddr_;
  bool current_ = false;
};

// What a field kind is asked for when it would show the variable.
TValueDescriptor VarValueDescriptor(const TOMVarAddr& address);

// The variable page: "Переменная", the variables of the part's data source.
class TDPVarPropPanel : public TDataPartPropPanel {
  KX_CLASS(TDPVarPropPanel, TDataPartPropPanel)
 public:
  explicit TDPVarPropPanel(platform::TComponent* owner);
  void LoadValues() override;
  void ApplyChanges() override;
  TKxComboBox* VarCombo() const { return combo_; }

 private:
  TKxComboBox* combo_ = nullptr;
  std::vector<std::unique_ptr<TOMVarAddr>> addresses_;  // the items' addresses, by item index
};

// "Размещение переменной": a data source, one of its variables, a field kind that can show it.
class TVarPlaceDialog : public TKxPropDialog {
  KX_CLASS(TVarPlaceDialog, TKxPropDialog)
 public:
  explicit TVarPlaceDialog(platform::TComponent* owner);
  ~TVarPlaceDialog() override;

  // The offered data sources (not owned), the preselected one and the entity the field goes on.
  void Setup(const std::vector<TCustomDataSource*>& sources, TCustomDataSource* preselected,
             const TCustomScenarioEntity* entity);
  // Choosing in each step refills the next one.
  void ChooseSource(int32_t index);
  void ChooseVar(int32_t index);

  TCustomDataSource* SelectedSource() const;
  const TOMVarAddr* SelectedVar() const;
  const TClassInfo* SelectedFieldClass() const;

  // The plain combo of sources, used while the design dialogs offer no data-source combo of their own.
  TKxComboBox* SourceCombo() const { return sources_; }
  // The design dialogs' data-source combo; none without them.
  IDSSelectCombo* DesignSourceCombo() const { return dsCombo_.get(); }
  TKxTree* VarTree() const { return vars_; }
  TKxTree* KindTree() const { return kinds_; }

 private:
  void FillVars();
  void FillKinds();
  void UpdateOk();

  std::vector<TCustomDataSource*> sourceList_;
  std::unique_ptr<TDSList> dsList_;  // what the design dialogs' combo shows (not owning)
  std::unique_ptr<IDSSelectCombo> dsCombo_;
  const TCustomScenarioEntity* entity_ = nullptr;
  std::vector<std::unique_ptr<TOMVarAddr>> varList_;
  std::vector<const TClassInfo*> kindList_;
  TKxComboBox* sources_ = nullptr;
  TKxTree* vars_ = nullptr;
  TKxTree* kinds_ = nullptr;
};

class TVarsPlugin : public TCoreClientPlugin {
  KX_CLASS(TVarsPlugin, TCoreClientPlugin)
 public:
  explicit TVarsPlugin(platform::TComponent* owner);
  // The action joins the session's design actions.
  void SessionStarted() override;
  // PlaceVarAction for the session's selected entity: the new field, focused.
  TCustomScenarioEntity* PlaceVar(IEntitySession& session);
  TDesignAction* PlaceAction() const { return placeAction_; }

  // How the dialog is run (a modal show by default); tests answer it themselves.
  std::function<int32_t(TVarPlaceDialog&)> RunDialog;

 private:
  TDesignAction* placeAction_ = nullptr;
};

// Allows "PlaceVarAction" on a container whose form has a data source.
class TVarsActionMapper : public TCustomActionMapper {
  KX_CLASS(TVarsActionMapper, TCustomActionMapper)
 public:
  using TCustomActionMapper::TCustomActionMapper;
  void MapActions() override;
};

}  // namespace kx
