/*
 * Provides the common base of designed forms, the desktop form, and the plugin that picks an
 * entity class from a form's declaration. The base gives a form its own data source, a refresh
 * action and a timer, and both the action and the timer fetch through the same directory-wide
 * refresh. What is active depends on the session's mode, so the load and mode hooks apply the
 * timer rule again. Closing goes through CloseForm, which guards against repeats and leaves the
 * outcome to the virtual DoClose. A desktop loaded in run mode gets its selections from the plugin
 * after the load, and later refreshes them when it returns from design mode.
 */
#include "designer/design_forms.h"

#include "designer/data_forms.h"

#include <memory>
#include <utility>
#include <vector>

#include "controls/desktop_panel.h"
#include "controls/kx_action.h"
#include "controls/kx_form.h"
#include "controls/notices.h"
#include "foundation/format.h"
#include "foundation/job_manager.h"
#include "objmodel/om_addresses.h"
#include "objmodel/om_entities.h"
#include "objmodel/om_forms.h"
#include "objmodel/signals.h"
#include "platform/ui/application.h"
#include "scenario/cl_data_source.h"
#include "scenario/client_application.h"
#include "scenario/client_session.h"
#include "scenario/data_source.h"
#include "scenario/entity_session.h"
#include "scenario/sc_common.h"

namespace kx {
namespace {

// The declaration of the form a form address names; none.
const TFormDecl* DesignFormDecl(const TOMFormAddr* address) {
  // Null stands for a missing or invalid address as well as for an unknown form, so callers can
  // pass the result of a failed cast and test only the declaration.
  if (!address || !address->IsValid()) return nullptr;
  TOMForm* form = GetOMGlobal().GetFormByAddr(*address);
  return form ? form->GetFormDecl() : nullptr;
}

// Behaviour bit 1: the entity follows its data source's new selections.
constexpr uint8_t kFollowNewSelections = 2;

}  // namespace

// ---- TDesignCustomForm ----

void TDesignCustomForm::DefineProperties(TPropertyBuilder<TDesignCustomForm>& p) {
  // The default 0 means no automatic refresh: ApplyTimerRule runs the timer only for a value above
  // 0.
  p.Integer("AutoUpdateInterval", [](const TDesignCustomForm& e) { return static_cast<int64_t>(e.AutoUpdateInterval()); },
            [](TDesignCustomForm& e, int64_t v) { e.SetAutoUpdateInterval(static_cast<int32_t>(v)); }, 0);
}

// The directory must exist before data sources can be added, so it is set here and not in
// CreateControl. The signal and the action are created with this object as their owner.
TDesignCustomForm::TDesignCustomForm(platform::TComponent* owner) : TCustomFormEntity(owner) {
  SetDirectory(std::make_unique<TDSDirectory>());
  SetBehaviorFlags(GetBehaviorFlags() | kFollowNewSelections);
  closingSignal_ = new TSignal(this);
  refreshAction_ = new TKxAction(this);
  refreshAction_->SetCaption(kRefreshDataCaption);
  refreshAction_->SetImageName(kRefreshDataImage);
  // The shortcut is Ctrl+R.
  refreshAction_->SetShortCut(platform::scCtrl | 'R');
  refreshAction_->OnExecute = [this](TObject* sender) { RefreshDataAction(sender); };
}

TDesignCustomForm::~TDesignCustomForm() = default;

// An entity without a session counts as being in run mode, so design-only behaviour stays off
// until a session says otherwise.
bool TDesignCustomForm::SessionInRunMode() const {
  IEntitySession* session = GetSession();
  return !session || session->IsRunMode();
}

void TDesignCustomForm::CreateControl() {
  TCustomFormEntity::CreateControl();
  // Created only when the form has no source of its own, so a repeated call or a form that brought
  // its source along does not get a second one.
  if (OwnDataSources().empty()) {
    if (TCustomDataSource* dataSource = CreateOwnDataSource(true)) {
      SetDataSource(dataSource);
      if (const TOMTypeAddr* classAddr = GetClassAddr()) {
        std::unique_ptr<TCustomValue> copy = TCustomValue::Clone(classAddr);
        // Clone returns the general value type, so ownership is moved in two steps: release runs
        // only after the cast has succeeded, and otherwise copy still frees the clone.
        if (auto* typed = dynamic_cast<TOMTypeAddr*>(copy.get())) {
          copy.release();
          dataSource->SetClassAddr(std::unique_ptr<TOMTypeAddr>(typed));
        }
      }
      const TFormDecl* decl = DesignFormDecl(GetFormAddr());
      // A form without a declaration is treated as not being a list.
      dataSource->SetIsList(decl && decl->Kind == fkList);
      dataSource->SetDeleteProtect(true);
    }
  }
  UpdateActions();
  // The timer is made once and switched off, so it cannot fire before the rule is applied. While
  // loading, that waits for AfterLoad, since the interval may not have been read yet.
  if (!timer_) {
    timer_ = new platform::TTimer(this);
    timer_->SetEnabled(false);
    timer_->OnTimer = [this](TObject*) { RefreshData(); };
  }
  if (!IsLoading()) ApplyTimerRule();
}

// SetAutoUpdateInterval does not touch the timer during loading, so a stored interval takes effect
// here.
void TDesignCustomForm::AfterLoad() {
  TCustomFormEntity::AfterLoad();
  ApplyTimerRule();
}

// Example: a form on class 12 whose main source has class 7 sets the override to 12; when both are
// 7 it is set to 0, which also clears an override from an earlier call. Both addresses must be
// valid, or the override stays as it is.
void TDesignCustomForm::UpdateHint() {
  TCustomFormEntity::UpdateHint();
  // The main data source works on the form's class where that differs from its own class.
  if (TCustomDataSource* dataSource = GetDataSource())
    if (const TOMTypeAddr* own = dataSource->GetClassAddr(); own && own->IsValid())
      if (const TOMFormAddr* form = GetFormAddr(); form && form->IsValid())
        dataSource->SetTypeOverride(form->IDT != own->IDT ? form->IDT : 0);
  UpdateActions();
  ApplyTimerRule();
}

void TDesignCustomForm::UpdateActions() { refreshAction_->SetVisible(SessionInRunMode()); }

// The one place that starts or stops the timer. The interval is converted to unsigned only after
// the test for a value above 0, so a negative one switches the timer off and does not turn into a
// huge interval.
void TDesignCustomForm::ApplyTimerRule() {
  if (!timer_) return;
  const bool run = SessionInRunMode() && autoUpdateInterval_ > 0;
  if (run) timer_->SetInterval(static_cast<uint32_t>(autoUpdateInterval_));
  timer_->SetEnabled(run);
}

void TDesignCustomForm::SetAutoUpdateInterval(int32_t value) {
  // An unchanged value leaves the running timer alone.
  if (value == autoUpdateInterval_) return;
  autoUpdateInterval_ = value;
  if (!IsLoading()) ApplyTimerRule();
}

// True tells CloseForm that the close is final, so its flag stays set until the object goes.
bool TDesignCustomForm::DoClose() {
  if (TClientApplication* application = ClientApplication()) application->ReleaseLater(this);
  return true;
}

// The flag is set before the signal goes out, because a handler of the signal or DoClose itself
// may lead back here; without it the signal would be sent again. An override of DoClose that
// returns false must leave the object alive, since the flag is written after it returns.
void TDesignCustomForm::CloseForm() {
  if (closing_) return;
  closing_ = true;
  closingSignal_->Emit(nullptr);
  if (!DoClose()) closing_ = false;
}

// Collects the client sources and refreshes them in one call to the group, not one by one. Without
// a session, a group or a directory it returns quietly.
void TDesignCustomForm::FetchDirectory(bool refreshFlags) {
  TClientSession* session = GetClientSession();
  TDSClGroup* group = session ? session->GetDSGroup() : nullptr;
  TDSDirectory* directory = GetDirectory();
  if (!group || !directory) return;
  std::vector<TClDataSource*> list;
  for (int32_t i = 1; i <= directory->GetCount(); ++i)
    if (auto* dataSource = dynamic_cast<TClDataSource*>(directory->GetDataSource(i))) list.push_back(dataSource);
  // Checked before the job is created, so an empty directory does not start one. The job object
  // then lives until the refresh has ended.
  if (list.empty()) return;
  TLongJob job(kFetchSelectionsJobID, kFetchSelectionsJobCaption, 0, 0, 0);
  group->RefreshSelections(list, refreshFlags, refreshFlags);
}

// The flag is set even if there was nothing to fetch: it records that the first fetch was made,
// which the desktop's UpdateHint waits for.
void TDesignCustomForm::FetchSelections() {
  FetchDirectory(false);
  selectionsFetched_ = true;
}

void TDesignCustomForm::RefreshData() { FetchDirectory(true); }

// Only the user's own refresh is confirmed with a notice; the timer calls RefreshData directly and
// stays silent.
void TDesignCustomForm::RefreshDataAction(TObject*) {
  RefreshData();
  ShowInfoNotice(kDataRefreshedNotice, std::string_view());
}

// ---- TDesignDesktop ----

TKxDesktopPanel* NewSessionDesktopPanel(platform::TComponent* owner, TClientSession* session) {
  auto* panel = new TKxDesktopPanel(owner);
  if (session && session->DesktopPanel()) {
    panel->SetParent(session->DesktopPanel());
    // Its layout places forms freely and sizes nothing.
    const TRect area = session->DesktopPanel()->ClientRect();
    // The panel starts with the full client area, and the anchors on all four sides then keep it
    // filled when the parent changes size.
    panel->SetBounds(area.Left, area.Top, area.Width(), area.Height());
    panel->SetAnchors(platform::akLeft | platform::akTop | platform::akRight | platform::akBottom);
  }
  panel->SetOptions(panel->Options() | 0x20 | 0x800000);
  if (session) TKxDesktopPanel::SetDesktopPainter(panel, &session->Painter());
  return panel;
}

TDesignDesktop::TDesignDesktop(platform::TComponent* owner) : TDesignCustomForm(owner) {}

TDesignDesktop::~TDesignDesktop() = default;

void TDesignDesktop::CreateControl() {
  TClientSession* session = GetClientSession();
  if (session) session->SetDesignDesktop(false);
  TDesignCustomForm::CreateControl();
  // The panel is built once; a repeated call goes through the base work and stops here.
  if (panel_) return;
  panel_ = NewSessionDesktopPanel(this, session);
  panel_->SetFrame(fsSolid);
  panel_->SetSides(fsAllSides);
  panel_->SetFrameWidth(0);
  if (TKxImageContainer* icon = panel_->GetIcon()) icon->SetImageAddr(kDesktopHeaderImage);
  panel_->AddActions({RefreshAction()});
  panel_->Show();
  SetControl(panel_);
  // While loading, the caption is left to AfterLoad.
  if (!IsLoading()) UpdateCaption();
}

void TDesignDesktop::DestroyControl() {
  TDesignCustomForm::DestroyControl();
  // panel_ is emptied before the panel is freed, so UpdateCaption or AddFormAction called
  // meanwhile finds null.
  if (TKxDesktopPanel* panel = std::exchange(panel_, nullptr)) panel->Free();
}

void TDesignDesktop::UpdateCaption() {
  const TOMFormAddr* address = GetFormAddr();
  if (!panel_ || !address || !address->IsValid()) return;
  const std::string caption = Format(kDesktopCaptionFmt, {FormName()});
  panel_->SetCaption(caption);
  // The form's own caption too: the window list and the switch list name the desktop by it.
  panel_->GetCaption()->SetText(caption);
}

void TDesignDesktop::AfterLoad() {
  TDesignCustomForm::AfterLoad();
  if (panel_) panel_->Show();
  if (SessionInRunMode()) ShowInfoNotice(FormName(), kDesktopWelcomeCaption);
  UpdateCaption();
}

// Acts only on a step into run mode after the first fetch. Going from run to design and back gives
// one refresh, at the return. It takes the sources of the session's whole group and not just those
// of the desktop's directory, so sources of other forms in the session are refreshed too.
void TDesignDesktop::UpdateHint() {
  TDesignCustomForm::UpdateHint();
  const bool runMode = SessionInRunMode();
  if (SelectionsFetched() && runMode && !wasRunMode_)
    if (TClientSession* session = GetClientSession())
      if (TDSClGroup* group = session->GetDSGroup()) {
        std::vector<TClDataSource*> list;
        for (int32_t i = 1; i <= group->GetCount(); ++i)
          if (auto* dataSource = dynamic_cast<TClDataSource*>(group->GetDataSource(i))) list.push_back(dataSource);
        if (!list.empty()) group->RefreshSelections(list, false, false);
      }
  wasRunMode_ = runMode;
}

// The places are ignored: a desktop has no header buttons or popup menu to fill, so the action
// only joins the panel's list.
void TDesignDesktop::AddFormAction(TKxCustomAction* action, uint32_t) {
  if (panel_ && action) panel_->AddActions({action});
}

// ---- TDesignFormPlugin ----

namespace {

// The plugin builds data forms (type 1) and desktops (type 3).
bool DesignFormTypeServed(const TFormDecl* decl) { return decl && (decl->Type == ftClass || decl->Type == ftDesktop); }

}  // namespace

TCustomFormEntity* TDesignFormPlugin::CreateFormEntity() {
  TFormLoadParams* request = ServedParams();
  const TFormDecl* decl = DesignFormDecl(request ? dynamic_cast<const TOMFormAddr*>(request->Value()) : nullptr);
  // A served declaration also proves that the request is not null, which the uses of
  // request->Owner below rely on.
  if (!DesignFormTypeServed(decl)) return nullptr;
  if (decl->Type == ftDesktop) return new TDesignDesktop(request->Owner);
  // A data form of another view has no entity class here.
  if (decl->Kind == fkObject) return new TDesignObjectForm(request->Owner);
  if (decl->Kind == fkList) return new TDesignListForm(request->Owner);
  return nullptr;
}

// Forms of other types are left before the base class is called, so this plugin does nothing to
// them.
void TDesignFormPlugin::LoadForm() {
  TFormLoadParams* request = ServedParams();
  const TFormDecl* decl = DesignFormDecl(request ? dynamic_cast<const TOMFormAddr*>(request->Value()) : nullptr);
  if (!DesignFormTypeServed(decl)) return;
  TCustomFormPlugin::LoadForm();
  // ResultEntity is read only after the base load. A desktop opened in design mode fetches nothing
  // here, and its flag stays clear.
  TClientSession* session = GetSession();
  if (session && session->RunMode())
    if (auto* desktop = dynamic_cast<TDesignDesktop*>(request->ResultEntity)) desktop->FetchSelections();
}

// The window is returned hidden, and the caller decides when to show it. A request without an
// invoking control or action leaves the placement as it is.
TKxForm* MakeEntityFormWindow(platform::TComponent* owner, platform::TWinControl* parent,
                              const TFormLoadParams* request, std::function<void()> closeQuery) {
  constexpr uint32_t kEntityFormClientOptions = 0x20 | 0x40 | 0x800000;
  auto* form = new TKxForm(owner);
  form->SetVisible(false);
  if (parent) form->SetParent(parent);
  form->SetPlacement(kplAsIs);
  if (request) {
    // The control wins when the request names both. The casts give the two branches one common
    // type.
    TObject* anchor = request->InvokingControl ? static_cast<TObject*>(request->InvokingControl)
                                               : static_cast<TObject*>(request->InvokingAction);
    if (anchor) {
      form->SetPlacementAnchor(anchor);
      form->SetPlacement(kplAnchor);
    }
  }
  form->OnCloseQuery = [closeQuery = std::move(closeQuery)](TObject*, bool& canClose) {
    // Refused before closeQuery runs, so the window stays refused even if that call throws.
    // closeQuery usually leads to the entity's own release, which frees the window with it.
    canClose = false;  // the entity closes itself
    closeQuery();
  };
  // Moving and sizing by the user is the starting state; TDesignForm::UpdateHint later removes it
  // in run mode for forms that may not be resized.
  form->SetOptions(form->Options() | kpoUserMoveSize);
  form->SetFormFlags(form->FormFlags() | kffEscapeCloses);
  form->ClientPanel()->SetOptions(form->ClientPanel()->Options() | kEntityFormClientOptions);
  return form;
}

}  // namespace kx
