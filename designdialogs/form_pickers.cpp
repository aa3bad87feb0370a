/*
 * Provides the controls for picking a class's forms and a form configuration. TFormSelectCombo
 * lists the forms of one class, filtered by type and kind, beside special entries for the default
 * form and for forbidding it, and can view or create a form. TFormLoadOptPanel shows a picker for
 * each form kind and connects them to the selected node of a load options tree: LoadPickers copies
 * the node into the pickers, and PickerChanged writes the user's choice back. The remaining
 * functions fill a tree from the configuration manager, which the wizard page uses each time it is
 * entered.
 */
#include "designdialogs/form_pickers.h"

#include <algorithm>

#include "controls/button.h"
#include "controls/combo_box.h"
#include "controls/form_builder.h"
#include "controls/image_panel.h"
#include "controls/kx_spacer.h"
#include "designdialogs/class_forms.h"
#include "foundation/errors.h"
#include "objmodel/form_conf.h"
#include "objmodel/meta_constructor.h"
#include "objmodel/om_entities.h"
#include "objmodel/om_forms.h"
#include "scenario/client_application.h"
#include "scenario/main_form.h"
#include "scenario/transport.h"  // completes the application's connection type
#include "scenario/client_session.h"
#include "scenario/entity_addresses.h"
#include "scenario/form_load_options.h"
#include "scenario/sc_common.h"

namespace kx {
namespace {

// The position is the form kind used as KindIndex throughout: 0 and 1 concern a single object, 2
// and 3 a list.
const std::string_view kPickerCaptions[4] = {"Создание объекта"_cp, "Модификация объекта"_cp, "Список объектов"_cp,
                                              "Выбор объекта"_cp};

TClientSession* PickerSession() {
  // Gives null when there is no application or when its session is not a TClientSession; ViewForm
  // then does nothing.
  TClientApplication* app = ClientApplication();
  return app ? dynamic_cast<TClientSession*>(app->GetClientSession()) : nullptr;
}

platform::TWinControl* PickerDialogParent() {
  TClientApplication* app = ClientApplication();
  // The application's desktop is preferred, then the main form; the result is null if neither
  // exists.
  if (app && app->GetDesktop()) return app->GetDesktop();
  return platform::Application ? platform::Application->MainForm() : nullptr;
}

}  // namespace

// ---- TFormSelectCombo ----

TFormSelectCombo::TFormSelectCombo(platform::TComponent* owner) : TKxCustomPanel(owner) {
  SetFrame(fsSunken);
  SetHeightSizing(kSizingFixed);
  view_ = TKxAction::CreateInCategory(this, "", kViewFormCaption, kViewFormCaption, "view", [this](TObject*) { ViewForm(); });
  new_ = TKxAction::CreateInCategory(this, "", kNewFormCaption, kNewFormCaption, "new", [this](TObject*) { NewForm(); });
  // The row is placed by hand (ArrangeRow): the combo takes what the two square buttons leave.
  combo_ = new TKxComboBox(this);
  combo_->SetParent(this);
  viewButton_ = new TKxButton(this);
  viewButton_->SetParent(this);
  viewButton_->ImageOnly = true;  // a square button: the caption is its hint
  viewButton_->SetAction(view_);
  viewButton_->SetSides(fsLeft);
  newButton_ = new TKxButton(this);
  newButton_->SetParent(this);
  newButton_->ImageOnly = true;  // a square button: the caption is its hint
  newButton_->SetAction(new_);
  newButton_->SetSides(fsLeft);
  SetHeight(kPickerHeight);
  // Attached before the first ArrangeRow call, so that later size changes repeat the same
  // arrangement.
  OnResize = [this](TObject*) { ArrangeRow(); };
  ArrangeRow();
  combo_->OnChange = [this](TObject*) { ComboChanged(); };
  // Without a metadata constructor there is nothing to listen to, and the list is then refreshed
  // just by SetClassAddr and NewForm.
  if (TOMMetaConstructor* constructor = GetMetaConstructor()) {
    connections_ = new TSignalConnections(this);
    connections_->Connect(constructor->OnChanged, SignalMethod<&TFormSelectCombo::MetadataChanged>(this));
  }
  Refill();
}

TFormSelectCombo::~TFormSelectCombo() {
  // Both callbacks are dropped, the combo's own and the one given by the user of this control, so
  // that tearing down the combo reports no change.
  combo_->OnChange = nullptr;
  OnChange = nullptr;
}

void TFormSelectCombo::ArrangeRow() {
  const TRect r = ClientRect();
  const int32_t h = r.Bottom - r.Top;
  // Each button is a square as wide as the row is high. In a row of 200 by 24 the combo gets 200 -
  // 48 = 152, the view button starts at 152 and the new button at 176. In a row narrower than two
  // squares the combo's width stays at 0.
  const int32_t comboWidth = std::max(0, r.Right - r.Left - 2 * h);
  combo_->SetBounds(r.Left, r.Top, comboWidth, h);
  viewButton_->SetBounds(r.Left + comboWidth, r.Top, h, h);
  newButton_->SetBounds(r.Left + comboWidth + h, r.Top, h, h);
}

void TFormSelectCombo::SetClassAddr(std::unique_ptr<TOMTypeAddr> address) {
  if (address && address.get() == classAddr_.get()) {
    // Both pointers would own the same object, and the assignment below would delete it and keep a
    // dangling address. Giving up the second ownership leaves the held one valid, and the list
    // needs no refill.
    address.release();  // the held object handed in again
    return;
  }
  classAddr_ = std::move(address);
  Refill();
}

void TFormSelectCombo::Refill() {
  // While this is set ComboChanged returns at once, so emptying and filling the list changes
  // neither Allowed nor the listener's data.
  refilling_ = true;
  combo_->Clear();
  const bool hasClass = classAddr_ != nullptr;
  view_->SetEnabled(hasClass);
  new_->SetEnabled(hasClass);
  if (hasClass) {
    // The special entries are marked by their item data and have no entity bound to them. Form
    // entries are the reverse, which is why later checks look at both the data and the address.
    if (OfferForbidden) combo_->AddItem(kForbiddenFormItem, "res>cancel", kForbiddenItemData);
    if (OfferDefault) combo_->AddItem(kDefaultFormItem, "form", kDefaultItemData);
    TOMType* type = classAddr_->IsValid() ? GetOMGlobal().GetTypeByAddr(*classAddr_) : nullptr;
    TOMForm* form = nullptr;
    // A class that cannot be resolved gives a null type, and the list then holds just the special
    // entries.
    while (type && type->NextForm(form)) {
      const TFormDecl* decl = form->GetFormDecl();
      if (!decl) continue;
      // A filter of 0 accepts every value; otherwise the form's declaration must match exactly.
      if (TypeFilter != 0 && decl->Type != TypeFilter) continue;
      if (KindFilter != 0 && decl->Kind != KindFilter) continue;
      TKxComboItem* item = combo_->AddItem("", "", 0);
      ShowEntityOnControl(item, form, kShowIcon | kShowCaption | kShowBind);
      if (form->IsInherited()) item->SetText(item->Text() + std::string(kInheritedSuffix));
    }
    // Runs after the plain enabling above and narrows it: viewing is also off while forms are
    // offered as forbidden and Allowed is false.
    UpdateViewAction();
  }
  refilling_ = false;
}

// Returns a new copy owned by the caller. The result is null both for no selection and for a
// special entry, so callers that must tell these apart also look at the selected item or at
// Allowed.
std::unique_ptr<TOMFormAddr> TFormSelectCombo::GetSelectedForm() const {
  TKxComboItem* item = combo_->SelectedItem();
  const auto* address = item ? dynamic_cast<const TOMFormAddr*>(GetControlEntityAddr(item)) : nullptr;
  return address ? std::make_unique<TOMFormAddr>(*address) : nullptr;
}

void TFormSelectCombo::SelectForm(const TOMFormAddr* form) {
  TKxComboItem* found = nullptr;
  if (form) {
    for (int32_t i = 0; i < combo_->GetCount() && !found; ++i)
      if (TCustomValue::IsEqual(GetControlEntityAddr(combo_->GetItem(i)), form)) found = combo_->GetItem(i);
  } else {
    // A null form means a special entry: the forbidden one if it is offered and Allowed is false,
    // otherwise the default. If the wanted entry is not in the list, found stays null and the
    // selection is cleared.
    const intptr_t data = !OfferForbidden || Allowed ? kDefaultItemData : kForbiddenItemData;
    for (int32_t i = 0; i < combo_->GetCount() && !found; ++i)
      if (combo_->GetItem(i)->IntData == data && !GetControlEntityAddr(combo_->GetItem(i))) found = combo_->GetItem(i);
  }
  combo_->SetSelectedItem(found);
}

void TFormSelectCombo::MetadataChanged(platform::TComponent*, void*) {
  // The selection is saved as a copy before Refill destroys the items. A special entry has no
  // address, so it is remembered separately from an empty selection, which is not replaced by the
  // default entry.
  std::unique_ptr<TOMFormAddr> chosen = GetSelectedForm();
  const bool special = !chosen && combo_->SelectedItem();
  Refill();
  if (chosen || special) SelectForm(chosen.get());
}

void TFormSelectCombo::UpdateViewAction() { view_->SetEnabled(classAddr_ && (Allowed || !OfferForbidden)); }

void TFormSelectCombo::ComboChanged() {
  if (refilling_) return;
  if (OfferForbidden) {
    TKxComboItem* item = combo_->SelectedItem();
    const bool forbidden = item && item->IntData == kForbiddenItemData && !GetControlEntityAddr(item);
    // When the forbidden entry is offered, having nothing selected counts as not allowed too. This
    // is set before the calls below because both UpdateViewAction and the panel's listener read
    // it.
    Allowed = item && !forbidden;
  }
  UpdateViewAction();
  if (OnChange) OnChange(*this);
}

void TFormSelectCombo::ViewForm() {
  if (!classAddr_) return;
  std::unique_ptr<TOMFormAddr> form = GetSelectedForm();
  // With the default entry or no selection there is no address to open, so the form is looked up
  // by the class and this picker's kind.
  if (!form)
    if (TOMForm* found = FindClassForm(*classAddr_, KindIndex)) form = std::make_unique<TOMFormAddr>(found->GetAddr());
  if (!form) return;
  TClientSession* session = PickerSession();
  if (!session) return;
  // Checked before any load parameters are built; in run mode the user gets an error instead of
  // the form.
  if (session->RunMode()) RaiseKxError(kOpenReportFormInRunMode);
  TFormLoadParams params;
  params.SetValue(std::move(form));
  params.InvokingAction = view_;
  session->LoadForm(params);
}

void TFormSelectCombo::NewForm() {
  TOMType* type = classAddr_ && classAddr_->IsValid() ? GetOMGlobal().GetTypeByAddr(*classAddr_) : nullptr;
  if (!type) return;
  auto* dialog = new TFormCreateDialog(nullptr);
  // The dialog has no owner, so this guard frees it on cancel, on success and on an exception.
  struct TFree {
    TFormCreateDialog* d;
    ~TFree() { d->Free(); }
  } freeDialog{dialog};
  dialog->SetParent(PickerDialogParent());
  dialog->SetPlacementAnchor(new_);
  dialog->FormClassType = type;
  dialog->TypeChangeable = false;
  dialog->PresetType = TypeFilter;
  // Kinds 0 and 1 preset an object form and 2 and 3 a list form; a larger KindIndex falls back to
  // the picker's own filter.
  dialog->PresetKind = KindIndex <= 1 ? uint8_t{fkObject} : KindIndex <= 3 ? uint8_t{fkList} : KindFilter;
  if (!dialog->Execute()) return;
  // The address is taken out of the dialog, so it remains valid for the selection below. The list
  // has to be refilled first, as the new form can be selected only once it has an item.
  std::unique_ptr<TOMFormAddr> made = dialog->TakeCreatedForm();
  Refill();
  SelectForm(made.get());
  // Called directly so that Allowed, the view action and the listener follow the newly made form.
  ComboChanged();
}

// ---- TFormLoadOptPanel ----

TFormLoadOptPanel::TFormLoadOptPanel(platform::TComponent* owner) : TKxPropPanelCustom(owner) {
  Caption.clear();
  TKxLayout* saved = CurrentLayout();
  NewLayout(this, lmRow, 0, 0);
  tree_ = AddTree(false, kLoadOptClassesCaption, ckAbove);
  tree_->OnChange = [this](TObject*) { LoadPickers(); };
  spacer_ = AddSpacer(kSpacerSplitter);
  pickerColumn_ = AddControl<TKxPanel>();
  NewLayout(pickerColumn_, lmColumn, 0, 4);
  for (int32_t kind = 0; kind < 4; ++kind) {
    captions_[kind] = AddLabel(kPickerCaptions[kind], "", tsVertAlignCenter | tsHorizAlignLeft);
    captions_[kind]->SetHeightSizing(kSizingContent);  // right above its picker, not spread over the column
    TFormSelectCombo* picker = AddControl<TFormSelectCombo>();
    // The picker has no class address yet, so its list is still empty. The filters are in place
    // before LoadPickers supplies a class and the first real fill happens.
    picker->TypeFilter = ftClass;
    picker->OfferForbidden = true;
    picker->KindFilter = kind <= 1 ? fkObject : fkList;
    picker->KindIndex = static_cast<uint8_t>(kind);
    picker->OnChange = [this](TFormSelectCombo& p) { PickerChanged(p); };
    pickers_[kind] = picker;
  }
  SetCurrentLayout(saved);
  spacer_->SetPosition(30.0f);
  StateControls.push_back(spacer_);
}

TFormLoadOptPanel::~TFormLoadOptPanel() {
  tree_->OnChange = nullptr;
  for (TFormSelectCombo* picker : pickers_)
    if (picker) picker->OnChange = nullptr;
}

TFormLoadOptions* TFormLoadOptPanel::SelectedNode() const {
  TKxCustomTreeItem* item = tree_->GetSelectedItem();
  // The tag holds a plain pointer to the node, so the options tree must stay alive and in place as
  // long as the rows refer to it.
  return item ? reinterpret_cast<TFormLoadOptions*>(item->Tag) : nullptr;
}

void TFormLoadOptPanel::LoadValues() {
  for (int32_t kind = 0; kind < 4; ++kind) {
    const bool visible = VisibleKinds.count(kind) > 0;
    pickers_[kind]->SetVisible(visible);
    captions_[kind]->SetVisible(visible);
  }
  // A root without children needs no tree to choose from. The tree is hidden but still filled,
  // because the pickers find their node through its selected row.
  const bool hierarchy = Options && Options->ChildCount() > 0;
  tree_->SetVisible(hierarchy);
  if (TKxImagePanel* caption = GetCaptionLabel(tree_)) caption->SetVisible(hierarchy);
  spacer_->SetVisible(hierarchy);
  tree_->BeginUpdate();
  tree_->Items().Clear();
  struct TAdd {
    TKxTree* tree;
    void operator()(TObject* parent, TFormLoadOptions& node, int32_t depth) const {
      // Limits the recursion: the root has depth 0, nodes at the maximum depth are still added,
      // and anything deeper is left out with its subtree.
      if (depth > kMaxFormLoadOptionsDepth) return;
      auto* item = TKxTreeItem::CreateIn<TKxTreeItem>(parent);
      item->Tag = reinterpret_cast<intptr_t>(&node);
      // A node whose class is missing or no longer resolves still gets a row, without icon or
      // caption; LoadPickers disables the pickers for it.
      if (const TOMTypeAddr* cls = node.ClassAddr(); cls && cls->IsValid() && GetOMGlobal().GetTypeByAddr(*cls))
        ShowEntityOnControl(item, cls, kShowIcon | kShowCaption);
      for (int32_t i = 0; i < node.ChildCount(); ++i) (*this)(item, *node.Child(i), depth + 1);
    }
  };
  if (Options) TAdd{tree_}(tree_, *Options, 0);
  tree_->EndUpdate();
  // Done before LoadPickers, which would otherwise find no node and disable every picker.
  if (!tree_->GetSelectedItem() && tree_->Items().Count() > 0) tree_->SelectItem(tree_->Items().GetItem(0));
  tree_->ExpandAll();
  LoadPickers();
}

void TFormLoadOptPanel::LoadPickers() {
  TFormLoadOptions* node = SelectedNode();
  const TOMTypeAddr* cls = node ? node->ClassAddr() : nullptr;
  const bool usable = cls && cls->IsValid() && GetOMGlobal().GetTypeByAddr(*cls);
  for (int32_t kind = 0; kind < 4; ++kind) {
    TFormSelectCombo* picker = pickers_[kind];
    // The handler is taken off while the picker is loaded, so that selections made here are not
    // written back to the node as if the user had made them. It is put back at the end of the
    // pass.
    auto onChange = std::move(picker->OnChange);
    picker->OnChange = nullptr;
    picker->SetEnabled(usable);
    if (usable) {
      // The picker gets its own copy of the class address; the node keeps the original.
      picker->SetClassAddr(std::make_unique<TOMTypeAddr>(*cls));
      // Comes before SelectForm, which for a null form uses Allowed to choose between the default
      // and the forbidden entry.
      picker->SetAllowed(node->Forms().IsAllowed(kind));
      picker->SelectForm(node->Forms().GetForm(kind));
    } else {
      picker->SetClassAddr(nullptr);
    }
    picker->OnChange = std::move(onChange);
  }
}

void TFormLoadOptPanel::PickerChanged(TFormSelectCombo& picker) {
  TFormLoadOptions* node = SelectedNode();
  if (!node) return;
  const int32_t kind = picker.KindIndex;
  // The form is null for both the default and the forbidden entry; the next line records the
  // difference.
  node->Forms().SetForm(kind, picker.GetSelectedForm());
  if (!picker.Allowed) node->Forms().SetAllowed(kind, false);
}

// ---- the configuration tree ----

void ShowConfItem(TFormConfsTree& tree, TKxCustomTreeItem& item) {
  auto* treeItem = dynamic_cast<TKxTreeItem*>(&item);
  auto* conf = dynamic_cast<TFRConfiguration*>(item.Data);
  if (!treeItem || !conf) return;
  treeItem->SetText(conf->Name);
  if (!tree.ShowActive) return;
  TFRConfManager* manager = GetOMGlobal().FormsConf();
  const bool active = manager && manager->GetCurrentConfiguration() == conf;
  // The empty address matters when a row is shown again: it removes the mark from a configuration
  // that is no longer the current one.
  treeItem->GetImageContainer().SetImageAddr(active ? "res>ok" : "");
}

// Adds the configuration and then its children beneath it, with the tree itself as parent for the
// root. The rows keep plain pointers, so the configurations must outlive them.
void AddConfItems(TFormConfsTree& tree, TObject* parent, TFRConfiguration& conf) {
  auto* item = TKxTreeItem::CreateIn<TKxTreeItem>(parent);
  item->Data = &conf;
  ShowConfItem(tree, *item);
  for (const auto& child : conf.Children) AddConfItems(tree, item, *child);
}

void FillConfsTree(TFormConfsTree& tree) {
  tree.BeginUpdate();
  tree.ClearSelection();
  tree.Items().Clear();
  TFRConfManager* manager = GetOMGlobal().FormsConf();
  // Without a manager or a base configuration the tree simply stays empty, and the selection step
  // below is skipped.
  if (TFRConfiguration* root = manager ? manager->GetBaseConfiguration() : nullptr) AddConfItems(tree, &tree, *root);
  tree.EndUpdate();
  if (!tree.GetSelectedItem() && tree.Items().Count() > 0) tree.SelectItem(tree.Items().GetItem(0));
  tree.ExpandAll();
}

TKxCustomTreeItem* FindConfItem(TFormConfsTree& tree, const TFRConfiguration* conf) {
  // Compares by object identity, not by name, and looks just at the items GetShownItems returns.
  // The result is null when none of them matches.
  for (TKxCustomTreeItem* item : tree.GetShownItems())
    if (item->Data == conf) return item;
  return nullptr;
}

// ---- TConfSelectMasterPage ----

TConfSelectMasterPage::TConfSelectMasterPage(platform::TComponent* owner) : TKxMasterPage(owner) {
  Caption = std::string(kConfSelectPageCaption);
  ImageAddr = "view";
  tree_ = new TFormConfsTree(this);
  tree_->SetParent(this);
  tree_->SetAlign(platform::TAlign::alClient);
  // NextAction is read when the user acts and not here, so it may be set after the page is built;
  // while it is empty, a double click or Enter does nothing.
  next_ = TKxAction::CreateInCategory(this, "", "", "", "", [this](TObject*) {
    if (NextAction) NextAction->Execute();
  });
  tree_->DblClickAction = next_;
  tree_->EnterAction = next_;
}

TConfSelectMasterPage::~TConfSelectMasterPage() = default;

// The tree is rebuilt at each entry and so shows the present configurations; the selection made on
// an earlier visit is cleared.
void TConfSelectMasterPage::Enter() { FillConfsTree(*tree_); }

TFRConfiguration* TConfSelectMasterPage::GetSelectedConf() const {
  TKxCustomTreeItem* item = tree_->GetSelectedItem();
  // Gives null when no row is selected, for instance in an empty tree. The configuration returned
  // still belongs to the manager's tree.
  return item ? dynamic_cast<TFRConfiguration*>(item->Data) : nullptr;
}

}  // namespace kx
