#pragma once
// The data engine as the sessions and the transaction engine see it.
//
// TDataEngine is the class the sessions hand every action to (RunAction) and that keeps the metadata
// the engine works with. This file holds only what sessions and the transaction engine call; the
// modification wave, the object views and everything else of the data engine are added by its own
// unit, which overrides the hooks below:
//   - RunAction: the base runs the action on the current block's action stack (follow-ups in queue
//     order); the data engine adds the period lock, recording of nested actions and the wave.
//   - ExchangeObjectStamp: writes the stamp into the object header through the engine's object view
//     (engine/struct_val.h).
//   - RecalcRootLateFills, TrashPurgeDue, PurgeTrashPass: the metadata check's recalculation of the
//     root object and the trash purge; the base finds nothing to do.
// One data engine serves every session thread; the hooks run on the thread of the session.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/text.h"
#include "objmodel/data_actions.h"
#include "objmodel/meta_obj.h"

namespace kx {

class TDeclaration;
class TStructVal;

// Record mode bits of RunAction: nested actions are recorded into the action itself, and the caller
// records the action.
inline constexpr uint8_t kRecordIntoAction = 1;
inline constexpr uint8_t kRecordByCaller = 2;

inline constexpr std::string_view kStampNeedsStoredObject = "Штамп изменения: нет заголовка объекта"_cp;

class TDataEngine : public TObject {
  KX_CLASS(TDataEngine, TObject)

 public:
  TDataEngine();
  ~TDataEngine() override;

  // Runs the action in the calling thread's session (its current block's action stack).
  virtual void RunAction(TOMDataAction& action, uint8_t recordMode);
  // Writes the stamp into the object's header user data (offset 16 the action id, 20 the time in days
  // as a float64, 12 the user; doc/hds_point.md) and returns the action id that stood at offset 16
  // before. The object must be an engine object view (TStructValEx) on a stored object; another view,
  // or one without a whole header, raises and nothing is written.
  virtual int32_t ExchangeObjectStamp(TStructVal& object, int32_t actionId, double time, int32_t user);
  // After a metadata change: true when the root object has late-fill attributes left empty (the
  // metadata check then recalculates them in a modify session through RecalcRootLateFills).
  virtual bool RootNeedsLateFill() { return false; }
  virtual void RecalcRootLateFills() {}
  // Whether the trash wants a purge now, and one purge pass (the number of objects purged).
  virtual bool TrashPurgeDue() { return false; }
  virtual int32_t PurgeTrashPass() { return 0; }

  // ---- metadata ----
  TDeclaration* GetDeclaration() const;
  // Makes the metadata reference when missing, points it at the object and sets its ownership.
  void SetMeta(TMetaObj* metaObject, bool owned);
  TMetaObjectRef* MetaRef() const { return metaRef_.get(); }

 private:
  std::unique_ptr<TMetaObjectRef> metaRef_;
};

}  // namespace kx
