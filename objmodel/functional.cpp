/*
 * Names and copies functionals through their class reference, without knowing the concrete class,
 * and finds the one that handles a type's event.
 */
#include "objmodel/functional.h"

#include "objmodel/attrs.h"
#include "objmodel/types.h"

namespace kx {

void TFunctional::GetName(std::string& name) const { name = ClassName(); }

TFunctional* TFunctional::Assign(const TFunctional&) { return this; }

std::unique_ptr<TFunctional> TFunctional::Clone(const TFunctional& source) {
  std::unique_ptr<TObject> made(source.ClassType().CreatePlain());
  std::unique_ptr<TFunctional> copy(static_cast<TFunctional*>(made.release()));
  // The factory yields a default-built object, so parameters arrive only through Assign; a class
  // that adds fields without overriding it gets clones holding defaults.
  copy->Assign(source);
  return copy;
}

std::unique_ptr<TFunctional> TFunctional::CloneOrNone(const TFunctional* source) {
  return source ? Clone(*source) : nullptr;
}

std::string FunctionalName(const TFunctional* functional) {
  if (!functional) return std::string(kNilFunctionalName);
  std::string name;
  functional->GetName(name);
  return name;
}

TFunctional* TTypeEventHandler::GetHandlerFunc(const TType& type) const {
  const TAttr* attr = type.GetAttr(IDA);
  return attr ? attr->GetInFunc(static_cast<uint8_t>(FuncKind)) : nullptr;
}

}  // namespace kx
