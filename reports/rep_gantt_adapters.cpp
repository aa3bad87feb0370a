/*
 * Serves the property grid for Gantt charts in reports: an adapter lists the entries of one kind
 * of entity, and the grid then reads and writes them by entry id as 64-bit integers. GetValue and
 * SetValue in the shared template cast the object to its entity type and pass on to the adapter's
 * Get and Set, which compare the id with the ones they know and raise for any other. Apart from
 * the scale, which the field entity keeps, they work on the drawn control, so the entity must have
 * built it first. Bands and markers share the frame entries through helpers that are tried before
 * their own ids. RegisterReportGanttAdapters has to run before the adapters can be found by class.
 */
#include "reports/rep_gantt_adapters.h"

#include <algorithm>
#include <limits>

#include "foundation/errors.h"
#include "reports/rep_gantt_fields.h"

namespace kx {

namespace {

constexpr std::string_view kVisualCategory = "Визуальные"_cp;
constexpr std::string_view kFrameCategory = "Визуальные\\Рамка"_cp;
constexpr std::string_view kLinesCategory = "Визуальные\\Линии"_cp;
constexpr std::string_view kPositionCategory = "Визуальные\\Положение"_cp;

// Rebuilds the header or row now.
void RebuildGanttItem(TKxReportGanttItemCustom* item) {
  // Null is ordinary here: a field may have no control yet, and GanttHolder finds nothing when the
  // parent is neither a header nor a row.
  if (!item) return;
  item->Invalidate();
  item->EnsureBuilt();
}

// The frame entries shared by bands and markers (sides in the report item's bits).
struct TGanttSideEntry {
  std::string_view Id, Caption, Image;
  uint8_t Bit;
};
// One row drives the entry list, the read and the write of a side, so a further side needs a row
// here and no change in the three functions below.
constexpr TGanttSideEntry kGanttSideEntries[] = {
    {kGanttLeftSideEntryId, "%03 Левая граница"_cp, "sides#0", fsLeft},
    {kGanttRightSideEntryId, "%04 Правая граница"_cp, "sides#1", fsRight},
    {kGanttTopSideEntryId, "%05 Верхняя граница"_cp, "sides#2", fsTop},
    {kGanttBottomSideEntryId, "%06 Нижняя граница"_cp, "sides#3", fsBottom},
};

void AddGanttFrameEntries(std::vector<TComPropCustom>& entries) {
  // Appends to the caller's list, so bands and markers show the same six frame entries: colour,
  // width and the four sides.
  entries.push_back(MakeComPropEntry(kGanttFrameColorEntryId, "%01 Цвет рамки"_cp, kFrameCategory, "", cpkColor));
  entries.push_back(MakeComPropEntry(kGanttFrameWidthEntryId, "%02 Ширина рамки"_cp, kFrameCategory, "line_width", cpkInteger));
  for (const TGanttSideEntry& side : kGanttSideEntries)
    entries.push_back(MakeComPropEntry(side.Id, side.Caption, kFrameCategory, side.Image, cpkBoolean));
}

// Reads a frame entry; false when the id is no frame entry.
bool GetGanttFrameEntry(TKxReportItem& item, std::string_view id, int64_t& value) {
  // The result tells whether the id was a frame entry, because any number, 0 included, can be a
  // proper value. On false the value is left untouched and the caller goes on with its own ids.
  if (id == kGanttFrameColorEntryId) {
    value = item.FrameColor();
    return true;
  }
  if (id == kGanttFrameWidthEntryId) {
    value = item.FrameWidth();
    return true;
  }
  for (const TGanttSideEntry& side : kGanttSideEntries)
    if (id == side.Id) {
      // The comparison turns the masked bit into 0 or 1 for the boolean entry, wherever the bit
      // stands in the mask.
      value = (item.FrameSides() & side.Bit) != 0;
      return true;
    }
  return false;
}

// The writing twin of GetGanttFrameEntry, with the same meaning of the result. It changes the item
// and rebuilds nothing.
bool SetGanttFrameEntry(TKxReportItem& item, std::string_view id, int64_t value) {
  if (id == kGanttFrameColorEntryId) {
    item.SetFrameColor(static_cast<platform::TColor>(ComPropInt(value)));
    return true;
  }
  if (id == kGanttFrameWidthEntryId) {
    // Widths outside the range are pulled to its nearer end instead of being refused: -5 is stored
    // as 0.
    item.SetFrameWidth(std::clamp<int32_t>(ComPropInt(value), 0, kMaxReportFrameWidth));
    return true;
  }
  for (const TGanttSideEntry& side : kGanttSideEntries)
    if (id == side.Id) {
      // Just this side's bit changes. With sides 0101 and bit 0010, a nonzero value gives 0111 and
      // zero leaves 0101.
      item.SetFrameSides(value ? item.FrameSides() | side.Bit : item.FrameSides() & ~side.Bit);
      return true;
    }
  return false;
}

// The item of an entity the adapter serves; an entity without its control built has none to edit.
template <class TItem, class TEntity>
TItem& GanttControlOf(TEntity& entity, TItem* item) {
  // Raises instead of returning null, so the callers can use the reference unchecked. The message
  // ends with the entity's name here, not with an entry id.
  if (!item) RaiseKxError(std::string(kUnknownPropEntry) + entity.GetDisplayName());
  return *item;
}

// The header or row a band or marker stands in.
TKxReportGanttItemCustom* GanttHolder(TKxReportItem& item) {
  // A marker can stand in a header or in a row, so the common base is asked for; null when the
  // parent item is something else.
  return dynamic_cast<TKxReportGanttItemCustom*>(item.GetParentItem());
}

}  // namespace

// ---- the shape

template <class TEntity, bool Exact>
bool TGanttPropAdapterOf<TEntity, Exact>::Serves(const TObject& object) const {
  // The exact form compares class descriptors, so a descendant of a band or marker is not served.
  // The other form accepts descendants, which is how one adapter covers both header and row
  // fields.
  if constexpr (Exact)
    return &object.ClassType() == &TEntity::StaticClass();
  else
    return dynamic_cast<const TEntity*>(&object) != nullptr;
}

// The cast to a reference throws std::bad_cast for an object of another class, so ask Serves
// first.
template <class TEntity, bool Exact>
int64_t TGanttPropAdapterOf<TEntity, Exact>::GetValue(TObject& object, std::string_view id) const {
  return Get(dynamic_cast<TEntity&>(object), id);
}

template <class TEntity, bool Exact>
void TGanttPropAdapterOf<TEntity, Exact>::SetValue(TObject& object, std::string_view id, int64_t value) const {
  Set(dynamic_cast<TEntity&>(object), id, value);
}

// The template's bodies are in this source file and the header declares these instances extern. A
// new adapter needs its line in both places, with the same Exact flag.
template class TGanttPropAdapterOf<TReportGanttFieldCustom, false>;
template class TGanttPropAdapterOf<TReportGanttHeaderField, false>;
template class TGanttPropAdapterOf<TReportGanttItemField, false>;
template class TGanttPropAdapterOf<TReportGanttBand, true>;
template class TGanttPropAdapterOf<TReportGanttMarker, true>;

// ---- every Gantt field

std::vector<TComPropCustom> TReportGanttFieldCustomPropAdapter::Entries() const {
  // The choice numbers are the scale presets themselves: Get returns the field's preset and Set
  // casts the chosen number back, so the list has to stay in step with the preset constants.
  TComPropCustom scale = MakeComPropEntry(kGanttScaleEntryId, "Шкала"_cp, kVisualCategory, "types\\kruler", cpkChoice);
  scale.Choices = {{0, std::string("Минуты"_cp)},
                   {1, std::string("Часы точно"_cp)},
                   {2, std::string("Часы"_cp)},
                   {3, std::string("Дни"_cp)},
                   {4, std::string("По два дня"_cp)},
                   {5, std::string("Недели"_cp)},
                   {6, std::string("Месяцы и кварталы"_cp)},
                   {7, std::string("Месяцы и полугодия"_cp)},
                   {8, std::string("Кварталы и года"_cp)},
                   {9, std::string("Полугодия и года"_cp)}};
  return {scale,
          MakeComPropEntry(kGanttColumnWidthEntryId, "Ширина колонки"_cp, kVisualCategory, "prop_width", cpkInteger),
          MakeComPropEntry(kGanttAutoScaleEntryId, "Автомасштаб"_cp, kVisualCategory, "types\\kruler", cpkBoolean)};
}

int64_t TReportGanttFieldCustomPropAdapter::Get(TReportGanttFieldCustom& field, std::string_view id) const {
  // The scale belongs to the field, so it is answered before the control is asked for and can be
  // read without one.
  if (id == kGanttScaleEntryId) return field.Scale();
  TKxReportGanttItemCustom& item = GanttControlOf(field, field.GanttItem());
  if (id == kGanttColumnWidthEntryId) return item.ColumnWidth();
  if (id == kGanttAutoScaleEntryId) return item.AutoScale() ? 1 : 0;
  RaiseUnknownEntry(id);
}

void TReportGanttFieldCustomPropAdapter::Set(TReportGanttFieldCustom& field, std::string_view id, int64_t value) const {
  if (id == kGanttScaleEntryId) {
    // The check is made on the 64-bit value, since a cast first would turn 256 into preset 0. A
    // number outside the range is ignored without an error.
    if (value >= 0 && value < kScalePresetCount) field.SetScale(static_cast<uint8_t>(value));
    // The field may have no control yet; the preset is then stored and nothing is rebuilt.
    RebuildGanttItem(field.GanttItem());
    return;
  }
  TKxReportGanttItemCustom& item = GanttControlOf(field, field.GanttItem());
  // An unknown id raises in the last branch, before the rebuild below.
  if (id == kGanttColumnWidthEntryId) item.SetColumnWidth(ComPropInt(value));
  else if (id == kGanttAutoScaleEntryId) item.SetAutoScale(value != 0);
  else RaiseUnknownEntry(id);
  RebuildGanttItem(&item);
}

// ---- header fields

std::vector<TComPropCustom> TReportGanttHeaderPropAdapter::Entries() const {
  return {MakeComPropEntry(kGanttInnerFrameEntryId, "Ширина внутренней рамки"_cp, kFrameCategory, "line_width", cpkInteger)};
}

int64_t TReportGanttHeaderPropAdapter::Get(TReportGanttHeaderField& field, std::string_view id) const {
  // The id is tested before the control, so a foreign id is reported as such even for a header
  // that has no control. The row and band adapters do it the other way round.
  if (id != kGanttInnerFrameEntryId) RaiseUnknownEntry(id);
  return GanttControlOf(field, field.Header()).InnerFrameWidth();
}

void TReportGanttHeaderPropAdapter::Set(TReportGanttHeaderField& field, std::string_view id, int64_t value) const {
  if (id != kGanttInnerFrameEntryId) RaiseUnknownEntry(id);
  TKxReportGanttHeader& header = GanttControlOf(field, field.Header());
  header.SetInnerFrameWidth(ComPropInt(value));
  RebuildGanttItem(&header);
}

// ---- row fields

std::vector<TComPropCustom> TReportGanttItemPropAdapter::Entries() const {
  return {MakeComPropEntry(kGanttLinesWidthEntryId, "Ширина линий"_cp, kLinesCategory, "line_width", cpkInteger),
          MakeComPropEntry(kGanttLinesColorEntryId, "Цвет линий"_cp, kLinesCategory, "", cpkColor)};
}

int64_t TReportGanttItemPropAdapter::Get(TReportGanttItemField& field, std::string_view id) const {
  TKxReportGanttItem& row = GanttControlOf(field, field.Row());
  if (id == kGanttLinesWidthEntryId) return row.LinesWidth();
  if (id == kGanttLinesColorEntryId) return row.LinesColor();
  RaiseUnknownEntry(id);
}

// Both entries end in a rebuild of the row, the colour too, unlike the colour of a band or marker.
void TReportGanttItemPropAdapter::Set(TReportGanttItemField& field, std::string_view id, int64_t value) const {
  TKxReportGanttItem& row = GanttControlOf(field, field.Row());
  if (id == kGanttLinesWidthEntryId) row.SetLinesWidth(ComPropInt(value));
  else if (id == kGanttLinesColorEntryId) row.SetLinesColor(static_cast<platform::TColor>(ComPropInt(value)));
  else RaiseUnknownEntry(id);
  RebuildGanttItem(&row);
}

// ---- bands

std::vector<TComPropCustom> TReportGanttBandPropAdapter::Entries() const {
  TComPropCustom position =
      MakeComPropEntry(kGanttLabelPosEntryId, "Позиция метки"_cp, kPositionCategory, "format-up-left", cpkChoice);
  position.Choices = {{glpLeft, std::string("Слева"_cp)},
                      {glpInside, std::string("Внутри"_cp)},
                      {glpRight, std::string("Справа"_cp)}};
  std::vector<TComPropCustom> entries{
      MakeComPropEntry(kGanttColorEntryId, "Цвет полоски"_cp, kVisualCategory, "", cpkColor),
      MakeComPropEntry(kGanttTopEntryId, "%01 Сверху %"_cp, kPositionCategory, "up2", cpkInteger),
      MakeComPropEntry(kGanttBottomEntryId, "%02 Снизу %"_cp, kPositionCategory, "down2", cpkInteger),
      position};
  // The frame entries come after the position entries and before the two show entries.
  AddGanttFrameEntries(entries);
  entries.push_back(MakeComPropEntry(kGanttShowBandEntryId, "Показать полоску"_cp, kVisualCategory, "xeyes", cpkBoolean));
  entries.push_back(MakeComPropEntry(kGanttShowLabelEntryId, "Показать метку"_cp, kVisualCategory, "xeyes", cpkBoolean));
  return entries;
}

int64_t TReportGanttBandPropAdapter::Get(TReportGanttBand& entity, std::string_view id) const {
  TKxReportGanttBand& band = GanttControlOf(entity, entity.BandItem());
  int64_t value = 0;
  // Frame ids are tried first; value holds a result just when the call returns true.
  if (GetGanttFrameEntry(band, id, value)) return value;
  if (id == kGanttColorEntryId) return band.Color();
  if (id == kGanttTopEntryId) return band.BandTop();
  if (id == kGanttBottomEntryId) return band.BandBottom();
  if (id == kGanttLabelPosEntryId) return band.LabelPos();
  // Showing the bar and showing the label are two bits of one style, each read out as 0 or 1.
  if (id == kGanttShowBandEntryId) return (band.Style() & gbsFilled) != 0;
  if (id == kGanttShowLabelEntryId) return (band.Style() & gbsShowLabel) != 0;
  RaiseUnknownEntry(id);
}

void TReportGanttBandPropAdapter::Set(TReportGanttBand& entity, std::string_view id, int64_t value) const {
  TKxReportGanttBand& band = GanttControlOf(entity, entity.BandItem());
  // A frame change ends here without a rebuild of the row, and so does the colour below.
  if (SetGanttFrameEntry(band, id, value)) return;
  // Switches one style bit and keeps the rest, so hiding the bar leaves the label's bit as it was.
  const auto setStyleBit = [&band](uint8_t bit, bool on) {
    band.SetStyle(on ? band.Style() | bit : band.Style() & ~bit);
  };
  if (id == kGanttColorEntryId) {
    band.SetColor(static_cast<platform::TColor>(ComPropInt(value)));
    return;
  }
  // For the label place, a number outside glpLeft..glpInside becomes glpInside; the test precedes
  // the narrowing cast, so a large number cannot wrap into the range.
  if (id == kGanttTopEntryId) band.SetTop(ComPropInt(value));
  else if (id == kGanttBottomEntryId) band.SetBottom(ComPropInt(value));
  else if (id == kGanttLabelPosEntryId) band.SetLabelPos(value >= glpLeft && value <= glpInside ? static_cast<uint8_t>(value) : glpInside);
  else if (id == kGanttShowBandEntryId) setStyleBit(gbsFilled, value != 0);
  else if (id == kGanttShowLabelEntryId) setStyleBit(gbsShowLabel, value != 0);
  else RaiseUnknownEntry(id);
  // Position, label place and style affect the layout of the whole row, so the row is rebuilt and
  // not the band alone. A band outside a row has nothing to rebuild.
  RebuildGanttItem(band.Row());
}

TKxTextContainer* TReportGanttBandPropAdapter::VisualTextContainer(TObject& object) const {
  auto& entity = dynamic_cast<TReportGanttBand&>(object);
  // Points into the drawn band, so it must not be kept after the band's control is gone. Null
  // without a control.
  return entity.BandItem() ? &entity.BandItem()->LabelContainer() : nullptr;
}

void TReportGanttBandPropAdapter::VisualTextChanged(TObject& object) const {
  auto& entity = dynamic_cast<TReportGanttBand&>(object);
  // The text was edited directly in the container, past Set, so the row is rebuilt from here.
  if (TKxReportGanttBand* band = entity.BandItem()) RebuildGanttItem(band->Row());
}

// ---- markers

std::vector<TComPropCustom> TReportGanttMarkerPropAdapter::Entries() const {
  std::vector<TComPropCustom> entries{
      MakeComPropEntry(kGanttColorEntryId, "Цвет маркера"_cp, kVisualCategory, "", cpkColor),
      MakeComPropEntry(kGanttMarkerWidthEntryId, "Ширина"_cp, kVisualCategory, "prop_width", cpkInteger)};
  AddGanttFrameEntries(entries);
  return entries;
}

int64_t TReportGanttMarkerPropAdapter::Get(TReportGanttMarker& entity, std::string_view id) const {
  TKxReportGanttMarker& marker = GanttControlOf(entity, entity.MarkerItem());
  int64_t value = 0;
  if (GetGanttFrameEntry(marker, id, value)) return value;
  if (id == kGanttColorEntryId) return marker.Color();
  if (id == kGanttMarkerWidthEntryId) return marker.MarkerWidth();
  RaiseUnknownEntry(id);
}

void TReportGanttMarkerPropAdapter::Set(TReportGanttMarker& entity, std::string_view id, int64_t value) const {
  TKxReportGanttMarker& marker = GanttControlOf(entity, entity.MarkerItem());
  // Same order as for bands: the shared frame ids first, then the marker's own.
  if (SetGanttFrameEntry(marker, id, value)) return;
  if (id == kGanttColorEntryId) {
    marker.SetColor(static_cast<platform::TColor>(ComPropInt(value)));
  } else if (id == kGanttMarkerWidthEntryId) {
    marker.SetWidth(ComPropInt(value));
    // Width is the one marker entry that rebuilds the header or row around it; the colour branch
    // does not.
    RebuildGanttItem(GanttHolder(marker));
  } else {
    RaiseUnknownEntry(id);
  }
}

void RegisterReportGanttAdapters() {
  TClassList& adapters = PropAdapterClasses();
  // The lookup by name lets this run more than once: a class already in the list is skipped.
  for (const TClassInfo* cls :
       {&TReportGanttBandPropAdapter::StaticClass(), &TReportGanttFieldCustomPropAdapter::StaticClass(),
        &TReportGanttHeaderPropAdapter::StaticClass(), &TReportGanttItemPropAdapter::StaticClass(),
        &TReportGanttMarkerPropAdapter::StaticClass()})
    if (!adapters.FindClassOrNil(cls->Name())) adapters.RegisterClass(*cls);
}

}  // namespace kx
