/*
 * Shows and edits where a value comes from: a constant, a route, a direct source or a grouping.
 * ShowValueSourceDialog picks the dialog by the description's class, and ShowOn sets Source before
 * the modal run, because FirstShow fills the controls from it. Picked routes go into the source
 * description at once, and Apply then applies that description inside InOutwardUpdate. Closings of
 * open parameters work differently: ParamButton changes the model as soon as it is pressed.
 * Without a Source the dialogs show empty and Apply does nothing.
 */
#include "designdialogs/value_source_dialogs.h"

#include <regex>

#include "construction/connection.h"
#include "construction/direct_source.h"
#include "construction/func_props.h"
#include "construction/grouping_source.h"
#include "construction/meta_constructor.h"
#include "construction/source_scaners.h"
#include "construction/value_sources.h"
#include "construction/vsource.h"
#include "controls/check_box.h"
#include "controls/combo_box.h"
#include "controls/data_edit.h"
#include "controls/form_builder.h"
#include "controls/group_box.h"
#include "controls/kx_panel.h"
#include "controls/kx_memo.h"
#include "controls/scroll_box.h"
#include "designdialogs/image_selector.h"
#include "designdialogs/model_lookup.h"
#include "designdialogs/route_picker.h"
#include "foundation/cells.h"
#include "foundation/errors.h"
#include "foundation/format.h"
#include "foundation/sys_log.h"
#include "objmodel/attrs.h"
#include "objmodel/func_decl.h"
#include "objmodel/func_manager.h"
#include "objmodel/func_point.h"
#include "objmodel/meta_addresses.h"
#include "objmodel/meta_routes.h"
#include "objmodel/om_addresses.h"
#include "objmodel/om_entities.h"
#include "objmodel/types.h"
#include "platform/collation.h"
#include "platform/ui/application.h"
#include "platform/ui/form.h"
#include "scenario/designer_faces.h"
#include "scenario/entity_addresses.h"
#include "scenario/full_script_context.h"
#include "script_runtime/script_context.h"
#include "script/virtual_fs.h"
#include "values/atoms.h"
#include "values/kx_image.h"

namespace kx {
namespace {

// The form a picker or dialog of these dialogs goes into: the parent of the form holding the control,
// else that form, else the main form.
platform::TWinControl* HostParent(platform::TControl* control) {
  platform::TWinControl* parent = platform::Application ? platform::Application->MainForm() : nullptr;
  // The walk does not stop at the first form: each form further up replaces the result, so for
  // nested forms the outermost one decides.
  for (platform::TControl* c = control; c; c = c->Parent())
    if (auto* form = dynamic_cast<TKxCustomForm*>(c)) parent = form->Parent() ? form->Parent() : form;
  return parent;
}

// A route picker over the tree or scanner given, anchored to the control; after OK the route of the
// chosen node, else none.
std::unique_ptr<TMetaRoute> PickInRouteTree(platform::TControl* host, TObject* anchor, std::string_view caption,
                                            int32_t rootIDT, std::unique_ptr<TRouteScaner> scaner,
                                            std::unique_ptr<TMetaRouteTree> tree) {
  auto* dialog = new TOMRouteTreeDialog(nullptr);
  // Frees the dialog on each way out, exceptions included. The return value is built before this
  // runs, so the route is taken from the node while the dialog still exists.
  struct TFree {
    TOMRouteTreeDialog* Dialog;
    ~TFree() { Dialog->Free(); }
  } freeDialog{dialog};
  dialog->SetParent(HostParent(host));
  if (!caption.empty())
    if (TKxTextContainer* text = dialog->GetCaption()) text->SetText(caption);
  dialog->SetPlacement(kplAnchor);
  dialog->SetPlacementAnchor(anchor);
  dialog->RootIDT = rootIDT;
  // Callers pass either a scanner or a ready tree and null for the other; whichever is given moves
  // into the dialog.
  if (scaner) dialog->SetScaner(std::move(scaner));
  if (tree) dialog->SetRouteTree(std::move(tree));
  if (dialog->ShowModal() != mrOk || !dialog->SelectedRoute) return nullptr;
  return GetRouteOfNode(*dialog->SelectedRoute);
}

void ShowRouteText(TKxData* edit, const TType* start, const TMetaRoute* route) {
  // The text reads from the start type, so without a type or a route the edit is emptied rather
  // than left with old text.
  edit->Text().SetText(start && route ? GetMetaRouteText(start, route) : std::string());
}

// Shows or hides a control together with its caption label.
void SetShown(TKxCustomPanel* control, bool shown) {
  control->SetVisible(shown);
  if (TKxImagePanel* caption = GetCaptionLabel(control)) caption->SetVisible(shown);
}

void InitDialog(TKxPropDialog& dialog, std::string_view caption, std::string_view image) {
  dialog.KeepState = true;
  if (TKxTextContainer* text = dialog.GetCaption()) text->SetText(caption);
  if (TKxImageContainer* icon = dialog.GetIcon()) icon->SetImageAddr(image);
  dialog.SetButtons(dbOk | dbCancel);
}

// The edit is read-only because its text is derived from a route; the button is the way to change
// it. The pick function is copied into the handler, which outlives this call.
TKxData* AddRouteEdit(std::string_view caption, std::function<void()> pick) {
  TKxData* edit = AddDataEdit("view", caption, ckAbove, [pick](TObject*) { pick(); });
  edit->SetOptions(edit->Options() | kpoReadOnly);
  return edit;
}

}  // namespace

// ---- TOMConstSourceDialog ----

TOMConstSourceDialog::TOMConstSourceDialog(platform::TComponent* owner) : TKxPropDialog(owner) {
  InitDialog(*this, kConstSourceCaption, "const");
  Header()->MaximizeButton()->SetVisible(true);
  // The builder functions add to a current layout shared between them. It is remembered here and
  // put back at the end, so that building this dialog does not redirect whoever was building
  // before.
  TKxLayout* saved = CurrentLayout();
  NewLayout(ClientPanel(), lmColumn, 10, 6);
  // Memo, script host and image selector are all created here; FirstShow leaves just the one for
  // the mode visible.
  memo_ = AddMemo(true, "Значение константы"_cp, ckAbove);
  scriptHost_ = AddCaptionedControl<TKxPanel>("Скрипт"_cp, ckAbove);
  scriptHost_->SetBounds(0, 0, 420, 280);
  image_ = AddCaptionedControl<TKxImageSelector>("Изображение"_cp, ckAbove);
  image_->SetBounds(0, 0, 128, 128);
  NewSubLayout(lmRow, 0, 6);
  element_ = AddComboBox("Элемент"_cp, ckAbove, nullptr);
  complex_ = AddComboBox("Комплекс"_cp, ckAbove, nullptr);
  SetCurrentLayout(saved);
}

TOMConstSourceDialog::~TOMConstSourceDialog() { FreeScript(); }

// The panel is fetched through the editor, so its pointer is taken before the editor is released;
// the panel is then freed on its own.
void TOMConstSourceDialog::FreeScriptPanel() {
  if (script_) {
    TKxPropPanelCustom* panel = &script_->Panel();
    script_.reset();
    panel->Free();
  }
}

// The order follows use: the editor works with the context and the root, and the root holds a
// plain pointer to local_, so local_ goes last.
void TOMConstSourceDialog::FreeScript() {
  FreeScriptPanel();
  context_.reset();
  root_.reset();
  local_.reset();
}

// Text is the fallback whenever the parameter cannot be determined. Parameter numbers count from
// 1, so 0 or a number above the declared count also gives text. The image type is tested before
// the name, so an image parameter stays one whatever it is called.
uint8_t TOMConstSourceDialog::DecideMode() const {
  if (!Source) return cmText;
  TIncomingFunc* func = Source->GetInFunc();
  const int32_t n = Source->GetParamNo();
  const TInFuncDecl* decl = func ? func->GetInFuncDecl() : nullptr;
  if (!decl || n < 1 || n > decl->Params.GetCount()) return cmText;
  std::unique_ptr<TFuncPnt> point = Source->GetFuncPoint();
  TType* imageType = DesignModel().GetTypes().ImageType;
  if (point && imageType && func->GetParamType(n, *point) == imageType) return cmImage;
  // Compiled once and kept. The pattern is lower case in the 1251 code page, which is why the
  // parameter's name is lowered with LowerCase1251 before the search.
  static const std::regex script{std::string("скрипт|script"_cp)};
  if (std::regex_search(platform::LowerCase1251(decl->Params.GetParam(n).Name), script)) return cmScript;
  return cmText;
}

// The constant is the first parameter of the function's properties; a missing or empty one gives
// an empty string. Source must be set, which FirstShow checks before calling.
std::string TOMConstSourceDialog::ConstantText() const {
  TFuncProps& props = Source->GetFuncProps();
  const TAtomValue* value = props.GetParamCount() >= 1 ? props.GetParam(1) : nullptr;
  return value && !value->IsEmpty() ? value->GetText() : std::string();
}

void TOMConstSourceDialog::FirstShow() {
  // The mode is fixed here for the whole showing, and Apply relies on it to know which control
  // holds the value.
  mode_ = DecideMode();
  // Indexed by mode_, so the order must match the mode constants: text, image, script.
  static constexpr std::string_view kNames[] = {"TOMConstSourceDialog", "TOMConstSourceImageDialog",
                                                "TOMConstSourceScriptDialog"};
  // The name depends on the mode and is set before the base FirstShow runs, so the base works
  // under the name of the right variant.
  SetName(kNames[mode_]);
  TKxPropDialog::FirstShow();
  const std::string text = Source ? ConstantText() : std::string();
  SetShown(memo_, mode_ == cmText);
  SetShown(image_, mode_ == cmImage);
  if (auto* host = dynamic_cast<TKxCustomPanel*>(scriptHost_)) SetShown(host, mode_ == cmScript);
  SetShown(element_, mode_ != cmImage);
  SetShown(complex_, mode_ != cmImage);
  if (mode_ == cmText) memo_->Text().SetText(text);
  if (mode_ == cmImage) ShowImage(text);
  if (mode_ == cmScript) OpenScript(text);
  FillCombos();
}

// Clears the selector first, so each early return leaves it empty.
void TOMConstSourceDialog::ShowImage(const std::string& text) {
  image_->SetImage(nullptr);
  // The text holds the bytes of an image cell: only a whole cell whose header states its own length
  // is taken; anything else shows no image.
  if (text.size() < 4) return;
  // The stated size counts the 4 header bytes as well. For example, 104 bytes of text pass if the
  // header says 104, and the cell is then made from the 100 bytes after the header.
  const uint32_t size = CellSizeOfHeader(ReadCellHeader(text.data()));
  if (size != text.size()) return;
  PCell cell = CreateCell(CellTypeOfHeader(ReadCellHeader(text.data())), text.data() + 4, text.size() - 4);
  TKxImage image;
  image.AddPart().SetCell(cell);
  FreeCell(cell);
  image_->SetImage(&image);
}

void TOMConstSourceDialog::OpenScript(const std::string& text) {
  // Lets go of an earlier editor and its file system, so the method can be called again.
  FreeScript();
  scriptError_.clear();
  if (scriptErrorLabel_) scriptErrorLabel_->SetVisible(false);
  context_ = CreateFullScriptContext();
  local_ = std::make_unique<TVFSLocal>();
  root_ = std::make_unique<TVFSRoot>();
  // The script is edited as a file: the local store is mounted in the root as "local", and the
  // text is written to kConstScriptPath for the editor to open.
  root_->AddRoot("local", local_.get());
  PCell cell = MakeStrCell(text);
  root_->WriteFile(kConstScriptPath, cell);
  FreeCell(cell);
  IDesignerTools* tools = DesignerTools();
  // The text is already in the root at this point, so Apply can read it back even when no editor
  // can be made.
  if (!tools) {
    ShowScriptError(std::string(kNoScriptEditorWithoutDesigner));
    return;
  }
  const TElemAddr* target = Source ? Source->GetTargetAddr() : nullptr;
  try {
    script_ = tools->CreateScriptEditor(this, context_.get(), target ? DesignTypeOf(target->IDT) : nullptr);
    // No editor was supplied and no error raised: the host stays empty without a message.
    if (!script_) return;
    script_->Panel().SetParent(scriptHost_);
    script_->Panel().SetAlignClient(true);
    // The editor needs the file system before OpenFile can find the path in it.
    script_->SetFileSystem(root_.get());
    script_->OpenFile(kConstScriptPath);
  } catch (const std::exception& error) {
    // The dialog stays usable without the editor: the script stays in the root as it was, so applying
    // writes it back unchanged.
    FreeScriptPanel();
    ShowScriptError(error.what());
  }
}

void TOMConstSourceDialog::ShowScriptError(std::string text) {
  // Logged before the text is moved into scriptError_, as the string is not to be read after that.
  TSysLog::WriteTo(kValueSourceDialogsChannel, text);
  scriptError_ = std::move(text);
  // The label is made at the first error and reused later; OpenScript hides it before each new
  // attempt.
  if (!scriptErrorLabel_) {
    scriptErrorLabel_ = new TKxLabel(this);
    scriptErrorLabel_->SetParent(scriptHost_);
    scriptErrorLabel_->SetAlignClient(true);
  }
  scriptErrorLabel_->Text().SetText(scriptError_);
  scriptErrorLabel_->SetVisible(true);
}

void TOMConstSourceDialog::FillCombos() {
  element_->Clear();
  complex_->Clear();
  // Stays 0 when the parameter or its function point is unknown, and then both combos remain
  // empty.
  uint8_t mask = 0;
  if (Source) {
    TIncomingFunc* func = Source->GetInFunc();
    const int32_t n = Source->GetParamNo();
    const TInFuncDecl* decl = func ? func->GetInFuncDecl() : nullptr;
    std::unique_ptr<TFuncPnt> point = Source->GetFuncPoint();
    if (decl && point && n >= 1 && n <= decl->Params.GetCount()) mask = func->GetParamKindMask(n, *point);
  }
  // Each bit allowed by the mask gives one item, with the bit as its data. A mask of kKindSingle
  // and kKindAtomic gives one item in each combo, and both are preselected below.
  if (mask & kKindSingle) element_->AddItem("Одиночный"_cp, "attr_store_mode#0", kKindSingle);
  if (mask & kKindList) element_->AddItem("Список"_cp, "attr_store_mode#2", kKindList);
  if (mask & kKindAtomic) complex_->AddItem("Простой"_cp, "", kKindAtomic);
  if (mask & kKindInterval) complex_->AddItem("Интервальный"_cp, "", kKindInterval);
  if (element_->GetCount() > 0) element_->SetItemIndex(0);
  if (complex_->GetCount() > 0) complex_->SetItemIndex(0);
}

void TOMConstSourceDialog::Apply() {
  if (!Source) return;
  InOutwardUpdate([&] {
    // The editor's pending text must reach the file system before ReadFile below, or the last
    // edits would be lost.
    if (script_) script_->ApplyTexts();
    std::string text;
    if (mode_ == cmText) {
      text = memo_->Text().Text();
    } else if (mode_ == cmImage) {
      std::unique_ptr<TKxImage> image = image_->GetImage();
      if (image && !image->IsEmpty()) {
        PCell cell = image->GetMainPart().GetImageCell();
        // The whole cell is stored, header included, which is the form ShowImage checks when the
        // dialog opens again. With no image the constant becomes empty text.
        if (cell) text.assign(reinterpret_cast<const char*>(cell), GetCellSize(cell));
        FreeCell(cell);
      }
    } else if (root_) {
      PCell cell = root_->ReadFile(kConstScriptPath);
      text = cell ? ReadStrCell(cell) : std::string();
      FreeCell(cell);
      // A text cell ends in a zero that is no part of the text.
      if (!text.empty() && text.back() == '\0') text.pop_back();
    }
    TFuncProps& props = Source->GetFuncProps();
    const TAtomValue* old = props.GetParamCount() >= 1 ? props.GetParam(1) : nullptr;
    // The new value keeps the atom class of the old one, so a number stays a number atom and is
    // parsed from the text by that class. A string atom is used when there was no value.
    std::unique_ptr<TAtomValue> value = old ? old->AtomClass().Create() : std::make_unique<TAtomString>();
    value->SetText(text);
    props.SetParam(1, std::move(value));
    Source->Apply();
  });
}

// ---- TOMRouteSourceDialog ----

TOMRouteSourceDialog::TOMRouteSourceDialog(platform::TComponent* owner) : TKxPropDialog(owner) {
  InitDialog(*this, kRouteSourceCaption, "move_left");
  TKxLayout* saved = CurrentLayout();
  NewLayout(ClientPanel(), lmColumn, 0, 0);
  scroll_ = AddControl<TKxScrollBox>();
  scroll_->SetOptions(scroll_->Options() | kpoNoFrame);
  // Taller content scrolls inside the box.
  scroll_->Constraints().SetMaxHeight(kRouteSourceMaxHeight);
  NewLayout(&scroll_->Inner(), lmColumn, 10, 6);
  source_ = AddRouteEdit(kRouteSourceCaption, [this] { PickRoute(kRouteMain); });
  near_ = AddRouteEdit("Ближний параметр"_cp, [this] { PickRoute(kRouteNearParam); });
  far_ = AddRouteEdit("Дальний параметр"_cp, [this] { PickRoute(kRouteFarParam); });
  activity_ = AddComboBox("Активность"_cp, ckAbove, nullptr);
  // The item data 0, 1 and 2 are the activity values themselves: ShowRoutes selects by them and
  // Apply hands the selected one to SetActivity.
  activity_->AddItem("Активный источник"_cp, "", 0);
  activity_->AddItem("Полуактивный источник"_cp, "", 1);
  activity_->AddItem("Неактивный источник"_cp, "", 2);
  params_ = AddGroupBox("Открытые параметры"_cp, gbColumn);
  // Remembered because the parameter edits are added later, by BuildOpenParams, when the
  // constructor's layouts are no longer current.
  paramsLayout_ = CurrentLayout();
  SetCurrentLayout(saved);
}

TOMRouteSourceDialog::~TOMRouteSourceDialog() = default;

TType* TOMRouteSourceDialog::ElementClass() const {
  const TElemAddr* target = Source ? Source->GetTargetAddr() : nullptr;
  return target ? DesignTypeOf(target->IDT) : nullptr;
}

void TOMRouteSourceDialog::FirstShow() {
  TKxPropDialog::FirstShow();
  // Routes and parameters come before FitHeight, since both decide which controls are visible and
  // so how high the content is.
  ShowRoutes();
  BuildOpenParams();
  FitHeight();
}

void TOMRouteSourceDialog::ShowRoutes() {
  TType* start = ElementClass();
  const TMetaRoute* main = Source ? Source->GetMainRoute() : nullptr;
  ShowRouteText(source_, start, main);
  // The output function at the route's end decides which parameters are asked for.
  const TOutFuncDecl* out = nullptr;
  if (main) {
    // OutFunc is an index from 1 into the declared output functions. Zero or a number past the end
    // means no function, and both parameter edits are then hidden.
    const TFuncDelcList& outs = TFuncManager::Instance().GetOutFuncDecls();
    if (main->Last.OutFunc >= 1 && main->Last.OutFunc <= outs.GetCount())
      out = dynamic_cast<const TOutFuncDecl*>(&outs.GetDecl(main->Last.OutFunc));
  }
  const bool nearShown = out && out->NearParamMode != 0;
  const bool farShown = out && out->FarParamMode != 0;
  // Kept as members because PickRoute puts them into the picker's caption.
  nearCaption_ = nearShown ? out->NearParamCaption : std::string();
  farCaption_ = farShown ? out->FarParamCaption : std::string();
  SetShown(near_, nearShown);
  SetShown(far_, farShown);
  if (nearShown) {
    if (TKxImagePanel* caption = GetCaptionLabel(near_)) caption->Text().SetText(nearCaption_);
    // The near parameter's route is read from the type the main route reaches, whereas the far one
    // starts at the element's class like the main route. Source is set here, since an output
    // function is found only through its main route.
    ShowRouteText(near_, Source->GetReachedType(), Source->GetNearRoute());
  }
  if (farShown) {
    if (TKxImagePanel* caption = GetCaptionLabel(far_)) caption->Text().SetText(farCaption_);
    ShowRouteText(far_, start, Source->GetFarRoute());
  }
  activity_->SelectByData(Source ? Source->GetActivity() : 0);
}

void TOMRouteSourceDialog::PickRoute(int destination) {
  if (!Source) return;
  // A destination that is neither the main route nor the near parameter is treated as the far one.
  TKxData* edit = destination == kRouteMain ? source_ : destination == kRouteNearParam ? near_ : far_;
  std::string caption(kPickValueSourceCaption);
  if (destination != kRouteMain)
    caption = Format(kPickParamCaptionFormat, {destination == kRouteNearParam ? nearCaption_ : farCaption_});
  // The picker's root matches the start type used for the text in ShowRoutes: the reached type for
  // the near parameter, the element's class otherwise.
  TType* root = destination == kRouteNearParam ? Source->GetReachedType() : ElementClass();
  std::unique_ptr<TMetaRoute> route =
      PickInRouteTree(this, edit, caption, root ? root->IDT : 0,
                      Source->CreateScaner(destination, kValueSourceRouteDepth, 1, nullptr), nullptr);
  if (!route) return;
  Source->SetRoute(destination, std::move(route));
  // A new main route can end in another output function, so the parameter edits are shown or
  // hidden anew and the height is fitted again.
  ShowRoutes();
  FitHeight();
}

void TOMRouteSourceDialog::BuildOpenParams() {
  // Hidden first, so a return before the list is built leaves no empty group box on screen.
  params_->SetVisible(false);
  const TElemAddr* target = Source ? Source->GetTargetAddr() : nullptr;
  if (!target) return;
  // Open parameters are collected by type, attribute and element alone, with no place for a path,
  // so a target with a path is refused by raising an error.
  if (TMetaPath::GetCount(target->GetPath()) != 0) RaiseKxError(kPathNotEmpty);
  TType* type = DesignTypeOf(target->IDT);
  if (!type) return;
  std::unique_ptr<TAddrList> list;
  DesignModel().CollectOpenParams(*type, target->IDA, nullptr, false, list, target->Elem);

  for (TKxData* edit : paramEdits_) {
    // The caption is found through its edit, so it has to be freed before the edit.
    if (TKxImagePanel* caption = GetCaptionLabel(edit)) caption->Free();
    edit->Free();
  }
  paramEdits_.clear();
  paramRecs_.clear();
  TKxLayout* saved = CurrentLayout();
  SetCurrentLayout(paramsLayout_);
  for (int32_t i = 1; list && i <= list->GetCount(); ++i) {
    const auto* param = dynamic_cast<const TAttrAddr*>(&list->GetItem(i));
    if (!param) continue;
    const auto* withElem = dynamic_cast<const TElemAddr*>(param);
    const TOMAttrAddr shown(param->IDT, param->IDA, withElem ? withElem->Elem : 0);
    // Position in both paramEdits_ and paramRecs_, not in the list. If the second list entry is
    // not an attribute address, the third still gets index 1, and the two vectors stay in step.
    const int index = static_cast<int>(paramEdits_.size());
    // The handler captures the index rather than the edit, because ParamButton needs the record at
    // the same place too.
    TKxData* edit = AddDataEdit("view", "", ckLeft, [this, index](TObject*) { ParamButton(index); });
    edit->SetOptions(edit->Options() | kpoReadOnly);
    if (TKxImagePanel* caption = GetCaptionLabel(edit)) ShowEntityOnControl(caption, &shown, kShowIcon | kShowCaption);
    auto record = std::make_unique<TParamRec>();
    // The list is destroyed when this method returns, so the record keeps a clone of the address.
    record->Addr.reset(static_cast<TAttrAddr*>(param->Clone().release()));
    paramEdits_.push_back(edit);
    paramRecs_.push_back(std::move(record));
    // Called after both vectors have grown, since it reads the edit and the record by index.
    ShowClosing(index);
  }
  SetCurrentLayout(saved);
  params_->SetVisible(!paramEdits_.empty());
}

// Asks the model anew on each call, so the answer reflects links just made or deleted. It is null
// when the target's type or the parameter cannot be found.
std::unique_ptr<TAddrList> TOMRouteSourceDialog::Closings(int index) const {
  std::unique_ptr<TAddrList> list;
  const TElemAddr* target = Source ? Source->GetTargetAddr() : nullptr;
  TType* type = target ? DesignTypeOf(target->IDT) : nullptr;
  TAttr* param = DesignAttrOf(paramRecs_[index]->Addr->IDT, paramRecs_[index]->Addr->IDA);
  if (type && param) DesignModel().CollectParamLinks(*type, target->IDA, list, param->UID, target->Elem);
  return list;
}

void TOMRouteSourceDialog::ShowClosing(int index) {
  TKxData* edit = paramEdits_[index];
  std::unique_ptr<TAddrList> list = Closings(index);
  // Lists count from 1. Just the first closing is shown, even when there are several.
  const auto* first = list && list->GetCount() > 0 ? dynamic_cast<const TSocketAddr*>(&list->GetItem(1)) : nullptr;
  if (first) {
    const TOMSocketAddr socket(first->IDT, first->IDA, first->IDS);
    ShowEntityOnControl(edit, &socket, kShowIcon | kShowCaption | kShowBind);
  } else {
    ShowEntityOnControl(edit, nullptr, kShowIcon | kShowCaption | kShowBind);
    edit->Text().SetText("");
  }
  // The icon tells what the next press does: "eraser" removes the closing, "view" opens the
  // picker.
  edit->GetButton()->Image().SetImageAddr(first ? "eraser" : "view");
}

// Deletes each closing in the list, including those beyond the first one shown. The list is
// collected before the first deletion, so the loop does not walk something it is changing.
void TOMRouteSourceDialog::RemoveClosings(int index) {
  std::unique_ptr<TAddrList> list = Closings(index);
  for (int32_t i = 1; list && i <= list->GetCount(); ++i)
    if (const auto* socket = dynamic_cast<const TSocketAddr*>(&list->GetItem(i)))
      DesignModel().DeleteSource(*socket);
}

void TOMRouteSourceDialog::ParamButton(int index) {
  if (index < 0 || index >= ParamCount() || !Source) return;
  const TElemAddr* targetAddr = Source->GetTargetAddr();
  if (!targetAddr) return;
  // A local copy of the three parts, so the model updates below do not lean on the address object
  // held by Source.
  const TElemAddr target(targetAddr->IDT, targetAddr->IDA, targetAddr->Elem);
  // The edit's text is the sign of a closing: with text the press erases and is done, without it
  // the picker opens.
  if (!paramEdits_[index]->Text().Text().empty()) {
    InOutwardUpdate([&] { RemoveClosings(index); });
    ShowClosing(index);
    return;
  }
  TAttr* source = DesignAttrOf(target.IDT, target.IDA);
  TAttr* param = DesignAttrOf(paramRecs_[index]->Addr->IDT, paramRecs_[index]->Addr->IDA);
  if (!source || !param) return;
  // True when the target is an array attribute and no single element of it is addressed, which is
  // what Elem 0 stands for here.
  const bool wholeArray = source->IsArray() && target.Elem == 0;
  std::unique_ptr<TMetaRoute> route =
      PickInRouteTree(this, paramEdits_[index], kCloseOpenParamCaption, target.IDT, nullptr,
                      BuildParamValueRouteTree(target.IDT, wholeArray, param->UID));
  if (!route) return;
  TAttr* picked = DesignAttrOf(target.IDT, route->Last.IDA);
  if (!picked) return;
  // Earlier closings go before the new link is made, so the parameter does not end up with both.
  // This happens after the pick, so cancelling the picker leaves them in place.
  InOutwardUpdate([&] { RemoveClosings(index); });
  InOutwardUpdate([&] {
    DesignModel().CreateLinkConnection(param->UID, target.IDT, picked->IsNotArray() && target.Elem == 0, wholeArray,
                                       route->Last.Elem, route->Last.IDA, target.Elem, target.IDA);
  });
  ShowClosing(index);
}

void TOMRouteSourceDialog::FitHeight() {
  // Takes the content's preferred height up to the limit. The minimum forces the box to that
  // height while AdjustHeight measures, and is then set back to 0 so it does not hold the box open
  // afterwards.
  const int32_t content = std::min<int32_t>(scroll_->Inner().GetPreferredSize().cy, kRouteSourceMaxHeight);
  scroll_->Constraints().SetMinHeight(content);
  AdjustHeight();
  scroll_->Constraints().SetMinHeight(0);
}

void TOMRouteSourceDialog::Apply() {
  if (!Source) return;
  InOutwardUpdate([&] {
    // The activity is read from the combo here and not earlier, while the routes already sit in
    // Source from PickRoute.
    Source->SetActivity(static_cast<uint8_t>(activity_->GetSelectedData()));
    Source->Apply();
  });
}

// ---- TOMDirectSourceDialog ----

TOMDirectSourceDialog::TOMDirectSourceDialog(platform::TComponent* owner) : TKxPropDialog(owner) {
  InitDialog(*this, kDirectSourceCaption, "ref16::::new");
  TKxLayout* saved = CurrentLayout();
  NewLayout(ClientPanel(), lmColumn, 10, 6);
  source_ = AddRouteEdit("Источник"_cp, [this] { PickRoute(); });
  SetCurrentLayout(saved);
}

TOMDirectSourceDialog::~TOMDirectSourceDialog() = default;

void TOMDirectSourceDialog::FirstShow() {
  TKxPropDialog::FirstShow();
  ShowRoute();
}

void TOMDirectSourceDialog::ShowRoute() {
  const TElemAddr* target = Source ? Source->GetTargetAddr() : nullptr;
  const TMetaRoute* route = Source ? Source->GetDirect().Route.get() : nullptr;
  ShowRouteText(source_, target ? DesignTypeOf(target->IDT) : nullptr, route);
  // OK stays disabled until there is a route, so an empty source cannot be confirmed.
  DialogAction(daOk)->SetEnabled(route != nullptr);
}

void TOMDirectSourceDialog::PickRoute() {
  if (!Source) return;
  const TElemAddr* target = Source->GetTargetAddr();
  std::unique_ptr<TMetaRoute> route =
      PickInRouteTree(this, source_, kPickValueSourceCaption, target ? target->IDT : 0,
                      Source->CreateScaner(kValueSourceRouteDepth, nullptr), nullptr);
  if (!route) return;
  // Stored in the description straight away; ShowRoute then reads it back to update the text and
  // enable OK.
  Source->GetDirect().SetRoute(std::move(route));
  ShowRoute();
}

void TOMDirectSourceDialog::Apply() {
  if (!Source) return;
  InOutwardUpdate([&] { Source->Apply(); });
}

// ---- TOMGroupingSourceDialog ----

TOMGroupingSourceDialog::TOMGroupingSourceDialog(platform::TComponent* owner) : TKxPropDialog(owner) {
  InitDialog(*this, kGroupingSourceCaption, "create_grouping");
  TKxLayout* saved = CurrentLayout();
  NewLayout(ClientPanel(), lmColumn, 10, 6);
  source_ = AddRouteEdit("Источник"_cp, [this] { PickSource(); });
  key_ = AddRouteEdit("Ключ"_cp, [this] { PickKey(); });
  autoCreate_ = AddCheckBox("Автоматическое создание объекта"_cp, [this](TObject*) {
    // The flag is written on the user's click. While FirstShow sets the box from the same flag,
    // loading_ keeps this handler from writing it back.
    if (!loading_ && Source) Source->GetGrouping().ConditionValue = autoCreate_->Checked();
  });
  SetCurrentLayout(saved);
}

// The handler captures this dialog and is removed before the dialog's members go.
TOMGroupingSourceDialog::~TOMGroupingSourceDialog() { autoCreate_->OnChange = nullptr; }

void TOMGroupingSourceDialog::FirstShow() {
  TKxPropDialog::FirstShow();
  ShowRoutes();
  loading_ = true;
  // Without a Source the box is simply unchecked.
  autoCreate_->SetChecked(Source && Source->GetGrouping().ConditionValue);
  loading_ = false;
}

void TOMGroupingSourceDialog::ShowRoutes() {
  const TElemAddr* target = Source ? Source->GetTargetAddr() : nullptr;
  TType* start = target ? DesignTypeOf(target->IDT) : nullptr;
  TGrouping* grouping = Source ? &Source->GetGrouping() : nullptr;
  ShowRouteText(source_, start, grouping ? grouping->SourceRoute.get() : nullptr);
  ShowRouteText(key_, start, grouping ? grouping->KeyRoute.get() : nullptr);
  // The source route is required for OK; the key route may be missing.
  DialogAction(daOk)->SetEnabled(grouping && grouping->SourceRoute);
}

void TOMGroupingSourceDialog::PickSource() {
  if (!Source) return;
  const TElemAddr* target = Source->GetTargetAddr();
  std::unique_ptr<TMetaRoute> route = PickInRouteTree(this, source_, "", target ? target->IDT : 0,
                                                      Source->CreateScaner(kValueSourceRouteDepth, nullptr), nullptr);
  if (!route) return;
  Source->GetGrouping().SetSourceRoute(std::move(route));
  ShowRoutes();
}

void TOMGroupingSourceDialog::PickKey() {
  if (!Source) return;
  const TElemAddr* target = Source->GetTargetAddr();
  // The key is picked from a ready tree built by the source, where PickSource hands the picker a
  // scanner instead.
  std::unique_ptr<TMetaRoute> route = PickInRouteTree(this, key_, "", target ? target->IDT : 0, nullptr,
                                                      Source->BuildKeyTree(kValueSourceRouteDepth, nullptr));
  if (!route) return;
  Source->GetGrouping().SetKeyRoute(std::move(route));
  ShowRoutes();
}

void TOMGroupingSourceDialog::Apply() {
  if (!Source) return;
  InOutwardUpdate([&] { Source->Apply(); });
}

// ---- opening ----

namespace {

// Shared by the four kinds: D is the dialog and S the description it edits. The result is true
// only when the dialog ends with OK.
template <class D, class S>
bool ShowOn(S& source, platform::TWinControl* parent, TObject* anchor) {
  auto* dialog = new D(nullptr);
  // The dialog has no owner, so this frees it after the modal run, also when ShowModal throws.
  struct TFree {
    D* Dialog;
    ~TFree() { Dialog->Free(); }
  } freeDialog{dialog};
  // The main form is the fallback parent; without an anchor the dialog's placement is left as it
  // was.
  if (!parent && platform::Application) parent = platform::Application->MainForm();
  dialog->SetParent(parent);
  if (anchor) {
    dialog->SetPlacement(kplAnchor);
    dialog->SetPlacementAnchor(anchor);
  }
  // A plain pointer to the caller's description, which must live until ShowModal returns. It has
  // to be set first because the dialog reads it when shown.
  dialog->Source = &source;
  return dialog->ShowModal() == mrOk;
}

}  // namespace

// A description of none of the four classes gives false, the same answer as a cancelled dialog, so
// the caller cannot tell the two apart.
bool ShowValueSourceDialog(TObject& description, platform::TWinControl* parent, TObject* anchor) {
  if (auto* func = dynamic_cast<TVSourceFunc*>(&description)) return ShowOn<TOMConstSourceDialog>(*func, parent, anchor);
  if (auto* route = dynamic_cast<TVSourceRoute*>(&description))
    return ShowOn<TOMRouteSourceDialog>(*route, parent, anchor);
  if (auto* direct = dynamic_cast<TVSourceDirect*>(&description))
    return ShowOn<TOMDirectSourceDialog>(*direct, parent, anchor);
  if (auto* grouping = dynamic_cast<TVSourceGrouping*>(&description))
    return ShowOn<TOMGroupingSourceDialog>(*grouping, parent, anchor);
  return false;
}

}  // namespace kx
