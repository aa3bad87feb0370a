/*
 * Carries changes of an ancestor type over to a descendant type, one property at a time, for
 * single attributes and for the type itself. Two tables pair each catalogue entry with tests
 * against the ancestor's current and previous values and with a copy step. The reduction functions
 * walk a table, read the entry's mode for the given mode index, and copy where the mode allows it
 * and the values differ. The previous values must be captured before the ancestor is altered,
 * because mode 3 uses them to tell an untouched descendant value from a redefined one. Both
 * functions return whether the descendant changed.
 */
#include "construction/prop_reduction.h"

#include <string>

#include "construction/decl_props.h"
#include "construction/props_reduction_settings.h"
#include "construction/struct_alteration.h"
#include "objmodel/attrs.h"
#include "objmodel/declaration.h"
#include "objmodel/types.h"

namespace kx {

namespace {

// A null attribute counts as number 0, so two missing references compare equal and match a stored
// 0.
int32_t ReducedIda(const TAttr* attr) { return attr ? attr->IDA : 0; }
// Same convention for resources: null gives 0, which lets form references be compared with the
// plain numbers held in the previous properties.
int32_t ReducedIdf(const TResource* resource) { return resource ? resource->IDF : 0; }

// One attribute property: its catalogue entry, whether the descendant's value equals the ancestor's
// current one and the previous one, and how it is taken over.
struct TAttrReductionRule {
  // Pointer to member, so the static table can name an entry without a catalogue at hand; the
  // reduction loop binds it to the actual catalogue with .* and then asks for the mode.
  TMetaProp* TMetaAttribute::*Entry;
  bool (*SameNow)(const TAttr& desc, const TAttr& anc);
  // Consulted only in mode 3; in mode 1 the previous value plays no part.
  bool (*SameAsPrevious)(const TAttr& desc, const TAttrProps& prev);
  // Writes into desc, so the caller must first make sure that desc is the descendant's own
  // attribute and not one shared with the ancestor.
  void (*Take)(TAttr& desc, const TAttr& anc);
};

// Compares functions by registration index rather than by address, because TakeInFunc gives the
// descendant a clone whose address differs from the ancestor's.
bool SameFuncNow(const TFunctional* d, const TFunctional* a) {
  // With at least one side null, the pointer comparison is true only when both are null; a
  // function against no function counts as different.
  if (!d || !a) return d == a;
  return FuncRegistrationIndex(d) == FuncRegistrationIndex(a);
}

// Kind is a template argument so that each instantiation is a plain function whose address fits
// the rule table.
template <uint8_t Kind>
bool SameInFuncNow(const TAttr& d, const TAttr& a) {
  return SameFuncNow(d.GetInFunc(Kind), a.GetInFunc(Kind));
}

template <uint8_t Kind>
bool SameInFuncAsPrevious(const TAttr& d, const TAttrProps& p) {
  // The comparison is left to the stored function properties, which must exist for the kind
  // because the result of GetFunc is dereferenced without a test.
  return p.GetFunc(Kind)->SameAs(d.GetInFunc(Kind));
}

template <uint8_t Kind>
void TakeInFunc(TAttr& d, const TAttr& a) {
  // The descendant gets its own clone instead of sharing the ancestor's function. release() gives
  // up the smart pointer's ownership, so the raw pointer has to reach exactly one of the setters
  // below.
  TFunctional* copy = TFunctional::CloneOrNone(a.GetInFunc(Kind)).release();
  // Whatever is neither kInitFunc nor kCalcFunc ends up as the limit function, so a further kind
  // would need its own branch here.
  if (Kind == kInitFunc) d.SetInitFunc(copy);
  else if (Kind == kCalcFunc) d.SetCalcFunc(copy);
  else d.SetLimitFunc(copy);
}

template <int Option>
bool SameOptionNow(const TAttr& d, const TAttr& a) {
  return d.HasOption(Option) == a.HasOption(Option);
}

// Copies the flag in both directions: an option that is off in the ancestor is also switched off
// in the descendant.
template <int Option>
void TakeOption(TAttr& d, const TAttr& a) {
  d.SetOption(Option, a.HasOption(Option));
}

// X1 packs two 32-bit values. For example, 0x0000000500000003 gives word 3 here and link 5 from
// RelationLinkOf.
uint32_t RelationWordOf(const TAttr& attr) { return static_cast<uint32_t>(attr.X1 & 0xFFFFFFFFu); }
uint32_t RelationLinkOf(const TAttr& attr) { return static_cast<uint32_t>(attr.X1 >> 32); }

// The attribute catalogue in its order, the socket map (entry 17) left out: structure alteration
// carries sockets itself.
const TAttrReductionRule kAttrReductionRules[] = {
    {&TMetaAttribute::Name, [](const TAttr& d, const TAttr& a) { return d.Name == a.Name; },
     [](const TAttr& d, const TAttrProps& p) { return d.Name == p.Name; },
     [](TAttr& d, const TAttr& a) { d.Name = a.Name; }},
    {&TMetaAttribute::Physic, [](const TAttr& d, const TAttr& a) { return d.Physic == a.Physic; },
     [](const TAttr& d, const TAttrProps& p) { return d.Physic == p.Physic; },
     [](TAttr& d, const TAttr& a) { d.Physic = a.Physic; }},
    {&TMetaAttribute::AType, [](const TAttr& d, const TAttr& a) { return d.AType == a.AType; },
     [](const TAttr& d, const TAttrProps& p) { return GetTypeID(d.AType) == TTypeAddr::GetIDT(p.AType.get()); },
     [](TAttr& d, const TAttr& a) { d.AType = a.AType; }},
    {&TMetaAttribute::Exactness, [](const TAttr& d, const TAttr& a) { return d.Exactness == a.Exactness; },
     [](const TAttr& d, const TAttrProps& p) { return d.Exactness == p.Exactness; },
     [](TAttr& d, const TAttr& a) { d.Exactness = a.Exactness; }},
    {&TMetaAttribute::isDynamic, SameOptionNow<kOptIsDynamic>,
     [](const TAttr& d, const TAttrProps& p) { return d.isDynamic() == p.isDynamic; }, TakeOption<kOptIsDynamic>},
    {&TMetaAttribute::isAutoFill, SameOptionNow<kOptIsAutoFill>,
     [](const TAttr& d, const TAttrProps& p) { return d.isAutoFill() == p.isAutoFill; }, TakeOption<kOptIsAutoFill>},
    {&TMetaAttribute::isLateFill, SameOptionNow<kOptIsLateFill>,
     [](const TAttr& d, const TAttrProps& p) { return d.isLateFill() == p.isLateFill; }, TakeOption<kOptIsLateFill>},
    {&TMetaAttribute::InitFunc, SameInFuncNow<kInitFunc>, SameInFuncAsPrevious<kInitFunc>, TakeInFunc<kInitFunc>},
    {&TMetaAttribute::CalcFunc, SameInFuncNow<kCalcFunc>, SameInFuncAsPrevious<kCalcFunc>, TakeInFunc<kCalcFunc>},
    {&TMetaAttribute::LimitFunc, SameInFuncNow<kLimitFunc>, SameInFuncAsPrevious<kLimitFunc>, TakeInFunc<kLimitFunc>},
    {&TMetaAttribute::ElementCount, [](const TAttr& d, const TAttr& a) { return d.ElementCount == a.ElementCount; },
     [](const TAttr& d, const TAttrProps& p) { return d.ElementCount == p.ElementCount; },
     [](TAttr& d, const TAttr& a) { d.ElementCount = a.ElementCount; }},
    {&TMetaAttribute::ElementNames,
     [](const TAttr& d, const TAttr& a) { return ElementNamesText(d.ElementNames) == ElementNamesText(a.ElementNames); },
     [](const TAttr& d, const TAttrProps& p) { return ElementNamesText(d.ElementNames) == p.ElementNames; },
     [](TAttr& d, const TAttr& a) { d.ElementNames = ElementNamesFromText(ElementNamesText(a.ElementNames)); }},
    {&TMetaAttribute::KeyType, [](const TAttr& d, const TAttr& a) { return GetTypeID(d.KeyType) == GetTypeID(a.KeyType); },
     [](const TAttr& d, const TAttrProps& p) { return GetTypeID(d.KeyType) == TTypeAddr::GetIDT(p.KeyType.get()); },
     [](TAttr& d, const TAttr& a) { d.KeyType = a.KeyType; }},
    {&TMetaAttribute::KeyComplex, [](const TAttr& d, const TAttr& a) { return d.KeyComplex == a.KeyComplex; },
     [](const TAttr& d, const TAttrProps& p) { return d.KeyComplex == p.KeyComplex; },
     [](TAttr& d, const TAttr& a) { d.KeyComplex = a.KeyComplex; }},
    {&TMetaAttribute::KeyEtn, [](const TAttr& d, const TAttr& a) { return d.KeyEtn == a.KeyEtn; },
     [](const TAttr& d, const TAttrProps& p) { return d.KeyEtn == p.KeyEtn; },
     [](TAttr& d, const TAttr& a) { d.KeyEtn = a.KeyEtn; }},
    {&TMetaAttribute::KeyUnique, SameOptionNow<kOptKeyUnique>,
     [](const TAttr& d, const TAttrProps& p) { return d.KeyUnique() == p.KeyUnique; }, TakeOption<kOptKeyUnique>},
    {&TMetaAttribute::X1, [](const TAttr& d, const TAttr& a) { return d.X1 == a.X1; },
     [](const TAttr& d, const TAttrProps& p) {
       // The previous properties keep the two halves of X1 apart, so both must match; a change in
       // either half alone makes the value count as redefined.
       return RelationWordOf(d) == p.RelationWord && RelationLinkOf(d) == p.RelationLink;
     },
     [](TAttr& d, const TAttr& a) { d.X1 = a.X1; }},
    {&TMetaAttribute::VTL_LEGAL, [](const TAttr& d, const TAttr& a) { return d.VTL_LEGAL.SameSet(a.VTL_LEGAL); },
     [](const TAttr& d, const TAttrProps& p) { return p.VTL_LEGAL.SameAsTypeList(d.VTL_LEGAL); },
     [](TAttr& d, const TAttr& a) { d.VTL_LEGAL.Assign(a.VTL_LEGAL); }},
    {&TMetaAttribute::VTL_TABOO, [](const TAttr& d, const TAttr& a) { return d.VTL_TABOO.SameSet(a.VTL_TABOO); },
     [](const TAttr& d, const TAttrProps& p) { return p.VTL_TABOO.SameAsTypeList(d.VTL_TABOO); },
     [](TAttr& d, const TAttr& a) { d.VTL_TABOO.Assign(a.VTL_TABOO); }},
    {&TMetaAttribute::DelTrigger, [](const TAttr& d, const TAttr& a) { return d.DelTrigger == a.DelTrigger; },
     [](const TAttr& d, const TAttrProps& p) { return d.DelTrigger == p.DelTrigger; },
     [](TAttr& d, const TAttr& a) { d.DelTrigger = a.DelTrigger; }},
    {&TMetaAttribute::RstrDelTrgr, [](const TAttr& d, const TAttr& a) { return d.RstrDelTrgr == a.RstrDelTrgr; },
     [](const TAttr& d, const TAttrProps& p) { return d.RstrDelTrgr == p.RstrDelTrgr; },
     [](TAttr& d, const TAttr& a) { d.RstrDelTrgr = a.RstrDelTrgr; }},
    {&TMetaAttribute::RstrLackTrgr, [](const TAttr& d, const TAttr& a) { return d.RstrLackTrgr == a.RstrLackTrgr; },
     [](const TAttr& d, const TAttrProps& p) { return d.RstrLackTrgr == p.RstrLackTrgr; },
     [](TAttr& d, const TAttr& a) { d.RstrLackTrgr = a.RstrLackTrgr; }},
    {&TMetaAttribute::IOMask, [](const TAttr& d, const TAttr& a) { return d.IOMask == a.IOMask; },
     [](const TAttr& d, const TAttrProps& p) { return d.IOMask == p.IOMask; },
     [](TAttr& d, const TAttr& a) { d.IOMask = a.IOMask; }},
    {&TMetaAttribute::Store, [](const TAttr& d, const TAttr& a) { return d.Store == a.Store; },
     [](const TAttr& d, const TAttrProps& p) { return d.Store == p.Store; },
     [](TAttr& d, const TAttr& a) { d.Store = a.Store; }},
    {&TMetaAttribute::EVisibility, [](const TAttr& d, const TAttr& a) { return d.EVisibility == a.EVisibility; },
     [](const TAttr& d, const TAttrProps& p) { return d.EVisibility == p.EVisibility; },
     [](TAttr& d, const TAttr& a) { d.EVisibility = a.EVisibility; }},
    {&TMetaAttribute::isObjHEntry, SameOptionNow<kOptIsObjHEntry>,
     [](const TAttr& d, const TAttrProps& p) { return d.isObjHEntry() == p.isObjHEntry; }, TakeOption<kOptIsObjHEntry>},
    {&TMetaAttribute::isHidden, [](const TAttr& d, const TAttr& a) { return d.isHidden == a.isHidden; },
     [](const TAttr& d, const TAttrProps& p) { return d.isHidden == p.Hidden; },
     [](TAttr& d, const TAttr& a) { d.isHidden = a.isHidden; }},
    {&TMetaAttribute::GUID, [](const TAttr& d, const TAttr& a) { return d.GUID == a.GUID; },
     [](const TAttr& d, const TAttrProps& p) { return d.GUID == p.GUID; },
     [](TAttr& d, const TAttr& a) { d.GUID = a.GUID.substr(0, kMaxAttrGUIDLength); }},
};

// The descendant's own attribute of that IDA, else the ancestor's (none for 0).
TAttr* OwnAttrOf(const TType& desc, const TAttr* ancestorAttr) {
  // The lookup goes by number because the descendant may hold its own copy of the attribute under
  // the same IDA, at a different address.
  const int32_t ida = ReducedIda(ancestorAttr);
  if (TAttr* own = desc.GetAttr(ida)) return own;
  // The fallback returns the ancestor's object itself, not a copy. The cast only removes const so
  // that the pointer fits the descendant's field; nothing is modified here.
  return const_cast<TAttr*>(ancestorAttr);
}

// Counterpart of OwnAttrOf for forms: it prefers the descendant's resource with the same IDF, so
// that a taken-over form reference points to the descendant's version where there is one.
TResource* OwnResourceOf(const TType& desc, const TResource* ancestorResource) {
  const int32_t idf = ReducedIdf(ancestorResource);
  // The slot is tested before the lookup, and a slot that yields no resource still falls through
  // to the ancestor's.
  if (desc.HasResourceSlot(idf))
    if (TResource* own = desc.Resources().GetResource(idf)) return own;
  return const_cast<TResource*>(ancestorResource);
}

// Type-level twin of TAttrReductionRule. Its Take writes straight into the descendant, as a type
// has no shared state that would first need an own copy.
struct TTypeReductionRule {
  TMetaProp* TMetaType::*Entry;
  bool (*SameNow)(const TType& desc, const TType& anc);
  bool (*SameAsPrevious)(const TType& desc, const TTypeProps& prev);
  void (*Take)(TType& desc, const TType& anc);
};

// Form is used as the member name in TMetaType, TType and TTypeProps alike, so a form field must
// be spelled the same in all three. Forms are compared by IDF, since ancestor and descendant may
// hold different objects for the same form.
#define KX_TYPE_FORM_RULE(Form)                                                                      \
  {&TMetaType::Form, [](const TType& d, const TType& a) { return ReducedIdf(d.Form) == ReducedIdf(a.Form); }, \
   [](const TType& d, const TTypeProps& p) { return ReducedIdf(d.Form) == p.Form; },                  \
   [](TType& d, const TType& a) { d.Form = OwnResourceOf(d, a.Form); }}

// The type entries that hold a value, in the order they are reduced.
const TTypeReductionRule kTypeReductionRules[] = {
    {&TMetaType::Name, [](const TType& d, const TType& a) { return d.name == a.name; },
     [](const TType& d, const TTypeProps& p) { return d.name == p.name; },
     [](TType& d, const TType& a) { d.name = a.name; }},
    {&TMetaType::Kind, [](const TType& d, const TType& a) { return d.kind == a.kind; },
     [](const TType& d, const TTypeProps& p) { return d.kind == p.kind; },
     [](TType& d, const TType& a) { d.kind = a.kind; }},
    {&TMetaType::Exactness, [](const TType& d, const TType& a) { return d.Exactness == a.Exactness; },
     [](const TType& d, const TTypeProps& p) { return d.Exactness == p.Exactness; },
     [](TType& d, const TType& a) { d.Exactness = a.Exactness; }},
    {&TMetaType::PriorAnc, [](const TType& d, const TType& a) { return d.PriorAnc == a.PriorAnc; },
     [](const TType& d, const TTypeProps& p) { return d.PriorAnc == p.PriorAnc; },
     [](TType& d, const TType& a) { d.PriorAnc = a.PriorAnc; }},
    {&TMetaType::Icon, [](const TType& d, const TType& a) { return CellsEqual(d.GetIcon(), a.GetIcon()); },
     [](const TType& d, const TTypeProps& p) { return CellsEqual(d.GetIcon(), p.GetIcon()); },
     [](TType& d, const TType& a) { d.SetIcon(CloneCell(a.GetIcon())); }},
    {&TMetaType::NameAttr, [](const TType& d, const TType& a) { return ReducedIda(d.NameAttr) == ReducedIda(a.NameAttr); },
     [](const TType& d, const TTypeProps& p) { return ReducedIda(d.NameAttr) == p.NameAttr; },
     [](TType& d, const TType& a) { d.NameAttr = OwnAttrOf(d, a.NameAttr); }},
    {&TMetaType::PrimaryAttr,
     [](const TType& d, const TType& a) { return ReducedIda(d.PrimaryAttr) == ReducedIda(a.PrimaryAttr); },
     [](const TType& d, const TTypeProps& p) { return ReducedIda(d.PrimaryAttr) == p.PrimaryAttr; },
     [](TType& d, const TType& a) { d.PrimaryAttr = OwnAttrOf(d, a.PrimaryAttr); }},
    KX_TYPE_FORM_RULE(FormCreate),
    KX_TYPE_FORM_RULE(FormModify),
    KX_TYPE_FORM_RULE(FormList),
    KX_TYPE_FORM_RULE(FormSelect),
    {&TMetaType::IOMask, [](const TType& d, const TType& a) { return d.IOMask == a.IOMask; },
     [](const TType& d, const TTypeProps& p) { return d.IOMask == p.IOMask; },
     [](TType& d, const TType& a) { d.IOMask = a.IOMask; }},
    {&TMetaType::Task, [](const TType& d, const TType& a) { return d.Task == a.Task; },
     [](const TType& d, const TTypeProps& p) { return d.Task == p.Task; },
     [](TType& d, const TType& a) { d.Task = a.Task; }},
    {&TMetaType::GUID, [](const TType& d, const TType& a) { return d.GUID == a.GUID; },
     [](const TType& d, const TTypeProps& p) { return d.GUID == p.GUID; },
     [](TType& d, const TType& a) { d.GUID = a.GUID; }},
};

#undef KX_TYPE_FORM_RULE

// Mode 1 takes over; mode 3 only while the descendant holds the previous value.
bool TakesOver(uint8_t mode, bool sameAsPrevious) { return mode == 1 || (mode == 3 && sameAsPrevious); }

}  // namespace

// Picks which of an entry's two modes applies: 0 when this very ancestor object is the source
// ancestor of the attribute, 1 for any other ancestor. The test is on the address, not on the type
// number.
int AttrReductionModeIndex(const TType& descendant, int32_t ida, const TType& ancestor) {
  return descendant.GetSourceAncestor(ida) == &ancestor ? 0 : 1;
}

// Index 0 is for the prior ancestor, 1 for the others. An ancestor with IDT 0 always gets 1;
// otherwise it would match a descendant whose prior ancestor is also 0.
int TypeReductionModeIndex(const TType& descendant, const TType& ancestor) {
  return ancestor.IDT != 0 && descendant.GetPriorAnc() == ancestor.IDT ? 0 : 1;
}

// Handles three cases in turn: the descendant has no slot for the attribute, has an empty one, or
// has a filled one. Only the last goes through the rules; the first two simply inherit the
// ancestor's attribute. The two numbers are separate parameters because the attribute may sit at a
// different IDA in each type.
bool ReduceAttrProps(TMetaStructAlteration& alteration, TType& ancestor, TType& descendant, int modeIndex,
                     const TAttrProps& previous, int32_t descendantIDA, int32_t ancestorIDA) {
  TAttr* ancestorAttr = ancestor.GetAttr(ancestorIDA);
  if (!ancestorAttr) return false;
  TAttrs& map = descendant.Attrs();
  if (!map.HasSlot(descendantIDA)) {
    // Add takes no position, so the map is first grown up to the number before. For descendantIDA
    // 7 it is grown to 6, and the new record becomes slot 7.
    GrowAttrMap(descendant, descendantIDA - 1);
    TAttrRec record;
    record.State = amrsInherited;
    // The pointer is shared, not copied; SourceIDT records which type it came from.
    record.Attr = ancestorAttr;
    record.SourceIDT = ancestor.IDT;
    map.Add(record);
    return true;
  }
  // A hole or an empty slot is filled in place, with the same three values a new record would get.
  if (map.GetState(descendantIDA) == amrsHole || !map.GetAttr(descendantIDA)) {
    map.SetAttr(descendantIDA, ancestorAttr);
    map.SetState(descendantIDA, amrsInherited);
    map.SetSourceIDT(descendantIDA, ancestor.IDT);
    return true;
  }
  // A shared attribute already shows the ancestor's current values, so there is nothing to reduce.
  if (map.GetAttr(descendantIDA) == ancestorAttr) return false;

  const TMetaAttribute& catalogue = alteration.PropMan().MetaAttribute();
  bool changed = false;
  for (const TAttrReductionRule& rule : kAttrReductionRules) {
    const uint8_t mode = (catalogue.*rule.Entry)->GetMode(modeIndex);
    // Fetched anew for every rule, because MakeOwnAttr in an earlier pass may have put a different
    // object into the slot.
    const TAttr& current = *map.GetAttr(descendantIDA);
    // Say ElementCount was 4 and the ancestor now has 6. In mode 3 a descendant with 4 goes on to
    // take 6, while one with 5 keeps it; in mode 1 both take 6. Other modes leave the property
    // alone.
    if (!TakesOver(mode, mode == 3 && rule.SameAsPrevious(current, previous))) continue;
    // Must come before MakeOwnAttr, so that equal values neither mark the attribute as redefined
    // nor report a change.
    if (rule.SameNow(current, *ancestorAttr)) continue;
    // Has to precede Take, which must write to the descendant's own attribute. The copy step uses
    // the returned pointer, not current, which may refer to the object held before.
    TAttr* own = alteration.MakeOwnAttr(descendant, descendantIDA, amrsRedefined);
    changed = true;
    rule.Take(*own, *ancestorAttr);
  }
  return changed;
}

// Same scheme as ReduceAttrProps, but without slots or own copies, since the descendant type is
// edited directly.
bool ReduceTypeProps(TMetaStructAlteration& alteration, TType& ancestor, TType& descendant, int modeIndex,
                     const TTypeProps& previous) {
  const TMetaType& catalogue = alteration.PropMan().MetaType();
  bool changed = false;
  for (const TTypeReductionRule& rule : kTypeReductionRules) {
    // modeIndex is fixed by the caller for the whole loop, so taking over PriorAnc midway does not
    // change which mode the later rules use.
    const uint8_t mode = (catalogue.*rule.Entry)->GetMode(modeIndex);
    if (!TakesOver(mode, mode == 3 && rule.SameAsPrevious(descendant, previous))) continue;
    // An equal value is skipped, so the result stays false when the descendant already matches the
    // ancestor in everything it would take.
    if (rule.SameNow(descendant, ancestor)) continue;
    changed = true;
    rule.Take(descendant, ancestor);
  }
  return changed;
}

}  // namespace kx
