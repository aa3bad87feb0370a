// The image panel: cells, content size, the disabled look, in-place editing triggers, animation on the
// virtual clock, its property record with the nested text and image records, and action links.
#include "controls/image_panel.h"

#include <gtest/gtest.h>

#include "controls/button.h"
#include "controls/kx_action.h"
#include "controls/kx_edit.h"
#include "controls/tests/image_panel_fixture.h"
#include "foundation/obj_container.h"
#include "foundation/obj_maker.h"
#include "platform/tests/error_text.h"
#include "platform/ui/desktop_look.h"
#include "values/component_saver.h"

namespace kx::testing {
namespace {

class KxImagePanel : public ImagePanelFixture {
 protected:
  // A panel whose content rectangle runs from x = 2 to 102 (a 2-pixel solid frame).
  TKxImagePanel* Framed() {
    auto* p = Make<TKxImagePanel>(form, 10, 10, 104, 30);
    p->SetFrameWidth(2);
    Run();
    return p;
  }
};

TEST_F(KxImagePanel, CellsFollowTheTextAlignment) {
  auto* p = Framed();
  ASSERT_EQ(p->GetContentRect().Left, 2);
  ASSERT_EQ(p->GetContentRect().Right, 102);
  const TRect c = p->GetContentRect();
  p->Image().SetImageAddr("img16");
  // No text and always-split off: the image has the whole content rectangle (and is centred in it).
  p->UpdateCells();
  EXPECT_EQ(p->ImageCell(), c);
  p->Text().SetText("Text");
  struct TCase {
    TIPTextAlign align;
    int imageLeft, imageRight, textLeft, textRight;
  } cases[] = {
      {itaRight, 2, 18, 18, 102},
      {itaLeft, 86, 102, 2, 86},
      {itaTop, 2, 102, 2, 102},
      {itaBottom, 2, 102, 2, 102},
  };
  for (const auto& k : cases) {
    p->SetTextAlign(k.align);
    p->UpdateCells();
    EXPECT_EQ(p->ImageCell(), Rect(k.imageLeft, c.Top, k.imageRight, c.Bottom)) << int(k.align);
    EXPECT_EQ(p->TextCell(), Rect(k.textLeft, c.Top, k.textRight, c.Bottom)) << int(k.align);
  }
  // Always split: an empty text still leaves the image its own cell.
  p->SetTextAlign(itaRight);
  p->Text().SetText("");
  p->AlwaysSplit = true;
  p->UpdateCells();
  EXPECT_EQ(p->ImageCell(), Rect(2, c.Top, 18, c.Bottom));
}

TEST_F(KxImagePanel, AnImageAddsItsWidthToTheContentSize) {
  auto* p = Framed();
  p->Text().SetText("Caption");
  const TSize before = p->GetContentSize();
  p->Image().SetImageAddr("img16");
  const TSize after = p->GetContentSize();
  EXPECT_EQ(after.cx, before.cx + 16);
  EXPECT_EQ(after.cy, std::max(before.cy, 16));
  // Above the text: the widths take the larger, the heights add up.
  p->SetTextAlign(itaTop);
  const TSize stacked = p->GetContentSize();
  EXPECT_EQ(stacked.cx, before.cx);
  EXPECT_EQ(stacked.cy, before.cy + 16);
  // The proportional style is only lent for the measuring.
  EXPECT_EQ(p->Image().Style(), 0);
}

TEST_F(KxImagePanel, AnIconIsMeasuredAtThePanelsOwnScale) {
  // On a screen at twice the scale, a panel still at the plain resolution (in a form that has not taken
  // the screen's scale yet) asks for the icon's plain room: measured at the screen's it would grow once
  // here and once more when the form grows.
  auto* p = Framed();
  p->Image().SetImageAddr("img16");
  p->Text().SetText("Caption");
  const TSize plain = p->GetContentSize();
  platform::SetScreenPixelsPerInch(192);
  const TSize held = p->GetContentSize();
  p->Font().SetPixelsPerInch(192);
  const TSize grown = p->GetContentSize();
  platform::SetScreenPixelsPerInch(platform::kDefaultPixelsPerInch);
  EXPECT_EQ(held, plain);
  EXPECT_EQ(p->Image().GetSize(0, 0, 96), (TSize{16, 16}));
  // At the screen's resolution the icon is twice as wide, the text about twice as wide and high.
  EXPECT_GE(grown.cx, 2 * plain.cx - 2);
  EXPECT_GE(grown.cy, 32);
}

TEST_F(KxImagePanel, TheContentReFitsAPanelSizedByItsContent) {
  auto* p = Make<TKxImagePanel>(form, 10, 10, 10, 10);
  p->SetWidthSizing(kSizingContent);
  p->Text().SetText("A longer caption");
  const int withText = p->Width();
  EXPECT_GT(withText, 10);
  p->Image().SetImageAddr("wide");
  EXPECT_EQ(p->Width(), withText + 40);
}

TEST_F(KxImagePanel, ADisabledPanelGreysItsImageAndBlendsItsText) {
  auto* p = Make<TKxImagePanel>(form, 10, 10, 120, 30);
  p->SetColor(0xFFFFFF);
  p->Font().SetColor(0x000000);
  p->Font().SetSize(14);
  p->Image().SetImageAddr("img16");
  p->Text().SetText("WWW");
  Run();
  p->UpdateCells();
  const TRect ic = p->ImageCell(), tc = p->TextCell();
  const TPoint imageCentre{10 + (ic.Left + ic.Right) / 2, 10 + (ic.Top + ic.Bottom) / 2};
  // The darkest pixel of the text cell is the text colour.
  auto darkest = [&] {
    int low = 255;
    for (int y = tc.Top; y < tc.Bottom; ++y)
      for (int x = tc.Left; x < tc.Right; ++x) low = std::min<int>(low, backend->WindowPixel(form, 10 + x, 10 + y) & 0xFF);
    return low;
  };
  EXPECT_EQ(backend->WindowPixel(form, imageCentre.X, imageCentre.Y), 0x0000FF);
  EXPECT_EQ(darkest(), 0);
  p->SetEnabled(false);
  Run();
  EXPECT_NE(backend->WindowPixel(form, imageCentre.X, imageCentre.Y), 0x0000FF);
  EXPECT_EQ(darkest(), 0x7F);  // halfway from black to white: 255 × 128 / 256, rounded down
  EXPECT_EQ(p->Font().Color(), 0x000000);  // the font colour comes back after the paint
}

// At twice the plain scale (the panel's font at 192 pixels per inch) the text keeps its inner borders
// grown with it: an edit's first letter and an image-and-text button's caption, sized by its content,
// stand 8 pixels inside their cells, as 4 do at the plain scale; the borders saved stay the ones set.
TEST_F(KxImagePanel, AScaledPanelKeepsItsTextAsFarFromItsEdges) {
  auto* edit = Make<TKxEdit>(form, 10, 10, 300, 50);
  edit->Text().SetText("Wide text");
  auto* button = Make<TKxButton>(form, 10, 80, 40, 50);
  button->SetWidthSizing(kSizingContent);
  button->Image().SetImageAddr("img16");
  button->Text().SetText("Cancel");
  for (TKxCustomImagePanel* p : {static_cast<TKxCustomImagePanel*>(edit), static_cast<TKxCustomImagePanel*>(button)}) {
    p->Font().SetColor(0x000000);
    p->Font().SetPixelsPerInch(192);
  }
  Run();
  // The first and the last column of the text cell holding a dark pixel, in the panel's coordinates.
  auto ink = [&](TKxCustomImagePanel* p) {
    p->UpdateCells();
    const TRect c = p->TextCell();
    int first = -1, last = -1;
    for (int x = c.Left; x < c.Right; ++x)
      for (int y = c.Top; y < c.Bottom; ++y) {
        const uint32_t px = backend->WindowPixel(form, p->Left() + x, p->Top() + y);
        if (((px & 0xFF) + ((px >> 8) & 0xFF) + ((px >> 16) & 0xFF)) / 3 < 0x60) {
          if (first < 0) first = x;
          last = x;
          break;
        }
      }
    return std::pair{first, last};
  };
  EXPECT_EQ(edit->Text().Borders(), Rect(4, 0, 4, 0));
  EXPECT_EQ(edit->Text().DrawnBorders(), Rect(8, 0, 8, 0));
  const auto [editFirst, editLast] = ink(edit);
  ASSERT_GE(editFirst, 0);
  EXPECT_GE(editFirst, edit->TextCell().Left + 8);
  const auto [buttonFirst, buttonLast] = ink(button);
  ASSERT_GE(buttonFirst, 0);
  EXPECT_GE(buttonFirst, button->TextCell().Left + 8);
  EXPECT_LT(buttonLast, button->TextCell().Right - 8);
  EXPECT_EQ(button->TextCell().Right, button->GetContentRect().Right);
}

TEST_F(KxImagePanel, TypingALetterStartsTheCaretEditWithIt) {
  auto* p = Make<TKxImagePanel>(form, 10, 10, 120, 30);
  p->SetOptions(p->Options() | kpoFocusable);
  p->SetTabStop(true);
  p->Text().SetText("Old");
  p->EditMode = emCaret;
  int started = 0;
  p->OnEditStart = [&](TObject*) { ++started; };
  p->SetFocus();
  Run();
  p->SetOptions(p->Options() | kpoReadOnly);
  backend->TypeText("x");
  Run();
  EXPECT_FALSE(p->Text().IsEditing());
  EXPECT_EQ(p->Text().Text(), "Old");
  p->SetOptions(p->Options() & ~kpoReadOnly);
  backend->TypeText("x");
  Run();
  ASSERT_TRUE(p->Text().IsEditing());
  EXPECT_EQ(started, 1);
  EXPECT_EQ(p->Text().Text(), "x");  // all was selected: the letter replaced it
  backend->TypeText("y");
  Run();
  EXPECT_EQ(p->Text().Text(), "xy");
  // Enter ends the edit; the user's text is marked for saving.
  backend->PressKey(VK_RETURN);
  Run();
  EXPECT_FALSE(p->Text().IsEditing());
  EXPECT_TRUE(p->Text().ModifyFlags & tmText);
}

TEST_F(KxImagePanel, EnterAndDoubleClickStartTheEditOnlyWithAnEditMode) {
  auto* p = Make<TKxImagePanel>(form, 10, 10, 120, 30);
  p->SetOptions(p->Options() | kpoFocusable);
  p->SetTabStop(true);
  p->Text().SetText("Text");
  p->SetFocus();
  Run();
  backend->PressKey(VK_RETURN);
  backend->DoubleClick(At(p, 20, 10));
  Run();
  EXPECT_FALSE(p->Text().IsEditing());
  p->EditMode = emCaret;
  backend->PressKey(VK_RETURN);
  Run();
  ASSERT_TRUE(p->Text().IsEditing());
  EXPECT_EQ(p->Text().Text(), "Text");  // the Enter that started it typed nothing
  EXPECT_FALSE(p->BeginTextEdit(emCaret));  // already running
  backend->PressKey(VK_ESCAPE);
  Run();
  EXPECT_FALSE(p->Text().IsEditing());
  backend->Advance(1000);
  backend->DoubleClick(At(p, 20, 10));
  Run();
  EXPECT_TRUE(p->Text().IsEditing());
  // Mode 2 opens the caption editor instead of the caret.
  auto* q = Make<TKxImagePanel>(form, 10, 50, 120, 30);
  q->SetOptions(q->Options() | kpoFocusable);
  EXPECT_TRUE(q->BeginTextEdit(emCaptionEditor));
  EXPECT_TRUE(q->Editing());
  EXPECT_FALSE(q->Text().IsEditing());
}

TEST_F(KxImagePanel, LosingTheFocusEndsTheCaretEditKeepingTheText) {
  auto* p = Make<TKxImagePanel>(form, 10, 10, 120, 30);
  auto* other = Make<TKxImagePanel>(form, 10, 50, 120, 30);
  for (auto* x : {p, other}) {
    x->SetOptions(x->Options() | kpoFocusable);
    x->SetTabStop(true);
  }
  p->Text().SetText("Old");
  p->EditMode = emCaret;
  p->SetFocus();
  Run();
  backend->TypeText("a");  // starts the edit; the letter is posted again behind anything queued
  Run();
  backend->TypeText("b");
  Run();
  ASSERT_TRUE(p->Text().IsEditing());
  EXPECT_TRUE(p->State() & ssActive);  // the focused panel shows the active look
  backend->Click(At(other, 20, 10));
  Run();
  EXPECT_TRUE(other->Focused());
  EXPECT_FALSE(p->Text().IsEditing());
  EXPECT_EQ(p->Text().Text(), "ab");
  EXPECT_TRUE(p->Text().ModifyFlags & tmText);
  EXPECT_FALSE(p->State() & ssActive);
}

TEST_F(KxImagePanel, AnAnimatedImageStepsOnItsTimer) {
  auto* p = Make<TKxImagePanel>(form, 10, 10, 60, 30);
  Run();
  p->Image().SetImageAddr("anim");
  ASSERT_NE(p->AnimationTimer(), nullptr);
  EXPECT_EQ(p->AnimationTimer()->Interval(), 100u);  // 10 frames a second
  TImagePart& part = p->Image().Image()->GetMainPart();
  std::vector<int> frames;
  for (int i = 0; i < 4; ++i) {
    backend->Advance(100);
    frames.push_back(part.Frame());
  }
  EXPECT_EQ(frames, (std::vector<int>{1, 0, 1, 0}));
  backend->Advance(50);
  EXPECT_EQ(part.Frame(), 0);  // not before the next 100 ms
  p->Image().SetImageAddr("img16");
  EXPECT_EQ(p->AnimationTimer(), nullptr);
}

TEST_F(KxImagePanel, RecordWithModifiedTextAndImagePinned) {
  auto* p = Make<TKxImagePanel>(form, 30, 40, 100, 50);
  p->SetOptions(kpoRelativeBounds);
  p->Text().SetText("OK");
  p->Text().ModifyFlags = tmText;
  p->Image().SetImageAddr("img16");
  p->Image().ModifiedParts = mpImage;
  TObjMaker maker;
  p->SaveProperties(maker);
  TComponentSaver saver(&maker);
  EXPECT_EQ(Hex(saver.GetValue("BoundsRect")), "14 00 00 00 00 00 00 00 00 00 00 00 64 00 00 00 32 00 00 00");
  // Each nested record is an object cell (type 100) holding its container's entries in name order.
  EXPECT_EQ(Hex(saver.GetValue("Text")),
            "59 00 00 64 0C 00 00 00 04 00 00 00 10 00 00 FE 00 00 00 00 1C 00 00 00 3D 00 00 00 "
            "0C 00 00 FE 28 00 00 00 38 00 00 00 "
            "10 00 00 08 4D 6F 64 69 66 79 46 6C 61 67 73 00 05 00 00 09 01 "  // "ModifyFlags" FLAGS 01 (the text)
            "0C 00 00 FE 49 00 00 00 52 00 00 00 "
            "09 00 00 08 54 65 78 74 00 07 00 00 08 4F 4B 00");                // "Text" STR "OK"
  EXPECT_EQ(Hex(saver.GetValue("Image")),
            "C5 00 00 64 0C 00 00 00 04 00 00 00 10 00 00 FE 00 00 00 00 1C 00 00 00 A4 00 00 00 "
            "0C 00 00 FE 28 00 00 00 36 00 00 00 "
            "0E 00 00 08 49 6D 61 67 65 41 64 64 72 00 "  // "ImageAddr": the image resource cell (type 13)
            "6E 00 00 0D 01 00 00 00 40 00 00 00 40 00 00 00 01 00 00 00 00 00 00 00 00 00 00 00 E8 03 00 00 "
            "E8 03 00 00 4A 00 00 04 6B 78 69 00 02 02 00 00 10 00 00 00 10 00 00 00 00 00 00 00 00 00 00 00 "
            "00 01 00 00 00 00 00 00 00 00 4F 2A 5E 56 A1 E8 ED A1 0E 56 82 DF E5 B1 58 33 78 DA 63 60 F8 CF "
            "C0 30 8A 47 F1 28 1E 91 18 00 21 E2 FF 01 "
            "0C 00 00 FE B0 00 00 00 C0 00 00 00 "
            "10 00 00 08 4D 6F 64 69 66 79 46 6C 61 67 73 00 05 00 00 09 01");  // "ModifyFlags" FLAGS 01

  auto* q = Make<TKxImagePanel>(form, 5, 6, 10, 10);
  q->SetOptions(kpoRelativeBounds);
  q->LoadProperties(maker);
  EXPECT_EQ(q->BoundsRect(), Rect(5, 6, 105, 56));
  EXPECT_EQ(q->Text().Text(), "OK");
  ASSERT_FALSE(q->Image().IsEmpty());
  EXPECT_EQ(q->Image().GetSize(0, 0), (TSize{16, 16}));

  // Unmodified containers write nothing, and the save flags keep them out.
  auto* plain = Make<TKxImagePanel>(form, 0, 0, 10, 10);
  plain->Text().SetText("code");
  TObjMaker none;
  plain->SaveProperties(none);
  EXPECT_EQ(TComponentSaver(&none).GetValue("Text"), nullptr);
  p->SaveFlags = 0;
  TObjMaker off;
  p->SaveProperties(off);
  EXPECT_EQ(TComponentSaver(&off).GetValue("Text"), nullptr);
  EXPECT_EQ(TComponentSaver(&off).GetValue("Image"), nullptr);
}

TEST_F(KxImagePanel, NestedRecordsOfTheWrongKindAreRefused) {
  for (const char* key : {"Text", "Image"}) {
    TObjMaker maker;
    TComponentSaver saver(&maker);
    saver.SetValue("Color", MakeIntCell(0x123456));
    saver.SetValue(key, MakeStrCell("not a record"));
    auto* p = Make<TKxImagePanel>(form, 0, 0, 10, 10);
    EXPECT_EQ(MessageOf([&] { p->LoadProperties(maker); }), std::string("Типы ячеек не совпадают"_cp)) << key;
    EXPECT_NE(p->Color(), 0x123456) << key;  // the nested records are read first
    delete p;
  }
}

TEST_F(KxImagePanel, ADamagedNestedRecordIsRefusedBeforeItIsRead) {
  auto* p = Make<TKxImagePanel>(form, 0, 0, 10, 10);
  p->Text().SetText("OK");
  p->Text().ModifyFlags = tmText;
  TCellPtr text(p->Text().SaveToRecord());
  ASSERT_NE(text, nullptr);
  // The outer record is sound; the nested one's root link points past its end.
  auto* bytes = reinterpret_cast<uint8_t*>(text.get());
  bytes[kObjectRootLinkOffset] = 0x7F;
  TObjMaker maker;
  TComponentSaver(&maker).SetValue("Text", CloneCell(text.get()));
  auto* q = Make<TKxImagePanel>(form, 0, 0, 10, 10);
  EXPECT_EQ(MessageOf([&] { q->LoadProperties(maker); }).rfind("Объект поврежден"_cp, 0), 0u);
  EXPECT_EQ(q->Text().Text(), "");
}

TEST_F(KxImagePanel, AnActionsCaptionAndImageReachThePanelThroughItsLink) {
  auto* p = Make<TKxImagePanel>(form, 0, 0, 60, 30);
  auto* action = new TKxAction(form);
  p->SetAction(action);
  action->SetCaption("Save");
  EXPECT_EQ(p->Text().Text(), "Save");
  action->SetImageName("img16");
  ASSERT_FALSE(p->Image().IsEmpty());
  EXPECT_EQ(p->Image().GetSize(0, 0), (TSize{16, 16}));
}

TEST_F(KxImagePanel, PublishesItsPropertiesInOrder) {
  std::vector<std::string> names;
  for (const auto& prop : TKxImagePanel::StaticClass().Properties().Items()) names.push_back(prop.Name);
  EXPECT_EQ(names, (std::vector<std::string>{"PopupMenu", "Frame", "FrameColor1", "FrameColor2", "FrameWidth",
                                             "Sides", "TextAlign", "Image", "Text", "Transparent", "OnMouseDown",
                                             "OnMouseMove", "OnMouseUp", "Font", "Color"}));
}

}  // namespace
}  // namespace kx::testing
