// The form configuration windows over the test object model: the configurations window's enabled rules
// and its commands, a new configuration in a file of its own, copying, deleting and packing from the
// properties dialog, the selection dialog, the history window, and the desktop chosen after a change.
#include "scenario/tests/om_fixture.h"  // before the window layer's headers

#include "designer/res_conf_dialogs.h"

#include <algorithm>
#include <filesystem>

#include "controls/check_box.h"
#include "controls/kx_edit.h"
#include "designdialogs/tests/design_world.h"
#include "designer/res_conf_plugin.h"
#include "designer/tests/form_copy_world.h"
#include "platform/file_io.h"
#include "scenario/transport.h"  // completes the application's connection type

namespace kx::test {
namespace {

// Runs the configuration windows without a user: questions and notices go through the
// ResConfPrompts hooks into vectors, and choices of a configuration or a window come from
// ResConfWindows hooks that single tests set. SetUp adds one configuration beside the base and
// leaves the base current, so trial can be deleted, copied from or made current. A typical test
// stores form records, opens a window on the desktop, executes a command and then checks the
// window's tree as well as the stored data. Tests free the windows they open before TearDown
// clears the hooks and ends the world.
class ResConfDialogsTest : public DesignWorld, public FormRecords {
 protected:
  // The world is built first because the trial configuration is added to it; the hooks come last
  // and capture this, so they hold only while the fixture lives.
  void SetUp() override {
    DesignWorld::SetUp();
    trial = AddTrialConf();
    // The hook reads answer at the moment of the question, so a test can switch from No to Yes
    // between two commands without setting the hook again.
    ResConfPrompts().Ask = [this](std::string_view caption, std::string_view text) {
      asked.push_back(std::string(caption) + "|" + std::string(text));
      return answer;
    };
    // Notice gets the text before the caption, the reverse of Ask; both are recorded as caption,
    // bar, text, so one helper builds the expected value for either. A warning gets a leading "!".
    ResConfPrompts().Notice = [this](std::string_view text, std::string_view caption, bool warning) {
      notices.push_back(std::string(warning ? "!" : "") + std::string(caption) + "|" + std::string(text));
    };
  }
  // The hooks outlive a single test while their lambdas refer to this fixture and to locals of the
  // test body. They are emptied before the world goes, so nothing run later can call into a
  // finished test.
  void TearDown() override {
    ResConfPrompts() = {};
    ResConfWindows() = {};
    DesignWorld::TearDown();
  }
  // The window is parented to the desktop before it is shown. The caller ends it with Free(), as
  // the tests do at their last step.
  TResConfDialog* OpenWindow() {
    auto* dialog = new TResConfDialog(form);
    dialog->SetParent(desktop);
    dialog->Show();
    return dialog;
  }
  // The configuration is set before Show, so the dialog appears with its forms already known. Put
  // the form records into the store before calling this.
  TConfProps* OpenProps(TFRConfiguration* conf) {
    auto* dialog = new TConfProps(form);
    dialog->SetParent(desktop);
    dialog->SetConf(conf);
    dialog->Show();
    return dialog;
  }
  // A third configuration under the base, neither current nor "Проба".
  TFRConfiguration* AddConf(std::string_view name, std::string_view guid) {
    // Ownership passes to the manager with the moved pointer; the returned one is for use in the
    // test and must not be deleted.
    auto conf = std::make_unique<TFRConfiguration>();
    conf->Name = std::string(name);
    conf->GUID = std::string(guid);
    conf->ParentGUID = std::string(kBaseConfGUID);
    return Conf().AddConfiguration(std::move(conf));
  }
  // Class rows are selected along with the form rows, so commands run after this must pick out the
  // forms by themselves.
  static void SelectAllForms(TConfProps& props) {
    TKxTree* tree = props.FormsTree();
    tree->ClearSelection();
    tree->SelectAll();
  }
  // Builds the same shape as the prompt hooks record, without the "!" mark, so a comparison with
  // it also fails when a notice came as a warning.
  static std::string Line(std::string_view caption, std::string_view text) {
    return std::string(caption) + "|" + std::string(text);
  }
  // Class rows and form rows come in one flat list. An item of another type adds an empty string,
  // so the size still equals the number of rows.
  static std::vector<std::string> RowTexts(TKxTree& tree) {
    std::vector<std::string> texts;
    for (TKxCustomTreeItem* item : tree.GetAllItems()) texts.push_back(ItemText(item));
    return texts;
  }
  // A null item or one that is not a TKxTreeItem gives an empty string instead of a failed cast.
  static std::string ItemText(TKxCustomTreeItem* item) {
    auto* shown = dynamic_cast<TKxTreeItem*>(item);
    return shown ? shown->Text() : std::string();
  }

  TFRConfiguration* trial = nullptr;
  // What Ask returns: Yes unless a test sets it to false.
  bool answer = true;
  // Both lists grow over the whole test and are not cleared between commands, so later checks use
  // back() or count the earlier entries in.
  std::vector<std::string> asked, notices;
};

// Passes through the states that decide the rules. Group copy is on when the selected
// configuration is the current one; setting current is on when it is not; delete needs a
// configuration that is neither the base nor the current one.
TEST_F(ResConfDialogsTest, TheCommandsFollowTheSelectedAndTheCurrentConfiguration) {
  TResConfDialog* window = OpenWindow();
  TFRConfiguration* base = Conf().GetBaseConfiguration();
  ASSERT_EQ(window->SelectedConf(), base) << "the first item is selected";
  // Looks the command up at each call, so the same question asked after a new selection gives the
  // new state.
  auto enabled = [&](TResConfDialog::TCommand c) { return window->Command(c)->Enabled(); };
  using C = TResConfDialog;
  EXPECT_TRUE(enabled(C::rcCreate) && enabled(C::rcEdit) && enabled(C::rcSync));
  EXPECT_TRUE(enabled(C::rcGroupCopy)) << "the base is current";
  EXPECT_FALSE(enabled(C::rcDelete)) << "the base";
  EXPECT_FALSE(enabled(C::rcSetCurrent)) << "the current one";

  window->SelectConf(trial);
  EXPECT_FALSE(enabled(C::rcGroupCopy));
  EXPECT_TRUE(enabled(C::rcDelete));
  EXPECT_TRUE(enabled(C::rcSetCurrent));

  // Made current (no session: only the manager and the tree change), its delete goes off too.
  window->Command(C::rcSetCurrent)->Execute();
  // The default answer is Yes, so this one question lets the change go through.
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], Line(kChangeConfCaption, kChangeConfQuestion));
  EXPECT_EQ(Conf().GetCurrentConfiguration(), trial);
  EXPECT_FALSE(enabled(C::rcDelete));
  EXPECT_FALSE(enabled(C::rcSetCurrent));
  EXPECT_TRUE(enabled(C::rcGroupCopy));
  TKxCustomTreeItem* trialItem = FindConfItem(*window->Tree(), trial);
  TKxCustomTreeItem* baseItem = FindConfItem(*window->Tree(), base);
  // The mark for the current configuration has to move: the new one gets the image and the old one
  // loses it.
  EXPECT_EQ(dynamic_cast<TKxTreeItem*>(trialItem)->GetImageContainer().ImageAddr(), "res>ok");
  EXPECT_EQ(dynamic_cast<TKxTreeItem*>(baseItem)->GetImageContainer().ImageAddr(), "");
  window->SelectConf(base);
  EXPECT_FALSE(enabled(C::rcDelete)) << "the base, though no longer current";
  EXPECT_TRUE(enabled(C::rcSetCurrent));
  window->Free();
}

// The window keeps a list of the properties dialogs it opened. Closing one with OK must save the
// name, take the dialog off that list and refresh the tree item's text.
TEST_F(ResConfDialogsTest, APropertiesDialogOpenedFromTheWindowRenamesItsItemWhenItGoes) {
  TResConfDialog* window = OpenWindow();
  window->SelectConf(trial);
  window->Command(TResConfDialog::rcEdit)->Execute();
  ASSERT_EQ(window->PropsDialogs().size(), 1u);
  TConfProps* props = window->PropsDialogs()[0];
  EXPECT_EQ(props->NameEdit()->Text().Text(), "Проба"_cp);
  EXPECT_EQ(props->Parent(), form) << "no application: the main form holds it";
  props->NameEdit()->Text().SetText("Проба 2"_cp);
  props->DialogAction(TKxCustomDialog::daOk)->Execute();  // applies, then the shown dialog goes
  // Pending messages run before the list is examined, so the check does not depend on whether the
  // dialog goes at once or through the queue.
  platform::Application->ProcessMessages();
  EXPECT_TRUE(window->PropsDialogs().empty());
  EXPECT_EQ(trial->Name, "Проба 2"_cp);
  auto* item = dynamic_cast<TKxTreeItem*>(FindConfItem(*window->Tree(), trial));
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->Text(), "Проба 2"_cp);
  // Written through the manager: the stored record holds the new name.
  EXPECT_EQ(Conf().MainStore()->LoadConfiguration(kTrialConfGUID)->Name, "Проба 2"_cp);
  // The window closed while a properties dialog it opened is still open (the program ended here once).
  window->Command(TResConfDialog::rcEdit)->Execute();
  ASSERT_EQ(window->PropsDialogs().size(), 1u);
  // Taken from the list again, since the earlier pointer belonged to the dialog that has already
  // gone.
  props = window->PropsDialogs()[0];
  // The order matters here: the window goes first, so the dialog's own end must not reach back to
  // it.
  window->Free();
  props->Free();
}

TEST_F(ResConfDialogsTest, DeletingAConfigurationAsksAndTakesItsItemAndItsFormsAway) {
  // The form is stored before the deletion, so its absence afterwards proves that it was removed
  // with the configuration.
  const TFormKey place = PutForm(trial->GUID, fx->Client, "Карточка"_cp, {1});
  TResConfDialog* window = OpenWindow();
  window->SelectConf(trial);
  answer = false;
  window->Command(TResConfDialog::rcDelete)->Execute();
  ASSERT_NE(Conf().FindConfiguration(kTrialConfGUID), nullptr) << "No keeps it";
  answer = true;
  window->Command(TResConfDialog::rcDelete)->Execute();
  EXPECT_EQ(asked.back(), Line(kDeleteConfCaption, kDeleteConfQuestion));
  EXPECT_EQ(Conf().FindConfiguration(kTrialConfGUID), nullptr);
  // After the deletion trial serves only as an address to look for; it must not be dereferenced
  // any more.
  EXPECT_EQ(FindConfItem(*window->Tree(), trial), nullptr);
  // The store is asked by GUID directly, because the manager no longer has a configuration to go
  // through.
  EXPECT_EQ(Conf().MainStore()->FormDataExists(fdDecl, place, kTrialConfGUID), false);
  window->Free();
}

TEST_F(ResConfDialogsTest, ANewConfigurationWithTheBoxCheckedGetsItsOwnStoreInTheFormsFolder) {
  TResConfDialog* window = OpenWindow();
  // The selection matters to the result: the new configuration becomes a child of the selected
  // one, which the ParentGUID check below confirms.
  window->SelectConf(trial);
  std::string shownCaption;
  // Stands in for running the dialog: the hook shows it, checks its starting state, fills it in
  // and applies it, and true reports that it was accepted.
  ResConfWindows().RunNewConf = [&](TConfProps& props) {
    props.SetParent(desktop);
    props.Show();
    // The caption is copied out because the test reaches this dialog only inside the hook.
    shownCaption = props.GetCaption()->Text();
    EXPECT_EQ(props.NameEdit()->Text().Text(), std::string(kNewConfName));
    EXPECT_TRUE(props.ExternalBox()->Enabled()) << "a new configuration chooses its place";
    EXPECT_FALSE(props.PackButton()->Visible());
    props.NameEdit()->Text().SetText("Внешняя"_cp);
    props.ExternalBox()->SetChecked(true);
    props.DoApply(false);
    return true;
  };
  window->Command(TResConfDialog::rcCreate)->Execute();
  EXPECT_EQ(shownCaption, std::string(kNewConfName));
  TFRConfiguration* added = Conf().FindConfigurationByName("Внешняя"_cp);
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(added->ParentGUID, trial->GUID);
  // 32 characters are 16 bytes written as two hexadecimal digits each, with no separators.
  EXPECT_EQ(added->GUID.size(), 32u);
  EXPECT_EQ(added->Type, 1);
  ASSERT_NE(added->Store, Conf().MainStore());
  const std::string file = added->Store->FileName();
  const std::string name = std::string("Внешняя.stg"_cp);
  // A reverse search limited to position 0 succeeds only if the path begins with the forms folder.
  EXPECT_EQ(file.rfind(Conf().FormsFolder(), 0), 0u) << file;
  // The extra character takes in the slash, so the whole file name must match and not just its
  // ending: for a name of 11 bytes the last 12 are compared.
  EXPECT_EQ(file.substr(file.size() - name.size() - 1), "/" + name);
  // Looks for the file on disk, as the store's own name for it would not show that it was created.
  EXPECT_TRUE(std::filesystem::exists(platform::ToOsPath(added->Store->FileName())));
  // The item stands under the selected configuration.
  TKxCustomTreeItem* item = FindConfItem(*window->Tree(), added);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->GetParentItem(), FindConfItem(*window->Tree(), trial));

  // Existing configurations keep their place: the box cannot be changed; the base's name stays.
  TConfProps* props = OpenProps(Conf().GetBaseConfiguration());
  EXPECT_FALSE(props->ExternalBox()->Enabled());
  EXPECT_TRUE(props->PackButton()->Visible());
  props->NameEdit()->Text().SetText("Другая"_cp);
  // Applying a new name to the base raises no error; the name is simply left as it was.
  props->DoApply(false);
  EXPECT_EQ(Conf().GetBaseConfiguration()->Name, std::string(kBaseConfName));
  props->Free();
  window->Free();
}

// Five forms cover the outcomes of comparing histories, source against destination: {1,2} with
// {1,2} is equal, {1,2,3} with {1,2} newer, {1} with {1,2} older, {1,5} with {1,6} conflicting,
// and the fifth is absent from the destination. Newer and absent forms are copied without a
// question, equal ones are skipped, and the other two need a Yes.
TEST_F(ResConfDialogsTest, CopyingComparesHistoriesAsksForOlderAndConflictingFormsAndCounts) {
  TFRConfiguration* copy = AddConf("Копия"_cp, "0F1E2D3C4B5A69788796A5B4C3D2E1F0");
  // The GUIDs are made here so that both configurations can hold the same form; class and GUID
  // together are the key by which the copies are matched.
  const TGUID equal = NewGUID(), newer = NewGUID(), older = NewGUID(), conflict = NewGUID(), fresh = NewGUID();
  PutForm(trial->GUID, fx->Client, "Равная"_cp, {1, 2}, equal);
  PutForm(copy->GUID, fx->Client, "Равная"_cp, {1, 2}, equal);
  PutForm(trial->GUID, fx->Client, "Новее"_cp, {1, 2, 3}, newer);
  PutForm(copy->GUID, fx->Client, "Новее"_cp, {1, 2}, newer);
  PutForm(trial->GUID, fx->Order, "Старее"_cp, {1}, older);
  PutForm(copy->GUID, fx->Order, "Старее"_cp, {1, 2}, older);
  PutForm(trial->GUID, fx->Order, "Спорная"_cp, {1, 5}, conflict);
  PutForm(copy->GUID, fx->Order, "Спорная"_cp, {1, 6}, conflict);
  PutForm(trial->GUID, fx->X, "Новая"_cp, {1}, fresh);
  TConfProps* props = OpenProps(trial);
  // Two forms belong to the client class, two to the order class and one to the third, which makes
  // three class rows above five form rows.
  EXPECT_EQ(RowTexts(*props->FormsTree()).size(), 3u + 5u) << "three class rows, five form rows";
  ResConfWindows().ChooseConf = [&] { return copy; };

  // Equal histories only: nothing copied, nothing asked, 0 reported.
  for (TKxCustomTreeItem* item : props->FormsTree()->GetAllItems())
    if (ItemText(item) == "Равная"_cp) props->FormsTree()->SelectItem(item);
  // The command works on the selection, so the zero count below means something only if exactly
  // the equal form is selected.
  ASSERT_EQ(props->SelectedForms().size(), 1u);
  // The bytes are kept because a count of 0 alone would not show that the destination's record was
  // left untouched.
  const std::string before = Bytes(copy->GUID, fdRes, {fx->Client->IDT, equal});
  props->Command(TConfProps::cpCopy)->Execute();
  EXPECT_TRUE(asked.empty());
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0], Line(kCopyFormsJobCaption, "Скопировано 0 форм в конфигурацию \"Копия\""_cp));
  EXPECT_EQ(Bytes(copy->GUID, fdRes, {fx->Client->IDT, equal}), before);

  // All of them: the older and the conflicting one are asked about (No skips them).
  SelectAllForms(*props);
  answer = false;
  props->Command(TConfProps::cpCopy)->Execute();
  // No question was recorded before this command, so both entries are its own: one for the older
  // form, one for the conflicting form.
  ASSERT_EQ(asked.size(), 2u);
  // Once sorted, "Спорная" comes before "Старее", as the texts are alike up to their second letter
  // and "п" precedes "т".
  std::sort(asked.begin(), asked.end());  // the store lists the forms by GUID
  EXPECT_EQ(asked[1], Line(kCopyCaption, "Копируемая форма \"Заказ.Старее\" старее. Перезаписать?"_cp));
  EXPECT_EQ(asked[0], Line(kCopyCaption, "Копируемая форма \"Заказ.Спорная\" конфликтует с существующей. Перезаписать?"_cp));
  // The two are the newer and the absent form; the equal one was skipped and the two asked about
  // were refused.
  EXPECT_EQ(notices.back(), Line(kCopyFormsJobCaption, "Скопировано 2 форм в конфигурацию \"Копия\""_cp));
  EXPECT_EQ(CompareFormHistories(trial->GUID, copy->GUID, {fx->Client->IDT, newer}), hcEqual);
  EXPECT_EQ(CompareFormHistories(trial->GUID, copy->GUID, {fx->X->IDT, fresh}), hcEqual);
  // The source still counts as older, so the refused form kept the destination's longer history
  // {1,2}.
  EXPECT_EQ(CompareFormHistories(trial->GUID, copy->GUID, {fx->Order->IDT, older}), hcOlder);

  // The current configuration is refused as the destination before anything is compared.
  ResConfWindows().ChooseConf = [&] { return Conf().GetBaseConfiguration(); };
  // CopyForms is called directly so that its error text can be compared; the base is still the
  // current configuration at this point.
  EXPECT_EQ(ErrorOf([&] { props->CopyForms(); }), std::string(kCopyToActiveConf));
  props->Free();
}

// The copy goes through the selected forms in order and stops at the first failure. What was
// copied before stays, and the error names the form by class, name and configuration.
TEST_F(ResConfDialogsTest, ADamagedFormStopsTheCopyThereNamingItAndTheFormsBeforeItStayCopied) {
  TFRConfiguration* copy = AddConf("Копия"_cp, "0F1E2D3C4B5A69788796A5B4C3D2E1F0");
  const TFormKey good = PutForm(trial->GUID, fx->Client, "Целая"_cp, {1});
  const TFormKey bad = PutForm(trial->GUID, fx->Order, "Битая"_cp, {1});
  // An integer takes the place of the history record, while the declaration and the resource stay
  // intact; the form is therefore still listed and fails only when its history is read.
  TCellPtr notARecord(MakeIntCell(7));
  Put(trial->GUID, fdHistory, bad, notARecord.get());
  TConfProps* props = OpenProps(trial);
  // Only its history is damaged: both rows show under their classes.
  EXPECT_EQ(RowTexts(*props->FormsTree()).size(), 4u);
  props->FormsTree()->ClearSelection();
  // The outer loop selects the intact form first and the damaged one second, whatever order the
  // rows have. The result depends on it: the other way round, nothing would be copied before the
  // failure.
  for (const TFormKey* wanted : {&good, &bad})
    for (TKxCustomTreeItem* item : props->FormsTree()->GetAllItems())
      if (auto* address = dynamic_cast<TFormConfAddr*>(item->Data); address && address->Place.FormGUID == wanted->FormGUID)
        item->SetSelected(true);
  ASSERT_EQ(props->SelectedForms().size(), 2u);
  ASSERT_EQ(props->SelectedForms()[0]->Place.FormGUID, good.FormGUID);
  ResConfWindows().ChooseConf = [&] { return copy; };
  const std::string message = ErrorOf([&] { props->CopyForms(); });
  EXPECT_NE(message.find("Заказ.Битая (конфигурация \"Проба\")"_cp), std::string::npos) << message;
  EXPECT_TRUE(Conf().FormDataExists(fdDecl, good, copy->GUID)) << "copied before the failure";
  EXPECT_FALSE(Conf().FormDataExists(fdDecl, bad, copy->GUID));
  EXPECT_TRUE(notices.empty()) << "no count is reported for a command that failed";
  props->Free();
}

// Deletes two of three forms after first answering No. The class row itself is not selected, yet
// it must go once its last form is gone.
TEST_F(ResConfDialogsTest, DeletingFormsRemovesTheirRowsAndAnEmptiedClassRow) {
  const TFormKey a = PutForm(trial->GUID, fx->Client, "А"_cp, {1});
  const TFormKey b = PutForm(trial->GUID, fx->Client, "Б"_cp, {1});
  const TFormKey c = PutForm(trial->GUID, fx->Order, "В"_cp, {1});
  TConfProps* props = OpenProps(trial);
  EXPECT_FALSE(props->Command(TConfProps::cpShow)->Enabled()) << "nothing selected";
  SelectAllForms(*props);
  // Showing a form needs both a selection and the current configuration; here the base is current
  // and the dialog shows trial, so selecting is not enough.
  EXPECT_FALSE(props->Command(TConfProps::cpShow)->Enabled()) << "not the current configuration";
  EXPECT_TRUE(props->Command(TConfProps::cpHistory)->Enabled());
  // Only the client's forms.
  props->FormsTree()->ClearSelection();
  // Only form rows carry a form address in Data, so the cast passes over the class rows and the
  // class identifier picks the client's forms.
  for (TKxCustomTreeItem* item : props->FormsTree()->GetAllItems())
    if (auto* address = dynamic_cast<TFormConfAddr*>(item->Data); address && address->Place.IDT == fx->Client->IDT)
      item->SetSelected(true);
  answer = false;
  props->Command(TConfProps::cpDelete)->Execute();
  EXPECT_EQ(asked.back(), Line(kRemoveFromConfCaption, "Удаляется 2 форм(а). Продолжить?"_cp));
  EXPECT_TRUE(Conf().FormDataExists(fdDecl, a, trial->GUID));
  answer = true;
  props->Command(TConfProps::cpDelete)->Execute();
  EXPECT_EQ(notices.back(), Line(kDeleteFormsJobCaption, "Удалено 2 форм"_cp));
  // A deleted form must leave none of its three records behind, so two forms make six checks.
  for (const TFormKey& gone : {a, b})
    for (TFormDataKind kind : {fdDecl, fdRes, fdHistory}) EXPECT_FALSE(Conf().FormDataExists(kind, gone, trial->GUID));
  EXPECT_TRUE(Conf().FormDataExists(fdDecl, c, trial->GUID));
  EXPECT_EQ(RowTexts(*props->FormsTree()), (std::vector<std::string>{std::string("Заказ"_cp), std::string("В"_cp)}));
  props->Free();
}

// Packing runs twice because the first run may really shrink the file; the second has nothing left
// to gain and must report zero instead of failing or staying silent.
TEST_F(ResConfDialogsTest, PackingAStoreThatDoesNotShrinkReportsZero) {
  PutForm(trial->GUID, fx->Client, "Карточка"_cp, {1});
  TConfProps* props = OpenProps(trial);
  props->PackStore();  // whatever the first one gains
  props->PackStore();
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_EQ(notices[1], Line(kPackStoreCaption, "Размер уменьшился на 0,00 Кб"_cp));
  props->Free();
}

// The selected configuration is the source and the chosen one the destination. Three choices are
// tried in turn: the current configuration, another one, and none.
TEST_F(ResConfDialogsTest, SynchronisingRefusesTheCurrentConfigurationAndOpensTheWindowOtherwise) {
  TResConfDialog* window = OpenWindow();
  window->SelectConf(trial);
  std::vector<std::string> opened;
  ResConfWindows().OpenSync = [&](TFRConfiguration& source, TFRConfiguration& dest) {
    opened.push_back(source.Name + ">" + dest.Name);
  };
  ResConfWindows().ChooseConf = [&] { return Conf().GetBaseConfiguration(); };
  EXPECT_EQ(ErrorOf([&] { window->Synchronise(); }), std::string(kCopyToActiveConf));
  // A third configuration is needed, since the source is trial and the base is refused as the
  // current one.
  TFRConfiguration* copy = AddConf("Копия"_cp, "0F1E2D3C4B5A69788796A5B4C3D2E1F0");
  ResConfWindows().ChooseConf = [&] { return copy; };
  window->Synchronise();
  // A single entry also shows that the refused attempt before it opened no window.
  EXPECT_EQ(opened, (std::vector<std::string>{std::string("Проба>Копия"_cp)}));
  ResConfWindows().ChooseConf = [] { return nullptr; };
  window->Synchronise();
  EXPECT_EQ(opened.size(), 1u) << "cancelled";
  window->Free();
}

// OK follows the tree's selection: it is off for the base, which is selected at first and current,
// and comes on with trial.
TEST_F(ResConfDialogsTest, TheSelectionDialogOffersOnlyAConfigurationOtherThanTheCurrentOne) {
  auto* dialog = new TConfSelectDialog(form);
  dialog->SetParent(desktop);
  dialog->Show();
  EXPECT_EQ(dialog->GetCaption()->Text(), std::string(kConfSelectCaption));
  ASSERT_EQ(dialog->SelectedConf(), Conf().GetBaseConfiguration());
  EXPECT_FALSE(dialog->DialogAction(TKxCustomDialog::daOk)->Enabled());
  dialog->Tree()->SelectItem(FindConfItem(*dialog->Tree(), trial));
  EXPECT_TRUE(dialog->DialogAction(TKxCustomDialog::daOk)->Enabled());
  dialog->Free();
}

TEST_F(ResConfDialogsTest, TheHistoryWindowListsEachEntryWithDateTimeAndUser) {
  // Stored with an empty history, whose record is then replaced by the two entries built below.
  const TFormKey place = PutForm(trial->GUID, fx->Client, "Карточка"_cp, {});
  TFormHistory history;
  // Times are day numbers with the time as a fraction: .5 is noon, .25 is six o'clock, and 30.0 /
  // 86400 adds 30 seconds. Thus 46000.5 shows as 09.12.2025 12:00:00.
  history.Items = {{"designer", 46000.5, 1}, {std::string("Иванов"_cp), 46001.0 + 0.25 + 30.0 / 86400, 2}};
  TObjMaker m;
  SaveHistory(history, m);
  TObjectPtr cell(m.ExtractObject(true));
  Put(trial->GUID, fdHistory, place, cell.get());
  auto* dialog = new TFormHistoryDialog(form);
  dialog->SetParent(desktop);
  dialog->Form = std::make_unique<TFormConfAddr>(place, trial->GUID);
  dialog->Show();
  TKxTree* tree = dialog->Tree();
  ASSERT_EQ(tree->Items().Count(), 2);
  // Joins the row's own text, the date and time, with the value of column 1, the user. The count
  // is asserted first because the item is used without a null check.
  auto row = [&](int i) {
    auto* item = dynamic_cast<TKxTreeItem*>(tree->Items().GetItem(i));
    return item->Text() + "|" + item->GetItemValue(1).Text().Text();
  };
  EXPECT_EQ(row(0), "09.12.2025 12:00:00|designer");
  EXPECT_EQ(row(1), "10.12.2025 6:00:30|" + std::string("Иванов"_cp));
  EXPECT_EQ(tree->GetColumn(0)->Width(), 150);
  EXPECT_FALSE(dialog->ToolBar()->Visible());
  dialog->Free();
}

// The first argument is the remembered form and the second the remembered type. The forms are
// created one by one, so each step of the fallback is seen while nothing better exists.
TEST_F(ResConfDialogsTest, TheDesktopAfterAChangeFallsBackAlongTheTypesAndFailsWhenNoneRemains) {
  EXPECT_EQ(ErrorOf([] { FindDesktopToShow(nullptr, ftDesktop); }), std::string(kNoDesktopToShow));
  TOMType& superclass = *fx->om.GetSuperclass();
  const std::unique_ptr<TOMFormAddr> constructor =
      CreateClassForm(superclass, "Стол конструктора"_cp, ftConstructDesktop, fkObject);
  std::unique_ptr<TOMFormAddr> found = FindDesktopToShow(nullptr, ftDesktop);
  ASSERT_TRUE(found);
  EXPECT_TRUE(found->IsEqualData(*constructor)) << "type 4 when no type 3 is left";
  const std::unique_ptr<TOMFormAddr> plain = CreateClassForm(superclass, "Стол"_cp, ftDesktop, fkObject);
  found = FindDesktopToShow(nullptr, ftConstructDesktop);
  EXPECT_TRUE(found->IsEqualData(*constructor)) << "the remembered type first";
  found = FindDesktopToShow(nullptr, ftDesktop);
  EXPECT_TRUE(found->IsEqualData(*plain));
  // The remembered form wins while the model has it; one it lost falls back.
  found = FindDesktopToShow(constructor.get(), ftDesktop);
  EXPECT_TRUE(found->IsEqualData(*constructor));
  // A fresh GUID in an existing class makes a well-formed address that no form in the model has.
  const TOMFormAddr lost(superclass.Index, NewGUID());
  found = FindDesktopToShow(&lost, ftDesktop);
  EXPECT_TRUE(found->IsEqualData(*plain));
}

}  // namespace
}  // namespace kx::test
