/*
 * Puts the library's concrete dialogs, panels and selectors behind the abstract design-dialog
 * interface, so that callers need only that interface. An embedded control is built for the
 * caller's owner and wrapped in a thin face: calls go down through the face's raw pointer, and
 * change events come back up through handlers that first check a shared flag. A modal dialog is
 * built, preset and executed within one call, and its result is copied or moved out before the
 * dialog is freed; a cancel gives null or an empty answer. The form list differs, as its window
 * outlives the call that opens it. The start procedure installs the one static implementation, and
 * the end procedure withdraws it.
 */
#include "designdialogs/designdialogs_library.h"

#include "controls/dialogs.h"
#include "controls/kx_action.h"
#include "designdialogs/attr_dialogs.h"
#include "designdialogs/class_forms.h"
#include "designdialogs/ds_entity_page.h"
#include "designdialogs/ds_links.h"
#include "designdialogs/entity_prop_dialog.h"
#include "designdialogs/form_pickers.h"
#include "designdialogs/formula_text.h"
#include "designdialogs/image_browser.h"
#include "designdialogs/schemes_dialog.h"
#include "designdialogs/image_selector.h"
#include "designdialogs/om_pickers.h"
#include "designdialogs/scheme_actions.h"
#include "designdialogs/visual_editor.h"
#include "designdialogs/visual_selectors.h"
#include "foundation/errors.h"
#include "foundation/startup.h"
#include "objmodel/om_entities.h"
#include "scenario/client_application.h"
#include "scenario/main_form.h"
#include "scenario/transport.h"  // completes the application's connection type
#include "scenario/design_dialogs.h"
#include "scenario/form_load_options.h"
#include "values/picture_files.h"

namespace kx {
namespace {

// Where the library's dialogs go: the client application's desktop, else the main window.
platform::TWinControl* DialogsParent() {
  TClientApplication* app = ClientApplication();
  // A client application that has no desktop falls through to the main form instead of giving no
  // parent.
  if (app && app->GetDesktop()) return app->GetDesktop();
  // The result is null when there is no application object, so the parent handed to a dialog may
  // be null.
  return platform::Application ? platform::Application->MainForm() : nullptr;
}

// Frees a modal dialog when the call ends, also when showing it raises.
template <class T>
struct TModalCall {
  // Built without an owner, so the destructor below is what frees it. Anything taken from the
  // dialog must be copied or moved out while this object still lives.
  T* dialog = new T(nullptr);
  TModalCall() { dialog->SetParent(DialogsParent()); }
  ~TModalCall() { dialog->Free(); }
};

class TFormSelectComboFace : public IFormSelectCombo {
 public:
  // The combo belongs to its owner and may outlive the face (or go first): the face tells the combo's
  // handler that it is gone through a shared mark, never by touching the combo.
  explicit TFormSelectComboFace(platform::TComponent* owner) : combo_(new TFormSelectCombo(owner)) {
    // The flag is captured by value as a shared pointer, so it stays readable after the face is
    // gone. It must be tested before OnChange, because OnChange is read through the captured this
    // pointer, which dangles once the face is destroyed.
    combo_->OnChange = [this, alive = alive_](TFormSelectCombo&) {
      if (*alive && OnChange) OnChange();
    };
  }
  ~TFormSelectComboFace() override { *alive_ = false; }
  platform::TWinControl& Control() override { return *combo_; }
  void SetClass(const TOMTypeAddr* classAddr) override {
    // The combo gets its own copy of the address, so the caller's may go away afterwards; null is
    // passed on as no class.
    combo_->SetClassAddr(classAddr ? std::make_unique<TOMTypeAddr>(*classAddr) : nullptr);
  }
  void SetTypeFilter(uint8_t formType) override {
    // An unchanged filter returns early and so does not refill the list; a changed one is stored
    // first, since the refill comes after it.
    if (combo_->TypeFilter == formType) return;
    combo_->TypeFilter = formType;
    combo_->Refill();
  }
  void SelectForm(const TOMFormAddr* form) override { combo_->SelectForm(form); }
  std::unique_ptr<TOMFormAddr> GetSelectedForm() const override { return combo_->GetSelectedForm(); }
  // The combo's "Просмотреть форму", which a page may show in its own menus.
  platform::TBasicAction* ViewFormAction() override { return combo_->ViewAction(); }

 private:
  // True while the face lives. The face and the handler share this one value, so clearing it in
  // the destructor is seen by a handler that still sits in the control.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  TFormSelectCombo* combo_;
};

// Holds the panel by raw pointer and never frees it: the panel is built for the owner given to the
// constructor, and the face must not be used once that owner has destroyed it.
class TFormLoadOptPanelFace : public IFormLoadOptPanel {
 public:
  explicit TFormLoadOptPanelFace(platform::TComponent* owner) : panel_(new TFormLoadOptPanel(owner)) {}
  TKxPropPanelCustom& Panel() override { return *panel_; }
  void SetOptions(TFormLoadOptions* options, uint8_t mode) override {
    // The options are passed by pointer, not copied here, so the caller keeps them alive while the
    // panel uses them. Nothing in this method loads their values; ReloadPanelValues does that.
    panel_->Options = options;
    // Emptied first, so that kinds shown for an earlier mode do not remain.
    panel_->VisibleKinds.clear();
    // Each of the four low bits of mode shows the kind of the same number: mode 5 (binary 0101)
    // gives kinds 0 and 2. Higher bits are ignored, and mode 0 leaves the set empty.
    for (int32_t kind = 0; kind < 4; ++kind)
      if (mode & (1u << kind)) panel_->VisibleKinds.insert(kind);
  }
  void ReloadPanelValues() override { panel_->LoadValues(); }

 private:
  TFormLoadOptPanel* panel_;
};

class TFormulaTextPanelFace : public IFormulaTextPanel {
 public:
  explicit TFormulaTextPanelFace(platform::TComponent* owner) : panel_(new TFormulaTextPanel(owner)) {}
  TKxPropPanelCustom& Panel() override { return *panel_; }
  void SetDataSource(TCustomDataSource* source) override { panel_->Source = source; }
  std::string GetText() const override { return panel_->GetText(); }
  void SetText(std::string_view text) override { panel_->SetText(text); }

 private:
  TFormulaTextPanel* panel_;
};

// The editor builds its tabs for the list (a copy it keeps); the caller shows it.
class TVisualEditorFace : public IVisualEditor {
 public:
  explicit TVisualEditorFace(platform::TComponent* owner) : editor_(new TKxVisualEditor(owner)) {}
  platform::TWinControl& Control() override { return *editor_; }
  void SetControls(const TControlList& controls) override { editor_->BuildFor(controls); }

 private:
  TKxVisualEditor* editor_;
};

// One selector embedded in a page: it keeps its own copy of the list, so the page may bind a list it
// builds on the spot, and every binding reloads it.
class TVisualSelectorFace : public IVisualEditor {
 public:
  explicit TVisualSelectorFace(TCustomSelector* selector) : selector_(selector) {}
  platform::TWinControl& Control() override { return *selector_; }
  void SetControls(const TControlList& controls) override { selector_->KeepControls(controls); }

 private:
  TCustomSelector* selector_;
};

// Creates the selector for a kind with the given owner; the caller gets a plain pointer and does
// not take over its lifetime. A new kind needs its case here.
TCustomSelector* NewSelector(platform::TComponent* owner, TVisualSelectorKind kind) {
  switch (kind) {
    case TVisualSelectorKind::Font: return new TFontSelector(owner);
    case TVisualSelectorKind::TextAlign: return new TTextAlignSelector(owner);
    case TVisualSelectorKind::TextBorder: return new TTextBorderSelector(owner);
    case TVisualSelectorKind::Text: return new TTextSelector(owner);
    case TVisualSelectorKind::Color: return new TColorSelector(owner);
  }
  // Reached only for a value outside the cases above. It has to raise, since the function has no
  // selector to return at this point.
  RaiseCaseOutOfRange("TVisualSelectorKind");
}

class TImageSelectorFace : public IImageSelector {
 public:
  // The selector belongs to its owner and may go first: its handler reaches the face through a shared
  // mark, never the other way round.
  explicit TImageSelectorFace(platform::TComponent* owner) : selector_(new TKxImageSelector(owner)) {
    // Same guard as in the form combo's face: the flag is tested first, and the face's OnChange is
    // read only while the face exists.
    selector_->OnChange = [this, alive = alive_](TObject*) {
      if (*alive && OnChange) OnChange();
    };
  }
  ~TImageSelectorFace() override { *alive_ = false; }
  platform::TWinControl& Control() override { return *selector_; }
  void SetImage(const TKxImage* image) override { selector_->SetImage(image); }
  std::unique_ptr<TKxImage> TakeImage() const override { return selector_->GetImage(); }

 private:
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  TKxImageSelector* selector_;
};

// The data-source pickers belong to their owner and may go first: their handlers reach the face through
// a shared mark, never the other way round.
class TDSSelectComboFace : public IDSSelectCombo {
 public:
  explicit TDSSelectComboFace(platform::TComponent* owner) : combo_(new TDSSelectCombo(owner)) {
    combo_->OnChange = [this, alive = alive_](TObject*) {
      if (*alive && OnChange) OnChange();
    };
  }
  ~TDSSelectComboFace() override { *alive_ = false; }
  platform::TWinControl& Control() override { return *combo_; }
  void SetDSList(TDSList* list) override { combo_->SetDSList(list); }
  void SelectDataSource(TCustomDataSource* source) override { combo_->SelectDataSource(source); }
  TCustomDataSource* GetDataSource() const override { return combo_->GetSelected(); }

 private:
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  TDSSelectCombo* combo_;
};

// Wraps the data-source tree and reports two events: a change of selection, and the default action
// on the selected source. Both handlers live in objects that may outlast the face, so both carry
// the shared flag.
class TDSListTreeFace : public IDSListTree {
 public:
  explicit TDSListTreeFace(platform::TComponent* owner) : tree_(new TDSListTree(owner)) {
    tree_->OnChange = [this, alive = alive_](TObject*) {
      if (*alive && OnSelectionChange) OnSelectionChange();
    };
    // The action is owned by the tree, so the face has nothing to free.
    run_ = new TKxAction(tree_);
    run_->OnExecute = [this, alive = alive_](TObject*) {
      // With nothing selected the default action does nothing, so a listener can count on a
      // selected source. The flag comes first because GetSelected also goes through the face.
      if (*alive && OnDefaultAction && GetSelected()) OnDefaultAction();
    };
    // One action serves both double click and Enter, so the two cannot drift apart.
    tree_->DblClickAction = run_;
    tree_->EnterAction = run_;
  }
  ~TDSListTreeFace() override { *alive_ = false; }
  platform::TWinControl& Control() override { return *tree_; }
  void SetDSList(TDSList* list) override { tree_->SetDSList(list); }
  TCustomDataSource* GetSelected() const override { return tree_->GetSelected(); }
  void SelectDataSource(TCustomDataSource* source) override { tree_->SelectDataSource(source); }

 private:
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  TDSListTree* tree_;
  TKxAction* run_;
};

class TLibraryDesignDialogs : public IDesignDialogs {
 public:
  // Tells callers which dialogs this implementation can show; a kind not listed here is answered
  // with false, so a newly supported dialog must be added to the list.
  bool Offers(TDesignDialog dialog) const override {
    switch (dialog) {
      case TDesignDialog::FormList:
      case TDesignDialog::CreateForm:
      case TDesignDialog::SelectEntity:
      case TDesignDialog::SelectAddress:
      case TDesignDialog::AttrAndFunc:
      case TDesignDialog::BitmapFile:
      case TDesignDialog::VisualEditor:
      case TDesignDialog::AttrProps:
        return true;
      default:
        return false;
    }
  }
  const TClassInfo* DSPropPanelClass() const override { return &TSEDSPropPanel::StaticClass(); }
  const TClassInfo* DataPartPropPanelClass() const override { return &TSEDataPartPropPanel::StaticClass(); }

  std::unique_ptr<IDSSelectCombo> CreateDSSelectCombo(platform::TComponent* owner) override {
    return std::make_unique<TDSSelectComboFace>(owner);
  }
  std::unique_ptr<IDSListTree> CreateDSListTree(platform::TComponent* owner) override {
    return std::make_unique<TDSListTreeFace>(owner);
  }
  std::unique_ptr<IFormSelectCombo> CreateFormSelectCombo(platform::TComponent* owner) override {
    return std::make_unique<TFormSelectComboFace>(owner);
  }
  std::unique_ptr<IFormLoadOptPanel> CreateFormLoadOptPanel(platform::TComponent* owner) override {
    return std::make_unique<TFormLoadOptPanelFace>(owner);
  }
  std::unique_ptr<IFormulaTextPanel> CreateFormulaTextPanel(platform::TComponent* owner) override {
    return std::make_unique<TFormulaTextPanelFace>(owner);
  }
  std::unique_ptr<IVisualEditor> CreateVisualEditor(platform::TComponent* owner) override {
    return std::make_unique<TVisualEditorFace>(owner);
  }
  std::unique_ptr<IVisualEditor> CreateVisualSelector(platform::TComponent* owner, TVisualSelectorKind kind,
                                                      uint8_t mode) override {
    TCustomSelector* selector = NewSelector(owner, kind);
    // The same mode value goes into Group whatever the kind of selector, and it is set before the
    // caller can bind any controls through the face.
    selector->Group = mode;
    return std::make_unique<TVisualSelectorFace>(selector);
  }
  std::unique_ptr<IImageSelector> CreateImageSelector(platform::TComponent* owner) override {
    return std::make_unique<TImageSelectorFace>(owner);
  }

  void ShowFormList(const TOMTypeAddr& classAddr, std::string_view title, platform::TComponent* owner,
                    platform::TControl* anchor) override {
    // Not a TModalCall: after a successful Show the dialog lives on past this method, so it is
    // created for the caller's owner and is freed here only when setting it up or showing it
    // raises.
    auto* dialog = new TKxPropHostDialog(owner);
    try {
      dialog->SetName("TOMFormListPanel");
      dialog->KeepState = true;
      dialog->SetParent(DialogsParent());
      auto* panel = new TOMFormListPanel(dialog);
      // The panel takes over a copy, so the caller's address need not outlive the call. The class
      // is set before the panel enters its host, which is what later has it load the values.
      panel->SetClassAddr(std::make_unique<TOMTypeAddr>(classAddr));
      dialog->SetPanel(panel);
      // An empty title keeps the panel's own caption; either way the dialog's caption is then
      // taken from the panel, so the two agree.
      if (!title.empty()) panel->Caption = std::string(title);
      if (TKxTextContainer* caption = dialog->GetCaption()) caption->SetText(panel->Caption);
      if (anchor) dialog->SetPlacementAnchor(anchor);
      dialog->Show();
    } catch (...) {
      dialog->Free();
      throw;
    }
  }

  std::unique_ptr<TOMFormAddr> CreateForm(const TFormCreateRequest& request) override {
    // A missing address and an address that resolves to no type both end in null before any dialog
    // is built.
    TOMType* type = request.ClassAddr ? GetOMGlobal().GetTypeByAddr(*request.ClassAddr) : nullptr;
    if (!type) return nullptr;
    TModalCall<TFormCreateDialog> call;
    call.dialog->FormClassType = type;
    call.dialog->PresetType = request.FormType;
    call.dialog->TypeChangeable = request.TypeChangeable;
    call.dialog->PresetKind = request.View;
    if (request.Anchor) call.dialog->SetPlacementAnchor(request.Anchor);
    // Cancelling gives the same null as an unresolved class, so the caller cannot tell the two
    // apart from the result.
    if (!call.dialog->Execute()) return nullptr;
    // Ownership moves to the returned pointer before the local call object is destroyed, so the
    // address survives the freeing of the dialog.
    return call.dialog->TakeCreatedForm();
  }

  std::unique_ptr<TOMAddr> SelectEntity(const TSelectEntityRequest& request) override {
    TModalCall<TOMSelectEntityDialog> call;
    TOMTreeManager& manager = call.dialog->Manager();
    // Zero means no filter was asked for and leaves the flags the manager already has; any other
    // value replaces them entirely.
    if (request.FilterFlags != 0) manager.Flags = request.FilterFlags;
    // The manager receives a clone, so the request keeps its own root address.
    if (request.RootAddr) manager.SetRootAddr(request.RootAddr->Clone());
    call.dialog->SetExtraAddrs(request.Extra);
    std::unique_ptr<TOMAddr> chosen;
    if (!call.dialog->Execute()) return nullptr;
    // The selected address belongs to the dialog, so a normalised copy is made while the dialog
    // still exists. OK with nothing selected returns null, just as a cancel does.
    if (const TOMAddr* selected = call.dialog->GetSelectedAddr()) chosen = NormalisedElemCopy(*selected);
    return chosen;
  }

  std::unique_ptr<TOMAddr> SelectAddress(std::string_view caption,
                                         const std::vector<const TOMAddr*>& addresses) override {
    TModalCall<TOMSelectDialog> call;
    if (!caption.empty())
      if (TKxTextContainer* text = call.dialog->GetCaption()) text->SetText(caption);
    // The list is rebuilt only to change the pointer type: the address objects themselves are not
    // copied and must stay alive until the dialog has closed.
    call.dialog->SetEntities(std::vector<const TObject*>(addresses.begin(), addresses.end()));
    if (!call.dialog->Execute()) return nullptr;
    const TOMAddr* selected = call.dialog->GetSelected();
    return selected ? selected->Clone() : nullptr;
  }

  TAttrAndFunc SelectAttrAndFunc(const TOMTypeAddr* classAddr, const TAttrAndFunc& current,
                                 uint32_t extraFlags) override {
    TAttrAndFunc answer;
    // Without a valid class there is no root to choose under, so the empty answer comes back and
    // no dialog appears.
    if (!classAddr || !classAddr->IsValid()) return answer;
    TModalCall<TSelectAttrAndFuncDialog> call;
    call.dialog->AddFilterFlags(extraFlags);
    call.dialog->Manager().SetRootAddr(std::make_unique<TOMTypeAddr>(*classAddr));
    call.dialog->SetCurrent(current.Attr.get(), current.FuncIndex);
    // A cancel returns the empty answer, not the current choice, so a caller must not store the
    // result over its current value without checking it.
    if (!call.dialog->Execute()) return answer;
    answer.Attr = call.dialog->GetSelectedAttr();
    // A function index counts only together with an attribute: if function 2 is picked but no
    // attribute is selected, the index returned is 0.
    answer.FuncIndex = answer.Attr ? call.dialog->GetSelectedFunc() : 0;
    return answer;
  }

  void ShowAttrProps(const TOMAttrAddr& attr, platform::TControl* anchor) override {
    OpenAttrPropDialog(attr, nullptr, DialogsParent(), anchor);
  }

  void WriteBitmapFile(const TKxImage& image, std::string_view fileName, int32_t width, int32_t height) override {
    // Drawing moves the parts' loaded sources: a copy is drawn, the caller's image stays as it is.
    std::unique_ptr<TKxImage> copy = image.Clone();
    TKxImageImport::SaveBitmapFile(*copy, std::string(fileName), width, height);
  }
};

}  // namespace

IDesignDialogs& DesignDialogsOfLibrary() {
  // Built on the first call and the same object ever after; the end procedure relies on this when
  // it compares addresses.
  static TLibraryDesignDialogs dialogs;
  return dialogs;
}

void StartDesignDialogs() {
  // Clearing before registering lets a repeated start begin from an empty set of selector classes.
  ClearSelectorClasses();
  RegisterVisualSelectors();
  InstallDesignDialogs(&DesignDialogsOfLibrary());
  RegisterImageBrowserPlugin();
  RegisterSchemeActions();
  RegisterSchemesPlugin();
}

void EndDesignDialogs() {
  // Withdraws the implementation only if it is still the installed one; another set of dialogs
  // installed in the meantime stays in place.
  if (DesignDialogs() == &DesignDialogsOfLibrary()) InstallDesignDialogs(nullptr);
  ClearSelectorClasses();
  TKxschemeManager::ClearActions();
}

void RegisterDesignDialogsLibrary(TStartup& startup) {
  startup.Start("DesignDialogs", StartDesignDialogs, EndDesignDialogs);
}

}  // namespace kx
