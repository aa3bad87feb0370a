// The class-icon image store "om": a class's icon by its name, a class added to the model found without
// a restart, unknown and deleted names without an image, every change refused with nothing changed, and
// the enumeration of the live classes.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "foundation/cells.h"
#include "objmodel/om_entities.h"
#include "objmodel/tests/test_constructor.h"
#include "objmodel/tests/test_declaration.h"
#include "platform/tests/temp_folder.h"
#include "plugins/om_image_store.h"
#include "values/image_lookup.h"
#include "values/kx_image.h"

namespace kx::testing {
namespace {

// An image cell standing for an icon: the bytes only have to come back unchanged.
PCell IconCell(std::string_view name) {
  // The name becomes part of the cell, so icons made with different names differ in their bytes
  // and a comparison tells which one came back.
  TKxImageAddress address;
  SetImageAddress(address, 3, name);
  return MakeImageAddressCell(address);
}

// The whole cell from its first byte, copied into a string, so it can be compared later even if
// the cell has changed or been freed.
std::string Bytes(const TCell* cell) {
  return std::string(reinterpret_cast<const char*>(cell), GetCellSize(cell));
}

// Answers the message of an image error. When nothing is thrown the answer is "no error", which
// fails the comparison with the refusal; an exception of another class passes through to the test.
std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const EKxImage& e) {
    return e.Message;
  }
  return "no error";
}

// The order of the members matters: the constructor is given a plain pointer to the declaration,
// and the scoped object one to the constructor. Members are destroyed in reverse, so each goes
// before the one it points to.
class OMImageStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterOMAddrClasses();
    // Only "Персона" gets an icon here; "Сотрудник" serves as the class without one.
    declaration.Person->SetIcon(IconCell("person"));
    GetOMGlobal().Init(1);
  }
  void TearDown() override { GetOMGlobal().Done(); }
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    TImageItemEnumRec e;
    // An enumeration is EnumInit, EnumNext until it answers false, then EnumDone, with the same
    // record passed throughout to hold the position.
    store.EnumInit("", e);
    while (store.EnumNext(e)) names.push_back(e.Name);
    store.EnumDone(e);
    return names;
  }

  TempFolder tmp;
  TTestDeclaration declaration;
  TTestConstructor constructor{declaration.Decl.get()};
  TScopedMetaConstructor useConstructor{&constructor};
  TOMImageStore store;
};

TEST_F(OMImageStoreTest, AClassIconIsACopyFoundByTheClassName) {
  EXPECT_EQ(store.GetCaption(), std::string(kOMImageStoreCaption));
  EXPECT_EQ(store.Prefix, "om");
  PCell icon = store.ReadImage("Персона"_cp);
  ASSERT_NE(icon, nullptr);
  EXPECT_NE(icon, declaration.Person->GetIcon()) << "a copy, owned by the caller";
  EXPECT_EQ(Bytes(icon), Bytes(declaration.Person->GetIcon()));
  FreeCell(icon);
  // Names are case-sensitive; an unknown name, a class without an icon and a deleted class give none.
  for (std::string_view name : {"персона"_cp, "Нет такого"_cp, "Сотрудник"_cp, "Удаленный"_cp, std::string_view()})
    EXPECT_EQ(FindStoreImage(store, name), nullptr) << name;
}

TEST_F(OMImageStoreTest, AClassAddedToTheModelIsFoundWithoutARestart) {
  // The miss makes the store look through the model before the class exists. Finding it later
  // therefore shows that the store noticed the change, and not that it looked for the first time.
  EXPECT_EQ(FindStoreImage(store, "Товар"_cp), nullptr);
  const int32_t builtAt = store.BuiltVersion();
  TType* goods = AddTestType(*declaration.Decl, "Товар"_cp, tkClass, declaration.Decl->Types().GetStandardClassRoot());
  goods->SetIcon(IconCell("goods"));
  // The raised version marks what the store built earlier as out of date; the next search must
  // bring BuiltVersion() up by the same 1.
  declaration.Decl->MetaVersion += 1;
  PCell icon = FindStoreImage(store, "Товар"_cp);
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(Bytes(icon), Bytes(goods->GetIcon()));
  FreeCell(icon);
  EXPECT_EQ(store.BuiltVersion(), builtAt + 1);
  // Renamed inside one version: the new name is found, the old one no more.
  goods->name = "Товары"_cp;
  EXPECT_EQ(FindStoreImage(store, "Товар"_cp), nullptr);
  icon = FindStoreImage(store, "Товары"_cp);
  EXPECT_NE(icon, nullptr);
  FreeCell(icon);
}

TEST_F(OMImageStoreTest, EveryChangeIsRefusedAndChangesNothing) {
  const std::string before = Bytes(declaration.Person->GetIcon());
  PCell other = IconCell("other");
  const std::string refused(kOMImageStoreReadOnly);
  // The first write is to an existing class and the second to an unknown name; both must fail with
  // the same message.
  EXPECT_EQ(ErrorOf([&] { store.WriteImage(other, "Персона"_cp); }), refused);
  EXPECT_EQ(ErrorOf([&] { store.WriteImage(other, "Новый"_cp); }), refused);
  EXPECT_EQ(ErrorOf([&] { store.DeleteImage("Персона"_cp); }), refused);
  EXPECT_EQ(ErrorOf([&] { store.CreateFolder("Папка"_cp); }), refused);
  EXPECT_EQ(ErrorOf([&] { store.DeleteFolder("Папка"_cp); }), refused);
  // A refused write does not take the cell over, so the test frees it.
  FreeCell(other);
  EXPECT_EQ(Bytes(declaration.Person->GetIcon()), before);
  EXPECT_EQ(FindStoreImage(store, "Новый"_cp), nullptr);
}

TEST_F(OMImageStoreTest, TheEnumerationListsTheLiveClassesInTypeOrder) {
  const std::vector<std::string> names = Names();
  EXPECT_NE(std::find(names.begin(), names.end(), std::string("Персона"_cp)), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), std::string("Сотрудник"_cp)), names.end());
  EXPECT_EQ(std::find(names.begin(), names.end(), std::string("Удаленный"_cp)), names.end());
  // Every name listed must lead back to a class in the declaration, so types of other kinds may
  // not appear.
  for (const std::string& name : names) {
    TType* type = declaration.Decl->Types().FindByName(name);
    ASSERT_NE(type, nullptr) << name;
    EXPECT_TRUE(type->IsClass()) << name << ": only classes";
  }
  auto person = std::find(names.begin(), names.end(), std::string("Персона"_cp));
  auto employee = std::find(names.begin(), names.end(), std::string("Сотрудник"_cp));
  // Both iterators come from the same vector, so the smaller one is the earlier name.
  EXPECT_LT(person, employee);
}

TEST_F(OMImageStoreTest, TheStoreIsRegisteredUnderIndexFourOnce) {
  InitImageUnit();
  // Called twice on purpose: the second call must neither fail nor move the store to another
  // index.
  RegisterOMImageStore();
  RegisterOMImageStore();
  TImageCustomStore* registered = ImageMan().StoreAt(kOMImageStoreIndex);
  ASSERT_NE(registered, nullptr);
  EXPECT_NE(dynamic_cast<TOMImageStore*>(registered), nullptr);
  EXPECT_EQ(ImageMan().IndexOfPrefix("om"), kOMImageStoreIndex);
  // Closes the image unit opened at the start of this test, as the fixture does not do it.
  DoneImageUnit();
}

}  // namespace
}  // namespace kx::testing
