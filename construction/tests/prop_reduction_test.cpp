// Property reduction of attributes and types into descendants, with the built-in catalogue and with a
// settings file; and the two map operations it stands on, making an inherited attribute a type's own
// and growing attribute maps.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "construction/decl_props.h"
#include "construction/prop_reduction.h"
#include "construction/props_reduction_settings.h"
#include "construction/struct_alteration.h"
#include "construction/tests/decl_fixture.h"
#include "construction/tests/test_functionals.h"
#include "foundation/index_keeper.h"
#include "objmodel/meta_obj.h"
#include "platform/tests/error_text.h"
#include "platform/tests/temp_folder.h"

namespace kx::testing {
namespace {

// База (32) declares Сумма (IDA 5) and Метка (IDA 6). Приоритетный redefines Сумма and takes it from
// База; Другой redefines it but takes it from Смесь, its first ancestor; Общий shares База's object;
// Внук and Правнук inherit the copy of Приоритетный. Короткий and ПодКороткий have only the maps of the
// root.
constexpr const char* kReductionModel =
    "type База : 31\n"
    "  attr Сумма : Число\n"
    "  attr Метка : строка\n"
    "type Приоритетный : База\n"
    "  redefine Сумма\n"
    "type Смесь : База\n"
    "type Другой : Смесь, База\n"
    "  redefine Сумма\n"
    "type Общий : База\n"
    "type Внук : Приоритетный\n"
    "type Правнук : Внук\n"
    "type Короткий : 31\n"
    "type ПодКороткий : Короткий\n";

constexpr int32_t kSum = 5;
constexpr int32_t kLabel = 6;

class Reduction : public ::testing::Test {
 protected:
  Reduction() : fixture(kReductionModel) {
    base = fixture.Type("База");
    priority = fixture.Type("Приоритетный");
    other = fixture.Type("Другой");
    priority->PriorAnc = base->IDT;
    other->PriorAnc = fixture.Type("Смесь")->IDT;
    MakeAlteration();
  }
  // A new alteration object (it reads the settings file of the working folder) inside a session.
  void MakeAlteration() {
    alteration = std::make_unique<TMetaStructAlteration>();
    alteration->SetMetaRef(TMetaObjectRef::CreateWithDeclaration(&fixture.Decl(), false, true));
    alteration->AlterationDeep = 1;
  }

  TAttr& Sum(TType* type) const { return *type->GetAttr(kSum); }

  // Changes Сумма of База (after keeping its properties as they were) and reduces it into the
  // descendant with the descendant's mode index.
  bool ChangeBaseSumAndReduce(TType* descendant, const std::function<void(TAttr&)>& change) {
    TAttrProps previous;
    previous.LoadFrom(Sum(base));
    change(Sum(base));
    return ReduceAttrProps(*alteration, *base, *descendant, AttrReductionModeIndex(*descendant, kSum, *base),
                           previous, kSum, kSum);
  }

  bool ChangeBaseTypeAndReduce(TType* descendant, const std::function<void(TType&)>& change) {
    TTypeProps previous;
    previous.LoadFrom(*base);
    change(*base);
    return ReduceTypeProps(*alteration, *base, *descendant, TypeReductionModeIndex(*descendant, *base), previous);
  }

  TempFolder tmp;  // the working folder: no settings file unless a test writes one
  TTestFuncRegistry registry;
  TDeclFixture fixture;
  TType* base = nullptr;
  TType* priority = nullptr;
  TType* other = nullptr;
  std::unique_ptr<TMetaStructAlteration> alteration;
};

TEST_F(Reduction, ModeIndexFollowsThePreferredProviderAndThePriorityAncestor) {
  EXPECT_EQ(AttrReductionModeIndex(*priority, kSum, *base), 0);
  EXPECT_EQ(AttrReductionModeIndex(*other, kSum, *base), 1);
  EXPECT_EQ(AttrReductionModeIndex(*other, kSum, *fixture.Type("Смесь")), 0);
  EXPECT_EQ(AttrReductionModeIndex(*base, kSum, *base), 1);  // another slot of the same type
  EXPECT_EQ(AttrReductionModeIndex(*priority, 99, *base), 1);
  EXPECT_EQ(TypeReductionModeIndex(*priority, *base), 0);
  EXPECT_EQ(TypeReductionModeIndex(*other, *base), 1);
  other->PriorAnc = base->IDT;
  EXPECT_EQ(TypeReductionModeIndex(*other, *base), 0);
  base->Deleted = true;  // a priority ancestor must be live
  EXPECT_EQ(TypeReductionModeIndex(*other, *base), 1);
}

TEST_F(Reduction, AttributeExactnessReachesThePriorityCopyAndOtherCopiesStillHoldingTheOldValue) {
  struct Case {
    const char* descendant;
    int16_t copyExactness;  // База's is 0 before the change
    int16_t expected;
  };
  const Case cases[] = {
      {"Приоритетный", 7, 9},  // mode 1: always
      {"Приоритетный", 0, 9},
      {"Другой", 0, 9},  // mode 3: the copy still had the old value
      {"Другой", 7, 7},  // mode 3: a value of its own stays
  };
  for (const Case& c : cases) {
    TDeclFixture fresh(kReductionModel);
    TType* b = fresh.Type("База");
    TType* d = fresh.Type(c.descendant);
    d->GetAttr(kSum)->Exactness = c.copyExactness;
    TAttrProps previous;
    previous.LoadFrom(*b->GetAttr(kSum));
    b->GetAttr(kSum)->Exactness = 9;
    const bool changed =
        ReduceAttrProps(*alteration, *b, *d, AttrReductionModeIndex(*d, kSum, *b), previous, kSum, kSum);
    SCOPED_TRACE(std::string(c.descendant) + " " + std::to_string(c.copyExactness));
    EXPECT_EQ(d->GetAttr(kSum)->Exactness, c.expected);
    EXPECT_EQ(changed, c.expected != c.copyExactness);
    EXPECT_EQ(d->Attrs().GetState(kSum), amrsRedefined);
  }
}

TEST_F(Reduction, TypeExactnessReachesThePriorityDescendantAndOthersStillHoldingTheOldValue) {
  struct Case {
    bool priorityDescendant;
    int16_t ownExactness;  // База's is 0 before the change
    int16_t expected;
  };
  const Case cases[] = {{true, 7, 9}, {false, 0, 9}, {false, 7, 7}};
  for (const Case& c : cases) {
    TType* d = c.priorityDescendant ? priority : other;
    base->Exactness = 0;
    d->Exactness = c.ownExactness;
    const bool changed = ChangeBaseTypeAndReduce(d, [](TType& t) { t.Exactness = 9; });
    EXPECT_EQ(d->Exactness, c.expected) << c.priorityDescendant << " " << c.ownExactness;
    EXPECT_EQ(changed, c.expected != c.ownExactness);
  }
}

TEST_F(Reduction, AChangeOfOnlyParameterValuesReachesNoCopy) {
  Sum(base).SetCalcFunc(TTestFuncRegistry::Make(kFuncKindIncoming, TTestFuncRegistry::kInPair, {"a", "b"}).release());
  for (TType* d : {priority, other})
    Sum(d).SetCalcFunc(TFunctional::Clone(*Sum(base).GetInFunc(kCalcFunc)).release());
  for (TType* d : {priority, other}) {
    const bool changed = ChangeBaseSumAndReduce(d, [](TAttr& a) {
      dynamic_cast<TFuncEx*>(a.GetInFunc(kCalcFunc))->SetParam(1, TAtomString::CreateValue("z"));
    });
    EXPECT_FALSE(changed) << d->name;
    EXPECT_EQ(ParamText(Sum(d).GetInFunc(kCalcFunc), 1), "a");
  }

  // Another functional class reaches the priority copy, and the other copy only while it still has the
  // functional База had (the same class and values).
  Sum(other).SetCalcFunc(TFunctional::Clone(*Sum(base).GetInFunc(kCalcFunc)).release());
  TAttrProps previous;
  previous.LoadFrom(Sum(base));
  Sum(base).SetCalcFunc(TTestFuncRegistry::Make(kFuncKindIncoming, TTestFuncRegistry::kInSingle, {"s"}).release());
  for (TType* d : {priority, other}) {
    TFunctional* before = Sum(d).GetInFunc(kCalcFunc);
    EXPECT_TRUE(ReduceAttrProps(*alteration, *base, *d, AttrReductionModeIndex(*d, kSum, *base), previous, kSum, kSum));
    TFunctional* after = Sum(d).GetInFunc(kCalcFunc);
    EXPECT_NE(after, before);
    EXPECT_NE(after, Sum(base).GetInFunc(kCalcFunc));  // a copy
    EXPECT_EQ(&after->ClassType(), &TInFunc_TestSingle::StaticClass());
    EXPECT_EQ(ParamText(after, 1), "s");
  }
  // A copy whose functional values were its own keeps them.
  TAttrProps previous2;
  previous2.LoadFrom(Sum(base));
  dynamic_cast<TFuncEx*>(Sum(other).GetInFunc(kCalcFunc))->SetParam(1, TAtomString::CreateValue("own"));
  Sum(base).SetCalcFunc(TTestFuncRegistry::Make(kFuncKindIncoming, TTestFuncRegistry::kInPair).release());
  EXPECT_FALSE(ReduceAttrProps(*alteration, *base, *other, 1, previous2, kSum, kSum));
  EXPECT_EQ(ParamText(Sum(other).GetInFunc(kCalcFunc), 1), "own");
}

TEST_F(Reduction, IdentifyingTypePropertiesAreNeverTakenOver) {
  // The descendants hold the values База had, so even mode 3 would take them over.
  TType* prim = fixture.Type("Смесь");
  for (TType* d : {priority, other}) {
    d->name = base->name;
    d->kind = base->kind;
    d->GUID = base->GUID = "{B}";
    d->PrimaryAttr = base->PrimaryAttr = nullptr;
    const int32_t priorAnc = d->PriorAnc;
    base->PriorAnc = priorAnc;
    const bool changed = ChangeBaseTypeAndReduce(d, [&](TType& t) {
      t.name = "Новое"_cp;
      t.kind = tkStructure;
      t.GUID = "{C}";
      t.PriorAnc = prim->IDT;
      t.PrimaryAttr = t.GetAttr(kLabel);
    });
    EXPECT_FALSE(changed);
    EXPECT_EQ(d->name, "База"_cp);
    EXPECT_EQ(d->kind, tkClass);
    EXPECT_EQ(d->GUID, "{B}");
    EXPECT_EQ(d->PriorAnc, priorAnc);
    EXPECT_EQ(d->PrimaryAttr, nullptr);
    // Restore База for the next descendant.
    base->name = "База"_cp;
    base->kind = tkClass;
  }
}

TEST_F(Reduction, TypeValuesTakenOverNameTheDescendantsOwnEntities) {
  const bool changed = ChangeBaseTypeAndReduce(priority, [](TType& t) {
    t.NameAttr = t.GetAttr(kSum);
    t.SetIcon(MakeStrCell("icon"));
    t.Task = "task";
  });
  EXPECT_TRUE(changed);
  EXPECT_EQ(priority->NameAttr, priority->GetAttr(kSum));  // its redefined copy, not База's attribute
  ASSERT_NE(priority->GetIcon(), nullptr);
  EXPECT_NE(priority->GetIcon(), base->GetIcon());
  EXPECT_TRUE(CellsEqual(priority->GetIcon(), base->GetIcon()));
  EXPECT_EQ(priority->Task, "task");
}

TEST_F(Reduction, StructuralAttributePropertiesAreAlwaysTakenOver) {
  const TTypes& types = fixture.Decl().Types();
  TAttr& copy = Sum(other);  // mode index 1
  copy.Physic = 0x80;
  copy.AType = types.GetLogicType();
  copy.ElementCount = 5;
  copy.KeyType = types.GetDateType();
  copy.KeyComplex = 3;
  copy.SetOption(kOptKeyUnique, true);
  copy.X1 = 0x1111;
  copy.Name = "Своя"_cp;  // mode 3 with a value of its own: stays
  const bool changed = ChangeBaseSumAndReduce(other, [&](TAttr& a) {
    a.Physic = 0x10;
    a.AType = types.GetStringType();
    a.ElementCount = 2;
    a.KeyType = types.GetStringType();
    a.KeyComplex = 1;
    a.X1 = 0x0000000500002222ull;
    a.Name = "Итог"_cp;
  });
  EXPECT_TRUE(changed);
  EXPECT_EQ(copy.Physic, 0x10);
  EXPECT_EQ(copy.AType, types.GetStringType());
  EXPECT_EQ(copy.ElementCount, 2);
  EXPECT_EQ(copy.KeyType, types.GetStringType());
  EXPECT_EQ(copy.KeyComplex, 1);
  EXPECT_FALSE(copy.KeyUnique());
  EXPECT_EQ(copy.X1, 0x0000000500002222ull);
  EXPECT_EQ(copy.Name, "Своя"_cp);
  EXPECT_EQ(Sum(base).Name, "Итог"_cp);
}

TEST_F(Reduction, ADescendantSharingTheAncestorsAttributeIsUntouched) {
  TType* shared = fixture.Type("Общий");
  TAttr* attr = &Sum(base);
  EXPECT_FALSE(ChangeBaseSumAndReduce(shared, [](TAttr& a) { a.Exactness = 4; }));
  EXPECT_EQ(shared->GetAttr(kSum), attr);
  EXPECT_EQ(shared->Attrs().GetState(kSum), amrsInherited);
}

TEST_F(Reduction, AHoleOrAMissingRecordBecomesInherited) {
  TType* shared = fixture.Type("Общий");
  shared->Attrs().MakeHole(kSum);
  TAttrProps previous;
  previous.LoadFrom(Sum(base));
  EXPECT_TRUE(ReduceAttrProps(*alteration, *base, *shared, 1, previous, kSum, kSum));
  EXPECT_EQ(shared->Attrs().GetState(kSum), amrsInherited);
  EXPECT_EQ(shared->GetAttr(kSum), &Sum(base));
  EXPECT_EQ(shared->Attrs().GetSourceIDT(kSum), base->IDT);

  // A type whose map ends before the slot: it and its descendants grow, then the record is appended.
  TType* shortType = fixture.Type("Короткий");
  TType* below = fixture.Type("ПодКороткий");
  ASSERT_EQ(shortType->Attrs().GetCount(), 4);
  EXPECT_TRUE(ReduceAttrProps(*alteration, *base, *shortType, 1, previous, kLabel, kLabel));
  ASSERT_EQ(shortType->Attrs().GetCount(), 6);
  EXPECT_EQ(shortType->Attrs().GetState(kSum), amrsHole);
  EXPECT_EQ(shortType->Attrs().GetState(kLabel), amrsInherited);
  EXPECT_EQ(shortType->GetAttr(kLabel), base->GetAttr(kLabel));
  EXPECT_EQ(below->Attrs().GetCount(), 5);
  EXPECT_EQ(below->Attrs().GetState(kSum), amrsHole);
}

TEST_F(Reduction, AnInheritedCopyIsMadeOwnBeforeItTakesAValue) {
  TType* grandchild = fixture.Type("Внук");
  TType* below = fixture.Type("Правнук");
  TAttr* inheritedCopy = &Sum(priority);
  ASSERT_EQ(grandchild->GetAttr(kSum), inheritedCopy);
  TAttrProps previous;
  previous.LoadFrom(Sum(base));
  Sum(base).Exactness = 6;
  EXPECT_TRUE(ReduceAttrProps(*alteration, *base, *grandchild, 1, previous, kSum, kSum));
  TAttr* own = grandchild->GetAttr(kSum);
  EXPECT_NE(own, inheritedCopy);
  EXPECT_EQ(grandchild->Attrs().GetState(kSum), amrsRedefined);
  EXPECT_EQ(own->Exactness, 6);
  EXPECT_EQ(inheritedCopy->Exactness, 0);
  EXPECT_EQ(below->GetAttr(kSum), own);  // the line below follows the new copy
  EXPECT_EQ(below->Attrs().GetState(kSum), amrsInherited);

  // Outside a session the copy cannot be made; a descendant sharing База's object needs none.
  alteration->AlterationDeep = 0;
  TAttrProps again;
  again.LoadFrom(Sum(base));
  Sum(base).Exactness = 2;
  EXPECT_EQ(MessageOf([&] { ReduceAttrProps(*alteration, *base, *fixture.Type("Смесь"), 0, again, kSum, kSum); }),
            "<nothing raised>");
  EXPECT_EQ(MessageOf([&] { ReduceAttrProps(*alteration, *base, *below, 0, again, kSum, kSum); }),
            std::string(kSessionNotOpen));
  EXPECT_EQ(below->GetAttr(kSum), own);
}

TEST_F(Reduction, MakeOwnAttrCopiesOnlyInheritedRecordsAndRepointsTheLineBelow) {
  TType* grandchild = fixture.Type("Внук");
  TType* below = fixture.Type("Правнук");
  // Base and redefined records are returned as they are.
  EXPECT_EQ(alteration->MakeOwnAttr(*base, kSum, amrsRedefined), &Sum(base));
  EXPECT_EQ(alteration->MakeOwnAttr(*priority, kSum, amrsBase), &Sum(priority));
  EXPECT_EQ(MessageOf([&] { alteration->MakeOwnAttr(*grandchild, kSum, amrsHole); }), "CASE OUT OF RANGE: ANewState");
  EXPECT_EQ(grandchild->Attrs().GetState(kSum), amrsInherited);

  // Правнук has its own copy: it keeps it.
  std::unique_ptr<TAttr> belowCopy = Sum(priority).CopyAsInherited();
  TAttr* belowOwn = belowCopy.release();
  below->Attrs().SetAttr(kSum, belowOwn);
  below->Attrs().SetState(kSum, amrsRedefined);
  TAttr* own = alteration->MakeOwnAttr(*grandchild, kSum, amrsBase);
  EXPECT_EQ(grandchild->Attrs().GetState(kSum), amrsBase);
  EXPECT_NE(own->UID, 0);
  EXPECT_NE(own->UID, Sum(priority).UID);
  EXPECT_EQ(own->Name, Sum(priority).Name);
  EXPECT_EQ(below->GetAttr(kSum), belowOwn);

  alteration->AlterationDeep = 0;
  EXPECT_EQ(MessageOf([&] { alteration->MakeOwnAttr(*fixture.Type("Общий"), kSum, amrsRedefined); }),
            std::string(kSessionNotOpen));
  EXPECT_EQ(fixture.Type("Общий")->Attrs().GetState(kSum), amrsInherited);
}

TEST_F(Reduction, GrowAttrMapVisitsEachTypeOnceEvenInACycle) {
  TDeclFixture looped(
      "type А : 31\n"
      "type Б : А\n");
  TType* a = looped.Type("А");
  TType* b = looped.Type("Б");
  a->Ancestors.Add(b);  // damage: А and Б descend from each other
  GrowAttrMap(*a, 9);
  EXPECT_EQ(a->Attrs().GetCount(), 9);
  EXPECT_EQ(b->Attrs().GetCount(), 9);
  EXPECT_EQ(b->Attrs().GetState(9), amrsHole);
  GrowAttrMap(*b, 3);  // never shrinks
  EXPECT_EQ(b->Attrs().GetCount(), 9);
}

// The settings file of the working folder, written before the alteration object is made.
void WriteReductionSettings(const std::string& fileName, const std::vector<std::pair<int32_t, int32_t>>& typeEntries,
                            const std::vector<std::pair<int32_t, int32_t>>& attrEntries) {
  auto keeper = TContainerIndexKeeper::CreateNew();
  for (const auto& [list, entries] : {std::pair{1, typeEntries}, std::pair{2, attrEntries}}) {
    for (const auto& [entry, modes] : entries) {
      keeper->EnterChild(list, entry);
      keeper->SetValue(1, modes);
      keeper->SetValue(2, modes);
      keeper->LeaveChild();
    }
  }
  keeper->SaveToFile(fileName);
}

TEST_F(Reduction, ASettingsFileCanStopExactnessReduction) {
  WriteReductionSettings(tmp.File(std::string(kPropsReductionSettingsFile)), {{3, 2}}, {});
  MakeAlteration();
  for (TType* d : {priority, other}) {
    base->Exactness = 0;
    d->Exactness = 0;
    EXPECT_FALSE(ChangeBaseTypeAndReduce(d, [](TType& t) { t.Exactness = 9; }));
    EXPECT_EQ(d->Exactness, 0);
  }
}

TEST_F(Reduction, AllowedAndForbiddenTypeListsFollowTheirOwnEntries) {
  const TTypes& types = fixture.Decl().Types();
  for (int32_t stopped : {19, 20}) {
    WriteReductionSettings(tmp.File(std::string(kPropsReductionSettingsFile)), {}, {{stopped, 0}});
    MakeAlteration();
    TAttr& copy = Sum(priority);
    copy.VTL_LEGAL.Clear();
    copy.VTL_TABOO.Clear();
    Sum(base).VTL_LEGAL.Clear();
    Sum(base).VTL_TABOO.Clear();
    EXPECT_TRUE(ChangeBaseSumAndReduce(priority, [&](TAttr& a) {
      a.VTL_LEGAL.Add(types.GetNumberType());
      a.VTL_TABOO.Add(types.GetStringType());
    }));
    SCOPED_TRACE(stopped);
    EXPECT_EQ(copy.VTL_LEGAL.GetCount(), stopped == 19 ? 0 : 1);
    EXPECT_EQ(copy.VTL_TABOO.GetCount(), stopped == 20 ? 0 : 1);
  }
}

}  // namespace
}  // namespace kx::testing
