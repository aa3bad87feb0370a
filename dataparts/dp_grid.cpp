// The grid data part: showing selection windows, turning every move into a navigate command, and the
// row operations (create, edit, move on, delete, copy, paste).
#include "dataparts/dp_grid.h"

#include "dataparts/modal_form_caller.h"

#include <algorithm>
#include <optional>
#include <cstdio>

#include "controls/containers.h"
#include "controls/desktop.h"
#include "controls/kx_menu.h"
#include "controls/notices.h"
#include "dataparts/editable_data_field.h"
#include "dataparts/grid_columns.h"
#include "dataparts/grid_image.h"
#include "dataparts/grid_pages.h"
#include "dataparts/successor_dialog.h"
#include "foundation/config.h"
#include "foundation/format.h"
#include "foundation/string_tools.h"
#include "foundation/sys_log.h"
#include "objmodel/om_entities.h"
#include "objmodel/signals.h"
#include "platform/ui/application.h"
#include "scenario/app_signals.h"
#include "scenario/cl_data_source.h"
#include "scenario/design_dialogs.h"
#include "scenario/ds_links.h"
#include "scenario/entity_addresses.h"
#include "scenario/entity_session.h"
#include "scenario/form_load_options.h"
#include "scenario/form_plugin.h"
#include "scenario/sc_registries.h"
#include "scenario/selection_setting.h"
#include "values/component_saver.h"

namespace kx {

using namespace platform;

namespace {

// The channel is built on first use and shared by every grid in the process, so nothing depends on
// the order in which static objects start.
const TSysLog& GridLog() {
  static const TSysLog log{std::string(kGridLogChannel)};
  return log;
}

// Gives 0..15 for a hexadecimal digit in either case and -1 for any other character, which is how
// UnescapeGridClipText recognises a bad escape.
int GridHexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The notice after a copy: the text shortened to 100 characters in the middle.
void ShowGridCopiedNotice(std::string_view text) {
  ShowInfoNotice(AbbreviateText(text, 100, 1), kGridCopiedCaption);
}

}  // namespace

// A tab separates the cells of a copied row, so a tab inside a value must not look like one, and
// the backslash is escaped because it introduces escapes. A value of a, tab, b, backslash, c
// becomes a\09b\5cc. Other characters, line breaks included, pass unchanged.
std::string EscapeGridClipText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\t') out += "\\09";
    else if (c == '\\') out += "\\5c";
    else out += c;
  }
  return out;
}

// Undoes EscapeGridClipText, but takes any two hexadecimal digits after a backslash and not only
// the two codes written there: \41 gives 4 * 16 + 1 = 65, the letter A.
std::string UnescapeGridClipText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Two characters must follow the backslash, so a text ending in \5 keeps both characters as
    // they are.
    if (text[i] == '\\' && i + 2 < text.size()) {
      const int high = GridHexDigit(text[i + 1]), low = GridHexDigit(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out += static_cast<char>(high * 16 + low);
        // Steps onto the second digit; the loop's own increment then leaves the escape behind.
        i += 2;
        continue;
      }
    }
    out += text[i];  // a bad escape is pasted as typed
  }
  return out;
}

// ---- TKxGridCtrl ----

TKxGridCtrl::TKxGridCtrl(TComponent* owner) : TKxCellGrid(owner) {}

// Switching off leaves the stretched width in place; TDGrid::UpdateHint puts the former width back
// itself.
void TKxGridCtrl::SetAutoSizeLast(bool value) {
  autoSizeLast_ = value;
  if (value) FitLastColumn();
}

// Gives the last column whatever the others leave of the client width: with 400 available and the
// others taking 100 and 120, it gets 180. When the others already fill the width the last column
// keeps its own.
void TKxGridCtrl::FitLastColumn() {
  const int32_t count = GetColumnCount();
  // AlignControls ends in this method too, so a width change that realigns the control would come
  // back here; fitting_ stops that second round.
  if (!autoSizeLast_ || count == 0 || fitting_) return;
  int32_t others = 0;
  for (int32_t i = 0; i + 1 < count; ++i) others += GetColumn(i)->Width();
  const int32_t width = ClientPanel().GetContentRect().Width() - others;
  TGridColumn* last = GetColumn(count - 1);
  if (width > 0 && last->Width() != width) {
    fitting_ = true;
    // The flag is cleared by a destructor so that an exception from SetWidth cannot leave fitting
    // switched off for good.
    struct TReset {
      bool& f;
      ~TReset() { f = false; }
    } reset{fitting_};
    last->SetWidth(width);
  }
}

// A result of 1 claims Enter and Escape for the grid before the surrounding form treats them as
// its default and cancel keys. The grid's actions need both keys in run mode, where UpdateHint
// sets KeepsEnterAndEscape.
void TKxGridCtrl::WndProc(TMessage& m) {
  if (m.Msg == CM_WANTSPECIALKEY && KeepsEnterAndEscape && (m.WParam == VK_RETURN || m.WParam == VK_ESCAPE)) {
    m.Result = 1;
    return;
  }
  TKxCellGrid::WndProc(m);
}

// The base class lays out the children first, because the fit reads the client panel's width,
// which is only right afterwards.
void TKxGridCtrl::AlignControls(TControl* control, TRect& rect) {
  TKxCellGrid::AlignControls(control, rect);
  FitLastColumn();
}

// ---- TDGrid ----

void TDGrid::DefineProperties(TPropertyBuilder<TDGrid>& p) {
  p.Enumeration("CreateMode", {"gmmNone", "gmmInternal", "gmmForm"}, &TDGrid::GetCreateMode, &TDGrid::SetCreateMode,
                gmmInternal);
  p.Enumeration("ModifyMode", {"gmmNone", "gmmInternal", "gmmForm"}, &TDGrid::GetModifyMode, &TDGrid::SetModifyMode,
                gmmInternal);
  p.template Object<TOMAttrAddr>("ModifyPath", &TDGrid::GetModifyPath, &TDGrid::SetModifyPath);
  p.Boolean("DeleteDisabled", &TDGrid::GetDeleteDisabled, &TDGrid::SetDeleteDisabled, false);
  p.Boolean("LastColumnAutoSize", &TDGrid::GetLastColumnAutoSize, &TDGrid::SetLastColumnAutoSize, true);
  p.Boolean("DefineSlaveList", &TDGrid::GetDefineSlaveList, &TDGrid::SetDefineSlaveList, false);
}

// The actions must exist before the popup menu, whose items are made from actions_. The timer
// starts switched off and is used as a one-shot delay: a resize or a change of data source starts
// it and RefreshTimer stops it.
TDGrid::TDGrid(TComponent* owner) : TScenarioEntity(owner) {
  SetEditStop(false);
  SetBehaviorFlags(GetBehaviorFlags() | kEntityFollowsSelection);
  ownActions_ = new TKxActionList(this);
  columnActions_ = new TKxActionList(this);
  defaultActionChanged_ = new TSignal(this);
  createStarted_ = new TSignal(this);
  timer_ = new TTimer(this);
  timer_->SetEnabled(false);
  timer_->SetInterval(kGridResizeDelayMs);
  timer_->OnTimer = [this](TObject*) { RefreshTimer(); };
  MakeActions();
  MakePopup();
  // The default way to pick the class of a new row: a choice among successors of the data source's
  // class, less those the form options forbid. A null answer, also given when there is no valid
  // class, makes CreateRow give up.
  ChooseCreateClass = [](TDGrid& grid) -> std::unique_ptr<TOMTypeAddr> {
    TClDataSource* ds = grid.ClDataSource();
    const TOMTypeAddr* cls = ds ? ds->GetClassAddr() : nullptr;
    if (!cls || !cls->IsValid()) return nullptr;
    TTypeAddrList excluded;
    if (grid.FormOptions()) excluded = grid.FormOptions()->ListForbiddenClasses(0);
    return ChooseSuccessor(grid.Ctrl(), *cls, nullptr, &excluded);
  };
}

// The items made for column actions are freed here, while the popup menu they sit in still exists;
// the grid's owned components go later, in the base destructor.
TDGrid::~TDGrid() {
  for (auto& entry : columnItems_) entry.second->Free();
  columnItems_.clear();
}

// The two tables below are parallel and indexed by the action index, so entry i of both describes
// actions_[i]. An added or moved action must change its place in the enumeration and in both
// tables together.
void TDGrid::MakeActions() {
  struct TSpec {
    std::string_view Caption, Image;
    TShortCut Key;
  };
  // Enter is given to subset, select and edit alike, and Escape to both cancel and back; which of
  // them are visible depends on the state UpdateActions last found.
  const TSpec specs[gaCount] = {
      {kGridCreateCaption, "new", ShortCut(VK_INSERT, 0)},
      {kGridSubsetCaption, "down", ShortCut(VK_RETURN, 0)},
      {kGridSelectCaption, "res>ok", ShortCut(VK_RETURN, 0)},
      {kGridEditCaption, "edit", ShortCut(VK_RETURN, 0)},
      {kGridApplyCaption, "res>apply", ShortCut(VK_RETURN, ssCtrl)},
      {kGridCancelCaption, "res>cancel", ShortCut(VK_ESCAPE, 0)},
      {kGridDeleteCaption, "res>cancel", ShortCut(VK_DELETE, 0)},
      {kGridBackCaption, "left", ShortCut(VK_ESCAPE, 0)},
      {kGridUpCaption, "arrows\\up", ShortCut(VK_BACK, 0)},
      {kGridCopyRowCaption, "editcopy", scNone},
      {kGridPasteRowCaption, "editpaste", scNone},
  };
  // The step numbers sent here (3 subset, 0 select, 2 back, 4 up) must agree with the table in
  // UpdateActions, which asks the setting whether the same steps are available.
  const TNotifyEvent handlers[gaCount] = {
      [this](TObject*) { CreateRow(); },         [this](TObject*) { SendSettingStep(3); },
      [this](TObject*) { SendSettingStep(0); },  [this](TObject*) { EditRow(); },
      [this](TObject*) { ApplyEdit(); },         [this](TObject*) { CancelEdit(); },
      [this](TObject*) { DeleteRow(); },         [this](TObject*) { SendSettingStep(2); },
      [this](TObject*) { SendSettingStep(4); },  [this](TObject*) { CopyRow(); },
      [this](TObject*) { PasteRow(); },
  };
  for (int32_t i = 0; i < gaCount; ++i) {
    actions_[i] = TKxAction::CreateWithShortCut(this, specs[i].Caption, specs[i].Image, specs[i].Key, handlers[i]);
    // Everything starts hidden; UpdateActions shows what the mode, the rights and the setting
    // allow.
    actions_[i]->SetVisible(false);
    ownActions_->Add(actions_[i]);
  }
}

void TDGrid::MakePopup() {
  popup_ = new TKxPopupMenu(this);
  // A negative entry stands for a separator. The closing one sets off the column actions' items,
  // which UpdateColumnMenu adds later.
  const int32_t order[] = {gaCreate, gaEdit, gaDelete, -1, gaApply, gaCancel, -1, gaSelect, gaBack, gaUp, gaSubset,
                           -1, gaCopyRow, gaPasteRow, -1};
  for (int32_t index : order) {
    if (index < 0) TKxMenuItem::CreateSeparator(popup_);
    else TKxMenuItem::CreateForAction(popup_, actions_[index]);
  }
}

// Without a session the grid behaves as in design mode.
bool TDGrid::InRun() const {
  IEntitySession* session = GetSession();
  return session && session->IsRunMode();
}

const TSysLog& TDGrid::Log() const { return GridLog(); }

// Null both when there is no data source and when it is of another class, so callers test the
// result before each use.
TClDataSource* TDGrid::ClDataSource() const { return dynamic_cast<TClDataSource*>(GetDataSource()); }

bool TDGrid::IsModifyingNow() const {
  TClDataSource* ds = ClDataSource();
  return ds && ds->IsModifying();
}

// Puts a member call into the application's signal queue, so that the control's event handler
// returns before the data source navigates and the rows change under it. Where no application
// signals exist the call is made at once.
template <auto M>
void TDGrid::Post() {
  if (TAppSignals* signals = AppSignals()) signals->PostCall(DeferredMethod<M>(this));
  else (this->*M)();
}

void TDGrid::SetFormOptions(std::unique_ptr<TFormLoadOptions> options) { formOptions_ = std::move(options); }

// ---- control ----

void TDGrid::CreateControl() {
  TScenarioEntity::CreateControl();
  ctrl_ = new TKxGridCtrl(this);
  ctrl_->SetVisible(false);
  ctrl_->SetOptions(ctrl_->Options() | kGridCtrlOptions);
  // Only a grid made outside loading gets the starting size. A loading one is marked instead, and
  // AfterLoad takes the mark off.
  if (IsLoading()) ctrl_->SetState(ctrl_->State() | kGridCtrlLoadingState);
  else ctrl_->SetBounds(0, 0, 200, 100);
  TKxPanelScroll& bar = ctrl_->VertScrollBar();
  HookScrollBar(true);
  bar.OnWheel = [this](TObject*, int32_t& delta) { ScrollBarStep(delta); };
  bar.SetVisible(false);
  // The grid starts without rows; UpdateHint fills it with blank ones in design mode, and
  // ShowSelection sets the number in run mode.
  ctrl_->SetRowCount(0);
  ctrl_->SetFixedColumnCount(0);
  ctrl_->OnResize = [this](TObject*) { GridResized(); };
  // These two handlers also run when the program moves the current cell, which is why
  // ShowSelection detaches them while it does so.
  ctrl_->OnCellChanging = [this](TObject*, TPoint& cell) { BeforeCellChange(cell); };
  ctrl_->OnCurrentCellChanged = [this](TObject*) { AfterCellChange(); };
  ctrl_->OnKeyDown = [this](TObject*, uint16_t& key, TShiftState shift) { GridKeyDown(key, shift); };
  ctrl_->OnKeyPress = [this](TObject*, char& key) { GridKeyPress(key); };
  ctrl_->OnDblClick = [this](TObject*) { CellDblClick(); };
  ctrl_->OnEnter = [this](TObject*) { GridFocused(); };
  // The mouse position arrives in the control's coordinates, while the popup menu is placed in
  // screen coordinates.
  ctrl_->OnMouseUp = [this](TObject*, TMouseButton button, TShiftState, int x, int y) {
    CellMouseUp(button, ctrl_->ClientToScreen(TPoint{x, y}));
  };
  if (TWinControl* parent = GetParentClientPanel()) ctrl_->SetParent(parent);
  SetControl(ctrl_);
  // The configured default row height is applied to newly made grids only, so a loading grid is
  // not overridden by it. Without a configured value the control's own height stays.
  if (!IsLoading()) {
    if (std::optional<int32_t> height = ReadDefaultGridRowHeight(Log())) ctrl_->SetRowHeight(*height);
  }
  if (TClientSetting* setting = GetSetting()) {
    // The setting is remembered so that DestroyControl disconnects from the very object connected
    // here, whatever GetSetting answers by then.
    connectedSetting_ = setting;
    Connections()->Connect(setting->OnDataSourceState(), SignalMethod<&TDGrid::SettingDataSourceState>(this));
  }
}

void TDGrid::DestroyControl() {
  if (connectedSetting_) {
    Connections()->Disconnect(connectedSetting_->OnDataSourceState());
    connectedSetting_ = nullptr;
  }
  TScenarioEntity::DestroyControl();
  if (ctrl_) {
    TKxGridCtrl* ctrl = ctrl_;
    // The field is cleared before the control is freed, so methods that test ctrl_ and are reached
    // during its destruction find no control and do nothing.
    ctrl_ = nullptr;
    ctrl->Free();
  }
}

void TDGrid::AfterLoad() {
  if (ctrl_) ctrl_->SetState(ctrl_->State() & ~kGridCtrlLoadingState);
  TScenarioEntity::AfterLoad();
}

void TDGrid::SettingDataSourceState(TComponent*, void* parameter) {
  // The notice names a data source; the control is live only while the setting works on ours.
  auto* source = static_cast<TCustomDataSource*>(parameter);
  // Notices about other data sources leave the grid as it is. For its own source, the grid is
  // enabled and focused when the setting works on it and disabled when the setting has moved on.
  if (!ctrl_ || !source || source != GetDataSource()) return;
  const bool current = connectedSetting_ && connectedSetting_->CurrentSource() == source;
  ctrl_->SetEnabled(current);
  if (current && ctrl_->CanFocus()) ctrl_->SetFocus();
}

// The handler is taken off while the program itself sets the bar, so that its own changes are not
// read as scrolling by the user. scrollHooked_ lets UpdateScrollBar restore the state it found.
void TDGrid::HookScrollBar(bool on) {
  if (!ctrl_) return;
  scrollHooked_ = on;
  if (on)
    ctrl_->VertScrollBar().OnScroll = [this](TObject*, uint8_t code, int32_t& position) {
      ScrollBarScroll(code, position);
    };
  else
    ctrl_->VertScrollBar().OnScroll = nullptr;
}

// Counts whole rows below the header: a content height of 210 with a header of 20 and rows of 25
// gives 190 / 25 = 7. The lower bound of 1 on the row height avoids a division by zero, and the
// outer bound turns a negative height into 0.
int32_t TDGrid::RowsThatFit() const {
  if (!ctrl_) return 0;
  const int32_t height = ctrl_->ClientPanel().GetContentRect().Height() - ctrl_->GetHeaderOffset();
  return std::max(0, height / std::max(1, ctrl_->RowHeight()));
}

// Puts the control into the state for run or design mode. Run mode empties the rows and waits for
// a selection; design mode shows as many blank rows as fit, with the scroll bar hidden and
// unhooked.
void TDGrid::UpdateHint() {
  TScenarioEntity::UpdateHint();
  if (!ctrl_) return;
  ctrl_->SetCurrentCell({ctrl_->CurrentCell().X, 0});
  // Until ShowSelection sets this again, a resize adjusts the window size but does not start the
  // refresh timer.
  selectionShown_ = false;
  const int32_t columns = ctrl_->GetColumnCount();
  ctrl_->KeepsEnterAndEscape = InRun();
  if (InRun()) {
    HookScrollBar(true);
    ctrl_->SetRowCount(0);
    ctrl_->ResetCells();
    if (lastColumnAutoSize_ && columns > 0) {
      // The designed width is kept here because stretching overwrites it; the design branch below
      // restores it.
      savedLastWidth_ = ctrl_->GetColumn(columns - 1)->Width();
      // Stretching is switched on only when all columns fit. With 400 available and columns of 300
      // and 150, fitting would instead shrink the last one from 150 to 100.
      if (ctrl_->ClientPanel().GetContentRect().Width() >= ctrl_->Columns().GetTotalWidth())
        ctrl_->SetAutoSizeLast(true);
    }
    SyncWindowSize();
    UpdateScrollBar();
    UpdateDefaultAction();
  } else {
    if (ctrl_->AutoSizeLast() && savedLastWidth_ >= 0 && columns > 0) {
      // Stretching goes off before the width is restored, otherwise the next fit would widen the
      // column again.
      ctrl_->SetAutoSizeLast(false);
      ctrl_->GetColumn(columns - 1)->SetWidth(savedLastWidth_);
    }
    ctrl_->SetRowCount(RowsThatFit());
    ctrl_->ResetCells();
    TKxPanelScroll& bar = ctrl_->VertScrollBar();
    bar.SetVisible(false);
    HookScrollBar(false);
    bar.SetMax(1);
    bar.SetPageSize(1);
    bar.SetPosition(0);
  }
  UpdateActions();
}

std::unique_ptr<TKxImage> TDGrid::GetImage() const { return LoadKxImageByName("grid"); }

void TDGrid::GetPropPanelClasses(std::vector<const TClassInfo*>& list) const {
  TScenarioEntity::GetPropPanelClasses(list);
  // The designer's data-source page (once installed), then the grid's own.
  if (const TClassInfo* page = SEDSPropPanelClass()) list.push_back(page);
  AddGridPropPanels(list);
}

// ---- saved form ----

void TDGrid::LoadFromMaker(TObjMaker& record) {
  TScenarioEntity::LoadFromMaker(record);
  if (const TCell* cell = TComponentSaver::FindValue(record, kKeyFormOptions)) {
    // The options are read into a new object first, so a cell that fails to load leaves the
    // present options untouched. A record without the key leaves them untouched as well.
    auto options = std::make_unique<TFormLoadOptions>();
    options->LoadFromCell(cell);
    formOptions_ = std::move(options);
  }
}

void TDGrid::SaveToMaker(TObjMaker& record) {
  TScenarioEntity::SaveToMaker(record);
  // Empty options write no key.
  if (formOptions_ && !formOptions_->IsEmpty())
    TComponentSaver::StoreValue(record, kKeyFormOptions, formOptions_->SaveToCell());
}

// ---- window size and data source ----

void TDGrid::SyncWindowSize() {
  // Makes the data source's window as large as the number of rows that fit. It asks for no data:
  // each caller decides whether and when a refresh follows.
  TCustomDataSource* ds = GetDataSource();
  if (!ds || !ctrl_) return;
  // A control not laid out yet (or too small for a row) does not know what fits: the stored size stays.
  const auto rows = static_cast<uint32_t>(RowsThatFit());
  if (rows == 0) return;
  if (ds->GetWindowSize() != rows) ds->SetWindowSize(rows);
}

// In run mode a changed window size leads to a refresh, but only after a delay and only once a
// selection has been shown. In design mode there is no data to ask for, so the blank rows are
// simply counted again.
void TDGrid::GridResized() {
  if (!ctrl_) return;
  if (!InRun()) {
    ctrl_->SetRowCount(RowsThatFit());
    return;
  }
  TCustomDataSource* ds = GetDataSource();
  const uint32_t before = ds ? ds->GetWindowSize() : 0;
  SyncWindowSize();
  if (ds && ds->GetWindowSize() != before && selectionShown_) {
    // Switching the timer off and on restarts its interval, so dragging a border through many
    // sizes ends in one refresh after the last of them.
    timer_->SetEnabled(false);
    timer_->SetEnabled(true);
  }
}

void TDGrid::RefreshTimer() {
  // Stopped first, which makes the timer fire once per start.
  timer_->SetEnabled(false);
  if (TClDataSource* ds = ClDataSource()) ds->RequestRefresh();
}

void TDGrid::DataSourceChanged(TCustomDataSource* old) {
  TScenarioEntity::DataSourceChanged(old);
  if (ctrl_) SyncWindowSize();
  if (formCaller_) formCaller_->DataSource = ClDataSource();
  if (formOptions_) {
    const TOMTypeAddr* cls = GetDataSource() ? GetDataSource()->GetClassAddr() : nullptr;
    const TOMTypeAddr* made = formOptions_->ClassAddr();
    // Form options hold for the class they were made for, so they are dropped when the new source
    // is missing, has no class or has a different one.
    if (!cls || !made || !made->IsEqualData(*cls)) formOptions_.reset();
    if (ctrl_) ctrl_->SetRowCount(RowsThatFit());
  } else if (ctrl_) {
    timer_->SetEnabled(false);
    timer_->SetEnabled(true);
  }
}

// ---- showing a selection ----

void TDGrid::SelectionChanged() {
  TClDataSource* ds = ClDataSource();
  if (!ds || !ctrl_ || !InRun()) return;
  ShowSelection(*ds);
}

// Brings the control into line with the data source's current window of rows. The selection is
// checked first; then the row count, the current cell and the scrolled rows are set with the cell
// events detached; then cells are filled. With a usable scroll map, only its new rows and rows
// still without cells are filled, otherwise all are. The actions and cell buttons come last, since
// they depend on the new current row.
void TDGrid::ShowSelection(TClDataSource& ds) {
  selectionShown_ = true;
  TPoint remembered = ctrl_->CurrentCell();
  UpdateScrollBar();
  const bool modifying = ds.IsModifying();
  TDSSelection& selection = ds.Selection();

  // What of the selection is valid: rows it declares but does not hold, a current row outside the
  // window and a scroll map that does not fit are dropped, with one log line.
  std::string faults;
  // For example, a selection that declares 10 rows, holds 8 and names row 9 as current is shown
  // with 8 rows and row 7 current. An empty selection uses row 0 and logs nothing about it.
  int32_t rows = std::max(0, selection.GetRowCount());
  if (selection.GetHeldRowCount() < rows) {
    faults += Format("window of %d rows holds %d; ", {rows, selection.GetHeldRowCount()});
    rows = selection.GetHeldRowCount();
  }
  int32_t current = selection.CurrentRow;
  if (current < 0 || current >= rows) {
    if (rows > 0) faults += Format("current row %d outside %d rows; ", {current, rows});
    current = rows > 0 ? std::clamp(current, 0, rows - 1) : 0;
  }
  TDSScrollMap* map = selection.GetScrollMap();
  if (map) {
    const int32_t start = map->GetStart(), shift = map->GetShift();
    // The moved block must stay inside the window in either direction: with 10 rows, start 2 and
    // shift 3 end at 5 and fit, while start 8 and shift 3 reach 11 and do not. Dropping the map
    // costs only a full refill.
    const bool fits = map->GetRowCount() == rows && start >= 0 && start <= rows && shift >= -rows && shift <= rows &&
                      (shift >= 0 || start - shift <= rows) && (shift <= 0 || start + shift <= rows);
    if (!fits) {
      faults += Format("scroll map start %d shift %d does not fit %d rows; ", {start, shift, rows});
      map = nullptr;
    }
  }
  if (!faults.empty()) Log().Write("selection: " + faults);

  ctrl_->SetRowCount(rows);
  if (const int32_t fit = RowsThatFit(); fit > 0 && (fit < rows || static_cast<uint32_t>(fit) != ds.GetWindowSize())) {
    // Asked again only when the window size really changed: a server that keeps sending more rows
    // than the window holds does not make the grid refresh for ever. A window smaller than what fits
    // (a loaded form's list starts with the stored size, before the grid was laid out) grows the same
    // way.
    const uint32_t before = ds.GetWindowSize();
    SyncWindowSize();
    if (ds.GetWindowSize() != before) ds.RequestDeferredRefresh();
  }
  const int32_t columns = ctrl_->GetColumnCount();
  // With BeforeCellChange attached, the row set below would be put back to the old one and could
  // be posted as a new navigation, so both handlers are detached and restored afterwards.
  auto saved = ctrl_->OnCellChanging;
  ctrl_->OnCellChanging = nullptr;
  auto savedChanged = ctrl_->OnCurrentCellChanged;
  ctrl_->OnCurrentCellChanged = nullptr;
  // The column stays where the user left it; a negative one, meaning none yet, becomes the first
  // when there are columns.
  ctrl_->SetCurrentCell({remembered.X < 0 && columns > 0 ? 0 : remembered.X, current});
  if (map && map->GetShift() != 0) {
    // The remembered row follows the scrolled contents: a current row of 5 with a shift of -2 now
    // stands at 3, and that is the row whose buttons must be refreshed below.
    remembered.Y += map->GetShift();
    ctrl_->ScrollRows(map->GetStart(), map->GetShift());
  }
  ctrl_->OnCellChanging = saved;
  ctrl_->OnCurrentCellChanged = savedChanged;
  // Columns are looked up once, because GetColumn searches the grid's children on each call and
  // the loop below would repeat that for every row.
  std::vector<TDGridColumn*> cols(static_cast<size_t>(columns));
  for (int32_t c = 0; c < columns; ++c) cols[static_cast<size_t>(c)] = GetColumn(c);
  for (int32_t r = 0; r < rows; ++r) {
    TGridRow* row = ctrl_->GetRow(r);
    if (!row) continue;
    // A row the map keeps is refilled only when it has no cells yet (nothing shown there before).
    if (map && !map->IsNew(r) && (columns == 0 || row->GetCell(0))) continue;
    for (int32_t c = 0; c < columns; ++c) {
      TDGridColumn* column = cols[static_cast<size_t>(c)];
      if (!column) continue;
      TGridCell* cell = row->GetCell(c);
      if (!cell) {
        cell = column->CreateGridCell();
        row->SetCell(c, cell);
      }
      // The colour is set in both cases because cells are reused, and one may still carry the
      // colour of a row modified earlier.
      cell->SetColor(modifying && r == current ? kGridModifyingRowColor : 0);
      column->FillCell(*cell, r);
      if (map) ctrl_->InvalidateCell({c, r});
    }
  }
  // The order matters: UpdateDefaultAction chooses by the visibility that UpdateActions has just
  // set.
  UpdateActions();
  UpdateDefaultAction();
  // Both the row that stopped being current and the one that became current may show different
  // buttons; when they are the same, one refresh is enough.
  if (remembered.Y != current) RefreshRowButtons(remembered.Y);
  RefreshRowButtons(current);
  // Without a map every row may have changed; with one only the refilled cells are painted again (the
  // kept rows' pixels were moved).
  if (!map) ctrl_->InvalidateRows();
}

void TDGrid::RefreshRowButtons(int32_t row) {
  // The range is tested here because the remembered row may have been scrolled out or lie beyond a
  // window that has become shorter.
  if (!ctrl_ || row < 0 || row >= ctrl_->RowCount()) return;
  TGridRow* gridRow = ctrl_->GetRow(row);
  if (!gridRow) return;
  for (int32_t c = 0; c < ctrl_->GetColumnCount(); ++c)
    if (TDGridColumn* column = GetColumn(c))
      if (TGridCell* cell = gridRow->GetCell(c)) column->UpdateCellButtons(*cell, row);
}

// An unfiltered list gives real proportions. A filtered one is shown by a bar of five places, 0 to
// 4, that only tells on which sides more rows exist: bit value 1 puts the thumb at the end, 2 at
// the start, both in the middle, and neither hides the bar. ApplyScroll reads the same five places
// back.
void TDGrid::UpdateScrollBar() {
  TClDataSource* ds = ClDataSource();
  if (!ctrl_ || !ds) return;
  const bool hooked = scrollHooked_;
  HookScrollBar(false);
  TKxPanelScroll& bar = ctrl_->VertScrollBar();
  const TDSSelection& selection = ds->Selection();
  if (selection.Filtered) {
    bar.SetMax(5);
    bar.SetPageSize(1);
    switch (selection.Navigation & (kSelHasBefore | kSelHasAfter)) {
      case 0: bar.SetVisible(false); break;
      case 1: bar.SetVisible(true); bar.SetPosition(4); break;
      case 2: bar.SetVisible(true); bar.SetPosition(0); break;
      default: bar.SetVisible(true); bar.SetPosition(2); break;
    }
  } else {
    const int32_t rows = selection.GetRowCount(), total = selection.ListLength;
    bar.SetVisible(rows < total);
    if (rows < total) {
      bar.SetMax(total);
      bar.SetPageSize(rows);
      // The thumb stands at the list index of the window's first row: list position 57 with
      // current row 7 in the window gives 50.
      bar.SetPosition(selection.ListPosition - selection.CurrentRow);
    }
  }
  HookScrollBar(hooked);
}

// ---- navigation ----

void TDGrid::ScrollBarScroll(uint8_t code, int32_t& position) {
  // Only notes the event; the distance is counted from the position the bar still has. The
  // navigation itself is posted and done by ApplyScroll.
  scrollCode_ = code;
  scrollDelta_ = position - ctrl_->VertScrollBar().Position();
  scrollPosition_ = position;
  Post<&TDGrid::ApplyScroll>();
}

// Turns the noted scroll event into a navigation. The kinds as used here are 0 by rows, 1 by
// pages, 2 to an end of the list and 3 by a scrolled distance. An unfiltered list needs only the
// distance: a thumb dragged from 50 to 80 gives 30.
void TDGrid::ApplyScroll() {
  TClDataSource* ds = ClDataSource();
  if (!ds) return;
  if (!ds->Selection().Filtered) {
    ds->Navigate(3, scrollDelta_);
    return;
  }
  switch (scrollCode_) {
    case sbLineBack: ds->Navigate(3, -1); break;
    case sbLineForward: ds->Navigate(3, 1); break;
    case sbPageBack: ds->Navigate(1, -1); break;
    case sbPageForward: ds->Navigate(1, 1); break;
    case sbStart: ds->Navigate(2, -1); break;
    case sbEnd: ds->Navigate(2, 1); break;
    case sbEndScroll:
      // For a filtered list the place where the thumb was released decides: 0 and 4 go to the
      // ends, 1 and 3 a page back or forward, and 2, the middle place, navigates by nothing.
      switch (scrollPosition_) {
        case 0: ds->Navigate(2, -1); break;
        case 1: ds->Navigate(1, -1); break;
        case 2: ds->Navigate(0, 0); break;
        case 3: ds->Navigate(1, 1); break;
        case 4: ds->Navigate(2, 1); break;
        default: break;
      }
      break;
    default: break;
  }
}

// Each wheel event moves by one row, whatever its size. The delta is zeroed because the bar's
// position comes from the data source through UpdateScrollBar.
void TDGrid::ScrollBarStep(int32_t& delta) {
  if (TClDataSource* ds = ClDataSource()) ds->Navigate(0, delta <= 0 ? -1 : 1);
  delta = 0;
}

// Column changes go through at once, but a row change is taken back and posted as a distance. A
// click on row 6 while row 3 is current leaves row 3 current and posts 3; ShowSelection moves the
// mark when the new selection arrives.
void TDGrid::BeforeCellChange(TPoint& cell) {
  if (!ctrl_) return;
  const TPoint old = ctrl_->CurrentCell();
  if (cell.X != old.X) columnChanged_ = true;
  if (cell.Y == old.Y) return;
  const int32_t target = cell.Y;
  cell.Y = old.Y;  // the row moves only through the data source
  TClDataSource* ds = ClDataSource();
  // While one move is waiting, further row changes are dropped, so distances counted from the same
  // old row do not add up.
  if (!ds || !InRun() || pendingDelta_ != 0) return;
  const uint8_t nav = ds->Selection().Navigation;
  const int32_t delta = target - old.Y;
  // The distance is posted only if the selection allows movement in that direction, so a move past
  // either end of the list does nothing.
  if ((delta < 0 && (nav & kSelCanGoBack)) || (delta > 0 && (nav & kSelCanGoForward))) {
    pendingDelta_ = delta;
    Post<&TDGrid::ApplyRowMove>();
  }
}

void TDGrid::ApplyRowMove() {
  const int32_t delta = pendingDelta_;
  // Cleared before navigating, so that a new move can be noted from then on. A posted call that
  // finds 0 has nothing left to do, as happens after CellDblClick has already carried the move
  // out.
  pendingDelta_ = 0;
  if (delta == 0) return;
  if (TClDataSource* ds = ClDataSource()) ds->Navigate(0, delta);
}

// Only a changed column matters here; for a changed row ShowSelection does the same work.
void TDGrid::AfterCellChange() {
  if (!columnChanged_) return;
  columnChanged_ = false;
  UpdateDefaultAction();
  if (ctrl_) RefreshRowButtons(ctrl_->CurrentCell().Y);
}

// ---- keyboard and mouse ----

void TDGrid::GridKeyDown(uint16_t& key, TShiftState shift) {
  // Shortcuts come first, the grid's own before the columns', then the paging keys, which go to
  // the data source because the control holds just one window of rows. A key set to 0 counts as
  // used up; others are left to the control.
  TClDataSource* ds = ClDataSource();
  if (!InRun() || !ds || key == 0) return;
  const TShortCut shortCut = ShortCut(key, shift);
  if (ownActions_->ExecuteShortCut(shortCut, ctrl_) || columnActions_->ExecuteShortCut(shortCut, ctrl_)) {
    key = 0;
    return;
  }
  switch (key) {
    case VK_PRIOR: ds->Navigate(1, -1); key = 0; break;
    case VK_NEXT: ds->Navigate(1, 1); key = 0; break;
    case VK_HOME: ds->Navigate(2, -1); key = 0; break;
    case VK_END: ds->Navigate(2, 1); key = 0; break;
    case VK_APPS: {
      UpdateColumnMenu();
      TPoint anchor = ctrl_->GetAnchorPoint();
      popup_->Popup(anchor.X, anchor.Y);
      key = 0;
      break;
    }
    default: break;
  }
}

void TDGrid::GridKeyPress(char& key) {
  TClDataSource* ds = ClDataSource();
  // The cast matters for letters above 127, which are negative where char is signed and would
  // otherwise be taken for control characters below 32.
  if (!InRun() || !ds || static_cast<unsigned char>(key) < 32 || !ctrl_) return;
  TDGridColumn* column = GetColumn(ctrl_->CurrentCell().X);
  if (!column) return;
  const char typed = key;
  bool resend = false;
  // In a row already being modified the cell's editor is opened here; in other cases the column
  // decides whether typing starts anything.
  if (modifyMode_ == gmmInternal && column->CanModifyField() && ds->IsModifying()) {
    BeginEditCurrent();
    resend = true;
  } else {
    resend = column->StartTyping();
  }
  if (!resend) return;
  // The character that opened the editor is withheld from the grid and handed to the column, so
  // the first letter typed is not lost.
  key = 0;
  column->ReceiveTypedText(std::string(1, typed));
}

void TDGrid::CellMouseUp(TMouseButton button, TPoint screenPoint) {
  if (button != mbRight || !InRun()) return;
  UpdateColumnMenu();
  popup_->Popup(screenPoint.X, screenPoint.Y);
}

void TDGrid::CellDblClick() {
  if (!InRun()) return;
  // The first click's row move is still posted: it goes first, so the action works on the clicked row.
  if (pendingDelta_ != 0) ApplyRowMove();
  // The choices are tried in turn: select, then the default action, then edit. The first one that
  // executes ends the search.
  if (RunAction(gaSelect)) return;
  if (defaultAction_ && defaultAction_->Enabled() && defaultAction_->Visible() && defaultAction_->Execute()) return;
  RunAction(gaEdit);
}

// Answers false for a hidden or disabled action, which lets the caller try another one.
bool TDGrid::RunAction(TGridActionIndex index) {
  TKxAction* action = actions_[index];
  return action->Enabled() && action->Visible() && action->Execute();
}

// Runs just before the menu is shown, from the keyboard or the mouse, so columns may register and
// unregister actions in between without touching the menu.
void TDGrid::UpdateColumnMenu() {
  // Items whose action is no longer registered go; a registered action without an item gets one.
  for (auto it = columnItems_.begin(); it != columnItems_.end();) {
    bool registered = false;
    for (int32_t i = 0; i < columnActions_->GetCount(); ++i) registered |= columnActions_->GetAction(i) == it->first;
    if (registered) {
      ++it;
    } else {
      it->second->Free();
      it = columnItems_.erase(it);
    }
  }
  for (int32_t i = 0; i < columnActions_->GetCount(); ++i) {
    TKxCustomAction* action = columnActions_->GetAction(i);
    const bool has = std::any_of(columnItems_.begin(), columnItems_.end(), [&](auto& e) { return e.first == action; });
    if (!has) columnItems_.emplace_back(action, TKxMenuItem::CreateForAction(popup_, action));
  }
}

// ---- actions ----

void TDGrid::RegisterColumnAction(TKxCustomAction* action) {
  if (!action) return;
  // A second registration of the same action is ignored, so it gets one menu item and one shortcut
  // entry.
  for (int32_t i = 0; i < columnActions_->GetCount(); ++i)
    if (columnActions_->GetAction(i) == action) return;
  columnActions_->Add(action);
}

void TDGrid::UnregisterColumnAction(TKxCustomAction* action) {
  if (action) columnActions_->Remove(action);
}

// Subset is tested last and so wins when select is visible too; with neither visible there is no
// default action. Relies on UpdateActions having run for the present state.
void TDGrid::UpdateDefaultAction() {
  defaultAction_ = nullptr;
  defaultActionChanged_->Emit(nullptr);
  if (actions_[gaSelect]->Visible()) defaultAction_ = actions_[gaSelect];
  if (actions_[gaSubset]->Visible()) defaultAction_ = actions_[gaSubset];
}

// Derives the visibility of all actions from the mode, the selection's rights, a modification in
// progress and the steps the setting offers. In design mode all are hidden.
void TDGrid::UpdateActions() {
  if (!InRun()) {
    for (TKxAction* action : actions_) action->SetVisible(false);
    return;
  }
  TClDataSource* ds = ClDataSource();
  const TDSSelection* selection = ds ? &ds->Selection() : nullptr;
  const bool modifying = ds && ds->IsModifying();
  actions_[gaCreate]->SetVisible(ds && (selection->Rights & kSelCanCreate) && createMode_ != gmmNone);
  if (ds) {
    // The data source's own wording is preferred; without one the caption is built from the name
    // of the source's class.
    std::string caption = ds->GetObjCreateString();
    if (caption.empty()) {
      const TOMTypeAddr* cls = ds->GetClassAddr();
      std::string name;
      if (cls && cls->IsValid()) {
        try {
          name = GetEntityCaption(cls);
        } catch (const EKxException& e) {
          // A class whose caption cannot be read is logged, and the action still gets a caption,
          // with the name left out.
          Log().Write(e.what());
        }
      }
      caption = Format(kGridAddFmt, {name});
    }
    actions_[gaCreate]->SetCaption(caption);
  }
  // A modification in progress makes editing visible even without the right to modify, as a row
  // being created must be editable. The form check stands last because it may have to compute the
  // object's type.
  const bool editVisible = ds && ((selection->Rights & kSelCanModify) || modifying) &&
                           (modifyMode_ == gmmInternal || modifying ||
                            (modifyMode_ == gmmForm && FormAllowedForCurrent()));
  actions_[gaEdit]->SetVisible(editVisible);
  actions_[gaCopyRow]->SetVisible(true);
  actions_[gaPasteRow]->SetVisible(editVisible && (modifyMode_ == gmmInternal || modifying));
  actions_[gaDelete]->SetVisible(ds && (selection->Rights & kSelCanDelete) && !deleteDisabled_);
  actions_[gaApply]->SetVisible(modifying);
  actions_[gaCancel]->SetVisible(modifying);
  TClientSetting* setting = GetSetting();
  // Pairs each action with its step number, which becomes a bit for the query: back is step 2, so
  // 1 << 2 = 4, and up is step 4, so 16. The numbers match the handlers in MakeActions.
  const uint8_t steps[][2] = {{gaBack, 2}, {gaUp, 4}, {gaSelect, 0}, {gaSubset, 3}};
  for (const auto& step : steps) {
    bool available = false;
    if (setting) {
      try {
        available = setting->IsStepAvailable(static_cast<uint8_t>(1u << step[1]));
      } catch (const EKxException& e) {
        // A step whose query fails stays unavailable, and the remaining steps are still asked.
        Log().Write(e.what());
      }
    }
    actions_[step[0]]->SetVisible(available);
  }
}

void TDGrid::SendSettingStep(uint8_t step) {
  if (TClientSetting* setting = GetSetting()) setting->SendStep(step);
}

// The caller is made at first use, owned by the grid and kept for later forms. Its data source is
// set again at each request, and closing the form returns the focus to the grid.
TSCModalFormCaller& TDGrid::FormCaller() {
  if (!formCaller_) {
    formCaller_ = new TSCModalFormCaller(this);
    formCaller_->Entity = this;
    formCaller_->OnClosed = [this](TSCModalFormCaller&, bool) {
      if (ctrl_ && ctrl_->CanFocus()) ctrl_->SetFocus();
    };
  }
  formCaller_->DataSource = ClDataSource();
  return *formCaller_;
}

bool TDGrid::FormAllowedForCurrent() {
  TClDataSource* ds = ClDataSource();
  const TOMDObjAddr* current = ds ? ds->GetCurrentObject() : nullptr;
  // Without a current object there is nothing to open. Without form options there is no
  // restriction by class.
  if (!current) return false;
  if (!formOptions_) return true;
  const TOMTypeAddr* cls = ds->GetClassAddr();
  TOMAttrAddr typeOf;
  typeOf.IDT = cls ? cls->IDT : 0;
  TOMType* type = nullptr;
  try {
    // The current object may be of a more special class than the source's, so its own type is
    // computed and checked against the options. A failure is logged and counts as not allowed.
    type = ds->ComputeTypeOf(typeOf, current);
  } catch (const EKxException& e) {
    Log().Write(e.what());
  }
  return type && formOptions_->IsFormKindAllowed(TOMTypeAddr(type->Index), 1);
}

void TDGrid::CreateRow() {
  // The signal goes out before any test, so listeners also hear of attempts that end without a new
  // row.
  createStarted_->Emit(nullptr);
  TClDataSource* ds = ClDataSource();
  if (createMode_ == gmmForm && ds && !ds->IsModifying()) {
    TSCModalFormCaller& caller = FormCaller();
    // A plain pointer into formOptions_, set again before each run because a new data source or a
    // loaded record may have replaced or dropped the options.
    caller.FormOptions = formOptions_.get();
    caller.Mode = kCallerCreate;
    caller.SetPath(nullptr);
    caller.Run();
    return;
  }
  if (createMode_ != gmmInternal || !ds || ds->IsModifying() || !ctrl_) return;
  ctrl_->SetCurrentColumn(0);
  std::unique_ptr<TOMTypeAddr> cls = ChooseCreateClass ? ChooseCreateClass(*this) : nullptr;
  if (!cls) return;  // a cancelled choice abandons the operation silently
  // The modification is opened with kind 2 and the chosen class, whereas BeginEditCurrent uses
  // kind 1 and no class for an existing row.
  ds->BeginModify(2, cls.get(), false);
  const int32_t first = FindEditableColumn(0);
  // With no editable column the new row stays open for modification, without an editor.
  if (first < 0) return;
  ctrl_->SetCurrentColumn(first);
  if (TDGridColumn* column = GetColumn(first)) column->StartEdit(kGridEditNewRow);
}

void TDGrid::EditRow() {
  // A modification already in progress is continued in the grid even when the mode asks for a
  // form.
  if (modifyMode_ == gmmInternal || IsModifyingNow()) {
    BeginEditCurrent();
    return;
  }
  if (modifyMode_ != gmmForm || !ClDataSource()) return;
  TSCModalFormCaller& caller = FormCaller();
  caller.FormOptions = formOptions_.get();
  caller.Mode = kCallerModify;
  // The caller gets its own copy of the path, so the grid's property stays with the grid.
  caller.SetPath(modifyPath_ ? std::make_unique<TOMAttrAddr>(*modifyPath_) : nullptr);
  caller.Run();
}

void TDGrid::BeginEditCurrent() {
  TClDataSource* ds = ClDataSource();
  if (!ds || !ctrl_) return;
  TDGridColumn* column = GetColumn(ctrl_->CurrentCell().X);
  // Tested before the modification is opened, so trying to edit a column that cannot be modified
  // does not leave the row in modification.
  if (!column || !column->CanModifyField()) return;
  if (!ds->IsModifying()) ds->BeginModify(1, nullptr, false);
  column->StartEdit(kGridEditTyped);
}

void TDGrid::ApplyEdit() {
  // The first argument decides the outcome: true keeps the changes, false in CancelEdit drops
  // them. Outside a modification both methods do nothing.
  if (TClDataSource* ds = ClDataSource(); ds && ds->IsModifying()) ds->EndModify(true, false);
}

void TDGrid::CancelEdit() {
  if (TClDataSource* ds = ClDataSource(); ds && ds->IsModifying()) ds->EndModify(false, false);
}

// Searches to the right from the given column, which counts itself; a negative start means the
// first column. Answers -1 when no column can be modified.
int32_t TDGrid::FindEditableColumn(int32_t from) const {
  for (int32_t c = std::max(0, from); c < GetColumnCount(); ++c)
    if (TDGridColumn* column = GetColumn(c); column && column->CanModifyField()) return c;
  return -1;
}

// With columns 1 and 3 editable, column 1 leads on to 3. From 3 there is no next one, so the
// modification ends and the current column goes back to 1.
void TDGrid::MoveToNextEditableColumn() {
  TClDataSource* ds = ClDataSource();
  if (!ds || !ctrl_) return;
  const int32_t next = FindEditableColumn(ctrl_->CurrentCell().X + 1);
  if (next >= 0) {
    ds->RequestRefresh();  // the row shows the committed value
    ctrl_->SetCurrentColumn(next);
    if (TDGridColumn* column = GetColumn(next)) column->StartEdit(kGridEditMovedOn);
    return;
  }
  // The changes are kept only if there are any; a row left untouched, a new one included, ends as
  // cancelled.
  if (ds->IsModifying()) ds->EndModify(ds->IsModified(), false);
  const int32_t first = FindEditableColumn(0);
  ctrl_->SetCurrentColumn(first < 0 ? 0 : first);
}

void TDGrid::DeleteRow() {
  TClDataSource* ds = ClDataSource();
  // The right is tested before the question, so the user is not asked about a deletion the
  // selection does not permit.
  if (!ds || !(ds->Selection().Rights & kSelCanDelete)) return;
  if (AskFormQuestion(kGridDeleteQuestionCaption, kGridDeleteQuestion, dbYes | dbNo) != mrYes) return;
  ds->DeleteCurrent();
}

// Copies from the current column to the last one. A column without a data part still gets its tab,
// so the following values keep their places when pasted.
void TDGrid::CopyRow() {
  if (!ctrl_) return;
  std::string text;
  const int32_t from = std::max(0, ctrl_->CurrentCell().X);
  for (int32_t c = from; c < GetColumnCount(); ++c) {
    if (c > from) text += '\t';
    if (TDGridColumn* column = GetColumn(c)) text += EscapeGridClipText(column->GetCopyText());
  }
  CopyTextToClipboard(text);
  ShowGridCopiedNotice(text);
}

// Spreads the clipboard's text over the columns from the current one on. The text is split at tabs
// before the parts are unescaped, so a\09b, tab, c gives two parts, and the escaped tab returns
// inside the first.
void TDGrid::PasteRow() {
  if (!ctrl_) return;
  const std::string text = GetClipboardText();
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t tab = text.find('\t', start);
    parts.emplace_back(text.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) break;
    start = tab + 1;
  }
  const int32_t current = std::max(0, ctrl_->CurrentCell().X);
  // Surplus parts or columns are ignored: with 5 columns, column 3 current and 4 parts, the count
  // is min(2, 4) = 2.
  const int32_t count = std::min<int32_t>(GetColumnCount() - current, static_cast<int32_t>(parts.size()));
  for (int32_t i = 0; i < count; ++i) {
    TDGridColumn* column = GetColumn(current + i);
    if (!column || !column->CanModifyField()) continue;  // the part is dropped, the next ones go on
    ctrl_->SetCurrentColumn(current + i);
    column->PasteText(UnescapeGridClipText(parts[static_cast<size_t>(i)]));
  }
}

// ---- slave lists ----

void TDGrid::GridFocused() {
  if (defineSlaveList_ && InRun()) DefineSlaveLinks();
}

// For each slave list linked through a back relation, makes that link the active one and asks the
// slave to refresh. Links without a client data source, a valid reference or a known attribute are
// passed over.
void TDGrid::DefineSlaveLinks() {
  TCustomDataSource* ds = GetDataSource();
  if (!ds) return;
  // A copy: a refresh may change the master's list of slave links.
  const std::vector<TDSLink*> links = ds->SlaveLinks().Items();
  for (TDSLink* link : links) {
    auto* slave = dynamic_cast<TClDataSource*>(link->GetOwnerDS());
    const TOMAttrAddr* ref = link->GetMasterRefAddr();
    if (!slave || !ref || !ref->IsValid()) continue;
    TOMAttr* attr = nullptr;
    try {
      attr = GetOMGlobal().GetAttrByAddr(*ref);
    } catch (const EKxException& e) {
      Log().Write(e.what());  // a link to an attribute the model no longer has is left alone
    }
    if (!attr || !attr->IsBackRelationBase()) continue;
    // The link is set only when it differs, but the refresh is requested either way.
    if (slave->GetActiveMasterLink() != link) slave->SetActiveMasterLink(link);
    slave->RequestRefresh();
  }
}

// ---- columns ----

int32_t TDGrid::GetColumnCount() const { return ctrl_ ? ctrl_->GetColumnCount() : 0; }

// The index is a position in the control, which need not match the order of the child entities, so
// the column is found by its header object. Null for an index out of range or a header without a
// column entity; callers test for it.
TDGridColumn* TDGrid::GetColumn(int32_t index) const {
  if (!ctrl_ || index < 0 || index >= ctrl_->GetColumnCount()) return nullptr;
  TGridColumn* header = ctrl_->GetColumn(index);
  for (int32_t i = 0; i < TCustomScenarioEntity::GetChildCount(); ++i)
    if (auto* column = dynamic_cast<TDGridColumn*>(TCustomScenarioEntity::GetChild(i)); column && column->Header() == header)
      return column;
  return nullptr;
}

// ---- registration ----

void RegisterGridClasses() {
  // Each class is looked up by name before it is registered, so a repeated call adds nothing
  // twice. The edit and check columns go into two registries, as entities and as data fields.
  TClassList& entities = EntityClassList();
  for (const TClassInfo* cls : {&TDGrid::StaticClass(), &TDGridEdit::StaticClass(), &TDGridCheck::StaticClass()})
    if (!entities.FindClassOrNil(cls->Name())) entities.RegisterClass(*cls);
  for (const TClassInfo* cls : {&TDGridEdit::StaticClass(), &TDGridCheck::StaticClass()})
    if (!DataFieldClasses().FindClassOrNil(cls->Name())) DataFieldClasses().RegisterClass(*cls);
  RegisterGridImageColumn();
}

}  // namespace kx
