#pragma once
// The code the two registrar script units share beyond the table of devices/fr_functions.h: the device
// object, the base of the functions on a device object and the eleven of those functions that run the
// same way in both units. Each unit names its own types in a description of the unit (a struct):
//
//   Access       the access a device object owns (Run, RunAndFree taking the unit's commands);
//   Error        the unit's EScriptFR, which reaches the script as a plain EScript;
//   DeviceObject the unit's device object class (a TFRDeviceObjectOf);
//   Name         the unit's name, the one its parameter errors give;
//   WorkTest, GetDateTime, ContinuePrint, SmenaRep, SmenaRepWithGashenie, ModeInfo, CancelCheck,
//   ChequeOpen, SysAdminCancelCheck: the unit's commands of those operations, each with the fields the
//   functions read.
//
// The units differ in FASTCHECK and CREATE, which each unit writes itself; RegisterFRUnitFunctions takes
// them and registers the thirteen functions in the table's order. Everything here runs on the thread that
// runs the script.
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string_view>
#include <utility>

#include "devices/fr_functions.h"
#include "platform/codepage.h"
#include "script/script_kinds.h"
#include "script_runtime/script_errors.h"
#include "script_runtime/script_functions.h"
#include "values/path_atoms.h"

namespace kx {

// A script's device object over the access type TAccess. It owns the access together with its copies (a
// script value copied into a variable or a list shares it); the last one to go frees the access, which
// closes the connection. Derived gives the atom class (its static Class) and its KX_CLASS.
template <class Derived, class TAccess>
class TFRDeviceObjectOf : public TAtomOf<Derived, TAtomObjectRef> {
 public:
  TFRDeviceObjectOf() = default;
  // Takes the access over; the atom is filled.
  explicit TFRDeviceObjectOf(std::unique_ptr<TAccess> access) {
    SetAccess(std::move(access));
    this->MarkFilled();
  }

  // The access; none for an empty reference or raw data that came from elsewhere.
  TAccess* Access() const { return owner_.get(); }
  // Holds the new access (none allowed); the one held before is freed unless a copy still holds it.
  void SetAccess(std::unique_ptr<TAccess> access) {
    this->SetObject(access.get());
    owner_ = std::move(access);
  }
  // A copy of another reference of this class shares its access.
  void AssignData(const TAtomValue& other) override {
    TAtomObjectRef::AssignData(other);
    if (const auto* reference = dynamic_cast<const TFRDeviceObjectOf*>(&other))
      owner_ = reference->owner_;
    else
      owner_.reset();
  }
  // Raw data (a handle) owns nothing.
  void PutData(const void* data, int32_t size) override {
    TAtomObjectRef::PutData(data, size);
    owner_.reset();
  }

 private:
  std::shared_ptr<TAccess> owner_;
};

// The base of the functions that take the device object first (parameter DEVICE): declared, with their
// kinds, from the row of the shared table, then the extra parameters a unit adds.
template <class Unit>
class TFRDeviceFunction : public TFunctionDecl {
  KX_CLASS(TFRDeviceFunction, TFunctionDecl)

 public:
  using Access = typename Unit::Access;

  explicit TFRDeviceFunction(TFRFunction function, std::initializer_list<std::string_view> extra = {})
      : function_(function) {
    DeclareFRFunction(*this, function, extra);
  }
  void GetParamPhys(int32_t, std::string_view name, TValuePhys& phys) override {
    if (!FRParamPhys(function_, name, phys)) GetExtraParamPhys(name, phys);
  }
  void GetResultPhys(TContext*, TParams*, TValuePhys& phys) override { FRResultPhys(function_, phys); }
  // DoExecute; any error there reaches the script as EScript with the same text.
  TValue* Execute(TContext* context, TParams* params) override {
    try {
      return DoExecute(context, params);
    } catch (const EScriptHidden&) {
      throw;
    } catch (const typename Unit::Error& e) {
      throw EScript(e.Message, e.Position);
    } catch (const EScript&) {
      throw;
    } catch (const Exception& e) {
      throw EScript(e.Message);
    }
  }

 protected:
  virtual TValue* DoExecute(TContext* context, TParams* params) = 0;
  // The kind of a parameter the row does not hold; base unknown.
  virtual void GetExtraParamPhys(std::string_view, TValuePhys& phys) { SetPhysUnknown(phys); }
  TFRParamReader Reader(TContext* context, TParams* params) const {
    return TFRParamReader(Unit::Name, *this, params, context);
  }
  // The access the DEVICE parameter holds; a missing object or one of another unit raises the bad-device
  // error. The reference is kept in `holder` so that the access outlives the call.
  Access& DeviceOf(TContext* context, TParams* params, TValueRef& holder) {
    holder.reset(TParams::EvalParam(params, "DEVICE", context));
    const TAtomValue* atom = AtomOfValue(holder.get());
    Access* access = nullptr;
    if (atom != nullptr && atom->InheritsFrom(Unit::DeviceObject::Class))
      access = static_cast<const typename Unit::DeviceObject*>(atom)->Access();
    if (access == nullptr) Reader(context, params).RaiseBadDevice();
    return *access;
  }

 private:
  TFRFunction function_;
};

// The CREATE function's declaration; each unit runs it its own way.
class TFR_CreateFunction : public TFunctionDecl {
 public:
  TFR_CreateFunction() { DeclareFRFunction(*this, frCreate); }
  void GetParamPhys(int32_t, std::string_view name, TValuePhys& phys) override {
    if (!FRParamPhys(frCreate, name, phys)) SetPhysUnknown(phys);
  }
  void GetResultPhys(TContext*, TParams*, TValuePhys& phys) override { FRResultPhys(frCreate, phys); }
};

namespace frunit {

// The description a refusal of the function's command names; empty: the command's result is not checked
// (the function reads what the command brought back).
constexpr std::string_view CommandDescription(TFRFunction function) {
  switch (function) {
    case frWorkTest: return "Проверка связи с устройством."_cp;
    case frContinue: return "Продолжить печать."_cp;
    case frSmenaRep: return "Сменный отчет без гашения."_cp;
    case frSmenaRepWithGashenie: return "Сменный отчет с гашением."_cp;
    case frModeInfoEx: return "Получение полной информации о текущем состоянии."_cp;
    case frCancelCheck:
    case frAdminCancelCheck: return "Аннулирование чека."_cp;
    case frOpenCheck: return "Открыть чек."_cp;
    default: return {};
  }
}

// The functions that run one command and answer true (a refusal has raised).
template <class Unit, TFRFunction Function, class Command>
class TFR_CommandFunction : public TFRDeviceFunction<Unit> {
  KX_CLASS(TFR_CommandFunction, TFRDeviceFunction<Unit>)

 public:
  TFR_CommandFunction() : TFRDeviceFunction<Unit>(Function) {}

 protected:
  TValue* DoExecute(TContext* context, TParams* params) override {
    TValueRef device;
    auto& access = this->DeviceOf(context, params, device);
    return NewFRLogicValue(access.RunAndFree(std::make_unique<Command>(), CommandDescription(Function)) == 0);
  }
};

// The functions that run one command and build their result from it with Result.
template <class Unit, TFRFunction Function, class Command, TValue* (*Result)(const Command&)>
class TFR_QueryFunction : public TFRDeviceFunction<Unit> {
  KX_CLASS(TFR_QueryFunction, TFRDeviceFunction<Unit>)

 public:
  TFR_QueryFunction() : TFRDeviceFunction<Unit>(Function) {}

 protected:
  TValue* DoExecute(TContext* context, TParams* params) override {
    TValueRef device;
    auto& access = this->DeviceOf(context, params, device);
    Command command;
    access.Run(command, CommandDescription(Function));
    return Result(command);
  }
};

// The results of the queries, from their commands' fields.
template <class Command>
TValue* DateResult(const Command& command) { return NewFRDateValue(command.Date); }
template <class Command>
TValue* TimeResult(const Command& command) { return NewFRTimeValue(command.Time); }
template <class Command>
TValue* ModeInfoResult(const Command& command) { return NewFRAtomValue(TAtomString::CreateValue(command.Info)); }
template <class Command>
TValue* ModeInfoExResult(const Command& command) {
  return NewFRAtomValue(TAtomString::CreateValue(command.InfoFull));
}
template <class Command>
TValue* CancelResult(const Command& command) { return NewFRCancelList(command.ResultCode, command.ResultText); }

}  // namespace frunit

// Registers the unit's thirteen functions in the table's order, with the unit's own FASTCHECK and CREATE.
// GETDATE and GETTIME give the date and time the unit's access answers.
template <class Unit, class FastCheck, class Create>
void RegisterFRUnitFunctions(TContext* context) {
  using namespace frunit;
  using U = Unit;
  using DateTime = typename U::GetDateTime;
  using ModeInfo = typename U::ModeInfo;
  using CancelCheck = typename U::CancelCheck;
  RegisterFunctionsOf<FastCheck,
                      TFR_CommandFunction<U, frWorkTest, typename U::WorkTest>,
                      Create,
                      TFR_QueryFunction<U, frGetDate, DateTime, &DateResult<DateTime>>,
                      TFR_QueryFunction<U, frGetTime, DateTime, &TimeResult<DateTime>>,
                      TFR_CommandFunction<U, frContinue, typename U::ContinuePrint>,
                      TFR_CommandFunction<U, frSmenaRep, typename U::SmenaRep>,
                      TFR_CommandFunction<U, frSmenaRepWithGashenie, typename U::SmenaRepWithGashenie>,
                      TFR_QueryFunction<U, frModeInfo, ModeInfo, &ModeInfoResult<ModeInfo>>,
                      TFR_QueryFunction<U, frModeInfoEx, ModeInfo, &ModeInfoExResult<ModeInfo>>,
                      TFR_QueryFunction<U, frCancelCheck, CancelCheck, &CancelResult<CancelCheck>>,
                      TFR_CommandFunction<U, frOpenCheck, typename U::ChequeOpen>,
                      TFR_CommandFunction<U, frAdminCancelCheck, typename U::SysAdminCancelCheck>>(context);
}

}  // namespace kx
