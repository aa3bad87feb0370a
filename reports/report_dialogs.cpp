// The report placing wizards.
#include "reports/report_dialogs.h"

#include <utility>

#include "controls/button.h"
#include "controls/check_box.h"
#include "controls/kx_menu.h"
#include "controls/kx_tree.h"
#include "foundation/sys_log.h"
#include "objmodel/om_entities.h"
#include "objmodel/om_forms.h"
#include "reports/report_button.h"
#include "reports/report_label.h"
#include "reports/report_model.h"
#include "scenario/data_source.h"
#include "scenario/design_dialogs.h"
#include "scenario/entity_addresses.h"

namespace kx {

namespace {

constexpr std::string_view kReportDialogsChannel = "ReportDialogs";

// The runner lives in a function-local static, built on the first call, so code that runs during
// static initialisation can already use it. It answers a reference, so SetReportWizardRunner swaps
// the very object that RunReportWizard calls.
TReportWizardRunner& WizardRunner() {
  static TReportWizardRunner runner;
  return runner;
}

// A caption that fails to build is logged and becomes empty text, so one broken entity costs its
// own caption and not the whole list.
std::string CaptionOf(const TObject* entity) {
  try {
    return GetEntityCaption(entity);
  } catch (const std::exception& e) {
    TSysLog::WriteTo(kReportDialogsChannel, e.what());
    return {};
  }
}

// A flat tree filling the page; a double click runs the handler.
TKxCustomTree* PageTree(TKxMasterPage* page, std::function<void()> doubleClick) {
  // The page owns the tree as a component, so no destructor here deletes it.
  auto* tree = new TKxCustomTree(page);
  tree->SetParent(page);
  tree->SetAlign(platform::TAlign::alClient);
  tree->SetFlatListLook();
  tree->OnDblClick = [run = std::move(doubleClick)](TObject*) { run(); };
  return tree;
}

// The item keeps `data` as a bare pointer, so the object must outlive the item: model entries and
// data sources belong to others, form addresses to `forms_`.
TKxTreeItem* AddTreeItem(TKxCustomTree* tree, std::string_view image, std::string_view text, TObject* data) {
  TKxTreeItem* item = TKxTreeItem::CreateWithText(tree, image, text);
  item->Data = data;
  return item;
}

// Null stands for no tree, no selection and an item without data alike. Callers pass the answer to
// dynamic_cast, which turns null into null, so they need no check before it.
TObject* SelectedData(const TKxCustomTree* tree) {
  TKxCustomTreeItem* item = tree ? tree->GetSelectedItem() : nullptr;
  return item ? item->Data : nullptr;
}

// A data source's line: its caption, and the caption of the entity it is bound to in brackets.
std::string SourceText(TCustomDataSource* source) { return source->GetCaption(); }

}  // namespace

TReportWizardRunner SetReportWizardRunner(TReportWizardRunner runner) {
  return std::exchange(WizardRunner(), std::move(runner));
}

int32_t RunReportWizard(TKxMasterDialog& wizard) {
  // The condition tests the std::function itself: an empty one is false and the wizard is shown
  // with ShowModal.
  if (TReportWizardRunner& runner = WizardRunner()) return runner(wizard);
  return wizard.ShowModal();
}

// ---- TPlaceReportMaster ----

TPlaceReportMaster::TPlaceReportMaster(platform::TComponent* owner) : TKxMasterDialog(owner) {
  if (TKxTextContainer* caption = GetCaption()) caption->SetText(kPlaceReportMasterCaption);
  if (TKxImageContainer* icon = GetIcon()) icon->SetImageAddr(kPlaceReportMasterImage);
  sourcePage_ = AddPage(kReportSourcePageCaption, "ds");
  classPage_ = AddPage(kReportClassPageCaption, "create_relation");
  formPage_ = AddPage(kReportFormPageCaption, "list:printer");
  // A double click goes through the Next action and its enabled state, so it can't leave a page
  // that the button would not leave.
  const auto next = [this] {
    if (NextAction()->Enabled()) NextAction()->Execute();
  };
  sourceTree_ = PageTree(sourcePage_, next);
  classTree_ = PageTree(classPage_, next);
  formTree_ = PageTree(formPage_, [this] {
    if (DialogAction(daOk)->Enabled()) DialogAction(daOk)->Execute();
  });
  for (TKxCustomTree* tree : {sourceTree_, classTree_, formTree_}) tree->OnChange = [this](TObject*) { UpdateState(); };
  // One action serves both the button and the popup item, so UpdateState enables or disables the
  // two together.
  createReport_ = TKxAction::CreateInCategory(this, "", kCreateReportCaption, "", kCreateReportImage,
                                              [this](TObject*) { CreateReport(); });
  createReportButton_ = new TKxButton(formPage_);
  createReportButton_->SetParent(formPage_);
  createReportButton_->SetAlign(platform::TAlign::alBottom);
  createReportButton_->SetAction(createReport_);
  formPopup_ = new TKxPopupMenu(this);
  TKxMenuItem::CreateForAction(formPopup_, createReport_);
  formTree_->OnMouseUp = [this](TObject*, platform::TMouseButton pressed, TShiftState, int x, int y) {
    if (pressed != platform::mbRight) return;
    // The mouse position is relative to the tree while the menu opens at a screen position, hence
    // the conversion.
    const TPoint at = formTree_->ClientToScreen(TPoint{x, y});
    formPopup_->PopupComponent = formTree_;
    formPopup_->Popup(at.X, at.Y);
  };
}

TPlaceReportMaster::~TPlaceReportMaster() {
  // The handler uses `formPopup_`, and the owned components are destroyed by the base after this
  // body. Clearing it here keeps a late mouse event from reaching a menu that is already gone.
  if (formTree_) formTree_->OnMouseUp = nullptr;
}

TKxMasterPage* TPlaceReportMaster::GetNextPage() {
  TKxMasterPage* current = CurrentPage();
  // No current page means the wizard is just starting. With three candidates it opens on the
  // source page; with one or none it opens on the class page, and FillClasses then settles the
  // source itself.
  if (!current) return TDSList::CountOf(candidates_) >= 2 ? sourcePage_ : classPage_;
  if (current == sourcePage_) return classPage_;
  if (current == classPage_) return formPage_;
  return nullptr;
}

// The fills rely on CurrentPage() still being the page that is left. Going forward from page 2
// lists the forms again, while going back from page 3 to page 2 refills nothing and so keeps the
// selected class.
void TPlaceReportMaster::PageChanging(TKxMasterPage* newPage) {
  TKxMasterDialog::PageChanging(newPage);
  if (newPage == sourcePage_) FillSources();
  if (newPage == classPage_ && (CurrentPage() == nullptr || CurrentPage() == sourcePage_)) FillClasses();
  if (newPage == formPage_ && CurrentPage() == classPage_) FillForms();
}

void TPlaceReportMaster::PageChanged() {
  TKxMasterDialog::PageChanged();
  UpdateState();
}

void TPlaceReportMaster::FillSources() {
  // The list is filled once, so coming back to this page keeps its selection. The candidates have
  // to be set before the page is first shown.
  if (sourceTree_->GetAllItems().size() > 0) return;
  for (int32_t i = 0; i < TDSList::CountOf(candidates_); ++i) {
    TCustomDataSource* source = candidates_->GetItem(i);
    AddTreeItem(sourceTree_, "ds", SourceText(source), source);
  }
}

void TPlaceReportMaster::FillClasses() {
  // Coming from page 1 the selected item decides. Otherwise the wizard has skipped page 1, which
  // GetNextPage does with fewer than two candidates, so the first one is taken, or null when there
  // is none.
  chosenSource_ = CurrentPage() == sourcePage_ ? dynamic_cast<TCustomDataSource*>(SelectedData(sourceTree_))
                  : TDSList::CountOf(candidates_) > 0 ? candidates_->GetItem(0)
                                                      : nullptr;
  classTree_->Items().Clear();
  const TOMTypeAddr* cls = chosenSource_ ? chosenSource_->GetClassAddr() : nullptr;
  // A missing, invalid or unknown class leaves the tree empty. Nothing can then be selected, and
  // UpdateState keeps Next disabled.
  TOMType* type = cls && cls->IsValid() ? GetOMGlobal().GetTypeByAddr(*cls) : nullptr;
  if (!type) return;
  // The class item carries the type itself; the relation attributes carry their model entries.
  AddTreeItem(classTree_, "class", " " + CaptionOf(type), type);
  for (TOMAttr* attr = nullptr; type->NextAttr(attr);)
    if (attr->IsRelationBase()) AddTreeItem(classTree_, "attr", attr->GetCaption(), attr);
  // The first item is the class itself, so the common choice is selected from the start and Next
  // can be used at once.
  classTree_->SelectItem(classTree_->Items().GetItem(0));
}

std::unique_ptr<TOMTypeAddr> TPlaceReportMaster::FormClass() const {
  // A chosen attribute decides alone: if the model no longer knows it or it has no value type, the
  // answer is null and not the data source's class.
  if (chosenAttr_) {
    TOMAttr* attr = GetOMGlobal().GetAttrByAddr(*chosenAttr_);
    return attr && attr->ValueType ? std::make_unique<TOMTypeAddr>(attr->ValueType->Index) : nullptr;
  }
  const TOMTypeAddr* cls = chosenSource_ ? chosenSource_->GetClassAddr() : nullptr;
  return cls && cls->IsValid() ? std::make_unique<TOMTypeAddr>(cls->IDT) : nullptr;
}

TKxCustomTreeItem* TPlaceReportMaster::AddForm(const TOMFormAddr& address) {
  // The address is copied to the heap and the vector holds just the pointer, so the items' Data
  // stays valid when the vector grows.
  forms_.push_back(std::make_unique<TOMFormAddr>(address));
  return AddTreeItem(formTree_, "list:printer", CaptionOf(forms_.back().get()), forms_.back().get());
}

void TPlaceReportMaster::FillForms() {
  // The item's type tells the two choices apart: the class item holds a TOMType, the cast gives
  // null, and FormClass falls back to the data source's class.
  auto* attr = dynamic_cast<TOMAttr*>(SelectedData(classTree_));
  chosenAttr_ = attr ? std::make_unique<TOMAttrAddr>(attr->GetAddr()) : nullptr;
  // The items go before `forms_` is cleared, because their Data points to the addresses it owns.
  formTree_->Items().Clear();
  forms_.clear();
  std::unique_ptr<TOMTypeAddr> cls = FormClass();
  if (!cls) return;
  for (const auto& form : ReportFormsOfClass(*cls)) AddForm(*form);
}

void TPlaceReportMaster::UpdateState() {
  // UpdateButtons comes first so that the conditions below have the last word on Next and OK.
  UpdateButtons();
  TKxMasterPage* page = CurrentPage();
  const bool onForms = page == formPage_;
  if (page == sourcePage_) NextAction()->SetEnabled(sourceTree_->GetSelectedItem() != nullptr);
  if (page == classPage_) NextAction()->SetEnabled(classTree_->GetSelectedItem() != nullptr);
  DialogAction(daOk)->SetEnabled(onForms && formTree_->GetSelectedItem() != nullptr);
  createReport_->SetEnabled(onForms && DesignDialogs() != nullptr);
}

void TPlaceReportMaster::CreateReport() {
  IDesignDialogs* dialogs = DesignDialogs();
  std::unique_ptr<TOMTypeAddr> cls = FormClass();
  if (!dialogs || !cls) return;
  TFormCreateRequest request;
  // The request borrows the class address, so `cls` must live until CreateForm returns.
  request.ClassAddr = cls.get();
  request.FormType = 2;
  request.TypeChangeable = false;
  // An object view for one object: an attribute holding a single object, or a data source of one object.
  bool single = false;
  if (chosenAttr_) {
    TOMAttr* attr = GetOMGlobal().GetAttrByAddr(*chosenAttr_);
    single = attr && attr->IsObjectRef();
  } else {
    single = chosenSource_ && !chosenSource_->GetIsList();
  }
  // An attribute that refers to one object gives view 1; a list data source gives view 2, and so
  // does an attribute that the model can't find.
  request.View = single ? 1 : 2;
  request.Anchor = createReportButton_;
  std::unique_ptr<TOMFormAddr> made = dialogs->CreateForm(request);
  if (!made) return;
  formTree_->SelectItem(AddForm(*made));
  // The explicit call makes OK available for the new form without relying on SelectItem to raise
  // OnChange.
  UpdateState();
}

void TPlaceReportMaster::Apply() {
  auto* form = dynamic_cast<TOMFormAddr*>(SelectedData(formTree_));
  // The result is a copy, so it doesn't depend on `forms_`, which the next fill empties.
  result_ = form ? std::make_unique<TOMFormAddr>(*form) : nullptr;
}

// ---- TReportPlaceTableDialog ----

TReportPlaceTableDialog::TReportPlaceTableDialog(platform::TComponent* owner) : TKxMasterDialog(owner) {
  if (TKxTextContainer* caption = GetCaption()) caption->SetText(kPlaceTableDialogCaption);
  if (TKxImageContainer* icon = GetIcon()) icon->SetImageAddr("grid");
  sourcePage_ = AddPage(kTableSourcePageCaption, "classes");
  setupPage_ = AddPage(kTableSetupPageCaption, "grid");
  sourceTree_ = PageTree(sourcePage_, [this] {
    if (NextAction()->Enabled()) NextAction()->Execute();
  });
  sourceTree_->OnChange = [this](TObject*) { UpdateState(); };
  header_ = new TKxCheckBox(setupPage_);
  header_->SetParent(setupPage_);
  header_->Text().SetText(kCreateHeaderCaption);
  header_->SetBounds(8, 8, 300, 20);
  header_->SetChecked(true);
  footer_ = new TKxCheckBox(setupPage_);
  footer_->SetParent(setupPage_);
  footer_->Text().SetText(kCreateFooterCaption);
  footer_->SetBounds(8, 32, 300, 20);
}

TReportPlaceTableDialog::~TReportPlaceTableDialog() = default;

TCustomDataSource* TReportPlaceTableDialog::SelectedSource() const {
  return dynamic_cast<TCustomDataSource*>(SelectedData(sourceTree_));
}

TKxMasterPage* TReportPlaceTableDialog::GetNextPage() {
  TKxMasterPage* current = CurrentPage();
  if (!current) return sourcePage_;
  // The selection rule sits here and not in UpdateState: without a source there is no next page to
  // go to.
  if (current == sourcePage_ && SelectedSource()) return setupPage_;
  return nullptr;
}

void TReportPlaceTableDialog::PageChanging(TKxMasterPage* newPage) {
  TKxMasterDialog::PageChanging(newPage);
  if (newPage == sourcePage_) FillSources();
}

void TReportPlaceTableDialog::PageChanged() {
  TKxMasterDialog::PageChanged();
  if (CurrentPage() == sourcePage_ && sourceTree_->CanFocus()) sourceTree_->SetFocus();
  UpdateState();
}

void TReportPlaceTableDialog::FillSources() {
  if (!sourceTree_->GetAllItems().empty() || !table_) return;
  // This list ends with the method while the items keep pointers to its sources, so the sources
  // must be owned elsewhere.
  std::unique_ptr<TDSList> all = table_->CollectDataSources(false);
  // The whole directory, from index 1 up.
  for (int32_t i = 0; i < TDSList::CountOf(all.get()); ++i) {
    TCustomDataSource* source = all->GetItem(i);
    if (source && source->GetIsList()) AddTreeItem(sourceTree_, "ds", SourceText(source), source);
  }
}

void TReportPlaceTableDialog::UpdateState() {
  // Page 2 follows page 1 only with a source selected: the buttons follow the selection.
  UpdateButtons();
  DialogAction(daOk)->SetEnabled(CurrentPage() == setupPage_);
}

void TReportPlaceTableDialog::Apply() {
  if (!table_) return;
  table_->SetDataSource(SelectedSource());
  // An unticked box leaves the table as it is; it does not remove a band that is already there.
  if (header_->Checked()) table_->SetBandPresent(rptHeader, true);
  if (footer_->Checked()) table_->SetBandPresent(rptFooter, true);
}

}  // namespace kx
