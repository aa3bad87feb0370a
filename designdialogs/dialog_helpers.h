#pragma once
// Small helpers the design dialogs' sources share: one definition each, so that those sources compile
// together in batches. Each source takes the names it uses with a using-declaration.
#include <initializer_list>
#include <memory>
#include <string>

#include "construction/source_scaners.h"
#include "controls/form_builder.h"
#include "controls/kx_tree.h"
#include "controls/skins.h"
#include "objmodel/meta_constructor.h"
#include "objmodel/om_addresses.h"
#include "objmodel/types.h"
#include "scenario/entity_addresses.h"

namespace kx::design_dialogs {

// The model the design dialogs read and change: the data-source scanners' constructor.
inline TMetaConstructor& Constructor() { return SourceManagerConstructor(); }

// A type of the model by its identifier; none.
inline TType* TypeOf(int32_t idt) { return Constructor().GetTypes().GetType(idt); }

// Shows or hides a control with the caption label of its row.
inline void SetRowVisible(TKxCustomPanel* control, bool visible) {
  control->SetVisible(visible);
  if (TKxImagePanel* label = GetCaptionLabel(control)) label->SetVisible(visible);
}

// Gives the caption labels to the left of these controls one width: captions of a few words then wrap
// at most once instead of one word a line in the builder's 100 pixels, and the column stays straight.
inline void SetCaptionColumnWidth(std::initializer_list<TKxCustomPanel*> controls, int32_t width) {
  for (TKxCustomPanel* control : controls)
    if (TKxImagePanel* label = control ? GetCaptionLabel(control) : nullptr) {
      label->SetLayoutWidth(width);
      label->SetWidthSizing(kSizingFixed);  // the control beside it gives way in a narrow page
    }
}

// An owned copy of an attribute address; none for none.
inline std::unique_ptr<TOMAttrAddr> CopyOf(const TOMAttrAddr* address) {
  return address ? std::make_unique<TOMAttrAddr>(*address) : nullptr;
}

// The entity's picture and caption in one column of a tree row; an empty cell for none.
inline void ShowInColumn(TKxTreeItem& item, int32_t column, const TObject* entity) {
  TKxItemValue& value = item.GetItemValue(column);
  value.Image(0).SetImage(entity ? GetEntityIcon(entity) : nullptr);
  value.Text().SetText(entity ? GetEntityCaption(entity) : std::string());
}

// The attribute address a tree item carries; none.
inline const TOMAttrAddr* ItemAddr(TKxCustomTreeItem* item) {
  return item ? dynamic_cast<const TOMAttrAddr*>(GetControlEntityAddr(item)) : nullptr;
}

// Paints with a skin for the life of the object.
struct TSkinPaint {
  TCustomSkin& skin;
  TSkinPaint(TCustomSkin& s, platform::TCanvas& c) : skin(s) { skin.BeginPaint(c); }
  ~TSkinPaint() { skin.EndPaint(); }
};

}  // namespace kx::design_dialogs
