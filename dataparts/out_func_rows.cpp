/*
 * Offers the outgoing functionals that fit an attribute and runs the combo and the two parameter
 * rows in which one is chosen and its parameters are edited. Fill clones the attribute's address
 * and lists the offers, Select picks a stored choice and ShowParams puts in the stored parameter
 * texts. That order matters, because Fill and Select both end in FunctionChanged, which empties
 * the rows. FunctionChanged works out both parameter types from the kept address, and NearValue
 * and FarValue build their results from those types and the row texts.
 */
#include "dataparts/out_func_rows.h"

#include "controls/combo_box.h"
#include "controls/data_edit.h"
#include "controls/group_box.h"
#include "controls/image_panel.h"
#include "dataparts/dp_attr.h"
#include "foundation/format.h"
#include "foundation/sys_log.h"
#include "objmodel/attrs.h"
#include "objmodel/declaration.h"
#include "objmodel/func_decl.h"
#include "objmodel/func_manager.h"
#include "objmodel/func_point.h"
#include "objmodel/meta_constructor.h"
#include "objmodel/om_entities.h"
#include "objmodel/types.h"
#include "scenario/data_part.h"
#include "scenario/entity_addresses.h"
#include "values/atoms.h"
#include "values/typed_values.h"

namespace kx {

namespace {

void OutFuncRowsLog(std::string_view text) { TSysLog::WriteTo(kDPAttrChannel, text); }

// The attribute's model entry and functional point; none for an address the model does not know.
struct TAttrPoint {
  TOMAttr* Attr = nullptr;
  std::unique_ptr<TFuncPnt> Point;
};

// Point is filled only after Attr and its inner Attr were found, so a caller that holds a Point
// may use Attr->Attr without testing it again.
TAttrPoint AttrPointOf(const TOMAttrAddr* address) {
  TAttrPoint found;
  found.Attr = AttrPartAttr(address);
  if (!found.Attr || !found.Attr->Attr) return {};
  found.Point = found.Attr->CreateFuncPnt(kFuncKindOutgoing, address->Elem);
  return found;
}

const TOutFuncDecl* OutDeclOf(int32_t index) {
  const TFuncDelcList& decls = TFuncManager::Instance().GetOutFuncDecls();
  // Numbers start at 1 and the last one equals the count: with 5 declarations, 5 is found while 0
  // and 6 give none.
  if (index < 1 || index > decls.GetCount()) return nullptr;
  return dynamic_cast<const TOutFuncDecl*>(&decls.GetDecl(index));
}

}  // namespace

std::vector<TOutFuncOffer> OfferedOutFuncs(const TOMAttrAddr* address, const TCustomDataPart* part) {
  std::vector<TOutFuncOffer> offers;
  TOMMetaConstructor* constructor = GetMetaConstructor();
  if (!constructor) return offers;
  try {
    TAttrPoint at = AttrPointOf(address);
    const TType* valueType = at.Attr ? at.Attr->Attr->GetValueType() : nullptr;
    if (!valueType || !at.Point) return offers;
    const TFuncManager& registry = TFuncManager::Instance();
    for (const TOutFuncDecl* decl : constructor->GetOutFuncsFor(at.Attr->Attr->Physic, *valueType)) {
      // Each functional has its own try, so one that raises is logged and the rest of the list is
      // still offered.
      try {
        TValueDescriptor descriptor;
        InitValueDescriptor(descriptor);
        descriptor.Type = registry.GetOutResultType(decl->Index, *at.Point);
        if (!descriptor.Type) continue;
        descriptor.Options = OutFlagsToValueOptions(registry.GetOutResultKinds(decl->Index, *at.Point));
        // Without a part there is no field kind to ask, so the offer is kept.
        if (part && !part->FieldAcceptsValue(descriptor)) continue;
        offers.push_back({decl->Index, decl->Caption, decl->Icon});
      } catch (const std::exception& error) {
        OutFuncRowsLog(Format("%s: %s", {std::to_string(decl->Index), error.what()}));
      }
    }
  } catch (const std::exception& error) {
    OutFuncRowsLog(error.what());
  }
  return offers;
}

const TType* OutFuncParamType(const TOMAttrAddr* address, int32_t index, bool far) {
  const TOutFuncDecl* decl = OutDeclOf(index);
  // Mode 0 in the declaration means there is no such parameter; this is settled before a
  // functional is created just to be asked.
  if (!decl || (far ? decl->FarParamMode : decl->NearParamMode) == 0) return nullptr;
  try {
    TAttrPoint at = AttrPointOf(address);
    if (!at.Point) return nullptr;
    std::unique_ptr<TFuncEx> func = TFuncManager::Instance().CreateFunc(kFuncKindOutgoing, index);
    const auto* outgoing = dynamic_cast<const TOutgoingFunc*>(func.get());
    if (!outgoing) return nullptr;
    TTypeAndKind pair;
    if (far)
      outgoing->GetFarParamType(*at.Point, nullptr, pair);
    else
      outgoing->GetNearParamType(*at.Point, nullptr, pair, false);
    TDeclaration* declaration = at.Attr->Attr->GetDeclaration();
    // Type number 0 means the functional reported no type. The type returned belongs to the model,
    // so callers keep a plain pointer and must not free it.
    return pair.TypeNumber != 0 && declaration ? declaration->GetTypeOrNone(pair.TypeNumber) : nullptr;
  } catch (const std::exception& error) {
    OutFuncRowsLog(Format("%s: %s", {std::to_string(index), error.what()}));
    return nullptr;
  }
}

TOutFuncRows::TOutFuncRows(platform::TComponent* owner, platform::TWinControl* parent, int32_t left, int32_t top,
                           int32_t width) {
  group_ = new TKxGroupBox(owner);
  group_->SetParent(parent);
  group_->Caption().SetText(kOutFuncGroupCaption);
  group_->SetBounds(left, top, width, 136);
  // 8 pixels are left free on both sides: a width of 400 gives rows 384 wide.
  const int32_t inner = width - 16;
  combo_ = new TKxComboBox(owner);
  combo_->SetParent(group_);
  combo_->SetBounds(8, 20, inner, 22);
  combo_->OnChange = [this](TObject*) { FunctionChanged(); };
  // A row is a label 18 high with its edit, 22 high, right below. The near row covers 46 to 86 and
  // the far row 88 to 128, which fits the group's height of 136.
  const auto row = [&](TKxImagePanel*& label, TKxData*& edit, std::string_view caption, int32_t y) {
    label = MakeCaptionLabel(owner, group_, caption, 8, y, inner, 18);
    edit = new TKxData(owner);
    edit->SetParent(group_);
    edit->SetBounds(8, y + 18, inner, 22);
  };
  row(nearLabel_, near_, kOutFuncNearCaption, 46);
  row(farLabel_, far_, kOutFuncFarCaption, 88);
  FunctionChanged();
}

// The callback holds this, so it has to be cleared before the object goes; the combo must still
// exist at this point.
TOutFuncRows::~TOutFuncRows() { combo_->OnChange = nullptr; }

void TOutFuncRows::Fill(const TOMAttrAddr* address, const TCustomDataPart* part) {
  // The address is cloned because FunctionChanged needs it later, whenever the user picks another
  // functional. Clone returns the base type, hence the cast while ownership moves to address_.
  address_.reset(address ? static_cast<TOMAttrAddr*>(TCustomValue::Clone(address).release()) : nullptr);
  combo_->Clear();
  combo_->AddItem(kNoOutFunc, "", 0);
  for (const TOutFuncOffer& offer : OfferedOutFuncs(address, part)) combo_->AddItem(offer.Caption, offer.Image, offer.Index);
  combo_->SelectFirst();
  FunctionChanged();
}

void TOutFuncRows::Select(int32_t index) {
  combo_->SelectByData(index);
  // A number still not chosen after SelectByData is missing from the list, so an item is added and
  // selected. Its text is the declaration's caption, or the bare number: an undeclared 7 is shown
  // as "7".
  if (index != 0 && Chosen() != index) {
    const TOutFuncDecl* decl = OutDeclOf(index);
    combo_->AddItem(decl && !decl->Caption.empty() ? decl->Caption : std::to_string(index), decl ? decl->Icon : "",
                    index);
    combo_->SelectByData(index);
  }
  FunctionChanged();
}

int32_t TOutFuncRows::Chosen() const { return static_cast<int32_t>(combo_->GetSelectedData()); }

void TOutFuncRows::ShowRow(TKxImagePanel* label, TKxData* edit, const TType* type, std::string_view declCaption,
                           std::string_view plainCaption) {
  label->Text().SetText(type ? Format(kOutFuncParamRowFmt, {std::string(declCaption), type->name})
                             : std::string(plainCaption));
  label->SetVisible(type != nullptr);
  edit->SetVisible(type != nullptr);
  // The old text belonged to the previous functional's parameter type, so it is dropped even when
  // the row stays visible.
  edit->SetTextSilently("");
}

void TOutFuncRows::FunctionChanged() {
  const int32_t index = Chosen();
  // Number 0 has no declaration, so both types become null and both rows are hidden.
  nearType_ = index != 0 ? OutFuncParamType(address_.get(), index, false) : nullptr;
  farType_ = index != 0 ? OutFuncParamType(address_.get(), index, true) : nullptr;
  const TOutFuncDecl* decl = index != 0 ? OutDeclOf(index) : nullptr;
  ShowRow(nearLabel_, near_, nearType_, decl ? std::string_view(decl->NearParamCaption) : "", kOutFuncNearCaption);
  ShowRow(farLabel_, far_, farType_, decl ? std::string_view(decl->FarParamCaption) : "", kOutFuncFarCaption);
}

void TOutFuncRows::ShowParams(const TAtomValue* nearParam, const TAtomValue* farParam) {
  near_->SetTextSilently(nearParam ? nearParam->GetText() : std::string());
  far_->SetTextSilently(farParam ? farParam->GetText() : std::string());
}

namespace {

std::unique_ptr<TAtomValue> ReadParam(const TType* type, const TKxData& edit) {
  if (!type) return nullptr;
  // A type without a constructible atom class raises here, before the row's text is looked at.
  const TAtomClass* atomClass = GetTypeAtomClass(type);
  if (!atomClass || !atomClass->Construct) RaiseKxError(kInvalidValueType);
  std::unique_ptr<TAtomValue> value = atomClass->Construct();
  const std::string text = edit.Text().Text();
  // An empty text is not passed to SetText; the freshly constructed value is returned as it is.
  if (!text.empty()) value->SetText(text);
  return value;
}

}  // namespace

std::unique_ptr<TAtomValue> TOutFuncRows::NearValue() const { return ReadParam(nearType_, *near_); }
std::unique_ptr<TAtomValue> TOutFuncRows::FarValue() const { return ReadParam(farType_, *far_); }

}  // namespace kx
