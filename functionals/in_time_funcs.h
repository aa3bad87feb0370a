#pragma once
// Incoming functionals of dates, times and events (incoming numbers 29 to 37, 53 and 54):
//   shift     the value of parameter 1 moved by years, months, days, hours, minutes and seconds;
//             works on dates, times, events, numbers and ranges of them; reversible into every
//             parameter. A number moves by the unit's weight: seconds 1, minutes 10, hours 100, days
//             1000, months 10000, years 100000.
//   assembly  a date, time or event put together from an event, a date, a time and the single parts;
//             reversible into every part. The date assembly has its own four parameters.
//   span      the distance between two values in the time unit that the result's type names
//             ("Века" .. "Секунды"); reversible into either end.
// None keeps parameter values or state. Every impulse runs the full calculation. A move before
// 01.01.0001 raises ETimeLimitError; in the shift's full calculation it becomes a transaction error
// naming the attribute and the object.
//
// The log channel "omIncomingTimeFunctionals" lives from InitIncomingTimeFuncsUnit to
// DoneIncomingTimeFuncsUnit, which the functionals' start-up unit calls.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "engine/incoming_funcs.h"
#include "functionals/in_func_shapes.h"
#include "foundation/text.h"
#include "objmodel/types.h"

namespace kx {

inline constexpr std::string_view kIncomingTimeFuncsLogChannel = "omIncomingTimeFunctionals";
inline constexpr std::string_view kShiftFailedPrefix = "Функционал не смог вычислить новое значение: "_cp;
inline constexpr std::string_view kShiftClassRefused = "AtomValue_Shift";

// The six unit arguments of a shift, years to seconds; none for an argument not given.
using TShiftUnits = std::array<std::optional<long double>, 6>;

// Moves the atom in place by the units (negated when backwards). Absent, empty and zero numbers are
// left alone; a range moves both ends; a date keeps only its date part after each unit; a time takes
// only hours, minutes and seconds. Another atom class raises "AtomValue_Shift".
void AtomValue_Shift(TAtomValue* value, const TShiftUnits& units, bool backwards);
// The distance from `from` to `to` in unit k (1 years .. 6 seconds); 0 when either is missing, empty
// or a zero number; ranges compare their low ends. Mixed or other classes raise "AtomValue_Shift".
long double AtomValueShiftDiff(const TAtomValue* from, const TAtomValue* to, int unit);

// The base of the shift family (53).
class TInFunc_EventShiftCustom : public TRecomputingAtomInFunc {
  KX_CLASS(TInFunc_EventShiftCustom, TRecomputingAtomInFunc)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  bool IsApplicableTo(const TFuncPnt& point) const override;
  TType* GetParamType(int32_t n, const TFuncPnt& point) const override;
  uint8_t GetParamKindMask(int32_t n, const TFuncPnt& point) const override;
  bool IsParamHidden(const TFuncPnt& point, int32_t n) const override;
  void Calc_Again(TInExec& rec) override;
  std::unique_ptr<TCustomVal> ReverseParam(TReverseParamRec& rec) override;
};

// 29, 32, 35: the same shift, kept for old metadata and hidden from the designer's choice.
class TInFunc_DataShift : public TInFunc_EventShiftCustom {
  KX_CLASS(TInFunc_DataShift, TInFunc_EventShiftCustom)
 public:
  bool IsHiddenFromChoice() const override { return true; }
  void FillDecl(TFuncDecl& decl) const override;
};
class TInFunc_TimeShift : public TInFunc_EventShiftCustom {
  KX_CLASS(TInFunc_TimeShift, TInFunc_EventShiftCustom)
 public:
  bool IsHiddenFromChoice() const override { return true; }
  void FillDecl(TFuncDecl& decl) const override;
};
class TInFunc_EventShift : public TInFunc_EventShiftCustom {
  KX_CLASS(TInFunc_EventShift, TInFunc_EventShiftCustom)
 public:
  bool IsHiddenFromChoice() const override { return true; }
  void FillDecl(TFuncDecl& decl) const override;
};

// The base of the assembly family (54): event, date, time, year, month, day, hour, minute, second.
class TInFunc_EventAssemblyCustom : public TRecalcAtomInFunc {
  KX_CLASS(TInFunc_EventAssemblyCustom, TRecalcAtomInFunc)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  bool IsApplicableTo(const TFuncPnt& point) const override;
  TType* GetParamType(int32_t n, const TFuncPnt& point) const override;
  bool IsParamHidden(const TFuncPnt& point, int32_t n) const override;
  void Calc_Again(TInExec& rec) override;
  std::unique_ptr<TCustomVal> ReverseParam(TReverseParamRec& rec) override;
};

// 30: a date from a date, year, month and day (hidden from the designer's choice).
class TInFunc_DataAssembly : public TInFunc_EventAssemblyCustom {
  KX_CLASS(TInFunc_DataAssembly, TInFunc_EventAssemblyCustom)
 public:
  bool IsHiddenFromChoice() const override { return true; }
  void FillDecl(TFuncDecl& decl) const override;
  TType* GetParamType(int32_t n, const TFuncPnt& point) const override;
  bool IsParamHidden(const TFuncPnt&, int32_t) const override { return false; }
  void Calc_Again(TInExec& rec) override;
  std::unique_ptr<TCustomVal> ReverseParam(TReverseParamRec& rec) override;
};

// 33, 36 (hidden from the designer's choice).
class TInFunc_TimeAssembly : public TInFunc_EventAssemblyCustom {
  KX_CLASS(TInFunc_TimeAssembly, TInFunc_EventAssemblyCustom)
 public:
  bool IsHiddenFromChoice() const override { return true; }
};
class TInFunc_EventAssembly : public TInFunc_EventAssemblyCustom {
  KX_CLASS(TInFunc_EventAssembly, TInFunc_EventAssemblyCustom)
 public:
  bool IsHiddenFromChoice() const override { return true; }
};

// The base of the span family (not registered): parameters "Первое значение" and "Второе значение".
class TInFunc_ValsRangeLenCustom : public TRecomputingAtomInFunc {
  KX_CLASS(TInFunc_ValsRangeLenCustom, TRecomputingAtomInFunc)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  TType* GetParamType(int32_t n, const TFuncPnt& point) const override;
  void Calc_Again(TInExec& rec) override;
  std::unique_ptr<TCustomVal> ReverseParam(TReverseParamRec& rec) override;

 protected:
  // The standard type (IDT) of both ends.
  virtual int32_t EndTypeIdt() const { return 2; }
};

// 31, 34, 37.
class TInFunc_DataRange : public TInFunc_ValsRangeLenCustom {
  KX_CLASS(TInFunc_DataRange, TInFunc_ValsRangeLenCustom)
 public:
  void FillDecl(TFuncDecl& decl) const override;

 protected:
  int32_t EndTypeIdt() const override { return 11; }
};
class TInFunc_TimeRange : public TInFunc_ValsRangeLenCustom {
  KX_CLASS(TInFunc_TimeRange, TInFunc_ValsRangeLenCustom)
 public:
  void FillDecl(TFuncDecl& decl) const override;

 protected:
  int32_t EndTypeIdt() const override { return 12; }
};
class TInFunc_EventRange : public TInFunc_ValsRangeLenCustom {
  KX_CLASS(TInFunc_EventRange, TInFunc_ValsRangeLenCustom)
 public:
  void FillDecl(TFuncDecl& decl) const override;

 protected:
  int32_t EndTypeIdt() const override { return 13; }
};

inline constexpr std::string_view kDateLoopNeedsList =
    "TInFunc_DateLoop.Calc_Again: необходим списковый атрибут, функционал не отрабатывает"_cp;
inline constexpr std::string_view kDateLoopNeedsClassList = "TInFunc_DateLoop.Calc_Again: ожидался список класса"_cp;
inline constexpr std::string_view kDateLoopWrongLoopAttr =
    "TInFunc_DateLoop.Calc_Again: атрибут цикла несоответствующего типа"_cp;
inline constexpr std::string_view kDateLoopZeroStep =
    "TInFunc_DateLoop.Calc_Again: шаг цикла = 0, поэтому функционал не отрабатывает"_cp;

// 40: the date loop (hidden from the designer's choice). On a date attribute of an owner object it
// rebuilds a list of detail objects, one per loop date from the first date up to, not including, the
// last, moved by the six steps: the objects the list holds are deleted, then each new object is
// created, linked to the owner through the list's partner attribute and given its loop date. Every
// change runs as a recorded transaction action, so a replayed journal repeats it while the loop itself
// does nothing. Configuration problems are only logged and change nothing; a step that does not move
// the first date is caught before anything is deleted.
class TInFunc_DateLoop : public TRecalcAtomInFunc {
  KX_CLASS(TInFunc_DateLoop, TRecalcAtomInFunc)
 public:
  bool IsHiddenFromChoice() const override { return true; }
  void FillDecl(TFuncDecl& decl) const override;
  TType* GetParamType(int32_t n, const TFuncPnt& point) const override;
  void Calc_Again(TInExec& rec) override;
};

// The discrete limits (55 to 60): the lower or upper limit of the calendar unit, one coarser than the
// attribute's exactness, that holds the parameter's date, time or event (the month of a day-exact date,
// the minute of a second-exact time). A century-exact attribute takes the value unchanged. An empty
// parameter leaves a date unchanged and clears a time or an event.
class TInFunc_DiscreteLimitCustom : public TRecalcAtomInFunc {
  KX_CLASS(TInFunc_DiscreteLimitCustom, TRecalcAtomInFunc)
 public:
  void Calc_Again(TInExec& rec) override;
  TType* GetParamType(int32_t n, const TFuncPnt& point) const override;
  // False: the lower limit; true: the upper one.
  virtual bool Upper() const { return false; }

 protected:
  // Fills the base declaration with the class's parameter.
  void FillLimitDecl(TFuncDecl& decl, int32_t valueType, std::string_view paramName) const;
  // The standard type (IDT) of the value: date, time or event.
  virtual int32_t LimitIdt() const = 0;
};

class TInFunc_DateDiscreteLimitCustom : public TInFunc_DiscreteLimitCustom {
  KX_CLASS(TInFunc_DateDiscreteLimitCustom, TInFunc_DiscreteLimitCustom)
 public:
  void FillDecl(TFuncDecl& decl) const override;

 protected:
  int32_t LimitIdt() const override { return kIdtDate; }
};
class TInFunc_DateDiscreteLimitLow : public TInFunc_DateDiscreteLimitCustom {
  KX_CLASS(TInFunc_DateDiscreteLimitLow, TInFunc_DateDiscreteLimitCustom)
 public:
  void FillDecl(TFuncDecl& decl) const override;
};
class TInFunc_DateDiscreteLimitHigh : public TInFunc_DateDiscreteLimitCustom {
  KX_CLASS(TInFunc_DateDiscreteLimitHigh, TInFunc_DateDiscreteLimitCustom)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  bool Upper() const override { return true; }
};

class TInFunc_TimeDiscreteLimitCustom : public TInFunc_DiscreteLimitCustom {
  KX_CLASS(TInFunc_TimeDiscreteLimitCustom, TInFunc_DiscreteLimitCustom)
 public:
  void FillDecl(TFuncDecl& decl) const override;

 protected:
  int32_t LimitIdt() const override { return kIdtTime; }
};
class TInFunc_TimeDiscreteLimitLow : public TInFunc_TimeDiscreteLimitCustom {
  KX_CLASS(TInFunc_TimeDiscreteLimitLow, TInFunc_TimeDiscreteLimitCustom)
 public:
  void FillDecl(TFuncDecl& decl) const override;
};
class TInFunc_TimeDiscreteLimitHigh : public TInFunc_TimeDiscreteLimitCustom {
  KX_CLASS(TInFunc_TimeDiscreteLimitHigh, TInFunc_TimeDiscreteLimitCustom)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  bool Upper() const override { return true; }
};

class TInFunc_EventDiscreteLimitCustom : public TInFunc_DiscreteLimitCustom {
  KX_CLASS(TInFunc_EventDiscreteLimitCustom, TInFunc_DiscreteLimitCustom)
 public:
  void FillDecl(TFuncDecl& decl) const override;

 protected:
  int32_t LimitIdt() const override { return kIdtEvent; }
};
class TInFunc_EventDiscreteLimitLow : public TInFunc_EventDiscreteLimitCustom {
  KX_CLASS(TInFunc_EventDiscreteLimitLow, TInFunc_EventDiscreteLimitCustom)
 public:
  void FillDecl(TFuncDecl& decl) const override;
};
class TInFunc_EventDiscreteLimitHigh : public TInFunc_EventDiscreteLimitCustom {
  KX_CLASS(TInFunc_EventDiscreteLimitHigh, TInFunc_EventDiscreteLimitCustom)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  bool Upper() const override { return true; }
};

void InitIncomingTimeFuncsUnit();
void DoneIncomingTimeFuncsUnit();
// Writes a line on the unit's channel; nothing outside the unit's lifetime.
void WriteIncomingTimeFuncsLog(std::string_view text);

}  // namespace kx
