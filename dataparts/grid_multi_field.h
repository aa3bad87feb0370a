#pragma once
// TDGridMultiField: a grid column whose cell shows several values side by side, one sub-cell (TGMFValue)
// each with its own data part bound to the grid's data source, template, zero hiding and text options.
// A column placed for an attribute gets a data part of its own like every field; the column turns it
// into its first sub-cell and keeps no part of its own.
//
// Saved keys, after the data field's: "Values" (only with sub-cells), a numbered-field record whose field
// i holds sub-cell i's property record: "DataPart" (a record: field 1 the part's class name, field 2 the
// part's record; only with a part), the published HideZeroValue and Template, and "TextOpts" (the text
// options' modified parts). A class name the data-part registry does not know fails the column's load
// with the registry's message; a record of the wrong shape fails it with kGMFRecordDamaged.
//
// A value that its sub-cell's template cannot show is drawn as "###" on a reddish cell, as the text
// column does; the other sub-cells and rows are filled as usual. UI thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "controls/text_container.h"
#include "controls/tree_page_dialog.h"
#include "dataparts/grid_columns.h"
#include "foundation/text.h"
#include "scenario/scenario_entity.h"

namespace kx {

class TDGridMultiField;
class TKxAction;
class TKxCheckBox;
class TKxPopupMenu;
class TKxTree;
class TSelectDataPartPropPanel;
class TTemplateField;
class TTextOptsEditor;

inline constexpr std::string_view kMultiFieldCaption = "Мультиполе"_cp;
inline constexpr std::string_view kMultiFieldImage = "attr_store_mode#1";
inline constexpr std::string_view kKeyValues = "Values";
inline constexpr std::string_view kGMFRecordDamaged = "Повреждена запись под-ячейки мультиполя"_cp;
inline constexpr std::string_view kGMFSubCellsCaption = "Список под-ячеек"_cp;
inline constexpr std::string_view kGMFItemFmt = "Ячейка \"%s\""_cp;
inline constexpr std::string_view kGMFItemNoCaption = "Ячейка"_cp;
inline constexpr std::string_view kGMFAddCaption = "Добавить"_cp;
inline constexpr std::string_view kGMFPropsCaption = "Свойства"_cp;
inline constexpr std::string_view kGMFDeleteCaption = "Удалить"_cp;
inline constexpr std::string_view kGMFDeleteQuestionCaption = "Удаление"_cp;
inline constexpr std::string_view kGMFDeleteQuestion = "Продолжить ?"_cp;
inline constexpr std::string_view kGMFDialogCaption = "Свойства под-ячейки"_cp;
inline constexpr std::string_view kGMFMainPageCaption = "Основные"_cp;
inline constexpr std::string_view kGMFVisualGroup = "Визуальные свойства ячейки"_cp;

// One sub-cell of a multi-field column.
class TGMFValue : public TObject {
  KX_CLASS(TGMFValue, TObject)

 public:
  static void DefineProperties(TPropertyBuilder<TGMFValue>& p);
  TGMFValue();
  ~TGMFValue() override;

  bool GetHideZeroValue() const { return hideZero_; }
  void SetHideZeroValue(bool value) { hideZero_ = value; }
  const std::string& GetTemplate() const { return template_; }
  void SetTemplate(std::string_view text) { template_ = text; }
  // Template, else the data part's template.
  std::string EffectiveTemplate() const;
  TCustomDataPart* DataPart() const { return part_.get(); }
  // Frees the previous part, takes the new one, binds it to the column (context flag, data source,
  // session, owning entity) and activates it when the column's control is built.
  void SetDataPart(std::unique_ptr<TCustomDataPart> part);
  TKxTextContainer& TextOpts() { return *textOpts_; }
  TDGridMultiField* Column() const { return column_; }
  void SetColumn(TDGridMultiField* column) { column_ = column; }
  // Binds the part to the column as SetDataPart does (after the column changed its data source).
  void BindPart();

  // The stored form of one sub-cell (see the header); the maker stands on its property record.
  void ReadFrom(TObjMaker& record);
  void WriteTo(TObjMaker& record) const;
  // Fills sub-value `index` of the cell for the row; false when the value could not be shown.
  bool FillSubCell(TGridCell& cell, int32_t index, int32_t row);
  // The caption of the part's source; empty without a part.
  std::string Caption() const;

 private:
  bool hideZero_ = false;
  std::string template_;
  std::unique_ptr<TCustomDataPart> part_;
  std::unique_ptr<TKxTextContainer> textOpts_;
  TDGridMultiField* column_ = nullptr;
};

class TDGridMultiField : public TDGridColumn {
  KX_CLASS(TDGridMultiField, TDGridColumn)

 public:
  explicit TDGridMultiField(platform::TComponent* owner);
  ~TDGridMultiField() override;

  void ControlCreated() override;
  void AfterLoad() override;
  void DataSourceChanged(TCustomDataSource* old) override;
  void LoadFromMaker(TObjMaker& record) override;
  void SaveToMaker(TObjMaker& record) override;
  std::string GetCaptionText() const override;
  std::string GetHintText() const override;
  std::unique_ptr<TKxImage> GetImage() const override;
  void GetPropPanelClasses(std::vector<const TClassInfo*>& list) const override;
  void ConnectDataPart() override;
  bool AcceptsValue(const TValueDescriptor& descriptor) const override;
  void KindCaption(std::string& text) const override { text = kMultiFieldCaption; }
  void KindImage(std::string& text) const override { text = kMultiFieldImage; }
  int32_t PlacingOrder() const override { return 3; }
  void FillCell(TGridCell& cell, int32_t row) override;
  void UpdateColumnActions() override;

  // Appends the sub-cell (taken over) and makes the column its owner.
  TGMFValue* AddValue(std::unique_ptr<TGMFValue> value);
  // Removes the sub-cell and frees it; nothing for one of another column.
  void RemoveValue(TGMFValue* value);
  int32_t ValueCount() const { return static_cast<int32_t>(values_.size()); }
  TGMFValue* Value(int32_t index) const { return values_.at(static_cast<size_t>(index)).get(); }
  // Whether the last fill met a value it could not show.
  bool FailedToShow() const { return failedToShow_; }
  // The header's caption again (after the sub-cells changed).
  void RefreshCaption();

 private:
  std::vector<std::unique_ptr<TGMFValue>> values_;
  bool suppressConversion_ = false;
  bool failedToShow_ = false;
};

// "Список под-ячеек": the column's sub-cells, added, edited and removed at once.
class TGMFSubCellsPanel : public TSEPropPanel {
  KX_CLASS(TGMFSubCellsPanel, TSEPropPanel)

 public:
  explicit TGMFSubCellsPanel(platform::TComponent* owner);
  void LoadValues() override;

  // A new sub-cell with a new attribute part, edited in the dialog; appended on OK.
  void AddSubCell();
  void EditSubCell();
  // Asks "Продолжить ?"; on Yes the sub-cell goes.
  void DeleteSubCell();
  void UpdateActions();

  TKxTree* List() const { return list_; }
  TKxAction* AddAction() const { return add_; }
  TKxAction* PropsAction() const { return props_; }
  TKxAction* DeleteAction() const { return delete_; }
  TKxPopupMenu* Popup() const { return popup_; }
  // The item text of a sub-cell.
  static std::string ItemText(const TGMFValue& value);

 protected:
  // Runs the sub-cell dialog modally; true on OK. Tests replace it.
  virtual bool RunValueDialog(TGMFValue& value);

 private:
  TDGridMultiField* Column() const;
  TGMFValue* SelectedValue() const;
  TKxTree* list_ = nullptr;
  TKxAction* add_ = nullptr;
  TKxAction* props_ = nullptr;
  TKxAction* delete_ = nullptr;
  TKxPopupMenu* popup_ = nullptr;
};

// "Свойства под-ячейки": the template, zero hiding and text options of a sub-cell, and its data part.
class TGMFValuePropDialog : public TKxTreePageDialog {
  KX_CLASS(TGMFValuePropDialog, TKxTreePageDialog)

 public:
  explicit TGMFValuePropDialog(platform::TComponent* owner);
  ~TGMFValuePropDialog() override;
  // The sub-cell edited (not owned); its values go into the pages.
  void SetValue(TGMFValue* value);
  // The pages' apply, then the sub-cell takes the part, template, zero hiding and text options.
  void Apply() override;

  TTemplateField* Template() const { return template_; }
  TKxCheckBox* HideZeroBox() const { return hideZero_; }
  TSelectDataPartPropPanel* PartPage() const { return partPage_; }
  TTextOptsEditor& TextEditor() const { return *textEditor_; }

 private:
  TGMFValue* value_ = nullptr;
  TTemplateField* template_ = nullptr;
  TKxCheckBox* hideZero_ = nullptr;
  TSelectDataPartPropPanel* partPage_ = nullptr;
  std::unique_ptr<TTextOptsEditor> textEditor_;
};

}  // namespace kx
