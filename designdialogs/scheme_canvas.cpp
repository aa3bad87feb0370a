/*
 * Shows a scheme's element tree as report items on a zoomable page and runs scheme actions on what
 * is selected there. An element reaches its item through Visual, and the item leads back through
 * ElementReference. Running an action first stores the items' layout in the elements, then passes
 * the selection to the action, and afterwards either rebuilds the page or draws just the elements
 * the action listed. A rebuild destroys the items, so layout not stored beforehand is lost.
 */
#include "designdialogs/scheme_canvas.h"

#include <cmath>
#include <cstdlib>

#include "controls/dialogs.h"
#include "controls/form_builder.h"
#include "controls/kx_menu.h"
#include "designdialogs/scheme_actions.h"
#include "designdialogs/scheme_arrows.h"
#include "designdialogs/visual_editor.h"
#include "foundation/obj_maker.h"
#include "platform/ui/application.h"
#include "platform/ui/messages.h"
#include "reports/report_form.h"
#include "reports/report_label.h"
#include "reports/report_model.h"
#include "scenario/client_application.h"

namespace kx {

namespace {

struct TZoomItem {
  const char* Caption;
  int32_t Percent;
};
// Percent becomes the combo item's data, which ZoomChanged divides by 100; kStartZoomIndex is a
// position in this table.
constexpr TZoomItem kZoomItems[] = {{"50%", 50},   {"75%", 75},   {"100%", 100}, {"200%", 200},
                                    {"250%", 250}, {"300%", 300}, {"500%", 500}};
constexpr int32_t kStartZoomIndex = 1;  // 75 %
// The largest zoom a typed text may ask for (the combo's own items go to 500 %).
constexpr double kMaxTypedZoom = 1000;

// Every relation point in the item's subtree, the item first.
void UpdateArrowsBelow(TKxReportItem* item) {
  // Relation points sit inside other items, so moving a box must reach the points nested in it. If
  // both ends lie in the subtree the arrow is updated twice, with the same result.
  if (auto* point = dynamic_cast<TKxReportItemPoint*>(item)) point->UpdateArrow();
  for (int32_t i = 0; i < item->GetChildCount(); ++i) UpdateArrowsBelow(item->GetChild(i));
}

}  // namespace

// ---- TKxschemePage

void TKxschemePage::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  // The page finishes its own mouse handling before the menu opens, and the menu needs screen
  // coordinates.
  TKxReportPage::MouseUp(button, shift, x, y);
  if (button == platform::mbRight && OnRightButtonUp) OnRightButtonUp(ClientToScreen(TPoint{x, y}));
}

void TKxschemePage::SetSchemeZoom(double zoom) {
  // The user's zoom is kept apart from the screen factor so that either can change without losing
  // the other.
  schemeZoom_ = zoom;
  SetZoom(zoom * screenScale_);
}

void TKxschemePage::ChangeScale(int num, int den) {
  TKxReportPage::ChangeScale(num, den);
  // A zero den would divide by zero, and a zero num would leave the factor at zero for good.
  if (num <= 0 || den <= 0) return;
  // The factor builds up over successive changes. Starting at 1, a change of 144/96 gives 1.5, and
  // a scheme zoom of 0.75 then reaches SetZoom as 1.125.
  screenScale_ = screenScale_ * num / den;
  SetZoom(schemeZoom_ * screenScale_);
}

// ---- TKxschemeC2dEditor

TKxschemeC2dEditor::TKxschemeC2dEditor(TKxCustomPanel* host, std::unique_ptr<TKxschemeStore> store,
                                       std::unique_ptr<TKxschemeManager> manager)
    : TKxschemeEditorCustom(std::move(manager)), host_(host) {
  SetStore(std::move(store));

  // Push and pop bracket the layout work: the toolbar and both combos go into the row, then the
  // column is made current again so that the page lands below them.
  PushLayout();
  TKxLayout* column = NewLayout(host_, lmColumn, 1, -1);
  TKxLayout* row = NewSubLayout(lmRow, 1, -1);
  row->SetHeightSizing(kSizingContent);
  toolBar_ = AddToolBar(kToolBarHorizontal, 0, -1);
  auto make = [this](std::string_view caption, std::string_view image, platform::TNotifyEvent handler) {
    return TKxAction::CreateInCategory(toolBar_, "", caption, caption, image, std::move(handler));
  };
  pageProps_ = make(kSchemePagePropsCaption, "list::::view", [this](TObject*) { ShowPageProperties(); });
  newScheme_ = make(kSchemeNewCaption, "list:new", [this](TObject*) { NewScheme(); });
  visualProps_ = make(kSchemeVisualPropsCaption, "view", [this](TObject*) { ShowVisualProperties(); });
  save_ = make(kSchemeSaveCaption, "filesave", [this](TObject*) { SaveScheme(); });
  saveAs_ = make(kSchemeSaveAsCaption, "filesave", [this](TObject*) { SaveSchemeAs(); });
  open_ = make(kSchemeOpenCaption, "fileopen", [this](TObject*) { OpenSchemeFile(); });
  // visualProps_ is left out here; it is offered in the popup menu when something is selected.
  for (TKxAction* action : {newScheme_, save_, saveAs_, open_, pageProps_}) toolBar_->AddActionButton(action);

  zoom_ = AddComboBox("", ckLeft, nullptr);
  zoom_->Constraints().SetMaxWidth(70);
  for (const TZoomItem& item : kZoomItems) zoom_->AddItem(item.Caption, "", item.Percent);
  zoom_->SetEditable(true);
  zoom_->OnChange = [this](TObject*) { ZoomChanged(); };
  // Typed text takes effect when the combo loses focus, and only if it differs from the selected
  // item's caption.
  zoom_->OnFocusChange = [this](TObject*) {
    if (!zoom_->Focused() && zoom_->SelectedItem() && zoom_->GetText() != zoom_->SelectedItem()->Text())
      ApplyZoomText(zoom_->GetText());
  };
  historyCombo_ = AddComboBox("", ckLeft, nullptr);
  historyCombo_->Constraints().SetMaxWidth(500);
  historyCombo_->OnChange = [this](TObject*) { HistoryChanged(); };

  SetCurrentLayout(column);
  page_ = AddControl<TKxschemePage>();
  PopLayout();

  // ZoomChanged uses page_ without a check, so the start zoom is chosen only once the page exists.
  zoom_->SetItemIndex(kStartZoomIndex);

  popup_ = new TKxPopupMenu(host_);
  popup_->OnPopup = [this](TObject*) { PreparePopup(); };
  page_->OnRightButtonUp = [this](TPoint screen) { popup_->Popup(screen.X, screen.Y); };

  // A landscape sheet: the page properties show it as the landscape A4 it is.
  page_->SetOrientation(1);
  page_->SetPageSize(kSchemePageWidth, kSchemePageHeight);
  page_->SetPrintRect(kSchemePrintRect);

  default_.reset(TKxAction::CreateWithShortCut(nullptr, kSchemeDefaultActionCaption, "",
                                               platform::TextToShortCut("F3"), [this](TObject*) { RunDefaultAction(); }));
  // The destructor takes the action out of the application's list under the same condition;
  // default_ itself stays owned by this editor.
  if (TClientApplication* app = ClientApplication(); app && app->GetDesktop()) app->AddActions({default_.get()});
  FillHistory();
}

TKxschemeC2dEditor::~TKxschemeC2dEditor() {
  // The list must let go of the action before default_ is destroyed along with the other members.
  if (TClientApplication* app = ClientApplication(); app && app->GetDesktop())
    app->GetActionList().Remove(default_.get());
  if (popup_) {
    platform::TMenuItem& items = popup_->Items();
    while (items.Count() > 0) items.Items(items.Count() - 1)->Free();
  }
  FreeItems();
  DetachVisualsSafely();
}

void TKxschemeC2dEditor::DetachVisualsSafely() {
  // firstRebuild_ is cleared by Rebuild, so elements are not detached before this editor has
  // rebuilt once.
  if (firstRebuild_) return;
  Manager().DetachVisuals(Root(), true);
}

void TKxschemeC2dEditor::FreeItems() {
  if (!page_) return;
  // The selection is dropped first so that it does not refer to items being removed.
  page_->ClearSelection();
  page_->ClearItems();
}

template <class F>
void TKxschemeC2dEditor::ForEachItemElement(TKxSchemeElementCustom& element, F&& f) {
  // Elements without an item are passed over, but their children are still visited. A parent comes
  // before its children, and GetChild counts from 1.
  if (auto* item = dynamic_cast<TKxReportItem*>(element.Visual)) f(element, *item);
  for (int32_t i = 1; i <= element.ChildCount(); ++i) ForEachItemElement(*element.GetChild(i), f);
}

void TKxschemeC2dEditor::UpdateParams() {
  Selection().Clear();
  for (int32_t i = 0; i < page_->GetSelectedCount(); ++i)
    if (auto* element = dynamic_cast<TKxSchemeElementCustom*>(page_->GetSelected(i)->ElementReference))
      Selection().Add(element->Id);
  // A non-zero count means at least one item is selected, so GetSelected(0) exists. The base class
  // runs last because it works from the new Selection and Anchor.
  Anchor = Selection().Count() > 0 ? page_->GetSelected(0) : nullptr;
  TKxschemeEditorCustom::UpdateParams();
}

// FreeItems leaves the page without a selection, so UpdateParams then empties Selection and sets
// Anchor to null instead of keeping a pointer to a removed item. The root must get its Visual
// before the others, which use it as parent. LoadVisuals comes after drawing because it overwrites
// the default bounds given by MakeVisual.
void TKxschemeC2dEditor::Rebuild() {
  FreeItems();
  UpdateParams();
  DetachVisualsSafely();
  firstRebuild_ = false;
  MakeVisual(Root());
  Manager().CollectToShow(Root(), *Params(), true);
  DrawToShow();
  LoadVisuals();
  // Arrows follow the bounds the visuals brought back.
  for (int32_t i = 0; i < page_->GetItemCount(); ++i) UpdateArrowsBelow(page_->GetItem(i));
}

void TKxschemeC2dEditor::DrawToShow() {
  TKxschActionParams& params = *Params();
  std::vector<TKxReportItemArrowBegin*> begins;
  for (int32_t i = 1; i <= params.ToShowCount(); ++i) {
    TKxSchemeElementCustom* element = params.GetToShow(i);
    if (!element) continue;
    // Elements already on the page keep their item, so this can also run after an action that
    // needed no rebuild.
    if (!element->Visual) MakeVisual(*element);
    if (auto* begin = dynamic_cast<TKxReportItemArrowBegin*>(element->Visual)) begins.push_back(begin);
  }
  params.ClearToShow();
  // Arrows wait until the loop is over because an end point may come later in the list than its
  // begin point.
  for (TKxReportItemArrowBegin* begin : begins) begin->UpdateArrow();
}

TObject* TKxschemeC2dEditor::MakeVisual(TKxSchemeElementCustom& element) {
  if (&element == &Root() || !element.Parent) {
    if (&element == &Root()) {
      // The root is shown by the page itself and gets no item of its own.
      page_->Tag = reinterpret_cast<intptr_t>(&element);
      element.Visual = page_;
      return page_;
    }
  }
  // An element whose parent has no Visual yet lands directly on the page, so parents should be
  // drawn before their children.
  TObject* parent = element.Parent && element.Parent->Visual ? element.Parent->Visual : page_;
  const uint8_t kind = element.GetKind();
  TKxReportItem* item = nullptr;
  TKxReportLabel* label = nullptr;
  switch (kind) {
    case skRelationPoint1: item = new TKxReportItemArrowBegin(); break;
    case skRelationPoint2: item = new TKxReportItemArrowEnd(); break;
    // No points are set here, and an arrow without both points paints nothing.
    case skArrow: item = new TKxReportItemArrow(); break;
    default: item = label = new TKxReportLabel(); break;
  }
  item->ElementReference = &element;
  // Binding precedes parenting and sizing because a point can find neither its element nor its
  // partner until it knows the editor.
  if (auto* point = dynamic_cast<TKxReportItemPoint*>(item)) point->Bind(page_, this, element);
  item->OnAdjustBounds = [this](TKxReportItem* moved, TRect& rect) { ItemBoundsChanging(moved, rect); };
  const bool dotted = kind == skRelationPoint1 || kind == skRelationPoint2;
  // The points paint no frame, but the begin point's frame supplies the arrow's pen, so a new
  // relation starts as a dotted line of width 1.
  item->SetFrameStyle(dotted ? fsDot : fsSolid);
  item->SetFrameWidth(kind == skText || kind == skSchemeRef ? 0 : 1);
  item->SetFrameColor(kSchemeFrameColor);
  item->SetFrameSides(fsAllSides);
  if (label) {
    label->SetText(element.Name);
    TKxTextContainer& text = label->TextContainer();
    if (platform::TFont* font = text.Font()) {
      font->SetColor(kind == skSchemeRef ? kSchemeRefFontColor : 0);
      font->SetStyle(kind == skSchemeRef ? platform::fsUnderline : 0);
    }
    text.SetTextStyle(kind == skSchemeRef ? TTextStyle(tsVertAlignCenter | tsHorizAlignLeft) : TTextStyle(0));
  }
  item->SetParentObject(parent);
  const int32_t w = element.Entity ? static_cast<int32_t>(element.Entity->GetDefaultWidth()) : 50;
  const int32_t h = element.Entity ? static_cast<int32_t>(element.Entity->GetDefaultHeight()) : 50;
  if (dotted) {
    // Relation points start at a fixed offset inside their parent: without an Entity the rectangle
    // is {20, 20, 70, 70}.
    item->SetBoundsRect({20, 20, 20 + w, 20 + h});
  } else {
    const TKxschActionParams* params = Params();
    // Other items start at the position in the params, cut to whole numbers: X 120.8 and Y 40 with
    // the fallback size give {120, 40, 170, 90}.
    const int32_t x = params ? static_cast<int32_t>(params->X) : 0, y = params ? static_cast<int32_t>(params->Y) : 0;
    item->SetBoundsRect({x, y, x + w, y + h});
  }
  element.Visual = item;
  return item;
}

void TKxschemeC2dEditor::ItemBoundsChanging(TKxReportItem* item, TRect& rect) {
  // The new rectangle is applied at once because the arrows read the item's actual bounds;
  // otherwise they would trail one step behind a drag.
  item->SetBoundsRect(rect);
  UpdateArrowsBelow(item);
}

void TKxschemeC2dEditor::SaveVisuals() {
  ForEachItemElement(Root(), [](TKxSchemeElementCustom& element, TKxReportItem& item) {
    TObjMaker maker;
    item.SaveTo(maker);
    // The element takes ownership of the extracted object, and its previous properties are freed.
    element.VisualProps.reset(maker.ExtractObject(true));
  });
}

void TKxschemeC2dEditor::LoadVisuals() {
  ForEachItemElement(Root(), [](TKxSchemeElementCustom& element, TKxReportItem& item) {
    // An element never saved keeps the bounds and frame MakeVisual gave it.
    if (!element.VisualProps) return;
    TObjMaker maker(element.VisualProps.get(), false);
    item.LoadFrom(maker);
  });
}

void TKxschemeC2dEditor::RunAction(TKxschAction* action) {
  // Callers pass the result of FindAvailableAction straight in, so an action that is not available
  // simply does nothing.
  if (!action) return;
  // Must come before Execute: the action may store the scheme, and a Rebuild afterwards restores
  // the layout from these properties.
  SaveVisuals();
  UpdateParams();
  TKxschActionParams& params = *Params();
  action->Execute(params);
  if (params.Changed) Rebuild();
  else DrawToShow();
  const TNavigationElement* last = History().GetLast();
  // Comparing with the last entry keeps repeated actions on one scheme from filling the history
  // with the same name.
  if (!last || last->Name != Root().Name) History().Add(Root().Name);
  FillHistory();
}

// ---- commands

void TKxschemeC2dEditor::NewScheme() {
  Root().Name = std::string(kSchemeNewCaption);
  // Items go before the elements because each holds a pointer to its element in ElementReference.
  FreeItems();
  Root().ClearChildren();
  Rebuild();
}

void TKxschemeC2dEditor::SaveScheme() {
  // FindAvailableAction depends on the list of available actions, so that is brought up to date
  // first.
  RefreshAvailableActions();
  SaveVisuals();
  RunAction(FindAvailableAction(TKxschActionSave::StaticClass()));
}

void TKxschemeC2dEditor::SaveSchemeAs() {
  RefreshAvailableActions();
  SaveVisuals();
  RunAction(FindAvailableAction(TKxschActionSaveAs::StaticClass()));
}

void TKxschemeC2dEditor::OpenSchemeFile() {
  RefreshAvailableActions();
  RunAction(FindAvailableAction(TKxschActionOpen::StaticClass()));
  LoadVisuals();
}

void TKxschemeC2dEditor::ShowPageProperties() {
  // The page settings are edited on a page entity of their own and copied back: the editor's page
  // stays the editor's.
  auto* entity = new TReportPage(nullptr);
  auto* dialog = new TKxPropHostDialog(nullptr);
  try {
    entity->BuildControl();
    TKxReportPage* sample = entity->PageControl();
    sample->SetOrientation(page_->Orientation());
    sample->SetPageSize(page_->PageSize().cx, page_->PageSize().cy);
    sample->SetPrintRect(page_->PrintRect());
    if (host_->Parent()) dialog->SetParent(host_->Parent());
    dialog->SetPlacement(kplAnchor);
    dialog->SetPlacementAnchor(pageProps_->InvokingControl() ? static_cast<TObject*>(pageProps_->InvokingControl())
                                                               : static_cast<TObject*>(page_));
    auto* panel = new TReportPagePropPanel(dialog);
    panel->SetPage(entity);
    dialog->SetPanel(panel);
    dialog->ShowModal();
    // ShowModal's result is not consulted: whatever the sample page holds when the dialog closes
    // is copied back.
    page_->SetOrientation(sample->Orientation());
    page_->SetPageSize(sample->PageSize().cx, sample->PageSize().cy);
    page_->SetPrintRect(sample->PrintRect());
  } catch (...) {
    dialog->Free();
    entity->Free();
    throw;
  }
  // The dialog goes first because its panel was given the entity.
  dialog->Free();
  entity->Free();
}

void TKxschemeC2dEditor::ShowVisualProperties() {
  // Beyond this point GetSelected(0) is valid, which the placement anchor relies on.
  if (page_->GetSelectedCount() == 0) return;
  TControlList list;
  for (int32_t i = 0; i < page_->GetSelectedCount(); ++i) list.Items.push_back(page_->GetSelected(i));
  auto* editor = new TKxVisualEditor(nullptr);
  try {
    platform::TCustomForm* form = platform::GetParentForm(page_);
    platform::TWinControl* parent = form && form->Parent() ? form->Parent() : host_->Parent();
    if (parent) editor->SetParent(parent);
    editor->SetPlacement(kplAnchor);
    editor->SetPlacementAnchor(page_->GetSelected(0));
    editor->SetControls(list);
  } catch (...) {
    editor->Free();
    throw;
  }
  editor->Free();
  // The arrows take the begin points' new frames at once.
  page_->Invalidate();
}

void TKxschemeC2dEditor::RunDefaultAction() {
  // The shortcut can arrive at any time, so the selection is read from the page first; anything
  // but exactly one selected element ends the command.
  UpdateParams();
  if (Selection().Count() != 1) return;
  RefreshAvailableActions();
  TKxschActionRefList& available = AvailableActions();
  for (int32_t i = 1; i <= available.Count(); ++i)
    if (available.Get(i)->IsDefault()) {
      RunAction(available.Get(i));
      // Only the first default action runs. The loop must not go on, since running an action can
      // change the list.
      return;
    }
}

void TKxschemeC2dEditor::ZoomChanged() {
  if (!zoom_->SelectedItem()) return;
  page_->SetSchemeZoom(static_cast<double>(zoom_->GetSelectedData()) / 100.0);
}

// Trailing percent signs and spaces are removed, then the whole rest must be a number above 0 and
// up to 1000. "120 %" becomes 120 and a zoom of 1.2, while "12x", "0" and "1500" are refused. The
// finiteness check turns away "inf" and "nan", which strtod accepts.
bool TKxschemeC2dEditor::ApplyZoomText(std::string_view text) {
  std::string digits(text);
  while (!digits.empty() && (digits.back() == '%' || digits.back() == ' ')) digits.pop_back();
  char* end = nullptr;
  const double percent = digits.empty() ? 0 : std::strtod(digits.c_str(), &end);
  const bool number = !digits.empty() && end && *end == 0 && std::isfinite(percent) && percent > 0 &&
                      percent <= kMaxTypedZoom;
  if (number) page_->SetSchemeZoom(percent / 100.0);
  // The combo shows the zoom in force either way.
  if (TKxComboItem* item = zoom_->SelectedItem(); !number && item) zoom_->Text().SetText(item->Text());
  return number;
}

void TKxschemeC2dEditor::HistoryChanged() {
  // While FillHistory refills the combo, a change event must not be taken for the user choosing a
  // scheme.
  if (fillingHistory_ || !historyCombo_->SelectedItem()) return;
  // A copy is needed because FillHistory clears the combo below.
  const std::string name = historyCombo_->GetText();
  if (name == Root().Name) return;
  OpenScheme(name);
  Rebuild();
  FillHistory();
}

void TKxschemeC2dEditor::FillHistory() {
  fillingHistory_ = true;
  try {
    historyCombo_->Clear();
    for (int32_t i = 1; i <= History().GetCount(); ++i) historyCombo_->AddItem(History().GetEntry(i).Name, "", i);
    // History counts from 1 and the combo from 0, so current entry 3 selects index 2.
    historyCombo_->SetItemIndex(History().CurrentIndex() - 1);
  } catch (...) {
    // Without this reset a failed refill would make HistoryChanged ignore every later choice.
    fillingHistory_ = false;
    throw;
  }
  fillingHistory_ = false;
}

void TKxschemeC2dEditor::PreparePopup() {
  const TPoint client = page_->ClientPanel().ScreenToClient(platform::GetCursorPos());
  const TRect sheet = page_->GetPageRect();
  // Turns the cursor into unscaled sheet coordinates, relative to the first selected item if there
  // is one. With client x 350, sheet left 50 and scale 1.5, x is 200; an item whose origin is at
  // 120 makes it 80.
  double x = (client.X - sheet.Left) / page_->ScaleX(), y = (client.Y - sheet.Top) / page_->ScaleY();
  if (page_->GetSelectedCount() > 0) {
    const TPoint origin = page_->GetSelected(0)->LocalToPage({0, 0});
    x -= origin.X;
    y -= origin.Y;
  }
  ClickX = static_cast<float>(x);
  ClickY = static_cast<float>(y);
  RefreshAvailableActions();
  platform::TMenuItem& items = popup_->Items();
  while (items.Count() > 0) items.Items(items.Count() - 1)->Free();
  popupActions_.clear();
  TKxschActionRefList& available = AvailableActions();
  for (int32_t i = 1; i <= available.Count(); ++i) {
    TKxschAction* action = available.Get(i);
    // Saving and opening have toolbar buttons, so they are left out here. The comparison is by
    // exact class, so a class derived from one of these would still be listed.
    if (&action->ClassType() == &TKxschActionSave::StaticClass() || &action->ClassType() == &TKxschActionSaveAs::StaticClass() ||
        &action->ClassType() == &TKxschActionOpen::StaticClass())
      continue;
    auto menuAction = std::make_unique<TKxC2dEditorAction>(nullptr);
    menuAction->SchemeAction = action;
    menuAction->SetCaption(action->Caption);
    menuAction->SetHint(action->Caption);
    menuAction->SetImageName("list::::view");
    menuAction->OnExecute = [this, action](TObject*) { RunAction(action); };
    TKxMenuItem::CreateForAction(popup_, menuAction.get());
    // The menu action is created without an owner, so popupActions_ keeps it alive until the next
    // popup or the editor's end.
    popupActions_.push_back(std::move(menuAction));
  }
  // The last entry is always a properties command: the page's when nothing is selected, otherwise
  // that of the selected items.
  TKxMenuItem::CreateForAction(popup_, page_->GetSelectedCount() == 0 ? pageProps_ : visualProps_);
}

}  // namespace kx
