// The page-report model in a designer's local session: the report form and its preview form on the
// desktop, its own data source, the page actions, zoom and tabs, bands, decorations and tables, the
// table's property page, storing and loading, and damaged stored forms.
#include <gtest/gtest.h>

#include "controls/combo_box.h"
#include "controls/check_box.h"
#include "controls/image_panel.h"
#include "controls/kx_menu.h"
#include "controls/tab_control.h"
#include "platform/tests/error_text.h"
#include "reports/report_form.h"
#include "reports/tests/report_session_fixture.h"
#include "scenario/data_source.h"
#include "scenario/tests/scripted_design_dialogs.h"

namespace kx::testing {
namespace {

using ReportModelTest = ReportSessionFixture;

// The tree record of a form as it is stored (before compacting).
TCellPtr TreeRecord(TScenarioEntity& root) {
  TObjMaker record;
  SaveEntityTree(record, root, 0);
  // Takes the finished cell out of the maker, which ends with this function, and gives it to the
  // smart pointer that the caller then owns.
  return TCellPtr(record.ExtractObject(true));
}

// The captions in the order of the tabs. The form must already have its preview, which is used
// here without a check.
std::vector<std::string> TabCaptions(TReportForm* form) {
  std::vector<std::string> v;
  TKxTabControl* tabs = form->Preview()->Tabs();
  for (int i = 0; i < tabs->GetTabCount(); ++i) v.push_back(tabs->GetTab(i)->Text().Text());
  return v;
}

TEST_F(ReportModelTest, ANewReportFormShowsItsPreviewOnTheDesktopWithADataSourceOfItsOwn) {
  TReportForm* form = NewReport(fkList);
  ASSERT_NE(form, nullptr);
  TKxReportForm* preview = form->Preview();
  ASSERT_NE(preview, nullptr);
  // The preview is the form entity's control: the entity holds the model and the preview shows it
  // on the desktop.
  EXPECT_EQ(form->GetControl(), preview);
  EXPECT_EQ(preview->Parent(), session->DesktopPanel());
  EXPECT_TRUE(preview->Visible());
  EXPECT_EQ(preview->GetClientContainer(), preview->Tabs());
  // The title is the caption of the form's address.
  EXPECT_FALSE(form->GetTitle().empty());
  EXPECT_EQ(form->GetTitle(), GetEntityCaption(address.get()));
  // Its own data source: a copy of the class address, a list for a list form.
  TCustomDataSource* source = form->GetDataSource();
  ASSERT_NE(source, nullptr);
  // Stops here unless there is exactly one source, because the next line indexes the list.
  ASSERT_EQ(form->OwnDataSources().size(), 1u);
  EXPECT_EQ(form->OwnDataSources()[0], source);
  ASSERT_NE(source->GetClassAddr(), nullptr);
  EXPECT_EQ(source->GetClassAddr()->IDT, declaration.Person->IDT);
  // The same IDT in another object: the source has its own copy of the address, so the two do not
  // share one.
  EXPECT_NE(source->GetClassAddr(), form->GetClassAddr());
  EXPECT_TRUE(source->GetIsList());
  EXPECT_EQ(form->GetPageCount(), 0);
  // -1 stands for "no current page", which is the state of a form without pages.
  EXPECT_EQ(form->GetCurrentPageIndex(), -1);

  TReportForm* objectForm = NewReport(fkObject);
  ASSERT_NE(objectForm->GetDataSource(), nullptr);
  EXPECT_FALSE(objectForm->GetDataSource()->GetIsList());
}

TEST_F(ReportModelTest, RunModeKeepsTheReportFormHidden) {
  // Both flags go off before the form is made, because they decide whether its preview shows.
  // Asserting RunMode makes sure that the hidden preview below is due to the mode.
  session->SetDesignMode(false);
  session->SetDesignDesktop(false);
  ASSERT_TRUE(session->RunMode());
  TReportForm* form = NewReport();
  ASSERT_NE(form->Preview(), nullptr);
  EXPECT_FALSE(form->Preview()->Visible());
}

TEST_F(ReportModelTest, ThePreviewNeverClosesItselfButReleasesItsFormLater) {
  TReportForm* form = NewReport();
  const int32_t open = session->GetOpenFormCount();
  bool canClose = true;
  // Refuses the close but asks for the form's release. That waits for the message loop, so the
  // count is unchanged right after the call and the preview is not destroyed inside its own close
  // handler.
  form->Preview()->CloseQuery(canClose);
  EXPECT_FALSE(canClose);
  EXPECT_EQ(session->GetOpenFormCount(), open);
  // The release takes place here; the form pointer must not be used after this.
  Run();
  EXPECT_EQ(session->GetOpenFormCount(), open - 1);
}

TEST_F(ReportModelTest, PageActionsAddInsertAndDeletePages) {
  TReportForm* form = NewReport();
  TKxReportForm* preview = form->Preview();
  // "Новая страница" -> "Отчетную страницу": the new page goes last and is selected.
  form->ReportPageAction()->Execute();
  // One page comes from the menu action and one from a direct call; both have to append the page,
  // make its tab and select it.
  TReportPage* second = form->NewReportPage();
  ASSERT_EQ(form->GetPageCount(), 2);
  EXPECT_EQ(form->GetCurrentPageIndex(), 1);
  EXPECT_EQ(form->GetReportPage(1), second);
  EXPECT_EQ(preview->Tabs()->GetPage(1), second->PageControl());
  // A caption is the page's place counted from 1, not a fixed name, so the captions run on without
  // gaps after each insertion and deletion below.
  EXPECT_EQ(TabCaptions(form), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(preview->Tabs()->GetTab(0)->Image().ImageAddr(), "list");
  // Off screen until the tab control places it.
  TReportPage* first = form->GetReportPage(0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->PageControl()->Parent(), preview->Tabs());

  // "Вставить страницу" at the first tab: the new page stands first, entity and tab alike.
  preview->Tabs()->SetTabIndex(0);
  // The action inserts at the current tab, so the tab has to be selected first. The old first page
  // moves to index 1.
  preview->InsertAction()->Execute();
  ASSERT_EQ(form->GetPageCount(), 3);
  TReportPage* inserted = form->GetReportPage(0);
  ASSERT_NE(inserted, nullptr);
  EXPECT_NE(inserted, first);
  EXPECT_EQ(form->GetReportPage(1), first);
  // The list of entities and the row of tabs are two separate orders; a page put at different
  // places in them would show under the wrong tab.
  EXPECT_EQ(preview->Tabs()->GetPage(0), inserted->PageControl());
  EXPECT_EQ(form->GetCurrentPageIndex(), 0);
  EXPECT_EQ(TabCaptions(form), (std::vector<std::string>{"1", "2", "3"}));

  // "Удалить страницу": No keeps the page, Yes frees the current one.
  answer = mrNo;
  // The fixture answers the question with the value set in "answer" and notes its title and text,
  // joined by "|", in "questions".
  preview->DeleteAction()->Execute();
  EXPECT_EQ(form->GetPageCount(), 3);
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_EQ(questions[0], std::string("Удаление страницы"_cp) + "|" + std::string("Продолжить ?"_cp));
  answer = mrYes;
  preview->DeleteAction()->Execute();
  EXPECT_EQ(form->GetPageCount(), 2);
  // The inserted page was the current one, so deleting it brings the old first page back to index
  // 0.
  EXPECT_EQ(form->GetReportPage(0), first);
  EXPECT_EQ(TabCaptions(form), (std::vector<std::string>{"1", "2"}));
  // The tab popup menu holds the insert and delete actions.
  ASSERT_NE(form->TabPopupMenu(), nullptr);
  ASSERT_EQ(form->TabPopupMenu()->Items().Count(), 2);
  // The menu items refer to the preview's own action objects, so the menu and the direct calls
  // above run the same code.
  EXPECT_EQ(form->TabPopupMenu()->Items().Items(0)->Action(), preview->InsertAction());
  EXPECT_EQ(form->TabPopupMenu()->Items().Items(1)->Action(), preview->DeleteAction());
}

TEST_F(ReportModelTest, TheZoomBoxAndTheTabsFollowEachOther) {
  TReportForm* form = NewReport();
  TKxReportForm* preview = form->Preview();
  TReportPage* a = form->NewReportPage();
  TReportPage* b = form->NewReportPage();
  // "100%" is selected at creation and is zoom 1.0.
  EXPECT_EQ(preview->ZoomBox()->SelectedItem()->Text(), "100%");
  EXPECT_EQ(preview->ZoomBox()->GetCount(), 10);
  EXPECT_EQ(b->PageControl()->Zoom(), 1.0);
  // PickZoom takes percent and the page keeps a factor: 2000 / 100 = 20.0. It reaches the page of
  // the current tab, which is the last one added, and leaves the other at 1.0.
  preview->PickZoom(2000);
  EXPECT_EQ(b->PageControl()->Zoom(), 20.0);
  EXPECT_EQ(a->PageControl()->Zoom(), 1.0);
  // Each tab shows its own page's zoom.
  preview->Tabs()->SetTabIndex(0);
  // Changing the tab sets the box from the page now shown. Were the box to act as a choice here,
  // it would write the other page's 2000 into this one.
  EXPECT_EQ(preview->ZoomBox()->GetSelectedData(), 100);
  preview->PickZoom(25);
  EXPECT_EQ(a->PageControl()->Zoom(), 0.25);
  preview->Tabs()->SetTabIndex(1);
  EXPECT_EQ(preview->ZoomBox()->SelectedItem()->Text(), "2000 %");
  EXPECT_EQ(b->PageControl()->Zoom(), 20.0);
  // rnd(zoom x 100) halves to even.
  EXPECT_EQ(ZoomBoxValue(0.125), 12);
  EXPECT_EQ(ZoomBoxValue(0.135), 14);
}

TEST_F(ReportModelTest, PagesKeepTheirStateKindAndContainerAnswers) {
  TReportForm* form = NewReport();
  TReportPage* page = form->NewReportPage();
  // Both sides hold the two flags, so both must be set; a test for non-zero would pass with one of
  // them.
  EXPECT_EQ(page->GetStateFlags() & (kEntityClipboardForm | kEntityForm), kEntityClipboardForm | kEntityForm);
  EXPECT_TRUE(page->GetPrintDate());
  EXPECT_EQ(page->EntityKind(), 3);
  EXPECT_EQ(page->IsContainer(), 2);
  // The chain built here is page, main band, table, line band, text, so that the answers can be
  // compared at each depth.
  auto* main = Place<TReportPanel>(page, [](TReportPanel* p) { p->SetPanelType(rptMain); });
  auto* table = Place<TReportTable>(main);
  auto* line = Place<TReportPanel>(table, [](TReportPanel* p) { p->SetPanelType(rptLine); });
  auto* decor = Place<TReportDecor>(line, [](TReportDecor* d) { d->SetDecorType(dtText); });
  EXPECT_EQ(main->IsContainer(), 2);  // its page's answer
  // Below a table the answer changes from 2 to 3, for the band and for what stands on it.
  EXPECT_EQ(line->IsContainer(), 3);
  EXPECT_EQ(decor->IsContainer(), 3);
  // The owner form of an item is its page, not the report form that holds the pages; the page has
  // the form flag for this.
  EXPECT_EQ(decor->FindOwnerForm(), page);
  // The controls nest as the entities do.
  EXPECT_EQ(main->Item()->GetPage(), page->PageControl());
  // Control and entity trees are compared link by link, since layout goes by the controls and
  // storing by the entities.
  EXPECT_EQ(line->Item()->GetParentItem(), table->Item());
  EXPECT_EQ(decor->Item()->GetParentItem(), line->Item());
  // Selecting an item on the page puts its entity into the designer selection.
  decor->Item()->SetSelected(true);
  // The link is tested from the control to the entity, and in both directions of the change, so
  // that no entity stays selected after its item was let go.
  EXPECT_EQ(decor->GetSelected(), 1);
  decor->Item()->SetSelected(false);
  EXPECT_EQ(decor->GetSelected(), 0);
}

TEST_F(ReportModelTest, BandsTakeTheirEdgesAlignAndDesignCaptionByType) {
  TReportForm* form = NewReport();
  TReportPage* page = form->NewReportPage();
  struct TCase {
    TReportPanelType Type;
    // The edges by which the band may be resized, as a sum of bits: 2 is the top, 8 the bottom, 15
    // all four sides and 0 none. A footer, aligned to the bottom, is therefore stretched by its
    // top.
    uint8_t Edges;
    bool MultiPrint;
    uint8_t Align;
    std::string_view Caption;
  };
  const TCase cases[] = {
      {rptTopRunTitle, 8, true, raNone, "Верхний колонтитул"_cp},
      {rptBottomRunTitle, 2, true, raNone, "Нижний колонтитул"_cp},
      {rptHeader, 8, false, raTop, "Заголовок"_cp},
      {rptMain, 8, false, raNone, "Основная панель"_cp},
      {rptFooter, 2, false, raBottom, "Подвал"_cp},
      {rptLine, 0, false, raClient, "Строка данных"_cp},
      {rptFirstFooter, 8, false, raNone, "Подвал на первой странице"_cp},
      {rptNone, 15, false, raNone, std::string_view()},
  };
  // The bands gather on one page. Each is checked right after it is placed, so a later one cannot
  // change what was expected of it.
  for (const TCase& c : cases) {
    auto* band = Place<TReportPanel>(page, [&](TReportPanel* p) { p->SetPanelType(c.Type); });
    SCOPED_TRACE(static_cast<int>(c.Type));
    EXPECT_EQ(band->Band()->PanelType(), c.Type);
    EXPECT_EQ(band->Band()->ResizeEdges(), c.Edges);
    EXPECT_EQ(band->Band()->MultiPrint, c.MultiPrint);
    EXPECT_EQ(band->Band()->Align(), c.Align);
    EXPECT_EQ(band->Band()->DesignCaption, c.Caption);
    // The design menu's header and the hint name the band by its caption, not by its class.
    EXPECT_EQ(band->GetDisplayName(), c.Caption.empty() ? "TReportPanel" : std::string(c.Caption));
  }
  // 8 is no band type and is refused with an error that names the property, not stored for later
  // code to trip over.
  EXPECT_EQ(MessageOf([&] { Place<TReportPanel>(page, [](TReportPanel* p) { p->SetPanelType(8); }); }),
            std::string("Недопустимое значение свойства PanelType"_cp));
}

TEST_F(ReportModelTest, NewDecorationsOfEachType) {
  TReportForm* form = NewReport();
  TReportPage* page = form->NewReportPage();
  auto* text = Place<TReportDecor>(page, [](TReportDecor* d) { d->SetDecorType(dtText); });
  TKxReportLabel* label = text->Label();
  EXPECT_EQ(label->Text(), std::string("Метка"_cp));
  EXPECT_EQ(label->BoundsRect(), (TRect{0, 0, 250, 50}));
  EXPECT_TRUE(label->Transparent());
  EXPECT_EQ(label->FrameWidth(), 0);
  // The flag marks the text as set on the label itself. For a frame it is the borders that carry
  // such a mark.
  EXPECT_TRUE(label->TextContainer().ModifyFlags & tmText);

  auto* frame = Place<TReportDecor>(page, [](TReportDecor* d) { d->SetDecorType(dtFrame); });
  EXPECT_EQ(frame->Label()->Text(), "");
  EXPECT_EQ(frame->Label()->BoundsRect(), (TRect{0, 0, 200, 200}));
  EXPECT_FALSE(frame->Label()->Transparent());
  EXPECT_EQ(frame->Label()->Color(), 0xFFFFFF);
  EXPECT_EQ(frame->Label()->FrameWidth(), 2);
  EXPECT_TRUE(frame->Label()->TextContainer().ModifyFlags & tmBorders);

  for (TDecorType type : {dtLine, dtImage}) {
    // Taken before the attempt, because a refusal raises an error after the decoration may already
    // have joined the page.
    const int32_t before = page->GetChildCount();
    EXPECT_EQ(MessageOf([&] { Place<TReportDecor>(page, [&](TReportDecor* d) { d->SetDecorType(type); }); }),
              std::string("Нельзя пока"_cp));
    // The refused decoration is not left on the page.
    while (page->GetChildCount() > before) page->GetChild(page->GetChildCount() - 1)->Free();
    EXPECT_EQ(page->PageControl()->GetItemCount(), 2);
  }
}

TEST_F(ReportModelTest, ATableShowsItsDataSourceAndItsPageSwitchesHeaderAndFooter) {
  TReportForm* form = NewReport();
  TReportPage* page = form->NewReportPage();
  auto* table = Place<TReportTable>(page);
  TKxReportPanel* control = table->Table();
  EXPECT_EQ(control->BoundsRect(), (TRect{0, 0, 500, 300}));
  EXPECT_EQ(control->DesignLines, 15);
  EXPECT_TRUE(control->Dynamic);
  EXPECT_EQ(control->PanelType(), rptNone);
  EXPECT_EQ(control->Caption, std::string("Таблица"_cp));
  // The caption is built from the source each time it is set: the name in quotes is added here,
  // and setting nullptr takes it away together with the quotes.
  table->SetDataSource(form->GetDataSource());
  EXPECT_EQ(control->Caption,
            std::string("Таблица"_cp) + " \"" + GetEntityCaption(form->GetDataSource()) + "\"");
  table->SetDataSource(nullptr);
  EXPECT_EQ(control->Caption, std::string("Таблица"_cp));

  const auto classes = table->GetPropPanelClassList();
  // Must hold before back() is called, which is undefined on an empty list.
  ASSERT_FALSE(classes.empty());
  EXPECT_EQ(classes.back(), &TRepTablePropPanel::StaticClass());
  {
    // With the design dialogs installed the data-source page comes just before the table's own.
    test::TScriptedDesignDialogs dialogs;
    // Asked for again, because the list depends on the dialogs installed at the moment of the
    // call; they last until the end of this block.
    const auto withDialogs = table->GetPropPanelClassList();
    ASSERT_EQ(withDialogs.size(), classes.size() + 1);
    EXPECT_EQ(withDialogs.back(), &TRepTablePropPanel::StaticClass());
    EXPECT_EQ(withDialogs[withDialogs.size() - 2], dialogs.DSPropPanelClass());
  }

  TRepTablePropPanel panel(nullptr);
  EXPECT_EQ(panel.Caption, std::string("Свойства таблицы"_cp));
  EXPECT_EQ(panel.HeaderCheck()->Text().Text(), std::string("Заголовок включен"_cp));
  EXPECT_EQ(panel.FooterCheck()->Text().Text(), std::string("Подвал включен"_cp));
  // The order matters: the panel needs its entity first, LoadValues fills the checks from the
  // table, and ApplyChanges carries them back.
  panel.SetEntity(table);
  panel.LoadValues();
  EXPECT_FALSE(panel.HeaderCheck()->Checked());
  EXPECT_FALSE(panel.FooterCheck()->Checked());
  // Ticking a box changes only the panel; the bands come into being in ApplyChanges.
  panel.HeaderCheck()->SetChecked(true);
  panel.FooterCheck()->SetChecked(true);
  panel.ApplyChanges();
  TReportPanel* footer = table->FindBand(rptFooter);
  ASSERT_NE(footer, nullptr);
  ASSERT_NE(table->FindBand(rptHeader), nullptr);
  EXPECT_EQ(footer->Band()->GetParentItem(), control);
  EXPECT_EQ(footer->Band()->Align(), raBottom);
  // Something on the footer goes with it.
  auto* total = Place<TReportDecor>(footer, [](TReportDecor* d) { d->SetDecorType(dtText); });
  bool totalFreed = false;
  // A component that asked for FreeNotification gets opRemove when the watched one is destroyed.
  // This shows that the text is gone without touching its pointer, which is dead by then.
  struct TWatch : platform::TComponent {
    explicit TWatch(bool& f) : platform::TComponent(nullptr), freed(f) {}
    void Notification(platform::TComponent*, platform::TOperation op) override {
      if (op == platform::opRemove) freed = true;
    }
    bool& freed;
  } watch(totalFreed);
  total->FreeNotification(&watch);
  // Loads the table's present state again, so that clearing one box is the only difference
  // ApplyChanges finds.
  panel.LoadValues();
  EXPECT_TRUE(panel.FooterCheck()->Checked());
  panel.FooterCheck()->SetChecked(false);
  panel.ApplyChanges();
  EXPECT_EQ(table->FindBand(rptFooter), nullptr);
  EXPECT_NE(table->FindBand(rptHeader), nullptr);
  EXPECT_TRUE(totalFreed);
  // Only the header's control is left. A footer whose entity was freed but whose control stayed
  // would make this 2.
  EXPECT_EQ(control->GetChildCount(), 1);
  // A table holds bands only.
  EXPECT_EQ(MessageOf([&] { Place<TReportDecor>(table, [](TReportDecor* d) { d->SetDecorType(dtText); }); }),
            std::string(kTableChildNotBand));
}

TEST_F(ReportModelTest, AStoredReportFormLoadsAndSavesBackToTheSameRecord) {
  TReportForm* form = NewReport();
  TReportPage* first = form->NewReportPage();
  form->NewReportPage();
  // The values set from here on differ from a new page's, so that finding them after loading
  // proves they were stored.
  first->SetPrintDate(false);
  first->PageControl()->SetOrientation(1);
  auto* header = Place<TReportPanel>(first, [](TReportPanel* p) { p->SetPanelType(rptHeader); });
  header->Band()->SetBoundsRect({0, 0, 10, 300});
  auto* label = Place<TReportDecor>(header, [](TReportDecor* d) { d->SetDecorType(dtText); });
  label->Label()->SetBoundsRect({100, 20, 700, 120});
  label->Label()->SetText("Итоги"_cp);
  auto* table = Place<TReportTable>(first);
  Place<TReportPanel>(table, [](TReportPanel* p) { p->SetPanelType(rptLine); });
  // Leaves the second tab current before saving. The loaded form below opens at index 0, so the
  // current tab is not part of what is stored.
  form->Preview()->Tabs()->SetTabIndex(1);
  form->SaveResource();
  // A copy of the address, to load by after the form has been freed.
  const TOMFormAddr at = *address;
  form->Free();
  // Lets the release finish before the same address is loaded again.
  Run();

  TReportForm* loaded = Load(at);
  ASSERT_NE(loaded, nullptr);
  EXPECT_FALSE(loaded->LoadErrors());
  // A form whose directory holds a data source makes no other.
  EXPECT_EQ(loaded->OwnDataSources().size(), 1u);
  ASSERT_EQ(loaded->GetPageCount(), 2);
  EXPECT_EQ(loaded->GetCurrentPageIndex(), 0);
  EXPECT_EQ(TabCaptions(loaded), (std::vector<std::string>{"1", "2"}));
  TReportPage* page = loaded->GetReportPage(0);
  ASSERT_NE(page, nullptr);
  EXPECT_FALSE(page->GetPrintDate());
  EXPECT_EQ(page->PageControl()->Orientation(), 1);
  // The page is wider than high, 2980 by 2100, because orientation 1 came back with it.
  EXPECT_EQ(page->PageControl()->PageSize(), (TSize{2980, 2100}));
  ASSERT_EQ(page->GetChildCount(), 2);
  // The children come back in the order they were placed, the header band before the table. The
  // cast also proves that the stored class name made the right class.
  auto* band = dynamic_cast<TReportPanel*>(page->GetChild(0));
  ASSERT_NE(band, nullptr);
  EXPECT_EQ(band->GetPanelType(), rptHeader);
  auto* decor = dynamic_cast<TReportDecor*>(band->GetChild(0));
  ASSERT_NE(decor, nullptr);
  EXPECT_EQ(decor->Label()->Text(), std::string("Итоги"_cp));
  EXPECT_EQ(decor->Label()->BoundsRect(), (TRect{100, 20, 700, 120}));
  // Loading renumbers the edit orders; from then on the stored record comes back byte for byte.
  const TCellPtr saved(TreeRecord(*loaded));
  loaded->SaveResource();
  loaded->Free();
  Run();
  TReportForm* again2 = Load(at);
  ASSERT_NE(again2, nullptr);
  const TCellPtr again(TreeRecord(*again2));
  // Compared as views with an explicit size, because the cells are binary and a zero byte would
  // end a comparison of C strings.
  EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(again.get()), GetCellSize(again.get())),
            std::string_view(reinterpret_cast<const char*>(saved.get()), GetCellSize(saved.get())));
}

// ---- damaged stored forms


TEST_F(ReportModelTest, DamagedStoredReportFormsLoadWithTheErrorMark) {
  struct TCase {
    const char* What;
    // In braces: the class name, the entity's own values, the values of its control, and the
    // children.
    TRepTreeRecord Page;  // the page of the form, or its damaged part
  };
  // Makes a band record of the given type. The control values are empty by default, so a case
  // names only what it damages.
  auto band = [](int32_t type, std::vector<std::pair<std::string, PCell>> control = {}) {
    return TRepTreeRecord{"TReportPanel", {{"PanelType", MakeIntCell(type)}}, std::move(control), {}};
  };
  const TCase cases[] = {
      {"band type out of range", {"TReportPage", {}, {}, {band(8)}}},
      {"decoration type out of range", {"TReportPage", {}, {}, {{"TReportDecor", {{"DecorType", MakeIntCell(4)}}, {}, {}}}}},
      {"negative band size", {"TReportPage", {}, {}, {band(rptMain, {{"BoundsRect", MakeRectCell({0, 300, 10, 0})}})}}},
      {"huge band size", {"TReportPage", {}, {}, {band(rptMain, {{"BoundsRect", MakeRectCell({0, 0, 10, 50000000})}})}}},
      {"table child that is no band",
       {"TReportPage", {}, {}, {{"TReportTable", {}, {}, {{"TReportDecor", {{"DecorType", MakeIntCell(dtText)}}, {}, {}}}}}}},
      {"page size of another size", {"TReportPage", {}, {{"PageSize", MakeRectCell({0, 0, 2100, 2980})}}, {}}},
  };
  // The negative size has its bottom at 0 above its top at 300. The last case gives PageSize four
  // numbers in a rectangle cell where a size has two.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    auto at = NewReportDecl();
    const TCellPtr record = RepTreeCell({"TReportForm", {}, {}, {c.Page}});
    // The record is stored directly, not through a form's SaveResource, since the model would
    // refuse to build such values in the first place.
    StoreResource(*at, record.get());
    TReportForm* form = Load(*at);
    ASSERT_NE(form, nullptr);
    // Damage in one part sets the mark and does not stop the load; the form and its page have to
    // be there all the same.
    EXPECT_TRUE(form->LoadErrors());
    // The page itself stays and shows.
    ASSERT_EQ(form->GetPageCount(), 1);
    ASSERT_NE(form->GetReportPage(0), nullptr);
    // Frees the form and lets its release finish, so that the next case starts without it.
    form->Free();
    Run();
  }
}

}  // namespace
}  // namespace kx::testing
