#pragma once
// The starter's data tree of the goods by their groups: the class «Группа товаров» (a name and the
// reference Родитель to a group above, whose other end is the list Подгруппы) and «Товар»'s reference
// Группа (the group's list Товары), a few groups with sub-groups and the sample goods in them, the
// group's object form, and a data tree on the desktop right of the photo: the top groups, recursive by
// Родитель, the goods of each group under it, with the name and the price in two columns. The tree has
// data sources of its own (the groups, and the goods linked to the current group), so the goods grid
// keeps its whole list while the tree moves.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/text.h"

namespace kx {

class TDesignDesktop;
class TMetaConstructor;

inline constexpr std::string_view kSampleGroupClass = "Группа товаров"_cp;
inline constexpr std::string_view kSampleGroupName = "Наименование"_cp;
inline constexpr std::string_view kSampleGroupParent = "Родитель"_cp;
inline constexpr std::string_view kSampleGroupSubgroups = "Подгруппы"_cp;
inline constexpr std::string_view kSampleGroupGoods = "Товары"_cp;
inline constexpr std::string_view kSampleGoodsGroup = "Группа"_cp;
inline constexpr std::string_view kStarterGroupFormCaption = "Группа товаров"_cp;
// The tree's data sources on the desktop (their names are the captions of their Create commands).
inline constexpr std::string_view kStarterTreeGroupsSource = "Группа товаров"_cp;
inline constexpr std::string_view kStarterTreeGoodsSource = "Товар"_cp;
// The tree's place on the desktop: right of the photo, under the goods grid's buttons, ending above the
// bottom of a 768-pixel screen's desktop.
inline constexpr int32_t kStarterTreeLeft = 620, kStarterTreeTop = 392, kStarterTreeWidth = 560,
                         kStarterTreeHeight = 310;

// «Группа товаров» and «Товар»'s Группа, inside the caller's alteration session; what exists is left as
// it is; nothing without «Товар».
void AddStarterTreeClasses(TMetaConstructor& constructor);
// In a designer start of local mode on a store this making made: the sample's groups and the first
// goods put in them. True when it made them.
bool MakeStarterTreeObjects(bool newStore);
// The object form of «Группа товаров» when the class has none (needs what MakeStarterClassForms needs).
bool MakeStarterTreeForms();
// The data tree on the desktop being built (its session from MakeStarterLayoutSession); nothing without
// the classes.
void PlaceStarterTree(TDesignDesktop& desktop);
// With the data started: one line a live group, "name | parent's name" (empty without a parent), in the
// order they were made, then one a good with a group, "name > group's name" (the walk reads them).
std::vector<std::string> StarterTreeLines();

}  // namespace kx
