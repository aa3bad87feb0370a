// Form copy between configurations: which records travel, the default-form slots, the history
// comparison's results, and damaged records stopping a copy before it writes anything.
#include "scenario/tests/om_fixture.h"  // before the window layer's headers

#include "designer/form_copy.h"
#include "designer/tests/form_copy_world.h"
#include "foundation/format.h"

namespace kx::test {
namespace {

// Copies forms from the base configuration to "Проба" and checks what arrives. Each test writes
// records straight into the store, runs the copy, delete, comparison or load functions, and mostly
// reads the result back as raw cell bytes, where "(none)" stands for an absent record.
// FormCopyWorld adds the trial configuration in its constructor body, after its member fx has set
// up the outward model that AddTrialConf reaches through a global.
class FormCopyTest : public ::testing::Test, public FormCopyWorld {};

// An empty list makes PutForm skip the history record, so the source has nothing to put over the
// entries {7, 8}. The destination's different name and text make sure that equal bytes can only
// come from the copy.
TEST_F(FormCopyTest, AFormWithoutHistoryCopiesDeclarationAndResourceAndLeavesTheDestinationsHistory) {
  const TFormKey place = PutForm(Base(), fx.Client, "Карточка"_cp, {});
  // The destination has an older version of its own with a history.
  Put(Trial(), fdDecl, place, DeclRecord(place.FormGUID, "Старая карточка"_cp).get());
  Put(Trial(), fdRes, place, ResRecord("old").get());
  Put(Trial(), fdHistory, place, HistoryRecord({7, 8}).get());
  const std::string history = Bytes(Trial(), fdHistory, place);

  CopyForm(Base(), Trial(), place);
  for (TFormDataKind kind : {fdDecl, fdRes}) EXPECT_EQ(Bytes(Trial(), kind, place), Bytes(Base(), kind, place)) << kind;
  EXPECT_EQ(Bytes(Trial(), fdHistory, place), history);
  EXPECT_EQ(Bytes(Base(), fdHistory, place), "(none)") << "the source is untouched";

  // With a history in the source all three records travel, byte for byte.
  Put(Base(), fdHistory, place, HistoryRecord({1, 2, 3}).get());
  CopyForm(Base(), Trial(), place);
  EXPECT_EQ(Bytes(Trial(), fdHistory, place), Bytes(Base(), fdHistory, place));
}

// Slots are matched by GUID: where a slot of the source's class declaration holds the copied form,
// the destination's slot is set to it, and the rest keep what the destination had.
TEST_F(FormCopyTest, ADefaultFormBecomesTheSameDefaultInTheDestinationAndOtherSlotsStay) {
  const TFormKey card = PutForm(Base(), fx.Client, "Карточка"_cp, {1});
  const TGUID list = NewGUID(), create = NewGUID(), other = NewGUID();
  // The card is the edit and the choice form in the source; the list form is another.
  PutClassDecl(Base(), fx.Client->IDT, {{TFormTypeDecl::fpEdit, card.FormGUID},
                                        {TFormTypeDecl::fpChoice, card.FormGUID},
                                        {TFormTypeDecl::fpList, list}});
  PutClassDecl(Trial(), fx.Client->IDT, {{TFormTypeDecl::fpCreate, create}, {TFormTypeDecl::fpEdit, other}});

  CopyForm(Base(), Trial(), card);
  std::unique_ptr<TFormTypeDecl> dest = LoadClassDecl(Trial(), fx.Client->IDT);
  ASSERT_TRUE(dest);
  EXPECT_EQ(dest->Forms[TFormTypeDecl::fpCreate], create);
  EXPECT_EQ(dest->Forms[TFormTypeDecl::fpEdit], card.FormGUID);
  EXPECT_TRUE(IsNullGUID(dest->Forms[TFormTypeDecl::fpList])) << "the source's list form is another form";
  EXPECT_EQ(dest->Forms[TFormTypeDecl::fpChoice], card.FormGUID);

  // A destination without a class declaration gets one holding only the form's slots.
  const TFormKey order = PutForm(Base(), fx.Order, "Заказ"_cp, {1});
  PutClassDecl(Base(), fx.Order->IDT, {{TFormTypeDecl::fpList, order.FormGUID}, {TFormTypeDecl::fpEdit, other}});
  ASSERT_FALSE(LoadClassDecl(Trial(), fx.Order->IDT));
  CopyForm(Base(), Trial(), order);
  dest = LoadClassDecl(Trial(), fx.Order->IDT);
  ASSERT_TRUE(dest);
  // The source's edit slot names another form, so only the list slot may be filled and the other
  // three stay null.
  for (int slot = 0; slot < 4; ++slot)
    EXPECT_EQ(dest->Forms[slot], slot == TFormTypeDecl::fpList ? order.FormGUID : TGUID{}) << slot;

  // A form that is no default form writes no class declaration.
  const TFormKey plain = PutForm(Base(), fx.X, "Просто"_cp, {1});
  CopyForm(Base(), Trial(), plain);
  EXPECT_FALSE(LoadClassDecl(Trial(), fx.X->IDT));
}

TEST_F(FormCopyTest, TheCopiedFormShowsInTheOutwardModelOfTheDestination) {
  const TFormKey place = PutForm(Base(), fx.Client, "Карточка"_cp, {1});
  Conf().SetCurrentConfiguration(Conf().FindConfiguration(Trial()));
  TOMType* client = fx.om.GetType(fx.Client->IDT);
  TOMForm* form = client->FindForm(place.FormGUID);
  ASSERT_NE(form, nullptr) << "inherited from the base";
  EXPECT_EQ(form->ConfGUID, Base());
  CopyForm(Base(), Trial(), place);
  // Looked up afresh after each change: the copy makes the type read its form list again, so the
  // earlier pointer is not to be used.
  form = client->FindForm(place.FormGUID);
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->ConfGUID, Trial()) << "the cached list was read again";

  DeleteForm(Trial(), place);
  for (TFormDataKind kind : {fdDecl, fdRes, fdHistory}) EXPECT_EQ(Bytes(Trial(), kind, place), "(none)") << kind;
  form = client->FindForm(place.FormGUID);
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->ConfGUID, Base()) << "the base's form shows again";
}

TEST_F(FormCopyTest, HistoryComparisonGivesEachResultWithItsImage) {
  struct Case {
    const char* what;
    std::vector<int32_t> first, second;  // empty: no history
    bool firstDecl, secondDecl;
    // forward is the result for base against trial, backward the one with the two swapped. Only
    // newer and older trade places; the other results read the same both ways.
    int32_t forward, backward;
    std::string_view image;
  };
  // Entry i is dated 46000 + i with the same user, so equal numbers at equal positions make equal
  // entries. {1, 2, 3} against {1, 2} agrees on the whole shorter history and is newer; against
  // {1, 5} it already parts at the second entry, so the extra length does not count and the result
  // is a conflict.
  const std::vector<Case> cases = {
      {"identical", {1, 2}, {1, 2}, true, true, hcEqual, hcEqual, "equal"},
      {"one more save in the first", {1, 2, 3}, {1, 2}, true, true, hcNewer, hcOlder, "up2"},
      {"same length, last differs", {1, 2}, {1, 9}, true, true, hcConflict, hcConflict, "res>cancel"},
      {"differs in the middle", {1, 2, 3}, {1, 5}, true, true, hcConflict, hcConflict, "res>cancel"},
      {"second lacks the form", {1}, {}, true, false, hcNew, hcNew, "new"},
      {"declared without history", {1}, {}, true, true, hcNoHistory, hcNoHistory, "question2"},
  };
  for (const Case& c : cases) {
    // A fresh GUID for each row keeps records left by earlier rows out of the comparison, while
    // both configurations get the same key.
    const TGUID guid = NewGUID();
    const TFormKey place = PutForm(Base(), fx.Client, "Форма"_cp, c.first, guid);
    if (c.secondDecl) PutForm(Trial(), fx.Client, "Форма"_cp, c.second, guid);
    EXPECT_EQ(CompareFormHistories(Base(), Trial(), place), c.forward) << c.what;
    EXPECT_EQ(CompareFormHistories(Trial(), Base(), place), c.backward) << c.what;
    EXPECT_EQ(HistoryCompareImage(c.forward), c.image) << c.what;
  }
  EXPECT_EQ(HistoryCompareImage(hcOlder), "down2_red");
  EXPECT_EQ(HistoryCompareImage(6), "");

  // Entries are equal only when date, user (case and all) and checksum are.
  const TGUID guid = NewGUID();
  const TFormKey place = PutForm(Base(), fx.Client, "Форма"_cp, {1, 2}, guid);
  PutForm(Trial(), fx.Client, "Форма"_cp, {}, guid);
  // Dates and checksums repeat the base's entries; only the capital letter in the user differs,
  // and that alone turns equal into conflict.
  Put(Trial(), fdHistory, place, HistoryRecord({1, 2}, "Designer").get());
  EXPECT_EQ(CompareFormHistories(Base(), Trial(), place), hcConflict);
}

TEST_F(FormCopyTest, TheCaptionIsClassDotDisplayName) {
  const TFormKey named = PutForm(Base(), fx.Client, "Карточка"_cp, {});
  EXPECT_EQ(GetFormCaption(Base(), named), "Клиент.Карточка"_cp);
  const TFormKey unnamed = PutForm(Base(), fx.Order, "", {});
  EXPECT_EQ(GetFormCaption(Base(), unnamed), "Заказ.Объект класса \"Заказ\""_cp);
  std::unique_ptr<TFormDecl> decl = LoadFormDecl(Base(), named);
  ASSERT_TRUE(decl);
  EXPECT_EQ(decl->Name, "Карточка"_cp);
  // Absence is an answer, not an error: an undeclared form or a form without history gives null. A
  // configuration that does not exist raises instead.
  EXPECT_FALSE(LoadFormDecl(Trial(), named));
  EXPECT_FALSE(LoadFormHistory(Base(), named));
  EXPECT_EQ(ErrorOf([&] { LoadFormDecl("Нет такой"_cp, named); }), std::string(kBadConfGUID));
}

TEST_F(FormCopyTest, ADamagedRecordStopsTheCopyNamingTheFormAndWritesNothing) {
  struct Case {
    const char* what;
    std::function<void(FormCopyTest&, const TFormKey&)> damage;
    std::string_view names;  // what the message must name
    bool byGUID = false;     // the declaration is unreadable: the GUID names the form
  };
  const std::vector<Case> cases = {
      {"declaration of a wrong form type",
       [](FormCopyTest& t, const TFormKey& p) {
         TObjMaker m;
         // The cell is a well-formed object, so only reading it as a declaration fails, and with
         // it goes the name: the message has to give the GUID.
         m.SetInt(4, 99);
         TObjectPtr bad(m.ExtractObject(true));
         t.Put(t.Base(), fdDecl, p, bad.get());
       },
       "Неверная запись формы: поле 4"_cp, true},
      {"history that is no record",
       [](FormCopyTest& t, const TFormKey& p) {
         TCellPtr bad(MakeIntCell(5));
         t.Put(t.Base(), fdHistory, p, bad.get());
       },
       "Клиент.Карточка"_cp},
      {"torn history entry",
       [](FormCopyTest& t, const TFormKey& p) {
         // Goes past the cell checks of SaveFormData. The length is passed because the literal
         // holds zero bytes and the string would otherwise end after the first byte.
         t.PutRawEntry(TFRStoreGPSS::FormEntry(fdHistory, p, t.Base()), std::string("\x64\x00\x00", 3));
       },
       "Клиент.Карточка"_cp},
      {"class declaration of wrong fields",
       [](FormCopyTest& t, const TFormKey& p) {
         TObjMaker m;
         m.SetStr(2, "not a GUID");
         TObjectPtr bad(m.ExtractObject(true));
         t.Conf().MainStore()->SaveTypeDeclStore(p.IDT, bad.get(), t.Base());
       },
       "Клиент.Карточка"_cp},
  };
  for (const Case& c : cases) {
    const TFormKey place = PutForm(Base(), fx.Client, "Карточка"_cp, {1});
    // Makes the form a default one, so that a copy would also have to write the class declaration
    // and the check for its absence below means something.
    PutClassDecl(Base(), place.IDT, {{TFormTypeDecl::fpEdit, place.FormGUID}});
    c.damage(*this, place);
    const std::string message = ErrorOf([&] { CopyForm(Base(), Trial(), place); });
    EXPECT_NE(message.find(std::string(c.names)), std::string::npos) << c.what << ": " << message;
    EXPECT_NE(message.find("Базовая"_cp), std::string::npos) << c.what << ": " << message;
    if (c.byGUID) {
      EXPECT_NE(message.find(GUIDToString(place.FormGUID)), std::string::npos) << message;
    }
    // The row with the damaged history has a readable declaration and resource, so finding neither
    // here shows that the source is checked before the first write.
    for (TFormDataKind kind : {fdDecl, fdRes, fdHistory})
      EXPECT_EQ(Bytes(Trial(), kind, place), "(none)") << c.what << " wrote " << kind;
    EXPECT_FALSE(LoadClassDecl(Trial(), place.IDT)) << c.what;
    // The class declaration is shared by all forms of the class, so a fresh form GUID does not
    // keep the rows apart; it is removed by hand.
    Conf().MainStore()->Container()->Delete(TFRStoreGPSS::TypeFolder(Base(), place.IDT) + "\\class_decl");
  }
  // A damaged history is refused by the comparison as well.
  const TFormKey place = PutForm(Base(), fx.Order, "Заказ"_cp, {1});
  TCellPtr bad(MakeIntCell(5));
  Put(Trial(), fdDecl, place, DeclRecord(place.FormGUID, "Заказ"_cp).get());
  // Here the damage sits in the second configuration compared, so the message must name "Проба",
  // not the base.
  Put(Trial(), fdHistory, place, bad.get());
  const std::string message = ErrorOf([&] { CompareFormHistories(Base(), Trial(), place); });
  EXPECT_NE(message.find("Заказ.Заказ (конфигурация \"Проба\")"_cp), std::string::npos) << message;
}

}  // namespace
}  // namespace kx::test
