#pragma once
// The property-grid adapters of the report Gantt chart's entities (scenario/com_prop_adapter.h). The
// values live in the drawn items; a change of layout (scale, column width, automatic scale, inner frame,
// lines, a band's position, label and style, a marker's width) rebuilds the header or row holding the
// item at once. UI thread only.
#include <string_view>

#include "scenario/com_prop_adapter.h"

namespace kx {

// Entry ids.
inline constexpr std::string_view kGanttScaleEntryId = "128950EB84ED4BA2964835CDF87A2216";
inline constexpr std::string_view kGanttColumnWidthEntryId = "28EAFDF0017242DABD32117195CC4B17";
inline constexpr std::string_view kGanttAutoScaleEntryId = "1415BD0C12364135874B52CE83C21CF7";
inline constexpr std::string_view kGanttInnerFrameEntryId = "7AF87231961A40E4B6CDDB202D321144";
inline constexpr std::string_view kGanttLinesWidthEntryId = "93E8C5D4387D49CDADB8EAB8B5F38529";
inline constexpr std::string_view kGanttLinesColorEntryId = "73231CF7557341029FEC14091A88A8E4";
inline constexpr std::string_view kGanttColorEntryId = "087FF295619741C9AE16305E86A8D299";
inline constexpr std::string_view kGanttTopEntryId = "830E57CCCCB9402AA6FBB23B976438BD";
inline constexpr std::string_view kGanttBottomEntryId = "E0D9611CB26745C39D3F07A6BE172BC9";
inline constexpr std::string_view kGanttLabelPosEntryId = "B48E3D7A56E94C69BD542796664E7673";
inline constexpr std::string_view kGanttFrameColorEntryId = "77CC581DA18C456D96BEBB05F3D80F28";
inline constexpr std::string_view kGanttFrameWidthEntryId = "329160C009D849B28C29B03E45194C56";
inline constexpr std::string_view kGanttLeftSideEntryId = "89981EE0E0534BCDBE754A2EEBDC4593";
inline constexpr std::string_view kGanttRightSideEntryId = "696CD7295A5E4B83B247B693368BC37B";
inline constexpr std::string_view kGanttTopSideEntryId = "26D9109D050744288B424B88BB71CE34";
inline constexpr std::string_view kGanttBottomSideEntryId = "C435826A7CAF4B88B85B9083877A6D97";
inline constexpr std::string_view kGanttShowBandEntryId = "60ECE8AE0AB546F3A8BA0F73569C583F";
inline constexpr std::string_view kGanttShowLabelEntryId = "9875E0564EF44E2C833821A29AEAD4FF";
inline constexpr std::string_view kGanttMarkerWidthEntryId = "F3211FF5EF954726A6CBC2ED41D9094F";

class TReportGanttFieldCustom;
class TReportGanttHeaderField;
class TReportGanttItemField;
class TReportGanttBand;
class TReportGanttMarker;

// The shape of the Gantt adapters: each serves one entity class (Exact: that class only; otherwise it
// and its descendants) and reads and writes the entries of that entity, so a member states its entries
// and how it reads and writes them. It declares no KX_CLASS: each member's KX_CLASS names it.
template <class TEntity, bool Exact>
class TGanttPropAdapterOf : public TComPropAdapter {
 public:
  bool Serves(const TObject& object) const override;
  int64_t GetValue(TObject& object, std::string_view id) const final;
  void SetValue(TObject& object, std::string_view id, int64_t value) const final;

 protected:
  // The entry's value; an id the member does not declare raises kUnknownPropEntry.
  virtual int64_t Get(TEntity& entity, std::string_view id) const = 0;
  virtual void Set(TEntity& entity, std::string_view id, int64_t value) const = 0;
};

extern template class TGanttPropAdapterOf<TReportGanttFieldCustom, false>;
extern template class TGanttPropAdapterOf<TReportGanttHeaderField, false>;
extern template class TGanttPropAdapterOf<TReportGanttItemField, false>;
extern template class TGanttPropAdapterOf<TReportGanttBand, true>;
extern template class TGanttPropAdapterOf<TReportGanttMarker, true>;

// Every Gantt field: "Шкала", "Ширина колонки", "Автомасштаб".
class TReportGanttFieldCustomPropAdapter : public TGanttPropAdapterOf<TReportGanttFieldCustom, false> {
  KX_CLASS(TReportGanttFieldCustomPropAdapter, TComPropAdapter)
 public:
  std::vector<TComPropCustom> Entries() const override;
  int64_t Get(TReportGanttFieldCustom& field, std::string_view id) const override;
  void Set(TReportGanttFieldCustom& field, std::string_view id, int64_t value) const override;
};

// Header fields: "Ширина внутренней рамки".
class TReportGanttHeaderPropAdapter : public TGanttPropAdapterOf<TReportGanttHeaderField, false> {
  KX_CLASS(TReportGanttHeaderPropAdapter, TComPropAdapter)
 public:
  std::vector<TComPropCustom> Entries() const override;
  int64_t Get(TReportGanttHeaderField& field, std::string_view id) const override;
  void Set(TReportGanttHeaderField& field, std::string_view id, int64_t value) const override;
};

// Row fields: "Ширина линий", "Цвет линий".
class TReportGanttItemPropAdapter : public TGanttPropAdapterOf<TReportGanttItemField, false> {
  KX_CLASS(TReportGanttItemPropAdapter, TComPropAdapter)
 public:
  std::vector<TComPropCustom> Entries() const override;
  int64_t Get(TReportGanttItemField& field, std::string_view id) const override;
  void Set(TReportGanttItemField& field, std::string_view id, int64_t value) const override;
};

// Exactly bands: colour, position, label place, frame, the two style bits; the label's text container.
class TReportGanttBandPropAdapter : public TGanttPropAdapterOf<TReportGanttBand, true> {
  KX_CLASS(TReportGanttBandPropAdapter, TComPropAdapter)
 public:
  std::vector<TComPropCustom> Entries() const override;
  int64_t Get(TReportGanttBand& entity, std::string_view id) const override;
  void Set(TReportGanttBand& entity, std::string_view id, int64_t value) const override;
  TKxTextContainer* VisualTextContainer(TObject& object) const override;
  void VisualTextChanged(TObject& object) const override;
};

// Exactly markers: colour, width, frame.
class TReportGanttMarkerPropAdapter : public TGanttPropAdapterOf<TReportGanttMarker, true> {
  KX_CLASS(TReportGanttMarkerPropAdapter, TComPropAdapter)
 public:
  std::vector<TComPropCustom> Entries() const override;
  int64_t Get(TReportGanttMarker& entity, std::string_view id) const override;
  void Set(TReportGanttMarker& entity, std::string_view id, int64_t value) const override;
};

// The five adapters into PropAdapterClasses.
void RegisterReportGanttAdapters();

}  // namespace kx
