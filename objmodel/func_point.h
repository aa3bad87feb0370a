#pragma once
// TFuncPnt: the place where a functional acts: a type, an attribute of it, the kind of incoming
// functional (1 InitFunc, 2 CalcFunc, 3 LimitFunc) and an element of the attribute. The data engine's
// modification wave extends it. The point refers to declaration entities; it owns nothing.
#include <cstdint>
#include <string>

#include "foundation/kx_object.h"
#include "objmodel/functional.h"

namespace kx {

class TDeclaration;
class TType;
class TAttr;
class TSocket;

class TFuncPnt : public TObject {
  KX_CLASS(TFuncPnt, TObject)
 public:
  TFuncPnt() = default;
  TFuncPnt(TType* type, TAttr* attr, uint8_t kind, int32_t elem) { Init(type, attr, kind, elem); }

  void Init(TType* type, TAttr* attr, uint8_t kind, int32_t elem);
  // The kind from the socket's FuncKind, the element from its Elem.
  void InitFromSocket(TType* type, TAttr* attr, const TSocket& socket);

  TType* GetType() const { return Type_; }
  TAttr* GetAttr() const { return Attr_; }
  uint8_t GetFuncKind() const { return FuncKind_; }
  // Changes the functional kind alone (a functional reading its parameters as computing or limit one).
  void SetFuncKind(uint8_t kind) { FuncKind_ = kind; }
  // Changes the attribute alone (a limit reading its parameters for a condition's attribute).
  void SetAttr(TAttr* attr) { Attr_ = attr; }
  int32_t GetElem() const { return Elem_; }
  // The attribute's declaration (none without an attribute).
  TDeclaration* GetDeclaration() const;
  // The attribute's incoming functional of the point's kind.
  TFunctional* GetInFunc() const;

  // ---- attribute shortcuts (the point must have an attribute) ----
  TType* GetAType() const;
  TType* GetValueType() const;
  TType* GetKeyType() const;
  uint8_t GetKeyComplex() const;
  uint8_t GetPhysic() const;
  bool IsInterval() const;
  uint8_t GetElementKind() const;
  uint8_t GetMethod() const;
  uint16_t GetExactness() const;
  // The low byte of the exactness.
  uint8_t GetExactnessCode() const { return static_cast<uint8_t>(GetExactness() & 0xFF); }
  int32_t GetElementCount() const;
  const std::string& GetIOMask() const;

  // ---- standard types of the point's declaration, by IDT ----
  TType* StdType(int32_t idt) const;
  TType* GetTypesRoot() const { return StdType(1); }
  TType* GetEnumerationsRoot() const { return StdType(3); }
  TType* GetLogicType() const { return StdType(4); }
  TType* GetOperationType() const { return StdType(6); }
  TType* GetUnboundedRoot() const { return StdType(9); }
  TType* GetStringType() const { return StdType(10); }
  TType* GetDateType() const { return StdType(11); }
  TType* GetTimeType() const { return StdType(12); }
  TType* GetEventType() const { return StdType(13); }
  TType* GetNumericRoot() const { return StdType(14); }
  TType* GetNumberType() const { return StdType(15); }
  TType* GetAttrType() const { return StdType(18); }
  TType* GetYearsType() const { return StdType(22); }
  TType* GetMonthsType() const { return StdType(23); }
  TType* GetHoursType() const { return StdType(25); }
  TType* GetMinutesType() const { return StdType(26); }
  TType* GetSecondsType() const { return StdType(27); }
  TType* GetClassRoot() const { return StdType(29); }
  TType* GetStandardClassRoot() const { return StdType(31); }

 private:
  TType* Type_ = nullptr;
  TAttr* Attr_ = nullptr;
  uint8_t FuncKind_ = 0;
  int32_t Elem_ = 0;
};

}  // namespace kx
