#pragma once
// What the starter's form layouts share (app/ only): placing a field or a grid column over a data
// source while a form is built in the layout session (MakeStarterLayoutSession), and the address that
// shows a good's supplier by its name.
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace kx {

class TClassInfo;
class TCustomDataPart;
class TCustomDataSource;
class TDActionButton;
class TDesignDesktop;
class TScenarioEntity;
class TDGrid;
class TDGridColumn;
class TEditableDataFieldCustom;
class TOMAttrAddr;
class TOMFormAddr;
class TType;

namespace platform {
class TControl;
}

// The desktop's goods grid, right of the fields; the buttons over the goods stand in a row under it.
inline constexpr int32_t kSampleGridLeft = 360, kSampleGridTop = 84, kSampleGridWidth = 820, kSampleGridHeight = 260;

struct TSampleBounds {
  int32_t Left, Top, Width, Height;
};

// A field of the kind under `parent` over the data source with its data part, at `bounds`, shown; raises
// when the kind is no data field.
TEditableDataFieldCustom* PlaceSampleField(TScenarioEntity& parent, TCustomDataSource& source, const TClassInfo& kind,
                                           std::unique_ptr<TCustomDataPart> part, const TSampleBounds& bounds);
// The field's caption label says `caption` instead of its part's own text (a formula, a variable, a path).
void SetSampleCaption(TEditableDataFieldCustom& field, std::string_view caption);
// A column of the kind in the grid showing the attribute at `address` of the data source, `width` wide;
// none when the kind is no grid column.
TDGridColumn* AddSampleGridColumn(TDGrid& grid, TCustomDataSource& source, const TClassInfo& kind,
                                  std::unique_ptr<TOMAttrAddr> address, int32_t width);
// Поставщик.Наименование from the goods class: the supplier's name through the reference (a selection on
// it sets the reference Поставщик). None when either attribute is missing.
std::unique_ptr<TOMAttrAddr> SampleSupplierNameAddr(const TType& goodsType);
// An object form of the class captioned `caption`: a text field for each named attribute, one under the
// other, and OK, Cancel and Apply under them. Nothing when the class has an object form; true when made.
bool MakeStarterTextObjectForm(const TType& type, std::string_view caption, const std::vector<std::string_view>& attrs);
// A list form of the class captioned `caption`: the grid a new list form gets, filling the form, with a
// text column for each named attribute. Nothing when the class has a list form; true when made.
struct TStarterGridColumn {
  std::string_view Attr;
  int32_t Width;
};
bool MakeStarterGridListForm(const TType& type, std::string_view caption, const std::vector<TStarterGridColumn>& columns);
// Opens the form at `address` in the running client session, anchored at `invoking`, or brings it to the
// front when it is open; raises `missing` without an address or a client session. A design form's data
// sources then fetch their first selections.
void OpenStarterForm(TScenarioEntity& opener, std::unique_ptr<TOMFormAddr> address, platform::TControl* invoking,
                     std::string_view missing);

// The class of the model named `name`; none without a model or such a class.
const TType* StarterType(std::string_view name);
// The desktop's own data source named `name`; none.
TCustomDataSource* StarterDesktopSource(TDesignDesktop& desktop, std::string_view name);

// Puts the button, made with the desktop as its owner, on the desktop in the row under the goods grid at
// `left`, `width` wide, and shows it; a failure frees the button and passes on.
void PlaceStarterRowButton(TDesignDesktop& desktop, TDActionButton* button, int32_t left, int32_t width);

}  // namespace kx
