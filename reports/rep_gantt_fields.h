#pragma once
// The report Gantt chart's scenario entities. A Gantt field (TReportGanttFieldCustom) is a header
// (TReportGanttHeaderField) or a row (TReportGanttItemField); bands (TReportGanttBand) stand in rows,
// markers (TReportGanttMarker) in either. Each entity owns its drawn item (reports/rep_gantt_items.h)
// and one data part per value it shows: a field its start date, end date and scale, a band its start
// date, end date and label text, a marker its date. In run mode the values come from the bound data
// source row by row while the generator steps it; in design mode the entities show a fixed preview from
// 01.01.2008 (bands as a staircase of bars 0.7 of their share, markers at 0.8 of theirs).
//
// Saved keys (after the base's): a field "Scale" (INT), then its parts; a part saved under the name N
// is written as N + "DPClass" (STR, the part's class) and N + "DP" (the part's record), nothing for a
// missing part: "StartDate", "EndDate" and "Scale" for a field, "StartDate", "EndDate", "Label" for a
// band, "Date" for a marker. Reading: without N + "DPClass" (or with one that is no text) the entity has
// no such part; the class comes from DataPartClasses.
//
// Values: a date part's value must be a date atom (an empty date counts as no value: the band or marker
// is hidden and the report goes on); a label's a string atom; a scale part's an index or a float whose
// whole part is 0..9 (others are ignored). A value of another class raises kGanttPartValueClassFmt
// naming the entity and the part.
//
// TRepGanttPlugin offers the four placing actions; TActionRepGanttMapper allows them where they fit.
// UI thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dataparts/gantt_scales.h"
#include "reports/rep_gantt_items.h"
#include "reports/report_model.h"
#include "scenario/client_application.h"
#include "scenario/data_part.h"
#include "scenario/sc_selection.h"

namespace kx {

class TSelectDataPartPropPanel;
class TDesignAction;

inline constexpr std::string_view kGanttHeaderFieldName = "Шапка диаграммы Ганта"_cp;
inline constexpr std::string_view kGanttRowFieldName = "Строка диаграммы Ганта"_cp;
inline constexpr std::string_view kGanttBandName = "Полоска диаграммы Ганта"_cp;
inline constexpr std::string_view kGanttMarkerName = "Маркер на диаграмме Ганта"_cp;

inline constexpr std::string_view kGanttStartPageCaption = "Начальная дата"_cp;
inline constexpr std::string_view kGanttEndPageCaption = "Конечная дата"_cp;
inline constexpr std::string_view kGanttScalePageCaption = "Линейка"_cp;
inline constexpr std::string_view kGanttLabelPageCaption = "Метка"_cp;
inline constexpr std::string_view kGanttDatePageCaption = "Дата"_cp;

inline constexpr std::string_view kRepGanttPluginName = "Отчетная диаграмма Ганта"_cp;
inline constexpr std::string_view kPlaceRepGantHdrAction = "PlaceRepGantHdrAction";
inline constexpr std::string_view kPlaceRepGantItemAction = "PlaceRepGantItemAction";
inline constexpr std::string_view kPlaceRepGantBandAction = "PlaceRepGantBandAction";
inline constexpr std::string_view kPlaceRepGantMarkerAction = "PlaceRepGantMarkerAction";
inline constexpr std::string_view kPlaceRepGantHdrCaption = "Разместить заголовок диаграммы Ганта"_cp;
inline constexpr std::string_view kPlaceRepGantItemCaption = "Разместить строку диаграммы Ганта"_cp;
inline constexpr std::string_view kPlaceRepGantBandCaption = "Разместить полоску диаграммы Ганта"_cp;
inline constexpr std::string_view kPlaceRepGantMarkerCaption = "Разместить маркер на диаграмме Ганта"_cp;
inline constexpr std::string_view kRepGanttActionImage = "tree";
// The placing actions belong to the menus of report pages (entity kind 3).
inline constexpr uint8_t kRepGanttActionKinds = 1 << 3;

// "<entity>: the value of the part "<part>" is of class <class>".
inline constexpr std::string_view kGanttPartValueClassFmt = "%s: значение части \"%s\" недопустимого класса %s"_cp;
// A band placed on anything but a row field, a marker on anything but a Gantt field.
inline constexpr std::string_view kGanttBandNeedsRowFmt = "Полоску диаграммы Ганта можно разместить только в строке диаграммы, а не в \"%s\""_cp;
inline constexpr std::string_view kGanttMarkerNeedsFieldFmt = "Маркер можно разместить только в шапке или строке диаграммы Ганта, а не в \"%s\""_cp;

// The preview's length in days for a preset (tsDays for any other number).
double GanttPreviewDays(int preset);
// The design preview's range for a preset: from 01.01.2008 for GanttPreviewDays.
void GanttPreviewRange(int preset, double& start, double& end);
// The k-th of n bands in the range: its share from Start + k × share, 0.7 of the share long.
void GanttBandPreview(size_t k, size_t n, double start, double end, double& from, double& to);
// The k-th of m markers in the range: at Start + k × share + 0.8 × share.
double GanttMarkerPreview(size_t k, size_t m, double start, double end);

// The value slots of the Gantt entities, in the names they are saved under.
enum TRepGanttPartKind : uint8_t { rgpStart = 0, rgpEnd = 1, rgpScale = 2, rgpLabel = 3, rgpDate = 4 };

// What the part pages ask of an entity: its part of a kind (none when it has none or no such slot) and
// a new part in its place (the one held before is freed).
class IRepGanttParts {
 public:
  virtual ~IRepGanttParts() = default;
  virtual TCustomDataPart* GanttPart(TRepGanttPartKind kind) const = 0;
  virtual void SetGanttPart(TRepGanttPartKind kind, std::unique_ptr<TCustomDataPart> part) = 0;
};

class TReportGanttFieldCustom : public TReportItem, public IRepGanttParts {
  KX_CLASS(TReportGanttFieldCustom, TReportItem)

 public:
  // Follows the data source's new selections (behaviour bit 2).
  explicit TReportGanttFieldCustom(platform::TComponent* owner);
  // The child entities, then the control, then the parts.
  ~TReportGanttFieldCustom() override;

  void CreateControl() override;
  void AfterLoad() override;
  void DataSourceChanged(TCustomDataSource* old) override;
  void LoadFromMaker(TObjMaker& record) override;
  void SaveToMaker(TObjMaker& record) override;
  void GetPropPanelClasses(std::vector<const TClassInfo*>& list) const override;
  void UpdateHint() override;

  // ---- added virtual operations, in slot order
  // The scale part picks the preset; the date parts set the control's range, then it rebuilds when
  // CanRebuild says so.
  virtual void PartValueChanged(TCustomDataPart& part);
  // Base: a scale change is pending.
  virtual void ScaleChanged();

  TCustomDataPart* StartPart() const { return start_.get(); }
  TCustomDataPart* EndPart() const { return end_.get(); }
  TCustomDataPart* ScalePart() const { return scalePart_.get(); }
  void SetStartPart(std::unique_ptr<TCustomDataPart> part) { BindPart(start_, std::move(part)); }
  void SetEndPart(std::unique_ptr<TCustomDataPart> part) { BindPart(end_, std::move(part)); }
  void SetScalePart(std::unique_ptr<TCustomDataPart> part) { BindPart(scalePart_, std::move(part)); }
  TCustomDataPart* GanttPart(TRepGanttPartKind kind) const override;
  void SetGanttPart(TRepGanttPartKind kind, std::unique_ptr<TCustomDataPart> part) override;

  uint8_t Scale() const { return scale_; }
  // Nothing when unchanged; otherwise stores it and runs ScaleChanged.
  void SetScale(uint8_t preset);
  bool ScaleChangePending() const { return scalePending_; }

  // The drawn header or row; none before the control is built.
  TKxReportGanttItemCustom* GanttItem() const { return dynamic_cast<TKxReportGanttItemCustom*>(Item()); }
  // In design mode: the preview range on the control, the markers' previews, EnsureBuilt.
  void ShowPreview();
  // The markers among the children, in child order, placed at their preview dates.
  void PlaceMarkerPreviews();
  bool InDesignMode() const;

 protected:
  // Whether the control rebuilds after a value changed its range.
  virtual bool CanRebuild(double start, double end) const = 0;
  // The control of the kind, made by CreateControl.
  virtual TKxReportGanttItemCustom* MakeGanttItem() = 0;
  // Puts the scale pair of the preset on the control (nothing for another number); in design mode the
  // preview follows.
  void ApplyScale();
  void BindPart(std::unique_ptr<TCustomDataPart>& slot, std::unique_ptr<TCustomDataPart> part);

 private:
  void FinishPartsLoading();
  std::unique_ptr<TCustomDataPart> end_, start_, scalePart_;
  uint8_t scale_ = tsDays;
  bool scalePending_ = false;
};

class TReportGanttHeaderField : public TReportGanttFieldCustom {
  KX_CLASS(TReportGanttHeaderField, TReportGanttFieldCustom)

 public:
  using TReportGanttFieldCustom::TReportGanttFieldCustom;
  std::string GetDisplayName() const override { return std::string(kGanttHeaderFieldName); }
  void ScaleChanged() override;
  TKxReportGanttHeader* Header() const { return dynamic_cast<TKxReportGanttHeader*>(Item()); }

 protected:
  bool CanRebuild(double start, double end) const override { return start != 0 && end != 0; }
  TKxReportGanttItemCustom* MakeGanttItem() override { return new TKxReportGanttHeader(); }
};

class TReportGanttBand;

class TReportGanttItemField : public TReportGanttFieldCustom {
  KX_CLASS(TReportGanttItemField, TReportGanttFieldCustom)

 public:
  explicit TReportGanttItemField(platform::TComponent* owner);
  ~TReportGanttItemField() override;
  std::string GetDisplayName() const override { return std::string(kGanttRowFieldName); }
  void ScaleChanged() override;
  void AfterLoad() override;
  void ChildrenChanged(TCustomScenarioEntity* child, int32_t kind) override;

  // The band's parent becomes this row and its data source the row's.
  void AddBand(TReportGanttBand& band);
  // The bands among the children, in child order.
  std::vector<TReportGanttBand*> Bands() const;
  // Each band spans its share of the preview range: the k-th of n from Start + k × share to
  // Start + (k + 1) × share − 0.3 × share; then EnsureBuilt.
  void PlaceBandPreviews();
  TKxReportGanttItem* Row() const { return dynamic_cast<TKxReportGanttItem*>(Item()); }

 protected:
  bool CanRebuild(double start, double end) const override { return start != 0 && end != 0 && start < end; }
  TKxReportGanttItemCustom* MakeGanttItem() override;

 private:
  // The posted refreshes after a band or a marker left.
  void RefreshBandPreviews();
  void RefreshMarkerPreviews();
  bool destroying_ = false;
};

class TReportGanttBand : public TReportItem, public IRepGanttParts {
  KX_CLASS(TReportGanttBand, TReportItem)

 public:
  explicit TReportGanttBand(platform::TComponent* owner) : TReportItem(owner) {}
  ~TReportGanttBand() override;

  // The parent's control must be a row: a new band joins it.
  void CreateControl() override;
  void AfterLoad() override;
  void DataSourceChanged(TCustomDataSource* old) override;
  void LoadFromMaker(TObjMaker& record) override;
  void SaveToMaker(TObjMaker& record) override;
  void GetPropPanelClasses(std::vector<const TClassInfo*>& list) const override;
  void UpdateHint() override;
  std::string GetDisplayName() const override { return std::string(kGanttBandName); }

  // The start and end parts set the band's dates, the label part its label; then the row rebuilds.
  void PartValueChanged(TCustomDataPart& part);
  TCustomDataPart* StartPart() const { return start_.get(); }
  TCustomDataPart* EndPart() const { return end_.get(); }
  TCustomDataPart* LabelPart() const { return label_.get(); }
  void SetStartPart(std::unique_ptr<TCustomDataPart> part) { BindPart(start_, std::move(part)); }
  void SetEndPart(std::unique_ptr<TCustomDataPart> part) { BindPart(end_, std::move(part)); }
  void SetLabelPart(std::unique_ptr<TCustomDataPart> part) { BindPart(label_, std::move(part)); }
  TCustomDataPart* GanttPart(TRepGanttPartKind kind) const override;
  void SetGanttPart(TRepGanttPartKind kind, std::unique_ptr<TCustomDataPart> part) override;

  TKxReportGanttBand* BandItem() const { return dynamic_cast<TKxReportGanttBand*>(Item()); }
  TReportGanttItemField* RowField() const;
  TKxReportGanttItem* RowItem() const;

 private:
  void BindPart(std::unique_ptr<TCustomDataPart>& slot, std::unique_ptr<TCustomDataPart> part);
  void EnsureRowBuilt();
  std::unique_ptr<TCustomDataPart> end_, label_, start_;
};

class TReportGanttMarker : public TReportItem, public IRepGanttParts {
  KX_CLASS(TReportGanttMarker, TReportItem)

 public:
  explicit TReportGanttMarker(platform::TComponent* owner) : TReportItem(owner) {}
  ~TReportGanttMarker() override;

  void CreateControl() override;
  void AfterLoad() override;
  void DataSourceChanged(TCustomDataSource* old) override;
  void LoadFromMaker(TObjMaker& record) override;
  void SaveToMaker(TObjMaker& record) override;
  void GetPropPanelClasses(std::vector<const TClassInfo*>& list) const override;
  void UpdateHint() override;
  std::string GetDisplayName() const override { return std::string(kGanttMarkerName); }

  // The date part sets the marker's date.
  void PartValueChanged(TCustomDataPart& part);
  TCustomDataPart* DatePart() const { return date_.get(); }
  void SetDatePart(std::unique_ptr<TCustomDataPart> part);
  TCustomDataPart* GanttPart(TRepGanttPartKind kind) const override;
  void SetGanttPart(TRepGanttPartKind kind, std::unique_ptr<TCustomDataPart> part) override;

  TKxReportGanttMarker* MarkerItem() const { return dynamic_cast<TKxReportGanttMarker*>(Item()); }

 private:
  std::unique_ptr<TCustomDataPart> date_;
};

// ---- property pages

// A part page: the data-part selection page without its "Редакция" box, for one part of the entity.
class TReportDPPropPanel : public TSEPropPanel {
  KX_CLASS(TReportDPPropPanel, TSEPropPanel)

 public:
  explicit TReportDPPropPanel(platform::TComponent* owner);
  // The nested page shows the entity's part.
  void LoadValues() override;
  // Applies the nested page and hands its part to SetDataPart.
  void ApplyChanges() override;

  // The entity's part of the page's kind; none.
  virtual TCustomDataPart* GetDataPart();
  // Gives the part to the entity, which frees the one it had.
  virtual void SetDataPart(std::unique_ptr<TCustomDataPart> part);
  TSelectDataPartPropPanel* Nested() const { return nested_; }

 protected:
  void SetPartKind(TRepGanttPartKind kind, std::string_view caption, std::string_view image);

 private:
  TRepGanttPartKind kind_ = rgpStart;
  TSelectDataPartPropPanel* nested_ = nullptr;  // owned as a component
};

class TRepGanttStartPropPanel : public TReportDPPropPanel {
  KX_CLASS(TRepGanttStartPropPanel, TReportDPPropPanel)
 public:
  explicit TRepGanttStartPropPanel(platform::TComponent* owner);
};
class TRepGanttEndPropPanel : public TReportDPPropPanel {
  KX_CLASS(TRepGanttEndPropPanel, TReportDPPropPanel)
 public:
  explicit TRepGanttEndPropPanel(platform::TComponent* owner);
};
class TRepGanttScalePropPanel : public TReportDPPropPanel {
  KX_CLASS(TRepGanttScalePropPanel, TReportDPPropPanel)
 public:
  explicit TRepGanttScalePropPanel(platform::TComponent* owner);
};
class TRepGanttLabelPropPanel : public TReportDPPropPanel {
  KX_CLASS(TRepGanttLabelPropPanel, TReportDPPropPanel)
 public:
  explicit TRepGanttLabelPropPanel(platform::TComponent* owner);
};
class TRepGanttDatePropPanel : public TReportDPPropPanel {
  KX_CLASS(TRepGanttDatePropPanel, TReportDPPropPanel)
 public:
  explicit TRepGanttDatePropPanel(platform::TComponent* owner);
};

// ---- design plugin and action mapper

class TRepGanttPlugin : public TCoreClientPlugin {
  KX_CLASS(TRepGanttPlugin, TCoreClientPlugin)

 public:
  explicit TRepGanttPlugin(platform::TComponent* owner);
  // The four actions join the session's design actions.
  void SessionStarted() override;

  // Each places its entity for the session's selected entity at the selection's control point; the new
  // entity gets the focus. A band needs a row field selected, a marker a Gantt field.
  TReportGanttHeaderField* PlaceHeader(IEntitySession& session);
  TReportGanttItemField* PlaceRow(IEntitySession& session);
  TReportGanttBand* PlaceBand(IEntitySession& session);
  TReportGanttMarker* PlaceMarker(IEntitySession& session);

  TDesignAction* HeaderAction() const { return actions_[0]; }
  TDesignAction* RowAction() const { return actions_[1]; }
  TDesignAction* BandAction() const { return actions_[2]; }
  TDesignAction* MarkerAction() const { return actions_[3]; }

 private:
  template <class TField>
  TField* PlaceField(IEntitySession& session);
  TDesignAction* actions_[4] = {};
};

// Header and row on a report container, a band on a row field, a marker on a Gantt field.
class TActionRepGanttMapper : public TCustomActionMapper {
  KX_CLASS(TActionRepGanttMapper, TCustomActionMapper)

 public:
  using TCustomActionMapper::TCustomActionMapper;
  void MapActions() override;
};

// The entity classes, the plugin, the mapper and the property adapters into their registries.
void RegisterReportGanttClasses();

}  // namespace kx
