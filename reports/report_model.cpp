/*
 * Builds the controls of a page report and keeps them in step with their entities. Each entity
 * makes its control in CreateControl, hangs it under its parent entity's control and binds it with
 * SetControl, so parents have to be built before their children. Items carry an OnFree hook, while
 * pages and the preview form use free notifications, so a control that goes first is forgotten by
 * its entity. The form's page actions create pages, renumber the tabs and select one. They use a
 * tab index directly as a child index, so tab order and child order have to stay equal.
 */
#include "reports/report_model.h"

#include <algorithm>

#include "controls/check_box.h"
#include "controls/desktop_panel.h"
#include "controls/dialogs.h"
#include "controls/form_builder.h"
#include "controls/kx_action.h"
#include "controls/kx_menu.h"
#include "controls/tab_control.h"
#include "foundation/errors.h"
#include "foundation/format.h"
#include "foundation/obj_maker.h"
#include "objmodel/om_entities.h"
#include "objmodel/om_forms.h"
#include "objmodel/signals.h"
#include "reports/print_parts.h"
#include "reports/report_form.h"
#include "scenario/client_application.h"
#include "scenario/client_session.h"
#include "scenario/data_source.h"
#include "scenario/design_dialogs.h"
#include "scenario/entity_addresses.h"
#include "scenario/entity_session.h"
#include "scenario/sc_common.h"
#include "scenario/sc_registries.h"
#include "values/component_saver.h"

namespace kx {

namespace {

constexpr int32_t kOffScreen = -10000;
constexpr uint8_t kTableDesignLines = 15;
constexpr TRect kTableBounds{0, 0, 500, 300};
constexpr TRect kFrameDecorBounds{0, 0, 200, 200};
constexpr int32_t kFrameDecorWidth = 2;
// Preview form options: the panel may be moved and sized by the user, Escape closes, and the client
// panel takes part in design.
constexpr uint32_t kPreviewPanelOptions = kpoUserMoveSize;
constexpr uint8_t kPreviewFormFlags = kffEscapeCloses;
constexpr uint32_t kPreviewClientOptions = kpoDesignAware;

// The setters store their value right after the range check without an else branch, so this has to
// leave by exception.
[[noreturn]] void RaiseBadModelValue(std::string_view key) {
  RaiseKxError(std::string(kPanelBadPropertyValue) + std::string(key));
}

// Marks the report form above an entity as loaded with errors.
void MarkReportLoadError(const TCustomScenarioEntity* entity) {
  // With no report form above the entity the mark is skipped and the caller's error still goes on.
  if (TReportForm* form = FindReportForm(entity)) form->SetLoadErrors(true);
}

// The controls of the model's items: their property records are the items' own (field 3 of the
// stored tree); a record the item refuses marks the report form before the error goes on.
class TRepModelBand : public TKxReportPanel, public IEntityControlRecord {
  KX_CLASS(TRepModelBand, TKxReportPanel)

 public:
  TRepModelBand() = default;
  void SaveControlRecord(TObjMaker& record) override { SaveProperties(record); }
  void LoadControlRecord(TObjMaker& record) override;
  // Set by the creating entity straight after construction. While it is null a refused record
  // still raises, but no form is marked, because FindReportForm returns null for a null entity.
  TCustomScenarioEntity* Entity = nullptr;
};

class TRepModelLabel : public TKxReportLabel, public IEntityControlRecord {
  KX_CLASS(TRepModelLabel, TKxReportLabel)

 public:
  TRepModelLabel() = default;
  void SaveControlRecord(TObjMaker& record) override { SaveProperties(record); }
  void LoadControlRecord(TObjMaker& record) override;
  TCustomScenarioEntity* Entity = nullptr;
};

// An item's record: a rectangle of negative size is refused like one beyond the limits.
template <class TItem>
void LoadModelItemRecord(TItem& item, TObjMaker& record, const TCustomScenarioEntity* entity) {
  // The size check needs the loaded bounds, so the item already holds the refused rectangle when
  // the error leaves. Zero size passes: Left 10 and Right 10 is accepted, Left 10 and Right 5
  // raises with the key "BoundsRect".
  try {
    item.LoadFrom(record);
    const TRect& r = item.BoundsRect();
    if (r.Right < r.Left || r.Bottom < r.Top) RaiseBadModelValue("BoundsRect");
  } catch (...) {
    MarkReportLoadError(entity);
    throw;
  }
}

void TRepModelBand::LoadControlRecord(TObjMaker& record) { LoadModelItemRecord(*this, record, Entity); }
void TRepModelLabel::LoadControlRecord(TObjMaker& record) { LoadModelItemRecord(*this, record, Entity); }

// The page control of a page entity: a record it refuses marks the report form.
class TRepModelPage : public TKxReportPage {
  KX_CLASS(TRepModelPage, TKxReportPage)

 public:
  TRepModelPage(platform::TComponent* owner, TCustomScenarioEntity* entity) : TKxReportPage(owner), entity_(entity) {}
  void LoadProperties(TObjMaker& maker) override {
    try {
      TKxReportPage::LoadProperties(maker);
    } catch (...) {
      MarkReportLoadError(entity_);
      throw;
    }
  }

 private:
  TCustomScenarioEntity* entity_;
};

// Hands out a reference to the one static pointer, so the print manager's constructor and
// destructor can assign through it. It is null until a manager exists.
TReportPrintManager*& CurrentPrintManager() {
  static TReportPrintManager* current = nullptr;
  return current;
}

// Counts only entries that hold a source: a directory with two null entries is as empty as one
// with none, or as no directory at all.
bool DirectoryIsEmpty(TDSDirectory* directory) {
  if (!directory) return true;
  for (int32_t i = 0; i < directory->GetCount(); ++i)
    if (directory->GetDataSource(i)) return false;
  return true;
}

}  // namespace

std::string_view BandDesignCaption(TReportPanelType type) {
  switch (type) {
    case rptTopRunTitle:
      return "Верхний колонтитул"_cp;
    case rptBottomRunTitle:
      return "Нижний колонтитул"_cp;
    case rptHeader:
      return "Заголовок"_cp;
    case rptMain:
      return "Основная панель"_cp;
    case rptFooter:
      return "Подвал"_cp;
    case rptLine:
      return "Строка данных"_cp;
    case rptFirstFooter:
      return "Подвал на первой странице"_cp;
    default:
      // GetDisplayName tests for this empty view and falls back to the inherited name.
      return {};
  }
}

// The search starts at the entity itself, so a report form finds itself. The const_cast lets
// callers that hold a const entity still set the load-errors mark.
TReportForm* FindReportForm(const TCustomScenarioEntity* entity) {
  for (const TCustomScenarioEntity* e = entity; e; e = e->GetParentEntity())
    if (auto* form = dynamic_cast<const TReportForm*>(e)) return const_cast<TReportForm*>(form);
  return nullptr;
}

// ---- TReportItem ----

TReportItem::TReportItem(platform::TComponent* owner) : TScenarioEntity(owner) {}

TReportItem::~TReportItem() {
  // The children's items sit in this item's list, so the child entities have to go while that list
  // still exists.
  FreeChildren();
  if (TKxReportItem* item = item_) {
    item_ = nullptr;
    // The hook captures this entity. Unless it is cleared first, the delete below would run it and
    // reach into an entity that is already being taken down.
    if (item->Properties()) item->Properties()->OnFree = nullptr;
    delete item;
  }
  printPart_.reset();
  pagedPart_.reset();
}

TObject* TReportItem::GetPagedPrintPart() {
  if (!pagedPart_) pagedPart_ = CreatePagedPrintPart(this);
  return pagedPart_.get();
}

void TReportItem::DestroyControl() {
  TScenarioEntity::DestroyControl();
  // item_ is read only after the base call: if the item was freed during that call, the hook has
  // set item_ to null and nothing is deleted twice.
  if (TKxReportItem* item = item_) {
    item_ = nullptr;
    if (item->Properties()) item->Properties()->OnFree = nullptr;
    delete item;
  }
}

// The parent entity's control has to exist by now, since it is looked up only once, here. A parent
// control that is neither a report item nor a report page leaves the item without a parent object,
// yet it still becomes the entity's control.
void AttachReportItem(TCustomScenarioEntity& entity, TKxReportItem* item, std::function<void()> forget) {
  TObject* parent = entity.GetParentEntity() ? entity.GetParentEntity()->GetControl() : nullptr;
  if (dynamic_cast<TKxReportItem*>(parent) || dynamic_cast<TKxReportPageCustom*>(parent))
    item->SetParentObject(parent);
  // The item may go with its parent control (a page freed with its preview form): the entity then
  // forgets it rather than freeing it again.
  if (item->Properties())
    item->Properties()->OnFree = [&entity, forget = std::move(forget)](TObject*) {
      // The hook refers to the entity by reference, so the owner has to clear it before the entity
      // dies; TReportItem does so wherever it deletes its item.
      forget();
      if (entity.Adapter()) entity.Adapter()->SetControl(nullptr);
    };
  entity.SetControl(item);
}

// Takes ownership of the item at once: if attaching fails, the item is unhooked and deleted here,
// so the CreateControl methods need no cleanup and must not touch the item after an error.
void TReportItem::AttachItem(TKxReportItem* item) {
  try {
    item_ = item;
    AttachReportItem(*this, item, [this] { item_ = nullptr; });
  } catch (...) {
    item_ = nullptr;
    if (item->Properties()) item->Properties()->OnFree = nullptr;
    delete item;
    throw;
  }
}

// ---- TReportPage ----

void TReportPage::DefineProperties(TPropertyBuilder<TReportPage>& p) {
  p.Boolean("PrintDate", &TReportPage::GetPrintDate, &TReportPage::SetPrintDate, true);
}

TReportPage::TReportPage(platform::TComponent* owner) : TScenarioEntity(owner) {
  SetStateFlags(GetStateFlags() | kReportPageStateBits);
}

TReportPage::~TReportPage() {
  FreeChildren();
  if (TKxReportPage* page = page_) {
    // With page_ already null and the notification withdrawn, releasing the control cannot lead
    // back into the opRemove branch of Notification.
    page_ = nullptr;
    RemoveFreeNotification(page);
    ReleaseWindowControl(page);
  }
  pagedPart_.reset();
}

TObject* TReportPage::GetPagedPrintPart() {
  if (!pagedPart_) pagedPart_ = CreatePagedPrintPart(this);
  return pagedPart_.get();
}

void TReportPage::CreateControl() {
  // The entity is passed twice: as component owner, and as the starting point for finding the
  // report form when a record is refused.
  page_ = new TRepModelPage(this, this);
  FreeNotification(page_);
  // Only the position changes; width and height are handed back as they are. This keeps the page
  // out of view until something lays it out.
  page_->SetBounds(kOffScreen, kOffScreen, page_->Width(), page_->Height());
  page_->OnSelect = [this](TKxReportPageCustom*, TKxReportItem* item, bool selected) { ItemSelected(item, selected); };
  // Runs before the move, so the session hears of the change while the items are still in their
  // old places. With a session of another type the move goes on unannounced.
  page_->OnBeforeMove = [this](TKxReportPageCustom*) {
    if (auto* session = dynamic_cast<TClientSession*>(GetSession()))
      session->NotifyDesignChange(this, kMoveComponentsCaption);
  };
  if (platform::TWinControl* parent = GetParentClientPanel()) page_->SetParent(parent);
  SetControl(page_);
  TScenarioEntity::CreateControl();
}

// Unlike the destructor, this leaves the child entities alive. Items freed together with the page
// control are dropped from their entities by the OnFree hook, so those entities keep no dangling
// pointer.
void TReportPage::DestroyControl() {
  if (TKxReportPage* page = page_) {
    page_ = nullptr;
    RemoveFreeNotification(page);
    ReleaseWindowControl(page);
  }
  TScenarioEntity::DestroyControl();
}

// Carries a selection made in the control over to the entity. A null item, or one with no entity
// behind it, is ignored.
void TReportPage::ItemSelected(TKxReportItem* item, bool selected) {
  TCustomScenarioEntity* entity = item ? EntityOfControl(item) : nullptr;
  if (entity) entity->SetSelected(selected ? 1 : 0);
}

void TReportPage::Notification(platform::TComponent* component, platform::TOperation operation) {
  TScenarioEntity::Notification(component, operation);
  // Reached when something other than this entity frees the page control; both the member and the
  // adapter have to let go of it.
  if (operation == platform::opRemove && component == page_) {
    page_ = nullptr;
    if (Adapter()) Adapter()->SetControl(nullptr);
  }
}

// ---- TReportPanel ----

void TReportPanel::DefineProperties(TPropertyBuilder<TReportPanel>& p) {
  // The getter and setter exchange bare numbers, so the names have to stay in the numeric order of
  // the type constants.
  p.Enumeration("PanelType",
                {"rptNone", "rptTopRunTitle", "rptBottomRunTitle", "rptHeader", "rptMain", "rptFooter", "rptLine",
                 "rptFirstFooter"},
                [](const TReportPanel& e) { return static_cast<int64_t>(e.GetPanelType()); },
                [](TReportPanel& e, int64_t v) { e.SetPanelType(v); });
}

// The check runs on the wide value before it is narrowed to eight bits: 256 is refused here, while
// narrowed first it would become 0 and pass. An existing control is not updated, so the type has
// to be set before the control is built.
void TReportPanel::SetPanelType(int64_t value) {
  if (value < rptNone || value > rptFirstFooter) RaiseBadModelValue("PanelType");
  panelType_ = static_cast<TReportPanelType>(value);
}

void TReportPanel::CreateControl() {
  auto* band = new TRepModelBand();
  band->Entity = this;
  band->SetPanelType(panelType_);
  // From here on the entity holds the band, so an error further down does not leak it:
  // DestroyControl or the destructor frees it.
  AttachItem(band);
  // The edge that can be dragged lies opposite the side a band is pinned to: a header aligned to
  // the top resizes at its bottom, a footer aligned to the bottom at its top. A data line fills
  // the remaining space and has no edge to drag.
  switch (panelType_) {
    case rptTopRunTitle:
      band->SetResizeEdges(fsBottom);
      band->MultiPrint = true;
      break;
    case rptBottomRunTitle:
      band->SetResizeEdges(fsTop);
      band->MultiPrint = true;
      break;
    case rptHeader:
      band->SetResizeEdges(fsBottom);
      band->SetAlign(raTop);
      break;
    case rptMain:
    case rptFirstFooter:
      band->SetResizeEdges(fsBottom);
      break;
    case rptFooter:
      band->SetResizeEdges(fsTop);
      band->SetAlign(raBottom);
      break;
    case rptLine:
      band->SetResizeEdges(0);
      band->SetAlign(raClient);
      break;
    default:
      band->SetResizeEdges(fsAllSides);
      break;
  }
  band->DesignCaption = std::string(BandDesignCaption(panelType_));
  TScenarioEntity::CreateControl();
}

std::string TReportPanel::GetDisplayName() const {
  const std::string_view caption = BandDesignCaption(panelType_);
  return caption.empty() ? TReportItem::GetDisplayName() : std::string(caption);
}

// A data line answers for itself, any other band takes the nearest non-zero answer above it. A
// header band directly on a page gives 2 (kPageContainer); a band nested in a data line gives 3
// (kDataLineContainer).
int32_t TReportPanel::IsContainer() const {
  if (panelType_ == rptLine) return kDataLineContainer;
  for (const TCustomScenarioEntity* p = TCustomScenarioEntity::GetParentEntity(); p; p = p->GetParentEntity())
    if (const int32_t answer = p->IsContainer()) return answer;
  return 0;
}

// ---- TReportDecor ----

void TReportDecor::DefineProperties(TPropertyBuilder<TReportDecor>& p) {
  // The position of a name is its stored value: "dtImage" stands third and dtImage is 2. A new
  // type has to be added at the same place in both lists, and the upper bound in SetDecorType
  // moved with it.
  p.Enumeration("DecorType", {"dtLine", "dtFrame", "dtImage", "dtText"},
                [](const TReportDecor& e) { return static_cast<int64_t>(e.GetDecorType()); },
                [](TReportDecor& e, int64_t v) { e.SetDecorType(v); });
}

void TReportDecor::SetDecorType(int64_t value) {
  if (value < dtLine || value > dtText) RaiseBadModelValue("DecorType");
  decorType_ = static_cast<TDecorType>(value);
}

void TReportDecor::CreateControl() {
  const bool loading = IsLoading();
  // Checked before the label is allocated, so there is nothing to free when it raises. A new
  // decoration starts as dtLine, so outside loading its type has to be set to dtFrame or dtText
  // before the control is built.
  if (!loading && (decorType_ == dtLine || decorType_ == dtImage)) RaiseKxError(kNotYet);
  auto* label = new TRepModelLabel();
  label->Entity = this;
  AttachItem(label);
  // These defaults are for a newly placed decoration; a loaded one takes its look from its stored
  // record.
  if (!loading) {
    if (decorType_ == dtFrame) {
      label->SetText("");
      label->TextContainer().ModifyFlags |= tmText;
      label->SetBoundsRect(kFrameDecorBounds);
      label->SetTransparent(false);
      label->SetFrameWidth(kFrameDecorWidth);
      // The bit is added rather than assigned, so tmText set above stays in place.
      label->TextContainer().ModifyFlags |= tmBorders;
    } else if (decorType_ == dtText) {
      label->SetText(kReportLabelCaption);
      label->TextContainer().ModifyFlags |= tmText;
    }
  }
  TScenarioEntity::CreateControl();
}

// Asking the direct parent is enough, because a band looks further up by itself: a label on a data
// line gets 3, one directly on a page gets 2.
int32_t TReportDecor::IsContainer() const {
  const TCustomScenarioEntity* parent = TCustomScenarioEntity::GetParentEntity();
  return parent ? parent->IsContainer() : 0;
}

// ---- TReportTable ----

void TReportTable::CreateControl() {
  // The table draws itself with a band control of type rptNone. Its header, line and footer are
  // separate TReportPanel children whose items go inside this one.
  auto* table = new TRepModelBand();
  table->Entity = this;
  table->SetPanelType(rptNone);
  AttachItem(table);
  table->SetBoundsRect(kTableBounds);
  table->DesignLines = kTableDesignLines;
  table->Dynamic = true;
  // Has to follow AttachItem, since UpdateCaption returns at once while the table has no item.
  UpdateCaption();
  TScenarioEntity::CreateControl();
}

void TReportTable::AfterLoad() {
  TReportItem::AfterLoad();
  // A data source bound in the course of the load may be missing from the caption made in
  // CreateControl, so it is composed again.
  UpdateCaption();
}

void TReportTable::DataSourceChanged(TCustomDataSource* old) {
  TReportItem::DataSourceChanged(old);
  UpdateCaption();
}

void TReportTable::GetPropPanelClasses(std::vector<const TClassInfo*>& list) const {
  TReportItem::GetPropPanelClasses(list);
  // The designer's data-source page, when the design dialogs are installed, then the table's own.
  if (const TClassInfo* page = SEDSPropPanelClass()) list.push_back(page);
  list.push_back(&TRepTablePropPanel::StaticClass());
}

void TReportTable::ChildrenChanged(TCustomScenarioEntity* child, int32_t kind) {
  // Raised before the base is told, so the base never handles a refused child. Only additions are
  // checked; the removal of a child passes straight through.
  if (kind == kChildAdded && child && !dynamic_cast<TReportPanel*>(child)) RaiseKxError(kTableChildNotBand);
  TReportItem::ChildrenChanged(child, kind);
}

void TReportTable::UpdateCaption() {
  TKxReportPanel* table = Table();
  if (!table) return;
  TCustomDataSource* source = GetDataSource();
  table->Caption = source ? std::string(kTableCaption) + " \"" + GetEntityCaption(source) + "\"" : std::string(kTableCaption);
  // Invalidate covers the table alone. The level panel belongs to the page and needs its own
  // refresh, which is possible only when the table stands on a page.
  table->Invalidate();
  if (TKxReportPageCustom* page = table->GetPage()) page->LevelPanel().Refresh();
}

// Looks at direct children only and returns the first match, so a second band of the same type
// would not be found.
TReportPanel* TReportTable::FindBand(TReportPanelType type) const {
  for (int32_t i = 0; i < GetChildCount(); ++i)
    if (auto* band = dynamic_cast<TReportPanel*>(GetChild(i)); band && band->GetPanelType() == type) return band;
  return nullptr;
}

// Asking for the state that already holds changes nothing, which lets the property panel pass both
// check boxes on every apply.
void TReportTable::SetBandPresent(TReportPanelType type, bool present) {
  TReportPanel* band = FindBand(type);
  if (!present) {
    if (band) band->Free();
    return;
  }
  if (band) return;
  band = new TReportPanel(this);
  try {
    // The order matters: building the control reads the type for edges, alignment and caption, and
    // reads the parent entity to find the control to go under.
    band->SetPanelType(type);
    band->SetParentEntity(this);
    band->BuildControl();
    band->ShowControl();
  } catch (...) {
    band->Free();
    throw;
  }
}

// ---- TRepTablePropPanel ----

TRepTablePropPanel::TRepTablePropPanel(platform::TComponent* owner) : TSEPropPanel(owner) {
  Caption = std::string(kTablePanelCaption);
  ImageAddr = "grid";
  PushLayout();
  NewLayout(this, lmColumn, 4, 4);
  header_ = AddCheckBox(kTableHeaderOn, nullptr);
  footer_ = AddCheckBox(kTableFooterOn, nullptr);
  PopLayout();
}

// Null when the edited entity is not a report table; loading and applying then do nothing.
TReportTable* TRepTablePropPanel::Table() const { return dynamic_cast<TReportTable*>(GetEntity()); }

void TRepTablePropPanel::LoadValues() {
  TReportTable* table = Table();
  if (!table) return;
  header_->SetChecked(table->FindBand(rptHeader) != nullptr);
  footer_->SetChecked(table->FindBand(rptFooter) != nullptr);
}

void TRepTablePropPanel::ApplyChanges() {
  TReportTable* table = Table();
  if (!table) return;
  // Clearing a box frees the band together with everything placed on it. A box left as it was has
  // no effect.
  table->SetBandPresent(rptHeader, header_->Checked());
  table->SetBandPresent(rptFooter, footer_->Checked());
}

// ---- TReportForm ----

TReportForm::TReportForm(platform::TComponent* owner) : TCustomFormEntity(owner) {
  SetDirectory(std::make_unique<TDSDirectory>());
  // Both actions are made here and not with the preview, because the menus that show them are
  // rebuilt by each CreateControl.
  reportPageAction_ = new TKxAction(this);
  reportPageAction_->SetCaption(kNewReportPageCaption);
  reportPageAction_->SetImageName("list:printer");
  reportPageAction_->OnExecute = [this](TObject*) { NewReportPage(); };
  textPageAction_ = new TKxAction(this);
  textPageAction_->SetCaption(kNewTextPageCaption);
  textPageAction_->SetImageName("list:printer");
  // The hook is looked at once, during construction, so it has to be installed before the form is
  // created for the entry to be enabled.
  textPageAction_->SetEnabled(static_cast<bool>(NewTextPageHook()));
  textPageAction_->OnExecute = [this](TObject*) { NewTextPage(); };
}

TNewTextPageHook& NewTextPageHook() {
  static TNewTextPageHook hook;
  return hook;
}

TScenarioEntity* TReportForm::NewTextPage() {
  if (!preview_ || !NewTextPageHook()) return nullptr;
  TKxTabControl* tabs = preview_->Tabs();
  tabs->BeginUpdate();
  TScenarioEntity* page = nullptr;
  try {
    page = NewTextPageHook()(*this);
    RenumberTabs();
    // The new page is the last tab: with three tabs the index selected is 2.
    tabs->SetTabIndex(tabs->GetTabCount() - 1);
  } catch (...) {
    // BeginUpdate has to be matched on the error path too, or the tab control would stay in its
    // updating state.
    tabs->EndUpdate();
    throw;
  }
  tabs->EndUpdate();
  return page;
}

TReportForm::~TReportForm() {
  FreeChildren();
  FreePreview();
}

bool TReportForm::InRunMode() const {
  IEntitySession* session = GetSession();
  return session && session->IsRunMode();
}

// Called by both DestroyControl and the destructor. Every pointer is cleared, so a second call
// does nothing. The menus are freed even when the preview has already gone by itself and
// Notification has cleared preview_.
void TReportForm::FreePreview() {
  if (TKxReportForm* preview = preview_) {
    preview_ = nullptr;
    RemoveFreeNotification(preview);
    // Disconnected so that releasing the preview cannot ask the entity again whether it may close.
    preview->OnCloseAsked = nullptr;
    ReleaseWindowControl(preview);
  }
  if (tabMenu_) tabMenu_->Free();
  tabMenu_ = nullptr;
  if (newPageMenu_) newPageMenu_->Free();
  newPageMenu_ = nullptr;
}

void TReportForm::CreateControl() {
  // 1. The form entity's own work.
  TCustomFormEntity::CreateControl();
  // 2. The preview form on the desktop.
  TClientSession* session = dynamic_cast<TClientSession*>(GetSession());
  preview_ = new TKxReportForm(this);
  FreeNotification(preview_);
  preview_->SetVisible(false);
  if (session && session->DesktopPanel()) preview_->SetParent(session->DesktopPanel());
  preview_->SetPlacement(kplAsIs);
  if (session && session->CurrentLoadRequest() && session->CurrentLoadRequest()->InvokingAction)
    preview_->SetPlacementAnchor(session->CurrentLoadRequest()->InvokingAction);
  preview_->SetOptions(preview_->Options() | kPreviewPanelOptions);
  preview_->SetFormFlags(preview_->FormFlags() | kPreviewFormFlags);
  preview_->ClientPanel()->SetOptions(preview_->ClientPanel()->Options() | kPreviewClientOptions);
  preview_->OnCloseAsked = [this](bool& release) { PreviewCloseQuery(release); };
  // 3. The actions and the menus.
  newPageMenu_ = new TKxPopupMenu(nullptr);
  for (TKxAction* action : {reportPageAction_, textPageAction_}) {
    auto* item = new TKxMenuItem(newPageMenu_);
    item->SetAction(action);
    newPageMenu_->Items().Add(item);
  }
  tabMenu_ = new TKxPopupMenu(nullptr);
  for (TKxAction* action : {preview_->InsertAction(), preview_->DeleteAction()}) {
    auto* item = new TKxMenuItem(tabMenu_);
    item->SetAction(action);
    tabMenu_->Items().Add(item);
  }
  preview_->TabPopupMenu = tabMenu_;
  // The new-page action creates nothing itself: it opens the popup at its own place on the screen,
  // and the chosen entry makes the page.
  preview_->NewAction()->OnExecute = [this](TObject*) {
    const TPoint p = GetTargetScreenPoint(preview_->NewAction());
    newPageMenu_->Popup(p.X, p.Y);
  };
  preview_->InsertAction()->OnExecute = [this](TObject*) { InsertReportPage(); };
  preview_->DeleteAction()->OnExecute = [this](TObject*) { DeleteCurrentPage(); };
  preview_->PropertiesAction()->OnExecute = [this](TObject*) { ShowPageProperties(); };
  // With no tab selected the index is -1, GetReportPage returns null and the properties action is
  // disabled, just as on a text page.
  preview_->Tabs()->OnChange = [this, tabs = preview_->Tabs()](TObject*) {
    preview_->ShowCurrentZoom();
    // The page properties edit report pages only.
    preview_->PropertiesAction()->SetEnabled(GetReportPage(tabs->TabIndex()) != nullptr);
  };
  // 4. The preview form shows the entity.
  SetControl(preview_);
  // 5. A data source of its own when the form has none (a stored form brings its own data sources,
  // which join the directory only after the load).
  if (DirectoryIsEmpty(GetDirectory()) && OwnDataSources().empty()) {
    if (TCustomDataSource* source = CreateOwnDataSource(true)) {
      SetDataSource(source);
      // The source gets its own copy of the class address, as the form keeps the original.
      if (const TOMTypeAddr* classAddr = GetClassAddr())
        source->SetClassAddr(std::make_unique<TOMTypeAddr>(*classAddr));
      const TOMFormAddr* formAddr = GetFormAddr();
      if (formAddr && formAddr->IsValid())
        if (TOMForm* form = GetOMGlobal().GetFormByAddr(*formAddr))
          if (const TFormDecl* decl = form->GetFormDecl()) source->SetIsList(decl->Kind == fkList);
    }
  }
  // 6. The header: the icon of the form's class and the caption of its address, the report's title.
  const TOMFormAddr* formAddr = GetFormAddr();
  if (formAddr && formAddr->IsValid()) {
    if (const TOMTypeAddr* classAddr = GetClassAddr())
      if (std::unique_ptr<TKxImage> icon = GetEntityIcon(classAddr)) preview_->GetIcon()->SetImage(std::move(icon));
    // GetTitle reads this caption back, so what is set here also serves as the report's title.
    preview_->GetCaption()->SetText(GetEntityCaption(formAddr));
  }
}

void TReportForm::DestroyControl() {
  TCustomFormEntity::DestroyControl();
  FreePreview();
}

void TReportForm::AfterLoad() {
  TCustomFormEntity::AfterLoad();
  RenumberTabs();
  // Adding pages may leave another tab selected, so a loaded report is put back to its first page;
  // a report without pages has nothing to select.
  if (preview_ && preview_->Tabs()->GetTabCount() > 0) preview_->Tabs()->SetTabIndex(0);
}

void TReportForm::ShowControl() {
  if (!InRunMode()) TCustomFormEntity::ShowControl();
}

void TReportForm::Notification(platform::TComponent* component, platform::TOperation operation) {
  TCustomFormEntity::Notification(component, operation);
  if (operation == platform::opRemove && component == preview_) {
    preview_ = nullptr;
    if (Adapter()) Adapter()->SetControl(nullptr);
  }
}

std::string TReportForm::GetTitle() const { return preview_ ? preview_->GetCaption()->Text() : std::string(); }

int32_t TReportForm::GetPageCount() const { return preview_ ? preview_->Tabs()->GetPageCount() : 0; }

int32_t TReportForm::GetCurrentPageIndex() const { return preview_ ? preview_->Tabs()->TabIndex() : -1; }

// Takes a tab index and uses it as a child index. It gives null for -1, for an index past the end
// and for a child that is no report page, so callers need only the one test.
TReportPage* TReportForm::GetReportPage(int32_t index) const {
  if (index < 0 || index >= GetChildCount()) return nullptr;
  return dynamic_cast<TReportPage*>(GetChild(index));
}

void TReportForm::RenumberTabs() {
  if (preview_) preview_->RenumberTabs();
}

TReportPage* TReportForm::MakePage() {
  auto* page = new TReportPage(this);
  try {
    // The parent has to be set before the build, because the page looks up the panel for its
    // control through it.
    page->SetParentEntity(this);
    page->BuildControl();
  } catch (...) {
    page->Free();
    throw;
  }
  return page;
}

TReportPage* TReportForm::NewReportPage() {
  if (!preview_) return nullptr;
  TKxTabControl* tabs = preview_->Tabs();
  tabs->BeginUpdate();
  TReportPage* page = nullptr;
  try {
    page = MakePage();
    RenumberTabs();
    tabs->SetTabIndex(tabs->GetTabCount() - 1);
  } catch (...) {
    tabs->EndUpdate();
    throw;
  }
  tabs->EndUpdate();
  return page;
}

// The new page is built last and then moved. With three tabs and tab 1 current, it starts at index
// 3 and ends at 1, and the old tab 1 becomes 2. With no tab selected, -1 is raised to 0.
TReportPage* TReportForm::InsertReportPage() {
  if (!preview_) return nullptr;
  TKxTabControl* tabs = preview_->Tabs();
  // Read before MakePage, since adding a tab may change the current one.
  const int32_t at = std::max(tabs->TabIndex(), 0);
  TReportPage* page = MakePage();
  RenumberTabs();
  tabs->MovePage(page->PageControl(), at);
  // The entity has to move along with its tab, or GetReportPage and DeleteCurrentPage would act on
  // a different page than the one shown.
  page->SetIndex(at);
  tabs->SetTabIndex(at);
  RenumberTabs();
  return page;
}

bool TReportForm::DeleteCurrentPage() {
  if (!preview_ || GetPageCount() < 1) return false;
  const int32_t at = GetCurrentPageIndex();
  if (at < 0 || at >= GetChildCount()) return false;
  if (AskFormQuestion(kDeletePageQuestionCaption, kDeletePageQuestion, dbYes | dbNo) != mrYes) return false;
  // Frees the entity rather than the tab; the entity's destructor then releases its page control.
  GetChild(at)->Free();
  RenumberTabs();
  return true;
}

void TReportForm::ShowPageProperties() {
  if (!preview_) return;
  TReportPage* page = GetReportPage(GetCurrentPageIndex());
  if (!page || !page->PageControl()) return;
  // Has no owner, so it is freed by hand on both the normal and the error path. The panel is owned
  // by the dialog and goes with it.
  auto* dialog = new TKxPropHostDialog(nullptr);
  try {
    if (preview_->Parent()) dialog->SetParent(preview_->Parent());
    dialog->SetPlacement(kplAnchor);
    dialog->SetPlacementAnchor(preview_->PropertiesAction());
    auto* panel = new TReportPagePropPanel(dialog);
    panel->SetPage(page);
    dialog->SetPanel(panel);
    dialog->ShowModal();
  } catch (...) {
    dialog->Free();
    throw;
  }
  dialog->Free();
}

void TReportForm::PreviewCloseQuery(bool& release) {
  // In run mode CanClose is not asked at all, because the first operand already decides.
  release = InRunMode() || CanClose();
  if (!release) return;
  // Released from the application's loop, never from inside the preview form's own close handling.
  if (TClientApplication* app = ClientApplication()) app->ReleaseLater(this);
}

// ---- TReportPrintManager ----

TReportPrintManager::TReportPrintManager()
    : signal_(std::make_unique<TSignal>(nullptr)), rowRepeated_(std::make_unique<TSignal>(nullptr)) {
  // Remembers the manager that was current, so managers may nest: with A and then B alive,
  // destroying B makes A current again. They have to be destroyed in the reverse order of their
  // creation.
  previous_ = CurrentPrintManager();
  CurrentPrintManager() = this;
}

TReportPrintManager::~TReportPrintManager() {
  if (CurrentPrintManager() == this) CurrentPrintManager() = previous_;
}

void TReportPrintManager::Notify() { signal_->Emit(nullptr); }

void TReportPrintManager::NotifyRowRepeated(TCustomDataSource* dataSource) { rowRepeated_->Emit(dataSource); }

TReportPrintManager* TReportPrintManager::Current() { return CurrentPrintManager(); }

// ---- registration ----

void RegisterReportModelClasses() {
  TClassList& entities = EntityClassList();
  for (const TClassInfo* cls : {&TReportForm::StaticClass(), &TReportPage::StaticClass(), &TReportPanel::StaticClass(),
                                &TReportDecor::StaticClass(), &TReportTable::StaticClass()})
    if (!entities.FindClassOrNil(cls->Name())) entities.RegisterClass(*cls);
}

}  // namespace kx
