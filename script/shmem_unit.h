#pragma once
// The SHMEM unit: named values shared by the scripts that run for one purpose. The shared memory is a
// script context of the host's (not an operating-system facility); the host hands it to each script
// context through SetShMemContext, so the scripts of one data-source refresh pass values from row to
// row. GET and SET find it through the context chain; without one they raise "Не инициализирована
// общая память". The shared context is used by one thread at a time, like every script context.
#include <string_view>

#include "script_runtime/script_functions.h"

namespace kx {

inline constexpr std::string_view kShMemUnitName = "SHMEM";
inline constexpr std::string_view kShMemContextKey = "funcs/shmem/ctx";
inline constexpr std::string_view kNoShMemText = "Не инициализирована общая память"_cp;

// Stores in ctx, under "funcs/shmem/ctx", a reference to the shared context (not owned: the host keeps
// it alive while ctx is in use).
void SetShMemContext(TContext* ctx, TContext* shared);

class TFuncUnitShMem : public TFuncUnitCustom {
  KX_CLASS(TFuncUnitShMem, TFuncUnitCustom)

 public:
  TFuncUnitShMem() : TFuncUnitCustom(kShMemUnitName) {}

 protected:
  void RegisterFunctions(TContext* context) override;
};

}  // namespace kx
