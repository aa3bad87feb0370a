// The property grid on a headless form: the header texts, rows reused across selections and hidden with
// their empty groups, the order by prefix with rows before sub-groups, twin groups collapsing together,
// the group colours, edits reaching the components, and failures that leave no lock behind.
#include "designer/kx_prop_editor.h"
#include "platform/ui/update_lock.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controls/button.h"
#include "controls/controls_init.h"
#include "controls/image_panel.h"
#include "controls/layout.h"
#include "controls/scroll_box.h"
#include "controls/tests/dialog_fixture.h"
#include "designer/designer_library.h"
#include "designer/std_props.h"
#include "foundation/errors.h"
#include "foundation/startup.h"
#include "foundation/utilities.h"
#include "objmodel/signals.h"
#include "platform/ui/desktop_look.h"
#include "scenario/app_signals.h"
#include "scenario/designer_faces.h"
#include "scenario/scenario_entity.h"
#include "scenario/sc_registries.h"
#include "values/image_stores.h"
#include "values/tests/image_test_support.h"

namespace kx::testing {
namespace kx_prop_editor_test {

using namespace kx::props;

// Equal ids are what make properties of different components one common row. The panel and the
// label share the caption and width ids; height and note belong to the panel alone, the font size
// to the label alone, and the faulty id to neither.
constexpr std::string_view kCaptionId = "0A000000000000000000000000000001";
constexpr std::string_view kWidthId = "0A000000000000000000000000000002";
constexpr std::string_view kHeightId = "0A000000000000000000000000000003";
constexpr std::string_view kNoteId = "0A000000000000000000000000000004";
constexpr std::string_view kFontSizeId = "0A000000000000000000000000000005";
constexpr std::string_view kFaultyId = "0A000000000000000000000000000006";

// The two switches are globals because the grid itself makes the editors and copies, out of the
// test's reach. SetUp and TearDown both clear them, so a test that stops half way does not make
// the next one fail.
bool gFailAssign = false;   // the faulty property's Assign raises
bool gFailControl = false;  // the faulty property's list editor raises when asked for its control

// A property without a list editor.
class TNoEditorProp : public TCPropString {
  KX_CLASS(TNoEditorProp, TCPropString)
 public:
  // With no editor to show, the grid puts a placeholder panel in the editors column.
  TComPropEditor* CreateListEditor() override { return nullptr; }
};

class TFaultyEditor : public TListPropEditor {
  KX_CLASS(TFaultyEditor, TListPropEditor)
 public:
  platform::TControl* GetControl() override {
    // Raised before the control is made, so edit_ stays null and a later call with the switch off
    // can still make it. After that the same control is returned each time.
    if (gFailControl) RaiseKxError("control failed");
    if (!edit_) edit_ = new TKxImagePanel(this);
    return edit_;
  }

 private:
  TKxImagePanel* edit_ = nullptr;
};

class TFaultyProp : public TCPropString {
  KX_CLASS(TFaultyProp, TCPropString)
 public:
  TComPropEditor* CreateListEditor() override { return new TFaultyEditor(); }
  void Assign(const TComPropCustom& source) override {
    // Raised before the base class copies anything, so a failed Assign leaves the old value in
    // place.
    if (gFailAssign) RaiseKxError("assign failed");
    TCPropString::Assign(source);
  }
};

// The component classes are bare data. The adapters below do the moving between these fields and
// the properties, so the tests can check a write by looking at the field.
class TPanelComp : public TObject {
  KX_CLASS(TPanelComp, TObject)
 public:
  std::string Caption, Note;
  int32_t Width = 0, Height = 0;
};

class TLabelComp : public TObject {
  KX_CLASS(TLabelComp, TObject)
 public:
  std::string Caption;
  int32_t Width = 0, FontSize = 0;
};

class TFaultyComp : public TObject {
  KX_CLASS(TFaultyComp, TObject)
 public:
  std::string Value;
};

// Joins a panel component to four properties. The constructor makes them once; reading and writing
// then tell them apart by address, so the pointers kept here must be those given to AddProperties.
class TPanelCompAdapter : public TComPropAdapter {
  KX_CLASS(TPanelCompAdapter, TComPropAdapter)
 public:
  TPanelCompAdapter() {
    caption_ = TComPropCustom::Create<TCPropString>(kCaptionId, "Заголовок"_cp, "", "Текст"_cp);
    // A prefix such as "%02 " sets the order and is cut from the shown name; a backslash in the
    // path puts one group inside another. Width is declared before height but has the higher
    // prefix, so the order on screen can only come from the prefixes.
    width_ = TComPropCustom::Create<TCPropInteger>(kWidthId, "%02 Ширина"_cp, "", "Визуальные\\Размер"_cp);
    height_ = TComPropCustom::Create<TCPropInteger>(kHeightId, "%01 Высота"_cp, "", "Визуальные\\Размер"_cp);
    // This row sits directly in the outer group, next to the size sub-group, which lets a test
    // check that rows come before sub-groups.
    note_ = TComPropCustom::Create<TNoEditorProp>(kNoteId, "Цвет заметки"_cp, "", "Визуальные"_cp);
    AddProperties({caption_, width_, height_, note_});
  }
  // Decides which components the adapter serves: a cast to another class gives null and so false.
  // The reference casts in the read and write methods rely on it, as they would throw for another
  // class.
  static bool Supports(TObject* e) { return dynamic_cast<TPanelComp*>(e) != nullptr; }
  void ReadFromEntity(TComPropCustom& p) override {
    auto& c = dynamic_cast<TPanelComp&>(*Entity());
    if (&p == caption_) caption_->SetValue(c.Caption);
    if (&p == width_) width_->SetValue(c.Width);
    if (&p == height_) height_->SetValue(c.Height);
    if (&p == note_) note_->SetValue(c.Note);
  }
  void WriteToEntity(TComPropCustom& p) override {
    auto& c = dynamic_cast<TPanelComp&>(*Entity());
    if (&p == caption_) c.Caption = caption_->Value;
    if (&p == width_) c.Width = width_->Value;
    if (&p == height_) c.Height = height_->Value;
    if (&p == note_) c.Note = note_->Value;
  }

 private:
  TCPropString* caption_;
  TCPropInteger* width_;
  TCPropInteger* height_;
  TNoEditorProp* note_;
};

// Has the same shape as the panel's adapter. Caption and width repeat its id, name and path, so
// the grid can keep their rows when the selection moves from a panel to a label; only the third
// property is new.
class TLabelCompAdapter : public TComPropAdapter {
  KX_CLASS(TLabelCompAdapter, TComPropAdapter)
 public:
  TLabelCompAdapter() {
    caption_ = TComPropCustom::Create<TCPropString>(kCaptionId, "Заголовок"_cp, "", "Текст"_cp);
    width_ = TComPropCustom::Create<TCPropInteger>(kWidthId, "%02 Ширина"_cp, "", "Визуальные\\Размер"_cp);
    size_ = TComPropCustom::Create<TCPropInteger>(kFontSizeId, "Размер шрифта"_cp, "", "Визуальные\\Шрифт"_cp);
    AddProperties({caption_, width_, size_});
  }
  static bool Supports(TObject* e) { return dynamic_cast<TLabelComp*>(e) != nullptr; }
  void ReadFromEntity(TComPropCustom& p) override {
    auto& c = dynamic_cast<TLabelComp&>(*Entity());
    if (&p == caption_) caption_->SetValue(c.Caption);
    if (&p == width_) width_->SetValue(c.Width);
    if (&p == size_) size_->SetValue(c.FontSize);
  }
  void WriteToEntity(TComPropCustom& p) override {
    auto& c = dynamic_cast<TLabelComp&>(*Entity());
    if (&p == caption_) c.Caption = caption_->Value;
    if (&p == width_) c.Width = width_->Value;
    if (&p == size_) c.FontSize = size_->Value;
  }

 private:
  TCPropString* caption_;
  TCPropInteger* width_;
  TCPropInteger* size_;
};

// Offers a single property under an id that no other adapter here uses, so a selection mixing this
// component with others has nothing in common.
class TFaultyCompAdapter : public TComPropAdapter {
  KX_CLASS(TFaultyCompAdapter, TComPropAdapter)
 public:
  TFaultyCompAdapter() {
    value_ = TComPropCustom::Create<TFaultyProp>(kFaultyId, "Значение"_cp, "", "Данные"_cp);
    AddProperties({value_});
  }
  static bool Supports(TObject* e) { return dynamic_cast<TFaultyComp*>(e) != nullptr; }
  void ReadFromEntity(TComPropCustom& p) override {
    if (&p == value_) value_->SetValue(dynamic_cast<TFaultyComp&>(*Entity()).Value);
  }
  void WriteToEntity(TComPropCustom& p) override {
    if (&p == value_) dynamic_cast<TFaultyComp&>(*Entity()).Value = value_->Value;
  }

 private:
  TFaultyProp* value_;
};

// Keeps one entry per signal, repeats included, so its size tells how many changes were reported
// and its items tell by whom.
class TChangeCounter : public TObject {
  KX_CLASS(TChangeCounter, TObject)
 public:
  std::vector<TComponent*> senders;
  void Changed(platform::TComponent* sender, void*) { senders.push_back(sender); }
};

// Whether any layout under the panel still has an update open.
bool AnyLayoutUpdating(TKxCustomPanel& panel) {
  if (panel.OwnLayout() && panel.OwnLayout()->IsUpdating()) return true;
  for (int i = 0; i < panel.ControlCount(); ++i)
    if (TKxCustomPanel* child = AsPanel(panel.Controls(i)); child && AnyLayoutUpdating(*child)) return true;
  return false;
}

// Only the panel is filled in; the other fields of the click keep their defaults.
TKxClickRecord PressRecord(TKxCustomPanel* panel) {
  TKxClickRecord click;
  click.Panel = panel;
  return click;
}

// Fixture with one grid on a form and an adapter for each of the three component kinds. A test
// selects components, looks at the rows and groups that result, and imitates edits by changing a
// row's property copy and notifying through its editor.
class PropGridTest : public DialogFixture {
 protected:
  void SetUp() override {
    // The image unit and its store come before the base fixture, and the system images and signals
    // before the grid, whose group headers draw from those images.
    InitImageUnit();
    ImageMan().RegisterStore(std::make_unique<TMemoryImageStore>("System", "sys"), 2);
    DialogFixture::SetUp();
    RegisterControls();
    InstallDefaultSysImages();  // the groups' tree_status
    InitAppSignals();
    gFailAssign = gFailControl = false;
    grid = new TPropEditorSimplePanel(form);
    grid->SetParent(form);
    grid->SetBounds(10, 10, 400, 500);
    grid->RegisterAdapter<TPanelCompAdapter>();
    grid->RegisterAdapter<TLabelCompAdapter>();
    grid->RegisterAdapter<TFaultyCompAdapter>();
    // Connected once, before any selection, so each change the grid reports during a test is
    // counted.
    grid->ChangeSignal().Connect(SignalMethod<&TChangeCounter::Changed>(&changes));
    Run();
  }
  void TearDown() override {
    // The grid goes first, while the form, the signals and the image unit it uses still exist. The
    // rest is closed in the reverse of the order in SetUp.
    delete grid;
    gFailAssign = gFailControl = false;
    DoneAppSignals();
    DialogFixture::TearDown();
    DoneImageUnit();
  }
  // Takes the path a designer would: the grid's own manager works out the common properties and
  // the grid shows them. An exception from the grid passes through to the caller, which the
  // failure test relies on.
  void Select(std::vector<TObject*> components) {
    grid->SetSelectionProps(grid->PrivateManager()->GetSelectionProps(components));
    Run();
  }
  // A missing row is recorded as a failure and null is returned. Tests that only compare pointers
  // call FindRow themselves.
  TPropRecord* Row(std::string_view id) {
    TPropRecord* row = grid->FindRow(id);
    EXPECT_NE(row, nullptr) << id;
    return row;
  }
  // A row has a cell in each column and counts as shown only when both are visible. For a hidden
  // row the tests check that neither is, since the negation of this would accept one left behind.
  static bool RowShown(TPropRecord* row) { return row->NameCell->Visible() && row->EditorCell->Visible(); }
  std::string Header() { return grid->HeaderLabel()->Text().Text(); }
  // Checks the places where a broken-off update could leave something held: the paint lock, the
  // window's update lock, the layouts at any depth, and the change signal of each property copy.
  void ExpectNoLocks() {
    EXPECT_EQ(grid->PaintLockCount(), 0);
    EXPECT_FALSE(platform::WindowUpdateLocked(grid));
    EXPECT_FALSE(AnyLayoutUpdating(*grid));
    // There may be no copies yet if nothing has been shown, hence the test in the loop's
    // condition.
    for (int32_t i = 0; grid->Copies() && i < grid->Copies()->GetCount(); ++i)
      EXPECT_FALSE(PropAt(*grid->Copies(), i)->OnChange->IsLocked());
  }

  TPropEditorSimplePanel* grid = nullptr;
  TChangeCounter changes;
  // Plain members, so they outlive the grid, which TearDown deletes before the fixture object
  // itself is destroyed.
  TPanelComp panelA, panelB;
  TLabelComp label;
};

// A scenario entity with a caption of its own.
class TCaptionedEntity : public TScenarioEntity {
 public:
  using TScenarioEntity::TScenarioEntity;
  std::string GetCaptionText() const override { return std::string("Полоса"_cp); }
};

TEST_F(PropGridTest, TheHeaderNamesTheSelection) {
  EXPECT_EQ(grid->Caption, "Свойства объекта"_cp);
  EXPECT_EQ(grid->ImageAddr, "object::::view");
  EXPECT_EQ(Header(), "Ничего не выделено"_cp) << "a new grid";
  // The splitter is expected among the controls whose state is kept.
  EXPECT_EQ(std::find(grid->StateControls.begin(), grid->StateControls.end(), grid->Splitter()) !=
                grid->StateControls.end(), true);

  auto entity = std::make_unique<TScenarioEntity>(nullptr);
  auto captioned = std::make_unique<TCaptionedEntity>(nullptr);
  const struct {
    std::vector<TObject*> selection;
    std::string header;
  } cases[] = {
      {{}, std::string("Ничего не выделено"_cp)},
      {{&panelA}, std::string("Выделен 1 объект"_cp)},
      {{&panelA, &panelB}, std::string("Выделено 2 объектов"_cp)},
      {{&panelA, &panelB, &label}, std::string("Выделено 3 объектов"_cp)},
      // An entity's own caption names it; one that has none (its caption is its class name) is counted.
      {{captioned.get()}, std::string("Полоса"_cp)},
      {{entity.get()}, std::string("Выделен 1 объект"_cp)},
  };
  // The cases share one grid, so each header also has to replace the one before it, and an
  // entity's caption must not linger when the next selection is only counted.
  for (const auto& c : cases) {
    Select(c.selection);
    EXPECT_EQ(Header(), c.header) << c.selection.size();
  }
  Select({});
  EXPECT_FALSE(grid->NamesColumn()->GetVisibleCount() > 0) << "an empty selection shows no group";
  grid->SetHeaderVisible(false);
  EXPECT_FALSE(grid->HeaderLabel()->Visible());
}

// A grid shown narrow cuts its captions with an ellipsis; widened, each name cell draws its caption anew
// and the header centres its text again (a repaint of only the band the resize uncovered kept the cut
// caption's start and the header's old text): what the window shows is what a full repaint shows.
TEST_F(PropGridTest, CaptionsCutInANarrowGridAreDrawnWholeOnceItWidens) {
  grid->SetBounds(10, 10, 90, 500);
  // The selection is made while the grid is only 90 wide, so the captions are first drawn cut. The
  // grid is then widened to 400 without selecting anew.
  Select({&label});
  grid->SetBounds(10, 10, 400, 500);
  Run();
  const platform::TBitmap shown = backend->Snapshot(form);
  // Walks the form and all nested controls with a stack of its own and marks each for repainting.
  // Only window controls have children to push.
  std::vector<platform::TControl*> stack{form};
  while (!stack.empty()) {
    platform::TControl* c = stack.back();
    stack.pop_back();
    c->Invalidate();
    if (auto* w = dynamic_cast<platform::TWinControl*>(c))
      for (int i = 0; i < w->ControlCount(); ++i) stack.push_back(w->Controls(i));
  }
  Run();
  const platform::TBitmap repainted = backend->Snapshot(form);
  // The sizes must match before the loops read the same points from both pictures.
  ASSERT_EQ(shown.Width(), repainted.Width());
  ASSERT_EQ(shown.Height(), repainted.Height());
  int differing = 0;
  for (int y = 0; y < shown.Height(); ++y)
    for (int x = 0; x < shown.Width(); ++x) differing += shown.GetPixel(x, y) != repainted.GetPixel(x, y);
  EXPECT_EQ(differing, 0);
}

TEST_F(PropGridTest, RowsAreReusedAndRowsOfAnotherSelectionHiddenWithTheirGroups) {
  Select({&panelA});
  TPropRecord* caption = Row(kCaptionId);
  TPropRecord* width = Row(kWidthId);
  TPropRecord* height = Row(kHeightId);
  TPropRecord* note = Row(kNoteId);
  // Four rows for the panel: caption, width, height and note. The later counts are compared with
  // this to show that rows are found again and not made anew.
  const TGridMadeCounts first = grid->MadeCounts();
  EXPECT_EQ(first.Rows, 4u);

  // The property without a list editor: the placeholder, nothing to edit.
  EXPECT_EQ(note->Editor, nullptr);
  auto* placeholder = dynamic_cast<TKxImagePanel*>(note->EditorCell);
  ASSERT_NE(placeholder, nullptr);
  EXPECT_EQ(placeholder->Text().Text(), "Нет редактора"_cp);
  // The copy must not believe it has an editor, although the row shows a cell in the editors
  // column.
  EXPECT_EQ(note->Prop->Editors().size(), 0u);
  EXPECT_EQ(placeholder->Height(), kGridRowHeight);
  EXPECT_NE(caption->Editor, nullptr);
  EXPECT_EQ(caption->EditorCell, caption->Editor->GetControl());

  // The label shares caption and width with the panel. Their rows must stay, those of height and
  // note must hide, and only the font size needs a new row.
  Select({&label});
  EXPECT_TRUE(RowShown(caption));
  EXPECT_TRUE(RowShown(width));
  EXPECT_FALSE(height->NameCell->Visible() || height->EditorCell->Visible());
  EXPECT_FALSE(note->NameCell->Visible() || note->EditorCell->Visible());
  TPropRecord* fontSize = Row(kFontSizeId);
  EXPECT_TRUE(RowShown(fontSize));
  EXPECT_TRUE(grid->FindCategory(true, "Визуальные\\Шрифт"_cp)->Visible());

  Select({&panelA});
  // The same pointers come back, which proves reuse: a row rebuilt with equal contents would fail
  // here.
  EXPECT_EQ(grid->FindRow(kCaptionId), caption);
  EXPECT_EQ(grid->FindRow(kHeightId), height);
  EXPECT_EQ(grid->FindRow(kNoteId), note);
  EXPECT_TRUE(RowShown(height) && RowShown(note) && RowShown(caption) && RowShown(width));
  EXPECT_FALSE(fontSize->NameCell->Visible() || fontSize->EditorCell->Visible());
  for (bool names : {true, false}) {
    EXPECT_FALSE(grid->FindCategory(names, "Визуальные\\Шрифт"_cp)->Visible()) << names;
    EXPECT_TRUE(grid->FindCategory(names, "Визуальные\\Размер"_cp)->Visible()) << names;
  }
  const TGridMadeCounts last = grid->MadeCounts();
  // The four rows of the panel and the label's font size make five; the note has no editor, so
  // there are four editors. Coming back to the panel added nothing.
  EXPECT_EQ(last.Rows, 5u);
  EXPECT_EQ(last.Editors, 4u);
  EXPECT_EQ(grid->Rows().size(), 5u);

  // A selection with nothing in common hides every group.
  TFaultyComp faulty;
  // Panel and label alone would still share caption and width; the third component leaves the
  // common set empty.
  Select({&panelA, &label, &faulty});
  EXPECT_EQ(Header(), "Выделено 3 объектов"_cp);
  for (std::string_view path : {"Текст"_cp, "Визуальные"_cp})
    EXPECT_FALSE(grid->FindCategory(true, path)->Visible()) << path;
}

TEST_F(PropGridTest, PrefixesOrderRowsAboveSubGroupsAndTwinsFollow) {
  Select({&panelA});
  TPropRecord* width = Row(kWidthId);
  TPropRecord* height = Row(kHeightId);
  // "%01 Высота" above "%02 Ширина"; the prefixes are not shown.
  EXPECT_EQ(height->NameCell->Text().Text(), "Высота"_cp);
  EXPECT_EQ(width->NameCell->Text().Text(), "Ширина"_cp);
  // Positions count from 0 within the group, so the prefix %01 gives 0 and %02 gives 1.
  EXPECT_EQ(height->NameCell->GetLayoutIndex(), 0);
  EXPECT_EQ(width->NameCell->GetLayoutIndex(), 1);
  // The twins keep the index and take it as their tab order.
  for (TPropRecord* row : {width, height}) {
    // The two columns are separate trees of panels. Unless both cells of a row have the same
    // index, a name would stand next to another row's editor.
    EXPECT_EQ(row->EditorCell->GetLayoutIndex(), row->NameCell->GetLayoutIndex());
    EXPECT_EQ(row->EditorCell->TabOrder(), row->NameCell->GetLayoutIndex());
  }
  // In "Визуальные" the row "Цвет заметки" comes before the group "Размер" though it sorts after it.
  TPropRecord* note = Row(kNoteId);
  TCategoryCtl* size = grid->FindCategory(true, "Визуальные\\Размер"_cp);
  EXPECT_EQ(note->NameCell->GetLayoutIndex(), 0);
  EXPECT_EQ(size->GetLayoutIndex(), 1);
  // The twin in the editors column follows the group for the same reason: one index apart and
  // everything below it would be out of line.
  EXPECT_EQ(size->Twin()->GetLayoutIndex(), 1);
  EXPECT_EQ(note->EditorCell->GetLayoutIndex(), 0);
  // Top level: "Визуальные" before "Текст", in both columns.
  TCategoryCtl* visual = grid->FindCategory(true, "Визуальные"_cp);
  TCategoryCtl* text = grid->FindCategory(true, "Текст"_cp);
  EXPECT_LT(visual->GetLayoutIndex(), text->GetLayoutIndex());
  EXPECT_EQ(visual->Twin()->GetLayoutIndex(), visual->GetLayoutIndex());
  EXPECT_EQ(text->Twin()->GetLayoutIndex(), text->GetLayoutIndex());
}

TEST_F(PropGridTest, CollapsingANamesGroupCollapsesItsTwinAndEditorsHeadersDoNothing) {
  Select({&panelA});
  TCategoryCtl* names = grid->FindCategory(true, "Визуальные\\Размер"_cp);
  TCategoryCtl* editors = grid->FindCategory(false, "Визуальные\\Размер"_cp);
  ASSERT_NE(names, nullptr);
  ASSERT_NE(editors, nullptr);
  EXPECT_EQ(names->Twin(), editors);
  EXPECT_EQ(editors->Twin(), names);
  // The twins are unlike on purpose. The names column carries the caption, the tree picture, the
  // indent and the left border, while the editors column keeps a bare header that only holds the
  // space.
  EXPECT_TRUE(names->ShowHeader());
  EXPECT_FALSE(editors->ShowHeader());
  EXPECT_EQ(names->Header()->Text().Text(), "Размер"_cp);
  // Frame 1 is the picture of an open group and frame 0 that of a closed one, as the check after
  // the click shows.
  EXPECT_EQ(names->Header()->Image().FrameIndex(), 1);
  EXPECT_EQ(editors->Header()->Text().Text(), "");
  EXPECT_EQ(names->Indent(), 4);
  EXPECT_EQ(editors->Indent(), 0);
  EXPECT_EQ(editors->Sides(), fsBottom);
  EXPECT_EQ(names->Sides(), fsLeft | fsBottom);

  names->Header()->Click(PressRecord(names->Header()));
  EXPECT_FALSE(names->GetExpanded());
  EXPECT_FALSE(editors->GetExpanded());
  EXPECT_EQ(names->Header()->Image().FrameIndex(), 0);

  // Clicked while both groups are closed, so a header that did toggle would open them and be
  // noticed.
  editors->Header()->Click(PressRecord(editors->Header()));
  EXPECT_FALSE(editors->GetExpanded()) << "an editors-column header never toggles";
  EXPECT_FALSE(names->GetExpanded());

  names->Header()->Click(PressRecord(names->Header()));
  EXPECT_TRUE(names->GetExpanded());
  EXPECT_TRUE(editors->GetExpanded());
}

// A grid that takes twice the plain scale (its window shown on a screen at 192 ppi) grows its groups'
// headers as it grows its rows: the bold caption is drawn twice as tall, in a header twice as high; the
// grid's own bold header grows alike.
TEST_F(PropGridTest, CategoryHeadersTakeTheScaleWithTheRows) {
  Select({&panelA});
  TCategoryCtl* group = grid->FindCategory(true, "Визуальные"_cp);
  ASSERT_NE(group, nullptr);
  TPropRecord* width = Row(kWidthId);
  // Measures with the text's own font if it has one and with the control's font otherwise. The
  // bitmap is only there to lend a canvas, so its size of 8 by 8 does not matter.
  const auto captionHeight = [](TKxCustomImagePanel* label) {
    platform::TBitmap bitmap(8, 8, platform::pf32bit);
    bitmap.Canvas().SetFont(label->Text().Font() ? *label->Text().Font() : label->Font());
    return bitmap.Canvas().TextExtent(label->Text().Text()).cy;
  };
  // The plain sizes are taken before scaling, so the checks compare the grid with itself and do
  // not depend on the fonts of the machine.
  const int32_t plainRow = width->NameCell->Height(), plainHeader = group->Header()->Height();
  const int32_t plainCaption = captionHeight(group->Header()), plainTitle = captionHeight(grid->HeaderLabel());
  grid->ScaleBy(192, platform::kDefaultPixelsPerInch);
  Run();
  EXPECT_EQ(width->NameCell->Height(), 2 * plainRow);
  EXPECT_EQ(group->Header()->Height(), 2 * plainHeader);
  // Row and header heights must double exactly, but the height of a text comes from the font's own
  // measures, so a difference of up to 2 is accepted.
  EXPECT_NEAR(captionHeight(group->Header()), 2 * plainCaption, 2) << "the caption at " << plainCaption << " plain";
  EXPECT_NEAR(captionHeight(grid->HeaderLabel()), 2 * plainTitle, 2) << "the grid's header at " << plainTitle << " plain";
}

// Rows, editors and groups made after the grid took twice the plain scale (a selection shown later) come
// out at the grid's scale as those made before it did: twice the plain heights, in the columns' layouts
// too, and a new group's bold caption twice as tall.
TEST_F(PropGridTest, RowsAndGroupsMadeAfterTheScaleTakeIt) {
  // The label is shown first so that the width row exists before the scale changes. The height and
  // note rows are made only when the panel is selected afterwards, which puts old and new rows
  // side by side in one group.
  Select({&label});
  TPropRecord* width = Row(kWidthId);
  TCategoryCtl* sized = grid->FindCategory(true, "Визуальные\\Размер"_cp);
  ASSERT_NE(sized, nullptr);
  const int32_t plainName = width->NameCell->Height(), plainEditor = width->EditorCell->Height();
  const int32_t plainHeader = sized->Header()->Height();
  const auto captionHeight = [](TKxCustomImagePanel* label) {
    platform::TBitmap bitmap(8, 8, platform::pf32bit);
    bitmap.Canvas().SetFont(label->Text().Font() ? *label->Text().Font() : label->Font());
    // A fixed sample text is measured here because two different groups are compared; only their
    // fonts should count.
    return bitmap.Canvas().TextExtent("Ag").cy;
  };
  const int32_t plainCaption = captionHeight(sized->Header());
  grid->ScaleBy(192, platform::kDefaultPixelsPerInch);
  Run();
  ASSERT_EQ(width->NameCell->Height(), 2 * plainName);
  EXPECT_EQ(grid->ScalePixelsPerInch(), 192);

  Select({&panelA});  // the height (an editor) and the note (no editor) are new rows
  TPropRecord* height = Row(kHeightId);
  TPropRecord* note = Row(kNoteId);
  ASSERT_TRUE(RowShown(height));
  ASSERT_TRUE(RowShown(note));
  EXPECT_EQ(height->NameCell->Height(), 2 * plainName);
  EXPECT_EQ(height->EditorCell->Height(), 2 * plainEditor);
  // The placeholder has no editor to take its height from, so it is checked against the grid's
  // constant row height, doubled.
  EXPECT_EQ(note->EditorCell->Height(), 2 * kGridRowHeight);
  EXPECT_EQ(note->NameCell->Height(), 2 * kGridRowHeight);
  // The layouts hold the rows at those heights: the next row starts where the row before ends.
  EXPECT_EQ(width->NameCell->Top() - height->NameCell->Top(), 2 * plainName) << "height before width";

  // FindCategoryPath makes the group when it is not there yet, as for this path that no property
  // uses. FindCategory below then finds it.
  TKxCustomPanel* added = grid->FindCategoryPath(true, "Новая"_cp);
  ASSERT_NE(added, nullptr);
  TCategoryCtl* group = grid->FindCategory(true, "Новая"_cp);
  ASSERT_NE(group, nullptr);
  Run();
  EXPECT_EQ(group->Header()->Height(), 2 * plainHeader);
  EXPECT_NEAR(captionHeight(group->Header()), 2 * plainCaption, 2) << "the caption at " << plainCaption << " plain";
}

TEST_F(PropGridTest, GroupsNamedAlikeShareTheirColour) {
  // Worked out once from the formula: the checksum of the Windows-1251 bytes, its low byte × 1234 − 500.
  EXPECT_EQ(CategoryColor("Визуальные"_cp), HLSToColor(72, 220, 255));
  EXPECT_EQ(CategoryColor("Размер"_cp), HLSToColor(20, 220, 255));
  EXPECT_NE(CategoryColor("Визуальные"_cp), CategoryColor("Размер"_cp));

  Select({&panelA});
  // Makes a second group that ends in the same name under another parent. The two are separate
  // groups, but the colour comes from the last part of the path, so it is the same.
  TKxCustomPanel* other = grid->FindCategoryPath(true, "Текст\\Размер"_cp);
  ASSERT_NE(other, nullptr);
  TCategoryCtl* a = grid->FindCategory(true, "Визуальные\\Размер"_cp);
  TCategoryCtl* b = grid->FindCategory(true, "Текст\\Размер"_cp);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  EXPECT_EQ(a->GroupColor(), b->GroupColor());
  EXPECT_EQ(a->GroupColor(), CategoryColor("Размер"_cp));
  // The twin and the header must follow too, or a group would change colour from one column to the
  // other.
  EXPECT_EQ(a->Twin()->GroupColor(), a->GroupColor());
  EXPECT_EQ(a->Header()->Color(), a->GroupColor());
}

TEST_F(PropGridTest, AnEditReachesEverySelectedComponentAndReloadingEmitsNothing) {
  // The values differ so that the check below can tell whose value is shown.
  panelA.Width = 10;
  panelB.Width = 20;
  Select({&panelA, &panelB});
  TPropRecord* width = Row(kWidthId);
  // The row edits the grid's copy of the property, not the selection's own one. The copy has to be
  // carried back to the components after each change.
  auto* copy = dynamic_cast<TCPropInteger*>(width->Prop);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->Value, 10) << "the first component's value";
  // What the row editor does for a user's edit.
  copy->Value = 77;
  // One edit writes 77 to both panels but is reported once, with the copy as the sender.
  width->Editor->NotifyChange();
  EXPECT_EQ(panelA.Width, 77);
  EXPECT_EQ(panelB.Width, 77);
  ASSERT_EQ(changes.senders.size(), 1u);
  EXPECT_EQ(changes.senders[0], copy);

  // One component through the private manager: the grid writes back itself; reloading reports nothing.
  grid->ShowComponent(&label);
  EXPECT_EQ(Header(), "Выделен 1 объект"_cp);
  auto* caption = dynamic_cast<TCPropString*>(Row(kCaptionId)->Prop);
  caption->Value = "Надпись"_cp;
  Row(kCaptionId)->Editor->NotifyChange();
  EXPECT_EQ(label.Caption, "Надпись"_cp);
  EXPECT_EQ(changes.senders.size(), 2u);
  // Changed behind the grid's back. Refresh reads the component into the selection's properties
  // and ReloadCopies then takes those into the grid's copies, so the two calls are needed in this
  // order.
  label.Caption = "Другая"_cp;
  grid->SelectionProps()->Refresh();
  grid->ReloadCopies();
  EXPECT_EQ(caption->Value, "Другая"_cp);
  EXPECT_EQ(changes.senders.size(), 2u) << "reloading the copies emits no change";
  // A change left pending would be reported later, after the count above had been checked.
  EXPECT_FALSE(caption->OnChange->IsPending());
}

TEST_F(PropGridTest, ShowComponentWithoutAdaptersRaises) {
  // Adapters belong to the grid they were registered with, so this second grid knows none although
  // the fixture's grid has three.
  TPropEditorSimplePanel bare(form);
  EXPECT_THROW(bare.ShowComponent(&panelA), EKxException);
}

TEST_F(PropGridTest, TheDesignerToolsAnswerASimpleGridOverTheAdapterClass) {
  // Puts the clean-up in a destructor, because a failed ASSERT leaves the test at once. The page
  // is deleted before the class lists it was made under are ended.
  struct TStarted {
    TStartup startup;
    TKxPropPanelCustom* page = nullptr;
    ~TStarted() {
      delete page;
      startup.EndAll();
    }
  } started;
  started.startup.Start("SC_Client", StartClientClassLists, EndClientClassLists);
  RegisterDesignerLibrary(started.startup);
  ASSERT_NE(DesignerTools(), nullptr);
  panelA.Caption = "Панель"_cp;
  // The caller gives an adapter class and a component and gets back a page already showing it: no
  // adapter is registered and nothing is selected here.
  started.page = DesignerTools()->CreatePropEditorPanel(form, AdapterClassOf<TPanelCompAdapter>(), &panelA);
  auto* simple = dynamic_cast<TPropEditorSimplePanel*>(started.page);
  ASSERT_NE(simple, nullptr);
  EXPECT_FALSE(simple->HeaderLabel()->Visible());
  TPropRecord* row = simple->FindRow(kCaptionId);
  ASSERT_NE(row, nullptr);
  auto* caption = dynamic_cast<TCPropString*>(row->Prop);
  EXPECT_EQ(caption->Value, "Панель"_cp);
  // The edit goes through the page's own copy and editor, and the component must receive it
  // without any help from the caller.
  caption->Value = "Новая"_cp;
  row->Editor->NotifyChange();
  EXPECT_EQ(panelA.Caption, "Новая"_cp);
}

TEST_F(PropGridTest, AFailingEditorOrAssignReleasesEveryLockAndTheNextSelectionShows) {
  TFaultyComp faulty;
  // The order of the passes counts. In the first the faulty row does not exist yet, so its control
  // is asked for and raises; the second needs a row already made, so that Assign has a copy to
  // work on.
  for (bool failControl : {true, false}) {
    SCOPED_TRACE(failControl ? "editor control" : "assign");
    gFailControl = failControl;
    gFailAssign = !failControl;
    if (!failControl) {
      // The copy must exist for its Assign to run: show it once without failing.
      gFailAssign = false;
      Select({&faulty});
      gFailAssign = true;
      // Reloading is a second way into Assign, so its locks are checked separately from those
      // taken by a new selection.
      EXPECT_THROW(grid->ReloadCopies(), EKxException);
      ExpectNoLocks();
    }
    EXPECT_THROW(Select({&faulty}), EKxException);
    ExpectNoLocks();
    // Cleared inside the loop, because the panel selected next must show as if nothing had failed.
    gFailControl = gFailAssign = false;

    panelA.Caption = "Панель"_cp;
    Select({&panelA});
    EXPECT_EQ(Header(), "Выделен 1 объект"_cp);
    EXPECT_TRUE(RowShown(Row(kCaptionId)));
    EXPECT_EQ(dynamic_cast<TCPropString*>(Row(kCaptionId)->Prop)->Value, "Панель"_cp);
    // The faulty group may not have been made at all, or may exist and be hidden; either will do,
    // as long as it is not visible beside the panel's groups.
    EXPECT_FALSE(grid->FindCategory(true, "Данные"_cp) && grid->FindCategory(true, "Данные"_cp)->Visible());
    ExpectNoLocks();
  }
  // Shown again without failures, the faulty kind gets its row.
  Select({&faulty});
  EXPECT_TRUE(RowShown(Row(kFaultyId)));
}

}  // namespace kx_prop_editor_test
}  // namespace kx::testing
