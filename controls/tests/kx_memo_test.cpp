// The memo: wrapped multi-line text from the top left, and the free height of its layout.
#include "controls/kx_memo.h"

#include <gtest/gtest.h>

#include "controls/scroll_box.h"
#include "controls/tests/image_panel_fixture.h"

namespace kx::testing {
namespace {

class KxMemo : public ImagePanelFixture {};

TEST_F(KxMemo, TakesTheHeightLeftUnderItsCaption) {
  auto* host = Make(form, 0, 0, 300, 200);
  // With no frame, the positions expected below are made up of the margin, the caption and the
  // spacing alone.
  host->SetFrameWidth(0);
  TKxLayout* column = TKxLayout::CreateIn(host, true, lmColumn);
  column->SetMargin(10);
  column->SetSpacing(4);
  auto* caption = new TKxLabel(form);
  caption->Text().SetText("Comment");
  caption->SetHeightSizing(kSizingContent);
  caption->SetParent(host);
  column->AddItem(caption);
  // The test sets no bounds or height sizing on the memo, so the height checked below comes from
  // its defaults and the column.
  auto* memo = new TKxMemo(form);
  memo->SetParent(host);
  column->AddItem(memo);
  column->EndUpdate(1);
  Run();
  // A caption of zero height would still pass the next two checks, with the memo's top at 14.
  EXPECT_GT(caption->Height(), 0);
  EXPECT_EQ(memo->Top(), 10 + caption->Height() + 4);
  EXPECT_EQ(memo->Top() + memo->Height(), 200 - 10);
  EXPECT_EQ(memo->Text().TextStyle(), tsVertAlignTop | tsHorizAlignLeft | tsWordWrap | tsMultiline);
  EXPECT_EQ(memo->Text().Borders(), Rect(4, 4, 4, 4));
}

}  // namespace
}  // namespace kx::testing
