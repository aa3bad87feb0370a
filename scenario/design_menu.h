#pragma once
// Design menus: the popup menu of design actions that a context click on an entity opens in design
// mode, and the per-user configuration that arranges it.
//
// TDesignMenuItem is a tree of items (action name, caption, icon); TDesignMenuConfig holds one root per
// entity kind 0..4 (only the roots' children become menu items). Record form:
//   configuration record: field k + 1 holds the item record of kind k (an absent root leaves it empty);
//   item record: field 1 a property record with "ActionName", "Caption" and "Icon" (STR, each written
//                only when not empty), field 2 a record whose fields 1..n hold the children (always
//                written, empty without children; an item without it reads as one without children).
// Reading checks every cell's type and the nesting depth (kMaxDesignMenuDepth) and raises EKxException
// for a damaged record, leaving the object as it was.
//
// TDesignMenus is the client session's set of design popup menus: one per entity kind, built on first
// use from the configuration and the session's design actions, and rebuilt on the next use after the
// configuration was replaced. UI thread only.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/cells.h"
#include "foundation/text.h"
#include "platform/geometry_types.h"

namespace kx {

class IEntitySession;
class TDesignActionMappers;
class TKxMenuItem;
class TKxPopupMenu;
class TObjMaker;
class TScenarioEntity;

inline constexpr int32_t kDesignMenuKinds = 5;
// How deep menu items may nest below a root; deeper records are damaged ones.
inline constexpr int32_t kMaxDesignMenuDepth = 32;
inline constexpr std::string_view kKeyMenuActionName = "ActionName", kKeyMenuCaption = "Caption",
                                  kKeyMenuIcon = "Icon";
inline constexpr std::string_view kDesignMenuDamaged = "Повреждена запись меню конструктора: %s"_cp;
inline constexpr std::string_view kDesignMenuKindOutOfRange = "Вид меню конструктора %d вне пределов 0..4"_cp;

class TDesignMenuItem {
 public:
  TDesignMenuItem() = default;
  TDesignMenuItem(const TDesignMenuItem&) = delete;
  TDesignMenuItem& operator=(const TDesignMenuItem&) = delete;

  // Copies the three texts and a deep copy of the children.
  void Assign(const TDesignMenuItem& other);
  // Replaces texts and children by the item record at the record's current position.
  void LoadFromRecord(TObjMaker& record);
  void SaveToRecord(TObjMaker& record) const;

  int32_t GetCount() const { return static_cast<int32_t>(children_.size()); }
  TDesignMenuItem& GetItem(int32_t index) const { return *children_.at(static_cast<size_t>(index)); }
  // Appends a new child and answers it.
  TDesignMenuItem& AddItem();
  void Clear() { children_.clear(); }

  std::string ActionName;  // a design action's component name; empty for a group
  std::string Caption;     // replaces the action's caption when set
  std::string Icon;        // image address replacing the action's image when set

 private:
  void Load(TObjMaker& record, int32_t depth);

  std::vector<std::unique_ptr<TDesignMenuItem>> children_;
};

// None for none, else a deep copy.
std::unique_ptr<TDesignMenuItem> CloneDesignMenuItem(const TDesignMenuItem* item);

class TDesignMenuConfig {
 public:
  TDesignMenuConfig() = default;
  TDesignMenuConfig(const TDesignMenuConfig&) = delete;
  TDesignMenuConfig& operator=(const TDesignMenuConfig&) = delete;

  // The root of the kind; none for an absent root or a kind outside 0..4.
  TDesignMenuItem* GetMenu(int32_t kind) const;
  // Replaces the root of the kind (the previous one is freed); a kind outside 0..4 raises.
  void SetMenu(int32_t kind, std::unique_ptr<TDesignMenuItem> item);
  // Each root becomes a deep copy of the other's.
  void Assign(const TDesignMenuConfig& other);
  static std::unique_ptr<TDesignMenuConfig> Clone(const TDesignMenuConfig* config);

  // Every root is replaced by the item read from its field (none for an empty field).
  void LoadFromRecord(TObjMaker& record);
  // The cell is an object container holding the configuration record; none clears every root.
  void LoadFromCell(const TCell* cell);
  void SaveToRecord(TObjMaker& record) const;
  // A new object container holding the configuration record; the caller owns it.
  PCell MakeCell() const;

 private:
  std::array<std::unique_ptr<TDesignMenuItem>, kDesignMenuKinds> roots_;
};

// A configured caption or icon of a menu item bound to an action: every change of the action gives the
// item the action's texts again, so each update puts these back.
struct TDesignMenuOverride {
  TKxMenuItem* Item = nullptr;
  std::string Caption, Icon;
};

class TDesignMenus {
 public:
  // Entity kinds whose design actions can be shown (an action's kinds set covers 0..7).
  static constexpr int32_t kMenuKinds = 8;

  TDesignMenus();
  ~TDesignMenus();
  TDesignMenus(const TDesignMenus&) = delete;
  TDesignMenus& operator=(const TDesignMenus&) = delete;

  // Takes the configuration (none clears it) and marks every built menu for rebuilding.
  void SetDesignMenuConfig(std::unique_ptr<TDesignMenuConfig> config);
  const TDesignMenuConfig* GetConfig() const { return config_.get(); }

  // For the kind of the session's primary selected entity: nothing when that menu is built and the
  // configuration was not replaced since; otherwise a new menu with a blank header item, the configured
  // items (a configured action name no design action has drops the item and its sub-items), then every
  // other design action of that kind in the order of the session's design action list. Answers the
  // menu; none without a primary entity or for a kind outside 0..7.
  TKxPopupMenu* BuildDesignMenu(IEntitySession& session);
  // The header shows the primary entity's design hint (its class name when empty); an item is visible
  // when its action is, when it is a plain item without sub-items that is no separator, or when one of
  // its sub-items is visible.
  void UpdateDesignMenu(IEntitySession& session);
  // The entity becomes primary, the selection keeps both points; design actions, building and updating;
  // then the menu pops up at the screen point.
  void ShowDesignMenu(IEntitySession& session, TDesignActionMappers& mappers, TScenarioEntity& entity,
                      TPoint screenPoint, TPoint controlPoint);

  // The built menu of the kind; none.
  TKxPopupMenu* GetBuiltMenu(int32_t kind) const;
  // How a menu pops up; a test replaces the modal popup.
  std::function<void(TKxPopupMenu& menu, TPoint screenPoint)> PopupProc;

 private:
  struct TBuilt {
    TKxPopupMenu* Menu = nullptr;  // owned
    bool Rebuild = false;
    std::vector<TDesignMenuOverride> Overrides;
  };
  std::unique_ptr<TDesignMenuConfig> config_;
  std::array<TBuilt, kMenuKinds> menus_;
};

}  // namespace kx
