#pragma once
// TScenarioNotifier: the two user messages a form element shows around an action, one before it (which
// may be a question that stops the action) and one after it. "#" in a caption or text stands for the
// context text the owner sets just before showing (the delete button puts the object's name there).
//
// Message kinds: 0 nothing; 1, 2, 3 information, warning and error notices; 4, 5, 6 information,
// warning and error boxes with an OK button; 7 a question box (Yes/No) and 8 a Yes/No message box, both
// placed at the anchor. Only kinds 7 and 8 can answer false (No), which stops the action.
//
// Saved form (doc/scenario_notifier.md): a numbered-field record, field 1 the before message, field 2
// the after message, each {1 kind INT, 2 caption STR when not empty, 3 text STR when not empty}. Loading
// reads into new messages and refuses a field of the wrong cell or a kind outside 0..8 with
// kNotifierRecordDamaged, leaving the notifier as it was.
//
// TSNMessagePropPanel edits one message, TScenarioNotifierPropPanel both of a notifier the owner hands it.
// User-interface thread only.
#include <cstdint>
#include <string>
#include <string_view>

#include "controls/form_builder.h"
#include "controls/prop_panel.h"
#include "foundation/cells.h"
#include "foundation/obj_maker.h"
#include "foundation/text.h"

namespace kx {

inline constexpr uint8_t kSNMessageKindCount = 9;  // kinds 0..8
// The key under which an entity keeps its notifier in its property record.
inline constexpr std::string_view kKeyValueChangeNotifier = "ValueChangeNotifier";
inline constexpr std::string_view kNotifierRecordDamaged = "Повреждена настройка оповещения пользователя"_cp;
inline constexpr std::string_view kSNMessageKindCaption = "Тип сообщения"_cp;
inline constexpr std::string_view kSNMessageCaptionCaption = "Заголовок"_cp;
inline constexpr std::string_view kSNMessageTextCaption = "Сообщение"_cp;
inline constexpr std::string_view kNotifierPanelCaption = "Настройка оповещения пользователя"_cp;
inline constexpr std::string_view kNotifierBeforeCaption = "Сообщение перед действием"_cp;
inline constexpr std::string_view kNotifierAfterCaption = "Сообщение после действия"_cp;

struct TSNMessage {
  uint8_t Kind = 0;
  std::string Caption;
  std::string Text;

  // Kind 0 and no caption or text: nothing to show and nothing to save.
  bool IsEmpty() const { return Kind == 0 && Caption.empty() && Text.empty(); }
  bool operator==(const TSNMessage&) const = default;
};

class TScenarioNotifier {
 public:
  TScenarioNotifier() = default;
  TScenarioNotifier(const TScenarioNotifier&) = delete;
  TScenarioNotifier& operator=(const TScenarioNotifier&) = delete;

  std::string ContextText;
  TSNMessage Before;
  TSNMessage After;
  // The component a question box is placed at (not owned; none centres it in the main form).
  TObject* Anchor = nullptr;

  // Show the before or after message; the answer says whether to go on.
  bool NotifyBefore() { return ShowMessage(Before); }
  bool NotifyAfter() { return ShowMessage(After); }
  // Replaces every "#" of caption and text by the context text, then shows the message by its kind.
  // A kind outside 0..8 (possible only when set in code) shows nothing and answers true.
  bool ShowMessage(const TSNMessage& message);
  // The caption or text as it is shown: every "#" replaced by the context text.
  std::string Substitute(std::string_view text) const;

  bool IsEmpty() const { return Before.IsEmpty() && After.IsEmpty(); }
  void Assign(const TScenarioNotifier& source);

  // The record above as a new compact container (the caller owns it).
  PCell SaveToRecord() const;
  // Reads the record (not taken over); no cell reads as two empty messages. A field of the wrong cell or
  // a kind outside 0..8 raises kNotifierRecordDamaged and keeps the messages as they were.
  void LoadFromRecord(const TCell* cell);
  // The same at the maker's current record.
  void Write(TObjMaker& record) const;
  void Read(TObjMaker& record);
};

// One message: the kind combo (items in the order below, each item's data its kind) and the caption and
// text fields, enabled only while the chosen kind is not 0.
class TSNMessagePropPanel : public TKxPanel {
  KX_CLASS(TSNMessagePropPanel, TKxPanel)

 public:
  explicit TSNMessagePropPanel(platform::TComponent* owner);
  ~TSNMessagePropPanel() override;

  // The combo's kinds in item order.
  static const uint8_t kItemKinds[kSNMessageKindCount];

  void SetMessage(const TSNMessage& message);
  TSNMessage GetMessage() const;

  TKxComboBox* KindCombo() const { return kind_; }
  TKxEdit* CaptionEdit() const { return caption_; }
  TKxEdit* TextEdit() const { return text_; }

 private:
  void UpdateEnabled();

  TKxComboBox* kind_ = nullptr;
  TKxEdit* caption_ = nullptr;
  TKxEdit* text_ = nullptr;
};

// The notifier's page: the before and after messages in captioned groups. The owner hands the notifier
// (not owned) before LoadValues; ApplyChanges writes both messages back. Without a notifier both do
// nothing.
class TScenarioNotifierPropPanel : public TKxPropPanelCustom {
  KX_CLASS(TScenarioNotifierPropPanel, TKxPropPanelCustom)

 public:
  explicit TScenarioNotifierPropPanel(platform::TComponent* owner);
  ~TScenarioNotifierPropPanel() override;

  void SetNotifier(TScenarioNotifier* notifier) { notifier_ = notifier; }
  TScenarioNotifier* Notifier() const { return notifier_; }
  TSNMessagePropPanel* BeforePanel() const { return before_; }
  TSNMessagePropPanel* AfterPanel() const { return after_; }

  void LoadValues() override;
  void ApplyChanges() override;

 private:
  TScenarioNotifier* notifier_ = nullptr;
  TSNMessagePropPanel* before_ = nullptr;
  TSNMessagePropPanel* after_ = nullptr;
};

}  // namespace kx
