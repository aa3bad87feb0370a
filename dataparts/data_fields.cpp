/*
 * Implements three editable form fields, a text edit, a check box and a drop-down list, that show
 * the value of a data part and write the user's input back to it as text. ValueChanged carries the
 * part's value into the control, in run mode only; the control's own events carry input the other
 * way through SetText, between the notifier's before and after messages, and a refused before
 * message stops the write. The check box and the list raise settingValue_ around changes made by
 * code, so that these are not taken for user input. The text edit instead keeps flags that link
 * the start of an edit, its end and the part's actions. The rest is the property page of the text
 * edit and the registration of the field classes.
 */
#include "dataparts/data_fields.h"

#include <algorithm>

#include "controls/button.h"
#include "controls/check_box.h"
#include "controls/combo_box.h"
#include "controls/data_edit.h"
#include "controls/kx_menu.h"
#include "controls/template_field.h"
#include "dataparts/dp_attr.h"
#include "dataparts/dp_image.h"
#include "dataparts/ref_buttons.h"
#include "foundation/errors.h"
#include "foundation/obj_maker.h"
#include "foundation/sys_log.h"
#include "objmodel/declaration.h"
#include "objmodel/types.h"
#include "objmodel/value_views.h"
#include "platform/scope_exit.h"
#include "scenario/app_signals.h"
#include "scenario/cl_data_source.h"
#include "scenario/decor_entities.h"
#include "scenario/dp_prop_list.h"
#include "scenario/entity_session.h"
#include "scenario/sc_entity_tree.h"
#include "scenario/sc_registries.h"
#include "values/atoms.h"
#include "values/component_saver.h"
#include "values/date_atoms.h"
#include "values/kx_image.h"
#include "values/templates.h"

namespace kx {
namespace {

void DataFieldsLog(std::string_view text) { TSysLog::WriteTo(kDataFieldsChannel, text); }

// The control's option bits of every field: design-aware, design-select, full repaint on resize.
constexpr uint32_t kDataFieldControlOptions = 0xA8;
// A value kind that the data parts and the fields share (value options without their two lowest bits).
constexpr uint32_t kFieldPlainValueMask = ~uint32_t{3};

// A plain single value of one of the classes.
bool FieldAcceptsAtomClasses(const TValueDescriptor& descriptor, std::initializer_list<const TAtomClass*> classes) {
  // Options 0 to 3 pass, since the mask drops the two lowest bits; 4 or more leaves a bit set and
  // is refused, as is a descriptor without a type.
  if ((descriptor.Options & kFieldPlainValueMask) != 0 || !descriptor.Type) return false;
  const TAtomClass* atomClass = GetTypeAtomClass(descriptor.Type);
  return atomClass && std::find(classes.begin(), classes.end(), atomClass) != classes.end();
}

// Shared by the CanPlaceOn of all three fields: the target must be an entity of kind 2 whose
// container code is 1 or 2, and null is refused.
bool FieldPlacedOnForm(const TCustomScenarioEntity* entity) {
  if (!entity || GetEntityKind(entity) != 2) return false;
  const int32_t container = entity->IsContainer();
  return container == 1 || container == 2;
}

// A field that has no session yet counts as being in design mode.
bool FieldInRunMode(const TScenarioEntity& field) { return field.GetSession() && field.GetSession()->IsRunMode(); }

// The part's value read; a read that fails (a computed value whose operand is empty) is logged and shows
// as no value.
TAtomVal* ReadFieldValueOrLog(TCustomDataPart& part) {
  // Catching here lets ValueChanged of the check box and the list go on and show the unchecked or
  // unselected state when a value cannot be read.
  try {
    return part.GetValue();
  } catch (const std::exception& error) {
    DataFieldsLog(error.what());
    return nullptr;
  }
}

// The value is empty or zero.
bool FieldValueEmptyOrZero(const TAtomVal* value) {
  if (!value || !value->GetValue()) return true;
  return value->GetValue()->IsEmpty() || value->GetValue()->IsZero();
}

// The field's own keys are read with their shapes checked: a wrong one keeps the default.
bool ReadFieldBoolKey(TObjMaker& record, std::string_view key, bool& value, bool& problem) {
  // A missing key is no problem and just leaves the value as it was. The problem flag is only
  // raised here, never cleared, so one flag can gather the result of several calls.
  const TCell* cell = TComponentSaver::FindValue(record, key);
  if (!cell) return false;
  if (GetCellType(cell) != CELL_BOOL || GetCellDataSize(cell) < 1) {
    DataFieldsLog(std::string("bad key ") + std::string(key));
    problem = true;
    return false;
  }
  value = ReadBoolCell(cell, false);
  return true;
}

}  // namespace

// Mixes 216/256 of the given colour with 40/256 of pure red, in integer arithmetic. White gives
// red 215 + 39 = 254 and green and blue 215, a light pink; black gives 39, 0, 0. ColorToRGB comes
// first because a system colour constant has no usable red, green and blue parts.
platform::TColor EditFieldErrorColor(platform::TColor color) {
  const platform::TColor rgb = platform::ColorToRGB(color);
  const int r = (platform::GetRValue(rgb) * 216) / 256 + (255 * 40) / 256;
  const int g = (platform::GetGValue(rgb) * 216) / 256;
  const int b = (platform::GetBValue(rgb) * 216) / 256;
  return platform::RGB(r, g, b);
}

// ---- TDEditField ----

TDEditField::TDEditField(platform::TComponent* owner) : TEditableDataFieldCustom(owner) { SetEditStop(true); }

TDEditField::~TDEditField() = default;

// The control starts hidden; the visibility property shows it through DPPropChanged, and
// UpdateHint shows it in design mode. The default size is set only for a new field, so that
// loading does not overwrite stored bounds.
void TDEditField::CreateControl() {
  TEditableDataFieldCustom::CreateControl();
  edit_ = new TKxData(this);
  edit_->SetVisible(false);
  edit_->SetOptions(edit_->Options() | kDataFieldControlOptions);
  // Enter and Escape end the edit with their own flags (7 or 5, 0); leaving ends it with 3 or 1.
  edit_->EditOnFocus = false;
  if (platform::TWinControl* parent = GetParentClientPanel()) edit_->SetParent(parent);
  if (!IsLoading()) edit_->SetBounds(0, 0, 100, 20);
  edit_->OnBeforeEdit = [this](TObject*) { EditAboutToStart(); };
  edit_->OnEditStart = [this](TObject*) { EditStarted(); };
  edit_->Text().OnEditEnd = [this](TObject*, uint32_t& flags) { EditEnded(flags); };
  edit_->OnFocusChange = [this](TObject*) {
    // Focus starts caret editing (the edit itself does not, so that Enter keeps its own end flags).
    if (edit_ && edit_->Focused() && !(edit_->Options() & kpoReadOnly) && !edit_->TextBeingEdited())
      edit_->BeginTextEdit(emCaret);
  };
  // The key is left unchanged, so the edit still gets Enter for its own end of editing;
  // EnterPressed acts only for parts that take no typed text.
  edit_->OnKeyDown = [this](TObject*, uint16_t& key, TShiftState) {
    if (key == platform::VK_RETURN) EnterPressed();
  };
  SetControl(edit_);
  CreateCaptionLabel(kCaptionAbove);
  ApplyTemplate();
  UpdateLook();
}

// The member is cleared before Free, so a handler that runs during the destruction finds no edit
// and returns. The menu was created with the edit as its owner and goes with it, so only the
// pointer is dropped here.
void TDEditField::DestroyControl() {
  TEditableDataFieldCustom::DestroyControl();
  if (edit_) {
    TKxData* edit = edit_;
    edit_ = nullptr;
    edit->Free();
  }
  menu_ = nullptr;
}

void TDEditField::ConnectDataPart() {
  TEditableDataFieldCustom::ConnectDataPart();
  ApplyTemplate();
  WireActionEvents();
  // Dates hide the empty date.
  if (auto* attr = dynamic_cast<TDPAttr*>(GetDataPart()); attr && !IsLoading() && attr->GetAttrAddr() &&
                                                          attr->GetAttrAddr()->IsValid()) {
    // Covers the declaration's date type and types derived from it. The flag is only ever turned
    // on here, and not while loading, when the stored key decides.
    const TType* type = attr->ValueType();
    const TType* date = type && type->GetDeclaration() ? type->GetDeclaration()->Types().GetDateType() : nullptr;
    if (type && date && (type == date || type->InheritsFrom(date))) hideZeroValue_ = true;
  }
}

void TDEditField::DataPartChanged() {
  TEditableDataFieldCustom::DataPartChanged();
  ApplyTemplate();
  WireActionEvents();
}

// Must run again whenever the part changes, as the handlers sit on the part itself; both
// ConnectDataPart and DataPartChanged call it.
void TDEditField::WireActionEvents() {
  TCustomDataPart* part = GetDataPart();
  if (!part) return;
  part->OnActionStarted = [this](TDPAction& action) { PartActionStarted(action); };
  part->OnActionFinished = [this](TDPAction& action, bool success) { PartActionFinished(action, success); };
}

// Nothing is hidden while the text is being edited, so a zero can be seen and changed. A missing
// part or value counts as empty and is hidden when the option is on.
bool TDEditField::ValueHidden() const {
  if (!hideZeroValue_ || (edit_ && edit_->TextBeingEdited())) return false;
  TCustomDataPart* part = GetDataPart();
  return FieldValueEmptyOrZero(part ? part->CurrentValue() : nullptr);
}

// Every failure to read or format ends in the catch block, which shows the error text on a
// reddened background instead of letting the exception out. The silent setters are used so that
// showing a value is not handled as an edit.
void TDEditField::ShowValue() {
  if (!edit_) return;
  TCustomDataPart* part = GetDataPart();
  std::string text;
  try {
    // A value that cannot be read (a calculator whose operand is empty) is marked like one that cannot
    // be formatted.
    if (part) part->GetValue();
    if (ValueHidden()) {
      edit_->SetTextSilently("");
      return;
    }
    if (part) part->GetText(text);
    edit_->SetValueSilently(text);  // shown through the input template
    errorMark_ = false;
  } catch (const std::exception& error) {
    DataFieldsLog(error.what());
    // The input template goes first, since the error text would not fit a mask such as one for
    // dates.
    edit_->Text().SetInputTemplate("");
    edit_->SetTextSilently(kEditFieldErrorText);
    // A negative savedColor_ means that no colour is saved. The original is kept only once, so
    // repeated failures always tint the same base: white stays at green 215, where tinting the
    // tinted colour again would give 181.
    if (savedColor_ < 0) savedColor_ = edit_->Color();
    edit_->SetColor(EditFieldErrorColor(static_cast<platform::TColor>(savedColor_)));
    errorMark_ = true;
  }
}

void TDEditField::ValueChanged() {
  if (edit_ && FieldInRunMode(*this)) ShowValue();
  UpdateLook();
}

// Does nothing unless an error colour is showing; resetting savedColor_ to -1 lets the next
// failure save the colour afresh.
void TDEditField::RestoreColor() {
  if (savedColor_ < 0 || !edit_) return;
  edit_->SetColor(static_cast<platform::TColor>(savedColor_));
  savedColor_ = -1;
}

// Recomputes the read-only and focusable options and the side buttons from the mode, the part and
// the editable property. It can be called at any time, so callers just call it after changing one
// of these.
void TDEditField::UpdateLook() {
  if (!edit_) return;
  TCustomDataPart* part = GetDataPart();
  const bool run = FieldInRunMode(*this);
  TDPProp* editable = GetPropList() ? GetPropList()->FindProp(kEditablePropId) : nullptr;
  // Typing needs all of these at once: run mode, a part that may be modified, an editable property
  // that is absent, unassigned or true, and a part that accepts text.
  const bool typeable = run && part && part->CanModify() && (!editable || !editable->IsAssigned() || editable->GetBool()) &&
                        part->AcceptsText();
  uint32_t options = edit_->Options();
  options = typeable ? options & ~kpoReadOnly : options | kpoReadOnly;
  // Wider than typeable on purpose: a part that can be modified but takes no typed text still
  // needs the focus, because Enter on the edit runs its default action.
  const bool focusable = !run || (part && part->CanModify());
  options = focusable ? options | kpoFocusable : options & ~kpoFocusable;
  edit_->SetOptions(options);
  // Buttons: one drop-down button, or one per shown action.
  std::vector<TDPAction*> shown;
  // Disabled actions are kept here and get a button; the drop-down menu, in contrast, leaves them
  // out.
  if (part)
    for (int i = 0; i < part->Actions().GetCount(); ++i)
      if (auto* action = dynamic_cast<TDPAction*>(part->Actions().GetAction(i)); action && action->Visible() && action->Selected)
        shown.push_back(action);
  if (showPopupMenu_) {
    edit_->SetRightButtonCount(1);
    TKxButton* button = edit_->GetSideButton(kSideRight, 0);
    if (!button) button = edit_->AddButton(kSideRight, 0);
    // The button may have served a single action before the option was switched on, so that action
    // is detached first. This also makes the comparison in the other branch see a difference when
    // the option is switched off again.
    button->SetAction(nullptr);
    button->Image().SetImageAddr(kEditFieldMenuImage);
    button->SetHint(kEditFieldMenuHint);
    button->SetShowHint(true);
    button->SetEnabled(true);
    button->OnClick = [this](TObject*) { ShowActionMenu(); };
  } else {
    edit_->SetRightButtonCount(static_cast<int>(shown.size()));
    for (size_t i = 0; i < shown.size(); ++i) {
      TKxButton* button = edit_->GetSideButton(kSideRight, static_cast<int>(i));
      if (!button) button = edit_->AddButton(kSideRight, static_cast<int>(i));
      // A button that already has the right action is left alone. Otherwise OnClick is cleared
      // too, as it may still hold the handler that opens the drop-down menu.
      if (button->Action() != shown[i]) {
        button->OnClick = nullptr;
        button->SetAction(shown[i]);
        button->Text().SetText("");  // the image alone
      }
    }
  }
  edit_->SetButtonShown(edit_->SideButtonCount(kSideRight) > 0);
}

void TDEditField::ShowActionMenu() {
  if (!FillActionMenu()) return;
  TKxButton* button = edit_->GetSideButton(kSideRight, 0);
  // The menu opens at the lower left corner of the drop-down button, or of the whole edit if there
  // is no button.
  const TRect r = button ? button->GetScreenRect() : edit_->GetScreenRect();
  menu_->Popup(r.Left, r.Bottom);
}

// Returns false only without an edit or a part, in which case menu_ may still be null and must not
// be used; an empty menu still returns true. The menu object is created once and its items are
// rebuilt at each opening, because the actions' states may have changed.
bool TDEditField::FillActionMenu() {
  TCustomDataPart* part = GetDataPart();
  if (!edit_ || !part) return false;
  if (!menu_) menu_ = new TKxPopupMenu(edit_);
  while (menu_->Items().Count() > 0) {
    // Removing an item shifts the others down, so the first one is taken until none is left; each
    // is detached before it is freed.
    platform::TMenuItem* item = menu_->Items().Items(0);
    menu_->Items().Remove(item);
    item->Free();
  }
  for (int i = 0; i < part->Actions().GetCount(); ++i) {
    auto* action = dynamic_cast<TDPAction*>(part->Actions().GetAction(i));
    if (action && action->Selected && action->Enabled() && action->Visible()) {
      action->SetInvokingControl(edit_);
      TKxMenuItem::CreateForAction(menu_, action);
    }
  }
  return true;
}

// The field's own template wins; only when it is empty is the part's template asked for. Must be
// called after a change of either, and it also puts the mask back after an error text has cleared
// it.
void TDEditField::ApplyTemplate() {
  if (!edit_) return;
  std::string text = template_;
  if (text.empty())
    if (TCustomDataPart* part = GetDataPart()) part->GetTemplate(text);
  edit_->Text().SetInputTemplate(text);
  bool dateTemplate = false;
  try {
    // GetMaskKind throws on a template it cannot parse; such a template then counts as not being a
    // date. For dates the text is not selected as a whole when editing starts.
    dateTemplate = !text.empty() && GetMaskKind(text) == mkDate;
  } catch (const std::exception&) {
    dateTemplate = false;
  }
  edit_->SelectAllOnEdit = !denyAutoSelect_ && !dateTemplate;
}

void TDEditField::EditAboutToStart() {
  TCustomDataPart* part = GetDataPart();
  if (!edit_ || !part) return;
  // A hidden zero is shown for editing; an empty value stays empty (an empty date's text is a date of
  // year 1, which Enter would store).
  const TAtomVal* current = part->CurrentValue();
  const bool empty = !current || !current->GetValue() || current->GetValue()->IsEmpty();
  if (hideZeroValue_ && !empty && FieldValueEmptyOrZero(current)) {
    std::string text;
    try {
      part->GetText(text);
    } catch (const std::exception&) {
      text.clear();
    }
    if (!text.empty()) edit_->SetTextSilently(text);
  }
  // The user starts from an empty text rather than from the error text. errorMarkCleared_ tells
  // EditEnded to put the mark back unless a value is taken.
  if (errorMark_) {
    edit_->Text().SetInputTemplate("");
    edit_->SetTextSilently("");
    errorMarkCleared_ = true;
  }
}

// Clears the Enter flag left by an earlier edit, so that an action finishing during this one does
// not move the focus on.
void TDEditField::EditStarted() {
  enteredByEnter_ = false;
  if (TCustomDataPart* part = GetDataPart()) part->BeginEdit();
}

// Order matters here: the before message may stop the write, then the text goes to the part, then
// the after message follows, and only then may the focus move to the next stop.
void TDEditField::EditEnded(uint32_t flags) {
  TCustomDataPart* part = GetDataPart();
  // Runs on every way out, including the early returns and a refused before message. It acts only
  // if EditAboutToStart removed the error mark, and then shows the error text again, with the
  // template emptied so that no mask is applied to it.
  auto restoreMark = ScopeExit([&] {
    if (!errorMarkCleared_) return;
    errorMarkCleared_ = false;
    ApplyTemplate();
    if (edit_) {
      edit_->Text().SetInputTemplate("");
      edit_->SetTextSilently(kEditFieldErrorText);
    }
    errorMark_ = true;
  });
  if (!part || !edit_) return;
  Notifier().Anchor = edit_;
  if (!Notifier().NotifyBefore()) return;
  enteredByEnter_ = (flags & kEditEndEnter) != 0;
  // The text is stored when the edit ended by Enter or when the take flag is set; otherwise it is
  // not written and a removed error mark returns.
  if (((flags & kEditEndEnded) && enteredByEnter_) || (flags & kEditEndTake)) {
    errorMarkCleared_ = false;  // a typed value replaces the mark
    restoreMark.Dismiss();
    part->SetText(edit_->Text().GetValueText());
  }
  // Blanks a zero that was just typed or shown for editing. The value is tested directly because
  // ValueHidden answers no as long as the text counts as being edited.
  if (hideZeroValue_ && FieldValueEmptyOrZero(part->CurrentValue())) edit_->SetTextSilently("");
  Notifier().NotifyAfter();
  if (enteredByEnter_) {
    // Asked after the write and the after message, either of which may have led to a close
    // request; the focus then stays where it is. Without a data source the move goes ahead.
    auto* ds = part->GetDataSource();
    if (!ds || !ds->CloseRequested()) GoToNextEditStop();
  }
}

// Serves parts whose value is chosen by an action instead of typed; for text parts EditEnded does
// the work. The Enter flag is set before Execute because PartActionFinished reads it to decide on
// moving to the next stop.
void TDEditField::EnterPressed() {
  TCustomDataPart* part = GetDataPart();
  if (!part || part->AcceptsText() || !part->DefaultAction()) return;
  part->DefaultAction()->SetInvokingControl(edit_);
  part->InvokingControl = edit_;
  enteredByEnter_ = true;
  part->DefaultAction()->Execute();
}

// A part that accepts text, or has no default action, gets the focus and a caret. Any other part
// runs its default action at once, except when the start comes from the edit-stop chain: then it
// only gets the focus, so moving along the form with Enter does not trigger action after action.
void TDEditField::StartEditing() {
  TCustomDataPart* part = GetDataPart();
  if (!edit_ || !part) return;
  if (!part->DefaultAction() || part->AcceptsText()) {
    if (edit_->CanFocus()) edit_->SetFocus();
    if (!edit_->TextBeingEdited() && !(edit_->Options() & kpoReadOnly)) edit_->BeginTextEdit(emCaret);
  } else if (StartEditKind() == kStartEditByChain) {
    if (edit_->CanFocus()) edit_->SetFocus();
  } else {
    part->DefaultAction()->SetInvokingControl(edit_);
    part->InvokingControl = edit_;
    part->DefaultAction()->Execute();
  }
}

// Paired with PartActionFinished, which must see the same FocusAfter value to enable the form
// control again.
void TDEditField::PartActionStarted(TDPAction& action) {
  if (action.FocusAfter) SetFormControlEnabled(false);
}

void TDEditField::PartActionFinished(TDPAction& action, bool success) {
  if (action.FocusAfter) {
    // The form control is enabled before the focus is set, as a control inside a disabled window
    // cannot take it.
    SetFormControlEnabled(true);
    if (edit_ && edit_->CanFocus()) edit_->SetFocus();
  }
  TCustomDataPart* part = GetDataPart();
  // Only a successful default action started by Enter moves on. A failed one leaves the focus
  // here, and the flag is cleared in both cases.
  if (part && &action == part->DefaultAction() && success && enteredByEnter_) PostNextEditStop();
  enteredByEnter_ = false;
}

// The move is posted so that it happens after the finished action has returned to its caller; with
// no signals object it is made directly.
void TDEditField::PostNextEditStop() {
  if (TAppSignals* signals = AppSignals())
    signals->PostCall(DeferredMethod<&TEditableDataFieldCustom::GoToNextEditStop>(this));
  else
    GoToNextEditStop();
}

// Visibility and the unlocked state go straight to the control, but editable is only one of
// several conditions for typing and so goes through UpdateLook.
void TDEditField::DPPropChanged(TDPProp& property) {
  if (!edit_) return;
  if (property.Id() == kVisibilityPropId)
    edit_->SetVisible(property.GetBool());
  else if (property.Id() == kUnlockedPropId)
    edit_->SetEnabled(property.GetBool());
  else if (property.Id() == kEditablePropId)
    UpdateLook();
}

// In design mode the edit is shown empty, visible and enabled whatever its properties say, so that
// it can still be selected on the form. The error colour is taken off first in either mode.
void TDEditField::UpdateHint() {
  RestoreColor();
  TEditableDataFieldCustom::UpdateHint();
  if (edit_ && !FieldInRunMode(*this)) {
    edit_->SetTextSilently("");
    edit_->SetVisible(true);
    edit_->SetEnabled(true);
  }
  UpdateLook();
}

void TDEditField::UserHintChanged() {
  if (IsLoading() || !edit_) return;
  const std::string hint = GetUserHint();
  edit_->SetHint(hint);
  edit_->SetShowHint(!hint.empty());
}

// Catches up on what loading put off: UserHintChanged returns early while loading, and
// LoadFromMaker only stores the template without applying it.
void TDEditField::AfterLoad() {
  TEditableDataFieldCustom::AfterLoad();
  UserHintChanged();
  if (edit_) {
    const TTextStyle style = edit_->Text().TextStyle();
    // Word wrap needs a multiline edit, so the multiline style is made to follow it: set with
    // wrap, cleared without.
    edit_->Text().SetTextStyle((style & tsWordWrap) ? style | tsMultiline : style & ~tsMultiline);
  }
  ApplyTemplate();
  UpdateLook();
}

void TDEditField::SetTemplate(std::string_view text) {
  if (template_ == text) return;
  template_ = text;
  ApplyTemplate();
}

// Takes effect the next time the value is shown; nothing is redrawn here.
void TDEditField::SetHideZeroValue(bool value) { hideZeroValue_ = value; }

void TDEditField::SetDenyAutoSelect(bool value) {
  denyAutoSelect_ = value;
  ApplyTemplate();
}

void TDEditField::SetShowPopupMenu(bool value) {
  showPopupMenu_ = value;
  UpdateLook();
}

void TDEditField::SaveToMaker(TObjMaker& record) {
  RestoreColor();  // the error colour is never stored
  TEditableDataFieldCustom::SaveToMaker(record);
  TComponentSaver::StoreValue(record, "Template", MakeStrCell(template_));
  TComponentSaver::StoreValue(record, "HideZeroValue", MakeBoolCell(hideZeroValue_));
  // These two keys are written only when true; a missing key leaves the default on loading, which
  // is false.
  if (denyAutoSelect_) TComponentSaver::StoreValue(record, "DenyAutoSelect", MakeBoolCell(true));
  if (showPopupMenu_) TComponentSaver::StoreValue(record, "ShowPopupMenu", MakeBoolCell(true));
}

// A damaged key does not stop the loading: it is logged, the field keeps its default and the
// entity tree is marked at the end. Problems reported by an attribute part count as well.
void TDEditField::LoadFromMaker(TObjMaker& record) {
  TEditableDataFieldCustom::LoadFromMaker(record);
  bool problem = false;
  if (const TCell* cell = TComponentSaver::FindValue(record, "Template")) {
    std::string text;
    bool ok = GetCellType(cell) == CELL_STR;
    if (ok) {
      text = ReadStrCell(cell);
      try {
        // Called only for the exception it throws on a bad template, so that such a text never
        // reaches template_. An empty template means the part's own and needs no check.
        if (!text.empty()) GetMaskKind(text);
      } catch (const std::exception&) {
        ok = false;
      }
    }
    if (ok)
      template_ = text;
    else {
      DataFieldsLog("bad key Template");
      problem = true;
    }
  }
  ReadFieldBoolKey(record, "HideZeroValue", hideZeroValue_, problem);
  ReadFieldBoolKey(record, "DenyAutoSelect", denyAutoSelect_, problem);
  ReadFieldBoolKey(record, "ShowPopupMenu", showPopupMenu_, problem);
  if (auto* attr = dynamic_cast<TDPAttr*>(GetDataPart()); attr && attr->LoadProblems()) problem = true;
  loadProblems_ = problem;
  if (problem) MarkEntityTreeLoadError();
}

void TDEditField::GetPropPanelClasses(std::vector<const TClassInfo*>& list) const {
  TEditableDataFieldCustom::GetPropPanelClasses(list);
  // The general field page is replaced in place, so the order of the pages stays the same; if it
  // is not in the list, the edit page goes first.
  auto base = std::find(list.begin(), list.end(), &TDataFieldPropPanel::StaticClass());
  if (base != list.end())
    *base = &TDEditPropPanel::StaticClass();
  else
    list.insert(list.begin(), &TDEditPropPanel::StaticClass());
}

bool TDEditField::AcceptsValue(const TValueDescriptor& descriptor) const {
  return FieldAcceptsAtomClasses(descriptor, {&TAtomString::Class, &TAtomFloat::Class, &TAtomDate::Class,
                                              &TAtomTime::Class, &TAtomEvent::Class});
}

bool TDEditField::CanPlaceOn(const TCustomScenarioEntity* entity) const { return FieldPlacedOnForm(entity); }

// ---- TDCheckField ----

TDCheckField::TDCheckField(platform::TComponent* owner) : TEditableDataFieldCustom(owner) {}

// The caption is the text of the box itself, so no separate caption label is made as the other two
// fields do; without a part it is empty.
void TDCheckField::CreateControl() {
  TEditableDataFieldCustom::CreateControl();
  box_ = new TKxCheckBox(this);
  box_->SetVisible(false);
  box_->SetOptions(box_->Options() | kDataFieldControlOptions);
  if (platform::TWinControl* parent = GetParentClientPanel()) box_->SetParent(parent);
  if (!IsLoading()) box_->SetBounds(0, 0, 100, 20);
  box_->Text().SetText(GetDataPart() ? GetCaptionText() : std::string());
  box_->OnChanging = [this](TObject*, bool& allow) { BoxChanging(allow); };
  box_->OnChange = [this](TObject*) { BoxChanged(); };
  SetControl(box_);
  UpdateState();
}

void TDCheckField::DestroyControl() {
  TEditableDataFieldCustom::DestroyControl();
  if (box_) {
    TKxCheckBox* box = box_;
    box_ = nullptr;
    box->Free();
  }
}

void TDCheckField::ConnectDataPart() {
  TEditableDataFieldCustom::ConnectDataPart();
  if (box_) box_->Text().SetText(GetDataPart() ? GetCaptionText() : std::string());
}

// Runs before the box changes. A change made by code passes without a message, one in design mode
// is refused, and in run mode the answer to the before message decides.
void TDCheckField::BoxChanging(bool& allow) {
  if (settingValue_) return;
  if (!FieldInRunMode(*this)) {
    allow = false;
    return;
  }
  Notifier().Anchor = box_;
  std::string caption;
  if (TCustomDataPart* part = GetDataPart()) part->GetSourceCaption(caption);
  Notifier().ContextText = caption;
  allow = Notifier().NotifyBefore();
}

// Reached only once BoxChanging has allowed the change, so the before message is not shown again.
// The part takes the state as the text "true" or "false".
void TDCheckField::BoxChanged() {
  if (settingValue_ || !FieldInRunMode(*this)) return;
  if (TCustomDataPart* part = GetDataPart()) part->SetText(box_->Checked() ? "true" : "false");
  Notifier().NotifyAfter();
}

void TDCheckField::ValueChanged() {
  if (!box_) return;
  TCustomDataPart* part = GetDataPart();
  {
    // Without the guard, SetChecked would come back through BoxChanged and write the value just
    // read to the part again. The scope exit lowers it even if an exception is thrown.
    settingValue_ = true;
    auto attach = ScopeExit([&] { settingValue_ = false; });
    bool checked = false;
    if (part && FieldInRunMode(*this)) {
      TAtomVal* value = ReadFieldValueOrLog(*part);
      // An empty logical value, one of another class or one that could not be read shows as
      // unchecked.
      if (auto* logic = value ? dynamic_cast<const TAtomLogic*>(value->GetValue()) : nullptr)
        checked = !logic->IsEmpty() && logic->GetValue();
    }
    box_->SetChecked(checked);
  }
  UpdateState();
}

// In design mode, or without a part, the box is read-only but focusable; a part that cannot be
// modified makes it neither editable nor focusable. The guard is simply set to false afterwards,
// so this must not be called inside another guarded stretch; ValueChanged calls it after its own
// has ended.
void TDCheckField::UpdateState() {
  if (!box_) return;
  TCustomDataPart* part = GetDataPart();
  uint32_t options = box_->Options() | kpoFocusable;
  bool readOnly = true;
  if (!FieldInRunMode(*this)) {
    settingValue_ = true;
    box_->SetChecked(false);
    settingValue_ = false;
  } else if (part) {
    readOnly = !part->CanModify();
    if (readOnly) options &= ~kpoFocusable;
  }
  options = readOnly ? options | kpoReadOnly : options & ~kpoReadOnly;
  box_->SetOptions(options);
}

void TDCheckField::UpdateHint() {
  TEditableDataFieldCustom::UpdateHint();
  UpdateState();
}

void TDCheckField::UserHintChanged() {
  if (IsLoading() || !box_) return;
  const std::string hint = GetUserHint();
  box_->SetHint(hint);
  box_->SetShowHint(!hint.empty());
}

bool TDCheckField::AcceptsValue(const TValueDescriptor& descriptor) const {
  return FieldAcceptsAtomClasses(descriptor, {&TAtomLogic::Class});
}

bool TDCheckField::CanPlaceOn(const TCustomScenarioEntity* entity) const { return FieldPlacedOnForm(entity); }

std::unique_ptr<TKxImage> TDCheckField::GetImage() const {
  // The static image only tests once whether the picture can be made; each caller gets a new one
  // of its own.
  static const std::unique_ptr<TKxImage> image = TKxImage::CreateFromText("checkbox", 2);
  return image ? TKxImage::CreateFromText("checkbox", 2) : nullptr;
}

// ---- TDComboField ----

TDComboField::TDComboField(platform::TComponent* owner) : TEditableDataFieldCustom(owner) {}

TDComboField::~TDComboField() = default;

void TDComboField::CreateControl() {
  TEditableDataFieldCustom::CreateControl();
  combo_ = new TKxComboBox(this);
  combo_->SetVisible(false);
  // Read-only until FillItems finds a part that can be modified.
  combo_->SetOptions(combo_->Options() | kDataFieldControlOptions | kpoReadOnly);
  if (platform::TWinControl* parent = GetParentClientPanel()) combo_->SetParent(parent);
  if (!IsLoading()) combo_->SetBounds(0, 0, 100, 25);
  combo_->OnChange = [this](TObject*) { ItemPicked(); };
  SetControl(combo_);
  CreateCaptionLabel(kCaptionAbove);
  FillItems();
}

void TDComboField::DestroyControl() {
  TEditableDataFieldCustom::DestroyControl();
  values_.clear();
  if (combo_) {
    TKxComboBox* combo = combo_;
    combo_ = nullptr;
    combo->Free();
  }
}

void TDComboField::ConnectDataPart() {
  TEditableDataFieldCustom::ConnectDataPart();
  FillItems();
}

void TDComboField::DataPartChanged() {
  TEditableDataFieldCustom::DataPartChanged();
  FillItems();
}

void TDComboField::AfterLoad() {
  TEditableDataFieldCustom::AfterLoad();
  FillItems();  // the part knows its value type only now
}

// Rebuilds the list from the part's value type, so it has to run whenever the part or its type may
// have changed. The guard keeps clearing and filling from being taken as a pick by the user.
void TDComboField::FillItems() {
  if (!combo_) return;
  settingValue_ = true;
  auto attach = ScopeExit([&] { settingValue_ = false; });
  combo_->Clear();
  values_.clear();
  TCustomDataPart* part = GetDataPart();
  if (!part) {
    combo_->SetOptions(combo_->Options() | kpoReadOnly);
    return;
  }
  if (const TAtomClass* atomClass = part->ValueType() ? GetTypeAtomClass(part->ValueType()) : nullptr) {
    for (const TAtomValue* value = FirstEnumValue(*atomClass); value; value = NextEnumValue(*atomClass, value)) {
      // The item's data and its place in values_ are the same number: three values get 0, 1 and 2.
      // ItemPicked and ValueChanged rely on the list and values_ staying in step.
      combo_->AddItem(value->GetText(), "", static_cast<intptr_t>(values_.size()));
      values_.push_back(TAtomValue::Clone(value));
    }
  }
  const bool readOnly = !part->CanModify();
  combo_->SetOptions(readOnly ? combo_->Options() | kpoReadOnly : combo_->Options() & ~kpoReadOnly);
  // The user picks from the list only.
  combo_->SetEditable(false);
}

void TDComboField::ItemPicked() {
  if (settingValue_ || !combo_ || !FieldInRunMode(*this)) return;
  TCustomDataPart* part = GetDataPart();
  const int32_t index = combo_->GetItemIndex();
  // An index of -1 means nothing is selected; the upper bound guards the access to values_.
  if (!part || index < 0 || static_cast<size_t>(index) >= values_.size()) return;
  Notifier().Anchor = combo_;
  if (!Notifier().NotifyBefore()) return;
  part->SetText(values_[static_cast<size_t>(index)]->GetText());
  Notifier().NotifyAfter();
}

void TDComboField::ValueChanged() {
  if (!combo_) return;
  settingValue_ = true;
  auto attach = ScopeExit([&] { settingValue_ = false; });
  TCustomDataPart* part = GetDataPart();
  TAtomVal* value = part && FieldInRunMode(*this) ? ReadFieldValueOrLog(*part) : nullptr;
  const TAtomValue* current = value ? value->GetValue() : nullptr;
  int32_t found = -1;
  for (size_t i = 0; current && !current->IsEmpty() && i < values_.size(); ++i) {
    // The classes are compared first so that CompareData only sees two values of the same kind;
    // its result 1 is taken as a match. With no match, or an empty value, found stays -1 and the
    // selection is cleared.
    if (&values_[i]->AtomClass() == &current->AtomClass() && values_[i]->CompareData(*current) == 1) {
      found = static_cast<int32_t>(i);
      break;
    }
  }
  combo_->SetItemIndex(found);
}

void TDComboField::UpdateHint() {
  TEditableDataFieldCustom::UpdateHint();
  if (combo_ && !FieldInRunMode(*this)) {
    settingValue_ = true;
    combo_->SetItemIndex(-1);
    settingValue_ = false;
  }
}

// The type must be an enumeration, which is found out by building a value of its class and testing
// the object; the probe is thrown away on return. A class without a constructor function is
// refused.
bool TDComboField::AcceptsValue(const TValueDescriptor& descriptor) const {
  if ((descriptor.Options & kFieldPlainValueMask) != 0 || !descriptor.Type) return false;
  const TAtomClass* atomClass = GetTypeAtomClass(descriptor.Type);
  if (!atomClass || !atomClass->Construct) return false;
  std::unique_ptr<TAtomValue> probe = atomClass->Construct();
  return dynamic_cast<TEnumAtom*>(probe.get()) != nullptr;
}

bool TDComboField::CanPlaceOn(const TCustomScenarioEntity* entity) const { return FieldPlacedOnForm(entity); }

bool DataFieldAcceptsAtomClasses(const TValueDescriptor& descriptor,
                                 std::initializer_list<const TAtomClass*> classes) {
  return FieldAcceptsAtomClasses(descriptor, classes);
}

// ---- TDEditPropPanel ----

void ShowFieldTemplate(TTemplateField& editor, const TCustomDataPart* part, const std::string& own) {
  // The part's template is given as the default beside the field's own one; it is empty when there
  // is no part.
  editor.SetValueKind(TemplateValueKindOf(part));
  std::string defaultTemplate;
  if (part) part->GetTemplate(defaultTemplate);
  editor.SetDefaultTemplate(defaultTemplate);
  editor.SetTemplate(own);
}

// Walks the base types in a fixed order and returns the first that fits; date, time and event
// types all give tvkDate. No part, no type or another type gives 0.
uint8_t TemplateValueKindOf(const TCustomDataPart* part) {
  const TType* type = part ? part->ValueType() : nullptr;
  if (!type) return 0;
  const TTypes& types = type->GetDeclaration()->Types();
  auto descends = [&](int32_t idt) {
    // A base type that the declaration does not have gives null and simply does not match.
    const TType* base = types.GetType(idt);
    return base && (type == base || type->InheritsFrom(base));
  };
  if (descends(kIdtString)) return tvkString;
  if (descends(kIdtNumericRoot)) return tvkNumber;
  if (descends(kIdtDate) || descends(kIdtTime) || descends(kIdtEvent)) return tvkDate;
  return 0;
}


TDEditPropPanel::TDEditPropPanel(platform::TComponent* owner) : TDataFieldPropPanel(owner) {
  Caption = std::string(kEditPropCaption);
  ImageAddr = "attribute";
  template_ = new TTemplateField(this);
  template_->SetParent(this);
  template_->SetHint(kEditPropTemplate);
  template_->SetBounds(8, 36, 400, 24);
  int top = 68;
  for (auto [box, caption] : {std::pair{&hideZero_, kEditPropHideZero}, std::pair{&autoSelect_, kEditPropAutoSelect},
                              std::pair{&popupMenu_, kEditPropPopupMenu}}) {
    *box = new TKxCheckBox(this);
    (*box)->SetParent(this);
    (*box)->Text().SetText(caption);
    (*box)->SetBounds(8, top, 400, 20);
    // Puts the three boxes at 68, 96 and 124.
    top += 28;
  }
}

TDEditField* TDEditPropPanel::Field() const { return dynamic_cast<TDEditField*>(GetEntity()); }

void TDEditPropPanel::LoadValues() {
  TDataFieldPropPanel::LoadValues();
  TDEditField* field = Field();
  if (!field) return;
  ShowFieldTemplate(*template_, field->GetDataPart(), field->GetTemplate());
  hideZero_->SetChecked(field->GetHideZeroValue());
  // The box states the opposite of the stored flag: checked means that automatic selection is not
  // denied. ApplyChanges turns it round again.
  autoSelect_->SetChecked(!field->GetDenyAutoSelect());
  popupMenu_->SetChecked(field->GetShowPopupMenu());
}

// Uses the setters, not the members, so the open control gets the new template and buttons at
// once.
void TDEditPropPanel::ApplyChanges() {
  TDataFieldPropPanel::ApplyChanges();
  TDEditField* field = Field();
  if (!field) return;
  field->SetTemplate(template_->GetTemplateText());
  field->SetHideZeroValue(hideZero_->Checked());
  field->SetDenyAutoSelect(!autoSelect_->Checked());
  field->SetShowPopupMenu(popupMenu_->Checked());
}

// ---- registration ----

void RegisterDataFields() {
  TClassList& entities = EntityClassList();
  TClassList& fields = DataFieldClasses();
  for (const TClassInfo* cls :
       {&TDEditField::StaticClass(), &TDCheckField::StaticClass(), &TDComboField::StaticClass()}) {
    // Each list is checked by name before adding, so a repeated call registers nothing twice.
    if (!entities.FindClassOrNil(cls->Name())) entities.RegisterClass(*cls);
    if (!fields.FindClassOrNil(cls->Name())) fields.RegisterClass(*cls);
  }
  if (!DataPartClasses().FindClassOrNil(TDPAttr::StaticClass().Name()))
    DataPartClasses().RegisterClass(TDPAttr::StaticClass());
  RegisterImageField();
  RegisterRefButtons();
}

}  // namespace kx
