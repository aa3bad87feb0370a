#pragma once
// The property pages of grids and grid columns, in design mode:
//   TGridPropsPanel         "Настройка сетки": header, grid lines, row height and DefineSlaveList; the row
//                           height also goes into the store "DP_Grid" as "DefaultRowHeight", which every
//                           grid created afterwards starts with (ReadDefaultGridRowHeight).
//   TGridFormsPanel         "Создание/Модификация": CreateMode and ModifyMode, the ModifyPath chooser,
//                           "Удаление разрешено" (the inverse of DeleteDisabled) and the form load options.
//   TDGridColumnPropPanel   "Колонка": the data field's page with the column's template, and for a text
//                           column zero hiding and auto-selection.
//   TGridEditTextPropsPanel "Свойства текста": font, alignment and borders of a text column's cells.
// Selectors and choosers come from the design dialogs (design_dialogs.h); a page whose selector is absent
// leaves that part out. UI thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "dataparts/editable_data_field.h"
#include "foundation/text.h"
#include "scenario/scenario_entity.h"

namespace kx {

class IFormLoadOptPanel;
class IVisualEditor;
class TDGrid;
class TDGridColumn;
class TDGridEdit;
class TKxCheckBox;
class TKxComboBox;
class TKxData;
class TKxEdit;
class TKxGroupBox;
class TKxImagePanel;
class TOMAttrAddr;
class TSysLog;
class TTemplateField;

inline constexpr std::string_view kGridPropsCaption = "Настройка сетки"_cp;
inline constexpr std::string_view kGridVisualGroup = "Визуальные характеристики"_cp;
inline constexpr std::string_view kGridShowHeader = "Показывать шапку"_cp;
inline constexpr std::string_view kGridShowLines = "Показывать линии сетки"_cp;
inline constexpr std::string_view kGridRowHeightCaption = "Высота строки"_cp;
inline constexpr std::string_view kGridDefineSlaveList = "Задавать список дочернему источнику данных"_cp;
inline constexpr std::string_view kGridFormsCaption = "Создание/Модификация"_cp;
inline constexpr std::string_view kGridCreateModeCaption = "Создание"_cp;
inline constexpr std::string_view kGridModifyModeCaption = "Модификация / Просмотр"_cp;
inline constexpr std::string_view kGridModeNone = "Запрещена"_cp;
inline constexpr std::string_view kGridModeInternal = "Внутри сетки"_cp;
inline constexpr std::string_view kGridModeForm = "Через объектную форму"_cp;
inline constexpr std::string_view kGridModifyPathCaption = "Просмотр объекта по пути"_cp;
inline constexpr std::string_view kGridDeleteAllowed = "Удаление разрешено"_cp;
inline constexpr std::string_view kNoClassInDataSource = "В источнике данных не назначен класс"_cp;
inline constexpr uint32_t kGridModifyPathFilter = 0x102020;
inline constexpr std::string_view kGridColumnPageCaption = "Колонка"_cp;
inline constexpr std::string_view kGridColumnTemplate = "Шаблон"_cp;
inline constexpr std::string_view kGridColumnHideZero = "Скрыть нулевые значения"_cp;
inline constexpr std::string_view kGridColumnAutoSelect = "Автовыделение текста"_cp;
inline constexpr std::string_view kGridTextPropsCaption = "Свойства текста"_cp;
// The row heights a stored "DefaultRowHeight" may hold; others are ignored.
inline constexpr int32_t kGridRowHeightMin = 1, kGridRowHeightMax = 1000;
inline constexpr std::string_view kGridRowHeightIgnoredFmt = "DefaultRowHeight: значение \"%s\" пропущено"_cp;

// The stored starting row height of new grids; none when unset, or (with a line in the log) when it is
// no integer or outside kGridRowHeightMin..kGridRowHeightMax or the store cannot be read.
std::optional<int32_t> ReadDefaultGridRowHeight(const TSysLog& log);
void WriteDefaultGridRowHeight(int32_t height);

// The grid's pages, appended; a column's: its page first, and the text page for a text column.
void AddGridPropPanels(std::vector<const TClassInfo*>& list);
void AddGridColumnPropPanels(const TDGridColumn& column, std::vector<const TClassInfo*>& list);

// A combo of the three modify modes (items carry the TGridModifyMode).
TKxComboBox* AddGridModeCombo(platform::TComponent* owner, platform::TWinControl* parent, std::string_view caption,
                              int32_t left, int32_t top);

class TGridPropsPanel : public TSEPropPanel {
  KX_CLASS(TGridPropsPanel, TSEPropPanel)

 public:
  explicit TGridPropsPanel(platform::TComponent* owner);
  void LoadValues() override;
  // A row height that is no integer raises the conversion error before anything changes.
  void ApplyChanges() override;

  TKxCheckBox* HeaderBox() const { return header_; }
  TKxCheckBox* LinesBox() const { return lines_; }
  TKxEdit* RowHeightEdit() const { return rowHeight_; }
  TKxCheckBox* SlaveListBox() const { return slaveList_; }

 private:
  TDGrid* Grid() const;
  TKxGroupBox* group_ = nullptr;
  TKxCheckBox* header_ = nullptr;
  TKxCheckBox* lines_ = nullptr;
  TKxEdit* rowHeight_ = nullptr;
  TKxCheckBox* slaveList_ = nullptr;
};

class TGridFormsPanel : public TSEPropPanel {
  KX_CLASS(TGridFormsPanel, TSEPropPanel)

 public:
  explicit TGridFormsPanel(platform::TComponent* owner);
  ~TGridFormsPanel() override;
  // Makes the grid's form load options for its data source's class when it has none.
  void LoadValues() override;
  void ApplyChanges() override;

  // A shown path goes; otherwise "В источнике данных не назначен класс" without a class, else the
  // entity chooser for the data source's class.
  void PathButtonClick();
  // "res>cancel" with a path shown, "view" without.
  void UpdatePathButton();

  TKxComboBox* CreateCombo() const { return create_; }
  TKxComboBox* ModifyCombo() const { return modify_; }
  TKxData* PathEdit() const { return path_; }
  TKxCheckBox* DeleteBox() const { return delete_; }
  const TOMAttrAddr* ShownPath() const { return shownPath_.get(); }
  IFormLoadOptPanel* OptionsPanel() const { return options_.get(); }

 private:
  TDGrid* Grid() const;
  void ShowPath(std::unique_ptr<TOMAttrAddr> path);

  TKxComboBox* create_ = nullptr;
  TKxComboBox* modify_ = nullptr;
  TKxData* path_ = nullptr;
  TKxCheckBox* delete_ = nullptr;
  std::unique_ptr<TOMAttrAddr> shownPath_;
  std::unique_ptr<IFormLoadOptPanel> options_;
};

class TDGridColumnPropPanel : public TDataFieldPropPanel {
  KX_CLASS(TDGridColumnPropPanel, TDataFieldPropPanel)

 public:
  explicit TDGridColumnPropPanel(platform::TComponent* owner);
  void LoadValues() override;
  void ApplyChanges() override;

  TTemplateField* Template() const { return template_; }
  TKxCheckBox* HideZeroBox() const { return hideZero_; }
  TKxCheckBox* AutoSelectBox() const { return autoSelect_; }

 private:
  TDGridColumn* Column() const;
  TTemplateField* template_ = nullptr;
  TKxCheckBox* hideZero_ = nullptr;
  TKxCheckBox* autoSelect_ = nullptr;
};

// The hidden label of text options and the visual selectors bound to it (font, alignment, margins and,
// when asked, the text itself): shared by the text column's page, the sub-cell dialog of the
// multi-field column and the data tree's dialogs.
class TTextOptsEditor {
 public:
  // The label goes into the parent (hidden); the selectors, when the design dialogs make them, into
  // `selectorsParent` one below the other from `top`, each as high as its content.
  TTextOptsEditor(platform::TComponent* owner, platform::TWinControl* parent,
                  platform::TWinControl* selectorsParent, int32_t top, bool withText = false);
  ~TTextOptsEditor();
  TTextOptsEditor(const TTextOptsEditor&) = delete;
  TTextOptsEditor& operator=(const TTextOptsEditor&) = delete;
  // Copies the options into the label's text container and shows them in the selectors.
  void Load(const TKxTextContainer& options);
  // Copies the label's text container into the options.
  void Store(TKxTextContainer& options) const;
  TKxImagePanel* Label() const { return label_; }
  // The top below the last selector.
  int32_t NextTop() const { return nextTop_; }
  const std::vector<std::unique_ptr<IVisualEditor>>& Selectors() const { return selectors_; }

 private:
  TKxImagePanel* label_ = nullptr;
  std::vector<std::unique_ptr<IVisualEditor>> selectors_;
  int32_t nextTop_ = 0;
};

// An entity page (so that the page host hands it the text column like the other pages).
class TGridEditTextPropsPanel : public TSEPropPanel {
  KX_CLASS(TGridEditTextPropsPanel, TSEPropPanel)

 public:
  explicit TGridEditTextPropsPanel(platform::TComponent* owner);
  ~TGridEditTextPropsPanel() override;
  void LoadValues() override;
  void ApplyChanges() override;
  TTextOptsEditor& Editor() const { return *editor_; }

 private:
  TDGridEdit* Column() const;
  std::unique_ptr<TTextOptsEditor> editor_;
};

}  // namespace kx
