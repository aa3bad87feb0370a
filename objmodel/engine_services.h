#pragma once
// What the object-model core needs of the data engine, as far as it does not depend on the engine's
// inner working.
//
// The engine's CreateAttrEmptyValue (a new empty atom for an attribute's value) reaches the value
// model through the seam SetCreateAttrEmptyValue of values/typed_values.h, which the engine installs
// at start-up. The engine finds the atom class of the attribute's value type in its declaration and
// then builds the value with CreateEmptyValueOfPhysics below.
//
// TDataEngineServices is the data engine of the current session (the engine keeps its session context
// per thread and answers for the calling thread's session). The engine installs it at start-up; without
// it the operations that need it raise.
#include <cstdint>
#include <memory>

#include "values/atoms.h"

namespace kx {

class TAttr;
class TDeclaration;
class TMetaObj;
class TStructVal;

// A new empty value for an attribute whose value type has the given atom class: an atom of the class
// when the value physics byte has vcSimple, a range of that element class with both bounds empty when
// it has vcInterval. The caller owns the result.
std::unique_ptr<TAtomValue> CreateEmptyValueOfPhysics(const TAtomClass& valueClass, uint8_t physics);

class TDataEngineServices {
 public:
  virtual ~TDataEngineServices() = default;
  // The declaration of the session's data engine; none before metadata is loaded.
  virtual TDeclaration* GetDeclaration() = 0;
  // Makes the metadata object the new metadata of the session's data engine (its metadata reference is
  // made on first use). With owned the engine takes the object over, also when it raises.
  virtual void SetMeta(TMetaObj* metaObject, bool owned) = 0;
  // Keeps the zipped metadata cell (its bytes, header included) in the store's metadata object.
  virtual void CreateMetaObject(const uint8_t* bytes, uint32_t length) = 0;
  // The engine's reaction to new metadata: initialises the late-filled attributes of the root object.
  virtual void InitRootAfterMeta() = 0;
  // Whether the attribute is entered by the user rather than computed (for the object when given).
  virtual bool IsAttrEntered(const TAttr& attr, TStructVal* object) = 0;
};

// Installs the services (not owned; none uninstalls). Returns the previous ones.
TDataEngineServices* SetDataEngineServices(TDataEngineServices* services);
// The installed services; none installed raises.
TDataEngineServices& DataEngineServices();

}  // namespace kx
