/*
 * Edits a display template with a check box and a combo box in one row, and turns template texts
 * into a format and a length and back. Three strings hold the state: the default format, the
 * user's format and the current one, which is cleared when the box is unchecked. The template
 * setters parse a text and call Refresh, which settles the box, the current format and the combo;
 * user input arrives through the control handlers and ends in OnChange. While code changes the
 * controls, refreshing_ is above zero and the handlers ignore what they hear.
 */
#include "controls/template_field.h"

#include "controls/form_builder.h"
#include "foundation/format.h"
#include "foundation/reg_expr.h"

namespace kx {

using namespace platform;

namespace {

// The greedy (.*) runs to the last bar, so "|s12|a|b|" gives the letter s, the length 12 and the
// format "a|b".
constexpr std::string_view kTemplateExpression = "^\\|([snd])([0-9]+)?\\|(.*)\\|$";

// A count instead of a flag, so that the end of an inner guard leaves an outer one in force; the
// destructor also covers an exception.
struct TReentry {
  int& n;
  explicit TReentry(int& counter) : n(counter) { ++n; }
  ~TReentry() { --n; }
};

}  // namespace

TTemplateField::TTemplateField(TComponent* owner) : TKxCustomPanel(owner) {
  SetOptions(Options() | kpoNoFrame);
  SetFrameWidth(0);
  SetHeightSizing(kSizingContent);
  PushLayout();
  NewLayout(this, lmRow, 0, 0);
  check_ = AddControl<TKxCheckBox>();
  check_->SetHint(kTemplateOverrideHint);
  check_->SetShowHint(true);
  // Without text the box's content is its stretched image, which measures nothing: a square of its
  // height holds the image.
  check_->SetWidth(check_->Height());
  check_->SetLayoutWidth(check_->Height());
  check_->SetWidthSizing(kSizingFixed);
  combo_ = AddControl<TKxComboBox>();
  combo_->SetEditable(true);
  PopLayout();

  check_->OnChange = [this](TObject*) {
    if (refreshing_) return;
    Refresh(true);
    if (OnChange) OnChange(this);
  };
  combo_->OnChange = [this](TObject*) { ComboChanged(); };
  combo_->Text().OnEditEnd = [this](TObject*, uint32_t& flags) {
    if (flags & efAccept) ComboChanged();
  };
}

TTemplateField::~TTemplateField() = default;

std::vector<std::string_view> TTemplateField::PredefinedFormats(uint8_t kind) {
  switch (kind) {
    case tvkString:
      return {"*", "###-######", "000\\.000\\.000\\.000"};
    case tvkNumber:
      return {"@999999999990*999999", "@999 999 999 990*00", "@999999999990.00", "@999 999 999 990",
              "999 999 999 990"};
    case tvkDate:
      return {"D.M.CY", "D MM CY", "D.M.CY h:m:s", "h:m:s"};
    default:
      return {};
  }
}

std::string TTemplateField::ParseTemplate(std::string_view text, int32_t& length) {
  length = 0;
  if (text.empty()) return {};
  // "." must take line breaks too: a format may span lines.
  TRegExpr re(kTemplateExpression, TRegExpr::roDotAll);
  if (!re.Exec(text)) return {};
  std::string format = re.Match(3);
  if (re.MatchPos(2) > 0) {
    // Digits only, but a run long enough to overflow is no template length either.
    const std::string digits = re.Match(2);
    // Nine digits, at most 999999999, fit an int32_t; ten may not. length is still 0 on this
    // return.
    if (digits.size() > 9) return {};
    length = static_cast<int32_t>(std::stol(digits));
  }
  // "|n|@990.00|" gives length 1 and "@990*00"; a written length of 0 is treated like a missing
  // one.
  if (re.Match(1) == "n" && length == 0) {
    length = 1;
    if (size_t point = format.find('.'); point != std::string::npos) format[point] = '*';
  }
  return format;
}

void TTemplateField::SetDefaultTemplate(std::string_view text) {
  defaultFormat_ = ParseTemplate(text, length_);
  Refresh(false);
}

void TTemplateField::SetTemplate(std::string_view text) {
  currentFormat_ = ParseTemplate(text, length_);
  userFormat_ = currentFormat_;
  Refresh(false);
}

std::string TTemplateField::GetTemplateText() {
  if (currentFormat_.empty()) return {};
  const char* letter = nullptr;
  switch (kind_) {
    case tvkString: letter = "s"; break;
    case tvkNumber: letter = "n"; break;
    case tvkDate: letter = "d"; break;
    default: return {};
  }
  // The length is stored, not just printed, so Length() gives 1 afterwards too.
  if (kind_ == tvkNumber && length_ == 0) length_ = 1;
  const std::string digits = length_ != 0 ? Format("%d", {length_}) : std::string();
  return Format("|%s%s|%s|", {letter, digits, currentFormat_});
}

void TTemplateField::SetValueKind(uint8_t kind) {
  if (kind == kind_) return;
  kind_ = kind;
  RefillList();
}

void TTemplateField::RefillList() {
  TReentry guard(refreshing_);
  combo_->List().ClearSelection();
  combo_->SetSelectedItem(nullptr);
  combo_->Clear();
  for (std::string_view format : PredefinedFormats(kind_)) combo_->AddItem(format, "", 0);
}

void TTemplateField::Refresh(bool byCheckBox) {
  TReentry guard(refreshing_);
  if (!byCheckBox) check_->SetChecked(!currentFormat_.empty());
  if (check_->Checked()) {
    currentFormat_ = userFormat_.empty() ? defaultFormat_ : userFormat_;
    combo_->Text().SetText(currentFormat_);
    combo_->SetEnabled(true);
  } else {
    // Only the current format goes; userFormat_ stays, so checking the box again brings the user's
    // format back.
    currentFormat_.clear();
    combo_->Text().SetText(defaultFormat_);
    combo_->SetEnabled(false);
  }
}

void TTemplateField::ComboChanged() {
  if (refreshing_) return;
  userFormat_ = combo_->GetText();
  currentFormat_ = userFormat_;
  if (OnChange) OnChange(this);
}

}  // namespace kx
