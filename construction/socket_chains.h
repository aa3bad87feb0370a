#pragma once
// Walking the chains of links between sockets (GetA/GetS, SetA/SetS, the context links): one step,
// with the type the step reaches, and the bound every walk keeps. A declaration whose links form a cycle
// (a damaged file, or a fault elsewhere) would make a walk go round for ever, so each walk may take at
// most as many steps as the declaration has socket records; one more step raises
// "Алгоритмическая ошибка ... " naming the walk and the socket where it stopped.
#include <cstdint>
#include <string_view>

namespace kx {

class TAttr;
class TDeclaration;
class TSocket;
class TType;

// A position in a chain: the socket, its attribute and the type it was reached in (either may be none
// when a link leads out of the declaration's numbering).
struct TChainPos {
  TType* Type = nullptr;
  TAttr* Attr = nullptr;
  TSocket* Socket = nullptr;
};

// The number of socket records of every attribute that some type owns; a walk longer than this met a
// cycle.
int32_t ChainStepBudget(const TDeclaration* declaration);

// Counts the steps of one walk and raises once the budget is spent. Chains are short, so the budget
// (a scan of the declaration) is counted only when a walk gets longer than a few steps.
class TChainGuard {
 public:
  TChainGuard(const TDeclaration* declaration, std::string_view walk) : declaration_(declaration), walk_(walk) {}
  // Call before each step from `at`.
  void Step(const TChainPos& at);

 private:
  static constexpr int32_t kFreeSteps = 32;
  const TDeclaration* declaration_;
  std::string_view walk_;
  int32_t steps_ = 0;
  int32_t budget_ = -1;  // not counted yet
};

// One step along GetA/GetS (set = false) or SetA/SetS (set = true): false at the end of the chain. The
// type changes only at a get transport (get direction) or a set transport (set direction): to the
// socket's carried type, else its attribute's declared type; a kind above 4 raises
// "CASE OUT OF RANGE: Socket.Kind".
bool StepChain(TChainPos& pos, bool set);

}  // namespace kx
