/*
 * Holds the one installed prompts object in a function-local static, created on first use;
 * installing another hands the previous one back to the caller.
 */
#include "scenario/login_prompts.h"

namespace kx {

namespace {
std::unique_ptr<TLoginPrompts>& PromptsSlot() {
  static std::unique_ptr<TLoginPrompts> prompts;
  return prompts;
}
}  // namespace

TLoginPrompts* LoginPrompts() { return PromptsSlot().get(); }

std::unique_ptr<TLoginPrompts> SetLoginPrompts(std::unique_ptr<TLoginPrompts> prompts) {
  std::unique_ptr<TLoginPrompts> previous = std::move(PromptsSlot());
  PromptsSlot() = std::move(prompts);
  return previous;
}

}  // namespace kx
