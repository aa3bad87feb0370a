// The input/output template property: which fields get it, what it reads from a field, a new template in
// a multi-selection reaching only the fields of the first field's value kind, the value's cell (pinned,
// read back equal without its default template, a cell of another type refused), and the two editors
// over the template field (showing, committing, disabled, a template that does not parse refused).
#include "designer/io_template_prop.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controls/template_field.h"
#include "controls/tests/panel_fixture.h"
#include "dataparts/data_fields.h"
#include "dataparts/grid_columns.h"
#include "foundation/cells.h"
#include "foundation/obj_maker.h"
#include "reports/rep_text_fields.h"
#include "reports/report_fields.h"
#include "scenario/tests/data_part_world.h"
#include "scenario/tests/entity_tree_world.h"
#include "values/atoms.h"

namespace kx::testing {
namespace io_template_prop_test {

using namespace ::kx::props;

// Fixture for the property tests. Fields are built over real data parts, the manager answers with
// their property lists, and the helpers dig out the one property under test. The vectors below own
// the lists, selections and editors, so the raw pointers the helpers return stay good until
// TearDown.
class IOTemplPropTest : public PanelFixture {
 protected:
  void SetUp() override {
    PanelFixture::SetUp();
    man.RegisterAdapters<TIOTemplPropAdapter>();
  }
  // The vectors are emptied by hand because members die in reverse order of declaration: left
  // alone, selections and lists would go first and editors last. Editors are made by properties
  // that the lists hold, so they have to go before them.
  void TearDown() override {
    editors.clear();
    lists.clear();
    selections.clear();
    PanelFixture::TearDown();
  }
  template <class T>
  T* Make() {
    return new T(session.SessionComponent());
  }
  // A field over a number part, or over a string part with a default template; the part holds its value
  // so that its kind is known.
  template <class F = TDEditField>
  F* NumberField(std::string templ = "") {
    // The part gets its value before it is handed over, since the local pointer is null after the
    // move. The field's own template is set last and is empty unless the test gives one.
    auto* field = Make<F>();
    auto part = std::make_unique<test::TDPTestNumberPart>(nullptr);
    part->EnsureValue();
    field->SetDataPart(std::move(part));
    field->SetTemplate(templ);
    return field;
  }
  template <class F = TDEditField>
  F* StringField(std::string templ = "") {
    auto* field = Make<F>();
    auto part = std::make_unique<test::TDPTestTextPart>(nullptr);
    part->MakeAtom = [] { return std::make_unique<TAtomString>(); };
    // This is the part's template, which the property reports as the default one. The field's own
    // template is set separately below, so a test can make the two differ.
    part->SetTemplate("|s|*|");
    part->EnsureValue();
    field->SetDataPart(std::move(part));
    field->SetTemplate(templ);
    return field;
  }
  // Returns null when the entity has no such property, which the first test relies on. The list is
  // kept in the fixture, so properties from several calls can be used side by side.
  TCPropIOTempl* PropOf(TObject* entity) {
    lists.emplace_back(man.GetProperties(entity));
    auto* prop = dynamic_cast<TCPropIOTempl*>(FindProp(*lists.back(), kIOTemplPropId));
    // The read is requested here so that tests see the entity's value rather than that of a fresh
    // property.
    if (prop) prop->RequestRead();
    return prop;
  }
  template <class E>
  E& Editor(TCPropIOTempl& prop, bool toolbar) {
    TComPropEditor* editor = toolbar ? prop.NewToolbarEditor() : prop.NewListEditor();
    // The vector takes the editor before anything else is done with it, so it is freed even if
    // showing the value or the cast below throws. The cast is to a reference: an editor of another
    // class ends the test with an exception instead of giving a null.
    editors.emplace_back(editor);
    editor->ShowValue();
    return dynamic_cast<E&>(*editor);
  }

  test::TTestEntitySession session;
  TPropMan man;
  std::vector<std::unique_ptr<TComPropEditor>> editors;  // freed before the lists
  std::vector<std::unique_ptr<TPropList>> lists;
  std::vector<std::unique_ptr<TSelectionProps>> selections;
};

TEST_F(IOTemplPropTest, OnlyDataFieldsWithAValueProviderGetTheProperty) {
  // The edit field, the grid column and the report field each appear with and without a part, so
  // the answer is seen to hang on the part and not on the class alone.
  struct TCase {
    const char* What;
    TObject* Entity;
    bool Has;
  } cases[] = {
      {"an edit field without a data part", Make<TDEditField>(), false},
      {"an edit field with one", NumberField(), true},
      {"a grid column with one", NumberField<TDGridEdit>(), true},
      {"a grid column without one", Make<TDGridEdit>(), false},
      {"a report field with one", NumberField<TReportField>(), true},
      {"a report field without one", Make<TReportField>(), false},
      {"a text-report field with one", NumberField<TRepTextField>(), true},
      {"a plain entity", Make<test::TTreeTestEntity>(), false},
  };
  for (const TCase& c : cases) EXPECT_EQ(PropOf(c.Entity) != nullptr, c.Has) << c.What;
}

TEST_F(IOTemplPropTest, TheValueComesFromTheFieldAndItsPart) {
  // The field's template differs from the part's "|s|*|", so a mix-up of the two would show in the
  // checks below.
  TCPropIOTempl* prop = PropOf(StringField("|s10|*|"));
  ASSERT_NE(prop, nullptr);
  EXPECT_EQ(prop->Value().Template, "|s10|*|");
  EXPECT_EQ(prop->Value().DefaultTemplate, "|s|*|");
  EXPECT_EQ(prop->Value().ValueKind, tvkString);
  EXPECT_EQ(PropOf(NumberField())->Value().ValueKind, tvkNumber);
}

TEST_F(IOTemplPropTest, AMultiSelectionTakesANewTemplateOnlyWhereTheKindIsTheFirstFieldsKind) {
  TDEditField* number = NumberField("|n|0.0|");
  TDEditField* text = StringField("|s|*|");
  auto* column = NumberField<TDGridEdit>();
  auto* report = NumberField<TReportField>();
  auto* textReport = NumberField<TRepTextField>();
  auto* reportText = StringField<TReportField>("|s|*|");
  // The order matters: the number field comes first, so the common property takes the number kind.
  // Of the six fields, four hold numbers and two hold strings.
  selections.emplace_back(man.GetSelectionProps({number, text, column, report, textReport, reportText}));
  selections.back()->Refresh();
  auto* common = dynamic_cast<TCPropIOTempl*>(FindProp(*selections.back()->CommonProps(), kIOTemplPropId));
  ASSERT_NE(common, nullptr);
  EXPECT_EQ(common->Value().ValueKind, tvkNumber) << "read from the first field";
  // Storing the template changes the common value; Changed then asks for it to be written out. The
  // column and both number report fields began with an empty template, so finding the new one
  // there proves a write.
  common->StoreTemplate("|n|0.000|");
  common->Changed();
  EXPECT_EQ(number->GetTemplate(), "|n|0.000|");
  EXPECT_EQ(column->GetTemplate(), "|n|0.000|");
  EXPECT_EQ(report->GetTemplate(), "|n|0.000|");
  EXPECT_EQ(textReport->GetTemplate(), "|n|0.000|");
  EXPECT_EQ(text->GetTemplate(), "|s|*|") << "a string field keeps its template";
  EXPECT_EQ(reportText->GetTemplate(), "|s|*|");
}

TEST_F(IOTemplPropTest, TheCellKeepsTemplateAndKindAndReadsBackEqual) {
  const TCIOTemplValue value("|n|0.00|", "|n|0|", tvkNumber);
  const TCellPtr cell(value.MakeCell());
  TObjMaker expected;
  // Slot 1 of the cell holds the template and slot 2 the kind, a number being 2. The default
  // template "|n|0|" has no slot.
  expected.SetStr(1, "|n|0.00|");
  expected.SetInt(2, 2);
  EXPECT_EQ(CellToHex(cell.get()), CellToHex(TCellPtr(expected.ExtractObject(true)).get()));
  const TCIOTemplValue back = TCIOTemplValue::FromCell(cell.get());
  // Equality holds although one default template is "|n|0|" and the other is empty: only template
  // and kind are compared.
  EXPECT_TRUE(back.Equals(value));
  EXPECT_EQ(back.DefaultTemplate, "");
  EXPECT_FALSE(back.Equals(TCIOTemplValue("|n|0.00|", "", tvkString))) << "the kind counts";
  EXPECT_TRUE(TCIOTemplValue::FromCell(nullptr).Equals(TCIOTemplValue()));

  // A kind stored as a large unsigned number is read without a sign; only the low byte is a kind.
  TObjMaker wide;
  // Read with a sign this would be -253; the low byte alone, 0x03, gives kind 3.
  wide.SetCardinal(2, 0xFFFFFF03u);
  EXPECT_EQ(TCIOTemplValue::FromCell(TCellPtr(wide.ExtractObject(true)).get()).ValueKind, 3);

  TCPropIOTempl* prop = PropOf(NumberField());
  // Two wrong shapes: a bare string where an object is expected, and an object whose template slot
  // holds the number 5.
  for (PCell bad : {MakeStrCell("|n|0|"), [] {
                      TObjMaker m;
                      m.SetInt(1, 5);
                      return m.ExtractObject(true);
                    }()}) {
    const TCellPtr owned(bad);
    EXPECT_THROW(prop->SetValueFromCell(owned.get()), EKxException);
  }
  EXPECT_EQ(prop->Value().ValueKind, tvkNumber) << "a refused cell leaves the value";
}

TEST_F(IOTemplPropTest, AnEqualValueChangesNothingNotEvenTheDefaultTemplate) {
  TCPropIOTempl* prop = PropOf(StringField("|s|*|"));
  // Template and kind match the current value, so the whole assignment is dropped, "other"
  // included. The second call differs in kind alone, and then the default template is taken too.
  prop->SetValue(TCIOTemplValue("|s|*|", "other", tvkString));
  EXPECT_EQ(prop->Value().DefaultTemplate, "|s|*|");
  prop->SetValue(TCIOTemplValue("|s|*|", "other", tvkNumber));
  EXPECT_EQ(prop->Value().DefaultTemplate, "other");
}

TEST_F(IOTemplPropTest, TheEditorsShowTheValueAndCommitTheUsersTemplate) {
  TDEditField* field = NumberField("|n|0.0|");
  TCPropIOTempl* prop = PropOf(field);
  for (bool toolbar : {true, false}) {
    TTemplateField& f = toolbar ? Editor<TIOTemplTBEditor>(*prop, true).Field()
                                : Editor<TIOTemplListEditor>(*prop, false).Field();
    EXPECT_EQ(f.ValueKind(), tvkNumber);
    EXPECT_EQ(f.CurrentFormat(), "0*0");
    f.SetTemplate("|n|0.000|");  // what the user's choice ends in
    ASSERT_TRUE(f.OnChange);
    f.OnChange(&f);
    // Compared with the control's own text rather than with the literal, so the test does not
    // depend on how the control spells a template it has parsed.
    EXPECT_EQ(field->GetTemplate(), f.GetTemplateText()) << (toolbar ? "toolbar" : "grid");
    EXPECT_NE(field->GetTemplate(), "|n|0.0|") << (toolbar ? "toolbar" : "grid");
    EXPECT_EQ(prop->Value().ValueKind, tvkNumber);
    // Puts the old template back for the second editor. The property has to read again, or it
    // would still hold what the first pass committed.
    field->SetTemplate("|n|0.0|");
    prop->RequestRead();
  }
  // Disabled, the toolbar field forgets both templates and is disabled.
  auto& tb = Editor<TIOTemplTBEditor>(*prop, true);
  // The editor already exists at this point, so the change of state has to reach it through the
  // property.
  prop->SetEnabled(false);
  EXPECT_FALSE(tb.Field().Enabled());
  EXPECT_EQ(tb.Field().CurrentFormat(), "");
  EXPECT_EQ(tb.Field().DefaultFormat(), "");
}

TEST_F(IOTemplPropTest, ATemplateThatDoesNotParseIsRefusedAndTheFieldKeepsItsOld) {
  TDEditField* field = NumberField("|n|0.0|");
  TCPropIOTempl* prop = PropOf(field);
  auto& editor = Editor<TIOTemplTBEditor>(*prop, true);
  const std::string shown = editor.Field().GetTemplateText();
  // An empty text here would make the comparison below pass without proving anything.
  ASSERT_NE(shown, "");
  prop->SetValue(TCIOTemplValue("not a template", "", tvkNumber));
  EXPECT_EQ(editor.Field().GetTemplateText(), shown) << "the editor keeps showing the old template";
  // Even when asked to write, the property must not pass the refused text on to the field.
  prop->Changed();
  EXPECT_EQ(field->GetTemplate(), "|n|0.0|");
}

}  // namespace io_template_prop_test
}  // namespace kx::testing
