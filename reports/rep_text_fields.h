#pragma once
// The elements of a text report that carry data or choose where the output goes: the output field
// (TRepTextField), the file field (TRepTextFileField), the image field (TRepTextImageField), and the
// special symbol (TRepTextSpecSymbol) with the global table of symbols (TSpecSymbols). The three fields
// are editable data fields whose data part gives the value; they may stand only inside a text report
// line, container or list (CanPlaceOn).
//
// File names from report data are checked before they reach the file system: a name with a control
// character or NUL is refused (kTextReportBadFileName). An image value must be an external value whose
// bytes form an image cell; anything else is refused with kTextImageNotExternal or the bitmap's own error.
//
// UI thread only.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "dataparts/editable_data_field.h"
#include "foundation/text.h"
#include "reports/rep_text.h"

namespace kx {

class TKxCheckBox;
class TKxComboBox;
class TKxEdit;
class TKxSpinEdit;
class TKxTree;
class TTemplateField;

inline constexpr std::string_view kTextFieldCaption = "Поле вывода"_cp;
inline constexpr std::string_view kTextFileFieldCaption = "Файл отчёта"_cp;
inline constexpr std::string_view kTextFileFieldName = "файл отчёта"_cp;
inline constexpr std::string_view kTextFileFieldText = "Файл"_cp;
inline constexpr std::string_view kTextImageFieldCaption = "Картинка"_cp;
inline constexpr std::string_view kTextSpecSymbolName = "Специальный символ"_cp;
inline constexpr std::string_view kTextImageDefaultFile = "img.bmp";
inline constexpr std::string_view kKeyTextFileEncoding = "Encoding";
inline constexpr std::string_view kTextDriveQuestionCaption = "Выгрузка в файл"_cp;
inline constexpr std::string_view kTextDriveQuestionFormat = "Диск %s не готов для выгрузки %s.\r Повторить?"_cp;
inline constexpr std::string_view kNoSpecSymbolChosen = "Необходимо указать специальный символ"_cp;
inline constexpr std::string_view kUnknownSpecSymbol = "<?>";
// An image field's value that is not an external value (followed by its class name).
// An image field's external value whose bytes are not one whole image cell.
inline constexpr std::string_view kTextImageNoPicture = "Значение картинки не является изображением"_cp;
inline constexpr std::string_view kTextImageNotExternal = "Значение картинки не является внешним значением: "_cp;

// ---- the special symbols ----

struct TSpecSymbol {
  std::string DisplayText;
  std::string ImageName;
  std::string Symbol;
  std::string Caption;
};

// The table: tab "<TAB>", then carriage return and line feed "<CR/LF>".
class TSpecSymbols {
 public:
  TSpecSymbols();
  int32_t GetCount() const { return static_cast<int32_t>(items_.size()); }
  const TSpecSymbol& GetItem(int32_t index) const { return items_.at(static_cast<size_t>(index)); }
  // The first entry whose symbol equals the text exactly; none.
  const TSpecSymbol* FindBySymbol(std::string_view symbol) const;
  // The entry's display text, "<?>" for a symbol not in the table.
  std::string DisplayTextOf(std::string_view symbol) const;

 private:
  std::vector<TSpecSymbol> items_;
};

// The global table (made on first use).
const TSpecSymbols& SpecSymbols();

// ---- the fields ----

// True inside a text report line, container or list: entity kind 4, container answer 2 or 3.
bool TextFieldPlacedOn(const TCustomScenarioEntity* entity);
// The text a field's element control shows: its data part's source caption, else the kind's caption.
std::string TextFieldDisplayText(const TEditableDataFieldCustom& field);
// Builds a field's element control into the slot (with a mover).
void AttachTextFieldControl(TEditableDataFieldCustom& field, TRepTextItemSlot& slot);
// Shows the field's display text in its element control, if it has one.
void ShowTextFieldText(const TEditableDataFieldCustom& field, TRepTextItemSlot& slot);

class TRepTextField : public TEditableDataFieldCustom, public IRepTextPrint {
  KX_CLASS(TRepTextField, TEditableDataFieldCustom)

 public:
  // An element control showing the data part's source (the kind's caption without a part).
  void CreateControl() override { AttachTextFieldControl(*this, slot_); }
  void DestroyControl() override;
  void DataPartChanged() override;
  static void DefineProperties(TPropertyBuilder<TRepTextField>& p);
  using TEditableDataFieldCustom::TEditableDataFieldCustom;

  bool AcceptsValue(const TValueDescriptor& descriptor) const override;
  bool CanPlaceOn(const TCustomScenarioEntity* entity) const override { return TextFieldPlacedOn(entity); }
  void KindCaption(std::string& text) const override { text = kTextFieldCaption; }
  void KindImage(std::string& text) const override { text = "rep_field"; }
  int32_t PlacingOrder() const override { return 0; }
  std::string GetDisplayName() const override { return std::string(kTextFieldCaption); }
  int32_t EntityKind() const override { return kTextReportKind; }
  void GetPropPanelClasses(std::vector<const TClassInfo*>& list) const override;
  // The data part's text through Template. HideZeroValue is not consulted.
  void Print(TRTPrintContextCustom& context) override;

  const std::string& GetTemplate() const { return template_; }
  void SetTemplate(const std::string& value) { template_ = value; }
  bool GetHideZeroValue() const { return hideZeroValue_; }
  void SetHideZeroValue(bool value) { hideZeroValue_ = value; }

 private:
  TRepTextItemSlot slot_;
  std::string template_;
  bool hideZeroValue_ = false;
};

// Whether the drive of a file name is ready, and the question asked while it is not (answers the
// modal result). Tests replace them; the defaults are IsDriveReady and a message box.
using TTextDriveReadyCheck = std::function<bool(std::string_view name)>;
using TTextDriveQuestion = std::function<int32_t(std::string_view caption, std::string_view text)>;
TTextDriveReadyCheck SetTextDriveReadyCheck(TTextDriveReadyCheck check);
TTextDriveQuestion SetTextDriveQuestion(TTextDriveQuestion question);

class TRepTextFileField : public TEditableDataFieldCustom, public IRepTextPrint {
  KX_CLASS(TRepTextFileField, TEditableDataFieldCustom)

 public:
  // An element control showing the data part's source (the kind's caption without a part).
  void CreateControl() override { AttachTextFieldControl(*this, slot_); }
  void DestroyControl() override;
  void DataPartChanged() override;
  using TEditableDataFieldCustom::TEditableDataFieldCustom;

  bool AcceptsValue(const TValueDescriptor& descriptor) const override;
  bool CanPlaceOn(const TCustomScenarioEntity* entity) const override { return TextFieldPlacedOn(entity); }
  void KindCaption(std::string& text) const override { text = kTextFileFieldCaption; }
  void KindImage(std::string& text) const override { text = "filesave"; }
  std::string GetDisplayName() const override { return std::string(kTextFileFieldName); }
  int32_t EntityKind() const override { return kTextReportKind; }
  void GetPropPanelClasses(std::vector<const TClassInfo*>& list) const override;
  void LoadFromMaker(TObjMaker& record) override;
  void SaveToMaker(TObjMaker& record) override;
  // The value names the context's file ("/" read as "\", ".txt" when it has no extension, taken
  // against the working folder) and sets its encoding; the folder is made. While the name's drive is
  // not ready the user is asked; Cancel aborts the generation silently.
  void Print(TRTPrintContextCustom& context) override;

  uint8_t GetEncoding() const { return encoding_; }
  void SetEncoding(uint8_t value) { encoding_ = value; }

 private:
  TRepTextItemSlot slot_;
  uint8_t encoding_ = 0;
};

class TRepTextImageField : public TEditableDataFieldCustom, public IRepTextPrint {
  KX_CLASS(TRepTextImageField, TEditableDataFieldCustom)

 public:
  // An element control showing the data part's source (the kind's caption without a part).
  void CreateControl() override { AttachTextFieldControl(*this, slot_); }
  void DestroyControl() override;
  void DataPartChanged() override;
  static void DefineProperties(TPropertyBuilder<TRepTextImageField>& p);
  explicit TRepTextImageField(platform::TComponent* owner);

  bool AcceptsValue(const TValueDescriptor& descriptor) const override;
  bool CanPlaceOn(const TCustomScenarioEntity* entity) const override { return TextFieldPlacedOn(entity); }
  void KindCaption(std::string& text) const override { text = kTextImageFieldCaption; }
  void KindImage(std::string& text) const override { text = "image"; }
  std::string GetDisplayName() const override { return std::string(kTextImageFieldCaption); }
  int32_t EntityKind() const override { return kTextReportKind; }
  void GetPropPanelClasses(std::vector<const TClassInfo*>& list) const override;
  // The picture fitted into Width x Height keeping its proportions, written as a Windows bitmap at
  // FileName; an empty value deletes that file. Nothing goes into the text output.
  void Print(TRTPrintContextCustom& context) override;

  const std::string& GetFileName() const { return fileName_; }
  void SetFileName(const std::string& value) { fileName_ = value; }
  int32_t GetWidth() const { return width_; }
  void SetWidth(int32_t value) { width_ = value; }
  int32_t GetHeight() const { return height_; }
  void SetHeight(int32_t value) { height_ = value; }

 private:
  TRepTextItemSlot slot_;
  std::string fileName_;
  int32_t width_ = 640;
  int32_t height_ = 480;
};

// The size a picture of w x h is written at in a box of width x height: scaled by the smaller of
// width / w and height / h (a ratio whose divisor is not positive counts as 0), each side rounded
// halves to even.
TSize FitTextImageSize(int32_t w, int32_t h, int32_t width, int32_t height);

class TRepTextSpecSymbol : public TRepTextLineElement, public IRepTextPrint {
  KX_CLASS(TRepTextSpecSymbol, TRepTextLineElement)

 public:
  static void DefineProperties(TPropertyBuilder<TRepTextSpecSymbol>& p);
  // The tab symbol.
  explicit TRepTextSpecSymbol(platform::TComponent* owner);

  std::string GetDisplayName() const override { return std::string(kTextSpecSymbolName); }
  void GetPropPanelClasses(std::vector<const TClassInfo*>& list) const override;
  // The symbol's own characters through the context's encoding.
  void Print(TRTPrintContextCustom& context) override { context.WriteText(symbol_); }

  void CreateControl() override { AttachElemControl(GetDisplayText()); }
  const std::string& GetSymbol() const { return symbol_; }
  // The control shows the new symbol's display text.
  void SetSymbol(const std::string& text);
  // What the element shows: the table's display text, "<?>" for another symbol.
  std::string GetDisplayText() const { return SpecSymbols().DisplayTextOf(symbol_); }

 private:
  std::string symbol_;
};

// ---- property pages ----

class TRepTextFieldPropPanel : public TSEPropPanel {
  KX_CLASS(TRepTextFieldPropPanel, TSEPropPanel)

 public:
  explicit TRepTextFieldPropPanel(platform::TComponent* owner);
  void LoadValues() override;
  void ApplyChanges() override;
  TTemplateField* TemplateField() const { return template_; }
  TKxCheckBox* HideZeroBox() const { return hideZero_; }

 private:
  TTemplateField* template_ = nullptr;
  TKxCheckBox* hideZero_ = nullptr;
};

class TRepTextFileFieldPropPanel : public TSEPropPanel {
  KX_CLASS(TRepTextFileFieldPropPanel, TSEPropPanel)

 public:
  explicit TRepTextFileFieldPropPanel(platform::TComponent* owner);
  void LoadValues() override;
  void ApplyChanges() override;
  TKxComboBox* EncodingBox() const { return encoding_; }

 private:
  TKxComboBox* encoding_ = nullptr;
};

class TRepTextImageFieldPropPanel : public TSEPropPanel {
  KX_CLASS(TRepTextImageFieldPropPanel, TSEPropPanel)

 public:
  explicit TRepTextImageFieldPropPanel(platform::TComponent* owner);
  void LoadValues() override;
  void ApplyChanges() override;
  TKxEdit* FileNameEdit() const { return fileName_; }
  TKxSpinEdit* WidthEdit() const { return width_; }
  TKxSpinEdit* HeightEdit() const { return height_; }

 private:
  TKxEdit* fileName_ = nullptr;
  TKxSpinEdit* width_ = nullptr;
  TKxSpinEdit* height_ = nullptr;
};

class TRepTextSpecSymbolPropPanel : public TSEPropPanel {
  KX_CLASS(TRepTextSpecSymbolPropPanel, TSEPropPanel)

 public:
  explicit TRepTextSpecSymbolPropPanel(platform::TComponent* owner);
  void LoadValues() override;
  // Raises kNoSpecSymbolChosen when no item is chosen.
  void ApplyChanges() override;
  TKxTree* SymbolList() const { return list_; }

 private:
  TKxTree* list_ = nullptr;
};

// The fields into EntityClassList and DataFieldClasses, the special symbol into EntityClassList.
void RegisterRepTextFieldClasses();

}  // namespace kx
