// The custom panel's property record: the cells pinned byte for byte, relative and unsaved bounds,
// anchors, align client, the stored skin kind, and damaged records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/tests/panel_fixture.h"
#include "foundation/obj_maker.h"
#include "platform/tests/error_text.h"
#include "values/component_saver.h"

namespace kx::testing {
namespace {

// Saves panels into a TObjMaker record, inspects the cells and loads the record into other panels.
// SaveProperties writes the entries, TComponentSaver fetches or replaces a cell by its key, and
// Hex turns a cell into text so that the stored format is pinned byte for byte. LoadProperties is
// checked on panels whose values differ from the record, so an entry it failed to apply would
// show. The later tests cover entries that are left out, and cells with a wrong type, size or
// value.
class KxPanelRecord : public PanelFixture {};

// The names of the record's entries in their stored order.
std::vector<std::string> Names(TObjMaker& maker) {
  std::vector<std::string> names;
  const uint32_t n = maker.GetFieldCount(0);
  // Entries start at field 2. Enter steps into one, where field 1 is its name, and Leave has to
  // follow so that the next index counts from the record again.
  for (uint32_t i = 2; i <= n; ++i) {
    maker.Enter(i);
    names.push_back(maker.GetStr(1));
    maker.Leave();
  }
  return names;
}

TEST_F(KxPanelRecord, PlainPanelRecordPinned) {
  auto* p = Make(form, 30, 40, 100, 50);
  TObjMaker maker;
  p->SaveProperties(maker);
  // The order is alphabetical. Anchors, AlignClient and SkinType are missing because a panel with
  // default settings does not write them.
  EXPECT_EQ(Names(maker), (std::vector<std::string>{"BoundsRect", "Color", "Cursor", "Frame", "FrameColor1",
                                                     "FrameColor2", "FrameWidth", "Sides", "Transparent"}));
  TComponentSaver saver(&maker);
  // Header: total size in the low 24 bits, the type in the high byte, little-endian.
  const std::pair<const char*, const char*> cells[] = {
      {"BoundsRect", "14 00 00 00 1E 00 00 00 28 00 00 00 82 00 00 00 5A 00 00 00"},  // untyped, 30 40 130 90
      {"Color", "08 00 00 06 05 00 00 80"},                                         // INT clWindow
      {"Cursor", "0A 00 00 08 61 72 72 6F 77 00"},                                  // STR "arrow"
      {"Frame", "05 00 00 09 00"},                                                  // FLAGS fsSolid
      {"FrameColor1", "08 00 00 06 00 00 00 00"},
      {"FrameColor2", "08 00 00 06 FF FF FF 00"},
      {"FrameWidth", "08 00 00 06 00 00 00 00"},
      {"Sides", "05 00 00 09 0F"},                                                  // all four
      {"Transparent", "08 00 00 05 00 00 00 00"},                                   // BOOL false
  };
  // In BoundsRect, 14 is 20 bytes: a 4-byte header and four 4-byte numbers, 1E 28 82 5A being 30,
  // 40, 130 and 90, so the right and bottom edges are stored, not the width and height. Cursor has
  // 0A, or 10 bytes: the header, five letters and a closing zero.
  for (const auto& [key, hex] : cells) EXPECT_EQ(Hex(saver.GetValue(key)), hex) << key;

  // And back into another panel.
  auto* q = Make(form, 0, 0, 10, 10);
  // Set away from the recorded 0 and false, so the checks below pass only if loading writes these
  // values.
  q->SetFrameWidth(3);
  q->SetTransparent(true);
  q->LoadProperties(maker);
  EXPECT_EQ(q->BoundsRect(), Rect(30, 40, 130, 90));
  EXPECT_EQ(q->FrameWidth(), 0);
  EXPECT_FALSE(q->Transparent());
}

TEST_F(KxPanelRecord, ChangedValuesRoundTrip) {
  auto* p = Make(form, 1, 2, 50, 60);
  p->SetColor(0x123456);
  p->SetFrame(fsDashDot);
  p->SetFrameColor1(0x0000FF);
  p->SetFrameColor2(0x00FF00);
  p->SetFrameWidth(3);
  p->SetSides(fsLeft | fsBottom);
  p->SetCursorName("hand");
  p->SetTransparent(true);
  // Anchors other than the default make the record carry an "Anchors" entry, which the plain
  // panel's record lacks.
  p->SetAnchors(akLeft | akRight);
  TObjMaker maker;
  p->SaveProperties(maker);
  TComponentSaver saver(&maker);
  EXPECT_EQ(Hex(saver.GetValue("Frame")), "05 00 00 09 04");
  // The sides are bits in one byte: left is 1 and bottom is 8, which gives 09, against 0F for all
  // four.
  EXPECT_EQ(Hex(saver.GetValue("Sides")), "05 00 00 09 09");
  EXPECT_EQ(Hex(saver.GetValue("Anchors")), "05 00 00 09 05");
  // True is stored as a 32-bit -1, not as 1.
  EXPECT_EQ(Hex(saver.GetValue("Transparent")), "08 00 00 05 FF FF FF FF");
  auto* q = Make(form, 0, 0, 10, 10);
  q->LoadProperties(maker);
  // The panel was 50 by 60 at (1, 2), so its far edges are 1 + 50 = 51 and 2 + 60 = 62.
  EXPECT_EQ(q->BoundsRect(), Rect(1, 2, 51, 62));
  EXPECT_EQ(q->Color(), 0x123456);
  EXPECT_EQ(q->Frame(), fsDashDot);
  EXPECT_EQ(q->FrameColor1(), 0x0000FF);
  EXPECT_EQ(q->FrameColor2(), 0x00FF00);
  EXPECT_EQ(q->FrameWidth(), 3);
  EXPECT_EQ(q->Sides(), fsLeft | fsBottom);
  EXPECT_EQ(q->CursorName(), "hand");
  EXPECT_TRUE(q->Transparent());
  EXPECT_EQ(q->Anchors(), akLeft | akRight);
}

TEST_F(KxPanelRecord, RelativeAndUnsavedBounds) {
  auto* p = Make(form, 30, 40, 100, 50);
  p->SetOptions(kpoRelativeBounds);
  TObjMaker maker;
  p->SaveProperties(maker);
  // With relative bounds only the size is kept: the corner (30, 40) is saved as (0, 0).
  EXPECT_EQ(ReadRectCell(TComponentSaver(&maker).GetValue("BoundsRect")), Rect(0, 0, 100, 50));
  auto* q = Make(form, 5, 6, 10, 10);
  q->SetOptions(kpoRelativeBounds);
  q->LoadProperties(maker);
  // The loading panel keeps its own corner and takes the size: 5 + 100 = 105 and 6 + 50 = 56.
  EXPECT_EQ(q->BoundsRect(), Rect(5, 6, 105, 56));

  // Option 0x200000: neither written nor read.
  p->SetOptions(kpoBoundsNotSaved);
  TObjMaker none;
  p->SaveProperties(none);
  EXPECT_EQ(TComponentSaver(&none).GetValue("BoundsRect"), nullptr);
  auto* r = Make(form, 7, 8, 20, 20);
  r->SetOptions(kpoBoundsNotSaved);
  // The record from above does hold a BoundsRect, so it is the loading panel's own option that
  // makes it ignore the entry.
  r->LoadProperties(maker);
  EXPECT_EQ(r->BoundsRect(), Rect(7, 8, 27, 28));
}

TEST_F(KxPanelRecord, AnchorsAlignClientAndStoredSkinKind) {
  auto* p = Make(form, 0, 0, 40, 40);
  TObjMaker plain;
  p->SaveProperties(plain);
  TComponentSaver saver(&plain);
  EXPECT_EQ(saver.GetValue("Anchors"), nullptr);
  EXPECT_EQ(saver.GetValue("AlignClient"), nullptr);
  EXPECT_EQ(saver.GetValue("SkinType"), nullptr);
  // No "Anchors": the anchors stay.
  auto* anchored = Make(form, 0, 0, 40, 40);
  anchored->SetAnchors(akRight | akBottom);
  // The same record is treated in two ways: a missing "Anchors" changes nothing, while a missing
  // "AlignClient" counts as false.
  anchored->LoadProperties(plain);
  EXPECT_EQ(anchored->Anchors(), akRight | akBottom);

  // No "AlignClient": align client goes off, the panel leaves its parent's layout.
  auto* owner = Make(form, 0, 0, 200, 100);
  auto* client = Make(owner, 0, 0, 50, 20);
  client->SetAlignClient(true);
  // Makes sure the panel really joined a layout first; otherwise the null check after loading
  // would prove nothing.
  ASSERT_NE(client->Layout(), nullptr);
  client->LoadProperties(plain);
  EXPECT_FALSE(client->AlignClient());
  EXPECT_EQ(client->Layout(), nullptr);
  EXPECT_EQ(client->Align(), alNone);

  // A skin kind set in code is not saved; one loaded from a record is.
  p->SetSkinType(3);
  TObjMaker coded;
  p->SaveProperties(coded);
  EXPECT_EQ(TComponentSaver(&coded).GetValue("SkinType"), nullptr);
  TObjMaker withKind;
  TComponentSaver(&withKind).SetValue("SkinType", MakeIntCell(10));
  // The record has this one entry, so loading also has to accept that the others are absent.
  p->LoadProperties(withKind);
  EXPECT_EQ(p->SkinType(), 10);
  EXPECT_TRUE(p->SkinTypeStored());
  TObjMaker again;
  // Saving again must write the kind, since loading marked it as stored: 0A is the 10 that was
  // loaded.
  p->SaveProperties(again);
  EXPECT_EQ(Hex(TComponentSaver(&again).GetValue("SkinType")), "08 00 00 06 0A 00 00 00");
}

TEST_F(KxPanelRecord, DamagedRecordsRaiseAndKeepEarlierKeys) {
  const uint8_t two[2] = {1, 2};
  // Each row names a key, builds a bad cell for it and gives the message expected. The builders
  // capture nothing, so they convert to plain function pointers, and they receive the two bytes
  // above for the flags cells of the wrong length. The BoundsRect row spans from the lowest to the
  // highest 32-bit number, a width that does not fit in 32 bits.
  struct TCase {
    const char* key;
    PCell (*cell)(const uint8_t*);
    std::string_view message;
  } cases[] = {
      {"Frame", [](const uint8_t* b) { return MakeFlagsCell(b, 2); }, "Несовпадение размера данных"_cp},
      {"Sides", [](const uint8_t* b) { return MakeFlagsCell(b, 2); }, "Несовпадение размера данных"_cp},
      {"Anchors", [](const uint8_t* b) { return MakeFlagsCell(b, 0); }, "Несовпадение размера данных"_cp},
      {"FrameColor1", [](const uint8_t*) { return MakeStrCell("red"); }, "Ячейка не является целым числом"_cp},
      {"FrameWidth", [](const uint8_t*) { return MakeBoolCell(-1); }, "Ячейка не является целым числом"_cp},
      {"Cursor", [](const uint8_t*) { return MakeIntCell(2); }, "Ячейка не является строкой"_cp},
      {"Transparent", [](const uint8_t*) { return MakeIntCell(1); }, "Ячейка не является булевым значением"_cp},
      {"AlignClient", [](const uint8_t*) { return MakeStrCell("yes"); }, "Ячейка не является булевым значением"_cp},
      // Values the panel cannot draw with are refused.
      {"Frame", [](const uint8_t*) { const uint8_t v = 200; return MakeFlagsCell(&v, 1); },
       "Недопустимое значение свойства Frame"_cp},
      {"FrameWidth", [](const uint8_t*) { return MakeIntCell(-5); }, "Недопустимое значение свойства FrameWidth"_cp},
      {"FrameWidth", [](const uint8_t*) { return MakeIntCell(1 << 30); },
       "Недопустимое значение свойства FrameWidth"_cp},
      {"SkinType", [](const uint8_t*) { return MakeIntCell(99); }, kSkinNotRegistered},
      // Coordinates whose sums would overflow.
      {"BoundsRect", [](const uint8_t*) { return MakeRectCell(Rect(-2147483647 - 1, 0, 2147483647, 10)); },
       "Недопустимое значение свойства BoundsRect"_cp},
  };
  for (const auto& c : cases) {
    TObjMaker maker;
    TComponentSaver saver(&maker);
    const bool bounds = std::string_view(c.key) == "BoundsRect";
    saver.SetValue("BoundsRect", MakeRectCell(Rect(3, 4, 33, 44)));  // read first of all
    // For the BoundsRect row this replaces the valid rectangle just stored; in the other rows both
    // entries are present.
    saver.SetValue(c.key, c.cell(two));
    auto* p = Make(form, 0, 0, 10, 10);
    const TFrameStyle frame = p->Frame();
    EXPECT_EQ(MessageOf([&] { p->LoadProperties(maker); }), std::string(c.message)) << c.key;
    // Loading is not undone when it raises: the valid bounds read before the bad cell stay
    // applied. Only the BoundsRect row keeps the original 10 by 10, because there the bounds are
    // what was refused.
    EXPECT_EQ(p->BoundsRect(), bounds ? Rect(0, 0, 10, 10) : Rect(3, 4, 33, 44)) << c.key;
    // A refused Frame value must not reach the panel, so the style is compared with the one it had
    // before loading.
    EXPECT_EQ(p->Frame(), frame) << c.key;
    delete p;
  }
}

}  // namespace
}  // namespace kx::testing
