/*
 * Reads typed properties from a registrar control and decides which control the program gets. The
 * GetDrv functions share Read, which checks the type, and CreateRegistrarControl asks the maker in
 * gMaker or falls back to TSoftRegistrarControl.
 */
#include "platform/registrar_driver.h"

#include <atomic>

#include "platform/codepage.h"
#include "platform/soft_registrar.h"

namespace kx::platform {
namespace {

std::atomic<TRegistrarControlMaker> gMaker{nullptr};

template <class T>
T Read(IRegistrarControl& control, int dispId) {
  TDrvValue value = control.GetProperty(dispId);
  // The type must match exactly: an int32_t read as double throws instead of being converted.
  if (const T* v = std::get_if<T>(&value)) return *v;
  throw EDrvControlError(std::string("Несовпадение типов: свойство "_cp) + std::to_string(dispId));
}

}  // namespace

int32_t GetDrvInt(IRegistrarControl& control, int dispId) { return Read<int32_t>(control, dispId); }
int64_t GetDrvMoney(IRegistrarControl& control, int dispId) { return Read<TDrvMoney>(control, dispId).Units; }
double GetDrvDouble(IRegistrarControl& control, int dispId) { return Read<double>(control, dispId); }
bool GetDrvBool(IRegistrarControl& control, int dispId) { return Read<bool>(control, dispId); }
std::string GetDrvText(IRegistrarControl& control, int dispId) { return Read<std::string>(control, dispId); }

std::unique_ptr<IRegistrarControl> CreateRegistrarControl() {
  if (TRegistrarControlMaker maker = gMaker.load()) return maker();
  return std::make_unique<TSoftRegistrarControl>();
}

// Returns the previous maker, so a caller can put it back later.
TRegistrarControlMaker SetRegistrarControlMaker(TRegistrarControlMaker maker) { return gMaker.exchange(maker); }

}  // namespace kx::platform
