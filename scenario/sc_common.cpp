/*
 * Creates designer plugin actions so that a half-configured one never outlives a failure, and
 * translates user kinds into start modes.
 */
#include "scenario/sc_common.h"

#include "foundation/errors.h"
#include "platform/scope_exit.h"

namespace kx {

TDesignAction* TDesignAction::CreateNamed(TComponent* ownerPlugin, uint8_t kinds, std::string_view name,
                                          std::string_view caption, std::string_view hint,
                                          std::string_view imageName, TNotifyEvent handler,
                                          TShortCut shortCut) {
  auto* a = new TDesignAction(ownerPlugin);
  auto drop = ScopeExit([a] { delete a; });  // a name the owner already uses: the action is not kept
  a->SetKinds(kinds);
  a->SetName(name);
  a->SetCaption(caption);
  a->SetHint(hint);
  a->SetImageName(imageName);
  a->OnExecute = std::move(handler);
  // If this or an earlier setter throws, the guard deletes the action; once it is dismissed,
  // freeing is left to the owner.
  a->SetShortCut(shortCut);
  drop.Dismiss();
  return a;
}

// Kinds 1 and 3 trade places while 0 and 2 stay.
int32_t UserKindToStartMode(int32_t userKind) {
  switch (userKind) {
    case 0: return 0;
    case 1: return 3;
    case 2: return 2;
    case 3: return 1;
    default: RaiseCaseOutOfRange(kUserKindCaseText);
  }
}

}  // namespace kx
