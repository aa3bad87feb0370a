#pragma once
// The arithmetic of ranges (interval atoms, values/date_atoms.h TAtomRange) that the outgoing and the
// incoming range functionals share: moving one or both ends by a number of exactness units, the
// length of a range in such units, and the three ways of combining two ranges.
//
// Terms. The First and Second value of a range are its Low and High atoms. An end's number is its
// float form (a date's day number counted from 01.01.0001, an event's count of seconds, a float
// itself). A range is inverted when Second minus First is below zero and has an empty end when either
// atom is empty. The exactness code of an attribute is a unit for dates, times and events (0
// centuries .. 6 seconds) and a decimal exponent for floats (2 gives units of 0.01, -3 of 1000).
//
// Every operation works in place on the caller's range and is a pure function of its arguments.
// Errors of the calendar arithmetic (an exactness a date cannot move by, a day outside the calendar)
// pass through unchanged.
#include <cstdint>
#include <string_view>

#include "foundation/text.h"
#include "values/date_atoms.h"

namespace kx {

// The tail of the refusal of an element class the arithmetic cannot move; the class name goes first.
inline constexpr std::string_view kRangeClassNotImplemented = " - работа с данным типом не реализована."_cp;

// Whether the class is the date (float) atom class or descends from it.
bool RangeIsDateClass(const TAtomClass& elementClass);
bool RangeIsFloatClass(const TAtomClass& elementClass);

// The value moved by `delta` units of the exactness code. A zero or NaN delta gives the value back
// unchanged. A date (day number, truncated) moves through the calendar in clamping mode: a move before
// 01.01.0001 stops there, and a fraction of a unit is carried into the next finer unit. A float moves
// by delta times the code's unit value. Any other class raises its class name followed by
// kRangeClassNotImplemented.
long double RangeShiftValue(const TAtomClass& elementClass, int16_t code, long double delta, long double value);

// Each rewrites the end(s) it names from the number RangeShiftValue gives, so an empty end becomes the
// value whose number is the result (for a date, 01.01.0001 when it had none). A range without an
// element class is left alone.
// Second := First moved by delta.
void RangeSetEndFromStart(TAtomRange& range, int16_t code, long double delta);
// First := Second moved by delta.
void RangeSetStartFromEnd(TAtomRange& range, int16_t code, long double delta);
// Both ends moved by delta.
void RangeShiftBoth(TAtomRange& range, int16_t code, long double delta);
// Second moved by delta.
void RangeShiftEnd(TAtomRange& range, int16_t code, long double delta);

// The distance from First to Second in units of the code: whole units plus the elapsed fraction of
// the unit in progress for dates, times and events (no fraction for seconds), (Second - First) / unit
// value for floats. Any other element class raises "Не реализовано"; a unit the element cannot count
// in raises the calendar's error.
long double RangeSpan(const TAtomRange& range, int16_t code);
// `to` := `from` moved by `amount` units of the code in clamping mode (the write back of a length):
// dates, times and events through the calendar, floats by the unit value. Both atoms are of the
// element class; another class raises "Не реализовано".
void RangeMoveEndByUnits(const TAtomValue& from, int16_t code, long double amount, TAtomValue& to);

// Both ends emptied; the element class stays.
void RangeClear(TAtomRange& range);
// Whether the range is there, not empty (a range is empty when both ends are) and not inverted: one
// the combiners take.
bool RangeIsUsable(const TAtomRange* range);
// First := the greater First, Second := the smaller Second (by number); an inverted result is
// cleared. Ends of different element classes raise "Ошибка атомарных типов".
void RangeIntersect(TAtomRange& result, const TAtomRange& other);
// First := the smaller First, Second := the greater Second.
void RangeUnite(TAtomRange& result, const TAtomRange& other);
// The subtrahend taken out of the result: when it reaches inside the result from one side the result
// is cut back to the part outside it; when it covers the result on both sides the result is cleared;
// an inverted result is cleared at the end.
void RangeSubtract(TAtomRange& result, const TAtomRange& subtrahend);

}  // namespace kx
