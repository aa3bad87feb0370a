// The conditional and XML containers of text reports: output compared byte for byte with files written
// by hand (reports/tests/data/text), the children's side effects under a false condition, a file field
// inside a container, the saved keys with their defaults, headers held by a calculator part, and values
// of the wrong kind.
#include <gtest/gtest.h>

#include "dataparts/dp_calc.h"
#include "foundation/obj_maker.h"
#include "platform/tests/error_text.h"
#include "reports/rep_text_containers.h"
#include "reports/tests/rep_text_fixture.h"
#include "values/component_saver.h"
#include "values/kx_bitmap.h"
#include "values/kx_image.h"
#include "foundation/format.h"

namespace kx::testing {
namespace {

namespace fs = std::filesystem;

class RepTextContainersTest : public RepTextFixture {
 protected:
  // A page writing into "out.txt"; the line the container goes into (no line feed of its own).
  TRepTextLine* StartPage() {
    NewPage();
    TRepTextLine* line = Line(false);
    FileField(line, "out");
    return line;
  }
  // An XML container under the parent with a test part giving the header.
  TRepTextXMLContainer* Xml(TCustomScenarioEntity* parent, std::string_view header) {
    TRepTextXMLContainer* xml = nullptr;
    Field<TRepTextXMLContainer>(parent, header, &xml);
    return xml;
  }
  // A line of the container holding a label, ending in a line break.
  void ChildLine(TCustomScenarioEntity* container, std::string_view text) {
    auto* line = Add<TRepTextLine>(container);
    Label(line, text);
  }
  std::string Fixture(const char* name) const { return Bytes(fs::path(KX_TEST_DATA_DIR) / "text" / name); }
};

TEST_F(RepTextContainersTest, AnXMLContainerWrapsItsChildLinesAsTheFilesShow) {
  for (bool multiline : {true, false}) {
    SCOPED_TRACE(multiline);
    TRepTextXMLContainer* xml = Xml(StartPage(), "item id=5");
    xml->SetMultiline(multiline);
    ChildLine(xml, "a");
    ChildLine(xml, "b");
    PrintTextPage(*page);
    EXPECT_EQ(Bytes("out.txt"), Fixture(multiline ? "xml_multiline.txt" : "xml_one_line.txt"));
    page->Free();
    page = nullptr;
  }
}

TEST_F(RepTextContainersTest, EmptyContentIsSkippedOnlyWhenAskedAndHeadersSplitAtTheFirstBlank) {
  TRepTextLine* line = StartPage();
  TRepTextXMLContainer* skipped = Xml(line, "gone");
  skipped->SetSkipEmpty(true);
  Add<TRepTextField>(skipped);  // writes nothing
  Xml(line, "item");             // no blank: no attributes
  Xml(line, " id=5");            // a leading blank: an empty tag name
  PrintTextPage(*page);
  EXPECT_EQ(Bytes("out.txt"), Fixture("xml_empty_pairs.txt"));

  std::string tag, attributes;
  for (auto [header, t, a] : {std::tuple{"a b c", "a", " b c"}, std::tuple{"a", "a", ""}, std::tuple{" x", "", " x"},
                              std::tuple{"", "", ""}}) {
    SplitXMLHeader(header, tag, attributes);
    EXPECT_EQ(tag, t) << header;
    EXPECT_EQ(attributes, a) << header;
  }
}

TEST_F(RepTextContainersTest, TagsAndIndentFollowTheSettingsAndTheOuterEncodingAppliesOnce) {
  TRepTextLine* line = StartPage();
  TRepTextXMLContainer* xml = Xml(line, "Тег"_cp);
  xml->SetMultiline(true);
  xml->SetFirstTagEnabled(false);
  xml->SetIndent("\t");
  Label(xml, "x\ny\r\n");  // one child's text: two lines, the last break makes no empty line
  TRepTextXMLContainer* open = Xml(line, "t");
  open->SetLastTagEnabled(false);
  Label(open, "z");
  PrintTextPage(*page);
  EXPECT_EQ(Bytes("out.txt"), "\tx\r\n\ty\r\n</" + std::string("Тег"_cp) + ">\r\n<t>z");

  // The same page through the DOS code page: tags and content alike.
  page->Free();
  NewPage();
  line = Line(false);
  FileField(line, "dos", 1);
  Label(Xml(line, "Тег"_cp), "Ёж"_cp);
  PrintTextPage(*page);
  EXPECT_EQ(Bytes("dos.txt"), "<\x92\xa5\xa3>\xf0\xa6</\x92\xa5\xa3>\r\n");
}

TEST_F(RepTextContainersTest, WithoutADataPartTheXMLContainerPrintsNothingNotEvenItsChildren) {
  TRepTextLine* line = StartPage();
  auto* xml = Add<TRepTextXMLContainer>(line);
  Label(xml, "hidden");
  FileField(xml, "never");
  PrintTextPage(*page);
  EXPECT_EQ(Files(), std::vector<std::string>{"out.txt"});
  EXPECT_EQ(Bytes("out.txt"), "");
}

TEST_F(RepTextContainersTest, AConditionalContainerWritesItsChildrenOnlyWhenTrueButAlwaysRunsThem) {
  InitImageUnit();
  TRepTextLine* line = StartPage();
  Label(Add<TRepTextBoolContainer>(line), "free;");  // no part: true
  TRepTextBoolContainer* yes = nullptr;
  Field<TRepTextBoolContainer>(line, "", &yes)->MakeAtom = [] { return std::make_unique<TAtomLogic>(true); };
  Label(yes, "yes;");
  TRepTextBoolContainer* no = nullptr;
  Field<TRepTextBoolContainer>(line, "", &no)->MakeAtom = [] { return std::make_unique<TAtomLogic>(false); };
  Label(no, "no;");
  // An image field under the false condition still writes its bitmap (an empty value deletes, so a
  // picture is handed in as an image cell).
  TRepTextImageField* image = nullptr;
  Field<TRepTextImageField>(no, "", &image)->MakeAtom = [] {
    TKxBitmap bitmap;
    bitmap.Width = 2;
    bitmap.Height = 2;
    bitmap.SetFrameCount(1);
    TCellPtr cell(bitmap.ToCell());
    auto atom = std::make_unique<TAtomExternal>();
    atom->SetData(cell.get(), static_cast<int32_t>(GetCellSize(cell.get())));
    return atom;
  };
  image->SetFileName("pics/p.bmp");
  PrintTextPage(*page);
  DoneImageUnit();
  EXPECT_EQ(Bytes("out.txt"), "free;yes;");
  EXPECT_EQ(Bytes("pics/p.bmp").substr(0, 2), "BM");
}

TEST_F(RepTextContainersTest, AFileFieldInsideAContainerChangesOnlyTheTemporaryContext) {
  for (bool xml : {true, false}) {
    SCOPED_TRACE(xml);
    notices.clear();
    TRepTextLine* line = StartPage();
    TCustomScenarioEntity* container = xml ? static_cast<TCustomScenarioEntity*>(Xml(line, "c"))
                                           : Add<TRepTextBoolContainer>(line);
    FileField(container, "inner/side");
    Label(container, "in");
    Label(line, ";after");
    PrintTextPage(*page);
    EXPECT_EQ(Bytes("out.txt"), xml ? "<c>in</c>\r\n;after" : "in;after");
    EXPECT_TRUE(fs::is_directory(tmp.Path() / "inner"));
    EXPECT_EQ(Files(), std::vector<std::string>{"out.txt"});
    EXPECT_EQ(notices, std::vector<std::string>{Unloaded("out.txt")});
    page->Free();
    page = nullptr;
  }
}

TEST_F(RepTextContainersTest, AConditionThatIsNoLogicValueStopsWithAnErrorNamingTheContainer) {
  TRepTextLine* line = StartPage();
  TRepTextBoolContainer* container = nullptr;
  Field<TRepTextBoolContainer>(line, "yes", &container);  // a string value
  container->SetName("Проверка"_cp);
  Label(container, "x");
  EXPECT_EQ(MessageOf([&] { PrintTextPage(*page); }),
            Format(kBoolContainerNotLogic, {"Проверка"_cp, "TAtomString"}));
  EXPECT_EQ(Bytes("out.txt"), "");
}

TEST_F(RepTextContainersTest, TheXMLSettingsAreSavedOnlyWhenNotDefaultAndOddCellsReadAsDefaults) {
  TRepTextXMLContainer original(nullptr);
  {
    TObjMaker record;
    original.SaveToMaker(record);
    for (std::string_view key : {kKeyXMLIdent, kKeyXMLFirstTag, kKeyXMLLastTag, kKeyXMLMultiline, kKeyXMLSkipEmpty})
      EXPECT_EQ(TComponentSaver::FindValue(record, key), nullptr) << key;
  }
  original.SetIndent("    ");
  original.SetFirstTagEnabled(false);
  original.SetLastTagEnabled(false);
  original.SetMultiline(true);
  original.SetSkipEmpty(true);
  TObjMaker record;
  original.SaveToMaker(record);
  TRepTextXMLContainer copy(nullptr);
  copy.LoadFromMaker(record);
  EXPECT_EQ(copy.GetIndent(), "    ");
  EXPECT_FALSE(copy.GetFirstTagEnabled());
  EXPECT_FALSE(copy.GetLastTagEnabled());
  EXPECT_TRUE(copy.GetMultiline());
  EXPECT_TRUE(copy.GetSkipEmpty());

  TObjMaker odd;
  TComponentSaver::StoreValue(odd, kKeyXMLIdent, MakeIntCell(4));
  TComponentSaver::StoreValue(odd, kKeyXMLFirstTag, MakeStrCell("no"));
  TComponentSaver::StoreValue(odd, kKeyXMLMultiline, MakeIntCell(1));
  TRepTextXMLContainer fromOdd(nullptr);
  fromOdd.LoadFromMaker(odd);
  EXPECT_EQ(fromOdd.GetIndent(), "  ");
  EXPECT_TRUE(fromOdd.GetFirstTagEnabled());
  EXPECT_FALSE(fromOdd.GetMultiline());
}

TEST_F(RepTextContainersTest, AnEditedHeaderIsStoredEscapedInACalculatorFormulaAndShownUnescaped) {
  NewPage();
  auto* xml = Add<TRepTextXMLContainer>(Line(false));
  EXPECT_EQ(xml->HeaderText(), "XML");
  const std::string header = "row note=\"a\\b\"";
  xml->HeaderEdited(header);
  auto* calc = dynamic_cast<TDPCalc*>(xml->GetDataPart());
  ASSERT_NE(calc, nullptr);
  EXPECT_EQ(calc->GetFormulaText(), "\"row note=\\22a\\5Cb\\22\"");
  EXPECT_EQ(xml->HeaderText(), header);
  // A second edit keeps the part and changes its formula.
  xml->HeaderEdited("item");
  EXPECT_EQ(xml->GetDataPart(), calc);
  EXPECT_EQ(xml->HeaderText(), "item");
  EXPECT_EQ(XMLHeaderFormula("XML_тег"_cp), "\"XML_тег\""_cp);
}

}  // namespace
}  // namespace kx::testing
