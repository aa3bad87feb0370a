#pragma once
// Execution info: after Ctrl+F1 the next mouse click on a form element opens a window that describes
// the scenario entity behind it - class, label and hint, the actions its data part offers (which can be
// run from there), and its data sources with their links and the server's description of their state.
//
//   TEntityIface / TDataFieldIface  what an entity offers as actions; the registry lists the interface
//                                   classes in order (a data field gives its part's actions).
//   BuildEntityInfo                 the rows of the window (TInfoRow), filled in place so that a broken
//                                   description stream ("Ошибка в потоке") keeps the rows built so far.
//   THelpWindow                     the invisible pick window: captures the mouse with the "help" cursor,
//                                   closes when it loses the capture, and on a press picks the deepest
//                                   visible control under the point (a panel's client area standing for
//                                   its panel); no entity there: "Сущность не определена".
//   TInfoDialog                     "Информация о сущности": the rows in a tree; "Исполнить" runs the
//                                   selected row's action. A disabled or hidden action may be forced only
//                                   in a designer's session, after the question "Действие заблокировано,
//                                   исполнить насильно?"; for other users "Исполнить" stays disabled on it.
//   TExecuteInfoPlugin              the desktop action "Информация исполнения" (Ctrl+F1), enabled in every
//                                   session, a toolbar tool for designers.
// UI thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "controls/kx_form.h"
#include "controls/stored_form.h"
#include "foundation/text.h"
#include "scenario/client_application.h"

namespace kx {

class TCustomDataSource;
class TCustomScenarioEntity;
class TKxAction;
class TKxCustomAction;
class TKxCustomTreeItem;
class TKxTree;
class TScenarioEntity;
namespace platform {
class TFont;
class TWinControl;
}  // namespace platform

inline constexpr std::string_view kExecInfoCaption = "Информация исполнения"_cp;
inline constexpr std::string_view kExecInfoDescription = "Информация о компоненте на этапе исполнения"_cp;
inline constexpr std::string_view kExecInfoImage = "res>info";
inline constexpr std::string_view kInfoDialogCaption = "Информация о сущности"_cp;
inline constexpr std::string_view kInfoNoEntity = "Сущность не определена"_cp;
inline constexpr std::string_view kInfoActionsGroup = "Список действий"_cp;
inline constexpr std::string_view kInfoRunCaption = "Исполнить"_cp;
inline constexpr std::string_view kInfoForceQuestion = "Действие заблокировано,исполнить насильно?"_cp;
inline constexpr std::string_view kInfoActionDone = "Действие исполнено"_cp;
inline constexpr std::string_view kInfoFontName = "Tahoma";

// ---- entity interfaces ----

class TEntityIface {
 public:
  explicit TEntityIface(TCustomScenarioEntity& entity) : entity_(entity) {}
  virtual ~TEntityIface() = default;
  TEntityIface(const TEntityIface&) = delete;
  TEntityIface& operator=(const TEntityIface&) = delete;
  // 0-based.
  virtual TKxCustomAction* GetAction(int32_t index) const = 0;
  virtual int32_t GetActionCount() const = 0;
  TCustomScenarioEntity& Entity() const { return entity_; }

 private:
  TCustomScenarioEntity& entity_;
};

// One class of the registry: whether it supports an entity, and a new interface object for one.
struct TEntityIfaceClass {
  std::string_view Name;
  std::function<bool(const TCustomScenarioEntity& entity)> Supports;
  std::function<std::unique_ptr<TEntityIface>(TCustomScenarioEntity& entity)> Create;
};

// Supports every editable data field; its actions are those of the field's data part.
class TDataFieldIface : public TEntityIface {
 public:
  using TEntityIface::TEntityIface;
  TKxCustomAction* GetAction(int32_t index) const override;
  int32_t GetActionCount() const override;
  static bool Supports(const TCustomScenarioEntity& entity);
  static const TEntityIfaceClass& Class();
};

// The registry in order; holds TDataFieldIface after the unit starts.
std::vector<const TEntityIfaceClass*>& EntityIfaceClasses();
void StartExecuteInfoUnit();
void EndExecuteInfoUnit();

// ---- the rows ----

struct TInfoRow {
  bool Group = false;     // a group row: Name only (underlined)
  std::string Name;
  std::string Value;      // a value row's value (bold)
  std::string ImageAddr;  // an optional image of a group or action row
  TKxCustomAction* Action = nullptr;
  std::vector<TInfoRow> Children;
};

// The server's description of a data source (command 23); none for a data source without a twin.
using TInfoDebugTreeSource = std::function<PCell(TCustomDataSource& dataSource)>;
// The standard source: the client data source's GetDebugTree.
PCell InfoDebugTree(TCustomDataSource& dataSource);

// Fills `rows` (top level) for the entity; see the header comment. Raises "Ошибка в потоке" for a
// broken description stream with the rows built before it kept.
void BuildEntityInfo(TScenarioEntity& entity, std::vector<TInfoRow>& rows,
                     const TInfoDebugTreeSource& debugTree = InfoDebugTree);
// Reads a description stream into `rows` (see the header comment).
void ReadDescriptionTree(const TCell* cell, std::vector<TInfoRow>& rows);

// ---- notices (tests install their own) ----
using TInfoNotice = std::function<void(bool error, std::string_view text)>;
TInfoNotice& InfoNoticeHook();

// ---- the pick window ----

class THelpWindow : public TKxCustomForm {
  KX_CLASS(THelpWindow, TKxCustomForm)

 public:
  explicit THelpWindow(platform::TComponent* owner);
  ~THelpWindow() override;
  TKxImageContainer* GetIcon() override { return nullptr; }
  TKxTextContainer* GetCaption() override { return nullptr; }
  // Active: the mouse captured with the "help" cursor; inactive: the capture released.
  void ActiveChanged() override;
  // Losing the capture closes the window.
  void WndProc(TMessage& m) override;
  void MouseDown(platform::TMouseButton button, TShiftState shift, int x, int y) override;

  // The deepest visible control under the screen point below `root` (itself included); none.
  static platform::TControl* FindControlAt(platform::TWinControl& root, TPoint screenPoint);
  // The picked control's info window, or the notice "Сущность не определена"; none when nothing is
  // described. The search starts at `root` (the desktop).
  static class TInfoDialog* PickAt(platform::TWinControl& root, TPoint screenPoint);

  // Where a press is searched from: the desktop (not owned).
  platform::TWinControl* Root = nullptr;
};

// ---- the info window ----

class TInfoDialog : public TKxStoredForm {
  KX_CLASS(TInfoDialog, TKxStoredForm)

 public:
  explicit TInfoDialog(platform::TComponent* owner);
  ~TInfoDialog() override;

  // The entity described; whether a disabled action may be forced (a designer's session).
  void SetEntity(TScenarioEntity* entity);
  void SetForceAllowed(bool allowed) { forceAllowed_ = allowed; }
  bool ForceAllowed() const { return forceAllowed_; }
  // Reads the state, then fills the tree (errors of the description are shown, the rows kept).
  void FirstShow() override;
  // Fills the tree from the entity now.
  void Fill();
  // The selected row's action: see the header comment.
  void RunSelected();
  void UpdateRunAction();

  TKxTree* Tree() const { return tree_; }
  TKxAction* RunAction() const { return run_; }
  const std::vector<TInfoRow>& Rows() const { return rows_; }
  TInfoDebugTreeSource DebugTree = InfoDebugTree;

 private:
  void AddRows(TObject* parent, const std::vector<TInfoRow>& rows);
  TKxCustomAction* SelectedAction() const;
  TScenarioEntity* entity_ = nullptr;
  bool forceAllowed_ = false;
  std::vector<TInfoRow> rows_;
  TKxTree* tree_ = nullptr;
  TKxAction* run_ = nullptr;
  std::unique_ptr<platform::TFont> nameFont_, valueFont_, groupFont_;
};

class TExecuteInfoPlugin : public TCoreClientPlugin {
  KX_CLASS(TExecuteInfoPlugin, TCoreClientPlugin)

 public:
  explicit TExecuteInfoPlugin(platform::TComponent* owner);
  void AfterConstruction() override;
  // Enabled in every session; a toolbar tool for designers.
  void SessionStarted() override;
  // A pick window on the desktop, run modally and freed.
  void Pick();
  TKxAction* InfoAction() const { return action_; }

 private:
  TKxAction* action_ = nullptr;
};

void RegisterExecuteInfo();

}  // namespace kx
