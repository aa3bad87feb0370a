#pragma once
// The data error of the transaction engine: a failed action, a broken loop trap. The engine's session
// code needs only its class and its text; the object, attribute and element it concerns, and the
// full text built from them, are added by the transaction-errors unit on top of this class.
#include <string>

#include "foundation/errors.h"

namespace kx {

class ETransactError : public EKxException {
 public:
  explicit ETransactError(std::string message) : EKxException(std::move(message)) {}
  // The text the session log shows for the error (the message here; the errors unit adds the
  // object, attribute and element).
  virtual std::string FullText() const { return what(); }
};

}  // namespace kx
