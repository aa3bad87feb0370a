/*
 * Checks the object model as a layer of entities (types, attributes, sockets, variables and forms)
 * over a declaration, with a test constructor recording the changes asked of it. The fixture
 * starts the one global model on a temporary folder and shuts it down again, so Init and Done must
 * stay paired in tests that restart it. Lookups go from an address to a cached entity and back.
 * Model variables are saved in the declaration, forms in a separate file with its own
 * configurations. Since saving or a constructor signal may remake cached entities, tests fetch
 * them again afterwards.
 */
#include "objmodel/om_entities.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "foundation/errors.h"
#include "objmodel/om_forms.h"
#include "objmodel/tests/test_constructor.h"
#include "objmodel/tests/test_declaration.h"
#include "objmodel/tests/test_engine.h"
#include "objmodel/tests/test_views.h"
#include "objmodel/func_manager.h"
#include "platform/clock.h"
#include "platform/tests/temp_folder.h"

namespace kx {
namespace {

using testing::TTestConstructor;

// Returns the message of a raised Exception, or a fixed text when nothing is raised, so that
// success and refusal can be compared in the same way. Other kinds of exception pass through and
// fail the test.
std::string EntityErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const Exception& e) {
    return e.Message;
  }
  return "(no error)";
}

// The address made textual (a symbolic form that is not followed by number).
template <class A>
A Textual(A address) {
  // The address was taken by value, so the caller's own one keeps its numeric form.
  address.IsText = true;
  address.Text = "symbolic";
  return address;
}

// Member order matters. The declaration comes before the constructor built on it, and the two
// scoped hooks come after the objects they point at, so on destruction the hooks are removed
// first.
class OMTest : public ::testing::Test {
 protected:
  // Init runs in the body, when the folder, constructor and clock are already in place.
  OMTest() : constructor(td.Decl.get()) { GetOMGlobal().Init(1); }
  // The model is global and outlives the test, so it is shut down here while the members it uses
  // still exist.
  ~OMTest() override { GetOMGlobal().Done(); }
  TOMGlobal& om = GetOMGlobal();
  testing::TempFolder tmp;
  testing::TTestDeclaration td;
  TTestConstructor constructor;
  // A standing clock makes dates written during a test equal to dates read later in it.
  platform::TFixedClock clock{{2026, 12, 12, 10, 0, 0}};
  TScopedMetaConstructor useConstructor{&constructor};
  platform::TScopedClock useClock{&clock};
};

TEST_F(OMTest, InitMakesTheRunTimeMainFileWithTheBaseConfiguration) {
  EXPECT_TRUE(std::filesystem::exists(tmp.Path() / "Scenario.stg"));
  ASSERT_NE(om.FormsConf(), nullptr);
  EXPECT_EQ(om.FormsConf()->GetCurrentConfiguration()->GUID, "Forms");
  EXPECT_EQ(om.FormsConf()->AllConfigurations().size(), 1u);
  EXPECT_EQ(om.FormsConf()->FormsFolder(), tmp.File("Forms"));
}

TEST_F(OMTest, ADamagedFormsFileIsLeftAsItIsAndOnlyWhatNeedsTheFormsFails) {
  // Closes the model first, so that the file can be read and changed from outside.
  om.Done();
  const std::filesystem::path file = tmp.Path() / "Scenario.stg";
  std::string bytes;
  {
    std::ifstream in(file, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Makes sure the offsets 20 and 68 changed below exist in the file.
  ASSERT_GT(bytes.size(), 96u);
  bytes[20] ^= 0x10;  // a byte of each header slot: neither checks
  bytes[68] ^= 0x10;
  // The stream is a temporary: it is flushed and closed at the end of this statement, before Init
  // opens the file.
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;

  // Damage to the forms does not stop the start. Init keeps the message in FormsError() and leaves
  // FormsConf() null.
  ASSERT_NO_THROW(om.Init(1));
  EXPECT_EQ(om.FormsConf(), nullptr);
  // Searching backwards from position 0 can match only at the start, so this compares the
  // beginning of the message and leaves its details free.
  EXPECT_EQ(om.FormsError().rfind("Хранилище повреждено"_cp, 0), 0u) << om.FormsError();
  EXPECT_EQ(EntityErrorOf([&] { om.RequireFormsConf(); }), om.FormsError());
  // Types and attributes come from the declaration, not from the damaged file, so they remain
  // available.
  TOMType* person = om.GetType(32);
  ASSERT_NE(person, nullptr) << "the model without its forms";
  EXPECT_NE(person->GetAttr(5), nullptr);
  EXPECT_EQ(EntityErrorOf([&] { person->GetFormCount(); }), om.FormsError());
  // A failed load must not be remembered as "no forms", or the second call would return 0 in place
  // of the error.
  EXPECT_EQ(EntityErrorOf([&] { person->GetFormCount(); }), om.FormsError()) << "every time, not only the first";
  // Shut down before the comparison, so that a write made on closing would be noticed as well.
  om.Done();
  std::string after;
  {
    std::ifstream in(file, std::ios::binary);
    after.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  EXPECT_EQ(after, bytes) << "nothing written to the damaged file";
  om.Init(1);  // for the fixture's Done
}

TEST_F(OMTest, EntitiesByAddressAndTheirTexts) {
  EXPECT_EQ(om.GetType(999), nullptr);
  TOMType* person = om.GetType(32);
  ASSERT_NE(person, nullptr);
  // The same pointer is expected, since other entities and the tests compare types by identity.
  EXPECT_EQ(om.GetType(32), person);  // cached
  EXPECT_EQ(om.GetEntity(TOMTypeAddr(32)), person);
  TOMEntity* attr = om.GetEntity(TOMAttrAddr(32, 5, 0));
  ASSERT_NE(attr, nullptr);
  EXPECT_EQ(attr, person->GetAttr(5));
  TOMEntity* socket = om.GetEntity(TOMSocketAddr(32, 5, 2));
  ASSERT_NE(socket, nullptr);
  EXPECT_EQ(static_cast<const TOMSocketAddr&>(socket->GetAddr()).IDS, 2);
  EXPECT_EQ(&socket->GetAddr(), &socket->GetAddr());  // made once and kept
  EXPECT_EQ(om.GetEntity(TOMFormAddrOld(32, 1)), nullptr);
  // No variable has been added yet, so number 1 leads nowhere; after AddVar below the same address
  // finds one.
  EXPECT_EQ(om.GetEntity(TOMVarAddr(1)), nullptr);
  auto var = std::make_unique<TOMGlobalVar>();
  var->Name = "Счетчик"_cp;
  // The model takes over the variable and returns the pointer to use from here on. Numbering
  // starts at 1.
  TOMCustomVar* added = om.AddVar(std::move(var));
  EXPECT_EQ(om.GetEntity(TOMVarAddr(1)), added);
  EXPECT_EQ(added->GetAddr().VarID, 1);
  auto form = TFormModifier::CreateNewForm();
  form->IDT = 32;
  form->Decl.Name = "Карточка"_cp;
  form->Decl.Type = ftClass;
  form->Decl.Kind = fkObject;
  // The form can be found by its address once it has been saved; until then it exists only in the
  // modifier.
  form->SaveForm();
  TOMEntity* formEntity = om.GetEntity(TOMFormAddr(32, form->Decl.FormGUID));
  ASSERT_NE(formEntity, nullptr);
  EXPECT_TRUE(formEntity->GetAddr().IsEqualData(form->GetFormAddr()));

  // Every entity's own address leads back to it.
  for (const TOMEntity* e : {static_cast<TOMEntity*>(person), attr, socket, static_cast<TOMEntity*>(added), formEntity})
    EXPECT_EQ(om.GetEntity(e->GetAddr()), e);

  const std::pair<const TOMEntity*, std::string> texts[] = {
      {person, "Type=Персона(32)"_cp.data()},
      {attr, "Attr=Персона(32).Имя(5), ValT=строка(10), []"_cp.data()},
      {added, "TOMGlobalVar: \"Счетчик\" (1)"_cp.data()},
      {formEntity, "Form=Персона(32).Карточка(1) T=ftClass K=fkObject"_cp.data()},
      {nullptr, "[nil]"},
  };
  for (const auto& [entity, text] : texts) EXPECT_EQ(TOMEntity::EntityText(entity), text);
  // The address texts show what the model names.
  EXPECT_EQ(TOMAttrAddr(32, 5, 0).GetText(), "AttrAddr: IDT=32, IDA=5, Elem=0 (Имя)"_cp);
  EXPECT_EQ(TOMTypeAddr(32).GetText(), "TypeAddr: IDT=32 (Персона)"_cp);
  EXPECT_EQ(TOMVarAddr(1).GetText(), "TOMVarAddr: \"Счетчик\" (1)"_cp);
  // An address whose type is unknown gives the text of a null entity, not an error.
  EXPECT_EQ(om.AddressText(TOMTypeAddr(999)), "[nil]");

  // Named variables, because the table below keeps pointers to the addresses.
  const TOMTypeAddr ta = Textual(TOMTypeAddr(32));
  const TOMAttrAddr aa = Textual(TOMAttrAddr(32, 5, 0));
  const TOMSocketAddr sa = Textual(TOMSocketAddr(32, 5, 1));
  const TOMFormAddr fa = Textual(TOMFormAddr(32, form->Decl.FormGUID));
  const TOMVarAddr va = Textual(TOMVarAddr(1));
  const std::pair<const TOMAddr*, std::string_view> textual[] = {
      {&ta, "TA.IsText !"}, {&aa, "AA.IsText !"}, {&sa, "SA.IsText !"}, {&fa, "FA.IsText !"}, {&va, "VA.IsText !"}};
  // A textual address is refused with a message of its own class, which keeps it apart from a
  // numeric address that finds nothing and gives null.
  for (const auto& [address, error] : textual) EXPECT_EQ(EntityErrorOf([&] { om.GetEntity(*address); }), error);
}

TEST_F(OMTest, DeletingEntitiesGoesThroughTheConstructor) {
  // The test constructor records the request and leaves the declaration alone, so type 32 can be
  // fetched again in the next lines.
  om.GetType(32)->DeleteEntity();
  om.GetType(32)->GetAttr(5)->DeleteEntity();
  // Type 33 takes attribute 5 from type 32. Its socket cannot be deleted there without touching
  // the parent, so it is hidden for 33.
  om.GetType(33)->GetAttr(5)->GetSocket(1)->DeleteEntity();  // an inherited attribute: hidden
  om.GetType(32)->GetAttr(5)->GetSocket(1)->DeleteEntity();  // its own: deleted through the source
  EXPECT_EQ(constructor.Calls, (std::vector<std::string>{"delete type 32", "delete attr 32.5",
                                                          "hide socket 33.5 1 1 1", "delete socket 32.5.1"}));
}

TEST_F(OMTest, TypeNamesAreChecked) {
  // An empty name is refused even with the flag that lets an existing name pass.
  EXPECT_EQ(EntityErrorOf([&] { om.CheckTypeName("", true); }), "Имя не может быть пустым"_cp);
  EXPECT_EQ(EntityErrorOf([&] { om.CheckTypeName("Персона"_cp, false); }), "Имя не уникально"_cp);
  // With true, a name already in use is accepted; with false, the same name was refused above.
  EXPECT_EQ(EntityErrorOf([&] { om.CheckTypeName("Персона"_cp, true); }), "(no error)");
  EXPECT_EQ(EntityErrorOf([&] { om.CheckTypeName("Новый"_cp, false); }), "(no error)");
}

TEST_F(OMTest, UpdateBracketSavesAndAppliesAtTheOutermostEnd) {
  // Gives the model something to save, so that the record's absence or presence tells when saving
  // happens.
  om.AddVar(std::make_unique<TOMLocalVar>());
  om.BeginUpdate();
  om.BeginUpdate();
  // Closes the inner bracket only: the constructor is still one level deep and the model record
  // has not been written.
  om.EndUpdate();
  EXPECT_EQ(constructor.Depth, 1);
  EXPECT_EQ(td.Decl->GetOMData(), nullptr);  // not saved yet
  om.EndUpdate();
  EXPECT_EQ(constructor.Depth, 0);
  EXPECT_NE(td.Decl->GetOMData(), nullptr);
  // Two nested brackets leave a single begin and a single apply in the constructor's record.
  EXPECT_EQ(constructor.Calls, (std::vector<std::string>{"begin", "apply"}));
  om.BeginUpdate();
  // Cancelling takes the place of EndUpdate: it closes the bracket and makes the constructor
  // discard the changes.
  om.CancelUpdate();
  EXPECT_EQ(constructor.Calls.back(), "discard");
  EXPECT_EQ(om.GetType(32)->Type, td.Person);  // refreshed from the declaration
}

TEST_F(OMTest, ModelRecordRoundTripsTheThreeVariableClasses) {
  TOMType* person = om.GetType(32);
  auto local = std::make_unique<TOMLocalVar>();
  local->Name = "Локальная"_cp;
  local->About = "about";
  local->VarType = person;
  local->ValPhys = 3;
  auto global = std::make_unique<TOMGlobalVar>();
  global->Name = "Глобальная"_cp;
  global->SaveValue = true;
  // The conditional fixes the order of the two calls: the local variable is added first and gets
  // number 1, then the global one gets 2. If the first call returned null, g would be null too.
  auto* g = static_cast<TOMGlobalVar*>(om.AddVar(std::move(local)) ? om.AddVar(std::move(global)) : nullptr);
  auto ref = std::make_unique<TOMRefVar>();
  // The reference points at the global variable's object, which is made anew on loading, so the
  // link has to be restored to the new object.
  ref->GlobalVar = g;
  ref->InitMode = 2;
  om.AddVar(std::move(ref));
  auto gone = std::make_unique<TOMLocalVar>();
  // A deleted variable still takes number 4 and is saved with the others; dropping it would shift
  // the numbers of those behind it.
  gone->Deleted = true;
  om.AddVar(std::move(gone));
  om.SaveModelData();

  // Empties the model, so what is checked below can come only from the saved record. The type is
  // fetched again for the same reason.
  om.ClearCaches();
  om.LoadModelData();
  // The count includes the deleted variable, while NextVar below passes over it and finds 3.
  ASSERT_EQ(om.GetVarCount(), 4);
  auto* l = dynamic_cast<TOMLocalVar*>(om.GetVar(1));
  auto* gl = dynamic_cast<TOMGlobalVar*>(om.GetVar(2));
  auto* r = dynamic_cast<TOMRefVar*>(om.GetVar(3));
  ASSERT_TRUE(l && gl && r);
  EXPECT_EQ(l->Name, "Локальная"_cp);
  EXPECT_EQ(l->About, "about");
  EXPECT_EQ(l->VarType, om.GetType(32));
  EXPECT_EQ(l->ValPhys, 3);
  EXPECT_TRUE(gl->SaveValue);
  EXPECT_EQ(r->GlobalVar, gl);
  EXPECT_EQ(r->InitMode, 2);
  // No name was ever set on the reference; it answers with the name of its global variable.
  EXPECT_EQ(r->GetName(), "Глобальная"_cp);
  EXPECT_TRUE(om.GetVar(4)->IsDeleted());
  // Null starts the walk; NextVar moves the pointer on and returns false at the end.
  TOMCustomVar* v = nullptr;
  int live = 0;
  while (om.NextVar(v)) ++live;
  EXPECT_EQ(live, 3);
  EXPECT_EQ(TOMEntity::EntityText(r), "TOMRefVar: \"Глобальная\" (3) GV: TOMGlobalVar: \"Глобальная\" (2)"_cp);

  // The setters of a reference variable refuse.
  const std::pair<std::function<void()>, std::string_view> refusals[] = {
      {[&] { r->SetName("x"); }, "Нельзя менять имя переменной через ссылку"_cp},
      {[&] { r->SetVarType(nullptr); }, "Нельзя менять тип переменной через ссылку"_cp},
      {[&] { r->SetAbout("x"); }, "Нельзя менять информацию о переменной через ссылку"_cp},
      {[&] { r->SetValPhys(1); }, "Нельзя менять физику значения переменной через ссылку"_cp}};
  // The refusals protect the global variable from being changed through a reference to it; the
  // change has to be made on the variable itself.
  for (const auto& [call, text] : refusals) EXPECT_EQ(EntityErrorOf(call), text);

  // A reference whose global variable was deleted still loads, with empty answers.
  gl->Deleted = true;
  om.SaveModelData();
  om.ClearCaches();
  om.LoadModelData();
  // The deleted global variable keeps number 2, so the reference is still found under 3.
  auto* r2 = dynamic_cast<TOMRefVar*>(om.GetVar(3));
  ASSERT_NE(r2, nullptr);
  EXPECT_EQ(r2->GetName(), "");
  EXPECT_EQ(r2->GetVarType(), nullptr);
  EXPECT_EQ(r2->GetValPhys(), 0);
}

TEST_F(OMTest, SignalsOfTheConstructorRefreshTheCaches) {
  auto local = std::make_unique<TOMLocalVar>();
  local->VarType = om.GetType(32);
  om.AddVar(std::move(local));
  constructor.OnChanged->Emit(nullptr);  // the type cache goes; the variable points at the new type
  auto* l = static_cast<TOMLocalVar*>(om.GetVar(1));
  // The variable must hold the very object the new cache returns; a pointer kept from before the
  // signal would not match.
  EXPECT_EQ(l->VarType, om.GetType(32));
  // Must come before the signal: the reload reads the saved record, and an unsaved variable would
  // be lost.
  om.SaveModelData();
  constructor.OnReplaced->Emit(nullptr);  // caches cleared, model record read again
  ASSERT_EQ(om.GetVarCount(), 1);
  EXPECT_EQ(static_cast<TOMLocalVar*>(om.GetVar(1))->VarType, om.GetType(32));
}

// ---- relations and the other queries of types and attributes ----

// Two classes joined by a relation, and a descendant of one of them:
//   35 "Отдел"    5 sorting list of 36 (role 2), 6 "Работники" list of 36 (backward end, opposite 36.5),
//                 7 "Подотделы" internal relation without an other end
//   36 "Работник" 5 "Отдел" (forward end, opposite 35.6), 6 "Пропуск" a reference to 35 kept outside, no
//                 relation, marked (EVisibility 1), computed (CalcFunc)
//   37 "Филиал"   descends from 35
class OMRelationTest : public OMTest {
 protected:
  // The ids follow from the order of the calls: types become 35, 36 and 37, and the own attributes
  // of a class start at 5, after the inherited ones. Reordering the calls changes the numbers that
  // the tests use.
  OMRelationTest() {
    using testing::AddTestAttr;
    using testing::AddTestType;
    using testing::InheritAttrs;
    using testing::RelationWord;
    TDeclaration& d = *td.Decl;
    TType* stdClass = d.Types().GetStandardClassRoot();
    dept = AddTestType(d, "Отдел"_cp, tkClass, stdClass);
    InheritAttrs(*dept, *stdClass);
    worker = AddTestType(d, "Работник"_cp, tkClass, stdClass);
    InheritAttrs(*worker, *stdClass);
    TAttr* sorting = AddTestAttr(*dept, "По имени"_cp, worker);
    sorting->Physic = 0x10;
    sorting->X1 = RelationWord(kRelRoleSorting, 1, rkSingle, 1);
    TAttr* workers = AddTestAttr(*dept, "Работники"_cp, worker);
    workers->Physic = 0x10;
    workers->X1 = RelationWord(kRelRoleBase, 1, rkSingle, 1);
    TAttr* sub = AddTestAttr(*dept, "Подотделы"_cp, dept);
    sub->Physic = 0x10;
    sub->X1 = RelationWord(kRelRoleBase, 0, rkInternal, 3);
    AddTestAttr(*worker, "Отдел"_cp, dept)->X1 = RelationWord(kRelRoleBase, 0, rkSingle, 1);
    TAttr* pass = AddTestAttr(*worker, "Пропуск"_cp, dept);
    pass->Physic = 0x08;
    pass->EVisibility = 1;
    pass->SetCalcFunc(new TIncomingFunc());
    branch = AddTestType(d, "Филиал"_cp, tkClass, dept);
    // Comes after the attributes of 35 have been added, so that the descendant can take them over.
    InheritAttrs(*branch, *dept);
    // Opposite ends are entered in both directions, 36.5 to 35.6 and back. The sorting list 35.5
    // and the internal relation 35.7 have no entry, so they have no opposite end.
    constructor.Opposite[{36, 5}] = 6;
    constructor.Opposite[{35, 6}] = 5;
  }
  TType* dept = nullptr;
  TType* worker = nullptr;
  TType* branch = nullptr;
};

TEST_F(OMRelationTest, RelationsAreReadThroughTheConstructor) {
  TOMAttr* sorting = om.GetType(35)->GetAttr(5);
  TOMAttr* backward = om.GetType(35)->GetAttr(6);
  TOMAttr* internal = om.GetType(35)->GetAttr(7);
  TOMAttr* forward = om.GetType(36)->GetAttr(5);
  TOMAttr* plain = om.GetType(36)->GetAttr(6);
  ASSERT_TRUE(sorting && backward && internal && forward && plain);
  struct TRow {
    TOMAttr* Attr;
    bool Base, Direct, Back, Sorting, Internal, Hidden;
    uint8_t Kind, Multiplicity;
    TOMAttr* Opposite;
    TOMAttr* BaseAttr;
  };
  // The base attribute is the forward end for both ends of a pair, so 35.6 answers with 36.5. The
  // internal relation has no opposite but counts as direct, and so is its own base attribute. The
  // sorting list belongs to a relation, as its kind and multiplicity show, yet is not a base end
  // itself.
  const TRow rows[] = {
      {forward, true, true, false, false, false, false, rkSingle, 1, backward, forward},
      {backward, true, false, true, false, false, false, rkSingle, 1, forward, forward},
      {sorting, false, false, false, true, false, true, rkSingle, 1, nullptr, nullptr},
      {internal, true, true, false, false, true, false, rkInternal, 3, nullptr, internal},  // no other end
      {plain, false, false, false, false, false, false, 0, 0, nullptr, nullptr},
  };
  for (const TRow& r : rows) {
    SCOPED_TRACE(r.Attr->Attr->Name);
    EXPECT_EQ(r.Attr->IsRelationBase(), r.Base);
    EXPECT_EQ(r.Attr->IsDirectRelationBase(), r.Direct);
    EXPECT_EQ(r.Attr->IsBackRelationBase(), r.Back);
    EXPECT_EQ(r.Attr->IsSortingAttr(), r.Sorting);
    EXPECT_EQ(r.Attr->IsInternalRelation(), r.Internal);
    EXPECT_EQ(r.Attr->IsHidden(), r.Hidden);  // a sorting attribute is hidden
    EXPECT_EQ(r.Attr->GetRelationKind(), r.Kind);
    EXPECT_EQ(r.Attr->GetMultiplicity(), r.Multiplicity);
    EXPECT_EQ(r.Attr->GetOppositeAttr(), r.Opposite);
    EXPECT_EQ(r.Attr->GetRelationBaseAttr(), r.BaseAttr);
  }
  EXPECT_EQ(TOMEntity::EntityText(forward), "Attr=Работник(36).Отдел(5), ValT=Отдел(35), [IsDirect]"_cp);
  EXPECT_EQ(TOMEntity::EntityText(backward), "Attr=Отдел(35).Работники(6), ValT=Работник(36), [IsBackward]"_cp);

  // Without a constructor nothing is a relation.
  TScopedMetaConstructor none(nullptr);
  // These attributes already gave their answers with a constructor present, so the answers must be
  // asked for anew and not remembered.
  EXPECT_FALSE(forward->IsRelationBase());
  EXPECT_EQ(forward->GetOppositeAttr(), nullptr);
  EXPECT_EQ(forward->GetRelationBaseAttr(), nullptr);
}

TEST_F(OMRelationTest, TypesFindTheirRelationsMarksAndSuperObject) {
  TOMType* deptType = om.GetType(35);
  TOMType* workerType = om.GetType(36);
  // Through the forward end, also for a descendant of the other class; the sorting list is skipped.
  EXPECT_EQ(workerType->FindRelationAttrTo(deptType), workerType->GetAttr(5));
  // Attribute 5 of type 36 refers to 35, and 37 descends from 35, so a relation to the ancestor
  // serves the descendant too.
  EXPECT_EQ(workerType->FindRelationAttrTo(om.GetType(37)), workerType->GetAttr(5));
  // Attribute 5 of type 35 is also a list of 36 and comes first, but it is a sorting list, so the
  // answer is attribute 6.
  EXPECT_EQ(deptType->FindRelationAttrTo(workerType), deptType->GetAttr(6));
  EXPECT_EQ(workerType->FindRelationAttrTo(om.GetType(32)), nullptr);
  EXPECT_EQ(workerType->FindRelationAttrTo(nullptr), nullptr);

  // The mark comes from attribute 6, the one given EVisibility 1 in the fixture; type 35 has no
  // such attribute.
  EXPECT_TRUE(workerType->HasMarkedAttr());
  EXPECT_FALSE(deptType->HasMarkedAttr());

  EXPECT_EQ(workerType->GetSuperObjectAttr(), workerType->GetAttr(4));
  EXPECT_EQ(om.GetType(10)->GetSuperObjectAttr(), nullptr);  // "строка" has none
}

TEST_F(OMRelationTest, AttributeKindsFuncPointsAndInput) {
  TOMType* person = om.GetType(32);
  TOMAttr* forward = om.GetType(36)->GetAttr(5);
  TOMAttr* pass = om.GetType(36)->GetAttr(6);
  EXPECT_TRUE(forward->IsObjectRef());
  // Both attributes refer to type 35; what tells them apart is the way the reference is stored.
  EXPECT_FALSE(forward->IsOutsideObjectRef());
  EXPECT_TRUE(pass->IsObjectRef());
  EXPECT_TRUE(pass->IsOutsideObjectRef());
  EXPECT_FALSE(om.GetType(35)->GetAttr(6)->IsObjectRef());  // a list
  EXPECT_FALSE(person->GetAttr(5)->IsObjectRef());          // a string
  for (int32_t ida : {1, 2, 3, 4}) EXPECT_TRUE(person->GetAttr(ida)->IsSystemAttr()) << ida;  // 4: superclass ref
  EXPECT_FALSE(person->GetAttr(5)->IsSystemAttr());
  // The two questions are not opposites: attribute 4 is a system attribute and a user attribute at
  // once, while 3 is a system attribute only.
  EXPECT_TRUE(person->GetAttr(4)->IsUserAttr());
  EXPECT_FALSE(person->GetAttr(3)->IsUserAttr());

  std::unique_ptr<TFuncPnt> point = forward->CreateFuncPnt(2, 3);
  // The function point carries the declaration's own type and attribute, not the model's entities
  // around them.
  EXPECT_EQ(point->GetType(), worker);
  EXPECT_EQ(point->GetAttr(), forward->Attr);
  EXPECT_EQ(point->GetFuncKind(), 2);
  EXPECT_EQ(point->GetElem(), 3);

  // The answer depends on the data engine, so asking before one is set up raises an error and does
  // not return false.
  EXPECT_EQ(EntityErrorOf([&] { forward->IsInputAttr(); }), "TDataEngineServices: не установлены"_cp);
  // Creating the test engine puts its services in place, after which the same question can be
  // answered.
  testing::TTestEngine engine;
  EXPECT_TRUE(forward->IsInputAttr());
  EXPECT_FALSE(pass->IsInputAttr());  // computed

  // Starts from null, and the sockets come in index order 1, 2, 3.
  TOMSocket* s = nullptr;
  std::vector<int32_t> sockets;
  while (person->GetAttr(5)->NextSocket(s)) sockets.push_back(s->Index);
  EXPECT_EQ(sockets, (std::vector<int32_t>{1, 2, 3}));
}

TEST_F(OMRelationTest, AddressesFollowTheirPaths) {
  TOMTypeAddr viaDept(36);
  viaDept.AddStep(5, 0);  // "Отдел" -> 35
  EXPECT_EQ(om.GetTypeByAddr(viaDept), om.GetType(35));
  viaDept.AddStep(6, 0);  // "Работники" -> 36
  EXPECT_EQ(om.GetTypeIDTByAddr(viaDept), 36);
  TOMTypeAddr broken(36);
  // Type 36 has no attribute 99, so the path breaks off: the type is null and its number 0,
  // without an error.
  broken.AddStep(99, 0);
  EXPECT_EQ(om.GetTypeByAddr(broken), nullptr);
  EXPECT_EQ(om.GetTypeIDTByAddr(broken), 0);

  // The path is walked first and the attribute is looked up in the type it ends at: from 36, step
  // 5 leads to 35, so this names 35.6 and not 36.6.
  TOMAttrAddr attr(36, 6, 0);
  attr.AddStep(5, 0);  // the attribute 6 of the department
  EXPECT_EQ(om.GetAttrByAddr(attr), om.GetType(35)->GetAttr(6));
  EXPECT_EQ(om.GetEntity(attr), om.GetType(35)->GetAttr(6));

  // The constructor's addresses.
  TAttrAddr metaAttr(36, 7);
  metaAttr.AddStep(5, 0);
  EXPECT_EQ(om.GetAttrByTAttrAddr(metaAttr), om.GetType(35)->GetAttr(7));
  EXPECT_EQ(om.GetSocketByTSocketAddr(TSocketAddr(32, 5, 2)), om.GetType(32)->GetAttr(5)->GetSocket(2));
  // The attribute exists but has sockets 1 to 3, so number 9 gives null.
  EXPECT_EQ(om.GetSocketByTSocketAddr(TSocketAddr(32, 5, 9)), nullptr);

  // Attribute paths.
  const uint32_t twoSteps[] = {5, 6};
  const uint32_t missing[] = {5, 99};
  EXPECT_EQ(om.GetAttrByPath(om.GetType(36), *TAtomPath::CreateFromIds(twoSteps, {})), om.GetType(35)->GetAttr(6));
  EXPECT_EQ(om.GetAttrByPath(om.GetType(36), *TAtomPath::CreateFromIds(std::span(twoSteps, 1), {})),
            om.GetType(36)->GetAttr(5));
  EXPECT_EQ(om.GetAttrByPath(om.GetType(36), *TAtomPath::CreateFromIds(missing, {})), nullptr);
  EXPECT_EQ(om.GetAttrByPath(om.GetType(36), TAtomPath()), nullptr);
  EXPECT_EQ(om.GetAttrByPath(nullptr, *TAtomPath::CreateFromIds(twoSteps, {})), nullptr);
}

TEST_F(OMRelationTest, TheTypeOfTheObjectBehindAnAddress) {
  test::TTestObjects objects;
  // The fake store knows a type for object 7 only, so object 8 stands for a valid address without
  // a known type.
  objects.Types[7] = 36;
  test::TTestServices views(objects);
  EXPECT_EQ(om.GetTypeByValue(TOMDObjAddr::Create(7).get()), om.GetType(36));
  EXPECT_EQ(om.GetTypeByValue(TOMDObjAddr::Create(8).get()), nullptr);  // the engine knows no type
  EXPECT_EQ(om.GetTypeByValue(TOMDObjAddr::Create(0).get()), nullptr);  // not valid
  // Takes a valid address of a type, to show that the kind of address counts and not just its
  // validity.
  TOMTypeAddr notAnObject(36);
  EXPECT_EQ(om.GetTypeByValue(&notAnObject), nullptr);
  EXPECT_EQ(om.GetTypeByValue(nullptr), nullptr);
}

// ---- forms of a class ----

// The new form's GUID (form objects are remade when the form caches reset, as a new form does).
TGUID NewForm(int32_t idt, std::string_view name, double date) {
  auto m = TFormModifier::CreateNewForm();
  m->IDT = idt;
  m->Decl.Name = name;
  m->Decl.Type = ftClass;
  m->Decl.Kind = fkObject;
  // Set by hand because the clock stands still and the forms of a class are sorted by this date.
  m->Decl.CreationDate = date;
  m->SaveForm();
  return m->Decl.FormGUID;
}

TEST_F(OMTest, AParentsFormIsInheritedOverriddenAndCancelled) {
  // The parent's form has the later date 2 and the child's own the earlier 1, so the own form
  // comes first and the inherited one gets index 2.
  const TGUID guid = NewForm(32, "Общая"_cp, 2);
  NewForm(33, "Своя"_cp, 1);
  TOMForm* parentForm = om.GetType(32)->FindForm(guid);
  ASSERT_NE(parentForm, nullptr);
  TOMType* employee = om.GetType(33);
  ASSERT_EQ(employee->GetFormCount(), 2);
  EXPECT_EQ(employee->GetForm(1)->GetFormDecl()->Name, "Своя"_cp);  // sorted by creation date
  // An inherited form keeps the GUID of the parent's form but is a separate object of the child
  // type, which leads back through GetDeclaringForm().
  TOMForm* inherited = employee->FindForm(parentForm->FormGUID);
  ASSERT_NE(inherited, nullptr);
  EXPECT_TRUE(inherited->IsInherited());
  EXPECT_FALSE(inherited->IsOverridden());
  EXPECT_EQ(inherited->GetDeclaringForm(), parentForm);
  EXPECT_EQ(inherited->Index, 2);

  TObjMaker res;
  res.SetStr(1, "resource of the parent");
  // Saved before the override, because overriding copies the resource that the parent's form has
  // at that moment.
  parentForm->SaveFormResource(res.Object());
  inherited->SetOverridden(true);
  // Fetched again by GUID, since the override may have remade the form objects; the inherited
  // pointer is not used any more.
  TOMForm* overridden = employee->FindForm(guid);
  ASSERT_NE(overridden, nullptr);
  EXPECT_FALSE(overridden->IsInherited());
  EXPECT_TRUE(overridden->IsOverridden());
  TCellPtr copied = overridden->GetFormResource();  // the resource was copied to the child
  ASSERT_NE(copied, nullptr);
  // The maker is given the released cell and takes over freeing it.
  EXPECT_EQ(TObjMaker(copied.release(), true).GetStr(1), "resource of the parent");

  // Taking the override back brings the inherited form back under the same GUID, as the lookup
  // after the cache reset shows.
  overridden->SetOverridden(false);
  om.ResetFormCaches();
  TOMForm* again = om.GetType(33)->FindForm(guid);
  ASSERT_NE(again, nullptr);
  EXPECT_TRUE(again->IsInherited());
  auto m = TFormModifier::CreateForForm(again->GetAddr());
  m->Inherited = false;  // not overridden all the same
  EXPECT_EQ(EntityErrorOf([&] { m->CancelOverride(); }), "Форма не переопределена - отмена не возможна"_cp);
}

TEST_F(OMTest, FormRefusals) {
  TOMForm* parentForm = om.GetType(32)->FindForm(NewForm(32, "Общая"_cp, 1));
  // No form is saved between here and the last refusal, so both form pointers stay usable through
  // the calls below.
  TOMForm* inherited = om.GetType(33)->FindForm(parentForm->FormGUID);
  ASSERT_NE(inherited, nullptr);
  EXPECT_EQ(EntityErrorOf([&] { TFormModifier::CreateForForm(inherited->GetAddr())->DeleteForm(); }),
            "Нельзя изменить свойства унаследованной формы"_cp);
  EXPECT_EQ(EntityErrorOf([&] { TFormModifier::CreateForForm(inherited->GetAddr())->SaveForm(); }),
            "Нельзя изменить свойства унаследованной формы"_cp);
  // A new form has no parent form to override, so this gets a message different from that of a
  // base form.
  EXPECT_EQ(EntityErrorOf([&] { TFormModifier::CreateNewForm()->OverrideForm(); }),
            "Для новой формы недопустимо переопределение"_cp);
  EXPECT_EQ(EntityErrorOf([&] { TFormModifier::CreateForForm(parentForm->GetAddr())->OverrideForm(); }),
            "Для базовой или переопределенной формы недопустимо переопределение"_cp);
  // Deleting the parent's own form marks it deleted; it is then skipped.
  TFormModifier::CreateForForm(parentForm->GetAddr())->DeleteForm();
  TOMForm* f = nullptr;
  // The class had this one form, so once it is marked deleted the walk from null ends at once.
  EXPECT_FALSE(om.GetType(32)->NextForm(f));
}

TEST_F(OMTest, EqualResourcesSavedTwiceMakeOneHistoryEntry) {
  TOMForm* form = om.GetType(32)->FindForm(NewForm(32, "Карточка"_cp, 1));
  TObjMaker res;
  res.SetStr(1, "v1");
  form->SaveFormResource(res.Object());
  // The same content again must add nothing to the history.
  form->SaveFormResource(res.Object());
  auto history = [&] {
    TFormHistory h;
    // Reads the stored record on every call, so the counts below reflect what was saved and not a
    // cached copy.
    TCellPtr cell = om.FormsConf()->LoadFormData(fdHistory, {32, form->FormGUID}, "");
    TObjMaker m(cell.release(), true);
    LoadHistory(h, m);
    return h;
  };
  ASSERT_EQ(history().Items.size(), 1u);
  EXPECT_EQ(history().Items[0].User, GetCurrentUserName());
  // An exact comparison of times works because the fixture's clock does not move.
  EXPECT_EQ(history().Items[0].Date, NowAsDateTime());
  res.SetStr(1, "v2");
  form->SaveFormResource(res.Object());
  EXPECT_EQ(history().Items.size(), 2u);
}

TEST_F(OMTest, DefaultFormsComeFromTheConfigurationAndItsParents) {
  const TGUID list = NewForm(32, "Список"_cp, 1);
  const TGUID edit = NewForm(32, "Правка"_cp, 2);
  auto tm = TTypeModifier::CreateForType(TOMTypeAddr(32));
  // Sets the list form in the base configuration, which is still the current one.
  tm->Decl.Forms[TFormTypeDecl::fpList] = list;
  tm->SaveTypeDecl();
  auto child = std::make_unique<TFRConfiguration>();
  child->Name = "Child";
  child->GUID = "GC";
  // Equal to the GUID of the base configuration, which makes that the parent in which missing
  // settings are looked up.
  child->ParentGUID = "Forms";
  // From here on the child is current, so the second modifier reads and saves the child's
  // settings.
  om.FormsConf()->SetCurrentConfiguration(om.FormsConf()->AddConfiguration(std::move(child)));
  auto tm2 = TTypeModifier::CreateForType(TOMTypeAddr(32));
  EXPECT_TRUE(IsNullGUID(tm2->Decl.Forms[TFormTypeDecl::fpList]));  // inherited GUIDs are not copied
  tm2->Decl.Forms[TFormTypeDecl::fpEdit] = edit;
  tm2->SaveTypeDecl();
  TOMType* person = om.GetType(32);
  // The slots are resolved one by one: list is empty in the child and comes from the parent, edit
  // is the child's own, and create is set in neither, so it is null.
  EXPECT_EQ(person->DefaultListForm()->FormGUID, list);
  EXPECT_EQ(person->DefaultEditForm()->FormGUID, edit);
  EXPECT_EQ(person->DefaultCreateForm(), nullptr);
  // The inherited mark is kept for the single slot, so one declaration can mix inherited and own
  // forms.
  EXPECT_TRUE(person->GetTypeFormDecl().IsInherited(TFormTypeDecl::fpList));
  EXPECT_FALSE(person->GetTypeFormDecl().IsInherited(TFormTypeDecl::fpEdit));
}

}  // namespace
}  // namespace kx
