#pragma once
// Condition trees. A condition answers true or false for a context given to it (an attribute, a file,
// an element: opaque here). Each condition can be negated, and TCndList combines conditions with AND or
// OR into lists that nest. Every condition has a text form for logs and designers.
//
// Concrete conditions derive from TCndCustom, declare KX_CLASS (so CloneCondition can make one of the
// same class with its default constructor) and implement Check; Assign copies their settings.
// A condition's own negation is applied by whoever evaluates it (EvaluateCondition), not by its Check.
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/index_list.h"
#include "platform/kx_object.h"

namespace kx {

class TCndCustom : public TObject {
  KX_CLASS(TCndCustom, TObject)
 public:
  TCndCustom() = default;

  // The text of the condition; the base gives "CUSTOM".
  virtual std::string GetText() const;
  virtual bool Check(void* context) = 0;
  // Copies the settings of another condition; the base copies the negation flag.
  virtual void Assign(const TCndCustom& other);

  void SetNot(bool negated) { not_ = negated; }
  bool IsNot() const { return not_; }

 private:
  bool not_ = false;
};

// No condition gives defaultValue; otherwise Check, inverted when the condition is negated.
bool EvaluateCondition(TCndCustom* condition, void* context, bool defaultValue);
// "nil" for no condition; otherwise its text, after "NOT " when it is negated.
std::string ConditionText(const TCndCustom* condition);
// A new condition of the same class (default constructor), then Assign from the given one. The caller
// owns it. A class that cannot be made so (no default constructor, or no KX_CLASS of its own) raises.
TCndCustom* CloneCondition(const TCndCustom& condition);

class TCndList : public TCndCustom {
  KX_CLASS(TCndList, TCndCustom)
 public:
  static constexpr uint8_t opAnd = 0;
  static constexpr uint8_t opOr = 1;

  TCndList() = default;
  explicit TCndList(uint8_t operation) : operation_(operation) {}

  // Sets the condition's negation flag, takes it over, appends it; returns its 1-based index.
  int32_t Add(TCndCustom* condition, bool negated = false);
  // The condition at the 1-based index.
  TCndCustom* GetItem(int32_t index) const;
  int32_t GetCount() const { return items_ ? items_->Count() : 0; }
  uint8_t Operation() const { return operation_; }
  void SetOperation(uint8_t operation) { operation_ = operation; }

  // True for a list never filled or empty. AND stops at the first false, OR at the first true; missing
  // elements count as true. An operation other than AND and OR raises CASE OUT OF RANGE "Operation".
  bool Check(void* context) override;
  // Copies the negation flag and the operation, then appends a clone of each of the other list's
  // conditions (each keeping its own negation flag).
  void Assign(const TCndCustom& other) override;
  // "(nil)" for a list never filled; otherwise "(" and, per condition, " [text]" with " AND" / " OR"
  // before each from the second, and ")": "( [A] AND [B])", "()" for an emptied list.
  std::string GetText() const override;

 private:
  std::unique_ptr<TIndexList> items_;  // owns its conditions; made on the first addition
  uint8_t operation_ = opAnd;
};

}  // namespace kx
