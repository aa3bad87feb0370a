// The canvas scheme editor on a report page, its relation points and arrows: a headless form hosts the
// editor, the scheme actions are registered as at start, the file dialogs answer through their hook.
#include "designdialogs/scheme_canvas.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "controls/file_open_dialog.h"
#include "controls/combo_box.h"
#include "controls/dialogs.h"
#include "controls/kx_menu.h"
#include "controls/tests/dialog_fixture.h"
#include "designdialogs/scheme_actions.h"
#include "designdialogs/scheme_arrows.h"
#include "designdialogs/visual_editor.h"
#include "designdialogs/visual_selectors.h"
#include "foundation/text.h"
#include "platform/codepage.h"
#include "reports/report_form.h"
#include "reports/report_model.h"
#include "reports/report_label.h"

namespace kx::test {
namespace {

using platform::TBitmap;
using platform::TPen;

// Counts its runs; the default action of a single class.
class TRecordingDefault : public TKxschAction {
  // Registered by class, not by instance, so the tests read the count from a static and never need
  // a pointer to the action object.
  KX_CLASS(TRecordingDefault, TKxschAction)
 public:
  static inline int runs = 0;
  // Accepts exactly one selected element, and it must be of the class kind: two classes, a single
  // text or an empty selection are all refused. The null test guards the GetKind call.
  bool CanExecute(TKxschActionParams& p) override {
    return p.SelectionCount() == 1 && p.FirstSelected() && p.FirstSelected()->GetKind() == skClass;
  }
  void Execute(TKxschActionParams&) override { ++runs; }
  bool IsDefault() override { return true; }
};

class SchemeCanvasTest : public kx::testing::DialogFixture {
 protected:
  // The scheme actions live in a static registry shared by every editor, so they are registered
  // once per test here and cleared in TearDown. The file dialog hook pops answers from the front
  // of fileAnswers; with none left it returns false, as a cancelled dialog does.
  void SetUp() override {
    DialogFixture::SetUp();
    RegisterSchemeActions();
    FileDialogHook() = [this](TFileDialogOptions&, std::string& path) {
      if (fileAnswers.empty()) return false;
      path = fileAnswers.front();
      fileAnswers.erase(fileAnswers.begin());
      return true;
    };
  }
  void TearDown() override {
    // The editor goes first, while the actions and the base fixture still exist. The hook captures
    // this, so it must be cleared before the test object dies.
    editor.reset();
    FileDialogHook() = nullptr;
    TKxschemeManager::ClearActions();
    DialogFixture::TearDown();
  }

  // A new editor in a new form, as a new dialog would have (the previous one closed first).
  TKxschemeC2dEditor& NewEditor() {
    // The editor was built on the host form, so it is destroyed before that form is freed.
    // Pointers to elements and page items of the previous editor are dead after this call.
    editor.reset();
    if (host) host->Free();
    host = MakeForm(0, 0, 780, 580);
    editor = std::make_unique<TKxschemeC2dEditor>(host, std::make_unique<TKxschemeStdStore>(),
                                                  std::make_unique<TKxschemeManager>());
    // The page is built first, then the form is laid out, then pending messages run, so that a
    // test starts with controls at their final places.
    editor->Rebuild();
    host->Realign();
    Run();
    return *editor;
  }
  // The name is stored as given, so Cyrillic names are passed through _cp. A null parent puts the
  // class directly under the root. Tests call Rebuild before they use the page item of a new
  // element through ItemOf.
  TKxSchemeElementCustom* AddClass(std::string_view name, TKxSchemeElementCustom* parent = nullptr) {
    auto element = editor->Manager().NewElement(skClass);
    element->Name = std::string(name);
    return editor->Manager().PlaceElement(editor->Root(), std::move(element), parent);
  }
  // A begin point in `from` and an end point in `to`, linked.
  std::pair<TKxSchemeElementCustom*, TKxSchemeElementCustom*> AddRelation(TKxSchemeElementCustom* from,
                                                                          TKxSchemeElementCustom* to) {
    // Both elements are created before either is placed, because each needs the other's Id. The
    // links must be set while the two owning pointers are still held: PlaceElement takes them over
    // by move.
    auto begin = editor->Manager().NewElement(skRelationPoint1);
    auto end = editor->Manager().NewElement(skRelationPoint2);
    static_cast<TKxSchemeEntityCutomPoint&>(*begin->Entity).LinkedId = end->Id;
    static_cast<TKxSchemeEntityCutomPoint&>(*end->Entity).LinkedId = begin->Id;
    TKxSchemeElementCustom* b = editor->Manager().PlaceElement(editor->Root(), std::move(begin), from);
    TKxSchemeElementCustom* e = editor->Manager().PlaceElement(editor->Root(), std::move(end), to);
    return {b, e};
  }
  // Gives null when the element has no visual yet or the visual is not a report item, so a caller
  // that dereferences the result needs a rebuilt page.
  static TKxReportItem* ItemOf(const TKxSchemeElementCustom* element) {
    return dynamic_cast<TKxReportItem*>(element->Visual);
  }
  // Walks the whole page instead of stopping at the first hit, so a second arrow left behind by a
  // rebuild or a move fails the test. Null means that the page holds no arrow.
  TKxReportItemArrow* TheArrow() {
    TKxReportItemArrow* found = nullptr;
    for (int32_t i = 0; i < editor->Page()->GetItemCount(); ++i)
      if (auto* arrow = dynamic_cast<TKxReportItemArrow*>(editor->Page()->GetItem(i))) {
        EXPECT_EQ(found, nullptr) << "more than one arrow";
        found = arrow;
      }
    return found;
  }
  // Moves the pointer over a page point (0.1 mm) and rebuilds the popup as its opening would.
  std::vector<std::string> PopupAt(TPoint pagePoint) {
    TKxschemePage* page = editor->Page();
    // The popup works from the pointer position, so the page point is converted to client and then
    // to screen coordinates. Run lets the move be handled before the popup is prepared.
    backend->MouseMove(page->ClientPanel().ClientToScreen(page->PageToClient(pagePoint)));
    Run();
    editor->PreparePopup();
    std::vector<std::string> captions;
    platform::TMenuItem& items = editor->Popup()->Items();
    // An item with an action is listed by the action's caption, the others by their own.
    // Conversion to UTF-8 lets the tests compare with plain literals.
    for (int i = 0; i < items.Count(); ++i)
      captions.push_back(ToUtf8(items.Items(i)->Action() ? static_cast<platform::TCustomAction*>(items.Items(i)->Action())->Caption()
                                                         : items.Items(i)->Caption()));
    return captions;
  }
  // Works on the items as they stand, so PopupAt has to be called first. FAIL leaves this helper
  // only; the calling test goes on after it.
  void ClickPopupItem(std::string_view utf8Caption) {
    platform::TMenuItem& items = editor->Popup()->Items();
    for (int i = 0; i < items.Count(); ++i) {
      auto* action = static_cast<platform::TCustomAction*>(items.Items(i)->Action());
      if (action && ToUtf8(action->Caption()) == utf8Caption) {
        items.Items(i)->Click();
        return;
      }
    }
    FAIL() << "no popup item " << utf8Caption;
  }
  // Replaces the current selection. Each element must already have its page item, since the result
  // of ItemOf is used unchecked; an empty list just clears the selection.
  void Select(std::initializer_list<const TKxSchemeElementCustom*> elements) {
    editor->Page()->ClearSelection();
    for (const TKxSchemeElementCustom* e : elements) ItemOf(e)->SetSelected(true);
  }

  // Null until the first NewEditor, which frees the previous form before making the next.
  TKxSimpleForm* host = nullptr;
  std::unique_ptr<TKxschemeC2dEditor> editor;
  // Paths for the coming file dialogs, first one first; each answered dialog removes its entry.
  std::vector<std::string> fileAnswers;
};

TEST_F(SchemeCanvasTest, ANewEditorShowsAnEmptyLandscapePageAt75PercentWithNewSchemeInTheHistory) {
  TKxschemeC2dEditor& e = NewEditor();
  EXPECT_EQ(e.Page()->GetItemCount(), 0);
  EXPECT_DOUBLE_EQ(e.Page()->Zoom(), 0.75);
  EXPECT_EQ(e.ZoomCombo()->GetText(), "75%");
  EXPECT_EQ(e.Page()->Orientation(), 1) << "a landscape sheet";
  EXPECT_EQ(e.Page()->PageSize().cx, 2980);
  EXPECT_EQ(e.Page()->PageSize().cy, 2100);
  // In tenths of a millimetre this leaves 40 at the left and right (2980 - 2940) and 50 at the top
  // and bottom (2100 - 2050).
  EXPECT_EQ(e.Page()->PrintRect(), (TRect{40, 50, 2940, 2050}));
  ASSERT_EQ(e.HistoryCombo()->GetCount(), 1);
  EXPECT_EQ(e.HistoryCombo()->GetText(), "Новая схема"_cp);
  // The page carries the address of the scheme's root element in its Tag, which ties the drawing
  // to the model it shows.
  EXPECT_EQ(e.Page()->Tag, reinterpret_cast<intptr_t>(&e.Root()));
  EXPECT_EQ(e.DefaultAction()->ShortCut(), platform::ShortCut(platform::VK_F3, 0));
}

TEST_F(SchemeCanvasTest, AtTwiceThePlainScaleThePageDrawsTheChosenZoomTwiceAsLarge) {
  TKxschemeC2dEditor& e = NewEditor();
  // Scaling the form and choosing a zoom are kept apart: SchemeZoom is the user's figure, Zoom is
  // that figure times the scale. Here 0.75 * 2 gives 1.5, and later 2.0 * 2 gives 4.0.
  e.Page()->ScaleBy(2, 1);
  EXPECT_DOUBLE_EQ(e.Page()->SchemeZoom(), 0.75);
  EXPECT_DOUBLE_EQ(e.Page()->Zoom(), 1.5);
  EXPECT_EQ(e.ZoomCombo()->GetText(), "75%");
  // A zoom chosen afterwards is drawn at the scale as well; the combo keeps the user's figure.
  EXPECT_TRUE(e.ApplyZoomText("200"));
  EXPECT_DOUBLE_EQ(e.Page()->SchemeZoom(), 2.0);
  EXPECT_DOUBLE_EQ(e.Page()->Zoom(), 4.0);
}

TEST_F(SchemeCanvasTest, ThePopupOffersTheApplicableActionsButNeverSaveSaveAsOrOpen) {
  NewEditor();
  // With nothing selected the whole list is compared, so both the set of actions and their order
  // are fixed here.
  EXPECT_EQ(PopupAt({500, 500}), (std::vector<std::string>{"Разместить класс", "Разместить текст",
                                                           "Разместить ссылку на схему", "Создать класс",
                                                           "Свойства страницы"}));
  TKxSchemeElementCustom* cls = AddClass("Клиент"_cp);
  editor->Rebuild();
  // A selection changes what applies: the page properties disappear, and the visual properties
  // come last.
  Select({cls});
  const std::vector<std::string> withClass = PopupAt({100, 100});
  EXPECT_EQ(withClass.back(), "Визуальные свойства");
  for (const char* never : {"Сохранить", "Сохранить как", "Загрузить", "Открыть", "Свойства страницы"})
    EXPECT_EQ(std::count(withClass.begin(), withClass.end(), never), 0) << never;
  EXPECT_EQ(std::count(withClass.begin(), withClass.end(), "Конструкторская форма"), 1);
}

TEST_F(SchemeCanvasTest, TextPlacedIntoASelectedClassBoxLandsAtTheRightClickedPointWithoutAFrame) {
  NewEditor();
  TKxSchemeElementCustom* cls = AddClass("Клиент"_cp);
  editor->Rebuild();
  // The box starts at (400, 300), so the right click at (600, 450) must be kept as (200, 150),
  // measured from the box's corner and not from the page's.
  ItemOf(cls)->SetBoundsRect({400, 300, 900, 600});
  Select({cls});
  PopupAt({600, 450});
  EXPECT_NEAR(editor->ClickX, 200, 3);  // one pixel at 75 % is under 4 report units
  EXPECT_NEAR(editor->ClickY, 150, 3);
  ClickPopupItem("Разместить текст");
  ASSERT_EQ(cls->ChildCount(), 1);
  // Children are counted from 1: the only child is GetChild(1), not GetChild(0).
  TKxReportItem* text = ItemOf(cls->GetChild(1));
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->GetParentItem(), ItemOf(cls));
  EXPECT_NEAR(text->Left(), 200, 3);
  EXPECT_NEAR(text->Top(), 150, 3);
  EXPECT_EQ(text->Width(), 200);
  EXPECT_EQ(text->Height(), 50);
  EXPECT_EQ(text->FrameWidth(), 0);
  // The class box keeps the look of every new box.
  EXPECT_EQ(ItemOf(cls)->FrameWidth(), 1);
  EXPECT_EQ(ItemOf(cls)->FrameColor(), 0x808080u);
  EXPECT_EQ(dynamic_cast<TKxReportLabel*>(ItemOf(cls))->Text(), "Клиент"_cp);
}

TEST_F(SchemeCanvasTest, ARelationPointIsAFixedSizeBoxAndTheArrowFollowsEveryMoveOfItsEnds) {
  NewEditor();
  TKxSchemeElementCustom* client = AddClass("Клиент"_cp);
  TKxSchemeElementCustom* order = AddClass("Заказ"_cp);
  // The points are children of the two class boxes, so moving a box carries its point along, and
  // the arrow has to notice a move of either the point or its parent.
  auto [b, e] = AddRelation(client, order);
  editor->Rebuild();
  TKxReportItem* clientBox = ItemOf(client);
  TKxReportItem* orderBox = ItemOf(order);
  // ApplyMovedRect takes page coordinates, while BoundsRect of a nested item is relative to its
  // parent. The begin point at {20, 20, 80, 80} therefore covers {120, 120, 180, 180} on the page.
  clientBox->ApplyMovedRect({100, 100, 600, 400});
  orderBox->ApplyMovedRect({1500, 900, 2000, 1200});

  auto* begin = dynamic_cast<TKxReportItemArrowBegin*>(ItemOf(b));
  auto* end = dynamic_cast<TKxReportItemArrowEnd*>(ItemOf(e));
  ASSERT_NE(begin, nullptr);
  ASSERT_NE(end, nullptr);
  EXPECT_EQ(begin->BoundsRect(), (TRect{20, 20, 80, 80}));
  // No edge can be dragged, which keeps the point at 60 by 60, yet it can still be moved.
  EXPECT_EQ(begin->ResizeEdges(), 0);
  EXPECT_TRUE(begin->Movable);
  EXPECT_EQ(begin->FrameStyle(), fsDot);
  TKxReportItemArrow* arrow = TheArrow();
  ASSERT_NE(arrow, nullptr);
  EXPECT_EQ(arrow->BeginPoint(), begin);
  EXPECT_EQ(arrow->EndPoint(), end);
  // The bounds are the union of the two points on the page: the begin at {120, 120, 180, 180} and
  // the end at {1520, 920, 1580, 980} give {120, 120, 1580, 980}.
  EXPECT_EQ(arrow->BoundsRect(), (TRect{120, 120, 1580, 980}));

  struct Move {
    TKxReportItem* item;
    TRect absolute;
    TRect arrowAfter;
  };
  // The moves add up, each starting from the layout the one before left. After the first the end
  // covers {320, 1520, 380, 1580}; the second takes the begin to {1020, 220, 1080, 280}, so the
  // union is {320, 220, 1080, 1580}. The third moves the point itself, with its box staying put.
  const Move moves[] = {
      {orderBox, {300, 1500, 800, 1800}, {120, 120, 380, 1580}},   // the end's box below-left
      {clientBox, {1000, 200, 1500, 500}, {320, 220, 1080, 1580}}, // the begin's box
      {begin, {1300, 300, 1360, 360}, {320, 300, 1360, 1580}},     // the point inside its box
  };
  for (const Move& m : moves) {
    m.item->ApplyMovedRect(m.absolute);
    EXPECT_EQ(arrow->BoundsRect(), m.arrowAfter);
    // The same arrow object must survive each move; a replacement would leave pointers to the old
    // one dangling.
    EXPECT_EQ(TheArrow(), arrow);
  }
  // The arrow is never picked up: a click on it finds nothing, or the box below it.
  Run();
  // The point lies inside the arrow's bounds {320, 300, 1360, 1580} but outside both class boxes,
  // so a null hit means that the arrow itself was passed over.
  const TPoint onShaft = editor->Page()->PageToClient(TPoint{340, 1000});
  EXPECT_EQ(editor->Page()->HitTest(onShaft), nullptr);
  EXPECT_FALSE(arrow->Movable);
  EXPECT_FALSE(arrow->HitFlag);
  backend->Click(editor->Page()->ClientPanel().ClientToScreen(onShaft));
  Run();
  EXPECT_EQ(editor->Page()->GetSelectedCount(), 0);
}

TEST_F(SchemeCanvasTest, TheArrowTakesItsPenFromTheBeginPointsFrame) {
  NewEditor();
  // The two AddClass calls are arguments of one call, so their order is unspecified; nothing below
  // depends on which class comes first under the root.
  auto [b, e] = AddRelation(AddClass("A"), AddClass("B"));
  editor->Rebuild();
  TKxReportItemArrow* arrow = TheArrow();
  ASSERT_NE(arrow, nullptr);
  TPen pen = arrow->ArrowPen();
  EXPECT_EQ(pen.Style(), platform::psDot);
  EXPECT_EQ(pen.Color(), 0x808080u);
  EXPECT_TRUE(pen.Geometric());
  TKxReportItem* begin = ItemOf(b);
  begin->SetFrameColor(0x0000FF);
  // The frame width is given in report units and the pen is measured in pixels. Eight units are
  // enough to exceed one pixel, so the comparison cannot pass on a pen that merely kept a width of
  // 1.
  begin->SetFrameWidth(8);
  begin->SetFrameStyle(fsDashDot);
  pen = arrow->ArrowPen();
  EXPECT_EQ(pen.Color(), 0x0000FFu);
  EXPECT_EQ(pen.Width(), begin->GetFrameWidthPixels());
  EXPECT_GT(pen.Width(), 1);
  EXPECT_EQ(pen.Style(), platform::psDashDot);
  // The end point's frame says nothing.
  ItemOf(e)->SetFrameStyle(fsSolid);
  EXPECT_EQ(arrow->ArrowPen().Style(), platform::psDashDot);
}

// p0, p1 and the points drawn through: the head's base middle, the tip and the two sides.
TEST(SchemeArrowShapeTest, EveryDirectionRoundsAsItComputesHalvesToEven) {
  struct Case {
    // With y growing downwards, a is the side on the left hand when looking along the arrow and b
    // the one on the right. The base is the middle of these two rounded points.
    TPoint p0, p1, base, tip, a, b;
  };
  // In the up-left row the sides (27, 29) and (36, 22) have their middle at (31.5, 25.5), which
  // goes to the even (32, 26). In the row for (7, 7) the arrow is shorter than its head, so the
  // base falls behind the start point at (-8, -8).
  const Case cases[] = {
      {{10, 10}, {110, 10}, {91, 10}, {110, 10}, {91, 5}, {91, 15}},    // right
      {{110, 10}, {10, 10}, {29, 10}, {10, 10}, {29, 15}, {29, 5}},     // left
      {{10, 110}, {10, 10}, {10, 29}, {10, 10}, {5, 29}, {15, 29}},     // up
      {{10, 10}, {10, 110}, {10, 91}, {10, 110}, {15, 91}, {5, 91}},    // down
      {{50, 50}, {20, 10}, {32, 26}, {20, 10}, {27, 29}, {36, 22}},     // up-left
      {{0, 0}, {-45, 20}, {-27, 12}, {-45, 20}, {-25, 17}, {-29, 7}},   // down-left
      {{0, 0}, {30, 40}, {18, 24}, {30, 40}, {23, 21}, {14, 28}},       // middle 18.5, 24.5: to even
      {{0, 0}, {7, 7}, {-8, -8}, {6, 6}, {-4, -11}, {-11, -4}},         // length 9.9 cut to 9; -7.5 to -8
      {{100, 100}, {100, 100}, {81, 100}, {100, 100}, {81, 95}, {81, 105}},  // no length: pointing right
  };
  for (const Case& c : cases) {
    const TSchemeArrowShape s = SchemeArrowShape(c.p0, c.p1);
    SCOPED_TRACE(::testing::Message() << "(" << c.p0.X << "," << c.p0.Y << ")->(" << c.p1.X << "," << c.p1.Y << ")");
    EXPECT_EQ(s.BaseMiddle, c.base);
    EXPECT_EQ(s.Tip, c.tip);
    EXPECT_EQ(s.A, c.a);
    EXPECT_EQ(s.B, c.b);
  }
}

// Each frame style draws the arrow with its own pen: the picture equals the reference drawn with the
// pen that style stands for, and no two styles draw the same picture.
TEST_F(SchemeCanvasTest, TheFivePenStylesDrawTheArrowAsTheirReferences) {
  struct Style {
    uint8_t frame;
    platform::TPenStyle pen;
  };
  // The pairs do not all follow the names: the long dash frame is drawn with the dash-dot-dot pen.
  const Style styles[] = {{fsDot, platform::psDot},
                          {fsDash, platform::psDash},
                          {fsLongDash, platform::psDashDotDot},
                          {fsDashDot, platform::psDashDot},
                          {fsSolid, platform::psSolid}};
  // Reads the bitmap row by row, so two pictures of the same size are equal exactly when each
  // pixel is.
  auto pixels = [](TBitmap& bitmap) {
    std::vector<uint32_t> out;
    for (int y = 0; y < bitmap.Height(); ++y)
      for (int x = 0; x < bitmap.Width(); ++x) out.push_back(bitmap.GetPixel(x, y));
    return out;
  };
  std::vector<std::vector<uint32_t>> drawn;
  for (const Style& style : styles) {
    // The arrow needs no page or editor to be drawn: the two points are enough. They are declared
    // before it, so they outlive the arrow that refers to them.
    TKxReportItemArrowBegin begin;
    TKxReportItemArrowEnd end;
    TKxReportItemArrow arrow;
    begin.SetFrameStyle(style.frame);
    begin.SetFrameColor(0x203040);
    begin.SetFrameWidth(12);  // a few pixels: every dash of the pattern shows on the shaft
    // The arrow runs between the centres of the two rectangles: {10, 20, 30, 40} gives (20, 30)
    // and {370, 60, 390, 80} gives (380, 70).
    begin.SetClientRect({10, 20, 30, 40});
    end.SetClientRect({370, 60, 390, 80});
    arrow.SetPoints(&begin, &end);
    ASSERT_GE(begin.GetFrameWidthPixels(), 2);


    TBitmap picture(400, 100);
    picture.Canvas().Brush().SetColor(platform::clWhite);
    picture.Canvas().FillRect({0, 0, 400, 100});
    // A colour the arrow does not use, so the check after Paint shows whether the caller's pen was
    // restored.
    picture.Canvas().Pen().SetColor(0x00FF00);
    arrow.Paint(picture.Canvas());
    EXPECT_EQ(picture.Canvas().Pen().Color(), 0x00FF00u) << "the canvas pen is given back";

    TBitmap reference(400, 100);
    platform::TCanvas& c = reference.Canvas();
    c.Brush().SetColor(platform::clWhite);
    c.FillRect({0, 0, 400, 100});
    c.Pen().SetColor(0x203040);
    c.Pen().SetWidth(begin.GetFrameWidthPixels());
    c.Pen().SetStyle(style.pen);
    // Cap and join are part of the picture: a round cap or join would change pixels at the dash
    // ends and at the corners of the head.
    c.Pen().SetEndCap(platform::pecSquare);
    c.Pen().SetJoin(platform::pjMiter);
    // From (20, 30) to (380, 70): the table's rule gives these points.
    const TSchemeArrowShape s = SchemeArrowShape({20, 30}, {380, 70});
    // The shaft stops at the middle of the head's base, not at the tip; the head follows as a
    // closed outline drawn with the same pen.
    c.MoveTo(20, 30);
    c.LineTo(s.BaseMiddle.X, s.BaseMiddle.Y);
    c.MoveTo(s.Tip.X, s.Tip.Y);
    c.LineTo(s.A.X, s.A.Y);
    c.LineTo(s.B.X, s.B.Y);
    c.LineTo(s.Tip.X, s.Tip.Y);
    EXPECT_EQ(pixels(picture), pixels(reference)) << int(style.frame);
    const std::vector<uint32_t> drawnPixels = pixels(picture);
    // Two blank pictures would also be equal, so the arrow's own colour must appear in a fair
    // number of pixels.
    EXPECT_GT(std::count(drawnPixels.begin(), drawnPixels.end(), 0x203040u), 100) << int(style.frame);
    drawn.push_back(pixels(picture));
  }
  // Compares each pair once. A style that fell back to another's pen would show up here.
  for (size_t i = 0; i < drawn.size(); ++i)
    for (size_t j = i + 1; j < drawn.size(); ++j) EXPECT_NE(drawn[i], drawn[j]) << i << " and " << j;
}

TEST_F(SchemeCanvasTest, ASavedSchemeReopensWithEveryBoxWhereItWasWithItsLook) {
  NewEditor();
  TKxSchemeElementCustom* client = AddClass("Клиент"_cp);
  TKxSchemeElementCustom* order = AddClass("Заказ"_cp);
  auto text = editor->Manager().NewTextElement();
  text->Name = "Клиенты делают заказы"_cp;
  // The note goes into the client box before the relation point does, which makes it the first
  // child there; the check after reopening relies on that order.
  TKxSchemeElementCustom* note = editor->Manager().PlaceElement(editor->Root(), std::move(text), client);
  AddRelation(client, order);
  editor->Rebuild();
  ItemOf(client)->ApplyMovedRect({100, 120, 700, 520});
  ItemOf(order)->ApplyMovedRect({1400, 900, 1900, 1300});
  ItemOf(order)->SetColor(0x00FFFF);
  ItemOf(order)->SetFrameWidth(4);
  ItemOf(order)->SetFrameStyle(fsDash);
  // SetBoundsRect is relative to the parent box, unlike the page coordinates given to
  // ApplyMovedRect above.
  ItemOf(note)->SetBoundsRect({30, 200, 330, 260});
  const TRect arrowBefore = TheArrow()->BoundsRect();

  // The dialog answers without an extension; saving adds .kxs, as the scheme name and the file on
  // disk show.
  fileAnswers = {tmp.File(std::string("Заказы"_cp))};
  editor->SaveSchemeAs();
  EXPECT_EQ(editor->GetSchemeName(), "Заказы.kxs"_cp);
  ASSERT_TRUE(std::filesystem::exists(tmp.Path() / std::filesystem::u8path("Заказы.kxs")));
  const std::string folder = editor->Store()->GetFolder();

  // A fresh editor has a fresh store, so what is read back can come from the file alone. The store
  // must be told the folder, because OpenScheme is given a bare file name.
  NewEditor();
  editor->Store()->SetFolder(folder);
  editor->OpenScheme(std::string("Заказы.kxs"_cp));
  editor->Rebuild();
  // Two, not more: the note and the relation points come back nested in their classes instead of
  // landing under the root.
  ASSERT_EQ(editor->Root().ChildCount(), 2);
  TKxSchemeElementCustom* client2 = editor->Root().GetChild(1);
  TKxSchemeElementCustom* order2 = editor->Root().GetChild(2);
  EXPECT_EQ(ItemOf(client2)->BoundsRect(), (TRect{100, 120, 700, 520}));
  EXPECT_EQ(ItemOf(order2)->BoundsRect(), (TRect{1400, 900, 1900, 1300}));
  EXPECT_EQ(ItemOf(order2)->Color(), 0x00FFFFu);
  EXPECT_EQ(ItemOf(order2)->FrameWidth(), 4);
  EXPECT_EQ(ItemOf(order2)->FrameStyle(), fsDash);
  EXPECT_EQ(dynamic_cast<TKxReportLabel*>(ItemOf(order2))->Text(), "Заказ"_cp);
  TKxSchemeElementCustom* note2 = client2->GetChild(1);
  EXPECT_EQ(ItemOf(note2)->BoundsRect(), (TRect{30, 200, 330, 260}));
  EXPECT_EQ(ItemOf(note2)->FrameWidth(), 0);
  EXPECT_EQ(dynamic_cast<TKxReportLabel*>(ItemOf(note2))->Text(), "Клиенты делают заказы"_cp);
  ASSERT_NE(TheArrow(), nullptr);
  // The arrow's bounds follow from its two end points, so equal bounds also show that both points
  // and the link between them were restored.
  EXPECT_EQ(TheArrow()->BoundsRect(), arrowBefore);
}

TEST_F(SchemeCanvasTest, TheHistoryIgnoresTheCurrentSchemeAndRefusesOneWithoutAFile) {
  NewEditor();
  TKxSchemeElementCustom* cls = AddClass("Клиент"_cp);
  editor->Rebuild();
  fileAnswers = {tmp.File(std::string("Заказы"_cp))};
  editor->SaveSchemeAs();
  // Entry 0 is the unsaved start scheme and entry 1 the file just saved, which is now the current
  // one.
  ASSERT_EQ(editor->HistoryCombo()->GetCount(), 2);
  TKxReportItem* before = ItemOf(cls);

  editor->HistoryCombo()->SetItemIndex(1);  // the scheme shown
  // The same item pointer shows that choosing the current entry did not reload or rebuild the
  // drawing.
  EXPECT_EQ(ItemOf(cls), before);
  EXPECT_EQ(editor->Page()->GetItemCount(), 1);

  try {
    // The start entry has no file behind it. The error must come before anything is replaced, so
    // the name, the element count and even the item pointer are checked afterwards.
    editor->HistoryCombo()->SetItemIndex(0);  // "Новая схема", never saved
    FAIL() << "no error";
  } catch (const EKxException& e) {
    EXPECT_EQ(std::string(e.what()), "Нет такой схемы: Новая схема"_cp);
  }
  EXPECT_EQ(editor->GetSchemeName(), "Заказы.kxs"_cp);
  EXPECT_EQ(editor->Root().ChildCount(), 1);
  EXPECT_EQ(editor->Page()->GetItemCount(), 1);
  EXPECT_EQ(ItemOf(cls), before);
}

TEST_F(SchemeCanvasTest, F3RunsTheDefaultActionOfASingleClassOnly) {
  NewEditor();
  // SetUp has registered the real scheme actions; they are removed so that the recording action is
  // the one default left to run.
  TKxschemeManager::ClearActions();
  TKxschemeManager::RegisterAction(TRecordingDefault::StaticClass(), "default");
  TRecordingDefault::runs = 0;
  TKxSchemeElementCustom* a = AddClass("A");
  TKxSchemeElementCustom* b = AddClass("B");
  auto text = editor->Manager().NewTextElement();
  TKxSchemeElementCustom* note = editor->Manager().PlaceElement(editor->Root(), std::move(text), nullptr);
  editor->Rebuild();
  struct Case {
    std::vector<const TKxSchemeElementCustom*> selected;
    int runs;
  };
  // One class runs the action once; two classes, a lone text and an empty selection leave the
  // count at 0. The counter is reset for each case because it is static.
  const Case cases[] = {{{a}, 1}, {{a, b}, 0}, {{note}, 0}, {{}, 0}};
  for (const Case& c : cases) {
    editor->Page()->ClearSelection();
    for (const TKxSchemeElementCustom* e : c.selected) ItemOf(e)->SetSelected(true);
    TRecordingDefault::runs = 0;
    editor->DefaultAction()->Execute();
    EXPECT_EQ(TRecordingDefault::runs, c.runs) << c.selected.size();
  }
}

TEST_F(SchemeCanvasTest, F3OnAReferenceGoesToItsSchemeAndTheHistoryLeadsBack) {
  NewEditor();
  // The second scheme, filed first.
  AddClass("Склад"_cp);
  editor->Rebuild();
  fileAnswers = {tmp.File(std::string("Второй"_cp))};
  editor->SaveSchemeAs();
  // The first one refers to it.
  editor->NewScheme();
  AddClass("Клиент"_cp);
  // The reference holds the target's file name with its extension, and it has to match the name
  // under which the second scheme was saved above.
  auto ref = editor->Manager().NewSchemeRefElement("Второй.kxs"_cp);
  TKxSchemeElementCustom* link = editor->Manager().PlaceElement(editor->Root(), std::move(ref), nullptr);
  editor->Rebuild();
  fileAnswers = {tmp.File(std::string("Первый"_cp))};
  editor->SaveSchemeAs();
  Select({link});
  // The same default action that opens a class follows a reference when one is selected. The first
  // scheme has been saved by now, so the way back has a file to load.
  editor->DefaultAction()->Execute();
  EXPECT_EQ(editor->GetSchemeName(), "Второй.kxs"_cp);
  ASSERT_EQ(editor->Root().ChildCount(), 1);
  EXPECT_EQ(editor->Root().GetChild(1)->Name, "Склад"_cp);
  EXPECT_EQ(dynamic_cast<TKxReportLabel*>(ItemOf(editor->Root().GetChild(1)))->Text(), "Склад"_cp);
  // Back through the history: the entry of the first scheme.
  TKxComboItem* first = editor->HistoryCombo()->FindByText("Первый.kxs"_cp);
  ASSERT_NE(first, nullptr);
  // Setting the selected item is enough to open that scheme; its two children are the class and
  // the reference.
  editor->HistoryCombo()->SetSelectedItem(first);
  EXPECT_EQ(editor->GetSchemeName(), "Первый.kxs"_cp);
  ASSERT_EQ(editor->Root().ChildCount(), 2);
  EXPECT_EQ(editor->Page()->GetItemCount(), 2);
  EXPECT_EQ(editor->HistoryCombo()->GetText(), "Первый.kxs"_cp);
}

TEST_F(SchemeCanvasTest, BadInputLeavesTheDrawingAndTheZoomAsTheyWere) {
  NewEditor();
  // An element naming a class the model no longer has draws its stored caption.
  auto gone = editor->Manager().NewElement(skClass);
  static_cast<TKxSchemeEntityClass&>(*gone->Entity).IDT = 987654;
  gone->Name = "Удалённый класс"_cp;
  TKxSchemeElementCustom* cls = editor->Manager().PlaceElement(editor->Root(), std::move(gone), nullptr);
  editor->Rebuild();
  EXPECT_EQ(dynamic_cast<TKxReportLabel*>(ItemOf(cls))->Text(), "Удалённый класс"_cp);

  // A damaged file fails with the reader's message and the drawing stays.
  const std::string folder = editor->Store()->GetFolder();
  // Nothing has been saved in this test, so the store's folder may not exist yet. Its name is held
  // in code page 1251 and is converted to UTF-8 for the file system.
  std::filesystem::create_directories(platform::Cp1251ToUtf8(folder));
  std::ofstream(std::filesystem::u8path(platform::Cp1251ToUtf8(folder) + "/broken.kxs"), std::ios::binary)
      << "not a scheme file at all";
  // The old item pointer must stay valid after the failed load, which shows that the reader fails
  // before the current drawing is touched.
  TKxReportItem* before = ItemOf(cls);
  EXPECT_THROW(editor->OpenScheme("broken.kxs"), std::exception);
  EXPECT_EQ(ItemOf(cls), before);
  EXPECT_EQ(editor->Root().ChildCount(), 1);

  // A typed zoom that is no number keeps the zoom.
  const struct {
    const char* text;
    bool taken;
    double zoom;
  } zooms[] = {{"150", true, 1.5}, {"abc", false, 1.5}, {"", false, 1.5}, {"-20", false, 1.5},
               {"1e9", false, 1.5}, {"200%", true, 2.0}, {"12x", false, 2.0}};
  for (const auto& z : zooms) {
    EXPECT_EQ(editor->ApplyZoomText(z.text), z.taken) << z.text;
    EXPECT_DOUBLE_EQ(editor->Page()->Zoom(), z.zoom) << z.text;
  }
}

// ---- the two modal property dialogs, answered as a user answers them

// The shown dialog of the class among the desktop's forms (where the editor's form stands); none.
template <class T>
T* ShownOn(platform::TWinControl* desktop) {
  // Searches from the last control down, so of several matching forms the one added last is found.
  // Hidden forms do not count.
  for (int i = desktop->ControlCount() - 1; i >= 0; --i)
    if (auto* d = dynamic_cast<T*>(desktop->Controls(i)); d && d->Visible()) return d;
  return nullptr;
}

TEST_F(SchemeCanvasTest, PagePropertiesLoadThePageAndChangeItOnlyThroughOk) {
  NewEditor();
  TKxReportPage* page = editor->Page();
  // Expected state of the page after each answer. Cancel has to come first: both rounds expect the
  // dialog to load a landscape A4, and OK changes the page.
  struct TAnswer {
    bool Ok;
    uint8_t Orientation;
    TSize Size;
  };
  // Cancel first, then OK, each after a portrait A5 was picked.
  for (const TAnswer& answer : {TAnswer{false, 1, {2980, 2100}}, TAnswer{true, 0, {1490, 2100}}}) {
    SCOPED_TRACE(answer.Ok ? "OK" : "Cancel");
    // A failed assertion inside a step leaves only that step, so this flag proves that the dialog
    // really opened and was reached.
    bool shown = false, loadedLandscape = false;
    intptr_t loadedPaper = -1;
    TRect samplePrint;
    // The steps are queued before the action runs, because the modal dialog does not return until
    // one of them closes it.
    Steps({[&] {
      auto* dialog = ShownOn<TKxPropHostDialog>(desktop);
      ASSERT_NE(dialog, nullptr);
      auto* panel = dynamic_cast<TReportPagePropPanel*>(dialog->Panel());
      ASSERT_NE(panel, nullptr);
      shown = true;
      loadedLandscape = panel->LandscapeButton()->Checked();
      loadedPaper = panel->PaperBox()->GetSelectedData();
      panel->PortraitButton()->SetChecked(true);
      // The paper key has the longer side first: 2100 * 10000 + 1490 for A5, as 2980 * 10000 +
      // 2100 is read for A4. The portrait button then turns it into a 1490 by 2100 page.
      panel->PaperBox()->SelectByData(21001490);
      // Copied while the dialog is open, since the panel and its sample page are gone afterwards.
      // After OK the real page must have this same print area.
      samplePrint = panel->SamplePage()->PrintRect();
      if (answer.Ok) panel->OkAction()->Execute();
      else dialog->DialogAction(TKxCustomDialog::daCancel)->Execute();
    }});
    editor->PagePropsAction()->Execute();
    StopSteps();
    ASSERT_TRUE(shown);
    // The dialog opens on the scheme's own page: a landscape A4 (the page of a previous OK when there
    // was one).
    EXPECT_TRUE(loadedLandscape);
    EXPECT_EQ(loadedPaper, 29802100);
    EXPECT_EQ(page->Orientation(), answer.Orientation);
    EXPECT_EQ(page->PageSize(), answer.Size);
    EXPECT_EQ(page->PrintRect(), answer.Ok ? samplePrint : kSchemePrintRect);
    EXPECT_EQ(ShownOn<TKxPropHostDialog>(desktop), nullptr) << "the dialog is freed";
    if (answer.Ok) break;
  }
}

TEST_F(SchemeCanvasTest, VisualPropertiesEditTheSelectedBoxesAndTheArrowFollowsItsBeginPoint) {
  NewEditor();
  auto [b, e] = AddRelation(AddClass("Клиент"_cp), AddClass("Заказ"_cp));
  editor->Rebuild();
  Run();
  TKxReportItemArrow* arrow = TheArrow();
  ASSERT_NE(arrow, nullptr);
  TKxReportItem* begin = ItemOf(b);
  TKxReportItem* end = ItemOf(e);
  ASSERT_EQ(begin->FrameStyle(), fsDot);
  // Kept to show later that editing the begin point did not spill over to the end point.
  const uint32_t endColour = end->FrameColor();
  const uint8_t endStyle = end->FrameStyle();
  // The selectors the program registers at its start.
  RegisterVisualSelectors();
  // Clears the selector registry when the test leaves, including an early return from a failed
  // ASSERT, so later tests do not inherit it.
  struct TClearSelectors {
    ~TClearSelectors() { ClearSelectorClasses(); }
  } clearSelectors;
  // The chooser is a global hook. It is saved here and put back after the edit; the replacement
  // accepts at once with a fixed colour, so no dialog waits for a user.
  const TColorChooser savedChooser = ColorChooser();
  ColorChooser() = [](platform::TControl*, platform::TColor& color) {
    color = 0x0000FF;
    return true;
  };
  // Nothing selected: no editor opens.
  int opened = 0;
  // Should an editor open after all, the step counts and closes it, so the test fails on the count
  // instead of hanging in a modal loop.
  Steps({[&] {
    if (auto* shown = ShownOn<TKxVisualEditor>(desktop)) {
      ++opened;
      shown->Close();
    }
  }});
  editor->VisualPropsAction()->Execute();
  Run();
  StopSteps();
  EXPECT_EQ(opened, 0);

  // The begin point selected (its frame dotted): its frame becomes blue and solid in the modal editor.
  Select({b});
  std::vector<TObject*> edited;
  TKxVisualEditor* shown = nullptr;
  // Two steps: the first edits through the selectors of the frame group, the second closes the
  // editor. The list of edited objects is copied in the first, because the editor is freed once it
  // closes.
  Steps({[&] {
           shown = ShownOn<TKxVisualEditor>(desktop);
           ASSERT_NE(shown, nullptr);
           edited = shown->ControlList().Items;
           for (TCustomSelector* selector : shown->SelectorsOf(kGroupFrame)) {
             if (auto* colour = dynamic_cast<TColorSelector*>(selector)) colour->ChooseColor();
             if (auto* line = dynamic_cast<TLineStyleSelector*>(selector))
               line->StyleCombo()->SetSelectedItem(line->StyleCombo()->GetItem(fsSolid));
           }
         },
         [&] { shown->Close(); }});
  editor->VisualPropsAction()->Execute();
  StopSteps();
  ColorChooser() = savedChooser;
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(edited, (std::vector<TObject*>{begin}));
  EXPECT_EQ(begin->FrameColor(), 0x0000FFu);
  EXPECT_EQ(begin->FrameStyle(), fsSolid);
  EXPECT_EQ(end->FrameColor(), endColour) << "only the selected box";
  EXPECT_EQ(end->FrameStyle(), endStyle);
  // The arrow takes its pen from the begin point's frame, so it shows the new look without being
  // selected or edited itself.
  EXPECT_EQ(arrow->ArrowPen().Color(), 0x0000FFu);
  EXPECT_EQ(arrow->ArrowPen().Style(), platform::psSolid);
  EXPECT_EQ(ShownOn<TKxVisualEditor>(desktop), nullptr) << "the editor is freed";
  // The look is the element's once saved.
  editor->SaveVisuals();
  editor->Rebuild();
  editor->LoadVisuals();
  EXPECT_EQ(ItemOf(b)->FrameColor(), 0x0000FFu);
  EXPECT_EQ(ItemOf(b)->FrameStyle(), fsSolid);
}

}  // namespace
}  // namespace kx::test
