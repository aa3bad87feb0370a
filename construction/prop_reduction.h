#pragma once
// Property reduction: when a type or an attribute changes, each descendant decides property by property
// whether it takes over the ancestor's new value. The decision is the catalogue's mode of the property
// (construction/props_reduction_settings.h) at the mode index: 1 takes over, 3 takes over only while
// the descendant still holds the ancestor's previous value (from the ancestor's properties as they were
// before the change), anything else leaves the property alone. A value is taken over only where it
// differs from the ancestor's current one.
//
// Structure alteration runs the reductions inside a modification session, walking the descendants; the
// attribute reduction makes a descendant's own copy of an inherited attribute before it writes into it
// (TMetaStructAlteration::MakeOwnAttr), so it needs the session open.
#include <cstdint>

namespace kx {

class TMetaStructAlteration;
class TType;
class TAttrProps;
class TTypeProps;

// The mode index for reducing attribute IDA of `ancestor` into `descendant`: 0 when the descendant has
// a record at IDA and prefers to take the attribute from that ancestor (the record's source type, a
// live direct ancestor providing IDA), else 1. Reducing into another slot of the same type uses 1.
int AttrReductionModeIndex(const TType& descendant, int32_t ida, const TType& ancestor);
// The mode index for reducing the properties of `ancestor` into `descendant`: 0 when the ancestor is
// the descendant's priority ancestor (PriorAnc, live and a direct ancestor), else 1. Reducing from a
// newly added ancestor uses 1.
int TypeReductionModeIndex(const TType& descendant, const TType& ancestor);

// Reduces attribute ancestorIDA of the ancestor into slot descendantIDA of the descendant; answers
// whether the descendant changed.
//   - No record at descendantIDA: the maps of the descendant and its descendants grow to
//     descendantIDA - 1 (GrowAttrMap) and a record is appended that inherits the ancestor's attribute.
//   - A hole (or a record that lost its attribute): it inherits the ancestor's attribute.
//   - The ancestor's attribute object itself: nothing.
//   - Another attribute object: every catalogue entry but Sockets, in catalogue order, as the header
//     says; comparisons with the current value: AType by identity, KeyType by IDT, the functionals by
//     registration index (two absent ones are equal), the type lists by count and membership, X1 as a
//     whole; with the previous value: AType and KeyType by IDT, the functionals by TFuncProps::SameAs,
//     the type lists by TTypeAddrL::SameAsTypeList. Taking over copies the value into the descendant's
//     own copy: types as the same objects, functionals and type lists as copies, GUID cut to 38
//     characters.
// An inherited record gets the ancestor as its source type. An ancestor without an attribute at
// ancestorIDA reduces nothing.
bool ReduceAttrProps(TMetaStructAlteration& alteration, TType& ancestor, TType& descendant, int modeIndex,
                     const TAttrProps& previous, int32_t descendantIDA, int32_t ancestorIDA);

// Reduces the type properties of the ancestor into the descendant, in the order name, kind, Exactness,
// PriorAnc, Icon, NameAttr, PrimaryAttr, the four forms, IOMask, Task, GUID (the structural lists
// Ancestors, Attrs and Resources never); answers whether the descendant changed. NameAttr, PrimaryAttr
// and the forms are compared by number (IDA, IDF) and taken over as the descendant's own entity of that
// number (the ancestor's when the descendant's map has none there), as a reload of the declaration
// would resolve them; the icon is compared by cell equality and taken over as a copy.
bool ReduceTypeProps(TMetaStructAlteration& alteration, TType& ancestor, TType& descendant, int modeIndex,
                     const TTypeProps& previous);

}  // namespace kx
