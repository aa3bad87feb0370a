/*
 * Builds an options page that shows the desktop's actions grouped by category and runs the
 * selected one. LoadValues rebuilds the tree and stores each action's pointer in its row;
 * UpdateRunAction and RunSelected then work from the selected row's pointer. One run action serves
 * the tool bar, the popup menu, double click and Enter, so there is a single enabled state to
 * keep. The pointers are not owned and may outlive their actions, so they are checked against the
 * current list before use.
 */
#include "plugins/action_list_page.h"

#include "controls/kx_action.h"
#include "controls/kx_menu.h"
#include "controls/kx_tool_bar.h"
#include "controls/tree_search.h"
#include "platform/ui/messages.h"
#include "plugins/app_options_plugin.h"
#include "scenario/client_session.h"
#include "scenario/main_form.h"
#include "scenario/transport.h"  // completes the application's connection type

namespace kx {

TActionManPlugin::TActionManPlugin(platform::TComponent* owner) : TCoreClientPlugin(owner) {
  Caption = std::string(kActionManCaption);
  Description = std::string(kActionManHint);
  Group = std::string(kPluginsSystemCategory);
  ImageName = "execution";
}

TActionListPropPanel::TActionListPropPanel(platform::TComponent* owner) : TAppOptPropPanelCustom(owner) {
  Caption = std::string(kActionListCaption);
  ImageAddr = std::string(kActionListImage);
  run_ = TKxAction::CreateInCategory(this, "", kActionRunCaption, kActionRunHint, kActionListImage,
                                     [this](TObject*) { RunSelected(); });
  toolBar_ = new TKxToolBar(this);
  toolBar_->SetParent(this);
  toolBar_->SetAlign(platform::TAlign::alTop);
  toolBar_->AddActionButton(run_);
  tree_ = new TKxTree(this);
  tree_->SetParent(this);
  tree_->SetAlign(platform::TAlign::alClient);
  tree_->AddColumn("Наименование"_cp, "", 200);
  tree_->AddColumn("Shortcut", "unit_corner", 100);
  tree_->AddColumn("Описание"_cp, "res>info", 600);
  tree_->SetHeaderVisible(true);
  tree_->SetStripedRows(true);
  tree_->SetRowSelect(true);
  tree_->DblClickAction = run_;
  tree_->EnterAction = run_;
  tree_->OnChange = [this](TObject*) { UpdateRunAction(); };
  popup_ = new TKxPopupMenu(this);
  TKxMenuItem::CreateForAction(popup_, run_);
  PopupOnRightClick(tree_, popup_);
  StateControls.push_back(tree_);
  UpdateRunAction();
}

TActionListPropPanel::~TActionListPropPanel() {
  // The change handler captures this panel, so it is removed before the panel's own part is gone
  // and the tree can no longer call into it.
  tree_->OnChange = nullptr;
  tree_->OnMouseUp = nullptr;
}

bool TActionListPropPanel::IsAvailable() {
  TClientApplication* app = ClientApplication();
  // A missing application, or a session of another class, ends as a null session and makes the
  // page unavailable.
  auto* session = app ? dynamic_cast<TClientSession*>(app->GetClientSession()) : nullptr;
  return session && session->IsDesignerUser();
}

TKxCustomTreeItem* TActionListPropPanel::FindCategoryRow(std::string_view category) const {
  TKxTreeItemList& rows = tree_->Items();
  for (int32_t i = 0; i < rows.Count(); ++i) {
    auto* row = dynamic_cast<TKxTreeItem*>(rows.GetItem(i));
    if (row && row->Text() == category) return row;
  }
  return nullptr;
}

void TActionListPropPanel::LoadValues() {
  tree_->BeginUpdate();
  try {
    tree_->ClearSelection();
    tree_->Items().Clear();
    TClientApplication* app = ClientApplication();
    // Without an application or a desktop the tree is left empty, since the old rows are already
    // cleared.
    if (app && app->GetDesktop()) {
      TKxActionList& actions = app->GetActionList();
      for (int i = 0; i < actions.GetCount(); ++i) {
        TKxCustomAction* action = actions.GetAction(i);
        // A category row is made at its first action, so categories follow first appearance:
        // actions in A, B, A give row A with two children, then row B.
        TKxCustomTreeItem* parent = FindCategoryRow(action->Category());
        if (!parent) parent = TKxTreeItem::CreateWithText(tree_, "", action->Category());
        TKxTreeItem* row = TKxTreeItem::CreateWithText(parent, action->ImageName(), action->Caption());
        row->GetItemValue(1).Text().SetText(platform::ShortCutToText(action->ShortCut()));
        row->GetItemValue(2).Text().SetText(action->Hint());
        // Category rows get no Data, which is how UpdateRunAction tells them from rows that can be
        // run.
        row->Data = action;
      }
    }
    tree_->ExpandAll();
  } catch (...) {
    // The update begun above must be ended on the failure path too, or the tree would stay in its
    // updating state.
    tree_->EndUpdate();
    throw;
  }
  tree_->EndUpdate();
  UpdateRunAction();
}

void TActionListPropPanel::UpdateRunAction() {
  TKxCustomTreeItem* row = tree_->GetSelectedItem();
  // No selection and a selected category row both disable the action.
  run_->SetEnabled(row && row->Data);
}

void TActionListPropPanel::RunSelected() {
  TKxCustomTreeItem* row = tree_->GetSelectedItem();
  // This pointer is only compared with the listed actions and never followed, because its action
  // may have been destroyed since the tree was filled.
  TObject* data = row ? row->Data : nullptr;
  TClientApplication* app = ClientApplication();
  if (!data || !app || !app->GetDesktop()) return;
  // The row keeps a reference only: the action runs only while the desktop still lists it.
  TKxActionList& actions = app->GetActionList();
  for (int i = 0; i < actions.GetCount(); ++i)
    if (static_cast<TObject*>(actions.GetAction(i)) == data) {
      // The loop ends right after the call, since the action may itself change the list being
      // walked.
      actions.GetAction(i)->ExecuteFor(tree_);
      return;
    }
}

}  // namespace kx
