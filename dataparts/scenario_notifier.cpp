/*
 * Shows the notifier's messages, converts them to and from the numbered-field record and edits
 * them on two nested pages. To show a message, its caption and text are expanded and its kind then
 * picks a notice or a box; the boolean result travels back through NotifyBefore or NotifyAfter to
 * whoever runs the action. Loading checks cell types and kinds on the way in and assigns the
 * messages last, so a refused record changes nothing. The pages hold no state of their own beyond
 * their controls: LoadValues copies from the notifier, ApplyChanges copies back.
 */
#include "dataparts/scenario_notifier.h"

#include <memory>

#include "controls/message_box.h"
#include "controls/notices.h"
#include "foundation/errors.h"
#include "foundation/obj_container.h"

namespace kx {

namespace {

[[noreturn]] void NotifierDamaged() { RaiseKxError(kNotifierRecordDamaged); }

// Field n of the record: none when absent, else a cell of exactly that type.
const TCell* NotifierField(const TObjMaker& record, uint32_t field, uint8_t type) {
  const TCell* cell = record.FindCell(field);
  // A present cell of another type is damage, not absence; otherwise a default would quietly
  // replace stored data.
  if (cell != nullptr && GetCellType(cell) != type) NotifierDamaged();
  return cell;
}

// An absent field gives the default message of kind 0. Enter makes the nested node current, so
// fields 1 to 3 below are those of the message, not of the notifier.
TSNMessage ReadNotifierMessage(TObjMaker& record, uint32_t field) {
  TSNMessage message;
  if (NotifierField(record, field, CELL_NODE) == nullptr) return message;
  record.Enter(field);
  // The checks below can throw after Enter. The destructor calls Leave on that path and on return
  // alike, so the next lookup is made in the outer record again.
  struct TLeaveGuard {
    TObjMaker& r;
    ~TLeaveGuard() { r.Leave(); }
  } leave{record};
  if (const TCell* kind = NotifierField(record, 1, CELL_INT)) {
    const int32_t value = ReadIntCell(kind);
    // The range is checked on the 32-bit value, before narrowing: 257 cast to uint8_t would become
    // 1 and pass as a valid kind.
    if (value < 0 || value >= kSNMessageKindCount) NotifierDamaged();
    message.Kind = static_cast<uint8_t>(value);
  }
  if (const TCell* caption = NotifierField(record, 2, CELL_STR)) message.Caption = ReadStrCell(caption);
  if (const TCell* text = NotifierField(record, 3, CELL_STR)) message.Text = ReadStrCell(text);
  return message;
}

void WriteNotifierMessage(TObjMaker& record, uint32_t field, const TSNMessage& message) {
  record.Enter(field);
  record.SetInt(1, message.Kind);
  // Empty strings are left out, and the reader then keeps its empty default, so the round trip
  // gives an equal message. The kind is written even when it is 0.
  if (!message.Caption.empty()) record.SetStr(2, message.Caption);
  if (!message.Text.empty()) record.SetStr(3, message.Text);
  record.Leave();
}

// Combo items in the order the page shows them.
struct TSNComboItem {
  std::string_view text;
  std::string_view image;
  uint8_t kind;
};
// The item index is not the kind: index 1 holds kind 7. Keep this order and that of kItemKinds the
// same when changing either.
constexpr TSNComboItem kSNComboItems[kSNMessageKindCount] = {
    {"Нет сообщения"_cp, "", 0},
    {"Вопрос \"Oк/Отмена\" (диалог)"_cp, "res>help", 7},
    {"Вопрос \"Да/Нет\" (диалог)"_cp, "res>help", 8},
    {"Информация (всплыв. окно)"_cp, "res>info", 1},
    {"Информация (диалог)"_cp, "res>info", 4},
    {"Предупреждение (всплыв. окно)"_cp, "res>warning", 2},
    {"Предупреждение (диалог)"_cp, "res>warning", 5},
    {"Ошибка (всплыв. окно)"_cp, "res>error", 3},
    {"Ошибка (диалог)"_cp, "res>error", 6},
};

}  // namespace

// ---- TScenarioNotifier ----

std::string TScenarioNotifier::Substitute(std::string_view text) const {
  // One pass over the source text, so a "#" inside the context text is not expanded again: "Delete
  // #?" with context "A#1" gives "Delete A#1?". With an empty context the sign just disappears.
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '#')
      out += ContextText;
    else
      out += c;
  }
  return out;
}

bool TScenarioNotifier::ShowMessage(const TSNMessage& message) {
  const std::string caption = Substitute(message.Caption);
  const std::string text = Substitute(message.Text);
  switch (message.Kind) {
    case 1:
      ShowInfoNotice(text, caption);
      return true;
    case 2:
      ShowWarningNotice(text, caption);
      return true;
    case 3:
      ShowErrorNotice(text, caption);
      return true;
    case 4:
      // With OK as the sole button the result carries no decision, so it is dropped and the action
      // goes on.
      ShowMessageBox("res>info", caption, text, dbOk, nullptr, 0);
      return true;
    case 5:
      ShowMessageBox("res>warning", caption, text, dbOk, nullptr, 0);
      return true;
    case 6:
      ShowMessageBox("res>error", caption, text, dbOk, nullptr, 0);
      return true;
    case 7:
      return ShowQuestion(caption, text, Anchor);
    case 8:
      // Anything but mrYes counts as a refusal.
      return ShowMessageBox("res>help", caption, text, dbYes | dbNo, Anchor, 0) == mrYes;
    // Kind 0 ends here; true lets the action run without a message.
    default:
      return true;
  }
}

// Copies the run-time context and the anchor too, which Write does not save. The anchor stays a
// borrowed pointer, now held by both notifiers.
void TScenarioNotifier::Assign(const TScenarioNotifier& source) {
  ContextText = source.ContextText;
  Before = source.Before;
  After = source.After;
  Anchor = source.Anchor;
}

void TScenarioNotifier::Write(TObjMaker& record) const {
  WriteNotifierMessage(record, 1, Before);
  WriteNotifierMessage(record, 2, After);
}

// Both messages are read before either is assigned: if the second one throws, the first has not
// replaced Before.
void TScenarioNotifier::Read(TObjMaker& record) {
  TSNMessage before = ReadNotifierMessage(record, 1);
  TSNMessage after = ReadNotifierMessage(record, 2);
  Before = std::move(before);
  After = std::move(after);
}

PCell TScenarioNotifier::SaveToRecord() const {
  TObjMaker maker;
  Write(maker);
  return maker.ExtractObject(true);
}

void TScenarioNotifier::LoadFromRecord(const TCell* cell) {
  // Just the messages are reset; ContextText and Anchor stay as set by the owner.
  if (cell == nullptr) {
    Before = {};
    After = {};
    return;
  }
  // The checks run from the outside in: cell type, block, then root node. The maker is built after
  // them, on a clone, so the caller's cell stays its own.
  if (GetCellType(cell) != CELL_OBJECT) NotifierDamaged();
  CheckObjectBlock(cell, GetCellSize(cell));
  const TCell* root = GetObjectCell(cell, nullptr);
  if (root != nullptr && GetCellType(root) != CELL_NODE) NotifierDamaged();
  TObjMaker maker(CloneCell(cell), true);
  Read(maker);
}

// ---- TSNMessagePropPanel ----

const uint8_t TSNMessagePropPanel::kItemKinds[kSNMessageKindCount] = {0, 7, 8, 1, 4, 2, 5, 3, 6};

TSNMessagePropPanel::TSNMessagePropPanel(platform::TComponent* owner) : TKxPanel(owner) {
  SetOptions(Options() | kpoNoFrame);
  SetFrameWidth(0);
  SetHeightSizing(kSizingContent);
  PushLayout();
  NewLayout(this, lmColumn, 0, 4);
  kind_ = AddComboBox(kSNMessageKindCaption, ckLeft, [this](TObject*) { UpdateEnabled(); });
  for (const auto& item : kSNComboItems) kind_->AddItem(item.text, item.image, item.kind);
  caption_ = AddEdit(kSNMessageCaptionCaption, ckLeft);
  text_ = AddEdit(kSNMessageTextCaption, ckLeft);
  PopLayout();
  // The first selection waits until both edits exist, because the combo's handler reaches
  // UpdateEnabled, which uses them. Index 0 is the item of kind 0.
  kind_->SetItemIndex(0);
  UpdateEnabled();
}

TSNMessagePropPanel::~TSNMessagePropPanel() = default;

void TSNMessagePropPanel::UpdateEnabled() {
  const bool on = kind_->GetSelectedData() != 0;
  caption_->SetEnabled(on);
  text_->SetEnabled(on);
}

void TSNMessagePropPanel::SetMessage(const TSNMessage& message) {
  kind_->SelectByData(message.Kind);
  // A kind without an item, such as 12 set in code, falls back to the first item, so a later
  // GetMessage returns kind 0 for it.
  if (kind_->SelectedItem() == nullptr) kind_->SetItemIndex(0);
  caption_->SetTextSilently(message.Caption);
  text_->SetTextSilently(message.Text);
  UpdateEnabled();
}

// Caption and text are returned for kind 0 as well, so switching a message off does not lose its
// wording.
TSNMessage TSNMessagePropPanel::GetMessage() const {
  TSNMessage message;
  message.Kind = static_cast<uint8_t>(kind_->GetSelectedData());
  message.Caption = caption_->Text().Text();
  message.Text = text_->Text().Text();
  return message;
}

// ---- TScenarioNotifierPropPanel ----

TScenarioNotifierPropPanel::TScenarioNotifierPropPanel(platform::TComponent* owner) : TKxPropPanelCustom(owner) {
  Caption = std::string(kNotifierPanelCaption);
  ImageAddr = "bell";
  PushLayout();
  NewLayout(this, lmColumn, 4, 4);
  // The group stays pushed, so the panel added next lands inside it, and the PopLayout after the
  // panel ends the group. The last PopLayout matches the PushLayout at the top.
  AddGroupBox(kNotifierBeforeCaption, gbColumn | gbKeepPushed);
  before_ = AddControl<TSNMessagePropPanel>();
  PopLayout();
  AddGroupBox(kNotifierAfterCaption, gbColumn | gbKeepPushed);
  after_ = AddControl<TSNMessagePropPanel>();
  PopLayout();
  PopLayout();
}

TScenarioNotifierPropPanel::~TScenarioNotifierPropPanel() = default;

void TScenarioNotifierPropPanel::LoadValues() {
  if (notifier_ == nullptr) return;
  before_->SetMessage(notifier_->Before);
  after_->SetMessage(notifier_->After);
}

void TScenarioNotifierPropPanel::ApplyChanges() {
  if (notifier_ == nullptr) return;
  notifier_->Before = before_->GetMessage();
  notifier_->After = after_->GetMessage();
}

}  // namespace kx
