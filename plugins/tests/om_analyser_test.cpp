// The model analyser: the signs registry, the statistics of a small model as a golden text, the rules
// on user classes and key uniqueness with their fixes, the data statistics and their reset, damaged
// record states, and the dialog over the signs.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "construction/constructor_params.h"
#include "construction/meta_constructor.h"
#include "controls/button.h"
#include "controls/kx_tree.h"
#include "controls/scroll_box.h"
#include "controls/tests/dialog_fixture.h"
#include "engine/data_engine.h"
#include "engine/engine_actions.h"
#include "engine/engine_library.h"
#include "engine/session_context.h"
#include "engine/tests/view_session.h"
#include "engine/transaction_engine.h"
#include "foundation/cells.h"
#include "foundation/errors.h"
#include "foundation/format.h"
#include "foundation/startup.h"
#include "objmodel/attrs.h"
#include "objmodel/declaration.h"
#include "objmodel/func_manager.h"
#include "objmodel/meta_obj.h"
#include "objmodel/tests/test_declaration.h"
#include "objmodel/types.h"
#include "platform/codepage.h"
#include "plugins/om_analyser.h"
#include "plugins/om_analyze_dialog.h"
#include "plugins/tests/om_analyser_world.h"
#include "scenario/transport.h"  // completes the application's connection type
#include "functionals/functionals_library.h"

namespace kx {

// Functionals of known captions for the statistics' lists; one caption holds "%".
class TInFunc_OMTestEqual : public TIncomingFunc {
  KX_CLASS(TInFunc_OMTestEqual, TIncomingFunc)
 public:
  // The caption is set after the base call, so nothing that the base fills in can replace it.
  void FillDecl(TFuncDecl& decl) const override {
    TIncomingFunc::FillDecl(decl);
    decl.Caption = "Равно"_cp;
  }
};
class TInFunc_OMTestShare : public TIncomingFunc {
  KX_CLASS(TInFunc_OMTestShare, TIncomingFunc)
 public:
  void FillDecl(TFuncDecl& decl) const override {
    TIncomingFunc::FillDecl(decl);
    // Both "%" and "%s" have to reach the statistics unchanged: the golden text expects the line
    // "- 2 Доля 100% от %s", which would come out differently if the caption were used as a
    // format.
    decl.Caption = "Доля 100% от %s"_cp;
  }
};
class TOutFunc_OMTestPlain : public TOutgoingFunc {
  KX_CLASS(TOutFunc_OMTestPlain, TOutgoingFunc)
 public:
  void FillDecl(TFuncDecl& decl) const override {
    TOutgoingFunc::FillDecl(decl);
    decl.Caption = "Прямо"_cp;
  }
};
class TSourceFunc_OMTestConst : public TSourceFunc {
  KX_CLASS(TSourceFunc_OMTestConst, TSourceFunc)
 public:
  void FillDecl(TFuncDecl& decl) const override {
    TSourceFunc::FillDecl(decl);
    decl.Caption = "Константа"_cp;
  }
};

namespace {

using testing::TTestDeclaration;

using testing::TAnalysedModel;

// The standard functionals with their members.
void RegisterStandardFunctionals() {
  // Clearing comes first, so the four test functionals from SetUp do not stay beside the standard
  // ones. Tests that create functionals by class name call this before they build their model.
  TFuncManager& registry = TFuncManager::Instance();
  registry.Clear();
  registry.RegisterStandardClasses();
  BindFunctionalsMembers(registry);
}

// Gives each test a started analyser unit and a registry of exactly four functionals: two
// incoming, one outgoing and one source. The registry is a shared instance, so it is cleared
// before and after a test. The order of registration matches the numbers in the golden text:
// "Равно" is 1 and "Доля 100% от %s" is 2.
class OMAnalyser : public testing::DialogFixture {
 protected:
  void SetUp() override {
    DialogFixture::SetUp();
    TFuncManager& registry = TFuncManager::Instance();
    registry.Clear();
    registry.RegisterClass(kFuncKindIncoming, TInFunc_OMTestEqual::StaticClass());
    registry.RegisterClass(kFuncKindIncoming, TInFunc_OMTestShare::StaticClass());
    registry.RegisterClass(kFuncKindOutgoing, TOutFunc_OMTestPlain::StaticClass());
    registry.RegisterClass(kFuncKindSource, TSourceFunc_OMTestConst::StaticClass());
    StartOMAnalyserUnit();
  }
  // Undoes SetUp in reverse: the analyser unit ends while the functionals are still registered,
  // and the dialog fixture goes last.
  void TearDown() override {
    EndOMAnalyserUnit();
    TFuncManager::Instance().Clear();
    DialogFixture::TearDown();
  }

  // The signs of one run as "caption | text" lines.
  static std::vector<std::string> Findings(TOmAnalyser& analyser) {
    std::vector<std::string> lines;
    // Signs are numbered from 1, so the loop includes GetCount() itself.
    for (int32_t i = 1; i <= analyser.Signs().GetCount(); ++i) {
      const TOMSign& sign = analyser.Signs().GetItem(i);
      // The line is joined in code page 1251 and converted as a whole, so the tests can compare it
      // with ordinary UTF-8 literals.
      lines.push_back(platform::Cp1251ToUtf8(sign.GetCaption() + " | " + sign.GetText()));
    }
    return lines;
  }
  // Answers the first sign of class T in the analyser's order, or null when there is none. The
  // sign stays in the analyser's own list, so a test that runs the analysis again also looks the
  // sign up again.
  template <class T>
  static T* FindSign(TOmAnalyser& analyser) {
    for (int32_t i = 1; i <= analyser.Signs().GetCount(); ++i)
      if (auto* sign = dynamic_cast<T*>(&analyser.Signs().GetItem(i))) return sign;
    return nullptr;
  }
};

TEST_F(OMAnalyser, TheRegistryListsTheSevenSignClassesInTheirGroupOrder) {
  TOMSignRegList& registry = *OMSignRegistry();
  std::vector<std::string> names;
  for (int32_t i = 1; i <= registry.GetCount(); ++i) names.push_back(registry.GetItem(i).Class->Name());
  EXPECT_EQ(names, (std::vector<std::string>{"TOMSignStatistics", "TOMSignUnusedClass",
                                             "TOMSignEqualWithLogicBlockInClass", "TOMSign_HierListUniqueDifference",
                                             "TOMSignDataInfo", "TOMSignDObjCreated", "TOMSignAttrModify"}));
  // The seven classes have the numbers 1 to 7, so 8 is the first number past the end.
  EXPECT_THROW(registry.GetItem(8), EKxException);
}

// The test declaration: 34 type slots (31 standard, "Персона", "Сотрудник" with a redefined, a hole and a
// deleted attribute, the deleted "Удаленный"); one icon of 2048 bytes in all.
TEST_F(OMAnalyser, TheStatisticsOfASmallModelReadAsTheGoldenText) {
  TTestDeclaration td;
  td.Decl->MetaUID = "{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}";
  // All icons are taken away first, so that the one set on "Персона" below is the only one in the
  // total.
  for (int32_t idt = 1; idt <= td.Decl->Types().GetCount(); ++idt) td.Decl->GetType(idt)->SetIcon(nullptr);
  // The 2044 bytes of content and 4 bytes of cell header make 2048 bytes; divided by 1024 that is
  // the "2,00 Кб" of the golden text.
  td.Person->SetIcon(CreateCell(CELL_STR, nullptr, 2044));
  // Building the model publishes its constructor and engine to the analyser, so it must come
  // before Run(). Being declared after td, it is also destroyed before the declaration it refers
  // to.
  TAnalysedModel model(*td.Decl);
  TOmAnalyser analyser;
  analyser.Run();
  auto* statistics = FindSign<TOMSignStatistics>(analyser);
  ASSERT_NE(statistics, nullptr);
  // The statistics come first among the signs, just as their class is first in the registry.
  EXPECT_EQ(&analyser.Signs().GetItem(1), statistics);
  EXPECT_EQ(statistics->GetKind(), "info");
  EXPECT_EQ(statistics->GetInfo(), statistics->GetDescription());
  EXPECT_EQ(statistics->Actions().GetCount(), 0);
  // The attribute totals are sums over the types: 3 + 1 + 2 + 2 = 8 base ones and 3 + 3 + 4 + 5 +
  // 4 = 19 inherited ones. The text is compared as a whole, so the CR LF pairs, the doubled blank
  // lines and the missing line break at the end count as well.
  const std::string golden =
      "GUID = {0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}\r\n"
      "\r\n"
      "ТИПЫ\r\n"
      "- всего: 34\r\n"
      "- удал.: 1\r\n"
      "- икон : 2,00 Кб\r\n"
      "\r\n"
      "АТРИБУТЫ\r\n"
      "- базовые: 8\r\n"   // Класс 1-3, Стандартный класс 4, Персона 5-6, Сотрудник 7 and 9
      "- баз+дин: 0\r\n"
      "- переопр: 1\r\n"   // Сотрудник 6
      "- унаслед: 19\r\n"  // Суперкласс 3, Стандартный класс 3, Персона 4, Сотрудник 5, Удаленный 4
      "- дырки..: 1\r\n"
      "- удален.: 1\r\n"
      "\r\n"
      "СОЕДИНИТЕЛИ\r\n"
      "- базовые: 5\r\n"   // Персона's own five
      "- унаслед: 5\r\n"   // seen again through Сотрудник's inherited and redefined records
      "- дырки..: 0\r\n"
      "- удален.: 0\r\n"
      "\r\n"
      "ФОРМЫ\r\n"
      "- базовые: 0\r\n"
      "- переопр: 0\r\n"
      "- унаслед: 0\r\n"
      "- дырки..: 0\r\n"
      "- удален.: 0\r\n"
      "\r\n"
      "\r\n"
      "ВХОДЯЩИЕ ФУНКЦИОНАЛЫ: \r\n"
      "- 1 Равно\r\n"
      "- 2 Доля 100% от %s\r\n"
      "\r\n"
      "\r\n"
      "ИСХОДЯЩИЕ ФУНКЦИОНАЛЫ: \r\n"
      "- 1 Прямо\r\n"
      "\r\n"
      "\r\n"
      "ФУНКЦИОНАЛЫ \"внешний источник\": \r\n"
      "- 1 Константа";
  EXPECT_EQ(platform::Cp1251ToUtf8(statistics->GetDescription()), golden);
}

// Each table's unknown state raises its own out-of-range error and adds no sign.
TEST_F(OMAnalyser, ARecordStateOutsideTheTablesRaisesTheOutOfRangeErrorNamingTheTable) {
  // One damaged table: the name that must end the error message, and the change that puts an
  // unknown state into a fresh declaration.
  struct Case {
    const char* table;
    std::function<void(TTestDeclaration&)> damage;
  } cases[] = {
      {"AType.Attrs.State[IDA]", [](TTestDeclaration& td) { td.Employee->Attrs().SetState(8, 7); }},
      {"Attr.Sockets.State[IDS]", [](TTestDeclaration& td) { td.Person->GetAttr(5)->Sockets().SetState(2, 9); }},
      {"AType.Resources.State[IDF]",
       [](TTestDeclaration& td) {
         // The test declaration has no form records (the golden text counts zero of each kind), so
         // this case adds a record with the bad state instead of changing one.
         TResourceRec record;
         record.State = 5;
         td.Person->Resources().Add(record);
       }},
  };
  for (const Case& c : cases) {
    // Every case starts from a new declaration; otherwise the damage of an earlier case could
    // raise its error in place of the one expected here.
    TTestDeclaration td;
    c.damage(td);
    TAnalysedModel model(*td.Decl);
    TOmAnalyser analyser;
    try {
      analyser.Run();
      // Reached only when Run() did not throw. It records the failure without leaving the test, so
      // the remaining tables are still tried.
      ADD_FAILURE() << "no error for " << c.table;
    } catch (const EKxException& e) {
      EXPECT_EQ(std::string(e.what()), std::string(kCaseOutOfRangePrefix) + c.table);
    }
    EXPECT_EQ(analyser.Signs().GetCount(), 0) << c.table;
  }
}

TEST_F(OMAnalyser, AModelWithoutUserTypesGivesOnlyTheTwoStatisticsGroups) {
  TDeclaration declaration;
  testing::AddStandardTestTypes(declaration);
  TAnalysedModel model(declaration);
  TOmAnalyser analyser;
  analyser.Run();
  // The two statistics signs appear even without a user class, while the other five sign classes
  // add nothing. Their text equals their caption, hence the same words on both sides of the bar.
  EXPECT_EQ(Findings(analyser), (std::vector<std::string>{"Статистика метаданных | Статистика метаданных",
                                                          "Статистика данных | Статистика данных"}));
}

// "Персона" and "Сотрудник" refer to no other class (the super-object reference points to the superclass);
// "Склад" has a reference to "Персона" and is used, though nothing refers to it; "Удаленный" is deleted.
TEST_F(OMAnalyser, AClassReferringOnlyToTheSuperclassIsUnused) {
  TTestDeclaration td;
  TDeclaration& d = *td.Decl;
  TType* store = testing::AddTestType(d, "Склад"_cp, tkClass, d.Types().GetStandardClassRoot());
  // The inherited attributes are put in place first; "Хозяин" is then added to them as the class's
  // own attribute. It is this reference to "Персона" that keeps "Склад" out of the findings.
  testing::InheritAttrs(*store, *d.Types().GetStandardClassRoot());
  testing::AddTestAttr(*store, "Хозяин"_cp, td.Person);
  TAnalysedModel model(d);
  TOmAnalyser analyser;
  analyser.Run();
  std::vector<std::string> unused;
  // rfind with position 0 can match only at the start of the line, so this picks the lines by
  // their caption.
  for (const std::string& line : Findings(analyser))
    if (line.rfind("Неиспользуемый класс", 0) == 0) unused.push_back(line);
  EXPECT_EQ(unused, (std::vector<std::string>{"Неиспользуемый класс | Персона", "Неиспользуемый класс | Сотрудник"}));
  auto* sign = FindSign<TOMSignUnusedClass>(analyser);
  ASSERT_NE(sign, nullptr);
  EXPECT_EQ(sign->GetKind(), "hint");
  // FindSign answers the first match, and "Персона" comes before "Сотрудник" in the list above.
  EXPECT_EQ(sign->GetAddr()->IDT, td.Person->IDT);
  EXPECT_EQ(sign->GetDescription(), std::string("Класс, не имеющий отношений с другими классами"_cp) + "\r\n\r\n\r\n\r\n");
  EXPECT_THROW(sign->AttrAddr(), std::exception);  // a type address is no attribute address
}

// "Сотрудник" redefines "Возраст" (IDA 6) of "Персона": a KeyUnique set on either side only is found, and
// the fix makes the descendant equal to the ancestor.
TEST_F(OMAnalyser, AKeyUniqueDifferingEitherWayIsFoundAndTheFixTakesTheAncestors) {
  // The two passes cover both directions of the difference: unique in the ancestor only, then
  // unique in the descendant only.
  for (const bool ancestorUnique : {true, false}) {
    TTestDeclaration td;
    // Both sides are set explicitly to opposite values, so neither pass depends on what the test
    // declaration has by default.
    td.Person->GetAttr(6)->SetOption(kOptKeyUnique, ancestorUnique);
    td.Employee->GetAttr(6)->SetOption(kOptKeyUnique, !ancestorUnique);
    TAnalysedModel model(*td.Decl);
    TOmAnalyser analyser;
    analyser.Run();
    auto* sign = FindSign<TOMSign_HierListUniqueDifference>(analyser);
    ASSERT_NE(sign, nullptr) << ancestorUnique;
    EXPECT_EQ(sign->GetKind(), "hint");
    // The finding points at the descendant, which is the side that the fix changes; the ancestor's
    // attribute has the same IDA.
    EXPECT_EQ(sign->AttrAddr().IDT, td.Employee->IDT);
    EXPECT_EQ(sign->AttrAddr().IDA, 6);
    EXPECT_EQ(sign->GetText(), std::string("Сотрудник."_cp) + td.Employee->GetAttr(6)->GetCaption());
    ASSERT_EQ(sign->Actions().GetCount(), 1);
    EXPECT_EQ(sign->Actions().GetItem(1).Id, 1);
    EXPECT_EQ(sign->Actions().GetItem(1).Caption, "Исправить"_cp);
    sign->Execute(2);  // another id does nothing
    EXPECT_EQ(td.Employee->GetAttr(6)->KeyUnique(), !ancestorUnique);
    // In the first pass the ancestor has true and the descendant goes from false to true; in the
    // second it goes from true to false. A fix that merely switched the option on would fail the
    // second pass.
    sign->Execute(1);
    // The result is read from the analyser's current declaration and looked up by IDT, so the
    // check holds whichever declaration object is current after the session.
    TDeclaration& after = TAnalysedModel::Decl();
    EXPECT_EQ(after.GetType(td.Employee->IDT)->GetAttr(6)->KeyUnique(), ancestorUnique) << ancestorUnique;
    EXPECT_FALSE(model.constructor->Alteration().IsSessionOpen());
    // A second run over the corrected model must find nothing. The sign pointer from the first run
    // is not used after this.
    analyser.Run();
    EXPECT_EQ(FindSign<TOMSign_HierListUniqueDifference>(analyser), nullptr);
  }
}

TEST_F(OMAnalyser, AFixWhoseDifferenceHasGoneRaisesTheAlgorithmError) {
  TTestDeclaration td;
  // Only the ancestor is set here; the descendant's attribute is not unique in the test
  // declaration, which already makes the difference.
  td.Person->GetAttr(6)->SetOption(kOptKeyUnique, true);
  TAnalysedModel model(*td.Decl);
  TOmAnalyser analyser;
  analyser.Run();
  auto* sign = FindSign<TOMSign_HierListUniqueDifference>(analyser);
  ASSERT_NE(sign, nullptr);
  // Takes the difference away after the run that found it: both sides are now unique, while the
  // sign still holds its address. The fix therefore has to compare the attributes again and cannot
  // rely on the finding.
  td.Employee->GetAttr(6)->SetOption(kOptKeyUnique, true);
  try {
    sign->Execute(1);
    ADD_FAILURE() << "no error";
  } catch (const EKxException& e) {
    EXPECT_EQ(std::string(e.what()), std::string(kAlgorithmErrorPrefix) + std::string(kOMKeyUniqueNoDifference));
  }
  // The error must not leave an alteration session open behind it.
  EXPECT_FALSE(model.constructor->Alteration().IsSessionOpen());
}

// The plain equality without unset reading straight from the logic locker's end is warned about once,
// with the fix; the fix makes it the plain equality and logs the correction.
TEST_F(OMAnalyser, AnEqualityFromALogicLockerIsAWarningWithItsFix) {
  // Has to come before AddLockerEquality, which creates both of its functionals by name from this
  // registry.
  RegisterStandardFunctionals();
  TTestDeclaration td;
  kx::TSocket* socket = testing::AddLockerEquality(td);
  TAnalysedModel model(*td.Decl);
  TOmAnalyser analyser;
  analyser.Run();
  auto* sign = FindSign<TOMSignEqualWithLogicBlockInClass>(analyser);
  ASSERT_NE(sign, nullptr);
  EXPECT_EQ(sign->GetKind(), "warn");
  // The address leads to the new incoming socket of the employee's attribute 7, where the value is
  // computed, and not to the socket of "Персона" that carries the locker.
  EXPECT_EQ(sign->SocketAddr().IDT, td.Employee->IDT);
  EXPECT_EQ(sign->SocketAddr().IDA, 7);
  EXPECT_EQ(sign->SocketAddr().IDS, socket->IDS);
  EXPECT_EQ(platform::Cp1251ToUtf8(sign->GetText()), "Сотрудник." + platform::Cp1251ToUtf8(td.Employee->GetAttr(7)->GetCaption()));
  EXPECT_EQ(sign->GetDescription(), std::string(kOMLockerEqualDescription) + "\r\n\r\n");
  // The two blanks before "необходимо" are the text's own.
  EXPECT_NE(platform::Cp1251ToUtf8(sign->GetDescription()).find("флажка  необходимо"), std::string::npos);
  ASSERT_EQ(sign->Actions().GetCount(), 1);
  EXPECT_EQ(sign->Actions().GetItem(1).Caption, "Исправить"_cp);
  sign->Execute(1);
  EXPECT_FALSE(model.constructor->Alteration().IsSessionOpen());
  // The function was set as TInFunc_AnySimpleEqualWithoutUnset by AddLockerEquality. It is read
  // from the analyser's current declaration, where the fix must have put the plain equality in its
  // place.
  const TFunctional* calc = TAnalysedModel::Decl().GetType(td.Employee->IDT)->GetAttr(7)->GetInFunc(2);
  ASSERT_NE(calc, nullptr);
  EXPECT_EQ(calc->ClassType().Name(), "TInFunc_AnySimpleEqual");
  analyser.Run();
  EXPECT_EQ(FindSign<TOMSignEqualWithLogicBlockInClass>(analyser), nullptr);
}

// A fix that fails inside its session (its socket is gone) closes the session without applying it: the
// metadata stays, with the version that the session's start had stamped undone.
TEST_F(OMAnalyser, AFailingFixClosesItsSessionWithoutApplying) {
  RegisterStandardFunctionals();
  TTestDeclaration td;
  TAnalysedModel model(*td.Decl);
  // The sign is made by hand, without a run of the analyser, so that it can hold an address which
  // no finding would have. SetAddr takes the address over.
  TOMSignEqualWithLogicBlockInClass sign;
  sign.SetAddr(std::make_unique<TSocketAddr>(td.Person->IDT, 5, 99));  // no socket 99
  // Taken before the fix opens its session, for the comparison with the version left after the
  // failure.
  const int32_t version = td.Decl->MetaVersion;
  try {
    sign.Execute(1);
    ADD_FAILURE() << "no error";
  } catch (const EKxException& e) {
    // Only the start of the message is checked, as rfind with position 0 gives 0 just for a
    // prefix. The whole message is printed on failure.
    EXPECT_EQ(std::string(e.what()).rfind(std::string(kOMSignElementGone), 0), 0u) << e.what();
  }
  EXPECT_FALSE(model.constructor->Alteration().IsSessionOpen());
  // Closing a session without applying it replaces the declaration, so the checks ask the analyser
  // for the current one and do not read the attribute through td. The IDT still identifies the
  // type there.
  TDeclaration& after = TAnalysedModel::Decl();
  EXPECT_EQ(after.GetType(td.Person->IDT)->GetAttr(5)->GetInFunc(2), nullptr);
  EXPECT_EQ(after.MetaVersion, version);
}

// Over the view declaration: documents created and linked, the counters shown, reset, and the re-run
// showing zeros without the per-class and per-attribute findings.
TEST_F(OMAnalyser, ResettingTheStatisticsShowsZerosAndRemovesThePerClassFindings) {
  RegisterStandardFunctionals();
  RegisterTransactionActions(EngineActionClassList());
  testing::TViewSession s;
  // The session's own engine is handed over, so the model starts no second one, and the analyser
  // reads the counters of the engine that does the work below.
  TAnalysedModel model(*s.declaration.Decl, s.engine.get());
  // The counters in the declaration, the engine's statistics and the data engine's counters are
  // three separate resets. All are done before the work, so that whatever opening the view session
  // counted does not add to the numbers checked below.
  TDataEngine::ResetDeclarationCounters(*s.declaration.Decl);
  TType& doc = *s.declaration.Doc;
  TAttr* parent = doc.FindAttrByName("Родитель"_cp);
  ASSERT_NE(parent, nullptr);
  s.engine->ResetStatistics();
  s.engine->DataEngine->ResetCounters();
  s.engine->BeginModify(7);
  // The order matters: 501 is created last and so is the current object when the link is set,
  // which makes 501 refer to 500.
  for (uint32_t ido : {500u, 501u}) {
    TActionCreateNewObject create;
    create.IDT = doc.IDT;
    create.IDO = ido;
    ThreadContext->ExecuteAction(create);
  }
  // The address of object 500 is the value of the link. The action is given a pointer into it and
  // its size, so it has to stay alive until the action has been executed.
  std::unique_ptr<TAtomDataAddr> first = TAtomDataAddr::CreateForObject(500);
  TActionSetAtomValue link;
  link.SetPath(parent->IDA, 0);
  link.SetBytes(TAtomValue::GetDataPtr(first.get()), TAtomValue::GetDataSize(first.get()));
  ThreadContext->ExecuteAction(link);  // on 501, the current object
  // The modification is completed before the analysis, which opens a read session of its own.
  s.engine->EndModify(true);

  TOmAnalyser analyser;
  analyser.Run();
  auto* data = FindSign<TOMSignDataInfo>(analyser);
  ASSERT_NE(data, nullptr);
  // Exactly one, for the single BeginModify above. The next two are lower limits: two creations
  // and one link make 3 actions, and embedded objects can add to the created objects.
  EXPECT_EQ(data->ModifySessions, 1u);
  EXPECT_GE(data->ObjectsCreated, 2u);
  EXPECT_GE(data->ActionsExecuted, 3u);
  const std::vector<std::string> findings = Findings(analyser);
  auto has = [&](const std::string& line) { return std::find(findings.begin(), findings.end(), line) != findings.end(); };
  // Counted by class, the number is exact: embedded objects do not count as "Документ".
  EXPECT_TRUE(has("Создано объектов по классам | Документ: 2"));
  // "Родитель" (the link) among the class-typed attributes modified ("Адрес" got the embedded objects).
  TOMSignAttrModify* modify = nullptr;
  // FindSign would answer the first modified attribute, which could be "Адрес", so the sign is
  // picked by the IDA of "Родитель".
  for (int32_t i = 1; i <= analyser.Signs().GetCount(); ++i)
    if (auto* sign = dynamic_cast<TOMSignAttrModify*>(&analyser.Signs().GetItem(i)); sign && sign->AttrAddr().IDA == parent->IDA)
      modify = sign;
  ASSERT_NE(modify, nullptr);
  EXPECT_GE(modify->Applied, 1u);
  // The counters are kept in the declaration's attribute itself, and the sign reports them. With 1
  // in both RunTimeA and RunTimeB its text would end in "1/1".
  EXPECT_EQ(modify->Applied, static_cast<uint32_t>(parent->RunTimeB));
  EXPECT_EQ(modify->GetText(), Format("%s.%s %d/%d", {doc.name, parent->GetCaption(), static_cast<int>(parent->RunTimeA),
                                                       static_cast<int>(parent->RunTimeB)}));
  EXPECT_EQ(modify->GetDescription(), "");
  auto* created = FindSign<TOMSignDObjCreated>(analyser);
  ASSERT_NE(created, nullptr);
  // The description starts with the number of objects created in the class, the two documents.
  EXPECT_EQ(created->GetDescription(), "2\r\n\r\n\r\n\r\n");

  ASSERT_EQ(data->Actions().GetCount(), 1);
  EXPECT_EQ(data->Actions().GetItem(1).Caption, "Сбросить статистику"_cp);
  data->Execute(1);
  analyser.Run();
  // The run after the reset makes new signs, so the pointer is fetched again before it is used.
  data = FindSign<TOMSignDataInfo>(analyser);
  ASSERT_NE(data, nullptr);
  // The analysis's own read session is the one read counted after the reset.
  EXPECT_EQ(platform::Cp1251ToUtf8(data->GetDescription()),
            "- всего объектов: " + std::to_string(data->ObjectsTotal) +
                "\r\n- Состояние базы: " + std::to_string(data->DatabaseState) +
                "\r\n- сессий модификайии: 0\r\n- сессий чтения: 1\r\n- транзакций: 0\r\n- LastTransActionNumber: " +
                std::to_string(s.engine->GetLastId()) + "\r\n- создано объектов: 0\r\n- исполнено действий: 0");
  // The reset leaves the total alone: it still reaches at least 501, the highest object number
  // used above.
  EXPECT_GE(data->ObjectsTotal, 501u);
  EXPECT_EQ(FindSign<TOMSignDObjCreated>(analyser), nullptr);
  EXPECT_EQ(FindSign<TOMSignAttrModify>(analyser), nullptr);
}

// ---- the dialog ----

TEST_F(OMAnalyser, TheDialogGroupsTheSignsByCaptionWithTheirKindsImages) {
  TTestDeclaration td;
  // One difference in uniqueness gives the third group its single finding.
  td.Person->GetAttr(6)->SetOption(kOptKeyUnique, true);
  TAnalysedModel model(*td.Decl);
  auto* dialog = new TOMAnalyzeDialog(form);
  dialog->SetParent(desktop);
  EXPECT_EQ(dialog->Width(), 800);
  EXPECT_EQ(dialog->Height(), 600);
  EXPECT_EQ(dialog->Tree()->Width(), 350);
  dialog->SetVisible(true);  // the first show runs the analysis
  // A reference to the tree's own list and not a copy, so the count checked after the refill is
  // the new one.
  TKxTreeItemList& groups = dialog->Tree()->Items();
  std::vector<std::string> texts, images;
  // Tree items are numbered from 0, unlike the analyser's signs.
  for (int32_t i = 0; i < groups.Count(); ++i) {
    auto* item = dynamic_cast<TKxTreeItem*>(groups.GetItem(i));
    ASSERT_NE(item, nullptr);
    texts.push_back(platform::Cp1251ToUtf8(item->Text()) + " (" + std::to_string(item->Items().Count()) + ")");
    images.push_back(item->GetImageContainer().ImageAddr());
  }
  // Only sign classes with findings get a group: four of the seven here, in the order of the
  // registry. The number in brackets is the count of findings below the group.
  EXPECT_EQ(texts, (std::vector<std::string>{"Статистика метаданных (1)", "Неиспользуемый класс (2)",
                                             "Наличие уникальности ключа списка в предке и отсутствие её у потомка (1)",
                                             "Статистика данных (1)"}));
  // The pictures follow the kinds: "info" gives res>info and "hint" gives res>help. The two kinds
  // asked for directly below are a warning, which this model does not produce, and an unknown
  // kind, which falls back to "list".
  EXPECT_EQ(images, (std::vector<std::string>{"res>info", "res>help", "res>help", "res>info"}));
  EXPECT_EQ(OMSignKindImage("warn"), "res>warning");
  EXPECT_EQ(OMSignKindImage("other"), "list");

  // Selecting the key-uniqueness finding shows its description and one button; the button fixes it and the
  // re-run drops the group.
  TKxCustomTreeItem* finding = groups.GetItem(2)->Items().GetItem(0);
  dialog->Tree()->SelectItem(finding);
  EXPECT_EQ(dialog->Description()->Text().Text(), std::string(kOMKeyUniqueDescription) + "\r\n\r\n");
  ASSERT_EQ(dialog->ActionPanel()->ControlCount(), 1);
  auto* button = dynamic_cast<TKxButton*>(dialog->ActionPanel()->Controls(0));
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->Text().Text(), "Исправить"_cp);
  EXPECT_EQ(button->Image().ImageAddr(), "execution");
  // The button's tag carries the id of its action; it is what ButtonClicked gets below.
  EXPECT_EQ(button->Tag, 1);
  int deferred = 0;
  // Stands in for the delayed refill and does it at once, so the result can be checked right after
  // the click. The counter shows that the click asked for one refill only.
  dialog->DeferHook = [&] {
    ++deferred;
    dialog->Refill();
  };
  // The refill empties the action panel, the clicked button included, so the button pointer must
  // not be used after this call.
  dialog->ButtonClicked(static_cast<int32_t>(button->Tag));
  EXPECT_EQ(deferred, 1);
  // Four groups become three, as the only finding on key uniqueness is gone. The selection went
  // with it, which is why the description and the panel are empty.
  EXPECT_EQ(groups.Count(), 3);
  EXPECT_EQ(dialog->Description()->Text().Text(), "");
  EXPECT_EQ(dialog->ActionPanel()->ControlCount(), 0);
  dialog->Free();
}

TEST_F(OMAnalyser, TheDialogsFirstShowFailsWithTheMessageOfADamagedState) {
  TTestDeclaration td;
  td.Employee->Attrs().SetState(8, 9);
  TAnalysedModel model(*td.Decl);
  auto* dialog = new TOMAnalyzeDialog(form);
  dialog->SetParent(desktop);
  try {
    // The first show runs the analysis, so its error comes out of SetVisible and the dialog is
    // left in existence.
    dialog->SetVisible(true);
    ADD_FAILURE() << "no error";
  } catch (const EKxException& e) {
    // The message is written out in full here, prefix included, so a change of the prefix constant
    // would be noticed.
    EXPECT_EQ(std::string(e.what()), "CASE OUT OF RANGE: AType.Attrs.State[IDA]");
  }
  // The failed run must leave no partly filled tree. The dialog still belongs to the test, which
  // frees it as usual.
  EXPECT_EQ(dialog->Tree()->Items().Count(), 0);
  dialog->Free();
}

}  // namespace
}  // namespace kx
