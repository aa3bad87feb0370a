// The plain data tree entity, its design plugin and its action mapper.
#include "dataparts/dp_tree_part.h"

#include "controls/tree_search.h"
#include "dataparts/dp_tree_pages.h"
#include "scenario/client_application.h"
#include "scenario/client_session.h"
#include "scenario/entity_session.h"
#include "scenario/form_plugin.h"
#include "scenario/sc_common.h"
#include "scenario/sc_registries.h"

namespace kx {

using platform::TComponent;
using platform::TWinControl;

// The options are or-ed in, so those the control already has stay on. The 150 x 100 size is set
// only outside loading, which keeps this default away from a tree that is being read from a
// record.
void TDPTree::CreateControl() {
  TDPTreeCustom::CreateControl();
  ctrl_ = new TKxTree(this);
  SetTreeControl(ctrl_);
  ctrl_->SetVisible(false);
  ctrl_->SetOptions(ctrl_->Options() | kTreeCtrlOptions);
  if (!IsLoading()) ctrl_->SetBounds(0, 0, 150, 100);
  if (TWinControl* parent = GetParentClientPanel()) ctrl_->SetParent(parent);
  SetControl(ctrl_);
}

// The order matters: ctrl_ is cleared and the base loses its pointer through
// SetTreeControl(nullptr) before the control is freed, so neither holds a dangling pointer while
// Free runs. A second call finds ctrl_ null and stops after the base's part.
void TDPTree::DestroyControl() {
  TDPTreeCustom::DestroyControl();
  if (!ctrl_) return;
  TKxTree* ctrl = ctrl_;
  ctrl_ = nullptr;
  SetTreeControl(nullptr);
  ctrl->Free();
}

// The contents pages come after the base's pages. They are read from TreeTemplateEditors(), which
// RegisterTreePages fills, so that registration has to run first.
void TDPTree::GetPropPanelClasses(std::vector<const TClassInfo*>& list) const {
  TDPTreeCustom::GetPropPanelClasses(list);
  for (const TClassInfo* cls : TreeTemplateEditors().ContentsPages) list.push_back(cls);
}

TTreePlugin::TTreePlugin(TComponent* owner) : TCoreClientPlugin(owner) {
  Caption = std::string(kTreePluginName);
  ImageName = "tree";
  place_ = TDesignAction::CreateNamed(this, kTreeDesignActionKinds, kPlaceTreeActionName, kPlaceTreeCaption, "",
                                      "tree",
                                      [this](TObject*) {
                                        // The session is looked up at each run, because the action
                                        // is made in the constructor, before SessionStarted.
                                        auto* session = Application() ? dynamic_cast<TClientSession*>(Application()->Session()) : nullptr;
                                        if (session) PlaceTree(*session, session->GetSelectedDataSource());
                                      },
                                      0);
}

void TTreePlugin::SessionStarted() {
  auto* session = Application() ? dynamic_cast<TClientSession*>(Application()->Session()) : nullptr;
  if (session) session->AddActions({place_});
}

TDPTree* TTreePlugin::PlaceTree(IEntitySession& session, TCustomDataSource* source) {
  TScenarioSelection& selection = session.Selection();
  TScenarioEntity* parent = selection.GetPrimary();
  if (!parent || session.IsRunMode()) return nullptr;
  auto* tree = new TDPTree(parent);
  // Parent, session and data source are set before BuildControl, since CreateControl asks for the
  // parent's client panel to put the control on.
  PlaceNewEntity(*tree, selection.ControlPoint, [&] {
    tree->SetParentEntity(parent);
    tree->SetSession(&session);
    tree->SetDataSource(source);
    tree->BuildControl();
  });
  return tree;
}

void TActionTreeMapper::MapActions() {
  TCustomActionMapper::MapActions();
  IEntitySession* session = GetSession();
  TScenarioEntity* entity = session ? session->Selection().GetPrimary() : nullptr;
  if (!entity || GetEntityKind(entity) != 2) return;
  // A tree answers 0 here, so no tree can be placed inside another one.
  const int32_t container = entity->IsContainer();
  if (container == 1 || container == 2) AllowAction(kPlaceTreeActionName);
}

// The plugin, mapper and entity classes are looked up by name first, so a repeated call does not
// register them twice. A call made before the plugin list has started leaves the plugin out, and a
// later call adds it.
void RegisterTreeClasses() {
  RegisterTreeTemplateClasses();
  RegisterTreePages();
  if (PluginClassesStarted() && !PluginClasses().FindClassOrNil(TTreePlugin::StaticClass().Name()))
    PluginClasses().RegisterClass(TTreePlugin::StaticClass());
  TClassList& mappers = ActionMapperClassList();
  if (!mappers.FindClassOrNil(TActionTreeMapper::StaticClass().Name()))
    mappers.RegisterClass(TActionTreeMapper::StaticClass());
  TClassList& entities = EntityClassList();
  if (!entities.FindClassOrNil(TDPTree::StaticClass().Name())) entities.RegisterClass(TDPTree::StaticClass());
}

}  // namespace kx
