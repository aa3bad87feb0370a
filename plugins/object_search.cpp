/*
 * Turns a text typed into an edit field into a search on the field's data source, and gives
 * designers an action that places such a field. The attribute address travels by copy: the
 * property panel edits its own one and hands a further copy to the part when changes are applied,
 * and the part drops its value whenever its address is replaced or loaded. On writing, the part
 * passes its text with that address to the data source. Registration enters the part, plugin and
 * mapper in their class lists; the plugin then adds the action when a session starts, and the
 * mapper rules on it for the current selection.
 */
#include "plugins/object_search.h"

#include <utility>

#include "controls/data_edit.h"
#include "dataparts/data_fields.h"
#include "dataparts/dp_attr_pages.h"
#include "designer/design_forms.h"
#include "foundation/errors.h"
#include "foundation/obj_maker.h"
#include "foundation/sys_log.h"
#include "objmodel/om_addresses.h"
#include "objmodel/om_entities.h"
#include "objmodel/types.h"
#include "objmodel/value_views.h"
#include "scenario/cl_data_source.h"
#include "scenario/client_session.h"
#include "scenario/data_source.h"
#include "scenario/decor_entities.h"
#include "scenario/design_dialogs.h"
#include "scenario/entity_addresses.h"
#include "scenario/entity_session.h"
#include "scenario/form_plugin.h"
#include "scenario/sc_common.h"
#include "scenario/sc_registries.h"
#include "scenario/scenario_entity.h"
#include "scenario/transport.h"  // completes the application's connection type
#include "values/atoms.h"
#include "values/component_saver.h"

namespace kx {
namespace {

// Entity kinds of the place action: execution (2) only.
constexpr uint8_t kSearchActionKinds = 1 << 2;

// Null in gives null out, so an unset attribute stays unset through copying. Panel and part each
// own their address through a unique_ptr, which is why addresses pass between them as copies.
std::unique_ptr<TOMAttrAddr> CopySearchAddr(const TOMAttrAddr* address) {
  if (!address) return nullptr;
  auto copy = std::make_unique<TOMAttrAddr>();
  copy->Assign(*address);
  return copy;
}

// The standard string type of the model the attribute belongs to; none when the model does not know it.
TType* SearchStringType(const TOMAttrAddr& address) {
  // A failed lookup is logged and answered with null, so creating a value does not fail just
  // because the model cannot resolve the address.
  try {
    TOMAttr* attr = GetOMGlobal().GetAttrByAddr(address);
    TType* owner = attr && attr->Owner ? attr->Owner->Type : nullptr;
    // Attribute, owner, type and declaration may each be missing; a gap at one link gives null
    // instead of a dereference.
    return owner && owner->GetDeclaration() ? owner->GetDeclaration()->Types().GetStringType() : nullptr;
  } catch (const EKxException& e) {
    TSysLog::WriteTo(kSearchChannel, e.what());
    return nullptr;
  }
}

}  // namespace

// ---- TDPSearch ----

TDPSearch::TDPSearch(platform::TComponent* owner) : TDPCustomText(owner) {
  // A search moves the current object; it never edits it.
  SetAutomaticModify(false);
}

// Defined here and not in the header, where TOMAttrAddr is only forward declared: the unique_ptr
// member needs the complete type to delete it.
TDPSearch::~TDPSearch() = default;

bool TDPSearch::IsValid() const { return IsValidOMAddr(attr_.get()); }

void TDPSearch::SetAttrAddr(std::unique_ptr<TOMAttrAddr> address) {
  attr_ = std::move(address);
  // The old value was typed for the previous attribute. It goes after the new address is in place
  // and before Changed, so whoever is notified meets the new address without the old value.
  ReplaceValue(nullptr);
  Changed();
}

std::unique_ptr<TAtomVal> TDPSearch::CreateValue() {
  if (!IsValid()) return nullptr;
  // The string type may be null here; the value is then created without one, still holding an
  // empty string.
  return std::make_unique<TAtomVal>(std::make_unique<TAtomString>(), SearchStringType(*attr_));
}

void TDPSearch::GetSourceCaption(std::string& text) const {
  std::string caption;
  if (attr_) {
    // A failed lookup leaves the caption empty, so the result is the prefix followed by a pair of
    // empty quotes and the caller still gets a text.
    try {
      caption = GetEntityCaption(attr_.get());
    } catch (const EKxException& e) {
      TSysLog::WriteTo(kSearchChannel, e.what());
    }
  }
  text = std::string(kSearchCaptionPrefix) + "\"" + caption + "\"";
}

const TClassInfo* TDPSearch::PropPanelClass() const { return &TDPSearchPropPanel::StaticClass(); }

void TDPSearch::WriteValue() {
  // The base step runs before the text is read, so the search uses the text as that step leaves
  // it.
  TDPCustomText::WriteValue();
  TClDataSource* dataSource = GetDataSource();
  if (!IsValid() || !dataSource) return;
  std::string text;
  GetText(text);
  // The search ends with a refresh of the data source; whether it found the text is not used: the
  // refreshed current object shows it.
  dataSource->CheckText(*attr_, text);
}

void TDPSearch::SaveToMaker(TObjMaker& record) {
  TDPCustomText::SaveToMaker(record);
  // The key is written only for a set address; on loading, a missing key therefore means no
  // attribute.
  if (attr_) TComponentSaver::StoreValue(record, kKeySearchAttrAddr, TCustomValue::SaveToCell(attr_.get()));
}

void TDPSearch::LoadFromMaker(TObjMaker& record) {
  TDPCustomText::LoadFromMaker(record);
  // Cleared before the lookup, because a record without the key must not leave the address from an
  // earlier load in place.
  attr_.reset();
  if (const TCell* cell = TComponentSaver::FindValue(record, kKeySearchAttrAddr)) {
    try {
      attr_ = TCustomValue::CreateFromCell<TOMAttrAddr>(cell);
    } catch (const EKxException& e) {
      TSysLog::WriteTo(kSearchChannel, e.what());  // the box loads without an attribute
      attr_.reset();
    }
  }
  // Dropped on each path, with or without an address, since an earlier value belongs to the
  // earlier attribute.
  ReplaceValue(nullptr);
}

// ---- TDPSearchPropPanel ----

TDPSearchPropPanel::TDPSearchPropPanel(platform::TComponent* owner) : TDataPartPropPanel(owner) {
  attr_ = MakeAttrChooser(this, kSearchPageAttr, 36, [this] { ChooseAttribute(); });
}

TDPSearchPropPanel::~TDPSearchPropPanel() = default;

void TDPSearchPropPanel::Show(std::unique_ptr<TOMAttrAddr> address) {
  // The address is kept even when it is invalid; only the displayed text becomes empty.
  // ApplyChanges copies from here and never parses the text back.
  shown_ = std::move(address);
  attr_->SetTextSilently(IsValidOMAddr(shown_.get()) ? AttrAddrToText(*shown_) : std::string());
}

void TDPSearchPropPanel::LoadValues() {
  TDataPartPropPanel::LoadValues();
  TDPSearch* part = Part();
  // The panel works on a copy, so a choice made in it does not reach the part before ApplyChanges.
  Show(part ? CopySearchAddr(part->GetAttrAddr()) : nullptr);
}

void TDPSearchPropPanel::ApplyChanges() {
  TDataPartPropPanel::ApplyChanges();
  if (TDPSearch* part = Part()) part->SetAttrAddr(CopySearchAddr(shown_.get()));
}

void TDPSearchPropPanel::ChooseAttribute() {
  TDPSearch* part = Part();
  // A missing part or data source ends in the same error as a missing class, because each leaves
  // classAddr null.
  TClDataSource* dataSource = part ? part->GetDataSource() : nullptr;
  const TOMTypeAddr* classAddr = dataSource ? dataSource->GetClassAddr() : nullptr;
  if (!classAddr || !classAddr->IsValid()) RaiseKxError(kAttrPageNoClass);
  IDesignDialogs* dialogs = DesignDialogs();
  if (!dialogs) return;
  TSelectEntityRequest request;
  request.RootAddr = classAddr;
  std::unique_ptr<TOMAddr> chosen = dialogs->SelectEntity(request);
  // The cast gives null both for no choice and for an entity that is not an attribute; the shown
  // address then stays. The copy is needed because chosen still owns the original.
  if (auto* attribute = dynamic_cast<TOMAttrAddr*>(chosen.get())) Show(CopySearchAddr(attribute));
}

// ---- the plugin and the mapper ----

TObjectSearcherPlugin::TObjectSearcherPlugin(platform::TComponent* owner) : TCoreClientPlugin(owner) {
  Caption = std::string(kSearchPluginCaption);
  Description = std::string(kSearchPluginDescription);
  Group = std::string(kSearchPluginGroup);
  ImageName = std::string(kSearchPluginImage);
  // The callback looks the session up at each execution and captures only the plugin, so it acts
  // on the application's session of that moment and does nothing without one.
  place_ = TDesignAction::CreateNamed(
      this, kSearchActionKinds, kPlaceSearchActionName, kPlaceSearchActionCaption, std::string_view(), "view",
      [this](TObject*) {
        auto* session = Application() ? dynamic_cast<TClientSession*>(Application()->Session()) : nullptr;
        if (session) PlaceSearch(*session);
      },
      0);
}

void TObjectSearcherPlugin::SessionStarted() {
  TCoreClientPlugin::SessionStarted();
  auto* session = Application() ? dynamic_cast<TClientSession*>(Application()->Session()) : nullptr;
  if (session) session->AddAction(place_);
}

TDEditField* TObjectSearcherPlugin::PlaceSearch(IEntitySession& session) {
  TScenarioSelection& selection = session.Selection();
  TScenarioEntity* parent = selection.GetPrimary();
  if (!parent) return nullptr;
  std::unique_ptr<TDSList> sources = parent->CollectDataSources(true);
  // Raised before the field is created, so a refusal leaves nothing to free.
  if (TDSList::CountOf(sources.get()) == 0) RaiseKxError(kSearchNoDataSource);
  TCustomDataSource* first = sources->GetItem(0);
  auto* field = new TDEditField(parent);
  PlaceNewEntity(
      *field, selection.ControlPoint,
      [&] {
        // BuildControl runs once parent, session and part are set, and the data source is bound
        // last, to a field whose control is already built. Keep this order when adding steps.
        field->SetParentEntity(parent);
        field->SetSession(&session);
        field->SetDataPart(std::make_unique<TDPSearch>(nullptr));
        field->BuildControl();
        field->SetDataSource(first);
      },
      true);
  return field;
}

void TSearchActionMapper::MapActions() {
  IEntitySession* session = GetSession();
  if (!session) return;
  // The desktop switch denies the action outright. Further down the mapper only allows: for other
  // selections, or none, it says nothing either way.
  if (auto* clientSession = dynamic_cast<TClientSession*>(session); clientSession && clientSession->DesignDesktopSwitch()) {
    DenyAction(kPlaceSearchActionName);
    return;
  }
  TScenarioEntity* entity = session->Selection().GetPrimary();
  if (dynamic_cast<TDesignCustomForm*>(entity) || dynamic_cast<TDecorPanel*>(entity))
    AllowAction(kPlaceSearchActionName);
}

void RegisterObjectSearch() {
  TClassList& parts = DataPartClasses();
  if (!parts.FindClassOrNil(TDPSearch::StaticClass().Name())) parts.RegisterClass(TDPSearch::StaticClass());
  // The plugin list is touched only once it has been started. An earlier call registers the part
  // and the mapper alone, and a later call can still add the plugin, since each class is looked up
  // first.
  if (PluginClassesStarted() && !PluginClasses().FindClassOrNil(TObjectSearcherPlugin::StaticClass().Name()))
    PluginClasses().RegisterClass(TObjectSearcherPlugin::StaticClass());
  TClassList& mappers = ActionMapperClassList();
  if (!mappers.FindClassOrNil(TSearchActionMapper::StaticClass().Name()))
    mappers.RegisterClass(TSearchActionMapper::StaticClass());
}

}  // namespace kx
