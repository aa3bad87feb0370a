#pragma once
// The property dialog of an element template (TDMapAttrPropsDialog, "Свойства атрибута: <name>"): a
// tree page dialog with one page for each property of the template that has a page class, each page
// working on a copy of its property. OK first lets every page store its controls into its copy, then
// gives each copy's values to the template's property and runs the template's ApplyProperties.
//
// Pages (base TDMapAttrPropCustomPanel, caption the property's caption, else its kind caption,
// "[Свойство пустое]" without a property):
//   picture     an image selector of the design dialogs on a light grey ground (the picture is only
//               shown while the design dialogs are not started)
//   text        an editable memo
//   flag        a check box without caption
//   data value  the attribute with its output functional, the edited reference and, for a reference, the
//               choice options ("TSettingDialog") and the form options ("TForms")
// The visual property has no page. UI thread only.
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "controls/tree_page_dialog.h"
#include "foundation/text.h"
#include "reports/dmap_templates.h"

namespace kx {

class TKxCheckBox;
class TKxData;
class TKxMemo;
class IImageSelector;

inline constexpr std::string_view kAttrPropsCaption = "Свойства атрибута: "_cp;
inline constexpr std::string_view kEmptyPropertyCaption = "[Свойство пустое]"_cp;
inline constexpr std::string_view kNoFunctional = "[Функционал не задан]"_cp;
inline constexpr std::string_view kDMapSettingButton = "Настройка выбора объекта"_cp;
inline constexpr std::string_view kDMapFormsButton = "Настройка форм"_cp;
inline constexpr std::string_view kDMapFormsDialogName = "TForms";
// Filter flags of the attribute chooser (added to the tree manager's own) and of the reference chooser.
inline constexpr uint32_t kDMapAttrFilterExtra = 0x4440, kDMapEditFilter = 0x0011A3A0;

class TDMapAttrPropCustomPanel : public TKxPropPanelCustom {
  KX_CLASS(TDMapAttrPropCustomPanel, TKxPropPanelCustom)
 public:
  explicit TDMapAttrPropCustomPanel(platform::TComponent* owner);
  ~TDMapAttrPropCustomPanel() override;
  // Takes the copy over; the caption follows it.
  void SetProperty(std::unique_ptr<TDMapAttrProperty> copy);
  TDMapAttrProperty* Property() const { return property_.get(); }

 private:
  std::unique_ptr<TDMapAttrProperty> property_;
};

class TDMapAttrPropPicturePanel : public TDMapAttrPropCustomPanel {
  KX_CLASS(TDMapAttrPropPicturePanel, TDMapAttrPropCustomPanel)
 public:
  explicit TDMapAttrPropPicturePanel(platform::TComponent* owner);
  ~TDMapAttrPropPicturePanel() override;
  void LoadValues() override;
  void ApplyChanges() override;
  IImageSelector* Selector() const { return selector_.get(); }

 private:
  std::unique_ptr<IImageSelector> selector_;
};

class TDMapAttrPropTextPanel : public TDMapAttrPropCustomPanel {
  KX_CLASS(TDMapAttrPropTextPanel, TDMapAttrPropCustomPanel)
 public:
  explicit TDMapAttrPropTextPanel(platform::TComponent* owner);
  void LoadValues() override;
  void ApplyChanges() override;
  TKxMemo* Memo() const { return memo_; }

 private:
  TKxMemo* memo_ = nullptr;
};

class TDMapAttrPropFlagPanel : public TDMapAttrPropCustomPanel {
  KX_CLASS(TDMapAttrPropFlagPanel, TDMapAttrPropCustomPanel)
 public:
  explicit TDMapAttrPropFlagPanel(platform::TComponent* owner);
  void LoadValues() override;
  void ApplyChanges() override;
  TKxCheckBox* Box() const { return box_; }

 private:
  TKxCheckBox* box_ = nullptr;
};

class TDMapAttrPropDataValuePanel : public TDMapAttrPropCustomPanel {
  KX_CLASS(TDMapAttrPropDataValuePanel, TDMapAttrPropCustomPanel)
 public:
  explicit TDMapAttrPropDataValuePanel(platform::TComponent* owner);
  void LoadValues() override;
  // The choices are made on the copy as they happen; nothing more to store.
  void ApplyChanges() override {}
  TDMapAttrDataValueProperty* Value() const;
  // The attribute with its functional, rooted at the superclass type: "Addr", "Func", the derived
  // "Edit" and its default choice options (none when no attribute is set).
  void ChooseAttr();
  // The reference chooser rooted at the superclass type: "Edit".
  void ChooseEdit();
  // Only with "Edit": the choice options in "TSettingDialog" (defaults made first).
  void EditSetting();
  // Only with "Edit": the form options for the reference's target class in "TForms" (made first).
  void EditForms();
  TKxData* AttrEdit() const { return attr_; }
  TKxData* EditRefEdit() const { return edit_; }
  TKxImagePanel* FunctionLabel() const { return function_; }
  TKxButton* SettingButton() const { return setting_; }
  TKxButton* FormsButton() const { return forms_; }
  // The superclass type's IDT (the declaration's unless a test installs its own).
  static std::function<int32_t()>& SuperclassIDT();

 private:
  void ShowValues();
  TKxData* attr_ = nullptr;
  TKxImagePanel* function_ = nullptr;
  TKxData* edit_ = nullptr;
  TKxButton* setting_ = nullptr;
  TKxButton* forms_ = nullptr;
};

// The page class of a property; none for the visual property (and any other without a page).
const TClassInfo* PagePanelClassOf(const TDMapAttrProperty& property);

class TDMapAttrPropsDialog : public TKxTreePageDialog {
  KX_CLASS(TDMapAttrPropsDialog, TKxTreePageDialog)
 public:
  explicit TDMapAttrPropsDialog(platform::TComponent* owner);
  // The caption and one page for each property with a page class; answers the number of pages.
  int32_t SetTemplate(TCustomDMapAttr* element);
  // The pages store their controls, then the template's properties take the copies' values and the
  // template applies them.
  void Apply() override;
  int32_t PageCount() const { return static_cast<int32_t>(pages_.size()); }
  TDMapAttrPropCustomPanel* Page(int32_t index) const { return pages_.at(static_cast<size_t>(index)).Page; }

 private:
  struct TPagePair {
    TDMapAttrProperty* Property;
    TDMapAttrPropCustomPanel* Page;
  };
  TCustomDMapAttr* element_ = nullptr;
  std::vector<TPagePair> pages_;
};

// The dialog for the template: false without pages (nothing shown) or on Cancel.
bool RunTemplatePropsDialog(TCustomDMapAttr& element);

}  // namespace kx
