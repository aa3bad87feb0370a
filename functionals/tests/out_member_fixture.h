#pragma once
// What the tests of the outgoing members share: the registry with this library's members bound, the
// view declaration, members made by number, compute requests and write-back records over views the
// test owns, and readers of the results.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "engine/engine_library.h"
#include "engine/outgoing_funcs.h"
#include "engine/struct_val.h"
#include "engine/tests/view_declaration.h"
#include "engine/tests/view_session.h"
#include "engine/value_engine.h"
#include "foundation/startup.h"
#include "functionals/functionals_library.h"
#include "objmodel/func_manager.h"
#include "objmodel/out_func_records.h"
#include "values/date_atoms.h"
#include "values/path_atoms.h"

namespace kx::testing {

// A write back's record over a modifier the test owns.
class TMemberReverseExec : public TOutReverseExec {
 public:
  explicit TMemberReverseExec(TModifier* modifier) : modifier_(modifier) {}
  TModifier* GetModifier() override { return modifier_; }
  bool GetAttrReverseFlag() override { return false; }

 private:
  TModifier* modifier_;
};

// One row of a golden declaration table; fields not named are expected 0 or empty.
struct TGoldenMemberDecl {
  int32_t Number;
  const char* ClassName;
  const char* Parent;
  std::string_view Caption, Description, ShortName;
  uint8_t SourceType, KindMask, UsageFlags;
  uint8_t SkipsOldValue = 0, ElementLink = 0, AcceptsReverse = 0, IteratesInMemory = 0;
  uint8_t NearParamMode = 0;
  std::string_view NearCaption = {};
  uint8_t NearParam2Mode = 0;
  std::string_view Near2Caption = {};
  uint8_t FarParamMode = 0;
  std::string_view FarCaption = {};
  uint8_t ReadThroughOnReverse = 0;
};

// Members made by number, requests, parameter views and readers of results.
struct TOutMemberTools {
  static std::unique_ptr<TOutgoingFunc> Make(int32_t number) {
    std::unique_ptr<TFuncEx> func = TFuncManager::Instance().CreateFunc(kFuncKindOutgoing, number);
    auto* out = dynamic_cast<TOutgoingFunc*>(func.release());
    EXPECT_NE(out, nullptr);
    return std::unique_ptr<TOutgoingFunc>(out);
  }
  static TFuncPnt Point(TType* type, int32_t ida, int32_t element = 0) {
    return TFuncPnt(type, type->GetAttr(ida), 0, element);
  }
  static TOutComputeRec Request(TFuncPnt& point, TCustomVal* stored, TStructVal* object = nullptr) {
    TOutComputeRec request;
    request.Point = &point;
    request.Object = object;
    request.StoredValue = stored;
    return request;
  }
  static std::unique_ptr<TAtomVal> View(std::unique_ptr<TAtomValue> atom) {
    return std::make_unique<TAtomVal>(std::move(atom), nullptr);
  }
  static std::unique_ptr<TAtomVal> Number(long double value) { return View(TAtomFloat::CreateValue(value)); }
  static std::unique_ptr<TAtomVal> Logic(bool value) { return View(TAtomLogic::CreateValue(value)); }
  static std::unique_ptr<TAtomVal> Text(std::string_view value) { return View(TAtomString::CreateValue(value)); }
  static std::unique_ptr<TAtomVal> Date(int year, int month, int day) {
    return View(TAtomDate::CreateFromPacked(MakeDate(year, month, day)));
  }
  static std::unique_ptr<TAtomVal> EmptyAtomOf(std::unique_ptr<TAtomValue> atom) {
    atom->SetData(nullptr, 0);
    return View(std::move(atom));
  }

  // The view a result's Value holds (none for no result or no view).
  static TCustomVal* ValueOf(const TOutResult* result) {
    return result && result->Value ? result->Value->GetVal() : nullptr;
  }
  static const TAtomValue* AtomOf(const TOutResult* result) {
    return TAtomVal::GetValue(dynamic_cast<const TAtomVal*>(ValueOf(result)));
  }
  // "none" for no result, "-" for no view, else the text of the held view.
  static std::string Describe(const TOutResult* result) {
    if (!result) return "none";
    TCustomVal* value = ValueOf(result);
    if (!value) return "-";
    return value->GetText();
  }

  // Every row's class, parent, registry binding and declaration fields.
  static void ExpectGoldenDecls(const std::initializer_list<TGoldenMemberDecl>& golden) {
    for (const TGoldenMemberDecl& g : golden) {
      SCOPED_TRACE(g.ClassName);
      std::unique_ptr<TOutgoingFunc> func = Make(g.Number);
      ASSERT_NE(func, nullptr);
      EXPECT_EQ(func->ClassName(), g.ClassName);
      EXPECT_EQ(std::string(func->ClassType().Parent()->Name()), g.Parent);
      const auto& decl =
          dynamic_cast<const TOutFuncDecl&>(TFuncManager::Instance().GetOutFuncDecls().GetDecl(g.Number));
      EXPECT_EQ(func->Decl, &decl);
      EXPECT_EQ(decl.FuncClass, &func->ClassType());
      EXPECT_EQ(decl.Caption, g.Caption);
      EXPECT_EQ(decl.Description, g.Description);
      EXPECT_EQ(decl.ShortName, g.ShortName);
      EXPECT_EQ(decl.Icon, "");
      EXPECT_EQ(decl.SourceType, g.SourceType);
      EXPECT_EQ(decl.KindMask, g.KindMask);
      EXPECT_EQ(func->GetUsageFlags(), g.UsageFlags);
      EXPECT_EQ(decl.SkipsOldValue, g.SkipsOldValue);
      EXPECT_EQ(decl.ElementLink, g.ElementLink);
      EXPECT_EQ(decl.AcceptsReverse, g.AcceptsReverse);
      EXPECT_EQ(decl.IteratesInMemory, g.IteratesInMemory);
      EXPECT_EQ(decl.ListTransport, 0);
      EXPECT_EQ(decl.ReadThroughOnReverse, g.ReadThroughOnReverse);
      EXPECT_EQ(decl.NearParamMode, g.NearParamMode);
      EXPECT_EQ(decl.NearParamCaption, g.NearCaption);
      EXPECT_EQ(decl.NearParam2Mode, g.NearParam2Mode);
      EXPECT_EQ(decl.NearParam2Caption, g.Near2Caption);
      EXPECT_EQ(decl.FarParamMode, g.FarParamMode);
      EXPECT_EQ(decl.FarParamCaption, g.FarCaption);
    }
  }
};

class OutMemberFixture : public ::testing::Test, public TOutMemberTools {
 protected:
  void SetUp() override {
    RegisterEngineLibrary(startup);
    TFuncManager::Instance().RegisterStandardClasses();
    BindFunctionalsMembers(TFuncManager::Instance());
  }
  void TearDown() override { TFuncManager::Instance().Clear(); }

  TStartup startup;
  TViewDeclaration d;
};

// The same over a started engine with a personal service in a folder of its own, for members that
// read objects and lists kept in list storage; work runs inside Modify or Read.
class OutMemberSessionFixture : public ::testing::Test, public TOutMemberTools {
 protected:
  void SetUp() override {
    TFuncManager::Instance().RegisterStandardClasses();
    BindFunctionalsMembers(TFuncManager::Instance());
  }
  void TearDown() override { TFuncManager::Instance().Clear(); }

  void Modify(const std::function<void()>& work) { session.Modify(work); }
  void Read(const std::function<void()>& work) { session.Read(work); }
  static void Write(TStructValEx& view, int32_t ida, std::unique_ptr<TAtomValue> atom, int32_t element = 0) {
    TAtomVal value(std::move(atom), nullptr);
    view.WriteValue(ida, element, &value);
  }
  // A new object of the type with its type value.
  std::unique_ptr<TStructValEx> NewObject(TType* type, uint32_t ido) {
    std::unique_ptr<TStructValEx> view = TStructValEx::CreateNewObject(type, ido);
    Write(*view, kIdaType, TAtomFloat::CreateValue(type->IDT));
    return view;
  }

  TViewSession session;
  TViewDeclaration& d = session.declaration;
};

}  // namespace kx::testing
