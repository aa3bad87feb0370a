#pragma once
// Helpers shared by the runtime's tests: an object that counts its own end, the message of a plain
// (non-system) error, and atom values made in one call.
#include <memory>
#include <string>
#include <string_view>

#include "objmodel/script_values.h"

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

// New values (one reference) holding a string / a float atom.
inline TValue* Str(std::string_view text) { return new TValueAtom(std::make_unique<TAtomString>(text)); }
inline TValue* Num(long double x) {
  auto atom = std::make_unique<TAtomFloat>();
  atom->SetAsFloat(x);
  atom->MarkFilled();
  return new TValueAtom(std::move(atom));
}

}  // namespace kx::testing
