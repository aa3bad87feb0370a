#pragma once
// The report Gantt chart's drawn items. A header (TKxReportGanttHeader) shows two rows of time-scale
// cells; a row (TKxReportGanttItem) shows bands (TKxReportGanttBand: a bar between two dates with a
// label) over optional vertical grid lines; markers (TKxReportGanttMarker) are thin strips at one date
// inside a header or a row. Everything a header or a row shows is made of child report items (plain
// labels for cells, grid lines and outside band labels, the bands and markers themselves), so the page
// generator prints a chart like any other items.
//
// Geometry is in 0.1 mm; dates are the system's date-time values (days, the fraction the time of day).
// The lower scale places rows, grid lines, bands and markers; the header's upper row shows the upper
// scale. Pixels per day: with AutoScale the item width / (End − Start) (1 when equal), otherwise the larger
// of the two scales' own.
//
// Lazy layout: every change sets the dirty flag; the next paint, or EnsureBuilt, rebuilds the children.
// The labels a rebuild needs come from pools (pool 0: header cells or grid lines; pool 1: band labels
// outside their bands); after a rebuild each pool is cut to what it used, freeing the surplus labels.
//
// Saved keys after the report item's: "ColumnWidth" (INT), "InnerFrameWidth" (INT), "AutoScale" (BOOL);
// a row adds "LinesWidth" (INT; 0 when absent) and "LinesColor" (INT); a band, after the label's keys,
// "Top", "Bottom", "LabelPos" (INT), "Style" (one-byte flags) and "Label" (its label container's record);
// a marker "Width" (INT). A key of another cell type reads as absent (the field keeps its value).
//
// UI thread only.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "controls/text_container.h"
#include "dataparts/gantt_scales.h"
#include "reports/report_label.h"
#include "scenario/sc_entity_tree.h"

namespace kx {

inline constexpr std::string_view kGanttHeaderCaption = "Шапка диаграммы Ганта"_cp;
inline constexpr std::string_view kGanttRowCaption = "Строка диаграммы Ганта"_cp;
inline constexpr std::string_view kGanttBandCaption = "Полоска диаграммы Ганта"_cp;
inline constexpr std::string_view kGanttMarkerCaption = "Маркер диаграммы Ганта"_cp;
inline constexpr std::string_view kGanttFontName = "Tahoma";

// Band style bits and label positions.
inline constexpr uint8_t gbsFilled = 1, gbsShowLabel = 2;
inline constexpr uint8_t glpLeft = 0, glpRight = 1, glpInside = 2;

class TKxReportGanttMarker;

class TKxReportGanttItemCustom : public TKxReportItem, public IEntityControlRecord {
  KX_CLASS(TKxReportGanttItemCustom, TKxReportItem)

 public:
  static constexpr int kPoolCount = 2;
  TKxReportGanttItemCustom();
  // The entity tree stores the item's property record as the entity's control record.
  void SaveControlRecord(TObjMaker& record) override { SaveProperties(record); }
  void LoadControlRecord(TObjMaker& record) override { LoadFrom(record); }
  ~TKxReportGanttItemCustom() override;

  void SaveProperties(TObjMaker& maker) override;
  void LoadProperties(TObjMaker& maker) override;
  // The base arrangement, then the layout is out of date (not while rebuilding).
  void AlignChildren(TKxReportItem* changedChild) override;
  // The base paint, then EnsureBuilt.
  void Paint(platform::TCanvas& canvas) override;

  // Base: prepares the scales and places the markers (only with both scales).
  virtual void Rebuild();

  double Start() const { return start_; }
  double End() const { return end_; }
  void SetStart(double date);
  void SetEnd(double date);
  bool AutoScale() const { return autoScale_; }
  void SetAutoScale(bool value);
  int32_t ColumnWidth() const { return columnWidth_; }
  void SetColumnWidth(int32_t width);
  int32_t InnerFrameWidth() const { return innerFrameWidth_; }
  void SetInnerFrameWidth(int32_t width);
  TScaleInfo* UpperScale() const { return upper_.get(); }
  TScaleInfo* LowerScale() const { return lower_.get(); }
  // Each frees the previous scale and takes the new one (none allowed).
  void SetUpperScale(std::unique_ptr<TScaleInfo> scale);
  void SetLowerScale(std::unique_ptr<TScaleInfo> scale);
  // Sets the dirty flag and repaints.
  void Invalidate();
  bool Dirty() const { return dirty_; }
  // Rebuilds when dirty; the flag is cleared.
  void EnsureBuilt();

  // The labels of a pool as they stand (for tests and the listing).
  const std::vector<TKxReportLabel*>& Pool(int pool) const { return pools_[static_cast<size_t>(pool)]; }

 protected:
  bool HasScales() const { return upper_ && lower_; }
  // The next label of the pool, made on first need as a child that the mouse does not select.
  TKxReportLabel* PoolLabel(int pool);
  // (0, 0, width, height).
  TRect LocalRect() const { return {0, 0, Width(), Height()}; }
  void MarkDirty() { dirty_ = true; }

 private:
  void PrepareScales();
  void PlaceMarkers();
  void CutPools();

  double end_ = 0;
  double start_ = 0;
  std::unique_ptr<TScaleInfo> lower_;
  std::unique_ptr<TScaleInfo> upper_;
  bool dirty_ = true;
  int32_t columnWidth_ = 80;
  int32_t innerFrameWidth_ = 0;
  std::array<std::vector<TKxReportLabel*>, kPoolCount> pools_;  // the labels are children of the item
  std::array<size_t, kPoolCount> used_{};
  bool autoScale_ = false;
  bool rebuilding_ = false;
};

class TKxReportGanttHeader : public TKxReportGanttItemCustom {
  KX_CLASS(TKxReportGanttHeader, TKxReportGanttItemCustom)

 public:
  TKxReportGanttHeader();
  ~TKxReportGanttHeader() override;
  void Rebuild() override;
  // The container whose font the cell labels take ("Tahoma").
  TKxTextContainer& TextContainer() { return *text_; }

 private:
  void BuildScaleRow(TScaleInfo& scale, int32_t top, int32_t bottom);
  std::unique_ptr<TKxTextContainer> text_;
};

class TKxReportGanttBand;

class TKxReportGanttItem : public TKxReportGanttItemCustom {
  KX_CLASS(TKxReportGanttItem, TKxReportGanttItemCustom)

 public:
  TKxReportGanttItem();
  ~TKxReportGanttItem() override;
  void SaveProperties(TObjMaker& maker) override;
  void LoadProperties(TObjMaker& maker) override;
  void Rebuild() override;

  // The band joins the list (not owned: the band is a child item); removing keeps it alive.
  void AddBand(TKxReportGanttBand* band);
  void RemoveBand(TKxReportGanttBand* band);
  int32_t BandCount() const { return static_cast<int32_t>(bands_.size()); }
  TKxReportGanttBand* Band(int32_t index) const { return bands_[static_cast<size_t>(index)]; }

  int32_t LinesWidth() const { return linesWidth_; }
  void SetLinesWidth(int32_t width);
  platform::TColor LinesColor() const { return linesColor_; }
  void SetLinesColor(platform::TColor color);
  bool RunMode = false;

 private:
  void BuildGridLines(const TRect& item);
  void PlaceBand(TKxReportGanttBand& band, const TRect& item, double onePercent);

  std::vector<TKxReportGanttBand*> bands_;
  int32_t linesWidth_ = 0;
  platform::TColor linesColor_ = 0xC0C0C0;
};

class TKxReportGanttBand : public TKxReportLabel, public IEntityControlRecord {
  KX_CLASS(TKxReportGanttBand, TKxReportLabel)

 public:
  TKxReportGanttBand();
  // The entity tree stores the item's property record as the entity's control record.
  void SaveControlRecord(TObjMaker& record) override { SaveProperties(record); }
  void LoadControlRecord(TObjMaker& record) override { LoadFrom(record); }
  // Leaves its row's band list.
  ~TKxReportGanttBand() override;
  void SaveProperties(TObjMaker& maker) override;
  void LoadProperties(TObjMaker& maker) override;

  double Start() const { return start_; }
  double End() const { return end_; }
  int32_t BandTop() const { return top_; }
  int32_t BandBottom() const { return bottom_; }
  uint8_t Style() const { return style_; }
  uint8_t LabelPos() const { return labelPos_; }
  // Each stores a changed value and invalidates the row; SetStyle only stores.
  void SetStart(double date);
  void SetEnd(double date);
  void SetTop(int32_t percent);
  void SetBottom(int32_t percent);
  void SetLabelPos(uint8_t position);
  void SetStyle(uint8_t style) { style_ = style; }
  // The label's text, font and look (shown inside the band or in a label beside it).
  TKxTextContainer& LabelContainer() { return *label_; }
  // The row holding the band (its parent item when that is a row).
  TKxReportGanttItem* Row() const;
  // Invalidates the row.
  void InvalidateRow();

 private:
  friend class TKxReportGanttItem;
  double end_ = 0;
  int32_t bottom_ = 90;
  std::unique_ptr<TKxTextContainer> label_;
  double start_ = 0;
  int32_t top_ = 10;
  uint8_t style_ = gbsFilled | gbsShowLabel;
  uint8_t labelPos_ = glpInside;
  TKxReportGanttItem* row_ = nullptr;  // the list it is in
};

class TKxReportGanttMarker : public TKxReportItem, public IEntityControlRecord {
  KX_CLASS(TKxReportGanttMarker, TKxReportItem)

 public:
  TKxReportGanttMarker();
  // The entity tree stores the item's property record as the entity's control record.
  void SaveControlRecord(TObjMaker& record) override { SaveProperties(record); }
  void LoadControlRecord(TObjMaker& record) override { LoadFrom(record); }
  void SaveProperties(TObjMaker& maker) override;
  void LoadProperties(TObjMaker& maker) override;

  double Date() const { return date_; }
  int32_t MarkerWidth() const { return width_; }
  // Each stores a changed value and invalidates the header or row the marker stands in.
  void SetDate(double date);
  void SetWidth(int32_t width);

 private:
  void InvalidateParent();
  double date_ = 0;
  int32_t width_ = 5;
};

}  // namespace kx
