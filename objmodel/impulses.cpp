/*
 * Gives the modification wave its event data, trace lines, change masks and value cache. Event
 * data stores a folded phase code and may own its two references. The cache keeps values and their
 * computing times in two maps under the same CacheKey text, so a time is accepted only after its
 * value has been added.
 */
#include "objmodel/impulses.h"

#include "foundation/errors.h"
#include "foundation/sys_log.h"
#include "objmodel/attrs.h"
#include "objmodel/modifiers.h"
#include "objmodel/types.h"
#include "values/physics.h"

namespace kx {

void TUREventIID::SetEventCode(uint8_t code) {
  if (code == wpResetNil)
    EventCode = wpReset;
  else if (code == wpUnsetNil)
    EventCode = wpUnset;
  else
    EventCode = code;
}

TURDataIID::TURDataIID(uint8_t code, bool owns, TValRef* first, TValRef* second) : TUREventIID(code) {
  SetFirst(first);
  SetSecond(second);
  // Ownership is switched on last; both references start null, so the setters above have nothing
  // to free.
  owns_ = owns ? 1 : 0;
}

TURDataIID::~TURDataIID() {
  SetFirst(nullptr);
  SetSecond(nullptr);
}

void TURDataIID::SetFirst(TValRef* ref) {
  // Setting the pointer already held frees nothing, so the reference stays usable.
  if (owns_ && first_ != ref) delete first_;
  first_ = ref;
}

void TURDataIID::SetSecond(TValRef* ref) {
  if (owns_ && second_ != ref) delete second_;
  second_ = ref;
}

void InExecTraceText(TInExec& point, std::string& text) {
  TStructVal* view = point.GetExecStruct();
  TAttr* attr = point.GetExecAttr();
  text = Format("Obj: %s, attr: %s.%s, ElemNum=%d, ParamI=%d ",
                {view ? view->GetAddrText() : std::string("nil"), GetTypeName(point.GetType()),
                 attr ? attr->Name : std::string(), point.GetElemNum(), point.GetParamIndex()});
  text += ModifierText(point.GetExecModifier());
}

void WriteInExecTrace(TInExec& point) {
  std::string text;
  InExecTraceText(point, text);
  TSysLog::WriteTo("omIncomingImpulse", text);
}

// Element 0 with vcSimple gives 128 + 32 + 8 = 168; element 1 with single set and vcSimple gives
// 128 + 8 = 136.
uint8_t KindMaskFromPhysics(uint8_t physics, bool single) {
  uint8_t mask = kKindMaskAlways;
  const uint8_t element = Phys_Get_Element(physics);
  if (element == 0) mask |= kKindMaskSingle;
  if ((element == 1 || element == 2) && !single) mask |= kKindMaskList;
  mask |= Phys_Get_Complex(physics) == vcSimple ? kKindMaskAtom : kKindMaskInterval;
  return mask;
}

uint8_t ComplexKindMask(uint8_t complex) {
  switch (complex) {
    case 0: return kKindMaskAtom;
    case 1: return kKindMaskInterval;
    default: RaiseCaseOutOfRange("AComplex");
  }
}

std::string CacheKey(TStructVal& owner, int32_t first, int32_t second) {
  return Format("%s-%d-%d", {owner.GetAddrText(), first, second});
}

bool TValCacheSimple::FindCachedValue(TStructVal& owner, int32_t first, TCustomVal*& value, int32_t second) {
  value = nullptr;
  if (!list_) return false;
  auto it = list_->find(CacheKey(owner, first, second));
  if (it == list_->end()) return false;
  // The cache keeps ownership: the pointer is valid until the key is added again or the list is
  // replaced.
  value = it->second.get();
  return true;
}

void TValCacheSimple::AddCachedValue(TStructVal& owner, int32_t first, const TCustomVal& value, int32_t second) {
  if (!list_) list_ = std::make_unique<TValCacheList>();
  // With 5000 entries one more still goes in; at 5001 every add returns here, even for a key
  // already cached.
  if (list_->size() > kMaxEntries) return;
  (*list_)[CacheKey(owner, first, second)] = value.Clone(true);
}

void TValCacheSimple::SetElapsed(TStructVal& owner, int32_t first, int32_t second, uint64_t ms) {
  std::string key = CacheKey(owner, first, second);
  if (!list_ || list_->find(key) == list_->end()) return;
  elapsed_[std::move(key)] = ms;
}

uint64_t TValCacheSimple::GetElapsed(TStructVal& owner, int32_t first, int32_t second) const {
  auto it = elapsed_.find(CacheKey(owner, first, second));
  return it == elapsed_.end() ? 0 : it->second;
}

}  // namespace kx
