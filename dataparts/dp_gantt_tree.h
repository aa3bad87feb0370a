#pragma once
// The Gantt tree's band definitions. A TGanttBand describes one band of every object row of a Gantt
// list template: data parts giving the row's start date, end date and label text (evaluated on the
// row's object), the band's colour, lane, label options and the edges the user may drag, and two parts
// read once for all rows (whether moving is allowed, the colour).
//
// Band record (a property record, values/component_saver.h); each key is written only as follows:
//   "StartDP" "EndDP" "LabelDP" "ColorDP" "EnabledDP"  record: 1 STR the part's class, 2 its record;
//                                                      when the part exists
//   "Color"             INT                            always
//   "Name"              STR                            always
//   "VertRange"         8 bytes (type 0): top, bottom  unless (0, 0)
//   "AddOneDay"         BOOL                           when true
//   "LabelOpts"         the label options' record      always
//   "ShowLabel"         BOOL                           when false
//   "ShowBand"          BOOL                           when false
//   "LabelTemplate"     STR                            when not empty
//   "LabelPlace"        INT                            when not 1
//   "AllowedMoves"      FLAGS, 1 byte                  when not 3
//   "MouseTransparent"  BOOL                           when true
// Reading leaves a field at its initial value when its key is absent (ShowLabel and ShowBand keep the
// values they have). Stored forms are outside bytes: a "VertRange" that is not 8 bytes or holds a
// percentage outside 0..100, a "LabelPlace" outside 0..2 or a key of the wrong cell type gives the
// initial value and marks the form as loaded with errors; a part record of a class the data-part
// registry does not know fails the reading with the registry's error.
//
// The pure date rules of the chart live here too: what a part's value gives as a date-time, when a
// row's band is empty, what a drag of an edge stores, when a band counts as moved, and zooming over the
// scale presets. User-interface thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <functional>
#include <map>
#include <vector>

#include "controls/text_container.h"
#include "dataparts/dp_tree.h"
#include "foundation/cells.h"
#include "dataparts/gantt_items.h"
#include "dataparts/gantt_scales.h"
#include "platform/kx_object.h"

namespace kx {

class IEntitySession;
class TAtomVal;
class TCustomDataPart;
class TClDataSource;
class TKxGanttPanel;
class TKxGanttTreeCtrl;
class TKxPopupMenu;
class TKxAction;
class TObjMaker;

inline constexpr platform::TColor kGanttBandInitialColor = 0xFF0000;
inline constexpr std::string_view kGanttLabelFontName = "Tahoma";
inline constexpr uint8_t kGanttBandInitialMoves = kGanttMoveBoth;
inline constexpr uint8_t kGanttBandInitialLabelPlace = kGanttLabelRight;
// A band whose start or end moved by more than this (one second, in days) counts as changed.
inline constexpr double kGanttChangeThreshold = 1.0 / 86400;

// What a band asks of the template that owns it: where its parts are bound.
class IGanttBandOwner {
 public:
  virtual ~IGanttBandOwner() = default;
  // Whether the template belongs to an entity yet (parts are bound only then).
  virtual bool BandOwnerHasEntity() const = 0;
  virtual TClDataSource* BandDataSource() const = 0;
  virtual IEntitySession* BandSession() const = 0;
};

// What holds a Gantt chart (the Gantt tree entity): the chart's property adapter serves it.
class IGanttChartOwner {
 public:
  virtual ~IGanttChartOwner() = default;
  // The chart; none before the control is built.
  virtual TKxGanttPanel* GanttChart() const = 0;
};

// The five data parts of a band, in the order of its fields' pages.
enum TGanttBandPart : uint8_t { gbpStart = 0, gbpEnd = 1, gbpLabel = 2, gbpColor = 3, gbpEnabled = 4 };
inline constexpr int kGanttBandPartCount = 5;

class TGanttBand : public TObject {
  KX_CLASS(TGanttBand, TObject)

 public:
  explicit TGanttBand(IGanttBandOwner* owner = nullptr);
  ~TGanttBand() override;
  TGanttBand(const TGanttBand&) = delete;
  TGanttBand& operator=(const TGanttBand&) = delete;

  // ---- data parts (owned, may be none). Setting frees the old part and binds the new one to the
  // owner's data source when the owner has an entity and the part has no session yet.
  TCustomDataPart* Part(TGanttBandPart which) const { return parts_[which].get(); }
  void SetPart(TGanttBandPart which, std::unique_ptr<TCustomDataPart> part);
  // Gives the part up (the band keeps none).
  std::unique_ptr<TCustomDataPart> TakePart(TGanttBandPart which) { return std::move(parts_[which]); }
  TCustomDataPart* StartDP() const { return Part(gbpStart); }
  TCustomDataPart* EndDP() const { return Part(gbpEnd); }
  TCustomDataPart* LabelDP() const { return Part(gbpLabel); }
  TCustomDataPart* ColorDP() const { return Part(gbpColor); }
  TCustomDataPart* EnabledDP() const { return Part(gbpEnabled); }
  // Binds the part now to the owner's source and session (context flag on, Activate); nothing for none
  // or without an owner.
  void BindPart(TCustomDataPart* part) const;

  IGanttBandOwner* Owner() const { return owner_; }
  void SetOwner(IGanttBandOwner* owner) { owner_ = owner; }

  // ---- plain fields
  platform::TColor Color = kGanttBandInitialColor;
  int32_t Index = 0;
  std::string Name;
  // Top and bottom in per cent of the row height; (0, 0): automatic.
  int32_t VertTop = 0, VertBottom = 0;
  bool AddOneDay = false;
  TKxTextContainer& LabelOpts() { return *labelOpts_; }
  const TKxTextContainer& LabelOpts() const { return *labelOpts_; }
  bool ShowLabel = true;
  bool ShowBand = true;
  std::string LabelTemplate;
  uint8_t LabelPlace = kGanttBandInitialLabelPlace;
  uint8_t AllowedMoves = kGanttBandInitialMoves;
  bool MouseTransparent = false;
  // Called after the property grid changed a field through the band's adapter (TDPGanttBandPropAdapter);
  // not copied by Assign.
  std::function<void()> OnPropChanged;

  // Every field from the source, each data part as a clone (parts the source lacks go).
  void Assign(const TGanttBand& source);

  // ---- the band record
  void SaveToMaker(TObjMaker& record) const;
  void LoadFromMaker(TObjMaker& record);
  // A new record cell (the caller owns it), and reading one (checked before use; a cell that is no
  // record raises kGanttBandRecordDamaged).
  PCell SaveToRecord() const;
  void LoadFromRecord(const TCell* cell);

 private:
  IGanttBandOwner* owner_;
  std::unique_ptr<TCustomDataPart> parts_[kGanttBandPartCount];
  std::unique_ptr<TKxTextContainer> labelOpts_;
};

// The keys of the band record, the group's clone names and the template's key.
inline constexpr std::string_view kGanttBandPartKeys[kGanttBandPartCount] = {"StartDP", "EndDP", "LabelDP",
                                                                             "ColorDP", "EnabledDP"};
inline constexpr std::string_view kKeyBands = "Bands";
inline constexpr std::string_view kKeyCurrentDP = "CurrentDP";
inline constexpr std::string_view kGanttSetDateCaption = "Установить текущую дату"_cp;
inline constexpr std::string_view kGanttSetDateCaptionFmt = "Установить текущую дату: %s"_cp;
inline constexpr std::string_view kGanttZoomInCaption = "Увеличить масштаб"_cp;
inline constexpr std::string_view kGanttZoomOutCaption = "Уменьшить масштаб"_cp;
inline constexpr std::string_view kGanttBandRecordDamaged = "Повреждена запись диапазона диаграммы Гантта"_cp;

// ---- the list template of a Gantt tree

inline constexpr std::string_view kGanttBandPartNameFmt[3] = {"%dStartDP", "%dEndDP", "%dLabelDP"};

// A data-source list whose rows (TKxGanttTreeItem) carry the bands of its band definitions. Each group it
// makes holds, per band i, clones of the band's start, end and label parts ("%dStartDP", "%dEndDP",
// "%dLabelDP") bound to the group's data source; the colour and enabled parts stay on the template's
// source and give one value for all rows. Its own record adds "Bands" (doc/gantt_tree_records.md).
class TDPTreeItemGantt : public TDPTreeItemDSListCustom, public IGanttBandOwner {
  KX_CLASS(TDPTreeItemGantt, TDPTreeItemDSListCustom)

 public:
  explicit TDPTreeItemGantt(platform::TComponent* owner);
  ~TDPTreeItemGantt() override;

  TKxCustomTreeItem* CreateTreeItem(TObject* parent) override;
  void UpdateCreateCaption() override;
  void GroupCreated(TDSListGroup* group) override;
  void EntityChanged() override;
  void ItemShown(TKxCustomTreeItem* item, int32_t row) override;
  bool EditProperties(platform::TBasicAction* action) override;
  void SaveToMaker(TObjMaker& record) override;
  void LoadFromMaker(TObjMaker& record) override;
  // Copies the bands too (indexes given again in list order).
  void Assign(const TDPTreeItemCustom& source) override;

  // ---- bands
  int32_t BandCount() const { return static_cast<int32_t>(bands_.size()); }
  TGanttBand* Band(int32_t i) const { return bands_.at(static_cast<size_t>(i)).get(); }
  // Gives the band the next index and this template as owner.
  TGanttBand* AddBand(std::unique_ptr<TGanttBand> band);
  std::unique_ptr<TGanttBand> RemoveBand(TGanttBand* band);
  // Swaps the band with its neighbour (nothing at the ends); indexes follow the list.
  void MoveBand(TGanttBand* band, bool up);
  // The group's clone of band i's part (gbpStart, gbpEnd or gbpLabel); none.
  TCustomDataPart* GroupPart(TDSListGroup* group, int32_t band, TGanttBandPart which) const;
  // A finished drag of a band element: the row's object gets the new start or end day.
  void BandMoved(TKxGanttBand* element, uint8_t dragMode);

  // IGanttBandOwner
  bool BandOwnerHasEntity() const override { return Entity() != nullptr; }
  TClDataSource* BandDataSource() const override;
  IEntitySession* BandSession() const override;

 private:
  void Reindex();
  struct TGroupParts {
    std::vector<std::unique_ptr<TCustomDataPart>> Parts;  // 3 per band: start, end, label
  };
  std::vector<std::unique_ptr<TGanttBand>> bands_;
  std::map<TDSListGroup*, TGroupParts> groupParts_;
};

// ---- the Gantt tree entity

inline constexpr std::string_view kGanttTreeDisplayName = "Дерево с диаграммой Гантта"_cp;
inline constexpr std::string_view kGanttTreeFirstColumn = "Колонка 1"_cp;
inline constexpr std::string_view kGanttUserScaleKey = "Scale";
inline constexpr uint32_t kGanttFollowMs = 1000;
inline constexpr uint32_t kGanttCtrlOptions = 0x28, kGanttDesignCtrlOption = 0x800;

class TDPGanttTree : public TDPTreeCustom, public IGanttChartOwner {
  KX_CLASS(TDPGanttTree, TDPTreeCustom)

 public:
  static void DefineProperties(TPropertyBuilder<TDPGanttTree>& p);
  explicit TDPGanttTree(platform::TComponent* owner);
  ~TDPGanttTree() override;

  // ---- overrides
  void CreateControl() override;
  void DestroyControl() override;
  void ControlCreated() override;
  void AfterLoad() override;
  void DataSourceChanged(TCustomDataSource* old) override;
  void UpdateHint() override;
  void ApplyVisualProps() override;
  void LoadFromMaker(TObjMaker& record) override;
  void SaveToMaker(TObjMaker& record) override;
  void LoadUserSettings(TConfigStore& store) override;
  void SaveUserSettings(TConfigStore& store) override;
  void GetPropPanelClasses(std::vector<const TClassInfo*>& list) const override;
  std::string GetDisplayName() const override { return std::string(kGanttTreeDisplayName); }
  bool InEditChain() const override { return true; }
  TKxGanttPanel* GanttChart() const override;

  // ---- the scale
  int32_t GetScale() const { return scale_; }
  // When changed: stores and ApplyScale. A value outside the presets is refused (nothing changes).
  void SetScale(int32_t preset);
  // Unless loading and with a control: the chart takes the published preset.
  void ApplyScale();
  // The chart's menu: one step finer or coarser, the left-edge date kept; the published Scale stays and
  // the per-user setting follows the chart.
  void Zoom(bool zoomIn);

  // ---- the current date
  TCustomDataPart* CurrentDP() const { return currentDP_.get(); }
  void SetCurrentDP(std::unique_ptr<TCustomDataPart> part);
  void CurrentDPChanged();
  void CurrentDateMoved();
  // The menu is about to show at a point of the chart's client panel: the first item names the date there.
  void ChartMenuPopup(TPoint clientPoint);
  // "Установить текущую дату": the chart's current date becomes the date at the popup point.
  void SetDateFromMenu();
  void ChartDblClick(TPoint clientPoint);

  // ---- the range
  void RequestFitRange();
  void FitRange();
  bool FitPending() const { return fitPending_; }
  bool Following() const { return follow_; }
  // The follow timer's tick: the first second after run mode began is over.
  void FollowTimer();

  TKxGanttTreeCtrl* GanttControl() const { return ctrl_; }
  TKxPopupMenu* ChartMenu() const { return menu_; }
  TKxAction* SetDateAction() const { return setDate_; }
  TKxAction* ZoomInAction() const { return zoomIn_; }
  TKxAction* ZoomOutAction() const { return zoomOut_; }
  platform::TTimer* FollowTimerObject() const { return followTimer_; }

 private:
  TKxGanttTreeCtrl* ctrl_ = nullptr;  // owned component
  bool fitPending_ = false;
  TKxPopupMenu* menu_ = nullptr;  // owned components
  TKxAction* zoomIn_ = nullptr;
  TKxAction* zoomOut_ = nullptr;
  TKxAction* setDate_ = nullptr;
  int32_t scale_ = tsDays;
  std::unique_ptr<TCustomDataPart> currentDP_;
  platform::TTimer* followTimer_ = nullptr;  // owned component
  bool follow_ = false;
  double popupDate_ = 0;
  // The preset the user zoomed to (the per-user "Scale"); -1 while none.
  int32_t userScale_ = -1;
};

// What opens a Gantt list template's property dialog (set by the pages); none: EditProperties answers false.
std::function<bool(TDPTreeItemGantt&, platform::TBasicAction*)>& GanttItemEditor();
// The Gantt tree's own property pages after the data tree's (filled by the pages).
std::vector<const TClassInfo*>& GanttTreePages();

// TDPTreeItemGantt into GlobalClassList, TDPGanttTree into EntityClassList, the adapters (each once).
void RegisterGanttTreeClasses();

// ---- date rules

// A part's value as a date-time: a date gives its day, an event its date and time, anything else
// (none included) 0.
double GanttValueDateTime(const TAtomVal* value);
// The year of a date-time (days since 30.12.1899); 0 for dates before 01.01.0001 or not finite.
int GanttDateYear(double date);
// What a row's band spans: the end one day later with addOneDay; both 0 when either year is below 2
// (an empty date), so the band neither shows nor widens the chart's range.
void GanttBandSpan(double start, double end, bool addOneDay, double& shownStart, double& shownEnd);
// The day a finished drag stores: the day of the new date (the time dropped), for the right edge with
// addOneDay one day earlier.
double GanttMovedDay(double date, bool rightEdge, bool addOneDay);
// Whether a band moved by more than one second at either end.
bool GanttBandChanged(double oldStart, double oldEnd, double newStart, double newEnd);
// The preset one step finer (zoomIn) or coarser, kept within tsMinutes .. tsHalfYear.
int GanttZoomPreset(int preset, bool zoomIn);
// Zooms the chart one step and keeps the date at its left edge there; answers the new preset.
int GanttZoomChart(TKxGanttPanel& chart, bool zoomIn);

// ---- writing dates through data parts

class TCustomVal;
class TOMDObjAddr;

// A row's object as a band's parts take it when they write for an object (SetValueOf): a value view
// that is also the object's address.
std::unique_ptr<TCustomVal> MakeGanttRowObject(const TOMDObjAddr& address);

// A finished drag: the part writes, for the object, a date value of the day GanttMovedDay gives.
void GanttWriteMovedDate(TCustomDataPart& part, const TCustomVal* object, double date, bool rightEdge,
                         bool addOneDay);
// The date text of a date-time as a value of the part's value class shows it ("15.12.2026" for a
// date, "15.12.2026 13:0:0" for an event); empty without a part or when the part makes no value.
std::string GanttDateTextForPart(TCustomDataPart* part, double date);
// The caption of the chart menu's first item for the date under the mouse.
std::string GanttSetDateCaption(TCustomDataPart* part, double date);
// The chart's current date (marker dragged, or set from the menu) written into the part: a new value
// of the part's class takes the chart's date as text and the part takes it; the marker is then put
// where the value can hold it (a date drops the time), without firing the chart's event. False (and
// nothing written) without a part or when it makes no value.
bool GanttWriteCurrentDate(TCustomDataPart* part, TKxGanttPanel& chart);
// The part's value shown as the chart's current date (without firing the chart's event); the marker
// is movable exactly when the part may be modified.
void GanttShowCurrentDate(TCustomDataPart& part, TKxGanttPanel& chart);

}  // namespace kx
