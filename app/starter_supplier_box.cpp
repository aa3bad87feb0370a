// Above the desktop's goods grid: the goods count of the current good's supplier with the recalculation
// button that brings it up to date, and the search box that moves the goods list to a good by its name.
#include <memory>
#include <string_view>

#include "app/starter_app.h"
#include "app/starter_derived.h"
#include "app/starter_layout.h"
#include "controls/button.h"
#include "controls/containers.h"
#include "dataparts/action_buttons.h"
#include "dataparts/data_fields.h"
#include "dataparts/dp_attr.h"
#include "designer/design_forms.h"
#include "foundation/errors.h"
#include "objmodel/attrs.h"
#include "objmodel/declaration.h"
#include "objmodel/om_addresses.h"
#include "objmodel/om_entities.h"
#include "objmodel/types.h"
#include "platform/scope_exit.h"
#include "plugins/object_search.h"
#include "plugins/recalc_button.h"
#include "scenario/data_source.h"

namespace kx {
namespace {

// In a row over the grid, right of the welcome label; the captions stand above the fields.
constexpr int32_t kBoxTop = 56, kBoxFieldHeight = 20;
constexpr int32_t kCountLeft = kSampleGridLeft + 40, kCountWidth = 120;
constexpr int32_t kRecalcLeft = kCountLeft + kCountWidth + 10, kRecalcWidth = 110;
constexpr int32_t kSearchLeft = kRecalcLeft + kRecalcWidth + 30, kSearchWidth = 220;

}  // namespace

void PlaceStarterSupplierBox(TDesignDesktop& desktop) {
  const TType* goodsType = StarterType(kSampleGoodsClass);
  const TType* supplierType = StarterType(kSampleSupplierClass);
  TCustomDataSource* goods = StarterDesktopSource(desktop, kSampleGoodsSourceName);
  if (!goodsType || !supplierType || !goods) return;
  const TAttr* goodsSupplier = goodsType->FindAttrByName(kSampleGoodsSupplier);
  const TAttr* count = supplierType->FindAttrByName(kSampleSupplierGoodsCount);
  const TAttr* name = goodsType->FindAttrByName(kSampleGoodsName);
  if (goodsSupplier && count) {
    // The current good's supplier's count, read through the good's reference as the grid's supplier
    // column reads the name.
    auto countAddr = [&] {
      auto address = std::make_unique<TOMAttrAddr>(goodsType->IDT, count->IDA, 0);
      address->Path.push_back({goodsSupplier->IDA, 0});
      return address;
    };
    auto part = std::make_unique<TDPAttr>(nullptr);
    part->SetAttrAddr(countAddr());
    TEditableDataFieldCustom* field = PlaceSampleField(desktop, *goods, TDEditField::StaticClass(), std::move(part),
                                                       {kCountLeft, kBoxTop, kCountWidth, kBoxFieldHeight});
    SetSampleCaption(*field, kStarterGoodsCountCaption);
    // «Пересчет»: that count recalculated on the server, at the current good's supplier.
    auto* button = new TRecalcButton(&desktop);
    auto freeButton = ScopeExit([&] { button->Free(); });
    button->SetParentEntity(&desktop);
    button->SetSession(desktop.GetSession());
    button->SetDataSource(goods);
    auto options = std::make_unique<TRecalcOptions>();
    auto option = std::make_unique<TRecalcOption>();
    option->Kind = 1;
    option->DSIndex = goods->GetDirectoryIndex();
    option->SetAttrAddr(countAddr());
    options->Add(std::move(option));
    button->SetOptions(std::move(options));
    button->BuildControl();
    if (TKxButton* control = button->Button()) {
      // The picture scaled into the button's height, as the row's buttons show theirs: at its own size it
      // would make the button as tall as the picture, over the grid.
      control->Image().SetStyle(control->Image().Style() | isStretch | isProportional);
      control->Image().ModifiedParts |= mpStyle;
      control->SetBounds(kRecalcLeft, kBoxTop + kBoxFieldHeight - kActionButtonHeight, kRecalcWidth, kActionButtonHeight);
    }
    button->ShowControl();
    freeButton.Dismiss();
  }
  if (name) {
    // «Поиск по "Наименование"»: a name (or a part of it with "*") typed and Enter move the goods list.
    auto part = std::make_unique<TDPSearch>(nullptr);
    part->SetAttrAddr(std::make_unique<TOMAttrAddr>(goodsType->IDT, name->IDA, 0));
    PlaceSampleField(desktop, *goods, TDEditField::StaticClass(), std::move(part),
                     {kSearchLeft, kBoxTop, kSearchWidth, kBoxFieldHeight});
  }
}

}  // namespace kx
