/*
 * Keeps toolbars as lists of links, each joining a tool to a toolbar, and saves and restores the
 * layout as nested records. A link stands in the lists of both its tool and its toolbar, and gets
 * a control once it has both and the toolbar has a panel. Loading checks the whole record, frees
 * the old toolbars and builds new ones without panels; ShowAll then makes the panels. Tools must
 * be registered before loading, because links look them up by GUID. Free notifications clear the
 * pointers to panels, controls and actions that are freed elsewhere.
 */
#include "scenario/toolbars.h"

#include <algorithm>
#include <cstdint>
#include <exception>

#include "controls/dock_toolbar.h"
#include "controls/kx_action.h"
#include "controls/kx_spacer.h"
#include "foundation/errors.h"
#include "platform/ui/application.h"
#include "scenario/app_signals.h"

namespace kx {

namespace {

bool IsZeroRect(const TRect& r) { return r.Left == 0 && r.Top == 0 && r.Right == 0 && r.Bottom == 0; }

// ---- checks of a layout record read from outside, before anything is changed

void ToolbarRecordDamaged() { RaiseKxError(kToolbarRecordDamaged); }

// The field is absent or holds a cell of the type; the typed readers then check its size.
void ExpectCell(const TObjMaker& m, uint32_t field, uint8_t type) {
  const TCell* c = m.FindCell(field);
  if (c && GetCellType(c) != type) ToolbarRecordDamaged();
}

// A missing field passes here too; a field that is present must be a node, since the callers enter
// it next.
void ExpectRecord(const TObjMaker& m, uint32_t field) {
  const TCell* c = m.FindCell(field);
  if (c && GetCellType(c) != CELL_NODE) ToolbarRecordDamaged();
}

void CheckLinkRecord(TObjMaker& m) {
  ExpectCell(m, 1, CELL_STR);
  ExpectCell(m, 2, CELL_BOOL);
  (void)m.GetStr(1);
  (void)m.GetBool(2);
}

// The fields mirror TSCToolbar::SaveTo: caption, links, host name, hide flag, rectangle. The
// readers whose results are dropped are called only for the errors they raise.
void CheckToolbarRecord(TObjMaker& m) {
  ExpectCell(m, 1, CELL_STR);
  ExpectRecord(m, 2);
  ExpectCell(m, 3, CELL_STR);
  ExpectCell(m, 4, CELL_BOOL);
  ExpectCell(m, 5, CELL_NONE);
  (void)m.GetStr(1);
  (void)m.GetStr(3);
  (void)m.GetBool(4);
  if (const TCell* rect = m.FindCell(5)) {
    // The size is checked before ReadRectCell, so a cell of another length is refused rather than
    // read as a rectangle.
    if (GetCellDataSize(rect) != 16) ToolbarRecordDamaged();
    // A saved rectangle lies on some screen: no negative size, and no edge so far out that placing the
    // panel (sizes plus borders) would pass what an int holds.
    const TRect r = ReadRectCell(rect);
    // Since from <= to, one bound on each end is enough. The limit is 1048576: edges 100 and 50
    // fail as a negative size, 50 and 50 pass, and 0 and 1048577 fail.
    const auto sizeFits = [](int32_t from, int32_t to) {
      constexpr int32_t kFarthestEdge = 1 << 20;
      return from <= to && from >= -kFarthestEdge && to <= kFarthestEdge;
    };
    if (!sizeFits(r.Left, r.Right) || !sizeFits(r.Top, r.Bottom)) ToolbarRecordDamaged();
  }
  // The count is taken before Enter, because field numbers are relative to the record entered.
  const uint32_t links = m.GetFieldCount(2);
  m.Enter(2);
  for (uint32_t j = 1; j <= links; ++j) {
    ExpectRecord(m, j);
    m.Enter(j);
    CheckLinkRecord(m);
    m.Leave();
  }
  m.Leave();
}

// Raises on the first bad field and changes nothing, so LoadFrom can run it while the old toolbars
// still exist.
void CheckLayoutRecord(TObjMaker& m) {
  ExpectRecord(m, 1);
  ExpectCell(m, 2, CELL_INT);
  (void)m.GetInt(2);
  const uint32_t toolbars = m.GetFieldCount(1);
  m.Enter(1);
  for (uint32_t i = 1; i <= toolbars; ++i) {
    ExpectRecord(m, i);
    m.Enter(i);
    CheckToolbarRecord(m);
    m.Leave();
  }
  m.Leave();
}

}  // namespace

// =============================================================================================
// TSCTBTool

TSCTBTool::TSCTBTool(platform::TComponent* owner) : TCoreComponent(owner) {}

// Deleting a link also takes its control off the toolbar it stands on, so a freed tool leaves no
// placements behind.
TSCTBTool::~TSCTBTool() {
  while (!links_.empty()) delete links_.back();  // each link leaves the list as it goes
}

// The link forgets the control before it is freed, which also ends the free notification. A link
// without a control is accepted.
void TSCTBTool::DestroyControl(TToolLink& link) {
  TKxCustomPanel* control = link.Control();
  link.SetControl(nullptr);
  if (control) control->Free();
}

// With application signals the update is posted and runs later; without them it runs at once.
// Links not yet on a toolbar are skipped.
void TSCTBTool::VisibleChanged() {
  for (TToolLink* link : links_) {
    TSCToolbar* toolbar = link->Toolbar();
    if (!toolbar) continue;
    if (TAppSignals* signals = AppSignals()) signals->PostCall(DeferredMethod<&TSCToolbar::UpdateVisibility>(toolbar));
    else toolbar->UpdateVisibility();
  }
}

void TSCTBTool::SetVisible(bool value) {
  if (value == visible_) return;
  visible_ = value;
  VisibleChanged();
}

// The comparison is exact, and null means no such tool. RegisterTool relies on this to refuse
// duplicates, and TToolLink::LoadFrom to resolve a saved placement.
TSCTBTool* TSCTBTool::FindTool(const TToolList& tools, std::string_view guid) {
  for (TSCTBTool* t : tools)
    if (t->GUID() == guid) return t;
  return nullptr;
}

// =============================================================================================
// TActionTool, TSpacerTool

void TActionTool::SetAction(TKxCustomAction* action) {
  // The GUID comes from the action's name, so a saved layout finds the tool again only while that
  // name stays the same. Set the action before RegisterTool, which compares the GUID as it is at
  // that moment. Passing null drops the action but keeps the earlier GUID.
  if (action_) RemoveFreeNotification(action_);
  action_ = action;
  if (!action) return;
  FreeNotification(action);
  SetGUID(std::string(kActionToolPrefix) + action->Name());
}

// The tool outlives its action: it stays registered, its texts become empty and CreateControl
// makes nothing.
void TActionTool::Notification(platform::TComponent* component, platform::TOperation operation) {
  TSCTBTool::Notification(component, operation);
  if (operation == platform::opRemove && component == action_) action_ = nullptr;
}

void TActionTool::GetCaption(std::string& text) { text = action_ ? action_->Caption() : std::string(); }
void TActionTool::GetCategory(std::string& text) { text = action_ ? action_->Category() : std::string(); }
void TActionTool::GetImageName(std::string& text) { text = action_ ? action_->ImageName() : std::string(); }

void TActionTool::CreateControl(TToolLink& link) {
  TDockToolbar* panel = link.Toolbar() ? link.Toolbar()->Panel() : nullptr;
  if (!panel || !action_) return;
  link.SetControl(panel->AddActionButton(action_));
}

TSpacerTool::TSpacerTool(platform::TComponent* owner) : TSCTBTool(owner) {
  // The GUID is fixed, so saved spacers resolve to the one registered spacer tool, and a second
  // one is refused by RegisterTool.
  SetGUID(kSpacerToolGUID);
  SetMultiPlace(true);
}

void TSpacerTool::CreateControl(TToolLink& link) {
  TDockToolbar* panel = link.Toolbar() ? link.Toolbar()->Panel() : nullptr;
  if (!panel) return;
  link.SetControl(panel->AddSpacer());
}

// =============================================================================================
// TToolLink

TToolLink::TToolLink(const TToolList* tools) : TComponent(nullptr), tools_(tools) {}

// The tool goes in first, so the control is made when the toolbar arrives, provided that has a
// panel. The link is then deleted by whichever of the two is destroyed first.
TToolLink* TToolLink::Create(TSCTBTool* tool, TSCToolbar* toolbar) {
  auto* link = new TToolLink(toolbar ? toolbar->Tools() : nullptr);
  link->SetTool(tool);
  link->SetToolbar(toolbar);
  return link;
}

TToolLink::~TToolLink() {
  // The control is taken down while tool_ is still set, because the tool does the work. The two
  // setters then remove the link from both lists, which is what ends the delete loops in the
  // owners' destructors.
  if (tool_ && control_) tool_->DestroyControl(*this);
  SetTool(nullptr);
  SetToolbar(nullptr);
  ownedObject_.reset();
  // A control can remain when the link has no tool to destroy it; it is freed here.
  if (TKxCustomPanel* rest = control_) {
    SetControl(nullptr);
    rest->Free();
  }
}

// Takes the control down, moves the link from the old owner's list (a tool's or a toolbar's) to the new
// one's and makes the control again where it can be shown.
template <class T>
void TToolLink::MoveBetween(T*& field, T* to) {
  // Returning early keeps the link from being listed twice by the same owner.
  if (to == field) return;
  if (field) {
    // This must come before the field changes, since the old tool has to destroy the control it
    // made.
    if (tool_ && control_) tool_->DestroyControl(*this);
    std::erase(field->links_, this);
  }
  field = to;
  if (field) {
    // The link goes to the end, so a toolbar's list holds placements in the order they were added,
    // and SaveTo writes them in that order.
    field->links_.push_back(this);
    CreateControl();
  }
}

void TToolLink::SetTool(TSCTBTool* tool) { MoveBetween(tool_, tool); }
void TToolLink::SetToolbar(TSCToolbar* toolbar) { MoveBetween(toolbar_, toolbar); }

// Only the pointer and its free notification change hands; freeing the old control is left to the
// caller.
void TToolLink::SetControl(TKxCustomPanel* control) {
  if (control == control_) return;
  if (control_) RemoveFreeNotification(control_);
  control_ = control;
  if (control_) FreeNotification(control_);
}

void TToolLink::SetOwnedObject(std::unique_ptr<TObject> object) { ownedObject_ = std::move(object); }

// Reached when the control is freed from outside, for example with its panel. The cleared pointer
// prevents a second free and lets CreateControl make a new one later.
void TToolLink::Notification(platform::TComponent* component, platform::TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation == platform::opRemove && component == control_) control_ = nullptr;
}

// May be called repeatedly: it does nothing while a control exists or a part is lacking.
// MoveBetween calls it for new links, CreatePanel for links that were there before the panel.
void TToolLink::CreateControl() {
  if (!control_ && tool_ && toolbar_ && toolbar_->Panel()) tool_->CreateControl(*this);
}

void TToolLink::SaveTo(TObjMaker& maker) const {
  maker.SetStr(1, tool_ ? tool_->GUID() : loadedGUID_);
  maker.SetBool(2, flag_);
}

// The GUID is kept even when no tool matches, so that the toolbar can write the placement back.
// The link has no toolbar yet during loading, so SetTool makes no control here.
TSCTBTool* TToolLink::LoadFrom(TObjMaker& maker) {
  loadedGUID_ = maker.GetStr(1);
  flag_ = maker.GetBool(2);
  TSCTBTool* tool = tools_ ? TSCTBTool::FindTool(*tools_, loadedGUID_) : nullptr;
  SetTool(tool);
  return tool;
}

// =============================================================================================
// TSCToolbar

TSCToolbar::TSCToolbar(platform::TComponent* owner) : TCoreComponent(owner) {}

// The links go first, so their controls are destroyed while the panel still exists.
TSCToolbar::~TSCToolbar() {
  while (!links_.empty()) delete links_.back();
  if (TDockToolbar* panel = panel_) {
    panel_ = nullptr;
    panel->Free();
  }
}

void TSCToolbar::SetCaption(std::string_view caption) {
  caption_.assign(caption);
  if (panel_) panel_->SetCaption(caption_);
}

void TSCToolbar::SaveTo(TObjMaker& maker) const {
  maker.SetStr(1, caption_);
  maker.Enter(2);
  uint32_t field = 0;
  size_t unknown = 0;
  // An unknown placement goes back after as many shown links as preceded it when it was read (after the
  // last one when the toolbar has fewer links now).
  const auto saveUnknownUpTo = [&](size_t shown) {
    // Take a record A, X, B, Y where X and Y are unknown: X was read after one shown link and Y
    // after two. Saving writes A as field 1, X as 2 (1 <= 1), B as 3, and Y as 4 in the final
    // call.
    for (; unknown < unknownLinks_.size() && unknownLinks_[unknown].Before <= shown; ++unknown) {
      maker.Enter(++field);
      maker.SetStr(1, unknownLinks_[unknown].GUID);
      maker.SetBool(2, unknownLinks_[unknown].Flag);
      maker.Leave();
    }
  };
  for (size_t j = 0; j < links_.size(); ++j) {
    saveUnknownUpTo(j);
    maker.Enter(++field);
    links_[j]->SaveTo(maker);
    maker.Leave();
  }
  saveUnknownUpTo(SIZE_MAX);
  maker.Leave();
  maker.SetStr(3, hostName_);
  maker.SetBool(4, hideWhenEmpty_);
  const TRect r = GetRect();
  // An all-zero rectangle means none was ever set; it is left out, and loading then leaves
  // floatRect_ alone.
  if (!IsZeroRect(r)) maker.SetCell(5, MakeRectCell(r));
}

// Expects a toolbar fresh from AddToolbar: the tool list must be set for the lookup, and links are
// appended to those already present.
void TSCToolbar::LoadFrom(TObjMaker& maker) {
  SetCaption(maker.GetStr(1));
  const uint32_t links = maker.GetFieldCount(2);
  unknownLinks_.clear();
  maker.Enter(2);
  for (uint32_t j = 1; j <= links; ++j) {
    auto* link = new TToolLink(tools_);
    maker.Enter(j);
    TSCTBTool* tool = link->LoadFrom(maker);
    maker.Leave();
    if (tool) {
      link->SetToolbar(this);
    } else {
      // Not registered in this session: kept unshown and written back in its place.
      unknownLinks_.push_back({link->LoadedGUID(), link->Flag(), links_.size()});
      // This link is in no list, having neither tool nor toolbar, so nothing else would free it.
      delete link;
    }
  }
  maker.Leave();
  hostName_ = maker.GetStr(3);
  hideWhenEmpty_ = maker.GetBool(4);
  if (const TCell* rect = maker.FindCell(5)) floatRect_ = ReadRectCell(rect);
}

void TSCToolbar::CreatePanel() {
  if (panel_) return;
  // An empty host name means floating. A name that is not found falls back to the first host, and
  // with no hosts at all the panel floats.
  TDockHostPanel* host = nullptr;
  if (!hostName_.empty()) {
    host = DockMan().FindHostByName(hostName_);
    if (!host && DockMan().GetHostCount() > 0) host = DockMan().GetHost(0);
  }
  panel_ = new TDockToolbar(this);
  FreeNotification(panel_);
  try {
    // The panel stays hidden while it is placed and filled; UpdateVisibility at the end decides
    // whether it appears.
    panel_->Hide();
    panel_->OnDockChanged = [this](TObject* sender) { HostChanged(sender); };
    panel_->SetCaption(caption_);
    if (host) {
      panel_->DockTo(host);
    } else {
      panel_->Float();
    }
  } catch (const std::exception&) {
    // Leaves the toolbar without a panel, so CreatePanel can be tried again.
    TDockToolbar* panel = panel_;
    panel_ = nullptr;
    panel->Free();
    throw;
  }
  for (TToolLink* link : links_) link->CreateControl();
  // The rectangle kept from the last time wins over the width the tools asked for.
  if (!panel_->IsDocked() && !IsZeroRect(floatRect_)) panel_->SetFloatRect(floatRect_);
  UpdateVisibility();
}

void TSCToolbar::DestroyPanel() {
  if (!panel_) return;
  // Must precede clearing panel_, because GetRect reads the position from a visible panel. The
  // next CreatePanel restores it if the panel floats.
  floatRect_ = GetRect();
  TDockToolbar* panel = panel_;
  panel_ = nullptr;
  panel->Free();  // the links' controls go with it and the links forget them
}

bool TSCToolbar::HasVisibleTool() const {
  return std::any_of(links_.begin(), links_.end(), [](const TToolLink* l) { return l->Tool() && l->Tool()->Visible(); });
}

void TSCToolbar::UpdateVisibility() {
  if (!panel_) return;
  // A toolbar whose every placement is of a tool this session lacks (a designer's toolbar in a user's
  // session) holds nothing of this session's: it stays hidden rather than an empty window.
  const bool othersOnly = links_.empty() && !unknownLinks_.empty();
  // Without hideWhenEmpty_, a toolbar with no placements at all is still shown; one with only
  // unknown placements is not.
  const bool wanted = hideWhenEmpty_ || othersOnly ? HasVisibleTool() : true;
  if (wanted == panel_->Visible()) return;
  platform::TWinControl* focused = platform::Application ? platform::Application->FocusedControl() : nullptr;
  panel_->SetVisible(wanted);
  // Showing the panel may move the focus; it is handed back to the control that had it if that can
  // still take it.
  if (wanted && focused && platform::Application->FocusedControl() != focused && focused->CanFocus())
    focused->SetFocus();
}

void TSCToolbar::Notification(platform::TComponent* component, platform::TOperation operation) {
  TCoreComponent::Notification(component, operation);
  if (operation == platform::opRemove && component == panel_) panel_ = nullptr;
}

// A hidden panel never took the place its tools make: it keeps the one it was given.
TRect TSCToolbar::GetRect() const { return panel_ && panel_->Visible() ? panel_->GetScreenRect() : floatRect_; }

// Undocking empties the name, so the panel floats when it is next created.
void TSCToolbar::HostChanged(TObject* sender) {
  auto* panel = static_cast<TDockToolbar*>(sender);
  TDockHostPanel* host = panel->GetHost();
  hostName_ = host ? host->HostName() : std::string();
}

// =============================================================================================
// TSCToolbarManager

TSCToolbarManager::~TSCToolbarManager() { FreeToolbars(); }

void TSCToolbarManager::FreeToolbars() {
  while (!toolbars_.empty()) {
    TSCToolbar* t = toolbars_.back();
    toolbars_.pop_back();
    delete t;
  }
}

// Tools are not owned: the list drops one when its free notification arrives. A duplicate GUID
// raises before the list changes.
void TSCToolbarManager::RegisterTool(TSCTBTool* tool) {
  if (!tool) return;
  if (TSCTBTool::FindTool(tools_, tool->GUID())) RaiseKxError(kToolDuplicateGUID);
  tools_.push_back(tool);
  FreeNotification(tool);
}

void TSCToolbarManager::Notification(platform::TComponent* component, platform::TOperation operation) {
  TCoreComponent::Notification(component, operation);
  if (operation == platform::opRemove) std::erase(tools_, component);
}

// The manager takes ownership. The toolbar gets a pointer to the manager's own list, so tools
// registered later are found too.
void TSCToolbarManager::AddToolbar(TSCToolbar* toolbar) {
  toolbars_.push_back(toolbar);
  toolbar->SetTools(&tools_);
  toolbar->number_ = nextToolbarNumber_++;
}

// A toolbar that is not in the list is left alone, not deleted.
void TSCToolbarManager::RemoveToolbar(TSCToolbar* toolbar) {
  auto it = std::find(toolbars_.begin(), toolbars_.end(), toolbar);
  if (it == toolbars_.end()) return;
  toolbars_.erase(it);
  delete toolbar;
}

void TSCToolbarManager::ShowAll() {
  for (TSCToolbar* t : toolbars_) t->CreatePanel();
}

PCell TSCToolbarManager::SaveTo() const {
  TObjMaker maker;
  maker.Enter(1);
  for (size_t i = 0; i < toolbars_.size(); ++i) {
    maker.Enter(static_cast<uint32_t>(i + 1));
    toolbars_[i]->SaveTo(maker);
    maker.Leave();
  }
  maker.Leave();
  maker.SetInt(2, nextToolbarNumber_);
  return maker.ExtractObject(true);
}

void TSCToolbarManager::LoadFrom(const TCell* container) {
  TObjMaker maker(const_cast<PCell>(container), false);  // read only; not taken over
  CheckLayoutRecord(maker);
  FreeToolbars();
  const uint32_t count = maker.GetFieldCount(1);
  maker.Enter(1);
  for (uint32_t i = 1; i <= count; ++i) {
    auto* toolbar = new TSCToolbar(nullptr);
    // Adding comes before loading, since it hands over the tool list that the links are resolved
    // against.
    AddToolbar(toolbar);
    maker.Enter(i);
    toolbar->LoadFrom(maker);
    maker.Leave();
  }
  maker.Leave();
  // Set last, because each AddToolbar above has advanced the counter.
  nextToolbarNumber_ = maker.GetInt(2);
}

}  // namespace kx
