/*
 * All of the memo's behaviour beyond the edit's comes from settings made once in its constructor.
 */
#include "controls/kx_memo.h"

#include "controls/layout.h"

namespace kx {

TKxMemo::TKxMemo(platform::TComponent* owner) : TKxEdit(owner) {
  SetHeightSizing(kSizingShare);
  Text().BeginUpdate();
  Text().SetTextStyle(tsVertAlignTop | tsHorizAlignLeft | tsWordWrap | tsMultiline);
  Text().SetBorders({4, 4, 4, 4});
  Text().EndUpdate();
}

}  // namespace kx
