#pragma once
// The exceptions of the script runtime.
//
// EScript is a script error with the position in the script text where it happened (the end position
// of the call that failed; 0 while not yet known). EScriptHidden is the base of the control-flow
// exceptions (return, break, continue), which travel up to the construct that handles them and are
// never logged by the exception hook (InitScriptRuntimeUnit registers them as ignored).
// All of them are plain exceptions: a handler of EKxException does not catch them.
#include <cstdint>
#include <string>

#include "platform/kx_exception.h"

namespace kx {

class TValue;

class EScript : public Exception {
 public:
  explicit EScript(std::string message, int32_t position = 0)
      : Exception(std::move(message)), Position(position) {}
  int32_t Position = 0;
};

class EScriptHidden : public Exception {
 public:
  using Exception::Exception;
};

// Carries one reference to the returned value (nil allowed), released with the exception.
class EScriptReturn : public EScriptHidden {
 public:
  // Takes the caller's reference.
  explicit EScriptReturn(TValue* value);
  EScriptReturn(const EScriptReturn& other);
  EScriptReturn& operator=(const EScriptReturn&) = delete;
  ~EScriptReturn() override;
  TValue* ReturnValue() const { return value_; }
  // Releases the held value and takes the caller's reference to the new one.
  void SetReturnValue(TValue* value);

 private:
  TValue* value_ = nullptr;
};

class EScriptBreak : public EScriptHidden {
 public:
  EScriptBreak() : EScriptHidden("break") {}
};

class EScriptContinue : public EScriptHidden {
 public:
  EScriptContinue() : EScriptHidden("continue") {}
};

// Registers the control-flow exceptions as ignored by the exception hook; called in the start-up order.
void InitScriptRuntimeUnit();

}  // namespace kx
