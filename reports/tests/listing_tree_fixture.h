#pragma once
// A two-sheet listing tree built from report items on report pages: the tree whose listing is written by
// hand in reports/tests/data/listing/two_sheets_written.krp. Sheet 1 (portrait, print date) holds a
// blue framed title label with a red child, a transparent frameless label whose children lift one level
// (one of them a second such label, one an image label), a zero-size label whose child lifts, and a
// transparent frameless zero-size label that shows an image; sheet 2 (landscape) a framed transparent
// title, a label framed on no side and, after an empty slot, a small coloured label.
#include <memory>
#include <string>

#include "platform/clock_setter.h"
#include "reports/report_stream.h"
#include "reports/tests/report_fixture.h"

namespace kx::testing {

class ListingTreeFixture : public ReportFixture {
 protected:
  void SetUp() override {
    ReportFixture::SetUp();
    page->SetPageSize(2100, 2970);
    page->SetPrintRect({100, 100, 2000, 2870});
    landscape = new TKxReportPage(form);
    landscape->SetPageSize(2100, 2970);
    landscape->SetPrintRect({100, 100, 2000, 2870});
    landscape->SetOrientation(1);
  }
  void TearDown() override {
    delete landscape;
    landscape = nullptr;
    ReportFixture::TearDown();
  }

  // A label on the page (which frees it), transparent and frameless unless told otherwise.
  TKxReportLabel* SourceLabel(bool transparent, uint32_t color = 0, int32_t frameWidth = 0) {
    auto* label = Add(page, {0, 0, 10, 10});
    label->SetTransparent(transparent);
    label->SetColor(color);
    label->SetFrameWidth(frameWidth);
    label->SetFrameStyle(0);
    label->SetFrameColor(0);
    return label;
  }
  static TRepStreamRect* Node(TKxReportItem* source, const TRect& rect, std::string text = {}) {
    auto* node = new TRepStreamRect();
    node->SourceItem = source;
    node->Rect = rect;
    node->Text = std::move(text);
    return node;
  }
  // 16 x 8, two parts: the left half holds an 8-byte cell "kxi", the right half nothing.
  static std::unique_ptr<TKxImage> TwoPartImage() {
    alignas(4) static const uint8_t kTinyCell[8] = {0x08, 0x00, 0x00, 0x04, 'k', 'x', 'i', 0};
    auto image = std::make_unique<TKxImage>();
    image->SetSize(16, 8);
    TImagePart& left = image->AddPart();
    left.Rect = {0, 0, 500, 1000};
    left.SetCell(reinterpret_cast<const TCell*>(kTinyCell));
    image->AddPart().Rect = {500, 0, 1000, 1000};
    return image;
  }

  std::unique_ptr<TReportStream> BuildTwoSheetTree() {
    auto root = std::make_unique<TReportStream>();
    root->Title = "Остатки \"Склад\""_cp;
    root->Compressed = 0;
    root->CreationTime = platform::LocalToDateTime({{2026, 12, 14, 9, 5, 3}, 0});

    auto* first = new TRepStreamPage();
    first->Page = page;
    first->Number = 1;
    first->PrintDate = 1;
    root->SetChild(-1, first);

    TKxReportLabel* title = SourceLabel(false, 0xFF0000, 2);
    title->TextContainer().Font()->SetSize(16);
    title->TextContainer().Font()->SetStyle(platform::fsBold);
    title->TextContainer().Font()->SetColor(0xFFFFFF);
    TRepStreamRect* titleNode = Node(title, {100, 100, 2000, 300}, root->Title);
    titleNode->FrameSides = 15;
    titleNode->TextStyle = 18;
    first->SetChild(-1, titleNode);
    titleNode->SetChild(-1, Node(SourceLabel(false, 255), {20, 20, 180, 180}));

    TRepStreamRect* lifted = Node(SourceLabel(true), {100, 300, 2000, 1100});
    first->SetChild(-1, lifted);
    TKxReportLabel* lines = SourceLabel(true, 0, 1);
    lines->SetFrameStyle(2);
    lines->SetFrameColor(0x808080);
    lines->TextContainer().Font()->SetName("Times New Roman");
    lines->TextContainer().Font()->SetSize(12);
    TRepStreamRect* linesNode = Node(lines, {50, 50, 900, 250}, std::string("Строка 1\nСтрока 2 \\ конец"_cp));
    linesNode->FrameSides = 10;
    linesNode->TextStyle = 9;
    lifted->SetChild(-1, linesNode);
    // Framed, but on no side: frameless, so it lifts its child too.
    TRepStreamRect* noSides = Node(SourceLabel(true, 0, 3), {400, 600, 500, 700});
    lifted->SetChild(-1, noSides);
    noSides->SetChild(-1, Node(SourceLabel(false, 0xE0E0E0), {10, 10, 20, 20}));
    TKxReportLabel* picture = SourceLabel(true);
    picture->ImageContainer().SetImage(TwoPartImage());
    picture->ImageContainer().SetStyle(9);
    TRepStreamRect* pictureNode = Node(picture, {50, 300, 450, 700});
    pictureNode->SetImage(TwoPartImage());
    lifted->SetChild(-1, pictureNode);

    TRepStreamRect* sizeless = Node(SourceLabel(false, 0xFFFFFF), {300, 300, 300, 300});
    first->SetChild(-1, sizeless);
    sizeless->SetChild(-1, Node(SourceLabel(false, 0x00FF00), {1, 2, 3, 4}));
    first->SetChild(-1, Node(picture, {700, 700, 700, 700}));

    auto* second = new TRepStreamPage();
    second->Page = landscape;
    second->Number = 2;
    root->SetChild(-1, second);
    TKxReportLabel* heading = SourceLabel(true, 0, 2);
    heading->SetFrameStyle(2);
    heading->TextContainer().Font()->SetName("Tahoma");
    heading->TextContainer().Font()->SetSize(20);
    TRepStreamRect* headingNode = Node(heading, {100, 100, 2870, 400}, std::string("Альбомный лист"_cp));
    headingNode->FrameSides = 5;
    headingNode->TextStyle = 18;
    second->SetChild(-1, headingNode);
    second->SetChild(-1, Node(SourceLabel(false, 0xFFFFFF, 1), {0, 0, 10, 10}));
    second->SetChild(3, Node(SourceLabel(false, 0x123456), {5, 5, 6, 6}));
    return root;
  }

  TKxReportPage* landscape = nullptr;
};

}  // namespace kx::testing
