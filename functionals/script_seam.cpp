/*
 * Keeps the installed script host in one process-wide atomic pointer, so swapping and reading it
 * need no lock.
 */
#include "functionals/script_seam.h"

#include <atomic>

namespace kx {

namespace {
std::atomic<TScriptCalcHost*> gScriptCalcHost{nullptr};
}  // namespace

TScriptCalcHost* SetScriptCalcHost(TScriptCalcHost* host) {
  return gScriptCalcHost.exchange(host);
}

TScriptCalcHost* GetScriptCalcHost() {
  return gScriptCalcHost.load();
}

}  // namespace kx
