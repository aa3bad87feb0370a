#pragma once
// TKxMemo: the multi-line edit. Its text wraps at words and starts at the top left, with borders of 4
// on every side; in a layout it takes the free height (height sizing 0). UI thread only.
#include "controls/kx_edit.h"

namespace kx {

class TKxMemo : public TKxEdit {
  KX_CLASS(TKxMemo, TKxEdit)

 public:
  explicit TKxMemo(platform::TComponent* owner);
};

}  // namespace kx
