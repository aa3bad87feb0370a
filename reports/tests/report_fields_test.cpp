// Report fields: the digit cells (justification, fill text, the count and the label's bounds, stored
// counts and fill texts that are damaged), the digit field's listing node, hidden zeros, design captions,
// values the template cannot format, the image field's value and the kinds' registration.
#include <gtest/gtest.h>

#include "foundation/obj_maker.h"
#include "foundation/tests/log_capture.h"
#include "platform/tests/error_text.h"
#include "reports/tests/report_fields_fixture.h"
#include "values/atoms.h"
#include "values/component_saver.h"
#include "values/picture_files.h"
#include "values/kx_bitmap.h"

namespace kx::testing {
namespace {

// DigitCellText is asked for one cell at a time and gets the cell index, the count of four, the
// fill text and the side the text leans to. The side comes from DigitRightJustified, which reads
// it from the text style.
TEST(DigitCells, EachCellTakesOneCharacterByJustification) {
  struct TCase {
    const char* Text;
    TTextStyle Style;
    const char* Fill;
    std::vector<std::string> Cells;
  };
  // Right justification lines the end of the text up with the last cell. "12345" in four cells
  // shifts by 5 - 4 = 1, so the leading "1" is lost; "7" shifts by 1 - 4 = -3, so cells 0 to 2
  // take the fill and cell 3 the digit. Left justification drops the tail instead. Spaces and the
  // decimal comma each take a cell, and the fill matters only where the text is shorter than the
  // cells.
  const TCase cases[] = {
      {"12345", tsHorizAlignLeft, "", {"1", "2", "3", "4"}},
      {"12345", tsHorizAlignRight, "", {"2", "3", "4", "5"}},
      {"7", tsHorizAlignRight, "_", {"_", "_", "_", "7"}},
      {"7", tsHorizAlignLeft, "_", {"7", "_", "_", "_"}},
      {"7", tsHorizAlignCenter, "_", {"7", "_", "_", "_"}},  // centred justifies as left
      {"1 2,5", tsHorizAlignLeft | tsVertAlignCenter, "", {"1", " ", "2", ","}},
      {"", tsHorizAlignRight, "0", {"0", "0", "0", "0"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Text) + " style " + std::to_string(c.Style));
    std::vector<std::string> cells;
    // The whole row is collected before comparing, so a failure prints all four cells and a shift
    // by one is easy to tell from a wrong fill.
    for (int32_t i = 0; i < 4; ++i) cells.push_back(DigitCellText(c.Text, i, 4, c.Fill, DigitRightJustified(c.Style)));
    EXPECT_EQ(cells, c.Cells);
  }
  // Only the horizontal part of the style gives way to centring; the vertical alignment and word
  // wrap bits must pass through.
  EXPECT_EQ(DigitCellStyle(tsHorizAlignRight | tsVertAlignBottom | tsWordWrap),
            tsHorizAlignCenter | tsVertAlignBottom | tsWordWrap);
}

// The fixture's constructor puts the session in run mode, so a test about design mode has to
// switch RunMode itself.
class ReportFields : public ReportFieldsFixture {};

TEST_F(ReportFields, DigitCountMakesSquareCellsUnlessTheLabelLoads) {
  TKxRepDigitLabel label;
  label.SetBoundsRect({10, 20, 210, 70});
  // The cell width is taken from the label's height: 70 - 20 = 50, and 6 x 50 = 300, so the right
  // edge moves from 210 to 10 + 300 = 310 while the left edge stays.
  label.SetDigitCount(6);
  EXPECT_EQ(label.BoundsRect(), (TRect{10, 20, 310, 70}));
  label.SetBoundsRect({10, 20, 130, 70});  // narrowed by hand after that
  label.SetFillChar("-");
  TObjMaker saved;
  label.SaveTo(saved);
  TKxRepDigitLabel loaded;
  // Loading must set the count without the resizing that SetDigitCount does. Otherwise the stored
  // width of 120 would turn back into 300 and a label narrowed by its designer would change on
  // each load.
  loaded.LoadFrom(saved);
  EXPECT_EQ(loaded.DigitCount(), 6);
  EXPECT_EQ(loaded.FillChar(), "-");
  EXPECT_EQ(loaded.BoundsRect(), (TRect{10, 20, 130, 70}));
  // A refused count is reported with its value in the message and must leave the earlier six cells
  // in force.
  EXPECT_EQ(MessageOf([&] { label.SetDigitCount(0); }), std::string(kBadDigitCount) + "0");
  EXPECT_EQ(label.DigitCount(), 6);
}

TEST_F(ReportFields, StoredCountsAndFillTextsThatAreDamagedKeepTheDefaults) {
  struct TCase {
    const char* Name;
    PCell Count;
    PCell Fill;
  };
  // Every count here is unusable, by range or by cell type: "4" is refused because it is stored as
  // a string, though it reads as a number. The fill is of a wrong type only in the "negative" and
  // "huge" records.
  const TCase cases[] = {
      {"zero", MakeIntCell(0), MakeStrCell("*")},      {"negative", MakeIntCell(-4), MakeIntCell(5)},
      {"huge", MakeIntCell(2000000000), MakeBoolCell(true)}, {"text", MakeStrCell("4"), MakeStrCell("x")},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TObjMaker record;
    TComponentSaver::StoreValue(record, "DigitCount", c.Count);
    TComponentSaver::StoreValue(record, "FillChar", c.Fill);
    // The capture opens before the load, since LoadFrom is what reports the damaged values.
    TLogCapture log;
    TKxRepDigitLabel label;
    label.LoadFrom(record);
    EXPECT_EQ(label.DigitCount(), kDefaultDigitCount);
    EXPECT_FALSE(log.Get().empty());
    label.SetText("12");
    // An empty cell is accepted as well as a single character, because what fills the spare cells
    // depends on the record's fill text.
    for (int32_t i = 0; i < 4; ++i) EXPECT_LE(label.CellText(i).size(), 1u);  // no cell of no width
  }
}

TEST_F(ReportFields, TheDigitListingNodeHasACellPerDigitWithFrameSidesAndCentredText) {
  TReportDigitField* field = AddField<TReportDigitField>(nullptr, {0, 0, 203, 50}, nullptr);
  TKxRepDigitLabel* label = field->Label();
  label->SetFillChar("0");
  // The top side is left out on purpose: cells that took a full frame instead of the label's own
  // sides would be noticed.
  label->SetFrameSides(fsLeft | fsRight | fsBottom);
  label->TextContainer().SetTextStyle(tsHorizAlignRight | tsVertAlignTop);
  label->SetText("7");
  // The rectangle passed in is the node's place in its parent, while the cells are placed relative
  // to the node, so the first cell starts at 0 and not at 100.
  std::unique_ptr<TRepStreamRect> node(field->GetPrintPart()->CreateStreamRect({100, 40, 303, 90}));
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->Rect, (TRect{100, 40, 303, 90}));
  EXPECT_EQ(node->Text, "");
  EXPECT_EQ(node->FrameSides, 0);
  ASSERT_EQ(node->Count(), 4);
  // Each edge is computed from the full width, not by adding up a rounded cell width: 50.75, 101.5
  // and 152.25 are cut to 50, 101 and 152. Neighbours therefore share an edge, and the last cell
  // ends exactly at 203.
  const int32_t bounds[] = {0, 50, 101, 152, 203};  // trunc(i x 203 / 4)
  for (int32_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    TRepStreamItem* cell = node->Child(i);
    auto* rect = dynamic_cast<TRepStreamRect*>(cell);
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(rect->Rect, (TRect{bounds[i], 0, bounds[i + 1], 50}));
    EXPECT_EQ(rect->FrameSides, fsLeft | fsRight | fsBottom);
    // The label's right alignment only decides which cell gets the character; inside its cell the
    // character is centred, and the top alignment is kept.
    EXPECT_EQ(rect->TextStyle, tsHorizAlignCenter | tsVertAlignTop);
    EXPECT_EQ(rect->Text, i == 3 ? "7" : "0");
    EXPECT_EQ(rect->SourceItem, label);
  }
}

TEST_F(ReportFields, HiddenZerosLeaveTheLabelEmpty) {
  struct TCase {
    const char* Name;
    std::unique_ptr<TAtomValue> Value;
    const char* Shown;
  };
  TCase cases[] = {
      {"float 0", std::make_unique<TAtomFloat>(0), ""},
      {"empty string", std::make_unique<TAtomString>(""), ""},
      {"false", std::make_unique<TAtomLogic>(false), ""},
      {"no value", nullptr, ""},
      {"0.5", std::make_unique<TAtomFloat>(0.5), "0,5"},
  };
  auto part = NewPart<TFedTextPart>();
  // The part is moved into the field below, so a plain pointer is kept here to go on feeding it
  // values.
  TFedTextPart* fed = part.get();
  TReportField* field = AddField(nullptr, {0, 0, 250, 50}, std::move(part));
  field->SetHideZeroValue(true);
  for (TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The label starts with other text, so an empty result shows that the field cleared it and did
    // not merely skip the update.
    field->Label()->SetText("before");
    fed->Feed(std::move(c.Value));
    EXPECT_EQ(field->Label()->Text(), c.Shown);
  }
  // The same zero is printed once hiding is off, so the empty labels above come from the setting
  // and not from the formatting.
  field->SetHideZeroValue(false);
  fed->Feed(std::make_unique<TAtomFloat>(0));
  EXPECT_EQ(field->Label()->Text(), "0");
}

TEST_F(ReportFields, DesignModeShowsWhatTheFieldIsBoundToAndNeverTheValue) {
  session.RunMode = false;
  auto part = NewPart<TFedTextPart>();
  TFedTextPart* fed = part.get();
  for (TReportTextFieldCustom* field :
       {static_cast<TReportTextFieldCustom*>(AddField(nullptr, {0, 0, 250, 50}, std::move(part)))}) {
    // The label's text comes from the part's GetSourceCaption and its Caption from
    // GetReceiverText. A value fed afterwards must replace neither in design mode.
    EXPECT_EQ(field->FieldLabel()->Text(), "Fed");
    EXPECT_EQ(field->FieldLabel()->Caption, "Fed receiver");
    fed->Feed(std::make_unique<TAtomString>("value"));
    EXPECT_EQ(field->FieldLabel()->Text(), "Fed");
  }
  auto image = AddField<TReportImageField>(nullptr, {0, 0, 250, 250}, NewPart<TFedTextPart>());
  EXPECT_EQ(image->Label()->Text(), "Fed");
  // The fields share one session object, so the switch is made before the next field is built; in
  // run mode a new image field shows no design captions.
  session.RunMode = true;
  auto running = AddField<TReportImageField>(nullptr, {0, 0, 250, 250}, NewPart<TFedTextPart>());
  EXPECT_EQ(running->Label()->Text(), "");
  EXPECT_EQ(running->Label()->Caption, "");
}

TEST_F(ReportFields, TheTemplateFormatsAndAValueItCannotFormatShowsMarksOrTheRawText) {
  auto textPart = NewPart<TFedTextPart>();
  TFedTextPart* textFed = textPart.get();
  TReportField* text = AddField(nullptr, {0, 0, 250, 50}, std::move(textPart));
  auto digitPart = NewPart<TFedTextPart>();
  TFedTextPart* digitFed = digitPart.get();
  TReportDigitField* digit = AddField<TReportDigitField>(nullptr, {0, 0, 200, 50}, std::move(digitPart));
  for (TReportTextFieldCustom* field : {static_cast<TReportTextFieldCustom*>(text), static_cast<TReportTextFieldCustom*>(digit)})
    field->SetTemplate("|n|999 990.00|");
  // The string is read as a number, and the template's point comes out as a decimal comma. "7,00"
  // has four characters, so the comma takes a digit cell of its own.
  textFed->Feed(std::make_unique<TAtomString>("7"));
  digitFed->Feed(std::make_unique<TAtomString>("7"));
  EXPECT_EQ(text->Label()->Text(), "7,00");
  EXPECT_EQ(digit->Label()->Text(), "7,00");
  EXPECT_EQ(digit->Label()->CellText(0), "7");

  // A user who is not a designer reads the raw text; the digit field marks it for everyone.
  for (TReportTextFieldCustom* field : {static_cast<TReportTextFieldCustom*>(text), static_cast<TReportTextFieldCustom*>(digit)})
    field->SetTemplate("|s|(999) 000-00-00|");
  // Capture starts after the templates are changed, so whatever it holds was logged while the new
  // values were fed.
  TLogCapture log;
  textFed->Feed(std::make_unique<TAtomString>("4951234567"));
  digitFed->Feed(std::make_unique<TAtomString>("4951234567"));
  EXPECT_EQ(text->Label()->Text(), "4951234567");
  EXPECT_EQ(digit->Label()->Text(), "###");
  EXPECT_FALSE(log.Get().empty());
}

TEST_F(ReportFields, AnImageFieldShowsTheValuesImageAndNoneForAnEmptyValue) {
  TPicture picture;
  picture.Allocate(4, 3, 24);
  std::unique_ptr<TKxBitmap> bitmap = TKxImageImport::BitmapToFrames(picture, 1, true);
  TCellPtr cell(bitmap->ToCell());
  // The whole cell is copied with an explicit length, as image data may contain zero bytes that
  // would end a plain C string.
  const std::string bytes(reinterpret_cast<const char*>(cell.get()), GetCellSize(cell.get()));
  auto part = NewPart<TFedTextPart>();
  TFedTextPart* fed = part.get();
  TReportImageField* field = AddField<TReportImageField>(nullptr, {0, 0, 250, 250}, std::move(part));
  const auto give = [&](const std::string& data) {
    auto atom = std::make_unique<TAtomExternal>();
    // For the empty case SetData is not called at all, so the field gets an atom that exists but
    // holds no data.
    if (!data.empty()) atom->SetData(data.data(), static_cast<int32_t>(data.size()));
    fed->Feed(std::move(atom));
  };
  give("");
  EXPECT_EQ(field->Label()->ImageContainer().Image(), nullptr);
  give(bytes);
  EXPECT_NE(field->Label()->ImageContainer().Image(), nullptr);
  // This follows a good image, so the check also proves that the old picture is dropped and does
  // not stay on the label.
  give("junk");  // bytes that are no image show none
  EXPECT_EQ(field->Label()->ImageContainer().Image(), nullptr);
  session.RunMode = false;  // both modes
  give(bytes);
  EXPECT_NE(field->Label()->ImageContainer().Image(), nullptr);
}

TEST_F(ReportFields, AListFieldOutsideTheDataLineOfItsTableLogsOncePerBuild) {
  // Two tables: one on the clients list (directory index 1), one on the catalog (index 2).
  const auto makeTable = [&](TClDataSource* data, int32_t index) {
    auto* table = new TReportTable(nullptr);
    tables.push_back(table);
    table->SetDirectory(std::make_unique<TDSDirectory>());
    // The source carries the same index under which it is put into the table's directory, so the
    // two must be changed together.
    data->SetDirectoryIndex(index);
    table->GetDirectory()->Put(index, data);
    table->SetDataSource(data);
    auto* line = new TReportPanel(table);
    line->SetPanelType(rptLine);
    line->SetParentEntity(table);
    return std::pair{table, line};
  };
  const auto [clientTable, clientLine] = makeTable(clients, 1);
  const auto [catalogTable, catalogLine] = makeTable(catalog, 2);
  TReportPage page(nullptr);
  auto* main = new TReportPanel(&page);  // a band right on the page, no table above
  main->SetPanelType(rptMain);
  main->SetParentEntity(&page);
  struct TCase {
    const char* Name;
    TCustomScenarioEntity* Parent;
    TClDataSource* Data;
    size_t Warnings;
  };
  // The warning needs both conditions: the field's source is a list, and the field does not stand
  // in the line of a table on that same source. The last case sits on the same page band as the
  // second but stays silent, because its source is no list.
  const TCase cases[] = {
      {"in the data line of its table", clientLine, clients, 0},
      {"on a band of the page", main, clients, 1},
      {"in the line of a table on another source", catalogLine, clients, 1},
      {"bound to no list", main, catalog, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // AddField does not fit here: it builds the control before it sets the part and the source,
    // while this check runs in BuildControl and needs the parent, part and source already in
    // place.
    auto* field = new TReportField(nullptr);
    fields.push_back(field);
    field->SetSession(&session);
    field->SetParentEntity(c.Parent);
    field->SetDataPart(NewPart<TFedTextPart>());
    field->SetDataSource(c.Data);
    TLogCapture log;
    field->BuildControl();
    size_t warnings = 0;
    // Only the exact line is counted, with the part's caption "Fed" in it, so other messages do
    // not disturb the test and a repeated warning fails it.
    for (const std::string& line : log.Get())
      if (line == "ReportFields: Внимание: Поле \"Fed\" лежит не на сетке!") ++warnings;
    EXPECT_EQ(warnings, c.Warnings);
  }
  for (TReportFieldCustom* field : fields) field->SetParentEntity(nullptr);  // the page goes first
}

TEST_F(ReportFields, KindsRegisterAndPlaceOnlyOnReportContainers) {
  // The registries keep their classes sorted by name: each kind is found in both.
  for (const char* name : {"TReportField", "TReportDigitField", "TReportImageField"}) {
    EXPECT_NE(DataFieldClasses().FindClassOrNil(name), nullptr) << name;
    EXPECT_NE(EntityClassList().FindClassOrNil(name), nullptr) << name;
  }

  TReportField field(nullptr);
  TReportPage page(nullptr);
  TReportPanel main(nullptr), line(nullptr), loose(nullptr);
  main.SetPanelType(rptMain);
  line.SetPanelType(rptLine);
  // This panel has the same type as the accepted line and differs only in having no page above it,
  // so its refusal below comes from the missing page.
  loose.SetPanelType(rptLine);
  main.SetParentEntity(&page);
  line.SetParentEntity(&page);
  EXPECT_TRUE(field.CanPlaceOn(&page));
  EXPECT_TRUE(field.CanPlaceOn(&main));  // answers as its page
  EXPECT_TRUE(field.CanPlaceOn(&line));
  EXPECT_FALSE(field.CanPlaceOn(&loose));  // no report page above it
  EXPECT_FALSE(field.CanPlaceOn(nullptr));
  // Locals are destroyed in reverse order, the panels before the page; detaching them first leaves
  // the page with no child that is already gone.
  main.SetParentEntity(nullptr);
  line.SetParentEntity(nullptr);

  std::string text;
  TReportDigitField digit(nullptr);
  digit.KindCaption(text);
  EXPECT_EQ(text, kReportDigitFieldKindCaption);
  EXPECT_EQ(digit.PlacingOrder(), 3);
}

}  // namespace
}  // namespace kx::testing
