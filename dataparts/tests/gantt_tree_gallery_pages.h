#pragma once
// The Gantt tree pages of the data-part gallery (tools/kx_dataparts_gallery.cpp):
//   "gantt_tree"         a Gantt tree with two band definitions over a test list of four deliveries: the
//                        planned band (one day added to its end) and the actual one in the lower half
//                        of each row, labelled inside; the last delivery has no actual end yet.
//   "gantt_bands_page"   the bands page of a Gantt list with the same two definitions.
//   "gantt_band_dialog"  the band dialog "Свойства диапазона" showing the planned band.
#include <memory>
#include <string>

#include "dataparts/data_fields.h"
#include "dataparts/dp_attr.h"
#include "dataparts/dp_gantt_pages.h"
#include "dataparts/dp_gantt_tree.h"
#include "dataparts/gantt_tree_ctrl.h"
#include "foundation/class_registry.h"
#include "objmodel/value_views.h"
#include "scenario/sc_registries.h"
#include "values/date_atoms.h"

namespace kx::gallery {

inline constexpr int kGanttTreePageW = 720, kGanttTreePageH = 220;
inline constexpr int kGanttBandsPageW = 420, kGanttBandsPageH = 270;
// The band dialog's page is wide enough for its page list to show "Разрешить перемещение" whole beside
// its widest page.
inline constexpr int kGanttBandDialogPageW = 660, kGanttBandDialogPageH = 440;

// A part whose value depends on the row it is read at: its Name "yyyy-mm-dd+s" gives the date of row 0
// and the days added per row; a date part named "-" gives an empty date at row 3. A label part (Tag 1)
// gives "Поставка n".
class TGanttGalleryPart : public TDPCustomText {
  KX_CLASS(TGanttGalleryPart, TDPCustomText)
 public:
  using TDPCustomText::TDPCustomText;
  std::unique_ptr<TAtomVal> CreateValue() override { return std::make_unique<TAtomVal>(MakeAtom(), nullptr); }
  void GetSourceCaption(std::string& text) const override { text = Tag == 1 ? std::string("label") : Name(); }
  void ReadValue() override {
    if (TAtomVal* value = CurrentValue()) value->SetValue(MakeAtom());
  }

 private:
  std::unique_ptr<TAtomValue> MakeAtom() const {
    if (Tag == 1) return std::make_unique<TAtomString>(std::string("Поставка "_cp) + std::to_string(RowIndex() + 1));
    const std::string& n = Name();
    if (n.size() < 12 || (n.back() == '-' && RowIndex() == 3)) return std::make_unique<TAtomDate>();
    const double day = ScaleDate(std::stoi(n.substr(0, 4)), std::stoi(n.substr(5, 2)), std::stoi(n.substr(8, 2))) +
                       RowIndex() * std::stoi(n.substr(11, 1));
    return TAtomDate::CreateFromPacked(DateTimeToPackedDate(day));
  }
};

inline std::unique_ptr<TCustomDataPart> GanttGalleryPart(std::string_view name, intptr_t tag = 0) {
  auto part = std::make_unique<TGanttGalleryPart>(nullptr);
  part->SetName(name);
  part->Tag = tag;
  return part;
}

inline void StartGanttGallery() {
  if (!GlobalClassListStarted()) StartGlobalClassList();
  StartClientClassLists();
  RegisterDataFields();
  RegisterGanttTreeClasses();
  if (!DataPartClasses().FindClassOrNil(TGanttGalleryPart::StaticClass().Name()))
    DataPartClasses().RegisterClass(TGanttGalleryPart::StaticClass());
}

// The planned and actual band definitions on a new Gantt list.
inline std::unique_ptr<TDPTreeItemGantt> MakeGalleryGanttList() {
  auto list = std::make_unique<TDPTreeItemGantt>(nullptr);
  auto planned = std::make_unique<TGanttBand>();
  planned->Name = "План"_cp;
  planned->AddOneDay = true;
  planned->Color = 0xE0A040;
  planned->VertTop = 10;
  planned->VertBottom = 50;
  planned->LabelPlace = kGanttLabelRight;
  planned->SetPart(gbpStart, GanttGalleryPart("2026-12-01+3"));
  planned->SetPart(gbpEnd, GanttGalleryPart("2026-12-04+4"));
  planned->SetPart(gbpLabel, GanttGalleryPart("label", 1));
  list->AddBand(std::move(planned));
  auto actual = std::make_unique<TGanttBand>();
  actual->Name = "Факт"_cp;
  actual->Color = 0x3050D0;
  actual->VertTop = 55;
  actual->VertBottom = 95;
  actual->ShowLabel = false;
  actual->SetPart(gbpStart, GanttGalleryPart("2026-12-02+3"));
  actual->SetPart(gbpEnd, GanttGalleryPart("2026-12-06+4-"));
  list->AddBand(std::move(actual));
  return list;
}

inline TDPGanttTree* BuildGanttTreePage(platform::TWinControl* view) {
  StartGanttGallery();
  auto* tree = new TDPGanttTree(view);
  auto root = std::make_unique<TDPTreeItemRoot>(nullptr);
  TDPTreeItemGantt* list = static_cast<TDPTreeItemGantt*>(root->AddChild(MakeGalleryGanttList()));
  tree->SetRootTemplate(std::move(root));
  tree->CreateControl();
  TKxGanttTreeCtrl* ctrl = tree->GanttControl();
  ctrl->SetParent(view);
  ctrl->SetBounds(6, 6, kGanttTreePageW - 12, kGanttTreePageH - 12);
  ctrl->Spacer().SetStoredPosition(2500);
  ctrl->SetVisible(true);
  tree->ApplyVisualProps();
  tree->ApplyScale();
  // A group over the test list, made as a list's expansion would make it: hung on the tree's item list,
  // which frees it with the page.
  TKxTreeItemList& items = ctrl->Tree().Items();
  items.Attached = std::make_unique<TDSListGroups>(true);
  auto* group = new TDSListGroup(list, &items);
  static_cast<TDSListGroups*>(items.Attached.get())->AddGroup(group);
  list->Groups().AddGroup(group);
  list->GroupCreated(group);
  ctrl->Tree().BeginUpdate();
  for (int32_t row = 0; row < 4; ++row) {
    auto* item = TKxTreeItem::CreateIn<TKxGanttTreeItem>(&ctrl->Tree());
    item->SetText(std::string("Поставка "_cp) + std::to_string(row + 1));
    auto record = std::make_unique<TDSListItemRec>();
    record->SetObject(TOMDObjAddr::Create(static_cast<uint32_t>(100 + row)));
    record->SetGroup(group);
    SetItemRecord(item, std::move(record));
    list->ItemShown(item, row);
  }
  ctrl->Tree().EndUpdate();
  tree->FitRange();
  ctrl->Panel().SetCurrentDate(ScaleDate(2026, 12, 9));
  ctrl->Panel().SetCurDateColor(platform::clRed);
  return tree;
}

inline TDPGanttItemBandsPropPanel* BuildGanttBandsPage(platform::TWinControl* view) {
  StartGanttGallery();
  static TDPTreeItemGantt* list = MakeGalleryGanttList().release();  // lives until the program ends
  auto* page = new TDPGanttItemBandsPropPanel(view);
  page->SetParent(view);
  page->SetBounds(6, 6, kGanttBandsPageW - 12, kGanttBandsPageH - 12);
  page->SetTemplate(list);
  return page;
}

inline TDPGanttBandPropDialog* BuildGanttBandDialogPage(platform::TWinControl* view) {
  StartGanttGallery();
  static TDPTreeItemGantt* list = MakeGalleryGanttList().release();
  auto* dialog = new TDPGanttBandPropDialog(view);
  dialog->SetParent(view);
  dialog->SetBounds(0, 0, kGanttBandDialogPageW, kGanttBandDialogPageH);
  dialog->SetBand(list->Band(0), nullptr);
  dialog->Show();
  return dialog;
}

}  // namespace kx::gallery
