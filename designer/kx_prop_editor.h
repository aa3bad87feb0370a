#pragma once
// The property grid: a property panel that shows the component properties of a selection in two
// columns, names on the left and editors on the right, grouped into collapsible categories by each
// property's category path and ordered by raw caption (so the "%01 " order prefixes decide).
//
//  - TPropEditorPanelCustom: the grid. It shows the selection it is given and reports every edit
//    through its change signal; it neither owns the selection nor writes values back.
//  - TPropEditorPanel: the grid as the property editor plugin uses it.
//  - TPropEditorSimplePanel: a self-contained grid that owns its selection, writes every edit back and
//    may keep a private property manager with adapter classes of its own.
//  - TCategoryCtl: one category group of one column; TPropRecord: one row.
//
// The grid edits copies of the properties (one per id ever shown), never the selection's own, so the
// rows, editors and groups are made once per id and only shown, hidden, refilled and reordered when the
// selection changes. The two columns hold twin structures: a names-column group's Tag refers to its
// editors-column twin and back; a name cell's Tag refers to its row.
//
// User-interface thread only.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "controls/prop_panel.h"
#include "designer/property_framework.h"
#include "platform/ui/desktop_look.h"

namespace kx {
class TKxButton;
class TKxImagePanel;
class TKxLabel;
class TKxLayout;
class TKxScrollBox;
class TKxSpacer;
}  // namespace kx

namespace kx::props {

inline constexpr std::string_view kGridCaption = "Свойства объекта"_cp;
inline constexpr std::string_view kGridImage = "object::::view";
inline constexpr std::string_view kGridNothingSelected = "Ничего не выделено"_cp;
inline constexpr std::string_view kGridManySelected = "Выделено %d объектов"_cp;
inline constexpr std::string_view kGridOneSelected = "Выделен 1 объект"_cp;
inline constexpr std::string_view kGridNoEditor = "Нет редактора"_cp;
inline constexpr std::string_view kGridNoAdapters = "Не зарегистрирован ни один адаптер свойств"_cp;
inline constexpr platform::TColor kGridLineColor = 0xC0C0C0;
inline constexpr int32_t kGridRowHeight = 20;

// The colour of a category group named by the segment: hue from the segment's checksum, lightness 220,
// saturation 255.
platform::TColor CategoryColor(std::string_view segment);

class TCategoryCtl;
using TCategoryEvent = std::function<void(TCategoryCtl& group)>;

// One group for one segment of a category path in one column: a header button, then the indent and the
// content panel side by side, then a gap shown while expanded.
class TCategoryCtl : public TKxCustomPanel {
  KX_CLASS(TCategoryCtl, TKxCustomPanel)

 public:
  explicit TCategoryCtl(platform::TComponent* owner);

  void SetCaption(std::string_view caption);
  const std::string& Caption() const { return caption_; }
  void SetShowHeader(bool show);
  bool ShowHeader() const { return showHeader_; }
  // The group's and the header's colour.
  void SetGroupColor(platform::TColor color);
  platform::TColor GroupColor() const { return color_; }
  void SetIndent(int32_t width);
  int32_t Indent() const;
  // Nothing when unchanged; else shows or hides the content and the gap, updates the header and calls
  // OnExpandedChanged.
  void SetExpanded(bool expanded);
  bool GetExpanded() const;
  void UpdateHeader();

  TWinControl* GetClientContainer() override;
  // The header's own bold font takes the scale with the group's sizes.
  void ChangeScale(int num, int den) override;
  TKxButton* Header() const { return header_; }
  TKxCustomPanel* Content() const { return content_; }
  TKxLayout* ContentLayout() const;
  // The group of the same path in the other column.
  TCategoryCtl* Twin() const { return reinterpret_cast<TCategoryCtl*>(Tag); }

  TCategoryEvent OnExpandedChanged;

 private:
  TKxButton* header_ = nullptr;
  TKxCustomPanel* content_ = nullptr;
  TKxLayout* indent_ = nullptr;
  TKxLayout* gap_ = nullptr;
  std::string caption_;
  platform::TColor color_ = platform::clWhite;
  bool showHeader_ = false;
};

// One row: the name cell in the names column, the editor cell in the editors column.
class TPropRecord : public TObject {
  KX_CLASS(TPropRecord, TObject)

 public:
  TPropRecord() = default;
  // Frees the name cell and the list editor (which frees its control), or the placeholder without one.
  ~TPropRecord() override;
  TPropRecord(const TPropRecord&) = delete;
  TPropRecord& operator=(const TPropRecord&) = delete;

  TKxImagePanel* NameCell = nullptr;
  TKxCustomPanel* EditorCell = nullptr;
  TComPropCustom* Prop = nullptr;   // the copy shown, not owned
  TComPropEditor* Editor = nullptr;  // owned; null when the property has no list editor
};

// What a rebuild made, over the panel's life (the benchmark counts them).
struct TGridMadeCounts {
  uint64_t Rows = 0, Groups = 0, Editors = 0;
};

class TPropEditorPanelCustom : public TKxPropPanelCustom {
  KX_CLASS(TPropEditorPanelCustom, TKxPropPanelCustom)

 public:
  explicit TPropEditorPanelCustom(platform::TComponent* owner);
  // Rows first (their editors leave the copies), then the copies and the private manager.
  ~TPropEditorPanelCustom() override;

  // Rebuilds the grid for the current selection: copies, values, header, rows, groups, order.
  void LoadValues() override;
  // The header's own bold font takes the scale with the grid; rows and groups made later take it too.
  void ChangeScale(int num, int den) override;
  // The scale the grid took, as pixels per inch (96 until its window took the screen's scale).
  int ScalePixelsPerInch() const { return scalePpi_; }
  // ---- virtual operation added
  // Called with the copy whose change signal fired; emits the change signal with it.
  virtual void PropValueChanged(TComPropCustom& copy);

  // The selection's values into the copies, their change signals locked and the pending change dropped.
  void ReloadCopies();
  // Registers one adapter class with the private manager, made on first use.
  template <class T>
  void RegisterAdapter() {
    PrivateMan().RegisterAdapter<T>();
  }
  // The same for a class whose class functions are recorded already.
  void RegisterAdapterClass(const TClassInfo& cls);
  void SetHeaderVisible(bool visible);
  // The kind caption of a scenario entity, else the one-object text.
  static std::string GetKindCaption(TObject* component);

  // Finds or makes the groups of the path in one column; answers the content panel of the deepest one
  // (the column's own panel for an empty path).
  TKxCustomPanel* FindCategoryPath(bool namesColumn, std::string_view path);
  // The group of the path in the column, or null (makes nothing).
  TCategoryCtl* FindCategory(bool namesColumn, std::string_view path) const;

  TSelectionProps* SelectionProps() const { return selection_; }
  TSignal& ChangeSignal() { return *changeSignal_; }
  TKxLabel* HeaderLabel() const { return headerLabel_; }
  TKxScrollBox* ScrollBox() const { return scrollBox_; }
  TKxSpacer* Splitter() const { return splitter_; }
  TKxLayout* NamesColumn() const { return names_; }
  TKxLayout* EditorsColumn() const { return editors_; }
  const std::vector<TPropRecord*>& Rows() const { return rows_; }
  TPropRecord* FindRow(std::string_view id) const;
  const TPropList* Copies() const { return copies_; }
  TPropMan* PrivateManager() const { return privateMan_; }
  const TGridMadeCounts& MadeCounts() const { return made_; }

 protected:
  // Takes the selection without owning it (the caller frees it after the next change).
  void AssignSelection(TSelectionProps* selection) { selection_ = selection; }
  TPropMan& PrivateMan();

 private:
  void CopyChanged(platform::TComponent* sender, void* parameter);
  void EnsurePropCopies();
  void UpdateHeaderText();
  void RebuildRows();
  TPropRecord* MakeRow(TComPropCustom& copy);
  void PairGroups(std::string_view path);
  void SyncCategoryExpansion(TCategoryCtl& group);
  void HideEmptyCategories(TKxLayout& layout);
  void SortRows(TKxLayout& layout);
  // A cell or group made at the plain scale after the grid took another takes the grid's.
  void TakeGridScale(platform::TControl& control) const;
  // Opens an update on a layout that has none and remembers it for the end of the rebuild.
  void HoldLayout(TKxLayout* layout);
  void HoldPanelLayouts(TKxCustomPanel& panel);
  void ReleaseLayouts();

  TKxLabel* headerLabel_ = nullptr;
  TKxScrollBox* scrollBox_ = nullptr;
  TKxSpacer* splitter_ = nullptr;
  TKxLayout* names_ = nullptr;
  TKxLayout* editors_ = nullptr;
  TSelectionProps* selection_ = nullptr;
  TPropList* copies_ = nullptr;  // owned
  std::vector<TPropRecord*> rows_;  // owned
  TPropMan* privateMan_ = nullptr;  // owned
  TSignal* changeSignal_ = nullptr;  // owned
  TSignalConnections* connections_ = nullptr;  // owned
  std::vector<TKxLayout*> heldLayouts_;
  bool rebuilding_ = false;
  int scalePpi_ = platform::kDefaultPixelsPerInch;
  TGridMadeCounts made_;
};

// The grid of the property editor plugin, which keeps owning the selection it gives.
class TPropEditorPanel : public TPropEditorPanelCustom {
  KX_CLASS(TPropEditorPanel, TPropEditorPanelCustom)

 public:
  explicit TPropEditorPanel(platform::TComponent* owner) : TPropEditorPanelCustom(owner) {}
  // The selection shown from the next LoadValues on (not owned).
  void SetSelection(TSelectionProps* selection) { AssignSelection(selection); }
};

// A grid that owns its selection and writes every edit back itself.
class TPropEditorSimplePanel : public TPropEditorPanelCustom {
  KX_CLASS(TPropEditorSimplePanel, TPropEditorPanelCustom)

 public:
  explicit TPropEditorSimplePanel(platform::TComponent* owner) : TPropEditorPanelCustom(owner) {}
  ~TPropEditorSimplePanel() override;

  // Emits the change, writes the copy's value to the selection's property of its id, reloads the copies.
  void PropValueChanged(TComPropCustom& copy) override;
  // Frees the selection held so far, takes the new one (or none), rebuilds, and for a selection reads
  // its values and reloads the copies.
  void SetSelectionProps(TSelectionProps* selection);
  // Shows one component through the private manager's adapters (at least one registered first).
  void ShowComponent(TObject* component);
};

}  // namespace kx::props
