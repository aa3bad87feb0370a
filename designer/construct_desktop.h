#pragma once
// The designer's own desktop: TConstructDesktop, the constructor desktop (form type 4) of the object
// model, drawn as a desktop panel inside the session's desktop; the constructor plugin
// (designer/constructor_plugin.h) builds it when such a form is loaded. While it is shown the session's
// constructor-desktop switch is set, so the session is out of run mode; a user desktop
// (designer/design_forms.h) clears the switch again. It holds class icons (TConstructClass,
// designer/construct_forms.h). UI thread only.
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/text.h"
#include "scenario/form_plugin.h"

namespace kx {

class TKxDesktopPanel;

inline constexpr std::string_view kConstructDesktopKindCaption = "Конструкторский рабочий стол"_cp;
// Entity kind of the constructor's entities (selects the designer's menus).
inline constexpr int32_t kConstructorEntityKind = 1;
inline constexpr int32_t kConstructDesktopContainerKind = 1;

class TConstructDesktop : public TCustomFormEntity {
  KX_CLASS(TConstructDesktop, TCustomFormEntity)

 public:
  explicit TConstructDesktop(platform::TComponent* owner);
  ~TConstructDesktop() override;

  // Sets the session's constructor-desktop switch; base; the desktop panel over the session's desktop
  // (option bits 0x20 and 0x800000, the session's painter, header image "desktop"); unless loading, the
  // caption of the form address.
  void CreateControl() override;
  void DestroyControl() override;
  // Base; shows the panel and sets the caption.
  void AfterLoad() override;
  int32_t EntityKind() const override { return kConstructorEntityKind; }
  int32_t IsContainer() const override { return kConstructDesktopContainerKind; }
  // The kind caption the design menu's header shows.
  std::string GetDisplayName() const override { return std::string(kConstructDesktopKindCaption); }
  void AddFormAction(TKxCustomAction* action, uint32_t places) override;

  TKxDesktopPanel* Panel() const { return panel_; }

 private:
  void UpdateCaption();

  TKxDesktopPanel* panel_ = nullptr;
};

}  // namespace kx
