#pragma once
// Propagation of a finished modification through the sockets of its attribute, and the runs of the
// dependants' incoming functionals that the impulses cause.
//
// RunSockets walks the attribute's outgoing sockets in socket order in five phases:
//   wpUnset    (option 3)  parameter sockets get the old value, transport sockets carry the old side;
//   wpResetNil (option 4)  primary attribute only: parameter sockets get an empty value;
//   wpSet      (option 2)  main sockets: direct delivery of the old and the new value;
//   wpUnsetNil (option 3)  primary attribute only: parameter sockets get an empty value;
//   wpReset    (option 4)  parameter sockets get the new value, transport sockets carry the new side.
// A list modifier takes part in the two unset phases only when it deletes, and in the reset phases only
// when it does not. Before a socket is served its position is recorded in the modifier (so that reads of
// the slot through a socket see the old or the new value by the read table of GetSocketValue) and the
// modifier is parked in the slot. A main socket whose outgoing functional iterates in memory runs one
// iteration per value (old and new in wpSet, the current one otherwise) along the dependants its set
// walk finds, and each dependant gets the iteration's result at its own step.
//
// What the object model does not store on a socket, the engine derives here (one place):
//   - target attribute: the attribute at the end of the socket's set chain; its element count is the
//     target element count;
//   - element-wise: the target attribute is an array; wave kind 2 when not element-wise, else 1 with
//     option 0 (the modification's own element), else 0 (every element 1..count);
//   - element-level: an outgoing socket with option 0 on a list attribute (it serves list elements);
//   - off: the socket's record in its attribute carries flags;
//   - needs an owner: the socket's attribute takes its value from the owner (attribute option 5);
//   - full recalculation: the dependant's Calc functional says the socket loses exactness
//     (LosesExactness for the exactness of the attribute the socket reads);
//   - transport of the new value (a parameter socket continuing the wave): the reset phases carry the
//     value as new value, the unset phases as old value.
// The primary attribute of a type is its PrimaryAttr, or an attribute that metadata construction marked
// for the type-socket rules (TypeSocketMark).
//
// ApplyImpulse hands one impulse to the dependant's functional (limit check, Init when the slot needs
// filling, Calc in its own modification); RunInFunc runs an incoming functional fully; ElementWave is the
// wave of one list element that a list functional inserted or deleted; RunReverseSockets writes a change
// back through the attribute's reverse sockets. InstallSocketWave puts them in place for the modification
// wave and the list functionals; the engine library's start-up calls it.
//
// The modification wave lowers its depth before it propagates; the installed walk and reverse count one
// level more while they run, so that a chain of dependants (and a runaway loop through sockets) meets the
// loop trap at depth 201 instead of exhausting the stack.
//
// Everything runs on the thread of the session; waves nest by recursion.
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/data_engine.h"
#include "engine/exec_records.h"
#include "engine/modify_wave.h"
#include "engine/socket_queries.h"  // kSocketOptReverse
#include "foundation/text.h"
#include "platform/scoped_seam.h"

namespace kx {

class TCalcIncomingFunc;
class TIncomingFunc;
class TInExec;

inline constexpr std::string_view kSocketKindUnset = "Socket.Kind {11859E3F-8BFE-49CC-8D20-2139D224E3AF}";
inline constexpr std::string_view kSocketKindSet = "Socket.Kind";
inline constexpr std::string_view kTransportSocketKind = "ASocket.Kind";
inline constexpr std::string_view kEmitKindCase = "AEmitKind";
inline constexpr std::string_view kWaveKindCase = "WaveKind";
inline constexpr std::string_view kTransportPhaseCase = "APhase";
inline constexpr std::string_view kListModifierKindCase = "Rec.ListModifier.Kind";
inline constexpr std::string_view kSlowInFuncFmt =
    ". %s Функционал исполнялся %d ms. Obj: %s;   Type: %s;  Attr: %s  Func:%s"_cp;
inline constexpr std::string_view kReverseBadBranch = "недопустимая ветка"_cp;
inline constexpr std::string_view kReverseWaveKindCase = "ChooseWaveKind(ReverseSocket)";
inline constexpr std::string_view kReverseSourceUnfinished =
    "реверс не смог отработать, так как реверсный источник находится в деотработанном состоянии"_cp;
inline constexpr std::string_view kInFuncApplicableMissing =
    "Проверка применимости входящего функционала не установлена"_cp;

// Socket option bits of the wave.
inline constexpr int kSocketOptEmitSet = 2;
inline constexpr int kSocketOptEmitUnset = 3;
inline constexpr int kSocketOptEmitReset = 4;
inline constexpr int kSocketOptIgnoreWhileModified = 7;

// ---- what the engine derives of a socket ----

TAttr* SocketTargetAttr(const TSocket& socket);
int32_t SocketTargetCount(const TSocket& socket);
bool SocketIsElementWise(const TSocket& socket);
bool SocketIsElementLevel(const TAttr& attr, const TSocket& socket);
// 0 every element, 1 the modification's element, 2 none.
uint8_t SocketWaveKind(const TSocket& socket);
// The elements a delivery of that wave kind serves; another kind raises CASE OUT OF RANGE "WaveKind".
std::vector<int32_t> WaveKindElements(uint8_t waveKind, int32_t ownElement, int32_t targetCount);
// Whether the socket takes part in emission kind 0 (unset phases), 2 (wpSet) or 4 (reset phases);
// another kind raises CASE OUT OF RANGE "AEmitKind".
bool SocketEmitsKind(const TSocket& socket, uint8_t emitKind);
// The emission kind of a phase (0, 2 or 4); a phase outside 0..4 raises "APhase".
uint8_t PhaseEmitKind(uint8_t phase);
// The type's primary attribute (see above).
bool IsPrimaryAttr(const TStructValEx& object, const TAttr& attr);
// The emission test of the socket for the modification in the modifier's phase.
bool SocketServes(TModifyCustom& rec, const TSocket& socket, uint8_t phase, bool elementLevel);

// ---- the propagation ----

void RunSockets(TDataEngine& engine, TModifyCustom& rec, bool elementLevel, const TWaveSkipSource* skip);
void ApplyImpulse(TDataEngine& engine, TStructValEx& object, TAttr& attr, TFullIncomingImpulse& impulse,
                  int32_t element);
// Runs the incoming functional of that kind (1 Init, 2 Calc) fully on the slot; with check only when it is
// applicable. An impulse whose socket feeds another kind is ignored.
void RunInFunc(TDataEngine& engine, TStructValEx& object, TAttr& attr, bool check, TFullIncomingImpulse* impulse,
               uint8_t kind, TCalcIncomingFunc& func, int32_t element);
// The wave of the list element the record's list modifier names: the element marked handled, the
// attribute's limit checked for it, and the attribute's element-level sockets run in element-level mode.
// ElementWave is the form the list functionals call; ListElementWave also serves a list written back
// through an outgoing functional.
void ElementWave(TDataEngine& engine, TInExec& rec);
void ListElementWave(TDataEngine& engine, TModifyCustom& rec);
// Writes the modification back through the attribute's reverse sockets; answers whether a target changed.
bool RunReverseSockets(TDataEngine& engine, TModifyCustom& rec);

// Installs RunSockets, RunReverseSockets and ElementWave in the modification wave and for the list
// functionals, and the engine's InFuncApplicable (engine/socket_queries.h) as the applicability test;
// UninstallSocketWave takes them out.
void InstallSocketWave();
void UninstallSocketWave();

// Whether the attribute's incoming functional of that kind applies now (object may be none): a seam, so
// that tests can decide it; InstallSocketWave puts the engine's own in place. Without one, a check raises
// kInFuncApplicableMissing.
using TInFuncApplicableFn = bool (*)(TDataEngine& engine, TStructValEx* object, TAttr& attr, uint8_t kind,
                                     int32_t element);
TInFuncApplicableFn SetInFuncApplicable(TInFuncApplicableFn fn);
using TScopedInFuncApplicable = platform::TScopedSeam<TInFuncApplicableFn, &SetInFuncApplicable>;
bool CallInFuncApplicable(TDataEngine& engine, TStructValEx* object, TAttr& attr, uint8_t kind, int32_t element);

// Counts the impulses ApplyImpulse received on this thread (for measurements).
uint64_t& ImpulseCounter();

}  // namespace kx
