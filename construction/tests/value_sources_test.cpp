// Value sources: the function source laid as one constant socket, re-created rather than edited, the
// alteration's brackets closed whatever Build does, the fit check after building, descriptions, the
// default values of a source functional and the incoming functional a standard source feeds.
#include "construction/value_sources.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "construction/meta_constructor.h"
#include "construction/struct_alteration.h"
#include "construction/tests/constructor_test_support.h"
#include "construction/tests/decl_fixture.h"
#include "construction/tests/error_utf8.h"
#include "construction/tests/test_functionals.h"
#include "objmodel/attrs.h"
#include "objmodel/declaration.h"
#include "objmodel/func_decl.h"
#include "objmodel/meta_obj.h"
#include "objmodel/types.h"
#include "platform/tests/temp_folder.h"

namespace kx::testing {

// An incoming functional with two parameters that takes any single or list value; its link mode is the
// test's to set (1: only a source read through a functional may feed it, so a constant does not fit).
class TInFunc_SourceProbe : public TIncomingFunc {
  KX_CLASS(TInFunc_SourceProbe, TIncomingFunc)
 public:
  // Parameters are numbered from 1 in the order they are added, so "first" is the one ParamNo 1
  // reaches below. The cast is to a reference, so a declaration that is not a TInFuncDecl throws
  // std::bad_cast instead of being skipped.
  void FillDecl(TFuncDecl& decl) const override {
    TIncomingFunc::FillDecl(decl);
    auto& in = dynamic_cast<TInFuncDecl&>(decl);
    in.Params.AddParam("first", "", false, false);
    in.Params.AddParam("second", "", false, false);
  }
  TType* GetParamType(int32_t, const TFuncPnt&) const override { return nullptr; }
  uint8_t GetParamKindMask(int32_t, const TFuncPnt&) const override { return 128 | 32 | 16 | 8 | 4; }
  uint8_t GetParamLinkMode(int32_t) const override { return LinkMode; }
  // Static, so a test can change the mode of the probe already attached to Док.Поле without
  // reaching that object. The fixture's constructor puts it back to 0, so a test that sets 1 need
  // not restore it.
  static inline uint8_t LinkMode = 0;
};

class TSourceFunc_TestDuo : public TTestParamFunc<TSourceFunc, 2> {
  KX_CLASS(TSourceFunc_TestDuo, TSourceFunc)
};

// A function source whose Build lays its socket and then fails.
class TFailingFuncSource : public TFuncSource {
  KX_CLASS(TFailingFuncSource, TFuncSource)
 public:
  using TFuncSource::TFuncSource;
  // The base Build runs first so that a socket already exists when the error is thrown; this lets
  // the test see both the extra socket and its removal by the roll back.
  void Build() override {
    TFuncSource::Build();
    RaiseKxError("сбой построения"_cp);
  }
};

// A source that may not be re-created.
class TFixedFuncSource : public TFuncSource {
  KX_CLASS(TFixedFuncSource, TFuncSource)
 public:
  using TFuncSource::TFuncSource;
  bool CanRecreate() override { return false; }
};

namespace {

// The message constants hold code-page text while the errors are compared as UTF-8, so an expected
// message is converted before it is compared or joined to a literal.
std::string SourceText(std::string_view cp) { return ToUtf8(cp); }

// These indices follow the order in which the fixture registers its source classes, the constant
// one first and the duo second. Reordering those calls would swap them.
constexpr int32_t kConstSource = 1;
constexpr int32_t kDuoSource = 2;

// Eight user types before Док, so that Док is type 40; Док.Поле (5) has the probe as its calculation.
constexpr const char* kFuncSourceModel =
    "type Т32 : 31 cid=5\n" "type Т33 : 31\n" "type Т34 : 31\n" "type Т35 : 31\n"
    "type Т36 : 31\n" "type Т37 : 31\n" "type Т38 : 31\n" "type Т39 : 31\n"
    "type Док : 31\n"
    "  attr Поле : строка\n"
    "  attr Без : строка\n";

class ValueSources : public ::testing::Test {
 protected:
  ValueSources() {
    TFuncManager& m = TFuncManager::Instance();
    // The manager is one instance for the whole program, so classes left by another test would
    // shift the indices given to CreateFunc and SetSourceFunc here.
    m.Clear();
    m.RegisterClass(kFuncKindIncoming, TInFunc_SourceProbe::StaticClass());
    m.RegisterClass(kFuncKindOutgoing, TOutFunc_TestPlain::StaticClass());
    m.RegisterClass(kFuncKindSource, TSourceFunc_TestConst::StaticClass());
    m.RegisterClass(kFuncKindSource, TSourceFunc_TestDuo::StaticClass());
    TInFunc_SourceProbe::LinkMode = 0;
    fixture = std::make_unique<TDeclFixture>(kFuncSourceModel);
    // Index 1 of the incoming kind is the probe, the sole class registered there. release() gives
    // up the pointer, so the functional now belongs to the attribute.
    fixture->Attr("Док.Поле")->SetCalcFunc(m.CreateFunc(kFuncKindIncoming, 1).release());
    constructor = std::make_unique<TMetaConstructor>(TMetaConstructorParams::CreateDefault());
    constructor->SetMetaRef(TMetaObjectRef::CreateWithDeclaration(&fixture->Decl(), false, true));
    constructor->Alteration().InitCIDCounter();
  }
  ~ValueSources() override {
    // The constructor works on the fixture's declaration, so it goes first; the fixture is
    // destroyed after this body, together with the other members.
    constructor.reset();
    TFuncManager::Instance().Clear();
  }

  // Lookups in the constructor's current declaration (a roll back replaces it).
  TType& Doc() const { return *constructor->GetDeclaration()->GetType(40); }
  // Док's own attributes begin at 5: 5 is Поле, which has the probe, and 6 is Без, which has no
  // functional.
  TAttr& Field(int32_t ida = 5) const { return *Doc().GetAttr(ida); }

  // A new function source of the constant functional on element 0 of Док's attribute, feeding the
  // calculation's first parameter.
  template <class T = TFuncSource>
  std::unique_ptr<T> NewSource(int32_t ida = 5) {
    auto source = TCustomSource::CreateNew<T>(constructor.get());
    source->SetTargetAddr(std::make_unique<TElemAddr>(40, ida, 0));
    // Kind 2 is the calculation; the last test uses 1 for the initial functional, which Док.Поле
    // does not have.
    source->FuncKind = 2;
    source->ParamNo = 1;
    // Fills in the functional's default parameters, so a test that wants its own value sets it
    // after NewSource returns.
    source->SetSourceFunc(kConstSource);
    return source;
  }

  TempFolder tmp;
  TConstructionUnits units;
  std::unique_ptr<TDeclFixture> fixture;
  std::unique_ptr<TMetaConstructor> constructor;
};

TEST_F(ValueSources, AFunctionSourceIsOneConstantSocketAndLoadsBack) {
  auto source = NewSource();
  source->FuncProps->SetParam(1, TAtomString::CreateValue("sto"));
  constructor->Alter([&] { source->Apply(); });
  EXPECT_FALSE(source->IsNew);
  ASSERT_NE(source->SocketAddr, nullptr);
  const TSocket* socket = source->GetSocket();
  ASSERT_NE(socket, nullptr);
  EXPECT_EQ(socket->Kind, skConstant);
  EXPECT_EQ(socket->Vector, svIn);
  EXPECT_EQ(socket->FuncKind, 2);
  EXPECT_EQ(socket->FuncParam, 1);
  EXPECT_EQ(ParamText(socket->GetSourceFunc(), 1), "sto");
  EXPECT_NE(source->GetConglomerate(), 0);

  // The bound source gets nothing but a copy of the socket's address, so target, parameter and
  // functional must all be recovered from the laid socket.
  auto bound = TCustomSource::Create<TFuncSource>(constructor.get(), true, TSocketAddr::CopySocketAddr(*source->SocketAddr));
  EXPECT_EQ(bound->TargetAddr->IDT, 40);
  EXPECT_EQ(bound->TargetAddr->IDA, 5);
  EXPECT_EQ(bound->FuncKind, 2);
  EXPECT_EQ(bound->ParamNo, 1);
  EXPECT_FALSE(bound->WholeArray);
  EXPECT_EQ(bound->FuncProps->FuncIndex, kConstSource);
  EXPECT_EQ(bound->FuncProps->GetParam(1)->GetText(), "sto");
  EXPECT_EQ(bound->GetInFunc(), Field().GetInFunc(2));
  EXPECT_EQ(bound->GetParam()->Name, "first");
}

TEST_F(ValueSources, ApplyingABoundSourceDeletesItsConglomerateAndLaysANewSocket) {
  auto source = NewSource();
  constructor->Alter([&] { source->Apply(); });
  const int32_t oldIDS = source->SocketAddr->IDS;
  const int32_t oldCID = source->GetConglomerate();
  // The replaced socket is marked Deleted rather than freed at once, so this pointer is read again
  // after the second alteration.
  TSocket* old = source->GetSocket();

  auto bound = TCustomSource::Create<TFuncSource>(constructor.get(), true, TSocketAddr::CopySocketAddr(*source->SocketAddr));
  bound->FuncProps->SetParam(1, TAtomString::CreateValue("other"));
  constructor->Alter([&] { bound->Apply(); });
  EXPECT_TRUE(old->Deleted);
  EXPECT_NE(bound->SocketAddr->IDS, oldIDS);
  EXPECT_NE(bound->GetConglomerate(), oldCID);
  EXPECT_EQ(ParamText(bound->GetSocket()->GetSourceFunc(), 1), "other");
  EXPECT_EQ(bound->GetSocket()->Elem, 0);

  // A class that may not be re-created refuses with its description.
  auto fixed = TCustomSource::Create<TFixedFuncSource>(constructor.get(), true, TSocketAddr::CopySocketAddr(*bound->SocketAddr));
  // An explicit session instead of Alter lets ErrorOf catch the error inside it, before the roll
  // back. The expected text has no "isNew", since this source is bound to a laid socket.
  constructor->BeginAlteration();
  EXPECT_EQ(ErrorOf([&] { fixed->Apply(); }),
            SourceText(kSourceCannotRecreate) + "TFixedFuncSource Цель: Док(40).Поле(5)");
  constructor->EndAlteration(false);
}

TEST_F(ValueSources, DescribeGivesTheClassTheNewMarkAndTheTarget) {
  auto source = NewSource();
  std::string text;
  source->Describe(text);
  EXPECT_EQ(ToUtf8(text), "TFuncSource isNew Цель: Док(40).Поле(5)");
}

TEST_F(ValueSources, ChoosingASourceFunctionalLeavesExactlyItsDefaults) {
  TFuncSource source(constructor.get());
  // Three values are set before choosing a functional with two parameters, so the test catches
  // both an old value surviving in 1 or 2 and a third left behind.
  for (int32_t n = 1; n <= 3; ++n) source.FuncProps->SetParam(n, TAtomString::CreateValue("old"));
  source.SetSourceFunc(kDuoSource);
  EXPECT_EQ(source.FuncProps->FuncIndex, kDuoSource);
  ASSERT_EQ(source.FuncProps->GetParamCount(), 2);
  EXPECT_EQ(source.FuncProps->GetParam(1)->GetText(), "d1");
  EXPECT_EQ(source.FuncProps->GetParam(2)->GetText(), "d2");
  source.SetSourceFunc(0);
  EXPECT_EQ(source.FuncProps->GetParamCount(), 0);
  EXPECT_NE(ErrorOf([&] { source.SetSourceFunc(9); }), "(no error)");
  EXPECT_EQ(source.FuncProps->FuncIndex, 0);  // a refused index changes nothing
}

TEST_F(ValueSources, AFailedBuildClosesTheBracketsAndTheRollBackRemovesItsSocket) {
  const int32_t socketsBefore = Field().Sockets().GetCount();
  auto failing = NewSource<TFailingFuncSource>();
  TMetaStructAlteration& alteration = constructor->Alteration();
  constructor->BeginAlteration();
  EXPECT_EQ(ErrorOf([&] { failing->Apply(); }), "сбой построения");
  // The depths must be back at 0 although Build threw, and while the surrounding session is still
  // open.
  EXPECT_EQ(alteration.ActivityLockDeep, 0);
  EXPECT_EQ(alteration.NewSocketDeep, 0);
  EXPECT_EQ(alteration.ConglomerateLockDeep, 0);
  EXPECT_TRUE(alteration.NewSockets.empty());
  EXPECT_EQ(Field().Sockets().GetCount(), socketsBefore + 1);  // laid before the failure
  EXPECT_TRUE(failing->IsNew);
  constructor->EndAlteration(false);
  // Field() looks the attribute up again, which is needed because the roll back replaced the
  // declaration.
  EXPECT_EQ(Field().Sockets().GetCount(), socketsBefore);
}

TEST_F(ValueSources, ASourceThatDoesNotFitItsParameterIsRefusedAfterBuilding) {
  TInFunc_SourceProbe::LinkMode = 1;
  // The two sources fail for different reasons: the first meets a probe in link mode 1, which does
  // not take a constant, and the second targets attribute 6, which has no functional to feed.
  auto unfit = NewSource();
  auto noFunctional = NewSource(6);
  for (TFuncSource* source : {unfit.get(), noFunctional.get()}) {
    constructor->BeginAlteration();
    EXPECT_EQ(ErrorOf([&] { source->Apply(); }), SourceText(kIncompatibleSource));
    EXPECT_EQ(constructor->Alteration().ActivityLockDeep, 0);
    constructor->EndAlteration(false);
  }
  EXPECT_EQ(Field().Sockets().GetCount(), 0);
}

TEST_F(ValueSources, AStandardSourceFeedsOnlyAnIncomingFunctional) {
  // Kind 2 now holds a functional of the wrong direction, which is an error naming its class. A
  // kind with no functional, as below, is not an error and gives null.
  Field().SetCalcFunc(TFuncManager::Instance().CreateFunc(kFuncKindOutgoing, 1).release());
  auto source = NewSource();
  EXPECT_EQ(ErrorOf([&] { source->GetInFunc(); }), SourceText(kNotIncomingFunc) + "TOutFunc_TestPlain");
  source->FuncKind = 1;  // no initial functional
  EXPECT_EQ(source->GetInFunc(), nullptr);
  EXPECT_EQ(source->GetParam(), nullptr);
}

}  // namespace
}  // namespace kx::testing
