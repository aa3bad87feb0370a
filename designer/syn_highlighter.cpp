/*
 * Keeps registered highlighter classes as pointers in registration order, so each registered
 * object must outlive its use here.
 */
#include "designer/syn_highlighter.h"

#include <algorithm>

namespace kx {

namespace {
// Built on first call, so static initialisers elsewhere can register.
std::vector<const TSynHighlighterClass*>& PlaceableHighlighters() {
  static std::vector<const TSynHighlighterClass*> list;
  return list;
}
}  // namespace

void RegisterPlaceableHighlighter(const TSynHighlighterClass& highlighterClass) {
  auto& list = PlaceableHighlighters();
  if (std::find(list.begin(), list.end(), &highlighterClass) == list.end()) list.push_back(&highlighterClass);
}

std::vector<const TSynHighlighterClass*> GetPlaceableHighlighters() { return PlaceableHighlighters(); }

}  // namespace kx
