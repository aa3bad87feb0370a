// The property grid: its groups, its rows and the rebuild for a new selection.
#include "designer/kx_prop_editor.h"

#include <algorithm>
#include <memory>

#include "controls/button.h"
#include "controls/image_panel.h"
#include "controls/kx_spacer.h"
#include "controls/layout.h"
#include "controls/scroll_box.h"
#include "foundation/utilities.h"
#include "platform/collation.h"
#include "foundation/errors.h"
#include "platform/ui/graphics.h"
#include "platform/ui/update_lock.h"
#include "scenario/scenario_entity.h"

namespace kx::props {

using namespace platform;

namespace {

constexpr int32_t kHeaderHeight = 16;
constexpr int32_t kGapHeight = 4;
constexpr int32_t kNamesIndent = 4;
constexpr int32_t kTreeStatusExpanded = 1, kTreeStatusCollapsed = 0;
constexpr TKxImageStyle kNameImageStyle = 9;

// The column comes back with its update still open, so the caller adds its items and then calls
// EndUpdate.
TKxLayout* NewColumn(TKxCustomPanel* owner) {
  TKxLayout* column = TKxLayout::CreateIn(owner, true, lmColumn);
  column->SetMargin(0);
  column->SetSpacing(0);
  return column;
}

std::unique_ptr<TFont> BoldFont(int points) {
  auto font = std::make_unique<TFont>();
  // With 0 points the font keeps its default size and only becomes bold.
  if (points > 0) font->SetSize(points);
  font->SetStyle(fsBold);
  return font;
}

// A label's own font (a bold caption) takes a scale as the control's font does.
void ScaleOwnFont(TKxCustomImagePanel& label, int num, int den) {
  if (TFont* font = label.Text().OwnsFont() ? label.Text().Font() : nullptr)
    font->SetPixelsPerInch(ScaleSize(font->PixelsPerInch(), num, den));
}

// The path split at "\"; empty segments (a doubled or a trailing separator) name no group.
std::vector<std::string_view> SplitPath(std::string_view path) {
  std::vector<std::string_view> segments;
  size_t start = 0;
  // The bound includes path.size() so that the last round ends cleanly after a trailing separator.
  // For "A\\B\" the rounds find A at 0, nothing at 2, B at 3 and nothing at 5, giving A and B. The
  // segments are views into the path and must not outlive it.
  while (start <= path.size()) {
    size_t end = path.find('\\', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) segments.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return segments;
}

// Looks at the direct items only and skips rows. A group with a hidden header still keeps its
// caption, so the search works in the editors column too.
TCategoryCtl* FindGroupIn(TKxLayout& layout, std::string_view caption) {
  for (int i = 0; i < layout.GetCount(); ++i)
    if (auto* group = dynamic_cast<TCategoryCtl*>(layout.GetItem(i).Panel); group && group->Caption() == caption)
      return group;
  return nullptr;
}

void BottomLine(TKxCustomPanel& cell) {
  cell.SetFrame(fsSolid);
  cell.SetFrameWidth(1);
  cell.SetSides(fsBottom);
  // The line's colour is worked out once, from the cell's colour at the time of the call; a later
  // change of colour does not carry over to it.
  cell.SetFrameColor1(ShiftColor(ColorToRGB(cell.Color()), -30));
}

}  // namespace

// The colour depends on nothing but the segment's text, so a group has the same colour in both
// columns and at any depth.
TColor CategoryColor(std::string_view segment) {
  const uint32_t hash = ComputeBufferChecksum(segment);
  // Unsigned arithmetic wraps, and the cast keeps the low byte. A checksum ending in byte 0 gives
  // 0 - 500, whose low byte is 12; byte 1 gives 734, whose low byte is 222. As 1234 is even, bytes
  // 128 apart give the same hue.
  const auto hue = static_cast<uint8_t>((hash & 0xFFu) * 1234u - 500u);
  return HLSToColor(hue, 220, 255);
}

// =============================================================================================
// TCategoryCtl

TCategoryCtl::TCategoryCtl(TComponent* owner) : TKxCustomPanel(owner) {
  // Built while the panel is still its own client container (content_ is null until then).
  TKxLayout* column = NewColumn(this);
  header_ = new TKxButton(this);
  header_->SetParent(this);
  header_->SetHeightSizing(kSizingFixed);
  header_->SetHeight(kHeaderHeight);
  header_->Text().SetOwnedFont(BoldFont(8));
  header_->Text().SetTextStyle(tsVertAlignCenter | tsHorizAlignLeft | tsEllipsis);
  header_->SetFrameWidth(0);
  header_->SetSides(0);
  header_->OnClick = [this](TObject*) { SetExpanded(!GetExpanded()); };
  column->AddItem(header_);
  header_->SetLayoutHeight(kHeaderHeight);

  TKxLayout* row = TKxLayout::CreateIn(column, false, lmRow);
  row->SetMargin(0);
  row->SetSpacing(0);
  row->SetHeightSizing(kSizingContent);
  indent_ = TKxLayout::CreateIn(row, false, lmColumn);
  indent_->SetMargin(0);
  indent_->SetWidthSizing(kSizingFixed);
  indent_->SetWidth(0);
  content_ = new TKxPanel(this);
  content_->SetParent(this);
  content_->SetColor(clWhite);
  content_->SetFrameWidth(0);
  content_->SetHeightSizing(kSizingContent);
  // The content needs a layout of its own, as ContentLayout hands it out for rows and subgroups.
  // It is still empty, so the update NewColumn opened is closed at once.
  NewColumn(content_)->EndUpdate();
  row->AddItem(content_);

  gap_ = TKxLayout::CreateIn(column, false, lmNone);
  gap_->SetHeightSizing(kSizingFixed);
  gap_->SetHeight(kGapHeight);

  SetFrame(fsSolid);
  SetFrameWidth(1);
  SetFrameColor1(kGridLineColor);
  SetSides(fsLeft | fsBottom);
  SetHeightSizing(kSizingContent);
  column->EndUpdate();
  UpdateHeader();
}

TWinControl* TCategoryCtl::GetClientContainer() {
  return content_ ? static_cast<TWinControl*>(content_) : static_cast<TWinControl*>(this);
}

TKxLayout* TCategoryCtl::ContentLayout() const { return content_->OwnLayout(); }

void TCategoryCtl::ChangeScale(int num, int den) {
  ScaleOwnFont(*header_, num, den);
  TKxCustomPanel::ChangeScale(num, den);
}

void TCategoryCtl::SetCaption(std::string_view caption) {
  caption_.assign(caption);
  UpdateHeader();
}

void TCategoryCtl::SetShowHeader(bool show) {
  showHeader_ = show;
  UpdateHeader();
}

void TCategoryCtl::SetGroupColor(TColor color) {
  color_ = color;
  SetColor(color);
  header_->SetColor(color);
}

void TCategoryCtl::SetIndent(int32_t width) { indent_->SetWidth(width); }

int32_t TCategoryCtl::Indent() const { return indent_->GetWidth(); }

// The visibility of the content is the expanded state itself, with no separate flag. Hiding the
// content for another reason would therefore count as collapsing the group; an empty group is
// hidden as a whole instead.
bool TCategoryCtl::GetExpanded() const { return content_->Visible(); }

void TCategoryCtl::SetExpanded(bool expanded) {
  // Setting the present state again fires no event, so handlers hear of real changes only.
  if (expanded == GetExpanded()) return;
  content_->SetVisible(expanded);
  gap_->SetVisible(expanded);
  // Comes after the visibility change, because the picture's frame is chosen from GetExpanded. The
  // event follows last, when the group is in its new state throughout.
  UpdateHeader();
  if (OnExpandedChanged) OnExpandedChanged(*this);
}

void TCategoryCtl::UpdateHeader() {
  if (showHeader_) {
    header_->Text().SetText(caption_);
    header_->Image().SetImageAddr("tree_status");
    header_->Image().SetFrameIndex(GetExpanded() ? kTreeStatusExpanded : kTreeStatusCollapsed);
  } else {
    // Only the text and picture go; the header button keeps its height, so groups in the editors
    // column stay level with their twins in the names column.
    header_->Text().SetText("");
    header_->Image().Clear();
  }
}

// =============================================================================================
// TPropRecord

TPropRecord::~TPropRecord() {
  delete NameCell;
  // With an editor, EditorCell is the control the editor supplied, and deleting it here as well
  // would free it twice. Only a placeholder cell belongs to the record directly.
  if (Editor) delete Editor;
  else delete EditorCell;
}

// =============================================================================================
// TPropEditorPanelCustom

void TPropEditorPanelCustom::ChangeScale(int num, int den) {
  ScaleOwnFont(*headerLabel_, num, den);
  TKxPropPanelCustom::ChangeScale(num, den);
  // Remembers the scale reached so far, for controls made later. After a scaling by 3/2 it stands
  // at one and a half times the default, and TakeGridScale brings each new control up to that.
  scalePpi_ = ScaleSize(scalePpi_, num, den);
}

void TPropEditorPanelCustom::TakeGridScale(TControl& control) const {
  // The control must still be at the default scale, and the call must be made once for it: a
  // second call would scale it twice.
  control.ScaleBy(scalePpi_, kDefaultPixelsPerInch);
}

TPropEditorPanelCustom::TPropEditorPanelCustom(TComponent* owner) : TKxPropPanelCustom(owner) {
  Caption = std::string(kGridCaption);
  ImageAddr = std::string(kGridImage);
  changeSignal_ = new TSignal(this);
  connections_ = TSignalConnections::CreateFor(this);

  TKxLayout* column = NewColumn(this);
  headerLabel_ = new TKxLabel(this);
  headerLabel_->SetParent(this);
  headerLabel_->Text().SetOwnedFont(BoldFont(0));
  headerLabel_->Text().SetBorders({4, 4, 4, 4});
  headerLabel_->SetHeightSizing(kSizingContent);
  headerLabel_->SetFrameWidth(0);
  headerLabel_->SetOptions(headerLabel_->Options() | kpoFullRepaintOnResize);  // centred: drawn anew when resized
  column->AddItem(headerLabel_);

  scrollBox_ = new TKxScrollBox(this);
  scrollBox_->SetParent(this);
  scrollBox_->SetFrame(fsSolid);
  scrollBox_->SetFrameWidth(1);
  scrollBox_->SetFrameColor1(kGridLineColor);
  scrollBox_->SetSides(fsTop);
  column->AddItem(scrollBox_);

  TKxScrollBoxPanel& inner = scrollBox_->Inner();
  inner.SetWidthSizing(kSizingShare);
  inner.SetHeightSizing(kSizingContent);
  TKxLayout* row = TKxLayout::CreateIn(&inner, true, lmRow);
  row->SetMargin(0);
  row->SetSpacing(0);
  names_ = TKxLayout::CreateIn(row, false, lmColumn);
  names_->SetMargin(0);
  names_->SetSpacing(0);
  splitter_ = new TKxSpacer(&inner);
  splitter_->SetKind(kSpacerSplitter);
  splitter_->SetParent(&inner);
  row->AddItem(splitter_);
  editors_ = TKxLayout::CreateIn(row, false, lmColumn);
  editors_->SetMargin(0);
  editors_->SetSpacing(0);
  row->EndUpdate();
  column->EndUpdate();
  StateControls.push_back(splitter_);
  UpdateHeaderText();
}

TPropEditorPanelCustom::~TPropEditorPanelCustom() {
  // The order matters. The connections go first, so that no copy can signal a panel being taken
  // down, and the rows go before the copies, because rows and their editors refer to them.
  delete connections_;
  connections_ = nullptr;
  for (TPropRecord* row : rows_) delete row;
  rows_.clear();
  delete copies_;
  copies_ = nullptr;
  delete privateMan_;
  privateMan_ = nullptr;
}

TPropMan& TPropEditorPanelCustom::PrivateMan() {
  // Made at the first request, so a panel that registers no adapter class of its own has no
  // private manager from here.
  if (!privateMan_) privateMan_ = new TPropMan();
  return *privateMan_;
}

void TPropEditorPanelCustom::RegisterAdapterClass(const TClassInfo& cls) { PrivateMan().RegisterAdapterClass(cls); }

void TPropEditorPanelCustom::SetHeaderVisible(bool visible) { headerLabel_->SetVisible(visible); }

std::string TPropEditorPanelCustom::GetKindCaption(TObject* component) {
  // An entity without a caption of its own answers its class name, which is no text for the user.
  if (auto* entity = dynamic_cast<TScenarioEntity*>(component))
    if (std::string caption = entity->GetCaptionText(); !caption.empty() && caption != entity->ClassName())
      return caption;
  return std::string(kGridOneSelected);
}

TPropRecord* TPropEditorPanelCustom::FindRow(std::string_view id) const {
  // The list also holds the hidden rows of earlier selections, so the row found need not be on
  // show.
  for (TPropRecord* row : rows_)
    if (row->Prop && row->Prop->Id == id) return row;
  return nullptr;
}

void TPropEditorPanelCustom::PropValueChanged(TComPropCustom& copy) { changeSignal_->Send(&copy, nullptr, nullptr); }

void TPropEditorPanelCustom::CopyChanged(TComponent* sender, void*) {
  if (auto* copy = dynamic_cast<TComPropCustom*>(sender)) PropValueChanged(*copy);
}

void TPropEditorPanelCustom::ReloadCopies() {
  TPropList* common = selection_ ? selection_->CommonProps() : nullptr;
  if (!common || !copies_) return;
  for (int32_t i = 0; i < common->GetCount(); ++i) {
    TComPropCustom* prop = PropAt(*common, i);
    TComPropCustom* copy = FindProp(*copies_, prop->Id);
    if (!copy) continue;
    // The copy's signal is locked while it takes the property's value. Otherwise loading would
    // look like an edit: CopyChanged would pass it to PropValueChanged, which in the simple panel
    // writes to the selection and reloads again. The lock is taken off on the error path too.
    copy->OnChange->Lock();
    try {
      copy->AssignAndNotify(*prop);
    } catch (...) {
      copy->OnChange->Unlock(1);
      throw;
    }
    copy->OnChange->Unlock(1);
  }
}

void TPropEditorPanelCustom::EnsurePropCopies() {
  if (!copies_) copies_ = new TPropList();
  TPropList* common = selection_ ? selection_->CommonProps() : nullptr;
  if (!common) return;
  for (int32_t i = 0; i < common->GetCount(); ++i) {
    TComPropCustom* prop = PropAt(*common, i);
    // A copy is made once for each id and then kept through later selections. RebuildRows relies
    // on this, as it recognises an existing row by the address of its copy.
    if (FindProp(*copies_, prop->Id)) continue;
    TComPropCustom* copy = TComPropCustom::CreateCopy(*prop);
    AddProp(*copies_, copy);
    // Connected after the copy has been made, so making it reports no change.
    connections_->Connect(copy->OnChange, SignalMethod<&TPropEditorPanelCustom::CopyChanged>(this));
  }
}

void TPropEditorPanelCustom::UpdateHeaderText() {
  const size_t count = selection_ ? selection_->Components().size() : 0;
  std::string text;
  if (count == 0) {
    text = kGridNothingSelected;
  } else if (count > 1) {
    text = kGridManySelected;
    // The text for several components must contain "%d"; without it, find returns npos and replace
    // throws std::out_of_range.
    text.replace(text.find("%d"), 2, std::to_string(count));
  } else {
    text = GetKindCaption(selection_->Components().front());
  }
  headerLabel_->Text().SetText(text);
}

void TPropEditorPanelCustom::HoldLayout(TKxLayout* layout) {
  // A layout already in an update is passed over, so each one in the list was begun here exactly
  // once and ReleaseLayouts can end it exactly once.
  if (!layout || layout->IsUpdating()) return;
  layout->BeginUpdate();
  heldLayouts_.push_back(layout);
}

void TPropEditorPanelCustom::HoldPanelLayouts(TKxCustomPanel& panel) {
  // The panel's layout is held before those of its children, which gives the list the
  // outer-to-inner order that ReleaseLayouts needs.
  HoldLayout(panel.OwnLayout());
  for (int i = 0; i < panel.ControlCount(); ++i)
    if (TKxCustomPanel* child = AsPanel(panel.Controls(i))) HoldPanelLayouts(*child);
}

void TPropEditorPanelCustom::ReleaseLayouts() {
  // The outer layouts first, so that the inner ones arrange once in their final rectangles.
  std::vector<TKxLayout*> held;
  // Swapped out first, so the member list is already empty if an EndUpdate throws or leads to
  // another hold.
  held.swap(heldLayouts_);
  for (TKxLayout* layout : held) layout->EndUpdate();
}

void TPropEditorPanelCustom::LoadValues() {
  TKxPropPanelCustom::LoadValues();
  // The window shows the grid once, rebuilt; the hold goes whatever happens.
  platform::TWindowUpdateLock hold(this);
  LockPaint(true, false);
  // Tells FindCategoryPath to hold the layouts of the groups it makes during this rebuild.
  rebuilding_ = true;
  try {
    HoldPanelLayouts(*this);
    // The copies must exist before ReloadCopies can fill them and before RebuildRows can look them
    // up.
    EnsurePropCopies();
    ReloadCopies();
    UpdateHeaderText();
    RebuildRows();
    HideEmptyCategories(*names_);
    HideEmptyCategories(*editors_);
    // Only the names column is sorted here; SortRows moves the matching cells and groups of the
    // editors column along with it.
    SortRows(*names_);
  } catch (...) {
    rebuilding_ = false;
    ReleaseLayouts();
    LockPaint(false, true);
    hold.Release();
    throw;
  }
  rebuilding_ = false;
  // The layouts arrange while painting is still locked, and the window is let go last, so
  // intermediate positions are not shown. The error path above undoes things in the same order.
  ReleaseLayouts();
  LockPaint(false, true);
  hold.Release();
}

void TPropEditorPanelCustom::RebuildRows() {
  std::vector<TPropRecord*> old;
  old.swap(rows_);
  // rows_ is the new list from here on; every row ends in it whatever happens, so none is lost.
  try {
    TPropList* common = selection_ ? selection_->CommonProps() : nullptr;
    for (int32_t i = 0; common && i < common->GetCount(); ++i) {
      TComPropCustom* copy = FindProp(*copies_, PropAt(*common, i)->Id);
      if (!copy) continue;
      // Rows are matched by the address of the copy, which stays the same for an id from one
      // selection to the next.
      auto found = std::find_if(old.begin(), old.end(), [copy](TPropRecord* r) { return r->Prop == copy; });
      if (found != old.end()) {
        TPropRecord* row = *found;
        // Taken out of the old list at once, so that neither the error path nor the loop that
        // hides leftovers adds the row a second time.
        old.erase(found);
        rows_.push_back(row);
        row->NameCell->SetVisible(true);
        row->EditorCell->SetVisible(true);
      } else {
        MakeRow(*copy);
      }
    }
  } catch (...) {
    for (TPropRecord* row : old) rows_.push_back(row);
    throw;
  }
  // Rows the new selection does not use are hidden, not freed. When their property is common
  // again, the loop above shows the same cells and editor instead of making new ones.
  for (TPropRecord* row : old) {
    row->NameCell->SetVisible(false);
    row->EditorCell->SetVisible(false);
    rows_.push_back(row);
  }
}

TPropRecord* TPropEditorPanelCustom::MakeRow(TComPropCustom& copy) {
  // A row that fails half-built is freed with what it made; the groups made for it stay (hidden when
  // they stay empty).
  auto owned = std::make_unique<TPropRecord>();
  TPropRecord* row = owned.get();
  row->Prop = &copy;

  TKxCustomPanel* editorsContent = FindCategoryPath(false, copy.Category);
  row->Editor = copy.NewListEditor();
  int32_t height = kGridRowHeight;
  if (row->Editor) {
    ++made_.Editors;
    TKxCustomPanel* control = AsPanel(row->Editor->GetControl());
    // The record already holds the editor at this point, so leaving by the error frees it.
    if (!control) RaiseKxError("Редактор свойства не является панелью"_cp);
    row->EditorCell = control;
    control->SetParent(editorsContent);
    TakeGridScale(*control);
    control->SetHeightSizing(kSizingFixed);
    // Read after scaling, so the name cell can take the very same height: a control 20 high in a
    // grid at twice the default scale gives 40 to both. At least 1, so a control without height
    // still gets a row.
    height = std::max(control->Height(), 1);
  } else {
    // Made without an owner, as the name cell is below; the row record deletes both.
    auto* placeholder = new TKxImagePanel(nullptr);
    row->EditorCell = placeholder;
    placeholder->Text().SetText(kGridNoEditor);
    placeholder->Text().SetTextStyle(tsVertAlignCenter | tsHorizAlignLeft | tsEllipsis);
    placeholder->DoubleBuffered = true;
    placeholder->SetOptions(placeholder->Options() | kpoFullRepaintOnResize);  // its text is cut to its width
    placeholder->SetHeightSizing(kSizingFixed);
    placeholder->SetParent(editorsContent);
    // Set before TakeGridScale, because the constant is a height at the default scale.
    placeholder->SetHeight(kGridRowHeight);
    TakeGridScale(*placeholder);
    height = placeholder->Height();
  }
  row->EditorCell->SetSkinType(0);
  BottomLine(*row->EditorCell);
  editorsContent->OwnLayout()->AddItem(row->EditorCell);
  row->EditorCell->SetLayoutHeight(height);

  TKxCustomPanel* namesContent = FindCategoryPath(true, copy.Category);
  auto* name = new TKxImagePanel(nullptr);
  row->NameCell = name;
  ++made_.Rows;
  name->Text().SetText(copy.GetCaption());
  name->Text().SetTextStyle(tsVertAlignCenter | tsHorizAlignLeft | tsEllipsis);
  name->Text().SetBorders({4, 0, 0, 0});
  name->Image().SetImageAddr(copy.Image);
  name->Image().SetStyle(kNameImageStyle);
  name->Image().SetBorder(3);
  name->DoubleBuffered = true;
  // The caption is cut to the cell's width with an ellipsis, so a wider cell draws it anew: repainting
  // only the band a resize uncovers kept the cut caption's start ("О…" before "ормление").
  name->SetOptions(name->Options() | kpoFullRepaintOnResize);
  name->SetParent(namesContent);
  TakeGridScale(*name);
  BottomLine(*name);
  name->SetHeightSizing(kSizingFixed);
  name->SetHeight(height);  // the editor's height, at the grid's scale already
  // Leads from the cell back to its record; SortRows needs it and leaves out cells whose Tag is 0.
  name->Tag = reinterpret_cast<intptr_t>(row);
  namesContent->OwnLayout()->AddItem(name);
  name->SetLayoutHeight(height);
  // Has to wait until both FindCategoryPath calls have made the groups of this path.
  PairGroups(copy.Category);
  rows_.push_back(owned.release());
  return row;
}

// Walks both columns down the path in step and ties the groups of each level together. It runs for
// every new row, and pairing the same two groups again just sets the same links.
void TPropEditorPanelCustom::PairGroups(std::string_view path) {
  const std::vector<std::string_view> segments = SplitPath(path);
  TKxLayout* names = names_;
  TKxLayout* editors = editors_;
  for (std::string_view segment : segments) {
    TCategoryCtl* left = FindGroupIn(*names, segment);
    TCategoryCtl* right = FindGroupIn(*editors, segment);
    // Below a level that lacks a partner there is nothing to pair, so the walk ends.
    if (!left || !right) return;
    left->Tag = reinterpret_cast<intptr_t>(right);
    right->Tag = reinterpret_cast<intptr_t>(left);
    left->OnExpandedChanged = [this](TCategoryCtl& g) { SyncCategoryExpansion(g); };
    right->OnExpandedChanged = [this](TCategoryCtl& g) { SyncCategoryExpansion(g); };
    right->Header()->OnClick = nullptr;  // editors-column headers never toggle
    names = left->ContentLayout();
    editors = right->ContentLayout();
  }
}

TKxCustomPanel* TPropEditorPanelCustom::FindCategoryPath(bool namesColumn, std::string_view path) {
  TKxLayout* layout = namesColumn ? names_ : editors_;
  for (std::string_view segment : SplitPath(path)) {
    TCategoryCtl* group = FindGroupIn(*layout, segment);
    if (!group) {
      TKxCustomPanel* owner = layout->GetOwnerControl();
      group = new TCategoryCtl(owner);
      ++made_.Groups;
      // Only the names column shows captions; the group in the editors column still gets the
      // caption, as the key by which it is found.
      group->SetShowHeader(namesColumn);
      group->SetCaption(segment);
      group->SetGroupColor(CategoryColor(segment));
      if (namesColumn) group->SetIndent(kNamesIndent);
      else group->SetSides(fsBottom);
      group->SetParent(owner);
      // Scaled while the group holds no rows or subgroups yet. Those take the grid's scale for
      // themselves when they are added and must not be scaled twice.
      TakeGridScale(*group);
      layout->AddItem(group);
      // A group made during a rebuild missed the hold taken at its start. Adding its layouts now
      // keeps them from arranging after every row, and as they come after those of the enclosing
      // groups, the outer-first order holds.
      if (rebuilding_) HoldPanelLayouts(*group);
    }
    layout = group->ContentLayout();
  }
  return layout->GetOwnerControl();
}

// Unlike FindCategoryPath it makes nothing: a missing segment gives null, and so does a path
// without segments.
TCategoryCtl* TPropEditorPanelCustom::FindCategory(bool namesColumn, std::string_view path) const {
  TKxLayout* layout = namesColumn ? names_ : editors_;
  TCategoryCtl* group = nullptr;
  for (std::string_view segment : SplitPath(path)) {
    group = FindGroupIn(*layout, segment);
    if (!group) return nullptr;
    layout = group->ContentLayout();
  }
  return group;
}

void TPropEditorPanelCustom::SyncCategoryExpansion(TCategoryCtl& group) {
  TCategoryCtl* twin = group.Twin();
  if (!twin) return;
  // The twin's handler is taken off while it follows, or its own event would start a sync back
  // towards this group. It is put back on the error path as well.
  TCategoryEvent saved = std::move(twin->OnExpandedChanged);
  twin->OnExpandedChanged = nullptr;
  try {
    twin->SetExpanded(group.GetExpanded());
  } catch (...) {
    twin->OnExpandedChanged = std::move(saved);
    throw;
  }
  twin->OnExpandedChanged = std::move(saved);
}

void TPropEditorPanelCustom::HideEmptyCategories(TKxLayout& layout) {
  for (int i = layout.GetCount() - 1; i >= 0; --i) {
    auto* group = dynamic_cast<TCategoryCtl*>(layout.GetItem(i).Panel);
    if (!group) continue;
    // Subgroups are settled first, because a hidden subgroup no longer counts as content. A group
    // holding just a subgroup whose rows are all hidden is thus hidden too, and both show again
    // once one of those rows does.
    HideEmptyCategories(*group->ContentLayout());
    bool any = false;
    TKxCustomPanel* content = group->Content();
    for (int c = 0; c < content->ControlCount() && !any; ++c) any = content->Controls(c)->Visible();
    group->SetVisible(any);
  }
}

void TPropEditorPanelCustom::SortRows(TKxLayout& layout) {
  if (layout.GetCount() == 0) return;
  struct TEntry {
    TKxCustomPanel* Item;
    TCategoryCtl* Group;
    TPropRecord* Row;
  };
  std::vector<TEntry> entries;
  for (int i = 0; i < layout.GetCount(); ++i) {
    TKxCustomPanel* item = layout.GetItem(i).Panel;
    if (!item) continue;
    // The group test must come first: a group's Tag points to its twin group, not to a row record.
    if (auto* group = dynamic_cast<TCategoryCtl*>(item)) entries.push_back({item, group, nullptr});
    else if (item->Tag) entries.push_back({item, nullptr, reinterpret_cast<TPropRecord*>(item->Tag)});
  }
  if (entries.size() >= 2) {
    std::sort(entries.begin(), entries.end(), [](const TEntry& a, const TEntry& b) {
      // For example, groups "B" and "A" with a row "C" come out as C, A, B.
      if ((a.Group == nullptr) != (b.Group == nullptr)) return a.Group == nullptr;  // rows first
      const std::string& ka = a.Group ? a.Group->Caption() : a.Row->Prop->Caption;
      const std::string& kb = b.Group ? b.Group->Caption() : b.Row->Prop->Caption;
      return CompareNames(ka, kb) < 0;
    });
    for (size_t i = 0; i < entries.size(); ++i) {
      const int index = static_cast<int>(i);
      entries[i].Item->SetLayoutIndex(index);
      // The partner in the editors column gets the same index, which keeps each editor beside its
      // name. A group not paired yet has no partner and moves alone.
      TKxCustomPanel* twin = entries[i].Group ? entries[i].Group->Twin() : entries[i].Row->EditorCell;
      if (!twin) continue;
      twin->SetLayoutIndex(index);
      // The Tab key then goes through the editors in the sorted order.
      twin->SetTabOrder(index);
    }
  }
  // Outside the size test above, so that a lone group still has its contents sorted.
  for (const TEntry& entry : entries)
    if (entry.Group) SortRows(*entry.Group->ContentLayout());
}

// =============================================================================================
// TPropEditorSimplePanel

TPropEditorSimplePanel::~TPropEditorSimplePanel() {
  TSelectionProps* selection = SelectionProps();
  // Detached before it is deleted, so the base destructor does not find a pointer to a freed
  // selection.
  AssignSelection(nullptr);
  delete selection;
}

void TPropEditorSimplePanel::PropValueChanged(TComPropCustom& copy) {
  // The signal goes out first, so its receivers run before the selection's property has taken the
  // new value.
  TPropEditorPanelCustom::PropValueChanged(copy);
  TSelectionProps* selection = SelectionProps();
  TPropList* common = selection ? selection->CommonProps() : nullptr;
  if (!common) return;
  if (TComPropCustom* prop = FindProp(*common, copy.Id)) prop->AssignAndNotify(copy);
  // Reads all the copies back, so the grid shows what the properties now hold, also where the
  // write altered another property or was not taken as entered.
  ReloadCopies();
}

void TPropEditorSimplePanel::SetSelectionProps(TSelectionProps* selection) {
  TSelectionProps* old = SelectionProps();
  AssignSelection(selection);
  // The panel owns its selection, so the old one is freed, but only after it has been replaced.
  // Passing the current selection again must not delete it.
  if (old != selection) delete old;
  // Runs for null too, which hides all the rows and puts the "nothing selected" text in the
  // header.
  LoadValues();
  if (selection) {
    selection->Refresh();
    // The rows are already in place, so after the refresh only the values have to be fetched
    // again.
    ReloadCopies();
  }
}

void TPropEditorSimplePanel::ShowComponent(TObject* component) {
  TPropMan* man = PrivateManager();
  // At least one adapter class must be registered with this panel beforehand; otherwise the call
  // raises and leaves the present selection in place.
  if (!man || man->AdapterClasses().GetCount() == 0) RaiseKxError(kGridNoAdapters);
  SetSelectionProps(man->GetComponentProps(component));
}

}  // namespace kx::props
