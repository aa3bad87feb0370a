#pragma once
// The scheme editor core: what every scheme editor has regardless of how it draws.
//
// TKxschemeEditorCustom owns one scheme (its root element lives as long as the editor; loading
// replaces only its content), the store the scheme is filed in, the manager of its elements, the ids
// of the selected elements (filled by the concrete editor), the parameters handed to the next action
// and the history of the schemes opened.
//
// Scheme actions (TKxschAction) are stateless objects registered once in the manager's global registry
// (TKxschemeManager::RegisterAction). Before every popup menu, action run or default action the
// concrete editor refreshes the selection and calls RefreshAvailableActions, which makes new
// parameters and lists, in registry order, the actions whose CanExecute accepts them. An action reads
// and changes the scheme only through its parameters; it lists the elements it made to show, or sets
// the changed flag when the whole drawing must be rebuilt.
//
// Everything here runs on the user-interface thread.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "designdialogs/scheme_model.h"
#include "designdialogs/scheme_store.h"
#include "platform/kx_object.h"

namespace kx {

inline constexpr std::string_view kSchemeNotFound = "Нет такой схемы: "_cp;

// What one run of an action works on. Selection, root, manager and store belong to the editor.
class TKxschActionParams {
 public:
  TKxschActionParams(TKxSchemeElementCustom* root, TKxSchemeElementRefs* selection, TKxschemeManager* manager,
                     TKxschemeStore* store, float x, float y, TObject* anchor)
      : Root(root), Selection(selection), Manager(manager), Store(store), X(x), Y(y), Anchor(anchor) {}

  // 0 without a selection.
  int32_t SelectionCount() const;
  // The element with the i-th selected id, found from the root; none when it no longer resolves or i
  // is outside 1..SelectionCount.
  TKxSchemeElementCustom* GetSelected(int32_t i) const;
  TKxSchemeElementCustom* FirstSelected() const { return GetSelected(1); }
  TKxSchemeElementCustom* SecondSelected() const { return GetSelected(2); }
  // The selected elements plus their descendants (ids that do not resolve count for nothing).
  int32_t TotalCount() const;

  void AddToShow(const TKxSchemeElementCustom& element);
  void ClearToShow();
  int32_t ToShowCount() const { return toShow_ ? toShow_->Count() : 0; }
  // The element with the i-th id to show, found from the root; none.
  TKxSchemeElementCustom* GetToShow(int32_t i) const;
  // The list the manager's CollectToShow fills (made on first use).
  TKxSchemeElementRefs& ToShow();

  void SetChanged() { Changed = true; }

  TKxSchemeElementCustom* Root;
  TKxSchemeElementRefs* Selection;
  TKxschemeManager* Manager;
  TKxschemeStore* Store;
  float X;  // where new drawing items go, report units of 0.1 mm
  float Y;
  TObject* Anchor;  // the drawing object next to which an action's dialogs are placed; none
  bool Changed = false;

 private:
  TKxSchemeElementCustom* Resolve(const TKxSchemeElementRefs* refs, int32_t i) const;

  std::unique_ptr<TKxSchemeElementRefs> toShow_;
};

// The base of every scheme action. A registered action is one instance for the program's life; its
// name is its class name.
class TKxschAction : public TObject {
  KX_CLASS(TKxschAction, TObject)
 public:
  virtual bool CanExecute(TKxschActionParams& params) = 0;
  virtual void Execute(TKxschActionParams& params) = 0;
  // The default action of its selection (run on a double click).
  virtual bool IsDefault() { return false; }

  std::string Name;
  std::string Caption;
};

// Registered actions, not owned; 1-based.
class TKxschActionRefList {
 public:
  void Add(TKxschAction* action) { actions_.push_back(action); }
  void Clear() { actions_.clear(); }
  int32_t Count() const { return static_cast<int32_t>(actions_.size()); }
  // Raises the index-list error outside 1..Count.
  TKxschAction* Get(int32_t i) const;

 private:
  std::vector<TKxschAction*> actions_;
};

struct TNavigationElement {
  std::string Name;
};

// The schemes opened in an editor: no two equal names in a row; the current entry is the last one.
class TKxschemeNavigationList {
 public:
  // Appends the name and makes it current, unless the last entry already has that name.
  void Add(std::string_view name);
  int32_t GetCount() const { return static_cast<int32_t>(entries_.size()); }
  // 1-based; raises the index-list error outside 1..GetCount.
  const TNavigationElement& GetEntry(int32_t i) const;
  // None when the current number is 0.
  const TNavigationElement* GetCurrent() const;
  const TNavigationElement* GetLast() const;
  int32_t CurrentIndex() const { return current_; }

 private:
  std::vector<std::unique_ptr<TNavigationElement>> entries_;
  int32_t current_ = 0;  // 0: none, else 1-based
};

class TKxschemeEditorCustom : public TObject {
  KX_CLASS(TKxschemeEditorCustom, TObject)
 public:
  // Takes the manager over; starts with an empty scheme "Новая схема", which is the history's first
  // entry. The concrete editor sets the store.
  explicit TKxschemeEditorCustom(std::unique_ptr<TKxschemeManager> manager);
  ~TKxschemeEditorCustom() override;

  void SetStore(std::unique_ptr<TKxschemeStore> store) { store_ = std::move(store); }
  TKxschemeStore* Store() const { return store_.get(); }
  TKxschemeManager& Manager() const { return *manager_; }
  TKxSchemeElementCustom& Root() const { return *root_; }
  TKxSchemeElementRefs& Selection() const { return *selection_; }
  TKxschemeNavigationList& History() const { return *history_; }
  // The current parameters (none before the first UpdateParams).
  TKxschActionParams* Params() const { return params_.get(); }
  TKxschActionRefList& AvailableActions();

  // Replaces the parameters by new ones over the root, click position, selection, manager, store and
  // anchor. A concrete editor refreshes its selection and anchor first.
  virtual void UpdateParams();
  // New parameters, then the registered actions whose CanExecute accepts them, in registry order.
  void RefreshAvailableActions();
  // The first available action whose class is exactly that class (descendants do not match); none.
  TKxschAction* FindAvailableAction(const TClassInfo& actionClass);
  // The root's name.
  std::string GetSchemeName() const { return root_ ? root_->Name : std::string(); }

  // Fails with "Нет такой схемы: " + name, changing nothing, when the store has no such scheme; else
  // clears the selection and reads the scheme into the root. A scheme that does not read raises and
  // leaves the root as it was.
  void LoadScheme(const std::string& name);
  // LoadScheme, then the name goes into the history. Rebuilding the drawing is the caller's task.
  void OpenScheme(const std::string& name);

  float ClickX = 0;
  float ClickY = 0;
  TObject* Anchor = nullptr;

 private:
  // Declared in the reverse of the order of destruction the editor keeps.
  std::unique_ptr<TKxschemeStore> store_;
  std::unique_ptr<TKxschemeManager> manager_;
  std::unique_ptr<TKxSchemeElementCustom> root_;
  std::unique_ptr<TKxschemeNavigationList> history_;
  std::unique_ptr<TKxSchemeElementRefs> selection_;
  std::unique_ptr<TKxschActionParams> params_;
  std::unique_ptr<TKxschActionRefList> available_;
};

}  // namespace kx
