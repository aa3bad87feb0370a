#pragma once
// The sorting panels: a sorting is a named, optionally unique ordering of a relation's list end by a key
// route, optionally restricted by a logic filter route and by one element of a multi-element relation;
// the model keeps it as a sorting attribute of the list's class (construction/sorting.h).
//
//   TOMSortingsPanel     "Сортировки": the sortings of one list attribute, with add (a host dialog over
//                        a new TOMSortingPropPanel), delete (at once, no question) and change.
//   TOMSortingPropPanel  "Сортировка": name, base attribute, key and filter routes (picked in the route
//                        picker from the sorting's route trees), key uniqueness and, for a relation of
//                        more than one element, the element the sorting filters by. Routes are set on
//                        the sorting object at once; the model changes only when the panel applies.
//
// Both change the model inside one level of the outward model's update, cancelled on an error, which
// then passes on. The panels own the addresses handed to them. User-interface thread only; the global
// metadata constructor must be published and the outward object model open.
#include <cstdint>
#include <memory>
#include <string_view>

#include "controls/prop_panel.h"
#include "foundation/text.h"

namespace kx {

class TKxCheckBox;
class TKxComboBox;
class TKxData;
class TKxEdit;
class TOMAttrAddr;
class TSorting;

inline constexpr std::string_view kSortingsCaption = "Сортировки"_cp;
inline constexpr std::string_view kSortingCaption = "Сортировка"_cp;
inline constexpr std::string_view kSortingCreateCaption = "Создание сортировки"_cp;
inline constexpr std::string_view kOwnClassAttrsOnly = "Допустимы только атрибуты собственного класса"_cp;
inline constexpr std::string_view kNoRelationFilter = "[ Без фильтрации ]"_cp;
// How deep the route trees of the key and the filter reach when a picker shows them.
inline constexpr int32_t kSortingRouteDepth = 2;

class TOMSortingsPanel : public TKxListPropPanel {
  KX_CLASS(TOMSortingsPanel, TKxListPropPanel)

 public:
  enum TSortingAction { saAdd, saDelete, saChange, saCount };

  explicit TOMSortingsPanel(platform::TComponent* owner);
  ~TOMSortingsPanel() override;

  // The list attribute whose sortings are shown (taken over).
  void SetAttrAddr(std::unique_ptr<TOMAttrAddr> address);
  const TOMAttrAddr* GetAttrAddr() const { return attr_.get(); }
  // Fills the list and updates the actions.
  void LoadValues() override;
  // One item per live sorting attribute of the list attribute's class that sorts this list.
  void Fill();
  void UpdateActions();

  void AddSorting();
  void DeleteSorting();
  void ChangeSorting();
  TKxAction* Action(TSortingAction which) const { return actions_[which]; }

 private:
  std::unique_ptr<TOMAttrAddr> attr_;
  TKxAction* actions_[saCount] = {};
};

class TOMSortingPropPanel : public TKxPropPanelCustom {
  KX_CLASS(TOMSortingPropPanel, TKxPropPanelCustom)

 public:
  explicit TOMSortingPropPanel(platform::TComponent* owner);
  ~TOMSortingPropPanel() override;

  // Setters take the address over; each may be none.
  void SetSortingAddr(std::unique_ptr<TOMAttrAddr> address);
  void SetBaseAttrAddr(std::unique_ptr<TOMAttrAddr> address);
  void SetKeyDefault(std::unique_ptr<TOMAttrAddr> address);
  void SetFilterDefault(std::unique_ptr<TOMAttrAddr> address);

  // The sorting of the sorting attribute when one is set, else a new one over the base attribute; made
  // on first need and kept.
  TSorting& EnsureSorting();
  TSorting* Sorting() const { return sorting_.get(); }

  // Takes the defaults as routes, then shows the sorting. A default with a path step raises
  // kOwnClassAttrsOnly.
  void LoadValues() override;
  // Stores name, uniqueness and (when shown) the relation filter, then applies the sorting.
  void ApplyChanges() override;
  // Opens the route picker for the key or the filter; after OK the route is the sorting's.
  void PickKey();
  void PickFilter();
  // The texts of the two routes, from the base attribute's value class.
  void ShowRoutes();

  TKxEdit* NameEdit() const { return name_; }
  TKxData* BaseEdit() const { return base_; }
  TKxData* KeyEdit() const { return key_; }
  TKxData* FilterEdit() const { return filter_; }
  TKxCheckBox* UniqueCheck() const { return unique_; }
  TKxComboBox* RelationFilterCombo() const { return relationFilter_; }
  bool RelationFilterShown() const;

 private:
  void RouteFromDefault(const TOMAttrAddr& address, bool key);
  void PickRoute(bool key, TKxData* anchor);
  int32_t ElementClassIDT();

  std::unique_ptr<TOMAttrAddr> sortingAddr_, baseAddr_, keyDefault_, filterDefault_;
  std::unique_ptr<TSorting> sorting_;
  TKxEdit* name_ = nullptr;
  TKxData* base_ = nullptr;
  TKxData* key_ = nullptr;
  TKxData* filter_ = nullptr;
  TKxCheckBox* unique_ = nullptr;
  TKxComboBox* relationFilter_ = nullptr;
};

}  // namespace kx
