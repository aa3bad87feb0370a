#pragma once
// The form's property page and the form commands of design mode.
//
//   TFormPropPanel            "Свойства формы": "Пользователь может изменять размер" (a data form's
//                             CanResize; hidden for a desktop) and "Интервал автообновления (0 -
//                             выключено)" (AutoUpdateInterval, 0..2147483647, step 1; a typed value beyond
//                             the range is clamped by the spin edit, the value applied truncated).
//   TDesignFormActionMapper   offers nothing while a constructor desktop shows or nothing is selected;
//                             otherwise "VisualProps", "DeleteAction" unless a selected entity is a form
//                             itself, and the form plugin's three actions when the selection lies inside
//                             a form entity.
//
// UI thread only.
#include <string_view>

#include "designer/design_forms.h"
#include "foundation/text.h"
#include "scenario/sc_selection.h"

namespace kx {

class TKxCheckBox;
class TKxSpinEdit;
class TScenarioEntity;

inline constexpr std::string_view kFormPropCaption = "Свойства формы"_cp;
inline constexpr std::string_view kFormCanResizeCaption = "Пользователь может изменять размер"_cp;
inline constexpr std::string_view kFormIntervalCaption = "Интервал автообновления (0 - выключено)"_cp;

class TFormPropPanel : public TSEPropPanel {
  KX_CLASS(TFormPropPanel, TSEPropPanel)

 public:
  explicit TFormPropPanel(platform::TComponent* owner);
  // The interval; for a data form its CanResize, for a desktop the check box hidden.
  void LoadValues() override;
  // The interval truncated to an integer; for a data form CanResize from the check box.
  void ApplyChanges() override;

  TKxCheckBox* ResizeCheck() const { return resize_; }
  TKxSpinEdit* IntervalEdit() const { return interval_; }

 private:
  TKxCheckBox* resize_ = nullptr;
  TKxSpinEdit* interval_ = nullptr;
};

class TDesignFormActionMapper : public TCustomActionMapper {
  KX_CLASS(TDesignFormActionMapper, TCustomActionMapper)

 public:
  using TCustomActionMapper::TCustomActionMapper;
  void MapActions() override;
};

// The design form the entity is or lies inside; none.
TDesignCustomForm* DesignFormOf(const TScenarioEntity* entity);

}  // namespace kx
