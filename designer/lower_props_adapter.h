#pragma once
// TLowerPropsAdapter: the bridge between the property entries the libraries below the designer publish
// (scenario/com_prop_adapter.h: PropAdapterClasses) and the designer's property framework. It serves an
// object whenever some registered lower adapter does, and once bound publishes each entry of every such
// adapter (in registry order, then entry order) as a property of its kind with the entry's id, caption,
// category and image:
//   integer -> TCPropInteger, colour -> TCPropColor, boolean -> TCPropBoolean (0 or 1),
//   choice  -> TCPropEnum with the entry's choices as items, text -> TCPropString.
// Values are read and written through the lower adapter (GetValue/SetValue, GetTextValue/SetTextValue).
// An entry of a kind the bridge does not know is left out with a log line; an id a second lower adapter
// publishes again keeps the first adapter's entry. Unbound (the property toolbar's choice) it publishes
// nothing: the entries depend on the object.
//
// User-interface thread only.
#include <memory>
#include <string>
#include <vector>

#include "designer/property_framework.h"
#include "scenario/com_prop_adapter.h"

namespace kx::props {

inline constexpr std::string_view kLowerPropsLogChannel = "LowerProps";

class TLowerPropsAdapter : public TComPropAdapter {
  KX_CLASS(TLowerPropsAdapter, TComPropAdapter)

 public:
  TLowerPropsAdapter();
  ~TLowerPropsAdapter() override;
  // Some lower adapter serves the object.
  static bool Supports(TObject* entity);
  // Makes the properties of the bound object's entries.
  void AfterBind() override;
  void ReadFromEntity(TComPropCustom& prop) override;
  void WriteToEntity(TComPropCustom& prop) override;

 private:
  struct TLink {
    TComPropCustom* Prop = nullptr;
    const ::kx::TComPropAdapter* Source = nullptr;
    ::kx::TComPropKind Kind = ::kx::cpkInteger;
  };
  // The link of a property; null for one not made here.
  const TLink* LinkOf(const TComPropCustom& prop) const;

  std::vector<std::unique_ptr<::kx::TComPropAdapter>> sources_;
  std::vector<TLink> links_;
};

// Registers the bridge with the program's property manager (once).
void RegisterLowerPropsAdapter();

}  // namespace kx::props
