#pragma once
// A grid name or price part (grid_list_model.h) with a source caption of its own. The caption and the
// price flag are published, so that a copied or stored part keeps them; the list it reads is not and is
// given again to a copy.
#include <string>

#include "dataparts/tests/grid_list_model.h"

namespace kx::test {

class TGridCaptionPart : public TGridTestNamePart {
  KX_CLASS(TGridCaptionPart, TGridTestNamePart)
 public:
  static void DefineProperties(TPropertyBuilder<TGridCaptionPart>& p) {
    p.String("SourceCaption", [](const TGridCaptionPart& t) { return t.SourceCaption; },
             [](TGridCaptionPart& t, const std::string& v) { t.SourceCaption = v; });
    p.Boolean("IsPrice", [](const TGridCaptionPart& t) { return t.Price; },
              [](TGridCaptionPart& t, bool v) { t.Price = v; }, false);
  }
  using TGridTestNamePart::TGridTestNamePart;
  void GetSourceCaption(std::string& text) const override { text = SourceCaption; }
  std::string SourceCaption;
};

}  // namespace kx::test
