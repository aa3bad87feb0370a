// The export task (".sde"): its file bytes, save and load, the checks a damaged file or a task record
// of command 1 meets, and element names made into file names that stay in the export folder.
#include "plugins/export_task.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "foundation/cells.h"
#include "foundation/errors.h"
#include "foundation/obj_container.h"
#include "objmodel/om_addresses.h"
#include "platform/tests/file_test_support.h"
#include "platform/tests/temp_folder.h"
#include "plugins/table_drivers.h"

namespace kx {
// Named, not anonymous: the test sources of this folder are compiled together.
namespace export_task_tests {

using testing::ReadFileBytes;
using testing::WriteFileBytes;

std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const EKxException& e) {
    return e.what();
  }
  return "no error";
}

std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// The bytes of one class with one attribute (the layout page's example).
const char* const PinnedOneClass =
    "a5000064" "0c000000" "04000000"                          // container, 165 bytes; root -> 12
    "100000fe" "1c000000" "24000000" "41000000"               // task: fields 1 -> 28, 2 -> 36, 3 -> 65
    "08000008" "6f757400"                                     // 28: STR "out"
    "1d000008" "d2e0e1ebe8f6e020e220f2e5eaf1f2eee2eeec20e2e8e4e500"  // 36: the driver's name
    "080000fe" "49000000"                                     // 65: classes: class 1 -> 73
    "100000fe" "59000000" "67000000" "6d000000"               // 73: class: fields 1 -> 89, 2 -> 103, 3 -> 109
    "0e00000a" "01" "00000000" "00" "28000000"                // 89: type address, no text, no steps, IDT 40
    "06000008" "6700"                                         // 103: STR "g"
    "080000fe" "75000000"                                     // 109: attributes: attribute 1 -> 117
    "0c0000fe" "81000000" "9f000000"                          // 117: attribute: fields 1 -> 129, 2 -> 159
    "1e00000a" "02" "00000000" "01" "07000000" "00000000"     // 129: attribute address, one step (7, 0),
    "28000000" "05000000" "00000000"                          //      IDT 40, IDA 5, element 0
    "06000008" "4600";                                        // 159: STR "F"

class ExportTaskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitTableDriverUnit();
    RegisterOMAddrClasses();
  }
  void TearDown() override { DoneTableDriverUnit(); }
  testing::TempFolder tmp;
};

// A new task names the text driver and nothing else; one class with one attribute whose path goes
// through a reference is written as the layout page shows it, byte for byte.
TEST_F(ExportTaskTest, TheFileBytesAreTheLayoutsExample) {
  TExportDataScheme empty;
  EXPECT_EQ(empty.DriverName(), std::string("Таблица в текстовом виде"_cp));
  EXPECT_EQ(empty.Folder(), "");
  EXPECT_EQ(empty.ClassCount(), 0);
  empty.SaveTask(tmp.File("empty.sde"));
  EXPECT_EQ(Hex(ReadFileBytes(tmp.Path() / "empty.sde")),
            "35000064" "0c000000" "04000000"        // container, 53 bytes; root -> 12
            "0c0000fe" "00000000" "18000000"        // task: field 1 empty, field 2 -> 24
            "1d000008" "d2e0e1ebe8f6e020e220f2e5eaf1f2eee2eeec20e2e8e4e500");  // "Таблица в текстовом виде"

  TExportDataScheme task;
  task.SetFolder("out");
  TOMAttrAddr firmName(40, 5, 0);
  firmName.AddStep(7, 0);
  task.Class(task.AddClass(TOMTypeAddr(40), "g"))->AddAttr(firmName, "F");
  task.SaveTask(tmp.File("one.sde"));
  EXPECT_EQ(Hex(ReadFileBytes(tmp.Path() / "one.sde")), PinnedOneClass);
}

TEST_F(ExportTaskTest, ATaskComesBackWhole) {
  TExportDataScheme task;
  task.SetFolder("D:\\export");
  task.SetDriverName(TBaseTableDriver::StaticDriverClass().DriverName);
  TOMAttrAddr name(40, 5, 0), firm(40, 6, 0);
  firm.AddStep(7, 0);
  TEDSClass* goods = task.Class(task.AddClass(TOMTypeAddr(40), "Товар"_cp));
  goods->AddAttr(name, "Название"_cp);
  goods->AddAttr(firm, "Фирма.Название"_cp);
  task.AddClass(TOMTypeAddr(41), "firms");
  task.SaveTask(tmp.File("t.sde"));

  TExportDataScheme loaded;
  loaded.LoadTask(tmp.File("t.sde"));
  EXPECT_EQ(loaded.Folder(), "D:\\export");
  EXPECT_EQ(loaded.DriverName(), std::string(TBaseTableDriver::StaticDriverClass().DriverName));
  ASSERT_EQ(loaded.ClassCount(), 2);
  TEDSClass* back = loaded.Class(1);
  EXPECT_EQ(back->Class()->IDT, 40);
  EXPECT_EQ(back->ElementName(), std::string("Товар"_cp));
  ASSERT_EQ(back->AttrCount(), 2);
  EXPECT_EQ(back->Attr(2)->ColumnName(), std::string("Фирма.Название"_cp));
  const TOMAttrAddr* firmBack = back->Attr(2)->Attr();
  ASSERT_NE(firmBack, nullptr);
  EXPECT_EQ(firmBack->IDT, 40);
  EXPECT_EQ(firmBack->IDA, 6);
  EXPECT_EQ(firmBack->Path, firm.Path);
  EXPECT_EQ(loaded.Class(2)->AttrCount(), 0);

  // Deleting a class or an attribute renumbers the rest.
  loaded.DeleteClass(1);
  ASSERT_EQ(loaded.ClassCount(), 1);
  EXPECT_EQ(loaded.Class(1)->ElementName(), "firms");
  EXPECT_NE(ErrorOf([&] { loaded.Class(2); }), "no error");
  back = task.Class(1);
  back->DeleteAttr(1);
  ASSERT_EQ(back->AttrCount(), 1);
  EXPECT_EQ(back->Attr(1)->ColumnName(), std::string("Фирма.Название"_cp));
}

// A damaged file is refused with the reason and leaves the task as it was; the same checks guard the
// task record of command 1, which also must be a sound container.
TEST_F(ExportTaskTest, DamagedTasksAreRefusedAndChangeNothing) {
  auto save = [&](const std::function<void(TObjMaker&)>& damage) {
    TExportDataScheme record;
    record.Class(record.AddClass(TOMTypeAddr(40), "g"))->AddAttr(TOMAttrAddr(40, 5, 0), "A");
    damage(record);
    record.SaveTask(tmp.File("bad.sde"));
  };
  struct TCase {
    const char* what;
    std::function<void(TObjMaker&)> damage;
    std::string reason;
  };
  const std::vector<TCase> cases = {
      {"classes not a list", [](TObjMaker& r) { r.SetInt(3, 1); }, std::string("не является списком"_cp)},
      {"a class slot not a record", [](TObjMaker& r) { r.Enter(3); r.SetStr(1, "x"); r.Leave(); }, std::string("нет записи"_cp)},
      {"folder not text", [](TObjMaker& r) { r.SetInt(1, 5); }, "INT"},
      {"class field 1 an attribute address",
       [](TObjMaker& r) {
         TOMAttrAddr attr(40, 5, 0);
         TEDSClass* record = static_cast<TExportDataScheme&>(r).Class(1);
         record->ForgetAddr(1);  // else the cached type address would take the value over
         record->SetAddr(1, &attr);
       },
       std::string("класс 1"_cp)},
      {"attribute field 1 a type address",
       [](TObjMaker& r) {
         TOMTypeAddr type(40);
         TEDSAttr* attr = static_cast<TExportDataScheme&>(r).Class(1)->Attr(1);
         attr->ForgetAddr(1);
         attr->SetAddr(1, &type);
       },
       std::string("атрибут 1"_cp)},
      {"column name not text", [](TObjMaker& r) { static_cast<TExportDataScheme&>(r).Class(1)->Attr(1)->SetBool(2, true); },
       "BOOL"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    save(c.damage);
    TExportDataScheme task;
    task.AddClass(TOMTypeAddr(50), "kept");
    const std::string error = ErrorOf([&] { task.LoadTask(tmp.File("bad.sde")); });
    EXPECT_NE(error.find("Файл задания экспорта"_cp), std::string::npos) << error;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    ASSERT_EQ(task.ClassCount(), 1);
    EXPECT_EQ(task.Class(1)->ElementName(), "kept");

    TObjMaker file;
    file.LoadFromFile(tmp.File("bad.sde"));
    EXPECT_NE(ErrorOf([&] { ReadExportTaskCell(file.Object()); }).find("Задание экспорта повреждено"_cp), std::string::npos);
  }
  // Not a container at all.
  WriteFileBytes(tmp.Path() / "bad.sde", "not a task at all");
  TExportDataScheme task;
  EXPECT_NE(ErrorOf([&] { task.LoadTask(tmp.File("bad.sde")); }), "no error");
  EXPECT_EQ(task.DriverName(), std::string("Таблица в текстовом виде"_cp));
  TCellPtr text(MakeStrCell("task"));
  EXPECT_NE(ErrorOf([&] { ReadExportTaskCell(text.get()); }).find("STR"), std::string::npos);
  EXPECT_NE(ErrorOf([&] { ReadExportTaskCell(nullptr); }), "no error");
  // A container whose link points outside it.
  TExportDataScheme sound;
  TCellPtr copy(CompactObjectCopy(sound.Object()));
  reinterpret_cast<uint8_t*>(copy.get())[4] = 0xF0;
  EXPECT_NE(ErrorOf([&] { ReadExportTaskCell(copy.get()); }).find("Задание экспорта повреждено"_cp), std::string::npos);
}

// An element name from a task file becomes a file name inside the export folder, whatever it holds.
TEST_F(ExportTaskTest, ElementNamesStayInsideTheExportFolder) {
  const std::vector<std::pair<std::string, std::string>> safe = {
      {std::string("Товар"_cp), std::string("Товар"_cp)},
      {"..\\..\\etc\\passwd", "passwd"},
      {"../up", "up"},
      {"c:evil", "evil"},
      {"a*b?c\"d<e>f|g", "a_b_c_d_e_f_g"},
      {"tab\there\r\n", "tab_here__"},
      {"..name", "..name"},
  };
  for (const auto& [name, expected] : safe) EXPECT_EQ(SafeElementName(name), expected) << name;
  for (const char* refused : {"", ".", "..", "dir/", "x\\.."})
    EXPECT_NE(ErrorOf([&] { SafeElementName(refused); }).find("не может быть именем файла"_cp), std::string::npos)
        << refused;

  EXPECT_EQ(ExportTableFileName("", "goods", TTextTableDriver::StaticDriverClass()), "goods.txt");
  EXPECT_EQ(ExportTableFileName("out/", "..\\goods", TBaseTableDriver::StaticDriverClass()), "out/goods.tbl");
}

}  // namespace export_task_tests
}  // namespace kx
