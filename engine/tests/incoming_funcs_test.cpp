// The incoming-function families: the dispatch of a calculation by the impulse data, the kind masks of
// parameters, the list result maintenance with its element waves and errors, the standard limit's error
// text, and the parameter reading through the engine's enumeration.
#include "engine/incoming_funcs.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/engine_library.h"
#include "engine/struct_val.h"
#include "engine/transact_error.h"
#include "foundation/startup.h"
#include "foundation/tests/log_capture.h"
#include "objmodel/attrs.h"
#include "objmodel/tests/test_declaration.h"
#include "platform/codepage.h"
#include "platform/tests/error_text.h"
#include "values/path_atoms.h"

namespace kx {
namespace {

using testing::MessageOf;

// Records which reaction the dispatch reached.
class TInFunc_DispatchAtom : public TAtomIncomingFunc {
  KX_CLASS(TInFunc_DispatchAtom, TAtomIncomingFunc)
 public:
  void Calc_Again(TInExec&) override { Calls.push_back("Again"); }
  void Calc_Direct(TInExec&) override { Calls.push_back("Direct"); }
  void Calc_UREvent(TInExec&) override { Calls.push_back("UREvent"); }
  void Calc_URData(TInExec&) override { Calls.push_back("URData"); }
  // Reactions are appended in call order, so comparing with a one-element vector fails both when
  // no reaction ran and when a second one ran as well.
  std::vector<std::string> Calls;
};

// The list counterpart, with the two element reactions the atom family lacks. The ListResult tests
// further down use the same class for the list maintenance it inherits, where none of the
// recording overrides is involved.
class TInFunc_DispatchList : public TListIncomingFunc {
  KX_CLASS(TInFunc_DispatchList, TListIncomingFunc)
 public:
  void Calc_Again(TInExec&) override { Calls.push_back("Again"); }
  void Calc_Direct(TInExec&) override { Calls.push_back("Direct"); }
  void Calc_UREvent(TInExec&) override { Calls.push_back("UREvent"); }
  void Calc_URData(TInExec&) override { Calls.push_back("URData"); }
  void Calc_ListInsert(TInExec&) override { Calls.push_back("ListInsert"); }
  void Calc_ListDelete(TInExec&) override { Calls.push_back("ListDelete"); }
  std::vector<std::string> Calls;
};

// A limit that refuses or passes as told and reports its error text.
class TInLimit_Told : public TStdLimitIncomingFunc {
  // The class name given here is the one that appears in the abstract-call message expected from
  // GetParamType.
  KX_CLASS(TInLimit_Told, TStdLimitIncomingFunc)
 public:
  bool TestValue(TLimitValParams&) override { return Pass; }
  bool TestCondition(TLimitCondParams&) override { return Pass; }
  // Both tests answer this one flag. It starts as a refusal, so a test has to set it to see a
  // limit pass.
  bool Pass = false;
};

// The execution record of one run on an attribute of an object.
class TTestExec : public TInExec {
 public:
  // The kind is fixed to kCalcFunc with index 0. The object, list and impulse are kept as plain
  // pointers without ownership, so the caller must keep them alive as long as the record. Any of
  // them may be null when the code under test does not ask for it, as in the dispatch tests.
  TTestExec(TType* type, TAttr* attr, TStructVal* object, TListModifier* list, TIncomingImpulse* impulse)
      : TInExec(type, attr, kCalcFunc, 0), object_(object), list_(list), impulse_(impulse) {}
  TStructVal* GetExecStruct() override { return object_; }
  TAttr* GetExecAttr() override { return GetAttr(); }
  int32_t GetElemNum() override { return 0; }
  bool GetExecFlag() override { return false; }
  TListModifier* GetListModifier() override { return list_; }
  TSingleModifier* GetSingleModifier() override { return nullptr; }
  // The general modifier is the list modifier too, so both getters name the same object, while
  // GetSingleModifier has nothing to offer.
  TModifier* GetExecModifier() override { return list_; }
  // Without an impulse the parameter index is 0; otherwise it is the number the impulse carries.
  int32_t GetParamIndex() override { return impulse_ ? impulse_->Number : 0; }
  TIncomingImpulse* GetInImpulse() override { return impulse_; }

 private:
  TStructVal* object_;
  TListModifier* list_;
  TIncomingImpulse* impulse_;
};

// Turns the kind name of a case row into impulse data. The contents are null or default, because
// the recording reactions never look at them. A name that is not listed, including the empty one,
// gives null.
std::unique_ptr<TInImpulseData> MakeImpulseData(const std::string& kind) {
  if (kind == "direct") return std::make_unique<TDirectIID>(nullptr, nullptr, nullptr);
  if (kind == "urdata") return std::make_unique<TURDataIID>(wpReset, false, nullptr, nullptr);
  if (kind == "urevent") return std::make_unique<TUREventIID>(wpUnset);
  if (kind == "insert") return std::make_unique<TListInsertIID>();
  if (kind == "delete") return std::make_unique<TListDeleteIID>();
  if (kind == "iterate") return std::make_unique<TListIterateIID>();
  return nullptr;
}

TEST(IncomingDispatch, ImpulseDataReachesItsReactionAndAnythingElseIsRefused) {
  testing::TTestDeclaration t;
  TAttr* age = t.Person->GetAttr(6);
  struct Case {
    bool List;
    uint8_t Mode;
    std::string Data;  // "" no impulse at all
    std::string Reached;
    std::string Error;
  };
  // The expected messages are built from the engine's own prefixes, so the rows below only choose
  // between the two refusals.
  const std::string dataIs = std::string(kIfElsePrefix) + "Data is ...";
  const std::string badMode = std::string(kCaseOutOfRangePrefix) + "mode";
  // Each row gives the family, the mode, the data and the outcome. Full mode runs Again without an
  // impulse, while kCalcByImpulse chooses by the class of the data: "insert" is refused by the
  // atom function but reaches ListInsert in the list function. Modes 2 and 7 are refused although
  // their data would be accepted under kCalcByImpulse.
  const Case cases[] = {
      {false, kCalcFull, "", "Again", ""},
      {false, kCalcByImpulse, "direct", "Direct", ""},
      {false, kCalcByImpulse, "urdata", "URData", ""},  // not its base class's reaction
      {false, kCalcByImpulse, "urevent", "UREvent", ""},
      {false, kCalcByImpulse, "insert", "", dataIs},
      {false, kCalcByImpulse, "", "", dataIs},
      {false, 2, "direct", "", badMode},
      {true, kCalcFull, "", "Again", ""},
      {true, kCalcByImpulse, "direct", "Direct", ""},
      {true, kCalcByImpulse, "urdata", "URData", ""},
      {true, kCalcByImpulse, "urevent", "UREvent", ""},
      {true, kCalcByImpulse, "insert", "ListInsert", ""},
      {true, kCalcByImpulse, "delete", "ListDelete", ""},
      {true, kCalcByImpulse, "iterate", "", dataIs},
      {true, 7, "insert", "", badMode},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.List ? "list " : "atom ") + std::to_string(c.Mode) + " " + c.Data);
    // The impulse receives only a plain pointer to this object, so it is declared first and
    // outlives both the impulse and the calculation.
    std::unique_ptr<TInImpulseData> data = MakeImpulseData(c.Data);
    TIncomingImpulse impulse;
    impulse.SetImpulseData(data.get());
    // An empty kind means the record answers a null impulse, which is a different input from an
    // impulse that carries no data.
    TTestExec rec(t.Person, age, nullptr, nullptr, c.Data.empty() ? nullptr : &impulse);
    // Both functions are built anew for each row, so Calls starts empty and nothing carries over
    // from the row before.
    TInFunc_DispatchAtom atom;
    TInFunc_DispatchList list;
    // The cast on one branch gives both branches a common base type. The result is then a
    // reference to the local function itself, so the calls land in the vector that is checked
    // below.
    TCalcIncomingFunc& func = c.List ? static_cast<TCalcIncomingFunc&>(list) : atom;
    const std::vector<std::string>& calls = c.List ? list.Calls : atom.Calls;
    const std::string message = MessageOf([&] { func.CalcResult(rec, c.Mode); });
    if (c.Error.empty()) {
      EXPECT_EQ(message, "<nothing raised>");
      EXPECT_EQ(calls, std::vector<std::string>{c.Reached});
    } else {
      EXPECT_EQ(message, c.Error);
      // A refusal must come before any reaction has run, not after one.
      EXPECT_TRUE(calls.empty());
    }
  }
  // A member that leaves a reaction out is told so by name.
  TAtomIncomingFunc bare;
  // Full mode needs no impulse, so the only thing that can stop this call is the missing
  // Calc_Again.
  TTestExec rec(t.Person, age, nullptr, nullptr, nullptr);
  EXPECT_EQ(MessageOf([&] { bare.CalcResult(rec, kCalcFull); }),
            "вызов абстрактной функции: TAtomIncomingFunc.Calc_Again"_cp);
}

TEST(IncomingParams, KindMasksFollowTheAttributesComplexity) {
  testing::TTestDeclaration t;
  TAttr* age = t.Person->GetAttr(6);
  TFuncPnt point(t.Person, age, kCalcFunc, 0);
  TInFunc_DispatchAtom atom;
  TInFunc_DispatchList list;
  TInLimit_Told limit;
  // The list mask is the atom mask plus 16: 168 + 16 = 184. The limit starts with the same mask as
  // the atom function.
  EXPECT_EQ(atom.GetParamKindMask(1, point), 168);
  EXPECT_EQ(list.GetParamKindMask(1, point), 184);
  EXPECT_EQ(limit.GetParamKindMask(1, point), 168);
  // The point is not rebuilt after this change, so the new results show that the masks are worked
  // out from the attribute at each call. For the atom and list functions 8 gives way to 4: 168 - 8
  // + 4 = 164 and 184 - 8 + 4 = 180. The limit stays at 168.
  age->Physic |= 0x04;  // interval values
  EXPECT_EQ(atom.GetParamKindMask(1, point), 164);
  EXPECT_EQ(list.GetParamKindMask(2, point), 180);
  EXPECT_EQ(limit.GetParamKindMask(1, point), 168);
  // The helper has no mask for a base complex of 2 and raises an error that names the argument.
  EXPECT_EQ(MessageOf([] { InParamKindMask(2, false); }), std::string(kCaseOutOfRangePrefix) + "BaseComplex");
  EXPECT_EQ(list.GetParamLinkMode(1), 2);
  EXPECT_EQ(atom.GetParamLinkMode(1), 0);
  TIncomingFunc base;
  EXPECT_EQ(MessageOf([&] { base.GetParamKindMask(1, point); }),
            "вызов абстрактной функции: TIncomingFunc.GetParamKindMask"_cp);

  // The key type of the attribute, with its key complex.
  TTypeAndKind pair;
  // An attribute without a key type answers false, so a caller must test the result before it
  // reads the pair.
  EXPECT_FALSE(base.GetParamKeyType(point, 1, pair));
  age->KeyType = t.Decl->Types().GetStringType();
  age->KeyComplex = 1;
  // ASSERT ends the test here on failure, so the pair is read only after it has been filled.
  ASSERT_TRUE(base.GetParamKeyType(point, 1, pair));
  EXPECT_EQ(pair.TypeNumber, 10);
  EXPECT_EQ(pair.Kind, 1);
}

TEST(IncomingParams, IterativeReverseFollowsTheDeclaredParameter) {
  class TInFunc_IterativeSecond : public TAtomIncomingFunc {
    KX_CLASS(TInFunc_IterativeSecond, TAtomIncomingFunc)
   public:
    // The inherited declaration is filled first and the parameters are appended to it. Numbers
    // start at 1, so A is parameter 1 and B, the only iterative one, is parameter 2.
    void FillDecl(TFuncDecl& decl) const override {
      TAtomIncomingFunc::FillDecl(decl);
      auto& in = static_cast<TInFuncDecl&>(decl);
      in.Params.AddParam("A", "", false, false);
      in.Params.AddParam("B", "", true, true).IterativeReverse = 1;
    }
  };
  TInFunc_IterativeSecond func;
  // The answer comes from the declaration, and without one it is false rather than an error.
  EXPECT_FALSE(func.IsIterativeReverseParam(2));  // no declaration yet
  std::unique_ptr<TFuncDecl> decl = func.CreateDecl();
  // The function gets a plain pointer while the local unique_ptr keeps ownership, so decl has to
  // stay alive for the queries below.
  func.Decl = decl.get();
  EXPECT_EQ(decl->FuncClass, &TInFunc_IterativeSecond::StaticClass());
  EXPECT_FALSE(func.IsIterativeReverseParam(1));
  EXPECT_TRUE(func.IsIterativeReverseParam(2));
  // A number past the last parameter also answers false instead of raising.
  EXPECT_FALSE(func.IsIterativeReverseParam(3));
  EXPECT_EQ(func.GetParam(2).Name, "B");
}

TEST(IncomingParams, NewPointValuesAreOfTheAttributesType) {
  testing::TTestDeclaration t;
  TStartup startup;
  RegisterEngineLibrary(startup);
  TFuncPnt age(t.Person, t.Person->GetAttr(6), kCalcFunc, 0);
  TFuncPnt name(t.Person, t.Person->GetAttr(5), kCalcFunc, 0);
  std::unique_ptr<TAtomVal> number = TAtomIncomingFunc::NewPointFloat(age, 2.5);
  // The type is compared by address: the new value must refer to the declaration's own number
  // type, not to an equal one.
  EXPECT_EQ(number->Type, t.Decl->Types().GetNumberType());
  EXPECT_EQ(GetValFloat(number.get(), 0), 2.5);
  EXPECT_EQ(GetValFloat(TAtomIncomingFunc::NewPointInt(age, 7).get(), 0), 7);
  EXPECT_EQ(TAtomIncomingFunc::NewPointText(name, "текст"_cp)->GetText(), "текст"_cp);
  // A new value without content is an object that reports itself empty, not a null pointer.
  EXPECT_TRUE(TAtomIncomingFunc::NewAtomPointValue(age)->IsEmpty());
  // A text into a number attribute is the wrong atom class.
  EXPECT_EQ(MessageOf([&] { TAtomIncomingFunc::NewPointText(age, "x"); }), "Invalid class typecast");
}

// ---- parameters read through the engine's enumeration ----

// Hands out the texts it was given as the sources of every parameter; notes the kind and attribute
// of the point at each walk.
class TTextSources : public TParamSourceWalker {
 public:
  // The state of one walk. Next belongs to the walk and not to the walker, so every opened walk
  // starts again at the first text. Current owns the value that the inherited Value pointer refers
  // to.
  struct TState : TGetParamState {
    using TGetParamState::TGetParamState;
    size_t Next = 0;
    std::unique_ptr<TAtomVal> Current;
  };
  explicit TTextSources(std::vector<std::string> texts) : texts_(std::move(texts)) {}
  // The kind and attribute are noted at the moment the walk opens. That is how a test sees changes
  // made to the point only for the duration of a read. The parameter number is ignored, so every
  // parameter gets the same texts.
  std::unique_ptr<TGetParamState> OpenParamSources(TFuncPnt& point, int32_t) override {
    Kinds.push_back(point.GetFuncKind());
    Attrs.push_back(point.GetAttr());
    return std::make_unique<TState>(&point);
  }
  // Each step replaces Current and so destroys the value handed out before; a reader has to take
  // what it needs before asking for the next one. At the end it returns false and leaves Value on
  // the last text.
  bool NextParamSource(TGetParamState& state) override {
    auto& s = static_cast<TState&>(state);
    if (s.Next >= texts_.size()) return false;
    s.Current = std::make_unique<TAtomVal>(TAtomString::CreateValue(texts_[s.Next++]), nullptr);
    s.Value = s.Current.get();
    return true;
  }
  std::vector<uint8_t> Kinds;
  std::vector<TAttr*> Attrs;

 private:
  std::vector<std::string> texts_;
};

TEST(IncomingParams, TheStandardLimitJoinsTheTextsOfAllSources) {
  testing::TTestDeclaration t;
  TAttr* age = t.Person->GetAttr(6);
  TAttr* name = t.Person->GetAttr(5);
  TFuncPnt point(t.Person, age, kInitFunc, 0);
  TInLimit_Told limit;

  // Handed in through the parameter-value record.
  TParamValueRec rec;
  rec.Point = &point;
  // Parameter 1 is the error text and collects its sources in the record: the first call leaves
  // "a", and the second extends it to "ab".
  rec.Param = 1;
  TAtomVal a(TAtomString::CreateValue("a"), nullptr);
  TAtomVal b(TAtomString::CreateValue("b"), nullptr);
  rec.SourceValue = &a;
  limit.CalcParamValue(rec);
  rec.SourceValue = &b;
  limit.CalcParamValue(rec);
  EXPECT_EQ(TCustomVal::GetText(rec.ParamValue.get()), "ab");
  // Another parameter keeps the newest source only.
  rec.Param = 2;
  // The record still holds "ab" from parameter 1, so the expected "a" shows that the old content
  // is replaced and not extended.
  rec.SourceValue = &a;
  limit.CalcParamValue(rec);
  EXPECT_EQ(TCustomVal::GetText(rec.ParamValue.get()), "a");

  // Through the enumeration: read as limit, the point's kind and attribute put back afterwards.
  TTextSources sources({"a", "b"});
  // The walker is in force only for the lifetime of this object, so every read through the
  // enumeration has to happen within its scope.
  TScopedParamSourceWalker walker(&sources);
  TLimitValParams value;
  value.Point = &point;
  EXPECT_FALSE(limit.CheckValue(value));
  EXPECT_EQ(value.ErrorText, "ab");
  // The flag now lets the condition pass, yet the error text is still expected below: it is read
  // whatever the outcome.
  limit.Pass = true;
  TLimitCondParams condition;
  condition.Point = &point;
  // The condition brings its own attribute, different from the point's. The walk must therefore
  // see name, while the point shows age again afterwards.
  condition.Attr = name;
  EXPECT_TRUE(limit.CheckCondition(condition));
  EXPECT_EQ(condition.ErrorText, "ab");
  EXPECT_EQ(sources.Kinds, (std::vector<uint8_t>{kLimitFunc, kLimitFunc}));
  EXPECT_EQ(sources.Attrs, (std::vector<TAttr*>{age, name}));
  EXPECT_EQ(point.GetFuncKind(), kInitFunc);
  EXPECT_EQ(point.GetAttr(), age);

  // The declaration's error-text parameter and its type.
  std::unique_ptr<TFuncDecl> decl = limit.CreateDecl();
  const TInParam& param = static_cast<TInFuncDecl&>(*decl).Params.GetParam(1);
  EXPECT_EQ(param.Name, "Текст ошибки"_cp);
  EXPECT_EQ(param.Hint, "Текст ошибки, который будет сгенерирован при нарушении ограничения"_cp);
  EXPECT_EQ(param.Multi, 1);
  EXPECT_EQ(limit.GetParamType(1, point), t.Decl->Types().GetStringType());
  // The limit knows the type of parameter 1 only; any other number here ends in the abstract call,
  // reported under the name of the actual class.
  EXPECT_EQ(MessageOf([&] { limit.GetParamType(2, point); }),
            "вызов абстрактной функции: TInLimit_Told.GetParamType"_cp);
}

TEST(IncomingParams, AParameterWithoutSourcesReadsNoneAndNoEnumerationIsAnError) {
  testing::TTestDeclaration t;
  TFuncPnt point(t.Person, t.Person->GetAttr(6), kInitFunc, 0);
  TInFunc_DispatchAtom func;
  {
    TTextSources none({});
    TScopedParamSourceWalker walker(&none);
    EXPECT_EQ(func.ReadParam(point, 1), nullptr);
    // The point was made with kInitFunc, but the function reads its parameters as kCalcFunc and
    // puts the kind back, as the last check of the test confirms.
    EXPECT_EQ(none.Kinds, std::vector<uint8_t>{kCalcFunc});
    TTextSources two({"x", "y"});
    // This walker takes the place of the first one until the block ends. Of its sources "x" and
    // "y" the read keeps only the last.
    TScopedParamSourceWalker second(&two);
    EXPECT_EQ(TCustomVal::GetText(func.ReadParam(point, 1).get()), "y");  // the newest source
  }
  // Both scoped walkers are gone, so no enumeration is connected. This raises an error, unlike a
  // connected one without sources, which gives null.
  EXPECT_EQ(MessageOf([&] { func.ReadParam(point, 1); }), "Перебор источников параметров не подключен"_cp);
  EXPECT_EQ(point.GetFuncKind(), kInitFunc);
}

// ---- list result maintenance ----

std::vector<std::string> gElementWaves;

// Notes the element the list modifier names.
void RecordElementWave(TInExec& rec) {
  TListModifier* m = rec.GetListModifier();
  // An insertion is written as "+" and any other change kind as "-", followed by key/data, for
  // example "+2/two". An element without a key is written without the slash.
  gElementWaves.push_back(std::string(m->ChangeKind == lmkInsert ? "+" : "-") +
                          (m->Key ? m->Key->GetText() + "/" : std::string()) + (m->Data ? m->Data->GetText() : ""));
}

// A list attribute of "Персона" keyed by numbers with unique keys, the object 10 and its list record.
class ListResult : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterEngineLibrary(startup_);
    wave_.emplace(&RecordElementWave);  // after the engine's start-up, which installs the engine's own wave
    // The record is a global that outlives each test, so waves noted by an earlier test have to be
    // dropped here.
    gElementWaves.clear();
    attr_ = testing::AddTestAttr(*t_.Person, "Телефоны"_cp, t_.Decl->Types().GetStringType());
    // The count is taken after the attribute has been added, so it already includes the new one.
    attr_->IDA = t_.Person->Attrs().GetCount();
    attr_->Physic = 0x10;  // a list kept inside the object
    auto list = TInnerListVal::Create();
    list->Type = t_.Decl->Types().GetStringType();
    list->KeyType = t_.Decl->Types().GetNumberType();
    // Makes a second element with the same key a violation even if its data differ; the unique-key
    // test depends on this.
    list->KeyUnique = 1;
    // The list moves into the modifier, which owns it from here on; the tests reach it through
    // List().
    modifier_ = std::make_unique<TListModifier>(std::move(list));
    object_ = TStructValEx::CreateDetached(TAtomDataAddr::CreateForObject(10), t_.Person);
    // No impulse is given, since the tests call the list maintenance methods directly and not
    // through CalcResult.
    rec_ = std::make_unique<TTestExec>(t_.Person, attr_, object_.get(), modifier_.get(), nullptr);
  }
  TListVal& List() { return *modifier_->GetList(); }
  // Writes the elements as key/data in list order. It moves the list's current position to the
  // last element, so a caller must not rely on the position it had before. Every element needs a
  // key and data, as neither is checked for null.
  std::vector<std::string> Contents() {
    std::vector<std::string> out;
    for (int32_t p = 0; p < List().Count(); ++p) {
      List().SetPosition(p);
      out.push_back(List().GetKey()->GetText() + "/" + List().GetData()->GetText());
    }
    return out;
  }
  // The key and data are temporaries that die at the end of this statement, so the list cannot
  // keep the pointers it is handed here.
  void Add(int key, const char* value) { func_.AddElement(*rec_, Num(key).get(), Text(value).get()); }
  static std::unique_ptr<TAtomValue> Num(int v) { return std::make_unique<TAtomFloat>(v); }
  static std::unique_ptr<TAtomValue> Text(const char* v) { return std::make_unique<TAtomString>(v); }

  // Members are destroyed in reverse order: the wave goes first, then the record before the object
  // and modifier it points to, and the declaration and start-up last. Keep this order when adding
  // members.
  TStartup startup_;
  testing::TTestDeclaration t_;
  TAttr* attr_ = nullptr;
  std::unique_ptr<TListModifier> modifier_;
  std::unique_ptr<TStructValEx> object_;
  std::unique_ptr<TTestExec> rec_;
  TInFunc_DispatchList func_;
  // Optional because the wave may be installed only after the engine library has been registered
  // in SetUp, which is later than the construction of the fixture's members.
  std::optional<TScopedListElementWave> wave_;
};

TEST_F(ListResult, AddingAndRemovingElementsRunsOneElementWaveEach) {
  // The larger key goes in first, so the expected contents show that the list orders by key, while
  // the waves keep the order of the calls.
  Add(2, "two");
  Add(1, "one");
  EXPECT_EQ(Contents(), (std::vector<std::string>{"1/one", "2/two"}));
  EXPECT_EQ(modifier_->ChangeKind, lmkInsert);
  func_.RemoveOne(*rec_, Num(2).get(), Text("two").get(), true);
  EXPECT_EQ(Contents(), std::vector<std::string>{"1/one"});
  EXPECT_EQ(modifier_->ChangeKind, lmkDelete);
  Add(3, "three");
  // Clearing runs a separate deletion wave for each remaining element, in list order: first 1/one,
  // then 3/three.
  func_.ClearList(*rec_);
  EXPECT_TRUE(Contents().empty());
  EXPECT_EQ(gElementWaves, (std::vector<std::string>{"+2/two", "+1/one", "-2/two", "+3/three", "-1/one", "-3/three"}));
}

TEST_F(ListResult, EmptyPairsChangeAndNotifyNothing) {
  // An empty text without a key counts as no element at all, just like a null value.
  TAtomString empty;
  func_.AddElement(*rec_, nullptr, &empty);
  func_.AddElement(*rec_, nullptr, nullptr);
  func_.AddOne(*rec_, nullptr, &empty, false);
  func_.RemoveOne(*rec_, nullptr, nullptr, true);  // must exist, but nothing was asked for
  EXPECT_FALSE(func_.Locate(*rec_, 0, nullptr, &empty));
  EXPECT_TRUE(Contents().empty());
  EXPECT_TRUE(gElementWaves.empty());
  // The change kind is still the initial one, so the modifier was not even prepared for a change.
  EXPECT_EQ(modifier_->ChangeKind, lmkNone);
}

TEST_F(ListResult, AStrictRemovalOfAMissingElementIsLoggedAndRefused) {
  Add(1, "one");
  // Drops the wave of the preparing insertion, so that anything noted later comes from the refused
  // removal.
  gElementWaves.clear();
  testing::TLogCapture log;
  try {
    func_.RemoveOne(*rec_, Num(5).get(), Text("x").get(), true);
    FAIL() << "nothing raised";
  } catch (const ETransactError& e) {
    // The message puts the data before the key, "x/5", the reverse of the order Contents() uses.
    EXPECT_EQ(e.GetText(), "элемент списка не найден: value=x/5"_cp);
    EXPECT_EQ(e.GetAttr(), attr_);
    ASSERT_NE(e.GetObject(), nullptr);
    EXPECT_EQ(e.GetObject()->GetText(), object_->GetAddrText());
  }
  // The error text is in code page 1251 but the log is compared in UTF-8, so the address is
  // converted before it is joined to the literals. The line ends with the number of elements in
  // the list, here the single 1/one.
  const std::string line = "omIncomingFuncs: элемент списка не найден: value=x/5 объект: " +
                           platform::Cp1251ToUtf8(object_->GetAddrText()) + "(Персона/32), атрибут:Телефоны/" +
                           std::to_string(attr_->IDA) + ", элементов:1";
  EXPECT_EQ(log.Get(), std::vector<std::string>{line});
  EXPECT_EQ(Contents(), std::vector<std::string>{"1/one"});
  EXPECT_TRUE(gElementWaves.empty());
  // Not strict: nothing happens.
  func_.RemoveOne(*rec_, Num(5).get(), Text("x").get(), false);
  EXPECT_EQ(Contents(), std::vector<std::string>{"1/one"});
}

TEST_F(ListResult, AUniqueKeyViolationNamesTheAttributeAndObject) {
  Add(1, "one");
  gElementWaves.clear();
  try {
    // The pair 1/again is new but key 1 is taken, and that alone is enough for the violation.
    Add(1, "again");
    FAIL() << "nothing raised";
  } catch (const TTR_List_Unique_Violation& e) {
    EXPECT_EQ(e.GetAttr(), attr_);
    ASSERT_NE(e.GetObject(), nullptr);
    EXPECT_EQ(e.GetObject()->GetText(), object_->GetAddrText());
    EXPECT_EQ(e.GetKey()->GetText(), "1");
  }
  EXPECT_EQ(Contents(), std::vector<std::string>{"1/one"});
  // The refused insertion must not reach the element wave, otherwise others would be told of an
  // element that was never added.
  EXPECT_TRUE(gElementWaves.empty());
}

TEST_F(ListResult, SourcesAddAndRemoveEveryElementOnce) {
  auto source = TInnerListVal::Create();
  source->Type = t_.Decl->Types().GetStringType();
  source->KeyType = t_.Decl->Types().GetNumberType();
  source->Insert(Num(1).get(), *Text("one"));
  source->Insert(Num(2).get(), *Text("two"));
  Add(2, "two");
  // A list source brings its own keys, so none is passed. Of 1/one and 2/two only the first is
  // new.
  func_.AddAllOf(*rec_, source.get(), nullptr, true);  // the present pair is skipped
  EXPECT_EQ(Contents(), (std::vector<std::string>{"1/one", "2/two"}));
  TAtomVal single(Text("three"), t_.Decl->Types().GetStringType());
  func_.AddAllOf(*rec_, &single, Num(3).get(), false);  // an atomic source with the given key
  EXPECT_TRUE(func_.Locate(*rec_, 0, Num(3).get(), Text("three").get()));
  // Takes out 1/one and 2/two, the pairs of the source, and leaves 3/three, which came from the
  // atomic value.
  func_.RemoveAllOf(*rec_, source.get(), nullptr, true);
  EXPECT_EQ(Contents(), std::vector<std::string>{"3/three"});
}

TEST_F(ListResult, WithoutTheElementWaveTheListIsLeftAsItWas) {
  Add(1, "one");
  // Hides the fixture's wave until the end of the test. The element above had to be added before
  // this, while a wave was still connected.
  TScopedListElementWave none(nullptr);
  EXPECT_EQ(MessageOf([&] { Add(2, "two"); }), "Волна элемента списка не подключена"_cp);
  // Clearing needs the wave just as adding does. It raises before the first element is removed, so
  // 1/one is still there below.
  EXPECT_EQ(MessageOf([&] { func_.ClearList(*rec_); }), "Волна элемента списка не подключена"_cp);
  EXPECT_EQ(Contents(), std::vector<std::string>{"1/one"});
}

}  // namespace
}  // namespace kx
