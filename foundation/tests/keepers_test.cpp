/*
 * Drives the XML file keeper through whole documents: text is loaded from memory or disk, changed
 * through the element keepers that GetRoot and AddChild hand out, and saved again for an exact
 * comparison. Loading converts the document's declared encoding to the program's code page, and
 * saving writes UTF-8, so the tests hold two spellings of Russian text: _cp literals for values in
 * memory and plain UTF-8 literals for saved bytes. Values go in as variants but come back as text.
 * Failure tests also check that a refused name or an unreadable document leaves the present
 * document as it was.
 */
#include "foundation/keepers.h"

#include <gtest/gtest.h>

#include "foundation/streams.h"
#include "platform/codepage.h"
#include "platform/tests/temp_folder.h"

namespace kx {
namespace {

// Returns a copy of the saved bytes, since the stream that holds them ends with this call. The
// length comes from GetSize, so the text needs no terminator.
std::string SavedText(TXMLFileKeeper& keeper) {
  TMemoryStream out;
  keeper.SaveToStream(out);
  return std::string(static_cast<const char*>(out.Memory()), static_cast<size_t>(out.GetSize()));
}

// Hands the bytes over exactly as given, with no conversion, so each caller decides the encoding
// by how it spells the literal. Errors of LoadFromStream pass through to the caller.
void LoadText(TXMLFileKeeper& keeper, std::string_view text) {
  TReadOnlyMemoryStream in(text.data(), static_cast<int64_t>(text.size()));
  keeper.LoadFromStream(in);
}

TEST(XMLKeeper, NewDocumentSavesTheSingleEmptyTopElement) {
  TXMLFileKeeper keeper("x.xml");
  auto root = keeper.GetRoot();
  EXPECT_EQ(root->GetName(), "Top");
  EXPECT_EQ(SavedText(keeper), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Top />\n");
}

TEST(XMLKeeper, ChildrenCountElementsOnlyAndKeepTheirOrder) {
  TXMLFileKeeper keeper("x.xml");
  // The document mixes text and a comment between the two elements, so a count of all nodes would
  // differ from the expected 2.
  LoadText(keeper, "<Top>text first<!-- note --><B/>more<C/></Top>");
  auto root = keeper.GetRoot();
  EXPECT_EQ(root->GetChildCount(), 2);
  EXPECT_EQ(root->GetChild(1)->GetName(), "B");
  EXPECT_EQ(root->GetChild(2)->GetName(), "C");
  // Child numbers start at 1. Both 0 and a number past the last give null instead of raising.
  EXPECT_EQ(root->GetChild(3), nullptr);
  EXPECT_EQ(root->GetChild(0), nullptr);

  auto a1 = root->AddChild("A");
  a1->SetValue(TKxVariant(1));
  auto a2 = root->AddChild("A");
  a2->SetValue(TKxVariant(2));
  EXPECT_EQ(root->GetChildCount(), 4);
  // The number 2 was stored, but the text "2" is read back: the type of a value does not survive
  // being set. Equal names are allowed, and the new elements follow B and C as numbers 3 and 4.
  EXPECT_EQ(root->GetChild(4)->GetValue(), TKxVariant("2"));
  // Of the two children named A, FindChild gives the first, whose value is 1.
  EXPECT_EQ(root->FindChild("A")->GetValue(), TKxVariant("1"));
  EXPECT_TRUE(root->HasChild("A"));
  EXPECT_FALSE(root->HasChild("Z"));
  EXPECT_EQ(root->FindChild("Z"), nullptr);
}

// A walk by number moves from the child given last: every order reaches the same elements, text and
// comments between them never count, and children appended later keep the numbering going.
TEST(XMLKeeper, ChildrenByNumberInAnyOrderAreTheSameElements) {
  TXMLFileKeeper keeper("x.xml");
  LoadText(keeper, "<Top>t<E1/><!--c-->u<E2/><E3/>v<E4/><E5/>w</Top>");
  auto root = keeper.GetRoot();
  // The order covers steps forward and back by one as well as jumps in both directions, such as 5
  // to 1 and 3 to 5, so a position remembered from the previous call is tried from either side.
  for (int n : {1, 2, 3, 4, 5, 4, 3, 2, 1, 5, 1, 3, 5, 2}) {
    auto child = root->GetChild(n);
    ASSERT_NE(child, nullptr) << n;
    EXPECT_EQ(child->GetName(), "E" + std::to_string(n));
  }
  EXPECT_EQ(root->GetChild(6), nullptr);
  EXPECT_EQ(root->GetChild(4)->GetName(), "E4");  // still right after a number past the last
  // The lookup of number 6 has already failed once above. Adding the child must make that same
  // number valid, so an earlier miss or child count may not be kept as final.
  root->AddChild("E6");
  EXPECT_EQ(root->GetChild(6)->GetName(), "E6");
  EXPECT_EQ(root->GetChild(2)->GetName(), "E2");
  EXPECT_EQ(root->GetChild(0), nullptr);
}

TEST(XMLKeeper, VariantsAreWrittenAsTheirDocumentedTexts) {
  // Numbers use a decimal comma, whatever the literal in the code looks like. A date is a count of
  // days from 30.12.1899 with the time as a fraction: 45000.75 is 15.03.2023 plus three quarters
  // of a day, hence 18:00:00, while a whole number prints no time. Markup characters stay plain in
  // the value text.
  struct Case {
    TKxVariant value;
    const char* text;
  } cases[] = {
      {TKxVariant(), ""},
      {TKxVariant(-42), "-42"},
      {TKxVariant(int64_t(1) << 40), "1099511627776"},
      {TKxVariant(2.5), "2,5"},
      {TKxVariant(-0.125), "-0,125"},
      {TKxVariant(1e20), "1E20"},
      {TKxVariant(0.1), "0,1"},
      {TKxVariant::FromDate(45000.0), "15.03.2023"},
      {TKxVariant::FromDate(45000.75), "15.03.2023 18:00:00"},
      {TKxVariant::FromDate(0.0), "30.12.1899"},
      {TKxVariant::FromDate(-1.0), "29.12.1899"},
      {TKxVariant(true), "True"},
      {TKxVariant(false), "False"},
      {TKxVariant("a<b&c"), "a<b&c"},
  };
  TXMLFileKeeper keeper("x.xml");
  auto root = keeper.GetRoot();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(XMLValueText(c.value), c.text);
    root->SetAttribute("v", c.value);
    // The comparison is with a string variant, not with c.value, because both attributes and child
    // values read back as text. Even the empty variant comes back equal to "".
    EXPECT_EQ(root->GetAttribute("v"), TKxVariant(c.text));
    root->SetChildValue("c", c.value);
    EXPECT_EQ(root->GetChildValue("c"), TKxVariant(c.text));
  }
  EXPECT_EQ(root->GetChildCount(), 1);  // the child value was set in place each time
  EXPECT_EQ(root->GetAttributeCount(), 1);
}

TEST(XMLKeeper, MissingThingsReadAsEmptyAndReadingAddsNothing) {
  TXMLFileKeeper keeper("x.xml");
  auto root = keeper.GetRoot();
  // A missing attribute or child value reads as an empty variant, while the value of an existing
  // element without content is the empty string.
  EXPECT_TRUE(root->GetAttribute("none").IsEmpty());
  EXPECT_FALSE(root->HasAttribute("none"));
  EXPECT_TRUE(root->GetChildValue("none").IsEmpty());
  // The reads above must not create what they look for, or this count would be 1.
  EXPECT_EQ(root->GetChildCount(), 0);
  EXPECT_EQ(root->GetValue(), TKxVariant(""));
}

TEST(XMLKeeper, NamesThatAreNotXMLNamesAreRefused) {
  TXMLFileKeeper keeper("x.xml");
  auto root = keeper.GetRoot();
  for (const char* bad : {"", "1a", "a b", "a<b", "-x"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(root->AddChild(bad), EXMLError);
    EXPECT_THROW(root->SetAttribute(bad, TKxVariant(1)), EXMLError);
    EXPECT_THROW(root->SetChildValue(bad, TKxVariant(1)), EXMLError);
    // Asking about an impossible name is no error: the answer is simply false, unlike the three
    // writing calls above.
    EXPECT_FALSE(root->HasAttribute(bad));
  }
  // After all the refused calls the document must still be the bare top element, so a name has to
  // be checked before a node is attached.
  EXPECT_EQ(SavedText(keeper), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Top />\n");
}

TEST(XMLKeeper, RussianValuesSurviveAFileAndAreUtf8OnDisk) {
  testing::TempFolder folder;
  const std::string name = folder.File("dump.xml");
  {
    TXMLFileKeeper keeper(name);
    auto root = keeper.GetRoot();
    auto item = root->AddChild("Объект"_cp);
    item->SetAttribute("Имя"_cp, TKxVariant("Склад №1"_cp));
    item->SetChildValue("Описание"_cp, TKxVariant("ёлка и Ёж"_cp));
    item->AddChild("Вложенный"_cp)->SetValue(TKxVariant(7));
    keeper.Save();
  }
  TFileStream file(name, fmOpenRead);
  std::string bytes(static_cast<size_t>(file.GetSize()), '\0');
  file.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  // The literal is plain UTF-8 while the values were set in the code page, so this equality proves
  // the conversion. It also pins the layout: two spaces for each level, text on the line of its
  // element, and a newline at the end.
  EXPECT_EQ(bytes,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<Top>\n"
            "  <Объект Имя=\"Склад №1\">\n"
            "    <Описание>ёлка и Ёж</Описание>\n"
            "    <Вложенный>7</Вложенный>\n"
            "  </Объект>\n"
            "</Top>\n");

  TXMLFileKeeper again(name);
  // Load reads from the name given to the constructor, the same one Save wrote to.
  again.Load();
  auto item = again.GetRoot()->FindChild("Объект"_cp);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->GetAttribute("Имя"_cp), TKxVariant("Склад №1"_cp));
  EXPECT_EQ(item->GetChildValue("Описание"_cp), TKxVariant("ёлка и Ёж"_cp));
  // Number 2 is the nested element, because SetChildValue above had already added the description
  // as child 1.
  EXPECT_EQ(item->GetChild(2)->GetValue(), TKxVariant("7"));
}

TEST(XMLKeeper, ADeclaredWindows1251DocumentReadsAndIsSavedAsUtf8) {
  TXMLFileKeeper keeper("x.xml");
  // The _cp pieces supply Windows-1251 bytes, so the declaration and the content agree.
  LoadText(keeper, "<?xml version=\"1.0\" encoding=\"windows-1251\"?><Top a=\""_cp.data() +
                       std::string("Дом"_cp) + "\">" + std::string("Лес"_cp) + "</Top>");
  auto root = keeper.GetRoot();
  EXPECT_EQ(root->GetAttribute("a"), TKxVariant("Дом"_cp));
  EXPECT_EQ(root->GetValue(), TKxVariant("Лес"_cp));
  // The declaration is rewritten to UTF-8 along with the content. If just one of them changed, the
  // next load would decode the text wrongly.
  EXPECT_EQ(SavedText(keeper), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Top a=\"Дом\">Лес</Top>\n");
}

TEST(XMLKeeper, OnlyTheEncodingAttributeNamesTheEncoding) {
  // "vencoding" is another attribute: the UTF-8 text must not be read as Windows-1251 (which, saved and
  // read again, garbled the values a step further each time).
  TXMLFileKeeper keeper("x.xml");
  LoadText(keeper, "<?xml version=\"1.0\" vencoding=\"windows-1251\"?><Top a=\"Дом\"/>");
  EXPECT_EQ(keeper.GetRoot()->GetAttribute("a"), TKxVariant("Дом"_cp));
  const std::string saved = SavedText(keeper);
  TXMLFileKeeper again("x.xml");
  LoadText(again, saved);
  EXPECT_EQ(again.GetRoot()->GetAttribute("a"), TKxVariant("Дом"_cp));
  // A second round must give the same bytes. A conversion applied once too often would show here
  // as a growing difference.
  EXPECT_EQ(SavedText(again), saved);

  // "encoding=" inside another attribute's value is that value's text, before and after a save.
  TXMLFileKeeper inner("x.xml");
  LoadText(inner, "<?xml version=\"1.0\" note=\"1 encoding=  \"?><Top a=\"x\"/>");
  const std::string innerSaved = SavedText(inner);
  // Other attributes of the declaration are kept, spaces included, and the real encoding attribute
  // is appended after them because the document had none.
  EXPECT_EQ(innerSaved, "<?xml version=\"1.0\" note=\"1 encoding=  \" encoding=\"UTF-8\"?>\n<Top a=\"x\" />\n");
  TXMLFileKeeper innerAgain("x.xml");
  LoadText(innerAgain, innerSaved);
  EXPECT_EQ(SavedText(innerAgain), innerSaved);

  TXMLFileKeeper spaced("x.xml");
  // Blanks around the equals sign, single quotes and the alias CP1251 must all be recognised.
  // Otherwise these bytes would be taken for UTF-8, which they are not.
  LoadText(spaced, "<?xml version=\"1.0\" encoding = 'CP1251' ?><Top>"_cp.data() + std::string("Лес"_cp) + "</Top>");
  EXPECT_EQ(spaced.GetRoot()->GetValue(), TKxVariant("Лес"_cp));
}

TEST(XMLKeeper, CharactersWindows1251LacksReadAsQuestionMarks) {
  TXMLFileKeeper keeper("x.xml");
  LoadText(keeper, "<Top>a\xE2\x82\xAC\xE4\xB8\xAD</Top>");  // euro sign (in the code page), a CJK sign (not)
  // The euro sign is the single byte 0x88 in Windows-1251. The CJK sign takes three bytes in UTF-8
  // but becomes one question mark, so the replacement works by character and not by byte.
  EXPECT_EQ(keeper.GetRoot()->GetValue(), TKxVariant("a\x88?"));
}

TEST(XMLKeeper, DocumentsThatDoNotReadRaiseAndKeepThePresentDocument) {
  TXMLFileKeeper keeper("x.xml");
  keeper.GetRoot()->SetAttribute("kept", TKxVariant(1));
  // The cases include an unclosed element, mismatched tags, a well-formed document in an encoding
  // that is not supported, control bytes and empty input. All of them raise the same error type.
  for (const char* bad : {"<Top>", "<Top></Bottom>", "<a><b></a>", "<?xml version=\"1.0\" encoding=\"koi8-r\"?><a/>",
                          "\x01\x02", "", "<a>\xFF\xFE</a"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(LoadText(keeper, bad), EXMLError);
    // The attribute set before the loop must survive each failed load, so a new document may
    // replace the present one only after it has been read completely.
    EXPECT_EQ(keeper.GetRoot()->GetAttribute("kept"), TKxVariant("1"));
  }
}

TEST(XMLKeeper, ADocumentWithAnotherRootElementKeepsIt) {
  TXMLFileKeeper keeper("x.xml");
  LoadText(keeper, "<?xml version=\"1.0\"?><Other/>");
  // The name "Top" belongs to documents the keeper creates itself. A loaded document brings its
  // own root name.
  EXPECT_EQ(keeper.GetRoot()->GetName(), "Other");
}

TEST(XMLKeeper, AChildKeeperOutlivesItsFileKeeper) {
  std::unique_ptr<TKeeper> child;
  {
    TXMLFileKeeper keeper("x.xml");
    child = keeper.GetRoot()->AddChild("A");
  }
  // The file keeper is gone by now, yet the child can still be written and read. An element keeper
  // must therefore keep the document it points into alive.
  child->SetValue(TKxVariant(3));
  EXPECT_EQ(child->GetValue(), TKxVariant("3"));
}

TEST(XMLKeeper, SavingToAFolderThatDoesNotExistRaises) {
  testing::TempFolder folder;
  TXMLFileKeeper keeper(folder.File("no/such/dump.xml"));
  // The document exists before the save, so the error comes from the target path. Save does not
  // create missing folders, and it reports this as a stream error, not an XML error.
  keeper.GetRoot();
  EXPECT_THROW(keeper.Save(), EStreamError);
}

}  // namespace
}  // namespace kx
