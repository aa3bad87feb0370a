/*
 * Presents the entries of lower adapters as designer properties and moves values between the two.
 * AfterBind does the set-up: it keeps the adapters that serve the bound object in sources_,
 * creates a property per accepted entry and records in links_ which adapter and kind it came from.
 * ReadFromEntity and WriteToEntity look that link up and go through its adapter, so a property
 * without a link gets only the base class's handling.
 */
#include "designer/lower_props_adapter.h"

#include <set>

#include "designer/std_props.h"
#include "foundation/format.h"
#include "foundation/sys_log.h"

namespace kx::props {

TLowerPropsAdapter::TLowerPropsAdapter() = default;
TLowerPropsAdapter::~TLowerPropsAdapter() = default;

// Builds an adapter list just to see whether it is empty; a null entity answers false before it is
// dereferenced.
bool TLowerPropsAdapter::Supports(TObject* entity) { return entity && !AdaptersFor(*entity).empty(); }

void TLowerPropsAdapter::AfterBind() {
  TObject* object = Entity();
  // The links made below hold raw pointers to these adapters, so sources_ must keep them for as
  // long as links_ is used.
  sources_ = AdaptersFor(*object);
  std::set<std::string> ids;
  for (const auto& source : sources_) {
    for (const ::kx::TComPropCustom& entry : source->EntriesFor(*object)) {
      // The first entry with an id wins, and it claims the id before its kind is checked.
      if (!ids.insert(entry.Id).second) continue;
      TComPropCustom* prop = nullptr;
      switch (entry.Kind) {
        case ::kx::cpkInteger:
          prop = TComPropCustom::Create<TCPropInteger>(entry.Id, entry.Caption, entry.Image, entry.Category);
          break;
        case ::kx::cpkColor:
          prop = TComPropCustom::Create<TCPropColor>(entry.Id, entry.Caption, entry.Image, entry.Category);
          break;
        case ::kx::cpkBoolean:
          prop = TComPropCustom::Create<TCPropBoolean>(entry.Id, entry.Caption, entry.Image, entry.Category);
          break;
        case ::kx::cpkChoice: {
          auto* choice = TComPropCustom::Create<TCPropEnum>(entry.Id, entry.Caption, entry.Image, entry.Category);
          for (const auto& [number, text] : entry.Choices) choice->AddItem(number, text, "");
          prop = choice;
          break;
        }
        case ::kx::cpkText:
          prop = TComPropCustom::Create<TCPropString>(entry.Id, entry.Caption, entry.Image, entry.Category);
          break;
      }
      if (!prop) {
        TSysLog::WriteFmtTo(kLowerPropsLogChannel, "%s: entry %s of unknown kind %d left out",
                            {source->ClassName(), entry.Id, static_cast<int32_t>(entry.Kind)});
        continue;
      }
      // The kind stored here is the one that picked the property's class above; the casts in
      // ReadFromEntity and WriteToEntity depend on that match.
      links_.push_back({prop, source.get(), entry.Kind});
      AddProperty(*prop);
    }
  }
}

const TLowerPropsAdapter::TLink* TLowerPropsAdapter::LinkOf(const TComPropCustom& prop) const {
  // Matches by address, not by id, so a copy of the property has no link.
  for (const TLink& link : links_)
    if (link.Prop == &prop) return &link;
  return nullptr;
}

void TLowerPropsAdapter::ReadFromEntity(TComPropCustom& prop) {
  TComPropAdapter::ReadFromEntity(prop);
  const TLink* link = LinkOf(prop);
  if (!link || !Entity()) return;
  TObject& object = *Entity();
  switch (link->Kind) {
    case ::kx::cpkInteger:
      static_cast<TCPropInteger&>(prop).SetValue(ComPropInt(link->Source->GetValue(object, prop.Id)));
      break;
    case ::kx::cpkColor:
      static_cast<TCPropColor&>(prop).SetValue(ComPropInt(link->Source->GetValue(object, prop.Id)));
      break;
    case ::kx::cpkBoolean:
      // Any non-zero number reads as true, and WriteToEntity turns true into 1: a 5 shows as true
      // and goes back as 1.
      static_cast<TCPropBoolean&>(prop).SetValue(link->Source->GetValue(object, prop.Id) != 0);
      break;
    case ::kx::cpkChoice:
      static_cast<TCPropEnum&>(prop).SetValue(ComPropInt(link->Source->GetValue(object, prop.Id)));
      break;
    case ::kx::cpkText:
      static_cast<TCPropString&>(prop).SetValue(link->Source->GetTextValue(object, prop.Id));
      break;
  }
}

void TLowerPropsAdapter::WriteToEntity(TComPropCustom& prop) {
  TComPropAdapter::WriteToEntity(prop);
  const TLink* link = LinkOf(prop);
  if (!link || !Entity()) return;
  TObject& object = *Entity();
  switch (link->Kind) {
    case ::kx::cpkInteger:
      link->Source->SetValue(object, prop.Id, static_cast<TCPropInteger&>(prop).Value);
      break;
    case ::kx::cpkColor:
      link->Source->SetValue(object, prop.Id, static_cast<TCPropColor&>(prop).Value);
      break;
    case ::kx::cpkBoolean:
      link->Source->SetValue(object, prop.Id, static_cast<TCPropBoolean&>(prop).Value ? 1 : 0);
      break;
    case ::kx::cpkChoice:
      link->Source->SetValue(object, prop.Id, static_cast<TCPropEnum&>(prop).Value);
      break;
    case ::kx::cpkText:
      link->Source->SetTextValue(object, prop.Id, static_cast<TCPropString&>(prop).Value);
      break;
  }
}

void RegisterLowerPropsAdapter() {
  TPropMan* man = PropMan();
  // The look-up by class name makes a repeat call do nothing; without a manager nothing is
  // registered, and a later call can still do it.
  if (man && !man->AdapterClasses().FindClassOrNil(TLowerPropsAdapter::StaticClass().Name()))
    man->RegisterAdapter<TLowerPropsAdapter>();
}

}  // namespace kx::props
