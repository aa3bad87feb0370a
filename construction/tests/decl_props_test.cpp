// Property sets of types, attributes, sockets and resources: loaded from an entity they do not differ
// from it and store back without changing it; a change of any one field differs; storing resolves
// numbers in the declaration the way each set's rules say.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "construction/decl_props.h"
#include "construction/struct_alteration.h"
#include "construction/tests/decl_fixture.h"
#include "construction/tests/test_functionals.h"
#include "foundation/index_keeper.h"
#include "foundation/obj_container.h"
#include "objmodel/decl_keeper.h"
#include "objmodel/meta_obj.h"
#include "platform/tests/error_text.h"

namespace kx::testing {
namespace {

// Every persistent field of a declaration, as the declaration keeper writes it.
std::string StoredFormOf(const TDeclaration& declaration) {
  // Produces one byte string for the whole declaration, so two calls can be compared with ==. The
  // string is built from pointer and size because the stored form is binary and may contain zero
  // bytes. The extracted object and its compact copy are released when their TCellPtr holders go
  // out of scope.
  auto keeper = TContainerIndexKeeper::CreateNew();
  TomDeclarationKeeper().Write(declaration, *keeper);
  TCellPtr raw(keeper->ExtractObject());
  TCellPtr compact(CompactObjectCopy(raw.get()));
  return std::string(reinterpret_cast<const char*>(compact.get()), GetCellSize(compact.get()));
}

// The resource joins the type's list and is returned as a plain pointer that the callers only use
// and never delete. Resources are numbered from 1 in the order added, so in the fixture Форма is 1
// and Список is 2; the form fields of a type set carry these numbers.
TResource* AddResource(TType& type, std::string_view name) {
  auto* resource = new TResource(type.GetDeclaration());
  resource->name = name;
  TResourceRec rec;
  rec.Resource = resource;
  type.Resources().Add(rec);
  return resource;
}

// Отдел is type 32, Персона 33 and Сотрудник 34. Отдел.Название and Персона.Имя both sit at IDA 5,
// and Персона.Отдел at 6, so the number 5 alone does not tell which type a link was looked up in.
// The four links of the socket on Имя mix different attributes, sockets and an attribute without a
// socket. Сотрудник adds nothing of its own, which leaves its slots inherited until a test makes
// them its own.
constexpr const char* kPropsModel =
    "type Отдел : 31\n"
    "  attr Название : строка\n"
    "  socket Название\n"
    "type Персона : 31 guid={P}\n"
    "  attr Имя : строка array=2 guid={A}\n"
    "  attr Отдел : Отдел\n"
    "  socket Отдел\n"
    "  socket Отдел\n"
    "  socket Имя get=Персона.Отдел.2 set=Персона.Отдел.1 ctx=Персона.Имя ctx2=Персона.Отдел.1\n"
    "type Сотрудник : Персона\n";

// A declaration whose entities have every field of their property sets set to something other than
// its default.
class DeclProps : public ::testing::Test {
 protected:
  // The description gives types, attributes and links; the body then fills in the fields that the
  // description does not set here. A field left at its default could be dropped by a property set
  // without any test noticing, so a new field of a set needs a value here and an entry in the
  // lists of changes.
  DeclProps() : fixture(kPropsModel) {
    TDeclaration& d = fixture.Decl();
    TType* dept = fixture.Type("Отдел");
    person = fixture.Type("Персона");
    name = fixture.Attr("Персона.Имя");
    socket = fixture.Socket("Персона.Имя.1");

    person->Exactness = 5;
    person->PriorAnc = 31;
    person->SetIcon(MakeStrCell("icon"));
    person->NameAttr = name;
    person->PrimaryAttr = fixture.Attr("Персона.Отдел");
    resource = AddResource(*person, "Форма"_cp);
    resource->Value1 = 1;
    resource->Value2 = 2;
    // 300 does not fit in a byte, so a value cut to one byte on the way would come back changed.
    resource->Value3 = 300;
    person->FormCreate = resource;
    person->FormList = AddResource(*person, "Список"_cp);
    person->IOMask = "#";
    person->Task = "task";
    person->isHidden = true;

    // This replaces the whole word, including what the array option of the description put there.
    name->Physic = 0x84;
    name->Exactness = 3;
    name->SetOption(kOptIsDynamic, true);
    name->SetOption(kOptIsAutoFill, true);
    name->SetOption(kOptKeyUnique, true);
    name->SetOption(kOptIsObjHEntry, true);
    // release gives up the ownership held by Make's result, so from here on the functional belongs
    // to the attribute.
    name->SetInitFunc(TTestFuncRegistry::Make(kFuncKindIncoming, TTestFuncRegistry::kInPair, {"a", "b"}).release());
    name->SetLimitFunc(TTestFuncRegistry::Make(kFuncKindIncoming, TTestFuncRegistry::kInSingle, {"l"}).release());
    // The empty name in the middle checks that a gap between names survives the conversion to text
    // and back. There are three names for an array of two elements; the names are not tied to the
    // element count.
    name->ElementNames = {std::string("первый"_cp), "", std::string("третий"_cp)};
    name->KeyType = d.Types().GetStringType();
    name->KeyComplex = 2;
    name->KeyEtn = 4;
    // Both halves are non-zero, 7 above and 0x01020304 below, so the relation word and the
    // relation link each have a value that could be lost.
    name->X1 = 0x0000000701020304ull;
    name->VTL_LEGAL.Add(dept);
    name->VTL_LEGAL.Add(person);
    name->VTL_TABOO.Add(d.Types().GetStringType());
    name->DelTrigger = 1;
    name->RstrDelTrgr = 2;
    name->RstrLackTrgr = 3;
    name->IOMask = "##";
    name->Store = 1;
    name->EVisibility = 2;
    name->isHidden = true;

    socket->Options = 0xFF;  // bit 6 too, which no set carries
    socket->Vector = svIn;
    socket->Elem = 2;
    socket->FuncKind = 2;
    socket->FuncParam = 3;
    socket->Setting = 25;
    socket->LinkType = dept;
    socket->SetOutFunc(TTestFuncRegistry::Make(kFuncKindOutgoing, TTestFuncRegistry::kOutNear, {"near"}).release());
    socket->SetSourceFunc(TTestFuncRegistry::Make(kFuncKindSource, TTestFuncRegistry::kSourceConst, {"const"}).release());

    // Socket sets are stored through the alteration, not with a declaration argument, so it must
    // refer to the fixture's declaration before any of them is stored.
    alteration.SetMetaRef(TMetaObjectRef::CreateWithDeclaration(&d, false, true));
  }

  // The order of these members matters. The registry is built first and destroyed last, so it is
  // there before the constructor body makes functionals and outlives the declaration that holds
  // them; the alteration goes away before the declaration it refers to.
  TTestFuncRegistry registry;
  TDeclFixture fixture;
  TType* person = nullptr;
  TAttr* name = nullptr;
  TSocket* socket = nullptr;
  TResource* resource = nullptr;
  TMetaStructAlteration alteration;
};

// The stored form is taken before the first store and compared after the last one, so a field
// changed by any of the four sets shows as a difference. The functionals are remembered as
// pointers too, because the stored form cannot tell a kept object from an equal new one.
TEST_F(DeclProps, EverySetLoadedFromItsEntityDoesNotDifferAndStoresBackUnchanged) {
  const TDeclaration& d = fixture.Decl();
  const std::string before = StoredFormOf(d);
  TFunctional* init = name->GetInFunc(kInitFunc);
  TFunctional* out = socket->GetOutFunc();
  TFunctional* source = socket->GetSourceFunc();

  TTypeProps typeProps;
  typeProps.LoadFrom(*person);
  EXPECT_FALSE(typeProps.DiffersFromEntity(*person));
  typeProps.StoreTo(d, *person);

  TAttrProps attrProps;
  attrProps.LoadFrom(*name);
  EXPECT_FALSE(attrProps.DiffersFromEntity(*name));
  attrProps.StoreTo(d, *name);

  TSocketProps socketProps;
  socketProps.LoadFrom(*socket);
  EXPECT_FALSE(socketProps.DiffersFromEntity(*socket));
  // With false the owner gets no copy of its own, so this store needs no open session.
  socketProps.StoreTo(alteration, *person, false, *socket, name->IDA);

  TResourceProps resourceProps;
  resourceProps.LoadFrom(*resource);
  EXPECT_FALSE(resourceProps.DiffersFromEntity(*resource));
  resourceProps.StoreTo(*resource);

  EXPECT_EQ(StoredFormOf(d), before);
  // The functionals are the same objects with their values.
  EXPECT_EQ(name->GetInFunc(kInitFunc), init);
  // Parameters count from 1, so number 2 is the "b" given in the fixture.
  EXPECT_EQ(ParamText(init, 2), "b");
  EXPECT_EQ(name->GetInFunc(kCalcFunc), nullptr);
  EXPECT_EQ(socket->GetOutFunc(), out);
  EXPECT_EQ(socket->GetSourceFunc(), source);
  EXPECT_EQ(ParamText(out, 1), "near");
  EXPECT_EQ(ParamText(source, 1), "const");
  // Bit 6 is not part of the set, so it is still on only because storing changes the options the
  // set carries and leaves the others alone.
  EXPECT_EQ(socket->Options, 0xFF);
  EXPECT_EQ(socket->GetA, fixture.Attr("Персона.Отдел"));
  EXPECT_EQ(socket->GetS, fixture.Socket("Персона.Отдел.2"));
  EXPECT_EQ(socket->GetCtxA, name);
  // The context link names an attribute without a socket; storing must not turn the missing socket
  // into some default one.
  EXPECT_EQ(socket->GetCtxS, nullptr);
}

// Each change of one field of a freshly loaded set makes it differ from the entity; the base fields
// Deleted and Hidden only count for DiffersFromEntity, the UID for neither.
template <class TProps>
struct TFieldChange {
  // Used only in failure messages, to tell which change went unnoticed.
  const char* field;
  std::function<void(TProps&)> change;
};

// A fresh set is loaded for every change, so one difference cannot hide that another is missed.
// DiffersFrom compares the properties proper, while DiffersFromEntity also takes in Deleted and
// Hidden; the second loop checks exactly that gap by expecting opposite answers from the two.
template <class TProps>
void ExpectEachChangeDiffers(const TDeclEntity& entity, const std::vector<TFieldChange<TProps>>& changes) {
  for (const TFieldChange<TProps>& c : changes) {
    TProps props;
    props.LoadFrom(entity);
    c.change(props);
    EXPECT_TRUE(props.DiffersFrom(entity)) << c.field;
    EXPECT_TRUE(props.DiffersFromEntity(entity)) << c.field;
  }
  const std::vector<TFieldChange<TProps>> base = {{"Deleted", [](TProps& p) { p.Deleted = !p.Deleted; }},
                                                  {"Hidden", [](TProps& p) { p.Hidden = !p.Hidden; }}};
  for (const TFieldChange<TProps>& c : base) {
    TProps props;
    props.LoadFrom(entity);
    c.change(props);
    EXPECT_FALSE(props.DiffersFrom(entity)) << c.field;
    EXPECT_TRUE(props.DiffersFromEntity(entity)) << c.field;
  }
  TProps props;
  props.LoadFrom(entity);
  // The UID is the identity of an entity and not one of its properties, so a set with another UID
  // still counts as equal.
  props.UID += 1;
  EXPECT_FALSE(props.DiffersFromEntity(entity)) << "UID";
}

std::unique_ptr<TAtomValue> StringAtom(const char* text) { return TAtomString::CreateValue(text); }

// Each entry must write a value other than the fixture's, or it would prove nothing. PrimaryAttr =
// 5 works because the fixture has attribute 6 there, and FormCreate = 2 because it has resource 1.
// When a fixture value changes, check the entry for that field as well.
TEST_F(DeclProps, AChangeOfAnyOneFieldDiffers) {
  // The ancestors are changed in two ways: one entry makes the list longer, the other keeps its
  // length and replaces the member, so comparing counts alone would not be enough. FormModify and
  // FormSelect are unset in the fixture and cover the step from none to some.
  ExpectEachChangeDiffers<TTypeProps>(
      *person, {
                   {"name", [](TTypeProps& p) { p.name += "x"; }},
                   {"kind", [](TTypeProps& p) { p.kind = 4; }},
                   {"Exactness", [](TTypeProps& p) { p.Exactness = 6; }},
                   {"Ancestors", [](TTypeProps& p) { p.Ancestors.AddIDT(kIdtClassRoot); }},
                   {"Ancestors member", [](TTypeProps& p) { p.Ancestors.GetItem(1).IDT = kIdtClassRoot; }},
                   {"PriorAnc", [](TTypeProps& p) { p.PriorAnc = 0; }},
                   {"Icon", [](TTypeProps& p) { p.SetIcon(MakeStrCell("other")); }},
                   {"no Icon", [](TTypeProps& p) { p.SetIcon(nullptr); }},
                   {"NameAttr", [](TTypeProps& p) { p.NameAttr = 0; }},
                   {"PrimaryAttr", [](TTypeProps& p) { p.PrimaryAttr = 5; }},
                   {"FormCreate", [](TTypeProps& p) { p.FormCreate = 2; }},
                   {"FormModify", [](TTypeProps& p) { p.FormModify = 1; }},
                   {"FormList", [](TTypeProps& p) { p.FormList = 0; }},
                   {"FormSelect", [](TTypeProps& p) { p.FormSelect = 2; }},
                   {"IOMask", [](TTypeProps& p) { p.IOMask.clear(); }},
                   {"Task", [](TTypeProps& p) { p.Task = "other"; }},
                   {"GUID", [](TTypeProps& p) { p.GUID = "{Q}"; }},
               });
  // The functional entries cover three cases: a changed parameter value ("a" against "A", so the
  // comparison minds case), a functional where there was none, and one removed with index 0.
  // KeyType is tested by taking the type away, VTL_LEGAL by removing its second member and
  // VTL_TABOO by adding one.
  ExpectEachChangeDiffers<TAttrProps>(
      *name, {
                 {"Name", [](TAttrProps& p) { p.Name = "x"; }},
                 {"Physic", [](TAttrProps& p) { p.Physic ^= 0x04; }},
                 {"AType", [](TAttrProps& p) { p.SetAType(std::make_unique<TTypeAddr>(kIdtLogic)); }},
                 {"Exactness", [](TAttrProps& p) { p.Exactness = 0; }},
                 {"isDynamic", [](TAttrProps& p) { p.isDynamic = false; }},
                 {"isAutoFill", [](TAttrProps& p) { p.isAutoFill = false; }},
                 {"isLateFill", [](TAttrProps& p) { p.isLateFill = true; }},
                 {"InitFunc value", [](TAttrProps& p) { p.InitFunc->SetParam(1, StringAtom("A")); }},
                 {"CalcFunc", [](TAttrProps& p) { p.SetFuncIndex(kCalcFunc, TTestFuncRegistry::kInSingle); }},
                 {"LimitFunc", [](TAttrProps& p) { p.SetFuncIndex(kLimitFunc, 0); }},
                 {"ElementCount", [](TAttrProps& p) { p.ElementCount = 3; }},
                 {"ElementNames", [](TAttrProps& p) { p.ElementNames += "четвертый\r\n"_cp; }},
                 {"KeyType", [](TAttrProps& p) { p.SetKeyType(nullptr); }},
                 {"KeyComplex", [](TAttrProps& p) { p.KeyComplex = 0; }},
                 {"KeyEtn", [](TAttrProps& p) { p.KeyEtn = 0; }},
                 {"KeyUnique", [](TAttrProps& p) { p.KeyUnique = false; }},
                 {"RelationWord", [](TAttrProps& p) { p.RelationWord = 0; }},
                 {"RelationLink", [](TAttrProps& p) { p.RelationLink = 8; }},
                 {"VTL_LEGAL", [](TAttrProps& p) { p.VTL_LEGAL.Delete(2); }},
                 {"VTL_TABOO", [](TAttrProps& p) { p.VTL_TABOO.AddIDT(kIdtLogic); }},
                 {"DelTrigger", [](TAttrProps& p) { p.DelTrigger = 0; }},
                 {"RstrDelTrgr", [](TAttrProps& p) { p.RstrDelTrgr = 0; }},
                 {"RstrLackTrgr", [](TAttrProps& p) { p.RstrLackTrgr = 0; }},
                 {"IOMask", [](TAttrProps& p) { p.IOMask = "#"; }},
                 {"Store", [](TAttrProps& p) { p.Store = 0; }},
                 {"EVisibility", [](TAttrProps& p) { p.EVisibility = 0; }},
                 {"isObjHEntry", [](TAttrProps& p) { p.isObjHEntry = false; }},
                 {"GUID", [](TAttrProps& p) { p.GUID = "{B}"; }},
             });
  // The link fields hold numbers, and the loaded ones are GetA 6 with GetS 2, SetA 6 with SetS 1,
  // GetCtxA 5 without a socket, and GetCtxA2 6 with GetCtxS2 1. Attribute and socket are changed
  // separately, so a comparison that looked only at the attribute half of a link would fail here.
  // Options 0 and 7 stand for the two ends of the option range.
  ExpectEachChangeDiffers<TSocketProps>(
      *socket, {
                   {"Kind", [](TSocketProps& p) { p.Kind = skParam; }},
                   {"Elem", [](TSocketProps& p) { p.Elem = 0; }},
                   {"option 0", [](TSocketProps& p) { p.SetOption(0, false); }},
                   {"option 7", [](TSocketProps& p) { p.SetOption(7, false); }},
                   {"GetA", [](TSocketProps& p) { p.GetA = 5; }},
                   {"SetA", [](TSocketProps& p) { p.SetA = 0; }},
                   {"GetCtxA", [](TSocketProps& p) { p.GetCtxA = 6; }},
                   {"GetCtxA2", [](TSocketProps& p) { p.GetCtxA2 = 0; }},
                   {"GetS", [](TSocketProps& p) { p.GetS = 1; }},
                   {"SetS", [](TSocketProps& p) { p.SetS = 2; }},
                   {"GetCtxS", [](TSocketProps& p) { p.GetCtxS = 1; }},
                   {"GetCtxS2", [](TSocketProps& p) { p.GetCtxS2 = 0; }},
                   {"Vector", [](TSocketProps& p) { p.Vector = svOut; }},
                   {"FuncKind", [](TSocketProps& p) { p.FuncKind = 1; }},
                   {"ParamIndex", [](TSocketProps& p) { p.ParamIndex = 0; }},
                   {"Byte25", [](TSocketProps& p) { p.Byte25 = 0; }},
                   {"Func", [](TSocketProps& p) { p.Func->FuncIndex = TTestFuncRegistry::kOutPlain; }},
                   {"SourceFunc value", [](TSocketProps& p) { p.SourceFunc->SetParam(1, StringAtom("other")); }},
                   {"TypeIDT", [](TSocketProps& p) { p.TypeIDT = 0; }},
               });
  ExpectEachChangeDiffers<TResourceProps>(*resource, {
                                                         {"name", [](TResourceProps& p) { p.name = "x"; }},
                                                         {"Value1", [](TResourceProps& p) { p.Value1 = 0; }},
                                                         {"Value2", [](TResourceProps& p) { p.Value2 = 0; }},
                                                         {"Value3", [](TResourceProps& p) { p.Value3 = 0; }},
                                                     });
}

// Storing over an existing entity must not renumber it, while the other base fields, such as
// Deleted, are taken over.
TEST_F(DeclProps, StoreBaseKeepsAnExistingUIDAndGivesANewEntityTheSets) {
  TAttrProps props;
  props.LoadFrom(*name);
  props.UID = 9999;
  props.Deleted = true;
  const int32_t uid = name->UID;
  // The rule checked next applies to an entity that already has a UID; with 0 the test would show
  // nothing.
  ASSERT_NE(uid, 0);
  props.StoreBase(*name);
  EXPECT_EQ(name->UID, uid);
  EXPECT_TRUE(name->Deleted);

  // This attribute is new and belongs to no declaration, so the set's UID 9999 is taken. The
  // declaration is still passed, since the numbers of the set are resolved in it.
  TAttr fresh;
  props.StoreTo(fixture.Decl(), fresh);
  EXPECT_EQ(fresh.UID, 9999);
  EXPECT_FALSE(props.DiffersFromEntity(fresh));
  EXPECT_EQ(fresh.ElementNames, name->ElementNames);
}

// 38 is the length of a GUID in braces: 32 digits, 4 hyphens and 2 braces. The text here has 40
// characters, so the trailing "xy" is dropped; a shorter one is stored as it is, without padding.
TEST_F(DeclProps, AnAttributeIdentifierIsCutTo38CharactersWhenStored) {
  TAttrProps props;
  props.LoadFrom(*name);
  const std::string long40 = "{01234567-89AB-CDEF-0123-456789ABCDEF}xy";
  props.GUID = long40;
  props.StoreTo(fixture.Decl(), *name);
  EXPECT_EQ(name->GUID, long40.substr(0, 38));
  props.GUID = "{short}";
  props.StoreTo(fixture.Decl(), *name);
  EXPECT_EQ(name->GUID, "{short}");
}

// In a set a link to an attribute or form is a number, and 0 means none. Персона has attributes up
// to IDA 6, so 99 finds nothing and is stored as none instead of raising an error. FormCreate was
// not touched and must still lead to the same resource.
TEST_F(DeclProps, ATypeSetWithoutNamingAttributeOrListFormStoresNone) {
  TTypeProps props;
  props.LoadFrom(*person);
  props.NameAttr = 0;
  props.FormList = 0;
  props.PrimaryAttr = 99;  // beyond the map: none as well
  props.StoreTo(fixture.Decl(), *person);
  EXPECT_EQ(person->NameAttr, nullptr);
  EXPECT_EQ(person->FormList, nullptr);
  EXPECT_EQ(person->PrimaryAttr, nullptr);
  EXPECT_EQ(person->FormCreate, resource);

  // Numbers name the type's own entities.
  props.NameAttr = 6;
  // Resource 2 is Список, whose place as the list form was cleared above; the resource itself
  // stays in the type and can be named again.
  props.FormModify = 2;
  props.StoreTo(fixture.Decl(), *person);
  EXPECT_EQ(person->NameAttr, fixture.Attr("Персона.Отдел"));
  EXPECT_EQ(person->FormModify, person->Resources().GetResource(2));
}

// A bad type number raises an error, unlike a bad attribute number in a type set. The lists of
// types must be resolved before the first field is written: the new name is valid by itself, and
// if it were stored first, the failing list would leave the attribute half changed.
TEST_F(DeclProps, StoringTypesWritesNothingWhenANumberIsOutOfTheDeclaration) {
  TAttrProps props;
  props.LoadFrom(*name);
  props.Name = "changed";
  props.VTL_TABOO.AddIDT(999);
  const std::string before = StoredFormOf(fixture.Decl());
  EXPECT_EQ(MessageOf([&] { props.StoreTo(fixture.Decl(), *name); }), "TIndexList.CheckIndex: неверный индекс"_cp);
  EXPECT_EQ(StoredFormOf(fixture.Decl()), before);
}

// Every case asks for the same numbers, attribute 5 with socket 1 in both directions, so the
// result depends only on the type in which 5 is looked up. In the owner Персона it is Имя, in
// Отдел it is Название. TypeIDT redirects the get link for skTrpGet and the set link for skTrpSet;
// skParam keeps no get link and skConstant neither.
TEST_F(DeclProps, SocketLinksAreLookedUpWhereTheSocketKindSays) {
  // Отдел.Название (IDA 5) has socket 1; so do Персона.Отдел (IDA 6) and Персона.Имя (IDA 5).
  TType* dept = fixture.Type("Отдел");
  TAttr* deptName = fixture.Attr("Отдел.Название");
  TAttr* personDept = fixture.Attr("Персона.Отдел");
  struct Case {
    uint8_t kind;
    int32_t typeIDT;
    TAttr* get;  // expected GetA (GetS is its socket 1)
    TAttr* set;
  };
  const Case cases[] = {
      {skMain, 0, name, name},
      {skParam, 0, nullptr, name},
      {skTrpGet, dept->IDT, deptName, name},
      {skTrpGet, 0, nullptr, name},  // the declared type "строка" has no attribute 5
      {skTrpSet, dept->IDT, name, deptName},
      {skConstant, dept->IDT, nullptr, nullptr},
  };
  // The cases run on one socket, and LoadFrom picks up what the case before stored. That is why
  // the kind, type, get, set and first context numbers are all assigned again in each round.
  for (const Case& c : cases) {
    TSocketProps props;
    props.LoadFrom(*socket);
    props.Kind = c.kind;
    props.TypeIDT = c.typeIDT;
    props.GetA = props.SetA = 5;
    props.GetS = props.SetS = 1;
    props.GetCtxA = 6;
    props.GetCtxS = 1;
    props.StoreTo(alteration, *person, false, *socket, name->IDA);
    SCOPED_TRACE(c.kind);
    EXPECT_EQ(socket->GetA, c.get);
    EXPECT_EQ(socket->GetS, c.get ? c.get->Sockets().GetSocket(1) : nullptr);
    EXPECT_EQ(socket->SetA, c.set);
    EXPECT_EQ(socket->SetS, c.set ? c.set->Sockets().GetSocket(1) : nullptr);
    // Context links ignore the kind and the carried type: 6 is looked up in the owner, even for
    // skConstant.
    EXPECT_EQ(socket->GetCtxA, personDept);
    EXPECT_EQ(socket->GetCtxS, personDept->Sockets().GetSocket(1));
    EXPECT_EQ(socket->Kind, c.kind);
    // The set still asks for attribute 5 where the socket got none, so it differs after its own
    // store. For skMain both links are found and nothing differs; for skParam the get link is
    // dropped and the set differs.
    EXPECT_EQ(props.DiffersFrom(*socket), !(c.get && c.set));  // a link the kind does not allow is lost
  }
  // An unknown kind must be refused before anything is written. Elem = 77 is the probe: if it
  // reached the socket, the store would have begun before the kind was checked.
  TSocketProps bad;
  bad.LoadFrom(*socket);
  bad.Kind = 5;
  bad.Elem = 77;
  EXPECT_EQ(MessageOf([&] { bad.StoreTo(alteration, *person, false, *socket, name->IDA); }), "CASE OUT OF RANGE: AKind");
  EXPECT_NE(socket->Elem, 77);
}

// Сотрудник only inherits Имя and Отдел. Storing with make-own turns such slots into redefined
// copies, which is a change of the structure and therefore needs an open session. The refused
// first attempt must leave the slot inherited.
TEST_F(DeclProps, StoringASocketWithMakeOwnGivesTheOwnerItsCopyInsideASession) {
  TType* employee = fixture.Type("Сотрудник");
  TSocketProps props;
  props.LoadFrom(*socket);
  EXPECT_EQ(MessageOf([&] { props.StoreTo(alteration, *employee, true, *socket, name->IDA); }),
            std::string(kSessionNotOpen));
  ASSERT_EQ(employee->Attrs().GetState(name->IDA), amrsInherited);

  // Sets the session depth by hand, which is enough for the store to take the session as open; the
  // last line of the test puts it back to 0.
  alteration.AlterationDeep = 1;
  props.StoreTo(alteration, *employee, true, *socket, name->IDA);
  EXPECT_EQ(employee->Attrs().GetState(name->IDA), amrsRedefined);
  EXPECT_EQ(employee->Attrs().GetState(6), amrsRedefined);  // the linked attribute of the owner too
  // The get link asks for attribute 6 of the owner. As that slot was inherited too, it is copied
  // first, and the link leads to the copy in Сотрудник instead of the attribute of Персона.
  EXPECT_EQ(socket->GetA, employee->GetAttr(6));
  EXPECT_NE(socket->GetA, fixture.Attr("Персона.Отдел"));
  EXPECT_EQ(socket->GetS, fixture.Socket("Персона.Отдел.2"));  // the copy inherits the sockets
  // The context link names IDA 5, the attribute that was itself just made the owner's own, so it
  // must lead to the new copy as well.
  EXPECT_EQ(socket->GetCtxA, employee->GetAttr(name->IDA));
  alteration.AlterationDeep = 0;
}

// The ancestor passed to a type set becomes its only list member, stored as an IDT; a null
// ancestor leaves the list empty, as for a root type.
TEST_F(DeclProps, InitFillsTheNamedFields) {
  const TDeclaration& d = fixture.Decl();
  TTypeProps type;
  type.Init("Новый"_cp, tkClass, person, 3, person->IDT);
  EXPECT_EQ(type.name, "Новый"_cp);
  EXPECT_EQ(type.kind, tkClass);
  EXPECT_EQ(type.Exactness, 3);
  EXPECT_EQ(type.PriorAnc, person->IDT);
  ASSERT_EQ(type.Ancestors.GetCount(), 1);
  EXPECT_EQ(type.Ancestors.GetItem(1).IDT, person->IDT);
  TTypeProps root;
  root.Init("Корень"_cp, tkStructure, nullptr, 0, 0);
  EXPECT_EQ(root.Ancestors.GetCount(), 0);

  TAttrProps attr;
  attr.Init("Имя"_cp, 0x94, 2, *d.Types().GetNumberType());
  EXPECT_EQ(TTypeAddr::GetIDT(attr.AType.get()), d.Types().GetNumberType()->IDT);
  EXPECT_TRUE(attr.IsInterval());
  EXPECT_EQ(attr.GetListKind(), 1);
  EXPECT_EQ(attr.GetMethod(), 0);
  EXPECT_TRUE(attr.IsArray());

  TSocketProps s;
  // The two integers after the functional class are the parameter index and the functional kind,
  // in that order. The three flags passed as true give 1 + 4 + 16 = 0x15.
  s.Init(skTrpGet, 4, true, false, true, person, &TOutFunc_TestPlain::StaticClass(), 2, 3, svIn, true);
  EXPECT_EQ(s.Kind, skTrpGet);
  EXPECT_EQ(s.Elem, 4);
  EXPECT_EQ(s.Options, 0x15);  // options 0, 2 and 4
  EXPECT_EQ(s.TypeIDT, person->IDT);
  EXPECT_EQ(s.Func->FuncIndex, TTestFuncRegistry::kOutPlain);
  EXPECT_EQ(s.ParamIndex, 2);
  EXPECT_EQ(s.FuncKind, 3);
  EXPECT_EQ(s.Vector, svIn);
  // Setting option 6 is accepted without an error but has no effect, since the set does not carry
  // that bit.
  s.SetOption(6, true);
  EXPECT_FALSE(s.HasOption(6));
  // Init may be called again on a used set and must clear what the first call left. A null type
  // gives IDT 0, and a null functional class gives index 0 in a Func that still exists and can be
  // read.
  s.Init(skMain, 0, false, false, false, nullptr, nullptr, 0, 0, svOut, false);
  EXPECT_EQ(s.TypeIDT, 0);
  EXPECT_EQ(s.Func->FuncIndex, 0);
}

// Reading and setting accept different ranges. GetFuncIndex answers 0 for kinds 0 and 4 and raises
// from 5 on, while SetFuncIndex ignores kind 0 but already raises for 4.
TEST_F(DeclProps, FunctionalKindsOutOfRangeAreRefused) {
  TAttrProps props;
  props.LoadFrom(*name);
  EXPECT_EQ(props.GetFuncIndex(kInitFunc), TTestFuncRegistry::kInPair);
  EXPECT_EQ(props.GetFuncIndex(kCalcFunc), 0);
  EXPECT_EQ(props.GetFuncIndex(kLimitFunc), TTestFuncRegistry::kInSingle);
  EXPECT_EQ(props.GetFuncIndex(0), 0);
  EXPECT_EQ(props.GetFuncIndex(4), 0);
  EXPECT_EQ(MessageOf([&] { props.GetFuncIndex(5); }), "CASE OUT OF RANGE: AKind");
  props.SetFuncIndex(0, 7);  // sets nothing
  props.SetFuncIndex(kCalcFunc, 2);
  EXPECT_EQ(props.CalcFunc->FuncIndex, 2);
  EXPECT_EQ(MessageOf([&] { props.SetFuncIndex(4, 1); }), "CASE OUT OF RANGE: AKind");

  // Storing a set without a functional removes the attribute's.
  props.SetFuncIndex(kInitFunc, 0);
  // Storing compares the set with the attribute's functionals: index 0 takes the initial one away,
  // and index 2, set above where the attribute had no calculation, creates a functional of the
  // matching class.
  props.StoreTo(fixture.Decl(), *name);
  EXPECT_EQ(name->GetInFunc(kInitFunc), nullptr);
  EXPECT_EQ(&name->GetInFunc(kCalcFunc)->ClassType(), &TInFunc_TestSingle::StaticClass());
}

// The sets are called through their base class, so the compiler cannot reject a wrong entity and
// the check has to happen at run time. The message names the set, the method called, the class
// needed and the class received.
TEST_F(DeclProps, AnEntityOfAnotherClassIsRefusedNamingBothClasses) {
  TTypeProps typeProps;
  TAttrProps attrProps;
  TSocketProps socketProps;
  TResourceProps resourceProps;
  struct Case {
    TDeclEntityProps* props;
    const TDeclEntity* entity;
    std::string expected;
  };
  const Case cases[] = {
      {&typeProps, name, "TTypeProps.DiffersFrom needs TType, got TAttr"},
      {&attrProps, person, "TAttrProps.DiffersFrom needs TAttr, got TType"},
      {&socketProps, resource, "TSocketProps.DiffersFrom needs TSocket, got TResource"},
      {&resourceProps, socket, "TResourceProps.DiffersFrom needs TResource, got TSocket"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MessageOf([&] { c.props->DiffersFrom(*c.entity); }), "Invalid class typecast: " + c.expected);
    std::string viaEntity = c.expected;
    // 11 is the length of "DiffersFrom". The expected text is the same for both methods except for
    // the name, as DiffersFromEntity must report itself and not the comparison it shares.
    viaEntity.replace(viaEntity.find("DiffersFrom"), 11, "DiffersFromEntity");
    EXPECT_EQ(MessageOf([&] { c.props->DiffersFromEntity(*c.entity); }), "Invalid class typecast: " + viaEntity);
  }
  EXPECT_EQ(MessageOf([&] { attrProps.LoadFrom(*socket); }),
            "Invalid class typecast: TAttrProps.LoadFrom needs TAttr, got TSocket");
}

// Each name is written with a line break after it, not between names, which keeps close cases
// apart: an empty list gives an empty text, while a list of one empty name gives a single break.
// Reading is more lenient and also takes a lone \n or \r as a break, and a last name without one,
// so "a\nb\rc" gives three names.
TEST(ElementNamesText, RoundTripsEveryList) {
  const std::vector<std::vector<std::string>> lists = {{}, {""}, {"a"}, {"a", ""}, {"", "b", ""}};
  for (const auto& list : lists) EXPECT_EQ(ElementNamesFromText(ElementNamesText(list)), list);
  EXPECT_EQ(ElementNamesText({"a", "b"}), "a\r\nb\r\n");
  EXPECT_EQ(ElementNamesFromText("a\nb\rc"), (std::vector<std::string>{"a", "b", "c"}));
}

}  // namespace
}  // namespace kx::testing
