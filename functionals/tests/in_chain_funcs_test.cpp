// The list of values and the chain maker: the list rebuilt and updated from its sources, and the chain
// of objects linked through Prev and Next by actions queued in a real session of the data engine.
#include "functionals/in_chain_funcs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine_library.h"
#include "engine/session_context.h"
#include "engine/struct_val.h"
#include "engine/tests/wave_model.h"
#include "foundation/startup.h"
#include "functionals/tests/in_service_fixture.h"
#include "objmodel/attrs.h"
#include "objmodel/tests/test_declaration.h"
#include "platform/tests/error_text.h"
#include "values/path_atoms.h"
#include "values/physics.h"

namespace kx::testing {
namespace {

using testing::MessageOf;

// A calculation of a list attribute over a list modifier the test owns, with an impulse.
class TChainExec : public TInExec {
 public:
  TChainExec(TType* type, TAttr* attr, TStructVal* object, TListModifier* list)
      : TInExec(type, attr, kCalcFunc, 0), object_(object), list_(list) {}
  TStructVal* GetExecStruct() override { return object_; }
  TAttr* GetExecAttr() override { return GetAttr(); }
  int32_t GetElemNum() override { return 0; }
  bool GetExecFlag() override { return false; }
  TListModifier* GetListModifier() override { return list_; }
  TSingleModifier* GetSingleModifier() override { return nullptr; }
  TModifier* GetExecModifier() override { return list_; }
  int32_t GetParamIndex() override { return Impulse ? Impulse->Number : 0; }
  TIncomingImpulse* GetInImpulse() override { return Impulse; }
  TIncomingImpulse* Impulse = nullptr;

 private:
  TStructVal* object_;
  TListModifier* list_;
};

void NoElementWave(TInExec&) {}

std::vector<std::string> ListTexts(TListVal& list) {
  std::vector<std::string> out;
  for (int32_t p = 0; p < list.Count(); ++p) {
    list.SetPosition(p);
    out.push_back(list.GetData() ? list.GetData()->GetText() : "<none>");
  }
  return out;
}

// The list's own kind decides where an element goes; the tests compare contents.
std::vector<std::string> Sorted(std::vector<std::string> texts) {
  std::sort(texts.begin(), texts.end());
  return texts;
}

// The position of the object's address in the list; -1 when absent.
int32_t PositionOf(TListVal& list, uint32_t ido) {
  for (int32_t p = 0; p < list.Count(); ++p) {
    list.SetPosition(p);
    const auto* address = dynamic_cast<const TAtomDataAddr*>(list.GetData());
    if (address && address->GetObjectID() == ido) return p;
  }
  return -1;
}

std::unique_ptr<TInnerListVal> TextList(TType* type, const std::vector<std::string>& texts) {
  auto list = TInnerListVal::Create();
  list->Type = type;
  for (const std::string& text : texts) list->Insert(nullptr, TAtomString(text));
  return list;
}

TEST(ListOfValues, CollectsEverySourceAndFollowsTheirChanges) {
  TStartup startup;
  RegisterEngineLibrary(startup);
  TScopedListElementWave wave(&NoElementWave);
  TTestDeclaration d;
  TType* text = d.Decl->Types().GetStringType();
  TAttr* phones = AddNumberedTestAttr(*d.Person, "Телефоны"_cp, text);
  phones->Physic = 0x10;
  TServiceParams params;
  TScopedParamSourceWalker walker(&params);
  params.Views[1].push_back(TextList(text, {"a", "b"}));
  params.Views[1].push_back(TextList(text, {}));
  params.Views[1].push_back(TextList(text, {"c"}));
  auto result = TInnerListVal::Create();
  result->Type = text;
  result->KeyUnique = 1;
  TListModifier modifier(std::move(result));
  std::unique_ptr<TStructValEx> object =
      TStructValEx::CreateDetached(TAtomDataAddr::CreateForObject(10), d.Person);
  TChainExec rec(d.Person, phones, object.get(), &modifier);
  TInFunc_ListOfValues values;

  values.CalcResult(rec, kCalcFull);
  EXPECT_EQ(Sorted(ListTexts(*modifier.GetList())), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(modifier.GetList()->KeyUnique, 1);  // switched off only for the rebuild

  // The second source changes from [] to [d]: nothing removed, d appended.
  TDirectIID direct(std::make_unique<TValRef>(TextList(text, {}).release(), true), nullptr,
                    std::make_unique<TValRef>(TextList(text, {"d"}).release(), true));
  TIncomingImpulse impulse;
  impulse.SetImpulseData(&direct);
  rec.Impulse = &impulse;
  values.CalcResult(rec, kCalcByImpulse);
  EXPECT_EQ(Sorted(ListTexts(*modifier.GetList())), (std::vector<std::string>{"a", "b", "c", "d"}));

  // An element that is not there cannot be taken out; the list stays.
  TListDeleteIID removal;
  TAtomString missing("x");
  removal.SetValue(&missing);
  impulse.SetImpulseData(&removal);
  EXPECT_EQ(MessageOf([&] { values.CalcResult(rec, kCalcByImpulse); }),
            "элемент списка не найден: value=x/"_cp);
  EXPECT_EQ(modifier.GetList()->Count(), 4);

  // A data impulse of another phase than 0 and 4.
  TURDataIID odd(wpSet, false, nullptr, nullptr);
  impulse.SetImpulseData(&odd);
  EXPECT_EQ(MessageOf([&] { values.CalcResult(rec, kCalcByImpulse); }),
            std::string(kCaseOutOfRangePrefix) + "D.Phase");
}

// The wave model's "Зависимые" is the chain; "Источник" is Prev and a new "Следующий" is Next.
class ChainMaker : public ::testing::Test {
 protected:
  TWaveSession s;
  TAttr* next = nullptr;
  TInFunc_ListChainMaker chain;

  ChainMaker() {
    TType& calc = *s.declaration.Calc;
    next = AddNumberedTestAttr(calc, "Следующий"_cp, &calc);
    next->Physic = PhysOutside;
    s.declaration.Attr(kWaveSource).RelatedAttr = next;
    TSocket& link = s.declaration.Socket(kWaveDeps, skMain, svIn, {}, kCalcFunc, 2);
    link.GetA = &s.declaration.Attr(kWaveSource);
    s.Start();
    for (uint32_t ido = 1; ido <= 5; ++ido) s.Create(ido);
  }
  // The object that the reference of the attribute of the object holds; 0 for none.
  uint32_t Ref(uint32_t ido, int32_t ida) {
    uint32_t target = 0;
    s.Read([&] {
      std::unique_ptr<TCustomVal> value = TStructValEx::CreateById(ido)->GetAttrVal(ida, 0);
      const TAtomDataAddr* address =
          value && !value->IsEmpty() ? AtomOfView<TAtomDataAddr>(value.get()) : nullptr;
      target = address ? address->GetObjectID() : 0;
    });
    return target;
  }
  // Runs the work on the chain of object 100 held in memory, inside one action of a modify session.
  void OnChain(TListModifier& modifier, const std::function<void(TChainExec&)>& work, bool replay = false) {
    s.Modify([&] {
      TScopedListElementWave wave(&NoElementWave);
      std::unique_ptr<TStructValEx> owner = TStructValEx::CreateById(1);
      TChainExec rec(s.declaration.Calc, &s.declaration.Attr(kWaveDeps), owner.get(), &modifier);
      ThreadContext->ReexecMode = replay ? 1 : 0;
      work(rec);
      ThreadContext->ReexecMode = 0;
    });
  }
  // Keyed by the identifier, so the list keeps the order of the chain.
  static void Add(TInFunc_ListChainMaker& chain, TChainExec& rec, uint32_t ido) {
    std::unique_ptr<TAtomDataAddr> address = TAtomDataAddr::CreateForObject(ido);
    TAtomFloat key(ido);
    chain.AddElement(rec, &key, address.get());
  }
  std::unique_ptr<TListModifier> EmptyChain() {
    std::unique_ptr<TListModifier> modifier;
    s.Read([&] {
      auto list = TInnerListVal::Create();
      list->Type = s.declaration.Calc;
      list->KeyType = s.declaration.Decl->Types().GetNumberType();
      modifier = std::make_unique<TListModifier>(std::move(list));
    });
    return modifier;
  }
};

TEST_F(ChainMaker, ANewObjectGetsTheLastElementAsPrevUnlessItHasOne) {
  std::unique_ptr<TListModifier> list = EmptyChain();
  s.Modify([&] { s.SetRefHere(4, kWaveSource, 5); });
  OnChain(*list, [&](TChainExec& rec) {
    Add(chain, rec, 2);  // the first element has nothing before it
    Add(chain, rec, 3);
    Add(chain, rec, 4);  // already linked: kept
  });
  EXPECT_EQ(list->GetList()->Count(), 3);
  EXPECT_EQ(Ref(2, kWaveSource), 0u);
  EXPECT_EQ(Ref(3, kWaveSource), 2u);
  EXPECT_EQ(Ref(4, kWaveSource), 5u);

  // While the journal is replayed nothing is queued: the journal holds those actions.
  OnChain(
      *list, [&](TChainExec& rec) { Add(chain, rec, 1); }, true);
  EXPECT_EQ(list->GetList()->Count(), 4);
  EXPECT_EQ(Ref(1, kWaveSource), 0u);
}

TEST_F(ChainMaker, AnElementTakenFromTheMiddleIsUnlinked) {
  // Two chains 2-3-4, linked both ways.
  std::unique_ptr<TListModifier> first = EmptyChain(), second = EmptyChain();
  for (TListModifier* list : {first.get(), second.get()})
    OnChain(*list, [&](TChainExec& rec) {
      for (uint32_t ido : {2, 3, 4}) Add(chain, rec, ido);
    });
  s.Modify([&] {
    s.SetRefHere(2, next->IDA, 3);
    s.SetRefHere(3, next->IDA, 4);
  });
  ASSERT_EQ(Ref(3, kWaveSource), 2u);
  ASSERT_EQ(Ref(4, kWaveSource), 3u);
  ASSERT_EQ(PositionOf(*first->GetList(), 3), 1);

  // An end of the chain: nothing to relink.
  OnChain(*second, [&](TChainExec& rec) {
    second->GetList()->SetPosition(2);
    chain.DeleteCurrentElement(rec);
  });
  EXPECT_EQ(second->GetList()->Count(), 2);
  EXPECT_EQ(Ref(2, next->IDA), 3u);
  EXPECT_EQ(Ref(3, next->IDA), 4u);

  // 3 in the middle: its Next cleared, 2 now followed by 4.
  OnChain(*first, [&](TChainExec& rec) {
    first->GetList()->SetPosition(1);
    chain.DeleteCurrentElement(rec);
  });
  EXPECT_EQ(PositionOf(*first->GetList(), 3), -1);
  EXPECT_EQ(first->GetList()->Count(), 2);
  EXPECT_EQ(Ref(3, next->IDA), 0u);
  EXPECT_EQ(Ref(2, next->IDA), 4u);
}

TEST_F(ChainMaker, TheChainParameterNamesAClass) {
  std::unique_ptr<TFuncDecl> decl = chain.CreateDecl();
  auto& in = static_cast<TInFuncDecl&>(*decl);
  EXPECT_EQ(in.Caption, "Создатель цепочки объектов."_cp);
  EXPECT_EQ(in.ShortName, "L=");
  EXPECT_EQ(in.ValueType, 29);
  ASSERT_EQ(in.Params.GetCount(), 2);
  EXPECT_EQ(in.Params.GetParam(2).Name, "Атриубт Prev в цепочке"_cp);
  EXPECT_EQ(in.Params.GetParam(2).Multi, 1);
  EXPECT_EQ(in.Params.GetParam(2).CanReverse, 0);
  TFuncPnt point(s.declaration.Calc, &s.declaration.Attr(kWaveDeps), kCalcFunc, 0);
  EXPECT_EQ(chain.GetParamType(2, point), s.declaration.Calc->GetDeclaration()->Types().GetClassRoot());
  EXPECT_EQ(chain.GetParamKindMask(2, point), 168);
  EXPECT_EQ(chain.GetParamType(1, point), s.declaration.Calc);
}

}  // namespace
}  // namespace kx::testing
