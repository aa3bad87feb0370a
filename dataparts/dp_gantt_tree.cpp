#include "dataparts/dp_gantt_tree.h"

#include <algorithm>
#include <cmath>

#include "dataparts/gantt_panel.h"
#include "foundation/errors.h"
#include "foundation/format.h"
#include "platform/date_time_text.h"
#include "foundation/obj_container.h"
#include "foundation/obj_maker.h"
#include "objmodel/value_views.h"
#include "scenario/data_part.h"
#include "scenario/sc_entity_tree.h"
#include "values/component_saver.h"
#include "values/date_atoms.h"

namespace kx {

namespace {

// The date-time of 01.01.0001: what an empty date gives (its year is below 2).
constexpr double kEmptyDateTime = kScaleMinDate;

// A part and its class name as one record: 1 STR the class, 2 the part's record.
PCell SaveBandPart(TCustomDataPart& part) {
  TObjMaker record;
  record.SetStr(1, part.ClassName());
  record.SetCell(2, part.SaveToRecord());
  return record.ExtractObject(true);
}

// The part a "…DP" record names, read from its record. The class must be registered (else the
// registry's error); a record that is no record or has no class name raises kGanttBandRecordDamaged.
std::unique_ptr<TCustomDataPart> LoadBandPart(const TCell* cell) {
  if (GetCellType(cell) != CELL_OBJECT) RaiseKxError(kGanttBandRecordDamaged);
  CheckObjectBlock(cell, GetCellSize(cell));
  TObjMaker view(const_cast<PCell>(cell), false);
  const TCell* cls = view.FindCell(1);
  if (!cls || GetCellType(cls) != CELL_STR) RaiseKxError(kGanttBandRecordDamaged);
  std::unique_ptr<TCustomDataPart> part = CreateDataPart(ReadStrCell(cls));
  part->SetLoading(true);
  if (const TCell* data = view.FindCell(2)) part->LoadFromRecord(data);
  return part;
}

// A boolean key: its value, or the fallback (and the form's error mark) for a cell of another type.
bool ReadBandBool(const TCell* cell, bool fallback) {
  if (!cell) return fallback;
  if (GetCellType(cell) != CELL_BOOL || GetCellDataSize(cell) != 4) {
    MarkEntityTreeLoadError();
    return fallback;
  }
  return ReadBoolCell(cell, fallback);
}

bool ReadBandInt(const TCell* cell, int32_t& value) {
  if (!cell) return false;
  if (GetCellType(cell) != CELL_INT || GetCellDataSize(cell) != 4) {
    MarkEntityTreeLoadError();
    return false;
  }
  value = ReadIntCell(cell);
  return true;
}

bool ReadBandStr(const TCell* cell, std::string& value) {
  if (!cell) return false;
  if (GetCellType(cell) != CELL_STR) {
    MarkEntityTreeLoadError();
    return false;
  }
  value = ReadStrCell(cell);
  return true;
}

}  // namespace

// ---- TGanttBand

TGanttBand::TGanttBand(IGanttBandOwner* owner) : owner_(owner), labelOpts_(std::make_unique<TKxTextContainer>()) {
  auto font = std::make_unique<platform::TFont>();
  font->SetName(kGanttLabelFontName);
  labelOpts_->SetOwnedFont(std::move(font));
  // The font is the label's own from the start, so the record always carries it.
  labelOpts_->ModifyFlags = tmFont | tmStyle;
}

TGanttBand::~TGanttBand() = default;

void TGanttBand::BindPart(TCustomDataPart* part) const {
  if (!part || !owner_) return;
  part->SetDataSource(owner_->BandDataSource());
  part->SetSession(owner_->BandSession());
  part->SetContextFlag(true);
  part->Activate();
}

void TGanttBand::SetPart(TGanttBandPart which, std::unique_ptr<TCustomDataPart> part) {
  parts_[which] = std::move(part);  // the part held before goes
  TCustomDataPart* now = parts_[which].get();
  if (now && owner_ && owner_->BandOwnerHasEntity() && !now->GetSession()) BindPart(now);
}

void TGanttBand::Assign(const TGanttBand& source) {
  if (&source == this) return;
  for (int i = 0; i < kGanttBandPartCount; ++i)
    SetPart(static_cast<TGanttBandPart>(i), CloneDataPart(source.parts_[i].get()));
  Color = source.Color;
  Index = source.Index;
  Name = source.Name;
  VertTop = source.VertTop;
  VertBottom = source.VertBottom;
  AddOneDay = source.AddOneDay;
  labelOpts_->Assign(source.labelOpts_.get());
  labelOpts_->ModifyFlags = source.labelOpts_->ModifyFlags;
  ShowLabel = source.ShowLabel;
  ShowBand = source.ShowBand;
  LabelTemplate = source.LabelTemplate;
  LabelPlace = source.LabelPlace;
  AllowedMoves = source.AllowedMoves;
  MouseTransparent = source.MouseTransparent;
}

void TGanttBand::SaveToMaker(TObjMaker& record) const {
  TComponentSaver saver(&record);
  for (int i = 0; i < kGanttBandPartCount; ++i)
    if (parts_[i]) saver.SetValue(kGanttBandPartKeys[i], SaveBandPart(*parts_[i]));
  saver.SetValue("Color", MakeIntCell(static_cast<int32_t>(Color)));
  saver.SetValue("Name", MakeStrCell(Name));
  if (VertTop != 0 || VertBottom != 0) saver.SetValue("VertRange", MakePointCell(TPoint{VertTop, VertBottom}));
  if (AddOneDay) saver.SetValue("AddOneDay", MakeBoolCell(1));
  // The label's own font is always marked modified, so its record is never empty.
  if (PCell opts = labelOpts_->SaveToRecord()) saver.SetValue("LabelOpts", opts);
  if (!ShowLabel) saver.SetValue("ShowLabel", MakeBoolCell(0));
  if (!ShowBand) saver.SetValue("ShowBand", MakeBoolCell(0));
  if (!LabelTemplate.empty()) saver.SetValue("LabelTemplate", MakeStrCell(LabelTemplate));
  if (LabelPlace != kGanttBandInitialLabelPlace) saver.SetValue("LabelPlace", MakeIntCell(LabelPlace));
  if (AllowedMoves != kGanttBandInitialMoves) saver.SetValue("AllowedMoves", MakeFlagsCell(&AllowedMoves, 1));
  if (MouseTransparent) saver.SetValue("MouseTransparent", MakeBoolCell(1));
}

void TGanttBand::LoadFromMaker(TObjMaker& record) {
  TComponentSaver saver(&record);
  // The parts first: an unknown class fails the reading before anything else changed.
  std::unique_ptr<TCustomDataPart> parts[kGanttBandPartCount];
  for (int i = 0; i < kGanttBandPartCount; ++i)
    if (const TCell* c = saver.GetValue(kGanttBandPartKeys[i])) parts[i] = LoadBandPart(c);
  for (int i = 0; i < kGanttBandPartCount; ++i) SetPart(static_cast<TGanttBandPart>(i), std::move(parts[i]));

  int32_t number = 0;
  Color = kGanttBandInitialColor;
  if (ReadBandInt(saver.GetValue("Color"), number)) Color = static_cast<platform::TColor>(number);
  Name.clear();
  ReadBandStr(saver.GetValue("Name"), Name);
  VertTop = VertBottom = 0;
  if (const TCell* c = saver.GetValue("VertRange")) {
    const uint8_t* p = GetCellData(c);
    if (GetCellDataSize(c) != 8 || !p) {
      MarkEntityTreeLoadError();
    } else {
      const TPoint range = ReadPointCell(c);
      if (range.X < 0 || range.X > 100 || range.Y < 0 || range.Y > 100) {
        MarkEntityTreeLoadError();
      } else {
        VertTop = range.X;
        VertBottom = range.Y;
      }
    }
  }
  AddOneDay = ReadBandBool(saver.GetValue("AddOneDay"), false);
  if (const TCell* c = saver.GetValue("LabelOpts")) {
    try {
      if (GetCellType(c) != CELL_OBJECT) RaiseKxError(kCellTypesDiffer);
      CheckObjectBlock(c, GetCellSize(c));
      labelOpts_->LoadFromRecord(c);
    } catch (const EKxException&) {
      MarkEntityTreeLoadError();  // the label keeps its options
    }
    labelOpts_->ModifyFlags |= tmFont | tmStyle;
  }
  ShowLabel = ReadBandBool(saver.GetValue("ShowLabel"), ShowLabel);
  ShowBand = ReadBandBool(saver.GetValue("ShowBand"), ShowBand);
  LabelTemplate.clear();
  ReadBandStr(saver.GetValue("LabelTemplate"), LabelTemplate);
  LabelPlace = kGanttBandInitialLabelPlace;
  if (ReadBandInt(saver.GetValue("LabelPlace"), number)) {
    if (number >= kGanttLabelLeft && number <= kGanttLabelInside) LabelPlace = static_cast<uint8_t>(number);
    else MarkEntityTreeLoadError();
  }
  AllowedMoves = kGanttBandInitialMoves;
  if (const TCell* c = saver.GetValue("AllowedMoves")) {
    if (GetCellType(c) == CELL_FLAGS && GetCellDataSize(c) == 1) AllowedMoves = GetCellData(c)[0] & kGanttMoveBoth;
    else MarkEntityTreeLoadError();
  }
  MouseTransparent = ReadBandBool(saver.GetValue("MouseTransparent"), false);
}

PCell TGanttBand::SaveToRecord() const {
  TObjMaker record;
  SaveToMaker(record);
  return record.ExtractObject(true);
}

void TGanttBand::LoadFromRecord(const TCell* cell) {
  if (!cell || GetCellType(cell) != CELL_OBJECT) RaiseKxError(kGanttBandRecordDamaged);
  CheckObjectBlock(cell, GetCellSize(cell));
  TObjMaker view(const_cast<PCell>(cell), false);
  LoadFromMaker(view);
}

// ---- date rules

double GanttValueDateTime(const TAtomVal* value) {
  const TAtomValue* atom = TAtomVal::GetValue(value);
  if (const auto* date = dynamic_cast<const TAtomDate*>(atom)) {
    if (date->IsEmpty() || date->GetValue() < 0 || date->GetValue() > DayLimit) return kEmptyDateTime;
    return date->GetDateTime();
  }
  if (const auto* event = dynamic_cast<const TAtomEvent*>(atom)) {
    if (event->IsEmpty() || event->GetValue() < 0) return kEmptyDateTime;
    try {
      return event->GetDateTime();
    } catch (const EKxException&) {
      return kEmptyDateTime;  // beyond the calendar: no date to show
    }
  }
  // No value, or a value of another class: nothing to place on the time axis. Taken as an empty date,
  // so the row shows no band and does not stretch the chart back to 1899.
  return kEmptyDateTime;
}

int GanttDateYear(double date) {
  if (!std::isfinite(date) || date < kScaleMinDate) return 0;
  const TPackedDate packed = DateTimeToPackedDate(std::min(date, kScaleMaxDate));
  return packed.Century * 100 + packed.Year;
}

void GanttBandSpan(double start, double end, bool addOneDay, double& shownStart, double& shownEnd) {
  if (addOneDay) end += 1;
  if (GanttDateYear(start) < 2 || GanttDateYear(end) < 2) {
    shownStart = shownEnd = 0;
    return;
  }
  shownStart = start;
  shownEnd = end;
}

double GanttMovedDay(double date, bool rightEdge, bool addOneDay) {
  double day = std::trunc(SaneScaleDate(date));
  if (rightEdge && addOneDay) day -= 1;
  return day;
}

bool GanttBandChanged(double oldStart, double oldEnd, double newStart, double newEnd) {
  return std::fabs(newStart - oldStart) > kGanttChangeThreshold || std::fabs(newEnd - oldEnd) > kGanttChangeThreshold;
}

int GanttZoomPreset(int preset, bool zoomIn) {
  return std::clamp(preset + (zoomIn ? -1 : 1), static_cast<int>(tsMinutes), static_cast<int>(tsHalfYear));
}

int GanttZoomChart(TKxGanttPanel& chart, bool zoomIn) {
  chart.EnsureLayout();
  const double left = chart.GetLeftDate();
  const int preset = GanttZoomPreset(chart.ScalePreset(), zoomIn);
  chart.SetScalePreset(preset);
  chart.EnsureLayout();
  chart.ScrollToDate(left);
  return preset;
}

// ---- writing dates through data parts

namespace {

// Runs the change with the chart's date event detached.
template <class F>
void WithoutDateEvent(TKxGanttPanel& chart, F&& change) {
  platform::TNotifyEvent saved = std::move(chart.OnCurrentDateChanged);
  chart.OnCurrentDateChanged = nullptr;
  try {
    change();
  } catch (...) {
    chart.OnCurrentDateChanged = std::move(saved);
    throw;
  }
  chart.OnCurrentDateChanged = std::move(saved);
}

// A text read as a date-time ("15.12.2026", "15.12.2026 13:00:00"); none when it reads as no moment.
bool GanttTextDateTime(std::string_view text, double& date) {
  try {
    TAtomEvent event;
    event.SetText(text);
    date = event.GetDateTime();
    return true;
  } catch (const EKxException&) {
    return false;
  }
}

}  // namespace

void GanttWriteMovedDate(TCustomDataPart& part, const TCustomVal* object, double date, bool rightEdge,
                         bool addOneDay) {
  const double day = GanttMovedDay(date, rightEdge, addOneDay);
  const TAtomVal value(TAtomDate::CreateFromPacked(DateTimeToPackedDate(day)), nullptr);
  part.SetValueOf(object, &value);
}

std::string GanttDateTextForPart(TCustomDataPart* part, double date) {
  if (!part) return {};
  std::unique_ptr<TAtomVal> value = part->CreateValue();
  if (!value || !value->GetValue()) return {};
  const std::string text = platform::GeneralDateTimeText(date);
  try {
    value->SetText(text);
  } catch (const EKxException&) {
    return {};  // a value class that reads no dates
  }
  return value->GetText();
}

std::string GanttSetDateCaption(TCustomDataPart* part, double date) {
  return Format(kGanttSetDateCaptionFmt, {GanttDateTextForPart(part, date)});
}

bool GanttWriteCurrentDate(TCustomDataPart* part, TKxGanttPanel& chart) {
  if (!part) return false;
  std::unique_ptr<TAtomVal> value = part->CreateValue();
  if (!value || !value->GetValue()) return false;
  value->SetText(platform::GeneralDateTimeText(chart.CurrentDate()));
  const std::string held = value->GetText();
  part->SetValue(std::move(value));
  double date = 0;
  if (GanttTextDateTime(held, date)) WithoutDateEvent(chart, [&] { chart.SetCurrentDate(date); });
  return true;
}

void GanttShowCurrentDate(TCustomDataPart& part, TKxGanttPanel& chart) {
  const double date = GanttValueDateTime(part.GetValue());
  WithoutDateEvent(chart, [&] { chart.SetCurrentDate(date); });
  chart.SetMarkerMovable(part.CanModify());
}

}  // namespace kx
