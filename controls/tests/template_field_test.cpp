// The display-template field: parsing template texts (line breaks in the format, the number rule,
// malformed texts), the text written back, the check box and the combo, and the formats offered.
#include "controls/template_field.h"

#include <gtest/gtest.h>

#include "controls/controls_init.h"
#include "controls/tests/image_panel_fixture.h"

namespace kx::testing {
namespace {

TEST(TTemplateFieldParse, TemplateTexts) {
  const struct {
    const char* text;
    const char* format;
    int32_t length;
  } cases[] = {
      {"|s|###-######|", "###-######", 0},
      {"|d|D.M.CY|", "D.M.CY", 0},
      {"|s12|*|", "*", 12},
      {"|n|@999 990.00|", "@999 990*00", 1},  // number without length: first point -> "*", length 1
      {"|n|1.2.3|", "1*2.3", 1},              // only the first point
      {"|n|999|", "999", 1},
      {"|n3|0.00|", "0.00", 3},               // with a length the format stays
      {"|s|a|b|", "a|b", 0},                  // bars inside the format
      {"|s|line1\r\nline2|", "line1\r\nline2", 0},  // "." takes line breaks
      {"", "", 0},
      {"|x|abc|", "", 0},                     // unknown kind letter
      {"s|abc|", "", 0},
      {"|s|abc", "", 0},
      {"|s1a|abc|", "", 0},
      {"|s99999999999999999999|abc|", "", 0},  // a length that does not fit is no template
  };
  for (const auto& c : cases) {
    int32_t length = -7;
    EXPECT_EQ(TTemplateField::ParseTemplate(c.text, length), c.format) << c.text;
    EXPECT_EQ(length, c.length) << c.text;
  }
}

class TTemplateFieldTest : public ImagePanelFixture {
 protected:
  void SetUp() override {
    ImagePanelFixture::SetUp();
    RegisterControls();  // the built-in check image
  }
  TTemplateField* Field() {
    auto* f = Make<TTemplateField>(form, 10, 10, 300, 24);
    f->OnChange = [this](TObject*) { ++changes; };
    Run();
    return f;
  }
  // Clicks alternate corners, so two quick ones never make a double click.
  void ClickAt(TControl* c) {
    flip_ = !flip_;
    backend->Click(flip_ ? At(c, 3, 3) : At(c, c->Width() - 3, c->Height() - 3));
    Run();
  }
  int changes = 0;
  bool flip_ = false;
};

TEST_F(TTemplateFieldTest, NumberTemplateWithoutLengthReadsBackWithLengthOne) {
  TTemplateField* f = Field();
  f->SetTemplate("|n|@999.00|");
  EXPECT_EQ(f->CurrentFormat(), "@999*00");
  EXPECT_EQ(f->Length(), 1);
  EXPECT_TRUE(f->CheckBox()->Checked());
  f->SetValueKind(tvkNumber);
  EXPECT_EQ(f->GetTemplateText(), "|n1|@999*00|");
  // The letter follows the value kind; a kind without letter gives nothing.
  f->SetValueKind(tvkDate);
  EXPECT_EQ(f->GetTemplateText(), "|d1|@999*00|");
  f->SetValueKind(7);
  EXPECT_EQ(f->GetTemplateText(), "");
}

TEST_F(TTemplateFieldTest, LengthZeroOfNumberKindIsWrittenAsOne) {
  TTemplateField* f = Field();
  f->SetValueKind(tvkNumber);
  f->SetTemplate("|s|999|");  // parsed as a string: length 0
  EXPECT_EQ(f->Length(), 0);
  EXPECT_EQ(f->GetTemplateText(), "|n1|999|");
  EXPECT_EQ(f->Length(), 1);
  f->SetValueKind(tvkString);
  EXPECT_EQ(f->GetTemplateText(), "|s1|999|");
}

TEST_F(TTemplateFieldTest, MalformedTemplateLeavesTheFieldUnchecked) {
  TTemplateField* f = Field();
  f->SetValueKind(tvkString);
  f->SetDefaultTemplate("|s|*|");
  f->SetTemplate("|s|abc|");
  ASSERT_TRUE(f->CheckBox()->Checked());
  EXPECT_NO_THROW(f->SetTemplate("|q|abc"));
  EXPECT_FALSE(f->CheckBox()->Checked());
  EXPECT_EQ(f->CurrentFormat(), "");
  EXPECT_EQ(f->GetTemplateText(), "");
  EXPECT_EQ(f->Combo()->GetText(), "*");  // the default shown
  EXPECT_FALSE(f->Combo()->Enabled());
  EXPECT_EQ(changes, 0);  // set from code: no change event
}

TEST_F(TTemplateFieldTest, UncheckShowsDefaultGreyedAndCheckBringsBackTheUserFormat) {
  TTemplateField* f = Field();
  f->SetValueKind(tvkDate);
  f->SetDefaultTemplate("|d|D.M.CY|");
  f->SetTemplate("|d|h:m:s|");
  ASSERT_EQ(f->Combo()->GetText(), "h:m:s");
  EXPECT_TRUE(f->Combo()->Enabled());

  ClickAt(f->CheckBox());
  EXPECT_FALSE(f->CheckBox()->Checked());
  EXPECT_EQ(f->Combo()->GetText(), "D.M.CY");
  EXPECT_FALSE(f->Combo()->Enabled());
  EXPECT_EQ(f->GetTemplateText(), "");
  EXPECT_EQ(changes, 1);

  ClickAt(f->CheckBox());
  EXPECT_TRUE(f->CheckBox()->Checked());
  EXPECT_EQ(f->Combo()->GetText(), "h:m:s");
  EXPECT_TRUE(f->Combo()->Enabled());
  EXPECT_EQ(f->GetTemplateText(), "|d|h:m:s|");
  EXPECT_EQ(changes, 2);
}

TEST_F(TTemplateFieldTest, CheckingWithoutUserFormatTakesTheDefault) {
  TTemplateField* f = Field();
  f->SetValueKind(tvkString);
  f->SetDefaultTemplate("|s|*|");
  ASSERT_FALSE(f->CheckBox()->Checked());
  ClickAt(f->CheckBox());
  EXPECT_TRUE(f->CheckBox()->Checked());
  EXPECT_EQ(f->CurrentFormat(), "*");
  EXPECT_EQ(f->GetTemplateText(), "|s|*|");
}

TEST_F(TTemplateFieldTest, ComboOffersTheFormatsOfTheKindAndAChoiceBecomesTheUserFormat) {
  TTemplateField* f = Field();
  const struct {
    uint8_t kind;
    std::vector<std::string> formats;
  } kinds[] = {
      {tvkString, {"*", "###-######", "000\\.000\\.000\\.000"}},
      {tvkNumber,
       {"@999999999990*999999", "@999 999 999 990*00", "@999999999990.00", "@999 999 999 990", "999 999 999 990"}},
      {tvkDate, {"D.M.CY", "D MM CY", "D.M.CY h:m:s", "h:m:s"}},
      {0, {}},
  };
  for (const auto& k : kinds) {
    f->SetValueKind(k.kind);
    EXPECT_EQ(f->Combo()->GetStrings(), k.formats) << int(k.kind);
  }
  f->SetValueKind(tvkNumber);
  f->SetTemplate("|n2|0|");
  f->Combo()->SetItemIndex(3);
  EXPECT_EQ(f->CurrentFormat(), "@999 999 999 990");
  EXPECT_EQ(f->UserFormat(), "@999 999 999 990");
  EXPECT_EQ(f->GetTemplateText(), "|n2|@999 999 999 990|");
  EXPECT_EQ(changes, 1);
}

}  // namespace
}  // namespace kx::testing
