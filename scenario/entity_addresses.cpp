/*
 * Converts attribute addresses to texts, id paths and routes and back, moves them between classes,
 * and finds the forms, icons and captions of model entities to show on controls. Texts rest on
 * AddrSteps, which resolves ids to outward attributes class by class, while ClassOfAddr is the
 * shared way from an address to its class. ShowEntityOnControl joins the icon and caption lookups
 * and binds a copy of the address to the control; GetControlEntityAddr and FindEntityTreeItem read
 * that binding back. No state is kept here: model lookups go through GetOMGlobal, and many
 * failures answer null or an empty text, while bad arguments raise.
 */
#include "scenario/entity_addresses.h"

#include <cmath>
#include <vector>

#include "controls/image_panel.h"
#include "controls/kx_tree.h"
#include "foundation/conversion.h"
#include "foundation/errors.h"
#include "foundation/format.h"
#include "foundation/obj_maker.h"
#include "foundation/reg_expr.h"
#include "foundation/string_tools.h"
#include "objmodel/attrs.h"
#include "objmodel/declaration.h"
#include "objmodel/func_manager.h"
#include "objmodel/func_point.h"
#include "objmodel/om_entities.h"
#include "objmodel/om_forms.h"
#include "objmodel/types.h"
#include "objmodel/value_views.h"
#include "platform/char_tables.h"
#include "scenario/addr_converter.h"
#include "scenario/data_source.h"
#include "values/date_atoms.h"
#include "values/kx_image.h"
#include "values/path_atoms.h"

namespace kx {

namespace {

// One step of an attribute address: its class, IDA, element and outward attribute (none when the
// class lacks the attribute).
struct TAddrStep {
  // Null when the address's type is unknown or an earlier step's attribute was not found; the step
  // then has no attribute either.
  TOMType* Class = nullptr;
  int32_t IDA = 0;
  int32_t Elem = 0;
  TOMAttr* Attr = nullptr;
};

// The path steps, then the final attribute; each further class is the previous attribute's value type.
std::vector<TAddrStep> AddrSteps(const TOMAttrAddr& address) {
  // The result has one entry per path step, at the same index, plus one for the final attribute,
  // so it is never empty. ClearNonArrayElems relies on both. A path of one step (IDA 5) with final
  // IDA 7 gives two entries, 5 looked up in the address's class and 7 in the value type of 5.
  std::vector<TAddrStep> steps;
  TOMType* current = GetOMGlobal().GetType(address.IDT);
  auto add = [&](int32_t ida, int32_t elem) {
    TAddrStep step{current, ida, elem, current ? current->GetAttr(ida) : nullptr};
    steps.push_back(step);
    // Once an attribute is missing the class stays null for the rest, but the ids and elements are
    // still recorded, so the texts simply have empty names there.
    current = step.Attr ? step.Attr->ValueType : nullptr;
  };
  for (const TOMStep& s : address.Path) add(s.IDA, s.Elem);
  add(address.IDA, address.Elem);
  return steps;
}

bool IsReferenceAttr(const TOMAttr* attr) { return attr && attr->IsRelationBase(); }

// An outward type can stand without its inner type; both that and a null type give an empty name,
// so callers need no test of their own.
std::string TypeName(const TOMType* type) { return type && type->Type ? type->Type->name : std::string(); }

std::string AttrName(const TOMAttr* attr) { return attr && attr->Attr ? attr->Attr->Name : std::string(); }

// Characters that separate the parts of an escaped text, and the escape character itself.
bool NeedsEscape(char c) {
  // These are the delimiters kSegmentExpr splits on, plus the backslash. A name holding one of
  // them unescaped would be cut into wrong segments by ParseAttrAddr; a new delimiter in the
  // expression has to be added here too.
  return c == '(' || c == ')' || c == '.' || c == ':' || c == '<' || c == '>' || c == '\\';
}

// Each delimiter becomes a backslash and two lowercase hexadecimal digits, so "a.b" turns into
// "a\2eb". UnescapeName undoes it.
std::string EscapeName(std::string_view name) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (char c : name) {
    if (NeedsEscape(c)) {
      const auto b = static_cast<unsigned char>(c);
      out += '\\';
      out += kHex[b >> 4];
      out += kHex[b & 15];
    } else {
      out += c;
    }
  }
  return out;
}

// Returns -1 for anything but a hexadecimal digit, which lets UnescapeName keep a backslash that
// starts no valid escape.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "\" and two hexadecimal digits become that character; anything else stays.
std::string UnescapeName(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text, so a cut escape such as "a\2" is copied as it stands.
    // In "a\2eb" the digits are 2 and 14, giving 2 * 16 + 14 = 46, the dot; the index then skips
    // the two digits.
    if (text[i] == '\\' && i + 2 < text.size()) {
      const int hi = HexDigit(text[i + 1]);
      const int lo = HexDigit(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

// The element's own name: from the attribute when it is an array, else from the direct end of its
// relation when the relation kind is 2; empty when there is none.
std::string ElementNameOf(TOMAttr* attr, int32_t elem) {
  // Element numbers start at 1, and 0 means no element. The empty result makes StepText fall back
  // to the bare number.
  if (!attr || !attr->Attr || elem < 1) return {};
  const TAttr* source = nullptr;
  if (attr->Attr->IsArray()) {
    source = attr->Attr;
  } else if (attr->GetRelationKind() == rkEmbedding) {
    // The element names of an embedding sit on its direct end, so the back end has to cross over
    // to its opposite first.
    TOMAttr* direct = attr->IsBackRelationBase() ? attr->GetOppositeAttr() : attr;
    source = direct ? direct->Attr : nullptr;
  }
  // The name list may be shorter than the element numbers in use; a number past its end has no
  // name.
  if (!source || elem > static_cast<int32_t>(source->ElementNames.size())) return {};
  return source->ElementNames[elem - 1];
}

std::string StepText(const TAddrStep& step, bool escaped) {
  auto name = [&](const std::string& n) { return escaped ? EscapeName(n) : n; };
  std::string text;
  // A reference is written as its class with the attribute in parentheses. The escaped form keeps
  // the parentheses even around an empty name, because ParseAttrAddr takes "X()" as a class and a
  // final "X" as an attribute name. The plain form drops them when the attribute has no name.
  if (IsReferenceAttr(step.Attr)) {
    const std::string attrName = AttrName(step.Attr);
    if (escaped || !attrName.empty())
      text = name(TypeName(step.Attr->ValueType)) + "(" + name(attrName) + ")";
    else
      text = TypeName(step.Attr->ValueType);
  } else {
    text = name(AttrName(step.Attr));
  }
  // Element 3 named "first" gives ":first<3>" escaped and ":first" plain; without a name both give
  // ":3". The escaped form carries the number because the parser takes the element from it and not
  // from the name.
  if (step.Elem != 0) {
    const std::string element = ElementNameOf(step.Attr, step.Elem);
    if (element.empty())
      text += Format(":%d", {step.Elem});
    else if (escaped)
      text += Format(":%s<%d>", {EscapeName(element), step.Elem});
    else
      text += ":" + element;
  }
  return text;
}

std::string AddrText(const TOMAttrAddr& address, bool escaped) {
  // A named address answers its stored text unchanged, in the escaped form too. This has to come
  // before the validity test, which refuses named addresses and would turn them into an empty
  // text.
  if (IsNamedAddr(address)) return address.Text;
  if (!IsValidEntityAddr(&address)) return {};
  std::string text;
  for (const TAddrStep& step : AddrSteps(address)) {
    if (!text.empty()) text += ".";
    text += StepText(step, escaped);
  }
  return text;
}

// The class an address reaches: a type or attribute address along its path, a form address its class.
TOMType* ClassOfAddr(const TOMAddr& address) {
  TOMGlobal& om = GetOMGlobal();
  // An address of another kind reaches no class here. ParseAttrAddr raises on that null, whereas
  // the form lookups and RetargetAttrAddr pass it on as "nothing found".
  if (const auto* type = dynamic_cast<const TOMTypeAddr*>(&address)) return om.GetTypeByAddr(*type);
  if (const auto* form = dynamic_cast<const TOMFormAddr*>(&address)) return om.GetType(form->IDT);
  return nullptr;
}

// Looks the attribute up by the parsed names (see ParseAttrAddr).
TOMAttr* FindSegmentAttr(TOMType& type, const std::string& a, const std::string& b, bool byClass) {
  // There are three ways to match, and the first attribute that fits wins. Without byClass the
  // name A is the attribute's name. With byClass and a B, only B is compared and the class name A
  // is ignored. With byClass and no B, the first reference whose value type is named A is taken.
  const std::string nameA = UnescapeName(a);
  const std::string nameB = UnescapeName(b);
  TOMAttr* attr = nullptr;
  while (type.NextAttr(attr)) {
    if (!byClass) {
      if (platform::SameTextCp1251(AttrName(attr), nameA)) return attr;
    } else if (!b.empty()) {
      if (platform::SameTextCp1251(AttrName(attr), nameB)) return attr;
    } else if (IsReferenceAttr(attr) && platform::SameTextCp1251(TypeName(attr->ValueType), nameA)) {
      return attr;
    }
  }
  return nullptr;
}

// The expression of one segment; the number in angle brackets ends at the first ">".
constexpr std::string_view kSegmentExpr = R"(([^:.\(]+)(\(([^\)]*)\))?(:([^.<]+)(<([^>]+)>)?)?\.?)";

// The trimmed but still escaped parts of one segment: A before the parentheses, B inside them, E
// after the colon and N inside the angle brackets. HasParens tells "X()" from "X", which an empty
// B cannot.
struct TAddrSegment {
  std::string A, B, E, N;
  bool HasParens = false;
};

}  // namespace

// A named address carries only a text in place of resolvable ids; an address flagged IsText does
// not count as one, whatever text it holds.
bool IsNamedAddr(const TOMAddr& address) { return !address.IsText && !address.Text.empty(); }

// Accepts null and answers false for it, so callers can pass an optional address straight in.
bool IsValidEntityAddr(const TOMAddr* address) {
  return address && !address->IsText && !IsNamedAddr(*address) && address->IsValid();
}

// ---- texts ----

std::string AttrAddrToEscapedText(const TOMAttrAddr& address) { return AddrText(address, true); }

// This form is for display: names stay unescaped and a named element loses its number, so it is
// not the counterpart of ParseAttrAddr.
std::string AttrAddrToText(const TOMAttrAddr& address) { return AddrText(address, false); }

std::unique_ptr<TOMAttrAddr> ParseAttrAddr(std::string_view text, const TOMAddr& start) {
  // The first segment is looked up in the class the start address reaches, so a start without a
  // class cannot be parsed against and raises.
  TOMType* current = ClassOfAddr(start);
  if (!current) RaiseKxError(kAttrAddrError);
  std::vector<TAddrSegment> segments;
  TRegExpr expression(kSegmentExpr);
  size_t position = 0;
  while (position < text.size() && expression.Exec(text.substr(position))) {
    TAddrSegment s;
    s.A = Trim(expression.Match(1));
    // Group 2 is the parentheses with their content, so it has a position even for "()", where
    // group 3 is empty.
    s.HasParens = expression.MatchPos(2) > 0;
    s.B = Trim(expression.Match(3));
    s.E = Trim(expression.Match(5));
    s.N = Trim(expression.Match(7));
    segments.push_back(std::move(s));
    // Match positions count from 1, so this is the offset just past the match within the remaining
    // text: a match at position 1 of length 6 gives 6. The match includes a trailing dot, so the
    // next round starts at the next segment.
    const int end = expression.MatchPos(0) - 1 + expression.MatchLen(0);
    // Without progress the loop would never end.
    if (end <= 0) break;
    position += static_cast<size_t>(end);
  }
  if (segments.empty()) RaiseKxError(kAttrAddrError);
  auto address = std::make_unique<TOMAttrAddr>();
  address->IDT = current->Index;
  for (size_t i = 0; i < segments.size(); ++i) {
    const TAddrSegment& s = segments[i];
    const bool last = i + 1 == segments.size();
    // Segments before the last have to lead into another class, so they are looked up by class
    // even without parentheses. Only a last segment without them is read as an attribute name: in
    // "Order(owner).Name" the first segment matches the attribute "owner" and the last one "Name".
    TOMAttr* attr = FindSegmentAttr(*current, s.A, s.B, !last || s.HasParens);
    if (!attr) RaiseKxError(Format(kAttrNotInClassFmt, {s.A, TypeName(current)}));
    // The number in angle brackets wins over the text after the colon: ":first<2>" gives 2, ":2"
    // also gives 2, and no colon gives 0, the whole attribute.
    const int32_t elem = !s.N.empty() ? StrToInt(s.N) : !s.E.empty() ? StrToInt(s.E) : 0;
    if (!last)
      address->AddStep(attr->Index, elem);
    else {
      address->IDA = attr->Index;
      address->Elem = elem;
    }
    // The next segment is searched in the class this reference leads to; AddrSteps follows the
    // same value types when it writes the text.
    if (IsReferenceAttr(attr) && attr->ValueType) current = attr->ValueType;
  }
  return address;
}

// Builds an address without path steps, so the attribute is named by the same rules as in a full
// address; a reference, for example, shows its class first.
std::string AttrToText(const TType& type, const TAttr& attr, int32_t elem) {
  TOMAttrAddr address(type.IDT, attr.IDA, elem);
  return AttrAddrToText(address);
}

std::string AttrElemToText(TOMAttr& attr, int32_t elem) {
  // Uses the caption, unlike the address texts, which use the attribute's name.
  std::string text = attr.GetCaption();
  if (elem == 0) return text;
  const TAttr* source = attr.Attr;
  // For a back relation other than an embedding the element names are taken from the opposite
  // attribute. With no opposite found, the attribute's own names are used.
  if (attr.IsBackRelationBase() && attr.GetRelationKind() != rkEmbedding)
    if (TOMAttr* opposite = attr.GetOppositeAttr()) source = opposite->Attr;
  const std::string element = source ? source->GetElementName(elem) : Format("<%d>", {elem});
  return Format("%s:%s", {text, element});
}

// Writes ids only, without looking anything up in the model. A path step with IDA 5 and element 2
// followed by final IDA 7 without element gives "5:2.7".
std::string AttrAddrToIdText(const TOMAttrAddr& address) {
  std::unique_ptr<TAtomPath> path = AttrAddrToPath(address);
  std::string text;
  for (int32_t i = 1; i <= path->GetCount(); ++i) {
    const TPathItem item = path->GetItem(i);
    if (i > 1) text += ".";
    text += Format("%d", {static_cast<int32_t>(item.Id)});
    if (item.Index != 0) text += Format(":%d", {static_cast<int32_t>(item.Index)});
  }
  return text;
}

// ---- paths and routes ----

std::unique_ptr<TAtomPath> AttrAddrToPath(const TOMAttrAddr& address) {
  // The final attribute becomes the last path item. The class id is not part of the path, which is
  // why PathToAttrAddr has to be given it again.
  auto path = std::make_unique<TAtomPath>();
  for (const TOMStep& step : address.Path)
    path->Add(static_cast<uint32_t>(step.IDA), static_cast<uint32_t>(step.Elem));
  path->Add(static_cast<uint32_t>(address.IDA), static_cast<uint32_t>(address.Elem));
  return path;
}

std::unique_ptr<TOMAttrAddr> PathToAttrAddr(int32_t IDT, const TAtomCustomPath& path) {
  auto address = std::make_unique<TOMAttrAddr>();
  address->IDT = IDT;
  const int32_t count = path.GetCount();
  // An empty path has no last item to read, so the address then holds just the class id.
  if (count == 0) return address;
  // Items count from 1 and the last one is the final attribute, not a step, so the loop stops
  // before it.
  for (int32_t i = 1; i < count; ++i)
    address->AddStep(static_cast<int32_t>(path.GetId(i)), static_cast<int32_t>(path.GetIndex(i)));
  address->IDA = static_cast<int32_t>(path.GetLastId());
  address->Elem = static_cast<int32_t>(path.GetLastIndex());
  return address;
}

void EnterAttrAddrRoute(TObjMaker& writer, const TOMAttrAddr& address, int32_t n) {
  std::vector<uint32_t> ids;
  for (const TOMStep& step : address.Path) {
    // Each path step adds four route ids and the final attribute four more. Elements and n count
    // from 0 while route ids here are shifted to start at 1. Path step IDA 5 element 0, final IDA
    // 7 element 2 and n = 0 give 5, 2, 1, 1, 7, 1, 3, 1.
    ids.insert(ids.end(), {static_cast<uint32_t>(step.IDA), 2u, static_cast<uint32_t>(step.Elem + 1), 1u});
  }
  ids.insert(ids.end(), {static_cast<uint32_t>(address.IDA), 1u, static_cast<uint32_t>(address.Elem + 1),
                         static_cast<uint32_t>(n + 1)});
  TRoutePtr route(MakeRoute(std::span<const TRouteId>(ids)));
  writer.EnterPath(route.get(), true);
}

void ClearNonArrayElems(TOMAttrAddr& address) {
  // The steps are resolved once up front; that is enough, since clearing elements does not change
  // which attributes the ids lead to.
  const std::vector<TAddrStep> steps = AddrSteps(address);
  // An attribute that could not be resolved counts as no array, so its element is cleared as well.
  auto isArray = [](const TAddrStep& s) { return s.Attr && s.Attr->Attr && s.Attr->Attr->IsArray(); };
  for (size_t i = 0; i < address.Path.size(); ++i)
    if (!isArray(steps[i])) address.Path[i].Elem = 0;
  if (!isArray(steps.back())) address.Elem = 0;
}

namespace {

// The first class among the address's class and its ancestors (that class first, then depth first)
// that the target class is or descends from, holding the IDA as a live slot of its attribute table.
bool StepHoldsIn(const TType* addressClass, const TType* targetClass, int32_t ida) {
  // An attribute id means the same in two classes only when both get it from a common class, so
  // the walk looks for such a class instead of comparing the attributes themselves.
  if (!addressClass || !targetClass) return false;
  std::vector<const TType*> pending{addressClass};
  while (!pending.empty()) {
    const TType* candidate = pending.front();
    pending.erase(pending.begin());
    // The first common class decides alone: when it lacks the slot or has a hole there, the answer
    // is false and no further ancestor is tried.
    if (targetClass == candidate || targetClass->InheritsFrom(candidate))
      return candidate->Attrs().HasSlot(ida) && !candidate->Attrs().IsHole(ida);
    // The list is worked from its front. Inserting the ancestors from last to first leaves the
    // first one in front, so with ancestors A and B the walk visits A, then A's own ancestors,
    // then B.
    for (int32_t i = candidate->Ancestors.GetCount(); i >= 1; --i)
      pending.insert(pending.begin(), candidate->Ancestors.GetItem(i));
  }
  return false;
}

}  // namespace

std::unique_ptr<TOMAttrAddr> RetargetAttrAddr(const TOMAttrAddr& address, const TOMAddr& target) {
  if (!IsValidEntityAddr(&address) || !IsValidEntityAddr(&target)) return nullptr;
  TOMType* targetClass = ClassOfAddr(target);
  if (!targetClass) return nullptr;
  // Null also means that the address already starts in the target's class and needs no change, so
  // a caller can't take null for a failure alone.
  if (address.IDT == targetClass->Index) return nullptr;
  const TType* from = GetOMGlobal().GetType(address.IDT) ? GetOMGlobal().GetType(address.IDT)->Type : nullptr;
  const TType* to = targetClass->Type;
  bool holds = true;
  // Walks the old and the new class side by side, one attribute id at a time. While both are the
  // same class no check is needed; otherwise the id must come from a common class. Each then moves
  // on to the value type of its own attribute, which may differ between the two. After the first
  // failure the remaining ids are skipped.
  auto pass = [&](int32_t ida) {
    if (!holds) return;
    if (from != to && !StepHoldsIn(from, to, ida)) {
      holds = false;
      return;
    }
    const TAttr* inFrom = from ? from->GetAttr(ida) : nullptr;
    const TAttr* inTo = to ? to->GetAttr(ida) : nullptr;
    from = inFrom ? inFrom->AType : nullptr;
    to = inTo ? inTo->AType : nullptr;
  };
  for (const TOMStep& step : address.Path) pass(step.IDA);
  pass(address.IDA);
  if (holds) {
    // All ids keep their meaning in the target's class, so only the starting class changes.
    auto copy = std::make_unique<TOMAttrAddr>();
    copy->Assign(address);
    copy->IDT = targetClass->Index;
    return copy;
  }
  // Through the UID form: the steps are found again by their UIDs, starting in the target's class.
  std::unique_ptr<TOMAddr> uidForm = TAddrConverter::ToUIDForm(address);
  auto* typed = dynamic_cast<TOMTypeAddr*>(uidForm.get());
  if (!typed) RaiseInvalidCast();
  // Replacing the starting class before converting back makes FromUIDForm resolve the steps from
  // the target's class and give that class's own ids.
  typed->IDT = GetEntityUID(targetClass->Type);
  std::unique_ptr<TOMAddr> result = TAddrConverter::FromUIDForm(*uidForm);
  // A socket address is refused explicitly, apart from the attribute test. Both tests come before
  // the release, so a refused result is still freed by its owner.
  if (!dynamic_cast<TOMAttrAddr*>(result.get()) || dynamic_cast<TOMSocketAddr*>(result.get())) RaiseInvalidCast();
  return std::unique_ptr<TOMAttrAddr>(static_cast<TOMAttrAddr*>(result.release()));
}

std::unique_ptr<TCustomVal> GetStructAttrVal(TStructVal& structure, const TOMAttrAddr& address) {
  std::unique_ptr<TAtomPath> path = AttrAddrToPath(address);
  TAttr* attr = nullptr;
  int32_t element = 0;
  // Walks to the structure that directly holds the last attribute and fills in that attribute and
  // its element, so only the last read remains to be done. Null comes back when the walk ends
  // without an owner or attribute.
  std::unique_ptr<TStructVal> owner = structure.FollowPathToOwner(*path, attr, element);
  if (!owner || !attr) return nullptr;
  return owner->GetAttrVal(attr->IDA, element);
}

std::unique_ptr<TCustomVal> GetObjectAttrVal(const TOMDObjAddr& object, const TOMAttrAddr& address) {
  std::unique_ptr<TStructVal> structure = TStructVal::CreateByAddr(object.DataAddr());
  if (!structure) return nullptr;
  return GetStructAttrVal(*structure, address);
}

// ---- forms of a class ----

TOMForm* FindFirstClassForm(const TOMAddr& address, uint8_t formType, uint8_t formKind) {
  // A form type or kind of 0 matches any. Deleted forms and forms without a declaration are passed
  // over, and only the class's own forms are searched, not those of its ancestors.
  TOMType* type = ClassOfAddr(address);
  if (!type) return nullptr;
  TOMForm* form = nullptr;
  while (type->NextForm(form)) {
    const TFormDecl* decl = form->GetFormDecl();
    if (!decl || form->IsDeleted()) continue;
    if ((formType == 0 || decl->Type == formType) && (formKind == 0 || decl->Kind == formKind)) return form;
  }
  return nullptr;
}

namespace {

// The number indexes the class's default forms directly and must be 0 to 3, which FindClassForm
// checks. A default that is unset, not found or deleted counts as none, so the search goes on
// elsewhere.
TOMForm* DefaultFormOf(TOMType& type, int32_t number) {
  const TGUID& guid = type.GetTypeFormDecl().Forms[number];
  if (IsNullGUID(guid)) return nullptr;
  TOMForm* form = type.FindForm(guid);
  return form && !form->IsDeleted() ? form : nullptr;
}

TOMForm* DefaultFormInAncestors(TOMType& type, int32_t number, int depth) {
  // The depth limit ends the recursion even if the ancestor links were to form a loop.
  if (depth > 64 || !type.Type) return nullptr;
  for (int32_t i = 1; i <= type.Type->Ancestors.GetCount(); ++i) {
    TOMType* ancestor = GetOMGlobal().GetType(type.Type->Ancestors.GetItem(i)->IDT);
    if (!ancestor) continue;
    // Each ancestor's own default comes before those of its ancestors, and both before the next
    // direct ancestor, so the order of the ancestor list decides between several defaults.
    if (TOMForm* form = DefaultFormOf(*ancestor, number)) return form;
    if (TOMForm* form = DefaultFormInAncestors(*ancestor, number, depth + 1)) return form;
  }
  return nullptr;
}

}  // namespace

TOMForm* FindClassForm(const TOMAddr& address, int32_t number) {
  // The search goes from the class's own default to the inherited ones and last to the first class
  // form of the fitting kind: an object form for numbers 0 and 1, a list form for 2 and 3. That
  // last resort looks at the class alone.
  if (number < 0 || number > 3) return nullptr;
  TOMType* type = ClassOfAddr(address);
  if (!type) return nullptr;
  if (TOMForm* form = DefaultFormOf(*type, number)) return form;
  if (TOMForm* form = DefaultFormInAncestors(*type, number, 0)) return form;
  return FindFirstClassForm(address, ftClass, number < 2 ? fkObject : fkList);
}

// Makes and saves a new form, then returns its address, which the caller owns. The class is linked
// by its index.
std::unique_ptr<TOMFormAddr> CreateClassForm(TOMType& type, std::string_view caption, TFormType formType,
                                             TFormKind formKind) {
  std::unique_ptr<TFormModifier> modifier = TFormModifier::CreateNewForm();
  modifier->IDT = type.Index;
  modifier->Decl.Name = caption;
  modifier->Decl.Type = formType;
  modifier->Decl.Kind = formKind;
  modifier->SaveForm();
  return std::make_unique<TOMFormAddr>(modifier->GetFormAddr());
}

std::string GetFormIconName(const TFormDecl& decl) {
  const bool object = decl.Kind == fkObject;
  // A kind other than object or list has no icon name, even for the types whose name does not
  // depend on the kind.
  if (decl.Kind != fkObject && decl.Kind != fkList) return {};
  switch (decl.Type) {
    case ftClass: return object ? "form:object" : "form:list2";
    case ftReport: return object ? "list:object" : "list:list2";
    case ftDesktop: return "desktop:";
    case ftConstructDesktop: return "desktop:classes";
    case ftConstruct: return "form:classes";
    case ftFolder: return "folder:";
    default: return {};
  }
}

std::unique_ptr<TKxImage> GetFormIcon(const TFormDecl& decl) {
  return TKxImage::CreateFromText(GetFormIconName(decl), kEntityIconStore);
}

std::string GetFormCaption(int32_t IDT, const TFormDecl& decl) {
  // A name in the declaration wins whatever the type and kind; only unnamed forms get a caption
  // built from the class name. Desktop forms have no such pattern and stay without a caption.
  if (!decl.Name.empty()) return decl.Name;
  const bool object = decl.Kind == fkObject;
  if (decl.Kind != fkObject && decl.Kind != fkList) return {};
  std::string_view format;
  switch (decl.Type) {
    case ftClass: format = object ? "Объект класса \"%s\""_cp : "Список класса \"%s\""_cp; break;
    case ftReport: format = object ? "Объектный отчет класса \"%s\""_cp : "Списковый отчет класса \"%s\""_cp; break;
    case ftConstruct: format = "Конструкторская форма \"%s\""_cp; break;
    case ftFolder: format = object ? "Объектная папка класса \"%s\""_cp : "Списковая папка класса \"%s\""_cp; break;
    default: return {};
  }
  return Format(format, {TypeName(GetOMGlobal().GetType(IDT))});
}

// ---- icons and captions ----

std::unique_ptr<TKxImage> GetTypeIcon(const TOMType& type) {
  // The type's own icon comes first. Without one, kinds 1 to 3 show the "unit" picture; other
  // kinds and a missing inner type show "classes".
  if (type.Type && type.Type->GetIcon()) return TKxImage::CreateFromCell(type.Type->GetIcon());
  const bool unit = type.Type && type.Type->kind >= 1 && type.Type->kind <= 3;
  return TKxImage::CreateFromText(unit ? "unit" : "classes", kEntityIconStore);
}

namespace {

// An overlay part of the system images in the lower right quarter.
void AddOverlay(TKxImage& image, std::string_view name) {
  TImagePart& part = image.AddPart();
  part.SetAddress({kEntityIconStore, std::string(name)});
  part.Rect = {400, 400, 1000, 1000};
}

// Scales a coordinate to 60 percent around 500: 0 becomes 200, 500 stays and 1000 becomes 800.
// GetEntityIcon applies it to all four edges, so a part shrinks towards the middle.
int32_t Shrunk(int32_t c) { return 200 + static_cast<int32_t>(std::lround(0.6 * c)); }

// The constant of a constant socket: the parameter the socket names of its attribute's incoming
// functional (initialising, calculating or limiting, as the socket says). Its value type is the type
// that functional reports for that parameter at the socket's point, tested against the declaration's
// image type; a functional that reports none (its class does not tell) gives no type.
struct TSocketConstant {
  // Not owned. Null when the socket is no usable constant or its parameter holds no value.
  const TAtomValue* Value = nullptr;
  // Decided from the parameter's type and not from its value, so it can be true while Value is
  // null.
  bool IsImage = false;
};

const TType* ConstantValueType(const TOMSocket& socket, const TFunctional* functional) {
  const auto* incoming = dynamic_cast<const TIncomingFunc*>(functional);
  TOMAttr* owner = socket.Owner;
  // The point is built from the owning class and attribute, so a socket without them gives no
  // type.
  if (!incoming || !owner || !owner->Owner || !owner->Owner->Type) return nullptr;
  TFuncPnt point;
  point.InitFromSocket(owner->Owner->Type, owner->Attr, *socket.Socket);
  // A functional that raises a library error here is treated as one that reports no type, so icon
  // and caption can still be shown. Other exceptions pass through.
  try {
    return incoming->GetParamType(socket.Socket->FuncParam, point);
  } catch (const EKxException&) {
    return nullptr;
  }
}

TSocketConstant ConstantOf(const TOMSocket& socket) {
  TSocketConstant constant;
  const TAttr* attr = socket.Owner ? socket.Owner->Attr : nullptr;
  if (!attr || !socket.Socket || !socket.Socket->IsConstant()) return constant;
  // The socket's number must be a slot of the attribute's own table in the base state; otherwise
  // the constant stays empty, which shows as the "const" picture with no caption.
  if (socket.Socket->IDS < 1 || !attr->Sockets().HasSlot(socket.Socket->IDS) ||
      attr->Sockets().GetState(socket.Socket->IDS) != srsBase)
    return constant;
  const uint8_t kind = socket.Socket->FuncKind;
  // The kind is checked before it selects the functional, so only the initialising, calculating
  // and limiting ones are asked.
  if (kind < kInitFunc || kind > kLimitFunc) return constant;
  const TFunctional* functional = attr->GetInFunc(kind);
  const auto* func = dynamic_cast<const TFuncEx*>(functional);
  constant.Value = func ? func->GetParamValue(socket.Socket->FuncParam) : nullptr;
  const TType* valueType = ConstantValueType(socket, functional);
  const TDeclaration* declaration = attr->GetDeclaration();
  const TType* imageType = declaration ? declaration->Types().ImageType : nullptr;
  // The image type itself is compared separately from its descendants, as in the other type tests
  // here.
  constant.IsImage = valueType && imageType && (valueType == imageType || valueType->InheritsFrom(imageType));
  return constant;
}

// The argument resolved to an outward entity; a named address answers its name through `named`.
const TOMEntity* ResolveEntity(const TObject* entity, const TOMAddr** named) {
  *named = nullptr;
  // There are three outcomes: an entity, null with *named set, or a raised error. Null without
  // *named happens only for a data source, which both callers handle before calling.
  if (dynamic_cast<const TCustomDataSource*>(entity)) return nullptr;  // answered by the caller
  if (const auto* address = dynamic_cast<const TOMAddr*>(entity)) {
    // This comes before the model lookup because a named address need not resolve to anything, and
    // the lookup would raise for it.
    if (IsNamedAddr(*address)) {
      *named = address;
      return nullptr;
    }
    const TOMEntity* found = GetOMGlobal().GetEntity(*address);
    if (!found) RaiseKxError(kBadEntityTypeEnt);
    return found;
  }
  if (const auto* outward = dynamic_cast<const TOMEntity*>(entity)) return outward;
  RaiseKxError(kBadEntityTypeEnt);
}

}  // namespace

uint8_t GetTemplateValueKind(const TType* type) {
  const TDeclaration* d = type ? type->GetDeclaration() : nullptr;
  if (!d) return 0;
  auto is = [&](int32_t idt) {
    // A standard type the declaration does not have simply matches nothing.
    const TType* base = d->Types().GetStandardType(idt);
    return base && (type == base || type->InheritsFrom(base));
  };
  // The codes 1, 2 and 3 for text, number and date or time are those of GetAtomKind, but here they
  // follow from inheritance between types instead of atom classes.
  if (is(kIdtString)) return 1;
  if (is(kIdtNumericRoot)) return 2;
  if (is(kIdtDate) || is(kIdtTime) || is(kIdtEvent)) return 3;
  return 0;
}

std::unique_ptr<TKxImage> GetEntityIcon(const TObject* entity) {
  if (!entity) return nullptr;
  if (const auto* ds = dynamic_cast<const TCustomDataSource*>(entity)) {
    // The class's own icon when it has one, else the data-source picture; a list or object overlay.
    const TOMTypeAddr* classAddr = ds->GetClassAddr();
    const TOMType* type = classAddr && IsValidEntityAddr(classAddr) ? ds->GetClassType() : nullptr;
    std::unique_ptr<TKxImage> image = type && type->Type && type->Type->GetIcon()
                                          ? TKxImage::CreateFromCell(type->Type->GetIcon())
                                          : TKxImage::CreateFromText("ds", kEntityIconStore);
    // The overlay is added to either picture, so lists and single objects can be told apart even
    // when the class has its own icon.
    AddOverlay(*image, ds->GetIsList() ? "scroll" : "object");
    return image;
  }
  const TOMAddr* named = nullptr;
  const TOMEntity* resolved = ResolveEntity(entity, &named);
  if (named) {
    // A named address shows a question picture chosen by the address's class, since there is no
    // entity whose icon could be used.
    std::string_view name = "res>help";
    switch (named->GetClassId()) {
      case kOMTypeAddrId: name = "classes:res>help"; break;
      case kOMAttrAddrId: name = "list:res>help"; break;
      case kOMFormAddrOldId: name = "form:res>help"; break;
      default: break;
    }
    return TKxImage::CreateFromText(name, kEntityIconStore);
  }
  if (const auto* type = dynamic_cast<const TOMType*>(resolved)) return GetTypeIcon(*type);
  if (const auto* form = dynamic_cast<const TOMForm*>(resolved)) {
    const TFormDecl* decl = form->GetFormDecl();
    // A form without a declaration gives an empty image, not null.
    return decl ? GetFormIcon(*decl) : std::make_unique<TKxImage>();
  }
  if (const auto* attr = dynamic_cast<const TOMAttr*>(resolved)) {
    // A relation shows the icon of the class it leads to, with "ref16" on the direct end and
    // "scroll" on the back end.
    if (attr->IsRelationBase()) {
      std::unique_ptr<TKxImage> image =
          attr->ValueType ? GetTypeIcon(*attr->ValueType) : std::make_unique<TKxImage>();
      AddOverlay(*image, attr->IsDirectRelationBase() ? "ref16" : "scroll");
      return image;
    }
    std::unique_ptr<TKxImage> image = attr->ValueType ? GetTypeIcon(*attr->ValueType) : std::make_unique<TKxImage>();
    // The value type's picture is shrunk first and the "list" part inserted afterwards at the
    // bottom of the part list, so the new part keeps its full size behind the smaller picture.
    for (int32_t i = 0; i < image->GetPartCount(); ++i) {
      TRect& r = image->GetPart(i).Rect;
      r = {Shrunk(r.Left), Shrunk(r.Top), Shrunk(r.Right), Shrunk(r.Bottom)};
    }
    image->InsertPart(0).SetAddress({kEntityIconStore, "list"});
    return image;
  }
  if (const auto* socket = dynamic_cast<const TOMSocket*>(resolved)) {
    if (!socket->Socket) return nullptr;
    if (socket->Socket->Kind == skMain) return TKxImage::CreateFromText("move_left", kEntityIconStore);
    if (socket->Socket->Kind != skConstant) return nullptr;
    const TSocketConstant constant = ConstantOf(*socket);
    if (!constant.IsImage) return TKxImage::CreateFromText("const", kEntityIconStore);
    // The stored picture is a whole image cell; the image's main part shows it.
    auto image = std::make_unique<TKxImage>();
    TImagePart& part = image->AddPart();
    const auto* data = constant.Value ? static_cast<const uint8_t*>(constant.Value->DataPtr()) : nullptr;
    const int32_t size = constant.Value ? constant.Value->DataSize() : 0;
    // The cell is used only when its own length equals the size of the stored value. The minimum
    // of 4 bytes is tested before GetCellSize reads from it; on a mismatch the part stays without
    // a picture.
    if (data && size >= 4 && GetCellSize(reinterpret_cast<const TCell*>(data)) == static_cast<uint32_t>(size))
      part.SetCell(reinterpret_cast<const TCell*>(data));
    return image;
  }
  if (dynamic_cast<const TOMRefVar*>(resolved)) return TKxImage::CreateFromText("refvar", kEntityIconStore);
  if (dynamic_cast<const TOMGlobalVar*>(resolved)) return TKxImage::CreateFromText("globalvar", kEntityIconStore);
  if (dynamic_cast<const TOMLocalVar*>(resolved)) return TKxImage::CreateFromText("localvar", kEntityIconStore);
  RaiseKxError(kBadEntityType);
}

std::string GetEntityCaption(const TObject* entity) {
  if (!entity) return {};
  if (const auto* ds = dynamic_cast<const TCustomDataSource*>(entity)) return ds->GetCaption();
  const TOMAddr* named = nullptr;
  const TOMEntity* resolved = ResolveEntity(entity, &named);
  if (named) return named->Text;
  if (const auto* attr = dynamic_cast<const TOMAttr*>(resolved)) {
    // An address given by the caller keeps its whole path in the caption. An attribute entity has
    // no such path to show and uses its own address.
    if (const auto* given = dynamic_cast<const TOMAttrAddr*>(entity)) return AttrAddrToText(*given);
    return AttrAddrToText(attr->GetAddr());
  }
  if (const auto* type = dynamic_cast<const TOMType*>(resolved)) return TypeName(type);
  if (const auto* form = dynamic_cast<const TOMForm*>(resolved)) {
    const TFormDecl* decl = form->GetFormDecl();
    return decl && form->Owner ? GetFormCaption(form->Owner->Index, *decl) : std::string();
  }
  if (const auto* socket = dynamic_cast<const TOMSocket*>(resolved)) {
    if (!socket->Socket) return {};
    if (socket->Socket->Kind == skMain) {
      // A main socket is described by the text of its meta route, which needs a meta constructor
      // as well as the owning class and attribute; when one of them is missing the caption is
      // empty.
      TOMMetaConstructor* constructor = GetMetaConstructor();
      const TOMAttr* owner = socket->Owner;
      if (!constructor || !owner || !owner->Owner || !owner->Owner->Type || !owner->Attr) return {};
      std::unique_ptr<TMetaRoute> route =
          constructor->CreateSocketMetaRoute(*owner->Owner->Type, *owner->Attr, *socket->Socket);
      return route ? constructor->GetMetaRouteText(*owner->Owner->Type, *route) : std::string();
    }
    if (socket->Socket->Kind != skConstant) return {};
    const TSocketConstant constant = ConstantOf(*socket);
    // A picture has no useful text, so an image constant gets an empty caption and is shown by its
    // icon alone.
    return constant.IsImage || !constant.Value ? std::string() : constant.Value->GetText();
  }
  if (const auto* var = dynamic_cast<const TOMCustomVar*>(resolved)) return var->GetName();
  RaiseKxError(kBadEntity);
}

// ---- controls ----

namespace {

// The returned address belongs to the object passed in and must not outlive it. Null means the
// object is neither an address nor an entity, as with a data source.
const TOMAddr* AddrOfBound(const TObject* object) {
  if (const auto* address = dynamic_cast<const TOMAddr*>(object)) return address;
  if (const auto* entity = dynamic_cast<const TOMEntity*>(object)) return &entity->GetAddr();
  return nullptr;
}

}  // namespace

// Each flag is handled on its own, and icon and caption need an image panel or tree item. Binding
// does not raise for other controls: one that is neither a custom panel nor a library object just
// keeps no address.
void ShowEntityOnControl(TObject* control, const TObject* entity, uint32_t flags) {
  auto* panel = dynamic_cast<TKxCustomImagePanel*>(control);
  auto* item = dynamic_cast<TKxTreeItem*>(control);
  if (flags & kShowIcon) {
    if (!panel && !item) RaiseKxError(kControlHasNoIcon);
    // The image is made before the container is touched, so an error while making it leaves the
    // old picture in place.
    std::unique_ptr<TKxImage> image = GetEntityIcon(entity);
    TKxImageContainer& container = panel ? panel->Image() : item->GetImageContainer();
    container.SetImage(std::move(image));
  }
  if (flags & kShowCaption) {
    if (!panel && !item) RaiseKxError(kControlHasNoIcon);
    const std::string caption = GetEntityCaption(entity);
    if (panel)
      panel->Text().SetText(caption);
    else
      item->SetText(caption);
  }
  if (flags & kShowBind) {
    // Stays null for a null entity and for a data source, so binding either of these also drops
    // the address bound before.
    std::unique_ptr<TOMAddr> copy;
    // A data source binds no address; the control keeps it (not owned) in its tag.
    const auto* ds = dynamic_cast<const TCustomDataSource*>(entity);
    if (ds) {
      const auto tag = reinterpret_cast<intptr_t>(ds);
      if (auto* component = dynamic_cast<platform::TComponent*>(control)) component->Tag = tag;
      if (auto* kxObject = dynamic_cast<TKxObject*>(control)) kxObject->Tag = tag;
    } else if (entity) {
      const TOMAddr* address = AddrOfBound(entity);
      if (!address) RaiseKxError(kBadEntityTypeEnt);
      // The control gets its own copy, so the entity or address passed in may go away afterwards.
      copy = address->Clone();
    }
    // Custom panels keep the address in a different place from other library objects and are
    // tested first. GetControlEntityAddr has to use the same order, or it would look in the wrong
    // place.
    if (auto* kxPanel = dynamic_cast<TKxCustomPanel*>(control))
      kxPanel->SetOwnedObject(copy.release());
    else if (auto* kxObject = dynamic_cast<TKxObject*>(control))
      kxObject->SetDataObject(std::move(copy));
  }
}

const TOMAddr* GetControlEntityAddr(TObject* control) {
  // The address stays owned by the control. A control bound to a data source answers null, because
  // the source is kept in the tag only.
  if (auto* panel = dynamic_cast<TKxCustomPanel*>(control)) return AddrOfBound(panel->OwnedObject());
  if (auto* object = dynamic_cast<TKxObject*>(control)) return AddrOfBound(object->DataObject());
  return nullptr;
}

TKxCustomTreeItem* FindEntityTreeItem(TKxCustomTree& tree, const TObject* entity) {
  const TOMAddr* wanted = AddrOfBound(entity);
  // An entity without an address, a data source or null included, cannot be searched for and
  // raises; an address that no item carries gives null.
  if (!wanted) RaiseKxError(kUnknownEntityType);
  TKxCustomTreeItem* item = tree.Items().GetItem(0);
  if (tree.Items().Count() == 0) return nullptr;
  for (; item; item = item->GetNextItem()) {
    const TOMAddr* bound = AddrOfBound(item->DataObject());
    // Compared by value, since items hold copies made by ShowEntityOnControl and the pointers
    // would not match.
    if (TCustomValue::IsEqual(bound, wanted)) return item;
  }
  return nullptr;
}

// ---- atoms and flags ----

int32_t GetAtomKind(const TAtomClass* atomClass) {
  // Returns 1 for strings, 2 for floats, 3 for dates, times and events, and 0 for no class or any
  // other; descendants of these classes count too.
  if (!atomClass) return 0;
  if (atomClass->InheritsFrom(TAtomString::Class)) return 1;
  if (atomClass->InheritsFrom(TAtomFloat::Class)) return 2;
  if (atomClass->InheritsFrom(TAtomDate::Class) || atomClass->InheritsFrom(TAtomTime::Class) ||
      atomClass->InheritsFrom(TAtomEvent::Class))
    return 3;
  return 0;
}

int32_t GetTypeAtomKind(const TType* type) { return type ? GetAtomKind(GetTypeAtomClass(type)) : 0; }

uint8_t OutFlagsToValueOptions(uint8_t flags) {
  // The meaning is inverted: each option bit is set when its flag is clear, and the bit positions
  // differ for two of the three. Flags 0 give 0x94, flags 0x20 give 0x84 and flags 0xA8 give 0.
  // Other flag bits are ignored.
  uint8_t physics = 0;
  if (!(flags & 0x80)) physics |= 0x80;
  if (!(flags & 0x20)) physics |= 0x10;
  if (!(flags & 0x08)) physics |= 0x04;
  return physics;
}

}  // namespace kx
