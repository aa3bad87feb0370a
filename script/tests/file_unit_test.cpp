/*
 * Runs short scripts that call LOAD from the FILE unit and compares the resulting text, or the
 * message and position when the call fails. FileRoot builds a context from the system and file
 * units, and a test attaches its store with SetFileStore before running a script. Failure cases
 * look at the script's result and also at the debug log, where the underlying cause is written.
 */
#include "script/file_unit.h"

#include <gtest/gtest.h>

#include "script/tests/script_test_support.h"

namespace kx {
namespace {

using testing::Cp;
using testing::RunText;

std::unique_ptr<TContext> FileRoot() {
  std::vector<std::unique_ptr<TFuncUnitCustom>> units;
  units.push_back(std::make_unique<TFuncUnitSystem>());
  units.push_back(std::make_unique<TFuncUnitFile>());
  return CreateScriptRootContext(std::move(units), {kSystemUnitName});
}

class FileUnitTest : public testing::LogCaptureTest {};

TEST_F(FileUnitTest, LoadReadsAFileOfTheStore) {
  TScriptFileStore store;
  TCellPtr text(MakeStrCell(Cp("ПРИВЕТ(1)")));
  store.Root().WriteFile("local:\\main.kxl", text.get());
  auto root = FileRoot();
  // The root gets a plain pointer, so store is declared before root and is destroyed after it.
  SetFileStore(root.get(), &store.Root());
  // Written as main.kxl and loaded as MAIN.KXL: letter case does not matter. The script text holds
  // two backslashes, which its string literal reads as one.
  EXPECT_EQ(RunText(root.get(), "USE FILE; LOAD(\"local:\\\\MAIN.KXL\")"), Cp("ПРИВЕТ(1)"));
  // The store's own error reaches the log; the script sees an internal error.
  EXPECT_EQ(RunText(root.get(), "USE FILE; LOAD(\"local:\\\\none.kxl\")"), Cp("Внутренняя ошибка скрипта@35"));
  EXPECT_TRUE(Logged(kDebugChannel, Cp("Файл с именем \"none.kxl\" не найден")));
  // A content that is not text.
  TCellPtr number(MakeIntCell(1));
  store.Root().WriteFile("local:\\n.bin", number.get());
  // Position 32 is one past the closing parenthesis; none.kxl is three characters longer and gave
  // 35.
  EXPECT_EQ(RunText(root.get(), "USE FILE; LOAD(\"local:\\\\n.bin\")"), Cp("Внутренняя ошибка скрипта@32"));
  EXPECT_TRUE(Logged(kDebugChannel, Cp("Ячейка не является строкой")));
}

TEST_F(FileUnitTest, LoadWithoutAStoreIsAScriptError) {
  auto root = FileRoot();
  EXPECT_EQ(RunText(root.get(), "USE FILE; LOAD(\"local:\\\\main.kxl\")"),
            Cp("Не удалось получить хранилище файлов@35"));
}

}  // namespace
}  // namespace kx
