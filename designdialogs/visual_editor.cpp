/*
 * Builds the tabbed editor form from a registry of selector classes and keeps the list of controls
 * it works on. BuildFor copies the list, asks each registered class which groups it edits for each
 * control, and puts one selector per class and group on that group's tab. The selectors are bound
 * to the editor's list by address, so a control taken out of it is gone for them too. Classes have
 * to be registered before a build, since it considers only what the registry holds at that moment.
 */
#include "designdialogs/visual_editor.h"

#include <algorithm>

#include "controls/form_builder.h"
#include "controls/kx_panel.h"
#include "controls/layout.h"
#include "controls/tab_control.h"
#include "foundation/errors.h"

namespace kx {
namespace {

constexpr std::string_view kGroupCaptions[kGroupCount] = {"", "Фон"_cp, "Рамка"_cp, "Подпись"_cp,
                                                          "Изображение"_cp};

std::vector<TSelectorClass>& Registry() {
  // A function-local static is constructed at the first call, so registration during another
  // unit's start-up cannot meet an unconstructed vector.
  static std::vector<TSelectorClass> classes;
  return classes;
}

}  // namespace

std::string_view SelectorGroupCaption(uint8_t group) { return group < kGroupCount ? kGroupCaptions[group] : ""; }

const std::vector<TSelectorClass>& SelectorClasses() { return Registry(); }

// Duplicates are kept here; BuildFor compares class and group, so a class registered twice still
// gives one selector per group.
void RegisterSelectorClasses(const std::vector<TSelectorClass>& classes) {
  Registry().insert(Registry().end(), classes.begin(), classes.end());
}

void ClearSelectorClasses() { Registry().clear(); }

// ---- TCustomSelector

TCustomSelector::TCustomSelector(platform::TComponent* owner) : TKxCustomPanel(owner) { SetFrameWidth(0); }

TCustomSelector::~TCustomSelector() = default;

void TCustomSelector::SetControls(const TControlList* list) {
  if (list == list_) return;
  list_ = list;
  if (kept_ && list != kept_.get()) kept_.reset();
  // The scope has to enclose Refresh: handlers set off by the controls being filled then get an
  // empty Targets() and write nothing back.
  TLoadScope scope(*this);
  Refresh();
}

void TCustomSelector::KeepControls(const TControlList& list) {
  // Copied before the old copy is released, because the argument may be that very copy, which
  // Controls() hands out.
  auto copy = std::make_unique<TControlList>(list);
  list_ = copy.get();
  kept_ = std::move(copy);
  TLoadScope scope(*this);
  Refresh();
}

TObject* TCustomSelector::FirstControl() const {
  return list_ && !list_->Items.empty() ? list_->Items.front() : nullptr;
}

void TCustomSelector::ForgetControl(TObject* control) {
  // A list bound through SetControls belongs to its binder and is left alone; the binder takes the
  // control out of it.
  if (!kept_) return;
  auto& items = kept_->Items;
  items.erase(std::remove(items.begin(), items.end(), control), items.end());
}

std::vector<TObject*> TCustomSelector::Targets() const {
  if (Loading() || !list_) return {};
  return list_->Items;
}

// ---- TKxVisualEditor

TKxVisualEditor::TKxVisualEditor(platform::TComponent* owner) : TKxForm(owner) {
  if (TKxTextContainer* caption = GetCaption()) caption->SetText(kVisualEditorCaption);
  if (TKxImageContainer* icon = GetIcon()) icon->SetImageAddr("visualeditor");
  SetOptions(Options() | kpoUserMoveSize);
  SetBounds(Left(), Top(), 300, 380);
  TKxLayout* saved = CurrentLayout();
  NewLayout(ClientPanel(), lmColumn, 5, -1);
  tabs_ = AddControl<TKxTabControl>();
  SetCurrentLayout(saved);
}

TKxVisualEditor::~TKxVisualEditor() { StopWatching(); }

// Also run by the destructor, so that no control is left notifying an editor that is gone.
void TKxVisualEditor::StopWatching() {
  for (platform::TComponent* component : watched_) component->RemoveFreeNotification(this);
  watched_.clear();
}

TKxTab* TKxVisualEditor::TabOf(uint8_t group) const {
  for (int i = 0; i < tabs_->GetTabCount(); ++i)
    if (TKxTab* tab = tabs_->GetTab(i); tab && tab->Tag == group) return tab;
  return nullptr;
}

std::vector<TCustomSelector*> TKxVisualEditor::SelectorsOf(uint8_t group) const {
  std::vector<TCustomSelector*> selectors;
  TKxTab* tab = TabOf(group);
  auto* page = tab ? dynamic_cast<TWinControl*>(tab->GetPage()) : nullptr;
  if (!page) return selectors;
  for (int i = 0; i < page->ControlCount(); ++i)
    if (auto* selector = dynamic_cast<TCustomSelector*>(page->Controls(i)); selector && selector->Group == group)
      selectors.push_back(selector);
  return selectors;
}

TKxCustomPanel* TKxVisualEditor::PageOf(uint8_t group) {
  TKxTab* tab = TabOf(group);
  if (!tab) {
    tab = tabs_->AddTab(SelectorGroupCaption(group), "");
    // TabOf searches by this tag; without it every call would add another tab for the same group.
    tab->Tag = group;
    auto* page = dynamic_cast<TKxCustomPanel*>(tab->GetPage());
    if (!page) RaiseAlgorithmError("вкладка без страницы"_cp);
    TKxLayout* saved = CurrentLayout();
    NewLayout(page, lmColumn, 5, 5);
    SetCurrentLayout(saved);
    return page;
  }
  return dynamic_cast<TKxCustomPanel*>(tab->GetPage());
}

void TKxVisualEditor::BuildFor(const TControlList& list) {
  if (list.Items.empty()) RaiseKxError(kNoVisualControls);
  StopWatching();
  list_ = list;
  for (TObject* control : list_.Items)
    if (auto* component = dynamic_cast<platform::TComponent*>(control)) {
      component->FreeNotification(this);
      watched_.push_back(component);
    }
  tabs_->BeginUpdate();
  // A destructor ends the update, so it also happens when building raises halfway.
  struct TEndUpdate {
    TKxTabControl* tabs;
    ~TEndUpdate() { tabs->EndUpdate(); }
  } endUpdate{tabs_};
  for (TObject* control : list_.Items)
    for (const TSelectorClass& selectorClass : SelectorClasses()) {
      const TSelectorGroups groups = selectorClass.GetGroups(control);
      for (uint8_t group = 0; group < kGroupCount; ++group) {
        if (!(groups & GroupBit(group))) continue;
        TKxCustomPanel* page = PageOf(group);
        // One selector serves the whole list. With two panels, TColorSelector answers groups 1 and
        // 2 (bits 2 and 4) for both: the first panel brings a background and a frame instance, the
        // second finds them present.
        bool present = false;
        for (int i = 0; i < page->ControlCount() && !present; ++i) {
          auto* child = dynamic_cast<TCustomSelector*>(page->Controls(i));
          present = child && &child->ClassType() == selectorClass.Class && child->Group == group;
        }
        if (present) continue;
        TKxLayout* saved = CurrentLayout();
        SetCurrentLayout(page->OwnLayout());
        auto* selector = static_cast<TCustomSelector*>(
            AddControlWith([this, &selectorClass](TWinControl*) -> TKxCustomPanel* { return selectorClass.Create(this); }));
        SetCurrentLayout(saved);
        // The group is set first, because SetControls runs Refresh, which reads Group to decide
        // what to load.
        selector->Group = group;
        selector->SetControls(&list_);
      }
    }
  if (tabs_->GetTabCount() > 0) tabs_->SetTabIndex(0);
}

void TKxVisualEditor::SetControls(const TControlList& list) {
  BuildFor(list);
  ShowModal();
}

void TKxVisualEditor::Notification(platform::TComponent* component, platform::TOperation operation) {
  TKxForm::Notification(component, operation);
  if (operation != platform::opRemove) return;
  watched_.erase(std::remove(watched_.begin(), watched_.end(), component), watched_.end());
  auto& items = list_.Items;
  // If the first control goes, FirstControl answers with the next one from then on. A component
  // that is not in the list changes nothing.
  items.erase(std::remove(items.begin(), items.end(), static_cast<TObject*>(component)), items.end());
}

}  // namespace kx
