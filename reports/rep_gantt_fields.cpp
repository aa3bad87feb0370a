/*
 * Implements the Gantt chart of the report designer: header and row fields, bands inside rows, and
 * markers inside either. Their data parts deliver dates, a scale number and label text; a part's
 * OnValueChanged leads to PartValueChanged, which checks the value, sets it on the drawn item and
 * has the chart built. For a saved entity LoadFromMaker creates the parts still marked as loading,
 * CreateControl then makes the item without replacing them, and AfterLoad applies the scale and
 * ends the loading. In design mode invented dates stand in for data. Property pages reach the
 * parts through IRepGanttParts, and the plugin's actions create new entities from the selection.
 */
#include "reports/rep_gantt_fields.h"

#include <cmath>
#include <string>

#include "dataparts/dp_attr.h"
#include "foundation/errors.h"
#include "foundation/obj_maker.h"
#include "objmodel/value_views.h"
#include "reports/rep_gantt_adapters.h"
#include "scenario/cl_data_source.h"
#include "scenario/client_session.h"
#include "scenario/design_dialogs.h"
#include "scenario/form_plugin.h"
#include "scenario/sc_common.h"
#include "scenario/sc_registries.h"
#include "values/atoms.h"
#include "values/component_saver.h"
#include "values/date_atoms.h"

namespace kx {

namespace {

// The names the parts are saved under and shown as in messages.
struct TGanttPartName {
  // Key goes into saved records, so changing one makes LoadGanttPart miss the parts saved under
  // the old key.
  std::string_view Key;
  std::string_view Caption;
};
// Indexed directly by TRepGanttPartKind without a range check, so the rows must stay in the order
// of that enumeration.
constexpr TGanttPartName kGanttPartNames[] = {
    {"StartDate", kGanttStartPageCaption}, {"EndDate", kGanttEndPageCaption}, {"Scale", kGanttScalePageCaption},
    {"Label", kGanttLabelPageCaption},     {"Date", kGanttDatePageCaption},
};

const TGanttPartName& GanttPartName(TRepGanttPartKind kind) { return kGanttPartNames[kind]; }

[[noreturn]] void RaiseGanttPartClass(const TScenarioEntity& entity, TRepGanttPartKind kind, const TAtomValue& atom) {
  RaiseKxErrorFmt(kGanttPartValueClassFmt, {entity.GetDisplayName(), std::string(GanttPartName(kind).Caption),
                                            std::string(atom.ClassName())});
}

// The part's value atom (reading its data source); none without a value.
const TAtomValue* GanttPartAtom(TCustomDataPart* part) {
  // Both a missing part and a part without a value come out as null, so the callers below need one
  // test for the two.
  if (!part) return nullptr;
  return TAtomVal::GetValue(part->GetValue());
}

// The date of a part: 0 without a value or for an empty date (an optional date left blank is ordinary
// data, not a failure); a value that is no date raises naming the entity and the part.
double GanttPartDate(TCustomDataPart* part, const TScenarioEntity& entity, TRepGanttPartKind kind) {
  const TAtomValue* atom = GanttPartAtom(part);
  if (!atom) return 0;
  // The class is tested before emptiness, so an empty value of another class still raises; just a
  // date atom may be blank.
  const auto* date = dynamic_cast<const TAtomDate*>(atom);
  if (!date) RaiseGanttPartClass(entity, kind, *atom);
  if (date->IsEmpty() || date->IsZero()) return 0;
  return date->GetDateTime();
}

// The text of a label part: empty without a value; a value that is no string raises.
std::string GanttPartText(TCustomDataPart* part, const TScenarioEntity& entity) {
  const TAtomValue* atom = GanttPartAtom(part);
  if (!atom) return {};
  // Same order as for dates: a wrong class raises even when the value is empty, an empty string
  // atom gives empty text.
  const auto* text = dynamic_cast<const TAtomString*>(atom);
  if (!text) RaiseGanttPartClass(entity, rgpLabel, *atom);
  return text->IsEmpty() ? std::string() : text->GetValue();
}

// Writes N + "DPClass" and N + "DP"; nothing for no part.
void SaveGanttPart(TComponentSaver& saver, TRepGanttPartKind kind, TCustomDataPart* part) {
  // For the start part the keys are "StartDateDPClass" and "StartDateDP". With no part neither is
  // written, and LoadGanttPart reads that absence back as no part.
  if (!part) return;
  const std::string key(GanttPartName(kind).Key);
  saver.SetValue(key + "DPClass", MakeStrCell(part->ClassName()));
  saver.SetValue(key + "DP", part->SaveToRecord());
}

// A part of the class named by N + "DPClass" (none without that key or when it is no text), marked as
// loading and read from N + "DP" when present.
std::unique_ptr<TCustomDataPart> LoadGanttPart(TObjMaker& record, TRepGanttPartKind kind) {
  const std::string key(GanttPartName(kind).Key);
  TComponentSaver saver(&record);
  const TCell* cls = saver.GetValue(key + "DPClass");
  if (!cls || GetCellType(cls) != CELL_STR) return nullptr;
  std::unique_ptr<TCustomDataPart> part = CreateDataPart(ReadStrCell(cls));
  // Loading is switched on before the record is read and stays on in the returned part. The owner
  // has to end it with FinishGanttPartLoading from its AfterLoad.
  part->SetLoading(true);
  // With the class key but no data key, the part is returned as newly created.
  if (const TCell* data = saver.GetValue(key + "DP")) part->LoadFromRecord(data);
  return part;
}

void FinishGanttPartLoading(TCustomDataPart* part) {
  if (!part) return;
  // The flag is cleared first, so the part's AfterLoad already runs as that of a loaded part.
  part->SetLoading(false);
  part->AfterLoad();
}

// The part a newly placed entity starts with, until a property page puts another in its place.
std::unique_ptr<TCustomDataPart> NewGanttAttrPart() { return std::make_unique<TDPAttr>(nullptr); }

bool GanttDesignMode(const TScenarioEntity& entity) {
  // Without a session the answer is false, so an entity outside a session shows no previews.
  IEntitySession* session = entity.GetSession();
  return session && !session->IsRunMode();
}

TClDataSource* GanttClientSource(const TCustomScenarioEntity& entity) {
  // Null when the entity has no source or one of another class; the parts are then given null as
  // well.
  return dynamic_cast<TClDataSource*>(entity.GetDataSource());
}

}  // namespace

double GanttPreviewDays(int preset) {
  // Picks a span that suits the preset: a sixth of a day, that is four hours, for minutes, 31 days
  // for days, 1460 days (four times 365) for half-years. An unknown preset gets 31 days.
  switch (preset) {
    case tsMinutes: return 1.0 / 6;
    case tsHoursPrec: return 1;
    case tsHours: return 2;
    case tsDays: return 31;
    case tsDays2: return 31;
    case tsDays7: return 62;
    case tsMonthsQuart: return 365;
    case tsMonthsHalf: return 365;
    case tsQuartYear: return 730;
    case tsHalfYear: return 1460;
    default: return 31;
  }
}

void GanttPreviewRange(int preset, double& start, double& end) {
  // The start is fixed, so a preview looks the same on any day. For tsDays it runs from 1 January
  // 2008 to 1 February 2008.
  start = ScaleDate(2008, 1, 1);
  end = start + GanttPreviewDays(preset);
}

void GanttBandPreview(size_t k, size_t n, double start, double end, double& from, double& to) {
  // The range is cut into n equal shares and band k fills the first 70 percent of share k, which
  // leaves a gap before the next. For n = 4 over 0..8 a share is 2, and band 1 runs from 2 to 3.4.
  // The test for n = 0 avoids a division by zero.
  const double share = n == 0 ? 0 : (end - start) / static_cast<double>(n);
  from = start + static_cast<double>(k) * share;
  to = from + share - 0.3 * share;
}

double GanttMarkerPreview(size_t k, size_t m, double start, double end) {
  // Marker k stands at 80 percent of its share. For m = 2 over 0..10 the shares are 5 long and the
  // markers fall on 4 and 9.
  const double share = m == 0 ? 0 : (end - start) / static_cast<double>(m);
  return start + static_cast<double>(k) * share + 0.8 * share;
}

// ---- TReportGanttFieldCustom

TReportGanttFieldCustom::TReportGanttFieldCustom(platform::TComponent* owner) : TReportItem(owner) {
  SetBehaviorFlags(GetBehaviorFlags() | kEntityFollowsSelection);
  // This must differ from tsDays: SetScale returns early for an unchanged preset, so
  // CreateControl's SetScale(tsDays) would otherwise never reach ScaleChanged.
  scale_ = tsMinutes;  // a new field takes tsDays when it builds its control
}

// The children go first, while the item that their bands stand in still exists; then the field's
// own item, and the parts last.
TReportGanttFieldCustom::~TReportGanttFieldCustom() {
  FreeChildren();
  DestroyControl();
  start_.reset();
  end_.reset();
  scalePart_.reset();
}

void TReportGanttFieldCustom::BindPart(std::unique_ptr<TCustomDataPart>& slot, std::unique_ptr<TCustomDataPart> part) {
  // A null part just empties the slot. Otherwise the callback is attached last, after owner,
  // source and session are set, so PartValueChanged is not called for this setting up. The
  // callback captures this, which holds because the slot owns the part and goes with the field.
  slot = std::move(part);  // the part held before goes
  if (!slot) return;
  slot->SetOwningEntity(this);
  slot->SetDataSource(GanttClientSource(*this));
  slot->SetSession(GetSession());
  slot->OnValueChanged = [this](TCustomDataPart& changed) { PartValueChanged(changed); };
}

// The pointer stays owned by the field and ends with the next SetGanttPart of that kind. Label and
// date are no parts of a field and give null.
TCustomDataPart* TReportGanttFieldCustom::GanttPart(TRepGanttPartKind kind) const {
  switch (kind) {
    case rgpStart: return start_.get();
    case rgpEnd: return end_.get();
    case rgpScale: return scalePart_.get();
    default: return nullptr;
  }
}

void TReportGanttFieldCustom::SetGanttPart(TRepGanttPartKind kind, std::unique_ptr<TCustomDataPart> part) {
  switch (kind) {
    case rgpStart: SetStartPart(std::move(part)); break;
    case rgpEnd: SetEndPart(std::move(part)); break;
    case rgpScale: SetScalePart(std::move(part)); break;
    // A part of a kind the field does not have is destroyed on return.
    default: break;
  }
}

bool TReportGanttFieldCustom::InDesignMode() const { return GanttDesignMode(*this); }

void TReportGanttFieldCustom::CreateControl() {
  const bool loading = IsLoading();
  // A loading field already holds the parts that LoadFromMaker read, and new ones would overwrite
  // them.
  if (!loading) {
    SetStartPart(NewGanttAttrPart());
    SetEndPart(NewGanttAttrPart());
    SetScalePart(NewGanttAttrPart());
  }
  TKxReportGanttItemCustom* item = MakeGanttItem();
  AttachItem(item);
  TScenarioEntity::CreateControl();
  // Comes after AttachItem, because ScaleChanged in the header and row fields puts the scales on
  // the item at once. A loading field gets its scale from AfterLoad instead.
  if (!loading) SetScale(tsDays);
}

void TReportGanttFieldCustom::SetScale(uint8_t preset) {
  // There is no range check here; the callers, the property adapter and PartValueChanged, test the
  // number before the cast.
  if (preset == scale_) return;
  scale_ = preset;
  ScaleChanged();
}

// The base just remembers that the scale is due. Header and row fields override this to apply it
// as soon as they are not loading.
void TReportGanttFieldCustom::ScaleChanged() { scalePending_ = true; }

void TReportGanttFieldCustom::ApplyScale() {
  TKxReportGanttItemCustom* item = GanttItem();
  // Without an item the pending flag stays set, so the scale is still due.
  if (!item) return;
  scalePending_ = false;
  std::unique_ptr<TScaleInfo> upper, lower;
  CreateScalePair(scale_, upper, lower);  // any other number leaves no scales: nothing is built
  // The item takes over both scale objects. It is marked as out of date but not built here; that
  // is left to the caller or to the next EnsureBuilt.
  item->SetUpperScale(std::move(upper));
  item->SetLowerScale(std::move(lower));
  item->Invalidate();
}

void TReportGanttFieldCustom::ShowPreview() {
  TKxReportGanttItemCustom* item = GanttItem();
  if (!item || !InDesignMode()) return;
  double start = 0, end = 0;
  GanttPreviewRange(scale_, start, end);
  // The range has to be on the item before the previews are placed, as both marker and band
  // previews are computed from the item's start and end.
  item->SetStart(start);
  item->SetEnd(end);
  PlaceMarkerPreviews();
  // Bands exist in rows alone, so a header field skips this step and is built by the line after
  // it.
  if (auto* row = dynamic_cast<TReportGanttItemField*>(this)) row->PlaceBandPreviews();
  item->EnsureBuilt();
}

void TReportGanttFieldCustom::PlaceMarkerPreviews() {
  TKxReportGanttItemCustom* item = GanttItem();
  if (!item) return;
  // The markers are collected first because the share of each depends on how many there are. One
  // without a control is still counted and leaves its place empty.
  std::vector<TReportGanttMarker*> markers;
  for (int32_t i = 0; i < GetChildCount(); ++i)
    if (auto* marker = dynamic_cast<TReportGanttMarker*>(GetChild(i))) markers.push_back(marker);
  for (size_t k = 0; k < markers.size(); ++k)
    if (TKxReportGanttMarker* control = markers[k]->MarkerItem())
      control->SetDate(GanttMarkerPreview(k, markers.size(), item->Start(), item->End()));
}

void TReportGanttFieldCustom::UpdateHint() {
  TReportItem::UpdateHint();
  if (InDesignMode()) ShowPreview();
}

void TReportGanttFieldCustom::AfterLoad() {
  TReportItem::AfterLoad();
  // LoadFromMaker only noted the saved scale; this passes it on to the descendant's ScaleChanged.
  // The parts leave their loading state after that.
  if (scalePending_) ScaleChanged();
  FinishPartsLoading();
}

void TReportGanttFieldCustom::FinishPartsLoading() {
  FinishGanttPartLoading(start_.get());
  FinishGanttPartLoading(end_.get());
  FinishGanttPartLoading(scalePart_.get());
}

void TReportGanttFieldCustom::DataSourceChanged(TCustomDataSource* old) {
  TReportItem::DataSourceChanged(old);
  TClDataSource* source = GanttClientSource(*this);
  // The parts are given the client source, or null for a source of another class, while bands and
  // markers below receive the source itself and hand it on to their own parts. Other children are
  // left alone.
  for (TCustomDataPart* part : {start_.get(), end_.get(), scalePart_.get()})
    if (part) part->SetDataSource(source);
  for (int32_t i = 0; i < GetChildCount(); ++i)
    if (TCustomScenarioEntity* child = TCustomScenarioEntity::GetChild(i))
      if (dynamic_cast<TReportGanttBand*>(child) || dynamic_cast<TReportGanttMarker*>(child))
        child->SetDataSource(GetDataSource());
}

void TReportGanttFieldCustom::PartValueChanged(TCustomDataPart& part) {
  if (&part == scalePart_.get()) {
    const TAtomValue* atom = GanttPartAtom(&part);
    // -1 stands for no usable number and fails the range test below.
    int64_t number = -1;
    if (const auto* index = dynamic_cast<const TAtomIndex*>(atom)) {
      number = index->GetValue();
    } else if (const auto* real = dynamic_cast<const TAtomFloat*>(atom)) {
      const long double v = real->GetValue();
      // The fraction is cut off, so 2.9 selects preset 2 and -0.5 selects preset 0. Infinities,
      // NaN and numbers out of range are turned away before the cast, whose result would be
      // undefined for them.
      if (std::isfinite(v) && v > -1 && v < kScalePresetCount) number = static_cast<int64_t>(std::trunc(v));
    }
    // Emptiness is tested apart from the number, so a blank value keeps the current scale whatever
    // number it carries.
    if (atom && !atom->IsEmpty() && number >= 0 && number < kScalePresetCount) SetScale(static_cast<uint8_t>(number));
  }
  // The scale above is stored even without an item; the dates have nowhere to go and are skipped.
  TKxReportGanttItemCustom* item = GanttItem();
  if (!item) return;
  if (&part == start_.get()) item->SetStart(GanttPartDate(&part, *this, rgpStart));
  if (&part == end_.get()) item->SetEnd(GanttPartDate(&part, *this, rgpEnd));
  // Start and end arrive in separate calls, so after the first of them the pair may not make a
  // range yet. The item is built again once CanRebuild accepts both dates.
  if (CanRebuild(item->Start(), item->End())) {
    item->Invalidate();
    item->EnsureBuilt();
  }
}

void TReportGanttFieldCustom::LoadFromMaker(TObjMaker& record) {
  TReportItem::LoadFromMaker(record);
  TComponentSaver saver(&record);
  // The saved scale applies once the control exists, whatever the parts say.
  if (const TCell* c = saver.GetValue("Scale"); c && GetCellType(c) == CELL_INT && GetCellDataSize(c) == 4) {
    // Assigned directly and not through SetScale, which would return early when the saved preset
    // equals the constructor's tsMinutes and would leave the scale unapplied. A cell that is no
    // four-byte integer is ignored.
    scale_ = static_cast<uint8_t>(ReadIntCell(c));
    scalePending_ = true;
  }
  // A part missing from the record comes back as null and clears its slot.
  SetStartPart(LoadGanttPart(record, rgpStart));
  SetEndPart(LoadGanttPart(record, rgpEnd));
  SetScalePart(LoadGanttPart(record, rgpScale));
}

void TReportGanttFieldCustom::SaveToMaker(TObjMaker& record) {
  TReportItem::SaveToMaker(record);
  TComponentSaver saver(&record);
  // The preset number is saved under "Scale" and the scale part under "ScaleDPClass" and
  // "ScaleDP", so the two do not collide.
  saver.SetValue("Scale", MakeIntCell(scale_));
  SaveGanttPart(saver, rgpStart, start_.get());
  SaveGanttPart(saver, rgpEnd, end_.get());
  SaveGanttPart(saver, rgpScale, scalePart_.get());
}

void TReportGanttFieldCustom::GetPropPanelClasses(std::vector<const TClassInfo*>& list) const {
  TReportItem::GetPropPanelClasses(list);
  // The data source page is added just when its class is available.
  if (const TClassInfo* page = SEDSPropPanelClass()) list.push_back(page);
  list.push_back(&TRepGanttStartPropPanel::StaticClass());
  list.push_back(&TRepGanttEndPropPanel::StaticClass());
  list.push_back(&TRepGanttScalePropPanel::StaticClass());
}

// ---- TReportGanttHeaderField

void TReportGanttHeaderField::ScaleChanged() {
  // The base call sets the pending flag. While loading it stays set for AfterLoad; otherwise
  // ApplyScale clears it, provided there is an item.
  TReportGanttFieldCustom::ScaleChanged();
  if (IsLoading()) return;
  ApplyScale();
  // The length of the preview range depends on the preset, so the previews are laid out again: 31
  // days for tsDays, 730 for tsQuartYear.
  if (InDesignMode()) ShowPreview();
}

// ---- TReportGanttItemField

TReportGanttItemField::TReportGanttItemField(platform::TComponent* owner) : TReportGanttFieldCustom(owner) {}

// From here on ChildrenChanged passes over leaving bands and markers, so no deferred preview call
// is posted for a row that is being destroyed.
TReportGanttItemField::~TReportGanttItemField() { destroying_ = true; }

// Run mode is read from the session once, at creation, so the session must be set before the
// control is built. CreateControl attaches the returned item to the field.
TKxReportGanttItemCustom* TReportGanttItemField::MakeGanttItem() {
  auto* row = new TKxReportGanttItem();
  IEntitySession* session = GetSession();
  row->RunMode = session && session->IsRunMode();
  return row;
}

void TReportGanttItemField::ScaleChanged() {
  // The same steps as in the header field, but ShowPreview lays out the bands here too.
  TReportGanttFieldCustom::ScaleChanged();
  if (IsLoading()) return;
  ApplyScale();
  if (InDesignMode()) ShowPreview();
}

void TReportGanttItemField::AfterLoad() {
  TReportGanttFieldCustom::AfterLoad();
  if (InDesignMode())
    if (TKxReportGanttItemCustom* item = GanttItem()) item->EnsureBuilt();
  // Gives the row's source to the bands it now holds, as AddBand does for a new one.
  for (TReportGanttBand* band : Bands()) band->SetDataSource(GetDataSource());
}

void TReportGanttItemField::AddBand(TReportGanttBand& band) {
  // The band finds its row through the parent entity, so this must be done before the band builds
  // its control.
  band.SetParentEntity(this);
  band.SetDataSource(GetDataSource());
}

std::vector<TReportGanttBand*> TReportGanttItemField::Bands() const {
  std::vector<TReportGanttBand*> bands;
  // The bands come in child order, which is also the order of their previews from left to right.
  for (int32_t i = 0; i < GetChildCount(); ++i)
    if (auto* band = dynamic_cast<TReportGanttBand*>(TCustomScenarioEntity::GetChild(i))) bands.push_back(band);
  return bands;
}

void TReportGanttItemField::PlaceBandPreviews() {
  TKxReportGanttItemCustom* item = GanttItem();
  if (!item || !InDesignMode()) return;
  const std::vector<TReportGanttBand*> bands = Bands();
  for (size_t k = 0; k < bands.size(); ++k) {
    TKxReportGanttBand* control = bands[k]->BandItem();
    // A band without a control keeps its share, since both its index and the count include it; its
    // place stays empty.
    if (!control) continue;
    double from = 0, to = 0;
    GanttBandPreview(k, bands.size(), item->Start(), item->End(), from, to);
    control->SetStart(from);
    control->SetEnd(to);
  }
  item->EnsureBuilt();
}

void TReportGanttItemField::RefreshBandPreviews() {
  // The mode is asked when the call runs, which for a deferred call may be later than when it was
  // posted.
  if (InDesignMode()) PlaceBandPreviews();
}

void TReportGanttItemField::RefreshMarkerPreviews() {
  if (!InDesignMode()) return;
  PlaceMarkerPreviews();
  if (TKxReportGanttItemCustom* item = GanttItem()) item->EnsureBuilt();
}

void TReportGanttItemField::ChildrenChanged(TCustomScenarioEntity* child, int32_t kind) {
  TReportGanttFieldCustom::ChildrenChanged(child, kind);
  // The base class has been told by now; just the previews are skipped.
  if (destroying_) return;
  const bool band = dynamic_cast<TReportGanttBand*>(child) != nullptr;
  const bool marker = dynamic_cast<TReportGanttMarker*>(child) != nullptr;
  if (!band && !marker) return;
  if (kind == kChildRemoved) {
    // The child is still on its way out: the previews are placed once it is gone.
    TClientApplication* app = ClientApplication();
    // Placed at once, the previews would still count the leaving band: after removing one of
    // three, the remaining two would get thirds instead of halves. Without an application no call
    // is posted.
    if (band && app) app->PostCall(DeferredMethod<&TReportGanttItemField::RefreshBandPreviews>(this));
    if (marker && app) app->PostCall(DeferredMethod<&TReportGanttItemField::RefreshMarkerPreviews>(this));
  } else if (kind == kChildAdded && InDesignMode() && !IsLoading()) {
    // An added child is already in the list, so its previews are placed at once. During loading
    // nothing is placed here.
    if (band) RefreshBandPreviews();
    if (marker) RefreshMarkerPreviews();
  }
}

// ---- TReportGanttBand

TReportGanttBand::~TReportGanttBand() {
  // The order matters: children first, then the drawn item, and the parts last.
  FreeChildren();
  DestroyControl();  // the band item leaves its row
  start_.reset();
  end_.reset();
  label_.reset();
}

void TReportGanttBand::BindPart(std::unique_ptr<TCustomDataPart>& slot, std::unique_ptr<TCustomDataPart> part) {
  // A null part empties the slot; otherwise the callback is attached after the data source is set.
  slot = std::move(part);
  if (!slot) return;
  slot->SetDataSource(GanttClientSource(*this));
  slot->OnValueChanged = [this](TCustomDataPart& changed) { PartValueChanged(changed); };
}

TCustomDataPart* TReportGanttBand::GanttPart(TRepGanttPartKind kind) const {
  switch (kind) {
    case rgpStart: return start_.get();
    case rgpEnd: return end_.get();
    case rgpLabel: return label_.get();
    // A band has no scale or date part, so a page for those finds nothing to edit.
    default: return nullptr;
  }
}

void TReportGanttBand::SetGanttPart(TRepGanttPartKind kind, std::unique_ptr<TCustomDataPart> part) {
  switch (kind) {
    case rgpStart: SetStartPart(std::move(part)); break;
    case rgpEnd: SetEndPart(std::move(part)); break;
    case rgpLabel: SetLabelPart(std::move(part)); break;
    default: break;
  }
}

TReportGanttItemField* TReportGanttBand::RowField() const {
  // Gives the row as an entity, for laying out previews, while RowItem gives its drawn control,
  // for building.
  return dynamic_cast<TReportGanttItemField*>(TCustomScenarioEntity::GetParentEntity());
}

TKxReportGanttItem* TReportGanttBand::RowItem() const {
  TCustomScenarioEntity* parent = TCustomScenarioEntity::GetParentEntity();
  // Null also when the parent is a row whose own control is not built yet, so the row must build
  // first.
  return parent ? dynamic_cast<TKxReportGanttItem*>(parent->GetControl()) : nullptr;
}

void TReportGanttBand::EnsureRowBuilt() {
  if (TKxReportGanttItem* row = RowItem()) row->EnsureBuilt();
}

void TReportGanttBand::CreateControl() {
  TKxReportGanttItem* row = RowItem();
  // A band cannot be drawn outside a row. The error names the parent's class, or nothing when
  // there is no parent.
  if (!row) {
    TCustomScenarioEntity* parent = TCustomScenarioEntity::GetParentEntity();
    RaiseKxErrorFmt(kGanttBandNeedsRowFmt, {parent ? std::string(parent->ClassName()) : std::string()});
  }
  auto* band = new TKxReportGanttBand();
  // The item is attached to the entity and put into the row before the parts are set, because
  // PartValueChanged drops values while there is no band item.
  AttachItem(band);
  row->AddBand(band);
  if (!IsLoading()) {
    SetStartPart(NewGanttAttrPart());
    SetEndPart(NewGanttAttrPart());
    SetLabelPart(NewGanttAttrPart());
  }
  TScenarioEntity::CreateControl();
  // The row is built last, when the band and its parts are in place.
  row->EnsureBuilt();
}

void TReportGanttBand::AfterLoad() {
  TReportItem::AfterLoad();
  if (GanttDesignMode(*this)) EnsureRowBuilt();
  // The parts leave their loading state after the row has been built for design mode; missing
  // parts are skipped.
  for (TCustomDataPart* part : {start_.get(), end_.get(), label_.get()}) FinishGanttPartLoading(part);
}

void TReportGanttBand::DataSourceChanged(TCustomDataSource* old) {
  TReportItem::DataSourceChanged(old);
  for (TCustomDataPart* part : {start_.get(), end_.get(), label_.get()})
    if (part) part->SetDataSource(GanttClientSource(*this));
}

void TReportGanttBand::UpdateHint() {
  TReportItem::UpdateHint();
  if (!GanttDesignMode(*this)) return;
  // All bands of the row are placed again, not just this one, as a share depends on the number of
  // bands.
  if (TReportGanttItemField* row = RowField()) row->PlaceBandPreviews();
}

void TReportGanttBand::PartValueChanged(TCustomDataPart& part) {
  TKxReportGanttBand* band = BandItem();
  if (!band) return;
  // The part is recognised by its address, so a call sets one value. A blank date gives 0 and a
  // blank label empty text; a value of the wrong class raises before the item is touched.
  if (&part == start_.get()) band->SetStart(GanttPartDate(&part, *this, rgpStart));
  if (&part == end_.get()) band->SetEnd(GanttPartDate(&part, *this, rgpEnd));
  if (&part == label_.get()) band->LabelContainer().SetText(GanttPartText(&part, *this));
  EnsureRowBuilt();
}

void TReportGanttBand::LoadFromMaker(TObjMaker& record) {
  TReportItem::LoadFromMaker(record);
  // These replace whatever the slots held, so a part absent from the record ends up absent here.
  SetStartPart(LoadGanttPart(record, rgpStart));
  SetEndPart(LoadGanttPart(record, rgpEnd));
  SetLabelPart(LoadGanttPart(record, rgpLabel));
}

void TReportGanttBand::SaveToMaker(TObjMaker& record) {
  TReportItem::SaveToMaker(record);
  TComponentSaver saver(&record);
  SaveGanttPart(saver, rgpStart, start_.get());
  SaveGanttPart(saver, rgpEnd, end_.get());
  SaveGanttPart(saver, rgpLabel, label_.get());
}

void TReportGanttBand::GetPropPanelClasses(std::vector<const TClassInfo*>& list) const {
  TReportItem::GetPropPanelClasses(list);
  // A band has a label page where a field has its scale page. The shared start and end pages find
  // the band's own parts through IRepGanttParts.
  list.push_back(&TRepGanttStartPropPanel::StaticClass());
  list.push_back(&TRepGanttEndPropPanel::StaticClass());
  list.push_back(&TRepGanttLabelPropPanel::StaticClass());
}

// ---- TReportGanttMarker

TReportGanttMarker::~TReportGanttMarker() {
  FreeChildren();
  DestroyControl();
  date_.reset();
}

void TReportGanttMarker::SetDatePart(std::unique_ptr<TCustomDataPart> part) {
  // Works like BindPart of a field, for the single slot a marker has.
  date_ = std::move(part);
  if (!date_) return;
  date_->SetOwningEntity(this);
  date_->SetDataSource(GanttClientSource(*this));
  date_->SetSession(GetSession());
  date_->OnValueChanged = [this](TCustomDataPart& changed) { PartValueChanged(changed); };
}

TCustomDataPart* TReportGanttMarker::GanttPart(TRepGanttPartKind kind) const {
  return kind == rgpDate ? date_.get() : nullptr;
}

void TReportGanttMarker::SetGanttPart(TRepGanttPartKind kind, std::unique_ptr<TCustomDataPart> part) {
  // A part of another kind is dropped and destroyed.
  if (kind == rgpDate) SetDatePart(std::move(part));
}

void TReportGanttMarker::CreateControl() {
  // Unlike a band, a marker does not test its parent here; PlaceMarker does that for newly placed
  // ones. A loading marker keeps the date part from its record.
  AttachItem(new TKxReportGanttMarker());
  if (!IsLoading()) SetDatePart(NewGanttAttrPart());
  TScenarioEntity::CreateControl();
}

void TReportGanttMarker::AfterLoad() {
  TReportItem::AfterLoad();
  FinishGanttPartLoading(date_.get());
}

void TReportGanttMarker::DataSourceChanged(TCustomDataSource* old) {
  TReportItem::DataSourceChanged(old);
  if (date_) date_->SetDataSource(GanttClientSource(*this));
}

void TReportGanttMarker::UpdateHint() {
  TReportItem::UpdateHint();
  if (!GanttDesignMode(*this)) return;
  // Sets the preview dates of all markers in the field, since they divide the range among them. A
  // parent that is no Gantt field is passed over.
  if (auto* field = dynamic_cast<TReportGanttFieldCustom*>(TCustomScenarioEntity::GetParentEntity()))
    field->PlaceMarkerPreviews();
}

void TReportGanttMarker::PartValueChanged(TCustomDataPart& part) {
  if (&part != date_.get()) return;
  // A blank date moves the marker to 0, and a value that is no date raises.
  if (TKxReportGanttMarker* marker = MarkerItem()) marker->SetDate(GanttPartDate(&part, *this, rgpDate));
}

void TReportGanttMarker::LoadFromMaker(TObjMaker& record) {
  TReportItem::LoadFromMaker(record);
  SetDatePart(LoadGanttPart(record, rgpDate));
}

void TReportGanttMarker::SaveToMaker(TObjMaker& record) {
  TReportItem::SaveToMaker(record);
  TComponentSaver saver(&record);
  SaveGanttPart(saver, rgpDate, date_.get());
}

void TReportGanttMarker::GetPropPanelClasses(std::vector<const TClassInfo*>& list) const {
  TReportItem::GetPropPanelClasses(list);
  list.push_back(&TRepGanttDatePropPanel::StaticClass());
}

// ---- property pages

TReportDPPropPanel::TReportDPPropPanel(platform::TComponent* owner) : TSEPropPanel(owner) {
  // The nested panel does the editing of the part; this page decides which part of the entity it
  // gets and where the result goes.
  nested_ = new TSelectDataPartPropPanel(this);
  nested_->SetParent(this);
  nested_->SetEditBoxVisible(false);
}

void TReportDPPropPanel::SetPartKind(TRepGanttPartKind kind, std::string_view caption, std::string_view image) {
  kind_ = kind;
  Caption = std::string(caption);
  ImageAddr = std::string(image);
}

TCustomDataPart* TReportDPPropPanel::GetDataPart() {
  // The cast goes from the entity to an interface that it may or may not implement. With no entity
  // selected, or one without Gantt parts, the result is null.
  auto* parts = dynamic_cast<IRepGanttParts*>(GetEntity());
  return parts ? parts->GanttPart(kind_) : nullptr;
}

void TReportDPPropPanel::SetDataPart(std::unique_ptr<TCustomDataPart> part) {
  // When the entity holds no Gantt parts, the part is destroyed here.
  if (auto* parts = dynamic_cast<IRepGanttParts*>(GetEntity())) parts->SetGanttPart(kind_, std::move(part));
}

void TReportDPPropPanel::LoadValues() {
  // The part and the default source are handed over first, because the nested panel's LoadValues
  // fills its controls from them.
  nested_->SetEditedPart(GetDataPart());
  nested_->SetDefaultDataSource(GetEntity() ? GanttClientSource(*GetEntity()) : nullptr);
  nested_->LoadValues();
}

void TReportDPPropPanel::ApplyChanges() {
  nested_->ApplyChanges();
  // The nested panel must apply its edits before the part is taken. A null result means there is
  // no part to install; passing it on would clear the one the entity holds.
  if (std::unique_ptr<TCustomDataPart> part = nested_->TakeDataPart()) SetDataPart(std::move(part));
}

// The five pages differ in part kind, caption and image alone. The kind must be one the entity's
// GanttPart answers, or the page stays without a part.
TRepGanttStartPropPanel::TRepGanttStartPropPanel(platform::TComponent* owner) : TReportDPPropPanel(owner) {
  SetPartKind(rgpStart, kGanttStartPageCaption, "left");
}
TRepGanttEndPropPanel::TRepGanttEndPropPanel(platform::TComponent* owner) : TReportDPPropPanel(owner) {
  SetPartKind(rgpEnd, kGanttEndPageCaption, "right");
}
TRepGanttScalePropPanel::TRepGanttScalePropPanel(platform::TComponent* owner) : TReportDPPropPanel(owner) {
  SetPartKind(rgpScale, kGanttScalePageCaption, "types\\kruler");
}
TRepGanttLabelPropPanel::TRepGanttLabelPropPanel(platform::TComponent* owner) : TReportDPPropPanel(owner) {
  SetPartKind(rgpLabel, kGanttLabelPageCaption, "caption");
}
TRepGanttDatePropPanel::TRepGanttDatePropPanel(platform::TComponent* owner) : TReportDPPropPanel(owner) {
  SetPartKind(rgpDate, kGanttDatePageCaption, "types\\date");
}

// ---- TRepGanttPlugin

TRepGanttPlugin::TRepGanttPlugin(platform::TComponent* owner) : TCoreClientPlugin(owner) {
  Caption = std::string(kRepGanttPluginName);
  // The order of the rows fixes the indexes in actions_: header, row, band, marker. The lambdas
  // capture nothing, so they convert to plain function pointers.
  struct TActionSpec {
    std::string_view Name, Caption;
    void (*Run)(TRepGanttPlugin&, IEntitySession&);
  } specs[] = {
      {kPlaceRepGantHdrAction, kPlaceRepGantHdrCaption, [](TRepGanttPlugin& p, IEntitySession& s) { p.PlaceHeader(s); }},
      {kPlaceRepGantItemAction, kPlaceRepGantItemCaption, [](TRepGanttPlugin& p, IEntitySession& s) { p.PlaceRow(s); }},
      {kPlaceRepGantBandAction, kPlaceRepGantBandCaption, [](TRepGanttPlugin& p, IEntitySession& s) { p.PlaceBand(s); }},
      {kPlaceRepGantMarkerAction, kPlaceRepGantMarkerCaption,
       [](TRepGanttPlugin& p, IEntitySession& s) { p.PlaceMarker(s); }},
  };
  for (size_t i = 0; i < 4; ++i) {
    // The pointer is copied out because specs is gone when the constructor returns, while the
    // action's handler lives on.
    auto run = specs[i].Run;
    actions_[i] = TDesignAction::CreateNamed(
        this, kRepGanttActionKinds, specs[i].Name, specs[i].Caption, "", kRepGanttActionImage,
        [this, run](TObject*) {
          // The session is looked up when the action runs and not when it is created. Without an
          // application or a client session the action does nothing.
          auto* session = Application() ? dynamic_cast<TClientSession*>(Application()->Session()) : nullptr;
          if (session) run(*this, *session);
        },
        0);
  }
}

void TRepGanttPlugin::SessionStarted() {
  auto* session = Application() ? dynamic_cast<TClientSession*>(Application()->Session()) : nullptr;
  // The plugin's four actions are offered to the session that has just started; a session of
  // another class is passed over.
  if (session) session->AddActions({actions_[0], actions_[1], actions_[2], actions_[3]});
}

template <class TField>
TField* TRepGanttPlugin::PlaceField(IEntitySession& session) {
  TScenarioSelection& selection = session.Selection();
  TScenarioEntity* parent = selection.GetPrimary();
  // There must be a selected entity to become the parent; the check comes before anything is
  // created.
  if (!parent) RaiseKxError(kNoPlatformEntity);
  auto* field = new TField(parent);
  PlaceNewEntity(*field, selection.ControlPoint, [&] {
    // Parent, session and source come before BuildControl, because creating the control reads
    // them: the row takes its run mode from the session, and new parts are bound to the source and
    // session.
    field->SetParentEntity(parent);
    field->SetSession(&session);
    field->SetDataSource(GetSelectedDataSource(session));
    field->BuildControl();
  });
  return field;
}

TReportGanttHeaderField* TRepGanttPlugin::PlaceHeader(IEntitySession& session) {
  return PlaceField<TReportGanttHeaderField>(session);
}

TReportGanttItemField* TRepGanttPlugin::PlaceRow(IEntitySession& session) {
  return PlaceField<TReportGanttItemField>(session);
}

TReportGanttBand* TRepGanttPlugin::PlaceBand(IEntitySession& session) {
  TScenarioEntity* selected = session.Selection().GetPrimary();
  auto* row = dynamic_cast<TReportGanttItemField*>(selected);
  // Checked before the band is created, so a wrong selection leaves nothing behind. The message
  // names the selected entity, or nothing when there is none.
  if (!row) RaiseKxErrorFmt(kGanttBandNeedsRowFmt, {selected ? selected->GetDisplayName() : std::string()});
  auto* band = new TReportGanttBand(row);
  try {
    // AddBand also gives the band the row's source; the source selected in the session then
    // replaces it.
    row->AddBand(*band);
    band->SetSession(&session);
    band->SetDataSource(GetSelectedDataSource(session));
    band->BuildControl();
  } catch (...) {
    // BuildControl raises when the row has no control, for example. Freeing the band keeps a
    // half-built child from staying in the row, and the error goes on to the caller.
    band->Free();
    throw;
  }
  band->FocusControl();
  return band;
}

TReportGanttMarker* TRepGanttPlugin::PlaceMarker(IEntitySession& session) {
  TScenarioEntity* selected = session.Selection().GetPrimary();
  // Any Gantt field will do, header or row, as both can hold markers.
  auto* field = dynamic_cast<TReportGanttFieldCustom*>(selected);
  if (!field) RaiseKxErrorFmt(kGanttMarkerNeedsFieldFmt, {selected ? selected->GetDisplayName() : std::string()});
  auto* marker = new TReportGanttMarker(field);
  try {
    marker->SetParentEntity(field);
    marker->SetSession(&session);
    marker->SetDataSource(GetSelectedDataSource(session));
    marker->BuildControl();
  } catch (...) {
    // Same cleanup as for a band: the marker must not remain in the field when its control could
    // not be built.
    marker->Free();
    throw;
  }
  marker->FocusControl();
  return marker;
}

// ---- TActionRepGanttMapper

void TActionRepGanttMapper::MapActions() {
  IEntitySession* session = GetSession();
  TScenarioEntity* entity = session ? session->Selection().GetPrimary() : nullptr;
  // Without a session or a selection no action is allowed.
  if (!entity) return;
  const int32_t container = entity->IsContainer();
  // Headers and rows go onto a report page, and just when IsContainer gives 2 or 3.
  if (GetEntityKind(entity) == kReportPageKind && (container == 2 || container == 3)) {
    AllowAction(kPlaceRepGantHdrAction);
    AllowAction(kPlaceRepGantItemAction);
  }
  // These tests match those in PlaceBand and PlaceMarker, so an allowed action does not fail on
  // the selection's type. A selected row passes both and offers band and marker; a header offers
  // the marker alone.
  if (dynamic_cast<TReportGanttItemField*>(entity)) AllowAction(kPlaceRepGantBandAction);
  if (dynamic_cast<TReportGanttFieldCustom*>(entity)) AllowAction(kPlaceRepGantMarkerAction);
}

// ---- registration

void RegisterReportGanttClasses() {
  // Lookups by name make a repeated call harmless, as classes already present are skipped.
  TClassList& entities = EntityClassList();
  for (const TClassInfo* cls : {&TReportGanttHeaderField::StaticClass(), &TReportGanttItemField::StaticClass(),
                                &TReportGanttBand::StaticClass(), &TReportGanttMarker::StaticClass()})
    if (!entities.FindClassOrNil(cls->Name())) entities.RegisterClass(*cls);
  // The plugin is left out while the plugin registry is not started; the other classes are
  // registered all the same, and a later call can add the plugin.
  if (PluginClassesStarted() && !PluginClasses().FindClassOrNil(TRepGanttPlugin::StaticClass().Name()))
    PluginClasses().RegisterClass(TRepGanttPlugin::StaticClass());
  TClassList& mappers = ActionMapperClassList();
  if (!mappers.FindClassOrNil(TActionRepGanttMapper::StaticClass().Name()))
    mappers.RegisterClass(TActionRepGanttMapper::StaticClass());
  RegisterReportGanttAdapters();
}

}  // namespace kx
