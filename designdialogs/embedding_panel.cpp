/*
 * Shows, for an embedding relation, which source feeds each interface attribute of the embedded
 * class, and edits those sources in the object model. The stored address is resolved to the
 * embedding class, its attribute and the embedded class on demand; from it and the relation
 * element comes the one-step path that decides which calculation sockets belong to the connection.
 * LoadValues fills the element list and then runs Rebuild, which makes the path, the rows and the
 * action states in that order, as each step reads the one before. ClearSource and ChooseSource
 * change the model for the selected row and then redraw that row alone.
 */
#include "designdialogs/embedding_panel.h"

#include <array>

#include "construction/meta_constructor.h"
#include "construction/route_scanner.h"
#include "construction/source_scaners.h"
#include "construction/struct_alteration.h"
#include "construction/vsource.h"
#include "controls/combo_box.h"
#include "controls/form_builder.h"
#include "controls/kx_tool_bar.h"
#include "controls/kx_tree.h"
#include "designdialogs/dialog_helpers.h"
#include "designdialogs/route_picker.h"
#include "foundation/errors.h"
#include "objmodel/attrs.h"
#include "objmodel/func_manager.h"
#include "objmodel/meta_routes.h"
#include "objmodel/om_addresses.h"
#include "objmodel/om_entities.h"
#include "objmodel/types.h"
#include "platform/ui/application.h"
#include "platform/ui/form.h"
#include "scenario/entity_addresses.h"
#include "values/kx_image.h"
#include "values/path_atoms.h"

namespace kx {
namespace {

using design_dialogs::Constructor;
using design_dialogs::ItemAddr;

// The index is looked up within the incoming kind and is used with that same kind, so both calls
// must name the same one.
const TClassInfo* InFuncClass(std::string_view name) {
  const TFuncManager& registry = TFuncManager::Instance();
  return registry.GetClass(kFuncKindIncoming, registry.IndexOfClassName(name, kFuncKindIncoming));
}

}  // namespace

TOMEmbedPropPanel::TOMEmbedPropPanel(platform::TComponent* owner) : TKxPropPanelCustom(owner) {
  Caption = std::string(kEmbedPanelCaption);
  ImageAddr = "create_interface";
  choose_ = TKxAction::CreateInCategory(this, "", kChooseSourceCaption, kChooseSourceCaption, "view",
                                        [this](TObject*) { ChooseSource(); });
  clear_ = TKxAction::CreateInCategory(this, "", kClearSourceCaption, kClearSourceCaption, "res>cancel",
                                       [this](TObject*) { ClearSource(); });
  // The builder functions work on a shared current layout. It is remembered here and put back once
  // the controls are made, so that the caller's own building continues where it was.
  TKxLayout* saved = CurrentLayout();
  NewLayout(this, lmColumn, 10, 6);
  // LoadValues fills and selects in this combo itself; the loading_ test keeps those changes from
  // rebuilding the tree before the list is complete.
  element_ = AddComboBox(kEmbedElementCaption, ckLeft, [this](TObject*) {
    if (!loading_) Rebuild();
  });
  NewSubLayout(lmRow, 0, 4);
  tree_ = AddTree(false, "", ckAbove);
  tree_->AddColumn("Атрибут"_cp, "attribute", 200);
  tree_->AddColumn("Источник"_cp, "arrows\\move_left", 200);
  tree_->SetHeaderVisible(true);
  tree_->SetStripedRows(true);
  tree_->DblClickAction = choose_;
  tree_->OnChange = [this](TObject*) { UpdateActions(); };
  TKxToolBar* bar = AddToolBar(kToolBarVertical, 0, 0);
  bar->AddActionButton(choose_);
  bar->AddActionButton(clear_);
  SetCurrentLayout(saved);
  StateControls.push_back(tree_);
}

TOMEmbedPropPanel::~TOMEmbedPropPanel() {
  // The handlers capture this. Clearing them keeps a change raised while the controls are torn
  // down from entering a panel that is already partly destroyed.
  tree_->OnChange = nullptr;
  element_->OnChange = nullptr;
}

// Stores the address and nothing more: the path and the rows go on describing the earlier
// attribute until LoadValues runs.
void TOMEmbedPropPanel::SetAttrAddr(std::unique_ptr<TOMAttrAddr> address) { attr_ = std::move(address); }

// Resolved from the constructor's declaration at each call rather than cached, so the result
// follows the current metadata. Without an address it is null, and the two methods below pass that
// null on to their callers.
TType* TOMEmbedPropPanel::EmbeddingClass() const {
  return attr_ ? RouteTypeOf(Constructor().GetDeclaration(), attr_->IDT) : nullptr;
}
TAttr* TOMEmbedPropPanel::EmbeddingAttr() const { return attr_ ? RouteAttrOf(EmbeddingClass(), attr_->IDA) : nullptr; }
TType* TOMEmbedPropPanel::EmbeddedClass() const {
  TAttr* attr = EmbeddingAttr();
  return attr ? attr->GetValueType() : nullptr;
}

int32_t TOMEmbedPropPanel::ConnectionElement() const {
  if (attr_ && attr_->Elem != 0) return attr_->Elem;
  return static_cast<int32_t>(element_->GetSelectedData());
}

void TOMEmbedPropPanel::LoadValues() {
  loading_ = true;
  // If filling fails, the flag must still be reset before the error passes on; otherwise later
  // choices in the combo would be ignored.
  try {
    element_->Clear();
    // A nonzero element in the address already fixes the connection, so the combo and its caption
    // are shown just for element 0.
    const bool offered = attr_ && attr_->Elem == 0;
    element_->SetVisible(offered);
    if (TKxImagePanel* caption = GetCaptionLabel(element_)) caption->SetVisible(offered);
    TAttr* attr = EmbeddingAttr();
    if (offered && attr) {
      const int32_t multiplicity = Constructor().GetMultiplicity(*attr);
      // Elements are numbered from 1 and the number is stored as the item's data, which
      // ConnectionElement reads back. A multiplicity of 3 gives items with data 1, 2 and 3, and
      // the first is preselected.
      for (int32_t i = 1; i <= multiplicity; ++i) element_->AddItem(attr->GetElementName(i), "", i);
      if (element_->GetCount() > 0) element_->SetItemIndex(0);
    }
  } catch (...) {
    loading_ = false;
    throw;
  }
  loading_ = false;
  Rebuild();
}

// The order matters: Fill finds the sources through path_, and UpdateActions reads the source text
// that Fill has put in the selected row.
void TOMEmbedPropPanel::Rebuild() {
  BuildPath();
  Fill();
  UpdateActions();
}

void TOMEmbedPropPanel::BuildPath() {
  // Dropped first, so that an unresolved attribute leaves no path. ConnectionSockets then returns
  // an empty list and ChooseSource does nothing.
  path_.reset();
  TAttr* attr = EmbeddingAttr();
  if (!attr) return;
  // The path is seen from the embedded side, so its step carries the opposite end of the relation
  // and not the attribute the panel was given.
  const int32_t opposite = Constructor().GetOppositeIDA(*EmbeddingClass(), attr->IDA);
  path_ = std::make_unique<TAtomPath>();
  path_->Add(static_cast<uint32_t>(opposite), static_cast<uint32_t>(ConnectionElement()));
}

void TOMEmbedPropPanel::Fill() {
  tree_->BeginUpdate();
  tree_->ClearSelection();
  tree_->Items().Clear();
  TType* embedded = EmbeddedClass();
  // NextAttr moves the cursor in the loop condition, so the continue statements below still
  // advance. A null embedded class ends the loop at once and leaves the tree empty.
  for (TAttr* attr = nullptr; embedded && embedded->NextAttr(attr);) {
    if (attr->EVisibility != 1) continue;
    TOMAttr* outward = GetOMGlobal().GetAttrByAddr(TOMAttrAddr(embedded->IDT, attr->IDA, 0));
    if (!outward) continue;
    TKxTreeItem* item = TKxTreeItem::CreateWithText(tree_, "", "");
    // The entity is put on the row with kShowBind before ShowSource is called, because ShowSource
    // gets the attribute and element back from the row through ItemAddr.
    ShowEntityOnControl(item, outward, kShowIcon | kShowCaption | kShowBind);
    ShowSource(item);
    if (!attr->IsArray()) continue;
    // The parent row stands for element 0, the array as a whole, and each element gets a child
    // row. With ElementCount 2, the children carry addresses with elements 1 and 2.
    for (int32_t e = 1; e <= attr->ElementCount; ++e) {
      TKxTreeItem* child = TKxTreeItem::CreateWithText(item, "", "");
      const TOMAttrAddr address(embedded->IDT, attr->IDA, e);
      // The caption flag is left out because the text is set from the element's name on the next
      // line.
      ShowEntityOnControl(child, &address, kShowIcon | kShowBind);
      child->SetText(attr->GetElementName(e));
      ShowSource(child);
    }
  }
  tree_->ExpandAll();
  tree_->EndUpdate();
  tree_->EnsureSelection();
}

std::vector<TSocket*> TOMEmbedPropPanel::ConnectionSockets(const TOMAttrAddr& item) const {
  std::vector<TSocket*> found;
  TMetaConstructor& constructor = Constructor();
  TType* embedding = EmbeddingClass();
  TType* owner = RouteTypeOf(constructor.GetDeclaration(), item.IDT);
  TAttr* attr = RouteAttrOf(owner, item.IDA);
  if (!embedding || !attr || !path_) return found;
  for (TSocket* socket = nullptr; attr->NextSocket(socket, 1);) {
    // For an array attribute the element must match exactly: the row for element 2 takes sockets
    // with Elem 2, and the parent row takes those with Elem 0. For a plain attribute with item
    // element 0 the socket's element is not compared.
    if ((attr->IsArray() || item.Elem != 0) && socket->Elem != item.Elem) continue;
    if (attr->Sockets().GetFlags(socket->IDS) != 0 || socket->FuncKind != 2) continue;
    if (constructor.IsEmbeddingSocket(*embedding, *owner, *path_, socket->IDS, attr->IDA)) found.push_back(socket);
  }
  return found;
}

void TOMEmbedPropPanel::ShowSource(TKxCustomTreeItem* item) {
  auto* row = dynamic_cast<TKxTreeItem*>(item);
  const TOMAttrAddr* address = ItemAddr(item);
  if (!row || !address) return;
  TKxItemValue& column = row->GetItemValue(1);
  // The column is emptied first, so each early return below leaves the row without a source.
  // UpdateActions relies on this text to decide whether there is something to clear.
  column.Text().SetText("");
  column.Image(0).SetImage(nullptr);
  // If several sockets match, the first one supplies the text and icon shown, while RemoveSources
  // acts on all of them.
  const std::vector<TSocket*> sockets = ConnectionSockets(*address);
  if (sockets.empty()) return;
  TMetaConstructor& constructor = Constructor();
  TAttr* endAttr = nullptr;
  TType* endType = nullptr;
  TAttr* owner = RouteAttrOf(RouteTypeOf(constructor.GetDeclaration(), address->IDT), address->IDA);
  TSocket* end = sockets.front()->GetS
                     ? constructor.Alteration().GetSourceEnd(address->IDT, sockets.front(), &endAttr, &endType, owner)
                     : nullptr;
  if (!end || !endAttr || !endType) return;
  // The end of the source chain is turned into an attribute address, so icon and caption come from
  // the same entity helpers as other model objects.
  const TOMAttrAddr source(endType->IDT, endAttr->IDA, end->Elem);
  column.Image(0).SetImage(GetEntityIcon(&source));
  column.Text().SetText(GetEntityCaption(&source));
}

// Both callers run this inside InOutwardUpdate. They must, since a refusal can be raised after
// earlier sockets of the same item have been deleted.
void TOMEmbedPropPanel::RemoveSources(const TOMAttrAddr& item) {
  TType* owner = RouteTypeOf(Constructor().GetDeclaration(), item.IDT);
  TAttr* attr = RouteAttrOf(owner, item.IDA);
  TOMAttr* outward = GetOMGlobal().GetAttrByAddr(TOMAttrAddr(item.IDT, item.IDA, 0));
  if (!attr || !outward) return;
  // The loop walks a finished list of sockets and not the attribute's own collection, so deleting
  // entities does not disturb the iteration.
  for (TSocket* socket : ConnectionSockets(item)) {
    // A socket in any state other than srsBase stops the operation with an error instead of being
    // skipped.
    if (attr->Sockets().GetState(socket->IDS) != srsBase) RaiseKxError(kInheritedSourceRefusal);
    if (TOMSocket* entity = outward->GetSocket(socket->IDS)) entity->DeleteEntity();
  }
}

const TOMAttrAddr* TOMEmbedPropPanel::SelectedAddr() const { return ItemAddr(tree_->GetSelectedItem()); }

void TOMEmbedPropPanel::ClearSource() {
  const TOMAttrAddr* selected = SelectedAddr();
  if (!selected) return;
  // The address is copied, so the model update works on its own value and does not depend on the
  // object reached through the row.
  const TOMAttrAddr item(*selected);
  InOutwardUpdate([&] { RemoveSources(item); });
  ShowSource(tree_->GetSelectedItem());
  UpdateActions();
}

void TOMEmbedPropPanel::ChooseSource() {
  const TOMAttrAddr* selected = SelectedAddr();
  if (!selected || !path_) return;
  // Copied for the same reason as in ClearSource; here a modal dialog also runs before the address
  // is last used.
  const TOMAttrAddr item(*selected);
  TMetaConstructor& constructor = Constructor();
  TType* owner = RouteTypeOf(constructor.GetDeclaration(), item.IDT);
  TAttr* attr = RouteAttrOf(owner, item.IDA);
  if (!attr) return;
  // The parameter the source feeds; a plain attribute first gets the standard calculation.
  int32_t param = 1;
  // A relation attribute keeps its calculation and just selects the parameter: 2 when the
  // calculation is TInFunc_Direct, otherwise 0, also when there is none. Other attributes keep
  // parameter 1.
  if (constructor.IsRelationAttr(*attr)) {
    const TFunctional* calc = attr->GetInFunc(2);
    param = calc && calc->ClassName() == "TInFunc_Direct" ? 2 : 0;
  } else {
    const char* standard = attr->IsList() ? "TInFunc_ListOfValues" : "TInFunc_AnySimpleEqualWithoutUnset";
    const TFunctional* calc = attr->GetInFunc(2);
    // A calculation that already has the standard class is left as it is, so choosing another
    // source does not set it again.
    if (!calc || calc->ClassName() != standard)
      InOutwardUpdate([&] { constructor.SetInFunc(item.IDT, item.IDA, 2, InFuncClass(standard)); });
  }
  auto description = TVCustomStdSource::CreateParam<TVSourceRoute>(
      std::make_unique<TElemAddr>(item.IDT, item.IDA, item.Elem), param, 2);

  auto* dialog = new TOMRouteTreeDialog(nullptr);
  // Frees the dialog on every way out, including cancel and exceptions. It is declared after
  // description and is therefore destroyed first, while the description that made its scanner
  // still exists.
  struct TFree {
    TOMRouteTreeDialog* Dialog;
    ~TFree() { Dialog->Free(); }
  } freeDialog{dialog};
  platform::TWinControl* parent = platform::Application ? platform::Application->MainForm() : nullptr;
  // The walk does not stop at the first form, so the outermost one decides: its parent is used, or
  // the form itself if it has none. The main form serves when no form is found.
  for (platform::TControl* c = this; c; c = c->Parent())
    if (auto* form = dynamic_cast<TKxCustomForm*>(c)) parent = form->Parent() ? form->Parent() : form;
  dialog->SetParent(parent);
  if (TKxTextContainer* caption = dialog->GetCaption()) caption->SetText(kPickSourceCaption);
  dialog->SetPlacement(kplAnchor);
  dialog->SetPlacementAnchor(choose_->InvokingControl() ? static_cast<TObject*>(choose_->InvokingControl()) : tree_);
  dialog->RootIDT = item.IDT;
  // The scanner receives a copy of the path, as path_ stays with the panel and is still needed for
  // RemoveSources afterwards.
  dialog->SetScaner(description->CreateScaner(kRouteMain, 0, 2, CloneAtomPath(path_.get())));
  if (dialog->ShowModal() != mrOk || !dialog->SelectedRoute) return;
  description->SetRouteFromTree(kRouteMain, *dialog->SelectedRoute);
  // Removal and the new source share one update. A refusal from RemoveSources therefore comes
  // before Apply, and the item's old source is not left beside the new one.
  InOutwardUpdate([&] {
    RemoveSources(item);
    description->Apply();
  });
  ShowSource(tree_->GetSelectedItem());
  UpdateActions();
}

void TOMEmbedPropPanel::UpdateActions() {
  TKxCustomTreeItem* selected = tree_->GetSelectedItem();
  choose_->SetEnabled(selected != nullptr);
  auto* row = dynamic_cast<TKxTreeItem*>(selected);
  clear_->SetEnabled(row && !row->GetItemValue(1).Text().Text().empty());
}

}  // namespace kx
