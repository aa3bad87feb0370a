/*
 * Shows a numbered range of the server's transactions as rows of number, time, user and line,
 * which can be filtered and saved as text. The plugin fetches single records over its connection
 * and caches them until the session stops; the list window finds it through TransactBrowser(). A
 * refresh reads the range and filter, clips the range to the last number, then turns one record
 * after another into rows held both in rows_ and in the tree. Saving writes rows_, so the file
 * holds what the last refresh listed. The free functions at the top hold the range, filter and
 * text rules apart from the window.
 */
#include "plugins/transact_browser.h"

#include <utility>

#include "controls/check_box.h"
#include "controls/kx_action.h"
#include "controls/kx_edit.h"
#include "controls/kx_menu.h"
#include "controls/kx_tool_bar.h"
#include "controls/kx_tree.h"
#include "controls/file_open_dialog.h"
#include "controls/scroll_box.h"
#include "foundation/file_services.h"
#include "foundation/streams.h"
#include "foundation/conversion.h"
#include "foundation/errors.h"
#include "foundation/job_manager.h"
#include "foundation/obj_maker.h"
#include "foundation/reg_expr.h"
#include "foundation/utilities.h"
#include "platform/date_time_text.h"
#include "plugins/transact_browser_srv.h"
#include "platform/scope_exit.h"
#include "platform/ui/application.h"
#include "scenario/client_session.h"
#include "scenario/main_form.h"
#include "scenario/transport.h"

namespace kx {

// ---- the list's rules ----

TTBRange ReadTBRange(std::string_view fromText, std::string_view toText) {
  // The second text is either a number or an offset from the first: "100" and "+20" give 100 to
  // 120, while "100" and "120" give the same range directly.
  TTBRange range;
  range.From = static_cast<uint32_t>(StrToInt(fromText));
  TRegExpr plus("^\\+(\\d+)$");
  if (plus.Exec(toText))
    range.To = range.From + static_cast<uint32_t>(StrToInt(plus.Match(1)));
  else
    range.To = static_cast<uint32_t>(StrToInt(toText));
  return range;
}

// The upper end is cut first and the lower end then follows it, so From never exceeds To
// afterwards, which the loop in RefreshList relies on. With last = 1000, 900 to 2000 becomes 900
// to 1000, and 1500 to 2000 becomes 1000 to 1000; a reversed 50 to 20 becomes 20 to 20.
TTBRange ClipTBRange(TTBRange range, uint32_t last) {
  if (range.To >= last) range.To = last;
  if (range.From > range.To) range.From = range.To;
  return range;
}

// A last number of 1200 gives 700, so 501 numbers are listed at first; 501 gives 1, and anything
// smaller also starts at 1.
uint32_t FirstShowFrom(int32_t last) { return last >= 501 ? static_cast<uint32_t>(last - 500) : 1u; }

// Null means no filter and lets every row through. Plain text is taken as a wildcard pattern and
// converted, so both kinds are matched by the same class.
std::unique_ptr<TRegExpr> TBFilterExpression(std::string_view text, bool regExpr) {
  if (text.empty()) return nullptr;
  return std::make_unique<TRegExpr>(regExpr ? std::string(text) : WildcardToRegExpr(text));
}

// One record can give several rows, since each field of the object is an entry with its own time,
// user and line; all of them carry the record's number. A null record or one that is not an object
// adds nothing.
void AddTBRows(uint32_t number, const TCell* record, TRegExpr* filter, std::vector<TTBRow>& rows) {
  if (!record || GetCellType(record) != CELL_OBJECT) return;
  TObjMaker maker;
  maker.SetObject(CloneCell(record));
  const uint32_t count = maker.GetFieldCount(0);
  for (uint32_t j = 1; j <= count; ++j) {
    const TCell* entry = maker.FindCell(j);
    if (!entry) continue;
    // From here to Leave the field numbers are those of entry j. Leave has to run before the next
    // turn, or FindCell(j) would search inside this entry.
    maker.Enter(j);
    // A missing field or one of another type becomes an empty column instead of stopping the list.
    auto str = [&](uint32_t f) {
      const TCell* cell = maker.FindCell(f);
      return cell && GetCellType(cell) == CELL_STR ? maker.GetStr(f) : std::string();
    };
    const TCell* time = maker.FindCell(1);
    TTBRow row{std::to_string(number),
               time && GetCellType(time) == CELL_FLOAT ? platform::GeneralDateTimeText(maker.GetFloat(1)) : std::string(),
               str(2), str(3)};
    maker.Leave();
    // One matching column is enough. The filter sees the texts as displayed, so a time is matched
    // in its formatted form.
    if (!filter || filter->Exec(row.Number) || filter->Exec(row.Time) || filter->Exec(row.User) || filter->Exec(row.Line))
      rows.push_back(std::move(row));
  }
}

std::string TBRowsText(const std::vector<TTBRow>& rows) {
  std::string text;
  for (const TTBRow& row : rows) text += row.Number + "\t" + row.Time + "\t" + row.User + "\t" + row.Line + "\r\n";
  return text;
}

// ---- the plugin ----

namespace {
// The plugin constructed last, or null; not an owning pointer.
TTransactBrowserPlugin* gBrowser = nullptr;
}

TTransactBrowserPlugin* TransactBrowser() { return gBrowser; }

TTransactBrowserPlugin::TTransactBrowserPlugin(platform::TComponent* owner) : TCoreNetworkClientPlugin(owner) {
  Caption = std::string(kTBCaption);
  Description = std::string(kTBDescription);
  Group = std::string(kTBAdministratorGroup);
  ImageName = std::string(kTBImage);
  ownName_ = std::string(kTransactBrowserClEndpoint);
  remoteName_ = std::string(kTransactBrowserSrvEndpoint);
  gBrowser = this;
}

TTransactBrowserPlugin::~TTransactBrowserPlugin() {
  // If a newer plugin has already taken the place, destroying an older one must not clear it.
  if (gBrowser == this) gBrowser = nullptr;
}

void TTransactBrowserPlugin::AfterConstruction() {
  TCoreNetworkClientPlugin::AfterConstruction();
  TClientApplication* client = GetClientApplication();
  // Outside a client application action_ stays null, which is why the session methods test it
  // before use.
  if (!client) return;
  action_ = TKxAction::CreateInCategory(this, kTBAdministratorGroup, kTBListCaption, kTBListCaption, kTBImage,
                                        [this](TObject* sender) { OpenList(dynamic_cast<platform::TControl*>(sender)); });
  action_->SetEnabled(false);
  if (client->GetDesktop()) client->AddActions({action_});
}

void TTransactBrowserPlugin::SessionStarted() {
  TCoreNetworkClientPlugin::SessionStarted();
  if (!action_) return;
  TClientApplication* client = GetClientApplication();
  auto* session = client ? dynamic_cast<TClientSession*>(client->GetClientSession()) : nullptr;
  if (!session) return;
  // A tool of the session's toolbars for the kinds that may use it (a user would only see it greyed);
  // the desktop's action list carries it for everyone.
  const int32_t kind = session->LoginInfo().UserKind;
  // Only these two kinds get the toolbar button and an enabled action; for others the action stays
  // disabled.
  const bool allowed = kind == 2 || kind == 3;
  if (allowed) session->ToolbarEmulator().AddButton(action_);
  action_->SetEnabled(allowed);
}

void TTransactBrowserPlugin::SessionStopped() {
  TCoreNetworkClientPlugin::SessionStopped();
  // The cache is indexed by transaction number alone, so records kept past the session could be
  // shown for the same numbers in the next one.
  cache_.clear();
  if (action_) action_->SetEnabled(false);
}

// Gives 0 without a connection or when the reply holds no integer, so callers need no separate
// error case.
int32_t TTransactBrowserPlugin::GetLastNumber() {
  if (!Connection()) return 0;
  TObjMaker& reply = Connection()->CallCommand(kTBLastNumber);
  const TCell* cell = reply.FindCell(1);
  return cell && GetCellType(cell) == CELL_INT ? reply.GetInt(1) : 0;
}

// The caller owns the returned cell, a clone in both paths, so changing or freeing it leaves the
// cache intact. Null means no connection or no record. An empty cache slot counts as a miss, so a
// number without a record is asked for again; calls_ counts only the requests sent.
TCellPtr TTransactBrowserPlugin::GetTransaction(uint32_t number, bool cached) {
  if (cached && number < cache_.size() && cache_[number]) return TCellPtr(CloneCell(cache_[number].get()));
  if (!Connection()) return nullptr;
  ++calls_;
  TObjMaker& reply = Connection()->Call(kTBTransaction, {number, cached});
  const TCell* record = reply.FindCell(1);
  TCellPtr copy(record ? CloneCell(record) : nullptr);
  if (cached) {
    // The number is the index: storing number 7 in an empty cache makes 8 slots, of which 0 to 6
    // stay null and are fetched when first wanted.
    if (cache_.size() <= number) cache_.resize(static_cast<size_t>(number) + 1);
    cache_[number].reset(copy ? CloneCell(copy.get()) : nullptr);
  }
  return copy;
}

// Each call makes a new window. The anchor is null when the action's sender is not a control, and
// the window is then shown without one.
TTransactListDialog* TTransactBrowserPlugin::OpenList(platform::TControl* anchor) {
  TClientApplication* client = GetClientApplication();
  auto* dialog = new TTransactListDialog(client ? static_cast<platform::TComponent*>(client->GetDesktop()) : nullptr);
  if (client && client->GetDesktop()) dialog->SetParent(client->GetDesktop());
  if (anchor) dialog->SetPlacementAnchor(anchor);
  dialog->Show();
  return dialog;
}

// ---- the list window ----

TTransactListDialog::TTransactListDialog(platform::TComponent* owner) : TKxCustomListDialog(owner) {
  if (TKxTextContainer* caption = GetCaption()) caption->SetText(kTBListCaption);
  if (TKxImageContainer* icon = GetIcon()) icon->SetImageAddr(kTBImage);
  SetButtons(0);
  KeepState = true;
  // Wide enough for the whole toolbar: the three captioned edits, then the buttons.
  SetBounds(0, 0, 960, 420);
  from_ = AddEdit(kTBFromCaption, 70);
  to_ = AddEdit(kTBToCaption, 70);
  total_ = AddEdit(kTBTotalCaption, 70);
  total_->SetTransparent(true);
  ToolBar()->AddSpacer();
  auto* refresh = TKxAction::CreateInCategory(this, "", kTBRefresh, kTBRefresh, "apply", [this](TObject*) { RefreshList(); });
  ToolBar()->AddActionButton(refresh);
  ToolBar()->AddImageButton("filter", kTBFilter, [this](TObject*) {
    // Cancelling the filter dialog leaves the list as it is, without a new read.
    if (EditFilter()) RefreshList();
  });
  ToolBar()->AddSpacer();
  ToolBar()->AddImageButton("filesave", kTBSave, [this](TObject*) { SaveWithDialog(); });
  TKxTree* tree = Tree();
  tree->SetFlatListLook();
  tree->SetStripedRows(true);
  // The time and the user whole ("17.12.2026 0:46:54", "designer"); the description takes the rest.
  tree->AddColumn(kTBColumnNumber, "", 50);
  tree->AddColumn(kTBColumnTime, "", 130);
  tree->AddColumn(kTBColumnUser, "", 90);
  // The four widths add up to 910, within the window's 960.
  tree->AddColumn(kTBColumnLine, "", 640);
  auto* menu = new TKxPopupMenu(this);
  TKxMenuItem::CreateForAction(menu, refresh);
  // The handler outlives this constructor, so tree and menu are captured by value; the dialog owns
  // the menu. Popup is given screen coordinates, hence the conversion from the tree's own.
  tree->OnMouseUp = [tree, menu](TObject*, platform::TMouseButton button, TShiftState, int x, int y) {
    if (button != platform::mbRight) return;
    const TPoint at = tree->ClientToScreen(TPoint{x, y});
    menu->Popup(at.X, at.Y);
  };
}

TTransactListDialog::~TTransactListDialog() = default;

TKxEdit* TTransactListDialog::AddEdit(std::string_view caption, int32_t width) {
  auto* label = new TKxLabel(this);
  label->Text().SetText(caption);
  label->SetTransparent(true);
  // Allows 8 pixels for each byte of the caption and 8 more: a caption of 5 bytes gets 48.
  label->SetWidth(static_cast<int32_t>(caption.size()) * 8 + 8);
  ToolBar()->AddControl(label);
  auto* edit = new TKxEdit(this);
  edit->SetWidth(width);
  edit->SetHint(std::string(caption));
  ToolBar()->AddControl(edit);
  return edit;
}

void TTransactListDialog::FirstShow() {
  TKxCustomListDialog::FirstShow();
  TTransactBrowserPlugin* browser = TransactBrowser();
  const int32_t last = browser ? browser->GetLastNumber() : 0;
  total_->Text().SetText(std::to_string(last));
  // The range is proposed once; after that the user's own numbers stay in the edits, and just the
  // total is renewed. The edits must be filled before RefreshList, which reads them.
  if (firstShow_) {
    firstShow_ = false;
    from_->Text().SetText(std::to_string(FirstShowFrom(last)));
    to_->Text().SetText(std::to_string(last));
  }
  RefreshList();
}

void TTransactListDialog::RefreshList() {
  // Range and filter are read before anything is cleared, so an exception from a bad number or
  // expression leaves the previous rows standing.
  TTBRange range = ReadTBRange(from_->Text().Text(), to_->Text().Text());
  std::unique_ptr<TRegExpr> filter = TBFilterExpression(filter_, regExpr_);
  TTransactBrowserPlugin* browser = TransactBrowser();
  if (!browser) return;
  // When the last number is 0 the range becomes 0 to 0, and the loop below still runs once, for
  // number 0.
  range = ClipTBRange(range, static_cast<uint32_t>(browser->GetLastNumber()));
  TKxTree* tree = Tree();
  tree->BeginUpdate();
  // Ends the update on cancelling and on an exception from a request too; otherwise the tree would
  // be left in its updating state.
  auto closeUpdate = ScopeExit([&] { tree->EndUpdate(); });
  TLongJob job(kTBJobID, kTBJobCaption, 0, kTBJobFlags, static_cast<int32_t>(range.To - range.From + 1));
  tree->ClearSelection();
  tree->Items().Clear();
  rows_.clear();
  // The end is tested at the bottom, so To itself is included and the counter cannot wrap past it
  // even at the largest uint32_t. This needs From <= To, as ClipTBRange ensures.
  for (uint32_t n = range.From;; ++n) {
    job.SetProgress(static_cast<int32_t>(n - range.From), "");
    // Called before the cancel test, so a handler that cancels the job here stops it before record
    // n is requested. Rows already added stay listed.
    if (OnJobStep) OnJobStep(job, n);
    if (job.Cancelled.load()) break;
    // Marks where this record's rows begin, so just the new ones get tree items and the tree keeps
    // the order of rows_.
    const size_t before = rows_.size();
    // With the cache on, a refresh after a filter change sends no request for records already
    // held.
    TCellPtr record = browser->GetTransaction(n, true);
    AddTBRows(n, record.get(), filter.get(), rows_);
    for (size_t i = before; i < rows_.size(); ++i) {
      auto* item = TKxTreeItem::CreateIn<TKxTreeItem>(tree);
      // Value i stands in column i: the number, the time, the user, the line.
      item->GetItemValue(0).Text().SetText(rows_[i].Number);
      item->GetItemValue(1).Text().SetText(rows_[i].Time);
      item->GetItemValue(2).Text().SetText(rows_[i].User);
      item->GetItemValue(3).Text().SetText(rows_[i].Line);
    }
    if (n == range.To) break;
  }
}

bool TTransactListDialog::EditFilter() {
  auto* dialog = new TTBFilterDialog(nullptr);
  // Frees the dialog on OK, on Cancel and on an exception; the filter's text is copied out before
  // that happens.
  auto free = ScopeExit([&] { dialog->Free(); });
  if (Parent()) dialog->SetParent(Parent());
  dialog->SetPlacementAnchor(this);
  dialog->SetFilter(filter_, regExpr_);
  if (dialog->ShowModal() != mrOk) return false;
  SetFilter(dialog->FilterText(), dialog->IsRegExpr());
  return true;
}

void TTransactListDialog::SaveToFile(const std::string& path) {
  const std::string text = TBRowsText(rows_);
  TFileStream file(path, fmCreate);  // closed in every case
  // An empty list leaves an empty file without a Write call. Fewer bytes written than asked for is
  // reported as an error, not taken as a finished save.
  if (!text.empty() && file.Write(text.data(), static_cast<int64_t>(text.size())) != static_cast<int64_t>(text.size()))
    throw EInOutError(std::string("Ошибка записи файла "_cp) + path);
}

void TTransactListDialog::SaveWithDialog() {
  TFileDialogOptions options;
  options.Title = std::string(kTBSaveTitle);
  options.Filter = std::string(kTBSaveFilter);
  options.Save = true;
  options.DefaultExt = "txt";
  std::string path;
  if (ExecuteFileDialog(options, path)) SaveToFile(path);
}

// ---- the filter dialog ----

TTBFilterDialog::TTBFilterDialog(platform::TComponent* owner) : TKxPropDialog(owner) {
  if (TKxTextContainer* caption = GetCaption()) caption->SetText(kTBFilterCaption);
  if (TKxImageContainer* icon = GetIcon()) icon->SetImageAddr("filter");
  SetButtons(dbOk | dbCancel);
  KeepState = true;
  SetBounds(0, 0, 340, 150);
  edit_ = new TKxEdit(this);
  edit_->SetParent(ClientPanel());
  edit_->SetHint(std::string(kTBFilter));
  auto* label = new TKxLabel(this);
  label->SetParent(ClientPanel());
  label->Text().SetText(kTBFilter);
  label->SetBounds(8, 8, 70, 24);
  edit_->SetBounds(80, 8, 228, 24);
  check_ = new TKxCheckBox(this);
  check_->SetParent(ClientPanel());
  check_->Text().SetText(kTBFilterIsRegExpr);
  check_->SetBounds(8, 40, 300, 22);
  SetActiveControl(edit_);
}

void TTBFilterDialog::SetFilter(std::string_view text, bool regExpr) {
  edit_->Text().SetText(text);
  check_->SetChecked(regExpr);
}

std::string TTBFilterDialog::FilterText() const { return edit_->Text().Text(); }
bool TTBFilterDialog::IsRegExpr() const { return check_->Checked(); }

// Compiles the expression only to see whether it is valid, so the user learns of a mistake here
// and not at the next refresh. Empty text and wildcard patterns are accepted without this trial.
void TTBFilterDialog::Apply() {
  if (FilterText().empty() || !IsRegExpr()) return;
  try {
    TRegExpr check(FilterText());
  } catch (const ERegExpr&) {
    RaiseKxError(kTBBadRegExpr);
  }
}

void RegisterTransactBrowser() {
  // Does nothing until the class list exists, and the lookup by name below makes repeated calls
  // harmless.
  if (!PluginClassesStarted()) return;
  TClassList& plugins = PluginClasses();
  if (!plugins.FindClassOrNil(TTransactBrowserPlugin::StaticClass().Name())) plugins.Register<TTransactBrowserPlugin>();
}

}  // namespace kx
