#pragma once
// Tree-page dialogs: TKxTreePageControl holds many pages and a tree on the left that chooses the one
// shown (pages may be nested), with a splitter and a header label naming the shown page.
// TKxTreePageDialog puts one in a dialog: on its first show every enabled property-panel page loads its
// values; OK or Apply first checks that every enabled property-panel page may apply (its Apply action
// enabled and visible), refusing with "Применение пока запрещено" before anything is applied, and then
// applies those pages in tree order. Disabled pages are neither loaded nor checked nor applied. The
// splitter position is kept by the stored form between runs.
//
// The tree keeps the look of a flat list while all pages are at the top level; once a page is nested,
// the tree gets its lines, expand buttons and indent back on the first show.
//
// User-interface thread only.
#include <functional>
#include <string_view>

#include "controls/dialogs.h"
#include "controls/image_panel.h"
#include "controls/kx_spacer.h"
#include "controls/tree_search.h"

namespace kx {

inline constexpr std::string_view kTreePageNoneSelected = "Страница не выбрана"_cp;
inline constexpr std::string_view kTreePageApplyForbidden = "Применение пока запрещено"_cp;

// The tree item of a page: its data is the page; a disabled item's page is skipped.
class TKxTreePageItem : public TKxTreeItem {
  KX_CLASS(TKxTreePageItem, TKxTreeItem)

 public:
  TKxTreePageItem() = default;
  bool Enabled = true;
};

class TKxTreePageControl : public TKxCustomPanel {
  KX_CLASS(TKxTreePageControl, TKxCustomPanel)

 public:
  explicit TKxTreePageControl(platform::TComponent* owner);
  ~TKxTreePageControl() override;

  // A hidden frameless panel in the pages panel with a tree item (caption, image) under the parent item,
  // or at the top level without one.
  TKxPanel* AddPage(std::string_view caption, std::string_view imageAddr, TKxCustomTreeItem* parent);
  // A property panel made by the factory (owner: this control), hidden and frameless in the pages panel;
  // a non-empty caption replaces the panel's; its tree item shows the panel's caption and image.
  TKxPropPanelCustom* AddPanelPage(const std::function<TKxPropPanelCustom*(TComponent* owner)>& create,
                                   TKxCustomTreeItem* parent, std::string_view caption);
  template <class T>
  T* AddPanelPage(TKxCustomTreeItem* parent, std::string_view caption = {}) {
    return static_cast<T*>(AddPanelPage([](TComponent* o) -> TKxPropPanelCustom* { return new T(o); }, parent,
                                        caption));
  }

  // The selected item's page; none without a selection.
  TKxCustomPanel* GetSelectedPage() const;
  bool IsPageEnabled(TKxCustomPanel* page) const;
  void SetPageEnabled(TKxCustomPanel* page, bool enabled);
  // Selects the item of the first page added, when there is one.
  void SelectFirstPage();
  // The item of a page (kept in the page's tag); none for a panel that is no page of this control.
  TKxTreePageItem* ItemOf(TKxCustomPanel* page) const;

  TKxTree* Tree() const { return tree_; }
  TKxSpacer* Splitter() const { return splitter_; }
  TKxImagePanel* HeaderLabel() const { return header_; }
  TKxPanel* PagesPanel() const { return pagesPanel_; }
  // The indent of the tree's normal look (the flat look has none).
  int32_t StandardIndent() const { return standardIndent_; }

 private:
  TKxTreePageItem* AddItem(TKxCustomPanel* page, std::string_view caption, std::string_view imageAddr,
                           TKxCustomTreeItem* parent);
  void ShowSelectedPage();
  void UpdateHeader();

  TKxTree* tree_ = nullptr;
  TKxSpacer* splitter_ = nullptr;
  TKxImagePanel* header_ = nullptr;
  TKxPanel* pagesPanel_ = nullptr;
  TKxLayout* pagesLayout_ = nullptr;
  TKxTreePageItem* firstItem_ = nullptr;
  int32_t standardIndent_ = 0;
};

class TKxTreePageDialog : public TKxPropDialog {
  KX_CLASS(TKxTreePageDialog, TKxPropDialog)

 public:
  explicit TKxTreePageDialog(platform::TComponent* owner);
  ~TKxTreePageDialog() override;

  // ---- virtual operations added, in slot order
  virtual void PageSelected(int32_t pageIndex) { (void)pageIndex; }

  TKxTreePageControl* PageControl() const { return pageControl_; }

  // Stored state, then each enabled property-panel page loads its values; the first page selected, the
  // tree expanded, and its normal look back when a page is nested.
  void FirstShow() override;
  // Refuses before applying anything when an enabled property-panel page may not apply; then applies
  // the enabled property-panel pages in tree order.
  void Apply() override;

 private:
  TKxTreePageControl* pageControl_ = nullptr;
};

}  // namespace kx
