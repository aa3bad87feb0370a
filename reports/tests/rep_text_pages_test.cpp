// The quick-print settings dialog and the property pages of the text report elements, in a headless
// desktop: what they show, what Apply and "Сохранить" write back, and the symbol page's refusal.
#include <gtest/gtest.h>

#include "controls/check_box.h"
#include "controls/combo_box.h"
#include "controls/data_edit.h"
#include "controls/kx_memo.h"
#include "controls/kx_tree.h"
#include "controls/spin_edit.h"
#include "controls/template_field.h"
#include "controls/tests/dialog_fixture.h"
#include "foundation/file_services.h"
#include "platform/tests/error_text.h"
#include "reports/quick_print.h"
#include "reports/rep_text_fields.h"

namespace kx::testing {
namespace {

using RepTextPagesTest = DialogFixture;

TEST_F(RepTextPagesTest, TheSettingsDialogShowsTheFileAsTextAndSavesWhatTheMemoHolds) {
  auto* dialog = new TDPQuickPrintDialog(nullptr);
  dialog->SetParent(form);
  dialog->Fill();
  // No settings file has been saved yet, and a missing file loads as zero entries, so the memo
  // starts empty.
  EXPECT_EQ(dialog->Memo()->Text().Text(), "");
  EXPECT_EQ(dialog->GetCaption()->Text(), std::string(kQuickPrintDialogCaption));
  EXPECT_EQ(dialog->DialogAction(TKxCustomDialog::daCancel)->Caption(), std::string(kQuickPrintCloseCaption));
  EXPECT_EQ(dialog->SaveAction()->Caption(), std::string(kQuickPrintSaveCaption));
  // Every three lines make one entry, so the fourth line opens a second entry whose program and
  // parameters are missing. They are saved as empty strings, and the text read back has six lines
  // instead of four.
  dialog->Memo()->Text().SetText(".txt\r\nlp\r\n%s\r\n.doc");
  dialog->SaveAction()->Execute();
  dialog->Free();

  // A separate settings object reads the file, which shows that the save action reached the disk
  // and not just the dialog.
  TDPQuickPrintSettings saved;
  saved.LoadFromFile(QuickPrintSettingsPath());
  EXPECT_EQ(saved.GetText(), ".txt\r\nlp\r\n%s\r\n.doc\r\n\r\n\r\n");
  auto* again = new TDPQuickPrintDialog(nullptr);
  again->SetParent(form);
  again->Fill();
  // The new dialog shows the completed six-line form, not the text as it was typed.
  EXPECT_EQ(again->Memo()->Text().Text(), saved.GetText());
  again->Free();
}

// Each panel goes through the same order: SetEntity, LoadValues, a change in the controls, then
// ApplyChanges, which copies the controls back into the element.
TEST_F(RepTextPagesTest, ThePagesShowTheElementAndApplyCopiesBack) {
  TRepTextFileField file(nullptr);
  file.SetEncoding(1);
  auto* filePage = new TRepTextFileFieldPropPanel(form);
  filePage->SetEntity(&file);
  filePage->LoadValues();
  EXPECT_EQ(filePage->EncodingBox()->GetSelectedData(), 1);
  filePage->EncodingBox()->SelectByData(0);
  filePage->ApplyChanges();
  EXPECT_EQ(file.GetEncoding(), 0);

  TRepTextImageField image(nullptr);
  auto* imagePage = new TRepTextImageFieldPropPanel(form);
  imagePage->SetEntity(&image);
  imagePage->LoadValues();
  // Nothing was set on this field, so the page shows the defaults of a new image field.
  EXPECT_EQ(imagePage->FileNameEdit()->Text().Text(), "img.bmp");
  EXPECT_EQ(imagePage->WidthEdit()->Value(), 640);
  imagePage->WidthEdit()->SetValue(320.5);  // rounded halves to even
  imagePage->HeightEdit()->SetValue(99);
  imagePage->FileNameEdit()->Text().SetText("p.bmp");
  imagePage->ApplyChanges();
  // Rounding halves up would give 321 here; 320 is the even neighbour.
  EXPECT_EQ(image.GetWidth(), 320);
  EXPECT_EQ(image.GetHeight(), 99);
  EXPECT_EQ(image.GetFileName(), "p.bmp");

  TRepTextField text(nullptr);
  text.SetTemplate("<|s|*|>");
  text.SetHideZeroValue(true);
  auto* textPage = new TRepTextFieldPropPanel(form);
  textPage->SetEntity(&text);
  textPage->LoadValues();
  EXPECT_TRUE(textPage->HideZeroBox()->Checked());
  textPage->HideZeroBox()->SetChecked(false);
  textPage->ApplyChanges();
  EXPECT_FALSE(text.GetHideZeroValue());
  // The elements are locals of this test, so the panels pointing at them are freed while they
  // still exist. The list names the base type because the three pointers differ in type.
  for (TSEPropPanel* p : std::initializer_list<TSEPropPanel*>{filePage, imagePage, textPage}) p->Free();
}

TEST_F(RepTextPagesTest, TheSymbolPageListsTheTableAndRefusesToCloseWithoutAChoice) {
  TRepTextSpecSymbol symbol(nullptr);
  symbol.SetSymbol("\r\n");
  auto* page = new TRepTextSpecSymbolPropPanel(form);
  page->SetEntity(&symbol);
  page->LoadValues();
  TKxTree* list = page->SymbolList();
  // The checks below index items 0 and 1, so a wrong count has to end the test here.
  ASSERT_EQ(list->Items().Count(), 2);
  // The items follow the symbol table's order: the tab is item 0 and the line break item 1.
  EXPECT_EQ(list->GetSelectedItem(), list->Items().GetItem(1));
  list->SelectItem(list->Items().GetItem(0));
  page->ApplyChanges();
  EXPECT_EQ(symbol.GetSymbol(), "\t");
  symbol.SetSymbol("x");
  page->LoadValues();  // a symbol outside the table: nothing chosen
  // Loading must also clear the earlier choice of item 0; if it stayed selected, ApplyChanges
  // would replace "x" with a tab instead of refusing.
  EXPECT_EQ(list->GetSelectedItem(), nullptr);
  ExpectKxError([&] { page->ApplyChanges(); }, kNoSpecSymbolChosen);
  EXPECT_EQ(symbol.GetSymbol(), "x");
  page->Free();
}

}  // namespace
}  // namespace kx::testing
