#pragma once
// The user's toolbars of a running application.
//
// TSCToolbarManager keeps a catalogue of tools (TSCTBTool: one action tool per action of the session,
// the separator, property tools other parts register) and the toolbars (TSCToolbar). A toolbar places
// tools through links (TToolLink, one per placement, in display order) and is shown by a dockable
// TDockToolbar (controls/dock_toolbar.h) that docks in a dock host or floats. The whole arrangement is
// written and read as the toolbar layout record (doc/toolbar_layout_record.md).
//
// Ownership: the manager owns its toolbars; a toolbar owns its links and its panel; a tool owns the
// links that place it (a link stands in both lists and leaves both when freed); the catalogue does not
// own the tools (their owner does) and forgets a tool that is freed. A link's control lives on the
// toolbar's panel as long as both the link and the panel live.
//
// Visibility: a toolbar with HideWhenEmpty shows only while one of its tools is visible; a tool's
// visibility change asks each of its toolbars for a deferred update (scenario/app_signals.h), so a
// burst of changes costs one update per toolbar.
//
// UI thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/obj_maker.h"
#include "platform/geometry_types.h"
#include "scenario/core_component.h"

namespace kx {

class TDockToolbar;
class TKxCustomAction;
class TKxCustomPanel;
class TSCTBTool;
class TSCToolbar;
class TToolLink;

inline constexpr std::string_view kToolDuplicateGUID = "Повторный GUID"_cp;
// A toolbar layout record whose fields are not of the cells the layout gives them.
inline constexpr std::string_view kToolbarRecordDamaged = "Повреждена запись панелей инструментов"_cp;
inline constexpr std::string_view kActionToolPrefix = "419E5C2842AE44D8903B531D21C5DFCB";
inline constexpr std::string_view kSpacerToolGUID = "D4CC50316BCB497B89480ED2A8731EC1";
inline constexpr std::string_view kSpacerToolCaption = "——— Разделитель ———"_cp;

// The catalogue: registered tools in registration order, not owned.
using TToolList = std::vector<TSCTBTool*>;

class TSCTBTool : public TCoreComponent {
  KX_CLASS(TSCTBTool, TCoreComponent)

 public:
  explicit TSCTBTool(platform::TComponent* owner);
  // Frees the links that place the tool (their controls go with them).
  ~TSCTBTool() override;

  // ---- virtual operations added, in slot order
  virtual void GetCaption(std::string& text) = 0;
  virtual void GetCategory(std::string& text) = 0;
  virtual void GetImageName(std::string& text) { text.clear(); }
  // Hooks for other kinds of tools; nothing here.
  virtual void IntegerHook1(int32_t) {}
  virtual void IntegerHook2(int32_t) {}
  virtual void IntegerHook3(int32_t) {}
  // Makes the control showing the tool on the link's toolbar panel and hands it to the link.
  virtual void CreateControl(TToolLink& link) = 0;
  // Takes the control from the link and frees it.
  virtual void DestroyControl(TToolLink& link);
  // Asks every toolbar placing the tool for a deferred visibility update.
  virtual void VisibleChanged();

  const std::string& GUID() const { return guid_; }
  void SetGUID(std::string_view guid) { guid_.assign(guid); }
  bool MultiPlace() const { return multiPlace_; }
  void SetMultiPlace(bool v) { multiPlace_ = v; }
  bool Visible() const { return visible_; }
  // VisibleChanged when the value changes.
  void SetVisible(bool value);
  int GetLinkCount() const { return static_cast<int>(links_.size()); }
  TToolLink* GetLink(int index) const { return links_.at(index); }

  // The first tool of the catalogue whose GUID equals the text exactly, or null.
  static TSCTBTool* FindTool(const TToolList& tools, std::string_view guid);

 private:
  friend class TToolLink;
  std::string guid_;
  std::vector<TToolLink*> links_;  // owned
  bool multiPlace_ = false;
  bool visible_ = true;
};

// A tool that runs one action: a button bound to it.
class TActionTool : public TSCTBTool {
  KX_CLASS(TActionTool, TSCTBTool)

 public:
  explicit TActionTool(platform::TComponent* owner) : TSCTBTool(owner) {}
  TKxCustomAction* Action() const { return action_; }
  // Stores the action; a non-null one makes the GUID the action-tool prefix followed by its name.
  void SetAction(TKxCustomAction* action);
  void GetCaption(std::string& text) override;
  void GetCategory(std::string& text) override;
  void GetImageName(std::string& text) override;
  void CreateControl(TToolLink& link) override;

 protected:
  void Notification(platform::TComponent* component, platform::TOperation operation) override;

 private:
  TKxCustomAction* action_ = nullptr;
};

// The separator: a spacer; it may stand any number of times on any toolbar.
class TSpacerTool : public TSCTBTool {
  KX_CLASS(TSpacerTool, TSCTBTool)

 public:
  explicit TSpacerTool(platform::TComponent* owner);
  void GetCaption(std::string& text) override { text.assign(kSpacerToolCaption); }
  void GetCategory(std::string& text) override { text.clear(); }
  void CreateControl(TToolLink& link) override;
};

// One placement of a tool on a toolbar.
class TToolLink : public platform::TComponent {
  KX_CLASS(TToolLink, platform::TComponent)

 public:
  // A link that knows the catalogue (to resolve a GUID it reads) and places nothing yet.
  explicit TToolLink(const TToolList* tools);
  // Places the tool on the toolbar (either may be null).
  static TToolLink* Create(TSCTBTool* tool, TSCToolbar* toolbar);
  // Destroys the control through its tool, leaves both lists, frees the owned object and whatever is
  // left of the control.
  ~TToolLink() override;

  TSCTBTool* Tool() const { return tool_; }
  TSCToolbar* Toolbar() const { return toolbar_; }
  TKxCustomPanel* Control() const { return control_; }
  TObject* OwnedObject() const { return ownedObject_.get(); }
  bool Flag() const { return flag_; }
  void SetFlag(bool v) { flag_ = v; }
  // Moves the link from the old tool's / toolbar's list to the new one's.
  void SetTool(TSCTBTool* tool);
  void SetToolbar(TSCToolbar* toolbar);
  // The link is told when the control is freed and forgets it.
  void SetControl(TKxCustomPanel* control);
  // Frees the object held before.
  void SetOwnedObject(std::unique_ptr<TObject> object);
  // Asks the tool for its control unless there is one (and only while the toolbar has a panel).
  void CreateControl();

  // Field 1 the tool's GUID, field 2 the flag, at the maker's current record.
  void SaveTo(TObjMaker& maker) const;
  // Reads both and takes the catalogue's tool of that GUID (null when none has it); answers it.
  TSCTBTool* LoadFrom(TObjMaker& maker);
  const std::string& LoadedGUID() const { return loadedGUID_; }

 protected:
  void Notification(platform::TComponent* component, platform::TOperation operation) override;

 private:
  template <class T>
  void MoveBetween(T*& field, T* to);

  const TToolList* tools_;
  TSCTBTool* tool_ = nullptr;
  TKxCustomPanel* control_ = nullptr;
  TSCToolbar* toolbar_ = nullptr;
  std::unique_ptr<TObject> ownedObject_;
  bool flag_ = false;
  std::string loadedGUID_;
};

class TSCToolbar : public TCoreComponent {
  KX_CLASS(TSCToolbar, TCoreComponent)

 public:
  explicit TSCToolbar(platform::TComponent* owner);
  // Frees the links first, then the panel.
  ~TSCToolbar() override;

  int GetLinkCount() const { return static_cast<int>(links_.size()); }
  TToolLink* GetLink(int index) const { return links_.at(index); }
  const std::string& Caption() const { return caption_; }
  void SetCaption(std::string_view caption);
  TDockToolbar* Panel() const { return panel_; }
  const std::string& HostName() const { return hostName_; }
  void SetHostName(std::string_view name) { hostName_.assign(name); }
  const TToolList* Tools() const { return tools_; }
  void SetTools(const TToolList* tools) { tools_ = tools; }
  bool HideWhenEmpty() const { return hideWhenEmpty_; }
  void SetHideWhenEmpty(bool v) { hideWhenEmpty_ = v; }
  const TRect& FloatRect() const { return floatRect_; }
  void SetFloatRect(const TRect& r) { floatRect_ = r; }
  int32_t Number() const { return number_; }

  // The toolbar sub-record at the maker's current record (doc/toolbar_layout_record.md).
  void SaveTo(TObjMaker& maker) const;
  // Reads a sub-record checked beforehand (see TSCToolbarManager::LoadFrom). A link naming a tool that
  // is not in the catalogue is not shown but kept and written back in its place: a user's session
  // lacks the designer's tools, and its save must not take them off the designer's toolbars.
  void LoadFrom(TObjMaker& maker);
  // The placements kept unshown for tools the catalogue lacks.
  int GetUnknownLinkCount() const { return static_cast<int>(unknownLinks_.size()); }

  // Shows the toolbar: docked into its host (the first registered one when no host has its name) or
  // floating at FloatRect; then the tools' controls and the visibility. Nothing when shown already.
  void CreatePanel();
  // Keeps the panel's screen bounds in FloatRect and frees it.
  void DestroyPanel();
  bool HasVisibleTool() const;
  // Shows or hides the panel as HideWhenEmpty and the tools want (nothing without a panel); a toolbar
  // holding only placements of tools the session lacks is hidden.
  void UpdateVisibility();
  // The panel's screen bounds, or FloatRect without a shown panel.
  TRect GetRect() const;

 private:
  friend class TToolLink;
  friend class TSCToolbarManager;
  void HostChanged(TObject* sender);
  // A panel freed by its parent going (the main window closing) is forgotten.
  void Notification(platform::TComponent* component, platform::TOperation operation) override;

  std::vector<TToolLink*> links_;  // owned
  // A placement read for a tool the catalogue lacks: its link fields and the number of shown links
  // that stood before it, where SaveTo puts it back.
  struct TUnknownLink {
    std::string GUID;
    bool Flag = false;
    size_t Before = 0;
  };
  std::vector<TUnknownLink> unknownLinks_;
  std::string caption_;
  TDockToolbar* panel_ = nullptr;  // owned
  std::string hostName_;
  const TToolList* tools_ = nullptr;
  bool hideWhenEmpty_ = false;
  TRect floatRect_{};
  int32_t number_ = 0;
};

class TSCToolbarManager : public TCoreComponent {
  KX_CLASS(TSCToolbarManager, TCoreComponent)

 public:
  explicit TSCToolbarManager(platform::TComponent* owner) : TCoreComponent(owner) {}
  ~TSCToolbarManager() override;

  int GetToolbarCount() const { return static_cast<int>(toolbars_.size()); }
  TSCToolbar* GetToolbar(int index) const { return toolbars_.at(index); }
  int GetToolCount() const { return static_cast<int>(tools_.size()); }
  TSCTBTool* GetTool(int index) const { return tools_.at(index); }
  const TToolList& Tools() const { return tools_; }
  int32_t NextToolbarNumber() const { return nextToolbarNumber_; }

  // "Повторный GUID" (catalogue unchanged) when a registered tool has the same GUID, letter case
  // counting.
  void RegisterTool(TSCTBTool* tool);
  // Appends the toolbar (taking it over), gives it the catalogue and the next number.
  void AddToolbar(TSCToolbar* toolbar);
  // Takes the toolbar out and frees it.
  void RemoveToolbar(TSCToolbar* toolbar);
  void ShowAll();

  // The toolbar layout record as a new compact container the caller owns.
  PCell SaveTo() const;
  // Replaces every toolbar by those of the record. The whole record is checked first: a field of the
  // wrong cell raises "Повреждена запись панелей инструментов" and leaves the toolbars as they were.
  void LoadFrom(const TCell* container);

 protected:
  void Notification(platform::TComponent* component, platform::TOperation operation) override;

 private:
  void FreeToolbars();

  std::vector<TSCToolbar*> toolbars_;  // owned
  TToolList tools_;
  int32_t nextToolbarNumber_ = 1;
};

}  // namespace kx
