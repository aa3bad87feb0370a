#pragma once
// Data forms (form type 1): TDesignForm shows a design form as a captioned TKxForm inside the session's
// desktop; TDesignObjectForm is the object view and TDesignListForm the list view, which gets a grid
// 10 pixels inside its client area when it is made new (a loaded one keeps the grid stored with it).
//
// Closing: the form control's own close is always refused; the entity closes itself (CloseQuery): after
// the question on an unapplied created object ("Закрытие формы" / "Сохранить созданный объект ?",
// Yes applies, No discards, Cancel keeps the form), CloseForm. A form opened for a selection setting is
// closed by the setting (step 2) and follows the setting's display states (0 shown and enabled,
// 1 shown and disabled, 2 hidden, 3 released).
//
// Position: a form asked for at a screen point is moved there, limited to its parent: the left edge
// first to at least 0, then to at most (parent width - form width), the top likewise; so a form wider
// than its parent gets a negative left edge.
//
// Remembered size (only when CanResize is set): configuration store section "UserForm" + the form's
// GUID in 32 hex digits, keys "Width", "Height" (integer, a negative value written as 0) and
// "Maximized"; written on entering design mode and when the form goes in run mode, read on entering
// run mode. UI thread only.
#include <cstdint>
#include <string>
#include <string_view>

#include "designer/design_forms.h"
#include "foundation/text.h"
#include "platform/geometry_types.h"
#include "scenario/sc_common.h"

namespace kx {

class TConfigStore;
class TKxButton;
class TKxForm;
class TKxPopupMenu;
struct TKxClickRecord;
class TObjMaker;

inline constexpr std::string_view kConstructorFormCaption = "Конструкторская форма"_cp;
inline constexpr std::string_view kConstructorFormImage = "form";
inline constexpr std::string_view kNoConstructorForm = "Форма не назначена и не найдено ни одной доступной у класса"_cp;
inline constexpr std::string_view kInheritedMarkerImage = "res>warning";
inline constexpr std::string_view kInheritedMarkerHint = "Форма предка!\rНажмите чтобы переопределить."_cp;
inline constexpr std::string_view kOverrideFormCaption = "Переопределить форму"_cp;
inline constexpr std::string_view kOverrideFormQuestion = "Продолжить ?"_cp;
inline constexpr std::string_view kConfigurationHintFormat = "Конфигурация: %s"_cp;
inline constexpr std::string_view kRememberedSizeWrongType = "значение не целое, размер не изменен"_cp;
inline constexpr std::string_view kCloseCreatedCaption = "Закрытие формы"_cp;
inline constexpr std::string_view kCloseCreatedQuestion = "Сохранить созданный объект ?"_cp;
inline constexpr std::string_view kUserFormStorePrefix = "UserForm";
inline constexpr std::string_view kUserFormWidthKey = "Width", kUserFormHeightKey = "Height",
                                  kUserFormMaximizedKey = "Maximized";
// The container kind of the area of one object.
inline constexpr int32_t kObjectAreaContainerKind = 2;
// The grid of a new list form stands this far inside the form's client area.
inline constexpr int32_t kListFormGridMargin = 10;

class TDesignForm : public TDesignCustomForm {
  KX_CLASS(TDesignForm, TDesignCustomForm)

 public:
  static void DefineProperties(TPropertyBuilder<TDesignForm>& p);

  explicit TDesignForm(platform::TComponent* owner);
  // In run mode the size is remembered.
  ~TDesignForm() override;

  // The TDesignCustomForm work; then, the first time, the hidden TKxForm in the session's desktop
  // (placed at the invoking control or action when the request names one), its close query, Escape,
  // the setting's display states; then the refresh action and the caption. A form built without a stored
  // record (not loading) starts listening to its data sources here, having no after-load step.
  void CreateControl() override;
  // Remembers the size in run mode, then frees the form control.
  void DestroyControl() override;
  // See the header: position, listening to the directory's data sources, the first edit stop as active
  // control in design mode, the form shown.
  void AfterLoad() override;
  // The run-mode hook: the remembered size and the maximise button, then the caption.
  void UpdateHint() override;
  int32_t IsContainer() const override { return kObjectAreaContainerKind; }
  // The action joins the form control's own action list, so its shortcut works inside the form; place
  // bit 0 adds a header button bound to it (left of the header's own buttons), bit 1 an item of the
  // form's popup menu. An action added before is not added again.
  void AddFormAction(TKxCustomAction* action, uint32_t places) override;
  // With a selection setting: its step 2 (the setting closes the form), false. Else the form is hidden
  // and the base posts the release.
  bool DoClose() override;
  // First focus: while no entity was focused yet, a deferred call focuses the first edit stop.
  void SelectionChanged() override;

  // The close query of the form control (see the header).
  void CloseQuery();
  // Header icon (unless the designer set the header's image) and caption from the form's class and
  // address; the inherited-form marker shown only in design mode for a form without a declaration of its
  // own; the "Конструкторская форма" action visible only in design mode.
  void UpdateCaption();
  // The header icon's click: in design mode a popup menu with exactly one visible item runs that item's
  // action; otherwise the menu pops up at the mouse (nothing without a menu).
  void HeaderIconClick();
  // A click on the header: in design mode a right click without modifier keys opens the form's
  // properties dialog; after OK the configuration hint, caption, icon and actions follow.
  void HeaderClick(const TKxClickRecord& click);
  // The marker's click: "Переопределить форму" / "Продолжить ?"; Yes gives the form a declaration of its
  // own on its class and hides the marker.
  void OverrideForm();
  // Designer users: the header's hint names the form configuration the form was loaded from.
  void ShowConfigurationHint();
  TKxButton* InheritedMarker() const { return marker_; }
  TKxPopupMenu* PopupMenu() const { return popup_; }
  // Design mode only: the first form of type 5 (constructor form) of the form's class that is not
  // deleted, brought to the front when open, else loaded at the action. None raises kNoConstructorForm.
  void OpenConstructorForm();
  TKxAction* ConstructorFormAction() const { return constructorAction_; }
  // Adds TFormPropPanel.
  void GetPropPanelClasses(std::vector<const TClassInfo*>& list) const override;
  void FocusFirstEditStop();

  bool GetCanResize() const { return canResize_; }
  void SetCanResize(bool value) { canResize_ = value; }
  TKxForm* Form() const { return form_; }
  // The screen point the form was asked at (kDefaultFormPosition: none); taken from the form-load
  // request when the control is built.
  TPoint LoadPosition() const { return loadPosition_; }
  void SetLoadPosition(TPoint point) { loadPosition_ = point; }
  bool FirstSelectionPending() const { return firstSelection_; }

  // The configuration section of the remembered size: "UserForm" + the form's GUID; empty without a
  // valid form address.
  std::string SizeStoreName() const;
  void RememberSize();
  void RestoreSize();

 protected:
  // The session's desktop, else the application's desktop; none.
  platform::TWinControl* FormParentPanel() const;

 private:
  void ListenToDataSources();
  // Listening to the directory's data sources now and to each one added to it later.
  void StartListening();
  void DataSourceFinished(platform::TComponent* sender, void* parameter);
  void DataSourceCloseAfterApply(platform::TComponent* sender, void* parameter);
  void SettingFormState(platform::TComponent* sender, void* parameter);
  void MoveToLoadPosition();
  void HeaderClickSignal(platform::TComponent* sender, void* parameter);
  bool ShowsInheritedForm() const;

  TKxForm* form_ = nullptr;  // owned as a component
  TKxButton* marker_ = nullptr;  // owned by the header
  TKxPopupMenu* popup_ = nullptr;  // owned as a component, made on first use
  TKxAction* constructorAction_ = nullptr;  // owned as a component
  bool canResize_ = false;
  bool firstSelection_ = true;
  bool wasRunMode_ = false;
  bool runModeKnown_ = false;
  TPoint loadPosition_ = kDefaultFormPosition;
  std::vector<TCustomDataSource*> listened_;
};

class TDesignObjectForm : public TDesignForm {
  KX_CLASS(TDesignObjectForm, TDesignForm)

 public:
  using TDesignForm::TDesignForm;
};

class TDesignListForm : public TDesignForm {
  KX_CLASS(TDesignListForm, TDesignForm)

 public:
  using TDesignForm::TDesignForm;
  // The TDesignForm work; unless loading, a grid bound to the form's first own data source, 10 pixels
  // inside the client area, shown.
  void CreateControl() override;
};

}  // namespace kx
