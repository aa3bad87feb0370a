/*
 * Builds the windows and field controls of constructor forms and keeps what they show in step with
 * the object model. An entity makes its control in CreateControl; RefreshView or UpdateCaption
 * then fills it from the model and falls back to the address text when the class or attribute is
 * not found. Edits go the other way: renames and property dialogs change the model first, and the
 * view is read back from it afterwards. Opening value classes and placing what is still unplaced
 * goes through the shared constructor host, which may be absent.
 */
#include "designer/construct_forms.h"

#include <exception>
#include <utility>

#include "construction/virtual_attr.h"
#include "construction/virtual_meta.h"
#include "controls/button.h"
#include "controls/data_edit.h"
#include "controls/desktop_panel.h"
#include "controls/dialogs.h"
#include "controls/group_box.h"
#include "controls/kx_action.h"
#include "controls/kx_form.h"
#include "controls/kx_menu.h"
#include "controls/layout.h"
#include "controls/splitted_button.h"
#include "designdialogs/embedding_panel.h"
#include "designdialogs/func_panels.h"
#include "designdialogs/model_lookup.h"
#include "designer/data_forms.h"
#include "foundation/errors.h"
#include "foundation/format.h"
#include "foundation/string_tools.h"
#include "foundation/sys_log.h"
#include "objmodel/attrs.h"
#include "objmodel/form_conf.h"
#include "objmodel/func_manager.h"
#include "objmodel/functional.h"
#include "objmodel/meta_constructor.h"
#include "objmodel/om_addresses.h"
#include "objmodel/om_entities.h"
#include "objmodel/om_forms.h"
#include "objmodel/signals.h"
#include "objmodel/types.h"
#include "platform/ui/messages.h"
#include "scenario/client_application.h"
#include "scenario/client_session.h"
#include "scenario/main_form.h"
#include "scenario/decor_entities.h"
#include "scenario/entity_addresses.h"
#include "scenario/sc_entity_tree.h"

namespace kx {
namespace {

// Held without ownership and null until a host is installed, so callers test it on each use.
IConstructorHost* gConstructorHost = nullptr;

// Client panel options of a constructor form: design aware, design grid, rubber band.
constexpr uint8_t kStandardStore = 0;

// Frees the dialog when the scope ends.
struct TFieldDialogFree {
  TKxCustomForm* Dialog;
  ~TFieldDialogFree() { Dialog->Free(); }
};

// The parent of the form panel that holds the entity (the session's desktop); none.
platform::TWinControl* DialogParentOf(TCustomScenarioEntity& entity) {
  // The walk starts with the entity itself, and the nearest form window decides, even if that
  // window has no parent. The application's desktop is used only when no entity up the chain has a
  // form window.
  for (TCustomScenarioEntity* e = &entity; e; e = e->GetParentEntity())
    if (auto* form = dynamic_cast<TKxCustomForm*>(e->GetControl())) return form->Parent();
  if (TClientApplication* app = ClientApplication()) return app->GetDesktop();
  return nullptr;
}

// The parent of a form opened from a control of a dialog standing on the program's desktop beside the
// session's desktop panel (the schemes dialog): that desktop, so that the form stands in front of the
// dialog; inside the desktop panel the dialog would hide it. None for any other invoking control.
platform::TWinControl* DialogSideParent(const TFormLoadParams* request, TClientSession* session) {
  TClientApplication* app = ClientApplication();
  platform::TWinControl* desktop = app ? app->GetDesktop() : nullptr;
  const platform::TControl* control = request ? request->InvokingControl : nullptr;
  if (!desktop) return nullptr;
  // Climbs to the ancestor standing directly on the desktop. If that is the session's desktop
  // panel, the form belongs inside the panel and the answer is null; a control that is not under
  // the desktop runs out of parents and also gives null.
  for (; control; control = control->Parent())
    if (control->Parent() == desktop)
      return session && control == session->DesktopPanel() ? nullptr : desktop;
  return nullptr;
}

// A property host dialog with the panel (taken over), captioned, named after the panel's class, anchored;
// true after OK.
bool RunHostDialog(TCustomScenarioEntity& entity, TKxPropPanelCustom* panel, const std::string& caption,
                   TObject* anchor) {
  auto* dialog = new TKxPropHostDialog(nullptr);
  // Declared right after the dialog is created, so the dialog is freed on every way out from here,
  // including an exception from Execute.
  TFieldDialogFree scope{dialog};
  dialog->SetPanel(panel);
  dialog->SetName(panel->ClassName());
  if (platform::TWinControl* parent = DialogParentOf(entity)) dialog->SetParent(parent);
  // Without an anchor the dialog keeps its own default placement.
  if (anchor) {
    dialog->SetPlacementAnchor(anchor);
    dialog->SetPlacement(kplAnchor);
  }
  dialog->GetCaption()->SetText(caption);
  return dialog->Execute();
}

// Makes a control owned by the field, hidden, with the extra options added to its own ones. Its
// left and top stay as constructed and only the size is set. If the field has no parent client
// panel yet, the control is left without a parent.
template <class C>
C* NewFieldControl(TConstructCustomField& field, int32_t width, int32_t height, uint32_t options) {
  auto* control = new C(&field);
  control->SetVisible(false);
  control->SetOptions(control->Options() | options);
  if (platform::TWinControl* parent = field.GetParentClientPanel()) control->SetParent(parent);
  control->SetBounds(control->Left(), control->Top(), width, height);
  return control;
}

// Takes the member by reference and empties it before Free, so a second call does nothing and code
// running during the destruction sees no control.
template <class C>
void FreeControl(C*& control) {
  if (C* c = std::exchange(control, nullptr)) c->Free();
}

// An empty hint also switches hint display off, which clears what an earlier look of the same
// button had turned on.
void ShowLook(TKxCustomButton& button, const std::string& image, const std::string& hint) {
  button.Image().SetImageAddr(image);
  button.SetHint(hint);
  button.SetShowHint(!hint.empty());
}

}  // namespace

IConstructorHost* ConstructorHost() { return gConstructorHost; }

void SetConstructorHost(IConstructorHost* host) { gConstructorHost = host; }

// ---- looks and renames ----

platform::TColor ConstructFieldColor(const TOMAttr& attr, bool attrField) {
  platform::TColor signal = 0;
  // The store outranks the input test: with attrField set, an attribute whose Store is 1 is
  // blended with yellow even if it is an input attribute. TConstructRef passes false and so gets
  // green or red only.
  if (attrField && attr.Attr && attr.Attr->Store != kStandardStore) signal = platform::RGB(255, 255, 0);
  else signal = attr.IsInputAttr() ? platform::RGB(0, 255, 0) : platform::RGB(255, 0, 0);
  return platform::BlendColors(kConstructFieldBase, signal, kConstructSignalWeight);
}

TConstructFieldLook ConstructFieldLook(const TOMAttr& attr, bool refField) {
  // The relation kind wins over a calculation function. Relations of another kind, and relations
  // shown by a plain attribute field, go on to the function test below.
  if (refField && attr.IsRelationBase()) {
    const uint8_t kind = attr.GetRelationKind();
    if (kind == rkEmbedding) return {"create_interface", std::string(kEmbeddingHint)};
    if (kind == rkAccordance) {
      if (attr.IsBackRelationBase()) return {"role", std::string(kAccordanceBackHint)};
      return {"ref16", std::string(kAccordanceHint)};
    }
  }
  // A missing function, or one that is not a TIncomingFunc, falls through to the user input look.
  // A declaration without an icon gives the image "function" but keeps its description as the
  // hint; without a declaration the hint is empty and ShowLook turns it off.
  if (attr.Attr)
    if (const auto* func = dynamic_cast<const TIncomingFunc*>(attr.Attr->GetInFunc(kCalcFunc))) {
      const TInFuncDecl* decl = func->GetInFuncDecl();
      std::string image = decl && !decl->Icon.empty() ? decl->Icon : std::string("function");
      return {std::move(image), decl ? decl->Description : std::string()};
    }
  return {"edit", std::string(kUserInputHint)};
}

bool RenameAttrInPlace(const TOMAttrAddr& address, std::string_view name) {
  // An empty name, or one another attribute of the class (or of a class below it) has, is refused here:
  // the metadata constructor would make one up instead.
  TType* owner = DesignTypeOf(address.IDT);
  TAttr* attr = owner ? owner->GetAttr(address.IDA) : nullptr;
  // The null test comes first because it also covers a missing owner, which is used right after
  // it. Passing attr leaves the attribute itself out of the search for a name clash. Trim serves
  // the emptiness test alone; the name is passed on as given.
  if (!attr || Trim(name).empty() || !owner->IsAttrNameFree(name, attr)) return false;
  try {
    InOutwardUpdate([&] {
      TVAttr changed(&DesignModel(), true, std::make_unique<TAttrAddr>(address.IDT, address.IDA));
      changed.Props->Name = std::string(name);
      changed.Apply();
    });
  } catch (const std::exception& e) {
    // A failed change is logged and reported as false instead of being thrown into the edit
    // handler. TextEdited then refreshes the field, which brings back the name the model still
    // has.
    TSysLog::WriteTo(kFormEntityChannel, e.what());
    return false;
  }
  return true;
}

bool RenameClassInPlace(int32_t IDT, std::string_view name) {
  TType* type = DesignTypeOf(IDT);
  if (!type) return false;
  // An unchanged name counts as success and leaves before the name check and the update, so ending
  // an edit without changes does not touch the model.
  if (type->name == name) return true;
  try {
    // An empty name or one another type has is refused (CheckTypeName).
    GetOMGlobal().CheckTypeName(name, false);
    InOutwardUpdate([&] {
      std::unique_ptr<TVType> changed = TVType::CreateForIDT(&DesignModel(), true, IDT);
      changed->Props->name = std::string(name);
      changed->Apply();
    });
  } catch (const std::exception& e) {
    TSysLog::WriteTo(kFormEntityChannel, e.what());
    return false;
  }
  return true;
}

// ---- TConstructCustomForm ----

TConstructCustomForm::TConstructCustomForm(platform::TComponent* owner) : TCustomFormEntity(owner) {}

TConstructCustomForm::~TConstructCustomForm() = default;

void TConstructCustomForm::CreateControl() {
  TCustomFormEntity::CreateControl();
  if (form_) return;
  TClientSession* session = GetClientSession();
  TFormLoadParams* request = session ? session->CurrentLoadRequest() : nullptr;
  platform::TWinControl* parent = session ? session->DesktopPanel() : nullptr;
  // The parent is chosen in this order: the desktop beside the session's panel when the request
  // came from a dialog there, then the session's desktop panel, then the application's desktop.
  if (platform::TWinControl* side = DialogSideParent(request, session)) parent = side;
  if (!parent)
    if (TClientApplication* app = ClientApplication()) parent = app->GetDesktop();
  form_ = MakeEntityFormWindow(this, parent, request, [this] { CloseQuery(); });
  SetControl(form_);
}

void TConstructCustomForm::DestroyControl() {
  // The base goes first, while form_ still points to a living window; only then is the window
  // freed and the member emptied.
  TCustomFormEntity::DestroyControl();
  FreeControl(form_);
}

void TConstructCustomForm::AfterLoad() {
  TCustomFormEntity::AfterLoad();
  if (form_) form_->Show();
}

void TConstructCustomForm::CloseQuery() {
  // A refusal leaves the form open and unchanged.
  if (!CanClose()) return;
  if (form_) form_->Hide();
  // This runs from the window's own close callback. Releasing the entity at once would destroy the
  // window while its code is still on the stack, so it is hidden now and released later.
  if (TClientApplication* app = ClientApplication()) app->ReleaseLater(this);
}

// ---- TConstructForm ----

TConstructForm::TConstructForm(platform::TComponent* owner) : TConstructCustomForm(owner) {
  ancestorAction_ = TKxAction::CreateWithShortCut(this, kGoToAncestorCaption, kGoToAncestorImage, 0,
                                                  [this](TObject*) { GoToAncestor(); });
  // Stays hidden until UpdateCaption finds an ancestor to go to.
  ancestorAction_->SetVisible(false);
}

TConstructForm::~TConstructForm() {
  // The signal holds a handler bound to this form, so it must be detached before the form is gone.
  // The step is skipped when the form never connected or no host is installed any more.
  if (IConstructorHost* host = ConstructorHost())
    if (placedConnected_ && host->PlacedSignal()) host->PlacedSignal()->DisconnectObject(this);
}

void TConstructForm::CreateControl() {
  TConstructCustomForm::CreateControl();
  TKxForm* form = Form();
  // The placeButton_ test keeps a repeated call from adding the header buttons twice.
  // DestroyControl empties the pointer, so a new window gets its own buttons.
  if (form && form->Header() && !placeButton_) {
    TKxFormHeader* header = form->Header();
    placeButton_ = header->AddButton(kPlaceButtonImage, kPlaceButtonHint);
    placeButton_->SetVisible(false);
    placeButton_->OnClick = [this](TObject*) {
      if (IConstructorHost* host = ConstructorHost()) host->PlaceInto(*this);
    };
    marker_ = header->AddButton(kInheritedMarkerImage, kInheritedMarkerHint);
    marker_->SetVisible(false);
    marker_->OnClick = [this](TObject*) { OverrideForm(); };
    header->IconButton()->OnClick = [this](TObject*) { HeaderIconClick(); };
    // Only a double click on the first caption line, the one holding the class name, starts the
    // edit.
    header->OnLineDblClick = [header](TObject*, TKxHeaderTextContainer* line) {
      if (line && header->GetCaptionLineCount() > 0 && line == header->GetCaptionLine(0)) header->BeginCaptionEdit();
    };
    // A cancelled edit arrives without efAccept and leaves the class alone.
    if (header->GetCaptionLineCount() > 0)
      header->GetCaptionLine(0)->OnEditEnd = [this, header](TObject*, uint32_t& flags) {
        if (flags & efAccept) CaptionEdited(header->GetCaptionLine(0)->Text());
      };
  }
  // The connection belongs to the form and not to its window: DestroyControl keeps it, and
  // placedConnected_ prevents a second one when the control is created again.
  if (IConstructorHost* host = ConstructorHost(); host && host->PlacedSignal() && !placedConnected_) {
    host->PlacedSignal()->Connect(SignalMethod<&TConstructForm::Placed>(this));
    placedConnected_ = true;
  }
  AddFormAction(ancestorAction_, 1);
  UpdateCaption();
  // While loading, the question to the host is left to AfterLoad, when the form's fields are there
  // to be compared.
  if (!IsLoading()) UpdatePlaceButton();
}

void TConstructForm::DestroyControl() {
  // The connected signal can still call UpdatePlaceButton after the window is gone, so the button
  // pointers are emptied before the base frees the header they stand in.
  placeButton_ = nullptr;
  marker_ = nullptr;
  TConstructCustomForm::DestroyControl();
}

void TConstructForm::AfterLoad() {
  TConstructCustomForm::AfterLoad();
  // The form of a class the model no longer has loads with what it holds, and reports a load error.
  const TOMTypeAddr* classAddr = GetClassAddr();
  TOMType* type = classAddr && !classAddr->IsText && classAddr->IsValid() ? GetOMGlobal().GetType(classAddr->IDT)
                                                                          : nullptr;
  // Loading goes on after the error is marked. For a class that is not found at all, UpdateCaption
  // shows the text of the form address instead of a class name.
  if (!type || type->IsDeleted()) {
    TSysLog::WriteTo(kFormEntityChannel, Format(kFormClassLackedFmt, {classAddr ? classAddr->GetText() : std::string()}));
    MarkEntityTreeLoadError();
  }
  if (!Form()) return;
  UpdatePlaceButton();
  UpdateCaption();
}

void TConstructForm::AddFormAction(TKxCustomAction* action, uint32_t places) {
  if (!action || !Form()) return;
  // Bit 1 asks for a place in the header icon's menu as well: places 3 enters the menu, places 2
  // goes to the form's actions alone. The menu is created with the first action that asks for it.
  if (places & 1) {
    if (!popup_) popup_ = new TKxPopupMenu(this);
    for (int i = 0; i < popup_->Items().Count(); ++i)
      if (auto* item = dynamic_cast<TKxMenuItem*>(popup_->Items().Items(i)); item && item->Action() == action) return;
    TKxMenuItem::CreateForAction(popup_, action);
  }
  Form()->AddActions({action});
}

TOMType* TConstructForm::Ancestor() {
  const TOMTypeAddr* address = GetClassAddr();
  TOMType* type = address && address->IsValid() ? GetOMGlobal().GetType(address->IDT) : nullptr;
  if (!type || !type->Type) return nullptr;
  int32_t idt = type->Type->GetPriorAnc();
  // Without a prior ancestor the first one not deleted is taken; the list counts from 1. With
  // ancestors 12 (deleted), 15 and 18 the result is class 15. If none is left, idt stays 0 and the
  // method returns null.
  if (idt == 0)
    for (int32_t i = 1; i <= type->Type->Ancestors.GetCount(); ++i)
      if (TType* ancestor = type->Type->Ancestors.GetItem(i); ancestor && !ancestor->Deleted) {
        idt = ancestor->IDT;
        break;
      }
  return idt ? GetOMGlobal().GetType(idt) : nullptr;
}

void TConstructForm::UpdateCaption() {
  TKxForm* form = Form();
  if (!form) return;
  // An EKxException from the model lookups is logged and ends the update, so the window stays
  // usable with the caption as far as it was set.
  try {
    const TOMTypeAddr* address = GetClassAddr();
    TOMType* type = address && address->IsValid() ? GetOMGlobal().GetType(address->IDT) : nullptr;
    if (type && type->Type) {
      form->GetCaption()->SetText(type->Type->name);
      if (std::unique_ptr<TKxImage> icon = GetEntityIcon(type)) form->GetIcon()->SetImage(std::move(icon));
    } else if (const TOMFormAddr* formAddr = GetFormAddr()) {
      form->GetCaption()->SetText(formAddr->GetText());
    }
    TOMType* ancestor = Ancestor();
    ancestorAction_->SetVisible(ancestor != nullptr);
    if (ancestor) ancestorAction_->SetCaption(Format(kGoToAncestorFmt, {ancestor->Type->name}));
    // Asked again on each update, so the marker follows the form when it is overridden.
    if (marker_) marker_->SetVisible(ShowsInheritedForm());
  } catch (const EKxException& e) {
    TSysLog::WriteTo(kFormEntityChannel, e.what());
  }
}

// True when the form address names a form that its class reports as inherited. Besides the marker,
// RebaseOntoFormClass depends on this answer, as fields of an inherited form keep their addresses.
bool TConstructForm::ShowsInheritedForm() const {
  const TOMFormAddr* address = GetFormAddr();
  if (!address || !address->IsValid()) return false;
  TOMType* type = GetOMGlobal().GetType(address->IDT);
  TOMForm* form = type ? type->FindForm(address->UIDF) : nullptr;
  return form && form->IsInherited();
}

void TConstructForm::UpdatePlaceButton() {
  if (!placeButton_) return;
  IConstructorHost* host = ConstructorHost();
  // Hidden without a host, since a click would then have no effect.
  placeButton_->SetVisible(host && host->HasUnplaced(*this));
}

// The arguments are ignored: whichever entity was placed, the form asks the host again whether
// anything is left for it.
void TConstructForm::Placed(platform::TComponent*, void*) { UpdatePlaceButton(); }

void TConstructForm::GoToAncestor() {
  TOMType* ancestor = Ancestor();
  TClientSession* session = GetClientSession();
  if (!ancestor || !session) return;
  TOMForm* form = FindFirstClassForm(ancestor->GetAddr(), ftConstruct, 0);
  // An ancestor without a constructor form leaves the command without effect.
  if (!form) return;
  TFormLoadParams request;
  request.SetValue(std::make_unique<TOMFormAddr>(form->GetAddr().IDT, form->GetAddr().UIDF));
  // The new form's DialogSideParent climbs from the invoking control to choose a parent. Naming
  // this header's icon lets a form standing beside the session's desktop panel open its ancestor
  // there too, in front of itself.
  if (Form() && Form()->Header()) request.InvokingControl = Form()->Header()->IconButton();
  session->LoadForm(request);
}

void TConstructForm::OverrideForm() {
  const TOMFormAddr* address = GetFormAddr();
  if (!address || !address->IsValid()) return;
  // Anything but Yes, including a closed dialog, leaves the inherited form as it is.
  if (AskFormQuestion(kOverrideFormCaption, kOverrideFormQuestion, dbYes | dbNo, marker_) != mrYes) return;
  std::unique_ptr<TFormModifier> modifier = TFormModifier::CreateForForm(*address);
  modifier->OverrideForm();
  UpdateCaption();
}

void TConstructForm::HeaderIconClick() {
  if (!popup_) return;
  platform::TMenuItem* only = nullptr;
  int visible = 0;
  for (int i = 0; i < popup_->Items().Count(); ++i)
    if (platform::TMenuItem* item = popup_->Items().Items(i); item->Visible()) {
      ++visible;
      only = item;
    }
  // With one visible item the menu would offer no choice, so the item runs at once: of three items
  // with two hidden, the third is clicked. "only" holds the last visible item seen and is
  // meaningful just for a count of 1.
  if (visible == 1) {
    only->Click();
    return;
  }
  const TPoint at = platform::GetCursorPos();
  popup_->Popup(at.X, at.Y);
}

void TConstructForm::CaptionEdited(std::string_view text) {
  const TOMTypeAddr* address = GetClassAddr();
  if (address && address->IsValid()) RenameClassInPlace(address->IDT, text);
  // Runs whether or not the rename succeeded, so a refused name is replaced by the class's present
  // one.
  UpdateCaption();
}

// ---- TConstructCustomField ----

void TConstructCustomField::DefineProperties(TPropertyBuilder<TConstructCustomField>& p) {
  p.Object<TOMAttrAddr>("AttrAddr", &TConstructCustomField::GetAttrAddr, &TConstructCustomField::SetAttrAddr);
}

TConstructCustomField::TConstructCustomField(platform::TComponent* owner) : TScenarioEntity(owner) {}

TConstructCustomField::~TConstructCustomField() = default;

void TConstructCustomField::SetAttrAddr(TOMAttrAddr* address) {
  // The field takes ownership of the address. Resetting the pointer to the object it already holds
  // would delete that object and leave the member dangling, hence this test.
  if (address == attrAddr_.get()) return;
  attrAddr_.reset(address);
  AttrAddrChanged();
}

// Null stands for every unusable case: no address, a text or invalid one, an attribute not found
// or deleted, or a deleted owner class. A non-null result therefore also proves that GetAttrAddr
// can be dereferenced, which the ShowFunctional methods rely on.
TOMAttr* TConstructCustomField::Attr() const {
  if (!attrAddr_ || attrAddr_->IsText || !attrAddr_->IsValid()) return nullptr;
  TOMAttr* attr = GetOMGlobal().GetAttrByAddr(*attrAddr_);
  if (!attr || attr->IsDeleted() || (attr->Owner && attr->Owner->IsDeleted())) return nullptr;
  return attr;
}

TOMType* TConstructCustomField::ValueClass() const {
  TOMAttr* attr = Attr();
  TOMType* type = attr ? attr->ValueType : nullptr;
  // A deleted class counts as none, so callers need no deletion test of their own.
  return type && !type->IsDeleted() ? type : nullptr;
}

std::string TConstructCustomField::AddrText() const { return attrAddr_ ? attrAddr_->GetText() : std::string(); }

void TConstructCustomField::AfterLoad() {
  TScenarioEntity::AfterLoad();
  // Must come before the check below, which has to judge the address the field ends up with.
  RebaseOntoFormClass();
  // A field naming what the model no longer has (or an address that names nothing) stays, showing its
  // address, and the form reports a load error.
  TOMAttr* attr = Attr();
  // A missing value class is an error for relations only; a plain attribute may have none.
  if (!attr || (attr->IsRelationBase() && !ValueClass())) {
    TSysLog::WriteTo(kFormEntityChannel, Format(kFieldLacksModelFmt, {AddrText()}));
    MarkEntityTreeLoadError();
  }
}

void TConstructCustomField::RebaseOntoFormClass() {
  auto* form = dynamic_cast<TConstructForm*>(FindParentOfClass(TConstructForm::StaticClass()));
  if (!form || !attrAddr_ || attrAddr_->IsText || !attrAddr_->IsValid()) return;
  const TOMFormAddr* formAddr = form->GetFormAddr();
  const TOMTypeAddr* classAddr = form->GetClassAddr();
  if (!formAddr || !formAddr->IsValid() || !classAddr || !classAddr->IsValid()) return;
  // Fields of an inherited form stay on the ancestor's attributes. In a class's own form, say of
  // class 20, a field addressed to class 12 is moved to class 20, while one already on class 20
  // needs nothing.
  if (form->ShowsInheritedForm() || attrAddr_->IDT == classAddr->IDT) return;
  try {
    // With no counterpart returned the old address stays; release hands the new one over to
    // SetAttrAddr, which owns it from then on.
    if (std::unique_ptr<TOMAttrAddr> rebased = RetargetAttrAddr(*attrAddr_, *classAddr))
      SetAttrAddr(rebased.release());
  } catch (const EKxException& e) {
    TSysLog::WriteTo(kFormEntityChannel, e.what());
  }
}

TConstructCustomField* AsConstructField(TCustomScenarioEntity* entity) {
  // Gives null for a null entity as well as for one of another class.
  return dynamic_cast<TConstructCustomField*>(entity);
}

// ---- TConstructAttr ----

void TConstructAttr::CreateControl() {
  TConstructCustomField::CreateControl();
  if (data_) return;
  data_ = new TKxData(this);
  // The field keeps its fixed size: an edit would otherwise take the height of its content (21 at least).
  data_->Constraints().SetMinHeight(0);
  data_->SetHeightSizing(kSizingFixed);
  data_->SetVisible(false);
  data_->SetOptions(data_->Options() | kConstructFieldOptions);
  if (platform::TWinControl* parent = GetParentClientPanel()) data_->SetParent(parent);
  data_->SetBounds(data_->Left(), data_->Top(), kConstructAttrWidth, kConstructAttrHeight);
  data_->SetButtonShown(true);
  data_->OnButtonClick = [this](TObject*) { ShowFunctional(); };
  // Leaving the edit without accepting it changes nothing in the model.
  data_->Text().OnEditEnd = [this](TObject*, uint32_t& flags) {
    if ((flags & efAccept) && data_) TextEdited(data_->Text().Text());
  };
  SetControl(data_);
}

void TConstructAttr::DestroyControl() {
  TConstructCustomField::DestroyControl();
  FreeControl(data_);
}

void TConstructAttr::AfterLoad() {
  TConstructCustomField::AfterLoad();
  RefreshView();
}

void TConstructAttr::RefreshView() {
  if (!data_) return;
  TKxButton* button = data_->GetButton();
  TOMAttr* attr = Attr();
  // A field without a usable attribute stays visible with its address as text, the invalid image
  // and no hint, so it can still be found on the form.
  if (!attr) {
    data_->Text().SetText(AddrText());
    if (button) ShowLook(*button, std::string(kInvalidFieldImage), {});
    return;
  }
  data_->Text().SetText(attr->Attr->Name);
  data_->Text().ClearEdited();
  if (!button) return;
  button->SetColor(ConstructFieldColor(*attr, true));
  const TConstructFieldLook look = ConstructFieldLook(*attr, false);
  ShowLook(*button, look.Image, look.Hint);
}

void TConstructAttr::ShowFunctional() {
  TOMAttr* attr = Attr();
  if (!attr) return;
  auto* panel = new TOMInFuncPropPanel(nullptr);
  panel->FuncKind = kCalcFunc;
  // The panel gets its own copy of the address, so the field's address keeps its single owner.
  panel->SetAttrAddr(std::make_unique<TOMAttrAddr>(*GetAttrAddr()));
  // The dialog takes the panel over and frees itself inside RunHostDialog, so panel must not be
  // used after this call. The view is redrawn only after OK.
  if (RunHostDialog(*this, panel, Format(kAttrFuncCaptionFmt, {attr->GetCaption()}), data_ ? data_->GetButton() : nullptr))
    RefreshView();
}

void TConstructAttr::TextEdited(std::string_view text) {
  TOMAttr* attr = Attr();
  // Text equal to the present name starts no update. The refresh below runs in each case and
  // undoes a refused name on screen.
  if (attr && text != attr->Attr->Name) RenameAttrInPlace(*GetAttrAddr(), text);
  RefreshView();
}

// ---- TConstructRef ----

void TConstructRef::CreateControl() {
  TConstructCustomField::CreateControl();
  if (button_) return;
  button_ = NewFieldControl<TKxSplittedButton>(*this, kConstructRefWidth, kConstructRefHeight, kConstructFieldOptions);
  button_->Text().SetTextStyle(button_->Text().TextStyle() | tsWordWrap);
  button_->OnClick = [this](TObject*) { OpenValueClass(); };
  // The two halves of the button do different work: the main part opens the value class, the
  // second part edits the functional.
  if (TKxButton* second = button_->SecondButton()) second->OnClick = [this](TObject*) { ShowFunctional(); };
  SetControl(button_);
}

void TConstructRef::DestroyControl() {
  TConstructCustomField::DestroyControl();
  FreeControl(button_);
}

void TConstructRef::AfterLoad() {
  TConstructCustomField::AfterLoad();
  RefreshView();
}

void TConstructRef::RefreshView() {
  if (!button_) return;
  TOMAttr* attr = Attr();
  if (!attr) {
    button_->Text().SetText(AddrText());
    ShowLook(*button_, std::string(kInvalidFieldImage), {});
    return;
  }
  button_->Text().SetText(attr->GetCaption());
  button_->SetColor(ConstructFieldColor(*attr, false));
  const TConstructFieldLook look = ConstructFieldLook(*attr, true);
  ShowLook(*button_, look.Image, look.Hint);
}

void TConstructRef::OpenValueClass() {
  TOMType* value = ValueClass();
  IConstructorHost* host = ConstructorHost();
  // The host gets the button as the control the new form is opened from. Without a value class or
  // a host the click does nothing.
  if (value && host) host->OpenConstructForm(TOMTypeAddr(value->Index), button_);
}

void TConstructRef::ShowFunctional() {
  TOMAttr* attr = Attr();
  if (!attr) return;
  const std::string caption = attr->GetCaption();
  TKxPropPanelCustom* panel = nullptr;
  std::string title;
  // Only the direct side of an embedding gets the embedding panel. Its back side, though drawn
  // with the same embedding image, gets the calculation function panel like other attributes.
  if (attr->IsDirectRelationBase() && attr->GetRelationKind() == rkEmbedding) {
    auto* embed = new TOMEmbedPropPanel(nullptr);
    embed->SetAttrAddr(std::make_unique<TOMAttrAddr>(*GetAttrAddr()));
    panel = embed;
    title = Format(kEmbedCaptionFmt, {caption});
  } else {
    auto* func = new TOMInFuncPropPanel(nullptr);
    func->FuncKind = kCalcFunc;
    func->SetAttrAddr(std::make_unique<TOMAttrAddr>(*GetAttrAddr()));
    panel = func;
    title = Format(kRefFuncCaptionFmt, {caption});
  }
  // As with the attribute field, the panel belongs to the dialog from here on.
  if (RunHostDialog(*this, panel, title, button_ ? button_->SecondButton() : nullptr)) RefreshView();
}

// ---- TConstructClass ----

void TConstructClass::CreateControl() {
  TConstructCustomField::CreateControl();
  if (button_) return;
  button_ = NewFieldControl<TKxButton>(*this, kConstructClassSize, kConstructClassSize, kConstructFieldOptions);
  button_->SetTransparent(true);
  button_->OnClick = [this](TObject*) { OpenClass(); };
  SetControl(button_);
}

void TConstructClass::DestroyControl() {
  TConstructCustomField::DestroyControl();
  FreeControl(button_);
}

TCustomScenarioEntity* TConstructClass::Label() {
  // The first linked follower is taken as the label, whatever its class; RefreshView therefore
  // casts it before setting a caption.
  return Link().GetFollowerCount() > 0 ? Link().GetFollower(0) : nullptr;
}

void TConstructClass::ControlCreated() {
  RefreshView();
  // No label is made during loading or without a parent entity, and an existing follower already
  // counts as the label, so no second one is added beside it.
  if (IsLoading() || Label() || !GetParentEntity()) return;
  if (TDecorLabel* label = CreateCaptionLabel(*this, LabelText(), kCaptionBelow)) {
    label->Panel()->SetTransparent(true);
    label->Panel()->Text().ColorOverride = true;
    label->Panel()->Text().OverrideColor = platform::clWhite;
  }
}

void TConstructClass::AfterLoad() {
  TConstructCustomField::AfterLoad();
  RefreshView();
}

std::string TConstructClass::LabelText() const {
  if (TOMType* type = ValueClass(); type && type->Type) return type->Type->name;
  return AddrText();
}

void TConstructClass::RefreshView() {
  if (!button_) return;
  const TOMAttrAddr* address = GetAttrAddr();
  // An address that cannot be resolved shows the invalid image, while a valid address whose class
  // is missing or deleted shows the deleted class image. The two cases are kept apart here because
  // ValueClass returns null for both.
  if (!address || address->IsText || !address->IsValid()) {
    button_->Image().SetImageAddr(kInvalidFieldImage);
  } else if (TOMType* type = ValueClass()) {
    ShowEntityOnControl(button_, type, kShowIcon | kShowBind);
  } else {
    button_->Image().SetImageAddr(kDeletedClassImage);
  }
  // Done after each of the three cases, so the label shows the address text when the class is gone
  // and the new name after a rename.
  if (auto* label = dynamic_cast<TDecorLabel*>(Label())) label->SetDefaultCaption(LabelText());
}

void TConstructClass::OpenClass() {
  TOMType* type = ValueClass();
  IConstructorHost* host = ConstructorHost();
  if (type && host) host->OpenConstructForm(TOMTypeAddr(type->Index), button_);
}

// ---- TConstructClassPanel ----

void TConstructClassPanel::CreateControl() {
  TConstructCustomField::CreateControl();
  if (panel_) return;
  panel_ = NewFieldControl<TKxCaptionPanel>(*this, kConstructClassPanelWidth, kConstructClassPanelHeight,
                                            kConstructClassPanelOptions);
  panel_->SetFrame(fsSunken);
  panel_->ClientPanel()->SetOptions(panel_->ClientPanel()->Options() | kConstructClassPanelClientOptions);
  // A panel without a header simply has no place button and no caption editing; UpdatePlaceButton
  // copes with the missing button.
  if (TKxFormHeader* header = panel_->Header()) {
    placeButton_ = header->AddButton(kPlaceButtonImage, kPlaceButtonHint);
    placeButton_->SetVisible(false);
    placeButton_->OnClick = [this](TObject*) {
      if (IConstructorHost* host = ConstructorHost()) host->PlaceInto(*this);
    };
    header->OnLineDblClick = [header](TObject*, TKxHeaderTextContainer* line) {
      if (line && header->GetCaptionLineCount() > 0 && line == header->GetCaptionLine(0)) header->BeginCaptionEdit();
    };
    if (header->GetCaptionLineCount() > 0)
      header->GetCaptionLine(0)->OnEditEnd = [this, header](TObject*, uint32_t& flags) {
        if (flags & efAccept) CaptionEdited(header->GetCaptionLine(0)->Text());
      };
  }
  SetControl(panel_);
}

void TConstructClassPanel::DestroyControl() {
  // The button stands in the panel's header and goes with it, so the pointer is emptied before the
  // panel is freed.
  placeButton_ = nullptr;
  TConstructCustomField::DestroyControl();
  FreeControl(panel_);
}

void TConstructClassPanel::RefreshView() {
  if (!panel_) return;
  if (TOMType* type = ValueClass(); type && type->Type) {
    panel_->GetCaption()->SetText(type->Type->name);
    if (panel_->Header())
      if (std::unique_ptr<TKxImage> icon = GetEntityIcon(type)) panel_->Header()->IconImage().SetImage(std::move(icon));
  } else {
    panel_->GetCaption()->SetText(AddrText());
  }
  // The answer depends on the class shown, so the host is asked again after each refresh.
  UpdatePlaceButton();
}

void TConstructClassPanel::UpdatePlaceButton() {
  if (!placeButton_) return;
  IConstructorHost* host = ConstructorHost();
  placeButton_->SetVisible(host && host->HasUnplaced(*this));
}

void TConstructClassPanel::CaptionEdited(std::string_view text) {
  // A refused rename is undone on screen by the refresh that follows in either case.
  if (TOMType* type = ValueClass()) RenameClassInPlace(type->Index, text);
  RefreshView();
}

}  // namespace kx
