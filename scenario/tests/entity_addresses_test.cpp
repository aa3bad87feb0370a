// Entity addresses: the escaped, display and id texts and their parser, data paths and record routes,
// retargeting, forms of a class, icons and captions of every entity kind, binding to controls, and the
// small mappings (atom kinds, outgoing flags).
#include "scenario/entity_addresses.h"

#include <gtest/gtest.h>

#include "controls/controls_init.h"
#include "controls/image_panel.h"
#include "controls/tests/image_panel_fixture.h"
#include "controls/kx_tree.h"
#include "foundation/conversion.h"
#include "foundation/obj_maker.h"
#include "objmodel/func_manager.h"
#include "objmodel/func_point.h"
#include "objmodel/om_forms.h"
#include "scenario/om_value.h"
#include "scenario/tests/om_fixture.h"
#include "values/date_atoms.h"
#include "values/kx_image.h"
#include "values/path_atoms.h"

namespace kx {
namespace {

// Turns the outcome of a call into text, so a test can compare the exact message with EXPECT_EQ.
// Only EKxException and its descendants are caught; another exception passes through and fails the
// test. A call that raises nothing yields a marker text, so a missing exception appears as a plain
// mismatch. Whatever the call returns is dropped.
std::string EntityError(const std::function<void()>& f) {
  try {
    f();
  } catch (const EKxException& e) {
    return e.what();
  }
  return "(no error)";
}

// One part of an image: its store, name and rectangle.
struct TPartView {
  int32_t Store;
  std::string Name;
  TRect Rect;
  // Lets gtest compare whole vectors of parts, so a part in the wrong order, store or rectangle
  // fails the test.
  bool operator==(const TPartView&) const = default;
};
// gtest finds this by argument lookup and prints a failed comparison as, for example, "1>form
// 0,0,1000,1000" instead of raw bytes.
std::ostream& operator<<(std::ostream& s, const TPartView& p) {
  return s << p.Store << ">" << p.Name << " " << p.Rect.Left << "," << p.Rect.Top << "," << p.Rect.Right << ","
            << p.Rect.Bottom;
}
// Copies the parts out, so the result may outlive the image; callers pass the pointer of a
// temporary that dies at the end of the expression. A null image gives an empty list, which then
// differs from an expected icon instead of crashing the test.
std::vector<TPartView> Parts(TKxImage* image) {
  std::vector<TPartView> parts;
  for (int32_t i = 0; image && i < image->GetPartCount(); ++i) {
    TImagePart& part = image->GetPart(i);
    parts.push_back({part.Source().StoreIndex, part.Source().Name, part.Rect});
  }
  return parts;
}

// The rectangles that expected icon parts are compared with. kCentre is 600 by 600 and leaves 200
// free on each side of kWhole; kOverlay has the same size but is pushed against the right and
// bottom edges.
constexpr TRect kWhole{0, 0, 1000, 1000};
constexpr TRect kCentre{200, 200, 800, 800};
constexpr TRect kOverlay{400, 400, 1000, 1000};

class EntityAddrTest : public kx::testing::ImagePanelFixture {
 protected:
  // The base fixture comes first, then the controls, and only then the lookup of "res", because
  // the registration is what brings that store in. The index is looked up rather than written
  // down, as expected icons name their store by number. If the check fails, gtest skips the test
  // body.
  void SetUp() override {
    ImagePanelFixture::SetUp();
    RegisterControls();  // with the built-in store "res"
    resStore = ImageMan().IndexOfPrefix("res");
    ASSERT_NE(resStore, 0);
  }
  // Undoes SetUp in reverse: the controls go before the base fixture they were registered on top
  // of.
  void TearDown() override {
    DoneControls();
    ImagePanelFixture::TearDown();
  }
  int32_t IDT(const TType* t) const { return t->IDT; }
  // An address of the order class, with the path steps given as (IDA, element) pairs.
  TOMAttrAddr OrderAddr(std::vector<TOMStep> path, int32_t ida, int32_t elem) {
    // The constructor takes the last step, the attribute and element the address ends at; Path
    // holds the steps that lead there. So OrderAddr({{buyer, 0}}, name, 0) means "through the
    // buyer to the name".
    TOMAttrAddr a(fx.Order->IDT, ida, elem);
    a.Path = std::move(path);
    return a;
  }
  // A member, so each test gets a new model and may add variables, forms or sockets without
  // disturbing the others.
  test::TOMFixture fx;
  int32_t resStore = 0;
};

// ---- texts and parsing ----

TEST_F(EntityAddrTest, EscapedTextsWriteAndParseBack) {
  struct TCase {
    TOMAttrAddr Address;
    std::string_view Escaped;
    std::string_view Display;
  };
  const int32_t buyer = fx.OrderClient->IDA, clients = fx.Clients->IDA;
  // A reference attribute is written as its class with its own name in parentheses, a plain one by
  // its name alone. Separators inside a name become a backslash and two hex digits: "X(1)" turns
  // into X\281\29, which reads as \28, the digit 1, then \29, and the dot of "a.b" becomes \2e.
  // Element 2 of the clients gives "Второй<2>" in the escaped text and "Второй" in the display
  // text.
  const std::vector<TCase> cases = {
      // A reference attribute "a.b" to the class "X(1)".
      {OrderAddr({}, fx.OrderX->IDA, 0), R"(X\281\29(a\2eb))", "X(1)(a.b)"},
      {OrderAddr({}, fx.OrderName->IDA, 0), "Имя"_cp, "Имя"_cp},
      {OrderAddr({{buyer, 0}}, fx.ClientName->IDA, 0), "Клиент(Покупатель).Имя"_cp, "Клиент(Покупатель).Имя"_cp},
      // Element names on two steps: the number is read up to the first ">".
      {OrderAddr({{clients, 2}}, fx.Phone->IDA, 3), "Клиент(Клиенты):Второй<2>.Телефон:Работа<3>"_cp,
       "Клиент(Клиенты):Второй.Телефон:Работа"_cp},
      // An element whose name is empty shows its number.
      {OrderAddr({{clients, 1}}, fx.Phone->IDA, 2), "Клиент(Клиенты):Первый<1>.Телефон:2"_cp,
       "Клиент(Клиенты):Первый.Телефон:2"_cp},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(AttrAddrToEscapedText(c.Address), c.Escaped);
    EXPECT_EQ(AttrAddrToText(c.Address), c.Display);
    // Only the escaped text is parsed back. The display text has lost the numbers of named
    // elements and the escapes, so it can't be relied on to restore the address.
    std::unique_ptr<TOMAttrAddr> back = ParseAttrAddr(c.Escaped, TOMTypeAddr(fx.Order->IDT));
    EXPECT_TRUE(TCustomValue::IsEqual(back.get(), &c.Address)) << c.Escaped << " -> " << back->GetText();
  }
  // Named and invalid addresses.
  TOMAttrAddr named;
  // An address without ids but with Text stands for a name, and both writers return that name.
  named.Text = "Итого"_cp;
  EXPECT_EQ(AttrAddrToEscapedText(named), std::string("Итого"_cp));
  EXPECT_EQ(AttrAddrToText(named), std::string("Итого"_cp));
  // A class without an attribute (IDA 0) has no attribute text, so the result is empty.
  EXPECT_EQ(AttrAddrToText(TOMAttrAddr(fx.Order->IDT, 0, 0)), "");
  EXPECT_EQ(AttrToText(*fx.Client, *fx.Phone, 1), std::string("Телефон:Дом"_cp));
}

TEST_F(EntityAddrTest, ParsingFindsByNameOrByTheReferencedClassAndReadsElements) {
  struct TCase {
    std::string_view Text;
    TOMAttrAddr Expected;
  };
  const TOMTypeAddr client(fx.Client->IDT);
  // The rows cover a lookup that ignores case and surrounding blanks, a bare element number, and a
  // name followed by its number, where <3> gives the element.
  const std::vector<TCase> cases = {
      {"Имя"_cp, TOMAttrAddr(fx.Client->IDT, fx.ClientName->IDA, 0)},
      {"  имя  "_cp, TOMAttrAddr(fx.Client->IDT, fx.ClientName->IDA, 0)},
      {"Телефон:2"_cp, TOMAttrAddr(fx.Client->IDT, fx.Phone->IDA, 2)},
      {"Телефон:Работа<3>"_cp, TOMAttrAddr(fx.Client->IDT, fx.Phone->IDA, 3)},
  };
  for (const TCase& c : cases) {
    std::unique_ptr<TOMAttrAddr> parsed = ParseAttrAddr(c.Text, client);
    EXPECT_TRUE(TCustomValue::IsEqual(parsed.get(), &c.Expected)) << c.Text << " -> " << parsed->GetText();
  }
  // "Клиент.Имя" from the order: the first reference attribute to the class "Клиент", then its "Имя".
  std::unique_ptr<TOMAttrAddr> path = ParseAttrAddr("Клиент.Имя"_cp, TOMTypeAddr(fx.Order->IDT));
  // The text names the class, not the attribute: "Клиент" leads to the buyer reference with
  // element 0, and "Имя" is then looked up in the client class.
  TOMAttrAddr expected = OrderAddr({{fx.OrderClient->IDA, 0}}, fx.ClientName->IDA, 0);
  EXPECT_TRUE(TCustomValue::IsEqual(path.get(), &expected)) << path->GetText();
  // The start may be an attribute address: its class along its path.
  std::unique_ptr<TOMAttrAddr> fromAttr = ParseAttrAddr("Телефон"_cp, expected);
  // The start address ends at the client's name, so the search begins in the client class that
  // holds it, not in the order class where the path starts.
  EXPECT_EQ(fromAttr->IDT, fx.Client->IDT);

  // An element name alone is not looked up. Without <n> the part after the colon must be a number,
  // so "Дом" ends in a conversion error.
  EXPECT_THROW(ParseAttrAddr("Телефон:Дом"_cp, client), EConvertError);
  // Empty text, a text of dots alone and an unknown start class (999) share one general message,
  // while a well-formed but unknown name is reported together with the class searched.
  EXPECT_EQ(EntityError([&] { ParseAttrAddr("", client); }), kAttrAddrError);
  EXPECT_EQ(EntityError([&] { ParseAttrAddr("...", client); }), kAttrAddrError);
  EXPECT_EQ(EntityError([&] { ParseAttrAddr("Нет"_cp, client); }),
            std::string("Атрибут \"Нет\" не найден в классе \"Клиент\""_cp));
  EXPECT_EQ(EntityError([&] { ParseAttrAddr("Имя", TOMTypeAddr(999)); }), kAttrAddrError);
}

TEST_F(EntityAddrTest, IdTextsDataPathsAndRecordRoutes) {
  TOMAttrAddr address = OrderAddr({{fx.Clients->IDA, 2}}, fx.Phone->IDA, 0);
  // An element number of 0 is left out of the id text: the clients step gives "id:2", the phone
  // step just "id".
  EXPECT_EQ(AttrAddrToIdText(address), Format("%d:2.%d", {fx.Clients->IDA, fx.Phone->IDA}));
  std::unique_ptr<TAtomPath> path = AttrAddrToPath(address);
  ASSERT_EQ(path->GetCount(), 2);
  // Path items count from 1, so item 1 is the first step, the clients with element 2.
  EXPECT_EQ(path->GetItem(1), (TPathItem{static_cast<uint32_t>(fx.Clients->IDA), 2}));
  std::unique_ptr<TOMAttrAddr> back = PathToAttrAddr(fx.Order->IDT, *path);
  EXPECT_TRUE(TCustomValue::IsEqual(back.get(), &address));

  TObjMaker writer;
  // The 7 is entered first to show that the address route is added to the writer's current route
  // and does not replace it.
  writer.Enter(7);
  EnterAttrAddrRoute(writer, address, 4);
  EXPECT_EQ(RouteToText(writer.GetCurrentRoute()),
            Format("7.%d.2.3.1.%d.1.1.5", {fx.Clients->IDA, fx.Phone->IDA}));
  // One Leave takes back the whole address route, however many numbers it added, and leaves the
  // caller's 7.
  writer.Leave();
  EXPECT_EQ(RouteToText(writer.GetCurrentRoute()), "7");

  TOMAttrAddr elements = OrderAddr({{fx.OrderClient->IDA, 4}, }, fx.Phone->IDA, 3);
  // Changes the address in place. The buyer is a single reference, so its element 4 drops to 0;
  // the phone is an array and keeps its 3.
  ClearNonArrayElems(elements);
  EXPECT_EQ(elements.Path[0].Elem, 0);  // not an array
  EXPECT_EQ(elements.Elem, 3);          // an array
}

TEST_F(EntityAddrTest, RetargetingGivesNilForItsOwnClassAndACopyForARelatedOne) {
  TOMAttrAddr address = OrderAddr({{fx.OrderClient->IDA, 0}}, fx.ClientName->IDA, 0);
  // Null means there is nothing to change, because the address already belongs to the class or is
  // empty. Callers must keep their own address then, not treat null as an error.
  EXPECT_EQ(RetargetAttrAddr(address, TOMTypeAddr(fx.Order->IDT)), nullptr);
  EXPECT_EQ(RetargetAttrAddr(TOMAttrAddr(), TOMTypeAddr(fx.Order->IDT)), nullptr);
  std::unique_ptr<TOMAttrAddr> moved = RetargetAttrAddr(address, TOMTypeAddr(fx.SubOrder->IDT));
  ASSERT_NE(moved, nullptr);
  EXPECT_EQ(moved->IDT, fx.SubOrder->IDT);
  // The steps stay as they are, since the related class knows the attributes by the same ids; just
  // the class id differs from the source.
  EXPECT_EQ(moved->Path, address.Path);
  EXPECT_EQ(moved->IDA, address.IDA);
  // A class that does not hold the steps: the converter finds no such attribute there.
  EXPECT_EQ(EntityError([&] { RetargetAttrAddr(address, TOMTypeAddr(fx.X->IDT)); }),
            std::string("Атрибут не найден в классе"_cp));
}

// ---- forms ----

TEST_F(EntityAddrTest, ClassFormsByDefaultNumberThroughAncestorsAndTheFallback) {
  TOMType& order = *fx.om.GetType(fx.Order->IDT);
  std::unique_ptr<TOMFormAddr> object = CreateClassForm(order, "Карточка"_cp, ftClass, fkObject);
  std::unique_ptr<TOMFormAddr> report = CreateClassForm(order, "Отчет"_cp, ftReport, fkList);
  std::unique_ptr<TOMFormAddr> list = CreateClassForm(order, "Список"_cp, ftClass, fkList);
  const TOMTypeAddr sub(fx.SubOrder->IDT);
  // Maps a missing form to a zero GUID, so a failed lookup shows as a mismatch instead of a null
  // dereference.
  auto formOf = [&](TOMForm* form) { return form ? form->GetAddr().UIDF : TGUID{}; };
  // The forms were made for the order class and are asked for from its subclass, so each hit is
  // found through the ancestor. No default is set yet: number 3 falls back to the class list form
  // and number 0 to the class object form.
  EXPECT_EQ(formOf(FindClassForm(sub, 3)), list->UIDF);
  EXPECT_EQ(formOf(FindClassForm(sub, 0)), object->UIDF);
  EXPECT_EQ(formOf(FindFirstClassForm(sub, ftReport, 0)), report->UIDF);
  EXPECT_EQ(FindFirstClassForm(sub, ftFolder, 0), nullptr);
  // A default of the ancestor wins over the fallback.
  std::unique_ptr<TTypeModifier> modifier = TTypeModifier::CreateForType(TOMTypeAddr(fx.Order->IDT));
  // Makes the report form the default for number 2 on the ancestor. The declaration has to be
  // saved and the form caches reset before the next lookup, or the lookup could still answer from
  // the earlier state.
  modifier->Decl.Forms[2] = report->UIDF;
  modifier->SaveTypeDecl();
  fx.om.ResetFormCaches();
  EXPECT_EQ(formOf(FindClassForm(sub, 2)), report->UIDF);
  // Class X has no forms of its own or inherited, so even the fallback ends in null.
  EXPECT_EQ(FindClassForm(TOMTypeAddr(fx.X->IDT), 1), nullptr);
  // The new form carries what it was made with.
  TOMForm* made = fx.om.GetFormByAddr(*list);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->GetFormDecl()->Name, std::string("Список"_cp));
  EXPECT_EQ(GetEntityCaption(list.get()), std::string("Список"_cp));
}

TEST_F(EntityAddrTest, FormIconsAndCaptionsByTypeAndKind) {
  struct TCase {
    TFormType Type;
    TFormKind Kind;
    std::string_view Icon;
    std::string_view Caption;
  };
  // An icon name is a base picture, a colon and an inner picture. The part after the colon may be
  // empty, as in "folder:", and a missing type or kind gives an empty name. Desktops have an icon
  // but no built caption.
  const std::vector<TCase> cases = {
      {ftClass, fkObject, "form:object", "Объект класса \"Клиент\""_cp},
      {ftClass, fkList, "form:list2", "Список класса \"Клиент\""_cp},
      {ftReport, fkObject, "list:object", "Объектный отчет класса \"Клиент\""_cp},
      {ftReport, fkList, "list:list2", "Списковый отчет класса \"Клиент\""_cp},
      {ftDesktop, fkObject, "desktop:", ""},
      {ftConstructDesktop, fkList, "desktop:classes", ""},
      {ftConstruct, fkObject, "form:classes", "Конструкторская форма \"Клиент\""_cp},
      {ftFolder, fkObject, "folder:", "Объектная папка класса \"Клиент\""_cp},
      {ftFolder, fkList, "folder:", "Списковая папка класса \"Клиент\""_cp},
      {ftNone, fkObject, "", ""},
      {ftClass, fkNone, "", ""},
  };
  for (const TCase& c : cases) {
    // The declaration starts without a name, so the first caption is built from type, kind and
    // class. Setting the name afterwards must override it, also in rows whose built caption is
    // empty.
    TFormDecl decl;
    decl.Type = c.Type;
    decl.Kind = c.Kind;
    EXPECT_EQ(GetFormIconName(decl), c.Icon) << int(c.Type) << "/" << int(c.Kind);
    EXPECT_EQ(GetFormCaption(fx.Client->IDT, decl), c.Caption) << int(c.Type) << "/" << int(c.Kind);
    decl.Name = "Своя"_cp;  // an own caption wins whatever the type
    EXPECT_EQ(GetFormCaption(fx.Client->IDT, decl), decl.Name);
  }
  TFormDecl list;
  list.Type = ftClass;
  list.Kind = fkList;
  // The same pair as pictures: "form:list2" becomes "form" over the whole area with "list2" in the
  // centre, in that order.
  EXPECT_EQ(Parts(GetFormIcon(list).get()),
            (std::vector<TPartView>{{kEntityIconStore, "form", kWhole}, {kEntityIconStore, "list2", kCentre}}));
}

// ---- icons and captions ----

TEST_F(EntityAddrTest, NamedAddressesShowTheirNameAndAHelpIcon) {
  struct TCase {
    std::unique_ptr<TOMAddr> Address;
    std::vector<TPartView> Icon;
  };
  // Takes the address over and hands it back as a base pointer. The ids stay unset, so the text is
  // all the address has to show.
  auto named = [](std::unique_ptr<TOMAddr> a) {
    a->Text = "Справка"_cp;
    return a;
  };
  // Filled with push_back because a row owns its address and can't be copied, which a braced
  // initializer list would require.
  std::vector<TCase> cases;
  cases.push_back({named(std::make_unique<TOMTypeAddr>()),
                   {{kEntityIconStore, "classes", kWhole}, {resStore, "help", kCentre}}});
  cases.push_back({named(std::make_unique<TOMAttrAddr>()),
                   {{kEntityIconStore, "list", kWhole}, {resStore, "help", kCentre}}});
  cases.push_back({named(std::make_unique<TOMFormAddrOld>()),
                   {{kEntityIconStore, "form", kWhole}, {resStore, "help", kCentre}}});
  // A variable address has no base picture for its kind, so the help picture fills the whole area
  // instead of the centre.
  cases.push_back({named(std::make_unique<TOMVarAddr>()), {{resStore, "help", kWhole}}});
  for (const TCase& c : cases) {
    EXPECT_EQ(Parts(GetEntityIcon(c.Address.get()).get()), c.Icon) << c.Address->ClassName();
    EXPECT_EQ(GetEntityCaption(c.Address.get()), std::string("Справка"_cp));
  }
}

TEST_F(EntityAddrTest, EntityIconsRowByRow) {
  TOMGlobal& om = fx.om;
  const int32_t stringIcon = 0;  // the standard types carry an address cell of store 0
  auto* global = static_cast<TOMGlobalVar*>(om.AddVar(std::make_unique<TOMGlobalVar>()));
  global->Name = "Г"_cp;
  auto* local = static_cast<TOMLocalVar*>(om.AddVar(std::make_unique<TOMLocalVar>()));
  auto* ref = static_cast<TOMRefVar*>(om.AddVar(std::make_unique<TOMRefVar>()));
  // The reference variable gets no name of its own; its caption further down is that of the global
  // variable it points to.
  ref->GlobalVar = global;
  // The same sockets are addressed below as (32, 5, 2) and (32, 5, 3): type, attribute, socket.
  // Their kinds must be set before the icons are asked for, as the icon depends on the kind.
  TSocket* constant = fx.td.Person->GetAttr(5)->Sockets().GetSocket(2);
  constant->Kind = skConstant;
  TSocket* param = fx.td.Person->GetAttr(5)->Sockets().GetSocket(3);
  param->Kind = skParam;
  // Type ids start at 1 and the table at 0, so id n sits in row n - 1.
  const std::string stringIconName(kStandardTypes[kIdtString - 1].Icon);

  struct TCase {
    const char* What;
    std::unique_ptr<TOMAddr> Entity;
    std::vector<TPartView> Icon;
  };
  // The caption checks below pick rows by position (0, 2, 5, 6, 7 and 9), so add new rows at the
  // end.
  std::vector<TCase> cases;
  cases.push_back({"a class without an icon", std::make_unique<TOMTypeAddr>(fx.Client->IDT),
                   {{kEntityIconStore, "classes", kWhole}}});
  cases.push_back({"a type with its own icon", std::make_unique<TOMTypeAddr>(kIdtString),
                   {{stringIcon, stringIconName, kWhole}}});
  cases.push_back({"a direct relation end", std::make_unique<TOMAttrAddr>(fx.Order->IDT, fx.OrderClient->IDA, 0),
                   {{kEntityIconStore, "classes", kWhole}, {kEntityIconStore, "ref16", kOverlay}}});
  cases.push_back({"a backward relation end", std::make_unique<TOMAttrAddr>(fx.Order->IDT, fx.Orders->IDA, 0),
                   {{kEntityIconStore, "classes", kWhole}, {kEntityIconStore, "scroll", kOverlay}}});
  cases.push_back({"another attribute", std::make_unique<TOMAttrAddr>(fx.Client->IDT, fx.ClientName->IDA, 0),
                   {{kEntityIconStore, "list", kWhole}, {stringIcon, stringIconName, kCentre}}});
  cases.push_back({"a main socket", std::make_unique<TOMSocketAddr>(32, 5, 1), {{kEntityIconStore, "move_left", kWhole}}});
  cases.push_back({"a constant socket", std::make_unique<TOMSocketAddr>(32, 5, 2), {{kEntityIconStore, "const", kWhole}}});
  cases.push_back({"a global variable", std::make_unique<TOMVarAddr>(global->Index), {{kEntityIconStore, "globalvar", kWhole}}});
  cases.push_back({"a local variable", std::make_unique<TOMVarAddr>(local->Index), {{kEntityIconStore, "localvar", kWhole}}});
  cases.push_back({"a reference variable", std::make_unique<TOMVarAddr>(ref->Index), {{kEntityIconStore, "refvar", kWhole}}});
  for (const TCase& c : cases) EXPECT_EQ(Parts(GetEntityIcon(c.Entity.get()).get()), c.Icon) << c.What;
  // The temporary address lives until the whole expression is done, so passing its raw pointer is
  // fine here.
  EXPECT_EQ(GetEntityIcon(std::make_unique<TOMSocketAddr>(32, 5, 3).get()), nullptr);  // another socket kind
  EXPECT_EQ(GetEntityIcon(nullptr), nullptr);

  // Captions of the same entities.
  EXPECT_EQ(GetEntityCaption(cases[0].Entity.get()), std::string("Клиент"_cp));
  EXPECT_EQ(GetEntityCaption(cases[2].Entity.get()), std::string("Клиент(Покупатель)"_cp));
  // Passes the entity itself rather than its address; the caption function accepts both.
  EXPECT_EQ(GetEntityCaption(om.GetEntity(TOMAttrAddr(fx.Client->IDT, fx.Phone->IDA, 0))), std::string("Телефон"_cp));
  EXPECT_EQ(GetEntityCaption(cases[7].Entity.get()), std::string("Г"_cp));
  EXPECT_EQ(GetEntityCaption(cases[9].Entity.get()), std::string("Г"_cp));
  EXPECT_EQ(GetEntityCaption(cases[6].Entity.get()), "");  // a constant without a value
  EXPECT_EQ(GetEntityCaption(nullptr), "");
  // The main socket's caption is built from the route the constructor holds for it, so the route
  // is set just before the question. The pair {6, 2} shows as "Возраст[2]".
  fx.constructor.Routes[{32, 5, 1}] = {{}, {6, 2}};
  EXPECT_EQ(GetEntityCaption(cases[5].Entity.get()), std::string("  «-  Возраст[2]"_cp));
}

// An incoming functional whose second parameter is a constant of the type it reports.
class TConstantParamFunc : public TIncomingFunc {
 public:
  int32_t GetParamCount() const override { return 2; }
  // Only parameter 2 has a value, and the functional keeps owning it; the caller gets a plain
  // pointer.
  TAtomValue* GetParamValue(int32_t n) const override { return n == 2 ? Value.get() : nullptr; }
  TType* GetParamType(int32_t n, const TFuncPnt& point) const override {
    // Recorded before the refusal, so a question that ends in an exception is counted too. Asked
    // is mutable because this method is const.
    Asked.push_back({n, point.GetFuncKind()});
    if (Refuse) return TIncomingFunc::GetParamType(n, point);  // the base raises: the class does not tell
    return n == 2 ? Reports : nullptr;
  }
  TType* Reports = nullptr;
  bool Refuse = false;
  std::unique_ptr<TAtomExternal> Value = std::make_unique<TAtomExternal>();
  mutable std::vector<std::pair<int32_t, uint8_t>> Asked;  // (parameter, functional kind)
};

TEST_F(EntityAddrTest, AConstantIsAPictureWhenItsFunctionalReportsTheImageType) {
  TDeclaration& d = *fx.td.Decl;
  TType* image = testing::AddTestType(d, "Изображение"_cp, d.Types().GetUnboundedRoot()->kind,
                                      d.Types().GetUnboundedRoot());
  // The type counts as the image type because the declaration points to it, not because of its
  // name.
  d.Types().ImageType = image;
  TAttr* name = fx.td.Person->GetAttr(5);
  TSocket* socket = name->Sockets().GetSocket(2);
  // Ties the socket to parameter 2 of the calculation functional, the one for which
  // TConstantParamFunc has a value and a type.
  socket->Kind = skConstant;
  socket->FuncKind = kCalcFunc;
  socket->FuncParam = 2;
  auto* func = new TConstantParamFunc;
  name->SetCalcFunc(func);
  TCellPtr picture(MakeStrCell("картинка"_cp));  // the stored value is a whole cell
  // The size is that of the entire cell, not of the text in it, because the stored value is read
  // back as a cell.
  func->Value->SetData(picture.get(), static_cast<int32_t>(GetCellSize(picture.get())));
  const TOMSocketAddr address(32, 5, 2);
  struct TCase {
    const char* What;
    TType* Reports;
    TType* LinkType;
    bool Refuse;
    bool Picture;
  };
  // The link type contradicts the functional in each row, which shows that the functional decides.
  // In the last row it refuses to tell, and an image link type still does not make the constant a
  // picture: the plain "const" icon appears.
  for (const TCase& c : {TCase{"the image type", image, d.Types().GetStringType(), false, true},
                         TCase{"another type, whatever the link type", d.Types().GetStringType(), image, false, false},
                         TCase{"no type told", nullptr, image, true, false}}) {
    func->Reports = c.Reports;
    func->Refuse = c.Refuse;
    // Emptied for each row, so the final check proves exactly one question per icon.
    func->Asked.clear();
    socket->LinkType = c.LinkType;
    std::unique_ptr<TKxImage> icon = GetEntityIcon(&address);
    ASSERT_NE(icon, nullptr) << c.What;
    ASSERT_EQ(icon->GetPartCount(), 1) << c.What;
    if (c.Picture) {
      // The text in the cell is not a real picture, so the test asks just for a filled part
      // without a stored name.
      EXPECT_FALSE(icon->GetPart(0).IsEmpty()) << c.What;
      EXPECT_EQ(icon->GetPart(0).Source().Name, "") << c.What;
    } else {
      EXPECT_EQ(Parts(icon.get()), (std::vector<TPartView>{{kEntityIconStore, "const", kWhole}})) << c.What;
    }
    // The functional is asked for the socket's parameter at the socket's point.
    EXPECT_EQ(func->Asked, (std::vector<std::pair<int32_t, uint8_t>>{{2, kCalcFunc}})) << c.What;
  }
}

TEST_F(EntityAddrTest, EntitiesThatCannotBeShownAreRefused) {
  TOMValue notAnEntity;
  // A proper entity of a kind the functions don't know. It passes the first type check that the
  // plain value fails, and so reaches the later, different messages for icon and caption.
  class TStrangeEntity : public TOMEntity {
   public:
    const TOMAddr& GetAddr() const override { return address; }
    TOMTypeAddr address{1};
  } strange;
  struct TCase {
    const char* What;
    std::function<void()> Call;
    std::string_view Message;
  };
  // The calls are stored and run one by one inside EntityError, so an exception belongs to its own
  // row. They capture by reference, which works because the locals outlive the loop.
  const std::vector<TCase> cases = {
      {"icon of a value", [&] { GetEntityIcon(&notAnEntity); }, kBadEntityTypeEnt},
      {"icon of an address of nothing", [&] { GetEntityIcon(std::make_unique<TOMTypeAddr>(999).get()); }, kBadEntityTypeEnt},
      {"caption of a value", [&] { GetEntityCaption(&notAnEntity); }, kBadEntityTypeEnt},
      {"icon of a strange entity", [&] { GetEntityIcon(&strange); }, kBadEntityType},
      {"caption of a strange entity", [&] { GetEntityCaption(&strange); }, kBadEntity},
      {"tree search for nothing", [&] { FindEntityTreeItem(*Make<TKxCustomTree>(form, 0, 0, 10, 10), nullptr); },
       kUnknownEntityType},
      {"icon on a panel without one",
       [&] { ShowEntityOnControl(Make<TKxCustomPanel>(form, 0, 0, 10, 10), std::make_unique<TOMTypeAddr>(32).get(), kShowIcon); },
       kControlHasNoIcon},
      {"bind a value", [&] { ShowEntityOnControl(Make<TKxImagePanel>(form, 0, 0, 10, 10), &notAnEntity, kShowBind); },
       kBadEntityTypeEnt},
  };
  for (const TCase& c : cases) EXPECT_EQ(EntityError(c.Call), c.Message) << c.What;
}

TEST_F(EntityAddrTest, ShowingAnEntityOnAPanelAndATreeItemAndFindingItAgain) {
  TOMAttrAddr name(fx.Client->IDT, fx.ClientName->IDA, 0);
  auto* panel = Make<TKxImagePanel>(form, 0, 0, 100, 20);
  ShowEntityOnControl(panel, &name, kShowIcon | kShowCaption | kShowBind);
  EXPECT_EQ(Parts(panel->Image().Image()).front().Name, "list");
  EXPECT_EQ(panel->Text().Text(), std::string("Имя"_cp));
  // The control holds its own copy of the address, so the caller's may be destroyed after binding.
  const TOMAddr* bound = GetControlEntityAddr(panel);
  ASSERT_NE(bound, nullptr);
  EXPECT_NE(bound, &name);  // a copy
  EXPECT_TRUE(TCustomValue::IsEqual(bound, &name));
  // Only what the flags ask for.
  auto* captionOnly = Make<TKxImagePanel>(form, 0, 30, 100, 20);
  // An entity from the model is given here instead of an address. Without the bind flag the
  // control remembers nothing, hence the null address below.
  ShowEntityOnControl(captionOnly, fx.om.GetType(fx.Client->IDT), kShowCaption);
  EXPECT_EQ(captionOnly->Text().Text(), std::string("Клиент"_cp));
  EXPECT_EQ(captionOnly->Image().Image(), nullptr);
  EXPECT_EQ(GetControlEntityAddr(captionOnly), nullptr);

  auto* tree = Make<TKxCustomTree>(form, 0, 60, 200, 100);
  // "child" and "other" are bound to equal addresses on different levels, so the search result
  // reveals the order of the walk.
  TKxTreeItem* top = TKxTreeItem::CreateWithText(tree, "", "top");
  TKxTreeItem* child = TKxTreeItem::CreateWithText(top, "", "child");
  TKxTreeItem* other = TKxTreeItem::CreateWithText(tree, "", "other");
  ShowEntityOnControl(top, fx.om.GetType(fx.Order->IDT), kShowBind);
  ShowEntityOnControl(child, &name, kShowIcon | kShowCaption | kShowBind);
  ShowEntityOnControl(other, &name, kShowBind);
  EXPECT_EQ(child->Text(), std::string("Имя"_cp));
  EXPECT_FALSE(child->GetImageContainer().IsEmpty());
  EXPECT_EQ(FindEntityTreeItem(*tree, &name), child);  // depth first: before the later top item
  EXPECT_EQ(FindEntityTreeItem(*tree, fx.om.GetType(fx.Order->IDT)), top);
  EXPECT_EQ(FindEntityTreeItem(*tree, fx.om.GetType(fx.X->IDT)), nullptr);
  // Binding an entity stores its address, so it compares equal to what the entity reports.
  EXPECT_TRUE(TCustomValue::IsEqual(GetControlEntityAddr(top), &fx.om.GetType(fx.Order->IDT)->GetAddr()));
}

// ---- small mappings ----

TEST(EntityAddrMappings, AtomKindsAndOutgoingFlags) {
  // Date, time and event share kind 3, while a class outside these groups, such as the logic atom,
  // and null both give 0.
  EXPECT_EQ(GetAtomKind(&TAtomString::Class), 1);
  EXPECT_EQ(GetAtomKind(&TAtomFloat::Class), 2);
  EXPECT_EQ(GetAtomKind(&TAtomDate::Class), 3);
  EXPECT_EQ(GetAtomKind(&TAtomTime::Class), 3);
  EXPECT_EQ(GetAtomKind(&TAtomEvent::Class), 3);
  EXPECT_EQ(GetAtomKind(&TAtomLogic::Class), 0);
  EXPECT_EQ(GetAtomKind(nullptr), 0);
  EXPECT_EQ(GetTypeAtomKind(nullptr), 0);
  struct TCase {
    uint8_t Flags, Physics;
  };
  // The result starts as 0x94 and each of three flags takes one bit away: 0x80 removes 0x80, 0x20
  // removes 0x10 and 0x08 removes 0x04. All three (0xA8) leave 0x00, while 0x57 contains none of
  // them and leaves 0x94 whole. The flags are cast to int in the message because a uint8_t would
  // print as a character.
  for (const TCase& c : {TCase{0x00, 0x94}, TCase{0xA8, 0x00}, TCase{0x80, 0x14}, TCase{0x20, 0x84},
                         TCase{0x08, 0x90}, TCase{0x57, 0x94}})
    EXPECT_EQ(OutFlagsToValueOptions(c.Flags), c.Physics) << int(c.Flags);
}

}  // namespace
}  // namespace kx
