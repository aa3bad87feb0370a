#pragma once
// Helpers shared by the object-model tests: an object that counts its own end and the message of a
// plain (non-system) error.
#include <string>

#include "platform/kx_exception.h"
#include "platform/kx_object.h"

namespace kx::testing {

class TCountedObject : public TObject {
 public:
  explicit TCountedObject(int& freed) : freed_(freed) {}
  ~TCountedObject() override { ++freed_; }

 private:
  int& freed_;
};

// The message of the plain exception the code raises; "<system error>" for an EKxException (which must
// not stand in for a plain one), "<nothing raised>" when nothing is raised.
template <class F>
std::string PlainMessageOf(F&& f) {
  try {
    f();
  } catch (const EKxException&) {
    return "<system error>";
  } catch (const Exception& e) {
    return e.Message;
  }
  return "<nothing raised>";
}

}  // namespace kx::testing
