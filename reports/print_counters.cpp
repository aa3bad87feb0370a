/*
 * Keeps three running numbers for report fields, a sum over list rows, a sheet number and a row
 * number, and provides the property pages for two of them. Data sources, the print manager and the
 * global report signal drive the parts: their handlers change the stored float atom, and
 * ValueChanged passes the event on. Whether the change or the event comes first decides which
 * number a field sees, so that order must be kept. The pages hold settings in their own controls
 * and copies until they are applied to the part.
 */
#include "reports/print_counters.h"

#include <cmath>

#include "controls/button.h"
#include "controls/check_box.h"
#include "controls/combo_box.h"
#include "controls/data_edit.h"
#include "controls/group_box.h"
#include "controls/spin_edit.h"
#include "dataparts/dp_attr.h"
#include "dataparts/out_func_rows.h"
#include "foundation/errors.h"
#include "foundation/format.h"
#include "foundation/obj_maker.h"
#include "foundation/sys_log.h"
#include "objmodel/om_entities.h"
#include "objmodel/signals.h"
#include "platform/scope_exit.h"
#include "reports/report_generate.h"
#include "reports/report_model.h"
#include "reports/report_scale.h"
#include "scenario/cl_data_source.h"
#include "scenario/data_source.h"
#include "scenario/design_dialogs.h"
#include "scenario/ds_links.h"
#include "scenario/ds_selection.h"
#include "scenario/ds_selection_stream.h"
#include "scenario/entity_addresses.h"
#include "scenario/entity_session.h"
#include "scenario/sc_entity.h"
#include "values/atoms.h"
#include "values/component_saver.h"
#include "values/typed_values.h"

namespace kx {

namespace {

void PrintCountersLog(std::string_view text) { TSysLog::WriteTo(kPrintCountersChannel, text); }

std::unique_ptr<TAtomVal> PrintCounterFloat(long double value) {
  return std::make_unique<TAtomVal>(std::make_unique<TAtomFloat>(value), nullptr);
}

// The value's float atom; a value of another class raises naming the summed attribute.
TAtomFloat& SumFloat(TAtomVal& value, const TOMAttrAddr* address) {
  TAtomValue* atom = value.GetValue();
  // The cast yields null both for a missing atom and for one of another class, so both end in the
  // raise; a missing atom is reported as "nil".
  auto* number = dynamic_cast<TAtomFloat*>(atom);
  if (!number)
    RaiseKxErrorFmt(kSumNotFloatFmt, {address ? AttrAddrToText(*address) : std::string(),
                                      atom ? std::string(atom->ClassName()) : std::string("nil")});
  return *number;
}

// A stored value record of a key: none when absent; a damaged one raises naming the key.
std::unique_ptr<TAtomValue> ReadCounterParamKey(TObjMaker& record, std::string_view key) {
  const TCell* cell = TComponentSaver::FindValue(record, key);
  if (!cell) return nullptr;
  try {
    return CreateAtomValueFromRecord(cell);
  } catch (const std::exception& error) {
    RaiseKxErrorFmt(kDataPartRecordDamagedFmt, {std::string(key) + ": " + error.what()});
  }
}

// Unlike SumFloat, this leaves a missing value or one that is no float alone without raising.
void IncrementCounter(TCustomDataPart& part, TAtomVal* value) {
  if (!value) return;
  if (auto* number = dynamic_cast<TAtomFloat*>(value->GetValue())) number->SetValue(number->GetValue() + 1);
  (void)part;
}

}  // namespace

// ---- TDPPrintAttrSumm

void TDPPrintAttrSumm::DefineProperties(TPropertyBuilder<TDPPrintAttrSumm>& p) {
  p.Integer("OutFunc", &TDPPrintAttrSumm::GetOutFunc,
            [](TDPPrintAttrSumm& d, int64_t v) { d.SetOutFunc(static_cast<int32_t>(v)); });
  p.Boolean("ClearOnPageChange", &TDPPrintAttrSumm::GetClearOnPageChange, &TDPPrintAttrSumm::SetClearOnPageChange);
}

TDPPrintAttrSumm::TDPPrintAttrSumm(platform::TComponent* owner)
    : TDPCustomText(owner), context_(std::make_unique<TAttrSelectionContext>()) {
  context_->SetKind(0);
}

// Defined here because the header only declares TAttrSelectionContext, and the owning pointer
// needs the full type to delete it.
TDPPrintAttrSumm::~TDPPrintAttrSumm() = default;

const TOMAttrAddr* TDPPrintAttrSumm::GetAttrAddr() const { return context_->GetAttr(); }

void TDPPrintAttrSumm::SetAttrAddr(std::unique_ptr<TOMAttrAddr> address) {
  context_->SetAttr(std::move(address));
  UpdateValueType();
}

// The function index has no field of its own. It is kept as the context's condition, so it travels
// with the address when the context is handed to the data source for reading.
int32_t TDPPrintAttrSumm::GetOutFunc() const { return static_cast<int32_t>(context_->GetCondition()); }

void TDPPrintAttrSumm::SetOutFunc(int32_t index) {
  context_->SetCondition(static_cast<uint32_t>(index));
  UpdateValueType();
}

// The near parameter is the context's second value and the far one its first. Getters and setters
// must keep this crossing, or the two parameters swap.
const TAtomValue* TDPPrintAttrSumm::OutFuncNearParam() const { return context_->GetSecondValue(); }
void TDPPrintAttrSumm::SetOutFuncNearParam(std::unique_ptr<TAtomValue> value) {
  context_->SetSecondValue(std::move(value));
}
const TAtomValue* TDPPrintAttrSumm::OutFuncFarParam() const { return context_->GetFirstValue(); }
void TDPPrintAttrSumm::SetOutFuncFarParam(std::unique_ptr<TAtomValue> value) {
  context_->SetFirstValue(std::move(value));
}

// The type depends on both the address and the function, so both setters come through here. While
// loading it stays null, because the two arrive separately; AfterLoad settles it.
void TDPPrintAttrSumm::UpdateValueType() {
  const TOMAttrAddr* address = GetAttrAddr();
  SetValueType(address && address->IsValid() && !Loading() ? AttrPartValueType(address, GetOutFunc()) : nullptr);
}

std::unique_ptr<TAtomVal> TDPPrintAttrSumm::CreateValue() {
  const TOMAttrAddr* address = GetAttrAddr();
  if (!address || !address->IsValid()) return nullptr;
  return CreateAttrPartValue(address, GetOutFunc());
}

// Reads the present value without creating one; a missing value, an empty one or one that is no
// float counts as 0.
long double TDPPrintAttrSumm::Total() const {
  TAtomVal* value = CurrentValue();
  const auto* number = value ? dynamic_cast<const TAtomFloat*>(value->GetValue()) : nullptr;
  return number && !number->IsEmpty() ? number->GetValue() : 0;
}

void TDPPrintAttrSumm::GetSourceCaption(std::string& text) const {
  TOMAttr* attr = AttrPartAttr(GetAttrAddr());
  text = Format(kSumSourceCaptionFmt, {attr ? GetEntityCaption(attr) : std::string()});
}

void TDPPrintAttrSumm::GetReceiverText(std::string& text) const {
  const TOMAttrAddr* address = GetAttrAddr();
  const std::string shown = address ? AttrAddrToText(*address) : std::string();
  text = Format(clearOnPageChange_ ? kSumPerSheetReceiverFmt : kSumReceiverFmt, {shown});
}

const TClassInfo* TDPPrintAttrSumm::PropPanelClass() const { return &TDPPrintAttrSummPropPanel::StaticClass(); }

// Moves the subscription along with the data source. Without the disconnect, selections arriving
// at the former source would still advance the total.
void TDPPrintAttrSumm::DataSourceChanged(TClDataSource* old) {
  TDPCustomText::DataSourceChanged(old);
  if (old) Connections()->Disconnect(&old->SelectionArrivedSignal());
  if (TClDataSource* data = GetDataSource()) {
    Connections()->Connect(&data->SelectionArrivedSignal(), SignalMethod<&TDPPrintAttrSumm::SelectionArrived>(this));
    context_->SetOwnerDS(data);
  }
}

void TDPPrintAttrSumm::SelectionArrived(platform::TComponent*, void*) { ValueChanged(); }

long double TDPPrintAttrSumm::AddRow(TClDataSource& data, TAtomVal& total, int32_t row) {
  // Each row is read into a fresh value of the function's result kind, so nothing is left over
  // from the row before. Without a valid address there is no such value, and the total stays
  // untouched.
  std::unique_ptr<TAtomVal> scratch = CreateValue();
  if (!scratch) return 0;
  if (row < 0)
    data.ReadValue(*context_, *scratch);
  else
    data.ReadValueAt(*context_, row, *scratch);
  TAtomFloat& add = SumFloat(*scratch, GetAttrAddr());
  // An empty attribute adds nothing, but the row still passes through the total, so an empty total
  // becomes 0. The amount is returned so that ValueChanged can keep it for a later take-back.
  const long double amount = add.IsEmpty() ? 0 : add.GetValue();
  AddToTotal(total, amount);
  return amount;
}

// Starts an empty total from 0. A negative amount takes a row out again, as RowRepeated does.
void TDPPrintAttrSumm::AddToTotal(TAtomVal& total, long double amount) {
  TAtomFloat& sum = SumFloat(total, GetAttrAddr());
  sum.SetValue((sum.IsEmpty() ? 0 : sum.GetValue()) + amount);
}

// The field is told after the row is added: a data line shows the total up to and including its row,
// and a footer after the last line shows the whole total.
void TDPPrintAttrSumm::ValueChanged() {
  TClDataSource* data = GetDataSource();
  const TOMAttrAddr* address = GetAttrAddr();
  // Without a source or a valid address nothing is added, yet the event at the end is still passed
  // on.
  const bool counting = data && address && address->IsValid();
  if (counting && data->Selection().Report)
    if (TReportPrintManager* manager = TReportPrintManager::Current()) {
      const TSignalMethod handler = SignalMethod<&TDPPrintAttrSumm::SheetStarted>(this);
      // The connection itself marks the generation: a part not yet connected to the current
      // manager is at its first row there. Later rows find the connection and keep the total.
      if (!manager->Signal().IsConnected(handler)) {
        Connections()->Connect(&manager->Signal(), handler);
        Connections()->Connect(&manager->RowRepeatedSignal(), SignalMethod<&TDPPrintAttrSumm::RowRepeated>(this));
        // The generation's first row: what earlier selections or generations totalled is not this
        // report's.
        ReplaceValue(nullptr);
        // A take-back still pending from an earlier generation must not be counted into this one
        // by SheetStarted.
        rowTakenBack_ = false;
      }
    }
  TAtomVal* total = counting ? EnsureValue() : nullptr;
  if (total) {
    TDSSelection& selection = data->Selection();
    if (!selection.Report) {
      // Outside a report the whole selection is at hand, so the total is rebuilt from 0 on each
      // arrival and repeated arrivals do not pile up. A selection without rows gives 0, not an
      // empty value.
      SumFloat(*total, address).SetValue(0);
      for (int32_t row = 0; row < selection.GetRowCount(); ++row) AddRow(*data, *total, row);
    } else {
      // In a report each arrival brings one row, read as the current one through -1. Rows of 10,
      // 20 and 30 take the total to 10, 30 and 60.
      lastRow_ = AddRow(*data, *total, -1);
      rowTakenBack_ = false;
    }
  }
  TDPCustomText::ValueChanged();
}

void TDPPrintAttrSumm::RowRepeated(platform::TComponent*, void* parameter) {
  TClDataSource* data = GetDataSource();
  // The parameter is an untyped pointer, so the source is cast to TCustomDataSource before
  // comparing; a derived pointer may hold another address. Rows of other sources are ignored, and
  // the flag keeps the same row from being subtracted twice.
  if (!data || parameter != static_cast<TCustomDataSource*>(data) || rowTakenBack_) return;
  TAtomVal* total = CurrentValue();
  if (!total) return;
  // The row goes to the next sheet: this sheet's fields (a footer) show the total without it.
  AddToTotal(*total, -lastRow_);
  rowTakenBack_ = true;
  TDPCustomText::ValueChanged();
}

void TDPPrintAttrSumm::SheetStarted(platform::TComponent*, void*) {
  // The clearing must come before the row is counted in again; the other way round, the row that
  // opens the new sheet would be lost from its total.
  if (clearOnPageChange_) ReplaceValue(nullptr);
  if (!rowTakenBack_) return;
  // The row that did not fit on the last sheet opens this one: it is counted in again here.
  rowTakenBack_ = false;
  if (TAtomVal* total = EnsureValue()) AddToTotal(*total, lastRow_);
  TDPCustomText::ValueChanged();
}

void TDPPrintAttrSumm::AfterLoad() {
  TDPCustomText::AfterLoad();
  // The type was held at null during loading; with the address and the function both restored it
  // can now be determined.
  UpdateValueType();
}

void TDPPrintAttrSumm::SaveToMaker(TObjMaker& record) {
  TDPCustomText::SaveToMaker(record);
  if (const TOMAttrAddr* address = GetAttrAddr())
    TComponentSaver::StoreValue(record, "AttrAddr", TCustomValue::SaveToCell(address));
  // A parameter that is not set leaves no key, and LoadFromMaker reads a missing key back as no
  // parameter.
  if (const TAtomValue* near = OutFuncNearParam())
    TComponentSaver::StoreValue(record, "OutFuncNearParam", WriteAtomValueToRecord(near));
  if (const TAtomValue* far = OutFuncFarParam())
    TComponentSaver::StoreValue(record, "OutFuncFarParam", WriteAtomValueToRecord(far));
}

void TDPPrintAttrSumm::LoadFromMaker(TObjMaker& record) {
  // The previous loading state is put back on every way out, including a raise, so a load nested
  // in a larger one does not end the outer one's loading state.
  const bool wasLoading = Loading();
  SetLoading(true);
  auto restore = ScopeExit([&] { SetLoading(wasLoading); });
  TDPCustomText::LoadFromMaker(record);
  if (const TCell* cell = TComponentSaver::FindValue(record, "AttrAddr")) {
    try {
      // Goes straight to the context and leaves the value type to AfterLoad. A missing key keeps
      // the present address, whereas missing parameter keys clear the parameters below.
      context_->SetAttr(ReadDSAddrCell<TOMAttrAddr>(cell, 0));
    } catch (const std::exception& error) {
      RaiseKxErrorFmt(kDataPartRecordDamagedFmt, {std::string("AttrAddr: ") + error.what()});
    }
  }
  SetOutFuncNearParam(ReadCounterParamKey(record, "OutFuncNearParam"));
  SetOutFuncFarParam(ReadCounterParamKey(record, "OutFuncFarParam"));
}

// ---- TDPPrintPageNum

TDPPrintPageNum::TDPPrintPageNum(platform::TComponent* owner) : TDPCustomText(owner) {
  // Without a global signal the part is still usable; its value then changes only when
  // ValueChanged is called in another way.
  if (TSignal* signal = GlobalReportSignal())
    Connections()->Connect(signal, SignalMethod<&TDPPrintPageNum::ReportSignalArrived>(this));
}

std::unique_ptr<TAtomVal> TDPPrintPageNum::CreateValue() { return PrintCounterFloat(1); }

void TDPPrintPageNum::ReportSignalArrived(platform::TComponent*, void*) { ValueChanged(); }

// Listeners are told while the value is still the one set last time; then it moves on. A signal
// with the counter at 2 leaves 3 behind for the next event. The number is taken from the counter,
// not incremented, so a repeated signal cannot shift it.
void TDPPrintPageNum::ValueChanged() {
  TDPCustomText::ValueChanged();
  if (auto* number = dynamic_cast<TAtomFloat*>(EnsureValue()->GetValue()))
    number->SetValue(static_cast<long double>(ReportSheetCounter()) + 1);
}

// ---- TDPPrintLineNum

void TDPPrintLineNum::DefineProperties(TPropertyBuilder<TDPPrintLineNum>& p) {
  // Setting the index only stores it. The data source it names is looked up in AfterLoad.
  p.Integer("ResetDSIndex", &TDPPrintLineNum::GetResetDSIndex,
            [](TDPPrintLineNum& d, int64_t v) { d.SetResetDSIndex(static_cast<int32_t>(v)); }, 0);
  p.Integer("StartFrom", &TDPPrintLineNum::GetStartFrom,
            [](TDPPrintLineNum& d, int64_t v) { d.SetStartFrom(static_cast<int32_t>(v)); }, 1);
}

TDPPrintLineNum::TDPPrintLineNum(platform::TComponent* owner) : TDPCustomText(owner) {
  if (TSignal* signal = GlobalReportSignal())
    Connections()->Connect(signal, SignalMethod<&TDPPrintLineNum::ReportSignalArrived>(this));
}

// The reset source may outlive this part, so its signal and its free notification must let go of
// the part here.
TDPPrintLineNum::~TDPPrintLineNum() { SetResetSource(nullptr); }

std::unique_ptr<TAtomVal> TDPPrintLineNum::CreateValue() { return PrintCounterFloat(startFrom_); }

const TClassInfo* TDPPrintLineNum::PropPanelClass() const { return &TDPPrintLineNumPropPanel::StaticClass(); }

bool TDPPrintLineNum::InRunMode() const { return GetSession() && GetSession()->IsRunMode(); }

void TDPPrintLineNum::DataSourceChanged(TClDataSource* old) {
  TDPCustomText::DataSourceChanged(old);
  const TSignalMethod handler = SignalMethod<&TDPPrintLineNum::SelectionArrived>(this);
  // Only the counting subscription moves here; the reset source has its own handler and stays
  // bound.
  if (old) old->SelectionArrivedSignal().Disconnect(handler);
  if (TClDataSource* data = GetDataSource()) Connections()->Connect(&data->SelectionArrivedSignal(), handler);
}

void TDPPrintLineNum::SelectionArrived(platform::TComponent*, void*) { ValueChanged(); }

// The event goes out before the increment. Starting from 1, the rows show 1, 2 and 3, while the
// value stands at 2, 3 and 4 after each.
void TDPPrintLineNum::ValueChanged() {
  TDPCustomText::ValueChanged();
  IncrementCounter(*this, EnsureValue());
}

// Without a value there is nothing to reset, since CreateValue starts from the same number.
void TDPPrintLineNum::ResetArrived(platform::TComponent*, void*) {
  if (TAtomVal* value = CurrentValue())
    if (auto* number = dynamic_cast<TAtomFloat*>(value->GetValue())) number->SetValue(startFrom_);
}

// Signals with a higher sheet counter pass without effect, so the numbering runs on across page
// breaks.
void TDPPrintLineNum::ReportSignalArrived(platform::TComponent*, void*) {
  // A generation starts (no sheet yet): its rows are numbered from StartFrom whatever came before.
  if (ReportSheetCounter() == 0) ReplaceValue(nullptr);
}

void TDPPrintLineNum::SetResetSource(TClDataSource* source) {
  // Returning early also keeps the reset handler from being connected a second time to the same
  // source.
  if (source == resetSource_) return;
  const TSignalMethod handler = SignalMethod<&TDPPrintLineNum::ResetArrived>(this);
  if (resetSource_) {
    resetSource_->SelectionArrivedSignal().Disconnect(handler);
    resetSource_->RemoveFreeNotification(this);
  }
  resetSource_ = source;
  if (source) {
    // The index is overwritten here, and set back to automatic when the source is cleared. A
    // caller that needs another index must store it after this call, as BindAutomatically and the
    // property page do.
    resetDSIndex_ = source->GetDirectoryIndex();
    source->FreeNotification(this);
    Connections()->Connect(&source->SelectionArrivedSignal(), handler);
  } else {
    resetDSIndex_ = kResetAuto;
  }
}

void TDPPrintLineNum::Notification(platform::TComponent* component, platform::TOperation operation) {
  TDPCustomText::Notification(component, operation);
  // The source is being destroyed, so only the pointer is dropped. The stored index stays, unlike
  // after SetResetSource(nullptr).
  if (operation == platform::opRemove && component == resetSource_) {
    resetSource_ = nullptr;
    autoBound_ = 0;
  }
}

void TDPPrintLineNum::AfterLoad() {
  TDPCustomText::AfterLoad();
  // Automatic binding waits for run mode, "none" needs no source, and a source already set is
  // kept.
  if (resetDSIndex_ == kResetAuto || resetDSIndex_ == kResetNone || resetSource_ || !OwningEntity()) return;
  TDSDirectory* directory = OwningEntity()->GetDirectory();
  // An index below -1, an empty directory entry and an entry of another class all end as no
  // source.
  auto* source = directory && resetDSIndex_ > 0 ? dynamic_cast<TClDataSource*>(directory->GetDataSource(resetDSIndex_))
                                                : nullptr;
  if (!source) {
    // The numbering goes on without reset; the index stays as stored.
    PrintCountersLog(Format(kLineNumNoResetSourceFmt, {std::to_string(resetDSIndex_)}));
    return;
  }
  SetResetSource(source);
}

void TDPPrintLineNum::ModeChanged() {
  TDPCustomText::ModeChanged();
  if (InRunMode()) {
    BindAutomatically();
  } else if (autoBound_) {
    SetResetSource(nullptr);
    autoBound_ = 0;
  }
}

void TDPPrintLineNum::BindAutomatically() {
  TClDataSource* data = GetDataSource();
  if (!InRunMode() || resetSource_ || resetDSIndex_ != kResetAuto || !data) return;
  // The active master link is preferred; without one, the first link in the list that is not null
  // is taken.
  TDSLink* link = data->GetActiveMasterLink();
  if (!link)
    for (TDSLink* candidate : data->MasterLinks().Items())
      if (candidate) {
        link = candidate;
        break;
      }
  auto* master = link ? dynamic_cast<TClDataSource*>(link->GetMaster()) : nullptr;
  // With no link, no master or a master of another class nothing is bound, and the numbering runs
  // on without a reset.
  if (!master) return;
  SetResetSource(master);
  resetDSIndex_ = kResetAuto;  // found automatically: the stored choice stays automatic
  autoBound_ = 1;
}

// ---- TDPPrintAttrSummPropPanel

TDPPrintAttrSummPropPanel::TDPPrintAttrSummPropPanel(platform::TComponent* owner) : TDataPartPropPanel(owner) {
  perSheet_ = new TKxCheckBox(this);
  perSheet_->SetParent(this);
  perSheet_->Text().SetText(kSumPerSheetCaption);
  perSheet_->SetBounds(8, 36, 300, 20);
  attr_ = new TKxData(this);
  attr_->SetParent(this);
  attr_->SetHint(kSumAttrCaption);
  attr_->SetBounds(8, 64, 300, 22);
  // The address text cannot be typed; a new attribute comes in through the button and
  // ChooseAttribute.
  attr_->SetOptions(attr_->Options() | kpoReadOnly);
  attr_->SetRightButtonCount(1);
  TKxButton* button = attr_->AddButton(kSideRight, 0);
  button->Image().SetImageAddr("view");
  button->OnClick = [this](TObject*) { ChooseAttribute(); };
  attr_->SetButtonShown(true);
  functions_ = std::make_unique<TOutFuncRows>(this, this, 8, 94, 300);
}

// Defined here because the header only declares TOutFuncRows, which the owning pointer must be
// able to delete.
TDPPrintAttrSummPropPanel::~TDPPrintAttrSummPropPanel() = default;

TDPPrintAttrSumm* TDPPrintAttrSummPropPanel::Part() const { return dynamic_cast<TDPPrintAttrSumm*>(GetDataPart()); }

// Takes over the address and shows its text. The function rows depend on the attribute, so they
// are filled again with each change; a null address empties the text.
void TDPPrintAttrSummPropPanel::SetWorkingAttr(std::unique_ptr<TOMAttrAddr> address) {
  working_ = std::move(address);
  attr_->SetTextSilently(working_ ? AttrAddrToText(*working_) : std::string());
  functions_->Fill(working_.get(), Part());
}

void TDPPrintAttrSummPropPanel::ChooseAttribute() {
  TDPPrintAttrSumm* part = Part();
  TClDataSource* data = part ? part->GetDataSource() : nullptr;
  const TOMTypeAddr* classAddr = data ? data->GetClassAddr() : nullptr;
  // A missing class is reported to the user, while missing design dialogs simply end the call.
  if (!classAddr || !classAddr->IsValid()) RaiseKxError(kSumNoClass);
  IDesignDialogs* dialogs = DesignDialogs();
  if (!dialogs) return;
  // The request holds bare pointers into this list, so the list must live until SelectEntity has
  // returned.
  std::vector<std::unique_ptr<TOMAttrAddr>> listAttrs = data->CollectListLinkAttrs();
  TSelectEntityRequest request;
  request.RootAddr = classAddr;
  for (const auto& extra : listAttrs) request.Extra.push_back(extra.get());
  std::unique_ptr<TOMAddr> chosen = dialogs->SelectEntity(request);
  if (auto* attribute = dynamic_cast<TOMAttrAddr*>(chosen.get())) {
    // Ownership passes on only after the cast has succeeded. With nothing chosen, or something
    // that is no attribute, the working address stays and the result is freed by its own pointer.
    chosen.release();
    SetWorkingAttr(std::unique_ptr<TOMAttrAddr>(attribute));
  }
}

void TDPPrintAttrSummPropPanel::LoadValues() {
  TDataPartPropPanel::LoadValues();
  SetEditBoxVisible(false);
  TDPPrintAttrSumm* part = Part();
  if (!part) return;
  perSheet_->SetChecked(part->GetClearOnPageChange());
  // The page works on a clone, so choosing another attribute leaves the part unchanged until
  // ApplyChanges.
  std::unique_ptr<TOMAttrAddr> copy;
  if (const TOMAttrAddr* address = part->GetAttrAddr())
    copy.reset(static_cast<TOMAttrAddr*>(TCustomValue::Clone(address).release()));
  SetWorkingAttr(std::move(copy));
  // The function and its parameters are set after SetWorkingAttr, which fills the rows they are
  // shown in.
  functions_->Select(part->GetOutFunc());
  functions_->ShowParams(part->OutFuncNearParam(), part->OutFuncFarParam());
}

void TDPPrintAttrSummPropPanel::ApplyChanges() {
  TDataPartPropPanel::ApplyChanges();
  TDPPrintAttrSumm* part = Part();
  if (!part) return;
  // Parameters are read first: a text their type cannot read stops the apply before anything changes.
  std::unique_ptr<TAtomValue> nearParam = functions_->NearValue();
  std::unique_ptr<TAtomValue> farParam = functions_->FarValue();
  std::unique_ptr<TOMAttrAddr> copy;
  // The part receives its own clone and the page keeps the working address, so it can be applied
  // again. Without a working address the part's address is cleared.
  if (working_) copy.reset(static_cast<TOMAttrAddr*>(TCustomValue::Clone(working_.get()).release()));
  part->SetAttrAddr(std::move(copy));
  part->SetOutFunc(functions_->Chosen());
  part->SetOutFuncNearParam(std::move(nearParam));
  part->SetOutFuncFarParam(std::move(farParam));
  part->SetClearOnPageChange(perSheet_->Checked());
}

// ---- TDPPrintLineNumPropPanel

TDPPrintLineNumPropPanel::TDPPrintLineNumPropPanel(platform::TComponent* owner) : TDataPartPropPanel(owner) {
  reset_ = new TKxComboBox(this);
  reset_->SetParent(this);
  reset_->SetHint(kLineNumResetCaption);
  reset_->SetBounds(8, 52, 300, 22);
  start_ = new TKxSpinEdit(this);
  start_->SetParent(this);
  start_->SetHint(kLineNumStartCaption);
  start_->SetBounds(8, 100, 120, 22);
  // These bounds, 0 to 1000000, keep the rounded value within 32 bits when ApplyChanges converts
  // it.
  start_->MinValue = 0;
  start_->MaxValue = kLineNumMaxStart;
}

TDPPrintLineNum* TDPPrintLineNumPropPanel::Part() const { return dynamic_cast<TDPPrintLineNum*>(GetDataPart()); }

void TDPPrintLineNumPropPanel::FillSources() {
  reset_->Clear();
  // The two fixed choices come first and are offered even without a part or a data source.
  reset_->AddItem(kLineNumNoReset, "", kResetNone);
  reset_->AddItem(kLineNumAutoReset, "", kResetAuto);
  TDPPrintLineNum* part = Part();
  TClDataSource* data = part ? part->GetDataSource() : nullptr;
  if (!data) return;
  for (TDSLink* link : data->MasterLinks().Items()) {
    if (!link) continue;
    // A link with static master index 0 ends the list: the links after it are not offered either,
    // unlike null links and links without a master, which are only skipped.
    if (link->GetStaticMasterIndex() == 0) break;
    TCustomDataSource* master = link->GetMaster();
    if (!master) continue;
    // The directory index is the item's data; LoadValues selects by it and ApplyChanges looks the
    // source up with it.
    reset_->AddItem(GetEntityCaption(master), "ds", master->GetDirectoryIndex());
  }
}

void TDPPrintLineNumPropPanel::LoadValues() {
  TDataPartPropPanel::LoadValues();
  SetEditBoxVisible(false);
  TDPPrintLineNum* part = Part();
  // The list must be filled before SelectByData can find the stored index in it.
  FillSources();
  if (!part) return;
  reset_->SelectByData(part->GetResetDSIndex());
  start_->SetValueSilently(part->GetStartFrom());
}

void TDPPrintLineNumPropPanel::ApplyChanges() {
  TDataPartPropPanel::ApplyChanges();
  TDPPrintLineNum* part = Part();
  if (!part) return;
  const auto id = static_cast<int32_t>(reset_->GetSelectedData());
  if (id != kResetAuto && id != kResetNone) {
    TCustomScenarioEntity* owner = part->OwningEntity();
    TDSDirectory* directory = owner ? owner->GetDirectory() : nullptr;
    part->SetResetSource(directory && id > 0 ? dynamic_cast<TClDataSource*>(directory->GetDataSource(id)) : nullptr);
  } else {
    part->SetResetSource(nullptr);
    // Must follow the clearing above, which may set the index to automatic; in the other order
    // "none" would be lost.
    part->SetResetDSIndex(id);
  }
  // A running count is not touched; the new start is used when a value is next created or reset.
  part->SetStartFrom(static_cast<int32_t>(std::lround(start_->Value())));
}

// ---- registration

void RegisterPrintCounterClasses() {
  // Names already registered are skipped, so a further call adds nothing.
  TClassList& parts = DataPartClasses();
  for (const TClassInfo* cls : {&TDPPrintAttrSumm::StaticClass(), &TDPPrintPageNum::StaticClass(),
                                &TDPPrintLineNum::StaticClass()})
    if (!parts.FindClassOrNil(cls->Name())) parts.RegisterClass(*cls);
}

}  // namespace kx
