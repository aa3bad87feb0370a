/*
 * Holds one process-wide pointer to the installed design dialogs and reads it afresh on every
 * query, so installing or removing an implementation takes effect at once; a null pointer turns
 * each query into false or null.
 */
#include "scenario/design_dialogs.h"

namespace kx {

namespace {

IDesignDialogs*& InstalledDesignDialogs() {
  static IDesignDialogs* dialogs = nullptr;
  return dialogs;
}

}  // namespace

void InstallDesignDialogs(IDesignDialogs* dialogs) { InstalledDesignDialogs() = dialogs; }

IDesignDialogs* DesignDialogs() { return InstalledDesignDialogs(); }

bool DesignDialogOffered(TDesignDialog dialog) {
  const IDesignDialogs* dialogs = DesignDialogs();
  return dialogs && dialogs->Offers(dialog);
}

const TClassInfo* SEDSPropPanelClass() {
  const IDesignDialogs* dialogs = DesignDialogs();
  return dialogs ? dialogs->DSPropPanelClass() : nullptr;
}

const TClassInfo* SEDataPartPropPanelClass() {
  const IDesignDialogs* dialogs = DesignDialogs();
  return dialogs ? dialogs->DataPartPropPanelClass() : nullptr;
}

}  // namespace kx
