#pragma once
// Actions of the control library: the window layer's actions plus an image named by an image address,
// extra shortcuts and the control that invoked the action; an action list that finds actions by
// shortcut or name; and a component that keeps an action disabled while it lives. UI thread only.
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/actions.h"
#include "platform/ui/control.h"
#include "platform/ui/menus.h"
#include "values/kx_image.h"

namespace kx {

using platform::TComponent;
using platform::TControl;
using platform::TNotifyEvent;
using platform::TShortCut;

inline constexpr std::string_view kActionNameTaken = "Совпадение имени"_cp;

class TKxCustomAction : public platform::TCustomAction {
  KX_CLASS(TKxCustomAction, platform::TCustomAction)

 public:
  explicit TKxCustomAction(TComponent* owner) : TCustomAction(owner) {}
  ~TKxCustomAction() override;

  int ShortCutCount() const { return 1 + static_cast<int>(extraShortCuts_.size()); }
  // 0: the main shortcut; i >= 1: extra shortcut i − 1.
  TShortCut GetShortCut(int i) const;
  bool HasShortCut(TShortCut shortCut) const;
  void AddShortCut(TShortCut shortCut) { extraShortCuts_.push_back(shortCut); }

  const std::string& ImageName() const { return imageName_; }
  // Tells every client link of the library about the new name, then the usual change notice.
  void SetImageName(std::string_view name);
  TKxImage* Image() const { return image_.get(); }
  void SetImage(std::unique_ptr<TKxImage> image) { image_ = std::move(image); }

  // False without doing anything when disabled or invisible; the invoking control is cleared afterwards.
  bool Execute() override;
  bool ExecuteFor(TControl* control);
  // Runs the action for an invoker that is not a control (a button drawn inside a grid cell).
  bool ExecuteForObject(TObject* object);
  TControl* InvokingControl() const { return invokingControl_; }
  void SetInvokingControl(TControl* c) {
    invokingControl_ = c;
    invokingObject_ = c;
  }
  // The invoker, control or not; null outside an execution.
  TObject* InvokingObject() const { return invokingObject_; }

 private:
  std::string imageName_;
  TControl* invokingControl_ = nullptr;
  TObject* invokingObject_ = nullptr;
  std::unique_ptr<TKxImage> image_;
  std::vector<TShortCut> extraShortCuts_;
};

class TKxAction : public TKxCustomAction {
  KX_CLASS(TKxAction, TKxCustomAction)

 public:
  static void DefineProperties(TPropertyBuilder<TKxAction>& p) {
    p.String("Name", &TKxAction::Name, [](TKxAction& a, const std::string& v) { a.SetName(v); });
    p.Integer("Tag", [](const TKxAction& a) { return static_cast<int64_t>(a.Tag); },
              [](TKxAction& a, int64_t v) { a.Tag = static_cast<intptr_t>(v); }, 0);
    p.String("Category", &TKxAction::Category, [](TKxAction& a, const std::string& v) { a.SetCategory(v); });
  }

  explicit TKxAction(TComponent* owner) : TKxCustomAction(owner) {}
  static TKxAction* CreateInCategory(TComponent* owner, std::string_view category, std::string_view caption,
                                     std::string_view hint, std::string_view imageName, TNotifyEvent handler);
  static TKxAction* CreateNamedInCategory(TComponent* owner, std::string_view name, std::string_view category,
                                          std::string_view caption, std::string_view hint,
                                          std::string_view imageName, TNotifyEvent handler);
  static TKxAction* CreateWithShortCut(TComponent* owner, std::string_view caption, std::string_view imageName,
                                       TShortCut shortCut, TNotifyEvent handler);
  static TKxAction* CreateNamedWithShortCut(TComponent* owner, std::string_view caption, std::string_view name,
                                            std::string_view imageName, TShortCut shortCut, TNotifyEvent handler);
};

// The link of a control to an action; the panels' link overrides the image operations.
class TKxCustomActionLink : public platform::TWinControlActionLink {
 public:
  using TWinControlActionLink::TWinControlActionLink;
  virtual void SetImageName(const std::string&) {}
  virtual void SetImage(const TKxImage*) {}
};

// The link of a menu item to an action; the popup menu's items override the image name.
class TKxCustomMenuActionLink : public platform::TMenuActionLink {
 public:
  using TMenuActionLink::TMenuActionLink;
  virtual void SetImageName(const std::string&) {}
};

// Actions kept by reference (not owned); a freed action leaves every list that holds it.
class TKxActionList : public TComponent {
  KX_CLASS(TKxActionList, TComponent)

 public:
  explicit TKxActionList(TComponent* owner) : TComponent(owner) {}
  ~TKxActionList() override;

  // "Совпадение имени" with unique names when an action of that name is already in the list.
  void Add(TKxCustomAction* action);
  void AddActions(std::initializer_list<TKxCustomAction*> actions);
  void Remove(TKxCustomAction* action);
  void Clear();
  int GetCount() const { return list_ ? static_cast<int>(list_->size()) : 0; }
  TKxCustomAction* GetAction(int i) const { return list_->at(i); }
  TKxCustomAction* FindByName(std::string_view name) const;
  TKxCustomAction* FindByShortCut(TShortCut shortCut) const;
  // Runs the actions having the shortcut in list order until one answers true.
  bool ExecuteShortCut(TShortCut shortCut, TControl* control);
  void Assign(const TKxActionList& other);

  bool UniqueNames = false;

 protected:
  void Notification(TComponent* component, platform::TOperation operation) override;

 private:
  std::unique_ptr<std::vector<TKxCustomAction*>> list_;
};

// Keeps an action disabled while it lives (typically owned by a form).
class TKxActionDisabler : public TComponent {
  KX_CLASS(TKxActionDisabler, TComponent)

 public:
  TKxActionDisabler(TComponent* owner, platform::TCustomAction* action);
  ~TKxActionDisabler() override;

 protected:
  void Notification(TComponent* component, platform::TOperation operation) override;

 private:
  platform::TCustomAction* action_;
};

}  // namespace kx
