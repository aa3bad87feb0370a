#pragma once
// What the scenario runtime, the form data parts and the reports use of the object-model design dialogs:
// property pages, selectors and dialogs of the design-dialog library. That library sits above them all;
// at its start-up it installs its implementation of IDesignDialogs (InstallDesignDialogs) and removes it
// at its end. Until then DesignDialogs() answers none and what needs a dialog is absent: callers test for
// it (a page list leaves the page out, a design command is not offered), nothing is faked. The library
// grows face by face: a face it does not have yet is answered as absent in the same way (a factory or a
// page class answers none, and Offers answers false for a dialog), and callers treat that as they treat
// no dialogs at all (DesignDialogOffered tests both at once).
//
// Ownership: every control or panel a factory makes is owned by the owner component it is given; the
// face objects returned as unique_ptr are the caller's and only steer that control. Addresses handed
// back are new objects the caller owns; none means "no choice" (the dialog was cancelled).
// User-interface thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/component.h"
#include "platform/kx_object.h"

namespace kx {

class TCustomDataSource;
class TDSList;
class TFormLoadOptions;
class TKxImage;
class TKxPropPanelCustom;
class TOMAttrAddr;
class TOMFormAddr;
class TOMTypeAddr;
class TOMAddr;

namespace platform {
class TBasicAction;
class TControl;
class TWinControl;
}  // namespace platform

// Combo box of data sources (TDSSelectCombo).
class IDSSelectCombo {
 public:
  virtual ~IDSSelectCombo() = default;
  virtual platform::TWinControl& Control() = 0;
  // Fills the combo with the list (not owned; it must outlive the combo's use).
  virtual void SetDSList(TDSList* list) = 0;
  virtual void SelectDataSource(TCustomDataSource* source) = 0;
  // The chosen data source; none.
  virtual TCustomDataSource* GetDataSource() const = 0;
  std::function<void()> OnChange;
};

// Tree filled with a data-source list (TDSListTree).
class IDSListTree {
 public:
  virtual ~IDSListTree() = default;
  virtual platform::TWinControl& Control() = 0;
  virtual void SetDSList(TDSList* list) = 0;
  virtual TCustomDataSource* GetSelected() const = 0;
  // Selects the data source's item (none clears the selection).
  virtual void SelectDataSource(TCustomDataSource* source) = 0;
  // Run by a double click or Enter on a data source.
  std::function<void()> OnDefaultAction;
  // Run after every change of the selected item.
  std::function<void()> OnSelectionChange;
};

// Combo box of the forms of a class (TFormSelectCombo).
class IFormSelectCombo {
 public:
  virtual ~IFormSelectCombo() = default;
  virtual platform::TWinControl& Control() = 0;
  virtual void SetClass(const TOMTypeAddr* classAddr) = 0;
  // Offers only the forms of that form type (a TFormType code; 0, the default, offers every type).
  virtual void SetTypeFilter(uint8_t formType) = 0;
  virtual void SelectForm(const TOMFormAddr* form) = 0;
  // A copy of the selected form's address; none.
  virtual std::unique_ptr<TOMFormAddr> GetSelectedForm() const = 0;
  // The picker's "Просмотреть форму" action, offered to the host for its own menus (owned by the
  // picker); none when the picker has none.
  virtual platform::TBasicAction* ViewFormAction() { return nullptr; }
  std::function<void()> OnChange;
};

// Page of form-load options per class, editing the options in place (TFormLoadOptPanel).
class IFormLoadOptPanel {
 public:
  virtual ~IFormLoadOptPanel() = default;
  virtual TKxPropPanelCustom& Panel() = 0;
  // The edited options (not owned) and the mode byte (2, 3 or 4) choosing the form kinds offered.
  virtual void SetOptions(TFormLoadOptions* options, uint8_t mode) = 0;
  virtual void ReloadPanelValues() = 0;
};

// Formula text editor with a data source for inserting attributes and variables (TFormulaTextPanel).
class IFormulaTextPanel {
 public:
  virtual ~IFormulaTextPanel() = default;
  virtual TKxPropPanelCustom& Panel() = 0;
  virtual void SetDataSource(TCustomDataSource* source) = 0;
  virtual std::string GetText() const = 0;
  virtual void SetText(std::string_view text) = 0;
};

// A list of controls or report items edited together (TControlList); the items are not owned.
struct TControlList {
  std::vector<TObject*> Items;
};

// Visual property editor and its selectors (TKxVisualEditor, TFontSelector, TTextAlignSelector,
// TTextBorderSelector, TTextSelector, TColorSelector), bound to a control list.
class IVisualEditor {
 public:
  virtual ~IVisualEditor() = default;
  virtual platform::TWinControl& Control() = 0;
  // Binds the editor or selector to a copy of the list (the list may be the caller's temporary) and
  // loads it from the list's first control; binding again reloads. Nothing is written to the controls.
  virtual void SetControls(const TControlList& controls) = 0;
};

// The selector made by CreateVisualSelector; its mode byte is the group it edits (1 "Фон": the
// background colour for Color; 3 "Подпись" for the text selectors).
enum class TVisualSelectorKind : uint8_t { Font, TextAlign, TextBorder, Text, Color };

// Shows and takes an image (TKxImageSelector).
class IImageSelector {
 public:
  virtual ~IImageSelector() = default;
  virtual platform::TWinControl& Control() = 0;
  // The image shown (not owned); none clears it.
  virtual void SetImage(const TKxImage* image) = 0;
  // A copy of the image taken; none.
  virtual std::unique_ptr<TKxImage> TakeImage() const = 0;
  std::function<void()> OnChange;
};

// What "Создание формы" asks for.
struct TFormCreateRequest {
  const TOMTypeAddr* ClassAddr = nullptr;  // the class the form is made for
  uint8_t FormType = 1;                    // 1 data, 5 constructor, 2 report, 3 desktop, 4 constructor desktop
  bool TypeChangeable = true;              // whether the user may change the form type
  uint8_t View = 1;                        // 1 object, 2 list
  platform::TControl* Anchor = nullptr;    // the dialog opens at it; none: where dialogs open by default
};

// What "Выбор сущности" shows.
struct TSelectEntityRequest {
  const TOMTypeAddr* RootAddr = nullptr;     // the class at the tree's root
  std::vector<const TOMAttrAddr*> Extra;     // extra entries (attribute addresses)
  uint32_t FilterFlags = 0;                  // the tree manager's filter flags
};

// An attribute with its output functional (TSelectAttrAndFuncDialog).
struct TAttrAndFunc {
  std::unique_ptr<TOMAttrAddr> Attr;
  int32_t FuncIndex = 0;
};

// The dialogs and panels below whose answer cannot say "absent" by itself.
enum class TDesignDialog : uint8_t {
  FormList,      // ShowFormList
  CreateForm,    // CreateForm
  SelectEntity,  // SelectEntity
  SelectAddress, // SelectAddress
  AttrAndFunc,   // SelectAttrAndFunc
  AttrProps,     // ShowAttrProps
  BitmapFile,    // WriteBitmapFile
  VisualEditor,  // CreateVisualEditor (its design command is offered only with the editor)
};

class IDesignDialogs {
 public:
  virtual ~IDesignDialogs() = default;

  // Whether the dialog is offered; a dialog not offered must not be called (its design command is left
  // out).
  virtual bool Offers(TDesignDialog dialog) const = 0;

  // ---- property pages (classes derived from TSEPropPanel, made by the page hosts); none when absent
  // The data-source page of an entity (TSEDSPropPanel).
  virtual const TClassInfo* DSPropPanelClass() const = 0;
  // The data-part page of an editable data field (TSEDataPartPropPanel).
  virtual const TClassInfo* DataPartPropPanelClass() const = 0;

  // ---- selectors (controls owned by the owner); each factory answers none when the face is absent
  virtual std::unique_ptr<IDSSelectCombo> CreateDSSelectCombo(platform::TComponent* owner) = 0;
  virtual std::unique_ptr<IDSListTree> CreateDSListTree(platform::TComponent* owner) = 0;
  virtual std::unique_ptr<IFormSelectCombo> CreateFormSelectCombo(platform::TComponent* owner) = 0;
  virtual std::unique_ptr<IFormLoadOptPanel> CreateFormLoadOptPanel(platform::TComponent* owner) = 0;
  virtual std::unique_ptr<IFormulaTextPanel> CreateFormulaTextPanel(platform::TComponent* owner) = 0;
  virtual std::unique_ptr<IVisualEditor> CreateVisualEditor(platform::TComponent* owner) = 0;
  virtual std::unique_ptr<IVisualEditor> CreateVisualSelector(platform::TComponent* owner, TVisualSelectorKind kind,
                                                              uint8_t mode) = 0;
  virtual std::unique_ptr<IImageSelector> CreateImageSelector(platform::TComponent* owner) = 0;
  // The list of the forms of a class in a non-modal property host dialog (TOMFormListPanel) with the
  // title, owned by the owner and anchored at the control (either may be none).
  virtual void ShowFormList(const TOMTypeAddr& classAddr, std::string_view title, platform::TComponent* owner,
                            platform::TControl* anchor) = 0;

  // ---- dialogs
  // Modal "Создание формы": the new form's address; none when cancelled.
  virtual std::unique_ptr<TOMFormAddr> CreateForm(const TFormCreateRequest& request) = 0;
  // Modal "Выбор сущности": the chosen address; none when cancelled.
  virtual std::unique_ptr<TOMAddr> SelectEntity(const TSelectEntityRequest& request) = 0;
  // Modal "Выбор" over the addresses (not owned) with the caption: a copy of the chosen one; none.
  virtual std::unique_ptr<TOMAddr> SelectAddress(std::string_view caption,
                                                  const std::vector<const TOMAddr*>& addresses) = 0;
  // An attribute of the class with its output functional, starting from the current choice; an empty
  // attribute when cancelled. `extraFlags` are tree filter flags added to the dialog's own (the tree
  // managers' flags: 0x40 back relations, 0x400 expanding single references, 0x4000 expanding back
  // relations, ...); 0 keeps the dialog's own set.
  virtual TAttrAndFunc SelectAttrAndFunc(const TOMTypeAddr* classAddr, const TAttrAndFunc& current,
                                         uint32_t extraFlags = 0) = 0;
  // The properties of the attribute, non-modal within the desktop, anchored at the control (may be none).
  virtual void ShowAttrProps(const TOMAttrAddr& attr, platform::TControl* anchor) = 0;

  // ---- files
  // The image stretched over a white bitmap of the size, saved as a Windows bitmap under the name;
  // saving errors pass on.
  virtual void WriteBitmapFile(const TKxImage& image, std::string_view fileName, int32_t width, int32_t height) = 0;
};

// Installs the design dialogs (not owned); none removes them.
void InstallDesignDialogs(IDesignDialogs* dialogs);
// The installed dialogs; none before the design-dialog library started.
IDesignDialogs* DesignDialogs();
// Dialogs are installed and offer that dialog.
bool DesignDialogOffered(TDesignDialog dialog);

// The page classes when the dialogs are installed, none otherwise: page lists add them only then.
const TClassInfo* SEDSPropPanelClass();
const TClassInfo* SEDataPartPropPanelClass();

}  // namespace kx
