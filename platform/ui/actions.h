#pragma once
// Actions: commands with a caption, hint, category, shortcut, enabled/visible/checked flags and an
// execute handler, shared by the controls that show them through action links. A change of an action's
// property is passed to every link, which passes it on to its client. UI thread only.
#include <string>
#include <vector>

#include "platform/component.h"
#include "platform/ui/messages.h"

namespace kx::platform {

class TBasicActionLink;
class TControl;

class TBasicAction : public TComponent {
  KX_CLASS(TBasicAction, TComponent)

 public:
  explicit TBasicAction(TComponent* owner);
  ~TBasicAction() override;

  // Runs OnExecute; false when there is none.
  virtual bool Execute();
  // Runs OnUpdate; false when there is none.
  virtual bool Update();
  void RegisterChanges(TBasicActionLink* link);
  void UnRegisterChanges(TBasicActionLink* link);
  int ClientCount() const { return static_cast<int>(clients_.size()); }
  TBasicActionLink* Clients(int i) const { return clients_.at(i); }

  TNotifyEvent OnExecute, OnUpdate, OnChange;

 protected:
  // Change notification: OnChange, then every link's Change.
  void Change();

 private:
  std::vector<TBasicActionLink*> clients_;
};

class TCustomAction : public TBasicAction {
  KX_CLASS(TCustomAction, TBasicAction)

 public:
  explicit TCustomAction(TComponent* owner) : TBasicAction(owner) {}

  // Update, then, when enabled, the basic execution.
  bool Execute() override;

  const std::string& Caption() const { return caption_; }
  void SetCaption(std::string_view v);
  const std::string& Hint() const { return hint_; }
  void SetHint(std::string_view v);
  const std::string& Category() const { return category_; }
  void SetCategory(std::string_view v) { category_.assign(v); }
  TShortCut ShortCut() const { return shortCut_; }
  void SetShortCut(TShortCut v);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool v);
  bool Visible() const { return visible_; }
  void SetVisible(bool v);
  bool Checked() const { return checked_; }
  void SetChecked(bool v);
  int ImageIndex() const { return imageIndex_; }
  void SetImageIndex(int v);

 private:
  std::string caption_, hint_, category_;
  TShortCut shortCut_ = 0;
  bool enabled_ = true, visible_ = true, checked_ = false;
  int imageIndex_ = -1;
};

class TBasicActionLink : public TObject {
 public:
  TBasicActionLink() = default;
  ~TBasicActionLink() override;
  TBasicAction* Action() const { return action_; }
  void SetAction(TBasicAction* action);
  // Executes the action (target: the control that asks); false without an action.
  virtual bool Execute(TComponent* target = nullptr);
  virtual void Change() {}

 private:
  friend class TBasicAction;
  TBasicAction* action_ = nullptr;
};

class TActionLink : public TBasicActionLink {
 public:
  virtual void SetCaption(const std::string&) {}
  virtual void SetHint(const std::string&) {}
  virtual void SetEnabled(bool) {}
  virtual void SetVisible(bool) {}
  virtual void SetChecked(bool) {}
  virtual void SetShortCut(TShortCut) {}
  virtual void SetImageIndex(int) {}
};

// The link of a control: caption, hint, enabled and visible follow the action.
class TControlActionLink : public TActionLink {
 public:
  explicit TControlActionLink(TControl* client) : client_(client) {}
  TControl* Client() const { return client_; }
  void SetCaption(const std::string& v) override;
  void SetHint(const std::string& v) override;
  void SetEnabled(bool v) override;
  void SetVisible(bool v) override;

 private:
  TControl* client_;
};

class TWinControlActionLink : public TControlActionLink {
 public:
  using TControlActionLink::TControlActionLink;
};

}  // namespace kx::platform
