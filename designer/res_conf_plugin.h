#pragma once
// TResConfPlugin "Конфигурации форм": the designer's tools for form configurations.
//   - the main-window action "Редактор конфигураций форм" opens the configurations window
//     (res_conf_dialogs.h) without waiting; it becomes a tool of the session's toolbars for a designer
//     (user kind 2) and stays disabled while the window exists;
//   - the design actions "Добавить в конфигурацию" and "Удалить из конфигурации" (entity kinds 1 to 4)
//     put the form being edited into the current configuration or take it out; TActionResConfMapper
//     offers one of them, captioned with the current configuration's name, for the designer's selection.
// Forms move through designer/form_copy.h. The questions and notices go through ResConfPrompts(), which
// tests replace. User-interface thread only.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "designer/form_copy.h"
#include "foundation/text.h"
#include "scenario/client_application.h"
#include "scenario/sc_selection.h"

namespace kx {

class IEntitySession;
class TClientSession;
class TCustomFormEntity;
class TDesignAction;
class TKxAction;
class TOMFormAddr;
class TResConfDialog;
class TScenarioEntity;

inline constexpr std::string_view kResConfCaption = "Конфигурации форм"_cp;
inline constexpr std::string_view kResConfDescription = "Инструменты для работы с конфигурациями форм"_cp;
inline constexpr std::string_view kResConfImage = "form::::classes";
inline constexpr std::string_view kResConfEditorName = "A0C105682FA7C4D05B73A5A43E48CCA3A";
inline constexpr std::string_view kResConfEditorCaption = "Редактор конфигураций форм"_cp;
inline constexpr std::string_view kResConfAddName = "A7871EC61E4174B5EB1CE3D53CA9F5B8C";
inline constexpr std::string_view kResConfAddCaption = "Добавить в конфигурацию"_cp;
inline constexpr std::string_view kResConfRemoveName = "AF805AC7E985B45719A161A532AA3C3AE";
inline constexpr std::string_view kResConfRemoveCaption = "Удалить из конфигурации"_cp;
inline constexpr std::string_view kResConfAddOffer = "Добавить в конфигурацию: %s"_cp;
inline constexpr std::string_view kResConfRemoveOffer = "Удалить из конфигурации: %s"_cp;
inline constexpr std::string_view kAddToConfCaption = "Добавление в конфигурацию"_cp;
inline constexpr std::string_view kAddToConfQuestion =
    "Форма будет добавлена в конфигурацию \"%s\" и перезагружена.\n\rПродолжить?"_cp;
inline constexpr std::string_view kRemoveFromConfCaption = "Удаление из конфигурации"_cp;
inline constexpr std::string_view kRemoveFromConfQuestion =
    "Форма будет удалена из конфигурации \"%s\" и перезагружена.\n\rПродолжить?"_cp;
inline constexpr std::string_view kRemovedNotReloaded =
    "Форма удалена, но перезагрузить не \r\nполучилось по причине отсутствия формы."_cp;

// The questions and notices of the configuration tools. Empty members use the message boxes and the
// passing notices; tests install answering ones.
struct TResConfPrompts {
  // (caption, text): true for Yes.
  std::function<bool(std::string_view, std::string_view)> Ask;
  // (text, caption, warning): a passing notice.
  std::function<void(std::string_view, std::string_view, bool)> Notice;
};
TResConfPrompts& ResConfPrompts();
bool AskResConf(std::string_view caption, std::string_view text);
void ResConfNotice(std::string_view text, std::string_view caption, bool warning = false);

// The client session of the running application; none.
TClientSession* ResConfSession();
// Loads the form through the client session; a desktop or constructor desktop (form type 3 or 4)
// becomes the session's desktop entity. Answers the entity.
TCoreComponent* OpenForm(const TOMFormAddr& address);

// The form entity the designer's selection belongs to (a report page stands for its parent); none.
TCustomFormEntity* SelectedFormEntity(IEntitySession& session);
void AddFormToCurrentConfiguration(IEntitySession& session);
void RemoveFormFromCurrentConfiguration(IEntitySession& session);

class TResConfPlugin : public TCoreClientPlugin {
  KX_CLASS(TResConfPlugin, TCoreClientPlugin)

 public:
  explicit TResConfPlugin(platform::TComponent* owner);
  ~TResConfPlugin() override;

  // The editor action goes into the main window's action list.
  void AfterConstruction() override;
  void SessionStarted() override;
  void SessionStopped() override;

  // The configurations window on the main window's desktop, shown without waiting; the open one when it
  // exists; none without a session. Defined in designer/res_conf_dialogs.cpp, beside the dialog.
  TResConfDialog* OpenEditor();

  TKxAction* EditorAction() const { return editor_; }
  TDesignAction* AddAction() const { return add_; }
  TDesignAction* RemoveAction() const { return remove_; }
  TResConfDialog* Editor() const { return dialog_; }

 protected:
  void Notification(platform::TComponent* component, platform::TOperation operation) override;

 private:
  TKxAction* editor_ = nullptr;
  TDesignAction* add_ = nullptr;
  TDesignAction* remove_ = nullptr;
  TResConfDialog* dialog_ = nullptr;  // free notification
  platform::TComponent* dialogComponent_ = nullptr;  // the same window as a component (freed, compared)
  bool designer_ = false;
};

// Offers add (the form's configuration is not the current one) or remove (it is, and the current one
// is not the base), each captioned with the current configuration's name.
class TActionResConfMapper : public TCustomActionMapper {
  KX_CLASS(TActionResConfMapper, TCustomActionMapper)

 public:
  using TCustomActionMapper::TCustomActionMapper;
  void MapActions() override;
};

// The plugin into PluginClasses (when started) and the mapper into ActionMapperClassList, once.
void RegisterResConfPlugin();

}  // namespace kx
