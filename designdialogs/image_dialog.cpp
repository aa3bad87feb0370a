/*
 * Implements the image dialog, where a tree of store folders drives a grid of thumbnails, which in
 * turn drives a preview and a status line, and also a small window of cache figures. A tree change
 * refills the grid through FillList, and a grid change goes to SelectionChanged, which sets up the
 * preview, its animation timer and the enabled actions. Commands find their target from the
 * selected tree node or from the thumbnail's own address, then work on a store taken from
 * ImageMan. AddStore has to be called before the first show, which names the dialog and builds the
 * tree. Shown modally the dialog is a picker with an OK button, otherwise a browser without one.
 */
#include "designdialogs/image_dialog.h"

#include <algorithm>
#include <cstdio>

#include "controls/file_open_dialog.h"
#include "controls/form_builder.h"
#include "controls/image_draw.h"
#include "controls/kx_edit.h"
#include "controls/kx_menu.h"
#include "controls/kx_tool_bar.h"
#include "controls/kx_tree.h"
#include "controls/message_box.h"
#include "controls/progress_dialog.h"
#include "controls/skins.h"
#include "designdialogs/dialog_helpers.h"
#include "designdialogs/image_import_dialog.h"
#include "foundation/config.h"
#include "foundation/file_services.h"
#include "foundation/format.h"
#include "foundation/sys_log.h"
#include "platform/ui/application.h"
#include "platform/ui/form.h"
#include "platform/ui/messages.h"
#include "values/picture_files.h"

namespace kx {
namespace {

using design_dialogs::TSkinPaint;

// Taken off each side of a cell, so the contents of two neighbours stay two pixels apart.
constexpr int32_t kCellInset = 1;
constexpr int32_t kPreviewInset = 5;
constexpr uint8_t kItemSkin = 7;

// An empty folder is the root of a store and gets no leading separator: "" and "plus" give "plus",
// "a" and "plus" give "a\plus".
std::string JoinStorePath(std::string_view folder, std::string_view name) {
  if (folder.empty()) return std::string(name);
  return std::string(folder) + "\\" + std::string(name);
}

// The last "\"-separated part of a store name.
std::string StoreFileName(std::string_view name) {
  // Without a separator the whole name is returned; "a\b\plus" gives "plus".
  const size_t cut = name.find_last_of('\\');
  return std::string(cut == std::string_view::npos ? name : name.substr(cut + 1));
}

// A node that is not a TKxTreeItem has no text here and yields an empty string.
std::string TreeItemText(TKxCustomTreeItem* item) {
  auto* text = dynamic_cast<TKxTreeItem*>(item);
  return text ? text->Text() : std::string();
}

// A folder picker over the program's file dialog: OK with an empty name takes the open folder.
class TFolderPickDialog : public TKxFileOpenDialog {
 public:
  // The edit's own change handler is kept and runs first; OK is then switched on again whatever
  // that handler did, because an empty name is a valid answer here.
  explicit TFolderPickDialog(platform::TComponent* owner) : TKxFileOpenDialog(owner) {
    auto base = FileNameEdit()->OnChange;
    FileNameEdit()->OnChange = [this, base](TObject* sender) {
      if (base) base(sender);
      DialogAction(daOk)->SetEnabled(true);
    };
    DialogAction(daOk)->SetEnabled(true);
  }
  // Chosen is filled only on the empty-name path, which closes the dialog itself. With a name
  // typed the base class handles OK, Chosen stays empty, and Export takes an empty Chosen as no
  // choice.
  void ActionExecuted(TKxCustomAction* action) override {
    if (action == DialogAction(daOk) && FileNameEdit()->Text().Text().empty()) {
      Chosen = Folder();
      SetModalResult(1);
      return;
    }
    TKxFileOpenDialog::ActionExecuted(action);
    DialogAction(daOk)->SetEnabled(true);
  }
  std::string Chosen;
};

}  // namespace

// Returned by reference so that a caller can assign it. When set, SimpleImport asks this function
// for the files instead of opening the file dialog, and a false result cancels the import.
TPictureFilesHook& PictureFilesHook() {
  static TPictureFilesHook hook;
  return hook;
}

// The same arrangement for Export: the function fills in the target folder, and false ends the
// export before anything is written.
TExportFolderHook& ExportFolderHook() {
  static TExportFolderHook hook;
  return hook;
}

// =============================================================================================
// TKxImageList

TKxImageList::TKxImageList(platform::TComponent* owner) : TKxCustomScrollPanel(owner) {
  SetSkinType(1);
  SetFrame(fsSunken);
  SetFrameWidth(1);
  ClientPanel().SetColor(platform::clWhite);
  ClientPanel().DoubleBuffered = true;
  SetOptions(Options() | kpoFocusable);
  SetTabStop(true);
  SetLineSteps(10);
  // Both bars start hidden. UpdateScrollBars shows the vertical one once the rows are taller than
  // the panel; the columns are counted from the panel's width.
  HorzScrollBar().SetVisible(false);
  VertScrollBar().SetVisible(false);
  // Typed characters reach the client panel, which hands only keys and the mouse to the grid.
  ClientPanel().SetMessageHook([this](TMessage& m) {
    // KeyPress sets the character to 0 once it has used it, so the hook reports such a message as
    // handled and lets the others go on to the panel.
    if (m.Msg != platform::WM_CHAR) return false;
    char ch = static_cast<char>(m.WParam);
    KeyPress(ch);
    return ch == 0;
  });
}

// The hook captures this list, so it is removed before the list's members are destroyed.
TKxImageList::~TKxImageList() { ClientPanel().SetMessageHook(nullptr); }

// Takes ownership of both objects. Items are held by pointer, so the returned reference stays
// valid while the vector grows, until Clear or RemoveItem deletes the item. While updates are
// locked the layout work is left to EndUpdate.
TKxImageListItem& TKxImageList::Add(std::unique_ptr<TKxImage> image, std::unique_ptr<TIconInfo> info) {
  items_.push_back(std::make_unique<TKxImageListItem>(this, std::move(image), std::move(info)));
  if (lock_ == 0) {
    UpdateScrollBars();
    InvalidateContent();
  }
  return *items_.back();
}

void TKxImageList::Clear() {
  // Deselected while the items still exist, so the old index is still in range when its cell is
  // invalidated and OnSelectionChange runs.
  SetSelected(-1);
  items_.clear();
  if (lock_ == 0) {
    UpdateScrollBars();
    InvalidateContent();
  }
}

void TKxImageList::RemoveItem(int32_t index) {
  if (index < 0 || index >= Count()) return;
  // Without this step a removal of the selected item could leave the same index on the next image,
  // and SetSelected would return early without telling the dialog.
  SetSelected(-1);
  items_.erase(items_.begin() + index);
  if (lock_ == 0) {
    UpdateScrollBars();
    InvalidateContent();
  }
  // The follower moves into the gap and is selected: removing item 1 of 5 selects the new item 1,
  // removing item 4 selects 3. Removing the only item gives -1.
  SetSelected(std::min(index, Count() - 1));
}

void TKxImageList::EndUpdate() {
  // A surplus call is ignored. With nested updates only the outermost EndUpdate does the postponed
  // layout and repaint.
  if (lock_ == 0) return;
  if (--lock_ > 0) return;
  UpdateScrollBars();
  InvalidateContent();
}

// At least one column even when the panel is narrower than a cell, because the callers divide by
// the result.
int32_t TKxImageList::Columns() {
  return std::max(1, ClientPanel().ClientWidth() / cellSide_);
}

void TKxImageList::ChangeScale(int num, int den) {
  TKxCustomScrollPanel::ChangeScale(num, den);
  // Kept at 1 or more, since the cell side is a divisor in Columns and ItemAt.
  cellSide_ = std::max(1, platform::ScaleSize(cellSide_, num, den));
  // No real column count equals 0. If updates are locked, UpdateScrollBars returns early and the 0
  // stays, which makes the next ClientResized lay the grid out again.
  lastColumns_ = 0;
  UpdateScrollBars();
  InvalidateContent();
}

// Row by row, in client panel coordinates after scrolling. With 3 columns, a side of 50 and a
// scroll position of 20, item 7 is in column 1 of row 2, at x = 50 and y = 100 - 20 = 80.
TRect TKxImageList::CellRect(int32_t index) {
  const int32_t columns = Columns();
  const int32_t x = index % columns * cellSide_;
  const int32_t y = index / columns * cellSide_ - ScrollPosition();
  return {x, y, x + cellSide_, y + cellSide_};
}

int32_t TKxImageList::ItemAt(TPoint p) {
  // Division truncates towards zero, so without this test a point slightly left of the panel would
  // count as column 0.
  if (p.X < 0 || p.Y < 0) return -1;
  const int32_t columns = Columns();
  const int32_t column = p.X / cellSide_;
  const int32_t row = (p.Y + ScrollPosition()) / cellSide_;
  // The strip right of the last full column holds no cell. With a width of 170 and a side of 50, x
  // = 160 gives column 3 of 3, which would otherwise be taken for the first cell of the next row.
  if (column >= columns) return -1;
  // Computed in 64 bits, so a point far below the items cannot overflow before the comparison with
  // Count.
  const int64_t index = int64_t{row} * columns + column;
  return index < Count() ? static_cast<int32_t>(index) : -1;
}

// Any index out of range means no selection, so callers may pass Count() - 1 of an empty grid. An
// unchanged index does nothing and does not notify.
void TKxImageList::SetSelected(int32_t index) {
  if (index < -1 || index >= Count()) index = -1;
  if (index == selected_) return;
  InvalidateCell(selected_);
  selected_ = index;
  ScrollIntoView(index);
  // After the scroll, because CellRect depends on the scroll position. The handler comes last and
  // already sees the new selection.
  InvalidateCell(index);
  if (OnSelectionChange) OnSelectionChange(this);
}

void TKxImageList::InvalidateCell(int32_t index) {
  if (index < 0 || index >= Count() || lock_ > 0) return;
  InvalidateContentRect(CellRect(index));
}

// Scrolls by the smallest distance that shows the cell. In a panel 120 high, a cell from 100 to
// 150 moves the position on by 30; a cell whose top is at -20 moves it back by 20.
void TKxImageList::ScrollIntoView(int32_t index) {
  if (index < 0 || lock_ > 0) return;
  const TRect cell = CellRect(index);
  const int32_t height = ClientPanel().ClientHeight();
  int32_t position = ScrollPosition();
  if (cell.Top < 0) position += cell.Top;
  else if (cell.Bottom > height) position += cell.Bottom - height;
  else return;
  int32_t wanted = std::max(0, position);
  // Has to come before SetPosition: Scrolled gets the shift by comparing with the bar's old
  // position, and would find no difference afterwards.
  Scrolled(&VertScrollBar(), wanted);
  VertScrollBar().SetPosition(wanted);
}

void TKxImageList::UpdateScrollBars() {
  if (lock_ > 0) return;
  const int32_t columns = Columns();
  // Rounded up so that a part-filled last row counts: 7 items in 3 columns give (7 + 2) / 3 = 3
  // rows.
  const int32_t rows = (Count() + columns - 1) / columns;
  const int32_t content = rows * cellSide_;
  const int32_t page = ClientPanel().ClientHeight();
  TKxCustomScrollBar& bar = VertScrollBar();
  bar.SetMax(content);
  bar.SetPageSize(std::max(page, 0));
  bar.SetVisible(content > page);
  lastColumns_ = columns;
}

// The shift is old minus new, so going from 0 to 30 moves the pixels by -30, that is upwards.
void TKxImageList::Scrolled(TKxCustomScrollBar* bar, int32_t& position) {
  if (bar != &VertScrollBar()) return;
  const int32_t old = bar->Position();
  if (old != position) ScrollContent(ClientPanel().GetClientRect(), 0, old - position);
}

void TKxImageList::ClientResized() {
  if (Columns() == lastColumns_) return;
  UpdateScrollBars();
  InvalidateContent();
}

void TKxImageList::PaintContent(platform::TCanvas& canvas) {
  const TRect client = ClientPanel().GetClientRect();
  // The keyboard focus may be on the list or on its inner panel; either one gives the selected
  // cell its focused look.
  const bool focused = ClientPanel().Focused() || Focused();
  for (int32_t i = 0; i < Count(); ++i) {
    const TRect cell = CellRect(i);
    // Cells wholly above or below the panel are skipped, so only thumbnails in view are drawn.
    if (cell.Bottom <= client.Top || cell.Top >= client.Bottom) continue;
    const TRect content = cell.Inflate(-kCellInset, -kCellInset);
    if (i == selected_) {
      TCustomSkin& skin = Skins().GetSkin(kItemSkin);
      TSkinPaint p(skin, canvas);
      const TSkinState state = focused ? 2 : 1;
      // The highlight is drawn first, so that the picture lies on top of it.
      skin.DrawBackground(content, state);
      skin.DrawFrame(content, fsRaised, 1, fsAllSides, state);
    }
    DrawImageInRect(*items_[i]->Image, canvas, content);
  }
}

void TKxImageList::FocusChanged() {
  TKxCustomScrollPanel::FocusChanged();
  // The first focus selects the first image, so the arrows have a starting point and the preview
  // is not blank.
  if ((Focused() || ClientPanel().Focused()) && selected_ < 0 && Count() > 0) SetSelected(0);
  // Repainted even when the selection is unchanged, since the highlight differs with and without
  // focus.
  InvalidateCell(selected_);
}

// The limits also cover a missing selection: from -1 both Left and Right go to item 0. Down from
// item 4 of 7 with 3 columns gives min(7, 6), the last item. In an empty grid SetSelected turns
// the result into -1.
void TKxImageList::KeyDown(uint16_t& key, TShiftState shift) {
  const int32_t count = Count();
  switch (key) {
    case platform::VK_LEFT: SetSelected(std::max(selected_ - 1, 0)); break;
    case platform::VK_UP: SetSelected(std::max(selected_ - Columns(), 0)); break;
    case platform::VK_RIGHT: SetSelected(std::min(selected_ + 1, count - 1)); break;
    case platform::VK_DOWN: SetSelected(std::min(selected_ + Columns(), count - 1)); break;
    case platform::VK_DELETE:
      if (OnDeleteKey) OnDeleteKey();
      break;
    default: TKxCustomScrollPanel::KeyDown(key, shift); return;
  }
  // Zero marks the key as used. Keys the grid does not know have already left through the base
  // class.
  key = 0;
}

// VK_LEFT to VK_DOWN are four consecutive codes (left, up, right, down), so one range test covers
// the arrows.
void TKxImageList::WndProc(TMessage& m) {
  // The arrows and Delete are the grid's own: they do not reach the form's key handling (which would
  // move the focus).
  if (m.Msg == platform::CM_CHILDKEY &&
      ((m.WParam >= platform::VK_LEFT && m.WParam <= platform::VK_DOWN) || m.WParam == platform::VK_DELETE)) {
    m.Result = 0;
    return;
  }
  TKxCustomScrollPanel::WndProc(m);
}

void TKxImageList::KeyPress(char& key) {
  TKxCustomScrollPanel::KeyPress(key);
  // The cast matters: in a signed char the codes from 128 up are negative and would be taken for
  // control characters. Enter, Escape and a key the base has already set to 0 stop here.
  if (static_cast<unsigned char>(key) < 32) return;
  // A typed character, the space included, chooses the image just as a double click does.
  key = 0;
  if (OnChoose) OnChoose();
}

void TKxImageList::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  TKxCustomScrollPanel::MouseDown(button, shift, x, y);
  // Focus comes before the selection: FocusChanged may select item 0, and the clicked cell then
  // replaces it. A click on an empty area clears the selection.
  if (!Focused() && CanFocus()) SetFocus();
  SetSelected(ItemAt(ToClientPanel({x, y})));
}

void TKxImageList::MouseMove(TShiftState shift, int x, int y) {
  TKxCustomScrollPanel::MouseMove(shift, x, y);
  if (shift & ssLeft) {
    const int32_t index = ItemAt(ToClientPanel({x, y}));
    // Dragging selects the cell under the pointer; over an empty area the last selection stays,
    // unlike with a click.
    if (index >= 0) SetSelected(index);
  }
}

void TKxImageList::DblClick(const TKxClickRecord& click) {
  TKxCustomScrollPanel::DblClick(click);
  // The position is not tested here. The dialog's Choose relies on OK being enabled, which needs a
  // selected thumbnail.
  if (OnChoose) OnChoose();
}

// =============================================================================================
// TKxImagePreview

TKxImagePreview::TKxImagePreview(platform::TComponent* owner) : TKxCustomPanel(owner) {
  SetColor(platform::clWhite);
  SetFrame(fsSunken);
  SetFrameWidth(1);
  DoubleBuffered = true;
  // The picture is fitted to the whole area, so a new size changes its scale and position, and
  // repainting just the uncovered strip would leave parts of the old one.
  SetOptions(Options() | kpoFullRepaintOnResize);
}

// Fits the image into the area with its proportions kept, enlarging small ones, and centres it. A
// 50 x 50 image in a 200 x 100 area has scale min(4, 2) = 2 and becomes 100 x 100, with 50 free on
// either side. No size or no area gives an empty rectangle, which PaintBackground does not draw.
TRect TKxImagePreview::ImageRect(TSize size) {
  const TRect area = GetContentRect().Inflate(-kPreviewInset, -kPreviewInset);
  if (size.cx < 1 || size.cy < 1 || area.IsEmpty()) return {};
  const double scale = std::min(static_cast<double>(area.Width()) / size.cx,
                                static_cast<double>(area.Height()) / size.cy);
  const int32_t w = static_cast<int32_t>(size.cx * scale), h = static_cast<int32_t>(size.cy * scale);
  const int32_t cx = area.Left + area.Width() / 2, cy = area.Top + area.Height() / 2;
  // The far edges are the near ones plus the size, so an odd width is not lost to rounding: 5 goes
  // from -2 to +3 around the centre.
  return {cx - w / 2, cy - h / 2, cx - w / 2 + w, cy - h / 2 + h};
}

void TKxImagePreview::PaintBackground() {
  TKxCustomPanel::PaintBackground();
  platform::TCanvas& canvas = Canvas();
  if (Image && Image->GetPartCount() > 0) {
    TKxBitmap* bitmap = Image->GetMainPart().SourceBitmap();
    const TSize size = bitmap ? TSize{bitmap->Width, bitmap->Height} : TSize{};
    const TRect rect = ImageRect(size);
    if (!rect.IsEmpty()) DrawImageInRect(*Image, canvas, rect);
  }
  // The frame number goes over the picture, and the clear brush keeps its text from painting a
  // filled box there.
  canvas.Brush().SetStyle(platform::bsClear);
  canvas.TextOut(kPreviewInset, kPreviewInset, std::to_string(FrameIndex));
}

// =============================================================================================
// TKxImageDialog

TKxImageDialog::TKxImageDialog(platform::TComponent* owner) : TKxCustomDialog(owner) {
  if (TKxTextContainer* caption = GetCaption()) caption->SetText(kImageDialogCaption);
  if (TKxImageContainer* icon = GetIcon()) icon->SetImageAddr("image");
  Header()->MaximizeButton()->SetVisible(true);
  SetBounds(Left(), Top(), 640, 480);
  KeepState = true;

  // The rows must stand in the order of the ia constants, because the actions are stored by row
  // number and later fetched by those constants.
  struct TSpec {
    std::string_view Caption, Category, Image, Hint;
    void (TKxImageDialog::*Run)();
  } const specs[iaCount] = {
      {kSimpleImportCaption, "Импорт"_cp, "image", {}, &TKxImageDialog::SimpleImport},
      {kAdvancedImportCaption, "Импорт"_cp, "image:::::idea", {}, &TKxImageDialog::AdvancedImport},
      {kExportCaption, "Экспорт"_cp, "image:::::place", {}, &TKxImageDialog::Export},
      {kCreateFolderCaption, "Папки"_cp, "folder:::::add", {}, &TKxImageDialog::CreateFolder},
      {kDeleteFolderCaption, "Папки"_cp, "folder:::::delete", {}, &TKxImageDialog::DeleteFolder},
      {kDeleteImageCaption, "Изображения"_cp, "image:::::delete", {}, &TKxImageDialog::DeleteImage},
      {kStatisticsCaption, "Статистика"_cp, "res>help", kStatisticsHint, &TKxImageDialog::ShowStatistics},
  };
  for (int i = 0; i < iaCount; ++i) {
    // Copied out of the table because the table is local to the constructor, while the action's
    // handler runs long after it.
    auto run = specs[i].Run;
    actions_[i] = TKxAction::CreateInCategory(this, specs[i].Category, specs[i].Caption,
                                              specs[i].Hint.empty() ? specs[i].Caption : specs[i].Hint,
                                              specs[i].Image, [this, run](TObject*) { (this->*run)(); });
  }

  TKxLayout* client = ClientLayout();
  SetCurrentLayout(client);
  toolBar_ = AddToolBar(0, 3, 2);
  toolBar_->SetHeightSizing(kSizingContent);
  for (TKxAction* action : actions_) toolBar_->AddActionButton(action);

  SetCurrentLayout(client);
  TKxLayout* body = NewSubLayout(lmRow, 0, 0);
  body->SetHeightSizing(kSizingShare);
  TKxLayout* left = NewSubLayout(lmColumn, 0, 0);
  left->SetWidth(35);
  tree_ = AddTree(false, "", 0);
  tree_->SetHeaderVisible(false);
  tree_->SetStripedRows(true);
  tree_->SetLayoutHeight(60);
  StateControls.push_back(AddSpacer(kSpacerSplitter));
  preview_ = AddControl<TKxImagePreview>();
  preview_->SetLayoutHeight(40);
  // Back to the row, so that the next splitter and the grid stand beside the tree and preview
  // column and not inside it.
  SetCurrentLayout(body);
  StateControls.push_back(AddSpacer(kSpacerSplitter));
  list_ = AddControl<TKxImageList>();
  list_->SetLayoutWidth(65);

  SetButtons(dbOk | dbCancel);
  SetCurrentLayout(LeadingButtonLayout());
  status_ = AddControl<TKxEdit>();
  // The status line only tells: it takes no focus, which stays with the grid.
  status_->SetOptions((status_->Options() | kpoReadOnly) & ~kpoFocusable);
  status_->SetTabStop(false);
  status_->SetLayoutWidth(100);

  // The menus use the same actions as the tool bar, so UpdateActions governs both in one place.
  folderMenu_ = new TKxPopupMenu(this);
  TKxMenuItem::CreateHeader(folderMenu_, kFolderMenuHeader);
  TKxMenuItem::CreateForAction(folderMenu_, actions_[iaCreateFolder]);
  TKxMenuItem::CreateForAction(folderMenu_, actions_[iaDeleteFolder]);
  TKxMenuItem::CreateSeparator(folderMenu_);
  TKxMenuItem::CreateForAction(folderMenu_, actions_[iaSimpleImport]);
  TKxMenuItem::CreateForAction(folderMenu_, actions_[iaImport]);
  TKxMenuItem::CreateForAction(folderMenu_, actions_[iaExport]);
  imageMenu_ = new TKxPopupMenu(this);
  TKxMenuItem::CreateHeader(imageMenu_, kImageMenuHeader);
  TKxMenuItem::CreateForAction(imageMenu_, actions_[iaDeleteImage]);
  // Has no handler of its own: ImageMenuPopup fills it with the current folders each time the menu
  // opens.
  copyMenu_ = TKxMenuItem::CreateWithImageName(imageMenu_, nullptr, kCopyMenuCaption, ":::image::image");
  imageMenu_->OnPopup = [this](TObject*) { ImageMenuPopup(); };

  tree_->OnChange = [this](TObject*) {
    UpdateActions();
    FillList();
  };
  PopupOnRightClick(tree_, folderMenu_);
  PopupOnRightClick(list_, imageMenu_);
  list_->OnSelectionChange = [this](TObject*) { SelectionChanged(); };
  list_->OnChoose = [this] { Choose(); };
  list_->OnDeleteKey = [this] {
    // The Delete key obeys the same enabled state as the button.
    if (actions_[iaDeleteImage]->Enabled()) actions_[iaDeleteImage]->Execute();
  };
  UpdateActions();
}

// The child controls outlive this body, and their callbacks capture the dialog, so they are cut
// off first. The preview holds a plain pointer to the clone owned by the dialog and must let go of
// it too.
TKxImageDialog::~TKxImageDialog() {
  StopAnimation();
  if (list_) {
    list_->OnSelectionChange = nullptr;
    list_->OnChoose = nullptr;
    list_->OnDeleteKey = nullptr;
  }
  if (tree_) tree_->OnChange = nullptr;
  if (preview_) preview_->Image = nullptr;
}

// The first call switches the dialog from every store to the listed ones; with no call RebuildTree
// takes all stores from 1 to StoreCount.
void TKxImageDialog::AddStore(int32_t storeIndex) {
  if (!stores_) stores_.emplace();
  stores_->push_back(storeIndex);
}

TKxImage* TKxImageDialog::GetSelectedImage() {
  TKxImageListItem* item = list_->SelectedItem();
  return item ? item->Image.get() : nullptr;
}

// Only the top node carries the store's index in its Tag, so the walk goes up to it. Indices start
// at 1, and 0 stands for no node.
int32_t TKxImageDialog::NodeStore(TKxCustomTreeItem* node) {
  if (!node) return 0;
  while (node->GetParentItem()) node = node->GetParentItem();
  return static_cast<int32_t>(node->Tag);
}

// Names are collected from the node upwards and joined in reverse. The top node is left out
// because its text is the store's caption: store, "a", "b" gives "a\b", and the store's own node
// gives "".
std::string TKxImageDialog::NodePath(TKxCustomTreeItem* node) {
  std::vector<std::string> names;
  for (; node && node->GetParentItem(); node = node->GetParentItem()) names.push_back(TreeItemText(node));
  std::string path;
  for (auto it = names.rbegin(); it != names.rend(); ++it) path = JoinStorePath(path, *it);
  return path;
}

int32_t TKxImageDialog::CurrentStore() { return NodeStore(tree_->GetSelectedItem()); }

std::string TKxImageDialog::CurrentPath() { return NodePath(tree_->GetSelectedItem()); }

TKxCustomTreeItem* TKxImageDialog::FindNode(int32_t store, std::string_view path) {
  // Depth first over every node.
  std::vector<TKxCustomTreeItem*> pending;
  // Pushed last to first, so that the stack hands the nodes out from top to bottom.
  for (int32_t i = tree_->Items().Count() - 1; i >= 0; --i) pending.push_back(tree_->Items().GetItem(i));
  while (!pending.empty()) {
    TKxCustomTreeItem* node = pending.back();
    pending.pop_back();
    // The store is compared as well, since two stores may hold the same path. An empty path finds
    // the store's own node.
    if (NodeStore(node) == store && NodePath(node) == path) return node;
    for (int32_t i = node->GetCount() - 1; i >= 0; --i) pending.push_back(node->GetChild(i));
  }
  return nullptr;
}

// Each level keeps its own enumeration open while the deeper ones run, so a store must allow
// nested enumerations with separate records. EnumDone pairs with EnumInit on the failing path too.
void TKxImageDialog::AddFolders(TKxCustomTreeItem* node, int32_t store, const std::string& path) {
  TImageCustomStore* images = ImageMan().StoreAt(store);
  if (!images) return;
  TImageItemEnumRec entry;
  images->EnumInit(path, entry);
  try {
    while (images->EnumNext(entry)) {
      if (!entry.IsFolder) continue;
      TKxTreeItem* child = TKxTreeItem::CreateWithText(node, "folder", entry.Name);
      AddFolders(child, store, JoinStorePath(path, entry.Name));
    }
  } catch (...) {
    images->EnumDone(entry);
    throw;
  }
  images->EnumDone(entry);
}

void TKxImageDialog::RebuildTree() {
  tree_->BeginUpdate();
  try {
    // Selection and focus are let go before the nodes they refer to are deleted.
    tree_->ClearSelection();
    tree_->FocusItem(nullptr);
    tree_->Items().Clear();
    std::vector<int32_t> indices;
    if (stores_) indices = *stores_;
    else
      for (int32_t i = 1; i <= ImageMan().StoreCount(); ++i) indices.push_back(i);
    for (int32_t index : indices) {
      // The listed indices come from AddStore unchecked, so one outside the range is passed over
      // here.
      TImageCustomStore* store = index > 0 && index <= ImageMan().StoreCount() ? ImageMan().StoreAt(index) : nullptr;
      if (!store) continue;
      TKxTreeItem* root = TKxTreeItem::CreateWithText(tree_, "folder", store->GetCaption());
      // NodeStore reads this to tell which store any node below belongs to.
      root->Tag = index;
      AddFolders(root, index, "");
    }
    tree_->ExpandAll();
  } catch (...) {
    tree_->EndUpdate();
    throw;
  }
  tree_->EndUpdate();
}

// Shows the images directly in the selected folder, not those of its subfolders. With no node
// selected the grid stays empty.
void TKxImageDialog::FillList() {
  list_->BeginUpdate();
  try {
    list_->Clear();
    const int32_t storeIndex = CurrentStore();
    TImageCustomStore* store = storeIndex > 0 ? ImageMan().StoreAt(storeIndex) : nullptr;
    if (store) {
      const std::string folder = CurrentPath();
      TImageItemEnumRec entry;
      store->EnumInit(folder, entry);
      try {
        while (store->EnumNext(entry)) {
          if (entry.IsFolder) continue;
          auto image = std::make_unique<TKxImage>();
          const std::string path = JoinStorePath(folder, entry.Name);
          TCellPtr cell(store->ReadImage(path));
          // A plain image is tied to its store address, from which AddressOf later takes the store
          // and the name; a resource is loaded from the cell itself.
          switch (GetCellType(cell.get())) {
            case CELL_IMAGE: image->GetMainPart().SetAddress({storeIndex, path}); break;
            case CELL_IMAGE_RESOURCE: image->LoadFromCell(cell.get()); break;
            default: break;  // no picture: an empty thumbnail
          }
          list_->Add(std::move(image), std::make_unique<TIconInfo>(entry.Name, storeIndex));
        }
      } catch (...) {
        store->EnumDone(entry);
        throw;
      }
      store->EnumDone(entry);
    }
  } catch (...) {
    // A failed read still unlocks the grid and brings the preview in line with what was loaded,
    // then passes the error on.
    list_->EndUpdate();
    SelectionChanged();
    throw;
  }
  list_->EndUpdate();
  // Called directly because clearing a grid that had no selection sends no notification, and the
  // preview, status and actions must still be brought up to date.
  SelectionChanged();
}

void TKxImageDialog::FirstShow() {
  // The store indices make the name, so dialogs over different stores differ: stores 1 and 3 give
  // "TKxImageDialog_1_3".
  std::string name = "TKxImageDialog_";
  if (stores_)
    for (size_t i = 0; i < stores_->size(); ++i) name += (i ? "_" : "") + std::to_string((*stores_)[i]);
  SetName(name);
  // A browser has nothing to return, so OK is hidden, which also makes Choose do nothing, and the
  // cancel button is captioned for closing.
  if (!(FormState() & kfsModal)) {
    DialogAction(daOk)->SetVisible(false);
    DialogAction(daOk)->SetEnabled(false);
    DialogAction(daCancel)->SetCaption(std::string(kImageDialogClose));
  }
  // LoadState looks up its saved folder among the tree's nodes, so the tree must be filled before
  // any state is loaded.
  RebuildTree();
  UpdateActions();
  FillList();
  if (!tree_->GetSelectedItem() && tree_->Items().Count() > 0) tree_->SelectItem(tree_->Items().GetItem(0));
  TKxCustomDialog::FirstShow();
  UpdateActions();
  AssignActiveControl(list_);
}

void TKxImageDialog::ShowingChanged() {
  TKxCustomDialog::ShowingChanged();
  if (Showing() && list_) AssignActiveControl(list_);
}

void TKxImageDialog::UpdateActions() {
  const bool node = tree_->GetSelectedItem() != nullptr;
  const bool thumbnail = list_->SelectedItem() != nullptr;
  for (int i : {iaSimpleImport, iaImport, iaExport, iaCreateFolder, iaDeleteFolder}) actions_[i]->SetEnabled(node);
  actions_[iaDeleteImage]->SetEnabled(thumbnail);
  // In a non-modal dialog that has been shown OK is left alone, so it stays disabled as FirstShow
  // set it.
  if (FormState() & kfsModal || !(FormState() & kfsFirstShown)) DialogAction(daOk)->SetEnabled(thumbnail);
}

void TKxImageDialog::SelectionChanged() {
  TKxImageListItem* item = list_->SelectedItem();
  // A clone, because the animation changes the frame of the image it plays and must not touch the
  // thumbnail in the grid.
  previewImage_ = item ? item->Image->Clone() : nullptr;
  // Has to follow at once: the assignment above freed the previous clone, to which the preview was
  // still pointing.
  preview_->Image = previewImage_.get();
  frameIndex_ = 0;
  frameStep_ = 1;
  preview_->FrameIndex = 0;
  StopAnimation();
  std::string status;
  if (item) {
    const TKxBitmap* bitmap =
        previewImage_->GetPartCount() > 0 ? previewImage_->GetMainPart().SourceBitmap() : nullptr;
    if (bitmap && bitmap->FrameCount >= 2) {
      const bool timed = bitmap->Speed > 0 && bitmap->Mode != kAnimStill;
      // Speed counts frames per second: 25 gives 40 ms, and a speed above 1000 is held at 1 ms. An
      // image with several frames but no usable speed steps once a second.
      StartAnimation(timed ? static_cast<uint32_t>(std::max(1, 1000 / bitmap->Speed)) : 1000);
    }
    TImageCustomStore* store = ImageMan().StoreAt(item->Info->StoreIndex);
    status = Format(kStatusFormat, {store ? store->Prefix : std::string(), item->Info->Name,
                                    bitmap ? bitmap->Width : 0, bitmap ? bitmap->Height : 0});
  }
  status_->Text().SetText(status);
  preview_->Invalidate();
  UpdateActions();
}

// Stops any earlier timer first, so no more than one runs for the dialog.
void TKxImageDialog::StartAnimation(uint32_t intervalMs) {
  StopAnimation();
  if (!platform::Application) return;
  timerInterval_ = intervalMs;
  timer_ = platform::Application->AddTimer(intervalMs, [this] { AnimationTick(); });
}

// May be called at any time, since a timer_ of 0 means that none is running.
void TKxImageDialog::StopAnimation() {
  if (timer_ && platform::Application) platform::Application->RemoveTimer(timer_);
  timer_ = 0;
  timerInterval_ = 0;
}

void TKxImageDialog::AnimationTick() {
  if (!previewImage_ || previewImage_->GetPartCount() == 0) return;
  TImagePart& part = previewImage_->GetMainPart();
  const TKxBitmap* bitmap = part.SourceBitmap();
  if (!bitmap) return;
  const int32_t count = std::max(1, bitmap->FrameCount);
  // The step turns round at both ends: with 4 frames the order is 0, 1, 2, 3, 2, 1, 0, 1, and
  // neither end is shown twice. The other modes wrap from the last frame to 0.
  if (bitmap->Mode == kAnimBackAndForth) {
    frameIndex_ += frameStep_;
    if (frameIndex_ > 0 && frameIndex_ >= count - 1) {
      frameIndex_ = count - 1;
      frameStep_ = -frameStep_;
    } else if (frameIndex_ <= 0) {
      frameIndex_ = 0;
      frameStep_ = -frameStep_;
    }
  } else {
    frameIndex_ = (frameIndex_ + 1) % count;
  }
  part.SetFrame(frameIndex_);
  preview_->FrameIndex = frameIndex_;
  preview_->Invalidate();
}

void TKxImageDialog::Choose() {
  TKxAction* ok = DialogAction(daOk);
  if (ok->Visible() && ok->Enabled()) ok->Execute();
}

// Only an image of exactly one part that carries no cell of its own has a store address; anything
// else raises an error. Export, DeleteImage and CopyImageTo depend on this.
TKxImageAddress TKxImageDialog::AddressOf(TKxImageListItem& item) {
  if (item.Image->GetPartCount() != 1 || item.Image->GetPart(0).Source().HasCell())
    RaiseKxError(kCompositeNoAddress);
  const TKxImageSource source = item.Image->GetPart(0).GetSource();
  return {source.StoreIndex, source.Name};
}

void TKxImageDialog::SimpleImport() {
  std::vector<std::string> files;
  if (PictureFilesHook()) {
    if (!PictureFilesHook()(files)) return;
  } else {
    TFileDialogOptions options;
    options.Title = std::string(kImportPictureTitle);
    options.Filter = std::string(kSimpleImportFilter);
    options.FileMustExist = true;
    options.MultipleSelection = true;
    if (!ExecuteFileDialog(options, files)) return;
  }
  const int32_t storeIndex = CurrentStore();
  TImageCustomStore* store = ImageMan().StoreAt(storeIndex);
  if (!store) return;
  const std::string folder = CurrentPath();
  TKxProgressDialog* progress = TKxProgressDialog::CreateShown(kWaitCaption);
  progress->SetTotal(static_cast<int32_t>(files.size()));
  std::string skipped;
  for (size_t i = 0; i < files.size(); ++i) {
    progress->SetDone(static_cast<int32_t>(i));
    try {
      TCellPtr cell(TKxImageImport::LoadImageCell(files[i]));
      // The file's name without its extension becomes the image name: "plus.png" imported into
      // folder "a" is written as "a\plus".
      store->WriteImage(cell.get(), JoinStorePath(folder, ExtractFileNameNoExt(files[i])));
    } catch (const std::exception& e) {
      // A file that does not import is skipped and the others go on; the user is told which after the loop,
      // so that no one believes a skipped file imported.
      TSysLog::WriteTo("KxImageDialog", Format("%s: %s", {files[i], std::string(e.what())}));
      skipped += Format("\r%s: %s", {ExtractFileName(files[i]), std::string(e.what())});
    }
  }
  progress->Free();
  // The grid is refilled before the error about skipped files is raised, so the images that did
  // import are already in view.
  FillList();
  if (!skipped.empty()) RaiseKxError(std::string(kImportSkippedFiles) + skipped);
}

void TKxImageDialog::AdvancedImport() {
  const int32_t storeIndex = CurrentStore();
  TImageCustomStore* store = ImageMan().StoreAt(storeIndex);
  if (!store) return;
  auto* dialog = new TKxImageImportDialog(nullptr);
  try {
    dialog->SetParent(Parent());
    dialog->SetPlacementAnchor(actions_[iaImport]);
    // The cell and name are read from the import dialog, so the write has to happen before the
    // dialog is freed.
    if (dialog->Execute() && dialog->ResultCell())
      store->WriteImage(dialog->ResultCell(), JoinStorePath(CurrentPath(), dialog->ResultName()));
  } catch (...) {
    dialog->Free();
    throw;
  }
  dialog->Free();
  FillList();
}

void TKxImageDialog::Export() {
  std::string folder;
  if (ExportFolderHook()) {
    if (!ExportFolderHook()(folder)) return;
  } else {
    auto* picker = new TFolderPickDialog(nullptr);
    try {
      picker->SetParent(platform::Application && platform::Application->MainForm()
                            ? static_cast<platform::TWinControl*>(platform::Application->MainForm())
                            : Parent());
      picker->SetTitle(kExportFolderTitle);
      const bool chosen = picker->Execute();
      // Copied before the picker that holds it is freed.
      folder = picker->Chosen;
      picker->Free();
      if (!chosen || folder.empty()) return;
    } catch (...) {
      picker->Free();
      throw;
    }
  }
  // Writes every image in the grid, not just the selected one. The folder part of the store name
  // is dropped: "a\plus" exported to "C:\out" becomes "C:\out\plus.kxi".
  for (int32_t i = 0; i < list_->Count(); ++i) {
    const TKxImageAddress address = AddressOf(list_->Item(i));
    TImageCustomStore* store = ImageMan().StoreAt(address.StoreIndex);
    if (!store) continue;
    TCellPtr cell(store->ReadImage(address.Name));
    SaveCellToFile(cell.get(), Format("%s\\%s.kxi", {folder, ExtractFileNameNoExt(address.Name)}));
  }
}

void TKxImageDialog::CreateFolder() {
  TKxCustomTreeItem* node = tree_->GetSelectedItem();
  TImageCustomStore* store = ImageMan().StoreAt(CurrentStore());
  if (!node || !store) return;
  std::string name;
  if (!ShowInputDialog(kFolderNameCaption, "", name, actions_[iaCreateFolder], 0)) return;
  // The store comes first: if it raises an error, no node appears for a folder that does not
  // exist.
  store->CreateFolder(JoinStorePath(CurrentPath(), name));
  TKxTreeItem* child = TKxTreeItem::CreateWithText(node, "folder", name);
  node->SetExpanded(true);
  tree_->SelectItem(child);
}

void TKxImageDialog::DeleteFolder() {
  TKxCustomTreeItem* node = tree_->GetSelectedItem();
  if (!node) return;
  // The store's own node stands for the whole store: never cleared from here.
  if (!node->GetParentItem()) RaiseKxError(kStoreRootNotDeleted);
  // Both are taken before the selection is cleared, while the node is at hand and still in the
  // tree.
  const int32_t storeIndex = NodeStore(node);
  const std::string path = NodePath(node);
  tree_->ClearSelection();
  TImageCustomStore* store = ImageMan().StoreAt(storeIndex);
  if (!store) return;
  store->DeleteFolder(path);
  // Only after the store has deleted the folder, so an error there leaves the node in place.
  delete node;
}

void TKxImageDialog::DeleteImage() {
  TKxImageListItem* item = list_->SelectedItem();
  if (!item) return;
  const TKxImageAddress address = AddressOf(*item);
  TImageCustomStore* store = ImageMan().StoreAt(address.StoreIndex);
  if (!store) return;
  // The thumbnail goes only once the store has deleted the image: a refused delete keeps it in view.
  store->DeleteImage(address.Name);
  // Deletes the item itself, so it must not be used afterwards. The neighbour is then selected,
  // and Delete can be pressed again.
  list_->RemoveItem(list_->Selected());
}

void TKxImageDialog::CopyImageTo(TKxCustomTreeItem* node) {
  TKxImageListItem* item = list_->SelectedItem();
  if (!item || !node) return;
  const std::string name = StoreFileName(AddressOf(*item).Name);
  TImageCustomStore* from = ImageMan().StoreAt(CurrentStore());
  TImageCustomStore* to = ImageMan().StoreAt(NodeStore(node));
  if (!from || !to) return;
  // The picture is read again from the store rather than taken from the thumbnail, and keeps its
  // last name: "a\plus" copied to folder "b\c" becomes "b\c\plus".
  TCellPtr cell(from->ReadImage(JoinStorePath(CurrentPath(), name)));
  to->WriteImage(cell.get(), JoinStorePath(NodePath(node), name));
}

// A node's entry only opens a submenu, so each submenu starts with an item that copies to that
// very node, followed by its subfolders. The handlers keep plain node pointers, which is why the
// menu is rebuilt at every popup.
void TKxImageDialog::AddCopyTargets(TKxMenuItem* menu, TKxCustomTreeItem* node) {
  TKxMenuItem::CreateWithImageName(menu, [this, node](TObject*) { CopyImageTo(node); }, kCopyHereCaption, "ok");
  for (int32_t i = 0; i < node->GetCount(); ++i) {
    TKxCustomTreeItem* child = node->GetChild(i);
    AddCopyTargets(TKxMenuItem::CreateWithImageName(menu, nullptr, TreeItemText(child), "folder"), child);
  }
}

void TKxImageDialog::ImageMenuPopup() {
  // Each old entry is detached before it is deleted, going from the last one back.
  while (copyMenu_->Count() > 0) {
    platform::TMenuItem* old = copyMenu_->Items(copyMenu_->Count() - 1);
    copyMenu_->Remove(old);
    delete old;
  }
  const bool selected = list_->SelectedItem() != nullptr;
  copyMenu_->SetEnabled(selected);
  if (!selected) return;
  for (int32_t i = 0; i < tree_->Items().Count(); ++i) {
    TKxCustomTreeItem* store = tree_->Items().GetItem(i);
    AddCopyTargets(TKxMenuItem::CreateWithImageName(copyMenu_, nullptr, TreeItemText(store), "folder"), store);
  }
}

void TKxImageDialog::ShowStatistics() {
  platform::TWinControl* main =
      platform::Application ? static_cast<platform::TWinControl*>(platform::Application->MainForm()) : nullptr;
  // Owned by the main form when there is one and not by this dialog, so closing the dialog does
  // not take the statistics window with it.
  auto* window = new TKxImageStateDialog(main);
  window->SetParent(main ? main : Parent());
  window->SetPlacementAnchor(actions_[iaStatistics]);
  window->Show();
}

void TKxImageDialog::SaveState(TConfigStore& store) {
  TKxCustomDialog::SaveState(store);
  if (!KeepState) return;
  // The store is saved by its index, so the saved place is right only while the stores keep their
  // order. With no node selected this writes 0, which LoadState takes as nothing to restore.
  store.WriteValue("Store", MakeIntCell(CurrentStore()));
  store.WriteValue("Path", MakeStrCell(CurrentPath()));
  store.WriteValue("Image", MakeIntCell(list_->Selected()));
}

void TKxImageDialog::LoadState(TConfigStore& store) {
  TKxCustomDialog::LoadState(store);
  if (!KeepState) return;
  // Each value is taken before the next is read: the store keeps only the cell read last.
  const TCell* storeCell = store.ReadValue("Store");
  if (!storeCell) return;
  const int32_t storeIndex = ReadIntCell(storeCell);
  const TCell* pathCell = store.ReadValue("Path");
  if (!pathCell || storeIndex == 0) return;
  const std::string path = ReadStrCell(pathCell);
  const TCell* imageCell = store.ReadValue("Image");
  // Without a saved image the first thumbnail is taken.
  const int32_t image = imageCell ? ReadIntCell(imageCell) : 0;
  // If the saved folder no longer exists the selection is cleared, and the grid is then filled
  // with nothing.
  TKxCustomTreeItem* node = FindNode(storeIndex, path);
  if (node) tree_->SelectItem(node);
  else tree_->ClearSelection();
  FillList();
  // Must come after FillList, which clears the selection. An index beyond the images now present
  // selects none.
  list_->SetSelected(image);
}

// =============================================================================================
// Statistics

TCacheInfoPanel::TCacheInfoPanel(platform::TComponent* owner, std::string_view caption, TFigures figures)
    : TKxGroupBox(owner), figures_(std::move(figures)) {
  Caption().SetText(caption);
  PushLayout();
  NewLayout(this, lmColumn, 10, 6);
  objects_ = AddEdit(kCacheObjectsCaption, ckLeft);
  open_ = AddEdit(kCacheOpenCaption, ckLeft);
  memory_ = AddEdit(kCacheMemoryCaption, ckLeft);
  for (TKxEdit* edit : {objects_, open_, memory_}) edit->SetOptions(edit->Options() | kpoReadOnly);
  PopLayout();
  // Comes last, because it writes to the three edits created above.
  Refresh();
}

// A figure with no function behind it is shown as 0.
void TCacheInfoPanel::Refresh() {
  objects_->SetTextSilently(std::to_string(figures_.Objects ? figures_.Objects() : 0));
  open_->SetTextSilently(std::to_string(figures_.Open ? figures_.Open() : 0));
  memory_->SetTextSilently(std::to_string(figures_.Memory ? figures_.Memory() : 0));
}

TKxImageStateDialog::TKxImageStateDialog(platform::TComponent* owner) : TKxForm(owner) {
  if (TKxTextContainer* caption = GetCaption()) caption->SetText(kImageStateCaption);
  if (TKxImageContainer* icon = GetIcon()) icon->SetImageAddr("res>help");
  SetOptions(Options() | kpoUserMoveSize);
  PushLayout();
  TKxLayout* column = NewLayout(this, lmColumn, 10, 10);
  TKxLayout* row = NewSubLayout(lmRow, 0, 10);
  row->SetHeightSizing(kSizingContent);
  // The panels' functions keep references to these caches and call them at every refresh, so the
  // caches must outlive this window.
  TImageSourceCache& sources = ImageMan().Sources().Cache();
  TModifyCache& modified = ImageMan().Modified().Cache();
  source_ = new TCacheInfoPanel(this, kSourceCacheCaption,
                                {[&sources] { return int64_t{sources.ObjectCount()}; },
                                 [&sources] { return sources.ReferenceSum(); },
                                 [&sources] { return sources.TotalSize(); }});
  row->AddItem(source_);
  modify_ = new TCacheInfoPanel(this, kModifyCacheCaption,
                                {[&modified] { return int64_t{modified.ObjectCount()}; },
                                 [&modified] { return modified.ReferenceSum(); },
                                 [&modified] { return modified.TotalSize(); }});
  row->AddItem(modify_);
  SetCurrentLayout(column);
  openNow_ = AddEdit(kOpenNowCaption, ckLeft);
  openNow_->SetOptions(openNow_->Options() | kpoReadOnly);
  PopLayout();
  SetBounds(Left(), Top(), 460, 200);
  Refresh();
  // The figures are read again once a second while the window exists; without an application
  // object they keep their first values.
  if (platform::Application) timer_ = platform::Application->AddTimer(1000, [this] { Refresh(); });
}

// The timer's function captures this window, so it has to be removed before the window is gone.
TKxImageStateDialog::~TKxImageStateDialog() {
  if (timer_ && platform::Application) platform::Application->RemoveTimer(timer_);
}

void TKxImageStateDialog::Refresh() {
  source_->Refresh();
  modify_->Refresh();
  openNow_->SetTextSilently(std::to_string(ImageMan().LiveImages()));
}

}  // namespace kx
