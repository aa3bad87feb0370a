/*
 * Lets a user edit an element template's properties on copies: SetTemplate clones each property
 * that has a page class into a page, and Apply writes the copies back through the property
 * pointers kept beside the pages. Simple pages move values between control and copy in LoadValues
 * and ApplyChanges, while the data value page changes its copy straight from modal choosers and
 * then redraws from it. The template must outlive the dialog, because those pointers do not own
 * what they point to. Image selector, choosers and the form options panel come from
 * DesignDialogs(), and code that needs them skips its work when that answers null.
 */
#include "reports/dmap_attr_dialog.h"

#include "scenario/transport.h"

#include "controls/button.h"
#include "controls/check_box.h"
#include "controls/data_edit.h"
#include "controls/dialogs.h"
#include "controls/image_panel.h"
#include "controls/kx_memo.h"
#include "dataparts/dp_attr_pages.h"
#include "dataparts/setting_prop_panel.h"
#include "foundation/errors.h"
#include "foundation/sys_log.h"
#include "objmodel/attrs.h"
#include "objmodel/declaration.h"
#include "objmodel/func_manager.h"
#include "objmodel/functional.h"
#include "objmodel/om_entities.h"
#include "objmodel/types.h"
#include "platform/ui/application.h"
#include "platform/ui/form.h"
#include "scenario/design_dialogs.h"
#include "scenario/entity_addresses.h"
#include "values/kx_image.h"

namespace kx {

namespace {

// Frees a modal dialog on every way out of a function, early returns and exceptions included.
// Object must not be null.
template <class T>
struct TFreeAtEnd {
  T* Object;
  ~TFreeAtEnd() { Object->Free(); }
};

platform::TWinControl* MainWindow() { return platform::Application ? platform::Application->MainForm() : nullptr; }

// Clone's result is released from its own pointer and owned again as TOMAttrAddr; the cast relies
// on a clone having the class of its source. Null gives null.
std::unique_ptr<TOMAttrAddr> CopyAttr(const TOMAttrAddr* address) {
  return address ? std::unique_ptr<TOMAttrAddr>(static_cast<TOMAttrAddr*>(TCustomValue::Clone(address).release()))
                 : nullptr;
}

// The page owns the button, and the handler holds its own copy of run, so a caller may pass a
// temporary lambda.
TKxButton* PageButton(TDMapAttrPropCustomPanel* page, std::string_view caption, int32_t top, std::function<void()> run) {
  auto* button = new TKxButton(page);
  button->SetParent(page);
  button->SetBounds(8, top, 220, 25);
  button->Text().SetText(caption);
  button->OnClick = [run](TObject*) { run(); };
  return button;
}

// The name of outgoing functional N from the functional registry; none for 0 or an unknown entry.
std::string OutFunctionalName(int32_t number) {
  if (number == 0) return {};
  try {
    std::unique_ptr<TFuncEx> func = TFuncManager::Instance().CreateFunc(kFuncKindOutgoing, number);
    return func ? FunctionalName(func.get()) : std::string();
  } catch (const std::exception& e) {
    // A failing registry lookup is logged and answered as an empty name, so ShowValues falls back
    // to kNoFunctional and the page still opens.
    TSysLog::WriteTo(kDMapExtChannel, e.what());
    return {};
  }
}

// Also false when the address leads to no attribute, so ChooseAttr then derives the reference as
// for a single value.
bool AttrIsList(const TOMAttrAddr& address) {
  TOMAttr* attr = GetOMGlobal().GetAttrByAddr(address);
  return attr && attr->Attr && attr->Attr->IsList();
}

// The entity of the address on the edit (icon, caption, binding); an address the model cannot show is
// logged and shown as its text.
void ShowAddressOn(TKxData* edit, const TOMAddr* address) {
  // The address must not be null, since the fallback dereferences it; ShowValues tests both
  // addresses first. Exceptions other than EKxException go on to the caller.
  try {
    ShowEntityOnControl(edit, address, kShowIcon | kShowCaption | kShowBind);
  } catch (const EKxException& e) {
    TSysLog::WriteTo(kDMapExtChannel, e.what());
    edit->SetTextSilently(address->GetText());
  }
}

}  // namespace

// ---- pages ----

TDMapAttrPropCustomPanel::TDMapAttrPropCustomPanel(platform::TComponent* owner) : TKxPropPanelCustom(owner) {
  Caption = std::string(kEmptyPropertyCaption);
  ImageAddr = "res>info";
  SetBounds(0, 0, 400, 300);
}

TDMapAttrPropCustomPanel::~TDMapAttrPropCustomPanel() = default;

// The former copy is destroyed here, so pointers taken earlier from Property() no longer hold.
void TDMapAttrPropCustomPanel::SetProperty(std::unique_ptr<TDMapAttrProperty> copy) {
  property_ = std::move(copy);
  if (!property_)
    Caption = std::string(kEmptyPropertyCaption);
  else
    Caption = property_->Caption.empty() ? property_->KindCaption() : property_->Caption;
}

TDMapAttrPropPicturePanel::TDMapAttrPropPicturePanel(platform::TComponent* owner) : TDMapAttrPropCustomPanel(owner) {
  ImageAddr = "image";
  // Without design dialogs selector_ stays null, which is why LoadValues and ApplyChanges both
  // test it.
  if (IDesignDialogs* dialogs = DesignDialogs()) {
    selector_ = dialogs->CreateImageSelector(this);
    platform::TWinControl& control = selector_->Control();
    control.SetParent(this);
    // Leaves a margin of 8 on each side of the 400 by 300 panel: 8 + 384 + 8 = 400 and 8 + 284 + 8
    // = 300.
    control.SetBounds(8, 8, 384, 284);
  }
  SetColor(0xE0E0E0);
}

// Defined here because the header only forward-declares IImageSelector, and unique_ptr needs the
// complete type to delete it.
TDMapAttrPropPicturePanel::~TDMapAttrPropPicturePanel() = default;

void TDMapAttrPropPicturePanel::LoadValues() {
  auto* picture = dynamic_cast<TDMapAttrPictureProperty*>(Property());
  if (!picture || !selector_) return;
  std::unique_ptr<TKxImage> image;
  if (picture->Picture) {
    image = std::make_unique<TKxImage>();
    image->LoadFromCell(picture->Picture.get());
  }
  // An unset picture is passed on as null rather than skipped, so the selector is told of the
  // empty state too.
  selector_->SetImage(image.get());
}

void TDMapAttrPropPicturePanel::ApplyChanges() {
  auto* picture = dynamic_cast<TDMapAttrPictureProperty*>(Property());
  // Without a selector the copy keeps its picture, so Apply hands the old value back instead of
  // clearing it.
  if (!picture || !selector_) return;
  std::unique_ptr<TKxImage> image = selector_->TakeImage();
  // No image in the selector clears the picture; otherwise the copy takes ownership of the new
  // cell.
  picture->Picture.reset(image ? image->SaveToCell() : nullptr);
}

TDMapAttrPropTextPanel::TDMapAttrPropTextPanel(platform::TComponent* owner) : TDMapAttrPropCustomPanel(owner) {
  Caption = "Текст"_cp;
  ImageAddr = "rep_field";
  memo_ = new TKxMemo(this);
  memo_->SetParent(this);
  memo_->SetBounds(8, 8, 384, 200);
}

void TDMapAttrPropTextPanel::LoadValues() {
  if (auto* text = dynamic_cast<TDMapAttrTextProperty*>(Property())) memo_->Text().SetText(text->Text);
}

void TDMapAttrPropTextPanel::ApplyChanges() {
  if (auto* text = dynamic_cast<TDMapAttrTextProperty*>(Property())) text->Text = memo_->Text().Text();
}

TDMapAttrPropFlagPanel::TDMapAttrPropFlagPanel(platform::TComponent* owner) : TDMapAttrPropCustomPanel(owner) {
  Caption = "Флаг"_cp;
  ImageAddr = "rep_field";
  box_ = new TKxCheckBox(this);
  box_->SetParent(this);
  box_->SetBounds(8, 8, 24, 20);
}

void TDMapAttrPropFlagPanel::LoadValues() {
  if (auto* flag = dynamic_cast<TDMapAttrLogicProperty*>(Property())) box_->SetChecked(flag->Value);
}

void TDMapAttrPropFlagPanel::ApplyChanges() {
  if (auto* flag = dynamic_cast<TDMapAttrLogicProperty*>(Property())) flag->Value = box_->Checked();
}

TDMapAttrPropDataValuePanel::TDMapAttrPropDataValuePanel(platform::TComponent* owner)
    : TDMapAttrPropCustomPanel(owner) {
  ImageAddr = "attribute";
  attr_ = MakeAttrChooser(this, "Атрибут"_cp, 8, [this] { ChooseAttr(); });
  function_ = MakeCaptionLabel(this, this, kNoFunctional, 8, 52, 380, 18);
  edit_ = MakeAttrChooser(this, "Редактируемая ссылка"_cp, 76, [this] { ChooseEdit(); });
  // Buttons are 25 high, so this one ends at 151 and leaves 5 before the next at 156.
  setting_ = PageButton(this, kDMapSettingButton, 126, [this] { EditSetting(); });
  forms_ = PageButton(this, kDMapFormsButton, 156, [this] { EditForms(); });
}

std::function<int32_t()>& TDMapAttrPropDataValuePanel::SuperclassIDT() {
  // One hook shared by all pages. It starts empty, which makes SuperclassOfModel ask the
  // declaration.
  static std::function<int32_t()> hook;
  return hook;
}

namespace {

// Asked anew for each choice, never cached. The answer is 0 without a declaration or a superclass
// type.
int32_t SuperclassOfModel() {
  if (TDMapAttrPropDataValuePanel::SuperclassIDT()) return TDMapAttrPropDataValuePanel::SuperclassIDT()();
  TDeclaration* declaration = GetOMGlobal().Declaration();
  TType* type = declaration ? declaration->Types().GetSuperclassType() : nullptr;
  return type ? type->IDT : 0;
}

}  // namespace

TDMapAttrDataValueProperty* TDMapAttrPropDataValuePanel::Value() const {
  return dynamic_cast<TDMapAttrDataValueProperty*>(Property());
}

// Redraws the whole page from the copy, so each chooser calls it after changing a value.
void TDMapAttrPropDataValuePanel::ShowValues() {
  TDMapAttrDataValueProperty* value = Value();
  const std::string name = value ? OutFunctionalName(value->Func) : std::string();
  function_->Text().SetText(name.empty() ? std::string(kNoFunctional) : name);
  // Both edits are emptied first, so an address that is now unset or invalid leaves no old text
  // behind.
  attr_->SetTextSilently("");
  edit_->SetTextSilently("");
  if (value && value->Addr && value->Addr->IsValid())
    ShowAddressOn(attr_, value->Addr.get());
  if (value && value->Edit) ShowAddressOn(edit_, value->Edit.get());
  // Matches EditSetting and EditForms, which return at once without a reference.
  setting_->SetEnabled(value && value->Edit);
  forms_->SetEnabled(value && value->Edit);
}

void TDMapAttrPropDataValuePanel::LoadValues() { ShowValues(); }

void TDMapAttrPropDataValuePanel::ChooseAttr() {
  TDMapAttrDataValueProperty* value = Value();
  IDesignDialogs* dialogs = DesignDialogs();
  if (!value || !dialogs) return;
  const TOMTypeAddr root(SuperclassOfModel());
  TAttrAndFunc current;
  // The chooser starts from a clone, so the page's own address changes only once a choice is
  // accepted.
  current.Attr = CopyAttr(value->Addr.get());
  current.FuncIndex = value->Func;
  TAttrAndFunc chosen = dialogs->SelectAttrAndFunc(&root, current, kDMapAttrFilterExtra);
  if (!chosen.Attr) return;  // cancelled
  value->Addr = CopyAttr(chosen.Attr.get());
  value->Func = chosen.FuncIndex;
  if (value->Addr->IsValid()) {
    // A new attribute replaces the reference and the choice options together, including any set by
    // hand before.
    value->Edit = TDMapAttrDataValueProperty::DeriveEdit(*value->Addr, AttrIsList(*value->Addr));
    value->Setting = value->Edit ? DefaultSettingOptions(*value->Edit) : nullptr;
  } else {
    // An address that is chosen but not valid cannot yield a reference, so what was derived from
    // the former one goes too.
    value->Edit.reset();
    value->Setting.reset();
  }
  ShowValues();
}

void TDMapAttrPropDataValuePanel::ChooseEdit() {
  TDMapAttrDataValueProperty* value = Value();
  IDesignDialogs* dialogs = DesignDialogs();
  if (!value || !dialogs) return;
  const TOMTypeAddr root(SuperclassOfModel());
  TSelectEntityRequest request;
  // The request only points at root, which must therefore live until SelectEntity returns.
  request.RootAddr = &root;
  request.FilterFlags = kDMapEditFilter;
  std::unique_ptr<TOMAddr> chosen = dialogs->SelectEntity(request);
  // A null result and an address that is not an attribute both fail the cast and leave the copy as
  // it was.
  if (const auto* address = dynamic_cast<const TOMAttrAddr*>(chosen.get())) {
    value->Edit = CopyAttr(address);
    ShowValues();
  }
}

void TDMapAttrPropDataValuePanel::EditSetting() {
  TDMapAttrDataValueProperty* value = Value();
  if (!value || !value->Edit) return;
  // These defaults stay in the copy even if the dialog is then cancelled.
  if (!value->Setting) value->Setting = DefaultSettingOptions(*value->Edit);
  auto* dialog = new TKxPropHostDialog(nullptr);
  TFreeAtEnd<TKxPropHostDialog> freeAtEnd{dialog};
  dialog->SetName(kSettingDialogName);
  dialog->SetParent(MainWindow());
  auto* page = new TSettingPropPanel(dialog);
  // The panel edits a clone, so leaving without OK loses only the clone. Options and attribute are
  // both set before LoadValues.
  page->SetOptions(TSettingOptions::Clone(value->Setting.get()));
  page->SetAttribute(CopyAttr(value->Edit.get()));
  dialog->SetPanel(page);
  page->LoadValues();
  if (dialog->ShowModal() != mrOk) return;
  // Cloned again because the panel belongs to the dialog, which is freed on return.
  value->Setting = TSettingOptions::Clone(page->Options());
}

void TDMapAttrPropDataValuePanel::EditForms() {
  TDMapAttrDataValueProperty* value = Value();
  IDesignDialogs* dialogs = DesignDialogs();
  if (!value || !value->Edit || !dialogs) return;
  value->CreateFormOptions();
  // CreateFormOptions may leave no options, and then there is nothing to show.
  if (!value->Forms) return;
  auto* dialog = new TKxPropHostDialog(nullptr);
  TFreeAtEnd<TKxPropHostDialog> freeAtEnd{dialog};
  dialog->SetName(kDMapFormsDialogName);
  dialog->SetParent(MainWindow());
  // Declared after freeAtEnd, so the panel object is destroyed before the dialog is freed.
  std::unique_ptr<IFormLoadOptPanel> panel = dialogs->CreateFormLoadOptPanel(dialog);
  if (!panel) return;
  // The panel gets the options object itself, not a clone as in EditSetting. It still belongs to
  // the page's copy, so the template is not touched here.
  panel->SetOptions(value->Forms.get(), 2);
  dialog->SetPanel(&panel->Panel());
  panel->ReloadPanelValues();
  dialog->ShowModal();
}

// ---- the dialog ----

const TClassInfo* PagePanelClassOf(const TDMapAttrProperty& property) {
  // The first matching cast wins and derived classes match too, so a property class derived from
  // one listed here must be tested before its base to get its own page.
  if (dynamic_cast<const TDMapAttrPictureProperty*>(&property)) return &TDMapAttrPropPicturePanel::StaticClass();
  if (dynamic_cast<const TDMapAttrTextProperty*>(&property)) return &TDMapAttrPropTextPanel::StaticClass();
  if (dynamic_cast<const TDMapAttrDataValueProperty*>(&property)) return &TDMapAttrPropDataValuePanel::StaticClass();
  if (dynamic_cast<const TDMapAttrLogicProperty*>(&property)) return &TDMapAttrPropFlagPanel::StaticClass();
  return nullptr;
}

TDMapAttrPropsDialog::TDMapAttrPropsDialog(platform::TComponent* owner) : TKxTreePageDialog(owner) {
  if (TKxImageContainer* icon = GetIcon()) icon->SetImageAddr("view");
  SetButtons(dbOk | dbCancel);
  SetBounds(0, 0, 640, 420);
}

int32_t TDMapAttrPropsDialog::SetTemplate(TCustomDMapAttr* element) {
  element_ = element;
  pages_.clear();
  if (!element_) return 0;
  if (TKxTextContainer* caption = GetCaption()) caption->SetText(std::string(kAttrPropsCaption) + element_->Name());
  for (int32_t i = 0; i < element_->PropertyCount(); ++i) {
    TDMapAttrProperty& property = element_->Property(i);
    const TClassInfo* cls = PagePanelClassOf(property);
    // Page and property indexes can therefore differ: if property 1 has no page, Page(1) belongs
    // to property 2.
    if (!cls) continue;
    TKxPropPanelCustom* made = PageControl()->AddPanelPage(
        [cls](platform::TComponent* o) -> TKxPropPanelCustom* {
          if (cls == &TDMapAttrPropPicturePanel::StaticClass()) return new TDMapAttrPropPicturePanel(o);
          if (cls == &TDMapAttrPropTextPanel::StaticClass()) return new TDMapAttrPropTextPanel(o);
          if (cls == &TDMapAttrPropDataValuePanel::StaticClass()) return new TDMapAttrPropDataValuePanel(o);
          // Whatever is not matched above gets a flag page, so a class added to PagePanelClassOf
          // needs a branch here as well.
          return new TDMapAttrPropFlagPanel(o);
        },
        nullptr, {});
    // The cast holds because each branch above makes a class derived from
    // TDMapAttrPropCustomPanel.
    auto* page = static_cast<TDMapAttrPropCustomPanel*>(made);
    page->SetProperty(property.CloneProperty());
    // The tree item shows the caption the panel had when it was added: the property's caption now.
    if (TKxTreePageItem* item = PageControl()->ItemOf(page)) item->SetText(page->Caption);
    // Keeps the address of the template's own property, so the template must not rebuild its
    // property list while the dialog is in use.
    pages_.push_back({&property, page});
  }
  return PageCount();
}

void TDMapAttrPropsDialog::Apply() {
  // Must come first: the loop below reads the copies, which would otherwise still lack what the
  // controls hold.
  TKxTreePageDialog::Apply();
  if (!element_) return;
  for (const TPagePair& pair : pages_)
    if (pair.Page->Property()) pair.Property->AssignFrom(*pair.Page->Property());
  // Runs once after the loop, so the template sees all new values together.
  element_->ApplyProperties();
}

bool RunTemplatePropsDialog(TCustomDMapAttr& element) {
  auto* dialog = new TDMapAttrPropsDialog(nullptr);
  TFreeAtEnd<TDMapAttrPropsDialog> freeAtEnd{dialog};
  dialog->SetParent(MainWindow());
  if (dialog->SetTemplate(&element) == 0) return false;
  // The result is computed before freeAtEnd frees the dialog.
  return dialog->ShowModal() == mrOk;
}

}  // namespace kx
