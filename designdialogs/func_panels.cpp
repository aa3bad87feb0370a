/*
 * Edits how an attribute gets and passes on its values: the incoming function of each kind with
 * the sources of its parameters, the outgoing connections, and the order of all connections. The
 * panels keep only an attribute address and look the model objects up again when needed, so a
 * panel needs its address, and a function panel also its FuncKind, before LoadValues. In the
 * function panel a new choice in the combo stays pending, and the tree then shows parameters
 * without sources. ApplyPending writes it to the model, either on apply or just before a source is
 * added or edited.
 */
#include "designdialogs/func_panels.h"

#include "construction/meta_constructor.h"
#include "construction/source_scaners.h"
#include "construction/virtual_attr.h"
#include "construction/decl_props.h"
#include "construction/vsource.h"
#include "controls/combo_box.h"
#include "controls/form_builder.h"
#include "controls/group_box.h"
#include "controls/image_panel.h"
#include "controls/kx_edit.h"
#include "controls/kx_memo.h"
#include "controls/kx_menu.h"
#include "controls/kx_tool_bar.h"
#include "controls/kx_tree.h"
#include "controls/message_box.h"
#include "controls/tab_control.h"
#include "designdialogs/model_lookup.h"
#include "designdialogs/value_source_dialogs.h"
#include "foundation/conversion.h"
#include "foundation/errors.h"
#include "foundation/format.h"
#include "foundation/string_tools.h"
#include "objmodel/attrs.h"
#include "objmodel/func_decl.h"
#include "objmodel/func_manager.h"
#include "objmodel/func_point.h"
#include "objmodel/meta_addresses.h"
#include "objmodel/om_addresses.h"
#include "objmodel/om_entities.h"
#include "objmodel/types.h"
#include "platform/color.h"
#include "platform/ui/application.h"
#include "platform/ui/form.h"
#include "scenario/entity_addresses.h"

namespace kx {
namespace {

// Numbers of zero or below are turned away before the lookup; a missing attribute also gives null,
// so callers test one result for both cases.
TSocket* SocketOf(const TOMSocketAddr& address) {
  TAttr* attr = DesignAttrOf(address.IDT, address.IDA);
  return attr && address.IDS > 0 ? attr->Sockets().GetSocket(address.IDS) : nullptr;
}

// The walk does not stop at the first form, so the outermost one decides. For a panel in form A
// nested in form B the result is B's parent, or B itself when it has none. Without a form on the
// way up, the main form is used.
platform::TWinControl* HostParent(platform::TControl* control) {
  platform::TWinControl* parent = platform::Application ? platform::Application->MainForm() : nullptr;
  for (platform::TControl* c = control; c; c = c->Parent())
    if (auto* form = dynamic_cast<TKxCustomForm*>(c)) parent = form->Parent() ? form->Parent() : form;
  return parent;
}

std::unique_ptr<TOMAttrAddr> CopyAttrAddr(const TOMAttrAddr& address) {
  return std::make_unique<TOMAttrAddr>(address.IDT, address.IDA, address.Elem);
}

// The socket caption on one line, at most 100 characters.
std::string SocketCaption(const TOMSocketAddr& address) {
  std::string text = GetEntityCaption(&address);
  // Line breaks are joined before shortening, so the limit counts the text as shown: "a\r\nb"
  // becomes "a b", three characters instead of four.
  for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at))
    text.replace(at, 2, " ");
  return AbbreviateText(text, kSocketCaptionMax, 2);
}

}  // namespace

// ---- TOMInFuncPropPanel ----

TOMInFuncPropPanel::TOMInFuncPropPanel(platform::TComponent* owner) : TKxPropPanelCustom(owner) {
  Caption = std::string(kInFuncPanelCaption);
  ImageAddr = "function";
  struct TSpec {
    std::string_view Caption, Image;
    std::function<void()> Run;
  };
  // The rows must stand in the order of the TFuncAction values, because actions_ is filled by
  // position here and read by enumerator elsewhere. A row out of place would attach a caption to
  // the wrong command.
  const TSpec specs[faCount] = {
      {kAddRouteSource, "move_left::::new", [this] { AddSource(faAddRoute); }},
      {kAddConstant, "const::::new", [this] { AddSource(faAddConstant); }},
      {kAddReference, "ref16::::new", [this] { AddSource(faAddReference); }},
      {kAddGrouping, "create_grouping::::new", [this] { AddSource(faAddGrouping); }},
      {kSetReverse, "arrows\\move_right", [this] { SetReverse(true); }},
      {kClearReverse, "arrows\\move_right::::res>cancel", [this] { SetReverse(false); }},
      {kSourceProperties, "view", [this] { SourceProperties(); }},
      {kDeleteSource, "res>cancel", [this] { DeleteSource(); }},
  };
  for (int i = 0; i < faCount; ++i) {
    // Copied out because specs dies with the constructor while the action keeps its handler.
    auto run = specs[i].Run;
    actions_[i] = TKxAction::CreateInCategory(this, "", specs[i].Caption, specs[i].Caption, specs[i].Image,
                                              [run](TObject*) { run(); });
  }

  TKxLayout* saved = CurrentLayout();
  NewLayout(this, lmColumn, 10, 6);
  AddGroupBox("Функция"_cp, gbColumn | gbKeepPushed);
  // The loading_ test keeps a selection made by LoadValues from counting as a user's change and
  // marking the panel as pending.
  combo_ = AddComboBox("", ckAbove, [this](TObject*) {
    if (!loading_) ComboChanged();
  });
  memo_ = AddMemo(false, "Описание"_cp, ckAbove);
  memo_->Constraints().SetMinHeight(40);
  PopLayout();
  AddGroupBox("Параметры"_cp, gbColumn | gbKeepPushed);
  tree_ = AddTree(false, "", ckAbove);
  PopLayout();
  SetCurrentLayout(saved);

  tree_->DblClickAction = actions_[faProperties];
  tree_->OnChange = [this](TObject*) { UpdateActions(); };
  auto* popup = new TKxPopupMenu(this);
  for (int i = 0; i < faCount; ++i) {
    if (i == faDelete) TKxMenuItem::CreateSeparator(popup);
    TKxMenuItem::CreateForAction(popup, actions_[i]);
  }
  PopupOnRightClick(tree_, popup);
}

// The child controls are destroyed after this body, and an event fired on the way would reach a
// panel that is already half gone.
TOMInFuncPropPanel::~TOMInFuncPropPanel() {
  tree_->OnChange = nullptr;
  tree_->OnMouseUp = nullptr;
  combo_->OnChange = nullptr;
}

// Stores the address and nothing more; combo and tree keep showing the previous attribute until
// LoadValues runs.
void TOMInFuncPropPanel::SetAttrAddr(std::unique_ptr<TOMAttrAddr> address) { attr_ = std::move(address); }

// Resolved on each call with element 0, the attribute as a whole, so no model pointer is held
// across an update that might replace the object.
TOMAttr* TOMInFuncPropPanel::Attr() const {
  return attr_ ? GetOMGlobal().GetAttrByAddr(TOMAttrAddr(attr_->IDT, attr_->IDA, 0)) : nullptr;
}

// Tells whether the function is dictated by the attribute and not open to choice. For example,
// attribute number 2 has a fixed list for the calculation and initialisation kinds but a free one
// for the limit kind. If its declared type is 30, the calculation list stays fixed while the
// initialisation list becomes free.
bool TOMInFuncPropPanel::FixedList() const {
  TOMAttr* outward = Attr();
  TAttr* attr = outward ? outward->Attr : nullptr;
  if (!attr) return false;
  TType* declared = attr->GetValueType();
  const bool superRef = declared && declared->IDT == 30;
  const bool standard = attr->IDA >= 1 && attr->IDA <= 3;
  if (FuncKind == kCalcFunc) return (outward->IsRelationBase() && !attr->IsList()) || standard || superRef;
  if (FuncKind == kInitFunc) return standard && !superRef;
  return false;
}

// The item data is the declaration pointer itself; the "no function" row carries 0, which comes
// back as null.
const TInFuncDecl* TOMInFuncPropPanel::SelectedDecl() const {
  return reinterpret_cast<const TInFuncDecl*>(combo_->GetSelectedData());
}

// A fixed list gets a single row, so there is nothing to choose from. Otherwise the "no function"
// row comes first, followed by the declarations the model offers for this function point.
void TOMInFuncPropPanel::FillCombo() {
  combo_->Clear();
  TOMAttr* outward = Attr();
  if (!outward || !outward->Attr) return;
  if (FixedList()) {
    const auto* calc = dynamic_cast<const TFuncEx*>(outward->Attr->GetInFunc(kCalcFunc));
    const auto* decl = calc ? dynamic_cast<const TInFuncDecl*>(calc->Decl) : nullptr;
    if (decl)
      combo_->AddItem(decl->Caption, decl->Icon, reinterpret_cast<intptr_t>(decl));
    else
      combo_->AddItem(kNoFunction, "", 0);
    return;
  }
  combo_->AddItem(kNoFunction, "", 0);
  std::unique_ptr<TFuncPnt> point = outward->CreateFuncPnt(FuncKind, 0);
  std::unique_ptr<TInFuncDeclList> decls = point ? DesignModel().GetInFuncsFor(*point, FuncKind == kLimitFunc) : nullptr;
  // Declarations are numbered from 1. The rows keep raw pointers after decls is destroyed, so the
  // declarations have to belong to something that lives longer than this list.
  for (int32_t i = 1; decls && i <= decls->GetCount(); ++i) {
    const TInFuncDecl* decl = decls->GetDecl(i);
    combo_->AddItem(decl->Caption, decl->Icon, reinterpret_cast<intptr_t>(decl));
  }
}

// Reads the stored function from the model and drops a pending choice. The tree is built last
// because it depends on both the combo's selection and clean_.
void TOMInFuncPropPanel::LoadValues() {
  clean_ = true;
  loading_ = true;
  try {
    FillCombo();
    TOMAttr* outward = Attr();
    const auto* func = outward && outward->Attr ? dynamic_cast<const TFuncEx*>(outward->Attr->GetInFunc(FuncKind))
                                                : nullptr;
    const auto* decl = func ? dynamic_cast<const TInFuncDecl*>(func->Decl) : nullptr;
    const auto data = reinterpret_cast<intptr_t>(decl);
    combo_->SelectByData(data);
    // A stored function that the model no longer offers gets a row of its own; otherwise the combo
    // would misstate what the attribute uses.
    if (decl && combo_->GetSelectedData() != data) {
      combo_->AddItem(decl->Caption, decl->Icon, data);
      combo_->SelectByData(data);
    }
  } catch (...) {
    // Without this reset, a failed load would leave the combo deaf to later changes by the user.
    loading_ = false;
    throw;
  }
  loading_ = false;
  ShowDescription();
  BuildTree();
  UpdateActions();
  tree_->ExpandAll();
}

void TOMInFuncPropPanel::ShowDescription() {
  const TInFuncDecl* decl = SelectedDecl();
  memo_->Text().SetText(decl ? decl->Description : std::string());
  memo_->SetEnabled(decl != nullptr);
}

// The model is not touched here. With clean_ false the tree lists the parameters of the newly
// chosen function but none of the stored sources, since those belong to the function still in the
// model.
void TOMInFuncPropPanel::ComboChanged() {
  clean_ = false;
  ShowDescription();
  BuildTree();
  UpdateActions();
  tree_->ExpandAll();
}

// Serves new rows and refreshes alike, so the second image is set in both cases: an empty address
// removes the arrow from a row whose reverse option was cleared. The caption is written after the
// entity has been bound, which makes the shortened text the final one.
void TOMInFuncPropPanel::ShowSocketItem(TKxTreeItem* item, TSocket& socket) {
  const TOMSocketAddr address(attr_->IDT, attr_->IDA, socket.IDS);
  ShowEntityOnControl(item, &address, kShowIcon | kShowBind);
  item->SetText(SocketCaption(address));
  item->GetItemValue(0).Image(1).SetImageAddr(socket.HasOption(5) ? "arrows\\move_right" : "");
}

// Rebuilds all rows from the selected declaration. Without a function, an attribute or a function
// point the tree stays empty.
void TOMInFuncPropPanel::BuildTree() {
  tree_->BeginUpdate();
  tree_->ClearSelection();
  tree_->Items().Clear();
  const TInFuncDecl* decl = SelectedDecl();
  tree_->SetEnabled(decl != nullptr);
  TOMAttr* outward = Attr();
  TAttr* attr = outward ? outward->Attr : nullptr;
  // A throwaway instance of the chosen function, needed to ask which parameters are hidden at this
  // point; it is freed when the build ends.
  std::unique_ptr<TFuncEx> made = decl && attr ? TFuncManager::Instance().CreateFunc(kFuncKindIncoming, decl->Index)
                                               : nullptr;
  auto* func = dynamic_cast<TIncomingFunc*>(made.get());
  std::unique_ptr<TFuncPnt> point = func ? outward->CreateFuncPnt(FuncKind, 0) : nullptr;
  if (func && point) {
    auto fill = [&](TObject* parent, int32_t elem) {
      for (int32_t i = 1; i <= decl->Params.GetCount(); ++i) {
        // A hidden parameter is skipped but keeps its number: if parameter 1 is hidden, the first
        // row is parameter 2 and still collects the sockets whose FuncParam is 2.
        if (func->IsParamHidden(*point, i)) continue;
        TInParam& param = decl->Params.GetParam(i);
        TKxTreeItem* item = TKxTreeItem::CreateWithText(parent, "metric", param.Name);
        item->Data = &param;
        if (!clean_) continue;
        for (TSocket* socket = nullptr; attr->NextSocket(socket, 0);) {
          // On an array each element row takes its own sockets. Otherwise elem is 0 and the
          // socket's element is not compared.
          if ((attr->IsArray() || elem != 0) && socket->Elem != elem) continue;
          if (attr->Sockets().GetFlags(socket->IDS) != 0) continue;
          if (socket->FuncParam != i || socket->FuncKind != FuncKind) continue;
          ShowSocketItem(TKxTreeItem::CreateWithText(item, "", ""), *socket);
        }
      }
    };
    if (attr->IsArray()) {
      // Runs from 0 to ElementCount inclusive, so an array of 3 gets four top rows, the first one
      // with an empty name. ItemElement relies on the position of a row being its element number.
      for (int32_t e = 0; e <= attr->ElementCount; ++e)
        fill(TKxTreeItem::CreateWithText(tree_, "attr_store_mode#0", e == 0 ? std::string() : attr->GetElementName(e)),
             e);
    } else {
      fill(tree_, 0);
    }
  }
  tree_->EndUpdate();
}

// The inverse of the numbering in BuildTree: a parameter under the third top row belongs to
// element 2. A parameter at the top level has no parent item and gives 0.
int32_t TOMInFuncPropPanel::ItemElement(TKxCustomTreeItem* paramItem) const {
  TKxCustomTreeItem* parent = paramItem ? paramItem->GetParentItem() : nullptr;
  if (!parent) return 0;
  TKxTreeItemList& top = tree_->Items();
  for (int32_t i = 0; i < top.Count(); ++i)
    if (top.GetItem(i) == parent) return i;
  return 0;
}

// Element rows and source rows carry no TInParam in Data and give null, so sources can be added
// only while a parameter is selected.
TKxTreeItem* TOMInFuncPropPanel::SelectedParamItem() const {
  auto* item = dynamic_cast<TKxTreeItem*>(tree_->GetSelectedItem());
  return item && dynamic_cast<TInParam*>(item->Data) ? item : nullptr;
}

const TOMSocketAddr* TOMInFuncPropPanel::SelectedSocketAddr() const {
  TKxCustomTreeItem* item = tree_->GetSelectedItem();
  return item ? dynamic_cast<const TOMSocketAddr*>(GetControlEntityAddr(item)) : nullptr;
}

TSocket* TOMInFuncPropPanel::SelectedSocket() const {
  const TOMSocketAddr* address = SelectedSocketAddr();
  return address ? SocketOf(*address) : nullptr;
}

// A bit mask of the source kinds the selected parameter accepts. It is 0 when no parameter is
// selected, which hides all four add commands.
uint8_t TOMInFuncPropPanel::SelectedParamKinds() const {
  TKxTreeItem* item = SelectedParamItem();
  const TInFuncDecl* decl = SelectedDecl();
  if (!item || !decl) return 0;
  return DesignModel().GetParamSourceKinds(decl->Index, static_cast<TInParam*>(item->Data)->Index);
}

// Has to run after each change of selection, tree or socket options, since it is what keeps the
// menu in step with them.
void TOMInFuncPropPanel::UpdateActions() {
  const uint8_t kinds = SelectedParamKinds();
  actions_[faAddRoute]->SetVisible(kinds & kSourceRoute);
  actions_[faAddConstant]->SetVisible(kinds & kSourceConstant);
  actions_[faAddReference]->SetVisible(kinds & kSourceReference);
  actions_[faAddGrouping]->SetVisible(kinds & kSourceGrouping);
  TSocket* socket = SelectedSocket();
  const bool reverse = socket && socket->HasOption(5);
  bool canReverse = false;
  // The model is asked only for a socket that is not reversed yet, so at most one of the two
  // reverse commands is visible. The explanation it returns in message is not used.
  if (socket && !reverse) {
    std::string message;
    canReverse = DesignModel().CanSetReverse(attr_->IDT, attr_->IDA, message, socket->IDS);
  }
  actions_[faSetReverse]->SetVisible(canReverse);
  actions_[faClearReverse]->SetVisible(reverse);
  actions_[faProperties]->SetVisible(socket != nullptr);
  actions_[faDelete]->SetVisible(socket != nullptr);
}

// Does nothing when no choice is pending, so callers may call it freely. Choosing "no function"
// writes index 0. The flag is set after the update, so an exception leaves the choice pending for
// another attempt.
void TOMInFuncPropPanel::ApplyPending() {
  if (clean_ || !attr_) return;
  const TInFuncDecl* decl = SelectedDecl();
  InOutwardUpdate([&] {
    TVAttr attr(&DesignModel(), true, std::make_unique<TAttrAddr>(attr_->IDT, attr_->IDA));
    attr.Props->SetFuncIndex(FuncKind, decl ? decl->Index : 0);
    attr.Apply();
  });
  clean_ = true;
}

void TOMInFuncPropPanel::ApplyChanges() { ApplyPending(); }

void TOMInFuncPropPanel::AddSource(TFuncAction action) {
  TKxTreeItem* item = SelectedParamItem();
  if (!item || !attr_) return;
  // The source must attach to the function shown in the combo, so a pending choice goes into the
  // model before the description is made. Cancelling the dialog later does not take this step
  // back.
  ApplyPending();
  const int32_t paramNo = static_cast<TInParam*>(item->Data)->Index;
  auto target = std::make_unique<TElemAddr>(attr_->IDT, attr_->IDA, ItemElement(item));
  std::unique_ptr<TVSourceCustom> description;
  switch (action) {
    case faAddConstant: {
      auto constant = TVCustomStdSource::CreateParam<TVSourceFunc>(std::move(target), paramNo, FuncKind);
      // The function is found by its registered class name, so that name and this string have to
      // stay equal.
      constant->SetFunc(TFuncManager::Instance().IndexOfClassName("TAtomConstSourceFunc", kFuncKindSource));
      description = std::move(constant);
      break;
    }
    case faAddRoute:
      description = TVCustomStdSource::CreateParam<TVSourceRoute>(std::move(target), paramNo, FuncKind);
      break;
    // Reference and grouping are described by target element and function kind alone; no parameter
    // number is passed as it is for the two cases above.
    case faAddReference:
      description = TVSourceCustom::CreateNew<TVSourceDirect>(std::move(target), FuncKind);
      break;
    case faAddGrouping:
      description = TVSourceCustom::CreateNew<TVSourceGrouping>(std::move(target), FuncKind);
      break;
    default:
      return;
  }
  // The dialog opens next to the control that started the command, or next to the tree when the
  // action knows of none.
  TObject* anchor = actions_[action]->InvokingControl() ? static_cast<TObject*>(actions_[action]->InvokingControl())
                                                        : tree_;
  if (!ShowValueSourceDialog(*description, HostParent(this), anchor)) return;
  // The dialog works on a description, so the resulting socket is looked up in the model by its
  // address. If it cannot be found, the tree is rebuilt from the model instead of gaining a row.
  const TSocketAddr* made = description->GetSocketAddr();
  TSocket* socket = made ? DesignAttrOf(made->IDT, made->IDA) ? DesignAttrOf(made->IDT, made->IDA)->Sockets().GetSocket(made->IDS)
                                                        : nullptr
                         : nullptr;
  if (!socket) {
    BuildTree();
    tree_->ExpandAll();
    UpdateActions();
    return;
  }
  // One row is added under the parameter, which spares a rebuild and keeps the other rows as they
  // were. Its parents are expanded before it is selected, so that the new row is in view.
  TKxTreeItem* child = TKxTreeItem::CreateWithText(item, "", "");
  ShowSocketItem(child, *socket);
  for (TKxCustomTreeItem* p = item; p; p = p->GetParentItem()) p->SetExpanded(true);
  tree_->SelectItem(child);
  UpdateActions();
}

void TOMInFuncPropPanel::SourceProperties() {
  const TOMSocketAddr* selected = SelectedSocketAddr();
  TSocket* socket = SelectedSocket();
  TOMAttr* outward = Attr();
  if (!selected || !socket || !outward) return;
  // Only a source defined on this attribute itself can be edited. An inherited one gets a message,
  // and a pending function choice stays untouched because the check precedes ApplyPending.
  if (outward->IsInheritedAttr() || outward->Attr->Sockets().GetState(socket->IDS) != srsBase) {
    ShowInfoBox(kInheritedEditCaption, kInheritedEditText, 0);
    return;
  }
  // Address and kind are copied first, as the row's address and the socket pointer may not survive
  // the update in ApplyPending.
  const TOMSocketAddr address(selected->IDT, selected->IDA, selected->IDS);
  const uint8_t kind = socket->Kind;
  ApplyPending();
  std::unique_ptr<TVSourceCustom> description;
  if (kind == skMain)
    description = TVSourceCustom::CreateOnSocket<TVSourceRoute>(
        std::make_unique<TSocketAddr>(address.IDT, address.IDA, address.IDS));
  else if (kind == skConstant)
    description = TVSourceCustom::CreateOnSocket<TVSourceFunc>(
        std::make_unique<TSocketAddr>(address.IDT, address.IDA, address.IDS));
  // Sockets of other kinds have no properties dialog here, and the command ends quietly.
  if (!description) return;
  if (!ShowValueSourceDialog(*description, HostParent(this), tree_)) return;
  BuildTree();
  tree_->ExpandAll();
  UpdateActions();
}

void TOMInFuncPropPanel::DeleteSource() {
  TKxCustomTreeItem* item = tree_->GetSelectedItem();
  const TOMSocketAddr* selected = SelectedSocketAddr();
  TOMAttr* outward = Attr();
  TSocket* socket = SelectedSocket();
  if (!item || !selected || !outward || !socket) return;
  // Taken by value because the number is needed while the entity behind the selected address is
  // being deleted.
  const int32_t IDS = selected->IDS;
  bool removed = false;
  InOutwardUpdate([&] {
    // Unlike editing, deleting an inherited source is possible, but only after a confirmation. A
    // refusal leaves removed false, and the row stays.
    const bool inherited = outward->IsInheritedAttr() || outward->Attr->Sockets().GetState(IDS) != srsBase;
    if (inherited && !ShowQuestion(kDeleteSourceCaption, kInheritedDeleteText, tree_)) return;
    if (TOMSocket* entity = outward->GetSocket(IDS)) {
      entity->DeleteEntity();
      removed = true;
    }
  });
  // The row goes only after the model has really lost the socket, and outside the update, so the
  // tree never runs ahead of the model.
  if (removed) delete item;
  UpdateActions();
}

void TOMInFuncPropPanel::SetReverse(bool on) {
  const TOMSocketAddr* selected = SelectedSocketAddr();
  if (!selected) return;
  const TOMSocketAddr address(selected->IDT, selected->IDA, selected->IDS);
  InOutwardUpdate([&] {
    if (on)
      DesignModel().SetReverse(address.IDT, address.IDA, address.IDS);
    else
      DesignModel().ClearReverse(address.IDT, address.IDA, address.IDS);
  });
  // Existing rows are redrawn in place, so selection and expansion survive, which a call to
  // BuildTree would not allow.
  RefreshSocketItems();
  UpdateActions();
}

// Parameter and element rows have no socket address and are passed over, and so is a row whose
// socket has left the model.
void TOMInFuncPropPanel::RefreshSocketItems() {
  for (TKxCustomTreeItem* item : tree_->GetAllItems()) {
    const auto* address = dynamic_cast<const TOMSocketAddr*>(GetControlEntityAddr(item));
    auto* row = dynamic_cast<TKxTreeItem*>(item);
    TSocket* socket = address ? SocketOf(*address) : nullptr;
    if (row && socket) ShowSocketItem(row, *socket);
  }
}

// ---- TOMAttrOutSocketsPanel ----

TOMAttrOutSocketsPanel::TOMAttrOutSocketsPanel(platform::TComponent* owner) : TOMAttrOutSocketsPanel(owner, true) {}

TOMAttrOutSocketsPanel::TOMAttrOutSocketsPanel(platform::TComponent* owner, bool withTree) : TKxPropPanelCustom(owner) {
  Caption = std::string(kOutSocketsCaption);
  ImageAddr = "link1";
  // A derived panel that passes false builds its own layout and must set tree_ itself, because
  // LoadValues uses it without a test.
  if (!withTree) return;
  TKxLayout* saved = CurrentLayout();
  NewLayout(this, lmColumn, 10, 6);
  tree_ = AddTree(true, "", ckAbove);
  SetCurrentLayout(saved);
}

TOMAttrOutSocketsPanel::~TOMAttrOutSocketsPanel() = default;

void TOMAttrOutSocketsPanel::SetAttrAddr(std::unique_ptr<TOMAttrAddr> address) { attr_ = std::move(address); }

void TOMAttrOutSocketsPanel::LoadValues() {
  tree_->BeginUpdate();
  tree_->ClearSelection();
  tree_->Items().Clear();
  TAttr* attr = attr_ ? DesignAttrOf(attr_->IDT, attr_->IDA) : nullptr;
  for (TSocket* socket = nullptr; attr && attr->NextSocketInOrder(socket);) {
    // Shows live outgoing sockets only, while the sequence panel lists every socket the same walk
    // returns.
    if (!socket->IsOutgoing() || socket->Deleted) continue;
    std::string text;
    DesignModel().GetSocketText(attr_->IDT, attr_->IDA, text, false, socket->IDS);
    TKxTreeItem* item = TKxTreeItem::CreateWithText(tree_, "", "");
    const TOMSocketAddr address(attr_->IDT, attr_->IDA, socket->IDS);
    ShowEntityOnControl(item, &address, kShowIcon | kShowBind);
    item->SetText(text);
  }
  tree_->EndUpdate();
}

// ---- TOMAttrSequencePanel ----

TOMAttrSequencePanel::TOMAttrSequencePanel(platform::TComponent* owner) : TOMAttrOutSocketsPanel(owner, false) {
  Caption = std::string(kSequenceCaption);
  ImageAddr = "link1";
  setPriority_ = TKxAction::CreateInCategory(this, "", kSetPriority, kSetPriority, "place",
                                             [this](TObject*) { SetPriority(); });
  TKxLayout* saved = CurrentLayout();
  NewLayout(this, lmColumn, 10, 6);
  // The edit and its button share a row nested in the column; PopLayout returns to the column, so
  // the tree and the warning go below them.
  PushLayout();
  NewSubLayout(lmRow, 0, 6);
  priority_ = AddEdit("Приоритет"_cp, ckLeft);
  priority_->SetTextSilently(kPriorityPrompt);
  TKxToolBar* bar = AddToolBar(kToolBarHorizontal, 0, 0);
  bar->AddActionButton(setPriority_);
  PopLayout();
  tree_ = AddTree(true, "", ckAbove);
  TKxImagePanel* warning = AddLabel(kSequenceWarning, "", 0);
  warning->Text().SetTextStyle(warning->Text().TextStyle() | tsMultiline);
  warning->Text().ColorOverride = true;
  warning->Text().OverrideColor = platform::clPurple;
  warning->SetBounds(0, 0, 300, 60);
  SetCurrentLayout(saved);
}

TOMAttrSequencePanel::~TOMAttrSequencePanel() = default;

void TOMAttrSequencePanel::LoadValues() {
  tree_->BeginUpdate();
  tree_->ClearSelection();
  tree_->Items().Clear();
  TAttr* attr = attr_ ? DesignAttrOf(attr_->IDT, attr_->IDA) : nullptr;
  for (TSocket* socket = nullptr; attr && attr->NextSocketInOrder(socket);) {
    std::string text;
    DesignModel().GetSocketText(attr_->IDT, attr_->IDA, text, true, socket->IDS);
    TKxTreeItem* item = TKxTreeItem::CreateWithText(tree_, "", "");
    const TOMSocketAddr address(attr_->IDT, attr_->IDA, socket->IDS);
    ShowEntityOnControl(item, &address, kShowBind);
    // The number is padded to two places, so priorities 5 and 12 line up as " 5:" and "12:".
    item->SetText(Format("%2d:   %s", {static_cast<int32_t>(socket->Priority), text}));
  }
  tree_->EndUpdate();
}

void TOMAttrSequencePanel::SetPriority() {
  TKxCustomTreeItem* item = tree_->GetSelectedItem();
  const auto* selected = item ? dynamic_cast<const TOMSocketAddr*>(GetControlEntityAddr(item)) : nullptr;
  if (!selected) return;
  // Copied because LoadValues clears the tree, and with it the row the selected address belongs
  // to.
  const TOMSocketAddr address(selected->IDT, selected->IDA, selected->IDS);
  const int32_t number = StrToInt(priority_->Text().Text());
  // The priority is one signed byte: a number beyond it would silently become another priority.
  if (number < -128 || number > 127) RaiseKxError(kPriorityOutOfRange);
  DesignModel().Alter([&] {
    if (TSocket* socket = SocketOf(address)) socket->Priority = static_cast<int8_t>(number);
  });
  // The walk follows the sockets' order, so a new priority can move rows; the list is read again
  // instead of changing one caption.
  LoadValues();
}

// ---- the page ----

TFunctionalityPanels FillFunctionalityTabs(TKxTabControl& tabs, const TOMAttrAddr& attr) {
  TFunctionalityPanels panels;
  auto place = [&](TKxPropPanelCustom* panel, std::string_view caption, std::string_view image) {
    TKxTab* tab = tabs.AddTab(caption, image);
    auto* page = dynamic_cast<platform::TWinControl*>(tab->GetPage());
    if (!page) RaiseAlgorithmError("вкладка без страницы"_cp);
    panel->SetParent(page);
    panel->SetAlignClient(true);
  };
  auto functional = [&](uint8_t kind, std::string_view caption, std::string_view image) {
    TKxTab* tab = tabs.AddTab(caption, image);
    auto* page = dynamic_cast<platform::TWinControl*>(tab->GetPage());
    if (!page) RaiseAlgorithmError("вкладка без страницы"_cp);
    // The page is the owner here, while the two connection panels below are owned by the tab
    // control. In both cases the address is a separate copy, so the caller's may go away after the
    // call.
    auto* panel = new TOMInFuncPropPanel(page);
    panel->SetParent(page);
    panel->SetAlignClient(true);
    panel->FuncKind = kind;
    panel->SetAttrAddr(CopyAttrAddr(attr));
    return panel;
  };
  panels.Calc = functional(kCalcFunc, "Вычисление"_cp, "calc");
  panels.Init = functional(kInitFunc, "Инициализация"_cp, "new");
  panels.Limit = functional(kLimitFunc, "Ограничение"_cp, "res>cancel");
  panels.OutSockets = new TOMAttrOutSocketsPanel(&tabs);
  place(panels.OutSockets, "Исходящие соединения"_cp, "link1");
  panels.OutSockets->SetAttrAddr(CopyAttrAddr(attr));
  panels.Sequence = new TOMAttrSequencePanel(&tabs);
  place(panels.Sequence, "Последовательность"_cp, "link1");
  panels.Sequence->SetAttrAddr(CopyAttrAddr(attr));
  // Loading waits until each panel has its parent, address and, for the first three, function
  // kind.
  for (TKxPropPanelCustom* panel :
       {static_cast<TKxPropPanelCustom*>(panels.Calc), static_cast<TKxPropPanelCustom*>(panels.Init),
        static_cast<TKxPropPanelCustom*>(panels.Limit), static_cast<TKxPropPanelCustom*>(panels.OutSockets),
        static_cast<TKxPropPanelCustom*>(panels.Sequence)})
    panel->LoadValues();
  return panels;
}

}  // namespace kx
