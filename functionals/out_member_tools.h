#pragma once
// Small tools the outgoing members share: the outgoing declaration a FillDecl fills, their captions,
// the new atomic views a member answers, the empty copy of a blocked transfer, the typed reading of
// parameter views and the rounding of parameter numbers.
#include <cstdint>
#include <memory>
#include <string_view>

#include "engine/outgoing_funcs.h"
#include "objmodel/func_decl.h"
#include "objmodel/value_views.h"

namespace kx {

class TListVal;

// The declaration as an outgoing one; another declaration raises EInvalidCast.
TOutFuncDecl& OutMemberDecl(TFuncDecl& decl);
void SetOutMemberCaptions(TOutFuncDecl& decl, std::string_view caption, std::string_view description,
                          std::string_view shortName);
// Caption, Description and ShortName all the same text.
void SetOutMemberCaption(TOutFuncDecl& decl, std::string_view text);

// A new atomic view of the member's result type at the point, holding the atom (none: no atom).
std::unique_ptr<TCustomVal> NewAtomResultValue(const TOutgoingFunc& func, const TFuncPnt& point,
                                               std::unique_ptr<TAtomValue> atom);
std::unique_ptr<TCustomVal> NewNumberResultValue(const TOutgoingFunc& func, const TFuncPnt& point, long double value);
// The presence test of the members: something stored and not an empty view.
inline bool StoredHasData(const TCustomVal* stored) { return stored && !stored->IsEmpty(); }
// A result whose Value holds no view (the reader sees an empty value) and no key.
std::unique_ptr<TOutResult> NoViewResult();

// The stored view made empty, owned by the caller; none for none. A list view gives a new empty list
// view of its class and context that names no storage: emptying a copy of a list kept in list storage
// would empty the stored list itself. Any other view is a deep copy made empty.
std::unique_ptr<TCustomVal> EmptyCopyOfView(const TCustomVal* view);

// The stored value as a list view; none for none; another view raises EInvalidCast.
TListVal* StoredListOf(const TOutComputeRec& request);

// The number a parameter view holds, `absent` for no view; a view that is no number raises
// EInvalidCast (the class check of the value views).
long double ParamNumber(const TCustomVal* view, long double absent = 0);
// The logic value of a parameter view; false for no view or an empty one; a view that is no logic
// value raises EInvalidCast.
bool ParamLogic(const TCustomVal* view);

// x rounded to the nearest whole number, halves to the even neighbour; x truncated toward zero. Both
// saturate at the limits of int64; NaN gives 0.
int64_t RoundHalfEvenToInt(long double x);
int64_t TruncateToInt(long double x);

// 160 plus 8 for a simple, 4 for an interval complex byte; any other raises CASE OUT OF RANGE
// "AComplex".
uint8_t HintKindMask(uint8_t complex);
// The hint's type and HintKindMask of its complex; without a hint type 1 and mask 172.
void HintOrAnyParamType(const TTypeAndKind* hint, TTypeAndKind& pair);

}  // namespace kx
