#pragma once
// Data and transaction actions: every change the transaction engine applies is an action object that
// runs itself, describes itself, copies itself and saves itself into a journal record through store
// points. This unit gives the bases, the owning action list, the registry of action classes (whose
// order gives each class its id in the journal), the stack of executing actions with their queued
// follow-ups, and the recording of action lists into records.
//
// Actions are created by class reference (KX_CLASS with a default constructor), so every concrete
// action class must declare KX_CLASS to be cloned or loaded. Actions, lists and stacks are used by one
// thread at a time; the global registry is filled once at start-up and only read afterwards.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/kx_object.h"
#include "values/atoms.h"
#include "values/path_atoms.h"

namespace kx {

class THDSPoint;
class TOMDataActionList;

inline constexpr std::string_view kNoDescription = "нет описания"_cp;
inline constexpr std::string_view kCloneKindNotSupported = "данный тип клонирования не поддерживается"_cp;

class TOMDataAction : public TObject {
  KX_CLASS(TOMDataAction, TObject)

 public:
  TOMDataAction();
  ~TOMDataAction() override;
  TOMDataAction(const TOMDataAction&) = delete;
  TOMDataAction& operator=(const TOMDataAction&) = delete;

  // ---- virtual operations, in order ----
  virtual void Execute() = 0;
  virtual void GetDetails(std::string& text) { text = kNoDescription; }
  virtual void GetCaption(std::string& text) = 0;
  virtual void GetKindName(std::string& text) = 0;
  // Copies the execution mark; deep = 0 raises "данный тип клонирования не поддерживается".
  // Descendants copy their own fields after calling the inherited operation.
  virtual void AssignFrom(const TOMDataAction& source, uint8_t deep);
  // True asks the engine to run the action in a nested block whose failure is swallowed.
  virtual bool IsBlock() { return false; }
  virtual void ResetMark() { mark_ = 0; }
  // Writes the action's own fields under the point (usually byte blocks at child steps 1, 2, ...).
  virtual void SaveToPoint(THDSPoint&) {}
  virtual void LoadFromPoint(THDSPoint&) {}
  // The journal entry carries the object the action concerns.
  virtual bool RefersToObject() { return true; }
  // The object the action concerns; none in the base.
  virtual std::unique_ptr<TAtomDataAddr> GetObjectAddr();

  uint8_t GetMark() const { return mark_; }
  void SetMark(uint8_t mark) { mark_ = mark; }

  // ---- nested actions ----
  TOMDataActionList& GetNestedList();  // made on first use
  int32_t GetNestedCount() const;
  void SetNestedList(std::unique_ptr<TOMDataActionList> list);  // frees the previous one
  std::unique_ptr<TOMDataActionList> TakeNestedList();
  std::string GetDescription() {
    std::string text;
    GetDetails(text);
    return text;
  }

 private:
  std::unique_ptr<TOMDataActionList> nested_;
  uint8_t mark_ = 0;
};

class TCustomTransactionAction : public TOMDataAction {
  KX_CLASS(TCustomTransactionAction, TOMDataAction)

 public:
  // Create: not journaled cleared.
  TCustomTransactionAction() = default;
  // CreateComposite: the engine records the action with the actions its execution caused.
  struct TComposite {};
  explicit TCustomTransactionAction(TComposite) { Composite = 1; }

  // Also copies not journaled and composite (not recorded only).
  void AssignFrom(const TOMDataAction& source, uint8_t deep) override;

  uint8_t NotJournaled = 0;  // the engine runs the action but does not record it
  uint8_t Composite = 0;
  uint8_t RecordedOnly = 0;  // the engine does not run it; it only takes part in recording
};

// An owning 1-based list of actions; the inner list is made on first add.
class TOMDataActionList : public TObject {
  KX_CLASS(TOMDataActionList, TObject)

 public:
  ~TOMDataActionList() override;
  int32_t AddAction(std::unique_ptr<TOMDataAction> action);  // -> index
  TOMDataAction* GetAction(int32_t i) const;                  // raises for an index outside 1..count
  std::unique_ptr<TOMDataAction> ExtractAction(int32_t i);    // removes without freeing
  void DeleteAction(int32_t i);
  void DeleteFirstAction();
  int32_t GetActionCount() const { return items_ ? static_cast<int32_t>(items_->size()) : 0; }

 private:
  std::unique_ptr<std::vector<std::unique_ptr<TOMDataAction>>> items_;
};

// Takes the source's actions one by one from its front, appends them to the target, frees the source.
void MoveActions(TOMDataActionList& target, std::unique_ptr<TOMDataActionList>& source);
void FreeActionList(std::unique_ptr<TOMDataActionList>& list);

// The registry of action classes. A class's 1-based position is its id in the journal, so the order
// of registration is part of the journal format: the list keeps it and never sorts.
class TTransactionActionList : public TObject {
  KX_CLASS(TTransactionActionList, TObject)

 public:
  int32_t RegisterActionClass(const TClassInfo& actionClass);  // -> position
  void ClearActionClasses() { classes_.clear(); }
  const TClassInfo* GetActionClass(int32_t position) const;  // none outside 1..count
  int32_t IndexOfActionClass(const TClassInfo& actionClass) const;  // 0 when absent
  int32_t Count() const { return static_cast<int32_t>(classes_.size()); }

 private:
  std::vector<const TClassInfo*> classes_;
};

// The one global registry (filled by the engine at start-up).
TTransactionActionList& ActionClasses();

// Two parallel 1-based lists: executing actions (not owned) and their follow-up lists (owned).
class TDataActionStack : public TObject {
  KX_CLASS(TDataActionStack, TObject)

 public:
  void PushAction(TOMDataAction* action);
  TOMDataAction* PopAction();  // none on an empty stack
  TOMDataAction* TopAction() const;
  TOMDataActionList* TopFollowUps() const;
  // Appends to the top entry's follow-ups; raises on an empty stack (the action is freed).
  void QueueFollowUp(std::unique_ptr<TOMDataAction> action);
  int32_t GetStackDepth() const { return static_cast<int32_t>(actions_.size()); }
  void ClearStack();

 private:
  std::vector<TOMDataAction*> actions_;
  std::vector<std::unique_ptr<TOMDataActionList>> followUps_;
};

// A new action of the same class (by its class reference) given AssignFrom(action, deep).
std::unique_ptr<TOMDataAction> CloneAction(const TOMDataAction& action, uint8_t deep);
// Clears the execution mark, then Execute.
void RunAction(TOMDataAction& action);
// Pushes the action, runs it unless it is recorded only, then runs every follow-up queued during the
// run in queue order (each in the same way); the entry is popped also when something raises.
void RunActionOnStack(TDataActionStack& stack, TOMDataAction& action);

// A new atom of the class filled from the bytes at child a/b of the point; a payload of a size the
// class cannot take raises the atom's size error.
std::unique_ptr<TAtomValue> LoadAtomFromPoint(THDSPoint& point, const TAtomClass& atomClass, int32_t a,
                                              int32_t b);

// Records the actions under the point: entry i (child i) holds the class id at child 1, the action's
// own fields under child 2 and, when it has nested actions, their list under child 3.
void SaveActionList(const TOMDataActionList& list, THDSPoint& point, const TTransactionActionList& classes);
// Reads a list written by SaveActionList; an unknown class id or a class that cannot be made raises.
std::unique_ptr<TOMDataActionList> LoadActionList(THDSPoint& point, const TTransactionActionList& classes);

constexpr bool HasAllBits(uint32_t flags, uint32_t mask) { return (flags & mask) == mask; }
constexpr bool HasAnyBit(uint32_t flags, uint32_t mask) { return (flags & mask) != 0; }
constexpr void SetBits(uint32_t& flags, uint32_t mask) { flags |= mask; }

}  // namespace kx
