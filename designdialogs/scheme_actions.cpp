/*
 * Carries out the user's commands on a class scheme: placing, creating, deleting, relating,
 * saving, loading and following references. A command first tests the selection in CanExecute;
 * Execute then looks its data up again, usually runs a dialog, and hands the outcome to the
 * manager, which puts new elements into the root's tree. Elements that were placed are passed to
 * AddToShow so the caller can show them. Root, store, selection and anchor arrive in the
 * parameters, while the current declaration, the client session, the place analysis and the action
 * registry are shared by the whole process. The static Place, Save and Load routines are the
 * common last steps that several commands call with different inputs.
 */
#include "designdialogs/scheme_actions.h"

#include <memory>
#include <utility>
#include <vector>

#include "controls/file_open_dialog.h"
#include "controls/kx_form.h"
#include "controls/message_box.h"
#include "designdialogs/attr_dialogs.h"
#include "designdialogs/class_dialogs.h"
#include "designdialogs/om_pickers.h"
#include "foundation/errors.h"
#include "foundation/file_services.h"
#include "foundation/index_list.h"
#include "objmodel/attrs.h"
#include "objmodel/declaration.h"
#include "objmodel/form_decl.h"
#include "objmodel/meta_constructor.h"
#include "objmodel/om_addresses.h"
#include "objmodel/om_entities.h"
#include "objmodel/om_forms.h"
#include "objmodel/types.h"
#include "platform/ui/application.h"
#include "reports/report_item.h"
#include "reports/report_page.h"
#include "scenario/client_application.h"
#include "scenario/client_session.h"
#include "scenario/entity_addresses.h"
#include "scenario/form_plugin.h"
#include "scenario/main_form.h"
#include "scenario/sc_common.h"
#include "scenario/sc_selection.h"
#include "scenario/transport.h"  // completes the application's connection type

namespace kx {

namespace {

// Where the object-model dialogs go: the client application's desktop, else the main window.
platform::TWinControl* SchemeDialogsParent() {
  // The result is null when there is neither a desktop nor a platform application, so callers must
  // not dereference it.
  TClientApplication* app = ClientApplication();
  if (app && app->GetDesktop()) return app->GetDesktop();
  return platform::Application ? platform::Application->MainForm() : nullptr;
}

// A dialog made without owner in the dialogs' parent, freed when the call ends (also on failure).
template <class T>
struct TSchemeDialog {
  T* Dialog = new T(nullptr);
  TSchemeDialog() { Dialog->SetParent(SchemeDialogsParent()); }
  ~TSchemeDialog() { Dialog->Free(); }
  // Copying is forbidden because two holders would free the same dialog.
  TSchemeDialog(const TSchemeDialog&) = delete;
  TSchemeDialog& operator=(const TSchemeDialog&) = delete;
};

// Null when there is no client application, and also when its session is of another class. Callers
// treat null as a normal case: the dialog position falls back to (0, 0), and a form is not loaded.
TClientSession* SchemeClientSession() {
  TClientApplication* app = ClientApplication();
  return app ? dynamic_cast<TClientSession*>(app->GetClientSession()) : nullptr;
}

// Raises instead of returning null, so callers can chain Types() without a check. A successful
// return also proves that the meta constructor exists, which later code here relies on.
TDeclaration& SchemeDeclaration() {
  TOMMetaConstructor* constructor = GetMetaConstructor();
  TDeclaration* declaration = constructor ? constructor->CurrentDeclaration() : nullptr;
  if (!declaration) RaiseBadListIndex();
  return *declaration;
}

bool IsOneOfKind(TKxschActionParams& params, uint8_t kind) {
  if (params.SelectionCount() != 1) return false;
  const TKxSchemeElementCustom* first = params.FirstSelected();
  // A count of one does not prove that the element can be found, hence the null test before its
  // kind is read.
  return first && first->GetKind() == kind;
}

bool IsOneClass(TKxschActionParams& params) { return IsOneOfKind(params, skClass); }

// Nothing selected, or one element that is not a scheme reference.
bool IsPlaceForFreeElement(TKxschActionParams& params) {
  if (params.SelectionCount() == 0) return true;
  if (params.SelectionCount() != 1) return false;
  const TKxSchemeElementCustom* first = params.FirstSelected();
  return first && first->GetKind() != skSchemeRef;
}

// Only the element's entity is examined here. Whether the IDT still names a live type is a
// separate question, answered by SchemeClassType or by the caller's own lookup.
int32_t ClassIDTOf(const TKxSchemeElementCustom& element) {
  const auto* entity = dynamic_cast<const TKxSchemeEntityClass*>(element.Entity.get());
  if (!entity) RaiseKxError("Алгоритмическая ошибка: элемент схемы не является классом"_cp);
  return entity->IDT;
}

// The selected class element, its type looked up (the lookup's error passes on).
TKxSchemeElementCustom& SelectedClass(TKxschActionParams& params, TType*& type) {
  // Execute does not call CanExecute again, so a selection that no longer gives an element is
  // stopped here. The out parameter is set before the return, and its type is never null or
  // deleted.
  TKxSchemeElementCustom* element = params.FirstSelected();
  if (!element) RaiseBadListIndex();
  type = &SchemeClassType(*element);
  return *element;
}

// The attribute addresses the constructor form of the designer's current selection places already.
std::vector<std::unique_ptr<TOMAddr>> PlacedInConstructorForm() {
  const TSchemePlaceAnalysis& analysis = SchemePlaceAnalysis();
  // The analysis may not be installed, and calling an empty std::function throws, so it is tested
  // first. Without a session the analysis still runs, but with a null entity.
  if (!analysis) return {};
  TClientSession* session = SchemeClientSession();
  return analysis(session ? session->Selection().GetPrimary() : nullptr);
}

// Runs the entity-placing dialog over the class, leaving out what the constructor form places; its top
// left corner at the designer selection's point. The chosen attribute addresses, in order.
std::vector<TOMAttrAddr> ChooseAttributes(int32_t IDT) {
  // The excluded list holds plain pointers to addresses owned by this vector, and the dialog is
  // given a pointer to that list. Both are declared before the dialog holder so that they are
  // destroyed after it; moving them below it would leave the dialog with dangling pointers while
  // it is being freed.
  const std::vector<std::unique_ptr<TOMAddr>> placed = PlacedInConstructorForm();
  TOMAddrList excluded;
  for (const std::unique_ptr<TOMAddr>& address : placed) excluded.push_back(address.get());
  std::vector<TOMAttrAddr> chosen;
  TSchemeDialog<TOMPlaceEntityDialog> call;
  call.Dialog->SetClassAddr(std::make_unique<TOMTypeAddr>(IDT));
  call.Dialog->SetClassMode(true);
  call.Dialog->SetExcludedAddrs(&excluded);
  TPoint at{0, 0};
  // ScreenPoint is in screen coordinates, while the dialog sits in the desktop and needs client
  // ones. If the desktop's client area starts at screen point (100, 80), a selection at (300, 200)
  // puts the corner at (200, 120). Without a desktop the point is used unconverted.
  if (TClientSession* session = SchemeClientSession()) at = session->Selection().ScreenPoint;
  if (TClientApplication* app = ClientApplication())
    if (platform::TWinControl* desktop = app->GetDesktop()) at = desktop->ScreenToClient(at);
  call.Dialog->SetBounds(at.X, at.Y, call.Dialog->Width(), call.Dialog->Height());
  call.Dialog->SetPlacement(kplCurrent);
  if (!call.Dialog->Execute()) return chosen;
  // Addresses that are not attribute addresses are dropped. The rest are rebuilt as values from
  // their three numbers, so the result holds no pointer into a dialog that is freed on return.
  for (const std::unique_ptr<TOMAddr>& address : call.Dialog->GetSelectedAddrs())
    if (const auto* attr = dynamic_cast<const TOMAttrAddr*>(address.get()))
      chosen.emplace_back(attr->IDT, attr->IDA, attr->Elem);
  return chosen;
}

// The class-creation dialog for a descendant of the ancestor; the new class's IDT, 0 when cancelled.
int32_t CreateClassBelow(int32_t ancestorIDT) {
  TSchemeDialog<TOMClassCreateDialog> call;
  call.Dialog->Kind = ckHeir;
  call.Dialog->SetParentAddr(std::make_unique<TOMTypeAddr>(ancestorIDT));
  // An accepted dialog that reports no created class counts as cancelled. Callers use the result
  // directly as a condition, so 0 must never stand for a real class.
  if (!call.Dialog->Execute() || !call.Dialog->CreatedAddr()) return 0;
  return call.Dialog->CreatedAddr()->IDT;
}

// The new element becomes a child of the first selected one; with an empty selection there is no
// parent to name and null is passed. Ownership of the element moves to the manager, and only an
// element that was really placed is listed.
void PlaceUnderFirstSelected(TKxschActionParams& params, std::unique_ptr<TKxSchemeElementCustom> element) {
  TKxSchemeElementCustom* placed = params.Manager->PlaceElement(*params.Root, std::move(element), params.FirstSelected());
  if (placed) params.AddToShow(*placed);
}

// Removes repeated separators too, but never the last character: "/data//" becomes "/data", while
// "/" stays "/" instead of turning into an empty folder.
std::string WithoutTrailingSeparator(std::string folder) {
  while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
  return folder;
}

}  // namespace

// ---- shared ----

TSchemePlaceAnalysis& SchemePlaceAnalysis() {
  // Being local to the function, the object is constructed on the first call, so code that
  // installs an analysis during start-up cannot reach it too early. It is returned by reference
  // because installing and removing are assignments through this function.
  static TSchemePlaceAnalysis analysis;
  return analysis;
}

// Opening demands an existing file, while saving accepts a new name and asks before overwriting an
// old one, so the two options are always opposite. Only the starting folder is read from the
// store; changing it is left to the caller.
bool ChooseSchemeFile(TKxschemeStore& store, bool save, std::string& path) {
  TFileDialogOptions options;
  options.Filter = std::string(kSchemeFileFilter);
  options.Save = save;
  options.FileMustExist = !save;
  options.OverwritePrompt = save;
  options.InitialFolder = store.GetFolder();
  return ExecuteFileDialog(options, path);
}

// Both kinds of slash are refused whatever the platform, the colon rules out drives, and a zero
// character would cut the name short in calls that take C strings. So "plan.kxs" and "plan" pass,
// while "a/plan.kxs", ".." and "C:plan" do not.
bool IsBareSchemeName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name)
    if (c == '/' || c == '\\' || c == ':' || c == '\0') return false;
  return true;
}

void RequireBareSchemeName(std::string_view name) {
  if (!IsBareSchemeName(name)) RaiseKxError(std::string(kSchemeNameNotBare) + std::string(name));
}

TType& SchemeClassType(const TKxSchemeElementCustom& classElement) {
  TType* type = SchemeDeclaration().Types().GetType(ClassIDTOf(classElement));
  // The lookup can yield a type that is marked deleted, so such a type is treated exactly like a
  // missing one.
  if (!type || type->Deleted) RaiseBadListIndex();
  return *type;
}

// ---- 1 Place class ----

bool TKxschActionPutClass::CanExecute(TKxschActionParams& params) {
  // The root is tested because PlaceClass dereferences it.
  return params.Root != nullptr && params.SelectionCount() == 0;
}

void TKxschActionPutClass::Execute(TKxschActionParams& params) {
  TSchemeDialog<TKxTypeHierarchySelectDialog> call;
  call.Dialog->SetPlacement(kplScreenCenter);
  if (!call.Dialog->Execute()) return;
  std::unique_ptr<TOMTypeAddr> chosen = call.Dialog->GetSelectedTypeAddr();
  if (chosen) PlaceClass(params, chosen->IDT);
}

// The parent passed is always null, not the first selected element. This matters when an offspring
// is made: its ancestor's box is selected at that moment, and the new class must not be nested in
// it.
TKxSchemeElementCustom* TKxschActionPutClass::PlaceClass(TKxschActionParams& params, int32_t IDT) {
  TKxSchemeElementCustom* placed =
      params.Manager->PlaceElement(*params.Root, params.Manager->NewClassElement(IDT), nullptr);
  if (placed) params.AddToShow(*placed);
  return placed;
}

// ---- 2 Save, 4 Save as ----

void TKxschActionSaveCustom::SaveScheme(TKxschActionParams& params, const std::string& fileName) {
  // Splits the given name in two: "/data/plan" makes "/data" the store's folder and "plan.kxs" the
  // root's name. A bare name has no folder part and leaves the store's folder alone. The root's
  // name has to be set before the write, because WriteTo receives only the store and the keeper.
  const std::string folder = ExtractFilePath(fileName);
  std::string name = ExtractFileName(fileName);
  if (!folder.empty()) params.Store->SetFolder(WithoutTrailingSeparator(folder));
  // An empty name stays empty, so that the writer refuses it.
  if (!name.empty() && ExtractFileExt(name).empty()) name += "." + std::string(kSchemeFileExt);
  params.Root->Name = name;
  std::unique_ptr<TCustomIndexKeeper> keeper = params.Store->NewKeeper();
  params.Root->WriteTo(*params.Store, *keeper);
}

// The name is tested before SaveScheme sees it, since SaveScheme would take a folder part as the
// user's choice and redirect the store. An empty name is let through and fails in the writer.
void TKxschActionSave::Execute(TKxschActionParams& params) {
  // The root's name never carries a folder: only the save dialog sets one.
  if (!params.Root->Name.empty()) RequireBareSchemeName(params.Root->Name);
  SaveScheme(params, params.Root->Name);
}

bool TKxschActionSaveAs::CanExecute(TKxschActionParams& params) {
  return params.Root != nullptr && !params.Root->Name.empty();
}

void TKxschActionSaveAs::Execute(TKxschActionParams& params) {
  std::string path;
  if (!ChooseSchemeFile(*params.Store, true, path)) return;
  // The path goes in without the bare-name test: here the folder part comes from the user's own
  // choice in the dialog and is meant to move the store.
  SaveScheme(params, path);
}

// ---- 3 Open ----

void TKxschActionOpen::Execute(TKxschActionParams& params) {
  std::string path;
  if (!ChooseSchemeFile(*params.Store, false, path)) return;
  LoadSchemeFile(params, path);
  // The folder follows the user's choice once the scheme is read: a failed open leaves it too.
  const std::string folder = ExtractFilePath(path);
  if (!folder.empty()) params.Store->SetFolder(WithoutTrailingSeparator(folder));
}

// Shared with the command that follows a reference: that one passes a bare name, the open dialog a
// chosen path. The file is loaded into a keeper before the root is touched, and the changed flag
// is set only after reading has succeeded, since a throw skips it.
void TKxschActionOpen::LoadSchemeFile(TKxschActionParams& params, const std::string& fileName) {
  std::unique_ptr<TCustomIndexKeeper> keeper = params.Store->Load(fileName);
  params.Root->ReadFrom(*params.Store, *keeper);
  params.SetChanged();
}

// ---- 5 Class properties ----

bool TKxschActionClassPropperties::CanExecute(TKxschActionParams& params) { return IsOneClass(params); }

void TKxschActionClassPropperties::Execute(TKxschActionParams& params) {
  TType* type = nullptr;
  // Called for its check and for the type it looks up; the returned element is not needed. A class
  // that is gone therefore raises before the dialog is created.
  SelectedClass(params, type);
  TSchemeDialog<TOMClassPropsDialog> call;
  call.Dialog->SetTypeAddr(std::make_unique<TOMTypeAddr>(type->IDT));
  if (params.Anchor) {
    call.Dialog->SetPlacement(kplAnchor);
    call.Dialog->SetPlacementAnchor(params.Anchor);
  }
  call.Dialog->ShowModal();
}

// ---- 6 Constructor form ----

bool TKxschActionClassConstructorForm::CanExecute(TKxschActionParams& params) { return IsOneClass(params); }

void TKxschActionClassConstructorForm::Execute(TKxschActionParams& params) {
  TType* type = nullptr;
  SelectedClass(params, type);
  // There are four ways out: no form raises an error, a form already open is only activated, a
  // missing client session ends the command silently, and otherwise the session loads the form.
  // Activation is tried before loading so that the same form is not requested twice.
  TOMForm* form = FindFirstClassForm(TOMTypeAddr(type->IDT), ftConstruct, 0);
  if (!form) RaiseKxError(kSchemeNoConstructorForm);
  const TOMFormAddr& address = form->GetAddr();
  if (ActivateOpenForm(address)) return;
  TClientSession* session = SchemeClientSession();
  if (!session) return;
  TFormLoadParams request;
  // The address is a reference obtained from the form, so the request gets a clone of its own.
  request.SetValue(address.Clone());
  // A selected box is an item drawn on the page, no control of its own: the page invokes the form, so
  // the form opens at the schemes dialog, in front of it.
  request.InvokingControl = dynamic_cast<platform::TControl*>(params.Anchor);
  if (!request.InvokingControl)
    if (auto* item = dynamic_cast<TKxReportItem*>(params.Anchor)) request.InvokingControl = item->GetPage();
  session->LoadForm(request);
}

// ---- 7 Place attribute ----

bool TKxschActionPutAttr::CanExecute(TKxschActionParams& params) { return IsOneClass(params); }

void TKxschActionPutAttr::Execute(TKxschActionParams& params) {
  TType* type = nullptr;
  SelectedClass(params, type);
  const int32_t IDT = type->IDT;
  // Only the IDA of each chosen address is used; the class number comes from the selected box, and
  // the address's own IDT and Elem are ignored.
  for (const TOMAttrAddr& address : ChooseAttributes(IDT)) PlaceAttribute(params, IDT, address.IDA);
}

// Also the last step of creating an attribute. The parent is read from the selection on each call,
// so several attributes chosen at once all land in the same box as long as the selection stays
// put.
TKxSchemeElementCustom* TKxschActionPutAttr::PlaceAttribute(TKxschActionParams& params, int32_t IDT, int32_t IDA) {
  TKxSchemeElementCustom* placed =
      params.Manager->PlaceElement(*params.Root, params.Manager->NewAttrElement(IDT, IDA), params.FirstSelected());
  if (placed) params.AddToShow(*placed);
  return placed;
}

// ---- 8 Place text ----

bool TKxschActionPutText::CanExecute(TKxschActionParams& params) { return IsPlaceForFreeElement(params); }

void TKxschActionPutText::Execute(TKxschActionParams& params) {
  PlaceUnderFirstSelected(params, params.Manager->NewTextElement());
}

// ---- 9 Delete ----

void TKxschActionDeleteSelection::Execute(TKxschActionParams& params) {
  const int32_t total = params.TotalCount();
  // A single element is deleted without asking. For more, the placeholder is replaced by the
  // number, so a total of 5 asks "Удалить 5 элементов схемы?"; a text without the placeholder
  // would be shown unchanged.
  if (total > 1) {
    std::string question(kSchemeDeleteQuestion);
    const size_t at = question.find("%d");
    if (at != std::string::npos) question.replace(at, 2, std::to_string(total));
    if (!ShowQuestion(kSchemeDeleteCaption, question, params.Anchor)) return;
  }
  // The ids first: deleting an element may take later selected ones with it.
  std::vector<std::string> ids;
  // Positions in the selection start at 1, so the loop includes the count itself.
  for (int32_t i = 1; i <= params.SelectionCount(); ++i) ids.push_back(params.Selection->Get(i));
  // Each id is resolved again just before its deletion. If a box and an attribute inside it are
  // both selected, deleting the box removes the attribute, whose id then finds nothing and is
  // passed over. The root is skipped even when it is selected.
  for (const std::string& id : ids)
    if (TKxSchemeElementCustom* element = params.Root->FindById(id); element && element != params.Root)
      params.Manager->DeleteElement(*params.Root, element);
  params.SetChanged();
}

// ---- 10 Attribute properties ----

bool TKxschActionAttrPropperties::CanExecute(TKxschActionParams& params) { return IsOneOfKind(params, skAttr); }

void TKxschActionAttrPropperties::Execute(TKxschActionParams& params) {
  TKxSchemeElementCustom* element = params.FirstSelected();
  // The element holds an attribute entity, so the helper for selected classes cannot be used, and
  // the same checks on the class are made here by hand. A null element and an entity of another
  // kind end in the same error.
  const auto* entity = element ? dynamic_cast<const TKxSchemeEntityAttr*>(element->Entity.get()) : nullptr;
  if (!entity) RaiseBadListIndex();
  // The model's lookup of the class first: a class that is gone opens nothing.
  TType* type = SchemeDeclaration().Types().GetType(entity->IDT);
  if (!type || type->Deleted) RaiseBadListIndex();
  // No TSchemeDialog here: the holder would free the dialog at the end of this call, while this
  // one stays open after it. An anchor that is not a control is passed as null.
  OpenAttrPropDialog(TOMAttrAddr(entity->IDT, entity->IDA, 0), nullptr, SchemeDialogsParent(),
                     dynamic_cast<platform::TControl*>(params.Anchor));
}

// ---- 11 Place scheme reference ----

bool TKxschActionPutSchemeRef::CanExecute(TKxschActionParams& params) { return IsPlaceForFreeElement(params); }

void TKxschActionPutSchemeRef::Execute(TKxschActionParams& params) {
  std::string path;
  if (!ChooseSchemeFile(*params.Store, false, path)) return;
  // The folder part is dropped because following a reference loads its target by bare name from
  // the store's folder and refuses anything else.
  std::string target = ExtractFileName(path);
  if (target.size() > static_cast<size_t>(kSchemeIdLength)) target.resize(static_cast<size_t>(kSchemeIdLength));
  PlaceUnderFirstSelected(params, params.Manager->NewSchemeRefElement(target));
}

// ---- 12 Go to scheme ----

bool TKxschActionSchemeRefGo::CanExecute(TKxschActionParams& params) { return IsOneOfKind(params, skSchemeRef); }

void TKxschActionSchemeRefGo::Execute(TKxschActionParams& params) {
  TKxSchemeElementCustom* element = params.FirstSelected();
  const auto* entity = element ? dynamic_cast<const TKxSchemeEntitySchemeRef*>(element->Entity.get()) : nullptr;
  if (!entity) RaiseBadListIndex();
  // Copied, not referenced: loading replaces the root's contents, and the entity that holds the
  // target belongs to the scheme being left.
  const std::string target = entity->Target;
  // A stored target names a file of the store's folder, nothing outside it.
  RequireBareSchemeName(target);
  if (!params.Root->Name.empty()) RequireBareSchemeName(params.Root->Name);
  // The current scheme is saved first because loading overwrites it in the same root. If the save
  // throws, as it does for a scheme without a name, the load is never reached and the user stays
  // where they were.
  SaveScheme(params, params.Root->Name);
  TKxschActionOpen::LoadSchemeFile(params, target);
  params.SetChanged();
}

// ---- 13 Make class, 14 Make offspring ----

void TKxschActionMakeClass::Execute(TKxschActionParams& params) {
  // The ancestor is found before the dialog opens, so a declaration without a standard class root
  // raises at once. A cancelled dialog gives 0, and nothing is placed.
  TType* standard = SchemeDeclaration().Types().GetStandardClassRoot();
  if (!standard) RaiseBadListIndex();
  if (const int32_t made = CreateClassBelow(standard->IDT)) TKxschActionPutClass::PlaceClass(params, made);
}

bool TKxschActionMakeClassOffspring::CanExecute(TKxschActionParams& params) { return IsOneClass(params); }

void TKxschActionMakeClassOffspring::Execute(TKxschActionParams& params) {
  TType* type = nullptr;
  SelectedClass(params, type);
  // The selected class serves only as the ancestor in the model; its box is not made the parent of
  // the new one.
  if (const int32_t made = CreateClassBelow(type->IDT)) TKxschActionPutClass::PlaceClass(params, made);
}

// ---- 15 Make attribute ----

bool TKxschActionMakeAttr::CanExecute(TKxschActionParams& params) { return IsOneClass(params); }

void TKxschActionMakeAttr::Execute(TKxschActionParams& params) {
  TType* type = nullptr;
  SelectedClass(params, type);
  const int32_t IDT = type->IDT;
  TSchemeDialog<TOMAttrCreateDialog> call;
  call.Dialog->SetTypeAddr(std::make_unique<TOMTypeAddr>(IDT));
  call.Dialog->SetPlacement(kplScreenCenter);
  if (!call.Dialog->Execute() || !call.Dialog->CreatedAddr()) return;
  // The dialog has already created the attribute in the class; this step only adds its element to
  // the scheme, inside the selected class box.
  TKxschActionPutAttr::PlaceAttribute(params, IDT, call.Dialog->CreatedAddr()->IDA);
}

// ---- 16 Place relation ----

bool TKxschActionPutRelation::CanExecute(TKxschActionParams& params) {
  if (params.SelectionCount() != 2) return false;
  // Only the first element has to be a class, because its attributes are the ones offered; the
  // kind of the second is not tested.
  const TKxSchemeElementCustom* first = params.FirstSelected();
  return first && first->GetKind() == skClass;
}

void TKxschActionPutRelation::Execute(TKxschActionParams& params) {
  TType* type = nullptr;
  TKxSchemeElementCustom& from = SelectedClass(params, type);
  const int32_t IDT = type->IDT;
  // Unlike plain attribute placing, the address's Elem is passed on here, as the relation points
  // are built from it. One pair of points is made for each chosen attribute.
  for (const TOMAttrAddr& address : ChooseAttributes(IDT))
    PlaceRelation(params, &from, address.Elem, address.IDA, IDT, params.SecondSelected());
}

void TKxschActionPutRelation::PlaceRelation(TKxschActionParams& params, TKxSchemeElementCustom* from,
                                            int32_t element, int32_t IDA, int32_t IDT, TKxSchemeElementCustom* to) {
  TType* type = SchemeDeclaration().Types().GetType(IDT);
  TAttr* attr = type ? type->GetAttr(IDA) : nullptr;
  // An attribute without a type is refused as well, because the swap below reads the number of
  // that type.
  if (!attr || !attr->AType) RaiseBadListIndex();
  // Dereferenced without a test because SchemeDeclaration above would already have raised if there
  // were no constructor.
  TOMMetaConstructor& constructor = *GetMetaConstructor();
  // Rewrites a backward attribute as the same relation seen from its other end. Say attribute 5 of
  // class 10 is backward, has type 20 and opposite 7, and runs from box A to box B: it becomes
  // attribute 7 of class 20, from B to A. The opposite must be fetched before IDT and IDA are
  // overwritten, since it is looked up by the old pair.
  if (constructor.IsBackwardAttr(*attr)) {
    std::swap(from, to);
    const int32_t opposite = constructor.GetOppositeIDAByIDT(IDT, IDA);
    IDT = attr->AType->IDT;
    IDA = opposite;
  }
  TKxschemeManager::TRelationPoints points = params.Manager->NewRelationPoints(IDT, IDA, element);
  TKxSchemeElementCustom* begin =
      params.Manager->PlaceElement(*params.Root, std::move(points.Begin), from ? from : params.Root);
  TKxSchemeElementCustom* end = params.Manager->PlaceElement(*params.Root, std::move(points.End), to ? to : params.Root);
  params.AddToShow(*begin);
  params.AddToShow(*end);
}

// ---- 17 Show all class relations ----

bool TKxschActionShowAllClassRelation::CanExecute(TKxschActionParams& params) { return IsOneClass(params); }

// Works from the far side: it walks the attributes of the other classes, keeps relations whose
// type is the selected class, and finds the matching attribute on the selected class. That partner
// decides whether the relation is already shown, and it is what gets placed.
void TKxschActionShowAllClassRelation::Execute(TKxschActionParams& params) {
  TType* classType = nullptr;
  TKxSchemeElementCustom& selected = SelectedClass(params, classType);
  TOMMetaConstructor& constructor = *GetMetaConstructor();
  TTypes& types = SchemeDeclaration().Types();
  // Both lists are collected before anything is placed, so elements added in the loop are not
  // visited by it.
  const std::vector<TKxSchemeElementCustom*> others = params.Root->CollectChildren(SchemeKindBit(skClass), {&selected});
  // Both kinds of point are needed, because PlaceRelation puts either the begin or the end point
  // into this box, depending on the attribute's direction.
  const std::vector<TKxSchemeElementCustom*> points =
      selected.CollectChildren(SchemeKindBit(skRelationPoint1) | SchemeKindBit(skRelationPoint2), {});
  // Which attributes of the class the points show, looked up once.
  std::vector<const TAttr*> shown;
  for (const TKxSchemeElementCustom* point : points)
    if (const auto* entity = dynamic_cast<const TKxSchemeEntityRelationPoint*>(point->Entity.get()))
      if (const TAttr* attr = entity->GetAttr()) shown.push_back(attr);
  const int32_t T = classType->IDT;
  for (TKxSchemeElementCustom* other : others) {
    TType* otherType = types.GetType(ClassIDTOf(*other));
    // Another box whose class is gone ends the whole command with an error; it is not passed over.
    if (!otherType || otherType->Deleted) RaiseBadListIndex();
    // A second box of the selected class itself gets no relations, so links of a class to itself
    // are not laid out here.
    if (otherType->IDT == T) continue;
    // The walk starts from null, and NextAttr moves the pointer through its reference argument
    // until it returns false.
    for (TAttr* attr = nullptr; otherType->NextAttr(attr);) {
      if (!constructor.IsRelationAttr(*attr)) continue;
      if (otherType->Attrs().GetState(attr->IDA) != amrsBase) continue;
      // The type must be exactly the selected class; an attribute typed by one of its ancestors
      // does not count.
      if (!attr->AType || attr->AType->IDT != T) continue;
      const int32_t partnerIDA = constructor.GetOppositeIDAByIDT(otherType->IDT, attr->IDA);
      // A partner number of 0 means there is no opposite attribute. Both halves of the relation
      // must be in the amrsBase state of their own class, otherwise the pair is left out.
      TAttr* partner = partnerIDA ? classType->GetAttr(partnerIDA) : nullptr;
      if (!partner || classType->Attrs().GetState(partnerIDA) != amrsBase) continue;
      bool already = false;
      // Attributes are compared by object, not by number, so this relies on the points and the
      // class giving the same TAttr. Relations placed in this run are not added to the list: two
      // boxes of one other class each receive their own pair.
      for (const TAttr* a : shown) already = already || a == partner;
      if (already) continue;
      // Described from the selected class's side; if the partner is a backward attribute,
      // PlaceRelation swaps the ends itself.
      TKxschActionPutRelation::PlaceRelation(params, &selected, 0, partnerIDA, T, other);
    }
  }
}

// ---- the registry ----

void RegisterSchemeActions() {
  TKxschemeManager::ClearActions();
  // The rows are registered from top to bottom, so their order is the menu order. A new action
  // belongs at the place where it should appear, and the numbered list in the header has to be
  // kept in step.
  const std::pair<const TClassInfo*, std::string_view> actions[] = {
      {&TKxschActionPutClass::StaticClass(), "Разместить класс"_cp},
      {&TKxschActionSave::StaticClass(), "Сохранить"_cp},
      {&TKxschActionOpen::StaticClass(), "Загрузить"_cp},
      {&TKxschActionSaveAs::StaticClass(), "Сохранить как"_cp},
      {&TKxschActionClassPropperties::StaticClass(), "Свойства класса"_cp},
      {&TKxschActionClassConstructorForm::StaticClass(), "Конструкторская форма"_cp},
      {&TKxschActionPutAttr::StaticClass(), "Разместить атрибут"_cp},
      {&TKxschActionPutText::StaticClass(), "Разместить текст"_cp},
      {&TKxschActionDeleteSelection::StaticClass(), "Удалить"_cp},
      {&TKxschActionAttrPropperties::StaticClass(), "Свойства атрибута"_cp},
      {&TKxschActionPutSchemeRef::StaticClass(), "Разместить ссылку на схему"_cp},
      {&TKxschActionSchemeRefGo::StaticClass(), "Перейти"_cp},
      {&TKxschActionMakeClass::StaticClass(), "Создать класс"_cp},
      {&TKxschActionMakeClassOffspring::StaticClass(), "Создать наследника"_cp},
      {&TKxschActionMakeAttr::StaticClass(), "Создать атрибут"_cp},
      {&TKxschActionPutRelation::StaticClass(), "Разместить отношение"_cp},
      {&TKxschActionShowAllClassRelation::StaticClass(), "Выложить все отношения класса"_cp},
  };
  for (const auto& [cls, caption] : actions) TKxschemeManager::RegisterAction(*cls, caption);
}

}  // namespace kx
