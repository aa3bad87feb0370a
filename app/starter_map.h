#pragma once
// The starter's warehouse and its object map: the class «Склад» (a name and the map attribute Схема of
// the model's map type), one warehouse in a new store, the scheme resource «Элементы схемы склада» (a form
// of the map type holding three element templates: a label, the good's name and a picture by the good's
// В наличии), the goods' list form that the map's choice of a good opens, the list form «Склад» of the
// class holding the map, and the button «Склад» under the desktop's goods grid that opens it.
//
// The templates' data values start at the superclass: the root object's list of goods, then the good's
// attribute, so that a choice of a good runs from the desktop's super-object and a click on an element
// opens the good's own form. Each part is made only where its classes exist (a declaration without
// «Товар» or without the map type gets none of it) and only when it is missing.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dataparts/action_buttons.h"
#include "foundation/text.h"

namespace kx {

class TDesignDesktop;
class TMetaConstructor;

inline constexpr std::string_view kSampleStoreClass = "Склад"_cp;
inline constexpr std::string_view kSampleStoreName = "Наименование"_cp;
inline constexpr std::string_view kSampleStoreScheme = "Схема"_cp;
inline constexpr std::string_view kSampleStoreTitle = "Центральный склад"_cp;
// The list form of the warehouses with the map, and its opener's caption.
inline constexpr std::string_view kStarterStoreFormCaption = "Склад"_cp;
// The scheme resource and its templates' names.
inline constexpr std::string_view kStarterSchemeResourceCaption = "Элементы схемы склада"_cp;
inline constexpr std::string_view kStarterMapLabelTemplate = "Надпись"_cp;
inline constexpr std::string_view kStarterMapNameTemplate = "Наименование товара"_cp;
inline constexpr std::string_view kStarterMapStockTemplate = "Наличие товара"_cp;
// The goods' list form, which the choice of a good opens.
inline constexpr std::string_view kStarterGoodsListCaption = "Товары"_cp;
// The opener stands in the row of buttons under the goods grid, right of «Поставки».
inline constexpr int32_t kStarterMapButtonLeft = 1008, kStarterMapButtonWidth = 100;
inline constexpr std::string_view kStarterNoMapForm = "Форма склада не найдена"_cp;

// The button «Склад» that opens the warehouses' list form with the map; without that form or a client
// session it raises kStarterNoMapForm.
class TStarterMapButton : public TDActionButton {
  KX_CLASS(TStarterMapButton, TDActionButton)

 public:
  using TDActionButton::TDActionButton;
  void CreateControl() override;
  void Execute() override;
};

// TStarterMapButton into the entity class registry (once).
void RegisterStarterMapClasses();

// «Склад» with its name and Схема when it is missing, inside the caller's alteration session (the map
// type made by the type plugins when the declaration has none yet); nothing without the map type.
void AddStarterMapClass(TMetaConstructor& constructor);
// In a designer start of local mode, for a store this making made: the one warehouse (its scheme
// empty), in its own modify session. True when it made it.
bool MakeStarterMapObjects(bool newStore);
// The scheme resource, the goods' list form and the warehouses' form with the map, each when it is
// missing; needs what MakeStarterDesktopForm needs. True when it made one.
bool MakeStarterMapForms();
// The button «Склад» under the goods grid (nothing without the class or its form).
void PlaceStarterMapButton(TDesignDesktop& desktop);
// With the data started: for each warehouse a line "name | element count", then one line an element of
// its stored scheme in the page's order: "template GUID | the bound good's name (empty without one) |
// left, top" (the element's position in 0.1 mm). A scheme that cannot be read gives "name | damaged".
std::vector<std::string> StarterMapLines();

}  // namespace kx
