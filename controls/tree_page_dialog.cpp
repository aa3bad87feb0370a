#include "controls/tree_page_dialog.h"

#include <algorithm>

#include "controls/form_builder.h"
#include "foundation/errors.h"

namespace kx {

using namespace platform;

namespace {

// The widest a page list grows to by itself to show its captions.
constexpr int32_t kPageListMaxWidth = 300;

// Widens a page control's tree so that its widest row shows whole, measured in the tree's font and look,
// but to no more than `maxWidth`; a tree wide enough keeps its width. A list of a fixed width takes the
// width as its layout width; a list sharing the width with the pages takes it as its least width, so that
// its share never cuts a caption (a share of a narrow dialog, or one grown with the screen's scale while the
// captions grew with the font).
void FitTreeToCaptions(TKxTreePageControl& pages, int32_t maxWidth) {
  TKxTree* tree = pages.Tree();
  int32_t widest = 0;
  for (TKxCustomTreeItem* item : tree->GetAllItems()) {
    TSize size;
    item->GetSize(size);
    widest = std::max(widest, size.cx + tree->Indent() * (item->GetDepth() + 1));
  }
  // The frames of the tree and of its rows' panel take the rest of its width (measured from the frame
  // styles: the tree may not be laid out yet).
  const int32_t frame = tree->GetFrameExtent().cx + tree->ClientPanel().GetFrameExtent().cx;
  const int32_t need = std::min(widest + frame, maxWidth);
  if (tree->WidthSizing() == kSizingFixed) {
    if (need > tree->GetLayoutWidth()) tree->SetLayoutWidth(need);
  } else if (need > tree->Constraints().MinWidth()) {
    tree->Constraints().SetMinWidth(need);
  }
}

}  // namespace

// =============================================================================================
// TKxTreePageControl

TKxTreePageControl::TKxTreePageControl(TComponent* owner) : TKxCustomPanel(owner) {
  SetOptions(Options() | kpoNoFrame);
  SetFrameWidth(0);
  PushLayout();
  TKxLayout* row = NewLayout(this, lmRow, 0, 0);
  tree_ = AddControl<TKxTree>();
  tree_->SetLayoutWidth(100);
  standardIndent_ = tree_->Indent();
  tree_->SetFlatListLook();
  tree_->OnChange = [this](TObject*) {
    ShowSelectedPage();
    UpdateHeader();
  };
  splitter_ = AddControl<TKxSpacer>();
  splitter_->SetKind(kSpacerSplitter);
  NewSubLayout(lmColumn, 0, -1);
  header_ = AddLabel("", "", tsVertAlignCenter | tsHorizAlignLeft | tsEllipsis);
  header_->SetOptions((header_->Options() & ~(kpoTransparent | kpoNoFrame)));
  header_->DoubleBuffered = true;
  header_->SetHeightSizing(kSizingContent);
  header_->Constraints().SetMinHeight(36);
  header_->SetSkinType(2);
  header_->SetSides(fsBottom);
  header_->SetColor(0xE0E0E0);
  header_->Font().SetSize(12);
  header_->Font().SetStyle(fsBold);
  header_->Image().SetBorder(2);
  header_->Text().SetBorders(TRect{10, 0, 10, 0});
  pagesPanel_ = AddControl<TKxPanel>();
  pagesPanel_->SetLayoutWidth(200);
  pagesLayout_ = NewLayout(pagesPanel_, lmColumn, 0, 0);
  SetCurrentLayout(row);
  PopLayout();
  UpdateHeader();
}

TKxTreePageControl::~TKxTreePageControl() = default;

TKxTreePageItem* TKxTreePageControl::AddItem(TKxCustomPanel* page, std::string_view caption,
                                             std::string_view imageAddr, TKxCustomTreeItem* parent) {
  page->SetVisible(false);
  page->SetOptions(page->Options() | kpoNoFrame);
  page->SetFrameWidth(0);
  page->SetParent(pagesPanel_->GetClientContainer());
  pagesLayout_->AddItem(page);
  auto* item = TKxTreeItem::CreateIn<TKxTreePageItem>(parent ? static_cast<TObject*>(parent) : tree_);
  item->SetText(caption);
  item->GetImageContainer().SetImageAddr(imageAddr);
  item->Data = page;
  page->Tag = reinterpret_cast<intptr_t>(item);
  if (!firstItem_) firstItem_ = item;
  // A page list of a fixed width shows the caption whole, within reason (a shared one is fitted once the
  // dialog shows, within its width).
  if (tree_->WidthSizing() == kSizingFixed) FitTreeToCaptions(*this, kPageListMaxWidth);
  return item;
}

TKxPanel* TKxTreePageControl::AddPage(std::string_view caption, std::string_view imageAddr,
                                      TKxCustomTreeItem* parent) {
  auto* page = new TKxPanel(this);
  AddItem(page, caption, imageAddr, parent);
  return page;
}

TKxPropPanelCustom* TKxTreePageControl::AddPanelPage(
    const std::function<TKxPropPanelCustom*(TComponent* owner)>& create, TKxCustomTreeItem* parent,
    std::string_view caption) {
  TKxPropPanelCustom* panel = create(this);
  if (!caption.empty()) panel->Caption.assign(caption);
  AddItem(panel, panel->Caption, panel->ImageAddr, parent);
  return panel;
}

TKxTreePageItem* TKxTreePageControl::ItemOf(TKxCustomPanel* page) const {
  if (!page || page->Tag == 0) return nullptr;
  auto* item = dynamic_cast<TKxTreePageItem*>(reinterpret_cast<TObject*>(page->Tag));
  return item && item->Data == page && item->Tree() == tree_ ? item : nullptr;
}

TKxCustomPanel* TKxTreePageControl::GetSelectedPage() const {
  TKxCustomTreeItem* item = tree_->GetSelectedItem();
  return item ? dynamic_cast<TKxCustomPanel*>(item->Data) : nullptr;
}

bool TKxTreePageControl::IsPageEnabled(TKxCustomPanel* page) const {
  TKxTreePageItem* item = ItemOf(page);
  return item && item->Enabled;
}

void TKxTreePageControl::SetPageEnabled(TKxCustomPanel* page, bool enabled) {
  TKxTreePageItem* item = ItemOf(page);
  if (!item || item->Enabled == enabled) return;
  item->Enabled = enabled;
  item->Changed();
}

void TKxTreePageControl::SelectFirstPage() {
  if (firstItem_) tree_->SelectItem(firstItem_);
}

void TKxTreePageControl::ShowSelectedPage() {
  TKxCustomPanel* selected = GetSelectedPage();
  pagesLayout_->BeginUpdate();
  pagesPanel_->GetClientContainer()->DisableAlign();
  struct TEnd {
    TKxTreePageControl* self;
    ~TEnd() {
      self->pagesPanel_->GetClientContainer()->EnableAlign();
      self->pagesLayout_->EndUpdate();
    }
  } end{this};
  for (TKxCustomTreeItem* item : tree_->GetAllItems())
    if (auto* page = dynamic_cast<TKxCustomPanel*>(item->Data)) page->SetVisible(page == selected);
}

void TKxTreePageControl::UpdateHeader() {
  if (!header_->Visible()) return;
  if (TKxCustomTreeItem* item = tree_->GetSelectedItem()) {
    header_->Image().Assign(&static_cast<TKxTreeItem*>(item)->GetImageContainer());
    header_->Text().SetText(static_cast<TKxTreeItem*>(item)->Text());
  } else {
    header_->Image().SetImageAddr("res>info");
    header_->Text().SetText(kTreePageNoneSelected);
  }
}


// =============================================================================================
// TKxTreePageDialog

TKxTreePageDialog::TKxTreePageDialog(TComponent* owner) : TKxPropDialog(owner) {
  TKxLayout* saved = CurrentLayout();
  NewLayout(ClientPanel(), lmColumn, -1, -1);
  pageControl_ = AddControl<TKxTreePageControl>();
  SetCurrentLayout(saved);
  StateControls.push_back(pageControl_->Splitter());
  pageControl_->SelectFirstPage();
}

TKxTreePageDialog::~TKxTreePageDialog() = default;

void TKxTreePageDialog::FirstShow() {
  TKxPropDialog::FirstShow();
  TKxTree* tree = pageControl_->Tree();
  int32_t deepest = 0;
  for (TKxCustomTreeItem* item : tree->GetAllItems()) {
    auto* panel = dynamic_cast<TKxPropPanelCustom*>(item->Data);
    if (panel && pageControl_->IsPageEnabled(panel)) panel->LoadValues();
    deepest = std::max(deepest, item->GetDepth());
  }
  pageControl_->SelectFirstPage();
  tree->ExpandAll();
  if (deepest > 0) {
    tree->SetRowSelect(false);
    tree->SetShowLines(true);
    tree->SetShowButtons(true);
    tree->SetIndent(pageControl_->StandardIndent());
  }
  // The page list shows its longest caption whole, within half the dialog's width.
  FitTreeToCaptions(*pageControl_, Width() / 2);
}

void TKxTreePageDialog::Apply() {
  TKxPropDialog::Apply();
  std::vector<TKxPropPanelCustom*> pages;
  for (TKxCustomTreeItem* item : pageControl_->Tree()->GetAllItems()) {
    auto* panel = dynamic_cast<TKxPropPanelCustom*>(item->Data);
    if (!panel || !pageControl_->IsPageEnabled(panel)) continue;
    TKxAction* apply = panel->ApplyAction();
    if (!apply->Enabled() || !apply->Visible()) RaiseKxError(kTreePageApplyForbidden);
    pages.push_back(panel);
  }
  for (TKxPropPanelCustom* panel : pages) panel->ApplyAction()->Execute();
}

}  // namespace kx
