#pragma once
// TOMEmbedPropPanel, "Настройка подключения": the connection map of an embedding relation. For each
// interface attribute of the embedded class (EVisibility 1), and for each element of an array one, it
// shows where the embedded object takes the value from (a source along a route in the embedding class)
// and lets the designer choose a source or clear it. The actions change the model at once, each inside
// one level of the outward model's update (cancelled on an error, which passes on); the panel's own
// apply does nothing more.
//
// The connection path has one step: the embedded class's end of the relation and the relation element
// (the address's element, else the one chosen in "Элемент подключения"). A calculation socket of an
// interface attribute belongs to the connection when it serves the item's element (asked only of an
// array attribute or a nonzero element), its record's flag byte is 0, it feeds the calculation and the
// metadata constructor reports it as a source of the embedding along the path.
//
// The panel owns the addresses handed to it. User-interface thread only; the global metadata
// constructor must be published and the outward object model open.
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "controls/prop_panel.h"
#include "foundation/text.h"

namespace kx {

class TAtomPath;
class TAttr;
class TKxComboBox;
class TKxTree;
class TOMAttrAddr;
class TSocket;
class TType;

inline constexpr std::string_view kEmbedPanelCaption = "Настройка подключения"_cp;
inline constexpr std::string_view kEmbedElementCaption = "Элемент подключения"_cp;
inline constexpr std::string_view kChooseSourceCaption = "Выбрать источник значения"_cp;
inline constexpr std::string_view kClearSourceCaption = "Очистить источник значения"_cp;
inline constexpr std::string_view kPickSourceCaption = "Выбор источника значения"_cp;
inline constexpr std::string_view kInheritedSourceRefusal =
    "Сейчас нельзя удалять уже созданные источники.\rНадо придумать как блокировать источники в карте подключений."_cp;

class TOMEmbedPropPanel : public TKxPropPanelCustom {
  KX_CLASS(TOMEmbedPropPanel, TKxPropPanelCustom)

 public:
  explicit TOMEmbedPropPanel(platform::TComponent* owner);
  ~TOMEmbedPropPanel() override;

  // The embedding attribute (the direct end of the embedding relation), taken over; it may carry an
  // element of the relation.
  void SetAttrAddr(std::unique_ptr<TOMAttrAddr> address);
  // Offers the elements (unless the address carries one), builds the path, fills the tree.
  void LoadValues() override;

  // "Выбрать источник значения" and "Очистить источник значения" for the selected item.
  void ChooseSource();
  void ClearSource();
  // The calculation sockets of the item's attribute that belong to this connection for its element.
  std::vector<TSocket*> ConnectionSockets(const TOMAttrAddr& item) const;
  // The path's element: the address's, else the one chosen.
  int32_t ConnectionElement() const;
  const TAtomPath* Path() const { return path_.get(); }

  TKxComboBox* ElementCombo() const { return element_; }
  TKxTree* Tree() const { return tree_; }
  TKxAction* ChooseAction() const { return choose_; }
  TKxAction* ClearAction() const { return clear_; }

 private:
  TType* EmbeddingClass() const;
  TType* EmbeddedClass() const;
  TAttr* EmbeddingAttr() const;
  void Rebuild();
  void BuildPath();
  void Fill();
  void ShowSource(TKxCustomTreeItem* item);
  void RemoveSources(const TOMAttrAddr& item);
  void UpdateActions();
  const TOMAttrAddr* SelectedAddr() const;

  std::unique_ptr<TOMAttrAddr> attr_;
  std::unique_ptr<TAtomPath> path_;
  TKxComboBox* element_ = nullptr;
  TKxTree* tree_ = nullptr;
  TKxAction* choose_ = nullptr;
  TKxAction* clear_ = nullptr;
  bool loading_ = false;
};

}  // namespace kx
