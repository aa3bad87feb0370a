/*
 * Shows objects from a data source as a tree with a chart of date bands beside it. A tree item
 * template holds the band definitions; every data source group gets its own clones of their start,
 * end and label parts, and ItemShown reads those clones at a row to fill the row's chart elements.
 * Dragging a band runs the other way: BandMoved writes the new dates through the same clones for
 * the row's object, then refreshes the form's data sources. The tree also ties one current-date
 * part to the chart's marker in both directions. A band's Index must equal its place in the list,
 * because chart elements and clones are looked up by it.
 */
#include "dataparts/dp_gantt_tree.h"

#include <algorithm>
#include <cmath>

#include "controls/kx_action.h"
#include "controls/kx_menu.h"
#include "dataparts/dp_attr.h"
#include "dataparts/dp_gantt_pages.h"
#include "dataparts/gantt_panel.h"
#include "dataparts/gantt_tree_ctrl.h"
#include "foundation/config.h"
#include "foundation/class_registry.h"
#include "platform/ui/application.h"
#include "scenario/app_signals.h"
#include "scenario/cl_data_source.h"
#include "scenario/client_session.h"
#include "scenario/entity_session.h"
#include "scenario/sc_registries.h"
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
  // The const_cast only satisfies the constructor: the cell is read through this view and not
  // changed.
  TObjMaker view(const_cast<PCell>(cell), false);
  const TCell* cls = view.FindCell(1);
  if (!cls || GetCellType(cls) != CELL_STR) RaiseKxError(kGanttBandRecordDamaged);
  std::unique_ptr<TCustomDataPart> part = CreateDataPart(ReadStrCell(cls));
  // The part is returned still in its loading state. For the tree's current-date part,
  // TDPGanttTree::AfterLoad ends that state.
  part->SetLoading(true);
  if (const TCell* data = view.FindCell(2)) part->LoadFromRecord(data);
  return part;
}

// A boolean key: its value, or the fallback (and the form's error mark) for a cell of another type.
bool ReadBandBool(const TCell* cell, bool fallback) {
  // A missing key is normal, since saving leaves out default values, so it gives the fallback
  // without the error mark.
  if (!cell) return fallback;
  if (GetCellType(cell) != CELL_BOOL || GetCellDataSize(cell) != 4) {
    MarkEntityTreeLoadError();
    return fallback;
  }
  return ReadBoolCell(cell, fallback);
}

// Returns true only when value was written. For a missing or mistyped key value stays as it was,
// so callers set their default beforehand; only the mistyped one marks the form as loaded with
// errors.
bool ReadBandInt(const TCell* cell, int32_t& value) {
  if (!cell) return false;
  if (GetCellType(cell) != CELL_INT || GetCellDataSize(cell) != 4) {
    MarkEntityTreeLoadError();
    return false;
  }
  value = ReadIntCell(cell);
  return true;
}

// Works like ReadBandInt: callers clear the string first, and a missing or mistyped key then
// leaves it empty.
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

// Ties a part to the owner's data source and session, both set before Activate so that the part
// starts with them in place. A band without an owner leaves its parts unbound.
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
  // Binding happens here only if the owner already has an entity and the part brings no session of
  // its own. Otherwise the part is stored as it is.
  if (now && owner_ && owner_->BandOwnerHasEntity() && !now->GetSession()) BindPart(now);
}

// Makes this band a deep copy: parts are cloned, so the two bands share none and can be destroyed
// in any order. The owner is not taken over; cloned parts are bound through this band's own owner.
void TGanttBand::Assign(const TGanttBand& source) {
  if (&source == this) return;
  for (int i = 0; i < kGanttBandPartCount; ++i)
    SetPart(static_cast<TGanttBandPart>(i), CloneDataPart(source.parts_[i].get()));
  Color = source.Color;
  // The copied index is provisional: AddBand overwrites it with the band's real place in its new
  // list.
  Index = source.Index;
  Name = source.Name;
  VertTop = source.VertTop;
  VertBottom = source.VertBottom;
  AddOneDay = source.AddOneDay;
  labelOpts_->Assign(source.labelOpts_.get());
  // Set after the options themselves, so the copy marks exactly the same label fields as modified,
  // whatever Assign did to the flags.
  labelOpts_->ModifyFlags = source.labelOpts_->ModifyFlags;
  ShowLabel = source.ShowLabel;
  ShowBand = source.ShowBand;
  LabelTemplate = source.LabelTemplate;
  LabelPlace = source.LabelPlace;
  AllowedMoves = source.AllowedMoves;
  MouseTransparent = source.MouseTransparent;
}

// Colour and name are written every time; most other keys appear only when they differ from their
// starting value. A changed default therefore changes the meaning of records already stored, and
// the defaults here and in LoadFromMaker must be changed together.
void TGanttBand::SaveToMaker(TObjMaker& record) const {
  TComponentSaver saver(&record);
  for (int i = 0; i < kGanttBandPartCount; ++i)
    if (parts_[i]) saver.SetValue(kGanttBandPartKeys[i], SaveBandPart(*parts_[i]));
  saver.SetValue("Color", MakeIntCell(static_cast<int32_t>(Color)));
  saver.SetValue("Name", MakeStrCell(Name));
  // Both percentages travel in one point: X is the top and Y the bottom. LoadFromMaker unpacks
  // them in the same order.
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

// Damage is handled at two levels. A bad data part raises and stops the load, while a bad simple
// key only marks the form's load error and leaves a usable value, so one wrong setting does not
// cost the whole band.
void TGanttBand::LoadFromMaker(TObjMaker& record) {
  TComponentSaver saver(&record);
  // The parts first: an unknown class fails the reading before anything else changed.
  std::unique_ptr<TCustomDataPart> parts[kGanttBandPartCount];
  for (int i = 0; i < kGanttBandPartCount; ++i)
    if (const TCell* c = saver.GetValue(kGanttBandPartKeys[i])) parts[i] = LoadBandPart(c);
  // Slots whose key was absent receive null here, which removes any part the band held before the
  // load.
  for (int i = 0; i < kGanttBandPartCount; ++i) SetPart(static_cast<TGanttBandPart>(i), std::move(parts[i]));

  int32_t number = 0;
  Color = kGanttBandInitialColor;
  if (ReadBandInt(saver.GetValue("Color"), number)) Color = static_cast<platform::TColor>(number);
  Name.clear();
  ReadBandStr(saver.GetValue("Name"), Name);
  // The range is taken whole or not at all: 10 and 120 mark an error and leave 0 and 0, not 10 and
  // 100.
  VertTop = VertBottom = 0;
  if (const TCell* c = saver.GetValue("VertRange")) {
    const uint8_t* p = GetCellData(c);
    // The point's 8 bytes must be there before ReadPointCell reads them.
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
    // Loading may have replaced the flags. Setting these two again keeps the font and style in the
    // next saved record.
    labelOpts_->ModifyFlags |= tmFont | tmStyle;
  }
  ShowLabel = ReadBandBool(saver.GetValue("ShowLabel"), ShowLabel);
  ShowBand = ReadBandBool(saver.GetValue("ShowBand"), ShowBand);
  LabelTemplate.clear();
  ReadBandStr(saver.GetValue("LabelTemplate"), LabelTemplate);
  LabelPlace = kGanttBandInitialLabelPlace;
  if (ReadBandInt(saver.GetValue("LabelPlace"), number)) {
    // The range is tested on the full integer, before narrowing: 256 cast to uint8_t would become
    // 0 and could pass for a valid place.
    if (number >= kGanttLabelLeft && number <= kGanttLabelInside) LabelPlace = static_cast<uint8_t>(number);
    else MarkEntityTreeLoadError();
  }
  AllowedMoves = kGanttBandInitialMoves;
  if (const TCell* c = saver.GetValue("AllowedMoves")) {
    // The mask drops bits that stand for no known move, so a stored byte cannot switch on anything
    // beyond left and right.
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

// A null or non-object cell raises before the band is touched. LoadFromMaker then reads the parts
// first, so a part that fails to load also leaves the band as it was.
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
    // Days below zero or past DayLimit are treated as empty before GetDateTime is asked to convert
    // them.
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
  // The finite test is needed as well as the comparison: NaN compares false with everything and
  // would slip past a plain lower bound. Year 0 is the answer for a date that cannot be placed.
  if (!std::isfinite(date) || date < kScaleMinDate) return 0;
  const TPackedDate packed = DateTimeToPackedDate(std::min(date, kScaleMaxDate));
  // The packed date splits the year, so century 20 and year 26 give 2026. Dates past kScaleMaxDate
  // were clamped above and give the year of that last date.
  return packed.Century * 100 + packed.Year;
}

// With addOneDay the end day is covered in full: an end of 15.12 is drawn up to 16.12 00:00. The
// addition does not turn an empty end into a real one, because 01.01.0001 becomes 02.01.0001,
// whose year is still below 2.
void GanttBandSpan(double start, double end, bool addOneDay, double& shownStart, double& shownEnd) {
  if (addOneDay) end += 1;
  if (GanttDateYear(start) < 2 || GanttDateYear(end) < 2) {
    // One missing date empties both, so a band with only a start or only an end is given no span.
    shownStart = shownEnd = 0;
    return;
  }
  shownStart = start;
  shownEnd = end;
}

// Undoes the extra day that GanttBandSpan adds for display. A right edge dropped at 18.12 09:00 is
// cut to 18.12 and, with addOneDay, stored as 17.12, which is then drawn up to 18.12 00:00 again.
// Without this step each drag would lengthen the band by a day.
double GanttMovedDay(double date, bool rightEdge, bool addOneDay) {
  double day = std::trunc(SaneScaleDate(date));
  if (rightEdge && addOneDay) day -= 1;
  return day;
}

// Either edge moving by more than the threshold counts as a change; smaller differences are
// ignored, so rounding noise in the doubles does not cause a new fit of the chart.
bool GanttBandChanged(double oldStart, double oldEnd, double newStart, double newEnd) {
  return std::fabs(newStart - oldStart) > kGanttChangeThreshold || std::fabs(newEnd - oldEnd) > kGanttChangeThreshold;
}

int GanttZoomPreset(int preset, bool zoomIn) {
  // Zooming in steps towards tsMinutes and zooming out towards tsHalfYear. At either end the clamp
  // returns the same preset, so a further zoom has no effect.
  return std::clamp(preset + (zoomIn ? -1 : 1), static_cast<int>(tsMinutes), static_cast<int>(tsHalfYear));
}

// Keeps the left edge of the chart on the same date across a zoom. The date is read from an
// up-to-date layout before the preset changes, and a second layout must exist before scrolling,
// since the date then lies at another position.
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
  // While a date is set from code the handler must be absent, otherwise the change could return
  // through CurrentDateMoved and be written to the part again. The handler is put back on both the
  // normal and the throwing path, or the marker would stop reporting moves.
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

// Writes for the given object rather than for the row the part stands on. The value is a date
// without a time of day, matching the whole day GanttMovedDay returns.
void GanttWriteMovedDate(TCustomDataPart& part, const TCustomVal* object, double date, bool rightEdge,
                         bool addOneDay) {
  const double day = GanttMovedDay(date, rightEdge, addOneDay);
  const TAtomVal value(TAtomDate::CreateFromPacked(DateTimeToPackedDate(day)), nullptr);
  part.SetValueOf(object, &value);
}

// Lets the part's own value class do the formatting: the date goes in as general text and comes
// back as that class writes it. Without a part or a value, or when the class rejects the text, the
// result is empty.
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

// Writes the marker's date into the part, then moves the marker to what the value really held. If
// the value class keeps only days, 15.12.2026 13:00 is written as 15.12.2026 and the marker goes
// back to midnight. Returns false when there was nothing to write to.
bool GanttWriteCurrentDate(TCustomDataPart* part, TKxGanttPanel& chart) {
  if (!part) return false;
  std::unique_ptr<TAtomVal> value = part->CreateValue();
  if (!value || !value->GetValue()) return false;
  // A class that rejects the text raises here, before the part is changed, and the error passes to
  // the caller. GanttDateTextForPart, which only builds a caption, swallows the same error.
  value->SetText(platform::GeneralDateTimeText(chart.CurrentDate()));
  // The text must be taken now, because the next line gives the value away to the part.
  const std::string held = value->GetText();
  part->SetValue(std::move(value));
  double date = 0;
  // If the held text does not read as a moment, the marker stays where it was; the value has been
  // written all the same.
  if (GanttTextDateTime(held, date)) WithoutDateEvent(chart, [&] { chart.SetCurrentDate(date); });
  return true;
}

// The opposite direction to GanttWriteCurrentDate: the part's value moves the marker, with the
// event detached. The marker can be dragged only if the part can be modified, so it does not offer
// a change the part would not take.
void GanttShowCurrentDate(TCustomDataPart& part, TKxGanttPanel& chart) {
  const double date = GanttValueDateTime(part.GetValue());
  WithoutDateEvent(chart, [&] { chart.SetCurrentDate(date); });
  chart.SetMarkerMovable(part.CanModify());
}

// ---- TDPTreeItemGantt

namespace {

TClDataSource* ClientSourceOf(TCustomScenarioEntity* entity) {
  return entity ? dynamic_cast<TClDataSource*>(entity->GetDataSource()) : nullptr;
}

// Every data source of the entity's form refreshed, so that written values come back through the
// selections.
void RefreshFormSources(TScenarioEntity& entity) {
  auto* session = dynamic_cast<TClientSession*>(entity.GetSession());
  if (!session || !session->GetDSGroup()) return;
  TCustomScenarioEntity* form = entity.FindOwnerForm();
  // An entity that lies in no form acts as the form itself.
  if (!form) form = &entity;
  std::unique_ptr<TDSList> sources = form->CollectDataSources(false);
  std::vector<TClDataSource*> list;
  // Sources that are not client data sources are passed over, as the session's group refreshes
  // selections of client ones.
  for (int32_t i = 0; i < TDSList::CountOf(sources.get()); ++i)
    if (auto* client = dynamic_cast<TClDataSource*>(sources->GetItem(i))) list.push_back(client);
  session->GetDSGroup()->RefreshSelections(list, true, true);
}

// A row's object as data parts take it when they write for an object (SetValueOf): a value view that
// is also the object's address, so the part finds the address it writes to.
class TGanttRowObject final : public TCustomVal, public TOMDObjAddr {
 public:
  explicit TGanttRowObject(const TOMDObjAddr& address) { TOMDObjAddr::Assign(address); }
  // The value side of this class is a shell: loading and saving do nothing and no sibling can be
  // made. Only the text and the emptiness are answered, both from the address.
  void LoadFromPoint(std::unique_ptr<THDSPoint>& /*point*/, bool /*take*/) override {}
  void SaveToPoint(THDSPoint& /*point*/) override {}
  std::unique_ptr<TCustomVal> NewOfSameClass() const override { return nullptr; }
  std::string GetText() const override { return TOMDObjAddr::GetText(); }
  bool IsEmpty() const override { return TOMDObjAddr::IsEmpty(); }
};

// The value of a part at a row of its data source (the part stops following the current row).
TAtomVal* PartValueAt(TCustomDataPart* part, int32_t row) {
  if (!part) return nullptr;
  part->SetFollowCurrentRow(false);
  // The part stays on this row after the call. ItemShown relies on that when it asks the label
  // part for its text right afterwards.
  part->SetRowIndex(row);
  return part->GetValue();
}

}  // namespace

// TGanttRowObject is local to this source's unnamed namespace, so other code obtains one here
// through its TCustomVal base.
std::unique_ptr<TCustomVal> MakeGanttRowObject(const TOMDObjAddr& address) {
  return std::make_unique<TGanttRowObject>(address);
}

TDPTreeItemGantt::TDPTreeItemGantt(platform::TComponent* owner) : TDPTreeItemDSListCustom(owner) {}

TDPTreeItemGantt::~TDPTreeItemGantt() {
  groupParts_.clear();
  bands_.clear();
}

TClDataSource* TDPTreeItemGantt::BandDataSource() const {
  return const_cast<TDPTreeItemGantt*>(this)->GetDataSource();
}

IEntitySession* TDPTreeItemGantt::BandSession() const { return Entity() ? Entity()->GetSession() : nullptr; }

// Rows must be of this class, since ItemShown casts to it and leaves other rows without bands.
TKxCustomTreeItem* TDPTreeItemGantt::CreateTreeItem(TObject* parent) {
  return TKxTreeItem::CreateIn<TKxGanttTreeItem>(parent);
}

// Restores the rule that Index equals the place in bands_. It has to run after each removal or
// swap, because chart elements, group clones and BandMoved address a band by that number.
void TDPTreeItemGantt::Reindex() {
  for (size_t i = 0; i < bands_.size(); ++i) bands_[i]->Index = static_cast<int32_t>(i);
}

// Takes ownership and returns a pointer that stays valid as the list grows, since the vector moves
// the unique_ptrs and not the bands. Groups created earlier hold no clones for the new band, and
// GroupPart answers null for it.
TGanttBand* TDPTreeItemGantt::AddBand(std::unique_ptr<TGanttBand> band) {
  band->Index = BandCount();
  band->SetOwner(this);
  bands_.push_back(std::move(band));
  return bands_.back().get();
}

// Hands ownership to the caller, or returns null if the band is not in this item. Later bands move
// down: after removing band 1 of 0, 1 and 2, the old band 2 has index 1.
std::unique_ptr<TGanttBand> TDPTreeItemGantt::RemoveBand(TGanttBand* band) {
  for (auto it = bands_.begin(); it != bands_.end(); ++it)
    if (it->get() == band) {
      std::unique_ptr<TGanttBand> out = std::move(*it);
      bands_.erase(it);
      Reindex();
      return out;
    }
  return nullptr;
}

// Swaps the band with one neighbour. Moving the first one up or the last one down changes nothing.
void TDPTreeItemGantt::MoveBand(TGanttBand* band, bool up) {
  for (size_t i = 0; i < bands_.size(); ++i)
    if (bands_[i].get() == band) {
      if (up && i > 0) std::swap(bands_[i], bands_[i - 1]);
      if (!up && i + 1 < bands_.size()) std::swap(bands_[i], bands_[i + 1]);
      Reindex();
      return;
    }
}

void TDPTreeItemGantt::UpdateCreateCaption() {
  TDPTreeItemDSListCustom::UpdateCreateCaption();
  TClDataSource* source = GetDataSource();
  // Only parts that already have a data source are pointed at the current one; the rest wait until
  // they are bound.
  for (const auto& band : bands_)
    for (TGanttBandPart which : {gbpStart, gbpEnd})
      if (TCustomDataPart* part = band->Part(which); part && part->GetDataSource()) part->SetDataSource(source);
}

void TDPTreeItemGantt::GroupCreated(TDSListGroup* group) {
  // Groups that went are forgotten with their clones before the new one is filled.
  for (auto it = groupParts_.begin(); it != groupParts_.end();) {
    // The stored pointers serve only as keys to compare, because a group that went may already be
    // destroyed. The new group counts as alive even if Groups() does not list it yet.
    bool alive = it->first == group;
    for (int32_t i = 0; !alive && i < Groups().GroupCount(); ++i) alive = Groups().Group(i) == it->first;
    it = alive ? std::next(it) : groupParts_.erase(it);
  }
  TGroupParts parts;
  for (const auto& band : bands_)
    for (TGanttBandPart which : {gbpStart, gbpEnd, gbpLabel}) {
      std::unique_ptr<TCustomDataPart> clone = CloneDataPart(band->Part(which));
      if (clone) {
        // The clone reads from the group's own data source, unlike the band's part, so groups can
        // be positioned on different rows without disturbing each other.
        clone->SetDataSource(group->DataSource());
        clone->SetContextFlag(true);
        clone->SetSession(BandSession());
        clone->Activate();
        group->Strings()[Format(kGanttBandPartNameFmt[which], {band->Index})] = clone->ClassName();
      }
      // A missing part is stored as null instead of being skipped. GroupPart needs exactly three
      // slots per band to compute a position.
      parts.Parts.push_back(std::move(clone));
    }
  groupParts_[group] = std::move(parts);
}

TCustomDataPart* TDPTreeItemGantt::GroupPart(TDSListGroup* group, int32_t band, TGanttBandPart which) const {
  auto it = groupParts_.find(group);
  if (it == groupParts_.end() || band < 0 || which > gbpLabel) return nullptr;
  // The slots follow the order in which GroupCreated pushes them: start, end, label. The end of
  // band 2 is therefore at 2 * 3 + 1 = 7. A new cloned part means changing the factor, the limit
  // above and that loop together.
  const size_t at = static_cast<size_t>(band) * 3 + which;
  return at < it->second.Parts.size() ? it->second.Parts[at].get() : nullptr;
}

void TDPTreeItemGantt::EntityChanged() {
  TDPTreeItemDSListCustom::EntityChanged();
  if (!Entity()) return;
  // BindPart is called even for parts that have a session already, so they follow the item when it
  // moves to another entity. SetPart, by contrast, leaves such parts alone.
  for (const auto& band : bands_)
    for (TGanttBandPart which : {gbpStart, gbpEnd, gbpLabel}) band->BindPart(band->Part(which));
}

// Fills the chart elements of one row from the band definitions and the group's clones. Elements
// already present are reused and overwritten, so the method can run again for the same row after a
// refresh.
void TDPTreeItemGantt::ItemShown(TKxCustomTreeItem* item, int32_t row) {
  auto* ganttRow = dynamic_cast<TKxGanttTreeItem*>(item);
  TDSListItemRec* record = ItemRecord(item);
  if (!ganttRow || !record || !record->Group()) return;
  TDSListGroup* group = record->Group();
  bool changed = false;
  for (const auto& bandPtr : bands_) {
    TGanttBand& band = *bandPtr;
    // A band needs both date parts to be placed on the time axis; without one of them no element
    // is made or updated.
    if (!band.StartDP() || !band.EndDP()) continue;
    auto* element = dynamic_cast<TKxGanttBand*>(ganttRow->GetElement(band.Index));
    if (!element) {
      ganttRow->SetElement(band.Index, std::make_unique<TKxGanttBand>(ganttRow));
      element = static_cast<TKxGanttBand*>(ganttRow->GetElement(band.Index));
    }
    // The handler captures this item, so the item must outlive the chart rows that carry the
    // element.
    element->OnMoved = [this](TKxGanttBand* moved, uint8_t mode) { BandMoved(moved, mode); };
    element->MouseTransparent = band.MouseTransparent;
    double start = 0, end = 0;
    GanttBandSpan(GanttValueDateTime(PartValueAt(GroupPart(group, band.Index, gbpStart), row)),
                  GanttValueDateTime(PartValueAt(GroupPart(group, band.Index, gbpEnd), row)), band.AddOneDay, start,
                  end);
    // The comparison has to come before the setters below, which would make old and new dates
    // equal. One changed band is enough to ask for a new fit.
    changed = changed || GanttBandChanged(element->StartDate(), element->EndDate(), start, end);
    element->SetStartDate(start);
    element->SetEndDate(end);
    if (TCustomDataPart* label = GroupPart(group, band.Index, gbpLabel)) {
      // Called only to put the label part on this row; the returned value is not needed because
      // the text is read through the part.
      PartValueAt(label, row);
      std::string text;
      label->GetText(text);
      element->Label().SetText(text);
    }
    platform::TColor colour = band.Color;
    // Colour and the enabled state come from the band's own parts, not from group clones, and no
    // row is set on them here.
    if (TCustomDataPart* colourPart = band.ColorDP()) {
      const TAtomValue* atom = TAtomVal::GetValue(colourPart->GetValue());
      // No value, or an empty one, counts as 0 and gives colour 0. A number that is not finite or
      // lies outside 0 to 0xFFFFFFFF, such as -1, falls back to the band's colour; the test comes
      // before the cast because converting an out-of-range floating value to an integer is
      // undefined in C++.
      const long double v = atom && !atom->IsEmpty() ? atom->AsFloat() : 0;
      colour = std::isfinite(v) && v >= 0 && v <= 0xFFFFFFFF ? static_cast<platform::TColor>(v) : band.Color;
    }
    element->SetColor(colour);
    uint8_t moves = band.AllowedMoves;
    if (TCustomDataPart* enabled = band.EnabledDP()) {
      const TAtomValue* atom = TAtomVal::GetValue(enabled->GetValue());
      // Zero withdraws both moves, while a part without a value leaves the band's own setting in
      // force.
      if (atom && atom->AsFloat() == 0) moves = 0;  // a false logic value
    }
    element->AllowedMoves = moves;
    element->SetVerticalRange(band.VertTop, band.VertBottom);
    if (band.LabelOpts().Font()) {
      // The element gets a font object of its own and then a copy of the settings, so rows do not
      // share the band's font.
      if (!element->Label().Font()) element->Label().SetOwnedFont(std::make_unique<platform::TFont>());
      element->Label().Font()->Assign(*band.LabelOpts().Font());
    }
    // Centring and the ellipsis are added to whatever style the band has, so they apply to every
    // label shown here.
    element->Label().SetTextStyle(band.LabelOpts().TextStyle() | tsVertAlignCenter | tsHorizAlignCenter | tsEllipsis);
    element->SetShowLabel(band.ShowLabel);
    element->SetShowBand(band.ShowBand);
    element->SetLabelPlace(band.LabelPlace);
  }
  if (changed)
    if (auto* tree = dynamic_cast<TDPGanttTree*>(Entity())) tree->RequestFitRange();
}

// Stores a finished drag. The element already carries its new dates, and dragMode tells which
// edges moved: a band dragged as a whole has both bits and writes both parts.
void TDPTreeItemGantt::BandMoved(TKxGanttBand* element, uint8_t dragMode) {
  if (!element || element->Index < 0 || element->Index >= BandCount()) return;
  TDSListItemRec* record = ItemRecord(element->Row());
  if (!record || !record->Group()) return;
  // Without an object there is no address to write the dates to, so the drag is not stored.
  if (!record->Object()) return;
  TGanttBand& band = *Band(element->Index);
  const TGanttRowObject object(*record->Object());
  if (dragMode & kGanttMoveLeft)
    if (TCustomDataPart* part = GroupPart(record->Group(), band.Index, gbpStart))
      GanttWriteMovedDate(*part, &object, element->StartDate(), false, band.AddOneDay);
  if (dragMode & kGanttMoveRight)
    if (TCustomDataPart* part = GroupPart(record->Group(), band.Index, gbpEnd))
      GanttWriteMovedDate(*part, &object, element->EndDate(), true, band.AddOneDay);
  // Refreshing comes last and once, after both edges are written. Doing it between the writes
  // could bring the old end date back into the element before it was stored.
  if (Entity()) RefreshFormSources(*Entity());
}

// The editor is installed from outside through GanttItemEditor; until then the call reports false
// and does nothing.
bool TDPTreeItemGantt::EditProperties(platform::TBasicAction* action) {
  return GanttItemEditor() ? GanttItemEditor()(*this, action) : false;
}

void TDPTreeItemGantt::SaveToMaker(TObjMaker& record) {
  TDPTreeItemDSListCustom::SaveToMaker(record);
  TObjMaker bands;
  for (size_t i = 0; i < bands_.size(); ++i) {
    // Bands are numbered from 1 in the record, in list order, so their order survives saving.
    // LoadFromMaker counts the same way.
    bands.Enter(static_cast<uint32_t>(i + 1));
    bands_[i]->SaveToMaker(bands);
    bands.Leave();
  }
  if (!bands_.empty()) TComponentSaver(&record).SetValue(kKeyBands, bands.ExtractObject(true));
}

void TDPTreeItemGantt::LoadFromMaker(TObjMaker& record) {
  TDPTreeItemDSListCustom::LoadFromMaker(record);
  // Bands are gathered aside and replace the present ones only after the whole list was read. A
  // damaged band thus raises while the old bands are still in place.
  std::vector<std::unique_ptr<TGanttBand>> loaded;
  if (const TCell* cell = TComponentSaver(&record).GetValue(kKeyBands)) {
    if (GetCellType(cell) != CELL_OBJECT) RaiseKxError(kGanttBandRecordDamaged);
    CheckObjectBlock(cell, GetCellSize(cell));
    TObjMaker view(const_cast<PCell>(cell), false);
    for (uint32_t i = 1, n = view.GetFieldCount(0); i <= n; ++i) {
      if (!view.IsNode(i)) RaiseKxError(kGanttBandRecordDamaged);
      auto band = std::make_unique<TGanttBand>(this);
      view.Enter(i);
      try {
        band->LoadFromMaker(view);
      } catch (...) {
        // The view must step out of the band's node on failure too, so that it is not left inside
        // a nested level while the error travels up.
        view.Leave();
        throw;
      }
      view.Leave();
      loaded.push_back(std::move(band));
    }
  }
  bands_.clear();
  for (auto& band : loaded) AddBand(std::move(band));
}

void TDPTreeItemGantt::Assign(const TDPTreeItemCustom& source) {
  TDPTreeItemDSListCustom::Assign(source);
  const auto* gantt = dynamic_cast<const TDPTreeItemGantt*>(&source);
  // A source of another class passes on only what the base class copies, and the bands here stay.
  // Assigning to itself must stop here, or clearing the list below would destroy the bands about
  // to be copied.
  if (!gantt || gantt == this) return;
  bands_.clear();
  for (const auto& band : gantt->bands_) {
    auto copy = std::make_unique<TGanttBand>(this);
    copy->Assign(*band);
    AddBand(std::move(copy));
  }
}

std::function<bool(TDPTreeItemGantt&, platform::TBasicAction*)>& GanttItemEditor() {
  // Created on first use, so another unit can install its editor during static initialisation
  // whatever the order of units.
  static std::function<bool(TDPTreeItemGantt&, platform::TBasicAction*)> editor;
  return editor;
}

// ---- TDPGanttTree

void TDPGanttTree::DefineProperties(TPropertyBuilder<TDPGanttTree>& p) {
  p.Integer("Scale", &TDPGanttTree::GetScale, &TDPGanttTree::SetScale, tsDays);
}

TDPGanttTree::TDPGanttTree(platform::TComponent* owner) : TDPTreeCustom(owner) {
  menu_ = new TKxPopupMenu(this);
  zoomIn_ = TKxAction::CreateInCategory(this, "", kGanttZoomInCaption, kGanttZoomInCaption, "view:::::tree_plus",
                                        [this](TObject*) { Zoom(true); });
  zoomOut_ = TKxAction::CreateInCategory(this, "", kGanttZoomOutCaption, kGanttZoomOutCaption,
                                         "view:::::tree_minus", [this](TObject*) { Zoom(false); });
  setDate_ = TKxAction::CreateInCategory(this, "", kGanttSetDateCaption, kGanttSetDateCaption, "types\\date",
                                         [this](TObject*) { SetDateFromMenu(); });
  // The null entry in the list below stands for the separator line between setting the date and
  // zooming.
  const platform::TBasicAction* none = nullptr;
  for (const platform::TBasicAction* action : {static_cast<const platform::TBasicAction*>(setDate_), none,
                                               static_cast<const platform::TBasicAction*>(zoomIn_),
                                               static_cast<const platform::TBasicAction*>(zoomOut_)}) {
    auto* item = new platform::TMenuItem(menu_);
    if (action) item->SetAction(const_cast<platform::TBasicAction*>(action));
    else item->SetCaption("-");
    menu_->Items().Add(item);
  }
  menu_->OnPopup = [this](TObject*) {
    // The date under the cursor is fixed when the menu opens. By the time an entry is clicked, the
    // cursor has moved elsewhere.
    if (ctrl_) ChartMenuPopup(ctrl_->Panel().ClientPanel().ScreenToClient(platform::GetCursorPos()));
  };
  followTimer_ = new platform::TTimer(this);
  followTimer_->SetInterval(kGanttFollowMs);
  // The timer stays off until UpdateHint finds the tree in run mode.
  followTimer_->SetEnabled(false);
  followTimer_->OnTimer = [this](TObject*) { FollowTimer(); };
  auto column = std::make_unique<TDPTreeColumn>();
  column->Text().SetText(kGanttTreeFirstColumn);
  Columns().Add(std::move(column));
  SetColumnsVisible(true);
  SetColumnsHeight(40);
  SetShowGrayRows(true);
  SetSelectLine(true);
  // The chart's zoom is kept per user.
  SetBehaviorFlags(GetBehaviorFlags() | kEntityUserSettings);
}

TDPGanttTree::~TDPGanttTree() {
  CancelDeferredCalls(this);  // a fit posted for this tree must not run after it
  // The handler captures this tree and must not be called while the tree is being taken apart.
  if (currentDP_) currentDP_->OnValueChanged = nullptr;
  SetTreeControl(nullptr);
}

TKxGanttPanel* TDPGanttTree::GanttChart() const { return ctrl_ ? &ctrl_->Panel() : nullptr; }

void TDPGanttTree::CreateControl() {
  TDPTreeCustom::CreateControl();
  ctrl_ = new TKxGanttTreeCtrl(this);
  ctrl_->SetVisible(false);
  ctrl_->SetOptions(ctrl_->Options() | kGanttCtrlOptions);
  // The starting size is for newly placed trees only; one being loaded is not given these bounds.
  if (!IsLoading()) ctrl_->SetBounds(0, 0, 150, 100);
  if (platform::TWinControl* parent = GetParentClientPanel()) ctrl_->SetParent(parent);
  TKxGanttPanel& chart = ctrl_->Panel();
  chart.OnCurrentDateChanged = [this](TObject*) { CurrentDateMoved(); };
  chart.OnMouseUp = [this](TObject*, platform::TMouseButton button, TShiftState, int x, int y) {
    // The menu belongs to run mode, and the position is converted because Popup is given screen
    // coordinates.
    if (button != platform::mbRight || !ctrl_ || !InRunMode()) return;
    const TPoint at = ctrl_->Panel().ClientToScreen(TPoint{x, y});
    menu_->Popup(at.X, at.Y);
  };
  chart.OnDblClick = [this](TObject*) {
    if (ctrl_) ChartDblClick(ctrl_->Panel().ClientPanel().ScreenToClient(platform::GetCursorPos()));
  };
  SetTreeControl(&ctrl_->Tree());
  // The header names the columns from the start: the first rebuild comes only with the first mode switch.
  ctrl_->Tree().ClearColumns();
  for (int32_t i = 0; i < Columns().Count(); ++i) {
    TDPTreeColumn* column = Columns().Get(i);
    ctrl_->Tree().AddColumn(column->Text().Text(), "", column->Width)->Caption().Assign(&column->Text());
  }
  SetControl(ctrl_);
  // A new tree starts with an attribute part for the current date. While loading, that part comes
  // from the record instead, through LoadFromMaker.
  if (!IsLoading()) SetCurrentDP(std::make_unique<TDPAttr>(nullptr));
}

void TDPGanttTree::DestroyControl() {
  TDPTreeCustom::DestroyControl();
  if (!ctrl_) return;
  // The inner tree is unbound first; the composite goes with it.
  TKxGanttTreeCtrl* ctrl = ctrl_;
  // Cleared before the tree is unbound and the control freed: methods called in the meantime test
  // ctrl_ and so keep away from a control that is going.
  ctrl_ = nullptr;
  SetTreeControl(nullptr);
  ctrl->Free();
}

void TDPGanttTree::ControlCreated() {
  TDPTreeCustom::ControlCreated();
  if (currentDP_) currentDP_->Activate();
  ApplyScale();
}

void TDPGanttTree::AfterLoad() {
  ApplyScale();
  TDPTreeCustom::AfterLoad();
  if (currentDP_) {
    // Ends the loading state in which LoadBandPart left the part, before its own AfterLoad runs.
    currentDP_->SetLoading(false);
    currentDP_->AfterLoad();
  }
}

void TDPGanttTree::DataSourceChanged(TCustomDataSource* old) {
  TDPTreeCustom::DataSourceChanged(old);
  if (currentDP_) currentDP_->SetDataSource(ClientSourceOf(this));
}

void TDPGanttTree::UpdateHint() {
  TDPTreeCustom::UpdateHint();
  if (currentDP_) currentDP_->ModeChanged();
  if (!ctrl_) return;
  if (InRunMode()) {
    ctrl_->SetOptions(ctrl_->Options() & ~kGanttDesignCtrlOption);
    // Opens a short period in which FitRange also scrolls the current date into view. FollowTimer
    // closes it after kGanttFollowMs, so later data changes do not pull the chart away from where
    // the user scrolled.
    follow_ = true;
    followTimer_->SetEnabled(true);
  } else {
    ctrl_->SetOptions(ctrl_->Options() | kGanttDesignCtrlOption);
    follow_ = false;
    followTimer_->SetEnabled(false);
  }
}

void TDPGanttTree::FollowTimer() {
  follow_ = false;
  followTimer_->SetEnabled(false);
}

void TDPGanttTree::ApplyVisualProps() {
  TDPTreeCustom::ApplyVisualProps();
  if (IsLoading() || !ctrl_) return;
  ctrl_->Panel().SetHeaderHeight(GetColumnsHeight());
  ctrl_->Panel().SetStripedRows(GetShowGrayRows());
}

void TDPGanttTree::SetScale(int32_t preset) {
  // Presets outside the range are ignored and not clamped, so a wrong value leaves the scale as it
  // was.
  if (preset == scale_ || preset < tsMinutes || preset > tsHalfYear) return;
  scale_ = preset;
  ApplyScale();
}

void TDPGanttTree::ApplyScale() {
  // During loading, or without a control, the scale is only remembered in scale_; ControlCreated
  // and AfterLoad call this method again.
  if (IsLoading() || !ctrl_) return;
  ctrl_->Panel().SetScalePreset(scale_);
}

void TDPGanttTree::Zoom(bool zoomIn) {
  if (!ctrl_) return;
  // The result goes into the user's scale and not into scale_, so zooming does not alter the
  // form's own Scale property.
  userScale_ = GanttZoomChart(ctrl_->Panel(), zoomIn);
}

void TDPGanttTree::LoadUserSettings(TConfigStore& store) {
  TDPTreeCustom::LoadUserSettings(store);
  const TCell* cell = store.ReadValue(kGanttUserScaleKey);
  if (!cell || GetCellType(cell) != CELL_INT || GetCellDataSize(cell) != 4) return;
  const int32_t preset = ReadIntCell(cell);
  if (preset < tsMinutes || preset > tsHalfYear) return;  // a stored value no chart shows
  userScale_ = preset;
  // Applied straight to the chart, past SetScale, so that the user's zoom leaves the Scale
  // property unchanged.
  if (ctrl_) ctrl_->Panel().SetScalePreset(preset);
}

void TDPGanttTree::SaveUserSettings(TConfigStore& store) {
  TDPTreeCustom::SaveUserSettings(store);
  // With a control, the chart's present preset is what gets stored. Without one, the last known
  // user scale is written, and a negative value means there is none.
  if (ctrl_) store.WriteValue(kGanttUserScaleKey, MakeIntCell(ctrl_->Panel().ScalePreset()));
  else if (userScale_ >= 0) store.WriteValue(kGanttUserScaleKey, MakeIntCell(userScale_));
}

void TDPGanttTree::SetCurrentDP(std::unique_ptr<TCustomDataPart> part) {
  // The old part is disconnected before it is destroyed, so its end cannot call back into the
  // tree.
  if (currentDP_) currentDP_->OnValueChanged = nullptr;
  currentDP_ = std::move(part);  // the old part goes
  if (!currentDP_) return;
  currentDP_->SetOwningEntity(this);
  // A part that already has a session keeps its binding; a fresh one takes the tree's data source
  // and session before it is activated.
  if (!currentDP_->GetSession()) {
    currentDP_->SetDataSource(ClientSourceOf(this));
    currentDP_->SetSession(GetSession());
    currentDP_->Activate();
  }
  // Attached last, so changes raised during activation do not reach CurrentDPChanged.
  currentDP_->OnValueChanged = [this](TCustomDataPart&) { CurrentDPChanged(); };
}

void TDPGanttTree::CurrentDPChanged() {
  if (currentDP_ && ctrl_) GanttShowCurrentDate(*currentDP_, ctrl_->Panel());
}

void TDPGanttTree::CurrentDateMoved() {
  if (!ctrl_) return;
  // The data sources are refreshed only if a value was written. Should the write raise the part's
  // OnValueChanged, CurrentDPChanged sets the marker with the chart's event detached, so the two
  // directions do not chase each other.
  if (GanttWriteCurrentDate(currentDP_.get(), ctrl_->Panel())) RefreshFormSources(*this);
}

void TDPGanttTree::ChartMenuPopup(TPoint clientPoint) {
  if (!ctrl_) return;
  popupDate_ = ctrl_->Panel().PanelXToDate(clientPoint.X);
  setDate_->SetCaption(GanttSetDateCaption(currentDP_.get(), popupDate_));
}

void TDPGanttTree::SetDateFromMenu() {
  // The event stays attached here, unlike in GanttShowCurrentDate, so the chosen date can go on to
  // the part just as a dragged marker does.
  if (ctrl_) ctrl_->Panel().SetCurrentDate(popupDate_);
}

void TDPGanttTree::ChartDblClick(TPoint clientPoint) {
  if (!ctrl_) return;
  TKxGanttTreeItem* row = ctrl_->Panel().GetRowAt(clientPoint);
  if (!row) return;
  // The clicked row is made current first, so that the default action below works on that row.
  MakeCurrentPath(row);
  auto* owner = dynamic_cast<TDPTreeItemCustom*>(row->Data);
  if (owner)
    if (platform::TBasicAction* action = owner->GetDefaultAction()) action->Execute();
}

// Joins many requests into one fit: while rows are being shown each changed row may ask, but only
// the first posts a call until FitRange has run.
void TDPGanttTree::RequestFitRange() {
  if (fitPending_) return;
  fitPending_ = true;
  if (TAppSignals* signals = AppSignals()) signals->PostCall(DeferredMethod<&TDPGanttTree::FitRange>(this));
  else FitRange();  // no deferred calls without the application's signals: fit at once
}

void TDPGanttTree::FitRange() {
  // Cleared before anything else, even without a control, otherwise every later request would be
  // dropped as already pending.
  fitPending_ = false;
  if (!ctrl_) return;
  TKxGanttPanel& chart = ctrl_->Panel();
  double start = 0, end = 0;
  chart.GetBandsRange(start, end);
  chart.SetStartDate(start);
  chart.SetEndDate(end);
  if (!follow_) return;
  // The new range moves dates to other positions, so the layout must be renewed before the
  // marker's place is computed.
  chart.EnsureLayout();
  const int32_t x = chart.DateToPanelX(chart.CurrentDate());
  const int32_t width = chart.ClientPanel().ClientWidth();
  // The marker is already visible, so the chart is not scrolled.
  if (x >= 0 && x < width) return;
  const int32_t page = chart.HorzScrollBar().PageSize();
  // Puts the date half a page from the left edge. At position 1000 with x 900 and a page of 600
  // the new position is 1600, where the date stands at 300. Near the start the sum can be negative
  // (100 - 50 - 300) and is held at 0.
  chart.HorzScrollBar().SetPosition(std::max(0, chart.HorzScrollBar().Position() + x - page / 2));
}

void TDPGanttTree::LoadFromMaker(TObjMaker& record) {
  TDPTreeCustom::LoadFromMaker(record);
  const TCell* cell = TComponentSaver(&record).GetValue(kKeyCurrentDP);
  // A record without this key leaves the current part as it is.
  if (!cell) return;
  std::unique_ptr<TCustomDataPart> part = LoadBandPart(cell);
  SetCurrentDP(std::move(part));
}

void TDPGanttTree::SaveToMaker(TObjMaker& record) {
  TDPTreeCustom::SaveToMaker(record);
  if (currentDP_) TComponentSaver(&record).SetValue(kKeyCurrentDP, SaveBandPart(*currentDP_));
}

void TDPGanttTree::GetPropPanelClasses(std::vector<const TClassInfo*>& list) const {
  TDPTreeCustom::GetPropPanelClasses(list);
  // Pages are added to the GanttTreePages list from elsewhere and follow those of the base class.
  for (const TClassInfo* page : GanttTreePages()) list.push_back(page);
}

std::vector<const TClassInfo*>& GanttTreePages() {
  static std::vector<const TClassInfo*> pages;
  return pages;
}

// May be called repeatedly: each of the two classes is looked up by name before it is registered.
// The template classes of the plain tree are registered first.
void RegisterGanttTreeClasses() {
  RegisterTreeTemplateClasses();
  if (!GlobalClassList().FindClassOrNil(TDPTreeItemGantt::StaticClass().Name()))
    GlobalClassList().RegisterClass(TDPTreeItemGantt::StaticClass());
  if (!EntityClassList().FindClassOrNil(TDPGanttTree::StaticClass().Name()))
    EntityClassList().RegisterClass(TDPGanttTree::StaticClass());
  RegisterGanttTreeAdapters();
}

}  // namespace kx
