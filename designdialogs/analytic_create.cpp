/*
 * Runs the dialog that picks routes through the metadata and turns them into a computed list
 * attribute. Each picker scans the model into a tree, shows it in a route dialog and stores the
 * choice through a setter, which redraws both route texts. The stored source route is walked again
 * whenever it is needed, so the texts, the key scan and Apply all follow the current model. Apply
 * checks everything first, copies plain values out of the model and then creates the attribute and
 * its source in one update.
 */
#include "designdialogs/analytic_create.h"

#include "construction/attr_conditions.h"
#include "construction/decl_props.h"
#include "construction/meta_constructor.h"
#include "construction/route_scanner.h"
#include "construction/source_scaners.h"
#include "construction/virtual_attr.h"
#include "construction/vsource.h"
#include "controls/check_box.h"
#include "controls/data_edit.h"
#include "controls/form_builder.h"
#include "controls/kx_edit.h"
#include "designdialogs/dialog_helpers.h"
#include "foundation/errors.h"
#include "foundation/sys_log.h"
#include "objmodel/attrs.h"
#include "objmodel/func_manager.h"
#include "objmodel/functional.h"
#include "objmodel/meta_addresses.h"
#include "objmodel/meta_routes.h"
#include "objmodel/om_addresses.h"
#include "objmodel/om_entities.h"
#include "objmodel/types.h"
#include "designdialogs/route_picker.h"
#include "platform/ui/application.h"
#include "platform/ui/form.h"
#include "values/physics.h"

namespace kx {
namespace {

using design_dialogs::Constructor;

// Result kinds of the scans: always, single, atom (168) and always, list element, atom (152).
constexpr uint8_t kSingleAtomMask = 168;
// The masks differ in one part: 168 is 128 + 32 + 8 and 152 is 128 + 16 + 8, so 32 selects single
// values and 16 list elements.
constexpr uint8_t kListElementAtomMask = 152;
// The list the analytic makes: one value, an external list, nested, simple.
constexpr uint8_t kAnalyticPhysic = Phys_Make(0, 2, vmInside, vcSimple);
// The source feeds the calculation's first parameter.
constexpr int32_t kAnalyticParam = 1;
constexpr int kAnalyticDialogWidth = 460;

int32_t OutFuncIndex(std::string_view className) {
  return TFuncManager::Instance().IndexOfClassName(className, kFuncKindOutgoing);
}

// The set holds one function, found by class name among the outgoing ones, so each scan is tied to
// a single way of reading.
std::unique_ptr<TOutFuncSet> OutFuncs(std::string_view className) {
  auto set = std::make_unique<TOutFuncSet>();
  set->Mode = ofmList;
  set->Add(OutFuncIndex(className));
  return set;
}

// The form a picker goes into: the parent of the form holding the control, else that form, else the
// main form.
platform::TWinControl* HostParent(platform::TControl* control) {
  platform::TWinControl* parent = platform::Application ? platform::Application->MainForm() : nullptr;
  // The loop does not stop at the first form, so with nested forms the outermost one decides. For
  // a dialog placed in the main form, the dialog's parent is taken first and then replaced by the
  // main form itself, if that has no parent.
  for (platform::TControl* c = control; c; c = c->Parent())
    if (auto* form = dynamic_cast<TKxCustomForm*>(c)) parent = form->Parent() ? form->Parent() : form;
  return parent;
}

// The route picker over the tree, anchored to the control; after OK the route of the chosen node.
std::unique_ptr<TMetaRoute> PickRoute(platform::TControl* anchor, std::string_view caption, int32_t rootIDT,
                                      std::unique_ptr<TMetaRouteTree> tree) {
  auto* dialog = new TOMRouteTreeDialog(nullptr);
  // Frees the dialog on each way out, including an exception from ShowModal.
  struct TFree {
    TOMRouteTreeDialog* Dialog;
    ~TFree() { Dialog->Free(); }
  } freeDialog{dialog};
  dialog->SetParent(HostParent(anchor));
  if (TKxTextContainer* text = dialog->GetCaption()) text->SetText(caption);
  dialog->SetPlacement(kplAnchor);
  dialog->SetPlacementAnchor(anchor);
  dialog->RootIDT = rootIDT;
  // The scans offer only the functions an analytic reads its source and key through, none of them a
  // plain one the picker would otherwise show alone.
  dialog->ListAllFunctions = true;
  dialog->SetRouteTree(std::move(tree));
  // Cancelling and OK without a chosen node both give null, which the callers take as keeping the
  // present route.
  if (dialog->ShowModal() != mrOk || !dialog->SelectedRoute) return nullptr;
  // The route is built while the dialog still exists: the return value is made before freeDialog's
  // destructor runs.
  return GetRouteOfNode(*dialog->SelectedRoute);
}

}  // namespace

TOMAnalyticCreate::TOMAnalyticCreate(platform::TComponent* owner) : TKxPropDialog(owner) {
  KeepState = true;
  if (TKxTextContainer* text = GetCaption()) text->SetText(kAnalyticCreateCaption);
  if (TKxImageContainer* icon = GetIcon()) icon->SetImageAddr("func_analytic_equal");
  SetButtons(dbOk | dbCancel);
  // NewLayout changes the current layout so that the fields below land in the column; the former
  // one is put back once they are made.
  TKxLayout* saved = CurrentLayout();
  NewLayout(ClientPanel(), lmColumn, 10, 6);
  name_ = AddEdit("Имя"_cp, ckAbove);
  total_ = AddCheckBox(kAnalyticTotalCaption, [this](TObject*) { TotalToggled(); });
  sourceEdit_ = AddDataEdit("view", "Источник"_cp, ckAbove, [this](TObject*) { PickSource(); });
  // Read-only, because the text is only a rendering of the route: it changes through the picker
  // and ShowRoutes, not by typing.
  sourceEdit_->SetOptions(sourceEdit_->Options() | kpoReadOnly);
  keyEdit_ = AddDataEdit("view", "Ключ"_cp, ckAbove, [this](TObject*) { PickKey(); });
  keyEdit_->SetOptions(keyEdit_->Options() | kpoReadOnly);
  SetCurrentLayout(saved);
  AssignActiveControl(name_);
  // Wide enough for a route of two steps with its function.
  SetBounds(0, 0, kAnalyticDialogWidth, Height());
}

TOMAnalyticCreate::~TOMAnalyticCreate() {
  // The handler captures this, and the checkbox can still exist after this body ends. Detaching it
  // keeps a late change from calling TotalToggled on members already destroyed.
  if (total_) total_->OnChange = nullptr;
}

void TOMAnalyticCreate::SetTypeAddr(std::unique_ptr<TOMTypeAddr> address) { owner_ = std::move(address); }

// Looked up by id on each call, so a class deleted while the dialog is open is noticed. Null for
// no address, an unknown class or a deleted one.
TType* TOMAnalyticCreate::OwnerType() const {
  TType* type = owner_ ? Constructor().GetTypes().GetType(owner_->IDT) : nullptr;
  return type && !type->Deleted ? type : nullptr;
}

// Returns the class and the attribute together or neither, so callers may use the attribute after
// checking only the result.
TType* TOMAnalyticCreate::ResolveSource(TAttr** attr) const {
  *attr = nullptr;
  TType* owner = OwnerType();
  if (!owner || !source_) return nullptr;
  TType* reached = ResolveRoute(owner, source_.get(), attr);
  // A route that reaches a class without ending in an attribute counts as unresolved too.
  if (!reached || !*attr) {
    *attr = nullptr;
    return nullptr;
  }
  return reached;
}

void TOMAnalyticCreate::FirstShow() {
  TKxPropDialog::FirstShow();
  // SetTypeAddr does not redraw, so a class or routes given before the first show get their texts
  // here.
  ShowRoutes();
  AdjustHeight();
}

void TOMAnalyticCreate::ShowRoutes() {
  TType* owner = OwnerType();
  sourceEdit_->Text().SetText(owner && source_ ? GetMetaRouteText(owner, source_.get()) : std::string());
  TAttr* attr = nullptr;
  TType* reached = ResolveSource(&attr);
  // The key text is relative to the class the source reaches, so it goes blank when the source no
  // longer resolves, even if a key is stored.
  keyEdit_->Text().SetText(reached && key_ ? GetMetaRouteText(reached, key_.get()) : std::string());
}

void TOMAnalyticCreate::SetSourceRoute(std::unique_ptr<TMetaRoute> route) {
  source_ = std::move(route);
  // The old key starts from the class the old source reached, so it cannot be kept for a new
  // source.
  key_.reset();
  ShowRoutes();
}

void TOMAnalyticCreate::SetKeyRoute(std::unique_ptr<TMetaRoute> route) {
  key_ = std::move(route);
  ShowRoutes();
}

void TOMAnalyticCreate::TotalToggled() {
  // The checkbox changes what BuildSourceTree offers, so a source chosen under the other setting
  // might not be among its routes.
  source_.reset();
  key_.reset();
  ShowRoutes();
}

std::unique_ptr<TMetaRouteTree> TOMAnalyticCreate::BuildSourceTree() const {
  TType* owner = OwnerType();
  const bool total = total_->Checked();
  // Runs one scan: single values when lists is false, list elements when true. The two differ in
  // target type, result kind, function and leaf condition.
  auto scan = [&](bool lists) {
    auto scaner = std::make_unique<TRouteScaner>(&Constructor());
    scaner->StartIDT = owner ? owner->IDT : 0;
    // A totalization narrows the target to numbers only for single values; for list elements it
    // changes the function instead.
    scaner->TargetIDT = !lists && total ? kIdtNumericRoot : kIdtAtomic;
    scaner->ResultKindMask = lists ? kListElementAtomMask : kSingleAtomMask;
    scaner->SetOutFuncs(OutFuncs(lists ? (total ? "TOutFunc_AdditiveAnalytic" : "TOutFunc_ListEqual")
                                       : "TOutFunc_AtomEqualContext"));
    scaner->AllowCollections = true;
    scaner->OnlyContextCapable = true;
    scaner->AllowParamFuncs = !lists;
    scaner->StartInWholeArray = false;
    scaner->NoChildTypes = false;
    // Equal maximum and minimum depth leave only routes of exactly two steps.
    scaner->MaxDepth = kAnalyticSourceDepth;
    scaner->SetMinDepth(kAnalyticSourceDepth);
    scaner->AddCondition(kScanDescentAttr, std::make_unique<TOMC_AttrIsList>(), TCndList::opAnd, false);
    // The last argument negates the condition, so attributes with ids 1 to 4 are kept out of the
    // leaves; the list condition above is passed with false and applies as it stands.
    if (!lists) scaner->AddCondition(kScanLeafAttr, std::make_unique<TOMC_AttrIDA>(1, 2, 3, 4), TCndList::opAnd, true);
    return scaner->Run();
  };
  std::unique_ptr<TMetaRouteTree> tree = scan(false);
  std::unique_ptr<TMetaRouteTree> lists = scan(true);
  // Either scan may come back empty-handed: one missing tree gives the other, two missing give
  // null.
  if (!tree) return lists;
  if (lists) tree->Merge(*lists);
  return tree;
}

std::unique_ptr<TMetaRouteTree> TOMAnalyticCreate::BuildKeyTree() const {
  TAttr* sourceAttr = nullptr;
  TType* reached = ResolveSource(&sourceAttr);
  if (!reached) return nullptr;
  auto scaner = std::make_unique<TRouteScaner>(&Constructor());
  scaner->StartIDT = reached->IDT;
  scaner->TargetIDT = kIdtAtomic;
  scaner->ResultKindMask = kSingleAtomMask;
  scaner->SetOutFuncs(OutFuncs("TOutFunc_AtomEqual"));
  // A key is a direct attribute of the reached class, so the depth is exactly one step.
  scaner->MaxDepth = 1;
  scaner->SetMinDepth(1);
  scaner->NoChildTypes = true;
  scaner->AllowCollections = false;
  scaner->OnlyContextCapable = false;
  scaner->AllowParamFuncs = false;
  scaner->StartInWholeArray = false;
  scaner->AddCondition(kScanLeafAttr, std::make_unique<TOMC_AttrIDA>(1, 2, 3, 4), TCndList::opAnd, true);
  // Negated like the condition above; it compares both the class and the attribute id, so only the
  // source's own attribute is excluded.
  scaner->AddCondition(kScanLeafAttr,
                       std::make_unique<TOMC_AttrIsEqual>(std::make_unique<TAttrAddr>(reached->IDT, sourceAttr->IDA)),
                       TCndList::opAnd, true);
  return scaner->Run();
}

void TOMAnalyticCreate::PickSource() {
  TType* owner = OwnerType();
  if (!owner) return;
  std::unique_ptr<TMetaRoute> route = PickRoute(sourceEdit_, kAnalyticSourceCaption, owner->IDT, BuildSourceTree());
  // Choosing the same source again still clears the key, as SetSourceRoute does not compare
  // routes.
  if (route) SetSourceRoute(std::move(route));
}

void TOMAnalyticCreate::PickKey() {
  if (!source_) RaiseKxError(kAnalyticSourceFirst);
  TAttr* sourceAttr = nullptr;
  TType* reached = ResolveSource(&sourceAttr);
  if (!reached) RaiseKxError(kAnalyticSourceLost);
  // A list source supplies its own key type in Apply, so there is nothing to pick.
  if (sourceAttr->IsList()) {
    TSysLog::WriteTo(kAnalyticLogChannel, kAnalyticNoKeyNeeded);
    return;
  }
  std::unique_ptr<TMetaRoute> route = PickRoute(keyEdit_, kAnalyticKeyCaption, reached->IDT, BuildKeyTree());
  if (route) SetKeyRoute(std::move(route));
}

void TOMAnalyticCreate::Apply() {
  TKxPropDialog::Apply();
  if (!source_) RaiseKxError(kAnalyticSourceFirst);
  // Checked before the source, because ResolveSource also returns null without an owner and the
  // error would then blame the source.
  TType* owner = OwnerType();
  if (!owner) RaiseKxError("Алгоритмическая ошибка: класс атрибута не задан"_cp);
  TAttr* sourceAttr = nullptr;
  TType* reached = ResolveSource(&sourceAttr);
  if (!reached || !sourceAttr->GetValueType()) RaiseKxError(kAnalyticSourceLost);
  const bool single = !sourceAttr->IsList();
  TAttr* keyAttr = nullptr;
  if (single) {
    if (!key_) RaiseKxError(kAnalyticKeyFirst);
    // The key route is walked from the class the source reaches, not from the owner class.
    if (!ResolveRoute(reached, key_.get(), &keyAttr) || !keyAttr || !keyAttr->GetValueType())
      RaiseKxError(kAnalyticSourceLost);
  }
  // What the new list takes, read before the update opens.
  const int32_t valueIDT = sourceAttr->GetValueType()->IDT;
  const int16_t exactness = sourceAttr->Exactness;
  int32_t keyIDT = 0;
  uint8_t keyComplex = vcSimple;
  if (single) {
    // A single source takes its key type from the key attribute: a key attribute that is an
    // interval gives vcInterval, any other vcSimple.
    keyIDT = keyAttr->GetValueType()->IDT;
    keyComplex = keyAttr->IsInterval() ? vcInterval : vcSimple;
  } else {
    // A list source passes on its own key; without a key type the id stays 0, and the new
    // attribute gets no key type below.
    keyIDT = sourceAttr->KeyType ? sourceAttr->KeyType->IDT : 0;
    keyComplex = sourceAttr->KeyComplex;
  }
  const int32_t ownerIDT = owner->IDT;
  const bool total = total_->Checked();
  const std::string name = name_->Text().Text();
  InOutwardUpdate([&] {
    // Found again by id inside the update instead of carrying over the pointer read during the
    // checks.
    TType* valueType = Constructor().GetTypes().GetType(valueIDT);
    if (!valueType) RaiseKxError(kAnalyticSourceLost);
    std::unique_ptr<TVAttr> attr = TVAttr::CreateNewAttr(&Constructor(), false, exactness, *valueType, kAnalyticPhysic,
                                                         name, std::make_unique<TTypeAddr>(ownerIDT));
    TAttrProps& props = *attr->Props;
    props.SetKeyType(keyIDT ? std::make_unique<TTypeAddr>(keyIDT) : nullptr);
    props.KeyComplex = keyComplex;
    props.SetFuncIndex(kCalcFunc, TFuncManager::Instance().IndexOfClassName(
                                      total ? "TInFunc_AdditiveAnalytic" : "TInFunc_ListOfValues", kFuncKindIncoming));
    // The attribute is applied before the source is made, because its id, needed for the source's
    // address, is read from the applied attribute.
    attr->Apply();
    const int32_t ida = attr->AttrAddr ? attr->AttrAddr->IDA : 0;
    auto source = TVCustomStdSource::CreateParam<TVSourceRoute>(std::make_unique<TElemAddr>(ownerIDT, ida, 0),
                                                                kAnalyticParam, kCalcFunc);
    // Clones are handed over so that the dialog keeps its own routes and Apply can be tried again
    // after a refusal.
    source->SetRoute(kRouteMain, TMetaRoute::Clone(source_.get()));
    if (single) source->SetRoute(kRouteNearParam, TMetaRoute::Clone(key_.get()));
    source->SetActivity(0);
    source->Apply();
    // Set as the last step, so an error in an earlier one leaves the previous value in place.
    created_ = std::make_unique<TOMAttrAddr>(ownerIDT, ida, 0);
  });
}

}  // namespace kx
