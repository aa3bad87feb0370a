#pragma once
// The outgoing-function families: atom (kind mask 172), list (156) and array-atom (104) bases over
// TOutgoingFunc (objmodel/func_manager.h), the result makers members use, and the list write-back of
// the list family.
//
// List write back. Insert or replace one element: the list modifier is marked lmkInsert and keeps
// copies of value and key, the list inserts the pair (a unique-key violation comes back with the target
// attribute and the object's address added), then the engine is told that the element changed
// (SetOutListChanged). Delete the current element: marked lmkDelete, copies of the current value and key
// kept, the element deleted, the engine told. Without a listener installed both raise before the list
// changes. Everything runs on the thread of the session.
//
// The unit's log channel is "omOutgoingFuncs".
#include <cstdint>
#include <memory>
#include <string_view>

#include "objmodel/func_manager.h"
#include "objmodel/out_func_records.h"
#include "platform/scoped_seam.h"
#include "values/atoms.h"

namespace kx {

inline constexpr std::string_view kOutgoingFuncsLogChannel = "omOutgoingFuncs";
inline constexpr std::string_view kOutListChangedMissing = "Волна изменения элемента списка не установлена"_cp;
inline constexpr std::string_view kOutNoListModifier = "Запись в список без модификатора списка"_cp;
inline constexpr uint8_t kOutAtomKindMask = 172;
inline constexpr uint8_t kOutListKindMask = 156;
inline constexpr uint8_t kOutArrayAtomKindMask = 104;

void InitOutgoingFuncsUnit();
void DoneOutgoingFuncsUnit();
void WriteOutgoingFuncsLog(std::string_view text);

class TAtomOutgoingFunc : public TOutgoingFunc {
  KX_CLASS(TAtomOutgoingFunc, TOutgoingFunc)
 public:
  // KindMask 172.
  void FillDecl(TFuncDecl& decl) const override;
};

class TListOutgoingFunc : public TOutgoingFunc {
  KX_CLASS(TListOutgoingFunc, TOutgoingFunc)
 public:
  // KindMask 156.
  void FillDecl(TFuncDecl& decl) const override;
  // 152 on an atomic attribute, 148 on an interval one; another complexity raises CASE OUT OF RANGE
  // "Attr.Complex".
  uint8_t ResultKindsFor(const TFuncPnt& point) const override;
  // lmkInsert: a TListInsertIID, lmkDelete: a TListDeleteIID, each with the modifier's list, element
  // value and key; another kind raises CASE OUT OF RANGE "Rec.ListModifier.Kind".
  std::unique_ptr<TInImpulseData> TranslateListImpulse(TOutListRequest& request) override;

  // The list write back (see above); the modifier is the exec's, a list modifier.
  static void ListInsert(TOutReverseExec& exec, const TAtomValue* value, const TAtomValue* key);
  static void ListDeleteCurrent(TOutReverseExec& exec);
};

class TArrayAtomOutgoingFunc : public TOutgoingFunc {
  KX_CLASS(TArrayAtomOutgoingFunc, TOutgoingFunc)
 public:
  // KindMask 104.
  void FillDecl(TFuncDecl& decl) const override;
  bool IsArrayElementFunc() const override { return true; }
};

// ---- results ----

// A result that refers to the views (none owned; either may be none).
std::unique_ptr<TOutResult> RefResult(TCustomVal* value, TCustomVal* key = nullptr);
// A result owning the value view.
std::unique_ptr<TOutResult> OwnedResult(std::unique_ptr<TCustomVal> value);
// NewResultValue at the point holding the value (an atomic view; another view raises EInvalidCast).
std::unique_ptr<TCustomVal> NewResultInt(const TOutgoingFunc& func, const TFuncPnt& point, int64_t value);
std::unique_ptr<TCustomVal> NewResultFloat(const TOutgoingFunc& func, const TFuncPnt& point, long double value);
std::unique_ptr<TCustomVal> NewResultText(const TOutgoingFunc& func, const TFuncPnt& point, std::string_view value);
std::unique_ptr<TCustomVal> NewResultLogic(const TOutgoingFunc& func, const TFuncPnt& point, bool value);
// An event (date and time as days).
std::unique_ptr<TCustomVal> NewResultEvent(const TOutgoingFunc& func, const TFuncPnt& point, double days);
// The logic value a view holds; false for none, an empty view or an atom that is no logic value.
bool ViewLogic(const TCustomVal* view);

// ---- propagation through a socket ----

// The impulse data a change sends through the functional's socket in the modifier's phase: wpSet with a
// list request (an element-level list wave) TranslateListImpulse; otherwise wpSet computes the new
// value and, unless skipOld or there is no old request, the old one, and sends a TDirectIID (old value,
// new key, new value), or nothing when neither gives a result; wpUnset, wpResetNil, wpUnsetNil and
// wpReset compute once and send a TURDataIID (phase, value, key; owned). Another phase raises CASE OUT
// OF RANGE "APhase". The caller asks PassesPhase first.
std::unique_ptr<TInImpulseData> OutPhaseImpulse(TOutgoingFunc& func, uint8_t phase, TOutComputeRec& newRequest,
                                                TOutComputeRec* oldRequest, bool skipOld,
                                                TOutListRequest* listRequest = nullptr);

// ---- the engine's side of a list write back ----

// Told after a list write back changed the list (the modifier names the element and kind).
using TOutListChanged = void (*)(TOutReverseExec& exec, TListModifier& modifier);
TOutListChanged SetOutListChanged(TOutListChanged listener);
using TScopedOutListChanged = platform::TScopedSeam<TOutListChanged, &SetOutListChanged>;

}  // namespace kx
