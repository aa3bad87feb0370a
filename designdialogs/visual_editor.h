#pragma once
// The visual property editor and its selectors.
//
// TKxVisualEditor edits the look of one or more controls at once: windowed panels (TKxCustomPanel and
// its descendants, forms and grid columns among them) and report items (TKxReportItem and its labels).
// It is a form with one tab per group of properties ("Фон", "Рамка", "Подпись", "Изображение"); each
// tab holds small editors, the selectors (TCustomSelector and its descendants, visual_selectors.h). A
// selector shows the value of the first control of the list and writes every change at once into every
// control of the list that carries the property (controls without it are skipped); there is no OK or
// Cancel. Opening the editor or binding a selector changes nothing in the controls.
//
// Ownership: the editor owns its copy of the list, never the controls. A selector works on a list that
// stays its binder's (SetControls) or on a copy it keeps itself (KeepControls). Controls that are
// components (panels, forms, columns) and are freed while an editor works on them leave its list; report
// items are no components and must outlive the editor (the object map runs it modally). User-interface
// thread only.
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "controls/kx_form.h"
#include "scenario/design_dialogs.h"

namespace kx {

class TKxTabControl;
class TKxTab;

inline constexpr std::string_view kVisualEditorCaption = "Редактор визуальных свойств"_cp;
inline constexpr std::string_view kNoVisualControls = "Не указаны визуальные компоненты"_cp;

// Groups of properties (tabs).
inline constexpr uint8_t kGroupNone = 0, kGroupBackground = 1, kGroupFrame = 2, kGroupCaption = 3,
                         kGroupImage = 4, kGroupCount = 5;
// A set of groups: bit g stands for group g.
using TSelectorGroups = uint8_t;
inline constexpr TSelectorGroups GroupBit(uint8_t group) { return static_cast<TSelectorGroups>(1u << group); }
// The caption of a group's tab ("" for group 0 and beyond the groups).
std::string_view SelectorGroupCaption(uint8_t group);

class TCustomSelector : public TKxCustomPanel {
  KX_CLASS(TCustomSelector, TKxCustomPanel)

 public:
  explicit TCustomSelector(platform::TComponent* owner);
  ~TCustomSelector() override;

  // Loads the selector's own controls from the first control of the list without writing anything back.
  virtual void Refresh() {}

  // The group edited (default 1).
  uint8_t Group = kGroupBackground;
  // Binds the selector to the list (not owned; it must outlive the selector's use of it); a list other
  // than the one bound is loaded (Refresh).
  void SetControls(const TControlList* list);
  // Binds the selector to its own copy of the list and loads it, also when it holds the same controls.
  void KeepControls(const TControlList& list);
  const TControlList* Controls() const { return list_; }
  // The first control of the list; none without one.
  TObject* FirstControl() const;
  // A control of the list is going: it leaves the selector's own copy.
  void ForgetControl(TObject* control);

 protected:
  // While the selector loads, its change handlers write nothing.
  bool Loading() const { return loading_ > 0; }
  struct TLoadScope {
    explicit TLoadScope(TCustomSelector& s) : selector(s) { ++selector.loading_; }
    ~TLoadScope() { --selector.loading_; }
    TCustomSelector& selector;
  };
  // The controls to write into, in list order (empty while loading).
  std::vector<TObject*> Targets() const;

 private:
  const TControlList* list_ = nullptr;
  std::unique_ptr<TControlList> kept_;
  int loading_ = 0;
};

// A class of selector: its name, the groups in which it edits a control, and how one is made.
struct TSelectorClass {
  const TClassInfo* Class = nullptr;
  TSelectorGroups (*GetGroups)(TObject* control) = nullptr;
  TCustomSelector* (*Create)(platform::TComponent* owner) = nullptr;
};
template <class T>
TSelectorClass SelectorClassOf() {
  return {&T::StaticClass(), &T::GetGroups, [](platform::TComponent* owner) -> TCustomSelector* { return new T(owner); }};
}

// The registry of selector classes, in the order they were registered.
const std::vector<TSelectorClass>& SelectorClasses();
// Appends the classes, in the given order.
void RegisterSelectorClasses(const std::vector<TSelectorClass>& classes);
// Empties the registry (the end of the unit).
void ClearSelectorClasses();

class TKxVisualEditor : public TKxForm {
  KX_CLASS(TKxVisualEditor, TKxForm)

 public:
  explicit TKxVisualEditor(platform::TComponent* owner);
  ~TKxVisualEditor() override;

  // Builds the tabs and selectors for the controls and runs the editor modally until the user closes it.
  // An empty list raises kNoVisualControls and shows nothing.
  void SetControls(const TControlList& list);
  // Builds as SetControls does without showing the editor (a caller that shows it itself).
  void BuildFor(const TControlList& list);

  const TControlList& ControlList() const { return list_; }
  TKxTabControl* Tabs() const { return tabs_; }
  // The tab of the group; none.
  TKxTab* TabOf(uint8_t group) const;
  // The selectors on the group's page, in order.
  std::vector<TCustomSelector*> SelectorsOf(uint8_t group) const;

  void Notification(platform::TComponent* component, platform::TOperation operation) override;

 private:
  TKxCustomPanel* PageOf(uint8_t group);
  void StopWatching();
  TControlList list_;
  // The controls of the list that are components: they tell the editor when they are freed.
  std::vector<platform::TComponent*> watched_;
  TKxTabControl* tabs_ = nullptr;
};

}  // namespace kx
