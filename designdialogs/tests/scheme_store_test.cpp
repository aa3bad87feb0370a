// The scheme file store: where a name resolves, the bytes of a scheme file, files read back, and
// damaged or foreign files refused without a change.
#include "designdialogs/scheme_store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "designdialogs/scheme_model.h"
#include "foundation/errors.h"
#include "foundation/file_services.h"
#include "platform/tests/temp_folder.h"

namespace kx::test {
namespace {

std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string text;
  for (unsigned char c : bytes) {
    text += digits[c >> 4];
    text += digits[c & 15];
  }
  return text;
}

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

class SchemeStoreTest : public ::testing::Test {
 protected:
  // Writes the scheme through the store's keeper and files it under the root's name.
  void Save(TKxSchemeElementCustom& root) {
    auto keeper = store.NewKeeper();
    root.WriteTo(store, *keeper);
  }
  // Reads the scheme of that name into the element.
  void Load(const std::string& name, TKxSchemeElementCustom& into) {
    auto keeper = store.Load(name);
    into.ReadFrom(store, *keeper);
  }
  std::filesystem::path SchemeFolder() { return tmp.Path() / "KxSсhema"; }

  kx::testing::TempFolder tmp;
  TKxschemeStdStore store;
  TKxschemeManager manager;
};

TEST_F(SchemeStoreTest, NamesResolveInsideTheFolderUnlessAbsolute) {
  EXPECT_EQ(store.GetFolder(), GetStartDir() + "/KxS\xF1hema");
  EXPECT_EQ(store.ResolvePath("a.kxs"), GetStartDir() + "/KxS\xF1hema/a.kxs");
  store.SetFolder("/data/schemes");
  struct Case {
    const char* name;
    const char* path;
  };
  const Case cases[] = {
      {"a.kxs", "/data/schemes/a.kxs"},
      {"sub\\b.kxs", "/data/schemes/sub\\b.kxs"},
      {"/abs/c.kxs", "/abs/c.kxs"},
      {"c:\\x\\d.kxs", "c:\\x\\d.kxs"},
      {"\\\\server\\e.kxs", "\\\\server\\e.kxs"},
  };
  for (const Case& c : cases) EXPECT_EQ(store.ResolvePath(c.name), c.path) << c.name;
  EXPECT_FALSE(store.IsReadOnly("a.kxs"));
}

TEST_F(SchemeStoreTest, SmallestSchemeFileByteForByte) {
  auto root = manager.NewSchemeElement("S");
  root->Id = "{0}";
  Save(*root);
  EXPECT_TRUE(store.Exists("S"));
  // The container header (152 bytes, type 100), the record NODE with field 1 only (an entity without
  // fields leaves list 1 empty, and there are no children), the NODE of values (slots 1..7, 3 and 6
  // empty), then the untyped cells: the id (length 3, "{0}", 35 zeros), "S", kind 1, the empty visual
  // properties, and the parent id of length 0.
  const std::string expected = "98000064" "0c000000" "04000000"
                               "080000fe" "14000000"
                               "200000fe" "34000000" "5f000000" "00000000" "64000000" "69000000" "00000000" "6d000000"
                               "2b000000" "037b307d" + std::string(70, '0') +
                               "05000000" "53"
                               "05000000" "01"
                               "04000000"
                               "2b000000" + std::string(78, '0');
  EXPECT_EQ(Hex(ReadAll(SchemeFolder() / "S")), expected);
}

TEST_F(SchemeStoreTest, ClassWithVisualPropertiesByteForByte) {
  auto root = manager.NewSchemeElement("T");
  root->Id = "{r}";
  auto cls = manager.NewElement(skClass);
  cls->Id = "{c}";
  static_cast<TKxSchemeEntityClass&>(*cls->Entity).IDT = 0x01020304;
  cls->VisualProps.reset(CreateCell(CELL_NONE, "\xAA\xBB", 2));
  manager.PlaceElement(*root, std::move(cls), nullptr);
  Save(*root);
  const std::string bytes = ReadAll(SchemeFolder() / "T");
  // The class record: its values, then its entity record holding IDT as 4 little-endian bytes.
  EXPECT_NE(Hex(bytes).find("2b000000" "037b637d"), std::string::npos);   // id "{c}"
  EXPECT_NE(Hex(bytes).find("05000000" "03"), std::string::npos);         // kind 3
  EXPECT_NE(Hex(bytes).find("06000000" "aabb"), std::string::npos);       // visual properties
  EXPECT_NE(Hex(bytes).find("08000000" "04030201"), std::string::npos);   // IDT
  EXPECT_NE(Hex(bytes).find("2b000000" "037b727d"), std::string::npos);   // parent id "{r}"

  auto back = manager.NewSchemeElement("x");
  Load("T", *back);
  ASSERT_EQ(back->ChildCount(), 1);
  EXPECT_EQ(back->Name, "T");
  EXPECT_EQ(back->GetChild(1)->ParentId, "{r}");
  EXPECT_EQ(static_cast<TKxSchemeEntityClass&>(*back->GetChild(1)->Entity).IDT, 0x01020304);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(GetCellData(back->GetChild(1)->VisualProps.get())), 2),
            "\xAA\xBB");
}

TEST_F(SchemeStoreTest, MissingDamagedAndForeignFilesLeaveTheSchemeAsItWas) {
  auto root = manager.NewSchemeElement("Good");
  manager.PlaceElement(*root, manager.NewTextElement(), nullptr);
  Save(*root);
  const std::string good = ReadAll(SchemeFolder() / "Good");

  auto shown = manager.NewSchemeElement("Shown");
  manager.PlaceElement(*shown, manager.NewTextElement(), nullptr);
  manager.PlaceElement(*shown, manager.NewTextElement(), nullptr);
  const std::string shownId = shown->Id;

  // A missing file reads as an empty record, refused as a record without a kind.
  EXPECT_FALSE(store.Exists("None"));
  EXPECT_THROW(Load("None", *shown), EKxException);
  // Cuts of a good file and flipped bytes: refused, or read as a sound scheme; a refusal changes nothing.
  std::vector<std::string> damaged;
  for (size_t cut = 0; cut < good.size(); cut += 5) damaged.push_back(good.substr(0, cut));
  for (size_t at = 0; at < good.size(); at += 5) {
    damaged.push_back(good);
    damaged.back()[at] = static_cast<char>(damaged.back()[at] ^ 0x5A);
  }
  int refused = 0;
  for (const std::string& bytes : damaged) {
    WriteAll(SchemeFolder() / "Bad", bytes);
    auto target = manager.NewSchemeElement("Shown");
    target->Id = shownId;
    manager.PlaceElement(*target, manager.NewTextElement(), nullptr);
    try {
      Load("Bad", *target);
    } catch (const Exception&) {
      ++refused;
      EXPECT_EQ(target->Id, shownId);
      EXPECT_EQ(target->Name, "Shown");
      EXPECT_EQ(target->ChildCount(), 1);
    }
  }
  EXPECT_GT(refused, static_cast<int>(damaged.size()) / 3);
  Load("Good", *shown);
  EXPECT_EQ(shown->Id, root->Id);
  EXPECT_EQ(shown->ChildCount(), 1);
}

TEST_F(SchemeStoreTest, SavingWithoutANameLeavesNoFile) {
  auto root = manager.NewSchemeElement("");
  EXPECT_THROW(Save(*root), EKxException);
  EXPECT_FALSE(std::filesystem::exists(SchemeFolder()) && !std::filesystem::is_empty(SchemeFolder()));
}

}  // namespace
}  // namespace kx::test
