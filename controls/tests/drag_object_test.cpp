// Dragging between panels: the threshold, the three messages, the panels' answers and the cursor.
#include "controls/drag_object.h"

#include "controls/tests/panel_fixture.h"

namespace kx::testing {
namespace {

class DragObject : public PanelFixture {
 protected:
  void SetUp() override {
    PanelFixture::SetUp();
    source = Make(form, 10, 10, 100, 100);
    target = Make(form, 200, 10, 100, 100);
    target->Properties()->OnDragOver = [this](TObject*, intptr_t data, bool& accept, TPoint p) {
      overs.push_back(p);
      cursorDuringDrag = backend->Cursor();  // what the user sees
      accept = data == 42;
    };
    target->Properties()->OnDrop = [this](TObject*, intptr_t data, bool& accept, TPoint p) {
      drops.push_back({static_cast<int>(data), p});
      accept = data == 42;
    };
    source->SetMessageHook([this](TMessage& m) {
      if (m.Msg >= WM_KX_DRAGBEGIN && m.Msg <= WM_KX_DROP) sourceMessages.push_back(m.Msg);
      return false;
    });
    target->SetMessageHook([this](TMessage& m) {
      if (m.Msg == WM_KX_DRAGBEGIN) ++targetBegins;
      return false;
    });
    Run();
  }
  // Presses over the source, queues the moves and the release, and starts the drag as a panel would.
  void Drag(const std::vector<TPoint>& moves, TPoint release, intptr_t data = 42) {
    backend->MouseMove(At(source, 50, 50));
    backend->MouseDown(At(source, 50, 50));
    Run();
    for (TPoint p : moves) backend->MouseMove(p);
    backend->MouseUp(release);
    TKxDragObject::StartDrag(data, nullptr);
    Run();
  }

  TRecordingPanel *source = nullptr, *target = nullptr;
  std::vector<TPoint> overs;
  std::vector<std::pair<int, TPoint>> drops;
  std::vector<uint32_t> sourceMessages;
  int targetBegins = 0;
  TCursor cursorDuringDrag = crDefault;
};

TEST_F(DragObject, PressWithoutMovementBeyondTheThresholdSendsNothing) {
  Drag({Moved(At(source, 50, 50), 1, 1)}, Moved(At(source, 50, 50), 1, 1));
  EXPECT_TRUE(sourceMessages.empty());
  EXPECT_TRUE(overs.empty());
  EXPECT_TRUE(drops.empty());
  EXPECT_EQ(TKxDragObject::LiveCount(), 0);
  EXPECT_NE(GetCaptureControl() ? GetCaptureControl()->ClassName() : std::string(), "TKxDragObject");
}

TEST_F(DragObject, BeginOverAndDropReachThePanelsUnderTheCursor) {
  const TPoint over = At(target, 30, 40), drop = At(target, 60, 70);
  Drag({Moved(At(source, 50, 50), 20, 0), over, drop}, drop);
  // Begin and the first drag over go to the source, where the drag started.
  ASSERT_GE(sourceMessages.size(), 2u);
  EXPECT_EQ(sourceMessages[0], WM_KX_DRAGBEGIN);
  EXPECT_EQ(sourceMessages[1], WM_KX_DRAGOVER);
  EXPECT_EQ(targetBegins, 0);
  ASSERT_EQ(overs.size(), 2u);
  EXPECT_EQ(overs[0], over);
  EXPECT_EQ(cursorDuringDrag, crNone);
  ASSERT_EQ(drops.size(), 1u);
  EXPECT_EQ(drops[0].first, 42);
  EXPECT_EQ(drops[0].second, drop);
  // The cursor comes back and the drag object is gone.
  EXPECT_EQ(Screen().Cursor(), crDefault);
  EXPECT_EQ(backend->Cursor(), crArrow);
  EXPECT_EQ(TKxDragObject::LiveCount(), 0);
  EXPECT_EQ(GetCaptureControl(), nullptr);
  // The drop hook's answer: −1 when it accepts, 0 otherwise.
  const intptr_t point = drop.X | (drop.Y << 16);
  EXPECT_EQ(target->Perform(WM_KX_DROP, 42, point), -1);
  EXPECT_EQ(target->Perform(WM_KX_DROP, 7, point), 0);
}

TEST_F(DragObject, OverNoWindowOfOursNothingIsSent) {
  const TPoint outside{700, 550};  // the form ends at 600 by 400
  ASSERT_EQ(WindowFromPoint(outside), nullptr);
  Drag({Moved(At(source, 50, 50), 20, 0), outside}, outside);
  EXPECT_TRUE(drops.empty());
  EXPECT_TRUE(overs.empty());
  EXPECT_EQ(std::count(sourceMessages.begin(), sourceMessages.end(), WM_KX_DROP), 0);
  EXPECT_EQ(Screen().Cursor(), crDefault);
  EXPECT_EQ(TKxDragObject::LiveCount(), 0);
}

// A left press on a panel asks its drag-start hook: non-zero data starts the drag with the hook's
// image, zero data (or another button) leaves the press an ordinary one.
TEST_F(DragObject, APanelStartsTheDragFromItsDragStartHook) {
  struct TCase {
    const char* name;
    intptr_t data;
    bool right;  // pressed with the right button
    bool dragged;
  };
  for (const TCase& c : {TCase{"data", 42, false, true}, TCase{"no data", 0, false, false},
                         TCase{"right button", 42, true, false}}) {
    SCOPED_TRACE(c.name);
    drops.clear();
    overs.clear();
    int asked = 0, imageWidth = 0;
    source->Properties()->OnDragStart = [&](TObject* sender, intptr_t& data, TBitmap*& image) {
      ++asked;
      EXPECT_EQ(sender, source);
      data = c.data;
      image = new TBitmap;
      image->SetSize(7, 5);
    };
    target->Properties()->OnDragOver = [&](TObject*, intptr_t, bool& accept, TPoint) {
      if (auto* drag = dynamic_cast<TKxDragObject*>(GetCaptureControl()))
        imageWidth = drag->DragImage()->Width();
      accept = true;
    };
    const TPoint start = At(source, 50, 50), drop = At(target, 60, 70);
    backend->MouseMove(start);
    const TMouseButton button = c.right ? mbRight : mbLeft;
    backend->MouseDown(start, button);
    backend->MouseMove(Moved(start, 20, 0));
    backend->MouseMove(drop);
    backend->MouseUp(drop, button);
    Run();
    EXPECT_EQ(asked, c.right ? 0 : 1);
    EXPECT_EQ(drops.size(), c.dragged ? 1u : 0u);
    if (c.dragged) {
      EXPECT_EQ(drops[0].first, 42);
      EXPECT_EQ(drops[0].second, drop);
      EXPECT_EQ(imageWidth, 7);  // the drag holds the hook's image
    }
    EXPECT_EQ(TKxDragObject::LiveCount(), 0);
    EXPECT_EQ(GetCaptureControl(), nullptr);
    EXPECT_EQ(Screen().Cursor(), crDefault);
  }
}

}  // namespace
}  // namespace kx::testing
