#pragma once
// Small shared pieces of the scenario runtime: the action designer plugins register their commands
// with (TDesignAction), the parameters of one request to open a form (TFormLoadParams), and the mode
// code the data starter is started with for a logged-in user's kind (UserKindToStartMode).
// UI thread only.
#include <climits>
#include <cstdint>
#include <memory>
#include <string_view>

#include "controls/kx_action.h"
#include "platform/geometry_types.h"
#include "values/typed_values.h"

namespace kx {

class TClientSetting;
class TCoreComponent;
namespace platform {
class TControl;
}

// The position a form-load request starts with: "no position asked for", so the form keeps the place
// its placement gives it. No screen point can be this one.
inline constexpr TPoint kDefaultFormPosition{INT_MIN, INT_MIN};

// The text of the case error for a user kind outside 0..3.
inline constexpr std::string_view kUserKindCaseText = "AUSerKind";

// An action of a designer plugin, shown in the designer's context menu of a selected entity whose
// entity kind is in its kinds set (bit k for kind k, kinds 0..7; an entity of a kind above 7 never
// shows it).
class TDesignAction : public TKxAction {
  KX_CLASS(TDesignAction, TKxAction)

 public:
  explicit TDesignAction(TComponent* owner) : TKxAction(owner) {}
  // Creates the action owned by the plugin and sets, in this order, the kinds set, the name, the
  // caption, the hint, the image name, the execute handler and the shortcut. The owner frees it.
  static TDesignAction* CreateNamed(TComponent* ownerPlugin, uint8_t kinds, std::string_view name,
                                    std::string_view caption, std::string_view hint,
                                    std::string_view imageName, TNotifyEvent handler, TShortCut shortCut);

  uint8_t Kinds() const { return kinds_; }
  void SetKinds(uint8_t kinds) { kinds_ = kinds; }
  // The action belongs in the context menu of an entity of this kind.
  bool IsShownForKind(int32_t entityKind) const {
    return entityKind >= 0 && entityKind <= 7 && (kinds_ >> entityKind & 1) != 0;
  }

 private:
  uint8_t kinds_ = 0;
};

// One request to open a form, filled by the asker and read by the session's form loading. The form
// address value is owned; the other links are not.
class TFormLoadParams {
 public:
  TFormLoadParams() = default;
  TFormLoadParams(const TFormLoadParams&) = delete;
  TFormLoadParams& operator=(const TFormLoadParams&) = delete;

  // The address of the form to load; none until set.
  TCustomValue* Value() const { return value_.get(); }
  // Replaces the form address value (taken over; the previous one is freed).
  void SetValue(std::unique_ptr<TCustomValue> value) { value_ = std::move(value); }

  // The form entity the request produced; set by the loading.
  TCoreComponent* ResultEntity = nullptr;
  // The component that will own the form entity; may be none.
  TComponent* Owner = nullptr;
  // The action that asked for the form (the anchor the form is placed by); may be none.
  TKxCustomAction* InvokingAction = nullptr;
  // The selection setting the form is opened for (it drives the form through its OnFormState); none
  // for an ordinary form.
  TClientSetting* Setting = nullptr;
  // The control the form was opened from (its anchor); may be none.
  platform::TControl* InvokingControl = nullptr;
  // Option bits the form plugins read.
  uint32_t Options = 0;
  // Where to put the form; kDefaultFormPosition leaves it to the placement.
  TPoint Position = kDefaultFormPosition;

 private:
  std::unique_ptr<TCustomValue> value_;
};

// The data starter's mode code for a user kind of the login answer: 0 -> 0, 1 -> 3, 2 -> 2 (the
// designer), 3 -> 1. Any other kind raises the case error "AUSerKind".
int32_t UserKindToStartMode(int32_t userKind);

}  // namespace kx
