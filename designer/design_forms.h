#pragma once
// The forms an application's users work with, as entities of the scenario runtime: TDesignCustomForm,
// the base of the designed forms (its own data-source directory and main data source, the refresh
// action Ctrl+R, the automatic refresh timer, closing), and TDesignDesktop, a desktop drawn as a
// desktop panel inside the session's desktop. TDesignFormPlugin builds them when a desktop (form type 3)
// is loaded and, in run mode, fetches the new desktop's selections.
//
// Timer rule: the refresh timer runs exactly while the session is in run mode and AutoUpdateInterval > 0,
// with that interval; it is applied after the control is built (unless loading), after loading, on every
// change of run mode and when AutoUpdateInterval changes (unless loading).
//
// The data forms (type 1) are TDesignObjectForm and TDesignListForm (designer/data_forms.h); the
// property page and the action mapper are in designer/form_actions.h. The plugin's three design actions
// ("FormProp", "FormExportAction", "FormImportAction") act on the design form the selected entity is or
// lies inside. UI thread only.
#include <cstdint>
#include <functional>
#include <string_view>

#include "foundation/text.h"
#include "scenario/form_plugin.h"

namespace kx {

class TKxForm;

class TClientSession;
class TDesignAction;
class TKxAction;
class TKxDesktopPanel;
class TSignal;
namespace platform {
class TTimer;
}

// A desktop panel of a design desktop: over the session desktop's whole client area, following it when it
// is sized, with the session's painter; not yet shown. The session may be none.
TKxDesktopPanel* NewSessionDesktopPanel(platform::TComponent* owner, TClientSession* session);

inline constexpr std::string_view kRefreshDataCaption = "Обновить данные"_cp;
inline constexpr std::string_view kRefreshDataImage = "res>apply";
inline constexpr std::string_view kDataRefreshedNotice = "Данные обновлены"_cp;
inline constexpr std::string_view kFetchSelectionsJobID = "6D2E4C1A9B7F4E3D8A5C0B1F2E3D4C5B";
inline constexpr std::string_view kFetchSelectionsJobCaption = "Формирование выборки"_cp;
inline constexpr std::string_view kDesktopCaptionFmt = "Рабочий стол \"%s\""_cp;
inline constexpr std::string_view kDesktopWelcomeCaption = "Добро пожаловать в ..."_cp;
inline constexpr std::string_view kDesktopHeaderImage = "desktop";
// Entity kinds and container kinds of the designer's menus.
inline constexpr int32_t kExecutionEntityKind = 2;
inline constexpr int32_t kDesktopContainerKind = 1;
// The form plugin's design actions.
inline constexpr std::string_view kFormPropActionName = "FormProp";
inline constexpr std::string_view kFormExportActionName = "FormExportAction";
inline constexpr std::string_view kFormImportActionName = "FormImportAction";
inline constexpr std::string_view kFormExportActionCaption = "Экспорт формы"_cp;
inline constexpr std::string_view kFormImportActionCaption = "Импорт формы"_cp;
inline constexpr std::string_view kFormPropImage = "form::::view";
inline constexpr std::string_view kFormExportImage = "form::::arrows\\place";
inline constexpr std::string_view kFormImportImage = "form::::arrows\\reference";
inline constexpr std::string_view kFormImportTitle = "Укажите файл формы для импорта ресурса"_cp;
inline constexpr std::string_view kFormImportFilter = "Формы (*.kxf)|*.kxf|Все Файлы|*.*"_cp;
inline constexpr std::string_view kFormImportedNotice = "Форма успешно импортирована"_cp;

class TDesignCustomForm : public TCustomFormEntity {
  KX_CLASS(TDesignCustomForm, TCustomFormEntity)

 public:
  static void DefineProperties(TPropertyBuilder<TDesignCustomForm>& p);

  // A data-source directory of its own, behaviour bit 1 (follow the data source's new selections), the
  // refresh action.
  explicit TDesignCustomForm(platform::TComponent* owner);
  ~TDesignCustomForm() override;

  // ---- overrides ----
  // Base; its own main data source when it has none (next directory index, the form's class, a list for
  // view 2, protected from deletion); UpdateActions; the timer,
  // whose rule is applied unless loading.
  void CreateControl() override;
  // Base, then the timer rule.
  void AfterLoad() override;
  int32_t EntityKind() const override { return kExecutionEntityKind; }
  // The run-mode hook: base; the main data source's type override becomes the form's class where that
  // differs from the data source's own class (a valid one), else none; UpdateActions, the timer rule.
  void UpdateHint() override;

  // ---- new virtual operations ----
  // Posts the release of the entity (after the current message) and answers true; false keeps the form.
  virtual bool DoClose();
  // The refresh action is visible only in run mode.
  virtual void UpdateActions();

  // ---- operations other parts use ----
  // The selections of every data source of the form's directory (both refresh flags off), inside the
  // long job "Формирование выборки"; then the selections-fetched flag.
  void FetchSelections();
  // Nothing while a close runs; else the closing signal, then DoClose (a refused close may be asked again).
  void CloseForm();
  // The same request as FetchSelections with both refresh flags on.
  void RefreshData();

  int32_t AutoUpdateInterval() const { return autoUpdateInterval_; }
  // Nothing when equal; applies the timer rule unless loading.
  void SetAutoUpdateInterval(int32_t value);
  TKxAction* RefreshAction() const { return refreshAction_; }
  platform::TTimer* Timer() const { return timer_; }
  TSignal* ClosingSignal() const { return closingSignal_; }
  bool SelectionsFetched() const { return selectionsFetched_; }
  bool Closing() const { return closing_; }

 protected:
  // True while the session is in run mode (true without a session).
  bool SessionInRunMode() const;
  void ApplyTimerRule();

 private:
  void RefreshDataAction(TObject* sender);
  void FetchDirectory(bool refreshFlags);

  int32_t autoUpdateInterval_ = 0;
  TSignal* closingSignal_ = nullptr;  // owned as a component
  bool closing_ = false;
  bool selectionsFetched_ = false;
  TKxAction* refreshAction_ = nullptr;  // owned as a component
  platform::TTimer* timer_ = nullptr;   // owned as a component
};

class TDesignDesktop : public TDesignCustomForm {
  KX_CLASS(TDesignDesktop, TDesignCustomForm)

 public:
  explicit TDesignDesktop(platform::TComponent* owner);
  ~TDesignDesktop() override;

  // Clears the session's constructor-desktop switch; base; the desktop panel in the session's desktop
  // (solid frame of width 0, the session's painter, header image "desktop") with the refresh action;
  // the caption "Рабочий стол "<name>"" unless loading.
  void CreateControl() override;
  void DestroyControl() override;
  // Base; shows the panel; in run mode the welcome notice with the form's name; the caption.
  void AfterLoad() override;
  // Base; a desktop whose selections were fetched fetches them again on coming back to run mode.
  void UpdateHint() override;
  int32_t IsContainer() const override { return kDesktopContainerKind; }
  // The action goes into the desktop panel's action list.
  void AddFormAction(TKxCustomAction* action, uint32_t places) override;

  TKxDesktopPanel* Panel() const { return panel_; }
  // Adds TFormPropPanel.
  void GetPropPanelClasses(std::vector<const TClassInfo*>& list) const override;

 private:
  void UpdateCaption();

  TKxDesktopPanel* panel_ = nullptr;
  bool wasRunMode_ = false;
};

// Builds the data forms (form type 1: view 1 an object form, view 2 a list form) and the desktops (form
// type 3) of form-load requests.
class TDesignFormPlugin : public TCustomFormPlugin {
  KX_CLASS(TDesignFormPlugin, TCustomFormPlugin)

 public:
  // The three design actions (entity kinds 2, 3 and 4; no hint, no shortcut).
  explicit TDesignFormPlugin(platform::TComponent* owner);
  // Base, then the actions join the session's actions.
  void SessionStarted() override;

  // The design form of the session's selected entity; none.
  TDesignCustomForm* SelectedForm() const;
  // "FormProp": the form properties dialog for the selected form's address, modal, at the action.
  void ShowFormProps();
  // "FormExportAction": after the save check, the form's resource saved, then the export dialog for its
  // address. A form whose user declines saving after load errors is not exported.
  void ExportSelectedForm();
  // "FormImportAction": a form file chosen (Cancel does nothing) is read into the form's declaration;
  // the open form is released without saving and loaded again, and "Форма успешно импортирована" shown.
  // A damaged file or a declined "Импорт ресурса" leaves the open form as it was.
  void ImportSelectedForm();

  TDesignAction* FormPropAction() const { return formProp_; }
  TDesignAction* FormExportAction() const { return formExport_; }
  TDesignAction* FormImportAction() const { return formImport_; }

  // A TDesignObjectForm, TDesignListForm or TDesignDesktop, owned by the request's owner; none for
  // other types and views.
  TCustomFormEntity* CreateFormEntity() override;
  // Nothing unless the form is a data form or a desktop; else the base work, then in run mode the desktop's
  // FetchSelections.
  void LoadForm() override;

 private:
  TDesignAction* formProp_ = nullptr;    // owned as components
  TDesignAction* formExport_ = nullptr;
  TDesignAction* formImport_ = nullptr;
};

// The window of a form entity that shows as a form of its own (data forms, constructor forms): made hidden
// on the parent, placed as it is or, when the request names the control or action it was opened from, by
// that anchor; its close goes to `closeQuery` (the entity closes itself); the user moves and sizes it,
// Escape closes it, and its client panel takes the design options of such forms.
TKxForm* MakeEntityFormWindow(platform::TComponent* owner, platform::TWinControl* parent,
                              const TFormLoadParams* request, std::function<void()> closeQuery);

}  // namespace kx
