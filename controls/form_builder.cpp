/*
 * Builds forms step by step: each Add function creates a control inside the current layout, so
 * callers need not name a parent each time. The current layout and a stack of saved ones live in
 * one static state shared by all callers, without locking. New layouts become current, and a push
 * before them with a matching pop afterwards returns to the outer one. Captioned controls go
 * through AddCaptionedControlWith, which makes the caption's container first and then uses
 * AddControlWith for the control. A layout must be current before a control is added, otherwise an
 * error is raised.
 */
#include "controls/form_builder.h"

#include <algorithm>
#include <vector>

#include "foundation/errors.h"
#include "values/atoms.h"

namespace kx {

namespace {

struct TBuilderState {
  TKxLayout* current = nullptr;
  std::vector<TKxLayout*> stack;
};

TBuilderState& State() {
  static TBuilderState state;
  return state;
}

// A layout going away leaves every reference the builder holds.
void ForgetLayout(TKxLayout* layout) {
  TBuilderState& s = State();
  if (s.current == layout) s.current = nullptr;
  // Entries are nulled, not erased, so the depth still matches the pops to come. Popping such an
  // entry leaves no current layout, and the next RequireCurrent raises.
  std::replace(s.stack.begin(), s.stack.end(), layout, static_cast<TKxLayout*>(nullptr));
}

void WatchLayouts() {
  // A hook that is already set stays in place.
  if (!LayoutDestroyedHook) LayoutDestroyedHook = &ForgetLayout;
}

TKxLayout* RequireCurrent() {
  if (!State().current) RaiseKxError(kBuilderNoLayout);
  return State().current;
}

// Pops on leaving the scope, whatever happens inside it.
struct TPushedLayout {
  TPushedLayout() { PushLayout(); }
  // The scope must leave the stack as deep as it found it, or this pops someone else's entry.
  // Destructors are noexcept by default, so an error raised here would end the program.
  ~TPushedLayout() { PopLayout(); }
  TPushedLayout(const TPushedLayout&) = delete;
  TPushedLayout& operator=(const TPushedLayout&) = delete;
};

// A negative margin or spacing keeps the layout's own value, while 0 is really set. The layout
// becomes current, which is how later Add calls land in it.
TKxLayout* Configure(TKxLayout* layout, int32_t margin, int32_t spacing) {
  if (margin >= 0) layout->SetMargin(margin);
  if (spacing >= 0) layout->SetSpacing(spacing);
  State().current = layout;
  return layout;
}

// A container around a fixed-size control must fit the control plus its caption, so it takes
// content sizing; other sizings pass through unchanged.
uint8_t FixedAsContent(uint8_t sizing) { return sizing == kSizingFixed ? kSizingContent : sizing; }

}  // namespace

TKxLayout* CurrentLayout() { return State().current; }

// Leaves the stack alone. Null is accepted and means that nothing can be added until another
// layout is set.
void SetCurrentLayout(TKxLayout* layout) {
  WatchLayouts();
  State().current = layout;
}

int LayoutStackDepth() { return static_cast<int>(State().stack.size()); }

TKxLayout* NewLayout(TKxCustomPanel* owner, uint8_t mode, int32_t margin, int32_t spacing) {
  WatchLayouts();
  return Configure(TKxLayout::CreateIn(owner, false, mode), margin, spacing);
}

TKxLayout* NewLayout(TKxLayout* owner, uint8_t mode, int32_t margin, int32_t spacing) {
  WatchLayouts();
  return Configure(TKxLayout::CreateIn(owner, false, mode), margin, spacing);
}

// The new layout stays current on return, so push beforehand if the outer one is needed again.
TKxLayout* NewSubLayout(uint8_t mode, int32_t margin, int32_t spacing) {
  return NewLayout(RequireCurrent(), mode, margin, spacing);
}

void PushLayout() {
  WatchLayouts();
  // A null current layout is pushed too, so pushes and pops pair up even before the first layout
  // exists.
  State().stack.push_back(State().current);
}

void PopLayout() {
  TBuilderState& s = State();
  if (s.stack.empty()) RaiseKxError(kBuilderStackEmpty);
  s.current = s.stack.back();
  s.stack.pop_back();
}

// Calls CreateIn directly instead of NewLayout, so the current layout stays the same and following
// controls go beside the strut, not into it.
TKxLayout* NewFixedWidthLayout() {
  TKxLayout* owner = RequireCurrent();
  auto* strut = TKxLayout::CreateIn(owner, false, lmNone);
  strut->SetMargin(0);
  strut->SetSpacing(0);
  strut->SetWidthSizing(kSizingFixed);
  strut->SetWidth(kBuilderDefaultWidth);
  return strut;
}

TKxCustomPanel* AddControlWith(const std::function<TKxCustomPanel*(TWinControl* container)>& create) {
  TKxCustomPanel* control = nullptr;
  {
    TPushedLayout pushed;
    TKxCustomPanel* owner = RequireCurrent()->GetOwnerControl();
    if (!owner) RaiseKxError(kBuilderNoLayout);
    TWinControl* container = owner->GetClientContainer();
    // The callback may itself use the builder and change the current layout; the pushed scope
    // undoes that.
    control = create(container);
    control->SetParent(container);
  }
  // Runs after the pop, so the control joins the layout that was current on entry, whatever the
  // callback made current.
  RequireCurrent()->AddItem(control);
  return control;
}

TKxCustomPanel* AddCaptionedControlWith(const std::function<TKxCustomPanel*(TWinControl* container)>& create,
                                        std::string_view caption, uint8_t kind) {
  TPushedLayout pushed;
  // An empty caption or a kind above ckHint gives the bare control, with no container or hint.
  const bool captioned = !caption.empty() && kind <= ckHint;
  TKxLayout* row = nullptr;
  TKxCustomPanel* box = nullptr;
  if (captioned) {
    switch (kind) {
      case ckLeft:
        row = NewSubLayout(lmRow, 0, -1);
        // The label is added before the control because GetCaptionLabel looks for it as the first
        // item.
        AddLabel(caption, "", tsVertAlignCenter | tsHorizAlignRight | tsWordWrap);
        break;
      case ckAbove: {
        row = NewSubLayout(lmColumn, 0, 4);
        TKxImagePanel* label = AddLabel(caption, "", tsVertAlignCenter | tsHorizAlignLeft);
        label->SetHeightSizing(kSizingContent);
        break;
      }
      // The box's inner column layout is left current, so the control added below lands inside the
      // box. The push at the top restores the caller's layout at the end.
      case ckGroupBox: box = AddGroupBox(caption, gbColumn); break;
      case ckLightGroupBox: box = AddGroupBox(caption, gbColumn | gbLight); break;
      default: break;
    }
  }
  TKxCustomPanel* control = AddControlWith(create);
  control->SetLayoutWidth(kBuilderDefaultWidth);
  // The container copies the control's sizing as it is now. For example, a control with fixed
  // height and shared width gives a row with content height and shared width.
  const uint8_t w = FixedAsContent(control->WidthSizing()), h = FixedAsContent(control->HeightSizing());
  if (row) {
    row->SetWidthSizing(w);
    row->SetHeightSizing(h);
  } else if (box) {
    box->SetWidthSizing(w);
    box->SetHeightSizing(h);
  }
  if (captioned && kind == ckHint) {
    control->SetHint(caption);
    control->SetShowHint(true);
  }
  return control;
}

TKxImagePanel* AddLabel(std::string_view text, std::string_view imageAddr, TTextStyle textStyle) {
  auto* label = AddControl<TKxImagePanel>();
  label->Text().SetTextStyle(textStyle);
  label->Text().SetText(text);
  label->Image().SetStyle(isStretch | isProportional);
  label->Image().SetImageAddr(imageAddr);
  label->SetLayoutWidth(100);
  label->SetOptions(label->Options() | kpoNoFrame | kpoFullRepaintOnResize);
  // A label shows the background it stands on (a colour set later is its own): a white box on a grey or
  // yellow panel reads as a disabled edit.
  label->SetParentColor(true);
  return label;
}

// Meant for controls captioned with ckLeft or ckAbove, whose layout starts with the label.
// Otherwise the first item is whatever stands first in the control's layout: an image panel there
// is returned as the label, anything else throws. No control, no layout or an empty layout gives
// null.
TKxImagePanel* GetCaptionLabel(TKxCustomPanel* control) {
  TKxLayout* layout = control ? control->Layout() : nullptr;
  if (!layout || layout->GetCount() == 0) return nullptr;
  TKxCustomPanel* first = layout->GetItem(0).Panel;
  if (!first || !first->InheritsFrom(TKxImagePanel::StaticClass())) throw EInvalidCast(std::string(kInvalidCastText));
  return static_cast<TKxImagePanel*>(first);
}

TKxGroupBox* AddGroupBox(std::string_view caption, uint8_t flags) {
  // Pushed before the box's layout becomes current, so the caller can fill the box and then call
  // PopLayout to return outside. That pop is the caller's duty.
  if (flags & gbKeepPushed) PushLayout();
  auto* box = AddControl<TKxGroupBox>();
  box->Caption().SetText(caption);
  const bool light = flags & gbLight;
  box->SetLightLook(light);
  // gbColumn wins when both flags are given. With neither, the box gets no layout here and the
  // current layout stays the outer one.
  const uint8_t mode = (flags & gbColumn) ? lmColumn : (flags & gbRow) ? lmRow : lmNone;
  if (mode != lmNone) NewLayout(box, mode, light ? 0 : 5, -1);
  return box;
}

TKxEdit* AddEdit(std::string_view caption, uint8_t captionKind) {
  return AddCaptionedControl<TKxEdit>(caption, captionKind);
}

TKxData* AddDataEdit(std::string_view imageAddr, std::string_view caption, uint8_t captionKind,
                     platform::TNotifyEvent onClick) {
  auto* edit = AddCaptionedControl<TKxData>(caption, captionKind);
  // Either an image or a handler is enough to show the button. The handler is tested here, before
  // it is moved from.
  if (!imageAddr.empty() || onClick) {
    edit->SetButtonShown(true);
    if (TKxButton* button = edit->GetButton()) button->Image().SetImageAddr(imageAddr);
    edit->OnButtonClick = std::move(onClick);
  }
  return edit;
}

TKxComboBox* AddComboBox(std::string_view caption, uint8_t captionKind, TKxPanelNotify onChange) {
  auto* combo = AddCaptionedControl<TKxComboBox>(caption, captionKind);
  combo->OnChange = std::move(onChange);
  return combo;
}

TKxTree* AddTree(bool flatLook, std::string_view caption, uint8_t captionKind) {
  auto* tree = AddCaptionedControl<TKxTree>(caption, captionKind);
  if (flatLook) tree->SetFlatListLook();
  return tree;
}

TKxSpinEdit* AddSpinEdit(std::string_view caption, uint8_t captionKind) {
  return AddCaptionedControl<TKxSpinEdit>(caption, captionKind);
}

TKxMemo* AddMemo(bool editable, std::string_view caption, uint8_t captionKind) {
  auto* memo = AddCaptionedControl<TKxMemo>(caption, captionKind);
  if (!editable) memo->SetOptions(memo->Options() | kpoReadOnly);
  // With these two kinds the memo's layout is the caption's own row or column, which must share
  // the height for the memo to grow. Without a caption it would be the caller's layout, which must
  // not be altered.
  if (!caption.empty() && (captionKind == ckLeft || captionKind == ckAbove)) memo->Layout()->SetHeightSizing(kSizingShare);
  return memo;
}

namespace {

template <class T>
T* AddCheckControl(std::string_view caption, TKxPanelNotify onChange) {
  auto* box = AddControl<T>();
  box->Text().SetText(caption);
  // Assigned after the text, so setting the text cannot reach the handler.
  box->OnChange = std::move(onChange);
  return box;
}

}  // namespace

TKxCheckBox* AddCheckBox(std::string_view caption, TKxPanelNotify onChange) {
  auto* box = AddCheckControl<TKxCheckBox>(caption, std::move(onChange));
  box->SetHeightSizing(kSizingContent);
  return box;
}

TKxRadioButton* AddRadioButton(std::string_view caption, TKxPanelNotify onChange) {
  return AddCheckControl<TKxRadioButton>(caption, std::move(onChange));
}

TKxToolBar* AddToolBar(uint8_t orientation, uint8_t buttonSizeKind, int32_t margin) {
  auto* bar = AddControl<TKxToolBar>();
  bar->SetOrientation(orientation);
  bar->SetButtonSizeKind(buttonSizeKind);
  if (margin >= 0 && bar->OwnLayout()) bar->OwnLayout()->SetMargin(margin);
  return bar;
}

TKxSpacer* AddSpacer(uint8_t kind) {
  auto* spacer = AddControl<TKxSpacer>();
  spacer->SetKind(kind);
  return spacer;
}

TKxProgressBar* AddProgressBar(uint8_t orientation, std::string_view caption, uint8_t captionKind) {
  auto* bar = AddCaptionedControl<TKxProgressBar>(caption, captionKind);
  bar->SetOrientation(orientation);
  return bar;
}

// The text is drawn on the button itself, while the caption goes beside, above or around it, or
// into its hint. A preset not listed in the switch leaves the size as created.
TKxButton* AddButton(int preset, std::string_view text, std::string_view imageAddr, platform::TNotifyEvent onClick,
                     std::string_view caption, uint8_t captionKind) {
  auto* button = AddCaptionedControl<TKxButton>(caption, captionKind);
  button->Text().SetText(text);
  button->Image().SetStyle(isStretch | isProportional);
  button->Image().SetImageAddr(imageAddr);
  button->OnClick = std::move(onClick);
  auto fixedSize = [button](int w, int h, uint8_t widthSizing) {
    button->SetHeightSizing(kSizingFixed);
    button->SetWidthSizing(widthSizing);
    button->SetLayoutSize({w, h});  // arranges with the sizing above
  };
  switch (preset) {
    case 1:
      // Width follows the content but not below 75, so a short text still gives a 75 by 23 button.
      button->Constraints().SetMinWidth(75);
      fixedSize(75, 23, kSizingContent);
      break;
    case 2:
    case 3:
      // Preset 2 gives 30 by 30 and preset 3 gives 25 by 25, both flat and in the parent's colour;
      // preset 5 has the smaller size without that look.
      fixedSize(preset == 2 ? 30 : 25, preset == 2 ? 30 : 25, kSizingFixed);
      button->SetFlat(true);
      button->SetParentColor(true);
      break;
    case 5: fixedSize(25, 25, kSizingFixed); break;
    default: break;
  }
  return button;
}

}  // namespace kx
