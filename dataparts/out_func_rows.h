#pragma once
// The outgoing functional of a design page that shows an attribute through one: a group box "Функция"
// with a combo of the functionals the metadata constructor offers for the attribute, and below it the
// near and far parameter rows of the chosen functional. The attribute part's page and the page sum's
// page each hold one TOutFuncRows.
//
// The list: "[Нет функции]" (id 0), then each outgoing declaration the constructor offers for the
// attribute's value physics and type, in registration order, whose result at the attribute's functional
// point exists and whose result the owning field kind accepts (value options from the result kinds, the
// result type). A parameter row shows only when the declaration has that parameter and the functional
// reports its type at the point; its caption is then "<the declaration's caption> (<the type's name>)".
// Choosing another functional relabels both rows and empties them. Without a constructor, or for an
// attribute the model does not know, only "[Нет функции]" is offered.
//
// UI thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/text.h"
#include "platform/component.h"

namespace kx {

class TAtomValue;
class TCustomDataPart;
class TKxComboBox;
class TKxData;
class TKxGroupBox;
class TKxImagePanel;
class TOMAttrAddr;
class TType;

namespace platform {
class TWinControl;
}

inline constexpr std::string_view kNoOutFunc = "[Нет функции]"_cp;
inline constexpr std::string_view kOutFuncGroupCaption = "Функция"_cp;
inline constexpr std::string_view kOutFuncNearCaption = "Ближний параметр"_cp;
inline constexpr std::string_view kOutFuncFarCaption = "Дальний параметр"_cp;
inline constexpr std::string_view kOutFuncParamRowFmt = "%s (%s)"_cp;

// One offered functional: its registration number, the declaration's caption and image.
struct TOutFuncOffer {
  int32_t Index = 0;
  std::string Caption;
  std::string Image;
};

// The functionals offered for the attribute at the address to a part of the field kind (see above); a
// functional whose result cannot be asked is left out and logged.
std::vector<TOutFuncOffer> OfferedOutFuncs(const TOMAttrAddr* address, const TCustomDataPart* part);
// The type of functional `index`'s near (far: the far) parameter at the attribute's point; none when the
// declaration has no such parameter, the functional reports no type, or it cannot be asked (logged).
const TType* OutFuncParamType(const TOMAttrAddr* address, int32_t index, bool far);

class TOutFuncRows {
 public:
  // The group box in the parent at the place, owned by the owner; the combo and both rows inside it.
  TOutFuncRows(platform::TComponent* owner, platform::TWinControl* parent, int32_t left, int32_t top, int32_t width);
  // The controls stay with their owner; the combo no longer calls back.
  ~TOutFuncRows();
  TOutFuncRows(const TOutFuncRows&) = delete;
  TOutFuncRows& operator=(const TOutFuncRows&) = delete;

  // Refills the list for the attribute (none: only "[Нет функции]") and selects "[Нет функции]".
  void Fill(const TOMAttrAddr* address, const TCustomDataPart* part);
  // Selects the functional; one the list does not offer (a stored choice the model no longer offers)
  // gets an item of its own, so that applying keeps it. The rows are relabelled and emptied.
  void Select(int32_t index);
  // The selected functional's number; 0 for none.
  int32_t Chosen() const;
  // The parameters' texts (none: empty).
  void ShowParams(const TAtomValue* nearParam, const TAtomValue* farParam);
  // A new value of the row's parameter type read from its text (an empty text: an empty value); none
  // while the row is hidden. A text the type cannot read raises its parse error.
  std::unique_ptr<TAtomValue> NearValue() const;
  std::unique_ptr<TAtomValue> FarValue() const;

  TKxGroupBox* Group() const { return group_; }
  TKxComboBox* Combo() const { return combo_; }
  TKxImagePanel* NearLabel() const { return nearLabel_; }
  TKxData* NearEdit() const { return near_; }
  TKxImagePanel* FarLabel() const { return farLabel_; }
  TKxData* FarEdit() const { return far_; }
  const TType* NearType() const { return nearType_; }
  const TType* FarType() const { return farType_; }

 private:
  void FunctionChanged();
  void ShowRow(TKxImagePanel* label, TKxData* edit, const TType* type, std::string_view declCaption,
               std::string_view plainCaption);

  std::unique_ptr<TOMAttrAddr> address_;
  TKxGroupBox* group_ = nullptr;
  TKxComboBox* combo_ = nullptr;
  TKxImagePanel* nearLabel_ = nullptr;
  TKxData* near_ = nullptr;
  TKxImagePanel* farLabel_ = nullptr;
  TKxData* far_ = nullptr;
  const TType* nearType_ = nullptr;
  const TType* farType_ = nullptr;
};

}  // namespace kx
