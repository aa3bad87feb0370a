// Structure alteration of attribute maps along inheritance: creating, changing, inheriting, moving and
// deleting attributes, and moving references from one attribute to another.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "construction/decl_props.h"
#include "construction/struct_alteration.h"
#include "construction/tests/constructor_test_support.h"
#include "construction/tests/decl_fixture.h"
#include "construction/tests/error_utf8.h"
#include "construction/tests/test_functionals.h"
#include "foundation/tests/log_capture.h"
#include "objmodel/declaration.h"
#include "objmodel/meta_obj.h"
#include "platform/tests/temp_folder.h"

namespace kx::testing {
namespace {

constexpr int32_t kSumIda = 5;
constexpr int32_t kLabelIda = 6;

// A three-level chain with a redefinition: Середина keeps its own copy of Сумма, Низ inherits that
// copy. The socket of Метка links all four attribute directions to Сумма of Верх.
constexpr const char* kChainModel =
    "type Верх : 31 cid=3\n"
    "  attr Сумма : Число idv=3\n"
    "  attr Метка : строка idv=4\n"
    "  socket Метка main in get=Верх.Сумма set=Верх.Сумма ctx=Верх.Сумма ctx2=Верх.Сумма\n"
    "type Середина : Верх\n"
    "  redefine Сумма\n"
    "type Низ : Середина\n";

// A diamond: Низ takes Сумма from Левый and Правый, which both inherit it from Верх.
constexpr const char* kDiamondModel =
    "type Верх : 31\n"
    "  attr Сумма : Число\n"
    "type Левый : Верх\n"
    "type Правый : Верх\n"
    "type Низ : Левый, Правый\n";

// The alteration object over a declaration described for the fixture builder, inside a session, with
// order numbers on.
class AttrAlteration : public ::testing::Test {
 protected:
  void Use(const char* description) {
    alteration.SetMetaRef(nullptr);
    fixture = std::make_unique<TDeclFixture>(description);
    alteration.SetMetaRef(TMetaObjectRef::CreateWithDeclaration(&fixture->Decl(), false, true));
    alteration.AlterationDeep = 1;
    alteration.AssignOrders = true;
    alteration.InitCIDCounter();
  }
  TType& Type(const char* name) const { return *fixture->Type(name); }
  TAttrs& Map(const char* name) const { return Type(name).Attrs(); }

  TempFolder tmp;  // the working folder: no reduction settings file
  TConstructionUnits units;
  TTestFuncRegistry registry;
  std::unique_ptr<TDeclFixture> fixture;
  TMetaStructAlteration alteration;
};

TEST_F(AttrAlteration, CreateAttrPlacesABaseAttributeThatEveryDescendantInherits) {
  Use(kChainModel);
  const int32_t entities = fixture->Decl().Entities().GetCount();
  TAttrProps props;
  props.Init("Новый"_cp, 0, 2, *fixture->Decl().GetType(kIdtString));

  // Outside a session nothing is made.
  alteration.AlterationDeep = 0;
  EXPECT_EQ(ErrorOf([&] { alteration.CreateAttr(Type("Середина").IDT, props, 9, nullptr); }),
            ToUtf8(kSessionNotOpen));
  EXPECT_EQ(Map("Середина").GetCount(), 6);
  EXPECT_EQ(Map("Низ").GetCount(), 6);
  EXPECT_EQ(fixture->Decl().Entities().GetCount(), entities);
  alteration.AlterationDeep = 1;

  // Into a record that is not a hole: refused, the record keeps its attribute.
  TAttr* label = Type("Середина").GetAttr(kLabelIda);
  EXPECT_EQ(ErrorOf([&] { alteration.CreateAttr(Type("Середина").IDT, props, kLabelIda, nullptr); }),
            "ошибка алгоритма");
  EXPECT_EQ(Type("Середина").GetAttr(kLabelIda), label);
  EXPECT_EQ(fixture->Decl().Entities().GetCount(), entities);

  // At a wanted number beyond the maps: the maps of the type and below grow with holes.
  alteration.BeginConglomerate(0);
  std::unique_ptr<TAttrAddr> address;
  TAttr* made = alteration.CreateAttr(Type("Середина").IDT, props, 9, &address);
  alteration.EndConglomerate();
  ASSERT_NE(address, nullptr);
  EXPECT_EQ(address->IDT, Type("Середина").IDT);
  EXPECT_EQ(address->IDA, 9);
  EXPECT_EQ(made->IDA, 9);
  EXPECT_EQ(made->ChangeVersion, alteration.LastCID);
  EXPECT_NE(made->UID, 0);
  EXPECT_EQ(fixture->Decl().GetEntity(made->UID), made);
  EXPECT_EQ(Map("Середина").GetState(9), amrsBase);
  EXPECT_EQ(Map("Середина").GetOrder(9), 5);  // one above the highest order of the map
  for (int32_t ida : {7, 8}) {
    EXPECT_EQ(Map("Середина").GetState(ida), amrsHole);
    EXPECT_EQ(Map("Низ").GetState(ida), amrsHole);
  }
  EXPECT_EQ(Map("Низ").GetState(9), amrsInherited);
  EXPECT_EQ(Map("Низ").GetAttr(9), made);
  EXPECT_EQ(Map("Низ").GetSourceIDT(9), Type("Середина").IDT);
  EXPECT_EQ(Map("Верх").GetCount(), 6);  // the ancestor is untouched

  // Into a hole at a wanted number; with no number, at the next one.
  TAttr* intoHole = alteration.CreateAttr(Type("Середина").IDT, props, 7, nullptr);
  EXPECT_EQ(Map("Середина").GetState(7), amrsBase);
  EXPECT_EQ(Map("Середина").GetOrder(7), 6);
  EXPECT_EQ(Map("Низ").GetAttr(7), intoHole);
  TAttr* next = alteration.CreateAttr(Type("Верх").IDT, props, 0, nullptr);
  EXPECT_EQ(next->IDA, 7);
  // Середина's own attribute at 7 equals its ancestor's new one in every property: it collapses into
  // the inherited one and keeps its IDV.
  const int16_t intoHoleOrder = 6;
  EXPECT_EQ(Map("Середина").GetState(7), amrsInherited);
  EXPECT_EQ(Map("Середина").GetAttr(7), next);
  EXPECT_EQ(Map("Середина").GetOrder(7), intoHoleOrder);
  EXPECT_EQ(Map("Низ").GetAttr(7), next);
}

TEST_F(AttrAlteration, MakeOwnAttrGivesTheCopyInheritedSocketsAndHoles) {
  Use("type Верх : 31\n"
      "  attr Сумма : Число\n"
      "  socket Сумма main\n"
      "  socket Сумма param\n"
      "type Середина : Верх\n"
      "type Низ : Середина\n");
  TSockets& ancestorSockets = Type("Верх").GetAttr(kSumIda)->Sockets();
  delete ancestorSockets.MakeHole(2).Socket;
  TAttr* own = alteration.MakeOwnAttr(Type("Середина"), kSumIda, amrsRedefined);
  EXPECT_NE(own, Type("Верх").GetAttr(kSumIda));
  EXPECT_NE(own->UID, 0);
  EXPECT_NE(own->UID, Type("Верх").GetAttr(kSumIda)->UID);
  ASSERT_EQ(own->Sockets().GetCount(), 2);
  EXPECT_EQ(own->Sockets().GetState(1), srsInherited);
  EXPECT_EQ(own->Sockets().GetSocket(1), ancestorSockets.GetSocket(1));
  EXPECT_EQ(own->Sockets().GetState(2), srsHole);
  EXPECT_EQ(Map("Низ").GetAttr(kSumIda), own);
  EXPECT_EQ(alteration.MaxSocketCount(Type("Верх"), kSumIda), 2);
}

TEST_F(AttrAlteration, AnAttributeFromTwoAncestorsEndsRedefined) {
  Use(kDiamondModel);
  TAttr* top = Type("Верх").GetAttr(kSumIda);
  ASSERT_EQ(Map("Низ").GetAttr(kSumIda), top);
  alteration.InheritAttr(kSumIda, Type("Левый"), false, nullptr, Type("Низ"));
  EXPECT_EQ(Map("Низ").GetState(kSumIda), amrsRedefined);
  EXPECT_NE(Map("Низ").GetAttr(kSumIda), top);
  EXPECT_EQ(Map("Низ").GetAttr(kSumIda)->Name, top->Name);
  // One ancestor providing it: the record stays inherited.
  alteration.InheritAttr(kSumIda, Type("Верх"), false, nullptr, Type("Левый"));
  EXPECT_EQ(Map("Левый").GetState(kSumIda), amrsInherited);
}

// Предок and Потомок each declare Сумма at the same number; Потомок then takes Предок as an ancestor.
constexpr const char* kCollapseModel =
    "type Предок : 31\n"
    "  attr Сумма : Число\n"
    "type Потомок : 31\n"
    "  attr Сумма : Число idv=7\n"
    "  socket Сумма main\n"
    "type Внук : Потомок\n"
    "type Другой : 31\n"
    "  attr Ссылка : строка\n"
    "  socket Ссылка main get=Потомок.Сумма\n";

TEST_F(AttrAlteration, AnEqualBaseAttributeCollapsesToInheritedAndADifferentOneEndsRedefined) {
  struct Case {
    const char* title;
    int16_t exactness;  // of Потомок's Сумма; Предок's is 0
    bool socketHole;    // Потомок's socket record is a hole (the ancestor has one too)
    uint8_t expected;
  };
  const Case cases[] = {
      {"equal, matching socket holes", 0, true, amrsInherited},
      {"a property differs", 4, true, amrsRedefined},
      {"a base socket of its own", 0, false, amrsRedefined},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    Use(kCollapseModel);
    TType& parent = Type("Предок");
    TType& child = Type("Потомок");
    TAttr* parentSum = parent.GetAttr(kSumIda);
    TAttr* childSum = child.GetAttr(kSumIda);
    TSocketRec hole;
    hole.State = srsHole;
    parentSum->Sockets().Add(hole);
    if (c.socketHole) {
      // The link of Другой's socket still reaches Потомок.Сумма; the collapse moves it on.
      childSum->Sockets().Delete(1);
      childSum->Sockets().Add(hole);
    }
    childSum->Exactness = c.exactness;
    const int32_t childUID = childSum->UID;
    child.Ancestors.Add(&parent);
    alteration.InheritAttr(kSumIda, parent, true, nullptr, child);
    EXPECT_EQ(child.Attrs().GetState(kSumIda), c.expected);
    EXPECT_EQ(child.Attrs().GetOrder(kSumIda), 7);
    if (c.expected == amrsInherited) {
      EXPECT_EQ(child.GetAttr(kSumIda), parentSum);
      EXPECT_EQ(child.Attrs().GetSourceIDT(kSumIda), parent.IDT);
      EXPECT_EQ(Map("Внук").GetAttr(kSumIda), parentSum);
      EXPECT_EQ(fixture->Socket("Другой.Ссылка.1")->GetA, parentSum);
      EXPECT_EQ(fixture->Decl().GetEntity(childUID), parentSum);
    } else {
      EXPECT_EQ(child.GetAttr(kSumIda), childSum);
      EXPECT_EQ(Map("Внук").GetAttr(kSumIda), childSum);
    }
  }
}

TEST_F(AttrAlteration, SetAttrPropsCarriesTheChangeDownAndDeactivatesSourcesOfAChangedFunctional) {
  Use("type Верх : 31\n"
      "  attr Сумма : Число\n"
      "  socket Сумма main in\n"
      "  socket Сумма main\n"
      "type Середина : Верх\n"
      "type Низ : Середина\n");
  TAttr* top = Type("Верх").GetAttr(kSumIda);
  top->SetCalcFunc(TTestFuncRegistry::Make(kFuncKindIncoming, TTestFuncRegistry::kInPair).release());
  top->Sockets().GetSocket(1)->FuncKind = kCalcFunc;
  top->Sockets().GetSocket(2)->FuncKind = kCalcFunc;

  // Equal properties change nothing, not even on an inherited record.
  TAttrProps props;
  props.LoadFrom(*top);
  alteration.SetAttrProps(Type("Середина").IDT, kSumIda, props);
  EXPECT_EQ(Map("Середина").GetState(kSumIda), amrsInherited);

  // A new exactness and another functional class: the type's own copy takes both, the incoming source
  // of the calculation is deactivated, the outgoing socket is left alone, and Низ follows its ancestor.
  props.Exactness = 3;
  props.SetFuncIndex(kCalcFunc, TTestFuncRegistry::kInSingle);
  alteration.SetAttrProps(Type("Середина").IDT, kSumIda, props);
  TAttr* own = Type("Середина").GetAttr(kSumIda);
  EXPECT_EQ(Map("Середина").GetState(kSumIda), amrsRedefined);
  EXPECT_EQ(own->Exactness, 3);
  EXPECT_EQ(FuncRegistrationIndex(own->GetInFunc(kCalcFunc)), TTestFuncRegistry::kInSingle);
  EXPECT_EQ(own->Sockets().GetFlags(1), 1);
  EXPECT_EQ(own->Sockets().GetFlags(2), 0);
  EXPECT_EQ(top->Sockets().GetFlags(1), 0);  // the ancestor's source stays active
  EXPECT_EQ(Map("Низ").GetAttr(kSumIda), own);
  EXPECT_EQ(top->Exactness, 0);

  // The same class with other parameter values keeps the sources active.
  TAttrProps sameClass;
  sameClass.LoadFrom(*top);
  sameClass.GetFunc(kCalcFunc)->SetParam(1, TAtomString::CreateValue("x"));
  alteration.SetAttrProps(Type("Верх").IDT, kSumIda, sameClass);
  EXPECT_EQ(top->Sockets().GetFlags(1), 0);
  EXPECT_EQ(ParamText(top->GetInFunc(kCalcFunc), 1), "x");

  EXPECT_EQ(ErrorOf([&] { alteration.SetAttrProps(Type("Верх").IDT, 2 + kSumIda, props); }), "нет атрибута.");
}

TEST_F(AttrAlteration, MoveAttrRefusesWhatItCannotMove) {
  Use(kChainModel);
  TType& top = Type("Верх");
  TAttrRec hole;
  hole.State = amrsHole;
  top.Attrs().Add(hole);  // IDA 7
  struct Case {
    TType* type;
    int32_t from;
    int32_t to;
    const char* error;
  };
  const Case cases[] = {
      {&top, 12, 20, "нет атрибута."},
      {&top, 7, 20, "нормо-дырка не ожидалась."},
      {&Type("Середина"), kSumIda, 20, "Перемещать можно только базовый атрибуты."},
      {&Type("Низ"), kSumIda, 20, "Перемещать можно только базовый атрибуты."},
      {&top, kSumIda, kLabelIda, "ошибка в алгоритме"},  // a number the type holds
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ErrorOf([&] { alteration.MoveAttr(*c.type, c.from, c.to); }), c.error);
    EXPECT_EQ(top.Attrs().GetCount(), 7);
    EXPECT_EQ(Map("Низ").GetCount(), 6);
  }
}

TEST_F(AttrAlteration, AMovedAttributeAnswersAtItsNewNumberEverywhereWithItsReferences) {
  Use(kChainModel);
  TType& top = Type("Верх");
  TType& middle = Type("Середина");
  TAttr* oldTop = top.GetAttr(kSumIda);
  TAttr* oldMiddle = middle.GetAttr(kSumIda);
  oldMiddle->Exactness = 4;  // the redefinition is Середина's own
  top.NameAttr = oldTop;
  middle.PrimaryAttr = oldMiddle;
  const int32_t topUID = oldTop->UID;
  const int32_t middleUID = oldMiddle->UID;
  const int16_t order = top.Attrs().GetOrder(kSumIda);

  alteration.MoveAttr(top, kSumIda, 7);

  for (const char* name : {"Верх", "Середина", "Низ"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Map(name).GetState(kSumIda), amrsHole);
    EXPECT_EQ(Map(name).GetAttr(kSumIda), nullptr);
    ASSERT_NE(Map(name).GetAttr(7), nullptr);
    EXPECT_EQ(ToUtf8(Map(name).GetAttr(7)->Name), "Сумма");
    EXPECT_EQ(Map(name).GetAttr(7)->IDA, 7);
    EXPECT_EQ(Map(name).GetOrder(7), order);
  }
  TAttr* newTop = top.GetAttr(7);
  TAttr* newMiddle = middle.GetAttr(7);
  EXPECT_EQ(Map("Верх").GetState(7), amrsBase);
  EXPECT_EQ(Map("Середина").GetState(7), amrsRedefined);
  EXPECT_EQ(Map("Низ").GetState(7), amrsInherited);
  EXPECT_EQ(Map("Низ").GetAttr(7), newMiddle);
  EXPECT_EQ(newTop->UID, topUID);
  EXPECT_EQ(newMiddle->UID, middleUID);
  EXPECT_EQ(newMiddle->Exactness, 4);
  EXPECT_EQ(fixture->Decl().GetEntity(topUID), newTop);
  EXPECT_EQ(fixture->Decl().GetEntity(middleUID), newMiddle);
  EXPECT_EQ(top.NameAttr, newTop);
  EXPECT_EQ(middle.PrimaryAttr, newMiddle);

  // Every link direction follows, the second context link included: reading through a link that still
  // pointed at the freed attribute would be a use after free.
  const TSocket& socket = *fixture->Socket("Верх.Метка.1");
  for (int direction = 0; direction <= 3; ++direction) {
    SCOPED_TRACE(direction);
    ASSERT_EQ(socket.GetLinkAttr(direction), newTop);
    EXPECT_EQ(socket.GetLinkAttr(direction)->IDA, 7);
  }
}

TEST_F(AttrAlteration, ReplaceEntityWithoutAnOldEntityOnlyLogsAndRefusesAnOwningRecord) {
  Use(kChainModel);
  TLogCapture log;
  alteration.ReplaceEntity(nullptr, Type("Верх").GetAttr(kSumIda));
  const std::vector<std::string> lines = log.Get();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "omMetaStructAlteration: not assigned(AFrom) ... ошибка или нет пока не ясно");

  // Середина owns its copy: nothing is repointed, not even the socket links to Верх's attribute.
  TAttr* top = Type("Верх").GetAttr(kSumIda);
  TAttr* middle = Type("Середина").GetAttr(kSumIda);
  EXPECT_EQ(ErrorOf([&] { alteration.ReplaceEntity(middle, top); }), "Ожидался унаследованный атрибут");
  EXPECT_EQ(Type("Середина").GetAttr(kSumIda), middle);
  EXPECT_EQ(Map("Низ").GetAttr(kSumIda), middle);
  EXPECT_EQ(ErrorOf([&] { alteration.ReplaceEntity(top, middle); }), "Ожидался унаследованный атрибут");
  EXPECT_EQ(fixture->Socket("Верх.Метка.1")->GetCtxA2, top);
}

// Верх (cid 2) declares Сумма (cid 9) with a base socket; Середина redefines it with a base socket of
// its own; Другой holds an attribute and Третий a socket of the same conglomerate 9.
constexpr const char* kDeletionModel =
    "type Верх : 31 cid=2\n"
    "  attr Сумма : Число cid=9\n"
    "  socket Сумма main cid=11\n"
    "  hole\n"
    "type Середина : Верх\n"
    "  redefine Сумма\n"
    "  socket Сумма main cid=12\n"
    "type Низ : Середина\n"
    "type Другой : 31\n"
    "  attr Связь : строка cid=9\n"
    "type Третий : 31\n"
    "  attr Поле : строка\n"
    "  socket Поле main cid=9\n";

TEST_F(AttrAlteration, DeletingMarksEntitiesAndTheirConglomeratesAndKeepsThemInTheMaps) {
  Use(kDeletionModel);
  TType& top = Type("Верх");
  TType& middle = Type("Середина");
  TAttr* topSum = top.GetAttr(kSumIda);
  TAttr* middleSum = middle.GetAttr(kSumIda);

  alteration.DeleteAttr(top, kLabelIda);  // a hole: nothing
  EXPECT_EQ(ErrorOf([&] { alteration.DeleteAttr(middle, kIdaType); }),
            "стандартные атрибуты можно удалять только в удаленном типе");
  EXPECT_FALSE(middle.GetAttr(kIdaType)->Deleted);

  // A redefinition that a live ancestor still provides keeps its mark but loses its base sockets.
  alteration.DeleteAttr(middle, kSumIda);
  EXPECT_FALSE(middleSum->Deleted);
  ASSERT_EQ(middleSum->Sockets().GetState(2), srsBase);
  EXPECT_TRUE(middleSum->Sockets().GetSocket(2)->Deleted);
  EXPECT_FALSE(topSum->Deleted);
  EXPECT_FALSE(topSum->Sockets().GetSocket(1)->Deleted);

  // The declaring type's attribute takes its whole conglomerate with it.
  alteration.DeleteAttr(top, kSumIda);
  EXPECT_TRUE(topSum->Deleted);
  EXPECT_TRUE(topSum->Sockets().GetSocket(1)->Deleted);
  EXPECT_TRUE(middleSum->Deleted);  // its ancestor's attribute is gone now
  EXPECT_TRUE(fixture->Attr("Другой.Связь")->Deleted);
  EXPECT_TRUE(fixture->Socket("Третий.Поле.1")->Deleted);
  EXPECT_FALSE(fixture->Attr("Третий.Поле")->Deleted);
  EXPECT_FALSE(top.Deleted);
  EXPECT_EQ(top.Attrs().GetAttr(kSumIda), topSum);
  EXPECT_EQ(top.Attrs().GetState(kSumIda), amrsBase);
  EXPECT_EQ(fixture->Decl().GetEntity(topSum->UID), topSum);
  EXPECT_EQ(top.FindAttrByName(topSum->Name), nullptr);
}

TEST_F(AttrAlteration, DeletingATypeMarksItsDescendantsAndTheirAttributes) {
  Use(kDeletionModel);
  EXPECT_EQ(ErrorOf([&] { alteration.DeleteType(*fixture->Decl().GetType(kIdtStandardClass)); }),
            "запрещено удалять стандартные типы");
  TType& top = Type("Верх");
  alteration.DeleteType(top);
  for (const char* name : {"Верх", "Середина", "Низ"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(Type(name).Deleted);
  }
  EXPECT_TRUE(top.GetAttr(kSumIda)->Deleted);
  EXPECT_TRUE(Type("Середина").GetAttr(kSumIda)->Deleted);
  EXPECT_TRUE(fixture->Attr("Другой.Связь")->Deleted);  // the attribute's conglomerate
  EXPECT_FALSE(Type("Другой").Deleted);
  EXPECT_FALSE(fixture->Decl().GetType(kIdtStandardClass)->GetAttr(kIdaType)->Deleted);

  // One CID deletes the type that carries it.
  Use(kDeletionModel);
  alteration.DeleteByCID(2);
  EXPECT_TRUE(Type("Верх").Deleted);
  EXPECT_TRUE(Type("Низ").Deleted);
  alteration.DeleteByCID(0);
  EXPECT_FALSE(Type("Третий").Deleted);
}

// Records that lost their attribute (a damaged declaration) meet a refusal or nothing, never a crash.
TEST_F(AttrAlteration, RecordsWithoutTheirAttributeAreRefusedOrPassedOver) {
  struct Case {
    const char* damage;
    std::function<void(TMetaStructAlteration&, TDeclFixture&)> run;
    const char* error;
  };
  const Case cases[] = {
      {"lost-attr Верх.Сумма", [](TMetaStructAlteration& a, TDeclFixture& f) { a.MoveAttr(*f.Type("Верх"), kSumIda, 7); },
       "нет атрибута."},
      {"lost-attr Верх.Сумма",
       [](TMetaStructAlteration& a, TDeclFixture& f) {
         TAttrProps props;
         props.Init("Сумма"_cp, 0, 1, *f.Decl().GetType(kIdtString));
         a.SetAttrProps(f.Type("Верх")->IDT, kSumIda, props);
       },
       "нет атрибута."},
      {"lost-attr Верх.Сумма", [](TMetaStructAlteration& a, TDeclFixture& f) { a.DeleteAttr(*f.Type("Верх"), kSumIda); },
       "(no error)"},
      {"lost-attr Верх.Сумма",
       [](TMetaStructAlteration& a, TDeclFixture& f) {
         a.InheritAttr(kSumIda, *f.Type("Верх"), false, nullptr, *f.Type("Середина"));
       },
       "(no error)"},
      {"lost-attr Середина.Сумма",
       [](TMetaStructAlteration& a, TDeclFixture& f) { a.MakeOwnAttr(*f.Type("Середина"), kSumIda, amrsRedefined); },
       "Алгоритмическая ошибка ... MakeOwnAttr: унаследованная запись без атрибута"},
      {"lost-attr Середина.Сумма",
       [](TMetaStructAlteration& a, TDeclFixture& f) {
         a.InheritAttr(kSumIda, *f.Type("Верх"), false, nullptr, *f.Type("Середина"));
         if (f.Type("Середина")->GetAttr(kSumIda) != f.Type("Верх")->GetAttr(kSumIda)) throw std::logic_error("not mended");
       },
       "(no error)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.damage);
    Use((std::string("type Верх : 31\n"
                     "  attr Сумма : Число\n"
                     "type Середина : Верх\n"
                     "type Низ : Середина\n") +
         c.damage + "\n")
            .c_str());
    EXPECT_EQ(ErrorOf([&] { c.run(alteration, *fixture); }), c.error);
  }
}

// The operations that meet map records in a state they do not expect raise; ending the session
// without applying brings the declaration back as the file keeps it.
class AlterationRollback : public ConstructorBench {
 protected:
  // Each type's map as one letter a record: B base, I inherited, R redefined, H hole, and the IDV.
  std::string Maps() const {
    std::string text;
    for (TType* t = nullptr; Decl().NextType(t);) {
      if (t->IsStandardType()) continue;
      text += ToUtf8(t->name) + ":";
      for (int32_t ida = 1; ida <= t->Attrs().GetCount(); ++ida) {
        text += "BIRH"[t->Attrs().GetState(ida)];
        text += std::to_string(t->Attrs().GetOrder(ida));
      }
      text += "/" + std::to_string(t->Ancestors.GetCount()) + " ";
    }
    return text;
  }
};

TEST_F(AlterationRollback, AnUnexpectedRecordStateRaisesAndTheRollbackRestoresTheDeclaration) {
  struct Case {
    const char* title;
    std::function<void(TMetaConstructor&)> damageAndRun;
    const char* error;
  };
  const Case cases[] = {
      {"an ancestor socket record in an unknown state",
       [](TMetaConstructor& c) {
         TType& parent = *c.GetTypes().FindByName("Предок"_cp);
         TType& child = *c.GetTypes().FindByName("Потомок"_cp);
         parent.GetAttr(kSumIda)->Sockets().SetState(1, 7);
         child.Ancestors.Add(&parent);
         c.Alteration().InheritAttr(kSumIda, parent, true, nullptr, child);
       },
       "CASE OUT OF RANGE: A2.Sockets.State[IDS]"},
      {"a move onto a number the type holds",
       [](TMetaConstructor& c) {
         c.Alteration().MoveAttr(*c.GetTypes().FindByName("Предок"_cp), kSumIda, kSumIda - 1);
       },
       "ошибка в алгоритме"},
      {"a record that owns the replaced attribute",
       [](TMetaConstructor& c) {
         TType& child = *c.GetTypes().FindByName("Потомок"_cp);
         c.Alteration().ReplaceEntity(child.GetAttr(kSumIda), nullptr);
       },
       "Ожидался унаследованный атрибут"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    Load("type Предок : 31\n"
         "  attr Сумма : Число idv=2\n"
         "  socket Сумма main\n"
         "type Потомок : 31\n"
         "  attr Сумма : Число idv=3\n"
         "  socket Сумма main\n"
         "type Внук : Потомок\n");
    const std::string before = Maps();
    constructor->BeginAlteration();
    TAttrProps props;
    props.Init("Новый"_cp, 0, 0, Type(kIdtString));
    constructor->Alteration().CreateAttr(Decl().Types().FindByName("Потомок"_cp)->IDT, props, 9, nullptr);
    ASSERT_NE(Maps(), before);
    EXPECT_EQ(ErrorOf([&] { c.damageAndRun(*constructor); }), c.error);
    constructor->EndAlteration(false);
    EXPECT_EQ(Maps(), before);
    EXPECT_EQ(Decl().Types().FindByName("Предок"_cp)->GetAttr(kSumIda)->Sockets().GetState(1), srsBase);
  }
}

}  // namespace
}  // namespace kx::testing
