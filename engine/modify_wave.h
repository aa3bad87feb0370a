#pragma once
// The modification wave: every change of a stored value runs as one modification of one slot (object,
// attribute, element). BeginSlotModify makes the element and raises the session's wave depth (the loop
// trap), the functional's reverse execution fills the element's modifier, and EndSlotModify finishes it:
//   1. the new value is given the attribute's exactness;
//   2. change test: against the primary modifier's new value when the slot already had a modification under
//      way (the element's primary), else the modifier's own test; a change sets done;
//   3. on a change, or for a dynamic attribute, the propagation: the domain check of a class-typed single
//      value ("код 1" the type does not descend from the declared one, "код 2" not in VTL_LEGAL, "код 3" in
//      VTL_TABOO; ETransactValueDomain), the before-modify events of the type (the element is the session's
//      CurrentWavePoint), the limit check ("Нарушение ограничения значения: " + reason; only logged in
//      replay), the socket walk, values inherited from a newly referenced owner, the reverse sockets;
//   4. the store: unless unchanged under a primary (the primary stores) and unless dynamic;
//   5. a changed "Удален" queues the object's state change (TActionNewObjState), a queued opposite one
//      cancelling it and a queued equal one raising "AddObjectStateChangeAction";
//   6. a changed option-5 value is pushed to the objects below this one in the type's hierarchy.
// A write through an outgoing functional (ReverseOutFunc): once the functional filled the modifier, and
// before EndSlotModify, the attribute's computing functional hears of a changed value (ReverseNotify, on
// a point of the slot) when its declaration sets ReverseAfterOutput; it may refuse the write by raising
// (nothing is stored) or change the new value.
// On an error the element is freed without storing, the error passes on, and an error that is not a data
// error first logs the element ("Except_OnModifyEnd" ...). The log indent (two blanks while a wave with
// LogDataModify or LogListDataModify runs) is taken back also after an error.
//
// Parking. The socket walk parks the element's modifier in its slot (Park) so that dependants read the
// new value; the slot's fill state becomes 3. Parking keeps the slot's content (value and state bits), and
// an element that ends without applying puts it back, so a failed wave leaves the slot as it was for any
// later read in the same block.
//
// The socket walk and the reverse sockets belong to the propagation unit, which installs them here
// (SetWaveSocketWalk, SetWaveReverseSockets); without them the wave has nothing to walk.
//
// Everything runs on the thread of the session; waves nest by recursion.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/data_engine.h"
#include "engine/wave_point.h"
#include "foundation/text.h"
#include "platform/scoped_seam.h"

namespace kx {

class TModifier;
class TSessionContext;

inline constexpr std::string_view kStateOverModifier =
    "попытка создать модификатор смены состояния значения над модификатором, что не поддерживается"_cp;
inline constexpr std::string_view kParkSecondModifier = "попытка записи второго модификатора... "_cp;
inline constexpr std::string_view kParkSameModifierTwice = "попытка повторной записи того же модификатора"_cp;
inline constexpr std::string_view kLimitViolationPrefix = "Нарушение ограничения значения: "_cp;
inline constexpr std::string_view kDomainCode1 = "код 1"_cp;
inline constexpr std::string_view kDomainCode2 = "код 2"_cp;
inline constexpr std::string_view kDomainCode3 = "код 3"_cp;
inline constexpr std::string_view kStateChangeTwice = "AddObjectStateChangeAction";
inline constexpr std::string_view kModifyBeginFmt = "b.%s%s: %s.(%s)%s: "_cp;
inline constexpr std::string_view kModifyEndFmt = ".%s%s: %s.(%s)%s: "_cp;
inline constexpr std::string_view kPrimaryModifierFmt = "%s Предыдущий модификатор: %s "_cp;
inline constexpr std::string_view kRecalcByFlag = "Внимание! Пересчет ссылки по флагу [drNeed]"_cp;
inline constexpr std::string_view kExceptOnModifyEnd =
    "Except_OnModifyEnd...............................................";
inline constexpr std::string_view kExceptAddrFmt = "addr=%s type=%s";
inline constexpr std::string_view kExceptAttrFmt = "attr=%s Elem=%d";
inline constexpr std::string_view kExceptListMark = " / список"_cp;
inline constexpr std::string_view kExceptRefMark = " / ссылка"_cp;
inline constexpr std::string_view kExceptPrimary = "Первичный модификатор"_cp;
inline constexpr std::string_view kExceptCurrent = "Текущий модификатор"_cp;
inline constexpr std::string_view kStateModifierFmt = "состояние значения [%s]: %s <- %s"_cp;
inline constexpr std::string_view kUnknownModifier = "! Модификатор неизвестного типа"_cp;
inline constexpr std::string_view kModifierTextFailed = "Ошибка при получении информации о модификаторе: "_cp;

// ---- elements ----

class TModifyCustom : public TWavePnt {
  KX_CLASS(TModifyCustom, TWavePnt)

 public:
  TModifyCustom(TDataEngine& engine, TStructValEx& object, TAttr& attr, int32_t element);
  // Puts the slot back when the modifier is still parked in it (the element ended without applying).
  ~TModifyCustom() override;

  // The modifier, made on first use.
  TModifier& GetModifier();
  TModifier* PeekModifier() const { return modifier_.get(); }
  TModifier* GetPrimary() const { return primary_; }
  TStructValEx& Object() const { return *object_; }
  TAttr& Attr() const { return *attr_; }
  TDataEngine& Engine() const { return *engine_; }

  // Parks the modifier in the slot (the first call only; never for a dynamic attribute), keeping the slot's
  // content. A record over a primary modifier raises ETransactError "попытка записи второго модификатора... ";
  // a slot that already holds this very modifier raises "попытка повторной записи того же модификатора".
  void Park();
  bool IsParked() const { return parked_; }
  // Stores the result into the slot (the parked content is then dropped).
  void Apply();

  TSessionContext* Context = nullptr;

 protected:
  virtual std::unique_ptr<TModifier> CreateModifier(TModifier*& primary) = 0;
  virtual void ApplyResult() = 0;

 private:
  void RestoreParked();

  TDataEngine* engine_;
  TStructValEx* object_;
  TAttr* attr_;
  std::unique_ptr<TModifier> modifier_;
  TModifier* primary_ = nullptr;
  bool parked_ = false;
  // The slot as it was when parked.
  std::unique_ptr<TCustomVal> savedValue_;
  uint8_t savedFill_ = 0;
  bool savedHidden_ = false, savedMark_ = false, savedRecalc_ = false;
};

// A value modification.
class TModify : public TModifyCustom {
  KX_CLASS(TModify, TModifyCustom)

 public:
  TModify(TDataEngine& engine, TStructValEx& object, TAttr& attr, int32_t element, bool readThrough)
      : TModifyCustom(engine, object, attr, element), ReadThrough(readThrough) {}
  bool ReadThrough;

 protected:
  std::unique_ptr<TModifier> CreateModifier(TModifier*& primary) override;
  void ApplyResult() override;
};

// A change of the slot's data state (hidden or not).
class TStateModify : public TModifyCustom {
  KX_CLASS(TStateModify, TModifyCustom)

 public:
  TStateModify(TDataEngine& engine, TStructValEx& object, TAttr& attr, int32_t element)
      : TModifyCustom(engine, object, attr, element) {}
  uint8_t TargetState = 0;  // 0 normal, 1 hidden

 protected:
  std::unique_ptr<TModifier> CreateModifier(TModifier*& primary) override;
  void ApplyResult() override;
};

// ---- the domain of a reference attribute ----

// Whether the attribute's allowed and forbidden type lists admit the value's object (a structure view by
// its type, an address by the type of the object it names): "" when admitted, else "код 1", "код 2" or
// "код 3". Not a class-typed attribute, none, an empty value or an address without object pass.
std::string_view DomainRefusal(const TAttr& attr, const TCustomVal* value);
std::string_view AtomDomainRefusal(const TAttr& attr, const TAtomValue* atom);
// True when admitted; with quiet false a refusal raises ETransactValueDomain naming the attribute.
bool IsValueInDomain(TAttr& attr, const TCustomVal* value, bool quiet);
bool IsAtomInDomain(TAttr& attr, const TAtomValue* atom, bool quiet);

// ---- the propagation unit's part ----

// Walks the element's sockets in the wave's phases (skipping the source).
using TWaveSocketWalk = void (*)(TDataEngine& engine, TModifyCustom& element, const TWaveSkipSource* skip);
TWaveSocketWalk SetWaveSocketWalk(TWaveSocketWalk walk);
using TScopedWaveSocketWalk = platform::TScopedSeam<TWaveSocketWalk, &SetWaveSocketWalk>;
// Writes the change back through the attribute's reverse sockets; answers whether a target changed.
using TWaveReverseSockets = bool (*)(TDataEngine& engine, TModifyCustom& element);
TWaveReverseSockets SetWaveReverseSockets(TWaveReverseSockets reverse);

// The text of a modifier for the log lines ("nil" for none).
std::string WaveModifierText(const TModifier* modifier);

}  // namespace kx
