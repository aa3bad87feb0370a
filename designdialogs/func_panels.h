#pragma once
// The panels of an attribute's functionality:
//
//   TOMInFuncPropPanel      "Функционал": one incoming functional kind of the attribute (FuncKind 1
//                           initialisation, 2 calculation, 3 limitation). The designer picks the
//                           functional among those that apply, attaches value sources to its parameters
//                           (constants, sources along a route, reference dependencies, groupings, each
//                           filled in its dialog, value_source_dialogs.h), edits, reverses and deletes
//                           source sockets. A functional picked in the combo is pending (the panel is not
//                           clean) until the panel applies it or an action that adds or edits a source
//                           applies it first.
//   TOMAttrOutSocketsPanel  "Список исходящих соединений из атрибута": the attribute's outgoing sockets.
//   TOMAttrSequencePanel    "Последовательность отработки сокетов": the sockets in processing order with
//                           their priorities; a priority is set in a session of the constructor itself.
//
// FillFunctionalityTabs builds the five panels as the tabs of the attribute properties dialog's
// "Функциональность" page and loads them.
//
// Model changes run inside one level of the outward model's update, cancelled on an error, which then
// passes on; the tree keeps what it showed. The panels own the addresses handed to them. User-interface
// thread only; the global metadata constructor must be published and the outward object model open.
#include <cstdint>
#include <memory>
#include <string_view>

#include "controls/prop_panel.h"
#include "foundation/text.h"

namespace kx {

class TInFuncDecl;
class TInParam;
class TKxComboBox;
class TKxCustomTreeItem;
class TKxTreeItem;
class TKxEdit;
class TKxMemo;
class TKxTabControl;
class TKxTree;
class TOMAttr;
class TOMAttrAddr;
class TOMSocketAddr;
class TSocket;

inline constexpr std::string_view kInFuncPanelCaption = "Функционал"_cp;
inline constexpr std::string_view kNoFunction = "[Нет функции]"_cp;
inline constexpr std::string_view kAddRouteSource = "Добавить источник значения"_cp;
inline constexpr std::string_view kAddConstant = "Добавить константу"_cp;
inline constexpr std::string_view kAddReference = "Добавить ссылочную зависимость"_cp;
inline constexpr std::string_view kAddGrouping = "Добавить группировку"_cp;
inline constexpr std::string_view kSetReverse = "Установить реверс"_cp;
inline constexpr std::string_view kClearReverse = "Отменить реверс"_cp;
inline constexpr std::string_view kSourceProperties = "Свойства"_cp;
inline constexpr std::string_view kDeleteSource = "Удалить"_cp;
inline constexpr std::string_view kInheritedEditCaption = "Изменение соединение"_cp;
inline constexpr std::string_view kInheritedEditText =
    "Изменение унаследованного соединения невозможно.\rДоступно только в атрибуте базового класса"_cp;
inline constexpr std::string_view kDeleteSourceCaption = "Удаление источника"_cp;
inline constexpr std::string_view kInheritedDeleteText =
    "Унаследованый источник - удаление невозможно.\r Деактивировать ?"_cp;
inline constexpr std::string_view kOutSocketsCaption = "Список исходящих соединений из атрибута"_cp;
inline constexpr std::string_view kSequenceCaption = "Последовательность отработки сокетов"_cp;
inline constexpr std::string_view kSetPriority = "Установить приоритет сокету"_cp;
inline constexpr std::string_view kPriorityPrompt = "введите приоритет: -127..127"_cp;
inline constexpr std::string_view kPriorityOutOfRange = "Приоритет должен быть в пределах -128..127"_cp;
inline constexpr std::string_view kSequenceWarning =
    "Внимание! \r\n1. Так как сокет не переопределяется, то его приоритет влияет на последователность "
    "отработки во всех атрибутах, где он присутствует.\r\n2. При модификации соединения, сокет может потерять "
    "свой приоритет."_cp;
// Longest socket caption shown in the parameter tree.
inline constexpr int kSocketCaptionMax = 100;

// The value-source kinds a parameter accepts.
inline constexpr uint8_t kSourceRoute = 1, kSourceConstant = 2, kSourceGrouping = 4, kSourceReference = 8;

class TOMInFuncPropPanel : public TKxPropPanelCustom {
  KX_CLASS(TOMInFuncPropPanel, TKxPropPanelCustom)

 public:
  enum TFuncAction { faAddRoute, faAddConstant, faAddReference, faAddGrouping, faSetReverse, faClearReverse,
                     faProperties, faDelete, faCount };

  explicit TOMInFuncPropPanel(platform::TComponent* owner);
  ~TOMInFuncPropPanel() override;

  // Taken over.
  void SetAttrAddr(std::unique_ptr<TOMAttrAddr> address);
  const TOMAttrAddr* GetAttrAddr() const { return attr_.get(); }
  // 1 initialisation, 2 calculation, 3 limitation; set by the host after construction.
  uint8_t FuncKind = 2;

  void LoadValues() override;
  // Applies a pending choice of functional.
  void ApplyChanges() override;
  bool Clean() const { return clean_; }

  // The combo's functionals (fixed or offered), the parameter tree and the actions.
  void FillCombo();
  void BuildTree();
  void UpdateActions();
  // The pending choice into the model, when not clean.
  void ApplyPending();
  // The source kinds the selected parameter accepts (0 without a selected parameter).
  uint8_t SelectedParamKinds() const;

  void AddSource(TFuncAction action);
  void SourceProperties();
  void DeleteSource();
  void SetReverse(bool on);

  TKxComboBox* FuncCombo() const { return combo_; }
  TKxMemo* DescriptionMemo() const { return memo_; }
  TKxTree* ParamTree() const { return tree_; }
  TKxAction* Action(TFuncAction which) const { return actions_[which]; }
  // The selected declaration; none for "[Нет функции]".
  const TInFuncDecl* SelectedDecl() const;

 private:
  TOMAttr* Attr() const;
  bool FixedList() const;
  void ComboChanged();
  void ShowDescription();
  void ShowSocketItem(TKxTreeItem* item, TSocket& socket);
  void RefreshSocketItems();
  TSocket* SelectedSocket() const;
  const TOMSocketAddr* SelectedSocketAddr() const;
  TKxTreeItem* SelectedParamItem() const;
  int32_t ItemElement(TKxCustomTreeItem* paramItem) const;

  std::unique_ptr<TOMAttrAddr> attr_;
  TKxComboBox* combo_ = nullptr;
  TKxMemo* memo_ = nullptr;
  TKxTree* tree_ = nullptr;
  TKxAction* actions_[faCount] = {};
  bool clean_ = true;
  bool loading_ = false;
};

class TOMAttrOutSocketsPanel : public TKxPropPanelCustom {
  KX_CLASS(TOMAttrOutSocketsPanel, TKxPropPanelCustom)

 public:
  explicit TOMAttrOutSocketsPanel(platform::TComponent* owner);
  ~TOMAttrOutSocketsPanel() override;
  // Taken over.
  void SetAttrAddr(std::unique_ptr<TOMAttrAddr> address);
  void LoadValues() override;
  TKxTree* Tree() const { return tree_; }

 protected:
  // Without the flat list when the descendant lays out its own.
  TOMAttrOutSocketsPanel(platform::TComponent* owner, bool withTree);

  std::unique_ptr<TOMAttrAddr> attr_;
  TKxTree* tree_ = nullptr;
};

class TOMAttrSequencePanel : public TOMAttrOutSocketsPanel {
  KX_CLASS(TOMAttrSequencePanel, TOMAttrOutSocketsPanel)

 public:
  explicit TOMAttrSequencePanel(platform::TComponent* owner);
  ~TOMAttrSequencePanel() override;
  void LoadValues() override;
  // The number in "Приоритет" becomes the selected socket's priority; the panel reloads.
  void SetPriority();

  TKxEdit* PriorityEdit() const { return priority_; }
  TKxAction* PriorityAction() const { return setPriority_; }

 private:
  TKxEdit* priority_ = nullptr;
  TKxAction* setPriority_ = nullptr;
};

// The five panels of the "Функциональность" page.
struct TFunctionalityPanels {
  TOMInFuncPropPanel* Calc = nullptr;
  TOMInFuncPropPanel* Init = nullptr;
  TOMInFuncPropPanel* Limit = nullptr;
  TOMAttrOutSocketsPanel* OutSockets = nullptr;
  TOMAttrSequencePanel* Sequence = nullptr;
};

// Adds to the tab control the tabs "Вычисление" (calculation), "Инициализация", "Ограничение" (the
// functional panels of kinds 2, 1, 3), "Исходящие соединения" and "Последовательность", each panel on its
// tab's page with a copy of the attribute's address, and loads them. The host applies the functional
// panels (ApplyChanges) with its own apply.
TFunctionalityPanels FillFunctionalityTabs(TKxTabControl& tabs, const TOMAttrAddr& attr);

}  // namespace kx
