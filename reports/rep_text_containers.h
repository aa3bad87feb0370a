#pragma once
// The containers of a text report: elements that group other elements and decide what of their
// children's output reaches the file.
//   - TRepTextBoolContainer passes the output on only when its logic value is true (always, without a
//     data part). Its children print in every case, so their side effects (an image field's file, a
//     list fetching its rows) happen even when nothing is written.
//   - TRepTextXMLContainer wraps the output in an opening and a closing tag named by its value ("tag
//     attributes", split at the first blank), optionally one child line per output line with an indent.
//     The children's text is written as it is: nothing is escaped for XML (children may write markup on
//     purpose), so a value holding "<" or "&" makes the output no longer well-formed.
// Both print their children into a TTempContext and write the result through the outer context, whose
// encoding so applies once to the whole output. Without a data part the XML container prints nothing at
// all, children included.
//
// Saved keys of the XML container, each written only when it differs from its default and read only
// when present; a stored key of another cell type reads as the default:
//   "Ident" STR (two blanks), "FirstTagEnabled" BOOL (true), "LastTagEnabled" BOOL (true),
//   "Multiline" BOOL (false), "SkipEmpty" BOOL (false).
//
// UI thread only.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dataparts/editable_data_field.h"
#include "foundation/text.h"
#include "reports/rep_text.h"
#include "reports/rep_text_design.h"

namespace kx {

class TKxCheckBox;
class TKxEdit;
class TRepTextContainerCtl;
class TRepTextXMLContCtl;

inline constexpr std::string_view kBoolContainerCaption = "Контейнер по условию"_cp;
inline constexpr std::string_view kBoolContainerNoPartHeader = "Логический контейнер"_cp;
inline constexpr std::string_view kXMLContainerCaption = "XML контейнер"_cp;
inline constexpr std::string_view kXMLHeaderEditedCaption = "Изменение заголовка XML контейнера"_cp;
inline constexpr std::string_view kXMLNoPartHeader = "XML";
inline constexpr std::string_view kXMLHeaderLabelFormat = "<%s>";
// A conditional container whose value is not a logic value (followed by the container's name and the
// value's class).
inline constexpr std::string_view kBoolContainerNotLogic =
    "Значение контейнера по условию \"%s\" не является логическим: %s"_cp;
inline constexpr std::string_view kKeyXMLIdent = "Ident";
inline constexpr std::string_view kKeyXMLFirstTag = "FirstTagEnabled";
inline constexpr std::string_view kKeyXMLLastTag = "LastTagEnabled";
inline constexpr std::string_view kKeyXMLMultiline = "Multiline";
inline constexpr std::string_view kKeyXMLSkipEmpty = "SkipEmpty";
inline constexpr std::string_view kXMLDefaultIndent = "  ";

// The base of both containers: placed like the text fields, holds elements and lines (container answer
// 2), frees its children before it goes.
class TRepTextContainerCustom : public TEditableDataFieldCustom, public IRepTextPrint {
  KX_CLASS(TRepTextContainerCustom, TEditableDataFieldCustom)

 public:
  using TEditableDataFieldCustom::TEditableDataFieldCustom;
  ~TRepTextContainerCustom() override;

  bool CanPlaceOn(const TCustomScenarioEntity* entity) const override;
  int32_t IsContainer() const override { return kTextLineContainer; }
  int32_t EntityKind() const override { return kTextReportKind; }
  void DestroyControl() override;

  // The header text the control shows; UpdateHeader pushes it to the control.
  virtual std::string HeaderText() const = 0;
  virtual void UpdateHeader();

  void AfterLoad() override;
  void ControlCreated() override;
  void ConnectDataPart() override;
  void DataPartChanged() override;
  void DataSourceChanged(TCustomDataSource* old) override;

 protected:
  TRepTextContainerCtl* ContainerControl() const;
  TRepTextItemSlot slot_;
};

class TRepTextBoolContainer : public TRepTextContainerCustom {
  KX_CLASS(TRepTextBoolContainer, TRepTextContainerCustom)

 public:
  using TRepTextContainerCustom::TRepTextContainerCustom;

  // Logic values only.
  bool AcceptsValue(const TValueDescriptor& descriptor) const override;
  void KindCaption(std::string& text) const override { text = kBoolContainerCaption; }
  void KindImage(std::string& text) const override { text = "object::::question2"; }
  int32_t PlacingOrder() const override { return 0; }
  std::string GetDisplayName() const override { return std::string(kBoolContainerCaption); }
  void CreateControl() override;

  // The data part's source caption; "Логический контейнер" without a part.
  std::string HeaderText() const override;
  // True without a data part or when the value is a true logic value; a value of another kind raises
  // kBoolContainerNotLogic.
  bool ConditionHolds();
  // The children into a temporary context in every case; the collected text once when the condition
  // holds.
  void Print(TRTPrintContextCustom& context) override;
};

class TRepTextXMLContainer : public TRepTextContainerCustom {
  KX_CLASS(TRepTextXMLContainer, TRepTextContainerCustom)

 public:
  explicit TRepTextXMLContainer(platform::TComponent* owner);

  // String, time, date, logic, number and event values.
  bool AcceptsValue(const TValueDescriptor& descriptor) const override;
  void KindCaption(std::string& text) const override { text = kXMLContainerCaption; }
  void KindImage(std::string& text) const override { text = "object::::create_child_class"; }
  int32_t PlacingOrder() const override { return 2; }
  std::string GetDisplayName() const override { return std::string(kXMLContainerCaption); }
  void GetPropPanelClasses(std::vector<const TClassInfo*>& list) const override;
  void LoadFromMaker(TObjMaker& record) override;
  void SaveToMaker(TObjMaker& record) override;
  void CreateControl() override;
  void AfterLoad() override;

  // The data part's source caption (for a calculator part its formula without the enclosing double
  // quotes, unescaped); "XML" without a part.
  std::string HeaderText() const override;
  // Outside loading and with a control: the caption, the header label "<header>", the header kept for
  // editing.
  void UpdateHeader() override;
  // The designer typed a new header: announced, stored escaped in double quotes as the formula of the
  // container's calculator part (a new one when the part is of another kind), the display refreshed.
  void HeaderEdited(std::string_view header);
  // The value's text (unescaped for a calculator part), split at its first blank.
  void ReadTag(std::string& tag, std::string& attributes);
  void Print(TRTPrintContextCustom& context) override;

  const std::string& GetIndent() const { return indent_; }
  void SetIndent(std::string_view value) { indent_.assign(value); }
  bool GetFirstTagEnabled() const { return firstTag_; }
  void SetFirstTagEnabled(bool value) { firstTag_ = value; }
  bool GetLastTagEnabled() const { return lastTag_; }
  void SetLastTagEnabled(bool value) { lastTag_ = value; }
  bool GetMultiline() const { return multiline_; }
  // When it changes, the control's multiline state follows (without echoing back).
  void SetMultiline(bool value);
  bool GetSkipEmpty() const { return skipEmpty_; }
  void SetSkipEmpty(bool value) { skipEmpty_ = value; }

 private:
  TRepTextXMLContCtl* XMLControl() const;
  std::string indent_;
  bool firstTag_ = true;
  bool lastTag_ = true;
  bool multiline_ = false;
  bool skipEmpty_ = false;
};

// Splits a header at its first blank: the tag name before it, the rest (the blank included) after.
void SplitXMLHeader(std::string_view header, std::string& tag, std::string& attributes);
// Splits text at line breaks (CR LF, CR or LF); a final break makes no extra empty line, and an empty
// text gives no line.
std::vector<std::string> SplitTextLines(std::string_view text);
// The formula text that holds a header: escaped, between double quotes.
std::string XMLHeaderFormula(std::string_view header);

class TRepTextXMLContainerPropPanel : public TSEPropPanel {
  KX_CLASS(TRepTextXMLContainerPropPanel, TSEPropPanel)

 public:
  explicit TRepTextXMLContainerPropPanel(platform::TComponent* owner);
  void LoadValues() override;
  void ApplyChanges() override;
  TKxCheckBox* FirstTagBox() const { return firstTag_; }
  TKxCheckBox* LastTagBox() const { return lastTag_; }
  TKxCheckBox* SkipEmptyBox() const { return skipEmpty_; }
  TKxCheckBox* MultilineBox() const { return multiline_; }
  TKxEdit* IndentEdit() const { return indent_; }

 private:
  TKxCheckBox* firstTag_ = nullptr;
  TKxCheckBox* lastTag_ = nullptr;
  TKxCheckBox* skipEmpty_ = nullptr;
  TKxCheckBox* multiline_ = nullptr;
  TKxEdit* indent_ = nullptr;
};

// Both containers into EntityClassList and DataFieldClasses.
void RegisterRepTextContainerClasses();

}  // namespace kx
