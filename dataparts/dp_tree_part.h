#pragma once
// The plain data tree: TDPTree ("Дерево данных") shows the data tree base (dp_tree.h) in a TKxTree of
// 150 x 100 pixels; TTreePlugin gives the designer "PlaceTreeAction" ("Разместить дерево"), which places
// a new tree under the selected entity bound to the data source selected in the designer;
// TActionTreeMapper allows it when the selection's first entity is of entity kind 2 and holds form or
// desktop content. UI thread only.
#include <string_view>

#include "dataparts/dp_tree.h"
#include "scenario/client_application.h"
#include "scenario/sc_selection.h"

namespace kx {

class TDesignAction;
class TKxTree;

inline constexpr std::string_view kTreeDisplayName = "Дерево данных"_cp;
inline constexpr std::string_view kTreePluginName = "Дерево данных"_cp;
inline constexpr std::string_view kPlaceTreeActionName = "PlaceTreeAction";
inline constexpr std::string_view kPlaceTreeCaption = "Разместить дерево"_cp;
// Control options of the tree, and the design actions' entity-kind bits.
inline constexpr uint32_t kTreeCtrlOptions = 0x08 | 0x20 | 0x80;
inline constexpr uint8_t kTreeDesignActionKinds = 4;

class TDPTree : public TDPTreeCustom {
  KX_CLASS(TDPTree, TDPTreeCustom)

 public:
  explicit TDPTree(platform::TComponent* owner) : TDPTreeCustom(owner) {}
  void CreateControl() override;
  void DestroyControl() override;
  bool InEditChain() const override { return true; }
  int32_t IsContainer() const override { return 0; }
  std::string GetDisplayName() const override { return std::string(kTreeDisplayName); }
  void GetPropPanelClasses(std::vector<const TClassInfo*>& list) const override;
  TKxTree* Ctrl() const { return ctrl_; }

 private:
  TKxTree* ctrl_ = nullptr;
};

class TTreePlugin : public TCoreClientPlugin {
  KX_CLASS(TTreePlugin, TCoreClientPlugin)

 public:
  explicit TTreePlugin(platform::TComponent* owner);
  void SessionStarted() override;
  // Design mode: a new tree under the selection's first entity, bound to the designer's selected data
  // source, built, placed at the designer's point, shown and focused; none without a selected entity. A
  // failure frees the new tree and passes on.
  TDPTree* PlaceTree(IEntitySession& session, TCustomDataSource* source);
  TDesignAction* PlaceAction() const { return place_; }

 private:
  TDesignAction* place_ = nullptr;
};

class TActionTreeMapper : public TCustomActionMapper {
  KX_CLASS(TActionTreeMapper, TCustomActionMapper)

 public:
  using TCustomActionMapper::TCustomActionMapper;
  void MapActions() override;
};

// The tree entity, its plugin and mapper into their registries; the template classes and the pages.
void RegisterTreeClasses();

}  // namespace kx
