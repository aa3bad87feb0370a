// The value-source dialogs over the route world: a constant typed in the memo, edited as a script file or
// kept as an image cell; a route source picked and applied with its activity; the refusals (a path in the
// element address, OK without a route); a grouping's automatic creation; the height cap of the route
// source dialog.
#include "designdialogs/value_source_dialogs.h"

#include <memory>
#include <string>

#include "construction/func_props.h"
#include "construction/grouping_source.h"
#include "construction/vsource.h"
#include "controls/check_box.h"
#include "controls/combo_box.h"
#include "controls/data_edit.h"
#include "controls/group_box.h"
#include "controls/kx_memo.h"
#include "controls/scroll_box.h"
#include "designdialogs/image_selector.h"
#include "designdialogs/tests/value_source_world.h"
#include "foundation/errors.h"
#include "values/atoms.h"

namespace kx::test {
namespace {

// Runs the value-source dialogs, mostly through ShowValueSourceDialog, and checks what they show
// and what reaches the model. That call returns only after the dialog closes, so a test first
// queues its actions with Steps, copies what it sees into locals from inside them, and checks
// those locals after StopSteps. Where the target attribute's calculation matters, SetCalc sets it
// before the source is made. Applied results are read back through the source's socket, so they
// show what the model holds and not just what the source object remembers.
class ValueSourceDialogsTest : public ValueSourceWorld {
 protected:
  // Only the function is chosen here. A test that needs a constant in place before the dialog
  // opens puts it into parameter 1 itself.
  std::unique_ptr<TVSourceFunc> NewConstant(std::string_view attr) {
    auto source = TVCustomStdSource::CreateParam<TVSourceFunc>(
        std::make_unique<TElemAddr>(dept, IDA(Dept(), attr), 0), 1, 2);
    source->SetFunc(ConstFuncIndex());
    return source;
  }
};

TEST_F(ValueSourceDialogsTest, ATypedConstantIsStoredInTheSourcesFirstParameter) {
  SetCalc(dept, "Шифр"_cp, "TInFunc_AnySimpleEqualWithoutUnset");
  auto source = NewConstant("Шифр"_cp);
  // These locals start with values opposite to the expected ones, so a step that never ran makes
  // the checks below fail.
  uint8_t mode = 99;
  bool memoShown = false, imageShown = true;
  Steps({[&] {
           auto* dialog = OpenDialog<TOMConstSourceDialog>();
           ASSERT_NE(dialog, nullptr);
           mode = dialog->Mode();
           memoShown = dialog->ValueMemo()->Visible();
           imageShown = dialog->ImageSelector()->Visible();
           EXPECT_EQ(dialog->Name(), "TOMConstSourceDialog");
           dialog->ValueMemo()->Text().SetText("А-17"_cp);
         },
         [&] { OpenDialog<TOMConstSourceDialog>()->DialogAction(TKxCustomDialog::daOk)->Execute(); }});
  const bool ok = ShowValueSourceDialog(*source, nullptr, nullptr);
  StopSteps();
  ASSERT_TRUE(ok);
  // The text after << is evaluated only when the check fails, so front() is never called on an
  // empty list.
  EXPECT_TRUE(shownErrors.empty()) << shownErrors.front();
  EXPECT_EQ(mode, TOMConstSourceDialog::cmText);
  EXPECT_TRUE(memoShown);
  EXPECT_FALSE(imageShown);
  // StoredConstant loads a new source from the socket, so this passes only if OK wrote the memo's
  // text to the model.
  EXPECT_EQ(StoredConstant(*source), "А-17"_cp);
}

TEST_F(ValueSourceDialogsTest, AScriptParameterEditsTheConstantAsTheMainFile) {
  SetCalc(dept, "Шифр"_cp, "TInFunc_Script");
  auto source = NewConstant("Шифр"_cp);
  source->GetFuncProps().SetParam(1, [] {
    auto text = std::make_unique<TAtomString>();
    text->SetText("Result := 1;");
    return text;
  }());
  // Must be set before the dialog opens: CreateScriptEditor copies it into the editor it makes,
  // and a later change would not reach that editor.
  tools.Typed = "Result := 2;";
  uint8_t mode = 99;
  bool memoShown = true;
  Steps({[&] {
           auto* dialog = OpenDialog<TOMConstSourceDialog>();
           ASSERT_NE(dialog, nullptr);
           mode = dialog->Mode();
           memoShown = dialog->ValueMemo()->Visible();
           EXPECT_EQ(dialog->Name(), "TOMConstSourceScriptDialog");
         },
         [&] { OpenDialog<TOMConstSourceDialog>()->DialogAction(TKxCustomDialog::daOk)->Execute(); }});
  ASSERT_TRUE(ShowValueSourceDialog(*source, nullptr, nullptr));
  StopSteps();
  EXPECT_EQ(mode, TOMConstSourceDialog::cmScript);
  EXPECT_FALSE(memoShown);
  ASSERT_TRUE(tools.Seen.made);
  EXPECT_EQ(tools.Seen.opened, "local:\\main.kxl");
  EXPECT_EQ(tools.Seen.shown, "Result := 1;");
  EXPECT_NE(tools.Context, nullptr) << "the editor gets the dialog's script context";
  // The editor was shown "Result := 1;" and its ApplyTexts wrote "Result := 2;" to the opened
  // file, so OK has to take the script back from that file into the parameter.
  EXPECT_EQ(StoredConstant(*source), "Result := 2;");
}

// An editor whose file system fails to load: the dialog shows why in the script box, stays usable, and
// its OK keeps the script as it was.
TEST_F(ValueSourceDialogsTest, AScriptEditorThatFailsToOpenLeavesTheDialogUsableAndTheScriptKept) {
  SetCalc(dept, "Шифр"_cp, "TInFunc_Script");
  auto source = NewConstant("Шифр"_cp);
  source->GetFuncProps().SetParam(1, [] {
    auto text = std::make_unique<TAtomString>();
    text->SetText("Result := 1;");
    return text;
  }());
  // OpenFile then raises before it reads the file or records anything. Typed is set all the same,
  // so that text would turn up in the stored constant if it were applied despite the failure.
  tools.FailOpen = true;
  tools.Typed = "Result := 2;";
  std::string error;
  bool editor = true;
  Steps({[&] {
           auto* dialog = OpenDialog<TOMConstSourceDialog>();
           ASSERT_NE(dialog, nullptr);
           error = dialog->ScriptError();
           editor = dialog->ScriptEditor() != nullptr;
         },
         [&] { OpenDialog<TOMConstSourceDialog>()->DialogAction(TKxCustomDialog::daOk)->Execute(); }});
  ASSERT_TRUE(ShowValueSourceDialog(*source, nullptr, nullptr));
  StopSteps();
  EXPECT_FALSE(editor);
  EXPECT_EQ(error, std::string("Файловая система скрипта не загружена"_cp));
  // The failure is reported inside the dialog only and does not also go through the general error
  // display.
  EXPECT_TRUE(shownErrors.empty()) << shownErrors.front();
  EXPECT_EQ(StoredConstant(*source), "Result := 1;");
}

TEST_F(ValueSourceDialogsTest, AnImageConstantKeepsTheRawBytesOfItsCell) {
  SetCalc(dept, "Шифр"_cp, "TInFunc_AnySimpleEqualWithoutUnset");
  // The image type is whatever the type plugin names; here the string type of "Шифр".
  Types().ImageType = Dept().FindAttrByName("Шифр"_cp)->GetValueType();
  PCell picture = kx::testing::MakeTestImageCell(4, 4, 7);
  // Copied with an explicit length, because a cell is binary and may hold zero bytes. The copy
  // also lets the cell be freed before the final comparison.
  const std::string bytes(reinterpret_cast<const char*>(picture), GetCellSize(picture));
  auto source = NewConstant("Шифр"_cp);
  auto atom = std::make_unique<TAtomString>();
  atom->SetText(bytes);
  source->GetFuncProps().SetParam(1, std::move(atom));

  uint8_t mode = 99;
  bool shownImage = false, combosShown = true;
  Steps({[&] {
           auto* dialog = OpenDialog<TOMConstSourceDialog>();
           ASSERT_NE(dialog, nullptr);
           mode = dialog->Mode();
           combosShown = dialog->ElementCombo()->Visible();
           std::unique_ptr<TKxImage> image = dialog->ImageSelector()->GetImage();
           shownImage = image && !image->IsEmpty();
         },
         [&] { OpenDialog<TOMConstSourceDialog>()->DialogAction(TKxCustomDialog::daOk)->Execute(); }});
  ASSERT_TRUE(ShowValueSourceDialog(*source, nullptr, nullptr));
  StopSteps();
  FreeCell(picture);
  EXPECT_EQ(mode, TOMConstSourceDialog::cmImage);
  EXPECT_FALSE(combosShown);
  EXPECT_TRUE(shownImage);
  const std::string stored = StoredConstant(*source);
  // The header is read from the start of the string, so a shorter result has to stop the test
  // before the next line.
  ASSERT_GE(stored.size(), 4u);
  EXPECT_EQ(CellSizeOfHeader(ReadCellHeader(stored.data())), stored.size()) << "a whole cell, header included";
  // OK was pressed without touching the image, so the cell must come back byte for byte and not
  // encoded anew.
  EXPECT_EQ(stored, bytes);
}

TEST_F(ValueSourceDialogsTest, BrokenImageBytesShowNoImageRatherThanReadingPastThem) {
  SetCalc(dept, "Шифр"_cp, "TInFunc_AnySimpleEqualWithoutUnset");
  Types().ImageType = Dept().FindAttrByName("Шифр"_cp)->GetValueType();
  // Two kinds of damage: a header followed by just five bytes, 9 in all, and a string of 2 bytes,
  // too short for a header. The explicit length 4 is needed because the literal contains zero
  // bytes; without it the string would end after the first byte.
  for (std::string text : {std::string("\x40\0\0\x0D", 4) + "short", std::string("ab")}) {
    auto source = NewConstant("Шифр"_cp);
    auto atom = std::make_unique<TAtomString>();
    atom->SetText(text);
    source->GetFuncProps().SetParam(1, std::move(atom));
    bool shownImage = true;
    Steps({[&] {
             auto* dialog = OpenDialog<TOMConstSourceDialog>();
             ASSERT_NE(dialog, nullptr);
             std::unique_ptr<TKxImage> image = dialog->ImageSelector()->GetImage();
             // A null image and an empty one both count as no image shown.
             shownImage = image && !image->IsEmpty();
           },
           [&] { OpenDialog<TOMConstSourceDialog>()->DialogAction(TKxCustomDialog::daCancel)->Execute(); }});
    EXPECT_FALSE(ShowValueSourceDialog(*source, nullptr, nullptr));
    StopSteps();
    EXPECT_FALSE(shownImage) << text.size();
  }
}

TEST_F(ValueSourceDialogsTest, ARouteSourceIsPickedShownAndAppliedWithItsActivity) {
  SetCalc(dept, "Шифр"_cp, "TInFunc_AnySimpleEqualWithoutUnset");
  auto source = TVCustomStdSource::CreateParam<TVSourceRoute>(
      std::make_unique<TElemAddr>(dept, IDA(Dept(), "Шифр"_cp), 0), 1, 2);
  std::string pickerCaption, shownRoute;
  bool nearShown = true, farShown = true, paramsShown = true;
  std::vector<std::function<void()>> steps = {[&] {
    auto* dialog = OpenDialog<TOMRouteSourceDialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->SourceEdit()->Text().Text(), "");
    // PickRoute returns only when the picker has closed, so the picker steps queued after this one
    // run inside this call, and the lines below already see the chosen route.
    dialog->PickRoute(kRouteMain);
    shownRoute = ToUtf8(dialog->SourceEdit()->Text().Text());
    nearShown = dialog->NearEdit()->Visible();
    farShown = dialog->FarEdit()->Visible();
    paramsShown = dialog->OpenParamsGroup()->Visible();
    // Selected by the item's data, not its position; the same 2 is expected from GetActivity at
    // the end.
    dialog->ActivityCombo()->SelectByData(2);
  }};
  for (auto& step : PickerSteps("Название", &pickerCaption)) steps.push_back(step);
  // Queued last, so the route dialog is confirmed only after the picker's choice and the activity
  // are in place.
  steps.push_back([&] { OpenDialog<TOMRouteSourceDialog>()->DialogAction(TKxCustomDialog::daOk)->Execute(); });
  Steps(steps);
  const bool ok = ShowValueSourceDialog(*source, nullptr, nullptr);
  StopSteps();
  ASSERT_TRUE(ok);
  EXPECT_TRUE(shownErrors.empty()) << shownErrors.front();
  EXPECT_EQ(pickerCaption, "Выбор источника значения");
  EXPECT_NE(shownRoute.find("Название"), std::string::npos) << shownRoute;
  EXPECT_FALSE(nearShown) << "the plain equality reads without parameters";
  EXPECT_FALSE(farShown);
  EXPECT_FALSE(paramsShown) << "no open parameters in this model";
  const TSocketAddr* socket = source->GetSocketAddr();
  ASSERT_NE(socket, nullptr);
  // CreateOnSocket takes ownership of its address while the socket still belongs to the source, so
  // a copy is built from its three fields.
  auto loaded = TVSourceCustom::CreateOnSocket<TVSourceRoute>(
      std::make_unique<TSocketAddr>(socket->IDT, socket->IDA, socket->IDS));
  ASSERT_NE(loaded->GetMainRoute(), nullptr);
  EXPECT_EQ(loaded->GetMainRoute()->Last.IDA, IDA(Dept(), "Название"_cp));
  EXPECT_EQ(loaded->GetActivity(), 2);
}

TEST_F(ValueSourceDialogsTest, AnElementAddressWithAPathIsRefused) {
  auto target = std::make_unique<TElemAddr>(dept, IDA(Dept(), "Шифр"_cp), 0);
  // One step through another attribute makes the path length 1, which is enough for the refusal.
  target->AddStep(IDA(Dept(), "Руководитель"_cp), 0);
  auto source = TVCustomStdSource::CreateParam<TVSourceRoute>(std::move(target), 1, 2);
  // Built directly and not through ShowValueSourceDialog, so that BuildOpenParams can be called by
  // hand and its exception caught here.
  auto* dialog = new TOMRouteSourceDialog(form);
  dialog->SetParent(desktop);
  dialog->Source = source.get();
  // Caught by hand because the message is compared too, not just the exception's type.
  try {
    dialog->BuildOpenParams();
    ADD_FAILURE() << "no refusal";
  } catch (const EKxException& e) {
    EXPECT_STREQ(e.what(), "Path.Len <> 0");
  }
  EXPECT_FALSE(dialog->OpenParamsGroup()->Visible());
}

TEST_F(ValueSourceDialogsTest, TallContentOpensAtMostFiveHundredPixelsHigh) {
  auto source = TVCustomStdSource::CreateParam<TVSourceRoute>(
      std::make_unique<TElemAddr>(dept, IDA(Dept(), "Шифр"_cp), 0), 1, 2);
  int32_t shortBox = 0, tallBox = 0;
  Steps({[&] {
           auto* dialog = OpenDialog<TOMRouteSourceDialog>();
           ASSERT_NE(dialog, nullptr);
           shortBox = dialog->ScrollBox()->Height();
           dialog->OpenParamsGroup()->SetVisible(true);
           // Forces the content well above the cap, so the height FitHeight gives must come from
           // the cap and not from the content.
           dialog->OpenParamsGroup()->Constraints().SetMinHeight(900);
           dialog->FitHeight();
           tallBox = dialog->ScrollBox()->Height();
           EXPECT_EQ(dialog->ScrollBox()->Constraints().MinHeight(), 0) << "the minimum is set back";
         },
         [&] { OpenDialog<TOMRouteSourceDialog>()->DialogAction(TKxCustomDialog::daCancel)->Execute(); }});
  ShowValueSourceDialog(*source, nullptr, nullptr);
  StopSteps();
  EXPECT_GT(shortBox, 0);
  // The untouched dialog stays under the cap, which shows that the box follows its content and is
  // not simply given the maximum height.
  EXPECT_LT(shortBox, kRouteSourceMaxHeight);
  EXPECT_EQ(tallBox, kRouteSourceMaxHeight);
}

TEST_F(ValueSourceDialogsTest, DirectAndGroupingSourcesCannotBeConfirmedWithoutARoute) {
  auto direct = TVSourceCustom::CreateNew<TVSourceDirect>(
      std::make_unique<TElemAddr>(worker, IDA(Worker(), "Отдел"_cp), 0), 2);
  auto grouping = TVSourceCustom::CreateNew<TVSourceGrouping>(
      std::make_unique<TElemAddr>(worker, IDA(Worker(), "Отдел"_cp), 0), 2);
  bool directOk = true, groupingOk = true, checked = false;
  Steps({[&] {
           auto* dialog = OpenDialog<TOMDirectSourceDialog>();
           ASSERT_NE(dialog, nullptr);
           directOk = dialog->DialogAction(TKxCustomDialog::daOk)->Enabled();
           // Read the button first, then cancel: with OK disabled, Cancel is the way this step
           // closes the dialog and lets the call return.
           dialog->DialogAction(TKxCustomDialog::daCancel)->Execute();
         }});
  EXPECT_FALSE(ShowValueSourceDialog(*direct, nullptr, nullptr));
  StopSteps();
  // The second dialog gets its own queue, started only after StopSteps has ended the first.
  Steps({[&] {
           auto* dialog = OpenDialog<TOMGroupingSourceDialog>();
           ASSERT_NE(dialog, nullptr);
           groupingOk = dialog->DialogAction(TKxCustomDialog::daOk)->Enabled();
           checked = dialog->AutoCreateCheck()->Checked();
           // Changed just before Cancel to show that the check box writes straight into the
           // source's grouping: ConditionValue is false afterwards although the dialog was not
           // confirmed.
           dialog->AutoCreateCheck()->SetChecked(false);
           dialog->DialogAction(TKxCustomDialog::daCancel)->Execute();
         }});
  EXPECT_FALSE(ShowValueSourceDialog(*grouping, nullptr, nullptr));
  StopSteps();
  EXPECT_FALSE(directOk);
  EXPECT_FALSE(groupingOk);
  EXPECT_TRUE(checked) << "a new grouping creates its object automatically";
  EXPECT_FALSE(grouping->GetGrouping().ConditionValue) << "the check box sets the value at once";
  // The socket address appears when a source is applied, as the route test shows after OK; here it
  // must still be null.
  EXPECT_EQ(direct->GetSocketAddr(), nullptr) << "nothing applied after Cancel";
}

}  // namespace
}  // namespace kx::test
