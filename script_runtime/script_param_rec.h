#pragma once
// The records a host stores in a script's context for the script to reach stored data and the
// parameters of the attribute functional that runs it.
//
// The script functional stores a TScriptGetParamRec under "funcs/omgetparams" in the script's context
// (the context owns it); the OMPARAMS unit asks it for parameter n computed in the value context. The
// functional's own layer implements ComputeParam, since the script runtime lies below it.
//
// TFuncGetParams, under "funcs/get/params", is the database access record: the functions that read and
// change stored data find it through the context chain and take from it the current object, the user
// and the type to create.
#include <cstdint>
#include <memory>
#include <string_view>

#include "objmodel/functional.h"
#include "platform/kx_object.h"
#include "values/atoms.h"
#include "values/path_atoms.h"

namespace kx {

class TTransactionEngine;

inline constexpr std::string_view kOMGetParamsKey = "funcs/omgetparams";
inline constexpr std::string_view kFuncGetParamsKey = "funcs/get/params";

class TScriptGetParamRec : public TObject {
  KX_CLASS(TScriptGetParamRec, TObject)

 public:
  // Neither is owned.
  TScriptGetParamRec(TFunctional* func, void* valCtx) : Func(func), ValCtx(valCtx) {}
  // Parameter `number` (1-based, as the functional numbers them) computed in ValCtx: a new atom the
  // caller owns, or null when the functional gives no value.
  virtual std::unique_ptr<TAtomValue> ComputeParam(int32_t number) = 0;

  TFunctional* Func;  // the functional whose script runs
  void* ValCtx;       // the value context in which it is computed
};

// The database access record of a script's host.
class TFuncGetParams : public TObject {
  KX_CLASS(TFuncGetParams, TObject)

 public:
  TFuncGetParams() = default;
  // Takes the reader and the address over.
  TFuncGetParams(std::unique_ptr<TObject> reader, std::unique_ptr<TAtomDataAddr> objAddr, int32_t user, int32_t idt)
      : Reader(std::move(reader)), ObjAddr(std::move(objAddr)), User(user), IDT(idt) {}

  // Keeps the value views the script read alive until it is reset (the data engine's cached reader).
  std::unique_ptr<TObject> Reader;
  // The current object, the default object of reads and writes; none when there is no object.
  std::unique_ptr<TAtomDataAddr> ObjAddr;
  // The user on whose behalf sessions are opened.
  int32_t User = 0;
  // The type a new object gets when the script names none.
  int32_t IDT = 0;
  // The engine whose sessions the script opens (not owned); none when the host runs the script inside a
  // session it holds itself, which the script then works in.
  TTransactionEngine* Engine = nullptr;
};

}  // namespace kx
