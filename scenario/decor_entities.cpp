/*
 * Provides the decorative entities of a scenario form, label, image and panel, each shown by one
 * image panel that the base class creates and drives. Property changes arrive in DPPropChanged and
 * go straight to that panel, while UpdateHint switches it between design and run mode.
 * CreateCaptionLabel places a label next to another entity and ties it to that entity. The plugin
 * offers design actions that create a decoration inside the selected entity. The panel exists just
 * between CreateControl and DestroyControl, so the shared code tests for it before use.
 */
#include "scenario/decor_entities.h"

#include <algorithm>

#include "controls/caption_editor.h"
#include "controls/custom_panel.h"
#include "controls/image_panel.h"
#include "foundation/errors.h"
#include "platform/ui/messages.h"
#include "scenario/client_session.h"
#include "scenario/entity_session.h"
#include "scenario/form_plugin.h"
#include "scenario/sc_base.h"
#include "scenario/sc_common.h"
#include "scenario/sc_registries.h"
#include "scenario/sc_selection.h"
#include "scenario/transport.h"

namespace kx {

namespace {

// Kind bit of the entities whose design menu shows the creation commands.
constexpr uint8_t kDecorActionKinds = 4;
constexpr uint32_t kDecorPanelOptions = kpoDesignSelect | kpoDesignAware | kpoFullRepaintOnResize;
constexpr uint32_t kDecorContainerOptions = kpoDesignGrid | kpoRubberBand;

}  // namespace

// ---- TDecorEntity ----

TDecorEntity::TDecorEntity(platform::TComponent* owner) : TDPListEntity(owner) {
  // The raw pointers are taken while the vector still holds the properties. Moving the vector
  // hands over ownership without moving the objects, so the pointers stay good as long as the
  // property list keeps them.
  std::vector<std::unique_ptr<TDPProp>> props;
  props.push_back(TDPProp::Caption());
  props.push_back(TDPProp::Visibility());
  props.push_back(TDPProp::Unlocked());
  captionProp_ = props[0].get();
  visibilityProp_ = props[1].get();
  unlockedProp_ = props[2].get();
  GetPropList()->AddProps(std::move(props));
}

// An entity without a session counts as being in design mode.
bool TDecorEntity::InRunModeNow() const {
  IEntitySession* session = GetSession();
  return session && session->IsRunMode();
}

// The panel starts hidden, so it does not appear before it has its place and size. It is handed to
// SetControl last, when its options, parent and handlers are set.
void TDecorEntity::CreateControl() {
  TDPListEntity::CreateControl();
  panel_ = new TKxImagePanel(this);
  panel_->SetVisible(false);
  panel_->SetOptions(panel_->Options() | kDecorPanelOptions);
  if (platform::TWinControl* parent = GetParentClientPanel()) panel_->SetParent(parent);
  panel_->OnDblClick = [this](TObject*) { EditCaption(); };
  panel_->OnKeyDown = [this](TObject*, uint16_t& key, TShiftState) {
    if (key == platform::VK_RETURN) EditCaption();
  };
  SetControl(panel_);
}

// The member is cleared before the panel is freed, so anything that calls back into the entity
// meanwhile finds no panel instead of a dying one.
void TDecorEntity::DestroyControl() {
  TDPListEntity::DestroyControl();
  if (panel_) {
    TKxImagePanel* panel = panel_;
    panel_ = nullptr;
    panel->Free();
  }
}

// Tells the properties apart by address, not by name or value. The unlocked property becomes the
// panel's enabled state.
void TDecorEntity::DPPropChanged(TDPProp& property) {
  if (!panel_) return;
  if (&property == captionProp_)
    panel_->Text().SetText(property.GetText());
  else if (&property == visibilityProp_)
    panel_->SetVisible(property.GetBool());
  else if (&property == unlockedProp_)
    panel_->SetEnabled(property.GetBool());
}

// In run mode the panel cannot take the focus; in design mode it can, which the Enter key needs to
// reach the caption editor. Nothing happens until the control is marked as built.
void TDecorEntity::UpdateHint() {
  TDPListEntity::UpdateHint();
  if (!panel_ || !(GetStateFlags() & kEntityControlBuilt)) return;
  if (InRunModeNow()) {
    panel_->SetOptions(panel_->Options() & ~kpoFocusable);
    if (captionProp_->IsAssigned()) designCaption_ = panel_->Text().Text();
  } else {
    panel_->SetOptions(panel_->Options() | kpoFocusable);
    if (captionProp_->IsAssigned()) panel_->Text().SetText(designCaption_);
    // Property values may have disabled or hidden the panel during a run; in design mode it has to
    // be seen and selected whatever they say.
    panel_->SetEnabled(true);
    panel_->SetVisible(true);
  }
}

// Marks the caption as typed by the user, after which SetDefaultCaption no longer replaces it.
void TDecorEntity::SetUserCaption(std::string_view text) {
  if (panel_) {
    panel_->Text().SetText(text);
    panel_->Text().ModifyFlags |= tmText;
  }
  captionTyped_ = true;
}

// Looks at the panel's text flag too, so a caption marked there by other means than SetUserCaption
// also counts.
bool TDecorEntity::CaptionTyped() const { return captionTyped_ || (panel_ && (panel_->Text().ModifyFlags & tmText)); }

// Sets no typed mark itself, so a later default may replace an earlier one.
void TDecorEntity::SetDefaultCaption(std::string_view text) {
  if (CaptionTyped() || !panel_) return;
  panel_->Text().SetText(text);
}

std::string TDecorEntity::GetCaption() const { return panel_ ? panel_->Text().Text() : std::string(); }

// Both the double click and the Enter key end here, so this one test keeps captions from being
// edited during a run.
void TDecorEntity::EditCaption() {
  if (!panel_ || InRunModeNow()) return;
  StartCaptionEditor(panel_);
}

// ---- the kinds ----

void TDecorLabel::CreateControl() {
  TDecorEntity::CreateControl();
  // A label being loaded keeps its bounds and frame; the size of 100 by 20 without a frame is for
  // new ones.
  if (IsLoading()) return;
  Panel()->SetBounds(Panel()->Left(), Panel()->Top(), 100, 20);
  Panel()->SetFrameWidth(0);
}

void TDecorPanel::CreateControl() {
  TDecorEntity::CreateControl();
  // Added to the options the base class has set, and for loaded panels too, whereas the sunken
  // frame is given to new panels only.
  Panel()->SetOptions(Panel()->Options() | kDecorContainerOptions);
  if (!IsLoading()) Panel()->SetFrame(fsSunken);
}

// Takes the parent's answer, so nested panels pass the question upwards until an ancestor answers
// in its own way. Without a parent the answer is 0.
int32_t TDecorPanel::IsContainer() const {
  const TCustomScenarioEntity* parent = TCustomScenarioEntity::GetParentEntity();
  return parent ? parent->IsContainer() : 0;
}

// ---- caption labels ----

TDecorLabel* CreateCaptionLabel(TCustomScenarioEntity& entity, std::string_view text, int32_t side) {
  // The label stands beside the entity in its parent. An entity without a parent has nowhere to put
  // one; one made without an owner gives its label to the parent, which frees it with itself (with
  // neither nothing would ever free the label).
  TCustomScenarioEntity* parent = entity.GetParentEntity();
  if (!parent) return nullptr;
  platform::TComponent* owner = entity.Owner() ? entity.Owner() : parent;
  auto* label = new TDecorLabel(owner);
  try {
    // The order matters: the control looks for its parent panel while being created, the default
    // caption needs the control, and the size measured below needs the caption.
    label->SetParentEntity(parent);
    label->BuildControl();
    label->SetDefaultCaption(text);
    TKxImagePanel* panel = label->Panel();
    const TSize content = panel->GetContentSize();
    const int32_t w = content.cx, h = content.cy;
    panel->SetBounds(panel->Left(), panel->Top(), w, h);
    const TRect r = TControlInterface(entity.GetControl()).GetBounds();
    const int32_t s = kDesignGridStep;
    // Centres the label on the entity's height: 30 high with a label of 20 gives 5 below the top,
    // and 10 high gives -5, so the label sticks out evenly. An inverted rectangle counts as height
    // 0.
    const int32_t middle = (std::max(r.Bottom - r.Top, 0) - h) / 2;
    switch (side) {
      case kCaptionLeft:
        panel->SetBounds(r.Left - s - w, r.Top + middle, w, h);
        break;
      case kCaptionAbove:
        // Uses a fixed height in place of the measured one, so the label ends exactly at the
        // entity's top edge.
        panel->SetBounds(r.Left, r.Top - kCaptionLabelAboveHeight, w, kCaptionLabelAboveHeight);
        break;
      case kCaptionRight:
        panel->SetBounds(r.Right + s, r.Top + middle, w, h);
        break;
      case kCaptionBelow:
        // Centred on the width without a gap: an entity at 10 and 100 wide with a label of 40 puts
        // the label at 10 + 30 = 40.
        panel->SetBounds(r.Left + (std::max(r.Right - r.Left, 0) - w) / 2, r.Bottom, w, h);
        break;
      default:
        break;
    }
    label->Link().Follow(&entity);
    // Listed by the entity at once, so that it goes with the entity from now on (an entity freed before
    // anything resolved its links would leave the label behind).
    label->Link().Resolve();
    label->ShowControl();
  } catch (...) {
    // Frees the half-made label at once, as its owner would otherwise keep it, and passes the
    // error on.
    label->Free();
    throw;
  }
  return label;
}

// ---- TDecorEntityPlugin ----

TDecorEntityPlugin::TDecorEntityPlugin(platform::TComponent* owner) : TCoreClientPlugin(owner) {
  // The handlers look for the session only when they run, in CreateDecor, so the actions can be
  // made before there is one.
  panelAction_ = TDesignAction::CreateNamed(this, kDecorActionKinds, kCreatePanelActionName, "Создать панель 1"_cp,
                                            "Создать панель"_cp, "panel",
                                            [this](TObject*) { CreateDecor(TDecorPanel::StaticClass()); }, 0);
  imageAction_ = TDesignAction::CreateNamed(this, kDecorActionKinds, kCreateImageActionName, "Создать картинку"_cp,
                                            "Создать картинку"_cp, "image",
                                            [this](TObject*) { CreateDecor(TDecorImage::StaticClass()); }, 0);
  labelAction_ = TDesignAction::CreateNamed(this, kDecorActionKinds, kCreateLabelActionName, "Создать метку 1"_cp,
                                            "Создать метку"_cp, "text",
                                            [this](TObject*) { CreateDecor(TDecorLabel::StaticClass()); }, 0);
}

void TDecorEntityPlugin::SessionStarted() {
  auto* session = Application() ? dynamic_cast<TClientSession*>(Application()->Session()) : nullptr;
  if (session) session->AddAction(panelAction_);
}

// Creates a decoration of the given class, owned by and placed in the primary selected entity.
// Without a client session or a selection it does nothing and returns null.
TDecorEntity* TDecorEntityPlugin::CreateDecor(const TClassInfo& cls) {
  auto* session = Application() ? dynamic_cast<TClientSession*>(Application()->Session()) : nullptr;
  if (!session) return nullptr;
  TScenarioSelection& selection = session->Selection();
  TScenarioEntity* parent = selection.GetPrimary();
  if (!parent) return nullptr;
  auto* entity = dynamic_cast<TDecorEntity*>(cls.Create<TCustomScenarioEntity>(parent));
  if (!entity) RaiseKxError(kNotSupported);
  // The placement takes the building step as a callback; in it the parent is set first, because
  // the control attaches to the parent's panel when it is created.
  PlaceNewEntity(*entity, selection.ControlPoint, [&] {
    entity->SetParentEntity(parent);
    entity->BuildControl();
  });
  return entity;
}

// Classes already known by name are passed over, so a second call adds nothing twice.
void RegisterDecorEntityClasses() {
  TClassList& entities = EntityClassList();
  for (const TClassInfo* cls :
       {&TDecorLabel::StaticClass(), &TDecorImage::StaticClass(), &TDecorPanel::StaticClass()})
    if (!entities.FindClassOrNil(cls->Name())) entities.RegisterClass(*cls);
  // The plugin list is touched only once it has been started; an earlier call registers just the
  // entities, and a later one adds the plugin.
  if (PluginClassesStarted() && !PluginClasses().FindClassOrNil(TDecorEntityPlugin::StaticClass().Name()))
    PluginClasses().RegisterClass(TDecorEntityPlugin::StaticClass());
}

}  // namespace kx
