/*
 * Gives panels, report items and other objects one set of operations by testing the adapted
 * object's type on every call. Nothing about the type is cached, so a control set later is handled
 * correctly by the next call. A null control fails every cast and takes the same path as an
 * unsupported object: a neutral result, no action or an error, depending on the method. The entity
 * link is kept as a pointer in the object's own tag, so separate adapters on one control see the
 * same entity.
 */
#include "scenario/control_interface.h"

#include "controls/custom_panel.h"
#include "controls/kx_object.h"
#include "controls/scroll_panel.h"
#include "controls/size_editor.h"
#include "foundation/errors.h"
#include "objmodel/signals.h"

namespace kx {

namespace {

TKxCustomPanel* AsPanel(TObject* control) { return dynamic_cast<TKxCustomPanel*>(control); }
// IKxReportItem is not a TObject, so this casts across to another base of the same object and
// needs the run-time type.
IKxReportItem* AsReportItem(TObject* control) { return dynamic_cast<IKxReportItem*>(control); }

[[noreturn]] void RaiseNotSupported() { RaiseKxError(kNotSupported); }

}  // namespace

TRect TControlInterface::GetBounds() const {
  if (TKxCustomPanel* panel = AsPanel(control_)) return panel->BoundsRect();
  if (IKxReportItem* item = AsReportItem(control_)) return item->GetItemBounds();
  return TRect{0, 0, 0, 0};
}

TRect TControlInterface::GetClientBounds() const {
  if (TKxCustomPanel* panel = AsPanel(control_)) {
    // The container may be a library panel (its content rectangle), another window control (its
    // client rectangle) or null (the panel's own content rectangle).
    TWinControl* container = panel->GetClientContainer();
    if (auto* holder = dynamic_cast<TKxCustomPanel*>(container)) return holder->GetContentRect();
    return container ? container->ClientRect() : panel->GetContentRect();
  }
  if (IKxReportItem* item = AsReportItem(control_)) {
    // An item at (10, 20, 110, 70) gives (0, 0, 100, 50): the size is kept and the position
    // dropped.
    const TRect r = item->GetItemBounds();
    return TRect{0, 0, r.Right - r.Left, r.Bottom - r.Top};
  }
  RaiseNotSupported();
}

void TControlInterface::SetBounds(const TRect& rect) {
  if (TKxCustomPanel* panel = AsPanel(control_)) panel->SetBoundsRect(rect);
  else if (IKxReportItem* item = AsReportItem(control_)) item->SetItemBoundsRect(rect);
}

TSignal* TControlInterface::GetBoundsSignal() const {
  if (TKxCustomPanel* panel = AsPanel(control_)) return &panel->BoundsChangedSignal();
  if (IKxReportItem* item = AsReportItem(control_)) return &item->ItemBoundsSignal();
  return nullptr;
}

TSignal* TControlInterface::GetClickSignal() const {
  if (TKxCustomPanel* panel = AsPanel(control_)) {
    // Scroll panels are tested before the container is looked at, so their own signal is used
    // whatever holds their children.
    if (dynamic_cast<TKxCustomScrollPanel*>(panel)) return &panel->ClickSignal();
    auto* container = dynamic_cast<TKxCustomPanel*>(panel->GetClientContainer());
    if (!container || dynamic_cast<TKxClientPanel*>(container)) return &panel->ClickSignal();
    return &container->ClickSignal();
  }
  if (IKxReportItem* item = AsReportItem(control_)) return &item->ItemClickSignal();
  return nullptr;
}

bool TControlInterface::IsSelected() const {
  if (TKxCustomPanel* panel = AsPanel(control_)) return panel->SizeEditor() != nullptr;
  if (IKxReportItem* item = AsReportItem(control_)) return item->IsItemSelected();
  RaiseNotSupported();
}

void TControlInterface::SetSelected(bool selected) {
  if (TKxCustomPanel* panel = AsPanel(control_)) {
    // The size editor's presence is the selected state, so this return keeps a second editor from
    // being requested for a selected panel.
    if ((panel->SizeEditor() != nullptr) == selected) return;
    // Deselecting works in any mode, while selecting outside design mode is silently ignored.
    if (!selected) RemoveDesignSelection(panel);
    else if (DesignMode()) AddDesignSelection(panel, false);
    return;
  }
  if (IKxReportItem* item = AsReportItem(control_)) {
    if (item->IsItemSelected() != selected) item->SetItemSelected(selected);
    return;
  }
  RaiseNotSupported();
}

void TControlInterface::SelectAndFocus() {
  if (TKxCustomPanel* panel = AsPanel(control_)) {
    AddDesignSelection(panel, true);
    panel->SetFocus();
    return;
  }
  if (IKxReportItem* item = AsReportItem(control_)) {
    // The order matters: clearing the page after selecting would drop this item's selection too.
    item->ClearPageSelection();
    item->SetItemSelected(true);
    return;
  }
  RaiseNotSupported();
}

void TControlInterface::SetFocus() {
  if (TKxCustomPanel* panel = AsPanel(control_)) panel->SetFocus();
}

void TControlInterface::SetEnabled(bool enabled) {
  if (TKxCustomPanel* panel = AsPanel(control_)) panel->SetEnabled(enabled);
}

void TControlInterface::SetHint(std::string_view hint) {
  if (TKxCustomPanel* panel = AsPanel(control_)) {
    panel->SetHint(hint);
    panel->SetShowHint(true);
  }
}

void TControlInterface::SetTabOrder(int order) {
  if (TKxCustomPanel* panel = AsPanel(control_)) panel->SetTabOrder(order);
}

void TControlInterface::SetVisible(bool visible) {
  if (TKxCustomPanel* panel = AsPanel(control_)) {
    panel->SetVisible(visible);
    return;
  }
  // Returns before the TKxObject test, so a report item that is also a TKxObject keeps its
  // visibility.
  if (AsReportItem(control_)) return;
  if (auto* item = dynamic_cast<TKxObject*>(control_))
    if (TKxProperties* properties = item->Properties()) properties->SetVisible(visible);
}

TObject* TControlInterface::GetEntity() const {
  // An object of no known kind leaves the tag at 0, which comes back as a null entity.
  intptr_t tag = 0;
  if (IKxReportItem* item = AsReportItem(control_)) tag = item->GetItemTag();
  else if (auto* component = dynamic_cast<platform::TComponent*>(control_)) tag = component->Tag;
  else if (auto* item = dynamic_cast<TKxObject*>(control_)) tag = item->Tag;
  return reinterpret_cast<TObject*>(tag);
}

void TControlInterface::SetEntity(TObject* entity) {
  // The parameter is already a TObject pointer, which GetEntity's cast back relies on; a tag
  // written elsewhere must be converted to TObject* first. The type tests must also stay in
  // GetEntity's order, or an object matching two kinds would be written in one tag and read from
  // another.
  const auto tag = reinterpret_cast<intptr_t>(entity);
  if (IKxReportItem* item = AsReportItem(control_)) item->SetItemTag(tag);
  else if (auto* component = dynamic_cast<platform::TComponent*>(control_)) component->Tag = tag;
  else if (auto* item = dynamic_cast<TKxObject*>(control_)) item->Tag = tag;
}

}  // namespace kx
