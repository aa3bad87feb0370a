// A model made wholly through the constructor over the standard declaration, stored and read back
// through the data starter on both object services.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "construction/tests/decl_fixture.h"
#include "construction/tests/error_utf8.h"
#include "construction/tests/starter_bench.h"
#include "construction/tests/stored_model_objects.h"

namespace kx::testing {
namespace {

using ConstructorMadeModel = StarterOnService;

// The model-change base made through the constructor has the numbers the change rows are written for,
// with each class under "Стандартный класс" listed on the superclass, and "Объект" a reference.
TEST_P(ConstructorMadeModel, TheMadeBaseHasTheNumbersOfTheTextOne) {
  const std::unique_ptr<TDeclaration> made = BuildThroughConstructor(kModelChangeBaseMade, false);
  const std::unique_ptr<TDeclaration> text = BuildDeclaration(kModelChangeBase);
  for (int32_t idt = kChangePerson; idt <= kChangeNotes; ++idt) {
    const TType& m = *made->GetType(idt);
    const TType& t = *text->GetType(idt);
    SCOPED_TRACE(ToUtf8(t.name));
    EXPECT_EQ(m.name, t.name);
    ASSERT_EQ(m.Attrs().GetCount(), t.Attrs().GetCount());
    for (int32_t ida = 1; ida <= t.Attrs().GetCount(); ++ida) {
      const TAttr* ma = m.GetAttr(ida);
      const TAttr* ta = t.GetAttr(ida);
      EXPECT_EQ(ma == nullptr, ta == nullptr) << ida;
      if (ma && ta) {
        EXPECT_EQ(ma->Name, ta->Name) << ida;
        // Every attribute the model declares has its value slot.
        if (ida > 4) {
          EXPECT_NE(m.Attrs().GetOrder(ida), 0) << ida;
        }
      }
    }
  }
  EXPECT_EQ(made->GetType(kChangePerson)->GetAttr(3)->Physic, 0x08);
  int32_t extents = 0;
  const TType& superclass = *made->Types().GetSuperclassType();
  for (int32_t ida = 1; ida <= superclass.Attrs().GetCount(); ++ida)
    if (const TAttr* attr = superclass.GetAttr(ida); attr && attr->AType && attr->AType->IDT >= kChangePerson) ++extents;
  EXPECT_EQ(extents, 5);  // Персона, Сотрудник, Счёт, Фирма, Клиент
}

// A class made in a running session over a base whose model the constructor made: one of its objects is
// created, a value written and read back, also after Stop and Start.
TEST_P(ConstructorMadeModel, AnObjectOfAClassMadeInASessionStoresItsValues) {
  std::filesystem::create_directories(tmp.Path() / "meta");
  TFileMetaDeclKeeper::SaveDeclarationToFile(*BuildThroughConstructor("type Персона : 31\n  attr Имя : строка\n", false), LocalFile());
  Start();
  int32_t idt = 0;
  int32_t ida = 0;
  Constructor().Alter([&] {
    TType* made = Constructor().CreateTypeObj("Город"_cp, tkClass, 31);
    idt = made->IDT;
    ida = Constructor().CreateSimpleAttr(idt, "Название"_cp, 0, 0, *Constructor().GetTypes().GetStringType())->IDA;
  });
  TStoredModelObjects stored = Objects();
  Engine().BeginModify(1);
  uint32_t ido = 0;
  const std::string error = ErrorOf([&] {
    ido = stored.Create(idt);
    stored.SetText(ido, ida, std::string("Тверь"_cp));
  });
  Engine().EndModify(error == "(no error)");
  ASSERT_EQ(error, "(no error)");
  EXPECT_EQ(stored.Read(ido).At("Название"_cp), std::string("Тверь"_cp));
  Restart();
  EXPECT_EQ(stored.Read(ido).At("Название"_cp), std::string("Тверь"_cp));
}

// The cause of the failure seen with declarations written as text: a class made in a session gets the
// superclass's list of its objects, filled from the class's "Объект". The constructor keeps "Объект" by
// reference; with it embedded (as the text declarations kept it) the list functional is handed a
// structure instead of an atom and creating an object is refused with a clear error.
TEST_P(ConstructorMadeModel, AClassMadeOverATextBaseStoresObjectsOnlyWithObjectByReference) {
  const struct {
    uint8_t ObjectPhysic;
    const char* Error;
  } rows[] = {{0x08, "(no error)"}, {0x00, "Invalid class typecast"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.ObjectPhysic);
    TempFolder base;
    std::unique_ptr<TDeclaration> model = BuildDeclaration(std::string("version 14\n") + kModelChangeBase);
    model->Types().GetClassRoot()->GetAttr(3)->Physic = row.ObjectPhysic;
    SaveBase(base.Path(), *model, "");
    Start();
    int32_t idt = 0;
    int32_t ida = 0;
    Constructor().Alter([&] {
      idt = Constructor().CreateTypeObj("Город"_cp, tkClass, 31)->IDT;
      ida = Constructor().CreateSimpleAttr(idt, "Название"_cp, 0, 0, *Constructor().GetTypes().GetStringType())->IDA;
    });
    TStoredModelObjects stored = Objects();
    Engine().BeginModify(1);
    uint32_t ido = 0;
    const std::string error = ErrorOf([&] {
      ido = stored.Create(idt);
      stored.SetText(ido, ida, "Tver");
    });
    Engine().EndModify(error == "(no error)");
    EXPECT_EQ(error, row.Error);
    if (error == "(no error)") {
      EXPECT_EQ(stored.Read(ido).At("Название"_cp), "Tver");
    }
    Stop();
  }
}

// The engine keeps a relation's other end after its forward end: an account's owner set lists the
// account in the owner's accounts, moved to another owner it leaves the first one's list; each class's
// objects are listed on the superclass object. Also after Stop and Start.
TEST_P(ConstructorMadeModel, TheOtherEndOfARelationAndTheClassListsFollowTheObjects) {
  MakeBaseThroughConstructor(tmp.Path(),
                             "type Персона : 31\n  attr Имя : строка\ntype Счёт : 31\n"
                             "relate Счёт.Владелец : Персона.Счета kind=1\n",
                             false);
  Start();
  const int32_t person = Decl().Types().FindByName("Персона"_cp)->IDT;
  const int32_t account = Decl().Types().FindByName("Счёт"_cp)->IDT;
  const int32_t owner = Decl().GetType(account)->FindAttrByName("Владелец"_cp)->IDA;
  TStoredModelObjects stored = Objects();
  uint32_t first = 0, second = 0, bill = 0;
  auto commit = [&](const std::function<void()>& work) {
    Engine().BeginModify(1);
    const std::string error = ErrorOf(work);
    Engine().EndModify(error == "(no error)");
    ASSERT_EQ(error, "(no error)");
  };
  commit([&] {
    first = stored.Create(person);
    second = stored.Create(person);
    bill = stored.Create(account);
    stored.SetRef(bill, owner, first);
  });
  auto ref = [](uint32_t ido) { return "#" + std::to_string(ido); };
  EXPECT_EQ(stored.Read(first).At("Счета"_cp), ref(bill));
  EXPECT_EQ(stored.Read(second).At("Счета"_cp), "");
  commit([&] { stored.SetRef(bill, owner, second); });
  auto expectMoved = [&] {
    EXPECT_EQ(stored.Read(bill).At("Владелец"_cp), ref(second));
    EXPECT_EQ(stored.Read(first).At("Счета"_cp), "");
    EXPECT_EQ(stored.Read(second).At("Счета"_cp), ref(bill));
    // The superclass object lists the persons in the list made for their class.
    const TType& superclass = *Decl().Types().GetSuperclassType();
    const TAttr* persons = nullptr;
    for (TAttr* attr = nullptr; superclass.NextAttr(attr);)
      if (attr->IsList() && attr->AType && attr->AType->IDT == person) persons = attr;
    ASSERT_NE(persons, nullptr);
    EXPECT_EQ(ReadEvery(stored).at(kRootObjectId).At(persons->Name), ref(first) + "|" + ref(second));
  };
  expectMoved();
  Restart();
  expectMoved();
}

INSTANTIATE_TEST_SUITE_P(BothServices, ConstructorMadeModel,
                         ::testing::Values(kPersonalServiceKind, kEnterpriseServiceKind), ServiceParamName);

}  // namespace
}  // namespace kx::testing
