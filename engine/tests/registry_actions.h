#pragma once
// What the engine tests' two sets of transaction actions share (engine/tests/test_actions.h for the
// session tests, engine/tests/view_actions.h for the view tests and the crash writer): the registry's 23
// action names, so that a record's class ids are the real ones, and a base whose fields are one cell at
// child 1 of the action's point.
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>

#include "engine/transaction.h"
#include "foundation/class_registry.h"
#include "foundation/errors.h"
#include "platform/byte_order.h"
#include "values/path_atoms.h"

// X(name) for each of the registry's 23 action names; a set of actions defines a class of each name in
// its own namespace (most of them empty actions that only hold their place).
#define KX_REGISTRY_ACTION_NAMES(X)                                                                        \
  X(TActionDObjSetCurrent) X(TActionDObjDelete) X(TActionDObjRestore) X(TActionDObjDestroy)                 \
  X(TActionSetAtomValue) X(TActionListInsert) X(TActionListDelete) X(TActionRecalc) X(TActionPeriodClosing) \
  X(TActionCreateNewObject) X(TActionNewMeta) X(TActionNewScenario) X(TActionFillEmpty) X(TActionClear)     \
  X(TActionBlinkValue) X(TActionRecalc2) X(TActionRecalcPath) X(TActionMetaOnNewMetaAfter)                  \
  X(TActionSetAtomValue2) X(TActionScenarioClear) X(TActionObjReLateFill) X(TDisappearObj) X(TActionClearPath)
#define KX_REGISTRY_ACTION_CLASS(Name) &Name::StaticClass(),
// The class list of a set's 23 actions, written where the set's classes are in scope.
#define KX_REGISTRY_ACTION_CLASSES() ::kx::testing::NewActionClassList({KX_REGISTRY_ACTION_NAMES(KX_REGISTRY_ACTION_CLASS)})

namespace kx::testing {

// A class list of transaction actions (kept in name order, as any class list keeps them); never freed,
// as the registry refers to it for the whole program.
inline const TClassList* NewActionClassList(std::initializer_list<const TClassInfo*> classes) {
  auto* list = new TClassList(&TOMDataAction::StaticClass());
  list->RegisterClasses(classes);
  return list;
}

// Appends test action classes that sessions journal to the registry, after the 23 real ones (ids 24 on),
// each only once: the journal refuses a class it does not know. Call it after every registration of the
// real list, before the sessions run (the registry is not locked).
inline void RegisterTestActionClasses(std::initializer_list<const TClassInfo*> classes) {
  for (const TClassInfo* cls : classes)
    if (ActionClasses().IndexOfActionClass(*cls) == 0) ActionClasses().RegisterActionClass(*cls);
}

// An action whose fields are one cell at child 1 of its point: the bytes Fields gives, handed to
// SetFields when the action is read back (empty when the cell is missing). The first field is its object.
class TCellFieldsAction : public TCustomTransactionAction {
  KX_CLASS(TCellFieldsAction, TCustomTransactionAction)

 public:
  void Execute() override {}
  void GetCaption(std::string& text) override { text = ClassName(); }
  void GetKindName(std::string& text) override { text = ClassName(); }
  void SaveToPoint(THDSPoint& point) override {
    const std::string fields = Fields();
    point.WriteDataKind(fields.data(), static_cast<uint32_t>(fields.size()), kFlagPresent, 1);
  }
  void LoadFromPoint(THDSPoint& point) override {
    uint32_t size = 0;
    const uint8_t* data = point.GetData(size, 1);
    SetFields(data ? std::string(reinterpret_cast<const char*>(data), size) : std::string());
  }
  std::unique_ptr<TAtomDataAddr> GetObjectAddr() override {
    return Object ? TAtomDataAddr::CreateForObject(Object) : nullptr;
  }

  uint32_t Object = 0;

 protected:
  virtual std::string Fields() const {
    std::string f(4, '\0');
    EncodeFixed32(f.data(), Object);
    return f;
  }
  virtual void SetFields(const std::string& f) {
    if (f.size() < 4) RaiseKxError("action fields damaged");
    Object = DecodeFixed32(f.data());
  }
};

}  // namespace kx::testing
