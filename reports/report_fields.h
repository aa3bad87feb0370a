#pragma once
// Report fields: the data fields of page reports. Each is an editable data field (its data part gives
// the value) whose control is a report label standing on a report page or inside one of its bands:
//   TReportField        a text label ("Отчётное поле");
//   TReportDigitField   the text printed one character per cell of a row of equal cells, as on printed
//                       forms ("Отчётное поле с поразрядным выводом"); its label is a TKxRepDigitLabel
//                       and its listing node comes from its print part (TReportDigitFieldPrint);
//   TReportImageField   the image held by the value's byte block ("Изображение").
// In design mode a field shows what it is bound to; in run mode every value change of the part is
// written into the label at once, and the report generator copies the label into the listing.
//
// A value the input template cannot format shows "###" (the text field shows the raw text to users who
// are not designers); nothing reaches the user. A list-bound text field that does not stand in the data
// line of a table on its own data source is only logged (channel "ReportFields").
//
// Saved keys of the digit label, after the item's: "DigitCount" (INT) and "FillChar" (STR). A stored
// count outside 1 .. kMaxDigitCount, or a key of another cell type, keeps the default and is logged.
//
// UI thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dataparts/editable_data_field.h"
#include "foundation/text.h"
#include "reports/report_label.h"
#include "reports/report_model.h"
#include "scenario/sc_entity_tree.h"

namespace kx {

class TKxCheckBox;
class TKxData;
class TKxSpinEdit;
class TTemplateField;

inline constexpr std::string_view kReportFieldsChannel = "ReportFields";
inline constexpr std::string_view kReportFieldKindCaption = "Отчётное поле"_cp;
inline constexpr std::string_view kReportDigitFieldKindCaption = "Отчётное поле с поразрядным выводом"_cp;
inline constexpr std::string_view kReportImageFieldKindCaption = "Изображение"_cp;
inline constexpr std::string_view kReportFieldOffGridFmt = "Внимание: Поле \"%s\" лежит не на сетке!"_cp;
inline constexpr std::string_view kReportFieldErrorText = "###";
inline constexpr std::string_view kRepTextFieldPageCaption = "Текстовое поле"_cp;
inline constexpr std::string_view kRepTextFieldTemplateCaption = "Шаблон"_cp;
inline constexpr std::string_view kRepTextFieldHideZeroCaption = "Скрыть нулевые значения"_cp;
inline constexpr std::string_view kRepDigitPageCaption = "Разрядное поле"_cp;
inline constexpr std::string_view kRepDigitCountCaption = "Количество разрядов"_cp;
inline constexpr std::string_view kRepDigitFillCaption = "Символ заполнения пустых ячеек"_cp;
// A cell count outside 1 .. kMaxDigitCount (followed by the number).
inline constexpr std::string_view kBadDigitCount = "Недопустимое количество разрядов: "_cp;

inline constexpr int32_t kDefaultDigitCount = 4;
inline constexpr int32_t kMaxDigitCount = 100;
// Design sizes in 0.1 mm.
inline constexpr int32_t kReportFieldWidth = 250, kReportFieldHeight = 50, kReportImageFieldSize = 250;

// What a digit cell shows: left-justified, cell i takes the i-th character of the text; right-justified,
// the character at i + length - count; a cell without a character shows the fill text.
std::string DigitCellText(std::string_view text, int32_t cell, int32_t count, std::string_view fill, bool right);
// The cell's text style: the horizontal bits replaced by centring, the rest kept.
TTextStyle DigitCellStyle(TTextStyle style);
// Only right alignment right-justifies; left and centred both left-justify.
inline bool DigitRightJustified(TTextStyle style) { return (style & tsHorizAlignRight) != 0; }

class TKxRepDigitLabel : public TKxCustomReportLabel, public IEntityControlRecord {
  KX_CLASS(TKxRepDigitLabel, TKxCustomReportLabel)

 public:
  TKxRepDigitLabel() = default;

  void SaveProperties(TObjMaker& maker) override;
  void LoadProperties(TObjMaker& maker) override;
  // A stored field keeps its label's place, size and look: the item's own record is field 3.
  void SaveControlRecord(TObjMaker& record) override { SaveProperties(record); }
  void LoadControlRecord(TObjMaker& record) override { LoadProperties(record); }
  // The frame, then each cell with its text centred and, but for the last, its right frame line.
  void Paint(platform::TCanvas& canvas) override;

  int32_t DigitCount() const { return digitCount_; }
  // Nothing when unchanged; a count outside 1 .. kMaxDigitCount raises kBadDigitCount. Unless loading,
  // the width becomes count x height (square cells) with left, top and height kept.
  void SetDigitCount(int32_t count);
  const std::string& FillChar() const { return fillChar_; }
  void SetFillChar(std::string_view text);
  // The text of cell i for the label's text and alignment.
  std::string CellText(int32_t cell) const;
  bool RightJustified() const { return DigitRightJustified(const_cast<TKxRepDigitLabel*>(this)->TextContainer().TextStyle()); }

 private:
  int32_t digitCount_ = kDefaultDigitCount;
  std::string fillChar_;
};

// The listing node of a digit field: a node for the field without text or frame, and a child per cell
// with the label's frame sides, centred style and the cell's text.
class TReportDigitFieldPrint : public TPrintPartCustom {
  KX_CLASS(TReportDigitFieldPrint, TPrintPartCustom)

 public:
  // None without a label (the generator then copies the item as it is).
  TRepStreamRect* CreateStreamRect(const TRect& rect) override;
  TKxRepDigitLabel* Label = nullptr;  // not owned; set while the field has its control
};

// The base of the three kinds: the label it shows, its print part and the placing rules.
class TReportFieldCustom : public TEditableDataFieldCustom, public IReportPrintPart {
  KX_CLASS(TReportFieldCustom, TEditableDataFieldCustom)

 public:
  explicit TReportFieldCustom(platform::TComponent* owner);
  // Child entities, then the label, then the parts.
  ~TReportFieldCustom() override;

  void DestroyControl() override;
  // A page-report form (entity kind 3) whose container answer is 2 (a page) or 3 (a data line).
  bool CanPlaceOn(const TCustomScenarioEntity* entity) const override;

  TPrintPartCustom* GetPrintPart() override { return printPart_.get(); }
  // The paged print engine's panel part (a report field's TRPPPanel); none for the other kinds.
  TObject* GetPanelPart() const { return panelPart_.get(); }
  TKxCustomReportLabel* FieldLabel() const { return label_; }
  bool InRunMode() const;

 protected:
  void SetPrintPart(std::unique_ptr<TPrintPartCustom> part) { printPart_ = std::move(part); }
  void SetPanelPart(std::unique_ptr<TObject> part) { panelPart_ = std::move(part); }
  // Puts the label under the parent entity's control and makes it the entity's control (frees it when
  // that fails).
  void AttachLabel(TKxCustomReportLabel* label);
  // The design captions: the item caption is the part's receiver text, the label's text its source
  // caption.
  void ShowDesignCaptions();

 private:
  TKxCustomReportLabel* label_ = nullptr;  // owned by its parent's item list; freed by DestroyControl
  std::unique_ptr<TPrintPartCustom> printPart_;
  std::unique_ptr<TObject> panelPart_;
};

// The text kinds: template, hidden zeros and the value written into the label in run mode.
class TReportTextFieldCustom : public TReportFieldCustom {
  KX_CLASS(TReportTextFieldCustom, TReportFieldCustom)

 public:
  static void DefineProperties(TPropertyBuilder<TReportTextFieldCustom>& p);
  using TReportFieldCustom::TReportFieldCustom;

  void AfterLoad() override;
  void ConnectDataPart() override;
  void DataPartChanged() override;
  // Run mode only: empty for a hidden zero, else the part's text.
  void ValueChanged() override;
  bool AcceptsValue(const TValueDescriptor& descriptor) const override;

  // ---- added virtual operations, in slot order
  virtual void TemplateChanged() { ApplyTemplate(); }
  // Empty text empties the label; other text is formatted through the input template.
  virtual void ShowValueText(std::string_view text) = 0;

  bool GetHideZeroValue() const { return hideZeroValue_; }
  void SetHideZeroValue(bool value) { hideZeroValue_ = value; }
  const std::string& GetTemplate() const { return template_; }
  // A different text runs TemplateChanged.
  void SetTemplate(std::string_view text);
  // The template in effect (the field's, else the part's) becomes the label's input template.
  void ApplyTemplate();

 protected:
  // Formats the text into the label; false (label untouched) when the template cannot format it.
  bool ShowFormatted(std::string_view text);

 private:
  bool hideZeroValue_ = false;
  std::string template_;
};

class TReportField : public TReportTextFieldCustom {
  KX_CLASS(TReportField, TReportTextFieldCustom)

 public:
  // With its paged print engine part (a TRPPPanel).
  explicit TReportField(platform::TComponent* owner);

  // A TKxReportLabel of 250 x 50, frame 1, without in-place editing.
  void CreateControl() override;
  void AfterLoad() override;
  // "###" for designers, the raw text for other users when the template fails.
  void ShowValueText(std::string_view text) override;
  void GetPropPanelClasses(std::vector<const TClassInfo*>& list) const override;
  void KindCaption(std::string& text) const override { text = kReportFieldKindCaption; }
  void KindImage(std::string& text) const override { text = "rep_field"; }
  int32_t PlacingOrder() const override { return 2; }
  std::string GetDisplayName() const override { return std::string(kReportFieldKindCaption); }

  TKxReportLabel* Label() const { return static_cast<TKxReportLabel*>(FieldLabel()); }
  // Logs the warning when the field is bound to a list but stands outside the data line of a table on
  // that list; answers whether it logged.
  bool CheckGrid();
};

class TReportDigitField : public TReportTextFieldCustom {
  KX_CLASS(TReportDigitField, TReportTextFieldCustom)

 public:
  // Creates the print part.
  explicit TReportDigitField(platform::TComponent* owner);

  // A TKxRepDigitLabel of DigitCount x 50 by 50, frame 1; the print part takes it.
  void CreateControl() override;
  void DestroyControl() override;
  // "###" whoever looks when the template fails.
  void ShowValueText(std::string_view text) override;
  void GetPropPanelClasses(std::vector<const TClassInfo*>& list) const override;
  void KindCaption(std::string& text) const override { text = kReportDigitFieldKindCaption; }
  void KindImage(std::string& text) const override { text = "rep_digit_field"; }
  int32_t PlacingOrder() const override { return 3; }
  std::string GetDisplayName() const override { return std::string(kReportDigitFieldKindCaption); }

  TKxRepDigitLabel* Label() const { return static_cast<TKxRepDigitLabel*>(FieldLabel()); }
};

class TReportImageField : public TReportFieldCustom {
  KX_CLASS(TReportImageField, TReportFieldCustom)

 public:
  using TReportFieldCustom::TReportFieldCustom;

  // A TKxReportLabel of 250 x 250, frame 1; captions in design mode only.
  void CreateControl() override;
  void ConnectDataPart() override;
  // In both modes: the image of the value's byte block, or none.
  void ValueChanged() override;
  // A plain value of the built-in image type or one derived from it.
  bool AcceptsValue(const TValueDescriptor& descriptor) const override;
  void KindCaption(std::string& text) const override { text = kReportImageFieldKindCaption; }
  void KindImage(std::string& text) const override { text = "image"; }
  int32_t PlacingOrder() const override { return 2; }
  std::string GetDisplayName() const override { return std::string(kReportImageFieldKindCaption); }

  TKxReportLabel* Label() const { return static_cast<TKxReportLabel*>(FieldLabel()); }
};

// ---- property pages

// "Текстовое поле": the template and the hidden zeros of a text kind.
class TReportFieldPropPanelCustom : public TSEPropPanel {
  KX_CLASS(TReportFieldPropPanelCustom, TSEPropPanel)

 public:
  explicit TReportFieldPropPanelCustom(platform::TComponent* owner);
  void LoadValues() override;
  void ApplyChanges() override;

  TTemplateField* TemplateField() const { return template_; }
  TKxCheckBox* HideZeroBox() const { return hideZero_; }

 protected:
  TReportTextFieldCustom* Field() const;

 private:
  TTemplateField* template_ = nullptr;
  TKxCheckBox* hideZero_ = nullptr;
};

class TRepFieldPropPanel : public TReportFieldPropPanelCustom {
  KX_CLASS(TRepFieldPropPanel, TReportFieldPropPanelCustom)

 public:
  using TReportFieldPropPanelCustom::TReportFieldPropPanelCustom;
};

// "Разрядное поле": the text rows, then the cell count (1 .. 100) and the fill text.
class TRepDigitFieldPropPanel : public TReportFieldPropPanelCustom {
  KX_CLASS(TRepDigitFieldPropPanel, TReportFieldPropPanelCustom)

 public:
  explicit TRepDigitFieldPropPanel(platform::TComponent* owner);
  void LoadValues() override;
  void ApplyChanges() override;

  TKxSpinEdit* CountEdit() const { return count_; }
  TKxData* FillEdit() const { return fill_; }

 private:
  TKxSpinEdit* count_ = nullptr;
  TKxData* fill_ = nullptr;
};

// The three kinds into EntityClassList and DataFieldClasses, in this order (once).
void RegisterReportFieldClasses();

}  // namespace kx
