#pragma once
// TFunctional: the common base of the objects that give attributes their behaviour. Incoming
// functionals initialise, compute and limit an attribute's value (an attribute owns up to three),
// outgoing and source functionals sit on sockets (objmodel/attrs.h). The declaration only owns, copies
// and names them; the families and their parameters are in objmodel/func_manager.h.
//
// Every functional class declares KX_CLASS and is default-constructible, so that Clone can make a new
// one through its class reference's plain factory.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/kx_object.h"

namespace kx {

inline constexpr std::string_view kNilFunctionalName = "[nil]";

class TFunctional : public TObject {
  KX_CLASS(TFunctional, TObject)
 public:
  TFunctional() = default;
  ~TFunctional() override = default;
  TFunctional(const TFunctional&) = delete;
  TFunctional& operator=(const TFunctional&) = delete;

  // ---- virtual operations, in this order ----
  // The functional's class name.
  virtual void GetName(std::string& name) const;
  // Copies what the class keeps from the source; the base copies nothing. Answers this functional.
  virtual TFunctional* Assign(const TFunctional& source);
  // Boolean class properties; false here, true for some members of the functional families.
  virtual bool Query2() const { return false; }
  virtual bool Query3() const { return false; }

  // A new functional of the source's class (its plain factory), assigned from the source; the caller
  // owns it. A class without a plain factory raises EKxException.
  static std::unique_ptr<TFunctional> Clone(const TFunctional& source);
  // None for none, else Clone.
  static std::unique_ptr<TFunctional> CloneOrNone(const TFunctional* source);
};

// The name of a functional, "[nil]" for none.
std::string FunctionalName(const TFunctional* functional);

// An incoming functional kind: 1 InitFunc, 2 CalcFunc, 3 LimitFunc.
inline constexpr uint8_t kInitFunc = 1;
inline constexpr uint8_t kCalcFunc = 2;
inline constexpr uint8_t kLimitFunc = 3;

class TType;
class TAttr;

// Names the incoming functional that reacts to an event of a type: the functional of kind FuncKind of
// the type's attribute IDA.
class TTypeEventHandler : public TObject {
  KX_CLASS(TTypeEventHandler, TObject)
 public:
  TTypeEventHandler() = default;
  TTypeEventHandler(int32_t ida, int32_t kind) : FuncKind(kind), IDA(ida) {}

  // The incoming functional of the handler's kind of the type's attribute IDA; none when the type has
  // no such attribute or functional.
  TFunctional* GetHandlerFunc(const TType& type) const;

  int32_t FuncKind = 0;
  int32_t IDA = 0;
};

}  // namespace kx
