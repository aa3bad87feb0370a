// The report button and its property page.
#include "reports/report_button.h"

#include <utility>

#include "controls/button.h"
#include "controls/check_box.h"
#include "controls/combo_box.h"
#include "controls/data_edit.h"
#include "controls/image_panel.h"
#include "foundation/errors.h"
#include "foundation/sys_log.h"
#include "objmodel/form_decl.h"
#include "objmodel/om_entities.h"
#include "objmodel/om_forms.h"
#include "reports/quick_print.h"
#include "reports/report_generate.h"
#include "reports/report_model.h"
#include "scenario/cl_data_source.h"
#include "scenario/client_session.h"
#include "scenario/design_dialogs.h"
#include "scenario/entity_addresses.h"
#include "scenario/form_plugin.h"
#include "scenario/sc_common.h"
#include "scenario/sc_registries.h"

namespace kx {

namespace {

// Runs a report form from a button and lets the designer pick that form, an optional attribute
// link and quick printing. Execute loads the chosen form through the client session and links its
// data sources; in run mode it then generates the report and frees the form, in design mode it
// leaves the form open. The property panel works on its own copies and writes to the button only
// in ApplyChanges. Its list of forms follows from the linked attribute or the data source, which
// give a class, whose report forms are then collected.
constexpr std::string_view kReportButtonChannel = "ReportButton";

// Null when the entity has no session or one of another class; Execute turns that into an error.
TClientSession* SessionOf(const TScenarioEntity& entity) {
  return dynamic_cast<TClientSession*>(entity.GetSession());
}

// The caption of an address, or its text when the model cannot tell it (logged).
std::string AddressCaption(const TOMAddr& address) {
  try {
    return GetEntityCaption(&address);
  } catch (const std::exception& e) {
    // One failing address costs only its own caption, so FillForms still lists the remaining
    // forms.
    TSysLog::WriteTo(kReportButtonChannel, e.what());
    return address.GetText();
  }
}

// The class whose report forms the button may run: the attribute's type, else the data source's class.
std::unique_ptr<TOMTypeAddr> ReportClassOf(const TOMAttrAddr* attr, const TCustomDataSource* dataSource) {
  // A valid attribute decides alone: if the model lacks it or it has no value type, the result is
  // null and the data source is not tried.
  if (attr && attr->IsValid()) {
    TOMAttr* omAttr = GetOMGlobal().GetAttrByAddr(*attr);
    if (omAttr && omAttr->ValueType) return std::make_unique<TOMTypeAddr>(omAttr->ValueType->Index);
    return nullptr;
  }
  const TOMTypeAddr* cls = dataSource ? dataSource->GetClassAddr() : nullptr;
  return cls && cls->IsValid() ? std::make_unique<TOMTypeAddr>(cls->IDT) : nullptr;
}

// Frees a report form made for one run (run mode), whatever happened on the way.
struct TRunFormGuard {
  // Stays null until LoadForm returns, so an error during loading leaves nothing for the guard to
  // free.
  TCoreComponent* form = nullptr;
  bool free = false;
  ~TRunFormGuard() {
    if (free && form) form->Free();
  }
};

}  // namespace

std::vector<std::unique_ptr<TOMFormAddr>> ReportFormsOfClass(const TOMTypeAddr& classAddr) {
  std::vector<std::unique_ptr<TOMFormAddr>> forms;
  TOMType* type = classAddr.IsValid() ? GetOMGlobal().GetTypeByAddr(classAddr) : nullptr;
  if (!type) return forms;
  // The null start asks for the first form; NextForm moves the pointer on and ends the loop by
  // returning false.
  for (TOMForm* form = nullptr; type->NextForm(form);) {
    const TFormDecl* decl = form->GetFormDecl();
    // Forms without a declaration are skipped. The addresses are copies owned by the caller.
    if (decl && decl->Type == ftReport) forms.push_back(std::make_unique<TOMFormAddr>(form->GetAddr()));
  }
  return forms;
}

// ---- TDReportButton ----

void TDReportButton::DefineProperties(TPropertyBuilder<TDReportButton>& p) {
  // Values set through these properties pass through the setters, so a new form address also
  // refreshes the caption.
  p.Object<TOMFormAddr>("FormAddr", &TDReportButton::GetFormAddr, &TDReportButton::SetFormAddr);
  p.Object<TOMAttrAddr>("AttrAddr", &TDReportButton::GetAttrAddr, &TDReportButton::SetAttrAddr);
  p.Boolean("QuickPrint", &TDReportButton::GetQuickPrint, &TDReportButton::SetQuickPrint);
}

TDReportButton::~TDReportButton() = default;

// Takes ownership of the address; null clears it and empties the caption. The early return matters
// because resetting to the pointer already held would delete the object and keep a dangling
// pointer.
void TDReportButton::SetFormAddr(TOMFormAddr* address) {
  if (address == formAddr_.get()) return;
  formAddr_.reset(address);
  UpdateCaption();
}

// Owns its address as SetFormAddr does, but leaves the caption alone, which depends on the form
// only.
void TDReportButton::SetAttrAddr(TOMAttrAddr* address) {
  if (address == attrAddr_.get()) return;
  attrAddr_.reset(address);
}

std::string TDReportButton::ReportFormName() const {
  // An unset, invalid or unknown address gives an empty name instead of an error, so the caption
  // can be refreshed at any time.
  if (!formAddr_ || !formAddr_->IsValid() || !GetOMGlobal().GetFormByAddr(*formAddr_)) return {};
  return AddressCaption(*formAddr_);
}

void TDReportButton::UpdateCaption() {
  // Before the control exists this does nothing; CreateControl calls it again to catch up.
  if (TKxButton* button = Button()) button->Text().SetText(ReportFormName());
}

void TDReportButton::CreateControl() {
  TDActionButton::CreateControl();
  if (TKxButton* button = Button()) button->Image().SetImageAddr(kReportButtonImage);
  // Added to the flags already set, so those of the base class are kept.
  SetBehaviorFlags(GetBehaviorFlags() | kEntityFollowsSelection);
  UpdateCaption();
}

void TDReportButton::SelectionChanged() {
  TDActionButton::SelectionChanged();
  // In run mode CanExecute depends on the current object, so a moved selection can change whether
  // the button is usable.
  if (Button()) UpdateEnabled();
}

void TDReportButton::UpdateHint() {
  TDActionButton::UpdateHint();
  if (Button()) UpdateEnabled();
}

bool TDReportButton::CanExecute() {
  if (!TDActionButton::CanExecute()) return false;
  // In design mode no current object is needed, because Execute then only opens the form.
  if (!InRunModeNow()) return true;
  auto* dataSource = dynamic_cast<TClDataSource*>(GetDataSource());
  const TOMDObjAddr* current = dataSource ? dataSource->GetCurrentObject() : nullptr;
  return current && current->IsValid();
}

void TDReportButton::Execute() {
  TDActionButton::Execute();
  // Both form checks come before the question about pending changes, so the user is not asked to
  // apply data for a form that cannot be opened.
  if (!formAddr_ || !formAddr_->IsValid()) RaiseKxError(kReportFormNotSet);
  if (!GetOMGlobal().GetFormByAddr(*formAddr_)) RaiseKxErrorFmt(kReportFormMissingFmt, {formAddr_->GetText()});

  auto* dataSource = dynamic_cast<TClDataSource*>(GetDataSource());
  if (dataSource && dataSource->IsModifying()) {
    // Any answer but yes ends the command with the changes still pending and nothing loaded.
    if (AskFormQuestion(kReportModifyCaption, kReportModifyQuestion, dbYes | dbNo, Button()) != mrYes) return;
    dataSource->Apply();
  }

  const bool runMode = InRunModeNow();
  // Only design mode reuses a form that is already open; run mode loads one for each run and frees
  // it afterwards.
  if (!runMode && ActivateOpenForm(*formAddr_)) return;
  TClientSession* session = SessionOf(*this);
  if (!session) RaiseKxError(kFormNotLoaded);

  auto request = std::make_unique<TFormLoadParams>();
  request->Owner = this;
  // The request receives a copy, so the button keeps its own address.
  request->SetValue(std::make_unique<TOMFormAddr>(*formAddr_));
  request->InvokingControl = Button();
  TRunFormGuard guard;
  // Set before loading, so the form is covered from the moment LoadForm returns it.
  guard.free = runMode;
  guard.form = session->LoadForm(*request);
  auto* report = dynamic_cast<TReportForm*>(guard.form);
  if (!report) {
    // Whatever another plugin built for this address is no report: it goes, in either mode.
    guard.free = true;
    RaiseKxErrorFmt(kReportFormNotReportFmt, {ReportFormName()});
  }
  // Linking comes before Generate so that the report runs with its sources connected. The
  // attribute may be null.
  session->LinkFormSources(*report, GetDataSource(), attrAddr_.get());
  if (!runMode) return;

  report->PrintDirectly = quickPrint_ ? 1 : 0;
  // Pushed before the try, so the handler undoes only a push that succeeded. Each path out of
  // Generate pops once, and the guard frees the form after that.
  PushQuickPrint(quickPrint_);
  try {
    report->Generate();
  } catch (...) {
    PopQuickPrint();
    throw;
  }
  PopQuickPrint();
}

void TDReportButton::GetPropPanelClasses(std::vector<const TClassInfo*>& list) const {
  TDActionButton::GetPropPanelClasses(list);
  list.push_back(&TReportButtonPropPanel::StaticClass());
}

// ---- TReportButtonPropPanel ----

namespace {

// Labels are 18 high, so one at 8 ends at 26 and leaves a gap of 2 above the field at 28; the pair
// at 58 and 78 repeats this.
TKxImagePanel* PanelLabel(TSEPropPanel* panel, std::string_view text, int32_t top) {
  return MakeCaptionLabel(panel, panel, text, 8, top, 388, 18);
}

}  // namespace

TReportButtonPropPanel::TReportButtonPropPanel(platform::TComponent* owner) : TSEPropPanel(owner) {
  Caption = std::string(kReportButtonPanelCaption);
  ImageAddr = std::string(kReportButtonPanelImage);
  PanelLabel(this, kReportFormComboCaption, 8);
  forms_ = new TKxComboBox(this);
  forms_->SetParent(this);
  forms_->SetBounds(8, 28, 388, 22);
  PanelLabel(this, kReportLinkCaption, 58);
  link_ = new TKxData(this);
  link_->SetParent(this);
  link_->SetBounds(8, 78, 388, 22);
  link_->SetButtonShown(true);
  link_->OnButtonClick = [this](TObject*) { LinkButtonClick(); };
  quickPrint_ = new TKxCheckBox(this);
  quickPrint_->SetParent(this);
  quickPrint_->Text().SetText(std::string(kReportQuickPrintCaption) + ReportViewerName());
  quickPrint_->SetBounds(8, 110, 388, 20);
}

TReportButtonPropPanel::~TReportButtonPropPanel() = default;

// Null when the panel shows no entity or one of another class, so callers check it each time.
TDReportButton* TReportButtonPropPanel::Button() const { return dynamic_cast<TDReportButton*>(GetEntity()); }

void TReportButtonPropPanel::ShowAttr(std::unique_ptr<TOMAttrAddr> attr) {
  shownAttr_ = std::move(attr);
  link_->Text().SetText(shownAttr_ ? AddressCaption(*shownAttr_) : std::string());
  // The image tells what the next click does, matching LinkButtonClick: clear a shown link, or
  // choose one.
  if (TKxButton* button = link_->GetButton())
    button->Image().SetImageAddr(shownAttr_ ? kReportLinkClearImage : kReportLinkChooseImage);
  TDReportButton* reportButton = Button();
  // The attribute determines the class, so the forms are listed again. The preselection comes from
  // the button's stored form, not from a choice still pending in the combo box.
  FillForms(reportButton ? reportButton->GetFormAddr() : nullptr);
}

void TReportButtonPropPanel::FillForms(const TOMFormAddr* select) {
  forms_->Clear();
  listed_.clear();
  TDReportButton* button = Button();
  std::unique_ptr<TOMTypeAddr> cls = ReportClassOf(shownAttr_.get(), button ? button->GetDataSource() : nullptr);
  if (cls) listed_ = ReportFormsOfClass(*cls);
  for (size_t i = 0; i < listed_.size(); ++i) {
    // Items carry the position plus one, so the first form has 1 and zero is left to mean no
    // choice.
    TKxComboItem* item = forms_->AddItem(AddressCaption(*listed_[i]), "list:printer", static_cast<intptr_t>(i + 1));
    // Compared by content, since the listed addresses are separate copies.
    if (select && listed_[i]->IsEqualData(*select)) forms_->SetSelectedItem(item);
  }
}

void TReportButtonPropPanel::LoadValues() {
  TDReportButton* button = Button();
  if (!button) return;
  const TOMAttrAddr* attr = button->GetAttrAddr();
  // ShowAttr also fills the list of forms, so it needs no call of its own here.
  ShowAttr(attr ? std::make_unique<TOMAttrAddr>(*attr) : nullptr);
  quickPrint_->SetChecked(button->GetQuickPrint());
}

void TReportButtonPropPanel::ApplyChanges() {
  TDReportButton* button = Button();
  if (!button) return;
  const intptr_t data = forms_->GetSelectedData();
  // A value of 3 picks listed_[2]. With nothing selected the button keeps its present form,
  // whereas the attribute below is replaced even by null.
  if (data > 0 && static_cast<size_t>(data) <= listed_.size())
    button->SetFormAddr(new TOMFormAddr(*listed_[static_cast<size_t>(data - 1)]));
  button->SetAttrAddr(shownAttr_ ? new TOMAttrAddr(*shownAttr_) : nullptr);
  button->SetQuickPrint(quickPrint_->Checked());
}

void TReportButtonPropPanel::LinkButtonClick() {
  if (shownAttr_) {
    ShowAttr(nullptr);
    return;
  }
  TDReportButton* button = Button();
  const TCustomDataSource* dataSource = button ? button->GetDataSource() : nullptr;
  const TOMTypeAddr* cls = dataSource ? dataSource->GetClassAddr() : nullptr;
  IDesignDialogs* dialogs = DesignDialogs();
  if (!cls || !cls->IsValid() || !dialogs) return;
  TSelectEntityRequest request;
  // The request only points to the data source's class address, which must stay valid until the
  // dialog returns.
  request.RootAddr = cls;
  request.FilterFlags = kReportLinkFilter;
  std::unique_ptr<TOMAddr> chosen = dialogs->SelectEntity(request);
  // No choice, or one that is not an attribute, leaves the shown link as it was.
  if (auto* attr = dynamic_cast<TOMAttrAddr*>(chosen.get())) ShowAttr(std::make_unique<TOMAttrAddr>(*attr));
}

void RegisterReportButton() {
  TClassList& entities = EntityClassList();
  // The lookup by name lets this be called again without registering the class twice.
  if (!entities.FindClassOrNil(TDReportButton::StaticClass().Name())) entities.RegisterClass(TDReportButton::StaticClass());
}

}  // namespace kx
