#pragma once
// The property pages and dialogs of data trees (design mode):
//   TTreeVisiblePropPanel   "Визуальные свойства дерева": the eight look properties of the entity;
//   TTreeColumnsPropPanel   "Колонки": the entity's columns, changed at once (TDPColumnPropDialog);
//   TTreePropPanel          "Содержимое дерева": the template tree, edited on a deep copy that Apply hands
//                           to the entity (an empty tree leaves the entity without templates);
//   TDPLabelPropDialog      "Свойства метки" with TDPLabelPropPanel;
//   TDPDSListPropDialog     "Свойства списка объектов" with TDPDSListPropPanel (data source, deletion,
//                           recursive reference, form options kept per class) and TDPFieldsPropPanel
//                           (the list's fields, changed at once);
//   TDPTextFieldPropDialog  "Свойства текстового поля": the field's data part, template, zero hiding and
//                           text options.
// The columns, contents and fields pages carry their commands on a toolbar over their list and in a popup
// menu on it (a right click), in the same order. Modal dialogs run through TTreeDialogRunner so that tests
// can answer them. UI thread only.
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "controls/tree_page_dialog.h"
#include "dataparts/dp_tree.h"
#include "scenario/scenario_entity.h"

namespace kx {

class TKxCheckBox;
class TKxComboBox;
class TKxData;
class TKxEdit;
class TKxSpinEdit;
class TKxTree;
class TSelectDataPartPropPanel;
class TTemplateField;
class TTextOptsEditor;

inline constexpr std::string_view kTreeVisibleCaption = "Визуальные свойства дерева"_cp;
inline constexpr std::string_view kTreeShowHeader = "Показывать шапку"_cp;
inline constexpr std::string_view kTreeHeaderHeight = "Высота шапки"_cp;
inline constexpr std::string_view kTreeItemHeight = "Высота итема"_cp;
inline constexpr std::string_view kTreeShowLines = "Показывать линии"_cp;
inline constexpr std::string_view kTreeGrayRows = "Выделять нечётные строки серым"_cp;
inline constexpr std::string_view kTreeSelectLine = "Выделять всю строку"_cp;
inline constexpr std::string_view kTreeIndent = "Ширина отступа между уровнями"_cp;
inline constexpr std::string_view kTreeCheckChilds = "Автоматически проверять наличие дочерних элементов"_cp;
inline constexpr std::string_view kTreeColumnsCaption = "Колонки"_cp;
inline constexpr std::string_view kTreeAddCaption = "Добавить"_cp;
inline constexpr std::string_view kTreeColumnDialogCaption = "Свойства колонки"_cp;
inline constexpr std::string_view kTreeColumnWidth = "Ширина колонки"_cp;
inline constexpr std::string_view kTreeTextSetup = "Настройка текста"_cp;
inline constexpr std::string_view kTreeContentsCaption = "Содержимое дерева"_cp;
inline constexpr std::string_view kTreeDeleteAsk = "Продолжить?"_cp;
inline constexpr std::string_view kTreeLabelPropsCaption = "Свойства метки"_cp;
inline constexpr std::string_view kTreeLabelText = "Текст"_cp;
inline constexpr std::string_view kTreeListPropsCaption = "Свойства списка"_cp;
inline constexpr std::string_view kTreeListDialogCaption = "Свойства списка объектов"_cp;
inline constexpr std::string_view kTreeDataSource = "Источник данных"_cp;
inline constexpr std::string_view kTreeRecursiveRef = "Рекурсивная ссылка"_cp;
inline constexpr std::string_view kTreeChooseRecursiveRef = "Укажите рекурсивную ссылку"_cp;
inline constexpr std::string_view kTreeClearHint = "Очистить"_cp;
inline constexpr std::string_view kTreeChooseHint = "Выбрать"_cp;
inline constexpr std::string_view kTreeAllowDelete = "Разрешить удаление"_cp;
inline constexpr std::string_view kTreeFieldsCaption = "Список полей"_cp;
inline constexpr std::string_view kTreeAddTextField = "Добавить текстовое поле"_cp;
inline constexpr std::string_view kTreeAddImage = "Добавить изображение"_cp;
inline constexpr std::string_view kTreeFieldDialogCaption = "Свойства поля"_cp;
inline constexpr std::string_view kTreeTextFieldDialogCaption = "Свойства текстового поля"_cp;
inline constexpr std::string_view kTreeDisplayPage = "Отображение"_cp;
inline constexpr std::string_view kTreeTemplateCaption = "Шаблон"_cp;
inline constexpr std::string_view kTreeHideZero = "Скрыть нулевые значения"_cp;
inline constexpr std::string_view kTreeVisualGroup = "Визуальные свойства"_cp;

// The toolbar over the list of the columns, contents and fields pages.
inline constexpr int32_t kTreePageBarTop = 8, kTreePageBarHeight = 30;
// Runs a modal dialog; answers whether it closed with OK. Tests replace it.
using TTreeDialogRunner = std::function<bool(platform::TComponent& dialog)>;
TTreeDialogRunner& TreeDialogRunner();

class TTreeVisiblePropPanel : public TSEPropPanel {
  KX_CLASS(TTreeVisiblePropPanel, TSEPropPanel)

 public:
  explicit TTreeVisiblePropPanel(platform::TComponent* owner);
  void LoadValues() override;
  void ApplyChanges() override;
  TKxCheckBox* Box(int32_t i) const { return boxes_[i]; }  // header, lines, grey rows, whole row, check
  TKxSpinEdit* Spin(int32_t i) const { return spins_[i]; }  // header height, item height, indent

 private:
  TDPTreeCustom* Tree() const { return dynamic_cast<TDPTreeCustom*>(GetEntity()); }
  TKxCheckBox* boxes_[5] = {};
  TKxSpinEdit* spins_[3] = {};
};

class TDPColumnPropDialog : public TKxPropDialog {
  KX_CLASS(TDPColumnPropDialog, TKxPropDialog)

 public:
  explicit TDPColumnPropDialog(platform::TComponent* owner);
  ~TDPColumnPropDialog() override;
  void SetColumn(TDPTreeColumn* column);
  void Apply() override;
  TKxSpinEdit* WidthEdit() const { return width_; }
  TTextOptsEditor& Editor() const { return *editor_; }

 private:
  TDPTreeColumn* column_ = nullptr;
  TKxSpinEdit* width_ = nullptr;
  std::unique_ptr<TTextOptsEditor> editor_;
};

class TTreeColumnsPropPanel : public TSEPropPanel {
  KX_CLASS(TTreeColumnsPropPanel, TSEPropPanel)

 public:
  explicit TTreeColumnsPropPanel(platform::TComponent* owner);
  void LoadValues() override;
  void AddColumn();
  void EditColumn();
  void DeleteColumn();
  TKxTree* List() const { return list_; }
  TKxAction* AddAction() const { return add_; }
  TKxAction* PropsAction() const { return props_; }
  TKxAction* DeleteAction() const { return delete_; }

 private:
  TDPTreeCustom* Tree() const { return dynamic_cast<TDPTreeCustom*>(GetEntity()); }
  bool RunDialog(TDPTreeColumn& column);
  void ShowColumn(TKxTreeItem* item, TDPTreeColumn* column);
  void UpdateActions();
  TKxTree* list_ = nullptr;
  TKxAction* add_ = nullptr;
  TKxAction* props_ = nullptr;
  TKxAction* delete_ = nullptr;
};

class TTreeItemsPropPanelCustom : public TSEPropPanel {
  KX_CLASS(TTreeItemsPropPanelCustom, TSEPropPanel)

 public:
  explicit TTreeItemsPropPanelCustom(platform::TComponent* owner);
  ~TTreeItemsPropPanelCustom() override;
  // A deep copy of the entity's root (a new empty root without one), every template an item, all expanded.
  void LoadValues() override;
  // The entity gets a deep copy of the page's root when it has children, else none.
  void ApplyChanges() override;
  // The template of the class under the selected template (or the root): made, given the entity, edited;
  // kept as the last child on OK, freed on cancel. Answers the new template when kept.
  TDPTreeItemCustom* CreateTemplate(const TClassInfo& cls);
  void EditSelected();
  void DeleteSelected();
  TDPTreeItemCustom* WorkingRoot() const { return root_.get(); }
  TKxTree* List() const { return list_; }
  TKxAction* CreateActionFor(const TClassInfo& cls) const;
  TKxAction* PropsAction() const { return props_; }
  TKxAction* DeleteAction() const { return delete_; }
  void UpdateActions();

 protected:
  // The offered classes (the concrete page fills them, then calls MakeActions).
  std::vector<const TClassInfo*> Classes;
  void MakeActions();

 private:
  TDPTreeCustom* Tree() const { return dynamic_cast<TDPTreeCustom*>(GetEntity()); }
  TDPTreeItemCustom* SelectedTemplate() const;
  void AddItems(TObject* parent, TDPTreeItemCustom* t);
  std::unique_ptr<TDPTreeItemCustom> root_;
  TKxTree* list_ = nullptr;
  std::vector<std::pair<const TClassInfo*, TKxAction*>> creates_;
  TKxAction* props_ = nullptr;
  TKxAction* delete_ = nullptr;
};

class TTreePropPanel : public TTreeItemsPropPanelCustom {
  KX_CLASS(TTreePropPanel, TTreeItemsPropPanelCustom)

 public:
  explicit TTreePropPanel(platform::TComponent* owner);
};

class TDPLabelPropPanel : public TKxPropPanelCustom {
  KX_CLASS(TDPLabelPropPanel, TKxPropPanelCustom)

 public:
  explicit TDPLabelPropPanel(platform::TComponent* owner);
  void LoadValues() override;
  void ApplyChanges() override;
  TDPTreeItemLabel* Label = nullptr;
  TKxEdit* TextEdit() const { return edit_; }

 private:
  TKxEdit* edit_ = nullptr;
};

class TDPLabelPropDialog : public TKxTreePageDialog {
  KX_CLASS(TDPLabelPropDialog, TKxTreePageDialog)

 public:
  explicit TDPLabelPropDialog(platform::TComponent* owner);
  void SetLabel(TDPTreeItemLabel* label);
  TDPLabelPropPanel* Page() const { return page_; }

 private:
  TDPLabelPropPanel* page_ = nullptr;
};

class TDPDSListPropPanel : public TKxPropPanelCustom {
  KX_CLASS(TDPDSListPropPanel, TKxPropPanelCustom)

 public:
  explicit TDPDSListPropPanel(platform::TComponent* owner);
  ~TDPDSListPropPanel() override;
  void SetList(TDPTreeItemDSListCustom* list);
  void LoadValues() override;
  void ApplyChanges() override;
  // The combo chose another source: options for its class replace the shown ones when the class differs.
  void SourceChosen();
  void ClearRecursiveRef();
  // The choice of the recursive reference among RecursiveRefCandidates in the design dialogs' "Выбор"
  // captioned "Укажите рекурсивную ссылку"; a cancelled choice changes nothing. Without those dialogs
  // the choice is not offered.
  void ChooseRecursiveRef();
  // The attributes of the chosen source's class that are the forward end of a relation and refer to
  // that class or one of its ancestors.
  std::vector<std::unique_ptr<TOMAttrAddr>> RecursiveRefCandidates() const;
  // The button of the reference edit: clears a shown reference ("eraser", "Очистить"), or opens the
  // choice ("view", "Выбрать"), hidden when the choice is not offered.
  TKxAction* RecursiveRefAction() const { return refAction_; }
  TKxData* RecursiveRefEdit() const { return refText_; }
  TKxComboBox* SourceCombo() const { return combo_; }
  TKxCheckBox* DeleteBox() const { return delete_; }
  TFormLoadOptions* ShownOptions() const { return options_.get(); }
  const TOMAttrAddr* ShownRecursiveRef() const { return ref_.get(); }
  TClDataSource* ChosenSource() const;

 private:
  TDPTreeItemDSListCustom* list_ = nullptr;
  void ShowRecursiveRef();

  TKxComboBox* combo_ = nullptr;
  TKxData* refText_ = nullptr;
  TKxAction* refAction_ = nullptr;
  TKxCheckBox* delete_ = nullptr;
  std::unique_ptr<TFormLoadOptions> options_;
  std::unique_ptr<TOMAttrAddr> ref_;
  std::vector<TClDataSource*> sources_;
};

class TDPFieldsPropPanel : public TKxPropPanelCustom {
  KX_CLASS(TDPFieldsPropPanel, TKxPropPanelCustom)

 public:
  explicit TDPFieldsPropPanel(platform::TComponent* owner);
  void SetList(TDPTreeItemDSListCustom* list);
  void LoadValues() override;
  void AddTextField();
  void AddImageField();
  void EditField();
  void DeleteField();
  TKxTree* List() const { return tree_; }
  TKxAction* PropsAction() const { return props_; }
  TKxAction* DeleteAction() const { return delete_; }
  // Properties and deletion are enabled while a field is chosen.
  void UpdateActions();

 private:
  TDPItemField* SelectedField() const;
  TKxCustomTreeItem* ShowField(TDPItemField* field);
  TDPTreeItemDSListCustom* list_ = nullptr;
  TKxTree* tree_ = nullptr;
  TKxAction* props_ = nullptr;
  TKxAction* delete_ = nullptr;
};

class TDPDSListPropDialog : public TKxTreePageDialog {
  KX_CLASS(TDPDSListPropDialog, TKxTreePageDialog)

 public:
  explicit TDPDSListPropDialog(platform::TComponent* owner);
  void SetList(TDPTreeItemDSListCustom* list);
  TDPDSListPropPanel* ListPage() const { return listPage_; }
  TDPFieldsPropPanel* FieldsPage() const { return fieldsPage_; }

 private:
  TDPDSListPropPanel* listPage_ = nullptr;
  TDPFieldsPropPanel* fieldsPage_ = nullptr;
};

class TDPTextFieldPropDialog : public TKxTreePageDialog {
  KX_CLASS(TDPTextFieldPropDialog, TKxTreePageDialog)

 public:
  explicit TDPTextFieldPropDialog(platform::TComponent* owner);
  ~TDPTextFieldPropDialog() override;
  void SetField(TDPTextField* field);
  void Apply() override;

 private:
  TDPTextField* field_ = nullptr;
  TSelectDataPartPropPanel* partPage_ = nullptr;
  TTemplateField* template_ = nullptr;
  TKxCheckBox* hideZero_ = nullptr;
  std::unique_ptr<TTextOptsEditor> editor_;
};

// The base pages, the contents page and the template dialogs into TreeTemplateEditors().
void RegisterTreePages();

}  // namespace kx
