#pragma once
// TTemplateField: the editor of a value's display template. A check box ("Переопределить") and an
// editable combo offering the predefined formats of the value kind (1 string, 2 number, 3 date; other
// kinds offer nothing). Unchecked, the combo shows the default format greyed out and the field has no
// template of its own; checked, the user's format is edited (the default one when the user has none).
//
// Templates are exchanged as template texts "|<kind letter><length>|<format>|": the letter s, n or d,
// an optional decimal length, then the format, which may hold any characters, bars and line breaks
// included. A text that is no template gives an empty format (unchecked) and raises nothing. A number
// template without a length gets length 1, and the first "." of its format becomes the "*" the number
// formats use for the decimal point.
//
// User-interface thread only.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "controls/check_box.h"
#include "controls/combo_box.h"
#include "controls/custom_panel.h"

namespace kx {

inline constexpr std::string_view kTemplateOverrideHint = "Переопределить"_cp;
// Value kinds with predefined formats.
inline constexpr uint8_t tvkString = 1, tvkNumber = 2, tvkDate = 3;

class TTemplateField : public TKxCustomPanel {
  KX_CLASS(TTemplateField, TKxCustomPanel)

 public:
  explicit TTemplateField(platform::TComponent* owner);
  ~TTemplateField() override;

  // The predefined formats of a value kind, in the order the combo offers them (none for other kinds).
  static std::vector<std::string_view> PredefinedFormats(uint8_t kind);

  // Parses the text; the format becomes the default format; then refresh.
  void SetDefaultTemplate(std::string_view text);
  // Parses the text; the format becomes the current and the user format; then refresh.
  void SetTemplate(std::string_view text);
  // The current format as a template text; empty without a current format or for a kind without letter.
  std::string GetTemplateText();
  // When changed: stored and the combo's list refilled.
  void SetValueKind(uint8_t kind);
  uint8_t ValueKind() const { return kind_; }
  int32_t Length() const { return length_; }
  const std::string& DefaultFormat() const { return defaultFormat_; }
  const std::string& CurrentFormat() const { return currentFormat_; }
  const std::string& UserFormat() const { return userFormat_; }

  // The format of a template text and its length (0 when absent); an empty format for a text that is
  // no template.
  static std::string ParseTemplate(std::string_view text, int32_t& length);

  TKxCheckBox* CheckBox() const { return check_; }
  TKxComboBox* Combo() const { return combo_; }
  TKxPanelNotify OnChange;

 private:
  // byCheckBox: the box was toggled by the user, so its state decides instead of the current format.
  void Refresh(bool byCheckBox);
  void ComboChanged();
  void RefillList();

  TKxCheckBox* check_ = nullptr;
  TKxComboBox* combo_ = nullptr;
  std::string defaultFormat_, currentFormat_, userFormat_;
  uint8_t kind_ = 0;
  int32_t length_ = 0;
  int refreshing_ = 0;
};

}  // namespace kx
